/*
 * Builds a modal dialog that shows a GRID20 model's list in a read-only grid, with radio buttons
 * for view and order, a print button and an Esc strip. The constructor lays out every control and
 * then runs Form_Load, which sets up the columns and the background; the list itself is filled
 * only when the window becomes active. Each activation queues Form_Activate, which reads the
 * options, checks the matching buttons, rebuilds the services and refills the grid. A click on a
 * view or order saves that option and refills the grid, and the print button hands the grid's
 * texts to the model. Every model call runs through Esegui, which reports failures and counts
 * itself in occupato_ so that changeEvent can ignore the activations its own windows cause, while
 * the editor's Sospendi flag keeps programmatic changes from raising cell events.
 */
#include "calc/GRID20View.h"

#include "frame/Ambiente.h"
#include "frame/MSS.h"
#include "masks/MaskWindow.h"
#include "platform/Dao.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// Sizes are given in twips and turned into pixels at a fixed 15 per pixel, whatever the screen
// resolution.
constexpr int kTwipsPerPixel = 15;

// Window 11925 x 8070 twips.
constexpr int kLarghezza = 11925 / kTwipsPerPixel;
// Integer division gives 11925 / 15 = 795 pixels wide and 8070 / 15 = 538 pixels high, the fixed
// size the constructor sets.
constexpr int kAltezza = 8070 / kTwipsPerPixel;

// Frames and options: light yellow (&H00C0FFFF&).
const QColor kGialloChiaro(255, 255, 192);

// Builds a style-sheet rule from the colour's #rrggbb name, so kGialloChiaro gives
// "background-color: #ffffc0;". Set on a group box, the rule also reaches the radio buttons inside
// it.
QString Stile(const QColor& c) { return QStringLiteral("background-color: %1;").arg(c.name()); }

}  // namespace

// When no model is passed, a default GRID20 is built here. MostraModale builds the model itself
// first, so that a failure to open the archives can be reported before any window exists.
GRID20View::GRID20View(QWidget* parent, std::unique_ptr<GRID20> modello)
    : QDialog(parent), modello_(modello ? std::move(modello) : std::make_unique<GRID20>()) {
    setWindowTitle(QStringLiteral("Elenco dei LIQ prodotti"));
    setFixedSize(kLarghezza, kAltezza);
    setModal(true);

    label1_ = new QLabel(this);
    label1_->setObjectName(QStringLiteral("Label1"));
    // The title label spans the window less 14 px on each side, 795 - 28 = 767 px.
    label1_->setGeometry(14, 8, kLarghezza - 28, 20);
    label1_->setStyleSheet(QStringLiteral("color: red; background: transparent;"));
    QFont fTitolo(QStringLiteral("Arial"));
    fTitolo.setPointSize(9);
    fTitolo.setBold(true);
    label1_->setFont(fTitolo);

    grd_ = new LibGRID2::GrigliaFlex(this);
    grd_->setObjectName(QStringLiteral("GRD"));
    // The grid starts at y 64, which leaves room for the blue title that paintEvent draws 28 px
    // above it.
    grd_->setGeometry(12, 64, kLarghezza - 24, 330);

    // The editor puts its line edit and combo in this window and filters the grid's keys and
    // focus, so every key that reaches the grid goes through Form_KeyDown first.
    editor_ = new LibGRID2::EditorGriglia(this, grd_);
    // The editor's Escape handling (chiudi) calls this hook instead of close(), so the dialog ends
    // through reject() like the Esc button.
    editor_->ChiudiFinestra = [this] { reject(); };
    editor_->Form_KeyDown = [this](int tasto, Qt::KeyboardModifiers m) {
        Form_KeyDown(tasto, m);
        // Returning true for Escape tells the editor's filter that the key is consumed, so its own
        // chiudi does not close the window a second time after reject().
        return tasto == Qt::Key_Escape;
    };
    // With this set, GRD_GotFocus marks InModifica before GRD_EnterCell runs, and GRD_EnterCell
    // then returns at once, so focusing the grid never opens an editor.
    editor_->GotFocusSenzaEditor = true;

    auto* vista = new QGroupBox(QStringLiteral("Opzione di visualizzazione"), this);
    vista->setGeometry(12, 402, 300, 100);
    vista->setStyleSheet(Stile(kGialloChiaro));
    // The map keys are the indexes the model works with: Opt1 looks up its VistaScelta and
    // OrdineScelto values, and Opt1_Click passes the key to SalvaOpzione. Views take 0 to 3,
    // orders 7 and 8.
    const std::pair<int, const char*> viste[] = {
        {0, "LIQ da sviluppare"}, {1, "LIQ gi\u00E0 stampati"}, {2, "LIQ pronti da inviare"}, {3, "LIQ gi\u00E0 inviati"}};
    // Buttons are stacked 19 px apart from y 20, giving 20, 39, 58 and 77 in the 100 px view box
    // and 20 and 39 in the 62 px order box.
    int y = 20;
    for (const auto& [i, testo] : viste) {
        auto* b = new QRadioButton(QString::fromUtf8(testo), vista);
        b->setObjectName(QStringLiteral("Opt1_%1").arg(i));
        b->move(10, y);
        b->resize(b->sizeHint());
        y += 19;
        // Radio buttons that share a parent are exclusive by default, so each group box keeps a
        // single checked button.
        opt1_[i] = b;
    }
    auto* ordine = new QGroupBox(QStringLiteral("Opzione di ordinamento"), this);
    ordine->setGeometry(324, 402, 260, 62);
    ordine->setStyleSheet(Stile(kGialloChiaro));
    const std::pair<int, const char*> ordini[] = {{7, "In ordine alfabetico"}, {8, "Ordinato per date di servizio"}};
    y = 20;
    for (const auto& [i, testo] : ordini) {
        auto* b = new QRadioButton(QString::fromUtf8(testo), ordine);
        b->setObjectName(QStringLiteral("Opt1_%1").arg(i));
        b->move(10, y);
        b->resize(b->sizeHint());
        y += 19;
        opt1_[i] = b;
    }
    // Program selections raise no click: only the operator's do.
    for (const auto& [i, b] : opt1_) connect(b, &QRadioButton::clicked, this, [this, i = i] { Opt1_Click(i); });

    b1_ = new QToolButton(this);
    b1_->setObjectName(QStringLiteral("B1_1"));
    b1_->setToolTip(QStringLiteral("Stampa"));
    b1_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    b1_->setIconSize(QSize(28, 28));
    b1_->setGeometry(600, 408, 44, 44);
    // B1_Click checks the index and acts only on 1, the single print button.
    connect(b1_, &QToolButton::clicked, this, [this] { B1_Click(1); });

    fkpanel_ = new QWidget(this);
    fkpanel_->setObjectName(QStringLiteral("FKPanel"));
    // The key strip sits along the bottom 28 px, from y 538 - 28 = 510, below the frame paintEvent
    // draws.
    fkpanel_->setGeometry(0, kAltezza - 28, kLarghezza, 28);
    fkbutton0_ = new QPushButton(QStringLiteral("Esc"), fkpanel_);
    fkbutton0_->setObjectName(QStringLiteral("FKButton_0"));
    fkbutton0_->setToolTip(QStringLiteral("Chiude l'elenco"));
    fkbutton0_->setGeometry(6, 2, 60, 24);
    // QDialog's push buttons are auto-default, so without this Enter would press Esc and close the
    // list.
    fkbutton0_->setAutoDefault(false);
    connect(fkbutton0_, &QPushButton::clicked, this, [this] { reject(); });

    // Runs last, once every control it touches exists.
    Form_Load();
}

GRID20View::~GRID20View() = default;

// Builds the model before the window, so a failure to open the archives ends in a message and no
// empty window.
void GRID20View::MostraModale(QWidget* parent) {
    std::unique_ptr<GRID20> modello;
    try {
        modello = std::make_unique<GRID20>();
    } catch (const Dao::DaoError& e) {
        // No archives open: there is no list to show.
        MSS::MsgError(QStringLiteral("Errore: %1").arg(Dao::MotivoPerUfficio(e)));
        return;
    }
    // The dialog lives on the stack: exec() blocks until it is closed, and it is destroyed when
    // this function returns.
    GRID20View finestra(parent, std::move(modello));
    finestra.exec();
}

// Returns nullptr for any index outside the map, that is anything but 0 to 3, 7 and 8.
QRadioButton* GRID20View::Opt1(int indice) const {
    const auto it = opt1_.find(indice);
    return it == opt1_.end() ? nullptr : it->second;
}

// The counter goes up before the step and down after it, and caught errors do not skip the
// decrement. Calls can nest, for example Opt1_Click's step calling RiempiGriglia, which is why
// occupato_ is a count and not a flag.
template <typename F>
void GRID20View::Esegui(F&& passo) {
    // While a step runs, windows it shows (the wait notice, an error box)
    // may take the activation for a moment: coming back from them is no
    // new showing of the list.
    ++occupato_;
    try {
        passo();
    } catch (const Dao::DaoError& e) {
        // A database error is shown with the "Errore:" prefix and the office-facing reason.
        MSS::MsgError(QStringLiteral("Errore: %1").arg(Dao::MotivoPerUfficio(e)));
    } catch (const std::exception& e) {
        // Any other standard exception is shown with its reason alone, without the prefix.
        MSS::MsgError(Dao::MotivoPerUfficio(e));
    }
    --occupato_;
}

// ---------------------------------------------------------------------------

void GRID20View::Form_Load() {
    LibGRID2::StatoEditor& s = editor_->Stato();
    // Suspending the editor makes it ignore the cell changes that ImpostaGriglia causes when it
    // resets the cursor.
    s.Sospendi = true;
    ImpostaColonne();
    DisegnaCornice();
    s.Sospendi = false;

    // Centred on the screen.
    if (const QScreen* schermo = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = schermo->availableGeometry();
        // Moves the dialog so its centre lands on the centre of the available area. With a
        // 1920x1040 area and this 795x538 window, (960,520) - (397,268) puts the top-left at
        // (563,252).
        move(area.center() - rect().center());
    }
}

void GRID20View::ImpostaColonne() {
    // The grid gets six columns: a hidden column 0 and five data columns.
    grd_->SetCols(6);
    // The row count includes the header row, so 1 means no data rows until RiempiGriglia runs.
    grd_->SetRows(1);
    LibGRID2::Colonne& c = editor_->ColonneGriglia();
    // Resets every column definition before the first six are filled, so nothing is left over from
    // an earlier set-up.
    c = {};
    // ImpostaGriglia gives an INVISIBILE column 0 zero width, which hides it, and skips the
    // numbered fixed column.
    c[0].TipoCella = QStringLiteral("INVISIBILE");
    struct D {
        const char* intestazione;
        const char* tipo;
        int larghezza;
        int allineamento;
    };
    // In the masks' font a period needs 2500 twips; the name gives them up
    // (the grid's whole width is unchanged).
    const D dati[] = {{"Nominativo", "INTEGER", 3300, 1},
                      {"Servizio", "TEXT", 2500, 4},
                      {"Annotazione", "TEXT", 4300, 1},
                      {"LIQ1", "TEXT", 600, 1},
                      {"LIQ2", "TEXT", 600, 1}};
    // The widths total 11300 twips. Each is rounded to pixels separately, 220 + 167 + 287 + 40 +
    // 40 = 754 px, which fits the grid's 771 px (795 - 24).
    for (int i = 0; i < 5; ++i) {
        LibGRID2::ColonnaGriglia& d = c[static_cast<size_t>(i + 1)];
        d.Intestazione = QString::fromLatin1(dati[i].intestazione);
        // Code 4 centres the headers (Allineamento gives Qt::AlignCenter).
        d.AllineamentoIntestazione = 4;
        d.TipoCella = QString::fromLatin1(dati[i].tipo);
        d.Larghezza = dati[i].larghezza;
        // Code 1 puts the text on the left, vertically centred; the Servizio column's 4 centres
        // it.
        d.AllineamentoCella = dati[i].allineamento;
        // No font of their own: the cells take the grid's, the masks' font
        // (CarattereGriglia), so the list reads as the masks do.
        d.SolaLettura = true;
    }
    // ImpostaGriglia sets Arial 7 on the grid and its header, so CarattereGriglia has to run after
    // it to put the masks' font back.
    LibGRID2::ImpostaGriglia(editor_->FKPic(), *grd_, c);
    CarattereGriglia();
}

void GRID20View::CarattereGriglia() {
    const QFont f = MaskWindow::CarattereMaschere();
    grd_->setFont(f);
    grd_->horizontalHeader()->setFont(f);
}

void GRID20View::DisegnaCornice() {
    const QString percorso = Ambiente::Corrente().SfondoMenu;
    // The background is loaded only from a path that is not blank and names an existing file.
    // Otherwise the pixmap is null and paintEvent tiles nothing.
    sfondo_ = !percorso.trimmed().isEmpty() && QFileInfo(percorso).isFile() ? QPixmap(percorso) : QPixmap();
    // Schedules a repaint so a new background shows.
    update();
}

void GRID20View::paintEvent(QPaintEvent* evento) {
    // Painting happens after the base dialog and before the child widgets, so the tiled
    // background, frame and title end up beneath the grid and buttons.
    QDialog::paintEvent(evento);
    QPainter p(this);
    if (!sfondo_.isNull()) p.drawTiledPixmap(rect(), sfondo_);
    p.setPen(QPen(Qt::black, 1));
    // The frame stops 30 px above the bottom, just over the 28 px key strip.
    p.drawRect(QRect(QPoint(5, 5), QPoint(width() - 5, height() - 30)));
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(18);
    p.setFont(f);
    p.setPen(QColor(0, 0, 255));   // &HFF0000
    // With the grid at (12,64), the title starts at (242,36) and runs to 8 px from the right edge.
    const QPoint punto(grd_->x() + 230, grd_->y() - 28);
    p.drawText(QRect(punto, QSize(width() - punto.x() - 8, 28)), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Elenco dei LIQ prodotti"));
}

void GRID20View::changeEvent(QEvent* evento) {
    QDialog::changeEvent(evento);
    // Only gaining or losing activation matters here.
    if (evento->type() != QEvent::ActivationChange) return;
    if (!isActiveWindow()) {
        // A window shown during a step (the wait notice or an error box) takes the activation. The
        // flag makes the activation that comes back from it be skipped.
        if (occupato_ > 0) saltaAttivazione_ = true;
        return;
    }
    // Back from a window one of the window's own steps showed: nothing
    // changed meanwhile.
    if (saltaAttivazione_) {
        // The flag is used once: the next real activation rebuilds again.
        saltaAttivazione_ = false;
        return;
    }
    // The rebuild runs after the activation event, once per activation.
    QMetaObject::invokeMethod(this, &GRID20View::Form_Activate, Qt::QueuedConnection);
}

// A rebuild already in progress ignores a second call, for example one delivered by processEvents
// while the services are rebuilt.
void GRID20View::Form_Activate() {
    if (inAttivazione_) return;
    inAttivazione_ = true;
    LibGRID2::StatoEditor& s = editor_->Stato();
    // While the editor is suspended, Opt1_Click returns at once and the editor ignores the cell
    // events that the refill causes.
    s.Sospendi = true;
    LeggiOpzioni();
    s.Sospendi = false;
    inAttivazione_ = false;
}

void GRID20View::LeggiOpzioni() {
    Esegui([&] {
        modello_->LeggiOpzioni();
        // setChecked raises no clicked signal, so showing the stored choice does not save it
        // again.
        Opt1(modello_->VistaScelta())->setChecked(true);
        Opt1(modello_->OrdineScelto())->setChecked(true);
        // The wait notice moves while the staff are rebuilt; the operator's
        // input waits.
        modello_->RicostruisciServizi([](int, int) { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
        // Fills the grid only after the rebuild, so the list reflects the rebuilt services.
        RiempiGriglia();
    });
}

// The title comes from the model first, then the rows of the current view and order are read in
// one go.
void GRID20View::RiempiGriglia() {
    label1_->setText(modello_->TitoloElenco());
    const std::vector<GRID20::RigaElenco> righe = modello_->Elenco();
    // As many rows as the list has: none is left out, and none is left over
    // from the previous view.
    LibGRID2::StatoEditor& s = editor_->Stato();
    // The caller's Sospendi state is kept and restored at the end, so Opt1_Click, which has
    // already suspended, stays suspended until it ends its own step.
    const bool sospeso = s.Sospendi;
    s.Sospendi = true;
    // SetRows counts the header row: 12 list rows give SetRows(13) and 12 data rows, and an empty
    // list gives SetRows(1) and none.
    grd_->SetRows(static_cast<int>(righe.size()) + 1);
    // Running the set-up again gives added rows the band and text colours (SetColoriDati covers
    // only the rows present at the time) and clears the cursor. CarattereGriglia then puts back
    // the masks' font that the set-up replaced.
    LibGRID2::ImpostaGriglia(editor_->FKPic(), *grd_, editor_->ColonneGriglia());
    CarattereGriglia();
    // Data rows start at 1 because row 0 addresses the header in TextMatrix terms. Hidden column 0
    // is left blank.
    int r = 1;
    for (const GRID20::RigaElenco& riga : righe) {
        grd_->SetTextMatrix(r, 1, riga.Nominativo);
        grd_->SetTextMatrix(r, 2, riga.Servizio);
        grd_->SetTextMatrix(r, 3, riga.Annotazione);
        grd_->SetTextMatrix(r, 4, riga.LIQ1);
        grd_->SetTextMatrix(r, 5, riga.LIQ2);
        ++r;
    }
    s.Sospendi = sospeso;
}

void GRID20View::Opt1_Click(int indice) {
    LibGRID2::StatoEditor& s = editor_->Stato();
    // Returns while a rebuild or another option change is running.
    if (s.Sospendi) return;
    s.Sospendi = true;
    Esegui([&] {
        // Saves the chosen view or order. Unlike an activation, the services are not rebuilt: the
        // list is only read again.
        modello_->SalvaOpzione(indice);
        // Blanks every cell, including hidden column 0, before the refill. SetTextMatrix skips
        // cells that are already empty.
        for (int r = 1; r < grd_->Rows(); ++r)
            for (int c = 0; c < grd_->Cols(); ++c) grd_->SetTextMatrix(r, c, QString());
        RiempiGriglia();
        grd_->viewport()->update();
    });
    // Runs even when the step failed, because Esegui catches and reports the error.
    s.Sospendi = false;
}

void GRID20View::B1_Click(int indice) {
    // Only button 1, print, has an action.
    if (indice != 1) return;
    Esegui([&] {
        // What the grid shows is what is printed.
        std::vector<GRID20::RigaElenco> righe;
        // One entry per data row. Rows() - 1 is clamped at 0 for a grid with only the header.
        righe.reserve(static_cast<size_t>(std::max(grd_->Rows() - 1, 0)));
        for (int r = 1; r < grd_->Rows(); ++r)
            righe.push_back({grd_->TextMatrix(r, 1), grd_->TextMatrix(r, 2), grd_->TextMatrix(r, 3), grd_->TextMatrix(r, 4),
                             grd_->TextMatrix(r, 5)});
        // If printing throws, Esegui reports it and ultimaStampa_ keeps its earlier value.
        ultimaStampa_ = modello_->StampaElenco(std::move(righe));
    });
}

// Only Escape has an action. The modifiers are accepted for the editor's hook signature and
// ignored.
void GRID20View::Form_KeyDown(int tasto, Qt::KeyboardModifiers) {
    if (tasto == Qt::Key_Escape) reject();
}

void GRID20View::keyPressEvent(QKeyEvent* evento) {
    Form_KeyDown(evento->key(), evento->modifiers());
    // Escape stops here, so QDialog's own Escape handling does not run after the reject() above.
    if (evento->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(evento);
}
