"""Undo and redo put back exactly what was there, keyframes included, also
once the edited layer has been rebuilt: taken out and put back by undo, or
made, undone and made again."""
import random

import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p

X, B = p.XControlPointData, p.BezierControlPointData


class Scene:
    """Layer B with a leader point, group G, then layer A with a Bezier square
    whose third point follows the leader: every edit below changes A. A
    crowd puts that many layers behind B and in front of A, so that A is
    taken out and put back in the middle of a long list."""

    def __init__(self, project, tmp_path, crowd=0):
        self.project = project
        self.path = str(tmp_path / "scene.plinx")
        plate = project.clips["shot"]
        for index in range(crowd):
            project.add_layer(plate, "behind %d" % index)
        self.b = project.add_layer(plate, "B")
        self.b.add_xspline_contour(0.0, [X(x=50.0, y=60.0)])
        self.group = project.add_group("G")
        project.add_layer(plate, "A")
        self.a.add_bezier_contour(0.0, [B(x=0.0, y=0.0), B(x=10.0, y=0.0), B(x=10.0, y=10.0), B(x=0.0, y=10.0)])
        self.point(2).set_master_point(self.leader())  # for the release
        for index in range(crowd):
            project.add_layer(plate, "in front %d" % index)
        self.steps_since_a = 3 + crowd  # A's making, its contour, the constraint and the crowd in front
        # Edits at a frame where nothing has keys yet (tracking ends there).
        project.track_layers(0, 3, [])

    @property
    def a(self):
        """A as it is now: undo may have rebuilt it."""
        found, = self.project.find_layers("A") + self.project.find_layers("renamed")
        return found

    def point(self, index):
        return self.a.contours[0].control_point(index)

    def leader(self):
        return self.b.contours[0].control_point(0)

    def saved(self):
        self.project.save_as(self.path)
        with open(self.path, encoding="utf-8") as saved:
            return saved.read()

    def undo(self, times=1):
        for _ in range(times):
            self.project.undo_group().undo()

    def redo(self, times=1):
        for _ in range(times):
            self.project.undo_group().redo()


EDITS = {
    "link to track": lambda s: setattr(s.a, "link_to_track", s.b),
    "name": lambda s: setattr(s.a, "name", "renamed"),
    "matte colour": lambda s: setattr(s.a, "matte_color", (0.0, 0.5, 1.0)),
    "z order": lambda s: setattr(s.a, "z_order", 0),
    "parent": lambda s: s.a.set_parent(s.group),
    "point data": lambda s: s.point(1).set_point_data(3.0, B(x=4.0, y=5.0)),
    "point data in another view": lambda s: s.point(1).update_point_data(0.0, B(x=4.0, y=5.0, edge_width=443.32),
                                                                         p.View(2)),
    "master point": lambda s: s.point(1).set_master_point(s.leader()),
    "master point, tangents locked": lambda s: s.point(1).set_master_point(s.leader(), 3.0, p.View(0), True),
    "master point released": lambda s: s.point(2).set_master_point(None),
    "contour": lambda s: s.a.add_xspline_contour(3.0, [X(x=1.0, y=2.0), X(x=3.0, y=4.0)]),
    "point removed": lambda s: s.point(0).remove(),
}


def plain(scene, edit):
    before = scene.saved()
    edit(scene)
    after = scene.saved()
    return before, after


def after_removal(scene, edit):
    before, after = plain(scene, edit)
    scene.a.remove()
    scene.undo()  # A comes back as a new object
    assert scene.saved() == after
    return before, after


def after_remaking(scene, edit):
    before, after = plain(scene, edit)
    scene.undo()
    scene.undo(scene.steps_since_a)
    scene.redo(scene.steps_since_a)  # A and its contour made again, as new objects
    assert scene.saved() == before
    scene.redo()
    return before, after


def rebuilt_first(scene, edit):
    """A is rebuilt before the edit, and remade after it: the constraint's
    redo then gives the points the states they had before any rebuild."""
    scene.a.remove()
    scene.undo()
    before, after = plain(scene, edit)
    scene.undo()
    scene.undo(scene.steps_since_a)
    scene.redo(scene.steps_since_a)
    assert scene.saved() == before
    scene.redo()
    return before, after


@pytest.mark.parametrize("crowd", [0, 30], ids=["alone", "among 60 layers"])
@pytest.mark.parametrize("rebuild", [plain, after_removal, after_remaking, rebuilt_first])
@pytest.mark.parametrize("name", sorted(EDITS))
def test_undo_and_redo_give_back_the_saved_project_exactly(project, tmp_path, name, rebuild, crowd):
    scene = Scene(project, tmp_path, crowd)
    before, after = rebuild(scene, EDITS[name])
    assert after != before
    assert scene.saved() == after
    for _ in range(2):
        scene.undo()
        assert scene.saved() == before
        scene.redo()
        assert scene.saved() == after


# Each move keeps only the keys it changed for undo: putting them back, one
# move after another, still gives back each saved state exactly.
MOVES = 40


def rebuilt_by_removal(scene):
    scene.a.remove()
    scene.undo()  # A comes back as a new object


@pytest.mark.parametrize("rebuild", [lambda scene: None, rebuilt_by_removal])
@pytest.mark.parametrize("index", [1, 2])  # a free point and one that follows the leader
def test_a_point_moved_at_successive_frames_undoes_and_redoes_move_by_move(project, tmp_path, index, rebuild):
    scene = Scene(project, tmp_path)
    states = [scene.saved()]
    for frame in range(MOVES):
        data = B(x=frame * 0.5, y=-float(frame), handle_offset_forward=(1.0, float(frame)))
        scene.point(index).set_point_data(4.0 + frame, data)
        states.append(scene.saved())
    assert states[-1] != states[0]
    rebuild(scene)
    assert scene.saved() == states[-1]
    for state in reversed(states[:-1]):
        scene.undo()
        assert scene.saved() == state
    for state in states[1:]:
        scene.redo()
        assert scene.saved() == state


# Point edits in a project of three views, among constraints, rebuilds of
# the layer and its remaking, in long runs of undo and redo: each step gives
# back the state it must, keys made at new frames, keys moved to new values,
# keys taken away by undo. A point never written and one rebuilt from the
# saved form hold the same state in two ways, and the steps meet it either way.
RUN_STEPS = 200
FRAMES = [0.0, 1.0, 2.5, 3.0, 4.0]


def random_point_data(rng):
    fields = {"x": rng.uniform(-50.0, 50.0), "y": rng.uniform(-50.0, 50.0), "edge_width": rng.uniform(0.0, 900.0),
              "edge_angle_ratio": rng.uniform(0.0, 1.0), "corner": rng.random() < 0.5,
              "handle_offset_forward": (rng.uniform(-5.0, 5.0), rng.uniform(-5.0, 5.0))}
    chosen = rng.sample(sorted(fields), rng.randint(1, 3))
    return B(**{name: round(fields[name], 2) if isinstance(fields[name], float) else fields[name]
                for name in chosen})


def random_edit(rng, scene):
    roll = rng.random()
    if roll < 0.75:
        point = scene.point(rng.randrange(4))
        write = rng.choice([point.set_point_data, point.update_point_data])
        write(rng.choice(FRAMES), random_point_data(rng), p.View(rng.randrange(3)))
    elif roll < 0.9:
        scene.point(rng.randrange(4)).set_master_point(rng.choice([scene.leader(), None]))
    else:
        scene.a.remove()


@pytest.mark.parametrize("seed", range(6))
def test_long_runs_of_point_edits_over_several_views_undo_and_redo_exactly(project, tmp_path, seed):
    rng = random.Random(seed)
    project.views = [p.ViewInfo("Left", "L"), p.ViewInfo("Right", "R"), p.ViewInfo("Centre", "C")]
    scene = Scene(project, tmp_path)
    # Runs reach back past A's making, which is remade as new objects.
    states = [scene.saved()]
    for _ in range(scene.steps_since_a):
        scene.undo()
        states.insert(0, scene.saved())
    scene.redo(scene.steps_since_a)
    at = len(states) - 1
    for step in range(RUN_STEPS):
        roll = rng.random()
        if roll < 0.4:
            if project.find_layers("A") and scene.a.contours:
                random_edit(rng, scene)
                states[at + 1:] = [scene.saved()]
                at += 1
                continue
            roll = 0.5 if at == len(states) - 1 else 0.9  # no A to edit: a step back or forth
        if roll < 0.7:
            run = min(at, rng.choice([1, 2, 5, 12, at]))
            scene.undo(run)
            at -= run
        else:
            run = min(len(states) - 1 - at, rng.choice([1, 2, 5, 12, len(states)]))
            scene.redo(run)
            at += run
        assert scene.saved() == states[at], "step %d" % step
