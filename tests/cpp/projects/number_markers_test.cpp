// The markers of the numbers renders take in an output folder: a marker a
// killed render left is reclaimed by the next one, with its temporaries; a
// marker a living render holds, another machine's, one that names a process
// of this machine still alive (whose lock another mount of the folder may
// not show), or one this system did not make, is not.

#include "Project/OutputFolderNumbers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>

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

    // The marker a killed render left, its contents.
    QByteArray leftByAKilledRender() const
    {
        const auto [child, number] = takenByAChild();
        if (child <= 0)
            return QByteArray();
        kill(child);
        QFile made(at(".Insert_1_.reserved"));
        return made.open(QIODevice::ReadOnly) ? made.readAll() : QByteArray();
    }

    QTemporaryDir m_scratch;
};

// The start time of a process, as /proc gives it (the 22nd field).
QByteArray startTimeOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(22 - 3);
}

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

// A marker's contents, naming the process `pid` started at `started`.
QByteArray naming(const QByteArray& marker, const QByteArray& pid, const QByteArray& started)
{
    return QString::fromLatin1(marker)
        .replace(QRegularExpression(QStringLiteral("\nprocess [^\n]*\nstarted [^\n]*\n")),
                 QStringLiteral("\nprocess %1\nstarted %2\n").arg(QString::fromLatin1(pid), QString::fromLatin1(started)))
        .toLatin1();
}

TEST_F(NumberMarkers, AMarkerNamingALiveProcessOfThisMachineIsKeptWhateverItsLockSays)
{
    // As another mount of the folder shows a live render's marker: its
    // lock is not seen there.
    const QByteArray left = leftByAKilledRender();
    ASSERT_TRUE(left.contains("\nprocess ")) << left.constData();
    ASSERT_TRUE(left.contains("\nstarted ")) << left.constData();
    const pid_t alive = fork();
    if (alive == 0) {
        for (;;)
            pause();
    }
    ASSERT_GT(alive, 0);
    const QByteArray aliveStart = startTimeOf(alive);
    ASSERT_FALSE(aliveStart.isEmpty());
    struct Case
    {
        const char* what;
        QByteArray pid;
        QByteArray started;
        unsigned int next; // the number the next render takes
    };
    const Case cases[] = {
        {"this process's", QByteArray::number(getpid()), startTimeOf(getpid()), 2},
        {"another process's, alive", QByteArray::number(alive), aliveStart, 2},
        {"a process's whose pid another now has", QByteArray::number(alive), aliveStart + "1", 1},
        {"a process's that is gone, with the start time of a live one", "999999999", aliveStart, 1},
    };
    for (const Case& marker : cases) {
        SCOPED_TRACE(marker.what);
        const QByteArray contents = naming(left, marker.pid, marker.started);
        ASSERT_NE(contents, left);
        QFile::remove(at(".Insert_1_.reserved"));
        write(".Insert_1_.reserved", contents);
        EXPECT_EQ(nextNumber(), marker.next);
        EXPECT_EQ(hidden(), marker.next == 1 ? QStringList() : QStringList{".Insert_1_.reserved"});
    }
    kill(alive);
    // Gone now: its marker is reclaimed.
    QFile::remove(at(".Insert_1_.reserved"));
    write(".Insert_1_.reserved", naming(left, QByteArray::number(alive), aliveStart));
    EXPECT_EQ(nextNumber(), 1u);
    EXPECT_TRUE(hidden().isEmpty());
}

} // namespace
