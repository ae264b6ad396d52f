#pragma once

// Direct (intensity) alignment of pictures to a reference patch, used by the
// tracker (not part of the interface).
#include <Imaging/Geometry.h>

#include <opencv2/core.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace Imaging {
namespace Detail {

// The freedom an alignment has on top of the warp it starts from.
enum class WarpModel
{
    Translation,
    Affine,
    Homography
};

struct Aligned
{
    // Patch pixels to picture pixels (both with pixel centres on integers).
    Transform warp;
    // Mean squared difference left after matching gain and offset, in the
    // pictures' units squared, over the pixels that counted.
    double residual;
    // Pixels compared, and the normalised correlation over those that
    // counted.
    int pixels;
    double correlation;
    // The pixels that counted, by their weights; and the weights of the
    // samples (in the patch's order) that alignments in other models are
    // compared over (residualAt).
    double counted;
    std::shared_ptr<const std::vector<float>> weights;
    // The share of the patch's textured pixels whose part of the patch
    // matches the picture there: what is not covered, nor moving apart.
    double matched;
    // How closely the pixels that counted fit: the residual over the
    // variance of their patch values. And how firmly they pin the place
    // down: the sum of their squared gradients (per pixel) along the
    // direction those are weakest in (little along an edge or a slope).
    double unexplained;
    double pinning;
};

// A reference patch: a float grey picture, the mask of its pixels that are
// compared, and its gradients. Aligns pictures to it by inverse-compositional
// Gauss-Newton: the patch's gradients are computed once, each iteration
// samples the picture (bicubic) where the warp puts the patch's pixels,
// matches gain and offset (so a change of light does not move it), and
// weighs the pixels robustly, in two ways: each part of the patch (a cell
// of a grid over it) counts only while it correlates with the picture where
// it lands (by the gain and offset of the parts that agree on the
// contrast), so that what covers most of the pattern, or a background that
// does not move with it, does not pull it away; and within the parts that
// count, pixels that differ far more than the rest count less.
class ReferencePatch
{
public:
    // `picture`: CV_32FC1; `mask`: CV_8UC1 of the same size, non-zero where
    // compared. Pixels at the picture's border are never compared (their
    // gradients are not known).
    ReferencePatch(const cv::Mat& picture, const cv::Mat& mask);

    // Whether the patch has pixels enough, with contrast, to align.
    bool usable() const;

    // `picture` (CV_32FC1) aligned to the patch from `start`, `model`'s
    // parameters refined until a step moves no corner of the patch's box by
    // `settled` pixels or `iterations` run out. With `widening`, the robust
    // reach starts wide and narrows over the first iterations (for a start
    // that may be some way off). std::nullopt when the alignment breaks
    // down (too few pixels left inside the picture, a singular system, a
    // warp that is not finite).
    std::optional<Aligned> align(const cv::Mat& picture, const Transform& start, WarpModel model, int iterations,
                                 double settled, bool widening = false) const;

    // The mean squared difference left, after matching gain and offset, at
    // `warp` over the samples as `weights` (an alignment's) weigh them:
    // alignments in different models compared over the same pixels.
    // Infinite where too few of them are inside the picture.
    double residualAt(const cv::Mat& picture, const Transform& warp, const std::vector<float>& weights) const;

    // The patch's box (its pixels that count).
    const cv::Rect& box() const { return m_box; }

private:
    struct Sample
    {
        float x, y;    // patch pixel
        float value;   // patch value
        float u, v;    // normalised position
        float gu, gv;  // gradient over the normalised position
        int cell;      // part of the patch
    };
    std::vector<Sample> m_samples;
    // Whether each cell has texture enough to tell a match.
    std::vector<uchar> m_textured;
    std::vector<double> m_cellTexture;
    int m_cells = 0;
    int m_cellColumns = 1;
    // Normalised position: (x - centre) / scale, which keeps the
    // system well conditioned.
    cv::Point2d m_centre;
    double m_scale = 1.0;
    cv::Rect m_box;
    double m_spread = 0.0;
};

} // namespace Detail
} // namespace Imaging
