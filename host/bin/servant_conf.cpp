/*
 * Turns a JSON file into a lookup from a method name to the module path and factory name that
 * serve it. load() comes first and keeps the whole object; find() then checks just the entry it is
 * asked for, so a malformed entry shows up when its own method is looked up. Both put the file's
 * path into `error`.
 */
#include "host/bin/servant_conf.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/json/object_get.h"
#include "host/json/parse.h"

bool Servant_Conf::load(const std::string& path, std::string& error) {
  path_ = path;
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  json_spirit::Value conf;
  std::string why;
  if (!json_spirit::parse(text.str(), conf, &why)) {
    error = path + ": " + why;
    return false;
  }
  if (conf.type() != json_spirit::obj_type) {
    error = path + ": not a JSON object of methods";
    return false;
  }
  methods_ = std::move(conf.get_obj());
  return true;
}

bool Servant_Conf::find(const std::string& method, Servant_Conf_Entry& out,
                        std::string& error) const {
  const json_spirit::Object* entry = json_spirit::object_get_object(methods_, method);
  if (!entry) {
    error = "no servant for the method \"" + method + "\" in " + path_;
    return false;
  }
  const std::string* module = json_spirit::object_get_str(*entry, "module");
  const std::string* factory = json_spirit::object_get_str(*entry, "factory");
  // A missing key and an empty string are refused alike, before `out` is touched.
  if (!module || module->empty() || !factory || factory->empty()) {
    error = path_ + ": the servant of \"" + method + "\" needs a \"module\" and a \"factory\"";
    return false;
  }
  static constexpr std::string_view make_prefix = "_make_";
  out.module = *module;
  // "_make_Foo" and "Foo" both come out as "Foo".
  out.factory_name =
      factory->starts_with(make_prefix) ? factory->substr(make_prefix.size()) : *factory;
  return true;
}
