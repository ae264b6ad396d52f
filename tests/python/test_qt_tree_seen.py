"""What a script sees of Qt's object tree: parent(), children(), findChild(),
findChildren() and sender() of every QObject give the package's own objects,
objects the script made, or None; never a plain QObject of the core's, which a
script could reparent or delete under every handle of it."""
import json

import pytest
import shiboken2
from PySide2 import QtCore

import plinx._init  # noqa: F401 (starts the core)
import plinx.exporters as e
import plinx.project as p
from conftest import run_embedded, run_python, write_frames


@pytest.fixture(scope="module")
def first_png(tmp_path_factory):
    return write_frames(tmp_path_factory.mktemp("tree") / "footage", count=4, size=(48, 32))


def shown(obj):
    """Whether a script may hold this: None, the package's, or its own."""
    return obj is None or type(obj).__module__.startswith("plinx") or shiboken2.createdByPython(obj)


WAYS = {
    "parent": lambda o: [o.parent()],
    "QObject.parent": lambda o: [QtCore.QObject.parent(o)],
    "children": lambda o: o.children(),
    "QObject.children": lambda o: QtCore.QObject.children(o),
    "findChild": lambda o: [o.findChild(QtCore.QObject)],
    "findChildren": lambda o: o.findChildren(QtCore.QObject),
    "QObject.findChildren": lambda o: QtCore.QObject.findChildren(o, QtCore.QObject),
}


def reachable(roots):
    """Every object the tree shows from the roots, by every way, with what
    showed each: {id: (object, how)}."""
    seen, queue = {}, [(root, "root") for root in roots]
    while queue:
        obj, how = queue.pop()
        if obj is None or id(obj) in seen:
            continue
        seen[id(obj)] = (obj, how)
        if isinstance(obj, QtCore.QObject) and shiboken2.isValid(obj):
            for way, found in WAYS.items():
                queue.extend((item, "%s of %s" % (way, type(obj).__name__)) for item in found(obj))
    return seen


@pytest.fixture(scope="module")
def world(first_png, tmp_path_factory):
    """A project made, tracked, rendered and exported, with the objects a
    script holds of it and QObjects it made and gave Qt parents among them."""
    out = tmp_path_factory.mktemp("tree-out")
    project = p.Project(p.Clip(first_png, "shot"))
    project.set_output_dir(str(out))
    plate = project.clips["shot"]
    layer = project.add_layer(plate, "square")
    layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y))
                                    for x, y in [(8, 6), (30, 6), (30, 24), (8, 24)]])
    project.track_layers(0, project.length - 1, [layer])
    operation = p.RenderInsertOperation()
    rendered = project.render(operation, 0, project.length - 1, [layer])
    exported = project.export_rendered_shapes([layer], p.Grayscale, str(out / "shapes"), ".png", "m_", "",
                                              0, project.length - 1)
    output = project.new_output_clip(plate, "output")
    tracking = layer.tracking_input_clip(True)
    mine = QtCore.QObject(plate)
    mine.setObjectName("mine")
    under_tracking = QtCore.QTimer(tracking)
    objects = dict(project=project, plate=plate, tracking=tracking, rendered=rendered, exported=exported,
                   output=output, operation=operation, watcher=project.progress_watcher,
                   operation_watcher=operation.progress_watcher, colour=plate.color_parameters,
                   mine=mine, under_tracking=under_tracking)
    for family in (e.AbstractTrackingDataExporter, e.AbstractShapeDataExporter, e.AbstractCameraSolveExporter):
        for name, entry in family.registered_exporters().items():
            objects["exporter " + name] = entry
    return objects


def test_every_object_the_tree_shows_is_the_packages_or_the_scripts(world):
    roots = [obj for obj in world.values() if obj is not None]
    application = QtCore.QCoreApplication.instance()
    if application is not None:
        roots.append(application)
    seen = reachable(roots)
    leaked = ["%s (%s), by %s" % (type(obj).__name__, obj.metaObject().className(), how)
              for obj, how in seen.values() if obj is not application and not shown(obj)]
    assert leaked == []
    # What the script made and parented is shown where it is, and nothing is
    # shown twice over in a list.
    assert world["mine"] in world["plate"].children()
    assert world["plate"].findChild(QtCore.QObject, "mine") is world["mine"]
    assert world["under_tracking"].parent() is world["tracking"]
    for obj in roots:
        if isinstance(obj, QtCore.QObject):
            listed = obj.findChildren(QtCore.QObject)
            assert len({id(item) for item in listed}) == len(listed)


@pytest.mark.parametrize("way", ["parent", "QObject.parent"])
def test_a_clip_whose_qt_parent_is_the_core_project_shows_the_project(world, way):
    # The tracking clip is the core project's Qt child; the project's clips
    # are the Project's own.
    for clip in (world["tracking"], world["plate"], world["output"]):
        assert WAYS[way](clip) == [world["project"]]
        assert WAYS[way](clip)[0] is world["project"]
    # A project whose parent nobody gave has none.
    assert WAYS[way](world["project"]) == [None]


def test_the_core_project_is_not_among_its_projects_children(world):
    project = world["project"]
    assert all(type(child).__module__.startswith("plinx") or shiboken2.createdByPython(child)
               for child in project.children())
    # Its clips are its children and found as clips.
    clips = project.findChildren(p.Clip)
    assert world["plate"] in clips and world["output"] in clips


# The four lines a user met, and the ways a script can give up what the
# clip's parent() showed: each later use of the project works or is refused.
CRASH = """
import json, shiboken2
import plinx._init
import plinx.project as p
from PySide2.QtCore import QObject, QCoreApplication, QEvent

project = p.Project(p.Clip(%(first)r, "shot"))
layer = project.add_layer(project.clips["shot"], "l")
clip = layer.tracking_input_clip(True)
parent = %(parent)s
%(action)s
application = QCoreApplication.instance()
if application is not None:
    application.sendPostedEvents(None, QEvent.DeferredDelete)
outcomes = []
for use in (lambda: project.undo_group(), lambda: setattr(project, "frame_rate", 30.0),
            lambda: clip.frame_rate, lambda: layer.name, lambda: project.layers):
    try:
        use()
        outcomes.append("done")
    except RuntimeError:
        outcomes.append("refused")
print(json.dumps([type(parent).__name__, outcomes]))
"""

ACTIONS = {
    "a Qt parent that dies": "parent is not None and parent.setParent(QObject())",
    "deleteLater": "parent is not None and parent.deleteLater()",
    "shiboken2.delete": "parent is not None and shiboken2.delete(parent)",
}


@pytest.mark.parametrize("parent", ["clip.parent()", "QObject.parent(clip)"])
@pytest.mark.parametrize("action", ACTIONS)
def test_what_a_clip_shows_as_its_parent_gives_up_nothing_of_the_core(first_png, parent, action):
    ran = run_python(CRASH % {"first": first_png, "parent": parent, "action": ACTIONS[action]}, timeout=120)
    assert ran.returncode == 0, ran.stdout + ran.stderr
    kind, outcomes = json.loads(ran.stdout.splitlines()[-1])
    # The script's own project, which it may give away: the project is then
    # gone with it, and its handles say so.
    assert kind == "Project"
    assert outcomes in (["done"] * 5, ["refused"] * 5)


APPLICATION = """
import json, shiboken2
import embed_host as host
import plinx._init
import plinx.project as p
from PySide2 import QtCore

host.open_project(%(file)r)
project = p.get_current_project()
layer = project.add_layer(project.clips["shot"], "l", 0)
clip = layer.tracking_input_clip(True)
application = QtCore.QCoreApplication.instance()
found = [application.children(), application.findChildren(QtCore.QObject), [clip.parent(), project.parent()],
         project.findChildren(QtCore.QObject), [QtCore.QObject.parent(project)]]
plain = [QtCore.QObject.metaObject(o).className() for items in found for o in items
         if o is not None and type(o).__module__.startswith("PySide2") and not shiboken2.createdByPython(o)]
parents = [type(clip.parent()).__name__, project.parent()]
for o in [x for x in found[1] if type(x).__module__.startswith("plinx")]:
    o.parent()  # a chain of parents ends
print(json.dumps([plain, parents]))
"""


def test_inside_the_application_its_project_is_shown_by_the_scripts_projects_only(first_png, tmp_path):
    path = tmp_path / "opened.plinx"
    p.Project(p.Clip(first_png, "shot")).save_as(str(path))
    ran = run_embedded(APPLICATION % {"file": str(path)}, tmp_path, timeout=120)
    assert ran.returncode == 0, ran.stdout + ran.stderr
    plain, parents = json.loads(ran.stdout.splitlines()[-1])
    assert plain == []
    # The clip's parent is a Project of the application's project; that
    # Project's own parent, the core project, shows as nothing.
    assert parents == ["Project", None]


# --- Finds over objects the script made, as PySide2 finds them ---------------------------------

FIND = """
import json, sys
from PySide2.QtCore import QObject, QTimer, QRegExp, QRegularExpression
if %(plinx)r:
    import plinx._init
    import plinx.project as p
    root = p.Clip(%(first)r, "shot")
else:
    root = QObject()

def made(cls, name, parent):
    made = cls(parent)
    made.setObjectName(name)
    return made

a = made(QObject, "alpha", root)
c = made(QTimer, "gamma", a)
b = made(QTimer, "beta", root)
d = made(QObject, "alpha", b)
u = made(QObject, "", d)
names = {id(o): n for n, o in dict(a=a, b=b, c=c, d=d, u=u).items()}
# The script's objects by name (a Clip has objects of its own below it).
tag = lambda o: None if o is None else names.get(id(o), "other")
cases = [
    root.findChildren(QObject), root.findChildren(QTimer), root.findChildren(QObject, "alpha"),
    root.findChildren(QObject, ""), root.findChildren(QObject, None), root.findChildren(QObject, QRegExp("^.l")),
    root.findChildren(QObject, QRegularExpression("a$")), root.findChildren(QObject, arg__2="beta"),
    b.findChildren(QObject), [root.findChild(QTimer)], [root.findChild(QObject, "alpha")],
    [root.findChild(QObject, "nope")], [d.findChild(QObject)], root.children(), [u.parent(), c.parent()],
]
print(json.dumps([[tag(o) for o in case if tag(o) != "other"] for case in cases]))
"""


def test_finds_over_the_scripts_objects_answer_as_pyside2s_own(first_png):
    """The same tree of the script's objects, below a Clip with the package
    loaded and below a plain QObject in an interpreter without it."""
    answers = []
    for with_plinx in (False, True):
        ran = run_python(FIND % {"plinx": with_plinx, "first": first_png})
        assert ran.returncode == 0, ran.stdout + ran.stderr
        answers.append(json.loads(ran.stdout.splitlines()[-1]))
    assert answers[1] == answers[0]
    # Level by level for findChild, depth first for findChildren, as Qt finds.
    assert answers[0][0] == ["a", "c", "b", "d", "u"]
    assert answers[0][9] == ["b"]


def test_a_find_refuses_what_is_not_a_type_or_a_name():
    holder = QtCore.QObject()
    with pytest.raises(TypeError):
        holder.findChildren(5)
    with pytest.raises(TypeError):
        holder.findChildren(QtCore.QObject, 5)
    with pytest.raises(TypeError):
        holder.findChild(QtCore.QObject, "a", "b")
    # The object a call would read is gone.
    shiboken2.delete(holder)
    for way in WAYS.values():
        with pytest.raises(RuntimeError):
            way(holder)


def test_a_slot_sees_the_watcher_that_sent_its_signal(world):
    watcher = world["watcher"]
    senders = []

    class Listener(QtCore.QObject):
        @QtCore.Slot(int)
        def on_status(self, value):
            senders.append(self.sender())

    listener = Listener()
    watcher.progress_status.connect(listener.on_status)
    try:
        project = world["project"]
        project.track_layers(0, 1, project.layers)
    finally:
        watcher.progress_status.disconnect(listener.on_status)
    assert senders and all(sender is watcher for sender in senders)
    assert listener.sender() is None
