// Percent-encoding of URI parts as RFC 3986 defines it.
#pragma once

#include <string>
#include <string_view>

#include "host/host_api.h"

// `text` with every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~) written as %XX in
// upper-case hex; '/' is kept unless `encode_slash`.
PELLAR_HOST_API std::string uri_encode(std::string_view text, bool encode_slash);

// `text` with each %XX turned back into its byte and, with `plus_as_space`, each '+' into a
// space (the form encoding query strings use). A '%' not followed by two hex digits is kept
// as it is: the text came from a peer, and a lenient reading is the one that signs what the
// peer sent.
PELLAR_HOST_API std::string uri_decode(std::string_view text, bool plus_as_space);
