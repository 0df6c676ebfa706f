// A run set up for printing tests: its own suite root, the own work archive
// (with table GenHelp) and a user database opened on copies of the template
// archive, the school data, the print templates of data/PEF in the
// print-template folder, and the delivery of documents captured: PDF files
// are recorded instead of opened, previews counted. Message boxes are
// recorded and the end of the program throws.
#pragma once

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "platform/Impaginazione.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

class AmbienteStampa {
public:
    AmbienteStampa() {
        Ambiente& a = env();
        QDir().mkpath(a.CartellaPEF);
        for (const QString& nome : QDir(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF")).entryList({QStringLiteral("*.pef")}, QDir::Files))
            QFile::copy(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/") + nome, a.CartellaPEF + nome);
        a.DatabaseLIQ = apriCopia(QStringLiteral("LIQ.mdb"));
        a.UserDB = apriCopia(QStringLiteral("ArkPaxo.mdb"));
        a.DatiScuola.NomeScuola = QStringLiteral("Istituto Galileo Galilei");
        a.DatiScuola.IndirizzoScuola = QStringLiteral("Via Roma 1");
        a.DatiScuola.CittaScuola = QStringLiteral("Pisa");
        a.DatiScuola.NomePreside = QStringLiteral("Anna Bianchi");
        a.DatiScuola.QualificaPreside = QStringLiteral("Dirigente scolastico");
        a.DatiScuola.NomeSegretario = QStringLiteral("Marco Verdi");
        a.DatiScuola.QualificaSegretario = QStringLiteral("DSGA");
        a.DatiScuola.CodiceFiscale = QStringLiteral("80001234567");
        a.DatiScuola.Distretto = QStringLiteral("012");
        a.DatiScuola.TelefonoCompleto = QStringLiteral("050/123456");
        vecchiaConsegna_ = Impaginazione::ImpostaConsegna(
            {[this](int pagine, auto&&) { anteprime << pagine; }, [this](const QString& p) { pdf << p; }});
    }
    ~AmbienteStampa() { Impaginazione::ImpostaConsegna(vecchiaConsegna_); }
    AmbienteStampa(const AmbienteStampa&) = delete;
    AmbienteStampa& operator=(const AmbienteStampa&) = delete;

    Ambiente& env() const { return radice.env(); }

    // Makes the engine of the run with the given "PrinterPDF" value.
    void motore(const QString& printerPdf = QStringLiteral("PDF")) const {
        Library::WriteRegistryValue(QStringLiteral("LocalPC"), QStringLiteral("PrinterPDF"), printerPdf);
        Libreria::ImpostaMotoreStampa();
    }

    // Writes a template into the print-template folder; returns its path.
    QString modello(const QString& nome, const QByteArray& json) const {
        const QString p = env().CartellaPEF + nome;
        QFile f(p);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(json);
        return p;
    }

    static QString testoPdf(const QString& pdf) {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The text of the last PDF delivered, one entry per page.
    QStringList pagineUltimoPdf() const {
        if (pdf.isEmpty()) return {};
        QStringList pagine = testoPdf(pdf.last()).split(QLatin1Char('\f'));
        if (!pagine.isEmpty() && pagine.last().trimmed().isEmpty()) pagine.removeLast();
        return pagine;
    }

    RadiceTemporanea radice;
    Registratore registratore;
    QStringList pdf;
    QList<int> anteprime;

private:
    std::unique_ptr<Dao::Database> apriCopia(const QString& nome) const {
        const QString p = radice.percorso(nome);
        QFile::copy(env().ArchivioVuoto, p);
        QFile(p).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return Dao::Database::ApriSQLite(p);
    }

    Impaginazione::Consegna vecchiaConsegna_;
};
