/*
 * Lists the settlements of the staff member held by the parent mask and acts on them. The
 * settlement headers and service rows come from the work archive that EstrazioneLIQ fills, and the
 * printed, sent and transmitted state rows come from the user archive. Each listed row keeps its
 * settlement number in a hidden field T<row>, and the row's print, documents and send buttons read
 * that number back. Printing, document and sending work run through callbacks that ImpostaServizi
 * installs; when one is missing, the clerk is told it is not yet available.
 */
#include "staff/SceltaLIQ.h"

#include "staff/PreparaLIQStati.h"
#include "frame/Ambiente.h"
#include "frame/LibColorButtons.h"
#include "frame/Libreria.h"
#include "frame/MSS.h"
#include "frame/Servizio.h"
#include "frame/variabili.h"
#include "lookup/GenHelpSel.h"
#include "masks/Mask.h"
#include "platform/Sistema.h"
#include "staff/DataTesto.h"
#include "staff/EstrazioneLIQ.h"
#include "staff/FamiglieLavoro.h"
#include "staff/GESAR.h"
#include "staff/TabellaLIQ.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace SceltaLIQ {

namespace {

// One set of callbacks shared by every choice mask; it starts empty, so each action reports itself
// as not available until ImpostaServizi fills it.
Servizi& servizi() {
    static Servizi s;
    return s;
}



void nonDisponibile() {
    Sistema::MsgBox(QStringLiteral("La funzione richiesta non e' ancora disponibile in questa versione."),
                    Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Informazione);
}

// A value the staff record handed over ("FromGenitrice"); Empty when the
// mask has no parent or the parent no such value.
QVariant datoGenitrice(const Mask& m, const QString& chiave) {
    Mask* genitore = m.ParentMask();
    if (!genitore) return QVariant();
    return genitore->Data().Exists(chiave) ? genitore->Data().Member(chiave) : QVariant();
}

QString testoGenitrice(const Mask& m, const QString& chiave) { return Mask::ValueText(datoGenitrice(m, chiave)); }

// Kodip may arrive as text or as a number: text is parsed with Mask::ParseNumberText, and anything
// else goes through Dao::InteroDi.
int kodipGenitrice(const Mask& m) {
    const QVariant v = datoGenitrice(m, QStringLiteral("Kodip"));
    return v.typeId() == QMetaType::QString ? static_cast<int>(Mask::ParseNumberText(v.toString()))
                                            : static_cast<int>(Dao::InteroDi(v));
}

// The settlement number a row field holds; 0 for none (also for a field
// the mask does not have).
int numeroRiga(const Mask& m, int riga) {
    // The T fields are hidden holders of the settlement numbers; an invalid or null value counts
    // as no settlement, and the loops that read these fields stop at or skip such rows.
    const QVariant v = m.StrFast(QStringLiteral("T%1").arg(riga));
    if (!v.isValid() || v.isNull()) return 0;
    if (v.typeId() == QMetaType::QString) return static_cast<int>(Mask::ParseNumberText(v.toString()));
    return static_cast<int>(v.toDouble());
}

// Only the number fields are hidden: they still hold the values the buttons and labels read.
void nascondiNumeri(Mask& m) {
    for (int i = 1; i <= RigheElenco; ++i) {
        if (MaskStrText* t = m.StrText(QStringLiteral("T%1").arg(i))) t->SetVisible(false);
    }
}

// The staff member's own settlement rows of the work archive: the family
// the extraction writes and the staff code of the record in hand. The
// archive may hold other rows of the same kinds (the settlement list's
// headers of every staff member, another function's rows): the choice
// never reads or acts on them.
TabellaLIQ::Filtro righeProprie(const Mask& m, const QString& tipo) {
    return FamiglieLavoro::Liquidazioni(kodipGenitrice(m), tipo);
}

// Empty when the work archive no longer has a header with this number for the staff member in
// hand.
std::optional<RigaLIQ> testata(const Mask& m, int numero) {
    return TabellaLIQ(Ambiente::Corrente().DBLavoro()).Prima(righeProprie(m, QStringLiteral("LIQ")).numVox(numero));
}

// A second month appears only when the end date is valid and lies in a different month or year: a
// March to May span gives both months joined by " - ", while a span inside March gives March
// alone.
QString mesi(const QDate& dx1, const QDate& dx2) {
    QString t = Libreria::MeseAnnoEsteso(dx1.month(), dx1.year());
    if (dx2.isValid() && (dx2.month() != dx1.month() || dx2.year() != dx1.year())) {
        t += QStringLiteral(" - ") + Libreria::MeseAnnoEsteso(dx2.month(), dx2.year());
    }
    return t;
}

// The hours of a period as a plain number, without the sign's blank.
QString ore(double v) { return Mask::StrNumber(v).trimmed(); }

// Adds the box only when an identical one is not already drawn, so repeated calls do not stack
// copies of it.
void disegna(Mask& m, int sinistra, int alto, int destra, int basso, int bordo) {
    for (const Mask::DrawnBox& b : m.MaskBoxDrawing()) {
        if (b.Left == sinistra && b.Top == alto && b.Right == destra && b.Bottom == basso && b.Edge == bordo) return;
    }
    m.DrawOnMaskBox({sinistra, alto, destra, basso, bordo});
}

bool filtroAttivo(const Mask& m) { return LibColorButtons::StatoCheck(m, PulsanteFiltro) == QLatin1String("SI"); }

struct TestiStato {
    QString stampato, inviato, trasmesso;
};

// The state labels of the listed rows: the furthest stage reached of each
// settlement (printed, sent, transmitted), each followed by its date. The
// kinds are the mode's own ('Stampato' or 'Stampato2', ...): the caller
// read the mode already.
void statoModuli(Mask& m, const TestiStato& testi, const QString& suffisso) {
    // The state rows are matched to a listed settlement by its header's start date and the kind,
    // not by its number.
    const int kodip = kodipGenitrice(m);
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    const std::pair<QString, const QString*> tipi[] = {{QStringLiteral("Stampato") + suffisso, &testi.stampato},
                                                       {QStringLiteral("Inviato") + suffisso, &testi.inviato},
                                                       {QStringLiteral("Trasmesso") + suffisso, &testi.trasmesso}};
    // The staff member's state rows of the three kinds in one read (over a
    // server each read is a round trip), in the order the table gives them.
    TabellaLIQ::Filtro filtro = TabellaLIQ::Filtro().kodip(kodip);
    // Each trek call adds one kind to the filter, so one Seleziona brings all three kinds.
    for (const auto& [tipo, testo] : tipi) filtro.trek(tipo);
    const std::vector<RigaLIQ> stati = TabellaLIQ(db).Seleziona(filtro);
    for (int i = 1; i <= RigheElenco; ++i) {
        const int n = numeroRiga(m, i);
        // ElencoLiquidazioni fills rows from the first without gaps, so the first empty row ends
        // the list.
        if (n == 0) break;
        const auto h = testata(m, n);
        if (!h || !h->DX1.isValid()) continue;
        for (const auto& [tipo, testo] : tipi) {
            const auto r = std::find_if(stati.begin(), stati.end(), [&](const RigaLIQ& s) {
                return s.DX1 == h->DX1 && s.TREK.compare(tipo, Qt::CaseInsensitive) == 0;
            });
            // The kinds are tried in the order printed, sent, transmitted, and each match
            // overwrites the label, so the furthest stage present is the one shown.
            if (r != stati.end()) m.SetLabel(QStringLiteral("ET%1").arg(i), *testo + TestoOVuoto(r->S1));
        }
    }
}

// A refusal of the choice: the sound, and the status line says why (an
// office computer often has no sound).
void rifiutaScelta(const QString& perche) {
    Libreria::SuonoBuz();
    MSS::Rifiuto(perche);
}

// The settlement of a row button; 0 (refused, with the reason) for a row
// without one, or whose number is no settlement of the staff member in
// hand.
int numeroDelPulsante(Mask& m, int scarto) {
    // Each kind of button is numbered after the previous kind, and subtracting the offset gives
    // the row: with offset 15, button 17 stands for row 2.
    const int n = numeroRiga(m, m.ButtonPressed - scarto);
    if (n == 0) {
        rifiutaScelta(QStringLiteral("Su questa riga non c'e' nessuna liquidazione: scegliere una riga dell'elenco."));
        return 0;
    }
    // The number is checked against the work archive again, because a new extraction may have
    // dropped the settlement since the list was drawn.
    if (!testata(m, n)) {
        rifiutaScelta(QStringLiteral("La liquidazione di questa riga non e' piu' tra quelle del dipendente: "
                               "uscire con Esc e riaprire la scelta con F10."));
        return 0;
    }
    return n;
}

}  // namespace

// Returns the callbacks replaced, so a caller can put them back afterwards.
Servizi ImpostaServizi(Servizi s) { return std::exchange(servizi(), std::move(s)); }

// A settlement counts when it starts on or after the reference date, or ends strictly after it.
// One that starts before the reference and ends on it is excluded, while one that ends a day later
// is included. Two invalid dates give false.
bool ConfrontaDataRiferimento(const QDate& dx1, const QDate& dx2) {
    const QDate riferimento = DataTesto::Leggi(Ambiente::Corrente().DataDecorrenzaLIQ);
    if (dx1.isValid() && riferimento.daysTo(dx1) >= 0) return true;
    return dx2.isValid() && riferimento.daysTo(dx2) > 0;
}

QString TestoLiquidazione(const QDate& dx1, const QDate& dx2, const QString& cca, const QString& areaSIDI) {
    QString t = mesi(dx1, dx2);
    if (cca == QLatin1String("SI")) t += QStringLiteral(" (Coop.Applic. - area ") + areaSIDI + QLatin1Char(')');
    return t;
}

void CaricaSceltaLiquidazione(Mask& m) {
    // The extraction writes the work-archive rows the list then reads, so it must run first.
    const int kodip = kodipGenitrice(m);
    nascondiNumeri(m);
    EstrazioneLIQ::EstraiServizi(kodip, testoGenitrice(m, QStringLiteral("Livello")), testoGenitrice(m, QStringLiteral("Qualifica")));
    ElencoLiquidazioni(m);
}

void ElencoLiquidazioni(Mask& m) {
    const QString nome = testoGenitrice(m, QStringLiteral("Nome"));
    nascondiNumeri(m);
    const bool filtro = filtroAttivo(m);
    m.SetStrFast(QStringLiteral("Codice"), nome);

    // k counts the rows shown, and esclusi counts the settlements that passed the filter but found
    // no free row; since the headers come ordered by start, the earliest ones are the ones shown.
    int k = 0, esclusi = 0;
    const auto testate = TabellaLIQ(Ambiente::Corrente().DBLavoro())
                             .Seleziona(righeProprie(m, QStringLiteral("LIQ")), TabellaLIQ::Ordine::Per(QStringLiteral("DX1")));
    for (const RigaLIQ& h : testate) {
        const bool cca = TestoOVuoto(h.CCA) == QLatin1String("SI");
        // With the filter on, only cooperative ('CCA' "SI") settlements are listed, and with it
        // off only the others; settlements outside the reference date are never listed.
        if (cca != filtro || !ConfrontaDataRiferimento(h.DX1, h.DX2)) continue;
        if (k == RigheElenco) {
            ++esclusi;
            continue;
        }
        ++k;
        m.SetStrFast(QStringLiteral("Nota%1").arg(k), TestoLiquidazione(h.DX1, h.DX2, TestoOVuoto(h.CCA), TestoOVuoto(h.AreaSIDI)));
        // The number written here is what numeroRiga, the state labels and the row buttons read
        // back.
        m.SetStrFast(QStringLiteral("T%1").arg(k), h.NumVox);
    }

    // Mode "A" reads the state kinds without a suffix, and any other mode reads the kinds ending
    // in "2".
    if (Servizio::LeggiModoLIQ(Ambiente::Corrente().DBUtente()) == QLatin1String("A")) StatoModuli1(m);
    else StatoModuli2(m);

    // A row's print, documents and send buttons only where the row holds a
    // settlement: a button on an empty row would only refuse.
    for (int i = 1; i <= RigheElenco; ++i) {
        const bool vuota = numeroRiga(m, i) == 0;
        // Offsets 0, RigheElenco and 2*RigheElenco are the row's print, documents and send
        // buttons.
        for (int scarto : {0, RigheElenco, 2 * RigheElenco}) m.SetButtonHidden(i + scarto, vuota);
    }

    if (esclusi > 0) {
        // The mask has room for 15 rows: the operator must know that later
        // settlements exist and are not reachable from here.
        Sistema::MsgBox(QStringLiteral("Le liquidazioni di questo dipendente sono %1: la maschera elenca solo le prime %2 "
                                       "per data di inizio; le altre %3 non sono mostrate.")
                            .arg(RigheElenco + esclusi)
                            .arg(RigheElenco)
                            .arg(esclusi),
                        Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
    }
}

void StatoModuli1(Mask& m) {
    statoModuli(m,
                {QStringLiteral("Modulo LIQ stampato il "), QStringLiteral("LIQ inviato al file di raccolta il "),
                 QStringLiteral("trasmesso all'Inpdap il ")},
                QString());
}

void StatoModuli2(Mask& m) {
    statoModuli(m,
                {QStringLiteral("LIQ2 stampato il "), QStringLiteral("LIQ2 inviato al file di raccolta il "),
                 QStringLiteral("LIQ2 trasmesso il ")},
                QStringLiteral("2"));
}

// Returns the CampoTrasmesso kind when that row exists, otherwise the CampoInviato kind when that
// row exists, otherwise an empty text. Transmitted is checked last, so it wins over sent.
QString StatoLiquidazione(Mask& m, int numero) {
    const int kodip = kodipGenitrice(m);
    const auto h = testata(m, numero);
    if (!h || !h->DX1.isValid()) return QString();
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    TabellaLIQ utente(db);
    QString stato;
    for (const QString& tipo : {PreparaLIQ::CampoInviato(db), PreparaLIQ::CampoTrasmesso(db)}) {
        if (utente.Esiste(TabellaLIQ::Filtro().kodip(kodip).dx1(h->DX1).trek(tipo))) stato = tipo;
    }
    return stato;
}

void ColoraPulsanteFiltro(Mask& m) {
    GESAR::DisegnaCorniceScheda(m);
    disegna(m, 1, 40, 690, 445, 10);
    LibColorButtons::BottoneCheck(m, PulsanteFiltro, QString());
}

// The rows are emptied before the list is drawn again: the new filter may list fewer settlements,
// and the old numbers, texts and labels would otherwise remain on the rows it no longer fills.
void InvertiFiltroCCA(Mask& m) {
    LibColorButtons::InvertiCheck(m, PulsanteFiltro);
    for (int i = 1; i <= RigheElenco; ++i) {
        m.SetStrFast(QStringLiteral("T%1").arg(i), 0);
        m.SetStrFast(QStringLiteral("Nota%1").arg(i), QString());
        m.SetLabel(QStringLiteral("ET%1").arg(i), QString());
    }
    ElencoLiquidazioni(m);
}

void ElencoPeriodiCompresi(Mask& m) {
    QString tipo;
    int campo = 0;
    // The active field's name tells the row: "Nota3" gives row 3. Any other field, or a
    // non-numeric suffix, gives no row and the request is refused.
    const QString attivo = m.GetActiveObj(tipo, campo);
    bool ok = false;
    const int riga = attivo.startsWith(QLatin1String("Nota"), Qt::CaseInsensitive) ? attivo.mid(4).toInt(&ok) : 0;
    const int n = ok ? numeroRiga(m, riga) : 0;
    const auto h = n != 0 ? testata(m, n) : std::nullopt;
    // Not on a row with a settlement: nothing to list.
    if (!h) {
        rifiutaScelta(QStringLiteral("Periodi compresi (F3): portare prima il cursore sulla riga di una liquidazione."));
        return;
    }
    DatiGenHelp dati;
    dati.Title = QStringLiteral("Periodo compresi nel LIQ selezionato");
    dati.Head = QStringLiteral(" L.I.Q. - periodo ") + mesi(h->DX1, h->DX2);
    std::unique_ptr<Dao::Recordset> righe;
    GenHelpSel::IniziaGenHelp(righe, dati, GenHelpSel::IdElenco, QVariant(QString(QLatin1String(""))));
    int conta = 0;
    for (const RigaLIQ& s : TabellaLIQ(Ambiente::Corrente().DBLavoro())
                                .Seleziona(righeProprie(m, QStringLiteral("Serv")).numVox(n),
                                           TabellaLIQ::Ordine::Per(QStringLiteral("DX1")))) {
        // Each service period gets its own group number, counted from 1 in start order.
        dati.NumeroGruppo = ++conta;
        dati.Desc = QStringLiteral("   dal ") + DataTesto::Italiana(s.DX1) + QStringLiteral("  al ") + DataTesto::Italiana(s.DX2);
        if (s.Ore > 0) dati.Desc += QStringLiteral(" (") + ore(s.Ore) + QStringLiteral(" ore)");
        GenHelpSel::AggiungiRigaGenHelp(righe, dati);
    }
    GenHelpSel::MostraGenHelp(dati);
}

void StampaQuadroRiepilogativo(Mask& m) {
    Ambiente& env = Ambiente::Corrente();
    // When the print template cannot be opened, nothing is printed and no further message comes
    // from here.
    if (!Libreria::ApriPEF(env.CartellaPEF + QStringLiteral("QuadroRiepilogativo.pef"))) return;
    const std::shared_ptr<variabili> xs = Libreria::VariabiliStampaCorrenti();
    const auto dato = [&](const char* k) { return testoGenitrice(m, QString::fromLatin1(k)); };
    xs->SetXS(10, dato("Nome"));
    // "F" gives "nata" and any other value "nato".
    xs->SetXS(11, QStringLiteral("nat") + (dato("Sesso") == QLatin1String("F") ? QStringLiteral("a") : QStringLiteral("o")) +
                      QStringLiteral(" a ") + dato("CittaNascita") + QStringLiteral(" il ") + dato("DataNascita"));
    xs->SetXS(12, QStringLiteral("indirizzo: ") + dato("IndRes") + QLatin1Char(' ') + dato("CitRes"));
    xs->SetXS(13, dato("CodFis"));
    {
        // A qualification code with no row in XTabQual leaves only the "ex livello" part, when the
        // level is not empty.
        auto rs = Ambiente::Corrente().DBUtente().OpenRecordset(QStringLiteral("SELECT StDesc FROM XTabQual WHERE StCode1 = ?"), {dato("Qualifica")});
        QString q = rs->Eof() ? QString() : rs->Testo(QStringLiteral("StDesc")).trimmed();
        if (!dato("Livello").isEmpty()) q += QStringLiteral(" (ex livello ") + dato("Livello") + QLatin1Char(')');
        xs->SetXS(14, q);
    }
    Libreria::AvviaStampaPEF();
    MotorePEF& motore = Libreria::MotoreCorrente();

    // Each number's service rows by start, then its header.
    std::vector<RigaLIQ> righe = TabellaLIQ(Ambiente::Corrente().DBLavoro())
                                     .Seleziona(righeProprie(m, QStringLiteral("Serv")).trek(QStringLiteral("LIQ")),
                                                TabellaLIQ::Ordine::Per(QStringLiteral("NumVox")).poi(QStringLiteral("DX1")));
    // The stable sort keeps the start order and, within each number, moves the header after that
    // number's service periods, so every group prints its periods first and its outcome last.
    std::stable_sort(righe.begin(), righe.end(), [](const RigaLIQ& a, const RigaLIQ& b) {
        if (a.NumVox != b.NumVox) return a.NumVox < b.NumVox;
        const bool ta = a.TREK.compare(QLatin1String("LIQ"), Qt::CaseInsensitive) == 0;
        const bool tb = b.TREK.compare(QLatin1String("LIQ"), Qt::CaseInsensitive) == 0;
        return !ta && tb;
    });

    const QString rientro(45, QLatin1Char(' '));
    const QString nonUtile = rientro + QStringLiteral("Non utile ai fini del L.I.Q.");
    int ultimo = 0;
    for (const RigaLIQ& r : righe) {
        // From the second page on, the page foot becomes the "CodaBIS" model.
        if (motore.CPage() > 0) motore.SetFootMod(QStringLiteral("CodaBIS"));
        if (r.TREK.compare(QLatin1String("LIQ"), Qt::CaseInsensitive) != 0) {
            // ultimo is the number of the service periods printed since the last header. When
            // periods of another number begin before any header closed the group, that group had
            // no header and is closed as not useful for the settlement.
            if (ultimo > 0 && ultimo != r.NumVox) {
                xs->SetXS(20, nonUtile);
                motore.PrintMod(QStringLiteral("Corpo"));
                motore.PrintMod(QStringLiteral("Riempimento"));
            }
            QString t = QStringLiteral("Periodo dal ") + DataTesto::Italiana(r.DX1) + QStringLiteral(" al ") + DataTesto::Italiana(r.DX2);
            if (r.Ore > 0) t += QStringLiteral(" (") + ore(r.Ore) + QStringLiteral(" ore)");
            xs->SetXS(20, t);
            motore.PrintMod(QStringLiteral("Corpo"));
            ultimo = r.NumVox;
        } else {
            // A header within the reference date prints its months; one outside it prints that it
            // is excluded. Either way it closes its group with the filling model.
            xs->SetXS(20, ConfrontaDataRiferimento(r.DX1, r.DX2) ? rientro + QStringLiteral("L.I.Q. -> ") + mesi(r.DX1, r.DX2)
                                                                 : rientro + QStringLiteral("Escluso dal computo del L.I.Q."));
            motore.PrintMod(QStringLiteral("Corpo"));
            motore.PrintMod(QStringLiteral("Riempimento"));
            ultimo = 0;
        }
    }
    // Periods at the end that no header closed get the same not useful closing line, without the
    // filling model.
    if (ultimo > 0) {
        xs->SetXS(20, nonUtile);
        motore.PrintMod(QStringLiteral("Corpo"));
    }
    motore.EndPef();
}

void StampaSchedaOP(Mask&) {
    if (!servizi().StampaProspettoOP) {
        nonDisponibile();
        return;
    }
    servizi().StampaProspettoOP();
}

void PreparaStampaModulo(Mask& m) {
    const int n = numeroDelPulsante(m, 0);
    if (n == 0) return;
    if (servizi().PreparaEStampaModulo) servizi().PreparaEStampaModulo(n);
    else nonDisponibile();
}

void StampaDocumentazione(Mask& m) {
    // The documents buttons come right after the print buttons, hence the offset of 15.
    const int n = numeroDelPulsante(m, 15);
    if (n == 0) return;
    if (servizi().StampaDocumentazioneAllegata) servizi().StampaDocumentazioneAllegata(n);
    else nonDisponibile();
}

void InviaModulo(Mask& m) {
    const int n = numeroDelPulsante(m, 30);
    if (n == 0) return;
    // A settlement already transmitted is not sent again; the message names LIQ or LIQ2 by the
    // mode read from the user archive.
    if (StatoLiquidazione(m, n) == PreparaLIQ::CampoTrasmesso(Ambiente::Corrente().DBUtente())) {
        const bool modoA = Servizio::LeggiModoLIQ(Ambiente::Corrente().DBUtente()) == QLatin1String("A");
        Sistema::MsgBox(modoA ? QStringLiteral("Questo LIQ è stato già trasmesso all'INPDAP")
                              : QStringLiteral("Questo LIQ2 è stato già trasmesso all'INPDAP"),
                        Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"));
        return;
    }
    if (servizi().InviaLIQFileRaccolta) servizi().InviaLIQFileRaccolta(n);
    else nonDisponibile();
}

}  // namespace SceltaLIQ
