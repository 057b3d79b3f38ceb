/*
 * Tests how a request reaches a handler and how replies and errors reach the channel.
 * handle_object takes a weak reference to the requester's channel, turns it into an owning one for
 * the length of the call and passes it to handle_object_i, or returns -1 if the channel is gone. A
 * recording channel stands in for the requester, so the tests can inspect what was sent.
 */
#include "host/rpc/json_rpc_handler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using json_spirit::Object;
using json_spirit::Value;

// A requester's channel that keeps what it is sent.
class Recording_Channel : public JSON_RPC_Channel {
 public:
  int send(JSON_RPC_Object_var obj) override {
    sent.push_back(std::move(obj));
    return 0;
  }
  std::vector<JSON_RPC_Object_var> sent;
};

// Answers each request with "pong" and returns `rc`; `during` runs inside the call.
class Pong_Handler : public JSON_RPC_Thread_Handler {
 public:
  int calls = 0;
  // Differs from the 0 of send and the -1 for a gone channel, so a 7 from handle_object can be
  // traced to this handler.
  int rc = 7;
  std::function<void()> during;

 protected:
  int handle_object_i(JSON_RPC_Channel_var channel, JSON_RPC_Object_var obj) override {
    ++calls;
    if (during)
      during();
    // The cast to a reference throws if the object is not a request, so the tests pass in requests
    // made by ping().
    auto response =
        std::make_shared<JSON_RPC_Response>(dynamic_cast<const JSON_RPC_Request&>(*obj));
    response->result = "pong";
    channel->send(response);
    return rc;
  }
};

std::shared_ptr<JSON_RPC_Request> ping(Value id) {
  auto r = std::make_shared<JSON_RPC_Request>();
  r->method = "ping";
  r->id = std::move(id);
  return r;
}

TEST(JsonRpcThreadHandler, LiveChannelIsServed) {
  auto channel = std::make_shared<Recording_Channel>();
  Pong_Handler handler;
  EXPECT_EQ(handler.handle_object(channel, ping("r-1")), 7);
  EXPECT_EQ(handler.calls, 1);
  ASSERT_EQ(channel->sent.size(), 1u);
  EXPECT_EQ(channel->sent[0]->to_value(),
            Value(Object{{"jsonrpc", "2.0"}, {"id", "r-1"}, {"result", "pong"}}));
}

TEST(JsonRpcThreadHandler, GoneRequesterGetsNothing) {
  auto channel = std::make_shared<Recording_Channel>();
  JSON_RPC_Channel_ptr weak = channel;
  // Drops the sole owner, so the weak reference has expired before the call.
  channel.reset();
  Pong_Handler handler;
  EXPECT_EQ(handler.handle_object(weak, ping(1)), -1);
  EXPECT_EQ(handler.calls, 0);
}

// The requester lets go while its request is served: the handler's channel stays usable.
TEST(JsonRpcThreadHandler, ChannelOutlivesTheRequesterDuringTheCall) {
  auto channel = std::make_shared<Recording_Channel>();
  std::weak_ptr<Recording_Channel> watch = channel;
  Pong_Handler handler;
  // Runs before the reply is sent. From then on the handler's own reference keeps the channel
  // alive, and the send still has a valid target.
  handler.during = [&] { channel.reset(); };
  EXPECT_EQ(handler.handle_object(JSON_RPC_Channel_ptr(channel), ping(2)), 7);
  EXPECT_TRUE(watch.expired()) << "the handler's reference is dropped after the call";
}

TEST(JsonRpcChannel, SendErrorUsesTheStandardTexts) {
  const struct {
    // With a null message the text follows from the code, and -32000 gives "Server error". The
    // last row reuses the code of the first to show that a given message wins over the standard
    // text.
    int code;
    const char* message;  // given to send_error
    const char* sent;     // the message sent
  } cases[] = {
      {JSON_RPC_Object::INVALID_PARAMS, nullptr, "Invalid params"},
      {JSON_RPC_Object::PARSE_ERROR, nullptr, "Parse error"},
      {JSON_RPC_Object::INVALID_REQUEST, nullptr, "Invalid Request"},
      {JSON_RPC_Object::METHOD_NOT_FOUND, nullptr, "Method not found"},
      {JSON_RPC_Object::INTERNAL_ERROR, nullptr, "Internal error"},
      {-32000, nullptr, "Server error"},
      {JSON_RPC_Object::INVALID_PARAMS, "member \"id\" is missing", "member \"id\" is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    // An id may be text or a number and must come back with the same kind and value.
    for (const Value& id : {Value("r-7"), Value(7)}) {
      Recording_Channel channel;
      const Value data = Object{{"member", "id"}};
      EXPECT_EQ(channel.send_error(c.code, id, c.message, data), 0);
      ASSERT_EQ(channel.sent.size(), 1u);
      // Gives null if the object sent is not an error response, which the next check catches
      // before the members are read.
      auto* e = dynamic_cast<JSON_RPC_Response_Error*>(channel.sent[0].get());
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->id, id);
      EXPECT_EQ(e->code, c.code);
      EXPECT_EQ(e->message, c.sent);
      EXPECT_EQ(e->data, data);
    }
  }
}

}  // namespace
