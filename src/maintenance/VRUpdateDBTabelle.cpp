// The table phase of an alignment: the template's tables compared with the
// archive's, the rows carried over into the new archive in one transaction,
// the tables the template changed merged, and the copy checked before the
// run swaps it in. The run's other steps are in VRUpdateDB.cpp.
#include "maintenance/VRUpdateDB.h"
#include "maintenance/VRUpdateDBInterno.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <memory>
#include <vector>

namespace VRUpdateDB {

using namespace interno;

namespace {

using Dao::Database;
using Dao::DaoError;
using Dao::TipoCampo;

// Name under which the archive's working copy is attached to the template's
// while the rows are carried over.
const QString kSchemaUtente = QStringLiteral("utente");

// Descriptions of the run-time errors the table phase reports in its log.
const QString kUsoNull = QStringLiteral("Invalid use of Null");
// Error 5 text, raised by CommonFieldLists when the template's table and the user's share no
// field, so neither a replace nor a merge has anything to carry.
const QString kChiamataNonValida = QStringLiteral("Invalid procedure call or argument");
// Text of the error MergeTables raises when a template table that has rows gets no merge key from
// DBAllinea and has no shared StCode1 field to fall back on.
const QString kElementoNonTrovato = QStringLiteral("Item not found in this collection.");

// Thrown inside the carry-over when a step has already logged its failure:
// the transaction is rolled back and the phase ends with False.
struct Interrotto {};

// Text and memo key fields are compared with COLLATE NOCASE in MergeTables; every other type is
// compared exactly.
bool tipoTesto(TipoCampo t) { return t == TipoCampo::Text || t == TipoCampo::Memo; }

}  // namespace

// ---- The table phase ----------------------------------------------------------

bool Allineamento::DoUpgrade() {
    // Each working copy alone, so that nothing else writes it while the
    // rows are carried over; the log names the one that would not open.
    const auto apri = [this](Punto punto, const QString& copia, std::unique_ptr<Database>& db, const QString& aperta) {
        // A failure here, whether from the open itself or from the test hook, leaves the pointer
        // empty, and the run ends with False.
        try {
            lanciaSeGuasto(punto);
            db = Database::ApriSQLite(copia, {.esclusivo = true});
        } catch (const DaoError&) {
            db.reset();
            logErrore(QStringLiteral("Impossibile aprire l'archivio utente:\r") + copia);
            return false;
        }
        log(aperta);
        return true;
    };
    // The user copy is opened first; because of the short-circuit, the template copy is never
    // tried when the user copy fails.
    if (!apri(Punto::ApriCopiaUtente, UserWorkCopy, UserWorkDB, QStringLiteral("Apertura archivio utente: -- OK --")) ||
        !apri(Punto::ApriCopiaTemplate, TemplateWorkCopy, TemplateWorkDB, QStringLiteral("Apertura archivio Template: -- OK --")))
        return false;

    const int n = Load_ArrayModify();
    // NumeroOperazioni is kept even when it is -1; CopyTablesData bounds its DBAllinea lookups by
    // it.
    NumeroOperazioni = n;
    if (n < 0) {
        logErrore(QStringLiteral("Impossibile aprire la tabella DBAllinea."));
        return false;
    }
    log(QStringLiteral("Apertura tabella DBAllinea: -- OK --\r\n"));

    log(QStringLiteral("INIZIO tests"));
    // Only this branch closes the copies itself; every path from here on reaches chiudiCopie.
    if (!TestTables()) {
        chiudiCopie();
        return false;
    }
    log(QStringLiteral("FINE tests: -- OK --\r\n"));

    // DBInfo is purged only after every table was carried. The integrity check runs after the
    // purge, so it covers the file exactly as it will be swapped in.
    bool ok = CopyTablesData();
    if (ok) PurgeDBInfo();
    if (ok) ok = verificaCopia();
    chiudiCopie();
    return ok;
}

// Gives the number of entries, counting those added for tables DBAllinea does not name. Gives -1
// when DBAllinea is missing or unreadable, when a row has a null TipoLavoro or Varnelo, or when
// Check_ArrayModify rejects a merge.
int Allineamento::Load_ArrayModify() {
    ArrayModify.clear();
    std::unique_ptr<Dao::Recordset> rs;
    try {
        lanciaSeGuasto(Punto::CaricaDBAllinea);
        const QString nome = TemplateWorkDB->NomeCatalogo(QStringLiteral("DBAllinea"));
        if (nome.isEmpty()) return -1;
        // Reading in rowid order keeps DBAllinea's insertion order. Lookups take the first entry
        // whose name matches, so among duplicate names the earliest row wins.
        rs = TemplateWorkDB->OpenRecordset(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(q(nome)));
    } catch (const DaoError&) {
        return -1;
    }
    try {
        while (!rs->Eof()) {
            OperazioneTabella op;
            op.NomeTabella = Dao::TestoDi(rs->Campo(QStringLiteral("NomeTabella")));
            const QVariant tipo = rs->Campo(QStringLiteral("TipoLavoro"));
            const QVariant varnelo = rs->Campo(QStringLiteral("Varnelo"));
            op.MergeKeys = Dao::TestoDi(rs->Campo(QStringLiteral("MergeKeys")));
            // A null in either field is raised as error 94 and ends in the catch below, which
            // makes the whole load give -1.
            if (Dao::IsNull(tipo) || Dao::IsNull(varnelo)) throw DaoError(94, kUsoNull);
            // The value is cut to 16 bits before it is kept: 65537 becomes 1.
            op.TipoLavoro = static_cast<qint16>(Dao::InteroDi(tipo));
            op.Varnelo = Dao::NumeroDi(varnelo) != 0.0 || (varnelo.typeId() == QMetaType::Bool && varnelo.toBool());
            ArrayModify.push_back(op);
            rs->MoveNext();
        }
        rs.reset();

        // Each template table that IsUserTable accepts is matched against the entries without
        // regard to case. A replace or merge for a table the user's original archive (UserPath,
        // not the working copy) cannot open is downgraded to keep.
        for (const QString& T : TemplateWorkDB->NomiTabelle()) {
            if (!IsUserTable(T)) continue;
            bool trovata = false;
            for (auto& op : ArrayModify) {
                if (op.NomeTabella.toUpper() != T.toUpper()) continue;
                trovata = true;
                if ((op.TipoLavoro == 1 || op.TipoLavoro == 2) && !CanOpenTable(UserPath, T)) {
                    log(QStringLiteral("ATTENZIONE: specificata operazione %1 per tabella: '%2' ma assente nel DBUtente. "
                                       "Forzata op=0 per consentire l'aggiornameto.")
                            .arg(op.TipoLavoro)
                            .arg(T));
                    op.TipoLavoro = 0;
                    break;
                }
            }
            // A template table that DBAllinea does not name gets an appended keep entry, so the
            // user's rows for it are not carried; its log line still mentions op=1.
            if (!trovata) {
                ArrayModify.push_back(OperazioneTabella{T, 0, QString(), false});
                log(QStringLiteral("ATTENZIONE: tabella: '%1' assente in DBAllinea. Impossibile default op=1. "
                                   "Forzata operazione tipo 0 per consentire l'aggiornameto.")
                        .arg(T));
            }
        }
    } catch (const DaoError& e) {
        logErrore(QStringLiteral(" (function:Load_ArrayModify) Errore nella tabella DBALLINEA Errore: ") + e.Description());
        return -1;
    }
    const int n = static_cast<int>(ArrayModify.size());
    if (!Check_ArrayModify(n)) return -1;
    return n;
}

// Only merge entries are checked, including any for tables the template lacks. Entries already
// forced to 0 above pass, so one missing or unreadable merge table in the user's working copy
// fails the whole load.
bool Allineamento::Check_ArrayModify(int n) {
    for (int i = 0; i < n && i < static_cast<int>(ArrayModify.size()); ++i) {
        const OperazioneTabella& op = ArrayModify[static_cast<std::size_t>(i)];
        if (op.TipoLavoro != 2) continue;
        try {
            const QString nome = UserWorkDB->NomeCatalogo(op.NomeTabella);
            if (nome.isEmpty())
                throw DaoError(Dao::ErrTabellaNonTrovata, QStringLiteral("Could not find table '%1'.").arg(op.NomeTabella));
            UserWorkDB->Interroga(QStringLiteral("SELECT * FROM %1 LIMIT 1").arg(q(nome)), {}, false);
        } catch (const DaoError& e) {
            log(QStringLiteral("ERRORE: specificata operazione 2 per tabella ") + op.NomeTabella +
                QStringLiteral(" ma assente in DB utente. Impossibile proseguire."));
            logErrore(QStringLiteral("di validita' dati in tabella DBAllinea, nome tabella=") + op.NomeTabella +
                      QStringLiteral(" - descrizione:") + e.Description());
            return false;
        }
    }
    return true;
}

// A table is tested only when the user's working copy has it under exactly the template's
// spelling; the first table that fails stops the tests.
bool Allineamento::TestTables() {
    try {
        const QStringList utente = UserWorkDB->NomiTabelle();
        for (const QString& T : TemplateWorkDB->NomiTabelle()) {
            if (!IsUserTable(T)) continue;
            for (const QString& U : utente)
                if (U == T && !TestFieldTypes(T)) return false;
        }
    } catch (const DaoError& e) {
        logErrore(QStringLiteral("nei test sui tipi dei campi. Descrizione:") + e.Description());
        return false;
    }
    return true;
}

bool Allineamento::TestFieldTypes(const QString& T) {
    // LastLogText holds the success line even when the test then fails or throws.
    LastLogText = QStringLiteral("Test sulla coerenza dei cambi di tipo sui campi della tabella ") + T + QStringLiteral(": -- OK --");
    const QString esito = LastLogText;
    lanciaSeGuasto(Punto::TestTipi, T);
    const auto campiModello = TemplateWorkDB->Colonne(T);
    const auto campiUtente = UserWorkDB->Colonne(T);
    const auto indici = TemplateWorkDB->Indici(T);
    for (const Dao::InfoColonna& FT : campiModello) {
        const Dao::InfoColonna* FU = nullptr;
        for (const auto& c : campiUtente)
            if (c.nome.compare(FT.nome, Qt::CaseInsensitive) == 0) {
                FU = &c;
                break;
            }
        // Fields are found without regard to case, but one whose spelling differs only in case is
        // skipped, so its type change goes unchecked.
        if (!FU || FU->nome != FT.nome) continue;
        bool ammesso;
        if (FU->contatore) {
            // A user counter may stay a counter or become any type whose code has one of its three
            // lowest bits set.
            ammesso = FT.contatore || (codice(FT.tipo) & 7) != 0;
        } else if (FT.contatore) {
            // A field that becomes a counter must be unique in the template:
            // an index named after it, or the one key it alone makes.
            bool unico = false;
            // Unique means an index flagged unique that is either named after the field or built
            // on that one column alone.
            for (const auto& i : indici)
                if (i.unico && (i.nome.compare(FT.nome, Qt::CaseInsensitive) == 0 ||
                                (i.colonne.size() == 1 && i.colonne.front().compare(FT.nome, Qt::CaseInsensitive) == 0)))
                    unico = true;
            ammesso = unico && (codice(FU->tipo) & 7) != 0;
        } else {
            ammesso = IsTypeChangeAllowed(FT, *FU);
        }
        if (!ammesso) {
            logErrore(QStringLiteral("Tentativo di cambio di tipo non ammesso per ") + T + QLatin1Char('.') + FU->nome);
            return false;
        }
    }
    log(esito);
    return true;
}

// Table names and columns are read before the user copy is closed, because CommonFieldLists has no
// user connection afterwards. The copy's own connection is closed before the ATTACH, so the
// template's connection is the only one on it.
void Allineamento::collegaCopiaUtente() {
    // The rows go from one working copy to the other inside one connection:
    // the archive's working copy is attached to the template's, so every
    // carry-over is a single statement and both change in one transaction.
    tabelleUtente_ = UserWorkDB->NomiTabelle();
    colonneUtente_.clear();
    for (const QString& t : tabelleUtente_)
        if (IsUserTable(t)) colonneUtente_.emplace_back(t, UserWorkDB->Colonne(t));
    UserWorkDB->Close();
    UserWorkDB.reset();
    TemplateWorkDB->Execute(QStringLiteral("ATTACH DATABASE ? AS ") + kSchemaUtente, {UserWorkCopy});
    copiaCollegata_ = true;
}

void Allineamento::scollegaCopiaUtente() {
    // The flag makes a second call, or a call after chiudiCopie, do nothing.
    if (!copiaCollegata_ || !TemplateWorkDB) return;
    copiaCollegata_ = false;
    TemplateWorkDB->Execute(QStringLiteral("DETACH DATABASE ") + kSchemaUtente);
}

void Allineamento::chiudiCopie() {
    if (UserWorkDB) {
        UserWorkDB->Close();
        UserWorkDB.reset();
    }
    if (TemplateWorkDB) {
        try {
            // A DETACH is not allowed while a transaction is open, so it is tried only at level
            // zero, and its errors are ignored. Closing the connection ends the attachment in any
            // case.
            if (TemplateWorkDB->LivelloTransazione() == 0) scollegaCopiaUtente();
        } catch (const DaoError&) {
        }
        copiaCollegata_ = false;
        TemplateWorkDB->Close();
        TemplateWorkDB.reset();
    }
}

// The order and spelling come from the template, and only fields also in the user's table are
// kept. Example: template (ID, Nome, Data) and user (id, Nome) give [ID, Nome]. The live user
// connection is used while it is open, otherwise the columns cached at attach time.
QStringList Allineamento::CommonFieldLists(const QString& T) {
    std::vector<Dao::InfoColonna> campiUtente;
    if (UserWorkDB) {
        campiUtente = UserWorkDB->Colonne(T);
    } else {
        for (const auto& [nome, colonne] : colonneUtente_)
            if (nome == T) campiUtente = colonne;
    }
    QStringList campi;
    for (const auto& FT : TemplateWorkDB->Colonne(T))
        for (const auto& FU : campiUtente)
            if (FU.nome.toUpper() == FT.nome.toUpper()) {
                campi << FT.nome;
                break;
            }
    if (campi.isEmpty()) throw DaoError(5, kChiamataNonValida);
    return campi;
}

void Allineamento::InsertRows(const QString& T, const QStringList& campi) {
    QStringList nomi;
    for (const QString& c : campi) nomi << q(c);
    // The same list names the target and the source columns, so each value lands in the field of
    // the same name.
    const QString elenco = nomi.join(QLatin1Char(','));
    // Values travel as they are stored: NULL stays NULL, texts, numbers and
    // dates keep their value; the user's row order is kept.
    TemplateWorkDB->Execute(QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM %3.%1 ORDER BY rowid")
                                .arg(q(T), elenco, kSchemaUtente));
}

// Every table is carried inside one transaction on the template's working copy. A DaoError, or
// Interrotto after a step has logged its failure, leaves it rolled back, and the phase returns
// False.
bool Allineamento::CopyTablesData() {
    log(QStringLiteral("INIZIO aggiornamento database\r\n"));
    try {
        collegaCopiaUtente();
        Dao::InTransazione(*TemplateWorkDB, [&] {
            for (const QString& T : TemplateWorkDB->NomiTabelle()) {
                if (!IsUserTable(T)) continue;
                attesa_->ImpostaEtichetta(QStringLiteral("Tabella in esame:") + T);
                attesa_->ImpostaValore(attesa_->Valore() + 1);
                // A template table the user's copy lacks under exactly the same name is skipped,
                // so its template rows stay as they are. The progress value still advances for it.
                for (const QString& U : tabelleUtente_) {
                    if (!IsUserTable(U) || U != T) continue;
                    lanciaSeGuasto(Punto::CopiaTabella, T);
                    int voce = -1;
                    for (int i = 0; i < NumeroOperazioni && i < static_cast<int>(ArrayModify.size()); ++i)
                        if (ArrayModify[static_cast<std::size_t>(i)].NomeTabella.toUpper() == T.toUpper()) {
                            voce = i;
                            break;
                        }
                    // A table with no entry among the first NumeroOperazioni is replaced (op 1).
                    // Any value other than 1 and 2 keeps the template's rows.
                    const int op = voce >= 0 ? ArrayModify[static_cast<std::size_t>(voce)].TipoLavoro : 1;
                    if (voce >= 0 && op == 2) {
                        if (!MergeTables(voce, T)) {
                            logErrore(QStringLiteral("durante la fusione delle tabelle:") + T);
                            throw Interrotto{};
                        }
                    } else if (voce >= 0 && op != 1) {
                        // keep: the template's rows stay, the user's are not carried
                    } else {
                        log(QStringLiteral("INIZIO OP=1: Inizio cancellazione dati su tabella: ") + T +
                            QStringLiteral(" in DB template"));
                        // The shared fields are read before the DELETE, so a table with nothing in
                        // common fails before the template's rows are emptied.
                        const QStringList campi = CommonFieldLists(T);
                        TemplateWorkDB->Execute(QStringLiteral("DELETE FROM main.") + q(T));
                        log(QStringLiteral("Fine cancellazione dati su tabella :") + T + QStringLiteral(" -- OK in DB template"));
                        log(QStringLiteral("Inizio copia dati da DB utente a DB template in tabella :") + T);
                        InsertRows(T, campi);
                        log(QStringLiteral("FINE OP=1: Fine copia dati da DB utente a DB template in tabella :") + T +
                            QStringLiteral(" -- OK --\r\n"));
                    }
                    attesa_->Ridisegna();
                }
            }
        });
        // The DETACH comes after InTransazione has returned, since it cannot run inside the
        // transaction.
        scollegaCopiaUtente();
    } catch (const DaoError& e) {
        logErrore(QStringLiteral("nell'aggiornamento. Descrizione:") + e.Description());
        return false;
    } catch (const Interrotto&) {
        return false;
    }
    log(QStringLiteral("Fine aggiornamento database: -- OK --\r\n"));
    return true;
}

bool Allineamento::MergeTables(int voce, const QString& T) {
    static const QRegularExpression spazi(QStringLiteral("\\s+"));
    // MergeKeys is a list of field names separated by spaces, tabs or newlines. An empty list
    // means the default key, or no key at all when the template table is empty.
    const QStringList parole = ArrayModify[static_cast<std::size_t>(voce)].MergeKeys.split(spazi, Qt::SkipEmptyParts);
    try {
        const QStringList campi = CommonFieldLists(T);
        // Key names come from DBAllinea: each must be one of the shared
        // fields, and the catalogue's spelling of it goes into the statement.
        QStringList chiavi;
        for (const QString& K : parole) {
            // The key is escaped, so characters such as '.' in a name match only themselves. The
            // catalogue spelling of the shared field replaces DBAllinea's spelling.
            const int i = campi.indexOf(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(K) + QStringLiteral("$"),
                                                           QRegularExpression::CaseInsensitiveOption));
            if (i < 0) {
                logErrore(QStringLiteral("Durante merge tabella: ") + T +
                          QStringLiteral("e' stato specificato un campo chiave inesistente (") + K + QStringLiteral(")"));
                // An unknown key returns False without throwing; CopyTablesData then logs the
                // table and rolls everything back.
                return false;
            }
            chiavi << campi[i];
        }
        const QString modello = QStringLiteral("main.") + q(T);
        const QString utente = kSchemaUtente + QLatin1Char('.') + q(T);
        const bool righeModello = !Dao::IsNull(TemplateWorkDB->Scalare(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(modello)));
        // With an empty template table nothing is deleted, and every user row is appended whatever
        // its keys.
        if (righeModello) {
            if (chiavi.isEmpty()) {
                const int i = campi.indexOf(QRegularExpression(QStringLiteral("^StCode1$"), QRegularExpression::CaseInsensitiveOption));
                if (i < 0) {
                    logErrore(QStringLiteral("nessun campo chiave su cui effettuare merge (DEFAULT='StCode1' Mancante) in ") + T);
                    throw DaoError(Dao::ErrElementoNonTrovato, kElementoNonTrovato);
                }
                chiavi << campi[i];
            }
            // A template row without a key value cannot be matched.
            QStringList nulli;
            for (const QString& k : chiavi) nulli << q(k) + QStringLiteral(" IS NULL");
            if (!Dao::IsNull(TemplateWorkDB->Scalare(
                    QStringLiteral("SELECT 1 FROM %1 WHERE %2 LIMIT 1").arg(modello, nulli.join(QStringLiteral(" OR "))))))
                throw DaoError(94, kUsoNull);
            // A user row goes when a template row has the same key values,
            // texts compared without regard to case as the archives do.
            const auto colonne = TemplateWorkDB->Colonne(T);
            QStringList condizione;
            for (const QString& k : chiavi) {
                bool testo = false;
                for (const auto& c : colonne)
                    if (c.nome == k) testo = tipoTesto(c.tipo);
                condizione << QStringLiteral("u.%1 = m.%1%2").arg(q(k), testo ? QStringLiteral(" COLLATE NOCASE") : QString());
            }
            // Template rows win on a key collision: the matching user rows are deleted from the
            // attached working copy inside the transaction, and the rest are appended below.
            // Example: template key 'ab' on a text field removes the user's 'AB' but keeps 'cd'.
            // NOCASE folds ASCII letters only.
            TemplateWorkDB->Execute(QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT u.rowid FROM %1 AS u JOIN %2 AS m ON %3)")
                                        .arg(utente, modello, condizione.join(QStringLiteral(" AND "))));
        }
        // The insert runs only when user rows remain after the deletion.
        if (!Dao::IsNull(TemplateWorkDB->Scalare(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(utente)))) {
            log(QStringLiteral("INIZIO TIPO OP=2: Inizio merge tabelle:") + T);
            InsertRows(T, campi);
            log(QStringLiteral("FINE TIPO OP=2:Merge tabelle:") + T + QStringLiteral(" -- OK -- \r\n"));
        }
        return true;
    } catch (const DaoError& e) {
        logErrore(QStringLiteral("durante la fusione delle tabelle:") + T + QStringLiteral(", ") + e.Description() +
                  QStringLiteral(" in MergeTables"));
        return false;
    }
}

// Keeps only the rows holding the highest DBVersion in the new archive. Example: versions 3, 4 and
// 5 leave the row with 5. An empty table, or a null highest value, leaves it untouched, and errors
// are ignored.
void Allineamento::PurgeDBInfo() {
    try {
        auto rs = TemplateWorkDB->OpenRecordset(QStringLiteral("SELECT * FROM DBINFO ORDER BY DBVersion"));
        if (rs->Vuoto()) return;
        // The order is ascending, so the last row holds the highest version; SQLite sorts nulls
        // first.
        rs->MoveLast();
        const QVariant v = rs->Campo(QStringLiteral("DBVersion"));
        rs.reset();
        if (Dao::IsNull(v)) return;
        TemplateWorkDB->Execute(QStringLiteral("DELETE FROM DBInfo WHERE DBVersion < ?"), {Dao::InteroDi(v)});
    } catch (const DaoError&) {
    }
}

bool Allineamento::verificaCopia() {
    // The new archive takes the place of the user's only when it reads back
    // whole.
    try {
        lanciaSeGuasto(Punto::Verifica);
        // A sound file gives one row reading "ok"; anything else is the first problem found, and
        // it becomes the logged description.
        const QString esito = Dao::TestoDi(TemplateWorkDB->Scalare(QStringLiteral("PRAGMA integrity_check")));
        if (esito.compare(QLatin1String("ok"), Qt::CaseInsensitive) != 0) throw DaoError(Dao::ErrGenerico, esito);
    } catch (const DaoError& e) {
        logErrore(QStringLiteral("Verifica della copia aggiornata non riuscita: ") + e.Description());
        return false;
    }
    return true;
}

}  // namespace VRUpdateDB
