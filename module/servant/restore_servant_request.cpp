// The restore request: its checks, the run and the servant result object.

#include <ace/Log_Msg.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "host/json/json_dump.h"
#include "host/json/object_get.h"
#include "module/json_spirit/object_inserter.h"
#include "module/servant/record_for_log.h"
#include "module/servant/restore_servant_handler.h"
#include "module/trevik/trevik_loader.h"

namespace velmoraxvn {

Restore_Servant_Handler::~Restore_Servant_Handler() = default;

// Unpacks and checks the request before any work starts. It returns -1 without an answer when the
// requester is gone or the object is no request; bad parameters are answered with an error, and
// good ones go on to handle_restore.
int Restore_Servant_Handler::handle_object(JSON_RPC_Channel_ptr channel,
                                           JSON_RPC_Object_var object) {
  // Held until the method ends, since handle_restore gets only a bare pointer to the channel and
  // runs for the whole restore.
  JSON_RPC_Channel_var strong = channel.lock();
  if (!strong) {
    ACE_ERROR((LM_ERROR, "Abort handling JSON-RPC request, requester has gone.\n"));
    return -1;
  }
  if (!object || object->type() != JSON_RPC_Object::TYPE_REQUEST) {
    ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, obj is not JSON-RPC request!\n"));
    return -1;
  }
  // The cast relies on the type check above.
  auto* request = static_cast<JSON_RPC_Request*>(object.get());
  const json_spirit::Value null;
  json_spirit::Value params_value;
  json_spirit::Value entry_value;
  try {
    const json_spirit::Object& params = request->params.get_obj();
    params_value = json_spirit::object_get_value_or_throw(params, "restore_params");
    entry_value = json_spirit::object_get_value_or_throw(params, "restore_entry");
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, "Failed to extract restore params: %s\n", e.what()));
    return strong->send_error(JSON_RPC_Object::INVALID_PARAMS, request->id, nullptr, null);
  }
  // If the parameters fail, the entry is not read at all. Both records may carry keys, so they are
  // logged only through servant_record_for_log.
  if (!(params_ << params_value) || !(entry_ << entry_value)) {
    ACE_ERROR((LM_ERROR, "Failed to extract restore params (%s) or restore entry (%s).\n",
               servant_record_for_log(params_value).c_str(),
               servant_record_for_log(entry_value).c_str()));
    return strong->send_error(JSON_RPC_Object::INVALID_PARAMS, request->id, nullptr, null);
  }
  return handle_restore(strong.get(), request);
}

// A failure to set up is answered as a JSON-RPC error. Once the run has started, a failed restore
// is answered as a normal result whose code tells the outcome, so the sizes and the server id
// still reach the requester.
int Restore_Servant_Handler::handle_restore(JSON_RPC_Channel* channel, JSON_RPC_Request* request) {
  const json_spirit::Value null;
  if (!init_i())
    return channel->send_error(JSON_RPC_Object::INTERNAL_ERROR, request->id,
                               "Failed to init restore.", null);
  if (!TREVIK_Loader::instance()->init())
    return channel->send_error(JSON_RPC_Object::INTERNAL_ERROR, request->id,
                               "Failed to load trevik lib.", null);

  ACE_DEBUG((LM_DEBUG, "Restore server(%s) begin.\n ", name().c_str()));
  const bool ok = handle_restore_i();
  // Must come before the code is chosen, because server_deleted_ decides between the two failure
  // codes.
  if (!ok)
    delete_server();
  ACE_DEBUG((LM_DEBUG, "Restore server(%s) end.\n ", name().c_str()));

  progress_->store(&VM_Progress_Info::state,
                   ok ? VM_Job_Progress::STATE_COMPLETED : VM_Job_Progress::STATE_FAILED);
  progress_->store(&VM_Progress_Info::end_time, static_cast<int64_t>(time(nullptr)));

  int code = Task_Base::CODE_SUCCESS;
  // A failed run with retry_ set and the machine still there gives CODE_FAILED_RETRY; if retry_ is
  // off or the machine was deleted, it gives CODE_FAILED.
  if (!ok)
    code = (retry_ && !server_deleted_) ? Task_Base::CODE_FAILED_RETRY : Task_Base::CODE_FAILED;

  // The non-throwing new yields null when memory runs out, which lets the requester still get an
  // error answer.
  std::shared_ptr<JSON_RPC_Response> response(new (std::nothrow) JSON_RPC_Response(*request));
  if (!response) {
    errno = ENOMEM;
    return channel->send_error(JSON_RPC_Object::INTERNAL_ERROR, request->id,
                               "Internal error, out of memory.", null);
  }
  json_spirit::Object result;
  json_spirit::insert(result)("storage_size", storage_size_.load())("source_size", source_size_)(
      "set_size", set_size_)("server_id", server_id_)("code", code)("transport_mode",
                                                                    params_.options.transport_mode);
  response->result = std::move(result);
  return channel->send(response);
}

}  // namespace velmoraxvn
