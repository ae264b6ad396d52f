// What a file system keeps is told by its kind, and a kind not known to
// keep something takes the fallback. What a folder's file system lacks is
// learnt from the refusals that say so, and only from those; whether it
// ignores case, from a name looked up in another case.
#include <Bsc/FolderTraits.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(FolderTraits, AKindNotKnownToKeepSomethingIsTakenNotToKeepIt)
{
    const struct
    {
        const char* path;
        bool keepsInodeNumbers, noticesEveryChange, sharesLocksBetweenMachines;
    } cases[] = {
        {"/dev/shm", true, true, false}, // tmpfs, a local one
        {"/proc", false, false, false},  // a kind none of them knows
        {nullptr, false, false, false},  // no descriptor: no kind
    };
    for (const auto& c : cases) {
        const int descriptor = c.path ? open(c.path, O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
        if (c.path && descriptor < 0)
            continue; // not mounted here
        EXPECT_EQ(Bsc::keepsInodeNumbers(descriptor), c.keepsInodeNumbers) << (c.path ? c.path : "none");
        EXPECT_EQ(Bsc::noticesEveryChange(descriptor), c.noticesEveryChange) << (c.path ? c.path : "none");
        EXPECT_EQ(Bsc::sharesLocksBetweenMachines(descriptor), c.sharesLocksBetweenMachines)
            << (c.path ? c.path : "none");
        if (descriptor >= 0)
            close(descriptor);
    }
}

TEST(FolderTraits, AFeatureIsMissingOnlyWhereARefusalSaysSo)
{
    QTemporaryDir here, there;
    ASSERT_TRUE(here.isValid() && there.isValid());
    const struct
    {
        Bsc::FolderTraits::Feature feature;
        int error;
        bool missing;
    } cases[] = {
        {Bsc::FolderTraits::Modes, ENOSPC, false}, // a failure, not a missing feature
        {Bsc::FolderTraits::Modes, EIO, false},
        {Bsc::FolderTraits::HardLinks, EEXIST, false},
        {Bsc::FolderTraits::ExclusiveRename, EPERM, false},
        {Bsc::FolderTraits::Modes, ENOSYS, true}, // FAT through FUSE
        {Bsc::FolderTraits::HardLinks, EPERM, true},
        {Bsc::FolderTraits::ExclusiveRename, EINVAL, true},
        {Bsc::FolderTraits::UnnamedFiles, EOPNOTSUPP, true},
    };
    for (const auto& c : cases) {
        Bsc::FolderTraits traits(here.path());
        EXPECT_EQ(traits.lacksAfter(c.feature, c.error), c.missing) << c.feature << " " << c.error;
        // Known for the folder from then on, whoever asks; not for another.
        EXPECT_EQ(Bsc::FolderTraits(here.path()).lacks(c.feature), c.missing) << c.feature << " " << c.error;
        EXPECT_FALSE(Bsc::FolderTraits(there.path()).lacks(c.feature)) << c.feature;
    }
}

TEST(FolderTraits, AFolderThatKeepsCaseIsToldFromOneThatIgnoresIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* name : {"0001", "plate.0001.png"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // No name with a letter to try in another case: nothing is known yet.
    EXPECT_FALSE(Bsc::FolderTraits(folder.path()).ignoresCase({QStringLiteral("0001")}));
    EXPECT_FALSE(Bsc::FolderTraits(folder.path()).ignoresCase(QDir(folder.path()).entryList(QDir::Files)));
}

} // namespace
