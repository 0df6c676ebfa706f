/*
 * Implements the row store over one of three tables that share one layout, and keeps every column
 * list in a single order (Colonne) that binding, comparing and length checks all index by
 * position. Selections build their WHERE from the filter's set members and an ORDER BY that checks
 * its names against that list and always ends on the key column. Each row read carries a snapshot
 * of itself in salvata, so Modifica can rewrite only the columns that changed. Inserts reuse one
 * statement prepared per object, and dates are written as "yyyy-MM-dd" text.
 */
#include "staff/TabellaLIQ.h"

#include "platform/DaoDiretto.h"
#include "staff/DataTesto.h"

#include <stdexcept>

namespace {

// Every column but the row id, in the table's order.
const QStringList& Colonne() {
    // This order is the binding order: Aggiungi's positions 1..22, the list built by valori and
    // the indices of lunghezze_ all follow it, so inserting a column here shifts every one of
    // them.
    static const QStringList c = {
        QStringLiteral("Kodip"), QStringLiteral("FLIK"), QStringLiteral("TREK"), QStringLiteral("NumVox"),
        QStringLiteral("DX1"),   QStringLiteral("DX2"),  QStringLiteral("Ore"),  QStringLiteral("KD1"),
        QStringLiteral("KD2"),   QStringLiteral("KD3"),  QStringLiteral("KD4"),  QStringLiteral("KD5"),
        QStringLiteral("KD6"),   QStringLiteral("KB1"),  QStringLiteral("KB2"),  QStringLiteral("S1"),
        QStringLiteral("S2"),    QStringLiteral("S3"),   QStringLiteral("S4"),   QStringLiteral("Nota"),
        QStringLiteral("CCA"),   QStringLiteral("AreaSIDI")};
    return c;
}

// An absent text becomes a null QVariant, so a write binds NULL rather than ''.
QVariant Testo(const std::optional<QString>& t) { return t ? QVariant(*t) : QVariant(); }

// The stored form of a date (DataTesto::PerColonna, "yyyy-MM-dd"), written
// without the general date formatting: a preparation stores thousands. A
// null text for no date.
QString TestoDataColonnaLIQ(const QDate& d) {
    // An invalid QDate gives a null text, which DataColonna and Aggiungi turn into NULL.
    if (!d.isValid()) return QString();
    int anno = 0, mese = 0, giorno = 0;
    d.getDate(&anno, &mese, &giorno);
    // Four digits cannot hold a year outside 1..9999, so those years go through the general
    // formatting instead.
    if (anno < 1 || anno > 9999) return DataTesto::PerColonna(d).toString();
    const auto cifra = [](int n) { return QChar(u'0' + n); };
    // Worked example: 5 September 2001 gives 2001/1000=2, 2001/100%10=0, 2001/10%10=0, 2001%10=1,
    // then '-', 9/10=0, 9%10=9, '-', 5/10=0, 5%10=5, which is "2001-09-05".
    const QChar testo[10] = {cifra(anno / 1000),     cifra(anno / 100 % 10), cifra(anno / 10 % 10), cifra(anno % 10),
                             QChar(u'-'),            cifra(mese / 10),       cifra(mese % 10),       QChar(u'-'),
                             cifra(giorno / 10),     cifra(giorno % 10)};
    return QString(testo, 10);
}

// A null QVariant for no date lets Modifica tell a NULL date from a stored one when it compares
// values.
QVariant DataColonna(const QDate& d) {
    if (!d.isValid()) return QVariant();
    return TestoDataColonnaLIQ(d);
}

// The statements that write a whole row, made once per table: the writers
// add rows by the thousand, and the data layer keeps each text prepared.
struct Scritture {
    QString aggiungi, modifica;
};

const Scritture& ScrittureDi(const QString& tabella) {
    // The INSERT takes the 22 values in Colonne order. The UPDATE sets all 22 columns and binds
    // the row id last, as position 23.
    static const auto fai = [](const QString& t) {
        QStringList segni, assegna;
        for (const QString& c : Colonne()) {
            segni << QStringLiteral("?");
            assegna << c + QStringLiteral(" = ?");
        }
        return Scritture{QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                             .arg(t, Colonne().join(QStringLiteral(", ")), segni.join(QStringLiteral(", "))),
                         QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(t, assegna.join(QStringLiteral(", ")))};
    };
    // These function-local statics are built on the first call only, one pair per table name.
    static const Scritture liq = fai(TabellaLIQ::NomeTabella(TabellaLIQ::Tabella::LIQ));
    static const Scritture inviati = fai(TabellaLIQ::NomeTabella(TabellaLIQ::Tabella::LIQinviati));
    static const Scritture locale = fai(TabellaLIQ::NomeTabella(TabellaLIQ::Tabella::LocalLIQ));
    if (tabella == TabellaLIQ::NomeTabella(TabellaLIQ::Tabella::LIQinviati)) return inviati;
    if (tabella == TabellaLIQ::NomeTabella(TabellaLIQ::Tabella::LocalLIQ)) return locale;
    // Any other name gets the LIQ statements. tabella_ always comes from NomeTabella, so it is one
    // of the three names.
    return liq;
}

// NULL stays apart from an empty text, which the header notes several readers rely on.
std::optional<QString> TestoOpzionale(const QVariant& v) {
    if (Dao::IsNull(v)) return std::nullopt;
    return Dao::TestoDi(v);
}

}  // namespace

// Only a pointer to the database is kept, so the database must outlive this object.
TabellaLIQ::TabellaLIQ(Dao::Database& db, Tabella tabella) : db_(&db), tabella_(NomeTabella(tabella)) {}

QString TabellaLIQ::NomeTabella(Tabella t) {
    switch (t) {
        case Tabella::LIQ: return QStringLiteral("LIQ");
        case Tabella::LIQinviati: return QStringLiteral("LIQinviati");
        case Tabella::LocalLIQ: return QStringLiteral("LocalLIQ");
    }
    // This is reached only for a value outside the enum; such a value falls back to LIQ.
    return QStringLiteral("LIQ");
}

// Each condition appends its values to parametri in the same order as its placeholders. FLIK and
// FLIKDa can both apply and are joined by AND. An empty TREK list places no condition on the kind.
QString TabellaLIQ::condizione(const Filtro& f, QVariantList& parametri) const {
    QStringList parti;
    if (f.Kodip) { parti << QStringLiteral("Kodip = ?"); parametri << *f.Kodip; }
    if (f.FLIK) { parti << QStringLiteral("FLIK = ?"); parametri << *f.FLIK; }
    if (f.FLIKDa) { parti << QStringLiteral("FLIK >= ?"); parametri << *f.FLIKDa; }
    if (!f.TREK.isEmpty()) {
        QStringList segni;
        for (const QString& t : f.TREK) {
            segni << QStringLiteral("?");
            parametri << t;
        }
        parti << QStringLiteral("TREK IN (%1)").arg(segni.join(QStringLiteral(", ")));
    }
    if (f.NumVox) { parti << QStringLiteral("NumVox = ?"); parametri << *f.NumVox; }
    if (f.DX1) {
        // The day condition covers the span from the day to the next day (addDays(1)). A DX1 that
        // is present but invalid selects the rows with no start date.
        if (f.DX1->isValid()) {
            // A day finds its rows whatever time of day they carry and
            // whatever form they store it in (older or imported rows keep
            // one), in every mode alike.
            parti << DataTesto::CondizioneGiorni(*db_, tabella_, QStringLiteral("DX1"), *f.DX1, f.DX1->addDays(1), parametri);
        } else {
            parti << QStringLiteral("DX1 IS NULL");
        }
    }
    // An empty filter selects the whole table, so EliminaDove with it deletes every row.
    if (parti.isEmpty()) return {};
    return QStringLiteral(" WHERE ") + parti.join(QStringLiteral(" AND "));
}

// Names match case-insensitively and are replaced by the table's own spelling. An unknown name
// throws std::invalid_argument before any statement runs.
QString TabellaLIQ::ordinamento(const Ordine& o) const {
    // Only the table's own columns may name an order: the text goes into
    // the statement.
    QStringList parti;
    for (const auto& [nome, discendente] : o.colonne) {
        QString trovato;
        for (const QString& c : Colonne())
            if (c.compare(nome, Qt::CaseInsensitive) == 0) trovato = c;
        if (trovato.isEmpty()) throw std::invalid_argument("LIQ order on an unknown column: " + nome.toStdString());
        // Days by the instant they hold, whatever form each row stores it
        // in (the server orders its timestamps so).
        const bool data = trovato == QLatin1String("DX1") || trovato == QLatin1String("DX2");
        const QString colonna = Dao::Database::Identificatore(trovato);
        // Dates are wrapped in ISTANTE(...) so that rows storing a day in different text forms
        // still sort by the day itself.
        parti << (data ? QStringLiteral("ISTANTE(%1)").arg(colonna) : colonna) + (discendente ? QStringLiteral(" DESC") : QString());
    }
    // The key column is always appended. Ties then follow storage order, and an empty Ordine still
    // yields " ORDER BY <key>".
    parti << db_->NomeColonnaChiave();
    return QStringLiteral(" ORDER BY ") + parti.join(QStringLiteral(", "));
}

RigaLIQ TabellaLIQ::leggi(const Dao::Recordset& rs) const {
    RigaLIQ r;
    // ChiaveRiga is the alias Seleziona gives the key column.
    r.rowid = Dao::InteroDi(rs.Campo(QStringLiteral("ChiaveRiga")));
    r.Kodip = static_cast<int>(Dao::InteroDi(rs.Campo(QStringLiteral("Kodip"))));
    r.FLIK = static_cast<int>(Dao::InteroDi(rs.Campo(QStringLiteral("FLIK"))));
    r.TREK = rs.Testo(QStringLiteral("TREK"));
    r.NumVox = static_cast<int>(Dao::InteroDi(rs.Campo(QStringLiteral("NumVox"))));
    r.DX1 = DataTesto::Leggi(rs.Campo(QStringLiteral("DX1")));
    r.DX2 = DataTesto::Leggi(rs.Campo(QStringLiteral("DX2")));
    r.Ore = rs.Numero(QStringLiteral("Ore"));
    r.KD1 = rs.Numero(QStringLiteral("KD1"));
    r.KD2 = rs.Numero(QStringLiteral("KD2"));
    r.KD3 = rs.Numero(QStringLiteral("KD3"));
    r.KD4 = rs.Numero(QStringLiteral("KD4"));
    r.KD5 = rs.Numero(QStringLiteral("KD5"));
    r.KD6 = rs.Numero(QStringLiteral("KD6"));
    r.KB1 = static_cast<int>(Dao::InteroDi(rs.Campo(QStringLiteral("KB1"))));
    r.KB2 = static_cast<int>(Dao::InteroDi(rs.Campo(QStringLiteral("KB2"))));
    r.S1 = TestoOpzionale(rs.Campo(QStringLiteral("S1")));
    r.S2 = TestoOpzionale(rs.Campo(QStringLiteral("S2")));
    r.S3 = TestoOpzionale(rs.Campo(QStringLiteral("S3")));
    r.S4 = TestoOpzionale(rs.Campo(QStringLiteral("S4")));
    r.Nota = TestoOpzionale(rs.Campo(QStringLiteral("Nota")));
    r.CCA = TestoOpzionale(rs.Campo(QStringLiteral("CCA")));
    r.AreaSIDI = TestoOpzionale(rs.Campo(QStringLiteral("AreaSIDI")));
    // The copy is taken while r.salvata is still empty, so the snapshot holds no snapshot of its
    // own and no chain builds up.
    r.salvata.riga = std::make_shared<const RigaLIQ>(r);
    return r;
}

// The values come in Colonne order. Modifica and TestoCheNonEntra compare two such lists index by
// index.
QVariantList TabellaLIQ::valori(const RigaLIQ& r) const {
    return {r.Kodip,
            r.FLIK,
            r.TREK,
            r.NumVox,
            DataColonna(r.DX1),
            DataColonna(r.DX2),
            r.Ore,
            r.KD1,
            r.KD2,
            r.KD3,
            r.KD4,
            r.KD5,
            r.KD6,
            r.KB1,
            r.KB2,
            Testo(r.S1),
            Testo(r.S2),
            Testo(r.S3),
            Testo(r.S4),
            Testo(r.Nota),
            Testo(r.CCA),
            Testo(r.AreaSIDI)};
}

std::vector<RigaLIQ> TabellaLIQ::Seleziona(const Filtro& filtro, const Ordine& ordine) const {
    QVariantList parametri;
    const QString sql = QStringLiteral("SELECT %1 AS ChiaveRiga, * FROM %2").arg(db_->NomeColonnaChiave(), tabella_) +
                        condizione(filtro, parametri) + ordinamento(ordine);
    // The row id is selected by name: the rows need no updatable recordset.
    auto rs = db_->OpenSnapshot(sql, parametri);
    std::vector<RigaLIQ> righe;
    // Reserving by the recordset's count only avoids regrowth; the loop still reads until Eof.
    righe.reserve(rs->RecordCount());
    for (; !rs->Eof(); rs->MoveNext()) righe.push_back(leggi(*rs));
    return righe;
}

std::optional<RigaLIQ> TabellaLIQ::Prima(const Filtro& filtro, const Ordine& ordine) const {
    // Every matching row is read and all but the first are dropped.
    auto righe = Seleziona(filtro, ordine);
    if (righe.empty()) return std::nullopt;
    return righe.front();
}

int TabellaLIQ::Conta(const Filtro& filtro) const {
    QVariantList parametri;
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1").arg(tabella_) + condizione(filtro, parametri);
    return static_cast<int>(Dao::InteroDi(db_->Scalare(sql, parametri)));
}

bool TabellaLIQ::Esiste(const Filtro& filtro) const { return Conta(filtro) > 0; }

// Aggiungi leaves salvata empty, so a later Modifica of the same row object sends every column.
qint64 TabellaLIQ::Aggiungi(RigaLIQ& riga) {
    // The writers add rows by the thousand: the kept statement, the values
    // bound straight from the row.
    if (!aggiungi_) aggiungi_ = Dao::Prepara(*db_, ScrittureDi(tabella_).aggiungi);
    Dao::Istruzione& st = *aggiungi_;
    auto testo = [&st](int i, const std::optional<QString>& t) {
        if (t) st.LegaTesto(i, *t);
        else st.LegaNull(i);
    };
    auto data = [&st](int i, const QDate& d) {
        if (d.isValid()) st.LegaTesto(i, TestoDataColonnaLIQ(d));
        else st.LegaNull(i);
    };
    st.LegaIntero(1, riga.Kodip);
    st.LegaIntero(2, riga.FLIK);
    st.LegaTesto(3, riga.TREK);
    st.LegaIntero(4, riga.NumVox);
    data(5, riga.DX1);
    data(6, riga.DX2);
    st.LegaNumero(7, riga.Ore);
    st.LegaNumero(8, riga.KD1);
    st.LegaNumero(9, riga.KD2);
    st.LegaNumero(10, riga.KD3);
    st.LegaNumero(11, riga.KD4);
    st.LegaNumero(12, riga.KD5);
    st.LegaNumero(13, riga.KD6);
    st.LegaIntero(14, riga.KB1);
    st.LegaIntero(15, riga.KB2);
    testo(16, riga.S1);
    testo(17, riga.S2);
    testo(18, riga.S3);
    testo(19, riga.S4);
    testo(20, riga.Nota);
    testo(21, riga.CCA);
    testo(22, riga.AreaSIDI);
    st.Esegui();
    // The id comes from the database's last inserted key, which makes Salvata() true from here on.
    riga.rowid = Dao::InteroDi(db_->UltimaChiaveInserita());
    return riga.rowid;
}

void TabellaLIQ::Modifica(RigaLIQ& riga) {
    // A row with rowid 0 was never stored and cannot be rewritten.
    if (!riga.Salvata()) throw Dao::DaoError(Dao::ErrNessunRecordCorrente, QStringLiteral("LIQ row not stored"));
    QVariantList parametri = valori(riga);
    QString sql = ScrittureDi(tabella_).modifica;
    // With no snapshot, the prepared whole-row UPDATE is used: 22 values plus the row id.
    if (riga.salvata.riga) {
        // Only what changed: a whole-row write would rewrite a Latin-1 text
        // as UTF-8 and a day's time or stored form as this program writes
        // days. With nothing changed the code is written again, as it is,
        // so a row gone since it was read still shows as a conflict.
        const QVariantList prima = valori(*riga.salvata.riga);
        QStringList assegna;
        QVariantList cambiati;
        for (qsizetype i = 0; i < parametri.size(); ++i) {
            // Both the value and its nullness must match. A NULL changed to '' (or the reverse)
            // therefore counts as a change and is written.
            if (parametri[i] == prima[i] && Dao::IsNull(parametri[i]) == Dao::IsNull(prima[i])) continue;
            assegna << Colonne()[i] + QStringLiteral(" = ?");
            cambiati << parametri[i];
        }
        // When nothing changed, Kodip is rewritten with its own value, as in "UPDATE LIQ SET Kodip
        // = ? WHERE rowid = ?". The statement still reports whether the row exists.
        if (assegna.isEmpty()) {
            assegna << Colonne().front() + QStringLiteral(" = ?");
            cambiati << parametri.front();
        }
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(tabella_, assegna.join(QStringLiteral(", ")));
        parametri = std::move(cambiati);
    }
    parametri << riga.rowid;
    const int n = db_->Execute(sql, parametri);
    // The statement must touch exactly one row; zero rows (the row is gone) throws ErrConflitto.
    if (n != 1) throw Dao::DaoError(Dao::ErrConflitto, Dao::MessaggioConflitto());
    // The new snapshot is a copy with salvata cleared. The next Modifica then compares against
    // what was just written.
    RigaLIQ scritta = riga;
    scritta.salvata = {};
    riga.salvata.riga = std::make_shared<const RigaLIQ>(std::move(scritta));
}

std::optional<TabellaLIQ::TestoOltre> TabellaLIQ::TestoCheNonEntra(const RigaLIQ& riga) const {
    // The limits are filled on the first call from the catalogue, for text columns only. Every
    // other column keeps 0, meaning unchecked. Once filled, the list is not read again, even if
    // every entry is zero.
    if (lunghezze_.empty()) {
        lunghezze_.assign(static_cast<size_t>(Colonne().size()), 0);
        for (const Dao::InfoColonna& c : db_->Colonne(tabella_)) {
            if (c.tipo != Dao::TipoCampo::Text) continue;
            for (qsizetype i = 0; i < Colonne().size(); ++i)
                if (Colonne()[i].compare(c.nome, Qt::CaseInsensitive) == 0) lunghezze_[static_cast<size_t>(i)] = c.dimensione;
        }
    }
    const QVariantList nuovi = valori(riga);
    // A stored row without a snapshot is checked on every column, matching Modifica's whole-row
    // write.
    const QVariantList prima = riga.Salvata() && riga.salvata.riga ? valori(*riga.salvata.riga) : QVariantList();
    for (qsizetype i = 0; i < nuovi.size(); ++i) {
        const int ammessi = lunghezze_[static_cast<size_t>(i)];
        if (ammessi <= 0 || Dao::IsNull(nuovi[i])) continue;
        // A value equal to the stored non-null one is skipped, since Modifica would not send it.
        if (!prima.isEmpty() && nuovi[i] == prima[i] && !Dao::IsNull(prima[i])) continue;
        const qsizetype lunghezza = Dao::Caratteri(nuovi[i].toString());
        // Columns are checked in Colonne order, and the first one that does not fit is reported.
        if (lunghezza > ammessi) return TestoOltre{Colonne()[i], ammessi, lunghezza};
    }
    return std::nullopt;
}

void TabellaLIQ::Salva(RigaLIQ& riga) {
    if (riga.Salvata()) Modifica(riga);
    else Aggiungi(riga);
}

void TabellaLIQ::Elimina(const RigaLIQ& riga) {
    // A row never stored has nothing to delete.
    if (!riga.Salvata()) return;
    db_->Execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(tabella_, db_->NomeColonnaChiave()), {riga.rowid});
}

int TabellaLIQ::EliminaDove(const Filtro& filtro) {
    QVariantList parametri;
    // The count is whatever Execute reports for the DELETE.
    return db_->Execute(QStringLiteral("DELETE FROM %1").arg(tabella_) + condizione(filtro, parametri), parametri);
}

std::vector<RigaLIQ> TabellaLIQ::Ridimensiona(const Filtro& filtro, const Ordine& ordine, int n) {
    std::vector<RigaLIQ> surplus;
    std::vector<RigaLIQ> righe = Ridimensionate(filtro, ordine, n, surplus);
    // The surplus rows are deleted one at a time, by row id.
    for (const RigaLIQ& r : surplus) Elimina(r);
    return righe;
}

std::vector<RigaLIQ> TabellaLIQ::Ridimensionate(const Filtro& filtro, const Ordine& ordine, int n, std::vector<RigaLIQ>& surplus) const {
    // Worked examples: with 5 rows and n=3, the first 2 in order go to surplus and the last 3
    // stay. With 1 row and n=3, two new unsaved rows are appended. A negative n counts as 0, so
    // every row becomes surplus.
    if (n < 0) n = 0;
    std::vector<RigaLIQ> righe = Seleziona(filtro, ordine);
    const auto oltre = static_cast<std::ptrdiff_t>(righe.size()) - n;
    surplus.clear();
    if (oltre > 0) {
        surplus.assign(righe.begin(), righe.begin() + oltre);
        righe.erase(righe.begin(), righe.begin() + oltre);
    }
    while (static_cast<int>(righe.size()) < n) {
        RigaLIQ nuova;
        if (filtro.Kodip) nuova.Kodip = *filtro.Kodip;
        if (filtro.FLIK) nuova.FLIK = *filtro.FLIK;
        if (!filtro.TREK.isEmpty()) nuova.TREK = filtro.TREK.front();
        if (filtro.NumVox) nuova.NumVox = *filtro.NumVox;
        // Besides Kodip, FLIK, the first kind and NumVox, the filter's DX1 is copied too; an
        // invalid one leaves the date NULL. FLIKDa is not copied.
        if (filtro.DX1) nuova.DX1 = *filtro.DX1;
        righe.push_back(nuova);
    }
    return righe;
}

// The filter sets only the staff code and the kind "M", with no family condition, so it matches
// rows of every FLIK.
TabellaLIQ::Filtro TabellaLIQ::ServiziManuali(int kodip) { return Filtro().kodip(kodip).trek(QStringLiteral("M")); }
