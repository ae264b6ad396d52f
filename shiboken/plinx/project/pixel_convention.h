#pragma once

// Where a pixel's centre lies, said the same way in every docstring that
// takes or gives positions: macros, so that each joins the literal text of
// the docstring it ends.
#define PLINX_PIXEL_CONVENTION                                                        \
    "Positions are pixels of the clip, x to the right and y down from the\n"          \
    "image's top-left corner: pixel (i, j) (column i, row j) covers [i, i + 1) x\n"   \
    "[j, j + 1), so its centre is at (i + 0.5, j + 0.5), and a contour from x = 10\n" \
    "to x = 20 covers columns 10 to 19. OpenCV and numpy index code put the centre\n" \
    "at (i, j): a point (x, y) is (x - 0.5, y - 0.5) there, and (x + 0.5, y + 0.5)\n" \
    "back."

#define PLINX_MATRIX_CONVENTION                                                       \
    PLINX_PIXEL_CONVENTION "\n"                                                       \
    "A matrix M is T(-0.5) @ M @ T(0.5) in OpenCV's pixels, and one of OpenCV's\n"    \
    "is T(0.5) @ M @ T(-0.5) here, with T(d) = [[1, 0, d], [0, 1, d], [0, 0, 1]]."
