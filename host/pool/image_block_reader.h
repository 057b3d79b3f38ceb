// Reads an image file written by Image_Block_Writer and hands its blocks back in disk order.
#pragma once

#include <functional>

#include "host/host_api.h"
#include "host/pool/client_io.h"

class PELLAR_HOST_API Image_Block_Reader {
 public:
  // A block of `length` bytes that belongs at byte `offset` of the disk; false stops reading.
  using Block_Callback = std::function<bool(const void* buffer, unsigned long length, long offset)>;

  // Hands every stored area of the image open in `io` to `cb`, in disk order, in blocks that
  // never cross a multiple of `block_size` (so at most `block_size` bytes each); areas stored
  // as zeros come as zero-filled blocks. Every record is checked before its data is handed
  // on: a damaged or truncated file fails with the client's error text saying where. False
  // also when `cb` returned false.
  static bool read_blocks_align(Client_IO& io, const Block_Callback& cb, unsigned long block_size);
};
