/*
 * Checks the building of HTTP sessions and the failures caught before a connection is tried. The
 * factory turns host, port and scheme into a base URL and a default Host field, or returns null; a
 * session then joins the base URL with a request's path and query. Log_Capture is used to show
 * that each refusal writes exactly one line and that sensitive text stays out of it.
 */
#include "host/http/http_session.h"

#include <gtest/gtest.h>

#include <string>

#include "host/http/json_restful_client.h"
#include "tests/support/log_capture.h"

namespace {

// Supplies the arguments these tests do not vary: 3 connect retries and 120 seconds for the
// connect, receive and send timeouts.
HTTP_Session_var make_session(const std::string& host, uint16_t port, bool ssl) {
  return HTTP_Session_Factory::create(host, port, ssl, nullptr, 3, nullptr, false, 120, 120, 120,
                                      0);
}

TEST(HTTPSessionFactory, RefusesBadHostOrPort) {
  const struct {
    const char* host;
    uint16_t port;
  } cases[] = {
      {"", 80},    {"example.com", 0}, {"user:secret@example.com", 80}, {"example.com/path", 80},
      {"a b", 80}, {"[]", 80},
  };
  for (const auto& c : cases) {
    // A fresh capture for each row makes the count below cover that row alone.
    Log_Capture log;
    EXPECT_EQ(make_session(c.host, c.port, false), nullptr) << c.host;
    ASSERT_EQ(log.lines().size(), 1u);
    // One row carries a password inside the host, so the message must not repeat the host as
    // given.
    EXPECT_EQ(log.lines()[0].text.find("secret"), std::string::npos);
  }
}

// The Host field is the one curl sends: the port only off the scheme's default.
TEST(HTTPSessionFactory, BaseUrlAndHostField) {
  // The base URL names the port even when it is the default, while the Host field drops it then.
  // Port 80 under https is not the default and stays. A bare IPv6 address gains brackets so that
  // its colons cannot be mistaken for the port's, and one already in brackets is not wrapped
  // again.
  const struct {
    const char* host;
    uint16_t port;
    bool ssl;
    const char* base_url;
    const char* host_field;
  } cases[] = {
      {"127.0.0.1", 8080, false, "http://127.0.0.1:8080", "127.0.0.1:8080"},
      {"127.0.0.1", 80, false, "http://127.0.0.1:80", "127.0.0.1"},
      {"xvn.example", 443, true, "https://xvn.example:443", "xvn.example"},
      {"xvn.example", 80, true, "https://xvn.example:80", "xvn.example:80"},
      {"::1", 9443, true, "https://[::1]:9443", "[::1]:9443"},
      {"[::1]", 80, false, "http://[::1]:80", "[::1]"},
      {"::ffff:127.0.0.1", 8080, false, "http://[::ffff:127.0.0.1]:8080",
       "[::ffff:127.0.0.1]:8080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    HTTP_Session_var s = make_session(c.host, c.port, c.ssl);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->base_url(), c.base_url);
    ASSERT_NE(s->default_headers().get("Host"), nullptr);
    EXPECT_EQ(*s->default_headers().get("Host"), c.host_field);
  }
}

TEST(HTTPSessionFactory, KeepsTimeoutsAndRetries) {
  // The four values differ from each other, so two swapped arguments would show.
  HTTP_Session_var s =
      HTTP_Session_Factory::create("h", 1, false, nullptr, 4, nullptr, false, 5, 6, 7, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->options().connect_retries, 4);
  EXPECT_EQ(s->options().connect_timeout_s, 5);
  EXPECT_EQ(s->options().recv_timeout_s, 6);
  EXPECT_EQ(s->options().send_timeout_s, 7);
}

TEST(HTTPSession, UrlJoinsPathAndQuery) {
  HTTP_Session_var s = make_session("127.0.0.1", 8080, false);
  ASSERT_NE(s, nullptr);
  // The question mark appears only with a query, and a path without a leading slash gets one, so
  // "" becomes "/" and "a" becomes "/a".
  const struct {
    const char* path;
    const char* query;
    const char* url;
  } cases[] = {
      {"/a/b", "", "http://127.0.0.1:8080/a/b"},
      {"/a", "x=1&y=2", "http://127.0.0.1:8080/a?x=1&y=2"},
      {"", "", "http://127.0.0.1:8080/"},
      {"a", "", "http://127.0.0.1:8080/a"},
  };
  for (const auto& c : cases) {
    HTTP_Request r(HTTP_METHOD_GET, c.path, false);
    r.query_string() = c.query;
    EXPECT_EQ(s->url(r), c.url);
    // The location is the URL without its query. Where there is no question mark, find returns
    // npos and substr keeps the whole text.
    EXPECT_EQ(s->location(r), std::string(c.url).substr(0, std::string(c.url).find('?')));
  }
}

// Failures found before any I/O: no session, an unknown header id, a method-less request,
// a header value that would split into two fields.
TEST(JSONRESTfulClientOffline, RefusesWithOneLine) {
  JSON_RESTful_Client no_session(true);
  HTTP_Request r(HTTP_METHOD_GET, "/x", false);
  HTTP_Response resp;
  // An old value in the reply shows that a failed call resets it to null, so a caller cannot take
  // it for an answer.
  json_spirit::Value reply("stale");
  {
    Log_Capture log;
    EXPECT_FALSE(no_session.get(r, resp, reply));
    EXPECT_TRUE(reply.is_null());
    EXPECT_EQ(log.lines().size(), 1u);
  }
  {
    Log_Capture log;
    EXPECT_FALSE(no_session.set_header(7, "v"));
    // The known id must add no line of its own: the single line expected below belongs to the
    // unknown id 7.
    EXPECT_TRUE(no_session.set_header(49, "access-key"));
    EXPECT_EQ(log.lines().size(), 1u);
  }
  HTTP_Session_var s = make_session("127.0.0.1", 9, false);
  ASSERT_NE(s, nullptr);
  std::string sink_text;
  String_Body_Sink sink(sink_text);
  {
    Log_Capture log;
    HTTP_Request no_method;
    EXPECT_FALSE(s->perform(no_method, nullptr, sink, resp, 0));
    // A status of 0 tells the caller that no response was received.
    EXPECT_EQ(resp.status, 0);
    EXPECT_EQ(log.lines().size(), 1u);
  }
  {
    Log_Capture log;
    // The header list accepts this value, so perform has to refuse it before sending. The line
    // break would end the field early and start a second one named Authorization.
    r.headers().set("X-Injected", "a\r\nAuthorization: forged");
    EXPECT_FALSE(s->perform(r, nullptr, sink, resp, 0));
    ASSERT_EQ(log.lines().size(), 1u);
    // The log line may report the refusal but must not quote the value.
    EXPECT_EQ(log.lines()[0].text.find("forged"), std::string::npos);
  }
}

}  // namespace
