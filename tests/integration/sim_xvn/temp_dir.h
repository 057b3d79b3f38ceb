// A directory of one test's own, removed with everything in it when the test is done.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace xvn_sim_test {

class Temp_Dir {
 public:
  Temp_Dir() {
    char tmpl[] = "/tmp/xvn-test-XXXXXX";
    if (::mkdtemp(tmpl))
      path_ = tmpl;
  }
  Temp_Dir(const Temp_Dir&) = delete;
  Temp_Dir& operator=(const Temp_Dir&) = delete;
  ~Temp_Dir() {
    std::error_code ec;
    if (!path_.empty())
      std::filesystem::remove_all(path_, ec);
  }

  // Empty when the directory could not be made.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace xvn_sim_test
