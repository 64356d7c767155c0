// The main window's update check, Help links and About command. The check and the links run
// on worker threads of their own; whatever they hand back reaches the window only through
// WebReplies, which closes when the window starts closing.

#include <QAction>
#include <QLabel>
#include <QTimer>

#include "app/about_form.h"
#include "app/label_click.h"
#include "app/main_form.h"
#include "app/update_check.h"
#include "platform/dialogs.h"
#include "platform/open_url.h"

namespace {

// A retry shows its dots for this long before the check starts.
constexpr int kRetryDelayMs = 500;

constexpr uint32_t kCurrentLabelColor = 13553358;
constexpr uint32_t kLatestLabelColor = 3257586;

// The Update box's labels show their own font and colour (a TColor, 0x00BBGGRR) whatever the
// visual style says; the style sheet carries the font as well, since a style sheet that
// names no font lets the style's font through.
void SetLabelLook(QLabel* label, uint32_t color, bool link) {
  const QColor rgb(int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF));
  label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; "
                                      "font-family: 'Courier New'; font-size: 15px; %2 }")
                           .arg(rgb.name(), link ? "font-weight: bold; font-style: italic; "
                                                   "text-decoration: underline;"
                                                 : ""));
}

// Captions keep the Windows line ends in the model; a label breaks lines at "\n".
QString Caption(std::u16string_view text) {
  return QString::fromUtf16(text.data(), qsizetype(text.size())).replace("\r\n", "\n");
}

void StyleUpdateLabel(QLabel* label, int height, std::u16string_view caption, uint32_t color, bool link) {
  label->setFixedSize(283, height);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setText(Caption(caption));
  SetLabelLook(label, color, link);
  if (link) label->setCursor(Qt::PointingHandCursor);
}

}  // namespace

void TFormMain::SetUpWebCommands() {
  WebReplies = WindowGate::Make(this);
  StyleUpdateLabel(Label_Version_Current, 30, u"Current Version : ", kCurrentLabelColor, false);
  StyleUpdateLabel(Label_Version_Latest, 60, u"Latest  Version :\r\nNow ", kLatestLabelColor, true);
  OnLabelClick(Label_Version_Latest, [this] { Label_Version_LatestClick(); });
  const std::pair<QAction*, void (TFormMain::*)()> webItems[] = {
      {MenuItem_Help_OnlineDocument, &TFormMain::MenuItem_Help_OnlineDocumentClick},
      {MenuItem_Help_OpenLink_Lunedra_Home, &TFormMain::MenuItem_Help_OpenLink_Lunedra_HomeClick},
      {MenuItem_Help_OpenLink_Lunedra_Samples, &TFormMain::MenuItem_Help_OpenLink_Lunedra_SamplesClick},
      {MenuItem_Help_OpenLink_Lunedra_Tutorials, &TFormMain::MenuItem_Help_OpenLink_Lunedra_TutorialsClick},
      {MenuItem_Help_OpenLink_Velmora3D_Home, &TFormMain::MenuItem_Help_OpenLink_Velmora3D_HomeClick},
      {MenuItem_Help_OpenLink_Velmora3D_Apps, &TFormMain::MenuItem_Help_OpenLink_Velmora3D_AppsClick},
  };
  // A build without the maker's web host has no page to open: its web items are disabled
  // rather than doing nothing when chosen.
  const bool hasWebSite = !MakerHomePage().empty();
  for (const auto& [item, handler] : webItems) {
    item->setEnabled(hasWebSite);
    connect(item, &QAction::triggered, this, [this, handler = handler] { (this->*handler)(); });
  }
  connect(About, &QAction::triggered, this, [this] { AboutClick(); });
}

void TFormMain::StartUpdateCheck() {
  UpdateCheckRunning = 1;
  StartWebThread([gate = WebReplies, this] {
    // `this` is used only on the window thread, and only while the gate is open.
    UpdateCheckThread(gate, [this](const UpdateCheckResult& result) { ApplyUpdateCheck(result); });
  });
}

void TFormMain::ApplyUpdateCheck(const UpdateCheckResult& result) {
  if (result.hasLink) DownloadLink = result.link;
  if (result.hasColor) SetLabelLook(Label_Version_Latest, result.color, true);
  Label_Version_Current->setText(Caption(result.currentText));
  Label_Version_Latest->setText(Caption(result.latestText));
  UpdateCheckRunning = 0;
}

void TFormMain::Label_Version_LatestClick() {
  if (!DownloadLink.empty()) {
    open_url::Open(DownloadLink);
    return;
  }
  if (UpdateCheckRunning == 1) return;
  UpdateCheckRunning = 1;
  Label_Version_Latest->setText(Caption(kCheckingText));
  Label_Version_Latest->repaint();
  // The wait leaves the window responsive; a window that starts closing meanwhile starts
  // no check.
  QTimer::singleShot(kRetryDelayMs, this, [this] {
    if (WebReplies->IsOpen()) StartUpdateCheck();
  });
}

void TFormMain::MenuItem_Help_OnlineDocumentClick() {
  StartWebThread([gate = WebReplies] { OpenHelpLinkThread(gate); });
}

void TFormMain::MenuItem_Help_OpenLink_Lunedra_HomeClick() {
  StartWebThread([gate = WebReplies] { OpenHomeLinkThread(gate); });
}

void TFormMain::MenuItem_Help_OpenLink_Lunedra_SamplesClick() {
  StartWebThread([gate = WebReplies] { OpenSamplesLinkThread(gate); });
}

void TFormMain::MenuItem_Help_OpenLink_Lunedra_TutorialsClick() {
  StartWebThread([gate = WebReplies] { OpenTutorialsLinkThread(gate); });
}

void TFormMain::MenuItem_Help_OpenLink_Velmora3D_HomeClick() { open_url::Open(MakerHomePage()); }

void TFormMain::MenuItem_Help_OpenLink_Velmora3D_AppsClick() {
  StartWebThread([gate = WebReplies] { OpenAllAppsLinkThread(gate); });
}

void TFormMain::AboutClick() {
  // The About box is the last window made at start-up; until it exists there is nothing to show.
  if (Form_About != nullptr) dialogs::ShowModal(Form_About);
}
