// The markers of the numbers renders take in an output folder: a marker a
// killed render left is reclaimed by the next one, with its temporaries; a
// marker a living render holds, another machine's, or one this system did
// not make, is not.

#include "Project/OutputFolderNumbers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray Prefix = QByteArrayLiteral("Insert_");

class NumberMarkers : public ::testing::Test
{
protected:
    QString folder() const { return m_scratch.path(); }
    QString at(const QByteArray& name) const { return folder() + QLatin1Char('/') + QString::fromLatin1(name); }

    void write(const QByteArray& name, const QByteArray& contents) const
    {
        QFile file(at(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(contents), contents.size());
    }

    QStringList hidden() const
    {
        return QDir(folder()).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot).filter(QRegExp("^\\."));
    }

    // A child that takes a number, reports it through a pipe, and then
    // waits to be killed; returns its process and the number.
    std::pair<pid_t, unsigned int> takenByAChild() const { return inAChild(true); }

    // The number the next render takes: a process of its own, which lets it go.
    unsigned int nextNumber() const
    {
        const auto [child, number] = inAChild(false);
        int status = 0;
        waitpid(child, &status, 0);
        return number;
    }

    std::pair<pid_t, unsigned int> inAChild(bool held) const
    {
        int channel[2];
        if (pipe(channel) != 0)
            return {-1, 0};
        const pid_t child = fork();
        if (child == 0) {
            Rirediro::TakenNumber taken = Rirediro::takeFileNumber(folder(), Prefix, {});
            if (::write(channel[1], &taken.number, sizeof taken.number) != sizeof taken.number)
                _exit(1);
            if (!held) {
                Rirediro::releaseFileNumber(folder(), Prefix, taken);
                _exit(0);
            }
            for (;;)
                pause();
        }
        close(channel[1]);
        unsigned int number = 0;
        if (read(channel[0], &number, sizeof number) != sizeof number)
            number = 0;
        close(channel[0]);
        return {child, number};
    }

    static void kill(pid_t child)
    {
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
    }

    QTemporaryDir m_scratch;
};

TEST_F(NumberMarkers, AKilledRendersMarkerAndTemporariesAreReclaimedByTheNextName)
{
    for (int kill = 0; kill < 3; ++kill) {
        const auto [child, number] = takenByAChild();
        ASSERT_GT(child, 0);
        // Each takes number 1 again: the one before it was killed holds nothing.
        EXPECT_EQ(number, 1u);
        NumberMarkers::kill(child);
    }
    ASSERT_EQ(hidden(), QStringList{".Insert_1_.reserved"});
    // What a write cut off leaves where files cannot be made without a name.
    write(".Insert_1_0000.TIF.AbCdEfGh", QByteArray(1 << 20, 'x'));
    EXPECT_EQ(nextNumber(), 1u);
    EXPECT_TRUE(hidden().isEmpty());
}

TEST_F(NumberMarkers, AMarkerALivingRenderHoldsKeepsItsNumber)
{
    const auto [child, number] = takenByAChild();
    ASSERT_GT(child, 0);
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(nextNumber(), 2u);
    EXPECT_EQ(hidden(), QStringList{".Insert_1_.reserved"});
    kill(child);
    EXPECT_EQ(nextNumber(), 1u);
    EXPECT_TRUE(hidden().isEmpty());
}

TEST_F(NumberMarkers, AProcessThatLivesLongReclaimsTheMarkerOfARenderKilledMeanwhile)
{
    const auto [child, number] = takenByAChild();
    ASSERT_GT(child, 0);
    ASSERT_EQ(number, 1u);
    // This process follows the folder from now on, the marker held.
    Rirediro::TakenNumber taken = Rirediro::takeFileNumber(folder(), Prefix, {});
    EXPECT_EQ(taken.number, 2u);
    Rirediro::releaseFileNumber(folder(), Prefix, taken);
    kill(child);
    // Within a few names, number 1 is free again.
    unsigned int least = taken.number;
    for (int name = 0; name < 8 && least != 1; ++name) {
        taken = Rirediro::takeFileNumber(folder(), Prefix, {});
        least = std::min(least, taken.number);
        Rirediro::releaseFileNumber(folder(), Prefix, taken);
    }
    EXPECT_EQ(least, 1u);
    EXPECT_TRUE(hidden().isEmpty());
}

TEST_F(NumberMarkers, MarkersThatCannotBeProvedStaleAreLeftAlone)
{
    const auto [child, number] = takenByAChild();
    ASSERT_GT(child, 0);
    kill(child);
    QFile made(at(".Insert_1_.reserved"));
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    const QByteArray ours = made.readAll();
    made.close();
    const int machine = ours.indexOf("machine ");
    ASSERT_GE(machine, 0);
    struct Case
    {
        const char* what;
        QByteArray contents;
    };
    QByteArray elsewhere = ours;
    elsewhere.insert(machine + 8, "another-host-");
    const Case cases[] = {
        {"another machine's, whose lock this one may not see", elsewhere},
        {"one being made: still empty", QByteArray()},
        {"a file of another program's", QByteArray("notes\n")},
    };
    for (const Case& leftAlone : cases) {
        SCOPED_TRACE(leftAlone.what);
        QFile::remove(at(".Insert_1_.reserved"));
        write(".Insert_1_.reserved", leftAlone.contents);
        EXPECT_EQ(nextNumber(), 2u);
        EXPECT_EQ(hidden(), QStringList{".Insert_1_.reserved"});
    }
}

} // namespace
