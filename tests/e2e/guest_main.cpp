// Entry of the guest test programs: output line by line (the guest's init script relays it as
// it comes), one Qt application for the watcher's event loop.
#include <gtest/gtest.h>

#include <cstdio>

#ifdef TV7R45_E2E_WIDGETS
#include <QApplication>
using Application = QApplication;
#else
#include <QCoreApplication>
using Application = QCoreApplication;
#endif

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::testing::InitGoogleTest(&argc, argv);
  Application app(argc, argv);
  return RUN_ALL_TESTS();
}
