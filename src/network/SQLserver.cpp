#include "network/SQLserver.h"
#include "network/SQLserverInterno.h"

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

namespace interno {

// Opens an archive that must already exist (a share's archive or registry).
// A journal a computer that died inside its commit left beside it is
// settled first (copied aside with the archive, played back unless what
// it gives is no sound archive): a read-only open could not, and SQLite
// would play it back at the first open for writing without a copy. One
// that cannot be settled is told as what it is. Whatever is not a plain
// file at those names is set aside first, never followed. A template
// (`modello`) is read as the file lies: a log beside it is set aside,
// never played, and nothing left beside it changes what is read.
std::unique_ptr<Dao::Database> apriEsistente(const QString& percorso, bool soloLettura, bool modello) {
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

}  // namespace interno

using interno::apriEsistente;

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
