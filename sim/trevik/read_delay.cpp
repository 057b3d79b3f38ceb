/*
 * Holds up the calling thread for the milliseconds an environment variable gives.
 */
#include "sim/trevik/read_delay.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace trevik_sim {

namespace {

constexpr const char* READ_DELAY_VARIABLE = "QVDISKLIB_SIM_READ_DELAY_MS";
constexpr long MAX_READ_DELAY_MS = 60000;

}  // namespace

void delay_read() {
  const char* text = std::getenv(READ_DELAY_VARIABLE);
  if (!text || !*text)
    return;
  errno = 0;
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  // The whole text must be a number in range: "250" sleeps 250 ms, but "250ms" leaves `end` at the
  // "m" and returns.
  if (errno != 0 || *end != '\0' || ms < 1 || ms > MAX_READ_DELAY_MS)
    return;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace trevik_sim
