// A machine's cluster files moved through its pool's cluster, with the host's file transfer
// as the module uses it: the reply body stored into a file, a file sent chunked as the body,
// both signed over an empty body before their query is added.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/http/http_file_transfer.h"
#include "sim/xvn/seed_content.h"
#include "tests/integration/sim_xvn/temp_dir.h"
#include "tests/integration/sim_xvn/xvn_sim_client.h"

namespace xvn_sim_test {
namespace {

// The helpers keep path and query apart: a request is built from the path alone, signed, and only
// then given its query. Both transfers go through `client_->session()` and return the host's plain
// success flag, so a test that needs a status or a message asks again with `get`.
class Cluster_Files : public Xvn_Platform_Test {
 protected:
  // The cluster is fixed to CLUSTER_EAST; the test of an unknown cluster spells its path out
  // itself.
  static std::string files_path(const char* action) {
    return std::string("/ovrin/20180725/clusters/") + CLUSTER_EAST + "/files/" + action;
  }

  // Downloads into `local` with `query`; the host's result.
  bool download(const std::string& query, const std::string& local) {
    Body_Request req(HTTP_METHOD_GET, files_path("download"));
    // Signing has to come before the query is set, or the signature would cover the query and the
    // test would no longer send what the module sends.
    sign(req);
    req.request().query_string() = query;
    return http_session_get_file(client_->session(), req.request(), local);
  }

  // The signature is made while the request has no body; the bytes of `local` are added only by
  // the transfer, in chunks.
  bool upload(const std::string& query, const std::string& local) {
    Body_Request req(HTTP_METHOD_POST, files_path("upload"));
    sign(req);
    req.request().query_string() = query;
    req.request().chunked_transfer_encoding(true);
    return http_session_post_file(client_->session(), req.request(), local, HTTP_METHOD_POST, true);
  }

  std::string local(const char* name) const { return dir_.file(name); }

  // A file that can't be opened gives an empty string, so a comparison with expected bytes fails
  // instead of crashing.
  static std::string content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // `extra` is appended as it stands and so must begin with "&", as in "&snapshot_id=...".
  static std::string query(const char* type, const std::string& extra = "") {
    return std::string("file_type=") + type + "&server_id=" + SMALL_VM + extra;
  }

  Temp_Dir dir_;
};

TEST_F(Cluster_Files, download_gives_the_machines_bytes) {
  ASSERT_TRUE(download(query("TPM"), local("tpm")));
  // Comparing whole strings checks the length too: 4096 bytes for the TPM file, 8192 for the BIOS
  // one.
  EXPECT_EQ(content(local("tpm")), seed_bytes(std::string(SMALL_VM) + "/TPM", 0, 4096));
  ASSERT_TRUE(download(query("BIOS"), local("bios")));
  EXPECT_EQ(content(local("bios")), seed_bytes(std::string(SMALL_VM) + "/BIOS", 0, 8192));
}

TEST_F(Cluster_Files, missing_file_is_404_and_leaves_no_file) {
  EXPECT_FALSE(download(std::string("file_type=TPM&server_id=") + PAIR_VM, local("none")));
  EXPECT_FALSE(std::filesystem::exists(local("none")));
  // The transfer tells only that it failed, so the same request is repeated with `get` to see the
  // status and that the message names the file type.
  Reply reply = get(files_path("download"), std::string("file_type=TPM&server_id=") + PAIR_VM);
  EXPECT_EQ(reply.status, 404);
  EXPECT_NE(reply.message().find("TPM"), std::string::npos);
  // An unknown file type and a missing server_id are faults of the request: 400, not 404.
  for (const std::string& q :
       {std::string("file_type=NVRAM&server_id=") + SMALL_VM, std::string("file_type=TPM")}) {
    SCOPED_TRACE(q);
    EXPECT_EQ(get(files_path("download"), q).status, 400);
  }
  EXPECT_EQ(get("/ovrin/20180725/clusters/cl-none/files/download", query("TPM")).status, 404);
}

TEST_F(Cluster_Files, uploaded_chunked_then_downloaded_alike) {
  // Larger than one chunk of the transfer, and not a multiple of it.
  const std::string data = seed_bytes("upload", 0, 300001);
  // The temporary stream is closed at the end of this statement, so the whole file is on disk
  // before the upload reads it.
  std::ofstream(local("up"), std::ios::binary) << data;
  ASSERT_TRUE(upload(std::string("file_name=tpm&file_type=TPM&server_id=") + PAIR_VM +
                         "&storage_id=" + DATASTORE_EAST,
                     local("up")));
  ASSERT_TRUE(download(std::string("file_type=TPM&server_id=") + PAIR_VM, local("down")));
  EXPECT_EQ(content(local("down")), data);
}

TEST_F(Cluster_Files, snapshot_keeps_the_file_it_was_taken_with) {
  const std::string snapshot =
      run_task(HTTP_METHOD_POST, std::string("/ovrin/20190725/servers/") + SMALL_VM + "/snapshots",
               R"({"name": "with-files"})");
  // An empty id would turn the later query into "&snapshot_id=" with no value, which names no
  // snapshot.
  ASSERT_FALSE(snapshot.empty());
  std::ofstream(local("new"), std::ios::binary) << "a new boot file";
  ASSERT_TRUE(upload(std::string("file_name=efi/custom-boot.fd&file_type=BIOS&server_id=") +
                         SMALL_VM + "&storage_id=" + DATASTORE_EAST,
                     local("new")));
  ASSERT_TRUE(download(query("BIOS", "&snapshot_id=" + snapshot), local("old")));
  EXPECT_EQ(content(local("old")), seed_bytes(std::string(SMALL_VM) + "/BIOS", 0, 8192));
  // The new content is 15 bytes against the 8192 before, so equality also shows that no tail of
  // the old file remains.
  ASSERT_TRUE(download(query("BIOS"), local("now")));
  EXPECT_EQ(content(local("now")), "a new boot file");
  // An unknown snapshot must fail, not fall back to the machine's current file.
  EXPECT_FALSE(download(query("BIOS", "&snapshot_id=snap-none"), local("none")));
}

TEST_F(Cluster_Files, upload_needs_a_name_a_datastore_and_a_machine) {
  // The local file must exist, or each upload below could fail for want of it and not because of
  // its query.
  std::ofstream(local("up"), std::ios::binary) << "x";
  // Each query has one fault: no file_name, an unknown datastore, no server_id, an unknown
  // machine.
  for (const std::string& q :
       {std::string("file_type=TPM&server_id=") + SMALL_VM + "&storage_id=" + DATASTORE_EAST,
        std::string("file_name=tpm&file_type=TPM&server_id=") + SMALL_VM + "&storage_id=st-none",
        std::string("file_name=tpm&file_type=TPM&storage_id=") + DATASTORE_EAST,
        std::string("file_name=tpm&file_type=TPM&server_id=vm-none&storage_id=") +
            DATASTORE_EAST}) {
    SCOPED_TRACE(q);
    EXPECT_FALSE(upload(q, local("up")));
  }
}

}  // namespace
}  // namespace xvn_sim_test
