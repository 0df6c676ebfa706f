// The school-wide calendars of the DS 86/88 form: the days of suspended
// school activity (mask 22) and the national holidays (mask 24), their
// rows in LIQ, the creation of the form year's holidays and Easter Monday.
//
// Every computer of the office edits the same two calendars. A save takes
// the one save road (RigheCaricate) under the lock of its pseudo staff
// code: it is refused when the calendar changed since the grid was filled,
// and otherwise rewrites only the rows its lines changed, so a day another
// computer added is never lost nor a removed one brought back; the form
// year's holidays are made once however many computers open mask 24 first.
#include "inps/DSINPS_86_88.h"

#include "frame/MSS.h"
#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "masks/Customs.h"
#include "masks/Mask.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "staff/DataTesto.h"
#include "staff/RigheCaricate.h"
#include "staff/TabellaLIQ.h"

#include <vector>

namespace DSINPS_86_88 {

int KodipFestivita = 20000 + AnnoCalendario;

namespace {

const QString kTrekCalendario = QStringLiteral("SOS");
// The grid's letter: its cells are "A01/1" and so on.
constexpr QChar kGriglia = u'A';

TabellaLIQ::Filtro righeDelCodice(int kodip) { return TabellaLIQ::Filtro().kodip(kodip).trek(kTrekCalendario); }

QString testo(const Mask& m, const QString& campo) { return Mask::ValueText(m.StrFast(campo)); }

// The stored rows of the code by first day (rows with the same first day
// in table order, so the split between shown and not shown is stable).
std::vector<RigaLIQ> righeSOSPerData(Dao::Database& db, int kodip) {
    return TabellaLIQ(db).Seleziona(righeDelCodice(kodip), TabellaLIQ::Ordine::Per(QStringLiteral("DX1")));
}

// The calendar in the grid, each line remembering its row, with what a
// save compares with: both read in one state of the archive.
void caricaGriglia(Mask& m, int kodip) {
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    RigheCaricate& caricate = RigheCaricate::Di(m);
    caricate.Inizia(kodip, {kTrekCalendario});
    caricate.Descrivi(kodip == KodipSospensioni ? QStringLiteral("le giornate di sospensione didattica")
                                                : QStringLiteral("le festivita' nazionali"));
    size_t registrate = 0;
    caricate.Carica(db, [&] {
        const auto righe = righeSOSPerData(db, kodip);
        registrate = righe.size();
        for (int k = 1; k <= RigheCalendario && k <= static_cast<int>(righe.size()); ++k) {
            const RigaLIQ& r = righe[static_cast<size_t>(k - 1)];
            m.SetStrFast(CampoCalendario(k, 1), DataTesto::Italiana(r.DX1));
            m.SetStrFast(CampoCalendario(k, 2), DataTesto::Italiana(r.DX2));
            m.SetStrFast(CampoCalendario(k, 4), TestoOVuoto(r.Nota));
            caricate.Mostra(m, kGriglia, k, r, {1, 2, 4});
        }
    });
    m.SetPage(1);
    Libreria::DisegnaCorniceRefresh(m);

    if (registrate > static_cast<size_t>(RigheCalendario))
        Sistema::MsgBox(QStringLiteral("L'archivio contiene %1 periodi, la maschera ne mostra %2.\n"
                                       "I periodi successivi non sono mostrati e restano registrati come sono.")
                            .arg(registrate)
                            .arg(RigheCalendario),
                        Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
}

// At the first wrong row of the grid (one date only, a text that is no
// date, the last day before the first, or two years) the reason, naming
// the row; "" when every row is right.
QString controllaGrigliaCalendario(const Mask& m) {
    for (int k = 1; k <= RigheCalendario; ++k) {
        const QString dal = testo(m, CampoCalendario(k, 1)).trimmed();
        const QString al = testo(m, CampoCalendario(k, 2)).trimmed();
        if (dal.isEmpty() && al.isEmpty()) continue;
        const QString riga = QStringLiteral("Riga %1: ").arg(k);
        if (dal.isEmpty() || al.isEmpty()) return riga + QStringLiteral("indicare sia il primo sia l'ultimo giorno del periodo.");
        const QDate d1 = DataTesto::Leggi(dal);
        const QDate d2 = DataTesto::Leggi(al);
        if (!d1.isValid()) return riga + QStringLiteral("\"%1\" non e' una data valida (gg/mm/aaaa).").arg(dal);
        if (!d2.isValid()) return riga + QStringLiteral("\"%1\" non e' una data valida (gg/mm/aaaa).").arg(al);
        if (DataTesto::Giorni(d1, d2) < 0) return riga + QStringLiteral("l'ultimo giorno precede il primo.");
        if (d1.year() != d2.year())
            return riga + QStringLiteral("il periodo deve restare in un solo anno: dividerlo in due righe.");
    }
    return QString();
}

void salvaGriglia(Mask& m, int kodip) {
    m.ExitError = false;
    const QString errore = controllaGrigliaCalendario(m);
    if (!errore.isEmpty()) {
        m.ExitError = true;
        Libreria::SuonoSbagliato();
        Sistema::MsgBox(errore + QStringLiteral("\nIl calendario non e' stato registrato."), Sistema::Pulsanti::OK,
                        QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
        return;
    }
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    RigheCaricate& caricate = RigheCaricate::Di(m);
    // Refused when another window or computer saved the calendar since the
    // grid was filled: this save would undo that one. A period keeps its
    // own row whatever was corrected in its line; rows the grid could not
    // show are never touched.
    const bool fatto = caricate.Registra(m, db, kodip, [&] {
        RigheCaricate::Scritture w = caricate.DallaGriglia(
            m, db, kGriglia, RigheCalendario, kodip, kTrekCalendario,
            [&](int k) { return !testo(m, CampoCalendario(k, 1)).trimmed().isEmpty(); },
            [&](const RigheCaricate::Linea& l, int k, RigaLIQ& r) {
                if (l.DaCelle({1})) r.DX1 = DataTesto::Leggi(testo(m, CampoCalendario(k, 1)).trimmed());
                if (l.DaCelle({2})) r.DX2 = DataTesto::Leggi(testo(m, CampoCalendario(k, 2)).trimmed());
                if (l.DaCelle({4})) r.Nota = testo(m, CampoCalendario(k, 4));
            });
        std::erase_if(w.eliminate, [&](const RigaLIQ& r) { return !caricate.Mostrata(r.rowid); });
        TabellaLIQ tab(db);
        RigheCaricate::Scrivi(tab, w);
    }, [&] {
        for (int k = 1; k <= RigheCalendario; ++k)
            for (const int c : {1, 2, 4}) m.SetStrFast(CampoCalendario(k, c), QString());
        caricaGriglia(m, kodip);
    });
    if (!fatto) return;
    Libreria::SuonoRegistra();
    MSS::Conferma(QStringLiteral("Sospensioni didattiche registrate."));
    m.Unload();
}

}  // namespace

QString CampoCalendario(int riga, int colonna) {
    return QStringLiteral("A%1/%2").arg(riga, 2, 10, QLatin1Char('0')).arg(colonna);
}

void CaricaSospensioni(Mask& maschera) {
    caricaGriglia(maschera, KodipSospensioni);
    maschera.SetLabel(QStringLiteral("ETIK1"),
                      QStringLiteral("Elenco delle giornate di sospensione didattica durante l'anno %1").arg(AnnoCalendario));
}

void SalvaSospensioni(Mask& maschera) { salvaGriglia(maschera, KodipSospensioni); }

void Vuota459(Mask&) {}

void CaricaFestivita(Mask& maschera) {
    KodipFestivita = 20000 + AnnoCalendario;
    CreaFestivita();
    caricaGriglia(maschera, KodipFestivita);
    // The engine empties every named label when it loads a mask: the
    // heading is written here, as mask 22 writes its own.
    maschera.SetLabel(QStringLiteral("ETIK1"),
                      QStringLiteral("Festivita' nazionali del %1: una riga per festivita' o periodo festivo").arg(AnnoCalendario));
}

void SalvaFestivita(Mask& maschera) { salvaGriglia(maschera, KodipFestivita); }

void CreaFestivita() { CreaFestivita(Ambiente::Corrente().DBUtente()); }

void CreaFestivita(Dao::Database& userDB) {
    TabellaLIQ tab(userDB);
    const auto fatte = [&] {
        for (const RigaLIQ& r : tab.Seleziona(righeDelCodice(KodipFestivita)))
            if (r.DX1.isValid() && r.DX1.year() == AnnoCalendario) return true;
        return false;
    };
    // Most openings find them.
    if (fatte()) return;

    struct Festa {
        const char* giorno;   // "dd/mm/", the year follows; nullptr: Easter Monday
        const char* ultimo;
        const char* nome;
    };
    static const Festa kFeste[] = {
        {"01/01/", "01/01/", "Capodanno"},
        {"06/01/", "06/01/", "Epifania"},
        {"25/04/", "25/04/", "Anniversario della Liberazione"},
        {"01/05/", "01/05/", "Festa dei lavoratori"},
        {"15/08/", "15/08/", "Ferragosto"},
        {"01/11/", "01/11/", "Primo novembre"},
        {"25/12/", "26/12/", "Natale e Santo Stefano"},
        {nullptr, nullptr, "Lunedi' di Pasqua"},
        {"02/06/", "02/06/", "Festa della Repubblica"},
        {"08/12/", "08/12/", "Festa dell'Immacolata"},
    };
    const QString anno = QString::number(AnnoCalendario);
    Dao::InTransazione(userDB, [&] {
        // Two computers opening the holidays at once make them once: under
        // the calendar's lock, the one that waited finds them made.
        TabelleCollegate::BloccaRecord(userDB, QStringLiteral("Anagrafe"), KodipFestivita);
        if (fatte()) return;
        for (const Festa& f : kFeste) {
            RigaLIQ r;
            r.Kodip = KodipFestivita;
            r.TREK = kTrekCalendario;
            if (f.giorno) {
                r.DX1 = DataTesto::Leggi(QString::fromLatin1(f.giorno) + anno);
                r.DX2 = DataTesto::Leggi(QString::fromLatin1(f.ultimo) + anno);
            } else {
                r.DX1 = r.DX2 = DataTesto::Leggi(LunediPasqua(AnnoCalendario));
            }
            r.Nota = QString::fromLatin1(f.nome);
            tab.Aggiungi(r);
        }
    });
}

QString LunediPasqua(int anno) {
    struct Secolo {
        int da, a, M, N;
    };
    static const Secolo kSecoli[] = {{1583, 1699, 22, 2}, {1700, 1799, 23, 3}, {1800, 1899, 23, 4},
                                     {1900, 2099, 24, 5}, {2100, 2199, 24, 6}, {2200, 2299, 25, 0}};
    const Secolo* s = nullptr;
    for (const Secolo& c : kSecoli)
        if (anno >= c.da && anno <= c.a) s = &c;
    if (!s) return QString();

    const int a = anno % 19, b = anno % 4, c = anno % 7;
    const int d = (19 * a + s->M) % 30;
    const int e = (2 * b + 4 * c + 6 * d + s->N) % 7;
    QDate domenica = 22 + d + e > 31 ? QDate(anno, 4, d + e - 9) : QDate(anno, 3, 22 + d + e);
    if (d == 29 && e == 6) domenica = QDate(anno, 4, 19);
    else if (d == 28 && e == 6 && (11 * s->M + 11) % 30 < 19) domenica = QDate(anno, 4, 18);
    return DataTesto::Italiana(domenica.addDays(1));
}

void RegistraAzioniCalendari() {
    Customs::RegistraProcedura(457, CaricaSospensioni);
    Customs::RegistraProcedura(458, SalvaSospensioni);
    Customs::RegistraProcedura(459, Vuota459);
    Customs::RegistraProcedura(467, CaricaFestivita);
    Customs::RegistraProcedura(468, SalvaFestivita);
}

}  // namespace DSINPS_86_88
