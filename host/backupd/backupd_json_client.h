// The JSON REST client every request to the backup server goes through: a session of its own
// and the agent's access key on each request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/host_api.h"

class JSON_RESTful_Client;

// Null (logged by the session factory or the header table) when there is no session to
// host:port or the key can't be set. The key's plain copy made for the header list is wiped.
PELLAR_HOST_API std::unique_ptr<JSON_RESTful_Client> make_backupd_json_client(
    const std::string& host, uint16_t port, bool ssl, std::string_view access_key,
    bool parse_error_body, long connect_timeout_s, long transfer_timeout_s, int retries);
