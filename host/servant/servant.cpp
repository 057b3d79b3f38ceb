#include "host/servant/servant.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/base/environment.h"
#include "host/base/product_paths.h"
#include "host/servant/child_environment.h"

namespace {

// Room for the variables a servant gets (library paths can be long); ACE's default buffer
// of 16 KiB is small for a LD_LIBRARY_PATH that already holds a few entries.
constexpr size_t ENV_BUFFER_BYTES = 128 * 1024;
constexpr size_t ENV_MAX_ASSIGNMENTS = 512;

std::unique_ptr<ACE_Process_Options> fresh_options() {
  return std::make_unique<ACE_Process_Options>(true,
                                               ACE_Process_Options::DEFAULT_COMMAND_LINE_BUF_LEN,
                                               ENV_BUFFER_BYTES, ENV_MAX_ASSIGNMENTS);
}

bool valid_env_name(const char* name) {
  return name && *name && !std::strchr(name, '=');
}

// Appends NAME=VALUE to the options' environment, through the argv form of ACE's setenv,
// which takes the text as it stands (the other forms format it printf-style).
bool add_assignment(ACE_Process_Options& options, const std::string& name,
                    const std::string& value) {
  std::string assignment = name + "=" + value;
  ACE_TCHAR* envp[] = {assignment.data(), nullptr};
  errno = 0;
  if (options.setenv(envp) == 0)
    return true;
  if (errno == 0)
    errno = E2BIG;  // ACE reports a full buffer without an errno
  return false;
}

}  // namespace

Servant::Servant() : options_(fresh_options()) {}

Servant::~Servant() = default;

void Servant::reset(const char* program, const char* conf_file, const char* /*reserved1*/,
                    const char* /*reserved2*/, const char* name) {
  program_ = program ? program : "";
  conf_file_ = conf_file ? conf_file : "";
  name_ = name ? name : "";
  options_ = fresh_options();
}

void Servant::set_log_msg_callback(std::shared_ptr<ACE_Log_Msg_Callback> callback) {
  log_cb_ = std::move(callback);
}

void Servant::set_flags(int flags) {
  flags_ = flags;
}

ACE_Process_Options& Servant::get_process_options() {
  return *options_;
}

bool prepend_process_options_env(ACE_Process_Options& options, const char* name,
                                 const char* value) {
  if (!valid_env_name(name) || !value) {
    errno = EINVAL;
    return false;
  }
  std::optional<std::string> old = options_env_value(options, name);
  if (!old) {
    std::string inherited;
    if (get_env_r(name, inherited))
      old = std::move(inherited);
  }
  // An empty old value adds no separator: a trailing ":" in a search path means the working
  // directory.
  std::string combined = value;
  if (old && !old->empty())
    combined += ":" + *old;
  return add_assignment(options, name, combined);
}

bool set_process_options_env(ACE_Process_Options& options, const char* name, const char* value) {
  if (!valid_env_name(name) || !value) {
    errno = EINVAL;
    return false;
  }
  return add_assignment(options, name, value);
}

std::string servant_program_path(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos)
    return program;
  std::string dir;
  if (!get_env_r("PELLAR_BIN_DIR", dir) || dir.empty())
    dir = product_path("/opt/tovrane/pellar3/bin");
  while (!dir.empty() && dir.back() == '/')
    dir.pop_back();
  return dir + "/" + program;
}
