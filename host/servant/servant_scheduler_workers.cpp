/*
 * Carries out started tasks on the worker threads, one attempt per pass. The dispatcher counts a
 * task in running_ and puts it into handed_; a worker takes it under mutex_, then sets up the
 * servant, runs it and hands the reply to the result callback with the mutex free. Back under the
 * lock, the code from that callback decides whether the task waits for a retry or ends, and the
 * dispatcher is woken to fill the free slot or finish.
 */
#include "host/servant/servant_scheduler_impl.h"

#include <ace/Log_Msg.h>

#include <chrono>
#include <exception>
#include <mutex>
#include <utility>

namespace {

constexpr const char* INIT_FAILED_MESSAGE = "Failed to init servant.";

// Serialises the result callbacks of the schedulers that enabled the global mutex.
std::mutex& global_result_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Gives a failure on this side the shape of an error reply, so it goes through deliver() like any
// other and the result callback may still ask for a retry.
JSON_RPC_Object_var error_reply(const JSON_RPC_Request& request, std::string message) {
  auto reply = std::make_shared<JSON_RPC_Response_Error>();
  reply->id = request.id;
  reply->code = JSON_RPC_Object::INTERNAL_ERROR;
  reply->message = std::move(message);
  return reply;
}

}  // namespace

void Servant_Task_Scheduler::Impl::work() {
  log_settings_.apply();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_cv_.wait(lock, [this] { return !handed_.empty() || workers_exit_; });
    // A task left in handed_ is taken even when workers_exit_ is set; only an empty queue lets the
    // worker go.
    if (handed_.empty())
      return;
    Scheduled_Task task = std::move(handed_.front());
    handed_.pop_front();
    ++task.attempts;
    uint64_t request_id = ++last_request_id_;
    auto end = std::make_shared<Servant_End_Signal>();
    // Checked under the same hold of the lock as the insertion into ends_: end_running() either
    // finds this signal in the map or has already set ending_, so the request cannot fall between
    // the two.
    if (ending_)
      end->request();
    ends_.emplace(request_id, end);
    lock.unlock();
    Task_Base::Error code = run_attempt(task, request_id, *end);
    // owner_released() locks mutex_, which is not recursive, so the owner's place is given back
    // while this thread does not hold it.
    if (owner_limit_)
      Owner_Limit_Registry::instance().release(owner_key_, task.owner);
    lock.lock();
    // These steps share one hold of the lock. The dispatcher finishes when ready_ and waiting_ are
    // empty and running_ is 0, so it must not see the lower count before settle() has put a retry
    // into waiting_.
    ends_.erase(request_id);
    --running_;
    settle(std::move(task), code);
    wake_dispatcher();
  }
}

// A servant ended through `end` that gave no answer counts as failed, whatever the result
// callback makes of its error reply.
Task_Base::Error Servant_Task_Scheduler::Impl::run_attempt(const Scheduled_Task& task,
                                                           uint64_t request_id,
                                                           const Servant_End_Signal& end) {
  JSON_RPC_Request request;
  request.method = method_;
  request.params = task.params;
  request.id = static_cast<long long>(request_id);
  ACE_DEBUG((LM_DEBUG, "Servant task %C of owner %C starts (attempt %d, request %Q).\n",
             task.id.c_str(), task.owner.c_str(), task.attempts,
             static_cast<ACE_UINT64>(request_id)));
  Servant servant;
  JSON_RPC_Object_var reply = init_servant(servant, task)
                                  ? run_servant(servant, request, task, end)
                                  : error_reply(request, INIT_FAILED_MESSAGE);
  // Worked out before deliver() takes the reply away. A servant that still gave a proper response
  // after the signal keeps the code its callback returns.
  const bool ended_unanswered =
      end.requested() && reply->type() == JSON_RPC_Object::TYPE_RESPONSE_ERROR;
  Task_Base::Error code = deliver(std::move(reply), task);
  return ended_unanswered ? Task_Base::CODE_FAILED : code;
}

// Runs without mutex_, so with several workers the init callback can be active on several threads
// at once. An exception counts as a returned false.
bool Servant_Task_Scheduler::Impl::init_servant(Servant& servant, const Scheduled_Task& task) {
  try {
    return init_(servant, task.params);
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, "Servant task %C: init callback failed: %C\n", task.id.c_str(), e.what()));
  } catch (...) {
    ACE_ERROR((LM_ERROR, "Servant task %C: init callback failed.\n", task.id.c_str()));
  }
  return false;
}

JSON_RPC_Object_var Servant_Task_Scheduler::Impl::run_servant(Servant& servant,
                                                              const JSON_RPC_Request& request,
                                                              const Scheduled_Task& task,
                                                              const Servant_End_Signal& end) {
  try {
    // An empty pointer must not get further, as run_attempt() reads the reply's type.
    if (JSON_RPC_Object_var reply = runner_(servant, request, end))
      return reply;
    ACE_ERROR((LM_ERROR, "Servant task %C: the servant gave no reply.\n", task.id.c_str()));
    return error_reply(request, "The servant gave no reply.");
  } catch (const std::exception& e) {
    ACE_ERROR(
        (LM_ERROR, "Servant task %C: running the servant failed: %C\n", task.id.c_str(), e.what()));
    return error_reply(request, std::string("Failed to run servant: ") + e.what());
  }
}

Task_Base::Error Servant_Task_Scheduler::Impl::deliver(JSON_RPC_Object_var reply,
                                                       const Scheduled_Task& task) {
  // Owns nothing unless the global mutex is enabled; then it is held through the callback and
  // released on each way out, exceptions included.
  std::unique_lock<std::mutex> serial;
  if (global_mutex_)
    serial = std::unique_lock<std::mutex>(global_result_mutex());
  try {
    Task_Base::Error code = result_(std::move(reply));
    switch (code) {
      case Task_Base::CODE_SUCCESS:
      case Task_Base::CODE_FAILED:
      case Task_Base::CODE_FAILED_RETRY:
        return code;
    }
    ACE_ERROR((LM_ERROR, "Servant task %C: unknown result code %d, taken as failed.\n",
               task.id.c_str(), static_cast<int>(code)));
  } catch (const std::exception& e) {
    ACE_ERROR(
        (LM_ERROR, "Servant task %C: result callback failed: %C\n", task.id.c_str(), e.what()));
  } catch (...) {
    ACE_ERROR((LM_ERROR, "Servant task %C: result callback failed.\n", task.id.c_str()));
  }
  return Task_Base::CODE_FAILED;
}

void Servant_Task_Scheduler::Impl::settle(Scheduled_Task&& task, Task_Base::Error code) {
  // attempts already includes the one just ended. With retry_count_ 2, attempts 1 and 2 may be
  // followed by another (1 <= 2, 2 <= 2) and attempt 3 may not, so a task runs three times at
  // most.
  bool retries_left = retry_ && task.attempts <= retry_count_;
  // begin_stop() has emptied waiting_ for good, so a retry asked for during a stop counts as
  // failed instead of keeping the dispatcher alive.
  if (code == Task_Base::CODE_FAILED_RETRY && retries_left && !stopping_ && !shutdown_) {
    ACE_DEBUG((LM_INFO, "Servant task %C will run again in %d s (retry %d of %d).\n",
               task.id.c_str(), retry_interval_, task.attempts, retry_count_));
    Clock::time_point due = Clock::now() + std::chrono::seconds(retry_interval_);
    waiting_.emplace(due, std::move(task));
    return;
  }
  if (code != Task_Base::CODE_SUCCESS)
    ++failed_;
}
