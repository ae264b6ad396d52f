// plinx.project.StreamInfo: where the files of one image stream are.

#include "plinx_project_python.h"

using namespace Binding;

// Registers StreamInfo as a Python value type whose fields all have getters and setters.
void init_StreamInfo(PyObject* module)
{
    ValueClass<StreamInfo> type(module);
    // In the docstring's example, numbers 1001 to 1024 inclusive give 24 files, each with the
    // 4-digit index_width.
    type.doc("Where one view's footage lies: a folder, the file names' prefix and\n"
             "suffix, the first and last file number and the number of digits.\n"
             "\n"
             "StreamInfo(path, prefix, suffix, start_frame, end_frame, index_width)\n"
             "describes files path/prefix<number>suffix, e.g. (\"/shots/a\", \"plate.\",\n"
             "\".exr\", 1001, 1024, 4) for plate.1001.exr to plate.1024.exr; a movie has\n"
             "no numbers. Clip.get_info(view) gives one, Clip.apply and Clip.relink\n"
             "take one. A plain value: its fields can be set freely.");
    // The same defaultLock(keepLock) call is made for every plain value type here: StreamInfo,
    // View, ViewInfo and XControlPointData.
    type.defaultLock(keepLock);
    // One StreamInfo argument copies; anything else fills the fields.
    type.constructor(init<const StreamInfo&>("StreamInfo", signatureLine(0)),
                     init<const QString&, const QString&, const QString&, unsigned int, unsigned int, unsigned int>(
                         arg("path") = QString(), arg("prefix") = QString(), arg("suffix") = QString(),
                         arg("start_frame", "-1") = StreamInfo::NoFrame, arg("end_frame", "-1") = StreamInfo::NoFrame,
                         arg("index_width") = 0u, signatureLine(1)));
    // The repr comes from the C++ __repr__, so changing how a StreamInfo prints is done there.
    type.repr(&StreamInfo::__repr__);
    type.property("path", &StreamInfo::get_path, &StreamInfo::set_path,
        doc("The folder of the files."));
    type.property("prefix", &StreamInfo::get_prefix, &StreamInfo::set_prefix,
        doc("The file names' text before the number."));
    type.property("suffix", &StreamInfo::get_suffix, &StreamInfo::set_suffix,
        doc("The file names' text after the number, extension included."));
    // The frame fields are unsigned, so StreamInfo::NoFrame, shown as -1 in the signature, reads
    // back as 4294967295.
    type.property("start_frame", &StreamInfo::get_start_frame, &StreamInfo::set_start_frame,
        doc("The number in the first file's name (4294967295: none)."));
    // Uses the same no-frame value as start_frame; a movie leaves both at it.
    type.property("end_frame", &StreamInfo::get_end_frame, &StreamInfo::set_end_frame,
        doc("The number in the last file's name (4294967295: none)."));
    // Index_width defaults to 0 in the constructor, which the docstring reads as taking as many
    // digits as needed.
    type.property("index_width", &StreamInfo::get_index_width, &StreamInfo::set_index_width,
        doc("The number of digits of the file numbers (0: as many as needed)."));
    type.introduce();
}
