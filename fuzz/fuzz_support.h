// What every fuzz target shares: quiet logs, the input as a JSON document, and the checks a
// target makes on what a reader accepted.
#pragma once

#include <ace/Log_Msg.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/json/parse.h"
#include "host/json/value.h"
#include "module/xvn/json_array_objects.h"

namespace fuzz {

// The readers log every refusal; a run logs nothing unless VELMORA_FUZZ_LOGS is set, which
// shows the log lines of a crashing input when it is run again.
inline void quiet_logs() {
  if (std::getenv("VELMORA_FUZZ_LOGS"))
    return;
  ACE_Log_Msg* log = ACE_Log_Msg::instance();
  log->priority_mask(0, ACE_Log_Msg::PROCESS);
  log->priority_mask(0, ACE_Log_Msg::THREAD);
}

// The input as one JSON text; false when the parser refuses it.
inline bool parse_input(const uint8_t* data, size_t size, json_spirit::Value& doc) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  return json_spirit::parse(text, doc, nullptr);
}

// Calls `visit` on `doc` and on every object and array inside it, down to `depth` levels, so
// that a record's reader also meets records where the platform nests them (a reply's "data",
// a list's elements, a configuration's parts).
template <typename Visit>
void for_each_container(const json_spirit::Value& doc, Visit&& visit, int depth = 4) {
  const json_spirit::Value_type type = doc.type();
  if (type != json_spirit::obj_type && type != json_spirit::array_type)
    return;
  visit(doc);
  if (depth == 0)
    return;
  if (type == json_spirit::obj_type) {
    for (const auto& member : doc.get_obj())
      for_each_container(member.second, visit, depth - 1);
  } else {
    for (const json_spirit::Value& element : doc.get_array())
      for_each_container(element, visit, depth - 1);
  }
}

// A broken promise of the code under test: the fuzzer keeps the input that led here.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Loads `doc` into a fresh Record and, for a record that has a JSON form of its own, stores
// what was read.
template <typename Record>
void load_and_store(const json_spirit::Value& doc) {
  Record record;
  if (!(record << doc))
    return;
  json_spirit::Value stored;
  if constexpr (requires { record >> stored; })
    (void)(record >> stored);
}

// An array of `doc`'s records, as the platform's lists are read.
template <typename Record>
void load_list(const json_spirit::Value& doc) {
  if (doc.type() != json_spirit::array_type)
    return;
  std::vector<Record> records;
  (void)velmoraxvn::json_array_to_objects<Record>(doc.get_array(), records);
}

// For a record whose load reads the form its store writes: what one record stores, a fresh
// record loads, and stores again to the same value.
template <typename Record>
void check_store_reloads(const json_spirit::Value& doc) {
  Record record;
  if (!(record << doc))
    return;
  json_spirit::Value stored;
  if (!(record >> stored))
    return;
  Record reloaded;
  if (!(reloaded << stored))
    fail("a stored record does not load again");
  json_spirit::Value stored_again;
  if (!(reloaded >> stored_again))
    fail("a reloaded record does not store");
  if (!(stored == stored_again))
    fail("a reloaded record stores another value");
}

}  // namespace fuzz
