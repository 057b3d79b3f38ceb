// Servants of the module run as the job side runs them: a servant prepared by init_servant and
// started through the built starter, which finds the module's servant configuration and the
// disk kit under the product's folders (PELLAR_BIN_DIR names the starter's).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/base/product_paths.h"
#include "host/json/value.h"
#include "host/rpc/json_rpc_object.h"
#include "host/servant/servant.h"
#include "host/servant/servant_process.h"
#include "module/servant/servant.h"
#include "module/trevik/trevik_params.h"
#include "tests/integration/host_servant/servant_fixture.h"
#include "tests/support/temp_root.h"

namespace servant_child_test {

inline constexpr const char* KIT_VERSION = "6.10.0";

// The product's folders as an installation lays them out, for the time of one test.
class Servant_Child_Launcher {
 public:
  // False (with a test failure) when the folders or the kit's configuration can't be made.
  bool prepare() {
    bin_dir_.emplace("PELLAR_BIN_DIR", STARTER_DIR);
    namespace fs = std::filesystem;
    const fs::path conf =
        product_path("/etc/opt/tovrane/pellar3/$COMPONENT/servant") + "/velmoraxvn/svc.conf";
    std::error_code ec;
    fs::create_directories(conf.parent_path(), ec);
    EXPECT_FALSE(ec) << conf << ": " << ec.message();
    fs::copy_file(VELMORAXVN_SERVANT_CONF, conf, fs::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << conf << ": " << ec.message();
    const fs::path kit_dir =
        product_path(std::string("/opt/tovrane/pellar3/trevik/") + KIT_VERSION);
    fs::create_directories(kit_dir, ec);
    fs::create_symlink(QV_DISK_LIB_PATH, kit_dir / "libqv_disk_lib.so", ec);  // may exist
    // The child's two kit paths come from the servant, never from this process.
    kit_lib_.emplace("TREVIK_LIB_PATH", std::nullopt);
    kit_conf_.emplace("TREVIK_CONF_PATH", std::nullopt);
    velmoraxvn::TREVIK_Params params;
    params.log_level = velmoraxvn::log_level(velmoraxvn::Log_Level::INFO);
    const bool written = velmoraxvn::prepare_trevik_params(kit_conf_path_.c_str(), params);
    EXPECT_TRUE(written) << kit_conf_path_;
    return !::testing::Test::HasFailure();
  }

  // One request of `method` with `params` through a child servant named `name`; its reply.
  JSON_RPC_Object_var run(const std::string& method, json_spirit::Object params,
                          const std::string& name, int id) {
    Servant servant;
    EXPECT_TRUE(velmoraxvn::init_servant(servant, KIT_VERSION, kit_conf_path_, name, log_));
    JSON_RPC_Request request;
    request.method = method;
    request.id = id;
    request.params = std::move(params);
    return run_servant_process(servant, request);
  }

  // How many lines the children logged that hold `text`.
  size_t lines_holding(const std::string& text) const {
    size_t n = 0;
    for (const auto& line : log_->lines())
      if (line.text.find(text) != std::string::npos)
        ++n;
    return n;
  }

 private:
  std::optional<Scoped_Env> bin_dir_, kit_lib_, kit_conf_;
  std::string kit_conf_path_ = Temp_Root_Environment::root() + "/servant-trevik.conf";
  std::shared_ptr<Recording_Log> log_ = std::make_shared<Recording_Log>();
};

}  // namespace servant_child_test
