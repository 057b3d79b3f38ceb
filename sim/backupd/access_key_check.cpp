/*
 * Loads the expected key from a file and compares a request's header field with it.
 */
#include "sim/backupd/access_key_check.h"

#include <openssl/crypto.h>

#include <fstream>
#include <iterator>

#include <ace/Log_Msg.h>

#include "host/http/http_header_ids.h"

bool read_access_key_file(const std::string& path, secure_string& key) {
  std::ifstream in(path, std::ios::binary);
  if (in)
    key.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Strips every trailing CR and LF, so "abc\r\n" gives "abc" and a file of line breaks alone
  // counts as empty.
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r'))
    key.pop_back();
  if (in && !key.empty())
    return true;
  ACE_ERROR(
      (LM_ERROR, "backupd-sim: the access key file %s can't be read or is empty.\n", path.c_str()));
  return false;
}

bool carries_access_key(const httplib::Request& req, const secure_string& expected) {
  const char* field = http_header_name(HTTP_HEADER_PELLAR_ACCESS_KEY);
  if (!req.has_header(field))
    return false;
  const std::string given = req.get_header_value(field);
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // buffers.
  return given.size() == expected.size() &&
         CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}
