"""Footage for the examples, written into a folder the example chooses.

make_sequence writes a numbered PNG sequence of a square of noise that
moves a few pixels a frame: something to look at, key and track.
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
