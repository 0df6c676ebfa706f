/*
 * Shows, read-only, the pay runs of one staff member. Righe runs the INPS collection into the work
 * archive, keeps the service ("STIP") and absence ("AS") rows, sorts them, and adds a header row
 * each time the run changes. The dialog builds its grid in Form_Load and fills it through
 * riempiSicuro and RiempiGriglia. It refills each time it becomes active again, through
 * changeEvent and a queued Form_Activate. The three flags stop the error box and the activation
 * that follows it from starting another refill.
 */
#include "inps/GRID120.h"

#include "frame/Ambiente.h"
#include "frame/Desktop.h"
#include "frame/MSS.h"
#include "inps/RaccoltaDatiProINPS.h"
#include "staff/DataTesto.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace {

// The window sizes are written in twips and turned into pixels: 10200/15 = 680 and 7200/15 = 480.
constexpr int kTwipsPerPixel = 15;
constexpr int kLarghezza = 10200 / kTwipsPerPixel;
constexpr int kAltezza = 7200 / kTwipsPerPixel;
// This counts data rows; the grid gets one more for the heading row 0.
constexpr int kRigheMinime = 100;


}  // namespace

std::vector<GRID120::Riga> GRID120::Righe(Dao::Database& userDB, Dao::Database& dbLavoro, int kodip) {
    using RaccoltaDatiProINPS::RigaABC;
    // RaccoltaDati rewrites ABC in the work archive for this staff member before LeggiABC reads
    // it.
    RaccoltaDatiProINPS::RaccoltaDati(userDB, dbLavoro, kodip, QStringLiteral("LIQ"));
    std::vector<RigaABC> abc;
    for (RigaABC& r : RaccoltaDatiProINPS::LeggiABC(dbLavoro))
        if (r.Tipo == QLatin1String("STIP") || r.Tipo == QLatin1String("AS")) abc.push_back(std::move(r));
    // By year and month of the start, service before absences, then by day.
    std::stable_sort(abc.begin(), abc.end(), [](const RigaABC& a, const RigaABC& b) {
        const auto ka = std::make_tuple(a.DX1.year(), a.DX1.month());
        const auto kb = std::make_tuple(b.DX1.year(), b.DX1.month());
        if (ka != kb) return ka < kb;
        if (a.Tipo != b.Tipo) return a.Tipo > b.Tipo;
        return a.DX1.day() < b.DX1.day();
    });

    std::vector<Riga> out;
    int precedente = 0;
    for (const RigaABC& r : abc) {
        // A row with no run counts as run 0. While precedente is still 0 such rows get no header;
        // after a real run, run 0 gets a header with key "0".
        const int flik = r.FLIK.value_or(0);
        if (flik != precedente) {
            Riga t;
            t.Chiave = QString::number(flik);
            // The description is read from REK2 in the user database, not from the local copy.
            t.Tabella = Dao::TestoDi(userDB.Scalare(QStringLiteral("SELECT Descrizione FROM REK2 WHERE FLIK = ?"), {flik}));
            // The 'E' rows of LIQ are the exclusion marks that GRID121 saves.
            const QVariant escluso = userDB.Scalare(
                QStringLiteral("SELECT COUNT(*) FROM LIQ WHERE Kodip = ? AND FLIK = ? AND TREK = 'E'"), {kodip, flik});
            if (Dao::InteroDi(escluso) > 0) t.Nota = QStringLiteral("TABELLA ESCLUSA");
            out.push_back(std::move(t));
            precedente = flik;
        }
        Riga p;
        p.Dal = DataTesto::Italiana(r.DX1);
        p.Al = DataTesto::Italiana(r.DX2);
        if (r.Tipo == QLatin1String("STIP")) {
            p.Orario = QString::number(r.Ore.value_or(0));
        } else {
            // An Aliq of 0 shows " [NR]"; any other value shows as a percentage, so 50 gives "
            // [50%]".
            p.Nota = QStringLiteral("Assenza: ") + r.Nota.value_or(QString()) +
                     (r.Aliq == 0 ? QStringLiteral(" [NR]") : QStringLiteral(" [%1%]").arg(r.Aliq));
        }
        out.push_back(std::move(p));
    }
    return out;
}

// A database error while the dialog is built or running ends in an error box and is not passed to
// the caller.
void GRID120::ApriForm(int kodip) {
    Ambiente& env = Ambiente::Corrente();
    try {
        GRID120 finestra(env.DBUtente(), env.DBLavoro(), kodip,
                         env.FinestraPrincipale);
        finestra.exec();
    } catch (const Dao::DaoError& e) {
        MSS::MsgError(QStringLiteral("Errore: %1").arg(Dao::MotivoPerUfficio(e)));
    }
}

GRID120::GRID120(Dao::Database& userDB, Dao::Database& dbLavoro, int kodip, QWidget* parent)
    : QDialog(parent), userDB_(userDB), dbLavoro_(dbLavoro), kodip_(kodip) {
    setWindowTitle(QStringLiteral("(120)  Dati desunti dalla procedura PAXORIA"));
    setFixedSize(kLarghezza, kAltezza);
    setModal(true);

    grd_ = new LibGRID2::GrigliaFlex(this);
    grd_->setObjectName(QStringLiteral("GRD"));
    grd_->setGeometry(5, 5, 660, 420);

    editor_ = new LibGRID2::EditorGriglia(this, grd_);
    editor_->ChiudiFinestra = [this] { reject(); };
    // Returning true marks Escape as handled; every other key is left to the editor.
    editor_->Form_KeyDown = [this](int tasto, Qt::KeyboardModifiers) {
        if (tasto != Qt::Key_Escape) return false;
        reject();
        return true;
    };
    editor_->GotFocusSenzaEditor = true;

    auto* pannello = new QWidget(this);
    pannello->setObjectName(QStringLiteral("FKPanel"));
    pannello->setGeometry(0, kAltezza - 30, kLarghezza, 30);
    fkbutton0_ = new QPushButton(QStringLiteral("Esc - Ritorna"), pannello);
    fkbutton0_->setObjectName(QStringLiteral("FKButton_0"));
    fkbutton0_->setGeometry(6, 3, 120, 24);
    // With autoDefault off, Enter in the grid does not press the button.
    fkbutton0_->setAutoDefault(false);
    connect(fkbutton0_, &QPushButton::clicked, this, [this] { reject(); });

    Form_Load();
}

GRID120::~GRID120() {
    // The grid may still hold the focus while the children go: losing it
    // then must not move a cursor in a grid being destroyed.
    editor_->Stato().Sospendi = true;
}

void GRID120::Form_Load() {
    LibGRID2::StatoEditor& s = editor_->Stato();
    // The editor is suspended while the grid is built and filled, as it is in the destructor.
    s.Sospendi = true;
    grd_->SetCols(6);
    grd_->SetRows(kRigheMinime + 1);
    grd_->SetRowHeightMin(400);
    LibGRID2::Colonne& c = editor_->ColonneGriglia();
    c = {};
    // Column 0 is hidden and holds the run key, Riga::Chiave; the five visible columns follow it.
    c[0].TipoCella = QStringLiteral("INVISIBILE");
    struct D {
        const char* intestazione;
        int larghezza;
        int allineamento;
        int font;
    };
    const D dati[] = {{"Tabella sviluppata", 3180, 1, 7},
                      {"Dal giorno", 1200, 4, 8},
                      {"Al giorno", 1200, 4, 8},
                      {"Orario", 700, 4, 7},
                      {"Nota", 3300, 1, 7}};
    for (int i = 0; i < 5; ++i) {
        LibGRID2::ColonnaGriglia& d = c[static_cast<size_t>(i + 1)];
        d.Intestazione = QString::fromLatin1(dati[i].intestazione);
        d.AllineamentoIntestazione = 4;
        d.TipoCella = QStringLiteral("TEXT");
        d.Larghezza = dati[i].larghezza;
        d.AllineamentoCella = dati[i].allineamento;
        d.NomeFont = QStringLiteral("Arial");
        d.DimensioneFont = dati[i].font;
        d.SolaLettura = true;
    }
    LibGRID2::ImpostaGriglia(editor_->FKPic(), *grd_, c);
    // A database error here is shown, and the window still opens.
    riempiSicuro();
    s.Sospendi = false;
}

void GRID120::riempiSicuro() {
    try {
        RiempiGriglia();
    } catch (const Dao::DaoError& e) {
        // Coming back from the error box is no new showing of the window:
        // it would only fail again.
        inMessaggio_ = true;
        MSS::MsgError(QStringLiteral("Errore: %1").arg(Dao::MotivoPerUfficio(e)));
        inMessaggio_ = false;
        // Closing the error box makes the window active again. This flag makes changeEvent skip
        // that one activation instead of refilling the grid.
        saltaAttivazione_ = true;
    }
}

void GRID120::RiempiGriglia() {
    LibGRID2::StatoEditor& s = editor_->Stato();
    // The caller's suspension state is restored afterwards, so a caller that had already suspended
    // the editor stays suspended.
    const bool sospeso = s.Sospendi;
    s.Sospendi = true;
    const std::vector<Riga> righe = Righe(userDB_, dbLavoro_, kodip_);
    // 30 rows give 101 grid rows, and 140 rows give 141. The columns are set up again only when
    // the row count changes.
    const int servono = std::max<int>(kRigheMinime, static_cast<int>(righe.size())) + 1;
    if (servono != grd_->Rows()) {
        grd_->SetRows(servono);
        LibGRID2::ImpostaGriglia(editor_->FKPic(), *grd_, editor_->ColonneGriglia());
    }
    // Every row is written, the empty ones too: nothing is left over from
    // an earlier filling.
    for (int r = 1; r < grd_->Rows(); ++r) {
        const Riga vuota;
        const Riga& riga = r <= static_cast<int>(righe.size()) ? righe[static_cast<size_t>(r - 1)] : vuota;
        grd_->SetTextMatrix(r, 0, riga.Chiave);
        grd_->SetTextMatrix(r, 1, riga.Tabella);
        grd_->SetTextMatrix(r, 2, riga.Dal);
        grd_->SetTextMatrix(r, 3, riga.Al);
        grd_->SetTextMatrix(r, 4, riga.Orario);
        grd_->SetTextMatrix(r, 5, riga.Nota);
    }
    s.Sospendi = sospeso;
}

void GRID120::changeEvent(QEvent* evento) {
    QDialog::changeEvent(evento);
    // Only gaining activation counts, and nothing happens while the error box is open.
    if (evento->type() != QEvent::ActivationChange || !isActiveWindow() || inMessaggio_) return;
    if (saltaAttivazione_) {
        saltaAttivazione_ = false;
        return;
    }
    // The call is queued, so the refill runs after the activation event has finished.
    QMetaObject::invokeMethod(this, &GRID120::Form_Activate, Qt::QueuedConnection);
}

void GRID120::Form_Activate() {
    // This guards against re-entry if activation fires again during the refill.
    if (inAttivazione_) return;
    inAttivazione_ = true;
    // The cursor goes back to row 1, column 1, the first visible cell.
    grd_->SetRow(1);
    grd_->SetCol(1);
    grd_->setFocus(Qt::OtherFocusReason);
    LibGRID2::StatoEditor& s = editor_->Stato();
    s.Sospendi = true;
    riempiSicuro();
    s.Sospendi = false;
    inAttivazione_ = false;
}

void GRID120::keyPressEvent(QKeyEvent* evento) {
    if (evento->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(evento);
}

void GRID120::paintEvent(QPaintEvent* evento) {
    QDialog::paintEvent(evento);
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1));
    // 370/15 is 24 in integer division, so the frame ends 24 pixels above the bottom edge.
    p.drawRect(QRect(QPoint(0, 0), QPoint(width() - 2, height() - 370 / kTwipsPerPixel)));
}
