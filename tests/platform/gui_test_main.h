#pragma once
// main() for the test programs that need a QGuiApplication (fonts, cursor, input events).
// Include it in exactly one file of such a program. The offscreen platform is the default,
// so listing the tests at build time needs no display either.

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
