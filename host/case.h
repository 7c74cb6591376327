// A simulation case as `nelto make` reads it from a TOML case description, before it is
// written into a project file. Everything a project file holds is checked here, so that a
// case with a mistake is refused before anything is written.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nelto {

// A mistake in the case description (or in a file it names). The message names the case
// file, the line where toml++ knows it, and the key.
class CaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A functional condition: named columns of equal length (at least one row).
struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<double>> values;  // one vector per column
};

// One condition or item: a 32-bit integer, a real, a string or a table.
using ItemValue = std::variant<int, double, std::string, Table>;

struct Item {
  std::string name;
  ItemValue value;
};

struct Grid {
  bool structured = true;
  int ni = 0;  // structured: nodes along i and j
  int nj = 0;
  std::vector<double> x;  // node coordinates, i fastest for a structured grid
  std::vector<double> y;
  std::vector<int> triangles;  // unstructured: 3 one-based node numbers per triangle

  int node_count() const { return structured ? ni * nj : static_cast<int>(x.size()); }
  int cell_count() const {
    return structured ? (ni - 1) * (nj - 1) : static_cast<int>(triangles.size() / 3);
  }
};

// A node or cell attribute: real values, or integer group numbers (0 = none).
struct Attribute {
  std::string name;
  bool integer = false;
  std::vector<double> real;
  std::vector<int> ints;
};

// The grouped conditions of one name, in the order of the case file.
struct GroupKind {
  std::string name;
  std::vector<std::vector<Item>> groups;
};

struct Boundary {
  std::string type;
  std::vector<int> nodes;  // one-based; {i, j} pairs in a structured grid
  std::vector<Item> items;
};

struct Case {
  std::vector<Item> conditions;
  Grid grid;
  std::vector<Attribute> node_attributes;  // real attributes, then node groups
  std::vector<Attribute> cell_attributes;  // real attributes, then cell groups
  std::vector<GroupKind> groups;
  std::vector<Boundary> boundaries;  // in the order of the case file
  std::vector<std::filesystem::path> input_files;  // the files it was read from (mesh, values)
};

// Reads and checks a case description. Paths inside it are relative to its folder.
Case read_case(const std::filesystem::path& case_file);

// Reads and checks a case description held in `text`, as if it were a file called `name`
// (used in messages) in `folder` (where the files it names are looked for).
Case read_case_text(std::string_view text, const std::filesystem::path& folder,
                    const std::string& name = "case.toml");

// Writes a case as a project file: to a temporary name beside `output`, renamed to
// `output` only when complete. Throws std::runtime_error on failure, leaving no file.
void write_project(const Case& c, const std::filesystem::path& output);

}  // namespace nelto
