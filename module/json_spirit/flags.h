// The bits an extractor carries and that a single read may override.
#pragma once

namespace json_spirit {

enum Flag : unsigned int {
  // Members are optional: a missing or unreadable one leaves its target as it was.
  FG_NOTHROW = 0,
  // Members are required: a missing or unreadable one throws, naming its key or path.
  FG_THROW = 1,
  // A JSON Pointer extractor's last move of its root failed; until it is moved again from the
  // document, reads below that root are skipped (or reported) rather than read elsewhere.
  FG_BRK_UNT_CHROOT = 2,
};

using Flags = unsigned int;

inline bool throws(Flags flags) {
  return (flags & FG_THROW) != 0;
}

}  // namespace json_spirit
