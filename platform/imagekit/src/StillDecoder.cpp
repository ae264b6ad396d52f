// Decoding stills without OpenImageIO's own scratch memory. Its read of a
// frame in a named type decodes into a new buffer of 64 MB each time, and
// the kernel's mapping and clearing of its pages costs about as much as the
// conversion. Stills read in the type the file stores are decoded straight
// into the caller's buffer; others are decoded a band of rows at a time in
// the file's type, into memory kept from frame to frame, and converted from
// there.
//
// EXR scanline files are decoded by several threads at once, a band each
// in turn, each through its own reader of the one open file: OpenEXR's own thread
// pool stays off (a forked child would find its threads gone), and the
// threads here end before the decoding returns. They also share the first
// writes into fresh pages, whose clearing by the kernel otherwise costs
// as much as decoding a zip-compressed frame.
#include "StillDecoder.h"

#include "StillFile.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include <OpenImageIO/strutil.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ImageKit {

namespace {

// Rows decoded at a time by one thread: a multiple of the blocks of every
// scanline codec (1, 16, 32 and 256 rows), and few enough that they are
// still in the processor's cache when they are converted.
constexpr int RowsAtATime = 256;
// Rows of a band of an EXR file decoded by several threads: a multiple of
// the blocks of its codecs but DWAB's (256 rows), small enough that the
// threads share a frame's rows evenly.
constexpr int RowsOfABand = 32;
// Threads decoding one still, the calling thread included, and the pixels
// that make another thread worth starting.
constexpr int MostThreads = 16;
constexpr std::size_t PixelsForAThread = std::size_t(128) << 10;
// Fresh memory that several threads map at once, and each one's share.
constexpr std::size_t MapFreshPagesFrom = std::size_t(4) << 20;
constexpr std::size_t BytesOfAShare = std::size_t(2) << 20;

struct Rows
{
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
};

// The rows of the last decodings wait here for the next. A decoding that
// finds none (other threads' decodings have them) makes its own; those
// that find no place left let theirs go. Without a lock, a forked child
// finds rows or none.
std::atomic<Rows*> waitingRows[MostThreads];

class KeptRows
{
public:
    KeptRows()
    {
        for (std::atomic<Rows*>& waiting : waitingRows) {
            m_rows.reset(waiting.exchange(nullptr));
            if (m_rows)
                return;
        }
    }
    ~KeptRows()
    {
        for (std::atomic<Rows*>& waiting : waitingRows) {
            Rows* none = nullptr;
            if (m_rows && waiting.compare_exchange_strong(none, m_rows.get())) {
                m_rows.release();
                return;
            }
        }
    }
    KeptRows(const KeptRows&) = delete;
    KeptRows& operator=(const KeptRows&) = delete;

    // At least `size` bytes; null when there is no memory for them.
    unsigned char* reserve(std::size_t size)
    {
        if (!m_rows)
            m_rows.reset(new (std::nothrow) Rows);
        if (m_rows && m_rows->size < size) {
            m_rows->bytes.reset(new (std::nothrow) unsigned char[size]);
            m_rows->size = m_rows->bytes ? size : 0;
        }
        return m_rows ? m_rows->bytes.get() : nullptr;
    }

private:
    std::unique_ptr<Rows> m_rows;
};

// Half floats to floats, exactly as OpenImageIO converts them (every value,
// infinities and the payloads of NaNs included), in plain integer
// arithmetic that the compiler vectorises: about twice as fast as its
// table lookups.
void halfToFloat(const uint16_t* from, float* to, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t half = from[i];
        const uint32_t magnitude = half & 0x7fffu;
        uint32_t bits = (magnitude << 13) + (112u << 23); // rebias the exponent from 15 to 127
        if (magnitude >= 0x7c00u)
            bits = (magnitude << 13) | 0x7f800000u; // infinities and NaNs keep their payload
        const float subnormal = float(int32_t(magnitude)) * 0x1p-24f;
        uint32_t subnormalBits;
        std::memcpy(&subnormalBits, &subnormal, sizeof subnormalBits);
        if (magnitude < 0x0400u)
            bits = subnormalBits;
        bits |= (half & 0x8000u) << 16;
        std::memcpy(to + i, &bits, sizeof bits);
    }
}

// 16-bit values to 8 bits and to floats, exactly as OpenImageIO converts
// them (through a float and a rounding call each, which costs a deep still
// read at 8 bits more than its decoding): in integer arithmetic and one
// multiplication that the compiler vectorises.
void wordsToBytes(const uint16_t* from, uint8_t* to, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        to[i] = uint8_t((uint32_t(from[i]) + 128u) / 257u); // rounded v * 255 / 65535
}

void wordsToFloats(const uint16_t* from, float* to, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        to[i] = float(from[i]) * (1.0f / 65535.0f);
}

bool convertRows(const void* from, OIIO::TypeDesc stored, void* to, OIIO::TypeDesc type, int width, int rows,
                 int channels)
{
    const std::size_t count = std::size_t(width) * std::size_t(rows) * std::size_t(channels);
    if (stored == OIIO::TypeDesc::HALF && type == OIIO::TypeDesc::FLOAT) {
        halfToFloat(static_cast<const uint16_t*>(from), static_cast<float*>(to), count);
        return true;
    }
    if (stored == OIIO::TypeDesc::UINT16 && type == OIIO::TypeDesc::UINT8) {
        wordsToBytes(static_cast<const uint16_t*>(from), static_cast<uint8_t*>(to), count);
        return true;
    }
    if (stored == OIIO::TypeDesc::UINT16 && type == OIIO::TypeDesc::FLOAT) {
        wordsToFloats(static_cast<const uint16_t*>(from), static_cast<float*>(to), count);
        return true;
    }
    return OIIO::convert_image(channels, width, rows, 1, from, stored, OIIO::AutoStride, OIIO::AutoStride,
                               OIIO::AutoStride, to, type, OIIO::AutoStride, OIIO::AutoStride, OIIO::AutoStride);
}

// One decoding of a still, a band of rows at a time; the threads that share
// it take the next band left until none is.
class Decoding
{
public:
    Decoding(int subimage, const OIIO::ImageSpec& header, int channels, OIIO::TypeDesc type, void* buffer,
             int rowsOfABand, bool clears)
        : m_subimage(subimage), m_header(header), m_channels(channels), m_type(type),
          m_buffer(static_cast<unsigned char*>(buffer)), m_clears(clears),
          m_rowsOfABand(std::max(1, std::min(rowsOfABand, header.height))),
          m_bands((header.height + m_rowsOfABand - 1) / m_rowsOfABand)
    {
    }

    int bands() const { return m_bands; }
    bool converts() const { return m_type != m_header.format; }
    bool failed() const { return m_failed.load(); }
    bool done() const { return m_bandsDone.load() == m_bands; }
    void failWithoutReason() noexcept { m_failed.store(true); }
    // A helper found no memory for its share: the decoding fails for want
    // of memory, not for the file.
    void starve() noexcept
    {
        m_starved.store(true);
        m_failed.store(true);
    }
    bool starved() const { return m_starved.load(); }
    // The reason of the band that failed first, once the threads have ended.
    const std::string& why() const { return m_why; }

    // Decodes bands through `input` until none is left or one failed. Rows
    // to convert go through memory of its own: without it, it takes none.
    void decodeBands(OIIO::ImageInput& input)
    {
        KeptRows kept;
        unsigned char* rows = converts() ? kept.reserve(bandBytes(m_header.format)) : nullptr;
        if (converts() && !rows)
            return;
        for (int band; !failed() && (band = m_nextBand.fetch_add(1)) < m_bands;) {
            if (decodeBand(input, band, rows) && !input.has_error())
                m_bandsDone.fetch_add(1);
            else
                fail(input);
        }
    }

    // Marks the decoding failed, keeping the first reason. No exception
    // leaves it: helper threads call it, and memory for the reason's text
    // may have run out (the reason is then left empty).
    void fail(OIIO::ImageInput& input) noexcept
    {
        try {
            std::string why = input.geterror();
            if (why.empty())
                why = OIIO::geterror();
            if (!m_failed.exchange(true))
                m_why = std::move(why);
        } catch (...) {
            m_failed.store(true);
        }
    }

    // Whether another reader of the file sees the still that the decoding's
    // header describes (the file may have been replaced meanwhile).
    bool describes(const OIIO::ImageSpec& found) const
    {
        return found.width == m_header.width && found.height == m_header.height && found.x == m_header.x
               && found.y == m_header.y && found.z == m_header.z && found.nchannels == m_header.nchannels
               && found.format == m_header.format && found.channelformats.empty() && found.tile_width == 0;
    }
    int subimage() const { return m_subimage; }

private:
    std::size_t bandBytes(OIIO::TypeDesc type) const
    {
        return std::size_t(m_header.width) * std::size_t(m_channels) * type.size() * std::size_t(m_rowsOfABand);
    }

    bool decodeBand(OIIO::ImageInput& input, int band, unsigned char* rows)
    {
        const int row = band * m_rowsOfABand;
        const int count = std::min(m_rowsOfABand, m_header.height - row);
        const int first = m_header.y + row;
        unsigned char* out = m_buffer + std::size_t(band) * bandBytes(m_type);
        if (!converts())
            return input.read_scanlines(m_subimage, 0, first, first + count, m_header.z, 0, m_channels,
                                        OIIO::TypeUnknown, out);
        if (m_clears)
            std::memset(rows, 0, bandBytes(m_header.format));
        return input.read_scanlines(m_subimage, 0, first, first + count, m_header.z, 0, m_channels,
                                    OIIO::TypeUnknown, rows)
               && convertRows(rows, m_header.format, out, m_type, m_header.width, count, m_channels);
    }

    const int m_subimage;
    const OIIO::ImageSpec& m_header;
    const int m_channels;
    const OIIO::TypeDesc m_type;
    unsigned char* const m_buffer;
    const bool m_clears; // the rows of each band before they are read
    const int m_rowsOfABand;
    const int m_bands;
    std::atomic<int> m_nextBand{0};
    std::atomic<int> m_bandsDone{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_starved{false};
    std::string m_why; // written by the thread that set m_failed
};

// A thread's share of a decoding, through a reader of its own. One that
// cannot open the file as the decoding saw it takes no band.
// Nothing it meets may leave the thread (the process would end): memory
// that runs out fails the decoding, which the calling thread then reports.
void helpDecode(Decoding& decoding, const std::string& format, const StillFile& file) noexcept
{
    std::unique_ptr<OIIO::ImageInput> input;
    try {
        // Made by its format's name: OpenImageIO's open of a path takes a
        // '?' in it for the start of options.
        input = OIIO::ImageInput::create(format);
        OIIO::ImageSpec config;
        if (input && input->supports("ioproxy"))
            readThrough(file, format, config);
        OIIO::ImageSpec found;
        if (input && input->open(file.path(), found, config) && input->seek_subimage(decoding.subimage(), 0, found)
            && decoding.describes(found))
            decoding.decodeBands(*input);
        OIIO::geterror();
    } catch (const std::bad_alloc&) {
        decoding.starve();
    } catch (...) {
        decoding.failWithoutReason();
    }
}

// A thread that first reads the thread-local data of a library opened at
// run time (OpenImageIO's errors, OpenEXR's) has it allocated then, and the
// loader ends the process when that fails: under an address-space limit,
// decodings start no helpers.
bool addressSpaceLimited()
{
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

int processorsOfThisProcess()
{
    cpu_set_t processors;
    if (sched_getaffinity(0, sizeof processors, &processors) == 0)
        return CPU_COUNT(&processors);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// Threads that help the calling thread: each runs its share of the work,
// and they have all ended when the helpers go. They are started with the
// signals that others send blocked: those are the calling thread's to
// handle. A share whose thread cannot be started is left undone; the work
// must not need it.
class Helpers
{
public:
    template <typename Share>
    Helpers(int count, const Share& share)
    {
        sigset_t sent, before;
        sigfillset(&sent);
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
            sigdelset(&sent, fault); // the thread's own faults still reach their handlers
        pthread_sigmask(SIG_BLOCK, &sent, &before);
        for (; m_started < std::min(count, MostThreads - 1); ++m_started) {
            try {
                m_threads[m_started] = std::thread(share, m_started + 1);
            } catch (const std::exception&) {
                break; // no more threads or memory for them
            }
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    ~Helpers()
    {
        for (int i = 0; i < m_started; ++i)
            m_threads[i].join();
    }
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;

private:
    std::thread m_threads[MostThreads - 1];
    int m_started = 0;
};

// A buffer's pages that were never written are cleared by the kernel at
// their first write: for a frame decoded into fresh memory, that costs
// about as much as decoding it from a PNG file. Several threads have them
// mapped at once instead, before the decoding writes a single one.
void mapFreshPages(void* buffer, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    if (bytes < MapFreshPagesFrom)
        return;
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(buffer) / page * page;
    const std::size_t pages = (reinterpret_cast<std::uintptr_t>(buffer) + bytes - first + page - 1) / page;
    std::unique_ptr<unsigned char[]> mapped(new (std::nothrow) unsigned char[pages]);
    if (!mapped || mincore(reinterpret_cast<void*>(first), pages * page, mapped.get()) != 0
        || std::count_if(mapped.get(), mapped.get() + pages, [](unsigned char in) { return in & 1; })
               > std::ptrdiff_t(pages / 2))
        return; // mostly mapped already, as buffers that earlier frames let go are
    const int shares = int(std::min<std::size_t>(std::size_t(processorsOfThisProcess()), bytes / BytesOfAShare));
    const std::size_t pagesOfAShare = (pages + std::size_t(shares) - 1) / std::size_t(shares);
    auto mapShare = [=](int share) {
        const std::size_t from = std::size_t(share) * pagesOfAShare;
        if (from < pages)
            madvise(reinterpret_cast<void*>(first + from * page), std::min(pagesOfAShare, pages - from) * page,
                    MADV_POPULATE_WRITE); // a failure leaves the pages to the first write
    };
    Helpers helpers(shares - 1, mapShare);
    mapShare(0);
#else
    (void)buffer;
    (void)bytes;
#endif
}

// OpenImageIO's read of the whole subimage; its error state tells, not only
// what it returns.
bool readImage(OIIO::ImageInput& input, int subimage, int channels, OIIO::TypeDesc type, void* buffer,
               std::string& why)
{
    if (input.read_image(subimage, 0, 0, channels, type, buffer) && !input.has_error())
        return true;
    why = input.geterror();
    return false;
}

// A tiled still in the file's type, into cleared memory of its own, then
// converted into `buffer`.
bool readTilesAndConvert(OIIO::ImageInput& input, int subimage, const OIIO::ImageSpec& header, int channels,
                         OIIO::TypeDesc type, void* buffer, std::string& why)
{
    const std::size_t bytes = std::size_t(header.width) * std::size_t(header.height) * std::size_t(channels)
                              * header.format.size();
    std::unique_ptr<unsigned char[]> stored(new unsigned char[bytes]());
    return readImage(input, subimage, channels, OIIO::TypeUnknown, stored.get(), why)
           && convertRows(stored.get(), header.format, buffer, type, header.width, header.height, channels);
}

} // namespace

bool decodeStill(const StillFile& file, OIIO::ImageInput& input, int subimage, const OIIO::ImageSpec& header,
                 int channels, OIIO::TypeDesc type, void* buffer, std::string& why)
{
    const std::size_t pixels = std::size_t(header.width) * std::size_t(header.height);
    const bool exr = std::strcmp(input.format_name(), "openexr") == 0;
    // Tiles and channels of mixed types are left to OpenImageIO. Asked for
    // by its name, even the type the file stores is decoded into a new
    // buffer first there; as the file's own type (TypeUnknown), it is
    // decoded straight into the caller's.
    const bool oneType = header.channelformats.empty();
    const bool scanlines = oneType && header.tile_width == 0;
    const OIIO::TypeDesc asked = oneType && type == header.format ? OIIO::TypeUnknown : type;
    const int helpers = exr && scanlines && !addressSpaceLimited()
                            ? int(std::min<std::size_t>({std::size_t(processorsOfThisProcess()),
                                                         pixels / PixelsForAThread + 1, std::size_t(MostThreads)}))
                                  - 1
                            : 0;
    // Readers but OpenEXR's may report success for lines they never wrote
    // (Softimage's does): what they write into is cleared first, so that a
    // frame holds what the file gave or zeros. OpenImageIO's own memory for
    // a conversion is not cleared, so they are asked for the file's type.
    const bool clears = !exr;
    if (helpers == 0)
        mapFreshPages(buffer, pixels * std::size_t(channels) * type.size());
    if (clears && !scanlines && oneType && asked != OIIO::TypeUnknown)
        return readTilesAndConvert(input, subimage, header, channels, type, buffer, why);
    if (!scanlines || (asked == OIIO::TypeUnknown && !exr)) {
        const OIIO::TypeDesc written = asked == OIIO::TypeUnknown ? header.format : type;
        if (clears)
            std::memset(buffer, 0, pixels * std::size_t(channels) * written.size());
        return readImage(input, subimage, channels, asked, buffer, why);
    }
    const bool dwab = OIIO::Strutil::istarts_with(header.get_string_attribute("compression"), "dwab");
    Decoding decoding(subimage, header, channels, type, buffer, exr && !dwab ? RowsOfABand : RowsAtATime, clears);
    {
        const std::string format = input.format_name();
        const Helpers started(std::min(helpers, decoding.bands() - 1),
                              [&decoding, &format, &file](int) { helpDecode(decoding, format, file); });
        decoding.decodeBands(input);
    }
    if (decoding.starved())
        throw std::bad_alloc();
    if (decoding.failed())
        why = decoding.why();
    if (decoding.done() || decoding.failed())
        return decoding.done();
    // No thread had memory for its rows.
    return readImage(input, subimage, channels, asked, buffer, why);
}

} // namespace ImageKit
