// The members every servant's answer holds, read from its reply, and what of them goes into
// the machine's history.
#pragma once

#include <cstdint>
#include <string>

#include "host/rpc/json_rpc_object.h"
#include "host/task_base.h"
#include "module/common/vm_history.h"

namespace velmoraxvn {

struct Servant_Answer {
  uint64_t storage_size = 0;
  uint64_t source_size = 0;
  uint64_t set_size = 0;
  uint64_t code = Task_Base::CODE_FAILED;
  std::string server_id;
  std::string transport_mode;
};

// Reads the six members, all required. False when the reply holds no result, or (logged as
// LM_ERROR with `unreadable`, a format whose one %s is the failure's text) a member is
// missing or of another type; `out` is then not to be used.
bool read_servant_answer(JSON_RPC_Object_var reply, const char* unreadable, Servant_Answer& out);

// The answer's end time (now), sizes and transport mode into the machine's history; whether
// it succeeded is the caller's to say.
void note_servant_answer(const Servant_Answer& answer, VM_History& history);

}  // namespace velmoraxvn
