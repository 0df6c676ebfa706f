#include "forms/ProduzioneDisco.h"

#include "forms/SubIBAN.h"
#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/Servizio.h"
#include "platform/DaoDiretto.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "staff/DataTesto.h"
#include "staff/QualificaInpdap.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDate>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <charconv>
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

// The collected settlements in the writer's order (by submission number):
// those the file carries, and one line for each it leaves out because its
// staff member has no registry row.
struct TestateRaccolta {
    std::vector<TestataInviata> conAnagrafe;
    QStringList senzaAnagrafe;
};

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
    std::optional<TestateRaccolta> testate;
    // Over a server, the period rows' read set aside first (AvviaPeriodi),
    // until they are asked for.
    std::unique_ptr<TabelleCollegate::LetturaAvviata> periodiAvviati;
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

// A day column of a read: its text, as the data layer reads a day column
// (NULL stays NULL).
QVariant Giorno(const Dao::RigaPerTipo& r, int colonna) { return r.Nullo(colonna) ? QVariant() : QVariant(r.Testo(colonna)); }

// A collected settlement from the columns of its read (LeggiTestate): the
// header's Kodip, NumVox, DX1, DX2, Nota, CCA, AreaSIDI, then the registry's
// Codice (NULL without a registry row) and its fields.
void AggiungiTestata(TestateRaccolta& testate, const Dao::RigaPerTipo& r) {
    if (r.Nullo(7)) {
        testate.senzaAnagrafe << QStringLiteral("codice %1, invio n. %2, periodo dal %3 al %4")
                                     .arg(r.Testo(0), r.Testo(1), DataTesto::Italiana(DataTesto::Leggi(r.Valore(2))),
                                          DataTesto::Italiana(DataTesto::Leggi(r.Valore(3))));
        return;
    }
    TestataInviata t;
    t.Kodip = static_cast<int>(r.Intero(0));
    t.NumVox = static_cast<int>(r.Intero(1));
    t.DX1 = Giorno(r, 2);
    t.DX2 = Giorno(r, 3);
    t.Nota = r.Testo(4);
    t.CCA = r.Testo(5);
    t.AreaSIDI = r.Testo(6);
    QString* campi[] = {&t.CodiceFiscale, &t.Cognome,     &t.Nome,      &t.IndirizzoResidenza, &t.CittaResidenza,
                        &t.CapResidenza,  &t.Qualifica,   &t.Pagamento, &t.NumeroConto};
    for (size_t i = 0; i < std::size(campi); ++i) *campi[i] = r.Testo(8 + static_cast<int>(i));
    testate.conAnagrafe.push_back(std::move(t));
}

// The collected settlements: the header rows (TREK "LIQ") with their
// registry rows, by submission number and then as stored. Over a server
// the server joins them, in one statement, through the index on the
// collection's kind and the registry's key, instead of SQLite asking for
// the registry row of every header.
//
// The server's reads send each day as the server's own text of it (in the
// ISO form the driver keeps its connections to), the text the driver would
// make of the day: the driver reads every day it is sent and writes it again
// as text, which cost as much as the rest of the read.
TestateRaccolta LeggiTestate() {
    TestateRaccolta testate;
    using T = Dao::TipoCampo;
    const bool sulServer = TabelleCollegate::LeggiSulServer(
        userDB(), QStringLiteral("LIQinviati"),
        QStringLiteral("SELECT l.kodip, l.numvox, l.dx1::text, l.dx2::text, l.nota, l.cca, l.areasidi, a.codice, a.codicefiscale, a.cognome, "
                       "a.nome, a.indirizzoresidenza, a.cittaresidenza, a.capresidenza, a.qualifica, a.pagamento, a.numeroconto "
                       "FROM \"LIQinviati\" l LEFT JOIN \"Anagrafe\" a ON a.codice = l.kodip "
                       "WHERE lower(l.trek) = 'liq' ORDER BY l.numvox NULLS FIRST, l.id"),
        {},
        {T::Integer, T::Integer, T::Date, T::Date, T::Text, T::Text, T::Text, T::Integer, T::Text, T::Text, T::Text, T::Text, T::Text,
         T::Text, T::Text, T::Text, T::Text},
        [&](const Dao::RigaPerTipo& r) { AggiungiTestata(testate, r); });
    if (!sulServer)
        Dao::ScorriPerTipo(userDB(),
                           QStringLiteral("SELECT LIQinviati.Kodip, LIQinviati.NumVox, LIQinviati.DX1, LIQinviati.DX2, LIQinviati.Nota, "
                                          "LIQinviati.CCA, LIQinviati.AreaSIDI, Anagrafe.Codice, Anagrafe.CodiceFiscale, Anagrafe.Cognome, "
                                          "Anagrafe.Nome, Anagrafe.IndirizzoResidenza, Anagrafe.CittaResidenza, Anagrafe.CapResidenza, "
                                          "Anagrafe.Qualifica, Anagrafe.Pagamento, Anagrafe.NumeroConto "
                                          "FROM LIQinviati LEFT JOIN Anagrafe ON LIQinviati.Kodip = Anagrafe.Codice "
                                          "WHERE LIQinviati.TREK = 'LIQ' ORDER BY LIQinviati.NumVox, LIQinviati.rowid"),
                           {}, [&](const Dao::RigaPerTipo& r) { AggiungiTestata(testate, r); });
    return testate;
}

// The collected settlements: while a file is made, its one read of them
// (checks and writer walk the same); otherwise a read of their own, kept
// in `proprie`.
TestateRaccolta& Testate(std::optional<TestateRaccolta>& proprie) {
    CostantiTrasmissione* c = costantiTrasmissioneInUso();
    std::optional<TestateRaccolta>& lette = c ? c->testate : proprie;
    if (!lette) lette = LeggiTestate();
    return *lette;
}

// A period row from its columns Kodip, NumVox, DX1, DX2, Ore, KB1, S2,
// S3, KD1 to KD4.
PeriodoInviato PeriodoLetto(const Dao::RigaPerTipo& r) {
    PeriodoInviato p;
    p.DX1 = Giorno(r, 2);
    p.DX2 = Giorno(r, 3);
    p.Ore = r.Numero(4);
    p.KB1 = r.Numero(5);
    p.S2 = r.Testo(6);
    p.S3 = r.Testo(7);
    p.KD1 = r.Numero(8);
    p.KD2 = r.Numero(9);
    p.KD3 = r.Numero(10);
    p.KD4 = r.Numero(11);
    return p;
}

// The period rows of LIQinviati that `dove` selects, by staff code and
// submission, each settlement's by start.
void LeggiPeriodi(const QString& dove, const QVariantList& parametri, const std::function<void(int, int, PeriodoInviato&&)>& periodo) {
    Dao::ScorriPerTipo(userDB(),
                       QStringLiteral("SELECT Kodip, NumVox, DX1, DX2, Ore, KB1, S2, S3, KD1, KD2, KD3, KD4 FROM LIQinviati "
                                      "WHERE TREK = 'Invio'") +
                           dove + QStringLiteral(" ORDER BY Kodip, NumVox, ISTANTE(DX1), rowid"),
                       parametri, [&](const Dao::RigaPerTipo& r) {
                           periodo(static_cast<int>(r.Intero(0)), static_cast<int>(r.Intero(1)), PeriodoLetto(r));
                       });
}

// Every settlement's period rows on the server, in the same order as
// LeggiPeriodi's (rows of one start by their key, as they were written),
// through the index on the collection's kind. The days come as the
// server's text of them (see LeggiTestate) and are ordered by their value.
const QString& PeriodiSulServer() {
    static const QString sql =
        QStringLiteral("SELECT p.kodip, p.numvox, p.dx1::text, p.dx2::text, p.ore, p.kb1, p.s2, p.s3, p.kd1, p.kd2, p.kd3, p.kd4 "
                       "FROM \"LIQinviati\" p WHERE lower(p.trek) = 'invio' ORDER BY p.kodip, p.numvox, p.dx1 NULLS FIRST, p.id");
    return sql;
}

const std::vector<Dao::TipoCampo>& TipiPeriodiSulServer() {
    using T = Dao::TipoCampo;
    static const std::vector<T> tipi{T::Integer, T::Integer, T::Date, T::Date,   T::Double, T::Integer,
                                     T::Text,    T::Text,    T::Double, T::Double, T::Double, T::Double};
    return tipi;
}

// While a file is made over a server: its period rows' read set aside at
// once, the link's connection in a read transaction from then until
// PeriodiDellaRaccolta takes the rows, so the settlements and the checks'
// rows read meanwhile and the periods see one state of the collection.
void AvviaPeriodi() {
    CostantiTrasmissione* c = costantiTrasmissioneInUso();
    if (c && !c->periodi && !c->periodiAvviati)
        c->periodiAvviati = TabelleCollegate::AvviaSulServer(userDB(), QStringLiteral("LIQinviati"), PeriodiSulServer(), {},
                                                             TipiPeriodiSulServer());
}

// Every settlement's period rows: over a server from the server's answer
// (the read set aside, when there is one), otherwise from the archive.
void LeggiTuttiIPeriodi(PeriodiRaccolta& periodi) {
    // The rows come by settlement: each but a settlement's first goes to
    // the settlement of the row before it.
    PeriodiRaccolta::iterator ultimo = periodi.end();
    const auto aggiungi = [&](int k, int n, PeriodoInviato&& p) {
        if (ultimo == periodi.end() || ultimo->first != std::pair(k, n)) ultimo = periodi.try_emplace({k, n}).first;
        ultimo->second.push_back(std::move(p));
    };
    const auto riga = [&](const Dao::RigaPerTipo& r) {
        aggiungi(static_cast<int>(r.Intero(0)), static_cast<int>(r.Intero(1)), PeriodoLetto(r));
    };
    if (CostantiTrasmissione* c = costantiTrasmissioneInUso(); c && c->periodiAvviati) {
        const std::unique_ptr<TabelleCollegate::LetturaAvviata> avviata = std::move(c->periodiAvviati);
        avviata->Leggi(riga);
        return;
    }
    if (!TabelleCollegate::LeggiSulServer(userDB(), QStringLiteral("LIQinviati"), PeriodiSulServer(), {}, TipiPeriodiSulServer(), riga))
        LeggiPeriodi(QString(), {}, aggiungi);
}

// Every settlement's period rows, by staff code and submission: while a
// file is made its one read of the collection, otherwise a read of their
// own into `propri`.
const PeriodiRaccolta& PeriodiDellaRaccolta(PeriodiRaccolta& propri) {
    CostantiTrasmissione* c = costantiTrasmissioneInUso();
    if (!c) {
        LeggiTuttiIPeriodi(propri);
        return propri;
    }
    if (!c->periodi) LeggiTuttiIPeriodi(c->periodi.emplace());
    return *c->periodi;
}

// Every period row of the collection with its staff code, by staff code and
// then start (a row without a start first), as the checks name them: a
// walk in memory, not a join of the collection with the registry.
std::vector<std::pair<int, const PeriodoInviato*>> PeriodiPerDipendente(const PeriodiRaccolta& tutti) {
    std::vector<std::pair<int, const PeriodoInviato*>> righe;
    for (const auto& [chiave, periodi] : tutti)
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

// True when some period row of the collection fails `guasto`: the checks
// walk the rows in their order (and name their staff) only then.
template <typename Guasto>
bool QualcheGuasto(const PeriodiRaccolta& tutti, Guasto&& guasto) {
    for (const auto& [chiave, periodi] : tutti)
        if (std::any_of(periodi.begin(), periodi.end(), guasto)) return true;
    return false;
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
    PeriodiRaccolta nessuno;
    const PeriodiRaccolta& tutti = PeriodiDellaRaccolta(nessuno);
    const auto trovati = tutti.find({kodip, numVox});
    if (trovati != tutti.end()) return trovati->second;
    propri.clear();
    return propri;
}

// Surname and name as the messages show them.
QString NomeCompleto(const QString& cognome, const QString& nome) { return cognome.trimmed() + QLatin1Char(' ') + nome.trimmed(); }

// The name of the staff member a period row belongs to; none without a
// registry row, whose rows the checks leave out (as the file does).
std::optional<QString> NomeDelDipendente(int kodip) {
    auto rs = userDB().OpenRecordset(QStringLiteral("SELECT Cognome, Nome FROM Anagrafe WHERE Codice = ?"), {kodip});
    if (rs->Eof()) return std::nullopt;
    return NomeCompleto(rs->Testo(QStringLiteral("Cognome")), rs->Testo(QStringLiteral("Nome")));
}

bool Accettato(QChar c) { return c.unicode() >= 0x20 && c.unicode() <= 0x7E; }

// Year, month and day of a text in the archives' own form "yyyy-MM-dd"
// (ASCII digits); false for any other text.
bool GiornoIso(QStringView t, int& a, int& m, int& g) {
    if (t.size() != 10 || t[4] != u'-' || t[7] != u'-') return false;
    auto cifre = [&t](qsizetype da, qsizetype n) {
        int v = 0;
        for (qsizetype i = da; i < da + n; ++i) {
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9') return -1;
            v = v * 10 + (c - u'0');
        }
        return v;
    };
    a = cifre(0, 4);
    m = cifre(5, 2);
    g = cifre(8, 2);
    return a >= 0 && m >= 0 && g >= 0;
}

// The whole cents of an amount field; raises std::range_error for an amount
// that does not fit it (ImportoNelTracciato).
qint64 Centesimi(double importo) {
    if (!ImportoNelTracciato(importo))
        throw std::range_error(QStringLiteral("Importo fuori dal tracciato: %1").arg(importo, 0, 'f', 2).toStdString());
    return static_cast<qint64>(std::nearbyint(importo * 100.0));
}

// A text field's characters (AccodaCampo): the text upper-cased and reduced
// to the accepted characters, cut or padded to the width (0: as it is),
// every '"' and '|' a blank.
QString TestoCampo(QString t, int larghezza);

// A record being built as the bytes the file carries: its fields appended
// in layout order, each character one byte. Every field is what AccodaCampo
// appends, and Scrivi writes the record brought to its length as a record
// of those characters is written (a character outside the accepted set a
// blank), without making texts of its fields on the way.
class Record {
public:
    explicit Record(int lunghezza) { byte_.reserve(lunghezza + 2); }

    // Characters written as they are: an accepted one as its byte, any
    // other as a blank.
    void Caratteri(QStringView testo) {
        for (QChar c : testo) byte_ += Accettato(c) ? static_cast<char>(c.unicode()) : ' ';
    }
    // A constant of the layout, already in accepted characters.
    void Fisso(const char* ascii) { byte_ += ascii; }
    // A text field of `larghezza` (0: as it is).
    void Testo(QStringView testo, int larghezza) {
        const qsizetype inizio = byte_.size();
        const qsizetype n = larghezza > 0 ? std::min<qsizetype>(testo.size(), larghezza) : testo.size();
        // Printable ASCII (nearly every field) only needs its small letters
        // in capitals and '"' and '|' as blanks; a field cut to its width
        // loses nothing that reading it whole would keep.
        const bool ascii = std::all_of(testo.begin(), testo.end(), [](QChar c) { return Accettato(c); });
        if (!ascii) {
            Caratteri(TestoCampo(testo.toString(), larghezza));
            return;
        }
        for (qsizetype i = 0; i < n; ++i) {
            char c = static_cast<char>(testo[i].unicode());
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            else if (c == '"' || c == '|') c = ' ';
            byte_ += c;
        }
        if (larghezza > 0) Porta(inizio + larghezza);
    }
    // A date field (DataAAAAMMGG), without a text on the way for the
    // archives' own form.
    void Data(const QVariant& data) {
        int a = 0, m = 0, g = 0;
        if (data.typeId() == QMetaType::QString && GiornoIso(data.toString(), a, m, g)) {
            if (QDate::isValid(a, m, g)) Numero(static_cast<qint64>(a) * 10000 + m * 100 + g, 8);
            else Porta(byte_.size() + 8);
            return;
        }
        Testo(DataAAAAMMGG(data), 8);
    }
    // An amount field (ImportoCentesimi).
    void Importo(double importo) { Numero(Centesimi(importo), 10); }
    // The hours field (OreEClasse): each number's last two digits after
    // adding 100.
    void OreEClasse(double ore, int classe) {
        const qsizetype inizio = byte_.size();
        DueCifre(static_cast<qint64>(std::floor(ore)) + 100);
        byte_ += '/';
        DueCifre(static_cast<qint64>(classe) + 100);
        Porta(inizio + 5);
    }
    // Brought to `lunghezza` bytes: cut, or padded with blanks.
    void Porta(qsizetype lunghezza) {
        if (byte_.size() > lunghezza) byte_.truncate(lunghezza);
        else byte_.append(lunghezza - byte_.size(), ' ');
    }
    // Writes the record at `lunghezza`, then CR LF. A failed write raises.
    void Scrivi(QIODevice& file, int lunghezza) {
        Porta(lunghezza);
        byte_ += "\r\n";
        if (file.write(byte_) != byte_.size())
            throw std::runtime_error(
                QStringLiteral("Errore di scrittura del file di trasmissione: %1").arg(file.errorString()).toStdString());
    }

private:
    // A whole number not below 0, zero-filled to `cifre` digits.
    void Numero(qint64 n, int cifre) {
        char testo[24];
        const auto fine = std::to_chars(testo, testo + sizeof testo, n).ptr;
        byte_.append(std::max<qsizetype>(0, cifre - (fine - testo)), '0');
        byte_.append(testo, fine - testo);
    }
    // The last two characters of a whole number in digits.
    void DueCifre(qint64 n) {
        char testo[24];
        const auto fine = std::to_chars(testo, testo + sizeof testo, n).ptr;
        const qsizetype lunghezza = fine - testo;
        byte_.append(fine - std::min<qsizetype>(lunghezza, 2), std::min<qsizetype>(lunghezza, 2));
    }

    QByteArray byte_;
};

// Declares the rows a file reads besides the collection (see
// CreaFileTrasmissione).
void AnticipaLetture(TabelleCollegate::LettureCondivise& letture, const TestateRaccolta& testate) {
    for (const char* chiave : {"ViaScuo35", "Catasto", "Email", "ModoPag", "NomeScuola", "Pre2", "Tel2"})
        letture.Anticipa(QStringLiteral("TGenerica"), QStringLiteral("StCode1"), QString::fromLatin1(chiave));
    letture.Anticipa(QStringLiteral("LIQ"), QStringLiteral("TREK"), QStringLiteral("CESS"));
    QSet<QString> qualifiche, pagamenti;
    for (const TestataInviata& t : testate.conAnagrafe) {
        qualifiche.insert(t.Qualifica);
        pagamenti.insert(t.Pagamento);
    }
    for (const QString& q : qualifiche) letture.Anticipa(QStringLiteral("XTabQual"), QStringLiteral("StCode1"), q);
    for (const QString& p : pagamenti) letture.Anticipa(QStringLiteral("TabPag"), QStringLiteral("StCode1"), p);
}

}  // namespace

// ---- The file -------------------------------------------------------------

QString NomeFileTrasmissione(const QDate& giorno) {
    return QStringLiteral("LQ") + QString::number(giorno.year() % 10) + giorno.toString(QStringLiteral("MMdd")) +
           QStringLiteral("a.txt");
}

QString PercorsoFileTrasmissione(const QDate& giorno) {
    // The root the run works in, not the computer's own: on a share the
    // program folder of the shared folder, the same for every computer.
    return Ambiente::Corrente().RootPath + QStringLiteral("/PrgLIQ/") + NomeFileTrasmissione(giorno);
}

void CreaFileTrasmissione(QString& nome, bool& errore) { CreaFileTrasmissione(nome, errore, QDate::currentDate()); }

QString AvvisoLIQEsclusi(const QStringList& esclusi) {
    return QStringLiteral("Il file non comprende %1 LIQ della raccolta, perche' il dipendente non ha la scheda anagrafica:\n")
               .arg(esclusi.size()) +
           esclusi.join(QLatin1Char('\n')) +
           QStringLiteral("\n\nQuesti LIQ non vengono trasmessi e restano nella raccolta.");
}

namespace {

// The file's one read of the archive and the file written from it (see
// CreaFileTrasmissione): true when written; false when a check failed, its
// message in `messaggio`. `scritti` and `lasciati` receive the submissions
// the file carries and the lines of those it leaves out. Every state of
// the read is its own (the rows kept, the shared reads declared, the
// comuni asked for), so a read run again starts from nothing. `impronta`
// receives the digest of the bytes written.
bool trasmissioneDaUnaLettura(const QDate& oggi, std::vector<int>& scritti, QStringList& lasciati, QString& messaggio,
                              QByteArray& impronta) {
    // Over a server, each settlement's rows come from one read of the
    // collection, not one round trip per settlement.
    TabelleCollegate::LettureCondivise lettureCondivise;
    // The checks and the records ask for the comune of every settlement:
    // the comuni are read once for the whole file.
    ComuniDelFile comuni;
    scritti.clear();
    lasciati.clear();
    CostantiTrasmissioneInUso costanti;
    // Checks and records read one state of the archive, under one read
    // lock.
    const bool scritto = Dao::InLettura(userDB(), [&] {
        // The settlements and the period rows first: the checks and the
        // records are then walks in memory, and the few rows they ask for
        // besides (the school's settings, the cessations, the settlements'
        // qualifications and payment modes) are declared, so that over a
        // server they travel together at the first of those reads. Over a
        // server all of them and the period rows (read when the period
        // checks ask for them) are of one read transaction.
        AvviaPeriodi();
        std::optional<TestateRaccolta> proprie;
        AnticipaLetture(lettureCondivise, Testate(proprie));
        if (!ControllaDatiInvio()) return false;
        PeriodiRaccolta nessuno;
        PeriodiDellaRaccolta(nessuno);
        if (!ControllaPeriodiInviati() || !ControllaImportiInviati()) return false;
        const QString percorso = PercorsoFileTrasmissione(oggi);
        Libreria::CreaCartella(QFileInfo(percorso).path());
        // The records are made in memory, then written whole: the bytes
        // that reach the file are the very ones whose digest the copy to
        // the medium is checked against.
        QByteArray contenuto;
        QBuffer file(&contenuto);
        file.open(QIODevice::WriteOnly);
        ScriviTestataInvio(file, oggi);
        int conta2 = 0, conta3 = 0;
        const TestateRaccolta& testate = Testate(proprie);
        scritti.reserve(testate.conAnagrafe.size());
        for (const TestataInviata& t : testate.conAnagrafe) {
            ScriviRecordPercipiente(file, t, conta2);
            ScriviPeriodiServizio(file, t, conta3);
            scritti.push_back(t.NumVox);
        }
        ScriviRecordCoda(file, conta2, conta3, 0);
        // What the file leaves out, from the same read.
        lasciati = testate.senzaAnagrafe;
        // Written under a temporary name and renamed when whole: until then
        // the day's name keeps what it had, and an error drops the partial
        // file. Fiscal codes and amounts of the staff: the file is its
        // owner's only, or in a program folder the office's group shares
        // the group's (so is its copy on the medium); never written through
        // a link at the day's name.
        Sistema::FileIntero intero(percorso);
        if (!intero.Apri())
            throw std::runtime_error(QStringLiteral("Impossibile creare il file %1: %2").arg(percorso, intero.Errore()).toStdString());
        if (intero.File().write(contenuto) != contenuto.size() || !intero.Conferma())
            throw std::runtime_error(QStringLiteral("Errore di scrittura del file %1: %2").arg(percorso, intero.Errore()).toStdString());
        impronta = QCryptographicHash::hash(contenuto, QCryptographicHash::Sha256);
        return true;
    });
    messaggio = costanti.Messaggio();
    return scritto;
}

}  // namespace

void CreaFileTrasmissione(QString& nome, bool& errore, const QDate& oggi, std::vector<int>* invii, QStringList* esclusi,
                          FileScritto* scritto) {
    // The school's codes and postcode in the file's records, as the office
    // holds them now.
    Libreria::AggiornaDatiScuola();
    std::vector<int> scritti;
    QStringList lasciati;
    QString messaggio;
    QByteArray impronta;
    bool fatto = false;
    // Over a server the read is one read transaction, which a lost
    // connection cuts anywhere: none of its statements can run again
    // alone, and no file is made of two states. The read kept nothing and
    // the file was not written: once the connection is back (the server
    // waited for, the clerk asked as for any read) the whole read runs
    // again, without a word when it then succeeds. Once only: a read cut
    // again, or a server that does not come back, goes on as any lost
    // connection, to the action's handler that tells the clerk.
    for (bool ripetuta = false;; ripetuta = true) {
        try {
            fatto = trasmissioneDaUnaLettura(oggi, scritti, lasciati, messaggio, impronta);
            break;
        } catch (const Sistema::ProgrammaTerminato&) {
            throw;
        } catch (const std::exception&) {
            if (ripetuta || !TabelleCollegate::RiprendiLettura(userDB(), QStringLiteral("LIQinviati"))) throw;
        }
    }
    if (!fatto) {
        if (!messaggio.isEmpty()) Errore(messaggio);
        errore = true;
        return;
    }
    nome = NomeFileTrasmissione(oggi);
    if (invii) *invii = std::move(scritti);
    if (esclusi) *esclusi = std::move(lasciati);
    if (scritto) *scritto = {PercorsoFileTrasmissione(oggi), impronta};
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
    std::optional<TestateRaccolta> proprie;
    for (TestataInviata& t : Testate(proprie).conAnagrafe) {
        // The names only for a message: the checks pass for nearly every
        // settlement.
        const auto scheda = [&t] { return QStringLiteral("Controllare la scheda di ") + NomeCompleto(t.Cognome, t.Nome) + QLatin1Char('\n'); };
        if (t.CodiceFiscale.isEmpty()) {
            Errore(scheda() + QStringLiteral("perche' il codice fiscale e' sconosciuto"));
            return false;
        }
        if (t.IndirizzoResidenza.isEmpty() || t.CittaResidenza.isEmpty() || t.CapResidenza.isEmpty()) {
            Errore(scheda() + QStringLiteral("perche' l'indirizzo di residenza non e' completo"));
            return false;
        }
        t.CodiceComune = CodiceIstatComune(t.CittaResidenza);
        if (t.CodiceComune->isEmpty()) {
            Errore(scheda() + QStringLiteral("perche' il comune di residenza e' sconosciuto"));
            return false;
        }
        if (GruppoQualificaMiur(t.Qualifica).isEmpty()) {
            Errore(scheda() + QStringLiteral("perche' la qualifica INPDAP e' sconosciuta") + QStringLiteral("\r\n(qual. ") +
                   t.Qualifica.trimmed() + QStringLiteral(").") +
                   QStringLiteral("\r\nIl codice INPDAP della qualifica si imposta nella tabella delle qualifiche "
                                  "(funzione 5 del menu): F1 sul codice ne mostra l'elenco."));
            return false;
        }
        if (!assegno && PagamentoSuConto(t.Pagamento) && !SubIBAN::ControllaCoordinateBancarie(t.NumeroConto)) {
            Errore(QStringLiteral("Controllare il numero del C/C di ") + NomeCompleto(t.Cognome, t.Nome) + QLatin1Char('\n') +
                   QStringLiteral("per le operazioni di accredito bancario diretto"));
            return false;
        }
    }
    return true;
}

namespace {

// Exact comparison: an empty or missing letter or a lower-case one is a
// fault, and only a new send can mend it.
bool MarcatoriGuasti(const PeriodoInviato& p) {
    const bool s2Buono = p.S2 == QLatin1String("A") || p.S2 == QLatin1String("P");
    const bool s3Buono = p.S3 == QLatin1String("N") || p.S3 == QLatin1String("S");
    return !s2Buono || !s3Buono;
}

bool ImportiFuoriTracciato(const PeriodoInviato& p) {
    return !ImportoNelTracciato(p.KD1) || !ImportoNelTracciato(p.KD2) || !ImportoNelTracciato(p.KD3) || !ImportoNelTracciato(p.KD4);
}

}  // namespace

bool ControllaPeriodiInviati() {
    PeriodiRaccolta propri;
    const PeriodiRaccolta& tutti = PeriodiDellaRaccolta(propri);
    if (!QualcheGuasto(tutti, MarcatoriGuasti)) return true;
    QString nomi;
    std::set<int> nominati;
    for (const auto& [kodip, p] : PeriodiPerDipendente(tutti)) {
        if (nominati.size() >= 5) break;
        if (!MarcatoriGuasti(*p) || nominati.count(kodip)) continue;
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
    const PeriodiRaccolta& tutti = PeriodiDellaRaccolta(propri);
    if (!QualcheGuasto(tutti, ImportiFuoriTracciato)) return true;
    for (const auto& [kodip, p] : PeriodiPerDipendente(tutti)) {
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
    record += TestoCampo(Dao::TestoDi(valore), w);
}

namespace {

QString TestoCampo(QString t, int larghezza) {
    const int w = std::max(larghezza, 0);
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
    return t;
}

}  // namespace

void ScriviTestataInvio(QIODevice& file, const QDate& oggi) {
    const DatiScuolaRecord& scuola = Ambiente::Corrente().DatiScuola;
    Record r(LunghezzaRecord1);
    r.Fisso("1");
    r.Testo(DataAAAAMMGG(oggi), 8);
    r.Testo(scuola.Meccanografico, 10);
    r.Testo(scuola.CodiceFiscale, 11);
    r.Testo(LeggiAlphaTGenerica(QStringLiteral("ViaScuo35")), 35);
    r.Testo(LeggiAlphaTGenerica(QStringLiteral("Catasto")), 4);
    r.Testo(LeggiAlphaTGenerica(QStringLiteral("NomeScuola")), 55);
    r.Testo(scuola.CodiceCAP, 5);
    r.Testo(LeggiAlphaTGenerica(QStringLiteral("Email")), 45);
    r.Testo(scuola.Prefisso + scuola.Telefono, 20);
    r.Testo(LeggiAlphaTGenerica(QStringLiteral("Pre2")) + LeggiAlphaTGenerica(QStringLiteral("Tel2")), 20);
    r.Testo(scuola.NomeSegretario, 40);
    r.Fisso("VRNL");
    r.Fisso("20080601");
    r.Scrivi(file, LunghezzaRecord1);
}

void ScriviRecordPercipiente(QIODevice& file, const TestataInviata& t, int& conta2) {
    ++conta2;
    const DatiScuolaRecord& scuola = Ambiente::Corrente().DatiScuola;

    // A settlement sent without period rows spans its header's period.
    QVariant inizio = t.DX1;
    QVariant fine = t.DX2;
    PeriodoComplessivo(t.Kodip, t.NumVox, inizio, fine);

    Record r(LunghezzaRecord2);
    r.Fisso("2");
    r.Testo(scuola.Meccanografico, 10);
    r.Testo(scuola.CodiceFiscale, 11);
    r.Fisso("         ");
    r.Fisso("00000000");
    r.Testo(t.CodiceFiscale, 16);
    r.Testo(t.Cognome, 26);
    r.Testo(t.Nome, 26);
    r.Testo(t.IndirizzoResidenza, 40);
    r.Testo(t.CittaResidenza, 36);
    r.Testo(t.CapResidenza, 5);
    r.Testo(t.CodiceComune ? *t.CodiceComune : CodiceIstatComune(t.CittaResidenza), 4);
    r.Testo(GruppoQualificaMiur(t.Qualifica), 6);
    r.Testo(CodiceCessazione(t.Kodip), 0);
    r.Fisso("D");
    r.Fisso(t.Nota == QLatin1String("A") ? "1" : "2");
    r.Data(inizio);
    r.Data(fine);
    r.Fisso("N");
    r.Fisso(" ");
    r.Fisso("0000000000");

    bool suConto = false;
    if (!ModoPagAssegno()) suConto = PagamentoSuConto(t.Pagamento);
    if (suConto) {
        r.Fisso(ContoPostale(t.NumeroConto) ? "P" : "B");
        r.Testo(TogliPunti(t.NumeroConto), 0);
    } else {
        r.Fisso("A");
        r.Fisso("                      ");
    }
    r.Porta(266);
    // A header without any CCA value counts as "not SI".
    if (t.CCA == QLatin1String("SI")) {
        r.Fisso("S");
        // A text of a few letters is only cut or padded by the fixed-field
        // form, which reads a day or a zero time of day only in a longer
        // one.
        r.Caratteri((t.AreaSIDI.size() <= 6 ? t.AreaSIDI.left(5).leftJustified(5, QLatin1Char(' ')) : Libreria::CampoFisso(t.AreaSIDI, 5))
                        .toUpper());
    } else {
        r.Fisso("N");
    }
    r.Scrivi(file, LunghezzaRecord2);
}

void ScriviPeriodiServizio(QIODevice& file, const TestataInviata& t, int& conta3) {
    PeriodiInviati propri;
    for (const PeriodoInviato& p : PeriodiDi(t.Kodip, t.NumVox, propri)) {
        Record r(LunghezzaRecord3);
        r.Fisso("3");
        r.Data(p.DX1);
        r.Data(p.DX2);
        r.OreEClasse(p.Ore, static_cast<int>(p.KB1));
        // The markers were checked to be one letter each; a width of 1
        // keeps the layout whatever they hold.
        r.Testo(p.S2, 1);
        r.Testo(p.S3, 1);
        r.Importo(p.KD1);
        r.Importo(p.KD2);
        r.Importo(p.KD3);
        r.Importo(0);
        r.Importo(p.KD4);
        r.Scrivi(file, LunghezzaRecord3);
        ++conta3;
    }
}

void ScriviRecordCoda(QIODevice& file, int conta2, int conta3, int conta) {
    auto conteggio = [](int n) { return QString::number(n).rightJustified(6, QLatin1Char('0')).right(6); };
    Record r(LunghezzaRecord9);
    r.Fisso("9");
    r.Fisso("000001");
    r.Testo(conteggio(conta2), 6);
    r.Testo(conteggio(conta3), 6);
    r.Testo(conteggio(conta), 6);
    r.Scrivi(file, LunghezzaRecord9);
}

// ---- Field forms -----------------------------------------------------------

QString DataAAAAMMGG(const QVariant& data) {
    // The archives' own form, "yyyy-MM-dd", read without the general date
    // reader: the file writes a few of them per settlement.
    if (data.typeId() == QMetaType::QString) {
        const QString t = data.toString();
        int a = 0, m = 0, g = 0;
        if (GiornoIso(t, a, m, g)) return QDate::isValid(a, m, g) ? t.left(4) + t.mid(5, 2) + t.mid(8, 2) : QString();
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

QString ImportoCentesimi(double importo) { return QString::number(Centesimi(importo)).rightJustified(10, QLatin1Char('0')); }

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

}  // namespace ProduzioneDisco
