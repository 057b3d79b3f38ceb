// The platform's machine records: a machine, one of its disks, and a list of machines. A disk
// that loads has a size the servants can turn into bytes.

#include "fuzz/fuzz_support.h"
#include "fuzz/json_target.h"
#include "module/xvn/xvn_server.h"

namespace {

// The servants copy size_mb × 1048576 bytes of a disk the reader accepted: that must be a
// byte count.
void check_disk_size(const velmoraxvn::XVN_Server::Disk& disk) {
  constexpr double bytes_per_mb = 1048576.0;
  constexpr double byte_count_limit = 18446744073709551616.0;  // 2^64
  if (!(disk.size_mb >= 0.0 && disk.size_mb * bytes_per_mb < byte_count_limit))
    fuzz::fail("an accepted disk's size is no byte count");
}

}  // namespace

void fuzz::check_document(const json_spirit::Value& doc) {
  fuzz::for_each_container(doc, [](const json_spirit::Value& v) {
    fuzz::load_and_store<velmoraxvn::XVN_Server>(v);
    fuzz::load_and_store<velmoraxvn::XVN_Server::Disk>(v);
    velmoraxvn::XVN_Server server;
    if (server << v)
      for (const velmoraxvn::XVN_Server::Disk& disk : server.disks)
        check_disk_size(disk);
    velmoraxvn::XVN_Server::Disk disk;
    if (disk << v)
      check_disk_size(disk);
    fuzz::load_list<velmoraxvn::XVN_Server>(v);
  });
}
