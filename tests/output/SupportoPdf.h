// Shared set-up of the PDF output tests: a suite root with the program's
// print templates, the own work archive and a user archive open, and
// helpers that read a PDF back with poppler's tools.
#pragma once

#include "frame/Ambiente.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace supporto_pdf {

// Runs a poppler tool and returns its standard output.
inline QString esegui(const QString& programma, const QStringList& argomenti) {
    QProcess p;
    p.start(programma, argomenti);
    if (!p.waitForFinished(60000)) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of the whole document (pages separated by form feeds), or of
// one page (counted from 1).
inline QString TestoPdf(const QString& file, int pagina = 0) {
    QStringList a = {QStringLiteral("-layout")};
    if (pagina > 0) a << QStringLiteral("-f") << QString::number(pagina) << QStringLiteral("-l") << QString::number(pagina);
    a << file << QStringLiteral("-");
    return esegui(QStringLiteral("pdftotext"), a);
}

inline QString TestoPdfRaw(const QString& file, int pagina = 0) {
    QStringList a = {QStringLiteral("-raw")};
    if (pagina > 0) a << QStringLiteral("-f") << QString::number(pagina) << QStringLiteral("-l") << QString::number(pagina);
    a << file << QStringLiteral("-");
    return esegui(QStringLiteral("pdftotext"), a);
}

// The pictures drawn in the document (soft masks not counted).
inline int ImmaginiPdf(const QString& file) {
    int n = 0;
    const QStringList righe = esegui(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file}).split(QLatin1Char('\n'));
    for (const QString& r : righe) {
        const QStringList c = r.simplified().split(QLatin1Char(' '));
        if (c.size() > 2 && c[2] == QLatin1String("image")) ++n;
    }
    return n;
}

inline int PaginePdf(const QString& file) {
    const QString info = esegui(QStringLiteral("pdfinfo"), {file});
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Word boxes of one page: text and top y, from pdftotext -bbox.
struct Parola {
    QString testo;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};
inline std::vector<Parola> ParolePdf(const QString& file, int pagina) {
    const QString html = esegui(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(pagina),
                                                              QStringLiteral("-l"), QString::number(pagina), file, QStringLiteral("-")});
    std::vector<Parola> out;
    static const QRegularExpression re(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    auto it = re.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        Parola p;
        p.xMin = m.captured(1).toDouble();
        p.yMin = m.captured(2).toDouble();
        p.xMax = m.captured(3).toDouble();
        p.yMax = m.captured(4).toDouble();
        p.testo = m.captured(5);
        p.testo.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        p.testo.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        p.testo.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        out.push_back(p);
    }
    return out;
}

inline const Parola* TrovaParola(const std::vector<Parola>& parole, const QString& testo) {
    for (const auto& p : parole)
        if (p.testo == testo) return &p;
    return nullptr;
}

inline int Conta(const QString& testo, const QString& cosa) {
    return static_cast<int>(testo.count(cosa));
}

// A suite root with the print templates, the own work archive (where the
// work tables go) and a user archive (where they must not go).
class AmbientePdf : public ::testing::Test {
protected:
    void SetUp() override {
        Ambiente& a = radice.env();
        QDir().mkpath(a.CartellaPEF);
        QDir().mkpath(a.CartellaTemp);
        const QDir dati(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF"));
        for (const QString& f : dati.entryList(QDir::Files)) QFile::copy(dati.filePath(f), a.CartellaPEF + f);
        // The school's own logo and stamp, where a school keeps them.
        QDir().mkpath(a.CommonPath);
        for (const char* f : {"LogoScuola.png", "TimbroScuola.bmp"})
            QFile::copy(QStringLiteral(LIQ_SOURCE_DIR "/tests/fixtures/immagini/") + QString::fromLatin1(f),
                        a.CommonPath + QString::fromLatin1(f));
        QDir().mkpath(a.CartellaProgramma + QStringLiteral("Archivio"));
        Dao::ModoApertura crea;
        crea.crea = true;
        a.DatabaseLIQ = Dao::Database::ApriSQLite(a.CartellaProgramma + QStringLiteral("Archivio/LIQ.mdb"), crea);
        QDir().mkpath(a.RootPath + QStringLiteral("/Paxoria"));
        a.UserDB = Dao::Database::ApriSQLite(a.ArchivioUtente, crea);
        a.DatiScuola.QualificaPreside = QStringLiteral("IL DIRIGENTE SCOLASTICO");
        a.DatiScuola.NomePreside = QStringLiteral("Prof.ssa Maria Bianchi");
    }

    Ambiente& env() { return radice.env(); }
    Dao::Database& lavoro() { return *radice.env().DatabaseLIQ; }

    // Writes a file of the print-template folder.
    void ScriviModello(const QString& nome, const QString& testo) {
        QFile f(env().CartellaPEF + nome);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(testo.toUtf8());
    }

    // The PDF files the run left in the temporary folder.
    QStringList PdfInTemp() {
        QStringList out;
        const QDir d(env().CartellaTemp);
        for (const QString& f : d.entryList({QStringLiteral("*.pdf")}, QDir::Files)) out << d.filePath(f);
        return out;
    }

    RadiceTemporanea radice;
    Registratore registro;
};

}  // namespace supporto_pdf
