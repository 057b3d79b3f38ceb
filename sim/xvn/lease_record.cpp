/*
 * Sets a lease's expiry and converts leases to JSON in two forms: to_json() gives the platform's
 * form with the CA certificate added, lease_to_state() one that also carries the ready flag and
 * the expiry. lease_from_state() reads the latter back key by key, so a new field that must
 * survive has to go into both.
 */
#include "sim/xvn/lease_record.h"

#include "host/json/object_get.h"

// Counts from now, not from the old expiry: a 60-second lock renewed for 60 seconds after 50 ends
// at 110, not at 120.
void Lease_Record::renew(Sim_Clock::time_point now, long long seconds) {
  lock_time = seconds;
  expires = now + std::chrono::seconds(seconds);
}

json_spirit::Object Lease_Record::to_json(const std::string& ca_cert) const {
  return json_spirit::Object{{"id", id},
                             {"server_id", server_id},
                             {"resource_type", resource_type},
                             {"datastore_id", datastore_id},
                             {"lock_time", lock_time},
                             {"ca_cert", ca_cert}};
}

json_spirit::Object lease_to_state(const Lease_Record& l) {
  return json_spirit::Object{{"id", l.id},
                             {"server_id", l.server_id},
                             {"resource_type", l.resource_type},
                             {"datastore_id", l.datastore_id},
                             {"lock_time", l.lock_time},
                             {"ready", l.ready},
                             {"expires_ms", to_wall_ms(l.expires)}};
}

Lease_Record lease_from_state(const json_spirit::Object& obj) {
  using namespace json_spirit;
  // Each key is required: a stored lease that lacks one ends in an exception, not in a default
  // value.
  Lease_Record l;
  l.id = object_get_str_or_throw(obj, "id");
  l.server_id = object_get_str_or_throw(obj, "server_id");
  l.resource_type = object_get_str_or_throw(obj, "resource_type");
  l.datastore_id = object_get_str_or_throw(obj, "datastore_id");
  l.lock_time = object_get_int64_or_throw(obj, "lock_time");
  l.ready = object_get_bool_or_throw(obj, "ready");
  l.expires = from_wall_ms(object_get_int64_or_throw(obj, "expires_ms"));
  return l;
}
