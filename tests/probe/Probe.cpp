/*
 * Implements the probe's C++ side: file-static atomics that ~Sample updates and two getters read,
 * a Canvas that owns the Shape pointers added to it, free helpers that run one shape operation and
 * report ranToEnd(), synchronous event delivery through QCoreApplication::sendEvent, and Part
 * objects made on demand.
 */
#include "Probe.h"

#include <sbkpython.h>

#include <QCoreApplication>
#include <QEvent>

#include <atomic>

bool lockHeld()
{
    return PyGILState_Check() != 0;
}

namespace {
std::atomic<int> s_sampleDeaths{0};
std::atomic<bool> s_lastSampleDeathHeldLock{false};
} // namespace

int sampleDeaths()
{
    return s_sampleDeaths.load();
}

bool lastSampleDeathHeldLock()
{
    return s_lastSampleDeathHeldLock.load();
}

Sample::~Sample()
{
    // The flag is stored before the count rises, so a reader that sees the new count sees this
    // death's flag or a later one.
    s_lastSampleDeathHeldLock.store(lockHeld());
    ++s_sampleDeaths;
}

QString Sample::describe(const QString& prefix, int width, bool upper) const
{
    // A positive width right-aligns: prefix "> ", text "ab", width 4 gives "> " + "  ab".
    QString text = prefix + QStringLiteral("%1").arg(m_text, width);
    return upper ? text.toUpper() : text;
}

QString Shape::describe() const
{
    return QStringLiteral("%1:%2").arg(name()).arg(area());
}

Canvas::~Canvas()
{
    // Canvas deletes every shape still held, so a shape removed with take() is not deleted here.
    for (Shape* shape : m_shapes)
        delete shape;
}

void Canvas::add(Shape* shape)
{
    if (shape)
        m_shapes.push_back(shape);
}

Shape* Canvas::at(int index) const
{
    // A negative or too-large index gives null instead of reading past the vector; take() and the
    // Python subscript rely on this.
    return index >= 0 && index < count() ? m_shapes[std::size_t(index)] : nullptr;
}

Shape* Canvas::take(int index)
{
    Shape* shape = at(index);
    if (shape)
        m_shapes.erase(m_shapes.begin() + index);
    return shape;
}

QString Canvas::describeAll() const
{
    QStringList parts;
    for (const Shape* shape : m_shapes)
        parts << shape->describe();
    // A Square(1) and a Circle(1) give "square:1,shape:3", since Circle keeps the base name().
    return parts.join(QLatin1Char(','));
}

QString describeShape(const Shape* shape)
{
    return shape ? shape->describe() : QStringLiteral("nothing");
}

bool drawShape(Shape* shape, int times)
{
    if (!shape)
        return false;
    shape->draw(times);
    // ranToEnd() reads m_ranToEnd, which stays true unless a wrapper stored a routing result in
    // it.
    return shape->ranToEnd();
}

bool resetShape(Shape* shape)
{
    if (!shape)
        return false;
    shape->reset();
    return shape->ranToEnd();
}

bool Emitter::deliver(int type)
{
    // sendEvent is synchronous, so a stack event lives long enough.
    QEvent event{QEvent::Type(type)};
    return QCoreApplication::sendEvent(this, &event);
}

int deliverMany(QObject* receiver, int type, int count)
{
    int accepted = 0;
    // A null receiver or a count of 0 or less returns 0.
    for (int i = 0; i < count && receiver; ++i) {
        QEvent event{QEvent::Type(type)};
        accepted += QCoreApplication::sendEvent(receiver, &event) ? 1 : 0;
    }
    return accepted;
}

Part* Emitter::part()
{
    // m_partMade stays true after the Part dies, so a later call returns the nulled QPointer
    // instead of making a new Part.
    if (!m_partMade) {
        m_partMade = true;
        m_part = new Part(this);
    }
    return m_part.data();
}

Part* keptPart()
{
    // A function-local static is made once; with no parent, no QObject deletes it.
    static Part* const kept = [] {
        auto* part = new Part(nullptr);
        part->setObjectName(QStringLiteral("kept"));
        return part;
    }();
    return kept;
}

