// plinx.project.Clip: a clip of a project, or a detached clip read from a
// file by a script.

#include "plinx_project_python.h"

#include <Rirediro/Clips/VUVI_Clip.h>
#include <TQ/ClipInfo.h>

using namespace Binding;

namespace {

// Builds the Python class Clip as an object class. It has a constructor that makes a detached clip
// from a file, methods that mostly bind Clip members directly, an overloaded relink, properties,
// str, == and !=. Two local helpers feed it. defaultView is the factory for the view default of
// apply, image and relink. discreteFramesOf turns the clip info read in the core into the
// discrete_frames tuple. The RelinkToStream and RelinkToPath member-pointer types let static_cast
// pick one overload of Clip::relink for each form.
View defaultView()
{
    return View();
}

// A tuple of (text, View, number as a float) per discrete frame of the clip.
PyObject* discreteFramesOf(const Clip& clip)
{
    // The clip info is read inside Runtime::inCore, and the frames come back as a QVector held
    // here, so the loop below works only on this local vector.
    const QVector<TQ::DiscreteFrame> frames =
        Runtime::inCore([&] { return clip.internalClip()->clipInfo().discreteFrames(); });
    // The tuple is sized to the frame count before it is filled, so a clip with no discrete frames
    // gives an empty tuple.
    PyObject* tuple = PyTuple_New(Py_ssize_t(frames.size()));
    for (int i = 0; i < frames.size(); ++i) {
        const TQ::DiscreteFrame& frame = frames.at(i);
        // PyTuple_SET_ITEM takes over the new tuple that Py_BuildValue returns. The N codes hand
        // the results of toPython into that tuple without an extra reference, so each object ends
        // up with one owner. The number goes out as a float, so frame number 12 reads as 12.0.
        PyTuple_SET_ITEM(tuple, Py_ssize_t(i),
                         Py_BuildValue("(NNd)", toPython(frame.text), toPython(View(frame.view)),
                                       double(frame.number)));
    }
    // The caller receives the only reference to the tuple.
    return tuple;
}

using RelinkToStream = void (Clip::*)(const StreamInfo&, const View&);
using RelinkToPath = void (Clip::*)(const QString&, const QString&, const QString&, unsigned int, unsigned int,
                                    const View&);

} // namespace

void init_Clip(PyObject* module)
{
    ObjectClass<Clip> type(module);
    type.doc("A clip of footage: an image sequence, a still or a movie.\n"
             "\n"
             "Clip(path, ...) makes a detached clip from a file, which a project is\n"
             "then made from (Project(clip)) or added to (Project.add_clip). The clips\n"
             "of a project are in Project.clips. Pixels, parameters, export and relink\n"
             "need a project clip: on a detached clip they raise RuntimeError\n"
             "\"Detected an attempt to use a detached clip with a project\".\n"
             "\n"
             "clip_path: a movie file, a still, or any file of a numbered sequence\n"
             "    (plate.1001.exr); the sequence spans its first to its last file, the\n"
             "    frame number being the last run of digits before the extension.\n"
             "clip_name: the clip's name (\"NewClip\").\n"
             "validate: when true, a file that is missing, unreadable or not footage\n"
             "    raises OSError with the reader's reason; when false, footage that\n"
             "    cannot be described becomes a sequence of width x height frames,\n"
             "    `length` long (at least 1), with a RuntimeWarning saying why.\n"
             "width, height, length: the size and length assumed without validation.\n"
             "parent: an optional Qt parent object.\n"
             "\n"
             "Frames are 0-based indices from the clip's first file: the first file of\n"
             "plate.1001-1024 is frame 0 (first_frame_offset only changes the number\n"
             "shown to users); frame i of a movie is the i-th picture ffmpeg shows,\n"
             "whatever its container's times say. A frame past the clip's end reads\n"
             "as None, and so does a frame whose file is missing or cannot be decoded\n"
             "(a damaged movie's too): a RuntimeWarning names the clip, the frame, the\n"
             "file and why. A call on a clip that is gone raises RuntimeError\n"
             "\"Invalid object\".");
    // Only clip_path is required. The defaults are the name NewClip, no validation, width, height
    // and length of 0, and no parent.
    type.constructor(init<const QString&, const QString&, bool, unsigned int, unsigned int, unsigned int, QObject*>(
        "clip_path", arg("clip_name") = QStringLiteral("NewClip"), arg("validate") = false, arg("width") = 0u,
        arg("height") = 0u, arg("length") = 0u, arg("parent") = nullptr));
    // Four arguments are required; only validate has a default, False.
    type.method("add_stream", &Clip::add_stream, "first_clip_file", "view", "start_frame", "stop_frame",
                arg("validate") = false,
        doc("Adds footage for another project view to the clip (a stereo pair's\n"
            "right eye, say).\n"
            "\n"
            "first_clip_file: the first file of the view's footage.\n"
            "view: a View of the project that the clip does not have yet (IndexError\n"
            "    otherwise).\n"
            "start_frame, stop_frame: the file numbers of the first and last frame.\n"
            "validate: when true, unreadable footage raises OSError and numbers\n"
            "    outside the footage's files raise IndexError."));
    // The view default is defaultView itself, called for each call that leaves view out.
    type.method("apply", &Clip::apply, "stream_info", arg("view", "View()") = &defaultView,
        doc("Sets the footage of one view of the clip from a StreamInfo (folder,\n"
            "prefix, suffix, first and last file number, digit count). A digit count\n"
            "over 255, more than a file name holds, raises IndexError.\n"
            "\n"
            "stream_info: the StreamInfo to apply.\n"
            "view: the View to read (View() by default: the default view)."));
    // Both views are required; the first is the clip's own view and the second the project's.
    type.method("assign_project_view", &Clip::assign_project_view, "view", "proj_view",
        doc("Makes the project view `proj_view` show the clip's view `view`.\n"
            "\n"
            "Raises IndexError when the project lacks proj_view or the clip lacks\n"
            "view."));
    // base_parameter_set reaches the footage's parameters, while parameter_set below reaches the
    // clip's own. Both give the root set when name_components is left out.
    type.method("base_parameter_set", &Clip::base_parameter_set, arg("name_components") = QStringList(),
        doc("A handle on a set of the parameters of the clip's footage (camera,\n"
            "lens, ...).\n"
            "\n"
            "name_components: a list of script names of nested sets; the empty list\n"
            "(the default) gives the root set.\n"
            "\n"
            "Returns a ParameterSet handle, resolved anew at each use; reading from a\n"
            "path that leads nowhere raises AssertionError \"No such parameter set\"."));
    type.method("delete_stream", &Clip::delete_stream, "view",
        doc("Removes the footage of one view from the clip.\n"
            "\n"
            "Raises IndexError when the clip lacks the view, RuntimeError for the\n"
            "clip's only view."));
    // Python sees Clip::exportClip as export. Seven arguments are required; the rest default to
    // one digit, no views, joined streams, offset 0 and step 1. By the docstring, files are
    // numbered from index_start + offset: index_start=10, offset=5 and index_width=4 give 0015 as
    // the first file number, and step=2 writes frames 10, 12, 14 and so on.
    type.method("export", &Clip::exportClip, "revertToClip", "directory", "extension", "prefix", "suffix",
                "index_start", "index_finish", arg("index_width") = 1u,
                arg("views", "QVector< View >()") = QVector<View>(), arg("separate_streams") = false,
                arg("offset") = 0u, arg("step") = 1u,
        doc("Writes frames of the clip to image files or a movie, through the\n"
            "project (its colour settings applied).\n"
            "\n"
            "revertToClip: None, or another Clip of the same project that the export\n"
            "    takes as its revert clip.\n"
            "directory: the folder to write into (made when missing).\n"
            "extension: the file type, e.g. \".png\", \".exr\", or \".mov\" for a movie.\n"
            "prefix, suffix: the text before and after each file's number.\n"
            "index_start, index_finish: the first and last 0-based frame to write\n"
            "    (IndexError outside the project).\n"
            "index_width: the least number of digits of the file numbers (1).\n"
            "views: the Views to write (none: the current view).\n"
            "separate_streams: write each view's files apart.\n"
            "offset: added to each frame's index for its file number.\n"
            "step: write every step-th frame (1).\n"
            "\n"
            "Files are numbered from index_start + offset: prefix_0000.png for frame\n"
            "0 with index_width=4. Raises OSError naming the file when a file cannot\n"
            "be written, with the writer's or the system's reason, MemoryError naming\n"
            "the frame read or the file written when memory runs out, ValueError for\n"
            "names that cannot make files."));
    // Only view is taken, and unlike image and apply it has no default here.
    type.method("get_info", &Clip::get_info, "view",
        doc("The footage of one view, as a StreamInfo (folder, prefix, suffix, first\n"
            "and last file number, digit count)."));
    // A frame the clip cannot produce gives None.
    type.method("image", &Clip::image, "frame", arg("view", "View()") = &defaultView, arg("allocate") = false,
                noneWhenNull,
        doc("The picture of one frame of the clip, as the project sees it (colour\n"
            "settings applied), or None.\n"
            "\n"
            "frame: the 0-based frame index from the clip's first file.\n"
            "view: the View to read (View() by default: the default view).\n"
            "allocate: when false (the default), the project's own image of the\n"
            "    frame, whose pixels a script may change; when true, a copy of its\n"
            "    own.\n"
            "\n"
            "Returns an ImageData, or None for a frame past the clip's end, a frame\n"
            "whose file is missing or one that cannot be decoded (a RuntimeWarning\n"
            "then names the clip, the frame, the file and why). Raises RuntimeError\n"
            "for a detached clip: make a Project from it first; MemoryError naming\n"
            "the frame and its file when memory runs out as it is read."));
    // name_components has no default, unlike parameter_set, so the path must be given.
    type.method("parameter", &Clip::parameter, "name_components",
        doc("A handle on one of the clip's parameters.\n"
            "\n"
            "name_components: a list of script names, the nested sets' names then the\n"
            "parameter's, e.g. [\"camera\", \"focalLengthUnits\"].\n"
            "\n"
            "Returns a Parameter handle, resolved anew at each use: it is false (null)\n"
            "when the path leads nowhere."));
    type.method("parameter_set", &Clip::parameter_set, arg("name_components") = QStringList(),
        doc("A handle on a set of the clip's parameters.\n"
            "\n"
            "name_components: a list of script names of nested sets; the empty list\n"
            "(the default) gives the root set.\n"
            "\n"
            "Returns a ParameterSet handle, resolved anew at each use; reading from a\n"
            "path that leads nowhere raises AssertionError \"No such parameter set\"."));
    // A StreamInfo as first argument picks the first form.
    type.method("relink",
                overload(static_cast<RelinkToStream>(&Clip::relink), "stream_info",
                         arg("view", "View()") = &defaultView, signatureLine(0)),
                overload(static_cast<RelinkToPath>(&Clip::relink), arg("path") = QString(),
                         arg("prefix") = QString(), arg("suffix") = QString(),
                         arg("start_frame", "UINT_MAX") = StreamInfo::NoFrame,
                         arg("end_frame", "UINT_MAX") = StreamInfo::NoFrame, arg("view", "View()") = &defaultView,
                         signatureLine(1),
                         doc("Points one view of the clip at other footage (moved or re-rendered\n"
                             "files): a project reopened after its footage moved says which clips\n"
                             "find none, and where they looked, in a RuntimeWarning.\n"
                             "\n"
                             "Either relink(stream_info, view=View()) with a StreamInfo, or\n"
                             "relink(path, prefix, suffix, start_frame, end_frame, view) where path is\n"
                             "an absolute file (or a folder, in which the clip's own file names are\n"
                             "looked for); an empty prefix or suffix, or a frame left out, takes the\n"
                             "value from the new footage.\n"
                             "\n"
                             "Raises AssertionError for a relative path, a missing file or a view the\n"
                             "clip lacks, OSError when the footage cannot be read, IndexError for\n"
                             "frames outside it.")));
    // Read-only: only a getter is bound.
    type.property("name", &Clip::get_name,
        doc("The clip's name, its key in Project.clips."));
    type.property("views", &Clip::get_views,
        doc("The Views the clip has footage for."));
    // Given both a getter and a setter, so it can be assigned from Python, as can frame_rate and
    // first_frame_offset below.
    type.property("frame_size", &Clip::get_frame_size, &Clip::set_frame_size, "size",
        doc("The size of the clip's frames, a pair (width, height) in pixels."));
    type.property("frame_rate", &Clip::get_frame_rate, &Clip::set_frame_rate, "rate",
        doc("The clip's frame rate, in frames a second: 24 for a clip of a new\n"
            "project or one added to a project, whatever its footage (a movie's own\n"
            "rate is not read), until set here."));
    type.property("first_frame_offset", &Clip::get_first_frame_offset, &Clip::set_first_frame_offset, "offset",
        doc("The number shown to users for the clip's frame 0. Frame arguments stay\n"
            "0-based indices from the clip's first file whatever this is."));
    // An assigned colour object becomes the clip's Qt child, and Python lets
    // go; one the clip only copies stays Python's.
    type.property("color_parameters", &Clip::get_color_parameters, &Clip::set_color_parameters, "parameters",
                  argumentOwnedByCpp<1>,
        doc("The clip's colour handling, a ColorParameters object that reads the\n"
            "clip's settings as they are (also those changed through another Clip\n"
            "of the same clip): a change of one setting reaches the clip at once,\n"
            "leaving the others as the clip has them. Assigning another\n"
            "ColorParameters applies its settings and makes the clip hold it; None\n"
            "drops it."));
    // Read-only; get_view_mapping builds the dict on each read.
    type.property("view_mapping", &Clip::get_view_mapping,
        doc("A dict from each project View to the clip's View that it shows."));
    // resultOwnedByCpp keeps the returned watcher owned by C++, so dropping the Python reference
    // does not delete it.
    type.property("progress_watcher", &Clip::get_progress_watcher, resultOwnedByCpp,
        doc("The ProgressWatcher that reports the clip's exports; owned by the clip."));
    type.property("id", &Clip::get_id,
        doc("The clip's id in its project, a number."));
    // discreteFramesOf serves as the getter, so each read asks the core again and builds a new
    // tuple.
    type.property("discrete_frames", &discreteFramesOf, resultText(""),
        doc("The clip's frames as the application lists them: a tuple of (text,\n"
            "View, number) per frame."));
    // str() quotes the name, so a clip named NewClip prints as 'NewClip' clip object.
    type.str([](const Clip& clip) { return QStringLiteral("'%1' clip object").arg(clip.get_name()); });
    // Both == and != are registered.
    type.compare<Equal | NotEqual>();
    // introduce() comes after every member has been declared on the class.
    type.introduce();
}
