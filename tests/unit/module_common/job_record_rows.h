// What the job record tests share: one-change edits of a stored document, the trip through
// JSON text that the servant request takes, loads with their log lines captured, and the
// platform login and I/O options every params record carries.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/json/json_dump.h"
#include "host/json/json_pointer.h"
#include "host/json/parse.h"
#include "host/json/value.h"
#include "host/pool/client_io_options.h"
#include "module/xvn/login_info.h"
#include "tests/support/log_capture.h"

namespace job_records_test {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

// Long enough to live on the heap, and found by a plain search in any line that holds it.
inline const std::string test_secret = "Plat4orm-Secret-Key-of-the-Test";

// One change to a document: the value at `path` replaced or added ("" is the whole document),
// or, without a value, the member at `path` removed.
struct Edit {
  std::string path;
  std::optional<Value> value;
};

inline Edit set(std::string path, Value value) {
  return Edit{std::move(path), std::move(value)};
}

inline Edit erase(std::string path) {
  return Edit{std::move(path), std::nullopt};
}

// An edit that cannot be made fails the test: a row whose change missed would pass for the
// wrong reason.
inline Value edited(Value doc, const std::vector<Edit>& edits) {
  for (const Edit& edit : edits) {
    if (edit.value) {
      EXPECT_TRUE(json_spirit::JSON_Pointer(edit.path, true).set(doc, *edit.value)) << edit.path;
      continue;
    }
    const std::size_t slash = edit.path.rfind('/');
    Value* parent = json_spirit::JSON_Pointer(edit.path.substr(0, slash)).find(doc);
    const bool removed = parent != nullptr && parent->type() == json_spirit::obj_type &&
                         parent->get_obj().erase(edit.path.substr(slash + 1)) == 1;
    EXPECT_TRUE(removed) << edit.path;
  }
  return doc;
}

// The value written as text and read back, as the JSON-RPC transport carries it: a secure
// text arrives as a plain one.
inline Value reparsed(const Value& v) {
  const json_spirit::JSON_Dump text(v);
  EXPECT_TRUE(text.ok());
  Value back;
  std::string error;
  EXPECT_TRUE(json_spirit::parse(text.str(), back, &error)) << error;
  return back;
}

inline Value parsed(const std::string& text) {
  Value v;
  std::string error;
  EXPECT_TRUE(json_spirit::parse(text, v, &error)) << error << ": " << text;
  return v;
}

// The stored form of a record, or null when the store fails.
template <typename Record>
Value stored(const Record& record) {
  Value v;
  EXPECT_TRUE(record >> v);
  return v;
}

// The keys of an object, in its (sorted) order.
inline std::vector<std::string> keys_of(const Value& v) {
  std::vector<std::string> keys;
  for (const auto& [key, member] : v.get_obj())
    keys.push_back(key);
  return keys;
}

struct Logged_Load {
  bool ok = false;
  std::vector<std::string> lines{};
};

// Loads `doc` into `record` and gives the result with the lines logged meanwhile, each of
// which must be an LM_ERROR line and none of which may hold the secret.
template <typename Record>
Logged_Load load_logged(Record& record, const Value& doc) {
  Logged_Load result;
  {
    Log_Capture capture;
    result.ok = record << doc;
    for (const Log_Capture::Line& line : capture.lines()) {
      EXPECT_EQ(line.priority, LM_ERROR) << line.text;
      EXPECT_EQ(line.text.find(test_secret), std::string::npos) << "secret logged: " << line.text;
      result.lines.push_back(line.text);
    }
  }
  return result;
}

// A platform login with every carried member set. Region and service are not carried.
inline velmoraxvn::Login_Info test_login() {
  velmoraxvn::Login_Info login;
  login.ssl = true;
  login.port = 8443;
  login.access_key = "AK-job-7";
  login.auth_mode = "aksk";
  login.secret_key = secure_string(test_secret.data(), test_secret.size());
  login.host = "xvn-east.example";
  login.extended_attrs = {{"zone", Value("east-2")}};
  return login;
}

inline auto login_members(const velmoraxvn::Login_Info& l) {
  return std::tie(l.ssl, l.port, l.access_key, l.auth_mode, l.secret_key, l.host, l.region,
                  l.service, l.extended_attrs);
}

// I/O options with every member away from its default.
inline Client_IO_Base::Options test_io_opts() {
  Client_IO_Base::Options io;
  io.overwrite = true;
  io.max_seconds_retry = 900;
  io.resumption_buffer_size = 1 << 20;
  io.rate_limits = {.read_bytes_per_second = 50'000'000, .write_bytes_per_second = 20'000'000};
  io.compression_method = 3;
  io.compression_level = 7;
  io.server_side_dedup = true;
  io.d2t_access_mode = Client_IO_Base::D2T_Access_RPC;
  io.set_extra_option("X-Pellar-Access-Key", "agent-key-9");
  return io;
}

// A key of a params object in the order the loader reads it, and whether it is required.
struct Key_Rule {
  std::string key;
  bool required;
};

inline std::vector<std::string> keys_in(const std::vector<Key_Rule>& rules, bool required) {
  std::vector<std::string> keys;
  for (const Key_Rule& rule : rules)
    if (rule.required == required)
      keys.push_back(rule.key);
  return keys;
}

// The stored form of a params record, with the login's secret left out, for the messages of
// failed comparisons.
template <typename Record>
std::string shown(const Record& record) {
  Value v = stored(record);
  if (v.type() == json_spirit::obj_type && v.get_obj().count("login_info") != 0)
    v.get_obj()["login_info"].get_obj().erase("secret_key");
  return json_spirit::JSON_Dump(v).str();
}

// For every required key, in read order: removed alone, the load fails with `failed` naming
// that key; removed together with every required key read after it, it is still that key
// that is named, so the keys are read in exactly this order.
template <typename Record>
void check_required_keys(const Value& doc, const std::vector<Key_Rule>& rules,
                         const std::string& failed) {
  const std::vector<std::string> required = keys_in(rules, true);
  for (std::size_t i = 0; i < required.size(); ++i) {
    SCOPED_TRACE(required[i]);
    const std::vector<std::string> named = {failed + "key \"" + required[i] + "\" is missing.\n"};
    std::vector<Edit> alone = {erase("/" + required[i])};
    std::vector<Edit> with_later;
    for (std::size_t j = i; j < required.size(); ++j)
      with_later.push_back(erase("/" + required[j]));
    for (const std::vector<Edit>& edits : {alone, with_later}) {
      Record record;
      const Logged_Load load = load_logged(record, edited(doc, edits));
      EXPECT_FALSE(load.ok);
      EXPECT_EQ(load.lines, named);
    }
  }
}

// A document a load refuses, and exactly the lines it logs. "$LOGIN" stands for the login
// reader's view of the edited document's "login_info": the login it refused, secret left out.
struct Refused_Row {
  std::string name;
  std::vector<Edit> edits;
  std::vector<std::string> lines;
};

template <typename Record>
void check_refused(const Value& doc, const std::vector<Refused_Row>& rows) {
  for (const Refused_Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Value edited_doc = edited(doc, row.edits);
    std::vector<std::string> lines = row.lines;
    for (std::string& line : lines) {
      const std::size_t at = line.find("$LOGIN");
      if (at != std::string::npos)
        line.replace(at, 6, velmoraxvn::login_json_for_log(edited_doc.get_obj().at("login_info")));
    }
    Record record;
    const Logged_Load load = load_logged(record, edited_doc);
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.lines, lines);
  }
}

}  // namespace job_records_test
