#include "frame/DatiScuolaUfficio.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/MSS.h"
#include "platform/Dao.h"
#include "platform/ProfiloIni.h"
#include "platform/Sistema.h"

#include <QDir>
#include <QHash>

#include <exception>

namespace DatiScuolaUfficio {

namespace {

ScritturaPers& scritturaPers() {
    static ScritturaPers s;
    return s;
}

bool vuoto(const QString& valore) { return valore.trimmed().isEmpty(); }

// The office's copy holds none of the school's settings: the values read
// at start (the name lines left aside, since they fall back on the
// school-data mask's rows) are all blank.
bool ufficioSenzaScuola() {
    const QString nomi[] = {QStringLiteral("NomeScuola"), QStringLiteral("IndirizzoScuola"), QStringLiteral("CittaScuola"),
                            QStringLiteral("NomeScuola1"), QStringLiteral("NomeScuola2")};
    for (const auto& [chiave, valore] : Libreria::VociDatiScuola()) {
        bool nome = false;
        for (const QString& n : nomi) nome = nome || chiave.compare(n, Qt::CaseInsensitive) == 0;
        if (!nome && !vuoto(valore)) return false;
    }
    return true;
}

// Every school key as the office's copy holds it now, by capital key.
QHash<QString, QString> copiaUfficio() {
    if (!Ambiente::Corrente().ReteV2) return Libreria::DatiScuolaDellArchivio(Ambiente::Corrente().DBUtente());
    QHash<QString, QString> voci;
    for (const auto& [chiave, valore] : Libreria::VociDatiScuola())
        voci.insert(chiave.toUpper(), Libreria::LeggiImpostazionePers(chiave));
    return voci;
}

// Where the office's copy is, after "in" in a sentence.
QString nelCopiaUfficio() {
    const Ambiente& a = Ambiente::Corrente();
    if (a.ReteV2) return QStringLiteral("nella tabella PERS del server");
    return QStringLiteral("nell'archivio dell'ufficio %1").arg(QDir::toNativeSeparators(a.ArchivioUtente));
}

void scrivi(const std::vector<std::pair<QString, QString>>& voci) {
    if (!Ambiente::Corrente().ReteV2) {
        Libreria::ScriviDatiScuolaNellArchivio(Ambiente::Corrente().DBUtente(), voci);
        return;
    }
    if (!scritturaPers()) throw Dao::DaoError(Dao::ErrGenerico, QStringLiteral("la tabella PERS del server non e' collegata"));
    scritturaPers()(voci);
}

}  // namespace

void ImpostaScritturaPers(ScritturaPers scrittura) { scritturaPers() = std::move(scrittura); }

void ProponiCopiaAllAvvio() {
    Ambiente& a = Ambiente::Corrente();
    if (!a.ReteV2 && !Libreria::DatiScuolaInArchivio()) return;
    // A start that could not read the office's copy knows nothing of it:
    // blank values it did not read are no reason to ask.
    if (a.DatiScuolaDaRileggere) return;
    if (!ufficioSenzaScuola()) return;
    const QString ini = Libreria::FileVarneloIni();
    std::vector<std::pair<QString, QString>> locali;
    for (const auto& voce : Libreria::DatiScuolaDelFile(ini))
        if (!vuoto(voce.second)) locali.push_back(voce);
    if (locali.empty()) return;
    const QString dove = Libreria::DoveDatiScuola();
    // The settings file is this computer's own in every mode: the answer
    // stays with the computer that gave it.
    if (ProfiloIni::LeggiValore(ini, QStringLiteral("Rete"), QString::fromLatin1(kChiaveRifiuto)) == dove) return;
    const QString mancano = QStringLiteral("I dati della scuola che i documenti stampano (funzione 3: codici, firme, sedi INPS "
                                           "e INAIL) mancano %1, che tutti i computer dell'ufficio leggono: i documenti "
                                           "stampano vuote quelle caselle.\nLe impostazioni di questo computer (%2) li hanno.")
                                .arg(nelCopiaUfficio(), QDir::toNativeSeparators(ini));
    if (a.SoloLettura != 0) {
        Sistema::MsgBox(mancano + QStringLiteral("\n\nQuesta procedura e' in sola lettura: li copia, al suo avvio, il computer "
                                                 "che registra, oppure la funzione 3 li inserisce."),
                        Sistema::Pulsanti::OK, QStringLiteral("DATI DELLA SCUOLA"), Sistema::Icona::Informazione);
        return;
    }
    const Sistema::Risposta r = Sistema::MsgBox(
        mancano + QStringLiteral("\n\nCopiarli ora %1, per tutti i computer dell'ufficio?\n\n"
                                 "Si (Invio): copiati ora (solo le caselle ancora vuote).\n"
                                 "No: non copiati, e la domanda non sara' piu' fatta su questo computer; "
                                 "si inseriscono con la funzione 3.")
                      .arg(nelCopiaUfficio()),
        Sistema::Pulsanti::SiNo, QStringLiteral("DATI DELLA SCUOLA"), Sistema::Icona::Domanda, Sistema::Risposta::Si);
    if (r != Sistema::Risposta::Si) {
        ProfiloIni::Scrivi(ini, QStringLiteral("Rete"), QString::fromLatin1(kChiaveRifiuto), dove);
        return;
    }
    QString perche;
    try {
        // A key the office's copy already fills is the office's and stays.
        const QHash<QString, QString> ufficio = copiaUfficio();
        std::vector<std::pair<QString, QString>> voci;
        for (const auto& [chiave, valore] : locali)
            if (vuoto(ufficio.value(chiave.toUpper()))) voci.emplace_back(chiave, valore);
        scrivi(voci);
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const std::exception& e) {
        // The archive's or the server's refusal in the office's words; its
        // own text (the statement, the SQLSTATE) goes to the log.
        perche = Dao::MotivoPerUfficio(e);
    }
    if (!perche.isNull()) {
        Libreria::SuonoSbagliato();
        Sistema::MsgBox(QStringLiteral("I dati della scuola non sono stati copiati %1: %2\n\nLa domanda sara' ripetuta al "
                                       "prossimo avvio; intanto si possono inserire con la funzione 3.")
                            .arg(nelCopiaUfficio(), perche),
                        Sistema::Pulsanti::OK, QStringLiteral("ERRORE"), Sistema::Icona::Errore);
        return;
    }
    Libreria::LeggiNomeScuola();
    Libreria::LeggiDatiScuola();
    MSS::Conferma(QStringLiteral("Dati della scuola copiati %1.").arg(nelCopiaUfficio()));
}

}  // namespace DatiScuolaUfficio
