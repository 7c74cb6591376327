// Continuity half step: depths from the new velocities.
#pragma once

#include <span>
#include <string>

namespace flow2d {

struct InflowKind;

// Bottom in/out flows ("ICON_11" = 1).
void apply_bottom_inflow();
// Puts `volume` (m3; negative: takes it) onto those of `nodes` that are outside the wet domain
// (not active), as one depth over their water area: ground the depth update does not reach.
// An outflow takes at most the water they hold. Returns the volume placed (or, negative,
// taken).
double place_on_ground_outside_the_wet_domain(std::span<const int> nodes, double volume);
// Those of `nodes` not yet wet that hold the minimum depth become wet (wet age 1): an inflow
// wets dry ground with its own water only.
void wet_nodes_holding_min_depth(std::span<const int> nodes);
// Tells the console once per entry of `kind` that its outflow takes less than its series.
void report_dry_outflow(InflowKind& kind, int entry, const std::string& what);
// The edges of the available elements closed to the water: the edge of the wet region inside
// the mesh and the land boundary. Called after every rebuild of the available elements.
void find_closed_edges();
// The grains the transport's residual lets through the closed edges with the water (the
// integral of N h u.n C along each), taken out again, as the continuity does for the water.
void close_wet_region_edges_to_grains();
// Numbers the separate bodies of water the available elements make. Called after every
// rebuild of the available elements.
void label_wet_bodies();
// The body of water of active node n (from 1; 0 for a node in no available element).
int wet_body(int n);
// Water (m3; negative: given) a wet/dry task owes at node n and could not take from the wet
// ground around it: the next depth update takes it from the body of water n belongs to or
// stands beside.
void owe_wet_dry_water(int n, double volume);
// Element-to-node sums of the continuity terms, less the flux through the closed edges.
void sum_continuity_terms();
// flow_depth from the continuity residual and the wet/dry exchange rate: explicit update
// with the lumped plan-area mass of every element at the node (node_water_area), clipped at
// min_depth, the water the clipping adds taken back from deeper nodes around. Sets the
// exchange rate back to 0.
void update_depth_continuity();
// The water a wet/dry task gave to or took from the nodes it wetted or dried, taken from or
// given back to the wet domain at once (the depth update with the exchange rate alone), so
// that every state after the task holds the water of the state before it. Sets the exchange
// rate back to 0.
void settle_wet_dry_exchange();

}  // namespace flow2d
