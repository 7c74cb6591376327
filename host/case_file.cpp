// Reading and checking a TOML case description.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string_view>

#include <fmt/core.h>
#include <toml++/toml.h>

#include "case.h"
#include "tpo.h"

namespace nelto {
namespace {

namespace fs = std::filesystem;

// CGNS limits node names to 32 characters, so check_name holds every name the case gives to this
// bound, and read_boundaries holds boundary types to 5 fewer.
constexpr std::size_t max_name_length = 32;  // a CGNS node name

// Where the case file is and how to name a place in it.
struct Reader {
  // The case file's path as it appears in messages; read_case_text sets it to a chosen name rather
  // than a real path.
  fs::path file;
  // Relative file names in the case are resolved against this folder by resolve.
  fs::path folder;
  // Stays null until read_root points it at the Case being built; existing_file then appends each
  // file it accepts, in the order they are checked.
  std::vector<fs::path>* inputs = nullptr;  // every file the case reads, as found

  // Each check reports through here, so every error becomes a CaseError that names the file and
  // the dotted key. The line is added only when toml++ recorded one, since begin.line is 0 for
  // nodes with no source position.
  [[noreturn]] void fail(const toml::source_region& where, std::string_view key,
                         std::string_view what) const {
    if (where.begin.line > 0)
      throw CaseError(fmt::format("{}:{}: {}: {}", file.string(), where.begin.line, key, what));
    throw CaseError(fmt::format("{}: {}: {}", file.string(), key, what));
  }
  // Lets a check pass the offending node itself; its source region supplies the line.
  [[noreturn]] void fail(const toml::node& node, std::string_view key,
                         std::string_view what) const {
    fail(node.source(), key, what);
  }
  // Absolute names are kept as given; anything else is taken relative to the case file's folder.
  fs::path resolve(std::string_view name) const {
    const fs::path p(name);
    return p.is_absolute() ? p : folder / p;
  }
};

// Builds dotted keys for messages: join("", "grid") gives "grid", and join("grid", "x") gives
// "grid.x".
std::string join(std::string_view a, std::string_view b) {
  return a.empty() ? std::string(b) : fmt::format("{}.{}", a, b);
}

// The entries of a table in the order they are written in the case file (toml++ keeps
// them sorted by key).
std::vector<std::pair<std::string, const toml::node*>> in_file_order(const toml::table& t) {
  // Each key is kept with where it starts in the file, so that sorting by line and then column
  // puts the entries back in written order.
  struct Entry {
    toml::source_position at;
    std::string name;
    const toml::node* node;
  };
  std::vector<Entry> entries;
  // Keys parsed from text have source positions. A table with none would compare all entries
  // equal, and the stable sort would then leave toml++'s order unchanged.
  for (auto&& [k, v] : t) entries.push_back({k.source().begin, std::string(k.str()), &v});
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.at.line != b.at.line) return a.at.line < b.at.line;
    return a.at.column < b.at.column;
  });
  std::vector<std::pair<std::string, const toml::node*>> out;
  for (auto& e : entries) out.emplace_back(std::move(e.name), e.node);
  return out;
}

// Applied to every name that ends up in the project file: conditions, columns, attributes, groups
// and boundary types.
void check_name(const Reader& r, const toml::node& node, std::string_view key,
                std::string_view name) {
  if (name.empty()) r.fail(node, key, "an empty name is not allowed");
  if (name.size() > max_name_length)
    r.fail(node, key, fmt::format("the name \"{}\" is longer than {} characters", name,
                                  max_name_length));
  if (name.find('/') != std::string_view::npos)
    r.fail(node, key, fmt::format("the name \"{}\" holds a '/'", name));
}

// TOML integers are 64-bit, but items and attributes hold int. For example, 3000000000 is refused
// here rather than being silently truncated.
int get_int(const Reader& r, const toml::node& node, std::string_view key) {
  if (!node.is_integer()) r.fail(node, key, "must be an integer");
  const std::int64_t v = node.as_integer()->get();
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    r.fail(node, key, "the integer does not fit 32 bits");
  return static_cast<int>(v);
}

// A TOML integer is accepted where a real is expected, so `dx = 1` works as 1.0. TOML's inf and
// nan floats are refused.
double get_real(const Reader& r, const toml::node& node, std::string_view key) {
  if (node.is_floating_point()) {
    const double v = node.as_floating_point()->get();
    if (!std::isfinite(v)) r.fail(node, key, "must be a finite number");
    return v;
  }
  if (node.is_integer()) return static_cast<double>(node.as_integer()->get());
  // fail never returns, so control does not reach the end of this non-void function.
  r.fail(node, key, "must be a number");
}

// A missing key has no node of its own, so the error is placed at the enclosing table and names
// the full dotted key, for example "grid.ni".
const toml::node& need(const Reader& r, const toml::table& t, std::string_view name,
                       std::string_view key) {
  const toml::node* n = t.get(name);
  if (!n) r.fail(t, join(key, name), "missing");
  return *n;
}

// The returned reference points into the parsed document and is valid only while that document is
// alive.
const toml::table& need_table(const Reader& r, const toml::node& node, std::string_view key) {
  if (!node.is_table()) r.fail(node, key, "must be a table");
  return *node.as_table();
}

// Catches misspelt keys. Without this check a typo such as "dX" would be ignored, and need would
// then report "dx" as missing, or the key would be lost quietly.
void no_other_keys(const Reader& r, const toml::table& t, std::string_view key,
                   std::initializer_list<std::string_view> allowed) {
  for (auto&& [k, v] : t) {
    if (std::find(allowed.begin(), allowed.end(), k.str()) == allowed.end())
      r.fail(v, join(key, k.str()), "unknown key");
  }
}

// ---- conditions and items ----------------------------------------------------------

Table read_table(const Reader& r, const toml::table& t, std::string_view key) {
  // Columns are read in file order. The first column read sets the row count, and each later
  // column must match it.
  Table table;
  if (t.empty()) r.fail(t, key, "a table needs at least one column");
  for (const auto& [name, node] : in_file_order(t)) {
    const std::string ckey = join(key, name);
    check_name(r, *node, ckey, name);
    if (!node->is_array()) r.fail(*node, ckey, "a column must be an array of numbers");
    const toml::array& a = *node->as_array();
    if (a.empty()) r.fail(*node, ckey, "a column needs at least one value");
    std::vector<double> values;
    values.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
      values.push_back(get_real(r, a[i], fmt::format("{}[{}]", ckey, i + 1)));
    // For example, if column "t" has 3 values and column "q" has 2, the error is reported on "q"
    // and names "t" with its 3 values.
    if (!table.values.empty() && values.size() != table.values.front().size())
      r.fail(*node, ckey,
             fmt::format("the column has {} values but \"{}\" has {}", values.size(),
                         table.columns.front(), table.values.front().size()));
    table.columns.push_back(name);
    table.values.push_back(std::move(values));
  }
  return table;
}

Item read_item(const Reader& r, std::string_view name, const toml::node& node,
               std::string_view key) {
  check_name(r, node, key, name);
  // The variant starts as int 0 and is replaced by whichever kind the node holds.
  Item item{std::string(name), 0};
  // Integers are tested before floats, so `n = 5` stays an int while `n = 5.0` becomes a real.
  // Booleans, arrays and dates fall through to the error.
  if (node.is_integer()) {
    item.value = get_int(r, node, key);
  } else if (node.is_floating_point()) {
    item.value = get_real(r, node, key);
  } else if (node.is_string()) {
    item.value = node.as_string()->get();
  } else if (node.is_table()) {
    item.value = read_table(r, *node.as_table(), key);
  } else {
    r.fail(node, key, "must be an integer, a real, a string or a table of columns");
  }
  return item;
}

std::vector<Item> read_items(const Reader& r, const toml::table& t, std::string_view key,
                             std::string_view skip = {}) {
  // Items come out in file order, and a duplicate key cannot occur because TOML itself refuses
  // one.
  std::vector<Item> items;
  for (const auto& [name, node] : in_file_order(t)) {
    // Boundaries use this to keep their "nodes" list out of the items, since read_bc_nodes reads
    // that list separately.
    if (!skip.empty() && name == skip) continue;
    items.push_back(read_item(r, name, *node, join(key, name)));
  }
  return items;
}

// ---- grid --------------------------------------------------------------------------

// Reads the next non-blank, non-comment line of a Triangle file as words.
struct WordFile {
  // The caller must open the stream before the first next. A stream that failed to open makes next
  // return false at once, which the callers report as a bad or missing first line.
  std::ifstream in;
  // Counts every physical line read, including blank and comment lines, so messages give the real
  // line number in the file.
  int line = 0;
  bool next(std::vector<std::string>& words) {
    std::string text;
    while (std::getline(in, text)) {
      ++line;
      // Everything from '#' to the end of the line is a comment and is dropped before the words
      // are split.
      if (auto hash = text.find('#'); hash != std::string::npos) text.erase(hash);
      words.clear();
      std::size_t i = 0;
      while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
        if (j > i) words.push_back(text.substr(i, j - i));
        i = j;
      }
      // Lines that are blank, or hold only a comment, are skipped. False is returned only at end
      // of file.
      if (!words.empty()) return true;
    }
    return false;
  }
};

bool parse_long(std::string_view w, long long& v) {
  // from_chars skips no leading blanks. The whole word must be consumed, so "12a" and "1.5" are
  // both refused as integers.
  auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  return ec == std::errc() && p == w.data() + w.size();
}

bool parse_double(std::string_view w, double& v) {
  auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  // A word such as "nan" or "inf" that parses is refused by the finiteness test, so coordinates
  // are always finite.
  return ec == std::errc() && p == w.data() + w.size() && std::isfinite(v);
}

fs::path existing_file(const Reader& r, const toml::node& node, std::string_view key) {
  if (!node.is_string()) r.fail(node, key, "must be a file name (a string)");
  const fs::path p = r.resolve(node.as_string()->get());
  // The error_code overload keeps filesystem errors from throwing. A path that cannot be examined
  // is reported in the same way as a missing file.
  std::error_code ec;
  if (!fs::is_regular_file(p, ec))
    r.fail(node, key, fmt::format("the file \"{}\" does not exist", p.string()));
  // Only files that exist are recorded. A file that is later refused for its content still stays
  // recorded, but the CaseError then aborts the whole case.
  if (r.inputs != nullptr) r.inputs->push_back(p);
  return p;
}

// Triangle's .node and .ele files: numbering may start at 0 or 1 (the first entry tells).
void read_triangle_files(const Reader& r, const toml::table& g, Grid& grid) {
  // Both keys are required. If only one of the two is given, read_grid still routes here, and need
  // names the missing one.
  const toml::node& node_key = need(r, g, "node_file", "grid");
  const toml::node& ele_key = need(r, g, "ele_file", "grid");
  const fs::path node_path = existing_file(r, node_key, "grid.node_file");
  const fs::path ele_path = existing_file(r, ele_key, "grid.ele_file");

  // Every error in the two files is reported at the TOML key that named the file, with the file's
  // own path and line in the message.
  auto bad = [&](const toml::node& key_node, std::string_view key, const fs::path& p,
                 int line, std::string_view what) {
    r.fail(key_node, key, fmt::format("\"{}\" line {}: {}", p.string(), line, what));
  };

  WordFile nf{std::ifstream(node_path), 0};
  std::vector<std::string> w;
  long long n = 0, dim = 0, nattr = 0, nmark = 0;
  // Only the node count and dimension are required. The attribute and marker counts default to 0
  // when they are left out.
  if (!nf.next(w) || w.size() < 2 || !parse_long(w[0], n) || !parse_long(w[1], dim) ||
      (w.size() > 2 && !parse_long(w[2], nattr)) || (w.size() > 3 && !parse_long(w[3], nmark)))
    bad(node_key, "grid.node_file", node_path, nf.line,
        "the first line must be: nodes, dimension, attributes, boundary markers");
  // n is held to int range because node_count returns int and node numbers are stored as int.
  if (n < 3 || n > std::numeric_limits<int>::max() || dim != 2 || nattr < 0 || nmark < 0 ||
      nmark > 1)
    bad(node_key, "grid.node_file", node_path, nf.line,
        "needs at least 3 nodes of dimension 2, attributes >= 0 and 0 or 1 boundary markers");
  // The number on the first node line sets the base, 0 or 1, for both files.
  long long first = -1;
  for (long long k = 0; k < n; ++k) {
    long long num = 0;
    double x = 0, y = 0;
    if (!nf.next(w)) bad(node_key, "grid.node_file", node_path, nf.line, "too few nodes");
    // Every node line must have exactly 3 + nattr + nmark words. For example, with 1 attribute and
    // a marker, each line needs 5 words.
    if (static_cast<long long>(w.size()) != 3 + nattr + nmark || !parse_long(w[0], num) ||
        !parse_double(w[1], x) || !parse_double(w[2], y))
      bad(node_key, "grid.node_file", node_path, nf.line,
          "a node line must be: number, x, y, attributes, boundary marker");
    if (k == 0) first = num;
    if (first != 0 && first != 1) bad(node_key, "grid.node_file", node_path, nf.line,
                                      "node numbers must start at 0 or 1");
    // Node numbers must run without gaps: with base 1, the third node line (k = 2) must carry the
    // number 3.
    if (num != first + k) bad(node_key, "grid.node_file", node_path, nf.line,
                              "node numbers must follow each other");
    grid.x.push_back(x);
    grid.y.push_back(y);
  }
  // Content after the last node line is refused. A node count that is too small would otherwise go
  // unnoticed.
  if (nf.next(w)) bad(node_key, "grid.node_file", node_path, nf.line, "more lines than nodes");

  WordFile ef{std::ifstream(ele_path), 0};
  long long m = 0, per = 0, eattr = 0;
  if (!ef.next(w) || w.size() < 2 || !parse_long(w[0], m) || !parse_long(w[1], per) ||
      (w.size() > 2 && !parse_long(w[2], eattr)))
    bad(ele_key, "grid.ele_file", ele_path, ef.line,
        "the first line must be: triangles, nodes per triangle, attributes");
  // The upper bound keeps 3 * m within int, so the size of triangles fits cell_count's int result.
  if (m < 1 || m > std::numeric_limits<int>::max() / 3 || per != 3 || eattr < 0)
    bad(ele_key, "grid.ele_file", ele_path, ef.line,
        "needs at least one triangle of 3 nodes and attributes >= 0");
  for (long long k = 0; k < m; ++k) {
    if (!ef.next(w)) bad(ele_key, "grid.ele_file", ele_path, ef.line, "too few triangles");
    long long num = 0, v[3];
    if (static_cast<long long>(w.size()) != 4 + eattr || !parse_long(w[0], num) ||
        !parse_long(w[1], v[0]) || !parse_long(w[2], v[1]) || !parse_long(w[3], v[2]))
      bad(ele_key, "grid.ele_file", ele_path, ef.line,
          "a triangle line must be: number, three nodes, attributes");
    // Triangle numbers must also count up from the node base, so both files use the same base.
    if (num != first + k) bad(ele_key, "grid.ele_file", ele_path, ef.line,
                              "triangle numbers must follow each other from the nodes' base");
    int one_based[3];
    for (int c = 0; c < 3; ++c) {
      if (v[c] < first || v[c] >= first + n)
        bad(ele_key, "grid.ele_file", ele_path, ef.line,
            fmt::format("node {} does not exist", v[c]));
      // Converts to one-based numbering whatever the base: with base 0, node 0 becomes 1.
      one_based[c] = static_cast<int>(v[c] - first + 1);
    }
    const auto a = static_cast<std::size_t>(one_based[0] - 1);
    const auto b = static_cast<std::size_t>(one_based[1] - 1);
    const auto c = static_cast<std::size_t>(one_based[2] - 1);
    // Twice the signed area of the triangle, which is positive only when a, b and c run
    // counter-clockwise. For example, (0,0), (1,0), (0,1) gives 1.
    const double area2 = (grid.x[b] - grid.x[a]) * (grid.y[c] - grid.y[a]) -
                         (grid.x[c] - grid.x[a]) * (grid.y[b] - grid.y[a]);
    if (!(area2 > 0.0))
      bad(ele_key, "grid.ele_file", ele_path, ef.line,
          "the triangle is not counter-clockwise (or has no area)");
    grid.triangles.insert(grid.triangles.end(), one_based, one_based + 3);
  }
  if (ef.next(w)) bad(ele_key, "grid.ele_file", ele_path, ef.line, "more lines than triangles");
}

// A rectangle of nx x ny cells, each split along its diagonal from the lower left to the
// upper right corner into two counter-clockwise triangles; nodes numbered x fastest.
void make_rectangle(const Reader& r, const toml::table& t, Grid& grid) {
  // Unknown keys are refused first, so a misspelt key is reported as unknown rather than as a
  // required key gone missing.
  no_other_keys(r, t, "grid.rectangle", {"nx", "ny", "x0", "y0", "dx", "dy"});
  const int nx = get_int(r, need(r, t, "nx", "grid.rectangle"), "grid.rectangle.nx");
  const int ny = get_int(r, need(r, t, "ny", "grid.rectangle"), "grid.rectangle.ny");
  const double x0 = get_real(r, need(r, t, "x0", "grid.rectangle"), "grid.rectangle.x0");
  const double y0 = get_real(r, need(r, t, "y0", "grid.rectangle"), "grid.rectangle.y0");
  const double dx = get_real(r, need(r, t, "dx", "grid.rectangle"), "grid.rectangle.dx");
  const double dy = get_real(r, need(r, t, "dy", "grid.rectangle"), "grid.rectangle.dy");
  // The bounds are checked after all six values are read. The pointers from t.get are non-null
  // because need has already found each key.
  if (nx < 1 || nx > 10000) r.fail(*t.get("nx"), "grid.rectangle.nx", "must be 1 to 10000");
  if (ny < 1 || ny > 10000) r.fail(*t.get("ny"), "grid.rectangle.ny", "must be 1 to 10000");
  if (!(dx > 0.0)) r.fail(*t.get("dx"), "grid.rectangle.dx", "must be positive");
  if (!(dy > 0.0)) r.fail(*t.get("dy"), "grid.rectangle.dy", "must be positive");
  // Creates (nx + 1) * (ny + 1) nodes, row by row from y0 upwards, with x varying fastest.
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) {
      grid.x.push_back(x0 + static_cast<double>(i) * dx);
      grid.y.push_back(y0 + static_cast<double>(j) * dy);
    }
  // Returns the one-based number of grid point (i, j). For example, with nx = 2, point (1, 1) is 1
  // * 3 + 1 + 1 = 5.
  auto node = [nx](int i, int j) { return j * (nx + 1) + i + 1; };
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const int n00 = node(i, j), n10 = node(i + 1, j), n11 = node(i + 1, j + 1),
                n01 = node(i, j + 1);
      // Both halves of each cell, (n00, n10, n11) and (n00, n11, n01), are counter-clockwise
      // because dx and dy are positive. This is the same orientation that read_triangle_files
      // requires of files.
      grid.triangles.insert(grid.triangles.end(), {n00, n10, n11, n00, n11, n01});
    }
}

// Fills start_step with n equally spaced coordinates. With step > 0 they strictly increase: start
// 0, step 2 and n = 3 give 0, 2, 4.
void read_axis(const Reader& r, const toml::table& g, std::string_view axis, int n,
               std::vector<double>& start_step) {
  const std::string key = join("grid", axis);
  const toml::table& t = need_table(r, need(r, g, axis, "grid"), key);
  no_other_keys(r, t, key, {"start", "step"});
  const double start = get_real(r, need(r, t, "start", key), join(key, "start"));
  const double step = get_real(r, need(r, t, "step", key), join(key, "step"));
  if (!(step > 0.0)) r.fail(*t.get("step"), join(key, "step"), "must be positive");
  start_step.clear();
  for (int k = 0; k < n; ++k) start_step.push_back(start + static_cast<double>(k) * step);
}

// The grid is read before attributes and boundaries because their sizes and node checks depend on
// it.
Grid read_grid(const Reader& r, const toml::table& root) {
  const toml::node* gn = root.get("grid");
  if (!gn) r.fail(root, "grid", "missing");
  const toml::table& g = need_table(r, *gn, "grid");
  const toml::node& type = need(r, g, "type", "grid");
  if (!type.is_string()) r.fail(type, "grid.type", "must be \"structured\" or \"triangles\"");
  Grid grid;
  const std::string& kind = type.as_string()->get();
  if (kind == "structured") {
    no_other_keys(r, g, "grid", {"type", "ni", "nj", "x", "y"});
    grid.structured = true;
    grid.ni = get_int(r, need(r, g, "ni", "grid"), "grid.ni");
    grid.nj = get_int(r, need(r, g, "nj", "grid"), "grid.nj");
    if (grid.ni < 2 || grid.ni > 100000) r.fail(*g.get("ni"), "grid.ni", "must be 2 to 100000");
    if (grid.nj < 2 || grid.nj > 100000) r.fail(*g.get("nj"), "grid.nj", "must be 2 to 100000");
    // The product is formed in long long, because two factors of up to 100000 can exceed int.
    if (static_cast<long long>(grid.ni) * grid.nj > 50'000'000)
      r.fail(g, "grid", "more than 50 000 000 nodes");
    std::vector<double> xs, ys;
    read_axis(r, g, "x", grid.ni, xs);
    read_axis(r, g, "y", grid.nj, ys);
    // Builds every node from the two axes with i fastest, matching the order that Grid documents
    // for structured grids.
    for (int j = 0; j < grid.nj; ++j)
      for (int i = 0; i < grid.ni; ++i) {
        grid.x.push_back(xs[static_cast<std::size_t>(i)]);
        grid.y.push_back(ys[static_cast<std::size_t>(j)]);
      }
  } else if (kind == "triangles") {
    grid.structured = false;
    // Decides the branch by which keys are present. Any key outside the chosen branch is then
    // refused by no_other_keys.
    const bool files = g.contains("node_file") || g.contains("ele_file");
    const bool rect = g.contains("rectangle");
    if (files && rect)
      r.fail(g, "grid", "give either node_file and ele_file or rectangle, not both");
    if (rect) {
      no_other_keys(r, g, "grid", {"type", "rectangle"});
      make_rectangle(r, need_table(r, *g.get("rectangle"), "grid.rectangle"), grid);
    } else if (files) {
      no_other_keys(r, g, "grid", {"type", "node_file", "ele_file"});
      read_triangle_files(r, g, grid);
    } else {
      r.fail(g, "grid.rectangle", "missing (or node_file and ele_file)");
    }
  } else {
    r.fail(type, "grid.type", "must be \"structured\" or \"triangles\"");
  }
  return grid;
}

// ---- attributes --------------------------------------------------------------------

// Numbers from a text file, separated by blanks or line ends, exactly `count` of them.
template <typename T>
std::vector<T> read_values_file(const Reader& r, const toml::node& key_node,
                                std::string_view key, std::size_t count) {
  // Lookup failures and their messages come from existing_file, which also records the path as an
  // input.
  const fs::path p = existing_file(r, key_node, key);
  std::ifstream in(p);
  if (!in) r.fail(key_node, key, fmt::format("cannot open \"{}\"", p.string()));
  std::vector<T> values;
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      std::size_t j = i;
      while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
      // A line with only trailing blanks left ends the scan of that line here.
      if (j == i) break;
      const std::string_view w(line.data() + i, j - i);
      bool ok = false;
      T v{};
      if constexpr (std::is_same_v<T, int>) {
        long long l = 0;
        // Integer values are parsed in long long and must fit int. Group numbers such as
        // 4000000000 are refused.
        ok = parse_long(w, l) && l >= std::numeric_limits<int>::min() &&
             l <= std::numeric_limits<int>::max();
        v = static_cast<int>(l);
      } else {
        ok = parse_double(w, v);
      }
      if (!ok)
        r.fail(key_node, key,
               fmt::format("\"{}\" line {}: \"{}\" is not {}", p.string(), lineno, w,
                           std::is_same_v<T, int> ? "an integer" : "a number"));
      values.push_back(v);
      i = j;
    }
  }
  // The total across all lines must equal the node or cell count exactly, so values may be spread
  // over lines in any layout.
  if (values.size() != count)
    r.fail(key_node, key,
           fmt::format("\"{}\" holds {} values but {} are needed", p.string(), values.size(),
                       count));
  return values;
}

// Each node takes the elevation of the nearest point of the .tpo file.
std::vector<double> nearest_tpo_values(const Reader& r, const toml::node& key_node,
                                       std::string_view key, const Grid& grid) {
  const fs::path p = existing_file(r, key_node, key);
  TpoPoints pts;
  try {
    pts = read_tpo(p);
  } catch (const TpoError& e) {
    // TpoError is rewrapped as a CaseError on the tpo key, with the line included only when the
    // error carries one.
    if (e.line > 0)
      r.fail(key_node, key, fmt::format("\"{}\" line {}: {}", p.string(), e.line, e.what()));
    r.fail(key_node, key, fmt::format("\"{}\": {}", p.string(), e.what()));
  }
  const NearestPoint index(pts.x, pts.y);
  std::vector<double> values(grid.x.size());
  for (std::size_t k = 0; k < values.size(); ++k)
    values[k] = pts.z[index.nearest(grid.x[k], grid.y[k])];
  return values;
}

void read_attributes(const Reader& r, const toml::table& root, std::string_view section,
                     bool integer, bool nodes, const Grid& grid, std::vector<Attribute>& out) {
  const toml::node* sn = root.get(section);
  // Every attribute section is optional. A missing section adds nothing.
  if (!sn) return;
  const toml::table& t = need_table(r, *sn, section);
  const std::size_t count =
      static_cast<std::size_t>(nodes ? grid.node_count() : grid.cell_count());
  for (const auto& [name, node] : in_file_order(t)) {
    const std::string key = join(section, name);
    check_name(r, *node, key, name);
    // Compares against every attribute already in out, including those of an earlier section
    // sharing the same list. A node group therefore cannot reuse a real node attribute's name.
    for (const Attribute& a : out)
      if (a.name == name) r.fail(*node, key, "the name is already used by another attribute");
    Attribute a{name, integer, {}, {}};
    if (node->is_table()) {
      const toml::table& src = *node->as_table();
      // A table must hold exactly one key: "file" for any attribute, or "tpo" for real ones only.
      // An integer attribute given tpo is refused here.
      if (src.size() != 1 || !(src.contains("file") || (src.contains("tpo") && !integer)))
        r.fail(*node, key,
               integer ? "must be an integer or { file = \"...\" }"
                       : nodes ? "must be a number, { file = \"...\" } or { tpo = \"...\" }"
                               : "must be a number or { file = \"...\" }");
      if (const toml::node* f = src.get("file")) {
        if (integer)
          a.ints = read_values_file<int>(r, *f, join(key, "file"), count);
        else
          a.real = read_values_file<double>(r, *f, join(key, "file"), count);
      } else {
        const toml::node& t = *src.get("tpo");
        // A real cell attribute passes the test above with tpo, so it is refused here with the
        // more specific message.
        if (!nodes) r.fail(t, join(key, "tpo"), "a .tpo file gives node values only");
        if (!grid.structured)
          r.fail(t, join(key, "tpo"), "a .tpo file needs a structured grid");
        a.real = nearest_tpo_values(r, t, join(key, "tpo"), grid);
      }
    } else if (integer) {
      // A single value fills every node or cell. For example, `roughness = 0.03` on a 4 x 3
      // structured grid gives 12 entries of 0.03.
      a.ints.assign(count, get_int(r, *node, key));
    } else {
      a.real.assign(count, get_real(r, *node, key));
    }
    out.push_back(std::move(a));
  }
}

// ---- grouped and boundary conditions -------------------------------------------------

std::vector<GroupKind> read_groups(const Reader& r, const toml::table& root) {
  std::vector<GroupKind> kinds;
  const toml::node* sn = root.get("groups");
  if (!sn) return kinds;
  const toml::table& t = need_table(r, *sn, "groups");
  for (const auto& [name, node] : in_file_order(t)) {
    const std::string key = join("groups", name);
    check_name(r, *node, key, name);
    // The table behind each entry is read with as_table unchecked; is_array_of_tables guarantees
    // that every element is a table.
    if (!node->is_array_of_tables() || node->as_array()->empty())
      r.fail(*node, key, "must be an array of tables ([[groups.NAME]])");
    GroupKind kind{name, {}};
    const toml::array& a = *node->as_array();
    // Message keys number entries from one, so the second [[groups.inflow]] entry appears as
    // "groups.inflow[2]".
    for (std::size_t k = 0; k < a.size(); ++k)
      kind.groups.push_back(
          read_items(r, *a[k].as_table(), fmt::format("{}[{}]", key, k + 1)));
    kinds.push_back(std::move(kind));
  }
  return kinds;
}

std::vector<int> read_bc_nodes(const Reader& r, const toml::table& bc, std::string_view key,
                               const Grid& grid) {
  const std::string nkey = join(key, "nodes");
  const toml::node& n = need(r, bc, "nodes", key);
  if (!n.is_array() || n.as_array()->empty())
    r.fail(n, nkey, grid.structured ? "must be a list of [i, j] pairs"
                                    : "must be a list of node numbers");
  std::vector<int> nodes;
  const toml::array& a = *n.as_array();
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string ekey = fmt::format("{}[{}]", nkey, k + 1);
    // Structured nodes are stored flattened as i, j pairs: [[1, 2], [1, 3]] becomes {1, 2, 1, 3}.
    if (grid.structured) {
      const toml::array* pair = a[k].as_array();
      if (!pair || pair->size() != 2) r.fail(a[k], ekey, "must be a pair [i, j]");
      const int i = get_int(r, (*pair)[0], ekey);
      const int j = get_int(r, (*pair)[1], ekey);
      if (i < 1 || i > grid.ni || j < 1 || j > grid.nj)
        r.fail(a[k], ekey,
               fmt::format("[{}, {}] is outside the grid of {} x {} nodes", i, j, grid.ni,
                           grid.nj));
      nodes.push_back(i);
      nodes.push_back(j);
    } else {
      const int v = get_int(r, a[k], ekey);
      // Unstructured node numbers are one-based, from 1 to node_count, matching the numbering of
      // triangles.
      if (v < 1 || v > grid.node_count())
        r.fail(a[k], ekey,
               fmt::format("node {} does not exist (1 to {})", v, grid.node_count()));
      nodes.push_back(v);
    }
  }
  return nodes;
}

std::vector<Boundary> read_boundaries(const Reader& r, const toml::table& root,
                                      const Grid& grid) {
  std::vector<Boundary> out;
  const toml::node* sn = root.get("boundary");
  if (!sn) return out;
  const toml::table& t = need_table(r, *sn, "boundary");
  // All conditions of one type follow each other in the zone, types in file order.
  for (const auto& [type, node] : in_file_order(t)) {
    const std::string key = join("boundary", type);
    check_name(r, *node, key, type);
    // For example, a 28-character type would make a 33-character condition name, past the
    // 32-character limit.
    if (type.size() + 5 > max_name_length)  // a condition is named TYPE_kkkk
      r.fail(*node, key,
             fmt::format("the type \"{}\" is longer than {} characters", type,
                         max_name_length - 5));
    // Each type becomes a family beside the case's own nodes in the base, and beside the
    // nodes a solver adds to it with its first record (a family in their place would make
    // that record fail).
    for (const char* taken : {"CalculationConditions", "GroupedConditions", "Zone1",
                              "BaseIterativeData", "SimulationType", "Grid3D"})
      if (type == taken)
        r.fail(*node, key, fmt::format("\"{}\" is a name the project file uses itself", type));
    if (!node->is_array_of_tables() || node->as_array()->empty())
      r.fail(*node, key, "must be an array of tables ([[boundary.TYPE]])");
    const toml::array& a = *node->as_array();
    // Keeps k within four digits, the kkkk part of each condition's name.
    if (a.size() > 9999) r.fail(*node, key, "more than 9999 conditions");
    for (std::size_t k = 0; k < a.size(); ++k) {
      const std::string bkey = fmt::format("{}[{}]", key, k + 1);
      const toml::table& bc = *a[k].as_table();
      // Each array entry becomes one Boundary. Its items are every key except "nodes", in file
      // order.
      Boundary b{type, read_bc_nodes(r, bc, bkey, grid), read_items(r, bc, bkey, "nodes")};
      out.push_back(std::move(b));
    }
  }
  return out;
}

// The case in a parsed description.
Case read_root(const Reader& reader, const toml::table& root) {
  // An empty key prefix makes unknown top-level keys appear under their bare names in messages.
  no_other_keys(reader, root, "",
                {"conditions", "grid", "node_attributes", "cell_attributes", "node_groups",
                 "cell_groups", "groups", "boundary"});
  Case c;
  // A copy is needed because the caller's Reader is const. Only the copy's inputs points into this
  // Case.
  Reader r = reader;
  r.inputs = &c.input_files;
  if (const toml::node* n = root.get("conditions"))
    c.conditions = read_items(r, need_table(r, *n, "conditions"), "conditions");
  c.grid = read_grid(r, root);
  // Real attributes are read before groups into the same list, giving the order that Case
  // documents and the duplicate check relies on.
  read_attributes(r, root, "node_attributes", false, true, c.grid, c.node_attributes);
  read_attributes(r, root, "node_groups", true, true, c.grid, c.node_attributes);
  read_attributes(r, root, "cell_attributes", false, false, c.grid, c.cell_attributes);
  read_attributes(r, root, "cell_groups", true, false, c.grid, c.cell_attributes);
  c.groups = read_groups(r, root);
  c.boundaries = read_boundaries(r, root, c.grid);
  return c;
}

}  // namespace

Case read_case(const fs::path& case_file) {
  std::error_code ec;
  // Checked before parsing so that a missing file is reported plainly. Filesystem errors count as
  // missing.
  if (!fs::is_regular_file(case_file, ec))
    throw CaseError(fmt::format("{}: the case file does not exist", case_file.string()));
  const Reader r{case_file, case_file.parent_path()};
  toml::table root;
  try {
    // Parse errors become CaseError with the case file and line, so callers catch a single
    // exception type.
    root = toml::parse_file(case_file.string());
  } catch (const toml::parse_error& e) {
    throw CaseError(fmt::format("{}:{}: {}", case_file.string(), e.source().begin.line,
                                e.description()));
  }
  return read_root(r, root);
}

Case read_case_text(std::string_view text, const fs::path& folder, const std::string& name) {
  // name only labels messages; files the case names are looked for in folder.
  const Reader r{fs::path(name), folder};
  toml::table root;
  try {
    root = toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    throw CaseError(fmt::format("{}:{}: {}", name, e.source().begin.line, e.description()));
  }
  return read_root(r, root);
}

}  // namespace nelto
