// The start's questions through the program's real start and its real
// message boxes, answered at the keyboard: whatever Enter or Esc answers,
// no archive is replaced, restored from an older copy, repaired or played
// a log into. The office archive missing with a month-old copy beside it,
// a damaged archive, another archive's write-ahead log beside it, and a
// journal of its own whose header is damaged.
#include "frame/SupportoAvvio.h"
#include "maintenance/ArchiviProva.h"
#include "maintenance/ArchivioUfficio.h"
#include "support/Tastiera.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>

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
    // The first question the start asked.
    static const Sistema::Messaggio* domanda(const Tastiera& t) {
        for (const Sistema::Messaggio& m : t.messaggi)
            if (m.pulsanti != Sistema::Pulsanti::OK) return &m;
        return nullptr;
    }
    QStringList accanto() const { return QDir(cartella()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name); }
};

TEST_F(AvvioDaTastiera, EnterAndEscOnTheStartsQuestionsChangeNothing) {
    const QByteArray& ufficio = ArchivioUfficio::Dati();
    const QByteArray walAltrui = ArchivioUfficio::WalDiUnAltroArchivio(200);
    ASSERT_GT(walAltrui.size(), 4096);
    // The office's own writer killed in a delete of every settlement, its
    // journal's signature then damaged.
    ArchivioUfficio::Interrotta interrotta =
        ArchivioUfficio::Interrompi(ufficio, [](Dao::Database& db) { db.Execute("DELETE FROM LIQ"); });
    ASSERT_GT(interrotta.giornale.size(), 8192);
    interrotta.giornale[0] = static_cast<char>(interrotta.giornale[0] ^ 0x24);
    // A copy of a month ago: fewer staff.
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
    QByteArray danneggiato = ufficio;
    danneggiato.replace(4096 * 40, 4096, QByteArray(4096, '\x5a'));

    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        Sistema::Risposta predefinita;
        bool termina;
        std::function<void()> dopo;
    };
    const QString copia = cartella() + "/ArkPaxo.OLD";
    const std::vector<Caso> casi = {
        {"missing archive, month-old copy beside it",
         [&] { ArchiviProva::ScriviFile(copia, vecchia); }, Sistema::Risposta::Annulla, true,
         [&] {
             EXPECT_FALSE(QFile::exists(utente()));
             EXPECT_EQ(Impronta(copia), QCryptographicHash::hash(vecchia, QCryptographicHash::Sha256));
         }},
        {"damaged archive",
         [&] { ArchiviProva::ScriviFile(utente(), danneggiato); }, Sistema::Risposta::Annulla, true,
         [&] {
             EXPECT_EQ(Impronta(utente()), QCryptographicHash::hash(danneggiato, QCryptographicHash::Sha256));
             EXPECT_EQ(accanto(), QStringList{"ArkPaxo.mdb"}) << "no repair began";
         }},
        {"another archive's write-ahead log",
         [&] {
             ArchiviProva::ScriviFile(utente(), ufficio);
             ArchiviProva::ScriviFile(utente() + "-wal", walAltrui);
         },
         Sistema::Risposta::No, false,
         [&] {
             Dao::Database& db = *radice.env().UserDB;
             EXPECT_EQ(Dao::InteroDi(db.Scalare("SELECT COUNT(*) FROM TGenerica WHERE StCode1 LIKE 'Estranea%'")), 0);
             EXPECT_EQ(Dao::InteroDi(db.Scalare("SELECT COUNT(*) FROM Anagrafe")), 300);
             EXPECT_EQ(QDir(cartella()).entryList({"ArkPaxo.mdb-wal.*.estraneo"}).size(), 1);
         }},
        {"a journal of its own with a damaged header",
         [&] {
             ArchiviProva::ScriviFile(utente(), interrotta.archivio);
             ArchiviProva::ScriviFile(utente() + "-journal", interrotta.giornale);
         },
         Sistema::Risposta::No, false,
         [&] {
             // Not played back: the journal set aside, its copy kept with
             // the archive's, the archive as the kill left it.
             EXPECT_EQ(QDir(cartella()).entryList({"ArkPaxo.mdb-journal.*.estraneo"}).size(), 1);
             EXPECT_EQ(QDir(cartella()).entryList({"ArkPaxo.mdb.*.bak-journal"}).size(), 1);
             EXPECT_FALSE(ArchiviProva::LeggiTesto(radice.env().RootPath + "/Upgrade.log").contains("ricomposto"));
         }},
    };
    for (const Caso& c : casi) {
        for (const Tastiera::Tasto tasto : {Tastiera::Tasto::Invio, Tastiera::Tasto::Esc}) {
            SCOPED_TRACE(std::string(c.nome) + (tasto == Tastiera::Tasto::Invio ? ", Enter" : ", Esc"));
            NuovoProcesso();
            c.prepara();
            Tastiera t(tasto);
            const bool terminato = AvviaOTermina();
            const Sistema::Messaggio* d = domanda(t);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->predefinita, c.predefinita) << d->testo.toStdString();
            // Every question answered with what changes nothing.
            for (size_t i = 0; i < t.messaggi.size(); ++i) {
                if (t.messaggi[i].pulsanti == Sistema::Pulsanti::OK) continue;
                EXPECT_EQ(t.risposte[i], *t.messaggi[i].predefinita);
            }
            for (const Sistema::Messaggio& m : t.messaggi) EXPECT_FALSE(m.testo.contains("Database riparato")) << m.testo.toStdString();
            // The one that ends the program and the one the damaged
            // archive the kill left may add (the repair offer, declined).
            EXPECT_EQ(terminato, c.termina || t.messaggi.size() > 1);
            c.dopo();
        }
    }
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
