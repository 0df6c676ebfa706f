#include "lookup/GenHelp.h"

#include "frame/Ambiente.h"
#include "lookup/GenHelpSel.h"

#include <algorithm>
#include <cmath>

namespace {

QString senzaBlanchiFinali(const QVariant& v) {
    QString t = Dao::TestoDi(v);
    int n = static_cast<int>(t.size());
    while (n > 0 && t[n - 1] == QLatin1Char(' ')) --n;
    t.truncate(n);
    return t;
}

// A later answer replaces one the mask has not read yet: adding a key twice
// is an error of the collection, and an error there would take the program
// down with the list still open.
void scriviRisposta(MaskData& dati, const QString& chiave, const QVariant& valore) {
    if (dati.Exists(chiave)) dati.SetMember(chiave, valore);
    else dati.Add(chiave, valore);
}

const QString kExcept = QStringLiteral("EXCEPT");

}  // namespace

GenHelp::GenHelp(std::function<MaskData*()> datiGenitore) : datiGenitore_(std::move(datiGenitore)) {}

GenHelp::GenHelp(MaskData* datiGenitore) : datiGenitore_([datiGenitore] { return datiGenitore; }) {}

// ---- Desktop events -----------------------------------------------------

void GenHelp::VRE_PostLoad(int, int altezzaRigaBase) {
    data_.Clear();
    altezzaBase_ = altezzaRigaBase > 0 ? altezzaRigaBase : AltezzaRigaPredefinita;
    db_ = Ambiente::Corrente().DatabaseLIQ.get();
    Caption.clear();
}

void GenHelp::VRE_ReceiveFromParent(const MaskData& parametri) {
    P_gh_id = static_cast<int>(Dao::InteroDi(parametri.Member(QStringLiteral("Id"))));
    Caption = Dao::TestoDi(parametri.Member(QStringLiteral("Title")));
    Modo = static_cast<int>(Dao::InteroDi(parametri.Member(QStringLiteral("Modo"))));
    Func = static_cast<int>(Dao::InteroDi(parametri.Member(QStringLiteral("Func"))));
    GH_Code = Dao::TestoDi(parametri.Member(QStringLiteral("Code")));
    GH_Reactive_Code = static_cast<int>(Dao::InteroDi(parametri.Member(QStringLiteral("ReActivate"))));
    TestoLHead = Dao::TestoDi(parametri.Member(QStringLiteral("Head")));
    FontLHead = Dao::TestoDi(parametri.Member(QStringLiteral("HFont")));
    impostaF3(Dao::TestoDi(parametri.Member(QStringLiteral("F3KeyName"))));
    Start();
}

void GenHelp::Start() {
    Visibile = false;
    apriElenco();
    if (NoRows) {
        Visibile = true;
        return;
    }
    geo_.LarghezzaFinestra = geo_.LarghezzaContenuto + 200;
    geo_.AltezzaFinestra = geo_.AltezzaContenuto + 400;
    disponiPulsanti();
    riempiGriglia();
    selezionaRiga(0);
    Visibile = true;
    HiglightBlock();
}

void GenHelp::apriElenco() {
    if (!db_) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set (DatabaseLIQ)"));
    righe_.clear();
    // Read once: the window keeps showing these lines whatever happens to
    // the table afterwards.
    auto rs = db_->OpenRecordset(QStringLiteral("SELECT * FROM GenHelp WHERE ID = ? ORDER BY KONT"), {P_gh_id});
    if (rs->Vuoto()) {
        NoRows = true;
        colonne_ = 0;
        BOkAbilitato = false;
        disponiPulsanti();
        return;
    }
    NoRows = false;
    BOkAbilitato = true;
    colonne_ = Modo == 1 ? 3 : 2;
    const int iGruppo = rs->IndiceCampo(QStringLiteral("Id_Gruppo"));
    const int iColore = rs->IndiceCampo(QStringLiteral("DescColor"));
    const int iFont = rs->IndiceCampo(QStringLiteral("Font"));
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
        Riga r;
        // The first columns are read by position: the visible text, the
        // value handed back, and the third one of the callback mode.
        r.Testo = senzaBlanchiFinali(rs->Campo(0));
        r.Valore = senzaBlanchiFinali(rs->Campo(1));
        if (colonne_ > 2) r.Terzo = senzaBlanchiFinali(rs->Campo(2));
        r.Gruppo = iGruppo >= 0 ? static_cast<int>(Dao::InteroDi(rs->Campo(iGruppo))) : 0;
        r.Colore = iColore >= 0 ? static_cast<qint32>(Dao::NumeroDi(rs->Campo(iColore))) : 0;
        const QString font = iFont >= 0 ? Dao::TestoDi(rs->Campo(iFont)) : QString();
        r.Font = font.trimmed().isEmpty() ? QStringLiteral("Courier") : font;
        righe_.push_back(std::move(r));
    }
    // Every column as wide as the content; the grid a scroll bar narrower.
    geo_.LarghezzaContenuto = LarghezzaColonna;
    geo_.LarghezzaGriglia = LarghezzaColonna - geo_.LarghezzaScorrimento;
    geo_.LarghezzaIntestazione = geo_.LarghezzaGriglia;
    geo_.AltezzaGriglia = 6500;
    geo_.PannelloAlto = geo_.GrigliaAlto + geo_.AltezzaGriglia + 45;
    geo_.AltezzaContenuto = geo_.PannelloAlto + geo_.AltezzaPannello + 10;
    rigaMouse_ = 0;
}

void GenHelp::riempiGriglia() {
    int precedente = righe_.front().Gruppo;
    bool banda = false;
    for (Riga& r : righe_) {
        r.Altezza = altezzaBase_;
        if (MisuraTesto) {
            // Hidden columns are measured too, at width 0: their words
            // count one line each, as they always did.
            const QString celle[3] = {r.Testo, r.Valore, r.Terzo};
            for (int c = 0; c < colonne_; ++c) {
                const int necessaria = MisuraTesto(celle[c], c == 0 ? LarghezzaColonna : 0) + 100;
                r.Altezza = std::max(r.Altezza, necessaria);
            }
        }
        if (r.Gruppo != precedente) {
            banda = !banda;
            precedente = r.Gruppo;
        }
        r.Sfondo = banda ? SfondoAltroGruppo : SfondoPrimoGruppo;
    }
    rigaCorrente_ = 0;
    rigaEvidenziata_ = 0;
    primaColonna_ = 0;
}

void GenHelp::disponiPulsanti() {
    Disposizione& g = geo_;
    g.LarghezzaPannello = g.LarghezzaGriglia + g.LarghezzaScorrimento;
    const int a = g.BCancel + 50 + g.LarghezzaPulsante + 50 + g.LarghezzaLCancel;
    const int b = g.LarghezzaPulsante + 50 + g.LarghezzaLOk;
    const int c = g.LarghezzaPulsante + 50 + g.LarghezzaLSearch;
    const int e = g.LarghezzaPulsante + 50 + g.LarghezzaLPrint + 50;
    g.BPrint = g.LarghezzaPannello - e;
    g.LPrint = g.BPrint + g.LarghezzaPulsante + 50;
    const int spazio = static_cast<int>(std::lround((g.LarghezzaPannello - a - e - b - c) / 3.0));
    g.BOk = a + spazio;
    g.LOk = g.BOk + g.LarghezzaPulsante + 50;
    g.BSearch = g.LOk + g.LarghezzaLOk + spazio;
    g.LSearch = g.BSearch + g.LarghezzaPulsante + 50;
}

void GenHelp::impostaF3(const QString& nome) {
    TestoLSearch = nome.isEmpty() ? QString() : QStringLiteral("- ") + nome;
    BSearchAbilitato = !nome.isEmpty();
}

// ---- Current line and highlight -----------------------------------------

int GenHelp::rigaValida(int riga) const { return std::clamp(riga, 0, std::max(0, RowCount() - 1)); }

void GenHelp::HiglightBlock() {
    if (NoRows) return;
    const int r = rigaValida(rigaCorrente_);
    if (r == rigaEvidenziata_) return;
    // The band background comes back by itself: each line keeps its own.
    rigaEvidenziata_ = r;
}

qint32 GenHelp::SfondoMostrato(int riga) const {
    if (riga < 0 || riga >= RowCount()) return SfondoAltroGruppo;
    return riga == rigaEvidenziata_ ? SfondoEvidenziato : righe_[static_cast<size_t>(riga)].Sfondo;
}

void GenHelp::selezionaRiga(int riga) {
    if (NoRows) return;
    primaColonna_ = 0;
    rigaCorrente_ = rigaValida(riga);
    // The grid raises its selection change, which moves the highlight.
    HiglightBlock();
}

void GenHelp::spostaColonne(int verso) {
    if (verso > 0 && primaColonna_ < colonne_ - 1) ++primaColonna_;
    else if (verso < 0 && primaColonna_ > 0) --primaColonna_;
}

// ---- Answers ------------------------------------------------------------

void GenHelp::consegna(const QString& valoreRiga, const QString& risultato) {
    // Exactly "EXCEPT": a line that is no choice. The list is printed
    // instead, and the mask gets nothing.
    if (valoreRiga != kExcept) {
        if (MaskData* genitore = datiGenitore_ ? datiGenitore_() : nullptr) {
            scriviRisposta(*genitore, QStringLiteral("Tipo"), QStringLiteral("GenHelp"));
            scriviRisposta(*genitore, QStringLiteral("Risultato"), risultato);
        }
    } else {
        GenHelpSel::StampaGenHelp(GenHelpSel::IdElenco);
    }
    chiudi();
}

void GenHelp::scegliRiga() {
    const Riga* r = NoRows ? nullptr : &righe_[static_cast<size_t>(rigaValida(rigaCorrente_))];
    if (Modo == 1) {
        // The callback mode keeps the window open; nothing opens one.
        int func = Func;
        QString testo;
        GenHelpSel::GenHelpRitorno(func, r ? r->Valore : QString(), r ? r->Terzo : QString(), testo);
        return;
    }
    const QString valore = r ? r->Valore : QString();
    consegna(valore, valore);
}

void GenHelp::ritornaSpeciale(const QString& risposta) {
    const QString valore = NoRows ? QString() : righe_[static_cast<size_t>(rigaValida(rigaCorrente_))].Valore;
    consegna(valore, risposta);
}

void GenHelp::chiudi() {
    if (Chiusa) return;
    Chiusa = true;
    Visibile = false;
    data_.Clear();
    if (AllaChiusura) AllaChiusura();
}

// ---- Input --------------------------------------------------------------

GenHelp::Porta GenHelp::VRI_KeyDown(int keyCode, int) {
    if (Chiusa) return Porta::Nessuna;
    switch (keyCode) {
        case TastoInvio:
        case TastoF1:
            if (NoRows) return Porta::Nessuna;
            scegliRiga();
            return Porta::Consuma;
        case TastoEsc:
            chiudi();
            return Porta::Consuma;
        case TastoSinistra:
            spostaColonne(-1);
            return Porta::Consuma;
        case TastoDestra:
            spostaColonne(+1);
            return Porta::Consuma;
        case TastoF3:
            if (!BSearchAbilitato) return Porta::Nessuna;
            ritornaSpeciale(QStringLiteral("@cerca"));
            // Used here: it must not reach the mask below once the window
            // has gone.
            return Porta::Consuma;
        case TastoF7:
            ritornaSpeciale(QStringLiteral("@stampa"));
            return Porta::Consuma;
        default:
            // The grid's own movement keys.
            return Porta::Nessuna;
    }
}

void GenHelp::BCancel_Click() {
    if (!Chiusa) chiudi();
}

void GenHelp::BOk_Click() {
    if (Chiusa || NoRows || !BOkAbilitato) return;
    // The line last clicked, which after keyboard moves may differ from the
    // current line.
    selezionaRiga(rigaMouse_);
    scegliRiga();
}

void GenHelp::BSearch_Click() {
    if (Chiusa || !BSearchAbilitato) return;
    ritornaSpeciale(QStringLiteral("@cerca"));
}

void GenHelp::BPrint_Click() {
    if (Chiusa) return;
    ritornaSpeciale(QStringLiteral("@stampa"));
}

void GenHelp::Grid1_Click(int riga) {
    if (Chiusa || NoRows) return;
    rigaMouse_ = rigaValida(riga);
    selezionaRiga(rigaMouse_);
}

void GenHelp::Grid1_MouseMove(int riga, bool pulsantePremuto) {
    if (Chiusa || NoRows || !pulsantePremuto) return;
    rigaMouse_ = rigaValida(riga);
    selezionaRiga(rigaMouse_);
}

void GenHelp::Grid1_DblClick(int riga) {
    if (Chiusa || NoRows) return;
    rigaMouse_ = rigaValida(riga);
    selezionaRiga(rigaMouse_);
    scegliRiga();
}

void GenHelp::Grid1_RigaCambiata(int riga) {
    if (Chiusa || NoRows) return;
    rigaCorrente_ = rigaValida(riga);
    HiglightBlock();
}

void GenHelp::Form_Activate() {
    if (Chiusa) return;
    // The list is not read again: the grid keeps what Start put there.
    if (!StatoDesktop || StatoDesktop()) {
        if (data_.Count() > 0) {
            GenHelpSel::GenHelpEvento(GH_Reactive_Code, this);
            data_.Clear();
        }
    }
}

void GenHelp::Form_Close() {
    if (!Chiusa) chiudi();
}
