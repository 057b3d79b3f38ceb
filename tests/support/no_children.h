// Checks that a test left no child process behind: every servant or simulator it started
// has been reaped.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>

inline void expect_every_child_reaped() {
  int status = 0;
  const pid_t left = ::waitpid(-1, &status, WNOHANG);
  const int error = errno;
  EXPECT_EQ(left, -1);
  EXPECT_EQ(error, ECHILD);
}
