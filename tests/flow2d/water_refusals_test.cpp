// Boundary and inflow inputs the solver refuses, and the discharge boundary that finds no
// water inside, through the executable: the message naming the boundary or node, a non-zero
// exit status, and a project file that still opens. (A tide period of 0 and a negative
// H_Q_PARM_A are in the condition refusals' table.)
#include <cgnslib.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "flow2d_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

// A 40 m x 20 m rectangle (4 x 2 cells, nodes 1-5 along y = 0, 11-15 along y = 20) at the
// given depth, one record at the end.
std::string basin(double depth, const std::string& extra_conditions, const std::string& tail) {
  RunSettings s;
  s.end_time = "2.0";
  s.record_start = std::stod(s.end_time);  // one record, at the end
  s.record_interval = s.record_start;
  s.extra = extra_conditions;
  return rectangle_case(4, 2, depth, conditions_text(s)) + "\n" + tail;
}

std::string discharge_boundary(const std::string& nodes) {
  return "[[boundary.IPON_PARM]]\nnodes = [" + nodes +
         "]\nIPON_IN = 3\nHYDOR_Q = { HYDRO_TIME = [0.0, 100.0], HYDRO_QQ = [1.0, 1.0] }\n";
}

// A land inflow of 1 m3/s on the node `node`, the only member of its group.
std::string land_inflow(const fs::path& dir, int node) {
  std::string column;
  for (int i = 1; i <= 15; ++i) column += (i == node ? "1\n" : "0\n");
  write_file(dir / "cb.txt", column);
  return "[node_groups]\nIN_OUT_FLOW_CB = { file = \"cb.txt\" }\n"
         "[[groups.IN_OUT_FLOW_CB]]\nICB_PRT = 1\n"
         "ETCBQQ_00 = { ETSUT_01 = [0.0, 100.0], ETSUQ_01 = [1.0, 1.0] }\n";
}

// A bed inflow of 1 m3/s through cell `cell` of the 16 triangles, the only member of its group.
std::string bed_inflow(const fs::path& dir, int cell) {
  std::string column;
  for (int i = 1; i <= 16; ++i) column += (i == cell ? "1\n" : "0\n");
  write_file(dir / "btm.txt", column);
  return "[cell_groups]\nIN_OUT_FLOW_BTM = { file = \"btm.txt\" }\n"
         "[[groups.IN_OUT_FLOW_BTM]]\nIBTM_PRT = 1\n"
         "ETBTMQQ_00 = { BTMT_01 = [0.0, 100.0], BTMQ_01 = [1.0, 1.0] }\n";
}

// Moves node `node` of the project's grid to (x, y).
void move_node(const fs::path& project, int node, double x, double y) {
  int fn = 0;
  ASSERT_EQ(cg_open(project.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
  cgsize_t first = 1;
  cgsize_t last = 15;
  std::vector<double> xs(15), ys(15);
  ASSERT_EQ(
      cg_coord_read(fn, 1, 1, "CoordinateX", CGNS_ENUMV(RealDouble), &first, &last, xs.data()),
      CG_OK);
  ASSERT_EQ(
      cg_coord_read(fn, 1, 1, "CoordinateY", CGNS_ENUMV(RealDouble), &first, &last, ys.data()),
      CG_OK);
  xs[static_cast<std::size_t>(node - 1)] = x;
  ys[static_cast<std::size_t>(node - 1)] = y;
  int c = 0;
  ASSERT_EQ(cg_coord_write(fn, 1, 1, CGNS_ENUMV(RealDouble), "CoordinateX", xs.data(), &c), CG_OK);
  ASSERT_EQ(cg_coord_write(fn, 1, 1, CGNS_ENUMV(RealDouble), "CoordinateY", ys.data(), &c), CG_OK);
  cg_close(fn);
}

TEST(WaterRefusals, BoundaryAndInflowInputs) {
  const std::vector<Refusal> cases = {
      {"discharge_boundary_of_one_node",
       [](const fs::path& d) { return make_project(d, basin(1.0, "", discharge_boundary("10"))); },
       refusal("OPEN BOUNDARY 1 : A DISCHARGE BOUNDARY NEEDS TWO NODES OR MORE (1 GIVEN)")},
      {"type_5_boundary_of_one_node",
       [](const fs::path& d) {
         return make_project(d,
                             basin(1.0, "",
                                   "[[boundary.IPON_PARM]]\nnodes = [10]\nIPON_IN = 5\n"
                                   "HYDOR_Q_E = { TIME_Q_E = [0.0, 100.0], HYD_Q_E = [1.0, 1.0], "
                                   "HYD_Q_Q = [1.0, 1.0] }\n"));
       },
       refusal("OPEN BOUNDARY 1 : A DISCHARGE BOUNDARY NEEDS TWO NODES OR MORE (1 GIVEN)")},
      {"discharge_boundary_at_one_point",
       [](const fs::path& d) {
         // The second boundary is the one refused; node 10 moved onto node 5.
         const fs::path p =
             make_project(d, basin(1.0, "",
                                   "[[boundary.IPON_PARM]]\nnodes = [1, 6]\nIPON_IN = 0\n" +
                                       discharge_boundary("5, 10")));
         move_node(p, 10, 40.0, 0.0);
         return p;
       },
       refusal("OPEN BOUNDARY 2 : ALL NODES OF THE DISCHARGE BOUNDARY LIE AT ONE POINT (NO "
               "SEGMENT OF POSITIVE LENGTH)")},
      {"land_inflow_on_an_interior_node",
       [](const fs::path& d) {
         return make_project(d, basin(1.0, "ICON_10 = 1\n", land_inflow(d, 8)));
       },
       refusal("LAND-BOUNDARY INFLOW ON NODE 8 : THE NODE HAS NO LAND-BOUNDARY NEIGHBOUR ON "
               "BOTH SIDES")},
      {"land_inflow_on_a_chains_last_node",
       [](const fs::path& d) {
         return make_project(
             d, basin(1.0, "ICON_10 = 1\n",
                      land_inflow(d, 15) + "[[boundary.IPON_PARM]]\nnodes = [5, 10, 15]\n"
                                           "IPON_IN = 0\n"));
       },
       refusal("LAND-BOUNDARY INFLOW ON NODE 15 : THE NODE HAS NO LAND-BOUNDARY NEIGHBOUR ON "
               "BOTH SIDES")},
      // Every node dry: the inflow would be wetted only to the minimum depth of a dry domain
      // (0.0005 m) and enter at Q / A = 200 m/s; refused before the first step.
      {"land_inflow_onto_ground_dry_everywhere",
       [](const fs::path& d) {
         return make_project(d, basin(0.0, "ICON_10 = 1\n", land_inflow(d, 3)));
       },
       "\n\n\n LAND-BOUNDARY INFLOW ON NODE 3 : EVERY NODE IS DRY AT THE START\n"
       " THE INFLOW WOULD ENTER A SECTION OF THE MINIMUM DEPTH OF A DRY DOMAIN AT A SPEED Q / A "
       "THAT SO SHALLOW A SECTION CANNOT CARRY\n"
       " START WITH WATER IN THE DOMAIN: A POND 1 M DEEP OR MORE SOMEWHERE KEEPS THE MINIMUM "
       "DEPTH AT 0.05 M\n\n     GOOD LUCK  !!\nINPUT DATA ERROR\n"},
      // Every node dry: the bed inflow's water would spread as a sheet of the minimum depth of
      // a dry domain, and the run broke down within a minute whatever the step; refused before
      // the first step as the land inflow is.
      {"bed_inflow_onto_ground_dry_everywhere",
       [](const fs::path& d) {
         return make_project(d, basin(0.0, "ICON_11 = 1\n", bed_inflow(d, 5)));
       },
       "\n\n\n BED INFLOW ON ELEMENT 5 : EVERY NODE IS DRY AT THE START\n"
       " THE INFLOW WOULD SPREAD AS A SHEET OF THE MINIMUM DEPTH OF A DRY DOMAIN (0.0005 M), "
       "TOO THIN FOR THE FLOW OVER IT TO STAY STABLE\n"
       " START WITH WATER IN THE DOMAIN: A POND 1 M DEEP OR MORE SOMEWHERE KEEPS THE MINIMUM "
       "DEPTH AT 0.05 M\n\n     GOOD LUCK  !!\nINPUT DATA ERROR\n"},
      // Every node dry: the discharge boundary's first call at start-up finds no active inner
      // node.
      {"discharge_boundary_with_every_inner_node_dry",
       [](const fs::path& d) {
         return make_project(d, basin(0.0, "", discharge_boundary("5, 10, 15")));
       },
       "\n Discharge Error \n"},
  };
  expect_refusals(cases);

  // A discharge of 0 onto dry ground lets in nothing and the run goes on (it stopped with
  // "HAS NO WET NODE JUST INSIDE IT" once the channel behind it had drained).
  ScratchFolder dir;
  const fs::path project = make_project(
      dir.path(), basin(0.0, "",
                        "[[boundary.IPON_PARM]]\nnodes = [5, 10, 15]\nIPON_IN = 3\n"
                        "HYDOR_Q = { HYDRO_TIME = [0.0, 100.0], HYDRO_QQ = [0.0, 0.0] }\n"));
  const RunResult run = run_executable({project.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(read_records(project).times.size(), 1U);
}

}  // namespace
