#pragma once

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/uio.h>

namespace ImageKit {

// A still's file, opened once for everything a read of it looks at: its
// magic, the claims of its header and the readers that decode it, which
// read through views of this open file instead of opening it again by its
// name. On a file server each open is a request, and each one makes the
// server's client read the file again.
class StillFile
{
public:
    explicit StillFile(const std::string& path);
    ~StillFile();
    StillFile(const StillFile&) = delete;
    StillFile& operator=(const StillFile&) = delete;

    const std::string& path() const { return m_path; }

    // The file's size; 0 for what is no regular file (a FIFO, a device)
    // or could not be opened: those are left to their readers.
    std::uint64_t size() const { return m_size; }

    // Whether the path names something that is no regular file (a
    // folder, a FIFO): it holds no still.
    bool irregular() const { return m_irregular; }

    // Whether `count` bytes from `at` were read whole.
    bool read(std::uint64_t at, void* to, std::size_t count) const;

    // Whether the file begins with the `count` bytes of `magic`.
    bool startsWith(const void* magic, std::size_t count) const;

    // A reader's own view of the open file, with its own position, that
    // OpenImageIO reads through as through a file of its own; it lives as
    // long as this file. Null for a file left to its readers, which then
    // open it by its name and say why they cannot.
    OIIO::Filesystem::IOProxy* view() const;

    // Bytes read at most, wherever `at` lies: what is there to read.
    std::size_t readSome(std::uint64_t at, void* to, std::size_t count) const;

private:
    // Reads the blocks from `first` to `last` that are not held yet, each
    // run of them in one request straight into them; those it finds no
    // memory for stay unread.
    void load(std::uint64_t first, std::uint64_t last) const;
    std::uint64_t readRun(std::uint64_t at, std::vector<iovec>& run) const;
    std::size_t readWhole(std::uint64_t at, char* to, std::size_t count) const;
    // What the blocks hold from `at` on, up to the first block not held or
    // cut short.
    std::size_t copyHeld(std::uint64_t at, char* to, std::size_t count) const;
    // The blocks held go to the next files.
    void letBlocksGo() const;

    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    bool m_irregular = false;
    // What has been read of the file, in blocks: readers parse headers a
    // few bytes at a time, and on a file server each read asks the server
    // for the file's attributes again when its caching is off. A block
    // read in full or in part (the file was cut short) holds m_filled bytes.
    mutable std::mutex m_blocksLock;
    mutable std::vector<char*> m_blocks;
    mutable std::vector<std::uint32_t> m_filled;
    mutable std::uint64_t m_held = 0;
    mutable std::mutex m_viewsLock; // helper threads take views of their own
    mutable std::vector<std::unique_ptr<OIIO::Filesystem::IOProxy>> m_views;
};

// The options that have OpenImageIO's reader of `format` read through
// `file`'s view, added to `config`: none when the file is left to its
// readers, or the reader takes only its own kinds of proxy (JPEG's takes
// memory alone); those open the file by its name.
void readThrough(const StillFile& file, const std::string& format, OIIO::ImageSpec& config);

} // namespace ImageKit
