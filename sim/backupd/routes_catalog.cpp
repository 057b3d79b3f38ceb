// The catalog of backup sets.
//
// POST /q7/r/catalog/{component}/sets: commits the body, one backup set's JSON object. It
//   needs "uuid" (a non-empty text), "resource_uuid", "type" (texts), "backup_end_time" (an
//   integer); "vm_id" and "parent_id" (texts) and "storages" ([{"pool_uuid", "size"}]) are
//   read when present. Answered 200 {"uuid", "stored": true} when stored, 200 {"uuid",
//   "stored": false} when this very set was stored before (a re-sent commit), 409 when the
//   uuid belongs to another set, 400 for a body that is no set.
// POST /q7/r/catalog/{component}/views/{view}: answers {"result": [set, ...]}. The views:
//   "catalogs"     {"resource_uuid", "uuid" (optional), "limit" (optional, 1 to 1000, 100)}
//   "base_catalog" {"vm_id", "resource_uuid", "pool_uuid", "backup_type" (optional),
//                   "limit" (optional, as above)}: the newest sets of the machine in the pool,
//                   of that type when asked, listed oldest end time first (the last is the
//                   newest)
//   "restore"      {"uuid", "resource_uuid"}: the chain from the set back through "parent_id"
//                   to its full set, oldest first; empty for an unknown set, 409 for a chain
//                   that is broken or loops.
// GET /_sim/catalog/sets (control): {"sets": [set, ...]} in commit order.
#include <array>
#include <string_view>
#include <vector>

#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "sim/backupd/backupd_route.h"
#include "sim/backupd/required_member.h"
#include "sim/common/json_members.h"
#include "sim/common/json_reply.h"

namespace {

using json_spirit::Object;

constexpr long long DEFAULT_LIMIT = 100;
constexpr long long MAX_LIMIT = 1000;

bool read_storages(const Object& set, std::vector<Catalog_Entry::Storage>& out,
                   std::string& error) {
  json_spirit::Array storages;
  if (!read_optional_member(set, "storages", "an array", storages, error))
    return false;
  for (const json_spirit::Value& s : storages) {
    Catalog_Entry::Storage storage;
    long long size = 0;
    if (s.type() != json_spirit::obj_type ||
        !required_member(s.get_obj(), "pool_uuid", "a text", storage.pool_uuid, error) ||
        !required_member(s.get_obj(), "size", "an integer", size, error)) {
      if (error.empty())
        error = "every storage must be an object";
      return false;
    }
    storage.size = size;
    out.push_back(std::move(storage));
  }
  return true;
}

// The columns of the set the body describes; false with `error` set when it is not one.
bool read_entry(const json_spirit::Value& body, Catalog_Entry& entry, std::string& error) {
  if (body.type() != json_spirit::obj_type) {
    error = "the body must be a backup set's JSON object";
    return false;
  }
  const Object& set = body.get_obj();
  long long end_time = 0;
  if (!required_member(set, "uuid", "a text", entry.uuid, error) ||
      !required_member(set, "resource_uuid", "a text", entry.resource_uuid, error) ||
      !required_member(set, "type", "a text", entry.type, error) ||
      !required_member(set, "backup_end_time", "an integer", end_time, error) ||
      !read_optional_member(set, "vm_id", "a text", entry.vm_id, error) ||
      !read_optional_member(set, "parent_id", "a text", entry.parent_id, error) ||
      !read_storages(set, entry.storages, error))
    return false;
  if (entry.uuid.empty()) {
    error = "\"uuid\" must not be empty";
    return false;
  }
  entry.backup_end_time = end_time;
  return true;
}

void commit_set(const Backupd_Call& call, httplib::Response& res) {
  Catalog_Entry entry;
  std::string error;
  if (!read_entry(call.body, entry, error)) {
    send_message(res, 400, error);
    return;
  }
  // Objects keep their members ordered by key, so one set always gives one text: a re-sent
  // commit compares equal to what was stored.
  json_spirit::JSON_Dump text(call.body);
  if (!text.ok()) {
    send_message(res, 400, "the backup set could not be stored as JSON");
    return;
  }
  switch (call.catalog.commit(call.params.at("component"), entry, text.str())) {
    case Catalog_Store::Commit_Result::stored:
      send_json(res, 200, Object{{"uuid", entry.uuid}, {"stored", true}});
      return;
    case Catalog_Store::Commit_Result::already_stored:
      send_json(res, 200, Object{{"uuid", entry.uuid}, {"stored", false}});
      return;
    case Catalog_Store::Commit_Result::conflict:
      send_message(res, 409, "another backup set was committed under uuid " + entry.uuid);
      return;
    case Catalog_Store::Commit_Result::failed:
      break;
  }
  send_message(res, 500, "the catalog database failed");
}

json_spirit::Array parsed_sets(const std::vector<std::string>& texts) {
  json_spirit::Array sets;
  sets.reserve(texts.size());
  for (const std::string& text : texts) {
    json_spirit::Value set;
    json_spirit::parse(text, set, nullptr);  // stored by commit_set from parsed JSON: it parses
    sets.push_back(std::move(set));
  }
  return sets;
}

bool read_limit(const Object& query, long long& limit, std::string& error) {
  limit = DEFAULT_LIMIT;
  return read_optional_integer(query, "limit", 1, MAX_LIMIT, limit, error);
}

// Each view reads its query and fills `texts`; false with `status` and `error` set when it
// can't answer.
using View = bool (*)(const Backupd_Call& call, const std::string& component, const Object& query,
                      std::vector<std::string>& texts, int& status, std::string& error);

bool catalogs_view(const Backupd_Call& call, const std::string& component, const Object& query,
                   std::vector<std::string>& texts, int& status, std::string& error) {
  std::string resource_uuid, uuid;
  long long limit = 0;
  status = 400;
  if (!required_member(query, "resource_uuid", "a text", resource_uuid, error) ||
      !read_optional_member(query, "uuid", "a text", uuid, error) ||
      !read_limit(query, limit, error))
    return false;
  status = 500;
  error = "the catalog database failed";
  return call.catalog.catalogs(component, resource_uuid, uuid, limit, texts);
}

bool base_catalog_view(const Backupd_Call& call, const std::string& component, const Object& query,
                       std::vector<std::string>& texts, int& status, std::string& error) {
  std::string vm_id, resource_uuid, pool_uuid, type;
  long long limit = 0;
  status = 400;
  if (!required_member(query, "vm_id", "a text", vm_id, error) ||
      !required_member(query, "resource_uuid", "a text", resource_uuid, error) ||
      !required_member(query, "pool_uuid", "a text", pool_uuid, error) ||
      !read_optional_member(query, "backup_type", "a text", type, error) ||
      !read_limit(query, limit, error))
    return false;
  status = 500;
  error = "the catalog database failed";
  return call.catalog.base_catalog(component, resource_uuid, vm_id, pool_uuid, type, limit, texts);
}

bool restore_view(const Backupd_Call& call, const std::string& component, const Object& query,
                  std::vector<std::string>& texts, int& status, std::string& error) {
  std::string uuid, resource_uuid;
  status = 400;
  if (!required_member(query, "uuid", "a text", uuid, error) ||
      !required_member(query, "resource_uuid", "a text", resource_uuid, error))
    return false;
  switch (call.catalog.restore_chain(component, resource_uuid, uuid, texts, error)) {
    case Catalog_Store::Chain_Result::found:
      return true;
    case Catalog_Store::Chain_Result::unknown_set:
      texts.clear();
      return true;
    case Catalog_Store::Chain_Result::broken:
      status = 409;
      return false;
    case Catalog_Store::Chain_Result::failed:
      break;
  }
  status = 500;
  error = "the catalog database failed";
  return false;
}

struct Named_View {
  std::string_view name;
  View view;
};

constexpr std::array<Named_View, 3> VIEWS{
    {{"catalogs", catalogs_view}, {"base_catalog", base_catalog_view}, {"restore", restore_view}}};

void query_view(const Backupd_Call& call, httplib::Response& res) {
  const std::string& name = call.params.at("view");
  const Named_View* found = nullptr;
  for (const Named_View& v : VIEWS)
    if (v.name == name)
      found = &v;
  if (!found) {
    send_message(res, 404, "the catalog has no view " + name);
    return;
  }
  // No body asks with an empty query, which every view refuses for its first member.
  static const Object empty;
  if (call.body.type() != json_spirit::obj_type && !call.body.is_null()) {
    send_message(res, 400, "the query must be a JSON object");
    return;
  }
  const Object& query = call.body.is_null() ? empty : call.body.get_obj();
  std::vector<std::string> texts;
  int status = 0;
  std::string error;
  if (!found->view(call, call.params.at("component"), query, texts, status, error)) {
    send_message(res, status, error);
    return;
  }
  send_json(res, 200, Object{{"result", parsed_sets(texts)}});
}

void list_sets(const Backupd_Call& call, httplib::Response& res) {
  std::vector<std::string> texts;
  if (!call.catalog.list(texts)) {
    send_message(res, 500, "the catalog database failed");
    return;
  }
  send_json(res, 200, Object{{"sets", parsed_sets(texts)}});
}

constexpr std::array<Backupd_Route, 2> SERVER_ROUTES{
    {{"POST", "/q7/r/catalog/{component}/sets", commit_set},
     {"POST", "/q7/r/catalog/{component}/views/{view}", query_view}}};
constexpr std::array<Backupd_Route, 1> CONTROL_ROUTES{{{"GET", "/_sim/catalog/sets", list_sets}}};

}  // namespace

std::span<const Backupd_Route> catalog_routes() {
  return SERVER_ROUTES;
}

std::span<const Backupd_Route> catalog_control_routes() {
  return CONTROL_ROUTES;
}
