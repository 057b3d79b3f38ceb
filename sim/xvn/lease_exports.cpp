/*
 * Runs the nbdkit processes of the leases, kept in a map by lease id and transport. open() sets
 * the folders and the CA certificate and comes before serve(), which finds or starts an export and
 * gives its port. retain() and stop_all() choose what has to go and leave the ending to
 * stop_where(). An export enters the map only once its process has started, so code that walks the
 * map uses the process without a null check.
 */
#include "sim/xvn/lease_exports.h"

#include <filesystem>
#include <set>
#include <system_error>

#include <ace/Log_Msg.h>

#include "sim/xvn/export_certificates.h"
#include "sim/xvn/export_directory.h"
#include "sim/xvn/nbdkit_process.h"

struct Lease_Exports::Export {
  std::string lease_id;
  Export_Directory dir;
  // After the directory, so that nbdkit is stopped before its files go.
  std::unique_ptr<Nbdkit_Process> process;

  Export(std::string lease, std::string path) : lease_id(std::move(lease)), dir(std::move(path)) {}

  bool link_all(const std::vector<Export_Link>& links) {
    for (const Export_Link& l : links)
      if (!dir.link(l.name, l.target))
        return false;
    return true;
  }
};

const char* transport_name(Nbd_Transport transport) {
  return transport == Nbd_Transport::tls ? "nbdssl" : "nbd";
}

// Compares with transport_name(), so the two directions can't drift apart. The match is exact, and
// out keeps its value when nothing matches.
bool transport_from_text(std::string_view text, Nbd_Transport& out) {
  for (Nbd_Transport t : {Nbd_Transport::plain, Nbd_Transport::tls}) {
    if (text == transport_name(t)) {
      out = t;
      return true;
    }
  }
  return false;
}

Lease_Exports::Lease_Exports() = default;

// Asks all of them to stop together; left to the map's own destruction, they would be ended one
// after another.
Lease_Exports::~Lease_Exports() {
  stop_all();
}

bool Lease_Exports::open(const State_Directory& dir) {
  // Running exports go first, since the removal below would take the links from under them.
  stop_all();
  root_ = dir.exports_root();
  tls_dir_ = nbdkit_certificates_dir(dir.tls_root());
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
  return prepare_export_certificates(dir.tls_root(), ca_cert_);
}

int Lease_Exports::serve(const std::string& lease_id, Nbd_Transport transport, bool read_only,
                         const std::vector<Export_Link>& links) {
  const std::string key = lease_id + "." + transport_name(transport);
  auto it = exports_.find(key);
  // An ended export is erased before its successor is made: both use the same path, and the old
  // object's destructor would otherwise remove the new links. For a running one only the links are
  // added; read_only counts when the process is started.
  if (it != exports_.end() && it->second->process->ended())
    exports_.erase(it);
  else if (it != exports_.end())
    return it->second->link_all(links) ? it->second->process->port() : -1;
  // Every link is in place before nbdkit runs, so that no client asks for one too early.
  auto made = std::make_unique<Export>(lease_id, root_ + "/" + key);
  // On a failure here or at the start below, made goes out of scope and takes its folder with it,
  // and the map is unchanged.
  if (!made->dir.make() || !made->link_all(links))
    return -1;
  const Nbdkit_Settings settings{made->dir.path(), read_only,
                                 transport == Nbd_Transport::tls ? tls_dir_ : std::string(),
                                 read_delay_};
  made->process = Nbdkit_Process::start(settings, launcher_);
  if (!made->process)
    return -1;
  const int port = made->process->port();
  exports_.emplace(key, std::move(made));
  return port;
}

void Lease_Exports::retain(const std::vector<Lease_Record>& leases) {
  if (exports_.empty())
    return;
  // The views borrow the ids of leases, which outlives this set.
  std::set<std::string_view> live;
  for (const Lease_Record& l : leases)
    if (l.ready)
      live.insert(l.id);
  stop_where([&](const Export& e) { return !live.count(e.lease_id) || e.process->ended(); });
}

void Lease_Exports::stop_all() {
  stop_where([](const Export&) { return true; });
}

void Lease_Exports::stop_where(const std::function<bool(const Export&)>& gone) {
  std::vector<std::unique_ptr<Export>> stopping;
  for (auto it = exports_.begin(); it != exports_.end();) {
    if (!gone(*it->second)) {
      ++it;
      continue;
    }
    ACE_DEBUG((LM_DEBUG, "xvn-sim: stopping the NBD export %s.\n", it->first.c_str()));
    it->second->process->ask_to_stop();
    stopping.push_back(std::move(it->second));
    it = exports_.erase(it);
  }
  // Every nbdkit was asked first, so their graces run at once; each is reaped here.
}
