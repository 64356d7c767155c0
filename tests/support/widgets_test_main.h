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
#ifdef LUNEDRA_TEST_SCREENS
  // The program's screens from a file in the offscreen platform's own form, instead of its one
  // screen of 800 x 800.
  if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" LUNEDRA_TEST_SCREENS);
#endif
  QLocale::setDefault(QLocale::c());
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
