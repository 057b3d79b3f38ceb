// Reading the platform's envelopes, task answers and record arrays.

#include <gtest/gtest.h>

#include <list>
#include <vector>

#include "host/json/parse.h"
#include "module/xvn/json_array_objects.h"
#include "module/xvn/xvn_envelopes.h"
#include "module/xvn/xvn_task.h"
#include "tests/support/log_capture.h"

namespace {

using json_spirit::Value;

// Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one. A text that does not parse fails the test, but the caller still gets
// a Value.
Value parsed(const std::string& text) {
  Value v;
  std::string error;
  EXPECT_TRUE(json_spirit::parse(text, v, &error)) << error;
  return v;
}

// resource_id wins over uuid when both are sent, and with neither the record keeps the value it
// had. A missing task_id fails the load, and then the uuid that was sent is not taken over either.
TEST(Task_Response, ResourceIdFromUuidOrResourceId) {
  struct Case {
    const char* reply;
    bool ok;
    const char* task_id;
    const char* resource_id;
  } cases[] = {
      {R"({"data": {"task_id": "t1", "uuid": "u1"}})", true, "t1", "u1"},
      {R"({"data": {"task_id": "t1", "uuid": "u1", "resource_id": "r1"}})", true, "t1", "r1"},
      {R"({"data": {"task_id": "t1"}})", true, "t1", "kept"},
      {R"({"data": {"uuid": "u1"}})", false, "", "kept"},
      {R"({"message": "no data"})", false, "", "kept"},
  };
  for (const Case& c : cases) {
    velmoraxvn::XVN_Task_Response r;
    // Preset so that a member left alone can be told from one that was cleared.
    r.resource_id = "kept";
    // Made anew for each row, so a line logged for an earlier reply cannot satisfy the check.
    Log_Capture cap;
    EXPECT_EQ(r << parsed(c.reply), c.ok) << c.reply;
    EXPECT_EQ(r.task_id, c.task_id) << c.reply;
    EXPECT_EQ(r.resource_id, c.resource_id) << c.reply;
    if (!c.ok) {
      EXPECT_TRUE(cap.contains(LM_ERROR, "Failed to parse task resp ")) << c.reply;
    }
  }
}

TEST(Task_Record, RequiredAndOptionalKeys) {
  velmoraxvn::XVN_Task t;
  EXPECT_TRUE(t << parsed(R"({"task_id": "t", "status": "doing"})"));
  EXPECT_EQ(t.status, "doing");
  Log_Capture cap;
  // t still holds "doing" from the first load; that old status must not make up for the missing
  // key.
  EXPECT_FALSE(t << parsed(R"({"task_id": "t"})"));
  EXPECT_FALSE(t << parsed(R"([1])"));
  EXPECT_TRUE(cap.contains(LM_ERROR, "Failed to parse task "));
}

TEST(List_Envelope, NeedsDataData) {
  velmoraxvn::XVN_List_Response r;
  r.load(parsed(R"({"data": {"data": [1], "next_page_num": "2", "total_size": 9}})"));
  EXPECT_EQ(r.next_page_num, "2");
  EXPECT_EQ(r.total_size, 9);
  EXPECT_EQ(r.data.get_array().size(), 1u);
  // In turn: data without the inner data, no data at all, and no object. The envelopes report
  // failure by throwing, unlike the records, whose operator returns false.
  for (const char* bad : {R"({"data": {}})", R"({"other": 1})", R"([])"}) {
    velmoraxvn::XVN_List_Response again;
    EXPECT_THROW(again.load(parsed(bad)), std::exception) << bad;
  }
}

TEST(Find_Envelope, NeedsData) {
  velmoraxvn::XVN_Find_Response r;
  r.load(parsed(R"({"data": {"id": "x"}, "message": "ok"})"));
  EXPECT_EQ(r.message, "ok");
  // The message alone is not enough, and the data read by the load before does not count.
  EXPECT_THROW(r.load(parsed(R"({"message": "m"})")), std::exception);
}

// A record for the array conversions: fails on a member "bad".
struct Item {
  std::string id;
  // The test for "bad" comes first, so a refused element leaves id unchanged. It expects an
  // object, which holds because the array conversion passes over other elements.
  bool operator<<(const Value& v) {
    if (v.get_obj().count("bad"))
      return false;
    id = v.get_obj().at("id").get_str();
    return true;
  }
  // v is assigned only on success; the id "unwritable" makes the conversion fail on demand.
  bool operator>>(Value& v) const {
    if (id == "unwritable")
      return false;
    json_spirit::Object o;
    o["id"] = id;
    v = o;
    return true;
  }
};

TEST(Array_Conversion, OnlyObjectsAllOrNothing) {
  std::list<Item> out = {{"old"}};
  // New records are added behind those already held: "old", "a" and "b" make 3, while 1 and "x"
  // are skipped.
  ASSERT_TRUE((velmoraxvn::json_array_to_objects<Item>(
      parsed(R"([1, {"id": "a"}, "x", {"id": "b"}])").get_array(), out)));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out.back().id, "b");

  Log_Capture cap;
  std::vector<Item> kept = {{"old"}};
  // "a" converts before the second object fails, yet it must not stay behind: the vector still has
  // its one old item.
  EXPECT_FALSE((velmoraxvn::json_array_to_objects<Item>(
      parsed(R"([{"id": "a"}, {"id": "b", "bad": 1}])").get_array(), kept)));
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_TRUE(cap.contains(LM_ERROR, "Failed to convert json to object (invalid json.).\n"));

  // Starts with one element to show both outcomes: still 1 after the failure, although "a" could
  // be written, and 2 after the success.
  json_spirit::Array arr = {Value(0)};
  EXPECT_FALSE(
      (velmoraxvn::objects_to_json_array<Item>(std::vector<Item>{{"a"}, {"unwritable"}}, arr)));
  EXPECT_EQ(arr.size(), 1u);
  EXPECT_TRUE(cap.contains(LM_ERROR, "Failed to convert object to json (invalid object.).\n"));
  EXPECT_TRUE((velmoraxvn::objects_to_json_array<Item>(std::vector<Item>{{"a"}}, arr)));
  EXPECT_EQ(arr.size(), 2u);
}

}  // namespace
