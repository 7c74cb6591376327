/*
 * Builds small CGNS project files by hand for the hostlib tests, a structured 2-D case and a
 * triangle case, and supplies helpers that run code in a forked child under a time limit, collect
 * the error lines of cgnscheck, and rewrite a node's stored data as doubles through HDF5. The
 * writers move the CGNS current node with cg_goto or cg_gopath and then write arrays under it, so
 * each put_* call depends on the navigation call before it. Every CGNS status passes through
 * check, which throws std::runtime_error with the library's message. The paths start at /Case, the
 * name both case writers give base 1.
 */
#include "fixture.h"

#include <hdf5.h>

#include "process.h"

#include <cgnslib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fixture {

TempDir::TempDir()
{
    // mkdtemp replaces XXXXXX inside the buffer itself, so the edited string becomes the path; a
    // failure throws.
    std::string templ = (std::filesystem::temp_directory_path() / "hostlib-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = templ;
}

TempDir::~TempDir()
{
    // The error_code form keeps the destructor from throwing; a directory that cannot be removed
    // is left behind.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return (path_ / name).string(); }

namespace {

void check(int status, const char* what)
{
    if (status != CG_OK) {
        throw std::runtime_error(std::string(what) + ": " + cg_get_error());
    }
}

// Items under the current node, as the conditions are stored.
void put_integer(const char* name, int value)
{
    const cgsize_t one = 1;
    check(cg_array_write(name, CGNS_ENUMV(Integer), 1, &one, &value), name);
}

void put_real(const char* name, double value)
{
    const cgsize_t one = 1;
    check(cg_array_write(name, CGNS_ENUMV(RealDouble), 1, &one, &value), name);
}

void put_text(const char* name, std::string text)
{
    // An empty text is stored as one blank, so EmptyText holds " " with length 1.
    if (text.empty()) {
        text.assign(1, ' ');
    }
    const cgsize_t length = static_cast<cgsize_t>(text.size());
    check(cg_array_write(name, CGNS_ENUMV(Character), 1, &length, text.data()), name);
}

struct Column {
    const char* name;
    std::vector<double> values;
};

// A functional table under the node at `path` (cg_gopath form).
void put_table(int fn, const std::string& path, const char* name,
               const std::vector<Column>& columns)
{
    // The table is a UserDefinedData node with one RealDouble array per column, lengths unchecked;
    // the current node is left inside the table, so callers must navigate again before writing
    // more items beside it.
    check(cg_gopath(fn, path.c_str()), "gopath");
    check(cg_user_data_write(name), name);
    check(cg_gopath(fn, (path + "/" + name).c_str()), "gopath table");
    for (const auto& column : columns) {
        const cgsize_t n = static_cast<cgsize_t>(column.values.size());
        check(cg_array_write(column.name, CGNS_ENUMV(RealDouble), 1, &n, column.values.data()),
              column.name);
    }
}

void write_conditions(int fn)
{
    check(cg_goto(fn, 1, "end"), "goto base");
    check(cg_user_data_write("CalculationConditions"), "conditions");
    check(cg_gopath(fn, "/Case/CalculationConditions"), "gopath conditions");
    put_integer("Maxstp", 100);
    put_real("Damp", 2.5);
    put_text("FaultConditions", "faults.txt");
    put_text("EmptyText", "");
    put_table(fn, "/Case/CalculationConditions", "Table", {{"Time", {0.0, 1.0}}, {"Q", {5.0, 6.0}}});
}

void write_groups(int fn)
{
    check(cg_goto(fn, 1, "end"), "goto base");
    check(cg_user_data_write("GroupedConditions"), "groups");
    check(cg_gopath(fn, "/Case/GroupedConditions"), "gopath groups");
    check(cg_user_data_write("Vegetation"), "group kind");
    struct Group {
        double density;
        int code;
        const char* label;
        std::vector<double> time;
        std::vector<double> value;
    };
    const std::vector<Group> groups{{0.5, 3, "reeds", {0.0, 1.0, 2.0}, {0.0, 2.0, 4.0}},
                                    {0.75, 4, "grass", {0.0, 10.0}, {1.0, 1.0}}};
    int k = 0;
    for (const auto& g : groups) {
        ++k;
        // k = 1 gives Group_0001; the name has four digits only while k stays below 10.
        const std::string name = "Group_000" + std::to_string(k);
        // Navigation is repeated on each pass because put_table left the current node inside the
        // previous group's Series.
        check(cg_gopath(fn, "/Case/GroupedConditions/Vegetation"), "gopath kind");
        check(cg_user_data_write(name.c_str()), "group");
        const std::string path = "/Case/GroupedConditions/Vegetation/" + name;
        check(cg_gopath(fn, path.c_str()), "gopath group");
        put_real("Density", g.density);
        put_integer("Code", g.code);
        put_text("Label", g.label);
        put_table(fn, path, "Series", {{"Time", g.time}, {"Value", g.value}});
    }
}

// The family is written in base 1 before any boundary names it; its index is not kept.
void write_family(int fn, const char* type)
{
    int family = 0;
    check(cg_family_write(fn, 1, type, &family), "family");
}

void write_attributes(int fn, const char* holder, GridLocation_t location, int rank,
                      const cgsize_t* dims, const std::vector<double>& real_values,
                      const char* real_name, const std::vector<int>& group_values)
{
    int d = 0;
    check(cg_discrete_write(fn, 1, 1, holder, &d), holder);
    // d is the index of the DiscreteData just written, so this goto reaches exactly that node.
    check(cg_goto(fn, 1, "Zone_t", 1, "DiscreteData_t", d, "end"), "goto discrete");
    check(cg_gridlocation_write(location), "location");
    check(cg_array_write(real_name, CGNS_ENUMV(RealDouble), rank, dims, real_values.data()),
          real_name);
    // The integer Vegetation array takes the same rank and dims as the real one; both vectors must
    // hold as many values as the product of dims.
    check(cg_array_write("Vegetation", CGNS_ENUMV(Integer), rank, dims, group_values.data()),
          "group attribute");
}

// A boundary condition `<type>_<kkkk>` with a vertex PointList and its items.
int write_boundary(int fn, const char* name, const char* type,
                   const std::vector<cgsize_t>& points, int index_dim)
{
    int bc = 0;
    // points holds index_dim numbers per point: {1, 1, 1, 2, 1, 3} with index_dim 2 is three (i,
    // j) points, and {1, 2} with index_dim 1 is two nodes.
    const cgsize_t npnts = static_cast<cgsize_t>(points.size()) / index_dim;
    check(cg_boco_write(fn, 1, 1, name, CGNS_ENUMV(BCTypeUserDefined), CGNS_ENUMV(PointList),
                        npnts, points.data(), &bc),
          name);
    check(cg_boco_gridlocation_write(fn, 1, 1, bc, CGNS_ENUMV(Vertex)), "bc location");
    check(cg_goto(fn, 1, "Zone_t", 1, "ZoneBC_t", 1, "BC_t", bc, "end"), "goto bc");
    // The family name ties the boundary to the family of that type written earlier.
    check(cg_famname_write(type), "famname");
    check(cg_user_data_write("Items"), "items");
    // The current node stays on Items after the return, so the put_* calls that follow store the
    // boundary's values there.
    check(cg_goto(fn, 1, "Zone_t", 1, "ZoneBC_t", 1, "BC_t", bc, "Items", 0, "end"),
          "goto items");
    return bc;
}

}  // namespace

void write_structured_case(const std::string& path)
{
    constexpr int ni = structured_ni;
    constexpr int nj = structured_nj;
    int fn = 0;
    int base = 0;
    int zone = 0;
    int coord = 0;
    check(cg_open(path.c_str(), CG_MODE_WRITE, &fn), "open");
    check(cg_base_write(fn, "Case", 2, 2, &base), "base");
    // For a 2-D structured zone the first six entries are read as node counts, cell counts and
    // boundary node counts; the zeros after them go unread.
    const std::array<cgsize_t, 9> size{ni, nj, ni - 1, nj - 1, 0, 0, 0, 0, 0};
    check(cg_zone_write(fn, base, "Zone1", size.data(), CGNS_ENUMV(Structured), &zone), "zone");
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> elevation;
    std::vector<int> node_group;
    // j outside and i inside make i vary fastest, as CGNS stores structured arrays; elevation 10i
    // + j gives node (2, 1) the value 21, and node_group is 1 only along the row j = 1.
    for (int j = 1; j <= nj; ++j) {
        for (int i = 1; i <= ni; ++i) {
            x.push_back(10.0 + 0.5 * (i - 1));
            y.push_back(20.0 + 0.25 * (j - 1));
            elevation.push_back(10.0 * i + j);
            node_group.push_back(j == 1 ? 1 : 0);
        }
    }
    std::vector<double> manning;
    std::vector<int> cell_group;
    for (int j = 1; j < nj; ++j) {
        for (int i = 1; i < ni; ++i) {
            // One cell per (i, j) below ni and nj: Manning 0.01 (i + 10j) gives cell (1, 1) the
            // value 0.11, and cell_group is 2 only in the first column of cells.
            manning.push_back(0.01 * (i + 10 * j));
            cell_group.push_back(i == 1 ? 2 : 0);
        }
    }
    check(cg_coord_write(fn, base, zone, CGNS_ENUMV(RealDouble), "CoordinateX", x.data(), &coord),
          "x");
    check(cg_coord_write(fn, base, zone, CGNS_ENUMV(RealDouble), "CoordinateY", y.data(), &coord),
          "y");
    write_conditions(fn);
    write_groups(fn);
    write_family(fn, "IPON_PARM");
    const std::array<cgsize_t, 2> node_dims{ni, nj};
    const std::array<cgsize_t, 2> cell_dims{ni - 1, nj - 1};
    write_attributes(fn, "NodeAttributes", CGNS_ENUMV(Vertex), 2, node_dims.data(), elevation,
                     "Elevation", node_group);
    write_attributes(fn, "CellAttributes", CGNS_ENUMV(CellCenter), 2, cell_dims.data(), manning,
                     "Manning", cell_group);
    // Boundary 1 covers nodes (1, 1), (1, 2) and (1, 3); the Type and Ratio written next land in
    // its Items.
    write_boundary(fn, "IPON_PARM_0001", "IPON_PARM", {1, 1, 1, 2, 1, 3}, 2);
    put_integer("Type", 1);
    put_real("Ratio", 0.25);
    const std::string bc1_items = "/Case/Zone1/ZoneBC/IPON_PARM_0001/Items";
    put_table(fn, bc1_items, "Level", {{"Time", {0.0, 600.0}}, {"Elevation", {0.0, 1.0}}});
    // write_boundary navigates on its own, so although put_table left the current node in Level,
    // the Type that follows lands in the second boundary's Items.
    write_boundary(fn, "IPON_PARM_0002", "IPON_PARM", {4, 1, 4, 2}, 2);
    put_integer("Type", 2);
    check(cg_close(fn), "close");
}

void write_triangle_case(const std::string& path)
{
    int fn = 0;
    int base = 0;
    int zone = 0;
    int coord = 0;
    int section = 0;
    check(cg_open(path.c_str(), CG_MODE_WRITE, &fn), "open");
    check(cg_base_write(fn, "Case", 2, 2, &base), "base");
    const std::array<cgsize_t, 3> size{5, 4, 0};
    check(cg_zone_write(fn, base, "Zone1", size.data(), CGNS_ENUMV(Unstructured), &zone), "zone");
    const std::vector<double> x{0.0, 1.0, 1.0, 0.0, 0.5};
    const std::vector<double> y{0.0, 0.0, 1.0, 1.0, 0.5};
    check(cg_coord_write(fn, base, zone, CGNS_ENUMV(RealDouble), "CoordinateX", x.data(), &coord),
          "x");
    check(cg_coord_write(fn, base, zone, CGNS_ENUMV(RealDouble), "CoordinateY", y.data(), &coord),
          "y");
    // Four triangles, numbered from 1, fan around the centre node 5 at (0.5, 0.5), each taking one
    // side of the unit square.
    const std::vector<cgsize_t> triangles{1, 2, 5, 2, 3, 5, 3, 4, 5, 4, 1, 5};
    check(cg_section_write(fn, base, zone, "Triangles", CGNS_ENUMV(TRI_3), 1, 4, 0,
                           triangles.data(), &section),
          "section");
    write_conditions(fn);
    write_family(fn, "IPON_PARM");
    const cgsize_t nodes = 5;
    const cgsize_t cells = 4;
    write_attributes(fn, "NodeAttributes", CGNS_ENUMV(Vertex), 1, &nodes, {1.0, 2.0, 3.0, 4.0, 5.0},
                     "Elevation", {0, 1, 1, 0, 0});
    write_attributes(fn, "CellAttributes", CGNS_ENUMV(CellCenter), 1, &cells,
                     {0.02, 0.04, 0.06, 0.08}, "Manning", {1, 0, 0, 1});
    write_boundary(fn, "IPON_PARM_0001", "IPON_PARM", {1, 2}, 1);
    put_integer("Type", 3);
    check(cg_close(fn), "close");
}

// When the file will not open, a nonfatal gtest failure is recorded and -1 returned; no exception
// is thrown.
int open_modify(const std::string& path)
{
    int fn = -1;
    if (cg_open(path.c_str(), CG_MODE_MODIFY, &fn) != CG_OK) {
        ADD_FAILURE() << "cg_open " << path << ": " << cg_get_error();
    }
    return fn;
}

// Returns the child's exit status, -2 when fork fails, -3 when the child ended without a normal
// exit, and -1 when it outlived the limit and was killed; the child is polled every 10 ms.
int run_in_child(const std::function<int()>& body, int timeout_seconds)
{
    // Buffers are flushed before fork so output pending in the parent is not written a second time
    // by the child.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return -2;
    }
    if (child == 0) {
        // _exit ends the child with body's result without running exit handlers or flushing the
        // buffers copied from the parent.
        _exit(body());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (true) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::string> cgnscheck_errors(const std::string& path)
{
    // Run without a shell, so that no character of the path can mean anything but itself.
    const testing_support::ProcessResult run = testing_support::run_process({"cgnscheck", path});
    const std::string report = run.out + run.err;
    std::vector<std::string> errors;
    // An empty list means exit status 0, no line containing ERROR in stdout or stderr, and the
    // closing "checking complete" line seen.
    if (run.exit_code != 0) {
        errors.push_back("cgnscheck exit status " + std::to_string(run.exit_code));
    }
    std::istringstream lines(report);
    std::string line;
    bool saw_end = false;
    while (std::getline(lines, line)) {
        if (line.find("ERROR") != std::string::npos) {
            errors.push_back(line);
        }
        if (line.find("checking complete") != std::string::npos) {
            saw_end = true;
        }
    }
    if (!saw_end) {
        errors.push_back("cgnscheck did not complete: " + report);
    }
    return errors;
}

// The file's nodes are HDF5 groups, their data the data set " data" of the group.
void store_as_reals(const std::string& file, const std::string& node_path)
{
    const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(f, 0) << file;
    const hid_t group = H5Gopen2(f, node_path.c_str(), H5P_DEFAULT);
    ASSERT_GE(group, 0) << node_path;
    const hid_t old_data = H5Dopen2(group, " data", H5P_DEFAULT);
    ASSERT_GE(old_data, 0);
    const hid_t space = H5Dget_space(old_data);
    std::vector<double> values(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
    // Reading into H5T_NATIVE_DOUBLE has HDF5 convert from whatever type the values were stored
    // as.
    EXPECT_GE(H5Dread(old_data, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
    H5Dclose(old_data);
    // A data set's type cannot be changed in place, so the old link is deleted and a new " data"
    // created with the same dataspace, keeping shape and values but storing them as doubles.
    ASSERT_GE(H5Ldelete(group, " data", H5P_DEFAULT), 0);
    const hid_t data = H5Dcreate2(group, " data", H5T_NATIVE_DOUBLE, space, H5P_DEFAULT,
                                  H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(data, 0);
    EXPECT_GE(H5Dwrite(data, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
    H5Dclose(data);
    H5Sclose(space);
    H5Gclose(group);
    H5Fclose(f);
}

}  // namespace fixture
