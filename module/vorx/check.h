// Internal checks: a condition that only a bug can break is logged at LM_EMERGENCY with the
// file, the line, the expression and the call stack, and the enclosing function returns its
// failure result. ACE_ERROR records the position and keeps errno.
#pragma once

#include <ace/Log_Msg.h>

#define VORX_CHECK_FAILED_(expr_text, what) \
  ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, " expr_text what ":\n%?\n"))

// Returns `ret` when `expr` is a null pointer.
#define VORX_CHECK_NULL(expr, ret)           \
  do {                                       \
    if ((expr) == nullptr) {                 \
      VORX_CHECK_FAILED_(#expr, " is NULL"); \
      return ret;                            \
    }                                        \
  } while (0)

// Returns `ret` when the NUL-terminated text `expr` is null or empty.
#define VORX_CHECK_NULL_OR_EMPTY(expr, ret)          \
  do {                                               \
    if ((expr) == nullptr || *(expr) == '\0') {      \
      VORX_CHECK_FAILED_(#expr, " is NULL or \"\""); \
      return ret;                                    \
    }                                                \
  } while (0)

// Returns `ret` when the text or container `expr` is empty.
#define VORX_CHECK_EMPTY(expr, ret)           \
  do {                                        \
    if ((expr).empty()) {                     \
      VORX_CHECK_FAILED_(#expr, " is empty"); \
      return ret;                             \
    }                                         \
  } while (0)

// Returns `ret` when `expr` holds (it must not).
#define VORX_CHECK_TRUE(expr, ret)           \
  do {                                       \
    if (expr) {                              \
      VORX_CHECK_FAILED_(#expr, " is true"); \
      return ret;                            \
    }                                        \
  } while (0)

// Returns `ret` when `expr` does not hold (it must).
#define VORX_CHECK_FALSE(expr, ret)           \
  do {                                        \
    if (!(expr)) {                            \
      VORX_CHECK_FAILED_(#expr, " is false"); \
      return ret;                             \
    }                                         \
  } while (0)
