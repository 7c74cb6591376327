// The suite's table type: 1-, 2- and 3-D tables with chosen lower bounds (-1, 0, 1, ...),
// first index fastest, 64-bit offsets.
//
// Storage is a fresh anonymous mapping, so a table starts as zero pages that cost no memory
// until they are written: a solver may declare its full fixed capacity and its resident size
// still follows the mesh it reads. Element types are plain numbers whose all-zero bit pattern
// is the value zero.
//
// With HYDRO_BOUNDS_CHECK defined (the sanitizer build) every index is checked against its
// own dimension: an index past a row's end would otherwise land in the next row, which
// AddressSanitizer cannot see. A failed check names the table's bounds and aborts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

namespace hydro {

// Zero-initialised storage from an anonymous mapping; pages are given memory when written.
template <typename T>
class ZeroPages {
  static_assert(std::is_trivially_copyable_v<T> && std::is_arithmetic_v<T>,
                "tables hold plain numbers");

public:
  ZeroPages() = default;
  explicit ZeroPages(std::size_t count) : count_(count) {
    if (count_ == 0) return;
    void* p = mmap(nullptr, bytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
  }
  ZeroPages(const ZeroPages& other) : ZeroPages(other.count_) {
    if (count_ != 0) std::memcpy(data_, other.data_, bytes());
  }
  ZeroPages(ZeroPages&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)) {}
  ZeroPages& operator=(ZeroPages other) noexcept {
    std::swap(data_, other.data_);
    std::swap(count_, other.count_);
    return *this;
  }
  ~ZeroPages() {
    if (data_ != nullptr) munmap(data_, bytes());
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return count_; }

private:
  std::size_t bytes() const { return count_ * sizeof(T); }

  T* data_ = nullptr;
  std::size_t count_ = 0;
};

[[noreturn]] inline void table_index_fault(int dim, long long index, long long lo, long long hi) {
  std::fprintf(stderr, "table index out of bounds: index %lld of dimension %d outside %lld..%lld\n",
               index, dim + 1, lo, hi);
  std::abort();
}

// One row (first index) of a table, indexed by the table's own first index: row[i] is
// table(i, j, ...) whatever the lower bound.
template <typename T>
class TableRow {
public:
  TableRow(T* first, int lo, int hi) : first_(first), lo_(lo), hi_(hi) {}

  T& operator[](int i) const {
#ifdef HYDRO_BOUNDS_CHECK
    if (i < lo_ || i > hi_) table_index_fault(0, i, lo_, hi_);
#endif
    return first_[static_cast<std::ptrdiff_t>(i) - lo_];
  }
  // The row's storage from its lower bound on, for loops that want a plain pointer.
  T* begin_pointer() const { return first_; }
  int lo() const { return lo_; }
  int hi() const { return hi_; }

private:
  T* first_;
  int lo_;
  int hi_;
};

template <typename T, int Rank>
class OffsetTable {
  static_assert(Rank >= 1 && Rank <= 3);

public:
  OffsetTable() {
    lo_.fill(0);
    hi_.fill(-1);
    stride_.fill(0);
  }
  // Bounds in pairs, first index first: (lo1, hi1[, lo2, hi2[, lo3, hi3]]). Every element is
  // zero; fill with a non-zero value writes the whole table.
  template <typename... Bounds>
  requires(sizeof...(Bounds) == 2 * Rank &&
           (std::is_integral_v<Bounds> && ...)) explicit OffsetTable(Bounds... bounds) {
    const std::array<long long, 2 * Rank> b{static_cast<long long>(bounds)...};
    std::size_t count = 1;
    for (int d = 0; d < Rank; ++d) {
      lo_[d] = static_cast<int>(b[2 * d]);
      hi_[d] = static_cast<int>(b[2 * d + 1]);
      const long long extent = hi_[d] >= lo_[d] ? hi_[d] - lo_[d] + 1 : 0;
      stride_[d] = static_cast<std::int64_t>(count);
      count *= static_cast<std::size_t>(extent);
    }
    storage_ = ZeroPages<T>(count);
  }

  template <typename... Index>
  requires(sizeof...(Index) == Rank) T& operator()(Index... index) {
    return storage_.data()[offset(static_cast<int>(index)...)];
  }
  template <typename... Index>
  requires(sizeof...(Index) == Rank) const T& operator()(Index... index) const {
    return storage_.data()[offset(static_cast<int>(index)...)];
  }

  // Row through (j[, k]) along the first index.
  template <typename... Index>
  requires(sizeof...(Index) == Rank - 1) TableRow<T> row(Index... index) {
    return {storage_.data() + offset(lo_[0], static_cast<int>(index)...), lo_[0], hi_[0]};
  }
  template <typename... Index>
  requires(sizeof...(Index) == Rank - 1) TableRow<const T> row(Index... index)
  const { return {storage_.data() + offset(lo_[0], static_cast<int>(index)...), lo_[0], hi_[0]}; }

  int lo(int dim) const { return lo_[dim]; }
  int hi(int dim) const { return hi_[dim]; }
  int extent(int dim) const { return hi_[dim] >= lo_[dim] ? hi_[dim] - lo_[dim] + 1 : 0; }
  int i_lo() const { return lo_[0]; }
  int i_hi() const { return hi_[0]; }
  int j_lo() const requires(Rank >= 2) { return lo_[1]; }
  int j_hi() const requires(Rank >= 2) { return hi_[1]; }
  int k_lo() const requires(Rank >= 3) { return lo_[2]; }
  int k_hi() const requires(Rank >= 3) { return hi_[2]; }

  std::size_t size() const { return storage_.size(); }
  bool empty() const { return storage_.size() == 0; }
  std::span<T> data() { return {storage_.data(), storage_.size()}; }
  std::span<const T> data() const { return {storage_.data(), storage_.size()}; }
  void fill(T value) {
    for (T& x : data()) x = value;
  }
  // Back to an empty table; the memory is returned to the system.
  void release() { *this = OffsetTable(); }

private:
  std::int64_t offset(int i) const requires(Rank == 1) {
    check(0, i);
    return static_cast<std::int64_t>(i) - lo_[0];
  }
  std::int64_t offset(int i, int j) const requires(Rank == 2) {
    check(0, i);
    check(1, j);
    return (static_cast<std::int64_t>(i) - lo_[0]) +
           stride_[1] * (static_cast<std::int64_t>(j) - lo_[1]);
  }
  std::int64_t offset(int i, int j, int k) const requires(Rank == 3) {
    check(0, i);
    check(1, j);
    check(2, k);
    return (static_cast<std::int64_t>(i) - lo_[0]) +
           stride_[1] * (static_cast<std::int64_t>(j) - lo_[1]) +
           stride_[2] * (static_cast<std::int64_t>(k) - lo_[2]);
  }
  void check([[maybe_unused]] int dim, [[maybe_unused]] int index) const {
#ifdef HYDRO_BOUNDS_CHECK
    if (index < lo_[dim] || index > hi_[dim]) table_index_fault(dim, index, lo_[dim], hi_[dim]);
#endif
  }

  std::array<int, Rank> lo_;
  std::array<int, Rank> hi_;
  std::array<std::int64_t, Rank> stride_;
  ZeroPages<T> storage_;
};

template <typename T = double>
using Table1D = OffsetTable<T, 1>;
template <typename T = double>
using Table2D = OffsetTable<T, 2>;
template <typename T = double>
using Table3D = OffsetTable<T, 3>;

}  // namespace hydro
