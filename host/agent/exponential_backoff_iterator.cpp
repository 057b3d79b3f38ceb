/*
 * Computes each delay when the iterator arrives at it, in the constructor for the first and in
 * operator++ for the rest, so dereferencing twice gives the same value even with jitter.
 */
#include "host/agent/exponential_backoff_iterator.h"

#include <algorithm>
#include <random>

namespace {

constexpr int MAX_EXPONENT = 30;

long draw_up_to(long top) {
  // One engine per thread, so concurrent iterators need no lock.
  thread_local std::minstd_rand engine{std::random_device{}()};
  std::uniform_int_distribution<long> pick(0, top);
  return pick(engine);
}

}  // namespace

Exponential_Backoff_Iterator::Exponential_Backoff_Iterator(long slot_time, int max_retries,
                                                           int capped, bool jitter)
    : slot_time_(std::max(slot_time, 0L)),
      max_retries_(std::max(max_retries, 0)),
      capped_(std::clamp(capped, 0, MAX_EXPONENT)),
      jitter_(jitter) {
  if (!at_end())
    compute();
}

void Exponential_Backoff_Iterator::compute() {
  slot_time_exp_ = slot_time_ << std::min(i_, capped_);
  value_ = jitter_ ? draw_up_to(slot_time_exp_) : slot_time_exp_;
  // For (2, 4, 1) without jitter the sum goes 2, 6, 10, 14.
  cumulation_ += value_;
}

Exponential_Backoff_Iterator& Exponential_Backoff_Iterator::operator++() {
  if (at_end())
    return *this;
  ++i_;
  if (!at_end())
    compute();
  return *this;
}

bool Exponential_Backoff_Iterator::operator==(const Exponential_Backoff_Iterator& other) const {
  // Finished iterators match whatever their settings, which lets a loop compare with the
  // default-constructed end.
  if (at_end() || other.at_end())
    return at_end() && other.at_end();
  return i_ == other.i_ && max_retries_ == other.max_retries_ && slot_time_ == other.slot_time_;
}
