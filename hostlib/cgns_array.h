// Looking up a DataArray_t child of the current CGNS node by name: the one look-up the host
// library and nelto share. Go to the parent first (cg_gopath or cg_goto), then:
//   if (const auto a = cgns_array::find("TimeValues")) cg_array_read(a->index, ...);
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <cgnslib.h>

namespace cgns_array {

struct Info {
  int index = 0;  // for cg_array_read
  CGNS_ENUMT(DataType_t) type = CGNS_ENUMV(DataTypeNull);
  int rank = 0;
  std::array<cgsize_t, 12> dims{};
  long count() const {
    long n = 1;
    for (int d = 0; d < rank; ++d) n *= static_cast<long>(dims[static_cast<std::size_t>(d)]);
    return n;
  }
};

// The array `name` under the current node; nothing when it is missing or the node cannot
// be listed.
std::optional<Info> find(std::string_view name);

// The array at position `index` (from 1) under the current node, with its name.
std::optional<Info> at(int index, std::array<char, 33>& name);

// True when the data a node holds are what its labels say: values of the labelled type
// ("I4", "R8", "C1", ...), as many as its dimensions give. The CGNS library reads a node's
// data into a buffer sized from the labels, in the type the data are stored in; a node whose
// data are wider or longer than its labels say would overflow that buffer. `cgio` and `id`
// are the low-level file and node (cg_get_cgio, cgio_get_node_id).
bool stored_as_labelled(int cgio, double id);

// The same for the node at an absolute path ("/Case/CalculationConditions/Maxstp") of a
// file open through the CGNS library; false when there is no such node.
bool stored_as_labelled(int fn, const std::string& node_path);

}  // namespace cgns_array
