// The helpers the masks call: values passed between masks, a mask's help
// keys, page titles and frames, and the small code tables a mask keeps.
#include "frame/Libreria.h"

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/LibreriaInterno.h"
#include "frame/MSS.h"
#include "masks/Mask.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"

#include <QFile>
#include <QTextStream>

#include <utility>

namespace Libreria {

using namespace interno;

namespace {

Mask& mascheraCorrente() {
    Mask* m = Ambiente::Corrente().CurrentMask;
    if (!m) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set (CurrentForm)"));
    return *m;
}

// True when the text names the mask's own collection: nothing, "CURRENT",
// or the mask's number followed by the suffix.
bool collezionePropria(const Mask& m, const QString& testo, const char* suffisso) {
    const QString t = testo.toUpper();
    return t.isEmpty() || t == QLatin1String("CURRENT") || t == QString::number(m.Code()) + QLatin1String(suffisso);
}

// The collection named, or null when it is the parent's and there is none.
MaskData* collezione(Mask& m, const QString& testo, const char* suffisso) {
    if (collezionePropria(m, testo, suffisso)) return &m.Data();
    Mask* genitore = m.ParentMask();
    return genitore ? &genitore->Data() : nullptr;
}

QString testoDi(const QVariant& v) { return Mask::ValueText(v); }

// The first field's value, trimmed, and its name.
QString codiceMaschera(Mask& m) {
    if (m.FieldCount() < 1) return QString();
    return testoDi(m.StrFast(1)).trimmed();
}

// The table as the catalogue of the user database spells it, quoted; the
// names are program text, checked all the same before they reach SQL.
QString tabellaQuotata(Dao::Database& db, const QString& tabella) {
    const QString nome = db.NomeCatalogo(tabella);
    if (nome.isEmpty())
        throw Dao::DaoError(Dao::ErrTabellaNonTrovata, QStringLiteral("Tabella sconosciuta: %1").arg(tabella));
    return Dao::Database::Identificatore(nome);
}

QString nomeCampo(const Mask& m, int f) { return m.StrTags()[static_cast<size_t>(f - 1)].Name.trimmed(); }

}  // namespace

// ---- Values between masks ---------------------------------------------------

void ScriviDato(const QString& nome, const QVariant& valore, const QString& destinazione) {
    ScriviDato(mascheraCorrente(), nome, valore, destinazione);
}

void ScriviDato(Mask& maschera, const QString& nome, const QVariant& valore, const QString& destinazione) {
    MaskData* d = collezione(maschera, destinazione, "TO");
    if (!d) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set (parent window)"));
    if (d->Count() > 0 && d->Exists(nome)) d->SetMember(nome, valore);
    else d->Add(nome, valore);
}

QVariant LeggiDato(const QString& nome, const QString& origine) {
    Mask* m = Ambiente::Corrente().CurrentMask;
    return m ? LeggiDato(*m, nome, origine) : QVariant();
}

QVariant LeggiDato(Mask& maschera, const QString& nome, const QString& origine) {
    const MaskData* d = collezione(maschera, origine, "FROM");
    if (!d || !d->Exists(nome)) return QVariant();
    return d->Member(nome);
}

bool EsisteDato(const QString& nome, const QString& origine) {
    Mask* m = Ambiente::Corrente().CurrentMask;
    return m && EsisteDato(*m, nome, origine);
}

bool EsisteDato(Mask& maschera, const QString& nome, const QString& origine) {
    const MaskData* d = collezione(maschera, origine, "FROM");
    return d && d->Count() > 0 && d->Exists(nome);
}

QString CampoAttivo() { return CampoAttivo(mascheraCorrente()); }

QString CampoAttivo(Mask& maschera) {
    QString tipo = QStringLiteral("strtext");
    int indice = 0;
    return maschera.GetActiveObj(tipo, indice);
}

// ---- Help of a mask ---------------------------------------------------------

QString ChiaveFAQ(Mask& maschera) {
    const QString numero = QString::number(maschera.Code());
    const QString campo = CampoAttivo(maschera);
    if (!campo.isEmpty()) return numero + QLatin1Char('_') + campo;
    if (maschera.Page() > 1) return numero + QStringLiteral("_Pag") + QString::number(maschera.Page());
    return numero;
}

QString ChiaveApprofondimenti(const Mask& maschera) {
    QString k = QString::number(maschera.Code()) + QStringLiteral("FAQ");
    if (maschera.Page() > 1) k += QLatin1Char('_') + QString::number(maschera.Page());
    return k;
}

bool ContieneChiave(const QString& riga, const QString& chiave) {
    if (chiave.isEmpty()) return false;
    auto parola = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    for (qsizetype i = riga.indexOf(chiave); i >= 0; i = riga.indexOf(chiave, i + 1)) {
        const qsizetype fine = i + chiave.size();
        const bool primaLibera = i == 0 || !parola(riga.at(i - 1));
        const bool dopoLibera = fine >= riga.size() || !parola(riga.at(fine));
        if (primaLibera && dopoLibera) return true;
    }
    return false;
}

std::optional<QStringList> SezioneApprofondimenti(const QString& percorso, const QString& chiave) {
    QFile f(RisolviPercorso(percorso));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    QTextStream in(&f);
    QStringList righe;
    while (!in.atEnd()) righe << in.readLine();

    const qsizetype n = righe.size();
    qsizetype i = 0;
    bool nellIndice = false;
    for (; i < n; ++i) {
        const QString& r = righe.at(i);
        if (!(r.startsWith(QLatin1String("INDICE:")) && r.size() > 6)) return std::nullopt;
        if (ContieneChiave(r, chiave)) {
            nellIndice = true;
            ++i;
            break;
        }
    }
    if (!nellIndice) return std::nullopt;
    while (i < n && !ContieneChiave(righe.at(i), chiave)) ++i;
    if (i >= n) return std::nullopt;
    QStringList sezione;
    for (++i; i < n; ++i) {
        const QString& r = righe.at(i);
        if (r.startsWith(QLatin1String("FAQ")) && r.size() > 3) break;
        sezione << r;
    }
    return sezione;
}

// ---- Page titles, frames and a default ------------------------------------

void PrefissoTitoliPagine(const QString& testo) { PrefissoTitoliPagine(mascheraCorrente(), testo); }

void PrefissoTitoliPagine(Mask& maschera, const QString& testo) {
    const QString base = maschera.PageTitle(1);
    for (int i = 1; i <= maschera.NumPages(); ++i) maschera.SetPageTitle(i, base + QStringLiteral(": ") + testo);
}

void DisegnaCorniceGrande() { DisegnaCorniceGrande(mascheraCorrente()); }
void DisegnaCorniceGrande(Mask& maschera) { Library::DrawBox(maschera, 5, 5, 688, 445, 10); }

void DisegnaCorniceRefresh() { DisegnaCorniceRefresh(mascheraCorrente()); }
void DisegnaCorniceRefresh(Mask& maschera) {
    Library::DrawBox(maschera, 5, 5, 650, 425, 10);
    maschera.RefreshDC();
}

void DisegnaRiquadri(Mask& maschera) {
    Library::DrawBox(maschera, 5, 5, 660, 55, 10);
    Library::DrawBox(maschera, 5, 55, 660, 220, 10);
}

void ValoreDefaultNO(Mask& maschera) {
    QString tipo;
    int indice = 0;
    if (maschera.GetActiveObj(tipo, indice).isEmpty()) return;
    if (!testoDi(maschera.StrFast(indice)).isEmpty()) return;
    MaskStrText* campo = maschera.StrText(indice);
    if (!campo) return;
    campo->SetValue(QStringLiteral("NO"));
    maschera.RefreshFields();
}

// ---- Tables of codes kept from a mask -------------------------------------

bool EsisteCodice(Mask& maschera, const QString& tabella) {
    const QString codice = codiceMaschera(maschera);
    if (codice.isEmpty()) return false;
    Dao::Database& db = userDB();
    auto rs = db.OpenRecordset(QStringLiteral("SELECT StCode1 FROM %1 WHERE StCode1 = ?").arg(tabellaQuotata(db, tabella)),
                               {codice});
    return !rs->Eof();
}

void CaricaDaTabella(Mask& maschera, const QString& tabella) {
    maschera.MaskRecordSet.reset();
    const QString codice = codiceMaschera(maschera);
    if (codice.isEmpty()) return;
    std::unique_ptr<Dao::Recordset> rs;
    try {
        Dao::Database& db = userDB();
        rs = db.OpenRecordset(QStringLiteral("SELECT * FROM %1 WHERE StCode1 = ?").arg(tabellaQuotata(db, tabella)),
                              {codice});
    } catch (const Dao::DaoError&) {
        // Nothing to load from a table that cannot be read.
        return;
    }
    if (!rs->Eof()) {
        for (int f = 1; f <= maschera.FieldCount(); ++f) {
            const int colonna = rs->IndiceCampo(nomeCampo(maschera, f));
            if (colonna < 0) continue;
            const QVariant v = rs->Campo(colonna);
            if (Dao::IsNull(v)) continue;
            maschera.SetStrFast(f, v);
        }
    }
    // The row as shown (or that there was none) goes with the mask: its
    // save holds to it.
    maschera.MaskRecordSet = std::move(rs);
}

bool RegistraInTabella(Mask& maschera, const QString& tabella) {
    const QString codice = codiceMaschera(maschera);
    if (codice.isEmpty()) return false;
    try {
        Dao::Database& db = userDB();
        const QString t = tabellaQuotata(db, tabella);
        Dao::InTransazione(db, [&] {
            const QString sql = QStringLiteral("SELECT * FROM %1 WHERE StCode1 = ?").arg(t);
            // The row as the mask showed it, when it showed this code: what
            // another computer saved since is never written over.
            Dao::Recordset* rs = maschera.MaskRecordSet.get();
            bool mostrata = rs && rs->Aggiornabile() && rs->Tabella().compare(db.NomeCatalogo(tabella), Qt::CaseInsensitive) == 0;
            if (mostrata && !rs->Vuoto()) {
                rs->MoveFirst();
                mostrata = rs->Testo(QStringLiteral("StCode1")).compare(codice, Qt::CaseInsensitive) == 0;
            }
            std::unique_ptr<Dao::Recordset> letta;
            if (!mostrata || rs->Vuoto()) letta = db.OpenRecordset(sql, {codice});
            if (!mostrata) {
                rs = letta.get();
            } else if (rs->Vuoto() && !letta->Vuoto()) {
                // Shown as new, made meanwhile by another computer.
                throw Dao::DaoError(Dao::ErrConflitto, Dao::MessaggioConflitto());
            }
            if (!rs->Eof()) {
                rs->Edit();
            } else {
                rs->AddNew();
                rs->SetCampo(QStringLiteral("StCode1"), codice);
            }
            for (int f = 2; f <= maschera.FieldCount(); ++f) {
                MaskStrText* campo = maschera.StrText(f);
                if (!campo || !campo->Editable() || !campo->Visible()) continue;
                // A field without a column of its name is not the table's.
                const QString nome = nomeCampo(maschera, f);
                if (rs->IndiceCampo(nome) < 0) continue;
                rs->SetCampo(nome, maschera.StrFast(f));
            }
            rs->Update();
        });
    } catch (const Dao::DaoError& e) {
        // The typed values stay where they are, so the operator can try
        // again or write them down.
        SuonoSbagliato();
        maschera.ExitError = true;
        if (maschera.MaskRecordSet && maschera.MaskRecordSet->InModifica()) maschera.MaskRecordSet->CancelUpdate();
        if (Dao::EConflitto(e)) {
            // Saving again is refused again until the row is read again,
            // which the operator may ask for now.
            if (Sistema::MsgBox(e.Description() + QStringLiteral("\n\nI dati digitati restano nella maschera. Rileggere ora i dati "
                                                                 "dall'archivio? I dati digitati andranno persi."),
                                Sistema::Pulsanti::SiNo, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione,
                                Sistema::Risposta::No) == Sistema::Risposta::Si) {
                // Only what the row holds: nothing typed survives in a
                // field whose column is empty.
                const QVariant chiave = maschera.StrFast(1);
                maschera.Clear();
                maschera.SetStrFast(1, chiave);
                CaricaDaTabella(maschera, tabella);
            }
            return false;
        }
        // A busy archive is a wait, said as every writer says it; any other
        // failure in the office's words.
        if (Dao::EOccupato(e))
            Sistema::MsgBox(Dao::MessaggioOccupato(), Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
        else
            Sistema::MsgBox(QStringLiteral("I dati non sono stati registrati:\n%1").arg(Dao::MotivoPerUfficio(e)), Sistema::Pulsanti::OK,
                            QStringLiteral("ERRORE"), Sistema::Icona::Errore);
        return false;
    }
    maschera.MaskRecordSet.reset();
    SuonoRegistra();
    maschera.Clear();
    maschera.SetLevel(1);
    return true;
}

void CercaQualifica(Mask& maschera) {
    if (Ambiente::Corrente().AnagraficaCondivisa && !EsisteCodice(maschera, QStringLiteral("XTabQual"))) {
        Sistema::MsgBox(QString::fromUtf8(kQualificaSconosciuta), Sistema::Pulsanti::OK, QStringLiteral("ERRORE"));
        maschera.ExitError = true;
        return;
    }
    CaricaDaTabella(maschera, QStringLiteral("XTabQual"));
}

void ImpostaPagina1(Mask& maschera) {
    maschera.SetPage(1);
    Library::DrawBox(maschera, 5, 5, 670, 425, 10);
    if (!Ambiente::Corrente().AnagraficaCondivisa) return;
    // Fields the salary procedure keeps: shown, not changed here.
    for (const char* nome : {"Gruppo", "Ritenute", "Area"}) {
        const int f = maschera.NumeroKampo(QString::fromLatin1(nome));
        if (f > 0) maschera.StrText(f)->SetEditable(false);
    }
}

void RegistraQualifica(Mask& maschera) {
    const QString codice = codiceMaschera(maschera);
    if (RegistraInTabella(maschera, QStringLiteral("XTabQual")))
        MSS::Conferma(QStringLiteral("Qualifica %1 registrata.").arg(codice));
}

// ---- Nodes of the tree lookup ----------------------------------------------

}  // namespace Libreria
