// A damaged office archive through the program's real start-up (the frame's
// start with the program's wiring): each kind of damage a disk, a cut copy
// or a crash leaves leads to the repair question before anything opens the
// archive for writing, the repair brings back every row that still lies on
// an intact page (placed in its table), the damaged file is kept aside byte
// for byte, and the next start opens the archive and writes in it. A
// journal of another archive left beside it is never played back.
#include "frame/SupportoAvvio.h"
#include "maintenance/ArchiviProva.h"
#include "maintenance/ArchivioUfficio.h"
#include "maintenance/RecuperoArchivio.h"
#include "maintenance/ScambioArchivio.h"
#include "platform/Registro.h"

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace SupportoAvvio;
using ArchiviProva::Impronta;

namespace {

// The office archive, made once: its bytes, its rows, its pages, and the
// hot journal a crash left beside another archive made from the template.
struct Ufficio {
    QByteArray dati;
    std::map<QString, qint64> righe;
    std::vector<ArchivioUfficio::Pagina> pagine;
    int dimensione = 0;
    int radiceLIQ = 0;
    QByteArray giornaleEstraneo;
};

const Ufficio& ufficio() {
    static const Ufficio u = [] {
        Ufficio u;
        QTemporaryDir d;
        const QString a = d.filePath("ArkPaxo.mdb");
        QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), a);
        QFile(a).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        {
            auto db = Dao::Database::ApriSQLite(a);
            ArchivioUfficio::Popola(*db);
            u.righe = ArchivioUfficio::Righe(*db);
            u.pagine = ArchivioUfficio::Pagine(*db);
            u.dimensione = db->Scalare("PRAGMA page_size").toInt();
            u.radiceLIQ = db->Scalare("SELECT rootpage FROM sqlite_master WHERE name = 'LIQ'").toInt();
            db->Close();
        }
        QFile f(a);
        f.open(QIODevice::ReadOnly);
        u.dati = f.readAll();
        // Another archive's writer killed inside its transaction, after
        // SQLite had written part of it into the file.
        const QString altro = d.filePath("Altro.mdb");
        QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), altro);
        QFile(altro).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const pid_t pid = ::fork();
        if (pid == 0) {
            auto db = Dao::Database::ApriSQLite(altro);
            db->Execute("PRAGMA cache_size = 1");
            db->BeginTrans();
            db->Execute("CREATE TABLE Estranea (X TEXT(200))");
            for (int i = 0; i < 2000; ++i) db->Execute("INSERT INTO Estranea VALUES (?)", {QString(200, 'e')});
            ::kill(::getpid(), SIGKILL);
        }
        ::waitpid(pid, nullptr, 0);
        QFile g(altro + "-journal");
        g.open(QIODevice::ReadOnly);
        u.giornaleEstraneo = g.readAll();
        return u;
    }();
    return u;
}

enum class Danno { DueFoglieLIQ, FogliaIndice, FogliaAnagrafe, FileTroncato, PrimaPagina, IntestazioneAzzerata, InternaLIQ, GiornaleEstraneo };

const char* nome(Danno d) {
    static const char* const nomi[] = {"two LIQ leaf pages overwritten", "index leaf overwritten", "Anagrafe leaf zeroed",
                                       "file cut short", "page 1 after the header overwritten", "100-byte header zeroed",
                                       "an interior page of LIQ overwritten", "a hot journal of another archive beside it"};
    return nomi[static_cast<int>(d)];
}

class RiparazioneAvvio : public RadiceProgramma, public ::testing::WithParamInterface<Danno> {
protected:
    QString utente() const { return radice.env().RootPath + "/Paxoria/ArkPaxo.mdb"; }
    QString base() const { return radice.env().RootPath + "/Paxoria/ArkPaxo."; }
    void NuovoProcesso() {
        Chiudi();
        Ambiente& a = radice.env();
        a.DirittoA00 = a.DirittoA0 = a.LoginAttivo = a.AnagraficaCondivisa = false;
        a.UtenteCorrente.clear();
    }
    // The pages of a table or index as SQLite's page table gave them.
    std::vector<ArchivioUfficio::Pagina> pagine(const QString& nome, const QString& tipo) const {
        std::vector<ArchivioUfficio::Pagina> out;
        for (const auto& p : ufficio().pagine)
            if (p.nome == nome && p.tipo == tipo) out.push_back(p);
        return out;
    }
    void sovrascrivi(int pagina, char c, int da = 0) {
        const int n = ufficio().dimensione;
        ArchivioUfficio::Sovrascrivi(utente(), qint64(pagina - 1) * n + da, QByteArray(n - da, c));
    }
};

TEST_P(RiparazioneAvvio, EveryRowOnAnIntactPageComesBack) {
    const Ufficio& u = ufficio();
    const Danno danno = GetParam();
    QDir().mkpath(radice.env().RootPath + "/Paxoria");
    ArchiviProva::ScriviFile(utente(), u.dati);
    QFile(utente()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    std::map<QString, qint64> attese = u.righe;
    switch (danno) {
    case Danno::DueFoglieLIQ: {
        const auto foglie = pagine("LIQ", "leaf");
        ASSERT_GT(foglie.size(), 600u);
        for (const auto& p : {foglie[100], foglie[450]}) {
            sovrascrivi(p.numero, '\x5a');
            attese["LIQ"] -= p.celle;
        }
        break;
    }
    case Danno::FogliaIndice: sovrascrivi(pagine("IxLIQFlik", "leaf").at(5).numero, '\x5a'); break;
    case Danno::FogliaAnagrafe: {
        const auto p = pagine("Anagrafe", "leaf").at(3);
        sovrascrivi(p.numero, '\0');
        attese["Anagrafe"] -= p.celle;
        break;
    }
    case Danno::FileTroncato: {
        // The header still counts the old length.
        const int resta = static_cast<int>(u.pagine.size() * 6 / 10);
        ASSERT_TRUE(QFile(utente()).resize(qint64(resta) * u.dimensione));
        for (auto& [tabella, righe] : attese) {
            righe = 0;
            for (const auto& p : u.pagine)
                if (p.nome == tabella && p.tipo == "leaf" && p.numero <= resta) righe += p.celle;
        }
        break;
    }
    case Danno::PrimaPagina: sovrascrivi(1, '\x5a', 100); break;
    case Danno::IntestazioneAzzerata: ArchivioUfficio::Sovrascrivi(utente(), 0, QByteArray(100, '\0')); break;
    case Danno::InternaLIQ: {
        const auto interne = pagine("LIQ", "internal");
        ASSERT_GE(interne.size(), 2u) << "LIQ must have three levels of pages";
        const auto p = std::find_if(interne.begin(), interne.end(), [&](const auto& x) { return x.numero != u.radiceLIQ; });
        sovrascrivi(p->numero, '\x5a');
        break;
    }
    case Danno::GiornaleEstraneo:
        ASSERT_GT(u.giornaleEstraneo.size(), 4096);
        ArchiviProva::ScriviFile(utente() + "-journal", u.giornaleEstraneo);
        break;
    }
    const QByteArray danneggiato = Impronta(utente());
    qint64 tornate = 0;

    if (danno == Danno::GiornaleEstraneo) {
        // Asked, both names shown; "No": the journal is set aside, the
        // archive opens as it is, and nothing is to repair.
        reg.Rispondi(Sistema::Risposta::No);
        Avvia();
        ASSERT_EQ(reg.messaggi.size(), 1u);
        const QString domanda = reg.messaggi[0].testo;
        EXPECT_EQ(reg.messaggi[0].pulsanti, Sistema::Pulsanti::SiNoAnnulla);
        EXPECT_TRUE(domanda.contains(utente() + "-journal")) << domanda.toStdString();
        EXPECT_TRUE(domanda.contains(utente() + " c'è il file")) << domanda.toStdString();
        const QStringList copie = QDir(radice.env().RootPath + "/Paxoria").entryList({"ArkPaxo.mdb.*.bak"});
        ASSERT_EQ(copie.size(), 1);
        const QString copia = radice.env().RootPath + "/Paxoria/" + copie[0];
        EXPECT_TRUE(domanda.contains(copia)) << domanda.toStdString();
        EXPECT_EQ(Impronta(copia), danneggiato);
        const QByteArray giornale = QCryptographicHash::hash(u.giornaleEstraneo, QCryptographicHash::Sha256);
        EXPECT_EQ(Impronta(copia + "-journal"), giornale);
        const QStringList messi = QDir(radice.env().RootPath + "/Paxoria").entryList({"ArkPaxo.mdb-journal.*.estraneo"});
        ASSERT_EQ(messi.size(), 1);
        EXPECT_EQ(Impronta(radice.env().RootPath + "/Paxoria/" + messi[0]), giornale);
        EXPECT_FALSE(QFile::exists(utente() + "-journal"));
        tornate = ArchivioUfficio::Totale(ArchivioUfficio::Righe(*radice.env().UserDB));
        EXPECT_EQ(ArchivioUfficio::Righe(*radice.env().UserDB), attese);
    } else {
        // The repair question comes first; the repair ends the program.
        EXPECT_THROW(Avvia(), Sistema::ProgrammaTerminato);
        ASSERT_EQ(reg.messaggi.size(), 2u);
        EXPECT_EQ(reg.messaggi[0].testo, "Errore di apertura del database\n       Provare la riparazione?");
        const QString esito = reg.messaggi[1].testo;
        EXPECT_TRUE(esito.startsWith("      Database riparato!\n (Riavviare il programma)")) << esito.toStdString();
        EXPECT_FALSE(esito.contains("9223372036854775808")) << esito.toStdString();
        EXPECT_FALSE(esito.contains(RecuperoArchivio::kTabellaRitrovate)) << esito.toStdString();
        EXPECT_EQ(Impronta(base() + "OLD"), danneggiato);
        EXPECT_EQ(Impronta(base() + "DUE"), danneggiato);
        auto db = ArchiviProva::Apri(utente());
        const auto righe = ArchivioUfficio::Righe(*db);
        for (const auto& [tabella, n] : attese) EXPECT_EQ(righe.at(tabella), n) << tabella.toStdString();
        EXPECT_EQ(righe.count(RecuperoArchivio::kTabellaRitrovate), 0u);
        tornate = ArchivioUfficio::Totale(righe);
        // Every row that came back is the row that was written.
        EXPECT_EQ(db->Scalare("SELECT COUNT(*) FROM LIQ WHERE Nota = 'nota ' || NumVox || ' ' || ? AND S1 = 'riga ' || NumVox",
                              {QString(170, 'n')}).toInt(),
                  righe.at("LIQ"));
        const bool perse = ArchivioUfficio::Totale(attese) < ArchivioUfficio::Totale(u.righe);
        if (perse) EXPECT_TRUE(esito.contains(" righe recuperate")) << esito.toStdString();
        else EXPECT_EQ(esito, "      Database riparato!\n (Riavviare il programma)");
        db.reset();

        // The next start opens the archive without a question; the report
        // of the repair is still in the log.
        NuovoProcesso();
        reg.messaggi.clear();
        Avvia();
        EXPECT_TRUE(reg.messaggi.empty()) << reg.messaggi[0].testo.toStdString();
        EXPECT_TRUE(ArchiviProva::LeggiTesto(radice.env().RootPath + "/Upgrade.log").contains("Archivio riparato"));
    }
    std::fprintf(stderr, "[rows back] %s: %lld / %lld on intact pages (%lld written)\n", nome(danno), static_cast<long long>(tornate),
                 static_cast<long long>(ArchivioUfficio::Totale(attese)), static_cast<long long>(ArchivioUfficio::Totale(u.righe)));
    EXPECT_EQ(tornate, ArchivioUfficio::Totale(attese));
    // It writes.
    Dao::Database& db = *radice.env().UserDB;
    db.Execute("INSERT INTO LIQ (Kodip, TREK, Nota) VALUES (1, 'Dopo', 'scritta dopo')");
    EXPECT_EQ(Dao::InteroDi(db.Scalare("SELECT COUNT(*) FROM LIQ WHERE TREK = 'Dopo'")), 1);
}

INSTANTIATE_TEST_SUITE_P(Danni, RiparazioneAvvio,
                         ::testing::Values(Danno::DueFoglieLIQ, Danno::FogliaIndice, Danno::FogliaAnagrafe, Danno::FileTroncato,
                                           Danno::PrimaPagina, Danno::IntestazioneAzzerata, Danno::InternaLIQ, Danno::GiornaleEstraneo));

// In every operating mode the damaged archive meets the repair question
// before the mode's road opens it: refused, the program ends and the
// archive is as it was.
class RiparazioneNeiModi : public RadiceProgramma {};

TEST_F(RiparazioneNeiModi, TheQuestionComesBeforeAnyMode) {
    Ambiente& a = radice.env();
    const QString utente = a.RootPath + "/Paxoria/ArkPaxo.mdb";
    QDir().mkpath(a.RootPath + "/Paxoria");
    QTemporaryDir condivisa;
    for (const char* modo : {"stand-alone", "suite login", "file share", "server"}) {
        SCOPED_TRACE(modo);
        QByteArray dati = ufficio().dati;
        dati.replace(100, ufficio().dimensione - 100, QByteArray(ufficio().dimensione - 100, '\x5a'));
        ArchiviProva::ScriviFile(utente, dati);
        const QString m = modo;
        if (m == "suite login") {
            QDir().mkpath(a.RootPath + "/PrgPax");
            QFile::copy(a.ArchivioVuoto, a.RootPath + "/PrgPax/ArkVuoto.mdb");
        } else if (m == "file share") {
            QFile::remove(a.RootPath + "/PrgPax/ArkVuoto.mdb");
            ArchiviProva::ScriviFile(a.RootPath + "/Varnelo.ini", QStringLiteral("[Rete]\r\nSQL=PC1\r\n[Mounts]\r\nPC1=%1\r\n").arg(condivisa.path()).toUtf8());
        } else if (m == "server") {
            QFile::remove(a.RootPath + "/Varnelo.ini");
            Registro::ScriviValore("Software\\ReteVrnPostGre", "PRGPAX", "127.0.0.1:1");
        }
        const QStringList prima = ArchiviProva::Elenco(a.RootPath + "/Paxoria");
        reg.messaggi.clear();
        reg.Rispondi(Sistema::Risposta::Annulla);
        EXPECT_THROW(Avvia(), Sistema::ProgrammaTerminato);
        ASSERT_EQ(reg.messaggi.size(), 1u);
        EXPECT_EQ(reg.messaggi[0].testo, "Errore di apertura del database\n       Provare la riparazione?");
        EXPECT_EQ(Avvio::ModoScelto(), Avvio::Modo::Nessuno);
        EXPECT_EQ(ArchiviProva::Elenco(a.RootPath + "/Paxoria"), prima);
    }
}

}  // namespace
