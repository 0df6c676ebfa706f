// Where the per-computer registry store lives.
#include "platform/Registro.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(Registro, PercorsoDelFile) {
    // isNull later tells an unset variable from an empty one, so the environment is restored
    // exactly.
    const QByteArray vecchio = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/conf-di-prova/");
    // The trailing slash does not produce a doubled separator.
    EXPECT_EQ(Registro::PercorsoFile(), "/tmp/conf-di-prova/varnelo/registry.ini");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Registro::PercorsoFile(), QDir::homePath() + "/.config/varnelo/registry.ini");
    if (vecchio.isNull()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", vecchio);
}
