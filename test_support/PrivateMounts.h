#pragma once
// Small file systems (a full or read-only tmpfs) for the tests of writes that
// fail, mounted where only this process sees them. Linux only.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace dtmf::test {

// Enters a mount namespace of this process's own (as root, or as the root of
// a new user namespace), so that what it mounts stays private. Call before
// any thread starts (or in a forked child). False where neither can be had.
inline bool EnterPrivateMountNamespace() {
  const int flags = ::geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
  return ::unshare(flags) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace dtmf::test
