/*
 * Tests https::Fetch against a local TlsServer. Each fixture makes a temporary folder and a server
 * inside it, and points the fetcher at the server's authority file through SetTestSettings. On
 * teardown it resets the settings and lifts aborting, so no state carries into the next test. Get
 * fills the buffer with 0xEE and the count with 12345, so a fetch that writes neither stands out,
 * and returns the result with the bytes the count covers. The cases check which statuses and
 * redirects succeed, truncation to the buffer, scheme and certificate checks, time-outs and the
 * abort switch.
 */
#include "platform/https_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/platform/temp_dir.h"
#include "tests/support/tls_server.h"

namespace {

struct Fetched {
  int result;
  std::string body;
};

Fetched Get(const std::string& url, size_t size = 256) {
  std::vector<uint8_t> buffer(size, 0xEE);
  size_t count = 12345;
  const int result = https::Fetch(url, buffer.data(), buffer.size(), &count);
  EXPECT_LE(count, size);
  // count is capped by size again so that, even after a failed EXPECT_LE, the string never reads
  // past the buffer.
  return {result, std::string(buffer.begin(), buffer.begin() + std::min(count, size))};
}

class HttpsFetchTest : public testing::Test {
 protected:
  HttpsFetchTest() : server(folder.path()) { https::SetTestSettings({server.caFile(), 2000, 2000}); }
  ~HttpsFetchTest() override {
    https::SetTestSettings({});
    https::SetAborting(false);
  }
  // folder is declared before server, so it is built first and server can use its path; the server
  // is destroyed before the folder.
  TempDir folder;
  TlsServer server;
};

TEST_F(HttpsFetchTest, AnswersOnly2xxBodiesAndFollowsOnlyHttpsRedirects) {
  server.Set("/ok", {200, "1.0.0.31"});
  server.Set("/empty", {204, ""});
  server.Set("/gone", {404, "404 page"});
  server.Set("/broken", {500, "oops"});
  server.Set("/moved", {302, "", server.Url("/ok")});
  // Same host and port as the server, but over plain http.
  server.Set("/to-http", {302, "", "http://127.0.0.1:" + std::to_string(server.port()) + "/ok"});
  server.Set("/nowhere", {302, "see elsewhere"});  // a redirect without a target
  struct Case {
    const char* path;
    int result;
    const char* body;
  };
  // Only 2xx succeeds: 204 gives kOk with an empty body, while 404 and 500 fail with a count of 0
  // even though the server sent a body. Redirects succeed only when they lead to https.
  const Case cases[] = {
      {"/ok", https::kOk, "1.0.0.31"},  {"/empty", https::kOk, ""},       {"/gone", https::kFailed, ""},
      {"/broken", https::kFailed, ""},  {"/unknown", https::kFailed, ""}, {"/moved", https::kOk, "1.0.0.31"},
      {"/to-http", https::kFailed, ""}, {"/nowhere", https::kFailed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Fetched fetched = Get(server.Url(c.path));
    EXPECT_EQ(fetched.result, c.result);
    EXPECT_EQ(fetched.body, c.body);
  }
  // Every request the server logged carries this User-Agent line, redirect hops included.
  for (const std::string& head : server.Requests()) {
    EXPECT_NE(head.find("User-Agent: lunedra\r\n"), std::string::npos) << head;
  }
}

TEST_F(HttpsFetchTest, ABodyLongerThanTheBufferIsCutAtItsSize) {
  std::string big;
  for (int i = 0; i < 200000; ++i) big += char('a' + i % 26);
  server.Set("/big", {200, big});
  // Each size from one byte to 16384 gets exactly the first size bytes of the 200000-byte body and
  // still reports kOk.
  for (size_t size : {size_t(1), size_t(128), size_t(16384)}) {
    const Fetched fetched = Get(server.Url("/big"), size);
    EXPECT_EQ(fetched.result, https::kOk);
    EXPECT_EQ(fetched.body, big.substr(0, size));
  }
}

TEST_F(HttpsFetchTest, RefusesPlainHttpUntrustedServersAndWrongHosts) {
  server.Set("/ok", {200, "fine"});
  // Plain http, even to a server that would answer.
  EXPECT_EQ(Get("http://127.0.0.1:" + std::to_string(server.port()) + "/ok").result, https::kFailed);
  EXPECT_EQ(Get("ftp://127.0.0.1/ok").result, https::kFailed);
  EXPECT_EQ(Get("not an address").result, https::kFailed);
  // A certificate for another name, trusted as an authority, still fails the host check.
  TlsServer elsewhere(folder.path(), "DNS:elsewhere.invalid");
  elsewhere.Set("/ok", {200, "fine"});
  // Trusting elsewhere's own authority leaves only the host check to fail, because its certificate
  // names only elsewhere.invalid.
  https::SetTestSettings({elsewhere.caFile(), 2000, 2000});
  EXPECT_EQ(Get(elsewhere.Url("/ok")).result, https::kFailed);
  // A server whose certificate nothing vouches for.
  https::SetTestSettings({server.caFile(), 2000, 2000});
  EXPECT_EQ(Get(elsewhere.Url("/ok")).result, https::kFailed);
  // The first server still works with its own authority, so the failures above come from the
  // certificates.
  EXPECT_EQ(Get(server.Url("/ok")).body, "fine");
}

TEST_F(HttpsFetchTest, AServerThatNeverAnswersTimesOut) {
  SilentServer silent;
  // Shorter time-outs keep the wait short, and the 5-second bound catches a fetch that hangs.
  https::SetTestSettings({server.caFile(), 500, 500});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get("https://127.0.0.1:" + std::to_string(silent.port()) + "/x").result, https::kFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(HttpsFetchTest, AbortingFailsEveryFetchUntilLifted) {
  server.Set("/ok", {200, "fine"});
  // The switch fails fetches to a server that would answer, and lifting it restores them.
  https::SetAborting(true);
  EXPECT_EQ(Get(server.Url("/ok")).result, https::kFailed);
  https::SetAborting(false);
  EXPECT_EQ(Get(server.Url("/ok")).result, https::kOk);
}

}  // namespace
