// Grouped and boundary conditions of the project file: vegetation, areas with
// cross-section surveys, bed protection, dike breaks, grain sizes, in/out flows, the open
// boundaries with their series, and the sediment settings of the open boundaries.
#pragma once

namespace flow2d {

// Vegetation groups "TR_EFCT" into vegetation_cells.
void read_vegetation_groups();
// Area groups "AREA_CORD": survey files and flat water surfaces.
void read_area_groups();
// Bed-protection groups "IBF_COD": the type of each node.
void read_bed_protection_groups();
// bed_protection_code, scour_limit and protected_node_count of every node.
void set_bed_protection_codes();
// Dike-break groups "HTNZ_COD", by time and by water level.
void read_dike_break_groups();
// Grain-size groups "GRAIN_SIZE": classes, diameters, contents per node.
void read_grain_size_groups();
// Land-boundary in/out flows "IN_OUT_FLOW_CB", one entry per node.
void read_land_inflow_groups();
// Bottom in/out flows "IN_OUT_FLOW_BTM", one entry per cell.
void read_bottom_inflow_groups();
// Open boundaries "IPON_PARM": node lists, types, series and lists.
void read_open_boundaries();
// Sediment supply of the open boundaries ("IPON_BED", "RATIO_ES").
void read_sediment_supply();
// Suspended-load settings of the open boundaries ("IPON_SUS").
void read_suspended_boundary_settings();
// Frees the work tables the blocks share while the input runs.
void release_grouped_input();

}  // namespace flow2d
