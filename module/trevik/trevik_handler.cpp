/*
 * Opens, reads, writes and closes one disk over an owned kit connection, turning kit results into
 * logged booleans. A connected TREVIK_Connection must be passed in before open, and open must
 * succeed before read or write.
 */
#include "module/trevik/trevik_handler.h"

#include <ace/Log_Msg.h>

#include <utility>

#include "module/trevik/trevik_kit.h"
#include "module/vorx/check.h"

namespace velmoraxvn {
namespace {

// True on the kit's success; otherwise logs what failed ("open", "read", "write") with the
// kit's text for the result.
bool disk_call_succeeded(QV_ERR result, const char* what) {
  if (result == QV_SUCCESS)
    return true;
  ACE_ERROR((LM_ERROR, "Failed to %s disk with TREVIK, error: %s.\n", what,
             api_error_string(result).c_str()));
  return false;
}

}  // namespace

void TREVIK_Disk_Deleter::operator()(qvdisklib_disk_handle disk) const {
  trevik_kit::close(disk);
}

TREVIK_Handler::TREVIK_Handler(TREVIK_Connection_ptr connection)
    : wrapper_conn_(std::move(connection)) {}

TREVIK_Handler::~TREVIK_Handler() {
  // Resetting the disk explicitly keeps the order right even if the members are rearranged.
  disk_.reset();
  wrapper_conn_.reset();
}

TREVIK_Handler& TREVIK_Handler::operator=(TREVIK_Handler&& other) noexcept {
  // Without this test, assigning a handler to itself would close its disk.
  if (this != &other) {
    disk_.reset();
    wrapper_conn_ = std::move(other.wrapper_conn_);
    disk_ = std::move(other.disk_);
  }
  return *this;
}

bool TREVIK_Handler::open(const std::string& disk_id, uint32_t flags) {
  // A default-built handler has no wrapper, and a wrapper may not be connected yet; both end in
  // false.
  VORX_CHECK_NULL(wrapper_conn_, false);
  VORX_CHECK_NULL(wrapper_conn_->conn_, false);
  qvdisklib_disk_handle handle = nullptr;
  const QV_ERR result =
      trevik_kit::open(wrapper_conn_->conn_.get(), disk_id.c_str(), flags, &handle);
  if (!disk_call_succeeded(result, "open"))
    return false;
  VORX_CHECK_NULL(handle, false);
  disk_.reset(handle);
  return true;
}

// `buffer` must hold sector_count * 512 bytes: 128 sectors fill one default buffer of 65536.
bool TREVIK_Handler::read(uint64_t start_sector, uint64_t sector_count, uint8_t* buffer) {
  VORX_CHECK_NULL(disk_, false);
  const QV_ERR result = trevik_kit::read(disk_.get(), start_sector, sector_count, buffer);
  return disk_call_succeeded(result, "read");
}

bool TREVIK_Handler::write(uint64_t start_sector, uint64_t sector_count, const uint8_t* buffer) {
  VORX_CHECK_NULL(disk_, false);
  const QV_ERR result = trevik_kit::write(disk_.get(), start_sector, sector_count, buffer);
  return disk_call_succeeded(result, "write");
}

bool TREVIK_Handler::close() {
  if (!disk_)
    return true;
  // release() gives up ownership before the kit call, so the deleter can't close the handle a
  // second time, even when this close fails.
  return disk_call_succeeded(trevik_kit::close(disk_.release()), "close");
}

}  // namespace velmoraxvn
