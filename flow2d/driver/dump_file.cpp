// Dump file and exported mesh files. The mesh files are written whole under a temporary name
// and then renamed, so that a half-written file never stands under the final name.
#include "dump_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <unistd.h>

#include "console.h"
#include "output_files.h"
#include "flow2d_state.h"
#include "project_input.h"

namespace flow2d {

namespace {

// Writes the path to the console and throws through stop_run with an empty stop text.
[[noreturn]] void dump_file_error(const std::string& path) {
  console_text("\n EXTERNAL DUMP FILE ERROR . CHECK DUMP FILE . \n " + path + "\n");
  stop_run();
}

// Any short write stops the run.
void write_text(std::FILE* file, const std::string& text, const std::string& path) {
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) dump_file_error(path);
}

// One table of n values in lines of ten, 1P,E12.5.
std::string table_text(int n, auto value) {
  // value is called once for each index from 1 to n, in order, and the values are then formatted
  // with one repeated descriptor.
  std::vector<textfmt::Value> values;
  values.reserve(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) values.emplace_back(value(i));
  return textfmt::format("(10(1P,E12.5))", values);
}

// Writes a whole file through a temporary name beside it, made fresh (never over an existing
// file, never through a link) and removed if the run is ended by a signal before the rename.
void write_whole(const std::string& path, const std::string& text) {
  // The temporary sits in the same folder, for example Meshdata.node.part, so the rename never
  // crosses file systems.
  const std::string temporary = path + ".part";
  // A negative descriptor means the temporary could not be made.
  const int fd = output_files::create_fresh(temporary);
  if (fd < 0) dump_file_error(path);
  std::FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) {
    ::close(fd);
    std::remove(temporary.c_str());
    // release is called on every path once the temporary is gone or renamed.
    output_files::release(temporary);
    dump_file_error(path);
  }
  // The close is made even after a failed write so the stream is freed, and both results are
  // checked because buffered data may fail only at close.
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  // The rename happens only after a full write and close; on any failure the temporary is removed
  // and the run stops, so the final name never holds a partial file.
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    output_files::release(temporary);
    dump_file_error(path);
  }
  output_files::release(temporary);
}

}  // namespace

// Trailing blanks are cut and the text up to and including the last slash or backslash is
// returned: "runs/a.dmp  " gives "runs/", and a name with no separator gives an empty string.
std::string mesh_file_folder(const std::string& name) {
  std::string trimmed = name;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  const std::size_t at = trimmed.find_last_of("/\\");
  return at == std::string::npos ? std::string() : trimmed.substr(0, at + 1);
}

void write_dump_header_and_mesh_files() {
  const int nodes = mesh.node_count;
  const int elements = mesh.element_count;
  const std::string path = resolve_input_path(run_texts.dump_file_name);
  // Never cut in place while another process writes it (a live project under a hard link).
  std::string why;
  // An empty name gives no file and so an error stop.
  std::FILE* file = path.empty() ? nullptr : output_files::open_to_replace(path, why);
  if (file == nullptr) dump_file_error(path);
  // Kept open so that write_dump_record can append to it later; this function must therefore run
  // before any dump record is written.
  open_files.dump_file = file;

  std::string title = run_texts.run_title;
  // Shorter titles are padded with blanks to 256 characters; longer ones are kept whole.
  if (title.size() < 256) title.resize(256, ' ');
  std::string text = textfmt::format("(A)", {title});
  text += textfmt::format(
      "(10I5)",
      {std::int64_t{1}, std::int64_t{elements}, std::int64_t{nodes}, std::int64_t{0},
       std::int64_t{0}, std::int64_t{open_boundaries.open_boundary_count}, std::int64_t{0}});
  for (int i = 1; i <= nodes; ++i) {
    text += textfmt::format("(I5,2F15.3,2F10.3,I5)",
                            {std::int64_t{i}, mesh.node_x(i), mesh.node_y(i), mesh.bed_elevation(i),
                             mesh.initial_depth(i), std::int64_t{mesh.node_code(i)}});
  }
  for (int e = 1; e <= elements; ++e) {
    text += textfmt::format(
        "(4I5,F10.4,2F10.5)",
        {std::int64_t{e}, std::int64_t{mesh.element_node1(e)}, std::int64_t{mesh.element_node2(e)},
         std::int64_t{mesh.element_node3(e)}, conditions.manning_n(e),
         geometry.element_bed_slope_x(e), geometry.element_bed_slope_y(e)});
  }
  write_text(file, text, path);
  // Flushed so that the header is on disk before the mesh files are written.
  if (std::fflush(file) != 0) dump_file_error(path);

  // The mesh files are placed in the dump file's folder.
  const std::string folder = mesh_file_folder(path);
  std::string node_text = textfmt::format(
      "(I7,3I3)", {std::int64_t{nodes}, std::int64_t{2}, std::int64_t{0}, std::int64_t{1}});
  for (int i = 1; i <= nodes; ++i) {
    node_text +=
        textfmt::format("(I10,2F15.3,I10)", {std::int64_t{i}, mesh.node_x(i), mesh.node_y(i),
                                             std::int64_t{mesh.node_code(i) == 0 ? 0 : 1}});
  }
  // Node codes are written as 0 for code 0 and 1 for any other code.
  write_whole(folder + "Meshdata.node", node_text);
  std::string element_text =
      textfmt::format("(I7,3I3)", {std::int64_t{elements}, std::int64_t{3}, std::int64_t{0}});
  for (int e = 1; e <= elements; ++e) {
    element_text += textfmt::format(
        "(4I10)", {std::int64_t{e}, std::int64_t{mesh.element_node1(e)},
                   std::int64_t{mesh.element_node2(e)}, std::int64_t{mesh.element_node3(e)}});
  }
  write_whole(folder + "Meshdata.ele", element_text);
}

void write_dump_record() {
  const int n = mesh.node_count;
  std::FILE* file = open_files.dump_file;
  const std::string path = resolve_input_path(run_texts.dump_file_name);
  // Each record is the current time followed by its tables, each one starting a new line.
  std::string text = textfmt::format("(F10.2)", {run_control.current_time});
  text += table_text(n, [](int i) { return hydraulics.velocity_x(i); });
  text += table_text(n, [](int i) { return hydraulics.velocity_y(i); });
  text += table_text(n, [](int i) { return hydraulics.flow_depth(i); });
  text += table_text(n, [](int i) { return mesh.bed_elevation(i); });
  // The bedload table interleaves both components: an odd k gives the x value of node (k+1)/2 and
  // an even k the y value, so k=3 and k=4 both belong to node 2.
  text += table_text(2 * n, [](int k) {
    const int i = (k + 1) / 2;
    return k % 2 == 1 ? sediment.bedload_x(i) : sediment.bedload_y(i);
  });
  text += table_text(n, [](int i) { return hydraulics.reserved_node_table1(i); });
  text += table_text(n, [](int i) { return hydraulics.reserved_node_table2(i); });
  text += table_text(n, [](int i) { return sediment.total_suspended_concentration(i); });
  write_text(file, text, path);
  // Flushed after each record so that the file on disk holds every full record written so far.
  if (std::fflush(file) != 0) dump_file_error(path);
}

}  // namespace flow2d
