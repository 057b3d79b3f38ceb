// The agent's client of the backup server's alert service.
//
// One alert is one POST of a JSON object to "/q7/r/alerts" with the agent's access key in the
// same header field the upstream client uses:
//   {"id": <unsigned 64-bit identifier>, "params": {...}, "revision": <job revision>,
//    "host_uuid", "resource_uuid", "job_uuid", "job_inst_uuid": <texts>,
//    "start_time", "end_time": <seconds since the epoch, 0 when not known>,
//    "count": <how many times the event happened>}
// The server answers 2xx once it has stored the alert. Unlike the upstream client, the address
// and the key are fixed at init(): an alerter reports for one job to the server that job was
// started for.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "host/host_api.h"
#include "host/json/value.h"

class JSON_RESTful_Client;

class PELLAR_HOST_API RESTful_Alert_Client {
 public:
  RESTful_Alert_Client();
  RESTful_Alert_Client(const RESTful_Alert_Client&) = delete;
  RESTful_Alert_Client& operator=(const RESTful_Alert_Client&) = delete;
  // The source is left not initialised.
  RESTful_Alert_Client(RESTful_Alert_Client&& other) noexcept;
  RESTful_Alert_Client& operator=(RESTful_Alert_Client&& other) noexcept;
  ~RESTful_Alert_Client();

  // Points the client at the backup server. `timeout_s` bounds the connection and any stall of
  // a transfer (seconds; -1: 10 s to connect, 60 s without a byte moving); `retries` is how
  // often a request that never reached the server is sent again (-1: twice). A request that
  // reached it is never repeated. False (logged, never the key) when the host is not a plain
  // name or address, the port is 0 or the key is empty; the client then stays as it was.
  bool init(const std::string& host, uint16_t port, bool ssl, std::string_view access_key,
            int timeout_s, int retries);
  // True once init() has succeeded.
  explicit operator bool() const { return client_ != nullptr; }

  // Sends one alert (see above; a null time is sent as 0). True when the server stored it;
  // false, logged by the HTTP layer (method, location, status), when it did not answer 2xx.
  bool send_alert(uint64_t id, const json_spirit::Value& params, int64_t revision,
                  const std::string& host_uuid, const std::string& resource_uuid,
                  const std::string& job_uuid, const std::string& job_inst_uuid,
                  const time_t* start_time, const time_t* end_time, int count);

 private:
  std::unique_ptr<JSON_RESTful_Client> client_;
};
