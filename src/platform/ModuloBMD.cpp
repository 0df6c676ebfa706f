/*
 * Loads JSON form templates into the static drawing of each page plus named text fields, keeps the
 * values written to those fields, and turns both into printable pages. carica parses a template
 * into copies of the current state and commits them only when every page and field is valid.
 * CaricaModello starts a new document with it, and AggiungiModello appends pages to a loaded one.
 * A name resolves first exactly through campi_, then by lower case through minuscole_. Impagina
 * draws each non-empty value onto its field's page, and StampaModulo delivers that result.
 */
#include "platform/ModuloBMD.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Impaginazione;

namespace {

// Reads "[x1, y1, x2, y2]" as a rectangle from corner to corner, keeping the sign of each span:
// [10, 20, 5, 30] gives x 10, width -5, height 10. Any array length other than four fails, and a
// missing key reads as an empty array.
bool leggiQuattro(const QJsonObject& o, const char* chiave, QRectF& area) {
    const QJsonArray a = o.value(QLatin1String(chiave)).toArray();
    if (a.size() != 4) return false;
    const double x1 = a[0].toDouble(), y1 = a[1].toDouble(), x2 = a[2].toDouble(), y2 = a[3].toDouble();
    area = QRectF(x1, y1, x2 - x1, y2 - y1);
    return true;
}

// Which key is present decides the kind, checked in this order: "linea", then "riquadro", and
// otherwise text. An object holding both keys is therefore a line. Only a line or box with a bad
// corner array fails.
bool leggiElemento(const QJsonObject& o, Operazione& op) {
    op.spessore = o.value(QLatin1String("spessore")).toDouble(0.2);
    if (o.contains(QLatin1String("linea"))) {
        op.tipo = Tipo::Linea;
        return leggiQuattro(o, "linea", op.area);
    }
    if (o.contains(QLatin1String("riquadro"))) {
        op.tipo = Tipo::Riquadro;
        if (!leggiQuattro(o, "riquadro", op.area)) return false;
        // A box is made positive, so [10, 20, 5, 30] becomes x 5, width 5. A line keeps its
        // direction.
        op.area = op.area.normalized();
        return true;
    }
    op.tipo = Tipo::Testo;
    // A text without a size gets a 50 by 5 mm box.
    op.area = QRectF(o.value(QLatin1String("x")).toDouble(), o.value(QLatin1String("y")).toDouble(),
                     o.value(QLatin1String("larghezza")).toDouble(50), o.value(QLatin1String("altezza")).toDouble(5));
    op.testo = o.value(QLatin1String("testo")).toString();
    op.carattere = LeggiCarattere(o.value(QLatin1String("carattere")), Carattere{});
    op.allinea = LeggiAllineamento(o.value(QLatin1String("allinea")).toString());
    op.aCapo = o.value(QLatin1String("a_capo")).toBool();
    // A negative comb-box count is clamped to 0, which means plain text.
    op.caselle = std::max(0, o.value(QLatin1String("caselle")).toInt());
    return true;
}

}  // namespace

ModuloBMD::ModuloBMD() = default;

// With nuovo false, the work starts from copies of the current pages and fields, so new pages are
// appended and new field names are checked against every name loaded so far. Any failure returns
// before the members are touched.
bool ModuloBMD::carica(const QString& percorso, bool nuovo) {
    QFile f(percorso);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QJsonParseError errore{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &errore);
    if (errore.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonArray pagine = doc.object().value(QLatin1String("pagine")).toArray();
    // A template with no pages, or with "pagine" missing, is refused.
    if (pagine.isEmpty()) return false;

    // Build aside, so a bad template leaves the document as it was.
    std::vector<Pagina> nuovePagine = nuovo ? std::vector<Pagina>{} : pagine_;
    QHash<QString, Campo> nuoviCampi = nuovo ? QHash<QString, Campo>{} : campi_;
    QHash<QString, QString> nuoveMinuscole = nuovo ? QHash<QString, QString>{} : minuscole_;
    for (const QJsonValue& pv : pagine) {
        const QJsonObject po = pv.toObject();
        Pagina p;
        p.larghezza = po.value(QLatin1String("larghezza")).toDouble(210);
        p.altezza = po.value(QLatin1String("altezza")).toDouble(297);
        // Missing sizes default to 210 by 297. A page of zero or negative size fails the whole
        // load.
        if (p.larghezza <= 0 || p.altezza <= 0) return false;
        for (const QJsonValue& ev : po.value(QLatin1String("disegno")).toArray()) {
            Operazione op;
            if (!leggiElemento(ev.toObject(), op)) return false;
            p.operazioni.push_back(std::move(op));
        }
        // The 0-based index this page will take in the combined document. On a second template
        // with 2 pages already loaded, its first page gets index 2.
        const int indice = static_cast<int>(nuovePagine.size());
        for (const QJsonValue& cv : po.value(QLatin1String("campi")).toArray()) {
            const QJsonObject co = cv.toObject();
            const QString nome = co.value(QLatin1String("nome")).toString().trimmed();
            // An empty or repeated name fails the load, including a repeat of a name from an
            // earlier template.
            if (nome.isEmpty() || nuoviCampi.contains(nome)) return false;   // names are document-wide
            Campo c;
            c.pagina = indice;
            // A field must be a text element. An entry with "linea" or "riquadro" fails the load.
            if (!leggiElemento(co, c.forma) || c.forma.tipo != Tipo::Testo) return false;
            nuoviCampi.insert(nome, c);
            const QString minuscolo = nome.toLower();
            // When a second name folds to the same lower case ("q1" after "Q1"), the entry becomes
            // "", so a differently cased lookup reaches neither field. Later names keep it "".
            nuoveMinuscole.insert(minuscolo, nuoveMinuscole.contains(minuscolo) ? QString() : nome);
        }
        nuovePagine.push_back(std::move(p));
    }
    pagine_ = std::move(nuovePagine);
    campi_ = std::move(nuoviCampi);
    minuscole_ = std::move(nuoveMinuscole);
    // Appending keeps the values, the current page and the last PDF. A new document clears them
    // and makes page 1 current.
    if (nuovo) {
        valori_.clear();
        valoriSenzaCampo_.clear();
        corrente_ = 1;
        ultimoPdf_.clear();
    }
    return true;
}

// A failed load leaves an empty document with no current page, so AggiungiModello and ScriviCampo
// then fail until a load succeeds.
bool ModuloBMD::CaricaModello(const QString& percorso) {
    if (carica(percorso, true)) return true;
    pagine_.clear();
    campi_.clear();
    minuscole_.clear();
    valori_.clear();
    valoriSenzaCampo_.clear();
    corrente_ = 0;
    return false;
}

bool ModuloBMD::AggiungiModello(const QString& percorso) {
    if (pagine_.empty()) return false;
    return carica(percorso, false);
}

bool ModuloBMD::SelezionaPagina(int pagina) {
    if (pagina < 1 || pagina > static_cast<int>(pagine_.size())) return false;
    corrente_ = pagina;
    return true;
}

// The exact spelling wins. Otherwise minuscole_ gives the single field that folds to this name, or
// "" when none does or when several do.
QString ModuloBMD::risolvi(const QString& nome) const {
    if (campi_.contains(nome)) return nome;
    return minuscole_.value(nome.toLower());
}

QString ModuloBMD::LeggiCampo(const QString& nome) const {
    const QString campo = risolvi(nome);
    // A name that reaches no field is read back from valoriSenzaCampo_ by lower case, so writing
    // "Nota" and reading "NOTA" agree.
    return campo.isEmpty() ? valoriSenzaCampo_.value(nome.toLower()) : valori_.value(campo);
}

bool ModuloBMD::ScriviCampo(const QString& nome, const QString& valore) {
    if (pagine_.empty()) return false;
    // Strict mode accepts only the template's exact spelling, even where a case-folded lookup
    // would find the field.
    if (rigoroso_ && !campi_.contains(nome)) return false;
    const QString campo = risolvi(nome);
    // The value is kept so that LeggiCampo returns it, but Impagina never draws it.
    if (campo.isEmpty()) {
        valoriSenzaCampo_.insert(nome.toLower(), valore);
        return true;
    }
    valori_.insert(campo, valore);
    return true;
}

void ModuloBMD::ImpostaUscita(Uscita uscita, const QString& cartellaTemp) {
    uscita_ = uscita;
    cartellaTemp_ = cartellaTemp;
}

std::vector<Pagina> ModuloBMD::Impagina() const {
    std::vector<Pagina> out = pagine_;
    for (auto it = campi_.cbegin(); it != campi_.cend(); ++it) {
        const QString valore = valori_.value(it.key());
        // An empty value draws nothing, so the page shows only its static drawing there.
        if (valore.isEmpty()) continue;
        Operazione op = it.value().forma;
        op.testo = valore;
        // The field's operation goes after the page's static drawing, so the value is drawn over
        // it.
        out[static_cast<size_t>(it.value().pagina)].operazioni.push_back(std::move(op));
    }
    return out;
}

bool ModuloBMD::StampaModulo() {
    // Reset first, so a failure before delivery never reports a cancellation.
    annullata_ = false;
    if (pagine_.empty()) return false;
    const std::vector<Pagina> pagine = Impagina();
    bool consegnato = false;
    ultimoPdf_ = Consegnare(pagine, uscita_, cartellaTemp_, QStringLiteral("Modulo"), &consegnato);
    // Only printer output can be cancelled, through the preview. A PDF that is not written is a
    // failure.
    annullata_ = uscita_ == Uscita::Stampante && !consegnato;
    return consegnato;
}
