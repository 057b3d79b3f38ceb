/*
 * Fetches the agent's keys from its settings, and the RSA key from the file they name. Secrets are
 * gathered in secure_string, and each failure yields an empty key or false, so callers test for
 * emptiness. Nothing is cached between calls.
 */
#include "host/agent/host_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <ace/Log_Msg.h>

#include "host/agent/agent_identity_keys.h"
#include "host/agent/agent_settings.h"
#include "host/base/unique_fd.h"
#include "host/json/object_get.h"

namespace {

// One member of the settings, copied straight from the parsed value into wiped memory.
template <typename T>
bool setting(const char* key, T& out) {
  json_spirit::Value settings;
  // get_obj is reached only after read_agent_settings has confirmed an object.
  return read_agent_settings(settings) && json_spirit::object_get(settings.get_obj(), key, out);
}

secure_string secret_setting(const char* key) {
  secure_string out;
  // The wipe makes sure a failed lookup returns an empty key.
  if (!setting(key, out))
    out.wipe();
  return out;
}

// The whole file read straight into wiped memory: no stream buffer keeps a copy of the key.
bool read_secret_file(const std::string& path, secure_string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ACE_ERROR((LM_ERROR, "Failed to open the agent's RSA private key %s, errno=%d, %m\n",
               path.c_str(), errno));
    return false;
  }
  // From here on the descriptor is closed on every return.
  Unique_Fd guard(fd);
  secure_string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0)
      break;
    // A signal can interrupt a read before any data arrives; that is retried, not treated as a
    // failure.
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      secure_memset(chunk, 0, sizeof chunk);
      ACE_ERROR((LM_ERROR, "Failed to read the agent's RSA private key %s, errno=%d, %m\n",
                 path.c_str(), errno));
      return false;
    }
    text.append(chunk, static_cast<size_t>(n));
  }
  // The stack buffer still holds key bytes after the last read, so it is wiped here and on the
  // error path.
  secure_memset(chunk, 0, sizeof chunk);
  // The caller's string changes only once the whole file has been read.
  out = std::move(text);
  return true;
}

}  // namespace

Host_Manager* Host_Manager::instance() {
  static Host_Manager manager;
  return &manager;
}

secure_string Host_Manager::access_key() const {
  return secret_setting(agent_keys::access_key);
}

secure_string Host_Manager::node_access_key() const {
  return secret_setting(agent_keys::node_access_key);
}

bool Host_Manager::on_backupd() const {
  bool on = false;
  return setting(agent_keys::on_backupd, on) && on;
}

secure_string Host_Manager::rsa_prvkey() const {
  secure_string key;
  std::string path;
  if (!setting(agent_keys::rsa_private_key_file, path) || path.empty())
    return key;
  if (!read_secret_file(path, key))
    key.wipe();
  return key;
}
