#include "staff/RigheCaricate.h"

#include "frame/Library.h"
#include "frame/Libreria.h"
#include "frame/RegistrazioneInterrotta.h"
#include "masks/Mask.h"
#include "platform/DaoDiretto.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "staff/GESAR.h"

#include <QCryptographicHash>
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
    cosa_.clear();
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

bool RigheCaricate::Mostrata(qint64 rowid) const {
    for (const auto& [dove, linea] : linee_)
        if (linea.riga.Salvata() && linea.riga.rowid == rowid) return true;
    return false;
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

namespace {

QString digest(const QString& impronta) {
    return QString::fromLatin1(QCryptographicHash::hash(impronta.toUtf8(), QCryptographicHash::Sha256).toHex());
}

const QString kConnessione = QStringLiteral("La connessione al server si e' interrotta mentre si registravano %1");

void avviso(const QString& testo, Sistema::Icona icona = Sistema::Icona::Attenzione) {
    Sistema::MsgBox(testo, Sistema::Pulsanti::OK, QStringLiteral("CONNESSIONE AL SERVER"), icona);
}

}  // namespace

RigheCaricate::Esito RigheCaricate::Registra(Dao::Database& db, int kodip, const std::function<void()>& scrivi) const {
    return registra(db, kodip, scrivi,
                    cosa_.isEmpty() ? QStringLiteral("i dati del dipendente di codice %1").arg(kodip_ != 0 ? kodip_ : kodip) : cosa_);
}

RigheCaricate::Esito RigheCaricate::registra(Dao::Database& db, int kodip, const std::function<void()>& scrivi, const QString& cosa) const {
    const bool controlla = kodip != 0 && kodip == kodip_;
    // Over the server the connection may go on the way: the rows as the save
    // found them and as it leaves them are kept, so that a save whose
    // commit got no answer can be looked for once connected again.
    const bool server = RegistrazioneInterrotta::Attivo();
    // A wait for the server on the way says this save is still to be made.
    const RegistrazioneInterrotta::InCorso inCorso(cosa);
    if (server && !RegistrazioneInterrotta::Prepara()) senzaServer(cosa, false, QString(), QString());
    for (int tentativo = 1;; ++tentativo) {
        QString prima, dopo;
        bool allaConferma = false;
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
                if (controlla) {
                    prima = impronta(db);
                    if (prima != impronta_) throw Cambiate();
                }
                scrivi();
                if (server && controlla) {
                    // The rows as written, read again in one statement.
                    TabelleCollegate::DimenticaLettureTenute();
                    anticipa(letture, kodip, altre_);
                    dopo = impronta(db);
                }
                allaConferma = true;
            });
            return Esito::Registrato;
        } catch (const Cambiate&) {
            // Nothing of this save was kept: a connection lost meanwhile
            // (at the rollback, say) cost nothing, and is taken over here
            // rather than told again after the refusal.
            if (RegistrazioneInterrotta::Riprendi() == RegistrazioneInterrotta::Ripresa::NonRiconnesso)
                senzaServer(cosa, false, QString(), QString());
            return Esito::Cambiato;
        } catch (const Sistema::ProgrammaTerminato&) {
            throw;
        } catch (const std::exception& e) {
            switch (RegistrazioneInterrotta::Riprendi()) {
                case RegistrazioneInterrotta::Ripresa::NessunaPerdita:
                    break;
                case RegistrazioneInterrotta::Ripresa::Riconnesso:
                    return dopoLaPerdita(db, cosa, allaConferma, controlla ? digest(prima) : QString(),
                                         dopo.isEmpty() ? QString() : digest(dopo));
                case RegistrazioneInterrotta::Ripresa::NonRiconnesso:
                    senzaServer(cosa, allaConferma, controlla ? digest(prima) : QString(), dopo.isEmpty() ? QString() : digest(dopo));
            }
            const auto* d = dynamic_cast<const Dao::DaoError*>(&e);
            if (d && Dao::EOccupato(*d)) return Esito::Occupato;
            // A write that met another computer's on the server (a deadlock,
            // a serialization failure, a row changed beneath it): rolled
            // back whole, and run again from the check. Meeting them every
            // time is no change of the rows: the archive is busy.
            if (!d || !Dao::EConflitto(*d)) throw;
            if (tentativo >= kTentativi) return Esito::Occupato;
            QThread::msleep(static_cast<unsigned long>(QRandomGenerator::global()->bounded(5, 30) * tentativo));
        }
    }
}

RigheCaricate::Esito RigheCaricate::dopoLaPerdita(Dao::Database& db, const QString& cosa, bool allaConferma, const QString& prima,
                                                  const QString& dopo) const {
    const QString inizio = kConnessione.arg(cosa) + QStringLiteral(", ed e' stata ripristinata.\n\n");
    const QString nonSalvati = inizio + QStringLiteral("La registrazione non e' arrivata al server: i dati non sono stati salvati.\n\n"
                                                       "I dati digitati restano nella finestra: registrare di nuovo.");
    // Nothing of the save had been committed yet: the server rolled it back.
    if (!allaConferma) {
        avviso(nonSalvati);
        return Esito::NonRegistrato;
    }
    if (dopo.isEmpty()) {
        avviso(inizio + QStringLiteral("Non e' possibile sapere se la registrazione sia arrivata al server. Controllare %1 "
                                       "(chiudere la finestra e riaprirla) prima di registrare di nuovo; i dati digitati restano "
                                       "nella finestra.")
                            .arg(cosa));
        return Esito::NonRegistrato;
    }
    QString ora;
    try {
        TabelleCollegate::LettureCondivise letture;
        anticipa(letture, kodip_, altre_);
        Dao::InLettura(db, [&] { ora = digest(impronta(db)); });
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const std::exception&) {
        // The server went again while the rows were looked at.
        if (RegistrazioneInterrotta::Riprendi() != RegistrazioneInterrotta::Ripresa::Riconnesso) senzaServer(cosa, true, prima, dopo);
        avviso(inizio + QStringLiteral("Non e' stato possibile controllare se la registrazione sia arrivata al server. Controllare "
                                       "%1 (chiudere la finestra e riaprirla) prima di registrare di nuovo; i dati digitati "
                                       "restano nella finestra.")
                            .arg(cosa));
        return Esito::NonRegistrato;
    }
    if (ora == dopo) {
        avviso(inizio + QStringLiteral("La registrazione era arrivata al server: i dati sono salvati."), Sistema::Icona::Informazione);
        return Esito::Registrato;
    }
    if (ora == prima) {
        avviso(nonSalvati);
        return Esito::NonRegistrato;
    }
    avviso(inizio + QStringLiteral("Non e' possibile sapere se la registrazione sia arrivata al server: nel frattempo un altro "
                                   "computer ha modificato gli stessi dati. Controllare %1 (chiudere la finestra e riaprirla) "
                                   "prima di registrare di nuovo; i dati digitati restano nella finestra.")
                        .arg(cosa));
    return Esito::NonRegistrato;
}

void RigheCaricate::senzaServer(const QString& cosa, bool allaConferma, const QString& prima, const QString& dopo) const {
    // The clerk chose to close rather than wait again for the server: the
    // typing is still in the window behind this box.
    const QString fine = QStringLiteral("\n\nLa procedura viene chiusa, come scelto. Annotare ora i dati digitati nella "
                                        "finestra; riavviare la procedura quando il server e' di nuovo raggiungibile.");
    if (!allaConferma) {
        avviso(kConnessione.arg(cosa) + QStringLiteral(".\n\nLa registrazione non e' arrivata al server: i dati non sono stati salvati.") +
                   fine,
               Sistema::Icona::Errore);
        Library::TerminaDopoGuasto();
    }
    RegistrazioneInterrotta::InSospeso s;
    s.cosa = cosa;
    s.quando = QDateTime::currentDateTime();
    s.kodip = kodip_;
    s.trek = trek_;
    s.altre = altre_;
    s.prima = prima;
    s.dopo = dopo;
    const bool conservata = !dopo.isEmpty() && RegistrazioneInterrotta::Conserva(s);
    avviso(kConnessione.arg(cosa) + QStringLiteral(".\n\nNon e' possibile sapere ora se la registrazione sia arrivata al server: ") +
               (conservata ? QStringLiteral("al prossimo avvio la procedura dira' se i dati sono stati salvati.")
                           : QStringLiteral("al prossimo avvio controllare %1 prima di registrare di nuovo.").arg(cosa)) +
               fine,
           Sistema::Icona::Errore);
    Library::TerminaDopoGuasto();
}

void RigheCaricate::EsitoInSospeso(Dao::Database& db) {
    // Only the server holds the answer: a start in another mode leaves the
    // question for the next start over the server.
    if (!RegistrazioneInterrotta::Attivo()) return;
    const std::optional<RegistrazioneInterrotta::InSospeso> s = RegistrazioneInterrotta::Leggi();
    if (!s) return;
    RigheCaricate righe;
    righe.kodip_ = s->kodip;
    righe.trek_ = s->trek;
    // The tables come from a file: only those of the archive's catalogue,
    // each with a column of its own, are read.
    bool note = s->kodip != 0;
    for (const auto& [tabella, colonna] : s->altre) {
        const QString nome = db.NomeCatalogo(tabella);
        bool colonnaNota = false;
        if (!nome.isEmpty())
            for (const Dao::InfoColonna& c : db.Colonne(nome)) colonnaNota = colonnaNota || c.nome.compare(colonna, Qt::CaseInsensitive) == 0;
        note = note && colonnaNota;
        righe.altre_.emplace_back(nome, colonna);
    }
    const QString inizio = QStringLiteral("All'ultima chiusura della procedura (%1) la connessione al server si era interrotta mentre si "
                                          "registravano %2.\n\n")
                               .arg(s->quando.toString(QStringLiteral("dd/MM/yyyy HH:mm")), s->cosa);
    QString ora;
    if (note) {
        TabelleCollegate::LettureCondivise letture;
        anticipa(letture, righe.kodip_, righe.altre_);
        Dao::InLettura(db, [&] { ora = digest(righe.impronta(db)); });
    }
    if (note && ora == s->dopo) {
        avviso(inizio + QStringLiteral("La registrazione era arrivata al server: i dati sono salvati."), Sistema::Icona::Informazione);
    } else if (note && ora == s->prima) {
        avviso(inizio + QStringLiteral("La registrazione non era arrivata al server: i dati non sono stati salvati. Ripetere la registrazione."));
    } else {
        avviso(inizio + QStringLiteral("Non e' possibile sapere se la registrazione sia arrivata al server: i dati sono stati modificati "
                                       "da allora. Controllare %1.")
                            .arg(s->cosa));
    }
    RegistrazioneInterrotta::Dimentica();
}

bool RigheCaricate::avvisa(Esito esito, const std::function<void()>& rileggi) const {
    switch (esito) {
        case Esito::Registrato:
            return true;
        case Esito::Cambiato:
            if (ChiediRilettura() && rileggi) rileggi();
            return false;
        case Esito::Occupato:
            Libreria::SuonoSbagliato();
            Sistema::MsgBox(MessaggioOccupato(), Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
            return false;
        case Esito::NonRegistrato:
            return false;
    }
    return false;
}

bool RigheCaricate::Registra(Mask& maschera, Dao::Database& db, int kodip, const std::function<void()>& scrivi,
                             const std::function<void()>& rileggi) const {
    QString cosa = cosa_;
    if (cosa.isEmpty()) {
        const QString titolo = maschera.Caption().trimmed();
        cosa = titolo.isEmpty() ? QStringLiteral("i dati del dipendente di codice %1").arg(kodip_ != 0 ? kodip_ : kodip)
                                : QStringLiteral("i dati della maschera \"%1\"").arg(titolo);
    }
    Esito esito;
    try {
        esito = registra(db, kodip, scrivi, cosa);
    } catch (const GESAR::TestoNonEntra& e) {
        // Refused before its first write, the typing kept.
        GESAR::RifiutaTestoNonEntra(maschera, e);
        return false;
    }
    if (avvisa(esito, rileggi)) return true;
    maschera.ExitError = true;
    return false;
}

bool RigheCaricate::RegistraEAvvisa(Dao::Database& db, int kodip, const std::function<void()>& scrivi,
                                    const std::function<void()>& rileggi) const {
    return avvisa(Registra(db, kodip, scrivi), rileggi);
}

const QString& RigheCaricate::MessaggioCambiati() {
    static const QString m = QStringLiteral(
        "I dati sono stati modificati da un'altra finestra o un altro computer dopo che questa maschera li aveva caricati: "
        "le modifiche non sono state registrate.\n\nI dati digitati restano nella maschera: annotarli, ricaricare i dati e "
        "ripetere le modifiche.\n\nRicaricare ora i dati dall'archivio? I dati digitati andranno persi.");
    return m;
}

const QString& RigheCaricate::MessaggioOccupato() {
    static const QString m = Dao::MessaggioOccupato();
    return m;
}

bool RigheCaricate::ChiediRilettura() {
    // Enter keeps what the clerk typed: only an explicit "Si" throws it away.
    return Sistema::MsgBox(MessaggioCambiati(), Sistema::Pulsanti::SiNo, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione,
                           Sistema::Risposta::No) == Sistema::Risposta::Si;
}
