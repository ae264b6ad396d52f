#pragma once

#include <Prm/Context.h>
#include <Prm/Parameter.h>

#include <QPointF>

#include <array>

class VUVI_Layer;

namespace SurfaceTypes {
// The corners of a surface, clockwise on screen from the top-left.
enum CornerT { TopLeft = 0, TopRight = 1, BottomRight = 2, BottomLeft = 3 };
}

namespace LC {

// The plane a layer lies on: four corners set at the layer's reference
// frame (clip pixels, x then y), carried through the layer's
// transformation at each time. An insert's picture is pinned by its own
// corners to them. Until a script sets them, they are the corners of the
// frame of the layer's clip.
//
// Its parameters (script names) "surfaceTopLeftX", "surfaceTopLeftY",
// "surfaceTopRightX", ... "surfaceBottomLeftY" are keyframed: a corner may
// move at the reference frame too.
class Surface
{
public:
    explicit Surface(const VUVI_Layer& layer);

    // Where a corner of the surface is, in clip pixels, at the context.
    QPointF pointPosition(const Prm::Context& context, SurfaceTypes::CornerT corner) const;
    // The corner as set, at the reference frame, at the context.
    QPointF cornerAtReference(const Prm::Context& context, SurfaceTypes::CornerT corner) const;

    // The corners' parameters, x and y of each corner in turn.
    std::array<Prm::Parameter<double>*, 8> parameters();

    // The corners' defaults: the frame `width` x `height`.
    void setFrameSize(double width, double height);

private:
    const VUVI_Layer& m_layer;
    std::array<Prm::Parameter<double>, 4> m_x;
    std::array<Prm::Parameter<double>, 4> m_y;
};

} // namespace LC
