// The 15 bed layers under each node (several classes only): the exchange layer takes the bed
// step's class changes, is split when too thick and merged with the layer below when too
// thin (the bottom layer refilled from the substrate down to the scour limit); then the
// exchange length, the mean diameter and the critical shear follow the new exchange layer.
#include "bed_layers.h"

#include <algorithm>
#include <cmath>

#include "bed_step.h"
#include "flow2d_state.h"
#include "sediment_constants.h"
#include "sediment_formulas.h"

namespace flow2d {

namespace {

constexpr double no_motion = 9999.0;

void copy_layer(int i, int from, int to) {
  Sediment& sd = sediment;
  sd.layer_thickness(i, to) = sd.layer_thickness(i, from);
  for (int q = 1; q <= sd.class_count; ++q) {
    sd.layer_fraction(i, q, to) = sd.layer_fraction(i, q, from);
  }
}

void clear_fractions(int i, int k) {
  for (int q = 1; q <= sediment.class_count; ++q) sediment.layer_fraction(i, q, k) = 0.0;
}

// Fractions of layer 1 from the given class amounts (m of bed) over the total t > 0: the
// negative amounts dropped, the rest normalised (all 0 when nothing is left).
template <typename Amount>
void normalise_exchange_layer(int i, double t, Amount amount) {
  Sediment& sd = sediment;
  double sum = 0.0;
  for (int q = 1; q <= sd.class_count; ++q) {
    const double f = std::max(0.0, amount(q) / t);
    sd.layer_fraction(i, q, 1) = f;
    sum += f;
  }
  const double factor = sum != 0.0 ? 1.0 / sum : 0.0;
  for (int q = 1; q <= sd.class_count; ++q) sd.layer_fraction(i, q, 1) *= factor;
}

void update_node_layers(int i) {
  Sediment& sd = sediment;
  const BedStepTables& bt = bed_step_tables;
  const double d = sd.sediment_parameters.exchange_thickness;
  if (conditions.scour_limit(i) - sd.bed_change(i) >= 0.0) {
    for (int k = 1; k <= bed_layers; ++k) {
      sd.layer_thickness(i, k) = 0.0;
      clear_fractions(i, k);
    }
    return;
  }
  const double t1 = sd.layer_thickness(i, 1);
  const double t = t1 + sd.bed_change_bedload(i);
  if (t > 0.0) {
    normalise_exchange_layer(
        i, t, [&](int q) { return sd.layer_fraction(i, q, 1) * t1 + bt.class_bed_change(i, q); });
  } else {
    clear_fractions(i, 1);
  }
  sd.layer_thickness(i, 1) = t;

  if (t > layer_push_ratio * d) {
    for (int k = bed_layers; k >= 3; --k) copy_layer(i, k - 1, k);
    sd.layer_thickness(i, 1) = t - d;
    sd.layer_thickness(i, 2) = d;
    for (int q = 1; q <= sd.class_count; ++q) {
      sd.layer_fraction(i, q, 2) = sd.layer_fraction(i, q, 1);
    }
    return;
  }
  if (!(t < layer_pull_ratio * d && sd.layer_thickness(i, 2) > 0.0)) return;

  const double t2 = sd.layer_thickness(i, 2);
  const double total = t + t2;
  if (total > 0.0) {
    normalise_exchange_layer(i, total, [&](int q) {
      return sd.layer_fraction(i, q, 1) * t + sd.layer_fraction(i, q, 2) * t2;
    });
  } else {
    clear_fractions(i, 1);
  }
  sd.layer_thickness(i, 1) = total;
  for (int k = 2; k <= bed_layers - 1; ++k) copy_layer(i, k + 1, k);

  // Bottom of layer 14 relative to the initial bed, against the scour limit.
  double stack = 0.0;
  for (int k = 1; k <= bed_layers - 1; ++k) stack += sd.layer_thickness(i, k);
  const double bottom = sd.bed_change(i) - stack;
  const double limit = conditions.scour_limit(i);
  if (limit < bottom - d) {
    copy_layer(i, bed_layers - 1, bed_layers);
    sd.layer_thickness(i, bed_layers) = d;
  } else if (bottom <= limit) {
    sd.layer_thickness(i, bed_layers) = 0.0;
    clear_fractions(i, bed_layers);
  } else {
    copy_layer(i, bed_layers - 1, bed_layers);
    sd.layer_thickness(i, bed_layers) = std::abs(bottom - limit);
  }
}

}  // namespace

void update_bed_layers() {
  Sediment& sd = sediment;
  const int nodes = mesh.node_count;
  const int classes = sd.class_count;
  for (int i = 1; i <= nodes; ++i) {
    if (hydraulics.active_node_flag(i) == 1) update_node_layers(i);
  }

  // Exchange length: the longest of the classes present in the exchange layer (class 1
  // always counts), at most the layer's thickness, and never negative: erosion by bedload and
  // by suspended load together may leave layer 1 below zero, and a negative length would
  // turn the next bed step's cap and clamp inside out.
  for (int i = 1; i <= nodes; ++i) {
    const double d1 = sd.grain_diameter(1);
    double length = exchange_length_factor(d1) * d1;
    for (int q = 2; q <= classes; ++q) {
      if (sd.layer_fraction(i, q, 1) == 0.0) continue;
      const double d = sd.grain_diameter(q);
      length = std::max(length, exchange_length_factor(d) * d);
    }
    sd.exchange_length(i) = std::max(0.0, std::min(length, sd.layer_thickness(i, 1)));
  }

  // Mean diameter and critical shear of the new exchange layer.
  const double s = sd.sediment_parameters.submerged_density;
  for (int i = 1; i <= nodes; ++i) {
    if (hydraulics.active_node_flag(i) != 1) {
      sd.mean_diameter(i) = 0.0;
      for (int q = 1; q <= classes; ++q) sd.critical_shields(i, q) = no_motion;
      continue;
    }
    double dm = 0.0;
    for (int q = 1; q <= classes; ++q) dm += sd.grain_diameter(q) * sd.layer_fraction(i, q, 1);
    sd.mean_diameter(i) = dm;
    if (!(dm > 0.0)) {
      for (int q = 1; q <= classes; ++q) sd.critical_shields(i, q) = no_motion;
      continue;
    }
    const double tau_m =
        iwagaki_critical_velocity_squared(dm, s, gravity, kinematic_viscosity) / (s * dm * gravity);
    for (int q = 1; q <= classes; ++q) {
      sd.critical_shields(i, q) = hiding_critical_shields(sd.grain_diameter(q), dm, tau_m);
    }
  }
}

}  // namespace flow2d
