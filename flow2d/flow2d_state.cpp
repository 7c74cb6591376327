// Program start for the solver's tables: fresh zero mappings and start values.
#include "flow2d_state.h"

namespace flow2d {

void reset_state_tables() {
  mesh = Mesh{};
  geometry = ElementGeometry{};
  neighbours = NeighbourTables{};
  boundary_tables = BoundaryTables{};
  conditions = Conditions{};
  dike_break_groups = DikeBreakGroups{};
  inflow_groups = InflowGroups{};
  group_counts = GroupCounts{};
  boundary_list_counts = BoundaryListCounts{};
  open_boundaries = OpenBoundaries{};
  hydraulics = HydraulicState{};
  element_work = ElementWork{};
  sediment = Sediment{};
  run_control = RunControl{};
  run_texts = RunTexts{};
  open_files = OpenFiles{};
}

}  // namespace flow2d
