// Encrypting a login's secret key for the agent that will fetch it.
#pragma once

#include <string>
#include <string_view>

#include "host/base/secure_memory.h"

// `secret` encrypted with the RSA public key in `public_key_pem` (a "PUBLIC KEY" PEM block)
// with PKCS#1 v1.5 padding, base64-encoded without line breaks. False with `error` set when
// the key can't be read or is not RSA, or the secret is too long for it.
bool seal_for_public_key(std::string_view public_key_pem, const secure_string& secret,
                         std::string& sealed, std::string& error);
