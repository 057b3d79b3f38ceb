// The alerts backupd-sim received from the servants of one job, as its control endpoint
// lists them.
#pragma once

#include <httplib.h>

#include <string>
#include <vector>

#include "host/json/parse.h"
#include "host/json/value.h"

namespace servant_alert_test {

// The kinds (the serials, 1 to 22) of the alerts of the job `job_uuid`, in arrival order;
// empty when the list can't be read.
inline std::vector<int> job_alert_kinds(int backupd_port, const std::string& job_uuid) {
  std::vector<int> out;
  httplib::Client cli("127.0.0.1", backupd_port);
  cli.set_read_timeout(30, 0);
  auto r = cli.Get("/_sim/alerts");
  json_spirit::Value v;
  if (!r || r->status != 200 || !json_spirit::parse(r->body, v, nullptr) ||
      v.type() != json_spirit::obj_type || !v.get_obj().count("alerts"))
    return out;
  for (const json_spirit::Value& a : v.get_obj().at("alerts").get_array())
    if (a.get_obj().at("job_uuid").get_str() == job_uuid)
      out.push_back(static_cast<int>(a.get_obj().at("id").get_uint64() & 0xfffffff));
  return out;
}

}  // namespace servant_alert_test
