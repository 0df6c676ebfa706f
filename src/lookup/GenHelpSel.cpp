#include "lookup/GenHelpSel.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/MultiUso.h"
#include "frame/variabili.h"
#include "masks/MaskInterfaceComponents.h"
#include "platform/DaoDiretto.h"
#include "platform/MotorePEF.h"

#include <array>
#include <exception>
#include <memory>
#include <utility>

namespace GenHelpSel {

// The open transaction of one list. It ends once: committed when the list
// is shown, printed, replaced by the next list or dropped in the normal
// course, rolled back when dropped by an error. A transaction that someone
// else already ended (an action's failure rolls back everything it began)
// is left alone.
class TransazioneLista {
public:
    explicit TransazioneLista(Dao::Database& db) : db_(&db), eccezioni_(std::uncaught_exceptions()) {
        db.BeginTrans();
        livello_ = db.LivelloTransazione();
    }
    ~TransazioneLista() {
        try {
            if (std::uncaught_exceptions() > eccezioni_) Annulla();
            else Chiudi();
        } catch (...) {
            // A destructor cannot report; the archive's own rollback of a
            // failed commit leaves it whole.
        }
    }
    TransazioneLista(const TransazioneLista&) = delete;
    TransazioneLista& operator=(const TransazioneLista&) = delete;

    void Chiudi() {
        if (Aperta()) db_->CommitTrans();
        db_ = nullptr;
    }
    void Annulla() {
        if (Aperta()) db_->Rollback();
        db_ = nullptr;
    }

private:
    bool Aperta() const { return db_ && db_->Aperto() && db_->LivelloTransazione() == livello_; }

    Dao::Database* db_;
    int livello_ = 0;
    int eccezioni_;
};

// The insert of a list's lines into the table of its row set, prepared
// once and bound by type: a line costs the engine's insert and little
// more, where the row set's own road would build and convert every value
// and look up its statement for each line.
struct ScritturaRighe {
    Dao::Database* db = nullptr;
    std::unique_ptr<Dao::Istruzione> inserisci;
};

namespace {

// The list table is per computer: the work archive, never the shared user
// database.
Dao::Database& archivioLavoro() { return Ambiente::Corrente().DBLavoro(); }

// Ids are 16-bit in the table and in every caller: a sum that leaves the
// range is the overflow error, never a wrapped id.
int somma16(int id, int scostamento) {
    const int r = id + scostamento;
    if (id < -32768 || id > 32767 || r < -32768 || r > 32767) throw Dao::DaoError(6, QStringLiteral("Overflow"));
    return r;
}

// The list being written, if any: the next list, a print or a showing ends
// it. Owned by the list's DatiGenHelp, so nothing is left behind once that
// goes.
std::weak_ptr<TransazioneLista>& listaInCorso() {
    static std::weak_ptr<TransazioneLista> lista;
    return lista;
}

void chiudiListaInCorso() {
    if (const auto t = listaInCorso().lock()) t->Chiudi();
    listaInCorso().reset();
}

ApriFinestraGenHelp& apriFinestra() {
    static ApriFinestraGenHelp apri;
    return apri;
}

const QString kFontRighe = QStringLiteral("Courier New");

std::shared_ptr<ScritturaRighe> scritturaRighe(const Dao::Recordset& righe) {
    auto scrittura = std::make_shared<ScritturaRighe>();
    scrittura->db = &righe.Db();
    scrittura->inserisci = Dao::Prepara(righe.Db(), QStringLiteral("INSERT INTO %1 (ID, Id_Gruppo, \"Desc\", DescColor, Ret_val, Font) "
                                                                   "VALUES (?, ?, ?, ?, ?, ?)")
                                                        .arg(Dao::Database::Identificatore(righe.Tabella())));
    return scrittura;
}

// The stored colour value of an upper-case colour name; nothing for any
// other text.
std::optional<qint32> coloreDaNome(const QString& nome) {
    static const std::array<std::pair<const char*, qint32>, 8> colori{{
        {"ROSSO", 0x0000FF},
        {"NERO", 0x000000},
        {"GRIGIO", 0x707070},
        {"BLU", 0xCC0000},
        {"ARANCIO", 0x0080FF},
        {"FUCSIA", 0xFF00FF},
        {"GIALLO", 0x00FFFF},
        {"VERDE", 0x00FF00},
    }};
    for (const auto& [n, v] : colori)
        if (nome == QLatin1String(n)) return v;
    return std::nullopt;
}

}  // namespace

void IniziaGenHelp(std::unique_ptr<Dao::Recordset>& righe, DatiGenHelp& dati, int idLista,
                   const std::optional<QVariant>& nomeF3) {
    Dao::Database& db = archivioLavoro();
    chiudiListaInCorso();
    if (dati.Transazione) dati.Transazione->Chiudi();
    dati.Transazione.reset();
    const int id = somma16(idLista, 0);
    // One transaction for the whole list: a list that cannot start (an id
    // that overflows) leaves the previous list whole instead of half
    // deleted.
    auto transazione = std::make_shared<TransazioneLista>(db);
    try {
        db.Execute(QStringLiteral("DELETE FROM GenHelp"));
        // The table was just emptied, so the title and heading rows are
        // always new rows.
        const int idTitolo = somma16(id, 10000);
        db.Execute(QStringLiteral("INSERT INTO GenHelp (ID, \"Desc\") VALUES (?, ?)"), {idTitolo, dati.Title});
        const int idTesta = somma16(id, 20000);
        db.Execute(QStringLiteral("INSERT INTO GenHelp (ID, \"Desc\") VALUES (?, ?)"), {idTesta, dati.Head});
        righe = db.OpenRecordset(QStringLiteral("SELECT * FROM GenHelp WHERE ID = ? ORDER BY KONT"), {id});
        // The list is written row after row and no row is edited afterwards.
        righe->RileggiAggiunteAlPrimoUso();
        dati.Scrittura = scritturaRighe(*righe);
    } catch (...) {
        transazione->Annulla();
        throw;
    }
    dati.Transazione = transazione;
    listaInCorso() = transazione;
    dati.Id = id;
    dati.HFont = kFontRighe;
    dati.Id_Gruppo = 0;
    dati.Colore.clear();
    dati.NumeroGruppo = 0;
    dati.F3KeyName = nomeF3 ? Dao::TestoDi(*nomeF3) : QStringLiteral("Cerca");
}

void AggiungiRigaGenHelp(std::unique_ptr<Dao::Recordset>& righe, DatiGenHelp& dati) {
    if (!righe) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set (GenHelp)"));
    if (dati.NumeroGruppo != dati.UltimoGruppo) {
        dati.Id_Gruppo = dati.Id_Gruppo == 0 ? 1 : 0;
        dati.UltimoGruppo = dati.NumeroGruppo;
    }
    dati.DescColor = dati.Id_Gruppo != 0 ? ColoreBanda1 : ColoreBanda0;
    dati.Colore = dati.Colore.toUpper();
    if (const auto c = coloreDaNome(dati.Colore)) dati.DescColor = *c;

    // Into the row set's own table (a list started by IniziaGenHelp has
    // its statement ready).
    if (!dati.Scrittura || dati.Scrittura->db != &righe->Db()) dati.Scrittura = scritturaRighe(*righe);
    Dao::Istruzione& inserisci = *dati.Scrittura->inserisci;
    inserisci.LegaIntero(1, dati.Id);
    inserisci.LegaIntero(2, dati.Id_Gruppo);
    inserisci.LegaTesto(3, dati.Desc.isNull() ? QString(QLatin1String("")) : dati.Desc);
    inserisci.LegaIntero(4, dati.DescColor);
    if (Dao::IsNull(dati.Ret_val)) inserisci.LegaNull(5);
    else inserisci.LegaTesto(5, Dao::TestoDi(dati.Ret_val));
    // Always the list font, whatever the heading's font is.
    inserisci.LegaTesto(6, kFontRighe);
    inserisci.Esegui();
    righe->AggiungiUltimaInserita();

    dati.Colore.clear();
    dati.Desc.clear();
}

void ParametriFinestra(const DatiGenHelp& dati, MaskData& parametri) {
    parametri.Add(QStringLiteral("Id"), dati.Id);
    parametri.Add(QStringLiteral("Title"), dati.Title);
    parametri.Add(QStringLiteral("Head"), dati.Head);
    parametri.Add(QStringLiteral("HFont"), dati.HFont);
    parametri.Add(QStringLiteral("Modo"), 2);
    parametri.Add(QStringLiteral("ReActivate"), 1);
    parametri.Add(QStringLiteral("Func"), 1);
    parametri.Add(QStringLiteral("Code"), 1);
    parametri.Add(QStringLiteral("F3KeyName"), dati.F3KeyName);
}

void MostraGenHelp(DatiGenHelp& dati) {
    // The window reads the rows: they are committed first.
    if (dati.Transazione) dati.Transazione->Chiudi();
    dati.Transazione.reset();
    MaskData parametri;
    ParametriFinestra(dati, parametri);
    if (apriFinestra()) apriFinestra()(parametri);
}

ApriFinestraGenHelp ImpostaApriFinestra(ApriFinestraGenHelp apri) { return std::exchange(apriFinestra(), std::move(apri)); }

void StampaGenHelp(int idLista) {
    Dao::Database& db = archivioLavoro();
    chiudiListaInCorso();
    // The title, the heading and the lines are read in one read
    // transaction, before anything is drawn.
    const QString primoTesto = QStringLiteral("SELECT \"Desc\" FROM GenHelp WHERE ID = ? ORDER BY KONT");
    QString titolo, testa;
    std::unique_ptr<Dao::Recordset> righe;
    Dao::InLettura(db, [&] {
        titolo = Dao::TestoDi(db.Scalare(primoTesto, {somma16(idLista, 10000)}));
        testa = Dao::TestoDi(db.Scalare(primoTesto, {somma16(idLista, 20000)}));
        righe = db.OpenSnapshot(primoTesto, {somma16(idLista, 0)});
    });

    MotorePEF& motore = Libreria::MotoreCorrente();
    const QString modello = Ambiente::Corrente().CartellaPEF + QStringLiteral("GenHelp.pef");
    if (!motore.OpenPEF(Libreria::RisolviPercorso(modello))) {
        // Nothing printed; the operator is told why instead of seeing the
        // command do nothing.
        Libreria::ModelloNonApribile(modello);
        return;
    }
    // The values in use, not new ones: the list leaves the currency word
    // and the euro flag as they are.
    const std::shared_ptr<variabili> valori = Libreria::VariabiliStampaCorrenti();
    motore.SetVar(Libreria::ValoriConPagina(valori, motore));
    Libreria::AggiornaDatiScuola();
    MultiUso::CaricaVariabiliScuola();
    valori->SetXS(11, titolo);
    valori->SetXS(12, testa);
    motore.SetFillMod(QStringLiteral("riempimento"));
    motore.SetFillFlag(true);
    motore.Start();
    for (; !righe->Eof(); righe->MoveNext()) {
        valori->SetXS(13, righe->Campo(0));
        motore.PrintMod(QStringLiteral("corpo"));
    }
    motore.EndPef();
}

void GenHelpRitorno(int& func, const QString&, const QString&, QString&) {
    if (func == 1) (void)GenHelpVuoto();
}

void GenHelpEvento(const QVariant&, GenHelp*, const QVariant&, const QVariant&) {}

QVariant GenHelpVuoto() { return QVariant(); }

}  // namespace GenHelpSel
