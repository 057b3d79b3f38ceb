// The storage pools.
//
// GET /q7/r/storage_pools?uuid=<pool>[&device_id=<device>]: {"rows": [pool, ...]}, the pool's
//   devices ordered by device id (only the one asked for with device_id); no rows for a pool
//   this server does not know. Each row: {"uuid", "device_id", "url", "name", "read_only"}.
// POST /_sim/pools (control): registers a pool's device as the backup server's console would,
//   {"uuid", "device_id", "url" (texts, not empty), "name" (text), "read_only" (bool)}, the
//   last two optional; a registration of the same pool and device replaces the record.
#include <array>

#include "sim/backupd/backupd_route.h"
#include "sim/backupd/required_member.h"
#include "sim/common/json_members.h"
#include "sim/common/json_reply.h"

namespace {

bool read_registration(const json_spirit::Value& body, Stored_Pool& pool, std::string& error) {
  if (body.type() != json_spirit::obj_type) {
    error = "the body must be a JSON object";
    return false;
  }
  const json_spirit::Object& obj = body.get_obj();
  if (!required_member(obj, "uuid", "a text", pool.uuid, error) ||
      !required_member(obj, "device_id", "a text", pool.device_id, error) ||
      !required_member(obj, "url", "a text", pool.url, error) ||
      !read_optional_member(obj, "name", "a text", pool.name, error) ||
      !read_optional_member(obj, "read_only", "a bool", pool.read_only, error))
    return false;
  if (pool.uuid.empty() || pool.device_id.empty() || pool.url.empty()) {
    error = "\"uuid\", \"device_id\" and \"url\" must not be empty";
    return false;
  }
  return true;
}

void register_pool(const Backupd_Call& call, httplib::Response& res) {
  Stored_Pool pool;
  std::string error;
  if (!read_registration(call.body, pool, error)) {
    send_message(res, 400, error);
    return;
  }
  if (!call.pools.put(pool)) {
    send_message(res, 500, "the pool database failed");
    return;
  }
  send_json(res, 200, json_spirit::Object{{"uuid", pool.uuid}, {"device_id", pool.device_id}});
}

void get_pools(const Backupd_Call& call, httplib::Response& res) {
  const std::string uuid = call.req.get_param_value("uuid");
  if (uuid.empty()) {
    send_message(res, 400, "the query must name the pool: uuid=<pool>");
    return;
  }
  std::vector<Stored_Pool> pools;
  if (!call.pools.find(uuid, call.req.get_param_value("device_id"), pools)) {
    send_message(res, 500, "the pool database failed");
    return;
  }
  json_spirit::Array rows;
  for (const Stored_Pool& p : pools)
    rows.push_back(json_spirit::Object{{"uuid", p.uuid},
                                       {"device_id", p.device_id},
                                       {"url", p.url},
                                       {"name", p.name},
                                       {"read_only", p.read_only}});
  send_json(res, 200, json_spirit::Object{{"rows", std::move(rows)}});
}

constexpr std::array<Backupd_Route, 1> SERVER_ROUTES{{{"GET", "/q7/r/storage_pools", get_pools}}};
constexpr std::array<Backupd_Route, 1> CONTROL_ROUTES{{{"POST", "/_sim/pools", register_pool}}};

}  // namespace

std::span<const Backupd_Route> pool_routes() {
  return SERVER_ROUTES;
}

std::span<const Backupd_Route> pool_control_routes() {
  return CONTROL_ROUTES;
}
