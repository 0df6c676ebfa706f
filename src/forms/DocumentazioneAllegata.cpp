/*
 * Prints the pension-fund report of one settlement from its family-4 month rows and then, unless
 * the cessation cause is F or G, the declaration in the same document. CalcolaRitenutaOP rebuilds
 * the rows first. StampaResocontoOP opens the template, prints a body line per row, padding to
 * fourteen lines, then the totals and the summary. It returns the 2.5% and 0.35% differences,
 * which ParagrafiDichiarazione puts into words for StampaDichiarazione. EndPef runs only when
 * every step that ran succeeded.
 */
#include "forms/DocumentazioneAllegata.h"

#include "calc/RitenutaOperaPrevidenza.h"
#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/variabili.h"
#include "masks/Mask.h"
#include "platform/MotorePEF.h"
#include "platform/Sistema.h"
#include "staff/EstrazioneLIQ.h"
#include "staff/TabellaLIQ.h"

namespace DocumentazioneAllegata {

namespace {

// Family of the work archive that the rebuild fills with the settlement's month rows.
constexpr int kFamigliaMesi = 4;
// The report body always has at least this many lines; a settlement with fewer rows is padded with
// blank ones.
constexpr int kRigheMinime = 14;

// The five contributions of one month row.
struct Quote {
    // A and B are 7.1% and 2.5% on the base pay, C and D the same rates on the IIS, and E is 0.35%
    // on both together.
    double A = 0, B = 0, C = 0, D = 0, E = 0;
};

// Each share is rounded to the cent on its own. For example, KD1 1000 and KD2 500 give A 56.80, B
// 20.00, C 17.04 (500 × 0.8 × 0.6 = 240 × 0.071), D 6.00 and E 5.25 (1500 × 0.0035).
Quote quote(const RigaLIQ& r) {
    using Libreria::Arrotonda2;
    return {Arrotonda2(r.KD1 * 0.8 * 0.071), Arrotonda2(r.KD1 * 0.8 * 0.025), Arrotonda2(r.KD2 * 0.8 * 0.6 * 0.071),
            Arrotonda2(r.KD2 * 0.8 * 0.6 * 0.025), Arrotonda2((r.KD1 + r.KD2) * 0.0035)};
}

// Adds field by field with no rounding; the callers round where the sums are combined.
void somma(Quote& s, const Quote& q) {
    s.A += q.A;
    s.B += q.B;
    s.C += q.C;
    s.D += q.D;
    s.E += q.E;
}

// The period column of a month row: the month's name for a whole calendar
// month, both days otherwise; nothing for a thirteenth month.
QString periodo(const RigaLIQ& r) {
    // A thirteenth-month row has no period text; the kind is compared without case.
    if (r.TREK.compare(QLatin1String("TREDC"), Qt::CaseInsensitive) == 0) return QString();
    // A piece from the first to the last day of its start month is named by its month and year;
    // any other piece gets its two dates joined by " - ".
    if (r.DX1.isValid() && r.DX1 == EstrazioneLIQ::PrimoGiornoMese(r.DX1) && r.DX2 == EstrazioneLIQ::UltimoGiornoMese(r.DX1))
        return Libreria::MeseAnnoEsteso(r.DX1.month(), r.DX1.year());
    return Libreria::DataEstesa(r.DX1) + QStringLiteral(" - ") + Libreria::DataEstesa(r.DX2);
}

// Only an exact "F" in Sesso selects the feminine forms; any other value, empty included, gives
// the masculine ones.
bool donna(ProspettoOP::Contesto& c) { return c.dato(QStringLiteral("Sesso")) == QLatin1String("F"); }

}  // namespace

QString TestoLIQMaturato(int kodip, int numero) { return TestoLIQMaturato(Ambiente::Corrente().DBLavoro(), kodip, numero); }

QString TestoLIQMaturato(Dao::Database& dbLIQ, int kodip, int numero) {
    // The settlement's own header, not a header of the settlement list.
    const auto testata = TabellaLIQ(dbLIQ).Prima(EstrazioneLIQ::FiltroTestata(kodip, numero));
    // No header for this person and number gives this fixed text in place of a period.
    if (!testata) return QStringLiteral("Rapporto di lavoro senza diritto al L.I.Q.");
    const QDate& dal = testata->DX1;
    const QDate& al = testata->DX2;
    QString testo = QStringLiteral("L.I.Q. maturato: ") + Libreria::MeseAnnoEsteso(dal.month(), dal.year());
    // The end month is added only when its month or year differs from the start's. For example,
    // September 2000 to June 2001 names both, while a period within September names one.
    if (al.month() != dal.month() || al.year() != dal.year())
        testo += QStringLiteral(" - ") + Libreria::MeseAnnoEsteso(al.month(), al.year());
    return testo;
}

void StampaDocumentazioneAllegata(int numero) {
    Mask* scelta = Ambiente::Corrente().CurrentMask;
    // Without a current mask there is no choice to take the person from, so nothing is printed.
    if (!scelta) return;
    ProspettoOP::Contesto c = ProspettoOP::ContestoDellaScelta(*scelta);
    StampaDocumentazioneAllegata(c, numero);
}

void StampaDocumentazioneAllegata(ProspettoOP::Contesto& c, int numero) {
    // The rows are rebuilt before the report reads them, so it prints this settlement's rows. The
    // returned contribution is not used here.
    RitenutaOperaPrevidenza::CalcolaRitenutaOP(c.userDB, c.dbLIQ, c.kodip, numero);
    const std::optional<DifferenzeOP> differenze = StampaResocontoOP(c, numero);
    if (!differenze) return;
    // After trimming, the causes G and F skip the declaration; any other cause, empty included,
    // prints it.
    const QString causa = c.dato(QStringLiteral("CESS")).trimmed();
    if (causa != QLatin1String("G") && causa != QLatin1String("F")) {
        if (!StampaDichiarazione(c, *differenze)) return;
    }
    Libreria::MotoreCorrente().EndPef();
}

std::optional<DifferenzeOP> StampaResocontoOP(ProspettoOP::Contesto& c, int numero) {
    using Libreria::Arrotonda2;
    // A template that cannot be opened returns no differences, so the caller prints neither the
    // declaration nor the end of the document.
    if (!Libreria::ApriPEF(Ambiente::Corrente().CartellaPEF + QStringLiteral("ResocontoOP.pef"))) return std::nullopt;
    variabili& xs = *Libreria::VariabiliStampaCorrenti();
    ProspettoOP::IntestazioneDipendenteOP(c, xs);
    xs.SetXS(20, TestoLIQMaturato(c.dbLIQ, c.kodip, numero));
    Libreria::AvviaStampaPEF();
    MotorePEF& motore = Libreria::MotoreCorrente();

    // Rows that start on the same day list STIPE before TREDC.
    const std::vector<RigaLIQ> righe = TabellaLIQ(c.dbLIQ).Seleziona(TabellaLIQ::Filtro().flik(kFamigliaMesi).numVox(numero),
                                                                     TabellaLIQ::Ordine{QStringLiteral("DX1"), QStringLiteral("TREK")});
    // Pay totals to the cent after every row; due and withheld sums kept
    // whole and rounded only where they are added or subtracted.
    double stipendio = 0, iis = 0;
    Quote dovuto, trattenuto;
    int linee = 0;
    for (const RigaLIQ& r : righe) {
        // Once the engine reports a page past 0, the footer switches to CodaBIS.
        if (motore.CPage() > 0) motore.SetFootMod(QStringLiteral("CodaBIS"));
        const bool tredicesima = r.TREK.compare(QLatin1String("TREDC"), Qt::CaseInsensitive) == 0;
        xs.SetXS(21, tredicesima ? QStringLiteral("Tredicesima mensilita'") : QStringLiteral("Stipendio ordinario"));
        xs.SetXS(30, periodo(r));
        xs.SetXS(31, FormattaOre(r.Ore));
        xs.SetXS(22, r.KD1);
        xs.SetXS(23, r.KD2);
        const Quote q = quote(r);
        // The running pay totals are rounded to the cent after each row, for example 1000.005 +
        // 0.004 → 1000.01.
        stipendio = Arrotonda2(stipendio + r.KD1);
        iis = Arrotonda2(iis + r.KD2);
        // Every row adds to what is due; only rows with KB1 1 also add to what was withheld.
        somma(dovuto, q);
        // The withheld columns show a month's own withholding only: blank
        // on a month not withheld, never an earlier month's figures.
        if (r.KB1 == 1) {
            // The withheld 7.1% column joins the base and IIS shares (A + C), the 2.5% column B +
            // D, so 56.80 + 17.04 prints 73.84.
            xs.SetXS(24, Arrotonda2(q.C + q.A));
            xs.SetXS(25, Arrotonda2(q.D + q.B));
            xs.SetXS(26, q.E);
            somma(trattenuto, q);
        } else {
            for (const int i : {24, 25, 26}) xs.SetXS(i, QString());
        }
        motore.PrintMod(QStringLiteral("Corpo"));
        ++linee;
    }
    // Lines already printed count towards the minimum; each padding line blanks every column it
    // shows.
    for (; linee < kRigheMinime; ++linee) {
        for (const int i : {21, 22, 23, 24, 25, 26, 30, 31}) xs.SetXS(i, QString());
        motore.PrintMod(QStringLiteral("Corpo"));
    }

    // The totals line shows both pay totals and only the withheld sums.
    xs.SetXS(22, stipendio);
    xs.SetXS(23, iis);
    xs.SetXS(24, Arrotonda2(trattenuto.C + trattenuto.A));
    xs.SetXS(25, Arrotonda2(trattenuto.B + trattenuto.D));
    xs.SetXS(26, trattenuto.E);
    motore.PrintMod(QStringLiteral("Totale"));

    DifferenzeOP differenze;
    // Each difference rounds the whole sums once. For example, a due B + D of 26.00 against 20.00
    // withheld gives 6.00.
    differenze.dueEMezzo = Arrotonda2((dovuto.D + dovuto.B) - (trattenuto.B + trattenuto.D));
    differenze.zeroTrentacinque = Arrotonda2(dovuto.E - trattenuto.E);
    // Summary variables: 22–28 carry the 7.1% contribution (pay, share, IIS, share, due, withheld,
    // difference), 32–38 the same for 2.5%, and 42–45 the 0.35% on the whole pay.
    xs.SetXS(22, stipendio);
    xs.SetXS(23, dovuto.A);
    xs.SetXS(24, iis);
    xs.SetXS(25, dovuto.C);
    xs.SetXS(26, Arrotonda2(dovuto.C + dovuto.A));
    xs.SetXS(27, Arrotonda2(trattenuto.C + trattenuto.A));
    xs.SetXS(28, Arrotonda2((dovuto.C + dovuto.A) - (trattenuto.C + trattenuto.A)));
    xs.SetXS(32, stipendio);
    xs.SetXS(33, dovuto.B);
    xs.SetXS(34, iis);
    xs.SetXS(35, dovuto.D);
    xs.SetXS(36, Arrotonda2(dovuto.D + dovuto.B));
    xs.SetXS(37, Arrotonda2(trattenuto.B + trattenuto.D));
    xs.SetXS(38, differenze.dueEMezzo);
    xs.SetXS(42, Arrotonda2(stipendio + iis));
    xs.SetXS(43, dovuto.E);
    xs.SetXS(44, trattenuto.E);
    xs.SetXS(45, differenze.zeroTrentacinque);
    motore.PrintMod(QStringLiteral("Resoconto"));
    return differenze;
}

QStringList ParagrafiDichiarazione(ProspettoOP::Contesto& c, const DifferenzeOP& d) {
    const bool f = donna(c);
    const QString provincia = Ambiente::Corrente().DatiScuola.Provincia;
    const QString ccfc = Ambiente::Corrente().DatiScuola.CCFC;
    // The treasury text is shared by the third and fourth paragraphs. An empty province or account
    // leaves its part of the text empty, which StampaDichiarazione warns about.
    const QString tesoreria = QStringLiteral(" presso la Tesoreria Provinciale dello Stato di ") + provincia +
                              QStringLiteral(" sul c/c postale num. ") + ccfc;
    return {
        (f ? QStringLiteral("La sottoscritta ") : QStringLiteral("Il sottoscritto ")) + c.dato(QStringLiteral("Nome")) +
            (f ? QStringLiteral(" nata a ") : QStringLiteral(" nato a ")) + c.dato(QStringLiteral("CittaNascita")) + QStringLiteral(" il ") +
            c.dato(QStringLiteral("DataNascita")) + QStringLiteral(" (C.F. ") + c.dato(QStringLiteral("CodFis")) + QStringLiteral(")") +
            QStringLiteral(", consapevole che ai sensi degli artt. 75 e 76 del T.U. sulla documentazione amministrativa le "
                           "dichiarazioni mendaci sono punite dal codice penale,"),
        QStringLiteral("Autorizzare l'INPDAP a trattenere quanto dovuto per i maggiori importi stipendiali percepiti sugli emolumenti lordi"
                       " e, pertanto, provvede contestualmente a firmare la dichiarazione modello G annessa al modello L.I.Q./1 per il "
                       "recupero della somma di Euro ") +
            Libreria::FormattaImporto(d.dueEMezzo) + QStringLiteral(" in sede di liquidazione del L.I.Q. per il periodo di servizio."),
        QStringLiteral("Impegnarsi a versare la somma di euro ") + Libreria::FormattaImporto(d.zeroTrentacinque) +
            QStringLiteral(" quale ritenuta per Fondo Credito") + tesoreria +
            QStringLiteral(" ed a consegnare la ricevuta di avvenuto pagamento alla segreteria di questa scuola."),
        QStringLiteral("Versare direttamente il tutto per un totale di euro ") +
            Libreria::FormattaImporto(d.dueEMezzo + d.zeroTrentacinque) + tesoreria +
            QStringLiteral(" con la seguente casuale: Restituzione maggiori assegni percepiti per L.I.Q."),
        QStringLiteral("Di non essere in possesso ne' di c/c bancario ne' di c/c postale, e di voler riscuotere quanto dovuto per L.I.Q."
                       " a mezzo assegno bancario circolare non trasferibile, sollevando l'INPDAP da qualsiasi responsabilita' "
                       "inerente alla perdita dello stesso."),
    };
}

bool StampaDichiarazione(ProspettoOP::Contesto& c, const DifferenzeOP& differenze) {
    // The declaration names the school's treasury and postal account: an
    // empty one is told with where it is filled, before the sheet goes out.
    if (const QString avviso = Libreria::AvvisoDatiScuolaMancanti(Ambiente::Corrente().DatiScuola,
                                                                  QStringLiteral("foglio della dichiarazione O.P."),
                                                                  {&DatiScuolaRecord::Provincia, &DatiScuolaRecord::CCFC});
        !avviso.isEmpty())
        Sistema::MsgBox(avviso, Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
    // The warning does not stop the sheet. A template that cannot be reopened returns false, and
    // the caller then skips EndPef.
    if (!Libreria::RiapriPEF(Ambiente::Corrente().CartellaPEF + QStringLiteral("Dichiarazione.pef"))) return false;
    variabili& xs = *Libreria::VariabiliStampaCorrenti();
    MotorePEF& motore = Libreria::MotoreCorrente();
    const QStringList paragrafi = ParagrafiDichiarazione(c, differenze);
    // The declaration is signed as one sheet: it starts on a new page
    // unless it fits whole below the report.
    QStringList sezioni{QStringLiteral("Corpo")};
    // One CorpoBis for each paragraph after the first, then the closing, all kept together. Five
    // paragraphs give Corpo, four CorpoBis and Chiusura.
    for (int i = 1; i < paragrafi.size(); ++i) sezioni << QStringLiteral("CorpoBis");
    motore.TieniInsieme(sezioni << QStringLiteral("Chiusura"));
    // Eleven entries with index 0 unused. Entries 1 to 5 of each paragraph go to variables 11 to
    // 15.
    QStringList righe(11);
    for (int i = 0; i < paragrafi.size(); ++i) {
        // The opening is cut at 114 characters, the four options at 95.
        GiustificaRighe(righe, paragrafi[i], i == 0 ? 114 : 95);
        for (int k = 1; k <= 5; ++k) xs.SetXS(10 + k, righe[k]);
        motore.PrintMod(i == 0 ? QStringLiteral("Corpo") : QStringLiteral("CorpoBis"));
    }
    // The closing reuses variables 11–13: 13 holds the name, 11 the confirmation and 12 the
    // formula.
    xs.SetXS(13, c.dato(QStringLiteral("Nome")));
    xs.SetXS(11, (donna(c) ? QStringLiteral("La sottoscritta") : QStringLiteral("Il sottoscritto")) +
                     QStringLiteral(" conferma che le caselle scelte per l'opzione ritenuta piu' opportuna sono state sbarrate."));
    xs.SetXS(12, QStringLiteral("Con osservanza."));
    motore.PrintMod(QStringLiteral("Chiusura"));
    return true;
}

QString FormattaOre(double ore) {
    // Exactly zero prints as "**"; any other value, however small, is formatted.
    if (ore == 0) return QStringLiteral("**");
    // The number's text with the blank its sign would take.
    const QString testo = (ore < 0 ? QString() : QStringLiteral(" ")) + QString::number(ore, 'g', 15);
    // Whole numbers keep the last two characters of the blank-led text: 6 gives " 6" and 36 gives
    // "36".
    if (ore == static_cast<double>(static_cast<qint64>(ore))) return testo.right(2);
    // Two blanks on each side let five characters be taken from two before the comma. For example,
    // 16.5 becomes "   16,5  " with the comma at 5, giving "16,5 "; 7.5 gives " 7,5 ".
    QString incorniciato = QStringLiteral("  ") + testo + QStringLiteral("  ");
    incorniciato.replace(QLatin1Char('.'), QLatin1Char(','));
    const int virgola = incorniciato.indexOf(QLatin1Char(','));
    return incorniciato.mid(virgola - 2, 5);
}

void GiustificaRighe(QStringList& righe, const QString& testo, int larghezza) {
    const int n = Libreria::DividiInRighe(righe, testo, larghezza);
    if (n < 2) return;
    for (int i = 1; i < n; ++i) {
        QString riga = righe[i].trimmed();
        int cerca = 0;   // where the next blank is looked for, from 0
        // Each pass doubles the next gap at or after cerca, so the gaps widen left to right and
        // then wrap to the start. For example, a 93-character line at width 95 gets one more blank
        // in each of its first two gaps.
        while (riga.size() < larghezza) {
            if (cerca >= larghezza) cerca = 0;
            int spazio = riga.indexOf(QLatin1Char(' '), cerca);
            if (spazio < 0) spazio = riga.indexOf(QLatin1Char(' '));
            if (spazio < 0) break;   // one word: it stays short
            riga.insert(spazio + 1, QLatin1Char(' '));
            cerca = spazio + 2;
        }
        righe[i] = riga;
    }
}

}  // namespace DocumentazioneAllegata
