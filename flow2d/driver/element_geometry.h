// Geometry of each triangle and the node means derived from it.
#pragma once

namespace flow2d {

// Shape-function coefficients of a triangle (x1, y1), (x2, y2), (x3, y3): b_k and c_k, the
// x- and y-derivatives of the k-th shape function times D, and D = x1 b1 + x2 b2 + x3 b3,
// twice the signed area (positive counter-clockwise).
struct ElementShape {
  double b[3];
  double c[3];
  double doubled_area;
};
ElementShape element_shape(double x1, double y1, double x2, double y2, double x3, double y3);

// Slope components of the plane through (x_k, y_k, s_k): -(dH/dx) / sqrt(1 + (dH/dx)^2) and
// the same with y, each 0 when |dH/dx| (|dH/dy|) is below 1e-12.
struct SurfaceSlope {
  double x;
  double y;
};
SurfaceSlope surface_slope(double x1, double y1, double s1, double x2, double y2, double s2,
                           double x3, double y3, double s3, double doubled_area);

// Area of a triangle with sides p, q, r (Heron's formula).
double heron_area(double p, double q, double r);

// Shape derivatives, areas, sizes, slopes, friction and vegetation tables, node means,
// open-boundary segment lengths and tide phases. Stops on a triangle whose area is not
// positive, a wet node without depth, and refuses a node that belongs to no triangle.
void compute_element_geometry();

}  // namespace flow2d
