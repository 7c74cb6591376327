// The data model of the 3-D solver: program-wide scalars, the staggered-grid fields, point
// flags, the cell-centre bed, the multigrid levels, the boundary-type table and the point
// list; and the routines that build them before the time loop (LEVELCOUNT, ALLOCATION,
// INITIAL) and the error stop ERRORSTOP.
//
// Grid: imax x jmax x kmax interior cells of size dx x dy x dz from (xmin, ymin, zmin); cell
// (i, j, k), 1 <= i <= imax, ..., with one ghost cell (0 and n+1) outside each face. Shapes:
//   cell shape (0..imax+1, 0..jmax+1, 0..kmax+1)
//   u shape    (-1..imax+1, 0..jmax+1, 0..kmax+1)   u(i, j, k) on the x face east of cell i
//   v shape    (0..imax+1, -1..jmax+1, 0..kmax+1)   v(i, j, k) on the y face north of cell j
//   w shape    (0..imax+1, 0..jmax+1, -1..kmax+1)   w(i, j, k) on the z face above cell k
//   plan shape (0..imax+1, 0..jmax+1)
// Every table stores the first index fastest and starts zero-filled (what is read before it
// is written reads 0).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <optional>
#include <random>
#include <vector>

#include "offset_table.h"

namespace les3d {

using Field = hydro::Table3D<double>;
using FlagField = hydro::Table3D<int>;

// ---------------------------------------------------------------------------------------
// Scalars. Every one is zero at program start.

inline int imax = 0;  // interior cells in x (host grid nodes in i minus 1)
inline int jmax = 0;  // interior cells in y
inline int kmax = 0;  // interior cells in z: 2^"kmaxItm"
inline int lmin = 0;  // coarsest multigrid level (<= 0)

inline double xmin = 0.0, xmax = 0.0;        // m, x of the first and last host node
inline double ymin = 0.0, ymax = 0.0;        // m
inline double zmin = 0.0, zmax = 0.0;        // m, bottom and top of the vertical grid
inline double dx = 0.0, dy = 0.0, dz = 0.0;  // m, cell sizes

inline double dt = 0.0;       // s, time step
inline double time = 0.0;     // s, simulated time
inline int step = 0;          // step count
inline double endtime = 0.0;  // s, end of the run
inline double cfl = 0.0;      // CFL number of the adaptive step

inline double visc = 0.0;       // m^2/s, kinematic viscosity
inline double dens = 0.0;       // kg/m^3
inline double gravity = 0.0;    // m/s^2
inline double discharge = 0.0;  // m^3/s, requested discharge

inline int iinitial = 0;                              // "InitialItm"
inline double xinit = 0.0, yinit = 0.0, zinit = 0.0;  // m/s, uniform initial velocity
inline int iperturb = 0;                              // "iPerturbItm"
inline double amplitude = 0.0;                        // m/s, velocity perturbation
inline double bamplitude = 0.0;                       // m, bed perturbation

inline int ibed = 0;         // bed type: 0 smooth-bed laws, other values rough-bed laws
inline double dgrain = 0.0;  // mm, grain diameter
inline double cs = 0.0;      // Smagorinsky constant
inline int iibm = 0;         // immersed-boundary sampling option
inline int igamma = 0;       // multigrid: coarse visits per level
inline int ipres = 0;        // pre-smoothing sweeps
inline int iposts = 0;       // post-smoothing sweeps
inline int kpoismax = 0;     // cycle limit per step
inline double eps = 0.0;     // tolerance of the relative residual of the pressure equation

inline double fx = 0.0, fy = 0.0, fz = 0.0;  // m/s^2, body force of the step
inline double divmax = 0.0;                  // 1/s, largest absolute cell divergence of the step
inline double divsum = 0.0;                  // 1/s, signed sum of the cell divergences of the step
inline int npoint = 0;                       // entries in use in the point list

// ---------------------------------------------------------------------------------------
// Boundary-type table: faces in the order west, east, south, north, bottom, top.
// Codes: 0 periodic, +1 zero gradient, -1 given value.

enum Face : int { west = 0, east = 1, south = 2, north = 3, bottom = 4, top = 5 };
enum BcVariable : int { bc_p = 0, bc_u = 1, bc_v = 2, bc_w = 3 };

inline std::array<std::array<int, 6>, 4> bcType{};      // [p, u, v, w][face]
inline std::array<std::array<double, 6>, 3> bcValue{};  // [u, v, w][face], m/s

// ---------------------------------------------------------------------------------------
// Field arrays.

inline Field u, v, w;        // m/s, u, v, w shapes
inline Field uo, vo, wo;     // m/s, velocity at the start of the step
inline Field Hu, Hv, Hw;     // m/s^2, cell shape: momentum right-hand side of the step
inline Field Huo, Hvo, Hwo;  // m/s^2, cell shape: that of the step before
inline Field p;              // Pa, cell shape: running sum of the step pressures
inline Field nut;            // m^2/s, cell shape: eddy viscosity
inline Field vorticity;      // 1/s, cell shape: vorticity magnitude
inline Field coherent;       // 1/s^2, cell shape: Q criterion

// Work arrays of the eddy viscosity (1/s, cell shape).
inline Field strainabs;
inline Field strain11, strain12, strain13, strain22, strain23, strain33;

// Point flags: 1 fluid, 0 forcing point, -1 solid.
inline FlagField flagU, flagV, flagW;  // u, v, w shapes
inline FlagField flagP;                // cell shape

inline hydro::Table2D<double> zb;  // m, plan shape: bed elevation at the cell centres

// One multigrid level, each array over (0..ni+1, 0..nj+1, 0..nk+1) of the level.
struct MGLEVEL {
  Field phi;   // the level's solution (level 0: the step's pressure, Pa)
  Field aphi;  // Laplacian of phi
  Field res;   // residual rhs - aphi
  Field rhs;   // right-hand side of the pressure equation
};
// Levels lmin..0, stored from lmin up; mglevel(l) gives level l.
inline std::vector<MGLEVEL> mglevel_records;
inline MGLEVEL& mglevel(int l) { return mglevel_records.at(static_cast<std::size_t>(l - lmin)); }

// Point list, capacity 1 (indices 1..capacity): six values and a use flag per entry.
inline hydro::Table1D<double> point1, point2, point3, point4, point5, point6;
inline hydro::Table1D<int> pointflag;

// One partial sum per grid plane (0..max(imax, jmax, kmax) + 1): sums over the grid add
// their plane partials in index order, so they do not depend on the number of threads.
inline hydro::Table1D<double> plane_sums;

// Cell counts of multigrid level l (integer division of the grid's counts by 2^-l).
inline int level_cells(int count, int l) { return count / (1 << (-l)); }

// ---------------------------------------------------------------------------------------
// The program's one uniform generator on [0, 1), never seeded: every run draws the same
// numbers (the initial velocity perturbation first, then the bed perturbation).

inline std::mt19937_64 random_stream;
inline double uniform_random() { return static_cast<double>(random_stream() >> 11) * 0x1.0p-53; }

// ---------------------------------------------------------------------------------------
// Routines.

// Sets lmin from imax, jmax, kmax: the number of joint halvings made while all three counts
// were at least 2, negated.
void LEVELCOUNT();
// The coarsest level that LEVELCOUNT finds for ni x nj x nk cells.
int coarsest_level(int ni, int nj, int nk);

// Bytes that ALLOCATION takes for a grid of ni x nj x nk cells: the multigrid levels, the
// fields, flags and bed, and the solver's work storage (the few bytes of the point list and
// the plane sums aside). Formed in double, so that no count can overflow.
double field_set_bytes(int ni, int nj, int nk);

// Bytes this process can still obtain: the smallest of the memory the system has available
// (MemAvailable of /proc/meminfo) and what the process's address-space and data-size limits
// leave beyond its present use. Empty when none of them can be read.
std::optional<double> memory_at_hand();

// Creates every array (zero-filled) and sets npoint = 1. A failed creation (memory, or a
// byte size beyond 64 bits) calls ERRORSTOP(2).
void ALLOCATION();

// The initial state: p and every level's phi zero, the uniform start velocity (from the
// discharge when iinitial = 0) over the cell ranges, the right-hand sides, eddy viscosity
// and diagnostics zero, the point list empty, then the random velocity perturbation when
// iperturb != 0. The -1 layers of the velocities are not set.
void INITIAL();

// Prints the message of `code` (2 allocation, 3 saved results), waits for the Enter key and
// stops the run (the project file is closed by the main program; exit status non-zero).
[[noreturn]] void ERRORSTOP(int code);

// An error stop on its way to the main program, which closes the project file and returns
// `exit_status`. The message has been printed and the pause made where the error was met.
struct RunStop {
  int exit_status;
};

// Whether a table of the given extents has a byte size that fits in 64 bits (a
// non-positive extent makes it empty).
template <typename T>
inline bool table_fits(std::initializer_list<std::int64_t> extents) {
  std::int64_t bytes = static_cast<std::int64_t>(sizeof(T));
  for (std::int64_t e : extents) {
    if (e <= 0) return true;
    if (__builtin_mul_overflow(bytes, e, &bytes)) return false;
  }
  return true;
}

// Creates a table over the given bounds (zero-filled), or stops with the allocation error
// ERRORSTOP(2) when the memory cannot be had or the byte size does not fit in 64 bits.
template <typename T>
inline void create_table(hydro::Table3D<T>& table, int i0, int i1, int j0, int j1, int k0, int k1) {
  const auto extent = [](int lo, int hi) { return static_cast<std::int64_t>(hi) - lo + 1; };
  if (!table_fits<T>({extent(i0, i1), extent(j0, j1), extent(k0, k1)})) ERRORSTOP(2);
  try {
    table = hydro::Table3D<T>(i0, i1, j0, j1, k0, k1);
  } catch (const std::bad_alloc&) {
    ERRORSTOP(2);
  }
}

template <typename T>
inline void create_table(hydro::Table2D<T>& table, int i0, int i1, int j0, int j1) {
  const auto extent = [](int lo, int hi) { return static_cast<std::int64_t>(hi) - lo + 1; };
  if (!table_fits<T>({extent(i0, i1), extent(j0, j1)})) ERRORSTOP(2);
  try {
    table = hydro::Table2D<T>(i0, i1, j0, j1);
  } catch (const std::bad_alloc&) {
    ERRORSTOP(2);
  }
}

template <typename T>
inline void create_table(hydro::Table1D<T>& table, int i0, int i1) {
  try {
    table = hydro::Table1D<T>(i0, i1);
  } catch (const std::bad_alloc&) {
    ERRORSTOP(2);
  }
}

// Back to the program-start state: scalars zero, table zero, no arrays, the generator at
// its fixed start (so a second run in one process repeats the first).
void reset_module_data();

}  // namespace les3d
