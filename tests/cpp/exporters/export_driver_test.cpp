// The core exports as the application does (the export driver): through the
// adaptors of exporters written against the scripting API, and through its
// own plain-text exporters, writing real files.
#include "shapes/ShapeTestSupport.h"

#include "Exporters/Helpers/AbstractCameraSolveExporter.h"
#include "Exporters/Helpers/AbstractShapeDataExporter.h"
#include "Exporters/Helpers/AbstractTrackingDataExporter.h"
#include "Exporters/Helpers/PythonShapeExporter.h"
#include "Exporters/wrappers/CameraSolveExporter.h"
#include "Exporters/wrappers/ShapeDataExporter.h"

#include <Rirediro/ErrorHandling/VUVI_CoreErrors.h>
#include <Rirediro/Export/ExportDriver.h>
#include <Rirediro/Export/ShapeExport.h>
#include <Rirediro/Project/VUVI_ToolManager.h>

#include <Prm/Views.h>
#include <Rirediro/Project/ProjectProperties.h>

#include <QDir>
#include <QFile>

#include <memory>

namespace {

using Rirediro::ExportDriver;

// Reads a whole file, or gives the marker text "<missing>" when the file cannot be opened, so an
// export that wrote nothing fails the comparison with its expected contents instead of matching an
// empty expectation.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// What an exporter was handed, in a log that outlives it.
struct CallLog
{
    // Every logged call in order, so a test can check that the driver calls do_export once and
    // then error_string once.
    QStringList calls;
    // Layer names as the exporter got them, duplicates and order kept; a null layer is logged as
    // "-".
    QStringList layers;
    QString path;
    QList<int> views;
    // Stays -1 unless a tracking or camera recorder logs the time it was handed.
    double time = -1.0;
    QMap<QString, bool> options;
    // A QPointer, so it turns null once the Project it points to is destroyed; that lets a test
    // see whether the driver's own Project outlived the call.
    QPointer<Project> project;
};

// Puts a logging do_export helper and a canned answer on top of one exporter base. The log is held
// by reference because it belongs to the fixture, which outlives recorders that are destroyed
// inside a test.
template <typename Base>
class Recording : public Base
{
public:
    // Takes the arguments after the error by value and passes them unchanged to Base; the tests
    // pass the format's name and suffix first, then any further format arguments.
    template <typename... A>
    Recording(CallLog& log, QMap<QString, QByteArray> files, QString error, A... args)
        : Base(args...), m_log(log), m_files(files), m_error(error)
    {
    }
    // Logs itself before returning the canned error, so the order of calls can be checked; an
    // empty string is the case the tests treat as success.
    QString error_string() const override
    {
        m_log.calls << "error_string";
        return m_error;
    }

protected:
    // Shared by all three recorders. Layers and views are appended, never cleared, so two exports
    // in one test add up: a camera export of B followed by one of A and B leaves B, A, B. The
    // canned map of file name to contents is the exporter's answer.
    QMap<QString, QByteArray> record(Project* project, const QVector<Layer>& layers, const QString& path,
                                     const QVector<View>& views)
    {
        m_log.calls << "do_export";
        m_log.project = project;
        for (const Layer& layer : layers)
            m_log.layers << (layer.isNull() ? QStringLiteral("-") : layer.get_name());
        m_log.path = path;
        for (const View& view : views)
            m_log.views << int(view.getView().id());
        return m_files;
    }

    // A reference into the fixture's log.
    CallLog& m_log;
    // Returned unchanged by every do_export call.
    QMap<QString, QByteArray> m_files;
    QString m_error;
};

class ShapeRecorder : public Recording<AbstractShapeDataExporter>
{
public:
    using Recording::Recording;
    QMap<QString, QByteArray> do_export(Project* project, const QVector<Layer>& layers, const QString& path,
                                        const QVector<View>& views) override
    {
        return record(project, layers, path, views);
    }
};

// Wraps its single layer and view into one-element vectors so it can share record; time and
// options are logged first because record does not take them.
class TrackingRecorder : public Recording<AbstractTrackingDataExporter>
{
public:
    using Recording::Recording;
    QMap<QString, QByteArray> do_export(Project* project, Layer layer, const QString& path, double time, View view,
                                        QMap<QString, bool> options) override
    {
        m_log.time = time;
        m_log.options = options;
        return record(project, {layer}, path, {view});
    }
};

// Logs the time it is handed; the layers and views go through record.
class CameraRecorder : public Recording<AbstractCameraSolveExporter>
{
public:
    using Recording::Recording;
    QMap<QString, QByteArray> do_export(Project* project, const QVector<Layer>& layers, const QString& path,
                                        double time, QVector<View> views) override
    {
        m_log.time = time;
        return record(project, layers, path, views);
    }
};

// Layers a and b come from the shape fixture; a gets an X-spline contour at time 0 through the
// points (10, 20), (30, 20), (30, 40), which the plain-text exporter writes out later as "10 20 30
// 20 30 40".
class ExportDriverTest : public shapetest::ShapeProject
{
protected:
    ExportDriverTest()
    {
        a.add_xspline_contour(0.0f, {shapetest::xAt(10, 20), shapetest::xAt(30, 20), shapetest::xAt(30, 40)});
    }
    // The id is stored as a string; toUInt returns 0 when it does not parse.
    unsigned int idOf(const Layer& layer) { return layer.handledObject()->id().toUInt(); }
    QString out(const QString& name) { return QDir(m_dir.path()).filePath(name); }
    // A context at the given time in view 0.
    Prm::Context frame(double time) { return Prm::Context(Prm::Time::fromDouble(time), Prm::View(0), 3); }

    // Filled in by whichever recorder the test registered.
    CallLog log;
};

TEST_F(ExportDriverTest, AShapeExportReachesTheAdaptorsExporterAndWritesItsFilesBesideThePath)
{
    // The answer holds two files; both should be written in the directory of the given path.
    ShapeRecorder exporter(log, {{"shapes.rec", "one"}, {"extra.rec", "two"}}, QString(), "Recorded shapes",
                           ".rec");
    exporter.registerExporter();
    // The ids are passed as B, A, B; the exporter should get them in that order, including the
    // repeated B.
    const ExportDriver::Outcome outcome =
        ExportDriver::exportShapes(core(), "Recorded shapes", out("shapes.rec"), {idOf(b), idOf(a), idOf(b)},
                                   {Prm::View(0)});
    EXPECT_EQ(log.calls, QStringList({"do_export", "error_string"}));
    EXPECT_EQ(log.layers, QStringList({"B", "A", "B"}));
    EXPECT_EQ(log.path, out("shapes.rec"));
    EXPECT_EQ(log.views, QList<int>({0}));
    EXPECT_TRUE(log.project.isNull()); // the call's own Project is gone
    EXPECT_EQ(outcome.error, QString());
    // The written list follows QMap's key order, so "extra.rec" comes before "shapes.rec".
    EXPECT_EQ(outcome.written, QStringList({out("extra.rec"), out("shapes.rec")}));
    EXPECT_EQ(contentsOf(out("shapes.rec")), "one");
    EXPECT_EQ(contentsOf(out("extra.rec")), "two");
}

TEST_F(ExportDriverTest, AShapeExportersErrorTextReplacesItsOwnErrorEntryAndIsNotWritten)
{
    const QString error = QString::fromUtf8("disque plein \xe2\x80\x93 full");
    ShapeRecorder exporter(log, {{"kept.rec", "one"}, {Rirediro::ShapeExporter::ERROR_FILENAME, "mine"}}, error,
                           "Failing shapes", ".rec");
    exporter.registerExporter();
    // Calling the adaptor directly shows the map it returns. The exporter's own error entry "mine"
    // is replaced by its error_string, encoded as UTF-8 so that the non-ASCII text survives.
    const auto files = Rirediro::ShapeExporterFactory::getExporter(exporter.format())
                           ->exportShape(core(), out("x.rec"), {idOf(a)}, Rirediro::ShapeExporter::Options());
    EXPECT_EQ(files->value(Rirediro::ShapeExporter::ERROR_FILENAME), error.toUtf8());
    // Through the driver, that entry becomes the outcome's error and is not written to disk; only
    // kept.rec is.
    const ExportDriver::Outcome outcome =
        ExportDriver::exportShapes(core(), "Failing shapes", out("x.rec"), {idOf(a)}, {});
    EXPECT_EQ(outcome.error, error);
    EXPECT_EQ(outcome.written, QStringList({out("kept.rec")}));
}

// The modes passed in, followed by the flags the exporter should receive. The rows show that only
// invertMode 1 sets Invert, and that stabilizeMode 3 sets Stabilize while 1 and 0 do not.
struct TrackingOptionsRow
{
    int invertMode;
    int stabilizeMode;
    bool removeLensDistortion;
    bool invert;
    bool stabilize;
};

class TrackingOptions : public ExportDriverTest, public ::testing::WithParamInterface<TrackingOptionsRow>
{
};

TEST_P(TrackingOptions, ReachTheExporterAsThreeFlags)
{
    const TrackingOptionsRow row = GetParam();
    TrackingRecorder exporter(log, {{"t.rec", "track"}}, QString(), "Recorded track", ".rec");
    exporter.registerExporter();
    Rirediro::TrackingExporter::Options options;
    options.invertMode = row.invertMode;
    options.stabilizeMode = row.stabilizeMode;
    options.removeLensDistortion = row.removeLensDistortion;
    const ExportDriver::Outcome outcome =
        ExportDriver::exportTracking(core(), "Recorded track", out("t.rec"), idOf(b), frame(3.5), options);
    // The three modes reach the exporter as a map of exactly these three named flags.
    EXPECT_EQ(log.options, (QMap<QString, bool>{{"Invert", row.invert},
                                                {"Stabilize", row.stabilize},
                                                {"RemoveLensDistortion", row.removeLensDistortion}}));
    EXPECT_EQ(log.layers, QStringList({"B"}));
    // The time comes from the export's context, which here is frame(3.5).
    EXPECT_EQ(log.time, 3.5);
    EXPECT_EQ(outcome.error, QString());
    EXPECT_EQ(contentsOf(out("t.rec")), "track");
}

INSTANTIATE_TEST_SUITE_P(Modes, TrackingOptions,
                         ::testing::Values(TrackingOptionsRow{2, 3, true, false, true},
                                           TrackingOptionsRow{1, 1, false, true, false},
                                           TrackingOptionsRow{0, 0, false, false, false}));

TEST_F(ExportDriverTest, TheShapeExportModeChoosesTheLayersTheExporterReceives)
{
    ShapeRecorder exporter(log, {}, QString(), "Layers by mode", ".rec");
    exporter.registerExporter();
    const auto adaptor = Rirediro::ShapeExporterFactory::getExporter(exporter.format());
    // B is the only selected layer and A is the current one, so each mode below has a different
    // answer.
    b.handledObject()->setState(Rirediro::LayerBase::Selected);
    core().toolManager().setCurrentLayer(a.handledObject(), frame(0));
    const struct
    {
        TQ_ShapeExportMode mode;
        QStringList layers;
    } cases[] = {
        {TQ_SHAPE_EXPORT_SELECTED_LAYERS, {"B"}},
        {TQ_SHAPE_EXPORT_ALL_LAYERS, {"B", "A"}}, // front to rear
        {TQ_SHAPE_EXPORT_CURRENT_LAYER, {"A"}},
        {TQ_SHAPE_EXPORT_LISTED_LAYERS, {"A", "B", "A"}},
        {TQ_ShapeExportMode(7), {}},
    };
    for (const auto& c : cases) {
        // Needed because record appends to the log on every export.
        log.layers.clear();
        Rirediro::ShapeExporter::Options options;
        options.mode = c.mode;
        // The recorder answers an empty map, so only the layers it receives are checked.
        adaptor->exportShape(core(), out("m.rec"), {idOf(a), idOf(b), idOf(a)}, options);
        // For the listed mode the ids a, b, a arrive as A, B, A; for the unknown mode 7 the
        // exporter gets no layers at all.
        EXPECT_EQ(log.layers, c.layers) << "mode " << c.mode;
    }
}

TEST_F(ExportDriverTest, ShapeSplinesAreMovedByTheOffsetAndFiledAsClosedOrOpen)
{
    square(b); // corners (0, 0), (10, 0), (10, 10), (0, 10)
    // The X-spline export below uses these same flags plus XSplines.
    const int bezierFlags = ShapeExport::Shapes | ShapeExport::Geometry | ShapeExport::KeyframesOnly;
    const struct
    {
        QPointF offset;
        bool closed;
    } cases[] = {{QPointF(0, 0), true}, {QPointF(3, -4), true}, {QPointF(-1.5, 2), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("offset %1 %2 closed %3").arg(c.offset.x()).arg(c.offset.y()).arg(c.closed)
                         .toStdString());
        VUVI_ExportShape bezier, xspline;
        ShapeExport::getShapeSplines(bezier, core(), 0, 4, b.handledObject(), Prm::View(0), bezierFlags, 0.75,
                                     c.offset, c.closed);
        ShapeExport::getShapeSplines(xspline, core(), 0, 4, a.handledObject(), Prm::View(0),
                                     bezierFlags | ShapeExport::XSplines, 0.75, c.offset, c.closed);
        // Each record has one entry in curves and one in openCurves; the single spline goes into
        // the closed list or the open list, depending on c.closed.
        for (const VUVI_ExportShape* record : {&bezier, &xspline}) {
            ASSERT_EQ(record->curves.size(), 1);
            ASSERT_EQ(record->openCurves.size(), 1);
            EXPECT_EQ(record->curves[0][0].size(), c.closed ? 1 : 0);
            EXPECT_EQ(record->openCurves[0][0].size(), c.closed ? 0 : 1);
        }
        const auto filed = [&](const VUVI_ExportShape& record) {
            // Takes the spline from whichever list c.closed selects.
            return (c.closed ? record.curves : record.openCurves)[0][0].front();
        };
        const auto* square = dynamic_cast<const Rirediro::ExportBezierCurve*>(filed(bezier).get());
        ASSERT_NE(square, nullptr);
        // The second segment's first two points both sit on the corner (10, 0) moved by the
        // offset. With offset (3, -4), for example, both are at (13, -4).
        const double* corner = square->segments()[1].values;
        EXPECT_EQ(QPointF(corner[0], corner[1]), QPointF(10, 0) + c.offset);
        EXPECT_EQ(QPointF(corner[2], corner[3]), QPointF(10, 0) + c.offset);
        const auto* contour = dynamic_cast<const Rirediro::ExportXSplineCurve*>(filed(xspline).get());
        ASSERT_NE(contour, nullptr);
        // The X-spline keeps the offset as a value of its own instead of having it added into its
        // points.
        EXPECT_EQ(contour->offset(), c.offset);
    }
}

TEST_F(ExportDriverTest, ATrackingExportForAnIdWithoutLayerHandsOverALayerOverNothing)
{
    TrackingRecorder exporter(log, {}, QStringLiteral("no such layer"), "Track of nothing", ".rec");
    exporter.registerExporter();
    // The id 9999 matches no layer. The driver still calls the exporter with a null Layer (logged
    // as "-") and reports the exporter's error text.
    const ExportDriver::Outcome outcome =
        ExportDriver::exportTracking(core(), "Track of nothing", out("t.rec"), 9999, frame(0), {});
    EXPECT_EQ(log.layers, QStringList({"-"}));
    EXPECT_EQ(outcome.error, "no such layer");
}

TEST_F(ExportDriverTest, ACameraExportWithoutLayersStartsFromTheCurrentLayer)
{
    CameraRecorder exporter(log, {{"c.rec", "camera"}}, QString(), "Recorded camera", ".rec");
    exporter.registerExporter();
    core().toolManager().setCurrentLayer(b.handledObject(), frame(0));
    // With no layers given, the export uses the current layer, B.
    ExportDriver::exportCameraSolve(core(), "Recorded camera", out("c.rec"), {}, frame(2), {Prm::View(0)});
    EXPECT_EQ(log.layers, QStringList({"B"}));
    EXPECT_EQ(log.time, 2.0);
    // The log keeps B from the first call, and this call appends A and B.
    ExportDriver::exportCameraSolve(core(), "Recorded camera", out("c.rec"), {a.handledObject(), b.handledObject()},
                                    frame(2), {});
    EXPECT_EQ(log.layers, QStringList({"B", "A", "B"}));
}

TEST_F(ExportDriverTest, AnAdaptorWhoseExporterIsGoneFailsWithoutCallingIt)
{
    auto exporter = std::make_unique<ShapeRecorder>(log, QMap<QString, QByteArray>(), QString(), "Gone", ".rec");
    // The adaptor is locked into a shared pointer here, so it survives the exporter being
    // destroyed on the next line.
    const boost::shared_ptr<Rirediro::ShapeExporter> adaptor = exporter->wrappedExporter().lock();
    exporter.reset();
    // The adaptor should raise an assertion failure instead of calling into the destroyed
    // recorder, so the log stays empty.
    testsupport::expectFailure<VUVI_AssertionFailed>(
        [&] { adaptor->exportShape(core(), out("g.rec"), {idOf(a)}, Rirediro::ShapeExporter::Options()); },
        "The exporter has been deleted");
    EXPECT_TRUE(log.calls.isEmpty());
}

TEST_F(ExportDriverTest, DestroyingAnExporterWithdrawsOnlyItsOwnRegistration)
{
    auto first = std::make_unique<ShapeRecorder>(log, QMap<QString, QByteArray>(), QString(), "Shared", ".rec");
    ShapeRecorder second(log, {}, QString(), "Shared", ".rec");
    first->registerExporter();
    second.registerExporter();
    // Both exporters share the format name "Shared"; destroying the first must not remove the
    // entry of the second, which registered later.
    first.reset();
    EXPECT_EQ(Rirediro::ShapeExporterFactory::getExporter(second.format()), second.wrappedExporter().lock());

    // One named as a built-in stands in for it while registered, and gives it back.
    const auto builtIn = Rirediro::ShapeDataFormat::MAP_ALL(nullptr).value("Plain Text Shapes");
    const auto original = Rirediro::ShapeExporterFactory::getExporter(builtIn);
    {
        ShapeRecorder unregistered(log, {}, QString(), "Plain Text Shapes", ".txt");
    }
    EXPECT_EQ(Rirediro::ShapeExporterFactory::getExporter(builtIn), original);
    {
        // Once registered, it replaces the built-in entry of the same name; on destruction the
        // built-in entry comes back.
        ShapeRecorder standIn(log, {}, QString(), "Plain Text Shapes", ".txt");
        standIn.registerExporter();
        EXPECT_NE(Rirediro::ShapeExporterFactory::getExporter(builtIn), original);
    }
    EXPECT_EQ(Rirediro::ShapeExporterFactory::getExporter(builtIn), original);
}

TEST_F(ExportDriverTest, FormatsOfOneNameAreOneFormatAndStreamsGiveTheSaveOptions)
{
    struct Row
    {
        unsigned int streams;
        Rirediro::DataFormatBase::SaveOptions saveOptions;
    };
    // The number of streams picks the save options: 0 gives NoStreams, 1 gives OneStream, and 2 as
    // well as 7 give SeveralStreams.
    for (const Row row : {Row{0, Rirediro::DataFormatBase::NoStreams}, Row{1, Rirediro::DataFormatBase::OneStream},
                          Row{2, Rirediro::DataFormatBase::SeveralStreams},
                          Row{7, Rirediro::DataFormatBase::SeveralStreams}}) {
        ShapeRecorder shapes(log, {}, QString(), "Streams", ".s", row.streams, false, false, true);
        TrackingRecorder track(log, {}, QString(), "Streams", ".t", row.streams, false, false, true);
        EXPECT_EQ(shapes.format().saveOptions(), row.saveOptions) << row.streams;
        EXPECT_EQ(track.format().saveOptions(), row.saveOptions) << row.streams;
        EXPECT_EQ(track.format().dataStreams(), row.streams);
        EXPECT_EQ(int(shapes.format().capabilities()), 0x4);
        EXPECT_EQ(int(track.format().capabilities()), 0x1);
    }
    // These two share the name "Same" but differ in suffix and other arguments. They still compare
    // equal, and registering one makes the other report that it is registered.
    ShapeRecorder one(log, {}, QString(), "Same", ".a", 1, true), other(log, {}, QString(), "Same", ".b");
    EXPECT_TRUE(one.format() == other.format());
    one.registerExporter();
    EXPECT_TRUE(other.is_registered());
}

TEST_F(ExportDriverTest, ThePlainTextExportersWriteTheTrackedShapesAndTracks)
{
    Gan_Matrix33 shift = gan_mat33_ident_s();
    shift.xz = 5.0; // five pixels right from frame 2 on
    a.handledObject()->setTrackKey(frame(2), shift);

    ExportDriver::Outcome outcome =
        ExportDriver::exportShapes(core(), "Plain Text Shapes", out("s.txt"), {idOf(a)}, {Prm::View(0)});
    EXPECT_EQ(outcome.written, QStringList({out("s.txt")}));
    const QString shapes = QString::fromUtf8(contentsOf(out("s.txt")));
    EXPECT_TRUE(shapes.contains("frame 1 view 0 layer \"A\" contour \"Contour ")) << shapes.toStdString();
    // Frame 1 has the contour's untouched points; frame 2's line follows them.
    EXPECT_TRUE(shapes.contains("\" points 10 20 30 20 30 40\nframe 2")) << shapes.toStdString();
    // From frame 2 on, the track key adds 5 to each x: 10, 30, 30 become 15, 35, 35.
    EXPECT_TRUE(shapes.contains("\" points 15 20 35 20 35 40\n")) << shapes.toStdString();

    Rirediro::TrackingExporter::Options options;
    options.invertMode = 1;
    outcome = ExportDriver::exportTracking(core(), "Plain Text Track", out("t.txt"), idOf(a), frame(0), options);
    const QString track = QString::fromUtf8(contentsOf(out("t.txt")));
    EXPECT_TRUE(track.contains("# invert 1 stabilize 0")) << track.toStdString();
    // The frame-2 matrix is written row by row, with the translation 5 as its third value.
    EXPECT_TRUE(track.contains("frame 2 1 0 5 0 1 0 0 0 1\n")) << track.toStdString();

    // The directory "missing" does not exist. The driver reports that it cannot write and lists
    // nothing as written, instead of throwing.
    outcome = ExportDriver::exportTracking(core(), "Plain Text Track", out("missing/t.txt"), idOf(a), frame(0), {});
    EXPECT_TRUE(outcome.error.startsWith("Cannot write")) << outcome.error.toStdString();
    EXPECT_TRUE(outcome.written.isEmpty());
    // An unknown format name, by contrast, throws VUVI_OutOfRange.
    testsupport::expectFailure<VUVI_OutOfRange>(
        [&] { ExportDriver::exportTracking(core(), "No such format", out("t.txt"), idOf(a), frame(0), {}); },
        "No export format named 'No such format'");
}

TEST_F(ExportDriverTest, ThePlainTextTrackWritesItsOptionsAndTheContextsViewUpToTheMaximumOfFrames)
{
    core().projectProperties().views()->addView(QStringLiteral("Right"), QStringLiteral("R"));
    Gan_Matrix33 shift = gan_mat33_ident_s();
    shift.xz = -7.0; // the right eye's track alone moves
    a.handledObject()->setTrackKey(Prm::Context(Prm::Time::fromDouble(2), Prm::View(1), 3), shift);
    // Builds the expected lines for one view: only view 1 carries the -7 shift, and only from
    // frame 2 on.
    const auto frames = [&](const QString& view, std::initializer_list<int> numbers) {
        QStringList lines{"# view " + view};
        for (int f : numbers)
            lines << QStringLiteral("frame %1").arg(f)
                         + (view == "1" && f >= 2 ? QStringLiteral(" 1 0 -7 0 1 0 0 0 1") : " 1 0 0 0 1 0 0 0 1");
        return lines;
    };
    const struct
    {
        std::vector<Prm::View> views;
        Prm::View view; // the context's
        int maximumFrames;
        int streams;
        QString options;
        QStringList track;
    } cases[] = {
        {{}, Prm::View(0), 2147483647, 1, "# views maximum-frames 2147483647 streams 1", frames("0", {0, 1, 2, 3, 4})},
        {{}, Prm::View(1), 2147483647, 1, "# views maximum-frames 2147483647 streams 1", frames("1", {0, 1, 2, 3, 4})},
        {{Prm::View(0)}, Prm::View(0), 2, 3, "# views 0 maximum-frames 2 streams 3", frames("0", {0, 1})},
        // A tracking export passes the default view alone in its options.
        {{Prm::View(0)}, Prm::View(1), 3, 1, "# views 0 maximum-frames 3 streams 1", frames("1", {0, 1, 2})},
        {{Prm::View(1), Prm::View(0)}, Prm::View(0), 1, 2, "# views 1 0 maximum-frames 1 streams 2", frames("0", {0})},
        {{Prm::View(0)}, Prm::View(0), 0, 1, "# views 0 maximum-frames 0 streams 1", frames("0", {})},
    };
    for (const auto& c : cases) {
        Rirediro::TrackingExporter::Options options;
        options.views = c.views;
        options.maximumFrames = c.maximumFrames;
        options.streams = c.streams;
        const Prm::Context context(Prm::Time::fromDouble(0), c.view, 3);
        const ExportDriver::Outcome outcome =
            ExportDriver::exportTracking(core(), "Plain Text Track", out("t.txt"), idOf(a), context, options);
        ASSERT_EQ(outcome.error, QString());
        const QStringList lines = QString::fromUtf8(contentsOf(out("t.txt"))).split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 3);
        // The header names the layer and the context's view. lines[1] is not checked, lines[2]
        // holds the options, and the frame lines follow from lines[3].
        EXPECT_EQ(lines[0], QStringLiteral("# track of layer \"A\" view %1").arg(c.view.id()));
        EXPECT_EQ(lines[2], c.options);
        EXPECT_EQ(lines.mid(3), c.track) << c.options.toStdString();
    }
}

} // namespace

namespace {

// A core exporter that answers nothing at all.
class NullShapeExporter : public Rirediro::ShapeExporter
{
public:
    // Answers with a null pointer, not with a map.
    boost::shared_ptr<QMap<QString, QByteArray>> exportShape(VUVI_ProjectManager&, const QString&,
                                                             const QList<unsigned int>&, const Options&) const override
    {
        return boost::shared_ptr<QMap<QString, QByteArray>>();
    }
};

TEST_F(ExportDriverTest, TheBuiltInEntryOfAnExporterWithoutAnswerGivesAnEmptyMap)
{
    const Rirediro::ShapeDataFormat format("Answers nothing", ".n", "", {}, Rirediro::DataFormatBase::OneStream);
    // A core exporter registered through the factory also shows up in the scripting-side registry
    // under its format name, and leaves it again on unregistration.
    Rirediro::ShapeExporterFactory::registerCustomExporter(format, boost::make_shared<NullShapeExporter>());
    ShapeDataExporter* entry = AbstractShapeDataExporter::registered_exporters().value("Answers nothing");
    ASSERT_NE(entry, nullptr);
    // A null answer from the core exporter should come back from the entry as an empty map.
    EXPECT_TRUE(entry->do_export(&project(), {a}, out("n"), {View(0)}).isEmpty());
    Rirediro::ShapeExporterFactory::unregisterExporter(format);
    EXPECT_FALSE(AbstractShapeDataExporter::registered_exporters().contains("Answers nothing"));
}

TEST_F(ExportDriverTest, TheCameraEntryMakesItsFirstLayerCurrentUnlessALayerIsGone)
{
    CameraSolveExporter* entry = AbstractCameraSolveExporter::registered_exporters().value("Plain Text Camera");
    ASSERT_NE(entry, nullptr);
    // After the export, the first listed layer, B, is the current layer; the file header counts
    // both layers.
    entry->do_export(&project(), {b, a}, out("c.txt"), 0.0, {View(0)});
    EXPECT_EQ(core().toolManager().currentLayer(), b.handledObject());
    EXPECT_TRUE(contentsOf(out("c.txt")).startsWith("# camera from 2 layer(s)"));

    Layer gone = addLayer(QStringLiteral("C"));
    // C is created and then removed, so its Layer handle no longer refers to a live layer.
    gone.remove();
    // The removed layer makes the export fail with VUVI_BadState, even though a valid layer is
    // listed first.
    testsupport::expectFailure<VUVI_BadState>([&] { entry->do_export(&project(), {a, gone}, out("g.txt"), 0.0, {}); },
                                              "Invalid object");
    // The current layer is still B, not A, and no file was written: the failure comes before A is
    // made current and before anything is written.
    EXPECT_EQ(core().toolManager().currentLayer(), b.handledObject());
    EXPECT_FALSE(QFile::exists(out("g.txt")));
}

} // namespace
