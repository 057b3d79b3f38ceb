/*
 * Maps header numbers to names and fits I/O options to a pool whose address is a local file URL.
 */
#include "host/pool/pool_options.h"

#include <ace/Log_Msg.h>

#include "host/http/http_header_ids.h"
#include "host/pool/pool_info.h"

const char* http_head_string(int number, int flags) {
  if (flags != 0)
    return nullptr;
  return http_header_name(number);
}

bool set_options_by_pool(Client_IO_Base::Options& options, const Pool_Info& pool) {
  if (pool.url.rfind("file:///", 0) != 0 && pool.url.rfind("file://localhost/", 0) != 0) {
    ACE_ERROR((LM_ERROR, "Storage pool (%s) has address (%s) that this host cannot reach.\n",
               pool.uuid.c_str(), pool.url.c_str()));
    return false;
  }
  options.server_side_dedup = false;
  return true;
}
