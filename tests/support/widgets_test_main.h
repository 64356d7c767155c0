#pragma once
// main() for test programs that create Qt widgets. Include it in exactly one file of such a
// program. The offscreen platform is the default, so no display is needed, and the C locale
// keeps number texts the same on every machine.

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QLocale::setDefault(QLocale::c());
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
