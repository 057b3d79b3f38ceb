/*
 * Turns a backup set into the JSON object that the catalog client posts. The virtual store() fills
 * an object the caller owns, and the two helpers turn the storage and piece lists into arrays of
 * small objects in list order. Derived sets call store() first and then add their own members to
 * the same object.
 */
#include "host/backupd/backup_set.h"

#include <utility>

namespace {

// An empty list gives an empty array, so "storages" is present in the stored form even for a set
// with no storage.
json_spirit::Array storage_array(const std::vector<Backup_Set_Storage>& storages) {
  json_spirit::Array out;
  out.reserve(storages.size());
  for (const Backup_Set_Storage& s : storages)
    out.push_back(json_spirit::Object{{"pool_uuid", s.pool_uuid},
                                      {"size", static_cast<long long>(s.size)},
                                      {"attributes", s.attributes}});
  return out;
}

// Piece sizes are uint64_t and go out as unsigned, unlike the signed storage sizes; a signed cast
// here would turn values above 2^63-1 negative.
json_spirit::Array piece_array(const std::vector<Backup_Piece>& pieces) {
  json_spirit::Array out;
  out.reserve(pieces.size());
  for (const Backup_Piece& p : pieces)
    out.push_back(json_spirit::Object{{"path", p.path},
                                      {"size", static_cast<unsigned long long>(p.size)},
                                      {"object", p.object},
                                      {"extended_attrs", p.extended_attrs}});
  return out;
}

}  // namespace

Backup_Set::~Backup_Set() = default;

void Backup_Set::add_storage(const std::string& pool_uuid, int64_t size,
                             const json_spirit::Object& attributes) {
  storages.push_back(Backup_Set_Storage{pool_uuid, size, attributes});
}

// Does not clear `out`, so members under other names survive. Member names are the catalog's
// contract: renaming one changes the stored form.
void Backup_Set::store(json_spirit::Object& out) const {
  out["uuid"] = uuid;
  out["name"] = name;
  out["definition_uuid"] = definition_uuid;
  out["job_instance_uuid"] = job_instance_uuid;
  out["uid"] = uid;
  out["host_uuid"] = host_uuid;
  out["resource_uuid"] = resource_uuid;
  out["minor_resource_id"] = minor_resource_id;
  out["minor_resource_name"] = minor_resource_name;
  out["agent"] = agent;
  out["incarnation"] = incarnation;
  out["type"] = type;
  out["backup_start_time"] = static_cast<long long>(backup_start_time);
  out["backup_end_time"] = static_cast<long long>(backup_end_time);
  out["source_size"] = static_cast<long long>(source_size);
  out["size"] = static_cast<long long>(size);
  out["uri"] = uri;
  out["host"] = host;
  out["instance"] = instance;
  out["instance_version"] = instance_version;
  out["storages"] = storage_array(storages);
  out["pieces"] = piece_array(pieces);
  // The iterator range builds one JSON value per uuid text; a full set yields an empty array.
  out["base_sets"] = json_spirit::Array(base_sets.begin(), base_sets.end());
}
