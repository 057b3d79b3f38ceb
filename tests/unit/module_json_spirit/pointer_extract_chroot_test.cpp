#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "extract_test_support.h"
#include "host/json/value.h"
#include "module/json_spirit/flags.h"
#include "module/json_spirit/pointer_extractor.h"

namespace {

using json_spirit::FG_NOTHROW;
using json_spirit::FG_THROW;
using json_spirit::JSON_Pointer_Extractor;
using json_spirit::Object;
using json_spirit::pextract;
using json_spirit::pextract_or_throw;
using json_spirit::Value;

// A snapshot-like answer. "/memory" holds decoys of the top-level "/size_mb" and "/cpu", so
// that a read from the wrong root gives a wrong number instead of passing by luck.
const Value snapshot = extract_test::parsed(R"({"id": "snap-1", "size_mb": 1,
    "memory": {"size_mb": 4096, "cpu": {"cores": 99}}, "cpu": {"cores": 4},
    "vmconf": {"hardware_option": {"cpu": {"sockets": 2}}, "name": "conf"},
    "disks": [{"name": "d0"}]})");

std::string missing(const std::string& full_path) {
  return "JSON Pointer path '" + full_path + "' not exist in JSON!";
}

struct Failing_step {
  const char* name;
  std::vector<std::string> roots;  // relative moves made first
  std::string path;
  bool move;  // the step is a relative chroot rather than a read
  std::string message;
};

TEST(PointerExtractChroot, ThrowingStepNamesTheFullPath) {
  const Failing_step cases[] = {
      {"at_the_document", {}, "/label", false, "JSON Pointer path '/label' not exist in JSON!"},
      {"below_a_moved_root",
       {"/memory"},
       "/size_gb",
       false,
       "JSON Pointer path '/memory/size_gb' not exist in JSON!"},
      {"below_two_moves",
       {"/vmconf", "/hardware_option"},
       "/cpu/cores",
       false,
       missing("/vmconf/hardware_option/cpu/cores")},
      {"below_an_element", {"/disks/0"}, "/size", false, missing("/disks/0/size")},
      {"move_at_the_document", {}, "/drive", true, missing("/drive")},
      {"move_below_a_moved_root", {"/memory"}, "/drive", true, missing("/memory/drive")},
  };
  for (const Failing_step& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = pextract_or_throw(snapshot);
    for (const std::string& root : c.roots)
      e.chroot(root);
    std::string target = "unchanged";
    try {
      if (c.move) {
        e.chroot(c.path);
      } else {
        e(c.path, target);
      }
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::domain_error& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    EXPECT_EQ(target, "unchanged");
  }
}

TEST(PointerExtractChroot, RelativeMovesAccumulate) {
  Object hardware;
  std::string name;
  int sockets = 0;
  auto e = pextract_or_throw(snapshot);
  e.chroot("/vmconf")("/hardware_option", hardware)("/name", name);
  EXPECT_EQ(Value(hardware), snapshot.get_obj().at("vmconf").get_obj().at("hardware_option"));
  EXPECT_EQ(name, "conf");
  e.chroot("/hardware_option")("/cpu/sockets", sockets);
  EXPECT_EQ(sockets, 2);
  EXPECT_EQ(e.abs_path("/cpu"), "/vmconf/hardware_option/cpu");
}

TEST(PointerExtractChroot, ChrootAbsAndNoChrootStartFromTheDocument) {
  int memory_cores = 0;
  int cores = 0;
  int size = 0;
  auto e = pextract_or_throw(snapshot);
  e.chroot("/memory")("/cpu/cores", memory_cores).chroot_abs("/cpu")("/cores", cores);
  EXPECT_EQ(memory_cores, 99);
  EXPECT_EQ(cores, 4);
  EXPECT_EQ(e.abs_path("/cores"), "/cpu/cores");
  e.no_chroot()("/size_mb", size);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(e.abs_path("/size_mb"), "/size_mb");
}

// The CD-ROM reader: a drive is optional, and its fields keep their defaults when it is absent.
// The mark stays until the extractor is moved again from the document.
TEST(PointerExtractChroot, FailedMoveMarksUntilMovedFromTheDocument) {
  using Extractor = JSON_Pointer_Extractor<const Value>;
  const struct {
    const char* name;
    std::function<void(Extractor&)> move;
    const char* id;
  } clearings[] = {
      {"no_chroot", [](Extractor& e) { e.no_chroot(); }, "cd0"},
      {"chroot_abs", [](Extractor& e) { e.chroot_abs("/media"); }, "m0"},
  };
  const Value cdrom = extract_test::parsed(R"({"id": "cd0", "media": {"id": "m0"}})");
  for (const auto& c : clearings) {
    SCOPED_TRACE(c.name);
    std::string id;
    std::string path = "no path";
    std::string datastore = "no datastore";
    auto e = pextract_or_throw(cdrom);
    EXPECT_NO_THROW(e("/id", id).throwable(false).chroot("/drive")("/path", path)(
        "/datastore_id", datastore)("/id", id));
    EXPECT_EQ(path, "no path");
    EXPECT_EQ(datastore, "no datastore");
    EXPECT_EQ(id, "cd0");
    EXPECT_TRUE(e.is_broken("/path", FG_NOTHROW));

    c.move(e);
    EXPECT_FALSE(e.is_broken("/id", FG_THROW));
    id.clear();
    e.throwable(true)("/id", id);
    EXPECT_EQ(id, c.id);
  }
}

// While marked, nothing is read from the root that is still current, though the paths exist
// there, nor is the root moved below it; a required step is reported by the path it wanted.
TEST(PointerExtractChroot, MarkSkipsStepsThatWouldReadTheWrongRoot) {
  int size = 0;
  auto e = pextract_or_throw(snapshot);
  e.chroot("/memory").chroot("/drive", FG_NOTHROW);
  EXPECT_TRUE(e.is_broken("/size_mb", FG_NOTHROW));

  e("/size_mb", size, FG_NOTHROW).chroot("/cpu", FG_NOTHROW)("/cores", size, FG_NOTHROW);
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(e.is_broken("/cores", FG_NOTHROW));
  EXPECT_EQ(e.abs_path("/cores"), "/memory/cores");

  try {
    e("/size_mb", size);
    ADD_FAILURE() << "a required step on a marked extractor was skipped silently";
  } catch (const std::domain_error& error) {
    EXPECT_EQ(error.what(), missing("/memory/size_mb"));
  }
  EXPECT_THROW(e.chroot("/cpu"), std::domain_error);
  EXPECT_EQ(size, 0);
}

// The snapshot reader: sibling groups by chroot_abs, an optional one (explicit non-throwing
// flags) only marks, and no_chroot returns to the document for the remaining fields.
TEST(PointerExtractChroot, OptionalSiblingGroupOnlyMarks) {
  int memory = 0;
  int cores = 0;
  std::string mode = "legacy";
  std::string id;
  EXPECT_NO_THROW(pextract_or_throw(snapshot)
                      .chroot("/memory")("/size_mb", memory)
                      .chroot_abs("/cpu")("/cores", cores)
                      .chroot_abs("/bios", FG_NOTHROW)("/mode", mode, FG_NOTHROW)
                      .no_chroot()("/id", id));
  EXPECT_EQ(memory, 4096);
  EXPECT_EQ(cores, 4);
  EXPECT_EQ(mode, "legacy");
  EXPECT_EQ(id, "snap-1");
}

TEST(PointerExtractChroot, ObjectDocument) {
  const Object& doc = snapshot.get_obj();
  double memory = 0;
  double cores = 0;
  std::string id;
  auto e = pextract_or_throw(doc);
  e("/id", id).chroot("/memory")("/size_mb", memory).chroot_abs("/cpu")("/cores", cores);
  EXPECT_EQ(id, "snap-1");
  EXPECT_EQ(memory, 4096.0);
  EXPECT_EQ(cores, 4.0);
  try {
    e("/threads", cores);
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::domain_error& error) {
    EXPECT_EQ(error.what(), missing("/cpu/threads"));
  }
  EXPECT_NO_THROW(pextract(doc).chroot("/bios")("/mode", id));
  EXPECT_EQ(id, "snap-1");
}

}  // namespace
