/*
 * Looks field names up by id and returns string literals, which need no freeing.
 */
#include "host/http/http_header_ids.h"

const char* http_header_name(int header_id) {
  switch (header_id) {
    case HTTP_HEADER_PELLAR_ACCESS_KEY:
      return "X-Pellar-Access-Key";
    default:
      return nullptr;
  }
}
