// The chainable extractor for answers that nest a record's fields at different depths:
//   pextract_or_throw(v)("/id", id).chroot("/memory")("/size_gb", size).no_chroot();
// Paths are JSON Pointers below the current root, which chroot() moves into a sub-document so
// that a group of fields is read by short paths relative to it. A failed move marks the
// extractor (FG_BRK_UNT_CHROOT): until chroot_abs() or no_chroot() moves it again from the
// document, every read and relative move is skipped, or reported in throwing mode, rather than
// read from the wrong place.
#pragma once

#include <stdexcept>
#include <string>

#include "host/json/json_pointer.h"
#include "host/json/value.h"
#include "module/json_spirit/extractor_traits.h"
#include "module/json_spirit/flaggable.h"
#include "module/json_spirit/flags.h"

namespace json_spirit {

// Doc is const Value or const Object. The extractor refers to the document, which must
// outlive it, and lives for one reader.
template <typename Doc>
class JSON_Pointer_Extractor : public Callbackable_T,
                               public Flaggable_T<JSON_Pointer_Extractor<Doc>>,
                               public Container_Loader {
  using Chain_base = Flaggable_T<JSON_Pointer_Extractor>;

 public:
  JSON_Pointer_Extractor(Doc& doc, Flags flags) : doc_(doc), flags_(flags) {}

  using Chain_base::operator();

  // Reads the value at `path` below the current root into `target`. Missing, or of another
  // kind, or a number that does not fit: with FG_THROW a std::domain_error naming the full
  // path, else the target keeps its value (a pointer target too).
  template <Pointer_target T>
  JSON_Pointer_Extractor& operator()(const std::string& path, T& target, Flags flags) {
    if (is_broken(path, flags))
      return *this;
    pointer_.path(path, false);
    const bool found = curr_ != nullptr ? pointer_.get(*curr_, target) : pointer_.get(doc_, target);
    if (!found && throws(flags))
      throw_missing(path);
    return *this;
  }

  JSON_Pointer_Extractor& chroot(const std::string& path) { return chroot(path, flags_); }

  // Moves the current root to the value at `path` below it; when there is none, marks the
  // extractor instead (in throwing mode, throws).
  JSON_Pointer_Extractor& chroot(const std::string& path, Flags flags) {
    if (is_broken(path, flags))
      return *this;
    const Value* found = nullptr;
    (*this)(path, found, flags);
    if (found == nullptr) {
      flags_ |= FG_BRK_UNT_CHROOT;
      return *this;
    }
    flags_ &= ~Flags{FG_BRK_UNT_CHROOT};
    curr_ = found;
    curr_path_ += path;
    return *this;
  }

  JSON_Pointer_Extractor& chroot_abs(const std::string& path) { return chroot_abs(path, flags_); }

  // Moves the current root to the value at `path` below the document, whatever the mark.
  JSON_Pointer_Extractor& chroot_abs(const std::string& path, Flags flags) {
    no_chroot();
    return chroot(path, flags);
  }

  JSON_Pointer_Extractor& no_chroot() {
    flags_ &= ~Flags{FG_BRK_UNT_CHROOT};
    curr_ = nullptr;
    curr_path_.clear();
    return *this;
  }

  // The path below the document that messages name.
  std::string abs_path(const std::string& path) const { return curr_path_ + path; }

  // Whether a read or relative move of `path` must be skipped because the last move failed.
  // With FG_THROW in `flags` it throws instead: the reader required a value it cannot have.
  bool is_broken(const std::string& path, Flags flags) const {
    if ((flags_ & FG_BRK_UNT_CHROOT) == 0)
      return false;
    if (throws(flags))
      throw_missing(path);
    return true;
  }

 private:
  friend Chain_base;

  [[noreturn]] void throw_missing(const std::string& path) const {
    throw std::domain_error("JSON Pointer path '" + abs_path(path) + "' not exist in JSON!");
  }

  JSON_Pointer pointer_;  // reused for every step
  Doc& doc_;
  std::string curr_path_;        // of the current root, empty at the document
  const Value* curr_ = nullptr;  // the current root; null: the document itself
  Flags flags_;
};

// Every path read through it is optional.
inline JSON_Pointer_Extractor<const Value> pextract(const Value& doc) {
  return JSON_Pointer_Extractor<const Value>(doc, FG_NOTHROW);
}
inline JSON_Pointer_Extractor<const Object> pextract(const Object& doc) {
  return JSON_Pointer_Extractor<const Object>(doc, FG_NOTHROW);
}

// Every path read through it is required.
inline JSON_Pointer_Extractor<const Value> pextract_or_throw(const Value& doc) {
  return JSON_Pointer_Extractor<const Value>(doc, FG_THROW);
}
inline JSON_Pointer_Extractor<const Object> pextract_or_throw(const Object& doc) {
  return JSON_Pointer_Extractor<const Object>(doc, FG_THROW);
}

// A temporary document (an Object would become one through Value's constructor) dies before a
// local extractor made from it is used.
void pextract(const Value&&) = delete;
void pextract(const Object&&) = delete;
void pextract_or_throw(const Value&&) = delete;
void pextract_or_throw(const Object&&) = delete;

}  // namespace json_spirit
