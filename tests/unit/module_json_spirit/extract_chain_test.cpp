/*
 * Checks chained reads of several members from one JSON object, and above all what a member that
 * cannot be read does to the calls around it. Most tests read host, port and user in that order
 * from an object whose port is absent or unfit. The target before the port shows what was read
 * already, and the one after it shows whether the chain went on. The mode comes from the function
 * that makes the extractor, from a flag on one call, or from throwable() in the middle of the
 * chain.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "extract_test_support.h"
#include "host/json/value.h"
#include "module/json_spirit/flags.h"
#include "module/json_spirit/object_extractor.h"

namespace {

using extract_test::contains;
using extract_test::dump;
using json_spirit::Array;
using json_spirit::extract;
using json_spirit::extract_or_throw;
using json_spirit::FG_NOTHROW;
using json_spirit::FG_THROW;
using json_spirit::Object;
using json_spirit::Value;

// A member between two others: what the chain's middle member holds, none for absent.
struct Middle_case {
  const char* name;
  std::optional<Value> port;
};

// None of these fits an unsigned short: a text is not converted even when it holds digits, 70000
// is above the maximum of 65535, and -1 is below zero.
const std::vector<Middle_case> unreadable_ports = {
    {"absent", std::nullopt},
    {"text", Value("22")},
    {"above_max", Value(70000)},
    {"negative", Value(-1)},
};

// Without a value the member is left out altogether, rather than stored as null.
Object with_port(const std::optional<Value>& port) {
  Object obj{{"host", Value("h1")}, {"user", Value("u1")}};
  if (port)
    obj["port"] = *port;
  return obj;
}

TEST(ObjectExtractChain, ThrowingChainStopsAtTheUnreadableMember) {
  for (const Middle_case& c : unreadable_ports) {
    SCOPED_TRACE(c.name);
    const Object obj = with_port(c.port);
    std::string host = "unset";
    // A start value that no case stores, so an unchanged 42 means that nothing was written.
    unsigned short port = 42;
    std::string user = "untouched";
    try {
      extract_or_throw(obj)("host", host)("port", port)("user", user);
      ADD_FAILURE() << "the chain went past \"port\"";
    } catch (const std::exception& e) {
      const std::string what = e.what();
      EXPECT_TRUE(contains(what, "\"port\"")) << what;
      // The message must name the key but not show the stored value, for example 70000. An absent
      // member has no value to look for.
      if (c.port) {
        EXPECT_FALSE(contains(what, dump(*c.port))) << what;
      }
    }
    EXPECT_EQ(host, "h1");
    EXPECT_EQ(port, 42);
    EXPECT_EQ(user, "untouched");
  }
}

// An optional member read by a direct call inside a throwing chain: an unreadable one leaves
// its default and the chain goes on.
TEST(ObjectExtractChain, DirectNoThrowCallKeepsTheChainGoing) {
  for (const Middle_case& c : unreadable_ports) {
    SCOPED_TRACE(c.name);
    const Object obj = with_port(c.port);
    std::string host;
    unsigned short port = 42;
    std::string user;
    EXPECT_NO_THROW(extract_or_throw(obj)("host", host)("port", port, FG_NOTHROW)("user", user));
    EXPECT_EQ(host, "h1");
    EXPECT_EQ(port, 42);
    EXPECT_EQ(user, "u1");
  }
}

// The reverse of the test above: the chain itself does not throw, but FG_THROW makes this one
// member required, and `user` after it is not read.
TEST(ObjectExtractChain, DirectThrowCallRequiresItsMember) {
  const Object obj = with_port(std::nullopt);
  std::string host;
  unsigned short port = 42;
  std::string user = "untouched";
  try {
    extract(obj)("host", host)("port", port, FG_THROW)("user", user);
    ADD_FAILURE() << "an absent required member was not reported";
  } catch (const std::exception& e) {
    EXPECT_TRUE(contains(e.what(), "\"port\"")) << e.what();
  }
  EXPECT_EQ(host, "h1");
  EXPECT_EQ(user, "untouched");
}

// throwable() switches the chained calls that follow, in both directions.
TEST(ObjectExtractChain, ThrowableSwitchesTheFollowingMembers) {
  const Object obj = with_port(std::nullopt);
  unsigned short port = 42;
  std::string user;
  // The absent port is passed over while throwing is off and leaves 42; throwing is on again
  // before user is read.
  EXPECT_NO_THROW(
      extract_or_throw(obj).throwable(false)("port", port).throwable(true)("user", user));
  EXPECT_EQ(port, 42);
  EXPECT_EQ(user, "u1");
  // The chain starts as non-throwing, so the exception can only come from the switch.
  EXPECT_THROW(extract(obj).throwable(true)("port", port), std::exception);
}

// A record reader on a writable object: the chain reads through an Object_Extractor alike.
TEST(ObjectExtractChain, MutableObjectChain) {
  Object obj = with_port(Value(2222));
  obj["disks"] = Array{Value("d0")};
  std::string host;
  unsigned short port = 0;
  // Receives the address of the array inside obj, not a copy, so it is valid only while that
  // member stays in place.
  Array* disks = nullptr;
  extract_or_throw(obj)("host", host)("port", port)("disks", disks);
  EXPECT_EQ(host, "h1");
  EXPECT_EQ(port, 2222);
  ASSERT_NE(disks, nullptr);
  // Appending through the pointer must show up in obj itself: the stored array grows from one
  // element to two.
  disks->push_back(Value("d1"));
  EXPECT_EQ(obj.at("disks").get_array().size(), 2U);
}

}  // namespace
