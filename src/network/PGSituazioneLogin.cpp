/*
 * Shows the "Situazione LOGIN" window, which lists who is signed in on the procedure's server.
 * CaricaSituazione reads the server name, the current user and that user's full name from Utenti
 * in the control database, and reads the LOGIN rows of BLOK. It judges all of those rows in one
 * call to PGLibreria::GiudicaAccessi and splits them into this procedure's logins and the server's
 * other logins. Apri loads this data before it makes the window, so a server error shows a message
 * box and opens no window. Registra gives Apri to the menu services, and the window itself only
 * shows the loaded Dati.
 */
#include "network/PGSituazioneLogin.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/MenuBase.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "serverdb/PGLibreria.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {

// Throws SQLSTATE 08003 when the control database is missing or closed, so every reader here fails
// the same way and Apri's catch handles it.
Odbc::Connessione& controllo() {
    auto& c = Ambiente::Corrente().DatabaseControllo;
    if (!c || !c->Aperta()) throw Odbc::Errore(QStringLiteral("08003"), QStringLiteral("database di controllo non aperto"));
    return *c;
}

// A SQL NULL column reads as an empty text.
QString testo(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

}  // namespace

bool PGSituazioneLogin::SessioneAttiva(qint64 id, const QString& server) {
    // The probe of the server layer: a login row without a Connect row is
    // dead, a held lock is alive, and a probe that fails counts as alive.
    return PGLibreria::LoginVivo(id, server);
}

PGSituazioneLogin::Dati PGSituazioneLogin::CaricaSituazione() {
    const Ambiente& a = Ambiente::Corrente();
    Odbc::Connessione& c = controllo();
    Dati d;
    d.NomeServer = PGLibreria::LeggiServerPostGre();
    d.NomeUtente = a.UtenteCorrente;
    d.NomeCompleto = testo(
        c.Scalare(QStringLiteral("SELECT \"NomeCompleto\" FROM \"Utenti\" WHERE \"NomeUtente\" = ? LIMIT 1"), {a.UtenteCorrente}));
    // Rows come in XDate, then XTime order, with ID breaking ties, so both lists keep a stable
    // order.
    const Odbc::Risultato r = c.Interroga(QStringLiteral(
        "SELECT \"ID\", \"Utente\", \"Computer\", \"Procedura\" FROM \"BLOK\" WHERE \"TREK\" = 'LOGIN' ORDER BY \"XDate\", \"XTime\", \"ID\""));
    // The code and each row's Procedura are both uppercased, so a row holding "abc" goes to
    // Elenco1 when the code is "ABC". Every other row, including one with no Procedura, goes to
    // Elenco2.
    const QString codice = Libreria::CodiceProcedura().toUpper();
    // Every login judged at once: a computer renewing its sign of life
    // (the server just restarted) is given its time once for all of them;
    // one gone is listed interrupted this once and removed.
    QList<qint64> ids;
    for (const auto& riga : r.righe) ids << riga[0].toLongLong();
    const QSet<qint64> vivi = PGLibreria::GiudicaAccessi(ids);
    for (const auto& riga : r.righe) {
        QString linea = testo(riga[1]) + QStringLiteral(" (su ") + testo(riga[2]) + QLatin1Char(')');
        // A login missing from the set that GiudicaAccessi returns is shown with the marker, for
        // example "utente (su pc) * INTERROTTO *".
        if (!vivi.contains(riga[0].toLongLong())) linea += QStringLiteral(" * INTERROTTO *");
        (testo(riga[3]).toUpper() == codice ? d.Elenco1 : d.Elenco2) << linea;
    }
    return d;
}

void PGSituazioneLogin::Apri(VRFinestra*& genitore) {
    VRDesktop* desktop = Ambiente::Corrente().DesktopControl;
    // Without a desktop there is nowhere to open the window, so nothing is loaded.
    if (!desktop) return;
    Dati d;
    try {
        // The data is loaded before the window exists, so a failed query leaves no empty window
        // behind.
        d = CaricaSituazione();
    } catch (const Odbc::Errore& e) {
        PGLibreria::ScriviLog(QStringLiteral("PGSituazioneLogin: SQLSTATE %1 %2").arg(e.SqlState(), e.Messaggio()));
        Sistema::MsgBox(QStringLiteral("Errore del server (%1): situazione non disponibile.").arg(e.SqlState()),
                        Sistema::Pulsanti::OK, QStringLiteral("ERRORE!"));
        return;
    }
    auto* f = new PGSituazioneLogin(std::move(d));
    // When the desktop refuses the window, nothing else owns it, so it is deleted here.
    if (!desktop->OpenChildWindow(genitore, f, QString(), QString(), 0)) delete f;
}

void PGSituazioneLogin::Registra() {
    MenuBase::ServiziMenu s = MenuBase::ImpostaServizi({});
    s.SituazioneLoginServer = Apri;
    MenuBase::ImpostaServizi(std::move(s));
}

PGSituazioneLogin::PGSituazioneLogin(Dati dati) : dati_(std::move(dati)) {
    setWindowTitle(QStringLiteral("Situazione LOGIN"));
    // Integer division gives a fixed 646 by 447 pixel window.
    setFixedSize(9690 / 15, 6705 / 15);
    auto* g = new QGridLayout(this);
    // Puts the caption in column 0 and the boxed white value in column 1 of the given row. The
    // grande flag adds the bold, larger font used for the server and user names.
    const auto coppia = [&](int riga, const QString& etichetta, const QString& valore, bool grande) {
        auto* v = new QLabel(valore, this);
        v->setFrameShape(QFrame::Box);
        v->setStyleSheet(grande ? QStringLiteral("background: white; font: bold 13.5pt 'MS Sans Serif';")
                                : QStringLiteral("background: white;"));
        g->addWidget(new QLabel(etichetta, this), riga, 0);
        g->addWidget(v, riga, 1);
    };
    coppia(0, QStringLiteral("Nome server"), dati_.NomeServer, true);
    coppia(1, QStringLiteral("Nome utente"), dati_.NomeUtente, true);
    coppia(2, QStringLiteral("Nome completo"), dati_.NomeCompleto, false);
    auto* t1 = new QLabel(QStringLiteral("Elenco utenti collegati a questa procedura:"), this);
    t1->setStyleSheet(QStringLiteral("color: red;"));
    g->addWidget(t1, 3, 0, 1, 2);
    auto* l1 = new QListWidget(this);
    l1->addItems(dati_.Elenco1);
    g->addWidget(l1, 4, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Elenco utenti collegati al server"), this), 5, 0, 1, 2);
    auto* l2 = new QListWidget(this);
    l2->addItems(dati_.Elenco2);
    g->addWidget(l2, 6, 0, 1, 2);
    // The list of the server's procedures stays empty, as it always did.
    g->addWidget(new QLabel(QStringLiteral("Elenco procedure presenti sul server"), this), 7, 0, 1, 2);
    auto* procedure = new QListWidget(this);
    procedure->setMaximumHeight(40);
    g->addWidget(procedure, 8, 0, 1, 2);
    // The three lists share one background, including the procedures list, which stays empty.
    for (QListWidget* l : {l1, l2, procedure}) l->setStyleSheet(QStringLiteral("background: #C0FFFF;"));
    auto* esci = new QPushButton(QStringLiteral("Esc"), this);
    auto* barra = new QHBoxLayout;
    barra->addWidget(esci);
    barra->addWidget(new QLabel(QStringLiteral("- Abbandona -"), this));
    barra->addStretch();
    g->addLayout(barra, 9, 0, 1, 2);
    // The Esc button and the Escape key both close the window through Chiudi.
    connect(esci, &QPushButton::clicked, this, [this] { Chiudi(); });
}

void PGSituazioneLogin::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        Chiudi();
        return;
    }
    // Other keys go to the base handler.
    QWidget::keyPressEvent(e);
}
