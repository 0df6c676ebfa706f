#include "staff/EstrazioneLIQ.h"

#include "frame/Ambiente.h"
#include "platform/TabelleCollegate.h"
#include "staff/ModuloAssenze.h"
#include "staff/DataTesto.h"
#include "staff/FamiglieLavoro.h"

namespace EstrazioneLIQ {

namespace {

const QString kServ = QStringLiteral("Serv");
const QString kAss = QStringLiteral("Ass");
const QString kTestata = QStringLiteral("LIQ");
constexpr int kFamiglia = FamigliaLiquidazioni;
// The kind of elaboration of the payroll runs every selection reads.
constexpr int kElaborazioneCedolini = 77;

// Columns shared by the monthly and the competence selections. The run key
// is aliased: REK2 and Sviluppo both have a FLIK.
const QString kColonneSelezione = QStringLiteral(
    "SELECT REK2.FLIK AS FlikRun, REK2.AnnoCompetenza, REK2.MeseCompetenza, REK2.Descrizione, Sviluppo.* "
    "FROM REK2 INNER JOIN Sviluppo ON REK2.FLIK = Sviluppo.FLIK ");

// A run mark's kind as the LIQ table compares it (ASCII without regard to case).
bool TipoSegnoEstrazione(const QString& trek, QLatin1String tipo) {
    return trek.size() == tipo.size() && trek.compare(tipo, Qt::CaseInsensitive) == 0;
}

// The staff member's run marks, read on first use: the same answers as
// CedolinoEscluso, CedolinoCCA, AreaCedolino and CedolinoConVoce510 give
// run by run (the first AREA row of a run by row order, as AreaCedolino).
const Contesto::SegniCedolini& SegniCedoliniDi(Contesto& c) {
    if (c.segni) return *c.segni;
    Contesto::SegniCedolini s;
    for (auto rs = c.userDB.OpenSnapshot(QStringLiteral("SELECT FLIK, TREK, Nota FROM LIQ WHERE Kodip = ? ORDER BY rowid"), {c.kodip});
         !rs->Eof(); rs->MoveNext()) {
        const QVariant flik = rs->Campo(QStringLiteral("FLIK"));
        if (Dao::IsNull(flik)) continue;
        const int run = static_cast<int>(Dao::InteroDi(flik));
        const QString trek = rs->Testo(QStringLiteral("TREK"));
        if (TipoSegnoEstrazione(trek, QLatin1String("E"))) s.esclusi.insert(run);
        else if (TipoSegnoEstrazione(trek, QLatin1String("CCA"))) s.conCCA.insert(run);
        else if (TipoSegnoEstrazione(trek, QLatin1String("AREA"))) s.area.try_emplace(run, rs->Testo(QStringLiteral("Nota")));
    }
    for (auto rs = c.userDB.OpenSnapshot(QStringLiteral("SELECT DISTINCT FLIK FROM Sviluppo WHERE Kodip = ? AND NumVox = 510"), {c.kodip});
         !rs->Eof(); rs->MoveNext())
        if (!Dao::IsNull(rs->Campo(0))) s.conVoce510.insert(static_cast<int>(Dao::InteroDi(rs->Campo(0))));
    c.segni = std::move(s);
    return *c.segni;
}

bool EsclusoNellEstrazione(Contesto& c, int flik) { return SegniCedoliniDi(c).esclusi.count(flik) > 0; }

// Values every service row of a payroll run carries.
void ValoriCedolino(Contesto& c, int flik, int kb1, RigaLIQ& r) {
    const Contesto::SegniCedolini& s = SegniCedoliniDi(c);
    r.KB1 = kb1;
    r.S2 = c.livello;
    r.S3 = c.qualifica;
    r.CCA = s.conCCA.count(flik) ? QStringLiteral("SI") : QStringLiteral("NO");
    const auto area = s.area.find(flik);
    r.AreaSIDI = area == s.area.end() ? QString() : area->second;
}

// The first and last day of a competence month; null dates when the run
// names no real month.
bool MeseCompetenza(const Dao::Recordset& rs, QDate& inizio, QDate& fine) {
    const int anno = static_cast<int>(Dao::InteroDi(rs.Campo(QStringLiteral("AnnoCompetenza"))));
    const int mese = static_cast<int>(Dao::InteroDi(rs.Campo(QStringLiteral("MeseCompetenza"))));
    inizio = QDate(anno, mese, 1);
    if (!inizio.isValid()) return false;
    fine = UltimoGiornoMese(inizio);
    return true;
}

Dao::Database& Archivio(const std::unique_ptr<Dao::Database>& db, const char* nome) {
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("%1 not open").arg(QLatin1String(nome)));
    return *db;
}

}  // namespace

// ---------------------------------------------------------------------------

void EstraiServizi(int kodip, const QString& livello, const QString& qualifica) {
    Ambiente& env = Ambiente::Corrente();
    QDate decorrenza = DataTesto::Leggi(env.DataDecorrenzaLIQ);
    if (!decorrenza.isValid()) decorrenza = QDate(2000, 5, 30);
    EstraiServizi(Archivio(env.UserDB, "User DataBase"), Archivio(env.DatabaseLIQ, "LIQ.mdb"), kodip, livello, qualifica,
                  decorrenza);
}

void EstraiServizi(Dao::Database& userDB, Dao::Database& dbLIQ, int kodip, const QString& livello,
                   const QString& qualifica, const QDate& decorrenza) {
    Contesto c{userDB, dbLIQ, kodip, livello, qualifica, decorrenza, {}, {}, {}};
    // Over a server, the staff member's run items and run marks and the
    // school's payroll runs travel together in one statement at the first
    // read; every selection below is then served from them.
    TabelleCollegate::LettureCondivise lettureCondivise;
    lettureCondivise.Anticipa(QStringLiteral("Sviluppo"), QStringLiteral("Kodip"), kodip);
    lettureCondivise.Anticipa(QStringLiteral("LIQ"), QStringLiteral("Kodip"), kodip);
    lettureCondivise.Anticipa(QStringLiteral("REK2"), QStringLiteral("KodEla"), kElaborazioneCedolini);
    Dao::InTransazione(dbLIQ, [&] {
        FamiglieLavoro::Svuota(dbLIQ, FamiglieLavoro::Lavoro::Estrazione);
        EstraiServiziCedolini(c);
        EstraiServiziCU(c);
        EstraiAssenzeCU(c);
        CopiaServiziManuali(c);
        CopiaAssenzeManuali(c);
        TagliaServiziPrecedenti(dbLIQ, decorrenza);
        RaggruppaLiquidazioni(dbLIQ);
        // Every row says whose it is: the settlement choice and its buttons
        // act on the staff member's own rows, whatever else the work
        // archive holds.
        dbLIQ.Execute(QStringLiteral("UPDATE LIQ SET Kodip = ? WHERE FLIK = ?"), {kodip, kFamiglia});
    });
}

TabellaLIQ::Filtro FiltroTestata(int kodip, int numero) { return FamiglieLavoro::Liquidazioni(kodip, kTestata).numVox(numero); }

int PersonaDelCaso(Dao::Database& dbLIQ) {
    const auto riga = TabellaLIQ(dbLIQ).Prima(TabellaLIQ::Filtro().flik(kFamiglia));
    return riga ? riga->Kodip : 0;
}

// ---------------------------------------------------------------------------
// Payroll runs

QString QueryServiziCedolini() {
    // Years are four-digit in the salary archive: the runs from 1999 on.
    return kColonneSelezione +
           QStringLiteral(
               "WHERE REK2.KodEla = 77 AND REK2.TipFlik = 'C' AND REK2.Anno >= 1999 AND Sviluppo.Kodip = ? "
               "AND Sviluppo.NumVox > 30 AND Sviluppo.NumVox < 70 "
               "ORDER BY REK2.Anno, REK2.Mese, Sviluppo.FLIK, Sviluppo.NumVox");
}

void EstraiServiziCedolini(Contesto& c) {
    Dao::InTransazione(c.dbLIQ, [&] {
        auto rs = c.userDB.OpenRecordset(QueryServiziCedolini(), {c.kodip});
        for (; !rs->Eof(); rs->MoveNext()) {
            const int flik = static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("FlikRun"))));
            if (EsclusoNellEstrazione(c, flik)) continue;

            const QVariant voce = rs->Campo(QStringLiteral("Voce"));
            if (Dao::IsNull(voce)) continue;
            const QString testoVoce = Dao::TestoDi(voce);

            if (!testoVoce.isEmpty()) {
                // A line whose start is no date cannot be placed; one whose end
                // is missing or unreadable is taken to the end of its month.
                const QDate inizio = DataTesto::Leggi(testoVoce);
                if (!inizio.isValid()) continue;
                QDate fine = DataTesto::Leggi(rs->Campo(QStringLiteral("Segno")));
                if (!fine.isValid()) fine = UltimoGiornoMese(inizio);

                RigaLIQ r;
                r.FLIK = kFamiglia;
                r.TREK = kServ;
                r.DX1 = inizio;
                r.DX2 = fine;
                r.Ore = rs->Numero(QStringLiteral("KD1"));
                ValoriCedolino(c, flik, SegniCedoliniDi(c).conVoce510.count(flik) ? 1 : 0, r);
                AggiungiServizioCedolino(c, flik, r);
            } else if (rs->Numero(QStringLiteral("KD2")) > 0 && rs->Numero(QStringLiteral("KD3")) == 0) {
                // An absence-only item brings the run's absences; a run with
                // several such items still gives them once.
                const int flikVoce = static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("FLIK"))));
                if (c.runConAssenze.insert(flikVoce).second) EstraiAssenzeCedolino(c, flikVoce);
            }
        }
    });
}

bool AggiungiServizioCedolino(Contesto& c, int flik, RigaLIQ& riga) {
    const Contesto::ChiaveContratto chiave{riga.DX1.toJulianDay(), riga.DX2.toJulianDay(), riga.Ore};
    const auto letto = c.contratti.find(chiave);
    if (letto != c.contratti.end() && letto->second.flik != flik) {
        if (riga.KB1 == 1)
            for (RigaLIQ& scritta : letto->second.righe)
                if (scritta.KB1 != 1) {
                    scritta.KB1 = 1;
                    TabellaLIQ(c.dbLIQ).Modifica(scritta);
                }
        return false;
    }
    TabellaLIQ(c.dbLIQ).Aggiungi(riga);
    c.contratti.try_emplace(chiave, Contesto::ContrattoLetto{flik, {}}).first->second.righe.push_back(riga);
    return true;
}

void EstraiAssenzeCedolino(Contesto& c, int flik) {
    Dao::InTransazione(c.dbLIQ, [&] {
        auto rs = c.userDB.OpenRecordset(
            QStringLiteral("SELECT * FROM Sviluppo WHERE Kodip = ? AND FLIK = ? AND NumVox >= 5 AND NumVox <= 8 ORDER BY NumVox"),
            {c.kodip, flik});
        TabellaLIQ out(c.dbLIQ);
        for (; !rs->Eof(); rs->MoveNext()) {
            const QString codice = rs->Testo(QStringLiteral("Nota"));
            if (!ModuloAssenze::CodiceINPSStandard(codice)) continue;
            const QDate inizio = DataTesto::Leggi(rs->Campo(QStringLiteral("Voce")));
            if (!inizio.isValid()) continue;
            QDate fine = DataTesto::Leggi(rs->Campo(QStringLiteral("Segno")));
            if (!fine.isValid()) fine = inizio;   // a single day

            RigaLIQ r;
            r.FLIK = kFamiglia;
            r.TREK = kAss;
            r.DX1 = inizio;
            r.DX2 = fine;
            r.S1 = ModuloAssenze::CodiceINPSAssenza(c.userDB, codice);
            out.Aggiungi(r);
        }
    });
}

void EstraiServiziCU(Contesto& c) {
    Dao::InTransazione(c.dbLIQ, [&] {
        auto rs = c.userDB.OpenRecordset(
            kColonneSelezione +
                QStringLiteral("WHERE REK2.KodEla = 77 AND REK2.TipFlik = 'CU' AND REK2.Situaz = '3' AND Sviluppo.Kodip = ? "
                               "AND Sviluppo.NumVox IN (1, 2, 3, 25, 26, 27, 28) "
                               "ORDER BY REK2.AnnoCompetenza, REK2.MeseCompetenza, Sviluppo.FLIK, Sviluppo.NumVox"),
            {c.kodip});
        for (; !rs->Eof(); rs->MoveNext()) {
            const int flik = static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("FlikRun"))));
            if (EsclusoNellEstrazione(c, flik)) continue;

            const QVariant voce = rs->Campo(QStringLiteral("Voce"));
            if (Dao::IsNull(voce) || Dao::TestoDi(voce).isEmpty()) continue;

            // The competence month, narrowed to the item's own dates.
            QDate inizio, fine;
            if (!MeseCompetenza(*rs, inizio, fine)) continue;
            const QDate da = DataTesto::Leggi(voce);
            const QDate a = DataTesto::Leggi(rs->Campo(QStringLiteral("Segno")));
            if (da.isValid() && DataTesto::Giorni(inizio, da) > 0) inizio = da;
            if (a.isValid() && DataTesto::Giorni(fine, a) < 0) fine = a;
            // Dates that leave nothing of the month are not service of it.
            if (DataTesto::Giorni(inizio, fine) < 0) continue;

            RigaLIQ r;
            r.FLIK = kFamiglia;
            r.TREK = kServ;
            r.DX1 = inizio;
            r.DX2 = fine;
            r.Ore = rs->Numero(QStringLiteral("KD1"));
            ValoriCedolino(c, flik, 1, r);
            AggiungiServizioCedolino(c, flik, r);
        }
    });
}

void EstraiAssenzeCU(Contesto& c) {
    Dao::InTransazione(c.dbLIQ, [&] {
        // Runs marked excluded still give their absences.
        auto rs = c.userDB.OpenRecordset(
            kColonneSelezione +
                QStringLiteral("WHERE REK2.KodEla = 77 AND REK2.TipFlik = 'CU' AND REK2.Situaz = '3' AND Sviluppo.Kodip = ? "
                               "AND Sviluppo.NumVox IN (5, 6, 7) "
                               "ORDER BY REK2.AnnoCompetenza, REK2.MeseCompetenza, Sviluppo.FLIK, Sviluppo.NumVox"),
            {c.kodip});
        TabellaLIQ out(c.dbLIQ);
        for (; !rs->Eof(); rs->MoveNext()) {
            const QString codice = rs->Testo(QStringLiteral("Nota"));
            if (!ModuloAssenze::CodiceINPSStandard(codice)) continue;

            QDate inizio, fine;
            if (!MeseCompetenza(*rs, inizio, fine)) continue;
            const QDate a = DataTesto::Leggi(rs->Campo(QStringLiteral("Voce")));
            if (!a.isValid()) continue;   // an absence without a start cannot be placed
            QDate b = DataTesto::Leggi(rs->Campo(QStringLiteral("Segno")));
            if (!b.isValid()) b = a;
            if (DataTesto::Giorni(inizio, a) > 0) inizio = a;
            if (DataTesto::Giorni(fine, b) < 0) fine = b;
            if (DataTesto::Giorni(inizio, fine) < 0) continue;

            RigaLIQ r;
            r.FLIK = kFamiglia;
            r.TREK = kAss;
            r.DX1 = inizio;
            r.DX2 = fine;
            r.S1 = ModuloAssenze::CodiceINPSAssenza(c.userDB, codice);
            out.Aggiungi(r);
        }
    });
}

// ---------------------------------------------------------------------------
// Periods entered by hand

void CopiaServiziManuali(Contesto& c) {
    Dao::InTransazione(c.dbLIQ, [&] {
        TabellaLIQ t(c.dbLIQ);
        // The periods the staff record's confirmation prepared: the general
        // list keeps rows of the same kind for every staff member.
        for (const RigaLIQ& m : t.Seleziona(FamiglieLavoro::Righe(FamiglieLavoro::CasoManuali, QStringLiteral("ServManu")))) {
            RigaLIQ r;
            r.FLIK = kFamiglia;
            r.TREK = kServ;
            r.DX1 = m.DX1;
            r.DX2 = m.DX2;
            r.Ore = m.Ore;
            r.KB1 = m.KB1;
            r.KB2 = m.KB2;
            r.KD5 = m.KD5;
            r.KD6 = m.KD6;
            r.Nota = m.Nota;
            r.S2 = m.S2;
            r.S3 = m.S3;
            r.CCA = m.CCA;
            r.AreaSIDI = m.AreaSIDI;
            t.Aggiungi(r);
        }
    });
}

void CopiaAssenzeManuali(Contesto& c) {
    Dao::InTransazione(c.dbLIQ, [&] {
        TabellaLIQ t(c.dbLIQ);
        for (const RigaLIQ& m : t.Seleziona(FamiglieLavoro::Righe(FamiglieLavoro::CasoManuali, QStringLiteral("AssManu")))) {
            RigaLIQ r;
            r.FLIK = kFamiglia;
            r.TREK = kAss;
            r.DX1 = m.DX1;
            r.DX2 = m.DX2;   // an empty end stays empty
            r.S1 = m.S1;
            t.Aggiungi(r);
        }
    });
}

// ---------------------------------------------------------------------------
// Cut, rounding and grouping

void TagliaServiziPrecedenti(Dao::Database& dbLIQ, const QDate& decorrenza, int famiglia) {
    Dao::InTransazione(dbLIQ, [&] {
        TabellaLIQ t(dbLIQ);
        const auto righe = t.Seleziona(FamiglieLavoro::Righe(famiglia, kServ), TabellaLIQ::Ordine::Per(QStringLiteral("DX2"), true));
        if (righe.empty()) return;

        // Walking back from the service that ends last, "prima" is the earliest
        // start seen so far: a long period that starts before a gap bridges it.
        QDate prima = righe.front().DX1;
        bool taglia = false;
        for (const RigaLIQ& r : righe) {
            if (!taglia && r.DX2.isValid() && prima.isValid() && DataTesto::Giorni(r.DX2, decorrenza) > 0 &&
                DataTesto::Giorni(r.DX2, prima) > 1)
                taglia = true;
            if (r.DX1.isValid() && (!prima.isValid() || DataTesto::Giorni(r.DX1, prima) > 0)) prima = r.DX1;
            if (taglia) t.Elimina(r);
        }
    });
}

void ArrotondaPeriodo(QDate& inizio, QDate& fine, bool& qualifica) {
    qualifica = false;
    if (!inizio.isValid() || !fine.isValid()) return;

    // A February served to its end counts from day 16 as well.
    if (inizio.month() == 2 && DataTesto::Giorni(UltimoGiornoMese(inizio), fine) >= 0 && inizio.day() <= 16)
        inizio = QDate(inizio.year(), 2, 1);

    if (DataTesto::Giorni(inizio, fine) + 1 < 15) return;

    if (DataTesto::Giorni(inizio, UltimoGiornoMese(inizio)) + 1 >= 15) inizio = PrimoGiornoMese(inizio);
    else inizio = PrimoGiornoMese(inizio, QStringLiteral("SUCC"));

    if (DataTesto::Giorni(PrimoGiornoMese(fine), fine) + 1 >= 15) fine = UltimoGiornoMese(fine);
    else fine = UltimoGiornoMese(fine, QStringLiteral("PREC"));

    qualifica = DataTesto::Giorni(inizio, fine) + 1 >= 15;
}

void NumeraGruppiServizio(Dao::Database& dbLIQ, const RegoleGruppi& regole) {
    Dao::InTransazione(dbLIQ, [&] {
        TabellaLIQ t(dbLIQ);
        auto righe = t.Seleziona(FamiglieLavoro::Righe(regole.famiglia, kServ), TabellaLIQ::Ordine{QStringLiteral("DX1")});

        // Rows without dates cannot be placed in time and take no number.
        std::erase_if(righe, [](const RigaLIQ& r) { return !r.DX1.isValid() || !r.DX2.isValid(); });
        if (righe.empty()) return;

        int numero = 1;
        RigaLIQ& prima = righe.front();
        QDate inizio = prima.DX1, fine = prima.DX2;
        prima.NumVox = numero;
        t.Modifica(prima);
        if (regole.visita) regole.visita(prima);

        for (size_t i = 1; i < righe.size(); ++i) {
            RigaLIQ& r = righe[i];
            const bool separa = regole.separa && regole.separa(r);
            const qint64 distacco = DataTesto::Giorni(fine, r.DX1);
            if (!separa && distacco == 1) {
                fine = r.DX2;
            } else if (!separa && distacco <= 0) {
                if (DataTesto::Giorni(fine, r.DX2) > 0) fine = r.DX2;
            } else {
                regole.chiudi(numero, inizio, fine);
                ++numero;
                inizio = r.DX1;
                fine = r.DX2;
            }
            r.NumVox = numero;
            t.Modifica(r);
            if (regole.visita) regole.visita(r);
        }
        regole.chiudi(numero, inizio, fine);
    });
}

void RaggruppaLiquidazioni(Dao::Database& dbLIQ) {
    Dao::InTransazione(dbLIQ, [&] {
        TabellaLIQ t(dbLIQ);

        // What the header keeps of the rows read so far.
        struct Tenuto {
            QString nota;
            std::optional<QString> livello, qualifica;
            double importo = 0;
            QString cca, area;
        } h;

        RegoleGruppi regole;
        // A NULL CCA or area on the row is no change; '' against "NO" is.
        regole.separa = [&](const RigaLIQ& r) { return (r.CCA && *r.CCA != h.cca) || (r.AreaSIDI && *r.AreaSIDI != h.area); };
        regole.visita = [&](const RigaLIQ& r) {
            h.cca = TestoOVuoto(r.CCA);
            h.area = TestoOVuoto(r.AreaSIDI);
            h.livello = r.S2;
            h.qualifica = r.S3;
            h.importo = r.KD6;
            if (r.Nota) h.nota = *r.Nota;
        };
        regole.chiudi = [&](int numero, QDate inizio, QDate fine) {
            bool valida = false;
            ArrotondaPeriodo(inizio, fine, valida);
            if (!valida) return;   // the number is spent all the same
            RigaLIQ testata;
            testata.FLIK = kFamiglia;
            testata.TREK = kTestata;
            testata.NumVox = numero;
            testata.DX1 = inizio;
            testata.DX2 = fine;
            testata.KD6 = h.importo;
            testata.Nota = h.nota;
            testata.S2 = h.livello;
            testata.S3 = h.qualifica;
            testata.CCA = h.cca;
            testata.AreaSIDI = h.area;
            t.Aggiungi(testata);
        };
        NumeraGruppiServizio(dbLIQ, regole);
    });
}

// ---------------------------------------------------------------------------
// Month boundaries

QDate PrimoGiornoMese(const QDate& data, const QString& direzione) {
    if (!data.isValid()) return {};
    const QDate primo(data.year(), data.month(), 1);
    if (direzione.compare(QLatin1String("SUCC"), Qt::CaseInsensitive) == 0) return primo.addMonths(1);
    if (direzione.compare(QLatin1String("PREC"), Qt::CaseInsensitive) == 0) return primo.addMonths(-1);
    return primo;
}

QDate UltimoGiornoMese(const QDate& data, const QString& direzione) {
    if (!data.isValid()) return {};
    const QDate primo(data.year(), data.month(), 1);
    if (direzione.compare(QLatin1String("PREC"), Qt::CaseInsensitive) == 0) return primo.addDays(-1);
    const QDate ultimo = primo.addMonths(1).addDays(-1);
    if (direzione.compare(QLatin1String("SUCC"), Qt::CaseInsensitive) == 0) return ultimo.addMonths(1);
    return ultimo;
}

// ---------------------------------------------------------------------------
// Marks on payroll runs

bool CedolinoEscluso(Dao::Database& userDB, int kodip, int flik) {
    return TabellaLIQ(userDB).Esiste(TabellaLIQ::Filtro().trek(QStringLiteral("E")).kodip(kodip).flik(flik));
}

QString CedolinoCCA(Dao::Database& userDB, int kodip, int flik) {
    const bool si = TabellaLIQ(userDB).Esiste(TabellaLIQ::Filtro().trek(QStringLiteral("CCA")).kodip(kodip).flik(flik));
    return si ? QStringLiteral("SI") : QStringLiteral("NO");
}

QString AreaCedolino(Dao::Database& userDB, int kodip, int flik) {
    const auto r = TabellaLIQ(userDB).Prima(TabellaLIQ::Filtro().trek(QStringLiteral("AREA")).kodip(kodip).flik(flik));
    return r ? TestoOVuoto(r->Nota) : QString();
}

int CedolinoConVoce510(Dao::Database& userDB, int kodip, int flik) {
    const QVariant n = userDB.Scalare(
        QStringLiteral("SELECT COUNT(*) FROM Sviluppo WHERE NumVox = 510 AND Kodip = ? AND FLIK = ?"), {kodip, flik});
    return Dao::InteroDi(n) > 0 ? 1 : 0;
}

}  // namespace EstrazioneLIQ
