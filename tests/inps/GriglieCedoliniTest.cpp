// The payroll-run grids of the staff record: the read-only view with its
// header, period and absence rows; the marks window, its save (F9), its
// Esc, rows without a run, more runs than the first 100 rows, and the
// extraction reading the marks saved; actions 403 and 488 from a mask.
#include "inps/GRID120.h"
#include "inps/GRID121.h"

#include "fixtures/ArchivioCampione.h"
#include "inps/AzioniINPS.h"
#include "masks/Customs.h"
#include "masks/SupportoMaschere.h"
#include "platform/Suono.h"
#include "support/ConfrontoImmagini.h"
#include "staff/EstrazioneLIQ.h"
#include "staff/RigheCaricate.h"
#include "staff/TabellaLIQ.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace ArchivioCampione;

// Joining with newlines lets each EXPECT_EQ below print both sides as whole blocks, so a failing
// comparison shows which mark or row differs.
std::string Testo(const QStringList& l) { return l.join(QLatin1Char('\n')).toStdString(); }

// The staff member's marks in the user database, in row order.
QStringList Segni(Dao::Database& db, int kodip) {
    // Only the marks the grid saves (TREK 'E', 'CCA' and 'AREA') are read, in rowid order, that is
    // the order they were written; for example TREK 'CCA', FLIK 102, NumVox 0 and an empty note
    // read as "CCA 102 0 []".
    QStringList out;
    auto rs = db.OpenRecordset(QStringLiteral("SELECT TREK, FLIK, NumVox, Nota FROM LIQ "
                                              "WHERE Kodip = ? AND TREK IN ('E', 'CCA', 'AREA') ORDER BY rowid"),
                               {kodip});
    for (; !rs->Eof(); rs->MoveNext()) {
        // A NULL note reads as "[NULL]" and an empty one as "[]", so the checks can tell a cleared
        // note from a missing one.
        const QVariant nota = rs->Campo(QStringLiteral("Nota"));
        out << QStringLiteral("%1 %2 %3 [%4]")
                   .arg(rs->Testo(QStringLiteral("TREK")), rs->Testo(QStringLiteral("FLIK")),
                        rs->Testo(QStringLiteral("NumVox")), Dao::IsNull(nota) ? QStringLiteral("NULL") : Dao::TestoDi(nota));
    }
    return out;
}

class GriglieCedolini : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the file name of each sound played is kept, so the checks compare "Registra.wav" or
        // "Buz.wav" whatever folder the sound comes from.
        vecchioSuono_ = Suono::ImpostaOsservatore([this](const QString& f) { suoni << QFileInfo(f).fileName(); });
    }
    // The previous observer comes back, so later tests are not recorded into this fixture's list.
    void TearDown() override { Suono::ImpostaOsservatore(vecchioSuono_); }

    // The row of a run in the marks window, 0 when none.
    static int RigaRun(const GRID121& w, int flik) {
        // The scan starts at row 1 because row 0 holds the column headings; column 0 holds the
        // run's FLIK, and the first matching row is returned.
        for (int r = 1; r < w.GRD()->Rows(); ++r)
            if (w.GRD()->TextMatrix(r, 0) == QString::number(flik)) return r;
        return 0;
    }
    // The operator: the cell, then Space on a tick box or typing on text.
    static void Spunta(GRID121& w, int riga, int colonna) {
        // The key goes to the current cell, so row and column must be set before it; in the saves
        // below column 2 gives the 'E' mark and column 3 the 'CCA' mark.
        w.GRD()->SetRow(riga);
        w.GRD()->SetCol(colonna);
        w.Editor()->GRD_KeyPress(Qt::Key_Space);
    }
    static void Scrivi(GRID121& w, int riga, const QString& testo) {
        w.GRD()->SetRow(riga);
        // Column 4 is the free-text column that becomes the 'AREA' mark.
        w.GRD()->SetCol(4);
        // Selecting the text cell must show the editor's text box; the ASSERT only ends this
        // helper, and the test goes on.
        ASSERT_TRUE(w.Editor()->FKTxt()->isVisible());
        // The text is only placed in the editor; a later F9 is what commits it (see the save
        // test).
        w.Editor()->FKTxt()->setText(testo);
    }

    Archivi a;
    // Records every message box shown and answers them as told through Rispondi.
    Registratore registro;
    QStringList suoni;

private:
    Suono::Osservatore vecchioSuono_;
};

TEST_F(GriglieCedolini, ReadOnlyViewShowsRunsPeriodsAbsencesAndExclusions) {
    // The rows are built straight from the two databases, with no window, for kVerdi.
    const std::vector<GRID120::Riga> righe = GRID120::Righe(a.userDB(), a.dbLIQ(), kVerdi);
    QStringList testo;
    for (const GRID120::Riga& r : righe)
        testo << QStringList{r.Chiave, r.Tabella, r.Dal, r.Al, r.Orario, r.Nota}.join(QLatin1Char('|'));
    const QStringList atteso = {
        "301|Elaborazione 2/2018||||",
        "||08/01/2018|30/06/2018|36|",
        "302|Elaborazione 3/2018||||",
        "||08/01/2018|30/06/2018|36|",
        "303|Elaborazione 4/2018||||",
        "||08/01/2018|30/06/2018|36|",
        "304|Elaborazione 5/2018||||",
        "||08/01/2018|15/04/2018|36|",
        // Date order, not run order: run 303 comes back with its absences.
        "303|Elaborazione 4/2018||||",
        "||05/03/2018|06/03/2018||Assenza: 01 [NR]",
        "||12/03/2018|13/03/2018||Assenza: ML [90%]",
        "||25/03/2018|03/04/2018||Assenza: 12 [50%]",
        "306|Elaborazione 6/2018||||TABELLA ESCLUSA",
        "||02/05/2018|31/05/2018|36|",
        "||10/05/2018|10/05/2018||Assenza: 04 [NR]",
    };
    EXPECT_EQ(Testo(testo), Testo(atteso));

    GRID120 w(a.userDB(), a.dbLIQ(), kVerdi);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("(120)  Dati desunti dalla procedura PAXORIA"));
    // The grid keeps 101 rows, a heading and 100 rows, although only 15 are filled.
    EXPECT_EQ(w.GRD()->Rows(), 101);
    // Counting the expected list from 1, row 13 is run 306's heading, row 15 its absence and row
    // 16 the first empty row.
    EXPECT_EQ(w.GRD()->TextMatrix(13, 5), QStringLiteral("TABELLA ESCLUSA"));
    EXPECT_EQ(w.GRD()->TextMatrix(15, 5), QStringLiteral("Assenza: 04 [NR]"));
    EXPECT_EQ(w.GRD()->TextMatrix(16, 1), QString());
}

TEST_F(GriglieCedolini, MarksWindowShowsTheStoredMarks) {
    GRID121 w(a.userDB(), a.dbLIQ(), kRossi);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("(GR121)  Scheda riepilogative delle tabelle interessate"));
    // Five runs still give the fixed 101 rows.
    EXPECT_EQ(w.GRD()->Rows(), 101);
    QStringList runs;
    // Per run: FLIK, description, exclusion tick, CCA tick and area text; run 104 is the excluded
    // one and 105 carries the area "SUPPL".
    for (const GRID121::Segni& s : w.SegniGriglia())
        runs << QStringLiteral("%1 %2 %3 %4 %5").arg(s.FLIK).arg(s.Descrizione).arg(s.Escludi).arg(s.CCA).arg(s.Area);
    EXPECT_EQ(Testo(runs), Testo({"101 Elaborazione 9/2005 0 0 ", "102 Elaborazione 10/2005 0 0 ",
                                  "103 Elaborazione 9/2006 0 0 ", "104 Elaborazione 9/2007 1 0 ",
                                  "105 Elaborazione 9/2008 0 0 SUPPL"}));
    // Rows below the last run show unticked boxes.
    EXPECT_EQ(w.GRD()->CellPicture(50, 2), 0);
    // Runs 101 to 105 sit on rows 1 to 5, so row 4 is run 104, whose exclusion box is ticked.
    EXPECT_EQ(w.GRD()->CellPicture(4, 2), 1);
}

TEST_F(GriglieCedolini, TheMarksWindowShowsWholeHeadingsAndNoSidewaysScrolling) {
    GRID121 w(a.userDB(), a.dbLIQ(), kRossi);
    w.show();
    QApplication::processEvents();
    // A scroll bar maximum of 0 means the columns fit in the window's width.
    EXPECT_EQ(w.GRD()->horizontalScrollBar()->maximum(), 0) << "every column in view";
    for (int c = 1; c <= 4; ++c) {
        const QFontMetrics fm(w.GRD()->item(0, c)->font());
        const QString titolo = w.GRD()->TextMatrix(0, c);
        // Each line of a heading fits its column, the lines fit the row.
        for (const QString& riga : titolo.split(QLatin1Char('\n')))
            EXPECT_LE(fm.horizontalAdvance(riga) + 4, w.GRD()->columnWidth(c)) << riga.toStdString();
        // A heading of n newlines needs n + 1 lines of font height within the heading row.
        EXPECT_LE(fm.height() * titolo.count(QLatin1Char('\n')) + fm.height(), w.GRD()->rowHeight(0)) << titolo.toStdString();
    }
    // The rendered window is compared with the stored reference image.
    EXPECT_TRUE(ConfrontoImmagini::Confronta(w.grab().toImage(), QStringLiteral("staff/immagini/GRID121.png")));
}

TEST_F(GriglieCedolini, F9SavesExactlyWhatTheGridShows) {
    // Marks of another staff member, and of a run no longer collected.
    a.userDB().Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, Nota) VALUES (1, 999, 'CCA', 0, '')"));
    // Bianchi's marks are read before the save to prove the save leaves them as they were.
    const QStringList altri = Segni(a.userDB(), kBianchi);
    GRID121 w(a.userDB(), a.dbLIQ(), kRossi);
    w.show();
    // Starting from the stored marks (104 excluded, 105 with area "SUPPL"), the steps below should
    // leave only run 102's three marks.
    const int r102 = RigaRun(w, 102), r104 = RigaRun(w, 104), r105 = RigaRun(w, 105);
    Spunta(w, r102, 2);
    Spunta(w, r102, 3);
    Spunta(w, r104, 2);        // unticked
    // Ticks and text on a row with no run must save nothing.
    Spunta(w, 50, 2);          // no run on this row
    Scrivi(w, 50, QStringLiteral("NIENTE"));
    Scrivi(w, r105, QString());   // cleared
    // The single quotes check that the text is stored as typed.
    Scrivi(w, r102, QStringLiteral("Area 'X'"));   // left in the editor: F9 commits it
    // F9 goes to the editor's text box, which has the focus while text is typed.
    QTest::keyClick(w.Editor()->FKTxt(), Qt::Key_F9);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(Testo(Segni(a.userDB(), kRossi)), Testo({"E 102 0 []", "CCA 102 0 []", "AREA 102 0 [Area 'X']"}));
    EXPECT_EQ(Testo(Segni(a.userDB(), kBianchi)), Testo(altri));
    // One successful save plays exactly one sound.
    EXPECT_EQ(suoni, QStringList{QStringLiteral("Registra.wav")});
}

// Two windows of one staff member's marks: the save of the one filled
// before the other saved is refused with the message and its question,
// and the other's marks stay; answered Yes, the grid is filled again and
// the save goes over them.
TEST_F(GriglieCedolini, ASaveOverMarksSavedMeanwhileIsRefused) {
    GRID121 primo(a.userDB(), a.dbLIQ(), kRossi);
    GRID121 secondo(a.userDB(), a.dbLIQ(), kRossi);
    primo.show();
    secondo.show();
    // The first window saves a CCA mark on run 102 while the second still holds the marks it
    // loaded before.
    Spunta(primo, RigaRun(primo, 102), 3);
    QTest::keyClick(primo.Editor()->FKTxt(), Qt::Key_F9);
    ASSERT_EQ(primo.result(), QDialog::Accepted);
    const QStringList salvati = Segni(a.userDB(), kRossi);
    Spunta(secondo, RigaRun(secondo, 104), 2);
    QTest::keyClick(secondo.Editor()->FKTxt(), Qt::Key_F9);
    // The second save must fail, show one message and leave the first window's marks in the
    // database.
    EXPECT_NE(secondo.result(), QDialog::Accepted);
    ASSERT_EQ(registro.messaggi.size(), 1u);
    EXPECT_EQ(registro.messaggi[0].testo, RigheCaricate::MessaggioCambiati());
    EXPECT_EQ(Testo(Segni(a.userDB(), kRossi)), Testo(salvati));

    // With Yes, the next F9 reloads the grid from the database: run 102's CCA box now shows the
    // first window's mark.
    registro.Rispondi(Sistema::Risposta::Si);
    QTest::keyClick(secondo.Editor()->FKTxt(), Qt::Key_F9);
    EXPECT_EQ(registro.messaggi.size(), 2u);
    EXPECT_EQ(secondo.GRD()->CellPicture(RigaRun(secondo, 102), 3), 1) << "filled again";
    registro.Rispondi(Sistema::Risposta::OK);
    // The reload dropped the earlier toggle on run 104, so it is made again; this save succeeds
    // without a new message.
    Spunta(secondo, RigaRun(secondo, 104), 2);
    QTest::keyClick(secondo.Editor()->FKTxt(), Qt::Key_F9);
    EXPECT_EQ(secondo.result(), QDialog::Accepted);
    EXPECT_EQ(registro.messaggi.size(), 2u);
    const QStringList dopo = Segni(a.userDB(), kRossi);
    EXPECT_TRUE(dopo.contains("CCA 102 0 []")) << Testo(dopo);
}

TEST_F(GriglieCedolini, EscAndTheLeftButtonSaveNothing) {
    const QStringList prima = Segni(a.userDB(), kRossi);
    // The same edits end once with Esc and once with the left function button.
    for (bool tasto : {true, false}) {
        GRID121 w(a.userDB(), a.dbLIQ(), kRossi);
        w.show();
        Spunta(w, RigaRun(w, 101), 2);
        Spunta(w, RigaRun(w, 104), 2);
        Scrivi(w, RigaRun(w, 103), QStringLiteral("ZZ"));
        if (tasto) QTest::keyClick(w.Editor()->FKTxt(), Qt::Key_Escape);
        else w.FKButton(0)->click();
        EXPECT_EQ(w.result(), QDialog::Rejected);
        EXPECT_EQ(Testo(Segni(a.userDB(), kRossi)), Testo(prima)) << tasto;
    }
    // No sound in either path: neither counts as a save.
    EXPECT_TRUE(suoni.isEmpty());
}

TEST_F(GriglieCedolini, ExtractionReadsTheMarksSetThroughTheGrid) {
    GRID121 w(a.userDB(), a.dbLIQ(), kRossi);
    w.show();
    // Run 104 was stored as excluded, so this toggle takes it back in, while run 105's toggle
    // excludes it.
    Spunta(w, RigaRun(w, 104), 2);   // back in
    Spunta(w, RigaRun(w, 105), 2);   // out
    Spunta(w, RigaRun(w, 103), 3);
    Scrivi(w, RigaRun(w, 103), QStringLiteral("DOC"));
    // The second function button saves, as F9 does.
    w.FKButton(1)->click();

    EstrazioneLIQ::EstraiServizi(a.userDB(), a.dbLIQ(), kRossi, Livello(kRossi), Qualifica(kRossi));
    QStringList servizi;
    for (const RigaLIQ& r : TabellaLIQ(a.dbLIQ()).Seleziona(TabellaLIQ::Filtro().flik(2).trek(QStringLiteral("Serv"))))
        servizi << QStringLiteral("%1 %2 %3").arg(r.DX1.toString(Qt::ISODate), r.CCA.value_or(QString()), r.AreaSIDI.value_or(QString()));
    // Run 103 (9/2006) becomes a service from 2006-09-01 with CCA "SI" and area "DOC"; run 104
    // (9/2007) comes with "NO" and no area; run 105 (9/2008), now excluded, gives no service.
    EXPECT_TRUE(servizi.contains(QStringLiteral("2006-09-01 SI DOC"))) << Testo(servizi);
    EXPECT_TRUE(servizi.contains(QStringLiteral("2007-09-01 NO "))) << Testo(servizi);
    EXPECT_TRUE(servizi.filter(QStringLiteral("2008-09-01")).isEmpty()) << Testo(servizi);
}

TEST_F(GriglieCedolini, TheGridGrowsWithTheRunsAndASaveKeepsEveryMark) {
    constexpr int kMolti = 8, kRuns = 130;
    // One transaction around the 260 inserts.
    a.userDB().BeginTrans();
    for (int i = 0; i < kRuns; ++i) {
        // FLIK runs 2000 to 2129; year and month follow i, so i = 129 gives year 2000 + 10 = 2010,
        // month 129 % 12 + 1 = 10.
        const int flik = 2000 + i;
        a.userDB().Execute(QStringLiteral("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, Descrizione) "
                                          "VALUES (?, 77, 'C', '3', ?, ?, ?)"),
                           {flik, 2000 + i / 12, i % 12 + 1, QStringLiteral("Run %1").arg(flik)});
        a.userDB().Execute(QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3) "
                                          "VALUES (?, ?, 31, ?, ?, 18, 100)"),
                           {flik, kMolti, QStringLiteral("01/%1/%2").arg(i % 12 + 1).arg(2000 + i / 12),
                            QStringLiteral("10/%1/%2").arg(i % 12 + 1).arg(2000 + i / 12)});
    }
    // A stored mark on the last run, which falls past the first 100 rows.
    a.userDB().Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, Nota) VALUES (?, 2129, 'E', 0, '')"), {kMolti});
    a.userDB().CommitTrans();
    GRID121 w(a.userDB(), a.dbLIQ(), kMolti);
    w.show();
    // 130 runs need 131 rows, so the grid grows past its 101 rows.
    EXPECT_EQ(w.GRD()->Rows(), kRuns + 1);
    EXPECT_EQ(RigaRun(w, 2129), kRuns);
    Spunta(w, RigaRun(w, 2000), 3);
    // Saving directly must keep the 'E' mark of row 130 along with the new CCA mark on run 2000.
    w.RegistraTabelle();
    EXPECT_EQ(Testo(Segni(a.userDB(), kMolti)), Testo({"E 2129 0 []", "CCA 2000 0 []"}));
}

// Actions 403 and 488 read the staff code of the mask's field "Kodip".
class AzioniGriglie : public ::testing::Test {
protected:
    void SetUp() override {
        // A one-page mask number 32 whose single field "Kodip" is where the actions read the staff
        // code.
        QJsonObject maschera{{"Number", 32},
                             {"Name", "Scheda"},
                             {"Columns", 40},
                             {"Rows", 5},
                             {"Pages", QJsonArray{QJsonObject{{"Title", "Scheda"}, {"TabCaption", "Scheda"}}}},
                             {"Levels", QJsonArray{QJsonObject{{"Keys", QJsonArray{QJsonObject{{"Key", "Esc"}, {"Caption", "Esci"}}}}}}},
                             {"Fields", QJsonArray{QJsonObject{{"Name", "Kodip"}, {"Row", 1}, {"Column", 2}, {"Length", 5}, {"Move", QJsonArray{1, 1}}}}}};
        QJsonObject progetto{{"Format", "LIQ.prj"}, {"Version", 1}, {"UserDBFile", "/Paxoria/ArkPaxo.mdb"},
                             {"ErrorMsgs", QJsonArray{"Errore"}}, {"Masks", QJsonArray{maschera}}};
        QString errore;
        auto p = MaskLibrary::MaskProject::FromJson(QJsonDocument(progetto).toJson(), &errore);
        ASSERT_TRUE(p) << errore.toStdString();
        MaskLibrary::SetCurrentProject(std::move(p));
        // The procedures currently held under 403, 488 and 479 are kept before RegistraAzioniINPS
        // replaces them, so TearDown can put them back or remove them.
        for (int c : {403, 488, 479}) prima_.emplace_back(c, Customs::ProceduraDi(c));
        RegistraAzioniINPS();
        vecchioSuono_ = Suono::ImpostaOsservatore([this](const QString& f) { suoni << QFileInfo(f).fileName(); });
        m = std::make_unique<Mask>(&vista);
        ASSERT_TRUE(m->VRDataExchange_PostLoad(32));
        m->Form_Activate(1);
        Esegui(*m);
    }
    void TearDown() override {
        // Undone in reverse order of SetUp: mask, sound observer, procedures, then the project.
        m.reset();
        Suono::ImpostaOsservatore(vecchioSuono_);
        for (const auto& [c, p] : prima_) {
            if (p) Customs::RegistraProcedura(c, p);
            else Customs::RimuoviProcedura(c);
        }
        MaskLibrary::SetCurrentProject(nullptr);
    }

    RadiceTemporanea radice;
    Archivi a{radice};
    Registratore registro;
    FakeView vista;
    std::unique_ptr<Mask> m;
    QStringList suoni;

private:
    std::vector<std::pair<int, Customs::Procedura>> prima_;
    Suono::Osservatore vecchioSuono_;
};

TEST_F(AzioniGriglie, OpenTheWindowOfTheStaffMemberInTheField) {
    // A code past 16 bits opens its windows as any other.
    for (const char* codice : {"3", "40501"})
    for (int azione : {403, 488}) {
        SCOPED_TRACE(codice);
        m->SetStrFast(QStringLiteral("Kodip"), QString::fromLatin1(codice));
        QString titolo;
        int righe = 0;
        // Once the window is up, however long it takes to come while the
        // action runs: read it, then Esc. (No window: no title.)
        auto* timer = new QTimer;
        // EseguiCustom blocks while the modal window runs its own loop, so a timer polling every
        // 10 ms is what finds that window, reads it and closes it with Esc.
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w) return;
            timer->stop();
            titolo = w->windowTitle();
            if (auto* g = w->findChild<LibGRID2::GrigliaFlex*>(QStringLiteral("GRD"))) righe = g->Rows();
            QTest::keyClick(w, Qt::Key_Escape);
        });
        timer->start(10);
        Customs::EseguiCustom(*m, azione);
        delete timer;
        EXPECT_TRUE(titolo.startsWith(azione == 403 ? QStringLiteral("(120)") : QStringLiteral("(GR121)"))) << azione;
        // Both windows show the fixed 101 rows for either code.
        EXPECT_EQ(righe, 101) << azione;
    }
    // Esc saved nothing.
    EXPECT_EQ(Testo(Segni(a.userDB(), kVerdi)), Testo({"E 306 0 []"}));
}

TEST_F(AzioniGriglie, AFieldWithoutAStaffCodeOpensNothing) {
    // Empty, not a number, and 4294967296, which is 2 to the power 32.
    for (const char* valore : {"", "abc", "4294967296"}) {
        m->SetStrFast(QStringLiteral("Kodip"), QString::fromLatin1(valore));
        // Cleared for each value, so each must give exactly one buzz of its own.
        suoni.clear();
        Customs::EseguiCustom(*m, 488);
        EXPECT_EQ(suoni, QStringList{QStringLiteral("Buz.wav")}) << valore;
    }
}

}  // namespace
