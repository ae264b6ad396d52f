// Naming a render, its name reserved: what Rirediro::takeFileNumber costs
// (the first free number as the folder's change notices tell it, the
// number's marker made exclusively, the notices read again) while 8
// processes render into one output folder at once, over what it costs one
// process rendering there alone (goal: at most 1.3). Each process renders
// as a render of the core does on the file system: it takes a name, writes
// 3 frames (each created exclusively, then replaced by a second write of
// its own, every write flushed to the disk) and lets the name's marker go.
// For comparison, the same with the names only counted from the notices
// (firstFreeFileNumber, which is all that naming was before names were
// reserved). Figures are the medians over the names all the processes took,
// wall clock and the naming thread's CPU time, in rounds that take the
// measures in turn; a ratio is that of the medians, with the range of the
// rounds' ratios.

#include "OutputFolderNumbers.h"

#include <Bsc/FileWrite.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int Processes = 8;
constexpr int Rounds = 5;
constexpr int Warmup = 3;   // renders before the timed ones: the first reads the folder
constexpr int Renders = 40; // timed renders of each process
constexpr int Frames = 3;

const QByteArray Prefix = QByteArrayLiteral("Insert_");

enum class Naming { Reserved, Counted };

struct Cost
{
    double wall = 0; // microseconds
    double cpu = 0;
};

double microseconds(clockid_t clock)
{
    timespec now = {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One process's renders into `folder` once `go` can be read; the cost of
// each timed name is written to `results`.
[[noreturn]] void render(const QString& folder, Naming naming, int go, int results)
{
    char start = 0;
    if (read(go, &start, 1) < 0)
        _exit(1);
    const QByteArray frame(2048, 'x'); // about a small frame's bytes
    std::vector<Cost> costs;
    for (int index = 0; index < Warmup + Renders; ++index) {
        const double wall = microseconds(CLOCK_MONOTONIC);
        const double cpu = microseconds(CLOCK_THREAD_CPUTIME_ID);
        Rirediro::TakenNumber taken;
        QString name;
        if (naming == Naming::Reserved) {
            taken = Rirediro::takeFileNumber(folder, Prefix, {});
            name = QString::number(taken.number);
        } else {
            // Counted only, its frames under a name of this process's own.
            Rirediro::firstFreeFileNumber(folder, Prefix, {});
            name = QStringLiteral("%1%2").arg(getpid()).arg(index, 4, 10, QLatin1Char('0'));
        }
        const Cost cost{microseconds(CLOCK_MONOTONIC) - wall, microseconds(CLOCK_THREAD_CPUTIME_ID) - cpu};
        if (taken.error != 0)
            _exit(2);
        if (index >= Warmup)
            costs.push_back(cost);
        for (int f = 0; f < Frames; ++f) {
            const QString path = QStringLiteral("%1/%2%3_%4.TIF")
                                     .arg(folder, QString::fromLatin1(Prefix), name)
                                     .arg(f, 4, 10, QLatin1Char('0'));
            Bsc::FileIdentity made;
            if (!Bsc::writeFile(path, frame, nullptr, Bsc::Placement::create(), &made)
                || !Bsc::writeFile(path, frame, nullptr, Bsc::Placement::replaceOwn(made), &made))
                _exit(3);
        }
        Rirediro::releaseFileNumber(folder, Prefix, taken);
    }
    const auto bytes = ssize_t(costs.size() * sizeof(Cost));
    _exit(write(results, costs.data(), std::size_t(bytes)) == bytes ? 0 : 4);
}

// The cost of every name `processes` processes took, rendering into one
// fresh folder at once; empty when a process failed.
std::vector<Cost> namingCosts(int processes, Naming naming)
{
    QTemporaryDir scratch;
    const QString folder = scratch.path() + QStringLiteral("/out");
    QDir().mkpath(folder);
    int go[2];
    if (pipe(go) != 0)
        return {};
    std::vector<int> results;
    std::vector<pid_t> children;
    for (int index = 0; index < processes; ++index) {
        int channel[2];
        if (pipe(channel) != 0)
            return {};
        const pid_t child = fork();
        if (child == 0) {
            close(go[1]);
            close(channel[0]);
            render(folder, naming, go[0], channel[1]);
        }
        close(channel[1]);
        children.push_back(child);
        results.push_back(channel[0]);
    }
    close(go[0]);
    close(go[1]); // every child starts now
    std::vector<Cost> costs;
    for (const int channel : results) {
        std::vector<Cost> theirs(Renders);
        const auto bytes = ssize_t(theirs.size() * sizeof(Cost));
        ssize_t got = 0;
        while (got < bytes) {
            const ssize_t part = read(channel, reinterpret_cast<char*>(theirs.data()) + got, std::size_t(bytes - got));
            if (part <= 0)
                break;
            got += part;
        }
        close(channel);
        if (got == bytes)
            costs.insert(costs.end(), theirs.begin(), theirs.end());
    }
    bool failed = false;
    for (const pid_t child : children) {
        int status = 0;
        failed = waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || failed;
    }
    return failed ? std::vector<Cost>() : costs;
}

// The medians of one measure in each round: wall clock and CPU time.
struct Medians
{
    std::vector<double> wall;
    std::vector<double> cpu;

    bool add(const std::vector<Cost>& costs)
    {
        if (costs.empty())
            return false;
        std::vector<double> walls;
        std::vector<double> cpus;
        for (const Cost& cost : costs) {
            walls.push_back(cost.wall);
            cpus.push_back(cost.cpu);
        }
        wall.push_back(median(walls));
        cpu.push_back(median(cpus));
        return true;
    }
};

std::string spread(const std::vector<double>& values)
{
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.1f (%.1f to %.1f)", median(values), *least, *most);
    return text;
}

std::string ratio(const std::vector<double>& ours, const std::vector<double>& theirs)
{
    std::vector<double> each;
    for (std::size_t round = 0; round < ours.size(); ++round)
        each.push_back(ours[round] / theirs[round]);
    const auto [least, most] = std::minmax_element(each.begin(), each.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.2f (%.2f to %.2f)", median(ours) / median(theirs), *least, *most);
    return text;
}

} // namespace

int main()
{
    Medians alone;
    Medians crowd;
    Medians countedAlone;
    Medians countedCrowd;
    for (int round = 0; round < Rounds; ++round) {
        if (!alone.add(namingCosts(1, Naming::Reserved)) || !crowd.add(namingCosts(Processes, Naming::Reserved))
            || !countedAlone.add(namingCosts(1, Naming::Counted))
            || !countedCrowd.add(namingCosts(Processes, Naming::Counted))) {
            std::fprintf(stderr, "a rendering process failed\n");
            return 1;
        }
    }
    std::printf("Naming a render, its name reserved (takeFileNumber), %d renders of %d frames a process, %d rounds, "
                "in us (wall clock; the naming thread's CPU time):\n",
                Renders, Frames, Rounds);
    std::printf("  one process alone      %s; %s\n", spread(alone.wall).c_str(), spread(alone.cpu).c_str());
    std::printf("  %d processes at once    %s; %s\n", Processes, spread(crowd.wall).c_str(), spread(crowd.cpu).c_str());
    std::printf("  %d processes over one: %s; %s (goal: at most 1.3)\n", Processes, ratio(crowd.wall, alone.wall).c_str(),
                ratio(crowd.cpu, alone.cpu).c_str());
    std::printf("  names only counted from the folder's notices, as before they were reserved: one process %s, "
                "%d at once %s; %d over one %s\n",
                spread(countedAlone.wall).c_str(), Processes, spread(countedCrowd.wall).c_str(), Processes,
                ratio(countedCrowd.wall, countedAlone.wall).c_str());
    return 0;
}
