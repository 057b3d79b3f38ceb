// Delays for retrying or polling with exponential back-off, as an input iterator over whole
// seconds: for (long d : exponential_backoff(1, 3, 2, false)) { ...; sleep(d); }.
//
// Delay i (counted from 0) is slot_time × 2^min(i, capped); the sequence has max_retries
// delays and then reaches the end iterator. With jitter each delay is drawn uniformly from
// 0 to that value instead. Examples without jitter:
//   (1, 3, 2) -> 1, 2, 4          (1, 5, 2) -> 1, 2, 4, 4, 4
//   (2, 4, 1) -> 2, 4, 4, 4       (1, 0, 2) -> nothing
// A slot time below 0 counts as 0; max_retries below 0 as 0; capped below 0 as 0 and above
// 30 as 30, so no delay overflows.
#pragma once

#include <cstddef>
#include <iterator>

#include "host/host_api.h"

class PELLAR_HOST_API Exponential_Backoff_Iterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = long;
  using difference_type = std::ptrdiff_t;
  using pointer = const long*;
  using reference = const long&;

  // The end iterator.
  Exponential_Backoff_Iterator() = default;
  Exponential_Backoff_Iterator(long slot_time, int max_retries, int capped, bool jitter);

  reference operator*() const { return value_; }
  Exponential_Backoff_Iterator& operator++();
  Exponential_Backoff_Iterator operator++(int) {
    Exponential_Backoff_Iterator before = *this;
    ++*this;
    return before;
  }

  // Two iterators are equal when both are at the end, or both are at the same step.
  bool operator==(const Exponential_Backoff_Iterator& other) const;

  // The sum of the delays handed so far, the current one included.
  long cumulation() const { return cumulation_; }

 private:
  bool at_end() const { return i_ >= max_retries_; }
  void compute();

  long slot_time_ = 0;
  int max_retries_ = 0;
  int capped_ = 0;
  bool jitter_ = false;
  long value_ = 0;
  long cumulation_ = 0;
  long slot_time_exp_ = 0;  // slot_time × 2^min(i, capped), before the jitter
  int i_ = 0;
};

struct Exponential_Backoff_Range {
  Exponential_Backoff_Iterator first;
  Exponential_Backoff_Iterator last;
  Exponential_Backoff_Iterator begin() const { return first; }
  Exponential_Backoff_Iterator end() const { return last; }
};

inline Exponential_Backoff_Range exponential_backoff(long slot_time, int max_retries, int capped,
                                                     bool jitter) {
  return {Exponential_Backoff_Iterator(slot_time, max_retries, capped, jitter),
          Exponential_Backoff_Iterator()};
}
