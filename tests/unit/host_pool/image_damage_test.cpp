/*
 * Checks that the reader refuses an image file that was altered in any single byte, cut short or
 * extended. The fixture writes one good image through the pool and keeps its bytes in memory; each
 * test writes a changed copy beside it and reads that copy through the same connection. The
 * refusal must come back as a failed read, in several tests with a fitting error text.
 */
#include <filesystem>

#include "tests/unit/host_pool/image_files.h"
#include "tests/unit/host_pool/pool_dir.h"

namespace {

// A small image with a stored, a compressed and a zero chunk, so that every record kind sits
// in a few kilobytes and every byte of it can be damaged in turn.
class Image_Damage_Test : public Pool_Dir_Test {
 protected:
  void SetUp() override {
    Pool_Dir_Test::SetUp();
    disk_ = seeded_disk();
    ASSERT_TRUE(io_.connect(url(), options()));
    ASSERT_TRUE(write_image(io_, "img", disk_,
                            {{0, 3000}, {128 * KiB, 0}, {128 * KiB, 4096}, {256 * KiB, 2000}}));
    image_ = read_file(root_ + "/img");
    // Proves that the undamaged image reads back, so later refusals come from the damage.
    ASSERT_TRUE(read_image(io_, "img", disk_.size()).ok) << io_.error();
  }

  std::vector<unsigned char> disk_;
  Client_IO_Ex io_;
  std::string image_;
};

TEST_F(Image_Damage_Test, EveryFlippedByteIsRefused) {
  // The 3000 random bytes do not compress, so a smaller file would mean the image lacks its data.
  ASSERT_GT(image_.size(), 3000u);
  for (size_t at = 0; at < image_.size(); ++at) {
    std::string damaged = image_;
    // XOR with a non-zero mask changes the byte whatever its value was.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    write_file(root_ + "/bad", damaged);
    Read_Result r = read_image(io_, "bad", disk_.size());
    ASSERT_FALSE(r.ok) << "flipped byte " << at << " was not noticed";
    ASSERT_NE(io_.error().find("Image file (bad)"), std::string::npos) << io_.error();
  }
}

TEST_F(Image_Damage_Test, EveryTruncationIsRefused) {
  // Stops one byte short of the full size, since the whole file is valid.
  for (size_t length = 0; length < image_.size(); ++length) {
    write_file(root_ + "/short", image_.substr(0, length));
    Read_Result r = read_image(io_, "short", disk_.size());
    ASSERT_FALSE(r.ok) << "truncated to " << length;
  }
  write_file(root_ + "/short", image_.substr(0, image_.size() / 2));
  EXPECT_FALSE(read_image(io_, "short", disk_.size()).ok);
  EXPECT_NE(io_.error().find("truncated"), std::string::npos) << io_.error();
}

TEST_F(Image_Damage_Test, BytesAfterTheTrailerAreRefused) {
  write_file(root_ + "/long", image_ + "x");
  EXPECT_FALSE(read_image(io_, "long", disk_.size()).ok);
}

TEST_F(Image_Damage_Test, ABadSuperblockIsNamed) {
  std::string damaged = image_;
  damaged[0] = 'X';
  write_file(root_ + "/bad", damaged);
  EXPECT_FALSE(read_image(io_, "bad", disk_.size()).ok);
  EXPECT_NE(io_.error().find("not an image file"), std::string::npos) << io_.error();
}

}  // namespace
