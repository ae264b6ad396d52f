// plinx.project.ProgressWatcher: the core's progress as Qt signals.

#include "plinx_project_python.h"

using namespace Binding;

// Called with the module object at start-up; it sets the class's doc and constructor and ends with
// introduce(), in the same order the other init functions here use.
void init_ProgressWatcher(PyObject* module)
{
    ObjectClass<ProgressWatcher> type(module);
    // The signal list in this docstring is the only description of the signals in this file. A
    // script learns of started() only if it connects before making the call, as the text says.
    type.doc("Reports the progress of long operations through Qt signals.\n"
             "\n"
             "Projects, clips and render operations each own one (their\n"
             "progress_watcher); connect to its signals before the call:\n"
             "\n"
             "    started()                   the operation begins\n"
             "    progress_message(str)       what it is doing\n"
             "    progress_status(int)        the percentage done, 0 to 100\n"
             "    finished()                  it has ended\n"
             "\n"
             "Slots run on the thread that called the operation. An exception raised\n"
             "in a slot is printed, and the operation goes on; a KeyboardInterrupt or\n"
             "SystemExit raised there is raised by the call once it returns.\n"
             "ProgressWatcher(parent=None) makes one that relays for its whole life\n"
             "(inside the application only).");
    // The only constructor. Its one argument, parent, defaults to nullptr, so ProgressWatcher()
    // works with no argument and makes a watcher without a Qt parent.
    type.constructor(init<QObject*>(arg("parent") = nullptr));
    type.introduce();
}
