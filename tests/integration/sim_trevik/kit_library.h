// The disk kit loaded the way a servant loads it: dlopen of the built library, its eleven
// functions resolved by name, and a log callback that records every line it is given (the
// callback carries no context, so the record is one per test process).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qv_disk_lib.h"

namespace trevik_sim_test {

inline const char* const KIT_LIBRARY = QV_DISK_LIB_PATH;
inline const char* const CALL_LOG_VARIABLE = "QVDISKLIB_SIM_CALL_LOG";
inline const char* const FAULT_VARIABLE = "QVDISKLIB_SIM_FAULT";

struct Log_Line {
  int level = 0;
  std::string text;
  std::thread::id thread;
};

// Every line the kit logged since the last clear(), formatted as the module would.
class Log_Recorder {
 public:
  static void callback(int level, const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    std::lock_guard<std::mutex> lock(mutex());
    lines().push_back({level, std::move(text), std::this_thread::get_id()});
  }
  static std::vector<Log_Line> taken() {
    std::lock_guard<std::mutex> lock(mutex());
    return lines();
  }
  static void clear() {
    std::lock_guard<std::mutex> lock(mutex());
    lines().clear();
  }
  // True when a line containing `part` was logged.
  static bool has(const std::string& part) {
    for (const Log_Line& line : taken())
      if (line.text.find(part) != std::string::npos)
        return true;
    return false;
  }
  static std::string all() {
    std::string out;
    for (const Log_Line& line : taken())
      out += std::to_string(line.level) + " " + line.text + "\n";
    return out;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<Log_Line>& lines() {
    static std::vector<Log_Line> l;
    return l;
  }
};

// The loaded kit; unloaded (after qvdisklib_exit, so that none of its threads outlives it)
// when the object goes.
class Kit_Library {
 public:
  Kit_Library() = default;
  Kit_Library(const Kit_Library&) = delete;
  Kit_Library& operator=(const Kit_Library&) = delete;
  ~Kit_Library() {
    if (!handle_)
      return;
    if (exit)
      exit();
    dlclose(handle_);
  }

  // False with `error` when the library or one of its functions is missing.
  bool load(const char* path, std::string& error) {
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      error = dlerror();
      return false;
    }
    return resolve(init, "qvdisklib_init", error) && resolve(exit, "qvdisklib_exit", error) &&
           resolve(connect, "qvdisklib_connect", error) &&
           resolve(list_transport_modes, "qvdisklib_list_transport_modes", error) &&
           resolve(disconnect, "qvdisklib_disconnect", error) &&
           resolve(open, "qvdisklib_open", error) && resolve(close, "qvdisklib_close", error) &&
           resolve(cleanup, "qvdisklib_cleanup", error) && resolve(read, "qvdisklib_read", error) &&
           resolve(write, "qvdisklib_write", error) &&
           resolve(get_error_text, "qvdisklib_get_error_text", error);
  }

  // Init with the recording callback and a configuration file holding `config` (no file when
  // `config` is null).
  QV_ERR init_with(const char* config, const std::string& config_path) {
    if (config) {
      std::ofstream(config_path) << config;
      return init(nullptr, &Log_Recorder::callback, config_path.c_str(), KIT_LIBRARY);
    }
    return init(nullptr, &Log_Recorder::callback, "", KIT_LIBRARY);
  }

  qvdisklib_init_t init = nullptr;
  qvdisklib_exit_t exit = nullptr;
  qvdisklib_connect_t connect = nullptr;
  qvdisklib_list_transport_modes_t list_transport_modes = nullptr;
  qvdisklib_disconnect_t disconnect = nullptr;
  qvdisklib_open_t open = nullptr;
  qvdisklib_close_t close = nullptr;
  qvdisklib_cleanup_t cleanup = nullptr;
  qvdisklib_read_t read = nullptr;
  qvdisklib_write_t write = nullptr;
  qvdisklib_get_error_text_t get_error_text = nullptr;

 private:
  template <typename F>
  bool resolve(F& out, const char* name, std::string& error) {
    out = reinterpret_cast<F>(dlsym(handle_, name));
    if (!out)
      error = std::string("missing ") + name;
    return out != nullptr;
  }

  void* handle_ = nullptr;
};

// Sets an environment variable for one scope and takes it away afterwards.
class Scoped_Env {
 public:
  Scoped_Env(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~Scoped_Env() { ::unsetenv(name_); }
  Scoped_Env(const Scoped_Env&) = delete;
  Scoped_Env& operator=(const Scoped_Env&) = delete;

 private:
  const char* name_;
};

// The lines of a text file.
inline std::vector<std::string> file_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Connect parameters over texts the test keeps alive.
struct Connect_Texts {
  std::string vm_id = "vm-disks-01";
  std::string server = "127.0.0.1";
  uint16_t port = 0;
  std::string cert;  // empty: null pointer
  std::string access_key;
  std::string secret_key;
  qvdisklib_cred_type cred_type = QVDISKLIB_CRED_AK_SK;
  qvdisklib_platform_type platform_type = QVDISKLIB_PLATFORM_XVN;

  qvdisklib_connect_params params() {
    qvdisklib_connect_params p{};
    p.vm_id = vm_id.data();
    p.server_name = server.data();
    p.port = port;
    p.cert = cert.empty() ? nullptr : cert.data();
    p.cred_type = cred_type;
    p.platform_type = platform_type;
    p.creds.ak_sk.access_key = access_key.data();
    p.creds.ak_sk.secret_key = secret_key.data();
    return p;
  }
};

}  // namespace trevik_sim_test
