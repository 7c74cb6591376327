// The status tests of the host calls and the error stops of the main program.
#pragma once

#include <string>
#include <string_view>

#include "main_program.h"

namespace les3d {

// Stops with "Error in reading the cgn file ..." when `status` is not 0, after a line that
// names the condition or node attribute `key` and why the host library could not read it
// ("ERROR : The condition "zminItm" is missing ..."); a read without a key, or one whose
// failure the library gives no reason for, has the first line only.
void check_read(std::string_view call, std::string_view key, int status);
// Stops with "Error in writing to the cgn file ..." when `status` is not 0.
void check_write(std::string_view call, std::string_view name, int status);
// Stops with "ERROR : `reason`": a condition the run cannot go on with.
[[noreturn]] void refuse(const std::string& reason);

// Writes one record's time and its six node fields (the initial record has no start and
// end calls around it; the loop's records have).
void write_record_fields(MainValues& main);

}  // namespace les3d
