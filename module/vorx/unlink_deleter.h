// Removes a file when a scope ends: the disk kit's per-job configuration, a servant's local
// copy of a transferred file.
#pragma once

#include <memory>

#include <ace/OS_NS_unistd.h>

// Removes the file named by the text; an empty text names none. A failed removal is
// ignored: the file may never have been written.
template <typename String>
struct Unlink_Deleter {
  void operator()(const String* path) const noexcept {
    if (path && !path->empty())
      ACE_OS::unlink(path->c_str());
  }
};

// A guard over `path`, which it does not own: the text must outlive the guard, and its
// value when the guard ends is the file removed. release() keeps the file.
template <typename String>
[[nodiscard]] std::unique_ptr<const String, Unlink_Deleter<String>> defer_unlink(
    const String* path) {
  return std::unique_ptr<const String, Unlink_Deleter<String>>(path);
}
