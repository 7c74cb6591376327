// Classification of every grid point as fluid (1), forcing point (0) or solid (-1) from the
// cell-centre bed zb: a point below the bed is solid, a fluid point with a solid neighbour in
// the same array is a forcing point; ghost layers from the boundary-type table.
#pragma once

namespace les3d {

// Which points a path of water may step through: those not inside the bed (flag 0 or 1), or
// fluid points only (flag 1), leaving out the forcing points next to the bed.
enum class PassageWater { not_in_bed, fluid };

// How the cells of the water (flagP as PassageWater says) connect along the channel, stepping
// from cell to cell only through faces of the same kind (flagU, flagV, flagW), across the
// periodic ends in x and, where the sides are periodic, in y.
struct ChannelPassage {
  // A path of such cells leads from the channel's end back to it one period on: water can
  // pass the channel.
  bool passes = false;
  // Without crossing the ends: the largest cell column i the water of column 1 reaches and
  // the smallest one the water of column imax reaches (0 and imax + 1 when a column holds
  // no such cell).
  int west_reach = 0;
  int east_reach = 0;
  // Where the two are stopped: the x faces (0..imax) between which lie the cells that part
  // the water of the west end from that of the east end along the rows of cells (j, k) that
  // hold both; -1 when no row holds both.
  int stop_first_face = -1;
  int stop_last_face = -1;
};

// The passage of the channel as the flags of the last FLAGDETER call give it.
ChannelPassage channel_passage(PassageWater water = PassageWater::not_in_bed);

// Bytes the search of channel_passage can hold at once on a grid of ni x nj x nk cells: a
// mark, a place on its list of cells to visit and the end whose water reached it, per cell.
double channel_passage_bytes(int ni, int nj, int nk);

// Rewrites flagU, flagV, flagW and flagP (every element but the edges of the low face-form
// ghost layers: flagU(-1, j, k) with j or k on a ghost row, and likewise for flagV at j = -1
// and flagW at k = -1, which keep what they held). Depends only on zb, zmin, dz and bcType.
void FLAGDETER();

// The classification of one point: -1 when the point lies strictly below the bed (a bed
// that is not a number counts as above every point), 1 otherwise.
inline int classify_point(double height, double bed) { return height >= bed ? 1 : -1; }

}  // namespace les3d
