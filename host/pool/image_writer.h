// The start of every image file: its set-up values and its superblock (docs/image-format.md).
#pragma once

#include <cstdint>
#include <string>

#include "host/host_api.h"
#include "host/pool/client_io.h"
#include "host/pool/image_format.h"

namespace vorx {

class PELLAR_HOST_API Image_Writer {
 public:
  explicit Image_Writer(Client_IO* io);
  virtual ~Image_Writer();

  // `sector_size`: the disk's sector in bytes; `block_size`: the unit its areas come in; both
  // powers of two from 512 to 65536. `layout`: the image layout, 1 (the chunked layout, the
  // only one). `disk_size`: the disk's size in bytes, 0 when not known. All are recorded in
  // the superblock; a value out of range fails.
  bool init(unsigned sector_size, unsigned block_size, unsigned char layout,
            unsigned long disk_size);

  // Writes the superblock at the start of the open file: the image's own uuid, the uuid of the
  // image it is based on (the same for a chain of one), `flags` kept for the caller and up to
  // 1 MiB of the caller's `data`. After init and once per file.
  bool write_superblock(const unsigned char uuid[16], const unsigned char base_uuid[16],
                        unsigned flags, const void* data, unsigned long length);

 protected:
  // Logs `text`, makes it the client's error text; false.
  bool fail(const std::string& text);

  Client_IO* io_;
  bool initialized_ = false;
  bool superblock_written_ = false;
  // Bytes written to the file so far.
  uint64_t file_offset_ = 0;
  image_format::Superblock superblock_{};
};

}  // namespace vorx
