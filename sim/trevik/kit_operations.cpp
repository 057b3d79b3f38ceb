/*
 * Does the work behind the exported calls: connecting to the platform, opening disks over NBD,
 * moving sectors and taking it all down again. Connections and disks are built here, then handed
 * to the runtime, which gives out handles and finds or takes the objects for later calls. An open
 * disk shares ownership of its connection, so the lease and trust directory outlast it. Reads and
 * writes share one range check and one loop under the disk's mutex. Writable disks use
 * write-behind, so a failed write may only show at a later call or at the close.
 */
#include "sim/trevik/kit_operations.h"

#include <algorithm>
#include <string>

#include "sim/trevik/ca_certificates.h"
#include "sim/trevik/kit_log.h"
#include "sim/trevik/kit_runtime.h"
#include "sim/trevik/platform_exports.h"

namespace trevik_sim {

namespace {

constexpr uint64_t SECTOR_SIZE = 512;
// Sectors per NBD request: 4 MiB, well inside what any NBD server accepts in one command.
constexpr uint64_t SECTORS_PER_REQUEST = (4u << 20) / SECTOR_SIZE;
// How often a connection's monitor reports its traffic.
constexpr int MONITOR_INTERVAL_S = 5;
constexpr const char* CA_CERT_FILE = "ca-cert.pem";

using ull = unsigned long long;

// Null passed to %s is undefined, and an empty text would leave a gap in the log line.
const char* shown(const char* text) {
  return text && *text ? text : "(none)";
}

// For "nbdssl": the CA must be readable before the platform is asked for anything.
QV_ERR check_trust(const Connect_Request& request, std::string& description) {
  // Over plain "nbd" the description stays empty; prepare_trust leaves early on the same test, so
  // it is never printed.
  if (!request.tls())
    return QV_SUCCESS;
  std::string problem;
  if (!describe_ca_certificates(request.cert, description, problem)) {
    KIT_ERROR("Refused to connect to server %s over nbdssl: %s.", request.vm_id.c_str(),
              problem.c_str());
    return QV_E_INVALID_ARG;
  }
  return QV_SUCCESS;
}

// For "nbdssl": the CA becomes libnbd's trust directory.
QV_ERR prepare_trust(qvdisklib_connection_param& connection, const std::string& description) {
  if (!connection.request.tls())
    return QV_SUCCESS;
  std::string problem;
  // The directory must exist before the file can go into it; `problem` tells which of the two
  // steps failed.
  if (!connection.trust.create(problem) ||
      !connection.trust.write_file(CA_CERT_FILE, connection.request.cert, problem)) {
    KIT_ERROR("Failed to prepare the TLS trust of server %s: %s.", connection.request.vm_id.c_str(),
              problem.c_str());
    return QV_E_FAIL;
  }
  KIT_DEBUG("Trusting this CA for the exports of server %s (in %s/%s):\n%s%s",
            connection.request.vm_id.c_str(), connection.trust.path().c_str(), CA_CERT_FILE,
            description.c_str(), connection.request.cert.c_str());
  return QV_SUCCESS;
}

// Runs on the monitor's thread while other threads change the counters. Each load is atomic, but
// the line as a whole is no single snapshot: a read that ends meanwhile may show in one number and
// not in another.
void report_traffic(const qvdisklib_connection_param& connection) {
  KIT_TRACE(
      "Connection %s: %d disk(s) open over %d NBD connection(s), %llu bytes read, %llu bytes "
      "written.",
      connection.name().c_str(), connection.disks_open.load(), connection.nbd_connections.load(),
      static_cast<ull>(connection.bytes_read.load()),
      static_cast<ull>(connection.bytes_written.load()));
}

// The order matters: waiting writes need the connections, so they are drained before these close.
// The mutex makes the close wait for a read or write that another thread has under way.
QV_ERR close_nbd(qvdisklib_disk& disk) {
  std::lock_guard<std::mutex> lock(disk.mutex);
  std::string problem;
  // A write that never arrived fails the close, as a lost final flush does.
  if (disk.write_behind.drain(disk.nbd, problem) != QV_SUCCESS) {
    KIT_ERROR("Failed to close disk %s of %s cleanly: %s.", disk.disk_id.c_str(),
              disk.connection->name().c_str(), problem.c_str());
    // The connections are closed even so. Their own error is dropped, as the failed drain is the
    // cause already logged, and the caller gets one fixed code whatever the drain returned.
    std::string ignored;
    disk.nbd.close(ignored);
    return QV_E_NBD_DISCONNECT_FAILED;
  }
  disk.read_ahead.discard();
  const QV_ERR result = disk.nbd.close(problem);
  if (result != QV_SUCCESS)
    KIT_ERROR("Failed to close disk %s of %s cleanly: %s.", disk.disk_id.c_str(),
              disk.connection->name().c_str(), problem.c_str());
  else
    KIT_INFO("Closed disk %s of %s.", disk.disk_id.c_str(), disk.connection->name().c_str());
  return result;
}

// Disks are closed first, so the totals logged at the end come after their last work. A disk that
// fails to close cleanly is logged by close_nbd but doesn't change what the disconnect or exit
// returns.
void end_connection(Taken_Connection& taken) {
  for (const Disk_Ptr& disk : taken.disks)
    close_nbd(*disk);
  // The monitor's callback holds a plain pointer to the connection, so it is stopped while `taken`
  // still keeps the object alive.
  taken.connection->monitor.stop();
  KIT_INFO("Disconnected from %s: %llu bytes read, %llu bytes written.",
           taken.connection->name().c_str(), static_cast<ull>(taken.connection->bytes_read.load()),
           static_cast<ull>(taken.connection->bytes_written.load()));
}

// The disk behind a handle, or the code for a handle that is not one.
QV_ERR find_disk(qvdisklib_disk_handle handle, Disk_Ptr& out) {
  if (!handle)
    return QV_E_INVALID_ARG;
  // `out` shares ownership, so the disk outlasts the call even if another thread closes the handle
  // meanwhile.
  out = kit_runtime().find(handle);
  if (!out)
    return QV_E_DISK_HANDLE_INVALID;
  return QV_SUCCESS;
}

// Whole sectors inside the disk, and a buffer when there is anything to move.
QV_ERR check_range(const qvdisklib_disk& disk, const char* verb, uint64_t start, uint64_t count,
                   const void* buffer) {
  // Rounded down: an export of 1000 bytes has one usable sector, and the rest of it can't be
  // reached.
  const uint64_t sectors = disk.nbd.size() / SECTOR_SIZE;
  // Written as a subtraction because start + count could wrap around; the first test keeps the
  // difference from going below zero. On a disk of 100 sectors, start 90 with count 10 passes, and
  // with count 11 it is refused since 11 > 10.
  if (start > sectors || count > sectors - start) {
    KIT_ERROR("Refused to %s sectors %llu to %llu of disk %s: it has %llu sectors.", verb,
              static_cast<ull>(start), static_cast<ull>(start + count), disk.disk_id.c_str(),
              static_cast<ull>(sectors));
    return QV_E_INVALID_ARG;
  }
  if (count > 0 && !buffer) {
    KIT_ERROR("Refused to %s disk %s: no buffer was given.", verb, disk.disk_id.c_str());
    return QV_E_INVALID_ARG;
  }
  return QV_SUCCESS;
}

// When the export allows multi-conn, the disk's commands are spread over several connections.
void open_more_connections(qvdisklib_disk& disk, const Nbd_Target& target) {
  // The first connection was already counted by open_disk, so only the growth is added. Going from
  // 1 to 4 adds 3, and the disk's destructor later takes off all 4.
  const size_t before = disk.nbd.count();
  std::string problem;
  const size_t now = disk.nbd.widen(target, problem);
  disk.connection->nbd_connections += static_cast<int>(now - before);
  // A shortfall is only worth a warning: the disk works with the connections it has.
  if (!problem.empty())
    KIT_WARN("Disk %s of %s: %zu NBD connection(s) instead of %zu: %s.", disk.disk_id.c_str(),
             disk.connection->name().c_str(), now, MULTI_CONN_CONNECTIONS, problem.c_str());
}

// Moves the sectors in requests of at most SECTORS_PER_REQUEST; `step` does one request.
template <typename Step>
QV_ERR move_sectors(qvdisklib_disk& disk, const char* verb, uint64_t start, uint64_t count,
                    Step step) {
  // Held for the whole call and not per request, so the requests of two calls on one disk never
  // interleave. With a count of zero the loop is skipped and the call succeeds.
  std::lock_guard<std::mutex> lock(disk.mutex);
  for (uint64_t done = 0; done < count;) {
    // 20000 sectors go as 8192, 8192 and 3616. With start 100, the third request begins 16384
    // sectors into the buffer and at sector 16484 of the disk.
    const uint64_t sectors = std::min(count - done, SECTORS_PER_REQUEST);
    std::string problem;
    const QV_ERR result =
        step(done * SECTOR_SIZE, sectors * SECTOR_SIZE, (start + done) * SECTOR_SIZE, problem);
    // Stops at the first failure. Requests before it have been carried out and are not undone, and
    // the caller isn't told how many there were.
    if (result != QV_SUCCESS) {
      KIT_ERROR("Failed to %s %llu sectors at sector %llu of disk %s: %s.", verb,
                static_cast<ull>(sectors), static_cast<ull>(start + done), disk.disk_id.c_str(),
                problem.c_str());
      return result;
    }
    done += sectors;
  }
  KIT_TRACE("Did %s %llu sectors at sector %llu of disk %s.", verb, static_cast<ull>(count),
            static_cast<ull>(start), disk.disk_id.c_str());
  return QV_SUCCESS;
}

}  // namespace

// Local checks come before the platform is asked, and the handle is stored last, so a failure
// leaves `*out` as it was. Until the runtime takes the connection over, this function owns it, and
// an early return releases whatever was set up.
QV_ERR connect_platform(const qvdisklib_connect_params* params, bool read_only,
                        const char* snapshot_id, const char* transport_mode,
                        qvdisklib_connection* out) {
  auto connection = std::make_shared<qvdisklib_connection_param>();
  std::string problem;
  QV_ERR result = take_connect_request(params, read_only, snapshot_id, transport_mode,
                                       connection->request, problem);
  if (result == QV_SUCCESS && !out) {
    result = QV_E_INVALID_ARG;
    problem = "no place for the connection was given";
  }
  if (result != QV_SUCCESS) {
    // Takes the id from the caller's struct, as a refused request may not have been copied; the
    // struct itself may be null.
    KIT_ERROR("Refused to connect to server %s: %s.", shown(params ? params->vm_id : nullptr),
              problem.c_str());
    return result;
  }
  std::string trust;
  result = check_trust(connection->request, trust);
  if (result != QV_SUCCESS)
    return result;
  // Kept with the connection: disks opened over it later use this value, whatever the
  // configuration is by then.
  connection->timeout_s = kit_runtime().config().nbd_timeout_s;
  result = fetch_export_lease(connection->request, kit_runtime().platform_scheme(),
                              connection->timeout_s, connection->lease);
  if (result == QV_SUCCESS)
    result = prepare_trust(*connection, trust);
  if (result != QV_SUCCESS)
    return result;
  // A shared pointer in the callback would make the connection own itself through its monitor, and
  // it would never be freed. A plain one is enough because the monitor, as the last member, is
  // destroyed first.
  qvdisklib_connection_param* raw = connection.get();
  if (!connection->monitor.start(connection->name(), MONITOR_INTERVAL_S,
                                 [raw] { report_traffic(*raw); }))
    return QV_E_FAIL;
  // Logged before the runtime gets the connection, since the move leaves this pointer null.
  KIT_INFO("Connected to %s: %zu disk(s) at %s:%d over %s, %s.", connection->name().c_str(),
           connection->lease.disks.size(), connection->lease.host.c_str(), connection->lease.port,
           connection->request.transport_mode.c_str(),
           connection->request.read_only ? "read-only" : "read-write");
  *out = kit_runtime().add(std::move(connection));
  return QV_SUCCESS;
}

QV_ERR disconnect_platform(qvdisklib_connection handle) {
  if (!handle)
    return QV_E_INVALID_ARG;
  // A connection made before an exit is still released: refusing would leak it.
  Taken_Connection taken = kit_runtime().take(handle);
  // Taking removes the handle, so a second disconnect with it ends up here. The code tells a
  // handle that is unknown from a kit that isn't initialised.
  if (!taken.connection)
    return kit_runtime().initialised() ? QV_E_DISK_INVALID_CONNECTION : QV_E_NOT_INITIALIZED;
  end_connection(taken);
  return QV_SUCCESS;
}

QV_ERR exit_kit() {
  // The runtime gives up its connections first; they are then ended one by one, with no handle
  // left to reach them by.
  std::vector<Taken_Connection> left = kit_runtime().shut_down();
  for (Taken_Connection& taken : left)
    end_connection(taken);
  KIT_INFO("Disk kit finished (%zu connection(s) were still open).", left.size());
  // Comes last, so that the lines about closing disks and connections still reach the user's
  // callback.
  kit_log().detach();
  return QV_SUCCESS;
}

QV_ERR open_disk(qvdisklib_connection handle, const char* disk_id, uint32_t flags,
                 qvdisklib_disk_handle* out) {
  if (!handle || !disk_id || !*disk_id || !out) {
    KIT_ERROR(
        "Refused to open disk %s: a connection, a disk id and a place for the handle are "
        "needed.",
        shown(disk_id));
    return QV_E_INVALID_ARG;
  }
  // This reference keeps the connection through the NBD handshakes below, even if it is
  // disconnected meanwhile. `exported` points into its lease and depends on that too.
  Connection_Ptr connection = kit_runtime().find(handle);
  if (!connection)
    return QV_E_DISK_INVALID_CONNECTION;
  const Disk_Export* exported = connection->lease.disk(disk_id);
  if (!exported) {
    KIT_ERROR("Refused to open disk %s: %s exports only %s.", disk_id, connection->name().c_str(),
              connection->lease.describe_disks().c_str());
    return QV_E_INVALID_ARG;
  }

  auto disk = std::make_shared<qvdisklib_disk>();
  disk->connection = connection;
  disk->owner = handle;
  disk->disk_id = disk_id;
  // Paired with the disk's destructor, which lowers the count once `connection` is set. Raising it
  // here, before anything can fail, keeps the count right on the error return as well.
  ++connection->disks_open;
  // The first connection and those added later use this same target, so they share one export,
  // trust directory and timeout.
  Nbd_Target target{connection->lease.host, connection->lease.port, exported->export_name,
                    connection->request.tls() ? connection->trust.path() : "",
                    connection->timeout_s};
  std::string problem;
  const QV_ERR result = disk->nbd.connect(target, problem);
  // Added before the result is looked at, because the destructor subtracts count() after a failed
  // connect too.
  connection->nbd_connections += static_cast<int>(disk->nbd.count());
  if (result != QV_SUCCESS) {
    KIT_ERROR("Failed to open disk %s of %s at %s:%d (export %s): %s.", disk_id,
              connection->name().c_str(), target.host.c_str(), target.port,
              target.export_name.c_str(), problem.c_str());
    return result;
  }
  // A mismatch doesn't stop the open. The size the export serves is the one that counts, since
  // check_range works with it.
  if (disk->nbd.size() != exported->size)
    KIT_WARN("Disk %s of %s: the platform says %llu bytes, the export serves %llu.", disk_id,
             connection->name().c_str(), static_cast<ull>(exported->size),
             static_cast<ull>(disk->nbd.size()));
  // Any one of the three is enough, and the server's part is known only once connected. The
  // outcome also settles whether reads go through read-ahead or have to drain write-behind first.
  disk->read_only = connection->request.read_only || (flags & QVDISKLIB_FLAG_OPEN_READ_ONLY) ||
                    disk->nbd.read_only();
  open_more_connections(*disk, target);
  KIT_INFO("Opened disk %s of %s: %llu bytes, %s, flags %u, %zu NBD connection(s).", disk_id,
           connection->name().c_str(), static_cast<ull>(disk->nbd.size()),
           disk->read_only ? "read-only" : "read-write", static_cast<unsigned>(flags),
           disk->nbd.count());
  *out = kit_runtime().add(std::move(disk));
  return QV_SUCCESS;
}

QV_ERR close_disk(qvdisklib_disk_handle handle) {
  if (!handle)
    return QV_E_INVALID_ARG;
  // The handle is gone from here on, even if the close then fails: a second close gets
  // QV_E_DISK_HANDLE_INVALID and not another try.
  Disk_Ptr disk = kit_runtime().take(handle);
  if (!disk)
    return kit_runtime().initialised() ? QV_E_DISK_HANDLE_INVALID : QV_E_NOT_INITIALIZED;
  return close_nbd(*disk);
}

QV_ERR read_disk(qvdisklib_disk_handle handle, uint64_t start_sector, uint64_t sector_count,
                 uint8_t* buffer) {
  Disk_Ptr disk;
  QV_ERR result = find_disk(handle, disk);
  if (result == QV_SUCCESS)
    result = check_range(*disk, "read", start_sector, sector_count, buffer);
  if (result != QV_SUCCESS)
    return result;
  result =
      move_sectors(*disk, "read", start_sector, sector_count,
                   [&](uint64_t at, uint64_t bytes, uint64_t offset, std::string& problem) {
                     // Nothing can have been written through a read-only disk, so there is nothing
                     // to drain first.
                     if (disk->read_only)
                       return disk->read_ahead.read(disk->nbd, buffer + at, bytes, offset, problem);
                     // What was written reaches the server before it is read back.
                     const QV_ERR drained = disk->write_behind.drain(disk->nbd, problem);
                     // An earlier write that failed in the background can surface here, as the
                     // failure of this read.
                     if (drained != QV_SUCCESS)
                       return drained;
                     return disk->nbd.read(buffer + at, bytes, offset, problem);
                   });
  // Only a call that succeeded as a whole is counted: one that fails after its first 4 MiB adds
  // nothing.
  if (result == QV_SUCCESS)
    disk->connection->bytes_read += sector_count * SECTOR_SIZE;
  return result;
}

QV_ERR write_disk(qvdisklib_disk_handle handle, uint64_t start_sector, uint64_t sector_count,
                  const uint8_t* buffer) {
  Disk_Ptr disk;
  QV_ERR result = find_disk(handle, disk);
  if (result == QV_SUCCESS)
    result = check_range(*disk, "write", start_sector, sector_count, buffer);
  if (result != QV_SUCCESS)
    return result;
  // Tested after the range, so a bad range on a read-only disk gives QV_E_INVALID_ARG and not this
  // code.
  if (disk->read_only) {
    KIT_ERROR("Refused to write disk %s of %s: it is open read-only.", disk->disk_id.c_str(),
              disk->connection->name().c_str());
    return QV_E_FILE_NOT_ACCESS;
  }
  result = move_sectors(*disk, "write", start_sector, sector_count,
                        [&](uint64_t at, uint64_t bytes, uint64_t offset, std::string& problem) {
                          return disk->write_behind.write(disk->nbd, buffer + at, bytes, offset,
                                                          problem);
                        });
  // Counts what write-behind has accepted; some of it may still be on its way to the server, and a
  // loss shows at a later drain.
  if (result == QV_SUCCESS)
    disk->connection->bytes_written += sector_count * SECTOR_SIZE;
  return result;
}

}  // namespace trevik_sim
