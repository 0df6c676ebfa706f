#include "network/UtentiCondivisi.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "network/Password.h"
#include "network/SQLserver.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"

#include <QFile>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UtentiCondivisi {

const char* const kCambioPassword = "CAMBIOPW";

namespace {

// The rights string of XTabUX: five pieces "SI"/"NO", in the order
// A0, B1, B2, B0, A00; the window's order is A00, A0, B0, B1, B2.
constexpr int kPosizioneDirittoUtenti[5] = {9, 1, 7, 3, 5};

QString dirittiInCAP(const std::array<bool, 5>& d) {
    QString cap(10, QLatin1Char(' '));
    for (int i = 0; i < 5; ++i) cap.replace(kPosizioneDirittoUtenti[i] - 1, 2, QLatin1String(d[static_cast<size_t>(i)] ? "SI" : "NO"));
    return cap;
}

std::array<bool, 5> dirittiDaCAP(const QString& cap) {
    std::array<bool, 5> d{};
    for (int i = 0; i < 5; ++i) d[static_cast<size_t>(i)] = cap.mid(kPosizioneDirittoUtenti[i] - 1, 2) == QLatin1String("SI");
    return d;
}

QString chiaveUtente(const QString& nome) { return SQLserver::Codifica(nome.trimmed().toUpper()); }

// The rowid of the user's first row, or 0.
qint64 rigaUtente(Dao::Database& db, const QString& nome) {
    return Dao::InteroDi(db.Scalare(QStringLiteral("SELECT rowid FROM XTabUX WHERE StCode1 = ? ORDER BY rowid LIMIT 1"),
                                    {chiaveUtente(nome)}));
}

// How many users other than `nome` hold the administration right.
int altriAmministratori(Dao::Database& db, const QString& nome) {
    const QString chiave = chiaveUtente(nome);
    int n = 0;
    auto rs = db.OpenRecordset(QStringLiteral("SELECT StCode1, CAP FROM XTabUX ORDER BY rowid"));
    for (; !rs->Eof(); rs->MoveNext())
        if (rs->Testo(QStringLiteral("StCode1")) != chiave && dirittiDaCAP(SQLserver::Decodifica(rs->Testo(QStringLiteral("CAP"))))[0])
            ++n;
    return n;
}

const QString kUltimoAmministratore =
    QStringLiteral("L'utente %1 e' l'unico amministratore: prima di togliergli l'amministrazione abilitarne un altro.");

}  // namespace

std::optional<Utente> Leggi(Dao::Database& db, const QString& nome) {
    auto rs = db.OpenRecordset(QStringLiteral("SELECT StDesc, Comune, CAP FROM XTabUX WHERE StCode1 = ? ORDER BY rowid"),
                               {chiaveUtente(nome)});
    if (rs->Eof()) return std::nullopt;
    Utente u;
    u.NomeCompleto = SQLserver::Decodifica(rs->Testo(QStringLiteral("StDesc")));
    u.Mansione = SQLserver::Decodifica(rs->Testo(QStringLiteral("Comune")));
    u.Diritti = dirittiDaCAP(SQLserver::Decodifica(rs->Testo(QStringLiteral("CAP"))));
    return u;
}

std::vector<std::pair<QString, QString>> Elenco(Dao::Database& db) {
    std::vector<std::pair<QString, QString>> r;
    auto rs = db.OpenRecordset(QStringLiteral("SELECT StCode1, StDesc FROM XTabUX ORDER BY rowid"));
    for (; !rs->Eof(); rs->MoveNext())
        r.emplace_back(SQLserver::Decodifica(rs->Testo(QStringLiteral("StCode1"))),
                       SQLserver::Decodifica(rs->Testo(QStringLiteral("StDesc"))));
    return r;
}

void Registra(Dao::Database& db, const QString& nome, const Utente& u, const QString& passwordIniziale) {
    const QString chi = nome.trimmed().toUpper();
    const QVariantList dati{SQLserver::Codifica(u.NomeCompleto), SQLserver::Codifica(u.Mansione),
                            SQLserver::Codifica(dirittiInCAP(u.Diritti))};
    // The hash is made before the transaction: it takes a while, and the
    // archive is shared.
    QString hash;
    if (rigaUtente(db, chi) == 0) {
        const QString errore = Password::Controlla(passwordIniziale, chi);
        if (!errore.isEmpty()) throw std::runtime_error(errore.toStdString());
        hash = Password::Hash(passwordIniziale);
    }
    Dao::InTransazione(db, [&] {
        const qint64 riga = rigaUtente(db, chi);
        if (riga != 0) {
            if (!u.Diritti[0] && altriAmministratori(db, chi) == 0 && Leggi(db, chi)->Diritti[0])
                throw std::runtime_error(kUltimoAmministratore.arg(chi).toStdString());
            db.Execute(QStringLiteral("UPDATE XTabUX SET StDesc = ?, Comune = ?, CAP = ? WHERE rowid = ?"),
                       dati + QVariantList{riga});
            return;
        }
        // Added meanwhile by another computer: his password is not ours to set.
        if (hash.isEmpty()) throw std::runtime_error("L'utente " + chi.toStdString() + " e' stato appena aggiunto da un altro computer.");
        db.Execute(QStringLiteral("INSERT INTO XTabUX (StCode1, StDesc, Comune, CAP, Indirizzo, Stato) VALUES (?, ?, ?, ?, ?, ?)"),
                   QVariantList{SQLserver::Codifica(chi)} + dati +
                       QVariantList{hash, QString::fromLatin1(kCambioPassword)});
    });
    AllineaRegistro();
}

bool Revoca(Dao::Database& db, const QString& nome) {
    const QString chi = nome.trimmed().toUpper();
    const bool tolto = Dao::InTransazione(db, [&] {
        const std::optional<Utente> u = Leggi(db, chi);
        if (!u) return false;
        if (u->Diritti[0] && altriAmministratori(db, chi) == 0)
            throw std::runtime_error(kUltimoAmministratore.arg(chi).toStdString());
        db.Execute(QStringLiteral("DELETE FROM XTabUX WHERE StCode1 = ?"), {chiaveUtente(chi)});
        db.Execute(QStringLiteral("DELETE FROM XBlok WHERE TREK = 'ERRLOGIN' AND Utente = ?"), {chi});
        return true;
    });
    // The registry's copy goes too: it must not keep a revoked password.
    if (tolto) {
        const Ambiente& a = Ambiente::Corrente();
        if (a.ModoReteCondivisa && !a.ServerNonRisponde && !a.ServerRete.isEmpty()) {
            try {
                auto registro = Dao::Database::ApriSQLite(SQLserver::PercorsoRegistro(a.ServerRete));
                Dao::InTransazione(*registro, [&] {
                    registro->Execute(QStringLiteral("DELETE FROM XTabUX WHERE StCode1 = ?"), {chiaveUtente(chi)});
                });
            } catch (const std::exception&) {
                // A registry that cannot be reached keeps its copy until the
                // next change; the archive's row is the authoritative one.
            }
        }
    }
    return tolto;
}

bool CambioRichiesto(Dao::Database& db, const QString& nome) {
    return Dao::TestoDi(db.Scalare(QStringLiteral("SELECT Stato FROM XTabUX WHERE StCode1 = ? ORDER BY rowid LIMIT 1"),
                                   {chiaveUtente(nome)})) == QLatin1String(kCambioPassword);
}

QString CambiaPassword(Dao::Database& db, const QString& nome, const QString& vecchia, const QString& nuova) {
    const QString chi = nome.trimmed().toUpper();
    QString errore = Password::Controlla(nuova, chi);
    if (errore.isEmpty() && nuova == vecchia) errore = QStringLiteral("La nuova password deve essere diversa da quella attuale.");
    if (!errore.isEmpty()) return errore;
    const QString hash = Password::Hash(nuova);
    Dao::InTransazione(db, [&] {
        if (db.Execute(QStringLiteral("UPDATE XTabUX SET Indirizzo = ?, Stato = '' WHERE StCode1 = ?"), {hash, chiaveUtente(chi)}) <= 0)
            throw Dao::DaoError(3021, QStringLiteral("L'utente ") + chi + QStringLiteral(" non e' piu' abilitato."));
    });
    AllineaRegistro();
    return QString();
}

bool VerificaERinnova(Dao::Database& db, const QString& nome, const QString& digitata) {
    const QString memorizzata = Dao::TestoDi(db.Scalare(
        QStringLiteral("SELECT Indirizzo FROM XTabUX WHERE StCode1 = ? ORDER BY rowid LIMIT 1"), {chiaveUtente(nome)}));
    if (Password::EHash(memorizzata)) return Password::Verifica(memorizzata, digitata);
    // A row written by an older program of the suite: the scrambled text,
    // from now on a hash.
    if (digitata.isEmpty() || SQLserver::Codifica(digitata) != memorizzata) return false;
    try {
        const QString hash = Password::Hash(digitata);
        Dao::InTransazione(db, [&] {
            db.Execute(QStringLiteral("UPDATE XTabUX SET Indirizzo = ? WHERE StCode1 = ? AND Indirizzo = ?"),
                       {hash, chiaveUtente(nome), memorizzata});
        });
        AllineaRegistro();
    } catch (const std::exception&) {
        // An archive that cannot be written now keeps the old form until the
        // next good login; the password was right all the same.
    }
    return true;
}

Errori LeggiErrori(Dao::Database& db, const QString& nome) {
    auto rs = db.OpenRecordset(
        QStringLiteral("SELECT Prog, XDate, XTime FROM XBlok WHERE TREK = 'ERRLOGIN' AND Utente = ? ORDER BY rowid"),
        {nome.trimmed().toUpper()});
    Errori e;
    if (rs->Eof()) return e;
    e.numero = static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("Prog"))));
    e.ultimo = QDateTime(QDate::fromString(rs->Testo(QStringLiteral("XDate")).left(10), Qt::ISODate),
                         QTime::fromString(rs->Testo(QStringLiteral("XTime")).right(8), QStringLiteral("HH:mm:ss")));
    return e;
}

int PausaDopoErrori(int errori) {
    if (errori <= 0) return 0;
    return std::min(1 << std::min(errori - 1, 5), 30) * 1000;
}

QDateTime OraArchivio(Dao::Database& db) {
    // A byte written to a file beside the archive: the file system that
    // holds the archive (the archive computer's, over NFS or SMB) stamps it
    // with its own time, the same for every computer of the office.
    // Never through a link or another file's second name at its name (a
    // byte written there would land in the file it leads to): that is set
    // aside and said, and the file made anew.
    const std::unique_ptr<QFile> f = Sistema::ApriFile(db.Nome() + QStringLiteral(".ora"), Sistema::Scrittura::Riscrivi);
    if (f) {
        const int fd = f->handle();
        // Every clerk of the office writes it, nobody else reads it.
        Sistema::ImpostaProprieta(fd, {.modo = 0660});
        struct stat st {};
        const char zero = 0;
        const bool letta = ::pwrite(fd, &zero, 1, 0) == 1 && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
        if (letta) return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    }
    // A folder this computer cannot write in: its own clock, which the
    // bound of AttesaResidua keeps harmless.
    return QDateTime::currentDateTime();
}

qint64 AttesaResidua(const Errori& e, const QDateTime& adesso) {
    if (e.numero <= 0 || !e.ultimo.isValid()) return 0;
    const qint64 pausa = PausaDopoErrori(e.numero);
    // Never longer than the pause itself from now: a try stamped by a clock
    // running ahead must not lock the user out (the administrator
    // included) until that clock's time comes.
    return std::clamp<qint64>(adesso.msecsTo(e.ultimo.addMSecs(pausa)), 0, pausa);
}

qint64 AttesaUtente(Dao::Database& db, const QString& nome, Errori* errori) {
    Errori e = LeggiErrori(db, nome);
    const QDateTime adesso = OraArchivio(db);
    if (e.numero > 0 && e.ultimo.isValid() && e.ultimo > adesso) {
        // A try stamped ahead of the archive's clock: counted from now, and
        // stamped so, or the pause would never run out.
        e.ultimo = adesso;
        try {
            Dao::InTransazione(db, [&] {
                db.Execute(QStringLiteral("UPDATE XBlok SET XDate = ?, XTime = ? WHERE TREK = 'ERRLOGIN' AND Utente = ?"),
                           {adesso.date().toString(Qt::ISODate), adesso.time().toString(QStringLiteral("HH:mm:ss")),
                            nome.trimmed().toUpper()});
            });
        } catch (const Dao::DaoError&) {
            // Unwritten, the bound below still holds the wait to the pause.
        }
    }
    if (errori) *errori = e;
    // The stamp keeps whole seconds: the try may have come up to a second
    // later, and the pause after it must not shrink to nothing.
    Errori fine = e;
    fine.ultimo = e.ultimo.addMSecs(999);
    return AttesaResidua(fine, adesso);
}

QString MessaggioAttesa(qint64 ms) {
    return QStringLiteral("Troppi tentativi con una password errata: attendere %1 secondi prima di riprovare.").arg((ms + 999) / 1000);
}

int RegistraErrore(Dao::Database& db, const QString& nome) {
    const QString chi = nome.trimmed().toUpper();
    const QDateTime ora = OraArchivio(db);
    return Dao::InTransazione(db, [&] {
        const int n = LeggiErrori(db, chi).numero + 1;
        db.Execute(QStringLiteral("DELETE FROM XBlok WHERE TREK = 'ERRLOGIN' AND Utente = ?"), {chi});
        db.Execute(QStringLiteral("INSERT INTO XBlok (TREK, computer, Utente, XDate, XTime, Prog) VALUES ('ERRLOGIN', ?, ?, ?, ?, ?)"),
                   {Libreria::NomeComputer(), chi, ora.date().toString(Qt::ISODate), ora.time().toString(QStringLiteral("HH:mm:ss")), n});
        return n;
    });
}

void AzzeraErrori(Dao::Database& db, const QString& nome) {
    Dao::InTransazione(db, [&] {
        db.Execute(QStringLiteral("DELETE FROM XBlok WHERE TREK = 'ERRLOGIN' AND Utente = ?"), {nome.trimmed().toUpper()});
    });
}

void AllineaRegistro() {
    try {
        SQLserver::AllineaUtentiServer();
    } catch (const std::exception&) {
        // The registry's copy is refreshed again at the next change; the
        // archive's row is the one the login reads.
    }
}

}  // namespace UtentiCondivisi
