// The agent's JSON REST client towards the backup server it is attached to.
//
// Every request carries the agent's access key. The server's address and the key are read
// from the agent settings for each request, so a re-attached agent is followed at once and
// no session outlives a change; each request uses its own client, so calls from several
// threads share nothing mutable.
#pragma once

#include <memory>

#include "host/host_api.h"
#include "host/http/http_request.h"
#include "host/json/value.h"

class JSON_RESTful_Client;

class PELLAR_HOST_API Upstream_JSON_RESTful_Client {
 public:
  static Upstream_JSON_RESTful_Client& instance();

  Upstream_JSON_RESTful_Client(const Upstream_JSON_RESTful_Client&) = delete;
  Upstream_JSON_RESTful_Client& operator=(const Upstream_JSON_RESTful_Client&) = delete;

  // Sends `request` as a GET and parses the JSON answer into `reply`. False when the
  // settings name no server, the server could not be reached, or the answer was not a 2xx
  // JSON answer (each logged once where it was found).
  bool get(HTTP_Request& request, json_spirit::Value& reply);

 private:
  Upstream_JSON_RESTful_Client() = default;

  // A client for the attached server with the access key set; null (logged) when the
  // settings name none.
  std::unique_ptr<JSON_RESTful_Client> connect() const;
};
