"""Footage of known motion, written as PNG sequences by numpy and OpenCV,
for measuring a tracker in pixels.

A scene is drawn once at SUPER times the frame's resolution; frame f is that
picture carried by the motion of frame f (a 3 x 3 matrix of clip pixels:
origin at the image's top-left corner, pixel (i, j) covering [i, i + 1) x
[j, j + 1), so its centre is (i + 0.5, j + 0.5)) and averaged down, so edges
land where the motion puts them to a small fraction of a pixel. The patch is
smoothed noise, a plain square or a real photograph (scikit-image's sample
pictures, which Debian's python3-skimage installs), over a plain background
that moves with it or over a still photograph of its own. Noise, gain,
blur and occluders come after.

Large plates (1080p, 4K) are drawn that finely only in a window round
where the patch goes; the rest of the frame is the picture moved at the
frame's own resolution."""
import math
import os
from dataclasses import dataclass, field

import cv2
import numpy

SUPER = 4
PHOTOS = "/usr/lib/python3/dist-packages/skimage/data"


def photo(name, size=None):
    """The grey float picture (0 to 255) of one of scikit-image's sample
    photographs; tiled with its mirror images up to `size` (width,
    height) when given, so that a large plate keeps the photograph's own
    detail rather than a blurred enlargement."""
    path = os.path.join(PHOTOS, name)
    picture = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    if picture is None:
        raise OSError("the sample photograph %s is missing: tools/install-deps installs python3-skimage" % path)
    picture = picture.astype(numpy.float32)
    if size is None:
        return picture
    width, height = size
    across = numpy.hstack([picture, picture[:, ::-1]])
    tile = numpy.vstack([across, across[::-1, :]])
    reps = (height // tile.shape[0] + 1, width // tile.shape[1] + 1)
    return numpy.tile(tile, reps)[:height, :width].copy()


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
    look: str = "textured"          # "textured", "plain" or a photograph's file name (photo())
    size: tuple = (160, 120)
    patch: tuple = (24, 30, 40)
    margin: float = 2.0             # of the contour round the patch
    noise: float = 0.0              # grey levels (standard deviation)
    gain: float = 0.0               # brightness change a frame (0.02: 2 %)
    blur: float = 0.0               # Gaussian blur, pixels of sigma a frame
    occluder: bool = False          # a bar crossing part of the patch
    cover: float = 0.0              # a bar sliding over the patch, at most this share of its width covered
    streak: float = 0.0             # motion blur: pixels of a streak whose direction turns from frame to frame
    hand: bool = False              # a dark shape over the patch's lower right corner from frame 1 on
    background: str = ""            # a still photograph behind the patch (its file name), else plain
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
        """The first frame's picture at SUPER times its resolution; for a
        photograph, the picture at the frame's resolution (see frame())."""
        width, height = self.size
        if self.look not in ("plain", "textured"):
            return photo(self.look, self.size)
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

    def window(self, index, margin=64):
        """Where the patch is at frame `index`, `margin` pixels round, within
        the frame: (left, top, right, bottom)."""
        width, height = self.size
        left, top, side = self.patch
        corners = mapped(self.motion(index), [(left, top), (left + side, top), (left + side, top + side),
                                              (left, top + side)])
        xs, ys = [x for x, _ in corners], [y for _, y in corners]
        return (max(0, int(math.floor(min(xs))) - margin), max(0, int(math.floor(min(ys))) - margin),
                min(width, int(math.ceil(max(xs))) + margin), min(height, int(math.ceil(max(ys))) + margin))

    def photographed(self, index, picture):
        """Frame `index` of a photograph (`picture`, at the frame's
        resolution): drawn at SUPER times the resolution round the patch,
        elsewhere moved at the frame's own."""
        width, height = self.size
        motion = self.motion(index)
        left, top, side = self.patch
        moving = picture
        if self.background:
            behind = photo(self.background, self.size)
            frame = behind.astype(numpy.float64)
        else:
            frame = cv2.warpPerspective(picture, motion, (width, height), flags=cv2.INTER_CUBIC,
                                        borderMode=cv2.BORDER_REFLECT).astype(numpy.float64)
        a, b, c, d = self.window(index)
        # The scene's part that lands in the window, a few pixels more.
        back = numpy.linalg.inv(motion)
        seen = mapped(back, [(a, b), (c, b), (c, d), (a, d)])
        sx = int(math.floor(min(x for x, _ in seen))) - 4
        sy = int(math.floor(min(y for _, y in seen))) - 4
        sw = int(math.ceil(max(x for x, _ in seen))) + 4 - sx
        sh = int(math.ceil(max(y for _, y in seen))) + 4 - sy
        crop = cv2.warpAffine(moving, numpy.float32([[1, 0, -sx], [0, 1, -sy]]), (sw, sh), flags=cv2.INTER_NEAREST,
                              borderMode=cv2.BORDER_REFLECT)
        fine_scene = cv2.resize(crop, (SUPER * sw, SUPER * sh), interpolation=cv2.INTER_CUBIC)
        # Fine pixels (centres on integers) of the scene's crop and of the
        # window, to clip pixels and back.
        from_scene = numpy.array([[1.0 / SUPER, 0.0, sx + 0.5 / SUPER], [0.0, 1.0 / SUPER, sy + 0.5 / SUPER],
                                  [0.0, 0.0, 1.0]])
        to_window = numpy.array([[SUPER, 0.0, -SUPER * a - 0.5], [0.0, SUPER, -SUPER * b - 0.5], [0.0, 0.0, 1.0]])
        carry = to_window @ motion @ from_scene
        size = (SUPER * (c - a), SUPER * (d - b))
        fine = cv2.warpPerspective(fine_scene, carry, size, flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
        part = cv2.resize(fine, (c - a, d - b), interpolation=cv2.INTER_AREA).astype(numpy.float64)
        if self.background:
            # The patch's square carried alike gives how much of each pixel
            # it covers.
            square = numpy.zeros((SUPER * sh, SUPER * sw), numpy.float32)
            square[SUPER * (top - sy):SUPER * (top + side - sy), SUPER * (left - sx):SUPER * (left + side - sx)] = 1.0
            cover = cv2.resize(cv2.warpPerspective(square, carry, size, flags=cv2.INTER_LINEAR),
                               (c - a, d - b), interpolation=cv2.INTER_AREA).astype(numpy.float64)
            part = cover * part + (1.0 - cover) * frame[b:d, a:c]
        frame[b:d, a:c] = part
        return frame

    def frame(self, index, scene=None, top=255):
        """Frame `index` as 8-bit grey, or as grey whose full intensity is
        `top` (65535: 16-bit) rounded to that precision."""
        scene = self.scene() if scene is None else scene
        width, height = self.size
        if self.look not in ("plain", "textured"):
            picture = self.photographed(index, scene)
        else:
            # Clip pixels to the fine picture's pixel centres on integers.
            fine = numpy.array([[SUPER, 0.0, -0.5], [0.0, SUPER, -0.5], [0.0, 0.0, 1.0]])
            moved = cv2.warpPerspective(scene, fine @ self.motion(index) @ numpy.linalg.inv(fine),
                                        (SUPER * width, SUPER * height), flags=cv2.INTER_LINEAR,
                                        borderMode=cv2.BORDER_CONSTANT, borderValue=40.0)
            picture = cv2.resize(moved, (width, height), interpolation=cv2.INTER_AREA).astype(numpy.float64)
        if self.occluder and index > 0:
            # A dark bar sliding over the patch's right part.
            left, _, side = self.patch
            x = int(left + side + 12 - 2 * index)
            picture[:, max(x, left + side * 3 // 4):x + 10] = 15.0
        if self.cover and index > 0:
            # A dark bar as tall as the frame, `cover` of the patch wide,
            # sliding in from its right edge and across it, one part of
            # its side a frame, so that it covers more each frame up to
            # `cover` of the patch's width, then keeps that much covered.
            side = self.patch[2]
            centre = mapped(self.motion(index), [centre_of(self.patch)])[0][0]
            steps = self.extra.get("frames", 10) - 1
            into = min(index / steps, 1.0) * side
            right = int(round(centre + side / 2.0 - into + self.cover * side))
            picture[:, max(0, right - int(round(self.cover * side))):max(0, right)] = 15.0
        if self.hand and index > 0:
            # A hand over a corner: a dark shape with folds, a sixth of the
            # patch's side reaching in, moving a little with the patch.
            left, upper, side = self.patch
            (x, y), = mapped(self.motion(index), [(left + side, upper + side)])
            shade = numpy.zeros(picture.shape, numpy.float32)
            cv2.ellipse(shade, (int(round(x + 4 + math.sin(index))), int(round(y + 4))),
                        (int(side * 0.24), int(side * 0.16)), 35.0, 0.0, 360.0, 1.0, -1, cv2.LINE_AA)
            folds = 25.0 + 10.0 * numpy.sin(numpy.arange(picture.shape[1]) / 3.0)[None, :]
            picture = picture * (1.0 - shade) + folds * shade
        if self.streak and index > 0:
            # A streak through the pixel, symmetric, so edges stay where the
            # motion puts them on average.
            length = int(round(self.streak)) | 1
            kernel = numpy.zeros((length, length), numpy.float32)
            angle = math.radians(25.0 * index)
            for t in numpy.linspace(-(length - 1) / 2.0, (length - 1) / 2.0, 4 * length):
                kernel[int(round((length - 1) / 2.0 + t * math.sin(angle))),
                       int(round((length - 1) / 2.0 + t * math.cos(angle)))] += 1.0
            picture = cv2.filter2D(picture, -1, kernel / kernel.sum(), borderType=cv2.BORDER_REFLECT)
        if self.blur:
            picture = cv2.GaussianBlur(picture, (0, 0), max(0.01, self.blur * index))
        picture *= 1.0 + self.gain * index
        if self.noise:
            picture += numpy.random.default_rng(self.seed * 1000 + index).normal(0.0, self.noise, picture.shape)
        picture *= top / 255.0
        return numpy.clip(numpy.round(picture), 0, top).astype(numpy.uint8 if top <= 255 else numpy.uint16)

    def write(self, folder, count, top=255):
        """Frames 0 .. count - 1 as folder/plate.0001.png ... (8-bit PNG, or
        16-bit with a `top` above 255); the first file."""
        os.makedirs(folder, exist_ok=True)
        scene = self.scene()
        paths = []
        for index in range(count):
            paths.append(os.path.join(str(folder), "plate.%04d.png" % (index + 1)))
            if not cv2.imwrite(paths[-1], self.frame(index, scene, top)):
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


def ecc_tracks(sequence, count, frames=None):
    """OpenCV's direct alignment of frames 0 .. count - 1 to frame 0 inside
    the contour, with the sequence's motion model, each frame starting from
    the previous one's warp: 3 x 3 matrices of clip pixels, None where the
    alignment fails. `frames`: the frames as written, else drawn."""
    frames = _frames(sequence, count, frames)
    template = frames[0]
    mask = contour_mask(template.shape, sequence.contour())
    projective = sequence.model == cv2.MOTION_HOMOGRAPHY
    warp = numpy.eye(3 if projective else 2, 3, dtype=numpy.float32)
    # OpenCV's pixel centres are on integers, clip pixels' half a pixel further.
    tracks = [numpy.eye(3)]
    for index in range(1, count):
        try:
            _, warp = cv2.findTransformECC(template, frames[index], warp, sequence.model,
                                           ECC_CRITERIA, mask, 5)
        except cv2.error:
            tracks.append(None)
            continue
        full = numpy.vstack([warp, [0.0, 0.0, 1.0]]) if not projective else warp.astype(numpy.float64)
        tracks.append(translation(0.5, 0.5) @ full @ translation(-0.5, -0.5))
    return tracks


def clip_from_opencv(matrix):
    """A 3 x 3 matrix of OpenCV's pixels (centres on integers) as one of
    clip pixels (centres at i + 0.5)."""
    return translation(0.5, 0.5) @ numpy.asarray(matrix, numpy.float64) @ translation(-0.5, -0.5)


def _frames(sequence, count, frames):
    if frames is not None:
        return frames
    scene = sequence.scene()
    return [sequence.frame(index, scene) for index in range(count)]


def ecc_window_tracks(sequence, count, frames=None, margin=32):
    """OpenCV's direct alignment of frames 0 .. count - 1 to frame 0 as a
    tracker runs it on large plates: the template is the contour's box and
    `margin` pixels round it in frame 0, each frame is cut to the window
    where the previous frame's warp puts that box (a window following the
    track), and each alignment starts from the previous frame's warp. The
    sequence's motion model; None where the alignment fails. `frames`: the
    frames as written, else drawn."""
    frames = _frames(sequence, count, frames)
    height, width = frames[0].shape[:2]
    xs = [x for x, _ in sequence.contour()]
    ys = [y for _, y in sequence.contour()]
    left, top = max(0, int(math.floor(min(xs))) - margin), max(0, int(math.floor(min(ys))) - margin)
    right, bottom = min(width, int(math.ceil(max(xs))) + margin), min(height, int(math.ceil(max(ys))) + margin)
    template = frames[0][top:bottom, left:right]
    mask = contour_mask(template.shape, [(x - left, y - top) for x, y in sequence.contour()])
    projective = sequence.model == cv2.MOTION_HOMOGRAPHY
    # Template pixels to frame pixels, OpenCV's centres.
    warp = translation(left, top)
    tracks = [numpy.eye(3)]
    for index in range(1, count):
        # OpenCV wants the image as large as the template: the window is
        # the template's size, centred where the warp puts its centre.
        (cx, cy), = mapped(warp, [((right - left) / 2.0, (bottom - top) / 2.0)])
        a = min(max(0, int(round(cx - (right - left) / 2.0))), width - (right - left))
        b = min(max(0, int(round(cy - (bottom - top) / 2.0))), height - (bottom - top))
        c, d = a + (right - left), b + (bottom - top)
        local = translation(-a, -b) @ warp
        start = (local / local[2, 2]).astype(numpy.float32)
        try:
            _, found = cv2.findTransformECC(template, frames[index][b:d, a:c], start if projective else start[:2],
                                            sequence.model, ECC_CRITERIA, mask, 5)
        except cv2.error:
            tracks.append(None)
            continue
        found = found.astype(numpy.float64) if projective else numpy.vstack([found, [0.0, 0.0, 1.0]])
        warp = translation(a, b) @ found
        tracks.append(clip_from_opencv(warp @ translation(-left, -top)))
    return tracks


def lk_tracks(sequence, count, frames=None):
    """Pyramidal Lucas-Kanade features of frame 0 inside the contour,
    followed to each frame from their places in the frame before, and a
    homography fitted by RANSAC to where they are against where they were
    in frame 0: 3 x 3 matrices of clip pixels, None where too few
    features are left."""
    frames = _frames(sequence, count, frames)
    mask = contour_mask(frames[0].shape[:2], sequence.contour())
    first = frames[0] if frames[0].dtype == numpy.uint8 else (frames[0] // 257).astype(numpy.uint8)
    points = cv2.goodFeaturesToTrack(first, 400, 0.01, 5, mask=mask, blockSize=5)
    tracks = [numpy.eye(3)]
    if points is None or len(points) < 4:
        return tracks + [None] * (count - 1)
    origin = points.copy()
    previous, where, alive = first, points.copy(), numpy.ones(len(points), bool)
    for index in range(1, count):
        image = frames[index] if frames[index].dtype == numpy.uint8 else (frames[index] // 257).astype(numpy.uint8)
        moved, found, _ = cv2.calcOpticalFlowPyrLK(previous, image, where, None, winSize=(21, 21), maxLevel=3,
                                                   criteria=(cv2.TERM_CRITERIA_COUNT | cv2.TERM_CRITERIA_EPS, 40, 0.001))
        alive &= found.ravel().astype(bool)
        where, previous = moved, image
        if alive.sum() < 4:
            tracks.append(None)
            continue
        homography, _ = cv2.findHomography(origin[alive], where[alive], cv2.RANSAC, 1.0)
        tracks.append(None if homography is None else clip_from_opencv(homography))
    return tracks


def region_mask(shape, corners, inset=0):
    """contour_mask() less a band `inset` pixels wide inside its edge."""
    mask = contour_mask(shape, corners)
    if inset:
        mask = cv2.erode(mask, cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (2 * inset + 1, 2 * inset + 1)))
    return mask


def ecc_homography_tracks(sequence, count, frames, levels=3, inset=4):
    """OpenCV's direct alignment as the field runs it on a surface that
    tilts: a homography of each frame against frame 0, started from the
    previous frame's result, coarse to fine over `levels` of a pyramid.
    OpenCV's mask marks the input frame's pixels, so it is the region where
    the previous result puts it, less a band `inset` pixels wide where ECC's
    smoothing mixes in what is round the region: 3 x 3 matrices of clip
    pixels, None where the alignment fails."""
    templates = [frames[0].astype(numpy.float32)]
    for _ in range(levels - 1):
        templates.append(cv2.pyrDown(templates[-1]))
    warp = numpy.eye(3)  # OpenCV's pixel centres
    tracks = [numpy.eye(3)]
    for index in range(1, count):
        images = [frames[index].astype(numpy.float32)]
        masks = [region_mask(frames[index].shape[:2], mapped(clip_from_opencv(warp), sequence.contour()), inset)]
        for _ in range(levels - 1):
            images.append(cv2.pyrDown(images[-1]))
            masks.append(cv2.resize(masks[-1], images[-1].shape[1::-1], interpolation=cv2.INTER_NEAREST))
        found = warp
        try:
            for level in reversed(range(levels)):
                shrink = numpy.diag([0.5 ** level, 0.5 ** level, 1.0])
                start = shrink @ found @ numpy.linalg.inv(shrink)
                _, aligned = cv2.findTransformECC(templates[level], images[level], (start / start[2, 2]).astype(numpy.float32),
                                                  cv2.MOTION_HOMOGRAPHY, ECC_CRITERIA, masks[level], 5)
                found = numpy.linalg.inv(shrink) @ aligned.astype(numpy.float64) @ shrink
        except cv2.error:
            tracks.append(None)
            continue
        warp = found
        tracks.append(clip_from_opencv(warp))
    return tracks


def lk_homography_tracks(sequence, count, frames, window=21):
    """Pyramidal Lucas-Kanade as the field runs it on a surface that tilts:
    features of frame 0 inside the region (at least half a window inside its
    edge, so that a window sees the region only), followed frame to frame
    and kept while they come back where they were when followed back, and a
    homography fitted by RANSAC to where they are against where they were
    in frame 0. Lucas-Kanade takes the light to stay as it was: each frame's
    grey levels are first matched to frame 0's (gain and offset) over the
    region where the previous result puts it. 3 x 3 matrices of clip
    pixels, None where too few features are left."""
    inside = region_mask(frames[0].shape[:2], sequence.contour(), window // 2)
    points = cv2.goodFeaturesToTrack(frames[0], 400, 0.01, 5, mask=inside, blockSize=5)
    tracks = [numpy.eye(3)]
    if points is None or len(points) < 4:
        return tracks + [None] * (count - 1)
    mean, deviation = cv2.meanStdDev(frames[0], mask=inside)
    criteria = (cv2.TERM_CRITERIA_COUNT | cv2.TERM_CRITERIA_EPS, 40, 0.001)
    origin, where, alive = points.copy(), points.copy(), numpy.ones(len(points), bool)
    previous, homography = frames[0], numpy.eye(3)
    for index in range(1, count):
        there = region_mask(frames[index].shape[:2], mapped(clip_from_opencv(homography), sequence.contour()),
                            window // 2)
        m, d = cv2.meanStdDev(frames[index], mask=there)
        gain = deviation[0, 0] / max(d[0, 0], 1e-6)
        image = cv2.convertScaleAbs(frames[index], alpha=gain, beta=mean[0, 0] - gain * m[0, 0])
        moved, found, _ = cv2.calcOpticalFlowPyrLK(previous, image, where, None, winSize=(window, window),
                                                   maxLevel=3, criteria=criteria)
        back, returned, _ = cv2.calcOpticalFlowPyrLK(image, previous, moved, None, winSize=(window, window),
                                                     maxLevel=3, criteria=criteria)
        alive &= (found.ravel() > 0) & (returned.ravel() > 0) & (numpy.linalg.norm((back - where).reshape(-1, 2), axis=1) < 0.5)
        where, previous = moved, image
        fitted = cv2.findHomography(origin[alive], where[alive], cv2.RANSAC, 1.0)[0] if alive.sum() >= 4 else None
        if fitted is None:
            tracks.append(None)
            continue
        homography = fitted
        tracks.append(clip_from_opencv(homography))
    return tracks


def tilting_plane(size=(320, 240), frames=20, photograph="astronaut.png", background="camera.png"):
    """A plane printed with a real photograph, in front of a still one,
    turning and tilting more each frame, as a hand tilts a box: its
    perspective terms grow to 6e-4 at 640 pixels wide (scaled inversely to
    the width, so the plane recedes alike at any size), with a motion blur,
    a lighting drift and a hand over one corner."""
    width, height = size
    side = int(round(0.36 * width))
    patch = (width // 2 - side // 2, height // 2 - side // 2, side)
    centre = centre_of(patch)
    reach = 6e-4 * 640.0 / width
    last = max(1, frames - 1)

    def motion(f):
        t = f / last
        perspective = numpy.array([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [reach * t, -0.6 * reach * t, 1.0]])
        moved = translation(0.04 * width * t, -0.03 * height * math.sin(2.0 * t))
        return moved @ about(centre, rotation(6.0 * t) @ scaling(1.0 + 0.08 * t) @ perspective)

    return Sequence("tilting plane", motion, look=photograph, background=background, size=size, patch=patch,
                    margin=0.0, gain=-0.01, streak=3.0, hand=True, model=cv2.MOTION_HOMOGRAPHY)


def h264(first_png, movie, crf=23):
    """The PNG sequence from `first_png` (plate.0001.png ...) as an H.264
    movie that ffmpeg writes at `crf`; its path."""
    import subprocess
    pattern = first_png.replace("0001", "%04d")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-framerate", "24", "-i", pattern, "-c:v", "libx264", "-crf",
                    str(crf), "-pix_fmt", "yuv420p", str(movie)], check=True)
    return str(movie)


def movie_frames(movie):
    """The frames ffmpeg decodes from `movie`, as 8-bit grey."""
    import subprocess
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", str(movie)], check=True, capture_output=True,
                           text=True).stdout.strip().split(",")
    width, height = int(probe[0]), int(probe[1])
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(movie), "-fps_mode", "passthrough", "-f", "rawvideo",
                          "-pix_fmt", "gray", "-"], check=True, capture_output=True).stdout
    return list(numpy.frombuffer(raw, numpy.uint8).reshape(-1, height, width))


def linear_light(frame, brightest):
    """An 8-bit sRGB-coded picture in linear light, its white at `brightest`."""
    coded = frame.astype(numpy.float64) / 255.0
    linear = numpy.where(coded <= 0.04045, coded / 12.92, ((coded + 0.055) / 1.055) ** 2.4)
    return (linear * brightest).astype(numpy.float32)


def write_half_exr(path, picture):
    """`picture` (float grey) as a half-float RGB EXR by OpenImageIO."""
    import OpenImageIO as oiio
    height, width = picture.shape
    out = oiio.ImageOutput.create(str(path))
    layout = oiio.ImageSpec(width, height, 3, "half")
    rgb = numpy.ascontiguousarray(numpy.dstack([picture] * 3))
    if not (out and out.open(str(path), layout) and out.write_image(rgb) and out.close()):
        raise OSError("OpenImageIO could not write %s" % path)


def write_tiff16(path, picture):
    """`picture` (16-bit grey) as a 16-bit TIFF by tifffile."""
    import tifffile
    tifffile.imwrite(str(path), picture.astype(numpy.uint16), photometric="minisblack")
