/*
 * Carries a servant's reply into the machine's history in two steps: read_servant_answer fills a
 * Servant_Answer, and note_servant_answer, called only after a successful read, copies the figures
 * over.
 */
#include "module/job/servant_answer.h"

#include <ace/Log_Msg.h>

#include <ctime>
#include <exception>

#include "host/base/time_format.h"
#include "module/json_spirit/object_extractor.h"
#include "module/servant/servant.h"

namespace velmoraxvn {

bool read_servant_answer(JSON_RPC_Object_var reply, const char* unreadable, Servant_Answer& out) {
  json_spirit::Object result;
  if (!get_servant_result(std::move(reply), result))
    return false;
  try {
    // Members are read in this order and a failure stops the chain: without "code", a fresh `out`
    // already holds the sizes and server_id, while its code is still CODE_FAILED.
    json_spirit::extract_or_throw(result)("storage_size", out.storage_size)(
        "source_size", out.source_size)("set_size", out.set_size)("server_id", out.server_id)(
        "code", out.code)("transport_mode", out.transport_mode);
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, unreadable, e.what()));
    return false;
  }
  return true;
}

void note_servant_answer(const Servant_Answer& answer, VM_History& history) {
  history.end_time = POSIX_Time_To_ISO8601(std::time(nullptr)).c_str();
  history.set_size = answer.set_size;
  history.size = answer.source_size;
  history.storaged_size = answer.storage_size;
  history.transport_mode = answer.transport_mode;
}

}  // namespace velmoraxvn
