// A directory only this user can enter (0700), with files only this user can read (0600),
// removed with everything written into it when the object goes.
#pragma once

#include <string>
#include <vector>

namespace trevik_sim {

class Private_Dir {
 public:
  Private_Dir() = default;
  ~Private_Dir();
  Private_Dir(const Private_Dir&) = delete;
  Private_Dir& operator=(const Private_Dir&) = delete;

  // A fresh directory under $TMPDIR (or /tmp); false with `problem`.
  bool create(std::string& problem);
  // Writes a new file `name` (one path component) holding `content`.
  bool write_file(const std::string& name, const std::string& content, std::string& problem);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

}  // namespace trevik_sim
