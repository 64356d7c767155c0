/*
 * Tests the update check and its helpers against a web site held in memory. FakeSite registers
 * itself through SetWebSite, answers every fetch from its map of files and records each request,
 * so tests can check which addresses were asked and with what buffer size. CheckForUpdate is
 * checked for the text, colour and link it derives from the version file, each fetcher for its
 * file, buffer size and fallback, and the UTF-8, number-parsing and version-packing helpers for
 * their edge cases. One test goes through the HTTPS layer to a loopback TLS server. The last posts
 * from a web thread through a WindowGate into the Qt event loop.
 */
#include "app/update_check.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/https_fetch.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/tls_server.h"

namespace {

// Host that every FakeSite registers under; Address builds each expected URL on it, so any other
// address reaches no file and fails.
const std::u16string kHost = u"updates.example.test";

// Builds the exact address the code under test must ask for: the host, then /Downloads/Apps/, the
// key, /Update_Info/ and the file name. FakeSite matches it as a whole string.
std::u16string Address(std::u16string_view key, std::u16string_view file) {
  return u"https://" + kHost + u"/Downloads/Apps/" + std::u16string(key) + u"/Update_Info/" +
         std::u16string(file);
}

// Converts to UTF-8 through QString so expectations compare and print as std::string.
std::string Narrow(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

// A web site in memory: files by address, every request recorded with its buffer size.
// Addresses it does not hold fail as an unreachable address does.
class FakeSite {
 public:
  // Registers this site's Fetch for kHost; the lambda captures this, so a site has to stay in
  // place while it is registered.
  FakeSite() {
    SetWebSite({kHost, [this](const std::u16string& url, uint8_t* buffer, uint32_t size, uint32_t* count) {
                  return Fetch(url, buffer, size, count);
                }});
  }
  // Puts back the default web site, so the next case starts without this one's handler.
  ~FakeSite() { ResetWebSite(); }

  // Contents by full address; an address with no entry makes Fetch fail.
  std::map<std::u16string, std::string> files;
  struct Request {
    std::u16string url;
    uint32_t size;
  };
  // Every call in order, failed ones included, so tests can count requests and check the buffer
  // size each fetcher passed.
  std::vector<Request> requests;

 private:
  // Answers as a fetch function does: it copies at most size bytes, cutting off the rest, reports
  // the count and returns 0. An 8-byte file asked with size 128 gives a count of 8. An unknown
  // address returns -2 with a count of 0.
  int Fetch(const std::u16string& url, uint8_t* buffer, uint32_t size, uint32_t* count) {
    requests.push_back({url, size});
    const auto found = files.find(url);
    if (found == files.end()) {
      *count = 0;
      return -2;
    }
    const std::string& bytes = found->second;
    *count = uint32_t(std::min<size_t>(bytes.size(), size));
    std::copy(bytes.begin(), bytes.begin() + *count, buffer);
    return 0;
  }
};

TEST(UpdateCheckTest, VersionFilesGiveTheLabelsColourAndLink) {
  const std::u16string productLink = u"https://www.example.test/get/Lunedra";
  const std::u16string appsLink = u"https://www.example.test/apps";
  struct Case {
    const char* file;  // null: the version file cannot be fetched
    std::u16string latestText;
    uint32_t color;  // 0: unchanged
    std::u16string link;
    bool hasLink;
  };
  const std::u16string newer = u"\r\n    Now availble";
  const std::u16string upToDate = u"You'r up to date\r\n See our other apps...";
  const Case cases[] = {
      {"1.0.0.31", u"Latest  Version : 1.0.0.31" + newer, 0xFFA030, productLink, true},
      {"1.0.0.30", upToDate, 0x00C080, appsLink, true},
      {"0.9.9.99", upToDate, 0x00C080, appsLink, true},
      {"2.0", u"Latest  Version : 2.0.0.0" + newer, 0xFFA030, productLink, true},
      {"1.0.65536.31", u"Latest  Version : 1.0.0.31" + newer, 0xFFA030, productLink, true},
      {"\xEF\xBB\xBF"
       "1.0.0.31\r\n",
       u"Latest  Version : 1.0.0.31" + newer, 0xFFA030, productLink, true},
      {"v1, 1, 0, 99 (beta)", u"Latest  Version : 1.1.0.99" + newer, 0xFFA030, productLink, true},
      {"1.0.0.0.31", upToDate, 0x00C080, appsLink, true},
      {"no version here", u"Retry Check For Update", 0, u"", false},
      {"", u"Retry Check For Update", 0, u"", false},
      {"0.0.0.0", u"Retry Check For Update", 0, u"", false},
      {nullptr, u"Retry Check For Update", 0, u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    // A fresh site for each case, so requests holds only this case's fetches.
    FakeSite site;
    if (c.file) site.files[Address(u"Lunedra", u"Latest_Version.txt")] = c.file;
    site.files[Address(u"Lunedra", u"Latest_Version_Link.txt")] = Narrow(productLink);
    site.files[Address(u"__AllApps__", u"Latest_Version_Link.txt")] = Narrow(appsLink);
    const UpdateCheckResult result = CheckForUpdate();
    EXPECT_EQ(result.currentText, u"Current Version : 1.0.0.30");
    EXPECT_EQ(Narrow(result.latestText), Narrow(c.latestText));
    // A colour is only given when a version was read, so its value is compared only then.
    EXPECT_EQ(result.hasColor, c.color != 0);
    if (c.color) {
      EXPECT_EQ(result.color, c.color);
    }
    EXPECT_EQ(result.hasLink, c.hasLink);
    EXPECT_EQ(Narrow(result.link), Narrow(c.link));
    // No link is asked for when no version was found.
    EXPECT_EQ(site.requests.size(), c.hasLink ? 2u : 1u);
  }
}

// The version is newer, so a link is still offered. A link that is plain http, uses another
// scheme, carries a line end or is empty comes back empty.
TEST(UpdateCheckTest, LinksThatAreNotSafeWebAddressesAreDropped) {
  const char* links[] = {"http://www.example.test/", "javascript:alert(1)", "file:///etc/passwd",
                         "https://www.example.test/\r\n", ""};
  for (const char* link : links) {
    SCOPED_TRACE(link);
    FakeSite site;
    site.files[Address(u"Lunedra", u"Latest_Version.txt")] = "1.0.0.31";
    site.files[Address(u"Lunedra", u"Latest_Version_Link.txt")] = link;
    const UpdateCheckResult result = CheckForUpdate();
    EXPECT_TRUE(result.hasLink);
    EXPECT_TRUE(result.link.empty());
  }
}

// For each fetcher and both keys, with no file it returns its fallback: the host's root for help,
// empty for the others. With a file it decodes the bytes up to the first zero without trimming.
// Its first request goes to its own file with its buffer size: 4096 for help, 16384 for the
// others.
TEST(UpdateCheckTest, FetchersAskTheirFileWithTheirBufferAndFallBackOnFailure) {
  using Fetcher = std::u16string (*)(std::u16string_view);
  struct Case {
    Fetcher fetch;
    const char16_t* file;
    uint32_t size;
    std::u16string onFailure;
  };
  const Case cases[] = {
      {FetchLatestVersionLink, u"Latest_Version_Link.txt", 16384, u""},
      {FetchHelpLink, u"Help_Link.txt", 4096, u"https://" + kHost + u"/"},
      {FetchHomeLink, u"Home_Link.txt", 16384, u""},
      {FetchSamplesLink, u"Samples_Link.txt", 16384, u""},
      {FetchTutorialsLink, u"Tutorials_Link.txt", 16384, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.file));
    for (std::u16string_view key : {kProductKey, kAllAppsKey}) {
      FakeSite site;
      EXPECT_EQ(c.fetch(key), c.onFailure);
      // Used whole up to the first zero, blanks and line ends kept; UTF-8 decoded.
      site.files[Address(key, c.file)] = std::string(" https://x.test/\xC3\xA9 \r\n\0tail", 24);
      EXPECT_EQ(c.fetch(key), u" https://x.test/\u00E9 \r\n");
      // Two requests per key: the failed one and the successful one.
      ASSERT_EQ(site.requests.size(), 2u);
      EXPECT_EQ(site.requests[0].url, Address(key, c.file));
      EXPECT_EQ(site.requests[0].size, c.size);
    }
  }
  FakeSite site;
  EXPECT_EQ(FetchLatestVersion(kProductKey), 0u);
  site.files[Address(u"Lunedra", u"Latest_Version.txt")] = "3.4.5.6";
  EXPECT_EQ(FetchLatestVersion(kProductKey), 0x0003000400050006u);
  ASSERT_EQ(site.requests.size(), 2u);
  EXPECT_EQ(site.requests[1].url, Address(u"Lunedra", u"Latest_Version.txt"));
  EXPECT_EQ(site.requests[1].size, 128u);
}

TEST(UpdateCheckTest, WithoutAHostNothingIsRequestedAndEveryFetchFails) {
  std::atomic<int> calls{0};
  // Counts calls and would answer success with no bytes; with an empty host it must never be
  // reached.
  SetWebSite({u"", [&](const std::u16string&, uint8_t*, uint32_t, uint32_t*) {
                ++calls;
                return 0;
              }});
  EXPECT_EQ(MakerHomePage(), u"");
  EXPECT_EQ(FetchLatestVersion(kProductKey), 0u);
  EXPECT_EQ(FetchHelpLink(kProductKey), u"");
  EXPECT_EQ(FetchHomeLink(kProductKey), u"");
  const UpdateCheckResult result = CheckForUpdate();
  EXPECT_EQ(result.latestText, u"Retry Check For Update");
  EXPECT_FALSE(result.hasLink);
  EXPECT_EQ(calls.load(), 0);
  // Back to the program's own host, taken from the HTTPS layer.
  ResetWebSite();
  // The build used by the tests names no host, so the program itself asks nobody either.
  EXPECT_EQ(CurrentWebSite().host, std::u16string(https::WebHost().begin(), https::WebHost().end()));
}

TEST(UpdateCheckTest, VersionPackingAndText) {
  EXPECT_EQ(GetProductVersion(), 0x000100000000001Eu);
  EXPECT_EQ(VersionText(GetProductVersion()), u"1.0.0.30");
  EXPECT_EQ(VersionText(0xFFFF000A00000007u), u"65535.10.0.7");
  EXPECT_EQ(VersionText(0), u"0.0.0.0");
}

// Returns the code point and sets length to the bytes consumed, never reading beyond the given
// count. A stray continuation byte yields 0xFFFFFFFF and skips its run of continuation bytes, up
// to four. A lead byte from 0xF8, or a sequence cut short, returns 0 with length 1, so callers
// stop there as at a terminator.
TEST(Utf8Test, DecodeCharNeverReadsPastItsBytes) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t code;
    uint32_t length;
  };
  const Case cases[] = {
      {{0x41}, 0x41, 1},
      {{0x00, 0x41}, 0, 1},
      {{0x7F}, 0x7F, 1},
      {{0xC3, 0xA9}, 0xE9, 2},
      {{0xE2, 0x82, 0xAC}, 0x20AC, 3},
      {{0xEF, 0xBB, 0xBF, 0x31}, 0xFEFF, 3},
      {{0xF0, 0x9F, 0x98, 0x80}, 0x1F600, 4},
      {{0xC3, 0x41}, 0xC1, 2},  // continuation bytes are not validated
      {{0x80}, 0xFFFFFFFF, 1},
      {{0xBF, 0x41}, 0xFFFFFFFF, 1},
      {{0x80, 0x80}, 0xFFFFFFFF, 2},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, 0xFFFFFFFF, 4},
      {{0xF8, 0x80}, 0, 1},
      {{0xFF}, 0, 1},
      // Cut by the end of the bytes: the text ends.
      {{0xC3}, 0, 1},
      {{0xE2, 0x82}, 0, 1},
      {{0xF0, 0x9F, 0x98}, 0, 1},
      {{}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    // A copy of exactly the bytes, so that the sanitizer sees any read past them.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size() + (c.bytes.empty() ? 1 : 0)]);
    std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
    // Preset to 99, so a decode that leaves length unset fails the check.
    uint32_t length = 99;
    EXPECT_EQ(Utf8DecodeChar(exact.get(), c.bytes.size(), &length), c.code);
    EXPECT_EQ(length, c.length);
  }
}

// Writes at most capacity units, the terminating zero included, and returns how many it stored.
// 128 sevens into capacity 128 keep 127 plus the zero and return 128. Input stops at a zero byte
// or a cut sequence. A character beyond 16 bits, or a run of stray continuation bytes, becomes one
// space. Capacity 0 writes nothing.
TEST(Utf8Test, ToUtf16IsAlwaysTerminatedWithinItsCapacity) {
  struct Case {
    std::string bytes;
    uint32_t capacity;
    std::u16string text;
    uint32_t stored;
  };
  const Case cases[] = {
      {std::string(128, '7'), 128, std::u16string(127, u'7'), 128},
      {"abc", 128, u"abc", 4},
      {std::string("ab\0cd", 5), 16, u"ab", 3},
      {"abc", 3, u"ab", 3},
      {"abc", 1, u"", 1},
      {"a\xF0\x9F\x98\x80z", 16, u"a z", 4},
      {"a\x80\x80z", 16, u"a z", 4},
      {"a\xC3", 16, u"a", 2},
      {"\xEF\xBB\xBF"
       "1",
       16, u"\uFEFF1", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // One guard unit past the capacity, filled with '#', catches any write beyond it.
    std::vector<char16_t> out(c.capacity + 1, u'#');
    EXPECT_EQ(Utf8ToUtf16(out.data(), c.capacity, reinterpret_cast<const uint8_t*>(c.bytes.data()),
                          uint32_t(c.bytes.size())),
              c.stored);
    EXPECT_EQ(std::u16string(out.data()), c.text);
    EXPECT_EQ(out[c.capacity], u'#');  // nothing written past the capacity
  }
  char16_t none = u'#';
  EXPECT_EQ(Utf8ToUtf16(&none, 0, reinterpret_cast<const uint8_t*>("a"), 1), 0u);
  EXPECT_EQ(none, u'#');
}

// Starts at start, skips non-digits, reads one run of ASCII digits and sets end just past it; with
// no digits the value is 0 and end is the length. Values wrap modulo 2^32, so 4294967296 reads 0.
TEST(ParseUIntWTest, SkipsNonDigitsReadsARunAndWraps) {
  struct Case {
    std::u16string text;
    uint32_t start;
    uint32_t value;
    uint32_t end;
  };
  const Case cases[] = {
      {u"1.0.0.30", 0, 1, 1},
      {u"1.0.0.30", 5, 30, 8},
      {u"1.0.0.30", 1, 0, 3},
      {u"abc", 0, 0, 3},
      {u"", 0, 0, 0},
      {u"\uFEFF42x", 0, 42, 3},
      {u"4294967295", 0, 4294967295u, 10},
      {u"4294967296", 0, 0, 10},
      {u"99999999999", 0, uint32_t(99999999999ull), 11},
      {u"\u0661\u0662 7", 0, 7, 4},  // only "0" to "9" are digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    // Preset, so a parse that never sets end is caught.
    uint32_t end = 999;
    EXPECT_EQ(ParseUIntW(c.text.c_str(), c.start, &end), c.value);
    EXPECT_EQ(end, c.end);
  }
}

// The whole way through the HTTPS layer, against a server on the loopback interface.
TEST(UpdateCheckTest, ChecksAgainstALoopbackServer) {
  // SetTestSettings points the HTTPS layer at the server's CA file, so the real InetFetchUrl
  // accepts the loopback server.
  TempDir folder;
  TlsServer server(folder.path());
  https::SetTestSettings({server.caFile(), 2000, 2000});
  const std::string prefix = "/Downloads/Apps/";
  server.Set(prefix + "Lunedra/Update_Info/Latest_Version.txt", {200, "1.0.0.31"});
  // The link file answers with a 302 to /get, so the expected link shows that the redirect is
  // followed.
  server.Set(prefix + "Lunedra/Update_Info/Latest_Version_Link.txt", {302, "", server.Url("/get")});
  server.Set("/get", {200, "https://www.example.test/get"});
  const std::string port = std::to_string(server.port());
  // The host carries the server's port; addresses are built on it as with FakeSite.
  SetWebSite({u"127.0.0.1:" + std::u16string(port.begin(), port.end()), InetFetchUrl});

  UpdateCheckResult result = CheckForUpdate();
  EXPECT_EQ(Narrow(result.latestText), "Latest  Version : 1.0.0.31\r\n    Now availble");
  EXPECT_EQ(result.link, u"https://www.example.test/get");

  // An error page is no version file.
  server.Set(prefix + "Lunedra/Update_Info/Latest_Version.txt", {404, "404"});
  result = CheckForUpdate();
  EXPECT_EQ(result.latestText, u"Retry Check For Update");
  // A failed version fetch also means no link is offered.
  EXPECT_FALSE(result.hasLink);

  // Both settings are reset, so later tests use the default site and HTTPS settings.
  ResetWebSite();
  https::SetTestSettings({});
}

// A post from a web thread is queued to the window's thread and runs only in the event loop. After
// Close, calls still pending and any new ones are dropped. A worker holds the gate through
// shared_ptr, so it keeps working after its window is gone.
TEST(WindowGateTest, CallsRunOnTheWindowThreadOnlyWhileTheGateIsOpen) {
  int argc = 1;
  char name[] = "update_check_test";
  char* argv[] = {name, nullptr};
  // The event loop that delivers posted calls needs a QCoreApplication.
  QCoreApplication app(argc, argv);
  auto window = std::make_unique<QObject>();
  const std::shared_ptr<WindowGate> gate = WindowGate::Make(window.get());
  std::vector<int> ran;
  const std::thread::id windowThread = std::this_thread::get_id();

  // The lambda copies the shared gate, so the worker keeps it alive.
  StartWebThread([gate, &ran, windowThread] {
    gate->Post([&ran, windowThread] {
      EXPECT_EQ(std::this_thread::get_id(), windowThread);
      ran.push_back(1);
    });
  });
  // Waits up to 5000 ms for the web threads to finish.
  ASSERT_TRUE(WaitForWebThreads(5000));
  EXPECT_TRUE(ran.empty());  // queued, not run on the worker
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, std::vector<int>{1});

  // Queued before closing, still pending when the window closes: never runs.
  gate->Post([&ran] { ran.push_back(2); });
  gate->Close();
  // A post after Close is ignored as well.
  gate->Post([&ran] { ran.push_back(3); });
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, std::vector<int>{1});

  // A closed gate outlives its window; workers may still hold it.
  window.reset();
  gate->Post([&ran] { ran.push_back(4); });
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, std::vector<int>{1});
  // IsOpen stays false once the gate is closed, whether or not the window exists.
  EXPECT_FALSE(gate->IsOpen());
}

}  // namespace
