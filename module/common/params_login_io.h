// What the backup and the restore params share: the platform login and the storage-pool I/O
// options, loaded and stored the same way by both.
#pragma once

#include "host/json/value.h"
#include "host/pool/client_io_options.h"
#include "module/xvn/login_info.h"

namespace velmoraxvn {

// Loads the login from `login` and then the options from `io`, each failure with its own line
// after the reader's. The login reader leaves the secret out of what it logs.
bool load_login_and_io_opts(const json_spirit::Value& login, const json_spirit::Object& io,
                            Login_Info& login_info, Client_IO_Base::Options& io_opts);

// Stores both into `login` and `io`; fails only when the login cannot be stored, and then
// leaves both values as they were.
bool store_login_and_io_opts(const Login_Info& login_info, const Client_IO_Base::Options& io_opts,
                             json_spirit::Value& login, json_spirit::Value& io);

}  // namespace velmoraxvn
