// The safety copy of the server data: tables and rows equal to the
// server's, the template's where the server has nothing to give, the user
// archive open again afterwards, also when the export fails.
#include "serverdb/PGUpdateDB.h"

#include "frame/Library.h"
#include "platform/Dao.h"
#include "support/Registratore.h"
#include "ComputerServerProva.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using ServerProva::Conteggi;

using ServerEsportazione = ComputerServerProva;

// The rows of a table, every column as text, in a stable order.
QStringList RigheLocali(Dao::Database& db, const QString& t, const QStringList& colonne) {
    QStringList r;
    auto rs = db.OpenSnapshot(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY id").arg(colonne.join(", "), t));
    for (; !rs->Eof(); rs->MoveNext()) {
        QStringList v;
        for (const QString& c : colonne) {
            const QVariant x = rs->Campo(c);
            v << (x.isNull() ? QStringLiteral("NULL") : x.toString());
        }
        r << v.join('|');
    }
    return r;
}

QStringList RigheServer(const QString& t, const QStringList& colonne) {
    QStringList sel;
    for (const QString& c : colonne)
        sel << QStringLiteral("CASE WHEN \"%1\" IS NULL THEN 'NULL' ELSE regexp_replace(\"%1\"::text, ' 00:00:00$', '') END").arg(c);
    auto c = ServerProva::Connetti("PRGPAX");
    const auto r = c->Interroga(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY id").arg(sel.join(", "), t));
    QStringList out;
    for (const auto& riga : r.righe) {
        QStringList v;
        for (const QVariant& x : riga) v << x.toString();
        out << v.join('|');
    }
    return out;
}

TEST_F(ServerEsportazione, CopyHoldsTheServerTablesAndRowsAndTheArchiveIsOpenAgain) {
    auto srv = ServerProva::Connetti("PRGPAX");
    // Not listed in DBAllinea: stays out. Listed but missing on the server:
    // keeps the template's content. Empty on the server: empty in the copy.
    srv->Esegui("CREATE TABLE \"Estranea\" (\"ID\" serial, x integer)");
    srv->Esegui("INSERT INTO \"Estranea\" (x) VALUES (1)");
    srv->Esegui("DROP TABLE \"XTabAssenze\"");
    srv->Esegui("DELETE FROM \"TabProv\"");
    srv.reset();
    Dao::ModoApertura sola;
    sola.soloLettura = true;
    const qint64 assenzeModello =
        Dao::Database::ApriSQLite(radice.env().ArchivioVuoto, sola)->Scalare("SELECT count(*) FROM XTabAssenze").toLongLong();
    ASSERT_GT(assenzeModello, 0);

    const auto server = Conteggi("PRGPAX");
    PGUpdateDB::EsportazionePostGreAccess();
    ASSERT_TRUE(radice.env().UserDB);
    // The user archive open again is the linked one: it reads the server.
    EXPECT_EQ(radice.env().UserDB->Scalare("SELECT count(*) FROM TGenerica").toLongLong(), server.at("TGenerica"));

    const QStringList copie = QDir(radice.env().RootPath + "/Paxoria").entryList({"ArkPaxo_COPY_*.mdb"});
    ASSERT_EQ(copie.size(), 1);
    EXPECT_TRUE(QRegularExpression("^ArkPaxo_COPY_\\d\\d_\\d\\d_\\d{4}_H\\d\\d_\\d\\d_\\d\\d\\.mdb$").match(copie[0]).hasMatch());
    auto copia = Dao::Database::ApriSQLite(radice.env().RootPath + "/Paxoria/" + copie[0], sola);
    for (const auto& [t, n] : server) {
        SCOPED_TRACE(t);
        const QString tabella = QString::fromStdString(t);
        // The server's own version table is not one of the procedure's
        // tables: the copy keeps the template's.
        if (t == "DBInfo") continue;
        if (t == "Estranea") {
            EXPECT_FALSE(copia->EsisteTabella(tabella));
            continue;
        }
        ASSERT_TRUE(copia->EsisteTabella(tabella));
        EXPECT_EQ(copia->Scalare(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(tabella)).toLongLong(), n);
        // Every server column is there, "ID" and "lastupdate" too.
        QStringList locali;
        for (const auto& c : copia->Colonne(tabella)) locali << c.nome.toLower();
        auto sc = ServerProva::Connetti("PRGPAX")->Interroga(
            "SELECT lower(column_name) FROM information_schema.columns WHERE table_name = ? ORDER BY ordinal_position", {tabella});
        QStringList remote;
        for (const auto& r : sc.righe) remote << r[0].toString();
        EXPECT_EQ(locali, remote);
    }
    EXPECT_EQ(copia->Scalare("SELECT count(*) FROM XTabAssenze").toLongLong(), assenzeModello);
    // Values of every kind, column by column.
    const QStringList tg{"id", "stcode1", "stdesc", "alpha", "numero", "help"};
    EXPECT_EQ(RigheLocali(*copia, "TGenerica", tg), RigheServer("TGenerica", tg));
    const QStringList an{"id", "codice", "cognome", "datanascita"};
    EXPECT_EQ(RigheLocali(*copia, "Anagrafe", an), RigheServer("Anagrafe", an));
    EXPECT_EQ(copia->Colonne("TGenerica")[2].nome, "StCode1");   // after id and lastupdate: the template's spelling

    // A direct call leaves the user archive closed.
    PGUpdateDB::Export_PostGre_TO_Access(PGLibreria::LeggiServerPostGre(), "PRGLIQ");
    EXPECT_FALSE(radice.env().UserDB);
}

TEST_F(ServerEsportazione, AFailedExportLeavesNoCopyAndReopensTheArchive) {
    Registratore reg;
    // A table the copy cannot take: a column name repeated without regard
    // to case, after other tables have already been copied.
    ServerProva::Connetti("PRGPAX")->Esegui("ALTER TABLE \"TabPag\" ADD COLUMN \"ID2\" integer, ADD COLUMN \"id2\" integer");
    PGUpdateDB::EsportazionePostGreAccess();
    ASSERT_TRUE(radice.env().UserDB);
    EXPECT_GT(radice.env().UserDB->Scalare("SELECT count(*) FROM TGenerica").toLongLong(), 0);
    EXPECT_EQ(QDir(radice.env().RootPath + "/Paxoria").entryList({"ArkPaxo_COPY_*"}), QStringList());
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_TRUE(reg.messaggi[0].testo.startsWith("La copia di sicurezza dei dati del server non è riuscita"));

    // The server not answering at all.
    reg.messaggi.clear();
    Library::WriteRegistryValue("ReteVrnPostGre", "PRGPAX", "127.0.0.1:1");
    PGUpdateDB::EsportazionePostGreAccess();
    ASSERT_TRUE(radice.env().UserDB);
    EXPECT_EQ(reg.messaggi.size(), 1u);
    EXPECT_EQ(QDir(radice.env().RootPath + "/Paxoria").entryList({"ArkPaxo_COPY_*"}), QStringList());
}

}  // namespace
