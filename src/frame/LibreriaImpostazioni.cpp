// The settings store (this computer's file, the shared archive, the
// server's PERS) and the school's data read and written through it.
#include "frame/Libreria.h"

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/LibreriaInterno.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"
#include "platform/ProfiloIni.h"
#include "platform/TabelleCollegate.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <optional>
#include <utility>

namespace Libreria {

using namespace interno;

// ---- Settings store and school data ------------------------------------

QString FileVarneloIni() {
    // Always this computer's own file: on a share RootPath names the
    // archive computer's folder, whose settings are not this computer's.
    const Ambiente& a = Ambiente::Corrente();
    return (a.RootPathLocale.isEmpty() ? a.RootPath : a.RootPathLocale) + QStringLiteral("/Varnelo.ini");
}
QString FileTempIni() { return Ambiente::Corrente().RootPath + QStringLiteral("/Temp.ini"); }

bool BackupSuPenDrive() {
    try {
        return Library::ReadRegistryValue(QStringLiteral("LocalPC"), QStringLiteral("Backup")) == QLatin1String("PENDRIVE");
    } catch (const std::exception&) {
        return false;
    }
}

void LeggiIni(const QString& sezione, const QString& chiave, QString& valore, const QString& file) {
    if (Ambiente::Corrente().ReteV2) {
        valore = LeggiImpostazionePers(chiave);
        return;
    }
    // The whole value: the old reader cut it at 74 characters, which lost
    // the end of long school names and addresses.
    valore = ProfiloIni::LeggiValore(RisolviPercorso(file.isEmpty() ? FileVarneloIni() : file), sezione, chiave);
}

bool ScriviImpostazione(const QString& sezione, const QString& chiave, const QString& valore, const QString& file) {
    Ambiente& a = Ambiente::Corrente();
    if (a.ReteV2) {
        const ServiziRete& r = serviziRete();
        if (!r.ScriviPers) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set (PERS)"));
        r.ScriviPers(chiave, valore);
        return true;
    }
    return ProfiloIni::Scrivi(RisolviPercorso(file), sezione, chiave, valore);
}

QString LeggiImpostazionePers(const QString& chiave) {
    const ServiziRete& r = serviziRete();
    if (!r.LeggiPers) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set (PERS)"));
    return r.LeggiPers(chiave);
}

QString LeggiTempIni(const QString& chiave) {
    // Whole values here too (the old reader kept 39 characters).
    return ProfiloIni::LeggiValore(RisolviPercorso(FileTempIni()), QStringLiteral("TEMP"), chiave);
}

namespace {

struct VoceScuola {
    const char* sezione;
    const char* chiave;
    QString DatiScuolaRecord::*membro;
};

// The school settings in the order they are read and written.
const VoceScuola kVociScuola[] = {
    {"Nomi & Qualifiche", "QualificaPreside", &DatiScuolaRecord::QualificaPreside},
    {"Nomi & Qualifiche", "NomePreside", &DatiScuolaRecord::NomePreside},
    {"Nomi & Qualifiche", "QualificaSegretario", &DatiScuolaRecord::QualificaSegretario},
    {"Nomi & Qualifiche", "NomeSegretario", &DatiScuolaRecord::NomeSegretario},
    {"Nomi & Qualifiche", "QualificaDelegato", &DatiScuolaRecord::QualificaDelegato},
    {"Nomi & Qualifiche", "NomeDelegato", &DatiScuolaRecord::NomeDelegato},
    {"Nomi & Qualifiche", "QualificaPCI", &DatiScuolaRecord::QualificaPCI},
    {"Nomi & Qualifiche", "NomePCI", &DatiScuolaRecord::NomePCI},
    {"Personalizza documenti", "Meccanografico", &DatiScuolaRecord::Meccanografico},
    {"Personalizza documenti", "CodiceFiscale", &DatiScuolaRecord::CodiceFiscale},
    {"Personalizza documenti", "Distretto", &DatiScuolaRecord::Distretto},
    {"Personalizza documenti", "Telefono", &DatiScuolaRecord::Telefono},
    {"Personalizza documenti", "Prefisso", &DatiScuolaRecord::Prefisso},
    {"Personalizza documenti", "Provincia", &DatiScuolaRecord::Provincia},
    {"Personalizza documenti", "SiglaProvincia", &DatiScuolaRecord::SiglaProvincia},
    {"Personalizza documenti", "CodiceCAP", &DatiScuolaRecord::CodiceCAP},
    {"Personalizza documenti", "CodiceINPDAP", &DatiScuolaRecord::CodiceINPDAP},
    {"Personalizza documenti", "CCFC", &DatiScuolaRecord::CCFC},
    {"INPS", "MatricolaInps", &DatiScuolaRecord::MatricolaInps},
    {"INPS", "AutorInps", &DatiScuolaRecord::AutorInps},
    {"INPS", "AutorData", &DatiScuolaRecord::AutorData},
    {"INPS", "SedeInps", &DatiScuolaRecord::SedeInps},
    {"INPS", "FilialeInps", &DatiScuolaRecord::FilialeInps},
    {"INPS", "SedeInail", &DatiScuolaRecord::SedeInail},
    {"INPS", "PosizioneInail", &DatiScuolaRecord::PosizioneInail},
    {"INPS", "CCInail", &DatiScuolaRecord::CCInail},
    {"INPS", "NumRifInail", &DatiScuolaRecord::NumRifInail},
    {"Bollettini c/c postale", "EseguitoDa", &DatiScuolaRecord::EseguitoDa},
    {"Bollettini c/c postale", "ResidenteIn", &DatiScuolaRecord::ResidenteIn},
    {"Bollettini c/c postale", "ResidenteVia", &DatiScuolaRecord::ResidenteVia},
};

// The school name lines live with the school's other identity data; no
// routine of this program writes them, the suite's other programs do.
const char* const kSezioneNomeScuola = "Personalizza documenti";

const struct {
    const char* chiave;
    QString DatiScuolaRecord::*membro;
} kNomiScuola[] = {
    {"NomeScuola", &DatiScuolaRecord::NomeScuola},   {"IndirizzoScuola", &DatiScuolaRecord::IndirizzoScuola},
    {"CittaScuola", &DatiScuolaRecord::CittaScuola}, {"NomeScuola1", &DatiScuolaRecord::NomeScuola1},
    {"NomeScuola2", &DatiScuolaRecord::NomeScuola2},
};

void calcolaTelefonoCompleto(DatiScuolaRecord& d) {
    d.TelefonoCompleto = d.Prefisso.isEmpty() ? d.Telefono : d.Prefisso + QLatin1Char('/') + d.Telefono;
}

// The prefix of the shared archive's TGenerica rows that hold the school's
// data in the file-share mode ("Scuola.CodiceINPDAP").
const QString kPrefissoScuola = QStringLiteral("Scuola.");

// The school-data mask's own rows that stand in for empty name lines: the
// school's name, its address and the land-registry code of its town.
const QString kRigaNome = QStringLiteral("NomeScuola");
const QString kRigaVia = QStringLiteral("ViaScuo35");
const QString kRigaCatasto = QStringLiteral("Catasto");

void aggiungiSeNuova(QHash<QString, QString>& voci, const QString& chiave, const QString& valore) {
    const QString k = chiave.toUpper();
    if (!voci.contains(k)) voci.insert(k, valore);
}

// The office's copy of the school's data as one read of its store gives it.
struct CopiaScuola {
    // The settings and the name lines by capital key; none where each key
    // is read from this computer's settings file.
    std::optional<QHash<QString, QString>> impostazioni;
    // The mask's rows above by capital key, when that same read brought
    // them.
    std::optional<QHash<QString, QString>> righe;
};

// One read of the store of the run's mode: over the server PERS in one
// statement (the rows live apart, in the procedure's database); on a share
// the settings and the mask's rows in one statement of the office's
// archive. Raises when the store cannot be read.
CopiaScuola leggiCopia() {
    CopiaScuola c;
    if (Ambiente::Corrente().ReteV2) {
        // A run without the server layer wired reads key by key, and its
        // PERS reads refuse.
        if (serviziRete().LeggiPersTutte) c.impostazioni = serviziRete().LeggiPersTutte();
        return c;
    }
    if (!DatiScuolaInArchivio()) return c;
    QHash<QString, QString> impostazioni, righe;
    userDB().Scorri(QStringLiteral("SELECT StCode1, Alpha FROM TGenerica WHERE StCode1 LIKE ? OR StCode1 IN (?, ?, ?) ORDER BY rowid"),
                    {kPrefissoScuola + QLatin1Char('%'), kRigaNome, kRigaVia, kRigaCatasto}, [&](const std::vector<QVariant>& r) {
                        const QString chiave = Dao::TestoDi(r[0]);
                        if (chiave.startsWith(kPrefissoScuola, Qt::CaseInsensitive))
                            aggiungiSeNuova(impostazioni, chiave.mid(kPrefissoScuola.size()), Dao::TestoDi(r[1]));
                        else
                            aggiungiSeNuova(righe, chiave, Dao::TestoDi(r[1]));
                    });
    c.impostazioni = std::move(impostazioni);
    c.righe = std::move(righe);
    return c;
}

// The mask's rows that stand in for the name lines, in one statement: over
// the server one statement there (the linked table would send one per
// key). Raises when they cannot be read.
QHash<QString, QString> leggiRigheNome(Dao::Database& db) {
    QHash<QString, QString> righe;
    const auto riga = [&](const std::vector<QVariant>& r) { aggiungiSeNuova(righe, Dao::TestoDi(r[0]), Dao::TestoDi(r[1])); };
    const QVariantList chiavi{kRigaNome, kRigaVia, kRigaCatasto};
    if (!TabelleCollegate::InterrogaSulServer(
            db, QStringLiteral("TGenerica"),
            QStringLiteral("SELECT stcode1, alpha FROM \"TGenerica\" WHERE lower(stcode1) IN (lower(?), lower(?), lower(?)) ORDER BY id"),
            chiavi, {Dao::TipoCampo::Text, Dao::TipoCampo::Text}, riga))
        db.Scorri(QStringLiteral("SELECT StCode1, Alpha FROM TGenerica WHERE StCode1 IN (?, ?, ?) ORDER BY rowid"), chiavi, riga);
    return righe;
}

// One school value from the store of the run's mode.
QString leggiDatoScuola(const char* sezione, const char* chiave, const QHash<QString, QString>* condivisi) {
    if (condivisi) return condivisi->value(QString::fromLatin1(chiave).toUpper());
    QString valore;
    LeggiIni(QString::fromLatin1(sezione), QString::fromLatin1(chiave), valore);
    return valore;
}

QString comuneDiCodice(const QString& codice);

// The school's data as the office's copy holds them now, over what the run
// holds: the name lines (`nomi`) and the settings (`impostazioni`). Raises
// when a store cannot be read: a read that failed never gives values.
DatiScuolaRecord leggiScuola(bool nomi, bool impostazioni) {
    const Ambiente& a = Ambiente::Corrente();
    DatiScuolaRecord d = a.DatiScuola;
    const CopiaScuola copia = leggiCopia();
    const QHash<QString, QString>* voci = copia.impostazioni ? &*copia.impostazioni : nullptr;
    if (impostazioni) {
        for (const VoceScuola& v : kVociScuola) d.*(v.membro) = leggiDatoScuola(v.sezione, v.chiave, voci);
        calcolaTelefonoCompleto(d);
    }
    if (!nomi) return d;
    for (const auto& v : kNomiScuola) d.*(v.membro) = leggiDatoScuola(kSezioneNomeScuola, v.chiave, voci);
    // No screen of this program writes those settings (the suite's other
    // programs do): an office that filled in only the school-data mask
    // must still see its school on every document.
    const bool manca = d.NomeScuola.trimmed().isEmpty() || d.IndirizzoScuola.trimmed().isEmpty() || d.CittaScuola.trimmed().isEmpty();
    if (!manca || !a.UserDB) return d;
    const QHash<QString, QString> righe = copia.righe ? *copia.righe : leggiRigheNome(*a.UserDB);
    if (d.NomeScuola.trimmed().isEmpty()) d.NomeScuola = righe.value(kRigaNome.toUpper()).trimmed();
    if (d.IndirizzoScuola.trimmed().isEmpty()) d.IndirizzoScuola = righe.value(kRigaVia.toUpper()).trimmed();
    if (d.CittaScuola.trimmed().isEmpty()) d.CittaScuola = comuneDiCodice(righe.value(kRigaCatasto.toUpper()));
    return d;
}

// The name lines, or the settings, of `fonte` into the run's record `d`.
void prendiNomi(DatiScuolaRecord& d, const DatiScuolaRecord& fonte) {
    for (const auto& v : kNomiScuola) d.*(v.membro) = fonte.*(v.membro);
}
void prendiImpostazioni(DatiScuolaRecord& d, const DatiScuolaRecord& fonte) {
    for (const VoceScuola& v : kVociScuola) d.*(v.membro) = fonte.*(v.membro);
    calcolaTelefonoCompleto(d);
}

// The comune's name for a land-registry code, from "Faq.mdb", looked up
// once a run (the list never changes while the program runs). "" for an
// unknown code, or when the program folder has no such list; a list that
// cannot be read raises.
QString comuneDiCodice(const QString& codice) {
    const QString c = codice.trimmed();
    if (c.isEmpty()) return QString();
    Ambiente& a = Ambiente::Corrente();
    // Known by the program folder and the code: a document asks no file.
    const QString chiave = a.CartellaPEF + QLatin1Char('\n') + c.toUpper();
    if (const auto noto = a.ComuniPerCodice.constFind(chiave); noto != a.ComuniPerCodice.cend()) return *noto;
    const QString archivio = RisolviPercorso(a.CartellaPEF + QStringLiteral("Faq.mdb"));
    if (!EsisteFile(archivio)) return QString();
    Dao::ModoApertura modo;
    modo.soloLettura = true;
    auto faq = Dao::Database::ApriSQLite(archivio, modo);
    auto rs = faq->OpenRecordset(QStringLiteral("SELECT Comune FROM Addizionali WHERE UCASE(ISTAT) = UCASE(?) ORDER BY rowid"), {c});
    const QString comune = rs->Eof() ? QString() : rs->Testo(QStringLiteral("Comune"));
    a.ComuniPerCodice.insert(chiave, comune);
    return comune;
}

}  // namespace

bool DatiScuolaInArchivio() {
    const Ambiente& a = Ambiente::Corrente();
    return a.ModoReteCondivisa && !a.ReteV2;
}

QString DoveDatiScuola() {
    const Ambiente& a = Ambiente::Corrente();
    if (a.ReteV2) return QStringLiteral("la tabella PERS del server");
    if (DatiScuolaInArchivio()) return QStringLiteral("l'archivio dell'ufficio %1").arg(QDir::toNativeSeparators(a.ArchivioUtente));
    return QStringLiteral("il file delle impostazioni %1").arg(QDir::toNativeSeparators(FileVarneloIni()));
}

QHash<QString, QString> DatiScuolaDellArchivio(Dao::Database& db) {
    QHash<QString, QString> voci;
    auto rs = db.OpenRecordset(QStringLiteral("SELECT StCode1, Alpha FROM TGenerica WHERE StCode1 LIKE ? ORDER BY rowid"),
                               {kPrefissoScuola + QLatin1Char('%')});
    for (; !rs->Eof(); rs->MoveNext()) {
        const QString chiave = rs->Testo(QStringLiteral("StCode1")).mid(kPrefissoScuola.size()).toUpper();
        if (!voci.contains(chiave)) voci.insert(chiave, rs->Testo(QStringLiteral("Alpha")));
    }
    return voci;
}

void BloccaChiave(Dao::Database& db, const QString& tabella, const QString& chiave) {
    // The server's locks take a number: the key's own, by a hash of its
    // capitals that every computer computes alike (FNV-1a). Two keys that
    // share a number only wait for each other.
    quint32 numero = 2166136261u;
    for (const char c : chiave.toUpper().toUtf8()) {
        numero ^= static_cast<quint8>(c);
        numero *= 16777619u;
    }
    TabelleCollegate::BloccaRecord(db, tabella, static_cast<int>(numero));
}

void ScriviDatiScuolaNellArchivio(Dao::Database& db, const std::vector<std::pair<QString, QString>>& voci) {
    Dao::InTransazione(db, [&] {
        for (const auto& [chiave, valore] : voci) {
            const QString codice = kPrefissoScuola + chiave;
            BloccaChiave(db, QStringLiteral("TGenerica"), codice);
            if (db.Execute(QStringLiteral("UPDATE TGenerica SET Alpha = ? WHERE StCode1 = ?"), {valore, codice}) <= 0)
                db.Execute(QStringLiteral("INSERT INTO TGenerica (StCode1, StDesc, Alpha, Numero, Help) VALUES (?, ?, ?, 0, 'x')"),
                           {codice, QStringLiteral("(a) ") + codice, valore});
        }
    });
}

std::vector<std::pair<QString, QString>> DatiScuolaDelFile(const QString& file) {
    std::vector<std::pair<QString, QString>> voci;
    const QString percorso = RisolviPercorso(file);
    for (const auto& v : kNomiScuola)
        voci.emplace_back(QString::fromLatin1(v.chiave),
                          ProfiloIni::LeggiValore(percorso, QString::fromLatin1(kSezioneNomeScuola), QString::fromLatin1(v.chiave)));
    for (const VoceScuola& v : kVociScuola)
        voci.emplace_back(QString::fromLatin1(v.chiave),
                          ProfiloIni::LeggiValore(percorso, QString::fromLatin1(v.sezione), QString::fromLatin1(v.chiave)));
    return voci;
}

std::vector<std::pair<QString, QString>> VociDatiScuola() {
    const DatiScuolaRecord& d = Ambiente::Corrente().DatiScuola;
    std::vector<std::pair<QString, QString>> voci;
    for (const auto& v : kNomiScuola) voci.emplace_back(QString::fromLatin1(v.chiave), d.*(v.membro));
    for (const VoceScuola& v : kVociScuola) voci.emplace_back(QString::fromLatin1(v.chiave), d.*(v.membro));
    return voci;
}

namespace {

// A read of the start (or after a copy) that failed: the run keeps what it
// had, and the next document reads the school again before it prints.
bool lettoOMarcato(const std::function<void()>& leggi) {
    try {
        leggi();
        return true;
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const std::exception&) {
        Ambiente::Corrente().DatiScuolaDaRileggere = true;
        return false;
    }
}

}  // namespace

bool LeggiNomeScuola() {
    return lettoOMarcato([] { prendiNomi(Ambiente::Corrente().DatiScuola, leggiScuola(true, false)); });
}

void RileggiDatiScuola() {
    Ambiente& a = Ambiente::Corrente();
    const DatiScuolaRecord letti = leggiScuola(true, true);
    prendiNomi(a.DatiScuola, letti);
    prendiImpostazioni(a.DatiScuola, letti);
    a.DatiScuolaDaRileggere = false;
}

void AggiornaDatiScuola() {
    const Ambiente& a = Ambiente::Corrente();
    // Stand-alone only this computer writes them, through function 3's
    // save, which leaves the run holding what it saved.
    if (!a.ReteV2 && !DatiScuolaInArchivio() && !a.DatiScuolaDaRileggere) return;
    // A run without the server layer wired (the program always wires it)
    // has no PERS to read, and keeps what it has.
    if (a.ReteV2 && !serviziRete().LeggiPersTutte) return;
    // The read's failure goes on: the document stops, and never goes out
    // with the school's boxes blank.
    RileggiDatiScuola();
}

QString ComuneDiCodice(const QString& codice) {
    try {
        return comuneDiCodice(codice);
    } catch (const Dao::DaoError&) {
        // A side archive that does not open names no comune.
        return QString();
    }
}

QString NomeComuneUfficiale(const QString& nome) {
    QString n = nome.simplified();
    // Short forms in everyday use for comuni whose official name is longer;
    // each names one comune only. Made once: the transmission file asks for
    // every settlement.
    static const std::pair<QString, QString> forme[] = {
        {QStringLiteral("Reggio Emilia"), QStringLiteral("Reggio nell'Emilia")},
        {QStringLiteral("Reggio nell Emilia"), QStringLiteral("Reggio nell'Emilia")},
        {QStringLiteral("Reggio Calabria"), QStringLiteral("Reggio di Calabria")},
        {QStringLiteral("Bozen"), QStringLiteral("Bolzano")},
        {QStringLiteral("Calatafimi"), QStringLiteral("Calatafimi-Segesta")},
        {QStringLiteral("Barcellona P.G."), QStringLiteral("Barcellona Pozzo di Gotto")},
        {QStringLiteral("Sesto S. Giovanni"), QStringLiteral("Sesto San Giovanni")},
    };
    for (const auto& [breve, ufficiale] : forme)
        if (n.compare(breve, Qt::CaseInsensitive) == 0) return ufficiale;
    return n;
}

QString ChiaveComune(const QString& nome) { return NomeComuneUfficiale(nome).toUpper(); }

std::vector<std::pair<QString, QString>> ComuniPerPrefisso(const QString& prefisso) {
    std::vector<std::pair<QString, QString>> comuni;
    const QString archivio = RisolviPercorso(Ambiente::Corrente().CartellaPEF + QStringLiteral("Faq.mdb"));
    if (!EsisteFile(archivio)) return comuni;
    // The prefix is matched literally: its LIKE wildcards are escaped.
    QString modello;
    for (QChar c : prefisso.simplified()) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) modello += QLatin1Char('\\');
        modello += c;
    }
    modello += QLatin1Char('%');
    try {
        Dao::ModoApertura modo;
        modo.soloLettura = true;
        auto faq = Dao::Database::ApriSQLite(archivio, modo);
        auto rs = faq->OpenRecordset(QStringLiteral("SELECT Comune, Provincia FROM Addizionali WHERE Comune LIKE ? "
                                                    "ESCAPE '\\' ORDER BY Comune, Provincia"),
                                     {modello});
        QSet<QString> visti;
        for (; !rs->Eof(); rs->MoveNext()) {
            const QString comune = rs->Testo(QStringLiteral("Comune")).trimmed();
            const QString provincia = rs->Testo(QStringLiteral("Provincia")).trimmed();
            // The list spells some names twice (an accent, an apostrophe):
            // the first in order stands for both.
            const QString chiave = provincia + QLatin1Char('|') +
                                   comune.toUpper().replace(QLatin1Char('\''), QString()).normalized(QString::NormalizationForm_D)
                                       .remove(QRegularExpression(QStringLiteral("\\p{Mn}")));
            if (visti.contains(chiave)) continue;
            visti.insert(chiave);
            comuni.emplace_back(comune, provincia);
        }
    } catch (const Dao::DaoError&) {
        // A side archive that does not open lists nothing.
        comuni.clear();
    }
    return comuni;
}

bool LeggiDatiScuola() {
    // On a share every computer reads the office's one copy, never its
    // own settings file; over the server, PERS in one read.
    return lettoOMarcato([] { prendiImpostazioni(Ambiente::Corrente().DatiScuola, leggiScuola(false, true)); });
}

QHash<QString, QString> ImpostazioniScuolaRegistrate() {
    const CopiaScuola copia = leggiCopia();
    QHash<QString, QString> voci;
    for (const VoceScuola& v : kVociScuola)
        voci.insert(QString::fromLatin1(v.chiave).toUpper(),
                    leggiDatoScuola(v.sezione, v.chiave, copia.impostazioni ? &*copia.impostazioni : nullptr));
    return voci;
}

std::vector<std::pair<QString, QString>> ImpostazioniScuola(const DatiScuolaRecord& d) {
    std::vector<std::pair<QString, QString>> voci;
    for (const VoceScuola& v : kVociScuola) voci.emplace_back(QString::fromLatin1(v.chiave), d.*(v.membro));
    return voci;
}

bool ImpostaVoceScuola(DatiScuolaRecord& d, const QString& chiave, const QString& valore) {
    for (const VoceScuola& v : kVociScuola) {
        if (chiave.compare(QLatin1String(v.chiave), Qt::CaseInsensitive) != 0) continue;
        d.*(v.membro) = valore;
        calcolaTelefonoCompleto(d);
        return true;
    }
    return false;
}

bool SalvaDatiScuola(const DatiScuolaRecord& nuovi) {
    const QString file = FileVarneloIni();
    bool tutti = true;
    const std::vector<std::pair<QString, QString>> voci = ImpostazioniScuola(nuovi);
    if (DatiScuolaInArchivio()) {
        // One transaction of the shared archive: all of them or none.
        ScriviDatiScuolaNellArchivio(userDB(), voci);
    } else if (Ambiente::Corrente().ReteV2 && serviziRete().ScriviPersTutte) {
        // One transaction of PERS too: a key the server refuses, or a
        // connection lost half way, leaves none of the save's keys there
        // (one transaction per key kept the keys before it).
        serviziRete().ScriviPersTutte(voci);
    } else if (!Ambiente::Corrente().ReteV2) {
        // This computer's settings file in one rewrite: all the keys or,
        // when the file does not take them, none.
        std::vector<ProfiloIni::Voce> righe;
        for (const VoceScuola& v : kVociScuola)
            righe.push_back({QString::fromLatin1(v.sezione), QString::fromLatin1(v.chiave), nuovi.*(v.membro)});
        tutti = ProfiloIni::ScriviTutte(RisolviPercorso(file), righe);
    } else {
        for (const VoceScuola& v : kVociScuola)
            tutti = ScriviImpostazione(QString::fromLatin1(v.sezione), QString::fromLatin1(v.chiave), nuovi.*(v.membro), file) && tutti;
    }
    return tutti;
}

void TieniDatiScuolaRegistrati(const DatiScuolaRecord& salvati) { prendiImpostazioni(Ambiente::Corrente().DatiScuola, salvati); }

QString LeggiDatoScuolaArchivio(const QString& chiave) {
    Dao::Database& db = userDB();
    if (CodiceProcedura() == QLatin1String("PRGPAX")) {
        auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM TGenerica WHERE StDesc=? AND StCode1='998'"), {chiave});
        return rs->Eof() ? QString() : rs->Testo(QStringLiteral("Alpha"));
    }
    auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM TBase WHERE Descrizione=? AND Anno=998"), {chiave});
    return rs->Eof() ? QString() : rs->Testo(QStringLiteral("Stringa"));
}

namespace {

// Each school box a document prints: what it is, and where function 3
// fills it (the page and the label of its mask).
const struct {
    QString DatiScuolaRecord::*membro;
    const char* nome;
    const char* dove;
} kCaselleScuola[] = {
    {&DatiScuolaRecord::NomeScuola, "denominazione della scuola", "pagina Scuola, Denominazione della scuola"},
    {&DatiScuolaRecord::IndirizzoScuola, "indirizzo della scuola", "pagina Scuola, Indirizzo"},
    {&DatiScuolaRecord::CittaScuola, "comune della scuola", "pagina Scuola, Codice catastale del comune"},
    {&DatiScuolaRecord::Meccanografico, "codice meccanografico", "pagina Scuola, Codice meccanografico"},
    {&DatiScuolaRecord::CodiceFiscale, "codice fiscale della scuola", "pagina Scuola, Codice fiscale"},
    {&DatiScuolaRecord::Provincia, "provincia (sede INPDAP)", "pagina Scuola, Provincia e sigla"},
    {&DatiScuolaRecord::SiglaProvincia, "sigla della provincia", "pagina Scuola, Provincia e sigla"},
    {&DatiScuolaRecord::CodiceCAP, "C.A.P. della scuola", "pagina Scuola, C.A.P."},
    {&DatiScuolaRecord::Telefono, "telefono della scuola", "pagina Scuola, Prefisso e telefono"},
    {&DatiScuolaRecord::TelefonoCompleto, "telefono della scuola", "pagina Scuola, Prefisso e telefono"},
    {&DatiScuolaRecord::QualificaPreside, "qualifica del dirigente", "pagina Firme, Dirigente scolastico"},
    {&DatiScuolaRecord::NomePreside, "nome del dirigente", "pagina Firme, Dirigente scolastico"},
    {&DatiScuolaRecord::QualificaSegretario, "qualifica del direttore S.G.A.", "pagina Firme, Direttore dei servizi generali"},
    {&DatiScuolaRecord::NomeSegretario, "nome del direttore S.G.A.", "pagina Firme, Direttore dei servizi generali"},
    {&DatiScuolaRecord::CodiceINPDAP, "codice della sede INPDAP", "pagina INPDAP e INPS, Codice della sede INPDAP"},
    {&DatiScuolaRecord::CCFC, "conto corrente (CCFC)", "pagina INPDAP e INPS, Conto corrente (CCFC)"},
    {&DatiScuolaRecord::MatricolaInps, "matricola INPS della scuola", "pagina INPDAP e INPS, Matricola INPS della scuola"},
};

}  // namespace

QString AvvisoDatiScuolaMancanti(const DatiScuolaRecord& dati, const QString& documento,
                                 const std::vector<QString DatiScuolaRecord::*>& caselle) {
    QStringList righe;
    for (QString DatiScuolaRecord::*m : caselle) {
        if (!(dati.*m).trimmed().isEmpty()) continue;
        for (const auto& c : kCaselleScuola) {
            if (c.membro != m) continue;
            const QString riga = QStringLiteral("- %1 (%2)").arg(QString::fromUtf8(c.nome), QString::fromUtf8(c.dove));
            if (!righe.contains(riga)) righe << riga;
        }
    }
    if (righe.isEmpty()) return QString();
    return QStringLiteral("Nel %1 restano vuote queste caselle della scuola:\n").arg(documento) + righe.join(QLatin1Char('\n')) +
           QStringLiteral("\n\nSi compilano con la funzione 3 del menu (Personalizzazione dei documenti).");
}

QString MotivoSoloLettura() {
    const Ambiente& a = Ambiente::Corrente();
    const QString testo = QStringLiteral("la procedura e' in sola lettura");
    if (a.DirittoSoloLettura) return testo + QStringLiteral(" (l'utente %1 ha solo la consultazione)").arg(a.UtenteCorrente);
    // The server layer's reason, when it made a run that could write
    // read-only (its data replaced by a restore, its login taken elsewhere).
    if (a.ReteV2 && !a.AvvisoServer.isEmpty()) return testo + QStringLiteral(" (") + a.AvvisoServer + QLatin1Char(')');
    if (a.ModoReteCondivisa)
        return testo + QStringLiteral(" (un altro computer registra nell'archivio dell'ufficio: per registrare da qui, "
                                      "chiudere la procedura e riavviarla quando avra' finito)");
    return testo;
}

ServiziRete& interno::serviziRete() {
    static ServiziRete s;
    return s;
}

ServiziRete ImpostaServiziRete(ServiziRete s) {
    ServiziRete vecchi = serviziRete();
    serviziRete() = std::move(s);
    return vecchi;
}

}  // namespace Libreria
