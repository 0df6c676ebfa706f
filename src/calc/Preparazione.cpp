#include "calc/Preparazione.h"

#include "calc/ModuloImporti.h"
#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/ZEF.h"
#include "platform/DaoDiretto.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "staff/DSINPS_86_88Gruppi.h"
#include "staff/DataTesto.h"
#include "staff/EstrazioneLIQ.h"
#include "staff/FamiglieLavoro.h"
#include "staff/GESAR.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>

namespace Preparazione {

namespace {

const QString kMese = QStringLiteral("Mese");
const QString kAssenza = QStringLiteral("Assenza");
const QString kPX08 = QStringLiteral("PX08");
const QString kPX08b = QStringLiteral("PX08b");
const QString kInvio = QStringLiteral("Invio");
const QString kRetr = QStringLiteral("Retr");
const QString kXX = QStringLiteral("XX");
const QString kSB = QStringLiteral("SB");
const QString kAA = QStringLiteral("AA");
const QString kUnico = QStringLiteral("UNICO");
// An empty text, as distinct from a column left NULL.
const QString kVuoto = QStringLiteral("");
constexpr int kFamiglia = FamiglieLavoro::CasoCalcolo;

Dao::Database& Archivio(const std::unique_ptr<Dao::Database>& db, const char* nome) {
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("%1 not open").arg(QLatin1String(nome)));
    return *db;
}

QString Testo(const std::optional<QString>& t) { return t.value_or(QString()); }

// Rows in order of start; rows that start on the same day stay in the order
// they were written, as a selection ordered by start gives them.
void OrdinaPerInizio(std::vector<RigaLIQ>& righe) {
    std::stable_sort(righe.begin(), righe.end(), [](const RigaLIQ& a, const RigaLIQ& b) { return a.DX1 < b.DX1; });
}

// The calendar-month pieces of a span: the first from the start, each
// next one from the first of the following month, each ending on its
// month's last day or on the span's end.
template <typename F>
void PerMese(QDate inizio, const QDate& fine, F&& pezzo) {
    while (inizio.isValid() && inizio <= fine) {
        const QDate ultimo = EstrazioneLIQ::UltimoGiornoMese(inizio);
        pezzo(inizio, std::min(ultimo, fine));
        inizio = EstrazioneLIQ::PrimoGiornoMese(inizio, QStringLiteral("SUCC"));
    }
}

int Mese(const QDate& d) { return d.year() * 12 + d.month() - 1; }

// A day total written into a 16-bit column: to the nearest whole number,
// halves to even.
int InteroColonna(double x) { return static_cast<int>(std::nearbyint(x)); }

[[noreturn]] void SenzaQualifica(const RigaLIQ& mese) {
    throw DatoMancante(
        Dao::ErrNessunRecordCorrente,
        QStringLiteral("Il servizio dal %1 al %2 non ha la qualifica: senza la qualifica non si conosce l'orario "
                       "settimanale di riferimento e le ore non possono essere ripartite.")
            .arg(DataTesto::Italiana(mese.DX1), DataTesto::Italiana(mese.DX2)));
}

void Scrivi(TabellaLIQ& t, std::vector<RigaLIQ>& righe) {
    for (RigaLIQ& r : righe) t.Aggiungi(r);
}

}  // namespace

// ---------------------------------------------------------------------------
// Lookups

int Parametri::ClasseOraria(const QString& qualifica) {
    auto it = classi_.find(qualifica);
    if (it == classi_.end()) it = classi_.emplace(qualifica, GESAR::OreSettimanaliQualifica(*userDB_, qualifica)).first;
    return it->second;
}

bool Parametri::Gruppo6(const QString& qualifica) {
    auto it = gruppo6_.find(qualifica);
    if (it == gruppo6_.end()) it = gruppo6_.emplace(qualifica, DSINPS_86_88::QualificaGruppo6(*userDB_, qualifica)).first;
    return it->second;
}

// The base pay of a month depends on the month only through the pay rule
// in force, so months under the same rule share one answer.
double Parametri::RetribuzioneTabellare(const QDate& data, const QString& livello, int fascia) {
    if (!data.isValid()) return ModuloImporti::RetribuzioneTabellare(*userDB_, data, livello, fascia);
    const auto chiave = std::make_tuple(static_cast<const void*>(&ModuloImporti::RegolaDelMese(data.year(), data.month())),
                                        livello, fascia);
    auto it = retribuzioni_.find(chiave);
    if (it == retribuzioni_.end())
        it = retribuzioni_.emplace(chiave, ModuloImporti::RetribuzioneTabellare(*userDB_, data, livello, fascia)).first;
    return it->second;
}

// The IIS is one amount per level up to 2002, and nothing after.
double Parametri::ImportoIIS(const QDate& data, const QString& livello) {
    if (!data.isValid() || data.year() >= 2003) return ModuloImporti::ImportoIIS(*userDB_, data, livello);
    auto it = iis_.find(livello);
    if (it == iis_.end()) it = iis_.emplace(livello, ModuloImporti::ImportoIIS(*userDB_, data, livello)).first;
    return it->second;
}

// The KD3 amount is one per year, but for 2018, whose amounts change in
// March.
double Parametri::ImportoCIA(const QDate& data, const QString& qualifica, const QString& livello, int fascia) {
    if (!data.isValid()) return ModuloImporti::ImportoCIA(*userDB_, data, qualifica, livello, fascia);
    const auto chiave = std::make_tuple(data.year(), data.year() == 2018 && data.month() >= 3, qualifica, livello, fascia);
    auto it = cia_.find(chiave);
    if (it == cia_.end()) it = cia_.emplace(chiave, ModuloImporti::ImportoCIA(*userDB_, data, qualifica, livello, fascia)).first;
    return it->second;
}

int FasciaAnzianita(double anni) {
    if (anni >= 35) return 35;
    if (anni >= 28) return 28;
    if (anni >= 21) return 21;
    if (anni >= 15) return 15;
    if (anni >= 9) return 9;
    if (anni >= 3) return 3;
    return 0;
}

// ---------------------------------------------------------------------------
// Driver

bool RilevazioneDati(int kodip, int numero) {
    Ambiente& env = Ambiente::Corrente();
    return RilevazioneDati(Archivio(env.UserDB, "User DataBase"), Archivio(env.DatabaseLIQ, "LIQ.mdb"), kodip, numero);
}

bool RilevazioneDati(Dao::Database& userDB, Dao::Database& dbLIQ, int numero) {
    return RilevazioneDati(userDB, dbLIQ, EstrazioneLIQ::PersonaDelCaso(dbLIQ), numero);
}

bool RilevazioneDati(Dao::Database& userDB, Dao::Database& dbLIQ, int kodip, int numero) {
    bool fallita = false;
    QString errore;
    {
        ZEF::AvvisoAutomatico avviso(QStringLiteral("ATTENDERE"), QStringLiteral("è in corso la fase di rilevazione dei dati!"));
        Sistema::DoEvents();
        try {
            Dao::InTransazione(dbLIQ, [&] {
                // Every row of an earlier preparation goes, and the person's
                // O.P. rows made from it; the rows of the school's lists stay
                // (their windows may be open).
                FamiglieLavoro::Svuota(dbLIQ, FamiglieLavoro::Lavoro::Preparazione);
                // The pay tables and qualifications are read by the dozen:
                // in one read transaction on the salary archive, not each
                // taking and dropping its lock.
                Dao::InLettura(userDB, [&] {
                    // Over a server the qualifications and pay-table rows
                    // the months are priced by come in one statement, and a
                    // row asked month after month is read once.
                    TabelleCollegate::LettureCondivise lettureCondivise;
                    Lavoro l(userDB, dbLIQ, kodip, numero);
                    CreaRigheMese(l);
                    std::set<QString> qualifiche;
                    std::vector<std::pair<QDate, QString>> livelli;
                    for (const RigaLIQ& m : l.mesi) {
                        if (m.S3 && qualifiche.insert(*m.S3).second)
                            lettureCondivise.Anticipa(QStringLiteral("XTabQual"), QStringLiteral("StCode1"), *m.S3);
                        livelli.emplace_back(m.DX1, Testo(m.S2));
                    }
                    ModuloImporti::AnticipaRighe(lettureCondivise, livelli);
                    CreaRigheAssenza(l);
                    ClassificaMesi(l);
                    CalcolaImportiMese(l);
                    CalcolaRateoTredicesima(l.mesi);
                    Scrivi(l.scrittura, l.mesi);
                    Scrivi(l.scrittura, l.assenze);
                    ElaboraMesi(l);
                });
            });
        } catch (const Dao::DaoError& e) {
            fallita = true;
            errore = Dao::MotivoPerUfficio(e);
        }
    }
    if (!fallita) return true;
    Sistema::MsgBox(QStringLiteral("Impossibile preparare la liquidazione n. %1.\n\n%2").arg(numero).arg(errore),
                    Sistema::Pulsanti::OK, QStringLiteral("ERRORE"), Sistema::Icona::Errore);
    return false;
}

void CreaRigheMese(Lavoro& l) {
    TabellaLIQ t(l.dbLIQ);
    const auto testata = t.Prima(EstrazioneLIQ::FiltroTestata(l.kodip, l.numero));
    if (!testata || !testata->DX1.isValid() || !testata->DX2.isValid())
        throw DatoMancante(Dao::ErrNessunRecordCorrente,
                           QStringLiteral("Manca la testata della liquidazione n. %1: ripetere la scelta della liquidazione.")
                               .arg(l.numero));
    const QDate inizioLiq = testata->DX1, fineLiq = testata->DX2;

    const auto servizi = t.Seleziona(FamiglieLavoro::Liquidazioni(l.kodip, QStringLiteral("Serv")).numVox(l.numero),
                                     TabellaLIQ::Ordine{QStringLiteral("DX1")});
    for (const RigaLIQ& s : servizi) {
        if (!s.DX1.isValid() || !s.DX2.isValid()) continue;
        // A service that touches the settlement on one day takes part.
        if (s.DX1 > fineLiq || s.DX2 < inizioLiq) continue;
        PerMese(std::max(s.DX1, inizioLiq), std::min(s.DX2, fineLiq), [&](const QDate& dal, const QDate& al) {
            RigaLIQ m;
            m.FLIK = kFamiglia;
            m.TREK = kMese;
            m.NumVox = l.numero;
            m.DX1 = dal;
            m.DX2 = al;
            m.Ore = s.Ore;
            m.KD1 = s.KD1;
            m.KD2 = s.KD2;
            m.KD3 = s.KD3;
            m.KD5 = s.KD5;
            m.KD6 = s.KD6;
            m.S2 = s.S2;
            m.S3 = s.S3;
            m.Nota = kVuoto;
            l.mesi.push_back(std::move(m));
        });
    }
}

void CreaRigheAssenza(Lavoro& l) {
    if (l.mesi.empty()) return;
    // The span of the months: from the first month row's start to the
    // latest end (concurrent services may end in any order within the last
    // month).
    QDate inizio = l.mesi.front().DX1, fine = l.mesi.front().DX2;
    for (const RigaLIQ& m : l.mesi) {
        inizio = std::min(inizio, m.DX1);
        fine = std::max(fine, m.DX2);
    }

    TabellaLIQ t(l.dbLIQ);
    for (const RigaLIQ& a : t.Seleziona(FamiglieLavoro::Liquidazioni(l.kodip, QStringLiteral("Ass")))) {
        if (!a.DX1.isValid()) continue;
        const QDate fineAssenza = a.DX2.isValid() ? a.DX2 : a.DX1;
        PerMese(std::max(a.DX1, inizio), std::min(fineAssenza, fine), [&](const QDate& dal, const QDate& al) {
            RigaLIQ r;
            r.FLIK = kFamiglia;
            r.TREK = kAssenza;
            r.NumVox = l.numero;
            r.DX1 = dal;
            r.DX2 = al;
            r.S1 = a.S1;
            l.assenze.push_back(std::move(r));
        });
    }
}

void ClassificaMesi(Lavoro& l) {
    for (RigaLIQ& m : l.mesi) {
        const QString qualifica = Testo(m.S3);
        // Without a qualification the day stage would have no hours class to
        // divide by: say so now, in words the office can act on.
        if (l.parametri.ClasseOraria(qualifica) == 0) SenzaQualifica(m);
        m.S4 = l.parametri.Gruppo6(qualifica) ? kSB : kXX;
    }
}

void CalcolaImportiMese(Lavoro& l) {
    for (RigaLIQ& m : l.mesi) {
        if (Testo(m.Nota) == kAA) continue;
        const int fascia = FasciaAnzianita(m.KD5);
        const QString livello = Testo(m.S2);
        double base = l.parametri.RetribuzioneTabellare(m.DX1, livello, fascia);
        const double iis = l.parametri.ImportoIIS(m.DX1, livello);
        const double cia = l.parametri.ImportoCIA(m.DX1, Testo(m.S3), livello, fascia);
        if (m.KD6 != 0) base = m.KD6;
        m.KD1 = Libreria::Arrotonda2(base);
        m.KD2 = iis;
        m.KD3 = Libreria::Arrotonda2(cia);
    }
}

void CalcolaRateoTredicesima(std::vector<RigaLIQ>& mesi) {
    // The latest month row of each year: the greatest start, the first
    // written among equal starts.
    std::map<int, const RigaLIQ*> ultimo;
    for (const RigaLIQ& m : mesi) {
        auto& u = ultimo[m.DX1.year()];
        if (!u || m.DX1 > u->DX1) u = &m;
    }
    std::vector<double> quote;
    quote.reserve(mesi.size());
    for (const RigaLIQ& m : mesi) {
        const RigaLIQ& da = Testo(m.S4) == kXX ? *ultimo[m.DX1.year()] : m;
        quote.push_back(Libreria::Arrotonda2(da.KD1 + da.KD2) / 12);
    }
    for (size_t i = 0; i < mesi.size(); ++i) mesi[i].KD4 = quote[i];
}

void ElaboraMesi(Lavoro& l) {
    if (l.mesi.empty()) return;
    // Every calendar month that has month rows, in order: a month without
    // service between two served ones is passed over, not the end.
    std::map<int, std::vector<RigaLIQ>> perMese, assenzePerMese;
    for (const RigaLIQ& m : l.mesi) perMese[Mese(m.DX1)].push_back(m);
    for (const RigaLIQ& a : l.assenze) assenzePerMese[Mese(a.DX1)].push_back(a);

    const std::vector<RigaLIQ> nessuna;
    const ClasseQualifica classe = [&](const QString& q) { return l.parametri.ClasseOraria(q); };
    for (auto& [mese, righe] : perMese) {
        Sistema::DoEvents();
        OrdinaPerInizio(righe);
        auto a = assenzePerMese.find(mese);
        if (a != assenzePerMese.end()) OrdinaPerInizio(a->second);
        std::vector<RigaLIQ> px08 = CreaRighePX08(righe, a != assenzePerMese.end() ? a->second : nessuna, classe);
        ScegliRipartizione(px08);
        std::vector<RigaLIQ> uscita = ScegliAggregazione(l.numero, px08);
        Scrivi(l.scrittura, uscita);
    }
}

// ---------------------------------------------------------------------------
// Day table

namespace {

struct Voce {
    double ore = 0;
    std::array<double, 4> importi{};
    QString codiceGiorno;
    int classe = 0;
    bool limitata = false;
};

struct Giorno {
    QDate data;   // null while no month row covers the day
    std::vector<Voce> voci;
    double totale = 0;
    QString codiceAssenza;
    QString segnoAssenza;
};

bool ClasseLimitata(int classe) { return classe == 18 || classe == 24 || classe == 25 || classe == 30; }

// The most hours a day may total for an entry of the class. Class 18 may
// reach 24: the hours above 18 are paid as extra hours.
double LimiteClasse(int classe) {
    switch (classe) {
        case 18:
        case 24: return 24;
        case 25: return 25;
        case 30: return 30;
        default: return std::numeric_limits<double>::infinity();
    }
}

}  // namespace

std::vector<RigaLIQ> CreaRighePX08(const std::vector<RigaLIQ>& mesi, const std::vector<RigaLIQ>& assenze,
                                   const ClasseQualifica& classe) {
    std::vector<RigaLIQ> righe;
    if (mesi.empty()) return righe;
    const QDate riferimento = mesi.front().DX1;
    const QDate fineMese = EstrazioneLIQ::UltimoGiornoMese(riferimento);

    std::array<Giorno, 32> giorni;   // by day number 1 to 31
    bool controlloMisto = false;

    for (const RigaLIQ& m : mesi) {
        if (!m.DX1.isValid() || !m.DX2.isValid()) continue;
        const int c = classe(Testo(m.S3));
        if (c == 0) SenzaQualifica(m);
        const QDate ultimo = std::min(m.DX2, EstrazioneLIQ::UltimoGiornoMese(m.DX1));
        // The days stay inside one month: the day number just counts on.
        int giorno = m.DX1.day();
        for (QDate d = m.DX1; d <= ultimo; d = d.addDays(1), ++giorno) {
            Giorno& g = giorni[static_cast<size_t>(giorno)];
            g.data = d;
            Voce v;
            v.ore = m.Ore;
            v.importi = {m.KD1, m.KD2, m.KD3, m.KD4};
            v.codiceGiorno = Testo(m.S4);
            v.classe = c;
            v.limitata = ClasseLimitata(c);
            if (c == 24 || c == 25) controlloMisto = true;
            g.totale += m.Ore;
            g.voci.push_back(std::move(v));
        }
    }

    // Absence days of the month; a later absence overwrites the code of an
    // earlier one. A code "0" marks nothing.
    for (const RigaLIQ& a : assenze) {
        if (!a.S1 || *a.S1 == QLatin1String("0")) continue;
        if (!a.DX1.isValid() || Mese(a.DX1) != Mese(riferimento)) continue;
        const QDate ultimo = std::min(a.DX2.isValid() ? a.DX2 : a.DX1, fineMese);
        int giorno = a.DX1.day();
        for (QDate d = a.DX1; d <= ultimo; d = d.addDays(1), ++giorno) {
            giorni[static_cast<size_t>(giorno)].segnoAssenza = kAA;
            giorni[static_cast<size_t>(giorno)].codiceAssenza = *a.S1;
        }
    }

    // Classes 24 and 25 on one day are one regime: when a day's leading
    // capped entries mix them, its entries are all read as class 24.
    if (controlloMisto) {
        for (Giorno& g : giorni) {
            int riferimentoClasse = 0;
            for (size_t k = 0; k < g.voci.size(); ++k) {
                const Voce& v = g.voci[k];
                if (!v.limitata || (v.classe != 24 && v.classe != 25)) break;
                if (k == 0) {
                    riferimentoClasse = v.classe;
                } else if (v.classe != riferimentoClasse) {
                    for (Voce& w : g.voci) {
                        if (w.classe == 0) break;
                        w.classe = 24;
                    }
                    break;
                }
            }
        }
    }

    // Hours cap: passes over the leading capped entries, each taking an hour
    // off while the day total is above the entry's class limit.
    for (Giorno& g : giorni) {
        if (!g.data.isValid()) continue;
        bool abbassato = true;
        while (abbassato) {
            abbassato = false;
            for (Voce& v : g.voci) {
                if (!v.limitata || v.ore <= 0 || g.totale <= LimiteClasse(v.classe)) break;
                v.ore -= 1;
                g.totale -= 1;
                abbassato = true;
            }
        }
    }

    size_t voci = 0;
    for (const Giorno& g : giorni) voci += g.voci.size();
    righe.reserve(voci);
    for (const Giorno& g : giorni) {
        if (!g.data.isValid()) continue;
        for (const Voce& v : g.voci) {
            // An entry without hours has nothing to share; the entries after
            // it still do.
            if (v.ore <= 0) continue;
            RigaLIQ r;
            r.FLIK = kFamiglia;
            r.TREK = kPX08;
            r.DX1 = g.data;
            r.Ore = v.ore;
            r.KD1 = v.importi[0];
            r.KD2 = v.importi[1];
            r.KD3 = v.importi[2];
            r.KD4 = v.importi[3];
            r.KB1 = v.classe;
            r.KB2 = InteroColonna(g.totale);
            r.Nota = g.segnoAssenza.isEmpty() ? kVuoto : g.segnoAssenza;
            r.S1 = g.codiceAssenza.isEmpty() ? kVuoto : g.codiceAssenza;
            r.S4 = v.codiceGiorno;
            righe.push_back(std::move(r));
        }
    }
    return righe;
}

// ---------------------------------------------------------------------------
// Prorating

void ScegliRipartizione(std::vector<RigaLIQ>& px08) {
    if (px08.empty()) return;
    const RigaLIQ& primo = px08.front();
    bool uniforme = true;
    for (size_t i = 0; i < px08.size() && uniforme; ++i) {
        const RigaLIQ& r = px08[i];
        // Exact comparisons of the stored values: a month is uniform only
        // when nothing at all changes along it.
        if (r.Ore != primo.Ore || static_cast<double>(r.KB2) != r.Ore || r.KD1 != primo.KD1 ||
            Testo(r.S4) != Testo(primo.S4) || Testo(r.Nota) == kAA || (i > 0 && r.DX1 == primo.DX1))
            uniforme = false;
    }
    if (uniforme) RipartizioneUnica(px08);
    else RipartizioneGiornaliera(px08);
}

void RipartizioneGiornaliera(std::vector<RigaLIQ>& px08) {
    if (px08.empty()) return;
    const bool febbraio = px08.front().DX1.month() == 2;
    // The distinct days of the rows, and of the rows with day code "XX".
    std::vector<qint64> giorni, giorniXX;
    giorni.reserve(px08.size());
    giorniXX.reserve(px08.size());
    bool assenze = false;
    for (const RigaLIQ& r : px08) {
        giorni.push_back(r.DX1.toJulianDay());
        if (Testo(r.S4) == kXX) giorniXX.push_back(r.DX1.toJulianDay());
        if (Testo(r.Nota) == kAA) assenze = true;
    }
    const auto distinti = [](std::vector<qint64>& v) {
        std::sort(v.begin(), v.end());
        return static_cast<int>(std::unique(v.begin(), v.end()) - v.begin());
    };
    // A February with an absence counts as a 30-day month.
    const int nGiorni = distinti(giorni);
    const double d = febbraio && assenze ? 30.0 : static_cast<double>(nGiorni);
    const int xx = distinti(giorniXX);
    const bool tredicesimaDovuta = xx > 15 || (xx == 15 && febbraio);

    for (RigaLIQ& r : px08) {
        const double c = r.KB1;
        const double h = r.Ore;
        const bool oltre18 = r.KB1 == 18 && h > 18;
        const QString codice = Testo(r.S4);
        const double kd1 = r.KD1 / d / c * h;
        const double kd2 = oltre18 ? r.KD2 / d : r.KD2 / d / c * h;
        double kd3 = oltre18 ? r.KD3 / d : r.KD3 / d / c * h;
        double kd4 = r.KD4;
        if (codice == kSB) {
            kd3 = 0;
            kd4 = (kd1 + kd2) / 12;
        } else if (codice == kXX) {
            kd4 = tredicesimaDovuta ? r.KD4 / d / c * h : 0;
        }
        r.KD1 = kd1;
        r.KD2 = kd2;
        r.KD3 = kd3;
        r.KD4 = kd4;
    }
}

void RipartizioneUnica(std::vector<RigaLIQ>& px08) {
    if (px08.empty()) return;
    // Only the first row carries the month's amounts, scaled by hours over
    // class; the others carry nothing.
    RigaLIQ& r = px08.front();
    const double c = r.KB1;
    const double h = r.Ore;
    const bool oltre18 = r.KB1 == 18 && h > 18;
    const double kd1 = oltre18 ? r.KD1 + (r.KD1 + r.KD2) / 18 * (h - 18) : r.KD1 / c * h;
    const double kd2 = oltre18 ? r.KD2 : r.KD2 / c * h;
    double kd3 = 0;
    if (Testo(r.S4) == kXX) kd3 = h >= c ? r.KD3 : r.KD3 / c * h;
    const double kd4 = r.KD4 / c * h;
    r.KD1 = kd1;
    r.KD2 = kd2;
    r.KD3 = kd3;
    r.KD4 = kd4;
    r.S1 = kUnico;
    for (size_t i = 1; i < px08.size(); ++i) px08[i].KD1 = px08[i].KD2 = px08[i].KD3 = px08[i].KD4 = 0;
}

// ---------------------------------------------------------------------------
// Aggregation

namespace {

// The running day or period of the aggregation.
struct Corrente {
    QDate primo, ultimo;
    double ore = 0;
    int classe = 0;
    std::array<double, 4> importi{};
    QString segno, codice, s2, s3;
};

void Somma(std::array<double, 4>& a, const RigaLIQ& r) {
    a[0] += r.KD1;
    a[1] += r.KD2;
    a[2] += r.KD3;
    a[3] += r.KD4;
}

void Importi(RigaLIQ& r, const std::array<double, 4>& a) {
    r.KD1 = Libreria::Arrotonda2(a[0]);
    r.KD2 = Libreria::Arrotonda2(a[1]);
    r.KD3 = Libreria::Arrotonda2(a[2]);
    r.KD4 = Libreria::Arrotonda2(a[3]);
}

RigaLIQ Riga(int numero, const QString& tipo) {
    RigaLIQ r;
    r.FLIK = kFamiglia;
    r.NumVox = numero;
    r.TREK = tipo;
    return r;
}

}  // namespace

std::vector<RigaLIQ> ScegliAggregazione(int numero, const std::vector<RigaLIQ>& px08) {
    if (px08.empty()) return {};
    if (Testo(px08.front().S1) == kUnico) return AggregaRigheUnico(numero, px08);
    return AggregaRighePX08(numero, px08);
}

std::vector<RigaLIQ> AggregaRighePX08(int numero, const std::vector<RigaLIQ>& px08) {
    std::vector<RigaLIQ> uscita;
    if (px08.empty()) return uscita;

    // Days: one row per day with the day's hours and amounts summed; an
    // absence day's amounts are not counted.
    std::vector<RigaLIQ> giorni;
    giorni.reserve(px08.size());
    Corrente g;
    auto chiudiGiorno = [&] {
        if (!g.primo.isValid()) return;
        RigaLIQ b = Riga(numero, kPX08b);
        b.DX1 = g.primo;
        b.Ore = g.ore;
        b.KD1 = g.importi[0];
        b.KD2 = g.importi[1];
        b.KD3 = g.importi[2];
        b.KD4 = g.importi[3];
        b.KB1 = g.classe;
        b.Nota = g.segno;
        b.S1 = g.codice;
        giorni.push_back(std::move(b));
    };
    for (const RigaLIQ& r : px08) {
        if (!g.primo.isValid() || r.DX1 != g.primo) {
            chiudiGiorno();
            g = Corrente{};
            g.primo = r.DX1;
            g.classe = r.KB1;
            g.segno = Testo(r.Nota);
            g.codice = Testo(r.S1);
        }
        g.ore += r.Ore;
        if (g.segno != kAA) Somma(g.importi, r);
    }
    chiudiGiorno();

    // Periods: consecutive days with the same hours and the same presence
    // or absence. Days without rows in between do not break a period.
    std::vector<RigaLIQ> periodi;
    Corrente p;
    auto chiudiPeriodo = [&] {
        if (!p.primo.isValid()) return;
        RigaLIQ i = Riga(numero, kInvio);
        i.DX1 = p.primo;
        i.DX2 = p.ultimo;
        i.Ore = p.ore;
        i.KB1 = p.classe;
        Importi(i, p.importi);
        i.Nota = p.segno;
        i.S1 = p.codice;
        i.S2 = p.s2;
        i.S3 = p.s3;
        periodi.push_back(std::move(i));
    };
    for (const RigaLIQ& b : giorni) {
        const QString segno = Testo(b.Nota);
        if (!p.primo.isValid() || b.Ore != p.ore || segno != p.segno) {
            chiudiPeriodo();
            p = Corrente{};
            p.primo = b.DX1;
            p.ore = b.Ore;
            p.classe = b.KB1;
            p.segno = segno;
            p.codice = Testo(b.S1);
            const bool assente = segno == kAA;
            p.s2 = assente ? QStringLiteral("A") : QStringLiteral("P");
            p.s3 = assente ? QStringLiteral("N") : QStringLiteral("S");
        }
        p.ultimo = b.DX1;
        if (p.segno != kAA) Somma(p.importi, b);
    }
    chiudiPeriodo();

    // The month summary: the periods' amounts summed cent by cent; hours
    // and class only when every period has the same.
    Corrente m;
    const RigaLIQ& primo = periodi.front();
    m.primo = primo.DX1;
    m.ore = primo.Ore;
    m.classe = primo.KB1;
    m.codice = kVuoto;
    int giorniMese = 0;
    double giorniAssenza = 0;
    for (const RigaLIQ& i : periodi) {
        m.ultimo = i.DX2;
        m.importi[0] = Libreria::Arrotonda2(m.importi[0] + i.KD1);
        m.importi[1] = Libreria::Arrotonda2(m.importi[1] + i.KD2);
        m.importi[2] = Libreria::Arrotonda2(m.importi[2] + i.KD3);
        m.importi[3] = Libreria::Arrotonda2(m.importi[3] + i.KD4);
        if (m.ore != 0 && i.Ore != m.ore) m.ore = 0;
        if (m.classe != 0 && i.KB1 != m.classe) {
            m.ore = 0;
            m.classe = 0;
        }
        giorniMese = static_cast<int>(DataTesto::Giorni(m.primo, m.ultimo)) + 1;
        if (Testo(i.Nota) == kAA) {
            giorniAssenza += static_cast<double>(DataTesto::Giorni(i.DX1, i.DX2) + 1);
            if (m.codice.isEmpty()) m.codice = Testo(i.S1);
        }
    }

    RigaLIQ retr = Riga(numero, kRetr);
    retr.DX1 = m.primo;
    retr.DX2 = m.ultimo;
    retr.Ore = m.ore;
    Importi(retr, m.importi);
    retr.KD6 = giorniAssenza;
    retr.KB1 = m.classe;
    retr.KB2 = giorniMese;
    retr.S1 = m.codice.isEmpty() ? kVuoto : m.codice;
    retr.Nota = QStringLiteral("+OP");
    retr.S2 = kVuoto;
    retr.S3 = kVuoto;

    uscita = std::move(periodi);
    uscita.push_back(std::move(retr));
    return uscita;
}

std::vector<RigaLIQ> AggregaRigheUnico(int numero, const std::vector<RigaLIQ>& px08) {
    if (px08.empty()) return {};
    const RigaLIQ& primo = px08.front();
    const QDate ultimo = px08.back().DX1;

    RigaLIQ i = Riga(numero, kInvio);
    i.DX1 = primo.DX1;
    i.DX2 = ultimo;
    i.Ore = primo.Ore;
    i.KB1 = primo.KB1;
    Importi(i, {primo.KD1, primo.KD2, primo.KD3, primo.KD4});
    i.Nota = kVuoto;
    i.S1 = kVuoto;
    i.S2 = QStringLiteral("P");
    i.S3 = QStringLiteral("S");

    RigaLIQ retr = Riga(numero, kRetr);
    retr.DX1 = i.DX1;
    retr.DX2 = i.DX2;
    retr.Ore = i.Ore;
    retr.KB1 = i.KB1;
    retr.KD1 = i.KD1;
    retr.KD2 = i.KD2;
    retr.KD3 = i.KD3;
    retr.KD4 = i.KD4;
    retr.KB2 = static_cast<int>(DataTesto::Giorni(i.DX1, ultimo)) + 1;
    retr.S1 = kVuoto;
    retr.Nota = QStringLiteral("+OP");
    retr.S2 = kVuoto;
    retr.S3 = kVuoto;
    return {i, retr};
}

}  // namespace Preparazione
