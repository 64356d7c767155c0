#pragma once
// Stands in for the system's browser: while it lives, QDesktopServices hands every https
// address to it instead of starting a program. Test targets that use it list this header
// among their sources with AUTOMOC on.

#include <QDesktopServices>
#include <QObject>
#include <QString>
#include <QUrl>

#include <vector>

class FakeBrowser : public QObject {
  Q_OBJECT
 public:
  FakeBrowser() { QDesktopServices::setUrlHandler("https", this, "Show"); }
  ~FakeBrowser() override { QDesktopServices::unsetUrlHandler("https"); }
  std::vector<QString> shown;
 public slots:
  void Show(const QUrl& url) { shown.push_back(url.toString()); }
};
