// Test runner: one QApplication for the whole run (offscreen), so GUI and
// non-GUI tests share the same process set-up.
#include "platform/Sistema.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // No test may start a viewer on the developer's desktop.
    Sistema::ImpostaGestoreApertura([](const QString&) {});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
