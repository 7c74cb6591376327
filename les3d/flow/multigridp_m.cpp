// The multigrid pressure solver: level operators, line smoother, cycle, coarsest-level
// relaxation and the driver.
#include "multigridp_m.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "fields_m.h"

namespace les3d {

namespace {

// Sizes of one multigrid level: cells per direction, spacings, and whether its loops are big
// enough to share among threads.
struct Level {
  int ni, nj, nk;
  double dx, dy, dz;
  bool parallel;  // enough cells to share the loops among threads
};

// Level l is 0 for the finest grid and negative below it; spacings grow by 2^(-l), so for l = -2
// they are 4 dx, 4 dy and 4 dz.
Level geometry(int l) {
  const double s = static_cast<double>(1 << (-l));
  const int ni = level_cells(imax, l);
  const int nj = level_cells(jmax, l);
  const int nk = level_cells(kmax, l);
  const long cells = static_cast<long>(ni) * nj * nk;
  // The cell count is formed in long, so the product of three level sizes cannot overflow int
  // before it is compared with parallel_cells.
  return {ni, nj, nk, dx * s, dy * s, dz * s, cells >= parallel_cells};
}

// The fixed blocks of a sweep over 1..n.
int block_count(int n) { return n <= 0 ? 0 : (n + sweep_block - 1) / sweep_block; }
// Blocks split 1..n into runs of sweep_block planes, and only the last run may be shorter; with n
// = 2 sweep_block + 1 there are 3 blocks, the third holding only plane n.
int block_lo(int b) { return 1 + b * sweep_block; }
int block_hi(int b, int n) { return std::min(n, (b + 1) * sweep_block); }

// Work storage: five column vectors per j block, the first and last j plane of every block
// (i, k, 2b and 2b + 1) and the first and last k plane of every k block (i, j, ...). The
// per-plane partial sums are the field set's plane_sums.
struct MultigridWork {
  hydro::Table2D<double> columns;  // (0..kmax, 0..5 blocks - 1)
  hydro::Table3D<double> j_edges;  // (0..imax+1, 0..kmax+1, 0..2 blocks - 1)
  hydro::Table3D<double> k_edges;  // (0..imax+1, 0..jmax+1, 0..2 blocks - 1)
};
// One work set serves every level; it is sized for the finest level, and coarser levels use only
// its low indices.
MultigridWork work;

// Ghost value from the pressure code: +1 gives inner (zero gradient), -1 gives -inner (zero value
// on the face), and 0 gives partner, the cell at the opposite end (periodic).
inline double face_ghost(int code, double inner, double partner) {
  return static_cast<double>(code) * inner + static_cast<double>(1 - std::abs(code)) * partner;
}

// Linear extrapolation of an edge ghost from its two face ghosts and the interior cell.
inline double edge_ghost(double face1, double face2, double interior) {
  return face1 + face2 - interior;
}

// Face ghosts only, with no edges or corners: the seven-point stencils of the operator and the
// smoothers read nothing else. Every loop is an omp for, so it must be called inside a parallel
// region or on one thread.
void boundary_faces(Field& phi, const Level& g) {
  const auto& c = bcType[bc_p];
#pragma omp for schedule(static)
  for (int k = 1; k <= g.nk; ++k) {
    for (int j = 1; j <= g.nj; ++j) {
      phi(0, j, k) = face_ghost(c[west], phi(1, j, k), phi(g.ni, j, k));
      phi(g.ni + 1, j, k) = face_ghost(c[east], phi(g.ni, j, k), phi(1, j, k));
    }
  }
#pragma omp for schedule(static)
  for (int k = 1; k <= g.nk; ++k) {
    for (int i = 1; i <= g.ni; ++i) {
      phi(i, 0, k) = face_ghost(c[south], phi(i, 1, k), phi(i, g.nj, k));
      phi(i, g.nj + 1, k) = face_ghost(c[north], phi(i, g.nj, k), phi(i, 1, k));
    }
  }
#pragma omp for schedule(static)
  for (int j = 1; j <= g.nj; ++j) {
    for (int i = 1; i <= g.ni; ++i) {
      phi(i, j, 0) = face_ghost(c[bottom], phi(i, j, 1), phi(i, j, g.nk));
      phi(i, j, g.nk + 1) = face_ghost(c[top], phi(i, j, g.nk), phi(i, j, 1));
    }
  }
}

// Thread-count-independent sum of per-plane partials, added in plane order.
double ordered_sum(int lo, int hi) {
  // Adding in plane order gives the same rounding whatever the number of threads.
  double sum = 0.0;
  for (int n = lo; n <= hi; ++n) sum += plane_sums(n);
  return sum;
}

// The interior sum of a level array, independent of the thread count.
double interior_sum(const Field& f, const Level& g) {
#pragma omp parallel for schedule(static) if (g.parallel)
  // plane_sums is indexed by k here, so it must reach at least g.nk.
  for (int k = 1; k <= g.nk; ++k) {
    double partial = 0.0;
    for (int j = 1; j <= g.nj; ++j) {
      for (int i = 1; i <= g.ni; ++i) partial += f(i, j, k);
    }
    plane_sums(k) = partial;
  }
  return ordered_sum(1, g.nk);
}

// Whether no face of the pressure has a given value (code -1): periodic faces and faces of
// zero gradient only, so that phi is fixed only up to a constant.
bool pressure_is_singular() {
  // The check reads all six faces of the pressure row, so a single face of code -1 makes the
  // problem regular.
  const auto& c = bcType[bc_p];
  return std::none_of(c.begin(), c.end(), [](int code) { return code == -1; });
}

// Euclidean norm of the interior, built from per-plane sums of squares, so the result does not
// depend on the thread count.
double interior_norm(const Field& f, const Level& g) {
#pragma omp parallel for schedule(static) if (g.parallel)
  for (int k = 1; k <= g.nk; ++k) {
    double partial = 0.0;
    for (int j = 1; j <= g.nj; ++j) {
      for (int i = 1; i <= g.ni; ++i) partial += f(i, j, k) * f(i, j, k);
    }
    plane_sums(k) = partial;
  }
  return std::sqrt(ordered_sum(1, g.nk));
}

}  // namespace

// Blocks are counted as at least 1, so the tables are never empty even for a direction with no
// cells.
void create_multigrid_work() {
  const int jblocks = std::max(1, block_count(jmax));
  const int kblocks = std::max(1, block_count(kmax));
  // Five columns per j block (a, b, c, d, x for the tridiagonal solve), so threads that work on
  // different blocks never share scratch storage.
  create_table(work.columns, 0, kmax, 0, 5 * jblocks - 1);
  create_table(work.j_edges, 0, imax + 1, 0, kmax + 1, 0, 2 * jblocks - 1);
  create_table(work.k_edges, 0, imax + 1, 0, jmax + 1, 0, 2 * kblocks - 1);
}

void release_multigrid_work() { work = MultigridWork{}; }

// Same extents as create_multigrid_work, so the two must change together; for nk = 10 and one j
// block, columns alone hold 11 x 5 = 55 doubles.
double multigrid_work_bytes(int ni, int nj, int nk) {
  const double jblocks = std::max(1, block_count(nj));
  const double kblocks = std::max(1, block_count(nk));
  const double i_extent = static_cast<double>(ni) + 2.0;
  const double columns = (static_cast<double>(nk) + 1.0) * 5.0 * jblocks;
  const double j_edges = i_extent * (static_cast<double>(nk) + 2.0) * 2.0 * jblocks;
  const double k_edges = i_extent * (static_cast<double>(nj) + 2.0) * 2.0 * kblocks;
  return (columns + j_edges + k_edges) * static_cast<double>(sizeof(double));
}

// Refreshes face ghosts only; called before every stencil pass because smoothing changes the
// interior cells that the ghosts copy.
void BOUNDARYP(int l) {
  const Level g = geometry(l);
  Field& phi = mglevel(l).phi;
#pragma omp parallel if (g.parallel)
  boundary_faces(phi, g);
}

// Face ghosts first; the implicit barrier at the end of each omp for makes the faces complete
// before the edge loops read them.
void BOUNDARYPRES(int l) {
  const Level g = geometry(l);
  Field& phi = mglevel(l).phi;
  const int ni = g.ni, nj = g.nj, nk = g.nk;
#pragma omp parallel if (g.parallel)
  {
    boundary_faces(phi, g);
    // Edges along x, y and z: ghost indices (g1, g2) with inner indices (h1, h2).
#pragma omp for schedule(static)
    for (int i = 1; i <= ni; ++i) {
      for (const auto& [gj, hj] : {std::pair{0, 1}, std::pair{nj + 1, nj}}) {
        for (const auto& [gk, hk] : {std::pair{0, 1}, std::pair{nk + 1, nk}}) {
          phi(i, gj, gk) = edge_ghost(phi(i, gj, hk), phi(i, hj, gk), phi(i, hj, hk));
        }
      }
    }
#pragma omp for schedule(static)
    for (int j = 1; j <= nj; ++j) {
      for (const auto& [gi, hi] : {std::pair{0, 1}, std::pair{ni + 1, ni}}) {
        for (const auto& [gk, hk] : {std::pair{0, 1}, std::pair{nk + 1, nk}}) {
          phi(gi, j, gk) = edge_ghost(phi(gi, j, hk), phi(hi, j, gk), phi(hi, j, hk));
        }
      }
    }
#pragma omp for schedule(static)
    for (int k = 1; k <= nk; ++k) {
      for (const auto& [gi, hi] : {std::pair{0, 1}, std::pair{ni + 1, ni}}) {
        for (const auto& [gj, hj] : {std::pair{0, 1}, std::pair{nj + 1, nj}}) {
          phi(gi, gj, k) = edge_ghost(phi(gi, hj, k), phi(hi, gj, k), phi(hi, hj, k));
        }
      }
    }
  }
  // The eight corners run on one thread after the region ends; each corner combines three face
  // ghosts and subtracts twice the interior corner cell.
  for (const auto& [gi, hi] : {std::pair{0, 1}, std::pair{ni + 1, ni}}) {
    for (const auto& [gj, hj] : {std::pair{0, 1}, std::pair{nj + 1, nj}}) {
      for (const auto& [gk, hk] : {std::pair{0, 1}, std::pair{nk + 1, nk}}) {
        phi(gi, gj, gk) =
            phi(hi, hj, gk) + phi(gi, hj, hk) + phi(hi, gj, hk) - 2.0 * phi(hi, hj, hk);
      }
    }
  }
}

// A(phi) is the seven-point Laplacian on interior cells, with ghosts taken from the current
// interior through BOUNDARYP.
void OPERATORP(int l) {
  BOUNDARYP(l);
  const Level g = geometry(l);
  MGLEVEL& level = mglevel(l);
  const Field& phi = level.phi;
  Field& aphi = level.aphi;
  const double dx2 = g.dx * g.dx;
  const double dy2 = g.dy * g.dy;
  const double dz2 = g.dz * g.dz;
#pragma omp parallel for schedule(static) if (g.parallel)
  for (int k = 1; k <= g.nk; ++k) {
    for (int j = 1; j <= g.nj; ++j) {
      for (int i = 1; i <= g.ni; ++i) {
        const double centre = phi(i, j, k);
        aphi(i, j, k) = (phi(i + 1, j, k) - centre - centre + phi(i - 1, j, k)) / dx2 +
                        (phi(i, j + 1, k) - centre - centre + phi(i, j - 1, k)) / dy2 +
                        (phi(i, j, k + 1) - centre - centre + phi(i, j, k - 1)) / dz2;
      }
    }
  }
}

// res = rhs - A(phi), so OPERATORP must have run on the same phi first.
void RESIDUALP(int l) {
  const Level g = geometry(l);
  MGLEVEL& level = mglevel(l);
#pragma omp parallel for schedule(static) if (g.parallel)
  for (int k = 1; k <= g.nk; ++k) {
    for (int j = 1; j <= g.nj; ++j) {
      for (int i = 1; i <= g.ni; ++i) level.res(i, j, k) = level.rhs(i, j, k) - level.aphi(i, j, k);
    }
  }
}

// Each coarse cell takes the mean of its eight fine children, which sit at fine indices 2ic-1 and
// 2ic in each direction.
void RESTRICTIONP(int l) {
  const Level coarse = geometry(l - 1);
  const Field& res = mglevel(l).res;
  MGLEVEL& below = mglevel(l - 1);
#pragma omp parallel for schedule(static) if (coarse.parallel)
  for (int kc = 1; kc <= coarse.nk; ++kc) {
    for (int jc = 1; jc <= coarse.nj; ++jc) {
      for (int ic = 1; ic <= coarse.ni; ++ic) {
        const int i = 2 * ic, j = 2 * jc, k = 2 * kc;
        below.rhs(ic, jc, kc) =
            0.125 * (res(i - 1, j - 1, k - 1) + res(i, j - 1, k - 1) + res(i - 1, j, k - 1) +
                     res(i, j, k - 1) + res(i - 1, j - 1, k) + res(i, j - 1, k) + res(i - 1, j, k) +
                     res(i, j, k));
        // The coarse level solves for a correction, so its start value is zero.
        below.phi(ic, jc, kc) = 0.0;
      }
    }
  }
  // A regular problem needs no mean removal.
  if (!pressure_is_singular()) return;
  // With no face of given pressure the coarser equation fixes phi only up to a constant and
  // has a solution only for a right-hand side of zero sum. The fine residual sums to zero,
  // but the children of an odd last cell are not restricted: the mean is taken out again, or
  // the coarsest relaxation would drift without bound and the correction with it.
  const double mean =
      interior_sum(below.rhs, coarse) / (static_cast<double>(coarse.ni) * coarse.nj * coarse.nk);
#pragma omp parallel for schedule(static) if (coarse.parallel)
  // After this loop the coarse right-hand side sums to zero up to rounding.
  for (int kc = 1; kc <= coarse.nk; ++kc) {
    for (int jc = 1; jc <= coarse.nj; ++jc) {
      for (int ic = 1; ic <= coarse.ni; ++ic) below.rhs(ic, jc, kc) -= mean;
    }
  }
}

void PROLONGATIONP(int l) {
  // Coarse ghosts are filled first because children on the rim take neighbours at index 0 or n+1.
  BOUNDARYPRES(l - 1);
  const Level coarse = geometry(l - 1);
  const Field& big = mglevel(l - 1).phi;
  MGLEVEL& fine = mglevel(l);
#pragma omp parallel for schedule(static) if (coarse.parallel)
  for (int kc = 1; kc <= coarse.nk; ++kc) {
    for (int jc = 1; jc <= coarse.nj; ++jc) {
      for (int ic = 1; ic <= coarse.ni; ++ic) {
        for (int child = 0; child < 8; ++child) {
          // The bits of child give its offset in i, j and k; child 5 is binary 101, so di = 1, dj
          // = 0 and dk = 1, which is fine cell (2ic, 2jc-1, 2kc).
          const int di = child & 1, dj = (child >> 1) & 1, dk = (child >> 2) & 1;
          const int fi = 2 * ic - 1 + di, fj = 2 * jc - 1 + dj, fk = 2 * kc - 1 + dk;
          // The neighbour is taken on the child's side of the coarse centre in each direction.
          const int x = di == 0 ? ic - 1 : ic + 1;
          const int y = dj == 0 ? jc - 1 : jc + 1;
          const int z = dk == 0 ? kc - 1 : kc + 1;
          // The weights are 1/4 each, so a constant coarse field is carried over unchanged; res
          // serves only as scratch here and is recomputed before it is next read as a residual.
          fine.res(fi, fj, fk) =
              0.25 * (big(ic, jc, kc) + big(x, jc, kc) + big(ic, y, kc) + big(ic, jc, z));
          // The interpolated correction is added to the fine phi, not stored in its place.
          fine.phi(fi, fj, fk) = fine.phi(fi, fj, fk) + fine.res(fi, fj, fk);
        }
      }
    }
  }
}

void SOURCEP() {
  const Level g = geometry(0);
  Field& rhs = mglevel(0).rhs;
  // With rhs = (dens/dt) div u, solving Laplacian phi = rhs and then letting CORRECTION subtract
  // (dt/dens) grad phi leaves the predicted velocity free of divergence.
  const double q = dens / dt;
#pragma omp parallel for schedule(static) if (g.parallel)
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) {
        rhs(i, j, k) = ((u(i, j, k) - u(i - 1, j, k)) / dx + (v(i, j, k) - v(i, j - 1, k)) / dy +
                        (w(i, j, k) - w(i, j, k - 1)) / dz) *
                       q;
      }
    }
  }
}

// Thomas algorithm on 1-based arrays: a below, b on and c above the diagonal. It overwrites b and
// d, never reads a[1] or c[n], and does no pivoting, so each eliminated b[k] must be nonzero.
void TRIDIAG(int n, std::span<double> a, std::span<double> b, std::span<double> c,
             std::span<double> d, std::span<double> x) {
  if (n >= 2) {
    for (int k = 2; k <= n; ++k) b[k] = b[k] - (a[k] * c[k - 1]) / b[k - 1];
    for (int k = 2; k <= n; ++k) d[k] = d[k] - (a[k] * d[k - 1]) / b[k - 1];
  }
  // With n = 1 this is the whole solve: x[1] = d[1] / b[1].
  x[n] = d[n] / b[n];
  if (n >= 2) {
    for (int k = n - 1; k >= 1; --k) x[k] = (d[k] - c[k] * x[k + 1]) / b[k];
  }
}

// Line relaxation along k: each (i, j) column is solved exactly, the i and j neighbours moved to
// the right-hand side. Within a block, planes and columns use values already updated in this
// sweep.
void SMOOTHINGP(int l, int n) {
  if (n <= 0) return;
  const Level g = geometry(l);
  MGLEVEL& level = mglevel(l);
  Field& phi = level.phi;
  const Field& rhs = level.rhs;
  const double rx = 1.0 / (g.dx * g.dx);
  const double ry = 1.0 / (g.dy * g.dy);
  const double rz = 1.0 / (g.dz * g.dz);
  const double diag = (rx + ry + rz) * (-2.0);
  const double code_bottom = static_cast<double>(bcType[bc_p][bottom]);
  const double code_top = static_cast<double>(bcType[bc_p][top]);
  const int blocks = block_count(g.nj);
  const int nk = g.nk;
  for (int sweep = 0; sweep < n; ++sweep) {
    // Ghosts are renewed each sweep so that the columns on the domain rim read the latest values.
    BOUNDARYP(l);
#pragma omp parallel if (g.parallel)
    {
      // The first and last plane of every block as they stand before the sweep.
#pragma omp for schedule(static)
      for (int b = 0; b < blocks; ++b) {
        // These saved planes make each block read its neighbours in other blocks as they stood
        // before the sweep, so the result does not depend on how blocks are dealt to threads.
        for (int k = 0; k <= nk + 1; ++k) {
          for (int i = 0; i <= g.ni + 1; ++i) {
            work.j_edges(i, k, 2 * b) = phi(i, block_lo(b), k);
            work.j_edges(i, k, 2 * b + 1) = phi(i, block_hi(b, g.nj), k);
          }
        }
      }
#pragma omp for schedule(static)
      for (int b = 0; b < blocks; ++b) {
        // Columns are sized kmax+1 so that they hold indices 1..nk on every level.
        const std::span<double> a{&work.columns(0, 5 * b), static_cast<std::size_t>(kmax + 1)};
        const std::span<double> bd{&work.columns(0, 5 * b + 1), a.size()};
        const std::span<double> c{&work.columns(0, 5 * b + 2), a.size()};
        const std::span<double> d{&work.columns(0, 5 * b + 3), a.size()};
        const std::span<double> x{&work.columns(0, 5 * b + 4), a.size()};
        const int lo = block_lo(b);
        const int hi = block_hi(b, g.nj);
        for (int j = lo; j <= hi; ++j) {
          // Neighbour planes in another block are read as they stood before the sweep.
          const auto south_value = [&](int i, int k) {
            // The south plane of block b's first row is the last plane of block b-1, slot 2(b-1)+1
            // = 2b-1; the north plane, slot 2b+2, is the first plane of block b+1.
            return j == lo && b > 0 ? work.j_edges(i, k, 2 * b - 1) : phi(i, j - 1, k);
          };
          const auto north_value = [&](int i, int k) {
            return j == hi && b < blocks - 1 ? work.j_edges(i, k, 2 * b + 2) : phi(i, j + 1, k);
          };
          for (int i = 1; i <= g.ni; ++i) {
            for (int k = 1; k <= nk; ++k) {
              a[k] = rz;
              c[k] = rz;
              bd[k] = diag;
              d[k] = rhs(i, j, k) - (phi(i - 1, j, k) + phi(i + 1, j, k)) * rx -
                     (south_value(i, k) + north_value(i, k)) * ry;
            }
            // The bottom ghost equals code times the first cell, so its coupling rz is folded into
            // the first diagonal entry (+rz for zero gradient, -rz for zero value).
            bd[1] = bd[1] + code_bottom * a[1];
            a[1] = 0.0;
            // The same folding for the top ghost into the last diagonal entry.
            const double t = code_top * c[nk];
            c[nk] = 0.0;
            bd[nk] = bd[nk] + t;
            TRIDIAG(nk, a, bd, c, d, x);
            // The solution is written back at once, so the column at i+1 reads this column's new
            // values.
            for (int k = 1; k <= nk; ++k) phi(i, j, k) = x[k];
          }
        }
      }
    }
  }
}

// Relaxation for the coarsest level: point updates within k blocks, block edges frozen as in
// SMOOTHINGP, and at most n sweeps.
void SOLVERP(int l, int n) {
  const Level g = geometry(l);
  MGLEVEL& level = mglevel(l);
  Field& phi = level.phi;
  const Field& rhs = level.rhs;
  const double dx2 = g.dx * g.dx;
  const double dy2 = g.dy * g.dy;
  const double dz2 = g.dz * g.dz;
  // Solving the stencil equation for the centre gives phi = (neighbour sum / h^2 - rhs) / diag.
  const double diag = 2.0 / dx2 + 2.0 / dy2 + 2.0 / dz2;
  const int blocks = block_count(g.nk);
  for (int sweep = 1; sweep <= n; ++sweep) {
    double maxchange = 0.0;
    BOUNDARYP(l);
#pragma omp parallel if (g.parallel)
    {
#pragma omp for schedule(static)
      for (int b = 0; b < blocks; ++b) {
        for (int j = 0; j <= g.nj + 1; ++j) {
          for (int i = 0; i <= g.ni + 1; ++i) {
            work.k_edges(i, j, 2 * b) = phi(i, j, block_lo(b));
            work.k_edges(i, j, 2 * b + 1) = phi(i, j, block_hi(b, g.nk));
          }
        }
      }
      // Each thread keeps its own largest relative change and merges it under the critical
      // section; a thread with no blocks leaves lowest(), which the max with 0 absorbs.
      double largest = std::numeric_limits<double>::lowest();
#pragma omp for schedule(static)
      for (int b = 0; b < blocks; ++b) {
        const int lo = block_lo(b);
        const int hi = block_hi(b, g.nk);
        for (int k = lo; k <= hi; ++k) {
          for (int j = 1; j <= g.nj; ++j) {
            for (int i = 1; i <= g.ni; ++i) {
              const double below =
                  k == lo && b > 0 ? work.k_edges(i, j, 2 * b - 1) : phi(i, j, k - 1);
              const double above =
                  k == hi && b < blocks - 1 ? work.k_edges(i, j, 2 * b + 2) : phi(i, j, k + 1);
              const double old = phi(i, j, k);
              const double updated = ((phi(i + 1, j, k) + phi(i - 1, j, k)) / dx2 +
                                      (phi(i, j + 1, k) + phi(i, j - 1, k)) / dy2 +
                                      (above + below) / dz2 - rhs(i, j, k)) /
                                     diag;
              phi(i, j, k) = updated;
              // Cells whose new value is zero are skipped, which avoids a division by zero; if
              // every cell is zero, maxchange stays 0 and the loop stops.
              if (updated != 0.0) largest = std::max(largest, std::abs((updated - old) / updated));
            }
          }
        }
      }
#pragma omp critical(les3d_solverp)
      maxchange = std::max(maxchange, largest);
    }
    // The test runs only after a full sweep.
    if (coarsest_tolerance > maxchange) break;
  }
}

void RESNORMP(int l, double& norm) { norm = interior_norm(mglevel(l).res, geometry(l)); }

void DIVNORMP(int l, double& norm) { norm = interior_norm(mglevel(l).rhs, geometry(l)); }

// Recursion from level l down to lmin; gamma visits to the coarser level per level (1 gives a V
// cycle, 2 a W cycle).
void MULTIGRIDP(int l, int gamma, int pre, int post, int coarse) {
  // The coarsest level is only relaxed, with `coarse` sweeps.
  if (l == lmin) {
    SOLVERP(l, coarse);
    return;
  }
  SMOOTHINGP(l, pre);
  OPERATORP(l);
  RESIDUALP(l);
  RESTRICTIONP(l);
  // Each coarser visit starts from the right-hand side set by RESTRICTIONP; later visits keep
  // refining the same coarse phi.
  for (int visit = 0; visit < gamma; ++visit) MULTIGRIDP(l - 1, gamma, pre, post, coarse);
  PROLONGATIONP(l);
  SMOOTHINGP(l, post);
}

// npois returns the number of cycles run. The loop stops at the first cycle from the second on
// whose residual, relative to the source norm, is at most eps, or after cycle kpoismax + 1.
void POISSONP(int& npois) {
  const int gamma = igamma;
  const int pre = ipres;
  const int post = iposts;
  SOURCEP();
  double norm0 = 0.0;
  DIVNORMP(0, norm0);
  int k = 0;
  // Each pass runs one cycle and then recomputes the residual of the new phi, since the cycle
  // leaves res holding prolongation scratch.
  for (;;) {
    k = k + 1;
    npois = k;
    MULTIGRIDP(0, gamma, pre, post, coarsest_sweeps);
    OPERATORP(0);
    RESIDUALP(0);
    double rn = 0.0;
    RESNORMP(0, rn);
    // The cap is checked before convergence, so kpoismax + 1 cycles can run.
    if (k > kpoismax) break;
    // With norm0 = 0, rn > 0 gives infinity and runs to the cap, while rn = 0 gives not-a-number,
    // which fails this test and stops at cycle 2.
    if (rn / norm0 > eps) continue;
    if (k < 2) continue;
    break;
  }
}

}  // namespace les3d
