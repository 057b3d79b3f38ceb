/*
 * Carries out what a task was started for once its time has come, or takes back what was prepared
 * for it. settle_platform collects the due tasks, sorts them by their end and gives each to
 * settle_task, which looks up the operation in a table of finish and fail functions and applies
 * one or both to the model and the state directory. Old tasks and expired leases are removed only
 * after that. The list of due tasks holds pointers into the model's task map, so an effect must
 * not erase tasks.
 */
#include "sim/xvn/task_effects.h"

#include <algorithm>

#include <ace/Log_Msg.h>

#include "sim/xvn/machine_disks.h"

namespace {

// How long an ended task can still be queried. Clients poll a task from its start to its
// end; the saved state would otherwise grow by every task there ever was.
constexpr std::chrono::hours TASK_KEPT{1};

// Holds references only, among them the ids inside the task itself, so it must not be kept beyond
// the settle_task call that builds it.
struct Effect_Context {
  Platform_Model& model;
  const State_Directory& dir;
  Sim_Clock::time_point now;
  const std::vector<std::string>& ids;
};

// What an operation does when its task finishes (false: it could not) and when it fails.
struct Effect {
  Xvn_Operation operation;
  bool (*finish)(const Effect_Context& c);
  void (*fail)(const Effect_Context& c);
};

// The text is static so that the returned reference stays valid for a task without ids.
const std::string& first_id(const Effect_Context& c) {
  static const std::string none;
  return c.ids.empty() ? none : c.ids.front();
}

// A restore lease's export writes the machine's disk files from nbdkit, which holds them open:
// a snapshot that shared them would change with every write through it.
Snapshot_Disks snapshot_disks_of(const Platform_Model& model, const std::string& machine_id) {
  const bool restoring =
      std::any_of(model.leases.begin(), model.leases.end(), [&](const Lease_Record& l) {
        return l.server_id == machine_id && l.resource_type == "restore";
      });
  return restoring ? Snapshot_Disks::copied : Snapshot_Disks::shared;
}

// The snapshot becomes ready only as the last step. A return before that leaves it unready, and
// settle_task then has drop_snapshots remove its record and files.
bool take_snapshot(const Effect_Context& c) {
  Snapshot_Record* s = find_record(c.model.snapshots, first_id(c));
  Machine_Record* m = s ? c.model.machine(s->server_id) : nullptr;
  if (!m)
    return false;
  s->vmconf = m->vmconf;
  s->disks = m->disks();
  s->files = m->files;
  if (!copy_machine_into_snapshot(*m, *s, c.dir, snapshot_disks_of(c.model, m->id())))
    return false;
  // The checkpoint is drawn after the copy, so a failed copy uses up no number. The snapshot
  // records it in any case, the machine only with cbt_enabled.
  s->checkpoint_id = c.model.new_checkpoint();
  if (m->cbt_enabled)
    m->checkpoints.insert(s->checkpoint_id);
  s->ready = true;
  return true;
}

// Serves both as the undoing of a failed creation and as the work of a deletion, and goes through
// all ids, where the other effects look at the first one only.
void drop_snapshots(const Effect_Context& c) {
  for (const std::string& id : c.ids) {
    erase_record(c.model.snapshots, id);
    c.dir.remove_snapshot(id);
  }
}

bool delete_snapshots(const Effect_Context& c) {
  drop_snapshots(c);
  return true;
}

bool set_status(const Effect_Context& c, const char* status) {
  Machine_Record* m = c.model.machine(first_id(c));
  if (!m)
    return false;
  m->server["status"] = status;
  return true;
}

bool create_server(const Effect_Context& c) {
  Machine_Record* m = find_record(c.model.machines, first_id(c));
  if (!m || !create_machine_disks(*m, c.dir))
    return false;
  m->ready = true;
  return true;
}

void drop_server(const Effect_Context& c) {
  erase_record(c.model.machines, first_id(c));
  c.dir.remove_machine(first_id(c));
}

bool create_lease(const Effect_Context& c) {
  Lease_Record* l = find_record(c.model.leases, first_id(c));
  if (!l)
    return false;
  // The lock is renewed with the time of settling, not that of the request. Setting ready
  // afterwards also opens the lease to the expiry in settle_platform, which passes over unready
  // ones.
  l->renew(c.now, l->lock_time);
  l->ready = true;
  return true;
}

void drop_lease(const Effect_Context& c) {
  erase_record(c.model.leases, first_id(c));
}

// For operations whose failure leaves nothing to take back: a snapshot stays, a server keeps its
// status.
void keep(const Effect_Context&) {}

// An operation without a row here has no effect; its task is only marked as settled.
constexpr Effect EFFECTS[] = {
    {Xvn_Operation::create_snapshot, take_snapshot, drop_snapshots},
    {Xvn_Operation::delete_snapshots, delete_snapshots, keep},
    {Xvn_Operation::start_server, [](const Effect_Context& c) { return set_status(c, "running"); },
     keep},
    {Xvn_Operation::stop_server, [](const Effect_Context& c) { return set_status(c, "stopped"); },
     keep},
    {Xvn_Operation::create_server, create_server, drop_server},
    {Xvn_Operation::create_backup_resource, create_lease, drop_lease},
};

const Effect* find_effect(Xvn_Operation operation) {
  for (const Effect& e : EFFECTS)
    if (operation == e.operation)
      return &e;
  return nullptr;
}

// Marks the task first, so that it is applied once even when its operation has no effect or its
// change fails.
void settle_task(Platform_Model& model, const State_Directory& dir, Sim_Clock::time_point now,
                 Platform_Task& task) {
  task.settled = true;
  const Effect* effect = find_effect(task.effect.operation);
  if (!effect)
    return;
  const Effect_Context c{model, dir, now, task.effect.ids};
  // A task due to finish whose finish function returns false is logged, becomes a failure and runs
  // fail as well. With any other outcome, finish is not called and fail runs at once.
  if (task.outcome == Task_Outcome::finish && effect->finish(c))
    return;
  if (task.outcome == Task_Outcome::finish) {
    ACE_ERROR((LM_ERROR, "xvn-sim: task %s (%s) could not be carried out; it fails.\n",
               task.id.c_str(), task.description.c_str()));
    task.outcome = Task_Outcome::failure;
  }
  effect->fail(c);
}

}  // namespace

bool settle_platform(Platform_Model& model, const State_Directory& dir, Sim_Clock::time_point now) {
  bool changed = false;
  // In the order the tasks end, so that a deletion asked for after a creation comes after it.
  std::vector<Platform_Task*> due;
  for (auto& [id, task] : model.tasks)
    if (!task.settled && task.ends <= now)
      due.push_back(&task);
  std::sort(due.begin(), due.end(),
            [](const Platform_Task* a, const Platform_Task* b) { return a->ends < b->ends; });
  for (Platform_Task* task : due) {
    settle_task(model, dir, now, *task);
    changed = true;
  }
  // One sum can stand for both sizes, since the two removals below can only shrink them. What the
  // effects themselves changed is already in `changed`.
  const size_t before = model.tasks.size() + model.leases.size();
  // A task that ended at 10:00 is still there at 11:00 sharp and goes at the first call after
  // that.
  std::erase_if(model.tasks,
                [&](const auto& t) { return t.second.settled && t.second.ends + TASK_KEPT < now; });
  std::erase_if(model.leases, [&](const Lease_Record& l) { return l.ready && l.expires <= now; });
  return changed || before != model.tasks.size() + model.leases.size();
}
