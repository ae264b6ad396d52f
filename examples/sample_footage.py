"""Footage for the examples, written into a folder the example chooses.

make_sequence writes a numbered PNG sequence of a square of noise that
moves a few pixels a frame: something to look at, key and track.
make_lid_shot writes a lid printed with noise that turns, drifts and
tilts (lid_motion), and make_poster a picture with alpha to put on it.
"""
import os

import numpy
from PySide2 import QtGui


def make_sequence(folder, name="plate", frames=8, first=1001, size=(96, 64), step=(3, 1)):
    """Writes name.<first>.png ... into folder; returns the first file's path."""
    os.makedirs(folder, exist_ok=True)
    noise = numpy.random.default_rng(7).integers(0, 256, (24, 24), dtype=numpy.uint8)
    width, height = size
    for index in range(frames):
        pixels = numpy.full((height, width, 3), 40, dtype=numpy.uint8)
        left, top = 12 + step[0] * index, 16 + step[1] * index
        pixels[top:top + 24, left:left + 24, 0] = noise
        pixels[top:top + 24, left:left + 24, 1] = 255 - noise
        image = QtGui.QImage(pixels.data, width, height, width * 3, QtGui.QImage.Format_RGB888)
        image.save(os.path.join(folder, "%s.%04d.png" % (name, first + index)))
    return os.path.join(folder, "%s.%04d.png" % (name, first))


# The lid of make_lid_shot at frame 0: its corners, clockwise from the top-left.
LID_CORNERS = [(48.0, 36.0), (112.0, 36.0), (112.0, 84.0), (48.0, 84.0)]


def lid_motion(frame):
    """The 3 x 3 matrix that carries the lid from frame 0 to `frame`: a
    turn, a drift and a tilt that grow frame by frame."""
    turn = numpy.radians(1.5 * frame)
    centre = numpy.array([[1.0, 0.0, 80.0], [0.0, 1.0, 60.0], [0.0, 0.0, 1.0]])
    moved = numpy.array([[numpy.cos(turn), -numpy.sin(turn), 1.8 * frame],
                         [numpy.sin(turn), numpy.cos(turn), 0.9 * frame],
                         [0.0004 * frame, 0.0002 * frame, 1.0]])
    return centre @ moved @ numpy.linalg.inv(centre)


def make_lid_shot(folder, name="plate", frames=8, size=(160, 120)):
    """Writes name.1001.png ...: a lid printed with smooth noise, turned,
    moved and tilted by lid_motion over a plain table. Returns the first
    file's path."""
    os.makedirs(folder, exist_ok=True)
    rng = numpy.random.default_rng(11)
    left, top, right, bottom = 48, 36, 112, 84
    coarse = rng.uniform(30, 225, ((bottom - top) // 4 + 2, (right - left) // 4 + 2))
    width, height = size
    columns, rows = numpy.meshgrid(numpy.arange(width) + 0.5, numpy.arange(height) + 0.5)
    for index in range(frames):
        # Each pixel's centre carried back to frame 0, the print read there bilinearly.
        back = numpy.linalg.inv(lid_motion(index)) @ numpy.stack([columns.ravel(), rows.ravel(),
                                                                 numpy.ones(columns.size)])
        x, y = back[0] / back[2], back[1] / back[2]
        u, v = (x - left) / 4.0, (y - top) / 4.0
        inside = (x >= left) & (x < right) & (y >= top) & (y < bottom)
        u0, v0 = numpy.clip(numpy.floor(u).astype(int), 0, coarse.shape[1] - 2), \
            numpy.clip(numpy.floor(v).astype(int), 0, coarse.shape[0] - 2)
        fu, fv = numpy.clip(u - u0, 0, 1), numpy.clip(v - v0, 0, 1)
        printed = (coarse[v0, u0] * (1 - fu) * (1 - fv) + coarse[v0, u0 + 1] * fu * (1 - fv)
                   + coarse[v0 + 1, u0] * (1 - fu) * fv + coarse[v0 + 1, u0 + 1] * fu * fv)
        grey = numpy.where(inside, printed, 90.0).reshape(height, width)
        pixels = numpy.ascontiguousarray(numpy.repeat(grey[..., None], 3, 2).round().astype(numpy.uint8))
        image = QtGui.QImage(pixels.data, width, height, width * 3, QtGui.QImage.Format_RGB888)
        image.save(os.path.join(folder, "%s.%04d.png" % (name, 1001 + index)))
    return os.path.join(folder, "%s.1001.png" % name)


def make_poster(folder, name="poster.png", size=(256, 192)):
    """Writes a still picture with an alpha channel: stripes of colour on a
    card whose corners are cut away (transparent). Returns its path."""
    width, height = size
    columns, rows = numpy.meshgrid(numpy.arange(width), numpy.arange(height))
    pixels = numpy.zeros((height, width, 4), numpy.uint8)
    pixels[..., 0] = 40 + 180 * (columns // 32 % 2)
    pixels[..., 1] = 60 + 150 * (rows // 24 % 2)
    pixels[..., 2] = 200
    pixels[..., 3] = 255
    cut = (numpy.minimum(columns, width - 1 - columns) + numpy.minimum(rows, height - 1 - rows)) < 24
    pixels[cut, 3] = 0
    pixels = numpy.ascontiguousarray(pixels)
    image = QtGui.QImage(pixels.data, width, height, width * 4, QtGui.QImage.Format_RGBA8888)
    image.save(os.path.join(folder, name))
    return os.path.join(folder, name)
