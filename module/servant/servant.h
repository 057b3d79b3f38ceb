// The job side's two links to the host's servant scheduler: preparing the servant that will
// run one machine's task, and reading a servant's reply into the result object.
#pragma once

#include <ace/Log_Msg_Callback.h>

#include <memory>
#include <string>

#include "host/json/value.h"
#include "host/rpc/json_rpc_object.h"
#include "host/servant/servant.h"

namespace velmoraxvn {

// Points `servant` at the launcher and this module's servant configuration, sends its log
// lines to `log_cb` and gives it the environment the disk kit needs: the kit's versioned
// directory in front of LD_LIBRARY_PATH, TREVIK_CONF_PATH = `trevik_conf` and
// TREVIK_LIB_PATH = the kit library in that directory. `trevik_version` names that
// directory, so it must be one plain path component.
bool init_servant(Servant& servant, const std::string& trevik_version,
                  const std::string& trevik_conf, const std::string& servant_name,
                  std::shared_ptr<ACE_Log_Msg_Callback> log_cb);

// The result object of a servant's reply, swapped into `result`; false (and `result`
// untouched) for an error reply, any other kind of object, or a result that is no object.
bool get_servant_result(JSON_RPC_Object_var resp, json_spirit::Object& result);

}  // namespace velmoraxvn
