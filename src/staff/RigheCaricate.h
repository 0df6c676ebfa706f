// What a window that saves rows other windows or computers rewrite loaded,
// and the one road its save takes.
//
// The rule, kept here and nowhere else: every writer of rows another window
// or another computer can rewrite takes this road (the check against what
// its window loaded, under the lock of the rows' owner), or, where it has
// nothing loaded to compare with, the same lock around a look and a write
// that make a row one per key. A row that is one per person or per key
// stays one in every mode, two first saves at once included. The writers,
// each with its road, are listed below; a new one gets a line there.
//
// Two windows of one program, or two computers, may show the same rows at
// once. Each window keeps here, with itself:
// - the rows as its load read them, in the read that filled the window, so
//   that its save can tell that another window or another computer changed
//   them since;
// - for each line of its grids, the stored row the line was loaded from
//   and the texts the load wrote in its cells. A save rewrites that row
//   whatever the clerk corrected in the line (its days too): the columns
//   the window does not show stay as stored, and so does every column whose
//   cells read as the load wrote them (a save as loaded writes nothing); a
//   line typed into an empty place starts from the table's defaults, and a
//   row whose line was emptied is deleted, never handed to another line.
//
// The save (Registra) runs in one transaction under the staff member's
// lock, the same for every window (TabelleCollegate::BloccaRecord on the
// registry row; the calendars' pseudo codes are locked the same way),
// checks the rows against the load and only then writes. A change since
// the load, in any mode, ends in one message that asks whether to read the
// rows again (Enter keeps the typing). A lock or an archive that cannot be
// had in time ends in a message that the archive is busy, and so does a
// save that met other computers' saves (a deadlock, a serialization
// failure, a row changed beneath it by a writer that takes no lock) every
// time it ran again: nothing is ever half-written, and no database text is
// shown. Over the server a save also keeps the rows as it found them and as
// it leaves them: when the connection goes on the way, it finds out once
// connected again (or at the next start) whether its commit reached the
// server, and tells the clerk (RegistrazioneInterrotta).
//
// The writers of rows others can rewrite, by what they write (user archive
// unless said; "road": Registra here; "lock": the owner's lock around a
// look and a write, nothing loaded to compare with):
//   a person's manual periods, absences, notes, cessation and fund rows,
//     registry row           GESAR::RegistraScheda (road); Mask026::
//                            SalvaMask26, SalvaMask23 (road)
//   a person's DS22 months   Mask25::SalvaMask25 (road)
//   a person's run marks     GRID121::RegistraTabelle (road: 'E', 'CCA',
//     ('E', 'CCA', 'AREA')   'AREA'); GESAR::RegistraEsclusione (road: the
//                            person's 'E' rows, the run's written)
//   the 'DS8688' row         INPS_DS22::SalvaMask30 (road; one per person:
//                            copies an older version left go with a save)
//   the school calendars     DSINPS_86_88 salvaGriglia of masks 22 and 24
//     ('SOS' of 29999,       (road, under the code's lock; rows the grid
//     20000 + year)          cannot show untouched); CreaFestivita (lock:
//                            the year's holidays made once)
//   a settlement's printed,  PreparaLIQ::SegnaModuloStampato (lock of the
//     sent, transmitted      staff member); InvioLIQ::InviaLIQFileRaccolta,
//     state rows; the        SegnaTrasmessi (lock of the collection,
//     collection LIQinviati  InvioLIQ::BloccaRaccolta: its numbering too);
//                            ProduzioneDisco::CancellaInvio, CancellaScheda
//                            (deletes only: twice is once)
//   settings (TGenerica, one Servizio::ScriviTGenerica, GRID20::
//     row per key)           SalvaOpzione, Libreria::
//                            ScriviDatiScuolaNellArchivio (lock of the key,
//                            Libreria::BloccaChiave); Servizio::
//                            SalvaModoOperativo, RegistraDatiScuola (the
//                            check against what the mask showed, under the
//                            key's lock; the school data's own lock first)
//   code tables with a key   Libreria::RegistraInTabella (XTabQual), the
//     (XTabQual, TabPag)     mask engine's bound record (TabPag), the table
//                            browser (DBEdit): the data layer's check of
//                            the row as read (Dao: Update after Edit writes
//                            only a row that still holds it) and the
//                            table's unique key
//   the server's PERS        PGLibreria::ScriviPers, ScriviPersTutte (lock
//     (control database)     of the table, in their transaction); function
//                            3's check as for its settings rows above, and
//                            its keys in one ScriviPersTutte written after
//                            its rows, before the archive's commit (as this
//                            computer's settings file, in one rewrite)
//   users and rights         PGAbilitaUtenti (the user as the window showed
//     (Utenti, Abilitazioni; him, checked under the table's lock; on a
//     XTabUX on a share)     share, in the archive's write transaction)
//   once at a start          Avvio::AllineamentiPrimoAvvio (the start's
//                            lock); RiunioneServizi::AllaPartenza (a
//                            window's save that meets its rows finds them
//                            changed: the linked table's row check)
// Rows one computer alone writes (its login and lock rows, its work
// archive: FamiglieLavoro) and whole-archive work (compaction, restore,
// alignment: the exclusive presence lock) are not on this list.
#pragma once

#include "platform/Dao.h"
#include "staff/TabellaLIQ.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

class Mask;

class RigheCaricate {
public:
    // The state kept with a mask window: empty at the first call, gone with
    // the mask, apart for each window.
    static RigheCaricate& Di(Mask& maschera);

    // A load of `kodip`'s rows of the kinds `trek` begins: what an earlier
    // load kept goes. `altre` names further tables whose rows of the staff
    // member (the column that holds the code) the window writes too, such
    // as {"Anagrafe", "Codice"}; they are program text, never input.
    void Inizia(int kodip, const QStringList& trek, const std::vector<std::pair<QString, QString>>& altre = {});
    // Nothing loaded: a save checks nothing and every line is new.
    void Dimentica();
    // Runs the window's loaders, then reads what a save compares with, all
    // in one state of the archive: over the server the staff member's rows
    // of LIQ and of the tables named by Inizia are read once, in one
    // statement, and serve every read of the loaders and of the check; on
    // an archive of its own the reads share one read transaction. Another
    // computer's save committed between two reads would otherwise put in
    // the check what the window does not show, and the window's save would
    // undo it.
    void Carica(Dao::Database& db, const std::function<void()>& caricatori);
    // The staff member loaded; 0 when none.
    int Kodip() const { return kodip_; }

    // Line `linea` of grid `griglia` shows stored row `riga` in the cells of
    // the columns `colonne` (cells named as GESAR::Cella names them), which
    // hold now what the load wrote.
    void Mostra(const Mask& maschera, QChar griglia, int linea, const RigaLIQ& riga, std::initializer_list<int> colonne);

    // Whether a line of a grid shows stored row `rowid`: a row the grid
    // could not show is one its save leaves as it is.
    bool Mostrata(qint64 rowid) const;

    // A kept line as its save sees it.
    class Linea {
    public:
        // No stored row of this staff member behind it: a line typed anew.
        bool Nuova() const { return origine_ == nullptr; }
        // The row the save starts from: the stored row the line came from,
        // or a row of the table's defaults.
        RigaLIQ Riga() const { return origine_ ? *origine_ : RigaLIQ{}; }
        // Whether the columns made from the cells of `colonne` take the
        // mask's values: a new line, or one of those cells changed since the
        // load. Otherwise those columns keep their stored values.
        bool DaCelle(std::initializer_list<int> colonne) const;

    private:
        friend class RigheCaricate;
        const RigaLIQ* origine_ = nullptr;
        const std::map<int, QString>* mostrate_ = nullptr;
        const Mask* maschera_ = nullptr;
        QChar griglia_;
        int linea_ = 0;
    };
    Linea LineaDi(const Mask& maschera, QChar griglia, int linea, int kodip) const;

    // What a save of one kind writes: `righe`, the rows of the kept lines
    // in order; the stored rows no line keeps, to delete; which of `righe`
    // are new or differ from their stored row, to write. `lette` counts the
    // rows of the kind stored.
    struct Scritture {
        std::vector<RigaLIQ> righe;
        std::vector<int> linee;   // the grid line of each of `righe`, when they come from one
        std::vector<size_t> scritte;
        std::vector<RigaLIQ> eliminate;
        int lette = 0;
    };
    // What the save of grid `griglia` (lines 1 to `linee`) writes to the
    // staff member's rows of kind `trek`: one row per line that `tenuta`
    // keeps, in order, starting from the row the line came from (or a new
    // row) with the code and the kind set, then what `scrivi` sets from line
    // k; against the rows of the kind stored now. Every window that saves
    // such a grid builds its rows here.
    Scritture DallaGriglia(const Mask& maschera, Dao::Database& db, QChar griglia, int linee, int kodip, const QString& trek,
                           const std::function<bool(int k)>& tenuta,
                           const std::function<void(const Linea&, int k, RigaLIQ&)>& scrivi) const;
    // `righe`: the rows of the kept lines, in order, each with its row id
    // when it rewrites a stored row; `salvate`: the rows of the kind stored
    // now.
    static Scritture Confronta(const std::vector<RigaLIQ>& salvate, std::vector<RigaLIQ> righe);
    // Deletes, then writes, what Confronta planned; afterwards `righe` are
    // the rows as stored, each with its row id.
    static void Scrivi(TabellaLIQ& tabella, Scritture& scritture);

    // The save of `kodip` (0: a new record, whose code `scrivi` takes):
    // in one transaction of `db`, the staff member's lock, the check against
    // the load (when this state loaded `kodip`), then `scrivi`. Exceptions of
    // `scrivi` other than the failures below pass on, with everything
    // rolled back.
    //  - Registrato: saved;
    //  - Cambiato: the rows changed since the load (nothing written);
    //  - Occupato: the lock, or the archive, could not be had in time, or
    //    the save met other computers' saves every time it ran (nothing
    //    written; nothing is known to have changed);
    //  - NonRegistrato: the server connection was lost on the way and the
    //    clerk has been told what became of the save (not saved, or that it
    //    cannot be known and what to look at); when it could not be
    //    reached again the program ends instead (Sistema::TerminaProgramma).
    // A save whose connection was lost at its commit, found on the server
    // once connected again, is Registrato (the clerk is told that too).
    enum class Esito { Registrato, Cambiato, Occupato, NonRegistrato };
    Esito Registra(Dao::Database& db, int kodip, const std::function<void()>& scrivi) const;
    // The same for a mask: the message of each refusal is shown (on
    // Cambiato the question, and `rileggi` loads the rows again when the
    // clerk asks for it; a text too long for its column, GESAR::
    // TestoNonEntra, refused), ExitError set. True when saved.
    bool Registra(Mask& maschera, Dao::Database& db, int kodip, const std::function<void()>& scrivi,
                  const std::function<void()>& rileggi) const;
    // The same for a window that is no mask.
    bool RegistraEAvvisa(Dao::Database& db, int kodip, const std::function<void()>& scrivi, const std::function<void()>& rileggi) const;

    // What the window saves, in the clerk's words ("i dati DS 86/88 di
    // ROSSI MARIO"), for the messages of a save whose connection was lost;
    // Inizia forgets it.
    void Descrivi(const QString& cosa) { cosa_ = cosa; }

    // The message of a save refused over another window's or computer's
    // change, with its question (Enter keeps the typing); true when the
    // clerk asks to read the rows again.
    static bool ChiediRilettura();
    static const QString& MessaggioCambiati();
    // The message of a save that could not have the archive in time.
    static const QString& MessaggioOccupato();

    // At the start, once the archives are open: a save whose outcome was
    // unknown when the program last ended (the server could not be reached
    // again) is looked up, and the clerk told whether it is saved.
    static void EsitoInSospeso(Dao::Database& db);

    // How many times a save meeting another one on the server runs.
    static constexpr int kTentativi = 5;

private:
    QString impronta(Dao::Database& db) const;

    struct LineaMostrata {
        RigaLIQ riga;
        std::map<int, QString> celle;   // column: the text the load wrote
    };

    Esito registra(Dao::Database& db, int kodip, const std::function<void()>& scrivi, const QString& cosa) const;
    bool avvisa(Esito esito, const std::function<void()>& rileggi) const;
    // After a lost connection, connected again: the rows looked at and the
    // clerk told what became of the save.
    Esito dopoLaPerdita(Dao::Database& db, const QString& cosa, bool allaConferma, const QString& prima, const QString& dopo) const;
    // The server cannot be reached: the clerk told, the save kept for the
    // next start when its outcome is unknown, and the program ended.
    [[noreturn]] void senzaServer(const QString& cosa, bool allaConferma, const QString& prima, const QString& dopo) const;

    int kodip_ = 0;
    QString cosa_;
    QStringList trek_;
    std::vector<std::pair<QString, QString>> altre_;
    QString impronta_;
    std::map<std::pair<QChar, int>, LineaMostrata> linee_;
};
