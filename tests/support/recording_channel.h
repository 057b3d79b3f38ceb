// A JSON-RPC channel that keeps every object a handler sends on it, for tests that read the
// replies afterwards.
#pragma once

#include <vector>

#include "host/rpc/json_rpc_handler.h"

struct Recording_Channel : JSON_RPC_Channel {
  std::vector<JSON_RPC_Object_var> sent;
  int send(JSON_RPC_Object_var obj) override {
    sent.push_back(std::move(obj));
    return 0;
  }
};
