// The whole state of the 2-D shallow-water solver: fixed-size program-wide tables sized for
// the largest mesh the solver takes, the run control and the shared constants.
//
// Layout: every number is 1-based (nodes, triangles, open boundaries, grain classes, bed
// layers, groups, list entries). A table of several indices keeps its first index fastest:
// layer_fraction(node, class, layer); per-boundary tables (boundary, position); per-list
// time series (list entry, row); group member lists (group, member). Only entries 1..count
// of a list mean anything.
//
// Memory: the tables are hydro::Table*D over fresh anonymous mappings, so they start as zero
// pages and take memory only where a run writes them; loops run to the counts of the mesh,
// never over the capacity. Together they reserve some 650 MB of address space.
#pragma once

#include <cstdio>
#include <string>

#include "offset_table.h"

namespace flow2d {

using hydro::Table1D;
using hydro::Table2D;
using hydro::Table3D;

// ---------------------------------------------------------------------------------------
// Capacities.

inline constexpr int max_nodes = 25000;
inline constexpr int max_elements = 50000;
inline constexpr int max_open_boundaries = 50;
inline constexpr int max_boundary_nodes = 1000;  // nodes per open boundary
inline constexpr int max_series_rows = 2000;     // rows per boundary series, added row included
inline constexpr int max_classes = 50;
inline constexpr int max_distributions = 50;
inline constexpr int max_grain_groups = 100;
inline constexpr int bed_layers = 15;
inline constexpr int max_node_elements = 40;  // elements around a node
inline constexpr int max_ring = 40;           // neighbours of a node
inline constexpr int max_second_neighbours = 120;
inline constexpr int max_stencil = 150;
inline constexpr int max_element_neighbours = 400;
inline constexpr int max_groups = 200;  // vegetation, area, survey, bed-protection groups
inline constexpr int max_sections = 100;
inline constexpr int max_section_points = 500;
inline constexpr int max_dike_groups = 2000;  // per kind
inline constexpr int max_dike_nodes = 2000;   // per group
inline constexpr int max_inflow_entries = 2000;
inline constexpr int max_inflow_rows = 2000;
inline constexpr int max_land_lines = 100;
inline constexpr int max_land_line_nodes = 2000;
inline constexpr int element_integral_count = 27;

// ---------------------------------------------------------------------------------------
// Constants. Single-precision literals widened to double, the stored value in the comment.

inline constexpr double one_third = static_cast<double>(1.0f / 3.0f);  // 0.3333333432674408
inline constexpr double two_and_a_half = 2.5;
inline constexpr double five_thirds = static_cast<double>(5.0f / 3.0f);    // 1.6666666269302368
inline constexpr double one_sixth = static_cast<double>(1.0f / 6.0f);      // 0.1666666716337204
inline constexpr double kinematic_viscosity = static_cast<double>(1e-6f);  // 9.999999974752427e-07
inline constexpr double pickup_constant = static_cast<double>(1.37e-7f);   // 1.370000006772898e-07
// The two single-precision literals divided in double precision.
inline constexpr double pickup_constant_over_0_3 =
    static_cast<double>(1.37e-7f) / static_cast<double>(0.3f);  // 4.5666665077799695e-07
inline constexpr double one_nineteenth = static_cast<double>(1.0f / 19.0f);   // 0.05263157933950424
inline constexpr double ninety_five_hundredths = static_cast<double>(0.95f);  // 0.949999988079071
inline constexpr double von_karman = static_cast<double>(0.41f);              // 0.4099999964237213
inline constexpr double pi = 3.141592653589793;
inline constexpr double half_pi = 1.5707963267948966;
inline constexpr double two_pi = 6.283185307179586;
inline constexpr double waterline_angle_limit = 1.6493360682332356;  // 1.6493361 rad
inline constexpr double eddy_viscosity_constant =
    static_cast<double>(0.09f);                               // 0.09000000357627869
inline constexpr double gravity = static_cast<double>(9.8f);  // 9.800000190734863
inline constexpr double water_density = 1024.0;

// Single-precision literals of the step rule and the start-up rules.
inline constexpr double single_0_001 = static_cast<double>(0.001f);      // 0.0010000000474974513
inline constexpr double single_0_01 = static_cast<double>(0.01f);        // 0.009999999776482582
inline constexpr double single_0_05 = static_cast<double>(0.05f);        // 0.05000000074505806
inline constexpr double single_0_1 = static_cast<double>(0.1f);          // 0.10000000149011612
inline constexpr double single_0_51 = static_cast<double>(0.51f);        // 0.5099999904632568
inline constexpr double single_0_0001 = static_cast<double>(0.0001f);    // 9.999999747378752e-05
inline constexpr double default_manning_n = static_cast<double>(0.03f);  // 0.029999999329447746
inline constexpr double static_friction = static_cast<double>(0.4f);     // 0.4000000059604645
inline constexpr double kinetic_friction = static_cast<double>(0.7f);    // 0.699999988079071

// ---------------------------------------------------------------------------------------
// Mesh and geometry.

struct NeighbourList {
  NeighbourList(int owners, int entries) : count(1, owners), list(1, owners, 1, entries) {}
  Table1D<int> count;
  Table2D<int> list;  // (owner, entry)
};

// Nodes of each code, for the settings report; a chain end counts as land and as open.
struct NodeCodeCensus {
  int interior = 0;
  int land = 0;
  int open = 0;
  int chain_ends = 0;
};

struct Mesh {
  int node_count = 0;
  int element_count = 0;
  Table1D<double> node_x{1, max_nodes};  // m, "CoordinateX"
  Table1D<double> node_y{1, max_nodes};  // m, "CoordinateY"
  // element_nodes: first, second and third node of each triangle, counter-clockwise.
  Table1D<int> element_node1{1, max_elements};
  Table1D<int> element_node2{1, max_elements};
  Table1D<int> element_node3{1, max_elements};
  Table1D<double> bed_elevation{1, max_nodes};      // m
  Table1D<double> initial_depth{1, max_nodes};      // m
  Table1D<int> survey_index_of_node{1, max_nodes};  // survey area of the node, 0 = none
  Table1D<int> node_code{1, max_nodes};  // 0 interior, 1 land, 2 open, 3 end of an open chain
  NodeCodeCensus node_code_census;
};

struct ElementGeometry {
  Table2D<double> shape_dx{1, max_elements, 1, 3};  // 1/m, (element, local node)
  Table2D<double> shape_dy{1, max_elements, 1, 3};
  Table1D<double> element_area{1, max_elements};        // m2
  Table1D<double> element_third_area{1, max_elements};  // m2
  Table1D<double> element_bed_area{1, max_elements};    // m2, sloping bed triangle
  Table1D<double> element_bed_slope_x{1, max_elements};
  Table1D<double> element_bed_slope_y{1, max_elements};
  Table1D<double> element_size_x{1, max_elements};          // m
  Table1D<double> element_size_y{1, max_elements};          // m
  Table1D<double> element_length_scale_x{1, max_elements};  // m, von_karman * size
  Table1D<double> element_length_scale_y{1, max_elements};
  Table1D<double> element_friction_factor{1, max_elements};  // m^(1/3), g n^2
  Table1D<double> node_manning_n{1, max_nodes};
  Table1D<double> element_vegetation_resistance{1, max_elements};
  Table1D<double> element_vegetation_unit{1, max_elements};
  Table1D<double> element_vegetation_density{1, max_elements};
  Table1D<double> element_vegetation_height{1, max_elements};
  int vegetation_resistance_cell_count = 0;
  int vegetation_density_cell_count = 0;
  Table1D<double> node_vegetation_resistance{1, max_nodes};
  Table1D<double> node_vegetation_unit{1, max_nodes};
  Table1D<double> node_vegetation_density{1, max_nodes};
  Table1D<double> node_vegetation_height{1, max_nodes};
  // (boundary, segment), m
  Table2D<double> open_boundary_segment_length{1, max_open_boundaries, 1, max_boundary_nodes};
  Table2D<double> tide_phase{1, max_open_boundaries, 1, max_boundary_nodes};  // s
  Table2D<int> tide_phase_nodes{1, max_open_boundaries, 1, max_boundary_nodes};
};

struct NodeRing {
  Table1D<int> count{1, max_nodes};
  Table2D<int> list{1, max_nodes, 1, max_ring};
  Table2D<double> edge_length{1, max_nodes, 1, max_ring};  // m
  Table2D<double> edge_sin{1, max_nodes, 1, max_ring};
  Table2D<double> edge_cos{1, max_nodes, 1, max_ring};
  Table1D<double> longest_edge{1, max_nodes};  // m
};

struct NeighbourTables {
  NeighbourList node_elements{max_nodes, max_node_elements};
  // The node itself first, then its neighbours through element edges.
  NeighbourList node_neighbours{max_nodes, max_ring};
  NodeRing node_ring;
  NeighbourList node_second_neighbours{max_nodes, max_second_neighbours};
  NeighbourList element_stencil{max_elements, max_stencil};
  NeighbourList element_neighbours{max_elements, max_element_neighbours};
};

struct BoundaryTables {
  // Inward unit normal at each open-boundary node, (boundary, position).
  Table2D<double> open_boundary_normal_x{1, max_open_boundaries, 1, max_boundary_nodes};
  Table2D<double> open_boundary_normal_y{1, max_open_boundaries, 1, max_boundary_nodes};
  // Direction of the chord from first to last node of each open boundary.
  Table1D<double> open_boundary_chord_cos{1, max_open_boundaries};
  Table1D<double> open_boundary_chord_sin{1, max_open_boundaries};
  Table1D<int> discharge_boundary_inner_node_count{1, max_open_boundaries};
  Table2D<int> discharge_boundary_inner_nodes{1, max_open_boundaries, 1, max_boundary_nodes};
  // element_integral_tables, (element, entry): triple product and mass tables times the
  // plan or bed area, derivative products times a third of the area.
  Table2D<double> triple_product_area{1, max_elements, 1, element_integral_count};
  Table2D<double> mass_plan_area{1, max_elements, 1, 9};
  Table2D<double> mass_bed_area{1, max_elements, 1, 9};
  Table2D<double> derivative_product_xx{1, max_elements, 1, 9};
  Table2D<double> derivative_product_yy{1, max_elements, 1, 9};
  Table2D<double> derivative_product_xy{1, max_elements, 1, 9};
  // triangle_tables: integrals of shape-function products over a triangle divided by its
  // area; mass entry 3(i-1) + (j-1), triple-product entry 9(i-1) + 3(j-1) + (k-1).
  Table1D<double> triangle_mass{0, 8};
  Table1D<double> triangle_triple{0, 26};
  // Land-boundary links ("ICON_10" = 1): one record per node of code 1 or 3, its
  // predecessor a and successor b along the land boundary, the direction a -> b and the
  // distances to a and b; and for each land-boundary inflow entry the number of its record.
  int land_link_count = 0;
  Table1D<int> land_link_node{1, max_nodes};
  Table1D<int> land_link_before{1, max_nodes};
  Table1D<int> land_link_after{1, max_nodes};
  Table1D<double> land_link_cos{1, max_nodes};
  Table1D<double> land_link_sin{1, max_nodes};
  Table1D<double> land_link_length_before{1, max_nodes};  // m
  Table1D<double> land_link_length_after{1, max_nodes};   // m
  Table1D<int> inflow_entry_link{1, max_inflow_entries};
  // land_boundary_lines: the count stays 0.
  int land_boundary_line_count = 0;
  Table1D<int> land_boundary_line_nodes{1, max_land_lines};
  Table2D<int> land_boundary_line_list{1, max_land_lines, 1, max_land_line_nodes};
};

// ---------------------------------------------------------------------------------------
// Element and node conditions.

struct Conditions {
  Table1D<double> manning_n{1, max_elements};  // s/m^(1/3)
  // eddy_viscosity: xx, yy and third component of each cell, m2/s
  Table1D<double> eddy_viscosity_xx{1, max_elements};
  Table1D<double> eddy_viscosity_yy{1, max_elements};
  Table1D<double> eddy_viscosity_third{1, max_elements};
  // sediment_diffusion: the same three components for suspended sediment, m2/s
  Table1D<double> sediment_diffusion_xx{1, max_elements};
  Table1D<double> sediment_diffusion_yy{1, max_elements};
  Table1D<double> sediment_diffusion_third{1, max_elements};
  // vegetation_cells
  Table1D<int> vegetation_code{1, max_elements};
  Table1D<double> vegetation_value_a{1, max_elements};
  Table1D<double> vegetation_value_b{1, max_elements};
  double wind_speed = 0.0;      // m/s at 10 m
  double wind_direction = 0.0;  // degrees
  Table1D<int> bed_protection_code{1, max_nodes};
  Table1D<double> scour_limit{1, max_nodes};  // m, not below -25
  int protected_node_count = 0;
};

struct DikeBreakKind {
  Table1D<int> node_count{1, max_dike_groups};
  Table2D<int> nodes{1, max_dike_groups, 1, max_dike_nodes};  // (group entry, member)
  Table1D<int> group_number{1, max_dike_groups};
  Table1D<double> ground_elevation{1, max_dike_groups};  // m, after the break
  Table1D<double> trigger{1, max_dike_groups};           // break time (s) or level (m)
};

struct DikeBreakGroups {
  DikeBreakKind by_time;
  DikeBreakKind by_level;
};

struct InflowKind {
  Table1D<int> place{1, max_inflow_entries};  // node or cell
  Table1D<int> hydrograph_length{1, max_inflow_entries};
  Table2D<double> time{1, max_inflow_entries, 1, max_inflow_rows};       // s, (entry, row)
  Table2D<double> discharge{1, max_inflow_entries, 1, max_inflow_rows};  // m3/s, shared out
  // 1 once the console has been told that the entry's outflow takes less than its series.
  Table1D<int> shortfall_reported{1, max_inflow_entries};
};

struct InflowGroups {
  InflowKind land_boundary;
  InflowKind bottom;
};

struct GroupCounts {
  int dike_by_time = 0;
  int dike_by_level = 0;
  int land_inflow_entries = 0;
  int bottom_inflow_entries = 0;
};

// ---------------------------------------------------------------------------------------
// Open boundaries. Every list index runs 1..its count; an entry holds the boundary number.

struct BoundaryListCounts {
  int tide_count = 0;
  int level_count = 0;
  int discharge_count = 0;
  int hq_count = 0;
  int inflow_level_count = 0;
  int node_level_count = 0;  // stays 0
};

struct OpenBoundaries {
  int open_boundary_count = 0;
  Table1D<int> open_boundary_node_count{1, max_open_boundaries};
  Table2D<int> open_boundary_nodes{1, max_open_boundaries, 1, max_boundary_nodes};
  Table1D<int> open_boundary_type{1, max_open_boundaries};
  Table1D<int> tide_boundary_list{1, max_open_boundaries};
  Table1D<double> tide_period{1, max_open_boundaries};       // s
  Table1D<double> tide_omega{1, max_open_boundaries};        // rad/s
  Table1D<double> tide_amplitude{1, max_open_boundaries};    // m
  Table1D<double> tide_phase_start{1, max_open_boundaries};  // s
  Table1D<double> tide_phase_end{1, max_open_boundaries};    // s
  Table1D<double> tide_mean_level{1, max_open_boundaries};   // m
  Table1D<int> level_boundary_list{1, max_open_boundaries};
  Table1D<int> level_boundary_kind{1, max_open_boundaries};  // 2, 6, or 0 for type 5
  Table1D<int> level_series_length{1, max_open_boundaries};
  Table2D<double> level_series_time{1, max_open_boundaries, 1, max_series_rows};   // s
  Table2D<double> level_series_level{1, max_open_boundaries, 1, max_series_rows};  // m
  Table1D<int> discharge_boundary_list{1, max_open_boundaries};
  Table1D<int> discharge_series_length{1, max_open_boundaries};
  Table2D<double> discharge_series_time{1, max_open_boundaries, 1, max_series_rows};       // s
  Table2D<double> discharge_series_discharge{1, max_open_boundaries, 1, max_series_rows};  // m3/s
  Table1D<int> hq_boundary_list{1, max_open_boundaries};
  Table1D<double> hq_coefficient_a{1, max_open_boundaries};
  Table1D<double> hq_coefficient_b{1, max_open_boundaries};
};

// ---------------------------------------------------------------------------------------
// Hydraulic state.

struct AvailableElements {
  Table1D<int> element{1, max_elements};
  Table1D<int> node1{1, max_elements};
  Table1D<int> node2{1, max_elements};
  Table1D<int> node3{1, max_elements};
};

struct WaterlineNodes {
  int count = 0;
  Table1D<int> node{1, max_nodes};
  Table1D<int> neighbour1{1, max_nodes};
  Table1D<int> neighbour2{1, max_nodes};
  Table1D<double> front_x{1, max_nodes};
  Table1D<double> front_y{1, max_nodes};
};

struct HydraulicState {
  Table1D<double> flow_depth{1, max_nodes};  // m
  Table1D<double> velocity_x{1, max_nodes};  // m/s
  Table1D<double> velocity_y{1, max_nodes};  // m/s
  Table1D<double> speed{1, max_nodes};       // m/s
  Table1D<int> wet_flag{1, max_nodes};
  Table1D<int> active_node_flag{1, max_nodes};
  AvailableElements available_elements;
  int available_element_count = 0;
  int initial_available_element_count = 0;
  Table1D<int> wet_age{1, max_nodes};        // steps
  Table1D<int> wet_age_limit{1, max_nodes};  // steps
  int wet_age_cap = 0;
  WaterlineNodes waterline_nodes;
  double min_depth = single_0_05;                       // m
  double rewet_depth = single_0_1;                      // m
  Table1D<double> node_lumped_area{1, max_nodes};       // m2
  Table1D<double> wet_dry_exchange_rate{1, max_nodes};  // m3/s
  // The element_lumped_area entries of every element at each node: the area over which the
  // depth of a node stands for water, dry ground at its other corners or not. The depth
  // update keeps the water in this measure (depth x node_water_area summed over the nodes),
  // the one the depths of the records give.
  Table1D<double> node_water_area{1, max_nodes};  // m2
  Table1D<double> reserved_node_table1{1, max_nodes};
  Table1D<double> reserved_node_table2{1, max_nodes};
  // Owned by the main program: wet nodes whose ring holds two or more wet stretches, and
  // the wet pattern of each ring while the flags are built.
  Table1D<int> wet_bridge_flag{1, max_nodes};
  Table2D<int> ring_wet_pattern{1, max_nodes, 1, max_ring};
};

// Element work tables of the half steps, (element or list position, local node 1..3).
struct ElementWork {
  Table2D<double> element_lumped_area{1, max_elements, 1, 3};      // m2, by element number
  Table2D<double> element_node_level{1, max_elements, 1, 3};       // m, by element number
  Table2D<double> element_node_depth{1, max_elements, 1, 3};       // m, by list position
  Table2D<double> element_node_velocity_x{1, max_elements, 1, 3};  // m/s, by list position
  Table2D<double> element_node_velocity_y{1, max_elements, 1, 3};
};

// ---------------------------------------------------------------------------------------
// Sediment.

struct ClassConstants {
  Table1D<double> half_inverse_diameter{1, max_classes};
  Table1D<double> submerged_weight_term{1, max_classes};
  Table1D<double> grain_velocity_scale{1, max_classes};
  Table1D<double> fall_velocity{1, max_classes};
  Table1D<double> fall_velocity_over_kappa{1, max_classes};
  Table1D<double> pickup_factor{1, max_classes};
  Table1D<double> itakura_kishi_factor{1, max_classes};
};

struct SedimentSupplyNodes {
  int count = 0;
  Table1D<int> node{1, max_open_boundaries* max_boundary_nodes};
  Table1D<double> ratio{1, max_open_boundaries* max_boundary_nodes};  // percent, then fraction
};

struct SuspendedBoundarySettings {
  Table1D<int> type{1, max_open_boundaries};
  Table1D<int> appointed_boundary{1, max_open_boundaries};
  Table1D<double> ratio{1, max_open_boundaries};                         // percent, then fraction
  Table2D<double> class_values{1, max_open_boundaries, 1, max_classes};  // (boundary, class)
  Table1D<int> exponent{1, max_open_boundaries};
  Table1D<double> coefficient{1, max_open_boundaries};
};

struct SedimentParameters {
  double submerged_density = 0.0;   // "S_S"
  double porosity = 0.0;            // "RAMDA", percent
  double exchange_thickness = 0.0;  // "DDM", m
  double secondary_flow = 0.0;      // "SNS"
  double static_friction = 0.0;     // 0.4
  double kinetic_friction = 0.0;    // 0.7
  int bedload_formula = 0;          // "IFCS_00"
  int pickup_formula = 0;           // "IEES_00"
  int reference_option = 0;         // "ICAS_00"
  int diffusion_source = 0;         // "ITYPE_SUS"
};

struct Sediment {
  int class_count = 0;
  int suspended_class_count = 0;
  Table1D<double> grain_diameter{1, max_classes};  // m (entered in mm)
  ClassConstants class_constants;
  Table2D<double> grain_content{1, max_nodes, 1, max_classes};  // percent, (node, class)
  Table1D<int> grain_distribution_of_node{1, max_nodes};
  Table1D<double> mean_diameter{1, max_nodes};                          // m
  Table2D<double> critical_shields{1, max_nodes, 1, max_classes};       // (node, class)
  Table1D<double> exchange_length{1, max_nodes};                        // m
  Table2D<double> class_erodible_amount{1, max_nodes, 1, max_classes};  // m
  Table1D<double> class_settling_factor{1, max_classes};                // m
  // (boundary, position, class)
  Table3D<double> boundary_class_concentration{1, max_open_boundaries, 1, max_boundary_nodes,
                                               1, max_classes};
  Table1D<double> sediment_supply_ratio{1, max_open_boundaries};  // percent
  SedimentSupplyNodes sediment_supply_nodes;
  Table1D<int> boundary_inflow_flag{1, max_nodes};
  SuspendedBoundarySettings suspended_boundary_settings;
  SedimentParameters sediment_parameters;
  double specific_gravity = 0.0;  // "S_S" + 1
  int movable_bed_flag = 0;
  double initial_concentration = 0.0;
  Table3D<double> layer_fraction{1, max_nodes, 1, max_classes, 1, bed_layers};  // 0..1
  Table2D<double> layer_thickness{1, max_nodes, 1, bed_layers};                 // m
  Table1D<double> initial_bed_elevation{1, max_nodes};                          // m
  Table1D<double> bed_change{1, max_nodes};                                     // m
  Table1D<double> bed_change_bedload{1, max_nodes};
  Table1D<double> bed_change_suspended{1, max_nodes};
  Table1D<double> bedload_x{1, max_nodes};  // m2/s
  Table1D<double> bedload_y{1, max_nodes};
  Table1D<double> near_bed_velocity_x{1, max_nodes};  // m/s
  Table1D<double> near_bed_velocity_y{1, max_nodes};
  Table1D<double> friction_velocity{1, max_nodes};  // m/s
  Table2D<double> suspended_concentration{1, max_nodes, 1, max_classes};
  Table1D<double> total_suspended_concentration{1, max_nodes};
  Table2D<double> pickup_rate{1, max_nodes, 1, max_classes};
  Table2D<double> reference_concentration{1, max_nodes, 1, max_classes};
};

// ---------------------------------------------------------------------------------------
// Run control, time and output.

// First, last and interval step of the print file and of the dump file.
struct OutputCadences {
  int print_first = 0;
  int print_last = 0;
  int print_interval = 0;
  int dump_first = 0;
  int dump_last = 0;
  int dump_interval = 0;
};

struct BedStep {
  int first = 0;
  int last = 0;
  int interval = 0;
  double time_step = 0.0;  // s
};

struct ExnerFactor {
  double factor = 0.0;
  double companion = 0.0;
};

struct RunControl {
  // switch_table: slot = switch number, 1..17 (slot 17 the print-file unit 8).
  Table1D<int> switch_table{1, 17};
  OutputCadences output_cadences;
  double current_time = 0.0;  // s
  double time_step = 0.0;     // s, "DLETA_T"
  double start_time = 0.0;    // s, "START_TIME"
  int step_total = 0;
  int step_period = 0;
  int sediment_step_counter = 0;
  // True from a bed step that computed the suspended exchange until the transport of the next
  // step has moved it between the bed and the water: outside the bed window no bed step runs
  // and the water neither takes grains from the bed nor gives any to it.
  bool suspended_exchange_owed = false;
  int wet_dry_step_counter = 0;
  // Set when inflow water has given dry ground the minimum depth between two wet/dry tasks:
  // that ground joins the wet domain at the end of the step, so the inflow runs off it.
  bool inflow_wetted_ground = false;
  int progress_counter = 0;
  BedStep bed_step;
  ExnerFactor exner_factor;
  int roughness_mode = 0;
  int gradient_mode = 0;
};

// Texts of the run, held whole (never cut to a buffer length), trailing blanks removed.
struct RunTexts {
  std::string project_path;
  std::string run_title;
  std::string restart_input_name;
  std::string restart_output_name;
  std::string dump_file_name;
  std::string print_file_name;
  std::string project_folder;  // folder of the project file: relative file names start here
};

// Files the run keeps open: the print file (unit 8) and the dump file (unit 22).
struct OpenFiles {
  std::FILE* print_file = nullptr;
  std::FILE* dump_file = nullptr;
};

// ---------------------------------------------------------------------------------------
// The program-wide data.

inline Mesh mesh;
inline ElementGeometry geometry;
inline NeighbourTables neighbours;
inline BoundaryTables boundary_tables;
inline Conditions conditions;
inline DikeBreakGroups dike_break_groups;
inline InflowGroups inflow_groups;
inline GroupCounts group_counts;
inline BoundaryListCounts boundary_list_counts;
inline OpenBoundaries open_boundaries;
inline HydraulicState hydraulics;
inline ElementWork element_work;
inline Sediment sediment;
inline RunControl run_control;
inline RunTexts run_texts;
inline OpenFiles open_files;

// Gives every table a fresh zero mapping and every scalar its start value, so that each run
// (and each test) starts from program start.
void reset_state_tables();

}  // namespace flow2d
