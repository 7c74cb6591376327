// The time loop: each step calls the flow core and the immersed-boundary bed in a fixed
// order, prints its progress, writes a result record, a hot-start file and a Tecplot file
// whenever their intervals are crossed, and ends at the end time or on a cancel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "boundary_m.h"
#include "console.h"
#include "correction_m.h"
#include "fields_m.h"
#include "flagdeter_m.h"
#include "forces_m.h"
#include "host_calls.h"
#include "hotstart_m.h"
#include "immersing_m.h"
#include "main_program.h"
#include "multigridp_m.h"
#include "neltolib.h"
#include "smagorinsky_m.h"
#include "tecplot_m.h"
#include "timestep_m.h"
#include "velocity_m.h"
#include "vorticity_m.h"
#include "wall_m.h"

namespace les3d {

namespace {

// ZEROSOLID runs only in steps shorter than this (s).
constexpr double zerosolid_step = 0.0008;

// The explicit predictor carries a velocity across about one cell per step at most: the
// adaptive step keeps that crossing at "cflItm", and a fixed step that lets it grow beyond a
// cell soon ends in an overflow. A velocity that crosses this many cells within one step is
// no longer a flow.
constexpr double largest_cell_crossing = 10.0;

// The number of cells that the fastest velocity of the fluid crosses within the step, over
// the interior faces whose point is fluid (each component against the spacing of its own
// direction). Points inside the bed are left out: they carry no flow, and the projection
// leaves velocities there that nothing reads as such.
double crossing(int i, int j, int k, int component) {
  switch (component) {
    case 0:
      return flagU(i, j, k) == 1 ? std::abs(u(i, j, k)) * dt / dx : 0.0;
    case 1:
      return flagV(i, j, k) == 1 ? std::abs(v(i, j, k)) * dt / dy : 0.0;
    default:
      return flagW(i, j, k) == 1 ? std::abs(w(i, j, k)) * dt / dz : 0.0;
  }
}

double crossing_cells() {
  double cells = 0.0;
#pragma omp parallel for schedule(static) reduction(max : cells)
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) {
        cells = std::max({cells, crossing(i, j, k, 0), crossing(i, j, k, 1), crossing(i, j, k, 2)});
      }
    }
  }
  return cells;
}

// The velocity that crosses `cells` cells, for the message.
double velocity_crossing(double cells) {
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) {
        if (crossing(i, j, k, 0) == cells) return u(i, j, k);
        if (crossing(i, j, k, 1) == cells) return v(i, j, k);
        if (crossing(i, j, k, 2) == cells) return w(i, j, k);
      }
    }
  }
  return 0.0;
}

// Whether the u, v and w codes of a face are all -1 (a no-slip side wall).
bool wall_face(Face face) {
  return bcType[bc_u][face] == -1 && bcType[bc_v][face] == -1 && bcType[bc_w][face] == -1;
}

void side_walls() {
  if (wall_face(south)) WALLS();
  if (wall_face(north)) WALLN();
}

void velocity_ghosts() {
  BOUNDARYU();
  BOUNDARYV();
  BOUNDARYW();
}

void print_progress(int npois) {
  print_line({"Step Number        = ", static_cast<std::int64_t>(step)});
  print_line({"Time Step          = ", dt});
  print_line({"Time               = ", time});
  print_line({"Number of Poisson  = ", static_cast<std::int64_t>(npois)});
  print_line({"Maximum divergence = ", divmax});
  print_line({"Total divergence   = ", divsum});
  print_line({std::string(56, '-')});
}

void write_result_record(MainValues& main) {
  VORTICITY();
  compute_node_fields(main);
  int ier = 0;
  NELTO_WRITE_SOL_START_F(main.projectfile, ier);
  check_write("NELTO_WRITE_SOL_START_F", "", ier);
  print_line({"Writing Nelto output ..."});
  write_record_fields(main);
  NELTO_WRITE_SOL_END_F(main.projectfile, ier);
  check_write("NELTO_WRITE_SOL_END_F", "", ier);
}

}  // namespace

bool output_due(double time_now, double told, double interval) {
  return std::trunc(time_now / interval) != std::trunc(told / interval);
}

void SAVEPREVIOUS() {
  for (int k = 0; k <= kmax + 1; ++k) {
    for (int j = 0; j <= jmax + 1; ++j) {
      for (int i = 0; i <= imax + 1; ++i) {
        uo(i, j, k) = u(i, j, k);
        vo(i, j, k) = v(i, j, k);
        wo(i, j, k) = w(i, j, k);
      }
    }
  }
}

void ZEROSOLID() {
  for (int k = 0; k <= kmax + 1; ++k) {
    for (int j = 0; j <= jmax + 1; ++j) {
      for (int i = 0; i <= imax + 1; ++i) {
        if (flagU(i, j, k) == -1) u(i, j, k) = 0.0;
        if (flagV(i, j, k) == -1) v(i, j, k) = 0.0;
        if (flagW(i, j, k) == -1) w(i, j, k) = 0.0;
        if (flagP(i, j, k) == -1) nut(i, j, k) = 0.0;
      }
    }
  }
}

void time_loop(MainValues& main) {
  for (;;) {
    const double told = time;
    step = step + 1;
    if (main.timetype == 0) TIMESTEP();
    time = time + dt;
    // A time so large that the step no longer changes it would never reach the end time.
    if (time == told) {
      refuse("The time step " + number_text(dt) + " s no longer advances the time " +
             number_text(time) + " s ...");
    }

    // Predictor: eddy viscosity, body force, predicted velocities, walls and bed.
    SMAGORINSKY();
    FORCES();
    XVELOCITY();
    YVELOCITY();
    ZVELOCITY();
    side_walls();
    IMMERSING();
    if (dt < zerosolid_step) ZEROSOLID();
    velocity_ghosts();

    // Projection.
    int npois = 0;
    POISSONP(npois);
    CORRECTION();
    velocity_ghosts();
    DIVERGENCE();

    // Walls and bed again on the corrected field, then the state of the next step.
    side_walls();
    IMMERSING();
    velocity_ghosts();
    SMAGORINSKY();
    FLAGDETER();
    SAVEPREVIOUS();

    print_progress(npois);
    // A divergence that is not a number or infinite means the flow has broken down: the run
    // stops here instead of writing non-finite records until the end time.
    if (!std::isfinite(divsum) || !std::isfinite(divmax)) {
      refuse("The divergence is not finite: the flow has broken down ...");
    }
    // After the projection a cell's net outflow is a small fraction of its volume per step.
    // One that exceeds the whole volume within the step (divergence times step above 1) has
    // no flow left in it: the velocities then multiply from step to step until they
    // overflow, so the run stops before such a state is written.
    if (divmax * dt > 1.0) {
      refuse("The largest divergence " + number_text(divmax) +
             " 1/s empties or fills a cell more than once within the step of " + number_text(dt) +
             " s: the flow has broken down ...");
    }
    if (const double cells = crossing_cells(); cells > largest_cell_crossing) {
      refuse("A velocity of " + number_text(velocity_crossing(cells)) + " m/s crosses " +
             number_text(cells) + " cells within the step of " + number_text(dt) +
             " s: the flow has broken down ...");
    }

    if (output_due(time, told, main.otime)) write_result_record(main);
    if (main.hotout == 1 && output_due(time, told, main.dthotout)) {
      HOTWRITE(step, time, main.outpath, main.outfile);
    }
    if (main.tecplot == 1 && output_due(time, told, main.dttecplot)) {
      VORTICITY();
      const double itec = tecplot_number(time, main.dttecplot);
      TECPLOTOUT(main.outpath, main.outfile, itec);
    }

    if (test_hooks::step_hook) test_hooks::step_hook();
    if (time >= endtime) return;
    int icancel = 0;
    NELTO_CHECK_CANCEL_F(icancel);
    if (icancel == 1) return;
  }
}

}  // namespace les3d
