// The machine histories as the job stores them: the ten keys other components read, and the
// reader that takes them back.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "host/json/value.h"
#include "module/common/vm_history.h"
#include "tests/support/log_capture.h"

namespace velmoraxvn {

// GoogleTest finds this through argument-dependent lookup, so it has to live in the namespace of
// VM_History. Failed comparisons then show the history as JSON instead of raw bytes.
void PrintTo(const VM_History& h, std::ostream* os) {
  json_spirit::Value v;
  h >> v;
  *os << json_spirit::JSON_Dump(v).str();
}

}  // namespace velmoraxvn

namespace {

using json_spirit::Object;
using json_spirit::Value;
using velmoraxvn::VM_Histories;
using velmoraxvn::VM_History;

// EXPECT is used because ASSERT can only return from a void function. Bad text therefore marks the
// test as failed and still returns a value.
Value parsed(const std::string& text) {
  Value v;
  std::string error;
  EXPECT_TRUE(json_spirit::parse(text, v, &error)) << error;
  return v;
}

// Writes the history into a new value and counts a refused write as a test failure.
Value stored(const VM_History& h) {
  Value v;
  EXPECT_TRUE(h >> v);
  return v;
}

// A machine whose servant answered; sizes beyond the signed range must stay unsigned.
VM_History answered() {
  VM_History h;
  h.succeed = true;
  // The largest unsigned value, 18446744073709551615; passed through a signed 64-bit number it
  // would turn into -1.
  h.size = UINT64_MAX;
  h.set_size = 7340032;
  h.storaged_size = 3145728;
  h.start_time = "2024-03-01 10:00:00";
  h.end_time = "2024-03-01 10:05:30";
  h.uuid = "vm-1";
  h.name = "web 1";
  h.host = "host-11";
  // The member is singular, but the stored key is "transport_modes".
  h.transport_mode = "nbdssl";
  return h;
}

// A machine the backup executor skipped: stamped once, nothing moved.
VM_History skipped() {
  VM_History h;
  h.start_time = "2024-03-01 10:00:00";
  // Start and end are equal; success, sizes and transport mode stay at their defaults, and the
  // stored form must still contain them.
  h.end_time = h.start_time;
  h.uuid = "vm-2";
  h.name = "db";
  h.host = "host-12";
  return h;
}

TEST(VM_History_Store, WritesTheTenKeysEveryTime) {
  // The expected documents are written by hand, so they fix the key names for other readers. The
  // "defaults" row shows that no key is dropped because its member was never set.
  const struct {
    const char* name;
    VM_History history;
    const char* json;
  } cases[] = {
      {"answered", answered(),
       R"({"succeed": true, "size": 18446744073709551615, "set_size": 7340032,
           "storaged_size": 3145728, "start_time": "2024-03-01 10:00:00",
           "end_time": "2024-03-01 10:05:30", "uuid": "vm-1", "name": "web 1",
           "host": "host-11", "transport_modes": "nbdssl"})"},
      {"skipped", skipped(),
       R"({"succeed": false, "size": 0, "set_size": 0, "storaged_size": 0,
           "start_time": "2024-03-01 10:00:00", "end_time": "2024-03-01 10:00:00",
           "uuid": "vm-2", "name": "db", "host": "host-12", "transport_modes": ""})"},
      {"defaults", VM_History(),
       R"({"succeed": false, "size": 0, "set_size": 0, "storaged_size": 0, "start_time": "",
           "end_time": "", "uuid": "", "name": "", "host": "", "transport_modes": ""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Value v = stored(c.history);
    EXPECT_EQ(v, parsed(c.json)) << json_spirit::JSON_Dump(v).str();
    // Stops here if the value is no object, since the loop below looks keys up in it.
    ASSERT_EQ(v.type(), json_spirit::obj_type);
    // Value equality takes a signed and an unsigned number alike; readers expect unsigned.
    for (const char* key : {"size", "set_size", "storaged_size"})
      EXPECT_TRUE(v.get_obj().at(key).is_uint64()) << key;
  }
}

TEST(VM_History_Store, ReplacesWhatTheValueHeld) {
  // The value starts with two keys that a history does not write. Both must be gone afterwards, so
  // writing replaces the object rather than merging into it.
  Value v = parsed(R"({"transport_mode": "nbd", "extra": 1})");
  ASSERT_TRUE(answered() >> v);
  EXPECT_EQ(v, stored(answered()));
}

TEST(VM_History_Dump, EmptyMapGivesAnEmptyArray) {
  // No machines must give an array, not null or an empty object.
  const Value v = velmoraxvn::dump_vm_histories(VM_Histories());
  EXPECT_EQ(json_spirit::JSON_Dump(v).str(), "[]");
}

TEST(VM_History_Dump, OneObjectPerMachineCarryingItsUuid) {
  // The map is keyed by uuid, but an array has no room for the map's keys, so the uuid inside each
  // object is what identifies the machine.
  VM_Histories histories;
  histories["vm-1"] = answered();
  histories["vm-2"] = skipped();
  // A machine still in progress, with no end time, host or success, is dumped like the others.
  VM_History running;
  running.start_time = "2024-03-01 10:01:00";
  running.uuid = "vm-3";
  running.name = "mail";
  histories["vm-3"] = running;

  const Value v = velmoraxvn::dump_vm_histories(histories);
  ASSERT_EQ(v.type(), json_spirit::array_type);
  ASSERT_EQ(v.get_array().size(), histories.size());
  // Rebuilds the map from the elements alone, which leaves the order of the array open. `emplace`
  // reports false for a uuid already present, so a machine dumped twice is caught.
  VM_Histories read;
  for (const Value& element : v.get_array()) {
    VM_History h;
    ASSERT_TRUE(h << element);
    EXPECT_TRUE(read.emplace(h.uuid, h).second) << h.uuid << " appears twice";
  }
  EXPECT_EQ(read, histories);
}

TEST(VM_History_Read, RoundTripWithoutALogLine) {
  for (const VM_History& h : {answered(), skipped(), VM_History()}) {
    Log_Capture cap;
    VM_History back;
    // The target is not blank, to prove that reading overwrites what was there.
    back.name = "left over";
    ASSERT_TRUE(back << stored(h));
    EXPECT_EQ(back, h);
    // The capture is created anew for each history and before the read, so a line could only come
    // from this round.
    EXPECT_TRUE(cap.lines().empty());
  }
}

// The complete line, including the full stop and newline, for tests that compare the text exactly.
std::string failure_line(const std::string& why) {
  return "Failed to parse VM history, " + why + ".\n";
}

TEST(VM_History_Read, EveryKeyIsRequired) {
  for (const char* key : {"succeed", "size", "set_size", "storaged_size", "start_time", "end_time",
                          "uuid", "name", "host", "transport_modes"}) {
    SCOPED_TRACE(key);
    Value v = stored(answered());
    // Each round starts from a complete document and removes one key, so the line can name no
    // other.
    v.get_obj().erase(key);
    Log_Capture cap;
    VM_History h;
    EXPECT_FALSE(h << v);
    const auto lines = cap.lines();
    // ASSERT is needed because `lines[0]` does not exist when nothing was logged. Exactly one line
    // also means that reading stops at the first fault.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LM_ERROR);
    EXPECT_EQ(lines[0].text, failure_line(std::string("key \"") + key + "\" is missing"));
  }
}

TEST(VM_History_Read, RefusedDocuments) {
  // Gives a complete document with one member replaced, so the replaced value is the sole reason
  // for refusal.
  const auto with = [](const char* key, Value value) {
    Value v = stored(answered());
    v.get_obj()[key] = std::move(value);
    return v;
  };
  // Gives a complete document with the listed keys removed.
  const auto without = [](std::vector<const char*> keys) {
    Value v = stored(answered());
    for (const char* key : keys)
      v.get_obj().erase(key);
    return v;
  };
  // With "size" and "set_size" both gone, "set_size" is named, so it is read before "size";
  // likewise "succeed" comes before "host". Kind and range fail differently: the text "1024" is
  // "not an integer", while -1 is an integer but "out of range".
  const struct {
    const char* name;
    Value doc;
    std::string why;
  } cases[] = {
      // The keys are read in a fixed order; the first one missing is the one named.
      {"size and set_size missing", without({"size", "set_size"}), "key \"set_size\" is missing"},
      {"host and succeed missing", without({"host", "succeed"}), "key \"succeed\" is missing"},
      {"the singular transport key only",
       [&] {
         // Holds the value under the singular name alone. The reader does not accept that as a
         // substitute.
         Value v = without({"transport_modes"});
         v.get_obj()["transport_mode"] = "nbd";
         return v;
       }(),
       "key \"transport_modes\" is missing"},
      {"succeed as a number", with("succeed", 1), "key \"succeed\" is not a bool"},
      {"size as a text", with("size", "1024"), "key \"size\" is not an integer"},
      {"negative set_size", with("set_size", -1), "key \"set_size\" is out of range"},
      {"name as null", with("name", Value()), "key \"name\" is not a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log_Capture cap;
    VM_History h;
    EXPECT_FALSE(h << c.doc);
    const auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LM_ERROR);
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test. The next check finds the reason anywhere in the line.
    EXPECT_EQ(lines[0].text.rfind("Failed to parse VM history, key \"", 0), 0u) << lines[0].text;
    EXPECT_NE(lines[0].text.find(c.why), std::string::npos) << lines[0].text;
  }
}

TEST(VM_History_Read, NotAnObjectIsRefused) {
  // An array, a string and null: each is refused with a single line. Just the prefix is checked,
  // which leaves the wording of the reason open.
  for (const Value& v : {Value(json_spirit::Array{}), Value("vm-1"), Value()}) {
    Log_Capture cap;
    VM_History h;
    EXPECT_FALSE(h << v);
    const auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.rfind("Failed to parse VM history, ", 0), 0u) << lines[0].text;
  }
}

}  // namespace
