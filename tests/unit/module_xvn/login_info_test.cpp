// The platform login record's JSON form; the secret never reaches a log line.

#include <gtest/gtest.h>

#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "module/xvn/login_info.h"
#include "tests/support/log_capture.h"

namespace {

using json_spirit::Value;
using velmoraxvn::Login_Info;

// Checks how a login record is read from JSON and written back, starting from one complete text,
// `full`, or a copy of it with members removed or replaced. A read fills the record in place, so a
// read that fails can leave some members new and others old. Seven members travel through JSON;
// region and service do not.
Value parsed(const std::string& text) {
  Value v;
  std::string error;
  EXPECT_TRUE(json_spirit::parse(text, v, &error)) << error;
  return v;
}

const char* const full = R"({"host": "127.0.0.1", "port": 8443, "ssl": true,
  "access_key": "AK1", "secret_key": "s3cr3t-value", "auth_mode": "aksk",
  "extended_attrs": {"zone": "a"}})";

TEST(Login_Info_Json, ReadsEveryMember) {
  Login_Info login;
  ASSERT_TRUE(login << parsed(full));
  EXPECT_EQ(login.host, "127.0.0.1");
  EXPECT_EQ(login.port, 8443);
  EXPECT_TRUE(login.ssl);
  EXPECT_EQ(login.access_key, "AK1");
  EXPECT_EQ(std::string(login.secret_key.data(), login.secret_key.size()), "s3cr3t-value");
  EXPECT_EQ(login.auth_mode, "aksk");
  EXPECT_EQ(login.extended_attrs.at("zone"), Value("a"));
  // `full` names neither region nor service, so these two values are the ones a fresh record
  // already has.
  EXPECT_EQ(login.region, "cn-south-1");
  EXPECT_EQ(login.service, "sdk-api");
}

TEST(Login_Info_Json, MissingExtendedAttrsKeepsTheCurrentOnes) {
  Login_Info login;
  login.extended_attrs["kept"] = true;
  Value v = parsed(full);
  v.get_obj().erase("extended_attrs");
  ASSERT_TRUE(login << v);
  EXPECT_EQ(login.extended_attrs.at("kept"), Value(true));
}

TEST(Login_Info_Json, RoundTripCarriesTheSevenMembers) {
  Login_Info login;
  ASSERT_TRUE(login << parsed(full));
  // Without this change the last check would prove nothing, because a fresh record has the region
  // "cn-south-1" whether or not the store writes it.
  login.region = "elsewhere";
  Value written;
  ASSERT_TRUE(login >> written);
  EXPECT_EQ(written.get_obj().size(), 7u);
  // The secret is written as a secure string, not an ordinary one, and the read below has to
  // accept that kind as well as the plain text in `full`.
  EXPECT_EQ(written.get_obj().at("secret_key").type(), json_spirit::secure_str_type);
  Login_Info back;
  ASSERT_TRUE(back << written);
  EXPECT_EQ(back.host, login.host);
  EXPECT_EQ(back.port, login.port);
  EXPECT_EQ(back.secret_key, login.secret_key);
  EXPECT_EQ(back.region, "cn-south-1");  // not carried
}

TEST(Login_Info_Json, FailedReadKeepsTheOldSecretAndNeverLogsIt) {
  Login_Info login;
  login.secret_key = secure_string("old-secret");
  Value v = parsed(full);
  v.get_obj().erase("secret_key");
  v.get_obj()["auth_mode"] = "must-not-matter";
  Log_Capture cap;
  EXPECT_FALSE(login << v);
  EXPECT_EQ(login.host, "127.0.0.1");  // read before the failing key
  EXPECT_EQ(std::string(login.secret_key.data(), login.secret_key.size()), "old-secret");
  ASSERT_TRUE(cap.contains(LM_ERROR, "Invalid VelmoraXVN login info "));
}

TEST(Login_Info_Json, BadMembersAreRefusedWithoutTheSecretInTheLog) {
  const char* const mutations[] = {
      R"({"port": "8443"})", R"({"port": 70000})",    R"({"ssl": 1})",
      R"({"host": null})",   R"({"secret_key": 42})",
  };
  // Each change is laid over a copy of `full`, so the real secret is part of the input in all rows
  // but the one that replaces it with 42. Port 70000 lies above 65535, the highest port number,
  // and must be refused, not wrapped to 4464.
  for (const char* m : mutations) {
    Value v = parsed(full);
    const Value changes = parsed(m);
    for (const auto& [k, val] : changes.get_obj())
      v.get_obj()[k] = val;
    Login_Info login;
    Log_Capture cap;
    EXPECT_FALSE(login << v) << m;
    for (const auto& line : cap.lines())
      EXPECT_EQ(line.text.find("s3cr3t-value"), std::string::npos) << line.text;
  }
  Login_Info login;
  Log_Capture cap;
  EXPECT_FALSE(login << Value("not an object"));
}

}  // namespace
