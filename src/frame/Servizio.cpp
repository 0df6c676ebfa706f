#include "frame/Servizio.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/MSS.h"
#include "masks/Customs.h"
#include "masks/Mask.h"
#include "platform/Sistema.h"

#include <QDir>

#include <cmath>
#include <optional>

namespace Servizio {

namespace {

Dao::Database& ArchivioUtente() {
    auto& db = Ambiente::Corrente().UserDB;
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("User DataBase not open"));
    return *db;
}

// Alpha of the first row of the key; nothing when there is no row or the
// value is NULL.
std::optional<QString> Alpha(Dao::Database& userDB, const QString& chiave) {
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT * FROM TGenerica WHERE StCode1 = ?"), {chiave});
    if (rs->Eof()) return std::nullopt;
    const QVariant v = rs->Campo(QStringLiteral("Alpha"));
    if (Dao::IsNull(v)) return std::nullopt;
    return Dao::TestoDi(v);
}

}  // namespace

QString LeggiModoLIQ() { return LeggiModoLIQ(ArchivioUtente()); }

QString LeggiModoLIQ(Dao::Database& userDB) {
    // "C" is accepted by the mode mask and means the same as "A". A row
    // without a value says nothing either.
    const auto modo = Alpha(userDB, QStringLiteral("ModoLIQ"));
    if (!modo || *modo == QLatin1String("C")) return QStringLiteral("A");
    return *modo;
}

QString NomeStato(Dao::Database& userDB, const QString& base) {
    return LeggiModoLIQ(userDB) == QLatin1String("A") ? base : base + QLatin1Char('2');
}

QString LeggiAlphaTGenerica(const QString& chiave) { return Alpha(ArchivioUtente(), chiave).value_or(QString()); }

bool LeggiModoPag() { return LeggiModoPag(ArchivioUtente()); }

bool LeggiModoPag(Dao::Database& userDB) {
    const auto pag = Alpha(userDB, QStringLiteral("ModoPag"));
    return pag && *pag == QLatin1String("SI");
}

namespace {

// The value a numeric row takes: a number as it is; a text read as a
// number ("12,5", "1.234,5" or "12.5"; blanks around it ignored); an empty
// text or NULL as no value. A text that is no number raises error 13: it
// never goes into the numeric column as text.
QVariant valoreNumerico(const QString& chiave, const QVariant& valore) {
    if (Dao::IsNull(valore)) return valore;
    const int tipo = valore.typeId();
    if (tipo != QMetaType::QString && tipo != QMetaType::QByteArray && tipo != QMetaType::QChar) return valore;
    QString t = valore.toString().trimmed();
    if (t.isEmpty()) return QVariant::fromValue(nullptr);
    if (t.contains(QLatin1Char(','))) {
        t.remove(QLatin1Char('.'));
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    bool ok = false;
    const double numero = t.toDouble(&ok);
    if (!ok || !std::isfinite(numero))
        throw Dao::DaoError(13, QStringLiteral("Type mismatch: \"%1\" is not a number for the numeric setting %2")
                                    .arg(valore.toString(), chiave));
    return numero;
}

}  // namespace

void ScriviTGenerica(const QString& chiave, const QVariant& valore, const QString& tipo) {
    Dao::Database& db = ArchivioUtente();
    const bool numero = tipo.toLower() == QLatin1String("numero");
    // A setting is written whole from what the caller gives: should another
    // computer write the row between this read and this write, it is read
    // and written again.
    Dao::RiprovaSeConflitto(
        [&] {
            auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM TGenerica WHERE TGenerica.StCode1 = ?"), {chiave});
            if (!rs->Eof()) {
                rs->Edit();
                if (Dao::TestoDi(rs->Campo(QStringLiteral("StDesc"))).contains(QLatin1String("(a)")))
                    rs->SetCampo(QStringLiteral("Alpha"), Dao::IsNull(valore) ? valore : QVariant(Mask::ValueText(valore)));
                else
                    rs->SetCampo(QStringLiteral("Numero"), valoreNumerico(chiave, valore));
            } else {
                rs->AddNew();
                rs->SetCampo(QStringLiteral("StCode1"), chiave);
                if (numero) {
                    rs->SetCampo(QStringLiteral("StDesc"), chiave);
                    rs->SetCampo(QStringLiteral("Numero"), valoreNumerico(chiave, valore));
                } else {
                    rs->SetCampo(QStringLiteral("StDesc"), QStringLiteral("(a) ") + chiave);
                    rs->SetCampo(QStringLiteral("Alpha"), Dao::IsNull(valore) ? valore : QVariant(Mask::ValueText(valore)));
                }
                rs->SetCampo(QStringLiteral("Help"), QStringLiteral("x"));
            }
            rs->Update();
        },
        [] {});
}

namespace {

// The standard frames of the two masks, drawn sunken on the mask area
// (pixels), as the other standard pages draw theirs.
void cornice(Mask& m, int sinistra, int alto, int destra, int basso) {
    m.DrawOnMaskBox(Mask::DrawnBox{sinistra, alto, destra, basso, 10});
}

// Writes the row of the key as a text setting of the mode mask.
// Written whole: a row another computer wrote between the read and the
// write is read and written again.
void scriviRigaModo(Dao::Database& db, const QString& chiave, const QString& descrizione, const QString& valore) {
    Dao::RiprovaSeConflitto(
        [&] {
            auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM TGenerica WHERE StCode1 = ?"), {chiave});
            if (rs->Eof()) rs->AddNew();
            else rs->Edit();
            rs->SetCampo(QStringLiteral("StCode1"), chiave);
            rs->SetCampo(QStringLiteral("StDesc"), descrizione);
            rs->SetCampo(QStringLiteral("Alpha"), valore);
            rs->SetCampo(QStringLiteral("Numero"), 0);
            rs->SetCampo(QStringLiteral("Help"), QStringLiteral("x"));
            rs->Update();
        },
        [] {});
}

QString campo(Mask& m, const char* nome) { return Mask::ValueText(m.StrFast(QString::fromLatin1(nome))); }

}  // namespace

void IniziaModoOperativo(Mask& m) {
    m.SetPage(1);
    cornice(m, 5, 5, 650, 425);
    m.RefreshDC();
    m.SetStrFast(QStringLiteral("Risposta"), LeggiModoLIQ());
    m.SetStrFast(QStringLiteral("RP1"), LeggiModoPag() ? QStringLiteral("SI") : QStringLiteral("NO"));
}

void SalvaModoOperativo(Mask& m) {
    const QString risposta = campo(m, "Risposta");
    if (risposta != QLatin1String("A") && risposta != QLatin1String("B") && risposta != QLatin1String("C")) {
        Libreria::SuonoSbagliato();
        m.ExitError = true;
        return;
    }
    const QString rp1 = campo(m, "RP1");
    Dao::Database& db = ArchivioUtente();
    Dao::InTransazione(db, [&] {
        scriviRigaModo(db, QStringLiteral("ModoLIQ"), QStringLiteral("(a) Modo LIQ"), risposta);
        scriviRigaModo(db, QStringLiteral("ModoPag"), QStringLiteral("(a) Modalita' di pagamento"), rp1);
    });
    Libreria::SuonoRegistra();
    MSS::Conferma(risposta == QLatin1String("B") ? QStringLiteral("Modalita' operativa registrata: modulo LIQ/2.")
                                                 : QStringLiteral("Modalita' operativa registrata: modulo LIQ/1."));
    m.Unload();
}

void CaricaDatiScuola(Mask& m) {
    m.SetPage(1);
    cornice(m, 5, 5, 688, 445);
    Libreria::LeggiDatiScuola();
    QString via = Libreria::LeggiTGenerica(QStringLiteral("ViaScuo35"));
    if (via.isEmpty()) {
        // An address taken from elsewhere is cut to the width of the field.
        via = Libreria::LeggiTGenerica(QStringLiteral("ViaScuola"));
        if (via.isEmpty()) via = Ambiente::Corrente().DatiScuola.IndirizzoScuola;
        via = via.left(35);
    }
    m.SetStrFast(QStringLiteral("ViaScuo35"), via);
    for (const char* chiave : {"NomeScuola", "Catasto", "Pre2", "Tel2", "Email"})
        m.SetStrFast(QString::fromLatin1(chiave), Libreria::LeggiTGenerica(QString::fromLatin1(chiave)));
    const QString csc = Libreria::LeggiTGenerica(QStringLiteral("InpsCSC"));
    m.SetStrFast(QStringLiteral("CSC"), csc.trimmed().isEmpty() ? QStringLiteral("30101") : csc);
    m.SetStrFast(QStringLiteral("CA"), Libreria::LeggiTGenerica(QStringLiteral("InpsCA")));
    m.SetStrFast(QStringLiteral("CA2"), Libreria::LeggiTGenerica(QStringLiteral("InpsCA2")));
    m.SetStrFast(QStringLiteral("CA3"), Libreria::LeggiTGenerica(QStringLiteral("InpsCA3")));
}

void RegistraDatiScuola(Mask& m) {
    if (!m.CheckMask()) return;
    // Nothing is claimed saved that was not: a settings file that cannot be
    // written is said, and the mask stays open with what was typed, so the
    // operator can put it right and save again.
    const auto nonRegistrati = [&m](const QString& perche) {
        Libreria::SuonoSbagliato();
        Sistema::MsgBox(QStringLiteral("I dati della scuola non sono stati registrati:\n") + perche,
                        Sistema::Pulsanti::OK, QStringLiteral("ERRORE"), Sistema::Icona::Errore);
        m.ExitError = true;
    };
    bool salvati = false;
    QString perche;
    try {
        salvati = Libreria::SalvaDatiScuola();
    } catch (const Dao::DaoError& e) {
        // The office's archive or the server's settings table did not take
        // them: nothing of the save is kept there.
        perche = e.Description();
    }
    if (!salvati) {
        nonRegistrati(perche.isEmpty() ? Libreria::DoveDatiScuola() + QStringLiteral(" non si puo' scrivere. Controllare i "
                                                                                     "permessi del file e della sua cartella.")
                                       : Libreria::DoveDatiScuola() + QStringLiteral(" non li ha accettati: ") + perche);
        return;
    }
    const struct {
        const char* chiave;
        const char* campo;
    } righe[] = {
        {"ViaScuo35", "ViaScuo35"}, {"NomeScuola", "NomeScuola"}, {"Catasto", "Catasto"}, {"Pre2", "Pre2"},
        {"Tel2", "Tel2"},           {"Email", "Email"},           {"InpsCSC", "CSC"},     {"InpsCA", "CA"},
        {"InpsCA2", "CA2"},         {"InpsCA3", "CA3"},
    };
    try {
        Dao::Database& db = ArchivioUtente();
        Dao::InTransazione(db, [&] {
            for (const auto& r : righe) ScriviTGenerica(QString::fromLatin1(r.chiave), campo(m, r.campo));
        });
    } catch (const Dao::DaoError& e) {
        nonRegistrati(e.Description());
        return;
    }
    // The documents printed from now on carry the school just typed.
    Libreria::LeggiNomeScuola();
    MSS::Conferma(QStringLiteral("Dati della scuola registrati."));
    m.Unload();
}

void RegistraAzioni() {
    Customs::RegistraProcedura(420, IniziaModoOperativo);
    Customs::RegistraProcedura(421, SalvaModoOperativo);
    Customs::RegistraProcedura(432, CaricaDatiScuola);
    Customs::RegistraProcedura(433, RegistraDatiScuola);
}

}  // namespace Servizio
