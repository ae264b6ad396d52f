#pragma once

// Steps that run once as the process ends while it still runs code: at
// exit(), and where the interpreter's end ends the process without its
// teardown (Runtime/InterpreterEnd calls runProcessEndSteps before _exit).
// A step cleans up what the process leaves in the world (a render's files
// that it never finished); it runs with other threads possibly still at
// work, and must neither wait long nor throw.
namespace Bsc {

// Adds a step, run the latest added first. Returns true, for a static
// initialiser (false when it could not be kept).
bool atProcessEnd(void (*step)());

// Runs the steps, once per process (a forked child runs them again for its
// own end).
void runProcessEndSteps();

} // namespace Bsc
