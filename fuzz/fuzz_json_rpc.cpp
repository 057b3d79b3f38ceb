// The JSON-RPC reader over any JSON text: a value it takes for an object writes a form that it
// reads back as the same kind of object, with the same form.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/rpc/json_rpc_object.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  json_spirit::Value doc;
  if (!fuzz::parse_input(data, size, doc))
    return 0;
  std::string error;
  JSON_RPC_Object_var object = json_rpc_from_value(doc, &error);
  if (!object) {
    if (error.empty())
      fuzz::fail("a refused value has no reason");
    return 0;
  }
  const json_spirit::Value written = object->to_value();
  JSON_RPC_Object_var again = json_rpc_from_value(written, &error);
  if (!again)
    fuzz::fail("a written object is not read back");
  if (again->type() != object->type())
    fuzz::fail("a written object reads back as another kind");
  if (!(again->to_value() == written))
    fuzz::fail("a written object reads back with another form");
  return 0;
}
