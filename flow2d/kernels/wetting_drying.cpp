// Wetting and drying: the wet/dry front (waterline) and, every step_period steps, the nodes
// that become wet or dry.
#include "wetting_drying.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "continuity.h"
#include "flow2d_state.h"
#include "node_neighbours.h"

namespace flow2d {

namespace {

// Per waterline entry its rule. Per element: 1 when available.
struct WaterlineWork {
  std::vector<FrontRule> rule = std::vector<FrontRule>(max_nodes + 1, FrontRule::slide);
  Table1D<int> marker{1, max_nodes};
  Table1D<int> element_available{1, max_elements};
  Table1D<int> ring_active{1, max_ring};
};

// Program-wide work tables of the waterline search (zero pages until written).
WaterlineWork waterline_tables;

// Per node: 1 newly wet, -1 newly dry, 0 unchanged; 1 where a tide or level-series boundary
// imposes the level; a newly wet node's depth before the task and the water each changed node
// gains. Per element: the exchange rate it gives (m/s) and the last node it was counted for.
// Per ring entry: the mark of the neighbour test.
struct RewetWork {
  Table1D<int> change{1, max_nodes};
  Table1D<int> level_held{1, max_nodes};
  Table1D<double> depth_before{1, max_nodes};
  Table1D<double> node_volume{1, max_nodes};
  Table1D<double> exchange_rate{1, max_elements};
  Table1D<int> element_mark{1, max_elements};
  Table1D<int> ring_mark{1, max_ring};
  Table1D<int> from_inflow{1, max_nodes};
  Table1D<int> puddle_of{1, max_nodes};
  // Per node: 1 where, at the last task, the node stayed dry below a wet neighbour's water
  // standing the rewetting depth above its ground.
  Table1D<int> stood_below{1, max_nodes};
  Table1D<double> spare{1, max_nodes};  // m3 a wet node can still give newly wet ground
};

RewetWork rewet_tables;

// Per node: 1 where an inflow has brought water since the last wet/dry task.
Table1D<int> inflow_fed{1, max_nodes};

// Whether two consecutive entries among 1..n-1 of the marked ring are both marked; an
// interior node's ring pairs its last neighbour with its first.
bool consecutive_marks(Table1D<int>& mark, int n, bool interior) {
  mark(1) = interior && n >= 2 ? mark(n - 1) : 0;
  for (int j = 1; j <= n - 2; ++j) {
    if (mark(j) == 1 && mark(j + 1) == 1) return true;
  }
  return false;
}

bool open_code(int code) { return code == 2 || code == 3; }

// Marks the nodes of the tidal and level-series boundaries. Those routines give their wet
// nodes wet age 1 at every update step, just before the wetting test; their water level is
// imposed, not newly arrived, so it floods the dry ground around them whatever its wet age.
void mark_level_held_nodes(Table1D<int>& held) {
  const OpenBoundaries& ob = open_boundaries;
  for (int n = 1; n <= mesh.node_count; ++n) held(n) = 0;
  for (int e = 1; e <= boundary_list_counts.tide_count; ++e) {
    const int k = ob.tide_boundary_list(e);
    for (int j = 1; j <= ob.open_boundary_node_count(k); ++j)
      held(ob.open_boundary_nodes(k, j)) = 1;
  }
  for (int e = 1; e <= boundary_list_counts.level_count; ++e) {
    const int k = ob.level_boundary_list(e);
    for (int j = 1; j <= ob.open_boundary_node_count(k); ++j)
      held(ob.open_boundary_nodes(k, j)) = 1;
  }
}

}  // namespace

void reset_inflow_fed_nodes() { inflow_fed = Table1D<int>{1, max_nodes}; }

void note_inflow_fed_nodes(std::span<const int> nodes) {
  for (const int n : nodes) inflow_fed(n) = 1;
}

namespace {

// A wet node in no available element (a puddle) that flooded its dry neighbours spreads over
// them at once to one water level, where that level stands the minimum depth above each: given
// the minimum depth alone, they would stand below the rewetting depth with their velocities held
// at the waterline and the puddle's own at rest, and its water would never move on.
void level_puddles_with_their_ring(RewetWork& work, int wetted) {
  HydraulicState& h = hydraulics;
  const int nodes = mesh.node_count;
  if (wetted == 0) return;
  // (puddle, node it flooded), grouped by puddle.
  std::vector<std::pair<int, int>> flooded;
  for (int n = 1; n <= nodes; ++n) {
    if (work.change(n) == 1 && work.puddle_of(n) != 0) flooded.emplace_back(work.puddle_of(n), n);
  }
  std::sort(flooded.begin(), flooded.end());
  std::vector<int> group;
  for (std::size_t first = 0; first < flooded.size();) {
    const int k = flooded[first].first;
    group.assign(1, k);
    std::size_t next = first;
    for (; next < flooded.size() && flooded[next].first == k; ++next) {
      group.push_back(flooded[next].second);
    }
    first = next;
    if (work.change(k) != 0 || h.wet_flag(k) != 1) continue;
    double water = 0.0;
    double lowest = mesh.bed_elevation(k) + h.flow_depth(k);
    double highest_bed = mesh.bed_elevation(k);
    for (const int n : group) {
      water += h.flow_depth(n) * h.node_water_area(n);
      lowest = std::min(lowest, mesh.bed_elevation(n) + h.flow_depth(n));
      highest_bed = std::max(highest_bed, mesh.bed_elevation(n));
    }
    const auto held_below = [&](double level) {
      double v = 0.0;
      for (const int n : group) {
        v += std::max(0.0, level - mesh.bed_elevation(n)) * h.node_water_area(n);
      }
      return v;
    };
    // The level that holds the water, by halving between one that holds less and one that
    // holds more.
    double below = lowest;
    double above = mesh.bed_elevation(k) + h.flow_depth(k);
    for (int i = 0; i < 100 && above - below > 1e-12; ++i) {
      const double mid = 0.5 * (below + above);
      (held_below(mid) < water ? below : above) = mid;
    }
    const double level = below;
    if (level - highest_bed < h.min_depth) continue;
    double placed = 0.0;
    for (std::size_t i = 1; i < group.size(); ++i) {
      const int n = group[i];
      h.flow_depth(n) = level - mesh.bed_elevation(n);
      placed += h.flow_depth(n) * h.node_water_area(n);
    }
    h.flow_depth(k) = (water - placed) / h.node_water_area(k);
  }
}

// The wetting and drying tests and the water the changed nodes exchange with the wet elements
// around them; true when a node changed. `inflow_only`: only the wetting test, with the nodes
// an inflow feeds as the sole sources (between the tasks, at the end of a step).
bool rewet_nodes(bool inflow_only) {
  RewetWork& work = rewet_tables;
  HydraulicState& h = hydraulics;
  const NodeRing& ring = neighbours.node_ring;
  const int nodes = mesh.node_count;
  const double hmin = h.min_depth;
  const double hr = h.rewet_depth;
  const bool suspended = run_control.switch_table(12) == 1;
  const int classes = sediment.class_count;
  const auto level = [&](int m) { return mesh.bed_elevation(m) + h.flow_depth(m); };

  // Both tests read the flags and depths as they were at the start of the call: the changes
  // are kept apart until every node has been tested.
  int wetted = 0;
  int dried = 0;
  for (int n = 1; n <= nodes; ++n) work.change(n) = 0;
  if (!inflow_only) mark_level_held_nodes(work.level_held);
  // A wet neighbour floods once its water has stood for its wet age, or at once where a
  // boundary holds its level or an inflow keeps bringing water: that water is not a wave
  // that has just arrived, and held back it would only pile up on the ground it wetted.
  // Between the tasks an inflow's water floods the ground it stands above as it arrives,
  // however lately that ground dried.
  const auto source = [&](int k) {
    if (inflow_only) return h.wet_flag(k) == 1 && inflow_fed(k) == 1;
    return h.wet_flag(k) == 1 &&
           (h.wet_age(k) == 0 || work.level_held(k) == 1 || inflow_fed(k) == 1);
  };
  // Water that has no other way onto the ground beside it floods that ground from one node: an
  // inflow's, which otherwise stands where it enters, fed faster than the front nodes beside it
  // rise, and that of a wet node in no available element (a puddle), which does not move.
  const NeighbourList& adjacent = neighbours.node_neighbours;
  const auto lone_source = [&](int k) {
    return inflow_fed(k) == 1 || h.active_node_flag(k) != 1;
  };
  // The wet neighbours that can give newly wet ground its minimum depth.
  const auto deep = [&](int k) { return h.wet_flag(k) == 1 && h.flow_depth(k) > hr; };
  // The water each wet node holds above the minimum depth, less what ground flooded by
  // standing water has been promised in this task.
  for (int k = 1; k <= nodes && !inflow_only; ++k) {
    work.spare(k) = h.wet_flag(k) == 1 ? (h.flow_depth(k) - hmin) * h.node_water_area(k) : 0.0;
  }
  const auto take_from_spare = [&](int n) {
    const double need = (hmin - h.flow_depth(n)) * h.node_water_area(n);
    double held = 0.0;
    for (int j = 2; j <= adjacent.count(n); ++j) {
      const int k = adjacent.list(n, j);
      if (deep(k)) held += std::max(0.0, work.spare(k));
    }
    if (!(held > 0.0) || held < need) return false;
    for (int j = 2; j <= adjacent.count(n); ++j) {
      const int k = adjacent.list(n, j);
      if (deep(k)) work.spare(k) -= std::max(0.0, work.spare(k)) * (need / held);
    }
    return true;
  };
  for (int n = 1; n <= nodes; ++n) {
    if (h.wet_flag(n) != 0 || (h.wet_age(n) != 0 && !inflow_only)) {
      if (!inflow_only) work.stood_below(n) = 0;
      continue;
    }
    const int m = ring.count(n);
    for (int j = 2; j <= m - 1; ++j) {
      const int k = ring.list(n, j);
      work.ring_mark(j) = source(k) && level(k) - hr >= mesh.bed_elevation(n);
    }
    const bool paired = consecutive_marks(work.ring_mark, m, mesh.node_code(n) == 0);
    // A lone source floods too, and between the tasks an inflow's water floods, once the wet
    // neighbours deeper than the rewetting depth hold the water that gives the node the
    // minimum depth, which they then give it: taken from further away, it would cross the dry
    // ground between.
    bool lone = false;
    double spare = 0.0;
    work.puddle_of(n) = 0;
    bool below_water = false;
    for (int j = 2; j <= adjacent.count(n); ++j) {
      const int k = adjacent.list(n, j);
      const bool above = source(k) && level(k) - hr >= mesh.bed_elevation(n);
      below_water = below_water || above;
      lone = lone || (above && lone_source(k));
      if (above && h.active_node_flag(k) != 1 && work.puddle_of(n) == 0) work.puddle_of(n) = k;
      if (deep(k)) spare += (h.flow_depth(k) - hmin) * h.node_water_area(k);
    }
    const bool held = spare >= (hmin - h.flow_depth(n)) * h.node_water_area(n);
    bool floods = (paired && !inflow_only) || ((paired || lone) && held);
    // Water that stood the rewetting depth above this dry ground at the last task too, and
    // still does, has had its wet age and a whole task to reach it and has not: the wet
    // neighbours that pair it stay below it (on squares cut round a centre node the centres
    // and corners hold different levels at rest), so it floods from one node, once the deep
    // neighbours still hold its minimum depth after the ground flooded this way earlier in
    // the task has taken its share.
    if (!floods && !inflow_only && below_water && work.stood_below(n) == 1) {
      floods = take_from_spare(n);
    }
    if (!inflow_only) work.stood_below(n) = below_water && !floods ? 1 : 0;
    if (floods) {
      work.change(n) = 1;
      ++wetted;
      work.from_inflow(n) = 0;
      for (int j = 2; j <= adjacent.count(n); ++j) {
        const int k = adjacent.list(n, j);
        if (h.wet_flag(k) == 1 && inflow_fed(k) == 1 && level(k) - hr >= mesh.bed_elevation(n)) {
          work.from_inflow(n) = 1;
        }
      }
    }
  }
  // Most steps between the tasks flood nothing: they leave every table as it is.
  if (inflow_only && wetted == 0) return false;
  // Ground the inflow's water has flooded carries it on further, at the tasks too.
  for (int n = 1; n <= nodes; ++n) {
    if (work.change(n) == 1 && work.from_inflow(n) == 1) inflow_fed(n) = 1;
  }
  for (int n = 1; n <= nodes && !inflow_only; ++n) {
    if (h.wet_flag(n) != 1 || h.wet_age(n) != 0) continue;
    const int m = ring.count(n);
    for (int j = 2; j <= m - 1; ++j) {
      const int k = ring.list(n, j);
      work.ring_mark(j) = h.wet_flag(k) == 1 && level(k) - hmin > mesh.bed_elevation(n);
    }
    if (!consecutive_marks(work.ring_mark, m, mesh.node_code(n) == 0)) {
      work.change(n) = -1;
      ++dried;
    }
  }
  // The wet elements that can take a changed node's water: all three corners wet and staying
  // so, for water given to newly wet ground deeper than the rewetting depth, and in a body of
  // water the node stands in or beside: the elements around reach several elements away, and
  // a separate body there lies across dry ground.
  const int elements = mesh.element_count;
  const NeighbourList& around = neighbours.element_neighbours;
  const NeighbourList& node_elements = neighbours.node_elements;
  const auto beside_body = [&](int n, int body) {
    if (body == 0) return false;
    if (h.active_node_flag(n) == 1 && wet_body(n) == body) return true;
    for (int j = 2; j <= adjacent.count(n); ++j) {
      const int k = adjacent.list(n, j);
      if (h.active_node_flag(k) == 1 && wet_body(k) == body) return true;
    }
    return false;
  };
  const auto qualifies = [&](int n, int f, bool wetting) {
    const int corner[3] = {mesh.element_node1(f), mesh.element_node2(f), mesh.element_node3(f)};
    for (const int c : corner) {
      if (h.wet_flag(c) != 1 || work.change(c) != 0) return false;
      if (wetting && !(h.flow_depth(c) > hr)) return false;
    }
    return h.active_node_flag(corner[0]) == 1 && beside_body(n, wet_body(corner[0]));
  };
  const auto near_element = [&](int n, bool wetting) {
    for (int m = 1; m <= node_elements.count(n); ++m) {
      const int e = node_elements.list(n, m);
      for (int k = 1; k <= around.count(e); ++k) {
        if (qualifies(n, around.list(e, k), wetting)) return true;
      }
    }
    return false;
  };
  // The wet neighbours that take the water of a changed node no wet element near it takes:
  // those that stay wet, for newly wet ground those with water above the minimum depth.
  const auto takes_from = [&](int n, int k) {
    if (h.wet_flag(k) != 1 || work.change(k) != 0) return false;
    return work.change(n) != 1 || h.flow_depth(k) > hmin;
  };
  // A node with water that neither a wet element nor a wet neighbour near it could take stays
  // wet: dried, its water would go to the whole wet domain, across the dry ground between.
  for (int n = 1; n <= nodes; ++n) {
    if (work.change(n) != -1 || !(h.flow_depth(n) > 0.0) || near_element(n, false)) continue;
    bool taken = false;
    for (int j = 2; j <= adjacent.count(n) && !taken; ++j) {
      taken = takes_from(n, adjacent.list(n, j));
    }
    if (taken) continue;
    work.change(n) = 0;
    --dried;
  }
  for (int n = 1; n <= nodes; ++n) {
    if (work.change(n) != 1) continue;
    work.depth_before(n) = h.flow_depth(n);
    h.flow_depth(n) = hmin;
    h.velocity_x(n) = 0.0;
    h.velocity_y(n) = 0.0;
    if (suspended) {
      for (int c = 1; c <= classes; ++c) sediment.suspended_concentration(n, c) = 0.0;
    }
  }

  // The water each changed node gains or loses, its depth change over its node_water_area
  // (the measure in which the depth update keeps the water): a newly wet node from its depth
  // to min_depth, a newly dry one from its depth to 0.
  for (int n = 1; n <= nodes; ++n) {
    if (work.change(n) == 0) continue;
    const double before = work.change(n) == 1 ? work.depth_before(n) : h.flow_depth(n);
    const double after = work.change(n) == 1 ? hmin : 0.0;
    work.node_volume(n) = (after - before) * h.node_water_area(n);
  }

  for (int n = 1; n <= nodes; ++n) {
    if (work.change(n) == 1) {
      h.wet_flag(n) = 1;
      h.wet_age(n) = 1;
    } else if (work.change(n) == -1) {
      h.wet_flag(n) = 0;
      h.flow_depth(n) = 0.0;
      h.wet_age(n) = 1;
      h.velocity_x(n) = 0.0;
      h.velocity_y(n) = 0.0;
    }
  }

  // The water given to newly wet ground is taken from the deep wet elements around it, that
  // of newly dry ground given back to the wet elements around it, in the next continuity
  // update; where no such element is near, from or to the whole wet domain.
  for (int n = 1; n <= nodes; ++n) h.wet_dry_exchange_rate(n) = 0.0;
  if (wetted == 0 && dried == 0) return false;
  // The grains a newly dry node held (its concentration times the water it gives back) go
  // with that water; where no wet element is near, to the whole wet domain.
  const int carried = suspended ? sediment.suspended_class_count : 0;
  std::vector<double> unplaced_grains(static_cast<std::size_t>(carried) + 1, 0.0);
  // Moves the water a changed node gains or loses to or from the wet neighbours that take it
  // (depths over node_water_area), with the grains a drying node held; false where none takes it.
  const auto place_on_wet_neighbours = [&](int n) {
    double area = 0.0;
    double above = 0.0;
    for (int j = 2; j <= adjacent.count(n); ++j) {
      const int k = adjacent.list(n, j);
      if (!takes_from(n, k)) continue;
      area += h.node_water_area(k);
      above += (h.flow_depth(k) - hmin) * h.node_water_area(k);
    }
    const double asked = work.node_volume(n);
    if (!(area > 0.0) || (asked > 0.0 && !(above > 0.0))) return false;
    // Newly wet ground that several nodes flooded at once takes what its neighbours hold above
    // the minimum depth; only the rest is owed.
    const double volume = std::min(asked, above);
    owe_wet_dry_water(n, asked - volume);
    // Water given is spread as one depth; water taken in proportion to what each holds above
    // the minimum depth.
    for (int j = 2; j <= adjacent.count(n); ++j) {
      const int k = adjacent.list(n, j);
      if (!takes_from(n, k)) continue;
      const double drop =
          volume < 0.0 ? volume / area : (h.flow_depth(k) - hmin) * (volume / above);
      const double water = h.flow_depth(k) * h.node_water_area(k);
      const double given = -drop * h.node_water_area(k);
      if (volume < 0.0 && water + given > 0.0) {
        for (int c = 1; c <= carried; ++c) {
          double& ck = sediment.suspended_concentration(k, c);
          ck = (ck * water + sediment.suspended_concentration(n, c) * given) / (water + given);
        }
      }
      h.flow_depth(k) -= drop;
    }
    return true;
  };
  const double dt = run_control.time_step;
  for (int e = 1; e <= elements; ++e) {
    work.exchange_rate(e) = 0.0;
    work.element_mark(e) = 0;
  }
  std::vector<int> givers;
  for (int n = 1; n <= nodes; ++n) {
    if (work.change(n) == 0 || work.node_volume(n) == 0.0) continue;
    const bool wetting = work.change(n) == 1;
    givers.clear();
    double area = 0.0;
    for (int m = 1; m <= node_elements.count(n); ++m) {
      const int e = node_elements.list(n, m);
      for (int k = 1; k <= around.count(e); ++k) {
        const int f = around.list(e, k);
        if (work.element_mark(f) == n || !qualifies(n, f, wetting)) continue;
        work.element_mark(f) = n;
        givers.push_back(f);
        area += geometry.element_area(f);
      }
    }
    if (!(area > 0.0) && place_on_wet_neighbours(n)) continue;
    if (!(area > 0.0)) {
      owe_wet_dry_water(n, work.node_volume(n));
      if (!wetting) {
        for (int c = 1; c <= carried; ++c) {
          unplaced_grains[static_cast<std::size_t>(c)] -=
              sediment.suspended_concentration(n, c) * work.node_volume(n);
        }
      }
      continue;
    }
    for (const int f : givers) work.exchange_rate(f) += work.node_volume(n) / area / dt;
    if (wetting) continue;
    for (const int f : givers) {
      const double share = -work.node_volume(n) * geometry.element_area(f) / area / 3.0;
      for (const int k : {mesh.element_node1(f), mesh.element_node2(f), mesh.element_node3(f)}) {
        const double water = h.flow_depth(k) * h.node_water_area(k);
        if (!(water > 0.0)) continue;
        for (int c = 1; c <= carried; ++c) {
          sediment.suspended_concentration(k, c) +=
              sediment.suspended_concentration(n, c) * share / water;
        }
      }
    }
  }
  level_puddles_with_their_ring(work, wetted);
  double wet_water = 0.0;
  for (int k = 1; k <= nodes; ++k) {
    if (h.wet_flag(k) == 1) wet_water += h.flow_depth(k) * h.node_water_area(k);
  }
  for (int c = 1; c <= carried; ++c) {
    const double grains = unplaced_grains[static_cast<std::size_t>(c)];
    if (grains == 0.0 || !(wet_water > 0.0)) continue;
    for (int k = 1; k <= nodes; ++k) {
      if (h.wet_flag(k) == 1) sediment.suspended_concentration(k, c) += grains / wet_water;
    }
  }
  for (int n = 1; n <= nodes; ++n) {
    if (work.change(n) != -1) continue;
    for (int c = 1; c <= classes; ++c) sediment.suspended_concentration(n, c) = 0.0;
  }
  for (int e = 1; e <= elements; ++e) {
    const double rate = work.exchange_rate(e);
    if (rate == 0.0) continue;
    const double share = rate * geometry.element_third_area(e);
    h.wet_dry_exchange_rate(mesh.element_node1(e)) += share;
    h.wet_dry_exchange_rate(mesh.element_node2(e)) += share;
    h.wet_dry_exchange_rate(mesh.element_node3(e)) += share;
  }
  return true;
}

}  // namespace

void rewet_dry_nodes() { rewet_nodes(false); }

bool flood_from_inflow_fed_nodes() { return rewet_nodes(true); }

namespace {

// The wet sector of a waterline node p, from its front neighbour s counter-clockwise to f.
double wet_sector(double xp, double yp, double xf, double yf, double xs, double ys) {
  double a1 = edge_angle(yf - yp, xf - xp);
  double a2 = edge_angle(ys - yp, xs - xp);
  if (a1 < 0.0) a1 += two_pi;
  if (a2 < 0.0) a2 += two_pi;
  if (a2 > a1) a2 -= two_pi;
  return a1 - a2;
}

}  // namespace

bool waterline_sector_stops(double xp, double yp, double xf, double yf, double xs, double ys) {
  return wet_sector(xp, yp, xf, yf, xs, ys) < waterline_angle_limit;
}

bool waterline_notch(double xp, double yp, double xf, double yf, double xs, double ys) {
  return wet_sector(xp, yp, xf, yf, xs, ys) > waterline_angle_limit + half_pi;
}

double waterline_age_bound(double edge, double speed, double time_step, double cap) {
  const double bound = 10.0 * std::trunc(edge / speed / time_step / 10.0 + single_0_05);
  return std::min(bound, cap);
}

std::pair<double, double> chord_direction(int f, int s) {
  const double phi = edge_angle(mesh.node_y(s) - mesh.node_y(f), mesh.node_x(s) - mesh.node_x(f));
  return {std::cos(phi), std::sin(phi)};
}

FrontRule waterline_rule(int k) { return waterline_tables.rule[static_cast<std::size_t>(k)]; }

bool wall_corner(int n) {
  const NodeRing& ring = neighbours.node_ring;
  const int m = ring.count(n);
  if (mesh.node_code(n) != 1 || m < 2) return false;
  const int f = ring.list(n, m);
  const int s = ring.list(n, 1);
  return waterline_sector_stops(mesh.node_x(n), mesh.node_y(n), mesh.node_x(f), mesh.node_y(f),
                                mesh.node_x(s), mesh.node_y(s));
}

void find_waterline_nodes() {
  WaterlineWork& work = waterline_tables;
  HydraulicState& h = hydraulics;
  WaterlineNodes& wl = h.waterline_nodes;
  const NodeRing& ring = neighbours.node_ring;
  const int nodes = mesh.node_count;

  for (int n = 1; n <= nodes; ++n) work.marker(n) = 0;
  int count = 0;
  for (int n = 1; n <= nodes; ++n) {
    if (h.active_node_flag(n) != 1) continue;
    const int m = ring.count(n);
    for (int j = 1; j <= m; ++j) work.ring_active(j) = h.active_node_flag(ring.list(n, j));
    const bool boundary = mesh.node_code(n) >= 1 && mesh.node_code(n) <= 3;
    if (boundary && m >= 1) {
      work.ring_active(1) = 0;
      work.ring_active(m) = 0;
    }
    const auto edge_node = [&](int j) {
      const int node = ring.list(n, j);
      return open_code(mesh.node_code(n)) && open_code(mesh.node_code(node)) ? n : node;
    };
    int falling = 0;
    int f = 0;
    for (int j = 2; j <= m - 1; ++j) {
      if (work.ring_active(j - 1) == 1 && work.ring_active(j) == 1 &&
          work.ring_active(j + 1) == 0) {
        ++falling;
        f = edge_node(j);
      }
    }
    if (falling != 1) continue;
    int rising = 0;
    int s = 0;
    for (int j = 2; j <= m - 1; ++j) {
      if (work.ring_active(j - 1) == 0 && work.ring_active(j) == 1 &&
          work.ring_active(j + 1) == 1) {
        ++rising;
        s = edge_node(j);
      }
    }
    if (rising != 1 || f == s) continue;
    ++count;
    wl.node(count) = n;
    wl.neighbour1(count) = f;
    wl.neighbour2(count) = s;
    const auto [along_x, along_y] = chord_direction(f, s);
    wl.front_x(count) = along_x;
    wl.front_y(count) = along_y;
    work.marker(n) = 1;
  }
  wl.count = count;

  // Tighter wet-age limits around the front.
  const double cap = static_cast<double>(h.wet_age_cap);
  for (int k = 1; k <= count; ++k) {
    const int p = wl.node(k);
    double limit = cap;
    for (int j = 1; j <= ring.count(p); ++j) {
      const int m = ring.list(p, j);
      if (h.active_node_flag(m) != 1 || work.marker(m) == 1) continue;
      const double u = h.velocity_x(m);
      const double v = h.velocity_y(m);
      const double speed = std::max(single_0_05, std::sqrt(u * u + v * v));
      limit = std::min(
          limit, waterline_age_bound(ring.edge_length(p, j), speed, run_control.time_step, cap));
    }
    if (limit > 0.0) h.wet_age_limit(p) = static_cast<int>(std::min(limit, cap));
  }

  // What the momentum half does with each entry until the next rebuild: a wall corner stops;
  // any other entry next to an open boundary slides; one whose front neighbours share an
  // available element stops; otherwise the sector angle decides: a narrow wet sector stops.
  // An interior node at the inner corner of a notch of dry ground keeps its velocity where a
  // front node in one of its elements has no element with a corner off the front (a mesh of
  // alternating diagonals, whose nodes have four or eight neighbours) and sliding would carry
  // it no water: the only velocities that can feed that node are those of front nodes, and
  // sliding along the chord of its front neighbours, across the notch, runs along the side
  // opposite it, so it would stay at the minimum depth, below what the wetting test needs of
  // a neighbour, and the wet patch would never grow. The edges of the wet region are closed,
  // so the kept flow carries water only onto the front nodes beside the notch, until they
  // stand deep enough to flood it.
  for (int e = 1; e <= mesh.element_count; ++e) work.element_available(e) = 0;
  for (int i = 1; i <= h.available_element_count; ++i) {
    work.element_available(h.available_elements.element(i)) = 1;
  }
  const NeighbourList& node_elements = neighbours.node_elements;
  // Whether an available element at node n has a corner off the waterline, whose velocity can
  // carry water to n.
  const auto fed_from_inside = [&](int n) {
    for (int m = 1; m <= node_elements.count(n); ++m) {
      const int e = node_elements.list(n, m);
      if (work.element_available(e) != 1) continue;
      for (const int c : {mesh.element_node1(e), mesh.element_node2(e), mesh.element_node3(e)}) {
        if (work.marker(c) != 1) return true;
      }
    }
    return false;
  };
  // Whether waterline entry k (node p) shares an available element with a front node c that
  // no node off the waterline can feed, while sliding along its front would carry no water to
  // c either: the front runs along the element's side opposite c, within 15 degrees (on a
  // mesh of squares a chord of a node's neighbours that is not along a side is at least 18.4
  // degrees off it; jittered nodes turn it by less than 15 degrees).
  const double along_margin = std::sin(pi / 12.0);
  const auto feeds_front_node_alone = [&](int k) {
    const int p = wl.node(k);
    for (int m = 1; m <= node_elements.count(p); ++m) {
      const int e = node_elements.list(p, m);
      if (work.element_available(e) != 1) continue;
      const int corner[3] = {mesh.element_node1(e), mesh.element_node2(e), mesh.element_node3(e)};
      for (int i = 0; i < 3; ++i) {
        const int c = corner[i];
        if (c == p || fed_from_inside(c)) continue;
        const int a = corner[(i + 1) % 3];
        const int b = corner[(i + 2) % 3];
        const double sx = mesh.node_x(b) - mesh.node_x(a);
        const double sy = mesh.node_y(b) - mesh.node_y(a);
        const double side = std::sqrt(sx * sx + sy * sy);
        const double across = wl.front_x(k) * sy - wl.front_y(k) * sx;
        if (side > 0.0 && std::abs(across) <= along_margin * side) return true;
      }
    }
    return false;
  };
  for (int k = 1; k <= count; ++k) {
    const int p = wl.node(k);
    const int f = wl.neighbour1(k);
    const int s = wl.neighbour2(k);
    bool stops = false;
    // A wall corner whose front is the mesh boundary itself (its two wall neighbours) stops
    // even beside an open boundary, where sliding along the chord of its neighbours would
    // carry water through both walls.
    const bool corner = f == ring.list(p, ring.count(p)) && s == ring.list(p, 1) && wall_corner(p);
    if (corner) {
      stops = true;
    } else if (!open_code(mesh.node_code(f)) && !open_code(mesh.node_code(s))) {
      bool shared = false;
      for (int m = 1; m <= node_elements.count(f) && !shared; ++m) {
        const int e = node_elements.list(f, m);
        if (work.element_available(e) != 1) continue;
        shared =
            mesh.element_node1(e) == s || mesh.element_node2(e) == s || mesh.element_node3(e) == s;
      }
      const double xp = mesh.node_x(p);
      const double yp = mesh.node_y(p);
      const double xf = mesh.node_x(f);
      const double yf = mesh.node_y(f);
      const double xs = mesh.node_x(s);
      const double ys = mesh.node_y(s);
      stops = shared || waterline_sector_stops(xp, yp, xf, yf, xs, ys);
      if (!stops && mesh.node_code(p) == 0 && waterline_notch(xp, yp, xf, yf, xs, ys) &&
          feeds_front_node_alone(k)) {
        work.rule[static_cast<std::size_t>(k)] = FrontRule::keep;
        continue;
      }
    }
    work.rule[static_cast<std::size_t>(k)] = stops ? FrontRule::stop : FrontRule::slide;
  }
}

}  // namespace flow2d
