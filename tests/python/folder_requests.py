"""The requests a process makes on one folder, counted from its system
calls: a child run under strace, every call whose path or descriptor lies in
the folder counted (a FUSE or network file system answers each of them with
a request, a cached attribute aside). A counting mount, which sees the
requests from the file system's side, can stand in for this module: the
tests use only `requests_on` and the counts it gives.

A child marks the calls to count by looking up two names that are never
there (`begin` and `end` of a Span): what lies between them is counted."""
import collections
import os
import re
import shutil
import subprocess
import tempfile

# Calls that name a path, and calls on descriptors (reads, writes, listings,
# locks, syncs, closes): every one a file system may have to answer.
TRACED = "trace=%file,%desc"
# Calls traced that no file system answers: a program started, a descriptor copied.
NOT_REQUESTS = {"execve", "dup", "dup2", "dup3"}


class Unavailable(Exception):
    """strace cannot trace a child here; the message says why."""


def unavailable_reason():
    if not shutil.which("strace"):
        return "strace is not installed (tools/install-deps installs it)"
    probe = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        return "strace cannot trace a child here: %s" % probe.stderr.strip()[-300:]
    return None


class Span:
    """The two names a child looks up around what is to be counted."""

    def __init__(self, folder):
        self.begin = os.path.join(folder, ".requests-counted-from-here")
        self.end = os.path.join(folder, ".requests-counted-up-to-here")


class Requests:
    """The calls counted, by name ("openat", "getdents64", ...)."""

    def __init__(self, calls):
        self.calls = calls
        self.by_name = collections.Counter(name for name, _ in calls)

    @property
    def total(self):
        return len(self.calls)

    def listings(self):
        """Folders opened to be read (opendir), not those opened as a place
        (O_PATH) nor to make a file without a name there (O_TMPFILE)."""
        return sum(1 for name, line in self.calls
                   if name in ("openat", "open") and "O_DIRECTORY" in line
                   and "O_PATH" not in line and "O_TMPFILE" not in line)

    def __getitem__(self, name):
        return self.by_name[name]

    def __repr__(self):
        return "%d requests: %s" % (self.total, dict(self.by_name.most_common()))


def requests_on(folder, command, env=None, span=None, timeout=300):
    """Runs `command` (a list) under strace and counts the calls it makes on
    `folder` and what it holds (all of them, or those between `span`'s two
    look-ups). Returns (Requests, the child's CompletedProcess)."""
    lines, child = traced(command, ["-s", "256", "-e", TRACED], env, timeout)
    return Requests(calls_on(os.path.realpath(folder), lines, span)), child


def traced(command, options, env, timeout):
    """Runs `command` under strace with `options`, from a scratch folder:
    (the lines of its trace, the child's CompletedProcess)."""
    reason = unavailable_reason()
    if reason:
        raise Unavailable(reason)
    with tempfile.TemporaryDirectory(prefix="plinx-trace-") as scratch:
        log = os.path.join(scratch, "trace")
        child = subprocess.run(["strace", "-f", "-qq", "-y"] + options + ["-o", log] + command,
                               env=env, capture_output=True, text=True, timeout=timeout, cwd=scratch)
        with open(log, errors="replace") as trace:
            return trace.read().splitlines(), child


# "1234 openat(AT_FDCWD</x>, "/x/out", O_RDONLY|O_DIRECTORY) = 3</x/out>", or its
# first half ("... <unfinished ...>") when another thread's call came between.
CALL = re.compile(r"^(?:\d+\s+)?([a-z0-9_]+)\((.*)$")


def calls_on(folder, lines, span=None):
    """The calls of a trace on `folder` or what it holds, as (name, line)."""
    inside = re.compile(re.escape(folder) + r'(?=["/>])')
    marks = (span.begin, span.end) if span else ()
    calls, counting = [], span is None
    for line in lines:
        match = CALL.match(line)
        if not match:  # a call resumed, a signal, an exit
            continue
        if marks and marks[0] in line:
            counting = True
            continue
        if marks and marks[1] in line:
            counting = False
            continue
        if counting and match.group(1) not in NOT_REQUESTS and inside.search(match.group(2)):
            calls.append((match.group(1), line))
    return calls


def baseline_naming(folder, marker, env=None):
    """What naming costs done by hand: one listing (`ls`) and one exclusive
    create of the marker (the shell's noclobber). Returns Requests."""
    script = 'ls -U -- "$1" > /dev/null && set -C && : > "$2"'
    requests, child = requests_on(folder, ["sh", "-c", script, "sh", folder, marker], env=env)
    if child.returncode != 0:
        raise RuntimeError("the baseline failed: %s" % child.stderr[-500:])
    return requests


# "1234 read(3</x/take.mp4>, "..."..., 32768) = 32768"
READ = re.compile(r'^(?:\d+\s+)?(read|pread64)\((\d+)<(.*?)>,.*\)\s+=\s+(-?\d+)')
UNFINISHED = re.compile(r"^(\d+)\s+(.*?)\s*<unfinished \.\.\.>$")
RESUMED = re.compile(r"^(\d+)\s+<\.\.\. [a-z0-9_]+ resumed>(.*)$")


def whole_calls(lines):
    """The lines of a trace with each call that another thread's call cut
    in two put together again, where it started."""
    joined, waiting = [], {}
    for line in lines:
        cut = UNFINISHED.match(line)
        if cut:
            waiting[cut.group(1)] = (len(joined), cut.group(1) + " " + cut.group(2))
            joined.append(line)
            continue
        resumed = RESUMED.match(line)
        if resumed and resumed.group(1) in waiting:
            at, start = waiting.pop(resumed.group(1))
            joined[at] = start + resumed.group(2)
            continue
        joined.append(line)
    return joined


def bytes_read(path, command, env=None, span=None, timeout=300):
    """Runs `command` under strace and sums the bytes its reads took from the
    file `path` (all of them, or those between `span`'s two look-ups)."""
    path = os.path.realpath(path)
    lines, child = traced(command, ["-s", "0", "-e", "trace=%file,read,pread64"], env, timeout)
    lines = whole_calls(lines)
    total, counting = 0, span is None
    for line in lines:
        if span and span.begin in line:
            counting = True
        elif span and span.end in line:
            counting = False
        read = READ.match(line)
        if counting and read and read.group(3) == path and int(read.group(4)) > 0:
            total += int(read.group(4))
    return total, child
