// The window bar along the top of the main window: one button per open
// window, its caption whole, the window in use marked.
//
// What it promises: every open window keeps a button the clerk can see and
// click. When the buttons do not fit one row they go on to a second (and a
// third...), and the bar grows by that row inside the main window's layout,
// so the desktop area below it gets smaller and nothing is laid over it: no
// button is hidden behind an overflow arrow and no caption is shortened.
// Buttons never take the keyboard focus, so a click on the bar leaves the
// focus in the field where the clerk was typing.
#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QToolButton;

class BarraFinestre : public QWidget {
    Q_OBJECT
public:
    explicit BarraFinestre(QWidget* parent = nullptr);

    // Empties the bar.
    void Svuota();
    // A button for one window; `premuto` runs when it is clicked.
    QToolButton* Aggiungi(const QString& titolo, bool attiva, std::function<void()> premuto);
    QList<QToolButton*> Pulsanti() const { return pulsanti_; }
    // How many rows the buttons take at the bar's present width.
    int Righe() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int larghezza) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    // Lays the buttons out in rows at `larghezza` (moving them when
    // `sposta`), and gives back the height and the rows taken.
    int disponi(int larghezza, bool sposta, int* righe = nullptr) const;
    int altezzaRiga() const;

    QList<QToolButton*> pulsanti_;
};
