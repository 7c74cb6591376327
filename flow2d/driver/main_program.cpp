// The main program: reads the case, prepares the mesh, sets the initial state and runs the
// time loop (momentum half, continuity half, the every-100-step tasks, the outputs on their
// own step grids and the divergence test), then writes the job times and closes the files.
#include "main_program.h"

#include <cgnslib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "bed_step.h"
#include "boundary_tables.h"
#include "console.h"
#include "continuity.h"
#include "dike_breaks.h"
#include "discharge_boundaries.h"
#include "dump_file.h"
#include "element_geometry.h"
#include "element_terms.h"
#include "flow2d_state.h"
#include "level_boundaries.h"
#include "mesh_checks.h"
#include "neltolib.h"
#include "node_neighbours.h"
#include "platform.h"
#include "print_results.h"
#include "project_input.h"
#include "restart_files.h"
#include "result_output.h"
#include "settings_report.h"
#include "suspended_load.h"
#include "velocity_update.h"
#include "wetting_drying.h"

namespace flow2d {

namespace {

constexpr double divergence_speed = 100.0;  // m/s

bool switch_on(int slot, int value = 1) { return run_control.switch_table(slot) == value; }
bool print_file_on() { return run_control.switch_table(1) == 0; }
bool dump_file_on() { return switch_on(5, 22); }
bool restart_input_on() { return switch_on(3, 20); }
bool restart_output_on() { return switch_on(4, 21); }
bool movable_bed() { return switch_on(13); }
bool suspended_load() { return switch_on(12); }

// A case whose deepest initial water is under 1 m takes smaller minimum and rewetting
// depths, in proportion to that depth.
void apply_minimum_depth_rule() {
  double largest = -HUGE_VAL;
  for (int i = 1; i <= mesh.node_count; ++i) largest = std::max(largest, mesh.initial_depth(i));
  if (largest < 1.0) {
    const MinimumDepths d = minimum_depths(largest);
    hydraulics.min_depth = d.min_depth;
    hydraulics.rewet_depth = d.rewet_depth;
  }
}

// Initial wet flags from the initial depths: a depth that is not a number counts as dry.
void set_initial_wet_flags() {
  for (int i = 1; i <= mesh.node_count; ++i) {
    hydraulics.wet_flag(i) = mesh.initial_depth(i) >= hydraulics.min_depth ? 1 : 0;
  }
}

// The reference count of available elements: elements with three wet nodes or a non-zero
// product of the three initial depths (a product that is not a number counts as non-zero).
void count_reference_elements() {
  int count = 0;
  for (int e = 1; e <= mesh.element_count; ++e) {
    const int a = mesh.element_node1(e);
    const int b = mesh.element_node2(e);
    const int c = mesh.element_node3(e);
    const bool all_wet =
        hydraulics.wet_flag(a) == 1 && hydraulics.wet_flag(b) == 1 && hydraulics.wet_flag(c) == 1;
    const double product = mesh.initial_depth(a) * mesh.initial_depth(b) * mesh.initial_depth(c);
    if (all_wet || product != 0.0) ++count;
  }
  hydraulics.initial_available_element_count = count;
}

// The initial state: still water at the initial depths, the bed as read, no sediment moving.
void set_initial_state() {
  const int nodes = mesh.node_count;
  hydraulics.waterline_nodes.count = 0;
  for (int i = 1; i <= nodes; ++i) {
    hydraulics.velocity_x(i) = 0.0;
    hydraulics.velocity_y(i) = 0.0;
    hydraulics.flow_depth(i) = mesh.initial_depth(i);
    sediment.initial_bed_elevation(i) = mesh.bed_elevation(i);
    sediment.total_suspended_concentration(i) = 0.0;
    hydraulics.reserved_node_table1(i) = 0.0;
    hydraulics.reserved_node_table2(i) = 0.0;
    sediment.bed_change(i) = 0.0;
    sediment.bed_change_bedload(i) = 0.0;
    sediment.bed_change_suspended(i) = 0.0;
    sediment.friction_velocity(i) = 0.0;
    hydraulics.speed(i) = 0.0;
    hydraulics.wet_bridge_flag(i) = 0;
    hydraulics.wet_age(i) = 0;
    for (int q = 1; q <= sediment.class_count; ++q) {
      sediment.suspended_concentration(i, q) = 0.0;
      sediment.pickup_rate(i, q) = 0.0;
      sediment.reference_concentration(i, q) = 0.0;
    }
    for (int k = 1; k <= bed_layers; ++k) {
      sediment.layer_thickness(i, k) = sediment.sediment_parameters.exchange_thickness;
    }
  }
  for (int b = 1; b <= open_boundaries.open_boundary_count; ++b) {
    for (int p = 1; p <= open_boundaries.open_boundary_node_count(b); ++p) {
      for (int q = 1; q <= sediment.class_count; ++q) {
        sediment.boundary_class_concentration(b, p, q) = 0.0;
      }
    }
  }
}

// Layers, fractions and erodible amounts of a movable bed at the start.
void set_movable_bed_start() {
  const int nodes = mesh.node_count;
  const int classes = sediment.class_count;
  const double ddm = sediment.sediment_parameters.exchange_thickness;
  if (classes >= 2) {
    for (int i = 1; i <= nodes; ++i) {
      const double s = std::abs(conditions.scour_limit(i));
      double above = 0.0;
      for (int k = 1; k <= bed_layers; ++k) {
        const double below = above + ddm;
        double thickness = 0.0;
        if (s > below) {
          thickness = ddm;
        } else if (above < s && s <= below) {
          thickness = s - above;
        }
        sediment.layer_thickness(i, k) = thickness;
        above += ddm;
      }
    }
    for (int k = 1; k <= bed_layers; ++k) {
      for (int i = 1; i <= nodes; ++i) {
        const bool present = sediment.layer_thickness(i, k) >= single_0_001;
        for (int q = 1; q <= classes; ++q) {
          sediment.layer_fraction(i, q, k) =
              present ? sediment.grain_content(i, q) * single_0_01 : 0.0;
        }
      }
    }
    for (int q = 1; q <= classes; ++q) {
      for (int i = 1; i <= nodes; ++i) {
        sediment.class_erodible_amount(i, q) =
            -sediment.layer_thickness(i, 1) * sediment.layer_fraction(i, q, 1);
      }
    }
  } else {
    for (int i = 1; i <= nodes; ++i) {
      sediment.class_erodible_amount(i, 1) = conditions.scour_limit(i);
      sediment.layer_fraction(i, 1, 1) = sediment.grain_content(i, 1) * single_0_01;
    }
  }
  for (int n = 1; n <= sediment.sediment_supply_nodes.count; ++n) {
    sediment.sediment_supply_nodes.ratio(n) *= single_0_01;
  }
  if (suspended_load()) {
    for (int b = 1; b <= open_boundaries.open_boundary_count; ++b) {
      sediment.suspended_boundary_settings.ratio(b) *= single_0_01;
    }
  }
}

// Wet-age limits, the wet/dry and bed-step counters.
void set_wet_age_limits() {
  const double dt = run_control.time_step;
  const double cap = wet_age_cap_value(dt);
  if (!(cap <= static_cast<double>(INT_MAX))) {
    refuse_input({"TIME STEP DLETA_T TOO SMALL : THE WET-AGE LIMIT EXCEEDS 2147483647 STEPS"});
  }
  hydraulics.wet_age_cap = static_cast<int>(cap);
  run_control.step_period = 100;
  run_control.wet_dry_step_counter = 0;
  run_control.inflow_wetted_ground = false;
  run_control.sediment_step_counter = 0;
  hydraulics.available_element_count = 0;
  for (int i = 1; i <= mesh.node_count; ++i) {
    hydraulics.wet_age_limit(i) =
        wet_age_limit_value(neighbours.node_ring.longest_edge(i), dt, hydraulics.wet_age_cap);
    hydraulics.wet_age(i) = 1;
  }
}

// The bed time step (100 time steps) and the factors of the Exner update and settling.
void set_bed_step_factors() {
  BedStep& bs = run_control.bed_step;
  const SedimentParameters& sp = sediment.sediment_parameters;
  bs.time_step = 100.0 * run_control.time_step;
  bs.interval = 100;
  run_control.exner_factor.companion = std::sqrt(1.0 / (sp.static_friction * sp.kinetic_friction));
  run_control.exner_factor.factor = -bs.time_step / (1.0 - single_0_01 * sp.porosity);
  if (suspended_load()) {
    for (int q = 1; q <= sediment.class_count; ++q) {
      sediment.class_settling_factor(q) =
          -sediment.class_constants.fall_velocity(q) * run_control.exner_factor.factor;
    }
  }
}

// The start-time warning of a run without restart input.
void write_start_time_warning() {
  const char* format =
      "(///5X,' WARNNING  ---  START TIME AT ',F15.3,'  SEC ,    BUT RESTART FILE TIME AT ',"
      "F15.3,' SEC')";
  console_format(format, {run_control.start_time, 0.0});
  file_format(open_files.print_file, format, {run_control.start_time, 0.0});
}

// Vegetation values as the momentum terms use them.
void transform_vegetation() {
  ElementGeometry& g = geometry;
  if (g.vegetation_resistance_cell_count > 0) {
    for (int e = 1; e <= mesh.element_count; ++e) {
      const double r = g.element_vegetation_resistance(e);
      if (r != 0.0) g.element_vegetation_resistance(e) = 0.5 * r * g.element_vegetation_unit(e);
    }
  }
  if (g.vegetation_density_cell_count > 0) {
    for (int e = 1; e <= mesh.element_count; ++e) {
      const double d = g.element_vegetation_density(e);
      if (d != 0.0) g.element_vegetation_density(e) = gravity / (d * d);
    }
  }
}

void zero_velocity_of_inactive_wet_nodes() {
  for (int i = 1; i <= mesh.node_count; ++i) {
    if (hydraulics.wet_flag(i) == 1 && hydraulics.active_node_flag(i) != 1) {
      hydraulics.velocity_x(i) = 0.0;
      hydraulics.velocity_y(i) = 0.0;
    }
  }
}

void update_speed() {
  for (int i = 1; i <= mesh.node_count; ++i) {
    const double u = hydraulics.velocity_x(i);
    const double v = hydraulics.velocity_y(i);
    hydraulics.speed(i) = hydraulics.active_node_flag(i) == 1 ? std::sqrt(u * u + v * v) : 0.0;
  }
}

void fill_boundary_concentration_from_nodes() {
  for (int b = 1; b <= open_boundaries.open_boundary_count; ++b) {
    for (int p = 1; p <= open_boundaries.open_boundary_node_count(b); ++p) {
      const int node = open_boundaries.open_boundary_nodes(b, p);
      for (int q = 1; q <= sediment.suspended_class_count; ++q) {
        sediment.boundary_class_concentration(b, p, q) = sediment.suspended_concentration(node, q);
      }
    }
  }
}

// When every node is dry at the start, the first of an inflow kind's entries that brings water
// at some time of its hydrograph; 0 when there is water somewhere or no entry brings any.
int first_inflow_onto_dry_ground(const InflowKind& kind, int entries) {
  for (int i = 1; i <= mesh.node_count; ++i) {
    if (hydraulics.wet_flag(i) == 1) return 0;
  }
  for (int e = 1; e <= entries; ++e) {
    for (int r = 1; r <= kind.hydrograph_length(e); ++r) {
      if (kind.discharge(e, r) > 0.0) return e;
    }
  }
  return 0;
}

// A land inflow needs water somewhere at the start: on ground that is dry everywhere the
// minimum depth is that of a dry domain (0.0005 m), the inflow node is wetted only to it and
// the inflow velocity Q / A of that section (200 m/s for 1 m3/s over 10 m edges) is more than
// the depth can carry: the run diverges.
void refuse_land_inflow_onto_dry_ground() {
  const InflowKind& land = inflow_groups.land_boundary;
  const int e = first_inflow_onto_dry_ground(land, group_counts.land_inflow_entries);
  if (e == 0) return;
  refuse_input({"LAND-BOUNDARY INFLOW ON NODE " + std::to_string(land.place(e)) +
                    " : EVERY NODE IS DRY AT THE START",
                "THE INFLOW WOULD ENTER A SECTION OF THE MINIMUM DEPTH OF A DRY DOMAIN "
                "AT A SPEED Q / A THAT SO SHALLOW A SECTION CANNOT CARRY",
                "START WITH WATER IN THE DOMAIN: A POND 1 M DEEP OR MORE SOMEWHERE KEEPS THE "
                "MINIMUM DEPTH AT 0.05 M"});
}

// A bed inflow needs water somewhere at the start too: on ground that is dry everywhere its
// water spreads as a sheet of the minimum depth of a dry domain (0.0005 m), which the flow over
// it cannot follow at any step (a smaller step breaks down sooner): the run diverges.
void refuse_bed_inflow_onto_dry_ground() {
  const InflowKind& bed = inflow_groups.bottom;
  const int e = first_inflow_onto_dry_ground(bed, group_counts.bottom_inflow_entries);
  if (e == 0) return;
  refuse_input({"BED INFLOW ON ELEMENT " + std::to_string(bed.place(e)) +
                    " : EVERY NODE IS DRY AT THE START",
                "THE INFLOW WOULD SPREAD AS A SHEET OF THE MINIMUM DEPTH OF A DRY DOMAIN "
                "(0.0005 M), TOO THIN FOR THE FLOW OVER IT TO STAY STABLE",
                "START WITH WATER IN THE DOMAIN: A POND 1 M DEEP OR MORE SOMEWHERE KEEPS THE "
                "MINIMUM DEPTH AT 0.05 M"});
}

// The initial conditions, in their order. The next dump step is counted in 64 bits: a first
// step plus an interval near the 32-bit limit must not wrap.
void set_initial_conditions(std::int64_t& next_dump_step) {
  const BoundaryListCounts& lists = boundary_list_counts;
  if (run_control.switch_table(15) > 0) transform_vegetation();
  next_dump_step = dump_file_on() ? run_control.output_cadences.dump_first : 0;
  if (switch_on(16)) set_up_dike_breaks();
  if (switch_on(14)) set_up_wind_stress();
  if (!restart_input_on()) {
    if (lists.tide_count > 0) apply_tide_boundary();
    if (lists.level_count > 0 || lists.inflow_level_count > 0) apply_level_series_boundary();
    if (suspended_load()) {
      fill_boundary_concentration_from_nodes();
      set_boundary_concentration();
    }
  }
  if (switch_on(11)) refuse_bed_inflow_onto_dry_ground();
  if (switch_on(10)) {
    build_land_boundary_links();
    refuse_land_inflow_onto_dry_ground();
    // A run that continues from a restart file starts from the velocities the inflow gave its
    // nodes in the last step before the file was written. Here, before the wet domain is
    // built, every node counts as outside it and the inflow would stop its nodes.
    const bool continues = restart_input_on() && run_control.start_time > single_0_0001;
    if (!continues) apply_land_inflow();
  }
  fill_element_lumped_area();
  fill_element_node_level();
  if (switch_on(14)) fill_element_wind_force();
  build_available_elements();
  zero_velocity_of_inactive_wet_nodes();
  find_waterline_nodes();
  if (!restart_input_on()) {
    if (lists.discharge_count > 0) apply_discharge_boundary();
    if (lists.hq_count > 0) apply_hq_boundary();
  }
  compute_node_lumped_area();
  fill_element_node_velocities();
  if (suspended_load()) fill_element_node_concentration();
  update_speed();
}

// The start time: a run from time 0 without restart input, or the restart file's state.
void handle_start_time() {
  if (!restart_input_on()) {
    run_control.current_time = 0.0;
    if (run_control.start_time != 0.0) {
      write_start_time_warning();
      stop_run();
    }
    return;
  }
  read_restart_file();
  RunControl& rc = run_control;
  rc.current_time = rc.start_time;
  const int nodes = mesh.node_count;
  if (rc.start_time > single_0_0001) {
    if (print_file_on()) {
      file_format(open_files.print_file, "(///10X,'Input from RESTART FILE ')");
      print_flow_results(hydraulics.wet_flag);
    }
  } else {
    // A run from time zero keeps only the bed, the wet flags and the layers of the file.
    for (int i = 1; i <= nodes; ++i) {
      hydraulics.velocity_x(i) = 0.0;
      hydraulics.velocity_y(i) = 0.0;
      hydraulics.reserved_node_table1(i) = 0.0;
      hydraulics.reserved_node_table2(i) = 0.0;
      hydraulics.flow_depth(i) = mesh.initial_depth(i);
      sediment.bed_change(i) = 0.0;
    }
    if (suspended_load()) {
      for (int q = 1; q <= sediment.class_count; ++q) {
        for (int i = 1; i <= nodes; ++i) {
          sediment.suspended_concentration(i, q) = sediment.initial_concentration;
        }
      }
    }
  }
  if (movable_bed()) {
    if (sediment.class_count >= 2) {
      for (int q = 1; q <= sediment.class_count; ++q) {
        for (int i = 1; i <= nodes; ++i) {
          sediment.class_erodible_amount(i, q) =
              -sediment.layer_thickness(i, 1) * sediment.layer_fraction(i, q, 1);
        }
      }
    } else {
      for (int i = 1; i <= nodes; ++i) {
        sediment.class_erodible_amount(i, 1) = conditions.scour_limit(i) - sediment.bed_change(i);
      }
    }
  }
}

// The concentration of all suspended classes together at every node.
void sum_suspended_concentration() {
  for (int i = 1; i <= mesh.node_count; ++i) {
    double sum = 0.0;
    for (int q = 1; q <= sediment.suspended_class_count; ++q) {
      sum += sediment.suspended_concentration(i, q);
    }
    sediment.total_suspended_concentration(i) = sum;
  }
}

// The momentum half of a time step.
void momentum_half() {
  compute_element_averages();
  compute_element_diffusion();
  update_nodal_velocity();
  if (suspended_load()) update_suspended_concentration();
  if (boundary_list_counts.discharge_count > 0) apply_discharge_boundary(true);
  if (boundary_list_counts.hq_count > 0) hold_hq_outflow();
  apply_waterline_velocity();
  hold_chains_without_condition();
  if (switch_on(10)) apply_land_inflow(true);
  fill_element_node_velocities();
  if (suspended_load()) {
    set_boundary_concentration();
    sum_suspended_concentration();
    fill_element_node_concentration();
  }
}

// The continuity half of a time step.
void continuity_half() {
  const BoundaryListCounts& lists = boundary_list_counts;
  if (suspended_load()) hold_depth_for_suspended_grains();
  if (switch_on(11)) apply_bottom_inflow();
  sum_continuity_terms();
  update_depth_continuity();
  if (lists.tide_count > 0) apply_tide_boundary();
  if (lists.level_count > 0 || lists.inflow_level_count > 0) apply_level_series_boundary();
  if (lists.hq_count > 0) apply_hq_boundary();
  for (int i = 1; i <= mesh.node_count; ++i) hydraulics.wet_dry_exchange_rate(i) = 0.0;
  if (suspended_load()) {
    carry_suspended_grains_to_new_depth();
    sum_suspended_concentration();
    fill_element_node_concentration();
  }
}

// The wet domain renewed after nodes changed state: the available elements, the node areas,
// with `exchange` the water (and grains) the changed nodes take from or give to the wet
// elements around them, the waterline and the element velocities and concentrations.
void renew_wet_domain(bool exchange) {
  build_available_elements();
  compute_node_lumped_area();
  if (exchange) {
    if (suspended_load()) hold_depth_for_suspended_grains();
    settle_wet_dry_exchange();
    if (suspended_load()) carry_suspended_grains_to_new_depth();
  }
  find_waterline_nodes();
  zero_velocity_of_inactive_wet_nodes();
  fill_element_node_velocities();
  if (suspended_load()) fill_element_node_concentration();
}

// The wet/dry tasks of every step_period steps.
void wet_dry_tasks() {
  if (switch_on(16)) apply_dike_breaks();
  rewet_dry_nodes();
  renew_wet_domain(true);
  run_control.wet_dry_step_counter = 0;
  run_control.inflow_wetted_ground = false;
}

// Between the wet/dry tasks, the dry ground an inflow's water has reached joins the wet
// domain at the end of the step: the ground the inflow itself has given the minimum depth,
// and the ground its water stands above, which gets the minimum depth from the wet elements
// around it. No other node is wetted or dried, and the cadence of the tasks is kept.
void join_inflow_wetted_ground() {
  const bool flooded = flood_from_inflow_fed_nodes();
  if (!flooded && !run_control.inflow_wetted_ground) return;
  renew_wet_domain(flooded);
  run_control.inflow_wetted_ground = false;
}

// One result record in the project file. The lock is asked once and its answer not used; a
// failed bracket or time write stops the run.
void write_project_record() {
  int flag = 0;
  NELTO_CHECK_LOCK_F(run_texts.project_path, flag);
  int ier = 0;
  NELTO_WRITE_SOL_START_F(run_texts.project_path, ier);
  if (ier != 0) {
    console_format("(///' RESULT RECORD ERROR : NELTO_WRITE_SOL_START_F RETURNED ',I11)",
                   {std::int64_t{ier}});
    stop_run();
  }
  write_solution_results();
  NELTO_WRITE_SOL_END_F(run_texts.project_path, ier);
  if (ier != 0) {
    console_format("(///' RESULT RECORD ERROR : NELTO_WRITE_SOL_END_F RETURNED ',I11)",
                   {std::int64_t{ier}});
    stop_run();
  }
}

std::function<void(int)> step_observer;

void time_loop(const RecordCadence& records, std::int64_t& next_dump_step, bool& diverged) {
  RunControl& rc = run_control;
  const OutputCadences& oc = rc.output_cadences;
  const double half = rc.time_step / 2.0;
  int record_count = 1;
  int print_count = 1;
  for (int m = 1; m <= rc.step_total; ++m) {
    rc.current_time += half;
    ++rc.sediment_step_counter;
    ++rc.wet_dry_step_counter;
    ++rc.progress_counter;
    momentum_half();
    rc.current_time += half;
    continuity_half();

    if (rc.progress_counter == 100) {
      console_format("(' TIME STEP = ',I10,'   : AVAILABLE ELEMENTS = ',I8,'   : VARY = ',I8)",
                     {std::int64_t{m}, std::int64_t{hydraulics.available_element_count},
                      std::int64_t{hydraulics.available_element_count} -
                          hydraulics.initial_available_element_count});
      rc.progress_counter = 0;
    }
    if (rc.sediment_step_counter == 100) {
      if (movable_bed() && rc.bed_step.first <= m && m <= rc.bed_step.last) {
        compute_sediment_step();
      }
      rc.sediment_step_counter = 0;
    }
    if (rc.wet_dry_step_counter == rc.step_period) {
      wet_dry_tasks();
    } else if (switch_on(10) || switch_on(11)) {
      join_inflow_wetted_ground();
    }
    update_speed();
    for (int i = 1; i <= mesh.node_count; ++i) {
      if (hydraulics.wet_age(i) > 0) ++hydraulics.wet_age(i);
    }
    for (int i = 1; i <= mesh.node_count; ++i) {
      if (hydraulics.wet_age(i) > hydraulics.wet_age_limit(i)) hydraulics.wet_age(i) = 0;
    }
    fill_element_node_level();

    // A field that is no longer a number ends the run before this step's outputs, so that
    // every record written holds numbers.
    const NonFiniteField bad = first_non_finite_field();
    if (bad.field != nullptr) {
      write_non_finite_block(bad);
      diverged = true;
      return;
    }

    if (output_due(m, records.first, records.last, records.interval, record_count)) {
      ++record_count;
      write_project_record();
    }
    if (output_due(m, oc.print_first, oc.print_last, oc.print_interval, print_count)) {
      ++print_count;
      if (print_file_on()) print_flow_results(hydraulics.active_node_flag);
      if (movable_bed() && rc.bed_step.first <= m && m <= rc.bed_step.last) print_bed_results();
    }
    if (dump_file_on() && m == next_dump_step) {
      write_dump_record();
      next_dump_step += oc.dump_interval;
    }
    if (m == rc.step_total && restart_output_on()) write_restart_file();

    const int node = divergent_node();
    if (node != 0) {
      write_divergence_block(node);
      diverged = true;
      return;
    }
    if (step_observer) step_observer(m);
  }
}

void write_job_times(const std::string& start, const std::string& end) {
  const char* format =
      "(///5X,' JOB START TIME IS        : ',A/5X,' JOB END TIME IS          : ',A)";
  file_format(open_files.print_file, format, {start, end});
  console_format(format, {start, end});
}

// Closes the dump, print and project files; false when the print file's close failed (its
// error written).
bool close_files(int& file_id) {
  if (open_files.dump_file != nullptr) std::fclose(open_files.dump_file);
  open_files.dump_file = nullptr;
  const bool print_closed = close_print_file();
  if (file_id != 0) cg_close(file_id);
  file_id = 0;
  return print_closed;
}

int run(std::span<const std::string> arguments, int& file_id) {
  // Flush-to-zero, job start time, defaults.
  platform::enable_flush_to_zero();
  const std::string job_start_time = platform::time_of_day();
  hydraulics.min_depth = single_0_05;
  hydraulics.rewet_depth = single_0_1;
  run_control.switch_table(17) = 8;

  // The case.
  RecordCadence records;
  read_project_input(arguments, file_id, records);

  // Mesh checks, wet flags, reference count, geometry, dump header.
  apply_minimum_depth_rule();
  classify_boundary_nodes();
  report_coincident_nodes();
  census_node_codes();
  set_initial_wet_flags();
  check_duplicate_elements();
  check_shared_edges();
  count_reference_elements();
  compute_element_geometry();
  store_triangle_tables();
  if (dump_file_on()) write_dump_header_and_mesh_files();

  // Initial state, bed, neighbour tables, wet ages, bed factors, settings report.
  set_initial_state();
  if (movable_bed()) set_movable_bed_start();
  build_node_neighbours();
  prepare_boundary_and_element_tables();
  set_wet_age_limits();
  if (movable_bed()) set_bed_step_factors();
  if (print_file_on()) write_settings_report();

  // Start time and initial conditions. A restart output that could not be written is found
  // here, before the time loop.
  if (restart_output_on()) check_restart_output_target();
  handle_start_time();
  std::int64_t next_dump_step = 0;
  set_initial_conditions(next_dump_step);

  bool diverged = false;
  time_loop(records, next_dump_step, diverged);
  if (diverged) {
    close_files(file_id);
    return 1;
  }

  const std::string job_end_time = platform::time_of_day();
  write_job_times(job_start_time, job_end_time);
  return close_files(file_id) ? 0 : 1;
}

}  // namespace

void set_step_observer(std::function<void(int)> observer) { step_observer = std::move(observer); }

MinimumDepths minimum_depths(double largest_depth) {
  const double h = std::max(single_0_05 * largest_depth, 0.0005);
  return {h, 1.5 * h};
}

double wet_age_cap_value(double time_step) {
  return 100.0 * std::max(1.0, std::trunc(60.0 / time_step / 100.0 + single_0_51));
}

int wet_age_limit_value(double longest_edge, double time_step, int cap) {
  const double limit =
      10.0 * std::trunc((2.0 * longest_edge / time_step + static_cast<double>(cap / 2)) / 10.0 +
                        single_0_05);
  return limit < static_cast<double>(cap) ? static_cast<int>(limit) : cap;
}

void build_available_elements() {
  HydraulicState& h = hydraulics;
  const NodeRing& ring = neighbours.node_ring;
  const int nodes = mesh.node_count;
  for (int i = 1; i <= nodes; ++i) {
    h.active_node_flag(i) = 0;
    h.wet_bridge_flag(i) = 0;
  }
  for (int i = 1; i <= nodes; ++i) {
    if (h.wet_flag(i) != 1) continue;
    const int m = ring.count(i);
    for (int k = 1; k <= m; ++k) h.ring_wet_pattern(i, k) = h.wet_flag(ring.list(i, k));
    if (m >= 1 && mesh.node_code(i) >= 1 && mesh.node_code(i) <= 3) {
      h.ring_wet_pattern(i, 1) = 0;
      h.ring_wet_pattern(i, m) = 0;
    }
    int stretch_ends = 0;
    for (int k = 2; k <= m - 1; ++k) {
      if (h.ring_wet_pattern(i, k - 1) == 1 && h.ring_wet_pattern(i, k) == 1 &&
          h.ring_wet_pattern(i, k + 1) == 0) {
        ++stretch_ends;
      }
    }
    if (stretch_ends >= 2) h.wet_bridge_flag(i) = 1;
  }
  int count = 0;
  for (int e = 1; e <= mesh.element_count; ++e) {
    const int a = mesh.element_node1(e);
    const int b = mesh.element_node2(e);
    const int c = mesh.element_node3(e);
    const bool wet = h.wet_flag(a) == 1 && h.wet_flag(b) == 1 && h.wet_flag(c) == 1;
    const bool bridge =
        h.wet_bridge_flag(a) == 1 || h.wet_bridge_flag(b) == 1 || h.wet_bridge_flag(c) == 1;
    if (!wet || bridge) continue;
    ++count;
    h.available_elements.element(count) = e;
    h.available_elements.node1(count) = a;
    h.available_elements.node2(count) = b;
    h.available_elements.node3(count) = c;
    h.active_node_flag(a) = 1;
    h.active_node_flag(b) = 1;
    h.active_node_flag(c) = 1;
  }
  h.available_element_count = count;
}

void compute_node_lumped_area() {
  HydraulicState& h = hydraulics;
  for (int i = 1; i <= mesh.node_count; ++i) h.node_lumped_area(i) = 0.0;
  for (int n = 1; n <= h.available_element_count; ++n) {
    const int e = h.available_elements.element(n);
    h.node_lumped_area(h.available_elements.node1(n)) += element_work.element_lumped_area(e, 1);
    h.node_lumped_area(h.available_elements.node2(n)) += element_work.element_lumped_area(e, 2);
    h.node_lumped_area(h.available_elements.node3(n)) += element_work.element_lumped_area(e, 3);
  }
  for (int i = 1; i <= mesh.node_count; ++i) h.node_water_area(i) = 0.0;
  for (int e = 1; e <= mesh.element_count; ++e) {
    h.node_water_area(mesh.element_node1(e)) += element_work.element_lumped_area(e, 1);
    h.node_water_area(mesh.element_node2(e)) += element_work.element_lumped_area(e, 2);
    h.node_water_area(mesh.element_node3(e)) += element_work.element_lumped_area(e, 3);
  }
  find_closed_edges();
  label_wet_bodies();
}

bool output_due(int step, int first, int last, int interval, int count) {
  if (step < first || step > last) return false;
  return static_cast<std::int64_t>(step) ==
         static_cast<std::int64_t>(first) +
             static_cast<std::int64_t>(count - 1) * static_cast<std::int64_t>(interval);
}

int divergent_node() {
  for (int i = 1; i <= mesh.node_count; ++i) {
    // Written so that a value that is not a number counts as above the limit.
    if (!(std::abs(hydraulics.velocity_x(i)) <= divergence_speed) ||
        !(std::abs(hydraulics.velocity_y(i)) <= divergence_speed)) {
      return i;
    }
  }
  return 0;
}

NonFiniteField first_non_finite_field() {
  const HydraulicState& h = hydraulics;
  const Sediment& sd = sediment;
  const bool movable = run_control.switch_table(13) == 1;
  const bool suspended = movable && run_control.switch_table(12) == 1;
  for (int i = 1; i <= mesh.node_count; ++i) {
    if (!std::isfinite(h.flow_depth(i))) return {"DEPTH", i};
    if (!std::isfinite(mesh.bed_elevation(i))) return {"BED ELEVATION", i};
    if (!movable) continue;
    if (!std::isfinite(sd.bedload_x(i)) || !std::isfinite(sd.bedload_y(i))) return {"BEDLOAD", i};
    if (!suspended) continue;
    for (int q = 1; q <= sd.class_count; ++q) {
      if (!std::isfinite(sd.suspended_concentration(i, q))) return {"SUSPENDED LOAD", i};
    }
  }
  return {};
}

void write_non_finite_block(const NonFiniteField& bad) {
  console_format(
      "(///5X,' TIME  = ',F12.2/5X,' ',A,' IS NOT A NUMBER'/5X,'NODE NUMBER = ',I7/"
      "5X,'X-CORD =',F11.3,5X,'Y-CORD =',F11.3/5X,' CALCULATION STOP !! ')",
      {run_control.current_time, std::string(bad.field), std::int64_t{bad.node},
       mesh.node_x(bad.node), mesh.node_y(bad.node)});
}

void write_divergence_block(int node) {
  console_format(
      "(///5X,' TIME  = ',F12.2/5X,' DO NOT CONVERGE !! '/5X,'NODE NUMBER = ',I7/"
      "5X,'X-CORD =',F11.3,5X,'Y-CORD =',F11.3/5X,' CALCULATION STOP !! '/5X,' GOOD LUCK  !! ')",
      {run_control.current_time, std::int64_t{node}, mesh.node_x(node), mesh.node_y(node)});
}

int run_2d_flow_solver(std::span<const std::string> arguments) {
  reset_state_tables();
  reset_discharge_boundary_work();
  reset_inflow_fed_nodes();
  int file_id = 0;
  int status = 0;
  std::string stop_text;
  try {
    status = run(arguments, file_id);
  } catch (const SolverStop& stop) {
    status = stop.exit_status;
    stop_text = stop.stop_text;
  } catch (const std::bad_alloc&) {
    status = 1;
    stop_text = "OUT OF MEMORY";
  } catch (const std::exception& e) {
    status = 1;
    stop_text = std::string("ERROR : ") + e.what();
  }
  close_files(file_id);
  if (!stop_text.empty()) console_text(stop_text + "\n");
  return status;
}

}  // namespace flow2d
