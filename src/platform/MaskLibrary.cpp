/*
 * Reads a JSON mask project into a MaskProject and serves its records through free functions that
 * work on one current project. ProjectReader walks the root, then each mask's query, pages,
 * levels, fields, buttons and labels. It rejects unknown keys and wrongly typed values by throwing
 * ErroreProgetto with a context prefix. It also turns cell-based rows and columns into twips using
 * the project's cell geometry. FromJson catches that exception and returns its text, and
 * OpenProject stores a successful result as the current project. The Load* calls find masks by
 * maskIndex + 1 and give empty or null results when no project or mask matches.
 */
#include "platform/MaskLibrary.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace MaskLibrary {

namespace {

// Function-local static that owns the single current project; assigning to it destroys the
// previous one.
std::unique_ptr<MaskProject>& progettoCorrente() {
    static std::unique_ptr<MaskProject> p;
    return p;
}

// Text of the last OpenProject failure; OpenProject clears it on success.
QString& ultimoErrore() {
    static QString e;
    return e;
}

// Keeps the QString next to the std::string message, so FromJson hands back the text without
// converting from std::string.
struct ErroreProgetto : std::runtime_error {
    explicit ErroreProgetto(const QString& t) : std::runtime_error(t.toStdString()), testo(t) {}
    QString testo;
};

// Library mask indexes are zero-based while masks are keyed by Number, so index 0 looks up mask 1;
// null when no project is open or no such mask exists.
const MaskDefinition* definizione(int maskIndex) {
    const MaskProject* p = CurrentProject();
    return p ? p->Mask(maskIndex + 1) : nullptr;
}

}  // namespace

// A function-key kind is its index in this list, so "F9" is kind 9 although it is listed last;
// LevelTag arrays of size FunctionKeyTypes (10) are indexed by it.
const QStringList& KeyTypeNames() {
    static const QStringList nomi{QStringLiteral("Esc"), QStringLiteral("F2"),  QStringLiteral("F3"),
                                  QStringLiteral("F4"),  QStringLiteral("F7"),  QStringLiteral("F8"),
                                  QStringLiteral("F10"), QStringLiteral("F11"), QStringLiteral("F12"),
                                  QStringLiteral("F9")};
    return nomi;
}

// Reads the JSON of an assembled project. Every object is checked against
// the keys it may carry, so a misspelt key in a mask source is an error at
// build time instead of a silently missing attribute.
class ProjectReader {
public:
    // Sets progetto_ first, because cellaX and cellaY read the cell geometry through it. The Cell
    // block is read before the Masks loop so every mask is converted with this project's cell
    // sizes; without Cell the CellGeometry defaults apply.
    std::unique_ptr<MaskProject> leggi(const QJsonObject& radice) {
        auto p = std::make_unique<MaskProject>();
        progetto_ = p.get();
        contesto_ = QStringLiteral("progetto");
        chiavi(radice, {"Format", "Version", "UserDBFile", "FocusForeColor", "FocusBackColor", "Cell", "ErrorMsgs",
                        "Masks"});
        p->info_.UserDBFile = testo(radice, "UserDBFile");
        p->info_.FocusForeColor = colore(radice, "FocusForeColor", 0);
        p->info_.FocusBackColor = colore(radice, "FocusBackColor", 0xFFFFFF);
        if (radice.contains(QLatin1String("Cell"))) {
            const QJsonObject c = radice.value(QLatin1String("Cell")).toObject();
            chiavi(c, {"Width", "Height", "FieldHeight", "LeftMargin", "TopMargin"});
            p->celle_.Width = intero(c, "Width", p->celle_.Width);
            p->celle_.Height = intero(c, "Height", p->celle_.Height);
            p->celle_.FieldHeight = intero(c, "FieldHeight", p->celle_.FieldHeight);
            p->celle_.LeftMargin = intero(c, "LeftMargin", p->celle_.LeftMargin);
            p->celle_.TopMargin = intero(c, "TopMargin", p->celle_.TopMargin);
            // Only Width and Height are checked; a zero or negative cell size would collapse or
            // invert every converted position.
            if (p->celle_.Width <= 0 || p->celle_.Height <= 0) errore(QStringLiteral("celle di misura non valida"));
        }
        for (const QJsonValue& m : radice.value(QLatin1String("ErrorMsgs")).toArray()) {
            // Messages come out without trailing blanks, as the masks show them.
            QString t = m.toString();
            while (t.endsWith(QLatin1Char(' '))) t.chop(1);
            p->errori_.append(t);
        }
        // Counts every message kept, empty ones included.
        p->info_.ErrorMsgCount = static_cast<qint32>(p->errori_.size());
        // Each mask sets contesto_ to its own number and name, replacing "progetto".
        for (const QJsonValue& m : radice.value(QLatin1String("Masks")).toArray()) leggiMaschera(m.toObject());
        return p;
    }

private:
    // The prefix names the failing item, e.g. "maschera 3 (Clienti), campo 2 (Codice): lunghezza
    // non valida".
    [[noreturn]] void errore(const QString& t) const { throw ErroreProgetto(contesto_ + QStringLiteral(": ") + t); }

    // Only unknown keys fail; missing keys are allowed and take their defaults, and an empty
    // object passes.
    void chiavi(const QJsonObject& o, std::initializer_list<const char*> ammesse) const {
        for (auto it = o.begin(); it != o.end(); ++it) {
            bool ok = false;
            for (const char* a : ammesse) ok = ok || it.key() == QLatin1String(a);
            if (!ok) errore(QStringLiteral("chiave sconosciuta \"%1\"").arg(it.key()));
        }
    }

    // Absent or null gives the default, and booleans give 1 or 0. Non-whole numbers give 0, the
    // QJsonValue::toInt default. Strings such as "5" are errors.
    int intero(const QJsonObject& o, const char* k, int predefinito) const {
        const QJsonValue v = o.value(QLatin1String(k));
        if (v.isUndefined() || v.isNull()) return predefinito;
        if (v.isBool()) return v.toBool() ? 1 : 0;
        if (v.isDouble()) return v.toInt();
        errore(QStringLiteral("\"%1\" deve essere un numero").arg(QLatin1String(k)));
    }

    // Absent or null gives a null QString; any non-string value, including a number, is an error.
    QString testo(const QJsonObject& o, const char* k) const {
        const QJsonValue v = o.value(QLatin1String(k));
        if (v.isUndefined() || v.isNull()) return QString();
        if (!v.isString()) errore(QStringLiteral("\"%1\" deve essere un testo").arg(QLatin1String(k)));
        return v.toString();
    }

    // Colours as numbers or in the &HBBGGRR& spelling of the original.
    qint32 colore(const QJsonObject& o, const char* k, qint32 predefinito) const {
        // Numbers are truncated to qint32. For strings, the hex digits are parsed as qint64 and
        // then narrowed, e.g. "&H00FF00&" → "00FF00" → 65280.
        const QJsonValue v = o.value(QLatin1String(k));
        if (v.isUndefined() || v.isNull()) return predefinito;
        if (v.isDouble()) return static_cast<qint32>(v.toDouble());
        // Upper-casing lets "&h" spellings and lowercase hex digits through.
        QString s = v.toString().trimmed().toUpper();
        if (s.startsWith(QLatin1String("&H"))) {
            s = s.mid(2);
            if (s.endsWith(QLatin1Char('&'))) s.chop(1);
            bool ok = false;
            const qint64 n = s.toLongLong(&ok, 16);
            if (ok) return static_cast<qint32>(n);
        }
        // Reached by booleans, by strings without the &H prefix, and by strings whose digits are
        // not valid hex.
        errore(QStringLiteral("colore \"%1\" non valido").arg(v.toString()));
    }

    // Type may be a numeric code, taken unchecked, or a name whose list index is the code, e.g.
    // "date" → 2, matching the FieldType table in StrTag.
    int tipoCampo(const QJsonObject& o) const {
        const QJsonValue v = o.value(QLatin1String("Type"));
        if (v.isUndefined() || v.isNull()) return 0;
        if (v.isDouble()) return v.toInt();
        static const QStringList nomi{QStringLiteral("text"),   QStringLiteral("yesno"),  QStringLiteral("date"),
                                      QStringLiteral("year"),   QStringLiteral("number"), QStringLiteral("amount")};
        const int i = nomi.indexOf(v.toString().trimmed().toLower());
        if (i < 0) errore(QStringLiteral("tipo di campo \"%1\" sconosciuto").arg(v.toString()));
        return i;
    }

    // Trimmed and case-insensitive, so " f9" gives kind 9; a missing Key reaches here as an empty
    // string and fails.
    int tipoTasto(const QString& nome) const {
        for (int i = 0; i < KeyTypeNames().size(); ++i) {
            if (KeyTypeNames().at(i).compare(nome.trimmed(), Qt::CaseInsensitive) == 0) return i;
        }
        errore(QStringLiteral("tasto funzione \"%1\" sconosciuto").arg(nome));
    }

    // Rows and columns count from 1, so column 1 sits at LeftMargin. With the default geometry,
    // column 5 → 120 + 4·120 = 600 and row 3 → 120 + 2·315 = 750.
    int cellaX(int colonna) const { return progetto_->celle_.LeftMargin + (colonna - 1) * progetto_->celle_.Width; }
    int cellaY(int riga) const { return progetto_->celle_.TopMargin + (riga - 1) * progetto_->celle_.Height; }

    // Width is in cells, each a full cell width. Height is the first row at altezzaCampo plus a
    // full cell height per extra row, e.g. Width 10, Height 2, FieldHeight 285 → 1200 × 600.
    // Widths and heights below 1 are raised to 1.
    void posizione(const QJsonObject& o, int& top, int& left, int& width, int& height, int larghezzaPredefinita,
                   int altezzaCampo) const {
        const int riga = intero(o, "Row", 1), colonna = intero(o, "Column", 1);
        if (riga < 1 || colonna < 1) errore(QStringLiteral("riga e colonna partono da 1"));
        const int larghezza = std::max(1, intero(o, "Width", larghezzaPredefinita));
        const int altezza = std::max(1, intero(o, "Height", 1));
        top = cellaY(riga);
        left = cellaX(colonna);
        width = larghezza * progetto_->celle_.Width;
        height = altezzaCampo + (altezza - 1) * progetto_->celle_.Height;
    }

    void leggiMaschera(const QJsonObject& o) {
        // Provisional context holding only the number as text, used until Name is read; an absent
        // Number shows as empty.
        contesto_ = QStringLiteral("maschera ") + o.value(QLatin1String("Number")).toVariant().toString();
        chiavi(o, {"Number", "Name", "Columns", "Rows", "OnLoad", "OnQueryUnload", "OnActivate", "OnPageUp",
                   "OnPageDown", "FieldAreaTop", "TabRows", "Query", "Pages", "Levels", "Fields", "Buttons", "Labels"});
        MaskDefinition m;
        m.Number = intero(o, "Number", 0);
        // An absent Number reads as 0 and fails here.
        if (m.Number < 1 || m.Number > 999) errore(QStringLiteral("numero di maschera fuori da 1..999"));
        // Masks are keyed by Number, and the emplace at the end would silently keep the first of
        // two equal numbers.
        if (progetto_->maschere_.count(m.Number)) errore(QStringLiteral("numero di maschera ripetuto"));
        MaskHeader& h = m.Header;
        h.Name = testo(o, "Name");
        contesto_ = QStringLiteral("maschera %1 (%2)").arg(m.Number).arg(h.Name);
        h.OnLoad = intero(o, "OnLoad", 0);
        h.OnQueryUnload = intero(o, "OnQueryUnload", 0);
        h.OnActivate = intero(o, "OnActivate", 0);
        h.OnPageUp = intero(o, "OnPageUp", 0);
        h.OnPageDown = intero(o, "OnPageDown", 0);
        h.FieldAreaTop = intero(o, "FieldAreaTop", 0);
        h.TabRows = intero(o, "TabRows", 1);

        // An absent Query gives an empty object, which passes the key check and leaves all three
        // texts null.
        const QJsonObject q = o.value(QLatin1String("Query")).toObject();
        chiavi(q, {"Select", "From", "Where"});
        m.SQLSelect = testo(q, "Select");
        m.SQLFrom = testo(q, "From");
        m.SQLWhere = testo(q, "Where");

        for (const QJsonValue& v : o.value(QLatin1String("Pages")).toArray()) {
            const QJsonObject po = v.toObject();
            chiavi(po, {"Title", "TabCaption", "Frames"});
            PageTag pg;
            pg.Title = testo(po, "Title");
            pg.TabCaption = testo(po, "TabCaption");
            for (const QJsonValue& f : po.value(QLatin1String("Frames")).toArray()) {
                const QJsonObject fo = f.toObject();
                chiavi(fo, {"Row", "Column", "Width", "Height"});
                int t, l, w, hh;
                // Frames default to one cell wide, and their first row is a full cell height.
                posizione(fo, t, l, w, hh, 1, progetto_->celle_.Height);
                // QRect takes left, top, width, height in that order.
                pg.Frames.emplace_back(l, t, w, hh);
            }
            m.Pages.push_back(pg);
        }
        // Every mask has at least one page, so PageCount is never below 1.
        if (m.Pages.empty()) m.Pages.push_back(PageTag{});

        for (const QJsonValue& v : o.value(QLatin1String("Levels")).toArray()) leggiLivello(m, v.toObject());
        // Likewise at least one level, a LevelTag with no bar.
        if (m.Levels.empty()) m.Levels.push_back(LevelTag{});

        int indice = 0;
        // Each kind numbers its items from 1 in source order; a field's number becomes its
        // ControlIndex and appears in error contexts.
        for (const QJsonValue& v : o.value(QLatin1String("Fields")).toArray()) leggiCampo(m, v.toObject(), ++indice);
        indice = 0;
        for (const QJsonValue& v : o.value(QLatin1String("Buttons")).toArray()) leggiPulsante(m, v.toObject(), ++indice);
        indice = 0;
        for (const QJsonValue& v : o.value(QLatin1String("Labels")).toArray()) leggiEtichetta(m, v.toObject(), ++indice);

        // The movement records come ordered by page and, within a page, by
        // level, each level's records in reading order of its grid.
        std::stable_sort(m.Movements.begin(), m.Movements.end(), [](const MovementTag& a, const MovementTag& b) {
            // Because the sort is stable, two fields with the same page, level, row and column
            // keep their field order.
            if (a.Page != b.Page) return a.Page < b.Page;
            if (a.Level != b.Level) return a.Level < b.Level;
            if (a.Row != b.Row) return a.Row < b.Row;
            return a.Column < b.Column;
        });

        // Counted after the default page and level are added. FieldControlCount equals StrTagCount
        // because each field has one text box.
        h.PageCount = static_cast<int>(m.Pages.size());
        h.LevelCount = static_cast<int>(m.Levels.size());
        h.StrTagCount = static_cast<int>(m.Fields.size());
        h.FieldControlCount = h.StrTagCount;
        h.ButtTagCount = static_cast<int>(m.Buttons.size());
        h.ButtonControlCount = h.ButtTagCount;
        h.LabTagCount = static_cast<int>(m.Labels.size());
        h.MovementCount = static_cast<int>(m.Movements.size());

        // Window size: the character area, the tab rows when there are
        // several pages, the function-key panel and the window's frame.
        const CellGeometry& c = progetto_->celle_;
        const int colonne = intero(o, "Columns", 78), righe = intero(o, "Rows", 20);
        if (colonne < 1 || righe < 1) errore(QStringLiteral("dimensioni della maschera non valide"));
        // With default cells and 78 columns: 78·120 + 2·120 + 120 = 9720.
        h.Width = colonne * c.Width + 2 * c.LeftMargin + 120;
        // With 20 rows and one page: 20·315 + 240 + 600 + 405 = 7545. With two pages and TabRows
        // 1, 240 + 90 more gives 7875.
        h.Height = righe * c.Height + 2 * c.TopMargin + 600 + 405 + (h.PageCount > 1 ? h.TabRows * 240 + 90 : 0);
        // m is moved only after h, a reference into m.Header, is complete.
        progetto_->maschere_.emplace(m.Number, std::move(m));
    }

    void leggiLivello(MaskDefinition& m, const QJsonObject& o) {
        chiavi(o, {"OnEnter", "StayInLevel", "ReadOnEntry", "Keys"});
        LevelTag l;
        l.OnEnter = intero(o, "OnEnter", 0);
        l.StayInLevel = intero(o, "StayInLevel", 0);
        l.ReadOnEntry = intero(o, "ReadOnEntry", 0);
        std::vector<FKBarTag> barra;
        // The same key may appear twice only with equal Action and Check. Both entries stay in the
        // bar, and the later RowButton wins.
        std::array<bool, FunctionKeyTypes> visto{};
        for (const QJsonValue& v : o.value(QLatin1String("Keys")).toArray()) {
            const QJsonObject k = v.toObject();
            chiavi(k, {"Key", "Caption", "LabelWidth", "Action", "Check", "RowButton"});
            FKBarTag t;
            t.KeyType = tipoTasto(testo(k, "Key"));
            t.Caption = testo(k, "Caption");
            t.LabelWidth = intero(k, "LabelWidth", 855);
            const int azione = intero(k, "Action", 0), controllo = intero(k, "Check", 0);
            // KeyType is always 0..9 here, since tipoTasto returns an index into the ten names or
            // throws.
            if (visto[t.KeyType] && (l.FKAction[t.KeyType] != azione || l.FKCheck[t.KeyType] != controllo)) {
                errore(QStringLiteral("il tasto %1 compare due volte con azioni diverse").arg(testo(k, "Key")));
            }
            visto[t.KeyType] = true;
            l.FKAction[t.KeyType] = azione;
            l.FKCheck[t.KeyType] = controllo;
            l.FKRowButton[t.KeyType] = intero(k, "RowButton", 0);
            barra.push_back(t);
        }
        // A level without keys keeps FKBar 0 (none). Each level with keys adds its own bar,
        // numbered from 1 across the whole project, so numbering continues from mask to mask.
        if (!barra.empty()) {
            progetto_->barre_.push_back(barra);
            l.FKBar = static_cast<int>(progetto_->barre_.size());
            l.FKCount = static_cast<int>(barra.size());
        }
        m.Levels.push_back(l);
    }

    // contesto_ is saved and restored so one item's suffix does not carry into the next. On a
    // throw, reading stops and the extended context is the message.
    void leggiCampo(MaskDefinition& m, const QJsonObject& o, int numero) {
        const QString vecchio = contesto_;
        contesto_ += QStringLiteral(", campo %1 (%2)").arg(numero).arg(o.value(QLatin1String("Name")).toString());
        chiavi(o, {"Name", "Page", "Level", "Row", "Column", "Width", "Height", "Length", "Type", "Editable",
                   "FormatFlags", "TextFlags", "OnEnter", "Binding", "DataVal", "LookupTable", "HelpKind", "OnHelp",
                   "Required", "MustExist", "OnValidate", "LabelDescription", "LinkedLabel", "AfterValidate1",
                   "AfterValidate2", "BackColor", "ForeColor", "Move"});
        StrTag s;
        s.Name = testo(o, "Name").trimmed();
        s.Page = intero(o, "Page", 1);
        s.Level = intero(o, "Level", 1);
        // Length defaults to 10 and also serves as the default width in cells.
        s.Length = intero(o, "Length", 10);
        if (s.Length < 1) errore(QStringLiteral("lunghezza non valida"));
        posizione(o, s.Top, s.Left, s.Width, s.Height, s.Length, progetto_->celle_.FieldHeight);
        s.FieldType = tipoCampo(o);
        s.Editable = intero(o, "Editable", 1);
        // Pads on the right with '0' and cuts at 12 characters, e.g. "11" → "110000000000"; an
        // absent value becomes twelve zeros.
        s.FormatFlags = testo(o, "FormatFlags").leftJustified(12, QLatin1Char('0'), true);
        s.TextFlags = testo(o, "TextFlags").leftJustified(12, QLatin1Char('0'), true);
        s.OnEnter = intero(o, "OnEnter", 0);
        s.Binding = intero(o, "Binding", 0);
        s.DataVal = testo(o, "DataVal");
        s.LookupTable = testo(o, "LookupTable").trimmed();
        s.HelpKind = intero(o, "HelpKind", 0);
        s.OnHelp = intero(o, "OnHelp", 0);
        s.Required = intero(o, "Required", 0);
        s.MustExist = intero(o, "MustExist", 0);
        s.OnValidate = intero(o, "OnValidate", 0);
        s.LabelDescription = intero(o, "LabelDescription", 0);
        // Read through QVariant, so a numeric LinkedLabel becomes its text; absent gives an empty
        // string.
        s.LinkedLabel = o.value(QLatin1String("LinkedLabel")).toVariant().toString();
        s.AfterValidate1 = intero(o, "AfterValidate1", 0);
        s.AfterValidate2 = intero(o, "AfterValidate2", 0);
        s.BackColor = colore(o, "BackColor", 0xFFFFFF);
        s.ForeColor = colore(o, "ForeColor", 0);
        // One text box per field.
        s.ControlIndex = numero;
        // Move places the field in the movement grid by [row, column], not in twips; non-whole
        // numbers read as 0.
        if (o.contains(QLatin1String("Move"))) {
            const QJsonArray mv = o.value(QLatin1String("Move")).toArray();
            if (mv.size() != 2 || !mv.at(0).isDouble() || !mv.at(1).isDouble()) {
                errore(QStringLiteral("\"Move\" vuole [riga, colonna]"));
            }
            MovementTag t;
            t.Page = s.Page;
            t.Level = s.Level;
            t.Row = mv.at(0).toInt();
            t.Column = mv.at(1).toInt();
            t.ControlIndex = numero;
            m.Movements.push_back(t);
        }
        m.Fields.push_back(s);
        contesto_ = vecchio;
    }

    void leggiPulsante(MaskDefinition& m, const QJsonObject& o, int numero) {
        const QString vecchio = contesto_;
        contesto_ += QStringLiteral(", pulsante %1").arg(numero);
        chiavi(o, {"Page", "Level", "CheckFirst", "Action", "Caption", "ToolTip", "Row", "Column", "Width", "Height"});
        ButtTag b;
        b.Page = intero(o, "Page", 1);
        // Level defaults to 0 here, unlike fields, which default to level 1.
        b.Level = intero(o, "Level", 0);
        b.CheckFirst = intero(o, "CheckFirst", 0);
        b.Action = intero(o, "Action", 0);
        b.Caption = testo(o, "Caption");
        b.ToolTip = testo(o, "ToolTip");
        // Default width is the caption length plus 2, at least 4 cells: "OK" → 4, "Conferma" → 10.
        // Buttons take a full cell height for the first row.
        posizione(o, b.Top, b.Left, b.Width, b.Height, std::max(4, static_cast<int>(b.Caption.size()) + 2),
                  progetto_->celle_.Height);
        m.Buttons.push_back(b);
        contesto_ = vecchio;
    }

    void leggiEtichetta(MaskDefinition& m, const QJsonObject& o, int numero) {
        const QString vecchio = contesto_;
        contesto_ += QStringLiteral(", etichetta %1").arg(numero);
        chiavi(o, {"Name", "Page", "Caption", "Row", "Column", "Width", "Height", "Alignment", "ForeColor"});
        LabTag l;
        l.Name = testo(o, "Name").trimmed();
        l.Page = intero(o, "Page", 1);
        l.Caption = testo(o, "Caption");
        // Default width is the caption length in cells, at least 1, and the first row uses the
        // field height.
        posizione(o, l.Top, l.Left, l.Width, l.Height, std::max(1, static_cast<int>(l.Caption.size())),
                  progetto_->celle_.FieldHeight);
        l.Alignment = intero(o, "Alignment", 0);
        l.ForeColor = colore(o, "ForeColor", 0);
        m.Labels.push_back(l);
        contesto_ = vecchio;
    }

    // Non-owning; points into the project leggi is building and returns.
    MaskProject* progetto_ = nullptr;
    QString contesto_;
};

// Parse errors report Qt's text and byte offset. Reader errors arrive as ErroreProgetto; any other
// exception propagates.
std::unique_ptr<MaskProject> MaskProject::FromJson(const QByteArray& json, QString* errore) {
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (doc.isNull() || !doc.isObject()) {
        if (errore) *errore = QStringLiteral("JSON non valido: %1 (posizione %2)").arg(pe.errorString()).arg(pe.offset);
        return nullptr;
    }
    try {
        ProjectReader r;
        return r.leggi(doc.object());
    } catch (const ErroreProgetto& e) {
        if (errore) *errore = e.testo;
        return nullptr;
    }
}

// Only a failure to open is handled here; the bytes read go straight to FromJson.
std::unique_ptr<MaskProject> MaskProject::FromFile(const QString& percorso, QString* errore) {
    QFile f(percorso);
    if (!f.open(QIODevice::ReadOnly)) {
        if (errore) *errore = QStringLiteral("impossibile aprire %1").arg(percorso);
        return nullptr;
    }
    return FromJson(f.readAll(), errore);
}

const MaskDefinition* MaskProject::Mask(int numero) const {
    auto it = maschere_.find(numero);
    return it == maschere_.end() ? nullptr : &it->second;
}

// Bars are numbered from 1, so 0, negative numbers and numbers past BarCount give null.
const std::vector<FKBarTag>* MaskProject::Bar(int numero) const {
    if (numero < 1 || numero > static_cast<int>(barre_.size())) return nullptr;
    return &barre_[static_cast<size_t>(numero - 1)];
}

MaskProject* CurrentProject() { return progettoCorrente().get(); }

// Destroys the previous project, so pointers obtained from it through CurrentProject, Mask or Bar
// become dangling.
void SetCurrentProject(std::unique_ptr<MaskProject> progetto) { progettoCorrente() = std::move(progetto); }

QString LastOpenError() { return ultimoErrore(); }

// The twips arguments are ignored. A missing file is reported before parsing is tried. On failure
// the previous current project stays and info is untouched.
int OpenProject(const QString& percorso, int /*twipsX*/, int /*twipsY*/, ProjectInfo& info) {
    if (!QFile::exists(percorso)) {
        ultimoErrore() = QStringLiteral("file non trovato: %1").arg(percorso);
        return ProjectMissing;
    }
    QString errore;
    auto p = MaskProject::FromFile(percorso, &errore);
    if (!p) {
        ultimoErrore() = errore;
        return ProjectUnreadable;
    }
    ultimoErrore().clear();
    info = p->Info();
    SetCurrentProject(std::move(p));
    return ProjectOpened;
}

// Message n is at index n - 1; the list is empty with no project.
void LoadErrorMsgs(QStringList& messaggi) {
    const MaskProject* p = CurrentProject();
    messaggi = p ? p->ErrorMsgs() : QStringList();
}

// Returns 0 when the mask exists and -1 otherwise, leaving header unchanged.
int LoadMask(int maskIndex, MaskHeader& header) {
    const MaskDefinition* d = definizione(maskIndex);
    if (!d) return -1;
    header = d->Header;
    return 0;
}

// All three parts come back empty when the mask is missing.
void LoadSQLQuery(int maskIndex, QString& select, QString& from, QString& where) {
    const MaskDefinition* d = definizione(maskIndex);
    select = d ? d->SQLSelect : QString();
    from = d ? d->SQLFrom : QString();
    where = d ? d->SQLWhere : QString();
}

// Slot 0 is unused, and slot c holds the 1-based field shown by text box c. E.g. fields with
// ControlIndex 1..3 and fieldControls 2 give {0, 1, 2}. Returns maskIndex + 1 as the handle, or 0
// with all slots zero when the mask is missing.
int SetMaskControls(int maskIndex, int fieldControls, int /*buttonControls*/, std::vector<int>& fieldTags) {
    fieldTags.assign(static_cast<size_t>(std::max(0, fieldControls)) + 1, 0);
    const MaskDefinition* d = definizione(maskIndex);
    if (!d) return 0;
    for (size_t i = 0; i < d->Fields.size(); ++i) {
        const int c = d->Fields[i].ControlIndex;
        if (c >= 1 && c <= fieldControls) fieldTags[static_cast<size_t>(c)] = static_cast<int>(i) + 1;
    }
    return maskIndex + 1;
}

// Copies the mask's fields in source order; empty when the mask is missing.
void LoadStrTags(int maskIndex, std::vector<StrTag>& tags) {
    const MaskDefinition* d = definizione(maskIndex);
    tags = d ? d->Fields : std::vector<StrTag>{};
}

void LoadButtTags(int maskIndex, std::vector<ButtTag>& tags) {
    const MaskDefinition* d = definizione(maskIndex);
    tags = d ? d->Buttons : std::vector<ButtTag>{};
}

void LoadLabTags(int maskIndex, std::vector<LabTag>& tags) {
    const MaskDefinition* d = definizione(maskIndex);
    tags = d ? d->Labels : std::vector<LabTag>{};
}

void LoadLevels(int maskIndex, std::vector<LevelTag>& tags) {
    const MaskDefinition* d = definizione(maskIndex);
    tags = d ? d->Levels : std::vector<LevelTag>{};
}

void LoadPages(int maskIndex, std::vector<PageTag>& tags) {
    const MaskDefinition* d = definizione(maskIndex);
    tags = d ? d->Pages : std::vector<PageTag>{};
}

void LoadMovements(int maskIndex, std::vector<MovementTag>& tags) {
    const MaskDefinition* d = definizione(maskIndex);
    tags = d ? d->Movements : std::vector<MovementTag>{};
}

// barId is a LevelTag::FKBar number; 0 or an unknown number gives an empty bar.
void LoadFKBar(int barId, std::vector<FKBarTag>& tags) {
    const MaskProject* p = CurrentProject();
    const std::vector<FKBarTag>* b = p ? p->Bar(barId) : nullptr;
    tags = b ? *b : std::vector<FKBarTag>{};
}

// Nothing is held per window or mask, so both unload calls have nothing to release.
void UnloadMaskControls(int /*handle*/) {}

void UnloadMask(int /*maskIndex*/) {}

}  // namespace MaskLibrary
