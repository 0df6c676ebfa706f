/*
 * Builds the "Situazione 'LOGIN'" window. CaricaSituazioneLogin takes one snapshot, into Dati, of
 * the current Ambiente, this computer's name and the users connected to the user's archive. The
 * constructor lays that snapshot out as boxed label pairs and two lists, and Apri hands a new
 * window to the desktop. The shown data is never reloaded while the window is open.
 */
#include "network/SituazioneLogin.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "network/SQLserver.h"

#include <QDate>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTime>

SituazioneLogin::Dati SituazioneLogin::CaricaSituazioneLogin() {
    const Ambiente& a = Ambiente::Corrente();
    Dati d;
    d.LabelGiorno = QLatin1Char(' ') + QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")) +
                    QStringLiteral(", ore ") + QTime::currentTime().toString(QStringLiteral("HH:mm"));
    d.LabelCompLocale = QLatin1Char(' ') + Libreria::NomeComputer();
    // An empty name shows " //" rather than a blank box; LabelSQL below follows the same rule.
    d.LabelServer = a.ComputerArchivio.isEmpty() ? QStringLiteral(" //")
                                                 : QLatin1Char(' ') + a.ComputerArchivio + QStringLiteral("   (contiene il database)");
    d.LabelSQL = a.ServerRete.isEmpty()
                     ? QStringLiteral(" //")
                     : QLatin1Char(' ') + a.ServerRete + QStringLiteral("   (computer su cui e' stato installato il software ServerSQL)");
    d.LabelUtente = QLatin1Char(' ') + a.UtenteCorrente + QStringLiteral("   (") + SQLserver::DescrizioneUtente() + QLatin1Char(')');
    // The writer's names go to List1 and every other connected user goes to List2, each shown in
    // its own list below.
    const auto collegati = SQLserver::ElencaCollegati(a.DBUtente());
    d.List1 = collegati.Scrittore;
    d.List2 = collegati.Altri;
    return d;
}

void SituazioneLogin::Apri(VRFinestra*& genitore) {
    VRDesktop* desktop = Ambiente::Corrente().DesktopControl;
    // With no desktop there is no parent to open into, so nothing is created.
    if (!desktop) return;
    auto* f = new SituazioneLogin;
    // A window the desktop refuses is deleted here, since nothing else holds it.
    if (!desktop->OpenChildWindow(genitore, f, QString(), QString(), 0)) delete f;
}

// dati_ is filled in the initializer list, before the body reads it for every label and list.
SituazioneLogin::SituazioneLogin() : dati_(CaricaSituazioneLogin()) {
    setWindowTitle(QStringLiteral("Situazione 'LOGIN'"));
    setFixedSize(635, 441);   // 9525 x 6615 twips
    auto* g = new QGridLayout(this);
    // Each row puts a boxed caption in column 0 and its boxed value in column 1, at rows 0 to 4.
    const auto coppia = [g](int riga, const QString& etichetta, const QString& valore) {
        auto* e = new QLabel(etichetta);
        auto* v = new QLabel(valore);
        e->setFrameShape(QFrame::Box);
        v->setFrameShape(QFrame::Box);
        g->addWidget(e, riga, 0);
        g->addWidget(v, riga, 1);
    };
    coppia(0, QStringLiteral("  Situazione del giorno:"), dati_.LabelGiorno);
    coppia(1, QStringLiteral("  Nome del computer locale: "), dati_.LabelCompLocale);
    coppia(2, QStringLiteral("  Nome del server:"), dati_.LabelServer);
    coppia(3, QStringLiteral("  Nome del ServerSQL:"), dati_.LabelSQL);
    coppia(4, QStringLiteral("  Utente in visione:"), dati_.LabelUtente);
    auto* titolo = new QLabel(QStringLiteral("Elenco degli utenti collegati contemporaneamente alla procedura"));
    titolo->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    titolo->setAlignment(Qt::AlignCenter);
    g->addWidget(titolo, 5, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Utente attivo in registrazione")), 6, 0, 1, 2);
    auto* l1 = new QListWidget;
    l1->addItems(dati_.List1);
    l1->setMaximumHeight(40);
    l1->setStyleSheet(QStringLiteral("background: #C0FFFF; color: red"));
    g->addWidget(l1, 7, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Utenti attivi solo in lettura e consultazione")), 8, 0, 1, 2);
    auto* l2 = new QListWidget;
    l2->addItems(dati_.List2);
    l2->setStyleSheet(QStringLiteral("background: #C0FFFF"));
    g->addWidget(l2, 9, 0, 1, 2);
    auto* esci = new QPushButton(QStringLiteral(" - Abbandona -"));
    g->addWidget(esci, 10, 0, 1, 2);
    connect(esci, &QPushButton::clicked, this, [this] { Chiudi(); });
}

void SituazioneLogin::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        Chiudi();
        return;
    }
    // Any key other than Esc gets the default QWidget handling.
    QWidget::keyPressEvent(e);
}
