#include "masks/Mask.h"

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "masks/Customs.h"
#include "masks/MaskView.h"
#include "platform/Sistema.h"

#include <QDate>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>

#include <algorithm>
#include <cfenv>
#include <cmath>

// ===========================================================================
// Small conversions shared by the members
// ===========================================================================

namespace {

constexpr int kUp = 38, kDown = 40, kEnter = 13, kTab = 9, kDelete = 46, kEsc = 27, kPgUp = 33, kPgDn = 34;
constexpr int kF1 = 112, kF2 = 113, kF5 = 116, kF6 = 117;
constexpr double kLire = 1936.27;

bool isText(const QVariant& v) {
    const int t = v.typeId();
    return t == QMetaType::QString || t == QMetaType::QChar || t == QMetaType::QByteArray;
}

bool isNullValue(const QVariant& v) { return v.isValid() && v.typeId() == QMetaType::Nullptr; }

bool isNumeric(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// VB's Val: leading blanks skipped, an optional sign, then digits; the first
// other character ends the number.
int valInt(const QString& s) {
    int i = 0;
    while (i < s.size() && s.at(i) == QLatin1Char(' ')) ++i;
    bool neg = false;
    if (i < s.size() && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+'))) neg = s.at(i++) == QLatin1Char('-');
    qint64 n = 0;
    while (i < s.size() && s.at(i).isDigit() && n < 1000000) n = n * 10 + s.at(i++).digitValue();
    return static_cast<int>(neg ? -n : n);
}

// A value read as a number the way the mask's conversions read it: numbers
// as they are, text in the Italian form, anything else 0.
double numberOf(const QVariant& v) {
    if (isNumeric(v)) return v.typeId() == QMetaType::Bool ? (v.toBool() ? -1.0 : 0.0) : v.toDouble();
    if (isText(v)) return Mask::ParseNumberText(v.toString());
    return 0.0;
}

// A 16-bit conversion of a reference or a page/level number: whole numbers
// rounded half to even, text only when it holds a number.
std::optional<int> toInt16(const QVariant& v) {
    double d = 0;
    if (isNumeric(v)) {
        d = numberOf(v);
    } else if (isText(v)) {
        bool ok = false;
        d = v.toString().trimmed().toDouble(&ok);
        if (!ok) d = QString(v.toString().trimmed()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok) return std::nullopt;
    } else {
        return std::nullopt;
    }
    const double r = std::nearbyint(d);
    if (!std::isfinite(r) || r < -32768 || r > 32767) return std::nullopt;
    return static_cast<int>(r);
}

QChar flag(const QString& flags, int n) { return n >= 1 && n <= flags.size() ? flags.at(n - 1) : QLatin1Char('0'); }

int roundHalfEven(double d) { return static_cast<int>(std::nearbyint(d)); }

}  // namespace

// ===========================================================================
// Overlay grid
// ===========================================================================

void MaskGrid::resize() {
    text_.resize(static_cast<size_t>(rows_));
    style_.resize(static_cast<size_t>(rows_));
    for (auto& r : text_) r.resize(static_cast<size_t>(cols_));
    for (auto& r : style_) r.resize(static_cast<size_t>(cols_));
    colWidth_.resize(static_cast<size_t>(cols_), -1);
    colAlign_.resize(static_cast<size_t>(cols_), 0);
}

void MaskGrid::SetRows(int n) {
    rows_ = std::max(0, n);
    resize();
}

void MaskGrid::SetCols(int n) {
    cols_ = std::max(0, n);
    resize();
}

QString MaskGrid::TextMatrix(int row, int col) const {
    if (row < 0 || col < 0 || row >= rows_ || col >= cols_ || text_.empty()) return QString();
    return text_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

void MaskGrid::SetTextMatrix(int row, int col, const QString& text) {
    if (text_.size() != static_cast<size_t>(rows_)) resize();
    if (row < 0 || col < 0 || row >= rows_ || col >= cols_) {
        throw MaskError(381, QStringLiteral("MSFlexGrid"), QStringLiteral("Subscript out of range"));
    }
    text_[static_cast<size_t>(row)][static_cast<size_t>(col)] = text;
}

int MaskGrid::ColWidth(int col) const {
    return col >= 0 && col < cols_ ? colWidth_[static_cast<size_t>(col)] : -1;
}

void MaskGrid::SetColWidth(int col, int twips) {
    if (col >= 0 && col < cols_) colWidth_[static_cast<size_t>(col)] = twips;
}

int MaskGrid::ColAlignment(int col) const { return col >= 0 && col < cols_ ? colAlign_[static_cast<size_t>(col)] : 0; }

void MaskGrid::SetColAlignment(int col, int alignment) {
    if (col >= 0 && col < cols_) colAlign_[static_cast<size_t>(col)] = alignment;
}

MaskGrid::CellStyle& MaskGrid::Cell(int row, int col) {
    if (style_.size() != static_cast<size_t>(rows_)) resize();
    if (row < 0 || col < 0 || row >= rows_ || col >= cols_) {
        throw MaskError(381, QStringLiteral("MSFlexGrid"), QStringLiteral("Subscript out of range"));
    }
    return style_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

const MaskGrid::CellStyle& MaskGrid::Cell(int row, int col) const {
    static const CellStyle vuoto;
    if (row < 0 || col < 0 || row >= rows_ || col >= cols_ || style_.empty()) return vuoto;
    return style_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

// ===========================================================================
// Numbers, dates and texts of the fields
// ===========================================================================

QVariant Mask::Null() { return QVariant::fromValue(nullptr); }

QString Mask::StrNumber(double v) {
    QString s = QString::number(v, 'g', 15);
    if (s.startsWith(QLatin1String("0."))) s.remove(0, 1);
    else if (s.startsWith(QLatin1String("-0."))) s.remove(1, 1);
    return v >= 0 ? QLatin1Char(' ') + s : s;
}

QString Mask::ValueText(const QVariant& v) {
    if (!v.isValid() || isNullValue(v)) return QString();
    if (isText(v)) return v.toString();
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("Vero") : QStringLiteral("Falso");
    if (isNumeric(v)) {
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            return QString::number(v.toDouble(), 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
        }
        return QString::number(v.toLongLong());
    }
    return v.toString();
}

QString Mask::FormatNumberText(double value, bool thousands, int decimals, int width) {
    QString s = QString::number(value, 'g', 15);
    QString segno;
    if (s.startsWith(QLatin1Char('-'))) {
        segno = QStringLiteral("-");
        s.remove(0, 1);
    }
    const int dot = s.indexOf(QLatin1Char('.'));
    QString intera = dot >= 0 ? s.left(dot) : s;
    QString frazione = dot >= 0 ? s.mid(dot + 1) : QString();
    if (intera.isEmpty()) intera = QStringLiteral("0");
    if (!frazione.isEmpty() && intera.size() + frazione.size() > width) {
        frazione = frazione.left(std::max(0, width - static_cast<int>(intera.size())));
    }
    QString cifre;
    for (int i = intera.size() - 1, n = 0; i >= 0; --i, ++n) {
        if (thousands && n > 0 && n % 3 == 0) cifre.prepend(QLatin1Char('.'));
        cifre.prepend(intera.at(i));
    }
    if (decimals > 0 && frazione.size() < decimals) frazione = frazione.leftJustified(decimals, QLatin1Char('0'));
    QString r = segno + cifre;
    if (decimals > 0 || dot >= 0) r += QLatin1Char(',') + frazione;
    return r;
}

double Mask::ParseNumberText(const QString& text) {
    if (text.trimmed().isEmpty()) return 0.0;
    QString raccolto;
    for (QChar c : text) {
        if (c == QLatin1Char('.')) continue;
        if (c == QLatin1Char(',')) raccolto += QLatin1Char('.');
        else if (c == QLatin1Char('-')) raccolto.prepend(QLatin1Char('-'));
        else raccolto += c;
    }
    // Read as far as a number goes: blanks skipped, an optional sign, digits
    // with one decimal point.
    QString n;
    bool punto = false, cifre = false;
    int i = 0;
    auto salta = [&] { while (i < raccolto.size() && raccolto.at(i).isSpace()) ++i; };
    salta();
    while (i < raccolto.size() && (raccolto.at(i) == QLatin1Char('-') || raccolto.at(i) == QLatin1Char('+'))) {
        if (raccolto.at(i) == QLatin1Char('-')) n = n == QLatin1String("-") ? QString() : QStringLiteral("-");
        ++i;
        salta();
    }
    for (; i < raccolto.size(); ++i) {
        const QChar c = raccolto.at(i);
        if (c.isSpace()) continue;
        if (c.isDigit()) {
            n += c;
            cifre = true;
        } else if (c == QLatin1Char('.') && !punto) {
            n += c;
            punto = true;
        } else {
            break;
        }
    }
    if (!cifre) return 0.0;
    return n.toDouble();
}

double Mask::RoundEuroField(double v) {
    // The cent is cut after a thousandth is added; negative amounts are cut
    // the same way as their positive counterpart. A tiny allowance keeps a
    // value such as 12.349 + 0.001, which is 12.35 only approximately in
    // binary, from dropping to the cent below.
    const double a = std::fabs(v);
    const double r = std::floor((a + 0.001) * 100.0 + 1e-7) / 100.0;
    return v < 0 ? -r : r;
}

QString Mask::CheckDateText(const QString& s) {
    const QString nonValida = QStringLiteral("Data non valida!!");
    const int p1 = s.indexOf(QLatin1Char('/'));
    const int p2 = p1 >= 0 ? s.indexOf(QLatin1Char('/'), p1 + 1) : -1;
    if (p1 < 0 || p2 < 0) return nonValida;
    const QStringList parti{s.left(p1).trimmed(), s.mid(p1 + 1, p2 - p1 - 1).trimmed(), s.mid(p2 + 1).trimmed()};
    int numeri[3];
    for (int i = 0; i < 3; ++i) {
        const QString& p = parti.at(i);
        if (p.isEmpty() || p.size() > 4) return nonValida;
        for (QChar c : p) {
            if (!c.isDigit()) return nonValida;
        }
        numeri[i] = p.toInt();
    }
    const int giorno = numeri[0], mese = numeri[1], annoScritto = numeri[2];
    if (mese < 1 || mese > 12) return nonValida;
    // Years below 100 are read in the window the system used: 00-29 this
    // century, 30-99 the last one. Later years are taken as written.
    const int anno = annoScritto < 100 ? (annoScritto < 30 ? 2000 + annoScritto : 1900 + annoScritto) : annoScritto;
    if (anno > 9999 || !QDate::isValid(anno, mese, giorno)) return nonValida;
    if (annoScritto == 0 || (annoScritto >= 100 && annoScritto <= 1899)) return QStringLiteral("Anno non valido!!");
    return QString();
}

// ===========================================================================
// Construction and load
// ===========================================================================

Mask::Mask(MaskView* view, QObject* parent) : QObject(parent), view_(view) {
    strTx_ = std::make_unique<MaskStrText>(*this);
    data_ = std::make_unique<MaskData>();
    boxes_.resize(1);
    buttons_.resize(1);
    labelCaptions_.resize(1);
}

Mask::~Mask() = default;

bool Mask::VRDataExchange_PostLoad(int openCode, QString* sendBack) {
    FunctionId = openCode / 1000;
    MaskIndex = openCode - FunctionId * 1000 - 1;

    if (MaskLibrary::LoadMask(MaskIndex, hdr_) != 0) {
        hdr_ = MaskLibrary::MaskHeader{};
        Sistema::MsgBox(QStringLiteral("Errore in Mask Load Event"));
        Unload();
        return false;
    }
    loaded_ = true;
    // A definition the archive cannot serve (a lookup table missing, say)
    // must not leave a half-built window behind: the mask is closed.
    bool caricata = false;
    Customs::EseguiProtetto([&] { caricata = caricaDefinizioni(sendBack); }, this);
    if (!caricata && !MaskUnloaded) Unload();
    return caricata && !MaskUnloaded;
}

bool Mask::caricaDefinizioni(QString* sendBack) {
    Ambiente& env = Ambiente::Corrente();
    EuroFlag = env.FlagEuro;

    MaskLibrary::LoadSQLQuery(MaskIndex, SQLSelect, SQLFrom, SQLWhere);
    for (QString* s : {&SQLSelect, &SQLFrom, &SQLWhere}) {
        if (!s->isEmpty() && s->endsWith(QChar(0))) s->chop(1);
    }
    LoadedSQLSelect = SQLSelect;
    LoadedSQLFrom = SQLFrom;
    LoadedSQLWhere = SQLWhere;

    boxes_.assign(static_cast<size_t>(std::max(0, hdr_.FieldControlCount)) + 1, FieldBox{});
    buttons_.assign(static_cast<size_t>(std::max(0, hdr_.ButtonControlCount)) + 1, ButtonState{});
    std::vector<int> tags;
    ControlsHandle = MaskLibrary::SetMaskControls(MaskIndex, hdr_.FieldControlCount, hdr_.ButtonControlCount, tags);
    for (size_t c = 1; c < boxes_.size() && c < tags.size(); ++c) boxes_[c].Tag = tags[c];

    if (hdr_.StrTagCount > 0) {
        MaskLibrary::LoadStrTags(MaskIndex, strTags_);
        FieldValues.assign(strTags_.size(), QVariant());
        FieldEditable.assign(strTags_.size(), 0);
        FieldVisible.assign(strTags_.size(), -1);
        for (int i = 1; i <= FieldCount(); ++i) {
            const QString nome = tag(i).Name.trimmed().toUpper();
            if (!nome.isEmpty() && !FieldIndex.contains(nome)) FieldIndex.insert(nome, i);
            FieldEditable[static_cast<size_t>(i - 1)] = tag(i).Editable != 0 ? -1 : 0;
            FieldBox& b = boxOf(i);
            b.BackColor = tag(i).BackColor;
            b.ForeColor = tag(i).ForeColor;
        }
    }
    if (hdr_.ButtTagCount > 0) MaskLibrary::LoadButtTags(MaskIndex, buttTags_);
    buttonLooks_.clear();
    for (const auto& bt : buttTags_)
        buttonLooks_.push_back(ButtonLook{bt.Caption, bt.ToolTip, bt.Top, bt.Left, bt.Width, bt.Height, -1, QString()});
    if (hdr_.LabTagCount > 0) {
        MaskLibrary::LoadLabTags(MaskIndex, labTags_);
        labelCaptions_.assign(labTags_.size() + 1, QString());
        for (size_t i = 0; i < labTags_.size(); ++i) {
            labelCaptions_[i + 1] = labTags_[i].Caption;
            const QString nome = labTags_[i].Name.trimmed().toUpper();
            if (!nome.isEmpty() && !LabelIndex.contains(nome)) LabelIndex.insert(nome, static_cast<int>(i) + 1);
        }
    }
    MaskLibrary::LoadLevels(MaskIndex, levelTags_);
    MaskLibrary::LoadPages(MaskIndex, pageTags_);
    ShownPageTitles.clear();
    for (const auto& p : pageTags_) ShownPageTitles.append(p.Title.trimmed());

    arrangeLayout();
    buildMovementIndex();
    buildTabGeometry();
    keyboard_ = MaskKeyBoard{};

    RedrawNow = false;
    Clear();
    for (size_t i = 0; i < labTags_.size(); ++i) {
        if (!labTags_[i].Name.trimmed().isEmpty()) SetLabel(labTags_[i].Name, QString());
    }
    RestartPending = MaskCheckRunning = false;
    HelpPending = 0;
    CurPage = CurLevel = 0;
    MovePending = MoveToObj = false;
    MoveToLevel = 0;
    ActiveObj = ObjRef{};
    RedrawNow = true;
    keyboard_.SetKey(0, 0);

    HasBackground = !env.SfondoMenu.trimmed().isEmpty() && QFileInfo::exists(env.SfondoMenu);
    data_ = std::make_unique<MaskData>();

    runCustom(hdr_.OnLoad);
    if (MaskUnloaded) return false;
    if (!RedrawNow) refreshMaskBox();
    SyncAllCustomVars();
    if (sendBack) *sendBack = hdr_.Name.trimmed();
    return true;
}

void Mask::arrangeLayout() {
    const MaskWindowMetrics m = view_ ? view_->Metrics(*this) : MaskView().Metrics(*this);
    const int px = m.TwipsPerPixelX, py = m.TwipsPerPixelY;
    fkLayout_.LeftMargin = 5 * px;
    fkLayout_.RightReserve = m.FAQInsetWidth + 9 * px;
    fkLayout_.Gap = 4 * px;
    if (hdr_.PageCount <= 1) {
        tabStripVisible_ = false;
        tabsPerRow_ = 1;
        hdr_.TabRows = 1;
        maskBoxRect_ = QRect(0, 0, m.InnerWidth, m.InnerHeight - m.FKPanelHeight);
        return;
    }
    const int h = m.InnerHeight - m.FKPanelHeight;
    tabStripVisible_ = true;
    tabStripRect_ = QRect(0, 0, m.InnerWidth, h);
    const int richieste = std::max(1, hdr_.TabRows);
    tabsPerRow_ = std::max(1, roundHalfEven(static_cast<double>(hdr_.PageCount) / richieste));
    // The strip draws as many rows as the tabs need; the hit test and the
    // row rotation must count the same rows, so the header takes that count
    // (a request for more rows than needed would otherwise leave them out
    // of step).
    hdr_.TabRows = (hdr_.PageCount + tabsPerRow_ - 1) / tabsPerRow_;
    const int righe = hdr_.TabRows;
    const int top = righe * 240 + 3 * py;
    maskBoxRect_ = QRect(4 * px, top, m.InnerWidth - (righe * 10 - 10) * px - 7 * px, h - top - 3 * py);
}

void Mask::buildMovementIndex() {
    MovementIndex.clear();
    if (hdr_.MovementCount <= 0) {
        NoMovements = true;
        return;
    }
    NoMovements = false;
    MaskLibrary::LoadMovements(MaskIndex, movements_);
    if (movements_.empty()) {
        NoMovements = true;
        return;
    }
    int pagina = 1;
    MovementIndex.emplace_back();
    MovementIndex.back().push_back(MovementGroup{1, 1, 0});
    for (int k = 1; k <= static_cast<int>(movements_.size()); ++k) {
        const auto& m = movements_[static_cast<size_t>(k - 1)];
        auto& gruppi = MovementIndex.back();
        if (m.Page == pagina && m.Level == gruppi.back().Level) {
            ++gruppi.back().Count;
        } else if (m.Page == pagina) {
            gruppi.push_back(MovementGroup{m.Level, k, 1});
        } else {
            // Pages in ascending order, each with records; a page that has
            // none in between gets an empty list.
            while (pagina + 1 < m.Page) {
                ++pagina;
                MovementIndex.emplace_back();
            }
            ++pagina;
            MovementIndex.emplace_back();
            MovementIndex.back().push_back(MovementGroup{m.Level, k, 1});
        }
    }
}

void Mask::buildTabGeometry() {
    tabRowRects_.clear();
    tabGrid_.clear();
    const MaskWindowMetrics m = view_ ? view_->Metrics(*this) : MaskView().Metrics(*this);
    const int righe = std::max(1, hdr_.TabRows);
    const int h = 240 / m.TwipsPerPixelY;
    const double w = static_cast<double>(tabStripRect_.width()) / m.TwipsPerPixelX;
    const int larghezzaRiga = roundHalfEven(w - 4 - (righe * 11 - 11));
    for (int r = 1; r <= righe; ++r) {
        const int left = (righe - r) * 13;
        const int top = (h + 4) * (r - 1);
        tabRowRects_.push_back(QRect(QPoint(left, top), QPoint(left + larghezzaRiga, top + h)));
    }
    tabGrid_.assign(static_cast<size_t>(righe), std::vector<int>(static_cast<size_t>(tabsPerRow_), -1));
    int p = 1;
    for (int r = righe; r >= 1; --r) {
        for (int c = 1; c <= tabsPerRow_; ++c) {
            tabGrid_[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)] = p;
            p = (p > 0 && p < hdr_.PageCount) ? p + 1 : -1;
        }
    }
}

int Mask::TabGridCell(int row, int column) const {
    if (row < 1 || row > static_cast<int>(tabGrid_.size())) return 0;
    const auto& r = tabGrid_[static_cast<size_t>(row - 1)];
    if (column < 1 || column > static_cast<int>(r.size())) return 0;
    return r[static_cast<size_t>(column - 1)];
}

QRect Mask::TabRowRect(int row) const {
    if (row < 1 || row > static_cast<int>(tabRowRects_.size())) return QRect();
    return tabRowRects_[static_cast<size_t>(row - 1)];
}

int Mask::TabFromPoint(int x, int y) const {
    if (tabRowRects_.empty()) return 0;
    const int righe = static_cast<int>(tabRowRects_.size());
    int riga = righe;
    for (int r = 1; r <= righe; ++r) {
        const QRect& b = tabRowRects_[static_cast<size_t>(r - 1)];
        if (y >= b.top() && y < b.bottom()) {
            riga = r;
            break;
        }
    }
    const MaskWindowMetrics m = view_ ? view_->Metrics(*this) : MaskView().Metrics(*this);
    const int larghezzaTab = (tabStripRect_.width() / tabsPerRow_) / m.TwipsPerPixelX - 7;
    if (larghezzaTab <= 0) return 0;
    const QRect& b = tabRowRects_[static_cast<size_t>(riga - 1)];
    if (x < b.left() || x > b.right()) return 0;
    const int colonna = (x - b.left()) / larghezzaTab + 1;
    return TabGridCell(riga, colonna);
}

void Mask::rotateTabRows() {
    const int righe = static_cast<int>(tabGrid_.size());
    const int pagina = selectedTab_ + 1;
    int r = 0;
    for (int i = 1; i <= righe && r == 0; ++i) {
        const auto& riga = tabGrid_[static_cast<size_t>(i - 1)];
        if (std::find(riga.begin(), riga.end(), pagina) != riga.end()) r = i;
    }
    if (r == 0 || r == righe) return;
    std::vector<std::vector<int>> nuova(static_cast<size_t>(righe));
    for (int j = 1; j <= righe; ++j) nuova[static_cast<size_t>(j - 1)] = tabGrid_[static_cast<size_t>((r + j - 1) % righe)];
    tabGrid_ = std::move(nuova);
    if (view_) view_->TabRowsChanged();
}

// ===========================================================================
// Field text boxes, labels, small helpers
// ===========================================================================

void Mask::boxChanged(int field) {
    if (view_ && validField(field)) view_->FieldBoxChanged(tag(field).ControlIndex);
}

void Mask::setBoxText(int field, const QString& text, int selStart) {
    FieldBox& b = boxOf(field);
    b.Text = text;
    b.SelStart = std::clamp(selStart, 0, static_cast<int>(text.size()));
    boxChanged(field);
}

void Mask::redrawLabel(int label) {
    if (view_) view_->LabelChanged(label);
}

void Mask::refreshMaskBox() {
    if (view_) view_->RefreshMaskBox();
}

void Mask::beep() {
    if (view_) view_->Beep();
}

void Mask::playCommonSound(const QString& file) {
    if (view_) view_->PlaySound(Ambiente::Corrente().CommonPath + file);
}

void Mask::runCustom(int code) {
    if (code != 0) Customs::EseguiCustom(*this, code);
}

QString Mask::LabelCaption(int label) const {
    if (label < 1 || label >= static_cast<int>(labelCaptions_.size())) return QString();
    return labelCaptions_[static_cast<size_t>(label)];
}

Mask::FieldRef Mask::fieldRef(const QVariant& ref) const {
    if (isText(ref)) return FieldRef{true, FieldIndex.value(ref.toString().trimmed().toUpper(), 0)};
    const auto n = toInt16(ref);
    if (!n) throw MaskError(13, QStringLiteral("Mask Object"), QStringLiteral("Type mismatch"));
    return FieldRef{false, *n};
}

QVariant Mask::clearedValue(int field) const {
    switch (tag(field).FieldType) {
    case 5: return Automatico;
    case 3: return 0;
    case 4: return 0;
    default: return QString();
    }
}

int Mask::LinkedLabelIndex(int field) const {
    const QString l = tag(field).LinkedLabel.trimmed();
    if (l.isEmpty()) return 0;
    bool ok = false;
    const int n = l.toInt(&ok);
    if (ok) return n;
    return LabelIndex.value(l.toUpper(), 0);
}

// ===========================================================================
// Values: the set path, reading and showing the typed text
// ===========================================================================

QString Mask::lookupDescription(const QString& table, const QString& code, bool caseBlind, bool* found) {
    if (found) *found = false;
    Dao::Database* db = Ambiente::Corrente().UserDB.get();
    if (!db) return QString();
    // The table comes from the mask project: it must be a table of the
    // archive, and the code is a bound value, whatever the operator typed.
    const QString t = db->NomeCatalogo(table);
    if (t.isEmpty()) {
        throw Dao::DaoError(Dao::ErrTabellaNonTrovata,
                            QStringLiteral("La tabella di ricerca \"%1\" non esiste nell'archivio.").arg(table));
    }
    const QString sql = QStringLiteral("SELECT STCode1, STDesc FROM ") + Dao::Database::Identificatore(t) +
                        (caseBlind ? QStringLiteral(" WHERE UPPER(STCode1) = UPPER(?)") : QStringLiteral(" WHERE STCode1 = ?"));
    auto rs = db->OpenRecordset(sql, {code});
    if (rs->Eof()) return QString();
    if (found) *found = true;
    return rs->Testo(QStringLiteral("STDesc"));
}

void Mask::setPath(int field, QVariant v, bool viaStrFast) {
    const MaskLibrary::StrTag& t = tag(field);
    if ((t.FieldType == 4 || t.FieldType == 5) && flag(t.FormatFlags, 4) == QLatin1Char('1') &&
        flag(t.FormatFlags, 5) == QLatin1Char('1') && EuroFlag && !isNullValue(v)) {
        const double n = numberOf(v);
        if (!(t.FieldType == 5 && n == Automatico)) v = RoundEuroField(n);
    }
    value(field) = v;

    QString descrizione;
    const QString testo = isText(v) ? v.toString().trimmed() : (isNumeric(v) ? StrNumber(numberOf(v)).trimmed() : QString());
    if (!testo.isEmpty() && !t.LookupTable.trimmed().isEmpty() && (viaStrFast || t.HelpKind == 1)) {
        descrizione = lookupDescription(t.LookupTable.trimmed(), testo, false, nullptr);
    }
    const int etichetta = LinkedLabelIndex(field);
    if (etichetta > 0 && etichetta < static_cast<int>(labelCaptions_.size())) {
        labelCaptions_[static_cast<size_t>(etichetta)] = descrizione.left(196);
        if (labTags_[static_cast<size_t>(etichetta - 1)].Page == CurPage) {
            redrawLabel(etichetta);
            if (RedrawNow) refreshMaskBox();
        }
    }
    if (t.Binding == 0 && !viaStrFast) Customs::ScriviVariabileCustom(valInt(t.DataVal), v);

    if (t.Page == CurPage) {
        if (t.FieldType == 5 && numberOf(v) == Automatico) {
            setBoxText(field, QStringLiteral("Automatico"), 0);
        } else if (t.FieldType >= 3 && t.FieldType <= 5) {
            BufferToField(field);
        } else {
            const QString s = ValueText(v);
            setBoxText(field, s, t.Length);
        }
    }
}

void Mask::BufferToField(int field) {
    const MaskLibrary::StrTag& t = tag(field);
    if (t.Page != CurPage) return;
    const QVariant& v = value(field);
    const double n = numberOf(v);
    QString s;
    if (t.FieldType == 3) {
        s = n > 0 ? QString::number(static_cast<qint64>(n)) : QString();
    } else if (t.FieldType == 5 && n == Automatico) {
        s = QStringLiteral("Automatico");
    } else if (t.FieldType == 4 || t.FieldType == 5) {
        if (flag(t.FormatFlags, 1) == QLatin1Char('1') || n != 0) {
            const bool migliaia = flag(t.FormatFlags, 4) == QLatin1Char('1');
            const int decimali = (flag(t.FormatFlags, 5) == QLatin1Char('1') && EuroFlag && migliaia) ? 2 : 0;
            s = FormatNumberText(n, migliaia, decimali, t.Length);
            s = s.size() > t.Length ? QString(t.Length, QLatin1Char('*')) : s.rightJustified(t.Length, QLatin1Char(' '));
        }
    } else {
        return;
    }
    setBoxText(field, s, t.Length);
}

void Mask::FieldToBuffer(const ObjRef& obj) {
    if (obj.ObjType != 1 || !validField(obj.ObjIdx)) return;
    const int f = obj.ObjIdx;
    const MaskLibrary::StrTag& t = tag(f);
    const QString testo = boxOf(f).Text;
    QVariant v;
    switch (t.FieldType) {
    case 3: {
        const double d = ParseNumberText(testo);
        int anno = static_cast<int>(std::clamp(std::nearbyint(d), -32768.0, 32767.0));
        if (anno >= 1901 && anno <= 1999) anno -= 1900;
        v = anno;
        break;
    }
    case 4:
        v = ParseNumberText(testo);
        break;
    case 5:
        v = (testo.startsWith(QLatin1Char('A')) || testo.trimmed().isEmpty()) ? Automatico : ParseNumberText(testo);
        break;
    default:
        v = testo;
    }
    value(f) = v;
    if (t.Binding == 0) Customs::ScriviVariabileCustom(valInt(t.DataVal), v);
}

void Mask::SyncCustomVar(int field) {
    const MaskLibrary::StrTag& t = tag(field);
    const int n = valInt(t.DataVal);
    if (t.Binding != 0 || n <= 0) return;
    const QVariant prima = value(field);
    const QVariant v = Customs::LeggiVariabileCustom(n);
    value(field) = v;
    if (ValueText(v) == ValueText(prima) && isText(v) == isText(prima)) return;
    if (t.Page != CurPage) return;
    if (t.FieldType >= 3 && t.FieldType <= 5) BufferToField(field);
    else setBoxText(field, ValueText(v), t.Length);
}

void Mask::SyncAllCustomVars() {
    for (int i = 1; i <= FieldCount(); ++i) SyncCustomVar(i);
}

// ===========================================================================
// Validation
// ===========================================================================

bool Mask::CheckField(int field, QString& message) {
    message.clear();
    const MaskLibrary::StrTag& t = tag(field);
    const QVariant v = value(field);
    const QString s = (isText(v) ? v.toString() : (isNumeric(v) ? StrNumber(numberOf(v)) : QString())).trimmed();

    if (t.Required == 1 || (t.Required > 1 && MaskCheckRunning)) {
        if ((t.FieldType >= 0 && t.FieldType <= 3 && s.isEmpty()) || (t.FieldType == 4 && numberOf(v) == 0)) {
            message = QStringLiteral("Campo Obbligatorio!!");
            return true;
        }
    }
    if (!s.isEmpty()) {
        if (t.FieldType == 1) {
            const QString u = s.toUpper();
            if (u != QLatin1String("SI") && u != QLatin1String("NO")) {
                message = QStringLiteral("Rispondere SI o NO!!");
                return true;
            }
        } else if (t.FieldType == 2) {
            message = CheckDateText(s);
            if (!message.isEmpty()) return true;
        } else if (t.FieldType == 3) {
            const double n = ParseNumberText(s);
            if (n > 99 && n < 1900) {
                message = QStringLiteral("Anno non valido!!");
                return true;
            }
        }
    }
    const bool conTabella = !t.LookupTable.trimmed().isEmpty() && t.HelpKind == 1;
    QString descrizione;
    if (!s.isEmpty() && conTabella) {
        bool trovato = false;
        descrizione = lookupDescription(t.LookupTable.trimmed(), s, true, &trovato);
        if (!trovato && t.MustExist != 0) {
            message = QStringLiteral("Codice inesistente!!");
            return true;
        }
    }
    ExitError = false;
    runCustom(t.OnValidate);
    if (ExitError) return true;
    if (MovePending || MaskUnloaded) return false;
    if (conTabella && t.LabelDescription != 0) {
        const int etichetta = LinkedLabelIndex(field);
        if (etichetta > 0 && etichetta < static_cast<int>(labelCaptions_.size())) {
            labelCaptions_[static_cast<size_t>(etichetta)] = descrizione.left(196);
            redrawLabel(etichetta);
            if (RedrawNow) refreshMaskBox();
        }
    }
    runCustom(t.AfterValidate1);
    if (ExitError) return true;
    if (MovePending || MaskUnloaded) return false;
    if (!BulkCheckRunning) {
        runCustom(t.AfterValidate2);
        if (ExitError) return true;
    }
    return false;
}

const Mask::MovementGroup* Mask::group(int page, int level) const {
    if (page < 1 || page > static_cast<int>(MovementIndex.size())) return nullptr;
    for (const MovementGroup& g : MovementIndex[static_cast<size_t>(page - 1)]) {
        if (g.Level == level && g.Count > 0) return &g;
    }
    return nullptr;
}

bool Mask::CheckLevelBlock(ObjRef& obj, QString& message) {
    BulkCheckRunning = true;
    bool errore = false;
    if (const MovementGroup* g = group(CurPage, CurLevel)) {
        for (int k = g->First; k < g->First + g->Count && !errore; ++k) {
            const auto& m = movements_[static_cast<size_t>(k - 1)];
            if (m.Kind != QLatin1String("StrField") || m.ControlIndex < 1 || m.ControlIndex > BoxCount()) continue;
            const int f = boxes_[static_cast<size_t>(m.ControlIndex)].Tag;
            if (!validField(f)) continue;
            errore = CheckField(f, message);
            if (MaskUnloaded) break;
            SyncCustomVar(f);
            if (errore) obj = ObjRef{1, f};
        }
    }
    BulkCheckRunning = false;
    return errore;
}

bool Mask::FindLevelError(int level, ObjRef& obj, QString& message) {
    BulkCheckRunning = true;
    bool errore = false;
    for (int f = 1; f <= FieldCount() && !errore; ++f) {
        if (tag(f).Level != level) continue;
        errore = CheckField(f, message);
        if (MaskUnloaded) break;
        SyncCustomVar(f);
        if (errore) obj = ObjRef{1, f};
    }
    BulkCheckRunning = false;
    return errore;
}

bool Mask::FindMaskError(ObjRef& obj, QString& message) {
    MaskCheckRunning = true;
    BulkCheckRunning = true;
    bool errore = false;
    for (int f = 1; f <= FieldCount() && !errore; ++f) {
        const MaskLibrary::StrTag& t = tag(f);
        if (t.Page == CurPage) {
            errore = CheckField(f, message);
            if (MaskUnloaded) break;
            SyncCustomVar(f);
        } else if (t.Required == 2) {
            // A field of another page is only tested for being filled. A
            // date counts as missing when its text is empty, as the other
            // text types do, so an empty required date cannot slip through a
            // save from another page.
            const QVariant& v = value(f);
            bool vuoto = false;
            switch (t.FieldType) {
            case 0: case 1: case 2: case 3:
                vuoto = ValueText(v).trimmed().isEmpty();
                break;
            case 4:
                vuoto = numberOf(v) == 0;
                break;
            default:
                break;
            }
            if (vuoto) {
                message = QStringLiteral("Campo Obbligatorio!!");
                errore = true;
            }
        }
        if (errore) obj = ObjRef{1, f};
    }
    MaskCheckRunning = false;
    BulkCheckRunning = false;
    return errore;
}

bool Mask::CheckLevel(const QVariant& levelnum) {
    const auto livello = toInt16(levelnum);
    if (!livello) return false;
    ObjRef bad;
    QString msg;
    if (!FindLevelError(*livello, bad, msg)) return true;
    SetPage(tag(bad.ObjIdx).Page);
    SetActiveObj(QStringLiteral("StrField"), bad.ObjIdx);
    ErrorNearField = true;
    IDisplayError(msg);
    return false;
}

bool Mask::CheckMask() {
    ObjRef bad;
    QString msg;
    if (!FindMaskError(bad, msg)) {
        ExitError = false;
        return true;
    }
    SetPage(tag(bad.ObjIdx).Page);
    SetActiveObj(QStringLiteral("StrField"), bad.ObjIdx);
    ErrorNearField = true;
    IDisplayError(msg);
    ExitError = true;
    return false;
}

// ===========================================================================
// The field-text object and the other members that address fields
// ===========================================================================

void Mask::ExchangeValue(int field, QVariant& v, bool set) {
    if (!validField(field)) throw MaskError(40100, QStringLiteral("Mask Object"), QStringLiteral("Campo Testo inesistente!"));
    if (set) setPath(field, v, false);
    else v = value(field);
}

void Mask::ExchangeEditable(int field, bool& editable, bool set) {
    if (!validField(field)) throw MaskError(40100, QStringLiteral("Mask Object"), QStringLiteral("Campo Testo inesistente!"));
    if (set) tag(field).Editable = editable ? 1 : 0;
    else editable = tag(field).Editable != 0;
}

void Mask::ExchangeVisible(int field, bool& visible, bool set) {
    if (!validField(field)) throw MaskError(40100, QStringLiteral("Mask Object"), QStringLiteral("Campo Testo inesistente!"));
    if (!set) {
        visible = FieldVisible[static_cast<size_t>(field - 1)] != 0;
        return;
    }
    FieldVisible[static_cast<size_t>(field - 1)] = visible ? -1 : 0;
    if (tag(field).Page == CurPage) {
        FieldBox& b = boxOf(field);
        b.Visible = b.Enabled = visible;
        boxChanged(field);
    }
}

QString Mask::GetName(int field) const { return validField(field) ? tag(field).Name.trimmed() : QString(); }

int Mask::GetPage(int field) const { return validField(field) ? tag(field).Page : 0; }

MaskStrText* Mask::StrText(const QVariant& ref) {
    const FieldRef r = fieldRef(ref);
    if (r.byName && r.number == 0) return nullptr;
    if (!validField(r.number)) throw MaskError(40100, QStringLiteral("Mask Object"), QStringLiteral("Campo Testo inesistente!"));
    strTx_->SetStrTextID(r.number);
    return strTx_.get();
}

QVariant Mask::StrFast(const QVariant& ref) const {
    const FieldRef r = fieldRef(ref);
    if (r.byName && r.number == 0) return QVariant();
    if (!validField(r.number)) return Null();
    return value(r.number);
}

void Mask::SetStrFast(const QVariant& ref, const QVariant& v) {
    const FieldRef r = fieldRef(ref);
    if (!validField(r.number)) return;
    // A database Null stands for itself.
    setPath(r.number, (!v.isValid() || v.isNull()) && !isText(v) ? Null() : v, true);
}

int Mask::NumeroKampo(const QString& nomeKampo) const {
    const QString cercato = nomeKampo.toUpper();
    for (int i = 1; i <= FieldCount(); ++i) {
        if (tag(i).Name.trimmed().toUpper() == cercato) return i;
    }
    return 0;
}

QString Mask::Label(const QVariant& ref) const {
    int n = 0;
    if (isText(ref)) {
        n = LabelIndex.value(ref.toString().trimmed().toUpper(), 0);
    } else {
        const auto k = toInt16(ref);
        if (!k) throw MaskError(13, QStringLiteral("Mask Object"), QStringLiteral("Type mismatch"));
        n = *k;
    }
    if (n < 1 || n >= static_cast<int>(labelCaptions_.size())) return QString();
    return labelCaptions_[static_cast<size_t>(n)].leftJustified(196, QLatin1Char(' '), true);
}

void Mask::SetLabel(const QVariant& ref, const QString& caption) {
    int n = 0;
    if (isText(ref)) {
        n = LabelIndex.value(ref.toString().trimmed().toUpper(), 0);
    } else {
        const auto k = toInt16(ref);
        if (!k) return;
        n = *k;
    }
    if (n < 1 || n >= static_cast<int>(labelCaptions_.size())) return;
    labelCaptions_[static_cast<size_t>(n)] = caption.left(196);
    redrawLabel(n);
    if (labTags_[static_cast<size_t>(n - 1)].Page == CurPage && RedrawNow) refreshMaskBox();
}

QString Mask::ButtonToolTip(int button) const {
    const ButtonLook* l = ButtonAppearance(button);
    return l ? l->ToolTip : QString();
}

Mask::ButtonLook* Mask::ButtonAppearance(int button) {
    if (button < 1 || button > static_cast<int>(buttonLooks_.size())) return nullptr;
    return &buttonLooks_[static_cast<size_t>(button - 1)];
}

const Mask::ButtonLook* Mask::ButtonAppearance(int button) const {
    if (button < 1 || button > static_cast<int>(buttonLooks_.size())) return nullptr;
    return &buttonLooks_[static_cast<size_t>(button - 1)];
}

void Mask::ButtonAppearanceChanged() {
    if (view_) view_->ButtonsChanged();
}

void Mask::DrawOnMaskBox(const DrawnBox& box) {
    drawing_.push_back(box);
    if (RedrawNow) refreshMaskBox();
}

QString Mask::PageTitle(int i) const {
    if (i < 1 || i > static_cast<int>(pageTags_.size())) return QString();
    return pageTags_[static_cast<size_t>(i - 1)].Title.trimmed();
}

void Mask::SetPageTitle(int i, const QString& title) {
    if (i < 1 || i > ShownPageTitles.size()) return;
    ShownPageTitles[i - 1] = title;
    if (i == CurPage) {
        caption_ = title;
        if (view_) view_->CaptionChanged(caption_);
    }
}

void Mask::RefreshDC(const std::optional<QVariant>& param) {
    if (!param) {
        RedrawNow = true;
        refreshMaskBox();
    } else if (toInt16(*param) == 1) {
        RedrawNow = false;
    }
}

void Mask::ExecActivateF() { runCustom(hdr_.OnActivate); }

Mask* Mask::ParentMask() const { return view_ ? view_->ParentMask() : nullptr; }

Mask* Mask::ChildMask() const { return view_ ? view_->ChildMask() : nullptr; }

// ===========================================================================
// Record binding: the query, the read, the save and the restart
// ===========================================================================

// The value a token stands for. Inside a quoted text the field's text goes
// in (a number with its leading blank, as the statement would have read);
// outside, the field's value itself.
QVariant Mask::tokenValue(int field, bool asText) const {
    if (!validField(field)) {
        throw MaskError(40101, QStringLiteral("Mask Object"),
                        QStringLiteral("La condizione della maschera cita il campo %1, che non esiste.").arg(field));
    }
    const QVariant& v = value(field);
    if (isText(v)) return v.toString();
    if (isNumeric(v)) return asText ? QVariant(StrNumber(numberOf(v))) : QVariant(numberOf(v));
    return QString();
}

// Field tokens ("##" and six more characters naming a field) become bound
// parameters, so nothing typed into a field can change what the statement
// does. A token inside a quoted text splits the text: the pieces are joined
// again with the parameter in the statement itself.
Mask::ExpandedQuery Mask::ExpandTokens(const QString& where, const TokenValues& valori) {
    ExpandedQuery e;
    const QString s = where.trimmed();
    if (!s.contains(QLatin1String("##"))) {
        e.sql = s;
        return e;
    }
    // The field number sits in characters 4 to 6 of the token, or 5 to 7
    // when a quote stands in front of it.
    auto numero = [&](int pos) {
        const bool apice = pos > 0 && s.at(pos - 1) == QLatin1Char('\'');
        return valInt(s.mid(pos + (apice ? 4 : 3), 3));
    };
    const int n = static_cast<int>(s.size());
    int i = 0;
    while (i < n) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\'')) {
            QStringList pezzi;
            QVariantList parametri;
            std::vector<bool> sonoToken;
            QString corrente;
            int j = i + 1;
            bool chiusa = false;
            while (j < n) {
                if (s.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < n && s.at(j + 1) == QLatin1Char('\'')) {
                        corrente += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    chiusa = true;
                    break;
                }
                if (s.mid(j, 2) == QLatin1String("##")) {
                    if (!corrente.isEmpty()) {
                        pezzi << corrente;
                        sonoToken.push_back(false);
                        corrente.clear();
                    }
                    const int campo = numero(j);
                    e.fields.push_back(campo);
                    parametri << valori(campo, true);
                    pezzi << QString();
                    sonoToken.push_back(true);
                    // The token never runs past the end of its text.
                    int fine = j + 8;
                    const int chiusura = s.indexOf(QLatin1Char('\''), j);
                    if (chiusura >= 0 && chiusura < fine) fine = chiusura;
                    j = std::min(fine, n);
                    continue;
                }
                corrente += s.at(j);
                ++j;
            }
            if (!corrente.isEmpty()) {
                pezzi << corrente;
                sonoToken.push_back(false);
            }
            if (parametri.isEmpty()) {
                e.sql += s.mid(i, (chiusa ? j + 1 : j) - i);
            } else {
                QStringList parti;
                for (int k = 0; k < pezzi.size(); ++k) {
                    parti << (sonoToken[static_cast<size_t>(k)]
                                  ? QStringLiteral("?")
                                  : QLatin1Char('\'') + QString(pezzi.at(k)).replace(QLatin1String("'"), QLatin1String("''")) +
                                        QLatin1Char('\''));
                }
                e.sql += parti.size() == 1 ? parti.first() : QLatin1Char('(') + parti.join(QLatin1String(" || ")) + QLatin1Char(')');
                e.params << parametri;
            }
            i = chiusa ? j + 1 : j;
        } else if (s.mid(i, 2) == QLatin1String("##")) {
            const int campo = numero(i);
            e.fields.push_back(campo);
            e.params << valori(campo, false);
            e.sql += QLatin1Char('?');
            i = std::min(i + 8, n);
        } else {
            e.sql += c;
            ++i;
        }
    }
    return e;
}

bool Mask::GetRecordSet() {
    if (SQLFrom.trimmed().isEmpty() || SQLSelect.trimmed().isEmpty()) return false;
    const ExpandedQuery w = ExpandTokens(SQLWhere, [this](int campo, bool testo) { return tokenValue(campo, testo); });
    QString sql = QStringLiteral("SELECT ") + SQLSelect + QStringLiteral(" FROM ") + SQLFrom;
    if (!w.sql.trimmed().isEmpty()) sql += QStringLiteral(" WHERE ") + w.sql;
    MaskSQL = sql;
    maskSQLParams_ = w.params;
    MaskRecordSet.reset();
    Dao::Database* db = Ambiente::Corrente().UserDB.get();
    if (!db) return false;
    MaskRecordSet = db->OpenRecordset(sql, w.params);
    return MaskRecordSet->RecordCount() != 0;
}

QString Mask::ResolveDataField(const QString& dataVal) const {
    const QString s = dataVal.trimmed();
    const int punto = s.indexOf(QLatin1Char('.'));
    if (punto < 0 || !MaskRecordSet) return QString();
    int i = MaskRecordSet->IndiceCampo(s.mid(punto + 1).trimmed());
    if (i < 0) i = MaskRecordSet->IndiceCampo(s);
    return i < 0 ? QString() : MaskRecordSet->NomeCampo(i);
}

namespace {

QString dataDaArchivio(const QString& iso) {
    const QDate d = QDate::fromString(iso.left(10), QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : iso;
}

QVariant dataPerArchivio(const QString& testo) {
    const QString t = testo.trimmed();
    if (t.isEmpty()) return QVariant();
    if (!Mask::CheckDateText(t).isEmpty()) return t;
    const QStringList p = t.split(QLatin1Char('/'));
    int anno = p.at(2).trimmed().toInt();
    if (p.at(2).trimmed().size() <= 2) anno = anno < 30 ? 2000 + anno : 1900 + anno;
    return QDate(anno, p.at(1).trimmed().toInt(), p.at(0).trimmed().toInt()).toString(QStringLiteral("yyyy-MM-dd"));
}

void messaggioDataVal(int campo) {
    Sistema::MsgBox(QStringLiteral("Errore: DataVal non corretto in strtag ") + Mask::StrNumber(campo));
}

}  // namespace

void Mask::RecordsetToBuffer() {
    if (!MaskRecordSet || MaskRecordSet->Eof()) return;
    Dao::Recordset& rs = *MaskRecordSet;
    for (int f = 1; f <= FieldCount(); ++f) {
        const MaskLibrary::StrTag& t = tag(f);
        if (t.Binding != 1) continue;
        const QString colonna = ResolveDataField(t.DataVal);
        if (colonna.isEmpty()) {
            messaggioDataVal(f);
            return;
        }
        const QVariant v = rs.Campo(colonna);
        if (Dao::IsNull(v)) {
            value(f) = t.FieldType <= 2 ? QVariant(QString()) : QVariant(0);
        } else if (t.FieldType <= 2) {
            QString testo = Dao::TestoDi(v);
            // Dates are kept as ISO text in the archives and shown day first.
            if (t.FieldType == 2 && rs.TipoDelCampo(rs.IndiceCampo(colonna)) == Dao::TipoCampo::Date) {
                testo = dataDaArchivio(testo);
            }
            while (testo.endsWith(QLatin1Char(' '))) testo.chop(1);
            value(f) = testo;
        } else {
            value(f) = v;
        }
    }
}

bool Mask::BufferToRecordset() {
    if (!MaskRecordSet) return true;
    Dao::Database* db = Ambiente::Corrente().UserDB.get();
    if (!db) return true;
    Dao::Recordset& rs = *MaskRecordSet;
    int campoErrato = 0;
    QString errore;
    try {
        // One transaction for the whole save, the added row included: a
        // failure anywhere leaves the archive as it was.
        Dao::InTransazione(*db, [&] {
            if (rs.RecordCount() == 0) {
                rs.AddNew();
                rs.Update();
            }
            rs.MoveFirst();
            for (int f = 1; f <= FieldCount(); ++f) {
                const MaskLibrary::StrTag& t = tag(f);
                if (t.Binding != 1) continue;
                const QString colonna = ResolveDataField(t.DataVal);
                if (colonna.isEmpty()) {
                    campoErrato = f;
                    throw MaskError(40102, QStringLiteral("Mask Object"), QStringLiteral("DataVal"));
                }
                QVariant v = value(f);
                if (isText(v)) {
                    QString testo = v.toString().trimmed();
                    if (testo.isEmpty() && t.FieldType != 2) testo = QStringLiteral(" ");
                    v = testo;
                    if (t.FieldType == 2 && rs.TipoDelCampo(rs.IndiceCampo(colonna)) == Dao::TipoCampo::Date) {
                        v = dataPerArchivio(testo);
                    }
                } else if (isNullValue(v)) {
                    v = QVariant();
                }
                rs.Edit();
                rs.SetCampo(colonna, v);
                rs.Update();
            }
        });
        return true;
    } catch (const MaskError& e) {
        if (campoErrato == 0) errore = e.Description;
    } catch (const Dao::DaoError& e) {
        errore = QStringLiteral("Errore %1 durante la registrazione:\n%2").arg(e.Number()).arg(e.Description());
    }
    // The rows in memory may hold what was rolled back: read them again.
    try {
        if (rs.InModifica()) rs.CancelUpdate();
        rs.Requery();
    } catch (...) {
        MaskRecordSet.reset();
    }
    if (campoErrato > 0) messaggioDataVal(campoErrato);
    else Sistema::MsgBox(errore, Sistema::Pulsanti::OK, QStringLiteral("ERRORE"), Sistema::Icona::Errore);
    return false;
}

void Mask::DBRead() {
    if (!GetRecordSet()) return;
    RecordsetToBuffer();
    RefreshFields();
}

bool Mask::DBWrite() {
    RedrawNow = true;
    RefreshFields();
    if (!CheckMask()) {
        ExitError = true;
        return false;
    }
    if (!BufferToRecordset()) {
        // The typed values stay; the operator can correct and save again.
        ExitError = true;
        return false;
    }
    MovePending = true;
    RestartPending = true;
    return true;
}

void Mask::Restart() {
    MovePending = true;
    RestartPending = true;
}

void Mask::RestartAfterSave() {
    playCommonSound(QStringLiteral("Registra.wav"));
    RestartPending = false;
    MovePending = false;
    SQLSelect = LoadedSQLSelect;
    SQLFrom = LoadedSQLFrom;
    SQLWhere = LoadedSQLWhere;
    for (int f = 1; f <= FieldCount(); ++f) {
        tag(f).Editable = FieldEditable[static_cast<size_t>(f - 1)] != 0 ? 1 : 0;
        FieldVisible[static_cast<size_t>(f - 1)] = -1;
    }
    RedrawNow = false;
    Clear();
    RedrawNow = true;
    for (int i = 1; i <= ShownPageTitles.size(); ++i) ShownPageTitles[i - 1] = pageTags_[static_cast<size_t>(i - 1)].Title.trimmed();
    DisplayPage(1);
    EnterLevel(1);
    MaskCheckRunning = false;
    HelpPending = 0;
    ActiveObj = ObjRef{};
    InputAction = ObjRef{};
    // The next run enters the first field of level 1 with its entry action.
    focusChosen_ = false;
    if (!MaskUnloaded) postAction();
}

void Mask::Clear() {
    for (int f = 1; f <= FieldCount(); ++f) {
        value(f) = clearedValue(f);
        strTx_->SetStrTextID(f);
        strTx_->SetValue(value(f));
    }
}

void Mask::RefreshFields() {
    for (int f = 1; f <= FieldCount(); ++f) {
        const MaskLibrary::StrTag& t = tag(f);
        const int n = valInt(t.DataVal);
        if (t.Binding == 0 && n > 0) value(f) = Customs::LeggiVariabileCustom(n);
        if (t.Page == CurPage) {
            strTx_->SetStrTextID(f);
            strTx_->SetValue(value(f));
        }
    }
}

// ===========================================================================
// Pages, levels and moves
// ===========================================================================

bool Mask::GadgetVisible(int gadget) const {
    return gadget >= 1 && gadget <= BoxCount() && boxes_[static_cast<size_t>(gadget)].Visible;
}

bool Mask::GadgetEnabled(int gadget) const {
    return gadget >= 1 && gadget <= BoxCount() && boxes_[static_cast<size_t>(gadget)].Enabled;
}

bool Mask::GridWindowActive() const { return !MaskUnloaded && (!view_ || view_->IsActiveWindow()); }

void Mask::LoadLevelMovements() {
    if (!grid_) grid_ = std::make_unique<MaskGadMovements>();
    std::vector<int> gads, righe, colonne;
    if (!NoMovements) {
        const MovementGroup* g = group(CurPage, CurLevel);
        if (g) {
            for (int k = g->First; k < g->First + g->Count; ++k) {
                const auto& m = movements_[static_cast<size_t>(k - 1)];
                if (m.Kind != QLatin1String("StrField") || m.ControlIndex < 1 || m.ControlIndex > BoxCount()) continue;
                gads.push_back(m.ControlIndex);
                righe.push_back(m.Row);
                colonne.push_back(m.Column);
            }
        }
        if (!gads.empty()) LastGridTabIndex = gads.back();
    }
    NoLevelGrid = gads.empty();
    grid_->ImportMovements(this, gads, righe, colonne);
}

bool Mask::firstGadget(int& field) {
    if (!grid_) return false;
    int gad = 0;
    if (!grid_->FirstGadgetPreview(gad)) return false;
    field = boxes_[static_cast<size_t>(gad)].Tag;
    return validField(field);
}

ObjRef Mask::MovePreview(int keyCode, int shift) {
    if (!grid_) return ObjRef{};
    const int corrente = ActiveObj.ObjType == 1 && validField(ActiveObj.ObjIdx) ? tag(ActiveObj.ObjIdx).ControlIndex : 0;
    int gad = 0;
    int k = keyCode;
    if (!grid_->NextMovePreview(k, shift, gad, corrente)) return ObjRef{};
    const int f = boxes_[static_cast<size_t>(gad)].Tag;
    return validField(f) ? ObjRef{1, f} : ObjRef{};
}

ObjRef Mask::NextFieldAction(int keyCode) {
    if (ActiveObj.ObjType != 1 || !validField(ActiveObj.ObjIdx) || NoLevelGrid) return ObjRef{};
    const int box = tag(ActiveObj.ObjIdx).ControlIndex;
    if (box == 0) return ObjRef{};
    const bool resta = CurLevel >= 1 && CurLevel <= static_cast<int>(levelTags_.size()) &&
                       levelTags_[static_cast<size_t>(CurLevel - 1)].StayInLevel != 0;
    if (resta || box != LastGridTabIndex) return MovePreview(keyCode, 0);
    // The level's last field: on to the next level of this page.
    if (CurPage < 1 || CurPage > static_cast<int>(MovementIndex.size())) return ObjRef{};
    for (const MovementGroup& g : MovementIndex[static_cast<size_t>(CurPage - 1)]) {
        if (g.Level <= CurLevel) continue;
        for (int k = g.First; k < g.First + g.Count; ++k) {
            const auto& m = movements_[static_cast<size_t>(k - 1)];
            if (m.Kind != QLatin1String("StrField") || m.ControlIndex < 1 || m.ControlIndex > BoxCount()) continue;
            const FieldBox& b = boxes_[static_cast<size_t>(m.ControlIndex)];
            if (b.Visible && validField(b.Tag)) return ObjRef{1, b.Tag};
        }
        return ObjRef{};
    }
    return ObjRef{};
}

void Mask::focusField(int field) {
    focusChosen_ = true;
    focusTargetKind_ = FocusKind::Field;
    focusTargetControl_ = tag(field).ControlIndex;
}

void Mask::focusMirror() {
    focusChosen_ = true;
    focusTargetKind_ = FocusKind::Mirror;
    focusTargetControl_ = 0;
}

// The focus goes where the action left it. A text box that gets the focus
// shows its value in edit form.
void Mask::applyFocus() {
    if (!focusChosen_) return;
    focusKind_ = focusTargetKind_;
    focusControl_ = focusTargetControl_;
    if (view_) view_->FocusChanged();
    if (focusKind_ == FocusKind::Field) StrField_GotFocus(focusControl_);
}

bool Mask::enterField(int field, bool stopOnMove) {
    ActiveObj = ObjRef{1, field};
    PaintFieldActive(ActiveObj);
    runCustom(tag(field).OnEnter);
    if (MaskUnloaded) return false;
    SyncCustomVar(field);
    if (stopOnMove && MovePending) return false;
    focusField(field);
    return true;
}

Mask::Check Mask::validateCurrent(int field, QString& message) {
    const bool errore = CheckField(field, message);
    if (MaskUnloaded) return Check::Stop;
    SyncCustomVar(field);
    if (MovePending) return Check::Stop;
    return errore ? Check::Invalid : Check::Valid;
}

void Mask::ExecAction(const ObjRef& action) {
    ErrorNearField = false;
    int primo = 0;
    if (firstGadget(primo)) {
        ErrorNearField = true;
        if (!enterField(primo, true)) return;
        if (action.ObjType != 3) return;
        changePage(action.ObjIdx);
        return;
    }
    switch (action.ObjType) {
    case 0:
        beep();
        focusMirror();
        break;
    case 1:
        if (!validField(action.ObjIdx)) break;
        ActiveObj = action;
        EnterLevel(tag(action.ObjIdx).Level);
        if (MaskUnloaded) return;
        enterField(action.ObjIdx, true);
        break;
    case 2: {
        const int b = action.ObjIdx;
        if (b < 1 || b > static_cast<int>(buttTags_.size())) break;
        const MaskLibrary::ButtTag& bt = buttTags_[static_cast<size_t>(b - 1)];
        if (bt.Level == CurLevel || bt.Level == 0) {
            ButtonPressed = b;
            runCustom(bt.Action);
            if (MovePending || MaskUnloaded) return;
            focusMirror();
        }
        break;
    }
    case 4:
        ExecFKey(action.ObjIdx);
        if (MovePending || MaskUnloaded) return;
        focusMirror();
        break;
    case 3:
        changePage(action.ObjIdx);
        break;
    default:
        break;
    }
}

void Mask::ExecFieldAction(const ObjRef& action) {
    FieldToBuffer(ActiveObj);
    ErrorNearField = true;
    const int corrente = ActiveObj.ObjIdx;
    QString msg;
    switch (action.ObjType) {
    case 1: {
        const int f = action.ObjIdx;
        if (f == corrente || !validField(f)) {
            focusField(corrente);
            return;
        }
        if (tag(f).Level < tag(corrente).Level) {
            focusField(corrente);
            return;
        }
        const Check c = validateCurrent(corrente, msg);
        if (c == Check::Stop) return;
        if (c == Check::Invalid) {
            IDisplayError(msg);
            focusField(corrente);
            return;
        }
        BufferToField(corrente);
        PaintFieldNormal(ActiveObj);
        if (tag(f).Level == tag(corrente).Level) {
            enterField(f, true);
            return;
        }
        ActiveObj = ObjRef{1, f};
        ObjRef bad;
        const bool errore = CheckLevelBlock(bad, msg);
        if (MovePending || MaskUnloaded) return;
        if (errore) {
            ActiveObj = bad;
            IDisplayError(msg);
            enterField(bad.ObjIdx, false);
            return;
        }
        EnterLevel(tag(f).Level);
        if (MovePending || MaskUnloaded) return;
        enterField(f, true);
        return;
    }
    case 2: {
        const int b = action.ObjIdx;
        if (b >= 1 && b <= static_cast<int>(buttTags_.size())) {
            const MaskLibrary::ButtTag& bt = buttTags_[static_cast<size_t>(b - 1)];
            if (bt.Level == CurLevel || bt.Level == 0) {
                bool esegui = true;
                if (bt.Level > 0 && bt.CheckFirst != 0) {
                    const Check c = validateCurrent(corrente, msg);
                    if (c == Check::Stop) return;
                    if (c == Check::Invalid) {
                        IDisplayError(msg);
                        esegui = false;
                    }
                }
                if (esegui) {
                    ButtonPressed = b;
                    runCustom(bt.Action);
                    if (MovePending || MaskUnloaded) return;
                }
            }
        }
        focusField(corrente);
        return;
    }
    case 4: {
        bool esegui = true;
        if (FKeyNeedsCheck(action.ObjIdx)) {
            const Check c = validateCurrent(corrente, msg);
            if (c == Check::Stop) return;
            if (c == Check::Invalid) {
                IDisplayError(msg);
                esegui = false;
            }
        }
        if (esegui) {
            ExecFKey(action.ObjIdx);
            if (MovePending || MaskUnloaded) return;
        }
        focusField(corrente);
        return;
    }
    case 3:
        changePage(action.ObjIdx);
        return;
    default:
        beep();
        focusField(corrente);
        return;
    }
}

void Mask::changePage(int page) {
    const bool conCampo = ActiveObj.ObjType == 1 && validField(ActiveObj.ObjIdx);
    auto restaDove = [&] {
        if (conCampo) focusField(ActiveObj.ObjIdx);
        else focusMirror();
    };
    if (page == CurPage || page < 1 || page > hdr_.PageCount) {
        beep();
        restaDove();
        return;
    }
    if (conCampo) {
        const int corrente = ActiveObj.ObjIdx;
        QString msg;
        const Check c = validateCurrent(corrente, msg);
        if (c == Check::Stop) return;
        if (c == Check::Invalid) {
            IDisplayError(msg);
            enterField(corrente, false);
            return;
        }
        ObjRef bad;
        const bool errore = CheckLevelBlock(bad, msg);
        if (MovePending || MaskUnloaded) return;
        if (errore) {
            BufferToField(corrente);
            PaintFieldNormal(ActiveObj);
            ActiveObj = bad;
            IDisplayError(msg);
            enterField(bad.ObjIdx, false);
            return;
        }
    }
    const MovementGroup* meta = nullptr;
    if (!NoMovements && page <= static_cast<int>(MovementIndex.size())) {
        for (const MovementGroup& g : MovementIndex[static_cast<size_t>(page - 1)]) {
            if (g.Level >= CurLevel && g.Count > 0) {
                meta = &g;
                break;
            }
        }
    }
    if (!meta) {
        beep();
        restaDove();
        return;
    }
    const int livello = meta->Level;
    DisplayPage(page);
    if (livello == CurLevel) LoadLevelMovements();
    else EnterLevel(livello);
    if (MovePending || MaskUnloaded) return;
    int primo = 0;
    if (firstGadget(primo)) {
        enterField(primo, false);
    } else {
        ActiveObj = ObjRef{};
        if (!conCampo) focusMirror();
    }
}

void Mask::enableLevelButtons() {
    for (int b = 1; b <= static_cast<int>(buttTags_.size()) && b < static_cast<int>(buttons_.size()); ++b) {
        const MaskLibrary::ButtTag& bt = buttTags_[static_cast<size_t>(b - 1)];
        ButtonState& s = buttons_[static_cast<size_t>(b)];
        s.Visible = bt.Page == CurPage;
        s.Enabled = s.Visible && (bt.Level == 0 || bt.Level == CurLevel);
    }
    if (view_) view_->ButtonsChanged();
}

void Mask::EnterLevel(int level) {
    CurLevel = level;
    enableLevelButtons();
    const MaskLibrary::LevelTag* l =
        level >= 1 && level <= static_cast<int>(levelTags_.size()) ? &levelTags_[static_cast<size_t>(level - 1)] : nullptr;
    if (!l || l->FKBar < 1) {
        fkBar_.clear();
    } else {
        MaskLibrary::LoadFKBar(l->FKBar, fkBar_);
        if (static_cast<int>(fkBar_.size()) > l->FKCount) fkBar_.resize(static_cast<size_t>(std::max(0, l->FKCount)));
    }
    layoutFKBar(fkBar_);
    LoadLevelMovements();
    if (MovePending || !l) return;
    if (l->ReadOnEntry != 0) DBRead();
    if (MaskUnloaded) return;
    runCustom(l->OnEnter);
}

void Mask::DisplayPage(int page) {
    CurPage = page;
    drawing_.clear();
    caption_ = page >= 1 && page <= ShownPageTitles.size() ? ShownPageTitles.at(page - 1) : QString();
    if (view_) view_->CaptionChanged(caption_);
    for (int f = 1; f <= FieldCount(); ++f) {
        FieldBox& b = boxOf(f);
        if (tag(f).Page == page) {
            b.Visible = b.Enabled = FieldVisible[static_cast<size_t>(f - 1)] != 0;
            boxChanged(f);
            strTx_->SetStrTextID(f);
            strTx_->SetValue(value(f));
        } else if (b.Visible || b.Enabled) {
            b.Visible = b.Enabled = false;
            boxChanged(f);
        }
    }
    enableLevelButtons();
    if (view_) view_->PageShown(page);
    selectedTab_ = page - 1;
    rotateTabRows();
}

void Mask::PaintFieldNormal(const ObjRef& r) {
    if (r.ObjType != 1 || !validField(r.ObjIdx) || tag(r.ObjIdx).Page != CurPage) return;
    FieldBox& b = boxOf(r.ObjIdx);
    b.BackColor = tag(r.ObjIdx).BackColor;
    b.ForeColor = tag(r.ObjIdx).ForeColor;
    boxChanged(r.ObjIdx);
}

void Mask::PaintFieldActive(const ObjRef& r) {
    if (r.ObjType != 1 || !validField(r.ObjIdx) || !HasBackground) return;
    FieldBox& b = boxOf(r.ObjIdx);
    if (tag(r.ObjIdx).Name.contains(QLatin1Char('@'))) {
        b.BackColor = 0x00C0FFFF;
        b.ForeColor = 0x000000FF;
    } else {
        const MaskLibrary::MaskProject* p = MaskLibrary::CurrentProject();
        b.BackColor = p ? p->Info().FocusBackColor : b.BackColor;
        b.ForeColor = p ? p->Info().FocusForeColor : b.ForeColor;
    }
    boxChanged(r.ObjIdx);
}

void Mask::ActivatePendingObj() {
    PaintFieldNormal(PrevActiveObj);
    int campo = 0;
    if (MoveToObj) {
        ActionObj = ActiveObj;
        if (ActiveObj.ObjType != 1 || !validField(ActiveObj.ObjIdx)) return;
        campo = ActiveObj.ObjIdx;
        if (tag(campo).Page != CurPage) DisplayPage(tag(campo).Page);
        if (tag(campo).Level == CurLevel) LoadLevelMovements();
        else EnterLevel(tag(campo).Level);
        if (MaskUnloaded) return;
        focusField(campo);
        PaintFieldActive(ActiveObj);
        runCustom(tag(campo).OnEnter);
        if (MaskUnloaded) return;
        SyncCustomVar(campo);
        return;
    }
    ActiveObj = ObjRef{};
    if (MoveToLevel == 0) {
        // A page change asked by the program: the grid of the level on the
        // page now shown gives its first field.
        LoadLevelMovements();
        if (!firstGadget(campo)) return;
        ActiveObj = ActionObj = ObjRef{1, campo};
        if (tag(campo).Level == CurLevel) LoadLevelMovements();
        else EnterLevel(tag(campo).Level);
    } else {
        MovePending = false;
        EnterLevel(MoveToLevel);
        if (MaskUnloaded) return;
        if (!firstGadget(campo)) return;
        ActiveObj = ActionObj = ObjRef{1, campo};
    }
    if (MaskUnloaded) return;
    PaintFieldActive(ActiveObj);
    runCustom(tag(campo).OnEnter);
    if (MaskUnloaded) return;
    SyncCustomVar(campo);
    focusField(campo);
}

void Mask::EscapeLevel() {
    if (CurLevel <= 1) {
        focusChosen_ = false;
        Unload();
        return;
    }
    const bool ridisegno = RedrawNow;
    RedrawNow = false;
    for (int i = 1; i <= ShownPageTitles.size(); ++i) ShownPageTitles[i - 1] = pageTags_[static_cast<size_t>(i - 1)].Title.trimmed();
    caption_ = CurPage >= 1 && CurPage <= ShownPageTitles.size() ? ShownPageTitles.at(CurPage - 1) : QString();
    if (view_) view_->CaptionChanged(caption_);
    int pagina = 0;
    for (int p = 1; p <= static_cast<int>(MovementIndex.size()) && pagina == 0; ++p) {
        if (group(p, CurLevel - 1)) pagina = p;
    }
    if (pagina == 0) {
        RedrawNow = ridisegno;
        return;
    }
    SetPage(pagina);
    if (CurLevel == 2) {
        for (size_t i = 0; i < labTags_.size(); ++i) {
            if (!labTags_[i].Name.trimmed().isEmpty()) SetLabel(static_cast<int>(i) + 1, QString());
        }
        Clear();
        for (int f = 1; f <= FieldCount(); ++f) tag(f).Editable = FieldEditable[static_cast<size_t>(f - 1)] != 0 ? 1 : 0;
    }
    SetLevel(CurLevel - 1);
}

// ----- Moves asked by feature code --------------------------------------------

void Mask::SetPage(const QVariant& newPage) {
    const auto p = toInt16(newPage);
    if (!p || *p < 1 || *p > hdr_.PageCount) return;
    if (*p != CurPage) DisplayPage(*p);
    MovePending = true;
    MoveToObj = false;
    MoveToLevel = 0;
}

void Mask::SetLevel(const QVariant& newLevel) {
    const auto l = toInt16(newLevel);
    if (!l || *l < 1 || *l > hdr_.LevelCount || *l == CurLevel) return;
    if (!group(CurPage, *l)) return;
    MovePending = true;
    MoveToObj = false;
    MoveToLevel = *l;
}

QString Mask::descriviOggetto(const ObjRef& o, QString& objecttype, int& objidx) const {
    if (o.ObjType == 1 && validField(o.ObjIdx)) {
        objecttype = QStringLiteral("Strfield");
        objidx = o.ObjIdx;
        return tag(o.ObjIdx).Name.trimmed();
    }
    if (o.ObjType == 0) {
        objecttype = QStringLiteral("NoActiveObj");
        objidx = 0;
    }
    return QString();
}

QString Mask::GetActiveObj(QString& objecttype, int& objidx) const { return descriviOggetto(ActiveObj, objecttype, objidx); }

QString Mask::GetNextActiveObj(QString& objecttype, int& objidx) const {
    return descriviOggetto(ActionObj, objecttype, objidx);
}

void Mask::SetActiveObj(const QString& objecttype, int objidx, const std::optional<QVariant>& objname) {
    MoveToObj = false;
    const QString tipo = objecttype.trimmed().toUpper();
    if (tipo != QLatin1String("STRFIELD") && tipo != QLatin1String("STRTEXT")) return;
    if (objname) {
        objidx = 0;
        if (isText(*objname)) objidx = FieldIndex.value(objname->toString().trimmed().toUpper(), 0);
    }
    if (!validField(objidx) || !boxOf(objidx).Visible) return;
    if (ActiveObj.ObjType == 1 && validField(ActiveObj.ObjIdx)) BufferToField(ActiveObj.ObjIdx);
    ActiveObj = ObjRef{1, objidx};
    MovePending = true;
    MoveToObj = true;
}

void Mask::GoToNextObject() {
    MoveToObj = false;
    const ObjRef meta = NextFieldAction(kEnter);
    if (meta.ObjType == 1) {
        if (ActiveObj.ObjType == 1) PaintFieldNormal(ActiveObj);
        ActiveObj = meta;
        MoveToObj = true;
        MovePending = true;
    } else {
        MovePending = false;
    }
}

// ===========================================================================
// Function-key bar
// ===========================================================================

void Mask::layoutFKBar(const std::vector<MaskLibrary::FKBarTag>& bar) {
    const int n = static_cast<int>(bar.size());
    for (FKSlot& s : fkSlots_) s.Visible = false;
    if (n == 0) {
        if (view_) view_->FunctionKeyBarChanged();
        return;
    }
    const MaskWindowMetrics m = view_ ? view_->Metrics(*this) : MaskView().Metrics(*this);
    if (static_cast<int>(fkSlots_.size()) < n) fkSlots_.resize(static_cast<size_t>(n));
    faqInsetLeft_ = m.InnerWidth - m.FAQInsetWidth - fkLayout_.Gap;
    const int w = m.FKButtonWidth;
    double libero = m.FKPanelWidth - fkLayout_.LeftMargin - fkLayout_.RightReserve - fkLayout_.Gap * n;
    int spaziatura = 0;
    if (n > 1) {
        for (const auto& t : bar) libero -= t.LabelWidth + w;
        spaziatura = roundHalfEven(libero / (n - 1));
    } else {
        spaziatura = static_cast<int>(libero);
    }
    const bool soloLettura = Ambiente::Corrente().SoloLettura != 0;
    int x = fkLayout_.LeftMargin;
    for (int i = 0; i < n; ++i) {
        FKSlot& s = fkSlots_[static_cast<size_t>(i)];
        const MaskLibrary::FKBarTag& t = bar[static_cast<size_t>(i)];
        s.KeyType = t.KeyType;
        s.KeyLabel = t.KeyType >= 0 && t.KeyType < Library::NumeroFunctionKeys
                         ? Library::FunctionKeys[static_cast<size_t>(t.KeyType)].Label
                         : QString();
        s.ButtonLeft = x;
        x += w + fkLayout_.Gap;
        s.LabelLeft = x;
        s.LabelWidth = t.LabelWidth;
        QString c = t.Caption;
        while (c.endsWith(QLatin1Char(' '))) c.chop(1);
        s.Caption = c;
        x += t.LabelWidth + spaziatura;
        const bool bloccato = soloLettura && (t.KeyType == 2 || t.KeyType == 8 || t.KeyType == 9);
        s.Enabled = !bloccato;
        s.Grey = bloccato;
        s.Visible = true;
    }
    if (view_) view_->FunctionKeyBarChanged();
}

bool Mask::FKeyNeedsCheck(int position) const {
    if (position < 1 || position > static_cast<int>(fkBar_.size())) return false;
    if (CurLevel < 1 || CurLevel > static_cast<int>(levelTags_.size())) return false;
    const int t = fkBar_[static_cast<size_t>(position - 1)].KeyType;
    return t >= 0 && t < MaskLibrary::FunctionKeyTypes && levelTags_[static_cast<size_t>(CurLevel - 1)].FKCheck[static_cast<size_t>(t)] == 1;
}

void Mask::ExecFKey(int position) {
    if (position < 1 || position > static_cast<int>(fkBar_.size())) return;
    if (CurLevel < 1 || CurLevel > static_cast<int>(levelTags_.size())) return;
    const int t = fkBar_[static_cast<size_t>(position - 1)].KeyType;
    if (t < 0 || t >= MaskLibrary::FunctionKeyTypes) return;
    const int azione = levelTags_[static_cast<size_t>(CurLevel - 1)].FKAction[static_cast<size_t>(t)];
    const bool soloLettura = Ambiente::Corrente().SoloLettura != 0;
    if (t == 2 || t == 8) {
        if (soloLettura) return;
        runCustom(azione);
    } else if (t == 9) {
        if (soloLettura) return;
        if (azione == 0) DBWrite();
        else runCustom(azione);
        // An action that closed the mask itself has nothing left to close.
        if (MaskUnloaded) return;
        if (!ExitError && CurLevel == 1) {
            playCommonSound(QStringLiteral("Registra.wav"));
            Unload();
        }
    } else {
        runCustom(azione);
    }
}

// ===========================================================================
// Error balloon
// ===========================================================================

void Mask::drawErrorText(const QString& text) {
    const MaskWindowMetrics m = view_ ? view_->Metrics(*this) : MaskView().Metrics(*this);
    const QSize t = view_ ? view_->TextSize(text) : MaskView().TextSize(text);
    balloon_.Visible = false;
    balloon_.Text = text;
    balloon_.Height = t.height() + 3 * m.TwipsPerPixelY;
    balloon_.Width = t.width() + 3 * m.TwipsPerPixelX;
}

void Mask::placeErrorBox() {
    const int areaW = maskBoxRect_.width(), areaH = maskBoxRect_.height();
    if (ErrorNearField && ActiveObj.ObjType == 1 && validField(ActiveObj.ObjIdx)) {
        const MaskLibrary::StrTag& t = tag(ActiveObj.ObjIdx);
        int top = hdr_.FieldAreaTop + t.Top - balloon_.Height;
        if (top < 0) top = hdr_.FieldAreaTop + t.Top + t.Height;
        int left = t.Left;
        if (left + balloon_.Width > areaW) left = areaW - balloon_.Width;
        balloon_.Left = left;
        balloon_.Top = top;
    } else {
        balloon_.Left = roundHalfEven((areaW - balloon_.Width) / 2.0);
        balloon_.Top = roundHalfEven((areaH - balloon_.Height) / 2.0);
    }
}

void Mask::showBalloon() {
    placeErrorBox();
    balloon_.Visible = true;
    ErrorShown = true;
    if (view_) view_->BalloonChanged();
    playCommonSound(QStringLiteral("Errore.wav"));
}

void Mask::DisplayError(int errnum, const std::optional<QVariant>& center) {
    const MaskLibrary::MaskProject* p = MaskLibrary::CurrentProject();
    if (!p || errnum < 1 || errnum > p->ErrorMsgs().size()) return;
    drawErrorText(p->ErrorMsgs().at(errnum - 1));
    if (center && center->typeId() == QMetaType::Bool && center->toBool()) ErrorNearField = false;
    showBalloon();
}

void Mask::IDisplayError(const QString& errmsg) {
    if (ExitError) {
        ExitError = false;
        return;
    }
    drawErrorText(errmsg);
    showBalloon();
}

void Mask::HideError() {
    balloon_.Visible = false;
    if (view_) view_->BalloonChanged();
}

// ===========================================================================
// Input port: keys and clicks become recorded actions
// ===========================================================================

void Mask::postAction() {
    if (runQueued_) return;
    runQueued_ = true;
    QMetaObject::invokeMethod(this, &Mask::EventsHandler_GotFocus, Qt::QueuedConnection);
}

Mask::PortAnswer Mask::record(int keyCode, int shift) {
    KeyConsumed = true;
    keyboard_.SetKey(keyCode, shift);
    postAction();
    return PortAnswer::Consume;
}

Mask::PortAnswer Mask::VRInputPort_KeyDown(int keyCode, int shift) {
    if (MaskUnloaded) return PortAnswer::None;
    InputAction = ObjRef{};
    keyboard_.SetKey(0, 0);
    const bool conCampo = ActiveObj.ObjType == 1 && validField(ActiveObj.ObjIdx);
    if (keyCode == kUp || (keyCode == kTab && shift == 1)) {
        if (keyCode == kTab) {
            keyCode = kUp;
            shift = 0;
        }
        InputAction = MovePreview(keyCode, shift);
        return record(keyCode, shift);
    }
    if (keyCode == kDown || keyCode == kEnter) {
        InputAction = NextFieldAction(keyCode);
        return record(keyCode, shift);
    }
    if (keyCode == kTab && shift == 0 && grid_ && !grid_->GridOff()) {
        InputAction = NextFieldAction(kEnter);
        return record(kEnter, shift);
    }
    if (keyCode == kDelete && shift == 1 && conCampo) {
        const int f = ActiveObj.ObjIdx;
        if (tag(f).Editable != 0) setBoxText(f, tag(f).FieldType == 5 ? QStringLiteral("Automatico") : QString(), 0);
        InputAction = NextFieldAction(kEnter);
        return record(keyCode, shift);
    }
    if (keyCode == kEsc) {
        if (level1OrNone()) {
            KeyConsumed = true;
            Unload();
            return PortAnswer::Consume;
        }
        InputAction = ObjRef{-1, 0};
        return record(keyCode, shift);
    }
    if (keyCode == kPgUp) {
        InputAction = hdr_.PageCount > 1 && CurPage > 1 ? ObjRef{3, CurPage - 1} : ObjRef{-2, 1};
        return record(keyCode, shift);
    }
    if (keyCode == kPgDn) {
        InputAction = hdr_.PageCount > 1 && CurPage < hdr_.PageCount ? ObjRef{3, CurPage + 1} : ObjRef{-2, 2};
        return record(keyCode, shift);
    }
    if (keyCode == kF1) {
        KeyConsumed = true;
        Customs::EseguiProtetto([&] { FieldHelp(); }, this);
        return PortAnswer::Consume;
    }
    if (keyCode == kF2) {
        InputAction = ObjRef{7, 0};
        return record(keyCode, shift);
    }
    if (keyCode == kF5) {
        InputAction = ObjRef{9, 0};
        return record(keyCode, shift);
    }
    if (keyCode == kF6) {
        if (conCampo) Customs::EseguiProtetto([&] { convertLireEuro(); }, this);
        return record(keyCode, shift);
    }
    if (keyCode == 114 || keyCode == 115 || (keyCode >= 118 && keyCode <= 123)) {
        for (int t = 0; t < Library::NumeroFunctionKeys; ++t) {
            if (Library::FunctionKeys[static_cast<size_t>(t)].KeyCode != keyCode) continue;
            for (size_t p = 0; p < fkBar_.size(); ++p) {
                if (fkBar_[p].KeyType == t) {
                    InputAction = ObjRef{4, static_cast<int>(p) + 1};
                    break;
                }
            }
            break;
        }
        return record(keyCode, shift);
    }
    if (conCampo) {
        KeyConsumed = false;
        return PortAnswer::Pass;
    }
    return record(keyCode, shift);
}

Mask::PortAnswer Mask::VRInputPort_KeyUp(int, int) { return KeyConsumed ? PortAnswer::Consume : PortAnswer::Pass; }

Mask::PortAnswer Mask::VRInputPort_MouseDown(const std::optional<ObjRef>& target, int button, int, int x, int y) {
    keyboard_.SetKey(0, 0);
    if (!target || MaskUnloaded) return PortAnswer::None;
    InputAction = *target;
    const bool conCampo = ActiveObj.ObjType == 1;
    auto campoDelBox = [&](int box) { return box >= 1 && box <= BoxCount() ? boxes_[static_cast<size_t>(box)].Tag : 0; };
    if (button == 1) {
        switch (target->ObjType) {
        case 1: {
            const int f = campoDelBox(target->ObjIdx);
            InputAction.ObjIdx = f;
            if (conCampo && f == ActiveObj.ObjIdx) {
                LeftDownConsumed = false;
                return PortAnswer::Pass;
            }
            LeftDownConsumed = true;
            postAction();
            return PortAnswer::Consume;
        }
        case 0:
            LeftDownConsumed = true;
            return PortAnswer::Consume;
        case 2: case 4: case 8:
            LeftDownConsumed = false;
            return PortAnswer::Pass;
        case 3: {
            const int p = TabFromPoint(x, y);
            LeftDownConsumed = true;
            if (p > 0) {
                InputAction = ObjRef{3, p};
                postAction();
            } else {
                InputAction = ObjRef{};
            }
            return PortAnswer::Consume;
        }
        case 6:
            HideError();
            LeftDownConsumed = true;
            return PortAnswer::Consume;
        default:
            return PortAnswer::None;
        }
    }
    if (button == 2) {
        if (target->ObjType == 1) {
            const int f = campoDelBox(target->ObjIdx);
            InputAction.ObjIdx = f;
            if (conCampo && f == ActiveObj.ObjIdx) {
                RightDownConsumed = false;
                return PortAnswer::Pass;
            }
            RightDownConsumed = true;
            return PortAnswer::Consume;
        }
        if (target->ObjType == 6) HideError();
        RightDownConsumed = true;
        return PortAnswer::Consume;
    }
    return PortAnswer::Consume;
}

Mask::PortAnswer Mask::VRInputPort_MouseUp(const std::optional<ObjRef>& target, int button, int, int, int) {
    keyboard_.SetKey(0, 0);
    if (button == 4 || (button == 2 && RightDownConsumed) || (button == 1 && LeftDownConsumed)) return PortAnswer::Consume;
    if (!target || MaskUnloaded) return PortAnswer::None;
    switch (target->ObjType) {
    case 1:
        return PortAnswer::Pass;
    case 2:
        InputAction = ObjRef{2, target->ObjIdx};
        postAction();
        return PortAnswer::None;
    case 4: {
        InputAction = ObjRef{4, target->ObjIdx};
        if (target->ObjIdx == 1 && !fkBar_.empty()) {
            const int t = fkBar_.front().KeyType;
            if (t >= 0 && t < Library::NumeroFunctionKeys && Library::FunctionKeys[static_cast<size_t>(t)].Code == 27) {
                InputAction = ObjRef{-1, 0};
            }
        }
        postAction();
        return PortAnswer::None;
    }
    case 8:
        InputAction = ObjRef{8, -1};
        postAction();
        return PortAnswer::None;
    default:
        return PortAnswer::None;
    }
}

Mask::PortAnswer Mask::VRInputPort_DoubleClick(const std::optional<ObjRef>& target, int button, int, int, int) {
    keyboard_.SetKey(0, 0);
    if (button == 2) {
        RightDownConsumed = true;
        return PortAnswer::Consume;
    }
    if (!target || MaskUnloaded) return PortAnswer::None;
    if (target->ObjType == 1) {
        const int box = target->ObjIdx;
        const int f = box >= 1 && box <= BoxCount() ? boxes_[static_cast<size_t>(box)].Tag : 0;
        if (ActiveObj.ObjType == 1 && f == ActiveObj.ObjIdx) {
            LeftDownConsumed = false;
            return PortAnswer::Pass;
        }
        return PortAnswer::None;
    }
    LeftDownConsumed = true;
    return PortAnswer::Consume;
}

Mask::PortAnswer Mask::VRInputPort_NCMouseDown(int button) {
    if (button == 1) {
        LeftDownConsumed = false;
        return PortAnswer::Pass;
    }
    if (button == 2) RightDownConsumed = true;
    return PortAnswer::Consume;
}

Mask::PortAnswer Mask::VRInputPort_NCDoubleClick(int button) { return VRInputPort_NCMouseDown(button); }

// ===========================================================================
// Running the recorded action
// ===========================================================================

void Mask::EventsHandler_GotFocus() {
    runQueued_ = false;
    if (MaskUnloaded) return;
    if (running_) {
        // An action is running and let window events through (a modal
        // dialog of its own): the new one runs after it, never inside it.
        rerun_ = true;
        return;
    }
    running_ = true;
    Customs::EseguiProtetto([this] { runRecordedAction(); }, this);
    running_ = false;
    emit actionRun();
    if (rerun_ && !MaskUnloaded) {
        rerun_ = false;
        postAction();
    }
}

void Mask::runRecordedAction() {
    const ObjRef azione = InputAction;
    if (azione.ObjType == 7) {
        if (view_) view_->ShowFAQ(*this, true);
        return;
    }
    if (azione.ObjType == 8 || azione.ObjType == 9) {
        QString nome = QStringLiteral("%1-%2").arg(Code(), 4, 10, QLatin1Char('0')).arg(CurPage, 2, 10, QLatin1Char('0'));
        if (azione.ObjType == 9) {
            QString tipo;
            int indice = 0;
            nome += QLatin1Char('-') + GetActiveObj(tipo, indice);
        }
        nome += QStringLiteral(".avi");
        const QString cartella = Ambiente::Corrente().CartellaProgramma + QStringLiteral("videohelp/");
        if (!QFileInfo::exists(cartella + nome)) playCommonSound(QStringLiteral("Buz.wav"));
        else if (view_) view_->PlayVideo(cartella, nome);
        return;
    }
    if (ErrorShown) {
        HideError();
        ErrorShown = false;
    }
    RedrawNow = true;
    PrevActiveObj = ActiveObj;
    MovePending = MoveToObj = false;
    MoveToLevel = 0;
    BulkCheckRunning = false;
    ButtonPressed = 0;
    ActionObj = ObjRef{};
    focusChosen_ = false;
    if (azione.ObjType == -1) {
        keyboard_.SetKey(0, 0);
        EscapeLevel();
    } else if (azione.ObjType == -2) {
        if (azione.ObjIdx == 1) {
            keyboard_.SetKey(kPgUp, 0);
            runCustom(hdr_.OnPageUp);
        } else {
            keyboard_.SetKey(kPgDn, 0);
            runCustom(hdr_.OnPageDown);
        }
    } else if (ActiveObj.ObjType != 1) {
        ExecAction(azione);
    } else {
        ActionObj = azione;
        ExecFieldAction(azione);
    }
    keyboard_.SetKey(0, 0);
    if (MaskUnloaded) return;
    if (RestartPending) RestartAfterSave();
    else if (MovePending) ActivatePendingObj();
    if (MaskUnloaded) return;
    if (!RedrawNow) {
        RedrawNow = true;
        refreshMaskBox();
    }
    if ((!view_ || view_->WindowEnabled()) && focusChosen_) applyFocus();
}

// ===========================================================================
// Activation and unload
// ===========================================================================

void Mask::Form_Activate(int desktopState) {
    if (MaskUnloaded || !loaded_) return;
    Customs::EseguiProtetto([&] {
        focusChosen_ = false;
        if (desktopState == 1) {
            if (MovePending) {
                if (CurPage == 0) DisplayPage(1);
                if (CurLevel == 0) EnterLevel(1);
                if (MaskUnloaded) return;
                ActivatePendingObj();
                if (!MaskUnloaded) applyFocus();
                return;
            }
            DisplayPage(1);
            RedrawNow = true;
            MovePending = MoveToObj = false;
            MoveToLevel = 0;
            EnterLevel(1);
            if (MaskUnloaded) return;
            if (!RedrawNow) refreshMaskBox();
            if (!MovePending) {
                ActiveObj = ObjRef{};
                postAction();
            } else {
                ActivatePendingObj();
                if (!MaskUnloaded) applyFocus();
            }
            return;
        }
        if (HelpPending == 2) {
            UserHelp = true;
            UserHelpResult = HelpResult;
            refreshMaskBox();
        } else {
            UserHelp = false;
            UserHelpResult = QVariant();
        }
        if (HelpPending != 1) {
            MovePending = MoveToObj = false;
            MoveToLevel = 0;
            RedrawNow = true;
            runCustom(hdr_.OnActivate);
            if (MaskUnloaded) return;
            if (!RedrawNow) refreshMaskBox();
            UserHelp = false;
            UserHelpResult = QVariant();
            if (MovePending) {
                HelpPending = 0;
                ActivatePendingObj();
                if (!MaskUnloaded) applyFocus();
                return;
            }
        }
        if (view_ && !view_->IsActiveWindow()) return;
        if (ActiveObj.ObjType != 1) {
            ActiveObj = ObjRef{};
            InputAction = ObjRef{};
            postAction();
            return;
        }
        if (HelpPending != 0) {
            if (HelpPending == 1) {
                refreshMaskBox();
                InputAction = ApplyHelpResult() ? NextFieldAction(kEnter) : ActiveObj;
            } else {
                InputAction = ActiveObj;
            }
            HelpPending = 0;
            postAction();
            return;
        }
        PaintFieldActive(ActiveObj);
        focusField(ActiveObj.ObjIdx);
        applyFocus();
    }, this);
}

void Mask::Form_Deactivate() {
    if (HelpPending == 0) PaintFieldNormal(ActiveObj);
}

void Mask::Form_QueryUnload() { runCustom(hdr_.OnQueryUnload); }

void Mask::Form_Unload() {
    MaskLibrary::UnloadMaskControls(ControlsHandle);
    if (loaded_) MaskLibrary::UnloadMask(MaskIndex);
    // The recordset, the grid and the objects feature code may still hold
    // stay alive until the owner deletes the model: an action that closed
    // its mask may still be running on them.
    MaskUnloaded = true;
    if (view_ && !view_->ClosingProject() && FunctionId > 0) view_->FunctionEnded(FunctionId);
    if (view_) view_->Unloaded();
}

void Mask::Unload() {
    if (MaskUnloaded || unloading_) return;
    unloading_ = true;
    Form_QueryUnload();
    Form_Unload();
    unloading_ = false;
}

// ===========================================================================
// Field text boxes: edit form, key filters
// ===========================================================================

void Mask::StrField_Change(int control, const QString& text, int selStart) {
    if (control < 1 || control > BoxCount()) return;
    FieldBox& b = boxes_[static_cast<size_t>(control)];
    b.Text = text;
    b.SelStart = std::clamp(selStart, 0, static_cast<int>(text.size()));
}

void Mask::StrField_GotFocus(int control) {
    CtrlDown = false;
    if (control < 1 || control > BoxCount()) return;
    const int f = boxes_[static_cast<size_t>(control)].Tag;
    if (!validField(f)) return;
    const MaskLibrary::StrTag& t = tag(f);
    if (t.Editable == 0) {
        boxOf(f).SelStart = std::min(t.Length, static_cast<int>(boxOf(f).Text.size()));
        boxChanged(f);
        return;
    }
    const QVariant& v = value(f);
    const double n = numberOf(v);
    QString testo = boxOf(f).Text;
    switch (t.FieldType) {
    case 3:
        testo = n == 0 ? QString() : (n >= 1 && n <= 99 ? QString::number(static_cast<int>(n) + 1900) : ValueText(v).trimmed());
        break;
    case 5:
        if (n == Automatico) break;
        [[fallthrough]];
    case 4:
        testo = (n != 0 || flag(t.FormatFlags, 1) == QLatin1Char('1')) ? FormatNumberText(n, false, 0, t.Length) : QString();
        break;
    default:
        break;
    }
    setBoxText(f, testo, 0);
}

void Mask::StrField_KeyDown(int control, int& keyCode, int) {
    if (control < 1 || control > BoxCount()) return;
    const int f = boxes_[static_cast<size_t>(control)].Tag;
    if (validField(f) && tag(f).Editable == 0 && (keyCode == kDelete || keyCode == 39 || keyCode == 37)) keyCode = 0;
    if (keyCode == 17) CtrlDown = true;
}

void Mask::StrField_KeyUp(int, int keyCode, int) {
    if (keyCode == 17) CtrlDown = false;
}

void Mask::StrField_DblClick(int) { Customs::EseguiProtetto([&] { FieldHelp(); }, this); }

void Mask::StrField_KeyPress(int control, int& keyAscii) {
    if (control < 1 || control > BoxCount()) return;
    const int f = boxes_[static_cast<size_t>(control)].Tag;
    if (!validField(f)) return;
    const MaskLibrary::StrTag& t = tag(f);
    FieldBox& box = boxes_[static_cast<size_t>(control)];
    auto fine = [&] {
        if (keyAscii > 0 && ErrorShown) {
            HideError();
            ErrorShown = false;
        }
    };
    if (keyAscii == 13) {
        keyAscii = 0;
        return;
    }
    if (t.Editable == 0) {
        if (!(keyAscii == 3 && CtrlDown)) keyAscii = 0;
        fine();
        return;
    }
    if (((keyAscii == 22 || keyAscii == 24 || keyAscii == 3) && CtrlDown) || keyAscii == 8) {
        fine();
        return;
    }
    const QString T = box.Text;
    if (T.size() >= t.Length) {
        beep();
        fine();
        return;
    }
    const QChar c(keyAscii);
    switch (t.FieldType) {
    case 0:
        if (keyAscii >= 32 && keyAscii <= 126) {
            if (flag(t.TextFlags, 1) == QLatin1Char('1')) keyAscii = c.toUpper().unicode();
        } else {
            keyAscii = 0;
        }
        break;
    case 1:
        keyAscii = QStringLiteral("sinoSINO").contains(c) && keyAscii > 0 ? c.toUpper().unicode() : 0;
        break;
    case 2:
        if (keyAscii < 47 || keyAscii > 57) keyAscii = 0;
        break;
    case 3:
        if (keyAscii < 48 || keyAscii > 57) keyAscii = 0;
        break;
    case 4: case 5: {
        const bool segno = flag(t.FormatFlags, 3) == QLatin1Char('1');
        const bool lireEuro = flag(t.FormatFlags, 4) == QLatin1Char('1') && flag(t.FormatFlags, 5) == QLatin1Char('1');
        const bool decimali = flag(t.FormatFlags, 5) == QLatin1Char('1');
        const int S = box.SelStart;
        const int P = static_cast<int>(T.indexOf(QLatin1Char(','))) + 1;
        const int D = P > 0 ? static_cast<int>(T.size()) - P : 0;
        const bool meno = T.contains(QLatin1Char('-'));
        const bool cifra = keyAscii >= 48 && keyAscii <= 57;
        const bool virgola = c == QLatin1Char(',') || c == QLatin1Char('.');
        const bool segnoTasto = c == QLatin1Char('-') || c == QLatin1Char('+');
        if (t.FieldType == 5 && T.startsWith(QLatin1Char('A')) && (cifra || (virgola && decimali) || (segnoTasto && segno))) {
            setBoxText(f, QString(), 0);
        }
        if (cifra) {
            if ((meno && S == 0) || (EuroFlag && S >= P && D >= 2)) keyAscii = 0;
        } else if (virgola) {
            if ((lireEuro && !EuroFlag) || !decimali || T.contains(QLatin1Char(',')) || (meno && S == 0)) keyAscii = 0;
            else if (EuroFlag && static_cast<int>(T.size()) - S > 2) keyAscii = 0;
            else keyAscii = ',';
        } else if (c == QLatin1Char('-')) {
            // The sign goes on the text as the box holds it now (an emptied
            // "Automatico" gives a lone minus).
            const QString ora = box.Text;
            if (segno) {
                if (!ora.contains(QLatin1Char('-'))) setBoxText(f, QLatin1Char('-') + ora, box.SelStart + 1);
                else setBoxText(f, ora.mid(1), std::max(0, box.SelStart - 1));
            }
            keyAscii = 0;
        } else if (c == QLatin1Char('+')) {
            const QString ora = box.Text;
            if (segno && ora.contains(QLatin1Char('-'))) setBoxText(f, ora.mid(1), std::max(0, box.SelStart - 1));
            keyAscii = 0;
        } else {
            keyAscii = 0;
        }
        break;
    }
    default:
        keyAscii = 0;
    }
    fine();
}

// F6: a whole value is taken as lire and turned into euro, a value with
// decimals as euro and turned into lire.
void Mask::convertLireEuro() {
    FieldToBuffer(ActiveObj);
    const int f = ActiveObj.ObjIdx;
    const MaskLibrary::StrTag& t = tag(f);
    const QVariant v = value(f);
    double x = 0;
    if (t.FieldType == 4 || t.FieldType == 5) {
        x = numberOf(v);
        if (t.FieldType == 5 && x == Automatico) return;
    } else if (t.FieldType == 0 && isText(v)) {
        static const QRegularExpression numero(QStringLiteral("^\\s*-?[0-9.]*,?[0-9]+\\s*$"));
        if (!numero.match(v.toString()).hasMatch()) return;
        x = ParseNumberText(v.toString());
    } else {
        return;
    }
    if (x == 0) return;
    const double risultato = x != std::trunc(x) ? std::floor(x * kLire) : Libreria::Arrotonda2(x / kLire);
    strTx_->SetStrTextID(f);
    strTx_->SetValue(risultato);
}

// ===========================================================================
// Field help and the lookup window
// ===========================================================================

void Mask::FieldHelp() {
    if (ActiveObj.ObjType != 1 || !validField(ActiveObj.ObjIdx)) return;
    const MaskLibrary::StrTag& t = tag(ActiveObj.ObjIdx);
    const QString tabella = t.LookupTable.trimmed();
    if (t.HelpKind == 3) {
        MovePending = MoveToObj = false;
        MoveToLevel = 0;
        RedrawNow = true;
        runCustom(t.OnHelp);
        if (MaskUnloaded) return;
        if (!RedrawNow) {
            RedrawNow = true;
            refreshMaskBox();
        }
        if (MovePending) {
            focusChosen_ = false;
            ActivatePendingObj();
            if (!MaskUnloaded) applyFocus();
        }
    } else if (tabella.isEmpty() && t.HelpKind == 0) {
        if (view_) view_->ShowFAQ(*this, false);
    } else if (!tabella.isEmpty() && t.HelpKind == 1) {
        helpRequest_ = MaskHelpRequest{};
        helpRequest_.DBase = Ambiente::Corrente().UserDB.get();
        helpRequest_.QSelect = QStringLiteral("STCode1,STDesc");
        helpRequest_.QFrom = tabella;
        const QChar iniziale = tabella.at(0).toUpper();
        helpRequest_.QOrder = iniziale == QLatin1Char('X') ? QStringLiteral("STCode1")
                              : iniziale == QLatin1Char('Y') ? QString()
                                                             : QStringLiteral("STDesc");
        helpRequest_.ResultKey = 0;
        helpRequest_.SearchKey = 1;
        helpRequest_.Title = QStringLiteral("Maschera di Help");
        HelpPending = view_ && view_->OpenHelpWindow(*this) ? 1 : 0;
    }
}

bool Mask::OpenHelp(const QString& qSelectDisplay, const QString& qSelect, const QString& qFrom, const QString& qWhere,
                    const QString& qOrder, int resultKey, int searchKey, const QString& title, const QVariant& percentage,
                    const QVariant& alignCell) {
    helpRequest_ = MaskHelpRequest{};
    helpRequest_.DBase = Ambiente::Corrente().UserDB.get();
    helpRequest_.QSelectDisplay = qSelectDisplay;
    helpRequest_.QSelect = qSelect;
    helpRequest_.QFrom = qFrom;
    helpRequest_.QWhere = qWhere;
    helpRequest_.QOrder = qOrder;
    helpRequest_.ResultKey = resultKey;
    helpRequest_.SearchKey = searchKey;
    helpRequest_.Title = title;
    helpRequest_.Perc = ValueText(percentage);
    helpRequest_.Align = ValueText(alignCell);
    const bool aperta = view_ && view_->OpenHelpWindow(*this);
    HelpPending = aperta ? 2 : 0;
    return aperta;
}

void Mask::VRDataExchange_ReceiveFromChild(const QString& message, const QVariant& value, MaskData* object) {
    if (message == QLatin1String("STDHelp_SetParams")) {
        if (!object) return;
        object->Add(QStringLiteral("DBase"), QVariant::fromValue(static_cast<void*>(helpRequest_.DBase)));
        object->Add(QStringLiteral("QSelectDisplay"), helpRequest_.QSelectDisplay);
        object->Add(QStringLiteral("Perc"), helpRequest_.Perc);
        object->Add(QStringLiteral("QSelect"), helpRequest_.QSelect);
        object->Add(QStringLiteral("QFrom"), helpRequest_.QFrom);
        object->Add(QStringLiteral("QWhere"), helpRequest_.QWhere);
        object->Add(QStringLiteral("QOrder"), helpRequest_.QOrder);
        object->Add(QStringLiteral("ResultKey"), helpRequest_.ResultKey);
        object->Add(QStringLiteral("SearchKey"), helpRequest_.SearchKey);
        object->Add(QStringLiteral("Title"), helpRequest_.Title);
        object->Add(QStringLiteral("Align"), helpRequest_.Align);
    } else if (message == QLatin1String("STDHelp_GetReturnCode")) {
        HelpResult = ValueText(value);
    }
}

bool Mask::ApplyHelpResult() {
    HelpResult = HelpResult.trimmed();
    if (HelpResult.isEmpty() || ActiveObj.ObjType != 1 || !validField(ActiveObj.ObjIdx)) return false;
    if (tag(ActiveObj.ObjIdx).Editable == 0) return false;
    setBoxText(ActiveObj.ObjIdx, HelpResult, 0);
    return true;
}
