// The query of a stored-login request: "uuid=<login id>&agent_uuid=<agent id>".
#pragma once

#include <string>
#include <string_view>

struct Login_Query {
  std::string uuid;
  std::string agent_uuid;
};

// Reads the raw query text (after '?'). The agent sends exactly these two pairs, in this
// order, percent-encoded; anything else is refused so that a client that drifts from that
// form is caught here rather than half-understood. False with `error` set when it differs.
bool read_login_query(std::string_view query, Login_Query& out, std::string& error);
