// The main program of the 2-D solver: start-up, initial state, the time loop with its
// cadences, and the end of the run. The rules that the main program itself applies to the
// shared tables are exposed for the tests.
#pragma once

#include <functional>
#include <span>
#include <string>

namespace flow2d {

// The whole run; `arguments` are the command-line arguments after the program name. Returns
// the exit status: 0 for a normal end, 1 for every error stop (its files closed first).
int run_2d_flow_solver(std::span<const std::string> arguments);

// Called at the end of every time step, after the divergence test, with the step number, so
// that tests can watch the state tables step by step; an empty function (the default) is
// not called.
void set_step_observer(std::function<void(int)> observer);

// Minimum and rewetting depth of a case whose largest initial depth is `largest_depth`.
struct MinimumDepths {
  double min_depth;
  double rewet_depth;
};
MinimumDepths minimum_depths(double largest_depth);

// Upper bound of the wet-age limits, 100 * max(1, trunc(60 / dt / 100 + 0.51)), as a double
// (the caller refuses a value beyond 32 bits).
double wet_age_cap_value(double time_step);
// Wet-age limit of a node with longest ring edge `longest_edge` (m), bounded by `cap`.
int wet_age_limit_value(double longest_edge, double time_step, int cap);

// Wet-bridge flags, available elements and active nodes from wet_flag and node_ring.
void build_available_elements();
// node_lumped_area: the element_lumped_area entries of the available elements at each node;
// node_water_area: those of every element.
void compute_node_lumped_area();

// Whether an output whose cadence is (first, last, interval) is due at step `step`, its
// next record being number `count`.
bool output_due(int step, int first, int last, int interval, int count);

// The first node whose |velocity_x| or |velocity_y| exceeds 100 m/s (a value that is not a
// number counts as exceeding), 0 when none does.
int divergent_node();

// The console block of a divergence at `node`.
void write_divergence_block(int node);

// The first node and field (depth; with a movable bed also bed elevation and bedload; with
// suspended load also the concentrations) that is not a finite number; `field` null when
// every value is one.
struct NonFiniteField {
  const char* field = nullptr;
  int node = 0;
};
NonFiniteField first_non_finite_field();
// The console block of a run stopped by such a field.
void write_non_finite_block(const NonFiniteField& bad);

}  // namespace flow2d
