#include "frame/Libreria.h"

#include "frame/Ambiente.h"
#include "platform/Dao.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace Libreria {

namespace {

// The open user database; a run that has not opened it yet gets the
// engine's "object not set" error instead of a crash.
Dao::Database& userDB() {
    auto& db = Ambiente::Corrente().UserDB;
    if (!db) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set (UserDB)"));
    return *db;
}

}  // namespace

// ---- Files and folders --------------------------------------------------

QString RisolviPercorso(const QString& percorso) {
    QString p = percorso;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.isEmpty() || QFileInfo::exists(p)) return p;
    const bool assoluto = p.startsWith(QLatin1Char('/'));
    const QStringList parti = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString corrente = assoluto ? QStringLiteral("/") : QStringLiteral(".");
    QString risultato = assoluto ? QStringLiteral("/") : QString();
    for (int i = 0; i < parti.size(); ++i) {
        const QString& parte = parti[i];
        QString trovato;
        if (QFileInfo::exists(QDir(corrente).filePath(parte))) {
            trovato = parte;
        } else {
            const QStringList voci = QDir(corrente).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString& v : voci)
                if (v.compare(parte, Qt::CaseInsensitive) == 0) {
                    trovato = v;
                    break;
                }
        }
        if (trovato.isEmpty()) return p;   // nothing there in any case
        corrente = QDir(corrente).filePath(trovato);
        risultato += (risultato.isEmpty() || risultato.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + trovato;
    }
    if (p.endsWith(QLatin1Char('/')) && !risultato.endsWith(QLatin1Char('/'))) risultato += QLatin1Char('/');
    return risultato;
}

bool EsisteFile(const QString& percorso) {
    if (percorso.isEmpty()) return false;
    const QString p = RisolviPercorso(percorso);
    if (!QFileInfo(p).isFile()) return false;
    QFile f(p);
    if (!f.open(QIODevice::ReadOnly)) return false;
    f.close();
    return true;
}

void CreaCartella(const QString& percorso) {
    if (percorso.isEmpty()) return;
    QString p = percorso;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // One level only, like the system call it stands for: a missing parent
    // is a failure, and failures are not reported.
    QDir().mkdir(p);
}

void CancellaFile(const QString& percorso) {
    if (percorso.isEmpty()) return;
    QString p = percorso;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int taglio = p.lastIndexOf(QLatin1Char('/'));
    const QString cartella = taglio >= 0 ? p.left(taglio + 1) : QStringLiteral("./");
    const QString nome = p.mid(taglio + 1);
    if (nome.isEmpty()) return;
    QDir dir(RisolviPercorso(cartella));
    if (!dir.exists()) return;
    const bool schema = nome.contains(QLatin1Char('*')) || nome.contains(QLatin1Char('?'));
    if (schema) {
        // Name filters of QDir match without regard to case, as the
        // original file system did.
        for (const QString& f : dir.entryList({nome}, QDir::Files | QDir::Hidden | QDir::System)) dir.remove(f);
        return;
    }
    if (dir.remove(nome)) return;
    for (const QString& f : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (f.compare(nome, Qt::CaseInsensitive) == 0) dir.remove(f);
}

QString CartellaDelPercorso(const QString& percorso) {
    const int i = std::max(percorso.lastIndexOf(QLatin1Char('/')), percorso.lastIndexOf(QLatin1Char('\\')));
    return i < 0 ? QString() : percorso.left(i + 1);
}

// ---- Amounts ------------------------------------------------------------

double Arrotonda2(double x) {
    // Two separate steps: the product is rounded to double before the half
    // is added, as the amounts have always been rounded (2.675 -> 2.68).
    const double centesimi = x * 100.0;
    return std::floor(centesimi + 0.5) / 100.0;
}

double LireInEuro(double lire) { return Arrotonda2(lire / 1936.27); }

// ---- Archives -----------------------------------------------------------

QString LeggiVersioneProgramma() {
    Dao::ModoApertura modo;
    modo.soloLettura = true;
    auto db = Dao::Database::ApriSQLite(Ambiente::Corrente().ArchivioVuoto, modo);
    const QVariant v = db->Scalare(QStringLiteral("SELECT Versione FROM DBInfo ORDER BY PRVersion DESC"));
    db->Close();
    return Dao::TestoDi(v);
}

QString LeggiTGenerica(const QString& chiave) {
    auto rs = userDB().OpenRecordset(QStringLiteral("SELECT * FROM TGenerica WHERE StCode1=?"), {chiave});
    if (rs->Eof()) return QString();
    return rs->Testo(QStringLiteral("Alpha"));
}

}  // namespace Libreria
