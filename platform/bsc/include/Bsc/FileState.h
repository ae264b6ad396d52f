#pragma once

#include <sys/stat.h>

#include <cerrno>

#include <string>

namespace Bsc {

// A file as its name finds it now, by one look-up: what was read from it
// before serves only while the name holds the same file, unchanged. A file
// renamed over it, or rewritten in place (its times put back or not: the
// change time cannot be), is another.
struct FileState
{
    std::string path;
    struct stat status = {};
    bool found = false;
    int error = 0; // why nothing was found (errno)

    // Looks the name up (links followed); false when it finds nothing.
    bool read(const std::string& name)
    {
        path = name;
        status = {};
        found = stat(name.c_str(), &status) == 0;
        error = found ? 0 : errno;
        return found;
    }
    bool isFile() const { return found && S_ISREG(status.st_mode); }

    bool operator==(const FileState& other) const
    {
        return path == other.path && found == other.found && status.st_dev == other.status.st_dev
               && status.st_ino == other.status.st_ino && status.st_size == other.status.st_size
               && status.st_mtim.tv_sec == other.status.st_mtim.tv_sec
               && status.st_mtim.tv_nsec == other.status.st_mtim.tv_nsec
               && status.st_ctim.tv_sec == other.status.st_ctim.tv_sec
               && status.st_ctim.tv_nsec == other.status.st_ctim.tv_nsec;
    }
    bool operator!=(const FileState& other) const { return !(*this == other); }
};

} // namespace Bsc
