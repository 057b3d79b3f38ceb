// One full backup of machine VM through a child-process backup servant into the bench's
// pool with pool compression METHOD, over TRANSPORT. Prints one tab-separated row: bytes
// read from the disks, the servant's seconds, its MB/s over the whole run, the MB/s of its
// disk copy alone (without the platform's snapshot and lease tasks), its peak RSS in MiB and
// the uuid of the set it committed.
//
//   bench_servant_backup VM nbd|nbdssl none|zstd [full|incremental]

#include <cstdio>
#include <string>

#include "bench/bench_world.h"
#include "bench/child_servant.h"
#include "host/pool/compression.h"
#include "module/common/backup_source_entry.h"
#include "module/common/vm_backup_params.h"

namespace {

using json_spirit::Object;
using json_spirit::Value;

velmoraxvn::VM_Backup_Params backup_params(const bench::World& world, const std::string& job_id,
                                           const std::string& transport, int method,
                                           Job_Definition_Subtype type) {
  velmoraxvn::VM_Backup_Params p;
  p.login_info = bench::platform_login(world);
  p.def_id = job_id;
  p.job_act_id = job_id;
  p.target_device_id = bench::DEVICE_ID;
  p.pool_url = "file://" + world.pool_dir + "/" + bench::RESOURCE_UUID;
  p.resource_uuid = bench::RESOURCE_UUID;
  p.access_key = world.agent_key;
  p.backupd_host = "127.0.0.1";
  p.backupd_port = static_cast<uint16_t>(world.backupd_port);
  p.job_revision = 1;
  p.backup_type = type;
  p.retry_seconds = 0;
  p.catalog.name = "bench";
  p.catalog.host_uuid = bench::RESOURCE_UUID;
  p.catalog.agent = "agent-1";
  p.catalog.pool_uuid = bench::POOL_UUID;
  p.options.transport_mode = transport;
  p.options.parallel_disks_per_vm = 1;
  p.io_opts.overwrite = true;
  p.io_opts.compression_method = method;
  p.io_opts.set_extra_option("X-Pellar-Access-Key", world.agent_key);
  return p;
}

velmoraxvn::Backup_Source_Entry backup_entry(const std::string& vm) {
  velmoraxvn::Backup_Source_Entry e;
  e.resource_pool_id = bench::POOL_ID;
  e.resource_pool_name = "pool-east";
  e.host_id = bench::HOST_ID;
  e.host_name = "xvn-node-east-01";
  e.server_id = vm;
  e.server_name = "name of " + vm;
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s VM nbd|nbdssl none|zstd [full|incremental]\n", argv[0]);
    return 2;
  }
  bench::World world;
  if (!bench::read_world(world))
    return 2;
  const std::string vm = argv[1];
  const int method = compression_name_to_value(argv[3]);
  const Job_Definition_Subtype type = argc == 5 && std::string(argv[4]) == "incremental"
                                          ? JOB_DEFINITION_SUBTYPE_INCREMENTAL
                                          : JOB_DEFINITION_SUBTYPE_FULL;
  if (method < 0) {
    std::fprintf(stderr, "bench: unknown compression %s\n", argv[3]);
    return 2;
  }
  const std::string job_id = bench::fresh_uuid();
  bench::Child_Servant servant;
  if (!servant.prepare() || !servant.open_job_records(job_id, vm))
    return 1;
  Value params, entry;
  if (!(backup_params(world, job_id, argv[2], method, type) >> params) ||
      !(backup_entry(vm) >> entry))
    return 1;
  Object result;
  if (!servant.run("velmoraxvn.servant.backup",
                   Object{{"backup_params", params}, {"backup_entry", entry}}, "name of " + vm,
                   result))
    return 1;
  const double seconds = servant.seconds();
  const int64_t bytes = result.count("set_size") ? result.at("set_size").get_int64() : 0;
  const Object set = bench::catalog_set(world, vm);
  std::printf("%ld\t%.2f\t%.0f\t%.0f\t%.1f\t%s\n", static_cast<long>(bytes), seconds,
              bench::mb_per_second(static_cast<uint64_t>(bytes), seconds),
              bench::mb_per_second(static_cast<uint64_t>(bytes), servant.disk_seconds()),
              bench::children_peak_rss_mib(),
              set.count("uuid") ? set.at("uuid").get_str().c_str() : "-");
  return 0;
}
