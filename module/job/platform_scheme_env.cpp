/*
 * Writes the login's scheme into the servant's process options, then the CA file for TLS, and
 * stops at the first failure.
 */
#include "module/job/platform_scheme_env.h"

#include <ace/Log_Msg.h>

#include <cerrno>
#include <string>

#include "host/agent/agent_settings.h"

namespace velmoraxvn {

namespace {

bool set_env(Servant& servant, const char* name, const char* value) {
  if (set_process_options_env(servant.get_process_options(), name, value))
    return true;
  // Saved first, because the logging and name calls that follow could change errno.
  const int err = errno;
  ACE_ERROR((LM_ERROR, "Failed to set %s of servant (%s), errno=%d, %m\n", name,
             servant.name().c_str(), err));
  return false;
}

}  // namespace

bool set_platform_scheme_env(Servant& servant, const Login_Info& login) {
  if (!set_env(servant, "TREVIK_PLATFORM_SCHEME", login.ssl ? "https" : "http"))
    return false;
  if (!login.ssl)
    return true;
  std::string ca_file;
  // A missing or empty setting still counts as success.
  if (agent_setting("ca_file", ca_file) && !ca_file.empty())
    return set_env(servant, "TREVIK_PLATFORM_CA_FILE", ca_file.c_str());
  return true;
}

}  // namespace velmoraxvn
