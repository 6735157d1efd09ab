#pragma once
// Names for new output files that never take an existing one: the name asked
// for when it is free, else the same name with a counter before the
// extension ("14-05-33.avi", "14-05-33-2.avi", "14-05-33-3.avi", ...). Any
// entry counts as taken, a link (dangling or not) included. Standard library
// and POSIX only; any thread.

#include <filesystem>
#include <string>

namespace dtmf {

// The n-th name of the series: n = 1 is stem + ext, n >= 2 is stem-n + ext.
// `ext` includes its dot (".avi"), or is empty.
std::filesystem::path NumberedFileName(const std::filesystem::path& dir, const std::string& stem,
                                       const std::string& ext, int n);

// The first name of the series that nothing in `dir` holds. Only a hint: use
// CreateFreeFile or MoveToFreeName, which take the name atomically.
std::filesystem::path FreeFileName(const std::filesystem::path& dir, const std::string& stem, const std::string& ext);

// A file created new under the first free name of the series, open for
// writing (O_WRONLY, or O_RDWR with `readable`): created exclusively, never
// through a link; a name taken meanwhile moves on to the next one. The caller
// owns `fd`. Throws std::system_error for any other failure (a missing
// folder, no permission), with the first name in what().
struct NewFile {
  int fd = -1;
  std::filesystem::path name;
};
NewFile CreateFreeFile(const std::filesystem::path& dir, const std::string& stem, const std::string& ext,
                       bool readable = false);

// Renames the file `from` to the first free name of the series in `dir`
// (same file system), never replacing anything there; returns the name it
// took. Throws std::system_error when it cannot be renamed.
std::filesystem::path MoveToFreeName(const std::filesystem::path& from, const std::filesystem::path& dir,
                                     const std::string& stem, const std::string& ext);

}  // namespace dtmf
