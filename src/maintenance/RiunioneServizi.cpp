#include "maintenance/RiunioneServizi.h"

#include "frame/Ambiente.h"
#include "maintenance/ScambioArchivio.h"
#include "maintenance/VRUpdateDB.h"
#include "platform/Sistema.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace RiunioneServizi {

namespace {

// A manual period as the comparison needs it.
struct Periodo {
    QVariant chiave;
    int kodip = 0;
    QString dal, al;   // the stored date texts, day part only
    double ore = 0;
    QString nota;      // NULL and '' alike: both masks write the empty note as ''
};

QString giorno(const QVariant& v) { return Dao::IsNull(v) ? QString() : v.toString().left(10); }

QString mostra(const QString& iso) {
    const QDate d = QDate::fromString(iso, Qt::ISODate);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("(nessuna data)");
}

std::vector<Periodo> leggi(Dao::Database& db, const QString& condizione, const QVariantList& parametri) {
    std::vector<Periodo> v;
    db.Scorri(QStringLiteral("SELECT %1, Kodip, DX1, DX2, Ore, Nota FROM LIQ WHERE TREK = 'M' AND ").arg(db.NomeColonnaChiave()) +
                  condizione + QStringLiteral(" ORDER BY Kodip, ISTANTE(DX1), %1").arg(db.NomeColonnaChiave()),
              parametri, [&](const std::vector<QVariant>& r) {
                  Periodo p;
                  p.chiave = r[0];
                  p.kodip = static_cast<int>(Dao::InteroDi(r[1]));
                  p.dal = giorno(r[2]);
                  p.al = giorno(r[3]);
                  p.ore = Dao::IsNull(r[4]) ? 0 : r[4].toDouble();
                  p.nota = Dao::TestoDi(r[5]);
                  v.push_back(std::move(p));
              });
    return v;
}

bool stessoPeriodo(const Periodo& a, const Periodo& b) {
    return a.kodip == b.kodip && a.dal == b.dal && a.al == b.al && a.ore == b.ore && a.nota == b.nota;
}

// "ROSSI MARIO (codice 12)": the staff member as the office knows him.
QString chi(Dao::Database& db, int kodip) {
    QString nome;
    db.Scorri(QStringLiteral("SELECT Cognome, Nome FROM Anagrafe WHERE Codice = ?"), {kodip}, [&](const std::vector<QVariant>& r) {
        nome = (Dao::TestoDi(r[0]).trimmed() + QLatin1Char(' ') + Dao::TestoDi(r[1]).trimmed()).trimmed();
    });
    const QString codice = QStringLiteral("codice %1").arg(kodip);
    return nome.isEmpty() ? codice : QStringLiteral("%1 (%2)").arg(nome, codice);
}

const QString kFatto = QStringLiteral("Periodi di servizio manuali riuniti: ");

// The lines a start killed before its commit wrote already: those after
// the log's last line of a change done (the log rotated meanwhile
// included), without their times, each as often as it was written. The
// start that makes the change in the end writes only the others, so the
// log holds each line once whatever start was killed.
std::map<QString, int> righeGiaScritte(const QString& registro) {
    QStringList righe;
    for (const QString& f : {registro + QStringLiteral(".1"), registro}) {
        QFile file(f);
        if (file.open(QIODevice::ReadOnly)) righe << QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }
    static const QRegularExpression ora(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d"));
    std::map<QString, int> scritte;
    for (QString riga : righe) {
        while (riga.endsWith(QLatin1Char('\r'))) riga.chop(1);
        if (ora.match(riga).hasMatch()) riga.remove(0, 19);
        if (riga.startsWith(kFatto)) scritte.clear();
        else ++scritte[riga];
    }
    return scritte;
}

// The change's last line, unless the log (or its rotated half) has it:
// it names the moment of its commit, so it is the only one of its kind.
void scriviFatto(const QString& registro, const QString& riga) {
    const QByteArray cercata = riga.toUtf8();
    for (const QString& f : {registro, registro + QStringLiteral(".1")}) {
        QFile file(f);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(cercata)) return;
    }
    VRUpdateDB::WriteLog(QStringLiteral("PRINT"), registro, riga);
}

// The last line and the message a change owes the office wait in rows of
// TGenerica under this key, written in the change's own transaction: a
// start cut short after the commit leaves them to the next start, which
// gives them and removes the rows. `Help` tells the two kinds apart; a
// line of the message longer than a column goes on in `Alpha`.
const QString kDaDire = QString::fromLatin1(ChiaveDaDire);
constexpr int kColonna = 255;

void scriviUnaVolta(const QString& registro, const QStringList& righe) {
    std::map<QString, int> scritte = righeGiaScritte(registro);
    for (const QString& riga : righe) {
        if (int& n = scritte[riga]; n > 0) {
            --n;
            continue;
        }
        ScambioArchivio::Annuncia(QStringLiteral("riga del registro"));
        VRUpdateDB::WriteLog(QStringLiteral("PRINT"), registro, riga);
    }
}

}  // namespace

Esito Riunisci(Dao::Database& db, const QString& registro) {
    Esito e;
    // Most starts find nothing to do: one read, no write transaction.
    if (Dao::InteroDi(db.Scalare(QStringLiteral("SELECT COUNT(*) FROM LIQ WHERE TREK = 'M' AND FLIK = ?"), {FamigliaDismessa})) == 0)
        return e;
    const QString chiave = db.NomeColonnaChiave();
    Dao::InTransazione(db, [&] {
        const std::vector<Periodo> dismessi = leggi(db, QStringLiteral("FLIK = ?"), {FamigliaDismessa});
        int kodipLetto = -1;
        std::vector<Periodo> scheda;
        // The periods made family 0, by staff member.
        std::map<int, std::vector<QVariant>> riportati;
        for (const Periodo& p : dismessi) {
            if (p.kodip != kodipLetto) {
                scheda = leggi(db, QStringLiteral("FLIK = 0 AND Kodip = ?"), {p.kodip});
                kodipLetto = p.kodip;
            }
            const QString periodo = QStringLiteral("dipendente %1, dal %2 al %3, ore %4")
                                        .arg(p.kodip)
                                        .arg(mostra(p.dal), mostra(p.al))
                                        .arg(p.ore);
            bool doppio = false;
            for (const Periodo& s : scheda) doppio = doppio || stessoPeriodo(p, s);
            if (doppio) {
                db.Execute(QStringLiteral("DELETE FROM LIQ WHERE %1 = ?").arg(chiave), {p.chiave});
                ++e.scartati;
                e.righe << QStringLiteral("Periodo di servizio manuale del modulo INPS scartato (%1): uguale a un periodo della "
                                          "scheda del personale.")
                               .arg(periodo);
            } else {
                db.Execute(QStringLiteral("UPDATE LIQ SET FLIK = 0 WHERE %1 = ?").arg(chiave), {p.chiave});
                ++e.riportati;
                riportati[p.kodip].push_back(p.chiave);
                e.righe << QStringLiteral("Periodo di servizio manuale del modulo INPS riportato nella scheda del personale (%1).")
                               .arg(periodo);
            }
        }
        // A period brought back beside another of the same days (other hours
        // or another note) counts twice in the settlement and the INPS
        // forms: the office is told who, so the clerk removes the wrong one.
        for (const auto& [kodip, chiavi] : riportati) {
            std::map<std::pair<QString, QString>, std::vector<Periodo>> perGiorni;
            for (Periodo& p : leggi(db, QStringLiteral("FLIK = 0 AND Kodip = ?"), {kodip})) perGiorni[{p.dal, p.al}].push_back(std::move(p));
            QString persona;
            for (const auto& [giorni, periodi] : perGiorni) {
                if (periodi.size() < 2) continue;
                bool nuovo = false;
                QStringList orari;
                for (const Periodo& p : periodi) {
                    nuovo = nuovo || std::find(chiavi.begin(), chiavi.end(), p.chiave) != chiavi.end();
                    orari << QString::number(p.ore);
                }
                if (!nuovo) continue;
                if (persona.isEmpty()) persona = chi(db, kodip);
                e.doppi << QStringLiteral("%1: dal %2 al %3, %4 periodi (ore %5)")
                               .arg(persona, mostra(giorni.first), mostra(giorni.second))
                               .arg(periodi.size())
                               .arg(orari.join(QStringLiteral(", ")));
            }
        }
        // The log's lines are written before the commit: a start killed
        // after it has them all in the log, one killed before it leaves the
        // rows as they were, and the next start converts again and writes
        // only the lines the killed one had not. The last line, after the
        // commit, says the change is done.
        if (!registro.isEmpty()) {
            QStringList righe = e.righe;
            for (const QString& riga : e.doppi) righe << QStringLiteral("Periodi di servizio manuali con gli stessi giorni da controllare: ") + riga;
            scriviUnaVolta(registro, righe);
        }
        e.fatto = kFatto + QStringLiteral("%1 riportati nella scheda, %2 scartati perche' doppi (modifica del %3).")
                               .arg(e.riportati)
                               .arg(e.scartati)
                               .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        const QString inserisci = QStringLiteral("INSERT INTO TGenerica (StCode1, StDesc, Alpha, Help) VALUES (?, ?, ?, ?)");
        if (!registro.isEmpty()) db.Execute(inserisci, {kDaDire, e.fatto, QVariant(), QStringLiteral("riga")});
        for (const QString& d : e.doppi)
            db.Execute(inserisci, {kDaDire, d.left(kColonna), d.size() > kColonna ? QVariant(d.mid(kColonna, kColonna)) : QVariant(),
                                   QStringLiteral("doppio")});
        ScambioArchivio::Annuncia(QStringLiteral("commit riunione"));
    });
    if (!registro.isEmpty()) {
        ScambioArchivio::Annuncia(QStringLiteral("fine riunione"));
        scriviFatto(registro, e.fatto);
    }
    return e;
}

void DiQuelCheResta(Dao::Database& db, const QString& registro) {
    QString fatto;
    QStringList doppi;
    db.Scorri(QStringLiteral("SELECT StDesc, Alpha, Help FROM TGenerica WHERE StCode1 = ? ORDER BY %1").arg(db.NomeColonnaChiave()),
              {kDaDire}, [&](const std::vector<QVariant>& r) {
                  const QString riga = Dao::TestoDi(r[0]) + Dao::TestoDi(r[1]);
                  if (Dao::TestoDi(r[2]) == QLatin1String("riga")) fatto = riga;
                  else doppi << riga;
              });
    if (fatto.isEmpty() && doppi.isEmpty()) return;
    if (!fatto.isEmpty() && !registro.isEmpty()) scriviFatto(registro, fatto);
    // Owed until the office has pressed OK: a start cut short while it is
    // shown shows it again.
    if (!doppi.isEmpty())
        Sistema::MsgBox(MessaggioDoppi(doppi), Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
    Dao::InTransazione(db, [&] { db.Execute(QStringLiteral("DELETE FROM TGenerica WHERE StCode1 = ?"), {kDaDire}); });
}

QString MessaggioDoppi(const QStringList& doppi) {
    return QStringLiteral("I periodi di servizio manuali inseriti nella maschera INPS sono stati riportati nella scheda del "
                          "personale. Questi dipendenti hanno ora piu' periodi con gli stessi giorni (con ore o note diverse), "
                          "che contano tutti nella liquidazione e nei moduli INPS:\n\n") +
           doppi.join(QLatin1Char('\n')) +
           QStringLiteral("\n\nAprire la scheda di ciascuno e cancellare il periodo sbagliato. L'elenco e' anche in Upgrade.log.");
}

void AllaPartenza() {
    Ambiente& a = Ambiente::Corrente();
    if (!a.UserDB || a.SoloLettura != 0) return;
    const QString registro = a.RootPath + QStringLiteral("/Upgrade.log");
    try {
        Riunisci(*a.UserDB, registro);
        DiQuelCheResta(*a.UserDB, registro);
    } catch (const Dao::DaoError& e) {
        VRUpdateDB::WriteLog(QStringLiteral("PRINT"), registro,
                             QStringLiteral("Periodi di servizio manuali non riuniti (riprovo al prossimo avvio): ") + e.Description());
    }
}

}  // namespace RiunioneServizi
