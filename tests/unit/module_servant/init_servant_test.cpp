// Preparing a servant: the launcher, the configuration file and the disk kit's environment
// the child will see.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "host/base/product_paths.h"
#include "module/servant/servant.h"
#include "tests/support/log_capture.h"

namespace {

// What the child will see for `name`: the last assignment in the options' environment.
std::optional<std::string> child_value(ACE_Process_Options& options, const std::string& name) {
  std::optional<std::string> value;
  // Ends at the null pointer that closes the list, and copes with a null list as well.
  for (ACE_TCHAR* const* e = options.env_argv(); e && *e; ++e) {
    const std::string assignment = *e;
    // The "=" is part of the comparison, so a longer variable name with the same beginning doesn't
    // match.
    if (assignment.compare(0, name.size() + 1, name + "=") == 0)
      value = assignment.substr(name.size() + 1);
  }
  // An empty optional means that no assignment was found, which differs from a variable assigned
  // an empty text.
  return value;
}

// Sets a variable of this test process for one test and puts the old value back.
class Scoped_Env {
 public:
  Scoped_Env(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may not stay
    // valid once the variable changes.
    if (const char* old = std::getenv(name))
      old_ = old;
    ::setenv(name, value, 1);
  }
  ~Scoped_Env() {
    // A variable that didn't exist before is removed again, since setting it to an empty text
    // would leave it defined for later tests.
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name has to outlive this object; the string literals used
  // here do.
  const char* name_;
  std::optional<std::string> old_;
};

// Only the identity of this object matters: the test checks that the servant returns the same
// pointer, so log has nothing to do.
struct Recording_Callback : ACE_Log_Msg_Callback {
  void log(ACE_Log_Record&) override {}
};

TEST(Init_Servant, PointsTheServantAtTheLauncherAndTheKit) {
  // These give the parent known values. The library path is expected to be extended with the
  // inherited entry, the two kit variables to be replaced outright.
  const Scoped_Env library_path("LD_LIBRARY_PATH", "/usr/lib/inherited");
  const Scoped_Env conf_path("TREVIK_CONF_PATH", "/inherited/kit.conf");
  const Scoped_Env lib_path("TREVIK_LIB_PATH", "/inherited/libqv_disk_lib.so");
  auto callback = std::make_shared<Recording_Callback>();
  Servant servant;
  // Starts from a nonzero value so that the 0 expected below proves that init_servant resets the
  // flags.
  servant.set_flags(5);
  Log_Capture cap;
  ASSERT_TRUE(velmoraxvn::init_servant(servant, "6.10.0", "/run/job-7.conf", "web-01", callback));
  EXPECT_TRUE(cap.lines().empty());

  EXPECT_EQ(servant.program(), "starter");
  EXPECT_EQ(servant.conf_file(),
            product_path("/etc/opt/tovrane/pellar3/$COMPONENT/servant") + "/velmoraxvn/svc.conf");
  EXPECT_EQ(servant.name(), "web-01");
  EXPECT_EQ(servant.flags(), 0);
  EXPECT_EQ(servant.log_msg_callback(), callback);

  const std::string kit_dir = product_path("/opt/tovrane/pellar3/trevik/6.10.0");
  ACE_Process_Options& options = servant.get_process_options();
  // The kit's directory stands before the inherited entry because the dynamic loader searches the
  // list from left to right.
  EXPECT_EQ(child_value(options, "LD_LIBRARY_PATH"), kit_dir + ":/usr/lib/inherited");
  // The kit loader opens these as they stand, whatever the parent had.
  EXPECT_EQ(child_value(options, "TREVIK_CONF_PATH"), "/run/job-7.conf");
  EXPECT_EQ(child_value(options, "TREVIK_LIB_PATH"), kit_dir + "/libqv_disk_lib.so");
  EXPECT_STREQ(std::getenv("TREVIK_LIB_PATH"), "/inherited/libqv_disk_lib.so")
      << "the parent's environment is never changed";
}

TEST(Init_Servant, AVersionThatIsNoPlainDirectoryNameIsRefused) {
  // The version becomes one directory name in the kit's path. Empty text, dot names, slashes, a
  // space and a trailing newline are each refused.
  const char* versions[] = {"",       ".",        "..",  "../../../tmp", "6.10.0/../x",
                            "6.10 0", "6.10.0\n", "/abs"};
  for (const char* version : versions) {
    SCOPED_TRACE(version);
    Servant servant;
    Log_Capture cap;
    EXPECT_FALSE(velmoraxvn::init_servant(servant, version, "/run/job.conf", "vm", nullptr));
    EXPECT_TRUE(cap.contains(LM_ERROR, "Invalid TREVIK version"));
    // A refused version leaves neither variable assigned, so the options don't hold a
    // half-prepared environment.
    EXPECT_FALSE(child_value(servant.get_process_options(), "TREVIK_LIB_PATH"));
    EXPECT_FALSE(child_value(servant.get_process_options(), "LD_LIBRARY_PATH"));
  }
  Servant servant;
  // Letters, a hyphen and an underscore are accepted besides digits and dots.
  EXPECT_TRUE(velmoraxvn::init_servant(servant, "7.0.1-rc_2", "/run/job.conf", "vm", nullptr));
}

}  // namespace
