/*
 * Puts the model, the exports, the planned faults and the request statistics behind one mutex.
 * open() must come first, as it sets the seed and directory the other calls rely on. Public
 * methods take the lock, and the helpers ending in _locked expect it held; the mutex isn't
 * recursive, so a helper that locked again would deadlock. After a change the model is saved, then
 * the high-water marks and the exports are brought in line with it.
 */
#include "sim/xvn/platform_state.h"

#include <ace/Log_Msg.h>

#include "sim/xvn/seed_machines.h"
#include "sim/xvn/state_file.h"
#include "sim/xvn/task_effects.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

}  // namespace

bool Platform_State::open(const Xvn_Seed& seed, const std::string& state_dir) {
  Lock lock(mutex_);
  // Only a pointer is kept, and reset() reads it again, so the seed must outlive this object.
  seed_ = &seed;
  dir_ = std::make_unique<State_Directory>(state_dir);
  exports_.read_delay(seed.export_read_delay);
  if (!exports_.open(*dir_))
    return false;
  model_ = Platform_Model{};
  model_.task_delay = seed.task_delay;
  // Negative is a failure, positive means a saved state was loaded, and zero means there was none,
  // so the seed is applied.
  const int loaded = load_platform_state(*dir_, model_);
  if (loaded < 0)
    return false;
  if (loaded > 0) {
    ACE_DEBUG((LM_INFO, "xvn-sim: going on from the state saved in %s.\n", state_dir.c_str()));
    return true;
  }
  return seed_locked();
}

bool Platform_State::reset() {
  Lock lock(mutex_);
  // Exports stop before seed_locked() clears the directory they serve from. Faults and statistics
  // go too, so nothing from before the reset affects what follows.
  exports_.stop_all();
  faults_.clear();
  counters_.clear();
  high_water_.clear();
  return seed_locked();
}

bool Platform_State::seed_locked() {
  // Clearing has to come before the seed machines are added, since they are given this same
  // directory. If the seed is refused, nothing is saved.
  dir_->clear();
  model_ = Platform_Model{};
  model_.task_delay = seed_->task_delay;
  std::string error;
  if (!add_seed_machines(seed_->machines, model_, *dir_, error)) {
    ACE_ERROR((LM_ERROR, "xvn-sim: the seed's machines are not usable: %s\n", error.c_str()));
    return false;
  }
  return save_platform_state(model_, *dir_);
}

void Platform_State::sweep() {
  Lock lock(mutex_);
  settle_locked();
}

std::string Platform_State::exports_ca_cert() const {
  Lock lock(mutex_);
  return exports_.ca_cert();
}

void Platform_State::settle_locked() {
  // Saving happens only when settling changed something, but the two steps below run on each
  // sweep. They come after it so that they see the leases as settling left them.
  if (settle_platform(model_, *dir_, Sim_Clock::now()))
    save_locked();
  high_water_.note(model_);
  exports_.retain(model_.leases);
}

// For changes already made to the model: unlike settle_locked(), it saves without asking whether
// anything changed.
void Platform_State::changed_locked() {
  save_locked();
  high_water_.note(model_);
  exports_.retain(model_.leases);
}

// A state that can't be saved is logged where it failed; the platform goes on from memory,
// and the next change tries again.
void Platform_State::save_locked() {
  save_platform_state(model_, *dir_);
}

bool Platform_State::add_fault(const json_spirit::Value& description, std::string& error) {
  // The key's presence is enough to refuse the fault, even when its value is false. Descriptions
  // that aren't objects go on to `faults_`, which judges them.
  if (description.type() == json_spirit::obj_type &&
      description.get_obj().count("after_handling")) {
    error = "xvn-sim answers a fault in place of the request; \"after_handling\" is not taken";
    return false;
  }
  Lock lock(mutex_);
  return faults_.add(description, error);
}

std::optional<Fault_Action> Platform_State::take_fault(std::string_view method,
                                                       std::string_view path) {
  Lock lock(mutex_);
  return faults_.take(method, path);
}

void Platform_State::count_request(std::string_view method, std::string_view path) {
  Lock lock(mutex_);
  counters_.count(method, path);
}

json_spirit::Object Platform_State::request_counts() const {
  Lock lock(mutex_);
  return counters_.to_json();
}

json_spirit::Object Platform_State::high_water() const {
  Lock lock(mutex_);
  return high_water_.to_json();
}
