#include "forms/PreparaLIQ.h"

#include "calc/Preparazione.h"
#include "forms/StampaLIQ.h"
#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/Library.h"
#include "frame/RegistrazioneInterrotta.h"
#include "frame/Servizio.h"
#include "masks/Mask.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "staff/DataTesto.h"
#include "staff/EstrazioneLIQ.h"
#include "staff/FamiglieLavoro.h"
#include "staff/GESAR.h"
#include "staff/TabellaLIQ.h"

#include <cmath>

namespace PreparaLIQ {

namespace {

Dao::Database& Archivio(const std::unique_ptr<Dao::Database>& db, const char* nome) {
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("%1 not open").arg(QLatin1String(nome)));
    return *db;
}

// A mask field read as a whole number: what cannot be read as a number is
// 0, a fraction goes to the nearest whole number (halves to even).
int Intero(const QVariant& v) {
    if (Dao::IsNull(v)) return 0;
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) return 0;
    return static_cast<int>(std::nearbyint(d));
}

}  // namespace

QString EtichettaVoce(int numero, const std::function<QVariant(const QString&)>& campo) {
    for (int i = 1; i <= 15; ++i)
        if (Intero(campo(QStringLiteral("T%1").arg(i))) == numero) return QStringLiteral("ET%1").arg(i);
    return QStringLiteral("ET1");
}

bool ControlloOreRidotte(const QString& qualifica) {
    Ambiente& env = Ambiente::Corrente();
    return ControlloOreRidotte(Archivio(env.UserDB, "User DataBase"), Archivio(env.DatabaseLIQ, "LIQ.mdb"), qualifica);
}

bool ControlloOreRidotte(Dao::Database& userDB, Dao::Database& dbLIQ, const QString& qualifica) {
    const int ore = GESAR::OreSettimanaliQualifica(userDB, qualifica);
    auto rs = dbLIQ.OpenRecordset(
        QStringLiteral("SELECT Ore FROM LIQ WHERE FLIK = ? AND TREK = 'Retr' ORDER BY %1").arg(dbLIQ.NomeColonnaChiave()),
        {FamiglieLavoro::CasoCalcolo});
    for (; !rs->Eof(); rs->MoveNext())
        if (rs->Numero(QStringLiteral("Ore")) < ore) return true;
    return false;
}

// ---- The print road -----------------------------------------------------------

namespace {

// The staff code the staff record handed down to the settlement choice.
int kodipDellaScelta(Mask& scelta) {
    Mask* genitore = scelta.ParentMask();
    if (!genitore || !genitore->Data().Exists(QStringLiteral("Kodip"))) return 0;
    const QVariant v = genitore->Data().Member(QStringLiteral("Kodip"));
    return v.typeId() == QMetaType::QString ? static_cast<int>(Mask::ParseNumberText(v.toString()))
                                            : static_cast<int>(Dao::InteroDi(v));
}

RigaLIQ testata(Dao::Database& dbLIQ, int kodip, int numero) {
    const auto t = TabellaLIQ(dbLIQ).Prima(EstrazioneLIQ::FiltroTestata(kodip, numero));
    if (!t) throw Dao::DaoError(Dao::ErrNessunRecordCorrente, QStringLiteral("Settlement %1 has no header row").arg(numero));
    return *t;
}

const QString kModuloProdotto = QStringLiteral("Il modulo e' stato prodotto, ma lo stato \"stampato\" della liquidazione non e' stato "
                                               "registrato");

// The printed state written once the form is made. The form is there
// whatever becomes of the write, and the clerk is never told otherwise: a
// write that fails says what was not recorded. Over the server a lost
// connection is waited for as a save waits for it, and the state is then
// written again once (the same row with the same values, whether or not the
// first write reached the server). False when it was not recorded.
bool segnaDopoLaStampa(Dao::Database& userDB, Dao::Database& dbLIQ, int kodip, int numero) {
    const RegistrazioneInterrotta::InCorso inCorso(QStringLiteral("lo stato \"stampato\" della liquidazione"));
    const auto avviso = [](const QString& testo) {
        Sistema::MsgBox(testo, Sistema::Pulsanti::OK, QStringLiteral("Stampa del modulo"), Sistema::Icona::Attenzione);
    };
    for (int prova = 1;; ++prova) {
        try {
            SegnaModuloStampato(userDB, dbLIQ, kodip, numero);
            return true;
        } catch (const Sistema::ProgrammaTerminato&) {
            throw;
        } catch (const std::exception& e) {
            const RegistrazioneInterrotta::Ripresa ripresa = RegistrazioneInterrotta::Riprendi();
            if (ripresa == RegistrazioneInterrotta::Ripresa::NonRiconnesso) {
                avviso(kModuloProdotto + QStringLiteral(": il server non risponde.\n\nLa procedura viene chiusa, come scelto: "
                                                        "stampare di nuovo il modulo dopo averla riavviata."));
                Library::TerminaDopoGuasto();
            }
            if (ripresa == RegistrazioneInterrotta::Ripresa::Riconnesso && prova == 1) continue;
            const auto* d = dynamic_cast<const Dao::DaoError*>(&e);
            QString motivo;
            if (ripresa != RegistrazioneInterrotta::Ripresa::NessunaPerdita)
                motivo = QStringLiteral("la connessione al server si e' interrotta di nuovo");
            else if (d && Dao::EOccupato(*d))
                motivo = QStringLiteral("l'archivio era occupato da un'altra registrazione");
            else
                motivo = Dao::MotivoPerUfficio(e);
            if (motivo.endsWith(QLatin1Char('.'))) motivo.chop(1);
            avviso(kModuloProdotto + QStringLiteral(": ") + motivo + QStringLiteral(".\n\nPer registrarlo, stampare di nuovo il modulo."));
            return false;
        }
    }
}

}  // namespace

bool PreparaEStampaModulo(int numero, bool* pronta) {
    if (pronta) *pronta = false;
    Mask* scelta = Ambiente::Corrente().CurrentMask;
    if (!scelta) {
        Sistema::MsgBox(QStringLiteral("Nessuna scelta della liquidazione aperta: il modulo non viene stampato."),
                        Sistema::Pulsanti::OK, QStringLiteral("ERRORE"));
        return false;
    }
    return PreparaEStampaModulo(*scelta, numero, pronta);
}

bool PreparaEStampaModulo(Mask& scelta, int numero, bool* pronta) {
    if (pronta) *pronta = false;
    Ambiente& env = Ambiente::Corrente();
    Dao::Database& userDB = Archivio(env.UserDB, "User DataBase");
    Dao::Database& dbLIQ = Archivio(env.DatabaseLIQ, "LIQ.mdb");
    const int kodip = kodipDellaScelta(scelta);
    if (!PreparaDati(kodip, numero)) return false;
    StampaLIQ::Contesto contesto = StampaLIQ::ContestoDellaScelta(scelta);
    bool annullata = false;
    if (!StampaLIQ::StampaModuloLIQ(contesto, numero, &annullata)) {
        // Only looked at: nothing is marked printed, yet the settlement's
        // rows are there for its documents.
        if (pronta) *pronta = annullata;
        return false;
    }
    if (pronta) *pronta = true;
    if (env.SoloLettura != 0) {
        // The print is right; only its state cannot go into an archive this
        // run may not write. Said plainly, not as an error.
        Sistema::MsgBox(QStringLiteral("Il modulo e' stato prodotto. Lo stato \"stampato\" della liquidazione non e' stato "
                                       "registrato: ") +
                            Libreria::MotivoSoloLettura() + QLatin1Char('.'),
                        Sistema::Pulsanti::OK, QStringLiteral("Stampa del modulo"), Sistema::Icona::Informazione);
        return true;
    }
    if (!segnaDopoLaStampa(userDB, dbLIQ, kodip, numero)) return true;
    AggiornaEtichettaStampa(scelta, userDB, dbLIQ, kodip, numero);
    return true;
}

bool PreparaDati(int kodip, int numero, double) { return Preparazione::RilevazioneDati(kodip, numero); }

void SegnaModuloStampato(Dao::Database& userDB, Dao::Database& dbLIQ, int kodip, int numero) {
    const RigaLIQ t = testata(dbLIQ, kodip, numero);
    Dao::InTransazione(userDB, [&] {
        // Under the staff member's lock, as every writer of his rows: two
        // computers printing the same settlement at once keep one row.
        TabelleCollegate::BloccaRecord(userDB, QStringLiteral("Anagrafe"), kodip);
        TabellaLIQ stati(userDB);
        const QString tipo = CampoStampato(userDB);
        std::optional<RigaLIQ> riga = stati.Prima(TabellaLIQ::Filtro().kodip(kodip).dx1(t.DX1).trek(tipo));
        if (!riga) {
            riga = RigaLIQ{};
            riga->Kodip = kodip;
            riga->TREK = tipo;
            riga->DX1 = t.DX1;
            riga->DX2 = t.DX2;
        }
        riga->S1 = DataTesto::Italiana(QDate::currentDate());
        riga->Nota = Servizio::LeggiModoLIQ(userDB);
        stati.Salva(*riga);
    });
}

void AggiornaEtichettaStampa(Mask& scelta, Dao::Database& userDB, Dao::Database& dbLIQ, int kodip, int numero) {
    const RigaLIQ t = testata(dbLIQ, kodip, numero);
    TabellaLIQ stati(userDB);
    // A later stage keeps its label.
    for (const QString& tipo : {CampoTrasmesso(userDB), CampoInviato(userDB)})
        if (stati.Esiste(TabellaLIQ::Filtro().kodip(kodip).dx1(t.DX1).trek(tipo))) return;
    const QString etichetta = EtichettaVoce(numero, [&scelta](const QString& campo) { return scelta.StrFast(campo); });
    const bool modoA = Servizio::LeggiModoLIQ(userDB) == QLatin1String("A");
    scelta.SetLabel(etichetta, (modoA ? QStringLiteral("Modulo LIQ stampato il ") : QStringLiteral("Modulo LIQ2 stampato il ")) +
                                   DataTesto::Italiana(QDate::currentDate()));
}

}  // namespace PreparaLIQ
