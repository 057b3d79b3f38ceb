// Every endpoint answers on its own date segment only: the same path under another date is no
// resource at all, whatever the method.
#include <string>

#include "tests/integration/sim_xvn/xvn_sim_client.h"

namespace xvn_sim_test {
namespace {

// "METHOD DATE PATH": an endpoint and the date segment it is served under, in place of "DATE".
constexpr const char* ENDPOINTS[] = {"GET 20180725 /ovrin/DATE/system/version",
                                     "GET 20180725 /ovrin/DATE/azs",
                                     "GET 20180725 /ovrin/DATE/azs/az-x",
                                     "GET 20190725 /ovrin/DATE/servers",
                                     "GET 20180725 /ovrin/DATE/servers/vm-small-01",
                                     "POST 20180725 /ovrin/DATE/servers/vm-x/start",
                                     "POST 20180725 /ovrin/DATE/servers/vm-x/stop",
                                     "POST 20180725 /ovrin/DATE/servers/config",
                                     "PUT 20200725 /ovrin/DATE/servers/vm-small-01",
                                     "DELETE 20180725 /ovrin/DATE/servers/vm-x",
                                     "GET 20180725 /ovrin/DATE/servers/tags",
                                     "POST 20190725 /ovrin/DATE/servers/vm-x/snapshots",
                                     "GET 20190725 /ovrin/DATE/servers/vm-x/snapshots",
                                     "GET 20180725 /ovrin/DATE/servers/vm-x/snapshots/s",
                                     "DELETE 20180725 /ovrin/DATE/servers/vm-x/snapshots/s",
                                     "POST 20180725 /ovrin/DATE/servers/vm-x/snapshots/action",
                                     "GET 20200725 /ovrin/DATE/storages",
                                     "GET 20180725 /ovrin/DATE/classic-bvswitches",
                                     "GET 20190725 /ovrin/DATE/hosts",
                                     "GET 20180725 /ovrin/DATE/server-groups",
                                     "GET 20190725 /ovrin/DATE/clusters",
                                     "GET 20180725 /ovrin/DATE/servers/vm-x/cbt/status",
                                     "PUT 20180725 /ovrin/DATE/servers/vm-x/cbt/status",
                                     "GET 20180725 /ovrin/DATE/servers/vm-x/cbt/changed-areas",
                                     "POST 20180725 /ovrin/DATE/backup-resources",
                                     "GET 20180725 /ovrin/DATE/backup-resources/br-x",
                                     "PUT 20180725 /ovrin/DATE/backup-resources/br-x",
                                     "DELETE 20180725 /ovrin/DATE/backup-resources/br-x",
                                     "GET 20180725 /ovrin/DATE/clusters/cl-x/files/download",
                                     "POST 20180725 /ovrin/DATE/clusters/cl-x/files/upload",
                                     "GET 20190725 /ovrin/DATE/tasks/t-x"};

// The three dates used in ENDPOINTS and 20210725, which no endpoint has. Each endpoint is
// therefore tried under three foreign dates. A new date segment in ENDPOINTS has to be added here
// too, or the other endpoints won't be tried under it.
constexpr const char* DATES[] = {"20180725", "20190725", "20200725", "20210725"};

struct Endpoint {
  HTTP_Method method;
  std::string date;
  // Still holds the word "DATE"; `at` fills it in.
  std::string path;

  // Splits at the first two spaces, so the line needs exactly one between its parts. In "GET
  // 20180725 /ovrin/DATE/azs" they are at 3 and 12: the date is the 8 characters from 4, the path
  // all from 13 on.
  explicit Endpoint(const std::string& line) {
    const size_t first = line.find(' '), second = line.find(' ', first + 1);
    const std::string verb = line.substr(0, first);
    // Whatever is not GET, PUT or POST becomes DELETE, so an endpoint with a further verb needs a
    // branch of its own here.
    method = verb == "GET"    ? HTTP_METHOD_GET
             : verb == "PUT"  ? HTTP_METHOD_PUT
             : verb == "POST" ? HTTP_METHOD_POST
                              : HTTP_METHOD_DELETE;
    date = line.substr(first + 1, second - first - 1);
    path = line.substr(second + 1);
  }
  // Works on a copy, so one Endpoint can be asked for several dates. The 4 is the length of
  // "DATE"; a path without that word makes `replace` throw std::out_of_range.
  std::string at(const std::string& other_date) const {
    std::string out = path;
    return out.replace(out.find("DATE"), 4, other_date);
  }
};

class Date_Segments : public Xvn_Platform_Test,
                      public ::testing::WithParamInterface<const char*> {};

// First the endpoint's own date must reach a handler, then each other date must not.
TEST_P(Date_Segments, only_the_endpoints_own_date_is_served) {
  const Endpoint e(GetParam());
  // The status itself is left open, since many paths name things such as "vm-x" and may well get a
  // 404 about the machine. What counts is that the answer is neither "no such resource" nor 405,
  // which would mean that the path or the method is not served.
  Reply served = call(e.method, e.at(e.date));
  EXPECT_EQ(served.message().find("no such resource"), std::string::npos) << served.message();
  EXPECT_NE(served.status, 405);
  for (const char* date : DATES) {
    // `e.date` is a std::string, so this compares the text and not two pointers.
    if (date == e.date)
      continue;
    SCOPED_TRACE(date);
    // Another date is another resource: none at all (404), or one served for other methods
    // only (405, e.g. "PUT /ovrin/20200725/servers/{id}" beside the 20180725 machine).
    Reply other = call(e.method, e.at(date));
    EXPECT_TRUE(other.status == 404 || other.status == 405) << other.status;
    // Only a 404 must carry the message. With 405 the path does exist for another method: GET of a
    // machine under 20200725, for instance, meets the endpoint that serves PUT there.
    if (other.status == 404) {
      EXPECT_NE(other.message().find("no such resource"), std::string::npos) << other.message();
    }
  }
}

// With no name generator gtest numbers the cases by their place in ENDPOINTS, so a line put in the
// middle shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Platform_Api, Date_Segments, ::testing::ValuesIn(ENDPOINTS));

}  // namespace
}  // namespace xvn_sim_test
