#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace kr::test {

// Starts one test of this same test program in a child process (a fresh process that can be
// killed, stalled or given a mount namespace of its own); its output goes where the parent's
// does. The parent waits for it.
inline pid_t start_test_child(const char* program, const std::string& test) {
  const std::string filter = "--gtest_filter=" + test;
  pid_t child = ::fork();
  if (child == 0) {
    ::execl("/proc/self/exe", program, filter.c_str(), nullptr);
    ::_exit(127);
  }
  return child;
}

// In a child test: a mount namespace of its own with a 64 KB file system mounted on `folder`,
// so a write that needs more meets a full disk. False where the machine allows no namespace.
inline bool mount_small_disk(const char* folder) {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("tmpfs", folder, "tmpfs", 0, "size=64k") == 0;
}

}  // namespace kr::test
