// The window of the server's structure update: the program's version and
// the server's, the users logged in to the procedure, the elapsed time, the
// progress lines and the table in hand. Its first activation runs the whole
// update (PGUpdateDB::EseguiAggiornamento) and closes it; leaving it before
// the end ends the program, with the server as it was.
#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QTimer;

namespace PGUpdateDB {

class Finestra : public QDialog {
public:
    Finestra();
    // Shows the window modally; true when the update was completed.
    static bool Mostra();
    // Installs the window as the update's display.
    static void Registra();

    bool Completato() const { return completato_; }
    // Controls (tests).
    QLabel* Label1() const { return label1_; }
    QLabel* Label4() const { return label4_; }
    QListWidget* List1() const { return list1_; }
    QListWidget* List2() const { return list2_; }

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void attiva();
    void abbandona();
    void aggiungi(QListWidget* l, const QString& t);

    QLabel* label1_ = nullptr;
    QLabel* label4_ = nullptr;
    QLabel* label7_ = nullptr;
    QListWidget* list1_ = nullptr;
    QListWidget* list2_ = nullptr;
    QListWidget* list3_ = nullptr;
    QTimer* timer_ = nullptr;
    qint64 inizio_ = 0;
    bool avviato_ = false;
    bool completato_ = false;
};

}  // namespace PGUpdateDB
