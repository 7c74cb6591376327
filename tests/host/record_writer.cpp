// A stand-in solver for the record-write tests: writes records through the host library
// as a solver does, each with three fields whose every value is the record number, so that
// a reader can tell a whole record from a torn or mixed one.
//
//   record_writer PROJECT RECORDS PAUSE_MS [HANG_IN_RECORD]
//
// Between two records it pauses PAUSE_MS milliseconds. With HANG_IN_RECORD k it writes the
// first field of record k, creates PROJECT.hanging and waits there for ever (to be killed).
// With RECORD_WRITER_FSIZE set it runs under that file-size limit (bytes), SIGXFSZ ignored,
// so that a write past it fails as on a full disk. With RECORD_WRITER_REST="N:MS" it rests MS
// milliseconds more after every N records (a reader then finds the file quiet for a while).
// With RECORD_WRITER_LAYERS=K it first writes a 3-D grid of K layers over the 2-D grid, as
// les3d does, and its records on that grid.
// Exit status: 0 when every record was written, 3 when a write failed (the host library
// says why on stderr), 2 on bad arguments or a project that cannot be bound.
#include <cgnslib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "neltolib.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  if (const char* fsize = std::getenv("RECORD_WRITER_FSIZE")) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit most{static_cast<rlim_t>(std::atoll(fsize)),
                      static_cast<rlim_t>(std::atoll(fsize))};
    if (::setrlimit(RLIMIT_FSIZE, &most) != 0) return 2;
  }
  const std::string project = argv[1];
  const int records = std::atoi(argv[2]);
  const int pause_ms = std::atoi(argv[3]);
  const int hang = argc > 4 ? std::atoi(argv[4]) : 0;
  int rest_every = 0;
  int rest_ms = 0;
  if (const char* rest = std::getenv("RECORD_WRITER_REST")) {
    if (std::sscanf(rest, "%d:%d", &rest_every, &rest_ms) != 2) return 2;
  }
  int fn = 0;
  if (cg_open(project.c_str(), CG_MODE_MODIFY, &fn) != CG_OK) return 2;
  int ier = 0;
  CG_NELTO_INIT_F(fn, ier);
  int ni = 0;
  int nj = 0;
  CG_NELTO_GOTOGRIDCOORD2D_F(ni, nj, ier);
  if (ier != 0) return 2;
  std::size_t nodes = static_cast<std::size_t>(ni) * static_cast<std::size_t>(nj);
  if (const char* layers = std::getenv("RECORD_WRITER_LAYERS")) {
    const int nk = std::atoi(layers);
    if (nk < 2) return 2;
    nodes *= static_cast<std::size_t>(nk);
    std::vector<double> x(nodes);
    std::vector<double> y(nodes);
    std::vector<double> z(nodes);
    for (std::size_t p = 0; p < nodes; ++p) {
      x[p] = static_cast<double>(p % static_cast<std::size_t>(ni));
      y[p] = static_cast<double>(p / static_cast<std::size_t>(ni) % static_cast<std::size_t>(nj));
      z[p] = static_cast<double>(p / static_cast<std::size_t>(ni * nj));
    }
    CG_NELTO_WRITEGRIDCOORD3D_F(ni, nj, nk, x, y, z, ier);
    if (ier != 0) {
      cg_close(fn);
      std::fprintf(stderr, "record_writer: the 3-D grid could not be written\n");
      return 3;
    }
  }
  std::vector<double> field(nodes);
  int status = 0;
  for (int r = 1; r <= records && status == 0; ++r) {
    NELTO_WRITE_SOL_START_F(project, ier);
    CG_NELTO_WRITE_SOL_TIME_F(10.0 * r, ier);
    if (ier != 0) status = 3;
    for (const char* name : {"Depth", "VelocityX", "VelocityY"}) {
      if (status != 0) break;
      for (double& v : field) v = r;
      CG_NELTO_WRITE_SOL_REAL_F(name, field, ier);
      if (ier != 0) status = 3;
      if (r == hang) {
        std::ofstream(project + ".hanging") << "record " << r << "\n";
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      }
    }
    if (status == 0) {
      CG_NELTO_WRITE_SOL_BASEITERATIVE_REAL_F("Volume", 100.0 * r, ier);
      if (ier != 0) status = 3;
    }
    if (status == 0) {
      NELTO_WRITE_SOL_END_F(project, ier);
      if (ier != 0) status = 3;
    }
    if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    if (rest_every > 0 && r % rest_every == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(rest_ms));
  }
  cg_close(fn);
  if (status != 0) std::fprintf(stderr, "record_writer: a record could not be written\n");
  return status;
}
