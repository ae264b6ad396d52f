#pragma once

#include <Imaging/Geometry.h>

#include <opencv2/core.hpp>

#include <optional>

namespace Imaging {

// The motion of the picture inside `region` (a CV_8UC1 mask of the frames'
// size, non-zero inside) from frame `from` to frame `to`: the similarity
// (rotation, uniform scale, translation) that carries points of `from` to
// where they are in `to`. Corners of the region are followed by pyramidal
// Lucas-Kanade optical flow, checked by following them back, and fitted
// with RANSAC, in passes that close the part of a rotation or scaling the
// flow misses; where the region has too few corners, phase correlation
// round its bounding box measures a translation (less precisely).
// std::nullopt when nothing can be measured: an empty or featureless
// region.
//
// Frames: 8-bit, 16-bit or float (0 to 1), 1, 3 or 4 channels, of one size;
// other input throws std::invalid_argument.
std::optional<Transform> estimateMotion(const cv::Mat& from, const cv::Mat& to, const cv::Mat& region);

// The projective transform carrying points of `reference` inside `region`
// (a CV_8UC1 mask of the reference's size) to where they are in `frame`,
// by direct intensity alignment starting from `guess`. Both pictures are
// turned grey at their full precision (8-bit, 16-bit or float) inside the
// region's surroundings only, smoothed alike (so that sampling between
// pixels does not lean towards whole pixels; in the reference's pixels, so
// that a zoom does not make one sharper than the other), and the frame is
// sampled bicubically where the warp puts the reference's pixels; gain and
// offset are matched (a change of light does not move it). Only the parts
// of the region that match where they land count (what covers the pattern,
// or a background it moves over, does not pull it), and within them pixels
// that differ far more than the rest count less. The motion is refined
// from the guess; where that leaves too little of the region matching,
// turns, scales and translations round the guess are tried on a coarse
// level and the best refined. The model is the simplest of translation,
// affine and projective that fits clearly better than the one before.
// Edges count as much as corners, so a plain shape is aligned by its
// outline. std::nullopt for an empty or featureless region, or an
// alignment that breaks down or leaves the region lost.
std::optional<Transform> alignToReference(const cv::Mat& reference, const cv::Mat& frame, const cv::Mat& region,
                                          const Transform& guess);

// One step of a layer's track.
struct TrackStep
{
    Transform track;   // the track at the frame tracked to
    bool measured;     // false: no motion was measured; `track` is the track
                       // it started from (or the guess it was given)
    bool held;         // false: the region was lost there (not found, or too
                       // little of it matching, and that little neither
                       // fitting closely nor where the region was expected)
};

// Tracks `shape` (a layer's contours at its reference frame) from
// `fromFrame`, where the layer's track is `trackFrom`, to `toFrame`, the
// next or the previous frame: the region is the shape carried by
// `trackFrom`, and the motion measured there follows `trackFrom`. Forward
// and backward tracking are the same call with the frames in walking order.
TrackStep trackShape(const cv::Mat& fromFrame, const cv::Mat& toFrame, const Shape& shape,
                     const Transform& trackFrom);

// The same step measured against `referenceFrame`, where the track is
// `trackAtReference`: the shape's region there is aligned with `toFrame`,
// starting from `guess` (where the track is expected at `toFrame`: the
// motion of the frames before carried on, or `trackFrom`) and then from
// `trackFrom`, so that errors do not add up from frame to frame. Where the
// region does not hold, the step measured between `fromFrame` and
// `toFrame` starts it again; where it still does not, the step is not
// measured and the track is `guess`, or `trackFrom` where `guess` is not a
// homography of the plane keeping the shape within its own size of the
// frame. The track is normalised (last entry 1). A region of little
// contrast in a 16-bit or float frame is judged against its own contrast.
// Frames: 8-bit, 16-bit or float, 1, 3 or 4 channels, of one size.
TrackStep trackShape(const cv::Mat& referenceFrame, const Transform& trackAtReference, const cv::Mat& fromFrame,
                     const cv::Mat& toFrame, const Shape& shape, const Transform& trackFrom,
                     const Transform& guess);

} // namespace Imaging
