/*
 * Checks that only absolute https addresses with a host and no control characters or spaces pass
 * `IsSafeWebAddress`, and that `Open` hands exactly those addresses to the browser, once each.
 */
#include "platform/open_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/gui_test_main.h"
#include "tests/support/fake_browser.h"

namespace {

TEST(OpenUrlTest, OnlyAbsoluteHttpsAddressesWithAHostAndNoControlCharactersAreOpened) {
  // `safe` is the expected answer of both `IsSafeWebAddress` and `Open` for the address.
  struct Case {
    std::u16string address;
    bool safe;
  };
  // The NUL case gives its length, 26, so the string keeps the \0 and the x after it rather than
  // ending at the NUL.
  const Case cases[] = {
      {u"https://www.example.com/", true},
      {u"https://www.example.com/Downloads/Apps/Lunedra?v=1#top", true},
      {u"HTTPS://Example.com:8443/x", true},
      {u"https://例え.jp/ページ", true},
      {u"", false},
      {u"http://www.example.com/", false},
      {u"javascript:alert(1)", false},
      {u"file:///etc/passwd", false},
      {u"www.example.com/page", false},
      {u"/Downloads/page", false},
      {u"https:///path-without-host", false},
      {u"https://", false},
      {u"https://www.example.com/\r\n", false},
      {u"https://www.example.com/a\tb", false},
      {std::u16string(u"https://www.example.com/\0x", 26), false},
      {u"https://www.example.com/\x7f", false},
      {u"https://www.example.com/\x85", false},
      {u"https://www.exa mple.com/", false},
      {u"mailto:someone@example.com", false},
  };
  FakeBrowser browser;
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromStdU16String(c.address).toStdString());
    EXPECT_EQ(open_url::IsSafeWebAddress(c.address), c.safe);
    // Cleared before each `Open` so the count below reflects this case alone.
    browser.shown.clear();
    EXPECT_EQ(open_url::Open(c.address), c.safe);
    EXPECT_EQ(browser.shown.size(), c.safe ? 1u : 0u);
  }
  browser.shown.clear();
  open_url::Open(u"https://www.example.com/Downloads/x.txt");
  ASSERT_EQ(browser.shown.size(), 1u);
  // The address arrives in the browser unchanged, as a narrow string.
  EXPECT_EQ(browser.shown[0], "https://www.example.com/Downloads/x.txt");
}

}  // namespace
