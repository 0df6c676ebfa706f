// The transmission screen (menu function 6, mask 16) and its two child
// masks: the second half of the ProduzioneDisco unit, apart from the
// making of the file.
#include "forms/ProduzioneDisco.h"

#include "calc/LibGRID2.h"
#include "forms/InvioLIQ.h"
#include "forms/PreparaLIQ.h"
#include "forms/PrintFileASCII.h"
#include "frame/Ambiente.h"
#include "frame/LibColorButtons.h"
#include "frame/Libreria.h"
#include "frame/MSS.h"
#include "frame/Servizio.h"
#include "lookup/GenHelpSel.h"
#include "masks/Mask.h"
#include "platform/Sistema.h"
#include "staff/DataTesto.h"
#include "staff/TabellaLIQ.h"

#include <cmath>
#include <optional>

namespace ProduzioneDisco {

namespace {

const QString TitoloAttenzione = QStringLiteral("ATTENZIONE");

// The parent window's Data ("FromGenitrice"); empty when there is no
// parent or no such key.
QVariant datoGenitrice(const Mask& m, const QString& chiave) {
    Mask* genitore = m.ParentMask();
    if (!genitore || !genitore->Data().Exists(chiave)) return QVariant();
    return genitore->Data().Member(chiave);
}

// A value read as a 16-bit whole number; 0 when it is not one.
int intero16(const QVariant& v) {
    const double n = v.typeId() == QMetaType::QString ? Mask::ParseNumberText(v.toString()) : Dao::NumeroDi(v);
    if (!std::isfinite(n) || n < -32768 || n > 32767) return 0;
    return static_cast<int>(std::lround(n));
}

bool confermato(const Mask& m) { return Mask::ValueText(m.StrFast(QStringLiteral("SINO"))).trimmed() == QLatin1String("SI"); }

// Page 1, the sunken frame, the hidden number field: how both child masks
// start.
void iniziaFiglia(Mask& m) {
    m.SetPage(1);
    m.DrawOnMaskBox({10, 10, 565, 400, 10});
    if (MaskStrText* t = m.StrText(QStringLiteral("RIFE"))) t->SetVisible(false);
}

// The sent kind of a submission: the one its send wrote, by the mode
// letter stored with it (the mode in force when it holds none).
QString tipoInviato(const std::optional<QString>& nota, Dao::Database& db) {
    QString modo = nota.value_or(QString()).trimmed();
    if (modo.isEmpty()) modo = Servizio::LeggiModoLIQ(db);
    return modo == QLatin1String("A") ? QStringLiteral("Inviato") : QStringLiteral("Inviato2");
}

}  // namespace

void IniziaMaskProduzione(Mask& m) {
    m.SetPage(1);
    m.DrawOnMaskBox({5, 5, 590, 425, 10});
    LibGRID2::Colonne colonne{};
    colonne[1].Larghezza = 3000;
    colonne[1].AllineamentoCella = 1;
    colonne[2].Larghezza = 600;
    colonne[2].AllineamentoCella = 4;
    colonne[3].Larghezza = 1940;
    colonne[3].AllineamentoCella = 1;
    LibGRID2::GrigliaSuMaschera(m, QStringLiteral("GRID"), RigheGriglia, RigheVisibiliGriglia, colonne);
    InvioLIQ::CaricaGrigliaLIQinviati(m);
    LibColorButtons::BottoneTaglia(m, 1);
    LibColorButtons::BottoneDettaglio(m, 2);
    LibColorButtons::BottoneStampa(m, 3);
    m.SetStrFast(QStringLiteral("SINO"), QStringLiteral("NO"));
}

void ProduciFileTrasmissione(Mask&) {
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    if (Dao::InteroDi(db.Scalare(QStringLiteral("SELECT COUNT(*) FROM LIQinviati WHERE TREK = 'LIQ'"))) == 0) {
        Sistema::MsgBox(QStringLiteral("Non esistono LIQ da trasmettere."), Sistema::Pulsanti::OK, TitoloAttenzione);
        return;
    }
    QString nome;
    bool errore = false;
    QStringList esclusi;
    FileScritto scritto;
    CreaFileTrasmissione(nome, errore, QDate::currentDate(), nullptr, &esclusi, &scritto);
    if (errore) return;
    // What the file leaves out is told before the printout shows it.
    if (!esclusi.isEmpty()) Sistema::MsgBox(AvvisoLIQEsclusi(esclusi), Sistema::Pulsanti::OK, TitoloAttenzione);
    // The file where it was written, the one the transmission copies.
    PrintFileASCII::StampaFileASCII(scritto.Percorso);
}

void RisultatoMaskProduzione(Mask& m) {
    MaskData& dati = m.Data();
    if (dati.Count() == 0) return;
    if (dati.Exists(QStringLiteral("Risultato"))) {
        const QVariant risultato = dati.Member(QStringLiteral("Risultato"));
        if (Mask::ValueText(risultato).trimmed() == QLatin1String("@stampa")) {
            GenHelpSel::StampaGenHelp(GenHelpSel::IdElenco);
        } else if (const int numero = intero16(risultato); numero > 0) {
            if (dati.Exists(QStringLiteral("RIFE"))) dati.SetMember(QStringLiteral("RIFE"), numero);
            else dati.Add(QStringLiteral("RIFE"), numero);
            // The child reads the number while it starts, inside this call.
            if (const auto& apri = InvioLIQ::ServiziCorrenti().ApriMascheraFiglia) apri(m, MascheraInvioDaCancellare);
        }
    }
    dati.Clear();
}

void MostraInvioDaCancellare(Mask& m) {
    iniziaFiglia(m);
    const int numero = intero16(datoGenitrice(m, QStringLiteral("RIFE")));
    m.SetStrFast(QStringLiteral("RIFE"), numero);
    auto rs = Ambiente::Corrente().DBUtente().OpenRecordset(
        QStringLiteral("SELECT Anagrafe.StDesc, LIQinviati.DX1, LIQinviati.DX2 "
                       "FROM LIQinviati INNER JOIN Anagrafe ON LIQinviati.Kodip = Anagrafe.Codice "
                       "WHERE LIQinviati.TREK = 'LIQ' AND LIQinviati.NumVox = ? "
                       "ORDER BY Anagrafe.StDesc, LIQinviati.Kodip, ISTANTE(LIQinviati.DX1), LIQinviati.rowid"),
        {numero});
    if (rs->Eof()) return;
    m.SetLabel(QStringLiteral("ETIK1"), rs->Testo(QStringLiteral("StDesc")));
    m.SetLabel(QStringLiteral("ETIK2"), QStringLiteral("LIQ: periodo dal ") + DataTesto::Italiana(DataTesto::Leggi(rs->Campo(QStringLiteral("DX1")))) +
                                            QStringLiteral(" al ") + DataTesto::Italiana(DataTesto::Leggi(rs->Campo(QStringLiteral("DX2")))));
}

void CancellaInvio(Mask& m) {
    if (confermato(m)) {
        const int numero = intero16(m.StrFast(QStringLiteral("RIFE")));
        Dao::Database& db = Ambiente::Corrente().DBUtente();
        Dao::InTransazione(db, [&] {
            TabellaLIQ inviati(db, TabellaLIQ::Tabella::LIQinviati);
            const auto h = inviati.Prima(TabellaLIQ::Filtro().trek(QStringLiteral("LIQ")).numVox(numero));
            inviati.EliminaDove(TabellaLIQ::Filtro().numVox(numero));
            if (h) TabellaLIQ(db).EliminaDove(TabellaLIQ::Filtro().kodip(h->Kodip).dx1(h->DX1).trek(tipoInviato(h->Nota, db)));
        });
        Libreria::SuonoRegistra();
        MSS::Conferma(QStringLiteral("Invio del LIQ %1 cancellato.").arg(numero));
    }
    m.Unload();
}

void MostraSchedaDaCancellare(Mask& m) {
    iniziaFiglia(m);
    int kodip = 0;
    QDate inizio;
    if (!InvioLIQ::LeggiEtichettaTrasmesso(Mask::ValueText(datoGenitrice(m, QStringLiteral("RIFE"))), kodip, inizio)) return;
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    QVariantList parametri{PreparaLIQ::CampoTrasmesso(db), kodip};
    const QString giorno =
        DataTesto::CondizioneGiorni(db, QStringLiteral("LIQ"), QStringLiteral("LIQ.DX1"), inizio, inizio.addDays(1), parametri);
    auto rs = db.OpenRecordset(QStringLiteral("SELECT Anagrafe.StDesc, LIQ.DX1, LIQ.DX2 "
                                              "FROM LIQ INNER JOIN Anagrafe ON LIQ.Kodip = Anagrafe.Codice "
                                              "WHERE LIQ.TREK = ? AND LIQ.Kodip = ? AND ") + giorno,
                               parametri);
    if (rs->Eof()) return;
    const QString prefisso = Servizio::LeggiModoLIQ(db) == QLatin1String("A") ? QStringLiteral("LIQ: periodo dal ")
                                                                                : QStringLiteral("LIQ2: periodo dal ");
    m.SetLabel(QStringLiteral("ETIK1"), rs->Testo(QStringLiteral("StDesc")));
    m.SetLabel(QStringLiteral("ETIK2"), prefisso + DataTesto::Italiana(DataTesto::Leggi(rs->Campo(QStringLiteral("DX1")))) +
                                            QStringLiteral(" al ") + DataTesto::Italiana(DataTesto::Leggi(rs->Campo(QStringLiteral("DX2")))));
}

void CancellaScheda(Mask& m) {
    int kodip = 0;
    QDate inizio;
    if (confermato(m) &&
        InvioLIQ::LeggiEtichettaTrasmesso(Mask::ValueText(datoGenitrice(m, QStringLiteral("RIFE"))), kodip, inizio)) {
        Dao::Database& db = Ambiente::Corrente().DBUtente();
        Dao::InTransazione(db, [&] {
            TabellaLIQ liq(db);
            liq.EliminaDove(TabellaLIQ::Filtro().kodip(kodip).dx1(inizio).trek(PreparaLIQ::CampoTrasmesso(db)));
            liq.EliminaDove(TabellaLIQ::Filtro().kodip(kodip).dx1(inizio).trek(PreparaLIQ::CampoInviato(db)));
        });
        Libreria::SuonoRegistra();
        MSS::Conferma(QStringLiteral("Trasmissione del LIQ cancellata."));
    }
    m.Unload();
}

}  // namespace ProduzioneDisco
