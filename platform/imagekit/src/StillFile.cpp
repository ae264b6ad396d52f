#include "StillFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace ImageKit {

namespace {

// A reader's view of a still's open file. Every read is positioned
// (pread), so views on several threads share the one descriptor.
class FileView : public OIIO::Filesystem::IOProxy
{
public:
    explicit FileView(const StillFile& file) : IOProxy(file.path(), Read), m_file(file) {}

    const char* proxytype() const override { return "stillfile"; }
    std::size_t read(void* buffer, std::size_t count) override
    {
        const std::size_t got = m_file.readSome(std::uint64_t(m_pos), buffer, count);
        m_pos += int64_t(got);
        return got;
    }
    std::size_t pread(void* buffer, std::size_t count, int64_t offset) override
    {
        return offset < 0 ? 0 : m_file.readSome(std::uint64_t(offset), buffer, count);
    }
    bool seek(int64_t offset) override
    {
        if (offset < 0)
            return false;
        m_pos = offset;
        return true;
    }
    std::size_t size() const override { return std::size_t(m_file.size()); }
    std::size_t write(const void*, std::size_t) override { return 0; }
    std::size_t pwrite(const void*, std::size_t, int64_t) override { return 0; }

private:
    const StillFile& m_file;
};

} // namespace

StillFile::StillFile(const std::string& path) : m_path(path)
{
    // Not blocking: a FIFO with no writer must not hold the read up (it
    // is no regular file, and is left to its readers).
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status{};
    if (m_fd >= 0 && fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode)) {
        m_size = std::uint64_t(status.st_size);
    } else if (m_fd >= 0) {
        m_irregular = true;
        close(m_fd);
        m_fd = -1;
    }
}

StillFile::~StillFile()
{
    letBlocksGo();
    if (m_fd >= 0)
        close(m_fd);
}

namespace {

constexpr std::uint64_t blockBytes = 256 << 10;
// A file this small is read whole at its first read.
constexpr std::uint64_t wholeBytes = 1 << 20;
// Bytes held at most; beyond them the blocks read so far are let go
// (readers go through a file mostly once, front to back).
constexpr std::uint64_t heldBytes = 64 << 20;
// Blocks kept for the next files: those of a 2K frame of any depth, and
// most of a 4K one.
constexpr int spareBlocks = 128;

// The blocks of the files read before, waiting for the next files': the
// frames of a sequence are of one size, and fresh memory costs the kernel
// a cleared page each 4 KB, as much as reading the file into it. Without a
// lock, so that a forked child finds blocks or none.
std::atomic<char*> spare[spareBlocks];

// A block's memory; null when there is none.
char* takeBlock()
{
    for (std::atomic<char*>& waiting : spare) {
        if (waiting.load(std::memory_order_relaxed)) {
            if (char* block = waiting.exchange(nullptr))
                return block;
        }
    }
    return new (std::nothrow) char[blockBytes];
}

void giveBlock(char* block)
{
    for (std::atomic<char*>& waiting : spare) {
        char* none = nullptr;
        if (!waiting.load(std::memory_order_relaxed) && waiting.compare_exchange_strong(none, block))
            return;
    }
    delete[] block;
}

} // namespace

std::size_t StillFile::readWhole(std::uint64_t at, char* to, std::size_t count) const
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(m_fd, to + done, count - done, off_t(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += std::size_t(got);
    }
    return done;
}

std::uint64_t StillFile::readRun(std::uint64_t at, std::vector<iovec>& run) const
{
    std::uint64_t done = 0;
    std::size_t first = 0;
    while (first < run.size()) {
        const int pieces = int(std::min<std::size_t>(run.size() - first, IOV_MAX));
        const ssize_t got = ::preadv(m_fd, run.data() + first, pieces, off_t(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += std::uint64_t(got);
        // On from where the file stopped giving.
        std::size_t left = std::size_t(got);
        for (; first < run.size() && left >= run[first].iov_len; ++first)
            left -= run[first].iov_len;
        if (left > 0) {
            run[first].iov_base = static_cast<char*>(run[first].iov_base) + left;
            run[first].iov_len -= left;
        }
    }
    return done;
}

void StillFile::letBlocksGo() const
{
    for (char*& block : m_blocks) {
        if (block)
            giveBlock(block);
        block = nullptr;
    }
    std::fill(m_filled.begin(), m_filled.end(), 0);
    m_held = 0;
}

void StillFile::load(std::uint64_t first, std::uint64_t last) const
{
    if (m_size <= wholeBytes)
        first = 0, last = (m_size - 1) / blockBytes;
    if (m_held + (last - first + 1) * blockBytes > heldBytes)
        letBlocksGo();
    for (std::uint64_t block = first; block <= last;) {
        if (m_blocks[block]) {
            ++block;
            continue;
        }
        // A block that finds no memory stays unread, and what it would
        // hold is read from the file as asked.
        std::vector<iovec> run;
        std::uint64_t end = block;
        for (; end <= last && !m_blocks[end] && (m_blocks[end] = takeBlock()); ++end)
            run.push_back({m_blocks[end], std::size_t(std::min(blockBytes, m_size - end * blockBytes))});
        const std::uint64_t got = readRun(block * blockBytes, run);
        for (std::uint64_t b = block; b < end; ++b) {
            const std::uint64_t from = (b - block) * blockBytes;
            m_filled[b] = std::uint32_t(got > from ? std::min(got - from, blockBytes) : 0);
        }
        m_held += got;
        if (end <= last && !m_blocks[end])
            return;
        block = end;
    }
}

std::size_t StillFile::copyHeld(std::uint64_t at, char* to, std::size_t count) const
{
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t block = (at + done) / blockBytes;
        const std::uint64_t inBlock = (at + done) % blockBytes;
        if (!m_blocks[block] || inBlock >= m_filled[block])
            break;
        const std::size_t take = std::min<std::size_t>(count - done, std::size_t(m_filled[block] - inBlock));
        std::memcpy(to + done, m_blocks[block] + inBlock, take);
        done += take;
    }
    return done;
}

std::size_t StillFile::readSome(std::uint64_t at, void* to, std::size_t count) const
{
    if (m_fd < 0 || at >= m_size || count == 0)
        return 0;
    count = std::size_t(std::min<std::uint64_t>(count, m_size - at));
    auto* bytes = static_cast<char*>(to);
    // A read larger than what is held at most goes straight to the file.
    if (count > heldBytes / 2)
        return readWhole(at, bytes, count);
    std::unique_lock<std::mutex> hold(m_blocksLock);
    if (m_blocks.empty()) {
        m_blocks.assign(std::size_t((m_size - 1) / blockBytes + 1), nullptr);
        m_filled.assign(m_blocks.size(), 0);
    }
    std::size_t done = copyHeld(at, bytes, count);
    if (done == count)
        return done;
    const std::uint64_t from = at + done;
    const std::size_t left = count - done;
    const std::uint64_t first = from / blockBytes;
    const std::uint64_t last = (from + left - 1) / blockBytes;
    if (m_blocks[first])
        return done; // the file was cut short
    // What is left of a large read, where no block holds any of it, is
    // read straight into the reader's memory in one request: through the
    // blocks it would be copied twice.
    if (left >= blockBytes && m_size > wholeBytes
        && std::none_of(m_blocks.begin() + std::ptrdiff_t(first), m_blocks.begin() + std::ptrdiff_t(last) + 1,
                        [](const char* block) { return block != nullptr; })) {
        hold.unlock();
        return done + readWhole(from, bytes + done, left);
    }
    load(first, last);
    done += copyHeld(from, bytes + done, left);
    if (done < count && !m_blocks[(at + done) / blockBytes])
        done += readWhole(at + done, bytes + done, count - done);
    return done;
}

bool StillFile::read(std::uint64_t at, void* to, std::size_t count) const
{
    return at <= m_size && count <= m_size - at && readSome(at, to, count) == count;
}

bool StillFile::startsWith(const void* magic, std::size_t count) const
{
    std::vector<unsigned char> start(count);
    return read(0, start.data(), count) && std::equal(start.begin(), start.end(),
                                                     static_cast<const unsigned char*>(magic));
}

OIIO::Filesystem::IOProxy* StillFile::view() const
{
    if (m_fd < 0)
        return nullptr;
    std::lock_guard<std::mutex> hold(m_viewsLock);
    m_views.push_back(std::make_unique<FileView>(*this));
    return m_views.back().get();
}

void readThrough(const StillFile& file, const std::string& format, OIIO::ImageSpec& config)
{
    static const char* const throughAnyProxy[] = {"openexr", "png", "dpx", "tiff", "bmp", "targa"};
    if (std::find(std::begin(throughAnyProxy), std::end(throughAnyProxy), format) == std::end(throughAnyProxy))
        return;
    if (OIIO::Filesystem::IOProxy* view = file.view())
        config.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &view);
}

} // namespace ImageKit
