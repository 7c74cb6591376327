// The host's project lock, held by the test as a host holds it (hostlib/project_lock.h):
// the lock file with this process's id, under a flock that ends with the process.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

class HeldLock {
public:
  // Takes the lock of `project`; throws when it cannot.
  explicit HeldLock(const std::filesystem::path& project);
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  // Lets go early (removes the lock file).
  void release();
  // Closes the lock's descriptor without removing the file: what a holder killed with
  // kill -9 leaves behind.
  void abandon();

private:
  std::string project_;
  int fd_ = -1;
};

}  // namespace testing_support
