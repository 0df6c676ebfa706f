// A suite root of its own for one test: a temporary folder set as
// VARNELO_ROOT, a per-test registry file, the program folder with the
// template archive, and an Ambiente made current for the test's duration.
#pragma once

#include "frame/Ambiente.h"
#include "platform/Odbc.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

class RadiceTemporanea {
public:
    RadiceTemporanea() {
        vecchiaRadice_ = qgetenv("VARNELO_ROOT");
        vecchioConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("VARNELO_ROOT", dir_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir_.path() + "/.config").toUtf8());
        env_ = std::make_unique<Ambiente>(dir_.path());
        QDir().mkpath(env_->CartellaProgramma);
        QDir().mkpath(env_->CommonPath);
        QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), env_->ArchivioVuoto);
        QFile(env_->ArchivioVuoto).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        Ambiente::ImpostaCorrente(env_.get());
        // A connection an earlier test's clean-up cut is no loss of this run.
        Odbc::DimenticaPerdita();
    }
    ~RadiceTemporanea() {
        Odbc::DimenticaPerdita();
        Ambiente::ImpostaCorrente(nullptr);
        env_.reset();
        ripristina("VARNELO_ROOT", vecchiaRadice_);
        ripristina("XDG_CONFIG_HOME", vecchioConfig_);
    }
    RadiceTemporanea(const RadiceTemporanea&) = delete;
    RadiceTemporanea& operator=(const RadiceTemporanea&) = delete;

    Ambiente& env() const { return *env_; }
    QString percorso(const QString& relativo) const { return dir_.path() + QLatin1Char('/') + relativo; }

private:
    static void ripristina(const char* nome, const QByteArray& valore) {
        if (valore.isNull()) qunsetenv(nome);
        else qputenv(nome, valore);
    }
    QTemporaryDir dir_;
    QByteArray vecchiaRadice_, vecchioConfig_;
    std::unique_ptr<Ambiente> env_;
};
