// Test runner: one QApplication for the whole run (offscreen), so GUI and
// non-GUI tests share the same process set-up.
#include "maintenance/NewCopyForm.h"
#include "platform/Sistema.h"

#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

// CTest hands a server suite one "pg" slot when the test command started
// several PostgreSQL clusters: the suite (and every process it starts)
// then talks to that slot's cluster through the usual variables.
static void ScegliClusterDelloSlot() {
    const QByteArray slot = qgetenv("CTEST_RESOURCE_GROUP_0_PG");   // "id:1,slots:1"
    if (!slot.startsWith("id:")) return;
    const QByteArray id = slot.mid(3, slot.indexOf(',') - 3);
    for (const char* nome : {"LIQ_PG_SERVER", "LIQ_PG_PASSFILE", "LIQ_PG_DIR"}) {
        const QByteArray valore = qgetenv(QByteArray(nome) + '_' + id);
        if (!valore.isEmpty()) qputenv(nome, valore);
    }
}

int main(int argc, char** argv) {
    ScegliClusterDelloSlot();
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
