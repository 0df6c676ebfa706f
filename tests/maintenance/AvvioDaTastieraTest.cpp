// The start's questions through the program's real start and its real
// message boxes, answered at the keyboard: whatever Enter or Esc answers,
// the archive the office then works on holds its last committed rows,
// value for value (a log that is the archive's own played as SQLite plays
// it, one that is not set aside), or the program ends with the archive as
// it was; no archive is replaced, restored from an older copy or repaired.
#include "frame/SupportoAvvio.h"
#include "maintenance/ArchiviProva.h"
#include "maintenance/ArchivioUfficio.h"
#include "support/Tastiera.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <optional>

using namespace SupportoAvvio;
using ArchiviProva::Impronta;

namespace {

class AvvioDaTastiera : public RadiceProgramma {
protected:
    QString cartella() const { return radice.env().RootPath + "/Paxoria"; }
    QString utente() const { return cartella() + "/ArkPaxo.mdb"; }
    // A new start on what the last one left.
    void NuovoProcessoSenzaSvuotare() { RadiceProgramma::NuovoProcesso(); }
    // A new start in an empty folder of the archive.
    void NuovoProcesso() {
        NuovoProcessoSenzaSvuotare();
        QDir(cartella()).removeRecursively();
        QDir().mkpath(cartella());
    }
    // The first question the start asked that the clerk answers with the
    // key (not one the case clicks through).
    static const Sistema::Messaggio* domanda(const Tastiera& t) {
        for (const Sistema::Messaggio& m : t.messaggi) {
            if (m.pulsanti == Sistema::Pulsanti::OK) continue;
            if (std::none_of(t.clic.begin(), t.clic.end(), [&](const auto& c) { return m.testo.contains(c.first); })) return &m;
        }
        return nullptr;
    }
    QStringList accanto() const { return QDir(cartella()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name); }
    // What the office works on after the start: nothing when it never opened.
    std::map<QString, QString> contenuto() const {
        Dao::Database* db = radice.env().UserDB.get();
        return db && db->Aperto() ? ArchivioUfficio::Contenuto(*db) : std::map<QString, QString>{};
    }
};

// The table of the start's questions: each case lays out what a crash or a
// careless hand leaves in the archive's folder; each is started with Enter
// and with Esc on every box. The change in flight spans many pages, so it
// really spilled into the hot journal or the log.
TEST_F(AvvioDaTastiera, EnterAndEscOnEveryQuestionKeepTheLastCommittedRows) {
    const QByteArray& ufficio = ArchivioUfficio::Dati();
    const auto salvato = ArchivioUfficio::ContenutoSalvato(ufficio);
    // The office's own writer killed in a delete of every settlement; the
    // same journal with its signature damaged.
    const ArchivioUfficio::Interrotta interrotta =
        ArchivioUfficio::Interrompi(ufficio, [](Dao::Database& db) { db.Execute("DELETE FROM LIQ"); });
    ASSERT_GT(interrotta.giornale.size(), 8192);
    ASSERT_EQ(ArchivioUfficio::ContenutoSalvato(interrotta.archivio, interrotta.giornale), salvato);
    QByteArray giornaleDanneggiato = interrotta.giornale;
    giornaleDanneggiato[0] = static_cast<char>(giornaleDanneggiato[0] ^ 0x24);
    // A copy of a month ago (fewer staff), and the hot journal of its own
    // killed writer: another archive's.
    QByteArray vecchia;
    {
        QTemporaryDir d;
        ArchiviProva::ScriviFile(d.filePath("v.mdb"), ufficio);
        auto db = Dao::Database::ApriSQLite(d.filePath("v.mdb"));
        db->Execute("DELETE FROM Anagrafe WHERE Codice > 250");
        db->Close();
        QFile f(d.filePath("v.mdb"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        vecchia = f.readAll();
    }
    const ArchivioUfficio::Interrotta altrui =
        ArchivioUfficio::Interrompi(vecchia, [](Dao::Database& db) { db.Execute("DELETE FROM LIQ"); });
    ASSERT_GT(altrui.giornale.size(), 8192);
    const QByteArray walAltrui = ArchivioUfficio::WalDiUnAltroArchivio(200);
    ASSERT_GT(walAltrui.size(), 4096);
    // The office's archive switched to a write-ahead log, 200 committed
    // rows in its log, a delete in flight spilled into it.
    const ArchivioUfficio::InWal inWal = ArchivioUfficio::InterrompiInWal(ufficio, 200);
    ASSERT_GT(inWal.wal.size(), 20 * 4096);
    const auto salvatoInWal = ArchivioUfficio::ContenutoSalvato(inWal.archivio, {}, inWal.wal);
    ASSERT_NE(salvatoInWal.at("TGenerica"), salvato.at("TGenerica"));
    ASSERT_EQ(salvatoInWal.at("LIQ"), salvato.at("LIQ"));
    // The same with a leaf of an index damaged in the archive, one the
    // change in flight never touched: the log is still its own, and the
    // repair rebuilds the index from the rows.
    auto indiceDanneggiato = [&](QByteArray dati, const QString& indice) {
        QTemporaryDir d;
        ArchiviProva::ScriviFile(d.filePath("a.mdb"), ufficio);
        auto db = Dao::Database::ApriSQLite(d.filePath("a.mdb"));
        int foglia = 0;
        for (const ArchivioUfficio::Pagina& p : ArchivioUfficio::Pagine(*db))
            if (p.nome == indice && p.tipo == "leaf" && foglia == 0) foglia = p.numero;
        EXPECT_GT(foglia, 1) << indice.toStdString();
        dati.replace(qint64(foglia - 1) * 4096, 4096, QByteArray(4096, '\x5a'));
        return dati;
    };
    const QByteArray inWalDanneggiato = indiceDanneggiato(inWal.archivio, "IxSviluppoKodip");
    const QByteArray interrottaDanneggiata = indiceDanneggiato(interrotta.archivio, "IxSviluppoKodip");
    // OK to the repair at the next start, then the start after it opens
    // the repaired archive.
    auto riparaEApri = [&] {
        NuovoProcessoSenzaSvuotare();
        {
            Tastiera ok;
            ok.clic = {{"Provare la riparazione?", QMessageBox::Ok}};
            EXPECT_TRUE(AvviaOTermina());
            ASSERT_EQ(ok.messaggi.size(), 2u);
            EXPECT_TRUE(ok.messaggi[1].testo.startsWith("      Database riparato!")) << ok.messaggi[1].testo.toStdString();
        }
        NuovoProcessoSenzaSvuotare();
        Tastiera t;
        EXPECT_FALSE(AvviaOTermina());
    };
    QByteArray danneggiato = ufficio;
    danneggiato.replace(4096 * 40, 4096, QByteArray(4096, '\x5a'));
    const QByteArray illeggibile(8192, 'x');
    auto scrivi = [&](const QByteArray& archivio, const QString& suffisso = {}, const QByteArray& registro = {}) {
        ArchiviProva::ScriviFile(utente(), archivio);
        if (!suffisso.isEmpty()) ArchiviProva::ScriviFile(utente() + suffisso, registro);
    };
    auto messi = [&](const QString& schema) { return QDir(cartella()).entryList({schema}).size(); };
    auto sha = [](const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256); };

    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        // The default of the question the keys answer; none: no question.
        std::optional<Sistema::Risposta> predefinita;
        bool termina;
        std::function<void()> dopo;
        // Questions the clerk clicks through to reach the one asked.
        std::vector<std::pair<QString, QMessageBox::StandardButton>> clic = {};
    };
    const QString copia = cartella() + "/ArkPaxo.OLD";
    const std::vector<Caso> casi = {
        {"missing archive, month-old copy beside it", [&] { ArchiviProva::ScriviFile(copia, vecchia); }, Sistema::Risposta::Annulla, true,
         [&] {
             EXPECT_FALSE(QFile::exists(utente()));
             EXPECT_EQ(Impronta(copia), sha(vecchia));
         }},
        {"damaged archive: the repair offer", [&] { scrivi(danneggiato); }, Sistema::Risposta::Annulla, true,
         [&] {
             EXPECT_EQ(Impronta(utente()), sha(danneggiato));
             EXPECT_EQ(accanto(), QStringList{"ArkPaxo.mdb"}) << "no repair began";
         }},
        {"an archive the repair cannot read: the restore offer", [&] { scrivi(illeggibile); }, Sistema::Risposta::No, true,
         [&] { EXPECT_EQ(Impronta(utente()), sha(illeggibile)); },
         {{"Provare la riparazione?", QMessageBox::Ok}}},
        {"another archive's write-ahead log", [&] { scrivi(ufficio, "-wal", walAltrui); }, Sistema::Risposta::No, false,
         [&] {
             EXPECT_EQ(contenuto(), salvato);
             EXPECT_EQ(messi("ArkPaxo.mdb-wal.*.estraneo"), 1);
         }},
        {"another archive's hot journal", [&] { scrivi(ufficio, "-journal", altrui.giornale); }, Sistema::Risposta::No, false,
         [&] {
             EXPECT_EQ(contenuto(), salvato);
             EXPECT_EQ(messi("ArkPaxo.mdb-journal.*.estraneo"), 1);
         }},
        {"a hot journal of its own", [&] { scrivi(interrotta.archivio, "-journal", interrotta.giornale); }, std::nullopt, false,
         [&] { EXPECT_EQ(contenuto(), salvato); }},
        {"a hot journal of its own with a damaged header", [&] { scrivi(interrotta.archivio, "-journal", giornaleDanneggiato); },
         Sistema::Risposta::Si, false,
         [&] {
             EXPECT_EQ(contenuto(), salvato) << "the interrupted delete must not stay in the archive";
             EXPECT_EQ(messi("ArkPaxo.mdb-journal.*.estraneo"), 0);
             EXPECT_EQ(messi("ArkPaxo.mdb.*.bak-journal"), 1) << "its copy as it was is kept";
         }},
        {"the archive's own write-ahead log", [&] {
             scrivi(inWal.archivio, "-wal", inWal.wal);
             ArchiviProva::ScriviFile(utente() + "-shm", inWal.shm);
         },
         std::nullopt, false,
         [&] {
             EXPECT_EQ(contenuto(), salvatoInWal) << "the log's 200 committed rows are the office's";
             EXPECT_EQ(messi("ArkPaxo.mdb-wal.*.estraneo"), 0);
         }},
        {"the archive's own write-ahead log, an index page damaged", [&] {
             scrivi(inWalDanneggiato, "-wal", inWal.wal);
             ArchiviProva::ScriviFile(utente() + "-shm", inWal.shm);
         },
         Sistema::Risposta::Annulla, true,
         [&] {
             EXPECT_EQ(messi("ArkPaxo.mdb-wal.*.estraneo"), 0);
             riparaEApri();
             EXPECT_EQ(contenuto(), salvatoInWal);
         }},
        {"a hot journal of its own, an index page damaged", [&] { scrivi(interrottaDanneggiata, "-journal", interrotta.giornale); },
         Sistema::Risposta::Annulla, true,
         [&] {
             EXPECT_EQ(messi("ArkPaxo.mdb-journal.*.estraneo"), 0);
             riparaEApri();
             EXPECT_EQ(contenuto(), salvato);
         }},
    };
    for (const Caso& c : casi) {
        for (const Tastiera::Tasto tasto : {Tastiera::Tasto::Invio, Tastiera::Tasto::Esc}) {
            SCOPED_TRACE(std::string(c.nome) + (tasto == Tastiera::Tasto::Invio ? ", Enter" : ", Esc"));
            NuovoProcesso();
            c.prepara();
            {
                Tastiera t(tasto);
                t.clic = c.clic;
                EXPECT_EQ(AvviaOTermina(), c.termina);
                const Sistema::Messaggio* d = domanda(t);
                if (!c.predefinita) {
                    EXPECT_EQ(d, nullptr) << d->testo.toStdString();
                } else {
                    ASSERT_NE(d, nullptr);
                    EXPECT_EQ(d->predefinita, c.predefinita) << d->testo.toStdString();
                }
                for (const Sistema::Messaggio& m : t.messaggi) EXPECT_FALSE(m.testo.contains("Database riparato")) << m.testo.toStdString();
            }
            c.dopo();
        }
    }
}

// A journal of its own whose header is damaged is the office's to set
// aside, or to leave for later: "Annulla" ends the program with archive and
// journal as they were, and the next start asks again; an explicit "No"
// sets it aside and keeps its copy with the archive's, the half-done change
// left in the archive for the repair to judge.
TEST_F(AvvioDaTastiera, ADamagedJournalOfItsOwnIsSetAsideOnlyByAnExplicitNo) {
    const QByteArray& ufficio = ArchivioUfficio::Dati();
    ArchivioUfficio::Interrotta interrotta =
        ArchivioUfficio::Interrompi(ufficio, [](Dao::Database& db) { db.Execute("DELETE FROM LIQ"); });
    ASSERT_GT(interrotta.giornale.size(), 8192);
    interrotta.giornale[0] = static_cast<char>(interrotta.giornale[0] ^ 0x24);
    NuovoProcesso();
    ArchiviProva::ScriviFile(utente(), interrotta.archivio);
    ArchiviProva::ScriviFile(utente() + "-journal", interrotta.giornale);
    const QByteArray archivio = Impronta(utente()), giornale = Impronta(utente() + "-journal");
    {
        Tastiera t;
        t.clic = {{"intestazione danneggiata", QMessageBox::Cancel}};
        EXPECT_TRUE(AvviaOTermina());
        ASSERT_EQ(t.messaggi.size(), 1u);
        EXPECT_EQ(Impronta(utente()), archivio);
        EXPECT_EQ(Impronta(utente() + "-journal"), giornale);
    }
    NuovoProcessoSenzaSvuotare();
    Tastiera t;
    t.clic = {{"intestazione danneggiata", QMessageBox::No}};
    AvviaOTermina();
    ASSERT_GE(t.messaggi.size(), 1u);
    EXPECT_TRUE(t.messaggi[0].testo.contains("intestazione danneggiata")) << "asked again";
    EXPECT_EQ(QDir(cartella()).entryList({"ArkPaxo.mdb-journal.*.estraneo"}).size(), 1);
    EXPECT_GE(QDir(cartella()).entryList({"ArkPaxo.mdb.*.bak-journal"}).size(), 1);
    EXPECT_FALSE(ArchiviProva::LeggiTesto(radice.env().RootPath + "/Upgrade.log").contains("ricomposto"));
}

}  // namespace

namespace {

// The office archive in rollback mode and switched to a write-ahead log,
// its catalogue page damaged: Enter on the repair question ends the
// program with the archive as it was; "OK" repairs it, in both modes alike,
// with every row; and the next start opens it without a question.
TEST_F(AvvioDaTastiera, ADamagedArchiveInWalModeIsRepairedAsInRollbackMode) {
    const QByteArray& ufficio = ArchivioUfficio::Dati();
    std::map<QString, qint64> righe;
    {
        QTemporaryDir d;
        ArchiviProva::ScriviFile(d.filePath("a.mdb"), ufficio);
        auto db = Dao::Database::ApriSQLite(d.filePath("a.mdb"));
        righe = ArchivioUfficio::Righe(*db);
    }
    for (const bool wal : {false, true}) {
        SCOPED_TRACE(wal ? "write-ahead log" : "rollback journal");
        NuovoProcesso();
        ArchiviProva::ScriviFile(utente(), ufficio);
        if (wal) {
            auto db = Dao::Database::ApriSQLite(utente());
            ASSERT_EQ(Dao::TestoDi(db->Scalare("PRAGMA journal_mode = WAL")), "wal");
            db->Close();
            ASSERT_FALSE(QFile::exists(utente() + "-wal"));
        }
        // The catalogue's page, after the file's header.
        ArchivioUfficio::Sovrascrivi(utente(), 100, QByteArray(4096 - 100, '\x5a'));
        const QByteArray danneggiato = Impronta(utente());
        {
            Tastiera t;
            EXPECT_TRUE(AvviaOTermina());
            ASSERT_EQ(t.messaggi.size(), 1u);
            EXPECT_EQ(t.messaggi[0].testo, "Errore di apertura del database\n       Provare la riparazione?");
            EXPECT_EQ(t.risposte[0], Sistema::Risposta::Annulla);
            EXPECT_EQ(Impronta(utente()), danneggiato);
        }
        NuovoProcessoSenzaSvuotare();
        {
            Tastiera t;
            t.clic = {{"Provare la riparazione?", QMessageBox::Ok}};
            EXPECT_TRUE(AvviaOTermina());
            ASSERT_EQ(t.messaggi.size(), 2u);
            EXPECT_TRUE(t.messaggi[1].testo.startsWith("      Database riparato!")) << t.messaggi[1].testo.toStdString();
        }
        EXPECT_EQ(Impronta(cartella() + "/ArkPaxo.OLD"), danneggiato);
        NuovoProcessoSenzaSvuotare();
        Tastiera t;
        EXPECT_FALSE(AvviaOTermina());
        EXPECT_TRUE(t.messaggi.empty()) << t.messaggi[0].testo.toStdString();
        EXPECT_EQ(ArchivioUfficio::Righe(*radice.env().UserDB), righe);
    }
}

}  // namespace

namespace {

// The office chooses to play another archive's log into its own, and its
// archive comes out damaged: the repair's report keeps to a box the clerk
// can read (the whole list goes to Upgrade.log), and names the copy the
// start made seconds before, which holds every row, not only the damaged
// archive it kept.
TEST_F(AvvioDaTastiera, AfterAForeignLogIsPlayedTheRepairNamesTheCopyWithEveryRow) {
    const QByteArray& ufficio = ArchivioUfficio::Dati();
    const auto salvato = ArchivioUfficio::ContenutoSalvato(ufficio);
    NuovoProcesso();
    ArchiviProva::ScriviFile(utente(), ufficio);
    ArchiviProva::ScriviFile(utente() + "-wal", ArchivioUfficio::WalDiUnAltroArchivio(200));
    Tastiera t;
    t.clic = {{"non sembra appartenere", QMessageBox::Yes}, {"Provare la riparazione?", QMessageBox::Ok}};
    EXPECT_TRUE(AvviaOTermina());
    ASSERT_EQ(t.messaggi.size(), 3u);
    const QString esito = t.messaggi[2].testo;
    ASSERT_TRUE(esito.startsWith("      Database riparato!")) << esito.toStdString();
    ASSERT_TRUE(esito.contains("Non è stato possibile leggere una parte dei dati")) << esito.toStdString();
    EXPECT_LT(esito.size(), 1500) << esito.toStdString();
    EXPECT_TRUE(esito.contains(radice.env().RootPath + "/Upgrade.log")) << esito.toStdString();
    const QStringList copie = QDir(cartella()).entryList({"ArkPaxo.mdb.*.bak"});
    ASSERT_EQ(copie.size(), 1);
    const QString copia = cartella() + "/" + copie[0];
    EXPECT_TRUE(esito.contains(copia)) << esito.toStdString();
    auto db = Dao::Database::ApriSQLite(copia, {.immutabile = true});
    EXPECT_EQ(ArchivioUfficio::Contenuto(*db), salvato) << "the copy named holds every committed row";
}

}  // namespace
