"""Interlaced footage: in every mode the API takes, a clip reads frames of the
size and number its info states, each the field of a picture that Pillow
wrote; and a render over it keeps every field it renders, its clip reading
back what was rendered."""
import os

import numpy
import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p
from conftest import rgb_frame

WIDTH, HEIGHT, FILES = 40, 24, 3
MODES = [mode for name, mode in sorted(p.InterlaceMode.values.items(), key=lambda item: int(item[1]))]
LOWER_FIRST = {p.LowerFieldFirst} | {mode for mode in MODES if "LoFirst" in str(mode)}


def write_pictures(folder):
    """Pictures whose every row differs from every other, in every file."""
    from PIL import Image
    folder.mkdir()
    pictures = []
    for index in range(FILES):
        rows = numpy.arange(HEIGHT)[:, None] * 5 + index * 120
        picture = numpy.stack([rows % 256 + 0 * numpy.arange(WIDTH)[None, :],
                               numpy.broadcast_to(numpy.arange(WIDTH)[None, :] * 6, (HEIGHT, WIDTH)),
                               numpy.full((HEIGHT, WIDTH), 40 * index)], axis=2).astype(numpy.uint8)
        Image.fromarray(picture).save(str(folder / ("shot.%04d.png" % (index + 1))))
        pictures.append(picture)
    return pictures


def expected_fields(pictures, mode):
    """Each picture's two fields, the first in time first."""
    if mode == p.NotInterlaced:
        return pictures
    first, second = (1, 0) if mode in LOWER_FIRST else (0, 1)
    return [field for picture in pictures for field in (picture[first::2], picture[second::2])]


@pytest.mark.parametrize("mode", MODES, ids=str)
def test_a_clip_reads_what_its_info_states(tmp_path, mode):
    pictures = write_pictures(tmp_path / "footage")
    project = p.Project(p.Clip(str(tmp_path / "footage" / "shot.0001.png"), "shot", True), mode)
    clip = project.clips["shot"]
    expected = expected_fields(pictures, mode)
    width, height = clip.frame_size
    assert project.length == len(expected)
    for number, field in enumerate(expected):
        read = rgb_frame(clip, number)
        assert read is not None and read.shape == (height, width, 3), number
        assert numpy.array_equal(read, field), number
    assert clip.image(len(expected)) is None


def square_layer(project, clip):
    """A layer away from the pictures' middle rows, where renders change nothing."""
    layer = project.add_layer(clip, "corner")
    layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y))
                                    for x, y in [(1, 1), (6, 1), (6, 3), (1, 3)]])
    return layer


@pytest.mark.parametrize("mode", [p.NotInterlaced, p.UpperFieldFirst, p.LowerFieldFirst,
                                  p.InterlaceMode._32PulldownUpFirstAA], ids=str)
@pytest.mark.parametrize("kind", [p.RenderInsertOperation, p.RenderStabilizeOperation,
                                  p.RenderRemoveOperation, p.RenderReorientOperation], ids=lambda k: k.__name__)
def test_a_render_keeps_every_field_it_renders(tmp_path, mode, kind):
    write_pictures(tmp_path / "footage")
    project = p.Project(p.Clip(str(tmp_path / "footage" / "shot.0001.png"), "shot", True), mode)
    project.set_output_dir(str(tmp_path / "out"))
    plate = project.clips["shot"]
    layer = square_layer(project, plate)
    last = project.length - 1
    rendered = project.render(kind(), 0, last, [layer])
    assert rendered.frame_size == plate.frame_size
    prefix = rendered.get_info(0).prefix
    assert len([name for name in os.listdir(str(tmp_path / "out")) if name.startswith(prefix)]) == last + 1
    frames = [rgb_frame(rendered, number) for number in range(last + 1)]
    assert all(read is not None and read.shape[:2] == plate.frame_size[::-1] for read in frames)
    # Rows the render leaves alone keep the field it rendered: each frame
    # its own, none read as another's.
    middle = slice(plate.frame_size[1] // 2 - 2, plate.frame_size[1] // 2 + 2)
    for number, read in enumerate(frames):
        source = rgb_frame(plate, number)
        assert numpy.abs(read[middle, 10:30].astype(int) - source[middle, 10:30].astype(int)).max() <= 1, number
    # Saved and opened again, the clip reads the same frames.
    project.save_as(str(tmp_path / "rendered.plinx"))
    again = p.Project(str(tmp_path / "rendered.plinx"))
    reopened = again.clips[rendered.name]
    assert all(numpy.array_equal(rgb_frame(reopened, number), read) for number, read in enumerate(frames))
