// The host's solver library over a CGNS project file (layout: LAYOUT.md).
//
// The solver opens the file with the CGNS library and binds it here with
// CG_NELTO_INIT_F. Every read goes to base 1 and zone 1 by node name; every failure
// gives a non-zero status and leaves the caller's output untouched, so a solver that
// does not test the status keeps the value it had. Result records are written as a
// standard CGNS time series and flushed to disk whenever a record is complete, so a run
// that is stopped or killed leaves every completed record readable.

#include "neltolib.h"

#include <cgns_io.h>
#include <cgnslib.h>
#include <hdf5.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr int failed = 1;             // the status of every failure
constexpr std::size_t max_name = 32;  // longest CGNS node name
constexpr const char* grid3d_base = "Grid3D";
constexpr const char* results_zone = "Zone1";

// The bound project file.
int bound_fid = -1;         // file id given to CG_NELTO_INIT_F; -1 while unbound
std::string project_path;   // the path the file was opened with
std::string case_base;      // name of base 1
std::string case_zone;      // name of zone 1 of base 1
bool case_structured = false;
int case_ni = 0;            // structured: nodes in i and j
int case_nj = 0;
long case_nodes = 0;        // nodes and cells of zone 1
long case_cells = 0;

// Where the records of this run go, and what has been written so far.
int result_base = 1;
int result_zone = 1;
std::string result_base_name;  // names of that base and zone, for low-level paths
std::string result_zone_name;
long result_nodes = 0;      // nodes of the result zone: the length of every field
struct RecordScalar {
    std::string name;
    std::vector<double> values;  // one per record; 0 for records that did not write it
};
std::vector<double> record_times;
std::vector<RecordScalar> record_scalars;
int current_solution = 0;   // FlowSolution_t index of the record being written, 0 = none
bool record_unflushed = false;

bool is_bound() { return bound_fid >= 0; }

std::string_view trim_right(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.remove_suffix(1);
    }
    return text;
}

// A node name as the caller gives it (trailing blanks of a fixed-length text dropped):
// empty, longer than 32 characters or holding '/' is refused, never cut.
std::optional<std::string> node_name(std::string_view text)
{
    const std::string_view name = trim_right(text);
    if (name.empty() || name.size() > max_name || name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(name);
}

std::string numbered(std::string_view stem, int k)
{
    std::array<char, 16> digits{};
    std::snprintf(digits.data(), digits.size(), "%04d", k);
    return std::string(stem) + digits.data();
}

// Paths of the case's nodes, as cg_gopath takes them.
std::string base_path() { return "/" + case_base; }
std::string zone_path() { return base_path() + "/" + case_zone; }
std::string conditions_path() { return base_path() + "/CalculationConditions"; }
std::string group_path(const std::string& group, int k)
{
    return base_path() + "/GroupedConditions/" + group + "/" + numbered("Group_", k);
}

bool go_to(const std::string& path) { return cg_gopath(bound_fid, path.c_str()) == CG_OK; }

// A DataArray_t child of the current node, found by name.
struct ArrayInfo {
    int index = 0;
    DataType_t type = CGNS_ENUMV(DataTypeNull);
    int rank = 0;
    std::array<cgsize_t, 12> dims{};
    long count() const
    {
        long n = 1;
        for (int d = 0; d < rank; ++d) {
            n *= static_cast<long>(dims[static_cast<std::size_t>(d)]);
        }
        return n;
    }
};

std::optional<ArrayInfo> find_array(const std::string& name)
{
    int n = 0;
    if (cg_narrays(&n) != CG_OK) {
        return std::nullopt;
    }
    for (int i = 1; i <= n; ++i) {
        std::array<char, 33> found{};
        ArrayInfo info;
        if (cg_array_info(i, found.data(), &info.type, &info.rank, info.dims.data()) != CG_OK) {
            return std::nullopt;
        }
        if (name == found.data()) {
            info.index = i;
            return info;
        }
    }
    return std::nullopt;
}

// True when the current node has a UserDefinedData_t child of that name.
bool has_user_data(const std::string& name)
{
    int n = 0;
    if (cg_nuser_data(&n) != CG_OK) {
        return false;
    }
    for (int i = 1; i <= n; ++i) {
        std::array<char, 33> found{};
        if (cg_user_data_read(i, found.data()) == CG_OK && name == found.data()) {
            return true;
        }
    }
    return false;
}

// --- Values held as the conditions are: under the node at `parent`. ---

// One integer or real value: an array of exactly one element of the matching type.
template <typename T>
int read_scalar_at(const std::string& parent, std::string_view key, T& value)
{
    constexpr DataType_t wanted =
        std::is_same_v<T, int> ? CGNS_ENUMV(Integer) : CGNS_ENUMV(RealDouble);
    const auto name = node_name(key);
    if (!is_bound() || !name || !go_to(parent)) {
        return failed;
    }
    const auto info = find_array(*name);
    if (!info || info->type != wanted || info->count() != 1) {
        return failed;
    }
    T read{};
    if (cg_array_read(info->index, &read) != CG_OK) {
        return failed;
    }
    value = read;
    return 0;
}

// The text without its trailing blanks must fit the buffer; the rest is blank-filled.
int read_string_at(const std::string& parent, std::string_view key, std::span<char> buffer)
{
    const auto name = node_name(key);
    if (!is_bound() || !name || !go_to(parent)) {
        return failed;
    }
    const auto info = find_array(*name);
    if (!info || info->type != CGNS_ENUMV(Character) || info->count() < 1) {
        return failed;
    }
    std::string text(static_cast<std::size_t>(info->count()), ' ');
    if (cg_array_read(info->index, text.data()) != CG_OK) {
        return failed;
    }
    const std::string_view value = trim_right(text);
    if (value.size() > buffer.size()) {
        return failed;
    }
    std::fill(std::copy(value.begin(), value.end(), buffer.begin()), buffer.end(), ' ');
    return 0;
}

// A functional table: a UserDefinedData_t `item` under `parent` with one RealDouble
// column per name, all of one length.
std::optional<std::string> table_path(const std::string& parent, std::string_view item)
{
    const auto name = node_name(item);
    if (!is_bound() || !name || !go_to(parent) || !has_user_data(*name)) {
        return std::nullopt;
    }
    return parent + "/" + *name;
}

std::optional<long> table_rows()
{
    int n = 0;
    if (cg_narrays(&n) != CG_OK || n < 1) {
        return std::nullopt;
    }
    long rows = -1;
    for (int i = 1; i <= n; ++i) {
        std::array<char, 33> found{};
        ArrayInfo info;
        if (cg_array_info(i, found.data(), &info.type, &info.rank, info.dims.data()) != CG_OK
            || info.type != CGNS_ENUMV(RealDouble) || info.rank != 1) {
            return std::nullopt;
        }
        if (rows >= 0 && info.count() != rows) {
            return std::nullopt;
        }
        rows = info.count();
    }
    return rows;
}

int functional_size_at(const std::string& parent, std::string_view item, int& n)
{
    const auto path = table_path(parent, item);
    if (!path || !go_to(*path)) {
        return failed;
    }
    const auto rows = table_rows();
    if (!rows) {
        return failed;
    }
    n = static_cast<int>(*rows);
    return 0;
}

int functional_column_at(const std::string& parent, std::string_view item,
                         std::string_view column, std::span<double> values)
{
    const auto path = table_path(parent, item);
    const auto name = node_name(column);
    if (!path || !name || !go_to(*path)) {
        return failed;
    }
    const auto info = find_array(*name);
    if (!info || info->type != CGNS_ENUMV(RealDouble) || info->rank != 1
        || info->count() != static_cast<long>(values.size())) {
        return failed;
    }
    std::vector<double> read(values.size());
    if (cg_array_read(info->index, read.data()) != CG_OK) {
        return failed;
    }
    std::copy(read.begin(), read.end(), values.begin());
    return 0;
}

// --- Boundary conditions: BC_t `<type>_<kkkk>` under ZoneBC of zone 1. ---

// What the file says of one BC_t of zone 1.
struct Boco {
    int index = 0;
    std::string name;
    PointSetType_t point_set = CGNS_ENUMV(PointSetTypeNull);
    cgsize_t points = 0;
    cgsize_t normal_size = 0;
};

std::optional<Boco> boco_info(int bc)
{
    std::array<char, 33> name{};
    BCType_t bctype{};
    Boco info;
    std::array<int, 3> normal_index{};
    DataType_t normal_type{};
    int ndataset = 0;
    if (cg_boco_info(bound_fid, 1, 1, bc, name.data(), &bctype, &info.point_set, &info.points,
                     normal_index.data(), &info.normal_size, &normal_type, &ndataset)
        != CG_OK) {
        return std::nullopt;
    }
    info.index = bc;
    info.name = name.data();
    return info;
}

// Condition k of a type: the BC_t named `<type>_<kkkk>`.
std::optional<Boco> find_boco(std::string_view type, int k)
{
    const auto name = node_name(type);
    int n = 0;
    if (!is_bound() || !name || k < 1 || cg_nbocos(bound_fid, 1, 1, &n) != CG_OK) {
        return std::nullopt;
    }
    const std::string wanted = numbered(*name + "_", k);
    for (int bc = 1; bc <= n; ++bc) {
        auto info = boco_info(bc);
        if (info && info->name == wanted) {
            return info;
        }
    }
    return std::nullopt;
}

std::optional<std::string> boco_items_path(std::string_view type, int k)
{
    const auto bc = find_boco(type, k);
    if (!bc) {
        return std::nullopt;
    }
    return zone_path() + "/ZoneBC/" + bc->name + "/Items";
}

// The nodes of a boundary condition as 1-based node numbers (i fastest in a structured
// zone, where the file holds {i, j} pairs).
std::optional<std::vector<int>> boco_nodes(std::string_view type, int k)
{
    const auto bc = find_boco(type, k);
    if (!bc || bc->point_set != CGNS_ENUMV(PointList) || bc->points < 1) {
        return std::nullopt;
    }
    const cgsize_t npnts = bc->points;
    const cgsize_t normal_size = bc->normal_size;
    const std::size_t per_point = case_structured ? 2 : 1;
    std::vector<cgsize_t> points(static_cast<std::size_t>(npnts) * per_point);
    // Room for a normal list, should a file carry one (the layout has none).
    std::vector<double> normals(static_cast<std::size_t>(std::max<cgsize_t>(normal_size, 1)) * 3);
    if (cg_boco_read(bound_fid, 1, 1, bc->index, points.data(), normals.data()) != CG_OK) {
        return std::nullopt;
    }
    std::vector<int> nodes(static_cast<std::size_t>(npnts));
    for (std::size_t p = 0; p < nodes.size(); ++p) {
        if (case_structured) {
            const cgsize_t i = points[2 * p];
            const cgsize_t j = points[2 * p + 1];
            if (i < 1 || i > case_ni || j < 1 || j > case_nj) {
                return std::nullopt;
            }
            nodes[p] = static_cast<int>(i + (j - 1) * case_ni);
        } else {
            if (points[p] < 1 || points[p] > case_nodes) {
                return std::nullopt;
            }
            nodes[p] = static_cast<int>(points[p]);
        }
    }
    return nodes;
}

// --- Grid attributes: DataArray_t under NodeAttributes / CellAttributes of zone 1. ---

template <typename T>
int read_attribute(const char* holder, std::string_view key, DataType_t type, long expected,
                   std::span<T> values)
{
    const auto name = node_name(key);
    if (!is_bound() || !name || !go_to(zone_path() + "/" + holder)) {
        return failed;
    }
    const auto info = find_array(*name);
    if (!info || info->type != type || info->count() != expected
        || static_cast<long>(values.size()) != expected) {
        return failed;
    }
    std::vector<T> read(values.size());
    if (cg_array_read(info->index, read.data()) != CG_OK) {
        return failed;
    }
    std::copy(read.begin(), read.end(), values.begin());
    return 0;
}

// --- Result records. ---

bool flush_file()
{
    int cgio = 0;
    if (cg_get_cgio(bound_fid, &cgio) != CG_OK) {
        return false;
    }
    if (cgio_flush_to_disk(cgio) != CGIO_ERR_NONE) {
        return false;
    }
    record_unflushed = false;
    return true;
}

bool write_record_scalar(int base, const RecordScalar& scalar)
{
    const cgsize_t n = static_cast<cgsize_t>(scalar.values.size());
    return cg_goto(bound_fid, base, "BaseIterativeData_t", 1, "end") == CG_OK
           && cg_array_write(scalar.name.c_str(), CGNS_ENUMV(RealDouble), 1, &n,
                             scalar.values.data()) == CG_OK;
}

// BaseIterativeData of a base, rewritten whole: in modify mode cg_biter_write deletes the
// node with all its children.
bool write_base_iterative(int base)
{
    const cgsize_t n = static_cast<cgsize_t>(record_times.size());
    if (cg_biter_write(bound_fid, base, "BaseIterativeData", static_cast<int>(n)) != CG_OK
        || cg_goto(bound_fid, base, "BaseIterativeData_t", 1, "end") != CG_OK
        || cg_array_write("TimeValues", CGNS_ENUMV(RealDouble), 1, &n, record_times.data())
               != CG_OK) {
        return false;
    }
    return std::all_of(record_scalars.begin(), record_scalars.end(),
                       [base](const RecordScalar& s) { return write_record_scalar(base, s); });
}

// ZoneIterativeData of the result zone, rewritten whole for the same reason.
// FlowSolutionPointers: the record names, each blank-padded to 32 characters.
std::string solution_pointers()
{
    const std::size_t n = record_times.size();
    std::string pointers(max_name * n, ' ');
    for (std::size_t r = 0; r < n; ++r) {
        const std::string name = numbered("FlowSolution", static_cast<int>(r + 1));
        std::copy(name.begin(), name.end(), pointers.begin() + static_cast<long>(r * max_name));
    }
    return pointers;
}

bool write_zone_iterative()
{
    const std::string pointers = solution_pointers();
    const std::array<cgsize_t, 2> dims{static_cast<cgsize_t>(max_name),
                                       static_cast<cgsize_t>(record_times.size())};
    return cg_ziter_write(bound_fid, result_base, result_zone, "ZoneIterativeData") == CG_OK
           && cg_goto(bound_fid, result_base, "Zone_t", result_zone, "ZoneIterativeData_t", 1,
                      "end") == CG_OK
           && cg_array_write("FlowSolutionPointers", CGNS_ENUMV(Character), 2, dims.data(),
                             pointers.data()) == CG_OK;
}

// The bases whose BaseIterativeData carries the record times: base 1 always (readers
// take the time steps from it), and the base of the 3-D grid when records go there.
std::vector<int> time_bases()
{
    std::vector<int> bases{1};
    if (result_base != 1) {
        bases.push_back(result_base);
    }
    return bases;
}

std::string base_name_of(int base) { return base == 1 ? case_base : result_base_name; }

// "/<base>/BaseIterativeData" (built by appending: GCC 12 warns falsely on "/" + string).
std::string iterative_path(int base)
{
    std::string path(1, '/');
    path += base_name_of(base);
    path += "/BaseIterativeData";
    return path;
}

// True when the node already holds data of this type and these dimensions.
bool same_shape(int cgio, double id, const char* type, std::span<const cgsize_t> dims)
{
    std::array<char, CGIO_MAX_DATATYPE_LENGTH + 1> held_type{};
    int rank = 0;
    std::array<cgsize_t, 12> held{};
    return cgio_get_data_type(cgio, id, held_type.data()) == CGIO_ERR_NONE
           && std::string_view(held_type.data()) == type
           && cgio_get_dimensions(cgio, id, &rank, held.data()) == CGIO_ERR_NONE
           && static_cast<std::size_t>(rank) == dims.size()
           && std::equal(dims.begin(), dims.end(), held.begin());
}

// From the second record on, the time series grows in place through the low-level
// interface: rewriting BaseIterativeData and ZoneIterativeData whole at every record
// would make a run's output time grow with the square of its records. Data of an
// unchanged shape is overwritten where it lies: giving a node new dimensions replaces its
// data set, and between two flushes the file on disk may then hold a mix of old and new
// nodes.
bool write_node_data(const std::string& path, const char* type,
                     std::span<const cgsize_t> dims, const void* data)
{
    int cgio = 0;
    double root = 0.0;
    double id = 0.0;
    if (cg_get_cgio(bound_fid, &cgio) != CG_OK || cg_root_id(bound_fid, &root) != CG_OK
        || cgio_get_node_id(cgio, root, path.c_str(), &id) != CGIO_ERR_NONE) {
        return false;
    }
    const bool ok = (same_shape(cgio, id, type, dims)
                     || cgio_set_dimensions(cgio, id, type, static_cast<int>(dims.size()),
                                            dims.data()) == CGIO_ERR_NONE)
                    && cgio_write_all_data(cgio, id, data) == CGIO_ERR_NONE;
    cgio_release_id(cgio, id);
    return ok;
}

bool grow_real_series(const std::string& path, const std::vector<double>& values)
{
    const std::array<cgsize_t, 1> dims{static_cast<cgsize_t>(values.size())};
    return write_node_data(path, "R8", dims, values.data());
}

bool grow_base_arrays(int base)
{
    const std::string path = iterative_path(base);
    return grow_real_series(path + "/TimeValues", record_times)
           && std::all_of(record_scalars.begin(), record_scalars.end(),
                          [&path](const RecordScalar& s) {
                              return grow_real_series(path + "/" + s.name, s.values);
                          });
}

bool write_step_count(int base)
{
    const int steps = static_cast<int>(record_times.size());
    const std::array<cgsize_t, 1> one{1};
    return write_node_data(iterative_path(base), "I4", one, &steps);
}

bool grow_zone_iterative()
{
    const std::string pointers = solution_pointers();
    const std::array<cgsize_t, 2> dims{static_cast<cgsize_t>(max_name),
                                       static_cast<cgsize_t>(record_times.size())};
    return write_node_data("/" + result_base_name + "/" + result_zone_name
                               + "/ZoneIterativeData/FlowSolutionPointers",
                           "C1", dims, pointers.data());
}

// --- Removing the results of an earlier run. ---

bool delete_child(const std::string& name) { return cg_delete_node(name.c_str()) == CG_OK; }

bool remove_zone_results(int fid, int base, int zone)
{
    int nsols = 0;
    if (cg_nsols(fid, base, zone, &nsols) != CG_OK) {
        return false;
    }
    std::vector<std::string> names;
    for (int s = 1; s <= nsols; ++s) {
        std::array<char, 33> name{};
        GridLocation_t location{};
        if (cg_sol_info(fid, base, zone, s, name.data(), &location) != CG_OK) {
            return false;
        }
        names.emplace_back(name.data());
    }
    std::array<char, 33> iter_name{};
    if (cg_ziter_read(fid, base, zone, iter_name.data()) == CG_OK) {
        names.emplace_back(iter_name.data());
    }
    if (cg_goto(fid, base, "Zone_t", zone, "end") != CG_OK) {
        return false;
    }
    return std::all_of(names.begin(), names.end(), delete_child);
}

// Every FlowSolution_t, ZoneIterativeData and BaseIterativeData goes, and the zones of
// the 3-D grid's base. The base itself cannot be deleted from an open file; it stays
// empty until a solver writes its 3-D grid again, which replaces it.
bool remove_earlier_results(int fid)
{
    int nbases = 0;
    if (cg_nbases(fid, &nbases) != CG_OK) {
        return false;
    }
    for (int base = 1; base <= nbases; ++base) {
        std::array<char, 33> base_name{};
        int cell_dim = 0;
        int phys_dim = 0;
        int nzones = 0;
        if (cg_base_read(fid, base, base_name.data(), &cell_dim, &phys_dim) != CG_OK
            || cg_nzones(fid, base, &nzones) != CG_OK) {
            return false;
        }
        const bool grid3d = base > 1 && std::string_view(base_name.data()) == grid3d_base;
        std::vector<std::string> zones;
        for (int zone = 1; zone <= nzones; ++zone) {
            if (!remove_zone_results(fid, base, zone)) {
                return false;
            }
            std::array<char, 33> zone_name{};
            std::array<cgsize_t, 9> size{};
            if (cg_zone_read(fid, base, zone, zone_name.data(), size.data()) != CG_OK) {
                return false;
            }
            zones.emplace_back(zone_name.data());
        }
        std::array<char, 33> iter_name{};
        int nsteps = 0;
        const bool has_iter = cg_biter_read(fid, base, iter_name.data(), &nsteps) == CG_OK;
        if (cg_goto(fid, base, "end") != CG_OK) {
            return false;
        }
        if (has_iter && !delete_child(iter_name.data())) {
            return false;
        }
        if (grid3d && !std::all_of(zones.begin(), zones.end(), delete_child)) {
            return false;
        }
    }
    return true;
}

// The path the file was opened with, from the HDF5 file behind the CGNS file id.
std::optional<std::string> opened_path(int fid)
{
    double root = 0.0;
    if (cg_root_id(fid, &root) != CG_OK) {
        return std::nullopt;
    }
    hid_t hid = 0;
    static_assert(sizeof(hid) == sizeof(root));
    std::memcpy(&hid, &root, sizeof(hid));
    const ssize_t length = H5Fget_name(hid, nullptr, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    std::string path(static_cast<std::size_t>(length) + 1, '\0');
    if (H5Fget_name(hid, path.data(), path.size()) != length) {
        return std::nullopt;
    }
    path.resize(static_cast<std::size_t>(length));
    return path;
}

void unbind()
{
    bound_fid = -1;
    project_path.clear();
    case_base.clear();
    case_zone.clear();
    case_structured = false;
    case_ni = case_nj = 0;
    case_nodes = case_cells = 0;
    result_base = result_zone = 1;
    result_base_name.clear();
    result_zone_name.clear();
    result_nodes = 0;
    record_times.clear();
    record_scalars.clear();
    current_solution = 0;
    record_unflushed = false;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Binding and options.

void CG_NELTO_INIT_F(int fid, int& ier)
{
    unbind();
    ier = failed;
    int nbases = 0;
    std::array<char, 33> base_name{};
    int cell_dim = 0;
    int phys_dim = 0;
    int nzones = 0;
    if (cg_nbases(fid, &nbases) != CG_OK || nbases < 1
        || cg_base_read(fid, 1, base_name.data(), &cell_dim, &phys_dim) != CG_OK
        || cell_dim != 2 || cg_nzones(fid, 1, &nzones) != CG_OK || nzones < 1) {
        return;
    }
    std::array<char, 33> zone_name{};
    std::array<cgsize_t, 9> size{};
    ZoneType_t zone_type{};
    int index_dim = 0;
    if (cg_zone_read(fid, 1, 1, zone_name.data(), size.data()) != CG_OK
        || cg_zone_type(fid, 1, 1, &zone_type) != CG_OK
        || cg_index_dim(fid, 1, 1, &index_dim) != CG_OK) {
        return;
    }
    const auto path = opened_path(fid);
    if (!path || !remove_earlier_results(fid)) {
        return;
    }
    case_structured = zone_type == CGNS_ENUMV(Structured);
    if (case_structured) {
        if (index_dim != 2) {
            return;
        }
        case_ni = static_cast<int>(size[0]);
        case_nj = static_cast<int>(size[1]);
        case_nodes = static_cast<long>(size[0]) * size[1];
        case_cells = static_cast<long>(size[2]) * size[3];
    } else {
        case_nodes = static_cast<long>(size[0]);
        case_cells = static_cast<long>(size[1]);
    }
    bound_fid = fid;
    project_path = *path;
    case_base = base_name.data();
    case_zone = zone_name.data();
    result_base_name = case_base;
    result_zone_name = case_zone;
    result_nodes = case_nodes;
    ier = 0;
}

// The only option the solvers set is 1; it changes nothing in this library.
void NELTO_INITOPTION_F(int option, int& ier)
{
    ier = is_bound() && option == 1 ? 0 : failed;
}

// ---------------------------------------------------------------------------------------
// Calculation conditions.

void CG_NELTO_READ_INTEGER_F(std::string_view key, int& value, int& ier)
{
    ier = is_bound() ? read_scalar_at(conditions_path(), key, value) : failed;
}

void CG_NELTO_READ_REAL_F(std::string_view key, double& value, int& ier)
{
    ier = is_bound() ? read_scalar_at(conditions_path(), key, value) : failed;
}

void CG_NELTO_READ_STRING_F(std::string_view key, std::span<char> buffer, int& ier)
{
    ier = is_bound() ? read_string_at(conditions_path(), key, buffer) : failed;
}

// ---------------------------------------------------------------------------------------
// Grouped conditions.

void CG_NELTO_READ_COMPLEX_COUNT_F(std::string_view group, int& n, int& ier)
{
    ier = failed;
    const auto name = node_name(group);
    if (!is_bound() || !name || !go_to(base_path() + "/GroupedConditions/" + *name)) {
        return;
    }
    int count = 0;
    if (cg_nuser_data(&count) != CG_OK) {
        return;
    }
    n = count;
    ier = 0;
}

namespace {
std::optional<std::string> group_item_parent(std::string_view group, int k)
{
    const auto name = node_name(group);
    if (!is_bound() || !name || k < 1) {
        return std::nullopt;
    }
    return group_path(*name, k);
}
}  // namespace

void CG_NELTO_READ_COMPLEX_INTEGER_F(std::string_view group, int k, std::string_view item,
                                     int& value, int& ier)
{
    const auto parent = group_item_parent(group, k);
    ier = parent ? read_scalar_at(*parent, item, value) : failed;
}

void CG_NELTO_READ_COMPLEX_REAL_F(std::string_view group, int k, std::string_view item,
                                  double& value, int& ier)
{
    const auto parent = group_item_parent(group, k);
    ier = parent ? read_scalar_at(*parent, item, value) : failed;
}

void CG_NELTO_READ_COMPLEX_STRING_F(std::string_view group, int k, std::string_view item,
                                    std::span<char> buffer, int& ier)
{
    const auto parent = group_item_parent(group, k);
    ier = parent ? read_string_at(*parent, item, buffer) : failed;
}

void CG_NELTO_READ_COMPLEX_FUNCTIONALSIZE_F(std::string_view group, int k,
                                            std::string_view item, int& n, int& ier)
{
    const auto parent = group_item_parent(group, k);
    ier = parent ? functional_size_at(*parent, item, n) : failed;
}

void CG_NELTO_READ_COMPLEX_FUNCTIONALWITHNAME_F(std::string_view group, int k,
                                                std::string_view item,
                                                std::string_view column,
                                                std::span<double> values, int& ier)
{
    const auto parent = group_item_parent(group, k);
    ier = parent ? functional_column_at(*parent, item, column, values) : failed;
}

// ---------------------------------------------------------------------------------------
// Boundary conditions.

// The number of conditions of a type: BC_t `<type>_0001`, `<type>_0002`, ... counted
// from 1 up to the first one missing. A type without conditions, or no file, gives 0.
void CG_NELTO_READ_BC_COUNT_F(std::string_view type, int& n)
{
    int count = 0;
    while (find_boco(type, count + 1)) {
        ++count;
    }
    n = count;
}

void CG_NELTO_READ_BC_INDICESSIZE_F(std::string_view type, int k, int& n, int& ier)
{
    const auto nodes = boco_nodes(type, k);
    if (!nodes) {
        ier = failed;
        return;
    }
    n = static_cast<int>(nodes->size());
    ier = 0;
}

void CG_NELTO_READ_BC_INDICES_F(std::string_view type, int k, std::span<int> indices,
                                int& ier)
{
    const auto nodes = boco_nodes(type, k);
    if (!nodes || nodes->size() != indices.size()) {
        ier = failed;
        return;
    }
    std::copy(nodes->begin(), nodes->end(), indices.begin());
    ier = 0;
}

void CG_NELTO_READ_BC_INTEGER_F(std::string_view type, int k, std::string_view item,
                                int& value, int& ier)
{
    const auto parent = boco_items_path(type, k);
    ier = parent ? read_scalar_at(*parent, item, value) : failed;
}

void CG_NELTO_READ_BC_REAL_F(std::string_view type, int k, std::string_view item,
                             double& value, int& ier)
{
    const auto parent = boco_items_path(type, k);
    ier = parent ? read_scalar_at(*parent, item, value) : failed;
}

void CG_NELTO_READ_BC_FUNCTIONALSIZE_F(std::string_view type, int k, std::string_view item,
                                       int& n, int& ier)
{
    const auto parent = boco_items_path(type, k);
    ier = parent ? functional_size_at(*parent, item, n) : failed;
}

void CG_NELTO_READ_BC_FUNCTIONALWITHNAME_F(std::string_view type, int k,
                                           std::string_view item, std::string_view column,
                                           std::span<double> values, int& ier)
{
    const auto parent = boco_items_path(type, k);
    ier = parent ? functional_column_at(*parent, item, column, values) : failed;
}

// ---------------------------------------------------------------------------------------
// Grid.

// Node counts of a structured 2-D grid; a triangle mesh has none.
void CG_NELTO_GOTOGRIDCOORD2D_F(int& ni, int& nj, int& ier)
{
    if (!is_bound() || !case_structured) {
        ier = failed;
        return;
    }
    ni = case_ni;
    nj = case_nj;
    ier = 0;
}

void CG_NELTO_GETGRIDCOORD2D_F(std::span<double> x, std::span<double> y, int& ier)
{
    ier = failed;
    if (!is_bound() || !case_structured || static_cast<long>(x.size()) != case_nodes
        || static_cast<long>(y.size()) != case_nodes) {
        return;
    }
    std::array<cgsize_t, 2> first{1, 1};
    std::array<cgsize_t, 2> last{case_ni, case_nj};
    std::vector<double> read_x(x.size());
    std::vector<double> read_y(y.size());
    if (cg_coord_read(bound_fid, 1, 1, "CoordinateX", CGNS_ENUMV(RealDouble), first.data(),
                      last.data(), read_x.data()) != CG_OK
        || cg_coord_read(bound_fid, 1, 1, "CoordinateY", CGNS_ENUMV(RealDouble), first.data(),
                         last.data(), read_y.data()) != CG_OK) {
        return;
    }
    std::copy(read_x.begin(), read_x.end(), x.begin());
    std::copy(read_y.begin(), read_y.end(), y.begin());
    ier = 0;
}

void CG_NELTO_READ_GRID_REAL_NODE_F(std::string_view name, std::span<double> values,
                                    int& ier)
{
    ier = read_attribute("NodeAttributes", name, CGNS_ENUMV(RealDouble), case_nodes, values);
}

void CG_NELTO_READ_GRID_REAL_CELL_F(std::string_view name, std::span<double> values,
                                    int& ier)
{
    ier = read_attribute("CellAttributes", name, CGNS_ENUMV(RealDouble), case_cells, values);
}

void CG_NELTO_READ_GRID_COMPLEX_NODE_F(std::string_view group, std::span<int> values,
                                       int& ier)
{
    ier = read_attribute("NodeAttributes", group, CGNS_ENUMV(Integer), case_nodes, values);
}

void CG_NELTO_READ_GRID_COMPLEX_CELL_F(std::string_view group, std::span<int> values,
                                       int& ier)
{
    ier = read_attribute("CellAttributes", group, CGNS_ENUMV(Integer), case_cells, values);
}

// The 3-D grid goes into base "Grid3D" as structured zone "Zone1"; every later record of
// the run is written to that zone. It must come before the first record.
void CG_NELTO_WRITEGRIDCOORD3D_F(int ni, int nj, int nk, std::span<const double> x,
                                 std::span<const double> y, std::span<const double> z,
                                 int& ier)
{
    ier = failed;
    if (!is_bound() || !record_times.empty() || ni < 2 || nj < 2 || nk < 2) {
        return;
    }
    const long nodes = static_cast<long>(ni) * nj * nk;
    if (static_cast<long>(x.size()) != nodes || static_cast<long>(y.size()) != nodes
        || static_cast<long>(z.size()) != nodes) {
        return;
    }
    int base = 0;
    int zone = 0;
    const std::array<cgsize_t, 9> size{ni, nj, nk, ni - 1, nj - 1, nk - 1, 0, 0, 0};
    int coord = 0;
    if (cg_base_write(bound_fid, grid3d_base, 3, 3, &base) != CG_OK
        || cg_zone_write(bound_fid, base, results_zone, size.data(), CGNS_ENUMV(Structured),
                         &zone) != CG_OK
        || cg_coord_write(bound_fid, base, zone, CGNS_ENUMV(RealDouble), "CoordinateX",
                          x.data(), &coord) != CG_OK
        || cg_coord_write(bound_fid, base, zone, CGNS_ENUMV(RealDouble), "CoordinateY",
                          y.data(), &coord) != CG_OK
        || cg_coord_write(bound_fid, base, zone, CGNS_ENUMV(RealDouble), "CoordinateZ",
                          z.data(), &coord) != CG_OK) {
        return;
    }
    result_base = base;
    result_zone = zone;
    result_base_name = grid3d_base;
    result_zone_name = results_zone;
    result_nodes = nodes;
    ier = 0;
}

// ---------------------------------------------------------------------------------------
// Result records.

void NELTO_WRITE_SOL_START_F(std::string_view /*path*/, int& ier)
{
    ier = is_bound() ? 0 : failed;
}

// Starts a record: the previous one is flushed, a new FlowSolution_t is made and the
// time series (times, per-record scalars, solution pointers) grows by one and is flushed.
void CG_NELTO_WRITE_SOL_TIME_F(double time, int& ier)
{
    ier = failed;
    if (!is_bound() || (record_unflushed && !flush_file())) {
        return;
    }
    current_solution = 0;
    const int record = static_cast<int>(record_times.size()) + 1;
    int solution = 0;
    if (cg_sol_write(bound_fid, result_base, result_zone,
                     numbered("FlowSolution", record).c_str(), CGNS_ENUMV(Vertex), &solution)
        != CG_OK) {
        return;
    }
    record_times.push_back(time);
    for (auto& scalar : record_scalars) {
        scalar.values.push_back(0.0);
    }
    record_unflushed = true;
    const auto bases = time_bases();
    if (record == 1) {
        if (!std::all_of(bases.begin(), bases.end(), write_base_iterative)
            || !write_zone_iterative()) {
            return;
        }
        for (const int base : bases) {
            if (cg_simulation_type_write(bound_fid, base, CGNS_ENUMV(TimeAccurate)) != CG_OK) {
                return;
            }
        }
    } else if (!std::all_of(bases.begin(), bases.end(), grow_base_arrays)
               || !grow_zone_iterative()
               || !std::all_of(bases.begin(), bases.end(), write_step_count)) {
        return;
    }
    // The grown series goes to disk at once, before the solver's fields: a run killed
    // while it writes them leaves a file that opens, with every earlier record whole.
    // The step count comes last because a write in place may reach the disk before the
    // flush, and a count ahead of the arrays makes the file unopenable.
    if (!flush_file()) {
        return;
    }
    current_solution = solution;
    ier = 0;
}

void CG_NELTO_WRITE_SOL_REAL_F(std::string_view name, std::span<const double> values,
                               int& ier)
{
    ier = failed;
    const auto field = node_name(name);
    if (!is_bound() || current_solution == 0 || !field
        || static_cast<long>(values.size()) != result_nodes) {
        return;
    }
    int index = 0;
    if (cg_field_write(bound_fid, result_base, result_zone, current_solution,
                       CGNS_ENUMV(RealDouble), field->c_str(), values.data(), &index)
        != CG_OK) {
        return;
    }
    record_unflushed = true;
    ier = 0;
}

// One scalar of the current record, kept as an array over the records beside TimeValues.
void CG_NELTO_WRITE_SOL_BASEITERATIVE_REAL_F(std::string_view name, double value, int& ier)
{
    ier = failed;
    const auto scalar_name = node_name(name);
    if (!is_bound() || current_solution == 0 || !scalar_name || *scalar_name == "TimeValues") {
        return;
    }
    auto scalar = std::find_if(record_scalars.begin(), record_scalars.end(),
                               [&](const RecordScalar& s) { return s.name == *scalar_name; });
    const bool is_new = scalar == record_scalars.end();
    if (is_new) {
        record_scalars.push_back({*scalar_name, std::vector<double>(record_times.size(), 0.0)});
        scalar = record_scalars.end() - 1;
    }
    scalar->values.back() = value;
    record_unflushed = true;
    const auto bases = time_bases();
    const RecordScalar& written = *scalar;
    const auto write = [&](int base) {
        return is_new ? write_record_scalar(base, written)
                      : grow_real_series(iterative_path(base) + "/" + written.name,
                                         written.values);
    };
    if (std::all_of(bases.begin(), bases.end(), write)) {
        ier = 0;
    }
}

// Ends a record: it is flushed to disk and takes no more fields.
void NELTO_WRITE_SOL_END_F(std::string_view /*path*/, int& ier)
{
    if (!is_bound()) {
        ier = failed;
        return;
    }
    current_solution = 0;
    ier = flush_file() ? 0 : failed;
}

// Makes everything written so far visible to other processes; the file stays open
// under the same id.
void CG_NELTO_FLUSH_F(std::string_view /*path*/, int& fid, int& ier)
{
    ier = is_bound() && fid == bound_fid && flush_file() ? 0 : failed;
}

// ---------------------------------------------------------------------------------------
// Run control.

void NELTO_CHECK_CANCEL_F(int& flag)
{
    struct stat status {};
    flag = is_bound() && stat((project_path + ".cancel").c_str(), &status) == 0 ? 1 : 0;
}

void NELTO_CHECK_LOCK_F(std::string_view path, int& flag)
{
    const std::string_view project = trim_right(path);
    if (project.empty()) {
        flag = 2;
        return;
    }
    struct stat status {};
    if (stat((std::string(project) + ".lock").c_str(), &status) == 0) {
        flag = 1;
    } else {
        flag = errno == ENOENT ? 0 : 2;
    }
}
