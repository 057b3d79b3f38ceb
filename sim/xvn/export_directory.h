// The directory an nbdkit serves in its file plugin's dir= mode: one symbolic link per export,
// named as the client asks for it and pointing at the disk file it stands for. The plugin
// follows the links, so a write through a read-write export lands in the disk file itself.
// The directory and its links go away with the object; the disk files stay.
#pragma once

#include <string>

class Export_Directory {
 public:
  explicit Export_Directory(std::string path) : path_(std::move(path)) {}
  Export_Directory(const Export_Directory&) = delete;
  Export_Directory& operator=(const Export_Directory&) = delete;
  ~Export_Directory();

  const std::string& path() const { return path_; }
  // Makes the directory afresh (what an earlier run left there is removed); false (logged).
  bool make();
  // Adds the link `name` -> `target`, replacing one of that name that points elsewhere;
  // false (logged).
  bool link(const std::string& name, const std::string& target);

 private:
  std::string path_;
  bool made_ = false;
};
