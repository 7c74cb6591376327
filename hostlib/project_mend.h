// Mending a project file that a kill left unopenable (see LAYOUT.md, "A kill").
//
// HDF5 keeps no journal: a process killed inside a flush, or while the library writes its
// bookkeeping between two flushes, can leave a file that the library refuses as a whole.
// Three states are mended here:
//   - a file shorter than the end of file its superblock records: at a flush the library
//     writes the superblock before it grows the file to that end, and a kill in between
//     leaves the end short. Nothing was written past the real end, so growing the file to
//     the recorded end (zeros) gives back the file as it was flushed;
//   - a file whose bookkeeping points past the recorded end (a kill while the library wrote
//     some of it before a flush): a copy with its recorded end moved to the file's end is
//     looked at, and used when it passes with the complete records;
//   - a file that still cannot be opened (the kill tore groups that existed, most likely while
//     a writer set up its grid and first record): the writer takes a byte copy of the project,
//     "<project>.backup", before its first change of the file, and removes it once it has closed
//     the file whole; an opener that finds the project damaged and a sound copy beside it puts the
//     copy back, losing the killed run's records but never the case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace project_mend {

inline constexpr const char* backup_suffix = ".backup";
inline std::string backup_path(std::string_view project) {
  return std::string(project) + backup_suffix;
}
// The copy while it is taken, before its rename to the copy's name.
inline constexpr const char* backup_temporary_suffix = ".backup.tmp";
// The trial copy of a file whose recorded end is moved, looked at before it takes the file's
// place.
inline constexpr const char* mending_suffix = ".mending";

// The end of file the HDF5 superblock at the start of the file records (superblock
// versions 0 to 3, 8-byte addresses); nothing when the file holds no such superblock.
std::optional<std::uint64_t> recorded_end(const std::string& path);

// True when the file is shorter than its recorded end.
bool end_short(const std::string& path);

// Grows a file shorter than its recorded end to that end. The bytes added when it did
// ("" when there was nothing to do), or the reason it could not.
struct Extension {
  std::uint64_t added = 0;
  std::string failure;
};
Extension extend_to_recorded_end(const std::string& path);

// True when the file is longer than its recorded end: a writer wrote past it since its last
// flush (normal while it writes; after a kill, its bookkeeping may point there).
bool end_before_size(const std::string& path);

// Moves the recorded end of file to the file's end (the superblock's checksum with it): for a
// copy of a file that a kill left with bookkeeping past its recorded end, to be looked at
// before it is used. True when it did.
bool raise_recorded_end(const std::string& path);

// The checksum HDF5 keeps of its metadata blocks (Bob Jenkins' lookup3 hash, seed 0).
std::uint32_t metadata_checksum(const unsigned char* data, std::size_t length);

// Takes the byte copy of a project file (temporary name, then rename), noted in the writer
// lock as this run's; the reason when it could not ("" when it did). A file under the copy's
// name that no run made is never replaced.
std::string take_backup(const std::string& project);

// Puts the copy back in place of the project file; the reason when it could not.
std::string restore_backup(const std::string& project);

// Removes the copy, if there is one (and one whose taking a kill cut short), when a run of
// the project made it.
void drop_backup(const std::string& project);

// True when the file at `path` beside the project (its copy, the copy's temporary name, its
// trial copy) was left by a run of the project: noted in its writer lock, or a temporary or
// trial copy still empty (made by a run killed before it could note it).
bool left_by_a_run(const std::string& project, const std::string& path);

// True when the copy beside the project is one a run of the project took (as the notes in
// its writer lock say), never a file of the user's under that name.
bool has_backup(const std::string& project);

// A stop request is what `nelto stop` or the host makes: an empty file, or a few words of text
// (at most this many bytes, no control characters but line ends and tabs). Anything else
// under that name (a project copied there) is no request: never answered nor removed.
inline constexpr long stop_request_most = 64;
bool stop_request(const std::string& path);

// The first file beside the project under one of its side files' names that no run or
// program of the suite left: a guard that is not one guard line, a lock without its holder's
// line, a stop request that is none, a copy, its temporary or a trial copy the writer lock has
// no note of. A run of the project would replace or remove it: the writer refuses to open the
// project with this reason ("" when there is none). Call with the writer lock held.
std::string stray_side_file(const std::string& project);

}  // namespace project_mend
