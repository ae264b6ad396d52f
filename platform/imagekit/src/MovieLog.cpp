/*
 * Routes FFmpeg's log into each thread's CallLog and flags the DecoderWatch of any decoder context
 * that logs an error or fails to get picture memory. takeLog installs the callback once.
 * noteFailure fills the reason from an error code when nothing was logged. Decoder contexts are
 * recognised by their AVClass, and their opaque pointer is read as the watch.
 */
#include "MovieLog.h"

#include "MovieBuffers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <sys/mman.h>
#include <sys/resource.h>

namespace ImageKit {

namespace {

ThreadOwn<CallLog>& callLogs()
{
    // Made once and never destroyed, so the callback can still reach it from any thread that logs
    // late.
    static ThreadOwn<CallLog>* const logs = new ThreadOwn<CallLog>;
    return *logs;
}

DecoderWatch* watchOf(const AVCodecContext* codec)
{
    return codec ? static_cast<DecoderWatch*>(codec->opaque) : nullptr;
}

// Runs on any thread, FFmpeg's own among them: it allocates nothing there.
void keepErrors(void* context, int level, const char* format, va_list arguments)
{
    // Lower levels are more severe, so only errors and worse pass.
    if (level > AV_LOG_ERROR)
        return;
    char line[CallLog::Longest];
    std::vsnprintf(line, sizeof line, format, arguments);
    std::size_t length = std::strlen(line);
    // Trailing newlines and spaces are trimmed, and a line made only of them is dropped.
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == ' '))
        --length;
    if (length == 0)
        return;
    // A decoder's thread that found no memory says so only here.
    const AVClass* kind = context ? *static_cast<const AVClass* const*>(context) : nullptr;
    if (kind == avcodec_get_class()) {
        const std::string_view text(line, length);
        DecoderWatch* watch = watchOf(static_cast<const AVCodecContext*>(context));
        if (watch)
            watch->erred.store(true, std::memory_order_relaxed);
        if (watch && (text.find("alloc") != std::string_view::npos || text.find("memory") != std::string_view::npos))
            watch->starved.store(true, std::memory_order_relaxed);
    }
    // find() rather than get(), so nothing is allocated on FFmpeg's threads; a thread without a
    // record drops the line.
    if (CallLog* log = callLogs().find())
        log->reason.assign(line, length); // within the room reserved
}

} // namespace

CallLog& callLog()
{
    return callLogs().get();
}

void starve()
{
    callLog().starved = true;
}

bool isMemory(int code)
{
    return code == AVERROR(ENOMEM);
}

bool roomIsShort(std::size_t bytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    // An inaccessible, unreserved mapping tests only the address-space limit without committing
    // memory.
    void* room = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return true;
    munmap(room, bytes);
    return false;
}

int watchedBuffer(AVCodecContext* codec, AVFrame* picture, int flags)
{
    const int got = takePictureMemory(codec, picture, flags);
    if (isMemory(got)) {
        if (DecoderWatch* watch = watchOf(codec))
            watch->starved.store(true, std::memory_order_relaxed);
    }
    return got;
}

void takeLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(keepErrors); });
}

void noteFailure(int code)
{
    if (isMemory(code))
        starve();
    // Success, end of stream, or an already logged reason leave the reason untouched.
    if (code >= 0 || code == AVERROR_EOF || !callLog().reason.empty())
        return;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    callLog().reason = text;
}

} // namespace ImageKit
