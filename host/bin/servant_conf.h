// The servant configuration file `starter` reads: a JSON object that maps a JSON-RPC method
// to the module handler serving it,
//
//   {"velmoraxvn.servant.backup": {"module": "/path/libvelmoraxvn.so",
//                                  "factory": "_make_VelmoraXVN_Backup_Servant_Handler"}}
//
// "module" is handed to dlopen as it stands; "factory" is the factory's exported symbol (the
// "_make_" in front may be left out).
#pragma once

#include <string>

#include "host/json/value.h"

struct Servant_Conf_Entry {
  std::string module;
  std::string factory_name;  // without "_make_"
};

class Servant_Conf {
 public:
  // False with `error` set when the file can't be read or is not a JSON object.
  bool load(const std::string& path, std::string& error);
  // False with `error` set when no well-formed entry serves `method`.
  bool find(const std::string& method, Servant_Conf_Entry& out, std::string& error) const;

 private:
  std::string path_;
  json_spirit::Object methods_;
};
