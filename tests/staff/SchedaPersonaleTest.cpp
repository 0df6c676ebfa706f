// The staff record's load and save on the sample archive, driven through
// the shipped mask with a fake view: round trips, the rewrite in place,
// the rows the mask cannot show, a new record's code, the shared registry.
#include "SupportoAnagrafe.h"

#include "platform/TabelleCollegate.h"

#include <functional>

namespace {

using namespace ArchivioCampione;
using Filtro = TabellaLIQ::Filtro;
using Ordine = TabellaLIQ::Ordine;

class SchedaPersonaleTest : public AnagrafeFixture {
protected:
    std::vector<RigaLIQ> Righe(int kodip, const char* trek) {
        return TabellaLIQ(utente()).Seleziona(Filtro().kodip(kodip).trek(QString::fromLatin1(trek)), Ordine{"NumVox"});
    }
    QString Anagrafe(int kodip, const char* colonna) {
        return Dao::TestoDi(utente().Scalare(QStringLiteral("SELECT %1 FROM Anagrafe WHERE Codice = ?").arg(QString::fromLatin1(colonna)), {kodip}));
    }
    static QString D(const QDate& d) { return DataTesto::Italiana(d); }
    // The road runs both stand-alone and over the server.
    void StradaScheda();
    void StradaAltroComputer();
    void StradaScritture();
    void StradaNientePerso();

    // From now on every row written to the registry or to LIQ is logged as
    // "UPDATE LIQ N1" (the kind and number written), "DELETE LIQ A",
    // "UPDATE Anagrafe": by the server's own triggers over the server, by
    // triggers of this connection stand-alone.
    void RegistraScritture() {
        if (sulServer) {
            server_ = ServerProva::Connetti(QStringLiteral("PRGPAX"));
            server_->Esegui(QStringLiteral("CREATE TABLE prova_scritte (voce text)"));
            server_->Esegui(QStringLiteral(
                "CREATE FUNCTION prova_liq() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                "IF TG_OP = 'DELETE' THEN INSERT INTO prova_scritte VALUES ('DELETE LIQ ' || OLD.trek); "
                "ELSE INSERT INTO prova_scritte VALUES (TG_OP || ' LIQ ' || NEW.trek || NEW.numvox); END IF; RETURN NULL; END $$"));
            server_->Esegui(QStringLiteral("CREATE FUNCTION prova_anagrafe() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                           "INSERT INTO prova_scritte VALUES (TG_OP || ' Anagrafe'); RETURN NULL; END $$"));
            for (const char* t : {"LIQ", "Anagrafe"})
                server_->Esegui(QStringLiteral("CREATE TRIGGER prova AFTER INSERT OR UPDATE OR DELETE ON \"%1\" FOR EACH ROW "
                                               "EXECUTE FUNCTION prova_%2()")
                                    .arg(QLatin1String(t), QString::fromLatin1(t).toLower()));
            return;
        }
        utente().Execute(QStringLiteral("CREATE TEMP TABLE prova_scritte (voce TEXT)"));
        const char* voci[][2] = {{"INSERT", "'INSERT LIQ ' || NEW.TREK || NEW.NumVox"},
                                 {"UPDATE", "'UPDATE LIQ ' || NEW.TREK || NEW.NumVox"},
                                 {"DELETE", "'DELETE LIQ ' || OLD.TREK"}};
        for (const auto& v : voci) {
            utente().Execute(QStringLiteral("CREATE TEMP TRIGGER prova_liq_%1 AFTER %1 ON main.LIQ BEGIN INSERT INTO prova_scritte VALUES (%2); END")
                                 .arg(QLatin1String(v[0]), QLatin1String(v[1])));
            utente().Execute(QStringLiteral("CREATE TEMP TRIGGER prova_anagrafe_%1 AFTER %1 ON main.Anagrafe BEGIN "
                                            "INSERT INTO prova_scritte VALUES ('%1 Anagrafe'); END")
                                 .arg(QLatin1String(v[0])));
        }
    }
    // The rows logged since the last call, in order of their texts.
    QString Scritture() {
        const char* leggi = "SELECT string_agg(voce, '|' ORDER BY voce) FROM prova_scritte";
        QString v;
        if (sulServer) {
            v = Dao::TestoDi(server_->Scalare(QString::fromLatin1(leggi)));
            server_->Esegui(QStringLiteral("DELETE FROM prova_scritte"));
        } else {
            v = Dao::TestoDi(utente().Scalare(QStringLiteral("SELECT group_concat(voce, '|') FROM (SELECT voce FROM prova_scritte ORDER BY voce)")));
            utente().Execute(QStringLiteral("DELETE FROM prova_scritte"));
        }
        return v;
    }
    // Every stored value of the staff member's registry row and LIQ rows,
    // each row with its row id.
    QStringList Istantanea(int kodip) {
        QStringList righe;
        for (const char* sql : {"SELECT * FROM Anagrafe WHERE Codice = ?", "SELECT rowid, * FROM LIQ WHERE Kodip = ? ORDER BY rowid"}) {
            utente().Scorri(QString::fromLatin1(sql), {kodip}, [&](const std::vector<QVariant>& r) {
                QStringList v;
                for (const QVariant& x : r) v << (Dao::IsNull(x) ? QStringLiteral("NULL") : x.toString());
                righe << v.join(QLatin1Char('|'));
            });
        }
        return righe;
    }
    std::unique_ptr<Odbc::Connessione> server_;
};

void SchedaPersonaleTest::StradaScheda() {
    // A column the staff record does not write survives the rewrite of its
    // own period; the INPS flag too.
    utente().Execute(QStringLiteral("UPDATE LIQ SET KD1 = 7 WHERE Kodip = ? AND TREK = 'M'"), {kNeri});
    utente().Execute(QStringLiteral("UPDATE LIQ SET KB1 = 0 WHERE Kodip = ? AND TREK = 'M' AND DX1 = '1997-09-01'"), {kNeri});
    auto m = Scheda(kNeri, vista);

    EXPECT_EQ(Testo(*m, "Cognome"), "NERI");
    EXPECT_EQ(Testo(*m, "Nome"), "GIULIA");
    EXPECT_EQ(Testo(*m, "DataNascita"), "08/01/1965");
    EXPECT_EQ(Testo(*m, "CodFis"), "NREGLI65A48A944M");
    EXPECT_EQ(Testo(*m, "CAPResidenza"), "00100");
    EXPECT_EQ(Testo(*m, "Qualifica"), "D7");
    EXPECT_EQ(m->StrFast("Anni").toInt(), 9);   // (1996, 5) and (2000, 9): the later year
    EXPECT_EQ(m->StrFast("KODIP").toInt(), kNeri);
    EXPECT_EQ(Testo(*m, "Nota1"), "Carriera ante 2000");
    EXPECT_EQ(m->Caption(), "Schede anagrafiche e servizi prestati: NERI GIULIA");
    EXPECT_EQ(m->PageTitle(1), "Schede anagrafiche e servizi prestati");
    // Grid M in start order, the composite note split back into its cells.
    EXPECT_EQ(Testo(*m, Cella('M', 1, 1)), "01/09/1996");
    EXPECT_EQ(Testo(*m, Cella('M', 1, 2)), "30/06/1997");
    EXPECT_EQ(m->StrFast(Cella('M', 1, 3)).toDouble(), 18);
    EXPECT_EQ(Testo(*m, Cella('M', 1, 4)), "Liceo Galilei");
    EXPECT_EQ(m->StrFast(Cella('M', 1, 5)).toDouble(), 5);
    EXPECT_EQ(Testo(*m, Cella('M', 1, 6)), "D7");
    EXPECT_EQ(Testo(*m, Cella('M', 1, 7)), "7");
    EXPECT_EQ(m->StrFast(Cella('M', 1, 8)).toDouble(), 24000000);
    EXPECT_EQ(Testo(*m, Cella('M', 1, 9)), "NO");
    EXPECT_EQ(Testo(*m, Cella('M', 4, 1)), "01/09/1999");
    EXPECT_EQ(Testo(*m, Cella('M', 5, 1)), "");
    EXPECT_EQ(Testo(*m, Cella('A', 1, 1)), "10/01/1999");
    EXPECT_EQ(Testo(*m, Cella('A', 1, 3)), "02");
    EXPECT_EQ(Testo(*m, Cella('A', 1, 4)), "Congedo");
    EXPECT_EQ(Testo(*m, Cella('A', 2, 1)), "03/02/2000");

    // The amount cell is a number: an empty one holds 0, never the
    // "Automatico" of an amount field.
    const int importo = m->NumeroKampo(Cella('M', 10, 8));
    EXPECT_EQ(m->StrTags()[static_cast<size_t>(importo - 1)].FieldType, 4);

    // Fewer periods than before, a new one without hours, notes with gaps,
    // an absence without an end, the end of service and the fund.
    m->SetStrFast("Nota1", QString());
    m->SetStrFast("Nota3", "Nuova nota");
    m->SetStrFast("Nota5", "Ultima");
    for (int r : {1, 3, 4}) {
        for (int c = 1; c <= 10; ++c) m->SetStrFast(Cella('M', r, c), (c == 3 || c == 5 || c == 8) ? QVariant(0) : QVariant(QString()));
    }
    m->SetStrFast(Cella('M', 10, 1), "01/09/2000");
    m->SetStrFast(Cella('M', 10, 2), "31/08/2001");
    m->SetStrFast(Cella('M', 10, 10), "suppl");
    m->SetStrFast(Cella('A', 3, 1), "05/05/2000");
    m->SetStrFast(Cella('A', 3, 3), "01");
    m->SetStrFast("CESS", "G");
    m->SetStrFast("CESS1", "Dimissioni");
    m->SetStrFast("G1", "X");
    m->SetStrFast("H2", "X");
    m->SetStrFast("H3", "01/01/2005");
    m->SetStrFast("H4", "31/12/2005");
    Tasto(*m, kF9);

    EXPECT_EQ(m->Level(), 1);
    EXPECT_EQ(Testo(*m, "Cognome"), "") << "the mask is cleared after the save";
    EXPECT_TRUE(suoni.contains("Registra.wav"));
    EXPECT_EQ(env().UltimaConferma, "Scheda di NERI GIULIA registrata.");
    EXPECT_TRUE(messaggi().empty());

    const auto note = Righe(kNeri, "N");
    ASSERT_EQ(note.size(), 2u);
    EXPECT_EQ(note[0].NumVox, 1);
    EXPECT_EQ(TestoOVuoto(note[0].Nota), "Nuova nota");
    EXPECT_EQ(TestoOVuoto(note[1].Nota), "Ultima");
    const auto servizi = Righe(kNeri, "M");
    ASSERT_EQ(servizi.size(), 2u);
    EXPECT_EQ(D(servizi[0].DX1), "01/09/1997");
    EXPECT_EQ(TestoOVuoto(servizi[0].Nota), "Liceo Galilei@D7$7");
    EXPECT_EQ(servizi[0].Ore, 18);
    EXPECT_EQ(servizi[0].KD5, 6);
    EXPECT_EQ(servizi[0].KD6, 24000000);
    EXPECT_EQ(servizi[0].KB1, 0) << "the period's own INPS flag";
    EXPECT_EQ(servizi[0].KD1, 7);
    EXPECT_EQ(servizi[1].NumVox, 2);
    EXPECT_EQ(D(servizi[1].DX1), "01/09/2000");
    EXPECT_EQ(servizi[1].Ore, 18) << "no hours, no qualification, personal level 7";
    EXPECT_EQ(servizi[1].KD6, 0);
    EXPECT_EQ(TestoOVuoto(servizi[1].Nota), "");
    EXPECT_EQ(TestoOVuoto(servizi[1].AreaSIDI), "SUPPL");
    // A new period starts from the table's defaults, whatever rows the
    // save deleted; the INPS forms count it.
    EXPECT_EQ(servizi[1].KD1, 0);
    EXPECT_EQ(servizi[1].KB1, 1);
    const auto assenze = Righe(kNeri, "A");
    ASSERT_EQ(assenze.size(), 3u);
    EXPECT_EQ(D(assenze[2].DX2), "05/05/2000") << "an absence without an end ends on its start";
    const auto cess = Righe(kNeri, "CESS");
    ASSERT_EQ(cess.size(), 1u);
    EXPECT_EQ(TestoOVuoto(cess[0].Nota), "G");
    EXPECT_EQ(TestoOVuoto(cess[0].S1), "Dimissioni");
    EXPECT_EQ(Righe(kNeri, "CTR").size(), 1u);
    EXPECT_EQ(Righe(kNeri, "CongOP").size(), 0u);
    const auto espero = Righe(kNeri, "Espero");
    ASSERT_EQ(espero.size(), 1u);
    EXPECT_EQ(D(espero[0].DX2), "31/12/2005");
    EXPECT_EQ(Anagrafe(kNeri, "StDesc"), "NERI GIULIA 08/01/1965 (D7)");
    EXPECT_EQ(Anagrafe(kNeri, "KeySort"), "NERIGIULIA");
    EXPECT_EQ(Anagrafe(kNeri, "DataNascita"), "1965-01-08");

    // Back again, closed up and in start order.
    Scrivi(*m, QString::number(kNeri));
    Tasto(*m, kInvio);
    ASSERT_EQ(m->Level(), 2);
    EXPECT_EQ(Testo(*m, "Nota1"), "Nuova nota");
    EXPECT_EQ(Testo(*m, "Nota2"), "Ultima");
    EXPECT_EQ(Testo(*m, "Nota3"), "");
    EXPECT_EQ(Testo(*m, Cella('M', 1, 1)), "01/09/1997");
    EXPECT_EQ(Testo(*m, Cella('M', 2, 1)), "01/09/2000");
    EXPECT_EQ(Testo(*m, Cella('M', 2, 10)), "SUPPL");
    EXPECT_EQ(Testo(*m, Cella('M', 10, 1)), "");
    EXPECT_EQ(Testo(*m, "CESS"), "G");
    EXPECT_EQ(Testo(*m, "CESS1"), "Dimissioni");
    EXPECT_EQ(Testo(*m, "G1"), "X");
    EXPECT_EQ(Testo(*m, "G2"), "");
    EXPECT_EQ(Testo(*m, "H2"), "X");
    EXPECT_EQ(Testo(*m, "H3"), "01/01/2005");
}

TEST_F(SchedaPersonaleTest, LoadsARecordAndSavesItBackInPlace) { StradaScheda(); }

// A save writes the rows whose values the operator changed, and only
// those: a record saved as it was loaded writes nothing.
void SchedaPersonaleTest::StradaScritture() {
    RegistraScritture();
    const auto svuota = [](Mask& m, char griglia, int riga) {
        for (int c = 1; c <= 4; ++c) m.SetStrFast(Cella(griglia, riga, c), QString());
    };
    const struct {
        const char* cosa;
        std::function<void(Mask&)> cambia;
        const char* scritte;
    } casi[] = {
        {"first save: the registry row takes the description the save composes", [](Mask&) {}, "UPDATE Anagrafe"},
        {"saved as loaded", [](Mask&) {}, ""},
        {"a note", [](Mask& m) { m.SetStrFast("Nota1", "cambiata"); }, "UPDATE LIQ N1"},
        {"a period's hours", [](Mask& m) { m.SetStrFast(Cella('M', 2, 3), 20); }, "UPDATE LIQ M2"},
        {"the surname", [](Mask& m) { m.SetStrFast("Cognome", "NERINI"); }, "UPDATE Anagrafe"},
        {"a note added", [](Mask& m) { m.SetStrFast("Nota2", "seconda"); }, "INSERT LIQ N2"},
        {"a flag set", [](Mask& m) { m.SetStrFast("G1", "X"); }, "INSERT LIQ CTR0"},
        {"the flag taken away", [](Mask& m) { m.SetStrFast("G1", ""); }, "DELETE LIQ CTR"},
        // Surplus rows go from the first: the second absence moves up.
        {"the first absence removed", [&](Mask& m) { svuota(m, 'A', 1); }, "DELETE LIQ A|UPDATE LIQ A1"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.cosa);
        auto m = Scheda(kNeri, vista);
        c.cambia(*m);
        Tasto(*m, kF9);
        ASSERT_EQ(m->Level(), 1);
        EXPECT_EQ(Scritture(), QString::fromLatin1(c.scritte));
    }
    EXPECT_EQ(Anagrafe(kNeri, "Cognome"), "NERINI");
    const auto assenze = Righe(kNeri, "A");
    ASSERT_EQ(assenze.size(), 1u);
    EXPECT_EQ(TestoOVuoto(assenze[0].S1), "09");
    EXPECT_TRUE(messaggi().empty());
}

TEST_F(SchedaPersonaleTest, ASaveWritesOnlyTheRowsItChanges) { StradaScritture(); }

// A save with one note changed leaves every other stored value as it was,
// the rows in place (same row ids), the columns the record does not show,
// and the rows of kinds and families that are not the record's.
void SchedaPersonaleTest::StradaNientePerso() {
    utente().Execute(QStringLiteral("UPDATE LIQ SET KD1 = 7, S2 = 'tenuto' WHERE Kodip = ? AND TREK IN ('M', 'N')"), {kNeri});
    utente().Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, Nota) VALUES (?, 901, 'E', 0, '')"), {kNeri});
    utente().Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, S1) VALUES (?, 3, 'Stampato', 2, 'LIQ1')"), {kNeri});
    utente().Execute(QStringLiteral("UPDATE Anagrafe SET Espero = 'NO', EsperoData = '2004-02-01' WHERE Codice = ?"), {kNeri});
    auto m = Scheda(kNeri, vista);
    Tasto(*m, kF9);   // the first save composes the description
    ASSERT_EQ(m->Level(), 1);
    QStringList atteso = Istantanea(kNeri);
    ASSERT_EQ(atteso.size(), 10);   // the registry row, 9 rows of LIQ

    m = Scheda(kNeri, vista);
    m->SetStrFast("Nota1", "cambiata");
    Tasto(*m, kF9);
    ASSERT_EQ(m->Level(), 1);
    atteso.replaceInStrings(QStringLiteral("Carriera ante 2000"), QStringLiteral("cambiata"));
    EXPECT_EQ(Istantanea(kNeri), atteso);
}

TEST_F(SchedaPersonaleTest, ASaveKeepsEveryValueItDoesNotChange) { StradaNientePerso(); }

// A qualification whose INPDAP code the transmission would refuse is told
// at the save, which is done all the same.
TEST_F(SchedaPersonaleTest, TheSaveWarnsOfAQualificationWithoutAKnownInpdapCode) {
    const struct {
        QVariant codice;
        const char* avviso;   // null: no warning
    } casi[] = {
        {QString(), "La qualifica D7 (Docente scuola secondaria) non ha il codice INPDAP"},
        {QVariant(), "non ha il codice INPDAP"},
        {QStringLiteral("16132"), "ha un codice INPDAP non previsto (16132)"},
        {QStringLiteral("016132"), nullptr},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.codice.toString().toStdString());
        utente().Execute("UPDATE XTabQual SET CodiceInpdap = ? WHERE StCode1 = 'D7'", {c.codice});
        stampa.registratore.messaggi.clear();
        env().UltimaConferma.clear();
        auto m = Scheda(kNeri, vista);
        m->SetStrFast("Nota3", "Controllata");
        Tasto(*m, kF9);
        EXPECT_EQ(m->Level(), 1) << "saved";
        EXPECT_EQ(env().UltimaConferma, "Scheda di NERI GIULIA registrata.");
        if (!c.avviso) {
            EXPECT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
            continue;
        }
        ASSERT_EQ(messaggi().size(), 1u);
        EXPECT_TRUE(messaggi()[0].testo.contains(QString::fromLatin1(c.avviso))) << messaggi()[0].testo.toStdString();
        EXPECT_TRUE(messaggi()[0].testo.contains("F1 sul codice ne mostra l'elenco"));
    }
}

TEST_F(SchedaPersonaleTest, ARecordLoadsOnACleanMask) {
    auto m = Scheda(kNeri, vista);
    ASSERT_EQ(Testo(*m, Cella('M', 1, 1)), "01/09/1996");
    m->SetStrFast("CESS", "B");
    m->SetStrFast("H2", "X");
    // Another staff member loaded over it: nothing of the first survives.
    GESAR::Corrente().KodipCorrente = kRossi;
    GESAR::Corrente().DescrizioneCorrente = "ROSSI MARIO";
    GESAR::CaricaScheda(*m);
    EXPECT_EQ(Testo(*m, "Cognome"), "ROSSI");
    EXPECT_EQ(m->StrFast("KODIP").toInt(), kRossi);
    for (const QString& campo : {Cella('M', 1, 1), Cella('M', 1, 4), Cella('A', 1, 1), QStringLiteral("Nota1"),
                                 QStringLiteral("CESS"), QStringLiteral("H2")}) {
        EXPECT_EQ(Testo(*m, campo), "") << campo.toStdString();
    }
    EXPECT_EQ(m->StrFast(Cella('M', 1, 8)).toDouble(), 0);
    EXPECT_EQ(Testo(*m, "Codice"), "NERI GIULIA") << "the search field keeps the lookup's description";
    EXPECT_EQ(m->Caption(), "Schede anagrafiche e servizi prestati: ROSSI MARIO");
}

TEST_F(SchedaPersonaleTest, StoredRowsBeyondTheMaskAreNeverDropped) {
    for (int i = 1; i <= 61; ++i) {
        utente().Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore) VALUES (?, 0, 'M', ?, ?, ?, 18)"),
                         {kRossi, i, QDate(1990, 1, 1).addDays(i * 10).toString(Qt::ISODate),
                          QDate(1990, 1, 1).addDays(i * 10 + 5).toString(Qt::ISODate)});
    }
    auto m = Scheda(kRossi, vista);
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_TRUE(messaggi()[0].testo.contains("periodi di servizio manuali: 61 in archivio, la scheda ne mostra 60"));
    EXPECT_FALSE(Testo(*m, Cella('M', 60, 1)).isEmpty());

    m->SetStrFast("Nota1", "non registrata");
    Tasto(*m, kF9);
    EXPECT_EQ(m->Level(), 2) << "the save is refused";
    ASSERT_EQ(messaggi().size(), 2u);
    EXPECT_TRUE(messaggi()[1].testo.contains("non e' stata registrata"));
    EXPECT_EQ(Righe(kRossi, "M").size(), 61u);
    EXPECT_EQ(Righe(kRossi, "N").size(), 0u);
}

TEST_F(SchedaPersonaleTest, ANewRecordTakesItsCodeWhenItIsSaved) {
    auto m = Apri(1032, vista);
    Tasto(*m, kF4);
    ASSERT_EQ(m->Level(), 2);
    EXPECT_EQ(m->StrFast("KODIP").toInt(), 8) << "the highest code + 1 is proposed";
    EXPECT_EQ(Testo(*m, "Codice"), "Inserimento di una nuova scheda");
    EXPECT_EQ(m->Caption(), "Schede anagrafiche e servizi prestati: Inserimento di una nuova scheda");

    m->SetStrFast("Cognome", "D'AMICO");
    m->SetStrFast("Nome", "ANNA MARIA ROSARIA FILOMENA");
    m->SetStrFast("DataNascita", "02/03/1980");
    m->SetStrFast("Qualifica", "D7");
    m->SetStrFast("Livello", "7");
    m->SetStrFast("Nota1", "Nuova collega");
    // Meanwhile another computer saves a record under the proposed code.
    utente().Execute(QStringLiteral("INSERT INTO Anagrafe (Codice, StCode1, StDesc, KeySort, Cognome) VALUES (8, '8', 'ALTRA', 'ALTRA', 'ALTRA')"));
    Tasto(*m, kF9);
    ASSERT_EQ(m->Level(), 1);
    EXPECT_EQ(GESAR::Corrente().KodipCorrente, 9);
    EXPECT_EQ(Anagrafe(8, "Cognome"), "ALTRA");
    EXPECT_EQ(Anagrafe(9, "Cognome"), "D'AMICO");
    EXPECT_EQ(Anagrafe(9, "StCode1"), "9");
    EXPECT_EQ(Anagrafe(9, "Pagamento"), "Contanti");
    EXPECT_EQ(Anagrafe(9, "KeySort"), "DAMICOANNAMARIAROSARIAFILOME") << "letters only, 28 of them";
    EXPECT_EQ(Anagrafe(9, "StDesc"), "D'AMICO ANNA MARIA ROSARIA FILOMENA 02/03/1980 (D7");
    EXPECT_EQ(Righe(9, "N").size(), 1u);
    EXPECT_EQ(Righe(8, "N").size(), 0u);
    // A lookup forgets the new record: the next save is a plain one.
    Scrivi(*m, "9");
    Tasto(*m, kInvio);
    EXPECT_FALSE(GESAR::Corrente().NuovaScheda);
}

TEST_F(SchedaPersonaleTest, TheSharedRegistryIsReadOnly) {
    env().AnagraficaCondivisa = true;
    auto m = Apri(1031, vista);
    GESAR::NuovaScheda(*m);
    Esegui(*m);
    EXPECT_EQ(m->Level(), 1);
    EXPECT_TRUE(suoni.contains("Buz.wav")) << "no new record";

    Scrivi(*m, QString::number(kRossi));
    Tasto(*m, kInvio);
    ASSERT_EQ(m->Level(), 2);
    for (const char* campo : {"Cognome", "CodFis", "CAPResidenza", "Qualifica", "NumeroConto"}) {
        EXPECT_FALSE(m->StrText(QString::fromLatin1(campo))->Editable()) << campo;
    }
    EXPECT_TRUE(m->StrText("Nota1")->Editable());
    EXPECT_FALSE(m->StrText("KODIP")->Visible());
    m->SetStrFast("Cognome", "CAMBIATO");
    m->SetStrFast("Nota1", "nota");
    Tasto(*m, kF9);
    ASSERT_EQ(m->Level(), 1);
    EXPECT_EQ(Anagrafe(kRossi, "Cognome"), "ROSSI");
    EXPECT_EQ(Anagrafe(kRossi, "StDesc"), "ROSSI MARIO");
    EXPECT_EQ(Righe(kRossi, "N").size(), 1u);
    // Back to the record after Esc gave the fields their project flags.
    Scrivi(*m, QString::number(kRossi));
    Tasto(*m, kInvio);
    Tasto(*m, kEsc);
    ASSERT_EQ(m->Level(), 1);
    Scrivi(*m, QString::number(kRossi));
    Tasto(*m, kInvio);
    EXPECT_FALSE(m->StrText("Cognome")->Editable());
}

TEST_F(SchedaPersonaleTest, HoursOfAPeriodGivenWithoutHours) {
    auto m = Scheda(kRossi, vista);
    struct Caso {
        const char* livello;
        const char* qualifica;
        int ore;
        int attese;
    };
    const Caso casi[] = {
        {"7", "", 0, 18},  {"6", "", 0, 18},   {"6E", "", 0, 36}, {"5", "", 0, 36},
        {"7", "DI", 0, 30}, {"5", "D7", 0, 18}, {"7", "ZZ", 0, 36}, {"7", "", 20, 20},
    };
    for (const Caso& c : casi) {
        m->SetStrFast("Livello", QString::fromLatin1(c.livello));
        m->SetStrFast(Cella('M', 1, 1), "01/09/2005");
        m->SetStrFast(Cella('M', 1, 2), "30/06/2006");
        m->SetStrFast(Cella('M', 1, 3), c.ore);
        m->SetStrFast(Cella('M', 1, 6), QString::fromLatin1(c.qualifica));
        GESAR::SalvaServiziManuali(*m);
        const auto r = Righe(kRossi, "M");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].Ore, c.attese) << c.livello << " " << c.qualifica << " " << c.ore;
    }
}

TEST_F(SchedaPersonaleTest, EndOfServiceAndFlags) {
    auto m = Scheda(kRossi, vista);
    struct Caso {
        const char *cess, *cess1;
        bool riga;
        const char* s1;
    };
    const Caso casi[] = {{"", "x", false, ""}, {"A", "x", false, ""}, {" ", "", false, ""},
                         {"G", "Motivo", true, "Motivo"}, {"B", "Motivo", true, ""}};
    for (const Caso& c : casi) {
        m->SetStrFast("CESS", QString::fromLatin1(c.cess));
        m->SetStrFast("CESS1", QString::fromLatin1(c.cess1));
        GESAR::SalvaCessazione(*m);
        const auto r = Righe(kRossi, "CESS");
        ASSERT_EQ(r.size(), c.riga ? 1u : 0u) << c.cess;
        if (c.riga) {
            EXPECT_EQ(TestoOVuoto(r[0].Nota), QString::fromLatin1(c.cess));
            ASSERT_TRUE(r[0].S1.has_value()) << "an empty text, not NULL";
            EXPECT_EQ(*r[0].S1, QString::fromLatin1(c.s1));
        }
    }
    // An empty record leaves no rows at all.
    m->Clear();
    m->SetStrFast("KODIP", kRossi);
    for (auto f : {GESAR::SalvaNote, GESAR::SalvaServiziManuali, GESAR::SalvaAssenzeManuali, GESAR::SalvaCessazione}) f(*m);
    EXPECT_EQ(utente().Scalare("SELECT COUNT(*) FROM LIQ WHERE Kodip = ? AND FLIK = 0", {kRossi}).toInt(), 0);
}

TEST_F(SchedaPersonaleTest, SeniorityAndFundFromTheRegistry) {
    auto m = Scheda(kRossi, vista);
    struct Caso {
        QVariant aa1, anz1, aa2, anz2;
        int anni;
    };
    const Caso casi[] = {{2005, 10, 2005, 11, 11}, {2006, 10, 2005, 11, 10}, {0, 7, 0, 9, 7},
                         {2005, 10, 2008, 13, 13}, {QVariant(), QVariant(), QVariant(), QVariant(), 0}};
    for (const Caso& c : casi) {
        utente().Execute("UPDATE Anagrafe SET StAA1 = ?, StAnz1 = ?, StAA2 = ?, StAnz2 = ? WHERE Codice = ?",
                         {c.aa1, c.anz1, c.aa2, c.anz2, kRossi});
        GESAR::CaricaAnagrafe(*m);
        EXPECT_EQ(m->StrFast("Anni").toInt(), c.anni);
    }
    // The registry's adhesion wins over the staff member's own row.
    utente().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, S1, DX1, DX2) VALUES (?, 0, 'Espero', 'X', '2001-01-01', '2001-12-31')", {kRossi});
    GESAR::CaricaCessazione(*m);
    EXPECT_EQ(Testo(*m, "H3"), "01/01/2001");
    utente().Execute("UPDATE Anagrafe SET Espero = 'SI', EsperoData = '2004-02-01', EsperoDX = '2004-03-01' WHERE Codice = ?", {kRossi});
    GESAR::CaricaEspero(*m);
    EXPECT_EQ(Testo(*m, "H2"), "X");
    EXPECT_EQ(Testo(*m, "H3"), "01/02/2004");
    EXPECT_EQ(Testo(*m, "H4"), "01/03/2004");
}

TEST_F(SchedaPersonaleTest, ASaveThatFailsHalfwayLeavesTheRecordAsItWas) {
    // The archive refuses the end-of-service row, which is written last.
    utente().Execute("CREATE TRIGGER NoCess BEFORE INSERT ON LIQ WHEN NEW.TREK = 'CESS' BEGIN SELECT RAISE(ABORT, 'rifiutata'); END");
    auto m = Scheda(kNeri, vista);
    m->SetStrFast("Cognome", "CAMBIATO");
    m->SetStrFast("Nota2", "seconda");
    for (int c = 1; c <= 10; ++c) m->SetStrFast(Cella('M', 1, c), (c == 3 || c == 5 || c == 8) ? QVariant(0) : QVariant(QString()));
    m->SetStrFast("CESS", "B");
    Tasto(*m, kF9);
    EXPECT_EQ(m->Level(), 2) << "the operator stays on the record";
    ASSERT_EQ(messaggi().size(), 1u);
    // The archive's refusal in the office's words with its number, not the
    // statement it refused.
    EXPECT_TRUE(messaggi()[0].testo.contains("(errore 3022)")) << messaggi()[0].testo.toStdString();
    EXPECT_FALSE(messaggi()[0].testo.contains("INSERT")) << messaggi()[0].testo.toStdString();
    EXPECT_EQ(Anagrafe(kNeri, "Cognome"), "NERI");
    EXPECT_EQ(Righe(kNeri, "N").size(), 1u);
    EXPECT_EQ(Righe(kNeri, "M").size(), 4u);
    EXPECT_EQ(utente().LivelloTransazione(), 0);
}

// Another computer saves the same record between this one's load and its
// save: the save is refused with the message, nothing of it is written,
// and the mask keeps what the operator typed.
void SchedaPersonaleTest::StradaAltroComputer() {
    struct Caso {
        const char* cosa;
        const char* sql;   // the other computer's save, ? = the staff code
    } casi[] = {
        {"the registry row", "UPDATE Anagrafe SET NumeroConto = 'IT00X' WHERE Codice = ?"},
        {"a note", "UPDATE LIQ SET Nota = 'altra' WHERE Kodip = ? AND TREK = 'N'"},
        {"a period added", "INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore) VALUES (?, 0, 'M', 9, '2001-09-01', '2002-06-30', 18)"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        auto m = Scheda(kNeri, vista);
        const size_t prima = messaggi().size();
        m->SetStrFast("Cognome", "MIO");
        m->SetStrFast("Nota2", "mia");
        utente().Execute(QString::fromLatin1(c.sql), {kNeri});
        Tasto(*m, kF9);
        EXPECT_EQ(m->Level(), 2) << "the operator stays on the record";
        ASSERT_EQ(messaggi().size(), prima + 1);
        EXPECT_TRUE(messaggi().back().testo.contains("modificati da un'altra finestra o un altro computer")) << messaggi().back().testo.toStdString();
        EXPECT_EQ(Testo(*m, "Cognome"), "MIO");
        EXPECT_EQ(Testo(*m, "Nota2"), "mia");
        EXPECT_EQ(Anagrafe(kNeri, "Cognome"), "NERI");
        EXPECT_EQ(Righe(kNeri, "N").size(), 1u);
    }
    // Loaded again, the record saves.
    auto m = Scheda(kNeri, vista);
    m->SetStrFast("Nota2", "mia");
    Tasto(*m, kF9);
    EXPECT_EQ(m->Level(), 1);
    EXPECT_EQ(Righe(kNeri, "N").size(), 2u);
    EXPECT_EQ(Anagrafe(kNeri, "NumeroConto"), "IT00X");
    EXPECT_EQ(Righe(kNeri, "M").size(), 5u);
    EXPECT_EQ(utente().LivelloTransazione(), 0);
}

TEST_F(SchedaPersonaleTest, ASaveOverAnotherComputersSaveIsRefused) { StradaAltroComputer(); }

// A new record never takes a code that is already someone's: the registry
// row is written only where none is.
TEST_F(SchedaPersonaleTest, ANewRecordNeverWritesOverATakenCode) {
    auto m = Scheda(kNeri, vista);
    m->SetStrFast("Cognome", "ALTRO");
    try {
        Dao::InTransazione(utente(), [&] { GESAR::SalvaAnagrafe(*m, true); });
        ADD_FAILURE() << "a taken code was written over";
    } catch (const Dao::DaoError& e) {
        EXPECT_EQ(e.Number(), Dao::ErrVincolo);
    }
    EXPECT_EQ(Anagrafe(kNeri, "Cognome"), "NERI");
}

// The same record saved over the server, where the sample was put by the
// program's set-up: what the mask saved is on the server for any other
// computer to read.
class ServerSchedaPersonale : public SulServer<SchedaPersonaleTest> {};

TEST_F(ServerSchedaPersonale, LoadsARecordAndSavesItBackInPlace) {
    StradaScheda();
    ASSERT_TRUE(env().ReteV2);
    auto altro = ServerProva::Connetti("PRGPAX");
    EXPECT_EQ(altro->Scalare("SELECT stdesc FROM \"Anagrafe\" WHERE codice = ?", {kNeri}).toString(), "NERI GIULIA 08/01/1965 (D7)");
    EXPECT_EQ(altro->Scalare("SELECT string_agg(nota, '|' ORDER BY numvox) FROM \"LIQ\" WHERE kodip = ? AND trek = 'N'", {kNeri}).toString(),
              "Nuova nota|Ultima");
}

TEST_F(ServerSchedaPersonale, ASaveOverAnotherComputersSaveIsRefused) { StradaAltroComputer(); }

TEST_F(ServerSchedaPersonale, ASaveWritesOnlyTheRowsItChanges) { StradaScritture(); }

TEST_F(ServerSchedaPersonale, ASaveKeepsEveryValueItDoesNotChange) { StradaNientePerso(); }

// No connection of the program waits in a transaction between the clerk's
// operations (the login's sign of life is held outside any): after the
// start and login, with the staff record open on a person, after its save.
TEST_F(ServerSchedaPersonale, NoConnectionWaitsInATransactionBetweenOperations) {
    EXPECT_EQ(ServerProva::ConnessioniInTransazione(), QStringList()) << "after the start";
    auto m = Scheda(kNeri, vista);
    GESAR::CaricaScheda(*m);
    EXPECT_EQ(ServerProva::ConnessioniInTransazione(), QStringList()) << "with the record open";
    m->SetStrFast("Nota1", "cambiata");
    Tasto(*m, kF9);
    ASSERT_EQ(m->Level(), 1);
    EXPECT_EQ(ServerProva::ConnessioniInTransazione(), QStringList()) << "after the save";
}

// A code another program takes on the server between this save's choice
// and its write (the registry's key refuses the row): the save takes the
// next code without a word. When codes keep being taken the clerk is told
// in his words, nothing is written and the mask keeps what was typed.
TEST_F(ServerSchedaPersonale, ANewRecordWhoseCodeIsTakenMeanwhileIsSavedQuietly) {
    auto server = ServerProva::Connetti("PRGPAX");
    server->Esegui("CREATE SEQUENCE prova_presi");
    server->Esegui("CREATE TABLE prova_quanti (n integer)");
    server->Esegui("INSERT INTO prova_quanti VALUES (2)");
    // A sequence is not undone by a rollback: it counts every try.
    server->Esegui("CREATE FUNCTION prova_preso() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                   "IF nextval('prova_presi') <= (SELECT n FROM prova_quanti) THEN "
                   "RAISE EXCEPTION USING ERRCODE = 'unique_violation', MESSAGE = 'duplicate key value violates unique constraint'; "
                   "END IF; RETURN NEW; END $$");
    server->Esegui("CREATE TRIGGER prova_preso BEFORE INSERT ON \"Anagrafe\" FOR EACH ROW EXECUTE FUNCTION prova_preso()");
    const auto nuova = [&](const char* cognome) {
        auto m = Apri(1032, vista);
        Tasto(*m, kF4);
        EXPECT_EQ(m->Level(), 2);
        m->SetStrFast("Cognome", cognome);
        m->SetStrFast("DataNascita", "02/03/1980");
        m->SetStrFast("Qualifica", "D7");
        m->SetStrFast("Livello", "7");
        Tasto(*m, kF9);
        return m;
    };
    auto m = nuova("PRIMA");
    EXPECT_EQ(m->Level(), 1);
    EXPECT_TRUE(messaggi().empty());
    EXPECT_EQ(server->Scalare("SELECT cognome FROM \"Anagrafe\" WHERE codice = 8").toString(), "PRIMA");
    EXPECT_EQ(server->Scalare("SELECT last_value FROM prova_presi").toInt(), 3);

    server->Esegui("UPDATE prova_quanti SET n = 1000");
    m = nuova("SECONDA");
    EXPECT_EQ(m->Level(), 2);
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_TRUE(messaggi()[0].testo.startsWith("Non e' stato possibile assegnare un codice")) << messaggi()[0].testo.toStdString();
    EXPECT_FALSE(messaggi()[0].testo.contains("SQLSTATE"));
    EXPECT_EQ(Testo(*m, "Cognome"), "SECONDA");
    EXPECT_EQ(server->Scalare("SELECT count(*) FROM \"Anagrafe\" WHERE cognome = 'SECONDA'").toInt(), 0);
    EXPECT_EQ(utente().LivelloTransazione(), 0);
}

// The record's load and its save with one note changed, in statements sent
// to the server (the measure of its round trips). The lookup reads the
// code; the load reads the registry row, the staff member's rows and the
// description of the registry's qualification (its field shows it) in one
// statement, and nothing for its grids' codes, whose descriptions it does
// not show (it read them one by one: four statements). The save checks the
// qualification's field and its level (two reads), takes the record's
// lock, reads the registry row and the staff member's rows in one
// statement, writes the one note changed, reads the rows as written again
// in one statement (what a save whose commit got no answer is looked for
// by) and commits, then reads the qualification's INPDAP code for its
// warning. The first save also reads
// the server's column types (its first write over the connection) and
// writes the registry row's description, which the sample keeps short.
TEST_F(ServerSchedaPersonale, ALoadAndASaveCostFewStatements) {
    ServerProva::ServiziRegistrazione comeNelProgramma;
    const quint64 inizio = TabelleCollegate::IstruzioniInviate();
    auto m = Scheda(kNeri, vista);
    const quint64 cercata = TabelleCollegate::IstruzioniInviate();
    GESAR::CaricaScheda(*m);
    const quint64 caricata = TabelleCollegate::IstruzioniInviate();
    EXPECT_EQ(Testo(*m, "Nota1"), "Carriera ante 2000");
    m->SetStrFast("Nota1", "cambiata");
    Tasto(*m, kF9);
    ASSERT_EQ(m->Level(), 1);
    const quint64 registrata = TabelleCollegate::IstruzioniInviate();
    m = Scheda(kNeri, vista);
    const quint64 ricaricata = TabelleCollegate::IstruzioniInviate();
    m->SetStrFast("Nota1", "cambiata ancora");
    Tasto(*m, kF9);
    ASSERT_EQ(m->Level(), 1);
    const quint64 riregistrata = TabelleCollegate::IstruzioniInviate();
    // With eight periods, the first removed: the seven left move up, each
    // written by its id and read by its id alone (never the whole table
    // again and again, as a join's loop is read).
    for (int anno = 2001; anno <= 2004; ++anno)
        utente().Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore) VALUES (?, 0, 'M', ?, ?, ?, 18)"),
                         {kNeri, anno - 1996, QStringLiteral("%1-09-01").arg(anno), QStringLiteral("%1-06-30").arg(anno + 1)});
    m = Scheda(kNeri, vista);
    for (int c = 1; c <= 10; ++c) m->SetStrFast(Cella('M', 1, c), (c == 3 || c == 5 || c == 8) ? QVariant(0) : QVariant(QString()));
    const quint64 righePrima = TabelleCollegate::RigheRicevute();
    Tasto(*m, kF9);
    ASSERT_EQ(m->Level(), 1);
    EXPECT_EQ(Righe(kNeri, "M").size(), 7u);
    // The qualifications the field check reads, the one read of the record's
    // rows, the six rows read by id, the record's rows as written: 52. Read
    // as a loop, 100.
    EXPECT_LE(TabelleCollegate::RigheRicevute() - righePrima, 55u);
    RecordProperty("ricerca_e_caricamento", static_cast<int>(cercata - inizio));
    RecordProperty("caricamento", static_cast<int>(caricata - cercata));
    RecordProperty("registrazione", static_cast<int>(registrata - caricata));
    RecordProperty("seconda_registrazione", static_cast<int>(riregistrata - ricaricata));
    EXPECT_LE(cercata - inizio, 5u);
    EXPECT_LE(caricata - cercata, 1u);
    EXPECT_LE(registrata - caricata, 10u);
    EXPECT_LE(riregistrata - ricaricata, 8u);
}

}  // namespace
