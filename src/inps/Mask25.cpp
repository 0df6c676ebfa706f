/*
 * The monthly-data mask of the DS22 form: it shows one staff member's GG, SS and RR values for
 * each month of the form's years in a grid, lets the operator change them and writes them back to
 * the user database's DS22 table. The staff code comes from the parent mask. The load registers
 * the staff member's DS22 rows with RigheCaricate, and the save goes through the same object, so a
 * save made elsewhere since the load can be caught. A successful save tells the parent "SI" and
 * closes the mask.
 */
#include "inps/Mask25.h"

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "frame/MSS.h"
#include "inps/Mask17.h"
#include "masks/Mask.h"
#include "platform/Sistema.h"
#include "staff/RigheCaricate.h"

namespace Mask25 {

namespace {

// The form's year with a leading blank, so it can follow a word in titles and messages.
const QString kAnnoTesto = QStringLiteral(" %1").arg(Mask17::AnnoModello);

int kodipDalGenitore(Mask& m) {
    return static_cast<int>(Dao::InteroDi(Libreria::LeggiDato(m, QStringLiteral("KODIP"), QStringLiteral("FromGenitrice"))));
}

// The staff member's DS22 rows, which the save rewrites: what it compares
// with to tell another window's or computer's save since the load.
const std::vector<std::pair<QString, QString>> kRigheDS22{{QStringLiteral("DS22"), QStringLiteral("Kodip")}};

}  // namespace

// Page 1's title gains " (anno N)" only when it does not already end with it, so repeated calls do
// not stack it; the labels count back from the last year, e.g. UltimoAnno 2013 gives Anno1 2013,
// Anno2 2012, Anno3 2011.
void TitoloEAnni(Mask& m) {
    const QString anno = QStringLiteral(" (anno") + kAnnoTesto + QLatin1Char(')');
    const QString titolo = m.PageTitle(1);
    if (!titolo.endsWith(anno)) m.SetPageTitle(1, titolo + anno);
    for (int i = 1; i <= 3; ++i)
        m.SetLabel(QStringLiteral("Anno%1").arg(i), QStringLiteral("--- Anno %1 ---").arg(Mask17::UltimoAnno + 1 - i));
}

void ImpostaPaginaTriennio(Mask& m) {
    // The frames belong to page 1: shown before they are drawn, so the
    // page's first display does not wipe them.
    m.SetPage(1);
    // Each row holds the four coordinates of one frame drawn on page 1.
    static const int cornici[][4] = {{3, 3, 400, 38},      {20, 64, 675, 385},   {445, 5, 542, 39},
                                     {444, 4, 543, 40},    {548, 5, 683, 39},    {547, 4, 684, 40},
                                     {292, 394, 388, 446}, {389, 394, 492, 446}, {493, 394, 588, 446},
                                     {589, 394, 691, 446}};
    for (const auto& c : cornici) Library::DrawBox(m, c[0], c[1], c[2], c[3], 10);
    TitoloEAnni(m);
    for (int mese = 1; mese <= 12; ++mese) {
        for (int anno = Mask17::PrimoAnno; anno <= Mask17::UltimoAnno; ++anno) {
            // StrText gives null for a field the mask lacks, and that field is skipped.
            if (MaskStrText* t = m.StrText(Mask17::CampoSegno(mese, Mask17::LetteraAnno(anno)))) t->SetVisible(false);
        }
    }
    // The national holidays of the form's year are the calendar rows of the
    // pseudo staff code 22012.
    constexpr int kFestivita2012 = 22012;
    const QVariant festivita =
        Ambiente::Corrente().DBUtente().Scalare(QStringLiteral("SELECT COUNT(*) FROM LIQ WHERE Kodip = ?"), {kFestivita2012});
    // With no calendar row the operator is only warned; the page still loads.
    if (Dao::InteroDi(festivita) == 0) {
        MSS::MsgBox(QStringLiteral("Attenzione, controllare le giornate festive da calendario") + kAnnoTesto +
                        QStringLiteral(" e i periodi di sospensione didattica delle attività!!!"),
                    QStringLiteral("ATTENZIONE"));
    }
}

// The staff code comes from the parent mask, is stored in the hidden KODIP field and is used for
// the name label and the grid load.
void CaricaMask25(Mask& m) {
    m.SetPage(1);
    if (MaskStrText* t = m.StrText(QStringLiteral("KODIP"))) t->SetVisible(false);
    m.SetStrFast(QStringLiteral("RISP"), QStringLiteral("SI"));
    // Round the staff member and the "modifiable" answer below him.
    Library::DrawBox(m, 3, 3, 434, 54, 10);
    Library::DrawBox(m, 20, 66, 670, 385, 10);
    TitoloEAnni(m);
    const int kodip = kodipDalGenitore(m);
    m.SetStrFast(QStringLiteral("KODIP"), kodip);
    auto rs = Ambiente::Corrente().DBUtente().OpenRecordset(QStringLiteral("SELECT StDesc FROM Anagrafe WHERE Codice = ?"), {kodip});
    // A code without an Anagrafe row leaves the label empty.
    m.SetLabel(QStringLiteral("Codice"), rs->Eof() ? QString() : rs->Testo(QStringLiteral("StDesc")));
    CaricaGrigliaDS22(m);
}

void CaricaGrigliaDS22(Mask& m) {
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    const int kodip = Mask17::KodipMaschera(m);
    RigheCaricate& caricate = RigheCaricate::Di(m);
    // Inizia must come before Carica: it names the rows the later save compares against, and the
    // grid is filled inside Carica.
    caricate.Inizia(kodip, {}, kRigheDS22);
    caricate.Carica(db, [&] {
        for (const Mask17::ValoreDS22& v : Mask17::ValoriDS22(db, kodip))
            m.SetStrFast(Mask17::CampoGriglia(v.prefisso, v.mese, v.lettera), v.valore);
    });
}

void SalvaMask25(Mask& m) {
    const int kodip = Mask17::KodipMaschera(m);
    // A code of 0 or less means no staff member is loaded.
    if (kodip <= 0) {
        Libreria::SuonoBuz();
        Sistema::MsgBox(QStringLiteral("Nessun dipendente: i dati mensili non sono stati registrati."), Sistema::Pulsanti::OK,
                        QStringLiteral("ATTENZIONE"), Sistema::Icona::Informazione);
        // The save key would otherwise close the mask as saved.
        m.ExitError = true;
        return;
    }
    // A failed check leaves the mask open without setting ExitError.
    if (!m.CheckMask()) return;

    Dao::Database& db = Ambiente::Corrente().DBUtente();
    // Refused when another window or computer saved this staff member's
    // months since the load: this save would undo that one.
    const bool fatto = RigheCaricate::Di(m).Registra(m, db, kodip, [&] {
        // Only the rows the grid shows: the others stay.
        db.Execute(QStringLiteral("DELETE FROM DS22 WHERE Kodip = ? AND Anno >= ? AND Anno <= ? AND Mese >= 1 AND Mese <= 12"),
                   {kodip, Mask17::PrimoAnno, Mask17::UltimoAnno});
        // Every month and year of the grid is written, and the DELETE above limits the removed
        // rows to that same range, so rows of other years or months survive.
        for (int mese = 1; mese <= 12; ++mese) {
            for (int anno = Mask17::PrimoAnno; anno <= Mask17::UltimoAnno; ++anno) {
                const QString lettera = Mask17::LetteraAnno(anno);
                const qint64 gg = Dao::InteroDi(m.StrFast(Mask17::CampoGriglia(QStringLiteral("GG"), mese, lettera)));
                // GG, SS and Retr each get a row of their own, and a zero or empty value writes
                // none; e.g. GG 20 and RR 1500.50 for one month give two rows.
                if (gg > 0)
                    db.Execute(QStringLiteral("INSERT INTO DS22 (Kodip, Anno, Mese, GG) VALUES (?, ?, ?, ?)"), {kodip, anno, mese, gg});
                const qint64 ss = Dao::InteroDi(m.StrFast(Mask17::CampoGriglia(QStringLiteral("SS"), mese, lettera)));
                if (ss > 0)
                    db.Execute(QStringLiteral("INSERT INTO DS22 (Kodip, Anno, Mese, ss) VALUES (?, ?, ?, ?)"), {kodip, anno, mese, ss});
                const double retr = Dao::NumeroDi(m.StrFast(Mask17::CampoGriglia(QStringLiteral("RR"), mese, lettera)));
                if (retr > 0)
                    db.Execute(QStringLiteral("INSERT INTO DS22 (Kodip, Anno, Mese, Retr) VALUES (?, ?, ?, ?)"), {kodip, anno, mese, retr});
            }
        }
    }, [&] {
        // The second callback clears the mask and loads it again for the same staff member.
        m.Clear();
        CaricaMask25(m);
    });
    if (!fatto) return;
    // Only a mask opened from a parent writes the answer back to it.
    if (m.ParentMask()) Libreria::ScriviDato(m, QStringLiteral("Mask25"), QStringLiteral("SI"), QStringLiteral("ToGenitrice"));
    Libreria::SuonoRegistra();
    MSS::Conferma(QStringLiteral("Dati mensili DS22 registrati."));
    m.Unload();
}

}  // namespace Mask25
