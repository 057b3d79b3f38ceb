// Writes the seed files that the code under test makes itself, so that they follow its
// formats when those change:
//   make_seeds DIR    writes DIR/image_block_reader/<name>.img, small images holding every
//                     chunk kind (stored, zstd, all zero) and a few area layouts, made by the
//                     writer the backup servant uses; and DIR/backup_request/stored.json and
//                     DIR/restore_request/stored.json, the params as the job side stores them.
//                     The directories must exist.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/json/json_dump.h"
#include "host/pool/client_io_ex.h"
#include "host/pool/compression.h"
#include "host/pool/image_block_writer.h"
#include "module/common/vm_backup_params.h"
#include "module/common/vm_restore_params.h"

namespace {

using Areas = std::vector<std::pair<unsigned long, unsigned long>>;

// 0-8K text, 8K-16K zeros, 16K-24K pseudo-random bytes, then text again up to 160K.
std::vector<unsigned char> seed_disk() {
  // The size is 163840 bytes, and an area passed to write_seed must end within it. The zero fill
  // is what leaves 8K-16K as zeros, since neither loop writes there.
  std::vector<unsigned char> disk(160 * 1024, 0);
  const char text[] = "block of a machine's disk; ";
  for (size_t i = 0; i < disk.size(); ++i)
    if (i < 8192 || i >= 24576)
      disk[i] = static_cast<unsigned char>(text[i % (sizeof text - 1)]);
  // A fixed start makes each run produce the same bytes, so the seeds are reproducible. It must
  // not be 0, because these shifts and xors would then yield 0 forever.
  uint32_t x = 2463534242u;
  for (size_t i = 16384; i < 24576; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    disk[i] = static_cast<unsigned char>(x);
  }
  return disk;
}

// Writes one image holding the given areas of the seed disk. The areas are registered first, then
// write_blocks pulls their bytes through the second callback.
bool write_seed(Client_IO_Ex& io, const std::string& name, const Areas& areas) {
  const std::vector<unsigned char> disk = seed_disk();
  const unsigned char uuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const char user[] = "seed";
  Image_Block_Writer writer(&io);
  writer.set_compression_threads(1);
  // The order matters and the chain stops at the first failure: the file is opened, the writer
  // gets its geometry, and only then is the superblock written.
  if (!io.open(name, Client_IO_Ex::OPEN_WRITE, 0, 0) || !writer.init(512, 512, 1, disk.size()) ||
      !writer.write_superblock(uuid, uuid, 0, user, sizeof user - 1))
    return false;
  bool added = true;
  // add_block stands before the && so that a refused area does not keep the later ones from being
  // tried; one refusal still makes the result false.
  for (const auto& [offset, length] : areas)
    added = writer.add_block(offset, length) && added;
  std::vector<unsigned char> buffer(65536);
  const bool written =
      writer.write_blocks([](unsigned long) { return true; },
                          [&](void** data, unsigned long length, long offset) -> long {
                            // A request larger than the 65536 byte buffer is answered in part, and
                            // the return value tells the writer how much it got. Only the buffer
                            // bounds the copy, not the disk's end.
                            length = std::min<unsigned long>(length, buffer.size());
                            std::memcpy(buffer.data(), disk.data() + offset, length);
                            *data = buffer.data();
                            return static_cast<long>(length);
                          });
  // close comes first so that it runs even when writing failed, and its own failure counts too.
  return io.close() && written && added;
}

velmoraxvn::Login_Info seed_login() {
  velmoraxvn::Login_Info login;
  login.host = "127.0.0.1";
  login.port = 8443;
  login.ssl = true;
  login.access_key = "AK-SEED";
  login.secret_key = "seed-secret";
  login.auth_mode = "aksk";
  return login;
}

template <typename Record>
bool write_record(const Record& record, const std::string& path) {
  json_spirit::Value stored;
  if (!(record >> stored))
    return false;
  json_spirit::JSON_Dump dump(stored, true);
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (!out)
    return false;
  const bool written = dump.ok() && std::fputs(dump.c_str(), out) >= 0;
  // fclose comes first so that the stream is closed after a failed write as well. It also flushes,
  // so an error such as a full disk may show only here.
  return std::fclose(out) == 0 && written;
}

bool write_params(const std::string& dir) {
  velmoraxvn::VM_Backup_Params backup;
  backup.login_info = seed_login();
  backup.catalog = {"nightly", "host-1", "agent-01", "", "pool-1"};
  backup.def_id = "def-1";
  backup.job_act_id = "act-1";
  backup.pool_url = "file:///pool/host-1";
  backup.backupd_host = "127.0.0.1";
  backup.backupd_port = 9443;
  backup.backup_type = JOB_DEFINITION_SUBTYPE_INCREMENTAL;
  velmoraxvn::VM_Restore_Params restore;
  restore.login_info = seed_login();
  restore.restore_type = JOB_DEFINITION_SUBTYPE_VM;
  restore.host_uuid = "host-1";
  restore.def_id = "def-2";
  restore.backupd_host = "127.0.0.1";
  restore.backupd_port = 9443;
  return write_record(backup, dir + "/backup_request/stored.json") &&
         write_record(restore, dir + "/restore_request/stored.json");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  Client_IO_Base::Options options;
  options.overwrite = true;
  options.compression_method = COMPRESSION_ZSTD;
  Client_IO_Ex io;
  const std::string dir = argv[1];
  if (!write_params(dir)) {
    std::fprintf(stderr, "make_seeds: the params do not store\n");
    return 1;
  }
  if (!io.connect("file://" + dir + "/image_block_reader", options))
    return 1;
  // Each pair is an offset and a length in seed_disk's layout. For example, stored.img takes 16384
  // to 19383, inside the pseudo-random bytes that hardly compress, and zero.img takes exactly the
  // zeros. In crossing.img the first area runs from 60000 to 70999 and so passes 65536.
  const std::pair<const char*, Areas> seeds[] = {
      {"empty.img", {}},
      {"stored.img", {{16384, 3000}}},
      {"zero.img", {{8192, 8192}}},
      {"zstd.img", {{0, 4096}}},
      {"mixed.img", {{0, 3000}, {8192, 4096}, {16384, 2000}, {24576, 1000}}},
      {"crossing.img", {{60000, 11000}, {131072, 100}}},
  };
  for (const auto& [name, areas] : seeds) {
    // The first seed that fails ends the run, and the files written before it stay.
    if (!write_seed(io, name, areas)) {
      std::fprintf(stderr, "make_seeds: %s: %s\n", name, io.error().c_str());
      return 1;
    }
  }
  return 0;
}
