// The bed step: bedload capacities, the Exner update per class, the exchange-thickness cap,
// the class volume balance, the suspended exchange, the bed update and the bed layers.
#pragma once

#include "flow2d_state.h"

namespace flow2d {

// Tables of one bed step, (node, class) or per node; rebuilt by every bed step. The
// streamline frame is written only at active nodes and keeps its last values elsewhere.
struct BedStepTables {
  Table2D<double> shields_number{1, max_nodes, 1, max_classes};   // u*^2 / (s g d)
  Table2D<double> class_bedload_x{1, max_nodes, 1, max_classes};  // m2/s
  Table2D<double> class_bedload_y{1, max_nodes, 1, max_classes};
  Table2D<int> class_moving_flag{1, max_nodes, 1, max_classes};
  Table2D<double> class_bed_change{1, max_nodes, 1, max_classes};  // m, + deposition
  // Streamline frame: streamwise unit vector (-sin, cos), transverse (cos, sin) to the right.
  Table1D<double> flow_frame_cos{1, max_nodes};
  Table1D<double> flow_frame_sin{1, max_nodes};
  Table1D<double> streamwise_velocity{1, max_nodes};  // m/s
  Table1D<double> streamwise_slope{1, max_nodes};     // sine, + where the bed rises
  Table1D<double> transverse_slope{1, max_nodes};
  Table1D<double> deviation_cos{1, max_nodes};  // near-bed flow against the streamwise one
  Table1D<double> deviation_sin{1, max_nodes};
  // Class volume sums, m3: entering through inflow nodes, leaving through the other open
  // nodes (negative), deposition, erosion (negative).
  Table1D<double> inflow_volume{1, max_classes};
  Table1D<double> outflow_volume{1, max_classes};
  Table1D<double> deposition_volume{1, max_classes};
  Table1D<double> erosion_volume{1, max_classes};
};

inline BedStepTables bed_step_tables;

// Fresh zero tables (each run and each test starts from program start).
void reset_bed_step_tables();

// One bed step, every 100 time steps inside the bed window.
void compute_sediment_step();

// Step 9 of the bed step: the volumes of each class through the open boundaries and over
// the elements (kept in the volume sums), and the scaling of its erosion or deposition that
// balances them where the factor is at most 1.
void balance_class_volumes();

// Scale factor of a class's erosion (or deposition) that brings its volumes into balance, or
// 1 (unscaled) where the balance gives no factor at most 1. net = inflow + outflow volume,
// d deposition (>= 0), e erosion (<= 0). `scale_erosion` tells which side the factor scales.
struct BalanceFactor {
  double factor = 1.0;
  bool scale_erosion = false;
};
BalanceFactor class_balance_factor(double net, double d, double e);

}  // namespace flow2d
