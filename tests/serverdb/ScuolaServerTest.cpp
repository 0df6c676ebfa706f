// The server mode at a school's size: the steps of one staff member's
// settlement (extraction, preparation, INPS collection, the LIQ/1 form)
// and the school's transmission file give over the linked tables what they
// give stand-alone, and cost a number of server statements that does not
// grow with the staff member's payroll runs or the school's settlements. A reduced school by default; LIQ_PROVA_LUNGA=1 takes the full one
// (300 staff, 20 years).
#include "../../bench/ArchivioScuola.h"
#include "calc/GRID20.h"
#include "calc/Preparazione.h"
#include "forms/ProduzioneDisco.h"
#include "forms/StampaLIQ.h"
#include "frame/Ambiente.h"
#include "inps/RaccoltaDatiProINPS.h"
#include "network/PGModuloRete.h"
#include "platform/ModuloBMD.h"
#include "platform/Odbc.h"
#include "platform/TabelleCollegate.h"
#include "serverdb/PGLibreria.h"
#include "staff/EstrazioneLIQ.h"
#include "staff/TabellaLIQ.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"
#include "support/ServerProva.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kDatabaseScuola = QStringLiteral("LiqScuola");
const QString kConnessioneScuola = QStringLiteral("SCUOLA");

class ServerScuola : public ::testing::Test {
protected:
    void SetUp() override {
        RICHIEDE_SERVER();
        pronto_ = true;
        if (qEnvironmentVariable("LIQ_PROVA_LUNGA") == QLatin1String("1")) dimensioni_ = {300, 20};
        locale_ = archivio(QStringLiteral("locale.mdb"));
        ArchivioScuola::Genera(*locale_, dimensioni_);
        ArchivioScuola::InviiScuola(*locale_, dimensioni_, ArchivioScuola::ComuniScuola(pef() + QStringLiteral("Faq.mdb"), dimensioni_.personale));
        ServerProva::DatabaseNuovi({kDatabaseScuola});
        {
            PGModuloRete costruttore;
            costruttore.CostruisciTabelle(*ServerProva::Connetti(kDatabaseScuola), *locale_);
        }
        ServerProva::Connetti(kDatabaseScuola)->Esegui(QStringLiteral("ANALYZE"));
        TabelleCollegate::ImpostaConnessione(
            kConnessioneScuola, std::shared_ptr<Odbc::Connessione>(Odbc::Connessione::Apri(
                                    ServerProva::Stringa(kDatabaseScuola) + QLatin1String(Odbc::kSenzaSavepointPerIstruzione))));
        collegato_ = archivio(QStringLiteral("collegato.mdb"));
        auto modello = Dao::Database::ApriSQLite(radice_.env().ArchivioVuoto, {.soloLettura = true});
        Dao::InTransazione(*collegato_, [&] {
            for (const QString& t : modello->NomiTabelle()) {
                if (!PGLibreria::TabellaDaAllineare(t)) continue;
                collegato_->Execute(QStringLiteral("DROP TABLE ") + Dao::Database::Identificatore(t));
                collegato_->Execute(TabelleCollegate::Dichiarazione(t, kConnessioneScuola, modello->Colonne(t), modello->Indici(t)));
            }
        });
        lavoroLocale_ = archivio(QStringLiteral("lavoro_locale.mdb"));
        lavoroServer_ = archivio(QStringLiteral("lavoro_server.mdb"));
    }
    void TearDown() override {
        if (!pronto_) return;
        collegato_.reset();
        TabelleCollegate::ImpostaConnessione(kConnessioneScuola, nullptr);
        ServerProva::Elimina({kDatabaseScuola});
    }

    // The program's print templates and municipal-tax table, beside the
    // template archive.
    static QString pef() { return QFileInfo(QStringLiteral(LIQ_TEMPLATE_ARCHIVE)).absolutePath() + QStringLiteral("/PEF/"); }

    std::unique_ptr<Dao::Database> archivio(const QString& nome) {
        const QString p = radice_.percorso(nome);
        QFile::copy(radice_.env().ArchivioVuoto, p);
        QFile(p).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return Dao::Database::ApriSQLite(p);
    }

    static QString righeLavoro(Dao::Database& lavoro) {
        QStringList out;
        const QStringList presenti = lavoro.NomiTabelle();
        for (const char* tabella : {"LIQ", "ABC", "ABC3"}) {
            if (!presenti.contains(QLatin1String(tabella), Qt::CaseInsensitive)) continue;
            for (auto rs = lavoro.OpenRecordset(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(tabella))); !rs->Eof(); rs->MoveNext()) {
                QStringList v{QString::fromLatin1(tabella)};
                for (int i = 0; i < rs->FieldCount(); ++i) v << Dao::TestoDi(rs->Campo(i));
                out << v.join(QLatin1Char('|'));
            }
        }
        out.sort();
        return out.join(QLatin1Char('\n'));
    }

    RadiceTemporanea radice_;
    ArchivioScuola::Dimensioni dimensioni_{12, 3};
    bool pronto_ = false;
    std::unique_ptr<Dao::Database> locale_, collegato_, lavoroLocale_, lavoroServer_;
};

// Each step on both archives; the server's statements counted through the
// linked tables. One statement per payroll run (or per run item) would be
// dozens at the reduced size and hundreds at the full one: the bounds hold
// at both.
TEST_F(ServerScuola, ASettlementsStepsCostFewStatementsWhateverTheRuns) {
    Registratore messaggi;
    const int kodip = ArchivioScuola::kPrimoCodice + dimensioni_.personale / 2;
    // Measured at 12 staff x 3 years (36 runs) and 300 x 20 (240 runs):
    // 1 and 1, 1 (12 and 47 before it declared its reads), 2 and 2 (3 and
    // 5 when it asked for each pay table and qualification it prices by on
    // its own). The extraction and the collection read the staff member's
    // items, marks and the school's runs in one statement, the preparation
    // the qualifications and pay-table rows of a settlement in one, and the
    // collection then the qualifications, codes and pay-table rows those
    // name in one.
    struct Passo {
        const char* nome;
        quint64 massimo;
        std::function<void(Dao::Database& utente, Dao::Database& lavoro)> esegui;
    } passi[] = {
        {"extraction", 2u,
         [&](Dao::Database& u, Dao::Database& l) { EstrazioneLIQ::EstraiServizi(u, l, kodip, QStringLiteral("7"), QStringLiteral("D7")); }},
        {"preparation", 2u,
         [&](Dao::Database& u, Dao::Database& l) {
             TabellaLIQ t(l);
             for (const RigaLIQ& testata : t.Seleziona(TabellaLIQ::Filtro().flik(2).trek("LIQ"), TabellaLIQ::Ordine{"NumVox"}))
                 Preparazione::RilevazioneDati(u, l, testata.NumVox);
         }},
        {"INPS collection", 3u, [&](Dao::Database& u, Dao::Database& l) { RaccoltaDatiProINPS::RaccoltaDatiDS22(u, l, kodip); }},
    };
    for (const Passo& p : passi) {
        SCOPED_TRACE(p.nome);
        const size_t detti = messaggi.messaggi.size();
        p.esegui(*locale_, *lavoroLocale_);
        const size_t detteLocale = messaggi.messaggi.size();
        const quint64 prima = TabelleCollegate::IstruzioniInviate();
        p.esegui(*collegato_, *lavoroServer_);
        const quint64 istruzioni = TabelleCollegate::IstruzioniInviate() - prima;
        RecordProperty(p.nome, static_cast<int>(istruzioni));
        EXPECT_LE(istruzioni, p.massimo);
        EXPECT_EQ(righeLavoro(*lavoroServer_).toStdString(), righeLavoro(*lavoroLocale_).toStdString());
        // What the operator is told is the same in both modes.
        ASSERT_EQ(messaggi.messaggi.size() - detteLocale, detteLocale - detti);
        for (size_t i = 0; i < detteLocale - detti; ++i)
            EXPECT_EQ(messaggi.messaggi[detteLocale + i].testo, messaggi.messaggi[detti + i].testo);
    }
    EXPECT_FALSE(righeLavoro(*lavoroServer_).isEmpty());
}

// The LIQ/1 form of the staff member's first settlement and the file of
// the school's collected settlements: the same form fields and the same
// file as stand-alone, and a few statements, not some per year of the
// career or per settlement.
TEST_F(ServerScuola, TheFormAndTheFileAreStandAlonesInFewStatements) {
    Registratore messaggi;
    Ambiente& a = radice_.env();
    ArchivioScuola::AmbientePerStampe(a, pef());
    QStringList nomiCampi;
    {
        QFile f(a.CartellaPEF + QStringLiteral("LIQ.bmd"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        for (const QJsonValue& p : QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("pagine")).toArray())
            for (const QJsonValue& c : p.toObject().value(QStringLiteral("campi")).toArray())
                nomiCampi << c.toObject().value(QStringLiteral("nome")).toString();
    }
    ASSERT_FALSE(nomiCampi.isEmpty());
    const int kodip = ArchivioScuola::kPrimoCodice + dimensioni_.personale / 2;
    const QHash<QString, QString> dati = ArchivioScuola::DatiScheda(*locale_, kodip);

    // The form: its fields, and the statements its filling and printing sent.
    auto modulo = [&](Dao::Database& u, Dao::Database& l, quint64& istruzioni) {
        EstrazioneLIQ::EstraiServizi(u, l, kodip, QStringLiteral("7"), QStringLiteral("D7"));
        const auto testate = TabellaLIQ(l).Seleziona(TabellaLIQ::Filtro().flik(2).trek("LIQ"), TabellaLIQ::Ordine{"NumVox"});
        EXPECT_FALSE(testate.empty());
        if (testate.empty()) return QString();
        EXPECT_TRUE(Preparazione::RilevazioneDati(u, l, testate.front().NumVox));
        ModuloBMD m;
        m.ImpostaUscita(Impaginazione::Uscita::PDF, a.CartellaTemp);
        StampaLIQ::Contesto c{u, l, m, a.DatiScuola, a.CartellaPEF + QStringLiteral("LIQ.bmd"), kodip,
                              [&dati](const QString& k) { return dati.value(k.toLower()); }};
        const quint64 prima = TabelleCollegate::IstruzioniInviate();
        EXPECT_TRUE(StampaLIQ::StampaModuloLIQ(c, testate.front().NumVox));
        istruzioni = TabelleCollegate::IstruzioniInviate() - prima;
        QStringList campi;
        for (const QString& n : nomiCampi) campi << n + QLatin1Char('=') + m.LeggiCampo(n);
        return campi.join(QLatin1Char('\n'));
    };
    quint64 istruzioni = 0;
    const QString moduloLocale = modulo(*locale_, *lavoroLocale_, istruzioni);
    const QString moduloServer = modulo(*collegato_, *lavoroServer_, istruzioni);
    RecordProperty("LIQ/1 form", static_cast<int>(istruzioni));
    EXPECT_EQ(moduloServer.toStdString(), moduloLocale.toStdString());
    EXPECT_FALSE(moduloLocale.isEmpty());
    EXPECT_LE(istruzioni, 25u);

    // The file, read from the archive in hand as the run's user database.
    auto file = [&](std::unique_ptr<Dao::Database>& u, quint64& istruzioni) {
        std::swap(a.UserDB, u);
        QString nome;
        bool errore = false;
        std::vector<int> invii;
        const quint64 prima = TabelleCollegate::IstruzioniInviate();
        ProduzioneDisco::CreaFileTrasmissione(nome, errore, QDate(2026, 12, 11), &invii);
        istruzioni = TabelleCollegate::IstruzioniInviate() - prima;
        std::swap(a.UserDB, u);
        EXPECT_FALSE(errore);
        EXPECT_EQ(invii.size(), static_cast<size_t>(dimensioni_.personale));
        QFile f(a.RootPath + QStringLiteral("/PrgLIQ/") + nome);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray fileLocale = file(locale_, istruzioni);
    const QByteArray fileServer = file(collegato_, istruzioni);
    RecordProperty("transmission file", static_cast<int>(istruzioni));
    EXPECT_FALSE(fileLocale.isEmpty());
    EXPECT_EQ(fileServer, fileLocale);
    // The collection's periods, its settlements with their registry rows,
    // and the few rows the checks and records ask for besides, together,
    // in one read transaction (its kind and its end: two statements).
    EXPECT_LE(istruzioni, 6u);
    for (const auto& m : messaggi.messaggi) ADD_FAILURE() << m.testo.toStdString();
}

// The settlement list over the server reads the service lines the server
// has already reduced to those the rebuild keeps: the same list and work
// rows as stand-alone, on a school with a line every run repeats (a
// concurrent contract), its first run excluded by a mark in either case
// and its next run under a cooperation contract (the marks of the run the
// line is kept from count), a line in an excluded run only, and a paid
// competence run; and fewer items cross than the school has.
TEST_F(ServerScuola, TheListRebuildReadsOnlyTheLinesItKeeps) {
    const int primo = ArchivioScuola::kPrimoFlik;
    const int ultimo = primo + dimensioni_.anni * 12 - 1;
    for (Dao::Database* u : {locale_.get(), collegato_.get()}) {
        Dao::InTransazione(*u, [&] {
            for (int flik = primo; flik < primo + 12; ++flik)
                u->Execute(QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3) "
                                          "VALUES (?, 3, 33, '01/10/2018', '30/06/2019', 6, 100)"),
                           {flik});
            // The same line again in a later run, under another item.
            u->Execute(QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3) "
                                      "VALUES (?, 3, 34, '01/10/2018', '30/06/2019', 6, 100)"),
                       {primo + 14});
            u->Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK) VALUES (3, ?, 'e'), (3, ?, 'CCA'), (5, ?, 'E')"),
                       {primo, primo + 1, primo + 2});
            u->Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, Nota) VALUES (3, ?, 'AREA', 'B')"), {primo + 1});
            // A line of staff member 5 in its excluded run only.
            u->Execute(QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3) "
                                      "VALUES (?, 5, 35, '01/01/2019', '31/01/2019', 9, 100)"),
                       {primo + 2});
            // A paid competence run for March 2019, and one not paid.
            u->Execute(QStringLiteral("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza, Descrizione) "
                                      "VALUES (?, 77, 'cu', '3', 2019, 6, 2019, 3, 'CU'), (?, 77, 'CU', '1', 2019, 6, 2019, 4, 'CU')"),
                       {ultimo + 1, ultimo + 2});
            for (int flik : {ultimo + 1, ultimo + 2})
                u->Execute(QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3) "
                                          "VALUES (?, 7, 25, '10/03/2019', '20/04/2019', 12, 100)"),
                           {flik});
        });
    }
    auto elenco = [&](Dao::Database& u, Dao::Database& l) {
        GRID20 g(u, l);
        g.RicostruisciServizi();
        QStringList righe;
        for (const GRID20::RigaElenco& r : g.Elenco()) righe << r.Nominativo + '|' + r.Servizio + '|' + r.Annotazione + '|' + r.LIQ1 + '|' + r.LIQ2;
        return righe.join('\n');
    };
    const QString locale = elenco(*locale_, *lavoroLocale_);
    const QString server = elenco(*collegato_, *lavoroServer_);
    EXPECT_FALSE(locale.isEmpty());
    EXPECT_EQ(server.toStdString(), locale.toStdString());
    EXPECT_EQ(righeLavoro(*lavoroServer_).toStdString(), righeLavoro(*lavoroLocale_).toStdString());
    // Staff member 3's repeated line: its excluded first run and the run
    // after, once each; staff member 5's line in its excluded run.
    EXPECT_EQ(Dao::InteroDi(lavoroServer_->Scalare(QStringLiteral("SELECT COUNT(*) FROM LocalSviluppo WHERE Kodip = 3 AND NumVox > 32"))), 2);
    EXPECT_EQ(Dao::InteroDi(lavoroServer_->Scalare(QStringLiteral("SELECT COUNT(*) FROM LocalSviluppo WHERE Kodip = 5 AND NumVox = 35"))), 1);
    EXPECT_LT(Dao::InteroDi(lavoroServer_->Scalare(QStringLiteral("SELECT COUNT(*) FROM LocalSviluppo"))),
              Dao::InteroDi(locale_->Scalare(QStringLiteral("SELECT COUNT(*) FROM Sviluppo WHERE NumVox > 30 AND NumVox < 70"))));
    // The marks changed the groups: staff member 3's concurrent contract
    // under the cooperation contract starts a group of its own.
    EXPECT_GT(Dao::InteroDi(lavoroLocale_->Scalare(QStringLiteral("SELECT COUNT(*) FROM LIQ WHERE FLIK = 9999 AND Kodip = 3"))),
              Dao::InteroDi(lavoroLocale_->Scalare(QStringLiteral("SELECT COUNT(*) FROM LIQ WHERE FLIK = 9999 AND Kodip = 4"))));
}

// The F10 extraction over the server picks the staff member's items from
// one joined read in memory: the same work rows, in the same order, as the
// statements give stand-alone, on a career with every trap of the picks: a
// contract line every run repeats (once under another item, once twice in
// one run), an excluded run (mark in small letters) whose line a later run
// repeats, CCA and two area marks on one run, items 510 (one in a run of
// another elaboration), runs of 1998 and with no month, two runs of one
// month, an absence-only item twice in a run (absences coded and not, one
// without an end), items without a start or with no date, and competence
// runs paid, unpaid and excluded, with services and absences.
TEST_F(ServerScuola, TheF10ExtractionFromMemoryGivesTheStandAlonesRows) {
    const int kodip = ArchivioScuola::kPrimoCodice + 1;
    const int primo = ArchivioScuola::kPrimoFlik;
    const int nuovo = primo + dimensioni_.anni * 12;
    for (Dao::Database* u : {locale_.get(), collegato_.get()}) {
        Dao::InTransazione(*u, [&] {
            const QString voce = QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD2, KD3, Nota) "
                                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
            auto item = [&](int flik, int numVox, const QVariant& da, const QVariant& a, double kd1, double kd2, double kd3,
                            const QVariant& nota = QVariant()) { u->Execute(voce, {flik, kodip, numVox, da, a, kd1, kd2, kd3, nota}); };
            // The second year's line again under item 33 of a later run,
            // and twice in one run: two contracts there.
            item(primo + 15, 33, QStringLiteral("01/09/2019"), QStringLiteral("31/08/2020"), 18, 0, 100);
            item(primo + 16, 34, QStringLiteral("01/10/2019"), QStringLiteral("31/10/2019"), 6, 0, 100);
            item(primo + 16, 35, QStringLiteral("01/10/2019"), QStringLiteral("31/10/2019"), 6, 0, 100);
            // Marks: the first run excluded (its line comes from the next
            // run), CCA and two areas (the first counts) on the fourth.
            u->Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, Nota) VALUES (?, ?, 'e', NULL), (?, ?, 'CCA', NULL), "
                                      "(?, ?, 'AREA', 'B'), (?, ?, 'area', 'C')"),
                       {kodip, primo, kodip, primo + 3, kodip, primo + 3, kodip, primo + 3});
            item(primo + 3, 45, QStringLiteral("01/12/2018"), QStringLiteral("15/12/2018"), 3, 0, 100);
            // Withholdings: in a run that repeats the first line, and in a
            // run of another elaboration.
            item(primo + 5, 510, QVariant(), QVariant(), 0, 0, 0);
            u->Execute(QStringLiteral("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza, "
                                      "Descrizione) VALUES (?, 12, 'C', '3', 2019, 5, 2019, 5, 'x')"),
                       {nuovo});
            item(nuovo, 510, QVariant(), QVariant(), 0, 0, 0);
            item(nuovo, 36, QStringLiteral("01/05/2019"), QStringLiteral("31/05/2019"), 9, 0, 100);
            // Runs of 1998, with no month, two of one month (the later key,
            // under a CCA mark, first in the archive).
            u->Execute(QStringLiteral("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza, "
                                      "Descrizione) VALUES (?, 77, 'C', '3', 1998, 6, 1998, 6, 'x'), (?, 77, 'c', '3', 2019, NULL, 2019, 1, 'x'), "
                                      "(?, 77, 'C', '3', 2020, 2, 2020, 2, 'x'), (?, 77, 'C', '3', 2020, 2, 2020, 2, 'x')"),
                       {nuovo + 1, nuovo + 2, nuovo + 4, nuovo + 3});
            item(nuovo + 1, 37, QStringLiteral("01/03/2019"), QStringLiteral("15/03/2019"), 12, 0, 100);
            item(nuovo + 2, 38, QStringLiteral("02/01/2019"), QVariant(), 5, 0, 100);
            u->Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK) VALUES (?, ?, 'CCA')"), {kodip, nuovo + 4});
            item(nuovo + 4, 39, QStringLiteral("01/02/2020"), QStringLiteral("10/02/2020"), 4, 0, 100);
            item(nuovo + 3, 40, QStringLiteral("01/02/2020"), QStringLiteral("10/02/2020"), 4, 0, 100);
            // Items without a start, or with no date.
            item(nuovo + 3, 41, QVariant(), QStringLiteral("10/02/2020"), 4, 0, 100);
            item(nuovo + 3, 42, QStringLiteral("trenta"), QStringLiteral("10/02/2020"), 4, 0, 100);
            // Absence-only items, twice in one run, with its absences.
            item(primo + 7, 43, QString(), QString(), 0, 2, 0);
            item(primo + 7, 44, QString(), QString(), 0, 1, 0);
            item(primo + 7, 6, QStringLiteral("10/04/2019"), QStringLiteral("11/04/2019"), 0, 0, 0, QStringLiteral("01"));
            item(primo + 7, 5, QStringLiteral("03/04/2019"), QVariant(), 0, 0, 0, QStringLiteral("02"));
            item(primo + 7, 8, QStringLiteral("20/04/2019"), QStringLiteral("21/04/2019"), 0, 0, 0, QStringLiteral("XX"));
            // Competence runs: paid (one excluded), unpaid.
            u->Execute(QStringLiteral("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza, "
                                      "Descrizione) VALUES (?, 77, 'cu', '3', 2020, 6, 2019, 3, 'CU'), (?, 77, 'CU', '3', 2020, 6, 2018, 11, 'CU'), "
                                      "(?, 77, 'CU', '1', 2020, 6, 2019, 4, 'CU'), (?, 77, 'CU', '3', 2020, 7, 2019, 7, 'CU')"),
                       {nuovo + 5, nuovo + 6, nuovo + 7, nuovo + 8});
            for (int flik : {nuovo + 5, nuovo + 6, nuovo + 7, nuovo + 8}) {
                item(flik, 25, QStringLiteral("10/03/2019"), QStringLiteral("20/07/2019"), 12, 0, 100);
                item(flik, 2, QStringLiteral("01/01/2018"), QVariant(), 6, 0, 100);
                item(flik, 6, QStringLiteral("15/03/2019"), QStringLiteral("16/03/2019"), 0, 0, 0, QStringLiteral("03"));
            }
            u->Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK) VALUES (?, ?, 'E')"), {kodip, nuovo + 8});
        });
    }
    auto righe = [](Dao::Database& l) {
        QStringList out;
        for (auto rs = l.OpenRecordset(QStringLiteral("SELECT * FROM LIQ ORDER BY rowid")); !rs->Eof(); rs->MoveNext()) {
            QStringList v;
            for (int i = 0; i < rs->FieldCount(); ++i) v << Dao::TestoDi(rs->Campo(i));
            out << v.join(QLatin1Char('|'));
        }
        return out.join(QLatin1Char('\n'));
    };
    EstrazioneLIQ::EstraiServizi(*locale_, *lavoroLocale_, kodip, QStringLiteral("7"), QStringLiteral("D7"));
    const quint64 prima = TabelleCollegate::IstruzioniInviate();
    EstrazioneLIQ::EstraiServizi(*collegato_, *lavoroServer_, kodip, QStringLiteral("7"), QStringLiteral("D7"));
    // The items with the marks, and one look-up per absence code.
    EXPECT_LE(TabelleCollegate::IstruzioniInviate() - prima, 4u);
    const QString locale = righe(*lavoroLocale_);
    EXPECT_EQ(righe(*lavoroServer_).toStdString(), locale.toStdString());
    // The fixture reaches what it is for: CCA and the first area of a run,
    // the absences of the absence-only items and of a paid competence run.
    for (const char* atteso : {"|SI|B\n", "|Ass|", "2019-04-03", "2019-03-15"}) EXPECT_TRUE(locale.contains(QLatin1String(atteso))) << atteso;
}

// The INPS collection over the server has the server join the staff
// member's items with the runs: the same rows as stand-alone, with runs
// whose kind is written in another case, competence runs paid and not,
// and runs before 2011, in both collections.
TEST_F(ServerScuola, TheINPSCollectionJoinedByTheServerGivesTheStandAloneRows) {
    const int kodip = ArchivioScuola::kPrimoCodice + 1;
    const int primo = ArchivioScuola::kPrimoFlik + dimensioni_.anni * 12;
    for (Dao::Database* u : {locale_.get(), collegato_.get()}) {
        Dao::InTransazione(*u, [&] {
            u->Execute(QStringLiteral("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza, Descrizione) "
                                      "VALUES (?, 77, 'c', '1', 2010, 3, 2010, 3, 'x'), (?, 77, 'cU', '3', 2019, 6, 2010, 2, 'x'), "
                                      "(?, 77, 'CU', '2', 2019, 6, 2019, 1, 'x'), (?, 77, 'Cu', '3', 2019, 7, 2019, 5, 'x')"),
                       {primo, primo + 1, primo + 2, primo + 3});
            for (int flik = primo; flik <= primo + 3; ++flik)
                u->Execute(QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3) "
                                          "VALUES (?, ?, ?, '03/03/2010', '20/03/2010', 12, 100), (?, ?, 6, '10/03/2010', '11/03/2010', 0, 0)"),
                           {flik, kodip, flik == primo ? 33 : 2, flik, kodip});
            u->Execute(QStringLiteral("INSERT INTO SviluppoCU (FLIK, Kodip, Qualifica) VALUES (?, ?, 'KT08')"), {primo + 3, kodip});
            u->Execute(QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3) VALUES (?, ?, 990, '', '', 0, 0)"),
                       {primo + 3, kodip});
        });
    }
    for (const bool completa : {false, true}) {
        SCOPED_TRACE(completa ? "full collection" : "every year");
        for (auto [u, l] : {std::pair{locale_.get(), lavoroLocale_.get()}, std::pair{collegato_.get(), lavoroServer_.get()}}) {
            if (completa) RaccoltaDatiProINPS::RaccoltaDatiDS22(*u, *l, kodip);
            else RaccoltaDatiProINPS::RaccoltaDati(*u, *l, kodip, QStringLiteral("LIQ"));
        }
        EXPECT_EQ(righeLavoro(*lavoroServer_).toStdString(), righeLavoro(*lavoroLocale_).toStdString());
        // The monthly run of 2010 counts in the collection of every year
        // only; the paid competence run of 2019 in both.
        const QString righe = righeLavoro(*lavoroLocale_);
        EXPECT_EQ(righe.contains(QStringLiteral("ABC|1|%1|STIP|").arg(primo)), !completa);
        EXPECT_TRUE(righe.contains(QStringLiteral("ABC|1|%1|STIP|").arg(primo + 3)));
    }
}

// One staff member's INPS collection over the server sends two statements
// whatever it has to look up (three at most, when its months turn out to
// need a pay-table row or qualification beyond those foreseen): the
// person's rows, registry row, competence-run headers and run items in
// one; the qualifications and absence codes they name, and the pay-table
// rows of the months their lines span, in the next. The career below
// needs every look-up the collection makes: a
// monthly run without the level item (the qualification's area), absence
// items (their code's percentage), a paid competence run (its contract
// from the run's header), manual periods with and without a
// qualification of their own over many pay agreements (from 1995 to
// 2020), and manual absences. Asked one by one those would be a dozen
// statements and more; the rows are stand-alone's.
TEST_F(ServerScuola, OnePersonsINPSCollectionIsAtMostThreeStatementsWhateverItLooksUp) {
    const int kodip = ArchivioScuola::kPrimoCodice + 1;
    const int primo = ArchivioScuola::kPrimoFlik + dimensioni_.anni * 12;
    for (Dao::Database* u : {locale_.get(), collegato_.get()}) {
        Dao::InTransazione(*u, [&] {
            u->Execute(QStringLiteral("INSERT INTO XTabQual (StCode1, StDesc, Area, Gruppo) VALUES ('A1', 'Assistente', '7', '6')"));
            u->Execute(QStringLiteral("INSERT INTO TabAste (StCode1, StDesc, Aliquota) VALUES ('77', 'Assenza al 30%', 30)"));
            u->Execute(QStringLiteral("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza, Descrizione) "
                                      "VALUES (?, 77, 'C', '3', 2020, 9, 2020, 9, 'x'), (?, 77, 'CU', '3', 2020, 10, 2019, 5, 'x')"),
                       {primo, primo + 1});
            const QVariantList voci[] = {
                {primo, 980, QVariant(), QVariant(), 0, 0, QStringLiteral("A1")},
                {primo, 31, QStringLiteral("01/09/2020"), QStringLiteral("30/09/2020"), 24, 100, QVariant()},
                {primo, 5, QStringLiteral("07/09/2020"), QStringLiteral("08/09/2020"), 0, 0, QStringLiteral(" 77")},
                {primo + 1, 990, QString(), QString(), 0, 0, QVariant()},
                {primo + 1, 2, QStringLiteral("02/05/2019"), QStringLiteral("20/05/2019"), 0, 0, QVariant()},
            };
            for (const QVariantList& v : voci)
                u->Execute(QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3, Nota) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                           {v[0], kodip, v[1], v[2], v[3], v[4], v[5], v[6]});
            u->Execute(QStringLiteral("INSERT INTO SviluppoCU (FLIK, Kodip, Qualifica) VALUES (?, ?, 'KT08')"), {primo + 1, kodip});
            const QVariantList manuali[] = {
                {QStringLiteral("M"), QStringLiteral("1995-09-01"), QStringLiteral("1996-06-30"), QStringLiteral("supplenza"), QVariant()},
                {QStringLiteral("M"), QStringLiteral("2004-09-01"), QStringLiteral("2005-06-30"), QStringLiteral("supplenza@A1"), QVariant()},
                {QStringLiteral("A"), QStringLiteral("2004-11-03"), QStringLiteral("2004-11-05"), QVariant(), QStringLiteral("ML50")},
            };
            for (const QVariantList& m : manuali)
                u->Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, KB1, DX1, DX2, Ore, Nota, S1) VALUES (?, 0, ?, 1, ?, ?, 18, ?, ?)"),
                           {kodip, m[0], m[1], m[2], m[3], m[4]});
        });
    }
    for (const bool completa : {true, false}) {
        SCOPED_TRACE(completa ? "full collection" : "every year");
        for (int giro = 1; giro <= 2; ++giro) {
            if (completa) RaccoltaDatiProINPS::RaccoltaDatiDS22(*locale_, *lavoroLocale_, kodip);
            else RaccoltaDatiProINPS::RaccoltaDati(*locale_, *lavoroLocale_, kodip, QStringLiteral("LIQ"));
            const quint64 prima = TabelleCollegate::IstruzioniInviate();
            if (completa) RaccoltaDatiProINPS::RaccoltaDatiDS22(*collegato_, *lavoroServer_, kodip);
            else RaccoltaDatiProINPS::RaccoltaDati(*collegato_, *lavoroServer_, kodip, QStringLiteral("LIQ"));
            const quint64 istruzioni = TabelleCollegate::IstruzioniInviate() - prima;
            RecordProperty(completa ? "full collection" : "every year", static_cast<int>(istruzioni));
            EXPECT_LE(istruzioni, 2u) << "round " << giro;
            EXPECT_EQ(righeLavoro(*lavoroServer_).toStdString(), righeLavoro(*lavoroLocale_).toStdString());
        }
        // The career reaches every look-up it is for.
        const QString righe = righeLavoro(*lavoroLocale_);
        for (const QString& attesa : completa ? QStringList{QStringLiteral("|STIP|2020-09-01|2020-09-30|24|100|7|18|A1|"),
                                                            QStringLiteral("|AS|2020-09-07|2020-09-08||30|"),
                                                            QStringLiteral("|STIP|2019-05-02|2019-05-20|0|100|7|18|KT08|"),
                                                            QStringLiteral("|MANU|1995-09-01|1995-09-30|18|100|7|18|D7|"),
                                                            QStringLiteral("|MANU|2004-09-01|2004-09-30|18|100|7|18|A1|"),
                                                            QStringLiteral("|AM|2004-11-03|2004-11-05||50|")}
                                              : QStringList{QStringLiteral("|STIP|2020-09-01|2020-09-30|24|100|7|18|A1|")})
            EXPECT_TRUE(righe.contains(attesa)) << attesa.toStdString() << "\n" << righe.toStdString();
    }
}

// The server holds the template's keys and indexes, and a pushed condition
// of the linked tables is answered through them, not by a scan.
TEST_F(ServerScuola, PushedConditionsAreServedByTheServersIndexes) {
    auto c = ServerProva::Connetti(kDatabaseScuola);
    collegato_->Execute(QStringLiteral("SELECT NumVox FROM Sviluppo WHERE Kodip = ? AND FLIK = ?"), {3, ArchivioScuola::kPrimoFlik});
    const QString sviluppo = TabelleCollegate::UltimaInterrogazione();
    collegato_->Execute(QStringLiteral("SELECT Nota FROM LIQ WHERE Kodip = ? AND TREK = 'n'"), {3});
    const QString liq = TabelleCollegate::UltimaInterrogazione();
    // The transmission file's read of the collected periods.
    collegato_->Execute(QStringLiteral("SELECT Kodip, NumVox, DX1, DX2 FROM LIQinviati WHERE TREK = 'invio' ORDER BY Kodip, NumVox, DX1"));
    const QString periodi = TabelleCollegate::UltimaInterrogazione();
    EXPECT_TRUE(periodi.contains(QLatin1String("ORDER BY"))) << periodi.toStdString();
    c->Esegui(QStringLiteral("SET enable_seqscan = off"));
    for (const auto& [interrogazione, parametri] :
         {std::pair{sviluppo, QVariantList{3, ArchivioScuola::kPrimoFlik}}, std::pair{liq, QVariantList{3, QStringLiteral("n")}},
          std::pair{periodi, QVariantList{QStringLiteral("invio")}}}) {
        SCOPED_TRACE(interrogazione.toStdString());
        QStringList piano;
        const Odbc::Risultato spiegato = c->Interroga(QStringLiteral("EXPLAIN ") + interrogazione, parametri);
        for (const auto& r : spiegato.righe) piano << r.front().toString();
        EXPECT_TRUE(piano.join('\n').contains(QLatin1String("Index Cond"))) << piano.join('\n').toStdString();
        EXPECT_FALSE(piano.join('\n').contains(QLatin1String("Seq Scan"))) << piano.join('\n').toStdString();
    }
    // The staff code is a key: a second row with a taken code is refused.
    EXPECT_THROW(c->Esegui(QStringLiteral("INSERT INTO \"Anagrafe\" (codice) VALUES (3)")), Odbc::Errore);
    // The linked tables' connection has the server plan without compiling
    // the plan (a third of a second per statement over a school's items).
    QString jit;
    ASSERT_TRUE(TabelleCollegate::InterrogaSulServer(*collegato_, QStringLiteral("Sviluppo"), QStringLiteral("SHOW jit"), {},
                                                     {Dao::TipoCampo::Text}, [&](const std::vector<QVariant>& r) { jit = r[0].toString(); }));
    EXPECT_EQ(jit.toStdString(), "off");
    // A statement given more working memory has it for itself only.
    auto memoria = [&](const QString& chiesta) {
        QString m;
        EXPECT_TRUE(TabelleCollegate::InterrogaSulServer(*collegato_, QStringLiteral("Sviluppo"), QStringLiteral("SHOW work_mem"), {},
                                                         {Dao::TipoCampo::Text}, [&](const std::vector<QVariant>& r) { m = r[0].toString(); },
                                                         chiesta));
        return m.toStdString();
    };
    const std::string propria = memoria(QString());
    EXPECT_EQ(memoria(QStringLiteral("128MB")), "128MB");
    EXPECT_EQ(memoria(QString()), propria);
    EXPECT_NE(propria, "128MB");
}

}  // namespace
