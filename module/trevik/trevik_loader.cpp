// The loader and the kit's function table. The table and the library handle are this file's
// alone: the rest of the module reaches the kit through trevik_kit.h, whose calls refuse to
// run until a load has fully succeeded.

#include "module/trevik/trevik_loader.h"

#include <ace/Log_Msg.h>
#include <ace/OS_NS_dlfcn.h>

#include <string>

#include "host/base/environment.h"
#include "module/trevik/trevik_kit.h"
#include "module/trevik/trevik_log_bridge.h"
#include "qv_disk_lib.h"

namespace velmoraxvn {
namespace {

// RTLD_LAZY | RTLD_GLOBAL: the kit's own dependencies may look its symbols up globally.
constexpr int TREVIK_DLOPEN_FLAGS = 0x101;

// Set only once every step of a load succeeded, so a set handle means a usable kit.
ACE_SHLIB_HANDLE trevik_handle = ACE_SHLIB_INVALID_HANDLE;

qvdisklib_init_t trevik_init = nullptr;
qvdisklib_exit_t trevik_exit = nullptr;
qvdisklib_connect_t trevik_connect = nullptr;
qvdisklib_list_transport_modes_t trevik_list_transport_modes = nullptr;
qvdisklib_disconnect_t trevik_disconnect = nullptr;
qvdisklib_open_t trevik_open = nullptr;
qvdisklib_close_t trevik_close = nullptr;
qvdisklib_cleanup_t trevik_cleanup = nullptr;
qvdisklib_read_t trevik_read = nullptr;
qvdisklib_write_t trevik_write = nullptr;
qvdisklib_get_error_text_t trevik_get_error_text = nullptr;

bool loaded() {
  return trevik_handle != ACE_SHLIB_INVALID_HANDLE;
}

void clear_functions() {
  trevik_init = nullptr;
  trevik_exit = nullptr;
  trevik_connect = nullptr;
  trevik_list_transport_modes = nullptr;
  trevik_disconnect = nullptr;
  trevik_open = nullptr;
  trevik_close = nullptr;
  trevik_cleanup = nullptr;
  trevik_read = nullptr;
  trevik_write = nullptr;
  trevik_get_error_text = nullptr;
}

// The dynamic loader's last error; never null, so it can go into a "%s".
const char* dl_error_text() {
  const char* text = ACE_OS::dlerror();
  return text ? text : "";
}

// The value of environment variable `name`; empty when it is unset or empty (the two mean the
// same to the loader).
std::string env_text(const char* name) {
  std::string value;
  get_env_r(name, value);
  return value;
}

template <typename Function>
bool resolve(ACE_SHLIB_HANDLE handle, const char* name, Function& slot) {
  void* symbol = ACE_OS::dlsym(handle, name);
  if (!symbol) {
    ACE_ERROR((LM_ERROR, "Failed to load TREVIK symbol %s!\n", name));
    return false;
  }
  slot = reinterpret_cast<Function>(symbol);
  return true;
}

// Every function the kit must offer, in the kit header's order; the first one missing stops
// the load, even those the module never calls: a kit without them is not the kit the module
// was built for.
bool resolve_functions(ACE_SHLIB_HANDLE h) {
  return resolve(h, "qvdisklib_init", trevik_init) && resolve(h, "qvdisklib_exit", trevik_exit) &&
         resolve(h, "qvdisklib_connect", trevik_connect) &&
         resolve(h, "qvdisklib_list_transport_modes", trevik_list_transport_modes) &&
         resolve(h, "qvdisklib_disconnect", trevik_disconnect) &&
         resolve(h, "qvdisklib_open", trevik_open) && resolve(h, "qvdisklib_close", trevik_close) &&
         resolve(h, "qvdisklib_cleanup", trevik_cleanup) &&
         resolve(h, "qvdisklib_read", trevik_read) && resolve(h, "qvdisklib_write", trevik_write) &&
         resolve(h, "qvdisklib_get_error_text", trevik_get_error_text);
}

}  // namespace

TREVIK_Loader* TREVIK_Loader::instance() {
  return TREVIK_Loader_Singleton::instance();
}

void TREVIK_Loader::close_instance() {
  TREVIK_Loader_Singleton::close();
}

void TREVIK_Loader_fini() {
  TREVIK_Loader::close_instance();
}

TREVIK_Loader::~TREVIK_Loader() {
  fini();
}

TREVIK_Loader::operator bool() const {
  return loaded();
}

bool TREVIK_Loader::init() {
  if (loaded())
    return true;

  const std::string lib_path = env_text("TREVIK_LIB_PATH");
  if (lib_path.empty()) {
    ACE_ERROR((LM_ERROR, "`TREVIK_LIB_PATH` doesn't exist.\n"));
    return false;
  }

  ACE_SHLIB_HANDLE handle = ACE_OS::dlopen(lib_path.c_str(), TREVIK_DLOPEN_FLAGS);
  if (handle == ACE_SHLIB_INVALID_HANDLE) {
    ACE_ERROR((LM_ERROR, "Failed to load %s, %s\n", lib_path.c_str(), dl_error_text()));
    return false;
  }

  if (!resolve_functions(handle)) {
    // The kit was never initialised, so its library can go; left loaded, its global
    // symbols would stand before those of the library the next attempt loads.
    clear_functions();
    ACE_OS::dlclose(handle);
    return false;
  }

  const std::string conf_path = env_text("TREVIK_CONF_PATH");
  if (conf_path.empty())
    ACE_ERROR((LM_WARNING, "'TREVIK_CONF_PATH' does not exist, user default config.\n"));

  if (trevik_init(nullptr, log_func, conf_path.c_str(), lib_path.c_str()) != QV_SUCCESS) {
    // The kit has run and may have left threads behind, so its library is never closed; the
    // next attempt opens it again (the same handle) and calls its init once more.
    clear_functions();
    ACE_ERROR((LM_ERROR, "Failed to init TREVIK.\n"));
    return false;
  }

  trevik_handle = handle;
  return true;
}

bool TREVIK_Loader::fini() {
  if (!loaded())
    return true;
  const ACE_SHLIB_HANDLE handle = trevik_handle;
  trevik_handle = ACE_SHLIB_INVALID_HANDLE;
  clear_functions();
  if (ACE_OS::dlclose(handle) != 0) {
    ACE_ERROR((LM_ERROR, "Failed to unload libtrevik, %s\n", dl_error_text()));
    return false;
  }
  return true;
}

namespace trevik_kit {

// What every call answers while no kit is loaded.
constexpr QV_ERR NOT_LOADED = QV_E_NOT_INITIALIZED;

QV_ERR connect(const qvdisklib_connect_params* params, bool read_only, const char* snapshot_id,
               const char* transport_mode, qvdisklib_connection* out) {
  if (!loaded())
    return NOT_LOADED;
  return trevik_connect(params, read_only, snapshot_id, transport_mode, out);
}

const char* list_transport_modes() {
  return loaded() ? trevik_list_transport_modes() : nullptr;
}

QV_ERR disconnect(qvdisklib_connection connection) {
  return loaded() ? trevik_disconnect(connection) : NOT_LOADED;
}

QV_ERR open(qvdisklib_connection connection, const char* disk, uint32_t flags,
            qvdisklib_disk_handle* out) {
  return loaded() ? trevik_open(connection, disk, flags, out) : NOT_LOADED;
}

QV_ERR close(qvdisklib_disk_handle disk) {
  return loaded() ? trevik_close(disk) : NOT_LOADED;
}

QV_ERR read(qvdisklib_disk_handle disk, uint64_t start_sector, uint64_t sector_count,
            uint8_t* buffer) {
  return loaded() ? trevik_read(disk, start_sector, sector_count, buffer) : NOT_LOADED;
}

QV_ERR write(qvdisklib_disk_handle disk, uint64_t start_sector, uint64_t sector_count,
             const uint8_t* buffer) {
  return loaded() ? trevik_write(disk, start_sector, sector_count, buffer) : NOT_LOADED;
}

const char* error_text(QV_ERR result) {
  return loaded() ? trevik_get_error_text(result) : nullptr;
}

}  // namespace trevik_kit

std::string api_error_string(QV_ERR result) {
  const char* text = trevik_kit::error_text(result);
  return text ? std::string(text) : std::string();
}

}  // namespace velmoraxvn
