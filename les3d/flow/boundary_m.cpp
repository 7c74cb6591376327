// Ghost-cell boundary conditions of u, v and w: six face passes and up to three closing
// passes per component, each a shared loop over the plane of the face.
#include "boundary_m.h"

#include <array>

#include "fields_m.h"

namespace les3d {

namespace {

// The component q along its own direction `d` and in the plane of the two others; `s` is the
// plane's direction dealt out to the threads, `e` the remaining one.
struct Line {
  Field& q;
  int d;
  int s;
  int e;
  double& operator()(int n, int a, int b) const {
    std::array<int, 3> index{};
    index[static_cast<std::size_t>(d)] = n;
    index[static_cast<std::size_t>(s)] = a;
    index[static_cast<std::size_t>(e)] = b;
    return q(index[0], index[1], index[2]);
  }
};

// Cells (n) of direction d and its spacing.
int cells(int d) { return d == 0 ? imax : d == 1 ? jmax : kmax; }
double spacing(int d) { return d == 0 ? dx : d == 1 ? dy : dz; }

// The face pair of direction d: low face, high face.
Face low_face(int d) { return d == 0 ? west : d == 1 ? south : bottom; }
Face high_face(int d) { return d == 0 ? east : d == 1 ? north : top; }

// Direction dealt out to the threads for a plane normal to `d`: k for the x and y faces,
// j for the z faces.
int shared_direction(int d) { return d == 2 ? 1 : 2; }

// Upper end of a plane index: the own direction of the component runs 0..n+1 in the plane
// (never -1), the cell-centred ones 0..m+1 as well.
int plane_end(int d) { return cells(d) + 1; }

void normal_passes(Field& q, int own, BcVariable var, int comp) {
  const int n = cells(own);
  const double h = spacing(own);
  const int s = shared_direction(own);
  const Line line{q, own, s, 3 - own - s};
  const int tl = bcType[var][low_face(own)];
  const int th = bcType[var][high_face(own)];
  const double gl = bcValue[static_cast<std::size_t>(comp)][low_face(own)];
  const double gh = bcValue[static_cast<std::size_t>(comp)][high_face(own)];
  const int a_end = plane_end(s);
  const int b_end = plane_end(3 - own - s);
#pragma omp for schedule(static)
  for (int a = 0; a <= a_end; ++a) {
    for (int b = 0; b <= b_end; ++b) {
      if (tl == 0) line(0, a, b) = line(n, a, b);
      if (tl == 1) line(-1, a, b) = line(1, a, b) - 2.0 * h * gl;
      if (tl == -1) line(0, a, b) = gl;
    }
  }
#pragma omp for schedule(static)
  for (int a = 0; a <= a_end; ++a) {
    for (int b = 0; b <= b_end; ++b) {
      if (th == 0) line(n + 1, a, b) = line(1, a, b);
      if (th == 1) line(n + 1, a, b) = line(n - 1, a, b) + 2.0 * h * gh;
      if (th == -1) line(n, a, b) = gh;
    }
  }
}

void tangential_passes(Field& q, int dir, BcVariable var, int comp) {
  const int m = cells(dir);
  const double h = spacing(dir);
  const int s = shared_direction(dir);
  const Line line{q, dir, s, 3 - dir - s};
  const int tl = bcType[var][low_face(dir)];
  const int th = bcType[var][high_face(dir)];
  const double gl = bcValue[static_cast<std::size_t>(comp)][low_face(dir)];
  const double gh = bcValue[static_cast<std::size_t>(comp)][high_face(dir)];
  const int a_end = plane_end(s);
  const int b_end = plane_end(3 - dir - s);
#pragma omp for schedule(static)
  for (int a = 0; a <= a_end; ++a) {
    for (int b = 0; b <= b_end; ++b) {
      if (tl == 0) line(0, a, b) = line(m, a, b);
      if (tl == 1) line(0, a, b) = line(1, a, b) - h * gl;
      if (tl == -1) line(0, a, b) = 2.0 * gl - line(1, a, b);
    }
  }
#pragma omp for schedule(static)
  for (int a = 0; a <= a_end; ++a) {
    for (int b = 0; b <= b_end; ++b) {
      if (th == 0) line(m + 1, a, b) = line(1, a, b);
      if (th == 1) line(m + 1, a, b) = line(m, a, b) + h * gh;
      if (th == -1) line(m + 1, a, b) = 2.0 * gh - line(m, a, b);
    }
  }
}

void closing_passes(Field& q, int own, BcVariable var) {
  const int n = cells(own);
  const int s = shared_direction(own);
  const Line line{q, own, s, 3 - own - s};
  const int tl = bcType[var][low_face(own)];
  const int th = bcType[var][high_face(own)];
  const int a_end = plane_end(s);
  const int b_end = plane_end(3 - own - s);
  if (tl == -1) {
#pragma omp for schedule(static)
    for (int a = 0; a <= a_end; ++a) {
      for (int b = 0; b <= b_end; ++b) line(-1, a, b) = 2.0 * line(0, a, b) - line(1, a, b);
    }
  }
  if (th == -1) {
#pragma omp for schedule(static)
    for (int a = 0; a <= a_end; ++a) {
      for (int b = 0; b <= b_end; ++b) {
        line(n + 1, a, b) = 2.0 * line(n, a, b) - line(n - 1, a, b);
      }
    }
  }
  if (tl == 0) {
#pragma omp for schedule(static)
    for (int a = 0; a <= a_end; ++a) {
      for (int b = 0; b <= b_end; ++b) line(-1, a, b) = line(n - 1, a, b);
    }
  }
}

// One component: its normal faces, then the two other face pairs in cyclic order after its
// own direction (u: south/north, bottom/top; v: bottom/top, west/east; w: west/east,
// south/north), then the closing passes.
void boundary(Field& q, int own, BcVariable var) {
  const int comp = own;  // bcValue row: u, v, w
#pragma omp parallel
  {
    normal_passes(q, own, var, comp);
    tangential_passes(q, (own + 1) % 3, var, comp);
    tangential_passes(q, (own + 2) % 3, var, comp);
    closing_passes(q, own, var);
  }
}

}  // namespace

void BOUNDARYU() { boundary(u, 0, bc_u); }
void BOUNDARYV() { boundary(v, 1, bc_v); }
void BOUNDARYW() { boundary(w, 2, bc_w); }

}  // namespace les3d
