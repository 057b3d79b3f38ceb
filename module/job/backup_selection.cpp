// The backup executor's machine list: the source's entries expanded into machines, and the
// rules that skip a machine before any servant starts.
#include <ace/Log_Msg.h>

#include <ctime>
#include <exception>
#include <set>
#include <unordered_set>

#include "host/base/time_format.h"
#include "host/json/json_dump.h"
#include "module/job/backup_executor.h"
#include "module/json_spirit/object_extractor.h"
#include "module/vorx/join_transform.h"
#include "module/vorx/json_check.h"
#include "module/xvn/xvn_storage.h"

namespace velmoraxvn {

const vorx::Key2_Value_T SUPPORTED_RESOURCE_TYPES_TABLE[] = {
    {"ResourcePool", 12, "az_id"}, {"HostSystem", 10, "host_id"}, {"Group", 5, "group_id"},
    {"Storage", 7, "storage_id"},  {nullptr, 0, nullptr},
};

namespace {

struct Source_Entry_Ref {
  std::string type;
  std::string name;
  std::string id;
  std::string resource_pool_id;
};

// The job's own disk list of a machine, in the platform's disk form. A disk the job lists
// without its storage takes it from the platform's disk of the same id, so the storage test
// sees every storage the backup reads from.
bool read_job_disks(const json_spirit::Array& listed, const XVN_Server::Disks& platform,
                    XVN_Server::Disks& out) {
  out.clear();
  for (const json_spirit::Value& v : listed) {
    XVN_Server::Disk disk;
    if (!(disk << v))
      return false;
    if (disk.storage_id.empty())
      for (const XVN_Server::Disk& known : platform)
        if (known.id == disk.id) {
          disk.storage_id = known.storage_id;
          break;
        }
    out.push_back(std::move(disk));
  }
  return true;
}

}  // namespace

const char* Backup_Executor::get_supported_resource_types_id(const char* type) {
  return vorx::get_key_value_entry(SUPPORTED_RESOURCE_TYPES_TABLE, type).value;
}

bool Backup_Executor::prepare_servers(const VM_Backup_Params& params,
                                      std::vector<XVN_Server>& list) {
  ACE_DEBUG((LM_DEBUG, "Prepare servers.\n"));
  VORX_CHECK_NULL(client_, false);
  VORX_CHECK_NULL(opts_, false);
  VORX_CHECK_NOT_JSON_OBJECT(src_->value(), false);

  // The options document is only read: a missing or malformed "exclusion" is no pattern.
  json_spirit::Array exclusion;
  if (opts_->value().type() == json_spirit::obj_type) {
    const json_spirit::Object& o = opts_->value().get_obj();
    auto it = o.find("exclusion");
    if (it != o.end() && it->second.type() == json_spirit::array_type)
      exclusion = it->second.get_array();
  }
  for (const json_spirit::Value& pattern : exclusion)
    if (pattern.type() == json_spirit::str_type)
      excluded_.add_pattern(pattern.get_str());
  ACE_DEBUG((LM_INFO, "Server exclusion list: %s\n",
             json_spirit::JSON_Dump(json_spirit::Value(exclusion), false).c_str()));

  const time_t started = std::time(nullptr);
  const json_spirit::Object& src = src_->value().get_obj();
  auto entries = src.find("entries");
  if (entries == src.end() || entries->second.type() != json_spirit::array_type) {
    ACE_ERROR((LM_ERROR, "Entries not found in backup source: job_uuid (%s), name (%s).\n",
               def_.id().c_str(), def_.name().c_str()));
    return false;
  }

  // Two servants must never back up one machine at once: a machine named again, by its own
  // entry or inside a container, is listed only where it came first.
  std::unordered_set<std::string> listed;
  auto append = [&](XVN_Server&& server) {
    if (!listed.insert(server.id).second) {
      ACE_ERROR((LM_WARNING,
                 "Server (%s) id (%s) is named more than once in the backup source; it is "
                 "backed up once.\n",
                 server.name.c_str(), server.id.c_str()));
      return;
    }
    list.push_back(std::move(server));
  };

  for (const json_spirit::Value& element : entries->second.get_array()) {
    if (element.type() != json_spirit::obj_type)
      continue;
    Source_Entry_Ref entry;
    try {
      json_spirit::extract_or_throw(element.get_obj())("type", entry.type)("name", entry.name)(
          "id", entry.id)("resource_pool_id", entry.resource_pool_id, json_spirit::FG_NOTHROW);
    } catch (const std::exception& e) {
      ACE_ERROR((LM_ERROR, "Failed to parse job entries: %s\n", e.what()));
      return false;
    }
    if (entry.type.empty() || entry.name.empty() || entry.id.empty()) {
      ACE_ERROR((LM_ERROR, "Invalid job entries.\n"));
      return false;
    }

    if (entry.type == "VirtualMachine") {
      XVN_Server server;
      server.id = entry.id;
      server.name = entry.name;
      // Looked up into a record of its own: a failed lookup may have filled some members
      // (a host id among them) before it failed, and the entry's record must stay hostless.
      XVN_Server found;
      if (client_->find_server(entry.id, found)) {
        server = std::move(found);
        const json_spirit::Object& o = element.get_obj();
        auto disks = o.find("disks");
        if (disks != o.end() && disks->second.type() == json_spirit::array_type) {
          const XVN_Server::Disks platform = std::move(server.disks);
          if (!read_job_disks(disks->second.get_array(), platform, server.disks)) {
            ACE_ERROR((LM_WARNING,
                       "Failed to parse disk, server (%s) in resource (%s) will be ignored to "
                       "backup.\n",
                       server.name.c_str(), params.resource_uuid.c_str()));
            server.host_id.clear();
          }
        }
      }
      // A machine the platform does not know keeps no host: the skip test skips it.
      append(std::move(server));
      continue;
    }

    std::vector<XVN_Server> servers;
    if (!list_servers(&entry.resource_pool_id, entry.type, entry.id, servers)) {
      ACE_ERROR((LM_ERROR, "Failed to list servers: resource (%s), type (%s).\n", entry.id.c_str(),
                 entry.type.c_str()));
      continue;
    }
    for (XVN_Server& server : servers)
      append(std::move(server));
  }

  total_vm_ = static_cast<int>(list.size());
  ACE_DEBUG((LM_DEBUG, "Got the list of backup servers: total (%d), cost (%Q)s.\n", total_vm_,
             static_cast<ACE_UINT64>(std::time(nullptr) - started)));
  return true;
}

bool Backup_Executor::list_servers(const std::string* resource_pool_id, const std::string& type,
                                   const std::string& id, std::vector<XVN_Server>& out) {
  ACE_DEBUG((LM_DEBUG, "List VelmoraXVN servers.\n"));
  VORX_CHECK_NULL(client_, false);
  const char* key = get_supported_resource_types_id(type.c_str());
  if (!key) {
    ACE_ERROR(
        (LM_ERROR, "Failed to list VelmoraXVN servers: not supported type (%s).\n", type.c_str()));
    return false;
  }
  XVN_RESTful_Client::Params query{{"type", "ostrel"}, {key, id}};
  if (resource_pool_id && !resource_pool_id->empty())
    query["az_id"] = *resource_pool_id;
  return client_->list_servers(&query, out);
}

bool Backup_Executor::server_ignored(const XVN_Server& server, const VM_Backup_Params& params,
                                     Progress_Reporter& reporter) {
  if (!server.host_id.empty() && !excluded_.match(server.name) && check_storage(server, params))
    return false;
  const POSIX_Time_To_ISO8601 now(std::time(nullptr));
  {
    std::lock_guard<std::mutex> lock(hists_mutex_);
    VM_History& h = hists_[server.id];
    h.uuid = server.id;
    h.name = server.name;
    h.host = server.host_id;
    h.start_time = now.c_str();
    h.end_time = now.c_str();
  }
  reporter.add_vm(server.id, server.name, VM_Job_Progress::STATE_SKIPPED);
  ACE_DEBUG((LM_DEBUG, "Server (%s) ignored by not found or name excluded or storage limited.\n",
             server.name.c_str()));
  return true;
}

bool Backup_Executor::check_storage(const XVN_Server& server, const VM_Backup_Params& params) {
  VORX_CHECK_NULL(client_, false);
  ACE_DEBUG((LM_DEBUG, "Checking storage space of server (%s).\n", server.name.c_str()));
  const VM_Backup_Params::Options& o = params.options;
  if (o.storage_reserved_bytes == 0 && o.storage_reserved_percent == 0) {
    ACE_ERROR((LM_WARNING, "Skip checking storage space of server (%s).\n", server.name.c_str()));
    return true;
  }
  const std::string ids = vorx::join_transform(
      server.disks, ",",
      [](const XVN_Server::Disk& d) -> const std::string& { return d.storage_id; });
  if (ids.empty()) {
    ACE_ERROR((LM_WARNING, "Server (%s)'s storage IDs is empty, it will be ignored.\n",
               server.name.c_str()));
    return false;
  }
  std::vector<XVN_Storage> storages;
  XVN_RESTful_Client::Params query{{"storage_ids", ids}};
  if (!client_->list_storages(&query, storages)) {
    ACE_ERROR((LM_WARNING, "Failed to list storages, server (%s) will be ignored to backup.\n",
               server.name.c_str()));
    return false;
  }
  // A storage the platform did not answer for is one whose space nobody checked: the machine
  // may not pass on the storages that were found alone.
  std::set<std::string> asked;
  for (const XVN_Server::Disk& d : server.disks)
    if (!d.storage_id.empty())
      asked.insert(d.storage_id);
  if (storages.size() < asked.size()) {
    ACE_ERROR((LM_WARNING,
               "Server (%s): the platform gave %B of its %B storages, it will be ignored.\n",
               server.name.c_str(), storages.size(), asked.size()));
    return false;
  }
  const int percent = o.storage_reserved_percent;
  const int64_t size_mb = static_cast<int64_t>(o.storage_reserved_bytes >> 20);
  for (const XVN_Storage& s : storages) {
    // The platform's figures are outside input: a difference beyond 64 bits says nothing
    // about the free space, so the storage does not pass.
    int64_t free_mb = 0;
    if (__builtin_sub_overflow(s.total_mb, s.used_mb, &free_mb)) {
      ACE_ERROR((LM_WARNING,
                 "Server (%s): storage (%s) reports sizes out of range, it will be ignored.\n",
                 server.name.c_str(), s.id.c_str()));
      return false;
    }
    if (!((1.0 - s.ratio) * 100.0 > percent) || !(free_mb > size_mb))
      return false;
  }
  return true;
}

}  // namespace velmoraxvn
