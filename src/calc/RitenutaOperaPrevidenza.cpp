/*
 * Works out a contribution on the pay of a person's settlements. Each dated service row ('Serv',
 * family CasoLiquidazioni) is cut into calendar-month pieces, priced from the pay tables or its
 * own amount, and scaled for part-time hours and for days served net of counted absences; each
 * year of a period adds one row with a twelfth of its pay. CalcolaRitenutaOP empties family
 * CasoOP, writes these rows there and then reads the total back from that family. ElaboraServizio
 * reads one settlement's periods and the absences, ElaboraPeriodo prices one period, and
 * GiorniAssenza counts its days away.
 */
#include "calc/RitenutaOperaPrevidenza.h"

#include "calc/ModuloImporti.h"
#include "calc/PreparaLIQImporti.h"
#include "calc/Preparazione.h"
#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/MultiUso.h"
#include "staff/DataTesto.h"
#include "staff/EstrazioneLIQ.h"
#include "staff/FamiglieLavoro.h"
#include "staff/GESAR.h"

#include <algorithm>

namespace RitenutaOperaPrevidenza {

namespace {

// Every row written here and every row summed for the total belongs to this family.
constexpr int kFamiglia = FamiglieLavoro::CasoOP;

// Throws a DaoError naming the archive when it is not open, so a missing archive stops the work
// before any transaction starts.
Dao::Database& Archivio(const std::unique_ptr<Dao::Database>& db, const char* nome) {
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("%1 not open").arg(QLatin1String(nome)));
    return *db;
}

// The number an absence code starts with, as the codes are numbered; 0
// when it does not start with a digit.
int ValoreCodice(const QString& codice) {
    // Reads only the leading digits: "12A" gives 12, "A1" gives 0.
    int valore = 0;
    for (const QChar c : codice) {
        if (!c.isDigit()) break;
        valore = valore * 10 + c.digitValue();
        if (valore >= 1000) break;   // far above any limit it is compared with
    }
    return valore;
}

void Scrivi(Dao::Database& dbLIQ, const std::vector<RigaOP>& righe) {
    for (const RigaOP& r : righe)
        dbLIQ.Execute(QStringLiteral("INSERT INTO LIQ (FLIK, TREK, NumVox, DX1, DX2, Ore, KD1, KD2, KB1, KB2) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                      {kFamiglia, r.TREK, r.NumVox, DataTesto::PerColonna(r.DX1), DataTesto::PerColonna(r.DX2), r.Ore,
                       r.KD1, r.KD2, r.KB1, r.KB2});
}

}  // namespace

double CalcolaRitenutaOP(int kodip, int numero) {
    Ambiente& env = Ambiente::Corrente();
    return CalcolaRitenutaOP(Archivio(env.UserDB, "User DataBase"), Archivio(env.DatabaseLIQ, "LIQ.mdb"), kodip, numero);
}

double CalcolaRitenutaOP(Dao::Database& userDB, Dao::Database& dbLIQ, int numero) {
    return CalcolaRitenutaOP(userDB, dbLIQ, EstrazioneLIQ::PersonaDelCaso(dbLIQ), numero);
}

double CalcolaRitenutaOP(Dao::Database& userDB, Dao::Database& dbLIQ, int kodip, int numero) {
    // The emptying, the writes and the read-back share one transaction, so the total only ever
    // sums rows written by this call.
    return Dao::InTransazione(dbLIQ, [&] {
        FamiglieLavoro::Svuota(dbLIQ, FamiglieLavoro::Lavoro::RitenutaOP);

        std::vector<int> numeri;
        if (numero != 0) {
            numeri.push_back(numero);
        } else {
            // The person's settlements only: the school's lists keep
            // service rows of their own (with no number) in other families.
            auto rs = dbLIQ.OpenRecordset(
                QStringLiteral("SELECT DISTINCT NumVox FROM LIQ WHERE FLIK = ? AND Kodip = ? AND TREK = 'Serv' ORDER BY NumVox"),
                {FamiglieLavoro::CasoLiquidazioni, kodip});
            for (; !rs->Eof(); rs->MoveNext()) numeri.push_back(static_cast<int>(Dao::InteroDi(rs->Campo(0))));
        }
        // The rows are written settlement by settlement, in ascending number order when every
        // settlement is taken.
        for (int n : numeri) Scrivi(dbLIQ, ElaboraServizio(userDB, dbLIQ, kodip, n));

        // Only the pay of periods on which nothing was withheld owes the
        // contribution; each share is brought to the cent on its own.
        double totale = 0;
        auto rs = dbLIQ.OpenRecordset(
            QStringLiteral("SELECT KD1, KD2 FROM LIQ WHERE FLIK = ? AND KB1 = 0 ORDER BY %1").arg(dbLIQ.NomeColonnaChiave()),
            {kFamiglia});
        // Each row adds 2.5% of 80% of KD1 plus 2% of 60% of KD2, each rounded: KD1 1000 and KD2
        // 500 give 20.00 + 6.00. Both month and thirteenth-share rows count.
        for (; !rs->Eof(); rs->MoveNext())
            totale = totale + Libreria::Arrotonda2(rs->Numero(QStringLiteral("KD1")) * 0.8 * 0.025) +
                     Libreria::Arrotonda2(rs->Numero(QStringLiteral("KD2")) * 0.6 * 0.02);
        return Libreria::Arrotonda2(totale);
    });
}

std::vector<RigaOP> ElaboraServizio(Dao::Database& userDB, Dao::Database& dbLIQ, int kodip, int numero) {
    std::vector<RigaOP> righe;
    // The person's absence rows, read once in start order and shared by all his periods.
    const auto assenze = TabellaLIQ(dbLIQ).Seleziona(FamiglieLavoro::Liquidazioni(kodip, QStringLiteral("Ass")),
                                                      TabellaLIQ::Ordine{QStringLiteral("DX1")});
    // Ties on the start instant keep key order, so equal starts are processed in a fixed order.
    auto rs = dbLIQ.OpenRecordset(QStringLiteral("SELECT * FROM LIQ WHERE FLIK = ? AND Kodip = ? AND TREK = 'Serv' AND NumVox = ? "
                                                 "ORDER BY ISTANTE(DX1), %1")
                                      .arg(dbLIQ.NomeColonnaChiave()),
                                  {FamiglieLavoro::CasoLiquidazioni, kodip, numero});
    for (; !rs->Eof(); rs->MoveNext()) {
        Periodo p;
        p.DX1 = DataTesto::Leggi(rs->Campo(QStringLiteral("DX1")));
        p.DX2 = DataTesto::Leggi(rs->Campo(QStringLiteral("DX2")));
        // A period without its dates cannot be cut into months.
        if (!p.DX1.isValid() || !p.DX2.isValid()) continue;
        p.Ore = rs->Campo(QStringLiteral("Ore"));
        // A null hours value stays null and later means no part-time scaling; any other value is
        // made numeric.
        if (!Dao::IsNull(p.Ore)) p.Ore = Dao::NumeroDi(p.Ore);
        p.livello = rs->Testo(QStringLiteral("S2"));
        p.qualifica = rs->Testo(QStringLiteral("S3"));
        p.anni = rs->Numero(QStringLiteral("KD5"));
        p.importo = rs->Numero(QStringLiteral("KD6"));
        p.KB1 = static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("KB1"))));
        p.numero = static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("NumVox"))));
        std::vector<RigaOP> periodo = ElaboraPeriodo(userDB, p, assenze);
        righe.insert(righe.end(), std::make_move_iterator(periodo.begin()), std::make_move_iterator(periodo.end()));
    }
    return righe;
}

std::vector<RigaOP> ElaboraPeriodo(Dao::Database& userDB, const Periodo& periodo, const std::vector<RigaLIQ>& assenze) {
    std::vector<RigaOP> righe;
    if (!periodo.DX1.isValid() || !periodo.DX2.isValid()) return righe;

    const int ore = GESAR::OreSettimanaliQualifica(userDB, periodo.qualifica);
    // Level "3S" is priced with the tables of level "3".
    const QString livello = periodo.livello == QLatin1String("3S") ? QStringLiteral("3") : periodo.livello;
    const int fascia = Preparazione::FasciaAnzianita(periodo.anni);
    const bool conOre = !Dao::IsNull(periodo.Ore);
    const double oreServizio = conOre ? periodo.Ore.toDouble() : 0;

    auto riga = [&](const QString& tipo, const QDate& dal, const QDate& al, double base, double iis) {
        RigaOP r;
        r.TREK = tipo;
        r.NumVox = periodo.numero;
        r.DX1 = dal;
        r.DX2 = al;
        r.Ore = periodo.Ore;
        r.KD1 = base;
        r.KD2 = iis;
        r.KB1 = periodo.KB1;
        r.KB2 = ore;
        righe.push_back(std::move(r));
    };

    // Running twelfths of the pay of one calendar year, rounded at each step; fineUltimoPezzo
    // dates the year's thirteenth-share row.
    int annoCorrente = periodo.DX1.year();
    double sommaBase = 0, sommaIIS = 0;
    QDate fineUltimoPezzo;
    for (QDate inizio = periodo.DX1; inizio.isValid() && inizio <= periodo.DX2;
         inizio = EstrazioneLIQ::PrimoGiornoMese(inizio, QStringLiteral("SUCC"))) {
        // The first piece of a new year first closes the previous one: its share row is dated at
        // the last piece's end and written only when the base sum is positive.
        if (inizio.year() != annoCorrente) {
            if (sommaBase > 0) riga(QStringLiteral("TREDC"), fineUltimoPezzo, fineUltimoPezzo, sommaBase, sommaIIS);
            annoCorrente = inizio.year();
            sommaBase = sommaIIS = 0;
        }
        const QDate fine = std::min(EstrazioneLIQ::UltimoGiornoMese(inizio), periodo.DX2);

        // Days served: a month counts at most 30 days, a February served
        // whole counts 30.
        const int giorni = static_cast<int>(DataTesto::Giorni(inizio, fine)) + 1;
        const int assenti = GiorniAssenza(assenze, inizio, fine);
        int d;
        if (inizio.month() != 2) {
            d = std::min(giorni, 30) - assenti;
        } else if (giorni == assenti) {
            d = 0;
        } else {
            const int febbraio = MultiUso::AnnoBisestile(inizio.year()) ? 29 : 28;
            d = (giorni == febbraio ? 30 : giorni) - assenti;
        }
        d = std::max(d, 0);

        double base = Libreria::Arrotonda2(ModuloImporti::RetribuzioneTabellare(userDB, inizio, livello, fascia));
        double iis = ModuloImporti::ImportoIIS(userDB, inizio, livello);
        // A non-zero monthly amount of the period's own replaces the table base; IIS still comes
        // from the tables.
        const double proprio = PreparaLIQ::ImportoMensile(inizio, periodo.importo);
        if (proprio != 0) base = proprio;

        // Weekly hours below the contract hours scale both amounts: 18 of 36 hours on a base of
        // 1500 give 750.00.
        if (conOre && oreServizio < ore) {
            base = Libreria::Arrotonda2(oreServizio * (base / ore));
            iis = Libreria::Arrotonda2(oreServizio * (iis / ore));
        }
        // Fewer than 30 days prorate by thirtieths: 17 days on 1500 give 850.00.
        if (d < 30) {
            base = Libreria::Arrotonda2((base / 30) * d);
            iis = Libreria::Arrotonda2(d * (iis / 30));
        }
        sommaBase = Libreria::Arrotonda2(sommaBase + base / 12);
        sommaIIS = Libreria::Arrotonda2(sommaIIS + iis / 12);

        riga(QStringLiteral("STIPE"), inizio, fine, base, iis);
        fineUltimoPezzo = fine;
    }
    // Closes the period's last year, which no later piece closes.
    if (sommaBase > 0) riga(QStringLiteral("TREDC"), fineUltimoPezzo, fineUltimoPezzo, sommaBase, sommaIIS);
    return righe;
}

// Adds the days of each absence row overlapping primo..ultimo, clipped to that span; rows without
// a start are skipped and rows without an end count their start day only.
int GiorniAssenza(const std::vector<RigaLIQ>& assenze, const QDate& primo, const QDate& ultimo) {
    int totale = 0;
    for (const RigaLIQ& a : assenze) {
        if (!a.DX1.isValid()) continue;
        const QDate fine = a.DX2.isValid() ? a.DX2 : a.DX1;
        if (a.DX1 > ultimo || fine < primo) continue;
        const int giorni = static_cast<int>(DataTesto::Giorni(std::max(a.DX1, primo), std::min(fine, ultimo))) + 1;
        const QString codice = TestoOVuoto(a.S1);
        // Only codes whose leading number is below 30, other than "11", reduce the days served; a
        // code starting with a letter reads as 0 and so counts.
        if (giorni > 0 && ValoreCodice(codice) < 30 && codice != QLatin1String("11")) totale += giorni;
    }
    return totale;
}

}  // namespace RitenutaOperaPrevidenza
