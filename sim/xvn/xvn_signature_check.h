// The signature check of every request under "/ovrin/".
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

#include "sim/xvn/sigv4_verifier.h"
#include "sim/xvn/xvn_seed.h"

// The platform's credential scope: one region, one service.
constexpr const char* XVN_REGION = "cn-south-1";
constexpr const char* XVN_SERVICE = "sdk-api";

// The seed's keys in the platform's scope.
SigV4_Expectation xvn_signature_expectation(const Xvn_Seed& seed);

// Verifies the request as received, with `signed_body` as the body the signature covers (the
// body received, or empty for a file the clients send unsigned). The platform's clients
// append the query only after signing, so the signature is checked against an empty
// canonical query and a changed query never invalidates it.
bool check_platform_signature(const httplib::Request& req, const std::string& path,
                              std::string_view signed_body, const SigV4_Expectation& expect,
                              std::string& refusal);
