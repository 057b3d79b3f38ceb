// The storage-pool I/O options both executors fill for their servants: from the job's
// definition, from this host and the pool client's access mode. None of them fails.
#pragma once

#include <string>

#include "host/job/job_definition.h"
#include "host/pool/client_io_options.h"

namespace velmoraxvn {

// The HTTP head `number`'s header name (host http_head_string) carries `text` as an extra
// option; a number without a header name changes nothing.
void set_http_head_to_options(Client_IO_Base::Options& options, int number,
                              const std::string& text);
// The access key header (head number 49).
void set_access_key_to_options(Client_IO_Base::Options& options, const std::string& access_key);
// Servants reach the pool's data through RPC.
void set_d2t_access_mode(Client_IO_Base::Options& options);
// This host's access key: the node's on a backup-server host, else the agent's.
void set_options_by_host(Client_IO_Base::Options& options);
// Retry time, resumption buffer, rate limits (shared by `channels`) and server-side
// deduplication from the definition.
void set_options_by_job_def(Client_IO_Base::Options& options, const Job_Definition& def,
                            unsigned channels);

}  // namespace velmoraxvn
