/*
 * Prepares the launch settings and environment of a servant process and unpacks the JSON-RPC reply
 * that comes back. The two functions share no state: init_servant writes into the Servant it is
 * given, and its settings must be in place before the process is launched. The kit version is
 * checked first, then turned into one directory from which both the library search path and the
 * library's full path are built. get_servant_result narrows a reply step by step and touches the
 * caller's object only at the end.
 */
#include "module/servant/servant.h"

#include <ace/Log_Msg.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "host/base/product_paths.h"
#include "module/vorx/check.h"
#include "module/vorx/json_check.h"
#include "module/vorx/snprintf.h"

namespace velmoraxvn {

namespace {

constexpr const char* SERVANT_CONF_PREFIX = "/etc/opt/tovrane/pellar3/$COMPONENT/servant";
constexpr const char* SERVANT_CONF_NAME = "velmoraxvn";
constexpr const char* SERVANT_CONF_FILE = "svc.conf";
constexpr unsigned SERVANT_CONF_MODE = 0750;
constexpr const char* SERVANT_LAUNCHER = "starter";
constexpr int SERVANT_FLAGS = 0;
constexpr size_t PATH_BUFFER = 4096;

// The kit version becomes a directory name whose library every servant loads: only a plain
// name of letters, digits, '.', '_' and '-' may stand there, never "." or "..".
bool is_plain_version(std::string_view version) {
  // "." and ".." consist of allowed characters, so the loop below would let them through, and an
  // empty name would point at the parent of the version directories.
  if (version.empty() || version == "." || version == "..")
    return false;
  for (char c : version) {
    // Plain range tests don't depend on the locale, as isalnum would. For example, "1.2_a-3"
    // passes, while "a/b" fails at the slash.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain)
      return false;
  }
  return true;
}

}  // namespace

// On false, `servant` has already been reset and partly set up, so it is not ready to launch.
bool init_servant(Servant& servant, const std::string& trevik_version,
                  const std::string& trevik_conf, const std::string& servant_name,
                  std::shared_ptr<ACE_Log_Msg_Callback> log_cb) {
  const std::string conf =
      Path_Conf(SERVANT_CONF_PREFIX, SERVANT_CONF_NAME, false, SERVANT_CONF_FILE, SERVANT_CONF_MODE)
          .str();
  servant.reset(SERVANT_LAUNCHER, conf.c_str(), nullptr, nullptr, servant_name.c_str());
  servant.set_log_msg_callback(std::move(log_cb));
  servant.set_flags(SERVANT_FLAGS);
  ACE_Process_Options& options = servant.get_process_options();

  if (!is_plain_version(trevik_version)) {
    ACE_ERROR((LM_ERROR, "Invalid TREVIK version '%s', it must be a plain directory name.\n",
               trevik_version.c_str()));
    return false;
  }
  // Version "1.2" gives "/opt/tovrane/pellar3/trevik/1.2", which product_path then turns into the
  // directory used below.
  const snprintf_t<PATH_BUFFER> fixed_dir("/opt/tovrane/pellar3/trevik/%s", trevik_version.c_str());
  const std::string kit_dir = product_path(fixed_dir.c_str());
  // The loader searches this list from left to right, so the kit's own libraries win over others
  // of the same name while inherited entries stay reachable.
  if (!prepend_process_options_env(options, "LD_LIBRARY_PATH", kit_dir.c_str())) {
    ACE_ERROR((LM_ERROR, "Failed to prepend '%s', errno=%d.\n", kit_dir.c_str(), errno));
    return false;
  }
  // The kit loader opens these two as they stand: they are set, never joined to an
  // inherited value.
  if (!set_process_options_env(options, "TREVIK_CONF_PATH", trevik_conf.c_str())) {
    ACE_ERROR((LM_ERROR, "Failed to set `TREVIK_CONF_PATH`, errno=%d.\n", errno));
    return false;
  }
  // Built from the same kit_dir as the search path, so the library and the libraries it depends on
  // come from one version.
  const snprintf_t<PATH_BUFFER> kit_lib("%s/libqv_disk_lib.so", kit_dir.c_str());
  if (!set_process_options_env(options, "TREVIK_LIB_PATH", kit_lib.c_str())) {
    ACE_ERROR((LM_ERROR, "Failed to set `TREVIK_LIB_PATH`, errno=%d.\n", errno));
    return false;
  }
  return true;
}

bool get_servant_result(JSON_RPC_Object_var resp, json_spirit::Object& result) {
  VORX_CHECK_NULL(resp, false);
  if (resp->type() == JSON_RPC_Object::TYPE_RESPONSE_ERROR) {
    // type() is only a tag; the cast confirms the real class, and a mismatch gives null and ends
    // in false.
    const auto e = std::dynamic_pointer_cast<JSON_RPC_Response_Error>(resp);
    VORX_CHECK_NULL(e, false);
    ACE_ERROR((LM_ERROR, "Failed to exec servant, errno=%d, %s\n", e->code, e->message.c_str()));
    return false;
  }
  if (resp->type() != JSON_RPC_Object::TYPE_RESPONSE) {
    ACE_ERROR(
        (LM_ERROR, "Unknown response type '%d' in servant.\n", static_cast<int>(resp->type())));
    return false;
  }
  const auto r = std::dynamic_pointer_cast<JSON_RPC_Response>(resp);
  VORX_CHECK_NULL(r, false);
  // Must come before get_obj, which throws when the value is not an object.
  VORX_CHECK_NOT_JSON_OBJECT(r->result, false);
  // The swap avoids a copy but leaves the caller's former content in the reply, so the reply's
  // result should not be read again.
  result.swap(r->result.get_obj());
  return true;
}

}  // namespace velmoraxvn
