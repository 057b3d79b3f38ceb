#include "sim/common/json_reply.h"

#include "host/json/json_dump.h"
#include "host/json/parse.h"

void send_json(httplib::Response& res, int status, const json_spirit::Value& body) {
  json_spirit::JSON_Dump text(body);
  if (!text.ok()) {
    res.status = 500;
    res.set_content("{\"message\": \"the simulator could not write its answer\"}",
                    "application/json");
    return;
  }
  res.status = status;
  res.set_content(text.str(), "application/json");
}

void send_message(httplib::Response& res, int status, const std::string& message) {
  send_json(res, status, json_spirit::Object{{"message", message}});
}

bool parse_json_body(const httplib::Request& req, json_spirit::Value& out, std::string& error) {
  if (req.body.empty()) {
    error = "the request has no body; a JSON text is expected";
    return false;
  }
  std::string why;
  if (!json_spirit::parse(req.body, out, &why)) {
    error = "the request body is not JSON: " + why;
    return false;
  }
  return true;
}
