// A scope guard: runs its clean-up once when the scope ends, unless it was released.
//
// Made right after the resource exists; on the normal path the code calls reset() to clean
// up at a chosen point or release() to keep what it made, and any early return or exception
// leaves the clean-up to the destructor.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include <ace/Log_Msg.h>

template <typename Deleter>
class [[nodiscard]] Scoped_Deleter {
 public:
  explicit Scoped_Deleter(Deleter d) : del(std::move(d)) {}

  // The moved-from guard is disarmed, so the clean-up still runs once.
  Scoped_Deleter(Scoped_Deleter&& other) noexcept(std::is_nothrow_move_constructible_v<Deleter>)
      : del(std::move(other.del)), valid(std::exchange(other.valid, false)) {}
  Scoped_Deleter(const Scoped_Deleter&) = delete;
  Scoped_Deleter& operator=(const Scoped_Deleter&) = delete;
  Scoped_Deleter& operator=(Scoped_Deleter&&) = delete;

  // A clean-up that throws here is logged and dropped: letting it escape would end the
  // process (a servant, with its snapshot and lease left behind) and skip the guards below.
  ~Scoped_Deleter() {
    try {
      reset();
    } catch (const std::exception& e) {
      ACE_ERROR((LM_ERROR, "Clean-up at scope exit failed: %s\n", e.what()));
    } catch (...) {
      ACE_ERROR((LM_ERROR, "Clean-up at scope exit failed with an unknown exception.\n"));
    }
  }

  // Runs the clean-up now when armed. The guard is disarmed first, so a clean-up that throws
  // (the exception reaches the caller) is not tried again at scope exit.
  void reset() {
    if (!std::exchange(valid, false))
      return;
    del();
  }

  // Keeps the resource: the clean-up never runs.
  void release() noexcept { valid = false; }

 private:
  Deleter del;
  bool valid = true;
};

template <typename Deleter>
[[nodiscard]] Scoped_Deleter<std::decay_t<Deleter>> make_deleter(Deleter&& d) {
  return Scoped_Deleter<std::decay_t<Deleter>>(std::forward<Deleter>(d));
}
