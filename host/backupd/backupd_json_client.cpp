/*
 * Builds a client, checks that it has a session and attaches the access key as a header, handing
 * ownership to the caller only when all of that worked.
 */
#include "host/backupd/backupd_json_client.h"

#include "host/base/secure_memory.h"
#include "host/http/http_header_ids.h"
#include "host/http/json_restful_client.h"

std::unique_ptr<JSON_RESTful_Client> make_backupd_json_client(
    const std::string& host, uint16_t port, bool ssl, std::string_view access_key,
    bool parse_error_body, long connect_timeout_s, long transfer_timeout_s, int retries) {
  auto client =
      std::make_unique<JSON_RESTful_Client>(host, port, ssl, parse_error_body, connect_timeout_s,
                                            transfer_timeout_s, transfer_timeout_s, retries);
  if (!client->session())
    return nullptr;
  std::string key(access_key);
  // The result is kept in a variable so that the plain key is wiped before either return, on
  // failure as well as on success.
  const bool set = client->set_header(HTTP_HEADER_PELLAR_ACCESS_KEY, key);
  secure_memset(key.data(), 0, key.size());
  if (!set)
    return nullptr;
  return client;
}
