/*
 * Help features of the masks: a list of comuni by typed prefix, reading back into the active field
 * the code chosen from a generic list, FAQ and "Approfondimenti" texts for the current field or
 * page, the counters of the help tree, and the mask procedures registered by number. Generic lists
 * are built in three steps through GenHelpSel: IniziaGenHelp, one AggiungiRigaGenHelp per row,
 * then MostraGenHelp. The choice comes back later in the mask's data, where RisultatoGenHelp reads
 * it and clears it. Functions without a Mask argument work on the environment's current mask and
 * throw DaoError 91 when there is none.
 */
#include "lookup/LibreriaAiuti.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/MSS.h"
#include "lookup/GenHelpSel.h"
#include "lookup/TVHelps.h"
#include "masks/Customs.h"
#include "masks/Mask.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"

namespace Libreria {

namespace {

Mask& mascheraAttivaAiuti() {
    Mask* m = Ambiente::Corrente().CurrentMask;
    if (!m) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set (CurrentForm)"));
    return *m;
}

QString testoAiuti(const QVariant& v) { return Mask::ValueText(v); }

// A help key with nothing to show says so on the status line, beside the
// buzz where there is one: most office computers have no sound.
const QString kNessunAiuto = QStringLiteral("Nessun testo di aiuto per questo campo o per questa pagina.");

void nessunAiuto() {
    SuonoBuz();
    MSS::Rifiuto(kNessunAiuto);
}

}  // namespace

void ElencoComuni(Mask& maschera) {
    QString tipo;
    int indice = 0;
    // Nothing happens without an active object. The prefix is the trimmed text of that field, and
    // an empty prefix gets the plain title "Comuni".
    if (maschera.GetActiveObj(tipo, indice).isEmpty()) return;
    const QString prefisso = Mask::ValueText(maschera.StrFast(indice)).trimmed();
    const auto comuni = ComuniPerPrefisso(prefisso);
    if (comuni.empty()) {
        SuonoBuz();
        return;
    }
    DatiGenHelp dati;
    dati.Title = prefisso.isEmpty() ? QStringLiteral("Comuni") : QStringLiteral("Comuni che iniziano per \"") + prefisso + QLatin1Char('"');
    dati.Head = QStringLiteral(" Comune                                    Provincia");
    std::unique_ptr<Dao::Recordset> righe;
    GenHelpSel::IniziaGenHelp(righe, dati, GenHelpSel::IdElenco, QVariant(QString(QLatin1String(""))));
    for (const auto& [comune, provincia] : comuni) {
        // The name is set to a fixed width of 42 characters, so the province starts in the same
        // column on every row.
        dati.Desc = QLatin1Char(' ') + CampoFisso(comune, 42) + provincia;
        // The row's province comes back with its name: one name can stand
        // in more than one province.
        dati.Ret_val = comune + QLatin1Char('\t') + provincia;
        GenHelpSel::AggiungiRigaGenHelp(righe, dati);
    }
    GenHelpSel::MostraGenHelp(dati);
}

bool RisultatoGenHelp(const QString& nomeCampo) { return RisultatoGenHelp(mascheraAttivaAiuti(), nomeCampo); }

bool RisultatoGenHelp(Mask& maschera, const QString& nomeCampo) {
    MaskData& d = maschera.Data();
    // Only the active field, matched without regard to case, with data present gets an answer;
    // otherwise the data is left as it is. "@stampa" prints the list, "@cerca" writes nothing, and
    // any other result is written into the field. Past this check the data is always cleared, so a
    // result is used only once.
    if (nomeCampo.toUpper() != CampoAttivo(maschera).toUpper() || d.Count() == 0) return false;
    bool scritto = false;
    const QString tipo = d.Exists(QStringLiteral("Tipo")) ? testoAiuti(d.Member(QStringLiteral("Tipo"))).trimmed() : QString();
    if (tipo == QLatin1String("GenHelp")) {
        const QString risultato =
            d.Exists(QStringLiteral("Risultato")) ? testoAiuti(d.Member(QStringLiteral("Risultato"))) : QString();
        if (risultato == QLatin1String("@stampa")) {
            GenHelpSel::StampaGenHelp(GenHelpSel::IdElenco);
        } else if (risultato != QLatin1String("@cerca")) {
            maschera.SetStrFast(nomeCampo, risultato);
            scritto = true;
        }
    }
    d.Clear();
    return scritto;
}

bool RisultatoComune(Mask& maschera, const QString& campoComune, const QString& campoProvincia) {
    MaskData& d = maschera.Data();
    QString provincia;
    // A result of the form "Name\tPR" is split before the general reading: "Name" stays in
    // Risultato for RisultatoGenHelp, and "PR" is written to the province field only when the name
    // was written.
    if (campoComune.toUpper() == CampoAttivo(maschera).toUpper() && d.Exists(QStringLiteral("Risultato"))) {
        const QString risultato = testoAiuti(d.Member(QStringLiteral("Risultato")));
        const qsizetype tab = risultato.indexOf(QLatin1Char('\t'));
        if (tab >= 0) {
            provincia = risultato.mid(tab + 1).trimmed();
            d.SetMember(QStringLiteral("Risultato"), risultato.left(tab));
        }
    }
    if (!RisultatoGenHelp(maschera, campoComune)) return false;
    if (!provincia.isEmpty()) maschera.SetStrFast(campoProvincia, provincia);
    return true;
}

void TastoFAQ() { MostraFAQ(true); }

void MostraFAQ(bool daTasto) { MostraFAQ(mascheraAttivaAiuti(), daTasto); }

void MostraFAQ(Mask& maschera, bool daTasto) {
    const QString archivio = RisolviPercorso(Ambiente::Corrente().CartellaPEF + QStringLiteral("Faq.mdb"));
    // Without Faq.mdb the call falls back to the Approfondimenti text.
    if (!EsisteFile(archivio)) {
        MostraApprofondimenti(maschera, daTasto);
        return;
    }
    const QString chiave = ChiaveFAQ(maschera);
    QString testo;
    bool trovato = false;
    try {
        Dao::ModoApertura modo;
        modo.soloLettura = true;
        auto faq = Dao::Database::ApriSQLite(archivio, modo);
        // The topic key is bound as a parameter, never pasted into the statement.
        auto rs = faq->OpenRecordset(QStringLiteral("SELECT * FROM FAQ WHERE Topic = ?"), {chiave});
        if (!rs->Eof()) {
            trovato = true;
            testo = rs->Testo(QStringLiteral("Text"));
        }
    } catch (const Dao::DaoError&) {
        // An archive without the table, or one that does not open, has no
        // help for the topic: the same answer as a missing row.
        trovato = false;
    }
    if (!trovato) {
        nessunAiuto();
        return;
    }
    // The text is wrapped at 100 characters into 11 slots. The message takes slots 1 to 10 and
    // stops at the first empty one, so it shows at most ten lines and never slot 0.
    QStringList righe(11);
    DividiInRighe(righe, testo, 100);
    QString messaggio;
    for (int i = 1; i <= 10; ++i) {
        if (righe.at(i).isEmpty()) break;
        messaggio += righe.at(i) + QLatin1Char('\n');
    }
    SuonoFischio();
    Sistema::MsgBox(messaggio, Sistema::Pulsanti::OK, QStringLiteral("HELP"));
    QString tipo;
    int indice = 0;
    const QString campo = maschera.GetActiveObj(tipo, indice);
    // After the box closes, the field that was active is set active again by its name.
    if (!campo.isEmpty()) maschera.SetActiveObj(QStringLiteral("strfield"), 0, QVariant(campo));
}

void MostraApprofondimenti(bool daTasto) { MostraApprofondimenti(mascheraAttivaAiuti(), daTasto); }

void MostraApprofondimenti(Mask& maschera, bool daTasto) {
    const QString file = Ambiente::Corrente().CartellaPEF + QStringLiteral("Approfondimenti.txt");
    // A missing file gets the buzz and the message; a missing section gets the message alone.
    if (!EsisteFile(RisolviPercorso(file))) {
        nessunAiuto();
        return;
    }
    const auto sezione = SezioneApprofondimenti(file, ChiaveApprofondimenti(maschera));
    if (!sezione) {
        MSS::Rifiuto(kNessunAiuto);
        return;
    }

    DatiGenHelp dati;
    dati.Title = QStringLiteral("Approfondimenti: ") + maschera.MaskName();
    dati.Head = maschera.PageTitle(maschera.Page());
    std::unique_ptr<Dao::Recordset> righe;
    // No search key: the list only shows and prints.
    GenHelpSel::IniziaGenHelp(righe, dati, GenHelpSel::IdElenco, QVariant(QString(QLatin1String(""))));
    // Every line only prints the list when chosen.
    dati.Ret_val = QStringLiteral("EXCEPT");
    int scritte = 0;
    auto aggiungi = [&](const QString& testo) {
        dati.Desc = testo;
        GenHelpSel::AggiungiRigaGenHelp(righe, dati);
        ++scritte;
    };
    // When the list is not opened from the key, it starts with the F2 hint and a blank line.
    if (!daTasto) {
        aggiungi(QString::fromLatin1(kSuggerimentoF2));
        aggiungi(QString(QLatin1String("")));
    }
    for (const QString& r : *sezione) aggiungi(r);
    while (scritte < 26) aggiungi(QString(QLatin1String("")));
    GenHelpSel::MostraGenHelp(dati);
}

void SceltaQualifica(Mask& maschera) {
    // A code chosen for "Codice" goes on to CercaQualifica. When "Codice" is not the active field,
    // nothing is cleared and "CodiceInpdap" is tried.
    if (RisultatoGenHelp(maschera, QStringLiteral("Codice"))) CercaQualifica(maschera);
    // The institute code chosen from its list (F1 on the field).
    else RisultatoGenHelp(maschera, QStringLiteral("CodiceInpdap"));
}

NodoAlbero& AlberoHelp() {
    // One tree node is shared by every caller; it is built on first use.
    static NodoAlbero nodo;
    return nodo;
}

void AzzeraLivelli() {
    NodoAlbero& n = AlberoHelp();
    // Every level counter is reset except the one at index 0.
    for (size_t i = 1; i < n.Livelli.size(); ++i) n.Livelli[i] = 0;
}

void InserisciNodo(NodoAlbero& nodo) {
    const int l = nodo.Livello;
    // The level must be 0 to 7, or DaoError 9 is thrown. The counter at that level goes up and
    // every deeper one is reset: counters {0,1,3,2} with an insert at level 1 become {0,2,0,0}.
    // The description is cut to LunghezzaMassimaNodo.
    if (l < 0 || l > 7) throw Dao::DaoError(9, QStringLiteral("Subscript out of range (Livello %1)").arg(l));
    nodo.Livelli[static_cast<size_t>(l)] += 1;
    for (size_t i = static_cast<size_t>(l) + 1; i < nodo.Livelli.size(); ++i) nodo.Livelli[i] = 0;
    if (nodo.StDesc.size() > LunghezzaMassimaNodo) nodo.StDesc.truncate(LunghezzaMassimaNodo);
    TVHelps::Istanza().InsertNodeA(std::vector<int>(nodo.Livelli.begin(), nodo.Livelli.end()), nodo.StDesc, nodo.StCode);
}

void RegistraAzioniMaschere() {
    // Each number links a mask procedure to the routine that runs it.
    Customs::RegistraProcedura(375, ValoreDefaultNO);
    Customs::RegistraProcedura(419, DisegnaRiquadri);
    Customs::RegistraProcedura(422, [](Mask& m) { DisegnaCorniceRefresh(m); });
    Customs::RegistraProcedura(445, CercaQualifica);
    Customs::RegistraProcedura(446, SceltaQualifica);
    Customs::RegistraProcedura(447, ImpostaPagina1);
    Customs::RegistraProcedura(448, RegistraQualifica);
    Customs::RegistraProcedura(494, ElencoComuni);
}

}  // namespace Libreria
