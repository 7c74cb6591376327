// Writing a run's result records: a 100 x 100 structured grid, four node fields and ten
// per-record scalars per record, as a 2-D solver writes them.

#include <benchmark/benchmark.h>
#include <cgnslib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "neltolib.h"

namespace {

// 100 × 100 nodes, so 99 × 99 cells.
constexpr int ni = 100;
constexpr int nj = 100;

void write_case(const std::string& path)
{
    int fn = 0;
    int base = 0;
    int zone = 0;
    int coord = 0;
    cg_open(path.c_str(), CG_MODE_WRITE, &fn);
    cg_base_write(fn, "Case", 2, 2, &base);
    // For a two-dimensional structured zone CGNS reads vertex counts, cell counts and boundary
    // vertex sizes: 100, 100, then 99, 99, then 0, 0.
    const std::array<cgsize_t, 9> size{ni, nj, ni - 1, nj - 1, 0, 0, 0, 0, 0};
    cg_zone_write(fn, base, "Zone1", size.data(), CGNS_ENUMV(Structured), &zone);
    std::vector<double> x(ni * nj);
    std::vector<double> y(ni * nj);
    // Point p sits at i = p % ni, j = p / ni, with i running fastest: p = 250 gives x = 50, y = 2.
    for (int p = 0; p < ni * nj; ++p) {
        x[static_cast<std::size_t>(p)] = p % ni;
        y[static_cast<std::size_t>(p)] = p / ni;
    }
    cg_coord_write(fn, base, zone, CGNS_ENUMV(RealDouble), "CoordinateX", x.data(), &coord);
    cg_coord_write(fn, base, zone, CGNS_ENUMV(RealDouble), "CoordinateY", y.data(), &coord);
    cg_close(fn);
}

void records(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::string folder = (std::filesystem::temp_directory_path() / "records-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer, so folder holds the created name
    // afterwards.
    if (mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = folder + "/case.cgn";
    const std::vector<double> field(ni * nj, 1.0);
    std::array<std::string, 10> scalars;
    for (std::size_t q = 0; q < scalars.size(); ++q) {
        scalars[q] = "Discharge" + std::to_string(q + 1);
    }
    for (auto _ : state) {
        // Making a fresh file and opening it lie outside the timing; only the record writes are
        // measured.
        state.PauseTiming();
        write_case(path);
        int fn = 0;
        int ier = 0;
        cg_open(path.c_str(), CG_MODE_MODIFY, &fn);
        CG_NELTO_INIT_F(fn, ier);
        state.ResumeTiming();
        for (int r = 0; r < count; ++r) {
            NELTO_WRITE_SOL_START_F(path, ier);
            // Records are 60 s apart in model time, starting at 0.
            CG_NELTO_WRITE_SOL_TIME_F(60.0 * r, ier);
            for (const auto& name : scalars) {
                CG_NELTO_WRITE_SOL_BASEITERATIVE_REAL_F(name, r, ier);
            }
            for (const char* name : {"Depth", "VelocityX", "VelocityY", "Elevation"}) {
                CG_NELTO_WRITE_SOL_REAL_F(name, field, ier);
            }
            NELTO_WRITE_SOL_END_F(path, ier);
        }
        cg_close(fn);
        if (ier != 0) {
            state.SkipWithError("a record failed");
            break;
        }
    }
    std::filesystem::remove_all(folder);
    // Items are iterations times records, so items_per_second is records per second.
    state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

// Record counts 100, 400 and 1600, each four times the last.
BENCHMARK(records)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);

// The context printed above the table says what was measured and how it was built; the
// argument of each row is the number of records, items_per_second the records per second.
int main(int argc, char** argv)
{
#ifdef __SANITIZE_ADDRESS__
    // The build type is joined to the literal by string concatenation, so HYDRO_BUILD_TYPE must be
    // defined as a string literal.
    benchmark::AddCustomContext("build type", HYDRO_BUILD_TYPE " (sanitizers on)");
#else
    benchmark::AddCustomContext("build type", HYDRO_BUILD_TYPE);
#endif
    benchmark::AddCustomContext("problem size", std::to_string(ni) + " x " + std::to_string(nj)
                                               + " nodes, 4 fields and 10 scalars per record");
    benchmark::Initialize(&argc, argv);
    // Arguments that Initialize did not recognise end the program with status 1 before any
    // benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
