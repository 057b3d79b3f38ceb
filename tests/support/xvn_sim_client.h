// A platform client logged in to an xvn-sim on 127.0.0.1 with the seed's keys, polling its
// tasks every 20 ms for at most 10 s.
#pragma once

#include <cstdint>
#include <memory>

#include "module/xvn/login_info.h"
#include "module/xvn/xvn_restful_client.h"

inline std::unique_ptr<velmoraxvn::XVN_RESTful_Client> xvn_sim_client(int port) {
  auto client = std::make_unique<velmoraxvn::XVN_RESTful_Client>();
  velmoraxvn::Login_Info login;
  login.host = "127.0.0.1";
  login.port = static_cast<uint16_t>(port);
  login.access_key = "AKXVNSIMTEST00000001";
  login.secret_key = secure_string("xvn-sim-test-only-secret-0123456789");
  if (!client->init(login))
    return nullptr;
  client->task_wait_pacing(ACE_Time_Value(0, 20 * 1000), ACE_Time_Value(10));
  return client;
}
