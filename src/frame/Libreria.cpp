#include "frame/Libreria.h"

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/MSS.h"
#include "frame/MultiUso.h"
#include "frame/variabili.h"
#include "masks/Customs.h"
#include "masks/Mask.h"
#include "platform/Dao.h"
#include "platform/Processo.h"
#include "platform/ProfiloIni.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "platform/Suono.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Libreria {

namespace {

// The open user database; a run that has not opened it yet gets the
// engine's "object not set" error instead of a crash.
Dao::Database& userDB() {
    auto& db = Ambiente::Corrente().UserDB;
    if (!db) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set (UserDB)"));
    return *db;
}

[[noreturn]] void erroreTipo(const QString& cosa) {
    throw Dao::DaoError(13, QStringLiteral("Type mismatch: %1").arg(cosa));
}

bool eTesto(const QVariant& v) {
    const int t = v.typeId();
    return t == QMetaType::QString || t == QMetaType::QByteArray || t == QMetaType::QChar;
}

// The number text: sign slot, digits, "." as decimal point, no leading
// zero before the point; 15 significant digits, as the original number
// conversion gave.
QString testoNumero(double x) {
    const QString segno = x < 0 ? QStringLiteral("-") : QStringLiteral(" ");
    const double a = std::fabs(x);
    QString t;
    if (a == std::floor(a) && a < 1e15) {
        t = QString::number(static_cast<qint64>(a));
    } else {
        t = QString::number(a, 'g', 15).toUpper();
        if (t.startsWith(QLatin1String("0."))) t.remove(0, 1);
    }
    return segno + t;
}

QString testoNumero(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar: {
            const qint64 n = v.toLongLong();
            return (n < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + QString::number(n < 0 ? -n : n);
        }
        case QMetaType::ULong:
        case QMetaType::ULongLong: return QStringLiteral(" ") + QString::number(v.toULongLong());
        default: return testoNumero(v.toDouble());
    }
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

// ---- Numbers and amounts ------------------------------------------------

QString FormattaNumero(double valore, int larghezza) {
    const int w = std::max(larghezza, 0);
    if (valore == 0) return QString(w, QLatin1Char(' '));
    const QString t = testoNumero(valore);
    const int L = static_cast<int>(t.size());
    const int punti = (L - 2) / 3;
    const int pieno = L + punti;
    const QChar segno = t.front();
    const QString cifre = t.mid(1);
    QString corpo;
    if (w >= pieno) {
        for (int i = static_cast<int>(cifre.size()); i > 0; i -= 3) {
            const QString gruppo = cifre.mid(std::max(i - 3, 0), std::min(3, i));
            corpo = corpo.isEmpty() ? gruppo : gruppo + QLatin1Char('.') + corpo;
        }
    } else if (w >= L) {
        corpo = cifre;
    } else {
        return QString(w, QLatin1Char('*'));
    }
    return corpo.rightJustified(w - 1, QLatin1Char(' ')) + segno;
}

QString FormattaNumero20(double valore) { return FormattaNumero(valore, 20).trimmed(); }

QString FormattaDecimali(double valore, int larghezza) {
    const double x = Arrotonda2(valore);
    if (x == 0) return QString(std::max(larghezza, 0), QLatin1Char(' '));
    const int c = larghezza == 0 ? 20 : larghezza;
    if (c < 5) return QString(std::max(c, 0), QLatin1Char('*'));
    const QString t = testoNumero(std::fabs(x)).trimmed();
    const qsizetype punto = t.indexOf(QLatin1Char('.'));
    QString intera, decimali;
    if (punto < 0) {
        intera = t;
        decimali = QStringLiteral("00");
    } else {
        intera = punto == 0 ? QStringLiteral("0") : t.left(punto);
        decimali = t.mid(punto + 1, 2).leftJustified(2, QLatin1Char('0'));
    }
    QString s = FormattaNumero(intera.toDouble(), c - 3);
    s[s.size() - 1] = QLatin1Char(',');
    // FormattaNumero gives only blanks for 0: the units digit is put back.
    if (intera == QLatin1String("0")) s[s.size() - 2] = QLatin1Char('0');
    s += decimali + (x > 0 ? QLatin1Char(' ') : QLatin1Char('-'));
    return larghezza == 0 ? s.trimmed() : s;
}

QString FormattaImporto(const QVariant& importo, const QVariant& larghezzaOValuta) {
    const double x = Dao::IsNull(importo) ? 0.0 : Dao::NumeroDi(importo);
    int larghezza = 25;
    QString prefisso;
    if (!Dao::IsNull(larghezzaOValuta)) {
        if (eTesto(larghezzaOValuta)) {
            const QString parola = larghezzaOValuta.toString();
            // The callers' words are those of the old lire amounts; every
            // amount is in euro now.
            if (parola == QStringLiteral("\u00A3") || parola == QLatin1String("L") || parola == QLatin1String("Lire"))
                prefisso = QStringLiteral("Euro ");
            else if (parola == QLatin1String("LIRE"))
                prefisso = QStringLiteral("EURO ");
        } else {
            larghezza = static_cast<int>(Dao::InteroDi(larghezzaOValuta));
        }
    }
    QString t = FormattaDecimali(x, larghezza);
    if (larghezza == 25) t = t.trimmed();
    return prefisso + t;
}


double Arrotonda2(double x) {
    // Two separate steps: the product is rounded to double before the half
    // is added, as the amounts have always been rounded (2.675 -> 2.68).
    const double centesimi = x * 100.0;
    return std::floor(centesimi + 0.5) / 100.0;
}

double LireInEuro(double lire) { return Arrotonda2(lire / 1936.27); }

// ---- Dates --------------------------------------------------------------

// A date from a QDate/QDateTime value or from a text in day/month/year
// order ("05/03/2004", "5-3-04") or ISO order ("2004-03-05", with or
// without a time).
std::optional<QDate> LeggiData(const QVariant& v) {
    if (Dao::IsNull(v)) return std::nullopt;
    if (v.typeId() == QMetaType::QDate) return v.toDate().isValid() ? std::optional<QDate>(v.toDate()) : std::nullopt;
    if (v.typeId() == QMetaType::QDateTime) {
        const QDate d = v.toDateTime().date();
        return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
    }
    if (!eTesto(v)) return std::nullopt;
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[ T]\\d{1,2}:\\d{2}(?::\\d{2})?)?$"));
    static const QRegularExpression it(QStringLiteral("^(\\d{1,2})[/.-](\\d{1,2})[/.-](\\d{1,4})(?: \\d{1,2}[:.]\\d{2}(?:[:.]\\d{2})?)?$"));
    const QString t = v.toString().trimmed();
    int g = 0, m = 0, a = 0;
    auto mi = iso.match(t);
    if (mi.hasMatch()) {
        a = mi.captured(1).toInt();
        m = mi.captured(2).toInt();
        g = mi.captured(3).toInt();
    } else {
        auto mt = it.match(t);
        if (!mt.hasMatch()) return std::nullopt;
        g = mt.captured(1).toInt();
        m = mt.captured(2).toInt();
        a = mt.captured(3).toInt();
        // Two-digit years as the date conversion always read them.
        if (mt.captured(3).size() <= 2) a += a < 30 ? 2000 : 1900;
    }
    const QDate d(a, m, g);
    if (!d.isValid()) return std::nullopt;
    return d;
}


QString MeseAnnoBreve(int mese, int anno) {
    static const char* const nomi[12] = {"Gen", "Feb", "Mar", "Apr", "Mag", "Giu", "Lug", "Ago", "Set", "Ott", "Nov", "Dic"};
    if (anno <= 0) return QString();
    const QString nome = mese >= 1 && mese <= 12 ? QString::fromLatin1(nomi[mese - 1]) : QStringLiteral("???");
    return nome + QLatin1Char('/') + QString::number(anno);
}

QString MeseAnnoEsteso(int mese, int anno) {
    static const char* const nomi[12] = {"Gennaio", "Febbraio", "Marzo",     "Aprile",  "Maggio",   "Giugno",
                                         "Luglio",  "Agosto",   "Settembre", "Ottobre", "Novembre", "Dicembre"};
    if (anno <= 0) return QString();
    if (anno < 100) anno += 1900;
    const QString nome = mese >= 1 && mese <= 12 ? QString::fromLatin1(nomi[mese - 1]) : QStringLiteral("???");
    return nome + QLatin1Char(' ') + QString::number(anno);
}

QString DataEstesa(const QVariant& data) {
    const auto d = LeggiData(data);
    if (!d) erroreTipo(Dao::TestoDi(data));
    return QString::number(d->day()) + QLatin1Char('/') + MeseAnnoBreve(d->month(), d->year());
}

// ---- Texts --------------------------------------------------------------

QVariant PulisciData(const QVariant& valore) {
    if (Dao::IsNull(valore)) return QString();
    switch (valore.typeId()) {
        case QMetaType::QTime:
            if (valore.toTime() == QTime(0, 0)) return QString();
            break;
        case QMetaType::QDateTime:
            if (valore.toDateTime() == QDateTime(QDate(1899, 12, 30), QTime(0, 0))) return QString();
            break;
        case QMetaType::QDate:
            if (valore.toDate() == QDate(1899, 12, 30)) return QString();
            break;
        case QMetaType::QString: {
            // A date column keeps the zero date as the date the old engine
            // counted from, shown as its time alone.
            const QString t = valore.toString().trimmed();
            if (t == QLatin1String("00:00:00") || t == QLatin1String("0.00.00") || t == QLatin1String("1899-12-30") ||
                t == QLatin1String("1899-12-30 00:00:00"))
                return QString();
            break;
        }
        default: break;
    }
    return valore;
}

QString CampoFisso(const QVariant& valore, int larghezza) {
    const QVariant v = PulisciData(valore);
    QString t;
    switch (v.typeId()) {
        case QMetaType::Bool: t = v.toBool() ? QStringLiteral("Vero") : QStringLiteral("Falso"); break;
        case QMetaType::Double:
        case QMetaType::Float: t = testoNumero(v.toDouble()).trimmed().replace(QLatin1Char('.'), QLatin1Char(',')); break;
        case QMetaType::QDate: t = v.toDate().toString(QStringLiteral("dd/MM/yyyy")); break;
        case QMetaType::QDateTime: t = v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")); break;
        case QMetaType::QString: {
            // Date columns arrive as their stored ISO text; the regional
            // form of a date is day/month/year.
            static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?: (\\d{2}:\\d{2}:\\d{2}))?$"));
            t = v.toString();
            const auto m = iso.match(t);
            if (m.hasMatch() && QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()).isValid()) {
                const QString ora = m.captured(4);
                t = m.captured(3) + QLatin1Char('/') + m.captured(2) + QLatin1Char('/') + m.captured(1);
                if (!ora.isEmpty() && ora != QLatin1String("00:00:00")) t += QLatin1Char(' ') + ora;
            }
            break;
        }
        default: t = Dao::TestoDi(v); break;
    }
    const int w = std::max(larghezza, 0);
    return t.left(w).leftJustified(w, QLatin1Char(' '));
}

int DividiInRighe(QStringList& righe, const QString& testo, int larghezza) {
    const int superiore = static_cast<int>(righe.size()) - 1;
    for (int i = 1; i <= superiore; ++i) righe[i].clear();
    const int w = std::max(larghezza, 1);
    QString resto = testo.trimmed();
    int n = 0;
    while (n < superiore && !resto.isEmpty()) {
        ++n;
        if (resto.size() <= w) {
            righe[n] = resto.leftJustified(w, QLatin1Char(' '));
            break;
        }
        // The cut goes before the last blank that falls just after a
        // character within the width; no blank: the word is split.
        int j = w;
        while (j > 0 && resto.at(j) != QLatin1Char(' ')) --j;
        if (j == 0) j = w;
        righe[n] = resto.left(j).leftJustified(w, QLatin1Char(' '));
        resto = resto.mid(j).trimmed();
    }
    return n == 0 ? 1 : n;
}

QString SoloCifre(const QString& testo) {
    QString r;
    for (QChar c : testo) {
        if (c < QLatin1Char('0')) continue;
        if (c > QLatin1Char('9')) break;
        r += c;
    }
    return r.isEmpty() ? QStringLiteral("0") : r;
}

void SoloLettere(const QString& testo, QString& risultato) {
    risultato.clear();
    for (QChar c : testo) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z') risultato += QChar(u - u'a' + u'A');
        else if (u >= u'A' && u <= u'Z') risultato += c;
    }
}

// ---- SQL literals and row sets ------------------------------------------

QString ValoreSQL(const QVariant& valore) {
    if (Dao::IsNull(valore)) throw Dao::DaoError(94, QStringLiteral("Invalid use of Null"));
    if (eTesto(valore)) {
        QString copia = valore.toString();
        return Library::QuoteSQL(copia, 1);
    }
    if (valore.typeId() == QMetaType::QDate || valore.typeId() == QMetaType::QDateTime)
        return DataSQL(valore.toDate().toString(QStringLiteral("dd/MM/yyyy")));
    // Booleans are stored as 1 and 0: the literal must compare with that.
    if (valore.typeId() == QMetaType::Bool) return valore.toBool() ? QStringLiteral(" 1") : QStringLiteral(" 0");
    bool ok = false;
    valore.toDouble(&ok);
    if (!ok) erroreTipo(valore.toString());
    return testoNumero(valore);
}

QString DataSQL(const QString& data) {
    // The original wrote #mm/dd/yyyy#, which only its own engine reads.
    // Our archives keep dates as 'YYYY-MM-DD' texts, and only that same
    // text compares equal and sorts in date order, so this is the literal
    // in every mode.
    const auto d = LeggiData(data);
    if (!d) erroreTipo(data);
    return QLatin1Char('\'') + d->toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'');
}

void AllineaNumeroRighe(std::unique_ptr<Dao::Recordset>& rs, int n) {
    if (!rs) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set"));
    if (n < 0) throw Dao::DaoError(5, QStringLiteral("Invalid procedure call or argument"));
    // A row another computer changed or deleted since the rows were read
    // stops the deletes: the rows are read again and the count made anew
    // from them, once.
    Dao::RiprovaSeConflitto(
        [&] {
            int conta = 0;
            if (!rs->Vuoto()) {
                rs->MoveLast();
                conta = rs->RecordCount();
            }
            // The marker road is only for rows a linked table could not find
            // again; the server mode's linked tables give every new row its
            // server ID as its key at once, and keep "lastupdate" to the
            // server, so their rows are added as everywhere else.
            if (Ambiente::Corrente().ReteV2 && n > conta && EsisteCampo(*rs, QStringLiteral("lastupdate"))) {
                AggiungiRigheRete(rs, n);
                return;
            }
            for (; conta < n; ++conta) {
                rs->AddNew();
                rs->Update();
            }
            // Surplus rows go from the front: the last n rows remain.
            for (; conta > n; --conta) {
                rs->MoveFirst();
                rs->Delete();
            }
        },
        [&] { rs->Requery(); });
}

void AggiungiRigheRete(std::unique_ptr<Dao::Recordset>& rs, int n) {
    if (!rs) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set"));
    Dao::Database& db = userDB();
    // The marker: a random far-future date (one of 100,800) that tells this
    // call's rows apart from rows other computers are adding meanwhile.
    QRandomGenerator* g = QRandomGenerator::global();
    const int giorno = static_cast<int>(g->generateDouble() * 28) + 1;
    const int mese = static_cast<int>(g->generateDouble() * 12) + 1;
    const int anno = static_cast<int>(g->generateDouble() * 300 + 51) + 2000;
    const QDate marcatore(anno, mese, giorno);
    const QString tabella = db.NomeCatalogo(rs->Tabella());
    if (tabella.isEmpty()) throw Dao::DaoError(Dao::ErrNonAggiornabile, QStringLiteral("Recordset is not updatable: %1").arg(rs->SQL()));
    const QString campo = QStringLiteral("lastupdate");
    // A row another computer changed since the rows were read undoes the
    // whole marking: the rows are read again and marked again, once.
    Dao::RiprovaSeConflitto(
        [&] {
            Dao::InTransazione(db, [&] {
                int conta = 0;
                if (!rs->Vuoto()) {
                    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext(), ++conta) {
                        rs->Edit();
                        rs->SetCampo(campo, marcatore);
                        rs->Update();
                    }
                }
                for (; conta < n; ++conta) {
                    rs->AddNew();
                    rs->SetCampo(campo, marcatore);
                    rs->Update();
                }
                auto nuovo = db.OpenRecordset(
                    QStringLiteral("SELECT * FROM %1 WHERE lastupdate=?").arg(Dao::Database::Identificatore(tabella)), {marcatore});
                const QDate oggi = QDate::currentDate();
                for (nuovo->MoveFirst(); !nuovo->Eof(); nuovo->MoveNext()) {
                    nuovo->Edit();
                    nuovo->SetCampo(campo, oggi);
                    nuovo->Update();
                }
                if (!nuovo->Vuoto()) nuovo->MoveFirst();
                rs = std::move(nuovo);
            });
        },
        [&] { rs->Requery(); });
}

bool EsisteCampo(const Dao::Recordset& rs, const QString& nome) {
    if (nome.isEmpty()) return false;
    return rs.IndiceCampo(nome) >= 0;
}

void EliminaTabella(const QString& tabella) {
    try {
        Dao::Database& db = userDB();
        const QString nome = db.NomeCatalogo(tabella);
        if (!nome.isEmpty()) db.Execute(QStringLiteral("DROP TABLE %1").arg(Dao::Database::Identificatore(nome)));
    } catch (const Dao::DaoError&) {
        // A table that is not there, or cannot be dropped, is no error here.
    }
}

// ---- Archives -----------------------------------------------------------

std::unique_ptr<Dao::Database> ApriModello() {
    return Dao::Database::ApriSQLite(RisolviPercorso(Ambiente::Corrente().ArchivioVuoto), {.immutabile = true});
}

QString LeggiVersioneProgramma() {
    auto db = ApriModello();
    const QVariant v = db->Scalare(QStringLiteral("SELECT Versione FROM DBInfo ORDER BY PRVersion DESC"));
    db->Close();
    return Dao::TestoDi(v);
}

QString LeggiTGenerica(const QString& chiave) {
    auto rs = userDB().OpenRecordset(QStringLiteral("SELECT * FROM TGenerica WHERE StCode1=?"), {chiave});
    if (rs->Eof()) return QString();
    return rs->Testo(QStringLiteral("Alpha"));
}

// ---- Settings store and school data ------------------------------------

QString FileVarneloIni() {
    // Always this computer's own file: on a share RootPath names the
    // archive computer's folder, whose settings are not this computer's.
    const Ambiente& a = Ambiente::Corrente();
    return (a.RootPathLocale.isEmpty() ? a.RootPath : a.RootPathLocale) + QStringLiteral("/Varnelo.ini");
}
QString FileTempIni() { return Ambiente::Corrente().RootPath + QStringLiteral("/Temp.ini"); }

bool BackupSuPenDrive() {
    try {
        return Library::ReadRegistryValue(QStringLiteral("LocalPC"), QStringLiteral("Backup")) == QLatin1String("PENDRIVE");
    } catch (const std::exception&) {
        return false;
    }
}

namespace {
ServiziRete& serviziRete();
}  // namespace

void LeggiIni(const QString& sezione, const QString& chiave, QString& valore, const QString& file) {
    if (Ambiente::Corrente().ReteV2) {
        valore = LeggiImpostazionePers(chiave);
        return;
    }
    // The whole value: the old reader cut it at 74 characters, which lost
    // the end of long school names and addresses.
    valore = ProfiloIni::LeggiValore(RisolviPercorso(file.isEmpty() ? FileVarneloIni() : file), sezione, chiave);
}

bool ScriviImpostazione(const QString& sezione, const QString& chiave, const QString& valore, const QString& file) {
    Ambiente& a = Ambiente::Corrente();
    if (a.ReteV2) {
        const ServiziRete& r = serviziRete();
        if (!r.ScriviPers) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set (PERS)"));
        r.ScriviPers(chiave, valore);
        return true;
    }
    return ProfiloIni::Scrivi(RisolviPercorso(file), sezione, chiave, valore);
}

QString LeggiImpostazionePers(const QString& chiave) {
    const ServiziRete& r = serviziRete();
    if (!r.LeggiPers) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set (PERS)"));
    return r.LeggiPers(chiave);
}

QString LeggiTempIni(const QString& chiave) {
    // Whole values here too (the old reader kept 39 characters).
    return ProfiloIni::LeggiValore(RisolviPercorso(FileTempIni()), QStringLiteral("TEMP"), chiave);
}

namespace {

struct VoceScuola {
    const char* sezione;
    const char* chiave;
    QString DatiScuolaRecord::*membro;
};

// The school settings in the order they are read and written.
const VoceScuola kVociScuola[] = {
    {"Nomi & Qualifiche", "QualificaPreside", &DatiScuolaRecord::QualificaPreside},
    {"Nomi & Qualifiche", "NomePreside", &DatiScuolaRecord::NomePreside},
    {"Nomi & Qualifiche", "QualificaSegretario", &DatiScuolaRecord::QualificaSegretario},
    {"Nomi & Qualifiche", "NomeSegretario", &DatiScuolaRecord::NomeSegretario},
    {"Nomi & Qualifiche", "QualificaDelegato", &DatiScuolaRecord::QualificaDelegato},
    {"Nomi & Qualifiche", "NomeDelegato", &DatiScuolaRecord::NomeDelegato},
    {"Nomi & Qualifiche", "QualificaPCI", &DatiScuolaRecord::QualificaPCI},
    {"Nomi & Qualifiche", "NomePCI", &DatiScuolaRecord::NomePCI},
    {"Personalizza documenti", "Meccanografico", &DatiScuolaRecord::Meccanografico},
    {"Personalizza documenti", "CodiceFiscale", &DatiScuolaRecord::CodiceFiscale},
    {"Personalizza documenti", "Distretto", &DatiScuolaRecord::Distretto},
    {"Personalizza documenti", "Telefono", &DatiScuolaRecord::Telefono},
    {"Personalizza documenti", "Prefisso", &DatiScuolaRecord::Prefisso},
    {"Personalizza documenti", "Provincia", &DatiScuolaRecord::Provincia},
    {"Personalizza documenti", "SiglaProvincia", &DatiScuolaRecord::SiglaProvincia},
    {"Personalizza documenti", "CodiceCAP", &DatiScuolaRecord::CodiceCAP},
    {"Personalizza documenti", "CodiceINPDAP", &DatiScuolaRecord::CodiceINPDAP},
    {"Personalizza documenti", "CCFC", &DatiScuolaRecord::CCFC},
    {"INPS", "MatricolaInps", &DatiScuolaRecord::MatricolaInps},
    {"INPS", "AutorInps", &DatiScuolaRecord::AutorInps},
    {"INPS", "AutorData", &DatiScuolaRecord::AutorData},
    {"INPS", "SedeInps", &DatiScuolaRecord::SedeInps},
    {"INPS", "FilialeInps", &DatiScuolaRecord::FilialeInps},
    {"INPS", "SedeInail", &DatiScuolaRecord::SedeInail},
    {"INPS", "PosizioneInail", &DatiScuolaRecord::PosizioneInail},
    {"INPS", "CCInail", &DatiScuolaRecord::CCInail},
    {"INPS", "NumRifInail", &DatiScuolaRecord::NumRifInail},
    {"Bollettini c/c postale", "EseguitoDa", &DatiScuolaRecord::EseguitoDa},
    {"Bollettini c/c postale", "ResidenteIn", &DatiScuolaRecord::ResidenteIn},
    {"Bollettini c/c postale", "ResidenteVia", &DatiScuolaRecord::ResidenteVia},
};

// The school name lines live with the school's other identity data; no
// routine of this program writes them, the suite's other programs do.
const char* const kSezioneNomeScuola = "Personalizza documenti";

const struct {
    const char* chiave;
    QString DatiScuolaRecord::*membro;
} kNomiScuola[] = {
    {"NomeScuola", &DatiScuolaRecord::NomeScuola},   {"IndirizzoScuola", &DatiScuolaRecord::IndirizzoScuola},
    {"CittaScuola", &DatiScuolaRecord::CittaScuola}, {"NomeScuola1", &DatiScuolaRecord::NomeScuola1},
    {"NomeScuola2", &DatiScuolaRecord::NomeScuola2},
};

void calcolaTelefonoCompleto(DatiScuolaRecord& d) {
    d.TelefonoCompleto = d.Prefisso.isEmpty() ? d.Telefono : d.Prefisso + QLatin1Char('/') + d.Telefono;
}

// The prefix of the shared archive's TGenerica rows that hold the school's
// data in the file-share mode ("Scuola.CodiceINPDAP").
const QString kPrefissoScuola = QStringLiteral("Scuola.");

// The school rows of the run's shared archive, by key; an archive without
// the table has none.
QHash<QString, QString> datiScuolaCondivisi() {
    try {
        return DatiScuolaDellArchivio(userDB());
    } catch (const Dao::DaoError&) {
        return {};
    }
}

// The school's data of the run's mode read in one go, by capital key: the
// shared archive's rows in the file-share mode, the server's PERS in the
// server mode; none where each key is read from the settings file.
std::optional<QHash<QString, QString>> datiScuolaInBlocco() {
    if (Ambiente::Corrente().ReteV2) {
        if (serviziRete().LeggiPersTutte) return serviziRete().LeggiPersTutte();
        return std::nullopt;
    }
    if (DatiScuolaInArchivio()) return datiScuolaCondivisi();
    return std::nullopt;
}

// One school value from the store of the run's mode.
QString leggiDatoScuola(const char* sezione, const char* chiave, const QHash<QString, QString>* condivisi) {
    if (condivisi) return condivisi->value(QString::fromLatin1(chiave).toUpper());
    QString valore;
    LeggiIni(QString::fromLatin1(sezione), QString::fromLatin1(chiave), valore);
    return valore;
}

}  // namespace

bool DatiScuolaInArchivio() {
    const Ambiente& a = Ambiente::Corrente();
    return a.ModoReteCondivisa && !a.ReteV2;
}

QString DoveDatiScuola() {
    const Ambiente& a = Ambiente::Corrente();
    if (a.ReteV2) return QStringLiteral("la tabella PERS del server");
    if (DatiScuolaInArchivio()) return QStringLiteral("l'archivio dell'ufficio %1").arg(QDir::toNativeSeparators(a.ArchivioUtente));
    return QStringLiteral("il file delle impostazioni %1").arg(QDir::toNativeSeparators(FileVarneloIni()));
}

QHash<QString, QString> DatiScuolaDellArchivio(Dao::Database& db) {
    QHash<QString, QString> voci;
    auto rs = db.OpenRecordset(QStringLiteral("SELECT StCode1, Alpha FROM TGenerica WHERE StCode1 LIKE ? ORDER BY rowid"),
                               {kPrefissoScuola + QLatin1Char('%')});
    for (; !rs->Eof(); rs->MoveNext()) {
        const QString chiave = rs->Testo(QStringLiteral("StCode1")).mid(kPrefissoScuola.size()).toUpper();
        if (!voci.contains(chiave)) voci.insert(chiave, rs->Testo(QStringLiteral("Alpha")));
    }
    return voci;
}

void BloccaChiave(Dao::Database& db, const QString& tabella, const QString& chiave) {
    // The server's locks take a number: the key's own, by a hash of its
    // capitals that every computer computes alike (FNV-1a). Two keys that
    // share a number only wait for each other.
    quint32 numero = 2166136261u;
    for (const char c : chiave.toUpper().toUtf8()) {
        numero ^= static_cast<quint8>(c);
        numero *= 16777619u;
    }
    TabelleCollegate::BloccaRecord(db, tabella, static_cast<int>(numero));
    TabelleCollegate::DimenticaLettureTenute();
}

void ScriviDatiScuolaNellArchivio(Dao::Database& db, const std::vector<std::pair<QString, QString>>& voci) {
    Dao::InTransazione(db, [&] {
        for (const auto& [chiave, valore] : voci) {
            const QString codice = kPrefissoScuola + chiave;
            BloccaChiave(db, QStringLiteral("TGenerica"), codice);
            if (db.Execute(QStringLiteral("UPDATE TGenerica SET Alpha = ? WHERE StCode1 = ?"), {valore, codice}) <= 0)
                db.Execute(QStringLiteral("INSERT INTO TGenerica (StCode1, StDesc, Alpha, Numero, Help) VALUES (?, ?, ?, 0, 'x')"),
                           {codice, QStringLiteral("(a) ") + codice, valore});
        }
    });
}

std::vector<std::pair<QString, QString>> DatiScuolaDelFile(const QString& file) {
    std::vector<std::pair<QString, QString>> voci;
    const QString percorso = RisolviPercorso(file);
    for (const auto& v : kNomiScuola)
        voci.emplace_back(QString::fromLatin1(v.chiave),
                          ProfiloIni::LeggiValore(percorso, QString::fromLatin1(kSezioneNomeScuola), QString::fromLatin1(v.chiave)));
    for (const VoceScuola& v : kVociScuola)
        voci.emplace_back(QString::fromLatin1(v.chiave),
                          ProfiloIni::LeggiValore(percorso, QString::fromLatin1(v.sezione), QString::fromLatin1(v.chiave)));
    return voci;
}

std::vector<std::pair<QString, QString>> VociDatiScuola() {
    const DatiScuolaRecord& d = Ambiente::Corrente().DatiScuola;
    std::vector<std::pair<QString, QString>> voci;
    for (const auto& v : kNomiScuola) voci.emplace_back(QString::fromLatin1(v.chiave), d.*(v.membro));
    for (const VoceScuola& v : kVociScuola) voci.emplace_back(QString::fromLatin1(v.chiave), d.*(v.membro));
    return voci;
}

void LeggiNomeScuola() {
    Ambiente& a = Ambiente::Corrente();
    const auto inBlocco = datiScuolaInBlocco();
    for (const auto& v : kNomiScuola)
        a.DatiScuola.*(v.membro) = leggiDatoScuola(kSezioneNomeScuola, v.chiave, inBlocco ? &*inBlocco : nullptr);
    // No screen of this program writes those settings (the suite's other
    // programs do): an office that filled in only the school-data mask
    // must still see its school on every document.
    if (!a.UserDB) return;
    DatiScuolaRecord& d = a.DatiScuola;
    try {
        if (d.NomeScuola.trimmed().isEmpty()) d.NomeScuola = LeggiTGenerica(QStringLiteral("NomeScuola")).trimmed();
        if (d.IndirizzoScuola.trimmed().isEmpty()) d.IndirizzoScuola = LeggiTGenerica(QStringLiteral("ViaScuo35")).trimmed();
        if (d.CittaScuola.trimmed().isEmpty()) d.CittaScuola = ComuneDiCodice(LeggiTGenerica(QStringLiteral("Catasto")));
    } catch (const Dao::DaoError&) {
        // An archive without the settings table has nothing to offer.
    }
}

QString ComuneDiCodice(const QString& codice) {
    const QString c = codice.trimmed();
    if (c.isEmpty()) return QString();
    const QString archivio = RisolviPercorso(Ambiente::Corrente().CartellaPEF + QStringLiteral("Faq.mdb"));
    if (!EsisteFile(archivio)) return QString();
    try {
        Dao::ModoApertura modo;
        modo.soloLettura = true;
        auto faq = Dao::Database::ApriSQLite(archivio, modo);
        auto rs = faq->OpenRecordset(
            QStringLiteral("SELECT Comune FROM Addizionali WHERE UCASE(ISTAT) = UCASE(?) ORDER BY rowid"), {c});
        return rs->Eof() ? QString() : rs->Testo(QStringLiteral("Comune"));
    } catch (const Dao::DaoError&) {
        // A side archive that does not open names no comune.
        return QString();
    }
}

QString NomeComuneUfficiale(const QString& nome) {
    QString n = nome.simplified();
    // Short forms in everyday use for comuni whose official name is longer;
    // each names one comune only. Made once: the transmission file asks for
    // every settlement.
    static const std::pair<QString, QString> forme[] = {
        {QStringLiteral("Reggio Emilia"), QStringLiteral("Reggio nell'Emilia")},
        {QStringLiteral("Reggio nell Emilia"), QStringLiteral("Reggio nell'Emilia")},
        {QStringLiteral("Reggio Calabria"), QStringLiteral("Reggio di Calabria")},
        {QStringLiteral("Bozen"), QStringLiteral("Bolzano")},
        {QStringLiteral("Calatafimi"), QStringLiteral("Calatafimi-Segesta")},
        {QStringLiteral("Barcellona P.G."), QStringLiteral("Barcellona Pozzo di Gotto")},
        {QStringLiteral("Sesto S. Giovanni"), QStringLiteral("Sesto San Giovanni")},
    };
    for (const auto& [breve, ufficiale] : forme)
        if (n.compare(breve, Qt::CaseInsensitive) == 0) return ufficiale;
    return n;
}

QString ChiaveComune(const QString& nome) { return NomeComuneUfficiale(nome).toUpper(); }

std::vector<std::pair<QString, QString>> ComuniPerPrefisso(const QString& prefisso) {
    std::vector<std::pair<QString, QString>> comuni;
    const QString archivio = RisolviPercorso(Ambiente::Corrente().CartellaPEF + QStringLiteral("Faq.mdb"));
    if (!EsisteFile(archivio)) return comuni;
    // The prefix is matched literally: its LIKE wildcards are escaped.
    QString modello;
    for (QChar c : prefisso.simplified()) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) modello += QLatin1Char('\\');
        modello += c;
    }
    modello += QLatin1Char('%');
    try {
        Dao::ModoApertura modo;
        modo.soloLettura = true;
        auto faq = Dao::Database::ApriSQLite(archivio, modo);
        auto rs = faq->OpenRecordset(QStringLiteral("SELECT Comune, Provincia FROM Addizionali WHERE Comune LIKE ? "
                                                    "ESCAPE '\\' ORDER BY Comune, Provincia"),
                                     {modello});
        QSet<QString> visti;
        for (; !rs->Eof(); rs->MoveNext()) {
            const QString comune = rs->Testo(QStringLiteral("Comune")).trimmed();
            const QString provincia = rs->Testo(QStringLiteral("Provincia")).trimmed();
            // The list spells some names twice (an accent, an apostrophe):
            // the first in order stands for both.
            const QString chiave = provincia + QLatin1Char('|') +
                                   comune.toUpper().replace(QLatin1Char('\''), QString()).normalized(QString::NormalizationForm_D)
                                       .remove(QRegularExpression(QStringLiteral("\\p{Mn}")));
            if (visti.contains(chiave)) continue;
            visti.insert(chiave);
            comuni.emplace_back(comune, provincia);
        }
    } catch (const Dao::DaoError&) {
        // A side archive that does not open lists nothing.
        comuni.clear();
    }
    return comuni;
}

void LeggiDatiScuola() {
    DatiScuolaRecord& d = Ambiente::Corrente().DatiScuola;
    // On a share every computer reads the office's one copy, never its
    // own settings file; over the server, PERS in one read.
    const auto inBlocco = datiScuolaInBlocco();
    for (const VoceScuola& v : kVociScuola) d.*(v.membro) = leggiDatoScuola(v.sezione, v.chiave, inBlocco ? &*inBlocco : nullptr);
    calcolaTelefonoCompleto(d);
}

bool SalvaDatiScuola() {
    DatiScuolaRecord& d = Ambiente::Corrente().DatiScuola;
    const QString file = FileVarneloIni();
    bool tutti = true;
    if (DatiScuolaInArchivio()) {
        // One transaction of the shared archive: all of them or none.
        std::vector<std::pair<QString, QString>> voci;
        for (const VoceScuola& v : kVociScuola) voci.emplace_back(QString::fromLatin1(v.chiave), d.*(v.membro));
        ScriviDatiScuolaNellArchivio(userDB(), voci);
    } else {
        for (const VoceScuola& v : kVociScuola)
            tutti = ScriviImpostazione(QString::fromLatin1(v.sezione), QString::fromLatin1(v.chiave), d.*(v.membro), file) && tutti;
    }
    calcolaTelefonoCompleto(d);
    // The "saved" sound only when the values are really saved.
    if (tutti) SuonoRegistra();
    return tutti;
}

QString LeggiDatoScuolaArchivio(const QString& chiave) {
    Dao::Database& db = userDB();
    if (CodiceProcedura() == QLatin1String("PRGPAX")) {
        auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM TGenerica WHERE StDesc=? AND StCode1='998'"), {chiave});
        return rs->Eof() ? QString() : rs->Testo(QStringLiteral("Alpha"));
    }
    auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM TBase WHERE Descrizione=? AND Anno=998"), {chiave});
    return rs->Eof() ? QString() : rs->Testo(QStringLiteral("Stringa"));
}

namespace {

// Each school box a document prints: what it is, and where function 3
// fills it (the page and the label of its mask).
const struct {
    QString DatiScuolaRecord::*membro;
    const char* nome;
    const char* dove;
} kCaselleScuola[] = {
    {&DatiScuolaRecord::NomeScuola, "denominazione della scuola", "pagina Scuola, Denominazione della scuola"},
    {&DatiScuolaRecord::IndirizzoScuola, "indirizzo della scuola", "pagina Scuola, Indirizzo"},
    {&DatiScuolaRecord::CittaScuola, "comune della scuola", "pagina Scuola, Codice catastale del comune"},
    {&DatiScuolaRecord::Meccanografico, "codice meccanografico", "pagina Scuola, Codice meccanografico"},
    {&DatiScuolaRecord::CodiceFiscale, "codice fiscale della scuola", "pagina Scuola, Codice fiscale"},
    {&DatiScuolaRecord::Provincia, "provincia (sede INPDAP)", "pagina Scuola, Provincia e sigla"},
    {&DatiScuolaRecord::SiglaProvincia, "sigla della provincia", "pagina Scuola, Provincia e sigla"},
    {&DatiScuolaRecord::CodiceCAP, "C.A.P. della scuola", "pagina Scuola, C.A.P."},
    {&DatiScuolaRecord::Telefono, "telefono della scuola", "pagina Scuola, Prefisso e telefono"},
    {&DatiScuolaRecord::TelefonoCompleto, "telefono della scuola", "pagina Scuola, Prefisso e telefono"},
    {&DatiScuolaRecord::QualificaPreside, "qualifica del dirigente", "pagina Firme, Dirigente scolastico"},
    {&DatiScuolaRecord::NomePreside, "nome del dirigente", "pagina Firme, Dirigente scolastico"},
    {&DatiScuolaRecord::QualificaSegretario, "qualifica del direttore S.G.A.", "pagina Firme, Direttore dei servizi generali"},
    {&DatiScuolaRecord::NomeSegretario, "nome del direttore S.G.A.", "pagina Firme, Direttore dei servizi generali"},
    {&DatiScuolaRecord::CodiceINPDAP, "codice della sede INPDAP", "pagina INPDAP e INPS, Codice della sede INPDAP"},
    {&DatiScuolaRecord::CCFC, "conto corrente (CCFC)", "pagina INPDAP e INPS, Conto corrente (CCFC)"},
    {&DatiScuolaRecord::MatricolaInps, "matricola INPS della scuola", "pagina INPDAP e INPS, Matricola INPS della scuola"},
};

}  // namespace

QString AvvisoDatiScuolaMancanti(const DatiScuolaRecord& dati, const QString& documento,
                                 const std::vector<QString DatiScuolaRecord::*>& caselle) {
    QStringList righe;
    for (QString DatiScuolaRecord::*m : caselle) {
        if (!(dati.*m).trimmed().isEmpty()) continue;
        for (const auto& c : kCaselleScuola) {
            if (c.membro != m) continue;
            const QString riga = QStringLiteral("- %1 (%2)").arg(QString::fromUtf8(c.nome), QString::fromUtf8(c.dove));
            if (!righe.contains(riga)) righe << riga;
        }
    }
    if (righe.isEmpty()) return QString();
    return QStringLiteral("Nel %1 restano vuote queste caselle della scuola:\n").arg(documento) + righe.join(QLatin1Char('\n')) +
           QStringLiteral("\n\nSi compilano con la funzione 3 del menu (Personalizzazione dei documenti).");
}

QString MotivoSoloLettura() {
    const Ambiente& a = Ambiente::Corrente();
    const QString testo = QStringLiteral("la procedura e' in sola lettura");
    if (a.DirittoSoloLettura) return testo + QStringLiteral(" (l'utente %1 ha solo la consultazione)").arg(a.UtenteCorrente);
    if (a.ModoReteCondivisa)
        return testo + QStringLiteral(" (un altro computer registra nell'archivio dell'ufficio: per registrare da qui, "
                                      "chiudere la procedura e riavviarla quando avra' finito)");
    return testo;
}

// ---- Sounds -------------------------------------------------------------

namespace {
void suona(const char* file) { Suono::Riproduci(RisolviPercorso(Ambiente::Corrente().CommonPath + QString::fromLatin1(file))); }
}  // namespace

void SuonoBuz() { suona("Buz.wav"); }
void SuonoRegistra() { suona("Registra.wav"); }
void SuonoSbagliato() { suona("Sbagliato.wav"); }
void SuonoFischio() { suona("Fischio.wav"); }
void SuonoPong() { suona("Pong.wav"); }

// ---- Computer and procedure ---------------------------------------------

QString NomeComputer() { return Ambiente::Corrente().NomeComputer(); }

QString CodiceProcedura() {
    const QString& p = Ambiente::Corrente().CartellaProgramma;
    QString nome;
    for (qsizetype i = p.size() - 1; i >= 0; --i) {
        const QChar c = p.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
            if (nome.isEmpty()) continue;   // the trailing separator
            break;
        }
        nome.prepend(c);
    }
    return nome.toUpper();
}

QString CodiceProceduraDB() {
    const QString c = CodiceProcedura();
    return c == QLatin1String("PRGLIQ") ? QStringLiteral("PRGPAX") : c;
}

QString CodiceProceduraDB2() { return CodiceProceduraDB(); }

QString NumeroProcedura() {
    static const struct {
        const char* codice;
        const char* numero;
    } tabella[] = {
        {"PRGPAX", "1"},  {"PRGKEL", "2"},  {"PRGLIQ", "7"},  {"PRGHUL", "8"},  {"PRGWEX", "9"},
        {"PRGVEK", "10"}, {"PRGNYX", "14"}, {"PRGJOD", "15"}, {"PRGOLT", "16"}, {"PRGMUP", "17"},
    };
    const QString c = CodiceProcedura().toUpper();
    for (const auto& r : tabella)
        if (c == QLatin1String(r.codice)) return QString::fromLatin1(r.numero);
    return QString();
}

// ---- Documents, stand-alone modules, fatal errors -----------------------

void ApriDocumento(int, const QString& file, const QString&, const QString&, const QString&) {
    // Nothing to hand to the desktop for a file that is not there; its
    // failure would not be reported anyway.
    const QString p = RisolviPercorso(file);
    if (!QFileInfo(p).isFile()) {
        Sistema::MsgBox(QStringLiteral("Il documento %1 non si trova.").arg(QDir::toNativeSeparators(p)), Sistema::Pulsanti::OK,
                        QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
        return;
    }
    Sistema::ApriConDesktop(QFileInfo(p).absoluteFilePath());
}

bool EseguiModuloStandAlone(const QString& modulo, const QString& extra) {
    try {
        const Ambiente& a = Ambiente::Corrente();
        // One argument text of comma-separated fields. Field 1 once held the
        // database server's password: it stays empty, a secret never goes on
        // a command line (other users of the computer can read those). A
        // module that needs the server reads it from the owner-only setting
        // the server layer uses.
        const QStringList campi = {
            QString(),
            a.CartellaProgramma,
            a.ArchivioUtente,
            a.ArchivioVuoto,
            a.ReteV2 ? QStringLiteral("POSTGRE") : QStringLiteral("ACCESS"),
            NumeroProcedura(),
            QStringLiteral("6"),
            QStringLiteral("7"),
            QStringLiteral("8"),
            QStringLiteral("9"),
        };
        const QString argomento = campi.join(QLatin1Char(',')) + QLatin1Char(',') + extra;
        // Answers of an earlier module must not be read again.
        CancellaFile(FileTempIni());
        const Processo::Esito esito = Processo::EseguiEAttendi(RisolviPercorso(a.CommonPath + modulo), {argomento});
        if (!esito.avviato) throw std::runtime_error(esito.errore.toStdString());
        return true;
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const std::exception&) {
        // A module of the suite that is not installed, or does not start,
        // is no reason to lose the operator's work: it is said, and the
        // program goes on.
        Sistema::MsgBox(QStringLiteral("Exec Modulo Stand Alone non riuscito"), Sistema::Pulsanti::OK, QStringLiteral("ERRORE!"));
        return false;
    }
}

void ControlloVersioneWeb() {
    Ambiente& a = Ambiente::Corrente();
    const QString chiave = QStringLiteral("LocalPC"), opzione = QStringLiteral("ControlloVersione");
    try {
        if (!EsisteFile(a.CommonPath + QStringLiteral("ChkVerStdAlone"))) return;
        if (Library::ReadRegistryValue(chiave, opzione) == QLatin1String("NO")) return;
        // A module that does not start is not tried again at every start.
        if (!EseguiModuloStandAlone(QStringLiteral("ChkVerStdAlone"))) throw std::runtime_error("ChkVerStdAlone");
        a.VersioneWeb = LeggiTempIni(QStringLiteral("WEBVERSION"));
        // A check that cannot find the version is not tried again until the
        // user switches it back on in the service page.
        if (a.VersioneWeb == QLatin1String("ERRORE")) Library::WriteRegistryValue(chiave, opzione, QStringLiteral("NO"));
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const std::exception&) {
        try {
            Library::WriteRegistryValue(chiave, opzione, QStringLiteral("NO"));
        } catch (const std::exception&) {
        }
    }
}

namespace {
ServiziRete& serviziRete() {
    static ServiziRete s;
    return s;
}
}  // namespace

ServiziRete ImpostaServiziRete(ServiziRete s) {
    ServiziRete vecchi = serviziRete();
    serviziRete() = std::move(s);
    return vecchi;
}

void CambiaPassword() {
    try {
        const Ambiente& a = Ambiente::Corrente();
        const ServiziRete& r = serviziRete();
        // The program's own window in both modes with users: the suite's
        // module is not part of this system.
        if ((a.ModoReteCondivisa || a.ReteV2) && r.CambiaPasswordCondivisa) {
            r.CambiaPasswordCondivisa();
            return;
        }
        const QString descrizione = r.DescrizioneUtente ? r.DescrizioneUtente() : QString();
        const QString server = a.ReteV2 && r.LeggiServerPostGre ? r.LeggiServerPostGre() : QString();
        if (!EseguiModuloStandAlone(QStringLiteral("ChangePassword"),
                                    a.UtenteCorrente + QLatin1Char(',') + descrizione + QLatin1Char(',') + server))
            return;
        // The file-share server gets the new password with the local users.
        if (!a.ReteV2 && r.AllineaUtentiServer) r.AllineaUtentiServer();
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const std::exception&) {
    }
}

void ErroreFatale(const QString& testo) {
    Sistema::MsgBox(testo, Sistema::Pulsanti::OK);
    Sistema::TerminaProgramma();
}

// ---- Print set-up -------------------------------------------------------

void CancellaPDFTemporanei() {
    // The file system is case-sensitive here; the name filter is not, so
    // "x.pdf" and "x.PDF" both go, as they did on the original's disks.
    try {
        CancellaFile(Ambiente::Corrente().CartellaTemp + QStringLiteral("/*.PDF"));
    } catch (const std::exception&) {
    }
}

void ImpostaMotoreStampa() {
    Ambiente& a = Ambiente::Corrente();
    a.MotoreStampa.reset();
    const QString scelta = Library::ReadRegistryValue(QStringLiteral("LocalPC"), QStringLiteral("PrinterPDF"));
    // Exactly "PDF": the service page writes "PDF" or "AnteEXE".
    const auto classe = scelta == QLatin1String("PDF") ? MotorePEF::Classe::PDF : MotorePEF::Classe::Stampante;
    a.MotoreStampa = std::make_unique<MotorePEF>(classe, a.CartellaTemp);
    CreaCartella(a.CartellaTemp);
    CancellaPDFTemporanei();
}

MotorePEF& MotoreCorrente() {
    Ambiente& a = Ambiente::Corrente();
    if (!a.MotoreStampa) ImpostaMotoreStampa();
    return *a.MotoreStampa;
}

std::shared_ptr<variabili> VariabiliStampaCorrenti() {
    Ambiente& a = Ambiente::Corrente();
    if (!a.VariabiliStampa) a.VariabiliStampa = std::make_shared<variabili>();
    return a.VariabiliStampa;
}

namespace {

// The engine reads the print values through this, so that a page header or
// footer can show "{Pagina}". The values are the caller's object itself:
// what the program writes into it is what the next section shows.
class ValoriPaginati : public SorgenteValori {
public:
    ValoriPaginati(std::shared_ptr<variabili> valori, const MotorePEF& motore)
        : valori_(std::move(valori)), motore_(&motore) {}
    QVariant ValorePerNome(const QString& nome) const override {
        // CPage counts the pages completed; the one being made is the next.
        if (nome.compare(QLatin1String("Pagina"), Qt::CaseInsensitive) == 0) return motore_->CPage() + 1;
        return valori_->ValorePerNome(nome);
    }

private:
    std::shared_ptr<variabili> valori_;
    const MotorePEF* motore_;
};

}  // namespace

std::shared_ptr<SorgenteValori> ValoriConPagina(std::shared_ptr<variabili> valori, const MotorePEF& motore) {
    return std::make_shared<ValoriPaginati>(std::move(valori), motore);
}

void ModelloNonApribile(const QString& percorso) {
    Sistema::MsgBox(QStringLiteral("Impossibile aprire il modello di stampa\n%1\n\nLa stampa viene annullata.")
                        .arg(QDir::toNativeSeparators(percorso)),
                    Sistema::Pulsanti::OK, QString(), Sistema::Icona::Errore);
}

bool ApriPEF(const QString& percorso) {
    Ambiente& a = Ambiente::Corrente();
    MotorePEF& motore = MotoreCorrente();
    if (!motore.OpenPEF(RisolviPercorso(percorso))) {
        // The job stops here and the program goes on: ending the whole
        // program over a missing template lost the operator's work.
        ModelloNonApribile(percorso);
        return false;
    }
    // New values for every document: nothing of an earlier printout may
    // show in this one.
    a.VariabiliStampa = std::make_shared<variabili>();
    motore.SetVar(ValoriConPagina(a.VariabiliStampa, motore));
    MultiUso::CaricaVariabiliScuola();
    motore.SetEuroFlag(a.FlagEuro);
    a.VariabiliStampa->ValutaCorrente = a.FlagEuro ? QStringLiteral("EURO") : QStringLiteral("LIRE");
    return true;
}

bool RiapriPEF(const QString& percorso) {
    MotorePEF& motore = MotoreCorrente();
    const bool riempi = motore.FillFlag();
    const bool euro = motore.EuroFlag();
    if (!motore.ReOpenPef(RisolviPercorso(percorso))) {
        ModelloNonApribile(percorso);
        return false;
    }
    // The engine may reset both on a new template: the document goes on
    // as it was.
    motore.SetFillFlag(riempi);
    motore.SetEuroFlag(euro);
    if (motore.FillFlag()) motore.SetFillMod(QStringLiteral("riempimento"));
    return true;
}

void AvviaStampaPEF(const QString& riempimento) {
    MotorePEF& motore = MotoreCorrente();
    const bool euro = motore.EuroFlag();
    motore.Start();
    if (riempimento.isEmpty()) {
        motore.SetFillMod(QStringLiteral("riempimento"));
        motore.SetFillFlag(true);
    } else if (riempimento.compare(QLatin1String("NORIEMPIMENTO"), Qt::CaseInsensitive) == 0) {
        motore.SetFillFlag(false);
    } else {
        motore.SetFillMod(riempimento);
        motore.SetFillFlag(true);
    }
    motore.SetEuroFlag(euro);
}

// ===========================================================================
// Mask helpers
// ===========================================================================


namespace {

Mask& mascheraCorrente() {
    Mask* m = Ambiente::Corrente().CurrentMask;
    if (!m) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set (CurrentForm)"));
    return *m;
}

// True when the text names the mask's own collection: nothing, "CURRENT",
// or the mask's number followed by the suffix.
bool collezionePropria(const Mask& m, const QString& testo, const char* suffisso) {
    const QString t = testo.toUpper();
    return t.isEmpty() || t == QLatin1String("CURRENT") || t == QString::number(m.Code()) + QLatin1String(suffisso);
}

// The collection named, or null when it is the parent's and there is none.
MaskData* collezione(Mask& m, const QString& testo, const char* suffisso) {
    if (collezionePropria(m, testo, suffisso)) return &m.Data();
    Mask* genitore = m.ParentMask();
    return genitore ? &genitore->Data() : nullptr;
}

QString testoDi(const QVariant& v) { return Mask::ValueText(v); }

// The first field's value, trimmed, and its name.
QString codiceMaschera(Mask& m) {
    if (m.FieldCount() < 1) return QString();
    return testoDi(m.StrFast(1)).trimmed();
}

// The table as the catalogue of the user database spells it, quoted; the
// names are program text, checked all the same before they reach SQL.
QString tabellaQuotata(Dao::Database& db, const QString& tabella) {
    const QString nome = db.NomeCatalogo(tabella);
    if (nome.isEmpty())
        throw Dao::DaoError(Dao::ErrTabellaNonTrovata, QStringLiteral("Tabella sconosciuta: %1").arg(tabella));
    return Dao::Database::Identificatore(nome);
}

QString nomeCampo(const Mask& m, int f) { return m.StrTags()[static_cast<size_t>(f - 1)].Name.trimmed(); }

}  // namespace

// ---- Values between masks ---------------------------------------------------

void ScriviDato(const QString& nome, const QVariant& valore, const QString& destinazione) {
    ScriviDato(mascheraCorrente(), nome, valore, destinazione);
}

void ScriviDato(Mask& maschera, const QString& nome, const QVariant& valore, const QString& destinazione) {
    MaskData* d = collezione(maschera, destinazione, "TO");
    if (!d) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set (parent window)"));
    if (d->Count() > 0 && d->Exists(nome)) d->SetMember(nome, valore);
    else d->Add(nome, valore);
}

QVariant LeggiDato(const QString& nome, const QString& origine) {
    Mask* m = Ambiente::Corrente().CurrentMask;
    return m ? LeggiDato(*m, nome, origine) : QVariant();
}

QVariant LeggiDato(Mask& maschera, const QString& nome, const QString& origine) {
    const MaskData* d = collezione(maschera, origine, "FROM");
    if (!d || !d->Exists(nome)) return QVariant();
    return d->Member(nome);
}

bool EsisteDato(const QString& nome, const QString& origine) {
    Mask* m = Ambiente::Corrente().CurrentMask;
    return m && EsisteDato(*m, nome, origine);
}

bool EsisteDato(Mask& maschera, const QString& nome, const QString& origine) {
    const MaskData* d = collezione(maschera, origine, "FROM");
    return d && d->Count() > 0 && d->Exists(nome);
}

QString CampoAttivo() { return CampoAttivo(mascheraCorrente()); }

QString CampoAttivo(Mask& maschera) {
    QString tipo = QStringLiteral("strtext");
    int indice = 0;
    return maschera.GetActiveObj(tipo, indice);
}

// ---- Help of a mask ---------------------------------------------------------

QString ChiaveFAQ(Mask& maschera) {
    const QString numero = QString::number(maschera.Code());
    const QString campo = CampoAttivo(maschera);
    if (!campo.isEmpty()) return numero + QLatin1Char('_') + campo;
    if (maschera.Page() > 1) return numero + QStringLiteral("_Pag") + QString::number(maschera.Page());
    return numero;
}

QString ChiaveApprofondimenti(const Mask& maschera) {
    QString k = QString::number(maschera.Code()) + QStringLiteral("FAQ");
    if (maschera.Page() > 1) k += QLatin1Char('_') + QString::number(maschera.Page());
    return k;
}

bool ContieneChiave(const QString& riga, const QString& chiave) {
    if (chiave.isEmpty()) return false;
    auto parola = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    for (qsizetype i = riga.indexOf(chiave); i >= 0; i = riga.indexOf(chiave, i + 1)) {
        const qsizetype fine = i + chiave.size();
        const bool primaLibera = i == 0 || !parola(riga.at(i - 1));
        const bool dopoLibera = fine >= riga.size() || !parola(riga.at(fine));
        if (primaLibera && dopoLibera) return true;
    }
    return false;
}

std::optional<QStringList> SezioneApprofondimenti(const QString& percorso, const QString& chiave) {
    QFile f(RisolviPercorso(percorso));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    QTextStream in(&f);
    QStringList righe;
    while (!in.atEnd()) righe << in.readLine();

    const qsizetype n = righe.size();
    qsizetype i = 0;
    bool nellIndice = false;
    for (; i < n; ++i) {
        const QString& r = righe.at(i);
        if (!(r.startsWith(QLatin1String("INDICE:")) && r.size() > 6)) return std::nullopt;
        if (ContieneChiave(r, chiave)) {
            nellIndice = true;
            ++i;
            break;
        }
    }
    if (!nellIndice) return std::nullopt;
    while (i < n && !ContieneChiave(righe.at(i), chiave)) ++i;
    if (i >= n) return std::nullopt;
    QStringList sezione;
    for (++i; i < n; ++i) {
        const QString& r = righe.at(i);
        if (r.startsWith(QLatin1String("FAQ")) && r.size() > 3) break;
        sezione << r;
    }
    return sezione;
}

// ---- Page titles, frames and a default ------------------------------------

void PrefissoTitoliPagine(const QString& testo) { PrefissoTitoliPagine(mascheraCorrente(), testo); }

void PrefissoTitoliPagine(Mask& maschera, const QString& testo) {
    const QString base = maschera.PageTitle(1);
    for (int i = 1; i <= maschera.NumPages(); ++i) maschera.SetPageTitle(i, base + QStringLiteral(": ") + testo);
}

void DisegnaCorniceGrande() { DisegnaCorniceGrande(mascheraCorrente()); }
void DisegnaCorniceGrande(Mask& maschera) { Library::DrawBox(maschera, 5, 5, 688, 445, 10); }

void DisegnaCorniceRefresh() { DisegnaCorniceRefresh(mascheraCorrente()); }
void DisegnaCorniceRefresh(Mask& maschera) {
    Library::DrawBox(maschera, 5, 5, 650, 425, 10);
    maschera.RefreshDC();
}

void DisegnaRiquadri(Mask& maschera) {
    Library::DrawBox(maschera, 5, 5, 660, 55, 10);
    Library::DrawBox(maschera, 5, 55, 660, 220, 10);
}

void ValoreDefaultNO(Mask& maschera) {
    QString tipo;
    int indice = 0;
    if (maschera.GetActiveObj(tipo, indice).isEmpty()) return;
    if (!testoDi(maschera.StrFast(indice)).isEmpty()) return;
    MaskStrText* campo = maschera.StrText(indice);
    if (!campo) return;
    campo->SetValue(QStringLiteral("NO"));
    maschera.RefreshFields();
}

// ---- Tables of codes kept from a mask -------------------------------------

bool EsisteCodice(Mask& maschera, const QString& tabella) {
    const QString codice = codiceMaschera(maschera);
    if (codice.isEmpty()) return false;
    Dao::Database& db = userDB();
    auto rs = db.OpenRecordset(QStringLiteral("SELECT StCode1 FROM %1 WHERE StCode1 = ?").arg(tabellaQuotata(db, tabella)),
                               {codice});
    return !rs->Eof();
}

void CaricaDaTabella(Mask& maschera, const QString& tabella) {
    maschera.MaskRecordSet.reset();
    const QString codice = codiceMaschera(maschera);
    if (codice.isEmpty()) return;
    std::unique_ptr<Dao::Recordset> rs;
    try {
        Dao::Database& db = userDB();
        rs = db.OpenRecordset(QStringLiteral("SELECT * FROM %1 WHERE StCode1 = ?").arg(tabellaQuotata(db, tabella)),
                              {codice});
    } catch (const Dao::DaoError&) {
        // Nothing to load from a table that cannot be read.
        return;
    }
    if (!rs->Eof()) {
        for (int f = 1; f <= maschera.FieldCount(); ++f) {
            const int colonna = rs->IndiceCampo(nomeCampo(maschera, f));
            if (colonna < 0) continue;
            const QVariant v = rs->Campo(colonna);
            if (Dao::IsNull(v)) continue;
            maschera.SetStrFast(f, v);
        }
    }
    // The row as shown (or that there was none) goes with the mask: its
    // save holds to it.
    maschera.MaskRecordSet = std::move(rs);
}

bool RegistraInTabella(Mask& maschera, const QString& tabella) {
    const QString codice = codiceMaschera(maschera);
    if (codice.isEmpty()) return false;
    try {
        Dao::Database& db = userDB();
        const QString t = tabellaQuotata(db, tabella);
        Dao::InTransazione(db, [&] {
            const QString sql = QStringLiteral("SELECT * FROM %1 WHERE StCode1 = ?").arg(t);
            // The row as the mask showed it, when it showed this code: what
            // another computer saved since is never written over.
            Dao::Recordset* rs = maschera.MaskRecordSet.get();
            bool mostrata = rs && rs->Aggiornabile() && rs->Tabella().compare(db.NomeCatalogo(tabella), Qt::CaseInsensitive) == 0;
            if (mostrata && !rs->Vuoto()) {
                rs->MoveFirst();
                mostrata = rs->Testo(QStringLiteral("StCode1")).compare(codice, Qt::CaseInsensitive) == 0;
            }
            std::unique_ptr<Dao::Recordset> letta;
            if (!mostrata || rs->Vuoto()) letta = db.OpenRecordset(sql, {codice});
            if (!mostrata) {
                rs = letta.get();
            } else if (rs->Vuoto() && !letta->Vuoto()) {
                // Shown as new, made meanwhile by another computer.
                throw Dao::DaoError(Dao::ErrConflitto, Dao::MessaggioConflitto());
            }
            if (!rs->Eof()) {
                rs->Edit();
            } else {
                rs->AddNew();
                rs->SetCampo(QStringLiteral("StCode1"), codice);
            }
            for (int f = 2; f <= maschera.FieldCount(); ++f) {
                MaskStrText* campo = maschera.StrText(f);
                if (!campo || !campo->Editable() || !campo->Visible()) continue;
                // A field without a column of its name is not the table's.
                const QString nome = nomeCampo(maschera, f);
                if (rs->IndiceCampo(nome) < 0) continue;
                rs->SetCampo(nome, maschera.StrFast(f));
            }
            rs->Update();
        });
    } catch (const Dao::DaoError& e) {
        // The typed values stay where they are, so the operator can try
        // again or write them down.
        SuonoSbagliato();
        maschera.ExitError = true;
        if (maschera.MaskRecordSet && maschera.MaskRecordSet->InModifica()) maschera.MaskRecordSet->CancelUpdate();
        if (Dao::EConflitto(e)) {
            // Saving again is refused again until the row is read again,
            // which the operator may ask for now.
            if (Sistema::MsgBox(e.Description() + QStringLiteral("\n\nI dati digitati restano nella maschera. Rileggere ora i dati "
                                                                 "dall'archivio? I dati digitati andranno persi."),
                                Sistema::Pulsanti::SiNo, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione,
                                Sistema::Risposta::No) == Sistema::Risposta::Si) {
                // Only what the row holds: nothing typed survives in a
                // field whose column is empty.
                const QVariant chiave = maschera.StrFast(1);
                maschera.Clear();
                maschera.SetStrFast(1, chiave);
                CaricaDaTabella(maschera, tabella);
            }
            return false;
        }
        Sistema::MsgBox(QStringLiteral("I dati non sono stati registrati:\n%1").arg(e.Description()),
                        Sistema::Pulsanti::OK, QStringLiteral("ERRORE"), Sistema::Icona::Errore);
        return false;
    }
    maschera.MaskRecordSet.reset();
    SuonoRegistra();
    maschera.Clear();
    maschera.SetLevel(1);
    return true;
}

void CercaQualifica(Mask& maschera) {
    if (Ambiente::Corrente().AnagraficaCondivisa && !EsisteCodice(maschera, QStringLiteral("XTabQual"))) {
        Sistema::MsgBox(QString::fromUtf8(kQualificaSconosciuta), Sistema::Pulsanti::OK, QStringLiteral("ERRORE"));
        maschera.ExitError = true;
        return;
    }
    CaricaDaTabella(maschera, QStringLiteral("XTabQual"));
}

void ImpostaPagina1(Mask& maschera) {
    maschera.SetPage(1);
    Library::DrawBox(maschera, 5, 5, 670, 425, 10);
    if (!Ambiente::Corrente().AnagraficaCondivisa) return;
    // Fields the salary procedure keeps: shown, not changed here.
    for (const char* nome : {"Gruppo", "Ritenute", "Area"}) {
        const int f = maschera.NumeroKampo(QString::fromLatin1(nome));
        if (f > 0) maschera.StrText(f)->SetEditable(false);
    }
}

void RegistraQualifica(Mask& maschera) {
    const QString codice = codiceMaschera(maschera);
    if (RegistraInTabella(maschera, QStringLiteral("XTabQual")))
        MSS::Conferma(QStringLiteral("Qualifica %1 registrata.").arg(codice));
}

// ---- Nodes of the tree lookup ----------------------------------------------

}  // namespace Libreria
