// pellar-rpc: hands one JSON-RPC request to a module's web-services handler, as the agent's
// web-services process does, and prints the reply.
//
//   pellar-rpc --handler list|login [PARAMS.json] [--module PATH]   (params on stdin without a
//   file) pellar-rpc --instances [--module PATH]
//
// Exit status: 0 for a result, 1 for an error reply (or no reply), 2 on bad input.

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "host/agent/instance_handler.h"
#include "host/bin/plugin_object.h"
#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "host/rpc/json_rpc_handler.h"

#ifndef PELLAR_DEFAULT_MODULE
#define PELLAR_DEFAULT_MODULE "libvelmoraxvn.so"
#endif

namespace {

constexpr int EXIT_ERROR_REPLY = 1;
constexpr int EXIT_BAD_INPUT = 2;

int bad_input(const std::string& what) {
  std::fprintf(stderr, "pellar-rpc: %s\n", what.c_str());
  return EXIT_BAD_INPUT;
}

int usage() {
  std::fprintf(stderr,
               "usage: pellar-rpc --handler list|login [PARAMS.json] [--module PATH]\n"
               "       pellar-rpc --instances [--module PATH]\n");
  return EXIT_BAD_INPUT;
}

// An empty `handler` means that none was asked for, and an empty `params_file` that the params
// come from stdin.
struct Options {
  std::string handler;
  std::string params_file;
  bool instances = false;
  std::string module;
};

bool parse_args(int argc, char** argv, Options& opts) {
  const char* env_module = std::getenv("VELMORAXVN_MODULE");
  // A variable that is set but empty counts as unset. This is only the starting value: a --module
  // argument read below replaces it.
  opts.module = (env_module && *env_module) ? env_module : PELLAR_DEFAULT_MODULE;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but stands last matches no branch and ends as bad usage, as
    // does a second file name.
    if (arg == "--handler" && i + 1 < argc)
      opts.handler = argv[++i];
    else if (arg == "--module" && i + 1 < argc)
      opts.module = argv[++i];
    else if (arg == "--instances")
      opts.instances = true;
    else if (!arg.starts_with("--") && opts.params_file.empty())
      opts.params_file = arg;
    else
      return false;
  }
  // Exactly one of the two modes must be chosen. With --instances and --handler both sides are
  // true, with neither both are false, and either way the arguments are refused.
  return opts.instances != !opts.handler.empty();
}

// Keeps the one reply the handler sends.
struct Reply_Channel : JSON_RPC_Channel {
  // Stays null until the handler sends something, which is how run_handler() tells a missing reply
  // from an error reply.
  JSON_RPC_Object_var reply;
  int send(JSON_RPC_Object_var obj) override {
    reply = std::move(obj);
    return 0;
  }
};

// Reads all the text before parsing it. On failure `error` names the source, the file or "stdin",
// so the caller can print it as it is.
bool read_params(const std::string& file, json_spirit::Value& params, std::string& error) {
  std::string text;
  if (file.empty()) {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(file);
    if (!in) {
      error = file + ": cannot be read: " + std::strerror(errno);
      return false;
    }
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  if (json_spirit::parse(text, params, &error))
    return true;
  error = (file.empty() ? std::string("stdin") : file) + ": " + error;
  return false;
}

int run_handler(void* module, const Options& opts) {
  const std::string name = opts.handler == "list"    ? "JSON_RPC_VelmoraXVN_List_Handler"
                           : opts.handler == "login" ? "JSON_RPC_VelmoraXVN_Login_Handler"
                                                     : "";
  // Checked before the params are read, so an unknown handler name gives the usage text at once
  // and doesn't wait for stdin.
  if (name.empty())
    return usage();
  json_spirit::Value params;
  std::string error;
  if (!read_params(opts.params_file, params, error))
    return bad_input(error);
  // The handler is destroyed through its twin, code of the module, when this function returns; the
  // module must still be loaded then.
  Plugin_Object<JSON_RPC_Handler> handler;
  if (!make_from(module, name, handler, error))
    return bad_input(error);

  auto req = std::make_shared<JSON_RPC_Request>();
  req->id = 1;
  // For `--handler list` the method is "velmoraxvn.list".
  req->method = "velmoraxvn." + opts.handler;
  req->params = std::move(params);
  auto channel = std::make_shared<Reply_Channel>();
  handler.object->handle_object(channel, req);
  // Looked at as soon as handle_object() returns, so only a reply sent by then counts.
  if (!channel->reply) {
    std::fprintf(stderr, "pellar-rpc: the handler sent no reply\n");
    return EXIT_ERROR_REPLY;
  }
  // The reply carries no secret: the handlers never put one into it.
  std::printf("%s\n", json_spirit::JSON_Dump(channel->reply->to_value(), true).c_str());
  // An error reply is printed like a result; only the exit status tells them apart.
  return channel->reply->type() == JSON_RPC_Object::TYPE_RESPONSE ? 0 : EXIT_ERROR_REPLY;
}

int run_instances(void* module) {
  Plugin_Object<Instance_Handler> handler;
  std::string error;
  if (!make_from(module, "VelmoraXVN_Instance_Handler", handler, error))
    return bad_input(error);
  Instance_Handler::Instances instances;
  if (handler.object->probe_instances(instances) != 0)
    return EXIT_ERROR_REPLY;
  json_spirit::Array out;
  for (const auto& [name, instance] : instances) {
    // Declared inside the loop so that no instance can show the state of the one before it.
    std::string state;
    handler.object->get_state(name.c_str(), state);
    out.push_back(json_spirit::Object{{"name", instance->name},
                                      {"type", instance->type},
                                      {"uuid", instance->uuid},
                                      {"options", instance->options},
                                      {"state", state}});
  }
  std::printf("%s\n", json_spirit::JSON_Dump(json_spirit::Value(std::move(out)), true).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  if (!parse_args(argc, argv, opts))
    return usage();
  // RTLD_NOW makes unresolved functions fail here, as bad input, and not in the middle of a
  // request. The module is never unloaded, so the twins can still run when the plug-in objects go.
  void* module = ::dlopen(opts.module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module)
    return bad_input(std::string("cannot load the module: ") + ::dlerror());
  return opts.instances ? run_instances(module) : run_handler(module, opts);
}
