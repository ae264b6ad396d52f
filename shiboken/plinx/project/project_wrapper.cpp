// plinx.project.Project: a project opened from a file, made from a clip, or
// (inside the application) the application's own.

#include "plinx_project_python.h"

using namespace Binding;

// Builds the Project class on the given module. It sets the doc, the constructors, methods with
// their Python argument names in positional order, and properties, then calls introduce() last.
void init_Project(PyObject* module)
{
    ObjectClass<Project> type(module);
    representQtParentsBy(&Project::standingFor);
    // The docstring is built from adjacent string literals. Its statements about errors and
    // defaults describe the wrapped Project's behaviour; nothing in this function checks them.
    type.doc("A project: clips, layers and groups, views, settings and the undo history.\n"
             "\n"
             "Open one from a project file, or make a new one from a detached Clip\n"
             "(which becomes its first clip, keeping the clip's name and colour\n"
             "settings). Inside the application, get_current_project() gives the\n"
             "application's own project.\n"
             "\n"
             "project_file: the path of a project file; an unreadable file, or one that\n"
             "    is not a whole project, raises OSError naming it. A clip whose\n"
             "    footage is not where the file says is a RuntimeWarning naming the\n"
             "    clip and the folder looked in (Clip.relink points it anew).\n"
             "detached_clip: a Clip made with Clip(path, ...); None raises RuntimeError.\n"
             "interlace_mode: an InterlaceMode (NotInterlaced by default).\n"
             "parent: an optional Qt parent object.\n"
             "\n"
             "A new project plays at 24 frames a second (frame_rate), and its renders\n"
             "write files of the ResultClipFileFormat setting as it is when the\n"
             "Project is made (see render).\n"
             "\n"
             "Frames are 0-based indices from the first frame of the project's clip;\n"
             "first_frame_offset is the number shown to users for frame 0. Views are\n"
             "View values (View(0) is the first view). A call on a closed project\n"
             "raises RuntimeError \"Invalid object\"; a handle of another project is\n"
             "refused with RuntimeError.");
    // A Clip (or None) as first argument is tried before a file path.
    type.constructor(init<Clip*, InterlaceMode, QObject*>("detached_clip",
                                                          arg("interlace_mode", "NotInterlaced") = NotInterlaced,
                                                          arg("parent") = nullptr, signatureLine(1)),
                     init<const QString&, QObject*>("project_file", arg("parent") = nullptr, signatureLine(0)));
    // Both arguments are bare names with no default, so a script must pass both.
    type.method("add_clip", &Project::add_clip, "detached_clip", "clip_name",
        doc("Adds a further clip to the project, made from a detached clip.\n"
            "\n"
            "detached_clip: a Clip made with Clip(path, ...).\n"
            "clip_name: the name of the new clip in clips.\n"
            "\n"
            "Returns the project's new Clip, or None when no clip could be made.\n"
            "Raises RuntimeError \"Invalid object\" for None."));
    // The first string of each arg() is the default as shown in the signature. The value itself
    // comes from the lambda after the equals sign, so tr("New group") runs when the default is
    // made.
    type.method("add_group", &Project::add_group,
                arg("name", "Project.tr( \"New group\" )") = [] { return Project::tr("New group"); },
                arg("layers", "QVector< Layer >()") = [] { return QVector<Layer>(); },
        doc("Adds a layer group at the front of the layer tree.\n"
            "\n"
            "name: the group's name (\"New group\" by default).\n"
            "layers: Layers of this project that move into the group in turn, each in\n"
            "    front of the ones before (none by default).\n"
            "\n"
            "Returns the new LayerGroup. One step of the undo history."));
    // clip has no default and comes first. frame_number and view default to the unsigned value 0,
    // given directly rather than through a lambda.
    type.method("add_layer", &Project::add_layer, "clip",
                arg("name", "Project.tr( \"New layer\" )") = [] { return Project::tr("New layer"); },
                arg("frame_number") = 0u, arg("view") = 0u,
        doc("Adds a new layer on one of the project's clips, with every view of the\n"
            "project.\n"
            "\n"
            "clip: a Clip of this project (a clip of another project, or None, raises\n"
            "    RuntimeError).\n"
            "name: the layer's name (\"New layer\" by default).\n"
            "frame_number: the 0-based frame at which the layer starts (0).\n"
            "view: the view number at which it is made (0; the default view when the\n"
            "    project lacks it).\n"
            "\n"
            "Returns the new Layer, in front of every other layer and group of the\n"
            "top level. One step of the undo history."));
    // The new clip belongs to the script.
    type.method("export_rendered_shapes", &Project::export_rendered_shapes, "layers", "colorizeOutput", "directory",
                "extension", "prefix", "suffix", "index_start", "index_finish", arg("index_width") = 1u,
                arg("views", "QVector< View >()") = QVector<View>(), arg("separate_streams") = false,
                arg("offset") = 0u, resultOwnedByPython,
        doc("Writes the mattes of layers (their shapes as tracked, filled in the\n"
            "chosen colours) for a range of frames to image files or a movie.\n"
            "\n"
            "layers: the Layers to draw.\n"
            "colorizeOutput: Grayscale, ByMatteColor or ByLayer.\n"
            "directory: the folder to write into (made when missing).\n"
            "extension: the file type, e.g. \".png\", \".exr\" or \".mov\" for a movie.\n"
            "prefix, suffix: the text before and after each file's number.\n"
            "index_start, index_finish: the first and last 0-based frame to write.\n"
            "index_width: the number of digits of the file numbers (1).\n"
            "views: the views to write (none: the default view).\n"
            "separate_streams: write each view's files apart.\n"
            "offset: added to each file's number (files are numbered from 0 plus the\n"
            "    offset).\n"
            "\n"
            "Returns a new detached Clip over the first file written, which belongs to\n"
            "the script. Raises OSError naming the file when a file cannot be written."));
    // Takes a single required name. The doc states that matching is exact, with no pattern or case
    // folding.
    type.method("find_groups", &Project::find_groups, "name",
        doc("The LayerGroups named exactly `name`, front to rear (an empty list when\n"
            "there is none)."));
    // Like find_groups, but it searches layers through the whole tree rather than groups.
    type.method("find_layers", &Project::find_layers, "name",
        doc("The Layers named exactly `name`, anywhere in the layer tree, front to\n"
            "rear (an empty list when there is none)."));
    // Takes no arguments. It returns the folder that set_output_dir last stored.
    type.method("get_output_dir", &Project::get_output_dir,
        doc("The folder renders write into, as an absolute path (set with\n"
            "set_output_dir)."));
    // noneWhenNull turns a null Layer result into None instead of a handle, which is how an index
    // past the last layer shows up in Python.
    type.method("layer", &Project::layer, "layer_index", noneWhenNull,
        doc("The Layer at position `layer_index` counted from the front (0 is the\n"
            "frontmost), or None past the last layer."));
    // Both arguments are required. The input clip must belong to this project.
    type.method("new_output_clip", &Project::new_output_clip, "input_clip", "clip_name",
        doc("Adds an empty clip to the project, derived from another of its clips, for\n"
            "a script to fill.\n"
            "\n"
            "input_clip: a Clip of the project (None raises RuntimeError).\n"
            "clip_name: the new clip's name.\n"
            "\n"
            "Returns the project's new Clip."));
    // validate defaults to false. Without it the path is stored unchecked, and problems show up
    // only when a render runs.
    type.method("set_output_dir", &Project::set_output_dir, "path", arg("validate") = false,
        doc("Sets the folder that renders write into.\n"
            "\n"
            "path: the folder; a relative path is resolved when a render runs. The\n"
            "    folder is made by the first render when it does not exist.\n"
            "validate: when true, a path that is not a writable folder is refused\n"
            "    with AssertionError giving the system's reason (\"Not a directory\",\n"
            "    \"Permission denied\"), and the previous folder stays."));
    // name_components has no default here, unlike parameter_set. The list ends with the
    // parameter's own name.
    type.method("parameter", &Project::parameter, "name_components",
        doc("A handle on one of the project's parameters.\n"
            "\n"
            "name_components: a list of script names, the nested sets' names then the\n"
            "parameter's, e.g. [\"camera\", \"focalLengthUnits\"].\n"
            "\n"
            "Returns a Parameter handle, resolved anew at each use: it is false (null)\n"
            "when the path leads nowhere."));
    // The default, an empty QStringList, gives the root set. From there, indexing the returned
    // ParameterSet walks further down by script names.
    type.method("parameter_set", &Project::parameter_set, arg("name_components") = QStringList(),
        doc("A handle on a set of the project's parameters.\n"
            "\n"
            "name_components: a list of script names of nested sets; the empty list\n"
            "(the default) gives the root set.\n"
            "\n"
            "Returns a ParameterSet handle, resolved anew at each use; reading from a\n"
            "path that leads nowhere raises AssertionError \"No such parameter set\"."));
    // The default view is view 0, not the project's default view.
    type.method("render", &Project::render, "operation", "start_index", "stop_index",
                arg("layers", "QVector< Layer >()") = [] { return QVector<Layer>(); },
                arg("view", "View(0)") = [] { return View(Prm::View(0)); }, arg("step") = 0,
        doc("Renders a new clip from layers, frame by frame, with a render operation.\n"
            "\n"
            "operation: a RenderInsertOperation, RenderStabilizeOperation,\n"
            "    RenderRemoveOperation or RenderReorientOperation; its\n"
            "    progress_watcher reports while it runs.\n"
            "start_index, stop_index: the first and last 0-based frame; both must be\n"
            "    frames of the project (IndexError otherwise).\n"
            "layers: the Layers to render; the first one's render settings apply.\n"
            "    Every operation but RenderReorientOperation needs at least one\n"
            "    (AssertionError \"No layers to render\").\n"
            "view: the View to render (View(0) by default).\n"
            "step: render every step-th frame from start_index; it must walk towards\n"
            "    stop_index (AssertionError otherwise); 0 walks one frame at a time.\n"
            "\n"
            "Writes the frames into the output folder (get_output_dir(), made when\n"
            "missing once the arguments are accepted), under a new name taken\n"
            "atomically even when other processes render into the same folder. A\n"
            "file is numbered by its project frame: frames 10 to 19 of \"Insert 1\"\n"
            "write Insert_1_0010.TIF to Insert_1_0019.TIF. Returns the project's Clip\n"
            "of the rendered frames, as long as the project (the frames not rendered\n"
            "read as None), or None when nothing was made. A render that fails\n"
            "removes the files it wrote and raises: OSError naming a file that cannot\n"
            "be written, with the writer's or the system's reason; MemoryError naming\n"
            "the frame or the file when memory runs out as a frame is read, rendered\n"
            "or written. Ctrl-C raises KeyboardInterrupt once the call returns.\n"
            "\n"
            "The files' extension is the setting ResultClipFileFormat with a dot in\n"
            "front, as the setting was when this Project was made or opened (set it\n"
            "before, with plinx._init.set_setting_value): \"TIF\" by default, hence\n"
            ".TIF; \"tif\", \"png\", \"exr\", \"dpx\", \"jpg\" or the extension of any\n"
            "other image format the application writes (a movie's is refused). 8-bit\n"
            "footage writes 8-bit files (EXR: half floats); deeper footage writes\n"
            "16-bit or float files where the format holds them (TIFF, PNG, DPX, EXR);\n"
            "JPEG is 8-bit."));
    // Takes no arguments. A project that has no file yet must use save_as instead.
    type.method("save", &Project::save,
        doc("Saves the project to its project file, replacing it atomically (a failed\n"
            "save leaves the previous file as it was).\n"
            "\n"
            "Raises AssertionError for a project that has no file yet (use save_as),\n"
            "OSError naming the file when it cannot be written."));
    // The one argument, file, is required. On success it becomes project_file.
    type.method("save_as", &Project::save_as, "file",
        doc("Saves the project to `file`, which becomes its project file.\n"
            "\n"
            "The file is replaced atomically: a failed save leaves the previous file\n"
            "and project_file as they were, and raises OSError naming the file."));
    // The default 4294967295u is 2^32 - 1, the value shown in the signature as "UINT_MAX", which
    // stands for the last frame. Empty layer and view lists mean every unlocked layer and the
    // default view.
    type.method("track_layers", &Project::track_layers, arg("start_index") = 0u,
                arg("stop_index", "UINT_MAX") = 4294967295u,
                arg("layers", "QVector< Layer >()") = [] { return QVector<Layer>(); },
                arg("views", "QVector< View >()") = [] { return QVector<View>(); },
        doc("Tracks layers frame by frame, from start_index towards stop_index.\n"
            "\n"
            "start_index: the 0-based frame to start from (0).\n"
            "stop_index: the frame to stop at (the last frame by default); a stop\n"
            "    before the start tracks backwards. Both must be frames of the project\n"
            "    (IndexError otherwise).\n"
            "layers: the Layers to track (none: every unlocked layer).\n"
            "views: the Views to track in (none: the default view); views the\n"
            "    project lacks are skipped.\n"
            "\n"
            "The track of each layer (get_transform_matrix) is then known over the\n"
            "frames tracked. Where a layer's shape cannot be found in a frame (the\n"
            "picture changed, all that is textured in it is covered, or it left the\n"
            "picture), tracking goes on and the call gives one RuntimeWarning naming\n"
            "each such layer, the first frame where its track was lost and every frame\n"
            "whose key is a guess; at those frames the track holds its last good\n"
            "motion, never taking the shape further than its own size outside the\n"
            "frame. Memory that runs out raises MemoryError naming the\n"
            "frame read or tracked to. Progress is reported through progress_watcher;\n"
            "Ctrl-C raises KeyboardInterrupt once the call returns."));
    // Returns the project's UndoGroup. No ownership option is given here.
    type.method("undo_group", &Project::undo_group,
        doc("The project's UndoGroup: undo, redo, and bundling edits into one step\n"
            "(also as a `with` block)."));
    // A getter and a setter make this property writable. Properties below that have only a getter,
    // such as project_file, are read-only.
    type.property("notes", &Project::get_notes, &Project::set_notes,
        doc("The project's notes, free text stored in the project file."));
    // Read-only. It changes through save_as.
    type.property("project_file", &Project::get_project_file,
        doc("The path of the project file, empty for a project never saved."));
    // A new dict is built at each read, so adding or removing keys in it leaves the project's
    // clips as they were.
    type.property("clips", &Project::get_clips,
        doc("The project's clips, a new dict from clip name to Clip at each read."));
    // "range" is the argument name given for the setter. A refused in point leaves both points
    // unchanged.
    type.property("in_out_range", &Project::get_in_out_range, &Project::set_in_out_range, "range",
        doc("The in and out points of playback, a pair of 0-based frames (in, out).\n"
            "Setting an in point at or past the project's length, or past the out\n"
            "point, raises IndexError and changes nothing."));
    // Read and write. The value is a float in frames per second.
    type.property("frame_rate", &Project::get_frame_rate, &Project::set_frame_rate, "rate",
        doc("The project's frame rate, in frames a second (a float): 24 for a new\n"
            "project whatever its footage (a movie's own rate is not read), the\n"
            "saved one for a project opened."));
    // Getter only. The mode can be chosen only through the constructor's interlace_mode argument.
    type.property("interlace_mode", &Project::get_interlace_mode,
        doc("The project's InterlaceMode, chosen when it was made (read-only)."));
    // Layers here are listed front to rear. LayerGroup.layers lists them the other way, so code
    // that mixes the two lists must reverse one of them.
    type.property("layers", &Project::get_layers,
        doc("Every Layer of the project, front to rear, groups' layers included in\n"
            "their group's place. Beware: LayerGroup.layers lists a group's children\n"
            "the other way, rear first, as z_order counts them (0 the rearmost)."));
    // Groups are listed front to rear, in the same order as layers.
    type.property("groups", &Project::get_groups,
        doc("Every LayerGroup of the project, front to rear."));
    // Changing the offset alters only the frame numbers shown to users; every frame argument of
    // the API stays 0-based.
    type.property("first_frame_offset", &Project::get_first_frame_offset, &Project::set_first_frame_offset, "offset",
        doc("The number shown to users for frame 0 (1 by default). Frame arguments of\n"
            "the API stay 0-based indices whatever this is: a project of\n"
            "plate.1001-1024 still reads its first frame as frame 0."));
    // The setter refuses 0 and values above the largest frame count, raising IndexError.
    type.property("length", &Project::get_length, &Project::set_length,
        doc("The number of frames of the project. Setting 0, or more than the largest\n"
            "frame count, raises IndexError."));
    // The list's positions are the view numbers, so View(n) is the item at position n.
    type.property("views", &Project::get_views, &Project::set_views,
        doc("The project's views, a list of ViewInfo (name, abbreviation, colour) in\n"
            "view order: position n is View(n).\n"
            "\n"
            "Setting a longer list adds views, a shorter one drops views from the\n"
            "end. Names and abbreviations must be unique (AssertionError otherwise)."));
    // The setter refuses a view the project lacks, raising AssertionError.
    type.property("default_hero_view", &Project::get_default_hero_view, &Project::set_default_hero_view, "view",
        doc("The View that stands for the project where one view is needed. Setting\n"
            "a view the project lacks raises AssertionError."));
    // Read and write, a 0-based frame.
    type.property("playback_in_point", &Project::get_playback_in_point, &Project::set_playback_in_point, "in_point",
        doc("The 0-based first frame of playback."));
    // Read and write, the 0-based last frame of playback.
    type.property("playback_out_point", &Project::get_playback_out_point, &Project::set_playback_out_point,
                  "out_point",
        doc("The 0-based last frame of playback."));
    // The project keeps its watcher and its clips.
    type.property("progress_watcher", &Project::get_progress_watcher, resultOwnedByCpp,
        doc("The ProgressWatcher that reports the project's long operations\n"
            "(tracking): connect to its signals before the call. Owned by the\n"
            "project."));
    // resultOwnedByCpp leaves the Clip's lifetime with the project, so dropping the Python handle
    // does not delete the clip.
    type.property("default_trackable_clip", &Project::get_default_trackable_clip, resultOwnedByCpp,
        doc("The Clip that layers track by default (the project's first clip), or\n"
            "None when there is none. Owned by the project."));
    // Only == and != are registered, so ordering comparisons between projects are not supported.
    type.compare<Equal | NotEqual>();
    // Called last, after every constructor, method and property has been described.
    type.introduce();
}
