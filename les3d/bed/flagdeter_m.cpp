// Point classification from the bed, in four blocks (flagU, flagV, flagW, flagP) of eight
// passes: classify, three ghost passes, the forcing pass, the three ghost passes again so
// that the ghosts carry the forcing marks.
#include "flagdeter_m.h"

#include <array>
#include <atomic>
#include <cstdlib>

#include "fields_m.h"

namespace les3d {

namespace {

struct Range {
  int lo;
  int hi;
};

int& at(FlagField& f, int d, int n, int e, int a, int g, int b) {
  std::array<int, 3> index{};
  index[static_cast<std::size_t>(d)] = n;
  index[static_cast<std::size_t>(e)] = a;
  index[static_cast<std::size_t>(g)] = b;
  return f(index[0], index[1], index[2]);
}

// Ghost pass along direction `d` (0 i, 1 j, 2 k) with n cells and the low and high codes:
// the face form (the staggered direction of the array) or the cell form. The plane runs over
// `shared_range` of direction `s` (dealt out to the threads one value at a time) and
// `inner_range` of the remaining direction.
void ghost_pass(FlagField& f, int d, bool face_form, int n, int code_low, int code_high, int s,
                Range shared_range, Range inner_range) {
  const int e = 3 - d - s;
  const int al = std::abs(code_low);
  const int ah = std::abs(code_high);
#pragma omp for schedule(dynamic, 1)
  for (int a = shared_range.lo; a <= shared_range.hi; ++a) {
    for (int b = inner_range.lo; b <= inner_range.hi; ++b) {
      const auto q = [&](int m) -> int& { return at(f, d, m, s, a, e, b); };
      if (face_form) {
        q(-1) = al * q(0) + (1 - al) * q(n - 1);
      } else {
        q(0) = al * q(1) + (1 - al) * q(n);
      }
      q(n + 1) = ah * q(n) + (1 - ah) * q(1);
    }
  }
}

// Forcing pass over i, j, k of the given ranges (k dealt out to the threads): a fluid point
// with a solid neighbour becomes a forcing point. Other threads turn 1 into 0 in the planes
// k - 1 and k + 1 meanwhile; every access is a relaxed atomic one, and only -1 is looked for,
// so the outcome does not depend on the timing.
void forcing_pass(FlagField& f, Range ri, Range rj, Range rk) {
#pragma omp for schedule(dynamic, 1)
  for (int k = rk.lo; k <= rk.hi; ++k) {
    for (int j = rj.lo; j <= rj.hi; ++j) {
      for (int i = ri.lo; i <= ri.hi; ++i) {
        const auto load = [&](int ii, int jj, int kk) {
          return std::atomic_ref<int>(f(ii, jj, kk)).load(std::memory_order_relaxed);
        };
        if (load(i, j, k) != 1) continue;
        if (load(i - 1, j, k) == -1 || load(i + 1, j, k) == -1 || load(i, j - 1, k) == -1 ||
            load(i, j + 1, k) == -1 || load(i, j, k - 1) == -1 || load(i, j, k + 1) == -1) {
          std::atomic_ref<int>(f(i, j, k)).store(0, std::memory_order_relaxed);
        }
      }
    }
  }
}

double cell_height(int k) { return (static_cast<double>(k) - 0.5) * dz + zmin; }
double face_height(int k) { return static_cast<double>(k) * dz + zmin; }

void block_u() {
  const auto& c = bcType[bc_u];
#pragma omp for schedule(dynamic, 1)
  for (int k = 0; k <= kmax + 1; ++k) {
    const double z = cell_height(k);
    for (int j = 0; j <= jmax + 1; ++j) {
      for (int i = 0; i <= imax; ++i)
        flagU(i, j, k) = classify_point(z, (zb(i, j) + zb(i + 1, j)) * 0.5);
    }
  }
  for (int round = 0; round < 2; ++round) {
    ghost_pass(flagU, 0, true, imax, c[west], c[east], 2, {1, kmax}, {1, jmax});
    ghost_pass(flagU, 1, false, jmax, c[south], c[north], 2, {0, kmax + 1}, {0, imax + 1});
    ghost_pass(flagU, 2, false, kmax, c[bottom], c[top], 0, {0, imax + 1}, {0, jmax + 1});
    if (round == 0) forcing_pass(flagU, {0, imax}, {1, jmax}, {1, kmax});
  }
}

void block_v() {
  const auto& c = bcType[bc_v];
#pragma omp for schedule(dynamic, 1)
  for (int k = 0; k <= kmax + 1; ++k) {
    const double z = cell_height(k);
    for (int j = 0; j <= jmax; ++j) {
      for (int i = 0; i <= imax + 1; ++i) {
        flagV(i, j, k) = classify_point(z, (zb(i, j) + zb(i, j + 1)) * 0.5);
      }
    }
  }
  for (int round = 0; round < 2; ++round) {
    ghost_pass(flagV, 1, true, jmax, c[south], c[north], 2, {1, kmax}, {1, imax});
    ghost_pass(flagV, 2, false, kmax, c[bottom], c[top], 0, {0, imax + 1}, {0, jmax + 1});
    ghost_pass(flagV, 0, false, imax, c[west], c[east], 2, {0, kmax + 1}, {0, jmax + 1});
    if (round == 0) forcing_pass(flagV, {1, imax}, {0, jmax}, {1, kmax});
  }
}

void block_w() {
  const auto& c = bcType[bc_w];
#pragma omp for schedule(dynamic, 1)
  for (int k = 0; k <= kmax; ++k) {
    const double z = face_height(k);
    for (int j = 0; j <= jmax + 1; ++j) {
      for (int i = 0; i <= imax + 1; ++i) flagW(i, j, k) = classify_point(z, zb(i, j));
    }
  }
  for (int round = 0; round < 2; ++round) {
    ghost_pass(flagW, 2, true, kmax, c[bottom], c[top], 0, {1, imax}, {1, jmax});
    ghost_pass(flagW, 0, false, imax, c[west], c[east], 2, {0, kmax + 1}, {0, jmax + 1});
    ghost_pass(flagW, 1, false, jmax, c[south], c[north], 2, {0, kmax + 1}, {0, imax + 1});
    if (round == 0) forcing_pass(flagW, {1, imax}, {1, jmax}, {0, kmax});
  }
}

void block_p() {
  const auto& c = bcType[bc_p];
#pragma omp for schedule(dynamic, 1)
  for (int k = 0; k <= kmax + 1; ++k) {
    const double z = cell_height(k);
    for (int j = 0; j <= jmax + 1; ++j) {
      for (int i = 0; i <= imax + 1; ++i) flagP(i, j, k) = classify_point(z, zb(i, j));
    }
  }
  for (int round = 0; round < 2; ++round) {
    ghost_pass(flagP, 0, false, imax, c[west], c[east], 2, {0, kmax + 1}, {0, jmax + 1});
    ghost_pass(flagP, 1, false, jmax, c[south], c[north], 2, {0, kmax + 1}, {0, imax + 1});
    ghost_pass(flagP, 2, false, kmax, c[bottom], c[top], 0, {0, imax + 1}, {0, jmax + 1});
    if (round == 0) forcing_pass(flagP, {1, imax}, {1, jmax}, {1, kmax});
  }
}

}  // namespace

void FLAGDETER() {
#pragma omp parallel
  {
    block_u();
    block_v();
    block_w();
    block_p();
  }
}

}  // namespace les3d
