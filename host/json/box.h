// A heap cell with value semantics, so that Value can hold the containers that
// hold Values. Copying copies the content; moving hands the cell over.
#pragma once

#include <utility>

namespace json_spirit {

template <typename T>
class Box {
 public:
  explicit Box(const T& content) : p_(new T(content)) {}
  explicit Box(T&& content) : p_(new T(std::move(content))) {}
  Box(const Box& other) : p_(new T(*other.p_)) {}
  // The source is left without a cell; Value never keeps such a source.
  Box(Box&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Box& operator=(const Box& other) {
    Box copy(other);
    std::swap(p_, copy.p_);
    return *this;
  }
  Box& operator=(Box&& other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Box() { delete p_; }

  T& get() { return *p_; }
  const T& get() const { return *p_; }

 private:
  T* p_;
};

}  // namespace json_spirit
