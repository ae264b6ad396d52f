/*
 * Gives scripts one shared API object that moves an action's proxy, shows clips and views in the
 * application's viewer, and reads or sets the current project's frame. Core data (clip ids,
 * project frames) is read under the core lock, while viewer calls run without it. The current
 * project is only found on the application thread, so elsewhere frame reads give 0 and frame
 * writes do nothing.
 */
#include "PyAPI.h"

#include "Bootstrap.h"

#include "Runtime/CoreLock.h"

#include <Bsc/ProxyObject.h>
#include <GUI/ViewManager.h>
#include <Rirediro/Clips/VUVI_Clip.h>
#include <Rirediro/Project/ProjectProperties.h>
#include <Rirediro/Project/VUVI_FrameManager.h>
#include <Rirediro/Project/VUVI_ProjectManager.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace GUI {
namespace Python {

namespace {

// The two signals an action relays to its proxy, in the order they are moved.
const char* const s_relayedSignals[] = {"2triggered()", "2toggled( bool )"};

// A time as a frame number: truncated toward zero, within int.
int frameOf(double time)
{
    if (std::isnan(time))
        return 0;
    // Clamping before the cast keeps out-of-range doubles defined: 3.9 gives 3, -2.7 gives -2, and
    // 1e12 gives INT_MAX.
    return int(std::clamp(std::trunc(time), double(INT_MIN), double(INT_MAX)));
}

} // namespace

PyAPI* PyAPI::instance()
{
    static PyAPI api;
    return &api;
}

PyAPI::PyAPI()
{
    qRegisterMetaType<QAction*>();
    qRegisterMetaType<View>("View");
}

QVariant PyAPI::swapQActionProxy(QAction* action, QAction* newProxy)
{
    // An empty QVariant answers a null argument or an action without a proxy; otherwise the old
    // proxy is returned.
    if (!action || !newProxy)
        return QVariant();
    const QPointer<QAction> oldProxy = Bsc::proxyObject<QAction>(action);
    if (!oldProxy)
        return QVariant();
    // Both signals leave the old proxy and reach the new one before the property is rewritten, so
    // later proxy lookups find the new proxy.
    for (const char* signal : s_relayedSignals) {
        QObject::disconnect(action, signal, oldProxy.data(), signal);
        QObject::connect(action, signal, newProxy, signal, Qt::AutoConnection);
    }
    action->setProperty(Bsc::ProxyObjectProperty, QVariant::fromValue(QPointer<QAction>(newProxy)));
    return QVariant::fromValue<QAction*>(oldProxy.data());
}

void PyAPI::setDisplayedClip(Clip* clip)
{
    if (!clip)
        return;
    unsigned int id = 0;
    {
        // The lock is dropped before the viewer is told the id.
        const Runtime::CoreLock core;
        id = clip->internalClip()->clipID();
    }
    // The viewer is the application's, not the core's.
    ViewManager::get().setClipToDisplay(id);
}

void PyAPI::setDisplayedView(View view)
{
    ViewManager::get().setView(view.getView());
}

QVariant PyAPI::displayedClip()
{
    return QVariant(ViewManager::get().currentViewClip());
}

QVariant PyAPI::displayedView()
{
    return QVariant::fromValue(View(ViewManager::get().view()));
}

int PyAPI::currentFrame()
{
    const Runtime::CoreLock core;
    const VUVI_ProjectManager* project = currentProjectManager();
    return project ? frameOf(project->currentFrame().time.toDouble()) : 0;
}

void PyAPI::setCurrentFrame(int frame)
{
    const Runtime::CoreLock core;
    VUVI_ProjectManager* project = currentProjectManager();
    if (!project)
        return;
    // Only the upper bound is applied, in 64 bits: with a length of 100, frame 250 becomes 99.
    const qint64 last = qint64(project->projectProperties().length()) - 1;
    const qint64 chosen = std::min<qint64>(frame, last);
    project->frameManager().setCurrentFrame(
        Prm::Context(Prm::Time::fromDouble(double(chosen)), project->currentFrame().view, 3));
}

} // namespace Python
} // namespace GUI

GUI::Python::PyAPI* getPythonAPI()
{
    return GUI::Python::PyAPI::instance();
}
