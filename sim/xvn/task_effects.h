// What the platform's asynchronous operations change once their task ends. An operation
// prepares its resource when it is asked for (a snapshot, a machine or a lease that is not
// ready yet); a task that finishes makes it real, one that fails takes it away again, so a
// client never sees half of an operation.
#pragma once

#include "sim/xvn/platform_model.h"
#include "sim/xvn/state_directory.h"

// Applies the effect of every task whose time has come and that has not been settled: the
// operation's change when it finished, its undoing when it failed or was canceled. A change
// that can't be made (a disk that can't be copied) turns the task's outcome into a failure.
// Then removes the leases whose lock has run out and the tasks that ended an hour ago. True
// when anything changed.
bool settle_platform(Platform_Model& model, const State_Directory& dir, Sim_Clock::time_point now);
