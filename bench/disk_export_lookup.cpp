/*
 * Finds the NBD export behind a machine's disk and turns it into a URI. lookup_disk_export sends a
 * signed GET to the platform port in World and fills a Disk_Export from the reply, and nbd_uri
 * then builds the address from that struct and the state folder.
 */
#include "bench/disk_export_lookup.h"

#include <cstdio>

#include "host/http/api_request.h"
#include "host/http/credentials.h"
#include "host/http/json_restful_client.h"
#include "host/http/sigv4_signer.h"
#include "host/json/json_dump.h"

namespace bench {

bool lookup_disk_export(const World& world, const std::string& vm, const std::string& transport,
                        const std::string& snapshot_id, const std::string& disk, Disk_Export& out) {
  JSON_RESTful_Client client("127.0.0.1", static_cast<uint16_t>(world.xvn_port), false, true, 5, 30,
                             30, 0);
  cloud::aws::Common_V4_Signer signer;
  if (!client.session() ||
      !signer.init(cloud::Credentials(XVN_ACCESS_KEY, XVN_SECRET_KEY, nullptr, 0), "cn-south-1",
                   "2010-05-08", 86400, false))
    return false;
  cloud::API_Request_Base request(HTTP_METHOD_GET, "sdk-api");
  request.request().uri("/ovrin/20180725/servers/" + vm + "/disk-exports", false);
  request.request().headers().merge(client.session()->default_headers(), false);
  if (!signer.sign_request(request))
    return false;
  // Set after sign_request, so the signer runs before the query exists; moving it up could change
  // what is signed. An empty snapshot_id leaves its parameter out.
  request.request().query_string() =
      "transport_mode=" + transport + (snapshot_id.empty() ? "" : "&snapshot_id=" + snapshot_id);
  HTTP_Response response;
  json_spirit::Value reply;
  if (!client.get(request, response, reply) || reply.type() != json_spirit::obj_type ||
      !reply.get_obj().count("data")) {
    std::fprintf(stderr, "bench: disk exports of %s: status %d %s\n", vm.c_str(), response.status,
                 json_spirit::JSON_Dump(reply).str().c_str());
    return false;
  }
  const json_spirit::Object& data = reply.get_obj().at("data").get_obj();
  // The port and the TLS flag are stored even when the disk isn't found below. Success is judged
  // by out.name alone, so the caller must pass a Disk_Export whose name is empty.
  out.port = static_cast<int>(data.at("port").get_int64());
  out.tls = data.at("tls").get_bool();
  for (const json_spirit::Value& d : data.at("disks").get_array())
    if (d.get_obj().at("id").get_str() == disk)
      out.name = d.get_obj().at("export").get_str();
  if (out.name.empty())
    std::fprintf(stderr, "bench: %s exports no disk %s\n", vm.c_str(), disk.c_str());
  return !out.name.empty();
}

std::string nbd_uri(const World& world, const Disk_Export& e) {
  // With tls set, the scheme becomes nbds and the query names the certificate folder under
  // xvn_state; otherwise there is no query.
  return std::string(e.tls ? "nbds" : "nbd") + "://127.0.0.1:" + std::to_string(e.port) + "/" +
         e.name + (e.tls ? "?tls-certificates=" + world.xvn_state + "/tls/nbdkit" : "");
}

}  // namespace bench
