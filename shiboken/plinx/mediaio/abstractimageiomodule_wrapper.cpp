// plinx.mediaio.AbstractImageIOModule: the base of image readers and writers
// written in Python. The media library's calls reach the Python methods of
// the same names.

#include "plinx_mediaio_python.h"

#include "MediaIO/Helpers/PythonImageIO.h"

#include <Bsc/Warnings.h>

#include <atomic>

using namespace Binding;

namespace {

// Routes every virtual of AbstractImageIOModule to the Python subclass's method of the same name.
// The four optional operations pass a lambda that calls the C++ base implementation for a class
// that does not define them. The ten required ones pass pure and go through required or
// requiredVoid, which warn once about every required method the class lacks before the call is
// made.
class AbstractImageIOModuleWrapper : public QObjectWrapper<AbstractImageIOModule>
{
public:
    using QObjectWrapper::QObjectWrapper;

    float get_fps(const QString& path) const override
    {
        // A class without get_fps gets the base implementation's result. The 0.0f is the default
        // that route passes back when the Python method fails, so a get_fps that raises gives 0.0.
        return route("get_fps", 0.0f, [&] { return AbstractImageIOModule::get_fps(path); }, path);
    }
    float get_frame_count(const QString& path) const override
    {
        // The pattern is the same as get_fps: the base class's result when the method is
        // undefined, and 0.0 when the Python method raises.
        return route("get_frame_count", 0.0f, [&] { return AbstractImageIOModule::get_frame_count(path); }, path);
    }
    QVector<QString> get_stream_names(const QString& path) const override
    {
        // The base implementation is the fallback, and an empty vector is the default when the
        // Python method fails.
        return route("get_stream_names", QVector<QString>(),
                     [&] { return AbstractImageIOModule::get_stream_names(path); }, path);
    }
    QMap<QString, QVariant> get_metadata(const QString& path, int frame_number,
                                         const QString& stream_name) const override
    {
        // All three arguments are passed to both the Python method and the base fallback, and an
        // empty map is the default when the call fails.
        return route("get_metadata", VariantMap(),
                     [&] { return AbstractImageIOModule::get_metadata(path, frame_number, stream_name); }, path,
                     frame_number, stream_name);
    }
    // The required operations default to false, so a missing or failing accepts_ext makes the
    // format turn the extension down.
    bool accepts_ext(const QString& extension) const override { return required("accepts_ext", false, pure, extension); }
    bool accepts_file(const QString& file_name) const override
    {
        // Defaults to false, so the file is not taken as this format when the method is missing or
        // raises.
        return required("accepts_file", false, pure, file_name);
    }
    void load_image(ImageData image, const QString& path, int frame_number, const QString& stream_name) override
    {
        // requiredVoid gives false when the Python method is missing or raises, and
        // reportUnfinishedTransfer then marks the read as failed.
        if (!requiredVoid("load_image", pure, image, path, frame_number, stream_name))
            reportUnfinishedTransfer();
    }
    void save_image(ImageData image, const QString& path) override
    {
        // Handled like load_image: a missing or raising save_image marks the write as failed.
        if (!requiredVoid("save_image", pure, image, path))
            reportUnfinishedTransfer();
    }
    boost::optional<float> get_gamma(const QString& file_name) const override
    {
        // The default is an empty optional, the same result that the docstring gives to None,
        // which means the application's default gamma.
        return required("get_gamma", boost::optional<float>(), pure, file_name);
    }
    bool supports_image(const QString& file_name, PixelFormat format, ChannelType pixels_type) const override
    {
        return required("supports_image", false, pure, file_name, format, pixels_type);
    }
    PixelFormat pixel_format(const QString& file_name) const override
    {
        // GreyLevelFormat stands in as the default when the method is missing or raises.
        return required("pixel_format", GreyLevelFormat, pure, file_name);
    }
    ChannelType channel_type(const QString& file_name) const override
    {
        // CharType is the default when the method is missing or raises.
        return required("channel_type", CharType, pure, file_name);
    }
    boost::optional<InterlaceMode> get_interlace_mode(const QString& file_name) const override
    {
        // An empty optional is the default, the same as a class that reports no interlacing.
        return required("get_interlace_mode", boost::optional<InterlaceMode>(), pure, file_name);
    }
    // A default-constructed QSize is invalid, so a missing or raising image_size gives no usable
    // size.
    QSize image_size(const QString& file_name) override { return required("image_size", QSize(), pure, file_name); }

private:
    // The operations without an implementation of their own. Each that a
    // module lacks fails the reads or writes that need it; a module that
    // lacks some is told of them all at once, naming the module, when the
    // media library first calls one of them (a warning for the script's
    // call under way), rather than one failure at a time.
    static constexpr const char* Required[] = {"accepts_ext",  "accepts_file",       "channel_type",
                                               "get_gamma",    "get_interlace_mode", "image_size",
                                               "load_image",   "pixel_format",       "save_image",
                                               "supports_image"};

    // Every required operation passes through here, so the missing-method check runs before the
    // first call. The result is route's own, which is defaultResult when the Python method is
    // absent or raises.
    template <typename R, typename... A>
    R required(const char* name, R defaultResult, PureVirtual, const A&... arguments) const
    {
        noteMissingOperations();
        return route(name, std::move(defaultResult), pure, arguments...);
    }
    // The same as required, for operations that return nothing: the result is routeVoid's, which
    // callers treat as false when the method did not run through.
    template <typename... A>
    bool requiredVoid(const char* name, PureVirtual, const A&... arguments) const
    {
        noteMissingOperations();
        return routeVoid(name, pure, arguments...);
    }

    // Warns at most once per module about every name in Required that the Python class does not
    // define. It gives them in one message that carries the format's name and the Python type's
    // name.
    void noteMissingOperations() const
    {
        // After the first call, the relaxed load skips the exchange. exchange(true) lets only the
        // first caller through, even when several threads arrive at once. Because the flag is set
        // before the interpreter check, a first call made while no interpreter runs means the
        // check is never made.
        if (m_missingNoted.load(std::memory_order_relaxed) || m_missingNoted.exchange(true)
            || !Runtime::interpreterRuns())
            return;
        const auto* self = static_cast<const AbstractImageIOModule*>(this);
        // The interpreter lock is held for the rest of the function, while Python objects are
        // looked up and read.
        const Runtime::InterpreterTaken lock;
        bool bound = false;
        // holdPythonObject gives the Python object bound to this C++ object, and when there is
        // none, no warning is made.
        Shiboken::AutoDecRef object(Binding::detail::holdPythonObject(self, bound));
        if (object.isNull())
            return;
        QStringList missing;
        // Each name without a Python override is collected with "()" appended, in Required's
        // order. For example, a class that lacks only save_image and get_gamma gives "get_gamma(),
        // save_image()".
        for (const char* name : Required) {
            Shiboken::AutoDecRef found(Binding::detail::findOverride(self, name));
            if (found.isNull())
                missing.append(QString::fromLatin1(name) + QStringLiteral("()"));
        }
        if (missing.isEmpty())
            return;
        // The format's name comes from imageIO()'s info when there is one and is otherwise left
        // empty in the message.
        const QString format = imageIO() ? QString::fromStdString(imageIO()->info().name) : QString();
        Bsc::Warnings::warn(QCoreApplication::translate("AbstractImageIOModule",
                                                        "The image module '%1' (%2) does not define %3: the media "
                                                        "library calls them, and reads and writes that need them fail "
                                                        "until the class defines them")
                                .arg(format, QString::fromUtf8(Py_TYPE(object.object())->tp_name),
                                     missing.join(QStringLiteral(", "))));
    }

    // The flag is shared by every thread that calls into the module. It is mutable so that the
    // const operations can set it, and atomic so that concurrent first calls warn only once.
    mutable std::atomic<bool> m_missingNoted{false};
};

} // namespace

// Binds the base class so that Python can subclass it. The wrapper type lets each of its Python
// methods override the matching C++ virtual.
void init_AbstractImageIOModule(PyObject* module)
{
    using M = AbstractImageIOModule;
    ObjectClass<M, AbstractImageIOModuleWrapper> type(module);
    type.doc("The base of image formats written in Python: a reader and writer of\n"
             "files that clips then read and exports and renders write.\n"
             "\n"
             "Subclass it and call the base constructor with the format's description;\n"
             "that registers the format for the rest of the process (keep the object\n"
             "alive as long as the format is used):\n"
             "\n"
             "format_name: the format's name.\n"
             "extensions: its file extensions, e.g. [\".toyraw\"] (at least one:\n"
             "    ValueError otherwise, and nothing is registered).\n"
             "save_image_formats: the PixelFormats it can write.\n"
             "save_image_types: the ChannelTypes it can write.\n"
             "is_clip_loader: False for a format of numbered stills (a sequence is\n"
             "    made of its files); True for a movie-like format that knows its own\n"
             "    frames (get_frame_count, get_fps).\n"
             "\n"
             "AbstractImageIOModule() with no arguments registers nothing.\n"
             "\n"
             "A subclass implements accepts_ext, accepts_file, image_size,\n"
             "pixel_format, channel_type, supports_image, get_gamma,\n"
             "get_interlace_mode, load_image and save_image; a clip loader also\n"
             "get_frame_count and get_fps, and any format may give get_stream_names\n"
             "and get_metadata. The application calls them, holding the interpreter\n"
             "lock, on whatever thread reads or writes; an exception in one is printed\n"
             "and its default result used, and a load_image or save_image that fails\n"
             "fails the read or write (OSError naming the file). See\n"
             "examples/toy_raw_format.py.");
    type.abstract();
    // There are two constructors: the one with no arguments registers nothing, as the docstring
    // says, and the five-argument one defaults is_clip_loader to False.
    type.constructor(init<>(), init<const QString&, const QStringList&, const QList<PixelFormat>&,
                                    const QList<ChannelType>&, bool>("format_name", "extensions",
                                                                      "save_image_formats", "save_image_types",
                                                                      arg("is_clip_loader") = false));
    type.method("accepts_ext", &M::accepts_ext, "extension",
        doc("Whether the format reads and writes files of this extension, given with\n"
            "its dot (\".exr\"). A subclass implements it."));
    type.method("accepts_file", &M::accepts_file, "file_name",
        doc("Whether the file at this path is of the format (look at its contents).\n"
            "A subclass implements it."));
    type.method("channel_type", &M::channel_type, "file_name",
        doc("The ChannelType of the file's pixels. A subclass implements it."));
    // Optional: a class that does not define it gets the C++ base implementation, which the
    // docstring gives as 1.0.
    type.method("get_fps", &M::get_fps, "path",
        doc("A clip loader's frame rate for the file, in frames a second (1.0 when\n"
            "not implemented)."));
    type.method("get_frame_count", &M::get_frame_count, "path",
        doc("A clip loader's number of frames in the file (1.0 when not\n"
            "implemented); its frames are then numbered from 1."));
    type.method("get_gamma", &M::get_gamma, "file_name",
        doc("The file's gamma, or None for the application's default (1.0). A\n"
            "subclass implements it."));
    type.method("get_interlace_mode", &M::get_interlace_mode, "file_name",
        doc("The file's InterlaceMode, or None for not interlaced. A subclass\n"
            "implements it."));
    type.method("get_metadata", &M::get_metadata, "path", "frame_number", "stream_name",
        doc("The metadata of one frame of the file, a dict from name to value (empty\n"
            "when not implemented); it goes with the frame read.\n"
            "\n"
            "path: the file.\n"
            "frame_number: the frame within the file.\n"
            "stream_name: one of get_stream_names(path), or empty."));
    type.method("get_stream_names", &M::get_stream_names, "path",
        doc("The names of the file's streams (layers, parts), a list (empty when not\n"
            "implemented)."));
    // resultText declares the Python result as a PySide2 QSize for the binding's description of
    // the method.
    type.method("image_size", &M::image_size, "file_name", resultText("PySide2.QtCore.QSize"),
        doc("The size of the file's pictures, a QSize. A subclass implements it."));
    // Per the docstring's rule, a pixels array of length 4800 for an image of height 100 has rows
    // of 48 entries each, which may include padding.
    type.method("load_image", &M::load_image, "image", "path", "frame_number", "stream_name",
        doc("Reads one frame into an ImageData that the application has sized from\n"
            "image_size, pixel_format and channel_type: write the pixels into\n"
            "image.pixels() (rows may be padded: the row size is the array's length\n"
            "divided by image.height). A subclass implements it; nothing is returned.\n"
            "\n"
            "image: the ImageData to fill.\n"
            "path: the file.\n"
            "frame_number: the frame within the file.\n"
            "stream_name: the stream to read, or empty."));
    type.method("pixel_format", &M::pixel_format, "file_name",
        doc("The PixelFormat of the file's pixels. A subclass implements it."));
    // A raised exception makes requiredVoid report failure, which marks the write as failed.
    type.method("save_image", &M::save_image, "image", "path",
        doc("Writes an ImageData to the file at `path`: read the pixels from\n"
            "image.pixels(). A subclass implements it; raise an exception when the\n"
            "file cannot be written (the write then fails with OSError)."));
    type.method("supports_image", &M::supports_image, "file_name", "format", "pixels_type",
        doc("Whether the format can write a picture of this PixelFormat and\n"
            "ChannelType to the file. A subclass implements it."));
    type.introduce();
}
