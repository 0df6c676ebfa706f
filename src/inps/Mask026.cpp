#include "inps/Mask026.h"

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "frame/MSS.h"
#include "staff/ModuloAssenze.h"
#include "masks/Customs.h"
#include "masks/Mask.h"
#include "platform/Sistema.h"
#include "staff/DataTesto.h"
#include "staff/GESAR.h"
#include "staff/RigheCaricate.h"
#include "staff/TabellaLIQ.h"

#include <cmath>
#include <functional>
#include <initializer_list>
#include <vector>

namespace Mask026 {

namespace {

const QString kServizio = QStringLiteral("M");
const QString kAssenza = QStringLiteral("A");
constexpr int kBordoIncassato = 10;

QString testo(const Mask& m, const QString& campo) { return Mask::ValueText(m.StrFast(campo)); }

// A whole number from a field or a Data value: numbers as they are, texts
// read the way the mask reads typed numbers; anything else 0.
int intero(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return 0;
    if (v.typeId() == QMetaType::QString) return static_cast<int>(std::lround(Mask::ParseNumberText(v.toString())));
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? static_cast<int>(std::lround(d)) : 0;
}

double numero(const Mask& m, const QString& campo) {
    const QVariant v = m.StrFast(campo);
    if (!v.isValid() || v.isNull()) return 0;
    if (v.typeId() == QMetaType::QString) return Mask::ParseNumberText(v.toString());
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : 0;
}

QString campoAssenza(int riga, int colonna) { return ModuloAssenze::CampoAssenza(riga, colonna); }

// A staff code of 0 or less is no one: told, and the action stops.
bool dipendentePresente(Mask& m, int kodip) {
    if (kodip > 0) return true;
    m.ExitError = true;
    Libreria::SuonoSbagliato();
    Sistema::MsgBox(QString::fromUtf8(kNessunDipendente), Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"),
                    Sistema::Icona::Attenzione);
    return false;
}

// A notice to the operator when the archive holds more rows of a kind
// (`n`) than the grid shows; empty otherwise.
QString oltreGriglia(qsizetype n, int righeGriglia) {
    if (n <= righeGriglia) return QString();
    return QStringLiteral("Il dipendente ha in archivio %1 periodi, la maschera ne mostra %2.").arg(n).arg(righeGriglia);
}

// The same notice from a count of the rows in the archive.
QString righeOltreGriglia(int kodip, const QString& trek, int righeGriglia) {
    const TabellaLIQ::Filtro filtro =
        trek == kServizio ? TabellaLIQ::ServiziManuali(kodip) : TabellaLIQ::Filtro().kodip(kodip).trek(trek);
    return oltreGriglia(TabellaLIQ(Ambiente::Corrente().DBUtente()).Conta(filtro), righeGriglia);
}

void avvisaOltre(const QString& oltre) {
    Sistema::MsgBox(oltre + QStringLiteral("\nI periodi in eccesso non sono mostrati e non potranno essere registrati da questa "
                                           "maschera: vanno gestiti dalla scheda del personale."),
                    Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
}

bool rifiutaOltre(Mask& m, const QString& oltre) {
    if (oltre.isEmpty()) return false;
    m.ExitError = true;
    Libreria::SuonoSbagliato();
    Sistema::MsgBox(oltre + QStringLiteral("\nRegistrando, i periodi in eccesso andrebbero persi: nulla e' stato registrato."),
                    Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
    return true;
}

// Tells the parent mask that the rows changed. A mask opened on its own has
// no parent to tell.
void rispondiAlGenitore(Mask& m, const QString& chiave) {
    if (m.ParentMask()) Libreria::ScriviDato(m, chiave, QStringLiteral("SI"), QStringLiteral("ToGenitrice"));
}

// The cells of a line of either grid, as the load writes them.
constexpr std::initializer_list<int> kColonneServizio{1, 2, 3, 4, 5, 6, 7};
constexpr std::initializer_list<int> kColonneAssenza{1, 2, 3, 4};

}  // namespace

QString CampoServizio(int riga, int colonna) {
    return QStringLiteral("M%1/%2").arg(riga, 2, 10, QLatin1Char('0')).arg(colonna);
}

// ---- Mask 26 ----------------------------------------------------------------

namespace {

// The staff member's "M" rows, by first day, into the mask's lines, each
// line remembering its row; the rows a save compares with, read with them.
void caricaServizi(Mask& maschera, int kodip) {
    if (MaskStrText* t = maschera.StrText(QStringLiteral("KODIP"))) t->SetVisible(false);
    RigheCaricate& caricate = RigheCaricate::Di(maschera);
    caricate.Inizia(kodip, {kServizio});
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    QString oltre;
    caricate.Carica(db, [&] {
        // The staff record's periods: the same rows, in the same order.
        const auto righe = TabellaLIQ(db).Seleziona(TabellaLIQ::ServiziManuali(kodip), TabellaLIQ::Ordine::Per(QStringLiteral("DX1")));
        for (int k = 1; k <= RigheServizi && k <= static_cast<int>(righe.size()); ++k) {
            const RigaLIQ& r = righe[static_cast<size_t>(k - 1)];
            const QString nota = TestoOVuoto(r.Nota);
            maschera.SetStrFast(CampoServizio(k, 1), DataTesto::Italiana(r.DX1));
            maschera.SetStrFast(CampoServizio(k, 2), DataTesto::Italiana(r.DX2));
            maschera.SetStrFast(CampoServizio(k, 3), r.Ore);
            maschera.SetStrFast(CampoServizio(k, 4), GESAR::EstraiDaNota(nota, QStringLiteral("NOTA")));
            maschera.SetStrFast(CampoServizio(k, 5), r.KB1 == 1 ? QStringLiteral("SI") : QStringLiteral("NO"));
            maschera.SetStrFast(CampoServizio(k, 6), GESAR::EstraiDaNota(nota, QStringLiteral("QUAL")));
            maschera.SetStrFast(CampoServizio(k, 7), GESAR::EstraiDaNota(nota, QStringLiteral("LIV")));
            caricate.Mostra(maschera, u'M', k, r, kColonneServizio);
        }
        oltre = oltreGriglia(righe.size(), RigheServizi);
    });
    if (!oltre.isEmpty()) avvisaOltre(oltre);
}

// The mask emptied and loaded again from the archive, for the clerk who
// asked for the rows as they are now.
void ricarica(Mask& maschera, int kodip, const QString& campoKodip, const std::function<void(Mask&, int)>& carica) {
    const QVariant codice = maschera.StrFast(campoKodip);
    maschera.Clear();
    if (!campoKodip.isEmpty()) maschera.SetStrFast(campoKodip, codice);
    carica(maschera, kodip);
}

}  // namespace

void CaricaMask26(Mask& maschera) {
    const int kodip = intero(Libreria::LeggiDato(maschera, QStringLiteral("KODIP"), QStringLiteral("FromGenitrice")));
    maschera.SetStrFast(QStringLiteral("KODIP"), kodip);
    if (!dipendentePresente(maschera, kodip)) return;
    caricaServizi(maschera, kodip);
}

void SalvaMask26(Mask& maschera) {
    maschera.ExitError = false;
    const int kodip = intero(maschera.StrFast(QStringLiteral("KODIP")));
    if (!dipendentePresente(maschera, kodip)) return;
    if (rifiutaOltre(maschera, righeOltreGriglia(kodip, kServizio, RigheServizi))) return;

    Dao::Database& db = Ambiente::Corrente().DBUtente();
    // Hours of a period without hours and without a qualification: the
    // teachers' 18 for a registry level ending in 6 or 7, else 36.
    double oreRiserva = 36;
    {
        auto rs = db.OpenRecordset(QStringLiteral("SELECT Livello FROM Anagrafe WHERE Codice = ?"), {kodip});
        if (!rs->Eof()) {
            const QString livello = rs->Testo(QStringLiteral("Livello")).trimmed();
            if (livello.endsWith(QLatin1Char('7')) || livello.endsWith(QLatin1Char('6'))) oreRiserva = 18;
        }
    }

    RigheCaricate& caricate = RigheCaricate::Di(maschera);
    // The mask stays open: after the save its lines stand for the rows as
    // written, and the next save compares with them.
    RigheCaricate dopo;
    QStringList senzaINPS;   // the mask lines of periods the INPS forms will leave out
    size_t salvati = 0;
    const bool fatto = caricate.Registra(maschera, db, kodip, [&] {
        senzaINPS.clear();
        int posizione = 0;
        // A period keeps its own row whatever was corrected in its line,
        // with the columns this mask does not show (the staff record's
        // seniority, pay, contract kind, SIDI type); one typed anew starts
        // from the table's defaults.
        RigheCaricate::Scritture w = caricate.DallaGriglia(
            maschera, db, u'M', RigheServizi, kodip, kServizio, [&](int k) { return !testo(maschera, CampoServizio(k, 1)).isEmpty(); },
            [&](const RigheCaricate::Linea& l, int k, RigaLIQ& r) {
                const auto cella = [&](int colonna) { return testo(maschera, CampoServizio(k, colonna)); };
                r.FLIK = 0;
                r.NumVox = ++posizione;
                if (l.DaCelle({1})) r.DX1 = DataTesto::Leggi(cella(1));
                if (l.DaCelle({2})) r.DX2 = DataTesto::Leggi(cella(2));
                if (l.DaCelle({3, 6})) {
                    r.Ore = numero(maschera, CampoServizio(k, 3));
                    if (r.Ore == 0) r.Ore = GESAR::OreSettimanaliQualifica(db, cella(6));
                    if (r.Ore == 0) r.Ore = oreRiserva;
                }
                if (l.DaCelle({4, 6, 7})) r.Nota = GESAR::ComponiNota(cella(4), cella(6), cella(7));
                if (l.DaCelle({5})) r.KB1 = cella(5) == QLatin1String("SI") ? 1 : 0;
                if (cella(5) != QLatin1String("SI")) senzaINPS << QString::number(k);
            });
        TabellaLIQ tab(db);
        // A note, qualification and level too long together for the column
        // stop the save before its first write, in every mode alike.
        GESAR::ControllaTesti(tab, w.righe, w.scritte, w.linee, QStringLiteral("periodi di servizio"));
        RigheCaricate::Scrivi(tab, w);
        salvati = w.righe.size();
        dopo.Inizia(kodip, {kServizio});
        for (size_t i = 0; i < w.righe.size(); ++i) dopo.Mostra(maschera, u'M', w.linee[i], w.righe[i], kColonneServizio);
        dopo.Carica(db, [] {});
    }, [&] { ricarica(maschera, kodip, QStringLiteral("KODIP"), caricaServizi); });
    if (!fatto) return;
    caricate = std::move(dopo);
    rispondiAlGenitore(maschera, QStringLiteral("Mask26"));
    // The mask stays open: the line says the periods are saved.
    MSS::Conferma(QStringLiteral("Periodi di servizio registrati (%1).").arg(salvati));
    // Saved as typed; but a period without "SI" is in no INPS form, which
    // is rarely what the clerk meant by typing it here.
    if (!senzaINPS.isEmpty()) {
        const QString righe = senzaINPS.join(QStringLiteral(", "));
        const QString testo =
            senzaINPS.size() == 1
                ? QStringLiteral("Il periodo della riga %1 non ha SI nella colonna \"INPS?\": non entra nei moduli DS22 e DS 86/88.").arg(righe)
                : QStringLiteral("I periodi delle righe %1 non hanno SI nella colonna \"INPS?\": non entrano nei moduli DS22 e DS 86/88.")
                      .arg(righe);
        Sistema::MsgBox(QStringLiteral("Periodi registrati. ") + testo + QStringLiteral(" Per farli contare scrivere SI e registrare di nuovo."),
                        Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
    }
}

void CorniciMask26(Mask& maschera) {
    Library::DrawBox(maschera, 5, 5, 680, 30, kBordoIncassato);
    Library::DrawBox(maschera, 5, 31, 680, 425, kBordoIncassato);
}

// ---- Mask 23 ----------------------------------------------------------------

namespace {

// The staff member's "A" rows, by first day, into the mask's lines, each
// line remembering its row; the rows a save compares with, read with them.
void caricaAssenze(Mask& maschera, int kodip) {
    RigheCaricate& caricate = RigheCaricate::Di(maschera);
    caricate.Inizia(kodip, {kAssenza});
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    QString oltre;
    caricate.Carica(db, [&] {
        const auto righe = TabellaLIQ(db).Seleziona(TabellaLIQ::Filtro().kodip(kodip).trek(kAssenza), TabellaLIQ::Ordine::Per(QStringLiteral("DX1")));
        for (int k = 1; k <= RigheAssenze && k <= static_cast<int>(righe.size()); ++k) {
            const RigaLIQ& r = righe[static_cast<size_t>(k - 1)];
            maschera.SetStrFast(campoAssenza(k, 1), DataTesto::Italiana(r.DX1));
            maschera.SetStrFast(campoAssenza(k, 2), DataTesto::Italiana(r.DX2));
            maschera.SetStrFast(campoAssenza(k, 4), TestoOVuoto(r.Nota));
            maschera.SetStrFast(campoAssenza(k, 3), TestoOVuoto(r.S1));
            caricate.Mostra(maschera, u'A', k, r, kColonneAssenza);
        }
        oltre = oltreGriglia(righe.size(), RigheAssenze);
    });
    if (!oltre.isEmpty()) avvisaOltre(oltre);
}

}  // namespace

void CaricaMask23(Mask& maschera) {
    const int kodip = intero(Libreria::LeggiDato(maschera, QStringLiteral("Kodip"), QStringLiteral("FromGenitrice")));
    if (!dipendentePresente(maschera, kodip)) return;
    caricaAssenze(maschera, kodip);
}

void SalvaMask23(Mask& maschera) {
    // The check only ever sets ExitError: a refusal of an earlier attempt
    // must not stand in for this one.
    maschera.ExitError = false;
    const int kodip = intero(Libreria::LeggiDato(maschera, QStringLiteral("Kodip"), QStringLiteral("FromGenitrice")));
    if (!dipendentePresente(maschera, kodip)) return;

    Dao::Database& db = Ambiente::Corrente().DBUtente();
    ModuloAssenze::ControllaAssenze(maschera, db);
    if (maschera.ExitError) return;
    if (rifiutaOltre(maschera, righeOltreGriglia(kodip, kAssenza, RigheAssenze))) return;

    const RigheCaricate& caricate = RigheCaricate::Di(maschera);
    const bool fatto = caricate.Registra(maschera, db, kodip, [&] {
        // An absence keeps its own row whatever was corrected in its line;
        // one typed anew starts from the table's defaults. A line with one
        // day lasts that day.
        const auto giorno = [&](int k, int colonna) { return testo(maschera, campoAssenza(k, colonna)); };
        RigheCaricate::Scritture w = caricate.DallaGriglia(
            maschera, db, u'A', RigheAssenze, kodip, kAssenza,
            [&](int k) { return !giorno(k, 1).isEmpty() || !giorno(k, 2).isEmpty(); },
            [&](const RigheCaricate::Linea& l, int k, RigaLIQ& r) {
                const QString dal = giorno(k, 1).isEmpty() ? giorno(k, 2) : giorno(k, 1);
                const QString al = giorno(k, 2).isEmpty() ? dal : giorno(k, 2);
                if (l.DaCelle({1, 2})) {
                    r.DX1 = DataTesto::Leggi(dal);
                    r.DX2 = DataTesto::Leggi(al);
                }
                if (l.DaCelle({3})) {
                    const QString codice = giorno(k, 3);
                    r.S1 = codice.trimmed() == QLatin1String("0") ? QStringLiteral("V") : codice;
                }
                if (l.DaCelle({4})) r.Nota = giorno(k, 4);
            });
        TabellaLIQ tab(db);
        GESAR::ControllaTesti(tab, w.righe, w.scritte, w.linee, QStringLiteral("periodi di assenza"));
        RigheCaricate::Scrivi(tab, w);
    }, [&] { ricarica(maschera, kodip, QString(), caricaAssenze); });
    if (!fatto) return;
    rispondiAlGenitore(maschera, QStringLiteral("Mask23"));
    Libreria::SuonoRegistra();
    MSS::Conferma(QStringLiteral("Periodi di assenza registrati."));
    maschera.Unload();
}

void CorniciMask23(Mask& maschera) {
    Library::DrawBox(maschera, 5, 5, 680, 35, kBordoIncassato);
    Library::DrawBox(maschera, 5, 36, 680, 425, kBordoIncassato);
}

void RegistraAzioniMask026() {
    Customs::RegistraProcedura(472, CaricaMask26);
    Customs::RegistraProcedura(473, SalvaMask26);
    Customs::RegistraProcedura(475, CorniciMask26);
    Customs::RegistraProcedura(461, CaricaMask23);
    Customs::RegistraProcedura(464, SalvaMask23);
    Customs::RegistraProcedura(478, CorniciMask23);
}

}  // namespace Mask026
