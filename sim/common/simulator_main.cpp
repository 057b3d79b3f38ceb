#include "sim/common/simulator_main.h"

#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <ace/Log_Msg.h>

#include "host/base/fd_cloexec.h"
#include "host/base/product_paths.h"
#include "sim/common/chunked_bodies.h"
#include "sim/common/port_file.h"
#include "sim/common/stop_signals.h"

namespace {

constexpr int EXIT_START_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr unsigned STATE_DIR_MODE = 0700;

// The listening socket may take over a port left in TIME_WAIT by an earlier run, but never
// share one with a live server: httplib's default SO_REUSEPORT would let two simulators on
// one port split the requests between them. Close-on-exec keeps it out of any child.
void listening_socket_options(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  enable_fd_cloexec(sock);
}

std::unique_ptr<httplib::Server> make_server(const Sim_Options& options, const char* name) {
  std::unique_ptr<httplib::Server> server;
  if (options.tls())
    server =
        std::make_unique<httplib::SSLServer>(options.tls_cert.c_str(), options.tls_key.c_str());
  else
    server = std::make_unique<httplib::Server>();
  if (!server->is_valid()) {
    ACE_ERROR((LM_ERROR, "%s: failed to load the TLS certificate %s or its key %s.\n", name,
               options.tls_cert.c_str(), options.tls_key.c_str()));
    return nullptr;
  }
  server->set_socket_options(listening_socket_options);
  // Without it a TLS handshake's last flight waits for the client's delayed ACK (about 40 ms
  // a connection), and every HTTPS request seems that much slower than the server is.
  server->set_tcp_nodelay(true);
  read_chunked_bodies_of_every_method(*server);
  return server;
}

// The bound port, or -1 (logged).
int bind_server(httplib::Server& server, const Listen_Address& listen, const char* name) {
  int port = listen.port;
  if (port == 0)
    port = server.bind_to_any_port(listen.host);
  else if (!server.bind_to_port(listen.host, port))
    port = -1;
  if (port <= 0) {
    ACE_ERROR((LM_ERROR, "%s: failed to listen on %s:%d; is the port in use?\n", name,
               listen.host.c_str(), listen.port));
    return -1;
  }
  return port;
}

// Serves on a worker thread while this thread waits for a stop signal; true when a signal
// ended the serving, false when the server gave up by itself.
bool serve_until_stopped(httplib::Server& server, Stop_Signals& signals, Sim_Application& app) {
  std::atomic<bool> finished{false};
  std::jthread worker([&] {
    server.listen_after_bind();
    finished = true;
  });
  int signo = 0;
  while (signo == 0 && !finished)
    signo = signals.wait(std::chrono::milliseconds(100));
  if (signo == 0)
    return false;
  ACE_DEBUG((LM_INFO, "%s: signal %d, stopping.\n", app.name(), signo));
  app.stopping();
  // A stop before the server's loop has begun would be lost; it begins at once after bind.
  while (!server.is_running() && !finished)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!finished)
    server.stop();
  return true;
}

}  // namespace

Sim_Application::~Sim_Application() = default;

int run_simulator(int argc, char** argv, Sim_Application& app) {
  Stop_Signals signals;
  Sim_Options options;
  const std::vector<Sim_Extra_Option> extra = app.extra_options();
  std::string error;
  if (!parse_sim_options(argc, argv, extra, options, error)) {
    std::fprintf(stderr, "%s: %s\n%s\n", app.name(), error.c_str(),
                 sim_usage(app.name(), extra).c_str());
    return EXIT_USAGE;
  }
  if (!options.state_dir.empty() && !make_directories(options.state_dir, STATE_DIR_MODE))
    return EXIT_START_FAILED;
  std::unique_ptr<httplib::Server> server = make_server(options, app.name());
  if (!server || !app.install(options, *server))
    return EXIT_START_FAILED;
  const int port = bind_server(*server, options.listen, app.name());
  if (port < 0)
    return EXIT_START_FAILED;
  if (!options.port_file.empty() && !write_port_file(options.port_file, port))
    return EXIT_START_FAILED;
  ACE_DEBUG((LM_INFO, "%s: listening on %s:%d (%s).\n", app.name(), options.listen.host.c_str(),
             port, options.tls() ? "https" : "http"));
  if (!serve_until_stopped(*server, signals, app)) {
    ACE_ERROR((LM_ERROR, "%s: the server stopped serving by itself.\n", app.name()));
    return EXIT_START_FAILED;
  }
  return 0;
}
