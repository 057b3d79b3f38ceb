/*
 * Asks the platform over a signed GET where a server's disks are exported and turns the answer
 * into a lease or an error code. fetch_export_lease builds the path and query, sends the request,
 * maps any status but 200 through the two refusal functions, then parses the body and checks the
 * lease against what was asked. The caller's lease is written only after the last check has
 * passed.
 */
#include "sim/trevik/platform_exports.h"

#include "host/http/uri_codec.h"
#include "host/json/object_get.h"
#include "host/json/parse.h"
#include "sim/trevik/kit_log.h"
#include "sim/trevik/signed_get.h"

namespace trevik_sim {

namespace {

constexpr const char* EXPORTS_PATH = "/ovrin/20180725/servers/%s/disk-exports";

std::string exports_path(const std::string& vm_id) {
  std::string path = EXPORTS_PATH;
  // The "%s" is replaced as text, not by printf, so percent signs in the encoded id are not read
  // as formats. The id "vm1" gives ".../servers/vm1/disk-exports".
  path.replace(path.find("%s"), 2, uri_encode(vm_id, true));
  return path;
}

std::string exports_query(const Connect_Request& request) {
  std::string query = "transport_mode=" + uri_encode(request.transport_mode, true);
  // Without a snapshot the parameter is left out altogether, not sent empty.
  if (!request.snapshot_id.empty())
    query += "&snapshot_id=" + uri_encode(request.snapshot_id, true);
  return query;
}

bool starts_with(const std::string& text, const char* prefix) {
  // Searching backwards from position 0 can match only at the very start, so the rest of the text
  // is not scanned.
  return text.rfind(prefix, 0) == 0;
}

// What the connection needs of a lease beyond its well-formed answer.
QV_ERR check_lease(const Connect_Request& request, const Export_Lease& lease) {
  // A mismatch is refused both ways: TLS that was not asked for fails just as missing TLS does.
  if (lease.tls != request.tls()) {
    KIT_ERROR("The platform exports the disks of server %s %s TLS, but transport %s was asked.",
              request.vm_id.c_str(), lease.tls ? "with" : "without",
              request.transport_mode.c_str());
    return QV_E_REQUEST_FAILED;
  }
  // Only a writer is turned away; a read-only request accepts a lease that would also allow
  // writing.
  if (lease.read_only && !request.read_only) {
    KIT_ERROR(
        "The exports of server %s (%s lease %s) are read-only; connect read-only or use a restore "
        "lease to write.",
        request.vm_id.c_str(), lease.resource_type.c_str(), lease.resource_id.c_str());
    return QV_E_INVALID_ARG;
  }
  return QV_SUCCESS;
}

}  // namespace

QV_ERR platform_refusal_code(long status, const std::string& message) {
  if (status == 403)
    return QV_E_AUTHENTICATION_FAILED;
  // The prefix is case-sensitive and includes the space: "server vm1 not found" gives
  // QV_E_VM_NOT_FOUND, while a 404 with "servers missing" or an HTML page falls through to
  // QV_E_REQUEST_FAILED.
  if (status == 404 && starts_with(message, "server "))
    return QV_E_VM_NOT_FOUND;
  if (status == 404 && starts_with(message, "snapshot "))
    return QV_E_SNAPSHOT_NOT_EXIST;
  return QV_E_REQUEST_FAILED;
}

std::string platform_refusal_message(const std::string& body) {
  json_spirit::Value answer;
  std::string message;
  // Text that is not JSON, or JSON that is not an object, such as an array, comes back whole, so
  // the log still shows what was answered.
  if (json_spirit::parse(body, answer, nullptr) && answer.type() == json_spirit::obj_type &&
      json_spirit::object_get(answer.get_obj(), "message", message))
    return message;
  return body;
}

QV_ERR fetch_export_lease(const Connect_Request& request, const Platform_Scheme& scheme,
                          int timeout_s, Export_Lease& out) {
  Signed_Get get;
  get.scheme = scheme;
  get.host = request.server_name;
  get.port = request.port;
  get.path = exports_path(request.vm_id);
  get.query = exports_query(request);
  get.access_key = request.access_key;
  // Only a pointer is passed, so the request has to outlive the signed_get call.
  get.secret_key = &request.secret_key;
  get.timeout_s = timeout_s;
  KIT_DEBUG("Asking %s://%s:%d for the disk exports of server %s (transport %s, snapshot %s).",
            scheme.name(), request.server_name.c_str(), static_cast<int>(request.port),
            request.vm_id.c_str(), request.transport_mode.c_str(),
            request.snapshot_id.empty() ? "none" : request.snapshot_id.c_str());

  Http_Answer answer;
  std::string problem;
  const QV_ERR sent = signed_get(get, answer, problem);
  if (sent != QV_SUCCESS) {
    KIT_ERROR("Failed to reach the platform at %s://%s:%d for the disk exports of server %s: %s.",
              scheme.name(), request.server_name.c_str(), static_cast<int>(request.port),
              request.vm_id.c_str(), problem.c_str());
    return sent;
  }
  // signed_get succeeds for any completed exchange, whatever its status. Redirects are not
  // followed, so a 302 ends here as a refusal too.
  if (answer.status != 200) {
    const std::string message = platform_refusal_message(answer.body);
    KIT_ERROR("The platform refused the disk exports of server %s: HTTP %ld, %s",
              request.vm_id.c_str(), answer.status, message.c_str());
    return platform_refusal_code(answer.status, message);
  }
  Export_Lease lease;
  if (!parse_export_lease(answer.body, lease, problem)) {
    KIT_ERROR("The platform's disk exports of server %s can't be used: %s.", request.vm_id.c_str(),
              problem.c_str());
    return QV_E_REQUEST_FAILED;
  }
  const QV_ERR checked = check_lease(request, lease);
  if (checked != QV_SUCCESS)
    return checked;
  KIT_DEBUG("Server %s is exported by %s lease %s at %s:%d (tls %s, %s): %s.",
            lease.server_id.c_str(), lease.resource_type.c_str(), lease.resource_id.c_str(),
            lease.host.c_str(), lease.port, lease.tls ? "yes" : "no",
            lease.read_only ? "read-only" : "read-write", lease.describe_disks().c_str());
  out = std::move(lease);
  return QV_SUCCESS;
}

}  // namespace trevik_sim
