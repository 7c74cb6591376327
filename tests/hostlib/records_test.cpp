// Result records: written through the solver library, read back with the CGNS library
// and checked with cgnscheck.

#include <cgnslib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "neltolib.h"
#include "process.h"

namespace {

// Node count of the fixture's structured grid; a 2-D field must hold exactly this many values.
constexpr int nodes = fixture::structured_ni * fixture::structured_nj;

// Gives n values offset, offset+1, and so on. Distinct offsets tell records apart: field(2.0)
// starts 2, 3, 4.
std::vector<double> field(double offset, std::size_t n = nodes)
{
    std::vector<double> values(n);
    for (std::size_t p = 0; p < n; ++p) {
        values[p] = offset + static_cast<double>(p);
    }
    return values;
}

// What a reader finds in a file: the record names and times, the per-record scalars and
// the fields of each record.
struct Series {
    // -1 when the base has no BaseIterativeData.
    int steps = -1;                        // NumberOfSteps of BaseIterativeData, -1 none
    std::vector<double> times;
    std::vector<std::string> pointers;     // FlowSolutionPointers
    std::vector<std::string> solutions;    // FlowSolution_t names in the zone
    // True only when the zone has ZoneIterativeData.
    bool has_zone_iterative = false;
};

// Finds an array by its exact name under the base's BaseIterativeData and reads it as doubles, its
// length taken from the first dimension. The result is empty when there is no BaseIterativeData or
// no array of that name.
std::vector<double> read_base_array(int fn, int base, const std::string& name)
{
    std::vector<double> values;
    if (cg_goto(fn, base, "BaseIterativeData_t", 1, "end") != CG_OK) {
        return values;
    }
    int narrays = 0;
    cg_narrays(&narrays);
    for (int a = 1; a <= narrays; ++a) {
        // 33 bytes hold a 32-character CGNS name and its terminator.
        std::array<char, 33> found{};
        DataType_t type{};
        int rank = 0;
        std::array<cgsize_t, 12> dims{};
        cg_array_info(a, found.data(), &type, &rank, dims.data());
        if (name == found.data()) {
            values.resize(static_cast<std::size_t>(dims[0]));
            cg_array_read_as(a, CGNS_ENUMV(RealDouble), values.data());
        }
    }
    return values;
}

// Collects what a reader finds: the step count and times from BaseIterativeData, the solution
// pointers from ZoneIterativeData, and every FlowSolution name in the zone in file order. Each
// solution is expected to lie at the vertices.
Series read_series(int fn, int base, int zone)
{
    Series s;
    std::array<char, 33> name{};
    int steps = 0;
    // When there is no BaseIterativeData, steps stays -1 and times stays empty.
    if (cg_biter_read(fn, base, name.data(), &steps) == CG_OK) {
        s.steps = steps;
        s.times = read_base_array(fn, base, "TimeValues");
    }
    if (cg_ziter_read(fn, base, zone, name.data()) == CG_OK) {
        s.has_zone_iterative = true;
        // cg_goto sets the position from which cg_narrays and cg_array_info work.
        cg_goto(fn, base, "Zone_t", zone, "ZoneIterativeData_t", 1, "end");
        int narrays = 0;
        cg_narrays(&narrays);
        for (int a = 1; a <= narrays; ++a) {
            std::array<char, 33> found{};
            DataType_t type{};
            int rank = 0;
            std::array<cgsize_t, 12> dims{};
            cg_array_info(a, found.data(), &type, &rank, dims.data());
            // The pointers form a 2-D character array, with dims[0] characters per name and
            // dims[1] names.
            if (std::string(found.data()) == "FlowSolutionPointers" && rank == 2) {
                // For example, dims {32, 2} reads 64 characters: name r is characters 32r to
                // 32r+31, with its trailing blanks cut.
                std::string all(static_cast<std::size_t>(dims[0] * dims[1]), ' ');
                cg_array_read(a, all.data());
                for (cgsize_t r = 0; r < dims[1]; ++r) {
                    std::string one = all.substr(static_cast<std::size_t>(r * dims[0]),
                                                 static_cast<std::size_t>(dims[0]));
                    // For an all-blank name, find_last_not_of returns npos, npos + 1 wraps to 0,
                    // and the erase leaves the name empty.
                    one.erase(one.find_last_not_of(' ') + 1);
                    s.pointers.push_back(one);
                }
            }
        }
    }
    int nsols = 0;
    cg_nsols(fn, base, zone, &nsols);
    for (int sol = 1; sol <= nsols; ++sol) {
        GridLocation_t location{};
        cg_sol_info(fn, base, zone, sol, name.data(), &location);
        s.solutions.emplace_back(name.data());
        EXPECT_EQ(location, CGNS_ENUMV(Vertex));
    }
    return s;
}

// Reads the named field of solution sol as n doubles. The values start at -1; a missing field adds
// a test failure and returns them as they are.
std::vector<double> read_field(int fn, int base, int zone, int sol, const char* name,
                               std::size_t n)
{
    std::vector<double> values(n, -1.0);
    int nfields = 0;
    cg_nfields(fn, base, zone, sol, &nfields);
    for (int f = 1; f <= nfields; ++f) {
        DataType_t type{};
        std::array<char, 33> found{};
        cg_field_info(fn, base, zone, sol, f, &type, found.data());
        if (std::string(found.data()) == name) {
            int rank = 0;
            std::array<cgsize_t, 12> dims{};
            // Positioning at the FlowSolution makes its arrays addressable by the same index f
            // that cg_field_info used.
            cg_goto(fn, base, "Zone_t", zone, "FlowSolution_t", sol, "end");
            cg_array_info(f, found.data(), &type, &rank, dims.data());
            cg_array_read_as(f, CGNS_ENUMV(RealDouble), values.data());
            return values;
        }
    }
    ADD_FAILURE() << "field " << name << " not in record " << sol;
    return values;
}

// A helper that returns a value cannot use ASSERT, so a failed open is reported with cg_get_error
// and the caller gets the id anyway.
int open_read(const std::string& path)
{
    int fn = -1;
    EXPECT_EQ(cg_open(path.c_str(), CG_MODE_READ, &fn), CG_OK) << cg_get_error();
    return fn;
}

// Each test starts from a freshly written case. bind opens and binds it, and the caller must close
// the id it returns.
class Records : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("case.cgn");
        fixture::write_structured_case(path);
    }
    int bind()
    {
        const int fn = fixture::open_modify(path);
        int ier = -1;
        CG_NELTO_INIT_F(fn, ier);
        EXPECT_EQ(ier, 0);
        return fn;
    }

    fixture::TempDir dir;
    std::string path;
};

// An initial record without the bracket, then a bracketed one, as the solvers do.
void write_two_records()
{
    int ier = -1;
    // A time opens a record and the fields follow it. This first record uses no START/END bracket.
    CG_NELTO_WRITE_SOL_TIME_F(0.0, ier);
    EXPECT_EQ(ier, 0);
    CG_NELTO_WRITE_SOL_REAL_F("Depth", field(1.0), ier);
    EXPECT_EQ(ier, 0);
    CG_NELTO_WRITE_SOL_REAL_F("Water surface elevation (m)", field(100.0), ier);
    EXPECT_EQ(ier, 0);

    // START and END take the file name "case.cgn" here, where other tests pass the full path.
    NELTO_WRITE_SOL_START_F("case.cgn", ier);
    EXPECT_EQ(ier, 0);
    CG_NELTO_WRITE_SOL_TIME_F(60.0, ier);
    EXPECT_EQ(ier, 0);
    // A scalar first written in record 2; a reader finds 0 for it in record 1.
    CG_NELTO_WRITE_SOL_BASEITERATIVE_REAL_F("Discharge1 (m3_s)", 1.5, ier);
    EXPECT_EQ(ier, 0);
    CG_NELTO_WRITE_SOL_REAL_F("Depth", field(2.0), ier);
    EXPECT_EQ(ier, 0);
    CG_NELTO_WRITE_SOL_REAL_F("Water surface elevation (m)", field(200.0), ier);
    EXPECT_EQ(ier, 0);
    NELTO_WRITE_SOL_END_F("case.cgn", ier);
    EXPECT_EQ(ier, 0);
}

// Checks, in a fresh read-only open, what write_two_records leaves behind: two steps at times 0
// and 60, solution names that match the pointers in order, the late scalar, the fields of both
// records, and a TimeAccurate simulation type.
void expect_two_records(const std::string& path)
{
    const int fn = open_read(path);
    const Series s = read_series(fn, 1, 1);
    EXPECT_EQ(s.steps, 2);
    EXPECT_EQ(s.times, (std::vector<double>{0.0, 60.0}));
    EXPECT_EQ(s.pointers, (std::vector<std::string>{"FlowSolution0001", "FlowSolution0002"}));
    EXPECT_EQ(s.solutions, s.pointers);
    // A scalar first written in record 2 reads 0 for record 1.
    EXPECT_EQ(read_base_array(fn, 1, "Discharge1 (m3_s)"), (std::vector<double>{0.0, 1.5}));
    EXPECT_EQ(read_field(fn, 1, 1, 1, "Depth", nodes), field(1.0));
    EXPECT_EQ(read_field(fn, 1, 1, 2, "Depth", nodes), field(2.0));
    EXPECT_EQ(read_field(fn, 1, 1, 2, "Water surface elevation (m)", nodes), field(200.0));
    SimulationType_t type{};
    EXPECT_EQ(cg_simulation_type_read(fn, 1, &type), CG_OK);
    EXPECT_EQ(type, CGNS_ENUMV(TimeAccurate));
    cg_close(fn);
}

TEST_F(Records, TheCaseFileItselfIsValidCgns)
{
    // The case as written by the fixture passes cgnscheck with no error, so any error in later
    // tests comes from the records.
    EXPECT_EQ(fixture::cgnscheck_errors(path), std::vector<std::string>{});
}

TEST_F(Records, RecordsFormATimeSeriesThatReadersAccept)
{
    const int fn = bind();
    write_two_records();
    cg_close(fn);
    expect_two_records(path);
    EXPECT_EQ(fixture::cgnscheck_errors(path), std::vector<std::string>{});
}

TEST_F(Records, ScalarsOfEveryRecordAreKept)
{
    // Q1 in every record, Q2 missing from record 4, Q3 from record 2 on: a record that
    // does not write a scalar reads 0 for it.
    const int fn = bind();
    // Worked values: Q2 = 2q except in record 4, giving {6, -2, 0.25, 0, 4}; Q3 = -q from record 2
    // on, giving {0, 1, -0.125, -7, -2}.
    const std::vector<double> q{3.0, -1.0, 0.125, 7.0, 2.0};
    for (std::size_t r = 0; r < q.size(); ++r) {
        int ier = -1;
        NELTO_WRITE_SOL_START_F(path, ier);
        // Record r+1 has time 10(r+1), so times run from 10 to 50.
        CG_NELTO_WRITE_SOL_TIME_F(10.0 * static_cast<double>(r + 1), ier);
        CG_NELTO_WRITE_SOL_BASEITERATIVE_REAL_F("Q1", q[r], ier);
        EXPECT_EQ(ier, 0);
        if (r != 3) {
            CG_NELTO_WRITE_SOL_BASEITERATIVE_REAL_F("Q2", 2.0 * q[r], ier);
            EXPECT_EQ(ier, 0);
        }
        if (r >= 1) {
            CG_NELTO_WRITE_SOL_BASEITERATIVE_REAL_F("Q3", -q[r], ier);
            EXPECT_EQ(ier, 0);
        }
        // The Depth of record r+1 starts at r, so each record's field can be told apart.
        CG_NELTO_WRITE_SOL_REAL_F("Depth", field(static_cast<double>(r)), ier);
        NELTO_WRITE_SOL_END_F(path, ier);
        EXPECT_EQ(ier, 0);
    }
    cg_close(fn);
    const int rn = open_read(path);
    const Series s = read_series(rn, 1, 1);
    EXPECT_EQ(s.steps, 5);
    EXPECT_EQ(s.times, (std::vector<double>{10.0, 20.0, 30.0, 40.0, 50.0}));
    EXPECT_EQ(s.pointers.size(), 5U);
    EXPECT_EQ(s.pointers, s.solutions);
    EXPECT_EQ(read_base_array(rn, 1, "Q1"), q);
    EXPECT_EQ(read_base_array(rn, 1, "Q2"), (std::vector<double>{6.0, -2.0, 0.25, 0.0, 4.0}));
    EXPECT_EQ(read_base_array(rn, 1, "Q3"), (std::vector<double>{0.0, 1.0, -0.125, -7.0, -2.0}));
    for (int r = 1; r <= 5; ++r) {
        EXPECT_EQ(read_field(rn, 1, 1, r, "Depth", nodes), field(static_cast<double>(r - 1)));
    }
    cg_close(rn);
    EXPECT_EQ(fixture::cgnscheck_errors(path), std::vector<std::string>{});
}

TEST_F(Records, ANewRunReplacesTheRecordsOfTheLastOne)
{
    int fn = bind();
    write_two_records();
    int ier = -1;
    // Starts a third record that has no END before the file is closed.
    CG_NELTO_WRITE_SOL_TIME_F(120.0, ier);
    CG_NELTO_WRITE_SOL_REAL_F("Depth", field(3.0), ier);
    cg_close(fn);

    fn = bind();
    // After a new bind, the first time written replaces the earlier run. Its three records and the
    // Discharge1 scalar go, leaving one record at time 5.
    CG_NELTO_WRITE_SOL_TIME_F(5.0, ier);
    CG_NELTO_WRITE_SOL_REAL_F("Depth", field(9.0), ier);
    cg_close(fn);

    const int rn = open_read(path);
    const Series s = read_series(rn, 1, 1);
    EXPECT_EQ(s.steps, 1);
    EXPECT_EQ(s.times, std::vector<double>{5.0});
    EXPECT_EQ(s.solutions, std::vector<std::string>{"FlowSolution0001"});
    EXPECT_EQ(s.pointers, s.solutions);
    // The scalar array is removed, not filled with zeros.
    EXPECT_EQ(read_base_array(rn, 1, "Discharge1 (m3_s)"), std::vector<double>{});
    EXPECT_EQ(read_field(rn, 1, 1, 1, "Depth", nodes), field(9.0));
    cg_close(rn);
    EXPECT_EQ(fixture::cgnscheck_errors(path), std::vector<std::string>{});
}

// Binding a file changes nothing in it: a run that stops before its first record (a condition
// refused at set-up) leaves the earlier run's records whole. They go with the first record.
TEST_F(Records, BindingAloneKeepsEarlierResultsUntilTheFirstRecord)
{
    int fn = bind();
    write_two_records();
    cg_close(fn);
    // A bind followed by a close, with no write between, must keep both earlier records.
    fn = bind();
    cg_close(fn);

    int rn = open_read(path);
    const Series kept = read_series(rn, 1, 1);
    EXPECT_EQ(kept.steps, 2);
    EXPECT_EQ(kept.solutions.size(), 2u);
    cg_close(rn);

    fn = bind();
    int ier = -1;
    int maxstp = 0;
    // Reading a condition writes nothing. The earlier records go only when WRITE_SOL_TIME starts
    // the first record of this run.
    CG_NELTO_READ_INTEGER_F("Maxstp", maxstp, ier);
    EXPECT_EQ(maxstp, 100);
    CG_NELTO_WRITE_SOL_TIME_F(7.0, ier);
    ASSERT_EQ(ier, 0);
    CG_NELTO_WRITE_SOL_REAL_F("Depth", field(3.0), ier);
    ASSERT_EQ(ier, 0);
    cg_close(fn);

    rn = open_read(path);
    const Series s = read_series(rn, 1, 1);
    EXPECT_EQ(s.steps, 1);
    EXPECT_EQ(s.times, std::vector<double>{7.0});
    EXPECT_EQ(s.solutions, std::vector<std::string>{"FlowSolution0001"});
    EXPECT_EQ(read_field(rn, 1, 1, 1, "Depth", nodes), field(3.0));
    cg_close(rn);
    EXPECT_EQ(fixture::cgnscheck_errors(path), std::vector<std::string>{});
}

TEST_F(Records, FieldsNeedAnOpenRecordAndOneValuePerNode)
{
    const int fn = bind();
    int ier = 0;
    // A field and a scalar each need a record that WRITE_SOL_TIME has opened.
    CG_NELTO_WRITE_SOL_REAL_F("Depth", field(0.0), ier);
    EXPECT_NE(ier, 0) << "field before any time";
    ier = 0;
    CG_NELTO_WRITE_SOL_BASEITERATIVE_REAL_F("Q1", 1.0, ier);
    EXPECT_NE(ier, 0) << "scalar before any time";

    CG_NELTO_WRITE_SOL_TIME_F(1.0, ier);
    ASSERT_EQ(ier, 0);
    struct Case {
        const char* what;
        std::string name;
        std::size_t size;
    };
    // With a record open, each field is refused: a value count off by one either way, a
    // 33-character name, or a name with a slash.
    const std::vector<Case> cases{{"one value short", "Depth", nodes - 1},
                                  {"one value over", "Depth", nodes + 1},
                                  {"name over 32 characters", std::string(33, 'D'), nodes},
                                  {"name with a slash", "Depth/m", nodes}};
    for (const auto& c : cases) {
        ier = 0;
        CG_NELTO_WRITE_SOL_REAL_F(c.name, field(0.0, c.size), ier);
        EXPECT_NE(ier, 0) << c.what;
    }
    ier = 0;
    // TimeValues is the name of the record-times array, so a scalar may not take it.
    CG_NELTO_WRITE_SOL_BASEITERATIVE_REAL_F("TimeValues", 1.0, ier);
    EXPECT_NE(ier, 0) << "a scalar may not replace the record times";
    NELTO_WRITE_SOL_END_F(path, ier);
    ier = 0;
    // After END, no record is open until the next time is written.
    CG_NELTO_WRITE_SOL_REAL_F("Depth", field(0.0), ier);
    EXPECT_NE(ier, 0) << "field after the record ended";
    cg_close(fn);

    const int rn = open_read(path);
    const Series s = read_series(rn, 1, 1);
    EXPECT_EQ(s.times, std::vector<double>{1.0});
    int nfields = -1;
    cg_nfields(rn, 1, 1, 1, &nfields);
    // Record 1 holds no field, so none of the refused writes left anything in it.
    EXPECT_EQ(nfields, 0);
    EXPECT_EQ(read_base_array(rn, 1, "TimeValues"), std::vector<double>{1.0});
    cg_close(rn);
}

// --- The 3-D grid -----------------------------------------------------------------------

TEST_F(Records, RecordsFollowTheThreeDimensionalGrid)
{
    constexpr int ni = 3;
    constexpr int nj = 2;
    constexpr int nk = 3;  // 18 nodes: a 2-D field of 12 must not fit
    // 3*2*3 = 18 values per 3-D field.
    constexpr std::size_t n3 = ni * nj * nk;
    std::vector<double> x(n3);
    std::vector<double> y(n3);
    std::vector<double> z(n3);
    for (int k = 0; k < nk; ++k) {
        for (int j = 0; j < nj; ++j) {
            for (int i = 0; i < ni; ++i) {
                // i varies fastest, then j, then k: p = i + 3(j + 2k). For example, (1,1,2) sits
                // at 1 + 3*5 = 16.
                const auto p = static_cast<std::size_t>(i + ni * (j + nj * k));
                x[p] = 0.5 * i;
                y[p] = 0.25 * j;
                z[p] = -1.0 + 0.1 * k;
            }
        }
    }
    int fn = bind();
    int ier = -1;
    // Writes the 3-D grid; from here on, fields take n3 values.
    CG_NELTO_WRITEGRIDCOORD3D_F(ni, nj, nk, x, y, z, ier);
    ASSERT_EQ(ier, 0);
    CG_NELTO_WRITE_SOL_TIME_F(0.0, ier);
    EXPECT_EQ(ier, 0);
    ier = 0;
    CG_NELTO_WRITE_SOL_REAL_F("VelocityX", field(0.0), ier);
    EXPECT_NE(ier, 0) << "a 2-D field no longer fits";
    CG_NELTO_WRITE_SOL_REAL_F("VelocityX", field(0.0, n3), ier);
    EXPECT_EQ(ier, 0);
    // The flush takes both the path and the bound id.
    CG_NELTO_FLUSH_F(path, fn, ier);
    EXPECT_EQ(ier, 0);
    ier = 0;
    // A second 3-D grid is refused once a record exists.
    CG_NELTO_WRITEGRIDCOORD3D_F(ni, nj, nk, x, y, z, ier);
    EXPECT_NE(ier, 0) << "a second grid after a record";
    NELTO_WRITE_SOL_START_F(path, ier);
    CG_NELTO_WRITE_SOL_TIME_F(0.5, ier);
    CG_NELTO_WRITE_SOL_REAL_F("VelocityX", field(1.0, n3), ier);
    NELTO_WRITE_SOL_END_F(path, ier);
    EXPECT_EQ(ier, 0);
    cg_close(fn);

    int rn = open_read(path);
    std::array<char, 33> name{};
    int cell_dim = 0;
    int phys_dim = 0;
    // The 3-D grid lies in base 2, named Grid3D with cell dimension 3, and its zone is Zone1.
    ASSERT_EQ(cg_base_read(rn, 2, name.data(), &cell_dim, &phys_dim), CG_OK);
    EXPECT_EQ(std::string(name.data()), "Grid3D");
    EXPECT_EQ(cell_dim, 3);
    std::array<cgsize_t, 9> size{};
    ASSERT_EQ(cg_zone_read(rn, 2, 1, name.data(), size.data()), CG_OK);
    EXPECT_EQ(std::string(name.data()), "Zone1");
    // The sizes are the node counts, the cell counts (one less in each direction), and three
    // zeros.
    EXPECT_EQ(size, (std::array<cgsize_t, 9>{ni, nj, nk, ni - 1, nj - 1, nk - 1, 0, 0, 0}));
    std::vector<double> z_read(n3);
    const std::array<cgsize_t, 3> first{1, 1, 1};
    const std::array<cgsize_t, 3> last{ni, nj, nk};
    ASSERT_EQ(cg_coord_read(rn, 2, 1, "CoordinateZ", CGNS_ENUMV(RealDouble), first.data(),
                            last.data(), z_read.data()),
              CG_OK);
    EXPECT_EQ(z_read, z);
    // The record times stay in base 1 for readers that look only there.
    EXPECT_EQ(read_series(rn, 1, 1).times, (std::vector<double>{0.0, 0.5}));
    // Base 1 holds no FlowSolution, because the records lie in base 2.
    EXPECT_TRUE(read_series(rn, 1, 1).solutions.empty());
    const Series s3 = read_series(rn, 2, 1);
    EXPECT_EQ(s3.times, (std::vector<double>{0.0, 0.5}));
    EXPECT_EQ(s3.pointers, (std::vector<std::string>{"FlowSolution0001", "FlowSolution0002"}));
    EXPECT_EQ(read_field(rn, 2, 1, 2, "VelocityX", n3), field(1.0, n3));
    cg_close(rn);
    EXPECT_EQ(fixture::cgnscheck_errors(path), std::vector<std::string>{});

    // A run that writes nothing (refused at set-up) leaves the 3-D results as they were.
    fn = bind();
    cg_close(fn);
    rn = open_read(path);
    int nzones = -1;
    cg_nzones(rn, 2, &nzones);
    // Base 2 still has its single zone, and base 1 still reports both steps.
    EXPECT_EQ(nzones, 1);
    EXPECT_EQ(read_series(rn, 1, 1).steps, 2);
    std::array<char, 33> iter{};
    int steps = 0;
    // Base 2 keeps its BaseIterativeData as well.
    EXPECT_EQ(cg_biter_read(rn, 2, iter.data(), &steps), CG_OK);
    cg_close(rn);

    // A run that writes its 3-D grid removes them first, and writes its records on it.
    fn = bind();
    ier = -1;
    CG_NELTO_WRITEGRIDCOORD3D_F(ni, nj, nk, x, y, z, ier);
    EXPECT_EQ(ier, 0);
    CG_NELTO_WRITE_SOL_TIME_F(7.0, ier);
    CG_NELTO_WRITE_SOL_REAL_F("Pressure", field(5.0, n3), ier);
    EXPECT_EQ(ier, 0);
    cg_close(fn);
    rn = open_read(path);
    int nbases = 0;
    cg_nbases(rn, &nbases);
    // Two bases, not three: the new 3-D base took the place of the old one.
    EXPECT_EQ(nbases, 2);
    const Series again = read_series(rn, 2, 1);
    EXPECT_EQ(again.times, std::vector<double>{7.0});
    EXPECT_EQ(again.solutions, std::vector<std::string>{"FlowSolution0001"});
    EXPECT_EQ(read_field(rn, 2, 1, 1, "Pressure", n3), field(5.0, n3));
    // The times in base 1 follow the new run too.
    EXPECT_EQ(read_series(rn, 1, 1).times, std::vector<double>{7.0});
    cg_close(rn);
    EXPECT_EQ(fixture::cgnscheck_errors(path), std::vector<std::string>{});
}

TEST_F(Records, AThreeDimensionalGridNeedsOneValuePerNode)
{
    const int fn = bind();
    // 12 = 3*2*2 nodes.
    std::vector<double> full(12, 0.0);
    std::vector<double> short_one(11, 0.0);
    int ier = 0;
    // z is one value short, so the grid is refused.
    CG_NELTO_WRITEGRIDCOORD3D_F(3, 2, 2, full, full, short_one, ier);
    EXPECT_NE(ier, 0);
    ier = 0;
    CG_NELTO_WRITEGRIDCOORD3D_F(3, 2, 1, full, full, full, ier);
    EXPECT_NE(ier, 0) << "a single layer of nodes has no cells";
    cg_close(fn);
    const int rn = open_read(path);
    int nbases = 0;
    cg_nbases(rn, &nbases);
    // Neither refused grid added a base.
    EXPECT_EQ(nbases, 1);
    cg_close(rn);
}

// --- Surviving a killed run -------------------------------------------------------------

// Runs `write` in a child process that opens and binds the project file first and ends
// with _exit: no cg_close, no destructors, no HDF5 shutdown.
int run_writer_that_never_closes(const std::string& file, const std::function<int()>& write)
{
    // The lambda's return value, or 10 or 11 for a failed open or bind, becomes the status the
    // tests compare. Distinct codes tell which step failed.
    return fixture::run_in_child(
        [&file, &write] {
            int fn = -1;
            if (cg_open(file.c_str(), CG_MODE_MODIFY, &fn) != CG_OK) {
                return 10;
            }
            int ier = -1;
            CG_NELTO_INIT_F(fn, ier);
            if (ier != 0) {
                return 11;
            }
            return write();
        },
        60);
}

TEST_F(Records, CompletedRecordsSurviveAProcessThatNeverCloses)
{
    const int status = run_writer_that_never_closes(path, [] {
        write_two_records();
        return 0;
    });
    ASSERT_EQ(status, 0);
    expect_two_records(path);
}

// Killed in the middle of a record: its time and first field are written but the record
// was never ended. The two completed records must still read back whole.
TEST_F(Records, CompletedRecordsSurviveAProcessKilledInsideARecord)
{
    const std::string file = path;
    const int status = run_writer_that_never_closes(path, [&file] {
        write_two_records();
        int ier = -1;
        NELTO_WRITE_SOL_START_F(file, ier);
        CG_NELTO_WRITE_SOL_TIME_F(120.0, ier);
        CG_NELTO_WRITE_SOL_BASEITERATIVE_REAL_F("Discharge1 (m3_s)", 2.5, ier);
        CG_NELTO_WRITE_SOL_REAL_F("Depth", field(3.0), ier);
        return ier == 0 ? 0 : 12;  // ends with the third record open
    });
    ASSERT_EQ(status, 0);
    const int fn = open_read(path);
    const Series s = read_series(fn, 1, 1);
    // ASSERT_GE rather than EQ, because only the first two records are checked; the open third one
    // is not required.
    ASSERT_GE(s.times.size(), 2U);
    ASSERT_GE(s.pointers.size(), 2U);
    EXPECT_EQ(std::vector<double>(s.times.begin(), s.times.begin() + 2),
              (std::vector<double>{0.0, 60.0}));
    EXPECT_EQ(std::vector<std::string>(s.pointers.begin(), s.pointers.begin() + 2),
              (std::vector<std::string>{"FlowSolution0001", "FlowSolution0002"}));
    EXPECT_EQ(read_field(fn, 1, 1, 1, "Depth", nodes), field(1.0));
    EXPECT_EQ(read_field(fn, 1, 1, 2, "Depth", nodes), field(2.0));
    EXPECT_EQ(read_field(fn, 1, 1, 2, "Water surface elevation (m)", nodes), field(200.0));
    cg_close(fn);
    EXPECT_EQ(fixture::cgnscheck_errors(path), std::vector<std::string>{});
}

// Ended by SIGTERM (as `nelto run` ends a solver) in the middle of a record: the signal waits
// until the record is whole, so the file opens with the CGNS library itself, all three records
// in it, and the process still ends by that signal.
TEST_F(Records, ATerminationSignalInsideARecordWaitsForItsEnd)
{
    const std::string file = path;
    const int status = run_writer_that_never_closes(path, [&file] {
        write_two_records();
        int ier = -1;
        NELTO_WRITE_SOL_START_F(file, ier);
        CG_NELTO_WRITE_SOL_TIME_F(120.0, ier);
        // Raised after the record's time and before its fields, so the record must be finished
        // before the process ends.
        std::raise(SIGTERM);
        CG_NELTO_WRITE_SOL_REAL_F("Depth", field(3.0), ier);
        CG_NELTO_WRITE_SOL_REAL_F("Water surface elevation (m)", field(300.0), ier);
        NELTO_WRITE_SOL_END_F(file, ier);
        return 20;  // not reached: the signal ends the process at the record's end
    });
    EXPECT_EQ(status, -3);  // ended by a signal
    const int fn = open_read(path);
    const Series s = read_series(fn, 1, 1);
    // All three records are present, so the record reached its end before the signal took effect.
    EXPECT_EQ(s.steps, 3);
    EXPECT_EQ(s.times, (std::vector<double>{0.0, 60.0, 120.0}));
    EXPECT_EQ(read_field(fn, 1, 1, 3, "Water surface elevation (m)", nodes), field(300.0));
    cg_close(fn);
}

// Outside a record a termination signal acts at once, as it would without this library.
TEST_F(Records, ATerminationSignalBetweenRecordsActsAtOnce)
{
    const int status = run_writer_that_never_closes(path, [] {
        write_two_records();
        std::raise(SIGTERM);
        return 20;
    });
    EXPECT_EQ(status, -3);
    // The two records written before the signal stay readable.
    expect_two_records(path);
}

// The disk found full inside a record (a field beyond the room taken at the record's start)
// stops the writing: no record is left to wait for, so a termination signal then acts at
// once instead of waiting for a record end that never comes.
TEST_F(Records, ATerminationSignalAfterTheWritingStoppedActsAtOnce)
{
    const std::string file = path;
    const int status = run_writer_that_never_closes(path, [&file] {
        int ier = 0;
        CG_NELTO_WRITE_SOL_TIME_F(0.0, ier);
        CG_NELTO_WRITE_SOL_REAL_F("Depth", field(1.0), ier);
        NELTO_WRITE_SOL_START_F(file, ier);
        CG_NELTO_WRITE_SOL_TIME_F(60.0, ier);
        CG_NELTO_WRITE_SOL_REAL_F("Depth", field(2.0), ier);
        // The second record must be open and already hold a field before the space runs out.
        if (ier != 0) return 21;
        ::setenv("NELTO_SPACE_LIMIT", "0", 1);  // no room from here on
        CG_NELTO_WRITE_SOL_REAL_F("Water surface elevation (m)", field(200.0), ier);
        if (ier == 0) return 22;  // the field found room after all
        std::raise(SIGTERM);
        return 20;  // the signal waited
    });
    EXPECT_EQ(status, -3);  // ended by the signal
}

TEST_F(Records, AFlushedRecordIsVisibleWhileTheSolverStillRuns)
{
    int fn = bind();
    int ier = -1;
    CG_NELTO_WRITE_SOL_TIME_F(0.0, ier);
    CG_NELTO_WRITE_SOL_REAL_F("VelocityX", field(0.0), ier);
    CG_NELTO_FLUSH_F(path, fn, ier);
    EXPECT_EQ(ier, 0);
    testing_support::ProcessOptions reader;
    // File locking is turned off for the reader so it can open a file this process still holds
    // open.
    reader.environment["HDF5_USE_FILE_LOCKING"] = "FALSE";
    const testing_support::ProcessResult run =
        testing_support::run_process({"cgnslist", path}, reader);
    // stdout and stderr of cgnslist are searched together.
    const std::string listing = run.out + run.err;
    EXPECT_EQ(run.exit_code, 0) << listing;
    EXPECT_NE(listing.find("FlowSolution0001"), std::string::npos) << listing;
    EXPECT_NE(listing.find("VelocityX"), std::string::npos) << listing;
    EXPECT_NE(listing.find("TimeValues"), std::string::npos) << listing;
    cg_close(fn);
}

TEST_F(Records, FlushOfAnotherFileIdFails)
{
    int fn = bind();
    // An id one past the bound one, which names no bound file.
    int other = fn + 1;
    int ier = 0;
    CG_NELTO_FLUSH_F(path, other, ier);
    EXPECT_NE(ier, 0);
    // The id passed in is left as it was.
    EXPECT_EQ(other, fn + 1);
    ier = -1;
    CG_NELTO_FLUSH_F(path, fn, ier);
    EXPECT_EQ(ier, 0);
    cg_close(fn);
}

}  // namespace
