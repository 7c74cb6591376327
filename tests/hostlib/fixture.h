// Small project files written with the CGNS library directly, in the layout of
// hostlib/LAYOUT.md, and helpers to run code in a child process under a time-out.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fixture {

// A fresh folder for one test, removed with its contents afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// The structured case: 4 x 3 nodes, x = 10 + 0.5 (i-1), y = 20 + 0.25 (j-1).
//   conditions  Maxstp = 100, Damp = 2.5, FaultConditions = "faults.txt",
//               EmptyText = "", Table = {Time [0, 1], Q [5, 6]}
//   groups      Vegetation: Group_0001 {Density 0.5, Code 3, Label "reeds",
//                                       Series {Time [0, 1, 2], Value [0, 2, 4]}}
//                           Group_0002 {Density 0.75, Code 4, Label "grass",
//                                       Series {Time [0, 10], Value [1, 1]}}
//   node attributes Elevation (real, 10 i + j), Vegetation (group, 1 where j = 1)
//   cell attributes Manning (real, 0.01 (i + 10 j)), Vegetation (group, 2 where i = 1)
//   boundary    IPON_PARM_0001: nodes (1,1) (1,2) (1,3); Type 1, Ratio 0.25,
//                               Level {Time [0, 600], Elevation [0, 1]}
//               IPON_PARM_0002: nodes (4,1) (4,2); Type 2
constexpr int structured_ni = 4;
constexpr int structured_nj = 3;
void write_structured_case(const std::string& path);

// The triangle case: 5 nodes (the corners of the unit square and its centre), 4
// triangles around the centre; node attribute Elevation = node number, cell attribute
// Manning = 0.02 x triangle number; IPON_PARM_0001 on nodes 1, 2.
void write_triangle_case(const std::string& path);

// Opens a case in modify mode, as the solvers do; fails the test on error.
int open_modify(const std::string& path);

// Damages a closed file the way a mistyped or altered one is: gives the node at `node_path`
// (absolute, "/Case/CalculationConditions/Maxstp") its data as 8-byte reals, same shape and
// values, its type label unchanged.
void store_as_reals(const std::string& file, const std::string& node_path);

// Runs `body` in a forked child that ends with _exit(status of body). Returns the
// child's exit status, or -1 when it had to be killed after `timeout_seconds`.
int run_in_child(const std::function<int()>& body, int timeout_seconds);

// Lines of cgnscheck's report on a file that are errors.
std::vector<std::string> cgnscheck_errors(const std::string& path);

}  // namespace fixture
