// The JSON-RPC reader over any JSON text: a value it takes for an object writes a form that it
// reads back as the same kind of object, with the same form.

#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/json_target.h"
#include "host/rpc/json_rpc_object.h"

void fuzz::check_document(const json_spirit::Value& doc) {
  std::string error;
  JSON_RPC_Object_var object = json_rpc_from_value(doc, &error);
  if (!object) {
    if (error.empty())
      fuzz::fail("a refused value has no reason");
    return;
  }
  const json_spirit::Value written = object->to_value();
  JSON_RPC_Object_var again = json_rpc_from_value(written, &error);
  if (!again)
    fuzz::fail("a written object is not read back");
  if (again->type() != object->type())
    fuzz::fail("a written object reads back as another kind");
  if (!(again->to_value() == written))
    fuzz::fail("a written object reads back with another form");
}
