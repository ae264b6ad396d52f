// The media library's router: registered modules serve the files they take,
// newest first, before the library's own readers and writers.

#include "FakeImageModule.h"

#include <Dururev/Dururev.h>
#include <Dururev/FootageDescription.h>
#include <Dururev/FrameImage.h>
#include <Dururev/OutOfMemory.h>
#include <TQI/ImageIO_Router.h>

#include <Bsc/FileWrite.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using mediaiotest::FakeModule;

class RouterTest : public ::testing::Test
{
protected:
    // Registered once for the process, as the router keeps them; each test
    // lets them serve.
    static FakeModule& reader()
    {
        // The function-local static builds and registers the module on the first call only, and
        // every later test gets the same instance. SetUp asks for reader, loader and newer in that
        // order, because a braced list is evaluated left to right. So newer is registered after
        // reader and is the newer ".fkr" module.
        static FakeModule* module = registered(new FakeModule(".fkr", Dururev::ImageIOModule::SequenceReader));
        return *module;
    }
    static FakeModule& loader()
    {
        static FakeModule* module = registered(new FakeModule(".fkl", Dururev::ImageIOModule::ClipLoader));
        return *module;
    }
    // A newer module for ".fkr" files, which serves while `serving` is set.
    static FakeModule& newer()
    {
        static FakeModule* module = registered(new FakeModule(".fkr", Dururev::ImageIOModule::SequenceReader));
        return *module;
    }
    // Every fixture module goes through this one path, so each is registered with the same router
    // that the tests later query through imageSuite(true).
    static FakeModule* registered(FakeModule* module)
    {
        Dururev::imageSuite(true)->registerModule(module);
        return module;
    }

    void SetUp() override
    {
        // The statics outlive each test, so the calls, saved files and switches left by the
        // previous test are reset here. Without this reset, checks such as calls.back() would see
        // another test's calls.
        for (FakeModule* module : {&reader(), &loader(), &newer()}) {
            module->calls.clear();
            module->saved.clear();
            module->serving = true;
            module->acceptsFiles = true;
            module->starves = false;
        }
        // newer starts switched off, so reader answers for ".fkr" unless a test turns newer on.
        newer().serving = false;
        // An assertion failure here ends the test before its body runs, so no test works in a
        // directory that could not be created.
        ASSERT_TRUE(m_dir.isValid());
    }

    QString touch(const char* name) const
    {
        const QString file = QDir(m_dir.path()).filePath(QString::fromUtf8(name));
        // Opening for writing creates an empty file, and the temporary QFile closes it at the end
        // of the statement. Only the file's existence and name matter.
        QFile(file).open(QIODevice::WriteOnly);
        return file;
    }

    QTemporaryDir m_dir;
};

TEST_F(RouterTest, ModulesAreAskedNewestFirstAndReadsNeedTheFileAccepted)
{
    TQI_ImageIO_Router& router = *Dururev::imageSuite(true);
    EXPECT_EQ(router.moduleForReading(QStringLiteral("/a/b.fkr")), &reader());
    EXPECT_EQ(router.moduleForWriting(QStringLiteral("/a/b.fkl")), &loader());
    newer().serving = true;
    // Both modules take ".fkr", and the one registered later is asked first.
    EXPECT_EQ(router.moduleForReading(QStringLiteral("/a/b.fkr")), &newer());
    EXPECT_EQ(router.moduleForWriting(QStringLiteral("/a/b.fkr")), &newer());

    newer().acceptsFiles = false; // the extension is not enough to read
    // Reading needs the module to accept the file itself, so the router falls back to the older
    // reader. Writing at the next line still goes by extension alone and picks newer.
    EXPECT_EQ(router.moduleForReading(QStringLiteral("/a/b.fkr")), &reader());
    EXPECT_EQ(router.moduleForWriting(QStringLiteral("/a/b.fkr")), &newer());

    // The extension as written, dot included; none without a dot.
    EXPECT_EQ(router.moduleForReading(QStringLiteral("/a/b.FKR")), nullptr);
    EXPECT_EQ(router.moduleForReading(QStringLiteral("/a.fkr/b")), nullptr);
    // The router still asked reader, but with an empty extension, because the last path component
    // "b" has no dot.
    EXPECT_EQ(reader().calls.back(), "ext ");
    EXPECT_EQ(router.moduleForReading(QStringLiteral("/a/b.png")), nullptr);
    EXPECT_FLOAT_EQ(router.getGamma(QStringLiteral("/a/b.fkr")), 2.5f);
}

TEST_F(RouterTest, ASequenceReadersFileIsDescribedAsAStillAndItsNumberedSiblings)
{
    touch("plate_0007.fkr");
    const QString middle = touch("plate_0008.fkr");
    touch("plate_0009.fkr");
    touch("plate_0011.fkr");
    // The file opened is 0008, yet the description reaches back to 0007 and forward to 0011 by
    // scanning its siblings.
    Dururev::FootageDescription footage;
    ASSERT_TRUE(Dururev::describeFootage(middle, footage));
    EXPECT_FALSE(footage.isMovie);
    EXPECT_EQ(QSize(int(footage.width), int(footage.height)), QSize(4, 2));
    EXPECT_EQ(footage.folder, m_dir.path());
    EXPECT_EQ(footage.prefix + "|" + footage.suffix, QStringLiteral("plate_|.fkr"));
    // The sequence spans its first to its last file, frame 10 a gap in it.
    EXPECT_EQ(std::vector<unsigned>({footage.firstIndex, footage.lastIndex, footage.indexWidth}),
              std::vector<unsigned>({7, 11, 4}));
    EXPECT_FLOAT_EQ(footage.frameRate, 24.0f);
}

TEST_F(RouterTest, ASequenceReadersFileWhoseSequenceNumbersFramesBelowZeroIsRefusedWithTheReason)
{
    struct Case {
        std::vector<const char*> files;
        const char* opened;
        bool refused;
    };
    // A minus sign after the name's separator signs the number; a dash that
    // is the separator does not.
    const std::vector<Case> cases = {
        {{"shot.-002.fkr", "shot.0000.fkr", "shot.0001.fkr"}, "shot.0000.fkr", true},
        {{"shot.-002.fkr", "shot.0000.fkr"}, "shot.-002.fkr", true},
        {{"shot_-001.fkr", "shot_0001.fkr"}, "shot_0001.fkr", true},
        {{"plate-0001.fkr", "plate-0002.fkr"}, "plate-0001.fkr", false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Each case gets its own numbered subfolder, so one case's files never join another case's
        // sequence.
        const QDir folder(QDir(m_dir.path()).filePath(QString::number(i)));
        ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
        for (const char* name : cases[i].files)
            QFile(folder.filePath(QString::fromUtf8(name))).open(QIODevice::WriteOnly);
        Dururev::FootageDescription footage;
        QString refusal;
        const bool described =
            Dururev::describeFootage(folder.filePath(QString::fromUtf8(cases[i].opened)), footage, &refusal);
        // Streaming i labels a failure with its case index.
        EXPECT_EQ(described, !cases[i].refused) << i;
        if (cases[i].refused) {
            EXPECT_EQ(refusal, QStringLiteral("its sequence numbers frames below zero, which frame indices, being "
                                              "unsigned, cannot hold"))
                << i;
        } else {
            EXPECT_EQ(std::vector<unsigned>({footage.firstIndex, footage.lastIndex}), std::vector<unsigned>({1, 2}))
                << i;
        }
    }
}

TEST_F(RouterTest, AClipLoadersFileIsDescribedAsAMovieWithTheFramesItGives)
{
    const QString file = touch("shot.fkl");
    Dururev::FootageDescription footage;
    ASSERT_TRUE(Dururev::describeFootage(file, footage));
    EXPECT_TRUE(footage.isMovie);
    EXPECT_EQ(QSize(int(footage.width), int(footage.height)), QSize(4, 2));
    // A movie has no numbered siblings, so the whole file name stands as the prefix.
    EXPECT_EQ(footage.prefix, QStringLiteral("shot.fkl"));
    EXPECT_EQ(std::vector<unsigned>({footage.firstIndex, footage.lastIndex}), std::vector<unsigned>({1, 12}));
    EXPECT_FLOAT_EQ(footage.frameRate, 30.0f);
}

TEST_F(RouterTest, FramesAreReadIntoAnImageSizedByTheModuleAndConvertedAsAsked)
{
    const QString file = touch("shot.fkl");
    Dururev::FrameImage frame;
    ASSERT_TRUE(Dururev::readFrame(file, 5, frame));
    EXPECT_EQ(std::vector<int>({frame.width, frame.height, frame.channels}), std::vector<int>({4, 2, 3}));
    EXPECT_EQ(frame.channelType, Dururev::FrameImage::UInt8);
    // The first byte carries the frame number that was asked for, 5 here. This shows the module
    // loaded the requested frame.
    EXPECT_EQ(frame.pixels.at(0), 5);
    // The module is asked in a fixed order: by extension, then by file, then for the frame's info,
    // then for the load.
    EXPECT_EQ(loader().calls, std::vector<std::string>({"ext .fkl", "file", "info 5", "load 5"}));

    std::vector<float> floats;
    // The callback receives the module's layout and may change it before it allocates. Here it
    // asks for one float channel and sizes the buffer from layout.bytes() after that change.
    ASSERT_TRUE(Dururev::readFrameInto(file, 51, [&](Dururev::FrameLayout& layout) -> void* {
        layout.channels = 1;
        layout.channelType = Dururev::FrameImage::Float;
        floats.resize(layout.bytes() / sizeof(float));
        return floats.data();
    }));
    // The UInt8 value 51 becomes 51/255 when converted to float, so 8-bit data is scaled into
    // 0..1.
    EXPECT_FLOAT_EQ(floats.at(0), 51.0f / 255.0f);
}

TEST_F(RouterTest, FramesAreWrittenThroughTheModuleThatTakesTheExtension)
{
    Dururev::FrameImage frame;
    frame.width = 2;
    frame.height = 1;
    frame.channels = 4;
    frame.channelType = Dururev::FrameImage::UInt16;
    // 2 × 1 pixels × 4 channels × 2 bytes = 16 bytes.
    frame.pixels.assign(16, 0);
    // Setting two bytes to nonzero values makes the later comparison show that the pixels reach
    // the module unchanged.
    frame.pixels[0] = 0x34;
    frame.pixels[1] = 0x12;
    const QString file = QDir(m_dir.path()).filePath(QStringLiteral("out_0001.fkr"));
    // newer is not serving, so the ".fkr" write goes to reader.
    ASSERT_TRUE(Dururev::writeImage(file, frame));
    ASSERT_EQ(reader().saved.size(), 1u);
    EXPECT_EQ(reader().saved[0].first, file);
    EXPECT_EQ(reader().saved[0].second, frame.pixels);
    EXPECT_EQ(reader().calls.back(), "save 3 3"); // RGBA, 16-bit
    EXPECT_FALSE(QFile::exists(file));            // the module writes, not the library
}

// A writer that runs out of memory: the write throws naming the file (a
// MemoryError in Python), and a name taken for it is given back.
TEST_F(RouterTest, AWriterWithoutMemoryThrowsNamingTheFileAndLeavesNothing)
{
    Dururev::FrameImage frame;
    frame.width = 2;
    frame.height = 1;
    frame.channels = 3;
    frame.pixels.assign(6, 7);
    // starves makes reader fail for lack of memory on save.
    reader().starves = true;
    // Both placements must leave the folder empty, whether the write replaces a file or creates a
    // new one.
    for (const Bsc::Placement& placement : {Bsc::Placement::replace(), Bsc::Placement::create()}) {
        const QString file = QDir(m_dir.path()).filePath(QStringLiteral("out_0001.fkr"));
        try {
            Bsc::FileIdentity placed;
            Dururev::writeImage(file, frame, nullptr, placement, &placed);
            ADD_FAILURE() << "the write succeeded";
        } catch (const Dururev::OutOfMemory& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("No memory left to write '%1'").arg(file));
        }
        // Hidden entries are listed too, so a leftover temporary file would also fail this check.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList());
    }
}

} // namespace
