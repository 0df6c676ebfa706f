// The generic row store LIQ: one table, in the user database (a staff
// member's own rows, marks on payroll runs, settlement states) and in the
// own work archive (the case in hand), with the same columns again in the
// collection table LIQinviati. A row's kind is its TREK, and in the work
// archive its family FLIK.
//
// The table has no key column. Rows are found by their values and a row
// read here remembers the engine's row id, so it can be edited or deleted in
// place. Columns a writer leaves alone keep the table's defaults: numbers 0,
// texts and dates NULL. Texts are optional so that NULL and '' stay apart:
// several readers give them different meanings.
#pragma once

#include "platform/Dao.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct RigaLIQ {
    qint64 rowid = 0;   // 0: not stored yet

    int Kodip = 0;
    int FLIK = 0;
    QString TREK;
    int NumVox = 0;
    QDate DX1, DX2;   // a null QDate is NULL
    double Ore = 0;
    double KD1 = 0, KD2 = 0, KD3 = 0, KD4 = 0, KD5 = 0, KD6 = 0;
    int KB1 = 0, KB2 = 0;
    std::optional<QString> S1, S2, S3, S4;
    std::optional<QString> Nota;
    std::optional<QString> CCA;
    std::optional<QString> AreaSIDI;

    // The row's columns as the table held them when it was read, or as
    // last written over it here; none for a row made here. A rewrite
    // (TabellaLIQ::Modifica) sends only the columns that differ from them,
    // so a column nobody changed keeps its stored bytes and value: a text
    // an older program wrote in Latin-1, a day stored with its time or as
    // day/month/year. It takes no part in comparing rows.
    struct ComeSalvata {
        std::shared_ptr<const RigaLIQ> riga;
        bool operator==(const ComeSalvata&) const { return true; }
    };
    ComeSalvata salvata;

    bool Salvata() const { return rowid != 0; }
    // Every column and the row id alike: a writer that writes only the rows
    // it changes compares a row it filled with the row as read.
    bool operator==(const RigaLIQ&) const = default;
};

// The text of an optional column, NULL read as "".
inline QString TestoOVuoto(const std::optional<QString>& t) { return t.value_or(QString()); }

namespace Dao {
class Istruzione;
}

class TabellaLIQ {
public:
    // The tables with this layout. The name is never taken from input.
    enum class Tabella { LIQ, LIQinviati, LocalLIQ };

    explicit TabellaLIQ(Dao::Database& db, Tabella tabella = Tabella::LIQ);

    static QString NomeTabella(Tabella t);

    // A selection: every condition given must hold. TREK lists the kinds
    // accepted (any of them); FLIKDa selects the families from that number
    // on; DX1 selects the rows starting on that day, at any time of it and
    // in any form a row stores it (DataTesto::CondizioneGiorni).
    struct Filtro {
        std::optional<int> Kodip;
        std::optional<int> FLIK;
        std::optional<int> FLIKDa;
        QStringList TREK;
        std::optional<int> NumVox;
        std::optional<QDate> DX1;

        Filtro& kodip(int v) { Kodip = v; return *this; }
        Filtro& flik(int v) { FLIK = v; return *this; }
        Filtro& flikDa(int v) { FLIKDa = v; return *this; }
        Filtro& trek(const QString& v) { TREK << v; return *this; }
        Filtro& numVox(int v) { NumVox = v; return *this; }
        Filtro& dx1(const QDate& v) { DX1 = v; return *this; }
    };

    // The order of a selection: columns of the table, each ascending or
    // descending. Rows equal on every column given come in the order they
    // were stored (the row id, the server row's ID in the server mode: a
    // last key no two rows share). DX1 and DX2 order by the day (and time)
    // they hold, whatever form a row stores it in.
    struct Ordine {
        std::vector<std::pair<QString, bool>> colonne;   // name, descending

        Ordine() = default;
        Ordine(std::initializer_list<QString> nomi) {
            for (const QString& n : nomi) colonne.emplace_back(n, false);
        }
        Ordine& poi(const QString& nome, bool discendente = false) {
            colonne.emplace_back(nome, discendente);
            return *this;
        }
        static Ordine Per(const QString& nome, bool discendente = false) {
            Ordine o;
            o.colonne.emplace_back(nome, discendente);
            return o;
        }
    };

    std::vector<RigaLIQ> Seleziona(const Filtro& filtro, const Ordine& ordine = {}) const;
    std::optional<RigaLIQ> Prima(const Filtro& filtro, const Ordine& ordine = {}) const;
    bool Esiste(const Filtro& filtro) const;
    int Conta(const Filtro& filtro) const;

    // Adds the row (its rowid is set) and returns its row id.
    qint64 Aggiungi(RigaLIQ& riga);
    // Writes a stored row back over the row with its id: the columns that
    // differ from the row as read (RigaLIQ::salvata), or every column of a
    // row that was not read here; afterwards the row is as stored. A row no
    // longer there (deleted by another computer since it was read) raises
    // Dao::ErrConflitto: nothing is written.
    void Modifica(RigaLIQ& riga);
    // Adds a new row or rewrites a stored one.
    void Salva(RigaLIQ& riga);
    void Elimina(const RigaLIQ& riga);
    // Deletes the rows of the selection; returns how many.
    int EliminaDove(const Filtro& filtro);

    // Makes the selection hold exactly n rows, as the repeated-rows savers
    // need: surplus rows are deleted from the first, missing rows are added
    // at the end. Returns the n rows in order; the added ones are not
    // stored yet (rowid 0) and carry the selection's Kodip, FLIK, the first
    // kind and NumVox, ready to be filled and saved with Salva. Run it and
    // the rewrite inside one transaction.
    std::vector<RigaLIQ> Ridimensiona(const Filtro& filtro, const Ordine& ordine, int n);
    // The same rows without writing anything: the surplus rows are handed
    // back in `surplus` (in order) for the caller to delete, so a writer
    // that reads all its rows before its first write, and writes only what
    // differs, can plan the whole resize first.
    std::vector<RigaLIQ> Ridimensionate(const Filtro& filtro, const Ordine& ordine, int n, std::vector<RigaLIQ>& surplus) const;

    Dao::Database& Database() const { return *db_; }

    // A text a write of `riga` would send that is longer than its column
    // keeps (in characters, as the server counts them): the column, the
    // length it allows and the text's. Only the columns the write sends
    // count (every one for a new row, those that differ from the row as
    // read for a stored one), so a stored value no one changed never stops
    // a save. None when every text fits. The writers of typed and composed
    // texts ask it before their first write, so an over-long text is
    // refused the same way in every mode, with nothing written; the
    // server would refuse it, the archive of its own would keep it.
    struct TestoOltre {
        QString colonna;
        int ammessi = 0;
        qsizetype lunghezza = 0;
    };
    std::optional<TestoOltre> TestoCheNonEntra(const RigaLIQ& riga) const;

    // The manual service periods of a staff member (kind "M"): one set of
    // rows, shown by the staff record and by the INPS periods mask alike,
    // written by both with family 0.
    static Filtro ServiziManuali(int kodip);

private:
    QString condizione(const Filtro& f, QVariantList& parametri) const;
    QString ordinamento(const Ordine& o) const;
    RigaLIQ leggi(const Dao::Recordset& rs) const;
    QVariantList valori(const RigaLIQ& r) const;

    Dao::Database* db_;
    QString tabella_;
    // The TEXT(n) columns' n, read from the archive's catalogue at the
    // first check.
    mutable std::vector<int> lunghezze_;
    // The insert, prepared at the first row and kept: writers add rows by
    // the thousand.
    std::shared_ptr<Dao::Istruzione> aggiungi_;
};
