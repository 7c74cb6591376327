// Discharge boundaries and land-boundary inflow: a prescribed discharge enters or leaves
// through the mesh edge as velocities normal to the boundary.
#include "discharge_boundaries.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "console.h"
#include "continuity.h"
#include "element_terms.h"
#include "flow2d_state.h"
#include "level_boundaries.h"
#include "wetting_drying.h"

namespace flow2d {

namespace {

// One weight per boundary position, and per discharge entry whether the "no section" notice
// has been written.
struct DischargeWork {
  Table1D<double> weight{1, max_boundary_nodes};
  Table1D<double> depth_before{1, max_boundary_nodes};  // m, before the levelling
  // Per boundary position, what the waterline treatment will leave of a velocity along the
  // inflow direction: all of it, none (a stopped node), or its component along `front` (a
  // node sliding along its front).
  std::vector<FrontRule> keeps = std::vector<FrontRule>(max_boundary_nodes + 1, FrontRule::keep);
  Table1D<double> front_x{1, max_boundary_nodes};
  Table1D<double> front_y{1, max_boundary_nodes};
  Table1D<int> chain_position{1, max_nodes};  // per node, its position on the boundary at hand
  // Per node, the first discharge entry of this call holding it, and 1 where another one holds
  // it too (two boundaries that meet at a node).
  Table1D<int> holding_entry{1, max_nodes};
  Table1D<int> shared{1, max_nodes};
  // The depth each node had when this step's levelling first changed it, and the call that
  // did (the depths the continuity half of the step works with).
  Table1D<double> step_start_depth{1, max_nodes};
  Table1D<int> step_start_call{1, max_nodes};
  int call = 0;
  Table1D<int> no_section_reported{1, max_open_boundaries};
  Table1D<int> enters_inside{1, max_open_boundaries};  // 1: the last call let q in inside
  Table1D<double> inside_discharge{1, max_open_boundaries};  // m3/s, that q
};
DischargeWork discharge_work;

// Sets the depth of node n for the levelling, keeping the depth it had at the start of the
// step.
void level_depth(int n, double depth) {
  DischargeWork& w = discharge_work;
  if (w.step_start_call(n) != w.call) {
    w.step_start_call(n) = w.call;
    w.step_start_depth(n) = hydraulics.flow_depth(n);
  }
  hydraulics.flow_depth(n) = depth;
}

// The depth of node n at the start of the step, before any levelling of its discharge
// boundaries.
double depth_at_step_start(int n) {
  const DischargeWork& w = discharge_work;
  return w.call > 0 && w.step_start_call(n) == w.call ? w.step_start_depth(n)
                                                       : hydraulics.flow_depth(n);
}

// Weight of a node of depth h on a boundary whose deepest active node has depth h_max.
inline double depth_weight(double h, double h_max) {
  return std::log10(1.0 + h) / std::log10(1.0 + h_max);
}

// m2: the water area of the active nodes just inside discharge boundary `e`.
double inner_water_area(int e) {
  const HydraulicState& h = hydraulics;
  double area = 0.0;
  const int inner = boundary_tables.discharge_boundary_inner_node_count(e);
  for (int i = 1; i <= inner; ++i) {
    const int n = boundary_tables.discharge_boundary_inner_nodes(e, i);
    if (h.active_node_flag(n) == 1) area += h.node_water_area(n);
  }
  return area;
}

// The water the boundary nodes of discharge entry `e` gained (or, when negative, lost) by
// taking the inner level comes from the active inner nodes whose level they took: their
// level changes by the same amount everywhere, so the levelling moves water along the
// boundary and never makes or destroys any; what enters is only what the boundary
// velocities carry through the continuity half. A node cannot give more than it holds above
// the minimum depth; the rest stays where it is.
void give_levelling_volume(int e, double volume) {
  HydraulicState& h = hydraulics;
  if (volume == 0.0) return;
  const double area = inner_water_area(e);
  const int inner = boundary_tables.discharge_boundary_inner_node_count(e);
  if (!(area > 0.0)) return;
  const double drop = volume / area;
  double kept = 0.0;  // m3 the nodes could not give above the minimum depth
  for (int i = 1; i <= inner; ++i) {
    const int n = boundary_tables.discharge_boundary_inner_nodes(e, i);
    if (h.active_node_flag(n) != 1) continue;
    const double lowered = h.flow_depth(n) - drop;
    level_depth(n, std::max(lowered, h.min_depth));
    kept += (h.flow_depth(n) - lowered) * h.node_water_area(n);
  }
  // What they could not give is taken in this step's depth update, which takes it from the
  // wet nodes around them, and from the whole wet domain when those cannot give it either.
  if (kept == 0.0) return;
  const double rate = kept / run_control.time_step;
  for (int i = 1; i <= inner; ++i) {
    const int n = boundary_tables.discharge_boundary_inner_nodes(e, i);
    if (h.active_node_flag(n) == 1) {
      element_terms.continuity_residual(n) += rate * (h.node_water_area(n) / area);
    }
  }
}

// The discharge `q` of entry `e` as a source at the active nodes just inside the boundary, in
// proportion to their water area, taken up by this step's continuity half: the way in where
// no wet section of the boundary can carry it (dry boundary nodes over wet ground, or a chain
// whose every node is an end node against a wall).
void enter_at_inner_nodes(int e, double q) {
  const HydraulicState& h = hydraulics;
  const double area = inner_water_area(e);
  const int inner = boundary_tables.discharge_boundary_inner_node_count(e);
  if (!(area > 0.0)) return;
  for (int i = 1; i <= inner; ++i) {
    const int n = boundary_tables.discharge_boundary_inner_nodes(e, i);
    if (h.active_node_flag(n) == 1) {
      element_terms.continuity_residual(n) -= q * (h.node_water_area(n) / area);
    }
  }
}

// Flux (m3/s) across a boundary segment (dx, dy) with the domain on its left, of water whose
// depth runs linearly from ha to hb and whose velocity, along the inward normal
// (-sin, cos) of a chord at angle (cos, sin), runs linearly from ua to ub.
double segment_flux(double dx, double dy, double cos, double sin, double ha, double hb,
                    double ua, double ub) {
  return (dx * cos + dy * sin) * ((2.0 * ha + hb) * ua + (ha + 2.0 * hb) * ub) / 6.0;
}

// The same flux where the velocity at each end of the segment is the unit inflow velocity
// (in_x, in_y) times the end's weight as the waterline treatment leaves it: its component
// along the front (tx, ty) of a sliding node, none at a stopped one, the whole at any other.
struct EndVelocity {
  FrontRule keeps;  // keep: all; stop: none; slide: the component along (tx, ty)
  double tx, ty;
  double weight;
};
double kept_segment_flux(double dx, double dy, double in_x, double in_y, double ha, double hb,
                         const EndVelocity& a, const EndVelocity& b) {
  const auto normal_flow = [&](const EndVelocity& v) {
    if (v.keeps == FrontRule::stop) return 0.0;
    double ux = v.weight * in_x;
    double uy = v.weight * in_y;
    if (v.keeps == FrontRule::slide) {
      const double along = ux * v.tx + uy * v.ty;
      ux = along * v.tx;
      uy = along * v.ty;
    }
    return ux * -dy + uy * dx;
  };
  return ((2.0 * ha + hb) * normal_flow(a) + (ha + 2.0 * hb) * normal_flow(b)) / 6.0;
}

// Whether the triangle on the boundary segment a-b belongs to the wet domain (its three nodes
// active): only then does the continuity half let water through the segment.
bool segment_in_wet_domain(int a, int b) {
  const HydraulicState& h = hydraulics;
  const NeighbourList& ne = neighbours.node_elements;
  for (int m = 1; m <= ne.count(a); ++m) {
    const int e = ne.list(a, m);
    const int corner[3] = {mesh.element_node1(e), mesh.element_node2(e), mesh.element_node3(e)};
    if (corner[0] != b && corner[1] != b && corner[2] != b) continue;
    bool wet = true;
    for (const int n : corner) wet = wet && h.active_node_flag(n) == 1;
    if (wet) return true;
  }
  return false;
}

// Whether a neighbour of node n is outside the wet domain.
bool next_to_dry_ground(int n) {
  const NodeRing& ring = neighbours.node_ring;
  for (int j = 2; j <= ring.count(n) - 1; ++j) {
    if (hydraulics.active_node_flag(ring.list(n, j)) != 1) return true;
  }
  return false;
}

// Whether the end node at position j (1 or the last) of open boundary k has, beside it on the
// mesh boundary, a wall edge that runs across the boundary's inflow direction (more than 30
// degrees from it).
bool end_node_faces_a_wall(int k, int j) {
  const OpenBoundaries& ob = open_boundaries;
  const int count = ob.open_boundary_node_count(k);
  const int n = ob.open_boundary_nodes(k, j);
  const int along = ob.open_boundary_nodes(k, j == 1 ? 2 : count - 1);
  const NodeRing& ring = neighbours.node_ring;
  const int m = ring.count(n);
  if (m < 3) return false;
  const double in_x = -boundary_tables.open_boundary_chord_sin(k);
  const double in_y = boundary_tables.open_boundary_chord_cos(k);
  for (const int w : {ring.list(n, 2), ring.list(n, m - 1)}) {
    if (w == along || mesh.node_code(w) != 1) continue;
    const double dx = mesh.node_x(w) - mesh.node_x(n);
    const double dy = mesh.node_y(w) - mesh.node_y(n);
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length > 0.0 && std::abs(in_x * dy - in_y * dx) / length > 0.5) return true;
  }
  return false;
}

// Width (m) of the wall side from node a to node b across a velocity normal to the direction
// (c, s): the side's projection on that direction. On a straight wall along (c, s) it is the
// side's length; at a corner the velocity crosses each side at a slant, over less.
double side_width(int a, int b, double c, double s) {
  return c * (mesh.node_x(b) - mesh.node_x(a)) + s * (mesh.node_y(b) - mesh.node_y(a));
}

// For each node of open boundary k, what the waterline treatment will leave of its velocity.
void note_waterline_treatment(int k) {
  DischargeWork& w = discharge_work;
  const WaterlineNodes& wl = hydraulics.waterline_nodes;
  const int count = open_boundaries.open_boundary_node_count(k);
  for (int j = 1; j <= count; ++j) {
    w.keeps[static_cast<std::size_t>(j)] = FrontRule::keep;
    w.chain_position(open_boundaries.open_boundary_nodes(k, j)) = j;
  }
  for (int e = 1; e <= wl.count; ++e) {
    const int j = w.chain_position(wl.node(e));
    if (j == 0) continue;
    w.keeps[static_cast<std::size_t>(j)] = waterline_rule(e);
    w.front_x(j) = wl.front_x(e);
    w.front_y(j) = wl.front_y(e);
  }
  for (int j = 1; j <= count; ++j) w.chain_position(open_boundaries.open_boundary_nodes(k, j)) = 0;
}

EndVelocity end_velocity(int j) {
  return EndVelocity{discharge_work.keeps[static_cast<std::size_t>(j)], discharge_work.front_x(j),
                     discharge_work.front_y(j),
                     discharge_work.weight(j)};
}

// Marks the nodes that two discharge boundaries share (`clear`: takes the marks off again).
void mark_shared_nodes(bool clear) {
  DischargeWork& w = discharge_work;
  const OpenBoundaries& ob = open_boundaries;
  for (int e = 1; e <= boundary_list_counts.discharge_count; ++e) {
    const int k = ob.discharge_boundary_list(e);
    for (int j = 1; j <= ob.open_boundary_node_count(k); ++j) {
      const int n = ob.open_boundary_nodes(k, j);
      if (clear) {
        w.holding_entry(n) = 0;
        w.shared(n) = 0;
      } else if (w.holding_entry(n) == 0) {
        w.holding_entry(n) = e;
      } else if (w.holding_entry(n) != e) {
        w.shared(n) = 1;
      }
    }
  }
}

}  // namespace

void apply_discharge_boundary(bool keep_volume) {
  const OpenBoundaries& ob = open_boundaries;
  HydraulicState& h = hydraulics;
  const double t = run_control.current_time;
  ++discharge_work.call;
  mark_shared_nodes(false);
  for (int e = 1; e <= boundary_list_counts.discharge_count; ++e) {
    const int k = ob.discharge_boundary_list(e);
    const int count = ob.open_boundary_node_count(k);
    const double q = time_series_value(ob.discharge_series_time, ob.discharge_series_discharge, e,
                                       ob.discharge_series_length(e), t);
    // Water level just inside the boundary, as the step found it: a node just inside two
    // boundaries gives both the same level whichever of them levels its nodes first.
    double level_sum = 0.0;
    int active_inner = 0;
    for (int i = 1; i <= boundary_tables.discharge_boundary_inner_node_count(e); ++i) {
      const int n = boundary_tables.discharge_boundary_inner_nodes(e, i);
      if (h.active_node_flag(n) != 1) continue;
      ++active_inner;
      level_sum += depth_at_step_start(n) + mesh.bed_elevation(n);
    }
    discharge_work.enters_inside(e) = 0;
    if (active_inner == 0 && q == 0.0) {
      // Nothing to let in onto dry ground (a dry spell with no inflow): the nodes stand still
      // and the run goes on.
      for (int j = 1; j <= count; ++j) {
        h.velocity_x(ob.open_boundary_nodes(k, j)) = 0.0;
        h.velocity_y(ob.open_boundary_nodes(k, j)) = 0.0;
      }
      continue;
    }
    if (active_inner == 0) {
      // No water just inside the boundary to take the discharge: name the boundary first.
      console_text(" OPEN BOUNDARY " + std::to_string(k) + " (DISCHARGE BOUNDARY " +
                   std::to_string(e) + ") HAS NO WET NODE JUST INSIDE IT\n");
      stop_run(" Discharge Error ");
    }
    const double level = level_sum / active_inner;
    double h_max = 0.0;
    double levelling_volume = 0.0;  // m3 the boundary nodes gained by taking the level
    for (int j = 1; j <= count; ++j) {
      const int n = ob.open_boundary_nodes(k, j);
      // The depth the continuity half works with, before the levelling of this boundary or of
      // another one that shares the node.
      discharge_work.depth_before(j) = depth_at_step_start(n);
      if (h.active_node_flag(n) != 1) continue;
      const double z = mesh.bed_elevation(n);
      const double before = h.flow_depth(n);
      level_depth(n, level - h.min_depth >= z ? level - z : h.min_depth);
      levelling_volume += (h.flow_depth(n) - before) * h.node_water_area(n);
      if (h.flow_depth(n) > h_max) h_max = h.flow_depth(n);
    }
    if (keep_volume) give_levelling_volume(e, levelling_volume);
    for (int j = 1; j <= count; ++j) {
      const int n = ob.open_boundary_nodes(k, j);
      discharge_work.weight(j) =
          h.active_node_flag(n) == 1 ? depth_weight(h.flow_depth(n), h_max) : 0.0;
    }
    // An end node whose wall runs across the inflow (a boundary between two walls) is a wall
    // node: the waterline treatment keeps its velocity along the wall, so it carries none of
    // the discharge, and the other nodes carry it all. At a corner the wall runs along the
    // inflow and the end node carries its share.
    for (const int j : {1, count}) {
      if (count >= 2 && end_node_faces_a_wall(k, j)) discharge_work.weight(j) = 0.0;
    }
    // A node beside dry ground (a bank that has not wetted yet) is a waterline node, whose
    // velocity the waterline treatment turns along its front: it carries none either.
    for (int j = 1; j <= count; ++j) {
      if (next_to_dry_ground(ob.open_boundary_nodes(k, j))) discharge_work.weight(j) = 0.0;
    }
    // A node that two discharge boundaries share takes one velocity, which would carry the
    // discharge of the one handled last through the end segment of the other: it carries
    // neither, and each boundary lets its whole hydrograph in through its other nodes.
    for (int j = 1; j <= count; ++j) {
      if (discharge_work.shared(ob.open_boundary_nodes(k, j)) == 1) discharge_work.weight(j) = 0.0;
    }
    // What the waterline treatment, which follows, will leave of each node's velocity: a node
    // at the end of the chain slides along the wall beside it, which may run at a slant to the
    // inflow.
    note_waterline_treatment(k);
    // Discharge through the boundary at unit weight velocities: what the continuity half lets
    // through each segment, with the depths of the start of the step (those the half step
    // uses, before the levelling) and depth and velocity linear along the segment, across the
    // segment's own normal.
    const double chord_cos = boundary_tables.open_boundary_chord_cos(k);
    const double chord_sin = boundary_tables.open_boundary_chord_sin(k);
    double reference = 0.0;
    for (int s = 1; s <= count - 1; ++s) {
      const int a = ob.open_boundary_nodes(k, s);
      const int b = ob.open_boundary_nodes(k, s + 1);
      if (!segment_in_wet_domain(a, b)) continue;
      const double dx = mesh.node_x(b) - mesh.node_x(a);
      const double dy = mesh.node_y(b) - mesh.node_y(a);
      if (discharge_work.keeps[static_cast<std::size_t>(s)] == FrontRule::keep &&
          discharge_work.keeps[static_cast<std::size_t>(s + 1)] == FrontRule::keep) {
        reference += segment_flux(dx, dy, chord_cos, chord_sin, discharge_work.depth_before(s),
                                  discharge_work.depth_before(s + 1), discharge_work.weight(s),
                                  discharge_work.weight(s + 1));
      } else {
        reference += kept_segment_flux(dx, dy, -chord_sin, chord_cos,
                                       discharge_work.depth_before(s),
                                       discharge_work.depth_before(s + 1), end_velocity(s),
                                       end_velocity(s + 1));
      }
    }
    // No wet section to pass the discharge: the nodes stand still instead of taking an
    // infinite velocity, and the discharge enters at the wet nodes just inside.
    const bool no_section = !(reference > 0.0);
    if (no_section && q != 0.0 && discharge_work.no_section_reported(e) == 0) {
      discharge_work.no_section_reported(e) = 1;
      console_text(" DISCHARGE BOUNDARY " + std::to_string(k) +
                   " : NO WET SECTION, THE DISCHARGE ENTERS AT THE WET NODES JUST INSIDE IT\n");
    }
    if (no_section && q != 0.0) {
      discharge_work.enters_inside(e) = 1;
      discharge_work.inside_discharge(e) = q;
      if (keep_volume) enter_at_inner_nodes(e, q);
    }
    const double in_x = -boundary_tables.open_boundary_chord_sin(k);
    const double in_y = boundary_tables.open_boundary_chord_cos(k);
    for (int j = 1; j <= count; ++j) {
      const int n = ob.open_boundary_nodes(k, j);
      if (h.active_node_flag(n) == 1 && !no_section) {
        const double speed = q / reference * discharge_work.weight(j);
        h.velocity_x(n) = speed * in_x;
        h.velocity_y(n) = speed * in_y;
      } else {
        h.velocity_x(n) = 0.0;
        h.velocity_y(n) = 0.0;
      }
    }
  }
  mark_shared_nodes(true);
}

void reset_discharge_boundary_work() { discharge_work = DischargeWork{}; }

std::optional<double> discharge_entering_inside(int k) {
  for (int e = 1; e <= boundary_list_counts.discharge_count; ++e) {
    if (open_boundaries.discharge_boundary_list(e) == k && discharge_work.enters_inside(e) == 1) {
      return discharge_work.inside_discharge(e);
    }
  }
  return std::nullopt;
}

bool takes_discharge_inside(int n) {
  if (hydraulics.active_node_flag(n) != 1) return false;
  for (int e = 1; e <= boundary_list_counts.discharge_count; ++e) {
    if (discharge_work.enters_inside(e) != 1) continue;
    for (int i = 1; i <= boundary_tables.discharge_boundary_inner_node_count(e); ++i) {
      if (boundary_tables.discharge_boundary_inner_nodes(e, i) == n) return true;
    }
  }
  return false;
}

void apply_land_inflow(bool keep_volume) {
  InflowKind& inflow = inflow_groups.land_boundary;
  HydraulicState& h = hydraulics;
  const double t = run_control.current_time;
  const NeighbourList& ring = neighbours.node_neighbours;
  for (int g = 1; g <= group_counts.land_inflow_entries; ++g) {
    const int rows = inflow.hydrograph_length(g);
    // Outside its time window an entry leaves everything as it is.
    if (rows < 1 || !(inflow.time(g, 1) <= t && t <= inflow.time(g, rows))) continue;
    const int node = inflow.place(g);
    const int r = boundary_tables.inflow_entry_link(g);
    const double q = time_series_value(inflow.time, inflow.discharge, g, rows, t);
    // The node and the nodes joined to it by an edge.
    std::array<int, max_ring> patch{};
    const int around = std::min(ring.count(node), max_ring);
    for (int i = 1; i <= around; ++i) patch[static_cast<std::size_t>(i - 1)] = ring.list(node, i);
    const std::span<const int> nodes(patch.data(), static_cast<std::size_t>(around));
    // Ground around the node that the inflow has given the minimum depth becomes wet, and
    // joins the wet domain at the end of the step.
    if (q > 0.0) {
      wet_nodes_holding_min_depth(nodes);
      note_inflow_fed_nodes(nodes);
    }
    if (h.active_node_flag(node) != 1) {
      // Outside the wet domain no flow crosses the wall at the node: the discharge of the
      // step goes straight onto the depths of the dry ground around it, and an outflow takes
      // at most the water that ground holds.
      h.velocity_x(node) = 0.0;
      h.velocity_y(node) = 0.0;
      if (!keep_volume) continue;
      const double asked = q * run_control.time_step;
      if (place_on_ground_outside_the_wet_domain(nodes, asked) != asked) {
        report_dry_outflow(inflow, g, " LAND-BOUNDARY OUTFLOW ON NODE " + std::to_string(node));
      }
      continue;
    }
    // At the edge of the wet domain the sides of the node carry unequal, partly dry sections
    // that the node's velocity cannot fill as the discharge asks, and next to a corner whose
    // triangle joins the node's two land-boundary links to one node the link gives the wall
    // no direction: there the discharge enters (or leaves) at the node itself, through this
    // step's continuity half.
    bool inside = boundary_tables.land_link_before(r) != boundary_tables.land_link_after(r);
    for (const int n : nodes) inside = inside && h.active_node_flag(n) == 1;
    if (!inside) {
      h.velocity_x(node) = 0.0;
      h.velocity_y(node) = 0.0;
      if (!keep_volume) continue;
      bool ring_wet = true;
      for (const int n : nodes) ring_wet = ring_wet && h.active_node_flag(n) == 1;
      if (ring_wet || !(q > 0.0)) {
        element_terms.continuity_residual(node) -= q;
        continue;
      }
      // Beside dry ground an inflow whose node cannot carry it on enters over the node and the
      // nodes around it, in proportion to their areas: the node's wet neighbours through their
      // continuity, the dry ones straight onto their depths. Put on the node alone it would
      // stand there, its velocity held and its neighbours at the minimum depth, never deep
      // enough to flood the ground beyond.
      double area = 0.0;
      for (const int n : nodes) area += h.node_water_area(n);
      for (const int n : nodes) {
        if (h.active_node_flag(n) == 1) {
          element_terms.continuity_residual(n) -= q * (h.node_water_area(n) / area);
        }
      }
      double outside = 0.0;
      for (const int n : nodes) {
        if (h.active_node_flag(n) != 1) outside += h.node_water_area(n);
      }
      place_on_ground_outside_the_wet_domain(nodes, q * (outside / area) * run_control.time_step);
      continue;
    }
    const int before = boundary_tables.land_link_before(r);
    const int after = boundary_tables.land_link_after(r);
    // The depths the continuity half works with: those of the start of the step, before a
    // discharge boundary beside the node levelled it or its neighbours.
    const double h_node = depth_at_step_start(node);
    const double h_before = depth_at_step_start(before);
    const double h_after = depth_at_step_start(after);
    const double c = boundary_tables.land_link_cos(r);
    const double s = boundary_tables.land_link_sin(r);
    // The flow section of the node: the water the continuity half lets through each wall side
    // per unit of the node's normal velocity, with the depth linear along the side and the
    // velocity falling from the node's to none at the neighbour (a neighbour's own velocity
    // adds its own share), so that the sides pass the discharge whatever their depths. The
    // velocity crosses each side over the side's width across it: its length on a straight
    // wall, less where the wall turns at the node.
    const double section =
        h_node == 0.0 ? 0.0
                      : ((2.0 * h_node + h_before) * side_width(before, node, c, s) +
                         (2.0 * h_node + h_after) * side_width(node, after, c, s)) /
                            6.0;
    if (section == 0.0) {
      h.velocity_x(node) = 0.0;
      h.velocity_y(node) = 0.0;
      continue;
    }
    // Water enters through the wall no faster than the critical speed of the node's depth: the
    // section carries at most critical flow, and the rest of the discharge enters at the node
    // itself, through this step's continuity half, raising its depth until the section
    // carries it all (the critical depth of the discharge over the section's width, as where
    // water pours over a sill). Carried as speed alone, a discharge onto a sheet at the
    // minimum depth left the node at that depth at several times the critical speed (4 m/s
    // over 0.05 m for 1 m3/s through a 5 m wall section), a jet that the momentum half of the
    // nodes beside it cannot follow at the step a wet run takes: it stopped the run with "DO
    // NOT CONVERGE" on irregular meshes.
    double normal = q / section;
    const double critical = std::sqrt(gravity * h_node);
    if (normal > critical) {
      if (keep_volume) element_terms.continuity_residual(node) -= q - critical * section;
      normal = critical;
    }
    // Along a straight wall the node keeps its flow along the wall; where the wall bends at the
    // node, flow along the chord of its neighbours would cross both walls, and it keeps none.
    const double turn = (mesh.node_x(node) - mesh.node_x(before)) *
                            (mesh.node_y(after) - mesh.node_y(node)) -
                        (mesh.node_y(node) - mesh.node_y(before)) *
                            (mesh.node_x(after) - mesh.node_x(node));
    const double along = turn == 0.0 ? h.velocity_x(node) * c + h.velocity_y(node) * s : 0.0;
    h.velocity_x(node) = c * along - s * normal;
    h.velocity_y(node) = s * along + c * normal;
  }
}

}  // namespace flow2d
