// One disk opened through a kit connection: the handler owns both, so that a worker holds a
// single object per disk and its destruction releases them in the order the kit needs (the
// disk before the connection it was opened on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "module/trevik/trevik_connection.h"
#include "qv_disk_lib.h"

namespace velmoraxvn {

// Bytes of one read or write buffer.
constexpr size_t TREVIK_DEFAULT_BUFFER_SIZE = 65536;
// The kit moves whole sectors: a byte offset or length >> TREVIK_SECTOR_SIZE_BIT is sectors.
constexpr size_t TREVIK_SECTOR_SIZE = 512;
constexpr unsigned TREVIK_SECTOR_SIZE_BIT = 9;
static_assert(TREVIK_SECTOR_SIZE == size_t{1} << TREVIK_SECTOR_SIZE_BIT);
static_assert(TREVIK_DEFAULT_BUFFER_SIZE % TREVIK_SECTOR_SIZE == 0);

// Closes a kit disk; the kit's result is of no use to anyone at that point.
struct TREVIK_Disk_Deleter {
  void operator()(qvdisklib_disk_handle disk) const;
};

class TREVIK_Handler {
 public:
  using TREVIK_Connection_ptr = std::unique_ptr<TREVIK_Connection>;
  using QVDISKLIB_Disk_ptr = std::unique_ptr<qvdisklib_disk, TREVIK_Disk_Deleter>;

  // An empty handler, to be assigned a working one.
  TREVIK_Handler() = default;
  // Owns `connection`; no disk is open yet.
  explicit TREVIK_Handler(TREVIK_Connection_ptr connection);
  ~TREVIK_Handler();

  TREVIK_Handler(TREVIK_Handler&& other) noexcept = default;
  // Closes this handler's own disk, lets its own connection go, then takes the other's
  // connection and disk. The own disk must go first: it was opened on the own connection.
  TREVIK_Handler& operator=(TREVIK_Handler&& other) noexcept;
  TREVIK_Handler(const TREVIK_Handler&) = delete;
  TREVIK_Handler& operator=(const TREVIK_Handler&) = delete;

  // Opens `disk_id` with the kit's open `flags`: true and the disk kept (one held before is
  // closed), or false (logged).
  bool open(const std::string& disk_id, uint32_t flags);

  // Moves `sector_count` sectors from `start_sector` of the open disk; false (logged) when no
  // disk is open or the kit fails. Arguments go to the kit unchanged; nothing is retried.
  bool read(uint64_t start_sector, uint64_t sector_count, uint8_t* buffer);
  bool write(uint64_t start_sector, uint64_t sector_count, const uint8_t* buffer);

  // Closes the open disk, if any; the connection stays. False (logged) when the kit did not
  // close it cleanly: data written may not have reached the disk (a failed final flush).
  bool close();

 private:
  friend struct TREVIK_Probe;  // tests hand it kit handles without a platform

  TREVIK_Connection_ptr wrapper_conn_;
  QVDISKLIB_Disk_ptr disk_;
};

}  // namespace velmoraxvn
