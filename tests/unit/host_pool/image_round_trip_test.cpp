/*
 * Writes areas of a seeded disk into an image file, reads them back and compares the result byte
 * by byte. The tests vary the areas, the compression method, the thread count and the way the read
 * callback delivers data. Others make the write or the read fail through bad areas, a stopping
 * progress callback, failing reads or wrong set-up values. The writer needs a successful init,
 * then its superblock, then its areas in rising order, before write_blocks pulls the data through
 * the callback.
 */
#include <filesystem>

#include "tests/unit/host_pool/image_files.h"
#include "tests/unit/host_pool/pool_dir.h"

namespace {

// One write and read-back: the areas to copy, the compression method and the settings that
// write_image passes on to the writer and its callbacks.
struct Round_Trip_Case {
  const char* name;
  Areas areas;
  int method;
  Write_Settings settings;
};

class Image_Round_Trip_Test : public Pool_Dir_Test {
 protected:
  // The target holds the disk's bytes inside the areas and its fill everywhere else.
  static void expect_restored(const Read_Result& r, const std::vector<unsigned char>& disk,
                              const Areas& areas) {
    // Starting from the fill value makes a stray write outside the areas visible as a difference.
    std::vector<unsigned char> expected(disk.size(), kTargetFill);
    for (const auto& [offset, length] : areas)
      std::memcpy(expected.data() + offset, disk.data() + offset, length);
    // Must hold before the loop below, which indexes both vectors by the expected size.
    ASSERT_EQ(r.target.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(r.target[i], expected[i]) << "first difference at byte " << i;
  }

  // Blocks come in disk order and none crosses a multiple of `align`.
  static void expect_aligned_in_order(const Read_Result& r, uint64_t align) {
    // End of the previous block; the next may start there or later, so gaps are allowed and
    // overlaps are not.
    uint64_t end = 0;
    for (const auto& [offset, length] : r.blocks) {
      EXPECT_GE(offset, end);
      EXPECT_GT(length, 0u);
      // The first and last byte must fall into the same aligned unit. With 65536, a block at 60000
      // of 5536 bytes ends at byte 65535 and passes; one of 10000 bytes would end at 69999, in the
      // next unit, and fail.
      EXPECT_EQ(offset / align, (offset + length - 1) / align) << offset << "+" << length;
      end = offset + length;
    }
  }
};

TEST_F(Image_Round_Trip_Test, AreasComeBackAsWritten) {
  // The offsets aim at chunk edges. The area at 65530 of 20 bytes has 6 bytes before the 64 KiB
  // boundary and 14 after it; the one from 120K to 260K takes in random bytes, two whole zero
  // chunks and the start of the text.
  const std::vector<Round_Trip_Case> cases = {
      {"aligned areas", {{0, 128 * KiB}, {256 * KiB, 64 * KiB}}, COMPRESSION_ZSTD, {}},
      {"unaligned areas", {{1000, 70000}, {131000, 5}, {200000, 300001}}, COMPRESSION_ZSTD, {}},
      {"no areas", {}, COMPRESSION_ZSTD, {}},
      {"zero-length areas", {{0, 0}, {4096, 4096}, {8192, 0}, {9000, 10}}, COMPRESSION_NONE, {}},
      {"adjacent areas", {{0, 100}, {100, 100}}, COMPRESSION_ZSTD, {}},
      {"64 KiB boundary inside", {{60000, 10000}}, COMPRESSION_NONE, {}},
      {"zero chunks", {{120 * KiB, 140 * KiB}}, COMPRESSION_ZSTD, {}},
      {"zero chunks, none", {{128 * KiB, 128 * KiB}}, COMPRESSION_NONE, {}},
      {"incompressible", {{0, 128 * KiB}}, COMPRESSION_ZSTD, {}},
      {"whole disk, none", {{0, 640 * KiB}}, COMPRESSION_NONE, {}},
      {"whole disk, default", {{0, 640 * KiB}}, COMPRESSION_DEFAULT, {}},
      {"short reads", {{1000, 300000}}, COMPRESSION_ZSTD, {.threads = 2, .max_read = 1000}},
      {"one-byte reads", {{65530, 20}}, COMPRESSION_ZSTD, {.threads = 1, .max_read = 1}},
      {"one worker", {{0, 640 * KiB}}, COMPRESSION_ZSTD, {.threads = 1}},
      // The kit reads into the writer's chunks: records then lie back to back in memory
      // (raw runs, packed frames) or apart (zero chunks, short chunks, areas' ends).
      {"in place, whole disk, none", {{0, 640 * KiB}}, COMPRESSION_NONE, {.in_place = true}},
      {"in place, whole disk, zstd", {{0, 640 * KiB}}, COMPRESSION_ZSTD, {.in_place = true}},
      {"in place, scattered areas, zstd",
       {{512, 1024}, {64 * KiB, 64 * KiB}, {130 * KiB, 300 * KiB}, {500 * KiB, 140 * KiB}},
       COMPRESSION_ZSTD,
       {.threads = 2, .in_place = true}},
      {"in place, short reads, none",
       {{4096, 600 * KiB}},
       COMPRESSION_NONE,
       {.max_read = 12288, .in_place = true}},
      {"in place, one 512-byte area per chunk",
       {{0, 512}, {64 * KiB, 512}, {128 * KiB, 512}, {256 * KiB, 512}, {384 * KiB, 512}},
       COMPRESSION_ZSTD,
       {.in_place = true}},
  };
  const std::vector<unsigned char> disk = seeded_disk();
  for (const Round_Trip_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client_IO_Ex io;
    ASSERT_TRUE(io.connect(url(), options(c.method)));
    uint64_t progressed = 0;
    // The pool starts empty, so the first case also needs the directories of this path to be made.
    // Later cases replace the same file, which options() permits through overwrite.
    ASSERT_TRUE(write_image(io, "/set/vm/disk", disk, c.areas, c.settings, &progressed))
        << io.error();
    uint64_t expected_bytes = 0;
    for (const auto& area : c.areas)
      expected_bytes += area.second;
    // Progress counts bytes of the disk, not bytes stored: the area of zero chunks still has to
    // report its full 131072.
    EXPECT_EQ(progressed, expected_bytes);
    Read_Result r = read_image(io, "/set/vm/disk", disk.size());
    ASSERT_TRUE(r.ok) << io.error();
    expect_restored(r, disk, c.areas);
    expect_aligned_in_order(r, 65536);
  }
}

// With an alignment of 4096 the area that starts at 1000 must have its first block end by byte
// 4096, so that block holds at most 3096 bytes.
TEST_F(Image_Round_Trip_Test, SmallerAlignmentSplitsBlocksFurther) {
  const std::vector<unsigned char> disk = seeded_disk();
  const Areas areas = {{1000, 70000}, {128 * KiB, 10000}};
  Client_IO_Ex io;
  ASSERT_TRUE(io.connect(url(), options()));
  ASSERT_TRUE(write_image(io, "img", disk, areas));
  Read_Result r = read_image(io, "img", disk.size(), 4096);
  ASSERT_TRUE(r.ok) << io.error();
  expect_restored(r, disk, areas);
  expect_aligned_in_order(r, 4096);
}

TEST_F(Image_Round_Trip_Test, StoredSizeFollowsTheMethodAndTheData) {
  const std::vector<unsigned char> disk = seeded_disk();
  // Returns the stored size of one image. Each call overwrites the same file, and the size is read
  // after write_image has closed it.
  auto stored = [&](int method, const Areas& areas) {
    Client_IO_Ex io;
    EXPECT_TRUE(io.connect(url(), options(method)));
    EXPECT_TRUE(write_image(io, "img", disk, areas)) << io.error();
    return io.storage_size();
  };
  const uint64_t text_zstd = stored(COMPRESSION_ZSTD, {{256 * KiB, 128 * KiB}});
  const uint64_t text_none = stored(COMPRESSION_NONE, {{256 * KiB, 128 * KiB}});
  const uint64_t random_zstd = stored(COMPRESSION_ZSTD, {{0, 128 * KiB}});
  const uint64_t zeros = stored(COMPRESSION_NONE, {{128 * KiB, 128 * KiB}});
  EXPECT_LT(text_zstd, 16 * KiB);
  EXPECT_GT(text_none, 128 * KiB);
  // Incompressible chunks are stored as they are, never larger.
  EXPECT_GT(random_zstd, 128 * KiB);
  // The 1024 bytes of room are for the records and the file's own framing around 128 KiB of raw
  // data.
  EXPECT_LT(random_zstd, 128 * KiB + 1024);
  // Zero chunks store no data.
  EXPECT_LT(zeros, 1024u);
  // The file on disk is the one from the last call of stored(), so the zero-chunk case has to stay
  // last.
  EXPECT_EQ(std::filesystem::file_size(root_ + "/img"), zeros);
}

TEST_F(Image_Round_Trip_Test, AreasOutOfOrderOrOverlappingFailTheWrite) {
  // In turn: a step backwards, an overlap, a duplicate, an area at 50 after one that ended at 110
  // with an empty area between them, and an end that overflows 64 bits, where 2^64 - 11 + 100
  // would wrap to 89.
  const std::vector<Areas> cases = {
      {{4096, 10}, {0, 10}},         {{0, 100}, {50, 100}}, {{0, 100}, {0, 100}},
      {{100, 10}, {0, 0}, {50, 20}}, {{~0ull - 10, 100}},
  };
  for (const Areas& areas : cases) {
    SCOPED_TRACE(areas.back().first);
    Client_IO_Ex io;
    ASSERT_TRUE(io.connect(url(), options()));
    Image_Block_Writer writer(&io);
    ASSERT_TRUE(begin_image(io, "img", writer));
    bool all_added = true;
    for (const auto& [offset, length] : areas)
      all_added = writer.add_block(offset, length) && all_added;
    EXPECT_FALSE(all_added);
    EXPECT_NE(io.error().find("refused"), std::string::npos) << io.error();
    // The caller may ignore add_block; the write still fails.
    int reads = 0;
    // The callback counts its call and then fails. The count tells a write refused up front from
    // one that failed because of the read.
    EXPECT_FALSE(writer.write_blocks(
        nullptr, [&](void**, unsigned long, long) -> long { return ++reads, -1; }));
    EXPECT_EQ(reads, 0);
  }
}

TEST_F(Image_Round_Trip_Test, ProgressThatStopsEndsTheWrite) {
  const std::vector<unsigned char> disk = seeded_disk();
  Client_IO_Ex io;
  ASSERT_TRUE(io.connect(url(), options()));
  uint64_t progressed = 0;
  // The callback lets the first call pass and refuses the second. It adds to the total before it
  // decides, so both 64 KiB chunks are counted and the total is 128 KiB.
  EXPECT_FALSE(write_image(io, "img", disk, {{0, 640 * KiB}}, {.stop_after = 2}, &progressed));
  EXPECT_EQ(progressed, 128 * KiB);
  EXPECT_NE(io.error().find("stopped"), std::string::npos) << io.error();
  EXPECT_FALSE(read_image(io, "img", disk.size()).ok);
}

TEST_F(Image_Round_Trip_Test, AFailedReadFailsTheWrite) {
  // An error, no bytes at all, and more bytes than the 65536 of the area. The last must not be
  // believed, as the buffer ends at 65536.
  for (long answer : {-1L, 0L, 70000L}) {
    SCOPED_TRACE(answer);
    Client_IO_Ex io;
    ASSERT_TRUE(io.connect(url(), options()));
    Image_Block_Writer writer(&io);
    ASSERT_TRUE(begin_image(io, "img", writer));
    ASSERT_TRUE(writer.add_block(0, 65536));
    std::vector<unsigned char> buffer(65536);
    EXPECT_FALSE(writer.write_blocks(nullptr, [&](void** data, unsigned long, long) {
      *data = buffer.data();
      return answer;
    }));
    EXPECT_NE(io.error().find("at offset 0 failed"), std::string::npos) << io.error();
  }
}

// A read that fails anywhere in a batch (the first chunk, inside a later batch, the last
// one) fails the whole write and leaves a file that does not read back as an image.
TEST_F(Image_Round_Trip_Test, AFailedReadInsideABatchLeavesNoImage) {
  const std::vector<unsigned char> disk = seeded_disk();
  // The disk is ten 64 KiB chunks, so read 1 is the first and read 10 the last.
  for (int fail_read : {1, 3, 8, 9, 10}) {
    for (int method : {COMPRESSION_NONE, COMPRESSION_ZSTD}) {
      SCOPED_TRACE(testing::Message() << "read " << fail_read << ", method " << method);
      Client_IO_Ex io;
      ASSERT_TRUE(io.connect(url(), options(method)));
      const Write_Settings settings{.threads = 2, .in_place = true, .fail_read = fail_read};
      // write_image closes the file even when the write failed, so the read below sees what a
      // closed but incomplete file holds.
      EXPECT_FALSE(write_image(io, "img", disk, {{0, 640 * KiB}}, settings));
      EXPECT_FALSE(read_image(io, "img", disk.size()).ok);
    }
  }
}

TEST_F(Image_Round_Trip_Test, ReaderStopsWhenTheCallbackSaysSo) {
  const std::vector<unsigned char> disk = seeded_disk();
  Client_IO_Ex io;
  ASSERT_TRUE(io.connect(url(), options()));
  ASSERT_TRUE(write_image(io, "img", disk, {{0, 640 * KiB}}));
  // Opened by hand because read_image brings its own callback, which does not stop early.
  ASSERT_TRUE(io.open("img", Client_IO_Ex::OPEN_READ, 0, 0));
  int calls = 0;
  EXPECT_FALSE(Image_Block_Reader::read_blocks_align(
      io, [&](const void*, unsigned long, long) { return ++calls < 3; }, 65536));
  // Two calls are accepted and the third refuses; a fourth would mean the reader went on after the
  // refusal.
  EXPECT_EQ(calls, 3);
}

TEST_F(Image_Round_Trip_Test, SetUpValuesOutOfRangeAreRefused) {
  Client_IO_Ex io;
  ASSERT_TRUE(io.connect(url(), options()));
  ASSERT_TRUE(io.open("img", Client_IO_Ex::OPEN_WRITE, 0, 0));
  Image_Block_Writer writer(&io);
  const unsigned char uuid[16] = {};
  // Comes before any init, so it must fail for lack of set-up even though the file is open.
  EXPECT_FALSE(writer.write_superblock(uuid, uuid, 0, nullptr, 0));
  EXPECT_FALSE(writer.init(500, 512, 1, 0));
  EXPECT_FALSE(writer.init(512, 512, 2, 0));
  // Both init calls above were refused, so the writer is still not set up and must fail without
  // needing the null read callback.
  EXPECT_FALSE(writer.write_blocks(nullptr, nullptr));
}

}  // namespace
