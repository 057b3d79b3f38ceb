/*
 * Fits a request and the seed's keys to the SigV4 verifier, which compares them at the current
 * time with an empty query; the reason for a failure comes back in the refusal text.
 */
#include "sim/xvn/xvn_signature_check.h"

#include <ctime>

SigV4_Expectation xvn_signature_expectation(const Xvn_Seed& seed) {
  return SigV4_Expectation{seed.access_key, seed.secret_key, XVN_REGION, XVN_SERVICE,
                           seed.clock_skew_seconds};
}

bool check_platform_signature(const httplib::Request& req, const std::string& path,
                              std::string_view signed_body, const SigV4_Expectation& expect,
                              std::string& refusal) {
  const Received_Headers headers(req.headers.begin(), req.headers.end());
  const SigV4_Received received{req.method, path, headers, signed_body};
  return verify_sigv4(received, "", expect, std::time(nullptr), refusal);
}
