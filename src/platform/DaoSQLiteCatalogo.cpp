// The catalogue of an SQLite archive as the data layer describes it.
#include "platform/DaoSQLiteCatalogo.h"

#include <QByteArray>

#include <sqlite3.h>

#include <utility>

namespace Dao {

std::vector<InfoColonna> LeggiColonneSQLite(Database& db, sqlite3* connessione, const QString& nome) {
    Database::RisultatoQuery r = db.Interroga(QStringLiteral("PRAGMA table_xinfo(%1)").arg(Database::Identificatore(nome)), {}, false);
    std::vector<InfoColonna> colonne;
    const QByteArray tab = nome.toUtf8();
    for (auto& riga : r.righe) {
        // cid, name, type, notnull, dflt_value, pk, hidden
        if (riga[6].toInt() != 0) continue;   // hidden columns of virtual tables
        InfoColonna c;
        c.nome = riga[1].toString();
        c.tipoDichiarato = riga[2].toString();
        c.nonNullo = riga[3].toInt() != 0;
        c.predefinito = riga[4];
        c.chiavePrimaria = riga[5].toInt() != 0;
        AnalizzaTipoDichiarato(c.tipoDichiarato, c.tipo, c.dimensione);
        const char* dt = nullptr;
        const char* coll = nullptr;
        int nn = 0, pk = 0, autoinc = 0;
        const QByteArray col = c.nome.toUtf8();
        // No schema named: the table is looked for as statements find
        // it, the run's temporary tables first.
        if (sqlite3_table_column_metadata(connessione, nullptr, tab.constData(), col.constData(), &dt, &coll, &nn, &pk,
                                          &autoinc) == SQLITE_OK) {
            // BINARY, the engine's default, is left out; any other collation is kept upper-cased,
            // so "nocase" becomes "NOCASE".
            if (coll && QString::fromUtf8(coll).compare(QLatin1String("BINARY"), Qt::CaseInsensitive) != 0)
                c.collazione = QString::fromUtf8(coll).toUpper();
            // A failed metadata lookup leaves collazione and contatore as the InfoColonna was
            // built.
            c.contatore = autoinc != 0;
        }
        // An autoincrement column reads as Long, overriding what AnalizzaTipoDichiarato derived
        // from the declared type.
        if (c.contatore) c.tipo = TipoCampo::Long;
        colonne.push_back(std::move(c));
    }
    return colonne;
}

// Primary-key columns are gathered in column order, not key order: columns a, b with PRIMARY
// KEY(b, a) give a, b.
std::vector<InfoIndice> LeggiIndiciSQLite(Database& db, const QString& nome, const std::vector<InfoColonna>& colonne) {
    std::vector<InfoIndice> indici;
    QStringList pk;
    for (const InfoColonna& c : colonne)
        if (c.chiavePrimaria) pk << c.nome;
    Database::RisultatoQuery l = db.Interroga(QStringLiteral("PRAGMA index_list(%1)").arg(Database::Identificatore(nome)), {}, false);
    bool pkVisto = false;
    for (auto& riga : l.righe) {
        // seq, name, unique, origin, partial
        InfoIndice i;
        i.nome = riga[1].toString();
        i.tabella = nome;
        i.unico = riga[2].toInt() != 0;
        // Origin "pk" marks the index the engine built for a PRIMARY KEY constraint.
        i.primario = riga[3].toString() == QLatin1String("pk");
        pkVisto = pkVisto || i.primario;
        Database::RisultatoQuery c = db.Interroga(QStringLiteral("PRAGMA index_info(%1)").arg(Database::Identificatore(i.nome)), {}, false);
        // The third field of index_info is the column name, listed in the index's key order.
        for (auto& rc : c.righe) i.colonne << rc[2].toString();
        indici.push_back(std::move(i));
    }
    // When no listed index came from the key (as with "id INTEGER PRIMARY KEY", a rowid alias), a
    // unique primary index named "PrimaryKey" over the key columns is put in front of the others.
    if (!pkVisto && !pk.isEmpty()) {
        InfoIndice i;
        i.nome = QStringLiteral("PrimaryKey");
        i.tabella = nome;
        i.colonne = pk;
        i.unico = true;
        i.primario = true;
        indici.insert(indici.begin(), std::move(i));
    }
    return indici;
}

}  // namespace Dao
