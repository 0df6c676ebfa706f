#include "staff/RigheCaricate.h"

#include "masks/Mask.h"
#include "platform/DaoDiretto.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "staff/GESAR.h"

#include <QObject>
#include <QRandomGenerator>
#include <QThread>

#include <set>
#include <stdexcept>

namespace {

const QString kNomeCustode = QStringLiteral("RigheCaricate");

// The state of a mask rides on the mask as a child object: each window
// keeps its own, and a window closed takes it along.
class Custode : public QObject {
public:
    explicit Custode(QObject* genitore) : QObject(genitore) { setObjectName(kNomeCustode); }
    RigheCaricate stato;
};

QString testoCella(const Mask& m, QChar griglia, int linea, int colonna) {
    return Mask::ValueText(m.StrFast(GESAR::Cella(griglia, linea, colonna)));
}

// Over a server, the staff member's rows that a load or a save reads: one
// read of them serves every later read within them.
void anticipa(TabelleCollegate::LettureCondivise& letture, int kodip, const std::vector<std::pair<QString, QString>>& altre) {
    if (kodip == 0) return;
    letture.Anticipa(QStringLiteral("LIQ"), QStringLiteral("Kodip"), kodip);
    for (const auto& [tabella, colonna] : altre) letture.Anticipa(tabella, colonna, kodip);
}

// Raised inside a save that finds the rows changed since the load.
struct Cambiate : std::runtime_error {
    Cambiate() : std::runtime_error("rows changed since the load") {}
};

}  // namespace

RigheCaricate& RigheCaricate::Di(Mask& maschera) {
    if (auto* c = dynamic_cast<Custode*>(maschera.findChild<QObject*>(kNomeCustode, Qt::FindDirectChildrenOnly))) return c->stato;
    return (new Custode(&maschera))->stato;
}

void RigheCaricate::Inizia(int kodip, const QStringList& trek, const std::vector<std::pair<QString, QString>>& altre) {
    kodip_ = kodip;
    trek_ = trek;
    altre_ = altre;
    impronta_.clear();
    linee_.clear();
}

void RigheCaricate::Dimentica() { Inizia(0, {}); }

QString RigheCaricate::impronta(Dao::Database& db) const {
    // Every column of every row, as one text whatever the rows' order: a
    // change of any value, a row added or a row gone shows.
    QStringList tabelle;
    const auto aggiungi = [&](const QString& sql, const QVariantList& parametri) {
        QStringList righe;
        db.Scorri(sql, parametri, [&](const std::vector<QVariant>& r) {
            QStringList v;
            for (const QVariant& x : r) v << (Dao::IsNull(x) ? QStringLiteral("\x1e") : x.toString());
            righe << v.join(QLatin1Char('\x1f'));
        });
        righe.sort();
        tabelle << righe.join(QLatin1Char('\n'));
    };
    if (!trek_.isEmpty()) {
        QVariantList parametri{kodip_};
        QStringList segni;
        for (const QString& t : trek_) {
            segni << QStringLiteral("?");
            parametri << t;
        }
        aggiungi(QStringLiteral("SELECT * FROM LIQ WHERE Kodip = ? AND TREK IN (%1)").arg(segni.join(QStringLiteral(", "))), parametri);
    }
    for (const auto& [tabella, colonna] : altre_)
        aggiungi(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(Dao::Database::Identificatore(tabella), Dao::Database::Identificatore(colonna)),
                 {kodip_});
    return tabelle.join(QLatin1Char('\x1d'));
}

void RigheCaricate::Carica(Dao::Database& db, const std::function<void()>& caricatori) {
    TabelleCollegate::LettureCondivise letture;
    anticipa(letture, kodip_, altre_);
    Dao::InLettura(db, [&] {
        caricatori();
        impronta_ = kodip_ != 0 ? impronta(db) : QString();
    });
}

void RigheCaricate::Mostra(const Mask& maschera, QChar griglia, int linea, const RigaLIQ& riga, std::initializer_list<int> colonne) {
    LineaMostrata& l = linee_[{griglia, linea}];
    l.riga = riga;
    l.celle.clear();
    for (const int c : colonne) l.celle[c] = testoCella(maschera, griglia, linea, c);
}

RigheCaricate::Linea RigheCaricate::LineaDi(const Mask& maschera, QChar griglia, int linea, int kodip) const {
    Linea l;
    l.maschera_ = &maschera;
    l.griglia_ = griglia;
    l.linea_ = linea;
    // A line keeps its row only while the window shows the staff member it
    // loaded: never a row of someone else.
    const auto it = linee_.find({griglia, linea});
    if (it != linee_.end() && kodip != 0 && kodip == kodip_ && it->second.riga.Kodip == kodip && it->second.riga.Salvata()) {
        l.origine_ = &it->second.riga;
        l.mostrate_ = &it->second.celle;
    }
    return l;
}

bool RigheCaricate::Linea::DaCelle(std::initializer_list<int> colonne) const {
    if (!origine_) return true;
    for (const int c : colonne) {
        const auto it = mostrate_->find(c);
        if (it == mostrate_->end() || it->second != testoCella(*maschera_, griglia_, linea_, c)) return true;
    }
    return false;
}

RigheCaricate::Scritture RigheCaricate::DallaGriglia(const Mask& maschera, Dao::Database& db, QChar griglia, int linee, int kodip,
                                                     const QString& trek, const std::function<bool(int)>& tenuta,
                                                     const std::function<void(const Linea&, int, RigaLIQ&)>& scrivi) const {
    std::vector<RigaLIQ> righe;
    std::vector<int> numeri;
    for (int k = 1; k <= linee; ++k) {
        if (!tenuta(k)) continue;
        const Linea l = LineaDi(maschera, griglia, k, kodip);
        RigaLIQ r = l.Riga();
        r.Kodip = kodip;
        r.TREK = trek;
        scrivi(l, k, r);
        righe.push_back(std::move(r));
        numeri.push_back(k);
    }
    TabellaLIQ tabella(db);
    Scritture w = Confronta(tabella.Seleziona(TabellaLIQ::Filtro().kodip(kodip).trek(trek)), std::move(righe));
    w.linee = std::move(numeri);
    return w;
}

RigheCaricate::Scritture RigheCaricate::Confronta(const std::vector<RigaLIQ>& salvate, std::vector<RigaLIQ> righe) {
    Scritture w;
    w.lette = static_cast<int>(salvate.size());
    w.righe = std::move(righe);
    std::set<qint64> tenute;
    for (size_t i = 0; i < w.righe.size(); ++i) {
        const RigaLIQ& r = w.righe[i];
        const RigaLIQ* salvata = nullptr;
        if (r.Salvata()) {
            for (const RigaLIQ& s : salvate)
                if (s.rowid == r.rowid) salvata = &s;
            tenute.insert(r.rowid);
        }
        if (!salvata || r != *salvata) w.scritte.push_back(i);
    }
    for (const RigaLIQ& s : salvate)
        if (!tenute.count(s.rowid)) w.eliminate.push_back(s);
    return w;
}

void RigheCaricate::Scrivi(TabellaLIQ& tabella, Scritture& scritture) {
    for (const RigaLIQ& r : scritture.eliminate) tabella.Elimina(r);
    for (const size_t i : scritture.scritte) tabella.Salva(scritture.righe[i]);
}

RigheCaricate::Esito RigheCaricate::Registra(Dao::Database& db, int kodip, const std::function<void()>& scrivi) const {
    const bool controlla = kodip != 0 && kodip == kodip_;
    for (int tentativo = 1;; ++tentativo) {
        try {
            Dao::InTransazione(db, [&] {
                // From here to the commit no other window or computer saves
                // this staff member's rows (nor, code 0, takes a new code):
                // one doing so meanwhile waits here, then finds them changed.
                TabelleCollegate::BloccaRecord(db, QStringLiteral("Anagrafe"), kodip);
                // Over a server the check and the writes' own reads of the
                // rows are served from one read, made after the lock.
                TabelleCollegate::LettureCondivise letture;
                anticipa(letture, kodip, altre_);
                if (controlla && impronta(db) != impronta_) throw Cambiate();
                scrivi();
            });
            return Esito::Registrato;
        } catch (const Cambiate&) {
            return Esito::Cambiato;
        } catch (const Dao::DaoError& e) {
            // A write that met another computer's on the server (a deadlock,
            // a serialization failure, a row changed beneath it): rolled
            // back whole, and run again from the check.
            if (!Dao::EConflitto(e)) throw;
            if (tentativo >= kTentativi) return Esito::Cambiato;
            QThread::msleep(static_cast<unsigned long>(QRandomGenerator::global()->bounded(5, 30) * tentativo));
        }
    }
}

bool RigheCaricate::Registra(Mask& maschera, Dao::Database& db, int kodip, const std::function<void()>& scrivi,
                             const std::function<void()>& rileggi) const {
    if (Registra(db, kodip, scrivi) == Esito::Registrato) return true;
    if (ChiediRilettura() && rileggi) rileggi();
    maschera.ExitError = true;
    return false;
}

const QString& RigheCaricate::MessaggioCambiati() {
    static const QString m = QStringLiteral(
        "I dati sono stati modificati da un'altra finestra o un altro computer dopo che questa maschera li aveva caricati: "
        "le modifiche non sono state registrate.\n\nI dati digitati restano nella maschera: annotarli, ricaricare i dati e "
        "ripetere le modifiche.\n\nRicaricare ora i dati dall'archivio? I dati digitati andranno persi.");
    return m;
}

bool RigheCaricate::ChiediRilettura() {
    return Sistema::MsgBox(MessaggioCambiati(), Sistema::Pulsanti::SiNo, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione,
                           Sistema::Risposta::No) == Sistema::Risposta::Si;
}
