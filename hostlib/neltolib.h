// The host's solver library: every call a solver makes on the project file.
//
// Binding: inputs by value or as views, outputs by reference, text in as
// std::string_view, text out into the caller's fixed buffer (blank-padded), arrays as
// spans with the first index fastest. `ier` is the status, 0 on success. A value that is
// missing, of another type or longer than the caller's buffer gives a non-zero status and
// leaves the output untouched.
//
// The project file is opened and closed by the solver with the CGNS library itself
// (cg_open in modify mode, cg_close); CG_NELTO_INIT_F binds this library to that file.
#pragma once

#include <span>
#include <string_view>

// Binding and options.
void CG_NELTO_INIT_F(int fid, int& ier);
void NELTO_INITOPTION_F(int option, int& ier);

// Calculation conditions.
void CG_NELTO_READ_INTEGER_F(std::string_view key, int& value, int& ier);
void CG_NELTO_READ_REAL_F(std::string_view key, double& value, int& ier);
void CG_NELTO_READ_STRING_F(std::string_view key, std::span<char> buffer, int& ier);

// Grouped conditions: group k (1-based) of the named kind.
void CG_NELTO_READ_COMPLEX_COUNT_F(std::string_view group, int& n, int& ier);
void CG_NELTO_READ_COMPLEX_INTEGER_F(std::string_view group, int k, std::string_view item,
                                     int& value, int& ier);
void CG_NELTO_READ_COMPLEX_REAL_F(std::string_view group, int k, std::string_view item,
                                  double& value, int& ier);
void CG_NELTO_READ_COMPLEX_STRING_F(std::string_view group, int k, std::string_view item,
                                    std::span<char> buffer, int& ier);
void CG_NELTO_READ_COMPLEX_FUNCTIONALSIZE_F(std::string_view group, int k,
                                            std::string_view item, int& n, int& ier);
void CG_NELTO_READ_COMPLEX_FUNCTIONALWITHNAME_F(std::string_view group, int k,
                                                std::string_view item,
                                                std::string_view column,
                                                std::span<double> values, int& ier);

// Boundary conditions: condition k (1-based) of the named type.
void CG_NELTO_READ_BC_COUNT_F(std::string_view type, int& n);
void CG_NELTO_READ_BC_INDICESSIZE_F(std::string_view type, int k, int& n, int& ier);
void CG_NELTO_READ_BC_INDICES_F(std::string_view type, int k, std::span<int> indices,
                                int& ier);
void CG_NELTO_READ_BC_INTEGER_F(std::string_view type, int k, std::string_view item,
                                int& value, int& ier);
void CG_NELTO_READ_BC_REAL_F(std::string_view type, int k, std::string_view item,
                             double& value, int& ier);
void CG_NELTO_READ_BC_FUNCTIONALSIZE_F(std::string_view type, int k, std::string_view item,
                                       int& n, int& ier);
void CG_NELTO_READ_BC_FUNCTIONALWITHNAME_F(std::string_view type, int k,
                                           std::string_view item, std::string_view column,
                                           std::span<double> values, int& ier);

// Why the last condition, table, boundary or attribute read failed, for the solver's
// message: "is missing", "has the wrong type", "has the wrong size", "is longer than the
// buffer" or "cannot be read"; empty when that read succeeded.
std::string_view NELTO_READ_PROBLEM();

// Grid.
void CG_NELTO_GOTOGRIDCOORD2D_F(int& ni, int& nj, int& ier);
void CG_NELTO_GETGRIDCOORD2D_F(std::span<double> x, std::span<double> y, int& ier);
void CG_NELTO_READ_GRID_REAL_NODE_F(std::string_view name, std::span<double> values,
                                    int& ier);
void CG_NELTO_READ_GRID_REAL_CELL_F(std::string_view name, std::span<double> values,
                                    int& ier);
void CG_NELTO_READ_GRID_COMPLEX_NODE_F(std::string_view group, std::span<int> values,
                                       int& ier);
void CG_NELTO_READ_GRID_COMPLEX_CELL_F(std::string_view group, std::span<int> values,
                                       int& ier);
void CG_NELTO_WRITEGRIDCOORD3D_F(int ni, int nj, int nk, std::span<const double> x,
                                 std::span<const double> y, std::span<const double> z,
                                 int& ier);

// Result records.
void NELTO_WRITE_SOL_START_F(std::string_view path, int& ier);
void CG_NELTO_WRITE_SOL_TIME_F(double time, int& ier);
void CG_NELTO_WRITE_SOL_REAL_F(std::string_view name, std::span<const double> values,
                               int& ier);
void CG_NELTO_WRITE_SOL_BASEITERATIVE_REAL_F(std::string_view name, double value,
                                             int& ier);
void NELTO_WRITE_SOL_END_F(std::string_view path, int& ier);
void CG_NELTO_FLUSH_F(std::string_view path, int& fid, int& ier);

// Run control. The cancel request is the file "<project path>.cancel": answered with 1, it
// is removed, and the console says that the solver stops on request. The host's lock is the
// file "<project path>.lock" under a flock of its holder (project_lock.h): a file that no
// live process holds holds no one.
void NELTO_CHECK_CANCEL_F(int& flag);                    // 1 = stop asked
void NELTO_CHECK_LOCK_F(std::string_view path, int& flag); // 1 held, 0 free, 2 check failed
