/*
 * Links shape control points to a master point for Python. masterPointOf finds the point that a
 * given point follows and returns it as an XControlPoint or a BezierControlPoint, depending on its
 * contour's kind, or None when there is no such point. setMasterPoint takes a Python point handle
 * or None and passes leader, follower, time and view to Python::setPointConstraint. In both
 * functions the core work runs inside Runtime::inCore, and Python objects are read before it or
 * created after it.
 */
#include "master_points.h"

#include "Project/wrappers/PointConstraint.h"

#include <Rirediro/ErrorHandling/VUVI_ErrorDetector.h>
#include <Rirediro/Layers/Contour.h>
#include <Rirediro/Layers/ControlPoint.h>

using namespace Binding;

namespace {

// A handle copied out of a Python object of type T, if it is one.
template <typename T>
bool copyHandle(PyObject* object, boost::optional<T>& out)
{
    // Gives false only on a type mismatch; a matching object whose C++ side is gone still gives
    // true with out left empty, and isValid's raised error is left for the caller to find.
    if (!PyObject_TypeCheck(object, pyType<T>()))
        return false;
    if (Shiboken::Object::isValid(object, true))
        out = *cppPointer<T>(object);
    return true;
}

} // namespace

PyObject* masterPointOf(const ShapeHandle<Rirediro::ControlPoint>& point)
{
    boost::optional<XControlPoint> xspline;
    boost::optional<BezierControlPoint> bezier;
    // The optionals carry the result out of the core call, so toPython runs only after inCore
    // returns.
    Runtime::inCore([&] {
        const boost::shared_ptr<Rirediro::ControlPoint> master = Python::masterPointOf(*point.handledObject());
        const boost::shared_ptr<Rirediro::Contour> contour = master ? master->contour() : nullptr;
        // No master, or a master whose contour is neither X-spline nor Bezier, leaves both
        // optionals empty, and the function returns None.
        if (contour && contour->kind() == Rirediro::Contour::XSpline)
            xspline = XControlPoint(master, point.projectManager());
        else if (contour && contour->kind() == Rirediro::Contour::Bezier)
            bezier = BezierControlPoint(master, point.projectManager());
    });
    if (xspline)
        return toPython(*xspline);
    if (bezier)
        return toPython(*bezier);
    Py_RETURN_NONE;
}

PyObject* setMasterPoint(const ShapeHandle<Rirediro::ControlPoint>& point, PyObject* master, float time,
                         const View& view, bool lockTangents, const char* source, int line)
{
    boost::optional<BezierControlPoint> bezier;
    boost::optional<XControlPoint> xspline;
    // Bezier is tried first and || stops there on a match, so at most one of the two optionals is
    // filled.
    const bool known = copyHandle(master, bezier) || copyHandle(master, xspline);
    if (PyErr_Occurred())
        return nullptr; // a deleted Python object
    // None is not an error: it leaves leader null, and setPointConstraint is still called with the
    // null leader.
    const bool none = master == Py_None;
    Runtime::inCore([&] {
        const boost::shared_ptr<Rirediro::ControlPoint> follower = point.handledObject();
        const boost::shared_ptr<VUVI_ProjectManager> project = PyHandle<void>::fromWeakToShared(point.projectManager());
        boost::shared_ptr<Rirediro::ControlPoint> leader;
        // The leader is looked up in the follower's project, found from the follower's own project
        // manager.
        if (bezier)
            leader = bezier->handledObjectIn(*project);
        else if (xspline)
            leader = xspline->handledObjectIn(*project);
        else if (!known && !none)
            VUVI_ErrorDetector::instance()->checkNotNull(false, QString::fromLatin1(source), line,
                                                         QStringLiteral("false"), QStringLiteral("Wrong argument type"));
        // The time and view become a Prm::Context, so the constraint is set at that frame and
        // view.
        const Prm::Context context = Python::contextOf(time, view);
        Python::setPointConstraint(leader, follower, project.get(), context, lockTangents);
    });
    Py_RETURN_NONE;
}
