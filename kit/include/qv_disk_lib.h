/* The disk kit's plain C interface, as the module and the kit agree on it: the result codes,
 * the log levels handed to the log callback, the connect parameters (whose byte layout both
 * sides must share), the opaque handles and the eleven functions. The module never links
 * against the kit: it resolves these names at run time and calls them through the `_t`
 * pointer types. */
#ifndef VELMORA_QV_DISK_LIB_H
#define VELMORA_QV_DISK_LIB_H

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A kit result: QV_SUCCESS, or one of the QV_E_TYPE codes. */
typedef uint64_t QV_ERR;

#define QV_SUCCESS ((QV_ERR)0)

enum QV_E_TYPE {
  QV_E_FAIL = 1,
  QV_E_INVALID_ARG = 2,
  QV_E_FILE_NOT_FOUND = 3,
  QV_E_OUT_OF_MEMORY = 4,
  QV_E_SDK_NOT_SUPPORTED = 5,
  QV_E_AUTHENTICATION_FAILED = 6,
  QV_E_NETWORK_ERROR = 7,
  QV_E_RESPONSE_TIMEOUT = 8,
  QV_E_REQUEST_FAILED = 9,
  QV_E_FILE_NOT_ACCESS = 10,
  QV_E_INCOMPATIBLE_VERSION = 3001,
  QV_E_LIB_ALREADY_LOADED = 3002,
  QV_E_NBD_DISCONNECT_FAILED = 3003,
  QV_E_TRANSPORT_MODE_NOT_SUPPORTED = 3004,
  QV_E_ALREADY_INITIALIZED = 3005,
  QV_E_NOT_INITIALIZED = 3006,
  QV_E_NBD_CONNECT_TIMEOUT = 3007,
  QV_E_VM_NOT_FOUND = 10000,
  QV_E_OPLOG_TIMEOUT = 10001,
  QV_E_OPLOG_FAILED = 10002,
  QV_E_OPLOG_CANCEL = 10003,
  QV_E_SNAPSHOT_NOT_EXIST = 12001,
  QV_E_DISK_HANDLE_INVALID = 12100,
  QV_E_DISK_COMPRESSION_FAILED = 12101,
  QV_E_DISK_INVALID_CONNECTION = 12102
};

/* The level of a message the kit hands to the log callback. */
typedef enum qvdisklib_log_level {
  QVDISKLIB_LOG_CRIT = 1,
  QVDISKLIB_LOG_ERROR = 2,
  QVDISKLIB_LOG_WARN = 3,
  QVDISKLIB_LOG_INFO = 4,
  QVDISKLIB_LOG_DEBUG = 5,
  QVDISKLIB_LOG_TRACE = 6
} qvdisklib_log_level;

/* The log callback: a printf format and its arguments. The kit may call it from any of its
 * threads. */
typedef void qvdisklib_log_func(int level, const char* format, va_list args);

typedef enum qvdisklib_cred_type {
  QVDISKLIB_CRED_UID = 1,
  QVDISKLIB_CRED_AK_SK = 2,
  QVDISKLIB_CRED_UNKNOWN = 255
} qvdisklib_cred_type;

typedef enum qvdisklib_platform_type {
  QVDISKLIB_PLATFORM_OSTREL = 1,
  QVDISKLIB_PLATFORM_XVN = 2,
  QVDISKLIB_PLATFORM_UNKNOWN = 255
} qvdisklib_platform_type;

/* Which member is set is told by `cred_type`. */
typedef union qvdisklib_creds {
  struct {
    char* user_name;
    char* password;
  } uid;
  struct {
    char* access_key;
    char* secret_key;
  } ak_sk;
} qvdisklib_creds;

/* What to connect to. The strings belong to the caller and need to live only until
 * qvdisklib_connect returns: the kit copies what it keeps. */
typedef struct qvdisklib_connect_params {
  char* vm_id;       /* the machine's platform id */
  char* server_name; /* the platform's address */
  uint16_t port;     /* the platform's port */
  char* cert;        /* CA certificate (PEM) of the encrypted transport; null or empty: none */
  qvdisklib_cred_type cred_type;
  qvdisklib_platform_type platform_type;
  qvdisklib_creds creds;
} qvdisklib_connect_params;

/* Bits of the flags of qvdisklib_open. */
#define QVDISKLIB_FLAG_OPEN_UNBUFFERED 1u
#define QVDISKLIB_FLAG_OPEN_READ_ONLY 2u
#define QVDISKLIB_FLAG_OPEN_COMPRESSION_LZ4 16u
#define QVDISKLIB_FLAG_OPEN_BASE_IMAGE 32u
#define QVDISKLIB_FLAG_OPEN_SKIP_ZERO 64u

typedef struct qvdisklib_connection_param* qvdisklib_connection;
typedef struct qvdisklib_disk* qvdisklib_disk_handle;

/* The eleven functions, in the order the module resolves them. */
QV_ERR qvdisklib_init(const char* reserved, qvdisklib_log_func* log, const char* conf_path,
                      const char* lib_path);
QV_ERR qvdisklib_exit(void);
QV_ERR qvdisklib_connect(const qvdisklib_connect_params* params, bool read_only,
                         const char* snapshot_id, const char* transport_mode,
                         qvdisklib_connection* out);
const char* qvdisklib_list_transport_modes(void);
QV_ERR qvdisklib_disconnect(qvdisklib_connection connection);
QV_ERR qvdisklib_open(qvdisklib_connection connection, const char* disk, uint32_t flags,
                      qvdisklib_disk_handle* out);
QV_ERR qvdisklib_close(qvdisklib_disk_handle disk);
QV_ERR qvdisklib_cleanup(qvdisklib_connect_params* params);
QV_ERR qvdisklib_read(qvdisklib_disk_handle disk, uint64_t start_sector, uint64_t sector_count,
                      uint8_t* buffer);
QV_ERR qvdisklib_write(qvdisklib_disk_handle disk, uint64_t start_sector, uint64_t sector_count,
                       const uint8_t* buffer);
const char* qvdisklib_get_error_text(QV_ERR result);

typedef QV_ERR (*qvdisklib_init_t)(const char*, qvdisklib_log_func*, const char*, const char*);
typedef QV_ERR (*qvdisklib_exit_t)(void);
typedef QV_ERR (*qvdisklib_connect_t)(const qvdisklib_connect_params*, bool, const char*,
                                      const char*, qvdisklib_connection*);
typedef const char* (*qvdisklib_list_transport_modes_t)(void);
typedef QV_ERR (*qvdisklib_disconnect_t)(qvdisklib_connection);
typedef QV_ERR (*qvdisklib_open_t)(qvdisklib_connection, const char*, uint32_t,
                                   qvdisklib_disk_handle*);
typedef QV_ERR (*qvdisklib_close_t)(qvdisklib_disk_handle);
typedef QV_ERR (*qvdisklib_cleanup_t)(qvdisklib_connect_params*);
typedef QV_ERR (*qvdisklib_read_t)(qvdisklib_disk_handle, uint64_t, uint64_t, uint8_t*);
typedef QV_ERR (*qvdisklib_write_t)(qvdisklib_disk_handle, uint64_t, uint64_t, const uint8_t*);
typedef const char* (*qvdisklib_get_error_text_t)(QV_ERR);

#ifdef __cplusplus
} /* extern "C" */

/* Both sides map the same bytes: the layout is part of the interface. */
static_assert(sizeof(qvdisklib_creds) == 16);
static_assert(offsetof(qvdisklib_connect_params, vm_id) == 0);
static_assert(offsetof(qvdisklib_connect_params, server_name) == 8);
static_assert(offsetof(qvdisklib_connect_params, port) == 16);
static_assert(offsetof(qvdisklib_connect_params, cert) == 24);
static_assert(offsetof(qvdisklib_connect_params, cred_type) == 32);
static_assert(offsetof(qvdisklib_connect_params, platform_type) == 36);
static_assert(offsetof(qvdisklib_connect_params, creds) == 40);
static_assert(sizeof(qvdisklib_connect_params) == 56);
static_assert(sizeof(QV_ERR) == 8);
#endif

#endif /* VELMORA_QV_DISK_LIB_H */
