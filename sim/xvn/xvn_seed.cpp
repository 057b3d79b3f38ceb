/*
 * Turns the seed file's JSON into a checked Xvn_Seed. The file loader parses the text and hands
 * the document to the JSON reader, which checks keys, numbers and lists in turn and stops at the
 * first failure, its reason in one error text passed down to every check. The result is built in a
 * local seed and moved out only at the end, so a refused document leaves the caller's seed as it
 * was. The inventory lookup relies on the record shape checked here.
 */
#include "sim/xvn/xvn_seed.h"

#include <fstream>
#include <sstream>

#include <ace/Log_Msg.h>

#include "host/json/object_get.h"
#include "host/json/parse.h"
#include "sim/common/json_members.h"

namespace {

bool read_keys(const json_spirit::Object& obj, Xvn_Seed& out, std::string& error) {
  if (!json_spirit::object_get(obj, "access_key", out.access_key) || out.access_key.empty() ||
      !json_spirit::object_get(obj, "secret_key", out.secret_key) || out.secret_key.empty()) {
    error = "\"access_key\" and \"secret_key\" must be non-empty texts";
    return false;
  }
  return true;
}

// The integer settings, each optional and bounded.
bool read_numbers(const json_spirit::Object& obj, Xvn_Seed& out, std::string& error) {
  constexpr long long MAX_PAGE_SIZE = 100000;
  constexpr long long ONE_HOUR_MS = 3600LL * 1000;
  constexpr long long ONE_DAY_S = 86400;
  constexpr long long MIN_AREA_PAGE = 4096;
  constexpr long long MAX_AREA_PAGE = 1LL << 40;
  constexpr long long MAX_READ_DELAY_MS = 60000;
  // The locals start from the seed's defaults, so a setting that the file leaves out is written
  // back unchanged below.
  long long page_size = static_cast<long long>(out.page_size);
  long long task_delay_ms = out.task_delay.count();
  long long area_page = static_cast<long long>(out.changed_area_page_bytes);
  long long read_delay_ms = out.export_read_delay.count();
  if (!read_optional_integer(obj, "page_size", 1, MAX_PAGE_SIZE, page_size, error) ||
      !read_optional_integer(obj, "task_delay_ms", 0, ONE_HOUR_MS, task_delay_ms, error) ||
      !read_optional_integer(obj, "clock_skew_seconds", 0, ONE_DAY_S, out.clock_skew_seconds,
                             error) ||
      !read_optional_integer(obj, "changed_area_page_bytes", MIN_AREA_PAGE, MAX_AREA_PAGE,
                             area_page, error) ||
      !read_optional_integer(obj, "export_read_delay_ms", 0, MAX_READ_DELAY_MS, read_delay_ms,
                             error))
    return false;
  // Written only after all five settings passed. The lower bounds of 1 and 4096 keep a negative
  // number from becoming a huge unsigned one in these casts.
  out.page_size = static_cast<size_t>(page_size);
  out.task_delay = std::chrono::milliseconds(task_delay_ms);
  out.changed_area_page_bytes = static_cast<uint64_t>(area_page);
  out.export_read_delay = std::chrono::milliseconds(read_delay_ms);
  return true;
}

// An inventory list: every element an object with a non-empty text "id".
bool read_records(const json_spirit::Object& obj, const char* key, json_spirit::Array& out,
                  std::string& error) {
  if (!read_optional_member(obj, key, "an array", out, error))
    return false;
  for (const json_spirit::Value& v : out) {
    const std::string* id = v.type() == json_spirit::obj_type
                                ? json_spirit::object_get_str(v.get_obj(), "id")
                                : nullptr;
    // One bad element refuses the whole seed. Ids are not compared with each other, so duplicates
    // pass.
    if (!id || id->empty()) {
      error = std::string("every element of \"") + key + "\" must be an object with a text \"id\"";
      return false;
    }
  }
  return true;
}

bool read_inventory(const json_spirit::Object& obj, Xvn_Inventory& out, std::string& error) {
  return read_records(obj, "resource_pools", out.resource_pools, error) &&
         read_records(obj, "hosts", out.hosts, error) &&
         read_records(obj, "storages", out.storages, error) &&
         read_records(obj, "clusters", out.clusters, error) &&
         read_records(obj, "groups", out.groups, error) &&
         read_records(obj, "tags", out.tags, error) &&
         read_records(obj, "switches", out.switches, error);
}

}  // namespace

bool read_xvn_seed(const json_spirit::Value& doc, Xvn_Seed& out, std::string& error) {
  if (doc.type() != json_spirit::obj_type) {
    error = "the seed must be a JSON object";
    return false;
  }
  const json_spirit::Object& obj = doc.get_obj();
  Xvn_Seed seed;
  if (!read_keys(obj, seed, error) ||
      !read_optional_member(obj, "build_version", "a text", seed.build_version, error) ||
      !read_numbers(obj, seed, error) || !read_inventory(obj, seed.inventory, error) ||
      !read_optional_member(obj, "machines", "an array", seed.machines, error))
    return false;
  out = std::move(seed);
  return true;
}

bool load_xvn_seed(const std::string& path, Xvn_Seed& out) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  json_spirit::Value doc;
  // The order of the tests decides the message: an unreadable file fails at the first one, before
  // anything can set the error text, and an empty text is then reported as a file that can't be
  // read.
  if (!in || !json_spirit::parse(text.str(), doc, &error) || !read_xvn_seed(doc, out, error)) {
    ACE_ERROR((LM_ERROR, "xvn-sim: failed to load the seed %s: %s\n", path.c_str(),
               error.empty() ? "can't read the file" : error.c_str()));
    return false;
  }
  return true;
}

// Needs a list that read_records has accepted, since get_obj is called without a look at the
// element's type. Of two records with the same id the first wins. The pointer leads into the array
// itself, so it holds only as long as the array is neither changed nor destroyed.
const json_spirit::Object* find_inventory(const json_spirit::Array& records, std::string_view id) {
  for (const json_spirit::Value& v : records) {
    const json_spirit::Object& record = v.get_obj();
    const std::string* record_id = json_spirit::object_get_str(record, "id");
    if (record_id && *record_id == id)
      return &record;
  }
  return nullptr;
}
