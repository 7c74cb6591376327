// Point classification from the bed, in four blocks (flagU, flagV, flagW, flagP) of eight
// passes: classify, three ghost passes, the forcing pass, the three ghost passes again so
// that the ghosts carry the forcing marks.
#include "flagdeter_m.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <vector>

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

namespace {

struct Cell {
  int i, j, k;
};

// The place of an interior cell in the tables of the search, i fastest.
std::size_t cell_index(Cell c) {
  return (static_cast<std::size_t>(c.k - 1) * static_cast<std::size_t>(jmax) +
          static_cast<std::size_t>(c.j - 1)) *
             static_cast<std::size_t>(imax) +
         static_cast<std::size_t>(c.i - 1);
}

// The search over the cells of the water: those not inside the bed, or the fluid cells only
// (flags of at least `least_open`). Each cell reached keeps the number of times the path that
// reached it crossed the channel's ends in x (east positive): a cell reached again with
// another number closes a path around the channel.
class PassageSearch {
 public:
  explicit PassageSearch(int least_open)
      : least_open_(least_open),
        passes_(static_cast<std::size_t>(imax) * static_cast<std::size_t>(jmax) *
                    static_cast<std::size_t>(kmax),
                unreached) {}

  // Reaches every cell connected to `start` (which counts no crossing), crossing the ends in
  // x only when `across_ends`; `on_cell` sees each cell reached. True when a path
  // around the channel was found (the search then stops).
  template <typename OnCell>
  bool fill(Cell start, bool across_ends, OnCell on_cell) {
    if (!open(flagP, start.i, start.j, start.k) || passes(start) != unreached) return false;
    passes(start) = 0;
    on_cell(start);
    stack_.assign(1, start);
    while (!stack_.empty()) {
      const Cell c = stack_.back();
      stack_.pop_back();
      const int here = passes(c);
      bool around = false;
      for_each_neighbour(c, [&](Cell n, int crossing) {
        if (around || (crossing != 0 && !across_ends) || !open(flagP, n.i, n.j, n.k)) return;
        int& there = passes(n);
        if (there == unreached) {
          there = here + crossing;
          on_cell(n);
          stack_.push_back(n);
        } else if (there != here + crossing) {
          around = true;
        }
      });
      if (around) return true;
    }
    return false;
  }

  // Forgets every cell reached.
  void clear() { std::fill(passes_.begin(), passes_.end(), unreached); }

 private:
  static constexpr int unreached = std::numeric_limits<int>::min();

  bool open(const FlagField& f, int i, int j, int k) const { return f(i, j, k) >= least_open_; }

  int& passes(Cell c) { return passes_[cell_index(c)]; }

  // The neighbours of cell c across its six faces that are open, with the crossing of the
  // ends in x (+1 east, -1 west, else 0). Across the sides only where they are periodic; the
  // bottom and the top are closed.
  template <typename Visit>
  void for_each_neighbour(Cell c, Visit visit) const {
    const bool periodic_sides = bcType[bc_v][north] == 0;
    if (open(flagU, c.i, c.j, c.k)) {
      visit({c.i < imax ? c.i + 1 : 1, c.j, c.k}, c.i < imax ? 0 : 1);
    }
    if (open(flagU, c.i - 1, c.j, c.k)) {
      visit({c.i > 1 ? c.i - 1 : imax, c.j, c.k}, c.i > 1 ? 0 : -1);
    }
    if ((c.j < jmax || periodic_sides) && open(flagV, c.i, c.j, c.k)) {
      visit({c.i, c.j < jmax ? c.j + 1 : 1, c.k}, 0);
    }
    if ((c.j > 1 || periodic_sides) && open(flagV, c.i, c.j - 1, c.k)) {
      visit({c.i, c.j > 1 ? c.j - 1 : jmax, c.k}, 0);
    }
    if (c.k < kmax && open(flagW, c.i, c.j, c.k)) visit({c.i, c.j, c.k + 1}, 0);
    if (c.k > 1 && open(flagW, c.i, c.j, c.k - 1)) visit({c.i, c.j, c.k - 1}, 0);
  }

  int least_open_;
  std::vector<int> passes_;
  std::vector<Cell> stack_;
};

// Every cell of column i, in turn, as a start of `fill`.
template <typename Fill>
bool fill_from_column(int i, Fill fill) {
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      if (fill(Cell{i, j, k})) return true;
    }
  }
  return false;
}

// Marks of the end whose water reached a cell.
constexpr unsigned char from_west = 1;
constexpr unsigned char from_east = 2;

// Where the water of the two ends is stopped: along each row of cells (j, k), every stretch
// of cells that neither end's water reaches between a cell of one end's water and one of the
// other's. Widens `first` and `last` (x faces) to hold the faces that bound each stretch.
void stopping_faces(const std::vector<unsigned char>& reached, int& first, int& last) {
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      unsigned char side = 0;
      int column = 0;
      for (int i = 1; i <= imax; ++i) {
        const unsigned char here = reached[cell_index({i, j, k})];
        if (here != from_west && here != from_east) {
          if (here != 0) side = 0;
          continue;
        }
        if (side != 0 && side != here) {
          first = first < 0 ? column : std::min(first, column);
          last = std::max(last, i - 1);
        }
        side = here;
        column = i;
      }
    }
  }
}

}  // namespace

double channel_passage_bytes(int ni, int nj, int nk) {
  return static_cast<double>(sizeof(int) + sizeof(Cell) + sizeof(unsigned char)) *
         static_cast<double>(ni) * static_cast<double>(nj) * static_cast<double>(nk);
}

ChannelPassage channel_passage(PassageWater water) {
  ChannelPassage result;
  PassageSearch search(water == PassageWater::fluid ? 1 : 0);
  const auto around = [&](Cell start) { return search.fill(start, true, [](Cell) {}); };
  for (int i = 1; i <= imax; ++i) {
    if (fill_from_column(i, around)) {
      result.passes = true;
      return result;
    }
  }
  std::vector<unsigned char> reached(static_cast<std::size_t>(imax) *
                                         static_cast<std::size_t>(jmax) *
                                         static_cast<std::size_t>(kmax),
                                     0);
  struct End {
    int column;
    int* reach;
    unsigned char mark;
  };
  const End ends[] = {{1, &result.west_reach, from_west}, {imax, &result.east_reach, from_east}};
  for (const auto& [column, reach, mark] : ends) {
    search.clear();
    *reach = column == 1 ? 0 : imax + 1;
    fill_from_column(column, [&](Cell start) {
      return search.fill(start, false, [&](Cell c) {
        *reach = column == 1 ? std::max(*reach, c.i) : std::min(*reach, c.i);
        reached[cell_index(c)] |= mark;
      });
    });
  }
  stopping_faces(reached, result.stop_first_face, result.stop_last_face);
  return result;
}

}  // namespace les3d
