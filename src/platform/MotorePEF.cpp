/*
 * Lays out report documents from a JSON template of named sections: each printed section becomes
 * drawing operations at the running height y_ on the current page, with its "{...}" placeholders
 * filled from the value source at that moment. The usual order of calls is OpenPEF, SetVar, then
 * PrintMod for each section, then EndPef. PrintMod and TieniInsieme call Start themselves when
 * needed. nuovaPagina prints the template's heading, and chiudiPagina adds the fill sections and
 * the footer. A section that does not fit above the footer closes the page and opens another.
 * ReOpenPef swaps the template while keeping the pages, position and settings of the document in
 * progress.
 */
#include "platform/MotorePEF.h"

#include "platform/Dao.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <map>

SorgenteValori::~SorgenteValori() = default;

using namespace Impaginazione;

namespace {

struct Elemento {
    Tipo tipo = Tipo::Testo;
    // For lines and boxes, larghezza and altezza hold the second corner (x2, y2), not a size.
    double x = 0, y = 0, larghezza = 0, altezza = 0;   // text box, or line/box corners (x2 = larghezza, y2 = altezza)
    QString testo;
    Carattere carattere;
    int allinea = Qt::AlignLeft;
    bool aCapo = false;
    double spessore = 0.2;
};

// Printing a section advances the page by altezza, whatever its elements reach beyond it.
struct Sezione {
    QString nome;
    double altezza = 0;
    std::vector<Elemento> elementi;
};

}  // namespace

struct MotorePEF::Modello {
    double larghezza = 210, altezza = 297;
    double sinistro = 15, destro = 15, alto = 12, basso = 12;
    Carattere carattere;
    QString testata, coda;
    // JSON object keys are unique, so a template has one section per exact spelling.
    std::map<QString, Sezione> sezioni;   // by name as the template spells it

    // A name spelt exactly as in the template wins, so a template may hold
    // both "Interlinea" and "interlinea"; otherwise the case is not looked at.
    const Sezione* sezione(const QString& nome) const {
        auto it = sezioni.find(nome);
        if (it != sezioni.end()) return &it->second;
        // Among names differing only in case, the first in the map's sorted order answers.
        for (const auto& [chiave, sezione] : sezioni)
            if (chiave.compare(nome, Qt::CaseInsensitive) == 0) return &sezione;
        return nullptr;
    }
    // The height left for sections inside the margins. With the defaults, 297 - 12 - 12 = 273 mm.
    double utile() const { return altezza - alto - basso; }
};

namespace {

// Only true numeric types count, so a numeric string still prints as text under "|importo".
bool valoreNumericoPEF(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
    }
}

// A value drawn through "|importo": a number prints as money (two decimals
// after a comma, "." between thousands, a trailing "-" when negative, as
// the amounts written into the documents' sentences); a text, an empty slot
// included, prints as it stands.
QString testoImportoPEF(const QVariant& v) {
    if (!valoreNumericoPEF(v)) return Dao::TestoDi(v);
    const double x = v.toDouble();
    // Rounds half away from zero on the absolute value in cents. -1234.5 gives 123450, and -0.004
    // gives 0, which then prints "0,00" with no minus sign.
    const qint64 centesimi = static_cast<qint64>(std::floor(std::fabs(x) * 100.0 + 0.5));
    QString intera = QString::number(centesimi / 100);
    // Dots go in from the right every three digits: "1234567" becomes "1234.567", then
    // "1.234.567".
    for (qsizetype i = intera.size() - 3; i > 0; i -= 3) intera.insert(i, QLatin1Char('.'));
    QString t = intera + QLatin1Char(',') + QStringLiteral("%1").arg(centesimi % 100, 2, 10, QLatin1Char('0'));
    if (x < 0 && centesimi > 0) t += QLatin1Char('-');
    return t;
}

// A single pass over the text. "{{" and "}}" give literal braces. A "{" with no closing "}" copies
// the rest of the text as it stands, and a lone "}" is copied. Without a value source, each
// placeholder is dropped.
QString sostituisci(const QString& modello, const SorgenteValori* valori) {
    QString out;
    out.reserve(modello.size());
    for (int i = 0; i < modello.size(); ++i) {
        const QChar c = modello[i];
        if (c == QLatin1Char('{')) {
            if (i + 1 < modello.size() && modello[i + 1] == QLatin1Char('{')) {
                out += QLatin1Char('{');
                ++i;
                continue;
            }
            const int fine = modello.indexOf(QLatin1Char('}'), i + 1);
            if (fine < 0) {
                out += modello.mid(i);
                break;
            }
            // Everything between the braces, trimmed, is the name. An optional "|format" is split
            // off after it, and only "importo" (in any case) changes how the value is drawn.
            QString nome = modello.mid(i + 1, fine - i - 1).trimmed();
            QString formato;
            if (const qsizetype barra = nome.indexOf(QLatin1Char('|')); barra >= 0) {
                formato = nome.mid(barra + 1).trimmed();
                nome = nome.left(barra).trimmed();
            }
            if (valori) {
                const QVariant v = valori->ValorePerNome(nome);
                out += formato.compare(QLatin1String("importo"), Qt::CaseInsensitive) == 0 ? testoImportoPEF(v) : Dao::TestoDi(v);
            }
            // Resumes after the closing brace. The loop's ++i then steps past it.
            i = fine;
        } else if (c == QLatin1Char('}') && i + 1 < modello.size() && modello[i + 1] == QLatin1Char('}')) {
            out += QLatin1Char('}');
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

MotorePEF::MotorePEF(Classe classe, QString cartellaTemporanea)
    : classe_(classe), cartellaTemp_(std::move(cartellaTemporanea)) {}

MotorePEF::~MotorePEF() = default;

// Builds a fresh Modello and hands it over only at the end, so a failed load leaves the engine's
// current template in place.
bool MotorePEF::caricaModello(const QString& percorso, std::shared_ptr<Modello>& out) {
    QFile f(percorso);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QJsonParseError errore{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &errore);
    if (errore.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject o = doc.object();
    auto m = std::make_shared<Modello>();
    const QJsonObject pagina = o.value(QLatin1String("pagina")).toObject();
    m->larghezza = pagina.value(QLatin1String("larghezza")).toDouble(210);
    m->altezza = pagina.value(QLatin1String("altezza")).toDouble(297);
    const QJsonObject margini = pagina.value(QLatin1String("margini")).toObject();
    m->sinistro = margini.value(QLatin1String("sinistro")).toDouble(15);
    m->destro = margini.value(QLatin1String("destro")).toDouble(15);
    m->alto = margini.value(QLatin1String("alto")).toDouble(12);
    m->basso = margini.value(QLatin1String("basso")).toDouble(12);
    // The area inside the margins must be positive both ways, so margins that fill the page fail
    // the load.
    if (m->larghezza <= m->sinistro + m->destro || m->utile() <= 0) return false;
    m->carattere = LeggiCarattere(o.value(QLatin1String("carattere")), Carattere{});
    m->testata = o.value(QLatin1String("testata")).toString();
    m->coda = o.value(QLatin1String("coda")).toString();
    const QJsonObject sezioni = o.value(QLatin1String("sezioni")).toObject();
    for (auto it = sezioni.begin(); it != sezioni.end(); ++it) {
        const QJsonObject js = it.value().toObject();
        Sezione s;
        s.nome = it.key();
        // Read before the elements, because a text element's default height depends on it. A
        // negative height counts as 0.
        s.altezza = std::max(0.0, js.value(QLatin1String("altezza")).toDouble(0));
        for (const QJsonValue& ev : js.value(QLatin1String("elementi")).toArray()) {
            const QJsonObject je = ev.toObject();
            Elemento e;
            e.spessore = je.value(QLatin1String("spessore")).toDouble(0.2);
            auto quattro = [&](const char* chiave) {
                const QJsonArray a = je.value(QLatin1String(chiave)).toArray();
                if (a.size() != 4) return false;
                e.x = a[0].toDouble();
                e.y = a[1].toDouble();
                e.larghezza = a[2].toDouble();
                e.altezza = a[3].toDouble();
                return true;
            };
            if (je.contains(QLatin1String("linea"))) {
                e.tipo = Tipo::Linea;
                if (!quattro("linea")) return false;
            } else if (je.contains(QLatin1String("riquadro"))) {
                e.tipo = Tipo::Riquadro;
                if (!quattro("riquadro")) return false;
            } else {
                e.tipo = Tipo::Testo;
                e.testo = je.value(QLatin1String("testo")).toString();
                e.x = je.value(QLatin1String("x")).toDouble();
                e.y = je.value(QLatin1String("y")).toDouble();
                // Missing sizes stretch to the usable width right of x and the section height
                // below y. With a page of 210, margins of 15 and x 20, the width is 160.
                e.larghezza = je.value(QLatin1String("larghezza")).toDouble(m->larghezza - m->sinistro - m->destro - e.x);
                e.altezza = je.value(QLatin1String("altezza")).toDouble(s.altezza - e.y);
                // An element's font falls back to the template's default font instead of the
                // library default.
                e.carattere = LeggiCarattere(je.value(QLatin1String("carattere")), m->carattere);
                e.allinea = LeggiAllineamento(je.value(QLatin1String("allinea")).toString());
                e.aCapo = je.value(QLatin1String("a_capo")).toBool();
            }
            s.elementi.push_back(std::move(e));
        }
        m->sezioni[it.key()] = std::move(s);
    }
    out = std::move(m);
    return true;
}

// Resets the whole document: pages, started state, fill flag and section, forced footer and
// position. The value source and output kind remain.
bool MotorePEF::OpenPEF(const QString& percorso) {
    std::shared_ptr<Modello> m;
    if (!caricaModello(percorso, m)) return false;
    modello_ = std::move(m);
    pagine_.clear();
    avviato_ = false;
    riempi_ = false;
    riempimento_.clear();
    codaForzata_.clear();
    y_ = 0;
    return true;
}

// Only the template changes. The pages, y_, fill and footer settings carry on into the new
// template's sections.
bool MotorePEF::ReOpenPef(const QString& percorso) {
    std::shared_ptr<Modello> m;
    if (!caricaModello(percorso, m)) return false;
    modello_ = std::move(m);
    return true;
}

void MotorePEF::SetVar(std::shared_ptr<SorgenteValori> valori) { valori_ = std::move(valori); }

// Discards any pages printed so far and opens page 1 with its heading.
void MotorePEF::Start() {
    if (!modello_) throw ErroreMotorePEF(QStringLiteral("Nessun modello di stampa aperto."));
    pagine_.clear();
    avviato_ = true;
    nuovaPagina();
}

// While a document is being printed, this counts the finished pages, so the first page gives 0.
// After EndPef it gives the total, for example 3.
int MotorePEF::CPage() const {
    const int n = static_cast<int>(pagine_.size());
    return avviato_ ? std::max(0, n - 1) : n;
}

double MotorePEF::altezzaSezione(const QString& nome) const {
    const Sezione* s = modello_ ? modello_->sezione(nome) : nullptr;
    return s ? s->altezza : 0;
}

// A forced footer the template lacks falls back to the template's own.
QString MotorePEF::nomeCoda() const {
    if (!codaForzata_.isEmpty() && modello_->sezione(codaForzata_)) return codaForzata_;
    return modello_->coda;
}

double MotorePEF::spazioCoda() const { return altezzaSezione(nomeCoda()); }

void MotorePEF::nuovaPagina() {
    Pagina p;
    p.larghezza = modello_->larghezza;
    p.altezza = modello_->altezza;
    pagine_.push_back(std::move(p));
    y_ = 0;
    // The heading is placed without a space check, so y_ ends at the heading's height.
    if (!modello_->testata.isEmpty() && modello_->sezione(modello_->testata)) stampaSezione(modello_->testata, false);
}

// Throws for an unknown section. With verificaSpazio, a section that would cross into the footer's
// space starts a new page first.
void MotorePEF::stampaSezione(const QString& nome, bool verificaSpazio) {
    const Sezione* s = modello_->sezione(nome);
    if (!s) throw ErroreMotorePEF(QStringLiteral("Sezione \"%1\" assente nel modello di stampa.").arg(nome));
    if (verificaSpazio) {
        const double inizio = altezzaSezione(modello_->testata);
        // A section that does not fit goes to a new page; one taller than a
        // whole page is printed (cut) on a page of its own rather than
        // starting pages for ever.
        if (y_ + s->altezza > modello_->utile() - spazioCoda() && y_ > inizio) {
            chiudiPagina();
            nuovaPagina();
        }
    }
    Pagina& p = pagine_.back();
    for (const Elemento& e : s->elementi) {
        Operazione op;
        op.tipo = e.tipo;
        op.carattere = e.carattere;
        op.allinea = e.allinea;
        op.aCapo = e.aCapo;
        op.spessore = e.spessore;
        const double x0 = modello_->sinistro + e.x;
        // Element positions are relative to the section, which sits at y_ below the top margin.
        const double y0 = modello_->alto + y_ + e.y;
        if (e.tipo == Tipo::Testo) {
            op.area = QRectF(x0, y0, e.larghezza, e.altezza);
            // Placeholders are filled now, so a later change to the values does not alter this
            // section.
            op.testo = sostituisci(e.testo, valori_.get());
        } else if (e.tipo == Tipo::Linea) {
            // The width and height are the spans from the first corner to the second, and may be
            // negative.
            op.area = QRectF(x0, y0, e.larghezza - e.x, e.altezza - e.y);
        } else {
            op.area = QRectF(QPointF(x0, y0), QPointF(modello_->sinistro + e.larghezza, modello_->alto + y_ + e.altezza)).normalized();
        }
        p.operazioni.push_back(std::move(op));
    }
    y_ += s->altezza;
}

// Unknown names count as 0 mm. Nothing is printed here: only the page break is decided, by the
// same rule as stampaSezione.
void MotorePEF::TieniInsieme(const QStringList& sezioni) {
    if (!avviato_) Start();
    double altezza = 0;
    for (const QString& nome : sezioni) altezza += altezzaSezione(nome);
    if (y_ + altezza > modello_->utile() - spazioCoda() && y_ > altezzaSezione(modello_->testata)) {
        chiudiPagina();
        nuovaPagina();
    }
}

void MotorePEF::PrintMod(const QString& sezione) {
    if (!avviato_) Start();
    stampaSezione(sezione, true);
}

// The footer name and height are taken before the fill, because the fill must stop above the
// footer.
void MotorePEF::chiudiPagina() {
    const QString coda = nomeCoda();
    const double hCoda = altezzaSezione(coda);
    if (riempi_ && !riempimento_.isEmpty() && modello_->sezione(riempimento_)) {
        const double h = altezzaSezione(riempimento_);
        // A fill section with no height would never fill anything.
        if (h > 0) {
            while (y_ + h <= modello_->utile() - hCoda + 1e-9) stampaSezione(riempimento_, false);
        }
    }
    if (!coda.isEmpty() && modello_->sezione(coda)) {
        // The footer sits at the bottom of the usable area whatever height the content reached.
        y_ = modello_->utile() - hCoda;
        stampaSezione(coda, false);
    }
}

void MotorePEF::EndPef() {
    if (!modello_) throw ErroreMotorePEF(QStringLiteral("Nessun modello di stampa aperto."));
    // A document with nothing printed still gets one page, with its heading and footer.
    if (!avviato_) Start();
    chiudiPagina();
    // Cleared before delivery, so CPage then reports the total page count.
    avviato_ = false;
    Impaginazione::Consegnare(pagine_, classe_ == Classe::PDF ? Uscita::PDF : Uscita::Stampante, cartellaTemp_,
                              QStringLiteral("Stampa"));
}
