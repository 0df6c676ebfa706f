// The preparation of one settlement: its service periods cut into calendar
// months ("Mese") and its absences likewise ("Assenza"), each month priced
// from the pay-agreement tables with its thirteenth-month share; then, month
// by month, the day table (which services and absences fall on each day,
// with the hours cap of concurrent services), the pay spread over the days,
// and the periods ("Invio") and month summaries ("Retr") that the form and
// the transmission file read. All rows are family 3 of the work archive's
// LIQ table and describe the one settlement prepared last.
//
// The per-day rows ("PX08") and day totals ("PX08b") live only inside one
// month's step: they are built, prorated and condensed in memory, so only
// the rows that outlast the month reach the archive.
#pragma once

#include "platform/Dao.h"
#include "staff/TabellaLIQ.h"

#include <QDate>
#include <QString>

#include <functional>
#include <map>
#include <tuple>
#include <vector>

namespace Preparazione {

// A value the preparation needs and the case lacks (a settlement without
// its header, a service without a qualification). Like the pay-table
// lookups' ParametroMancante it is a DaoError, so it stops the preparation
// the same way.
class DatoMancante : public Dao::DaoError {
public:
    using Dao::DaoError::DaoError;
};

// Prepares the person's settlement `numero` of the case in hand from his
// rows of the extraction (family 2: the settlement's header and service
// periods, his absences). Everything runs in one
// transaction on the work archive: on success the family-3 rows describe
// this settlement alone (every row of family 3 or more written before is
// gone); on any failure the archive stays as it was. A DaoError (a missing
// pay-table row or column, a missing qualification, a missing header, a
// database error) is shown to the operator with its text and gives false;
// any other error passes on after the rollback. The wait notice is up while
// it runs. The first form takes the archives from the run's environment;
// the forms without the staff code work for the person of the case in
// hand (EstrazioneLIQ::PersonaDelCaso).
bool RilevazioneDati(int kodip, int numero);
bool RilevazioneDati(Dao::Database& userDB, Dao::Database& dbLIQ, int numero);
bool RilevazioneDati(Dao::Database& userDB, Dao::Database& dbLIQ, int kodip, int numero);

// The lookups of one preparation. Every distinct question goes to the user
// database once: the answers cannot change while the preparation runs, and
// a long career asks the same few hundred times.
class Parametri {
public:
    explicit Parametri(Dao::Database& userDB) : userDB_(&userDB) {}

    // The weekly contract hours of a qualification (0 for a blank code).
    int ClasseOraria(const QString& qualifica);
    bool Gruppo6(const QString& qualifica);
    double RetribuzioneTabellare(const QDate& data, const QString& livello, int fascia);
    double ImportoIIS(const QDate& data, const QString& livello);
    double ImportoCIA(const QDate& data, const QString& qualifica, const QString& livello, int fascia);

private:
    Dao::Database* userDB_;
    std::map<QString, int> classi_;
    std::map<QString, bool> gruppo6_;
    std::map<std::tuple<const void*, QString, int>, double> retribuzioni_;
    std::map<QString, double> iis_;
    std::map<std::tuple<int, bool, QString, QString, int>, double> cia_;
};

// What one preparation works on: the person and his settlement, the
// archives, and the month and absence month rows built so far (in the
// order they are written).
struct Lavoro {
    Dao::Database& userDB;
    Dao::Database& dbLIQ;
    int kodip = 0;
    int numero = 0;
    Parametri parametri;
    std::vector<RigaLIQ> mesi;
    std::vector<RigaLIQ> assenze;
    // The writer of every row of the preparation: its insert statement is
    // prepared once, not once per month.
    TabellaLIQ scrittura;

    Lavoro(Dao::Database& u, Dao::Database& l, int k, int n) : userDB(u), dbLIQ(l), kodip(k), numero(n), parametri(u), scrittura(l) {}
};

// The seniority band of a number of years (fractions count as such: 2.9
// years are band 0): 35, 28, 21, 15, 9, 3 or 0.
int FasciaAnzianita(double anni);

// ---- The driver's steps, in its order -------------------------------------

// The settlement's service periods, clipped to its header and cut into
// calendar-month pieces, one month row each.
void CreaRigheMese(Lavoro& l);
// Every absence of the person clipped to the span of the month rows and cut
// into calendar-month pieces. An absence without an end is one day long.
void CreaRigheAssenza(Lavoro& l);
// Day code of every month row: "SB" for a qualification of group 6, "XX"
// otherwise.
void ClassificaMesi(Lavoro& l);
// Base pay, IIS and KD3 amount of every month row.
void CalcolaImportiMese(Lavoro& l);
// Thirteenth-month share of every month row: from the latest month row of
// its year for day code "XX", from its own amounts for "SB".
void CalcolaRateoTredicesima(std::vector<RigaLIQ>& mesi);
// Month by month (every calendar month that has month rows, in order): the
// day rows, their prorating and the aggregation; the periods and month
// summaries are written to the work archive.
void ElaboraMesi(Lavoro& l);

// ---- One calendar month ---------------------------------------------------

// The hours class of a qualification code.
using ClasseQualifica = std::function<int(const QString& qualifica)>;

// The day table of one month and its per-day rows: `mesi` are the month's
// month rows ordered by start, `assenze` absence month rows (only those of
// the first month row's month count, and only with a code other than "0").
// One row per day and service entry, in day and entry order, after the
// hours cap. Entries the cap (or the service itself) leaves without hours
// get no row. A class of 0 (no qualification) cannot be prorated: it
// raises DatoMancante.
std::vector<RigaLIQ> CreaRighePX08(const std::vector<RigaLIQ>& mesi, const std::vector<RigaLIQ>& assenze,
                                   const ClasseQualifica& classe);

// Chooses and applies the prorating of the month's per-day rows.
void ScegliRipartizione(std::vector<RigaLIQ>& px08);
void RipartizioneGiornaliera(std::vector<RigaLIQ>& px08);
void RipartizioneUnica(std::vector<RigaLIQ>& px08);

// The month's periods and its summary, in the order they are written
// ("Invio" rows, then one "Retr"); nothing for a month without rows.
std::vector<RigaLIQ> ScegliAggregazione(int numero, const std::vector<RigaLIQ>& px08);
std::vector<RigaLIQ> AggregaRighePX08(int numero, const std::vector<RigaLIQ>& px08);
std::vector<RigaLIQ> AggregaRigheUnico(int numero, const std::vector<RigaLIQ>& px08);

}  // namespace Preparazione
