// The server layer's login and lock rows (the control database's BLOK and
// Connect): who is alive, the rows of those who are not, and the
// procedure's lock rows, each tied to the sign of life of the run that
// holds it (see interno::kChiaviPresenza), kept on the run's watched
// session (PGLibreriaSorveglianza.cpp).
#include "serverdb/PGLibreria.h"

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "serverdb/PGLibreriaInterno.h"
#include "serverdb/PGPelmatro.h"

namespace PGLibreria {

using namespace interno;

namespace {

// The rows `dove` picks go with their Connect rows, in one statement; the
// signs of life this run held on them are given back. Their IDs come back.
QVariantList cancellaRighe(Odbc::Connessione& c, const QString& dove, const QVariantList& parametri) {
    const Odbc::Risultato r =
        c.Interroga(QStringLiteral("WITH d AS (DELETE FROM \"BLOK\" WHERE %1 RETURNING \"ID\"), "
                                   "x AS (DELETE FROM \"Connect\" WHERE \"BlokID\" IN (SELECT \"ID\" FROM d)) SELECT \"ID\" FROM d")
                        .arg(dove),
                    parametri);
    QVariantList id;
    for (const auto& riga : r.righe) {
        id << riga[0];
        // Given back only when this session holds it: no warning, and
        // nobody else's.
        restituisciPresenza(c, riga[0].toLongLong());
    }
    return id;
}

// The scratch database of this procedure's restore, when no TOTALE row of
// the procedure is left: a restore that was killed left it, with the
// set's personal data, and nobody is restoring now.
void eliminaProvaRimasta() {
    Odbc::Connessione& c = controllo();
    if (!c.Scalare(QStringLiteral("SELECT 1 FROM \"BLOK\" WHERE \"TREK\"='LOCK' AND \"BLK\"='TOTALE' AND \"Procedura\"=? LIMIT 1"),
                   {procedura()})
             .isNull())
        return;
    const QString prova = QStringLiteral("RST") + PGPelmatro::NomeDataBaseServer(Libreria::CodiceProcedura());
    if (c.Scalare(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {prova}).isNull()) return;
    // DROP DATABASE runs outside any transaction.
    const SulControllo admin(QString(), 3);
    admin->Esegui(QStringLiteral("DROP DATABASE IF EXISTS ") + Dao::Database::Identificatore(prova));
    ScriviLog(QStringLiteral("Eliminato il database di prova %1 lasciato da un ripristino interrotto").arg(prova));
}

}  // namespace

bool ControlloConnessioniAttive(const QString& server) {
    try {
        // A probe that cannot be had answers "somebody alive" even with
        // no rows to probe.
        const SulControllo sonda(server, 3);
        const Odbc::Risultato righe = controllo().Interroga(QStringLiteral("SELECT \"BlokID\" FROM \"Connect\" ORDER BY \"BlokID\""));
        QList<qint64> ids;
        for (const auto& r : righe.righe)
            if (!r[0].isNull()) ids << r[0].toLongLong();
        // One held is enough; all of them free are waited for together, so
        // that a computer renewing its session (the server just restarted,
        // its session ended) is not taken for gone.
        return !righeVive(*sonda, ids, true).isEmpty();
    } catch (const std::exception&) {
        // A probe that cannot answer counts as somebody alive: nothing is cleaned.
        return true;
    }
}

bool LoginVivo(qint64 blokId, const QString& server) { return LoginVivi({blokId}, server).contains(blokId); }

QSet<qint64> LoginVivi(const QList<qint64>& blokId, const QString& server) {
    if (blokId.isEmpty()) return {};
    try {
        QStringList testi;
        for (const qint64 id : blokId) testi << QString::number(id);
        // A login without its Connect row has no sign of life to wait for.
        const Odbc::Risultato conConnect =
            controllo().Interroga(QStringLiteral("SELECT DISTINCT \"BlokID\" FROM \"Connect\" WHERE \"BlokID\" = ANY (CAST(? AS integer[]))"),
                                  {QLatin1Char('{') + testi.join(QLatin1Char(',')) + QLatin1Char('}')});
        QList<qint64> daProvare;
        for (const auto& r : conConnect.righe)
            if (!r[0].isNull()) daProvare << r[0].toLongLong();
        const SulControllo sonda(server, 3);
        return righeVive(*sonda, daProvare);
    } catch (const std::exception&) {
        return QSet<qint64>(blokId.begin(), blokId.end());
    }
}

void PulisciConnessioniScadute() {
    if (ControlloConnessioniAttive()) return;
    Odbc::Connessione& c = controllo();
    Odbc::InTransazione(c, [&] {
        c.Esegui(QStringLiteral("DELETE FROM \"BLOK\""));
        c.Esegui(QStringLiteral("DELETE FROM \"Connect\""));
    });
}

void PulisciBlocchiScaduti() {
    try {
        Odbc::Connessione& c = controllo();
        const SulControllo sonda(QString(), 3);
        // Only a lock row tied to its holder can be known dead; one without
        // a Connect row waits for the cleanup of a start with nobody alive.
        const Odbc::Risultato r = c.Interroga(
            QStringLiteral("SELECT b.\"ID\", b.\"BLK\", b.\"Computer\", b.\"Utente\", b.\"Procedura\" FROM \"BLOK\" b WHERE b.\"TREK\"='LOCK' "
                           "AND EXISTS (SELECT 1 FROM \"Connect\" x WHERE x.\"BlokID\" = b.\"ID\") ORDER BY b.\"ID\""));
        QList<qint64> ids;
        for (const auto& riga : r.righe) ids << riga[0].toLongLong();
        const QSet<qint64> vivi = righeVive(*sonda, ids);
        for (const auto& riga : r.righe) {
            if (vivi.contains(riga[0].toLongLong())) continue;
            // Its holder is gone: the row goes, with its Connect row.
            if (cancellaRighe(c, QStringLiteral("\"ID\" = CAST(? AS integer) AND \"TREK\"='LOCK'"), {riga[0]}).isEmpty()) continue;
            ScriviLog(QStringLiteral("Tolto il blocco %1 della procedura %2, lasciato da %3 sul computer %4 che non e' piu' collegato")
                          .arg(riga[1].toString(), riga[4].toString(), riga[3].toString(), riga[2].toString()));
        }
        eliminaProvaRimasta();
    } catch (const Odbc::Errore& e) {
        // Nothing known dead is touched: the next start tries again.
        registraErrore(QStringLiteral("PulisciBlocchiScaduti"), e);
    }
}

bool AltriUtentiCollegati() {
    return controllo()
               .Scalare(QStringLiteral("SELECT count(*) FROM \"BLOK\" WHERE \"TREK\"='LOGIN' AND \"Procedura\"=?"), {procedura()})
               .toLongLong() > 1;
}

QStringList AltriCollegati() {
    const Odbc::Risultato r = controllo().Interroga(
        QStringLiteral("SELECT \"ID\", \"Utente\", \"Computer\" FROM \"BLOK\" WHERE \"TREK\"='LOGIN' AND \"Procedura\"=? "
                       "AND NOT (\"Computer\" = ? AND \"Utente\" = ?) ORDER BY \"XDate\", \"XTime\", \"ID\""),
        {procedura(), computer(), Ambiente::Corrente().UtenteCorrente});
    // Judged together: one wait, when some are free, for all of them.
    QList<qint64> ids;
    for (const auto& riga : r.righe) ids << riga[0].toLongLong();
    const QSet<qint64> vivi = LoginVivi(ids);
    QStringList chi;
    for (const auto& riga : r.righe)
        chi << riga[1].toString() + QStringLiteral(" (su ") + riga[2].toString() + QLatin1Char(')') +
                   (vivi.contains(riga[0].toLongLong()) ? QString() : QStringLiteral(" * INTERROTTO *"));
    return chi;
}

bool VerificaServerOccupato(const QString& operazione) {
    if (!AltriUtentiCollegati()) return true;
    const QStringList chi = AltriCollegati();
    QString testo = QStringLiteral("Impossibile eseguire %1: alla procedura sono collegati anche\n%2\n\n"
                                   "Chiudere il programma sugli altri computer e riprovare.")
                        .arg(operazione, chi.isEmpty() ? QStringLiteral("un altro accesso di questo computer") : chi.join(QLatin1Char('\n')));
    if (chi.join(QString()).contains(QStringLiteral("* INTERROTTO *")))
        testo += QStringLiteral("\nUn accesso * INTERROTTO * e' di un computer che si e' fermato senza uscire: si toglie al primo "
                                "avvio del programma con nessun altro computer collegato.");
    ScriviLog(QStringLiteral("Server occupato per %1: %2").arg(operazione, chi.join(QStringLiteral(", "))));
    Sistema::MsgBox(testo, Sistema::Pulsanti::OK, QStringLiteral("Server occupato"), Sistema::Icona::Attenzione);
    return false;
}

void BloccaProcedura(const QString& risorsa) {
    const QString r = risorsa.toUpper();
    const QVariantList chi{computer(), Ambiente::Corrente().UtenteCorrente, procedura(), r};
    Odbc::Connessione& c = controllo();
    // The row, its Connect row and this run's sign of life on it before
    // the commit: no probe ever sees the row before it is alive. The sign
    // of life is the watched session's, which the run keeps through server
    // restarts and a session ended, as its login's; a run that dies frees
    // it, and the next start or restore elsewhere clears the row
    // (PulisciBlocchiScaduti).
    qint64 id = 0;
    bool preso = false;
    try {
        Odbc::InTransazione(c, [&] {
            QVariant riga = c.Scalare(QStringLiteral("SELECT \"ID\" FROM \"BLOK\" WHERE \"TREK\"='LOCK' AND \"Computer\"=? AND \"Utente\"=? "
                                                     "AND \"Procedura\"=? AND \"BLK\"=? ORDER BY \"ID\" LIMIT 1"),
                                      chi);
            if (riga.isNull())
                riga = c.Scalare(QStringLiteral("WITH ") + QLatin1String(kScriviRigaBlocco), chi);
            else
                c.Esegui(QStringLiteral("INSERT INTO \"Connect\" (\"BlokID\") SELECT CAST(? AS integer) "
                                        "WHERE NOT EXISTS (SELECT 1 FROM \"Connect\" WHERE \"BlokID\" = CAST(? AS integer))"),
                         {riga, riga});
            id = riga.toLongLong();
            // Taken once: a second call of the same run holds it already.
            // A row this computer's user left from an earlier run whose
            // holder is alive elsewhere (the same user on the same computer
            // twice) is that run's: refused, nothing written.
            preso = prendiBloccoSullaSessione(id);
        });
    } catch (...) {
        if (preso) rilasciaBlocco(id);
        throw;
    }
    tieniBlocco(id, r);
}

void SbloccaProcedura(const QString& risorsa, bool oltre) {
    if (!Ambiente::Corrente().ReteV2) return;
    const QString op = oltre ? QStringLiteral(">=") : QStringLiteral("=");
    Odbc::Connessione& c = controllo();
    const Odbc::Risultato r = c.Interroga(QStringLiteral("SELECT \"ID\", \"BLK\" FROM \"BLOK\" WHERE \"TREK\"='LOCK' AND \"Computer\"=? "
                                                         "AND \"Utente\"=? AND \"Procedura\"=? AND \"BLK\" %1 ? ORDER BY \"ID\" LIMIT 1")
                                              .arg(op),
                                          {computer(), Ambiente::Corrente().UtenteCorrente, procedura(), risorsa.toUpper()});
    if (r.righe.empty()) {
        // Nothing of this run's: a lock lost meanwhile is forgotten with it.
        dimenticaBlocco(0, risorsa.toUpper());
        return;
    }
    const qint64 id = r.righe[0][0].toLongLong();
    // The watch lets it go first, or it would write it again.
    dimenticaBlocco(id, r.righe[0][1].toString());
    cancellaRighe(c, QStringLiteral("\"ID\" = CAST(? AS integer) AND \"TREK\"='LOCK'"), {id});
    rilasciaBlocco(id);
}

void EsciDaBlok() {
    if (!Ambiente::Corrente().ReteV2) return;
    // The login goes on purpose: its watch must not write it again.
    FineSorveglianzaAccesso();
    Odbc::Connessione& c = controllo();
    const QVariantList chi{computer(), Ambiente::Corrente().UtenteCorrente, procedura()};
    Odbc::InTransazione(c, [&] {
        c.Esegui(QStringLiteral("DELETE FROM \"BLOK\" WHERE \"ID\" = (SELECT \"ID\" FROM \"BLOK\" WHERE \"TREK\"='LOGIN' "
                                "AND \"Computer\"=? AND \"Utente\"=? AND \"Procedura\"=? ORDER BY \"ID\" LIMIT 1)"),
                 chi);
        cancellaRighe(c, QStringLiteral("\"TREK\"='LOCK' AND \"Computer\"=? AND \"Utente\"=? AND \"Procedura\"=?"), chi);
    });
}

}  // namespace PGLibreria
