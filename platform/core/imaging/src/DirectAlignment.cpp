#include "DirectAlignment.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>

namespace Imaging {
namespace Detail {

namespace {

// Fewer pixels than this are too few to align.
const int minimumPixels = 16;
// Pixels compared at most: a grid of this many places a region as well as
// all of its pixels, at a cost that does not grow with it.
const double mostSamples = 16000.0;
// Grey-level spread (in the pictures' units, grey levels of 8-bit
// footage) below which a patch has nothing to align by.
const double minimumSpread = 1.0;
// Cells across the patch's longer side, and the smallest cell side: small
// enough that a strip left uncovered holds whole cells, large enough that
// each holds a texture to correlate.
const int cellsAcross = 16;
const int smallestCell = 6;
// A cell whose spread is below this part of the patch's is plain: it
// tells no match.
const double texturedCellOfSpread = 0.1;
// Correlation from which a cell is taken to match where it lands, for the
// gain and offset its values are judged by, and the part of its texture
// that these must explain.
const double cellMatch = 0.7;
const double cellExplained = 0.6;
// Parts whose contrast between the pictures is within this factor of the
// typical correlating part's agree on it.
const double contrastAgreement = 2.0;
// Residuals within this many robust standard deviations count fully;
// larger ones count less the larger they are, and not at all past
// `robustCutoff` times that.
const double robustReach = 2.5;
const double robustCutoff = 3.0;
// The reach never goes below this part of the patch's spread, nor below
// `smallestReach` grey levels: interpolation and a change of focus alone
// leave residuals of that order on sharp edges. Nor above the larger part:
// residuals spread by a misalignment must not widen it.
const double reachOfSpread = 0.075;
const double largestReachOfSpread = 0.15;
const double smallestReach = 2.0;
// How many times wider the reach starts in an alignment that widens it,
// and the share of the patch's texture matching at the start from which it
// does not: compression and blur leave a tenth to a sixth of a real
// region's texture unmatched even where it is placed right.
const double widestReach = 16.0;
const double matchedStart = 0.8;
// The patch's gradients stand for the picture's (inverse compositional
// alignment), but a picture softer than the patch (motion blur,
// compression) moves less for a step than they say, and each step takes
// only part of the way. How much it took is measured after each step
// (SecantCorrection), and later steps are lengthened by as much, at most
// by this; and the steps measured move the patch's corners by at most
// `linearStep` pixels (over longer ones the picture is not linear), and
// at least `finestStep`.
const double longestStretch = 4.0;
const double linearStep = 0.5;
const double finestStep = 1e-4;

int parameterCount(WarpModel model)
{
    switch (model) {
    case WarpModel::Translation:
        return 2;
    case WarpModel::Affine:
        return 6;
    case WarpModel::Homography:
        return 8;
    }
    return 2;
}

// The warp of normalised positions that parameters `p` stand for.
Transform normalisedWarp(const cv::Vec<double, 8>& p, WarpModel model)
{
    if (model == WarpModel::Translation)
        return Transform(1, 0, p[0], 0, 1, p[1], 0, 0, 1);
    Transform w(1 + p[0], p[1], p[4], p[2], 1 + p[3], p[5], 0, 0, 1);
    if (model == WarpModel::Homography) {
        w(2, 0) = p[6];
        w(2, 1) = p[7];
    }
    return w;
}

bool finite(const Transform& t)
{
    for (int i = 0; i < 9; ++i) {
        if (!std::isfinite(t.val[i]))
            return false;
    }
    return std::abs(cv::determinant(t)) > 1e-12;
}

double median(std::vector<float>& values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The median of `values`, none negative, as median() finds it, in about
// one pass: the bits of a non-negative float sort as its value, so their
// top bits first tell the values' range where the middle one is, and only
// those in it are ordered. An alignment takes the median of its residuals
// at every iteration.
double medianOfMagnitudes(const std::vector<float>& values, std::vector<float>& inRange)
{
    if (values.empty())
        return 0.0;
    const int rangeBits = 12, shift = 31 - rangeBits;
    const auto rangeOf = [&](float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits >> shift;
    };
    std::array<int, (1 << rangeBits)> counts{};
    for (const float value : values)
        ++counts[rangeOf(value)];
    size_t rank = values.size() / 2;
    uint32_t range = 0;
    while (rank >= size_t(counts[range]))
        rank -= size_t(counts[range++]);
    inRange.clear();
    for (const float value : values) {
        if (rangeOf(value) == range)
            inRange.push_back(value);
    }
    std::nth_element(inRange.begin(), inRange.begin() + std::ptrdiff_t(rank), inRange.end());
    return inRange[rank];
}

// `hessian` (upper triangle) plus `weight` times the outer product of `d`
// (`n` values).
inline void addOuter(cv::Matx<double, 8, 8>& hessian, const double* d, double weight, int n)
{
    for (int a = 0; a < n; ++a) {
        const double wd = weight * d[a];
        for (int b = a; b < n; ++b)
            hessian(a, b) += wd * d[b];
    }
}

// A CV_32FC1 picture sampled between its pixels, pixel centres on
// integers, at positions whose 4 x 4 neighbourhood is inside it:
// Catmull-Rom in full precision. OpenCV's remapping rounds positions to a
// 32nd of a pixel, which an alignment meant to land closer than that cannot
// have. Sampling is most of an alignment's work: it reads the pixels
// directly and is always inlined.
class Sampler
{
public:
    explicit Sampler(const cv::Mat& picture)
        : m_pixels(picture.ptr<float>()), m_step(picture.step1()), m_right(picture.cols - 2.0),
          m_bottom(picture.rows - 2.0)
    {
    }

    // Where `warp` carries (sx, sy), into (x, y); false where that is not
    // in front of the camera, or too near the picture's border to sample.
    [[gnu::always_inline]] inline bool carry(const Transform& warp, double sx, double sy, double& x,
                                              double& y) const
    {
        const double w = warp(2, 0) * sx + warp(2, 1) * sy + warp(2, 2);
        const double over = 1.0 / w;
        x = (warp(0, 0) * sx + warp(0, 1) * sy + warp(0, 2)) * over;
        y = (warp(1, 0) * sx + warp(1, 1) * sy + warp(1, 2)) * over;
        return w > 0 && x >= 1.0 && y >= 1.0 && x < m_right && y < m_bottom;
    }

    [[gnu::always_inline]] inline float at(double x, double y) const
    {
        // Positions carry() lets through are positive: truncation floors them.
        const int left = int(x), top = int(y);
        const float tx = float(x - left), ty = float(y - top);
        const float* row = m_pixels + size_t(top - 1) * m_step + size_t(left - 1);
#if CV_SIMD128
        // The four weights of each axis at once, by Horner's rule over
        // their cubics' coefficients; the four rows weighed together, then
        // their four columns.
        const cv::v_float32x4 across = weights(tx), down = weights(ty);
        cv::v_float32x4 columns = cv::v_load(row) * cv::v_broadcast_element<0>(down);
        columns = cv::v_muladd(cv::v_load(row + m_step), cv::v_broadcast_element<1>(down), columns);
        columns = cv::v_muladd(cv::v_load(row + 2 * m_step), cv::v_broadcast_element<2>(down), columns);
        columns = cv::v_muladd(cv::v_load(row + 3 * m_step), cv::v_broadcast_element<3>(down), columns);
        return cv::v_reduce_sum(columns * across);
#else
        const float tx2 = tx * tx, tx3 = tx2 * tx, ty2 = ty * ty, ty3 = ty2 * ty;
        const float a0 = 0.5f * (-tx3 + 2.0f * tx2 - tx), a1 = 0.5f * (3.0f * tx3 - 5.0f * tx2 + 2.0f),
                    a2 = 0.5f * (-3.0f * tx3 + 4.0f * tx2 + tx), a3 = 0.5f * (tx3 - tx2);
        const float d0 = 0.5f * (-ty3 + 2.0f * ty2 - ty), d1 = 0.5f * (3.0f * ty3 - 5.0f * ty2 + 2.0f),
                    d2 = 0.5f * (-3.0f * ty3 + 4.0f * ty2 + ty), d3 = 0.5f * (ty3 - ty2);
        const float r0 = a0 * row[0] + a1 * row[1] + a2 * row[2] + a3 * row[3];
        row += m_step;
        const float r1 = a0 * row[0] + a1 * row[1] + a2 * row[2] + a3 * row[3];
        row += m_step;
        const float r2 = a0 * row[0] + a1 * row[1] + a2 * row[2] + a3 * row[3];
        row += m_step;
        const float r3 = a0 * row[0] + a1 * row[1] + a2 * row[2] + a3 * row[3];
        return d0 * r0 + d1 * r1 + d2 * r2 + d3 * r3;
#endif
    }

private:
#if CV_SIMD128
    // Catmull-Rom's weights of the four pixels round a position `t` past
    // the second: c0 + t (c1 + t (c2 + t c3)).
    [[gnu::always_inline]] static inline cv::v_float32x4 weights(float t)
    {
        const cv::v_float32x4 at = cv::v_setall_f32(t);
        cv::v_float32x4 w = cv::v_muladd(at, cv::v_float32x4(-0.5f, 1.5f, -1.5f, 0.5f),
                                         cv::v_float32x4(1.0f, -2.5f, 2.0f, -0.5f));
        w = cv::v_muladd(at, w, cv::v_float32x4(-0.5f, 0.0f, 0.5f, 0.0f));
        return cv::v_muladd(at, w, cv::v_float32x4(0.0f, 1.0f, 0.0f, 0.0f));
    }
#endif

    const float* m_pixels;
    size_t m_step;
    double m_right, m_bottom;
};

// Weighted sums of pairs of values (a: the picture's, b: the patch's), of
// a cell or of the whole patch: what a gain and offset carrying a onto b
// are fitted from.
struct PairSums
{
    double n = 0, a = 0, b = 0, aa = 0, ab = 0, bb = 0;
    void add(double x, double y, double w = 1.0)
    {
        n += w;
        a += w * x;
        b += w * y;
        aa += w * x * x;
        ab += w * x * y;
        bb += w * y * y;
    }
    PairSums& operator+=(const PairSums& other)
    {
        n += other.n;
        a += other.a;
        b += other.b;
        aa += other.aa;
        ab += other.ab;
        bb += other.bb;
        return *this;
    }
    double varianceA() const { return aa - a * a / n; }
    double varianceB() const { return bb - b * b / n; }
    double covariance() const { return ab - a * b / n; }
    double correlation() const
    {
        if (n < 3)
            return 0.0;
        const double va = varianceA(), vb = varianceB();
        return va > 1e-9 && vb > 1e-9 ? covariance() / std::sqrt(va * vb) : 0.0;
    }
    // The spread of b over that of a (of pairs that correlate).
    double contrast() const { return std::sqrt(varianceB() / varianceA()); }
};

// How far a picture follows an alignment's steps, as the steps so far
// measure it. Gauss-Newton foresees that a step d lowers the gradient g by
// H d, a fall of d.H d along d; where the picture is softer than the patch
// it falls by less, and steps take only part of the way there. The fall
// measured along d, d.(g - g'), corrects the matrix's curvature along d
// (and along d only: the gradient's other directions hold the picture's
// noise), carried over to the next iterations' H, so that later steps
// along d go as far as the picture follows: never more than
// `longestStretch` times the plain step.
class SecantCorrection
{
public:
    // The matrix to solve with: `hessian` (Gauss-Newton's, symmetric)
    // corrected by the steps so far.
    cv::Matx<double, 8, 8> corrected(const cv::Matx<double, 8, 8>& hessian) const { return hessian + m_correction; }

    // The step just taken: `step`, solved with `matrix` (corrected) from
    // `gradient`, moving the patch's corners by `moved` pixels. Only steps
    // where the picture is about linear (short ones, near where the
    // alignment settles) measure it; a long one starts afresh.
    void taken(const cv::Vec<double, 8>& step, const cv::Vec<double, 8>& gradient, const cv::Matx<double, 8, 8>& matrix,
               double moved)
    {
        if (!(moved <= linearStep)) {
            *this = SecantCorrection();
            return;
        }
        // What a step finer than the pictures' rounding changes is that
        // rounding.
        if (moved < finestStep)
            return;
        m_step = step;
        m_gradient = gradient;
        m_matrix = matrix;
        m_pending = true;
    }

    // The gradient after that step, and Gauss-Newton's matrix there.
    void measured(const cv::Vec<double, 8>& gradient, const cv::Matx<double, 8, 8>& hessian)
    {
        if (!m_pending)
            return;
        m_pending = false;
        const cv::Vec<double, 8> along = m_matrix * m_step;
        const double foreseen = m_step.dot(along);
        const double fell = m_step.dot(m_gradient - gradient);
        // A fall that is not positive is noise: it tells nothing. Whatever
        // the steps measure, a direction keeps between a `longestStretch`th
        // of Gauss-Newton's curvature and all of it: steps are lengthened,
        // never shortened, and a step that went too far takes back what
        // lengthened it.
        const double plain = m_step.dot(hessian * m_step);
        if (!(foreseen > 0.0) || !(plain > 0.0) || !(fell > 0.0) || !std::isfinite(fell))
            return;
        const double curvature = std::clamp(fell, plain / longestStretch, plain);
        m_correction = m_matrix + (along * along.t()) * ((curvature - foreseen) / (foreseen * foreseen)) - hessian;
    }

private:
    cv::Matx<double, 8, 8> m_correction = cv::Matx<double, 8, 8>::zeros(), m_matrix;
    cv::Vec<double, 8> m_step, m_gradient;
    bool m_pending = false;
};

} // namespace

ReferencePatch::ReferencePatch(const cv::Mat& picture, const cv::Mat& mask)
{
    CV_Assert(picture.type() == CV_32FC1 && mask.type() == CV_8UC1 && mask.size() == picture.size());
    cv::Mat inside = mask.clone();
    // Border pixels have no central difference.
    if (inside.rows > 0 && inside.cols > 0) {
        inside.row(0).setTo(0);
        inside.row(inside.rows - 1).setTo(0);
        inside.col(0).setTo(0);
        inside.col(inside.cols - 1).setTo(0);
    }
    const int count = cv::countNonZero(inside);
    if (count < minimumPixels)
        return;
    m_box = cv::boundingRect(inside);
    m_centre = cv::Point2d(m_box.x + 0.5 * (m_box.width - 1), m_box.y + 0.5 * (m_box.height - 1));
    m_scale = std::max(1.0, 0.5 * std::max(m_box.width, m_box.height));

    cv::Scalar mean, spread;
    cv::meanStdDev(picture, mean, spread, inside);
    m_spread = spread[0];

    const int cellSide = std::max(smallestCell, (std::max(m_box.width, m_box.height) + cellsAcross - 1) / cellsAcross);
    const int cellColumns = (m_box.width + cellSide - 1) / cellSide;
    m_cellColumns = cellColumns;
    m_cells = cellColumns * ((m_box.height + cellSide - 1) / cellSide);

    // A large region is compared on a grid of its pixels.
    const int stride = int(std::ceil(std::sqrt(double(count) / mostSamples)));
    m_samples.reserve(size_t(count / (stride * stride) + m_box.width + m_box.height));
    std::vector<PairSums> cells(static_cast<size_t>(m_cells));
    std::vector<double> gradients(static_cast<size_t>(m_cells), 0.0);
    for (int y = m_box.y; y < m_box.y + m_box.height; y += stride) {
        const float* row = picture.ptr<float>(y);
        const float* above = picture.ptr<float>(y - 1);
        const float* below = picture.ptr<float>(y + 1);
        const uchar* in = inside.ptr<uchar>(y);
        for (int x = m_box.x; x < m_box.x + m_box.width; x += stride) {
            if (!in[x])
                continue;
            Sample s;
            s.x = float(x);
            s.y = float(y);
            s.value = row[x];
            s.u = float((x - m_centre.x) / m_scale);
            s.v = float((y - m_centre.y) / m_scale);
            s.gu = float(0.5 * (row[x + 1] - row[x - 1]) * m_scale);
            s.gv = float(0.5 * (below[x] - above[x]) * m_scale);
            s.cell = ((y - m_box.y) / cellSide) * cellColumns + (x - m_box.x) / cellSide;
            cells[size_t(s.cell)].add(s.value, s.value);
            gradients[size_t(s.cell)] += double(s.gu) * s.gu + double(s.gv) * s.gv;
            m_samples.push_back(s);
        }
    }
    // A cell's texture: the sum of its squared gradients, what an alignment
    // learns from it (a smooth slope, which matches itself shifted along,
    // counts little). The share of the patch's texture that matches is how
    // much of the pattern is found.
    const double texturedSpread = texturedCellOfSpread * m_spread;
    m_textured.assign(static_cast<size_t>(m_cells), 0);
    m_cellTexture.assign(static_cast<size_t>(m_cells), 0.0);
    for (int c = 0; c < m_cells; ++c) {
        const PairSums& s = cells[size_t(c)];
        const double spread = s.n >= 3 ? s.bb - s.b * s.b / s.n : 0.0;
        m_textured[size_t(c)] = s.n >= 3 && spread / s.n >= texturedSpread * texturedSpread;
        if (m_textured[size_t(c)])
            m_cellTexture[size_t(c)] = gradients[size_t(c)];
    }
}

bool ReferencePatch::usable() const
{
    return int(m_samples.size()) >= minimumPixels && m_spread >= minimumSpread;
}

std::optional<Aligned> ReferencePatch::align(const cv::Mat& picture, const Transform& start, WarpModel model,
                                             int iterations, double settled, bool widening) const
{
    CV_Assert(picture.type() == CV_32FC1);
    if (!usable() || !finite(start))
        return std::nullopt;
    const int n = parameterCount(model);
    const int count = int(m_samples.size());
    const Transform normalise(1.0 / m_scale, 0, -m_centre.x / m_scale, 0, 1.0 / m_scale, -m_centre.y / m_scale, 0,
                              0, 1);
    const Transform denormalise = normalise.inv();

    // Steepest-descent rows of each pixel (`n` values each): the patch's
    // gradient times the warp's derivative at the identity. And the
    // Gauss-Newton matrix of each cell's pixels at full weight: an
    // iteration adds those of the cells it uses and corrects only for the
    // pixels that count less (outside the picture, or far off), most
    // pixels of a region that matches counting fully.
    std::vector<double> steepest(size_t(count) * size_t(n));
    std::vector<cv::Matx<double, 8, 8>> cellHessians(static_cast<size_t>(m_cells), cv::Matx<double, 8, 8>::zeros());
    for (int i = 0; i < count; ++i) {
        const Sample& s = m_samples[size_t(i)];
        double* d = &steepest[size_t(i) * size_t(n)];
        if (model == WarpModel::Translation) {
            d[0] = s.gu;
            d[1] = s.gv;
            addOuter(cellHessians[size_t(s.cell)], d, 1.0, n);
            continue;
        }
        d[0] = s.gu * s.u;
        d[1] = s.gu * s.v;
        d[2] = s.gv * s.u;
        d[3] = s.gv * s.v;
        d[4] = s.gu;
        d[5] = s.gv;
        if (model == WarpModel::Homography) {
            const double radial = s.gu * s.u + s.gv * s.v;
            d[6] = -s.u * radial;
            d[7] = -s.v * radial;
        }
        addOuter(cellHessians[size_t(s.cell)], d, 1.0, n);
    }

    std::vector<float> values(static_cast<size_t>(count));
    std::vector<float> residuals(static_cast<size_t>(count)), magnitudes, middleRange;
    std::vector<uchar> valid(static_cast<size_t>(count)), used(static_cast<size_t>(count));
    std::vector<float> weights(static_cast<size_t>(count), 1.0f);
    std::vector<PairSums> cells(static_cast<size_t>(m_cells));
    std::vector<uchar> matching(static_cast<size_t>(m_cells));
    std::vector<float> contrasts;
    bool gated = false; // as the last iteration found
    Transform warp = start;
    Aligned result{warp, 0.0, 0, 0.0, 0.0, nullptr, 0.0, 1.0, 0.0};
    const Sampler sampler(picture);
    SecantCorrection secant;
    int lastInside = -1, lastUsed = -1;

    for (int iteration = 0; iteration < iterations; ++iteration) {
        std::fill(cells.begin(), cells.end(), PairSums());
        for (int i = 0; i < count; ++i) {
            const Sample& s = m_samples[size_t(i)];
            double x, y;
            const bool inside = sampler.carry(warp, s.x, s.y, x, y);
            valid[size_t(i)] = inside;
            values[size_t(i)] = inside ? sampler.at(x, y) : 0.0f;
            if (inside)
                cells[size_t(s.cell)].add(values[size_t(i)], s.value);
        }

        // The parts of the patch that match where they land. While some
        // do, only they count: the others are covered, or are a background
        // the pattern moves over. While none does (a start far off), all
        // count. A part matches when the gain and offset of the parts that
        // correlate carry its values onto the patch's, explaining most of
        // its texture: correlation alone would take a smooth part shifted
        // along its slope for a match. Those are pooled over the parts that
        // also agree on the contrast between the two pictures: a part that
        // an occluder's edge crosses may correlate too, with a contrast of
        // its own, and would carry them away from the parts still seen.
        contrasts.clear();
        for (int c = 0; c < m_cells; ++c) {
            if (m_textured[size_t(c)] && cells[size_t(c)].correlation() >= cellMatch)
                contrasts.push_back(float(cells[size_t(c)].contrast()));
        }
        const double typicalContrast = median(contrasts);
        PairSums pooled, everything;
        for (int c = 0; c < m_cells; ++c) {
            const PairSums& s = cells[size_t(c)];
            const bool correlates = m_textured[size_t(c)] && s.correlation() >= cellMatch
                                    && std::abs(std::log(s.contrast() / typicalContrast)) <= std::log(contrastAgreement);
            (correlates ? pooled : everything) += s;
        }
        if (pooled.n < minimumPixels) {
            everything += pooled;
            pooled = everything;
        }
        const double pooledVa = pooled.varianceA();
        const double cellGain = pooledVa > 1e-9 ? pooled.covariance() / pooledVa : 1.0;
        const double cellOffset = pooled.n > 0 ? (pooled.b - cellGain * pooled.a) / pooled.n : 0.0;
        double texture = 0, matchedTexture = 0, matchedPixels = 0;
        for (int c = 0; c < m_cells; ++c) {
            const PairSums& s = cells[size_t(c)];
            const double own = m_cellTexture[size_t(c)];
            texture += own;
            matching[size_t(c)] = false;
            if (!m_textured[size_t(c)] || s.n < 3)
                continue;
            const double g = cellGain, o = cellOffset;
            const double left = g * g * s.aa + o * o * s.n + s.bb + 2 * g * o * s.a - 2 * g * s.ab - 2 * o * s.b;
            const double spread = s.bb - s.b * s.b / s.n;
            matching[size_t(c)] = spread > 1e-9 && left <= (1.0 - cellExplained) * spread;
            if (matching[size_t(c)]) {
                matchedTexture += own;
                matchedPixels += s.n;
            }
        }
        gated = matchedPixels >= minimumPixels;
        int inside = 0, usedCount = 0;
        for (int i = 0; i < count; ++i) {
            used[size_t(i)] = valid[size_t(i)] && (!gated || matching[size_t(m_samples[size_t(i)].cell)]);
            inside += valid[size_t(i)];
            usedCount += used[size_t(i)];
        }
        if (inside < std::max(minimumPixels, count / 2) || usedCount < minimumPixels)
            return std::nullopt;

        // Gain and offset carrying the sampled values onto the patch's,
        // fitted to the pixels as the last iteration weighed them.
        PairSums fit;
        for (int i = 0; i < count; ++i) {
            if (used[size_t(i)])
                fit.add(values[size_t(i)], m_samples[size_t(i)].value, weights[size_t(i)]);
        }
        if (!(fit.n >= minimumPixels))
            return std::nullopt;
        const double va = fit.varianceA(), vb = fit.varianceB(), cab = fit.covariance();
        if (!(va > 1e-9) || !(vb > 1e-9))
            return std::nullopt;
        const double gain = cab / va;
        const double offset = (fit.b - gain * fit.a) / fit.n;

        magnitudes.clear();
        for (int i = 0; i < count; ++i) {
            residuals[size_t(i)] = float(gain * values[size_t(i)] + offset - m_samples[size_t(i)].value);
            if (used[size_t(i)])
                magnitudes.push_back(std::abs(residuals[size_t(i)]));
        }
        const double narrowReach = std::max(std::min(robustReach * 1.4826 * medianOfMagnitudes(magnitudes, middleRange), largestReachOfSpread * m_spread),
                                      std::max(reachOfSpread * m_spread, smallestReach));
        // A start some way off sees every pixel differ: the reach starts
        // wide and narrows, so that the alignment settles where most of the
        // pattern agrees rather than where a part of it already did. A
        // start where nearly all of it matches already is not some way off.
        if (iteration == 0 && texture > 0 && matchedTexture >= matchedStart * texture)
            widening = false;
        const double wide = widening ? std::ldexp(widestReach, -std::min(iteration, 30)) : 1.0;
        const bool narrowed = wide <= 1.0;
        const double reach = narrowReach * std::max(1.0, wide);
        const double taper = (robustCutoff - 1.0) * reach;

        cv::Matx<double, 8, 8> hessian = cv::Matx<double, 8, 8>::zeros();
        for (int c = 0; c < m_cells; ++c) {
            if (!gated || matching[size_t(c)])
                hessian += cellHessians[size_t(c)];
        }
        cv::Vec<double, 8> gradient = cv::Vec<double, 8>::all(0.0);
        double squares = 0, counted = 0;
        for (int i = 0; i < count; ++i) {
            const double* d = &steepest[size_t(i) * size_t(n)];
            if (!used[size_t(i)]) {
                weights[size_t(i)] = 1.0f;
                // Outside the picture, in a cell that is used.
                if (!gated || matching[size_t(m_samples[size_t(i)].cell)])
                    addOuter(hessian, d, -1.0, n);
                continue;
            }
            const double r = residuals[size_t(i)];
            const double beyond = (std::abs(r) - reach) / taper;
            const double weight = beyond <= 0.0  ? 1.0
                                   : beyond < 1.0 ? (1.0 - beyond * beyond) * (1.0 - beyond * beyond)
                                                  : 0.0;
            weights[size_t(i)] = float(weight);
            if (weight < 1.0)
                addOuter(hessian, d, weight - 1.0, n);
            if (weight <= 0.0)
                continue;
            for (int a = 0; a < n; ++a)
                gradient[a] += weight * d[a] * r;
            squares += weight * r * r;
            counted += weight;
        }
        if (!(counted >= minimumPixels))
            return std::nullopt;
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b < a; ++b)
                hessian(a, b) = hessian(b, a);
        }
        result.residual = squares / counted;
        result.pixels = inside;
        result.counted = counted;
        result.correlation = cab / std::sqrt(va * vb);
        result.matched = texture > 0 ? matchedTexture / texture : 0.0;

        // While the reach narrows, or pixels come into the picture or into
        // the cells that count or leave them, each step is of another fit.
        // A translation settles in a few steps as it is, and where a strip
        // of little texture pins it along one direction only, what it
        // measures along the other is noise.
        if (narrowed && inside == lastInside && usedCount == lastUsed && model != WarpModel::Translation)
            secant.measured(gradient, hessian);
        else
            secant = SecantCorrection();
        lastInside = inside;
        lastUsed = usedCount;
        const cv::Matx<double, 8, 8> matrix = secant.corrected(hessian);
        cv::Mat h(n, n, CV_64F), g(n, 1, CV_64F), step;
        for (int a = 0; a < n; ++a) {
            g.at<double>(a) = gradient[a];
            for (int b = 0; b < n; ++b)
                h.at<double>(a, b) = matrix(a, b);
        }
        if (!cv::solve(h, g, step, cv::DECOMP_CHOLESKY))
            return std::nullopt;
        cv::Vec<double, 8> p = cv::Vec<double, 8>::all(0.0);
        for (int a = 0; a < n; ++a)
            p[a] = step.at<double>(a);
        const Transform delta = denormalise * normalisedWarp(p, model) * normalise;
        if (!finite(delta))
            return std::nullopt;
        const Transform next = warp * delta.inv();
        if (!finite(next))
            return std::nullopt;
        const double moved = cornerDistance(next, warp, m_box);
        secant.taken(p, gradient, matrix, moved);
        warp = next * (1.0 / next(2, 2));
        result.warp = warp;
        if (moved < settled && narrowed)
            break;
    }

    if (result.counted > 0) {
        // The pixels models are compared over, as the last iteration left
        // them: those that counted, in cells that match with no unmatched
        // neighbour, away from where the pattern meets what does not move
        // with it (pixels there a freer model could bend the region onto).
        // All that counted where too few are left.
        std::vector<uchar> trusted(matching);
        if (gated) {
            const int rows = m_cells / m_cellColumns;
            const auto unmatched = [&](int column, int row) {
                if (column < 0 || row < 0 || column >= m_cellColumns || row >= rows)
                    return false;
                const size_t c = size_t(row * m_cellColumns + column);
                return m_textured[c] && cells[c].n >= 3 && !matching[c];
            };
            for (int c = 0; c < m_cells; ++c) {
                const int column = c % m_cellColumns, row = c / m_cellColumns;
                if (matching[size_t(c)] && (unmatched(column - 1, row) || unmatched(column + 1, row)
                                            || unmatched(column, row - 1) || unmatched(column, row + 1)))
                    trusted[size_t(c)] = 0;
            }
        }
        auto kept = std::make_shared<std::vector<float>>(weights);
        double trustedCount = 0.0;
        for (int i = 0; i < count; ++i) {
            const bool keep = used[size_t(i)] && (!gated || trusted[size_t(m_samples[size_t(i)].cell)]);
            (*kept)[size_t(i)] = keep ? weights[size_t(i)] : 0.0f;
            trustedCount += (*kept)[size_t(i)];
        }
        if (trustedCount < minimumPixels) {
            for (int i = 0; i < count; ++i)
                (*kept)[size_t(i)] = used[size_t(i)] ? weights[size_t(i)] : 0.0f;
        }
        result.weights = std::move(kept);
    }

    // How closely and how firmly the pixels that counted in the last
    // iteration place the patch: their residual against the spread of
    // their values, and the smaller eigenvalue of their gradients'
    // structure.
    PairSums patchValues;
    double gxx = 0, gxy = 0, gyy = 0;
    for (int i = 0; i < count; ++i) {
        const double weight = weights[size_t(i)];
        if (!used[size_t(i)] || weight <= 0.0)
            continue;
        const Sample& s = m_samples[size_t(i)];
        patchValues.add(s.value, s.value, weight);
        const double gx = s.gu / m_scale, gy = s.gv / m_scale;
        gxx += weight * gx * gx;
        gxy += weight * gx * gy;
        gyy += weight * gy * gy;
    }
    const double patchVariance = patchValues.n > 0 ? patchValues.varianceB() / patchValues.n : 0.0;
    result.unexplained = patchVariance > 1e-9 ? result.residual / patchVariance : 1.0;
    const double half = 0.5 * (gxx - gyy);
    result.pinning = std::max(0.0, 0.5 * (gxx + gyy) - std::sqrt(half * half + gxy * gxy));
    return result;
}

double ReferencePatch::residualAt(const cv::Mat& picture, const Transform& warp, const std::vector<float>& weights) const
{
    CV_Assert(picture.type() == CV_32FC1 && weights.size() == m_samples.size());
    const Sampler sampler(picture);
    PairSums fit;
    for (size_t i = 0; i < m_samples.size(); ++i) {
        const double w = weights[i];
        if (w <= 0.0)
            continue;
        const Sample& s = m_samples[i];
        double x, y;
        if (!sampler.carry(warp, s.x, s.y, x, y))
            return std::numeric_limits<double>::infinity();
        fit.add(sampler.at(x, y), s.value, w);
    }
    if (!(fit.n >= minimumPixels))
        return std::numeric_limits<double>::infinity();
    const double va = fit.varianceA(), cab = fit.covariance();
    if (!(va > 1e-9))
        return std::numeric_limits<double>::infinity();
    // What the best gain and offset leave.
    return std::max(0.0, fit.varianceB() - cab * cab / va) / fit.n;
}

} // namespace Detail
} // namespace Imaging
