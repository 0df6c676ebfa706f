// The settlement list window ("Elenco dei LIQ prodotti"): the list of GRID20 in a
// read-only grid, the four views and two orders as option buttons, the
// print button and the close button. Every time the window becomes active
// the groups are rebuilt and the list filled again; a change of view or
// order only reads the list again.
#pragma once

#include "calc/GRID20.h"
#include "calc/LibGRID2.h"

#include <QDialog>

#include <map>
#include <memory>

class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;

class GRID20View : public QDialog {
    Q_OBJECT
public:
    // The list of the run's archives, or the one given.
    explicit GRID20View(QWidget* parent = nullptr, std::unique_ptr<GRID20> modello = {});
    ~GRID20View() override;

    // Shows the window modally, as the menu's service button does.
    static void MostraModale(QWidget* parent);

    // ---- The window's procedures -------------------------------------------
    void Form_Load();
    void Form_Activate();
    void Form_KeyDown(int tasto, Qt::KeyboardModifiers modificatori);
    void Opt1_Click(int indice);
    void B1_Click(int indice);
    void ImpostaColonne();
    void DisegnaCornice();
    void LeggiOpzioni();
    void RiempiGriglia();
    // The masks' font on the grid, its header and its cells.
    void CarattereGriglia();

    // ---- Controls (reached by tests and the menu) ---------------------------
    LibGRID2::GrigliaFlex* GRD() const { return grd_; }
    LibGRID2::EditorGriglia* Editor() const { return editor_; }
    QRadioButton* Opt1(int indice) const;
    QToolButton* B1(int indice) const { return indice == 1 ? b1_ : nullptr; }
    QLabel* Label1() const { return label1_; }
    QPushButton* FKButton(int indice) const { return indice == 0 ? fkbutton0_ : nullptr; }
    GRID20& Modello() const { return *modello_; }
    // The path of the last PDF printed ("" when none).
    const QString& UltimaStampa() const { return ultimaStampa_; }

protected:
    void changeEvent(QEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;
    void paintEvent(QPaintEvent* evento) override;

private:
    // Runs a step of the window; a failure is shown, never thrown through
    // the event loop (the step's transaction is already rolled back).
    template <typename F>
    void Esegui(F&& passo);

    std::unique_ptr<GRID20> modello_;
    LibGRID2::GrigliaFlex* grd_ = nullptr;
    LibGRID2::EditorGriglia* editor_ = nullptr;
    std::map<int, QRadioButton*> opt1_;
    QToolButton* b1_ = nullptr;
    QLabel* label1_ = nullptr;
    QWidget* fkpanel_ = nullptr;
    QPushButton* fkbutton0_ = nullptr;
    QPixmap sfondo_;
    QString ultimaStampa_;
    bool inAttivazione_ = false;
    int occupato_ = 0;
    bool saltaAttivazione_ = false;
};
