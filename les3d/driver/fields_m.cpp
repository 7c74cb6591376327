// Creation and initial state of the data model, and the error stop.
#include "fields_m.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <string_view>

#include "console.h"
#include "multigridp_m.h"
#include "platform.h"

namespace les3d {

namespace {

// Covers the whole cell shape, ghost cells included: 0..imax+1, 0..jmax+1, 0..kmax+1.
void create_cell_field(Field& f) { create_table(f, 0, imax + 1, 0, jmax + 1, 0, kmax + 1); }

}  // namespace

// The nj and nk test comes before each halving and the ni test after it. Example: 8 x 8 x 4 halves
// to 4 x 4 x 2 (l = -1), then to 2 x 2 x 1 (l = -2); ni = 2 goes on, then nk = 1 stops the loop,
// giving -2.
int coarsest_level(int ni, int nj, int nk) {
  if (ni < 2) return 0;
  int l = 0;
  for (;;) {
    if (nj < 2 || nk < 2) break;
    l = l - 1;
    ni /= 2;
    nj /= 2;
    nk /= 2;
    if (ni < 2) break;
  }
  return l;
}

void LEVELCOUNT() { lmin = coarsest_level(imax, jmax, kmax); }

double field_set_bytes(int ni, int nj, int nk) {
  // Adds the ghost layer on each side of every count, so a 4 x 4 x 2 grid counts 6 x 6 x 4 points.
  const auto cells = [](double a, double b, double c) { return (a + 2.0) * (b + 2.0) * (c + 2.0); };
  const double real = sizeof(double);
  const double flag = sizeof(int);
  const double i = ni, j = nj, k = nk;
  double bytes = 0.0;
  // phi, aphi, rhs and res of every level.
  const int coarsest = coarsest_level(ni, nj, nk);
  // Four arrays per level (phi, aphi, rhs, res), from level 0 down to the same coarsest level that
  // ALLOCATION creates.
  for (int l = 0; l >= coarsest; --l) {
    bytes += 4.0 * real * cells(level_cells(ni, l), level_cells(nj, l), level_cells(nk, l));
  }
  // u, v, w and uo, vo, wo (one layer more in their own direction), then the cell-shaped p,
  // six right-hand sides, vorticity, Q, eddy viscosity and seven strain arrays.
  const double faces = cells(i + 1.0, j, k) + cells(i, j + 1.0, k) + cells(i, j, k + 1.0);
  // The 17 cell-shaped arrays are p, six right-hand sides, vorticity, Q, eddy viscosity and seven
  // strain arrays.
  bytes += 2.0 * real * faces + 17.0 * real * cells(i, j, k);
  // Flag bytes: flagU, flagV and flagW over their face shapes, plus flagP over the cell shape.
  bytes += flag * (faces + cells(i, j, k));
  // The plan-shaped bed zb.
  bytes += real * (i + 2.0) * (j + 2.0);
  return bytes + multigrid_work_bytes(ni, nj, nk);
}

namespace {

// A "Name:   value kB" line of a /proc file, in bytes.
std::optional<double> proc_kilobytes(const char* file, std::string_view name) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // The name must be followed directly by ':', so "MemAvailable" does not match a longer key
    // that merely starts with it.
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') {
      continue;
    }
    std::istringstream fields(line.substr(name.size() + 1));
    double kilobytes = 0.0;
    // Example: "MemAvailable:  2048 kB" gives 2097152 bytes; an unreadable number skips the line.
    if (fields >> kilobytes) return kilobytes * 1024.0;
  }
  return std::nullopt;
}

// What a soft limit leaves beyond the present use (never below 0); empty without a limit.
std::optional<double> left_under(int resource, std::optional<double> used) {
  rlimit limit{};
  // A failed query, an unlimited soft limit or an unknown present use all leave this limit out of
  // the comparison.
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || !used) {
    return std::nullopt;
  }
  // Example: a 4e9-byte limit with 3e9 bytes in use leaves 1e9.
  return std::max(0.0, static_cast<double>(limit.rlim_cur) - *used);
}

}  // namespace

std::optional<double> memory_at_hand() {
  std::optional<double> least = proc_kilobytes("/proc/meminfo", "MemAvailable");
  for (const auto left : {left_under(RLIMIT_AS, proc_kilobytes("/proc/self/status", "VmSize")),
                          left_under(RLIMIT_DATA, proc_kilobytes("/proc/self/status", "VmData"))}) {
    // Keeps the smallest known amount; empty entries never replace a known one.
    if (left && (!least || *left < *least)) least = left;
  }
  return least;
}

void ALLOCATION() {
  try {
    // One record per level, lmin..0: lmin = -2 gives 3 records, and mglevel(l) finds level l at
    // index l - lmin.
    mglevel_records.resize(static_cast<std::size_t>(-lmin + 1));
  } catch (const std::exception&) {
    ERRORSTOP(2);
  }
  for (int l = 0; l >= lmin; --l) {
    const int ni = level_cells(imax, l);
    const int nj = level_cells(jmax, l);
    const int nk = level_cells(kmax, l);
    MGLEVEL& level = mglevel(l);
    create_table(level.phi, 0, ni + 1, 0, nj + 1, 0, nk + 1);
    create_table(level.aphi, 0, ni + 1, 0, nj + 1, 0, nk + 1);
    create_table(level.rhs, 0, ni + 1, 0, nj + 1, 0, nk + 1);
    create_table(level.res, 0, ni + 1, 0, nj + 1, 0, nk + 1);
  }

  create_cell_field(p);
  // The staggered fields have an extra -1 layer in their own direction.
  create_table(u, -1, imax + 1, 0, jmax + 1, 0, kmax + 1);
  create_table(v, 0, imax + 1, -1, jmax + 1, 0, kmax + 1);
  create_table(w, 0, imax + 1, 0, jmax + 1, -1, kmax + 1);
  create_table(uo, -1, imax + 1, 0, jmax + 1, 0, kmax + 1);
  create_table(vo, 0, imax + 1, -1, jmax + 1, 0, kmax + 1);
  create_table(wo, 0, imax + 1, 0, jmax + 1, -1, kmax + 1);
  for (Field* f : {&Hu, &Hv, &Hw, &Huo, &Hvo, &Hwo, &vorticity, &coherent, &nut}) {
    create_cell_field(*f);
  }
  create_table(flagU, -1, imax + 1, 0, jmax + 1, 0, kmax + 1);
  create_table(flagV, 0, imax + 1, -1, jmax + 1, 0, kmax + 1);
  create_table(flagW, 0, imax + 1, 0, jmax + 1, -1, kmax + 1);
  create_table(flagP, 0, imax + 1, 0, jmax + 1, 0, kmax + 1);
  create_table(zb, 0, imax + 1, 0, jmax + 1);

  // Sets the point list's capacity to 1 entry; INITIAL later sets npoint back to 0 so the list
  // starts empty.
  npoint = 1;
  for (hydro::Table1D<double>* list : {&point1, &point2, &point3, &point4, &point5, &point6}) {
    create_table(*list, 1, npoint);
  }
  create_table(pointflag, 1, npoint);

  for (Field* f : {&strainabs, &strain11, &strain12, &strain13, &strain22, &strain23, &strain33}) {
    create_cell_field(*f);
  }

  // Work storage of the loops: plane partials of the sums and the multigrid solver's.
  create_table(plane_sums, 0, std::max({imax, jmax, kmax}) + 1);
  create_multigrid_work();
}

void INITIAL() {
  p.fill(0.0);
  // Zeroes every level's phi, not just level 0.
  for (int l = lmin; l <= 0; ++l) mglevel(l).phi.fill(0.0);

  if (iinitial == 0) {
    // The depth of the start velocity is zmax itself, not zmax - zmin.
    xinit = discharge / (ymax - ymin) / zmax;
    yinit = 0.0;
    zinit = 0.0;
  }

  // The right-hand sides, eddy viscosity, strain and diagnostics are cell-shaped: their
  // whole range is the cell range.
  for (Field* f : {&vorticity, &coherent, &Hu, &Hv, &Hw, &Huo, &Hvo, &Hwo, &nut, &strainabs,
                   &strain11, &strain12, &strain13, &strain22, &strain23, &strain33}) {
    f->fill(0.0);
  }
  // Only the cell range is written, so the -1 layers of u, v and w keep the zeros they were
  // created with.
  for (int k = 0; k <= kmax + 1; ++k) {
    for (int j = 0; j <= jmax + 1; ++j) {
      for (int i = 0; i <= imax + 1; ++i) {
        uo(i, j, k) = xinit;
        vo(i, j, k) = yinit;
        wo(i, j, k) = zinit;
        // The step-start and current velocities begin equal.
        u(i, j, k) = uo(i, j, k);
        v(i, j, k) = vo(i, j, k);
        w(i, j, k) = wo(i, j, k);
      }
    }
  }

  npoint = 0;
  // Clears the use flag of every entry in the capacity, not just the first npoint.
  for (int n = pointflag.i_lo(); n <= pointflag.i_hi(); ++n) pointflag(n) = 0;

  if (iperturb != 0) {
    // With r in [0, 1), (r - 0.5) * spread lies in [-amplitude, amplitude).
    const double spread = 2.0 * amplitude;
    // The draw order (u, then v, then w, each with i fastest) fixes which random number goes to
    // which point. The generator is never seeded, so every run gets the same perturbation.
    for (auto [now, old] : {std::pair{&u, &uo}, std::pair{&v, &vo}, std::pair{&w, &wo}}) {
      for (int k = 0; k <= kmax + 1; ++k) {
        for (int j = 0; j <= jmax + 1; ++j) {
          for (int i = 0; i <= imax + 1; ++i) {
            const double r = uniform_random();
            (*now)(i, j, k) = (*old)(i, j, k) + (r - 0.5) * spread;
            (*old)(i, j, k) = (*now)(i, j, k);
          }
        }
      }
    }
  }
}

// Codes other than 2 and 3 print nothing before the pause.
void ERRORSTOP(int code) {
  switch (code) {
    case 2:
      print_line({"ERROR : Failed to allocate the arrays ..."});
      break;
    case 3:
      print_line({"ERROR : Failed to read the saved results ..."});
      break;
    default:
      break;
  }
  platform::wait_for_enter();
  // Unwinds to the main program, which turns the code into the exit status.
  throw RunStop{code};
}

void reset_module_data() {
  imax = jmax = kmax = lmin = 0;
  xmin = xmax = ymin = ymax = zmin = zmax = dx = dy = dz = 0.0;
  dt = time = endtime = cfl = 0.0;
  step = 0;
  visc = dens = gravity = discharge = 0.0;
  iinitial = iperturb = 0;
  xinit = yinit = zinit = amplitude = bamplitude = 0.0;
  ibed = iibm = igamma = ipres = iposts = kpoismax = 0;
  dgrain = cs = eps = 0.0;
  fx = fy = fz = divmax = divsum = 0.0;
  npoint = 0;
  bcType = {};
  bcValue = {};
  for (Field* f :
       {&u,         &v,        &w,        &uo,       &vo,       &wo,       &Hu,        &Hv,
        &Hw,        &Huo,      &Hvo,      &Hwo,      &p,        &nut,      &vorticity, &coherent,
        &strainabs, &strain11, &strain12, &strain13, &strain22, &strain23, &strain33}) {
    f->release();
  }
  for (FlagField* f : {&flagU, &flagV, &flagW, &flagP}) f->release();
  zb.release();
  // Drops the level records; mglevel() then fails its bounds check until ALLOCATION runs again.
  mglevel_records.clear();
  for (hydro::Table1D<double>* list : {&point1, &point2, &point3, &point4, &point5, &point6}) {
    list->release();
  }
  pointflag.release();
  plane_sums.release();
  release_multigrid_work();
  // Returns the generator to its default start, so the next run draws the same sequence again.
  random_stream = std::mt19937_64();
}

}  // namespace les3d
