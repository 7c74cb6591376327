// Bedload direction (streamline frame, bed slopes, secondary-flow deviation, friction and
// near-bed velocity) and the Exner bed update per class.
#include "bedload.h"

#include <algorithm>
#include <cmath>

#include "bed_step.h"
#include "element_terms.h"
#include "flow2d_state.h"

namespace flow2d {

namespace {

constexpr double tiny = 1e-15;
constexpr double deviation_limit = 0.5;
constexpr double near_bed_factor = 8.5;
constexpr double near_bed_speed_ratio = 1.25;
constexpr double exhausted_amount = 1e-6;
constexpr double scour_tolerance = 1e-12;

struct BedloadWork {
  Table1D<double> mean_velocity_x{1, max_nodes};
  Table1D<double> mean_velocity_y{1, max_nodes};
  Table1D<double> mean_speed{1, max_nodes};
  Table1D<double> curvature{1, max_nodes};           // 1/m, + turning left
  Table1D<double> smoothed_curvature{1, max_nodes};  // 1/m
  Table1D<double> manning_friction_velocity{1, max_nodes};
  Table1D<double> deviation_tangent{1, max_nodes};
  Table2D<int> element_flag{1, max_elements, 1, max_classes};  // (list position, class)
  Table2D<int> node_flag{1, max_nodes, 1, max_classes};
};

BedloadWork work;

double zero_if_tiny(double x) { return std::abs(x) < tiny ? 0.0 : x; }

// Sines of the bed slope of one triangle across and along the frame (cos phi, sin phi) of a
// node, positive where the bed rises along the transverse and the streamwise unit vectors.
struct ElementSlope {
  double transverse = 0.0;
  double streamwise = 0.0;
};
ElementSlope frame_slope(const double x[3], const double y[3], const double z[3], double c,
                         double s) {
  double xr[3];
  double yr[3];
  for (int k = 0; k < 3; ++k) {
    xr[k] = x[k] * c + y[k] * s;
    yr[k] = -x[k] * s + y[k] * c;
  }
  double nx = (z[1] - z[2]) * yr[0] + (z[2] - z[0]) * yr[1] + (z[0] - z[1]) * yr[2];
  double ny = z[2] * (xr[0] - xr[1]) + z[0] * (xr[1] - xr[2]) + z[1] * (xr[2] - xr[0]);
  double nz = xr[2] * (yr[0] - yr[1]) + xr[0] * (yr[1] - yr[2]) + xr[1] * (yr[2] - yr[0]);
  if (nz < 0.0) {
    nx = -nx;
    ny = -ny;
    nz = -nz;
  }
  ElementSlope slope;
  if (!(std::abs(nx / nz) < tiny)) slope.transverse = -nx / std::sqrt(nx * nx + nz * nz);
  if (!(std::abs(ny / nz) < tiny)) slope.streamwise = -ny / std::sqrt(ny * ny + nz * nz);
  return slope;
}

// The Exner sums of one class over the elements that take part, scaled to a bed change at
// the active nodes; the second pass also clamps each change to the exchange length.
void exner_pass(int q, bool clamp) {
  const HydraulicState& h = hydraulics;
  BedStepTables& t = bed_step_tables;
  for (int n = 1; n <= h.available_element_count; ++n) {
    if (work.element_flag(n, q) == 0) continue;
    const int e = h.available_elements.element(n);
    const int a = h.available_elements.node1(n);
    const int b = h.available_elements.node2(n);
    const int c = h.available_elements.node3(n);
    const double sum_x = geometry.shape_dx(e, 1) * t.class_bedload_x(a, q) +
                         geometry.shape_dx(e, 2) * t.class_bedload_x(b, q) +
                         geometry.shape_dx(e, 3) * t.class_bedload_x(c, q);
    const double sum_y = geometry.shape_dy(e, 1) * t.class_bedload_y(a, q) +
                         geometry.shape_dy(e, 2) * t.class_bedload_y(b, q) +
                         geometry.shape_dy(e, 3) * t.class_bedload_y(c, q);
    const double d = (sum_x + sum_y) * geometry.element_third_area(e);
    t.class_bed_change(a, q) += d;
    t.class_bed_change(b, q) += d;
    t.class_bed_change(c, q) += d;
  }
  const double exner = run_control.exner_factor.factor;
  for (int i = 1; i <= mesh.node_count; ++i) {
    if (h.active_node_flag(i) == 1 && h.node_lumped_area(i) != 0.0) {
      t.class_bed_change(i, q) *= exner / h.node_lumped_area(i);
      if (clamp) {
        const double limit = sediment.exchange_length(i);
        t.class_bed_change(i, q) = std::clamp(t.class_bed_change(i, q), -limit, limit);
      }
    } else {
      t.class_bed_change(i, q) = 0.0;
    }
  }
}

// Whether an element takes part in the Exner sums of a class from the moving flags and beds
// of its nodes: all three move; two move and the third is a strict local low; one moves and
// it is a strict local high.
bool element_takes_part(const int m[3], const double z[3]) {
  const int sum = m[0] + m[1] + m[2];
  if (sum == 3) return true;
  if (sum == 2 || sum == 1) {
    const int wanted = sum == 2 ? 0 : 1;
    int k = 0;
    while (m[k] != wanted) ++k;
    const double z1 = z[(k + 1) % 3];
    const double z2 = z[(k + 2) % 3];
    return sum == 2 ? (z[k] < z1 && z[k] < z2) : (z[k] > z1 && z[k] > z2);
  }
  return false;
}

}  // namespace

void compute_bedload_flux() {
  const HydraulicState& h = hydraulics;
  BedStepTables& t = bed_step_tables;
  Sediment& sd = sediment;
  const int nodes = mesh.node_count;
  const int classes = sd.class_count;
  const NeighbourList& nb = neighbours.node_neighbours;
  const NeighbourList& ne = neighbours.node_elements;

  // 1. Zeroing.
  for (int i = 1; i <= nodes; ++i) {
    sd.friction_velocity(i) = 0.0;
    sd.near_bed_velocity_x(i) = 0.0;
    sd.near_bed_velocity_y(i) = 0.0;
    t.deviation_cos(i) = 0.0;
    t.deviation_sin(i) = 0.0;
    t.streamwise_velocity(i) = 0.0;
    work.mean_velocity_x(i) = 0.0;
    work.mean_velocity_y(i) = 0.0;
    work.mean_speed(i) = 0.0;
    work.curvature(i) = 0.0;
    work.smoothed_curvature(i) = 0.0;
    work.manning_friction_velocity(i) = 0.0;
    work.deviation_tangent(i) = 0.0;
    t.streamwise_slope(i) = 0.0;
    t.transverse_slope(i) = 0.0;
  }

  // 2. Neighbour-mean velocity.
  for (int i = 1; i <= nodes; ++i) {
    if (h.active_node_flag(i) != 1) continue;
    double su = 0.0;
    double sv = 0.0;
    int count = 0;
    for (int k = 1; k <= nb.count(i); ++k) {
      const int p = nb.list(i, k);
      if (h.active_node_flag(p) != 1) continue;
      su += h.velocity_x(p);
      sv += h.velocity_y(p);
      ++count;
    }
    if (count == 0) continue;
    const double u = su / count;
    const double v = sv / count;
    work.mean_velocity_x(i) = u;
    work.mean_velocity_y(i) = v;
    if (u != 0.0 || v != 0.0) work.mean_speed(i) = std::sqrt(u * u + v * v);
  }

  // 3. Frame: the transverse unit vector (cos phi, sin phi) lies to the right of the flow.
  for (int i = 1; i <= nodes; ++i) {
    if (h.active_node_flag(i) != 1) continue;
    const double u = work.mean_velocity_x(i);
    const double v = work.mean_velocity_y(i);
    double theta = 0.0;
    if (u == 0.0) {
      theta = v >= 0.0 ? half_pi : -half_pi;
    } else {
      theta = std::atan2(v, u);
    }
    const double phi = theta - half_pi;
    t.flow_frame_cos(i) = zero_if_tiny(std::cos(phi));
    t.flow_frame_sin(i) = zero_if_tiny(std::sin(phi));
  }

  // 4. Bed slopes in the frame, mean over the node's elements whose nodes are all active.
  for (int i = 1; i <= nodes; ++i) {
    if (h.active_node_flag(i) != 1) continue;
    const double c = t.flow_frame_cos(i);
    const double s = t.flow_frame_sin(i);
    double transverse = 0.0;
    double streamwise = 0.0;
    int count = 0;
    for (int k = 1; k <= ne.count(i); ++k) {
      const int e = ne.list(i, k);
      const int n[3] = {mesh.element_node1(e), mesh.element_node2(e), mesh.element_node3(e)};
      if (h.active_node_flag(n[0]) != 1 || h.active_node_flag(n[1]) != 1 ||
          h.active_node_flag(n[2]) != 1) {
        continue;
      }
      const double x[3] = {mesh.node_x(n[0]), mesh.node_x(n[1]), mesh.node_x(n[2])};
      const double y[3] = {mesh.node_y(n[0]), mesh.node_y(n[1]), mesh.node_y(n[2])};
      const double z[3] = {mesh.bed_elevation(n[0]), mesh.bed_elevation(n[1]),
                           mesh.bed_elevation(n[2])};
      const ElementSlope slope = frame_slope(x, y, z, c, s);
      transverse += slope.transverse;
      streamwise += slope.streamwise;
      ++count;
    }
    if (count > 0) {
      t.transverse_slope(i) = transverse / count;
      t.streamwise_slope(i) = streamwise / count;
    }
  }

  // 5. Streamline curvature from exact element integrals of the mean-velocity field, and
  // 6. the Manning friction velocity, both lumped to the nodes.
  for (int n = 1; n <= h.available_element_count; ++n) {
    const int e = h.available_elements.element(n);
    const int nd[3] = {h.available_elements.node1(n), h.available_elements.node2(n),
                       h.available_elements.node3(n)};
    double u[3];
    double v[3];
    for (int a = 0; a < 3; ++a) {
      u[a] = work.mean_velocity_x(nd[a]);
      v[a] = work.mean_velocity_y(nd[a]);
    }
    double mu[3][3];
    double mv[3][3];
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        double su = 0.0;
        double sv = 0.0;
        for (int k = 0; k < 3; ++k) {
          const double tr = boundary_tables.triple_product_area(e, 9 * a + 3 * b + k + 1);
          su += tr * u[k];
          sv += tr * v[k];
        }
        mu[a][b] = su;
        mv[a][b] = sv;
      }
    }
    double dudx = 0.0;
    double dudy = 0.0;
    double dvdx = 0.0;
    double dvdy = 0.0;
    for (int a = 0; a < 3; ++a) {
      dudx += geometry.shape_dx(e, a + 1) * u[a];
      dudy += geometry.shape_dy(e, a + 1) * u[a];
      dvdx += geometry.shape_dx(e, a + 1) * v[a];
      dvdy += geometry.shape_dy(e, a + 1) * v[a];
    }
    const double third = geometry.element_third_area(e);
    for (int a = 0; a < 3; ++a) {
      double iuu = 0.0;
      double iuv_u = 0.0;  // goes with du/dx
      double iuv_v = 0.0;  // goes with dv/dy
      double ivv = 0.0;
      for (int b = 0; b < 3; ++b) {
        iuu += u[b] * mu[a][b];
        iuv_u += u[b] * mv[a][b];
        iuv_v += v[b] * mu[a][b];
        ivv += v[b] * mv[a][b];
      }
      const double speed = work.mean_speed(nd[a]);
      // Guarded on the cube itself: a speed whose cube underflows to 0 gives no curvature.
      const double cube = speed * speed * speed;
      if (cube != 0.0) {
        work.curvature(nd[a]) += (iuu * dvdx - iuv_u * dudx + iuv_v * dvdy - ivv * dudy) / cube;
      }
      // The friction factor g n^2 h^(-1/3) that this step's momentum half left at the
      // element's node (the list has not been rebuilt since); none where that step's depth
      // was 0 (its factor is infinite there).
      if (element_work.element_node_depth(n, a + 1) > 0.0) {
        const double friction = element_terms.element_node_friction_factor(a + 1, n);
        work.manning_friction_velocity(nd[a]) += std::sqrt(friction) * speed * third;
      }
    }
  }
  for (int i = 1; i <= nodes; ++i) {
    const double area = h.node_lumped_area(i);
    if (h.active_node_flag(i) != 1 || area == 0.0) {
      work.curvature(i) = 0.0;
      work.manning_friction_velocity(i) = 0.0;
      continue;
    }
    work.curvature(i) = zero_if_tiny(work.curvature(i) / area);
    work.manning_friction_velocity(i) /= area;
  }

  // 7. Smoothing with the active neighbours.
  for (int i = 1; i <= nodes; ++i) {
    if (h.active_node_flag(i) != 1) continue;
    double curvature = work.curvature(i);
    double friction = work.manning_friction_velocity(i);
    const int n = nb.count(i);
    if (n > 1) {
      double sc = 0.0;
      double sf = 0.0;
      int m = 0;
      for (int k = 2; k <= n; ++k) {
        const int p = nb.list(i, k);
        if (h.active_node_flag(p) != 1) continue;
        sc += work.curvature(p);
        sf += work.manning_friction_velocity(p);
        ++m;
      }
      if (m > 0) {
        curvature = (sc / m + curvature) * 0.5;
        friction = (sf / m + friction) * 0.5;
      }
    }
    work.smoothed_curvature(i) = curvature;
    sd.friction_velocity(i) = friction;
  }

  // 8. Deviation of the near-bed flow by secondary flow.
  const double sns = sd.sediment_parameters.secondary_flow;
  for (int i = 1; i <= nodes; ++i) {
    double tangent = 0.0;
    if (h.active_node_flag(i) == 1) {
      tangent = zero_if_tiny(-(work.smoothed_curvature(i) * sns * h.flow_depth(i)));
    }
    work.deviation_tangent(i) = std::clamp(tangent, -deviation_limit, deviation_limit);
  }

  // 9. Shields numbers.
  const ClassConstants& cc = sd.class_constants;
  for (int q = 1; q <= classes; ++q) {
    for (int i = 1; i <= nodes; ++i) {
      if (h.active_node_flag(i) != 1) continue;
      const double u_star = sd.friction_velocity(i);
      t.shields_number(i, q) = u_star * u_star / cc.submerged_weight_term(q);
    }
  }

  // 10. Near-bed velocity; the friction velocity is capped by the mean speed.
  for (int i = 1; i <= nodes; ++i) {
    if (h.active_node_flag(i) != 1) continue;
    double vb = near_bed_factor * sd.friction_velocity(i);
    if (near_bed_speed_ratio * work.mean_speed(i) < vb) {
      vb = near_bed_speed_ratio * work.mean_speed(i);
      sd.friction_velocity(i) = vb / near_bed_factor;
      const double u_star = sd.friction_velocity(i);
      for (int q = 1; q <= classes; ++q) {
        t.shields_number(i, q) = u_star * u_star / cc.submerged_weight_term(q);
      }
    }
    const double tangent = work.deviation_tangent(i);
    const double vs = vb / std::sqrt(tangent * tangent + 1.0);
    const double vn = tangent * vs;
    const double c = t.flow_frame_cos(i);
    const double s = t.flow_frame_sin(i);
    sd.near_bed_velocity_x(i) = vn * c - vs * s;
    sd.near_bed_velocity_y(i) = vs * c + vn * s;
    if (vb != 0.0) {
      t.deviation_cos(i) = vs / vb;
      t.deviation_sin(i) = vn / vb;
    }
    t.streamwise_velocity(i) = h.velocity_y(i) * c - h.velocity_x(i) * s;
  }
}

void keep_bedload_off_land_boundary() {
  BedStepTables& t = bed_step_tables;
  const NodeRing& ring = neighbours.node_ring;
  for (int i = 1; i <= mesh.node_count; ++i) {
    if (mesh.node_code(i) != 1 || ring.count(i) < 4) continue;
    const WallDirection wall =
        wall_direction(mesh.node_x(i), mesh.node_y(i), mesh.node_x(ring.list(i, 2)),
                       mesh.node_y(ring.list(i, 2)), mesh.node_x(ring.list(i, ring.count(i) - 1)),
                       mesh.node_y(ring.list(i, ring.count(i) - 1)));
    for (int q = 1; q <= sediment.class_count; ++q) {
      const double along =
          wall.straight
              ? t.class_bedload_x(i, q) * wall.cos + t.class_bedload_y(i, q) * wall.sin
              : 0.0;
      t.class_bedload_x(i, q) = along * wall.cos;
      t.class_bedload_y(i, q) = along * wall.sin;
    }
  }
}

WallDirection wall_direction(double x, double y, double xa, double ya, double xb, double yb) {
  const double ax = xa - x;
  const double ay = ya - y;
  const double bx = x - xb;
  const double by = y - yb;
  const double la = std::sqrt(ax * ax + ay * ay);
  const double lb = std::sqrt(bx * bx + by * by);
  WallDirection w;
  if (!(la > 0.0) || !(lb > 0.0)) return w;
  // The wall turns at the node by the angle between its two edges, both taken along the wall.
  w.straight = (ax * bx + ay * by) / (la * lb) >= wall_corner_cos;
  const double cx = xa - xb;
  const double cy = ya - yb;
  const double lc = std::sqrt(cx * cx + cy * cy);
  if (!w.straight || !(lc > 0.0)) {
    w.straight = false;
    return w;
  }
  w.cos = cx / lc;
  w.sin = cy / lc;
  return w;
}

void update_bed_elevation() {
  const HydraulicState& h = hydraulics;
  BedStepTables& t = bed_step_tables;
  Sediment& sd = sediment;
  const int nodes = mesh.node_count;
  const int classes = sd.class_count;

  // 1. Zeroing.
  for (int i = 1; i <= nodes; ++i) {
    sd.bed_change_bedload(i) = 0.0;
    sd.bedload_x(i) = 0.0;
    sd.bedload_y(i) = 0.0;
  }
  for (int q = 1; q <= classes; ++q) {
    for (int i = 1; i <= nodes; ++i) {
      t.class_bed_change(i, q) = 0.0;
      work.node_flag(i, q) = 0;
    }
    for (int e = 1; e <= mesh.element_count; ++e) work.element_flag(e, q) = 0;
  }

  // 2. Classes with nothing left to erode carry nothing (inflow nodes excepted).
  for (int i = 1; i <= nodes; ++i) {
    if (h.active_node_flag(i) != 1 || sd.boundary_inflow_flag(i) != 0) continue;
    for (int q = 1; q <= classes; ++q) {
      if (std::abs(sd.class_erodible_amount(i, q)) < exhausted_amount) {
        t.class_bedload_x(i, q) = 0.0;
        t.class_bedload_y(i, q) = 0.0;
      }
    }
  }

  // 3. Share of the class in the exchange layer.
  for (int q = 1; q <= classes; ++q) {
    for (int i = 1; i <= nodes; ++i) {
      t.class_bedload_x(i, q) *= sd.layer_fraction(i, q, 1);
      t.class_bedload_y(i, q) *= sd.layer_fraction(i, q, 1);
    }
  }

  // 4. Supply ratio of supplying boundaries.
  const SedimentSupplyNodes& supply = sd.sediment_supply_nodes;
  for (int k = 1; k <= supply.count; ++k) {
    const int p = supply.node(k);
    for (int q = 1; q <= classes; ++q) {
      t.class_bedload_x(p, q) *= supply.ratio(k);
      t.class_bedload_y(p, q) *= supply.ratio(k);
    }
  }

  // 5. At the waterline bedload heading out of the water runs along the waterline instead.
  const WaterlineNodes& wl = h.waterline_nodes;
  for (int k = 1; k <= wl.count; ++k) {
    const int p = wl.node(k);
    const double c = wl.front_x(k);
    const double s = wl.front_y(k);
    for (int q = 1; q <= classes; ++q) {
      const double qx = t.class_bedload_x(p, q);
      const double qy = t.class_bedload_y(p, q);
      if (qy * c - qx * s < 0.0) {
        const double along = qx * c + qy * s;
        t.class_bedload_x(p, q) = along * c;
        t.class_bedload_y(p, q) = along * s;
      }
    }
  }

  // No bedload crosses a land boundary: at a wall node it runs along the wall.
  keep_bedload_off_land_boundary();

  // 6. Elements that take part, per class.
  for (int n = 1; n <= h.available_element_count; ++n) {
    const int nd[3] = {h.available_elements.node1(n), h.available_elements.node2(n),
                       h.available_elements.node3(n)};
    const double z[3] = {mesh.bed_elevation(nd[0]), mesh.bed_elevation(nd[1]),
                         mesh.bed_elevation(nd[2])};
    for (int q = 1; q <= classes; ++q) {
      const int m[3] = {t.class_moving_flag(nd[0], q), t.class_moving_flag(nd[1], q),
                        t.class_moving_flag(nd[2], q)};
      work.element_flag(n, q) = element_takes_part(m, z) ? 1 : 0;
    }
  }

  // 7, 8. First Exner pass.
  for (int q = 1; q <= classes; ++q) exner_pass(q, false);

  // 9. A class stays where its erosion keeps within the erodible amount.
  for (int i = 1; i <= nodes; ++i) {
    if (h.active_node_flag(i) != 1) continue;
    for (int q = 1; q <= classes; ++q) {
      if (sd.boundary_inflow_flag(i) == 1 ||
          t.class_bed_change(i, q) > sd.class_erodible_amount(i, q)) {
        work.node_flag(i, q) = 1;
      }
    }
  }

  // 10. Second pass without the bedload of the others, with the first pass's element flags.
  bool second_pass = false;
  for (int q = 1; q <= classes; ++q) {
    for (int i = 1; i <= nodes; ++i) {
      if (work.node_flag(i, q) != 0) continue;
      t.class_bedload_x(i, q) = 0.0;
      t.class_bedload_y(i, q) = 0.0;
      second_pass = true;
    }
  }
  if (second_pass) {
    for (int q = 1; q <= classes; ++q) {
      for (int i = 1; i <= nodes; ++i) t.class_bed_change(i, q) = 0.0;
    }
    for (int q = 1; q <= classes; ++q) exner_pass(q, true);
  }

  // 11. Total bedload.
  for (int i = 1; i <= nodes; ++i) {
    double sx = 0.0;
    double sy = 0.0;
    for (int q = 1; q <= classes; ++q) {
      sx += t.class_bedload_x(i, q);
      sy += t.class_bedload_y(i, q);
    }
    sd.bedload_x(i) = sx;
    sd.bedload_y(i) = sy;
  }

  // 12. A node at its scour limit keeps its change only beside a movable (or not yet scoured)
  // neighbour that lies no lower.
  const NodeRing& ring = neighbours.node_ring;
  for (int i = 1; i <= nodes; ++i) {
    if (h.active_node_flag(i) != 1) continue;
    if (!(sd.bed_change(i) <= conditions.scour_limit(i) + scour_tolerance)) continue;
    bool supported = false;
    for (int k = 1; k <= ring.count(i); ++k) {
      const int p = ring.list(i, k);
      if ((conditions.bed_protection_code(p) == 0 ||
           sd.bed_change(p) > conditions.scour_limit(p)) &&
          mesh.bed_elevation(p) >= mesh.bed_elevation(i)) {
        supported = true;
        break;
      }
    }
    if (!supported) {
      for (int q = 1; q <= classes; ++q) t.class_bed_change(i, q) = 0.0;
    }
  }

  // 13. Erosion limit.
  for (int i = 1; i <= nodes; ++i) {
    if (h.active_node_flag(i) != 1) continue;
    for (int q = 1; q <= classes; ++q) {
      t.class_bed_change(i, q) = std::max(t.class_bed_change(i, q), sd.class_erodible_amount(i, q));
    }
  }
}

}  // namespace flow2d
