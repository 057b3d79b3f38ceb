// Where xvn-sim keeps what must outlive a request, under its --state directory:
//
//   state.json                      the platform's state (saved after every change)
//   disks/<machine>/<disk>.img      the machines' disks, sparse files
//   files/<machine>/<type>          the machines' cluster files ("TPM", "BIOS")
//   snapshots/<snapshot>/<disk>.img the snapshots' disks (a link to the disk file until the
//                                   disk is written, disk_image.h)
//   snapshots/<snapshot>/<type>     copies of the cluster files
//   exports/<lease>.<transport>/    the links a lease's nbdkit serves (lease_exports.h); only
//                                   while the simulator runs
//   tls/                            the CA and the server certificate of the NBD exports
//                                   (export_certificates.h), made once and kept by a reset
//
// Ids become file names only after is_single_path_component() accepted them; the paths of an
// id that it refuses are empty, and every operation on an empty path fails.
#pragma once

#include <string>

class State_Directory {
 public:
  explicit State_Directory(std::string root) : root_(std::move(root)) {}

  const std::string& root() const { return root_; }
  std::string state_file() const { return root_ + "/state.json"; }
  std::string disk_path(const std::string& machine_id, const std::string& disk_id) const;
  std::string file_path(const std::string& machine_id, const std::string& type) const;
  std::string snapshot_disk_path(const std::string& snapshot_id, const std::string& disk_id) const;
  std::string snapshot_file_path(const std::string& snapshot_id, const std::string& type) const;
  std::string exports_root() const { return root_ + "/exports"; }
  std::string tls_root() const { return root_ + "/tls"; }

  // Makes the folders of a machine or a snapshot; false (logged) when they can't be made.
  bool prepare_machine(const std::string& machine_id) const;
  bool prepare_snapshot(const std::string& snapshot_id) const;
  // Removes everything of a machine or a snapshot; what is already gone is no failure.
  void remove_machine(const std::string& machine_id) const;
  void remove_snapshot(const std::string& snapshot_id) const;
  // Removes every disk, file and snapshot and the saved state: the start of a new seed.
  void clear() const;

 private:
  std::string below(const char* area, const std::string& id, const std::string& name) const;
  bool prepare(const char* area, const std::string& id) const;
  void remove(const char* area, const std::string& id) const;

  std::string root_;
};
