// Restart files: the state at the end of a run, read back to continue it.
//
// Sequential unformatted records, each framed by its byte count as a 32-bit little-endian
// integer before and after; reals are 64-bit, integers 32-bit, little-endian, first index
// fastest. Record 1 the time; record 2 velocities, depth, bed, the two reserved tables, the
// concentration of class 1, the bed change and the wet flags; with two or more classes
// record 3 the layer fractions and record 4 the layer thicknesses; with suspended load too
// record 5 the concentrations of classes 2 and up. With suspended load the file ends with the
// bed exchange still owed to the water: its rates, then its grains at every node.
#pragma once

#include <cstdint>
#include <string>

namespace flow2d {

// The time test: a restart time T matches the start time t0 when they are equal, or when T
// rounded to whole thousandths equals t0 truncated to them (counted in 64 bits). A time that
// is not finite, or too large for the count, matches only by equality.
bool restart_time_matches(double restart_time, double start_time);
// T rounded to thousandths as the warning shows it (T itself when it has no such form).
double restart_time_shown(double restart_time);

// Checks at start-up that the restart output can be written: a name that is not blank, in a
// folder that exists. Otherwise the writing error, and the run stops.
void check_restart_output_target();

// Reads the restart input file ("IR_FILE") into the state tables; closes it when done.
void read_restart_file();
// Writes the restart output file ("OR_FILE") whole: to a temporary file in the same folder,
// closed and checked, then renamed over the old file.
void write_restart_file();

}  // namespace flow2d
