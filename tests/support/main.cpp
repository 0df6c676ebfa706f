// Test runner: one QApplication for the whole run (offscreen), so GUI and
// non-GUI tests share the same process set-up.
#include "maintenance/NewCopyForm.h"
#include "platform/Sistema.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // No test may start a viewer on the developer's desktop.
    Sistema::ImpostaGestoreApertura([](const QString&) {});
    // Nor a modal backup-set window that nobody would close: a test that
    // drives one installs its own operator.
    NewCopyForm::ImpostaFinestra([](NewCopyForm& f) { f.FunctionKey_Click(); });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
