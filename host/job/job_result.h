// What a job run leaves for the framework: results by key and the restore paths.
#pragma once

#include <string>
#include <vector>

#include "host/json/value.h"

struct Job_Result {
  // One backup set a restore read from.
  struct Restore_Path_Entry {
    std::string pool_uuid;
    std::string set_uuid;
    std::string resource_uuid;
    std::string path;
  };

  json_spirit::Object values;
  std::vector<Restore_Path_Entry> restore_paths;
};
