/*
 * Holds the host's project lock as an open descriptor; release hands it back and removes the lock
 * file, abandon only closes the descriptor, and both leave fd_ at -1.
 */
#include "held_lock.h"

#include <unistd.h>

#include <stdexcept>
#include <variant>

#include "project_lock.h"

namespace testing_support {

HeldLock::HeldLock(const std::filesystem::path& project) : project_(project.string()) {
  const auto taken = project_lock::take(project_);
  // Any result that is not an int leaves fd_ at -1, so the constructor throws.
  if (const int* fd = std::get_if<int>(&taken)) fd_ = *fd;
  if (fd_ < 0) throw std::runtime_error("cannot take the project lock of " + project_);
}

void HeldLock::release() {
  project_lock::release(project_, fd_);
  fd_ = -1;
}

void HeldLock::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace testing_support
