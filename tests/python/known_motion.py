"""Synthetic footage of known motion, written as PNG sequences by numpy and
OpenCV, for measuring a tracker in pixels.

A scene is drawn once at SUPER times the frame's resolution; frame f is that
picture carried by the motion of frame f (a 3 x 3 matrix of clip pixels:
origin at the image's top-left corner, pixel (i, j) covering [i, i + 1) x
[j, j + 1)) and averaged down, so edges land where the motion puts them to a
small fraction of a pixel. Noise, gain, blur and occluders come after."""
import math
import os
from dataclasses import dataclass, field

import cv2
import numpy

SUPER = 4


def translation(dx, dy):
    return numpy.array([[1.0, 0.0, dx], [0.0, 1.0, dy], [0.0, 0.0, 1.0]])


def about(centre, linear):
    """The 3 x 3 `linear` part applied about `centre`."""
    return translation(*centre) @ linear @ translation(-centre[0], -centre[1])


def rotation(degrees):
    a = math.radians(degrees)
    return numpy.array([[math.cos(a), -math.sin(a), 0.0], [math.sin(a), math.cos(a), 0.0], [0.0, 0.0, 1.0]])


def scaling(factor):
    return numpy.diag([factor, factor, 1.0])


def tilt(amount):
    """A perspective turn: the right side recedes by `amount` per pixel."""
    return numpy.array([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [amount, 0.0, 1.0]])


def mapped(matrix, points):
    out = []
    for x, y in points:
        u, v, w = matrix @ numpy.array([x, y, 1.0])
        out.append((u / w, v / w))
    return out


def corner_error(track, truth, corners):
    """Largest distance between `corners` carried by `track` and by `truth`
    (infinite where there is no track)."""
    if track is None:
        return math.inf
    return max(math.dist(a, b) for a, b in zip(mapped(numpy.asarray(track), corners), mapped(truth, corners)))


@dataclass
class Sequence:
    """What a case needs: the frames' size, the patch (left, top, side), how
    it looks, its motion per frame, and what happens to the pictures."""
    name: str
    motion: object                  # frame -> 3 x 3 matrix
    look: str = "textured"          # "textured" or "plain"
    size: tuple = (160, 120)
    patch: tuple = (24, 30, 40)
    margin: float = 2.0             # of the contour round the patch
    noise: float = 0.0              # grey levels (standard deviation)
    gain: float = 0.0               # brightness change a frame (0.02: 2 %)
    blur: float = 0.0               # Gaussian blur, pixels of sigma a frame
    occluder: bool = False          # a bar crossing part of the patch
    model: int = cv2.MOTION_TRANSLATION  # ECC's motion model that fits the motion
    seed: int = 5
    extra: dict = field(default_factory=dict)

    def contour(self):
        """The contour's four corners round the patch in the first frame."""
        left, top, side = self.patch
        a, b = left - self.margin, left + side + self.margin
        c, d = top - self.margin, top + side + self.margin
        return [(a, c), (b, c), (b, d), (a, d)]

    def scene(self):
        """The first frame's picture at SUPER times its resolution."""
        width, height = self.size
        left, top, side = (SUPER * v for v in self.patch)
        picture = numpy.full((SUPER * height, SUPER * width), 40.0, numpy.float32)
        if self.look == "plain":
            picture[top:top + side, left:left + side] = 250.0
        else:
            # Blobs about three pixels across: finer detail than that
            # aliases, and no tracker can place it to a fraction of a pixel.
            cells = side // (3 * SUPER) + 4
            grain = numpy.random.default_rng(self.seed).uniform(0.0, 1.0, (cells, cells)).astype(numpy.float32)
            grain = cv2.resize(grain, None, fx=3 * SUPER, fy=3 * SUPER, interpolation=cv2.INTER_CUBIC)
            grain = cv2.GaussianBlur(grain, (0, 0), SUPER * 1.0)
            grain = grain[6 * SUPER:6 * SUPER + side, 6 * SUPER:6 * SUPER + side]
            grain = (grain - grain.min()) / (grain.max() - grain.min())
            picture[top:top + side, left:left + side] = 60.0 + 170.0 * grain
        return picture

    def frame(self, index, scene=None, top=255):
        """Frame `index` as 8-bit grey, or as grey whose full intensity is
        `top` (65535: 16-bit) rounded to that precision."""
        scene = self.scene() if scene is None else scene
        width, height = self.size
        # Clip pixels to the fine picture's pixel centres on integers.
        fine = numpy.array([[SUPER, 0.0, -0.5], [0.0, SUPER, -0.5], [0.0, 0.0, 1.0]])
        moved = cv2.warpPerspective(scene, fine @ self.motion(index) @ numpy.linalg.inv(fine),
                                    (SUPER * width, SUPER * height), flags=cv2.INTER_LINEAR,
                                    borderMode=cv2.BORDER_CONSTANT, borderValue=40.0)
        picture = cv2.resize(moved, (width, height), interpolation=cv2.INTER_AREA).astype(numpy.float64)
        if self.occluder and index > 0:
            # A dark bar sliding over the patch's right part.
            left, top, side = self.patch
            x = int(left + side + 12 - 2 * index)
            picture[:, max(x, left + side * 3 // 4):x + 10] = 15.0
        if self.blur:
            picture = cv2.GaussianBlur(picture, (0, 0), max(0.01, self.blur * index))
        picture *= 1.0 + self.gain * index
        if self.noise:
            picture += numpy.random.default_rng(self.seed * 1000 + index).normal(0.0, self.noise, picture.shape)
        picture *= top / 255.0
        return numpy.clip(numpy.round(picture), 0, top).astype(numpy.uint8 if top <= 255 else numpy.uint16)

    def write(self, folder, count):
        """Frames 0 .. count - 1 as folder/plate.0001.png ...; the first file."""
        os.makedirs(folder, exist_ok=True)
        scene = self.scene()
        paths = []
        for index in range(count):
            paths.append(os.path.join(str(folder), "plate.%04d.png" % (index + 1)))
            if not cv2.imwrite(paths[-1], self.frame(index, scene)):
                raise OSError("could not write %s" % paths[-1])
        return paths[0]


def centre_of(patch):
    left, top, side = patch
    return (left + side / 2.0, top + side / 2.0)


def kinds(frames=20):
    """The kinds of motion a tracker meets, by name."""
    patch = (24, 30, 40)
    centre = centre_of(patch)
    return [
        Sequence("plain square, 2 px", lambda f: translation(2.0 * f, 0.0), look="plain"),
        Sequence("textured, sub-pixel", lambda f: translation(0.37 * f, -0.23 * f)),
        Sequence("noise of 4 levels", lambda f: translation(0.37 * f, -0.23 * f), noise=4.0),
        Sequence("brightness ramp 2 %", lambda f: translation(0.37 * f, -0.23 * f), gain=0.02),
        Sequence("rotation 1.5 deg", lambda f: about(centre, rotation(1.5 * f)), patch=patch,
                 model=cv2.MOTION_EUCLIDEAN),
        Sequence("perspective tilt", lambda f: translation(0.5 * f, 0.3 * f) @ about(centre, tilt(0.0001 * f)),
                 model=cv2.MOTION_HOMOGRAPHY),
        Sequence("scale 1 %", lambda f: about(centre, scaling(1.01 ** f)), model=cv2.MOTION_AFFINE),
        Sequence("blur", lambda f: translation(0.6 * f, 0.4 * f), blur=1.2 / frames),
        Sequence("partial occlusion", lambda f: translation(0.5 * f, 0.2 * f), occluder=True),
        Sequence("10 px white square, 2 px", lambda f: translation(2.0 * f, 0.0), look="plain",
                 patch=(20, 40, 10), size=(100, 90)),
        Sequence("10 px square, wide contour", lambda f: translation(2.0 * f, 0.0), look="plain",
                 patch=(20, 40, 10), size=(100, 90), margin=8.0),
    ]


ECC_CRITERIA = (cv2.TERM_CRITERIA_COUNT | cv2.TERM_CRITERIA_EPS, 100, 1e-6)


def contour_mask(shape, corners):
    """An 8-bit mask of `shape` (rows, columns), non-zero inside the polygon
    of `corners` (clip pixels)."""
    mask = numpy.zeros(shape, numpy.uint8)
    points = numpy.array([[(x - 0.5) * 16, (y - 0.5) * 16] for x, y in corners], numpy.int32)
    cv2.fillPoly(mask, [points], 255, shift=4)
    return mask


def ecc_tracks(sequence, count):
    """OpenCV's direct alignment of frames 0 .. count - 1 to frame 0 inside
    the contour, with the sequence's motion model, each frame starting from
    the previous one's warp: 3 x 3 matrices of clip pixels, None where the
    alignment fails."""
    scene = sequence.scene()
    template = sequence.frame(0, scene)
    mask = contour_mask(template.shape, sequence.contour())
    projective = sequence.model == cv2.MOTION_HOMOGRAPHY
    warp = numpy.eye(3 if projective else 2, 3, dtype=numpy.float32)
    # OpenCV's pixel centres are on integers, clip pixels' half a pixel further.
    tracks = [numpy.eye(3)]
    for index in range(1, count):
        try:
            _, warp = cv2.findTransformECC(template, sequence.frame(index, scene), warp, sequence.model,
                                           ECC_CRITERIA, mask, 5)
        except cv2.error:
            tracks.append(None)
            continue
        full = numpy.vstack([warp, [0.0, 0.0, 1.0]]) if not projective else warp.astype(numpy.float64)
        tracks.append(translation(0.5, 0.5) @ full @ translation(-0.5, -0.5))
    return tracks
