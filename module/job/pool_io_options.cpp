/*
 * Fills the caller's options in place, one group of fields per function. The host's key passes
 * from set_options_by_host through set_access_key_to_options to set_http_head_to_options, which
 * stores it under a header name.
 */
#include "module/job/pool_io_options.h"

#include "host/agent/host_manager.h"
#include "host/pool/pool_options.h"

namespace velmoraxvn {

namespace {

constexpr int ACCESS_KEY_HTTP_HEAD = 49;

}  // namespace

void set_http_head_to_options(Client_IO_Base::Options& options, int number,
                              const std::string& text) {
  if (const char* name = http_head_string(number, 0))
    options.set_extra_option(name, text);
}

void set_access_key_to_options(Client_IO_Base::Options& options, const std::string& access_key) {
  set_http_head_to_options(options, ACCESS_KEY_HTTP_HEAD, access_key);
}

void set_d2t_access_mode(Client_IO_Base::Options& options) {
  options.d2t_access_mode = Client_IO_Base::D2T_Access_RPC;
}

void set_options_by_host(Client_IO_Base::Options& options) {
  const Host_Manager* host = Host_Manager::instance();
  // Which key is used depends on the host's role at the time of the call.
  const secure_string key = host->on_backupd() ? host->node_access_key() : host->access_key();
  set_access_key_to_options(options, std::string(key.data(), key.size()));
}

void set_options_by_job_def(Client_IO_Base::Options& options, const Job_Definition& def,
                            unsigned channels) {
  options.max_seconds_retry = def.max_seconds_retry();
  options.resumption_buffer_size = def.resumption_buffer_size();
  options.rate_limits = def.rate_limits();
  // Has to follow the assignment above, which would overwrite the division by channels. It changes
  // the copy in options, so the definition keeps the job's own limits.
  options.rate_limits.set_rate_limits_by_channels(channels);
  options.server_side_dedup = def.server_side_dedup();
}

}  // namespace velmoraxvn
