/*
 * Checks file downloads and uploads over a loopback HTTP session, comparing bytes on disk with
 * bytes on the wire. Each test gets its own temporary directory, starts the server with serve(),
 * and then calls the transfer function on the shared session. Downloads are judged by the target's
 * content and by a listing of the directory, which exposes leftovers. Uploads are judged by the
 * requests the server recorded.
 */
#include "host/http/http_file_transfer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/integration/host_http/raw_sockets.h"
#include "tests/integration/host_http/session_fixture.h"

namespace {

namespace fs = std::filesystem;

// Binary content that a text-mode or NUL-terminated path would damage.
std::string sample_bytes(size_t n) {
  std::string out(n, '\0');
  // The i / 7 term keeps the pattern from repeating every 256 bytes, so a lost or doubled block
  // shows. Bytes 0, 1, 2 and 7 are 0, 131, 6 and 150.
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return out;
}

// Stream-buffer iterators skip no whitespace. A file that can't be opened reads as an empty
// string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileTransferTest : public Loopback_Session_Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it can't be a pointer to a literal.
    char tmpl[] = "/tmp/pellar-files-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_))
      out.push_back(e.path().filename());
    return out;
  }

  fs::path dir_;
};

TEST_F(FileTransferTest, DownloadStoresTheBody) {
  const std::string content = sample_bytes(1 << 20);
  // `content` is captured by reference and must outlive the exchange.
  serve([&](const httplib::Request&, httplib::Response& res) {
    res.set_content(content, "application/octet-stream");
  });
  HTTP_Request req(HTTP_METHOD_GET, "/ovrin/20180725/clusters/c-1/files/download", false);
  req.query_string() = "file_type=TPM&server_id=vm-1";
  const fs::path target = dir_ / "tpm.bin";
  ASSERT_TRUE(http_session_get_file(session_, req, target));
  EXPECT_EQ(read_file(target), content);
  // The target must be the only entry: a temporary file left beside it would fail here.
  EXPECT_EQ(files(), std::vector<std::string>{"tpm.bin"});
  EXPECT_EQ(only_request().target,
            "/ovrin/20180725/clusters/c-1/files/download?file_type=TPM&server_id=vm-1");
}

// No file after a failure: no temporary one, and no stale target a caller could mistake for
// the download.
TEST_F(FileTransferTest, FailedDownloadLeavesNoFile) {
  serve(json_answer(404, R"({"message":"no such file"})"));
  const fs::path target = dir_ / "tpm.bin";
  HTTP_Request req(HTTP_METHOD_GET, "/missing", false);
  EXPECT_FALSE(http_session_get_file(session_, req, target));
  EXPECT_TRUE(files().empty());

  // The first failure had no target to remove; this one starts with an old file in place, which
  // must go as well.
  std::ofstream(target) << "stale";
  EXPECT_FALSE(http_session_get_file(session_, req, target));
  EXPECT_TRUE(files().empty());

  // Here no answer arrives at all, unlike the 404 above.
  Refusing_Port refusing;
  EXPECT_FALSE(http_session_get_file(loopback_session(refusing.port()), req, target));
  EXPECT_TRUE(files().empty());
}

TEST_F(FileTransferTest, UploadSendsTheFileBytes) {
  serve();
  const std::string content = sample_bytes(300000);
  const fs::path source = dir_ / "bios.bin";
  std::ofstream(source, std::ios::binary) << content;
  // The order matters: seen[0] below is the chunked upload and seen[1] the one with a length.
  for (bool chunked : {true, false}) {
    SCOPED_TRACE(chunked);
    // The request names no method; the one passed to http_session_post_file is what goes out.
    HTTP_Request req(HTTP_METHOD_NONE, "/ovrin/20180725/clusters/c-1/files/upload", false);
    req.query_string() = "file_name=bios.bin&file_type=BIOS";
    ASSERT_TRUE(http_session_post_file(session_, req, source, HTTP_METHOD_POST, chunked));
  }
  const auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen_Request& s : seen) {
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.body, content);
    EXPECT_EQ(s.header("Content-Type"), "application/octet-stream");
  }
  EXPECT_EQ(seen[0].header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(seen[1].header("Content-Length"), std::to_string(content.size()));
}

TEST_F(FileTransferTest, UploadFailures) {
  serve(json_answer(500, ""));
  HTTP_Request req(HTTP_METHOD_POST, "/upload", false);
  EXPECT_FALSE(http_session_post_file(session_, req, dir_ / "absent", HTTP_METHOD_POST, true));
  // A source that can't be opened must fail before anything is sent.
  EXPECT_TRUE(server_.seen().empty());
  const fs::path source = dir_ / "f";
  std::ofstream(source) << "x";
  // The request says POST but the argument says PUT, and the argument wins.
  EXPECT_FALSE(http_session_post_file(session_, req, source, HTTP_METHOD_PUT, false));
  EXPECT_EQ(only_request().method, "PUT");
}

}  // namespace
