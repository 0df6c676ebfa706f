// The restore from the service page through the real window and the
// program's real message boxes, answered at the keyboard as a careless
// office would: on both roads (the backup-set window of a pen drive or
// folder, and the copy saved in a folder) Enter and Esc leave the archive
// in use as it was; the window says that the archive in use is kept under
// which name and how to go back; only an explicit "OK" restores, and then
// the replaced archive is where the window said.
#include "maintenance/DiskService.h"

#include "frame/Library.h"
#include "maintenance/ArchiviProva.h"
#include "maintenance/NewCopyForm.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"
#include "support/Tastiera.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ArchiviProva;

namespace {

const QString kArchivioTastiera = QString(kSistema) + R"(
    INSERT INTO DBInfo VALUES (3, 3.0, '3', NULL);
    CREATE TABLE Anagrafe (Kodip LONG, Nome TEXT(50));
    INSERT INTO Anagrafe VALUES (1, 'Rossi'), (2, 'Bianchi');)";

class RipristinoDaTastiera : public ::testing::Test {
protected:
    void SetUp() override {
        U = radice.env().ArchivioUtente;
        Crea(U, kArchivioTastiera);
        radice.env().UserDB = Dao::Database::ApriSQLite(U);
        radice.env().DirittoA00 = radice.env().DirittoA0 = true;
    }
    void TearDown() override { radice.env().UserDB.reset(); }
    // The work done since the backup, which a restore would lose.
    void lavoroDopoLaCopia() {
        if (!radice.env().UserDB) radice.env().UserDB = Dao::Database::ApriSQLite(U);
        radice.env().UserDB->Execute("INSERT INTO Anagrafe VALUES (3, 'Verdi')");
    }
    const Sistema::Messaggio* domanda(const Tastiera& t, const QString& inizio) const {
        for (const Sistema::Messaggio& m : t.messaggi)
            if (m.testo.startsWith(inizio)) return &m;
        return nullptr;
    }

    RadiceTemporanea radice;
    Registratore reg;
    QTemporaryDir supporto;
    QString U;
};

TEST_F(RipristinoDaTastiera, PenDriveWindowEnterAndEscKeepTheArchiveInUse) {
    Library::WriteRegistryValue("LocalPC", "Backup", "PENDRIVE");
    {
        const NewCopyForm::Finestra vecchia = NewCopyForm::ImpostaFinestra([&](NewCopyForm& f) { f.BtContinua_Click(supporto.path()); });
        DiskService::Compress();
        NewCopyForm::ImpostaFinestra(vecchia);
    }
    ASSERT_EQ(NewCopyForm::CheckBackupDir(supporto.path() + "/varnelo/bck/PRGLIQ").size(), 1);
    lavoroDopoLaCopia();
    const QByteArray inUso = Impronta(U);
    const NewCopyForm::Finestra vecchia = NewCopyForm::ImpostaFinestra({});   // the real window
    for (const Tastiera::Tasto tasto : {Tastiera::Tasto::Invio, Tastiera::Tasto::Esc}) {
        SCOPED_TRACE(tasto == Tastiera::Tasto::Invio ? "Enter" : "Esc");
        Tastiera t(tasto);
        t.cartella = supporto.path();
        EXPECT_FALSE(DiskService::EseguiOperazione(1));
        const Sistema::Messaggio* d = domanda(t, "Vuoi ripristinare la copia effettuata il ");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->predefinita, Sistema::Risposta::Annulla);
        EXPECT_EQ(t.risposte.back(), Sistema::Risposta::Annulla);
        EXPECT_EQ(Impronta(U), inUso);
        EXPECT_FALSE(QFile::exists(U + ".old"));
        EXPECT_EQ(radice.env().UltimaConferma, "Ripristino annullato: l'archivio in uso non è stato modificato.");
        EXPECT_TRUE(radice.env().UserDB) << "the program goes on";
        // What the window says: the archive in use is replaced and kept,
        // under which name, and the way back; nothing is "destroyed".
        const QString descrizione = t.descrizioneRipristino;
        EXPECT_TRUE(descrizione.contains(QDir::toNativeSeparators(U))) << descrizione.toStdString();
        EXPECT_TRUE(descrizione.contains("resta accanto a esso come ArkPaxo.mdb.old")) << descrizione.toStdString();
        EXPECT_TRUE(descrizione.contains("rinominare\r\nArkPaxo.mdb.old in ArkPaxo.mdb")) << descrizione.toStdString();
        EXPECT_FALSE(descrizione.contains("distrutti")) << descrizione.toStdString();
    }
    // Only "OK" clicked restores; the archive it replaced is where the
    // window said.
    Tastiera t;
    t.cartella = supporto.path();
    t.clic = {{"Vuoi ripristinare la copia", QMessageBox::Ok}};
    EXPECT_TRUE(DiskService::EseguiOperazione(1));
    NewCopyForm::ImpostaFinestra(vecchia);
    EXPECT_EQ(Impronta(U + ".old"), inUso);
    auto db = Apri(U);
    EXPECT_EQ(Righe(*db, "SELECT Nome FROM Anagrafe ORDER BY Kodip"), (QStringList{"Rossi", "Bianchi"}));
    EXPECT_EQ(t.messaggi.back().testo, "Ripristino eseguito.\r\nRiavviare il programma.");
}

TEST_F(RipristinoDaTastiera, FolderRoadEnterAndEscKeepTheArchiveInUse) {
    ASSERT_TRUE(QFile::copy(U, supporto.filePath("Paxo")));
    lavoroDopoLaCopia();
    const QByteArray inUso = Impronta(U);
    const QString vecchio = U.left(U.size() - 3) + "OLD";
    for (const Tastiera::Tasto tasto : {Tastiera::Tasto::Invio, Tastiera::Tasto::Esc}) {
        SCOPED_TRACE(tasto == Tastiera::Tasto::Invio ? "Enter" : "Esc");
        Tastiera t(tasto);
        t.cartella = supporto.path();   // the folder chooser's answer
        EXPECT_FALSE(DiskService::EseguiOperazione(1));
        const Sistema::Messaggio* d = domanda(t, "Ripristinare l'archivio dalla copia ");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->predefinita, Sistema::Risposta::Annulla);
        EXPECT_EQ(t.risposte.back(), Sistema::Risposta::Annulla);
        // It says what happens, where the archive stays, and the way back.
        EXPECT_TRUE(d->testo.contains("resta come " + QDir::toNativeSeparators(vecchio))) << d->testo.toStdString();
        EXPECT_TRUE(d->testo.contains("rinominare ArkPaxo.OLD in ArkPaxo.mdb")) << d->testo.toStdString();
        EXPECT_TRUE(d->testo.contains("Annulla (Invio)")) << d->testo.toStdString();
        EXPECT_EQ(Impronta(U), inUso);
        EXPECT_FALSE(QFile::exists(vecchio));
        EXPECT_TRUE(radice.env().UserDB);
    }
    Tastiera t;
    t.cartella = supporto.path();
    t.clic = {{"Ripristinare l'archivio dalla copia", QMessageBox::Ok}};
    EXPECT_TRUE(DiskService::EseguiOperazione(1));
    EXPECT_EQ(Impronta(vecchio), inUso);
    {
        auto db = Apri(U);
        EXPECT_EQ(Righe(*db, "SELECT Nome FROM Anagrafe ORDER BY Kodip"), (QStringList{"Rossi", "Bianchi"}));
    }
    // The way back lasts until the next swap of this road, and the question
    // said so: the day's backup (function 7) keeps the restored archive
    // under that name.
    const Sistema::Messaggio* d = domanda(t, "Ripristinare l'archivio dalla copia ");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->testo.contains("prima della prossima copia di sicurezza")) << d->testo.toStdString();
    QTemporaryDir altroSupporto;
    Tastiera copia;
    copia.cartella = altroSupporto.path();
    DiskService::Compress();
    EXPECT_TRUE(copia.messaggi.back().testo.startsWith("Copia eseguita.")) << copia.messaggi.back().testo.toStdString();
    EXPECT_NE(Impronta(vecchio), inUso);
}

// The server's database: the window says it stays on the server under a
// dated name until the next restore, and where the way back is written.
TEST_F(RipristinoDaTastiera, TheServerWindowSaysWhereTheReplacedDatabaseStays) {
    const QString testo = NewCopyForm::DescrizioneRipristino("P", "PRGLIQ").join('\n');
    EXPECT_TRUE(testo.contains("il database PRGPAX in uso sul server")) << testo.toStdString();
    EXPECT_TRUE(testo.contains("con il nome PRGPAX_OLD_ e la data e l'ora, fino al ripristino seguente")) << testo.toStdString();
    EXPECT_TRUE(testo.contains("Per tornare al database sostituito")) << testo.toStdString();
    EXPECT_FALSE(testo.contains("distrutti")) << testo.toStdString();
}

}  // namespace
