// The office's server restarted again and again while computers save mask
// 30 and the suspensions calendar, from real processes. A save whose
// connection goes on its way tells the clerk saved or not saved (or that it
// cannot know), at once or at the next start when the program had to end;
// each computer checks every such message against what the server then
// holds of its own box or its own days, and keeps believing only what a
// save told done. In the end the server holds exactly what those saves
// left: none lost, none doubled, none told "not saved" that was.
#include "inps/DSINPS_86_88.h"
#include "inps/INPS_DS22.h"
#include "inps/SupportoComputer.h"

#include "platform/Odbc.h"
#include "staff/RigheCaricate.h"
#include "staff/SupportoAnagrafe.h"
#include "support/ComputerFigli.h"
#include "support/ProvaLunga.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>

namespace {

using namespace ArchivioCampione;
using DSINPS_86_88::CampoCalendario;

constexpr int kDipendenteRiavvii = kNeri;
const char* const kCaselleRiavvii[] = {"DX1", "DX2", "DX3"};

// What the clerk is told of a save, sorted by what it means.
enum class Detto { Fatto, Rifiutato, Salvato, NonSalvato, Ignoto, Chiusura };

Detto Leggi(const QString& t) {
    if (t == RigheCaricate::MessaggioCambiati() || t == RigheCaricate::MessaggioOccupato()) return Detto::Rifiutato;
    if (t.contains(QLatin1String("al prossimo avvio la procedura dira'"))) return Detto::Chiusura;
    if (t.contains(QLatin1String("era arrivata al server"))) return Detto::Salvato;
    if (t.contains(QLatin1String("non e' arrivata al server")) || t.contains(QLatin1String("non era arrivata al server")) ||
        t.contains(QLatin1String("non e' stata eseguita")) || t.contains(QLatin1String("non e' stato salvato")))
        return Detto::NonSalvato;
    return Detto::Ignoto;
}

// One computer: a window of mask 30 owning box LIQ_FIGLIO_INDICE and one of
// the suspensions calendar owning days of its own, a change in each per
// round, until the file LIQ_FIGLIO_FINE appears. A program the loss ended
// starts again (as the clerk does) and hears the next start's word. Prints
// "CASELLA box value", "GIORNO note day" of what it believes stored, and
// how many saves it was told of each kind.
class RiavviiFiglio : public AnagrafeFixture {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("LIQ_FIGLIO_RIAVVII") != QLatin1String("1")) GTEST_SKIP() << "run only as a second process";
        attivo_ = true;
        senzaCampione = true;
        AnagrafeFixture::SetUp();
        INPS_DS22::RegistraAzioni();
        DSINPS_86_88::RegistraAzioniCalendari();
        gestore_ = Odbc::ImpostaGestorePerdita(PGLibreria::GestisciConnessionePersa);
        riconnessione_ = Odbc::ImpostaRiconnessione(PGLibreria::RiprendiConnessione);
        PGLibreria::ImpostaAttesaRiconnessione(60000);
        genitore_ = Apri(14, vistaGenitore_);
        ASSERT_TRUE(Avvia());
    }
    void TearDown() override {
        if (!attivo_) return;
        figlie.clear();
        calendario_.reset();
        genitore_.reset();
        computer_.Scollega(env());
        Odbc::ImpostaGestorePerdita(gestore_);
        Odbc::ImpostaRiconnessione(riconnessione_);
        Odbc::DimenticaPerdita();
        AnagrafeFixture::TearDown();
    }

    // A start of the program, tried until the server answers; the word of
    // a save the last run could not finish telling about.
    bool Avvia() {
        QElapsedTimer attesa;
        attesa.start();
        while (!computer_.CollegaServer(env())) {
            if (attesa.elapsed() > 120000) return false;
            QThread::msleep(300);
        }
        const size_t prima = messaggi().size();
        RigheCaricate::EsitoInSospeso(utente());
        parolaDellAvvio_ = messaggi().size() > prima ? messaggi().back().testo : QString();
        return true;
    }
    void Riavvia() {
        figlie.clear();
        figlieViste.clear();
        calendario_.reset();
        computer_.Scollega(env());
        ASSERT_TRUE(Avvia());
    }

    // A read of the test's own (the clerk looking), done again on new
    // connections while the server is restarting.
    template <typename F>
    auto Leggendo(F&& f) -> decltype(f()) {
        for (int tentativo = 0;; ++tentativo) {
            try {
                return f();
            } catch (const std::exception&) {
                if (tentativo > 300) throw;
                Odbc::DimenticaPerdita();
                QThread::msleep(300);
                try {
                    PGLibreria::RiconnettiServer();
                } catch (const std::exception&) {
                }
            }
        }
    }

    // What the server holds now of this computer's box and days.
    QString CasellaSulServer() {
        const auto righe = TabellaLIQ(utente()).Seleziona(TabellaLIQ::Filtro().kodip(kDipendenteRiavvii).trek("DS8688"));
        if (righe.empty()) return QString();
        const RigaLIQ& r = righe.front();
        return TestoOVuoto(indice_ == 0 ? r.S1 : indice_ == 1 ? r.S2 : r.S3);
    }
    std::map<QString, QDate> GiorniSulServer() {
        std::map<QString, QDate> v;
        for (const RigaLIQ& r : TabellaLIQ(utente()).Seleziona(TabellaLIQ::Filtro().kodip(DSINPS_86_88::KodipSospensioni).trek("SOS")))
            if (TestoOVuoto(r.Nota).startsWith(QStringLiteral("c%1n").arg(indice_))) v[TestoOVuoto(r.Nota)] = r.DX1;
        return v;
    }

    // The two windows of a round, each with its change typed.
    void ApriGiro(int giro) {
        figlie.clear();
        figlieViste.clear();
        calendario_.reset();
        genitore_->Data().Clear();
        genitore_->Data().Add("KODIP", kDipendenteRiavvii);
        genitore_->Data().Add("Codice", QStringLiteral("NERI GIULIA"));
        const size_t detti = messaggi().size();
        if (!ApriFiglia(*genitore_, 30)) {
            // The server went while the window read what it shows: the clerk
            // was told, and opens it again.
            EXPECT_EQ(messaggi().size(), detti + 1) << "a window that did not open says why";
            aperta_ = false;
            return;
        }
        aperta_ = true;
        Esegui(*figlie.back());
        nuova_ = QStringLiteral("c%1g%2").arg(indice_).arg(giro);
        figlie.back()->SetStrFast(QString::fromLatin1(kCaselleRiavvii[indice_]), nuova_);

        calendario_ = Apri(22, vistaCalendario_);
        Mask& c = *calendario_;
        // Adds a day while it has fewer than three, else moves one.
        if (giorni_.size() < 3) {
            nota_ = QStringLiteral("c%1n%2").arg(indice_).arg(giro);
            dopo_ = QDate(2013 + indice_, 1, 2).addDays((giro * 5) % 350);
            int k = 1;
            while (!Testo(c, CampoCalendario(k, 1)).isEmpty()) ++k;
            c.SetStrFast(CampoCalendario(k, 4), nota_);
            c.SetStrFast(CampoCalendario(k, 1), DataTesto::Italiana(dopo_));
            c.SetStrFast(CampoCalendario(k, 2), DataTesto::Italiana(dopo_));
            return;
        }
        auto it = giorni_.begin();
        std::advance(it, QRandomGenerator::global()->bounded(static_cast<int>(giorni_.size())));
        nota_ = it->first;
        dopo_ = it->second.addDays(it->second.day() % 2 == 0 ? 1 : -1);
        for (int k = 1; k <= DSINPS_86_88::RigheCalendario; ++k) {
            if (Testo(c, CampoCalendario(k, 4)) != nota_) continue;
            c.SetStrFast(CampoCalendario(k, 1), DataTesto::Italiana(dopo_));
            c.SetStrFast(CampoCalendario(k, 2), DataTesto::Italiana(dopo_));
        }
    }

    // What the save of window `casella` (else the calendar) was told, and
    // the belief changed only as it says; a message saying saved or not
    // saved is checked against the server.
    void Rileva(bool casella, Detto detto) {
        ++conti_[detto];
        const QString ora = casella ? Leggendo([&] { return CasellaSulServer(); }) : QString();
        const std::map<QString, QDate> giorni = casella ? std::map<QString, QDate>{} : Leggendo([&] { return GiorniSulServer(); });
        std::map<QString, QDate> fatti = giorni_;
        fatti[nota_] = dopo_;
        switch (detto) {
            case Detto::Fatto:
            case Detto::Salvato:
                if (detto == Detto::Fatto) AnnotaFatta();
                if (casella) {
                    EXPECT_EQ(ora.toStdString(), nuova_.toStdString()) << "told saved";
                    casella_ = nuova_;
                } else {
                    EXPECT_EQ(giorni, fatti) << "told saved";
                    giorni_ = fatti;
                }
                break;
            case Detto::Rifiutato:
            case Detto::NonSalvato:
                if (casella) EXPECT_EQ(ora.toStdString(), casella_.toStdString()) << "told not saved";
                else EXPECT_EQ(giorni, giorni_) << "told not saved";
                break;
            case Detto::Ignoto:
            case Detto::Chiusura:
                // The clerk looks: what is there is what he believes.
                if (casella) casella_ = ora;
                else giorni_ = giorni;
                break;
        }
    }

    // A save done without a word, told to the parent (which restarts the
    // server only after one): a line more in this computer's own file.
    void AnnotaFatta() {
        QFile f(QStringLiteral("%1/fatte-%2").arg(QFileInfo(qEnvironmentVariable("LIQ_FIGLIO_FINE")).path()).arg(indice_));
        if (f.open(QIODevice::Append)) f.write("fatta\n");
    }

    // Saves one window; true when the program went on.
    bool Salva(bool casella) {
        Mask& m = casella ? *figlie.back() : *calendario_;
        m.ExitError = false;
        const size_t prima = messaggi().size();
        try {
            Customs::EseguiCustom(m, casella ? 484 : 458);
        } catch (const Sistema::ProgrammaTerminato&) {
            const Detto detto = messaggi().size() > prima ? Leggi(messaggi().back().testo) : Detto::Ignoto;
            ++finite_;
            Riavvia();
            // The next start tells what became of a save it kept.
            Rileva(casella, detto == Detto::Chiusura && !parolaDellAvvio_.isEmpty() ? Leggi(parolaDellAvvio_) : detto);
            return false;
        }
        if (messaggi().size() == prima) {
            EXPECT_FALSE(m.ExitError);
            Rileva(casella, Detto::Fatto);
        } else {
            QStringList detti;
            for (size_t i = prima; i < messaggi().size(); ++i) detti << messaggi()[i].testo;
            EXPECT_EQ(messaggi().size(), prima + 1) << "one message: " << detti.join("\n---\n").toStdString();
            Rileva(casella, Leggi(messaggi().back().testo));
        }
        return true;
    }

    bool attivo_ = false;
    ComputerFiglio computer_;
    VistaProva vistaGenitore_, vistaCalendario_;
    std::unique_ptr<Mask> genitore_, calendario_;
    Odbc::GestorePerdita gestore_;
    Odbc::Riconnessione riconnessione_;
    QString parolaDellAvvio_;
    int indice_ = 0;
    QString casella_, nuova_;
    std::map<QString, QDate> giorni_;
    QString nota_;
    QDate dopo_;
    std::map<Detto, int> conti_;
    int finite_ = 0;
    bool aperta_ = false;
};

TEST_F(RiavviiFiglio, Lavora) {
    ServerProva::ServiziRegistrazione comeNelProgramma;
    indice_ = qEnvironmentVariableIntValue("LIQ_FIGLIO_INDICE");
    const QString fine = qEnvironmentVariable("LIQ_FIGLIO_FINE");
    ComputerFigli::PrimaDelVia();
    for (int giro = 0; !QFile::exists(fine); ++giro) {
        try {
            ApriGiro(giro);
        } catch (const Sistema::ProgrammaTerminato&) {
            // The server went while the windows read: the program starts again.
            Riavvia();
            continue;
        }
        ASSERT_FALSE(HasFatalFailure());
        if (!aperta_) continue;
        const bool casellaPrima = QRandomGenerator::global()->bounded(2) == 0;
        if (Salva(casellaPrima)) Salva(!casellaPrima);
        ASSERT_FALSE(HasFatalFailure());
    }
    if (!casella_.isEmpty()) std::printf("CASELLA %s %s\n", kCaselleRiavvii[indice_], casella_.toUtf8().constData());
    for (const auto& [nota, giorno] : giorni_)
        std::printf("GIORNO %s %s\n", nota.toUtf8().constData(), giorno.toString(Qt::ISODate).toUtf8().constData());
    std::printf("FATTE %d\nRIFIUTATE %d\nSALVATE %d\nNONSALVATE %d\nIGNOTE %d\nFINITE %d\n", conti_[Detto::Fatto],
                conti_[Detto::Rifiutato], conti_[Detto::Salvato], conti_[Detto::NonSalvato], conti_[Detto::Ignoto] + conti_[Detto::Chiusura],
                finite_);
}

class ServerRiavviiDuranteSalvataggi : public SulServer<AnagrafeFixture> {
protected:
    void SetUp() override {
        if (ServerProva::Disponibile() && qEnvironmentVariable("LIQ_PG_DIR").isEmpty()) GTEST_SKIP() << "no test cluster of our own to restart";
        SulServer::SetUp();
    }
};

TEST_F(ServerRiavviiDuranteSalvataggi, EveryMessageAfterALostConnectionIsTrue) {
    // One box of mask 30 each.
    const int computer = ProvaLunga() ? 3 : 2;
    const int riavvii = Ripetizioni(3, 20);
    QTemporaryDir cartella;
    const QString fine = cartella.path() + "/fine";
    // The saves the computers did without a word so far, as they note them.
    const auto fatte = [&] {
        qsizetype n = 0;
        for (int i = 0; i < computer; ++i) {
            QFile f(QStringLiteral("%1/fatte-%2").arg(cartella.path()).arg(i));
            if (f.open(QIODevice::ReadOnly)) n += f.readAll().count('\n');
        }
        return n;
    };
    // Waits for a save done after the `dopo` already seen (a slow machine
    // takes as long as it takes); false when none came in three minutes.
    const auto unaFattaOltre = [&](qsizetype dopo) {
        QElapsedTimer attesa;
        attesa.start();
        while (fatte() <= dopo) {
            if (attesa.elapsed() > 180000) return false;
            QThread::msleep(50);
        }
        return true;
    };
    std::atomic<int> riusciti{0};
    std::atomic<bool> senzaSalvataggi{false};
    std::thread server([&] {
        // Each restart follows a save done since the one before, so the
        // computers work between any two; it falls at a varied moment of
        // the saves that follow.
        qsizetype viste = 0;
        for (int i = 0; i < riavvii && !senzaSalvataggi; ++i) {
            if (!unaFattaOltre(viste)) {
                senzaSalvataggi = true;
                break;
            }
            QThread::msleep(static_cast<unsigned long>(QRandomGenerator::global()->bounded(0, 300)));
            if (ServerProva::Riavvia()) ++riusciti;
            viste = fatte();
        }
        // And one save after the last restart, before the work ends.
        if (!senzaSalvataggi && !unaFattaOltre(viste)) senzaSalvataggi = true;
        QFile f(fine);
        f.open(QIODevice::WriteOnly);
    });
    const auto uscite = ComputerFigli::Esegui(computer, QStringLiteral("RiavviiFiglio.Lavora"), [&](int i, QProcessEnvironment& e) {
        e.insert(QStringLiteral("LIQ_FIGLIO_RIAVVII"), QStringLiteral("1"));
        e.insert(QStringLiteral("LIQ_FIGLIO_SERVER"), QStringLiteral("1"));
        e.insert(QStringLiteral("LIQ_FIGLIO_INDICE"), QString::number(i));
        e.insert(QStringLiteral("LIQ_FIGLIO_FINE"), fine);
    });
    server.join();
    EXPECT_FALSE(senzaSalvataggi.load()) << "the computers stopped saving";
    EXPECT_EQ(riusciti.load(), riavvii);

    QStringList caselle, giorni;
    std::map<std::string, int> conti;
    for (const QString& uscita : uscite) {
        caselle << ComputerFigli::Righe(uscita, "CASELLA");
        giorni << ComputerFigli::Righe(uscita, "GIORNO");
        for (const char* nome : {"FATTE", "RIFIUTATE", "SALVATE", "NONSALVATE", "IGNOTE", "FINITE"}) conti[nome] += ComputerFigli::Numero(uscita, nome);
    }
    // What the server holds, read afresh.
    auto procedura = ServerProva::Connetti("PRGPAX");
    const Odbc::Risultato righe =
        procedura->Interroga("SELECT s1, s2, s3 FROM \"LIQ\" WHERE kodip = ? AND trek = 'DS8688' ORDER BY id", {kDipendenteRiavvii});
    EXPECT_LE(righe.righe.size(), 1u) << "one row of mask 30";
    QStringList sulServer;
    if (!righe.righe.empty())
        for (int k = 0; k < 3; ++k)
            if (!righe.righe[0][k].toString().isEmpty()) sulServer << QStringLiteral("%1 %2").arg(QLatin1String(kCaselleRiavvii[k]), righe.righe[0][k].toString());
    caselle.sort();
    EXPECT_EQ(sulServer.join(", ").toStdString(), caselle.join(", ").toStdString());
    QStringList giorniSulServer;
    for (const auto& r : procedura
                             ->Interroga("SELECT nota, CAST(CAST(dx1 AS date) AS text) FROM \"LIQ\" WHERE kodip = 29999 AND trek = 'SOS'")
                             .righe)
        giorniSulServer << QStringLiteral("%1 %2").arg(r[0].toString(), r[1].toString());
    giorniSulServer.sort();
    giorni.sort();
    EXPECT_EQ(giorniSulServer.join(", ").toStdString(), giorni.join(", ").toStdString());
    for (const auto& [nome, n] : conti) RecordProperty(nome, n);
    EXPECT_GT(conti["FATTE"], 0);
    // A restart of a second or two is waited for: no program ended.
    EXPECT_EQ(conti["FINITE"], 0);
}

}  // namespace
