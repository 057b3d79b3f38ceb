// Percent-encoding of URI parts as RFC 3986 defines it: the one encoder of the client side,
// for request paths and query strings alike.
#pragma once

#include <string>
#include <string_view>

#include "host/host_api.h"

// How a URI part is encoded. Bytes of RFC 3986's unreserved set (A-Z a-z 0-9 - . _ ~) are
// always kept, every other byte (a NUL and each byte of a multi-byte UTF-8 character
// included) is written as %XX unless a member below keeps it.
struct Uri_Encoding {
  bool encode_slash = true;    // '/' as %2F (otherwise kept)
  bool space_as_plus = false;  // ' ' as '+' (otherwise %20)
  bool upper_case_hex = true;  // %2F rather than %2f
  std::string_view kept;       // further characters written as they are
};

// Appends `text`, encoded as `how` says, to `out`. The whole view is read: a NUL is encoded,
// never an end.
PELLAR_HOST_API void uri_encode_append(std::string_view text, const Uri_Encoding& how,
                                       std::string& out);

// `text` with every byte outside the unreserved set written as %XX in upper-case hex; '/' is
// kept unless `encode_slash`.
PELLAR_HOST_API std::string uri_encode(std::string_view text, bool encode_slash);

// `text` with each %XX turned back into its byte and, with `plus_as_space`, each '+' into a
// space (the form encoding query strings use). A '%' not followed by two hex digits is kept
// as it is: the text came from a peer, and a lenient reading is the one that signs what the
// peer sent.
PELLAR_HOST_API std::string uri_decode(std::string_view text, bool plus_as_space);
