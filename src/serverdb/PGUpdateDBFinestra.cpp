/*
 * Builds the modal window shown while the network server's update runs: two version boxes, a list
 * of connected users, a flashing elapsed-seconds line and two progress lists. The constructor lays
 * out the controls and fills the version boxes. The first showEvent starts the timer and queues
 * attiva. attiva points the update's progress callbacks at the lists, runs EseguiAggiornamento,
 * puts the earlier callbacks back, stops the timer and accepts, which ends exec in Mostra. The Esc
 * button or key ends the whole program instead.
 */
#include "serverdb/PGUpdateDBFinestra.h"

#include "frame/Library.h"
#include "platform/Sistema.h"
#include "serverdb/PGLibreria.h"
#include "serverdb/PGUpdateDB.h"

#include <QApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTime>
#include <QTimer>

namespace PGUpdateDB {

Finestra::Finestra() {
    setWindowTitle(QStringLiteral(" Aggiornamento del server di rete della procedura"));
    // Integer division gives a fixed 635 by 441 pixel window.
    setFixedSize(9525 / 15, 6615 / 15);
    // With CustomizeWindowHint only the title bar is drawn, with no close button, so the user can
    // leave only through Esc.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* g = new QGridLayout(this);
    auto* avviso = new QLabel(
        QStringLiteral("ATTENZIONE: e' stata avviata automaticamente la fase di aggiornamento del server di rete della procedura."), this);
    avviso->setStyleSheet(QStringLiteral("color: red; font: bold 9.75pt 'Times New Roman';"));
    g->addWidget(avviso, 0, 0, 1, 2);
    const QString riquadro = QStringLiteral("color: red; border: 1px solid black; font: bold 9pt 'Times New Roman';");
    g->addWidget(new QLabel(QStringLiteral("Versione corrente del programma"), this), 1, 0);
    label1_ = new QLabel(this);
    label1_->setStyleSheet(riquadro);
    label1_->setAlignment(Qt::AlignCenter);
    g->addWidget(label1_, 2, 0);
    g->addWidget(new QLabel(QStringLiteral("Versione  del server-database"), this), 3, 0);
    label4_ = new QLabel(this);
    label4_->setStyleSheet(riquadro);
    label4_->setAlignment(Qt::AlignCenter);
    g->addWidget(label4_, 4, 0);
    g->addWidget(new QLabel(QStringLiteral("Utenti collegati al server"), this), 1, 1);
    list1_ = new QListWidget(this);
    list1_->setStyleSheet(QStringLiteral("background: yellow; font: bold 8.25pt 'MS Sans Serif';"));
    // The user list spans rows 2 to 4 of column 1, beside both version boxes and their captions.
    g->addWidget(list1_, 2, 1, 3, 1);
    label7_ = new QLabel(this);
    label7_->setAlignment(Qt::AlignCenter);
    // The running line is written once the work starts: its room, in its
    // own font, is there from the start, so the lists below stay put.
    label7_->setStyleSheet(QStringLiteral("font: bold 11.25pt 'Arial';"));
    // Polishing applies the style sheet's font first, so fontMetrics measures the bold 11.25pt
    // text and not the default font.
    label7_->ensurePolished();
    label7_->setFixedHeight(label7_->fontMetrics().height() + 4);
    g->addWidget(label7_, 5, 0, 1, 2);
    list2_ = new QListWidget(this);
    list2_->setStyleSheet(QStringLiteral("background: #C0FFFF; font: bold 8.25pt 'Arial';"));
    list3_ = new QListWidget(this);
    list3_->setStyleSheet(QStringLiteral("background: #C0FFFF; font: bold 8.25pt 'Arial';"));
    g->addWidget(list2_, 6, 0);
    g->addWidget(list3_, 6, 1);
    auto* esci = new QPushButton(QStringLiteral("Esc"), this);
    auto* barra = new QHBoxLayout;
    barra->addWidget(esci);
    barra->addWidget(new QLabel(QStringLiteral(" - Abbandona -"), this));
    barra->addStretch();
    g->addLayout(barra, 7, 0, 1, 2);
    connect(esci, &QPushButton::clicked, this, [this] { abbandona(); });
    timer_ = new QTimer(this);
    // 60 ms ticks. The elapsed count is whole seconds since midnight minus the first tick's value:
    // a first tick at 10:00:05 stores 36005 and shows 0, and a tick at 10:01:05 shows 60.
    timer_->setInterval(60);
    connect(timer_, &QTimer::timeout, this, [this] {
        const qint64 ora = QTime::currentTime().msecsSinceStartOfDay() / 1000;
        if (inizio_ == 0) inizio_ = ora;
        auto* r = QRandomGenerator::global();
        // Each tick picks a new random colour, so the line flashes while the work goes on.
        label7_->setStyleSheet(QStringLiteral("font: bold 11.25pt 'Arial'; color: rgb(%1,%2,%3);")
                                   .arg(r->bounded(256))
                                   .arg(r->bounded(256))
                                   .arg(r->bounded(256)));
        label7_->setText(QStringLiteral("Attendere, operazione in corso:  %1").arg(ora - inizio_));
    });
    int db = 0, pr = 0, server = 0;
    QString versione;
    // The first box shows the db number, " / " and the version text this call returns through its
    // reference arguments.
    LeggiVersioniModello(db, pr, versione);
    label1_->setText(QString::number(db) + QStringLiteral(" / ") + versione);
    LeggiPostGreDbInfo(server);
    label4_->setText(QString::number(server) + QStringLiteral(" / "));
}

// exec blocks until attiva accepts. The dialog lives on the stack, so its result is read before it
// is destroyed.
bool Finestra::Mostra() {
    Finestra f;
    f.exec();
    return f.Completato();
}

void Finestra::Registra() {
    // Without a QApplication (a console run, or no application at all, where qobject_cast gets
    // null), the update runs without any window.
    ImpostaFinestra([] { return qobject_cast<QApplication*>(QCoreApplication::instance()) ? Mostra() : EseguiAggiornamento(); });
}

void Finestra::aggiungi(QListWidget* l, const QString& t) {
    l->addItem(t);
    // Selecting the newest row keeps the latest line in view.
    l->setCurrentRow(l->count() - 1);
}

void Finestra::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Showing the window again must not start a second update.
    if (avviato_) return;
    avviato_ = true;
    timer_->start();
    // Deferring to the event loop lets the show finish before the blocking update starts.
    QTimer::singleShot(0, this, [this] { attiva(); });
}

void Finestra::attiva() {
    Avanzamento a;
    a.List1 = [this](const QString& t) { aggiungi(list1_, t); };
    a.List2 = [this](const QString& t) { aggiungi(list2_, t); };
    a.List3 = [this](const QString& t) { aggiungi(list3_, t); };
    a.SvuotaList3 = [this] { list3_->clear(); };
    // The callback set this returns is put back on both exits, so the update no longer writes into
    // this dialog's lists after it closes.
    const Avanzamento prima = ImpostaAvanzamento(a);
    try {
        completato_ = EseguiAggiornamento();
    } catch (...) {
        ImpostaAvanzamento(prima);
        timer_->stop();
        // The timer is stopped before the exception goes on out of the queued call.
        throw;
    }
    ImpostaAvanzamento(prima);
    timer_->stop();
    // The window closes even when the update reports failure. Mostra then returns that false.
    accept();
}

void Finestra::abbandona() {
    // Leaving before the end: the server is as it was (the rebuild is one
    // transaction), and the program ends.
    Library::ExitDesktop();
    Sistema::TerminaProgramma(1);
}

void Finestra::keyPressEvent(QKeyEvent* e) {
    // Escape is taken here because QDialog's default handling would reject the window, and Mostra
    // would then return while the program kept running.
    if (e->key() == Qt::Key_Escape) {
        abbandona();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace PGUpdateDB
