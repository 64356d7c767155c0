// The main window's update check, Help links and About command, with the web site in memory
// and a stand-in browser: nothing leaves the machine.

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "app/about_form.h"
#include "app/app_state.h"
#include "app/main_form.h"
#include "app/update_check.h"
#include "tests/support/fake_browser.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/widgets_test_main.h"

namespace {

// Host under which FakeSite registers itself; every address the tests put or count is built on it
// by Address.
const std::u16string kHost = u"www.example.test";

std::u16string Address(std::u16string_view key, std::u16string_view file) {
  return u"https://" + kHost + u"/Downloads/Apps/" + std::u16string(key) + u"/Update_Info/" +
         std::u16string(file);
}

// The maker's site in memory, asked from the web threads. Holding it makes every request
// wait until it is released.
class FakeSite {
 public:
  // Registers Fetch as the site's fetcher. The lambda keeps this, so the object must outlive every
  // web request, and the destructor waits for them before it unregisters.
  FakeSite() {
    SetWebSite({kHost, [this](const std::u16string& url, uint8_t* buffer, uint32_t size, uint32_t* count) {
                  return Fetch(url, buffer, size, count);
                }});
  }
  // Order matters: releasing first lets any fetch blocked by Hold return. Only then can the wait
  // for the web threads finish before the fetcher that points at this object is removed.
  ~FakeSite() {
    Release();
    WaitForWebThreads(10000);
    ResetWebSite();
  }

  // Replaces any earlier text for the address. It is taken under the mutex because web threads
  // read the map at the same time.
  void Put(const std::u16string& url, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[url] = text;
  }
  // An address never asked for reads as 0, since operator[] adds it with a zero count.
  int Requests(const std::u16string& url) {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_[url];
  }
  // From now on every Fetch blocks in its wait until Release.
  void Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  // Wakes every blocked fetch; each rechecks held_ and goes on.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    released_.notify_all();
  }

 private:
  // Runs on a web thread. It waits while held and counts the request whether or not the file
  // exists. It returns -2 with a zero count for an unknown address, or 0 with the text copied in.
  int Fetch(const std::u16string& url, uint8_t* buffer, uint32_t size, uint32_t* count) {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [this] { return !held_; });
    ++requests_[url];
    *count = 0;
    const auto found = files_.find(url);
    if (found == files_.end()) return -2;
    *count = uint32_t(std::min<size_t>(found->second.size(), size));
    std::copy(found->second.begin(), found->second.begin() + *count, buffer);
    return 0;
  }

  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::map<std::u16string, std::string> files_;
  std::map<std::u16string, int> requests_;
};

const std::u16string kVersionFile = Address(u"Lunedra", u"Latest_Version.txt");
const std::u16string kProductLinkFile = Address(u"Lunedra", u"Latest_Version_Link.txt");
const std::u16string kAppsLinkFile = Address(u"__AllApps__", u"Latest_Version_Link.txt");

// TearDown deletes the window first, then releases the site so held requests end. It then waits
// for the web threads and processes events, so queued results are delivered before the program
// state is released.
class MainFormWebTest : public testing::Test {
 protected:
  void TearDown() override {
    delete form;
    site.Release();
    WaitForWebThreads(10000);
    QCoreApplication::processEvents();
    ReleaseProgramState();
  }
  void Start() { form = new TFormMain; }
  // A check has ended when the window's counter is back at 0; this fails after 5 s.
  bool CheckDone() {
    return QTest::qWaitFor([this] { return form->UpdateCheckRunning == 0; }, 5000);
  }
  QString Latest() const { return form->Label_Version_Latest->text(); }
  // The browser is opened from a web result delivered later, so callers wait for it rather than
  // check at once.
  bool Opened(int count) {
    return QTest::qWaitFor([&] { return int(browser.shown.size()) >= count; }, 5000);
  }

  FakeSite site;
  FakeBrowser browser;
  ScriptedDialogs dialogs;
  TFormMain* form = nullptr;
};

TEST_F(MainFormWebTest, ANewerVersionIsShownAndTheLabelOpensItsDownloadPage) {
  site.Put(kVersionFile, "1.0.0.31");
  site.Put(kProductLinkFile, "https://www.example.test/get");
  Start();
  EXPECT_EQ(form->UpdateCheckRunning, 1);  // started by FormCreate
  ASSERT_TRUE(CheckDone());
  EXPECT_EQ(form->Label_Version_Current->text(), "Current Version : 1.0.0.30");
  EXPECT_EQ(Latest(), "Latest  Version : 1.0.0.31\n    Now availble");
  EXPECT_TRUE(form->Label_Version_Latest->styleSheet().contains("#30a0ff"));
  EXPECT_EQ(form->DownloadLink, u"https://www.example.test/get");

  // The click opens the link without waiting, so the browser has it right away.
  QTest::mouseClick(form->Label_Version_Latest, Qt::LeftButton);
  ASSERT_EQ(browser.shown.size(), 1u);
  EXPECT_EQ(browser.shown[0], "https://www.example.test/get");
  // With a link a click only opens it: no further check.
  EXPECT_EQ(form->UpdateCheckRunning, 0);
  // One request: the one FormCreate's check made.
  EXPECT_EQ(site.Requests(kVersionFile), 1);
}

TEST_F(MainFormWebTest, UpToDateWithoutAnAppsLinkLetsAClickCheckAgain) {
  site.Put(kVersionFile, "1.0.0.30");
  Start();
  ASSERT_TRUE(CheckDone());
  // The site's version equals the running one: up to date, and with no apps link file the link
  // stays empty.
  EXPECT_EQ(Latest(), "You'r up to date\n See our other apps...");
  EXPECT_TRUE(form->Label_Version_Latest->styleSheet().contains("#80c000"));
  EXPECT_TRUE(form->DownloadLink.empty());

  site.Put(kAppsLinkFile, "https://www.example.test/apps");
  QTest::mouseClick(form->Label_Version_Latest, Qt::LeftButton);
  // Waiting for the second request makes sure the click's check fetched the version file, now with
  // the apps link on the site.
  ASSERT_TRUE(QTest::qWaitFor([&] { return site.Requests(kVersionFile) == 2; }, 5000));
  ASSERT_TRUE(CheckDone());
  EXPECT_EQ(form->DownloadLink, u"https://www.example.test/apps");
  EXPECT_TRUE(browser.shown.empty());
}

// With no version file on the site the check fails, and the label offers a retry.
TEST_F(MainFormWebTest, AFailedCheckOffersARetryAndTwoQuickClicksStartOneCheck) {
  Start();
  ASSERT_TRUE(CheckDone());
  EXPECT_EQ(form->Label_Version_Current->text(), "Current Version : 1.0.0.30");
  EXPECT_EQ(Latest(), "Retry Check For Update");
  EXPECT_TRUE(form->DownloadLink.empty());

  site.Put(kVersionFile, "2.0");
  QTest::mouseClick(form->Label_Version_Latest, Qt::LeftButton);
  // The first click starts a check and shows the waiting text. The second, while it runs, starts
  // none, which the count of two requests below confirms.
  EXPECT_EQ(Latest(), "        ...        ");
  EXPECT_EQ(form->UpdateCheckRunning, 1);
  QTest::mouseClick(form->Label_Version_Latest, Qt::LeftButton);
  ASSERT_TRUE(CheckDone());
  // A short version is shown padded to four parts.
  EXPECT_EQ(Latest(), "Latest  Version : 2.0.0.0\n    Now availble");
  // Any second check would have sent its request by the time the web threads are idle, so the
  // count is only final then.
  WaitForWebThreads(5000);
  QCoreApplication::processEvents();
  EXPECT_EQ(site.Requests(kVersionFile), 2);
  // No download link was published, so the next click checks again.
  EXPECT_TRUE(form->DownloadLink.empty());
}

TEST_F(MainFormWebTest, HelpItemsOpenTheFetchedPagesAndRefuseUnsafeOnes) {
  Start();
  ASSERT_TRUE(CheckDone());
  site.Put(Address(u"Lunedra", u"Help_Link.txt"), "https://www.example.test/help");
  site.Put(Address(u"Lunedra", u"Home_Link.txt"), "https://www.example.test/home");
  site.Put(Address(u"Lunedra", u"Samples_Link.txt"), "https://www.example.test/samples");
  site.Put(Address(u"Lunedra", u"Tutorials_Link.txt"), "https://www.example.test/tutorials");
  site.Put(kAppsLinkFile, "https://www.example.test/apps");
  const struct {
    QAction* item;
    const char* page;
  } cases[] = {
      {form->MenuItem_Help_OnlineDocument, "https://www.example.test/help"},
      {form->MenuItem_Help_OpenLink_Lunedra_Home, "https://www.example.test/home"},
      {form->MenuItem_Help_OpenLink_Lunedra_Samples, "https://www.example.test/samples"},
      {form->MenuItem_Help_OpenLink_Lunedra_Tutorials, "https://www.example.test/tutorials"},
      {form->MenuItem_Help_OpenLink_Velmora3D_Home, "https://www.example.test/"},
      {form->MenuItem_Help_OpenLink_Velmora3D_Apps, "https://www.example.test/apps"},
  };
  // Each item fetches its link file and opens what it gives; the Velmora3D home item opens the
  // host's root, for which no file was put.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    // Cleared each time so index 0 is this item's page.
    browser.shown.clear();
    c.item->trigger();
    ASSERT_TRUE(Opened(1));
    EXPECT_EQ(browser.shown[0], c.page);
  }

  // Links that are not safe web addresses open nothing.
  site.Put(Address(u"Lunedra", u"Home_Link.txt"), "file:///etc/passwd");
  // Along with the file link above, a script link, an empty text and a plain-http link are all
  // refused.
  site.Put(Address(u"Lunedra", u"Samples_Link.txt"), "javascript:alert(1)");
  site.Put(Address(u"Lunedra", u"Tutorials_Link.txt"), "");
  site.Put(Address(u"Lunedra", u"Help_Link.txt"), "http://www.example.test/help");
  browser.shown.clear();
  // Only the four Lunedra items are chosen again; the two Velmora3D items' pages are unchanged.
  for (const auto& c : cases) {
    if (c.item != form->MenuItem_Help_OpenLink_Velmora3D_Home &&
        c.item != form->MenuItem_Help_OpenLink_Velmora3D_Apps) {
      c.item->trigger();
    }
  }
  // Every fetch has ended and its result been processed before the browser is checked, so a late
  // open would have shown.
  ASSERT_TRUE(WaitForWebThreads(5000));
  QCoreApplication::processEvents();
  EXPECT_TRUE(browser.shown.empty());
}

// The six web items of the Help menu, in the menu's order.
std::vector<QAction*> WebItems(const TFormMain& form) {
  return {form.MenuItem_Help_OnlineDocument,           form.MenuItem_Help_OpenLink_Lunedra_Home,
          form.MenuItem_Help_OpenLink_Lunedra_Samples, form.MenuItem_Help_OpenLink_Lunedra_Tutorials,
          form.MenuItem_Help_OpenLink_Velmora3D_Home,  form.MenuItem_Help_OpenLink_Velmora3D_Apps};
}

// A build without the maker's web host has no page to open: the web items are disabled,
// choosing them does nothing, and About stays available. With a host they are enabled.
TEST_F(MainFormWebTest, WebItemsAreEnabledOnlyWithAHost) {
  // The first pass runs with the fixture's site; the second replaces it with an empty host whose
  // fetcher refuses every address.
  for (const bool withHost : {true, false}) {
    SCOPED_TRACE(withHost ? "with a host" : "without a host");
    if (!withHost) {
      SetWebSite({u"", [](const std::u16string&, uint8_t*, uint32_t, uint32_t* count) {
                    *count = 0;
                    return -2;
                  }});
    }
    Start();
    ASSERT_TRUE(CheckDone());
    for (QAction* item : WebItems(*form)) {
      EXPECT_EQ(item->isEnabled(), withHost) << item->text().toStdString();
      // Chosen with the mouse in the open menu: a disabled item runs nothing.
      form->Help->popup(form->mapToGlobal(QPoint(0, 0)));
      ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Help));
      QTest::mouseClick(form->Help, Qt::LeftButton, Qt::NoModifier,
                        form->Help->actionGeometry(item).center());
      EXPECT_EQ(form->Help->isVisible(), !withHost);  // the menu closes once an item ran
      form->Help->hide();
    }
    EXPECT_TRUE(form->About->isEnabled());
    ASSERT_TRUE(WaitForWebThreads(5000));
    QCoreApplication::processEvents();
    // With a host the home page opens (no link file is on the site, and the help link falls
    // back to it); without one nothing opens.
    EXPECT_EQ(browser.shown.size(), withHost ? 2u : 0u);
    browser.shown.clear();
    // Each pass ends with its own window and state gone, so the next pass builds from scratch; the
    // null keeps TearDown from deleting the window again.
    delete form;
    form = nullptr;
    ReleaseProgramState();
  }
}

TEST_F(MainFormWebTest, AboutShowsTheAboutBoxModally) {
  Start();
  form->About->trigger();  // not made yet: nothing to show
  EXPECT_TRUE(dialogs.modals.empty());
  TForm_About about;
  // With a TForm_About alive, the command hands it to the modal hook, which records it.
  form->About->trigger();
  EXPECT_EQ(dialogs.modals, std::vector<QWidget*>{&about});
}

TEST_F(MainFormWebTest, NoResultReachesAWindowThatHasStartedClosingOrIsGone) {
  site.Put(kVersionFile, "1.0.0.31");
  site.Put(Address(u"Lunedra", u"Home_Link.txt"), "https://www.example.test/home");
  // While the site is held, the update check and the Home link both block there until it is
  // released after the close.
  site.Hold();
  Start();
  form->MenuItem_Help_OpenLink_Lunedra_Home->trigger();
  const QString before = Latest();
  dialogs.messageAnswers = {dialogs::IDNO};  // the save prompt: close without saving
  // IDNO answers the save prompt, so the close goes through.
  EXPECT_TRUE(form->close());
  site.Release();
  ASSERT_TRUE(WaitForWebThreads(5000));
  QCoreApplication::processEvents();
  // Neither result arrives: the label is as before, the counter still shows a check running, and
  // no page opened.
  EXPECT_EQ(Latest(), before);
  EXPECT_EQ(form->UpdateCheckRunning, 1);
  EXPECT_TRUE(browser.shown.empty());
  ReleaseProgramState();

  // A window destroyed while its check runs.
  site.Hold();
  // Next, a new window whose check blocks at the site is destroyed before the site answers; the
  // test passes if that late result touches nothing.
  delete form;
  form = new TFormMain;
  delete form;
  form = nullptr;
  site.Release();
  ASSERT_TRUE(WaitForWebThreads(5000));
  QCoreApplication::processEvents();
}

}  // namespace
