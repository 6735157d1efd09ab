#include "FreeFileName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace dtmf {

namespace {

// Enough for any number of files made in one second; a folder that fills the
// whole series is a fault, not a busy user.
constexpr int kMostNames = 100000;

[[noreturn]] void throwSystem(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

std::filesystem::path NumberedFileName(const std::filesystem::path& dir, const std::string& stem,
                                       const std::string& ext, int n) {
  return dir / (n <= 1 ? stem + ext : stem + "-" + std::to_string(n) + ext);
}

std::filesystem::path FreeFileName(const std::filesystem::path& dir, const std::string& stem, const std::string& ext) {
  for (int n = 1; n <= kMostNames; ++n) {
    const std::filesystem::path name = NumberedFileName(dir, stem, ext, n);
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
  }
  return NumberedFileName(dir, stem, ext, kMostNames + 1);
}

NewFile CreateFreeFile(const std::filesystem::path& dir, const std::string& stem, const std::string& ext,
                       bool readable) {
  const int flags = (readable ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  for (int n = 1; n <= kMostNames; ++n) {
    const std::filesystem::path name = NumberedFileName(dir, stem, ext, n);
    const int fd = ::open(name.c_str(), flags, 0666);
    if (fd >= 0) return {fd, name};
    if (errno != EEXIST) throwSystem(errno, "cannot create " + name.string());
  }
  throwSystem(EEXIST,
              "cannot create " + NumberedFileName(dir, stem, ext, 1).string() + ": every numbered name is taken");
}

std::filesystem::path MoveToFreeName(const std::filesystem::path& from, const std::filesystem::path& dir,
                                     const std::string& stem, const std::string& ext) {
  for (int n = 1; n <= kMostNames; ++n) {
    const std::filesystem::path name = NumberedFileName(dir, stem, ext, n);
    // RENAME_NOREPLACE: the rename fails instead of replacing whatever took the name.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return name;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without that flag: a hard link, which never replaces
      // either, then the old name goes.
      if (::link(from.c_str(), name.c_str()) == 0) {
        ::unlink(from.c_str());
        return name;
      }
    }
    if (errno != EEXIST) throwSystem(errno, "cannot rename " + from.string() + " to " + name.string());
  }
  throwSystem(EEXIST, "cannot rename " + from.string() + ": every numbered name is taken");
}

}  // namespace dtmf
