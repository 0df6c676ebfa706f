#include "frame/LibX2Dorvin.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "platform/Dao.h"

#include <QStringList>

namespace LibX2Dorvin {
namespace {

Dao::Database& userDB() {
    auto& db = Ambiente::Corrente().UserDB;
    if (!db) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set (UserDB)"));
    return *db;
}

QString nomeLocale(const QString& tabella) { return QStringLiteral("Local") + tabella; }

}  // namespace

QString LivelloDaQualifica(const QString& codiceQualifica) {
    auto rs = userDB().OpenRecordset(QStringLiteral("SELECT * FROM XTabQual WHERE StCode1=?"), {codiceQualifica});
    if (rs->Eof()) return QStringLiteral("7");
    const QString area = rs->Testo(QStringLiteral("Area"));
    if (area == QLatin1String("I")) return QStringLiteral("6");
    if (area == QLatin1String("1") || area == QLatin1String("2")) return QStringLiteral("6E");
    if (area.isEmpty()) return QStringLiteral("7");
    return area;
}

void CreaLocalTable(const QString& tabella, const QString& clausolaWhere) {
    CancellaLocalTable(tabella);
    Dao::Database& db = userDB();

    auto modello = Libreria::ApriModello();
    const QString nomeModello = modello->NomeCatalogo(tabella);
    if (nomeModello.isEmpty())
        throw Dao::DaoError(Dao::ErrTabellaNonTrovata, QStringLiteral("Table not found in the template archive: %1").arg(tabella));
    const std::vector<Dao::InfoColonna> colonne = modello->Colonne(nomeModello);
    modello->Close();

    const QString origine = db.NomeCatalogo(tabella);
    if (origine.isEmpty()) throw Dao::DaoError(Dao::ErrTabellaNonTrovata, QStringLiteral("Table not found: %1").arg(tabella));
    // Every template column must be in the user's table. Checked here
    // because the engine would read a quoted name it does not know as a
    // text and copy that text into every row.
    QStringList presenti;
    for (const Dao::InfoColonna& c : db.Colonne(origine)) presenti << c.nome.toLower();
    for (const Dao::InfoColonna& c : colonne)
        if (!presenti.contains(c.nome.toLower()))
            throw Dao::DaoError(Dao::ErrElementoNonTrovato, QStringLiteral("Column %1 not found in %2").arg(c.nome, origine));

    QStringList definizioni, nomi;
    for (const Dao::InfoColonna& c : colonne) {
        QString tipo;
        switch (c.tipo) {
            case Dao::TipoCampo::Byte:
            case Dao::TipoCampo::Integer:
            case Dao::TipoCampo::Long:
            case Dao::TipoCampo::Double:
            case Dao::TipoCampo::Date:
            case Dao::TipoCampo::Text:
            case Dao::TipoCampo::Memo:
                // The template's own vocabulary, so the copy's values are
                // read back with the same types.
                tipo = c.contatore ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT") : Dao::NomeTipo(c.tipo, c.dimensione);
                break;
            default:
                // The copies have never carried these types; a table that has
                // them cannot be copied, and the caller is told so.
                throw Dao::DaoError(Dao::ErrGenerico, QStringLiteral("CreaLocalTable: column %1 of %2 has a type the "
                                                                     "local copy does not handle (%3)")
                                                          .arg(c.nome, tabella, c.tipoDichiarato));
        }
        if (!c.collazione.isEmpty() && !c.contatore) tipo += QStringLiteral(" COLLATE ") + c.collazione;
        const QString nome = Dao::Database::Identificatore(c.nome);
        definizioni << nome + QLatin1Char(' ') + tipo;
        nomi << nome;
    }

    const QString copia = Dao::Database::Identificatore(nomeLocale(origine));
    const QString elenco = nomi.join(QLatin1Char(','));
    QString inserisci = QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(copia, elenco, Dao::Database::Identificatore(origine));
    if (!clausolaWhere.isEmpty()) inserisci += QLatin1Char(' ') + clausolaWhere;
    // In the table's own row order (the server rows' IDs): the copy's row
    // ids keep it, for the readers that order ties by row id.
    inserisci += QStringLiteral(" ORDER BY rowid");

    // Definition and rows together: a copy that fails leaves nothing behind.
    // A temporary table lives with this run's connection only: it never
    // reaches the shared archive's file, so two computers never wipe each
    // other's copies, and it goes by itself when the run ends.
    Dao::InTransazione(db, [&] {
        db.Execute(QStringLiteral("CREATE TEMP TABLE %1 (%2)").arg(copia, definizioni.join(QLatin1String(", "))));
        db.Execute(inserisci);
    });
}

void CancellaLocalTable(const QString& tabella) {
    try {
        Dao::Database& db = userDB();
        const QString nome = Dao::Database::Identificatore(nomeLocale(tabella));
        db.Execute(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(nome));
    } catch (const Dao::DaoError&) {
        // No copy to drop is no error.
    }
}

}  // namespace LibX2Dorvin
