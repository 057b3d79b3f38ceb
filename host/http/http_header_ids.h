// Header fields that callers name by number, so that the field's spelling lives in one place.
#pragma once

#include "host/host_api.h"

enum HTTP_Header_ID : int {
  // The agent's access key towards the backup server.
  HTTP_HEADER_PELLAR_ACCESS_KEY = 49
};

// The field name of a header id ("X-Pellar-Access-Key"); null for an id this host does not know.
PELLAR_HOST_API const char* http_header_name(int header_id);
