// Geometric multigrid solution of the pressure equation Laplacian(phi) = (dens / dt) div(u*)
// on the cell centres: level operators, the vertical-line Gauss-Seidel smoother, the
// recursive cycle with igamma coarse visits, the coarsest-level point relaxation, and the
// driver POISSONP.
//
// Level l (lmin <= l <= 0) has s = 2^-l, cells imax/s x jmax/s x kmax/s (integer division)
// and spacings dx s, dy s, dz s; cell (I, J, K) of level l-1 is the parent of cells
// 2I-1..2I, 2J-1..2J, 2K-1..2K of level l (the last cell of an odd count has none).
//
// Results do not depend on the number of threads: the Gauss-Seidel sweeps cut their sweep
// index into fixed blocks of `sweep_block` planes; a block reads the planes of its
// neighbouring blocks as they stood at the start of the sweep, and the sums add one partial
// per plane in index order.
#pragma once

#include <span>

namespace les3d {

// Planes per block of the Gauss-Seidel sweeps (j in SMOOTHINGP, k in SOLVERP).
inline constexpr int sweep_block = 8;
// Levels with fewer cells than this run their loops on the calling thread.
inline constexpr long parallel_cells = 32000;
// Coarsest-level sweep limit and stopping threshold of the relative change.
inline constexpr int coarsest_sweeps = 100;
inline constexpr double coarsest_tolerance = 1e-8;

// Face ghost cells of phi(l): ghost = code inner + (1 - |code|) partner with p's codes.
void BOUNDARYP(int l);
// Face, edge and corner ghost cells of phi(l) (edges and corners linear extrapolations).
void BOUNDARYPRES(int l);
// BOUNDARYP(l), then aphi(l) = 7-point Laplacian of phi(l) over the interior.
void OPERATORP(int l);
// res(l) = rhs(l) - aphi(l) over the interior.
void RESIDUALP(int l);
// rhs(l-1) = mean of res(l) over the eight children; phi(l-1) = 0 in the interior.
void RESTRICTIONP(int l);
// BOUNDARYPRES(l-1); res(l) = linear interpolation of phi(l-1) to each child;
// phi(l) += res(l).
void PROLONGATIONP(int l);
// rhs(0) = (dens / dt) x the divergence of u, v, w over every interior cell.
void SOURCEP();
// n sweeps of vertical-line relaxation of phi(l) for rhs(l) (nothing when n <= 0).
void SMOOTHINGP(int l, int n);
// Thomas algorithm for a(k) x(k-1) + b(k) x(k) + c(k) x(k+1) = d(k), k = 1..n (entries 1..n
// of the spans; a(1) and c(n) not read; b and d overwritten).
void TRIDIAG(int n, std::span<double> a, std::span<double> b, std::span<double> c,
             std::span<double> d, std::span<double> x);
// One multigrid cycle on level l: smooth, restrict, gamma visits of level l-1, correct,
// smooth; SOLVERP(l, coarse) on the coarsest level.
void MULTIGRIDP(int l, int gamma, int pre, int post, int coarse);
// Point Gauss-Seidel on level l until the largest relative change is below 1e-8, at most n
// sweeps.
void SOLVERP(int l, int n);
// Euclidean norms of res(l) and rhs(l) over the interior (not divided by the cell count).
void RESNORMP(int l, double& norm);
void DIVNORMP(int l, double& norm);
// The pressure equation of the step: rhs(0) from the predicted velocity, then cycles until
// the relative residual is at most eps (at least two when kpoismax >= 1, at most
// kpoismax + 1); npois = the cycles done. phi(0) starts from the previous step's solution.
void POISSONP(int& npois);

// Work storage of the solver, sized from level 0 (created by ALLOCATION, released with the
// field set): per sweep block five column vectors, the edge planes of the blocks, and one
// partial sum per plane.
void create_multigrid_work();
void release_multigrid_work();
// Bytes that create_multigrid_work takes for a grid of ni x nj x nk cells.
double multigrid_work_bytes(int ni, int nj, int nk);

}  // namespace les3d
