// The read-only view of a staff member's payroll runs "(120)  Dati desunti
// dalla procedura PAXORIA": every run the INPS pay-run collection finds,
// with the service periods and absences it carries, in date order, and
// "TABELLA ESCLUSA" on the runs the staff member's record excludes. A run
// whose rows are not next to each other in date order gets its header row
// each time it comes back.
//
// The rows are display-independent (Righe); the window shows them and
// collects them again each time it becomes active. It holds at least 100
// rows and grows to hold every row. Nothing is written but the work
// archive's collection tables.
#pragma once

#include "calc/LibGRID2.h"
#include "platform/Dao.h"

#include <QDialog>
#include <QString>

#include <vector>

class QPushButton;

class GRID120 : public QDialog {
    Q_OBJECT
public:
    // One grid row: a run's header (key and description, and "TABELLA
    // ESCLUSA" in Nota when excluded), a service period (dates and hours)
    // or an absence ("Assenza: " code and " [NR]" or " [50%]").
    struct Riga {
        QString Chiave;
        QString Tabella;
        QString Dal, Al;
        QString Orario;
        QString Nota;
    };

    // Runs the pay-run collection (all years) into the work archive and
    // gives the rows.
    static std::vector<Riga> Righe(Dao::Database& userDB, Dao::Database& dbLavoro, int kodip);

    // Shows the window for the staff member, modally; returns when it has
    // closed. Uses the run's archives.
    static void ApriForm(int kodip);

    GRID120(Dao::Database& userDB, Dao::Database& dbLavoro, int kodip, QWidget* parent = nullptr);
    ~GRID120() override;

    void Form_Load();
    void Form_Activate();
    void RiempiGriglia();

    LibGRID2::GrigliaFlex* GRD() const { return grd_; }
    LibGRID2::EditorGriglia* Editor() const { return editor_; }
    QPushButton* FKButton(int indice) const { return indice == 0 ? fkbutton0_ : nullptr; }

protected:
    void changeEvent(QEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;
    void paintEvent(QPaintEvent* evento) override;

private:
    void riempiSicuro();

    Dao::Database& userDB_;
    Dao::Database& dbLavoro_;
    int kodip_;
    LibGRID2::GrigliaFlex* grd_ = nullptr;
    LibGRID2::EditorGriglia* editor_ = nullptr;
    QPushButton* fkbutton0_ = nullptr;
    bool inAttivazione_ = false;
    bool inMessaggio_ = false;
    bool saltaAttivazione_ = false;
};
