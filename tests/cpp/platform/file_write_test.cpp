// The one write path: a file is written whole or not at all, onto regular
// files (or links to them) only, and leaves nothing behind.
#include <Bsc/FileWrite.h>

#include "../support/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileWriteTest : public ::testing::Test
{
protected:
    QString at(const QString& name) const { return m_folder.filePath(name); }
    // Everything in the folder, hidden files and FIFOs included.
    QStringList entries() const
    {
        return QDir(m_folder.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    static bool isFifo(const QString& path)
    {
        struct stat status = {};
        return lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
    }
    static mode_t permissionsOf(const QString& path)
    {
        struct stat status = {};
        return stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
    }
    static void link(const QString& to, const QString& path)
    {
        ASSERT_EQ(symlink(QFile::encodeName(to).constData(), QFile::encodeName(path).constData()), 0);
    }
    static Bsc::FileIdentity identityOf(const QString& path)
    {
        struct stat status = {};
        if (lstat(QFile::encodeName(path).constData(), &status) != 0)
            return {};
        return {static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino)};
    }
    // A folder below the test's whose path is `length` bytes long.
    QString folderOfLength(int length) const
    {
        QString path = m_folder.path();
        while (path.size() < length) {
            const int room = length - path.size() - 1;
            path += QLatin1Char('/') + QString(room <= 200 ? room : room - 200 > 1 ? 200 : room - 2, QLatin1Char('d'));
        }
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    QTemporaryDir m_folder;
};

TEST_F(FileWriteTest, RegularFilesAndTheFilesLinksLeadToAreReplacedWhole)
{
    testsupport::writeFile(at("old"), "old contents");
    ASSERT_EQ(chmod(QFile::encodeName(at("old")).constData(), 0640), 0);
    testsupport::writeFile(at("target"), "old");
    link("target", at("link"));
    link("link", at("chain"));
    link("later", at("dangling"));
    const struct
    {
        QString path;
        QString written; // the file that holds the contents afterwards
    } cases[] = {
        {at("new"), at("new")},         {at("old"), at("old")},
        {at("link"), at("target")},     {at("chain"), at("target")},
        {at("dangling"), at("later")},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_TRUE(Bsc::writeFile(c.path, "contents of " + c.path.toUtf8(), &error)) << error.toStdString();
        EXPECT_EQ(testsupport::contentsOf(c.written), "contents of " + c.path.toUtf8()) << c.path.toStdString();
    }
    EXPECT_EQ(permissionsOf(at("old")), mode_t(0640));
    for (const char* name : {"link", "chain", "dangling"})
        EXPECT_TRUE(QFileInfo(at(name)).isSymLink()) << name;
    EXPECT_EQ(entries(), QStringList({"chain", "dangling", "later", "link", "new", "old", "target"}));
}

TEST_F(FileWriteTest, WhatIsNotARegularFileIsRefusedAndLeftAsItIs)
{
    ASSERT_EQ(mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
    link("fifo", at("to-fifo"));
    link("loop-b", at("loop-a"));
    link("loop-a", at("loop-b"));
    ASSERT_TRUE(QDir(m_folder.path()).mkdir("folder"));
    testsupport::writeFile(at("plain"), "plain");
    const struct
    {
        QString path;
        QString reason;
    } cases[] = {
        {at("fifo"), "It is not a regular file"},
        {at("to-fifo"), "It is not a regular file"},
        {at("folder"), "Is a directory"},
        {at("loop-a"), "Too many levels of symbolic links"},
        {at("plain/x"), "Not a directory"},
        {at("missing/x"), "No such file or directory"},
        {at("a") + QChar(0) + "b", "The name holds a NUL character"},
        {QString(), "No such file or directory"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(Bsc::writeFile(c.path, "x", &error)) << c.path.toStdString();
        EXPECT_EQ(error, QStringLiteral("Cannot write '%1': %2").arg(c.path, c.reason));
    }
    EXPECT_TRUE(isFifo(at("fifo")));
    EXPECT_TRUE(QFileInfo(at("folder")).isDir());
    EXPECT_EQ(testsupport::contentsOf(at("plain")), "plain");
    EXPECT_EQ(entries(), QStringList({"fifo", "folder", "loop-a", "loop-b", "plain", "to-fifo"}));
}

// A write past the file size limit fails with EFBIG instead of ending the
// process (SIGXFSZ at its default is ignored from the first write on).
TEST_F(FileWriteTest, AWritePastTheFileSizeLimitFailsAndKeepsTheOldFile)
{
    testsupport::writeFile(at("kept"), "old");
    rlimit saved = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_DFL);
    rlimit limit = saved;
    limit.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    QString error;
    const bool written = Bsc::writeFile(at("kept"), QByteArray(1000, 'x'), &error);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto ignored = std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, QStringLiteral("Cannot write '%1': File too large").arg(at("kept")));
    EXPECT_EQ(ignored, SIG_IGN);
    EXPECT_EQ(testsupport::contentsOf(at("kept")), "old");
    EXPECT_EQ(entries(), QStringList({"kept"}));
}

// A writer that opens the file by name writes a hidden file beside the
// target, with the target's suffix; it takes the target's place on commit
// only.
TEST_F(FileWriteTest, ANamedWriteTakesThePlaceOnlyOnCommit)
{
    const auto writeThrough = [](const Bsc::FileWrite& file, const QByteArray& contents) {
        QFile named(file.temporaryPath());
        return named.open(QIODevice::WriteOnly) && named.write(contents) == contents.size();
    };
    struct End
    {
        const char* name;
        std::function<bool(Bsc::FileWrite&)> end;
        bool result;
        const char* contents; // of the target afterwards
        const char* error;    // the reason the write gives, if any
    };
    const End ends[] = {
        {"dropped", [](Bsc::FileWrite&) { return false; }, false, "old", nullptr},
        {"failed", [](Bsc::FileWrite& file) { return file.fail("The movie does not read back whole"); }, false,
         "old", "The movie does not read back whole"},
        {"committed", [](Bsc::FileWrite& file) { return file.commit(); }, true, "new", nullptr},
    };
    for (const End& end : ends) {
        testsupport::writeFile(at("movie.mov"), "old");
        Bsc::FileWrite file(at("movie.mov"), Bsc::FileWrite::Named);
        ASSERT_TRUE(file.isOpen()) << file.errorString().toStdString();
        const QFileInfo temporary(file.temporaryPath());
        EXPECT_EQ(temporary.absolutePath(), QFileInfo(at("movie.mov")).absolutePath());
        EXPECT_TRUE(temporary.fileName().startsWith(".movie.mov.")) << temporary.fileName().toStdString();
        EXPECT_EQ(temporary.suffix(), "mov");
        ASSERT_TRUE(writeThrough(file, "new"));
        EXPECT_EQ(end.end(file), end.result) << end.name;
        EXPECT_EQ(testsupport::contentsOf(at("movie.mov")), end.contents) << end.name;
        if (end.error) {
            EXPECT_EQ(file.errorString(), QStringLiteral("Cannot write '%1': %2").arg(at("movie.mov"), end.error));
        }
    }
    EXPECT_EQ(entries(), QStringList({"movie.mov"}));
}

TEST_F(FileWriteTest, AWriteNotCommittedLeavesNothing)
{
    {
        Bsc::FileWrite file(at("never"));
        ASSERT_TRUE(file.write("half"));
        EXPECT_TRUE(file.temporaryPath().isEmpty());
        EXPECT_EQ(entries(), QStringList()); // a file without a name while it is written
    }
    EXPECT_EQ(entries(), QStringList());
    Bsc::FileWrite file(at("once"));
    EXPECT_TRUE(file.write("whole") && file.commit());
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(file.write("more") || file.commit());
    EXPECT_EQ(testsupport::contentsOf(at("once")), "whole");
}

// A name the system picks is taken only where it is free: Create fails on
// any entry there, a link included, and leaves it as it is.
TEST_F(FileWriteTest, CreateTakesOnlyAFreeNameAndFollowsNoLink)
{
    testsupport::writeFile(at("file"), "theirs");
    ASSERT_TRUE(QDir(m_folder.path()).mkdir("folder"));
    ASSERT_EQ(mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
    link("nowhere", at("dangling"));
    link("file", at("link"));
    for (const char* name : {"file", "folder", "fifo", "dangling", "link"}) {
        for (const Bsc::FileWrite::Kind kind : {Bsc::FileWrite::Contents, Bsc::FileWrite::Named}) {
            Bsc::FileWrite write(at(name), kind, Bsc::Placement::create());
            EXPECT_FALSE(write.write("mine") && write.commit()) << name;
            EXPECT_EQ(write.errorString(), QStringLiteral("Cannot write '%1': File exists").arg(at(name)));
        }
    }
    // Taken between the start of the write and its end, too.
    for (const Bsc::FileWrite::Kind kind : {Bsc::FileWrite::Contents, Bsc::FileWrite::Named}) {
        Bsc::FileWrite write(at("late"), kind, Bsc::Placement::create());
        ASSERT_TRUE(write.isOpen());
        link("nowhere", at("late"));
        EXPECT_FALSE(write.write("mine") && write.commit());
        EXPECT_EQ(write.reason(), QStringLiteral("File exists"));
        ASSERT_EQ(unlink(QFile::encodeName(at("late")).constData()), 0);
    }
    EXPECT_EQ(testsupport::contentsOf(at("file")), "theirs");
    EXPECT_TRUE(isFifo(at("fifo")));
    EXPECT_FALSE(QFileInfo::exists(at("nowhere")));
    EXPECT_EQ(entries(), QStringList({"dangling", "fifo", "file", "folder", "link"}));

    Bsc::FileIdentity made;
    EXPECT_TRUE(Bsc::writeFile(at("free"), "mine", nullptr, Bsc::Placement::create(), &made));
    EXPECT_EQ(testsupport::contentsOf(at("free")), "mine");
    EXPECT_FALSE(made.isNull());
    EXPECT_EQ(made, identityOf(at("free")));
    EXPECT_FALSE(Bsc::writeFile(at("free"), "again", nullptr, Bsc::Placement::create()));
    EXPECT_EQ(testsupport::contentsOf(at("free")), "mine");
}

// ReplaceOwn replaces the file it made, and no other: a file another
// program put at the name stays.
TEST_F(FileWriteTest, ReplaceOwnReplacesOnlyTheFileItMade)
{
    for (const Bsc::FileWrite::Kind kind : {Bsc::FileWrite::Contents, Bsc::FileWrite::Named}) {
        Bsc::FileIdentity first;
        ASSERT_TRUE(Bsc::writeFile(at("frame"), "one", nullptr, Bsc::Placement::create(), &first));
        const auto replace = [&](const QByteArray& contents, Bsc::FileIdentity own, Bsc::FileIdentity* made) {
            Bsc::FileWrite write(at("frame"), kind, Bsc::Placement::replaceOwn(own));
            bool done = false;
            if (kind == Bsc::FileWrite::Named) {
                if (!write.isOpen())
                    return false;
                QFile named(write.temporaryPath());
                done = named.open(QIODevice::WriteOnly) && named.write(contents) == contents.size();
                named.close();
                done = done && write.commit();
            } else {
                done = write.write(contents) && write.commit();
            }
            *made = write.placed();
            return done;
        };
        Bsc::FileIdentity second;
        EXPECT_TRUE(replace("two", first, &second));
        EXPECT_EQ(testsupport::contentsOf(at("frame")), "two");
        EXPECT_EQ(second, identityOf(at("frame")));
        // Another program's file in its place is not replaced.
        testsupport::writeFile(at("theirs"), "theirs");
        ASSERT_EQ(rename(QFile::encodeName(at("theirs")).constData(), QFile::encodeName(at("frame")).constData()), 0);
        Bsc::FileIdentity refused;
        EXPECT_FALSE(replace("three", second, &refused));
        EXPECT_EQ(testsupport::contentsOf(at("frame")), "theirs");
        EXPECT_FALSE(Bsc::removeOwnFile(at("frame"), second));
        EXPECT_EQ(testsupport::contentsOf(at("frame")), "theirs");
        // Nor is a link it did not make followed.
        ASSERT_EQ(unlink(QFile::encodeName(at("frame")).constData()), 0);
        link("elsewhere", at("frame"));
        EXPECT_FALSE(replace("four", second, &refused));
        EXPECT_FALSE(QFileInfo::exists(at("elsewhere")));
        // A file of its own that went is made again, exclusively.
        ASSERT_EQ(unlink(QFile::encodeName(at("frame")).constData()), 0);
        Bsc::FileIdentity again;
        EXPECT_TRUE(replace("five", second, &again));
        EXPECT_EQ(testsupport::contentsOf(at("frame")), "five");
        EXPECT_TRUE(Bsc::removeOwnFile(at("frame"), again));
        EXPECT_EQ(entries(), QStringList());
    }
}

TEST_F(FileWriteTest, AnOpenFileIsKnownAsItsNameGivesItAndItsLockSeenByOthers)
{
    testsupport::writeFile(at("marker"), "same");
    testsupport::writeFile(at("copy"), "same");
    const QByteArray path = QFile::encodeName(at("marker"));
    const int held = open(path.constData(), O_RDWR | O_CLOEXEC);
    const int other = open(path.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_GE(other, 0);
    EXPECT_EQ(Bsc::identityOfOpen(held), Bsc::identityAt(at("marker")));
    // A file of the same bytes at another name is another file.
    EXPECT_NE(Bsc::identityOfOpen(held), Bsc::identityAt(at("copy")));
    EXPECT_TRUE(Bsc::identityOfOpen(-1).isNull());

    EXPECT_FALSE(Bsc::lockedByAnother(other));
    ASSERT_TRUE(Bsc::lockWholeFile(held));
    // Held by one open description, the lock keeps out another of the
    // same process, and goes with the description.
    EXPECT_TRUE(Bsc::lockedByAnother(other));
    EXPECT_FALSE(Bsc::lockWholeFile(other));
    EXPECT_FALSE(Bsc::lockedByAnother(held));
    close(held);
    EXPECT_FALSE(Bsc::lockedByAnother(other));
    EXPECT_TRUE(Bsc::lockWholeFile(other));
    close(other);
}

// The file without a name a write of `target` writes into, open in this
// process (its link in /proc reads "<folder>/#<inode> (deleted)"); -1 when
// there is none.
int unnamedFileIn(const QString& folder)
{
    const QByteArray beside = QFile::encodeName(folder) + "/#";
    const QDir open(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : open.entryList(QDir::Files | QDir::System)) {
        char link[PATH_MAX] = {};
        const QByteArray entry = QFile::encodeName(open.filePath(fd));
        if (readlink(entry.constData(), link, sizeof link - 1) > 0 && QByteArray(link).startsWith(beside))
            return fd.toInt();
    }
    return -1;
}

// A save killed between naming its file and putting it in the target's
// place leaves a temporary: a live write's is kept by its lock, a gone
// one's reclaimed; nothing of another form is touched.
TEST_F(FileWriteTest, TemporariesAKilledWriteLeftAreReclaimedAndNothingElse)
{
    testsupport::writeFile(at("good.plinx"), "old");
    {
        Bsc::FileWrite live(at("good.plinx"));
        ASSERT_TRUE(live.write("new"));
        const int unnamed = unnamedFileIn(m_folder.path());
        ASSERT_GE(unnamed, 0);
        // Named as the write names it at its commit.
        const QByteArray open = "/proc/self/fd/" + QByteArray::number(unnamed);
        const QByteArray linked = QFile::encodeName(at(".good.plinx.Wr1te0ne"));
        ASSERT_EQ(linkat(AT_FDCWD, open.constData(), AT_FDCWD, linked.constData(), AT_SYMLINK_FOLLOW), 0);
        Bsc::reclaimLeftTemporaries(at("good.plinx"));
        EXPECT_EQ(entries(), QStringList({".good.plinx.Wr1te0ne", "good.plinx"}));
    } // the writer goes as a killed one would: its lock with it
    EXPECT_EQ(entries(), QStringList({".good.plinx.Wr1te0ne", "good.plinx"}));

    const QStringList stale = {".good.plinx.12345678", ".good.plinx.abcdefgh.plinx"};
    const QStringList others = {".good.plinx.notours", "good.plinx.bak", ".good.plinx.abcdefg!",
                                ".good.plinx.abcdefghi", ".other.plinx.abcdefgh", ".good.plinx.abcdefgh.txt",
                                "good.plinx.abcdefgh"};
    for (const QString& name : stale + others)
        testsupport::writeFile(at(name), "left");
    link(QStringLiteral("good.plinx.bak"), at(".good.plinx.LinkLink"));
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral(".good.plinx.F0lderxx")));
    testsupport::writeFile(at(".good.plinx.HeldHeld"), "a live write's");
    const int held = open(QFile::encodeName(at(".good.plinx.HeldHeld")).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(Bsc::lockWholeFile(held));

    Bsc::reclaimLeftTemporaries(at("good.plinx"));
    QStringList kept = others + QStringList({"good.plinx", ".good.plinx.LinkLink", ".good.plinx.F0lderxx",
                                             ".good.plinx.HeldHeld"});
    kept.sort();
    EXPECT_EQ(entries(), kept);
    EXPECT_EQ(testsupport::contentsOf(at("good.plinx")), "old");
    EXPECT_EQ(testsupport::contentsOf(at(".good.plinx.LinkLink")), "left");

    // Once its writer is gone, the held one goes too, at the next save.
    close(held);
    ASSERT_TRUE(Bsc::writeFile(at("good.plinx"), "newer"));
    Bsc::reclaimLeftTemporaries(at("good.plinx"));
    kept.removeOne(QStringLiteral(".good.plinx.HeldHeld"));
    EXPECT_EQ(entries(), kept);
    // A name with nothing beside it, or in no folder, asks nothing.
    Bsc::reclaimLeftTemporaries(at("missing/good.plinx"));
    Bsc::reclaimLeftTemporaries(QString());
}

// Every path that can be written can be replaced: the temporary is reached
// through the folder, however long the target's path.
TEST_F(FileWriteTest, PathsNearPathMaxAreWrittenAndReplaced)
{
    const QString folder = folderOfLength(PATH_MAX - 1 - 8);
    const QString target = folder + QStringLiteral("/p.plinx");
    ASSERT_EQ(QFile::encodeName(target).size(), PATH_MAX - 1);
    for (const char* contents : {"first", "second"}) {
        QString error;
        EXPECT_TRUE(Bsc::writeFile(target, contents, &error)) << error.toStdString();
        EXPECT_EQ(testsupport::contentsOf(target), contents);
    }
    {
        Bsc::FileWrite write(target, Bsc::FileWrite::Named);
        ASSERT_TRUE(write.isOpen()) << write.errorString().toStdString();
        EXPECT_LT(QFile::encodeName(write.temporaryPath()).size(), PATH_MAX);
        QFile named(write.temporaryPath());
        ASSERT_TRUE(named.open(QIODevice::WriteOnly)) << write.temporaryPath().toStdString();
        named.write("named");
        named.close();
        EXPECT_TRUE(write.commit()) << write.errorString().toStdString();
    }
    EXPECT_EQ(testsupport::contentsOf(target), "named");
    ASSERT_TRUE(QFile::remove(target));
    Bsc::FileIdentity made;
    EXPECT_TRUE(Bsc::writeFile(target, "mine", nullptr, Bsc::Placement::create(), &made));
    EXPECT_TRUE(Bsc::writeFile(target, "mine again", nullptr, Bsc::Placement::replaceOwn(made), &made));
    EXPECT_EQ(testsupport::contentsOf(target), "mine again");
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"p.plinx"}));
}

} // namespace
