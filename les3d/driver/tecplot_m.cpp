// Tecplot ASCII point files: one ordered zone over the grid nodes with x, y, z, the node
// means of u, v, w, vorticity and Q, masked at or below the mean cell-centre bed.
#include "tecplot_m.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "console.h"
#include "fields_m.h"
#include "platform.h"
#include "text_format.h"
#include "whole_file.h"

namespace les3d {

// A negative zero compares equal to 0.0 and is replaced by +0.0, so the name shows 0 rather than
// -0; "%.0f" prints every integer digit of itec, so outpath "out", outfile "run" and itec 12 give
// out/run12.plt.
std::string tecplot_file_name(const std::string& outpath, const std::string& outfile, double itec) {
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.0f", itec == 0.0 ? 0.0 : itec);
  return outpath + "/" + outfile + digits + ".plt";
}

// Prints the path, waits for Enter, then throws RunStop with status 1, so the run ends with a
// non-zero exit status.
void output_file_failed(const std::string& path) {
  print_line({"ERROR : Failed to write the file " + path + " ..."});
  platform::wait_for_enter();
  throw RunStop{1};
}

void TECPLOTOUT(const std::string& outpath, const std::string& outfile, double itec) {
  WholeFile out(tecplot_file_name(outpath, outfile, itec));
  out.write(textfmt::list_line({"TITLE = \"3D Navier-Stockes Equations\" "}));
  out.write(textfmt::list_line({"VARIABLES = x, y, z, u, v, w, vort, Q "}));
  // These are node counts, one more than the cells in each direction: imax = 40 gives i=41.
  out.write(textfmt::list_line({"ZONE , i=", std::int64_t{imax + 1}, " j= ",
                                std::int64_t{jmax + 1}, " K= ", std::int64_t{kmax + 1},
                                ", F=POINT"}));
  // i is the innermost loop, so the lines follow the zone's i-fastest order.
  for (int k = 0; k <= kmax; ++k) {
    for (int j = 0; j <= jmax; ++j) {
      for (int i = 0; i <= imax; ++i) {
        const double x = static_cast<double>(i) * dx + xmin;
        const double y = static_cast<double>(j) * dy + ymin;
        const double z = static_cast<double>(k) * dz + zmin;
        // Each component is the mean of its four values that share the node's index along its own
        // direction and surround the node in the other two.
        double un = 0.25 * (u(i, j, k) + u(i, j + 1, k) + u(i, j, k + 1) + u(i, j + 1, k + 1));
        double vn = 0.25 * (v(i, j, k) + v(i + 1, j, k) + v(i, j, k + 1) + v(i + 1, j, k + 1));
        double wn = 0.25 * (w(i, j, k) + w(i + 1, j, k) + w(i, j + 1, k) + w(i + 1, j + 1, k));
        const auto corner_mean = [&](const Field& f) {
          return 0.125 * (f(i, j, k) + f(i + 1, j, k) + f(i, j + 1, k) + f(i + 1, j + 1, k) +
                          f(i, j, k + 1) + f(i + 1, j, k + 1) + f(i, j + 1, k + 1) +
                          f(i + 1, j + 1, k + 1));
        };
        double vort = corner_mean(vorticity);
        double q = corner_mean(coherent);
        // The node is masked against the mean of the four cell-centre beds around its column, not
        // against zbnode.
        const double zbc = 0.25 * (zb(i, j) + zb(i + 1, j) + zb(i, j + 1) + zb(i + 1, j + 1));
        if (z <= zbc) un = vn = wn = vort = q = 0.0;
        out.write(textfmt::format("(8(F20.10,2X))", {x, y, z, un, vn, wn, vort, q}));
      }
    }
  }
  out.finish();
}

}  // namespace les3d
