// What qvdisklib_connect was asked, copied out of the caller's buffers (which may go away
// as soon as the call returns) and checked before anything is sent.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/secure_memory.h"
#include "qv_disk_lib.h"

namespace trevik_sim {

struct Connect_Request {
  std::string vm_id;
  std::string server_name;
  uint16_t port = 0;
  std::string cert;  // PEM; empty when none was given
  std::string access_key;
  secure_string secret_key;
  bool read_only = true;
  std::string snapshot_id;  // empty: none
  std::string transport_mode;

  bool tls() const { return transport_mode == "nbdssl"; }
};

// QV_SUCCESS with `out` filled, or the code of the refusal with `problem` saying why. The
// checks come in this order: a transport other than "nbd" and "nbdssl"
// (QV_E_TRANSPORT_MODE_NOT_SUPPORTED); no params, "nbdssl" without a certificate, a
// credential type other than access and secret key, a missing id, address, port or key
// (QV_E_INVALID_ARG); a platform other than XVN (QV_E_SDK_NOT_SUPPORTED).
QV_ERR take_connect_request(const qvdisklib_connect_params* params, bool read_only,
                            const char* snapshot_id, const char* transport_mode,
                            Connect_Request& out, std::string& problem);

}  // namespace trevik_sim
