// The canonical forms of AWS Signature Version 4: what both ends hash, byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "host/host_api.h"
#include "host/http/http_headers.h"

namespace cloud::aws {

// The query as AWS canonicalises it: each name and value decoded (a '+' is a space, as the
// callers' form encoding writes it) and encoded again by RFC 3986 with upper-case hex, the
// pairs sorted by name and then value, a pair without '=' taken as having an empty value.
PELLAR_HOST_API std::string sigv4_canonical_query(std::string_view query);

struct SigV4_Canonical_Headers {
  // "name:value\n" per field: names lower-cased and sorted, values trimmed with inner runs of
  // spaces folded into one, repeated fields joined with ','.
  std::string block;
  // The names alone, joined with ';'.
  std::string signed_names;
};

PELLAR_HOST_API SigV4_Canonical_Headers sigv4_canonical_headers(const HTTP_Headers& headers);

// The canonical request: method, path ("/" when empty, otherwise as given: the caller encoded
// it), canonical query, header block, signed names and the payload's hash, one per line.
// `signed_names` receives the names the text covers.
PELLAR_HOST_API std::string sigv4_canonical_request(std::string_view method, std::string_view path,
                                                    std::string_view query,
                                                    const HTTP_Headers& headers,
                                                    std::string_view payload_hash,
                                                    std::string* signed_names);

}  // namespace cloud::aws
