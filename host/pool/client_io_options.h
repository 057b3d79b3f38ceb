// The storage-pool client's I/O settings: filled by a job from its options, its definition,
// this host and the target pool, carried to each servant inside its task's params, and used
// there by every pool client the servant opens.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "host/host_api.h"
#include "host/json/value.h"
#include "host/pool/rate_limits.h"

class PELLAR_HOST_API Client_IO_Base {
 public:
  // How a servant's pool client reaches the pool's data. The job executors always choose
  // RPC; Auto leaves the choice to the client.
  enum D2T_Access_Mode : int {
    D2T_Access_Auto = 0,
    D2T_Access_LAN_Base = 1,
    D2T_Access_RPC = 2,
  };

  // The defaults are those of a client that nobody configured: nothing overwritten, no
  // compression chosen, no limits. The job side sets every member it cares about.
  struct PELLAR_HOST_API Options {
    // Replace a pool file that exists already (a backup writes fresh names, so it may).
    bool overwrite = false;
    // How long a request to the pool is retried before the transfer fails.
    size_t max_seconds_retry = 300;
    // Bytes kept so that an interrupted transfer resumes instead of starting over.
    size_t resumption_buffer_size = 4 * 1024 * 1024;
    Rate_Limits rate_limits{};
    // A Compression_Method value of the pool library; 0 is none chosen.
    int compression_method = 0;
    // 0: the method's own default level.
    int compression_level = 0;
    bool server_side_dedup = false;
    D2T_Access_Mode d2t_access_mode = D2T_Access_Auto;
    // Extra request settings by name (an HTTP header's name and its text, for one).
    std::map<std::string, std::string> extra_options{};

    bool operator==(const Options& other) const;

    // Sets or replaces the extra option `name`.
    void set_extra_option(const std::string& name, const std::string& text);

    // Reads the form the writer gives. A member that is missing keeps its current value; one
    // of another kind, a number out of its member's range or an unknown access mode fails
    // with a line naming the key, and then nothing is changed.
    bool operator<<(const json_spirit::Object& o);
    // `o` becomes the options' form: one key per member, "rate_limits" an object of its two
    // limits, "extra_options" an object of texts by name, "d2t_access_mode" the number.
    bool operator>>(json_spirit::Object& o) const;
  };

  virtual ~Client_IO_Base();
};
