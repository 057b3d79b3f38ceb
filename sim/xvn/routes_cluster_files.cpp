// A machine's cluster files, its TPM state ("TPM") and its custom boot file ("BIOS"), moved
// through the cluster of its resource pool: downloaded as raw bytes (the machine's, or the
// copy a snapshot took), uploaded as the raw body, which the platform's clients send chunked
// and leave out of the signature.
#include <optional>

#include "sim/xvn/disk_image.h"
#include "sim/xvn/machine_disks.h"
#include "sim/xvn/platform_state.h"
#include "sim/xvn/xvn_routes.h"
#include "sim/xvn/xvn_seed.h"

namespace {

bool is_file_type(const std::string& type) {
  return type == "TPM" || type == "BIOS";
}

using Refusal = std::optional<Xvn_Answer>;

// Why the query's file type, cluster or machine can't be used; nothing when they can.
Refusal refuse_target(const Xvn_Call& call, const Platform_Model& model) {
  const std::string& cluster = call.param("id");
  const std::string& server = call.query_text("server_id");
  if (!is_file_type(call.query_text("file_type")) || server.empty())
    return Xvn_Answer::of_refusal(
        400, "a cluster file is named by \"file_type\" (\"TPM\" or \"BIOS\") and \"server_id\"");
  if (!find_inventory(call.seed.inventory.clusters, cluster))
    return Xvn_Answer::not_found("cluster", cluster);
  if (!model.machine(server))
    return Xvn_Answer::not_found("server", server);
  return std::nullopt;
}

// The file's path: the machine's own, or the snapshot's copy when the query names one.
Refusal find_download(const Xvn_Call& call, const Platform_Model& model, const State_Directory& dir,
                      std::string& path) {
  const std::string& type = call.query_text("file_type");
  const std::string& server = call.query_text("server_id");
  const std::string& snapshot_id = call.query_text("snapshot_id");
  const std::string missing = "server " + server + " has no " + type + " file";
  if (snapshot_id.empty()) {
    if (!model.machine(server)->files.count(type))
      return Xvn_Answer::of_refusal(404, missing);
    path = dir.file_path(server, type);
    return std::nullopt;
  }
  const Snapshot_Record* s = model.snapshot(snapshot_id);
  if (!s || s->server_id != server)
    return Xvn_Answer::not_found("snapshot", snapshot_id);
  if (!s->files.count(type))
    return Xvn_Answer::of_refusal(404, missing + " in snapshot " + snapshot_id);
  path = dir.snapshot_file_path(snapshot_id, type);
  return std::nullopt;
}

Xvn_Answer download_file(const Xvn_Call& call) {
  return call.state.read([&](const Platform_Model& model, const State_Directory& dir) {
    std::string path, data;
    Refusal refusal = refuse_target(call, model);
    if (!refusal)
      refusal = find_download(call, model, dir, path);
    if (refusal)
      return std::move(*refusal);
    if (!read_whole_file(path, data))
      return Xvn_Answer::of_refusal(500, "the file can't be read");
    return Xvn_Answer::of_bytes(std::move(data));
  });
}

Xvn_Answer upload_file(const Xvn_Call& call) {
  const std::string& type = call.query_text("file_type");
  const std::string& name = call.query_text("file_name");
  const std::string& storage = call.query_text("storage_id");
  if (name.empty() || !find_inventory(call.seed.inventory.storages, storage))
    return Xvn_Answer::of_refusal(
        400, "an uploaded file needs a \"file_name\" and the \"storage_id\" of a datastore");
  return call.state.change([&](Platform_Model& model, const State_Directory& dir) {
    if (Refusal refusal = refuse_target(call, model))
      return std::move(*refusal);
    Machine_Record& machine = *model.machine(call.query_text("server_id"));
    if (!store_machine_file(machine, dir, type, name, call.http.body))
      return Xvn_Answer::of_refusal(500, "the file can't be stored");
    return Xvn_Answer::of_resource(json_spirit::Object{
        {"file_name", name}, {"file_type", type}, {"size", call.http.body.size()}});
  });
}

constexpr Xvn_Route ROUTES[] = {
    {"GET", "/ovrin/20180725/clusters/{id}/files/download", download_file},
    {"POST", "/ovrin/20180725/clusters/{id}/files/upload", upload_file, Xvn_Body::raw},
};

}  // namespace

std::span<const Xvn_Route> cluster_file_routes() {
  return ROUTES;
}
