// Alignment of an archive with the template archive of the running program.
//
// Every archive carries its structure version in DBInfo. When the template's
// version is higher, the archive is rebuilt: a compacted copy of the
// template becomes the new archive, the user's rows are carried into it
// table by table as the template's DBAllinea says (keep, replace, merge),
// and only when the new file is complete and verified is it renamed into
// place, the old archive kept beside it as ".old" (an earlier ".old" keeps
// a dated name). Another program's database at the archive's name is never
// rebuilt (ScambioArchivio::ArchivioEstraneo). Any failure before the
// swap leaves the archive untouched and removes the working copies. Every
// step is written to "Upgrade.log" in the root folder, each run below the
// earlier ones (the log is rotated by size, never emptied by a run).
#pragma once

#include "frame/WaitFrm.h"
#include "platform/Dao.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace VRUpdateDB {

// One row of DBAllinea, as the table phase uses it.
struct OperazioneTabella {
    QString NomeTabella;
    int TipoLavoro = 0;   // 0 keep, 1 replace, 2 merge; anything else acts as 0
    QString MergeKeys;
    bool Varnelo = false;
};

// Steps where a test can make the run fail, to prove that a failure at any
// of them leaves the archive as it was.
enum class Punto {
    AperturaVersione,          // opening the archive or the template for the version check
    CancellaCopiaUtente,       // deleting a stale working copy of the archive
    CancellaCopiaTemplate,     // deleting a stale working copy of the template
    CompattaUtente,            // compacting the archive into its working copy
    CompattaTemplate,          // compacting the template into its working copy
    ApriCopiaUtente,           // opening the archive's working copy
    ApriCopiaTemplate,         // opening the template's working copy
    CaricaDBAllinea,           // reading DBAllinea
    TestTipi,                  // the field-type tests (detail: table name)
    CopiaTabella,              // carrying the rows of one table (detail: table name)
    Verifica,                  // checking the finished working copy
    CancellaCopiaLavoro,       // commit: deleting the archive's working copy
    CancellaBackup,            // commit: the previous backup replaced by the kept archive
    RinominaInOld,             // commit: keeping the archive under its backup name
    RinominaTemplate,          // commit: renaming the new archive over the old one
};

struct Opzioni {
    // The progress window; none: the one WaitFrm::Crea gives.
    std::shared_ptr<WaitFrm> attesa = nullptr;
    // Tests only: true makes the step fail as if its operation had failed.
    std::function<bool(Punto, const QString& dettaglio)> guasto = nullptr;
    // Tests only: free bytes of the folder's file system (default: the disk's).
    std::function<qint64(const QString& cartella)> spazioLibero = nullptr;
};

// The single entry of the start-up and the service page: aligns archive
// `utente` with template `modello`. True when it was already aligned or has
// been rebuilt and swapped in; False on any failure, with the archive as it
// was. Ends the program when the archive is newer than the template
// ("Versione errata.") and after the repair offer.
bool UpgradeDatabase(const QString& utente, const QString& modello);

// False for the tables the alignment never touches: "MSys..." and the
// alignment's own DBInfo and DBAllinea.
bool IsUserTable(const QString& nome);

// The rule for a field that is not a counter, from the user's type to the
// template's: the same type, a widening change, and the text/date/memo
// changes that keep every value.
bool IsTypeChangeAllowed(Dao::TipoCampo modello, int dimModello, Dao::TipoCampo utente, int dimUtente);
bool IsTypeChangeAllowed(const Dao::InfoColonna& FT, const Dao::InfoColonna& FU);

// Number of tables of the archive that IsUserTable accepts.
int CountUserTables(Dao::Database& db);

// The working copy beside a file: same folder, "Copia" + its file name.
QString WorkCopyName(const QString& percorso);
// The backup name of an archive: its file suffix replaced by "old"
// (".../ArkPaxo.mdb" -> ".../ArkPaxo.old"), whatever dots its folders hold.
QString NomeBackup(const QString& percorso);

// "KILL" deletes, "RENAME" renames to `nuovo` (never over an existing file),
// "COMPACT" writes a compacted copy of the archive into `nuovo`. True when
// the operation succeeded; errors are never raised.
bool FileOp(const QString& operazione, const QString& percorso, const QString& nuovo = QString());

// "PRINT" appends an entry (date and time, text, CR, CR LF), "KILL" deletes
// the log, "OPEN" starts it again with one line. Errors are swallowed.
bool WriteLog(const QString& operazione, const QString& percorso, const QString& testo);

// A log past `massimo` bytes becomes "<log>.1" (an earlier one goes) and
// the next entry starts a new one.
void RuotaLog(const QString& percorso, qint64 massimo = 1 << 20);

// True when the table opens in that archive, opened shared and read-only.
bool CanOpenTable(const QString& archivio, const QString& tabella);

// One run of the alignment, with the state the steps share. The free
// UpgradeDatabase runs one with the default options; tests run their own.
class Allineamento {
public:
    explicit Allineamento(Opzioni opzioni = {});
    ~Allineamento();
    Allineamento(const Allineamento&) = delete;
    Allineamento& operator=(const Allineamento&) = delete;

    bool UpgradeDatabase(const QString& utente, const QString& modello);

    // -1 error, 0 same version, 1 template newer; ends the program when the
    // archive is newer, offers the repair when the archive cannot be opened,
    // and ends with a message when the template cannot (TemplateGuasto).
    int CheckDBVersion(const QString& utente, const QString& modello);
    // Copies every row still on an intact page into a new archive
    // (RecuperoArchivio, the template standing in for a lost catalogue)
    // and swaps it in, the damaged file kept byte for byte as "OLD" and
    // "DUE"; says what was lost and where rows no table took went, and
    // names the copies that may hold it. When that fails, offers the
    // restore of the newest backup set. Its question says why (`perche`,
    // a clause after the archive's name; "" for damage) and what Enter
    // does. Always ends the program.
    [[noreturn]] void RepairUserDB(const QString& archivio, const QString& perche = QString());
    // A template that cannot be opened: says so and ends, touching no archive.
    [[noreturn]] void TemplateGuasto(const QString& modello);
    void LoadWaitForm();
    void UnloadWaitForm();
    // 0 ready; 1/2 a stale working copy cannot be deleted; 3/4 compaction failed.
    int PrepareWorkCopies();
    bool CommitUpgrade();
    bool AbortUpgrade();

    // The table phase.
    bool DoUpgrade();
    int Load_ArrayModify();
    bool Check_ArrayModify(int n);
    bool TestTables();
    bool TestFieldTypes(const QString& tabella);
    bool CopyTablesData();
    bool MergeTables(int voce, const QString& tabella);
    void InsertRows(const QString& tabella, const QStringList& campi);
    QStringList CommonFieldLists(const QString& tabella);
    void PurgeDBInfo();

    // Module state, kept after the run for the caller to look at.
    QString UpgradeLogPath;
    QString LastLogText;
    QString UserPath;
    QString TemplatePath;
    QString UserWorkCopy;
    QString TemplateWorkCopy;
    std::unique_ptr<Dao::Database> UserWorkDB;
    std::unique_ptr<Dao::Database> TemplateWorkDB;
    std::vector<OperazioneTabella> ArrayModify;
    int NumeroOperazioni = 0;

    WaitFrm& Attesa() { return *attesa_; }

private:
    void log(const QString& testo);
    void logErrore(const QString& testo) { log(QStringLiteral("ERRORE: ") + testo); }
    bool guasto(Punto p, const QString& dettaglio = QString()) const;
    void lanciaSeGuasto(Punto p, const QString& dettaglio = QString()) const;
    bool fileOp(Punto p, const QString& operazione, const QString& percorso, const QString& nuovo = QString());
    bool verificaCopia();
    void collegaCopiaUtente();
    void scollegaCopiaUtente();
    void chiudiCopie();

    Opzioni opzioni_;
    std::shared_ptr<WaitFrm> attesa_;
    QString modelloRiparazione_;   // the template of the run that offered the repair
    bool copiaCollegata_ = false;  // the archive's working copy is attached to the template's
    QStringList tabelleUtente_;    // user tables of the archive's working copy, catalogue spelling
    std::vector<std::pair<QString, std::vector<Dao::InfoColonna>>> colonneUtente_;
};

}  // namespace VRUpdateDB
