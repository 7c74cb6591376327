// Reading a project file back with the CGNS library, for the tests.
#pragma once

#include <cgnslib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host_test {

struct Array {
  std::string name;
  DataType_t type = DataTypeNull;
  std::vector<cgsize_t> dims;
  std::vector<double> real;  // numeric arrays read as doubles
  std::string text;          // character arrays
};

class CgnsFile {
 public:
  explicit CgnsFile(const std::string& path) {
    ok_ = cg_open(path.c_str(), CG_MODE_READ, &fn_) == CG_OK;
  }
  ~CgnsFile() {
    if (ok_) cg_close(fn_);
  }
  CgnsFile(const CgnsFile&) = delete;
  CgnsFile& operator=(const CgnsFile&) = delete;
  bool ok() const { return ok_; }
  int fn() const { return fn_; }

  // The DataArray_t children of the node at an absolute path, in file order.
  std::vector<Array> arrays(const std::string& path) const {
    std::vector<Array> out;
    if (cg_gopath(fn_, path.c_str()) != CG_OK) {
      ADD_FAILURE() << "no node " << path;
      return out;
    }
    int n = 0;
    cg_narrays(&n);
    for (int a = 1; a <= n; ++a) {
      char name[33] = {};
      int rank = 0;
      cgsize_t dims[12] = {};
      Array arr;
      cg_array_info(a, name, &arr.type, &rank, dims);
      arr.name = name;
      arr.dims.assign(dims, dims + rank);
      cgsize_t size = 1;
      for (cgsize_t d : arr.dims) size *= d;
      if (arr.type == Character) {
        arr.text.assign(static_cast<std::size_t>(size), '?');
        cg_array_read(a, arr.text.data());
      } else {
        arr.real.resize(static_cast<std::size_t>(size));
        cg_array_read_as(a, RealDouble, arr.real.data());
      }
      out.push_back(arr);
    }
    return out;
  }

  // The UserDefinedData_t children of the node at an absolute path, in file order.
  std::vector<std::string> user_data(const std::string& path) const {
    std::vector<std::string> out;
    if (cg_gopath(fn_, path.c_str()) != CG_OK) {
      ADD_FAILURE() << "no node " << path;
      return out;
    }
    int n = 0;
    cg_nuser_data(&n);
    for (int k = 1; k <= n; ++k) {
      char name[33] = {};
      cg_user_data_read(k, name);
      out.emplace_back(name);
    }
    return out;
  }

  Array array(const std::string& path, const std::string& name) const {
    for (Array& a : arrays(path))
      if (a.name == name) return a;
    ADD_FAILURE() << "no array " << path << "/" << name;
    return {};
  }

 private:
  int fn_ = 0;
  bool ok_ = false;
};

}  // namespace host_test
