// An archive's pages read as SQLite lays them out, without SQLite.
//
// The repair of a damaged archive must get back every row that still lies
// on an intact page, whatever other page is lost: a damaged interior page
// hides the leaves below it from SQLite, a damaged first page hides the
// whole catalogue, a zeroed header makes SQLite refuse the file. This unit
// reads the file itself, after SQLite's documented and stable file format
// (https://www.sqlite.org/fileformat.html): the header, b-tree pages of
// tables and indexes, cells and their overflow chains, the record format,
// the freelist and the pointer-map pages. It never writes.
//
// What it promises: every row of a table leaf page that parses whole is
// given back with its rowid and its values as stored (NULL, integer, real,
// text, blob); a cell that does not parse, or whose overflow chain breaks,
// is left out, never given back half. A bad cell costs that cell, never its
// page: a cell pointer outside the page, one that repeats another, a cell
// that overlaps another (the one that parses as a whole record is kept) or
// an overflow chain that runs into a page another cell of the page already
// uses is refused alone. Rows are handed over one at a time and a cell's
// payload is put together only when its row is read, so that memory stays
// within a page and one payload whatever a crafted file says. Trees are walked from their root
// without trusting any page: a page that is not what its parent says is a
// gap, told with the range of keys its parent gave it, and the walk goes
// on with the next child. Leaves and interior pages no root reaches (their
// parent lost) are found by looking at every page: `Orfane` groups them
// under the highest page still linked to them. Free pages are never taken
// for orphans: their rows were deleted.
//
// A header that no longer says the page size (zeroed, overwritten), or
// says one under which no page reads as a table page, is stood in for by
// the size under which the file's pages read as b-tree pages best.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace PagineArchivio {

// One row of a table leaf page.
struct Riga {
    qint64 chiave = 0;     // the rowid
    QVariantList valori;   // in record order: invalid QVariant (NULL), qint64, double, QString, QByteArray
};

// Keys a tree lost: every key k with dopo < k <= fino; a missing bound is
// open on that side.
struct Buco {
    std::optional<qint64> dopo, fino;
    quint32 pagina = 0;   // the page that could not be read in its place
};

// One row of the catalogue (sqlite_master).
struct Oggetto {
    QString tipo, nome, tabella, sql;
    qint64 radice = 0;
};

// A row that reads as a catalogue row (type, name, table, root, text).
bool RigaDelCatalogo(const Riga& r);

// What a walk from a root reached.
struct Albero {
    std::vector<quint32> foglie;    // leaf pages, in key order
    std::vector<quint32> interne;   // interior pages
    std::vector<Buco> buchi;
};

// Table pages no root reaches, under the highest page still linked to them.
struct GruppoOrfano {
    quint32 cima = 0;               // that page (an interior page, or the leaf itself)
    std::vector<quint32> foglie;    // its table leaf pages
};

class Archivio {
public:
    // The file read whole; nothing when it cannot be read or holds no page
    // that reads as an archive's page under any page size.
    static std::optional<Archivio> Leggi(const QString& percorso);
    static std::optional<Archivio> DaDati(QByteArray dati);

    int DimensionePagina() const { return dimensione_; }
    quint32 Pagine() const { return pagine_; }
    // The header is an archive's (the page size in use may have been read
    // from the pages instead).
    bool IntestazioneValida() const { return intestazioneValida_; }

    // The catalogue as its tree gives it (`completo`: no gap, page 1 read),
    // with the rows of catalogue leaves that no longer hang from page 1.
    std::vector<Oggetto> Catalogo(bool* completo = nullptr) const;

    // A table tree (rowid keys) from its root.
    Albero Percorri(quint32 radice) const;
    // Walks every entry of an index tree (leaf and interior cells): `voce`
    // gets its values with the rowid last; `buchi` receives the pages lost.
    void PercorriIndice(quint32 radice, const std::function<void(QVariantList&& voce)>& voce,
                        std::vector<Buco>* buchi = nullptr) const;
    // The rows of a table leaf page (cells that do not parse left out);
    // `celle` receives how many cells the page says it holds.
    std::vector<Riga> Righe(quint32 foglia, int* celle = nullptr) const;
    // The same, one row at a time.
    void PerOgniRiga(quint32 foglia, const std::function<void(Riga&& riga)>& fai, int* celle = nullptr) const;

    // The table leaf pages that are not in `raggiunte` and not free, grouped
    // under the highest interior page outside `raggiunte` that still links
    // to them. (Overflow and pointer-map pages never read as b-tree pages.)
    std::vector<GruppoOrfano> Orfane(const std::set<quint32>& raggiunte) const;

    // Pages on the freelist.
    std::set<quint32> PagineLibere() const;

private:
    Archivio() = default;
    enum Tipo : int { InternaIndice = 2, InternaTabella = 5, FogliaIndice = 10, FogliaTabella = 13 };
    struct Cella {
        quint32 figlio = 0;
        qint64 chiave = 0;
        int inizio = 0;          // where the cell starts on its page
        int fine = 0;            // where it ends
        int locale = 0;          // where its payload's local part starts
        qint64 lunghezzaLocale = 0;
        qint64 totale = 0;       // the payload's size, overflow included
        quint32 overflow = 0;    // the first overflow page, 0 when none
        bool integra = false;
    };
    const uchar* pagina(quint32 n) const;
    int inizioIntestazione(quint32 n) const { return n == 1 ? 100 : 0; }
    int tipo(quint32 n) const;
    bool paginaBtree(quint32 n, int* tipoLetto = nullptr) const;
    // A b-tree page whose cells all parse and fill it up to its end, as
    // SQLite fills a page: the test of a page size the header no longer says.
    bool paginaPiena(quint32 n) const;
    // The page size under which most pages are full b-tree pages (0 when
    // none is), the reserved bytes the header says kept.
    int misuraDallePagine() const;
    std::vector<Cella> celle(quint32 n) const;
    bool misuraCarico(int da, qint64 totale, bool indice, Cella& c) const;
    // The cell's whole payload; empty when its overflow chain breaks.
    QByteArray carico(quint32 n, const Cella& c) const;
    bool recordIntero(quint32 n, const Cella& c) const;
    bool puntatoriMappa(quint32 n) const;
    void percorri(quint32 n, std::optional<qint64> dopo, std::optional<qint64> fino, std::set<quint32>& visti, Albero& a,
                  int profondita) const;
    void percorriIndice(quint32 n, std::set<quint32>& visti, const std::function<void(QVariantList&&)>& voce,
                        std::vector<Buco>* buchi, int profondita) const;
    QVariantList record(const QByteArray& carico, bool* integro) const;

    QByteArray dati_;
    int dimensione_ = 0;   // page size
    int utile_ = 0;        // usable bytes of a page
    quint32 pagine_ = 0;
    int codifica_ = 1;     // 1 UTF-8, 2 UTF-16le, 3 UTF-16be
    bool intestazioneValida_ = false;
    bool autovacuum_ = false;
};

}  // namespace PagineArchivio
