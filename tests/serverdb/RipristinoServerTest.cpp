// The service page's restore of the server database as the clerk presses
// it, on the pen-drive road (the backup-set window the real one) and the
// floppy road: what ends the program and what leaves it running.
#include "ServerCopiaProva.h"

#include "frame/MenuBase.h"
#include "platform/VRDesktop.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

using namespace ServerCopiaProva;

// A suite of its own, so it runs beside the other server suites.
class ServerRipristinoPagina : public ServerCopia {};

// The program's desktop with the service page open on it, as the menu
// opens it.
class PaginaServizio {
public:
    explicit PaginaServizio(Ambiente& a) : a_(a), vecchi_(MenuBase::Servizi()) {
        principale_.resize(800, 600);
        auto* area = new QMdiArea(&principale_);
        principale_.setCentralWidget(area);
        desktop_ = std::make_unique<VRDesktop>(area);
        desktop_->RegisterMainWindow(&principale_);
        a_.DesktopControl = desktop_.get();
        DiskService::Registra();
        principale_.show();
        MenuBase::Servizi().PaginaServizio(pagina_);
    }
    ~PaginaServizio() {
        a_.DesktopControl = nullptr;
        MenuBase::ImpostaServizi(vecchi_);
    }
    PaginaServizio(const PaginaServizio&) = delete;
    PaginaServizio& operator=(const PaginaServizio&) = delete;
    // Clicks "Ripristino archivio di backup"; True when the program closed
    // its windows (the page among them) to end.
    bool Ripristino() {
        auto* p = dynamic_cast<DiskService::Finestra*>(pagina_);
        if (!p) {
            ADD_FAILURE() << "no service page";
            return false;
        }
        QTest::mouseClick(p->B1(0), Qt::LeftButton);
        const auto aperte = desktop_->Windows();
        return std::find(aperte.begin(), aperte.end(), pagina_) == aperte.end();
    }

private:
    Ambiente& a_;
    MenuBase::ServiziMenu vecchi_;
    QMainWindow principale_;
    std::unique_ptr<VRDesktop> desktop_;
    VRFinestra* pagina_ = nullptr;
};

// While it lives, drives the backup-set window itself once it shows
// (looked for at every turn of the event loop, however long the restore
// takes to show it; never after the restore is over): the medium's folder
// added through "Aggiungi cartella..." and its folder dialog, then
// "Continua". A window not as expected is closed, which abandons the
// restore, so the test fails rather than waits.
class ContinuaSulSupporto {
public:
    explicit ContinuaSulSupporto(const QString& cartella) : cartella_(cartella) {
        QObject::connect(&guardia_, &QTimer::timeout, [this] { guida(); });
        guardia_.start(20);
    }
    ContinuaSulSupporto(const ContinuaSulSupporto&) = delete;
    ContinuaSulSupporto& operator=(const ContinuaSulSupporto&) = delete;

private:
    void guida() {
        auto* finestra = QApplication::activeModalWidget();
        if (!finestra) return;
        guardia_.stop();
        QPushButton *aggiungi = nullptr, *continua = nullptr;
        for (QPushButton* b : finestra->findChildren<QPushButton*>()) {
            if (b->text() == "Aggiungi cartella...") aggiungi = b;
            if (b->text() == "Continua") continua = b;
        }
        if (!aggiungi || !continua) {
            finestra->close();
            return;
        }
        QTimer::singleShot(0, [cartella = cartella_] {
            auto* dialogo = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialogo) {
                if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
                return;
            }
            dialogo->setDirectory(QFileInfo(cartella).absolutePath());
            dialogo->selectFile(QFileInfo(cartella).fileName());
            QMetaObject::invokeMethod(dialogo, "accept");
        });
        aggiungi->click();
        auto* elenco = finestra->findChild<QComboBox*>();
        if (!elenco || !elenco->currentText().startsWith(cartella_)) {
            finestra->close();
            return;
        }
        continua->click();
    }

    QString cartella_;
    QTimer guardia_;
};

// The service page's restore on either road, as the clerk presses it:
// only a restore that was done ends the program; one declined (Enter),
// refused (a set cut short) or failed says so, and the page and the
// program stay, with the server as it was. On the pen-drive road the
// backup-set window is the real one.
TEST_F(ServerRipristinoPagina, OnlyARestoreThatWasDoneEndsTheProgramOnEitherRoad) {
    radice.env().DirittoA00 = true;
    DiskService::Servizi s = DiskService::ImpostaServizi({});
    const QString cartella = supporto.path();
    s.ScegliSupporto = [cartella](const QString&) { return cartella; };
    DiskService::ImpostaServizi(s);
    const NewCopyForm::Finestra hook = NewCopyForm::ImpostaFinestra({});
    // Other computers logged in: the page says so and why, naming who,
    // and nothing else happens.
    {
        auto controllo = ServerProva::Connetti("Varnelo");
        const auto id = controllo->Interroga("WITH b AS (INSERT INTO \"BLOK\" (\"TREK\", \"Computer\", \"Utente\", \"Procedura\") VALUES "
                                             "('LOGIN', 'PC1', 'MARIO', 'PRGLIQ'), ('LOGIN', 'PC2', 'ANNA', 'PRGLIQ') RETURNING \"ID\"), "
                                             "n AS (INSERT INTO \"Connect\" (\"BlokID\") SELECT \"ID\" FROM b) SELECT \"ID\" FROM b");
        // Their programs, alive: a connection holding both signs of life.
        auto vivi = ServerProva::Connetti("Varnelo");
        for (const auto& riga : id.righe) vivi->Esegui(ServerProva::TieniVivo(riga[0].toLongLong()));
        PaginaServizio pagina(radice.env());
        reg.messaggi.clear();
        EXPECT_FALSE(pagina.Ripristino());
        ASSERT_EQ(reg.messaggi.size(), 1u) << Diagnosi();
        EXPECT_EQ(reg.messaggi[0].testo.toStdString(),
                  DiskService::TestoAltriComputerCollegati({"MARIO (su PC1)", "ANNA (su PC2)"}).toStdString());
        EXPECT_TRUE(reg.messaggi[0].testo.startsWith(QString::fromUtf8(DiskService::kAltriComputerCollegati)));
        EXPECT_EQ(reg.messaggi[0].titolo, "Server occupato");
        controllo->Esegui("DELETE FROM \"BLOK\" WHERE \"TREK\" = 'LOGIN'");
        controllo->Esegui("DELETE FROM \"Connect\"");
    }
    for (const char* strada : {"PENDRIVE", "FLOPPY"}) {
        SCOPED_TRACE(strada);
        const bool penDrive = QByteArray(strada) == "PENDRIVE";
        Library::WriteRegistryValue("LocalPC", "Backup", strada);
        if (!radice.env().UserDB) PGLibreria::CollegaTabellePostGre();
        const auto prima = Conteggi("PRGPAX");
        QString set;
        QByteArray dump;
        if (penDrive) {
            set = Backup();
            ASSERT_FALSE(set.isEmpty());
            dump = DumpDelSet(set);
        } else {
            DiskService::Compress();
            dump = Leggi(QDir(cartella).filePath("PRGLIQ"));
        }
        ASSERT_TRUE(dump.contains("PostgreSQL database dump complete")) << Diagnosi();
        const auto metti = [&](const QByteArray& d) {
            if (penDrive) SostituisciDump(set, d);
            else Scrivi(QDir(cartella).filePath("PRGLIQ"), d);
        };
        CambiaDati();
        const auto cambiati = Conteggi("PRGPAX");
        conservati = Conservati();
        struct Caso {
            const char* nome;
            std::function<void()> prepara;
            QString detto;   // the start of the last message, or of the status line
        } casi[] = {
            {"declined", [&] { reg.RispondiPredefinita(); }, "Ripristino annullato: il database del server non è stato modificato."},
            {"refused", [&] { metti(dump.left(dump.indexOf("COPY public.\"TGenerica\"") + 3000)); },
             "La copia di sicurezza non può essere ripristinata: "},
            {"failed",
             [&] {
                 metti(dump);
                 CopiaServer::ImpostaGuasto([](const QString& p) {
                     if (p == "ripristino") throw std::runtime_error("guasto");
                 });
             },
             "Il ripristino del database non è riuscito."},
        };
        for (const Caso& c : casi) {
            SCOPED_TRACE(c.nome);
            PaginaServizio pagina(radice.env());
            reg.messaggi.clear();
            radice.env().UltimaConferma.clear();
            reg.Rispondi(Sistema::Risposta::Si);
            c.prepara();
            {
                std::optional<ContinuaSulSupporto> guida;
                if (penDrive) guida.emplace(cartella);
                EXPECT_FALSE(pagina.Ripristino()) << Diagnosi();
            }
            reg.RispondiPredefinita(false);
            CopiaServer::ImpostaGuasto({});
            const QString detto = reg.messaggi.empty() || reg.messaggi.back().pulsanti != Sistema::Pulsanti::OK
                                      ? radice.env().UltimaConferma
                                      : UltimoMessaggio();
            EXPECT_TRUE(detto.startsWith(c.detto)) << Diagnosi();
            ComeEra(cambiati);
        }
        PaginaServizio pagina(radice.env());
        reg.messaggi.clear();
        reg.Rispondi(Sistema::Risposta::Si);
        {
            std::optional<ContinuaSulSupporto> guida;
            if (penDrive) guida.emplace(cartella);
            EXPECT_TRUE(pagina.Ripristino()) << Diagnosi();
        }
        EXPECT_TRUE(UltimoMessaggio().startsWith("Ripristino eseguito")) << Diagnosi();
        EXPECT_FALSE(radice.env().UserDB);
        EXPECT_EQ(Conteggi("PRGPAX"), prima);
    }
    NewCopyForm::ImpostaFinestra(hook);
}

}  // namespace
