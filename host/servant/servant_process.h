// Runs one servant for one request, as a child process: the servant's program is started
// as `PROGRAM -f CONF_FILE -n NAME` with the environment of its process options; the request
// goes to its stdin as one JSON line (the only way the request, and the secrets in it, reach
// the child: never its command line or environment, never a log), each line the child
// writes to stderr reaches the servant's log callback, and one JSON line from its stdout is
// the reply. The child is always reaped.
//
// The child's own end ends the run: once it has exited, what its pipes hold is read and the
// run is over, even when a process it started still holds them open. A run goes on as long
// as the child does, unless `end` is raised (the scheduler does so for a stopped job's
// servants once their grace for clean-up has passed): the child then gets SIGTERM, and
// SIGKILL when it still runs some seconds later.
#pragma once

#include "host/host_api.h"
#include "host/rpc/json_rpc_object.h"
#include "host/servant/servant.h"
#include "host/servant/servant_end_signal.h"

// The child's reply. A child that can't be started, exits, crashes or closes its stdout
// without a valid reply gives a JSON_RPC_Response_Error with code -32603 (INTERNAL_ERROR),
// the request's id and a message naming what happened (exit status or signal); never a hang
// while the child lives on after closing its stdout (it is waited for, with a bound, then
// killed). A child ended through `end` without a reply gives such an error too.
PELLAR_HOST_API JSON_RPC_Object_var run_servant_process(Servant& servant,
                                                        const JSON_RPC_Request& request,
                                                        const Servant_End_Signal* end = nullptr);
