/*
 * Checks the about box through its child widgets, looked up by object name. It covers the fixed
 * texts and geometry, and checks that the logo label holds a picture of many colours. A left click
 * on the address label must make the browser fake open the home page, while a right click opens
 * nothing. The address and e-mail lines must appear only when a web host is set. The Ok button
 * must close the box each time it is run modally. Each test that needs a host sets it through
 * UseHost before it builds the form.
 */
#include "app/about_form.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include "app/update_check.h"
#include "platform/dialogs.h"
#include "tests/support/fake_browser.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/widgets_test_main.h"

namespace {

// A missing child is recorded as a failure that carries the name it was searched by, and null is
// then returned to the caller.
template <class T> T* Find(QWidget* form, const char* name) {
  T* found = form->findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

class AboutTest : public testing::Test {
 protected:
  // Resets the web site after every test, so a host set by one test is not seen by the next.
  ~AboutTest() override { ResetWebSite(); }
  void UseHost(std::u16string host) {
    // The fetch callback writes no bytes and returns -2, so anything the form asks of the site
    // comes back empty.
    SetWebSite({std::move(host), [](const std::u16string&, uint8_t*, uint32_t, uint32_t* count) {
                  *count = 0;
                  return -2;
                }});
  }
  // Records in `shown` each address the form asks to open, in order.
  FakeBrowser browser;
};

TEST_F(AboutTest, ShowsNameVersionTextsAndTheLogo) {
  UseHost(u"www.example.test");
  TForm_About form;
  EXPECT_EQ(form.windowTitle(), "About Lunedra");
  EXPECT_EQ(form.size(), QSize(684, 391));
  EXPECT_EQ(Find<QLabel>(&form, "Label_NameVersion")->text(), "Lunedra x32");
  EXPECT_TRUE(Find<QLabel>(&form, "Label4")->text().startsWith("Lunedra Version 1.0.0.30\n"));
  EXPECT_EQ(Find<QLabel>(&form, "Label9")->text(),
            "        Software for creating 3D scenes and rendering realistic images.");
  EXPECT_EQ(Find<QLabel>(&form, "Label10")->text(), "https://www.example.test/");
  EXPECT_EQ(Find<QLabel>(&form, "Label5")->text(), "support@example.test");
  EXPECT_EQ(Find<QPushButton>(&form, "Button1")->text(), "Ok");
  EXPECT_EQ(Find<QPushButton>(&form, "Button1")->geometry(), QRect(577, 10, 90, 31));
  EXPECT_EQ(Find<QWidget>(&form, "Panel1")->geometry(), QRect(0, 341, 684, 50));
  EXPECT_EQ(Find<QWidget>(&form, "Panel3")->width(), 200);
  EXPECT_EQ(Find<QLabel>(&form, "Image2")->geometry(), QRect(22, 30, 150, 150));

  // The logo is a real picture from the program's resources, not a blank square.
  const QImage logo = Find<QLabel>(&form, "Image2")->pixmap().toImage();
  ASSERT_FALSE(logo.isNull());
  QSet<QRgb> colours;
  // Samples every third pixel in both directions; more than 200 distinct colours rules out a blank
  // or single-colour label.
  for (int y = 0; y < logo.height(); y += 3) {
    for (int x = 0; x < logo.width(); x += 3) colours.insert(logo.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 200);
}

TEST_F(AboutTest, TheAddressOpensTheHomePageAndTheBoxStaysOpen) {
  UseHost(u"www.example.test");
  TForm_About form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QLabel* address = Find<QLabel>(&form, "Label10");
  // Only the left button counts: the right click must leave `shown` empty.
  QTest::mouseClick(address, Qt::RightButton);
  EXPECT_TRUE(browser.shown.empty());
  QTest::mouseClick(address, Qt::LeftButton);
  ASSERT_EQ(browser.shown.size(), 1u);
  EXPECT_EQ(browser.shown[0], "https://www.example.test/");
  // Opening the page must not close the box.
  EXPECT_TRUE(form.isVisible());
}

// A build with the maker's web host shows its address and contact; one without leaves those
// lines out rather than showing them empty, and opens nothing.
TEST_F(AboutTest, TheAddressAndEmailLinesShowOnlyWithAHost) {
  const struct {
    std::u16string host;
    const char* address;  // "" when left out, with the e-mail section
    const char* email;
  } cases[] = {
      {u"www.example.test", "https://www.example.test/", "support@example.test"},
      {u"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host.empty() ? "without a host" : "with a host");
    UseHost(c.host);
    TForm_About form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // An empty expected address marks the case without a host.
    const bool shown = *c.address != 0;
    EXPECT_EQ(Find<QLabel>(&form, "Label10")->isVisible(), shown);
    EXPECT_EQ(Find<QLabel>(&form, "Label2")->isVisible(), shown);  // "Email"
    EXPECT_EQ(Find<QLabel>(&form, "Label5")->isVisible(), shown);
    if (shown) {
      EXPECT_EQ(Find<QLabel>(&form, "Label10")->text(), c.address);
      EXPECT_EQ(Find<QLabel>(&form, "Label5")->text(), c.email);
    }
    // No line of the box is shown empty (the logo is a picture, not a line).
    for (const QLabel* label : form.findChildren<QLabel*>()) {
      if (label->isVisible() && label->pixmap().isNull()) {
        EXPECT_FALSE(label->text().trimmed().isEmpty()) << label->objectName().toStdString();
      }
    }
    EXPECT_EQ(Find<QLabel>(&form, "Label9")->isVisible(), true);
    // Calls the click handler directly, so the case without a host is covered too, where the label
    // is hidden and cannot be clicked; it must then open nothing.
    form.Label1Click();
    EXPECT_EQ(browser.shown.size(), shown ? 1u : 0u);
    // Cleared so the next case counts its own opened pages from zero.
    browser.shown.clear();
  }
}

TEST_F(AboutTest, OkClosesTheModalBoxAndItCanBeShownAgain) {
  TForm_About form;
  ScriptedDialogs scripted;
  int runs = 0;
  // ScriptedDialogs takes the place of the modal loop, and this callback plays the user for each
  // run.
  scripted.onModal = [&](QWidget* window) {
    ++runs;
    window->show();
    EXPECT_EQ(window->findChild<QLabel*>("Label_NameVersion")->text(), "Lunedra x32");
    // Clicking Ok inside the modal run must hide the window before the run returns.
    QTest::mouseClick(window->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    return 0;
  };
  dialogs::ShowModal(&form);
  // The second run checks that a box closed by Ok can be shown again; `modals` records the window
  // passed each time.
  dialogs::ShowModal(&form);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(scripted.modals, (std::vector<QWidget*>{&form, &form}));
}

}  // namespace
