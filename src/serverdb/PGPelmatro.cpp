#include "serverdb/PGPelmatro.h"

#include "platform/Odbc.h"
#include "platform/Registro.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace PGPelmatro {

bool EsisteChiaveRegistro(Radice, const QString& percorso) {
    try {
        QString p = percorso;
        p.replace(QLatin1Char('/'), QLatin1Char('\\'));
        const QString driver = QStringLiteral("SOFTWARE\\ODBC\\ODBCINST.INI\\");
        if (p.startsWith(driver, Qt::CaseInsensitive)) return Odbc::DriverRegistrato(p.mid(driver.size()));
        return Registro::EsisteChiave(p);
    } catch (const std::exception&) {
        return false;
    }
}

// ---- Database manager ----------------------------------------------------------

namespace {

constexpr int kSuccesso = 0;
constexpr int kErroreStrumento = 1;
constexpr int kNessunaCartella = 4;
constexpr int kParametriMancanti = 5;
constexpr int kNonTrovato = 53;
constexpr int kAltroErrore = 999;

ParametriManager& parametri() {
    static ParametriManager p;
    return p;
}

// The value of `chiave` ("server" ...) in a connection string, "" when the
// key is missing or its value is not closed by ";".
QString valoreChiave(const QString& stringa, const QString& chiave) {
    const QString k = chiave + QLatin1Char('=');
    const qsizetype p = stringa.indexOf(k, 0, Qt::CaseInsensitive);
    if (p < 0) return QString();
    const qsizetype q = stringa.indexOf(QLatin1Char(';'), p);
    if (q < 0) return QString();
    return stringa.mid(p + k.size(), q - p - k.size());
}

// A tool of the PostgreSQL client: on the PATH, else in the version-15
// folder Debian installs it in. Empty when not there.
QString strumento(const QString& nome) {
    QString p = QStandardPaths::findExecutable(nome);
    if (p.isEmpty()) p = QStandardPaths::findExecutable(nome, {QStringLiteral("/usr/lib/postgresql/15/bin")});
    return p;
}

// One field of a password-file line: ":" and "\" escaped as libpq reads them.
QString campoPgpass(QString s) {
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    s.replace(QLatin1Char(':'), QStringLiteral("\\:"));
    return s;
}

void scriviLogManager(const QString& log, const QString& riga) {
    QFile f(log);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    f.write((QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss ")) + riga + QStringLiteral("\r\n")).toUtf8());
}

bool dumpPersonalizzato(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(5) == "PGDMP";
}

}  // namespace

const ParametriManager& Parametri() { return parametri(); }

QString NomeDataBaseServer(const QString& database) {
    return database == QLatin1String("PRGLIQ") ? QStringLiteral("PRGPAX") : database;
}

void ImpostaParametriManager(const QString& connessione, const QString& cartella) {
    ParametriManager& p = parametri();
    p.cartella = cartella;
    p.server = valoreChiave(connessione, QStringLiteral("server"));
    p.porta = valoreChiave(connessione, QStringLiteral("port"));
    p.utente = valoreChiave(connessione, QStringLiteral("username"));
    p.password = valoreChiave(connessione, QStringLiteral("pwd"));
    if (p.password.isEmpty() && connessione.indexOf(QStringLiteral("pwd="), 0, Qt::CaseInsensitive) < 0 && !p.server.isEmpty()) {
        try {
            p.password = Odbc::LeggiPasswordServer();
        } catch (const std::exception&) {
            p.password.clear();
        }
    }
}

int AttendiProcesso(QProcess& processo, int attesa) {
    if (processo.state() == QProcess::NotRunning && processo.error() == QProcess::FailedToStart) return kAltroErrore;
    if (attesa != 0) {
        if (processo.state() != QProcess::NotRunning && !processo.waitForFinished(-1)) return kAltroErrore;
    } else {
        // The window stays alive (repaints, timers) while the program runs.
        while (processo.state() != QProcess::NotRunning) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            processo.waitForFinished(20);
        }
    }
    if (processo.exitStatus() != QProcess::NormalExit) return kAltroErrore;
    return processo.exitCode();
}

int EseguiManagerPostGre(const QString& comando, const QString& database, const QString& file) {
    ParametriManager& p = parametri();
    if (p.cartella.isEmpty()) return kNessunaCartella;
    if (p.log.isEmpty()) p.log = QStringLiteral("pgl_exec.log");
    if (!QDir().mkpath(p.cartella)) return kAltroErrore;
    const QString log = QDir(p.cartella).filePath(p.log);

    const QString db = NomeDataBaseServer(database);
    static const QRegularExpression nomeValido(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (!nomeValido.match(db).hasMatch() || file.isEmpty()) {
        scriviLogManager(log, QStringLiteral("%1: nome di database o file non valido").arg(comando));
        return kErroreStrumento;
    }
    // Relative paths mean the manager folder, the tools' working folder.
    const QString percorso = QDir(p.cartella).absoluteFilePath(file);

    QStringList connessione{QStringLiteral("--host=") + p.server, QStringLiteral("--username=") + p.utente,
                            QStringLiteral("--no-password")};
    if (!p.porta.isEmpty()) connessione << QStringLiteral("--port=") + p.porta;

    QString programma;
    QStringList argomenti;
    QString provvisorio;   // a dump is written here and renamed when whole
    if (comando == QLatin1String("dump") || comando == QLatin1String("dumpc")) {
        programma = strumento(QStringLiteral("pg_dump"));
        provvisorio = percorso + QStringLiteral(".parziale");
        if (!QDir().mkpath(QFileInfo(percorso).path())) return kAltroErrore;
        argomenti = connessione;
        argomenti << (comando == QLatin1String("dumpc") ? QStringLiteral("--format=custom") : QStringLiteral("--format=plain"))
                  << QStringLiteral("--no-owner") << QStringLiteral("--no-privileges")
                  << QStringLiteral("--file=") + provvisorio << QStringLiteral("--dbname=") + db;
    } else if (comando == QLatin1String("restore")) {
        if (!QFileInfo(percorso).isFile()) {
            scriviLogManager(log, QStringLiteral("restore %1: file %2 assente").arg(db, percorso));
            return kErroreStrumento;
        }
        if (dumpPersonalizzato(percorso)) {
            programma = strumento(QStringLiteral("pg_restore"));
            argomenti = connessione;
            argomenti << QStringLiteral("--no-owner") << QStringLiteral("--no-privileges") << QStringLiteral("--single-transaction")
                      << QStringLiteral("--exit-on-error") << QStringLiteral("--dbname=") + db << percorso;
        } else {
            programma = strumento(QStringLiteral("psql"));
            argomenti = connessione;
            argomenti << QStringLiteral("--no-psqlrc") << QStringLiteral("--quiet") << QStringLiteral("--set=ON_ERROR_STOP=1")
                      << QStringLiteral("--single-transaction") << QStringLiteral("--dbname=") + db
                      << QStringLiteral("--file=") + percorso;
        }
    } else {
        scriviLogManager(log, QStringLiteral("comando sconosciuto: ") + comando);
        return kErroreStrumento;
    }
    scriviLogManager(log, QStringLiteral("%1 %2 %3 (server %4, utente %5)").arg(comando, db, percorso, p.server, p.utente));
    if (programma.isEmpty()) {
        scriviLogManager(log, QStringLiteral("programma del server non trovato"));
        return kNonTrovato;
    }

    // The password reaches the tools only through a file of their own that
    // nobody else can read, in a private folder removed after the run.
    QTemporaryDir privata;
    if (!privata.isValid()) return kAltroErrore;
    const QString pgpass = privata.filePath(QStringLiteral("pgpass"));
    {
        QFile f(pgpass);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !f.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            return kAltroErrore;
        const QString riga = QStringList{campoPgpass(p.server), p.porta.isEmpty() ? QStringLiteral("*") : campoPgpass(p.porta),
                                         QStringLiteral("*"), campoPgpass(p.utente), campoPgpass(p.password)}
                                 .join(QLatin1Char(':'));
        QByteArray dati = riga.toUtf8() + '\n';
        const bool scritto = f.write(dati) == dati.size();
        dati.fill('\0');
        if (!scritto) return kAltroErrore;
    }
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"PGPASSWORD", "PGSERVICE", "PGSERVICEFILE", "PGHOST", "PGHOSTADDR", "PGPORT", "PGUSER", "PGDATABASE",
                          "PGOPTIONS"})
        ambiente.remove(QString::fromLatin1(v));
    ambiente.insert(QStringLiteral("PGPASSFILE"), pgpass);
    ambiente.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    ambiente.insert(QStringLiteral("PGCLIENTENCODING"), QStringLiteral("UTF8"));

    QProcess processo;
    processo.setProcessEnvironment(ambiente);
    processo.setWorkingDirectory(p.cartella);
    processo.setStandardOutputFile(QProcess::nullDevice());
    processo.setStandardErrorFile(log, QIODevice::Append);
    if (!provvisorio.isEmpty()) QFile::remove(provvisorio);
    processo.start(programma, argomenti);
    if (!processo.waitForStarted(-1)) {
        scriviLogManager(log, QStringLiteral("avvio non riuscito: ") + processo.errorString());
        return kAltroErrore;
    }
    const int codice = AttendiProcesso(processo, 0);
    int esito = codice == 0 ? kSuccesso : (codice == kAltroErrore ? kAltroErrore : kErroreStrumento);
    if (!provvisorio.isEmpty()) {
        if (esito == kSuccesso && std::rename(QFile::encodeName(provvisorio).constData(), QFile::encodeName(percorso).constData()) != 0)
            esito = kAltroErrore;
        QFile::remove(provvisorio);
    }
    scriviLogManager(log, QStringLiteral("esito %1 (codice del programma %2)").arg(esito).arg(codice));
    return esito;
}

int DumpPostGre(const QString& database, const QString& file, int modo) {
    const ParametriManager& p = parametri();
    if (p.server.isEmpty() || p.utente.isEmpty() || p.password.isEmpty()) return kParametriMancanti;
    return EseguiManagerPostGre(modo == 1 ? QStringLiteral("dumpc") : QStringLiteral("dump"), database, file);
}

int RestorePostGre(const QString& database, const QString& file) {
    const ParametriManager& p = parametri();
    if (p.server.isEmpty() || p.utente.isEmpty() || p.password.isEmpty()) return kParametriMancanti;
    return EseguiManagerPostGre(QStringLiteral("restore"), database, file);
}

}  // namespace PGPelmatro
