// One restore of catalog set SET (a backup of machine VM in the bench's pool) back onto the
// disks of VM through a child-process restore servant, over TRANSPORT. Only the areas the set
// holds are written (a machine restore that is not the original restore keeps the rest).
// Prints one tab-separated row: bytes of the set, the servant's seconds, its MB/s over the
// whole run, the MB/s of its disk copy alone (without the platform's lease task) and its
// peak RSS in MiB.
//
//   bench_servant_restore VM SET nbd|nbdssl

#include <cstdio>
#include <string>

#include "bench/bench_world.h"
#include "bench/child_servant.h"
#include "module/common/restore_source_entry.h"
#include "module/common/vm_restore_params.h"

namespace {

using json_spirit::Object;
using json_spirit::Value;

velmoraxvn::VM_Restore_Params restore_params(const bench::World& world, const std::string& job_id,
                                             const std::string& transport) {
  velmoraxvn::VM_Restore_Params p;
  p.restore_type = JOB_DEFINITION_SUBTYPE_VM;
  p.options.transport_mode = transport;
  p.options.restore_tpm = false;
  p.options.restore_custom_boot_file = false;
  p.login_info = bench::platform_login(world);
  p.host_uuid = bench::RESOURCE_UUID;
  p.def_id = job_id;
  p.job_act_id = job_id;
  p.target_device_id = bench::DEVICE_ID;
  p.resource_uuid = bench::RESOURCE_UUID;
  p.access_key = world.agent_key;
  p.backupd_host = "127.0.0.1";
  p.backupd_port = static_cast<uint16_t>(world.backupd_port);
  p.io_opts.set_extra_option("X-Pellar-Access-Key", world.agent_key);
  p.retry_seconds = 0;
  return p;
}

velmoraxvn::Restore_Source_Entry restore_entry(const std::string& vm, const std::string& set) {
  velmoraxvn::Restore_Source_Entry e;
  e.source.server_id = vm;
  e.source.server_name = "name of " + vm;
  e.source.set_uuid = set;
  e.source.resource_pool_id = bench::POOL_ID;
  e.source.pool_uuid = bench::POOL_UUID;
  e.target.resource_pool_id = bench::POOL_ID;
  e.target.host_id = bench::HOST_ID;
  e.target.server_id = vm;
  e.target.server_name = "name of " + vm;
  e.target.datastore_id = bench::DATASTORE_ID;
  return e;
}

// backupd-sim must know the pool the set lies in for the restore's pool lookup.
bool register_pool(const bench::World& world) {
  return bench::post_json(*bench::control(world.backupd_port), "/_sim/pools",
                          Object{{"uuid", bench::POOL_UUID},
                                 {"device_id", bench::DEVICE_ID},
                                 {"url", "file://" + world.pool_dir}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s VM SET nbd|nbdssl\n", argv[0]);
    return 2;
  }
  bench::World world;
  if (!bench::read_world(world) || !register_pool(world))
    return 2;
  const std::string vm = argv[1];
  const std::string job_id = bench::fresh_uuid();
  bench::Child_Servant servant;
  if (!servant.prepare() || !servant.open_job_records(job_id, vm))
    return 1;
  Value params, entry;
  if (!(restore_params(world, job_id, argv[3]) >> params) || !(restore_entry(vm, argv[2]) >> entry))
    return 1;
  Object result;
  if (!servant.run("velmoraxvn.servant.restore",
                   Object{{"restore_params", params}, {"restore_entry", entry}}, "name of " + vm,
                   result))
    return 1;
  const double seconds = servant.seconds();
  const json_spirit::Object set = bench::catalog_set(world, vm, argv[2]);
  const int64_t bytes = set.count("size") ? set.at("size").get_int64() : 0;
  std::printf("%ld\t%.2f\t%.0f\t%.0f\t%.1f\n", static_cast<long>(bytes), seconds,
              bench::mb_per_second(static_cast<uint64_t>(bytes), seconds),
              bench::mb_per_second(static_cast<uint64_t>(bytes), servant.disk_seconds()),
              bench::children_peak_rss_mib());
  return 0;
}
