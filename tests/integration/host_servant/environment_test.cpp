// The variables set in a servant's process options are the child's alone: the child sees
// them (over this process's own), this process never does.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "tests/integration/host_servant/servant_fixture.h"

namespace {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

// Each case sets up this process's own variable, changes the servant's process options, runs the
// servant and compares the value it reports with the expected one. All cases share this one
// variable name, so a scoped setter holds the parent's value for the length of a case. The refusal
// test needs no servant and checks the two option functions directly.
constexpr const char* VAR = "PELLAR_SERVANT_TEST_VAR";

using Servant_Environment = Servant_Test;

enum class Op { prepend, set };

struct Env_Case {
  const char* what;
  // nullopt means unset, which is not the same as an empty string.
  std::optional<std::string> parent;  // the test process's value
  std::vector<std::pair<Op, const char*>> ops;
  const char* child;  // what the servant sees
};

TEST_F(Servant_Environment, ChildSeesTheOptionsOverItsParent) {
  // Prepending joins with a colon in front of the value so far: "/usr/lib" becomes "/a:/usr/lib",
  // then "/b:/a:/usr/lib". An unset or empty value adds no colon. Setting replaces everything
  // before it, so a later prepend builds on the set value and not on the parent's.
  const Env_Case cases[] = {
      {"prepend, parent unset", std::nullopt, {{Op::prepend, "/kit"}}, "/kit"},
      {"prepend, parent set", "/usr/lib", {{Op::prepend, "/kit"}}, "/kit:/usr/lib"},
      {"prepend, parent empty", "", {{Op::prepend, "/kit"}}, "/kit"},
      {"prepend twice", "/usr/lib", {{Op::prepend, "/a"}, {Op::prepend, "/b"}}, "/b:/a:/usr/lib"},
      {"set, parent set", "/parent.conf", {{Op::set, "/job.conf"}}, "/job.conf"},
      {"set, parent unset", std::nullopt, {{Op::set, "/job.conf"}}, "/job.conf"},
      {"set to empty", "/parent.conf", {{Op::set, ""}}, ""},
      {"set, then prepend", "/p", {{Op::set, "/s"}, {Op::prepend, "/a"}}, "/a:/s"},
      {"prepend, then set", "/p", {{Op::prepend, "/a"}, {Op::set, "/s"}}, "/s"},
      {"value with spaces and %", std::nullopt, {{Op::set, "a b %s %n"}}, "a b %s %n"},
  };
  for (const Env_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scoped_Env parent(VAR, c.parent);
    // Drops the variables of the case before, which would otherwise add to this one.
    servant_.reset(STARTER_PATH, conf_path().c_str(), nullptr, nullptr, TEST_SERVANT_NAME);
    for (const auto& [op, value] : c.ops) {
      ACE_Process_Options& options = servant_.get_process_options();
      ASSERT_TRUE(op == Op::prepend ? prepend_process_options_env(options, VAR, value)
                                    : set_process_options_env(options, VAR, value));
    }
    const Object result = result_of(run(Object{{"env", Array{VAR}}}));
    EXPECT_EQ(result.at("env"), Value(Object{{VAR, c.child}}));

    // getenv gives null for an unset variable and "" for an empty one; the optional keeps the two
    // apart in the comparison.
    const char* now = std::getenv(VAR);
    EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, c.parent);
  }
}

TEST_F(Servant_Environment, ChildInheritsTheRestOfItsParentsEnvironment) {
  Scoped_Env inherited("PELLAR_SERVANT_TEST_INHERITED", std::string("kept"));
  Scoped_Env unset("PELLAR_SERVANT_TEST_UNSET", std::nullopt);
  ASSERT_TRUE(set_process_options_env(servant_.get_process_options(), VAR, "mine"));
  const Object result = result_of(run(
      Object{{"env", Array{"PELLAR_SERVANT_TEST_INHERITED", "PELLAR_SERVANT_TEST_UNSET", VAR}}}));
  // A variable the child doesn't have is reported as a JSON null, not as an empty string.
  EXPECT_EQ(result.at("env"), Value(Object{{"PELLAR_SERVANT_TEST_INHERITED", "kept"},
                                           {"PELLAR_SERVANT_TEST_UNSET", Value()},
                                           {VAR, "mine"}}));
}

// Each entry of the child's environment appears once, whatever was set how often.
TEST_F(Servant_Environment, ChildHasOneEntryPerVariable) {
  // The value goes from "/p" to "/a:/p", then "/b", then "/c:/b". The child must get one entry for
  // it, with neither the inherited one nor an earlier step left beside it.
  Scoped_Env parent(VAR, std::string("/p"));
  ACE_Process_Options& options = servant_.get_process_options();
  ASSERT_TRUE(prepend_process_options_env(options, VAR, "/a"));
  ASSERT_TRUE(set_process_options_env(options, VAR, "/b"));
  ASSERT_TRUE(prepend_process_options_env(options, VAR, "/c"));
  const Object result = result_of(run(Object{{"environ", true}}));
  int entries = 0;
  for (const Value& e : result.at("environ").get_array())
    if (e.get_str().starts_with(std::string(VAR) + "="))
      ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(Servant_Environment, ResetForgetsTheVariables) {
  ASSERT_TRUE(set_process_options_env(servant_.get_process_options(), VAR, "old"));
  servant_.reset(STARTER_PATH, conf_path().c_str(), nullptr, nullptr, TEST_SERVANT_NAME);
  // With the variable unset here, "old" could only come from the options, so a null shows that
  // reset dropped it.
  Scoped_Env parent(VAR, std::nullopt);
  EXPECT_EQ(result_of(run(Object{{"env", Array{VAR}}})).at("env"), Value(Object{{VAR, Value()}}));
}

TEST(Servant_Options_Env, RefusesWhatCannotBeAVariable) {
  const struct {
    const char* what;
    const char* name;
    const char* value;
  } cases[] = {{"null name", nullptr, "v"},
               {"empty name", "", "v"},
               {"name with =", "A=B", "v"},
               {"null value", "NAME", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ACE_Process_Options options;
    // Cleared before each call, so that the EINVAL of one call can't pass for that of the next.
    errno = 0;
    EXPECT_FALSE(prepend_process_options_env(options, c.name, c.value));
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_FALSE(set_process_options_env(options, c.name, c.value));
    EXPECT_EQ(errno, EINVAL);
  }
}

// A long search path survives whole (longer than ACE's default environment buffer).
TEST_F(Servant_Environment, LongValuesSurvive) {
  // The number in each entry makes it unique, so a lost or swapped piece shows in the comparison.
  // The last colon is cut off, which leaves a plain list to put "/kit:" in front of.
  std::string path;
  for (int i = 0; path.size() < 20000; ++i)
    path += "/opt/tovrane/pellar3/lib/" + std::to_string(i) + ":";
  path.pop_back();
  Scoped_Env parent(VAR, path);
  ASSERT_TRUE(prepend_process_options_env(servant_.get_process_options(), VAR, "/kit"));
  EXPECT_EQ(result_of(run(Object{{"env", Array{VAR}}})).at("env"),
            Value(Object{{VAR, "/kit:" + path}}));
}

}  // namespace
