// Reading a case through the solver library: every read call against a project file
// written with the CGNS library itself, and the failures that must leave the caller's
// output untouched.

#include <cgnslib.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "neltolib.h"

namespace {

constexpr int ni = fixture::structured_ni;
constexpr int nj = fixture::structured_nj;

class StructuredCase : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test rewrites the case in its own temporary directory, so a test that changes the
        // file cannot affect another test.
        path = dir.file("case.cgn");
        fixture::write_structured_case(path);
        fid = fixture::open_modify(path);
        int ier = -1;
        // Binding must follow the open, because every CG_NELTO_READ call below reads through this
        // id. ASSERT ends the test on a failed bind; otherwise every later read would fail for
        // that reason alone.
        CG_NELTO_INIT_F(fid, ier);
        ASSERT_EQ(ier, 0);
    }
    // Runs after each test, including one whose body an assertion ended early, so the id never
    // stays open into the next test.
    void TearDown() override { cg_close(fid); }

    fixture::TempDir dir;
    std::string path;
    int fid = -1;
};

// Copies every byte of the buffer, padding and unterminated tail included. The checks then see
// each byte the call wrote or left alone; the buffer is never treated as a C string.
std::string text(std::span<const char> buffer) { return {buffer.begin(), buffer.end()}; }

// --- Calculation conditions -------------------------------------------------------------

TEST_F(StructuredCase, ConditionsReadBackTheirValues)
{
    // Outputs start at values the file does not hold, so a read that leaves them untouched fails
    // the check.
    int maxstp = 0;
    double damp = 0.0;
    // The status starts at -1, so a call that never sets it cannot pass as a success.
    int ier = -1;
    CG_NELTO_READ_INTEGER_F("Maxstp", maxstp, ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(maxstp, 100);
    ier = -1;
    CG_NELTO_READ_REAL_F("Damp", damp, ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(damp, 2.5);
}

TEST_F(StructuredCase, StringsComeBackBlankPaddedToTheBuffer)
{
    // The buffer is filled with '#' first, so any byte the read does not write stays visible in
    // the comparison.
    std::array<char, 16> padded{};
    padded.fill('#');
    int ier = -1;
    CG_NELTO_READ_STRING_F("FaultConditions", padded, ier);
    EXPECT_EQ(ier, 0);
    // "faults.txt" is 10 characters, so the 6 remaining bytes of the 16-byte buffer must be
    // blanks, not '#' or NUL.
    EXPECT_EQ(text(padded), "faults.txt      ");

    // A buffer exactly as long as the text is filled completely, with no room for a terminator,
    // and that is accepted.
    std::array<char, 10> exact{};
    ier = -1;
    CG_NELTO_READ_STRING_F("FaultConditions", exact, ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(text(exact), "faults.txt");

    std::array<char, 8> empty{};
    empty.fill('#');
    ier = -1;
    // A stored empty text still fills the whole 8-byte buffer with blanks.
    CG_NELTO_READ_STRING_F("EmptyText", empty, ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(text(empty), "        ");
}

TEST_F(StructuredCase, KeyFromAFixedLengthTextIgnoresTrailingBlanks)
{
    int maxstp = 0;
    int ier = -1;
    // "Maxstp" followed by six blanks, as a Fortran fixed-length variable passes it, must find the
    // same condition as the bare name.
    CG_NELTO_READ_INTEGER_F("Maxstp      ", maxstp, ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(maxstp, 100);
}

// Every failing condition read: non-zero status, the caller's value as it was.
TEST_F(StructuredCase, FailedConditionReadsLeaveTheValueUntouched)
{
    // 33 characters, one more than the 32 the case below names.
    const std::string long_key(33, 'K');
    struct Case {
        const char* what;
        std::string key;
    };
    // Each key fails for a different reason: it is absent; its value is stored as a real, a text
    // or a table; or it could never be a node name because it is too long, holds a slash, or is
    // blank.
    const std::vector<Case> integer_cases{{"missing key", "Nothing"},
                                          {"real stored", "Damp"},
                                          {"text stored", "FaultConditions"},
                                          {"table stored", "Table"},
                                          {"name over 32 characters", long_key},
                                          {"name with a slash", "Case/Maxstp"},
                                          {"blank name", "   "}};
    for (const auto& c : integer_cases) {
        // -7 is held by no condition, so it shows whether the failed read wrote anything.
        int value = -7;
        // The status starts at 0, the success value, so a failure that forgets to set it is
        // caught.
        int ier = 0;
        CG_NELTO_READ_INTEGER_F(c.key, value, ier);
        EXPECT_NE(ier, 0) << c.what;
        EXPECT_EQ(value, -7) << c.what;
    }
    // A real read refuses an absent key, a text and a table. Maxstp is left out because a real
    // read accepts an integer-stored condition (see
    // ARealReadTakesAnIntegerStoredConditionExactly).
    for (const char* key : {"Nothing", "FaultConditions", "Table"}) {
        double value = -7.5;
        int ier = 0;
        CG_NELTO_READ_REAL_F(key, value, ier);
        EXPECT_NE(ier, 0) << key;
        EXPECT_EQ(value, -7.5) << key;
    }
    // A string read refuses absent, integer and real conditions. All 16 '#' bytes must remain, so
    // nothing is written before the refusal.
    for (const char* key : {"Nothing", "Maxstp", "Damp"}) {
        std::array<char, 16> buffer{};
        buffer.fill('#');
        int ier = 0;
        CG_NELTO_READ_STRING_F(key, buffer, ier);
        EXPECT_NE(ier, 0) << key;
        EXPECT_EQ(text(buffer), std::string(16, '#')) << key;
    }
}

// The solver names the cause of a refused read: what the library says of the last one.
TEST_F(StructuredCase, AFailedReadSaysWhy)
{
    int value = 0;
    double real = 0.0;
    // Four bytes is shorter than "faults.txt", which gives the too-long refusal below.
    std::array<char, 4> small{};
    int ier = 0;
    // NELTO_READ_PROBLEM describes only the most recent read, so each call below replaces the
    // message left by the previous one.
    CG_NELTO_READ_INTEGER_F("Nothing", value, ier);
    EXPECT_EQ(NELTO_READ_PROBLEM(), "is missing");
    CG_NELTO_READ_INTEGER_F("FaultConditions", value, ier);
    EXPECT_EQ(NELTO_READ_PROBLEM(), "has the wrong type");
    CG_NELTO_READ_REAL_F("FaultConditions", real, ier);
    EXPECT_EQ(NELTO_READ_PROBLEM(), "has the wrong type");
    CG_NELTO_READ_STRING_F("FaultConditions", small, ier);
    EXPECT_EQ(NELTO_READ_PROBLEM(), "is longer than the buffer");
    // A successful read clears the message to empty, so an old cause is never reported after a
    // success.
    CG_NELTO_READ_INTEGER_F("Maxstp", value, ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(NELTO_READ_PROBLEM(), "");
}

// A real written as a whole number in the case file is stored as an integer: a real read
// takes its exact value. The other way round is refused by name, never read as 0.
TEST_F(StructuredCase, ARealReadTakesAnIntegerStoredConditionExactly)
{
    // -7.5 is not the stored value, so the check proves the read wrote 100.0.
    double real = -7.5;
    int ier = -1;
    CG_NELTO_READ_REAL_F("Maxstp", real, ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(real, 100.0);
    EXPECT_EQ(NELTO_READ_PROBLEM(), "");
    real = -7.5;
    // The same widening holds for an item of group 1 of a grouped condition and for an item of
    // boundary condition 1.
    CG_NELTO_READ_COMPLEX_REAL_F("Vegetation", 1, "Code", real, ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(real, 3.0);
    real = -7.5;
    CG_NELTO_READ_BC_REAL_F("IPON_PARM", 1, "Type", real, ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(real, 1.0);

    // The other direction: Damp is stored as a real (2.5), and asking for it as an integer is
    // refused with the value kept. The value is never truncated.
    int value = -7;
    CG_NELTO_READ_INTEGER_F("Damp", value, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(value, -7);
    EXPECT_EQ(NELTO_READ_PROBLEM(), "has the wrong type");
    // Density of group 1 is the real 0.5 (see GroupedConditionsReadBackGroupByGroup), so an
    // integer read refuses it too.
    CG_NELTO_READ_COMPLEX_INTEGER_F("Vegetation", 1, "Density", value, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(value, -7);
    EXPECT_EQ(NELTO_READ_PROBLEM(), "has the wrong type");
}

// A node whose data are wider than its type label says (an integer condition, a text or a
// group number holding 8-byte reals) is refused as of the
// wrong type; the read writes nothing past the caller's value (AddressSanitizer would see it).
// (Such a file is refused when it is opened for writing, project_open_test.cpp; it is read
// here as a reader opens it.)
TEST(StoredUnlikeItsLabel, EveryReadRefusesItByName)
{
    // Built outside the fixture because the file is altered after it is written and then opened
    // read-only.
    fixture::TempDir dir;
    const std::string path = dir.file("case.cgn");
    fixture::write_structured_case(path);
    const std::string conditions = "/Case/CalculationConditions";
    // store_as_reals rewrites the named node's data as 8-byte reals while its label still says
    // integer or text. The four paths cover a calculation condition, a text, a group item and a
    // node attribute.
    fixture::store_as_reals(path, conditions + "/Maxstp");
    fixture::store_as_reals(path, conditions + "/FaultConditions");
    fixture::store_as_reals(path, "/Case/GroupedConditions/Vegetation/Group_0001/Code");
    fixture::store_as_reals(path, "/Case/Zone1/NodeAttributes/Vegetation");
    int fid = 0;
    // Opened with CG_MODE_READ as a reader does, not through fixture::open_modify.
    ASSERT_EQ(cg_open(path.c_str(), CG_MODE_READ, &fid), CG_OK) << cg_get_error();
    int ier = -1;
    CG_NELTO_INIT_F(fid, ier);
    ASSERT_EQ(ier, 0);

    int value = -7;
    // The integer read and the real read of Maxstp both refuse it. The real read accepts a true
    // integer condition, so here the mismatch between data and label is what is refused.
    CG_NELTO_READ_INTEGER_F("Maxstp", value, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(value, -7);
    EXPECT_EQ(NELTO_READ_PROBLEM(), "has the wrong type");
    double real = -7.5;
    CG_NELTO_READ_REAL_F("Maxstp", real, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(real, -7.5);
    EXPECT_EQ(NELTO_READ_PROBLEM(), "has the wrong type");
    CG_NELTO_READ_COMPLEX_INTEGER_F("Vegetation", 1, "Code", value, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(NELTO_READ_PROBLEM(), "has the wrong type");
    // 64 bytes is more than any text in the case needs, so this refusal can only be about the
    // type.
    std::array<char, 64> buffer{};
    CG_NELTO_READ_STRING_F("FaultConditions", buffer, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(NELTO_READ_PROBLEM(), "has the wrong type");
    // Sized to the whole node grid and filled with -7; every element must survive the refusal.
    std::vector<int> groups(static_cast<std::size_t>(ni * nj), -7);
    CG_NELTO_READ_GRID_COMPLEX_NODE_F("Vegetation", groups, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(groups, std::vector<int>(groups.size(), -7));
    EXPECT_EQ(NELTO_READ_PROBLEM(), "has the wrong type");
    // The untouched conditions read as before.
    CG_NELTO_READ_REAL_F("Damp", real, ier);
    // Damp was not rewritten and still reads 2.5, so the refusals above left the rest of the file
    // readable.
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(real, 2.5);
    cg_close(fid);
}

TEST_F(StructuredCase, TextLongerThanTheBufferIsRefusedNotCut)
{
    // Nine bytes is one short of "faults.txt". The read must fail and keep the nine '#' bytes,
    // instead of holding a cut "faults.tx".
    std::array<char, 9> short_buffer{};
    short_buffer.fill('#');
    int ier = 0;
    CG_NELTO_READ_STRING_F("FaultConditions", short_buffer, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(text(short_buffer), std::string(9, '#'));
}

// --- Grouped conditions -----------------------------------------------------------------

TEST_F(StructuredCase, GroupedConditionsReadBackGroupByGroup)
{
    int count = 0;
    int ier = -1;
    // Vegetation holds two groups. The item reads below take group numbers 1 to count.
    CG_NELTO_READ_COMPLEX_COUNT_F("Vegetation", count, ier);
    ASSERT_EQ(ier, 0);
    ASSERT_EQ(count, 2);

    struct Expected {
        double density;
        int code;
        std::string label;
        std::vector<double> time;
        std::vector<double> value;
    };
    // Expected values of groups 1 and 2 in that order; group k is checked against expected[k-1].
    const std::vector<Expected> expected{{0.5, 3, "reeds", {0.0, 1.0, 2.0}, {0.0, 2.0, 4.0}},
                                         {0.75, 4, "grass", {0.0, 10.0}, {1.0, 1.0}}};
    for (int k = 1; k <= count; ++k) {
        const auto& e = expected[static_cast<std::size_t>(k - 1)];
        double density = 0.0;
        int code = 0;
        // "reeds" and "grass" are 5 characters, so each comes back in the 8-byte buffer followed
        // by 3 blanks.
        std::array<char, 8> label{};
        int rows = 0;
        // One status per call, each starting at -1, compared as one array; a failure message shows
        // which read's status differs.
        std::array<int, 4> status{-1, -1, -1, -1};
        CG_NELTO_READ_COMPLEX_REAL_F("Vegetation", k, "Density", density, status[0]);
        CG_NELTO_READ_COMPLEX_INTEGER_F("Vegetation", k, "Code", code, status[1]);
        CG_NELTO_READ_COMPLEX_STRING_F("Vegetation", k, "Label", label, status[2]);
        // FUNCTIONALSIZE gives the row count of the Series table. The column arrays must be sized
        // to it first, because a column read refuses any other length (see
        // TableColumnNeedsItsNameAndExactLength).
        CG_NELTO_READ_COMPLEX_FUNCTIONALSIZE_F("Vegetation", k, "Series", rows, status[3]);
        EXPECT_EQ(status, (std::array<int, 4>{0, 0, 0, 0})) << "group " << k;
        EXPECT_EQ(density, e.density);
        EXPECT_EQ(code, e.code);
        EXPECT_EQ(text(label), e.label + std::string(8 - e.label.size(), ' '));
        // ASSERT rather than EXPECT, because a wrong row count would size the column arrays wrong
        // for the reads that follow.
        ASSERT_EQ(rows, static_cast<int>(e.time.size()));
        std::vector<double> time(static_cast<std::size_t>(rows));
        std::vector<double> value(static_cast<std::size_t>(rows));
        int ier_time = -1;
        int ier_value = -1;
        // Each column of the same table is read by its own name, Time or Value.
        CG_NELTO_READ_COMPLEX_FUNCTIONALWITHNAME_F("Vegetation", k, "Series", "Time", time,
                                                   ier_time);
        CG_NELTO_READ_COMPLEX_FUNCTIONALWITHNAME_F("Vegetation", k, "Series", "Value", value,
                                                   ier_value);
        EXPECT_EQ(ier_time, 0);
        EXPECT_EQ(ier_value, 0);
        EXPECT_EQ(time, e.time);
        EXPECT_EQ(value, e.value);
    }
}

TEST_F(StructuredCase, FailedGroupedReadsLeaveTheOutputUntouched)
{
    int count = -7;
    int ier = 0;
    // An absent group name is an error and leaves the count untouched. By contrast, the boundary
    // count of an absent type reads 0 (see BoundaryCountOfAnAbsentTypeIsZero).
    CG_NELTO_READ_COMPLEX_COUNT_F("NoSuchGroup", count, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(count, -7);

    struct Case {
        const char* what;
        const char* group;
        int k;
        const char* item;
    };
    // Vegetation has groups 1 and 2, so 0 and 3 fall outside the range. "Trees" and "Height" do
    // not exist.
    const std::vector<Case> cases{{"group 0", "Vegetation", 0, "Density"},
                                  {"group past the last", "Vegetation", 3, "Density"},
                                  {"missing group name", "Trees", 1, "Density"},
                                  {"missing item", "Vegetation", 1, "Height"}};
    for (const auto& c : cases) {
        double real = -7.5;
        int integer = -7;
        int rows = -7;
        // Every status starts at 0, so each of the three reads must set its own status non-zero.
        std::array<int, 3> status{0, 0, 0};
        CG_NELTO_READ_COMPLEX_REAL_F(c.group, c.k, c.item, real, status[0]);
        CG_NELTO_READ_COMPLEX_INTEGER_F(c.group, c.k, c.item, integer, status[1]);
        CG_NELTO_READ_COMPLEX_FUNCTIONALSIZE_F(c.group, c.k, c.item, rows, status[2]);
        for (const int s : status) {
            EXPECT_NE(s, 0) << c.what;
        }
        EXPECT_EQ(real, -7.5) << c.what;
        EXPECT_EQ(integer, -7) << c.what;
        EXPECT_EQ(rows, -7) << c.what;
    }

    // A plain value is not a table, and a table is not a plain value.
    int rows = -7;
    ier = 0;
    // Density is a plain value, so asking for its table size fails.
    CG_NELTO_READ_COMPLEX_FUNCTIONALSIZE_F("Vegetation", 1, "Density", rows, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(rows, -7);
    double real = -7.5;
    ier = 0;
    // Series is a table, so reading it as a real fails.
    CG_NELTO_READ_COMPLEX_REAL_F("Vegetation", 1, "Series", real, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(real, -7.5);
}

TEST_F(StructuredCase, TableColumnNeedsItsNameAndExactLength)
{
    struct Case {
        const char* what;
        const char* column;
        std::size_t size;
    };
    // Group 1's Time column has 3 rows, so spans of 2, 4 and 0 are each refused. Depth is not a
    // column of Series.
    const std::vector<Case> cases{{"missing column", "Depth", 3},
                                  {"span one short", "Time", 2},
                                  {"span one long", "Time", 4},
                                  {"empty span", "Time", 0}};
    for (const auto& c : cases) {
        // Each span is filled with -7.5, so any value written before the refusal would show.
        std::vector<double> values(c.size, -7.5);
        int ier = 0;
        CG_NELTO_READ_COMPLEX_FUNCTIONALWITHNAME_F("Vegetation", 1, "Series", c.column, values,
                                                   ier);
        EXPECT_NE(ier, 0) << c.what;
        EXPECT_EQ(values, std::vector<double>(c.size, -7.5)) << c.what;
    }
}

// --- Boundary conditions ----------------------------------------------------------------

TEST_F(StructuredCase, BoundaryConditionsReadBackNodesAndItems)
{
    int count = -1;
    // BC_COUNT takes no status argument. The count starts at -1, so a call that sets nothing fails
    // the ASSERT.
    CG_NELTO_READ_BC_COUNT_F("IPON_PARM", count);
    ASSERT_EQ(count, 2);

    // {i, j} pairs in the file become node numbers i + ni (j - 1).
    const std::vector<std::vector<int>> nodes{{1, 1 + ni, 1 + 2 * ni}, {ni, 2 * ni}};
    const std::vector<int> types{1, 2};
    for (int k = 1; k <= count; ++k) {
        int n = 0;
        int ier = -1;
        // INDICESSIZE gives the node count of boundary k, which sizes the indices vector.
        // BC_INDICES refuses any other length (see FailedBoundaryReadsLeaveTheOutputUntouched).
        CG_NELTO_READ_BC_INDICESSIZE_F("IPON_PARM", k, n, ier);
        EXPECT_EQ(ier, 0);
        ASSERT_EQ(n, static_cast<int>(nodes[static_cast<std::size_t>(k - 1)].size()));
        std::vector<int> indices(static_cast<std::size_t>(n));
        ier = -1;
        CG_NELTO_READ_BC_INDICES_F("IPON_PARM", k, indices, ier);
        EXPECT_EQ(ier, 0);
        EXPECT_EQ(indices, nodes[static_cast<std::size_t>(k - 1)]);
        int type = 0;
        ier = -1;
        CG_NELTO_READ_BC_INTEGER_F("IPON_PARM", k, "Type", type, ier);
        EXPECT_EQ(ier, 0);
        EXPECT_EQ(type, types[static_cast<std::size_t>(k - 1)]);
    }

    double ratio = 0.0;
    int ier = -1;
    // Ratio is an item of boundary 1 only.
    CG_NELTO_READ_BC_REAL_F("IPON_PARM", 1, "Ratio", ratio, ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(ratio, 0.25);

    int rows = 0;
    ier = -1;
    // The Level table of boundary 1 has two rows, in the columns Time and Elevation.
    CG_NELTO_READ_BC_FUNCTIONALSIZE_F("IPON_PARM", 1, "Level", rows, ier);
    EXPECT_EQ(ier, 0);
    ASSERT_EQ(rows, 2);
    std::vector<double> time(2);
    std::vector<double> level(2);
    int ier_time = -1;
    int ier_level = -1;
    CG_NELTO_READ_BC_FUNCTIONALWITHNAME_F("IPON_PARM", 1, "Level", "Time", time, ier_time);
    CG_NELTO_READ_BC_FUNCTIONALWITHNAME_F("IPON_PARM", 1, "Level", "Elevation", level,
                                          ier_level);
    EXPECT_EQ(ier_time, 0);
    EXPECT_EQ(ier_level, 0);
    EXPECT_EQ(time, (std::vector<double>{0.0, 600.0}));
    EXPECT_EQ(level, (std::vector<double>{0.0, 1.0}));
}

TEST_F(StructuredCase, BoundaryCountOfAnAbsentTypeIsZero)
{
    int count = -1;
    // An absent boundary type counts 0 rather than failing. BC_COUNT has no status through which
    // to report a failure.
    CG_NELTO_READ_BC_COUNT_F("IPON_WALL", count);
    EXPECT_EQ(count, 0);
}

TEST_F(StructuredCase, FailedBoundaryReadsLeaveTheOutputUntouched)
{
    int n = -7;
    int ier = 0;
    // The file holds two IPON_PARM boundaries, so number 3 is past the last one.
    CG_NELTO_READ_BC_INDICESSIZE_F("IPON_PARM", 3, n, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(n, -7);

    // Boundary 1 has three nodes, so vectors of 2 and 4 are both refused and left unchanged.
    for (const std::size_t size : {std::size_t{2}, std::size_t{4}}) {
        std::vector<int> indices(size, -7);
        ier = 0;
        CG_NELTO_READ_BC_INDICES_F("IPON_PARM", 1, indices, ier);
        EXPECT_NE(ier, 0) << size;
        EXPECT_EQ(indices, std::vector<int>(size, -7));
    }

    int type = -7;
    ier = 0;
    CG_NELTO_READ_BC_INTEGER_F("IPON_PARM", 2, "Ratio", type, ier);  // item only in 1
    EXPECT_NE(ier, 0);
    EXPECT_EQ(type, -7);
    // The Level table has two rows, so a column span of 3 is refused.
    std::vector<double> column(3, -7.5);
    ier = 0;
    CG_NELTO_READ_BC_FUNCTIONALWITHNAME_F("IPON_PARM", 1, "Level", "Time", column, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(column, std::vector<double>(3, -7.5));
}

// --- Grid -------------------------------------------------------------------------------

TEST_F(StructuredCase, GridCoordinatesReadBackIFastest)
{
    int gni = 0;
    int gnj = 0;
    int ier = -1;
    // GOTOGRIDCOORD2D reports the grid size, and x and y are sized from it before GETGRIDCOORD2D
    // is called.
    CG_NELTO_GOTOGRIDCOORD2D_F(gni, gnj, ier);
    EXPECT_EQ(ier, 0);
    ASSERT_EQ(gni, ni);
    ASSERT_EQ(gnj, nj);
    std::vector<double> x(ni * nj);
    std::vector<double> y(ni * nj);
    ier = -1;
    CG_NELTO_GETGRIDCOORD2D_F(x, y, ier);
    EXPECT_EQ(ier, 0);
    // i varies fastest, so node (i,j) sits at p = i-1 + ni(j-1). For example, (2,3) is at 1+2ni
    // with x = 10.5 and y = 20.5.
    for (int j = 1; j <= nj; ++j) {
        for (int i = 1; i <= ni; ++i) {
            const auto p = static_cast<std::size_t>(i - 1 + ni * (j - 1));
            EXPECT_EQ(x[p], 10.0 + 0.5 * (i - 1));
            EXPECT_EQ(y[p], 20.0 + 0.25 * (j - 1));
        }
    }
}

TEST_F(StructuredCase, NodeAndCellAttributesReadBack)
{
    // Node attributes take ni*nj values and cell attributes take (ni-1)*(nj-1).
    std::vector<double> elevation(ni * nj);
    std::vector<int> node_group(ni * nj);
    std::vector<double> manning((ni - 1) * (nj - 1));
    std::vector<int> cell_group((ni - 1) * (nj - 1));
    std::array<int, 4> status{-1, -1, -1, -1};
    CG_NELTO_READ_GRID_REAL_NODE_F("Elevation", elevation, status[0]);
    CG_NELTO_READ_GRID_COMPLEX_NODE_F("Vegetation", node_group, status[1]);
    CG_NELTO_READ_GRID_REAL_CELL_F("Manning", manning, status[2]);
    CG_NELTO_READ_GRID_COMPLEX_CELL_F("Vegetation", cell_group, status[3]);
    EXPECT_EQ(status, (std::array<int, 4>{0, 0, 0, 0}));
    for (int j = 1; j <= nj; ++j) {
        for (int i = 1; i <= ni; ++i) {
            const auto p = static_cast<std::size_t>(i - 1 + ni * (j - 1));
            EXPECT_EQ(elevation[p], 10.0 * i + j);
            // Vegetation holds group numbers, not values: group 1 marks the nodes of row j = 1,
            // and 0 marks the rest.
            EXPECT_EQ(node_group[p], j == 1 ? 1 : 0);
        }
    }
    for (int j = 1; j < nj; ++j) {
        for (int i = 1; i < ni; ++i) {
            // Cells use the same order with ni-1 cells per row. For example, cell (1,2) is at p =
            // ni-1, with Manning 0.01*21 = 0.21 and group 2.
            const auto p = static_cast<std::size_t>(i - 1 + (ni - 1) * (j - 1));
            EXPECT_EQ(manning[p], 0.01 * (i + 10 * j));
            EXPECT_EQ(cell_group[p], i == 1 ? 2 : 0);
        }
    }
}

TEST_F(StructuredCase, FailedGridReadsLeaveTheArraysUntouched)
{
    const std::size_t nodes = ni * nj;
    const std::size_t cells = (ni - 1) * (nj - 1);
    struct RealCase {
        const char* what;
        bool cell;
        const char* name;
        std::size_t size;
    };
    // Each case gets one thing wrong: an absent name, a group attribute asked as a real, a node
    // span one short, a node attribute read with the cell count, a node attribute asked per cell,
    // and a cell span one long.
    const std::vector<RealCase> real_cases{{"missing attribute", false, "Depth", nodes},
                                           {"group stored, real asked", false, "Vegetation", nodes},
                                           {"span one short", false, "Elevation", nodes - 1},
                                           {"cell span for a node attribute", false, "Elevation",
                                            cells},
                                           {"node attribute asked per cell", true, "Elevation",
                                            cells},
                                           {"cell span one long", true, "Manning", cells + 1}};
    for (const auto& c : real_cases) {
        std::vector<double> values(c.size, -7.5);
        int ier = 0;
        if (c.cell) {
            CG_NELTO_READ_GRID_REAL_CELL_F(c.name, values, ier);
        } else {
            CG_NELTO_READ_GRID_REAL_NODE_F(c.name, values, ier);
        }
        EXPECT_NE(ier, 0) << c.what;
        EXPECT_EQ(values, std::vector<double>(c.size, -7.5)) << c.what;
    }
    std::vector<int> groups(nodes, -7);
    int ier = 0;
    CG_NELTO_READ_GRID_COMPLEX_NODE_F("Elevation", groups, ier);  // real stored
    EXPECT_NE(ier, 0);
    EXPECT_EQ(groups, std::vector<int>(nodes, -7));
    // One value short of the Vegetation cell attribute.
    std::vector<int> cell_groups(cells - 1, -7);
    ier = 0;
    CG_NELTO_READ_GRID_COMPLEX_CELL_F("Vegetation", cell_groups, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(cell_groups, std::vector<int>(cells - 1, -7));

    // x is one short while y is the right size. Both must stay untouched, so the sizes are checked
    // before anything is written.
    std::vector<double> x(nodes - 1, -7.5);
    std::vector<double> y(nodes, -7.5);
    ier = 0;
    CG_NELTO_GETGRIDCOORD2D_F(x, y, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(x, std::vector<double>(nodes - 1, -7.5));
    EXPECT_EQ(y, std::vector<double>(nodes, -7.5));
}

// --- The triangle mesh ------------------------------------------------------------------

class TriangleCase : public StructuredCase {
protected:
    // Writes a triangle mesh case instead of the structured one; the members and TearDown come
    // from StructuredCase.
    void SetUp() override
    {
        path = dir.file("mesh.cgn");
        fixture::write_triangle_case(path);
        fid = fixture::open_modify(path);
        int ier = -1;
        CG_NELTO_INIT_F(fid, ier);
        ASSERT_EQ(ier, 0);
    }
};

TEST_F(TriangleCase, AttributesAndBoundaryNodesAreNumberedByNode)
{
    // The mesh has 5 nodes and 4 cells, which size the attribute arrays.
    std::vector<double> elevation(5);
    std::vector<double> manning(4);
    std::vector<int> cell_group(4);
    std::array<int, 3> status{-1, -1, -1};
    CG_NELTO_READ_GRID_REAL_NODE_F("Elevation", elevation, status[0]);
    CG_NELTO_READ_GRID_REAL_CELL_F("Manning", manning, status[1]);
    CG_NELTO_READ_GRID_COMPLEX_CELL_F("Vegetation", cell_group, status[2]);
    EXPECT_EQ(status, (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(elevation, (std::vector<double>{1.0, 2.0, 3.0, 4.0, 5.0}));
    EXPECT_EQ(manning, (std::vector<double>{0.02, 0.04, 0.06, 0.08}));
    EXPECT_EQ(cell_group, (std::vector<int>{1, 0, 0, 1}));

    int count = 0;
    CG_NELTO_READ_BC_COUNT_F("IPON_PARM", count);
    ASSERT_EQ(count, 1);
    int n = 0;
    int ier = -1;
    CG_NELTO_READ_BC_INDICESSIZE_F("IPON_PARM", 1, n, ier);
    ASSERT_EQ(n, 2);
    std::vector<int> indices(2);
    // On the mesh, boundary nodes come back as the stored node numbers, here 1 and 2.
    CG_NELTO_READ_BC_INDICES_F("IPON_PARM", 1, indices, ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(indices, (std::vector<int>{1, 2}));
}

TEST_F(TriangleCase, AStructuredGridCallOnATriangleMeshFails)
{
    int gni = -7;
    int gnj = -7;
    int ier = 0;
    // A triangle mesh has no i-j grid, so the call fails and leaves both sizes at -7.
    CG_NELTO_GOTOGRIDCOORD2D_F(gni, gnj, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(gni, -7);
    EXPECT_EQ(gnj, -7);
}

// --- Binding ----------------------------------------------------------------------------

TEST(Binding, AFileThatIsNotCgnsOrMissingCannotBeBound)
{
    fixture::TempDir dir;
    const std::string text_file = dir.file("notes.cgn");
    // A plain text file with a .cgn name, which cg_open in modify mode must refuse.
    std::ofstream(text_file) << "this is not a project file\n";
    int fn = -1;
    EXPECT_NE(cg_open(text_file.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
    // Opening a missing file in modify mode fails and must not create the file.
    EXPECT_NE(cg_open(dir.file("missing.cgn").c_str(), CG_MODE_MODIFY, &fn), CG_OK);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.cgn")));

    // Nor can an id that names no open file; every read then fails, output untouched.
    int ier = 0;
    // 12345 names no file this test has opened.
    CG_NELTO_INIT_F(12345, ier);
    EXPECT_NE(ier, 0);
    int value = -7;
    ier = 0;
    CG_NELTO_READ_INTEGER_F("Maxstp", value, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(value, -7);
    int ni_out = -7;
    int nj_out = -7;
    ier = 0;
    CG_NELTO_GOTOGRIDCOORD2D_F(ni_out, nj_out, ier);
    EXPECT_NE(ier, 0);
    EXPECT_EQ(ni_out, -7);
    int count = -7;
    // With nothing bound, BC_COUNT reads 0, as it does for an absent type, because it has no
    // status.
    CG_NELTO_READ_BC_COUNT_F("IPON_PARM", count);
    EXPECT_EQ(count, 0);
}

TEST(Binding, AFileWithoutAZoneIsRefused)
{
    fixture::TempDir dir;
    const std::string path = dir.file("empty.cgn");
    int fn = -1;
    int base = 0;
    // The file gets a base but no zone, and binding must refuse it.
    ASSERT_EQ(cg_open(path.c_str(), CG_MODE_WRITE, &fn), CG_OK);
    ASSERT_EQ(cg_base_write(fn, "Case", 2, 2, &base), CG_OK);
    ASSERT_EQ(cg_close(fn), CG_OK);
    fn = fixture::open_modify(path);
    int ier = 0;
    CG_NELTO_INIT_F(fn, ier);
    EXPECT_NE(ier, 0);
    cg_close(fn);
}

TEST_F(StructuredCase, OnlyOptionOneIsKnown)
{
    int ier = -1;
    // Option 1 is accepted and option 2 is refused.
    NELTO_INITOPTION_F(1, ier);
    EXPECT_EQ(ier, 0);
    ier = 0;
    NELTO_INITOPTION_F(2, ier);
    EXPECT_NE(ier, 0);
}

}  // namespace
