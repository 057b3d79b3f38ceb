// Storage-pool option helpers used by the job executors: the header names that options carry
// by number, and the settings that follow from the target pool.
#pragma once

#include "host/host_api.h"
#include "host/pool/client_io_options.h"

struct Pool_Info;

// The header field name of an HTTP head number ("X-Pellar-Access-Key" for 49); null for a
// number this host does not know. `flags` is reserved and must be 0.
PELLAR_HOST_API const char* http_head_string(int number, int flags);

// Applies the pool to I/O options: the pool must have an address this host's pool client can
// reach ("file://"), and a directory pool has no server-side deduplication. False, with a
// line naming the address, when the pool cannot be used; the options are then unchanged.
PELLAR_HOST_API bool set_options_by_pool(Client_IO_Base::Options& options, const Pool_Info& pool);
