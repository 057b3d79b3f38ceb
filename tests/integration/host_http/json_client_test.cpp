/*
 * Checks what the JSON client puts on the wire and what it makes of the answers. Most tests call
 * serve(), send through the fixture's client_ and then inspect the request the server recorded, so
 * serve() has to come first. Success and failure are read from the returned bool, while response_
 * and reply_ hold the raw answer and its parsed form. Tests that need another kind of server, or a
 * different client set-up, build their own.
 */
#include "host/http/json_restful_client.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/http/http_header_ids.h"
#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "tests/integration/host_http/raw_sockets.h"
#include "tests/integration/host_http/session_fixture.h"
#include "tests/unit/host_http/body_request.h"

namespace {

using JSONClientTest = Loopback_Session_Test;

// A text that doesn't parse marks the test as failed but doesn't stop it, so the value returned
// then is not to be relied on.
json_spirit::Value parsed(const std::string& text) {
  json_spirit::Value v;
  EXPECT_TRUE(json_spirit::parse(text, v, nullptr)) << text;
  return v;
}

TEST_F(JSONClientTest, GetSendsPathQueryAndSessionHost) {
  serve(json_answer(200, R"({"data":{"id":"vm-1"},"message":"ok"})"));
  HTTP_Request req(HTTP_METHOD_GET, "/ovrin/20180725/servers", false);
  req.query_string() = "page_num=0&page_size=100";
  ASSERT_TRUE(client_.get(req, response_, reply_));
  EXPECT_EQ(response_.status, 200);
  EXPECT_EQ(reply_, parsed(R"({"data":{"id":"vm-1"},"message":"ok"})"));

  const Seen_Request seen = only_request();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/ovrin/20180725/servers?page_num=0&page_size=100");
  // Two checks: the header equals the session's own default, and that default includes the port,
  // which a server on a non-standard port needs.
  EXPECT_EQ(seen.header("Host"), *session_->default_headers().get("Host"));
  EXPECT_EQ(seen.header("Host"), "127.0.0.1:" + std::to_string(server_.port()));
  EXPECT_EQ(seen.count("Expect"), 0u);
  EXPECT_EQ(seen.body, "");
}

// The path goes out as built, byte for byte: a signature covers that text, so no dot segment
// may be folded away and no escape rewritten on the way.
TEST_F(JSONClientTest, PathGoesOutAsBuilt) {
  serve();
  // Holds plain dot segments, escaped dots and an escaped slash. Folding, which curl does by
  // default, would turn "snapshots/../x/./y" into "x/y" and break the comparison below.
  const std::string path = "/ovrin/20180725/servers/vm-3/snapshots/../x/./y/%2E%2E/a%2Fb%20c";
  HTTP_Request req(HTTP_METHOD_DELETE, path, false);
  ASSERT_TRUE(client_.del(req, json_spirit::Value(), response_, reply_));
  const Seen_Request seen = only_request();
  EXPECT_EQ(seen.method, "DELETE");
  EXPECT_EQ(seen.target, path);
}

// The body on the wire is the dumper's text exactly, with its length and JSON type.
TEST_F(JSONClientTest, BodiesGoByteForByte) {
  serve();
  // The size is the largest unsigned 64-bit number, which a trip through a double or a signed
  // integer would change. The name adds a non-ASCII character and quotes that need escaping.
  const json_spirit::Value body =
      parsed(R"({"name":"vm \u00e9 \"1\"","size":18446744073709551615})");
  const std::string text = json_spirit::JSON_Dump(body).str();
  // Member pointers let one loop cover the three verbs that share a signature.
  const struct {
    const char* method;
    bool (JSON_RESTful_Client::*send)(HTTP_Request&, const json_spirit::Value&, HTTP_Response&,
                                      json_spirit::Value&);
  } cases[] = {
      {"POST", &JSON_RESTful_Client::post},
      {"PUT", &JSON_RESTful_Client::put},
      {"DELETE", &JSON_RESTful_Client::del},
  };
  for (const auto& c : cases) {
    // HTTP_METHOD_NONE leaves the verb to the client method, so the method seen by the server
    // proves that post, put and del each set their own.
    HTTP_Request req(HTTP_METHOD_NONE, "/items", false);
    ASSERT_TRUE((client_.*c.send)(req, body, response_, reply_)) << c.method;
  }
  const auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 3u);
  for (size_t i = 0; i < seen.size(); ++i) {
    // The requests went out one after another, so seen[i] belongs to cases[i].
    SCOPED_TRACE(cases[i].method);
    EXPECT_EQ(seen[i].method, cases[i].method);
    EXPECT_EQ(seen[i].body, text);
    EXPECT_EQ(seen[i].header("Content-Length"), std::to_string(text.size()));
    EXPECT_EQ(seen[i].header("Content-Type"), "application/json");
  }
}

// A POST of null sends an empty body (with its length), not "null".
TEST_F(JSONClientTest, NullBodyIsEmpty) {
  serve();
  HTTP_Request req(HTTP_METHOD_POST, "/items", false);
  ASSERT_TRUE(client_.post(req, json_spirit::Value(), response_, reply_));
  const Seen_Request seen = only_request();
  EXPECT_EQ(seen.body, "");
  EXPECT_EQ(seen.header("Content-Length"), "0");
}

// A cloud request's own body (what its signature covers) goes out, not a re-dump of `body`.
TEST_F(JSONClientTest, ApiRequestSendsItsSignedBody) {
  serve();
  // The extra spaces tell the two texts apart: this one is 19 bytes, a compact dump of the same
  // object 15.
  const std::string signed_text = "{ \"name\" : \"vm-1\" }";
  Body_Request api(HTTP_METHOD_POST, "/ovrin/servers", "sdk-api", signed_text);
  ASSERT_TRUE(client_.post(api, parsed(R"({"name":"vm-1"})"), response_, reply_));
  EXPECT_EQ(only_request().body, signed_text);

  // A request already built as GET can't be sent through put(). The call fails, and the count
  // stays at 1 because nothing goes out.
  Body_Request wrong_verb(HTTP_METHOD_GET, "/ovrin/servers", "sdk-api", signed_text);
  EXPECT_FALSE(client_.put(wrong_verb, json_spirit::Value(), response_, reply_));
  EXPECT_EQ(server_.seen().size(), 1u);
}

// The HTTP test server does not read a chunked DELETE body, so this one is seen raw.
TEST(JSONClientChunked, DeleteSendsItsBodyChunked) {
  Raw_Server server(Raw_Server::answer_after_chunked_body);
  ASSERT_TRUE(server.start());
  JSON_RESTful_Client client(true);
  client.reset(loopback_session(server.port()));
  HTTP_Request req(HTTP_METHOD_DELETE, "/items/1", false);
  req.chunked_transfer_encoding(true);
  HTTP_Response response;
  json_spirit::Value reply;
  // The raw server notes the request before it answers, so last_request() is complete once del()
  // has returned.
  ASSERT_TRUE(client.del(req, parsed(R"({"force":true})"), response, reply));
  const std::string raw = server.last_request();
  EXPECT_TRUE(raw.starts_with("DELETE /items/1 HTTP/1.1\r\n")) << raw;
  EXPECT_NE(raw.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("Content-Length"), std::string::npos) << raw;
  // The blank line ends the head, then comes one chunk: {"force":true} is 14 bytes, written as
  // hexadecimal e. The zero-length chunk closes the body.
  EXPECT_TRUE(raw.ends_with("\r\n\r\ne\r\n{\"force\":true}\r\n0\r\n\r\n")) << raw;
}

TEST_F(JSONClientTest, AccessKeyHeader) {
  serve();
  // Set on the client, not on the request, yet it must appear in what the request sends.
  ASSERT_TRUE(client_.set_header(HTTP_HEADER_PELLAR_ACCESS_KEY, "agent-key-1"));
  HTTP_Request req(HTTP_METHOD_GET, "/q7/r/velmora_xvn/host", false);
  ASSERT_TRUE(client_.get(req, response_, reply_));
  EXPECT_EQ(only_request().header("X-Pellar-Access-Key"), "agent-key-1");
}

// What counts as success, and what lands in the reply, by status and body.
TEST(JSONClientReplies, Table) {
  // The parse_error_body flag matters only for error statuses: the same 404 gives its JSON or a
  // null reply, and fails either way. An empty 2xx body succeeds, but one that isn't JSON fails
  // despite its status.
  const struct {
    const char* name;
    int status;
    const char* body;
    bool parse_error_body;
    bool ok;
    const char* reply;  // null: a null reply
  } cases[] = {
      {"2xx JSON", 200, R"({"a":1})", true, true, R"({"a":1})"},
      {"204 empty", 204, "", true, true, nullptr},
      {"200 empty", 200, "", true, true, nullptr},
      {"2xx not JSON", 200, "<html>", true, false, nullptr},
      {"error JSON kept", 404, R"({"message":"no such server"})", true, false,
       R"({"message":"no such server"})"},
      {"error JSON dropped", 404, R"({"message":"no such server"})", false, false, nullptr},
      {"error not JSON", 500, "oops", true, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each row, since the answer is fixed when it starts.
    Loopback_Server server;
    ASSERT_TRUE(server.start([&c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      if (*c.body)
        res.set_content(c.body, "application/json");
    }));
    JSON_RESTful_Client client("127.0.0.1", static_cast<uint16_t>(server.port()), false,
                               c.parse_error_body, 5, 5, 5, 0);
    HTTP_Request req(HTTP_METHOD_GET, "/x", false);
    HTTP_Response response;
    // Starts out non-null, so the rows that expect null prove that the client cleared the old
    // value.
    json_spirit::Value reply("stale");
    EXPECT_EQ(client.get(req, response, reply), c.ok);
    EXPECT_EQ(response.status, c.status);
    // The raw text is kept even where the parsed reply is null.
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(reply, c.reply ? parsed(c.reply) : json_spirit::Value());
  }
}

// curl asks for "100-continue" on large bodies unless told not to; the body must simply go.
TEST_F(JSONClientTest, LargeBodyWithoutExpect) {
  serve();
  json_spirit::Value body = parsed(R"({"blob":""})");
  // 3 << 20 is 3145728 characters; with the 11 bytes of {"blob":""} around them the body is
  // 3145739 bytes long.
  body.get_obj()["blob"] = std::string(3 << 20, 'x');
  HTTP_Request req(HTTP_METHOD_PUT, "/blob", false);
  ASSERT_TRUE(client_.put(req, body, response_, reply_));
  const Seen_Request seen = only_request();
  EXPECT_EQ(seen.count("Expect"), 0u);
  EXPECT_EQ(seen.body.size(), json_spirit::JSON_Dump(body).str().size());
}

// One session used from several threads at once: every exchange completes on its own.
TEST_F(JSONClientTest, ConcurrentUseOfOneSession) {
  serve();
  constexpr int threads = 8, per_thread = 10;
  // One int per thread: separate elements may be written at once without a lock, which the packed
  // bits of vector<bool> would not allow.
  std::vector<int> ok(threads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // `t` is captured by value because the loop changes it while the workers run. Each worker has
    // its own client, so the session is the only thing shared on the sending side.
    workers.emplace_back([this, t, &ok] {
      JSON_RESTful_Client client(true);
      client.reset(session_);
      for (int i = 0; i < per_thread; ++i) {
        HTTP_Request req(HTTP_METHOD_POST, "/t/" + std::to_string(t), false);
        HTTP_Response response;
        json_spirit::Value reply;
        ok[t] += client.post(req, json_spirit::Value(i), response, reply) ? 1 : 0;
      }
    });
  }
  // The counts may be read only after every join.
  for (std::thread& w : workers)
    w.join();
  for (int t = 0; t < threads; ++t)
    EXPECT_EQ(ok[t], per_thread) << "thread " << t;
  // 8 threads with 10 posts each make 80 requests, so none was lost or sent twice.
  EXPECT_EQ(server_.seen().size(), static_cast<size_t>(threads * per_thread));
}

}  // namespace
