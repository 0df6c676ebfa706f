/*
 * Lets an administrator name the computer whose file-share registry the program uses, and shows
 * who is connected to the working archive. The constructor builds a fixed grid and calls
 * MostraSituazioneRete, which reads the name from the settings and fills List1 with the writer and
 * List2 with the others; only then are they copied into the two lists. The button's handler first
 * checks through SQLserverAttivo that the named registry opens, then writes the setting and copies
 * the users. Only a true result ends the program through Library::ExitDesktop.
 */
#include "network/ModulettoRete.h"

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "network/SQLserver.h"
#include "platform/Dao.h"

#include <QDate>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

// An empty path, or one that is not a regular file, is turned into the same DaoError an opening
// would throw, so a single catch reports every failure.
bool ModulettoRete::SQLserverAttivo(const QString& server, QString& errore) {
    try {
        const QString percorso = SQLserver::PercorsoRegistro(server);
        if (percorso.isEmpty() || !QFileInfo(percorso).isFile())
            throw Dao::DaoError(Dao::ErrFileNonTrovato,
                                QStringLiteral("Il registro di %1 non e' raggiungibile").arg(server));
        Dao::ModoApertura modo;
        modo.soloLettura = true;
        // Opened read-only: the check must never create or change the registry it looks at.
        auto db = Dao::Database::ApriSQLite(percorso, modo);
        // The count is thrown away; the query only proves that the file is a database holding an
        // SQLserver table.
        db->Scalare(QStringLiteral("SELECT COUNT(*) FROM SQLserver"));
        db->Close();
        errore.clear();
        return true;
    } catch (const Dao::DaoError& e) {
        // The text takes the form "<number>: <description>". A missing file, for example, gives
        // the ErrFileNonTrovato number, a colon and the message built above.
        errore = QString::number(e.Number()).trimmed() + QStringLiteral(": ") + e.Description();
        return false;
    }
}

ModulettoRete::ModulettoRete() {
    setWindowTitle(QStringLiteral("Server di rete della procedura"));
    setFixedSize(635, 441);
    auto* g = new QGridLayout(this);
    auto* spiega = new QLabel(QStringLiteral("In questa finestra e' possibile specificare il nome del computer che funge "
                                             "da server di rete per questa procedura applicativa."));
    spiega->setWordWrap(true);
    g->addWidget(spiega, 0, 0, 1, 3);
    auto* etichetta = new QLabel(QStringLiteral("Nome del computer su cui e' installato 'SQLserver'.................."));
    etichetta->setStyleSheet(QStringLiteral("font-weight: bold"));
    g->addWidget(etichetta, 1, 0, 1, 2);
    nomeServer_ = new QLineEdit;
    g->addWidget(nomeServer_, 1, 2);
    collega_ = new QPushButton(QStringLiteral(" Collega il server"));
    g->addWidget(collega_, 2, 2);
    auto* versione = new QLabel(QStringLiteral("(Varnelo in rete 1^ versione)"));
    versione->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    g->addWidget(versione, 2, 0, 1, 2);
    errore_ = new QLabel;
    g->addWidget(errore_, 3, 0, 1, 3);
    auto* titolo = new QLabel(QStringLiteral("Elenco degli utenti collegati contemporaneamente alla procedura"));
    titolo->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    titolo->setAlignment(Qt::AlignCenter);
    g->addWidget(titolo, 4, 0, 1, 3);
    giorno_ = new QLabel;
    locale_ = new QLabel;
    server_ = new QLabel;
    for (QLabel* l : {giorno_, locale_, server_}) l->setFrameShape(QFrame::Box);
    g->addWidget(giorno_, 5, 0);
    g->addWidget(locale_, 5, 1);
    g->addWidget(server_, 5, 2);
    g->addWidget(new QLabel(QStringLiteral("Utente abilitato in registrazione")), 6, 0, 1, 3);
    auto* l1 = new QListWidget;
    l1->setMaximumHeight(40);
    g->addWidget(l1, 7, 0, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Utenti abilitati solo in lettura e consultazione")), 8, 0, 1, 3);
    auto* l2 = new QListWidget;
    g->addWidget(l2, 9, 0, 1, 3);
    auto* esci = new QPushButton(QStringLiteral(" - Abbandona -"));
    g->addWidget(esci, 10, 0, 1, 3);
    // Must run before the two addItems calls below, because it is what fills List1 and List2.
    MostraSituazioneRete();
    l1->addItems(List1);
    l2->addItems(List2);
    connect(esci, &QPushButton::clicked, this, [this] { Chiudi(); });
    connect(collega_, &QPushButton::clicked, this, [this] {
        // A true result means the setting was written, so the program ends and the new server
        // counts from the next start.
        if (CollegaServer_Click()) Library::ExitDesktop();
    });
}

void ModulettoRete::MostraSituazioneRete() {
    const Ambiente& a = Ambiente::Corrente();
    QString nome;
    Libreria::LeggiIni(QStringLiteral("Rete"), QStringLiteral("SQL"), nome);
    nomeServer_->setText(nome.trimmed());
    giorno_->setText(QStringLiteral("Situazione del giorno: ") + QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    locale_->setText(QStringLiteral("Computer locale: ") + Libreria::NomeComputer());
    // With no server set, the label shows "//" instead of an empty value.
    server_->setText(QStringLiteral("Server: ") + (nome.trimmed().isEmpty() ? QStringLiteral("//") : nome.trimmed()));
    try {
        // A failing archive leaves List1 and List2 as they were, so the lists simply stay empty.
        const auto collegati = SQLserver::ElencaCollegati(a.DBUtente());
        List1 = collegati.Scrittore;
        List2 = collegati.Altri;
    } catch (const Dao::DaoError&) {
        // No working archive open: nobody to list.
    }
    // Only the DirittoA00 right enables the button.
    collega_->setEnabled(a.DirittoA00);
}

bool ModulettoRete::CollegaServer_Click() {
    // Checked again here because the handler can be called directly, not only through the enabled
    // button.
    if (!Ambiente::Corrente().DirittoA00) return false;
    // Stored trimmed and in capitals; for example " srv01 " becomes "SRV01".
    const QString n = nomeServer_->text().trimmed().toUpper();
    const QString file = Libreria::FileVarneloIni();
    QString errore;
    bool scritto = true;
    // An empty name clears the setting without any check and leaves errore empty.
    if (n.isEmpty()) {
        scritto = Libreria::ScriviImpostazione(QStringLiteral("RETE"), QStringLiteral("SQL"), QString(), file);
    } else if (SQLserverAttivo(n, errore)) {
        scritto = Libreria::ScriviImpostazione(QStringLiteral("RETE"), QStringLiteral("SQL"), n, file);
    }
    if (!errore.isEmpty()) {
        errore_->setText(QStringLiteral("Errore ") + errore);
        return false;
    }
    // The program ends only for a name it will find at its next start:
    // a settings file that did not take it is said, and the program goes on.
    if (!scritto) {
        errore_->setText(QStringLiteral("Errore: %1 non si puo' scrivere, controllarne i permessi.").arg(QFileInfo(file).fileName()));
        return false;
    }
    try {
        SQLserver::AllineaUtentiServer();
    } catch (const std::exception&) {
        // The registry chosen at this run's start no longer answers: the
        // users are copied at the next change of password.
    }
    return true;
}

QString ModulettoRete::Errore() const { return errore_->text(); }
QString ModulettoRete::LabelServer() const { return server_->text(); }

void ModulettoRete::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // Esc closes the window like the Abbandona button; every other key keeps the default
        // handling.
        Chiudi();
        return;
    }
    QWidget::keyPressEvent(e);
}
