/*
 * Turns a result code into fixed English text by looking it up in one constant table, with a
 * general text as the fallback, so nothing is allocated and the pointer stays valid for as long as
 * the kit is loaded.
 */
#include "sim/trevik/error_text.h"

namespace trevik_sim {

namespace {

struct Error_Text {
  QV_ERR code;
  const char* text;
};

// Nothing ties these rows to the header at compile time: a code added there without a row here
// reads as "unknown error".
constexpr Error_Text ERROR_TEXTS[] = {
    {QV_SUCCESS, "success"},
    {QV_E_FAIL, "operation failed"},
    {QV_E_INVALID_ARG, "invalid argument"},
    {QV_E_FILE_NOT_FOUND, "file not found"},
    {QV_E_OUT_OF_MEMORY, "out of memory"},
    {QV_E_SDK_NOT_SUPPORTED, "platform not supported"},
    {QV_E_AUTHENTICATION_FAILED, "authentication failed"},
    {QV_E_NETWORK_ERROR, "network error"},
    {QV_E_RESPONSE_TIMEOUT, "response time-out"},
    {QV_E_REQUEST_FAILED, "request failed"},
    {QV_E_FILE_NOT_ACCESS, "access denied"},
    {QV_E_INCOMPATIBLE_VERSION, "incompatible version"},
    {QV_E_LIB_ALREADY_LOADED, "library already loaded"},
    {QV_E_NBD_DISCONNECT_FAILED, "NBD disconnect failed"},
    {QV_E_TRANSPORT_MODE_NOT_SUPPORTED, "transport mode not supported"},
    {QV_E_ALREADY_INITIALIZED, "already initialized"},
    {QV_E_NOT_INITIALIZED, "not initialized"},
    {QV_E_NBD_CONNECT_TIMEOUT, "NBD connect time-out"},
    {QV_E_VM_NOT_FOUND, "virtual machine not found"},
    {QV_E_OPLOG_TIMEOUT, "operation log time-out"},
    {QV_E_OPLOG_FAILED, "operation log failed"},
    {QV_E_OPLOG_CANCEL, "operation log cancelled"},
    {QV_E_SNAPSHOT_NOT_EXIST, "snapshot does not exist"},
    {QV_E_DISK_HANDLE_INVALID, "invalid disk handle"},
    {QV_E_DISK_COMPRESSION_FAILED, "disk compression failed"},
    {QV_E_DISK_INVALID_CONNECTION, "invalid connection"},
};

}  // namespace

const char* kit_error_text(QV_ERR result) {
  // The first match wins, so a second row for the same code would never be reached.
  for (const Error_Text& entry : ERROR_TEXTS)
    if (entry.code == result)
      return entry.text;
  // Codes without a row end here, for instance an arbitrary number that a fault plan made some
  // call return.
  return "unknown error";
}

}  // namespace trevik_sim
