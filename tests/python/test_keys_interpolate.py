"""Keyed values between their keys, as a script sees them: the points of a shape
and other real-valued parameters move linearly from key to key, counts and flags
hold; files that say a key holds keep it holding; undo, save and reopen keep what
the keys say."""
import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p

B = p.BezierControlPointData

# A point keyed at (30, 30) on frame 1 and (48, 39) on frame 10 passes
# through these positions: a ninth of the way a frame.
BETWEEN = [(1.0, (30.0, 30.0)), (5.0, (38.0, 34.0)), (7.25, (42.5, 36.25)), (10.0, (48.0, 39.0)),
           (12.0, (48.0, 39.0))]


@pytest.fixture
def point(project):
    layer = project.add_layer(project.clips["shot"], "shape")
    contour = layer.add_bezier_contour(1.0, [B(x=30.0, y=30.0), B(x=60.0, y=30.0), B(x=60.0, y=60.0)])
    moving = contour.control_point(0)
    moving.set_point_data(10.0, B(x=48.0, y=39.0))
    return moving


def position(point, frame):
    data = point.get_point_data(frame)
    return data.x, data.y


def assert_moves_linearly(point):
    for frame, expected in BETWEEN:
        assert position(point, frame) == pytest.approx(expected), frame


def test_a_bezier_point_moves_linearly_between_its_keys(point):
    assert_moves_linearly(point)
    # Its handles are keyed with it, and move the same way.
    x = point.parameter(["x"])
    assert point.parameter(["backwardX"]).get(5.0) == pytest.approx(x.get(5.0))


def test_a_real_parameter_set_at_two_frames_reads_the_value_between(point):
    weight = point.parameter(["edgeWidth"])  # a float parameter
    x = point.parameter(["x"])               # a double one
    weight.set(2.0, 20.0)
    weight.set(12.0, 30.0)
    x.set(100.0, 20.0)
    assert weight.get(25.0) == pytest.approx(7.0)
    assert x.get(15.0) == pytest.approx(48.0 + 52.0 * 5 / 10)


def test_counts_and_flags_hold_their_key_until_the_next(project, point):
    units = project.clips["shot"].base_parameter_set(["camera"])["filmBackUnits"]
    units.set(0, 10.0)
    units.set(2, 20.0)
    assert [units.get(t) for t in (10.0, 15.0, 19.9, 20.0)] == [0, 0, 0, 2]
    corner = point.parameter(["corner"])
    corner.set(False, 1.0)
    corner.set(True, 10.0)
    assert [corner.get(t) for t in (1.0, 5.0, 9.9, 10.0)] == [False, False, False, True]


def test_undo_and_redo_keep_the_keys_movement(project, point):
    group = project.undo_group()
    point.set_point_data(20.0, B(x=0.0, y=0.0))
    assert position(point, 15.0) == pytest.approx((24.0, 19.5))
    group.undo()
    assert position(point, 15.0) == pytest.approx((48.0, 39.0))
    assert_moves_linearly(point)
    group.redo()
    assert position(point, 15.0) == pytest.approx((24.0, 19.5))
    assert position(point, 5.0) == pytest.approx((38.0, 34.0))


_reopened = []  # the projects the reopened points belong to, alive for the test


def reopened_point(path):
    _reopened.append(p.Project(path))
    return _reopened[-1].layers[0].contours[0].control_point(0)


def test_saving_and_reopening_keep_the_movement_and_files_that_hold_still_hold(project, point, tmp_path):
    path = tmp_path / "moving.plinx"
    project.save_as(str(path))
    text = path.read_text()
    assert "constant" not in "\n".join(line for line in text.splitlines() if "keyframes" in line and ".x." in line)
    assert_moves_linearly(reopened_point(str(path)))

    # The same project as a version that keyed every real value to hold
    # wrote it: its shapes still jump on the frame of their next key.
    held = tmp_path / "held.plinx"
    held.write_text("\n".join(line.replace(", linear )", ", constant )") if "keyframes" in line else line
                              for line in text.splitlines()) + "\n")
    holding = reopened_point(str(held))
    assert [position(holding, t) for t in (1.0, 5.0, 9.9, 10.0)] == [(30.0, 30.0)] * 3 + [(48.0, 39.0)]
    # A key added after a held one holds too.
    holding.set_point_data(20.0, B(x=0.0, y=0.0))
    assert position(holding, 15.0) == (48.0, 39.0)
