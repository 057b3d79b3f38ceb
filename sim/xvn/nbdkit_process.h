// One nbdkit serving the files of a directory (the file plugin's dir= mode: the export name
// a client asks for is a file name in it) on a port of 127.0.0.1 of its own.
//
// The simulator binds the port and hands the listening socket over by socket activation
// (activated_command.h), so the port is known before nbdkit runs and can't be lost to a
// race. nbdkit runs in the foreground with --exit-with-parent: a simulator that is killed
// leaves no nbdkit behind. Stopping it (the destructor) ends it and reaps it, and with it the
// listening socket, so the port refuses from then on and open connections drop.
//
// nbdkit leaves on SIGTERM only once its clients have gone, and a client that holds an idle
// connection (a kit between two reads) never goes by itself; so a stop gives it a short grace
// after SIGTERM and then kills it. The file plugin keeps no data of its own: what a client
// wrote is in the disk file by the time nbdkit has answered the write.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "sim/xvn/child_launcher.h"

struct Nbdkit_Settings {
  std::string export_dir;  // the files served, by name
  bool read_only = true;   // nbdkit -r: writes are refused
  std::string tls_dir;     // nbdkit --tls=require with these certificates; empty: plain NBD
  // nbdkit's delay filter answers every read this late; 0: no filter.
  std::chrono::milliseconds read_delay{0};
};

class Nbdkit_Process {
 public:
  // A running nbdkit, forked by `launcher`; null (logged) when nbdkit is not installed, the
  // port can't be bound or the program can't be run.
  static std::unique_ptr<Nbdkit_Process> start(const Nbdkit_Settings& settings,
                                               Child_Launcher& launcher);
  Nbdkit_Process(const Nbdkit_Process&) = delete;
  Nbdkit_Process& operator=(const Nbdkit_Process&) = delete;
  // Asks nbdkit to leave (when not asked yet), waits for it until the grace is over, then
  // kills it; always reaped.
  ~Nbdkit_Process();

  int port() const { return port_; }
  // True once nbdkit has ended by itself (it is reaped then, and the reason logged).
  bool ended();
  // Sends SIGTERM and starts the grace, so that several can be stopped in one grace.
  void ask_to_stop();

 private:
  using Clock = std::chrono::steady_clock;

  Nbdkit_Process(pid_t pid, int port) : pid_(pid), port_(port) {}

  pid_t pid_;
  int port_;
  std::optional<Clock::time_point> grace_over_;
};
