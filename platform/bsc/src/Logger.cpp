/*
 * Keeps a bounded in-memory journal of log lines, each prefixed by its level's name, and appends
 * each line to the file named by PLINX_LOG_FILE when that is set. One mutex serialises appending,
 * reading and clearing; a forked child renews it.
 */
#include "Bsc/Logger.h"

#include "Bsc/AtFork.h"
#include "Bsc/RecentEntries.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>

#include <fcntl.h>
#include <unistd.h>

namespace Bsc {

namespace {

QMutex& logMutex()
{
    static QMutex mutex;
    return mutex;
}
// The child of a fork has only the forking thread.
const bool s_logForks = onFork(nullptr, nullptr, [] { renewLock(logMutex()); });

RecentEntries<QString, Logger::JournalLimit>& entries()
{
    static RecentEntries<QString, Logger::JournalLimit> recent;
    return recent;
}

const char* levelName(Logger::Level level)
{
    switch (level) {
    case Logger::Debug: return "debug";
    case Logger::Info: return "info";
    case Logger::Warning: return "warning";
    case Logger::Error: return "error";
    }
    // A value outside the four levels is labelled info.
    return "info";
}

} // namespace

void Logger::writeToLog(const QString& message, Level level)
{
    const QString entry = QStringLiteral("%1: %2").arg(QLatin1String(levelName(level)), message);
    QMutexLocker lock(&logMutex());
    entries().append(entry);
    // The file by the environment's own bytes: a text of them may name another.
    const QByteArray path = qgetenv("PLINX_LOG_FILE");
    if (!path.isEmpty()) {
        // The file is opened and closed for each message, so a new value of the variable takes
        // effect at the next line; a failed open or write is ignored.
        const int file = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (file >= 0) {
            const QByteArray line = entry.toUtf8() + '\n';
            [[maybe_unused]] const ssize_t written = ::write(file, line.constData(), std::size_t(line.size()));
            ::close(file);
        }
    }
}

QStringList Logger::journal()
{
    QMutexLocker lock(&logMutex());
    return entries().list<QStringList>();
}

void Logger::clearJournal()
{
    QMutexLocker lock(&logMutex());
    entries().clear();
}

} // namespace Bsc
