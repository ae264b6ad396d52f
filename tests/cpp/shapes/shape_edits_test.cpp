// Contours and points through the API classes: records, reading and
// writing point data, insertion, bounding boxes, and the life cycle of
// shapes through undo and redo.

#include "ShapeTestSupport.h"

#include <Rirediro/Project/VUVI_SelectionManager.h>

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace shapetest;

namespace {

// Each case is checked in both offset slots: bezierAt's third argument is the backward handle
// offset and its fourth the forward one. A gap of 0.00005 still compares equal and 0.0002 does
// not. An offset that is absent on one side never equals one that is present, even when the
// present one is (0, 0).
TEST(ShapeRecords, BezierOffsetsAreEqualWithinATenThousandthAndAbsentNeverEqualsPresent)
{
    struct Case
    {
        boost::optional<QPointF> left;
        boost::optional<QPointF> right;
        bool equal;
    };
    const Case cases[] = {
        {boost::none, boost::none, true},
        {QPointF(1, 2), QPointF(1.00005, 2), true},
        {QPointF(1, 2), QPointF(1.0002, 2), false},
        {QPointF(0, 0), boost::none, false},
    };
    // Case-by-case loop, so the backward and forward slots are held to the same tolerance rule.
    for (const Case& c : cases) {
        EXPECT_EQ(bezierAt(1, 1, c.left) == bezierAt(1, 1, c.right), c.equal);
        EXPECT_EQ(bezierAt(1, 1, boost::none, c.left) == bezierAt(1, 1, boost::none, c.right), c.equal);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const XControlPointData withNaN(boost::none, boost::none, nan);
    // A record holding NaN is expected to be unequal to a copy of itself but equal to the very
    // same object, so the comparison must not be reached only through field-by-field float
    // equality.
    EXPECT_FALSE(withNaN == XControlPointData(withNaN));
    EXPECT_TRUE(withNaN == withNaN);
    // A record built from a single flag is expected to differ from a default-built record.
    EXPECT_FALSE(XControlPointData(true) == XControlPointData());
}

// Worked case {0.5, min 1, max 0}: clamping to the maximum gives 0, then clamping to the minimum
// gives 1. The expected 1.0f shows the maximum is applied first when the bounds are inverted. NaN
// with bounds [0, 1] reads as the minimum, 0.
TEST(ShapeRecords, ReadingClampsTheMaximumFirst)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double value, minimum, maximum;
        float read;
    } const cases[] = {{5.0, -1.0, 1.0, 1.0f}, {-5.0, -1.0, 1.0, -1.0f}, {0.25, -1.0, 1.0, 0.25f},
                       {nan, 0.0, 1.0, 0.0f},  {0.5, 1.0, 0.0, 1.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(Python::clampedValue(c.value, c.minimum, c.maximum), c.read) << c.value;
}

// Holds no members of its own, so every test below uses ShapeProject's layers a and b, its core(),
// history(), undo() and redo().
class ShapeEdits : public ShapeProject
{
};

TEST_F(ShapeEdits, PointDataIsReadAtTheContextWithEveryFieldClamped)
{
    XSplineContour contour = a.add_xspline_contour(0.0f, {xAt(1, 2)});
    XControlPoint point = contour.control_point(0);
    // The first two fields and the fourth are left absent. 5, 2000 and -3 lie outside their
    // fields' ranges.
    point.set_point_data(4.0f, XControlPointData(boost::none, boost::none, 41.0f, boost::none, 5.0f, 2000.0f, -3.0f));
    const XControlPointData atFour = point.get_point_data(4.0f, View(0));
    // Traced field by field: the absent flags read as true and false, the absent fourth field
    // reads 2, 5 is clamped to 1, 2000 to 1000 and -3 to 0. 41 is kept as written.
    EXPECT_EQ(atFour, XControlPointData(true, false, 41.0f, 2.0f, 1.0f, 1000.0f, 0.0f));
    // Written at frame 4, the value is a keyframe there; frame 0 keeps its own.
    EXPECT_EQ(*point.get_point_data(0.0f, View(0)).get_x(), 1.0f);
}

TEST_F(ShapeEdits, SetAndUpdateDifferOnlyInTheFlagHandedToTheCore)
{
    XSplineContour contour = a.add_xspline_contour(0.0f, {xAt(0, 0)});
    XControlPoint point = contour.control_point(0);
    const boost::shared_ptr<VUVI_Layer> layer = a.handledObject();
    // Clears earlier edits, such as the contour's creation, so the journal holds exactly the two
    // calls below.
    layer->clearJournal();
    point.set_point_data(0.0f, xAt(3, 4));
    const XControlPointData afterSet = point.get_point_data(0.0f);
    point.update_point_data(0.0f, xAt(3, 4));
    EXPECT_EQ(point.get_point_data(0.0f), afterSet);
    const QString id = QString::number(point.handledObject()->id());
    // set_point_data is journalled with flag 0 and update_point_data with flag 1. The point data
    // read back is the same after each.
    EXPECT_EQ(layer->journal(),
              QStringList({"setControlPointData " + id + " update 0", "setControlPointData " + id + " update 1"}));
}

// The layer's journal keeps its latest edits only: a point moved for days keeps no record of each move.
TEST_F(ShapeEdits, TheJournalKeepsTheLatestEdits)
{
    XSplineContour contour = a.add_xspline_contour(0.0f, {xAt(0, 0)});
    XControlPoint point = contour.control_point(0);
    const boost::shared_ptr<VUVI_Layer> layer = a.handledObject();
    // Expected entry for this point, with %1 filled in by the flag: 0 for a set and 1 for an
    // update.
    const QString edit = "setControlPointData " + QString::number(point.handledObject()->id()) + " update %1";
    const int limit = VUVI_Layer::JournalLimit;
    // Counts just below, at and past the limit, where the oldest entries must start being dropped.
    for (const int edits : {1, limit - 1, limit, limit + 1, 2 * limit + 3}) {
        layer->clearJournal();
        for (int n = 0; n < edits; ++n) {
            // Odd n updates and even n sets, so each entry's flag is n % 2. This lets the first
            // and last entries show which edits survived.
            if (n % 2)
                point.update_point_data(float(n), xAt(n, 0));
            else
                point.set_point_data(float(n), xAt(n, 0));
        }
        const QStringList journal = layer->journal();
        ASSERT_EQ(journal.size(), std::min(edits, limit)) << edits;
        // The first kept edit is n = max(0, edits - limit). For edits = limit + 1 this is edit 1,
        // an update, so the entry ends in "update 1".
        EXPECT_EQ(journal.front(), edit.arg(std::max(0, edits - limit) % 2)) << edits;
        EXPECT_EQ(journal.back(), edit.arg((edits - 1) % 2)) << edits;
    }
    // the edits themselves all hold
    EXPECT_EQ(*point.get_point_data(float(2 * limit + 2)).get_x(), float(2 * limit + 2));
}

TEST_F(ShapeEdits, InsertionClampsTheIndexAndControlPointPastTheEndIsNull)
{
    XSplineContour xspline = a.add_xspline_contour(0.0f, {xAt(0, 0), xAt(1, 0)});
    // Index 100 is past the end, so the point is appended as the third point at index 2.
    XControlPoint appended = xspline.insert_point(0.0f, xAt(9, 9), 100);
    EXPECT_EQ(xspline.get_control_points().size(), 3);
    EXPECT_EQ(xspline.control_point(2), appended);
    EXPECT_TRUE(xspline.control_point(3).isNull());
    // Index 0 puts the new point at the front, which pushes the old first point (x = 0) to index
    // 1.
    EXPECT_EQ(*xspline.insert_point(0.0f, xAt(7, 7), 0).get_point_data(0.0f).get_x(), 7.0f);
    EXPECT_EQ(*xspline.control_point(1).get_point_data(0.0f).get_x(), 0.0f);

    BezierContour bezier = square(a);
    // No index is given: the square has four points (see the count of 4 below), so the new point
    // lands at index 4.
    BezierControlPoint last = bezier.insert_point(0.0f, bezierAt(5, 5));
    EXPECT_EQ(bezier.control_point(4), last);
    EXPECT_TRUE(bezier.control_point(5).isNull());
}

TEST_F(ShapeEdits, BezierHandlesGoWhereTheyAreReadAtTheInsertionFrame)
{
    BezierContour contour = square(a);
    // Inserted at frame 2, the point has its keyframes there and none at the
    // default view's static value: the offsets must come back as given.
    BezierControlPoint point = contour.insert_point(2.0f, bezierAt(5, 5, QPointF(1, 0), QPointF(-1, 2)), 1);
    const BezierControlPointData data = point.get_point_data(2.0f, View(0));
    EXPECT_EQ(*data.get_handle_offset_backward(), QPointF(1, 0));
    EXPECT_EQ(*data.get_handle_offset_forward(), QPointF(-1, 2));
    // No offsets: both handles on the point.
    EXPECT_EQ(*contour.control_point(0).get_point_data(0.0f).get_handle_offset_forward(), QPointF(0, 0));
    // A move without offsets keeps them; a move with offsets places them.
    point.set_point_data(2.0f, bezierAt(8, 8));
    // handlesOf gives the backward handle and then the forward one as positions. With the point at
    // (8, 8) and the kept offsets (1, 0) and (-1, 2), the handles are (9, 8) and (7, 10).
    EXPECT_EQ(handlesOf(point, 2.0f), QStringLiteral("(9, 8) (7, 10)"));
    point.set_point_data(2.0f, bezierAt(8, 8, QPointF(0, 3)));
    // Only the backward offset is given, now (0, 3), so that handle moves to (8, 11) and the
    // forward one stays at (7, 10).
    EXPECT_EQ(handlesOf(point, 2.0f), QStringLiteral("(8, 11) (7, 10)"));
}

TEST_F(ShapeEdits, BezierInsertionChangesNothingWhenTheProjectCannotBeReached)
{
    BezierContour contour = square(a);
    // Same contour object, but an empty project-manager pointer, so the handle cannot reach the
    // project.
    BezierContour orphan(contour.handledObject(), boost::weak_ptr<VUVI_ProjectManager>());
    const int steps = history().undoCount();
    expectFailure<VUVI_BadState>([&] { orphan.insert_point(0.0f, bezierAt(1, 1)); }, QStringLiteral("Invalid object"));
    EXPECT_EQ(contour.get_control_points().size(), 4);
    // The failed insertion must leave no point behind and push no undo step.
    EXPECT_EQ(history().undoCount(), steps);
}

TEST_F(ShapeEdits, BoundingRectIsLeftTopRightBottom)
{
    XSplineContour contour = a.add_xspline_contour(0.0f, {xAt(10, 60), xAt(40, 20), xAt(25, 30)});
    // The x values 10, 40 and 25 give left 10 and right 40. The y values 60, 20 and 30 give top 20
    // and bottom 60.
    EXPECT_EQ(contour.get_bounding_rect(), QList<float>({10, 20, 40, 60}));
    EXPECT_EQ(Python::contourBoundingRect(contour.handledObject().get(), Python::contextOf(0.0f, View(0)), &core()),
              QList<float>({10, 20, 40, 60}));
    XSplineContour orphan(contour.handledObject(), boost::weak_ptr<VUVI_ProjectManager>());
    // A handle without a project fails with VUVI_BadState instead of returning a rectangle.
    expectFailure<VUVI_BadState>([&] { orphan.get_bounding_rect(); }, QStringLiteral("Invalid object"));
}

TEST_F(ShapeEdits, OnlyTheFirstContourInitialisesTheLayer)
{
    VUVI_SelectionManager& selection = *core().selectionManager();
    // Cleared so that only initialisations caused by the two additions below are counted.
    selection.clearJournal();
    a.add_xspline_contour(3.0f, {});
    a.add_bezier_contour(3.0f, {});
    const QString id = a.handledObject()->id();
    // Two contours are added but there is one initialisation, at the first contour's frame 3 and
    // view 0.
    EXPECT_EQ(selection.journal(), QStringList({"vInitialiseLayer " + id + " at 3 in view 0"}));
    const QList<boost::shared_ptr<Rirediro::Contour>> contours = a.getAllContours();
    ASSERT_EQ(contours.size(), 2);
    EXPECT_EQ(contours[0]->kind(), Rirediro::Contour::XSpline);
    EXPECT_EQ(contours[1]->kind(), Rirediro::Contour::Bezier);
    // An empty point list is accepted and stored as a contour with no points.
    EXPECT_TRUE(contours[0]->points().isEmpty());
}

TEST_F(ShapeEdits, IdsAreUniqueInTheProject)
{
    QSet<unsigned int> ids;
    for (Layer* layer : {&a, &b}) {
        XSplineContour contour = layer->add_xspline_contour(0.0f, {xAt(0, 0), xAt(1, 1)});
        ids.insert(contour.handledObject()->id());
        for (const XControlPoint& point : contour.get_control_points())
            ids.insert(point.handledObject()->id());
    }
    // Two contours plus four points give 6 ids. A set of size 6 means no id was repeated across
    // the two layers.
    EXPECT_EQ(ids.size(), 6);
}

// Each edit is one undo step; undo and redo bring shapes back under their
// ids, and no step keeps a removed shape alive.
TEST_F(ShapeEdits, ShapesLiveAndDieWithTheirSteps)
{
    BezierContour contour = square(a);
    const unsigned int contourID = contour.handledObject()->id();
    BezierControlPoint point = contour.control_point(1);
    const unsigned int pointID = point.handledObject()->id();
    // Keyed at frame 3, so the restored point must bring back keyframe data and not only its
    // static position.
    point.set_point_data(3.0f, bezierAt(10, 5, QPointF(0, -2), QPointF(0, 2)));
    const QString handles = handlesOf(point, 3.0f);

    // Removing the point: the old handle dies, undo puts an equal point back.
    const boost::weak_ptr<Rirediro::ControlPoint> removedPoint = point.handledObject();
    point.remove();
    // After removal nothing keeps the old point object alive, and the API handle reports null.
    EXPECT_TRUE(removedPoint.expired());
    EXPECT_TRUE(point.isNull());
    undo();
    BezierControlPoint back = contour.control_point(1);
    EXPECT_EQ(back.handledObject()->id(), pointID);
    EXPECT_EQ(handlesOf(back, 3.0f), handles);
    // At frame 0 the restored point keeps its position of (10, 0) from before the frame-3 key.
    EXPECT_EQ(positionOf(back, 0.0f), QPointF(10, 0));
    redo();
    EXPECT_EQ(contour.get_control_points().size(), 3);
    // Undoes the removal again, so the contour is back to its four points for the next part.
    undo();

    // Removing the contour, then undoing its making.
    const boost::weak_ptr<Rirediro::Contour> removedContour = contour.handledObject();
    contour.remove();
    EXPECT_TRUE(removedContour.expired());
    undo();
    ASSERT_EQ(a.getAllContours().size(), 1);
    // The contour comes back under its old id with all four points.
    EXPECT_EQ(a.getAllContours().front()->id(), contourID);
    EXPECT_EQ(a.getAllContours().front()->points().size(), 4);
    undo(); // the point data
    undo(); // the contour
    // Both steps are undone, so the layer is left with no contours.
    EXPECT_TRUE(a.getAllContours().isEmpty());
    redo();
    ASSERT_EQ(a.getAllContours().size(), 1);
    EXPECT_EQ(a.getAllContours().front()->id(), contourID);
    // Handles hold the object, not its id: the old one stays dead.
    EXPECT_TRUE(contour.isNull());
}

} // namespace
