// Test support for the mask engine: a fake window that records what the
// mask asked for, a small project with a user archive of its own, and the
// scripted input (keys, typing) that drives a mask the way an operator does.
#pragma once

#include "frame/Ambiente.h"
#include "masks/Customs.h"
#include "masks/Mask.h"
#include "masks/MaskView.h"
#include "platform/MaskLibrary.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <vector>

class FakeView : public MaskView {
public:
    QStringList suoni;
    int beep = 0;
    int funzioneTerminata = -1;
    bool scaricata = false;
    bool chiusuraProgetto = false;
    bool abilitata = true;
    bool attiva = true;
    bool apreHelp = true;
    int helpAperti = 0;
    int faq = 0;
    QStringList video;
    int ridisegni = 0;
    std::vector<int> etichetteRidisegnate;
    MaskWindowMetrics metriche;
    bool metricheProprie = false;

    void PlaySound(const QString& p) override { suoni << QFileInfo(p).fileName(); }
    void Beep() override { ++beep; }
    void FunctionEnded(int fid) override { funzioneTerminata = fid; }
    bool ClosingProject() const override { return chiusuraProgetto; }
    void Unloaded() override { scaricata = true; }
    bool WindowEnabled() const override { return abilitata; }
    bool IsActiveWindow() const override { return attiva; }
    bool OpenHelpWindow(Mask&) override {
        ++helpAperti;
        return apreHelp;
    }
    void ShowFAQ(Mask&, bool) override { ++faq; }
    void PlayVideo(const QString&, const QString& f) override { video << f; }
    void RefreshMaskBox() override { ++ridisegni; }
    void LabelChanged(int l) override { etichetteRidisegnate.push_back(l); }
    MaskWindowMetrics Metrics(const Mask& m) const override {
        return metricheProprie ? metriche : MaskView::Metrics(m);
    }
};

// Lets the queued action of a mask run.
inline void Esegui(Mask& m) {
    for (int i = 0; i < 20 && m.ActionQueued(); ++i) QCoreApplication::processEvents();
}

inline Mask::PortAnswer Tasto(Mask& m, int key, int shift = 0) {
    const Mask::PortAnswer a = m.VRInputPort_KeyDown(key, shift);
    m.VRInputPort_KeyUp(key, shift);
    Esegui(m);
    return a;
}

// Types text into the focused field as the text box would: each character
// goes through the mask's key filter and, when it survives, into the box at
// the caret.
inline void Scrivi(Mask& m, const QString& testo) {
    ASSERT_EQ(m.Focus(), Mask::FocusKind::Field);
    const int c = m.FocusControl();
    for (QChar ch : testo) {
        // A plain key reaches the text box through the input port.
        EXPECT_EQ(m.VRInputPort_KeyDown(65, 0), Mask::PortAnswer::Pass);
        int k = ch.unicode();
        m.StrField_KeyPress(c, k);
        if (k == 0) continue;
        const Mask::FieldBox& b = m.Box(c);
        const QString nuovo = b.Text.left(b.SelStart) + QChar(k) + b.Text.mid(b.SelStart);
        m.StrField_Change(c, nuovo, b.SelStart + 1);
    }
}

// Replaces the focused box's text (select all and type over it).
inline void Sostituisci(Mask& m, const QString& testo) {
    ASSERT_EQ(m.Focus(), Mask::FocusKind::Field);
    m.StrField_Change(m.FocusControl(), QString(), 0);
    Scrivi(m, testo);
}

inline QString CampoCorrente(const Mask& m) {
    const ObjRef& a = m.ActiveObject();
    return a.ObjType == 1 ? m.StrTags().at(static_cast<size_t>(a.ObjIdx - 1)).Name : QString();
}

inline QString TestoCampo(const Mask& m, const QString& nome) {
    for (size_t i = 0; i < m.StrTags().size(); ++i) {
        if (m.StrTags()[i].Name == nome) return m.Box(m.StrTags()[i].ControlIndex).Text;
    }
    return QStringLiteral("<nessun campo>");
}

// A suite root with the test project current, a user archive holding the
// tables the test masks bind, and a recorder of message boxes.
class MaskFixture : public ::testing::Test {
protected:
    void SetUp() override {
        QString errore;
        auto p = MaskLibrary::MaskProject::FromFile(QStringLiteral(LIQ_SOURCE_DIR "/tests/masks/ProgettoProva.json"), &errore);
        ASSERT_TRUE(p) << errore.toStdString();
        MaskLibrary::SetCurrentProject(std::move(p));
        Dao::ModoApertura modo;
        modo.crea = true;
        radice_.env().UserDB = Dao::Database::ApriSQLite(radice_.percorso(QStringLiteral("utente.mdb")), modo);
        db().EseguiScript(QStringLiteral(
            "CREATE TABLE Persone (Codice TEXT(6) COLLATE NOCASE, Anno SHORT, Nome TEXT(20), Nascita DATETIME,"
            " Importo CURRENCY, Attivo TEXT(2), Nota TEXT(30), Ore DOUBLE);"
            "CREATE TABLE XTabCat (STCode1 TEXT(3) COLLATE NOCASE, STDesc TEXT(40));"
            "INSERT INTO XTabCat VALUES ('AB', 'Categoria AB');"
            "INSERT INTO XTabCat VALUES ('CD', 'Categoria CD');"
            "INSERT INTO Persone VALUES ('ROSSI', 1950, 'Mario Rossi', '1950-03-04', 1234.5, 'SI', 'nota', 36);"));
        radice_.env().DatiScuola.NomePreside = QStringLiteral("Anna Bianchi");
        radice_.env().DatiScuola.NomeSegretario = QStringLiteral("Luca Verdi");
        // The actions the test masks carry do nothing unless a test says so.
        for (int c : {5, 375, 392, 393, 394, 395, 396, 397, 398, 399}) Registra(c, [](Mask&) {});
    }

    void TearDown() override {
        for (auto it = prima_.rbegin(); it != prima_.rend(); ++it) Customs::RegistraProcedura(it->first, it->second);
        MaskLibrary::SetCurrentProject(nullptr);
    }

    // Binds a test procedure to an action number for this test only.
    void Registra(int codice, Customs::Procedura p) {
        prima_.emplace_back(codice, Customs::ProceduraDi(codice));
        ASSERT_TRUE(Customs::RegistraProcedura(codice, std::move(p)));
    }

    // Opens mask `codice` and lets its first action enter the first field.
    std::unique_ptr<Mask> Apri(int codice, FakeView* v = nullptr) {
        auto m = std::make_unique<Mask>(v ? v : &vista);
        EXPECT_TRUE(m->VRDataExchange_PostLoad(codice));
        m->Form_Activate(1);
        Esegui(*m);
        return m;
    }

    Dao::Database& db() { return *radice_.env().UserDB; }
    Ambiente& env() { return radice_.env(); }

    RadiceTemporanea radice_;
    Registratore registro;
    FakeView vista;

private:
    std::vector<std::pair<int, Customs::Procedura>> prima_;
};
