// The NBD exports of the leases (backup resources): one nbdkit per lease and transport, each on
// a port of 127.0.0.1 of its own and serving the links of one export directory
// ("exports/<lease>.<transport>" in the state directory). An export is started on the first
// request that asks for it and stopped (nbdkit ended and reaped, the directory removed) as soon
// as its lease is gone: deleted, expired, or dropped by a reset; all of them stop when the
// simulator does.
//
// Plain data behind the platform's lock (platform_state.h), like the model it follows: the
// state calls retain() after every change and every settling of the platform, so no lease
// outlives its exports by more than one settling.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/xvn/child_launcher.h"
#include "sim/xvn/lease_record.h"
#include "sim/xvn/state_directory.h"

// The disk kit's transport modes: "nbd" is plain NBD, "nbdssl" NBD with TLS required.
enum class Nbd_Transport { plain, tls };

const char* transport_name(Nbd_Transport transport);
bool transport_from_text(std::string_view text, Nbd_Transport& out);

// One export of a lease: the name a client asks for and the disk file behind it.
struct Export_Link {
  std::string name;
  std::string target;
};

class Lease_Exports {
 public:
  Lease_Exports();
  ~Lease_Exports();
  Lease_Exports(const Lease_Exports&) = delete;
  Lease_Exports& operator=(const Lease_Exports&) = delete;

  // Takes its places in `dir`: removes what a simulator that was killed left in the exports
  // folder and prepares the TLS files (export_certificates.h). False (logged) when the TLS
  // files can be neither read nor made.
  bool open(const State_Directory& dir);
  // The CA certificate (PEM) that signed the TLS exports' server certificate.
  const std::string& ca_cert() const { return ca_cert_; }
  // How late every read of the exports started from now on is answered (0: at once).
  void read_delay(std::chrono::milliseconds delay) { read_delay_ = delay; }

  // The port of the lease's export for `transport`, started when none runs, with `links`
  // added to what it serves. -1 (logged) when it can't be started.
  int serve(const std::string& lease_id, Nbd_Transport transport, bool read_only,
            const std::vector<Export_Link>& links);
  // Stops the exports of every lease that is not among the ready `leases`, and forgets those
  // whose nbdkit ended by itself (the next request starts it again).
  void retain(const std::vector<Lease_Record>& leases);
  void stop_all();

 private:
  struct Export;

  // Stops, in one grace, every export for which `gone` is true.
  void stop_where(const std::function<bool(const Export&)>& gone);

  std::string root_;
  std::string tls_dir_;
  std::chrono::milliseconds read_delay_{0};
  std::string ca_cert_;
  // Before the exports, so that it outlives every nbdkit it forked.
  Child_Launcher launcher_;
  std::map<std::string, std::unique_ptr<Export>, std::less<>> exports_;  // "<lease>.<transport>"
};
