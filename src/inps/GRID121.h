// The summary of a staff member's payroll runs "(GR121)  Scheda
// riepilogative delle tabelle interessate": one row per run the INPS
// pay-run collection finds, with the three marks the operator sets on it:
// the run left out of the service history ('E' rows of LIQ), the run under
// a cooperation contract ('CCA') and the run's SIDI service type ('AREA',
// the text in Nota). The service-history extraction reads these rows.
//
// The rows and the save are display-independent (Righe, Registra); the
// window lays them in a grid with two tick columns and one text column.
// A save rewrites the staff member's three kinds of rows in one transaction
// of the user database: on failure nothing changes. The grid holds every
// run, however many: a save never loses a mark because the run found no
// room on screen. Closing without F9 (Esc, the left button) saves nothing.
#pragma once

#include "calc/LibGRID2.h"
#include "platform/Dao.h"
#include "staff/RigheCaricate.h"

#include <QDialog>
#include <QString>

#include <vector>

class QPushButton;

class GRID121 : public QDialog {
    Q_OBJECT
public:
    // One payroll run and its marks.
    struct Segni {
        int FLIK = 0;
        QString Descrizione;
        bool Escludi = false;
        bool CCA = false;
        QString Area;   // "" none
    };

    // Runs the pay-run collection (all years) into the work archive and
    // gives one row per run, in run-key order, with the marks stored now.
    static std::vector<Segni> Righe(Dao::Database& userDB, Dao::Database& dbLavoro, int kodip);

    // Replaces every 'E', 'CCA' and 'AREA' row of the staff member with the
    // marks given: 'E' rows in the given order, then 'CCA', then 'AREA'
    // (an area typed is stored as typed); FLIK, Kodip, NumVox 0, Nota ""
    // (the area's text for 'AREA'). One transaction.
    static void Registra(Dao::Database& userDB, int kodip, const std::vector<Segni>& segni);

    // Shows the window for the staff member, modally; returns when it has
    // closed. Uses the run's archives.
    static void ApriForm(int kodip);

    GRID121(Dao::Database& userDB, Dao::Database& dbLavoro, int kodip, QWidget* parent = nullptr);
    ~GRID121() override;

    // ---- The window's procedures -------------------------------------------
    void Form_Load();
    void RiempiGriglia();
    // F9 and the right button: commits the cell in edit, saves, plays the
    // save sound and closes. A failure is shown and the window stays; so
    // does a save refused because another window or computer changed the
    // marks since the grid was filled (RigheCaricate), which asks whether
    // to fill the grid again.
    void RegistraTabelle();
    bool Form_KeyDown(int tasto, Qt::KeyboardModifiers modificatori);

    // The marks as the grid shows them now (rows with a run key only).
    std::vector<Segni> SegniGriglia() const;

    LibGRID2::GrigliaFlex* GRD() const { return grd_; }
    LibGRID2::EditorGriglia* Editor() const { return editor_; }
    QPushButton* FKButton(int indice) const;
    int Kodip() const { return kodip_; }

protected:
    void keyPressEvent(QKeyEvent* evento) override;
    void paintEvent(QPaintEvent* evento) override;

private:
    Dao::Database& userDB_;
    Dao::Database& dbLavoro_;
    int kodip_;
    RigheCaricate caricate_;
    LibGRID2::GrigliaFlex* grd_ = nullptr;
    LibGRID2::EditorGriglia* editor_ = nullptr;
    QPushButton* fkbutton0_ = nullptr;
    QPushButton* fkbutton1_ = nullptr;
    QPixmap sfondo_;
};
