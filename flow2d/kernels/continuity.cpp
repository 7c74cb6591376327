// Continuity half step: u.grad h + h div u with the new velocities and the depths of the
// start of the step, the bottom inflows, and the depth update with its clipping at
// min_depth.
// The per-step loops are also compiled for AVX2 and AVX-512 and the variant is chosen at run
// time; each operation is rounded the same way on every variant (no contraction into fused
// multiply-adds), so the results do not depend on the machine.
#include "continuity.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "element_terms.h"
#include "lanes.h"
#include "flow2d_state.h"
#include "level_boundaries.h"
#include "node_neighbours.h"
#include "velocity_update.h"
#include "wetting_drying.h"

namespace flow2d {

namespace {

constexpr int entry(int a, int b) { return a + 3 * (b - 1); }

// Work lists of the depth update: the clipped nodes of a pass with their deficits.
struct ClipLists {
  Table1D<int> node{1, max_nodes};
  Table1D<double> deficit{1, max_nodes};
};
ClipLists clip_lists;

// The separate bodies of water of the wet domain: per node the body its available elements
// join it to (0 for a node in none), numbered from 1, and per node the water that the depth
// update owes it and could not take from (or give to) the nodes around it.
struct WetBodies {
  Table1D<int> body{1, max_nodes};
  Table1D<double> unplaced{1, max_nodes};  // m3 a wet/dry task could not place
  int count = 0;
  std::vector<double> owed;  // m3 per body, index 0 for water no body can take
  // The nodes of body b, in increasing order: members[first[b - 1] .. first[b] - 1].
  std::vector<int> first;
  std::vector<int> members;
};
WetBodies wet_bodies;

// The edges of the available elements through which no water may pass: those that border an
// element of the mesh which is not available (the edge of the wet region inside the mesh)
// and those on a land boundary of the mesh next to dry ground (an edge with a node that is
// not on an open boundary and a node with an element that is not available, unless a
// land-boundary inflow enters at both its nodes). Per edge its list position, its two local
// corners, its outward normal times its length, and per corner whether the corner's velocity
// passes water through the edge: that of a land-boundary inflow node, which carries the
// inflow through its wall sides, while its neighbour's velocity, turned along a front that
// crosses the wall, must not.
//
// The grains' transport in the first step after a rebuild reads the element velocities of the
// step before it, set for the wet region of then: a node that stood at the waterline slid
// along its front, which at a wall runs across the wall. Until the next velocity update its
// wall edges are closed to the grains whatever the rebuilt region says: `grains_only` marks
// such an edge that the rebuilt region leaves open, `grain_passes_a`/`_b` the corners whose
// velocity passes then, and `renewed` that the grains have not yet been closed since.
struct WetRegionEdges {
  std::vector<int> position;
  std::vector<int> corner_a;
  std::vector<int> corner_b;
  std::vector<double> normal_x;
  std::vector<double> normal_y;
  std::vector<char> passes_a;
  std::vector<char> passes_b;
  std::vector<char> grains_only;
  std::vector<char> grain_passes_a;
  std::vector<char> grain_passes_b;
  bool renewed = false;
};
WetRegionEdges wet_region_edges;

bool open_code(int code) { return code == 2 || code == 3; }

}  // namespace

void find_closed_edges() {
  const HydraulicState& h = hydraulics;
  WetRegionEdges& w = wet_region_edges;
  w = WetRegionEdges{};
  w.renewed = true;
  // The waterline nodes of the region before the rebuild (find_waterline_nodes comes after).
  std::vector<char> slid(static_cast<std::size_t>(mesh.node_count) + 1, 0);
  for (int k = 1; k <= h.waterline_nodes.count; ++k) {
    slid[static_cast<std::size_t>(h.waterline_nodes.node(k))] = 1;
  }
  std::vector<char> available(static_cast<std::size_t>(mesh.element_count) + 1, 0);
  for (int i = 1; i <= h.available_element_count; ++i) {
    available[static_cast<std::size_t>(h.available_elements.element(i))] = 1;
  }
  // A land-boundary inflow enters through the wall at its node.
  std::vector<char> inflow(static_cast<std::size_t>(mesh.node_count) + 1, 0);
  if (run_control.switch_table(10) == 1) {
    for (int g = 1; g <= group_counts.land_inflow_entries; ++g) {
      const int n = inflow_groups.land_boundary.place(g);
      if (n >= 1 && n <= mesh.node_count) inflow[static_cast<std::size_t>(n)] = 1;
    }
  }
  // The segments of the open boundaries (consecutive nodes of a chain), with whether their
  // chain has no condition. A segment of a chain with no condition is a wall edge, and so are
  // the wall edges at its end nodes, whose velocity is held along the chain rather than along
  // the wall beyond it; an edge between two open nodes that is no segment (between the ends
  // of two chains) is a wall edge too.
  std::vector<std::pair<int, int>> chain_segments;
  std::vector<char> segment_of_wall_chain;
  std::vector<char> wall_chain_end(static_cast<std::size_t>(mesh.node_count) + 1, 0);
  for (int k = 1; k <= open_boundaries.open_boundary_count; ++k) {
    const bool wall = chain_without_condition(k);
    const int count = open_boundaries.open_boundary_node_count(k);
    for (int j = 1; j < count; ++j) {
      chain_segments.emplace_back(open_boundaries.open_boundary_nodes(k, j),
                                  open_boundaries.open_boundary_nodes(k, j + 1));
      segment_of_wall_chain.push_back(wall ? 1 : 0);
    }
    if (!wall) continue;
    for (const int j : {1, count}) {
      wall_chain_end[static_cast<std::size_t>(open_boundaries.open_boundary_nodes(k, j))] = 1;
    }
  }
  // 0: no segment, 1: a segment of a chain with a condition, 2: of one without.
  const auto segment_kind = [&](int a, int b) {
    for (std::size_t i = 0; i < chain_segments.size(); ++i) {
      const auto& [p, q] = chain_segments[i];
      if ((p == a && q == b) || (p == b && q == a)) return segment_of_wall_chain[i] == 1 ? 2 : 1;
    }
    return 0;
  };
  // A wall node where the wall bends, but by less than a corner that stops it, slides along
  // the chord of its two wall neighbours, which crosses both its wall edges: the share of its
  // velocity in their flux may not pass. On a straight wall the chord is the wall.
  const NodeRing& ring = neighbours.node_ring;
  std::vector<char> bent(static_cast<std::size_t>(mesh.node_count) + 1, 0);
  for (int n = 1; n <= mesh.node_count; ++n) {
    const int m = ring.count(n);
    if (mesh.node_code(n) != 1 || inflow[static_cast<std::size_t>(n)] == 1 || m < 2) continue;
    const int f = ring.list(n, m);
    const int s = ring.list(n, 1);
    const double xf = mesh.node_x(f) - mesh.node_x(n);
    const double yf = mesh.node_y(f) - mesh.node_y(n);
    const double xs = mesh.node_x(s) - mesh.node_x(n);
    const double ys = mesh.node_y(s) - mesh.node_y(n);
    if (xf * ys - yf * xs != 0.0 && !wall_corner(n)) bent[static_cast<std::size_t>(n)] = 1;
  }
  const NeighbourList& ne = neighbours.node_elements;
  // A node with an element that is not available: a wall node there may be a waterline node
  // moving along a front that runs across the wall. Elsewhere a wall node moves along the
  // wall and its edges are left as they are.
  const auto next_to_dry = [&](int n) {
    for (int m = 1; m <= ne.count(n); ++m) {
      if (available[static_cast<std::size_t>(ne.list(n, m))] == 0) return true;
    }
    return false;
  };
  for (int i = 1; i <= h.available_element_count; ++i) {
    const int e = h.available_elements.element(i);
    const int corner[3] = {mesh.element_node1(e), mesh.element_node2(e), mesh.element_node3(e)};
    for (int k = 0; k < 3; ++k) {
      const int a = corner[k];
      const int b = corner[(k + 1) % 3];
      const int c = corner[(k + 2) % 3];
      int across = 0;  // the other element on the edge a-b, 0 on the edge of the mesh
      for (int m = 1; m <= ne.count(a); ++m) {
        const int f = ne.list(a, m);
        if (f != e && (mesh.element_node1(f) == b || mesh.element_node2(f) == b ||
                       mesh.element_node3(f) == b)) {
          across = f;
        }
      }
      const bool wall_edge = across == 0;
      const bool inflow_a = inflow[static_cast<std::size_t>(a)] == 1;
      const bool inflow_b = inflow[static_cast<std::size_t>(b)] == 1;
      const bool both_open = open_code(mesh.node_code(a)) && open_code(mesh.node_code(b));
      const int segment = both_open ? segment_kind(a, b) : 0;
      const bool open_pair = segment == 1;
      const bool wall_always = segment == 2 ||
                               (wall_edge && segment == 0 &&
                                (both_open || wall_chain_end[static_cast<std::size_t>(a)] == 1 ||
                                 wall_chain_end[static_cast<std::size_t>(b)] == 1));
      const bool open_edge = !wall_always && (open_pair || (inflow_a && inflow_b) ||
                                              (!next_to_dry(a) && !next_to_dry(b)));
      // A wall edge next to dry ground with an inflow node at one end passes that node's
      // velocity alone; an open wall edge at a bent wall node passes all but that node's.
      bool passes_a = wall_edge && inflow_a;
      bool passes_b = wall_edge && inflow_b;
      const bool slid_a = wall_edge && !open_pair && slid[static_cast<std::size_t>(a)] == 1;
      const bool slid_b = wall_edge && !open_pair && slid[static_cast<std::size_t>(b)] == 1;
      bool grains_only = false;
      if (wall_edge ? open_edge : available[static_cast<std::size_t>(across)] == 1) {
        const bool bent_a = bent[static_cast<std::size_t>(a)] == 1;
        const bool bent_b = bent[static_cast<std::size_t>(b)] == 1;
        if (!wall_edge || open_pair || !(bent_a || bent_b)) {
          if (!(slid_a || slid_b)) continue;
          grains_only = true;
          passes_a = true;
          passes_b = true;
        } else {
          passes_a = !bent_a;
          passes_b = !bent_b;
        }
      }
      const double dx = mesh.node_x(b) - mesh.node_x(a);
      const double dy = mesh.node_y(b) - mesh.node_y(a);
      const double inward = (mesh.node_x(c) - mesh.node_x(a)) * dy -
                            (mesh.node_y(c) - mesh.node_y(a)) * dx;
      const double sign = inward > 0.0 ? -1.0 : 1.0;
      w.position.push_back(i);
      w.corner_a.push_back(k + 1);
      w.corner_b.push_back((k + 1) % 3 + 1);
      w.normal_x.push_back(sign * dy);
      w.normal_y.push_back(-sign * dx);
      w.passes_a.push_back(passes_a ? 1 : 0);
      w.passes_b.push_back(passes_b ? 1 : 0);
      w.grains_only.push_back(grains_only ? 1 : 0);
      w.grain_passes_a.push_back(passes_a && !(slid_a && !inflow_a) ? 1 : 0);
      w.grain_passes_b.push_back(passes_b && !(slid_b && !inflow_b) ? 1 : 0);
    }
  }
}

namespace {

// The node at corner k (1 to 3) of available element i.
int list_node(const AvailableElements& av, int i, int k) {
  return k == 1 ? av.node1(i) : (k == 2 ? av.node2(i) : av.node3(i));
}

// A closed edge of the wet region: its element, its two corner nodes, and at each corner the
// depth and the normal flow u.n times the edge length that may not pass (none at a corner
// whose velocity carries a land-boundary inflow).
struct ClosedEdge {
  int element;
  int ka, kb;  // corners 1 to 3 within the element
  int na, nb;  // their nodes
  double ha, hb;
  double qa, qb;
};

// `first_for_grains`: the grains' closure of the first step after the rebuild.
ClosedEdge closed_edge(std::size_t j, bool first_for_grains = false) {
  const WetRegionEdges& w = wet_region_edges;
  const ElementWork& ew = element_work;
  const int i = w.position[j];
  const int ka = w.corner_a[j];
  const int kb = w.corner_b[j];
  const auto normal_flow = [&](int k, char passes) {
    if (passes != 0) return 0.0;
    return ew.element_node_velocity_x(i, k) * w.normal_x[j] +
           ew.element_node_velocity_y(i, k) * w.normal_y[j];
  };
  return ClosedEdge{i,
                    ka,
                    kb,
                    list_node(hydraulics.available_elements, i, ka),
                    list_node(hydraulics.available_elements, i, kb),
                    ew.element_node_depth(i, ka),
                    ew.element_node_depth(i, kb),
                    normal_flow(ka, first_for_grains ? w.grain_passes_a[j] : w.passes_a[j]),
                    normal_flow(kb, first_for_grains ? w.grain_passes_b[j] : w.passes_b[j])};
}

// The element terms give each node the integral of N div(h u) over its available elements,
// whose sum is the flux h u.n through their outline. Through a land boundary and through the
// edge of the wet region no water may pass (dry ground is taken up only by the wet/dry task,
// which accounts for the water it gives it), yet the nodes there can carry a velocity across
// the edge: a waterline node moves along its front, which at a wall runs across the wall. The
// flux of each closed edge, the integral of N h u.n along it with h and u linear, is taken
// out of its two corners' residuals, so that a closed basin keeps its water whatever the
// velocities of its edge nodes.
void close_wet_region_edges() {
  ElementTerms& t = element_terms;
  for (std::size_t j = 0; j < wet_region_edges.position.size(); ++j) {
    if (wet_region_edges.grains_only[j] == 1) continue;
    const ClosedEdge e = closed_edge(j);
    const double cross = (e.ha * e.qb + e.hb * e.qa) / 12.0;
    t.continuity_residual(e.na) -= e.ha * e.qa / 4.0 + cross + e.hb * e.qb / 12.0;
    t.continuity_residual(e.nb) -= e.hb * e.qb / 4.0 + cross + e.ha * e.qa / 12.0;
  }
}

// The integral along an edge of N h q C, all four linear, for the corner whose shape function
// is N: h1, q1, c1 its depth, normal flow (u.n times the edge length) and concentration,
// h2, q2, c2 those of the other corner.
double edge_grain_flux(double h1, double q1, double c1, double h2, double q2, double c2) {
  return h1 * q1 * c1 / 5.0 + (h1 * q1 * c2 + h1 * q2 * c1 + h2 * q1 * c1) / 20.0 +
         (h1 * q2 * c2 + h2 * q1 * c2 + h2 * q2 * c1) / 30.0 + h2 * q2 * c2 / 20.0;
}

}  // namespace

void close_wet_region_edges_to_grains() {
  ElementTerms& t = element_terms;
  const int classes = sediment.suspended_class_count;
  const bool first = wet_region_edges.renewed;
  wet_region_edges.renewed = false;
  for (std::size_t j = 0; j < wet_region_edges.position.size(); ++j) {
    if (wet_region_edges.grains_only[j] == 1 && !first) continue;
    const ClosedEdge e = closed_edge(j, first);
    for (int q = 1; q <= classes; ++q) {
      const double ca = t.element_node_concentration(e.element, e.ka, q);
      const double cb = t.element_node_concentration(e.element, e.kb, q);
      t.suspended_residual(e.na, q) -= edge_grain_flux(e.ha, e.qa, ca, e.hb, e.qb, cb);
      t.suspended_residual(e.nb, q) -= edge_grain_flux(e.hb, e.qb, cb, e.ha, e.qa, ca);
    }
  }
}

namespace {

// Raises every active node below min_depth to it and lists it; returns the count.
int clip_active_nodes() {
  HydraulicState& h = hydraulics;
  int listed = 0;
  for (int n = 1; n <= mesh.node_count; ++n) {
    if (h.active_node_flag(n) != 1 || !(h.flow_depth(n) < h.min_depth)) continue;
    ++listed;
    clip_lists.node(listed) = n;
    clip_lists.deficit(listed) = h.min_depth - h.flow_depth(n);
    h.flow_depth(n) = h.min_depth;
  }
  return listed;
}

// Takes the water each listed node gained back from its second ring: active receivers deeper
// than rewet_depth, lowered by the same depth, water measured over node_water_area. Depths
// are lowered as they stand, so later nodes see earlier changes; a receiver taken below
// min_depth is listed by the next pass.
void redistribute(int listed) {
  HydraulicState& h = hydraulics;
  const NeighbourList& second = neighbours.node_second_neighbours;
  const auto receives = [&](int r) {
    return h.flow_depth(r) > h.rewet_depth && h.active_node_flag(r) == 1;
  };
  for (int k = 1; k <= listed; ++k) {
    const int p = clip_lists.node(k);
    const double volume = clip_lists.deficit(k) * h.node_water_area(p);
    double weight = 0.0;
    for (int m = 1; m <= second.count(p); ++m) {
      const int r = second.list(p, m);
      if (receives(r)) weight += h.node_water_area(r);
    }
    if (!(weight > 0.0)) continue;
    clip_lists.deficit(k) = 0.0;
    const double drop = volume / weight;
    for (int m = 1; m <= second.count(p); ++m) {
      const int r = second.list(p, m);
      if (receives(r)) h.flow_depth(r) -= drop;
    }
  }
}


// Takes `volume` (m3; negative: gives) from body of water `b` (0: the whole wet domain) and
// returns what it could not take. Its active nodes deeper than rewet_depth are lowered
// (raised) by one depth when none of them falls below min_depth by it; otherwise every active
// node gives in proportion to its water above min_depth. Only when the body holds less than
// that above the minimum depth is the rest left over.
double settle_over_body(int b, double volume) {
  HydraulicState& h = hydraulics;
  if (volume == 0.0) return 0.0;
  // The body's nodes in increasing order (index i of `nodes` is node node(i)); the whole wet
  // domain for b = 0.
  const WetBodies& w = wet_bodies;
  const std::size_t from = b == 0 ? 0 : static_cast<std::size_t>(w.first[static_cast<std::size_t>(b - 1)]);
  const std::size_t to = b == 0 ? static_cast<std::size_t>(mesh.node_count)
                                : static_cast<std::size_t>(w.first[static_cast<std::size_t>(b)]);
  const auto node = [&](std::size_t i) {
    return b == 0 ? static_cast<int>(i) + 1 : w.members[i];
  };
  const auto in_body = [&](int n) { return h.active_node_flag(n) == 1; };
  double deep_area = 0.0;
  double lowest = 0.0;
  bool first = true;
  for (std::size_t i = from; i < to; ++i) {
    const int n = node(i);
    if (!in_body(n) || !(h.flow_depth(n) > h.rewet_depth)) continue;
    deep_area += h.node_water_area(n);
    lowest = first ? h.flow_depth(n) : std::min(lowest, h.flow_depth(n));
    first = false;
  }
  if (deep_area > 0.0 && (volume < 0.0 || lowest - volume / deep_area >= h.min_depth)) {
    const double drop = volume / deep_area;
    for (std::size_t i = from; i < to; ++i) {
      const int n = node(i);
      if (in_body(n) && h.flow_depth(n) > h.rewet_depth) h.flow_depth(n) -= drop;
    }
    return 0.0;
  }
  double above = 0.0;
  double area = 0.0;
  for (std::size_t i = from; i < to; ++i) {
    const int n = node(i);
    if (!in_body(n)) continue;
    area += h.node_water_area(n);
    if (h.flow_depth(n) > h.min_depth) above += (h.flow_depth(n) - h.min_depth) * h.node_water_area(n);
  }
  if (volume < 0.0) {
    if (!(area > 0.0)) return volume;
    for (std::size_t i = from; i < to; ++i) {
      const int n = node(i);
      if (in_body(n)) h.flow_depth(n) -= volume / area;
    }
    return 0.0;
  }
  if (!(above > 0.0)) return volume;
  const double share = std::min(1.0, volume / above);
  for (std::size_t i = from; i < to; ++i) {
    const int n = node(i);
    if (in_body(n) && h.flow_depth(n) > h.min_depth) {
      h.flow_depth(n) -= (h.flow_depth(n) - h.min_depth) * share;
    }
  }
  return volume > above ? volume - above : 0.0;
}

// The body that takes what node n owes: its own, or for a node outside the wet domain the
// body of its first neighbour in one; 0 where none is near.
int owing_body(int n) {
  const HydraulicState& h = hydraulics;
  if (h.active_node_flag(n) == 1) return wet_bodies.body(n);
  const NeighbourList& adjacent = neighbours.node_neighbours;
  for (int j = 2; j <= adjacent.count(n); ++j) {
    const int k = adjacent.list(n, j);
    if (h.active_node_flag(k) == 1) return wet_bodies.body(k);
  }
  return 0;
}

void owe(int n, double volume) {
  wet_bodies.owed[static_cast<std::size_t>(owing_body(n))] += volume;
}

// Water still owed by listed nodes no receiver took it from, summed per body of water.
void owe_unplaced_deficits(int listed) {
  std::vector<double> volume(wet_bodies.owed.size(), 0.0);
  for (int k = 1; k <= listed; ++k) {
    const int n = clip_lists.node(k);
    volume[static_cast<std::size_t>(owing_body(n))] +=
        clip_lists.deficit(k) * hydraulics.node_water_area(n);
  }
  for (std::size_t b = 0; b < volume.size(); ++b) wet_bodies.owed[b] += volume[b];
}

// Takes what each body owes from that body, so that water never crosses dry ground to settle;
// what a body cannot give, and what no body is near, from the whole wet domain.
void settle_owed_water() {
  std::vector<double>& owed = wet_bodies.owed;
  for (int b = 1; b <= wet_bodies.count; ++b) {
    owed[0] += settle_over_body(b, owed[static_cast<std::size_t>(b)]);
  }
  settle_over_body(0, owed[0]);
}

}  // namespace

double place_on_ground_outside_the_wet_domain(std::span<const int> nodes, double volume) {
  HydraulicState& h = hydraulics;
  double area = 0.0;
  for (const int n : nodes) {
    if (h.active_node_flag(n) != 1) area += h.node_water_area(n);
  }
  if (!(area > 0.0) || volume == 0.0) return 0.0;
  if (volume > 0.0) {
    for (const int n : nodes) {
      if (h.active_node_flag(n) != 1) h.flow_depth(n) += volume / area;
    }
    return volume;
  }
  // An outflow takes the same depth everywhere while the ground holds it, then what is left.
  double held = 0.0;
  for (const int n : nodes) {
    if (h.active_node_flag(n) != 1) held += h.flow_depth(n) * h.node_water_area(n);
  }
  if (!(held > 0.0)) return 0.0;
  const bool enough = held >= -volume;
  const double share = enough ? -volume / held : 1.0;
  for (const int n : nodes) {
    if (h.active_node_flag(n) != 1) h.flow_depth(n) -= h.flow_depth(n) * share;
  }
  return enough ? volume : -held;
}

void wet_nodes_holding_min_depth(std::span<const int> nodes) {
  HydraulicState& h = hydraulics;
  for (const int n : nodes) {
    if (h.wet_flag(n) != 1 && h.flow_depth(n) >= h.min_depth) {
      h.wet_flag(n) = 1;
      h.wet_age(n) = 1;
      run_control.inflow_wetted_ground = true;
    }
  }
}

void report_dry_outflow(InflowKind& kind, int entry, const std::string& what) {
  if (kind.shortfall_reported(entry) != 0) return;
  kind.shortfall_reported(entry) = 1;
  console_text(what + " : THE GROUND IS DRY THERE, THE OUTFLOW TAKES LESS THAN ITS SERIES\n");
}

void apply_bottom_inflow() {
  const InflowKind& in = inflow_groups.bottom;
  HydraulicState& h = hydraulics;
  const double t = run_control.current_time;
  for (int i = 1; i <= group_counts.bottom_inflow_entries; ++i) {
    const int rows = in.hydrograph_length(i);
    if (rows < 1 || t < in.time(i, 1) || t > in.time(i, rows)) continue;
    const double q = time_series_value(in.time, in.discharge, i, rows, t);
    const int e = in.place(i);
    const int nodes[3] = {mesh.element_node1(e), mesh.element_node2(e), mesh.element_node3(e)};
    // A third of the discharge at each node: through the depth update at a node of the wet
    // domain, straight onto the depth of one outside it.
    int outside = 0;
    for (const int n : nodes) {
      if (h.active_node_flag(n) == 1) {
        element_terms.continuity_residual(n) -= q * one_third;
      } else {
        ++outside;
      }
    }
    if (outside > 0) {
      const double asked = outside * (q * one_third) * run_control.time_step;
      const double taken = place_on_ground_outside_the_wet_domain(nodes, asked);
      if (taken != asked) {
        report_dry_outflow(inflow_groups.bottom, i, " BED OUTFLOW ON ELEMENT " + std::to_string(e));
      }
    }
    // Ground the inflow has given the minimum depth becomes wet at once: left outside the
    // wet domain until the next wet/dry task it would hold every drop of the inflow meanwhile,
    // a column that, let go all at once, runs down a slope faster than the step can follow.
    if (q > 0.0) {
      wet_nodes_holding_min_depth(nodes);
      note_inflow_fed_nodes(nodes);
    }
  }
}

[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void sum_continuity_terms() {
  renew_available_element_tables();
  ElementTerms& t = element_terms;
  const AvailableElementTables& lt = t.list_tables;
  const ElementWork& w = element_work;
  const HydraulicState& h = hydraulics;
  const unsigned out_lines = ElementTerms::continuity_lines;
  const unsigned in_lines = lt.continuity_lines;
  // Whole blocks eight elements side by side, each element's terms then added to its nodes
  // in list order; the positions after the last whole block one by one.
  const int in_blocks = h.available_element_count / block_width * block_width;
  for (int i0 = 1; i0 <= in_blocks; i0 += block_width) {
    for (int l = 0; l < block_width; ++l) {
      prefetch_records(i0 + l + record_prefetch_distance, out_lines, in_lines);
    }
    const Lanes dhdx = load_lanes(&t.element_depth_gradient_x(i0));
    const Lanes dhdy = load_lanes(&t.element_depth_gradient_y(i0));
    Lanes div{};
    Lanes gk[4];
    for (int k = 1; k <= 3; ++k) {
      const Lanes u = load_lanes(&w.element_node_velocity_x(i0, k));
      const Lanes v = load_lanes(&w.element_node_velocity_y(i0, k));
      div += load_lanes(&lt.record(AvailableElementTables::shape_dx_first + k - 1, i0)) * u +
             load_lanes(&lt.record(AvailableElementTables::shape_dy_first + k - 1, i0)) * v;
      gk[k] = u * dhdx + v * dhdy;
    }
    Lanes term[4];
    for (int a = 1; a <= 3; ++a) {
      const Lanes sum = load_lanes(&lt.record(lt.mass_plan_slot[entry(a, 1)], i0)) * gk[1] +
                        load_lanes(&lt.record(lt.mass_plan_slot[entry(a, 2)], i0)) * gk[2] +
                        load_lanes(&lt.record(lt.mass_plan_slot[entry(a, 3)], i0)) * gk[3];
      term[a] = sum + load_lanes(&t.element_depth_moment(a, i0)) * div;
    }
    for (int l = 0; l < block_width; ++l) {
      const int i = i0 + l;
      t.continuity_residual(h.available_elements.node1(i)) += term[1][l];
      t.continuity_residual(h.available_elements.node2(i)) += term[2][l];
      t.continuity_residual(h.available_elements.node3(i)) += term[3][l];
    }
  }
  for (int i = in_blocks + 1; i <= h.available_element_count; ++i) {
    prefetch_records(i + record_prefetch_distance, out_lines, in_lines);
    const double dhdx = t.element_depth_gradient_x(i);
    const double dhdy = t.element_depth_gradient_y(i);
    double div = 0.0;
    double gk[4];
    for (int k = 1; k <= 3; ++k) {
      const double u = w.element_node_velocity_x(i, k);
      const double v = w.element_node_velocity_y(i, k);
      div += lt.shape_dx(k, i) * u + lt.shape_dy(k, i) * v;
      gk[k] = u * dhdx + v * dhdy;
    }
    const int nodes[4] = {0, h.available_elements.node1(i), h.available_elements.node2(i),
                          h.available_elements.node3(i)};
    for (int a = 1; a <= 3; ++a) {
      const double sum = lt.mass_plan_area(entry(a, 1), i) * gk[1] +
                         lt.mass_plan_area(entry(a, 2), i) * gk[2] +
                         lt.mass_plan_area(entry(a, 3), i) * gk[3];
      t.continuity_residual(nodes[a]) += sum + t.element_depth_moment(a, i) * div;
    }
  }
  close_wet_region_edges();
}

namespace {

// The explicit update of the depths by `rate` (m3/s per node: the continuity residual and the
// wet/dry exchange, or the exchange alone) over one time step, clipped at min_depth, with the
// water the clipping adds taken back from the wet nodes around, and what they cannot give
// from the whole wet domain.
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void
update_depths(const Table1D<double>* residual) {
  HydraulicState& h = hydraulics;
  const double dt = run_control.time_step;
  const int nodes = mesh.node_count;

  // Pass 1: the explicit update, clipped at min_depth. The water of a node is its depth over
  // its node_water_area; what the wet/dry task asked of a node that is not updated is taken
  // from the whole wet domain at the end.
  wet_bodies.owed.assign(static_cast<std::size_t>(wet_bodies.count) + 1, 0.0);
  for (int n = 1; n <= nodes; ++n) {
    if (wet_bodies.unplaced(n) == 0.0) continue;
    owe(n, wet_bodies.unplaced(n));
    wet_bodies.unplaced(n) = 0.0;
  }
  int listed = 0;
  for (int n = 1; n <= nodes; ++n) {
    const double rate =
        residual == nullptr ? h.wet_dry_exchange_rate(n) : (*residual)(n) + h.wet_dry_exchange_rate(n);
    h.wet_dry_exchange_rate(n) = 0.0;
    if (h.active_node_flag(n) != 1 || h.node_water_area(n) == 0.0) {
      // A wet node the rebuild left outside the available elements keeps what it is given and
      // gives what it holds above the minimum depth: sent to the wet domain at large, the
      // water would cross the dry ground around it.
      if (h.wet_flag(n) == 1 && h.node_water_area(n) > 0.0 && rate != 0.0) {
        const double floor = std::min(h.flow_depth(n), h.min_depth);
        const double depth = std::max(floor, h.flow_depth(n) - rate * dt / h.node_water_area(n));
        owe(n, rate * dt - (h.flow_depth(n) - depth) * h.node_water_area(n));
        h.flow_depth(n) = depth;
        continue;
      }
      owe(n, rate * dt);
      continue;
    }
    const double depth = h.flow_depth(n) - rate * dt / h.node_water_area(n);
    if (depth < h.min_depth) {
      h.flow_depth(n) = h.min_depth;
      ++listed;
      clip_lists.node(listed) = n;
      clip_lists.deficit(listed) = h.min_depth - depth;
    } else {
      h.flow_depth(n) = depth;
    }
  }
  redistribute(listed);
  owe_unplaced_deficits(listed);

  // Pass 2: nodes the redistribution took below min_depth.
  listed = clip_active_nodes();
  redistribute(listed);
  owe_unplaced_deficits(listed);

  // Pass 3: what is still owed, from the body of water that owes it.
  listed = clip_active_nodes();
  owe_unplaced_deficits(listed);
  settle_owed_water();
}

}  // namespace

void label_wet_bodies() {
  const HydraulicState& h = hydraulics;
  WetBodies& w = wet_bodies;
  const int nodes = mesh.node_count;
  std::vector<int> parent(static_cast<std::size_t>(nodes) + 1, 0);
  for (int n = 1; n <= nodes; ++n) parent[static_cast<std::size_t>(n)] = n;
  const auto root = [&](int n) {
    while (parent[static_cast<std::size_t>(n)] != n) {
      const std::size_t i = static_cast<std::size_t>(n);
      parent[i] = parent[static_cast<std::size_t>(parent[i])];
      n = parent[i];
    }
    return n;
  };
  for (int i = 1; i <= h.available_element_count; ++i) {
    const int a = root(h.available_elements.node1(i));
    const int b = root(h.available_elements.node2(i));
    const int c = root(h.available_elements.node3(i));
    parent[static_cast<std::size_t>(b)] = a;
    parent[static_cast<std::size_t>(c)] = root(a);
  }
  // Bodies numbered in the order of their first node.
  std::vector<int> number(static_cast<std::size_t>(nodes) + 1, 0);
  w.count = 0;
  for (int n = 1; n <= nodes; ++n) {
    w.body(n) = 0;
    if (h.active_node_flag(n) != 1) continue;
    int& b = number[static_cast<std::size_t>(root(n))];
    if (b == 0) b = ++w.count;
    w.body(n) = b;
  }
  // Each body's nodes, in increasing order.
  w.first.assign(static_cast<std::size_t>(w.count) + 1, 0);
  for (int n = 1; n <= nodes; ++n) {
    if (w.body(n) != 0) ++w.first[static_cast<std::size_t>(w.body(n))];
  }
  for (std::size_t b = 1; b < w.first.size(); ++b) w.first[b] += w.first[b - 1];
  w.members.assign(static_cast<std::size_t>(w.first.back()), 0);
  std::vector<int> next(w.first.begin(), w.first.end() - 1);
  for (int n = 1; n <= nodes; ++n) {
    if (w.body(n) == 0) continue;
    w.members[static_cast<std::size_t>(next[static_cast<std::size_t>(w.body(n) - 1)]++)] = n;
  }
}

int wet_body(int n) { return wet_bodies.body(n); }

void owe_wet_dry_water(int n, double volume) { wet_bodies.unplaced(n) += volume; }

void update_depth_continuity() { update_depths(&element_terms.continuity_residual); }

void settle_wet_dry_exchange() { update_depths(nullptr); }

}  // namespace flow2d
