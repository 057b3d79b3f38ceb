// Internal checks: a condition that only a bug can break is logged at LM_EMERGENCY with the
// file, the line, the expression and the call stack, and the enclosing function returns its
// failure result. ACE_ERROR records the position and keeps errno.
#pragma once

#include <ace/Log_Msg.h>

#include <string_view>

#include "module/vorx/to_string.h"

// Logs with `report` and returns `ret` when `failed` holds.
#define VORX_CHECK_IF_(failed, report, ret) \
  do {                                      \
    if (failed) {                           \
      report;                               \
      return ret;                           \
    }                                       \
  } while (0)

#define VORX_CHECK_FAILED_(expr_text, what) \
  ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, " expr_text what ":\n%?\n"))

// Returns `ret` when `expr` is a null pointer.
#define VORX_CHECK_NULL(expr, ret) \
  VORX_CHECK_IF_((expr) == nullptr, VORX_CHECK_FAILED_(#expr, " is NULL"), ret)

// Returns `ret` when the NUL-terminated text `expr` is null or empty.
#define VORX_CHECK_NULL_OR_EMPTY(expr, ret)            \
  VORX_CHECK_IF_((expr) == nullptr || *(expr) == '\0', \
                 VORX_CHECK_FAILED_(#expr, " is NULL or \"\""), ret)

// Returns `ret` when the text or container `expr` is empty.
#define VORX_CHECK_EMPTY(expr, ret) \
  VORX_CHECK_IF_((expr).empty(), VORX_CHECK_FAILED_(#expr, " is empty"), ret)

// Returns `ret` when the text `expr` can't stand as one segment of a request path: empty, a
// dot segment ("." or "..", which would name the parent or the collection) or holding a NUL
// (which every C-string reader cuts it at).
#define VORX_CHECK_PATH_SEGMENT(expr, ret)                                              \
  do {                                                                                  \
    const std::string_view vorx_segment_ = (expr);                                      \
    VORX_CHECK_IF_(vorx_segment_.empty(), VORX_CHECK_FAILED_(#expr, " is empty"), ret); \
    VORX_CHECK_IF_(vorx_segment_ == "." || vorx_segment_ == "..",                       \
                   VORX_CHECK_FAILED_(#expr, " is a dot segment"), ret);                \
    VORX_CHECK_IF_(vorx_segment_.find('\0') != std::string_view::npos,                  \
                   VORX_CHECK_FAILED_(#expr, " holds a NUL"), ret);                     \
  } while (0)

// Returns `ret` when `expr` holds (it must not).
#define VORX_CHECK_TRUE(expr, ret) VORX_CHECK_IF_(expr, VORX_CHECK_FAILED_(#expr, " is true"), ret)

// Returns `ret` when `expr` does not hold (it must).
#define VORX_CHECK_FALSE(expr, ret) \
  VORX_CHECK_IF_(!(expr), VORX_CHECK_FAILED_(#expr, " is false"), ret)

// Returns `ret` when `a` < `b` (a count that must be at least `b`). Each side's value is shown
// after its text unless the text is the number itself: "limit_per_owner(0) < 1". `a` is read
// once; `b` again for the message, so it should be a constant.
#define VORX_CHECK_LT(a, b, ret)                                                        \
  do {                                                                                  \
    auto&& vorx_lhs_ = (a);                                                             \
    if (vorx_lhs_ < (b)) {                                                              \
      ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, " #a "%s < " #b "%s:\n%?\n", \
                 ::vorx::to_string_for_vorx_check_macro(vorx_lhs_, #a).c_str(),         \
                 ::vorx::to_string_for_vorx_check_macro((b), #b).c_str()));             \
      return ret;                                                                       \
    }                                                                                   \
  } while (0)
