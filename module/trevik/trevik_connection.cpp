/*
 * Opens a disk kit connection from a caller's context and hands it to a smart pointer whose
 * deleter disconnects it. The stored connection is replaced only after the kit has reported
 * success and returned a handle.
 */
#include "module/trevik/trevik_connection.h"

#include <ace/Log_Msg.h>

#include "module/trevik/trevik_kit.h"
#include "module/vorx/check.h"

namespace velmoraxvn {

void TREVIK_Connection_Deleter::operator()(qvdisklib_connection connection) const {
  trevik_kit::disconnect(connection);
}

bool TREVIK_Connection::connect(const TREVIK_Connection_Context& ctx) {
  // The kit tells a backup from a restore by a null snapshot, not by an empty one.
  const char* snapshot = ctx.snapshot_id.empty() ? nullptr : ctx.snapshot_id.c_str();
  qvdisklib_connection conn = nullptr;
  const QV_ERR result = trevik_kit::connect(&ctx.conn_params, ctx.read_only, snapshot,
                                            ctx.transport_mode.c_str(), &conn);
  if (result != QV_SUCCESS) {
    ACE_ERROR((LM_ERROR, "Use trevik to login VelmoraXVN failed, error (%s).\n",
               api_error_string(result).c_str()));
    return false;
  }
  // Success without a handle counts as failure, and conn_ is not yet touched.
  VORX_CHECK_NULL(conn, false);
  conn_.reset(conn);
  return true;
}

std::string TREVIK_Connection::transport_modes() const {
  const char* modes = trevik_kit::list_transport_modes();
  // Building a std::string from a null pointer is undefined, hence the test.
  return modes ? std::string(modes) : std::string();
}

}  // namespace velmoraxvn
