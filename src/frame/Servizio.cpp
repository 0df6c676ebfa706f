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

// Writes the value into the row the recordset holds (or a new row of the
// key when it holds none), as ScriviTGenerica describes.
void scriviRigaTGenerica(Dao::Recordset& rs, const QString& chiave, const QVariant& valore, bool numero) {
    if (!rs.Eof()) {
        rs.Edit();
        if (Dao::TestoDi(rs.Campo(QStringLiteral("StDesc"))).contains(QLatin1String("(a)")))
            rs.SetCampo(QStringLiteral("Alpha"), Dao::IsNull(valore) ? valore : QVariant(Mask::ValueText(valore)));
        else
            rs.SetCampo(QStringLiteral("Numero"), valoreNumerico(chiave, valore));
    } else {
        rs.AddNew();
        rs.SetCampo(QStringLiteral("StCode1"), chiave);
        if (numero) {
            rs.SetCampo(QStringLiteral("StDesc"), chiave);
            rs.SetCampo(QStringLiteral("Numero"), valoreNumerico(chiave, valore));
        } else {
            rs.SetCampo(QStringLiteral("StDesc"), QStringLiteral("(a) ") + chiave);
            rs.SetCampo(QStringLiteral("Alpha"), Dao::IsNull(valore) ? valore : QVariant(Mask::ValueText(valore)));
        }
        rs.SetCampo(QStringLiteral("Help"), QStringLiteral("x"));
    }
    rs.Update();
}

std::unique_ptr<Dao::Recordset> rigaTGenerica(Dao::Database& db, const QString& chiave) {
    return db.OpenRecordset(QStringLiteral("SELECT * FROM TGenerica WHERE TGenerica.StCode1 = ?"), {chiave});
}

}  // namespace

void ScriviTGenerica(const QString& chiave, const QVariant& valore, const QString& tipo) {
    Dao::Database& db = ArchivioUtente();
    const bool numero = tipo.toLower() == QLatin1String("numero");
    // A setting is written whole from what the caller gives, under its
    // key's lock (a key no row holds yet gets one row, however many
    // computers write it at once); should another computer write the row
    // between this read and this write all the same, it is read and
    // written again.
    Dao::RiprovaSeConflitto(
        [&] {
            Dao::InTransazione(db, [&] {
                Libreria::BloccaChiave(db, QStringLiteral("TGenerica"), chiave);
                scriviRigaTGenerica(*rigaTGenerica(db, chiave), chiave, valore, numero);
            });
        },
        [] {});
}

namespace {

// The standard frames of the two masks, drawn sunken on the mask area
// (pixels), as the other standard pages draw theirs.
void cornice(Mask& m, int sinistra, int alto, int destra, int basso) {
    m.DrawOnMaskBox(Mask::DrawnBox{sinistra, alto, destra, basso, 10});
}

// What the two masks showed, kept in Mask::ValoriLetti: a settings row
// under "riga:" and its key, a school setting of the mode's store under
// "impostazione:" and its key, keys in capitals.
const QString kRiga = QStringLiteral("riga:");
const QString kImpostazione = QStringLiteral("impostazione:");

// The Alpha of the row the recordset holds; null when there is no row.
QVariant alphaLetto(const Dao::Recordset& rs) { return rs.Eof() ? QVariant() : QVariant(rs.Testo(QStringLiteral("Alpha"))); }

bool stessoValore(const QVariant& a, const QVariant& b) {
    if (Dao::IsNull(a) || Dao::IsNull(b)) return Dao::IsNull(a) && Dao::IsNull(b);
    return a.toString() == b.toString();
}

// The Alpha of the key's row, kept as the mask shows it.
QString leggiRiga(Mask& m, Dao::Database& db, const QString& chiave) {
    auto rs = rigaTGenerica(db, chiave);
    const QVariant letto = alphaLetto(*rs);
    m.ValoriLetti.insert(kRiga + chiave.toUpper(), letto);
    return letto.toString();
}

// The row of the key, read now, still holds what the mask showed: else
// another computer saved it since, and the save must not write over it.
void controllaRiga(const Mask& m, const QString& chiave, const Dao::Recordset& rs) {
    const auto letto = m.ValoriLetti.constFind(kRiga + chiave.toUpper());
    if (letto == m.ValoriLetti.cend()) return;
    if (!stessoValore(*letto, alphaLetto(rs))) throw Dao::DaoError(Dao::ErrConflitto, Dao::MessaggioConflitto());
}

// Writes the row of the key as a text setting of the mode mask, only while
// it holds what the mask showed (the recordset's own check covers the
// moment between this read and the write).
void scriviRigaModo(Mask& m, Dao::Database& db, const QString& chiave, const QString& descrizione, const QString& valore) {
    Libreria::BloccaChiave(db, QStringLiteral("TGenerica"), chiave);
    auto rs = rigaTGenerica(db, chiave);
    controllaRiga(m, chiave, *rs);
    if (rs->Eof()) rs->AddNew();
    else rs->Edit();
    rs->SetCampo(QStringLiteral("StCode1"), chiave);
    rs->SetCampo(QStringLiteral("StDesc"), descrizione);
    rs->SetCampo(QStringLiteral("Alpha"), valore);
    rs->SetCampo(QStringLiteral("Numero"), 0);
    rs->SetCampo(QStringLiteral("Help"), QStringLiteral("x"));
    rs->Update();
}

// The school name lines travel with the school's settings but no mask of
// this program writes them: the save neither writes nor compares them.
bool rigaNomeScuola(const QString& chiave) {
    for (const char* nome : {"NomeScuola", "IndirizzoScuola", "CittaScuola", "NomeScuola1", "NomeScuola2"})
        if (chiave.compare(QLatin1String(nome), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The school settings as the store of the run's mode holds them now, by
// capital key: the server's PERS, the office's archive on a share, this
// computer's settings file alone.
QHash<QString, QString> impostazioniScuolaRegistrate() {
    QHash<QString, QString> voci;
    if (Ambiente::Corrente().ReteV2) {
        for (const auto& [chiave, valore] : Libreria::VociDatiScuola())
            if (!rigaNomeScuola(chiave)) voci.insert(chiave.toUpper(), Libreria::LeggiImpostazionePers(chiave));
    } else if (Libreria::DatiScuolaInArchivio()) {
        voci = Libreria::DatiScuolaDellArchivio(ArchivioUtente());
    } else {
        for (const auto& [chiave, valore] : Libreria::DatiScuolaDelFile(Libreria::FileVarneloIni())) voci.insert(chiave.toUpper(), valore);
    }
    return voci;
}

// The school settings of the store still hold what the mask showed.
void controllaImpostazioniScuola(const Mask& m) {
    const QHash<QString, QString> ora = impostazioniScuolaRegistrate();
    for (auto v = m.ValoriLetti.cbegin(); v != m.ValoriLetti.cend(); ++v) {
        if (!v.key().startsWith(kImpostazione)) continue;
        if (ora.value(v.key().mid(kImpostazione.size())) != v.value().toString())
            throw Dao::DaoError(Dao::ErrConflitto, Dao::MessaggioConflitto());
    }
}

// A save refused because another computer saved the same data since the
// mask showed them: what the clerk typed stays, unless he asks for the
// data as they now are, as every mask of the program does.
void rifiutaPerConflitto(Mask& m, const QString& testo, void (*rileggi)(Mask&)) {
    Libreria::SuonoSbagliato();
    m.ExitError = true;
    if (Sistema::MsgBox(testo + QStringLiteral("\n\nI dati digitati restano nella maschera. Rileggere ora i dati "
                                               "dall'archivio? I dati digitati andranno persi."),
                        Sistema::Pulsanti::SiNo, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione,
                        Sistema::Risposta::No) == Sistema::Risposta::Si) {
        rileggi(m);
        m.RefreshFields();
    }
}

QString campo(Mask& m, const char* nome) { return Mask::ValueText(m.StrFast(QString::fromLatin1(nome))); }

}  // namespace

void IniziaModoOperativo(Mask& m) {
    m.SetPage(1);
    cornice(m, 5, 5, 650, 425);
    m.RefreshDC();
    Dao::Database& db = ArchivioUtente();
    m.ValoriLetti.clear();
    for (const char* chiave : {"ModoLIQ", "ModoPag"}) leggiRiga(m, db, QString::fromLatin1(chiave));
    m.SetStrFast(QStringLiteral("Risposta"), LeggiModoLIQ(db));
    m.SetStrFast(QStringLiteral("RP1"), LeggiModoPag(db) ? QStringLiteral("SI") : QStringLiteral("NO"));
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
    try {
        Dao::InTransazione(db, [&] {
            scriviRigaModo(m, db, QStringLiteral("ModoLIQ"), QStringLiteral("(a) Modo LIQ"), risposta);
            scriviRigaModo(m, db, QStringLiteral("ModoPag"), QStringLiteral("(a) Modalita' di pagamento"), rp1);
        });
    } catch (const Dao::DaoError& e) {
        if (!Dao::EConflitto(e)) throw;
        rifiutaPerConflitto(m, e.Description(), IniziaModoOperativo);
        return;
    }
    Libreria::SuonoRegistra();
    MSS::Conferma(risposta == QLatin1String("B") ? QStringLiteral("Modalita' operativa registrata: modulo LIQ/2.")
                                                 : QStringLiteral("Modalita' operativa registrata: modulo LIQ/1."));
    m.Unload();
}

namespace {

// The settings rows of the school-data mask: key, field.
const struct {
    const char* chiave;
    const char* campo;
} kRigheScuola[] = {
    {"ViaScuo35", "ViaScuo35"}, {"NomeScuola", "NomeScuola"}, {"Catasto", "Catasto"}, {"Pre2", "Pre2"},
    {"Tel2", "Tel2"},           {"Email", "Email"},           {"InpsCSC", "CSC"},     {"InpsCA", "CA"},
    {"InpsCA2", "CA2"},         {"InpsCA3", "CA3"},
};

}  // namespace

void CaricaDatiScuola(Mask& m) {
    m.SetPage(1);
    cornice(m, 5, 5, 688, 445);
    Libreria::LeggiDatiScuola();
    m.ValoriLetti.clear();
    for (const auto& [chiave, valore] : Libreria::VociDatiScuola())
        if (!rigaNomeScuola(chiave)) m.ValoriLetti.insert(kImpostazione + chiave.toUpper(), valore);
    Dao::Database& db = ArchivioUtente();
    QString via = leggiRiga(m, db, QStringLiteral("ViaScuo35"));
    if (via.isEmpty()) {
        // An address taken from elsewhere is cut to the width of the field.
        via = Libreria::LeggiTGenerica(QStringLiteral("ViaScuola"));
        if (via.isEmpty()) via = Ambiente::Corrente().DatiScuola.IndirizzoScuola;
        via = via.left(35);
    }
    m.SetStrFast(QStringLiteral("ViaScuo35"), via);
    for (const char* chiave : {"NomeScuola", "Catasto", "Pre2", "Tel2", "Email"})
        m.SetStrFast(QString::fromLatin1(chiave), leggiRiga(m, db, QString::fromLatin1(chiave)));
    const QString csc = leggiRiga(m, db, QStringLiteral("InpsCSC"));
    m.SetStrFast(QStringLiteral("CSC"), csc.trimmed().isEmpty() ? QStringLiteral("30101") : csc);
    m.SetStrFast(QStringLiteral("CA"), leggiRiga(m, db, QStringLiteral("InpsCA")));
    m.SetStrFast(QStringLiteral("CA2"), leggiRiga(m, db, QStringLiteral("InpsCA2")));
    m.SetStrFast(QStringLiteral("CA3"), leggiRiga(m, db, QStringLiteral("InpsCA3")));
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
    // The school's data are the office's one copy: what another computer
    // saved since this mask showed them is never written over, neither the
    // settings nor the rows. The check and the writes run under one lock
    // of the school's data, which every save of this mask takes: two saves
    // at once run one after the other, and the second finds the first's.
    enum class Passo { Controllo, Righe, Impostazioni } passo = Passo::Controllo;
    try {
        Dao::Database& db = ArchivioUtente();
        Dao::InTransazione(db, [&] {
            Libreria::BloccaChiave(db, QStringLiteral("TGenerica"), QStringLiteral("DatiScuola"));
            controllaImpostazioniScuola(m);
            for (const auto& r : kRigheScuola)
                controllaRiga(m, QString::fromLatin1(r.chiave), *rigaTGenerica(db, QString::fromLatin1(r.chiave)));
            passo = Passo::Righe;
            for (const auto& r : kRigheScuola) {
                const QString chiave = QString::fromLatin1(r.chiave);
                Libreria::BloccaChiave(db, QStringLiteral("TGenerica"), chiave);
                auto rs = rigaTGenerica(db, chiave);
                controllaRiga(m, chiave, *rs);
                scriviRigaTGenerica(*rs, chiave, campo(m, r.campo), false);
            }
            // The settings go last, as the rows are written but not yet
            // committed: on this computer's file or the server's PERS they
            // commit on their own, so a row refused after them would leave
            // the settings saved under a "not saved". Settings that are not
            // taken take the rows back with them.
            passo = Passo::Impostazioni;
            if (!Libreria::SalvaDatiScuola()) throw Dao::DaoError(Dao::ErrNonAggiornabile, QString());
        });
    } catch (const Dao::DaoError& e) {
        // Said in the office's words: a busy archive as every writer says
        // it, and never the statement an archive refused.
        if (Dao::EConflitto(e)) {
            rifiutaPerConflitto(m, e.Description(), CaricaDatiScuola);
        } else if (Dao::EOccupato(e)) {
            Libreria::SuonoSbagliato();
            Sistema::MsgBox(Dao::MessaggioOccupato(), Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
            m.ExitError = true;
        } else if (passo == Passo::Controllo) {
            nonRegistrati(Libreria::DoveDatiScuola() + QStringLiteral(" non si puo' leggere: ") + Dao::MotivoPerUfficio(e));
        } else if (passo == Passo::Impostazioni) {
            nonRegistrati(e.Description().isEmpty()
                              ? Libreria::DoveDatiScuola() + QStringLiteral(" non si puo' scrivere. Controllare i permessi del file e "
                                                                            "della sua cartella.")
                              : Libreria::DoveDatiScuola() + QStringLiteral(" non li ha accettati: ") + Dao::MotivoPerUfficio(e));
        } else {
            nonRegistrati(Dao::MotivoPerUfficio(e));
        }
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
