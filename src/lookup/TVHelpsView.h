// The tree lookup on screen: the modal dialog that shows TVHelps's tree,
// with the grey bar below it holding the "Esc" button and " - Abbandona -".
// Keys are taken on key-up by the dialog itself (Enter chooses, Esc leaves);
// a click on a node's text opens or closes it, a click on its plus or minus
// box opens or closes it once, a double click chooses.
#pragma once

#include <QDialog>

#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TVHelps;

class TVHelpsView : public QDialog {
    Q_OBJECT
public:
    explicit TVHelpsView(TVHelps& modello, QWidget* parent = nullptr);
    ~TVHelpsView() override;

    // Makes TVHelps::ViewHelp show this dialog.
    static void Installa();

    QTreeWidget* Albero() const;
    QPushButton* BtEsc() const { return btEsc_; }
    QTreeWidgetItem* Elemento(int nodo) const;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void reject() override;

private:
    class Albero_;
    friend class Albero_;

    void costruisci();
    int nodoDi(const QTreeWidgetItem* it) const;

    TVHelps& m_;
    Albero_* tv_ = nullptr;
    QLabel* barra_ = nullptr;
    QPushButton* btEsc_ = nullptr;
    QLabel* fkLabel_ = nullptr;
    std::vector<QTreeWidgetItem*> elementi_;
    bool attivata_ = false;
};
