// The hot-start file: list-directed records of the step, the time, phi of every level, the
// velocities with their right-hand sides and eddy viscosity, the bed and the point list.
// Written to a temporary name and renamed, so that a run stopped while writing keeps the
// previous file; read back only from a file that exists, with every record checked.
#include "hotstart_m.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "fields_m.h"
#include "main_program.h"
#include "multigridp_m.h"
#include "tecplot_m.h"
#include "text_format.h"
#include "whole_file.h"

namespace les3d {

std::string hotstart_file_name(const std::string& outpath, const std::string& outfile) {
  return outpath + "/" + outfile + ".dat";
}

void HOTWRITE(int step_now, double time_now, const std::string& outpath,
              const std::string& outfile) {
  WholeFile out(hotstart_file_name(outpath, outfile));
  out.write(textfmt::list_line({std::int64_t{step_now}, time_now}));
  for (int l = lmin; l <= 0; ++l) {
    const Field& phi = mglevel(l).phi;
    for (int k = phi.k_lo(); k <= phi.k_hi(); ++k) {
      for (int j = phi.j_lo(); j <= phi.j_hi(); ++j) {
        for (int i = phi.i_lo(); i <= phi.i_hi(); ++i) {
          out.write(textfmt::list_line({phi(i, j, k)}));
        }
      }
    }
  }
  for (int k = 0; k <= kmax + 1; ++k) {
    for (int j = 0; j <= jmax + 1; ++j) {
      for (int i = 0; i <= imax + 1; ++i) {
        out.write(textfmt::list_line({uo(i, j, k), vo(i, j, k), wo(i, j, k), Hu(i, j, k),
                                      Hv(i, j, k), Hw(i, j, k), nut(i, j, k)}));
      }
    }
  }
  for (int j = 0; j <= jmax + 1; ++j) {
    for (int i = 0; i <= imax + 1; ++i) out.write(textfmt::list_line({zb(i, j)}));
  }
  std::int64_t saved = 0;
  for (int m = 1; m <= npoint; ++m) saved += pointflag(m) == 1 ? 1 : 0;
  out.write(textfmt::list_line({saved}));
  for (int m = 1; m <= npoint; ++m) {
    if (pointflag(m) != 1) continue;
    out.write(
        textfmt::list_line({point1(m), point2(m), point3(m), point4(m), point5(m), point6(m)}));
  }
  out.finish();
}

namespace {

// A value that is not a finite number marks a damaged file (no run saves one: a flow that
// breaks down stops before its outputs): its line names the file and the value, then the
// saved-results error.
[[noreturn]] void not_finite(const std::string& startfile, std::string_view what, double value) {
  print_line({"ERROR : The hot-start file " + startfile + " holds " + std::string(what) +
              " that is not a finite number (" + number_text(value) + ") ..."});
  ERRORSTOP(3);
}

// Reads one record of `count` reals, each a finite number; any failure is the saved-results
// error.
std::vector<double> record(textfmt::RecordReader& reader, std::size_t count,
                           const std::string& startfile, std::string_view what) {
  auto values = reader.read(count);
  if (!values) ERRORSTOP(3);
  for (const double value : *values) {
    if (!std::isfinite(value)) not_finite(startfile, what, value);
  }
  return *values;
}

void read_file(std::ifstream& in, const std::string& startfile) {
  textfmt::RecordReader reader(in);
  const textfmt::RecordReader::Field first[] = {textfmt::RecordReader::Field::integer,
                                                textfmt::RecordReader::Field::real};
  const auto header = reader.read_fields(first);
  if (!header) ERRORSTOP(3);
  const std::int64_t saved_step = std::get<std::int64_t>((*header)[0]);
  if (saved_step < std::numeric_limits<int>::min() ||
      saved_step > std::numeric_limits<int>::max()) {
    ERRORSTOP(3);
  }
  step = static_cast<int>(saved_step);
  time = std::get<double>((*header)[1]);
  if (!std::isfinite(time)) not_finite(startfile, "a time", time);
  for (int l = lmin; l <= 0; ++l) {
    Field& phi = mglevel(l).phi;
    for (int k = phi.k_lo(); k <= phi.k_hi(); ++k) {
      for (int j = phi.j_lo(); j <= phi.j_hi(); ++j) {
        for (int i = phi.i_lo(); i <= phi.i_hi(); ++i) {
          phi(i, j, k) = record(reader, 1, startfile, "a value of phi")[0];
        }
      }
    }
  }
  for (int k = 0; k <= kmax + 1; ++k) {
    for (int j = 0; j <= jmax + 1; ++j) {
      for (int i = 0; i <= imax + 1; ++i) {
        const auto r =
            record(reader, 7, startfile, "a velocity, right-hand side or eddy viscosity");
        uo(i, j, k) = r[0];
        vo(i, j, k) = r[1];
        wo(i, j, k) = r[2];
        Hu(i, j, k) = r[3];
        Hv(i, j, k) = r[4];
        Hw(i, j, k) = r[5];
        nut(i, j, k) = r[6];
      }
    }
  }
  u = uo;
  v = vo;
  w = wo;
  // The saved bed within the bound of the project's bed: the nearest-bed-point searches could
  // not measure a bed beyond it, and the run would stop in its first step, after its grid had
  // replaced the records of an earlier run.
  for (int j = 0; j <= jmax + 1; ++j) {
    for (int i = 0; i <= imax + 1; ++i) {
      zb(i, j) = record(reader, 1, startfile, "a bed elevation")[0];
      if (std::abs(zb(i, j)) <= largest_coordinate) continue;
      print_line({"ERROR : The hot-start file " + startfile + " holds a bed elevation (" +
                  number_text(zb(i, j)) + " m) farther than " +
                  number_text(largest_coordinate) + " m from 0 ..."});
      ERRORSTOP(3);
    }
  }
  const auto count = reader.read_ints(1);
  // The point list holds as many entries as it was created with.
  if (!count || (*count)[0] < 0 || (*count)[0] > pointflag.i_hi()) ERRORSTOP(3);
  npoint = static_cast<int>((*count)[0]);
  for (int m = 1; m <= npoint; ++m) {
    const auto r = record(reader, 6, startfile, "a point-list value");
    point1(m) = r[0];
    point2(m) = r[1];
    point3(m) = r[2];
    point4(m) = r[3];
    point5(m) = r[4];
    point6(m) = r[5];
    pointflag(m) = 1;
  }
  // Nothing but blanks may follow: more data than this grid needs means another grid's file.
  for (char ch = 0; in.get(ch);) {
    if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') ERRORSTOP(3);
  }
}

}  // namespace

namespace {

// A start file that is not there to be read: a line naming it and the key, then the
// saved-results error.
[[noreturn]] void cannot_read(const std::string& startfile, std::string_view why) {
  print_line({"ERROR : The hot-start file " + startfile + " (StartfileItm) " + std::string(why) +
              " ..."});
  ERRORSTOP(3);
}

}  // namespace

void HOTREAD(const std::string& startfile) {
  std::error_code ec;
  const auto status = std::filesystem::status(startfile, ec);
  if (!std::filesystem::exists(status)) cannot_read(startfile, "does not exist");
  if (!std::filesystem::is_regular_file(status)) cannot_read(startfile, "is not a regular file");
  std::ifstream in(startfile, std::ios::binary);
  if (!in) cannot_read(startfile, "cannot be opened");
  try {
    read_file(in, startfile);
  } catch (const std::runtime_error&) {
    ERRORSTOP(3);
  }
}

}  // namespace les3d
