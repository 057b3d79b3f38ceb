/*
 * Reads an image file from the pool and hands its disk blocks to a callback in ascending disk
 * order. run() checks the superblock, then the trailer and index at the file's end, and then walks
 * the index's areas, expecting the stored chunks in exactly that order. The data section is read
 * through one buffer with position_ as its cursor, while read_at() reads elsewhere without moving
 * it. Each chunk is verified before it is handed on, but the totals can be compared only after the
 * last one.
 */
#include "host/pool/image_block_reader.h"

#include <ace/Log_Msg.h>
#include <xxhash.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/pool/image_format.h"

using namespace image_format;

namespace {

constexpr size_t kReadBufferSize = 1 << 20;

// The content of any zero chunk, handed on without filling a buffer; long enough because run()
// expects at most kChunkSize bytes per chunk.
const unsigned char kZeros[kChunkSize] = {};

struct DCtx_Deleter {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// One image read: the file's records checked in order against its index.
class Image_Reader {
 public:
  Image_Reader(Client_IO& io, const Image_Block_Reader::Block_Callback& cb, uint64_t align)
      : io_(io), cb_(cb), align_(align), buffer_(kReadBufferSize) {}

  bool run();

 private:
  bool fail(const std::string& why);
  bool read_at(uint64_t offset, void* out, size_t length);
  // The next `length` bytes of the data section.
  bool next(void* out, size_t length);
  // The next `length` bytes (at most the buffer's size) where they lie in the buffer, valid
  // until the next read; null on failure.
  const unsigned char* take(size_t length);
  bool read_superblock();
  bool read_trailer_and_index();
  bool read_chunk(uint64_t expected_offset, uint32_t expected_length);
  bool hand_on(const unsigned char* data, uint64_t offset, uint32_t length);

  Client_IO& io_;
  const Image_Block_Reader::Block_Callback& cb_;
  const uint64_t align_;
  uint64_t file_size_ = 0;
  std::vector<unsigned char> buffer_;
  size_t buffer_begin_ = 0;
  size_t buffer_end_ = 0;
  // File offset of the byte at buffer_[buffer_begin_]. next() and take() must move both together,
  // or later reads continue at the wrong place.
  uint64_t position_ = 0;
  Trailer trailer_{};
  std::vector<uint64_t> areas_;  // offset, length pairs
  std::unique_ptr<ZSTD_DCtx, DCtx_Deleter> dctx_;
  // Target of decompression, overwritten by the next zstd chunk, so the callback must not keep the
  // pointer it gets.
  std::vector<unsigned char> raw_ = std::vector<unsigned char>(kChunkSize);
  // Set once the callback has refused a block; fail() then leaves the text of that stop in place.
  bool stopped_ = false;
};

bool Image_Reader::fail(const std::string& why) {
  if (stopped_)
    return false;
  std::string text = "Image file (" + io_.path() + "): " + why + ".";
  ACE_ERROR((LM_ERROR, "%s\n", text.c_str()));
  io_.set_error(std::move(text));
  return false;
}

bool Image_Reader::read_at(uint64_t offset, void* out, size_t length) {
  long n = io_.pread(out, length, offset);
  if (n < 0)
    return false;  // The client has its error text.
  if (static_cast<size_t>(n) != length)
    return fail("truncated at byte " + std::to_string(offset + n));
  return true;
}

bool Image_Reader::next(void* out, size_t length) {
  auto* dst = static_cast<unsigned char*>(out);
  while (length > 0) {
    // Refilled only when empty, and with no more than the file still holds: 300 bytes before the
    // end, 300 are asked for.
    if (buffer_begin_ == buffer_end_) {
      if (position_ >= file_size_)
        return fail("truncated at byte " + std::to_string(position_));
      const size_t want =
          static_cast<size_t>(std::min<uint64_t>(buffer_.size(), file_size_ - position_));
      if (!read_at(position_, buffer_.data(), want))
        return false;
      buffer_begin_ = 0;
      buffer_end_ = want;
    }
    const size_t take = std::min(length, buffer_end_ - buffer_begin_);
    std::memcpy(dst, buffer_.data() + buffer_begin_, take);
    buffer_begin_ += take;
    position_ += take;
    dst += take;
    length -= take;
  }
  return true;
}

const unsigned char* Image_Reader::take(size_t length) {
  if (buffer_end_ - buffer_begin_ < length) {
    // What is left moves to the front and the rest of the buffer is read after it.
    const size_t left = buffer_end_ - buffer_begin_;
    std::memmove(buffer_.data(), buffer_.data() + buffer_begin_, left);
    buffer_begin_ = 0;
    buffer_end_ = left;
    // The bytes up to here are buffered already: with position_ 5000 and 100 left, reading goes on
    // at 5100.
    const uint64_t from = position_ + left;
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(buffer_.size() - left, file_size_ > from ? file_size_ - from : 0));
    // left + want is at most the buffer's size, so a length above that size fails here too, before
    // anything is read.
    if (left + want < length) {
      fail("truncated at byte " + std::to_string(file_size_));
      return nullptr;
    }
    if (!read_at(from, buffer_.data() + left, want))
      return nullptr;
    buffer_end_ += want;
  }
  const unsigned char* data = buffer_.data() + buffer_begin_;
  buffer_begin_ += length;
  position_ += length;
  return data;
}

bool Image_Reader::read_superblock() {
  unsigned char fixed[kSuperblockFixedSize];
  if (file_size_ < kSuperblockFixedSize + kChecksumSize)
    return fail("truncated or not an image file (" + std::to_string(file_size_) + " bytes)");
  if (!next(fixed, sizeof fixed))
    return false;
  Superblock sb;
  std::string why;
  if (!decode_superblock(fixed, sb, why))
    return fail(why);
  // The length of the user data is known only from the fixed part, so that part is decoded before
  // its checksum can be verified.
  std::vector<unsigned char> rest(sb.user_data_length + kChecksumSize);
  if (!next(rest.data(), rest.size()))
    return false;
  XXH3_state_t* state = XXH3_createState();
  if (state == nullptr)
    return fail("out of memory");
  // One checksum covers both parts, which lie in separate buffers, hence the streaming state.
  XXH3_64bits_reset(state);
  XXH3_64bits_update(state, fixed, sizeof fixed);
  XXH3_64bits_update(state, rest.data(), sb.user_data_length);
  const uint64_t sum = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  if (sum != get_u64(rest.data() + sb.user_data_length))
    return fail("damaged superblock (checksum mismatch)");
  return true;
}

bool Image_Reader::read_trailer_and_index() {
  // position_ is the first byte after the superblock, so read_superblock() must have run. The
  // reads below use read_at() and leave position_ there for the first chunk.
  const uint64_t data_start = position_;
  if (file_size_ < data_start + kIndexHeaderSize + kChecksumSize + kTrailerSize)
    return fail("truncated (no room for an index and a trailer)");
  unsigned char tail[kTrailerSize];
  if (!read_at(file_size_ - kTrailerSize, tail, sizeof tail))
    return false;
  std::string why;
  if (!decode_trailer(tail, trailer_, why))
    return fail(why);
  // Counted back from the end of the file, where the index is followed by its checksum and the
  // trailer. The index's length is whatever lies between its offset and this point.
  const uint64_t index_end = file_size_ - kTrailerSize - kChecksumSize;
  if (trailer_.index_offset < data_start || trailer_.index_offset + kIndexHeaderSize > index_end)
    return fail("damaged trailer (index offset out of the file)");
  const uint64_t index_length = index_end - trailer_.index_offset;
  if ((index_length - kIndexHeaderSize) % kIndexEntrySize != 0)
    return fail("damaged index (length)");
  std::vector<unsigned char> index(index_length + kChecksumSize);
  if (!read_at(trailer_.index_offset, index.data(), index.size()))
    return false;
  if (std::memcmp(index.data(), kIndexMagic, sizeof kIndexMagic) != 0 ||
      get_u64(index.data() + index_length) != checksum(index.data(), index_length))
    return fail("damaged index (checksum mismatch)");
  const uint64_t count = get_u64(index.data() + 8);
  // The stored count must equal the one the length gives before it decides the size of areas_.
  if (count != (index_length - kIndexHeaderSize) / kIndexEntrySize)
    return fail("damaged index (area count)");
  areas_.resize(2 * count);
  uint64_t previous_end = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* entry = index.data() + kIndexHeaderSize + i * kIndexEntrySize;
    const uint64_t offset = get_u64(entry);
    const uint64_t length = get_u64(entry + 8);
    // Areas must be non-empty, must not wrap past 64 bits and must ascend without overlap. After
    // an area from 0 to 4096 the next may start at 4096, but not at 4095.
    if (length == 0 || offset + length < offset || (i > 0 && offset < previous_end))
      return fail("damaged index (area " + std::to_string(i) + " out of order)");
    areas_[2 * i] = offset;
    areas_[2 * i + 1] = length;
    previous_end = offset + length;
  }
  return true;
}

bool Image_Reader::hand_on(const unsigned char* data, uint64_t offset, uint32_t length) {
  while (length > 0) {
    // Cuts at multiples of align_ on the disk: with 4096, offset 6144 and length 8192 give pieces
    // of 2048, 4096 and 2048 bytes.
    const uint64_t piece = std::min<uint64_t>(length, align_ - offset % align_);
    if (!cb_(data, static_cast<unsigned long>(piece), static_cast<long>(offset))) {
      // fail() comes before stopped_ is set, since the flag would silence it.
      fail("reading stopped at disk offset " + std::to_string(offset) +
           " (the block was not taken)");
      stopped_ = true;
      return false;
    }
    data += piece;
    offset += piece;
    length -= static_cast<uint32_t>(piece);
  }
  return true;
}

bool Image_Reader::read_chunk(uint64_t expected_offset, uint32_t expected_length) {
  // The record is checked and handed on where it lies in the read buffer.
  const uint64_t at = position_;
  const unsigned char* header = take(kChunkHeaderSize);
  if (header == nullptr)
    return false;
  Chunk_Header h;
  std::string why;
  if (!decode_chunk_header(header, h, why))
    return fail(why + " at byte " + std::to_string(at));
  // Ties raw_length to what run() expects, at most kChunkSize, which keeps a zero chunk within
  // kZeros.
  if (h.disk_offset != expected_offset || h.raw_length != expected_length)
    return fail("chunk at byte " + std::to_string(at) + " does not continue the index (disk " +
                "offset " + std::to_string(h.disk_offset) + ", expected " +
                std::to_string(expected_offset) + ")");
  // Kept aside: taking the stored bytes may move what the buffer holds.
  unsigned char header_copy[kChunkHeaderSize];
  std::memcpy(header_copy, header, sizeof header_copy);
  const unsigned char* stored = take(h.stored_length);
  if (stored == nullptr)
    return false;
  // Covers the header and the stored bytes, and comes before anything is decompressed or handed
  // on.
  if (chunk_checksum(header_copy, stored, h.stored_length) != h.checksum)
    return fail("damaged chunk at byte " + std::to_string(at) + " (checksum mismatch)");
  const unsigned char* raw = h.codec == CODEC_ZERO ? kZeros : stored;
  if (h.codec == CODEC_ZSTD) {
    if (!dctx_)
      dctx_.reset(ZSTD_createDCtx());
    if (!dctx_)
      return fail("out of memory for decompression");
    size_t n = ZSTD_decompressDCtx(dctx_.get(), raw_.data(), raw_.size(), stored, h.stored_length);
    // A frame that gives fewer bytes than raw_length would leave those of an earlier chunk at the
    // end of raw_.
    if (ZSTD_isError(n) || n != h.raw_length)
      return fail("damaged chunk at byte " + std::to_string(at) + " (does not decompress)");
    raw = raw_.data();
  }
  return hand_on(raw, h.disk_offset, h.raw_length);
}

bool Image_Reader::run() {
  // hand_on() takes a remainder by align_, so 0 must not get that far.
  if (align_ == 0)
    return fail("block size 0");
  int64_t size = io_.size();
  if (size < 0)
    return false;
  file_size_ = static_cast<uint64_t>(size);
  if (!read_superblock() || !read_trailer_and_index())
    return false;
  uint64_t chunks = 0;
  uint64_t raw_bytes = 0;
  for (size_t i = 0; i < areas_.size(); i += 2) {
    const uint64_t end = areas_[i] + areas_[i + 1];
    for (uint64_t at = areas_[i]; at < end;) {
      // Chunks end at multiples of kChunkSize on the disk, not counted from the area's start. With
      // K for kChunkSize, an area at K/2 of length 2K gives chunks of K/2, K and K/2 bytes.
      const uint64_t chunk_end = std::min(end, (at / kChunkSize + 1) * kChunkSize);
      // Without this test the bytes of the index would be read as a chunk.
      if (position_ >= trailer_.index_offset)
        return fail("truncated data section (the index lists more than is stored)");
      if (!read_chunk(at, static_cast<uint32_t>(chunk_end - at)))
        return false;
      ++chunks;
      raw_bytes += chunk_end - at;
      at = chunk_end;
    }
  }
  // Catches stored chunks that the index does not list, which leave position_ short of the index,
  // and totals that differ from the trailer's. The blocks have gone to the callback by then, so a
  // false result does not mean that none were delivered.
  if (position_ != trailer_.index_offset || chunks != trailer_.chunk_count ||
      raw_bytes != trailer_.raw_bytes)
    return fail("data section does not match the index and the trailer");
  return true;
}

}  // namespace

bool Image_Block_Reader::read_blocks_align(Client_IO& io, const Block_Callback& cb,
                                           unsigned long block_size) {
  // The reader holds references to io and cb and lives only for this call. block_size is both the
  // largest piece handed over and the boundary at which pieces are cut.
  Image_Reader reader(io, cb, block_size);
  return reader.run();
}
