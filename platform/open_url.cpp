/*
 * Checks a web address character by character and then with Qt's strict URL parser, and only then
 * passes it to QDesktopServices.
 */
#include "platform/open_url.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace open_url {

bool IsSafeWebAddress(std::u16string_view address) {
  if (address.empty()) return false;
  for (char16_t c : address) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  const QString text = QString::fromUtf16(address.data(), qsizetype(address.size()));
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && !url.isRelative() && url.scheme() == QLatin1String("https") &&
         !url.host().isEmpty();
}

bool Open(std::u16string_view address) {
  // Open parses the text exactly as the check did, so the address opened is the one that was
  // checked.
  if (!IsSafeWebAddress(address)) return false;
  const QString text = QString::fromUtf16(address.data(), qsizetype(address.size()));
  return QDesktopServices::openUrl(QUrl(text, QUrl::StrictMode));
}

}  // namespace open_url
