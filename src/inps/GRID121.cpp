/*
 * Edits three marks for each pay run of a staff member, stored as LIQ rows: 'E' for exclusion,
 * 'CCA' for a cooperation contract and 'AREA' for a SIDI service type. Righe lists the runs found
 * by the INPS collection together with their current marks. RiempiGriglia shows them inside
 * caricate_'s load, so the marks on screen are also the ones a save is checked against.
 * RegistraTabelle reads the grid back through SegniGriglia and writes it with Registra, but only
 * through caricate_.RegistraEAvvisa. Escape closes the window; F9 or the button saves.
 */
#include "inps/GRID121.h"

#include "frame/Ambiente.h"
#include "frame/Desktop.h"
#include "frame/Libreria.h"
#include "frame/MSS.h"
#include "inps/RaccoltaDatiProINPS.h"
#include "platform/Sistema.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <exception>

namespace {

// Twips are turned into pixels: 10110/15 = 674 and 6885/15 = 459.
constexpr int kTwipsPerPixel = 15;
constexpr int kLarghezza = 10110 / kTwipsPerPixel;
constexpr int kAltezza = 6885 / kTwipsPerPixel;
// The grid shows at least 100 runs; a staff member with more gets more rows.
constexpr int kRigheMinime = 100;


}  // namespace

// ---------------------------------------------------------------------------
// Rows and save

std::vector<GRID121::Segni> GRID121::Righe(Dao::Database& userDB, Dao::Database& dbLavoro, int kodip) {
    RaccoltaDatiProINPS::RaccoltaDati(userDB, dbLavoro, kodip, QStringLiteral("LIQ"));
    std::vector<int> runs;
    for (const RaccoltaDatiProINPS::RigaABC& r : RaccoltaDatiProINPS::LeggiABC(dbLavoro)) {
        // Only service and absence rows that carry a run count. Each run is kept once, and the
        // sort shows the runs in ascending FLIK order.
        if ((r.Tipo != QLatin1String("STIP") && r.Tipo != QLatin1String("AS")) || !r.FLIK) continue;
        if (std::find(runs.begin(), runs.end(), *r.FLIK) == runs.end()) runs.push_back(*r.FLIK);
    }
    std::sort(runs.begin(), runs.end());

    std::vector<Segni> out;
    for (int flik : runs) {
        Segni s;
        s.FLIK = flik;
        s.Descrizione = Dao::TestoDi(userDB.Scalare(QStringLiteral("SELECT Descrizione FROM REK2 WHERE FLIK = ?"), {flik}));
        // Opens the LIQ rows of this staff member, run and type; a recordset that is not empty
        // means the mark is set.
        auto segno = [&](const char* trek) {
            return userDB.OpenRecordset(QStringLiteral("SELECT Nota FROM LIQ WHERE Kodip = ? AND FLIK = ? AND TREK = ?"),
                                        {kodip, flik, QString::fromLatin1(trek)});
        };
        s.Escludi = !segno("E")->Eof();
        s.CCA = !segno("CCA")->Eof();
        auto area = segno("AREA");
        // The SIDI type is the Nota of the first 'AREA' row found.
        if (!area->Eof()) s.Area = area->Testo(QStringLiteral("Nota"));
        out.push_back(std::move(s));
    }
    return out;
}

// Every 'E', 'CCA' and 'AREA' row of the staff member is deleted, whatever its run, so segni must
// hold every run whose marks are to stay. Running in one transaction means a failure keeps the old
// marks.
void GRID121::Registra(Dao::Database& userDB, int kodip, const std::vector<Segni>& segni) {
    Dao::InTransazione(userDB, [&] {
        userDB.Execute(QStringLiteral("DELETE FROM LIQ WHERE TREK IN ('E', 'CCA', 'AREA') AND Kodip = ?"), {kodip});
        // NumVox is always 0. Nota is empty for 'E' and 'CCA' and holds the SIDI text for 'AREA'.
        const QString sql = QStringLiteral("INSERT INTO LIQ (FLIK, Kodip, TREK, NumVox, Nota) VALUES (?, ?, ?, 0, ?)");
        for (const Segni& s : segni)
            if (s.Escludi) userDB.Execute(sql, {s.FLIK, kodip, QStringLiteral("E"), QString()});
        for (const Segni& s : segni)
            if (s.CCA) userDB.Execute(sql, {s.FLIK, kodip, QStringLiteral("CCA"), QString()});
        for (const Segni& s : segni)
            if (!s.Area.isEmpty()) userDB.Execute(sql, {s.FLIK, kodip, QStringLiteral("AREA"), s.Area});
    });
}

void GRID121::ApriForm(int kodip) {
    Ambiente& env = Ambiente::Corrente();
    try {
        GRID121 finestra(env.DBUtente(), env.DBLavoro(), kodip,
                         env.FinestraPrincipale);
        finestra.exec();
    } catch (const Dao::DaoError& e) {
        MSS::MsgError(QStringLiteral("Errore: %1").arg(Dao::MotivoPerUfficio(e)));
    }
}

// ---------------------------------------------------------------------------
// The window

GRID121::GRID121(Dao::Database& userDB, Dao::Database& dbLavoro, int kodip, QWidget* parent)
    : QDialog(parent), userDB_(userDB), dbLavoro_(dbLavoro), kodip_(kodip) {
    setWindowTitle(QStringLiteral("(GR121)  Scheda riepilogative delle tabelle interessate"));
    setFixedSize(kLarghezza, kAltezza);
    setModal(true);

    grd_ = new LibGRID2::GrigliaFlex(this);
    grd_->setObjectName(QStringLiteral("GRD"));
    // The grid keeps 8 pixels of margin and leaves the bottom strip for the button panel.
    grd_->setGeometry(8, 8, kLarghezza - 16, kAltezza - 48);

    editor_ = new LibGRID2::EditorGriglia(this, grd_);
    editor_->ChiudiFinestra = [this] { reject(); };
    // Keys pressed in the grid go through Form_KeyDown, so Escape and F9 work there too.
    editor_->Form_KeyDown = [this](int tasto, Qt::KeyboardModifiers m) { return Form_KeyDown(tasto, m); };

    auto* pannello = new QWidget(this);
    pannello->setObjectName(QStringLiteral("FKPanel"));
    pannello->setGeometry(0, kAltezza - 30, kLarghezza, 30);
    fkbutton0_ = new QPushButton(QStringLiteral("Esc - Ritorna"), pannello);
    fkbutton0_->setObjectName(QStringLiteral("FKButton_0"));
    fkbutton0_->setGeometry(6, 3, 120, 24);
    fkbutton0_->setAutoDefault(false);
    connect(fkbutton0_, &QPushButton::clicked, this, [this] { reject(); });
    fkbutton1_ = new QPushButton(QStringLiteral("F9 - Registra"), pannello);
    fkbutton1_->setObjectName(QStringLiteral("FKButton_1"));
    // The save button sits at the right edge: 674 - 126 = 548.
    fkbutton1_->setGeometry(kLarghezza - 126, 3, 120, 24);
    fkbutton1_->setAutoDefault(false);
    connect(fkbutton1_, &QPushButton::clicked, this, [this] { RegistraTabelle(); });

    Form_Load();
}

GRID121::~GRID121() {
    // The grid may still hold the focus while the children go: losing it
    // then must not move a cursor in a grid being destroyed.
    editor_->Stato().Sospendi = true;
}

QPushButton* GRID121::FKButton(int indice) const {
    return indice == 0 ? fkbutton0_ : indice == 1 ? fkbutton1_ : nullptr;
}

void GRID121::Form_Load() {
    LibGRID2::StatoEditor& s = editor_->Stato();
    s.Sospendi = true;
    // Column 0 is hidden and holds FLIK; the four visible columns follow it.
    grd_->SetCols(5);
    grd_->SetRows(kRigheMinime + 1);
    LibGRID2::Colonne& c = editor_->ColonneGriglia();
    c = {};
    c[0].TipoCella = QStringLiteral("INVISIBILE");
    struct D {
        const char* intestazione;
        const char* tipo;
        int larghezza;
        int allineamento;
        int font;
        bool solaLettura;
    };
    // The headings the clerk acts on stand on two lines, whole, and the
    // four columns with the vertical scroll bar fit the window's width, so
    // the SIDI column needs no sideways scrolling.
    const D dati[] = {{"Tabella sviluppata", "TEXT", 3200, 1, 9, true},
                      {"Escludi\nla tabella", "CHECK", 1500, 4, 7, false},
                      {"Contratto in\nCooperazione Applicativa", "CHECK", 2500, 4, 7, false},
                      {"Tipologia del servizio\n(SIDI)", "TEXT", 2000, 4, 7, false}};
    for (int i = 0; i < 4; ++i) {
        LibGRID2::ColonnaGriglia& d = c[static_cast<size_t>(i + 1)];
        d.Intestazione = QString::fromLatin1(dati[i].intestazione);
        d.AllineamentoIntestazione = 4;
        d.TipoCella = QString::fromLatin1(dati[i].tipo);
        d.Larghezza = dati[i].larghezza;
        d.AllineamentoCella = dati[i].allineamento;
        d.NomeFont = QStringLiteral("Arial");
        d.DimensioneFont = dati[i].font;
        d.SolaLettura = dati[i].solaLettura;
    }

    const QString percorso = Ambiente::Corrente().SfondoMenu;
    // With a blank path, or a path that is not a file, the pixmap stays null and paintEvent skips
    // the tiling.
    sfondo_ = !percorso.trimmed().isEmpty() && QFileInfo(percorso).isFile() ? QPixmap(percorso) : QPixmap();

    // A failed fill is shown in an error box, and the window still opens.
    try {
        RiempiGriglia();
    } catch (const Dao::DaoError& e) {
        MSS::MsgError(QStringLiteral("Errore: %1").arg(Dao::MotivoPerUfficio(e)));
    }
    s.Sospendi = false;
}

void GRID121::RiempiGriglia() {
    LibGRID2::StatoEditor& s = editor_->Stato();
    const bool sospeso = s.Sospendi;
    s.Sospendi = true;
    // The marks shown and those a save compares with are one read.
    std::vector<Segni> righe;
    // The snapshot covers the three mark types of this staff member; Carica runs Righe within that
    // load.
    caricate_.Inizia(kodip_, {QStringLiteral("E"), QStringLiteral("CCA"), QStringLiteral("AREA")});
    caricate_.Carica(userDB_, [&] { righe = Righe(userDB_, dbLavoro_, kodip_); });
    // The grid is resized on every fill, keeping at least 100 data rows.
    grd_->SetRows(std::max<int>(kRigheMinime, static_cast<int>(righe.size())) + 1);
    LibGRID2::ImpostaGriglia(editor_->FKPic(), *grd_, editor_->ColonneGriglia());
    int r = 1;
    for (const Segni& segno : righe) {
        grd_->SetTextMatrix(r, 0, QString::number(segno.FLIK));
        grd_->SetTextMatrix(r, 1, segno.Descrizione);
        // The CHECK columns are written as "1" or "0". SegniGriglia reads them back through
        // CellPicture, not the text, after FormattaGriglia has run.
        grd_->SetTextMatrix(r, 2, segno.Escludi ? QStringLiteral("1") : QStringLiteral("0"));
        grd_->SetTextMatrix(r, 3, segno.CCA ? QStringLiteral("1") : QStringLiteral("0"));
        grd_->SetTextMatrix(r, 4, segno.Area);
        ++r;
    }
    LibGRID2::FormattaGriglia(editor_->FKPic(), *grd_, editor_->ColonneGriglia());
    s.Sospendi = sospeso;
}

std::vector<GRID121::Segni> GRID121::SegniGriglia() const {
    std::vector<Segni> out;
    for (int r = 1; r < grd_->Rows(); ++r) {
        const QString chiave = grd_->TextMatrix(r, 0);
        // Spare rows past the last run have no key and are skipped.
        if (chiave.isEmpty()) continue;
        Segni s;
        s.FLIK = chiave.toInt();
        s.Descrizione = grd_->TextMatrix(r, 1);
        // A mark counts as set only when the cell's picture is 1.
        s.Escludi = grd_->CellPicture(r, 2) == 1;
        s.CCA = grd_->CellPicture(r, 3) == 1;
        s.Area = grd_->TextMatrix(r, 4);
        out.push_back(std::move(s));
    }
    return out;
}

void GRID121::RegistraTabelle() {
    // The cell being edited is left first, so its value is in the grid before the grid is read.
    editor_->GRD_LeaveCell();
    try {
        // Refused when another window or computer changed the marks since
        // the grid was filled: this save would undo that one.
        const std::vector<Segni> segni = SegniGriglia();
        // A false result means nothing was saved, so the window stays open. RiempiGriglia is
        // passed in as the refill.
        if (!caricate_.RegistraEAvvisa(userDB_, kodip_, [&] { Registra(userDB_, kodip_, segni); }, [&] { RiempiGriglia(); })) return;
    } catch (const Dao::DaoError& e) {
        // Nothing was saved: the window stays, with the operator's marks.
        MSS::MsgError(QStringLiteral("Errore: %1").arg(Dao::MotivoPerUfficio(e)));
        return;
    }
    // The save sound plays and the dialog closes as accepted only after a save has succeeded.
    Libreria::SuonoRegistra();
    accept();
}

// Returns true when the key was handled, so callers can stop passing it on.
bool GRID121::Form_KeyDown(int tasto, Qt::KeyboardModifiers) {
    if (tasto == Qt::Key_Escape) {
        reject();
        return true;
    }
    if (tasto == Qt::Key_F9) {
        RegistraTabelle();
        return true;
    }
    return false;
}

void GRID121::keyPressEvent(QKeyEvent* evento) {
    // Keys pressed on the dialog itself follow the same rules as keys pressed in the grid.
    if (Form_KeyDown(evento->key(), evento->modifiers())) return;
    QDialog::keyPressEvent(evento);
}

void GRID121::paintEvent(QPaintEvent* evento) {
    QDialog::paintEvent(evento);
    QPainter p(this);
    // The background is tiled first, and the frame is drawn over it. 5/15 is 0 in integer
    // division, so the frame starts at 0,0.
    if (!sfondo_.isNull()) p.drawTiledPixmap(rect(), sfondo_);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(QRect(QPoint(5 / kTwipsPerPixel, 5 / kTwipsPerPixel), QPoint(width() - 2, height() - 370 / kTwipsPerPixel)));
}
