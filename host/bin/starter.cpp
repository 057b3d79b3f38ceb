// starter: runs one servant, as a child process of the host's servant scheduler.
//
//   starter -f SERVANT_CONF -n NAME
//
// Reads one JSON-RPC request line from stdin, hands it to the module handler that the
// configuration file names for its method, and writes the handler's first reply as one line
// to stdout. Every log record goes to stderr as one line ("PRIORITY|text"). The request is
// never logged: it carries the decrypted platform login.
//
// Exit status: 0 when a reply was sent, 1 when none was, 2 on bad input or configuration.

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <ace/Log_Msg.h>

#include "host/agent/simple_reactor.h"
#include "host/base/fd_write.h"
#include "host/base/secure_memory.h"
#include "host/bin/plugin_object.h"
#include "host/bin/servant_conf.h"
#include "host/bin/starter_log.h"
#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "host/rpc/json_rpc_handler.h"

namespace {

constexpr int EXIT_NO_REPLY = 1;
constexpr int EXIT_BAD_INPUT = 2;
constexpr size_t MAX_REQUEST_BYTES = size_t{64} << 20;

int bad_input(const std::string& what) {
  ACE_ERROR((LM_ERROR, "starter: %s\n", what.c_str()));
  return EXIT_BAD_INPUT;
}

struct Options {
  std::string conf_file;
  std::string name;
};

bool parse_args(int argc, char** argv, Options& opts) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "-f")
      opts.conf_file = argv[i + 1];
    else if (flag == "-n")
      opts.name = argv[i + 1];
    else
      return false;
  }
  return argc % 2 == 1 && !opts.conf_file.empty() && !opts.name.empty();
}

// The request line holds the platform secret: wiped when it is no longer needed.
struct Request_Text {
  std::string text;
  Request_Text() = default;
  Request_Text(const Request_Text&) = delete;
  Request_Text& operator=(const Request_Text&) = delete;
  ~Request_Text() { secure_memset(text.data(), 0, text.size()); }
};

// Makes room for `more` bytes; the old buffer is wiped before it is freed.
void reserve_wiped(std::string& text, size_t more) {
  if (text.size() + more <= text.capacity())
    return;
  std::string bigger;
  bigger.reserve(std::max(text.capacity() * 2, text.size() + more));
  bigger = text;
  secure_memset(text.data(), 0, text.size());
  text.swap(bigger);
}

// Reads stdin up to its first newline (or its end); what follows the line is ignored. False
// when there is no line or it is too long.
bool read_request_line(Request_Text& line, std::string& error) {
  struct Wiped_Buffer {
    char data[64 * 1024];
    ~Wiped_Buffer() { secure_memset(data, 0, sizeof data); }
  } buffer;
  char* const buf = buffer.data;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buffer.data);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      error = std::string("cannot read the request from stdin: ") + std::strerror(errno);
      return false;
    }
    const std::string_view chunk(buf, static_cast<size_t>(n));
    const size_t nl = chunk.find('\n');
    const std::string_view part = chunk.substr(0, nl);
    if (line.text.size() + part.size() > MAX_REQUEST_BYTES) {
      error = "the request on stdin is longer than " + std::to_string(MAX_REQUEST_BYTES) + " bytes";
      return false;
    }
    reserve_wiped(line.text, part.size());
    line.text.append(part);
    if (n == 0 || nl != std::string_view::npos)
      break;
  }
  if (line.text.empty()) {
    error = "no request on stdin";
    return false;
  }
  return true;
}

std::shared_ptr<JSON_RPC_Request> read_request(std::string& error) {
  Request_Text line;
  if (!read_request_line(line, error))
    return nullptr;
  json_spirit::Value value;
  std::string why;
  if (!json_spirit::parse(line.text, value, &why)) {
    error = "the request on stdin is not JSON: " + why;
    return nullptr;
  }
  JSON_RPC_Object_var obj = json_rpc_from_value(value, &why);
  if (!obj) {
    error = "the request on stdin is not JSON-RPC: " + why;
    return nullptr;
  }
  auto request = std::dynamic_pointer_cast<JSON_RPC_Request>(obj);
  if (!request || obj->type() != JSON_RPC_Object::TYPE_REQUEST)
    error = "the object on stdin is not a JSON-RPC request";
  return request;
}

// Writes the handler's first reply to stdout as one line; later ones are refused.
class Stdout_Channel : public JSON_RPC_Channel {
 public:
  int send(JSON_RPC_Object_var obj) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sent_) {
      ACE_ERROR((LM_WARNING, "starter: the handler answered again; only its first reply counts\n"));
      return -1;
    }
    if (!obj)
      return -1;
    json_spirit::JSON_Dump dump(obj->to_value());
    if (!dump.ok()) {
      ACE_ERROR((LM_ERROR, "starter: the handler's reply cannot be written as JSON\n"));
      return -1;
    }
    if (!write_all(STDOUT_FILENO, dump.str() + "\n")) {
      ACE_ERROR((LM_ERROR, "starter: cannot write the reply to stdout, errno=%d, %m\n", errno));
      return -1;
    }
    sent_ = true;
    return 0;
  }

  bool sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  bool sent_ = false;
};

// Serves the request with the handler; whether a reply went out.
bool serve(JSON_RPC_Handler& handler, const std::shared_ptr<JSON_RPC_Request>& request,
           const std::string& method) {
  auto channel = std::make_shared<Stdout_Channel>();
  try {
    handler.handle_object(channel, request);
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, "starter: the servant of \"%s\" failed: %s\n", method.c_str(), e.what()));
  } catch (...) {
    ACE_ERROR((LM_ERROR, "starter: the servant of \"%s\" failed with an unknown exception\n",
               method.c_str()));
  }
  if (!channel->sent())
    ACE_ERROR((LM_ERROR, "starter: the servant of \"%s\" sent no reply\n", method.c_str()));
  return channel->sent();
}

// The reactor's thread lives while the handler does: the servants' lease timers run on it.
struct Reactor_Guard {
  ~Reactor_Guard() { Simple_Reactor::instance()->close(); }
};

int run(const Options& opts, int argc, char** argv) {
  Servant_Conf conf;
  std::string error;
  if (!conf.load(opts.conf_file, error))
    return bad_input(error);
  std::shared_ptr<JSON_RPC_Request> request = read_request(error);
  if (!request)
    return bad_input(error);
  Servant_Conf_Entry entry;
  if (!conf.find(request->method, entry, error))
    return bad_input(error);

  void* module = ::dlopen(entry.module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module)
    return bad_input(std::string("cannot load the module: ") + ::dlerror());

  Reactor_Guard reactor_guard;
  if (Simple_Reactor::instance()->open() != 0)
    return EXIT_NO_REPLY;  // logged by the reactor
  bool replied = false;
  {
    Plugin_Object<JSON_RPC_Handler> handler;
    if (!make_from(module, entry.factory_name, handler, error))
      return bad_input(error);
    if (handler.object->init(argc, argv) != 0) {
      ACE_ERROR((LM_ERROR, "starter: the servant of \"%s\" failed to initialise\n",
                 request->method.c_str()));
      return EXIT_NO_REPLY;
    }
    replied = serve(*handler.object, request, request->method);
    handler.object->fini();
  }
  return replied ? 0 : EXIT_NO_REPLY;
}

}  // namespace

int main(int argc, char** argv) {
  Starter_Log log;
  Options opts;
  if (!parse_args(argc, argv, opts))
    return bad_input("usage: starter -f SERVANT_CONF -n NAME");
  return run(opts, argc, argv);
}
