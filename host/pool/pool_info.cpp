/*
 * Looks up one storage pool on the backup server and turns the matching row of the JSON reply into
 * a Pool_Info. The overload without a client builds one from the agent settings and passes it to
 * the other, which runs the retry loop. Each try is one look_up call: it sends the query, picks a
 * row, checks it and says whether another try could help. Results reach the caller's objects only
 * once every check has passed.
 */
#include "host/pool/pool_info.h"

#include <chrono>
#include <memory>
#include <thread>

#include <ace/Log_Msg.h>

#include "host/backupd/backupd_address.h"
#include "host/backupd/backupd_json_client.h"
#include "host/http/http_request.h"
#include "host/http/http_response.h"
#include "host/http/json_restful_client.h"
#include "host/http/uri_codec.h"
#include "host/json/object_get.h"

namespace {

constexpr const char* POOLS_PATH = "/q7/r/storage_pools";
constexpr long CONNECT_TIMEOUT_S = 10;
constexpr long TRANSFER_TIMEOUT_S = 60;
constexpr int RETRIES = 2;

// How one lookup ends, and why when it failed.
struct Lookup {
  // The default value counts as a failure that must not be tried again, which is what the argument
  // check in get_pool_info relies on when it sets only the error.
  bool ok = false;
  bool retryable = false;  // no answer, or the server failed on its side
  std::string error;
};

// Pool "p1" and device "d1" give "uuid=p1&device_id=d1"; an empty device drops the second
// parameter, so the reply may hold rows for several devices.
std::string pools_query(const std::string& pool_uuid, const std::string& device_id) {
  std::string query = "uuid=" + uri_encode(pool_uuid, true);
  if (!device_id.empty())
    query += "&device_id=" + uri_encode(device_id, true);
  return query;
}

// A row without uuid, device_id or a non-empty url is refused. The results of reading name and
// read_only are ignored, since a pool can be used without them. Filling a local first keeps out
// unchanged on failure.
bool read_pool(const json_spirit::Object& row, Pool_Info& out) {
  Pool_Info info;
  if (!json_spirit::object_get(row, "uuid", info.uuid) ||
      !json_spirit::object_get(row, "device_id", info.device_id) ||
      !json_spirit::object_get(row, "url", info.url) || info.url.empty())
    return false;
  json_spirit::object_get(row, "name", info.name);
  json_spirit::object_get(row, "read_only", info.read_only);
  out = std::move(info);
  return true;
}

// The pool's record among the answer's rows; null when it holds none that fits.
const json_spirit::Object* pick_row(const json_spirit::Value& reply, const std::string& device_id) {
  const json_spirit::Array* rows = reply.type() == json_spirit::obj_type
                                       ? json_spirit::object_get_array(reply.get_obj(), "rows")
                                       : nullptr;
  if (!rows)
    return nullptr;
  for (const json_spirit::Value& row : *rows) {
    if (row.type() != json_spirit::obj_type)
      continue;
    const std::string* device = json_spirit::object_get_str(row.get_obj(), "device_id");
    // Without a device the first row that is an object wins. With one, the row's own device_id
    // must match even though the query asked for it, and a row lacking the field is passed over.
    if (device_id.empty() || (device && *device == device_id))
      return &row.get_obj();
  }
  return nullptr;
}

Lookup look_up(JSON_RESTful_Client& client, const std::string& pool_uuid,
               const std::string& device_id, bool read_access, Pool_Info& out,
               json_spirit::Object* record) {
  HTTP_Request request(HTTP_METHOD_GET, POOLS_PATH, false);
  request.query_string() = pools_query(pool_uuid, device_id);
  HTTP_Response response;
  json_spirit::Value reply;
  // Status 0 stands for no answer. A 503 may go away and is tried again; a 404 would only repeat,
  // so it ends the lookup.
  if (!client.get(request, response, reply))
    return {false, response.status == 0 || response.status >= 500,
            "the backup server did not answer the request (status " +
                std::to_string(response.status) + ")"};
  const json_spirit::Object* row = pick_row(reply, device_id);
  if (!row)
    return {false, false, "the backup server knows no such pool and device"};
  Pool_Info info;
  if (!read_pool(*row, info))
    return {false, false, "the backup server's record of the pool names no address"};
  // Refused before record or out is written, so a backup job gets no details of a pool it may not
  // write to.
  if (info.read_only && !read_access)
    return {false, false, "the pool takes no new backups (it is read-only)"};
  // Copied, not moved, because row points to a const object inside the local reply.
  if (record)
    *record = *row;
  out = std::move(info);
  return {true, false, std::string()};
}

bool stopped(const std::atomic<bool>* stop) {
  return stop && stop->load();
}

}  // namespace

bool get_pool_info(JSON_RESTful_Client& client, const std::string& pool_uuid,
                   const std::string& device_id, Pool_Info& out, bool read_access,
                   const std::atomic<bool>* stop, size_t max_seconds_retry, int retries,
                   bool need_device, std::string* error, json_spirit::Object* record, bool quiet) {
  Lookup lookup;
  // Refused before any request is sent. An empty device passes only when need_device is false.
  if (pool_uuid.empty() || (need_device && device_id.empty())) {
    lookup.error = "the request names no pool or no device";
  } else {
    // Zero is a real setting, no re-sends, so only a negative count leaves the client's own value
    // in place.
    if (retries >= 0)
      client.retries(retries);
    // The steady clock keeps the waiting time right when the system clock is changed.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(max_seconds_retry);
    for (;;) {
      lookup = look_up(client, pool_uuid, device_id, read_access, out, record);
      // The deadline is tested after a try, so max_seconds_retry 0 still makes one. With 3 and
      // immediate failures, tries start at about 0, 1, 2 and 3 seconds, and the last one ends the
      // loop. The deadline does not cut short a request that is already running.
      if (lookup.ok || !lookup.retryable || stopped(stop) ||
          std::chrono::steady_clock::now() >= deadline)
        break;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  if (lookup.ok)
    return true;
  if (error)
    *error = lookup.error;
  if (!quiet)
    ACE_ERROR((LM_ERROR, "Failed to read storage pool (%s), device (%s): %s.\n", pool_uuid.c_str(),
               device_id.c_str(), lookup.error.c_str()));
  return false;
}

bool get_pool_info(const std::string& pool_uuid, const std::string& device_id, Pool_Info& out,
                   bool read_access, size_t max_seconds_retry, const std::atomic<bool>* stop,
                   bool need_device, std::string* error, json_spirit::Object* record, bool quiet) {
  Backupd_Address address;
  if (!read_backupd_address(address)) {
    if (error)
      *error = "the agent settings name no backup server";
    return false;  // logged by the settings reader
  }
  // The key is passed as a view into address, which is declared before the client and so outlives
  // it.
  std::unique_ptr<JSON_RESTful_Client> client = make_backupd_json_client(
      address.host, address.port, address.ssl,
      std::string_view(address.access_key.data(), address.access_key.size()), true,
      CONNECT_TIMEOUT_S, TRANSFER_TIMEOUT_S, RETRIES);
  if (!client)
    return false;  // the session factory or the header table said why
  // The overloads take stop and max_seconds_retry in opposite order. The -1 keeps the re-send
  // count the client was made with.
  return get_pool_info(*client, pool_uuid, device_id, out, read_access, stop, max_seconds_retry, -1,
                       need_device, error, record, quiet);
}
