// The work rows of a confirmed staff record, and the payroll-run grids it
// opens.
#include "staff/GESAR.h"

#include "frame/Ambiente.h"
#include "frame/LibX2Dorvin.h"
#include "frame/Libreria.h"
#include "masks/Mask.h"
#include "staff/DSINPS_86_88Gruppi.h"
#include "staff/DataTesto.h"
#include "staff/FamiglieLavoro.h"
#include "staff/GESARInterno.h"
#include "staff/TabellaLIQ.h"

#include <cmath>
#include <optional>

namespace GESAR {

using namespace interno;

// ===========================================================================
// Work rows of a confirmed record
// ===========================================================================

bool CodiceAssenzaValido(const QString& codice) {
    static const QStringList kValidi{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03"), QStringLiteral("04"),
                                     QStringLiteral("06"), QStringLiteral("09"), QStringLiteral("10"), QStringLiteral("11"),
                                     QStringLiteral("12"), QStringLiteral("13")};
    return kValidi.contains(codice);
}

namespace {

// 1 when the qualification is not of group 6, else 0. A code the table
// does not hold (a blank one too) has no group: it counts as not of group 6.
int flagGruppo(const QString& qualifica) {
    try {
        return DSINPS_86_88::QualificaGruppo6(Ambiente::Corrente().DBUtente(), qualifica) ? 0 : 1;
    } catch (const Dao::DaoError& e) {
        if (e.Number() != Dao::ErrNessunRecordCorrente) throw;
        return 1;
    }
}

// The amount typed for a manual period as a monthly euro amount. From 2002
// a figure above 5000 is a yearly one; before, a figure above 10,000,000 is
// yearly lire and any other a yearly euro amount. The twelfth of a rounded
// amount is not rounded again.
double importoMensile(const QDate& dal, double v) {
    if (!dal.isValid()) return v;
    if (dal.year() >= 2002) return v > 5000 ? Libreria::Arrotonda2(v) / 12 : v;
    if (v > 10000000) return Libreria::LireInEuro(v / 12);
    return Libreria::Arrotonda2(v) / 12;
}

}  // namespace

void PreparaRigheLavoro(Mask& m) {
    Dao::Database& lavoro = Ambiente::Corrente().DBLavoro();
    TabellaLIQ tab(lavoro);
    Dao::InTransazione(lavoro, [&] {
        // The whole case starts again; the rows of the school's lists
        // (whose windows may be open) stay.
        FamiglieLavoro::Svuota(lavoro, FamiglieLavoro::Lavoro::SchedaPersonale);

        // Grid M as the mask holds it, as transient rows "SS".
        for (int k = 1; k <= RigheServizi; ++k) {
            if (testo(m, Cella(u'M', k, 1)).isEmpty()) continue;
            RigaLIQ r;
            r.FLIK = 1;
            r.TREK = QStringLiteral("SS");
            r.DX1 = DataTesto::Leggi(testo(m, Cella(u'M', k, 1)));
            r.DX2 = DataTesto::Leggi(testo(m, Cella(u'M', k, 2)));
            r.Ore = numero(m, Cella(u'M', k, 3));
            r.S3 = testo(m, Cella(u'M', k, 6));
            r.S2 = testo(m, Cella(u'M', k, 7));
            r.KD5 = numero(m, Cella(u'M', k, 5));
            r.KD6 = numero(m, Cella(u'M', k, 8));
            r.Nota = testo(m, Cella(u'M', k, 4));
            r.KB1 = 1;
            r.CCA = testo(m, Cella(u'M', k, 9));
            r.AreaSIDI = testo(m, Cella(u'M', k, 10));
            tab.Aggiungi(r);
        }

        // What a row without a qualification of its own takes: the last
        // earlier row's, or the personal one.
        QString qualifica = testo(m, QStringLiteral("Qualifica")).trimmed();
        int kb2 = flagGruppo(qualifica);
        QString livello = testo(m, QStringLiteral("Livello")).trimmed();
        if (livello.isEmpty()) livello = LibX2Dorvin::LivelloDaQualifica(qualifica);
        double mensile = 0;

        for (const RigaLIQ& ss : tab.Seleziona(FamiglieLavoro::Righe(FamiglieLavoro::CasoManuali, QStringLiteral("SS")),
                                               TabellaLIQ::Ordine::Per(QStringLiteral("DX1")))) {
            const QString s3 = TestoOVuoto(ss.S3).trimmed();
            const QString s2 = TestoOVuoto(ss.S2).trimmed();
            if (!s3.isEmpty()) {
                qualifica = s3;
                livello = s2;
                kb2 = flagGruppo(qualifica);
            }
            if (s2.isEmpty()) livello = LibX2Dorvin::LivelloDaQualifica(qualifica);
            if (livello == QLatin1String("3S")) livello = QStringLiteral("3");
            const int ore = ss.Ore == 0 ? OreSettimanaliQualifica(qualifica) : static_cast<int>(std::lround(ss.Ore));
            // A grid cell always holds a number, so every row brings its
            // own amount, made monthly by the rule of the period's year.
            mensile = importoMensile(ss.DX1, ss.KD6);

            RigaLIQ r;
            r.FLIK = 1;
            r.TREK = QStringLiteral("ServManu");
            r.DX1 = ss.DX1;
            r.DX2 = ss.DX2;
            r.Ore = ore;
            r.S3 = qualifica;
            r.S2 = livello;
            r.KD5 = static_cast<double>(std::lround(ss.KD5));
            r.KD6 = mensile;
            r.KB1 = 1;
            r.KB2 = kb2;
            r.Nota = ss.Nota;
            r.CCA = ss.CCA;
            r.AreaSIDI = ss.AreaSIDI;
            tab.Aggiungi(r);
        }
        tab.EliminaDove(FamiglieLavoro::Righe(FamiglieLavoro::CasoManuali, QStringLiteral("SS")));

        for (int k = 1; k <= RigheAssenze; ++k) {
            const QString dal = testo(m, Cella(u'A', k, 1));
            const QString codice = testo(m, Cella(u'A', k, 3));
            if (dal.isEmpty() || !CodiceAssenzaValido(codice)) continue;
            RigaLIQ r;
            r.FLIK = 1;
            r.TREK = QStringLiteral("AssManu");
            r.DX1 = DataTesto::Leggi(dal);
            r.DX2 = DataTesto::Leggi(testo(m, Cella(u'A', k, 2)));
            r.S1 = codice;
            tab.Aggiungi(r);
        }
    });
}

// ---------------------------------------------------------------------------
// Payroll-run grids

namespace {

std::optional<int> KodipGriglia(Mask& m) {
    bool ok = false;
    // Any code the staff record takes (a whole number of the archive's
    // 32-bit column), not only those of 16 bits.
    const int kodip = Dao::TestoDi(m.StrFast(QStringLiteral("Kodip"))).trimmed().toInt(&ok);
    if (!ok) {
        Libreria::SuonoBuz();
        return std::nullopt;
    }
    return kodip;
}

}  // namespace

void ApriGriglia120(Mask& m) {
    if (const auto kodip = KodipGriglia(m)) {
        if (servizi().ApriGRID120) servizi().ApriGRID120(*kodip);
        else nonDisponibile();
    }
}

void ApriGriglia121(Mask& m) {
    if (const auto kodip = KodipGriglia(m)) {
        if (servizi().ApriGRID121) servizi().ApriGRID121(*kodip);
        else nonDisponibile();
    }
}

}  // namespace GESAR
