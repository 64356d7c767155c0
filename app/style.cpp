/*
 * Installs Qt's Fusion style, a dark palette built here and the style sheet read from the
 * program's resources; on failure it reports in a message box and changes nothing.
 */
#include "app/style.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "platform/dialogs.h"

namespace {

// Dark greys for surfaces, a light warm grey for text, and gold for highlights, links and bright
// text.
QPalette AuricPalette() {
  const QColor window(45, 43, 40), base(30, 29, 27), text(226, 220, 205), gold(214, 170, 74);
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window.darker(110));
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, text.darker(160));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(62, 59, 54));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, gold.lighter(130));
  p.setColor(QPalette::Highlight, gold);
  p.setColor(QPalette::HighlightedText, QColor(20, 18, 14));
  p.setColor(QPalette::Link, gold);
  p.setColor(QPalette::Light, QColor(90, 86, 78));
  p.setColor(QPalette::Midlight, QColor(72, 69, 63));
  p.setColor(QPalette::Mid, QColor(50, 48, 44));
  p.setColor(QPalette::Dark, QColor(24, 23, 21));
  p.setColor(QPalette::Shadow, Qt::black);
  // Disabled text in all three roles is the text colour darkened by 190, so its brightness of 226
  // falls to 118.
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, text.darker(190));
  }
  return p;
}

}  // namespace

bool Style_ApplyAuric(QApplication& app) {
  QStyle* fusion = QStyleFactory::create("Fusion");
  QFile sheet(kAuricStyleSheet);
  if (fusion == nullptr || !sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
    // Deleting a null style does nothing, so this one path serves both failures.
    delete fusion;
    dialogs::MessageBox(nullptr, "The visual style \"Auric\" could not be applied.", QString(),
                        dialogs::MB_OK | dialogs::MB_ICONERROR);
    return false;
  }
  QApplication::setStyle(fusion);  // the application takes ownership
  // The palette is set after the style because Qt's setStyle resets the application palette to the
  // style's own.
  QApplication::setPalette(AuricPalette());
  app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
  return true;
}
