// One record saved from several computers at once through the mask's own
// save road (the record read into the mask's recordset when shown, then one
// transaction with Edit, the field set, Update): real processes, over the
// server and on one archive file that they share as the file-share mode
// shares it. Each adds 1 to the same column: the final value is the sum of
// the saves reported done, and every refused save was told.
#include "SupportoMaschere.h"

#include "platform/TabelleCollegate.h"
#include "support/ComputerFigli.h"
#include "support/ProvaLunga.h"
#include "support/ServerProva.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <cstdio>
#include <map>

namespace {

const char* const kConnessione = "SALVATAGGI";
const char* const kDatabase = "LiqSalvataggi";

// The columns of the test project's table, as its local archive has them.
const char* const kPersone =
    "Codice TEXT(6) COLLATE NOCASE, Anno SHORT, Nome TEXT(20), Nascita DATETIME, Importo CURRENCY, Attivo TEXT(2), "
    "Nota TEXT(30), Ore DOUBLE";

// One computer: LIQ_FIGLIO_VOLTE times it shows the record (ROSSI, 2010) on
// mask 1, adds 1 to "Ore" and saves with F9. A refused save must come with the
// conflict message; the clerk then has the record read again and adds 1 to
// what it now holds. On the server (LIQ_FIGLIO_MODO=server) the table is
// linked; otherwise the archive is the file LIQ_FIGLIO_ARCHIVIO. Prints
// "FATTE <done> RIFIUTATE <refused>".
class SalvataggiFiglio : public MaskFixture {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("LIQ_FIGLIO_SALVATAGGI") != QLatin1String("1")) GTEST_SKIP() << "run only as a second process";
        MaskFixture::SetUp();
        if (qEnvironmentVariable("LIQ_FIGLIO_MODO") == QLatin1String("server")) {
            TabelleCollegate::ImpostaConnessione(
                QString::fromLatin1(kConnessione),
                std::shared_ptr<Odbc::Connessione>(Odbc::Connessione::Apri(ServerProva::Stringa(QString::fromLatin1(kDatabase)) +
                                                                           QLatin1String(Odbc::kSenzaSavepointPerIstruzione))));
            collegato_ = true;
            // An archive opened once the module is known, as the server
            // mode's copy of the template is.
            env().UserDB = Dao::Database::ApriSQLite(radice_.percorso(QStringLiteral("collegato.mdb")), {.crea = true});
            db().EseguiScript(QStringLiteral("CREATE TABLE Modello (%1); CREATE TABLE XTabCat (STCode1 TEXT(3) COLLATE NOCASE, STDesc TEXT(40));")
                                  .arg(QLatin1String(kPersone)));
            db().Execute(TabelleCollegate::Dichiarazione(QStringLiteral("Persone"), QString::fromLatin1(kConnessione),
                                                         db().Colonne(QStringLiteral("Modello"))));
        } else {
            env().UserDB = Dao::Database::ApriSQLite(qEnvironmentVariable("LIQ_FIGLIO_ARCHIVIO"));
        }
    }
    void TearDown() override {
        if (collegato_) {
            env().UserDB.reset();
            TabelleCollegate::ImpostaConnessione(QString::fromLatin1(kConnessione), nullptr);
        }
        MaskFixture::TearDown();
    }
    // Types the record's key on level 1 and enters level 2, which reads it.
    void Entra(Mask& m) {
        Scrivi(m, QStringLiteral("ROSSI"));
        Tasto(m, 13);
        Scrivi(m, QStringLiteral("2010"));
        Tasto(m, 13);
        Tasto(m, 13);
        ASSERT_EQ(m.Level(), 2);
        ASSERT_TRUE(m.MaskRecordSet && !m.MaskRecordSet->Vuoto()) << "the record was not read";
    }
    bool collegato_ = false;
};

TEST_F(SalvataggiFiglio, Aggiunge) {
    const int volte = qEnvironmentVariableIntValue("LIQ_FIGLIO_VOLTE");
    // Asked whether to read the record again after a refusal, the clerk
    // says yes.
    registro.Rispondi(Sistema::Risposta::Si);
    int fatte = 0, rifiutate = 0;
    auto m = Apri(1);
    Entra(*m);
    ComputerFigli::PrimaDelVia();
    for (int i = 0; i < volte; ++i) {
        const double ore = m->StrFast(QStringLiteral("Ore")).toDouble();
        m->SetStrFast(QStringLiteral("Ore"), ore + 1);
        // The clerk types for a moment: another computer's save may land
        // meanwhile.
        QThread::msleep(QRandomGenerator::global()->bounded(10));
        const size_t prima = registro.messaggi.size();
        Tasto(*m, 120);
        if (registro.messaggi.size() == prima) {
            ASSERT_EQ(m->Level(), 1) << "a save neither done nor refused: " << m->ErrorBalloon().Text.toStdString();
            ++fatte;
            Entra(*m);
            continue;
        }
        ASSERT_EQ(registro.messaggi.size(), prima + 1);
        ASSERT_TRUE(registro.messaggi.back().testo.startsWith(Dao::MessaggioConflitto()))
            << registro.messaggi.back().testo.toStdString();
        ASSERT_EQ(m->Level(), 2);
        ++rifiutate;
    }
    std::printf("FATTE %d RIFIUTATE %d\n", fatte, rifiutate);
}

// Starts `quanti` computers running SalvataggiFiglio with `ambiente` and
// returns the saves they did and those refused, summed.
struct Esito {
    int fatte = 0;
    int rifiutate = 0;
};

Esito AvviaFigli(int quanti, const std::map<QString, QString>& ambiente) {
    const auto uscite = ComputerFigli::Esegui(quanti, QStringLiteral("SalvataggiFiglio.Aggiunge"), [&](int, QProcessEnvironment& e) {
        e.insert(QStringLiteral("LIQ_FIGLIO_SALVATAGGI"), QStringLiteral("1"));
        for (const auto& [k, v] : ambiente) e.insert(k, v);
    });
    Esito esito;
    for (const QString& uscita : uscite) {
        const auto m = QRegularExpression(QStringLiteral("FATTE (\\d+) RIFIUTATE (\\d+)")).match(uscita);
        EXPECT_TRUE(m.hasMatch()) << uscita.toStdString();
        esito.fatte += m.captured(1).toInt();
        esito.rifiutate += m.captured(2).toInt();
    }
    return esito;
}

// Two computers on one archive file, as the file-share mode shares it.
TEST(SalvataggiConcorrenti, TwoProcessesOnOneArchiveFileLoseNoSave) {
    RadiceTemporanea radice;
    const QString archivio = radice.percorso(QStringLiteral("condiviso.mdb"));
    {
        auto db = Dao::Database::ApriSQLite(archivio, {.crea = true});
        db->EseguiScript(QStringLiteral("CREATE TABLE Persone (%1); CREATE TABLE XTabCat (STCode1 TEXT(3) COLLATE NOCASE, STDesc TEXT(40));"
                                        "INSERT INTO Persone VALUES ('ROSSI', 2010, 'Mario Rossi', '1950-03-04', 1234.5, 'SI', 'nota', 0);")
                             .arg(QLatin1String(kPersone)));
    }
    const int volte = Ripetizioni(15, 200);
    const Esito e = AvviaFigli(2, {{QStringLiteral("LIQ_FIGLIO_VOLTE"), QString::number(volte)},
                                   {QStringLiteral("LIQ_FIGLIO_MODO"), QStringLiteral("file")},
                                   {QStringLiteral("LIQ_FIGLIO_ARCHIVIO"), archivio}});
    auto db = Dao::Database::ApriSQLite(archivio);
    EXPECT_EQ(e.fatte + e.rifiutate, 2 * volte);
    EXPECT_EQ(db->Scalare(QStringLiteral("SELECT Ore FROM Persone WHERE Codice = 'ROSSI'")).toDouble(), e.fatte);
    RecordProperty("fatte", e.fatte);
    RecordProperty("rifiutate", e.rifiutate);
}

// Two computers over the server, the table linked.
TEST(ServerSalvataggiConcorrenti, TwoProcessesOverTheServerLoseNoSave) {
    RICHIEDE_SERVER();
    ServerProva::DatabaseNuovi({QString::fromLatin1(kDatabase)});
    {
        auto c = ServerProva::Connetti(QString::fromLatin1(kDatabase));
        c->Esegui(QStringLiteral("CREATE TABLE \"Persone\" (id serial PRIMARY KEY, \"codice\" varchar(6), \"anno\" smallint, "
                                 "\"nome\" varchar(20), \"nascita\" timestamp, \"importo\" double precision, \"attivo\" varchar(2), "
                                 "\"nota\" varchar(30), \"ore\" double precision, \"lastupdate\" timestamp DEFAULT now())"));
        c->Esegui(QStringLiteral("INSERT INTO \"Persone\" (\"codice\", \"anno\", \"nome\", \"nascita\", \"importo\", \"attivo\", \"nota\", \"ore\") "
                                 "VALUES ('ROSSI', 2010, 'Mario Rossi', '1950-03-04', 1234.5, 'SI', 'nota', 0)"));
    }
    const int volte = Ripetizioni(15, 200);
    const Esito e = AvviaFigli(2, {{QStringLiteral("LIQ_FIGLIO_VOLTE"), QString::number(volte)},
                                   {QStringLiteral("LIQ_FIGLIO_MODO"), QStringLiteral("server")}});
    EXPECT_EQ(e.fatte + e.rifiutate, 2 * volte);
    EXPECT_EQ(ServerProva::Connetti(QString::fromLatin1(kDatabase))
                  ->Scalare(QStringLiteral("SELECT \"ore\" FROM \"Persone\" WHERE \"codice\" = 'ROSSI'"))
                  .toDouble(),
              e.fatte);
    RecordProperty("fatte", e.fatte);
    RecordProperty("rifiutate", e.rifiutate);
    ServerProva::Elimina({QString::fromLatin1(kDatabase)});
}

}  // namespace
