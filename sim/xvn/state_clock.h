// The clock of everything that runs out (tasks, leases) and its form in the saved state.
//
// Deadlines are kept on the steady clock, so that a change of the system's time never ends a
// task or a lease early; they are saved as wall-clock milliseconds, so that a simulator
// restarted later finds them as much nearer (or past) as the time it was down.
#pragma once

#include <chrono>

using Sim_Clock = std::chrono::steady_clock;

inline long long to_wall_ms(Sim_Clock::time_point t) {
  using namespace std::chrono;
  const auto wall =
      system_clock::now() + duration_cast<system_clock::duration>(t - Sim_Clock::now());
  return duration_cast<milliseconds>(wall.time_since_epoch()).count();
}

inline Sim_Clock::time_point from_wall_ms(long long ms) {
  using namespace std::chrono;
  const auto wall = system_clock::time_point(milliseconds(ms));
  return Sim_Clock::now() + duration_cast<Sim_Clock::duration>(wall - system_clock::now());
}
