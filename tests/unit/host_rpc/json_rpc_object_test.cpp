/*
 * Checks the JSON-RPC 2.0 object types in both directions between parsed JSON and C++ objects.
 * Fixed texts go through parsed() and json_rpc_from_value(), and the object that comes out is
 * compared member by member through fields() and again as the JSON that to_value() writes. A
 * second table holds values the reader must turn down with a reason, and the last test starts from
 * objects built in code and reads their written form back. Because fields() bypasses to_value(),
 * an error in the writer cannot hide the same error in the reader.
 */
#include "host/rpc/json_rpc_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/json/parse.h"

namespace {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

// A text that does not parse is recorded as a failure without stopping the test, so the caller
// still gets `v` and goes on with it.
Value parsed(const std::string& text) {
  Value v;
  std::string why;
  EXPECT_TRUE(json_spirit::parse(text, v, &why)) << why << " in " << text;
  return v;
}

// The public members of an object, read directly (not through to_value).
Object fields(const JSON_RPC_Object& obj) {
  // Kept as an int so that the tables can state it as a plain number, 1 for a notify up to 4 for
  // an error response.
  Object f{{"type", static_cast<int>(obj.type())}};
  // The casts are separate tests, not an else chain, because a request also matches here: the rows
  // of type 2 expect "method" and "params", which only this branch fills in.
  if (auto* n = dynamic_cast<const JSON_RPC_Notify*>(&obj)) {
    f["method"] = n->method;
    f["params"] = n->params;
  }
  if (auto* r = dynamic_cast<const JSON_RPC_Request*>(&obj))
    f["id"] = r->id;
  if (auto* r = dynamic_cast<const JSON_RPC_Response*>(&obj)) {
    f["id"] = r->id;
    f["result"] = r->result;
  }
  // An error response must not match the JSON_RPC_Response cast above, or "result" would appear
  // among its fields and the type 4 rows would fail.
  if (auto* e = dynamic_cast<const JSON_RPC_Response_Error*>(&obj)) {
    f["id"] = e->id;
    f["code"] = e->code;
    f["message"] = e->message;
    f["data"] = e->data;
  }
  return f;
}

TEST(JsonRpcFromValue, AcceptedObjects) {
  const struct {
    const char* name;
    const char* text;
    Object want;  // fields() of the object read
  } cases[] = {
      {"request with a text id",
       R"({"jsonrpc":"2.0","method":"job.start","params":{"id":"j1"},"id":"r-1"})",
       {{"type", 2}, {"method", "job.start"}, {"params", Object{{"id", "j1"}}}, {"id", "r-1"}}},
      {"request with a number id",
       R"({"jsonrpc":"2.0","method":"ping","params":[1,2],"id":17})",
       {{"type", 2}, {"method", "ping"}, {"params", Array{1, 2}}, {"id", 17}}},
      {"request with a null id, no params",
       R"({"jsonrpc":"2.0","method":"ping","id":null})",
       {{"type", 2}, {"method", "ping"}, {"params", Value()}, {"id", Value()}}},
      {"notify",
       R"({"jsonrpc":"2.0","method":"job.progress","params":{"pct":50}})",
       {{"type", 1}, {"method", "job.progress"}, {"params", Object{{"pct", 50}}}}},
      {"response",
       R"({"jsonrpc":"2.0","id":"r-1","result":{"state":3}})",
       {{"type", 3}, {"id", "r-1"}, {"result", Object{{"state", 3}}}}},
      {"response with a null result",
       R"({"jsonrpc":"2.0","id":4,"result":null})",
       {{"type", 3}, {"id", 4}, {"result", Value()}}},
      {"error response",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"Invalid params","data":{"member":"id"}}})",
       {{"type", 4},
        {"id", 5},
        {"code", -32602},
        {"message", "Invalid params"},
        {"data", Object{{"member", "id"}}}}},
      {"error response without data",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})",
       {{"type", 4},
        {"id", Value()},
        {"code", -32700},
        {"message", "Parse error"},
        {"data", Value()}}},
  };
  // The rows show that the presence of "id" decides, not its value: with "id":null a method makes
  // a request, without the key a notify.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    JSON_RPC_Object_var obj = json_rpc_from_value(parsed(c.text), &error);
    ASSERT_NE(obj, nullptr) << error;
    EXPECT_EQ(fields(*obj), c.want);
    // Whole-value equality also covers absent keys: missing "params" or "data" reads as null in
    // the object, yet must not be written back as an explicit null.
    EXPECT_EQ(obj->to_value(), parsed(c.text)) << "written back as it was read";
  }
}

TEST(JsonRpcFromValue, RefusedValues) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"an array", R"([{"jsonrpc":"2.0","method":"ping"}])"},
      {"a text", R"("ping")"},
      {"no jsonrpc", R"({"method":"ping","id":1})"},
      {"jsonrpc 1.0", R"({"jsonrpc":"1.0","method":"ping","id":1})"},
      {"jsonrpc a number", R"({"jsonrpc":2.0,"method":"ping","id":1})"},
      {"params a text", R"({"jsonrpc":"2.0","method":"ping","params":"x","id":1})"},
      {"params a number", R"({"jsonrpc":"2.0","method":"ping","params":1})"},
      {"id an object", R"({"jsonrpc":"2.0","method":"ping","id":{"n":1}})"},
      {"id an array", R"({"jsonrpc":"2.0","id":[1],"result":0})"},
      {"id a bool", R"({"jsonrpc":"2.0","method":"ping","id":true})"},
      {"neither method nor id", R"({"jsonrpc":"2.0","result":0})"},
      {"response without result or error", R"({"jsonrpc":"2.0","id":1})"},
      {"error not an object", R"({"jsonrpc":"2.0","id":1,"error":"bad"})"},
      {"error without code", R"({"jsonrpc":"2.0","id":1,"error":{"message":"m"}})"},
      {"error code a text", R"({"jsonrpc":"2.0","id":1,"error":{"code":"-32602","message":"m"}})"},
      {"error code a real", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602.5,"message":"m"}})"},
      {"error code beyond int", R"({"jsonrpc":"2.0","id":1,"error":{"code":4294967296}})"},
  };
  // Each row must give both a null object and a reason. The last one uses 4294967296, which is
  // 2^32 and would become 0 if it were cut to 32 bits.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(json_rpc_from_value(parsed(c.text), &error), nullptr);
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(json_rpc_from_value(Value(), nullptr), nullptr) << "the reason is optional";
}

TEST(JsonRpcToValue, EachTypeReadsBack) {
  std::vector<JSON_RPC_Object_var> objects;
  {
    auto n = std::make_shared<JSON_RPC_Notify>();
    n->method = "job.progress";
    n->params = Array{"a", 1};
    objects.push_back(n);
    auto bare = std::make_shared<JSON_RPC_Notify>();
    bare->method = "tick";
    objects.push_back(bare);
  }
  // Both id kinds the reader takes besides null are run, so a number that came back as text would
  // show.
  for (Value id : {Value("r-9"), Value(9)}) {
    auto r = std::make_shared<JSON_RPC_Request>();
    r->method = "job.stop";
    r->params = Object{{"force", true}};
    r->id = id;
    objects.push_back(r);
    auto resp = std::make_shared<JSON_RPC_Response>(*r);
    resp->result = Array{};
    objects.push_back(resp);
  }
  {
    auto e = std::make_shared<JSON_RPC_Response_Error>();
    e->id = "r-10";
    e->code = JSON_RPC_Object::METHOD_NOT_FOUND;
    e->message = "Method not found";
    e->data = Object{{"method", "job.fly"}};
    objects.push_back(e);
    // Message and data stay at their defaults here, so the pair must survive even when only id and
    // code were set.
    auto bare = std::make_shared<JSON_RPC_Response_Error>();
    bare->id = 3;
    bare->code = -1;
    objects.push_back(bare);
  }
  for (const JSON_RPC_Object_var& obj : objects) {
    Value v = obj->to_value();
    SCOPED_TRACE(testing::Message() << "type " << obj->type());
    // Fatal, since get_obj() on the next line needs an object.
    ASSERT_EQ(v.type(), json_spirit::obj_type);
    EXPECT_EQ(v.get_obj().at("jsonrpc"), Value("2.0"));
    std::string error;
    JSON_RPC_Object_var back = json_rpc_from_value(v, &error);
    ASSERT_NE(back, nullptr) << error;
    EXPECT_EQ(back->type(), obj->type());
    EXPECT_EQ(fields(*back), fields(*obj));
  }
}

}  // namespace
