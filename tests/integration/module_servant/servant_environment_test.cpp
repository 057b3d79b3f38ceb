// A servant prepared by the job side, run for real through the built starter and the test
// handler module: the disk kit's environment as the child sees it.

#include <filesystem>
#include <fstream>

#include "host/base/product_paths.h"
#include "module/servant/servant.h"
#include "tests/integration/host_servant/servant_fixture.h"
#include "tests/support/temp_root.h"

PELLAR_TEST_TEMP_ROOT();

namespace {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

class Prepared_Servant : public Servant_Test {
 protected:
  void SetUp() override {
    Servant_Test::SetUp();
    // Where the job side looks for the launcher and this module's servant configuration.
    bin_dir_.emplace("PELLAR_BIN_DIR", STARTER_DIR);
    const std::string conf =
        product_path("/etc/opt/tovrane/pellar3/$COMPONENT/servant") + "/velmoraxvn/svc.conf";
    std::filesystem::create_directories(std::filesystem::path(conf).parent_path());
    std::ofstream(conf) << default_conf();
  }
  std::optional<Scoped_Env> bin_dir_;
};

TEST_F(Prepared_Servant, ChildSeesTheKitDirectoryFirstAndTheKitPathsExactly) {
  const Scoped_Env library_path("LD_LIBRARY_PATH", std::string("/usr/lib/inherited"));
  const Scoped_Env conf_path("TREVIK_CONF_PATH", std::string("/inherited/kit.conf"));
  const Scoped_Env lib_path("TREVIK_LIB_PATH", std::string("/inherited/lib.so"));
  ASSERT_TRUE(velmoraxvn::init_servant(servant_, "6.10.0", "/run/job-7.conf", "vm-web", log_));

  const Object result = result_of(
      run(Object{{"env", Array{"LD_LIBRARY_PATH", "TREVIK_CONF_PATH", "TREVIK_LIB_PATH"}}}));
  ASSERT_EQ(result.count("env"), 1u);
  const Object& env = result.at("env").get_obj();
  const std::string kit_dir = product_path("/opt/tovrane/pellar3/trevik/6.10.0");
  EXPECT_EQ(env.at("LD_LIBRARY_PATH").get_str().rfind(kit_dir + ":", 0), 0u)
      << env.at("LD_LIBRARY_PATH").get_str();
  EXPECT_EQ(env.at("TREVIK_CONF_PATH"), Value("/run/job-7.conf"));
  EXPECT_EQ(env.at("TREVIK_LIB_PATH"), Value(kit_dir + "/libqv_disk_lib.so"));
}

}  // namespace
