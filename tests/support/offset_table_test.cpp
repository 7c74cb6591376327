// The offset tables: bounds and layout, the index check of the sanitizer build, and storage
// that stays untouched (no resident memory) until written.
#include "offset_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using hydro::Table1D;
using hydro::Table2D;
using hydro::Table3D;

TEST(OffsetTable, BoundsAndFirstIndexFastest) {
  Table3D<double> t(-1, 2, 0, 1, 1, 3);  // 4 x 2 x 3
  EXPECT_EQ(t.size(), 24u);
  EXPECT_EQ(t.i_lo(), -1);
  EXPECT_EQ(t.i_hi(), 2);
  EXPECT_EQ(t.j_lo(), 0);
  EXPECT_EQ(t.k_hi(), 3);
  EXPECT_EQ(t.extent(2), 3);
  for (double x : t.data()) EXPECT_EQ(x, 0.0);
  t(-1, 0, 1) = 1.0;
  t(0, 0, 1) = 2.0;
  t(-1, 1, 1) = 3.0;
  t(-1, 0, 2) = 4.0;
  t(2, 1, 3) = 5.0;
  const auto d = t.data();
  EXPECT_EQ(d[0], 1.0);
  EXPECT_EQ(d[1], 2.0);
  EXPECT_EQ(d[4], 3.0);
  EXPECT_EQ(d[8], 4.0);
  EXPECT_EQ(d[23], 5.0);
}

TEST(OffsetTable, RowsKnowTheLowerBound) {
  for (const int lo : {-1, 0, 1}) {
    Table2D<int> t(lo, lo + 4, 1, 3);
    for (int j = 1; j <= 3; ++j)
      for (int i = lo; i <= lo + 4; ++i) t(i, j) = 10 * j + i;
    const Table2D<int>& c = t;
    for (int j = 1; j <= 3; ++j) {
      const auto r = c.row(j);
      EXPECT_EQ(r.lo(), lo);
      for (int i = lo; i <= lo + 4; ++i) EXPECT_EQ(r[i], 10 * j + i) << "lo " << lo;
      EXPECT_EQ(r.begin_pointer(), &c(lo, j));
    }
    t.row(2)[lo + 1] = -7;
    EXPECT_EQ(t(lo + 1, 2), -7);
  }
  Table3D<float> t3(0, 2, 0, 1, -1, 0);
  t3.row(1, -1)[2] = 2.5f;
  EXPECT_EQ(t3(2, 1, -1), 2.5f);
}

TEST(OffsetTable, CopyFillAndRelease) {
  Table1D<double> a(1, 5);
  a.fill(3.0);
  Table1D<double> b = a;
  b(3) = 9.0;
  EXPECT_EQ(a(3), 3.0);
  EXPECT_EQ(b(3), 9.0);
  EXPECT_EQ(b(5), 3.0);
  Table1D<double> c = std::move(b);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(c(3), 9.0);
  c.release();
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(c.size(), 0u);
  Table2D<double> none(1, 0, 1, 4);  // an empty first dimension
  EXPECT_TRUE(none.empty());
}

#ifdef HYDRO_BOUNDS_CHECK
// An index one past a row's end would address the next row's first element: the check
// build stops it.
TEST(OffsetTableDeathTest, IndexPastARowEndIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Table2D<double> t(0, 3, 0, 3);
  EXPECT_DEATH(t(4, 1) = 1.0, "index 4 of dimension 1 outside 0..3");
  EXPECT_DEATH(t(0, -1) = 1.0, "index -1 of dimension 2 outside 0..3");
  Table3D<int> u(1, 2, 1, 2, 1, 2);
  EXPECT_DEATH(u(1, 1, 3) = 1, "dimension 3");
  EXPECT_DEATH(t.row(1)[-1] = 1.0, "index -1 of dimension 1");
}
#endif

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    std::getline(status, key);
  }
  return -1;
}

// A solver declares its full capacity (here 600 MB) and fills only what its mesh needs: the
// resident size must follow what was written (10 MB), not the capacity.
TEST(OffsetTable, UntouchedStorageTakesNoMemory) {
  const long before = resident_kib();
  ASSERT_GT(before, 0);
  Table2D<double> big(1, 1000, 1, 75000);  // 75e6 values, 600 MB
  const long after_create = resident_kib();
  for (int j = 1; j <= 1250; ++j)
    for (int i = 1; i <= 1000; ++i) big(i, j) = 1.0;  // 10 MB
  const long after_write = resident_kib();
  std::printf("resident growth: %ld KiB after creation, %ld KiB after writing 9766 KiB\n",
              after_create - before, after_write - before);
  EXPECT_LT(after_create - before, 4 * 1024);
  EXPECT_LT(after_write - before, 10000 + 8 * 1024);
  EXPECT_EQ(big(1000, 75000), 0.0);
}

}  // namespace
