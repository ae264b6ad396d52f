#pragma once

#include <QString>
#include <QStringList>

namespace Bsc {

// The application's log. The latest JournalLimit messages are kept in memory,
// where tests read them, and every message also goes to the file named by
// PLINX_LOG_FILE when that is set.
class Logger
{
public:
    enum Level { Debug, Info, Warning, Error };
    static constexpr int JournalLimit = 4096;

    static void writeToLog(const QString& message, Level level = Info);

    // The latest messages logged (at most JournalLimit), oldest first, each
    // as "<level>: <message>".
    static QStringList journal();
    static void clearJournal();
};

} // namespace Bsc
