/*
 * Handles the login before the I/O options when loading, and converts both into locals before
 * touching the caller's values when storing.
 */
#include "module/common/params_login_io.h"

#include <ace/Log_Msg.h>

#include <utility>

namespace velmoraxvn {

bool load_login_and_io_opts(const json_spirit::Value& login, const json_spirit::Object& io,
                            Login_Info& login_info, Client_IO_Base::Options& io_opts) {
  if (!(login_info << login)) {
    ACE_ERROR((LM_ERROR, "Failed to parse VelmoraXVN info.\n"));
    return false;
  }
  // The login is already in `login_info` at this point and is not rolled back when the options
  // fail, so on false the caller has to discard both records.
  if (!(io_opts << io)) {
    ACE_ERROR((LM_ERROR, "Failed to parse IO options.\n"));
    return false;
  }
  return true;
}

bool store_login_and_io_opts(const Login_Info& login_info, const Client_IO_Base::Options& io_opts,
                             json_spirit::Value& login, json_spirit::Value& io) {
  // The options' writer cannot fail: what it gives is taken as it is.
  json_spirit::Object io_form;
  io_opts >> io_form;
  json_spirit::Value login_form;
  if (!(login_info >> login_form))
    return false;
  login = std::move(login_form);
  io = std::move(io_form);
  return true;
}

}  // namespace velmoraxvn
