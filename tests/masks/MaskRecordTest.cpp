// The mask's record: the query with its field tokens bound, the read on
// level entry, the save in one transaction and the restart after it.
#include "SupportoMaschere.h"

namespace {

class MaskRecordTest : public MaskFixture {
protected:
    void SetUp() override {
        MaskFixture::SetUp();
        db().Execute(QStringLiteral("INSERT INTO Persone VALUES ('BIANCHI', 2005, 'Gino Bianchi', '1980-12-31', -12.5,"
                                    " 'NO', 'prima', 18)"));
    }
    // Types the key of level 1 and enters level 2, which reads the record.
    void Entra(Mask& m, const QString& codice, const QString& anno) {
        Scrivi(m, codice);
        Tasto(m, 13);
        Scrivi(m, anno);
        Tasto(m, 13);
        Tasto(m, 13);
        ASSERT_EQ(m.Level(), 2);
    }
    int Righe() { return static_cast<int>(db().Scalare(QStringLiteral("SELECT COUNT(*) FROM Persone")).toLongLong()); }
};

TEST_F(MaskRecordTest, TokensAreBoundParameters) {
    auto m = Apri(1);
    Entra(*m, QStringLiteral("bianch"), QStringLiteral("2005"));
    EXPECT_EQ(m->LastSQL(), QStringLiteral("SELECT * FROM Persone WHERE Codice = ? AND Anno = ?"));
    ASSERT_EQ(m->LastSQLParameters().size(), 2);
    EXPECT_EQ(m->LastSQLParameters()[0].toString(), QStringLiteral("BIANCH"));
    EXPECT_DOUBLE_EQ(m->LastSQLParameters()[1].toDouble(), 2005);
    // Whatever a field holds, it is only a value of the statement.
    m->SetStrFast(QStringLiteral("Codice"), QStringLiteral("' OR ''='"));
    m->SetStrFast(QStringLiteral("Anno"), QStringLiteral("1 OR 1=1"));
    EXPECT_FALSE(m->GetRecordSet());
    m->SQLWhere = QStringLiteral("Anno = ##F002## OR Codice = ##F001##");
    m->SetStrFast(QStringLiteral("Anno"), 0);
    m->SetStrFast(QStringLiteral("Codice"), QStringLiteral("Codice"));   // a column name, as text
    EXPECT_FALSE(m->GetRecordSet());
    // A token inside a quoted text with other characters around it.
    m->SQLWhere = QStringLiteral("Nome LIKE '##F001##%' AND Nota <> 'it''s'");
    m->SetStrFast(QStringLiteral("Codice"), QStringLiteral("Gino"));
    EXPECT_TRUE(m->GetRecordSet());
    EXPECT_EQ(m->LastSQL(), QStringLiteral("SELECT * FROM Persone WHERE Nome LIKE (? || '%') AND Nota <> 'it''s'"));
    EXPECT_EQ(m->MaskRecordSet->Testo(QStringLiteral("Codice")), QStringLiteral("BIANCHI"));
}

TEST_F(MaskRecordTest, TokenValuesAsTheStatementWouldHaveRead) {
    // Without a quote in front the field number is characters 4 to 6; with
    // one, 5 to 7. A number inside quotes keeps its leading blank.
    QVariantList viste;
    const auto e = Mask::ExpandTokens(QStringLiteral("A = ##F002## AND B = '##F003##' AND C = ##X010YY"),
                                      [&](int campo, bool testo) {
                                          viste << campo << testo;
                                          return testo ? QVariant(QStringLiteral(" 5")) : QVariant(5);
                                      });
    EXPECT_EQ(e.sql, QStringLiteral("A = ? AND B = ? AND C = ?"));
    EXPECT_EQ(e.fields, (std::vector<int>{2, 3, 10}));
    EXPECT_EQ(viste, (QVariantList{2, false, 3, true, 10, false}));
    EXPECT_EQ(Mask::ExpandTokens(QStringLiteral("  X = 1  "), {}).sql, QStringLiteral("X = 1"));
}

TEST_F(MaskRecordTest, LevelEntryReadsTheFirstRow) {
    auto m = Apri(1);
    Entra(*m, QStringLiteral("BIANCHI"), QStringLiteral("2005"));
    EXPECT_EQ(m->StrFast(QStringLiteral("Nome")).toString(), QStringLiteral("Gino Bianchi"));
    EXPECT_EQ(m->StrFast(QStringLiteral("Nascita")).toString(), QStringLiteral("31/12/1980"));   // shown day first
    EXPECT_DOUBLE_EQ(m->StrFast(QStringLiteral("Importo")).toDouble(), -12.5);
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Importo")), QStringLiteral("      -12,50"));
    EXPECT_EQ(m->StrFast(QStringLiteral("Attivo")).toString(), QStringLiteral("NO"));
    EXPECT_EQ(m->StrFast(QStringLiteral("Nota")).toString(), QStringLiteral("prima"));
    // A Null column reads as "" into text and as 0 into numbers.
    db().Execute(QStringLiteral("UPDATE Persone SET Nota = NULL, Ore = NULL WHERE Codice = 'BIANCHI'"));
    m->DBRead();
    EXPECT_EQ(m->StrFast(QStringLiteral("Nota")).toString(), QString());
    EXPECT_EQ(m->StrFast(QStringLiteral("Ore")).toInt(), 0);
    // No row: the fields stay as they were.
    m->SetStrFast(QStringLiteral("Codice"), QStringLiteral("NESSUNO"));
    m->DBRead();
    EXPECT_EQ(m->StrFast(QStringLiteral("Nome")).toString(), QStringLiteral("Gino Bianchi"));
}

TEST_F(MaskRecordTest, F9SavesTheBoundFieldsAndRestartsTheMask) {
    auto m = Apri(1);
    Entra(*m, QStringLiteral("BIANCHI"), QStringLiteral("2005"));
    Sostituisci(*m, QStringLiteral("Gino B."));
    Tasto(*m, 13);
    Sostituisci(*m, QString());   // the date emptied
    Tasto(*m, 13);
    Sostituisci(*m, QStringLiteral("1234,5"));
    Tasto(*m, 13);
    m->SQLWhere = m->SQLWhere + QStringLiteral(" AND 1 = 1");
    Tasto(*m, 120);
    EXPECT_EQ(registro.messaggi.size(), 0u);
    auto rs = db().OpenRecordset(QStringLiteral("SELECT * FROM Persone WHERE Codice = 'BIANCHI'"));
    EXPECT_EQ(rs->Testo(QStringLiteral("Nome")), QStringLiteral("Gino B."));
    EXPECT_TRUE(Dao::IsNull(rs->Campo(QStringLiteral("Nascita"))));   // an empty date is no date
    EXPECT_DOUBLE_EQ(rs->Numero(QStringLiteral("Importo")), 1234.5);
    EXPECT_EQ(rs->Testo(QStringLiteral("Nota")), QStringLiteral("prima"));
    // The mask starts again: page 1, level 1, empty fields, loaded query.
    EXPECT_EQ(m->Level(), 1);
    EXPECT_EQ(m->Page(), 1);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Codice"));
    EXPECT_EQ(m->StrFast(QStringLiteral("Nome")).toString(), QString());
    EXPECT_EQ(m->SQLWhere, QStringLiteral("Codice = '##F001##' AND Anno = ##F002##"));
    EXPECT_TRUE(vista.suoni.contains(QStringLiteral("Registra.wav")));
    EXPECT_FALSE(m->IsUnloaded());
}

TEST_F(MaskRecordTest, ASaveWithoutARowAddsOneAndEmptyTextIsABlank) {
    auto m = Apri(1);
    Entra(*m, QStringLiteral("NUOVO"), QStringLiteral("2010"));
    Scrivi(*m, QStringLiteral("Nuova persona"));
    // Nota (page 2) is required only when the whole mask is checked.
    Tasto(*m, 120);
    EXPECT_EQ(m->Page(), 2);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Nota"));
    EXPECT_EQ(m->ErrorBalloon().Text, QStringLiteral("Campo Obbligatorio!!"));
    EXPECT_EQ(Righe(), 2);
    Scrivi(*m, QStringLiteral("nota"));
    Tasto(*m, 120);
    EXPECT_EQ(Righe(), 3);
    auto rs = db().OpenRecordset(QStringLiteral("SELECT * FROM Persone WHERE Nome = 'Nuova persona'"));
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Testo(QStringLiteral("Attivo")), QStringLiteral(" "));
    EXPECT_DOUBLE_EQ(rs->Numero(QStringLiteral("Importo")), Mask::Automatico);
    // The key columns are not bound: the row has none.
    EXPECT_TRUE(Dao::IsNull(rs->Campo(QStringLiteral("Codice"))));
}

// A failure anywhere in a save leaves the archive as it was, tells the
// operator, and keeps what was typed so it can be corrected and saved again.
TEST_F(MaskRecordTest, AFailedSaveRollsBackAndKeepsTheTypedValues) {
    // A new row goes in whole: the archive refuses it when it is added.
    db().EseguiScript(QStringLiteral("CREATE TRIGGER NoOre BEFORE UPDATE ON Persone WHEN NEW.Ore = 99"
                                     " BEGIN SELECT RAISE(ABORT, 'ore non ammesse'); END;"
                                     "CREATE TRIGGER NoOreNuove BEFORE INSERT ON Persone WHEN NEW.Ore = 99"
                                     " BEGIN SELECT RAISE(ABORT, 'ore non ammesse'); END;"));
    auto m = Apri(1);
    Entra(*m, QStringLiteral("NUOVO"), QStringLiteral("2010"));
    Scrivi(*m, QStringLiteral("Nuova persona"));
    Tasto(*m, 34);
    Scrivi(*m, QStringLiteral("nota"));
    Tasto(*m, 13);
    Sostituisci(*m, QStringLiteral("99"));
    Tasto(*m, 120);
    ASSERT_EQ(registro.messaggi.size(), 1u);
    // The archive's refusal in the office's words, not its statement.
    EXPECT_TRUE(registro.messaggi[0].testo.startsWith(QStringLiteral("Errore 3022 durante la registrazione:"))) << registro.messaggi[0].testo.toStdString();
    EXPECT_FALSE(registro.messaggi[0].testo.contains(QStringLiteral("INSERT"))) << registro.messaggi[0].testo.toStdString();
    EXPECT_EQ(Righe(), 2);   // the added row went with the rest
    EXPECT_EQ(db().LivelloTransazione(), 0);
    EXPECT_FALSE(m->IsUnloaded());
    EXPECT_EQ(m->Level(), 2);
    EXPECT_EQ(m->StrFast(QStringLiteral("Nome")).toString(), QStringLiteral("Nuova persona"));
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Ore"));
    // Corrected, it saves.
    Sostituisci(*m, QStringLiteral("36"));
    Tasto(*m, 120);
    EXPECT_EQ(Righe(), 3);
    EXPECT_EQ(m->Level(), 1);
}

// Two masks on one record (two windows, or two computers on one archive):
// the later save is refused with the message, writes nothing and keeps
// what was typed; saving again is refused again until the clerk has the
// record read again, and then it saves.
TEST_F(MaskRecordTest, ASaveOverAnotherSaveOfTheRecordIsRefused) {
    FakeView altraVista;
    auto primo = Apri(1);
    auto secondo = Apri(1, &altraVista);
    Entra(*primo, QStringLiteral("BIANCHI"), QStringLiteral("2005"));
    Entra(*secondo, QStringLiteral("BIANCHI"), QStringLiteral("2005"));
    primo->SetStrFast(QStringLiteral("Ore"), 20);
    Tasto(*primo, 120);
    ASSERT_EQ(primo->Level(), 1);
    EXPECT_TRUE(registro.messaggi.empty());
    const auto riga = [&] {
        return db().Scalare(QStringLiteral("SELECT Nome || '/' || Ore FROM Persone WHERE Codice = 'BIANCHI'")).toString();
    };
    ASSERT_EQ(riga(), QStringLiteral("Gino Bianchi/20.0"));

    secondo->SetStrFast(QStringLiteral("Nome"), QStringLiteral("Gino il secondo"));
    for (int volta = 1; volta <= 2; ++volta) {
        SCOPED_TRACE(volta);
        Tasto(*secondo, 120);
        ASSERT_EQ(registro.messaggi.size(), static_cast<size_t>(volta));
        EXPECT_TRUE(registro.messaggi.back().testo.startsWith(Dao::MessaggioConflitto()));
        EXPECT_EQ(registro.messaggi.back().pulsanti, Sistema::Pulsanti::SiNo);
        EXPECT_EQ(secondo->Level(), 2);
        EXPECT_EQ(secondo->StrFast(QStringLiteral("Nome")).toString(), QStringLiteral("Gino il secondo"));
        EXPECT_EQ(riga(), QStringLiteral("Gino Bianchi/20.0"));
        EXPECT_EQ(db().LivelloTransazione(), 0);
    }
    // The clerk asks for the record as it now is: what was typed goes.
    registro.Rispondi(Sistema::Risposta::Si);
    Tasto(*secondo, 120);
    registro.Rispondi(Sistema::Risposta::OK);
    ASSERT_EQ(registro.messaggi.size(), 3u);
    EXPECT_EQ(secondo->Level(), 2);
    EXPECT_EQ(secondo->StrFast(QStringLiteral("Nome")).toString(), QStringLiteral("Gino Bianchi"));
    EXPECT_EQ(secondo->StrFast(QStringLiteral("Ore")).toInt(), 20);
    secondo->SetStrFast(QStringLiteral("Nome"), QStringLiteral("Gino il secondo"));
    Tasto(*secondo, 120);
    EXPECT_EQ(registro.messaggi.size(), 3u);
    EXPECT_EQ(secondo->Level(), 1);
    EXPECT_EQ(riga(), QStringLiteral("Gino il secondo/20.0"));
    // A record saved and entered again saves again without a word.
    Entra(*primo, QStringLiteral("BIANCHI"), QStringLiteral("2005"));
    for (int ore : {21, 22}) {
        Tasto(*primo, 120);
        EXPECT_EQ(primo->Level(), 1);
        Entra(*primo, QStringLiteral("BIANCHI"), QStringLiteral("2005"));
        primo->SetStrFast(QStringLiteral("Ore"), ore);
    }
    Tasto(*primo, 120);
    EXPECT_EQ(registro.messaggi.size(), 3u);
    EXPECT_EQ(riga(), QStringLiteral("Gino il secondo/22.0"));
}

TEST_F(MaskRecordTest, ABoundFieldWithoutItsColumnStopsTheSave) {
    auto m = Apri(1);
    Entra(*m, QStringLiteral("BIANCHI"), QStringLiteral("2005"));
    Sostituisci(*m, QStringLiteral("Cambiato"));
    m->SQLSelect = QStringLiteral("Codice, Anno, Nome, Nascita, Importo, Nota, Ore");
    ASSERT_TRUE(m->GetRecordSet());
    EXPECT_FALSE(m->DBWrite());
    EXPECT_TRUE(m->ExitError);
    ASSERT_EQ(registro.messaggi.size(), 1u);
    EXPECT_EQ(registro.messaggi[0].testo, QStringLiteral("Errore: DataVal non corretto in strtag  7"));
    EXPECT_EQ(db().Scalare(QStringLiteral("SELECT Nome FROM Persone WHERE Codice = 'BIANCHI'")).toString(),
              QStringLiteral("Gino Bianchi"));
    // A read stops at the same field, keeping what it copied before it.
    m->SetStrFast(QStringLiteral("Nome"), QString());
    registro.messaggi.clear();
    m->DBRead();
    EXPECT_EQ(registro.messaggi.size(), 1u);
    EXPECT_EQ(m->StrFast(QStringLiteral("Nome")).toString(), QStringLiteral("Gino Bianchi"));
}

TEST_F(MaskRecordTest, AColumnNamedByTheWholeDataVal) {
    auto m = Apri(1);
    Entra(*m, QStringLiteral("BIANCHI"), QStringLiteral("2005"));
    m->SQLSelect = QStringLiteral("Nome AS \"Persone.Nome\", Nascita, Importo, Attivo, Nota, Ore");
    m->SetStrFast(QStringLiteral("Nome"), QString());
    m->DBRead();
    EXPECT_EQ(m->StrFast(QStringLiteral("Nome")).toString(), QStringLiteral("Gino Bianchi"));
}

TEST_F(MaskRecordTest, F9AtLevelOneSavesAndClosesARestartHasItsSound) {
    auto m = Apri(3);
    m->Restart();
    EXPECT_FALSE(vista.suoni.contains(QStringLiteral("Registra.wav")));
    Tasto(*m, 13);   // the restart runs after an action
    EXPECT_TRUE(vista.suoni.contains(QStringLiteral("Registra.wav")));
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("X1"));
    // Mask 3 has no bar: F9 does nothing. Through the dispatcher of a level
    // with F9 and no action the save closes the mask at level 1.
    MaskLibrary::SetCurrentProject(MaskLibrary::MaskProject::FromJson(QByteArray(R"({"Masks": [{"Number": 1,
        "Name": "Chiude", "Levels": [{"Keys": [{"Key": "F9", "Caption": "Registra"}]}],
        "Fields": [{"Name": "A", "Move": [1, 1]}]}]})")));
    vista.suoni.clear();
    auto c = Apri(1);
    Tasto(*c, 120);
    EXPECT_TRUE(c->IsUnloaded());
    EXPECT_EQ(vista.suoni, QStringList{QStringLiteral("Registra.wav")});
}

}  // namespace
