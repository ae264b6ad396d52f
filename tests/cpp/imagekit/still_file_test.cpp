// A still's open file answers every read, however small and wherever it
// falls among the blocks it holds, with the file's own bytes.
#include "StillFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint64_t Block = 256 << 10;

std::vector<char> bytesOf(std::size_t size)
{
    std::vector<char> bytes(size);
    for (std::size_t at = 0; at < size; ++at)
        bytes[at] = char((at * 131 + at / 977) & 0xff);
    return bytes;
}

struct TempFile
{
    explicit TempFile(const std::vector<char>& bytes)
    {
        char name[] = "/tmp/still-file-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
    }
    ~TempFile() { std::remove(path.c_str()); }
    std::string path;
};

struct Read
{
    std::uint64_t at;
    std::size_t count;
};

} // namespace

TEST(StillFile, ReadsGiveTheFilesBytesAcrossBlocks)
{
    // Small files are read whole; larger ones block by block.
    const std::size_t sizes[] = {100, std::size_t(1) << 20, (std::size_t(1) << 20) + 5, 3 * Block + 17, 9 * Block + 3};
    for (const std::size_t size : sizes) {
        const std::vector<char> bytes = bytesOf(size);
        const TempFile temp(bytes);
        const ImageKit::StillFile file(temp.path);
        ASSERT_EQ(file.size(), size);
        const Read reads[] = {{0, 1},         {Block - 1, 2}, {Block - 3, Block + 6}, {size - 1, 1},
                              {size - 10, 40}, {1, size},      {0, size},              {size, 1},
                              {size + 5, 4},  {7, 0},         {Block + 1, 3 * Block}};
        // Each read after those before it, whose blocks it partly finds
        // held, and then alone, as the first read of the file.
        for (const Read& read : reads) {
            SCOPED_TRACE(std::to_string(size) + " at " + std::to_string(read.at) + " count "
                         + std::to_string(read.count));
            const ImageKit::StillFile alone(temp.path);
            std::vector<char> first(read.count + 1, '\x5a');
            const std::size_t expected = read.at >= size ? 0 : std::min<std::size_t>(read.count, size - read.at);
            ASSERT_EQ(alone.readSome(read.at, first.data(), read.count), expected);
            EXPECT_TRUE(std::equal(first.begin(), first.begin() + std::ptrdiff_t(expected),
                                   bytes.begin() + std::ptrdiff_t(std::min<std::uint64_t>(read.at, size))));
            EXPECT_EQ(first[expected], '\x5a');
            std::vector<char> got(read.count + 1, '\x5a');
            ASSERT_EQ(file.readSome(read.at, got.data(), read.count), expected);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + std::ptrdiff_t(expected),
                                   bytes.begin() + std::ptrdiff_t(std::min<std::uint64_t>(read.at, size))));
            EXPECT_EQ(got[expected], '\x5a'); // nothing written past what was read
            EXPECT_EQ(file.read(read.at, got.data(), read.count), expected == read.count);
        }
    }
}

TEST(StillFile, AViewReadInSmallPiecesGivesTheWholeFile)
{
    const std::vector<char> bytes = bytesOf(2 * Block + 999);
    const TempFile temp(bytes);
    const ImageKit::StillFile file(temp.path);
    OIIO::Filesystem::IOProxy* view = file.view();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->seek(0));
    std::vector<char> got;
    char piece[7];
    for (std::size_t read; (read = view->read(piece, sizeof piece)) > 0;)
        got.insert(got.end(), piece, piece + read);
    EXPECT_EQ(got, bytes);
}

TEST(StillFile, AFileCutShortAfterItsOpenReadsWhatItStillHolds)
{
    // A file read whole at its first read, and one whose large reads go
    // straight to it.
    for (const std::size_t size : {3 * Block, 8 * Block}) {
        SCOPED_TRACE(size);
        const std::vector<char> bytes = bytesOf(size);
        const TempFile temp(bytes);
        const ImageKit::StillFile file(temp.path);
        ASSERT_EQ(truncate(temp.path.c_str(), off_t(Block + 10)), 0);
        std::vector<char> got(2 * Block);
        EXPECT_FALSE(file.read(0, got.data(), got.size()));
        EXPECT_EQ(file.readSome(Block, got.data(), 100), 10u);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 10, bytes.begin() + std::ptrdiff_t(Block)));
        EXPECT_EQ(file.readSome(Block + 10, got.data(), 100), 0u);
    }
}
