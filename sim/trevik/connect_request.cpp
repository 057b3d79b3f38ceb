/*
 * Checks the caller's connect parameters one by one, then copies them into strings the request
 * owns. The first failed check decides both the code and the problem text. The order matters,
 * since later checks rely on what earlier ones have established.
 */
#include "sim/trevik/connect_request.h"

#include <cstring>

namespace trevik_sim {

namespace {

// A null pointer and "" both count as not given.
bool empty(const char* text) {
  return !text || !*text;
}

bool known_transport(const char* mode) {
  return mode && (std::strcmp(mode, "nbd") == 0 || std::strcmp(mode, "nbdssl") == 0);
}

QV_ERR refuse(QV_ERR code, std::string& problem, const char* why) {
  problem = why;
  return code;
}

}  // namespace

QV_ERR take_connect_request(const qvdisklib_connect_params* params, bool read_only,
                            const char* snapshot_id, const char* transport_mode,
                            Connect_Request& out, std::string& problem) {
  // This comes first, so a bad mode is reported even when `params` is null; it also rejects a null
  // mode, which the strcmp below could not take.
  if (!known_transport(transport_mode))
    return refuse(QV_E_TRANSPORT_MODE_NOT_SUPPORTED, problem,
                  "the transport mode is neither \"nbd\" nor \"nbdssl\"");
  // Everything below reads through `params`, so this check has to stay ahead of it.
  if (!params)
    return refuse(QV_E_INVALID_ARG, problem, "no connect parameters were given");
  if (std::strcmp(transport_mode, "nbdssl") == 0 && empty(params->cert))
    return refuse(QV_E_INVALID_ARG, problem,
                  "\"nbdssl\" needs the CA certificate of the export in the connect parameters");
  // The key fields under `creds.ak_sk` are read only once the type says that they are the ones in
  // use.
  if (params->cred_type != QVDISKLIB_CRED_AK_SK)
    return refuse(QV_E_INVALID_ARG, problem,
                  "only access and secret key credentials (cred_type 2) are supported");
  if (empty(params->vm_id) || empty(params->server_name) || params->port == 0)
    return refuse(QV_E_INVALID_ARG, problem, "the machine id, platform address or port is empty");
  if (empty(params->creds.ak_sk.access_key) || empty(params->creds.ak_sk.secret_key))
    return refuse(QV_E_INVALID_ARG, problem, "the access key or secret key is empty");
  if (params->platform_type != QVDISKLIB_PLATFORM_XVN)
    return refuse(QV_E_SDK_NOT_SUPPORTED, problem, "only the XVN platform (type 2) is supported");

  // Filled apart from `out`, which a refusal thus leaves as it was.
  Connect_Request request;
  request.vm_id = params->vm_id;
  request.server_name = params->server_name;
  request.port = params->port;
  // A std::string can't be built from a null pointer, so an optional text left null becomes "", as
  // does the snapshot id below.
  request.cert = params->cert ? params->cert : "";
  request.access_key = params->creds.ak_sk.access_key;
  request.secret_key = params->creds.ak_sk.secret_key;
  request.read_only = read_only;
  request.snapshot_id = snapshot_id ? snapshot_id : "";
  request.transport_mode = transport_mode;
  out = std::move(request);
  return QV_SUCCESS;
}

}  // namespace trevik_sim
