// The preparation of every settlement of the sample salary archive, its
// periods ("Invio") and month summaries ("Retr") compared line by line with
// the rows worked out by hand in tests/calc/golden/.
#include "calc/Preparazione.h"
#include "calc/RitenutaOperaPrevidenza.h"

#include "fixtures/ArchivioCampione.h"
#include "staff/DataTesto.h"
#include "staff/EstrazioneLIQ.h"
#include "support/Registratore.h"

#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

using namespace ArchivioCampione;
using Filtro = TabellaLIQ::Filtro;

// Amounts always print with two decimals, so 1340 becomes "1340.00" and 1234.567 becomes
// "1234.57", which is how cents are written in the golden files.
QString Importo(double x) { return QString::number(x, 'f', 2); }

QString Numero(double x) {
    return x == std::floor(x) ? QString::number(static_cast<qint64>(x)) : QString::number(x, 'f', 2);
}

// One line per row, in the layout of the golden files.
QString Descrivi(const RigaLIQ& r) {
    // Each arg call that takes several QString values fills the lowest free placeholders in a
    // single pass. A date or hours text is therefore never re-scanned for "%n" markers.
    QString s = QStringLiteral("%1 N%2 %3-%4 ore=%5 kb1=%6")
                    .arg(r.TREK)
                    .arg(r.NumVox)
                    .arg(DataTesto::Italiana(r.DX1), DataTesto::Italiana(r.DX2), Numero(r.Ore))
                    .arg(r.KB1);
    // kb2 and kd6 belong only to month summaries. "Invio" lines in the golden files carry neither
    // field.
    if (r.TREK == "Retr") s += QStringLiteral(" kb2=%1").arg(r.KB2);
    s += QStringLiteral(" kd1=%1 kd2=%2 kd3=%3 kd4=%4").arg(Importo(r.KD1), Importo(r.KD2), Importo(r.KD3), Importo(r.KD4));
    if (r.TREK == "Retr") s += QStringLiteral(" kd6=%1").arg(Numero(r.KD6));
    // Optional text columns print quoted, and missing ones print as NULL. An empty string ('')
    // therefore stays distinguishable from an absent value.
    auto t = [](const std::optional<QString>& v) { return v ? "'" + *v + "'" : QStringLiteral("NULL"); };
    s += QStringLiteral(" nota=%1 s1=%2 s2=%3 s3=%4").arg(t(r.Nota), t(r.S1), t(r.S2), t(r.S3));
    return s;
}

// The golden file is read from the source tree, because LIQ_SOURCE_DIR is pasted in front of the
// literal path. Blank lines and '#' lines are skipped, so the files can hold notes.
QStringList Golden(const QString& nome) {
    QFile f(QStringLiteral(LIQ_SOURCE_DIR "/tests/calc/golden/%1.txt").arg(nome));
    // An unreadable file yields a one-line list naming the path. The comparison then fails with
    // that text, and a missing file can never match an empty result.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {QStringLiteral("cannot read ") + f.fileName()};
    QStringList righe;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString riga = in.readLine();
        if (riga.trimmed().isEmpty() || riga.startsWith(QLatin1Char('#'))) continue;
        righe << riga;
    }
    return righe;
}

// Each parameter pairs a golden file name with an employee code of the sample archive. Every
// instance builds fresh archives, plus a Registratore that collects the messages shown to the
// user.
class PreparazioneScenari : public ::testing::TestWithParam<std::pair<const char*, int>> {
protected:
    Archivi a;
    Registratore messaggi;
};

TEST_P(PreparazioneScenari, PeriodsAndMonthSummariesMatchTheRowsWorkedOutByHand) {
    const auto [nome, kodip] = GetParam();
    // The work rows are written first and the services are extracted from them. Preparation reads
    // those extracted rows.
    ScriviRigheLavoro(a.dbLIQ(), kodip);
    EstrazioneLIQ::EstraiServizi(a.userDB(), a.dbLIQ(), kodip, Livello(kodip), Qualifica(kodip));

    QStringList ottenute;
    TabellaLIQ t(a.dbLIQ());
    // Headers of family 2, kind "LIQ", are prepared one at a time in settlement order. The
    // expected text is therefore the rows of each settlement read right after its own run.
    for (const RigaLIQ& testata : t.Seleziona(Filtro().flik(2).trek("LIQ"), TabellaLIQ::Ordine{"NumVox"})) {
        ASSERT_TRUE(Preparazione::RilevazioneDati(a.userDB(), a.dbLIQ(), testata.NumVox));
        // Periods and summaries in the order they were written.
        for (const RigaLIQ& r : t.Seleziona(Filtro().flik(3).trek("Invio").trek("Retr"))) ottenute << Descrivi(r);
    }
    // A run can return true and still have reported something. Any recorded message fails the
    // scenario.
    EXPECT_TRUE(messaggi.messaggi.empty());
    const QStringList attese = Golden(QString::fromLatin1(nome));
    // Both sides are joined into one string, so gtest prints the whole mismatch in one place.
    EXPECT_EQ(ottenute.join('\n').toStdString(), attese.join('\n').toStdString());
}

// Every monthly run of the school year 2017/18 repeats Ferrari's contract:
// the settlement, its periods, month summaries and pension-fund rows are
// exactly those of the contract read from one run alone.
TEST(PreparazioneContrattoRipetuto, ALineInEveryMonthlyRunOfASchoolYearCountsAsOneLine) {
    Registratore messaggi;
    // Both archives go through the same steps: extraction, preparation of settlement 1, its
    // periods and summaries, then the pension-fund rows in start-date order. The contribution
    // total comes last.
    auto calcola = [](Archivi& a) {
        ScriviRigheLavoro(a.dbLIQ(), kFerrari);
        EstrazioneLIQ::EstraiServizi(a.userDB(), a.dbLIQ(), kFerrari, Livello(kFerrari), Qualifica(kFerrari));
        QStringList righe;
        TabellaLIQ t(a.dbLIQ());
        EXPECT_TRUE(Preparazione::RilevazioneDati(a.userDB(), a.dbLIQ(), 1));
        for (const RigaLIQ& r : t.Seleziona(Filtro().flik(3).trek("Invio").trek("Retr"))) righe << Descrivi(r);
        const double op = RitenutaOperaPrevidenza::CalcolaRitenutaOP(a.userDB(), a.dbLIQ(), 1);
        for (const RigaLIQ& r : t.Seleziona(Filtro().flik(4), TabellaLIQ::Ordine{"DX1"}))
            righe << QStringLiteral("%1 %2-%3 kd1=%4 kd2=%5").arg(r.TREK, DataTesto::Italiana(r.DX1), DataTesto::Italiana(r.DX2),
                                                                 Importo(r.KD1), Importo(r.KD2));
        righe << QStringLiteral("OP %1").arg(Importo(op));
        return righe;
    };
    Archivi ripetuto;
    Archivi unico;
    // Deleting the Sviluppo rows with FLIK from 602 to 612 leaves the contract as read from one
    // run. The other archive keeps every repetition.
    unico.userDB().Execute("DELETE FROM Sviluppo WHERE FLIK > 601 AND FLIK <= 612");
    const QStringList attese = calcola(unico);
    // 12 "Invio" and 12 "Retr" give 24, plus 12 "STIPE", 2 "TREDC" (the school year covers two
    // calendar years) and the total line, which makes 39.
    ASSERT_EQ(attese.size(), 12 * 2 + 12 + 2 + 1) << "12 periods and summaries, 12 months, 2 thirteenths, the total";
    // A non-zero total keeps the equality below from passing on two empty calculations.
    EXPECT_NE(attese.back(), "OP 0.00");
    // The repeated archive must give exactly the single-run text. Each line repeated across the
    // monthly runs is therefore counted once.
    EXPECT_EQ(calcola(ripetuto).join('\n').toStdString(), attese.join('\n').toStdString());
    EXPECT_TRUE(messaggi.messaggi.empty());
}

// The instance name is the file name, so a failure reads as .../rossi, .../ferrari and so on.
INSTANTIATE_TEST_SUITE_P(ArchivioCampione, PreparazioneScenari,
                         ::testing::Values(std::make_pair("rossi", kRossi), std::make_pair("bianchi", kBianchi),
                                           std::make_pair("verdi", kVerdi), std::make_pair("neri", kNeri),
                                           std::make_pair("galli", kGalli), std::make_pair("costa", kCosta),
                                           std::make_pair("ferrari", kFerrari)),
                         [](const auto& info) { return std::string(info.param.first); });

}  // namespace
