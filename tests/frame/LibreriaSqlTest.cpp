// SQL literals, the row-set resize (both modes), field and table tests,
// local table copies and the pay level of a qualification, on real
// archives built from the template.
#include "frame/LibX2Dorvin.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A user archive made from the template, open as UserDB.
void apriArchivioUtente(RadiceTemporanea& r) {
    // QFile::copy does not create folders and fails when the target exists, so the folder is made
    // first and the helper is called once per root.
    QDir().mkpath(r.percorso("Paxoria"));
    ASSERT_TRUE(QFile::copy(r.env().ArchivioVuoto, r.env().ArchivioUtente));
    // The library functions under test work on UserDB, so the copy must be open there.
    r.env().UserDB = Dao::Database::ApriSQLite(r.env().ArchivioUtente);
}

// Collects the first column of every row as text.
QStringList colonna(Dao::Database& db, const QString& sql) {
    QStringList l;
    auto rs = db.OpenRecordset(sql);
    for (; !rs->Eof(); rs->MoveNext()) l << Dao::TestoDi(rs->Campo(0));
    return l;
}

}  // namespace

TEST(LibreriaSql, QuoteSQL) {
    // The text is passed by reference: its apostrophes are doubled in the caller's variable, and
    // wrap 1 adds the outer quotes.
    const struct { const char* in; int wrap; const char* out; const char* variabile; } casi[] = {
        {"Rossi", 1, "'Rossi'", "Rossi"},
        {"Rossi", 0, "Rossi", "Rossi"},
        {"'", 0, "''", "''"},
        {"'", 1, "''''", "''"},
        {"", 1, "''", ""},
        {"", 0, "", ""},
        {"D'Amico l'altro", 1, "'D''Amico l''altro'", "D''Amico l''altro"},
    };
    for (const auto& c : casi) {
        QString t = QString::fromLatin1(c.in);
        EXPECT_EQ(Library::QuoteSQL(t, c.wrap), QString::fromLatin1(c.out)) << c.in;
        EXPECT_EQ(t, QString::fromLatin1(c.variabile)) << "the caller's variable holds the doubled text";
    }
}

TEST(LibreriaSql, ValoreSQL) {
    // Non-negative numbers get a leading blank and negatives a '-', with no zero before the point
    // (0.25 gives " .25"). 0.1+0.2 gives " .3", not the full binary value. true is " 1". Texts are
    // quoted with apostrophes doubled, dates become quoted ISO, and null throws.
    const struct { QVariant v; QString atteso; } casi[] = {
        {12, " 12"},
        {qint64(-7), "-7"},
        {-3.5, "-3.5"},
        {0.25, " .25"},
        {-0.5, "-.5"},
        {1234567.891, " 1234567.891"},
        {0.1 + 0.2, " .3"},
        {QStringLiteral("12"), "'12'"},
        {QStringLiteral("O'Neil"), "'O''Neil'"},
        {QString(""), "''"},
        {true, " 1"},
        {QDate(2004, 3, 5), "'2004-03-05'"},
    };
    for (const auto& c : casi) EXPECT_EQ(Libreria::ValoreSQL(c.v), c.atteso) << c.v.toString().toStdString();
    QString originale = "O'Neil";
    Libreria::ValoreSQL(originale);
    EXPECT_EQ(originale, "O'Neil") << "ValoreSQL works on a copy";
    EXPECT_THROW(Libreria::ValoreSQL(QVariant()), Dao::DaoError);
}

TEST(LibreriaSql, DataSQLConfrontaConLeDateDegliArchivi) {
    // A two-digit year gets 20 in front (04 gives 2004), and ISO input is accepted as it is. An
    // impossible or unreadable date throws.
    EXPECT_EQ(Libreria::DataSQL("05/03/2004"), "'2004-03-05'");
    EXPECT_EQ(Libreria::DataSQL("5/3/04"), "'2004-03-05'");
    EXPECT_EQ(Libreria::DataSQL("2004-03-05"), "'2004-03-05'");
    EXPECT_EQ(Libreria::DataSQL("31/12/1999"), "'1999-12-31'");
    EXPECT_THROW(Libreria::DataSQL("30/02/2004"), Dao::DaoError);
    EXPECT_THROW(Libreria::DataSQL("domani"), Dao::DaoError);

    // The literal finds the stored date and orders with it, as a date.
    auto db = Dao::Database::ApriSQLite(":memory:", {false, false, true});
    db->Execute("CREATE TABLE T (D DATETIME)");
    for (const char* d : {"2004-03-05", "2004-03-04", "2004-12-01", "2003-05-30"}) db->Execute("INSERT INTO T VALUES (?)", {QString::fromLatin1(d)});
    EXPECT_EQ(db->Scalare("SELECT COUNT(*) FROM T WHERE D=" + Libreria::DataSQL("05/03/2004")).toInt(), 1);
    // ISO text orders like the date: after 2004-03-04 come 03-05 and 12-01 (2 rows), and before
    // 2004-01-01 only 2003-05-30 (1 row).
    EXPECT_EQ(db->Scalare("SELECT COUNT(*) FROM T WHERE D>" + Libreria::DataSQL("04/03/2004")).toInt(), 2);
    EXPECT_EQ(db->Scalare("SELECT COUNT(*) FROM T WHERE D<" + Libreria::DataSQL("01/01/2004")).toInt(), 1);
}

TEST(LibreriaSql, AllineaNumeroRigheTogliDallInizio) {
    RadiceTemporanea r;
    apriArchivioUtente(r);
    Dao::Database& db = *r.env().UserDB;
    for (int i = 1; i <= 5; ++i) db.Execute("INSERT INTO TabProv (StCode1, StDesc) VALUES (?, ?)", {QString::number(i), QStringLiteral("P%1").arg(i)});
    auto rs = db.OpenRecordset("SELECT * FROM TabProv ORDER BY StCode1");
    // The raw pointer is kept so that 522 can prove the same row set object is still in use.
    Dao::Recordset* prima = rs.get();

    Libreria::AllineaNumeroRighe(rs, 5);   // equal: nothing changes
    EXPECT_EQ(colonna(db, "SELECT StCode1 FROM TabProv ORDER BY StCode1"), QStringList({"1", "2", "3", "4", "5"}));

    // Shrinking deletes rows from the start of the set, in its order, so rows 1 and 2 go.
    Libreria::AllineaNumeroRighe(rs, 3);   // the first two rows go
    EXPECT_EQ(rs.get(), prima);
    EXPECT_EQ(rs->RecordCount(), 3);
    EXPECT_EQ(colonna(db, "SELECT StCode1 FROM TabProv ORDER BY StCode1"), QStringList({"3", "4", "5"}));

    // Growing appends rows whose fields are null, and the set now holds 5.
    Libreria::AllineaNumeroRighe(rs, 5);   // grows with empty rows at the end
    EXPECT_EQ(rs->RecordCount(), 5);
    EXPECT_EQ(db.Scalare("SELECT COUNT(*) FROM TabProv WHERE StCode1 IS NULL").toInt(), 2);
    rs->MoveLast();
    EXPECT_TRUE(Dao::IsNull(rs->Campo("StCode1")));

    Libreria::AllineaNumeroRighe(rs, 0);
    EXPECT_EQ(rs->RecordCount(), 0);
    EXPECT_EQ(db.Scalare("SELECT COUNT(*) FROM TabProv").toInt(), 0);

    // A negative count throws DaoError.
    EXPECT_THROW(Libreria::AllineaNumeroRighe(rs, -1), Dao::DaoError);
}

TEST(LibreriaSql, AllineaNumeroRigheModoServerRiseleziona) {
    RadiceTemporanea r;
    apriArchivioUtente(r);
    // In server mode growing replaces the caller's row set with a new one, in which every row of
    // the selection, old or new, gets today's lastupdate.
    r.env().ReteV2 = true;
    Dao::Database& db = *r.env().UserDB;
    db.Execute("CREATE TABLE Righe (Kodip LONG, Riga SHORT, Nota TEXT(20), lastupdate DATETIME)");
    db.Execute("INSERT INTO Righe VALUES (1, 1, 'a', '2020-01-01'), (1, 2, 'b', '2020-01-01'), (2, 1, 'altro', '2020-01-01')");
    auto rs = db.OpenRecordset("SELECT * FROM Righe WHERE Kodip=1");
    Dao::Recordset* prima = rs.get();

    Libreria::AllineaNumeroRighe(rs, 4);

    EXPECT_NE(rs.get(), prima) << "the grown row set is a new one";
    EXPECT_EQ(rs->RecordCount(), 4);
    const QString oggi = QDate::currentDate().toString(Qt::ISODate);
    QStringList note;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
        EXPECT_EQ(rs->Testo("lastupdate"), oggi);
        note << rs->Testo("Nota");
    }
    note.sort();
    EXPECT_EQ(note, QStringList({"", "", "a", "b"}));
    EXPECT_EQ(db.Scalare("SELECT lastupdate FROM Righe WHERE Nota='altro'").toString(), "2020-01-01")
        << "rows outside the caller's selection are untouched";
    // No row is left with a lastupdate after 2050, and no transaction stays open.
    EXPECT_EQ(db.Scalare("SELECT COUNT(*) FROM Righe WHERE lastupdate>'2050-12-31'").toInt(), 0) << "no marker left";
    EXPECT_EQ(db.LivelloTransazione(), 0);

    // Shrinking and emptying work as in every mode.
    Libreria::AllineaNumeroRighe(rs, 1);
    // The OR counts the added rows whatever their Kodip.
    EXPECT_EQ(db.Scalare("SELECT COUNT(*) FROM Righe WHERE Kodip=1 OR Kodip IS NULL").toInt(), 1);
}

TEST(LibreriaSql, EsisteCampoEEliminaTabella) {
    RadiceTemporanea r;
    apriArchivioUtente(r);
    Dao::Database& db = *r.env().UserDB;
    auto rs = db.OpenRecordset("SELECT * FROM TGenerica");
    // Field names match in any case, and an empty name never matches.
    EXPECT_TRUE(Libreria::EsisteCampo(*rs, "stcode1"));
    EXPECT_TRUE(Libreria::EsisteCampo(*rs, "ALPHA"));
    EXPECT_FALSE(Libreria::EsisteCampo(*rs, "Kodip"));
    EXPECT_FALSE(Libreria::EsisteCampo(*rs, ""));

    db.Execute("CREATE TABLE Prova (A LONG)");
    // The name matches in any case. A missing table is no error, and a text that is not a table
    // name drops nothing.
    Libreria::EliminaTabella("prova");
    EXPECT_FALSE(db.EsisteTabella("Prova"));
    Libreria::EliminaTabella("Prova");                      // missing: no error
    Libreria::EliminaTabella("TGenerica; DROP TABLE TabProv");   // not a table name: nothing happens
    EXPECT_TRUE(db.EsisteTabella("TabProv"));
    EXPECT_TRUE(db.EsisteTabella("TGenerica"));
}

namespace {

// A table with one column of every declared type the copies handle, in the
// template and (with other types and an extra column) in the user archive.
void preparaTabellaCompleta(RadiceTemporanea& r) {
    {
        // The block closes the template connection before apriArchivioUtente copies that file.
        auto modello = Dao::Database::ApriSQLite(r.env().ArchivioVuoto);
        modello->Execute(
            "CREATE TABLE Completa (K INTEGER PRIMARY KEY AUTOINCREMENT, B BYTE, S SHORT, L LONG, D DOUBLE, "
            "DT DATETIME, T TEXT(20) COLLATE NOCASE, M MEMO TEXT, \"DATE\" DATETIME, \"Time\" TEXT(5))");
    }
    apriArchivioUtente(r);
    Dao::Database& db = *r.env().UserDB;
    // The user's table is older: S and L were kept as text there.
    db.Execute("DROP TABLE Completa");
    db.Execute("CREATE TABLE Completa (K INTEGER PRIMARY KEY AUTOINCREMENT, B BYTE, S TEXT(5), L TEXT(10), D DOUBLE, "
               "DT DATETIME, T TEXT(20), M MEMO TEXT, \"DATE\" DATETIME, \"Time\" TEXT(5), Extra TEXT(5))");
    // The third row holds the edge cases: null number, dates and time, and an empty memo rather
    // than a null one.
    db.Execute("INSERT INTO Completa (B, S, L, D, DT, T, M, \"DATE\", \"Time\", Extra) VALUES "
               "(1, '12', '70000', 1.5, '2004-03-05', 'Uno', 'memo lungo', '2001-01-01', '08:00', 'x'),"
               "(2, '13', '80000', 2.25, '2005-04-06', 'Due', NULL, '2002-02-02', '09:30', 'y'),"
               "(3, '14', '90000', NULL, NULL, 'Tre', '', NULL, NULL, 'z')");
}

}  // namespace

TEST(LibX2Dorvin, CreaLocalTableConITipiDelModello) {
    RadiceTemporanea r;
    preparaTabellaCompleta(r);
    Dao::Database& db = *r.env().UserDB;

    // The copy takes the template's columns and types, so '12' stored as text is read back as an
    // integer and Extra is left out.
    LibX2Dorvin::CreaLocalTable("Completa");

    std::vector<Dao::InfoColonna> attese;
    {
        auto modello = Dao::Database::ApriSQLite(r.env().ArchivioVuoto);
        attese = modello->Colonne("Completa");
    }
    const auto copia = db.Colonne("LocalCompleta");
    ASSERT_EQ(copia.size(), attese.size()) << "the template's columns, not the user's";
    for (size_t i = 0; i < attese.size(); ++i) {
        SCOPED_TRACE(attese[i].nome.toStdString());
        EXPECT_EQ(copia[i].nome, attese[i].nome);
        EXPECT_EQ(copia[i].tipo, attese[i].tipo);
        EXPECT_EQ(copia[i].dimensione, attese[i].dimensione);
        EXPECT_EQ(copia[i].contatore, attese[i].contatore);
        EXPECT_EQ(copia[i].collazione, attese[i].collazione);
    }

    auto rs = db.OpenRecordset("SELECT * FROM LocalCompleta ORDER BY K");
    ASSERT_EQ(rs->RecordCount(), 3);
    EXPECT_EQ(rs->Campo("S").typeId(), QMetaType::LongLong) << "read with the template's type";
    EXPECT_EQ(rs->Campo("S").toLongLong(), 12);
    EXPECT_EQ(rs->Campo("L").toLongLong(), 70000);
    EXPECT_DOUBLE_EQ(rs->Campo("D").toDouble(), 1.5);
    EXPECT_EQ(rs->Testo("DT"), "2004-03-05");
    EXPECT_EQ(rs->Testo("M"), "memo lungo");
    EXPECT_EQ(rs->Testo("DATE"), "2001-01-01");
    EXPECT_EQ(rs->Testo("Time"), "08:00");
    rs->MoveLast();
    EXPECT_TRUE(Dao::IsNull(rs->Campo("D")));
    EXPECT_EQ(rs->Testo("M"), "") << "empty text stays empty text";
    EXPECT_FALSE(Dao::IsNull(rs->Campo("M")));
    // 'uno' finds 'Uno' only because the copy keeps the template's NOCASE; the user's T has none.
    EXPECT_EQ(db.Scalare("SELECT COUNT(*) FROM LocalCompleta WHERE T='uno'").toInt(), 1) << "NOCASE kept";

    // A second copy replaces the first, with only the rows the clause lets through.
    LibX2Dorvin::CreaLocalTable("Completa", "WHERE B>=2");
    EXPECT_EQ(colonna(db, "SELECT T FROM LocalCompleta ORDER BY K"), QStringList({"Due", "Tre"}));

    LibX2Dorvin::CancellaLocalTable("Completa");
    EXPECT_FALSE(db.EsisteTabella("LocalCompleta"));
    LibX2Dorvin::CancellaLocalTable("Completa");   // no copy: no error
}

TEST(LibX2Dorvin, LeCopieLocaliNonEntranoNellArchivioCondiviso) {
    RadiceTemporanea r;
    preparaTabellaCompleta(r);
    LibX2Dorvin::CreaLocalTable("Completa");
    Dao::Database& db = *r.env().UserDB;
    EXPECT_EQ(db.Scalare("SELECT COUNT(*) FROM LocalCompleta").toInt(), 3);
    // The copy is absent from sqlite_master, so it lives in the connection's own temporary space;
    // that is why 675 can make its own copy with the same name.
    EXPECT_EQ(db.Scalare("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'Local%'").toInt(), 0)
        << "nothing in the archive's own catalogue";
    // Another connection to the same archive (another computer) sees no
    // copy, and making its own leaves this one alone.
    auto altro = Dao::Database::ApriSQLite(r.env().ArchivioUtente);
    EXPECT_FALSE(altro->EsisteTabella("LocalCompleta"));
    altro->Execute("CREATE TEMP TABLE LocalCompleta (X LONG)");
    EXPECT_EQ(db.Scalare("SELECT COUNT(*) FROM LocalCompleta").toInt(), 3);
}

TEST(LibX2Dorvin, CreaLocalTableTipiNonGestitiSonoUnErrore) {
    // Each type gets a fresh root, because the template is changed.
    for (const char* tipo : {"BOOLEAN", "CURRENCY", "SINGLE", "BINARY"}) {
        SCOPED_TRACE(tipo);
        RadiceTemporanea r;
        {
            auto modello = Dao::Database::ApriSQLite(r.env().ArchivioVuoto);
            modello->Execute(QStringLiteral("CREATE TABLE Strana (A LONG, X %1)").arg(QString::fromLatin1(tipo)));
        }
        apriArchivioUtente(r);
        // A row is needed so that the copy has a value of the unsupported type to convert.
        r.env().UserDB->Execute("INSERT INTO Strana (A) VALUES (1)");
        Registratore reg;
        try {
            LibX2Dorvin::CreaLocalTable("Strana");
            ADD_FAILURE() << "an unsupported column type must raise";
        } catch (const Dao::DaoError& e) {
            EXPECT_TRUE(e.Description().contains("CreaLocalTable")) << e.Description().toStdString();
            EXPECT_TRUE(e.Description().contains("X")) << "the column is named";
        }
        // The error reaches the caller as DaoError naming the function and the column, no box is
        // shown, and no partial copy is left behind.
        EXPECT_TRUE(reg.messaggi.empty()) << "the caller decides what to show; the program goes on";
        EXPECT_FALSE(r.env().UserDB->EsisteTabella("LocalStrana"));
    }
}

TEST(LibX2Dorvin, CreaLocalTableErroriAlChiamanteSenzaCopia) {
    RadiceTemporanea r;
    preparaTabellaCompleta(r);
    Dao::Database& db = *r.env().UserDB;
    EXPECT_THROW(LibX2Dorvin::CreaLocalTable("NonEsiste"), Dao::DaoError);
    // The user's table lacks a column of the template: the copy fails whole.
    db.Execute("ALTER TABLE Completa DROP COLUMN M");
    // The copy fails as a whole: no LocalCompleta remains and the transaction level is back to 0.
    EXPECT_THROW(LibX2Dorvin::CreaLocalTable("Completa"), Dao::DaoError);
    EXPECT_FALSE(db.EsisteTabella("LocalCompleta"));
    EXPECT_EQ(db.LivelloTransazione(), 0);
}

TEST(LibX2Dorvin, LivelloDaQualifica) {
    RadiceTemporanea r;
    apriArchivioUtente(r);
    Dao::Database& db = *r.env().UserDB;
    // The table is created only if the template lacks it. NOCASE makes "q1" find Q1.
    if (!db.EsisteTabella("XTabQual")) db.Execute("CREATE TABLE XTabQual (StCode1 TEXT(10) COLLATE NOCASE, Area TEXT(5))");
    for (const auto& [codice, area] : std::vector<std::pair<QString, QVariant>>{
             {"Q1", "I"}, {"Q2", "1"}, {"Q3", "2"}, {"Q4", "3S"}, {"Q5", ""}, {"Q6", QVariant()}})
        db.Execute("INSERT INTO XTabQual (StCode1, Area) VALUES (?, ?)", {codice, area});
    const struct { const char* codice; const char* livello; } casi[] = {
        {"Q1", "6"}, {"Q2", "6E"}, {"Q3", "6E"}, {"Q4", "3S"}, {"Q5", "7"}, {"Q6", "7"}, {"ZZ", "7"}, {"q1", "6"},
    };
    for (const auto& c : casi) EXPECT_EQ(LibX2Dorvin::LivelloDaQualifica(QString::fromLatin1(c.codice)), QString::fromLatin1(c.livello)) << c.codice;
}
