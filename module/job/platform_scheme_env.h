// The disk kit in a servant reaches the platform over the scheme its environment names
// (TREVIK_PLATFORM_SCHEME, and TREVIK_PLATFORM_CA_FILE for https; docs/kit.md). The
// executors' servant-initialisation callback sets both from the platform login.
#pragma once

#include "host/servant/servant.h"
#include "module/xvn/login_info.h"

namespace velmoraxvn {

// TREVIK_PLATFORM_SCHEME := "https" for a login over TLS, else "http" (set either way, so a
// value the job process inherited never decides); for https, TREVIK_PLATFORM_CA_FILE := the
// agent's "ca_file" setting when it has one. False, logged, when the servant's environment
// can't be set.
bool set_platform_scheme_env(Servant& servant, const Login_Info& login);

}  // namespace velmoraxvn
