// JSON bodies in and out of the simulators' HTTP exchanges.
#pragma once

#include <httplib.h>

#include <string>

#include "host/json/value.h"

// Sets the status and the body as JSON text with its content type.
void send_json(httplib::Response& res, int status, const json_spirit::Value& body);

// {"message": message}: the shape in which the simulators explain a refusal.
void send_message(httplib::Response& res, int status, const std::string& message);

// The request's body as JSON; false with `error` set when it is empty or not JSON.
bool parse_json_body(const httplib::Request& req, json_spirit::Value& out, std::string& error);
