/*
 * Checks the conversion between 16 raw bytes and the dashed text of a UUID in both directions, and
 * the generator of version 4 values. A fixed sample serves as the reference for the conversions,
 * while generated values are checked by their marker bits and by a round trip through the text
 * form.
 */
#include "host/base/uuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Byte 6 is 0x49, whose high half is the version 4, and byte 8 is 0x86, whose top two bits are the
// variant 10.
const unsigned char sample[16] = {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x49, 0x78,
                                  0x86, 0x95, 0xa4, 0xb3, 0xc2, 0xd1, 0xe0, 0xf9};
const char sample_text[] = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";

TEST(Uuid, TextAndBinaryRoundTrip) {
  EXPECT_EQ(uuid_binary_to_string(sample), sample_text);

  // Parsing takes either case and gives the same bytes; the original case is not kept.
  for (const char* text : {sample_text, "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"}) {
    SCOPED_TRACE(text);
    unsigned char bin[16] = {};
    ASSERT_TRUE(uuid_string_to_binary(text, bin));
    EXPECT_EQ(std::memcmp(bin, sample, 16), 0);
    EXPECT_EQ(uuid_binary_to_string(bin), sample_text) << "the text form is lower case";
  }
}

TEST(Uuid, MalformedTextIsRefusedAndLeavesTheOutputAlone) {
  const char* const cases[] = {
      "",
      "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f",    // one digit short
      "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f90",  // one digit more
      "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0g9",   // not hex
      "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0 9",
      "0f1e2d3-c4b5a-4978-8695-a4b3c2d1e0f9",  // dash one early
      "0f1e2d3c4-b5a-4978-8695-a4b3c2d1e0f9",  // dash one late
      "0f1e2d3c+4b5a-4978-8695-a4b3c2d1e0f9",  // not a dash
      "0f1e2d3c-4b5a-4978-8695a-4b3c2d1e0f9",
      "0f1e2d3c04b5a049780869500a4b3c2d1e0f",  // no dashes at all
      "{f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9}",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    unsigned char bin[16];
    // A known fill exposes partial writes. The row ending in "g9" goes wrong only at the last
    // byte, so a parser storing bytes as it reads would already have overwritten fifteen.
    std::memset(bin, 0xaa, sizeof bin);
    EXPECT_FALSE(uuid_string_to_binary(text, bin));
    for (unsigned char b : bin)
      EXPECT_EQ(b, 0xaa);
  }
  unsigned char bin[16];
  // The NUL replaces one digit, so the length stays right and the text must be refused for its
  // content.
  EXPECT_FALSE(uuid_string_to_binary(std::string(sample_text).replace(4, 1, 1, '\0'), bin));
}

TEST(Uuid, Version4HasVersionAndVariantBits) {
  unsigned char first[16], second[16];
  uuid_v4_binary(first);
  uuid_v4_binary(second);
  EXPECT_NE(std::memcmp(first, second, 16), 0);
  for (const unsigned char* u : {first, second}) {
    // The version is the high half of byte 6 and the variant the top two bits of byte 8, where
    // binary 10 reads as 2.
    EXPECT_EQ(u[6] >> 4, 4);
    EXPECT_EQ(u[8] >> 6, 2);
    std::string text = uuid_binary_to_string(u);
    // Byte 6 starts at character 14, after twelve digits and two dashes. Byte 8 starts at 19, and
    // its leading bits 10 leave only 8, 9, a or b as the digit.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    unsigned char back[16];
    ASSERT_TRUE(uuid_string_to_binary(text, back));
    EXPECT_EQ(std::memcmp(back, u, 16), 0);
  }
}

}  // namespace
