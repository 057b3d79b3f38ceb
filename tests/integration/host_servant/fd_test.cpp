// A servant gets its three pipes and nothing else of this process, and the runner leaves
// nothing open behind it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <set>

#include "tests/integration/host_servant/servant_fixture.h"

namespace {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

using Servant_Fds = Servant_Test;

std::string fd_target(int fd) {
  char target[PATH_MAX] = {};
  ssize_t n =
      ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, n) : "";
}

// This process's open descriptors (the listing's own excluded).
std::set<int> open_fds() {
  std::set<int> out;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* e = dir ? ::readdir(dir) : nullptr)
    if (e->d_name[0] != '.' && std::atoi(e->d_name) != ::dirfd(dir))
      out.insert(std::atoi(e->d_name));
  if (dir)
    ::closedir(dir);
  return out;
}

// The child's descriptors by number.
std::map<int, std::string> child_fds(const Object& result) {
  std::map<int, std::string> out;
  for (const Value& fd : result.at("fds").get_array())
    out[fd.get_obj().at("fd").get_int()] = fd.get_obj().at("target").get_str();
  return out;
}

TEST_F(Servant_Fds, ChildHasOnlyItsOwnPipes) {
  // Descriptors opened without close-on-exec, as a library or an accepted socket may be.
  const std::string probe_path = dir() + "/leak-probe";
  const int probe = ::open(probe_path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(probe, 0);
  int probe_pipe[2];
  ASSERT_EQ(::pipe(probe_pipe), 0);
  const std::set<std::string> ours = {fd_target(probe), fd_target(probe_pipe[0])};

  const std::map<int, std::string> fds = child_fds(result_of(run(Object{{"fds", true}})));
  ::close(probe);
  ::close(probe_pipe[0]);
  ::close(probe_pipe[1]);

  ASSERT_TRUE(fds.contains(0) && fds.contains(1) && fds.contains(2));
  std::set<std::string> std_streams;
  for (int fd : {0, 1, 2}) {
    EXPECT_TRUE(fds.at(fd).starts_with("pipe:[")) << fd << " " << fds.at(fd);
    std_streams.insert(fds.at(fd));
  }
  EXPECT_EQ(std_streams.size(), 3u);  // three pipes, not one shared
  for (const auto& [fd, target] : fds) {
    SCOPED_TRACE(std::to_string(fd) + " " + target);
    EXPECT_FALSE(ours.contains(target));
    // This process's ends of the child's pipes would keep its stdin open for ever.
    if (fd > 2) {
      EXPECT_FALSE(std_streams.contains(target));
    }
  }
}

TEST_F(Servant_Fds, RunnerLeavesNoDescriptorOpen) {
  const std::set<int> before = open_fds();
  result_of(run(Object{{"echo", 1}}));
  error_of(run(Object{{"crash", true}}));
  servant_.reset("/nonexistent/starter", conf_path().c_str(), nullptr, nullptr, "x");
  error_of(run(Object{}));
  EXPECT_EQ(open_fds(), before);
}

// A daemon may run with its standard streams closed: the pipes then get those numbers, and
// the child must still find them as its 0, 1 and 2.
TEST_F(Servant_Fds, WorksWhenThisProcessHasNoStdin) {
  const int saved = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  ASSERT_GE(saved, 0);
  ::close(0);
  JSON_RPC_Object_var reply = run(Object{{"echo", "still here"}});
  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_EQ(result_of(reply), (Object{{"code", 0}, {"echo", "still here"}}));
}

}  // namespace
