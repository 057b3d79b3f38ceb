/*
 * Pins the 64-bit number an Error_ID is packed into, against constants worked out by hand. One
 * test builds identifiers field by field and checks both the packed number and the values read
 * back. The other feeds a finished number in as the code of a second Error_ID and expects no
 * change.
 */
#include "host/backupd/error_id.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The shifts bind tighter than the OR. The level goes above these two fields, at bit 60: level 7
// with code 1 gives 7 << 60 | 3 << 36 | 50 << 28 | 1, which is 8070450751828131841.
constexpr uint64_t FACILITY_AND_MODULE = 3ull << 36 | 50ull << 28;

// The wire identifier from its fields; the message type and the flags never reach it.
TEST(Error_ID_Test, IdentifierLayout) {
  const struct {
    const char* label;
    Error_ID::Level level;
    Error_ID::Message_Type msg_type;
    uint64_t code;
    uint32_t flags;
    uint64_t expected;
  } cases[] = {
      {"serial as code", Error_ID::LV_ERROR, Error_ID::MT_BACKUP, 1, 0, 8070450751828131841u},
      {"info level", Error_ID::LV_INFO, Error_ID::MT_BACKUP, 6, 0, 3458764733400743942u},
      {"restore type changes nothing", Error_ID::LV_WARNING, Error_ID::MT_RESTORE, 12, 0,
       5764607742614437900u},
      {"flags change nothing", Error_ID::LV_WARNING, Error_ID::MT_BACKUP, 12, 0xffffffffu,
       5764607742614437900u},
      {"whole identifier as code", Error_ID::LV_ERROR, Error_ID::MT_RESTORE, 8070450751828131862u,
       0, 8070450751828131862u},
      {"code fills the low bits", Error_ID::LV_NONE, Error_ID::MT_NONE, 0xfffff, 0,
       FACILITY_AND_MODULE | 0xfffff},
      {"top level sets bit 63", static_cast<Error_ID::Level>(15), Error_ID::MT_BACKUP, 1, 0,
       0xfull << 60 | FACILITY_AND_MODULE | 1},
  };
  for (const auto& c : cases) {
    const Error_ID id(c.level, Error_ID::FL_AGENT, Error_ID::AG_VELMORA_XVN, c.msg_type, c.code,
                      c.flags);
    EXPECT_EQ(id.error(), c.expected) << c.label;
    EXPECT_EQ(id.msg_type(), c.msg_type) << c.label;
    EXPECT_EQ(id.flags(), c.flags) << c.label;
    // The code is read back exactly as passed in, even when it was a whole identifier with its
    // upper bits set.
    EXPECT_EQ(id.code(), c.code) << c.label;
  }
}

// Built again from its own identifier, an Error_ID yields the same number, whatever its type.
TEST(Error_ID_Test, RebuildingFromTheIdentifierIsStable) {
  const Error_ID first(Error_ID::LV_WARNING, Error_ID::FL_AGENT, Error_ID::AG_VELMORA_XVN,
                       Error_ID::MT_BACKUP, 17, 0);
  // The upper bits of first.error() equal the level, facility and module given beside it, so
  // laying them over each other must change nothing.
  const Error_ID again(first.level(), first.facility(), first.module(), Error_ID::MT_RESTORE,
                       first.error(), 0);
  EXPECT_EQ(again.error(), first.error());
  EXPECT_EQ(first.error(), 5764607742614437905u);
}

}  // namespace
