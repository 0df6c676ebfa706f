#include "forms/ProspettoOP.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/variabili.h"
#include "masks/Mask.h"
#include "platform/MotorePEF.h"
#include "staff/EstrazioneLIQ.h"

namespace ProspettoOP {

namespace {

constexpr int kFamigliaMesi = 4;

bool tredicesima(const RigaLIQ& r) { return r.TREK.compare(QLatin1String("TREDC"), Qt::CaseInsensitive) == 0; }

// The period of a settlement header: its first month, and its last when
// that is another month.
QString mesiTestata(const RigaLIQ& t) {
    QString testo = Libreria::MeseAnnoEsteso(t.DX1.month(), t.DX1.year());
    if (t.DX2.month() != t.DX1.month() || t.DX2.year() != t.DX1.year())
        testo += QStringLiteral(" - ") + Libreria::MeseAnnoEsteso(t.DX2.month(), t.DX2.year());
    return testo;
}

// The period and balance lines print through the month line's section:
// their amount columns stay blank rather than repeat the last month's.
void senzaImporti(variabili& xs) {
    for (const int i : {22, 23, 25, 26}) xs.SetXS(i, QString());
}

void stampaSaldo(variabili& xs, MotorePEF& motore, double saldo) {
    if (saldo <= 0) return;
    senzaImporti(xs);
    xs.SetXS(21, QStringLiteral("Saldo dovuto: Euro ") + Libreria::FormattaImporto(saldo));
    motore.PrintMod(QStringLiteral("Riempimento"));
    motore.PrintMod(QStringLiteral("Corpo"));
}

}  // namespace

Contesto ContestoDellaScelta(Mask& scelta) {
    Ambiente& a = Ambiente::Corrente();
    Mask* genitore = scelta.ParentMask();
    Contesto c{a.DBUtente(), a.DBLavoro(), [genitore](const QString& nome) {
                   if (!genitore || !genitore->Data().Exists(nome)) return QString();
                   return Mask::ValueText(genitore->Data().Member(nome));
               }};
    c.kodip = static_cast<int>(Mask::ParseNumberText(c.dato(QStringLiteral("Kodip"))));
    return c;
}

double QuotaStipendio(double KD1) { return Libreria::Arrotonda2(KD1 * 0.8 * 0.025); }
double QuotaIIS(double KD2) { return Libreria::Arrotonda2(KD2 * 0.6 * 0.02); }

void StampaProspettoOP() {
    Mask* scelta = Ambiente::Corrente().CurrentMask;
    if (!scelta) return;
    Contesto c = ContestoDellaScelta(*scelta);
    StampaProspettoOP(c);
}

void StampaProspettoOP(Contesto& c) {
    if (!Libreria::ApriPEF(Ambiente::Corrente().CartellaPEF + QStringLiteral("SkedaOP.pef"))) return;
    variabili& xs = *Libreria::VariabiliStampaCorrenti();
    IntestazioneDipendenteOP(c, xs);
    Libreria::AvviaStampaPEF();
    MotorePEF& motore = Libreria::MotoreCorrente();

    // All groups together in date order; on one day a month comes before
    // its thirteenth.
    const std::vector<RigaLIQ> righe =
        TabellaLIQ(c.dbLIQ).Seleziona(TabellaLIQ::Filtro().flik(kFamigliaMesi), TabellaLIQ::Ordine{QStringLiteral("DX1"), QStringLiteral("TREK")});
    int gruppo = 0;
    double saldo = 0;
    for (const RigaLIQ& r : righe) {
        if (motore.CPage() > 0) motore.SetFootMod(QStringLiteral("CodaBIS"));
        if (r.NumVox != gruppo) {
            stampaSaldo(xs, motore, saldo);
            if (gruppo != 0) {
                motore.PrintMod(QStringLiteral("Riempimento"));
                motore.PrintMod(QStringLiteral("Separatore"));
            }
            StampaPeriodoOP(c, xs, motore, r.NumVox);
            saldo = 0;
            gruppo = r.NumVox;
        }
        StampaMeseOP(r, xs, motore, saldo);
    }
    stampaSaldo(xs, motore, saldo);
    motore.PrintMod(QStringLiteral("Riempimento"));
    motore.PrintMod(QStringLiteral("Separatore"));
    motore.EndPef();
}

void IntestazioneDipendenteOP(Contesto& c, variabili& xs) {
    xs.SetXS(10, c.dato(QStringLiteral("Nome")));
    xs.SetXS(11, (c.dato(QStringLiteral("Sesso")) == QLatin1String("F") ? QStringLiteral("nata a ") : QStringLiteral("nato a ")) +
                     c.dato(QStringLiteral("CittaNascita")) + QStringLiteral(" il ") + c.dato(QStringLiteral("DataNascita")));
    xs.SetXS(12, QStringLiteral("indirizzo: ") + c.dato(QStringLiteral("IndRes")) + QLatin1Char(' ') + c.dato(QStringLiteral("CitRes")));
    xs.SetXS(13, c.dato(QStringLiteral("CodFis")));
    // A code without a row in the qualification table has no description.
    auto rs = c.userDB.OpenRecordset(QStringLiteral("SELECT StDesc FROM XTabQual WHERE StCode1 = ?"), {c.dato(QStringLiteral("Qualifica"))});
    QString qualifica = rs->Eof() ? QString() : rs->Testo(QStringLiteral("StDesc")).trimmed();
    const QString livello = c.dato(QStringLiteral("Livello"));
    if (!livello.isEmpty()) qualifica += QStringLiteral(" (ex livello ") + livello + QLatin1Char(')');
    xs.SetXS(14, qualifica);
}

void StampaPeriodoOP(Contesto& c, variabili& xs, MotorePEF& motore, int numero) {
    const auto testata = TabellaLIQ(c.dbLIQ).Prima(EstrazioneLIQ::FiltroTestata(c.kodip, numero));
    senzaImporti(xs);
    xs.SetXS(21, testata ? QStringLiteral("L.I.Q. -> ") + mesiTestata(*testata) : QStringLiteral("Rapporto di lavoro senza diritto al L.I.Q."));
    motore.PrintMod(QStringLiteral("Corpo"));
    motore.PrintMod(QStringLiteral("Riempimento"));
}

QString TestoMeseOP(const RigaLIQ& r) {
    if (tredicesima(r)) return QStringLiteral("Tredicesima mensilita'");
    QString testo;
    if (r.DX1.isValid() && r.DX1 == EstrazioneLIQ::PrimoGiornoMese(r.DX1) && r.DX2 == EstrazioneLIQ::UltimoGiornoMese(r.DX1))
        testo = QStringLiteral("Stipendio ") + Libreria::MeseAnnoEsteso(r.DX1.month(), r.DX1.year());
    else
        testo = QStringLiteral("Stipendio ") + Libreria::DataEstesa(r.DX1) + QStringLiteral(" - ") + Libreria::DataEstesa(r.DX2);
    if (r.Ore != r.KB2 || r.KB2 == 18) testo += QStringLiteral(" (") + QString::number(r.Ore, 'g', 15) + QStringLiteral(" ore)");
    return testo;
}

void StampaMeseOP(const RigaLIQ& r, variabili& xs, MotorePEF& motore, double& saldo) {
    xs.SetXS(21, TestoMeseOP(r));
    xs.SetXS(22, r.KD1);
    xs.SetXS(23, QuotaStipendio(r.KD1));
    xs.SetXS(25, r.KD2);
    xs.SetXS(26, QuotaIIS(r.KD2));
    if (r.KB1 == 1) {
        xs.SetXS(21, xs.XS(21).toString() + QStringLiteral(" - O.P. gia' trattenuta"));
        xs.SetXS(23, 0.0);
        xs.SetXS(26, 0.0);
        motore.PrintMod(QStringLiteral("Corpobis"));
        return;
    }
    saldo = Libreria::Arrotonda2(saldo + xs.XS(23).toDouble() + xs.XS(26).toDouble());
    motore.PrintMod(QStringLiteral("Corpo"));
}

}  // namespace ProspettoOP
