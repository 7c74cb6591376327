#include "cgns_array.h"

namespace cgns_array {

std::optional<Info> at(int index, std::array<char, 33>& name) {
  Info info;
  name.fill('\0');
  if (cg_array_info(index, name.data(), &info.type, &info.rank, info.dims.data()) != CG_OK)
    return std::nullopt;
  info.index = index;
  return info;
}

std::optional<Info> find(std::string_view name) {
  int n = 0;
  if (cg_narrays(&n) != CG_OK) return std::nullopt;
  for (int i = 1; i <= n; ++i) {
    std::array<char, 33> found{};
    const auto info = at(i, found);
    if (!info) return std::nullopt;
    if (name == found.data()) return info;
  }
  return std::nullopt;
}

}  // namespace cgns_array
