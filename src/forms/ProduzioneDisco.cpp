#include "forms/ProduzioneDisco.h"

#include "calc/LibGRID2.h"
#include "forms/PreparaLIQ.h"
#include "forms/InvioLIQ.h"
#include "forms/PrintFileASCII.h"
#include "frame/MSS.h"
#include "frame/Ambiente.h"
#include "frame/LibColorButtons.h"
#include "frame/Libreria.h"
#include "frame/Servizio.h"
#include "forms/SubIBAN.h"
#include "lookup/GenHelpSel.h"
#include "masks/Mask.h"
#include "platform/DaoDiretto.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "staff/DataTesto.h"
#include "staff/QualificaInpdap.h"
#include "staff/TabellaLIQ.h"

#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace ProduzioneDisco {

namespace {

Dao::Database& userDB() {
    auto& db = Ambiente::Corrente().UserDB;
    if (!db) throw Dao::DaoError(91, QStringLiteral("Object variable or With block variable not set (UserDB)"));
    return *db;
}

const QString TitoloErrore = QStringLiteral("ERRORE");

// A period row of a collected settlement ('Invio'), as the file writes it.
struct PeriodoInviato {
    QVariant DX1, DX2;
    double Ore = 0, KB1 = 0, KD1 = 0, KD2 = 0, KD3 = 0, KD4 = 0;
    QString S2, S3;
};
using PeriodiInviati = std::vector<PeriodoInviato>;
// The period rows of a collection by staff code and submission.
using PeriodiRaccolta = std::map<std::pair<int, int>, PeriodiInviati>;

// While one file is made, the answers that are the same for every
// settlement of it (the payment setting, the payment modes, the
// qualification groups) are read once, and the checks' message waits
// until the file's read of the archive is over, so no message box keeps
// the archive's read lock.
struct CostantiTrasmissione {
    std::optional<bool> modoPag;
    std::unordered_map<QString, bool> suConto;
    std::unordered_map<QString, QString> gruppi;
    QString messaggio;
    // Every settlement's period rows (by staff code and submission), and
    // every staff member's cessation cause, each read once for the file,
    // at the first question: the file reads one state of the archive.
    std::optional<PeriodiRaccolta> periodi;
    std::optional<std::unordered_map<int, QString>> cessazioni;
    // The header rows joined with the registry, read once: the checks and
    // the writer walk the same read.
    std::unique_ptr<Dao::Recordset> testate;
};

CostantiTrasmissione*& costantiTrasmissioneInUso() {
    static CostantiTrasmissione* attive = nullptr;
    return attive;
}

class CostantiTrasmissioneInUso {
public:
    CostantiTrasmissioneInUso() : esterne_(costantiTrasmissioneInUso()) { costantiTrasmissioneInUso() = &costanti_; }
    ~CostantiTrasmissioneInUso() { costantiTrasmissioneInUso() = esterne_; }
    CostantiTrasmissioneInUso(const CostantiTrasmissioneInUso&) = delete;
    CostantiTrasmissioneInUso& operator=(const CostantiTrasmissioneInUso&) = delete;
    const QString& Messaggio() const { return costanti_.messaggio; }

private:
    CostantiTrasmissione costanti_;
    CostantiTrasmissione* esterne_;
};

void Errore(const QString& testo) {
    if (CostantiTrasmissione* c = costantiTrasmissioneInUso(); c && c->messaggio.isEmpty()) {
        c->messaggio = testo;
        return;
    }
    Sistema::MsgBox(testo, Sistema::Pulsanti::OK, TitoloErrore);
}

bool ModoPagAssegno() {
    CostantiTrasmissione* c = costantiTrasmissioneInUso();
    if (!c) return Servizio::LeggiModoPag();
    if (!c->modoPag) c->modoPag = Servizio::LeggiModoPag();
    return *c->modoPag;
}

// The first TabPag row of the payment mode says the mode credits an account.
bool PagamentoSuConto(const QString& pagamento) {
    CostantiTrasmissione* c = costantiTrasmissioneInUso();
    if (c) {
        const auto noto = c->suConto.find(pagamento);
        if (noto != c->suConto.end()) return noto->second;
    }
    auto rs = userDB().OpenRecordset(QStringLiteral("SELECT CCB FROM TabPag WHERE StCode1 = ?"), {pagamento});
    const bool si = !rs->Eof() && rs->Testo(QStringLiteral("CCB")) == QLatin1String("SI");
    if (c) c->suConto.emplace(pagamento, si);
    return si;
}

// The collected settlements the file carries: header rows with a staff
// registry row, by submission number. Checks and writer read the same one.
std::unique_ptr<Dao::Recordset> SelezioneTestate() {
    return userDB().OpenSnapshot(QStringLiteral(
        "SELECT LIQinviati.Kodip, LIQinviati.NumVox, LIQinviati.DX1, LIQinviati.DX2, LIQinviati.Nota, "
        "LIQinviati.CCA, LIQinviati.AreaSIDI, Anagrafe.CodiceFiscale, Anagrafe.Cognome, Anagrafe.Nome, "
        "Anagrafe.IndirizzoResidenza, Anagrafe.CittaResidenza, Anagrafe.CapResidenza, Anagrafe.Qualifica, "
        "Anagrafe.Pagamento, Anagrafe.NumeroConto "
        "FROM LIQinviati INNER JOIN Anagrafe ON LIQinviati.Kodip = Anagrafe.Codice "
        "WHERE LIQinviati.TREK = 'LIQ' ORDER BY LIQinviati.NumVox"));
}

// The header rows to walk from the first: while a file is made, its one
// read of them (over a server the join of the collection with the
// registry is the file's dearest read); otherwise a read of their own,
// kept in `propria`.
Dao::Recordset& Testate(std::unique_ptr<Dao::Recordset>& propria) {
    CostantiTrasmissione* c = costantiTrasmissioneInUso();
    if (!c) {
        propria = SelezioneTestate();
        return *propria;
    }
    if (!c->testate) c->testate = SelezioneTestate();
    else if (c->testate->RecordCount() > 0) c->testate->MoveFirst();
    return *c->testate;
}

// A period row from its columns Kodip, NumVox, DX1, DX2, Ore, KB1, S2,
// S3, KD1 to KD4.
PeriodoInviato PeriodoLetto(const std::vector<QVariant>& r) {
    PeriodoInviato p;
    p.DX1 = r[2];
    p.DX2 = r[3];
    p.Ore = Dao::NumeroDi(r[4]);
    p.KB1 = Dao::NumeroDi(r[5]);
    p.S2 = Dao::TestoDi(r[6]);
    p.S3 = Dao::TestoDi(r[7]);
    p.KD1 = Dao::NumeroDi(r[8]);
    p.KD2 = Dao::NumeroDi(r[9]);
    p.KD3 = Dao::NumeroDi(r[10]);
    p.KD4 = Dao::NumeroDi(r[11]);
    return p;
}

// The period rows of LIQinviati that `dove` selects, by staff code and
// submission, each settlement's by start.
void LeggiPeriodi(const QString& dove, const QVariantList& parametri, const std::function<void(int, int, PeriodoInviato&&)>& periodo) {
    userDB().Scorri(QStringLiteral("SELECT Kodip, NumVox, DX1, DX2, Ore, KB1, S2, S3, KD1, KD2, KD3, KD4 FROM LIQinviati "
                                   "WHERE TREK = 'Invio'") +
                        dove + QStringLiteral(" ORDER BY Kodip, NumVox, ISTANTE(DX1), rowid"),
                    parametri, [&](const std::vector<QVariant>& r) {
                        periodo(static_cast<int>(Dao::InteroDi(r[0])), static_cast<int>(Dao::InteroDi(r[1])), PeriodoLetto(r));
                    });
}

// Every settlement's period rows. Over a server they come straight from
// the server's answer, in the same order (rows of one start by their key,
// as they were written), through the index on the collection's kind.
void LeggiTuttiIPeriodi(PeriodiRaccolta& periodi) {
    const auto aggiungi = [&](int k, int n, PeriodoInviato&& p) { periodi[{k, n}].push_back(std::move(p)); };
    using T = Dao::TipoCampo;
    const bool sulServer = TabelleCollegate::InterrogaSulServer(
        userDB(), QStringLiteral("LIQinviati"),
        QStringLiteral("SELECT kodip, numvox, dx1, dx2, ore, kb1, s2, s3, kd1, kd2, kd3, kd4 FROM \"LIQinviati\" "
                       "WHERE lower(trek) = 'invio' ORDER BY kodip, numvox, dx1 NULLS FIRST, id"),
        {}, {T::Integer, T::Integer, T::Date, T::Date, T::Double, T::Integer, T::Text, T::Text, T::Double, T::Double, T::Double, T::Double},
        [&](const std::vector<QVariant>& r) {
            aggiungi(static_cast<int>(Dao::InteroDi(r[0])), static_cast<int>(Dao::InteroDi(r[1])), PeriodoLetto(r));
        });
    if (!sulServer) LeggiPeriodi(QString(), {}, aggiungi);
}

// Every settlement's period rows, once for the file.
void LeggiPeriodiDelFile(CostantiTrasmissione& c) {
    if (c.periodi) return;
    LeggiTuttiIPeriodi(c.periodi.emplace());
}

// Every period row of the collection with its staff code, by staff code and
// then start (a row without a start first), as the checks walk them. While
// a file is made they come from its one read of the collection (`propri`
// holds them otherwise): a check is a walk in memory, not a join of the
// collection with the registry.
std::vector<std::pair<int, const PeriodoInviato*>> PeriodiPerDipendente(PeriodiRaccolta& propri) {
    const PeriodiRaccolta* tutti = &propri;
    if (CostantiTrasmissione* c = costantiTrasmissioneInUso()) {
        LeggiPeriodiDelFile(*c);
        tutti = &*c->periodi;
    } else {
        LeggiTuttiIPeriodi(propri);
    }
    std::vector<std::pair<int, const PeriodoInviato*>> righe;
    for (const auto& [chiave, periodi] : *tutti)
        for (const PeriodoInviato& p : periodi) righe.emplace_back(chiave.first, &p);
    // The archives keep days as "yyyy-MM-dd" texts, whose order is the
    // days' order.
    std::stable_sort(righe.begin(), righe.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        const bool nullaA = Dao::IsNull(a.second->DX1), nullaB = Dao::IsNull(b.second->DX1);
        if (nullaA || nullaB) return nullaA && !nullaB;
        return Dao::TestoDi(a.second->DX1) < Dao::TestoDi(b.second->DX1);
    });
    return righe;
}

// The settlement's period rows, by start. `propri` holds them when no file
// is being made; while one is, every settlement's rows come from one read
// of the collection.
const PeriodiInviati& PeriodiDi(int kodip, int numVox, PeriodiInviati& propri) {
    CostantiTrasmissione* c = costantiTrasmissioneInUso();
    if (!c) {
        propri.clear();
        LeggiPeriodi(QStringLiteral(" AND Kodip = ? AND NumVox = ?"), {kodip, numVox},
                     [&](int, int, PeriodoInviato&& p) { propri.push_back(std::move(p)); });
        return propri;
    }
    LeggiPeriodiDelFile(*c);
    const auto trovati = c->periodi->find({kodip, numVox});
    if (trovati != c->periodi->end()) return trovati->second;
    propri.clear();
    return propri;
}

// The columns of the writer's selection (SelezioneTestate), found by name
// once for each selection rather than for every settlement: a selection's
// column list is shared by all its rows, so the same list is told at once.
struct ColonneTestata {
    int Kodip, NumVox, DX1, DX2, Nota, CCA, AreaSIDI, CodiceFiscale, Cognome, Nome, IndirizzoResidenza, CittaResidenza, CapResidenza,
        Qualifica, Pagamento, NumeroConto;
};

const ColonneTestata& colonneTestata(const Dao::Recordset& rs) {
    static QStringList nomi;
    static ColonneTestata c{};
    const QStringList& campi = rs.NomiCampi();
    if (campi.constData() == nomi.constData() && !nomi.isEmpty()) return c;
    if (campi != nomi || nomi.isEmpty()) {
        auto i = [&rs](const char* nome) { return rs.IndiceCampo(QLatin1String(nome)); };
        c = {i("Kodip"),         i("NumVox"),  i("DX1"),  i("DX2"),                i("Nota"),           i("CCA"),
             i("AreaSIDI"),      i("CodiceFiscale"), i("Cognome"), i("Nome"),      i("IndirizzoResidenza"), i("CittaResidenza"),
             i("CapResidenza"),  i("Qualifica"), i("Pagamento"), i("NumeroConto")};
    }
    nomi = campi;
    return c;
}

// A field of the current row by its column; a column the selection lacks
// raises the error of the name.
QVariant campo(const Dao::Recordset& rs, int indice, const char* nome) {
    return indice >= 0 ? rs.Campo(indice) : rs.Campo(QLatin1String(nome));
}

// Surname and name as the messages show them.
QString NomeCompleto(const Dao::Recordset& rs) {
    return rs.Testo(QStringLiteral("Cognome")).trimmed() + QLatin1Char(' ') + rs.Testo(QStringLiteral("Nome")).trimmed();
}

// The name of the staff member a period row belongs to; none without a
// registry row, whose rows the checks leave out (as the file does).
std::optional<QString> NomeDelDipendente(int kodip) {
    auto rs = userDB().OpenRecordset(QStringLiteral("SELECT Cognome, Nome FROM Anagrafe WHERE Codice = ?"), {kodip});
    if (rs->Eof()) return std::nullopt;
    return NomeCompleto(*rs);
}

bool Accettato(QChar c) { return c.unicode() >= 0x20 && c.unicode() <= 0x7E; }

}  // namespace

// ---- The file -------------------------------------------------------------

QString NomeFileTrasmissione(const QDate& giorno) {
    return QStringLiteral("LQ") + QString::number(giorno.year() % 10) + giorno.toString(QStringLiteral("MMdd")) +
           QStringLiteral("a.txt");
}

void CreaFileTrasmissione(QString& nome, bool& errore) { CreaFileTrasmissione(nome, errore, QDate::currentDate()); }

namespace {

// The collected settlements the file's selection leaves out: headers whose
// staff member has no registry row.
QStringList LIQSenzaAnagrafe() {
    QStringList righe;
    for (auto rs = userDB().OpenRecordset(QStringLiteral(
             "SELECT LIQinviati.Kodip, LIQinviati.NumVox, LIQinviati.DX1, LIQinviati.DX2 "
             "FROM LIQinviati LEFT JOIN Anagrafe ON LIQinviati.Kodip = Anagrafe.Codice "
             "WHERE LIQinviati.TREK = 'LIQ' AND Anagrafe.Codice IS NULL ORDER BY LIQinviati.NumVox"));
         !rs->Eof(); rs->MoveNext())
        righe << QStringLiteral("codice %1, invio n. %2, periodo dal %3 al %4")
                     .arg(Dao::TestoDi(rs->Campo(QStringLiteral("Kodip"))), Dao::TestoDi(rs->Campo(QStringLiteral("NumVox"))),
                          DataTesto::Italiana(DataTesto::Leggi(rs->Campo(QStringLiteral("DX1")))),
                          DataTesto::Italiana(DataTesto::Leggi(rs->Campo(QStringLiteral("DX2")))));
    return righe;
}

}  // namespace

QString AvvisoLIQEsclusi(const QStringList& esclusi) {
    return QStringLiteral("Il file non comprende %1 LIQ della raccolta, perche' il dipendente non ha la scheda anagrafica:\n")
               .arg(esclusi.size()) +
           esclusi.join(QLatin1Char('\n')) +
           QStringLiteral("\n\nQuesti LIQ non vengono trasmessi e restano nella raccolta.");
}

void CreaFileTrasmissione(QString& nome, bool& errore, const QDate& oggi, std::vector<int>* invii, QStringList* esclusi) {
    // Over a server, each settlement's rows come from one read of the
    // collection, not one round trip per settlement.
    TabelleCollegate::LettureCondivise lettureCondivise;
    // The checks and the records ask for the comune of every settlement:
    // the comuni are read once for the whole file.
    ComuniDelFile comuni;
    std::vector<int> scritti;
    QString messaggio;
    bool scritto = false;
    {
        CostantiTrasmissioneInUso costanti;
        // Checks and records read one state of the archive, under one
        // read lock.
        scritto = Dao::InLettura(userDB(), [&] {
            // The period rows first: over a server the checks' reads of
            // them are then served from this one read.
            LeggiPeriodiDelFile(*costantiTrasmissioneInUso());
            if (!ControllaDatiInvio() || !ControllaPeriodiInviati() || !ControllaImportiInviati()) return false;
            const QString cartella = Ambiente::Corrente().RootPath + QStringLiteral("/PrgLIQ/");
            Libreria::CreaCartella(cartella);
            const QString percorso = cartella + NomeFileTrasmissione(oggi);
            // Written under a temporary name and renamed when whole: until
            // then the day's name keeps what it had, and an error drops the
            // partial file (the QSaveFile's destructor).
            // Fiscal codes and amounts of the staff: the file is its
            // owner's only (so is its copy on the medium).
            QSaveFile file(percorso);
            if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                throw std::runtime_error(
                    QStringLiteral("Impossibile creare il file %1: %2").arg(percorso, file.errorString()).toStdString());
            ScriviTestataInvio(file, oggi);
            int conta2 = 0, conta3 = 0;
            std::unique_ptr<Dao::Recordset> propria;
            for (Dao::Recordset& rs = Testate(propria); !rs.Eof(); rs.MoveNext()) {
                ScriviRecordPercipiente(file, rs, conta2);
                ScriviPeriodiServizio(file, rs, conta3);
                scritti.push_back(static_cast<int>(Dao::InteroDi(rs.Campo(QStringLiteral("NumVox")))));
            }
            ScriviRecordCoda(file, conta2, conta3, 0);
            if (esclusi) *esclusi = LIQSenzaAnagrafe();
            if (!file.commit())
                throw std::runtime_error(
                    QStringLiteral("Errore di scrittura del file %1: %2").arg(percorso, file.errorString()).toStdString());
            return true;
        });
        messaggio = costanti.Messaggio();
    }
    if (!scritto) {
        if (!messaggio.isEmpty()) Errore(messaggio);
        errore = true;
        return;
    }
    nome = NomeFileTrasmissione(oggi);
    if (invii) *invii = std::move(scritti);
}

// ---- Checks ----------------------------------------------------------------

bool ControllaDatiInvio() {
    const DatiScuolaRecord& scuola = Ambiente::Corrente().DatiScuola;
    const struct {
        bool manca;
        const char* messaggio;
    } scuolaCasi[] = {
        {scuola.Meccanografico.isEmpty(), "Il codice meccanografico della scuola e' sconosciuto"},
        {scuola.CodiceFiscale.isEmpty(), "Il codice FISCALE della scuola e' sconosciuto"},
        {LeggiAlphaTGenerica(QStringLiteral("ViaScuo35")).isEmpty(), "L'indirizzo della scuola e' sconosciuto"},
        {scuola.CodiceCAP.isEmpty(), "Il CAP della scuola e' sconosciuto"},
        {LeggiAlphaTGenerica(QStringLiteral("Catasto")).isEmpty(), "Il codice COP della scuola e' sconosciuto"},
        {LeggiAlphaTGenerica(QStringLiteral("Email")).isEmpty(), "Non e' stato indicato l'indirizzo email della scuola"},
    };
    for (const auto& c : scuolaCasi) {
        if (c.manca) {
            Errore(QString::fromUtf8(c.messaggio) +
                   QStringLiteral(":\nsi imposta con la funzione 3 del menu (Personalizzazione dei documenti)."));
            return false;
        }
    }

    const bool assegno = ModoPagAssegno();
    std::unique_ptr<Dao::Recordset> propria;
    for (Dao::Recordset* rs = &Testate(propria); !rs->Eof(); rs->MoveNext()) {
        const QString nome = NomeCompleto(*rs);
        const QString scheda = QStringLiteral("Controllare la scheda di ") + nome + QLatin1Char('\n');
        const QString qualifica = rs->Testo(QStringLiteral("Qualifica"));
        if (rs->Testo(QStringLiteral("CodiceFiscale")).isEmpty()) {
            Errore(scheda + QStringLiteral("perche' il codice fiscale e' sconosciuto"));
            return false;
        }
        if (rs->Testo(QStringLiteral("IndirizzoResidenza")).isEmpty() || rs->Testo(QStringLiteral("CittaResidenza")).isEmpty() ||
            rs->Testo(QStringLiteral("CapResidenza")).isEmpty()) {
            Errore(scheda + QStringLiteral("perche' l'indirizzo di residenza non e' completo"));
            return false;
        }
        if (CodiceIstatComune(rs->Testo(QStringLiteral("CittaResidenza"))).isEmpty()) {
            Errore(scheda + QStringLiteral("perche' il comune di residenza e' sconosciuto"));
            return false;
        }
        if (GruppoQualificaMiur(qualifica).isEmpty()) {
            Errore(scheda + QStringLiteral("perche' la qualifica INPDAP e' sconosciuta") + QStringLiteral("\r\n(qual. ") +
                   qualifica.trimmed() + QStringLiteral(").") +
                   QStringLiteral("\r\nIl codice INPDAP della qualifica si imposta nella tabella delle qualifiche "
                                  "(funzione 5 del menu): F1 sul codice ne mostra l'elenco."));
            return false;
        }
        if (!assegno && PagamentoSuConto(rs->Testo(QStringLiteral("Pagamento"))) &&
            !SubIBAN::ControllaCoordinateBancarie(rs->Testo(QStringLiteral("NumeroConto")))) {
            Errore(QStringLiteral("Controllare il numero del C/C di ") + nome + QLatin1Char('\n') +
                   QStringLiteral("per le operazioni di accredito bancario diretto"));
            return false;
        }
    }
    return true;
}

bool ControllaPeriodiInviati() {
    PeriodiRaccolta propri;
    QString nomi;
    std::set<int> nominati;
    for (const auto& [kodip, p] : PeriodiPerDipendente(propri)) {
        if (nominati.size() >= 5) break;
        // Exact comparison: an empty or missing letter or a lower-case one
        // is a fault, and only a new send can mend it.
        const bool s2Buono = p->S2 == QLatin1String("A") || p->S2 == QLatin1String("P");
        const bool s3Buono = p->S3 == QLatin1String("N") || p->S3 == QLatin1String("S");
        if ((s2Buono && s3Buono) || nominati.count(kodip)) continue;
        const std::optional<QString> nome = NomeDelDipendente(kodip);
        if (!nome) continue;
        nominati.insert(kodip);
        nomi += *nome + QLatin1Char('\n');
    }
    if (nominati.empty()) return true;
    Errore(QStringLiteral("Rieseguire l'invio per i LIQ di:") + QLatin1Char('\n') + nomi +
           QStringLiteral("perche' i dati predentemente inviati sono errati."));
    return false;
}

bool ControllaImportiInviati() {
    PeriodiRaccolta propri;
    for (const auto& [kodip, p] : PeriodiPerDipendente(propri)) {
        for (const double importo : {p->KD1, p->KD2, p->KD3, p->KD4}) {
            if (ImportoNelTracciato(importo)) continue;
            const std::optional<QString> nome = NomeDelDipendente(kodip);
            if (!nome) break;
            // Written wrong, the amount would reach the institute as another
            // figure: the settlement is refused, and the staff member named.
            const QString periodo = QStringLiteral("il periodo dal ") + DataTesto::Italiana(DataTesto::Leggi(p->DX1)) +
                                    QStringLiteral(" al ") + DataTesto::Italiana(DataTesto::Leggi(p->DX2));
            const bool negativo = std::isfinite(importo) && std::nearbyint(importo * 100.0) < 0;
            Errore(QStringLiteral("Controllare il LIQ di ") + *nome + QLatin1Char('\n') + QStringLiteral("perche' ") + periodo +
                   (negativo ? QStringLiteral(" ha un importo negativo (")
                             : QStringLiteral(" ha un importo troppo grande per il file di trasmissione (")) +
                   (std::isfinite(importo) ? Libreria::FormattaImporto(importo) : QStringLiteral("non numerico")) +
                   QStringLiteral(")."));
            return false;
        }
    }
    return true;
}

// ---- Records ---------------------------------------------------------------

QString CaratteriAmmessi(const QString& testo) {
    QString out;
    out.reserve(testo.size());
    for (QChar c : testo) {
        if (Accettato(c)) {
            out += c;
            continue;
        }
        switch (c.unicode()) {
            case 0x00DF: out += QStringLiteral("SS"); continue;   // ß
            case 0x00C6: out += QStringLiteral("AE"); continue;   // Æ
            case 0x00E6: out += QStringLiteral("ae"); continue;
            case 0x0152: out += QStringLiteral("OE"); continue;   // Œ
            case 0x0153: out += QStringLiteral("oe"); continue;
            case 0x00D8: out += QLatin1Char('O'); continue;       // Ø
            case 0x00F8: out += QLatin1Char('o'); continue;
            case 0x0141: out += QLatin1Char('L'); continue;       // Ł
            case 0x0142: out += QLatin1Char('l'); continue;
            case 0x0110: out += QLatin1Char('D'); continue;       // Đ
            case 0x0111: out += QLatin1Char('d'); continue;
            default: break;
        }
        // A letter with marks: its plain letter, and an apostrophe after a
        // vowel with a grave or acute accent, as Italian writes accented
        // capitals on a plain keyboard.
        const QString scomposto = QString(c).normalized(QString::NormalizationForm_D);
        const QChar base = scomposto.at(0);
        if (scomposto.size() > 1 && base.unicode() < 0x80 && base.isLetter()) {
            out += base;
            const bool accento = scomposto.contains(QChar(0x0300)) || scomposto.contains(QChar(0x0301));
            if (accento && QStringLiteral("AEIOUaeiou").contains(base)) out += QLatin1Char('\'');
            continue;
        }
        out += QLatin1Char(' ');
    }
    return out;
}

void AccodaCampo(QString& record, const QVariant& valore, int larghezza) {
    const int w = std::max(larghezza, 0);
    switch (valore.typeId()) {
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: {
            QString t = valore.toString();
            record += w > 0 ? t.rightJustified(w, QLatin1Char('0'), true) : t;
            return;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            const double centesimi = Libreria::Arrotonda2(valore.toDouble() * 100);
            QString t = QString::number(centesimi, 'f', 2);
            while (t.endsWith(QLatin1Char('0')) && t.contains(QLatin1Char('.'))) t.chop(1);
            if (t.endsWith(QLatin1Char('.'))) t.chop(1);
            record += t.rightJustified(15, QLatin1Char('0'));
            return;
        }
        default: break;
    }
    QString t = Dao::TestoDi(valore);
    // Most fields (digits, codes, capitals) are already in the accepted
    // form: they are only cut or padded.
    const bool pronto = std::all_of(t.cbegin(), t.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return Accettato(c) && !(u >= u'a' && u <= u'z') && u != u'"' && u != u'|';
    });
    if (!pronto) t = CaratteriAmmessi(t.toUpper());
    if (w > 0) t = t.left(w).leftJustified(w, QLatin1Char(' '));
    if (!pronto) {
        t.replace(QLatin1Char('"'), QLatin1Char(' '));
        t.replace(QLatin1Char('|'), QLatin1Char(' '));
    }
    record += t;
}

void ScriviRecord(QIODevice& file, const QString& record, int lunghezza) {
    const QString r = Libreria::CampoFisso(record, lunghezza);
    QByteArray byte;
    byte.reserve(r.size() + 2);
    for (QChar c : r) byte += Accettato(c) ? static_cast<char>(c.unicode()) : ' ';
    byte += "\r\n";
    if (file.write(byte) != byte.size())
        throw std::runtime_error(QStringLiteral("Errore di scrittura del file di trasmissione: %1").arg(file.errorString()).toStdString());
}

void ScriviTestataInvio(QIODevice& file, const QDate& oggi) {
    const DatiScuolaRecord& scuola = Ambiente::Corrente().DatiScuola;
    QString r;
    AccodaCampo(r, QStringLiteral("1"), 0);
    AccodaCampo(r, DataAAAAMMGG(oggi), 8);
    AccodaCampo(r, scuola.Meccanografico, 10);
    AccodaCampo(r, scuola.CodiceFiscale, 11);
    AccodaCampo(r, LeggiAlphaTGenerica(QStringLiteral("ViaScuo35")), 35);
    AccodaCampo(r, LeggiAlphaTGenerica(QStringLiteral("Catasto")), 4);
    AccodaCampo(r, LeggiAlphaTGenerica(QStringLiteral("NomeScuola")), 55);
    AccodaCampo(r, scuola.CodiceCAP, 5);
    AccodaCampo(r, LeggiAlphaTGenerica(QStringLiteral("Email")), 45);
    AccodaCampo(r, scuola.Prefisso + scuola.Telefono, 20);
    AccodaCampo(r, LeggiAlphaTGenerica(QStringLiteral("Pre2")) + LeggiAlphaTGenerica(QStringLiteral("Tel2")), 20);
    AccodaCampo(r, scuola.NomeSegretario, 40);
    AccodaCampo(r, QStringLiteral("VRNL"), 0);
    AccodaCampo(r, QStringLiteral("20080601"), 0);
    ScriviRecord(file, r, LunghezzaRecord1);
}

void ScriviRecordPercipiente(QIODevice& file, const Dao::Recordset& testata, int& conta2) {
    ++conta2;
    const DatiScuolaRecord& scuola = Ambiente::Corrente().DatiScuola;
    const ColonneTestata& c = colonneTestata(testata);
    const int kodip = static_cast<int>(Dao::InteroDi(campo(testata, c.Kodip, "Kodip")));
    const int numVox = static_cast<int>(Dao::InteroDi(campo(testata, c.NumVox, "NumVox")));
    auto t = [&](int indice, const char* nome) { return Dao::TestoDi(campo(testata, indice, nome)); };
    const QString citta = t(c.CittaResidenza, "CittaResidenza");

    // A settlement sent without period rows spans its header's period.
    QVariant inizio = campo(testata, c.DX1, "DX1");
    QVariant fine = campo(testata, c.DX2, "DX2");
    PeriodoComplessivo(kodip, numVox, inizio, fine);

    QString r;
    AccodaCampo(r, QStringLiteral("2"), 0);
    AccodaCampo(r, scuola.Meccanografico, 10);
    AccodaCampo(r, scuola.CodiceFiscale, 11);
    AccodaCampo(r, QString(9, QLatin1Char(' ')), 0);
    AccodaCampo(r, QStringLiteral("00000000"), 0);
    AccodaCampo(r, t(c.CodiceFiscale, "CodiceFiscale"), 16);
    AccodaCampo(r, t(c.Cognome, "Cognome"), 26);
    AccodaCampo(r, t(c.Nome, "Nome"), 26);
    AccodaCampo(r, t(c.IndirizzoResidenza, "IndirizzoResidenza"), 40);
    AccodaCampo(r, citta, 36);
    AccodaCampo(r, t(c.CapResidenza, "CapResidenza"), 5);
    AccodaCampo(r, CodiceIstatComune(citta), 4);
    AccodaCampo(r, GruppoQualificaMiur(t(c.Qualifica, "Qualifica")), 6);
    AccodaCampo(r, CodiceCessazione(kodip), 0);
    AccodaCampo(r, QStringLiteral("D"), 0);
    AccodaCampo(r, t(c.Nota, "Nota") == QLatin1String("A") ? QStringLiteral("1") : QStringLiteral("2"), 0);
    AccodaCampo(r, DataAAAAMMGG(inizio), 8);
    AccodaCampo(r, DataAAAAMMGG(fine), 8);
    AccodaCampo(r, QStringLiteral("N"), 0);
    AccodaCampo(r, QStringLiteral(" "), 0);
    AccodaCampo(r, QStringLiteral("0000000000"), 0);

    bool suConto = false;
    if (!ModoPagAssegno()) suConto = PagamentoSuConto(t(c.Pagamento, "Pagamento"));
    if (suConto) {
        const QString conto = t(c.NumeroConto, "NumeroConto");
        AccodaCampo(r, ContoPostale(conto) ? QStringLiteral("P") : QStringLiteral("B"), 0);
        AccodaCampo(r, TogliPunti(conto), 0);
    } else {
        AccodaCampo(r, QStringLiteral("A"), 0);
        AccodaCampo(r, QString(22, QLatin1Char(' ')), 0);
    }
    r = Libreria::CampoFisso(r, 266);
    // A header without any CCA value counts as "not SI".
    if (t(c.CCA, "CCA") == QLatin1String("SI"))
        r += QStringLiteral("S") + Libreria::CampoFisso(t(c.AreaSIDI, "AreaSIDI"), 5).toUpper();
    else
        r += QStringLiteral("N");
    ScriviRecord(file, r, LunghezzaRecord2);
}

void ScriviPeriodiServizio(QIODevice& file, const Dao::Recordset& testata, int& conta3) {
    const ColonneTestata& c = colonneTestata(testata);
    const int kodip = static_cast<int>(Dao::InteroDi(campo(testata, c.Kodip, "Kodip")));
    const int numVox = static_cast<int>(Dao::InteroDi(campo(testata, c.NumVox, "NumVox")));
    PeriodiInviati propri;
    for (const PeriodoInviato& p : PeriodiDi(kodip, numVox, propri)) {
        QString r;
        AccodaCampo(r, QStringLiteral("3"), 0);
        AccodaCampo(r, DataAAAAMMGG(p.DX1), 8);
        AccodaCampo(r, DataAAAAMMGG(p.DX2), 8);
        AccodaCampo(r, OreEClasse(p.Ore, static_cast<int>(p.KB1)), 5);
        // The markers were checked to be one letter each; a width of 1
        // keeps the layout whatever they hold.
        AccodaCampo(r, p.S2, 1);
        AccodaCampo(r, p.S3, 1);
        AccodaCampo(r, ImportoCentesimi(p.KD1), 10);
        AccodaCampo(r, ImportoCentesimi(p.KD2), 10);
        AccodaCampo(r, ImportoCentesimi(p.KD3), 10);
        AccodaCampo(r, ImportoCentesimi(0), 10);
        AccodaCampo(r, ImportoCentesimi(p.KD4), 10);
        ScriviRecord(file, r, LunghezzaRecord3);
        ++conta3;
    }
}

void ScriviRecordCoda(QIODevice& file, int conta2, int conta3, int conta) {
    auto conteggio = [](int n) { return QString::number(n).rightJustified(6, QLatin1Char('0')).right(6); };
    QString r;
    AccodaCampo(r, QStringLiteral("9"), 0);
    AccodaCampo(r, QStringLiteral("000001"), 0);
    AccodaCampo(r, conteggio(conta2), 6);
    AccodaCampo(r, conteggio(conta3), 6);
    AccodaCampo(r, conteggio(conta), 6);
    ScriviRecord(file, r, LunghezzaRecord9);
}

// ---- Field forms -----------------------------------------------------------

QString DataAAAAMMGG(const QVariant& data) {
    // The archives' own form, "yyyy-MM-dd", read without the general date
    // reader: the file writes a few of them per settlement.
    if (data.typeId() == QMetaType::QString) {
        const QString t = data.toString();
        auto cifre = [&t](qsizetype da, qsizetype n) {
            int v = 0;
            for (qsizetype i = da; i < da + n; ++i) {
                if (!t.at(i).isDigit() || t.at(i).unicode() > '9') return -1;
                v = v * 10 + (t.at(i).unicode() - '0');
            }
            return v;
        };
        if (t.size() == 10 && t.at(4) == QLatin1Char('-') && t.at(7) == QLatin1Char('-')) {
            const int a = cifre(0, 4), m = cifre(5, 2), g = cifre(8, 2);
            if (a >= 0 && m >= 0 && g >= 0) return QDate::isValid(a, m, g) ? t.left(4) + t.mid(5, 2) + t.mid(8, 2) : QString();
        }
    }
    const std::optional<QDate> d = Libreria::LeggiData(data);
    if (!d || !d->isValid()) return QString();
    return d->toString(QStringLiteral("yyyyMMdd"));
}

bool ImportoNelTracciato(double importo) {
    // Halves go to the even cent, as the institute's programs round.
    const double centesimi = std::nearbyint(importo * 100.0);
    return std::isfinite(centesimi) && centesimi >= 0 && centesimi <= 2147483647.0;
}

QString ImportoCentesimi(double importo) {
    if (!ImportoNelTracciato(importo))
        throw std::range_error(QStringLiteral("Importo fuori dal tracciato: %1").arg(importo, 0, 'f', 2).toStdString());
    const qint64 n = static_cast<qint64>(std::nearbyint(importo * 100.0));
    return QString::number(n).rightJustified(10, QLatin1Char('0'));
}

QString OreEClasse(double ore, int classe) {
    auto dueCifre = [](qint64 n) { return QString::number(n + 100).right(2); };
    return dueCifre(static_cast<qint64>(std::floor(ore))) + QLatin1Char('/') + dueCifre(classe);
}

QString TogliPunti(const QString& testo) {
    QString t = testo;
    return t.remove(QLatin1Char('.'));
}

bool ContoPostale(const QString& numeroConto) {
    const QString iban = TogliPunti(numeroConto);
    return iban.size() > 20 && iban.mid(5, 5) == QLatin1String("07601");
}

bool PeriodoComplessivo(int kodip, int numVox, QVariant& inizio, QVariant& fine) {
    PeriodiInviati propri;
    const PeriodiInviati& periodi = PeriodiDi(kodip, numVox, propri);
    if (periodi.empty()) return false;
    inizio = periodi.front().DX1;
    fine = periodi.back().DX2;
    return true;
}

// ---- Codes -----------------------------------------------------------------

QString GruppoDiCodiceInpdap(const QString& codiceInpdap) { return QualificaInpdap::GruppoDiCodice(codiceInpdap); }

std::vector<std::pair<QString, QString>> CodiciInpdapNoti() { return QualificaInpdap::CodiciNoti(); }

void ElencoCodiciInpdap(Mask&) {
    // The program knows each code's group, not the institute's wording of
    // it: beside the group each line names the qualifications of this
    // archive that already carry the code, so the clerk sees which code the
    // office has used for which staff.
    std::map<QString, QStringList> inUso;
    for (auto rs = userDB().OpenRecordset(QStringLiteral("SELECT StCode1, StDesc, CodiceInpdap FROM XTabQual ORDER BY StCode1"));
         !rs->Eof(); rs->MoveNext()) {
        const QString descrizione = rs->Testo(QStringLiteral("StDesc")).trimmed();
        const QString qualifica = rs->Testo(QStringLiteral("StCode1")).trimmed();
        inUso[rs->Testo(QStringLiteral("CodiceInpdap")).trimmed()]
            << (descrizione.isEmpty() ? qualifica : qualifica + QLatin1Char(' ') + descrizione);
    }
    DatiGenHelp dati;
    dati.Title = QStringLiteral("Codici INPDAP delle qualifiche");
    dati.Head = QStringLiteral(" Codice   Gruppo   Qualifiche dell'archivio con questo codice");
    std::unique_ptr<Dao::Recordset> righe;
    GenHelpSel::IniziaGenHelp(righe, dati, GenHelpSel::IdElenco, QVariant(QString(QLatin1String(""))));
    int gruppo = 0;
    QString ultimo;
    for (const auto& [codice, nome] : CodiciInpdapNoti()) {
        // One band per group.
        if (nome != ultimo) ++gruppo;
        ultimo = nome;
        const auto usato = inUso.find(codice);
        dati.Desc = QStringLiteral(" ") + codice + QStringLiteral("   ") + nome +
                    (usato == inUso.end() ? QString() : QStringLiteral("   ") + usato->second.join(QStringLiteral(", ")));
        dati.Ret_val = codice;
        dati.NumeroGruppo = gruppo;
        GenHelpSel::AggiungiRigaGenHelp(righe, dati);
    }
    GenHelpSel::MostraGenHelp(dati);
}

QString GruppoQualificaMiur(const QString& qualifica) {
    CostantiTrasmissione* c = costantiTrasmissioneInUso();
    if (c) {
        const auto noto = c->gruppi.find(qualifica);
        if (noto != c->gruppi.end()) return noto->second;
    }
    const QString gruppo = QualificaInpdap::Gruppo(userDB(), qualifica);
    if (c) c->gruppi.emplace(qualifica, gruppo);
    return gruppo;
}

namespace {

// The making of a file in progress, if any.
ComuniDelFile*& comuniInUso() {
    static ComuniDelFile* attivo = nullptr;
    return attivo;
}

// The salary procedure's copy, when installed, is the one the suite keeps
// up to date; the program's own copy stands in otherwise.
QString PercorsoComuni() {
    const QString radice = Ambiente::Corrente().RootPath;
    const QString faq = Libreria::RisolviPercorso(radice + QStringLiteral("/PrgPax/PEF/Faq.mdb"));
    if (Libreria::EsisteFile(faq)) return faq;
    return Libreria::RisolviPercorso(radice + QStringLiteral("/PrgLIQ/PEF/Faq.mdb"));
}

std::unique_ptr<Dao::Database> ApriComuni(const QString& faq) {
    Dao::ModoApertura modo;
    modo.soloLettura = true;
    return Dao::Database::ApriSQLite(faq, modo);
}

// Which file a path holds now: a copy put over it, or the same file
// written again, is another.
struct IdentitaFile {
    dev_t dispositivo = 0;
    ino_t nodo = 0;
    off_t dimensione = 0;
    qint64 modificaNs = 0;
    bool operator==(const IdentitaFile&) const = default;
};

std::optional<IdentitaFile> identitaFile(const QString& percorso) {
    struct stat st {};
    if (::stat(QFile::encodeName(percorso).constData(), &st) != 0) return std::nullopt;
    return IdentitaFile{st.st_dev, st.st_ino, st.st_size, static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The comuni of "Faq.mdb" by the upper-cased name, read once for as long as
// the archive stays the same file: some 8,000 rows, which every
// transmission file asks for.
std::shared_ptr<const ComuniDelFile::Codici> comuniDiFaq() {
    static QString percorsoLetto;
    static IdentitaFile identitaLetta;
    static std::shared_ptr<const ComuniDelFile::Codici> letti;
    const QString faq = PercorsoComuni();
    const std::optional<IdentitaFile> identita = identitaFile(faq);
    if (letti && identita && faq == percorsoLetto && *identita == identitaLetta) return letti;
    auto codici = std::make_shared<ComuniDelFile::Codici>();
    auto db = ApriComuni(faq);
    // Names compared as the archive's UCASE compares them, so accented
    // capitals match too ("AGLIÈ" is "Agliè"); the first row of a name is
    // the one a scan in row order finds.
    db->Scorri(QStringLiteral("SELECT Comune, ISTAT FROM Addizionali ORDER BY rowid"), {}, [&](const std::vector<QVariant>& r) {
        if (Dao::IsNull(r[0])) return;
        codici->emplace(Dao::TestoDi(r[0]).toUpper(), Dao::TestoDi(r[1]));
    });
    db->Close();
    letti = std::move(codici);
    percorsoLetto = identita ? faq : QString();
    if (identita) identitaLetta = *identita;
    return letti;
}

}  // namespace

ComuniDelFile::ComuniDelFile() : esterno_(comuniInUso()) { comuniInUso() = this; }

ComuniDelFile::~ComuniDelFile() { comuniInUso() = esterno_; }

QString ComuniDelFile::Codice(const QString& comune) {
    if (comune.trimmed().isEmpty()) return QString();
    if (!codici_) codici_ = comuniDiFaq();
    // The name as people type it (trimmed, short forms), on the same key.
    const auto trovato = codici_->find(Libreria::ChiaveComune(comune));
    return trovato == codici_->end() ? QString() : trovato->second;
}

QString CodiceIstatComune(const QString& comune) {
    if (comune.trimmed().isEmpty()) return QString();
    if (ComuniDelFile* comuni = comuniInUso()) return comuni->Codice(comune);
    auto db = ApriComuni(PercorsoComuni());
    // The suite's archives compare names without regard to case, accented
    // capitals included ("AGLIÈ" is "Agliè").
    QString codice;
    {
        auto rs = db->OpenSnapshot(
            QStringLiteral("SELECT ISTAT FROM Addizionali WHERE UCASE(Comune) = UCASE(?) ORDER BY rowid"),
            {Libreria::NomeComuneUfficiale(comune)});
        if (!rs->Eof()) codice = rs->Testo(QStringLiteral("ISTAT"));
    }
    db->Close();
    return codice;
}

QString CodiceDiCausa(const QString& causa) {
    static const struct {
        const char* causa;
        const char* codice;
    } codici[] = {{"A", "003"}, {"B", "002"}, {"C", "006"}, {"D", "012"}, {"E", "014"}, {"F", "001"}, {"G", "001"}};
    for (const auto& c : codici)
        if (causa == QLatin1String(c.causa)) return QString::fromLatin1(c.codice);
    return QStringLiteral("003");
}

QString CodiceCessazione(int kodip) {
    if (CostantiTrasmissione* c = costantiTrasmissioneInUso()) {
        if (!c->cessazioni) {
            // The first row of each staff member, as the lookup finds it.
            c->cessazioni.emplace();
            userDB().Scorri(QStringLiteral("SELECT Kodip, Nota FROM LIQ WHERE TREK = 'CESS' ORDER BY rowid"), {},
                            [&](const std::vector<QVariant>& r) {
                                c->cessazioni->emplace(static_cast<int>(Dao::InteroDi(r[0])), Dao::TestoDi(r[1]));
                            });
        }
        const auto causa = c->cessazioni->find(kodip);
        return causa == c->cessazioni->end() ? QStringLiteral("003") : CodiceDiCausa(causa->second);
    }
    auto rs = userDB().OpenRecordset(QStringLiteral("SELECT Nota FROM LIQ WHERE TREK = 'CESS' AND Kodip = ?"), {kodip});
    if (rs->Eof()) return QStringLiteral("003");
    return CodiceDiCausa(rs->Testo(QStringLiteral("Nota")));
}

// ---- The transmission screen and its child masks ------------------------

namespace {

const QString TitoloAttenzione = QStringLiteral("ATTENZIONE");

// The parent window's Data ("FromGenitrice"); empty when there is no
// parent or no such key.
QVariant datoGenitrice(const Mask& m, const QString& chiave) {
    Mask* genitore = m.ParentMask();
    if (!genitore || !genitore->Data().Exists(chiave)) return QVariant();
    return genitore->Data().Member(chiave);
}

// A value read as a 16-bit whole number; 0 when it is not one.
int intero16(const QVariant& v) {
    const double n = v.typeId() == QMetaType::QString ? Mask::ParseNumberText(v.toString()) : Dao::NumeroDi(v);
    if (!std::isfinite(n) || n < -32768 || n > 32767) return 0;
    return static_cast<int>(std::lround(n));
}

bool confermato(const Mask& m) { return Mask::ValueText(m.StrFast(QStringLiteral("SINO"))).trimmed() == QLatin1String("SI"); }

// Page 1, the sunken frame, the hidden number field: how both child masks
// start.
void iniziaFiglia(Mask& m) {
    m.SetPage(1);
    m.DrawOnMaskBox({10, 10, 565, 400, 10});
    if (MaskStrText* t = m.StrText(QStringLiteral("RIFE"))) t->SetVisible(false);
}

// The sent kind of a submission: the one its send wrote, by the mode
// letter stored with it (the mode in force when it holds none).
QString tipoInviato(const std::optional<QString>& nota, Dao::Database& db) {
    QString modo = nota.value_or(QString()).trimmed();
    if (modo.isEmpty()) modo = Servizio::LeggiModoLIQ(db);
    return modo == QLatin1String("A") ? QStringLiteral("Inviato") : QStringLiteral("Inviato2");
}

}  // namespace

void IniziaMaskProduzione(Mask& m) {
    m.SetPage(1);
    m.DrawOnMaskBox({5, 5, 590, 425, 10});
    LibGRID2::Colonne colonne{};
    colonne[1].Larghezza = 3000;
    colonne[1].AllineamentoCella = 1;
    colonne[2].Larghezza = 600;
    colonne[2].AllineamentoCella = 4;
    colonne[3].Larghezza = 1940;
    colonne[3].AllineamentoCella = 1;
    LibGRID2::GrigliaSuMaschera(m, QStringLiteral("GRID"), RigheGriglia, RigheVisibiliGriglia, colonne);
    InvioLIQ::CaricaGrigliaLIQinviati(m);
    LibColorButtons::BottoneTaglia(m, 1);
    LibColorButtons::BottoneDettaglio(m, 2);
    LibColorButtons::BottoneStampa(m, 3);
    m.SetStrFast(QStringLiteral("SINO"), QStringLiteral("NO"));
}

void ProduciFileTrasmissione(Mask&) {
    if (Dao::InteroDi(userDB().Scalare(QStringLiteral("SELECT COUNT(*) FROM LIQinviati WHERE TREK = 'LIQ'"))) == 0) {
        Sistema::MsgBox(QStringLiteral("Non esistono LIQ da trasmettere."), Sistema::Pulsanti::OK, TitoloAttenzione);
        return;
    }
    QString nome;
    bool errore = false;
    QStringList esclusi;
    CreaFileTrasmissione(nome, errore, QDate::currentDate(), nullptr, &esclusi);
    if (errore) return;
    // What the file leaves out is told before the printout shows it.
    if (!esclusi.isEmpty()) Sistema::MsgBox(AvvisoLIQEsclusi(esclusi), Sistema::Pulsanti::OK, TitoloAttenzione);
    PrintFileASCII::StampaFileASCII(Ambiente::Corrente().RootPath + QStringLiteral("/PrgLIQ/") + nome);
}

void RisultatoMaskProduzione(Mask& m) {
    MaskData& dati = m.Data();
    if (dati.Count() == 0) return;
    if (dati.Exists(QStringLiteral("Risultato"))) {
        const QVariant risultato = dati.Member(QStringLiteral("Risultato"));
        if (Mask::ValueText(risultato).trimmed() == QLatin1String("@stampa")) {
            GenHelpSel::StampaGenHelp(GenHelpSel::IdElenco);
        } else if (const int numero = intero16(risultato); numero > 0) {
            if (dati.Exists(QStringLiteral("RIFE"))) dati.SetMember(QStringLiteral("RIFE"), numero);
            else dati.Add(QStringLiteral("RIFE"), numero);
            // The child reads the number while it starts, inside this call.
            if (const auto& apri = InvioLIQ::ServiziCorrenti().ApriMascheraFiglia) apri(m, MascheraInvioDaCancellare);
        }
    }
    dati.Clear();
}

void MostraInvioDaCancellare(Mask& m) {
    iniziaFiglia(m);
    const int numero = intero16(datoGenitrice(m, QStringLiteral("RIFE")));
    m.SetStrFast(QStringLiteral("RIFE"), numero);
    auto rs = userDB().OpenRecordset(QStringLiteral("SELECT Anagrafe.StDesc, LIQinviati.DX1, LIQinviati.DX2 "
                                                    "FROM LIQinviati INNER JOIN Anagrafe ON LIQinviati.Kodip = Anagrafe.Codice "
                                                    "WHERE LIQinviati.TREK = 'LIQ' AND LIQinviati.NumVox = ? "
                                                    "ORDER BY Anagrafe.StDesc, LIQinviati.Kodip, ISTANTE(LIQinviati.DX1), LIQinviati.rowid"),
                                     {numero});
    if (rs->Eof()) return;
    m.SetLabel(QStringLiteral("ETIK1"), rs->Testo(QStringLiteral("StDesc")));
    m.SetLabel(QStringLiteral("ETIK2"), QStringLiteral("LIQ: periodo dal ") + DataTesto::Italiana(DataTesto::Leggi(rs->Campo(QStringLiteral("DX1")))) +
                                            QStringLiteral(" al ") + DataTesto::Italiana(DataTesto::Leggi(rs->Campo(QStringLiteral("DX2")))));
}

void CancellaInvio(Mask& m) {
    if (confermato(m)) {
        const int numero = intero16(m.StrFast(QStringLiteral("RIFE")));
        Dao::Database& db = userDB();
        Dao::InTransazione(db, [&] {
            TabellaLIQ inviati(db, TabellaLIQ::Tabella::LIQinviati);
            const auto h = inviati.Prima(TabellaLIQ::Filtro().trek(QStringLiteral("LIQ")).numVox(numero));
            inviati.EliminaDove(TabellaLIQ::Filtro().numVox(numero));
            if (h) TabellaLIQ(db).EliminaDove(TabellaLIQ::Filtro().kodip(h->Kodip).dx1(h->DX1).trek(tipoInviato(h->Nota, db)));
        });
        Libreria::SuonoRegistra();
        MSS::Conferma(QStringLiteral("Invio del LIQ %1 cancellato.").arg(numero));
    }
    m.Unload();
}

void MostraSchedaDaCancellare(Mask& m) {
    iniziaFiglia(m);
    int kodip = 0;
    QDate inizio;
    if (!InvioLIQ::LeggiEtichettaTrasmesso(Mask::ValueText(datoGenitrice(m, QStringLiteral("RIFE"))), kodip, inizio)) return;
    Dao::Database& db = userDB();
    QVariantList parametri{PreparaLIQ::CampoTrasmesso(db), kodip};
    const QString giorno =
        DataTesto::CondizioneGiorni(db, QStringLiteral("LIQ"), QStringLiteral("LIQ.DX1"), inizio, inizio.addDays(1), parametri);
    auto rs = db.OpenRecordset(QStringLiteral("SELECT Anagrafe.StDesc, LIQ.DX1, LIQ.DX2 "
                                              "FROM LIQ INNER JOIN Anagrafe ON LIQ.Kodip = Anagrafe.Codice "
                                              "WHERE LIQ.TREK = ? AND LIQ.Kodip = ? AND ") + giorno,
                               parametri);
    if (rs->Eof()) return;
    const QString prefisso = Servizio::LeggiModoLIQ(db) == QLatin1String("A") ? QStringLiteral("LIQ: periodo dal ")
                                                                                : QStringLiteral("LIQ2: periodo dal ");
    m.SetLabel(QStringLiteral("ETIK1"), rs->Testo(QStringLiteral("StDesc")));
    m.SetLabel(QStringLiteral("ETIK2"), prefisso + DataTesto::Italiana(DataTesto::Leggi(rs->Campo(QStringLiteral("DX1")))) +
                                            QStringLiteral(" al ") + DataTesto::Italiana(DataTesto::Leggi(rs->Campo(QStringLiteral("DX2")))));
}

void CancellaScheda(Mask& m) {
    int kodip = 0;
    QDate inizio;
    if (confermato(m) &&
        InvioLIQ::LeggiEtichettaTrasmesso(Mask::ValueText(datoGenitrice(m, QStringLiteral("RIFE"))), kodip, inizio)) {
        Dao::Database& db = userDB();
        Dao::InTransazione(db, [&] {
            TabellaLIQ liq(db);
            liq.EliminaDove(TabellaLIQ::Filtro().kodip(kodip).dx1(inizio).trek(PreparaLIQ::CampoTrasmesso(db)));
            liq.EliminaDove(TabellaLIQ::Filtro().kodip(kodip).dx1(inizio).trek(PreparaLIQ::CampoInviato(db)));
        });
        Libreria::SuonoRegistra();
        MSS::Conferma(QStringLiteral("Trasmissione del LIQ cancellata."));
    }
    m.Unload();
}

}  // namespace ProduzioneDisco
