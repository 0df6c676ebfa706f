// The program's features in the server mode: the user database is the
// linked archive over the server's procedure database, and everything the
// stand-alone road does must give the same result. Two computers are two
// processes of this test program with different VARNELO_COMPUTER.
#include "../../bench/ArchivioScuola.h"
#include "calc/Preparazione.h"
#include "fixtures/ArchivioCampione.h"
#include "forms/StampaLIQ.h"
#include "frame/Ambiente.h"
#include "maintenance/Avvio.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "frame/Servizio.h"
#include "inps/ElencoProINPS.h"
#include "inps/Mask17Stampa.h"
#include "inps/RaccoltaDatiProINPS.h"
#include "lookup/GenHelpSel.h"
#include "masks/MaskInterfaceComponents.h"
#include "masks/SupportoMaschere.h"
#include "network/PGLOGIN.h"
#include "platform/Impaginazione.h"
#include "platform/ModuloBMD.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "serverdb/PGLibreria.h"
#include "staff/DataTesto.h"
#include "staff/EstrazioneLIQ.h"
#include "staff/GESAR.h"
#include "staff/TabellaLIQ.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"
#include "support/ServerProva.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ArchivioCampione;
using Filtro = TabellaLIQ::Filtro;

// A computer of the office in server mode: its own suite root, the server
// chosen at start-up, the login, the linked archive.
class Computer {
public:
    explicit Computer(const QString& utente, const QString& password) {
        QDir().mkpath(radice.env().RootPath + "/Paxoria");
        QFile::copy(radice.env().ArchivioVuoto, radice.env().ArchivioUtente);
        Library::WriteRegistryValue("ReteVrnPostGre", "PRGPAX", ServerProva::Server());
        ServerProva::ScriviPasswordProgramma();
        PGLibreria::ScegliModalitaRete();
        if (!radice.env().ReteV2) throw std::runtime_error("server mode not taken");
        if (!ServerProva::Accedi(utente, password)) throw std::runtime_error("login refused");
        PGLibreria::CollegaTabellePostGre();
        // The own work archive stays local on every computer.
        const QString liq = radice.percorso("LIQ.mdb");
        QFile::copy(radice.env().ArchivioVuoto, liq);
        QFile(liq).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        radice.env().DatabaseLIQ = Dao::Database::ApriSQLite(liq);
    }
    ~Computer() {
        Library::CloseUserDB();
        radice.env().DatabaseLIQ.reset();
        TabelleCollegate::ImpostaConnessione(PGLibreria::kConnessioneProcedura, nullptr);
        radice.env().ConnessioneSessione.reset();
        radice.env().DatabaseControllo.reset();
        PGLibreria::ScriviLog("x", "CLOSE");
    }
    Ambiente& env() { return radice.env(); }
    Dao::Database& user() { return *radice.env().UserDB; }
    Dao::Database& liq() { return *radice.env().DatabaseLIQ; }

private:
    RadiceTemporanea radice;
};

// The server of the office with two users, ready for the computers.
void UfficioNuovo() {
    RadiceTemporanea r;
    ServerProva::PreparaServer();
    auto c = ServerProva::Connetti("Varnelo");
    for (const char* u : {"MARIO", "ANNA"}) {
        c->Esegui("INSERT INTO \"Utenti\" (\"NomeUtente\", \"PW\", \"NomeCompleto\") VALUES (?, ?, ?)",
                  {u, PGLOGIN::HashPassword(QStringLiteral("pw")), u});
        c->Esegui("INSERT INTO \"Abilitazioni\" (\"NomeUtente\", \"Procedura\", \"A00\", \"A0\") VALUES (?, 'PRGLIQ', 'NO', 'SI')", {u});
    }
}

// The server layer's services as the program's wiring installs them
// (PERS read and written for the school's data among them), those found
// put back at the end.
class ServiziServer {
public:
    ServiziServer()
        : libreria_(Libreria::ImpostaServiziRete({})), avvio_(Avvio::ImpostaServiziRete({})),
          perdita_(Odbc::ImpostaGestorePerdita({})), riconnessione_(Odbc::ImpostaRiconnessione({})) {
        Libreria::ImpostaServiziRete(libreria_);
        Avvio::ImpostaServiziRete(avvio_);
        Odbc::ImpostaGestorePerdita(perdita_);
        Odbc::ImpostaRiconnessione(riconnessione_);
        PGLibreria::Registra();
    }
    ~ServiziServer() {
        Libreria::ImpostaServiziRete(libreria_);
        Avvio::ImpostaServiziRete(avvio_);
        Odbc::ImpostaGestorePerdita(perdita_);
        Odbc::ImpostaRiconnessione(riconnessione_);
    }
    ServiziServer(const ServiziServer&) = delete;
    ServiziServer& operator=(const ServiziServer&) = delete;

private:
    Libreria::ServiziRete libreria_;
    Avvio::ServiziRete avvio_;
    Odbc::GestorePerdita perdita_;
    Odbc::Riconnessione riconnessione_;
};

// The line of a child process that starts with `inizio`, waited for; empty
// when it did not come within three minutes (that only stops a hung run).
QString RigaDelFiglio(QProcess& figlio, const QString& inizio) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 180000) {
        while (figlio.canReadLine()) {
            const QString r = QString::fromUtf8(figlio.readLine()).trimmed();
            if (r.startsWith(inizio)) return r;
        }
        if (figlio.state() == QProcess::NotRunning) return QString();
        figlio.waitForReadyRead(200);
    }
    return QString();
}

// This test program run again as another computer of the office, on test
// `prova` alone.
void AvviaFiglio(QProcess& figlio, const QString& prova, const char* computer) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LIQ_FIGLIO", "1");
    env.insert("VARNELO_COMPUTER", QString::fromLatin1(computer));
    figlio.setProcessEnvironment(env);
    figlio.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + prova});
}

QString Importo(double x) { return QString::number(x, 'f', 2); }
QString Numero(double x) {
    return x == std::floor(x) ? QString::number(static_cast<qint64>(x)) : QString::number(x, 'f', 2);
}
QString Descrivi(const RigaLIQ& r) {
    QString s = QStringLiteral("%1 N%2 %3-%4 ore=%5 kb1=%6")
                    .arg(r.TREK)
                    .arg(r.NumVox)
                    .arg(DataTesto::Italiana(r.DX1), DataTesto::Italiana(r.DX2), Numero(r.Ore))
                    .arg(r.KB1);
    if (r.TREK == "Retr") s += QStringLiteral(" kb2=%1").arg(r.KB2);
    s += QStringLiteral(" kd1=%1 kd2=%2 kd3=%3 kd4=%4").arg(Importo(r.KD1), Importo(r.KD2), Importo(r.KD3), Importo(r.KD4));
    if (r.TREK == "Retr") s += QStringLiteral(" kd6=%1").arg(Numero(r.KD6));
    auto t = [](const std::optional<QString>& v) { return v ? "'" + *v + "'" : QStringLiteral("NULL"); };
    s += QStringLiteral(" nota=%1 s1=%2 s2=%3 s3=%4").arg(t(r.Nota), t(r.S1), t(r.S2), t(r.S3));
    return s;
}
QStringList Golden(const QString& nome) {
    QFile f(QStringLiteral(LIQ_SOURCE_DIR "/tests/calc/golden/%1.txt").arg(nome));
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

class ServerModo : public ::testing::Test {
protected:
    void SetUp() override {
        RICHIEDE_SERVER();
        pronto_ = true;
        UfficioNuovo();
    }
    void TearDown() override {
        if (pronto_) ServerProva::Elimina({"Varnelo", "PRGPAX"});
    }
    bool pronto_ = false;
};

// The sample salary archive written through the linked tables, then the
// extraction and the preparation of every sample settlement: the rows are
// those worked out by hand, as in the stand-alone mode.
// Extraction and preparation of every sample settlement on a run's user
// database: the rows are those worked out by hand, as in the stand-alone
// mode.
void EstrazioneEPreparazioneComeIGolden(Dao::Database& user, Dao::Database& liq) {
    Registratore messaggi;
    const std::pair<const char*, int> casi[] = {{"rossi", kRossi}, {"bianchi", kBianchi}, {"verdi", kVerdi}, {"neri", kNeri}};
    for (const auto& [nome, kodip] : casi) {
        SCOPED_TRACE(nome);
        liq.Execute("DELETE FROM LIQ");
        ScriviRigheLavoro(liq, kodip);
        EstrazioneLIQ::EstraiServizi(user, liq, kodip, Livello(kodip), Qualifica(kodip));
        QStringList ottenute;
        TabellaLIQ t(liq);
        for (const RigaLIQ& testata : t.Seleziona(Filtro().flik(2).trek("LIQ"), TabellaLIQ::Ordine{"NumVox"})) {
            ASSERT_TRUE(Preparazione::RilevazioneDati(user, liq, testata.NumVox));
            for (const RigaLIQ& r : t.Seleziona(Filtro().flik(3).trek("Invio").trek("Retr"))) ottenute << Descrivi(r);
        }
        EXPECT_EQ(ottenute.join('\n').toStdString(), Golden(QString::fromLatin1(nome)).join('\n').toStdString());
    }
    EXPECT_TRUE(messaggi.messaggi.empty());
}

// The sample salary archive written through the linked tables of a
// database built from the shipped template.
TEST_F(ServerModo, ExtractionAndPreparationGiveTheSameRowsAsStandAlone) {
    Computer pc("MARIO", "pw");
    Popola(pc.user());
    EXPECT_GT(ServerProva::Connetti("PRGPAX")->Scalare("SELECT count(*) FROM \"Anagrafe\"").toInt(), 0)
        << "the sample lives on the server";
    EstrazioneEPreparazioneComeIGolden(pc.user(), pc.liq());
}

// Every connection a computer of the office holds after its start (the
// control database's, the login's session, the linked tables') has the
// server watch it: TCP keepalives
// after 30 s of silence, every 10 s, 3 unanswered, so a computer that
// vanishes is let go, and its locks with it, within about a minute. The
// server says which it uses on each session.
TEST_F(ServerModo, EveryConnectionOfAComputerIsWatchedByTheServer) {
    Computer pc("MARIO", "pw");
    auto procedura = TabelleCollegate::ConnessioneImpostata(QString::fromLatin1(PGLibreria::kConnessioneProcedura));
    ASSERT_TRUE(procedura);
    const std::pair<const char*, Odbc::Connessione*> connessioni[] = {
        {"control", pc.env().DatabaseControllo.get()}, {"session", pc.env().ConnessioneSessione.get()}, {"procedure", procedura.get()}};
    for (const auto& [nome, c] : connessioni) {
        SCOPED_TRACE(nome);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Scalare(QStringLiteral("SHOW tcp_keepalives_idle")).toString(), QStringLiteral("30"));
        EXPECT_EQ(c->Scalare(QStringLiteral("SHOW tcp_keepalives_interval")).toString(), QStringLiteral("10"));
        EXPECT_EQ(c->Scalare(QStringLiteral("SHOW tcp_keepalives_count")).toString(), QStringLiteral("3"));
    }
}

// An office that kept the sample stand-alone and moved it to the server
// with the program's set-up: the same rows again.
TEST(ServerModoImpostato, TheSampleMovedByTheSetUpGivesTheSameRows) {
    RICHIEDE_SERVER();
    RadiceTemporanea r;
    ArchivioCampione::Archivi archivi(r);
    struct Uscita {
        ~Uscita() { ServerProva::LasciaServer(); }
    } uscita;
    ASSERT_NO_THROW(ServerProva::PortaSulServer());
    ASSERT_TRUE(TabelleCollegate::HaTabelleCollegate(*r.env().UserDB));
    EstrazioneEPreparazioneComeIGolden(*r.env().UserDB, *r.env().DatabaseLIQ);
}

// Every row of every server-side table of an archive as its reader gives
// them, value and type, in row order (the file-share users aside: their
// passwords reach the server only as hashes).
QStringList TutteLeRighe(Dao::Database& db) {
    QStringList out;
    auto modello = Dao::Database::ApriSQLite(Ambiente::Corrente().ArchivioVuoto, {.soloLettura = true});
    for (const QString& t : modello->NomiTabelle()) {
        if (!PGLibreria::TabellaDaAllineare(t) || t == "XBlok" || t == "XTabUX") continue;
        QStringList colonne;
        for (const Dao::InfoColonna& c : modello->Colonne(t)) colonne << Dao::Database::Identificatore(c.nome);
        db.Scorri("SELECT " + colonne.join(", ") + " FROM " + t + " ORDER BY rowid", {}, [&](const std::vector<QVariant>& r) {
            QStringList campi;
            for (const QVariant& v : r) campi << (Dao::IsNull(v) ? QStringLiteral("NULL") : v.toString() + '/' + v.typeName());
            out << t + ": " + campi.join('|');
        });
    }
    return out;
}

// An office whose archive holds date-times (older or imported rows with a
// time of day) and a staff code beyond 16 bits moves to the server with
// the set-up: every row of every server-side table reads back through the
// linked archive value for value, in the same order, and a period looked
// up by its day finds its row whatever its time, on both sides alike.
TEST(ServerModoImpostato, TheArchiveWithTimesReadsBackValueForValue) {
    RICHIEDE_SERVER();
    RadiceTemporanea r;
    ArchivioCampione::Archivi archivi(r);
    {
        Dao::Database& db = *r.env().UserDB;
        CambiaCodice(db, kNeri, 40000);
        db.Execute("UPDATE Anagrafe SET DataNascita = '1965-01-08 07:30:00' WHERE Codice = 40000");
        db.Execute("UPDATE LIQ SET DX1 = DX1 || ' 08:00:00', DX2 = DX2 || ' 23:59:59' WHERE Kodip = 40000 AND TREK = 'M'");
        // Two periods on one day, the later one stored first: the order is
        // the times', on both sides.
        db.Execute("INSERT INTO LIQ (Kodip, TREK, NumVox, DX1, Nota) VALUES (40000, 'Z', 1, '2001-05-05 18:00:00', 'sera'), "
                   "(40000, 'Z', 2, '2001-05-05 09:00:00', 'mattina'), (2147483647, 'Z', 3, '2001-05-05', 'giorno')");
    }
    auto giorni = [](Dao::Database& db) {
        QStringList out;
        TabellaLIQ t(db);
        for (const RigaLIQ& m : t.Seleziona(Filtro().kodip(40000).trek("M").dx1(QDate(1997, 9, 1)))) out << TestoOVuoto(m.Nota);
        for (const RigaLIQ& z : t.Seleziona(Filtro().trek("Z").dx1(QDate(2001, 5, 5)), TabellaLIQ::Ordine{"DX1"}))
            out << QString::number(z.Kodip) + ' ' + TestoOVuoto(z.Nota);
        return out.join(',');
    };
    const QStringList prima = TutteLeRighe(*r.env().UserDB);
    const QString giorniPrima = giorni(*r.env().UserDB);
    EXPECT_EQ(giorniPrima, "Liceo Galilei@D7$7,2147483647 giorno,40000 mattina,40000 sera");
    struct Uscita {
        ~Uscita() { ServerProva::LasciaServer(); }
    } uscita;
    ASSERT_NO_THROW(ServerProva::PortaSulServer());
    ASSERT_TRUE(TabelleCollegate::HaTabelleCollegate(*r.env().UserDB));
    const QStringList dopo = TutteLeRighe(*r.env().UserDB);
    ASSERT_EQ(dopo.size(), prima.size());
    for (qsizetype i = 0; i < prima.size(); ++i) EXPECT_EQ(dopo[i].toStdString(), prima[i].toStdString());
    EXPECT_EQ(giorni(*r.env().UserDB), giorniPrima);
    EXPECT_EQ(ServerProva::Connetti("PRGPAX")->Scalare("SELECT datanascita::text FROM \"Anagrafe\" WHERE codice = 40000").toString(),
              "1965-01-08 07:30:00");
}

// Grids grow and shrink their row sets on the server like everywhere else:
// each new row has its server ID as its key at once.
TEST_F(ServerModo, RowSetsOfLinkedTablesGrowAndShrink) {
    Computer pc("MARIO", "pw");
    ASSERT_TRUE(pc.env().ReteV2);
    pc.user().Execute("INSERT INTO TabProv (StCode1, StDesc) VALUES ('Z1', 'a'), ('Z2', 'b'), ('Y1', 'altro')");
    auto rs = pc.user().OpenRecordset("SELECT * FROM TabProv WHERE StCode1 LIKE 'Z%'");
    Libreria::AllineaNumeroRighe(rs, 4);
    EXPECT_EQ(rs->RecordCount(), 4);
    auto server = ServerProva::Connetti("PRGPAX");
    auto conta = [&](const char* dove) { return server->Scalare(QString("SELECT count(*) FROM \"TabProv\" WHERE ") + dove).toInt(); };
    EXPECT_EQ(conta("\"stcode1\" LIKE 'Z%' OR \"stcode1\" IS NULL"), 4);
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
        rs->Edit();
        rs->SetCampo("StDesc", "riscritta");
        rs->Update();
    }
    EXPECT_EQ(conta("\"stdesc\" = 'riscritta'"), 4);
    Libreria::AllineaNumeroRighe(rs, 1);
    EXPECT_EQ(conta("\"stdesc\" = 'riscritta'"), 1);
    EXPECT_EQ(conta("\"stcode1\" = 'Y1'"), 1) << "rows outside the selection are untouched";
}

// The INPS staff list copies and joins the linked tables into the run's
// own copies; the DS22 form reads the registry, the cessation row and the
// settings through them. Writing the sample through the linked tables
// takes most of the test's few seconds.
TEST_F(ServerModo, TheINPSStaffListAndTheDS22FormReadTheLinkedArchive) {
    Computer pc("MARIO", "pw");
    Popola(pc.user());
    pc.user().Execute("INSERT INTO LIQ (Kodip, TREK, DX1, DX2, KB1) VALUES (?, 'M', '2012-09-01', '2013-06-30', 0)", {kRossi});
    pc.user().Execute("INSERT INTO LIQ (Kodip, TREK, Nota) VALUES (?, 'CESS', 'b')", {kVerdi});
    Registratore messaggi;

    int aperture = 0;
    auto vecchio = GenHelpSel::ImpostaApriFinestra([&](const MaskData&) { ++aperture; });
    ElencoProINPS::ElencoPersonale();
    GenHelpSel::ImpostaApriFinestra(vecchio);
    EXPECT_EQ(aperture, 1);
    QStringList righe;
    auto rs = pc.liq().OpenRecordset("SELECT \"Desc\", Ret_val FROM GenHelp WHERE ID = 25 ORDER BY KONT");
    for (; !rs->Eof(); rs->MoveNext()) righe << Dao::TestoDi(rs->Campo(1)) + "|" + Dao::TestoDi(rs->Campo(0)).trimmed();
    const QStringList attese = {"6|6  COSTA ELENA", "6|dal 01/09/2017 al 31/08/2019", "7|7  FERRARI LUIGI",
                                "7|dal 01/09/2017 al 31/08/2018", "1|1  ROSSI MARIO", "1|dal 01/09/2012 al 30/06/2013 (manuale)"};
    EXPECT_EQ(righe.join('\n').toStdString(), attese.join('\n').toStdString());

    RaccoltaDatiProINPS::RaccoltaDatiDS22(pc.user(), pc.liq(), kVerdi);
    ModuloBMD modulo;
    modulo.ImpostaRigoroso(true);
    ASSERT_TRUE(modulo.CaricaModello(LIQ_SOURCE_DIR "/data/PEF/DS22.bmd"));
    Mask17::ContestoDS22 c{pc.user(), pc.liq(), modulo, pc.env().DatiScuola, QString(), [](const QString& nome) {
                               return nome == "KODIP" ? QVariant(kVerdi) : QVariant();
                           }};
    Mask17::IntestazioneDS22(c);
    Mask17::AnagraficaDS22(c);
    Mask17::RapportoDS22(c);
    EXPECT_EQ(modulo.LeggiCampo("CodFis"), "91009730598");
    EXPECT_EQ(modulo.LeggiCampo("Cognome"), "VERDI");
    EXPECT_EQ(modulo.LeggiCampo("DataNascita"), "02/11/1980");
    EXPECT_EQ(modulo.LeggiCampo("DASS"), "08/01/2018");
    EXPECT_EQ(modulo.LeggiCampo("Motivo"), "Dimissioni");
    EXPECT_TRUE(messaggi.messaggi.empty());
}

// Another computer of the office saves a new school name and address, and a
// new secretary, with function 3, as its clerk does: the mask opened, the
// fields typed, F9.
TEST(ServerFiglio, FunctionThreeSavesANewSchool) {
    if (qEnvironmentVariable("LIQ_FIGLIO") != QLatin1String("1")) GTEST_SKIP() << "run only as the other computer";
    Computer pc("ANNA", "pw");
    ServiziServer servizi;
    Registratore messaggi;
    QString errore;
    auto progetto = MaskLibrary::MaskProject::FromFile(QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/LIQ.prj"), &errore);
    ASSERT_TRUE(progetto) << errore.toStdString();
    MaskLibrary::SetCurrentProject(std::move(progetto));
    Servizio::RegistraAzioni();
    FakeView vista;
    {
        Mask m(&vista);
        ASSERT_TRUE(m.VRDataExchange_PostLoad(3003));
        m.Form_Activate(1);
        Esegui(m);
        m.SetStrFast(QStringLiteral("NomeScuola"), QStringLiteral("LICEO NUOVO GALILEI"));
        m.SetStrFast(QStringLiteral("ViaScuo35"), QStringLiteral("PIAZZA NUOVA 9"));
        m.StrText(QStringLiteral("NomeSegretario"))->SetValue(QStringLiteral("LUCIA NUOVI"));
        Tasto(m, 120);
        ASSERT_TRUE(m.IsUnloaded()) << (messaggi.messaggi.empty() ? std::string() : messaggi.messaggi[0].testo.toStdString());
    }
    MaskLibrary::SetCurrentProject(nullptr);
    QTextStream(stdout) << "SALVATO" << Qt::endl;
    PGLibreria::EsciDaBlok();
}

// The school's name, address and secretary, read by this computer at its
// start, then changed by another computer's function 3: the next
// settlement form this computer prints carries the new ones, with no new
// start.
TEST_F(ServerModo, AFormPrintsTheSchoolAnotherComputerSavedSinceThisOneStarted) {
    Computer pc("MARIO", "pw");
    ServiziServer servizi;
    Registratore messaggi;
    Ambiente& a = pc.env();
    ArchivioScuola::AmbientePerStampe(a, QFileInfo(QStringLiteral(LIQ_TEMPLATE_ARCHIVE)).absolutePath() + QStringLiteral("/PEF/"));
    Library::WriteRegistryValue("LocalPC", "PrinterPDF", "PDF");
    QStringList pdf;
    const Impaginazione::Consegna vecchiaConsegna = Impaginazione::ImpostaConsegna({{}, [&pdf](const QString& p) { pdf << p; }});
    Popola(pc.user());
    pc.user().Execute("DELETE FROM TGenerica WHERE StCode1 IN ('NomeScuola', 'ViaScuo35', 'Catasto')");
    pc.user().Execute("INSERT INTO TGenerica (StCode1, StDesc, Alpha, Help) VALUES ('NomeScuola', '(a) NomeScuola', 'LICEO VECCHIO', 'x'), "
                      "('ViaScuo35', '(a) ViaScuo35', 'VIA VECCHIA 1', 'x'), ('Catasto', '(a) Catasto', 'G702', 'x')");
    // The office's settings; what the program's start reads (no name lines
    // in PERS: the name and address are function 3's rows).
    auto controllo = ServerProva::Connetti("Varnelo");
    for (const auto& [chiave, valore] : std::vector<std::pair<QString, QString>>{
             {"Meccanografico", "PIIS00100A"}, {"CodiceFiscale", "80001234567"}, {"CodiceCAP", "56100"}, {"Provincia", "Pisa"},
             {"SiglaProvincia", "PI"}, {"CodiceINPDAP", "5012345"}, {"Prefisso", "050"}, {"Telefono", "123456"},
             {"QualificaSegretario", "DSGA"}, {"NomeSegretario", "MARCO VECCHI"}})
        controllo->Esegui("INSERT INTO \"PERS\" (\"Kod\", \"Kampo\") VALUES (?, ?)", {chiave, valore});
    a.DatiScuola = DatiScuolaRecord{};
    Libreria::LeggiNomeScuola();
    Libreria::LeggiDatiScuola();
    ASSERT_EQ(a.DatiScuola.NomeScuola, "LICEO VECCHIO");
    ASSERT_EQ(a.DatiScuola.NomeSegretario, "MARCO VECCHI");

    // The settlement in hand, prepared.
    ScriviRigheLavoro(pc.liq(), kRossi);
    EstrazioneLIQ::EstraiServizi(pc.user(), pc.liq(), kRossi, Livello(kRossi), Qualifica(kRossi));
    const auto testate = TabellaLIQ(pc.liq()).Seleziona(Filtro().flik(2).trek("LIQ"), TabellaLIQ::Ordine{"NumVox"});
    ASSERT_FALSE(testate.empty());
    ASSERT_TRUE(Preparazione::RilevazioneDati(pc.user(), pc.liq(), testate.front().NumVox));

    QProcess altro;
    AvviaFiglio(altro, "ServerFiglio.FunctionThreeSavesANewSchool", "SECONDO-PC");
    ASSERT_TRUE(altro.waitForStarted());
    ASSERT_EQ(RigaDelFiglio(altro, "SALVATO"), "SALVATO") << altro.readAllStandardOutput().toStdString()
                                                          << altro.readAllStandardError().toStdString();
    altro.waitForFinished(60000);

    // The form, as the settlement choice prints it.
    const int prima = GESAR::Corrente().KodipCorrente;
    GESAR::Corrente().KodipCorrente = kRossi;
    FakeView vista;
    Mask scelta(&vista);
    StampaLIQ::Contesto c = StampaLIQ::ContestoDellaScelta(scelta);
    // What the staff record hands down.
    c.dato = [dati = ArchivioScuola::DatiScheda(pc.user(), kRossi)](const QString& k) { return dati.value(k.toLower()); };
    EXPECT_TRUE(StampaLIQ::StampaModuloLIQ(c, testate.front().NumVox))
        << (messaggi.messaggi.empty() ? std::string() : messaggi.messaggi[0].testo.toStdString());
    GESAR::Corrente().KodipCorrente = prima;
    Impaginazione::ImpostaConsegna(vecchiaConsegna);
    ASSERT_EQ(pdf.size(), 1);
    QProcess testo;
    testo.start("pdftotext", {"-layout", pdf.last(), "-"});
    ASSERT_TRUE(testo.waitForFinished(60000));
    const QString stampato = QString::fromUtf8(testo.readAllStandardOutput());
    EXPECT_TRUE(stampato.contains("LICEO NUOVO GALILEI")) << stampato.left(3000).toStdString();
    EXPECT_TRUE(stampato.contains("PIAZZA NUOVA 9")) << stampato.left(3000).toStdString();
    EXPECT_TRUE(stampato.contains("LUCIA NUOVI")) << stampato.left(3000).toStdString();
    for (const char* vecchio : {"LICEO VECCHIO", "VIA VECCHIA 1", "MARCO VECCHI"}) EXPECT_FALSE(stampato.contains(vecchio)) << vecchio;
    EXPECT_TRUE(messaggi.messaggi.empty()) << messaggi.messaggi[0].testo.toStdString();
}

// The second computer of the test below, run as a process of its own.
TEST(ServerFiglio, SecondComputer) {
    if (qEnvironmentVariable("LIQ_FIGLIO") != QLatin1String("1")) GTEST_SKIP() << "run only as the second computer";
    Computer pc("ANNA", "pw");
    pc.user().Execute("INSERT INTO Anagrafe (Codice, StCode1, Cognome, Nome) VALUES (900, 'S900', 'Seconda', 'Anna')");
    QTextStream out(stdout);
    out << "PRONTO " << PGLibreria::LeggiServerPostGre() << Qt::endl;
    // Lists what the first computer saves, until told to stop or killed.
    QTextStream in(stdin);
    for (;;) {
        const QString riga = in.readLine();
        if (riga.isNull() || riga == QLatin1String("FINE")) break;
        if (riga.startsWith(QLatin1String("RIGHE "))) {
            // Rows written one by one while the first computer writes its own.
            const int n = riga.mid(6).toInt();
            for (int k = 1; k <= n; ++k)
                pc.user().Execute("INSERT INTO LIQinviati (Kodip, FLIK, TREK, NumVox) VALUES (900, 2, 'LIQ', ?)", {k});
            out << "SCRITTE " << n << Qt::endl;
            continue;
        }
        if (riga == QLatin1String("CONTA")) {
            out << "CONTATE " << Dao::InteroDi(pc.user().Scalare("SELECT count(*) FROM LIQinviati WHERE Kodip IN (900, 901)")) << Qt::endl;
            continue;
        }
        out << "VISTO " << Dao::TestoDi(pc.user().Scalare("SELECT Cognome FROM Anagrafe WHERE Codice = ?", {riga.toInt()})) << Qt::endl;
    }
    PGLibreria::EsciDaBlok();
}

TEST_F(ServerModo, TwoComputersAtOnceAndOneKilled) {
    Computer pc("MARIO", "pw");
    QProcess altro;
    AvviaFiglio(altro, "ServerFiglio.SecondComputer", "SECONDO-PC");
    ASSERT_TRUE(altro.waitForStarted());
    const auto leggiRiga = [&](const QString& inizio) { return RigaDelFiglio(altro, inizio); };
    ASSERT_FALSE(leggiRiga("PRONTO").isEmpty()) << altro.readAllStandardError().toStdString();

    // What one saves the other sees, both ways, once each.
    EXPECT_EQ(Dao::TestoDi(pc.user().Scalare("SELECT Cognome FROM Anagrafe WHERE Codice = 900")), "Seconda");
    pc.user().Execute("INSERT INTO Anagrafe (Codice, StCode1, Cognome, Nome) VALUES (901, 'S901', 'Primo', 'Mario')");
    altro.write("901\n");
    EXPECT_EQ(leggiRiga("VISTO"), "VISTO Primo");
    EXPECT_EQ(Dao::InteroDi(pc.user().Scalare("SELECT count(*) FROM Anagrafe WHERE Codice IN (900, 901)")), 2);

    // Both write rows at the same time: none lost, none doubled, each row
    // with an id of its own, and each computer sees them all.
    altro.write("RIGHE 40\n");
    for (int k = 1; k <= 40; ++k)
        pc.user().Execute("INSERT INTO LIQinviati (Kodip, FLIK, TREK, NumVox) VALUES (901, 2, 'LIQ', ?)", {k});
    EXPECT_EQ(leggiRiga("SCRITTE"), "SCRITTE 40");
    auto server = ServerProva::Connetti("PRGPAX");
    EXPECT_EQ(server->Scalare("SELECT count(*) || '/' || count(DISTINCT id) || '/' || count(DISTINCT (kodip, numvox)) "
                              "FROM \"LIQinviati\" WHERE kodip IN (900, 901)")
                  .toString(),
              "80/80/80");
    EXPECT_EQ(Dao::InteroDi(pc.user().Scalare("SELECT count(*) FROM LIQinviati WHERE Kodip IN (900, 901)")), 80);
    altro.write("CONTA\n");
    EXPECT_EQ(leggiRiga("CONTATE"), "CONTATE 80");

    // Each sees the other logged in and alive.
    EXPECT_TRUE(PGLibreria::AltriUtentiCollegati());
    const qint64 idAltro = ServerProva::Connetti("Varnelo")
                               ->Scalare("SELECT \"ID\" FROM \"BLOK\" WHERE \"Computer\" = 'SECONDO-PC' AND \"TREK\" = 'LOGIN'")
                               .toLongLong();
    ASSERT_GT(idAltro, 0);
    EXPECT_TRUE(PGLibreria::LoginVivo(idAltro));

    // Killed: gone within about a second.
    altro.kill();
    altro.waitForFinished();
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(ServerProva::Quando([&] { return !PGLibreria::LoginVivo(idAltro); }));
    // When the socket closes, not after the keepalive's minute (a bound
    // just under it, for a busy machine).
    EXPECT_LT(t.elapsed(), 55000);
    // The first check that finds it gone removes its rows, though this
    // computer is connected: nobody waits for it again.
    EXPECT_FALSE(PGLibreria::AltriUtentiCollegati()) << "judged gone";
    EXPECT_EQ(ServerProva::Connetti("Varnelo")->Scalare("SELECT count(*) FROM \"BLOK\" WHERE \"Computer\" = 'SECONDO-PC'").toInt(), 0);
    // This computer ends its work: nothing of either is left.
    PGLibreria::EsciDaBlok();
    pc.env().ConnessioneSessione.reset();
    EXPECT_FALSE(PGLibreria::ControlloConnessioniAttive());
    EXPECT_EQ(ServerProva::Connetti("Varnelo")->Scalare("SELECT count(*) FROM \"BLOK\"").toInt(), 0);
    EXPECT_EQ(ServerProva::Connetti("Varnelo")->Scalare("SELECT count(*) FROM \"Connect\"").toInt(), 0);
}

}  // namespace
