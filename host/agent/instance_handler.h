// The agent's view of what a module can protect on this host: each module's instance handler
// lists its "instances" (a database server, a platform proxy...), reports their states and
// takes the logons the operator gives for them.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/host_api.h"
#include "host/json/value.h"

// One protectable instance as a handler reports it.
class PELLAR_HOST_API Instance {
 public:
  virtual ~Instance();

  std::string type;  // the handler's kind, e.g. its name
  std::string name;  // unique among the handler's instances; the key in the probe map
  std::string uuid;  // empty when the instance has none of its own
  json_spirit::Object options;
  json_spirit::Object logon_options;
};

class PELLAR_HOST_API Instance_Handler {
 public:
  using Instances = std::map<std::string, std::shared_ptr<Instance>>;

  explicit Instance_Handler(const char* name);
  virtual ~Instance_Handler();

  // Once after the handler is made and before any other call; 0 or -1. Default: 0.
  virtual int init(int argc, char** argv);
  // Once before the handler is destroyed; 0 or -1. Default: 0.
  virtual int fini();
  // Stores every instance the handler finds under its name, replacing entries of the same
  // name and leaving the others alone; 0 or -1. Default: finds nothing, 0.
  virtual int probe_instances(Instances& instances);
  // Sets `state` to the named instance's state and returns it. Default: "unknown".
  virtual std::string& get_state(const char* name, std::string& state);
  // Fills `states` (instance name to state) for every instance the handler knows; 0 or -1.
  // Default: leaves `states` as it is, 0.
  virtual int get_states(std::map<std::string, std::string>& states);
  // Logs on to the named instance with a user and a password (either may be null) and the
  // instance's logon options; 0 or -1. Default: -1, the handler takes no logons.
  virtual int logon(const char* name, const char* user, const char* password,
                    const json_spirit::Object* options);
  // Ends a logon to the named instance; 0 or -1. Default: 0.
  virtual int logoff(const char* name);
  // Replaces the named instance's options with `options` for a user and a password; 0 or -1.
  // Default: -1, the handler keeps no options.
  virtual int update_options(const char* name, const char* user, const char* password,
                             json_spirit::Object& options);

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Destroys what a module's factory made; the module stores it in the slot it is given.
typedef void (*Instance_Handler_Exterminator)(void*);
