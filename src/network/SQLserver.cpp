#include "network/SQLserver.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/MenuBase.h"
#include "maintenance/Avvio.h"
#include "maintenance/ScambioArchivio.h"
#include "maintenance/VRUpdateDB.h"
#include "network/GuastoCondivisione.h"
#include "platform/BloccoPresenza.h"
#include "platform/Dao.h"
#include "platform/DaoSQLite.h"
#include "platform/ProfiloIni.h"
#include "platform/Sistema.h"
#include "platform/VRDesktop.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTime>

#include <cstdint>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace SQLserver {

const char* const kDecodificaErrata = "àèìòùaeiou,kj";
const char* const kSoloLetturaRete =
    "Procedura attiva solo in lettura: un altro computer registra nell'archivio di rete. Nulla e' stato salvato.";

namespace {

// ---- The scrambler's offsets ---------------------------------------------
//
// A fixed sequence shared by Codifica and Decodifica: the 24-bit linear
// congruential generator x' = (x * 1140671485 + 12820163) mod 2^24, started
// from 0x8000BF (the seed the suite's run time derives from -1) and stepped
// once before the first offset; each offset is the integer part of
// (x / 2^24) * 250, plus 1, computed in single precision: values 1 to 250.
class Offsets {
public:
    Offsets() { passo(); }
    int prossimo() {
        const float r = static_cast<float>(passo()) / 16777216.0f;
        return static_cast<int>(r * 250.0f) + 1;
    }

private:
    std::uint32_t passo() {
        x_ = (x_ * 1140671485u + 12820163u) & 0xFFFFFFu;
        return x_;
    }
    std::uint32_t x_ = 0x8000BFu;
};

struct Stato {
    std::unique_ptr<BloccoPresenza> presenza;
    Notizie notizie;
};

Stato& stato() {
    static Stato s;
    return s;
}

Ambiente& env() { return Ambiente::Corrente(); }

QString radiceLocale() {
    const Ambiente& a = env();
    return a.RootPathLocale.isEmpty() ? a.RootPath : a.RootPathLocale;
}

QString archivioLocale() {
    const Ambiente& a = env();
    return a.ArchivioUtenteLocale.isEmpty() ? a.ArchivioUtente : a.ArchivioUtenteLocale;
}

// A path below the suite root, without the root.
QString sottoRadice(const QString& percorso, const QString& radice) {
    if (percorso.startsWith(radice)) return percorso.mid(radice.size());
    return QLatin1Char('/') + QFileInfo(percorso).fileName();
}

// Opens an archive that must already exist (a share's archive or registry).
// A journal a computer that died inside its commit left beside it is
// settled first (copied aside with the archive, played back unless what
// it gives is no sound archive): a read-only open could not, and SQLite
// would play it back at the first open for writing without a copy. One
// that cannot be settled is told as what it is. Whatever is not a plain
// file at those names is set aside first, never followed. A template
// (`modello`) is read as the file lies: a log beside it is set aside,
// never played, and nothing left beside it changes what is read.
std::unique_ptr<Dao::Database> apriEsistente(const QString& percorso, bool soloLettura, bool modello = false) {
    if (percorso.isEmpty())
        throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("File non trovato: %1").arg(percorso));
    QString motivo;
    if (!ScambioArchivio::SistemaGiornale(percorso, &motivo, modello) && ScambioArchivio::GiornaleDaApplicare(percorso))
        throw Dao::DaoError(Dao::ErrBloccato, QStringLiteral("Accanto all'archivio %1 c'e' il giornale di un'interruzione che non "
                                                             "si e' potuto sistemare: %2")
                                                  .arg(percorso, motivo));
    if (!QFileInfo(percorso).isFile())
        throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("File non trovato: %1").arg(percorso));
    Dao::ModoApertura modo;
    modo.soloLettura = soloLettura;
    modo.immutabile = modello;
    auto db = Dao::Database::ApriSQLite(percorso, modo);
    // A file that is no archive fails here rather than at the first use.
    db->Scalare(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
    return db;
}

QString pathDelRegistro(Dao::Database& registro, const QString& nome) {
    auto rs = registro.OpenRecordset(QStringLiteral("SELECT Path FROM SQLserver WHERE Nome = ?"), {Codifica(nome)});
    if (rs->Eof()) throw Dao::DaoError(3021, QStringLiteral("No current record."));
    return Decodifica(rs->Testo(QStringLiteral("Path")));
}

Dao::Database& userDB() { return env().DBUtente(); }

QString oggiIso() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }

QString dataMostrata(const QVariant& v) {
    const QString t = Dao::TestoDi(v);
    const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : t;
}

// The DBInfo row of the highest program version: PRVersion, DBVersion,
// Versione as texts.
struct Versione {
    QString pr, db, testo;
};
Versione leggiVersione(Dao::Database& db) {
    auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM DBInfo ORDER BY PRVersion DESC LIMIT 1"));
    if (rs->Eof()) return {};
    return {rs->Testo(QStringLiteral("PRVersion")), rs->Testo(QStringLiteral("DBVersion")),
            rs->Testo(QStringLiteral("Versione"))};
}

// The operating-system user this program runs as, for the messages about
// a share this user cannot use.
QString utenteDiSistemaRete() {
    QString u = qEnvironmentVariable("USER");
    if (u.isEmpty()) u = qEnvironmentVariable("LOGNAME");
    return u.isEmpty() ? QStringLiteral("?") : u;
}

// Why this user cannot write the shared archive ("" when it can): SQLite
// would open a file it may not write read-only without a word, and its
// journal needs a writable folder.
QString archivioReteNonScrivibile(const QString& archivio) {
    const QFileInfo file(archivio);
    const QFileInfo cartella(file.absolutePath());
    const QString chi = utenteDiSistemaRete();
    if (!file.isWritable())
        return QStringLiteral("L'archivio %1 non e' scrivibile dall'utente '%2' di questo computer "
                              "(proprietario '%3', gruppo '%4'): dare la scrittura al gruppo dell'ufficio.")
            .arg(archivio, chi, file.owner(), file.group());
    if (!cartella.isWritable())
        return QStringLiteral("La cartella %1 non e' scrivibile dall'utente '%2' di questo computer "
                              "(proprietario '%3', gruppo '%4'): dare la scrittura al gruppo dell'ufficio.")
            .arg(cartella.filePath(), chi, cartella.owner(), cartella.group());
    return QString();
}

// The repair of the shared archive, which replaces the file: only while
// no other computer has it open (the exclusive presence lock, held until
// the repair ends the program). Otherwise the office is told to close the
// program everywhere; either way the program ends.
[[noreturn]] void riparaArchivioCondiviso(const QString& archivio) {
    BloccoPresenza presenza(archivio);
    if (presenza.Esclusivo()) VRUpdateDB::Allineamento().RepairUserDB(archivio);
    Sistema::MsgBox(QStringLiteral("L'archivio di rete %1 è danneggiato e altri computer lo hanno aperto.\n"
                                   "Chiudere il programma su tutti i computer dell'ufficio, poi riavviarlo su uno solo: "
                                   "sarà proposta la riparazione.")
                        .arg(archivio),
                    Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Errore);
    Sistema::TerminaProgramma();
}

void apriUserDBCondiviso() {
    Ambiente& a = env();
    auto& s = stato();
    // The share's template and archive take the start's own rule before
    // anything is written beside them (the presence files included): one
    // that is no archive of this program, or that this user may not read,
    // ends the run with its message, untouched. The archive is judged by
    // this computer's own template.
    if (!s.presenza) {
        Avvio::ControllaArchivio(a.ArchivioVuoto, Avvio::QualeArchivio::Modello);
        Avvio::ControllaArchivio(a.ArchivioUtente, Avvio::QualeArchivio::Condiviso,
                                 Libreria::RisolviPercorso(a.ArchivioVuotoLocale.isEmpty() ? a.ArchivioVuoto : a.ArchivioVuotoLocale));
    }
    if (!s.presenza) s.presenza = std::make_unique<BloccoPresenza>(a.ArchivioUtente);
    const QString nonScrivibile = archivioReteNonScrivibile(a.ArchivioUtente);
    if (!nonScrivibile.isEmpty()) throw Dao::DaoError(Dao::ErrFileNonTrovato, nonScrivibile);
    if (!s.presenza->Condiviso()) {
        // A lock file this user cannot open, or a mount without locks, is
        // no other computer's doing: say what is wrong.
        const QString motivo = s.presenza->Errore();
        throw Dao::DaoError(Dao::ErrFileNonTrovato,
                            motivo.isEmpty()
                                ? QStringLiteral("L'archivio di rete %1 e' bloccato da un altro computer").arg(a.ArchivioUtente)
                                : motivo);
    }
    a.UserDB = apriEsistente(a.ArchivioUtente, false);
}

}  // namespace

// ---- Scrambler -------------------------------------------------------------

QString Codifica(const QString& testo) {
    if (testo.isEmpty()) return QString();
    QStringEncoder enc("Windows-1252");
    const QByteArray byte = enc.isValid() ? QByteArray(enc.encode(testo)) : testo.toLatin1();
    Offsets o;
    QString out;
    out.reserve(byte.size() * 3);
    for (const char c : byte) {
        const int v = static_cast<unsigned char>(c) + o.prossimo() + 1000;
        out += QString::number(v).right(3);
    }
    return out;
}

QString Decodifica(const QString& testo) {
    if (testo.isEmpty()) return QString();
    Offsets o;
    QByteArray byte;
    for (qsizetype i = 0; i < testo.size(); i += 3) {
        bool ok = false;
        const int n = testo.mid(i, 3).trimmed().toInt(&ok);
        const int codice = n - o.prossimo();
        if (!ok || codice < 0 || codice > 255) return QString::fromUtf8(kDecodificaErrata);
        byte.append(static_cast<char>(codice));
    }
    QStringDecoder dec("Windows-1252");
    return dec.isValid() ? QString(dec.decode(byte)) : QString::fromLatin1(byte);
}

// ---- Paths -----------------------------------------------------------------

QString NomeArchivio() { return QFileInfo(archivioLocale()).completeBaseName(); }

QString CartellaComputer(const QString& computer) {
    if (computer.trimmed().isEmpty()) return QString();
    QString cartella;
    // The mount points are per computer: always the local settings file.
    Libreria::LeggiIni(QStringLiteral("Mounts"), computer.trimmed(), cartella, radiceLocale() + QStringLiteral("/Varnelo.ini"));
    cartella = cartella.trimmed();
    while (cartella.size() > 1 && cartella.endsWith(QLatin1Char('/'))) cartella.chop(1);
    return cartella;
}

QString PercorsoRete(const QString& computer) {
    const QString cartella = CartellaComputer(computer);
    if (cartella.isEmpty()) return QString();
    return cartella + sottoRadice(archivioLocale(), radiceLocale());
}

QString PercorsoRegistro(const QString& computer) {
    const QString cartella = CartellaComputer(computer);
    if (cartella.isEmpty()) return QString();
    return cartella + QStringLiteral("/SQLserver/SQLserver.mdb");
}

// ---- Setting up the archive computer -------------------------------------------

namespace {

// A folder every computer's user of the office must write in: the group
// may write, and the set-group-ID bit makes new files (journals, lock
// files) belong to the folder's group. "" when it is so.
QString avvisoCartellaCondivisa(const QString& cartella) {
    struct stat st {};
    if (::stat(QFile::encodeName(cartella).constData(), &st) != 0)
        return QStringLiteral("ATTENZIONE: la cartella %1 non si puo' leggere.").arg(cartella);
    QStringList manca;
    if (!(st.st_mode & S_IWGRP)) manca << QStringLiteral("la scrittura del gruppo");
    if (!(st.st_mode & S_ISGID)) manca << QStringLiteral("il bit set-group-ID");
    if (manca.isEmpty()) return QString();
    return QStringLiteral("ATTENZIONE: alla cartella %1 manca %2: gli altri computer non potrebbero scrivere "
                          "l'archivio (chmod 2770 '%1').")
        .arg(cartella, manca.join(QStringLiteral(" e ")));
}

// The mode of the share's archive and registry: the office's group reads
// and writes them (the registry holds the password hashes, the archive the
// staff), nobody else; and of the folders the set-up makes for them.
constexpr mode_t kModoFileCondiviso = 0660;
constexpr mode_t kModoCartellaCondivisa = 02770;

// Gives a file or folder of the share the office's group and `modo`, on
// the file itself (Sistema::ImpostaProprietaA), never through a link that
// another user of the group may have put at its name. What this run made
// (`fatto`, `atteso` the file or folder it made there) is set without a
// word, and something else found at its name is set aside and said
// (`perso`: what this run made is no longer there); what was there before
// is set when this user may and said, and a warning says what to do when
// it may not.
QString rendiCondiviso(const QString& percorso, mode_t modo, gid_t gruppo, bool fatto, const Sistema::Identita& atteso,
                       QStringList& uscita, bool& perso) {
    QString messo;
    const Sistema::EsitoProprieta esito =
        Sistema::ImpostaProprietaA(percorso, {.gruppo = gruppo, .modo = modo}, fatto ? atteso : Sistema::Identita{}, &messo);
    const group* g = ::getgrgid(gruppo);
    const QString nomeGruppo = g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gruppo);
    const QString ottale = QString::number(modo, 8);
    switch (esito) {
    case Sistema::EsitoProprieta::GiaCosi: return QString();
    case Sistema::EsitoProprieta::Fatto:
        if (!fatto) uscita << QStringLiteral("%1 ora ha il gruppo %2 e i permessi %3.").arg(percorso, nomeGruppo, ottale);
        return QString();
    case Sistema::EsitoProprieta::Mancante: return QStringLiteral("ATTENZIONE: il file %1 non si puo' leggere.").arg(percorso);
    case Sistema::EsitoProprieta::Sostituito:
        perso = perso || fatto;
        return (messo.isEmpty() ? QString() : messo + QLatin1Char('\n')) +
               QStringLiteral("ATTENZIONE: al posto di %1 c'e' un collegamento simbolico o un altro file, non quello della "
                              "cartella condivisa: gruppo e permessi non sono stati cambiati. Se non l'ha messo li' l'ufficio, "
                              "avvisare l'assistenza.")
                   .arg(percorso);
    case Sistema::EsitoProprieta::NonPermesso: break;
    }
    return QStringLiteral("ATTENZIONE: %1 deve avere il gruppo %2 e i permessi %3 e non si puo' cambiare da questo utente "
                          "(chgrp %2 '%1'; chmod %3 '%1' come suo proprietario).")
        .arg(percorso, nomeGruppo, ottale);
}

// Copies `sorgente` to `percorso` in the share through `provvisorio`: the
// copy is given `come` (the office's group and mode) on its descriptor and
// takes its name, where nothing is, only while the scratch name still
// holds it (Sistema::Pubblica). `fatto` receives the file made. False when
// it cannot; a link another user put at either name is set aside and said
// in `uscita`.
bool copiaNellaCondivisa(const QString& sorgente, const QString& percorso, const QString& provvisorio, const Sistema::Proprieta& come,
                         Sistema::Identita& fatto, QStringList& uscita) {
    QFile::remove(provvisorio);
    QString messo;
    if (Sistema::CopiaInFileNuovo(sorgente, provvisorio, come, &fatto) && Sistema::Pubblica(provvisorio, percorso, fatto, false, &messo))
        return true;
    if (Sistema::IdentitaA(provvisorio) == fatto) QFile::remove(provvisorio);
    if (!messo.isEmpty()) uscita << messo;
    return false;
}

// The registry row of a key, unscrambled; "" when there is none.
QString rigaRegistroCondiviso(Dao::Database& registro, const QString& nome) {
    auto rs = registro.OpenRecordset(QStringLiteral("SELECT Path FROM SQLserver WHERE Nome = ?"), {Codifica(nome)});
    return rs->Eof() ? QString() : Decodifica(rs->Testo(QStringLiteral("Path")));
}

}  // namespace

QString ControllaMontaggio(const QString& montaggio) {
    if (montaggio.trimmed().isEmpty()) return QStringLiteral("La cartella indicata e' vuota: indicare la cartella dove gli altri computer montano questa.");
    for (const QChar c : montaggio) {
        // A line break or another control character would split or hide
        // the settings line every other computer copies.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return QStringLiteral("La cartella indicata contiene un carattere di controllo (codice %1): indicare "
                                  "un percorso scritto per intero, senza a capo ne' tabulazioni.")
                .arg(c.unicode());
    }
    if (montaggio != montaggio.trimmed())
        return QStringLiteral("La cartella indicata ('%1') comincia o finisce con uno spazio: indicarla senza.").arg(montaggio);
    if (!montaggio.startsWith(QLatin1Char('/')))
        return QStringLiteral("La cartella indicata ('%1') non e' un percorso completo: deve cominciare con '/'.").arg(montaggio);
    const QFileInfo f(montaggio);
    if (f.exists() && !f.isDir()) return QStringLiteral("'%1' non e' una cartella ma un file.").arg(montaggio);
    return QString();
}

int InizializzaCondivisione(const QString& montaggio, QStringList& uscita) {
    if (!montaggio.isEmpty()) {
        if (const QString errore = ControllaMontaggio(montaggio); !errore.isEmpty()) {
            uscita << errore;
            return 1;
        }
    }
    Ambiente& a = env();
    const QString computer = Libreria::NomeComputer().trimmed();
    const QString radice = a.RootPath;
    const QString archivio = a.ArchivioUtente;
    const QString registro = radice + QStringLiteral("/SQLserver/SQLserver.mdb");
    const QString ini = radice + QStringLiteral("/Varnelo.ini");
    bool cambiato = false;
    QStringList avvisi;
    if (computer.isEmpty() || computer.contains(QLatin1Char('=')) || computer.contains(QLatin1Char('\\'))) {
        uscita << QStringLiteral("Il nome di questo computer ('%1') non si puo' usare nella rete.").arg(computer);
        return 1;
    }
    // An archive kept behind a link at its usual name: the file the link
    // leads to is the one whose group and mode the office needs, and only
    // inside the shared folder is it the share's to change; the other
    // computers never reach a file outside it through the share.
    QString reale = archivio;
    if (QFileInfo(archivio).isSymLink()) {
        QString motivo;
        reale = ScambioArchivio::PercorsoReale(archivio, &motivo);
        if (reale.isEmpty()) {
            uscita << QStringLiteral("Nessuna modifica: %1.").arg(motivo);
            return 1;
        }
        const QString cartellaReale = QFileInfo(radice).canonicalFilePath();
        if (cartellaReale.isEmpty() || !reale.startsWith(cartellaReale + QLatin1Char('/'))) {
            uscita << QStringLiteral("Nessuna modifica: l'archivio %1 e' un collegamento simbolico a %2, fuori dalla cartella "
                                     "condivisa %3. Gli altri computer non lo raggiungerebbero e il programma non cambia gruppo "
                                     "e permessi di un file fuori dalla cartella condivisa: spostare l'archivio dentro %3 (al "
                                     "posto del collegamento) e ripetere.")
                          .arg(archivio, reale, radice);
            return 1;
        }
        uscita << QStringLiteral("L'archivio %1 e' un collegamento simbolico a %2: gruppo e permessi sono quelli di %2.").arg(archivio, reale);
    }
    // The archive is judged first, by the start's own rule: a file this
    // user may not read or write, and one that is no archive of this
    // program (a clerk's own database at its name), stop the set-up before
    // anything is written (registry, settings, lock files, group and mode);
    // so does a template that is none, when the archive is to be made from
    // it. Said in the office's words.
    {
        const bool daFare = !QFileInfo(reale).isFile();
        const QString perche = daFare ? Avvio::PercheArchivioRifiutato(a.ArchivioVuoto, Avvio::QualeArchivio::Modello)
                                      : Avvio::PercheArchivioRifiutato(archivio, Avvio::QualeArchivio::Condiviso, true);
        if (!perche.isEmpty()) {
            uscita << QStringLiteral("Nessuna modifica: ") + perche;
            return 1;
        }
        if (!daFare && !QFileInfo(a.ArchivioVuoto).isFile()) {
            // Without the template the file cannot be judged an archive of
            // this program's: nothing is done on a guess.
            uscita << QStringLiteral("Nessuna modifica: il programma non e' installato in %1: manca l'archivio modello %2, con cui "
                                     "riconoscere l'archivio %3.")
                          .arg(a.CartellaProgramma, a.ArchivioVuoto, archivio);
            return 1;
        }
    }
    try {
        // What this run makes itself gets the office's group and modes
        // without a word; the rest is checked and said.
        const bool nuovaCartellaArchivio = !QFileInfo(QFileInfo(archivio).path()).isDir();
        const bool nuovaCartellaRegistro = !QFileInfo(QFileInfo(registro).path()).isDir();
        bool nuovoArchivio = false;
        // The office's group is the shared folder's.
        struct stat st {};
        if (::stat(QFile::encodeName(radice).constData(), &st) != 0) throw Dao::DaoError(Dao::ErrFileNonTrovato, radice);
        const gid_t gruppo = st.st_gid;
        const Sistema::Proprieta condiviso{.gruppo = gruppo, .modo = kModoFileCondiviso};
        // What this run makes, as it made it: a folder, or a file given the
        // office's group and mode on its descriptor before it had its name.
        // Another user of the group may put a link at any of those names
        // meanwhile; nothing is then changed or written through it.
        Sistema::Identita cartellaArchivioFatta, cartellaRegistroFatta, archivioFatto, registroFatto;
        // The archive: the office's own when there is one, else a new one
        // from the installed template.
        if (!QFileInfo(archivio).isFile()) {
            if (!QFileInfo(a.ArchivioVuoto).isFile()) {
                uscita << QStringLiteral("Il programma non e' installato in %1: manca l'archivio modello %2.")
                              .arg(a.CartellaProgramma, a.ArchivioVuoto);
                return 1;
            }
            QDir().mkpath(QFileInfo(archivio).path());
            if (nuovaCartellaArchivio) cartellaArchivioFatta = Sistema::IdentitaA(QFileInfo(archivio).path());
            if (!copiaNellaCondivisa(a.ArchivioVuoto, archivio, archivio + QStringLiteral(".tmp"), condiviso, archivioFatto, uscita)) {
                uscita << QStringLiteral("L'archivio %1 non si puo' creare.").arg(archivio);
                return 1;
            }
            nuovoArchivio = true;
            uscita << QStringLiteral("Creato l'archivio %1 dal modello.").arg(archivio);
            cambiato = true;
        }

        // The locks: nobody else may have the archive open while the
        // office is set up, and the folder's file system must lock.
        {
            BloccoPresenza prova(archivio);
            if (!prova.Esclusivo() || !prova.PrendiScrittura()) {
                uscita << (prova.Errore().isEmpty()
                               ? QStringLiteral("L'archivio %1 e' aperto da un altro computer: chiudere la procedura "
                                                "su tutti i computer e ripetere.")
                                     .arg(archivio)
                               : prova.Errore());
                return 1;
            }
        }

        // The registry with its two rows naming this computer. What lies at
        // its name and is not a plain file with that one name (a link
        // another user put there) is never opened: set aside, said, and the
        // registry made anew.
        QDir().mkpath(QFileInfo(registro).path());
        if (nuovaCartellaRegistro) cartellaRegistroFatta = Sistema::IdentitaA(QFileInfo(registro).path());
        if (struct stat r {}; ::lstat(QFile::encodeName(registro).constData(), &r) == 0 && (!S_ISREG(r.st_mode) || r.st_nlink > 1)) {
            const QString messo = Sistema::MettiDaParteNome(registro);
            if (messo.isEmpty())
                throw Dao::DaoError(Dao::ErrGenerico, QStringLiteral("Al posto del registro %1 c'e' qualcosa che non e' un file e non si "
                                                                     "puo' spostare.")
                                                          .arg(registro));
            uscita << messo;
        }
        const bool nuovoRegistro = !QFileInfo(registro).isFile();
        // A new registry is written where no other user may put a name,
        // then copied into the share with the office's group and mode and
        // given its name in one rename (Sistema::Pubblica).
        QTemporaryDir privata;
        const QString scritto = nuovoRegistro ? privata.filePath(QStringLiteral("SQLserver.mdb")) : registro;
        if (nuovoRegistro && !privata.isValid())
            throw Dao::DaoError(Dao::ErrGenerico, QStringLiteral("Il registro %1 non si puo' creare.").arg(registro));
        Dao::ModoApertura crea;
        crea.crea = nuovoRegistro;
        auto db = Dao::Database::ApriSQLite(scritto, crea);
        const QString nomeArchivio = QFileInfo(archivio).completeBaseName();
        QString rifiuto;
        Dao::InTransazione(*db, [&] {
            db->Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS SQLserver (Nome TEXT(255), Path TEXT(255))"));
            db->Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS XTabUX (StCode1 TEXT(255) COLLATE NOCASE, "
                                       "StDesc TEXT(255), Comune TEXT(255), Indirizzo TEXT(255), CAP TEXT(255), "
                                       "Stato TEXT(50))"));
            for (const QString& chiave : {QStringLiteral("Server"), nomeArchivio}) {
                const QString attuale = rigaRegistroCondiviso(*db, chiave);
                if (attuale.isEmpty()) {
                    db->Execute(QStringLiteral("DELETE FROM SQLserver WHERE Nome = ?"), {Codifica(chiave)});
                    db->Execute(QStringLiteral("INSERT INTO SQLserver (Nome, Path) VALUES (?, ?)"),
                                {Codifica(chiave), Codifica(computer)});
                    uscita << QStringLiteral("Registro %1: riga '%2' = %3.").arg(registro, chiave, computer);
                    cambiato = true;
                } else if (attuale.toUpper() != computer.toUpper()) {
                    // Another computer of the office is already named: two
                    // archive computers would split the office's work.
                    rifiuto = QStringLiteral("Il registro %1 nomina gia' il computer %2 per '%3': questo computer "
                                             "(%4) non lo sostituisce. Se il computer dell'archivio e' cambiato, "
                                             "togliere prima il registro.")
                                  .arg(registro, attuale, chiave, computer);
                    throw Dao::DaoError(3022, rifiuto);
                }
            }
        });
        db.reset();
        if (nuovoRegistro) {
            if (!copiaNellaCondivisa(scritto, registro, registro + QStringLiteral(".nuovo~"), condiviso, registroFatto, uscita)) {
                uscita << QStringLiteral("Il registro %1 non si puo' creare.").arg(registro);
                return 1;
            }
            cambiato = true;
        }

        // This computer's own settings: it lists itself among the mounts.
        const auto sql = ProfiloIni::Leggi(ini, QStringLiteral("Rete"), QStringLiteral("SQL"));
        if (sql && !sql->trimmed().isEmpty() && sql->trimmed().toUpper() != computer.toUpper()) {
            uscita << QStringLiteral("Il file %1 nomina gia' il computer %2 (sezione [Rete], chiave SQL): correggerlo "
                                     "a mano e ripetere.")
                          .arg(ini, sql->trimmed());
            return 1;
        }
        const auto monta = ProfiloIni::Leggi(ini, QStringLiteral("Mounts"), computer);
        if (monta && !monta->trimmed().isEmpty() && QDir::cleanPath(monta->trimmed()) != radice) {
            uscita << QStringLiteral("Il file %1 monta gia' %2 in %3 (sezione [Mounts]): correggerlo a mano e ripetere.")
                          .arg(ini, computer, monta->trimmed());
            return 1;
        }
        if (!sql || sql->trimmed().isEmpty()) {
            if (!ProfiloIni::Scrivi(ini, QStringLiteral("Rete"), QStringLiteral("SQL"), computer)) {
                uscita << QStringLiteral("Il file %1 non si puo' scrivere.").arg(ini);
                return 1;
            }
            cambiato = true;
        }
        if (!monta || monta->trimmed().isEmpty()) {
            if (!ProfiloIni::Scrivi(ini, QStringLiteral("Mounts"), computer, radice)) {
                uscita << QStringLiteral("Il file %1 non si puo' scrivere.").arg(ini);
                return 1;
            }
            uscita << QStringLiteral("Scritto %1: [Rete] SQL=%2, [Mounts] %2=%3.").arg(ini, computer, radice);
            cambiato = true;
        }

        // The school's data that documents print: one copy for the office,
        // from this computer's settings, unless the archive holds them.
        {
            // The archive this run made is opened only while its name still
            // holds it.
            if (QString messo; nuovoArchivio && !Sistema::AncoraAlSuoNome(archivio, archivioFatto, &messo)) {
                if (!messo.isEmpty()) uscita << messo;
                uscita << QStringLiteral("L'archivio %1 fatto ora non e' piu' al suo posto: ripetere.").arg(archivio);
                return 1;
            }
            auto db = apriEsistente(archivio, false);
            if (Libreria::DatiScuolaDellArchivio(*db).isEmpty()) {
                const auto voci = Libreria::DatiScuolaDelFile(ini);
                bool qualcuno = false;
                for (const auto& v : voci) qualcuno = qualcuno || !v.second.trimmed().isEmpty();
                if (qualcuno) {
                    Libreria::ScriviDatiScuolaNellArchivio(*db, voci);
                    uscita << QStringLiteral("Dati della scuola copiati da %1 nell'archivio %2: da ora la funzione 3 li "
                                             "cambia per tutti i computer.")
                                  .arg(ini, archivio);
                    cambiato = true;
                } else {
                    uscita << QStringLiteral("Il file %1 non ha dati della scuola: compilarli con la funzione 3 del menu.").arg(ini);
                }
            }
        }

        struct Condiviso {
            QString percorso;
            mode_t modo;
            bool fatto;
            Sistema::Identita atteso;
        };
        std::vector<Condiviso> condivisi = {
            {QFileInfo(archivio).path(), kModoCartellaCondivisa, nuovaCartellaArchivio, cartellaArchivioFatta},
            {QFileInfo(registro).path(), kModoCartellaCondivisa, nuovaCartellaRegistro, cartellaRegistroFatta},
            {reale, kModoFileCondiviso, nuovoArchivio, archivioFatto},
            {registro, kModoFileCondiviso, nuovoRegistro, registroFatto},
        };
        // SQLite writes its journal beside the file a link leads to.
        if (QFileInfo(reale).path() != QFileInfo(archivio).path())
            condivisi.push_back({QFileInfo(reale).path(), kModoCartellaCondivisa, false, {}});
        bool perso = false;
        for (const Condiviso& c : condivisi) {
            // A folder that was there before is the office's own: only
            // checked. A file always gets the office's mode, which hides it
            // from everyone else.
            if (c.modo == kModoCartellaCondivisa && !c.fatto) {
                if (const QString w = avvisoCartellaCondivisa(c.percorso); !w.isEmpty()) avvisi << w;
                continue;
            }
            if (const QString w = rendiCondiviso(c.percorso, c.modo, gruppo, c.fatto, c.atteso, uscita, perso); !w.isEmpty())
                avvisi << w;
        }
        if (const QString w = avvisoCartellaCondivisa(radice); !w.isEmpty()) avvisi << w;
        // A file or folder this run made that another user took away: the
        // set-up is not whole, and the other computers are not told to use it.
        if (perso) {
            uscita << avvisi
                   << QStringLiteral("La preparazione della cartella condivisa non e' completa: ripetere il comando.");
            return 1;
        }
    } catch (const Dao::DaoError& e) {
        // The program's own words as they are; the engine's text only as
        // what went wrong, with its number.
        uscita << Dao::MotivoPerUfficio(e);
        return 1;
    } catch (const std::exception& e) {
        uscita << QString::fromLocal8Bit(e.what());
        return 1;
    }

    if (!cambiato) uscita << QStringLiteral("Nessuna modifica: %1 e' gia' il computer dell'archivio.").arg(computer);
    uscita << avvisi;
    uscita << QStringLiteral("Nel file Varnelo.ini di ogni altro computer dell'ufficio (nella sua cartella Varnelo):")
           << QStringLiteral("[Rete]") << QStringLiteral("SQL=%1").arg(computer) << QStringLiteral("[Mounts]")
           << QStringLiteral("%1=%2").arg(computer, montaggio.isEmpty() ? QStringLiteral("<cartella dove e' montata %1>").arg(radice)
                                                                       : montaggio);
    return 0;
}

// ---- Start-up --------------------------------------------------------------

QString PercheServerCondiviso(const QString& computer) {
    const QString cartella = CartellaComputer(computer);
    if (cartella.isEmpty())
        return QStringLiteral("Il file %1 non dice dove e' montata la cartella del computer %2 (sezione [Mounts], riga "
                              "%2=<cartella>).")
            .arg(radiceLocale() + QStringLiteral("/Varnelo.ini"), computer.trimmed());
    const QString registro = PercorsoRegistro(computer);
    if (!QFileInfo(cartella).isDir())
        return QStringLiteral("La cartella %1 non esiste: la cartella condivisa non e' montata.").arg(cartella);
    if (!QFileInfo(registro).isFile())
        return QStringLiteral("Manca il registro %1: la cartella condivisa non e' montata in %2, o il computer %3 non "
                              "e' stato preparato (liq --share-init).")
            .arg(registro, cartella, computer.trimmed());
    try {
        auto r = apriEsistente(registro, true);
        const QString server = pathDelRegistro(*r, QStringLiteral("Server"));
        if (server.toUpper() != computer.trimmed().toUpper())
            return QStringLiteral("Il registro %1 nomina come computer dell'archivio %2, non %3.")
                .arg(registro, server, computer.trimmed());
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const Dao::DaoError& e) {
        // A registry that does not read is no registry: the same as a
        // share that is not there, never a reason to start on an empty
        // archive unasked.
        return QStringLiteral("Il registro %1 non si puo' leggere (%2): e' danneggiato, o la cartella condivisa non "
                              "risponde.")
            .arg(registro, e.Description());
    }
    return QString();
}

bool ConfermaServerCondiviso(const QString& computer) {
    try {
        return PercheServerCondiviso(computer).isEmpty();
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

void LeggiServerRete() {
    Ambiente& a = env();
    QString s;
    Libreria::LeggiIni(QStringLiteral("Rete"), QStringLiteral("SQL"), s);
    s = s.trimmed();
    if (s.isEmpty()) return;
    QString passo = QStringLiteral("Il computer %1 (SQLserver) non risponde").arg(s);
    QString computer = s;
    try {
        auto registro = apriEsistente(PercorsoRegistro(s), false);
        a.ServerRete = s;
        passo = QStringLiteral("SQLserver non e' attivo");
        QString server;
        try {
            server = pathDelRegistro(*registro, QStringLiteral("Server"));
        } catch (...) {
            a.ServerRete.clear();
            throw;
        }
        if (server.toUpper() != s.toUpper()) {
            a.ServerRete.clear();
            throw Dao::DaoError(3021, QStringLiteral("No current record."));
        }
        passo = QStringLiteral("Questa procedura non e' attiva in SQLserver");
        a.ProceduraStandAlone = true;
        const QString c = pathDelRegistro(*registro, NomeArchivio()).trimmed();
        a.ProceduraStandAlone = false;
        passo = QStringLiteral("Il computer \\\\%1 (archivio di rete) non risponde").arg(c);
        computer = c;
        try {
            apriEsistente(PercorsoRete(c), true);
        } catch (const Dao::DaoError&) {
            // A share that answers with a damaged archive is no computer
            // that does not answer: the archive is repaired.
            if (Avvio::ArchivioDanneggiato(PercorsoRete(c))) riparaArchivioCondiviso(PercorsoRete(c));
            throw;
        }
        a.ComputerArchivio = c;
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const Dao::DaoError& e) {
        // A share that answers but whose archive is held or cannot be
        // settled is told as that, not as a computer that does not answer.
        a.MessaggioRete = e.Number() == Dao::ErrBloccato ? e.Description() : passo;
        a.ErroreRete = e.Description();
        a.ComputerNonRisponde = computer;
        a.ServerNonRisponde = true;
    } catch (const std::exception& e) {
        a.MessaggioRete = passo;
        a.ErroreRete = QString::fromLocal8Bit(e.what());
        a.ComputerNonRisponde = computer;
        a.ServerNonRisponde = true;
    }
}

void ImpostaModoRete() {
    Ambiente& a = env();
    LeggiServerRete();
    if (!a.ComputerArchivio.isEmpty()) {
        a.ModoReteCondivisa = true;
        a.RootPathLocale = a.RootPath;
        a.ArchivioUtenteLocale = a.ArchivioUtente;
        a.ArchivioVuotoLocale = a.ArchivioVuoto;
        a.RootPath = CartellaComputer(a.ComputerArchivio);
    } else if (!a.ServerNonRisponde) {
        a.ProceduraStandAlone = true;
    }
}

void RiapriArchivioRete() {
    Ambiente& a = env();
    a.UserDB.reset();
    a.ArchivioUtente = a.RootPath + sottoRadice(a.ArchivioUtenteLocale, a.RootPathLocale);
    a.ArchivioVuoto = a.RootPath + sottoRadice(a.ArchivioVuotoLocale, a.RootPathLocale);
    try {
        apriUserDBCondiviso();
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const std::exception& e) {
        // The share answered a moment ago but its archive does not open:
        // the run goes on with the local archive, as when the computer
        // does not answer, and the operator is told.
        stato().presenza.reset();
        a.MessaggioRete = QStringLiteral("Il computer \\\\%1 (archivio di rete) non risponde").arg(a.ComputerArchivio);
        const auto* dao = dynamic_cast<const Dao::DaoError*>(&e);
        a.ErroreRete = dao ? dao->Description() : QString::fromLocal8Bit(e.what());
        a.ComputerNonRisponde = a.ComputerArchivio;
        a.ServerNonRisponde = true;
        a.ModoReteCondivisa = false;
        a.ComputerArchivio.clear();
        a.RootPath = a.RootPathLocale;
        a.ArchivioUtente = a.ArchivioUtenteLocale;
        a.ArchivioVuoto = a.ArchivioVuotoLocale;
        a.UserDB = Dao::Database::ApriSQLite(a.ArchivioUtente);
    }
}

void PulisciSessioniRete() {
    Ambiente& a = env();
    BloccoPresenza* p = stato().presenza.get();
    if (p && p->Esclusivo()) {
        // Nobody else has the archive open: the rows of computers that
        // ended without their end of work are stale.
        PulisciSessioni(userDB());
        p->Condiviso();
    } else {
        a.SoloLettura = -1;
    }
}

void PulisciSessioni(Dao::Database& db) {
    try {
        // The last user of each computer and the count of wrong passwords
        // outlive the sessions.
        db.Execute(QStringLiteral("DELETE FROM XBlok WHERE TREK NOT IN ('LOGIN', 'ERRLOGIN') OR TREK IS NULL"));
    } catch (const std::exception&) {
        // An archive without the table has no rows to clean.
    }
}

void ControllaVersioneRete() {
    Ambiente& a = env();
    Versione locale, server;
    QString d2;
    try {
        auto modello = apriEsistente(a.ArchivioVuotoLocale, true, true);
        locale = leggiVersione(*modello);
    } catch (const std::exception&) {
    }
    try {
        auto modello = apriEsistente(a.ArchivioVuoto, true, true);
        server = leggiVersione(*modello);
    } catch (const std::exception&) {
    }
    try {
        d2 = leggiVersione(userDB()).db;
    } catch (const std::exception&) {
    }
    // The archive is the salary procedure's: only the program versions are
    // compared.
    const QString d1 = d2;
    if (!locale.pr.isEmpty() && locale.pr == server.pr) return;
    Sistema::MsgBox(QStringLiteral("Errore di versione del programma tra server e computer locale\n"
                                   "Computer locale, %1 (%2.%3)\nComputer server, %4 (%5.%6)")
                        .arg(locale.testo, locale.pr, d1, server.testo, server.pr, d2),
                    Sistema::Pulsanti::OK);
    Sistema::TerminaProgramma();
}

void AvviaRete() {
    Ambiente& a = env();
    ImpostaModoRete();
    if (a.ProceduraStandAlone) {
        if (a.UserDB) PulisciSessioni(*a.UserDB);
        return;
    }
    if (a.ModoReteCondivisa) {
        RiapriArchivioRete();
        if (a.ModoReteCondivisa) {
            // From now on a share that fails under the work is told as that.
            GuastoCondivisione::Installa();
            PulisciSessioniRete();
            ControllaVersioneRete();
        } else if (a.UserDB) {
            PulisciSessioni(*a.UserDB);
        }
    } else if (a.UserDB) {
        PulisciSessioni(*a.UserDB);
    }
    if (a.ServerNonRisponde) {
        Notizie& n = stato().notizie;
        n.Kopia1 = QStringLiteral("Il server '") + a.ComputerNonRisponde +
                   QStringLiteral("'\nnon risponde.\n\nControllare lo stato del computer e riavviare la procedura.");
        n.TitoloMenu = QStringLiteral("Menu' base: procedura in rete tramite Varnelo in rete V1.0");
        Libreria::SuonoSbagliato();
    }
}

bool BloccoAltroComputer() {
    auto rs = userDB().OpenRecordset(QStringLiteral("SELECT computer FROM XBlok WHERE TREK = 'BLOK' ORDER BY rowid"));
    if (rs->Eof()) return false;
    // On a share the writer is the run that holds the writer's lock, not a
    // computer name: two computers may carry the same name.
    if (const BloccoPresenza* p = stato().presenza.get()) return !p->Scrittore();
    return rs->Testo(QStringLiteral("computer")) != Libreria::NomeComputer();
}

bool Scrittore() {
    const BloccoPresenza* p = stato().presenza.get();
    return p && p->Scrittore();
}

bool PrendiBlocco() {
    Dao::Database& db = userDB();
    const QString io = Libreria::NomeComputer();
    BloccoPresenza* p = stato().presenza.get();
    if (p) {
        // On a share only the run holding the writer's lock may hold the
        // row; a row left by a writer that is gone (its lock went with its
        // process) is replaced.
        if (!p->PrendiScrittura()) return false;
        try {
            Dao::InTransazione(db, [&] {
                db.Execute(QStringLiteral("DELETE FROM XBlok WHERE TREK = 'BLOK'"));
                db.Execute(QStringLiteral("INSERT INTO XBlok (TREK, computer, Utente) VALUES ('BLOK', ?, ?)"),
                           {io, env().UtenteCorrente});
            });
        } catch (const Sistema::ProgrammaTerminato&) {
            throw;
        } catch (const std::exception&) {
            p->LasciaScrittura();
            return false;
        }
        return true;
    }
    // The test and the insertion in one write transaction: two runs that
    // start together never both become the writer.
    return Dao::InTransazione(db, [&] {
        auto rs = db.OpenRecordset(QStringLiteral("SELECT computer FROM XBlok WHERE TREK = 'BLOK' ORDER BY rowid"));
        if (rs->Eof()) {
            db.Execute(QStringLiteral("INSERT INTO XBlok (TREK, computer, Utente) VALUES ('BLOK', ?, ?)"),
                       {io, env().UtenteCorrente});
            return true;
        }
        return rs->Testo(QStringLiteral("computer")) == io;
    });
}

void RegistraUtenteCollegato() {
    Dao::Database& db = userDB();
    const Ambiente& a = env();
    const QString io = Libreria::NomeComputer();
    Dao::InTransazione(db, [&] {
        const int n = Dao::InteroDi(db.Scalare(QStringLiteral("SELECT MAX(Prog) FROM XBlok WHERE TREK = 'UTE'"))) + 1;
        const int esiste = Dao::InteroDi(db.Scalare(
            QStringLiteral("SELECT COUNT(*) FROM XBlok WHERE TREK = 'UTE' AND computer = ? AND Utente = ?"),
            {io, a.UtenteCorrente}));
        if (esiste == 0) {
            db.Execute(QStringLiteral("INSERT INTO XBlok (TREK, computer, Utente, XDate, XTime, Prog) "
                                      "VALUES ('UTE', ?, ?, ?, ?, ?)"),
                       {io, a.UtenteCorrente, oggiIso(), QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), n});
        }
        if (db.Execute(QStringLiteral("UPDATE XBlok SET Utente = ? WHERE TREK = 'LOGIN' AND computer = ?"),
                       {a.UtenteCorrente, io}) == 0) {
            db.Execute(QStringLiteral("INSERT INTO XBlok (TREK, computer, Utente) VALUES ('LOGIN', ?, ?)"),
                       {io, a.UtenteCorrente});
        }
    });
}

void RegistraSessione() {
    Ambiente& a = env();
    if (stato().presenza) {
        // On a share a run writes only while it holds the writer's lock and
        // row, whatever its start-up found: another computer may have become
        // the writer while this one's login window was open.
        const bool scrittore = !a.DirittoSoloLettura && PrendiBlocco();
        a.SoloLettura = scrittore ? 0 : -1;
        // Whatever road a read-only run takes (a printed state, a label, a
        // list, the users and their passwords), the shared archive refuses
        // its changes; only its own connection rows may be written.
        Dao::RifiutaScritture(userDB(), scrittore ? QString() : QString::fromUtf8(kSoloLetturaRete), {QStringLiteral("XBlok")});
    } else if (!BloccoAltroComputer() && !a.DirittoSoloLettura) {
        // Without the row the run stays read-only: another computer took
        // it between the test and the take.
        a.SoloLettura = PrendiBlocco() ? 0 : -1;
    }
    QString testo;
    if (a.ModoReteCondivisa) {
        testo = QStringLiteral("Collegato al server ") + a.ComputerArchivio + QLatin1Char('.');
        if (a.ServerNonRisponde) testo += QStringLiteral("\nIl server non risponde.");
    }
    if (a.SoloLettura != 0 || a.DirittoSoloLettura) testo += QStringLiteral("\nProcedura attiva solo in lettura.");
    stato().notizie.LabelServer = testo;
    RegistraUtenteCollegato();
}

void RilasciaBlocco() {
    try {
        Dao::Database& db = userDB();
        BloccoPresenza* p = stato().presenza.get();
        if (p) {
            // Only the writer's run takes the row away: a computer of the
            // same name that only read leaves it to its owner.
            if (!p->Scrittore()) return;
            Dao::InTransazione(db, [&] { db.Execute(QStringLiteral("DELETE FROM XBlok WHERE TREK = 'BLOK'")); });
            p->LasciaScrittura();
            return;
        }
        Dao::InTransazione(db, [&] {
            if (!BloccoAltroComputer() &&
                Dao::InteroDi(db.Scalare(QStringLiteral("SELECT COUNT(*) FROM XBlok WHERE TREK = 'BLOK'"))) > 0)
                db.Execute(QStringLiteral("DELETE FROM XBlok WHERE TREK = 'BLOK'"));
        });
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const std::exception&) {
    }
}

void RimuoviUtenteCollegato() {
    try {
        userDB().Execute(QStringLiteral("DELETE FROM XBlok WHERE rowid = (SELECT rowid FROM XBlok WHERE TREK = 'UTE' "
                                        "AND computer = ? AND Utente = ? ORDER BY rowid LIMIT 1)"),
                         {Libreria::NomeComputer(), env().UtenteCorrente});
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const std::exception&) {
    }
}

QString DescrizioneUtente(const QString& utente) {
    const Ambiente& a = env();
    const QString u = utente.isEmpty() ? a.UtenteCorrente : utente;
    if (u == QLatin1String("Varnelo")) return QStringLiteral("Operatore della Varnelo");
    const QString predefinito =
        utente.toUpper() == QLatin1String("IMPORTATO") ? QStringLiteral("Ufficio Protocollo (Marvo-Tarnwick)") : QString();
    // The server mode's users live on the server: its login layer answers.
    if (a.ReteV2) return predefinito;
    try {
        auto rs = userDB().OpenRecordset(QStringLiteral("SELECT StDesc FROM XTabUX WHERE StCode1 = ?"), {Codifica(u)});
        if (!rs->Eof()) return Decodifica(rs->Testo(QStringLiteral("StDesc")));
    } catch (const std::exception&) {
    }
    return predefinito;
}

void AllineaUtentiServer() {
    const Ambiente& a = env();
    if (!a.LoginAttivo || !a.ModoReteCondivisa || a.ServerNonRisponde || a.ServerRete.isEmpty()) return;
    auto registro = apriEsistente(PercorsoRegistro(a.ServerRete), false);
    auto locali = userDB().OpenRecordset(QStringLiteral("SELECT StCode1, StDesc, Indirizzo FROM XTabUX ORDER BY rowid"));
    Dao::InTransazione(*registro, [&] {
        for (; !locali->Eof(); locali->MoveNext()) {
            const QVariant codice = locali->Campo(QStringLiteral("StCode1"));
            const QVariant desc = locali->Campo(QStringLiteral("StDesc"));
            const QVariant pass = locali->Campo(QStringLiteral("Indirizzo"));
            if (registro->Execute(QStringLiteral("UPDATE XTabUX SET StDesc = ?, Indirizzo = ? WHERE rowid = "
                                                 "(SELECT rowid FROM XTabUX WHERE StCode1 = ? ORDER BY rowid LIMIT 1)"),
                                  {desc, pass, codice}) == 0)
                registro->Execute(QStringLiteral("INSERT INTO XTabUX (StCode1, StDesc, Indirizzo) VALUES (?, ?, ?)"),
                                  {codice, desc, pass});
        }
    });
}

// ---- Menu notices ----------------------------------------------------------

const Notizie& NotizieMenu() { return stato().notizie; }

void MostraNotizieMenu(const QString&) {
    const Notizie& n = stato().notizie;
    VRDesktop* d = env().DesktopControl;
    if (!d) return;
    for (VRFinestra* f : d->Windows()) {
        auto* menu = dynamic_cast<MenuBase*>(f);
        if (!menu) continue;
        if (QLabel* l = menu->LabelServer()) {
            l->setText(n.LabelServer);
            l->setVisible(!n.LabelServer.isEmpty());
        }
        if (QLabel* k = menu->Kopia1()) {
            k->setText(n.Kopia1);
            k->setVisible(!n.Kopia1.isEmpty());
        }
        if (!n.TitoloMenu.isEmpty()) menu->setWindowTitle(n.TitoloMenu);
    }
}

BloccoPresenza* Presenza() { return stato().presenza.get(); }

void Azzera() {
    stato().presenza.reset();
    stato().notizie = Notizie();
}

// ---- Connected users -------------------------------------------------------

QString RigaUtenteCollegato(const QString& utente, const QString& computer, const QVariant& data, const QVariant& ora) {
    return QStringLiteral("Utente: ") + (utente.isEmpty() ? QStringLiteral("//") : utente) + QStringLiteral(", computer ") +
           computer + QStringLiteral(", giorno ") + dataMostrata(data) + QStringLiteral(", ore ") +
           Dao::TestoDi(ora).left(5);
}

UtentiCollegati ElencaCollegati(Dao::Database& db) {
    UtentiCollegati u;
    QString scrittore;
    {
        auto rs = db.OpenRecordset(QStringLiteral("SELECT computer FROM XBlok WHERE TREK = 'BLOK' ORDER BY rowid"));
        if (!rs->Eof()) scrittore = rs->Testo(QStringLiteral("computer"));
    }
    auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM XBlok WHERE TREK = 'UTE' ORDER BY Prog"));
    for (; !rs->Eof(); rs->MoveNext()) {
        const QString computer = rs->Testo(QStringLiteral("computer"));
        const QString riga = RigaUtenteCollegato(rs->Testo(QStringLiteral("Utente")), computer,
                                                 rs->Campo(QStringLiteral("XDate")), rs->Campo(QStringLiteral("XTime")));
        (!scrittore.isEmpty() && computer == scrittore ? u.Scrittore : u.Altri) << riga;
    }
    return u;
}

}  // namespace SQLserver
