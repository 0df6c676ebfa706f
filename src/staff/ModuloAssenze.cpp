/*
 * Looks up absence codes in the user database and checks absence rows typed into a mask. Most
 * lookups come in pairs: one overload takes an explicit Dao::Database, and the other fetches the
 * current environment's user database, throwing Dao::DaoError when it is not open.
 * CodiceINPSAssenza reads TabAste, while the other lookups, the help tree and the row check read
 * XTabAssenze. HelpAssenze fills the shared help tree and writes the chosen code into the mask's
 * active field. ControllaAssenze walks the rows and stops at the first bad one.
 */
#include "staff/ModuloAssenze.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "lookup/LibreriaAiuti.h"
#include "frame/MSS.h"
#include "lookup/TVHelps.h"
#include "masks/Mask.h"

namespace ModuloAssenze {

QString CodiceINPSAssenza(const QString& codice) {
    auto& db = Ambiente::Corrente().UserDB;
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("User DataBase not open"));
    return CodiceINPSAssenza(*db, codice);
}

// Order of choice: no row gives "13"; a non-empty CodiceInpdap wins, with "0" turned into "V";
// otherwise Previdenziali must be exactly "SI", and then Aliquota decides. E.g. empty
// CodiceInpdap, "SI" and Aliquota 50 give "ML50%", while Aliquota 45 gives "V".
QString CodiceINPSAssenza(Dao::Database& userDB, const QString& codice) {
    auto rs = userDB.OpenRecordset(
        QStringLiteral("SELECT CodiceInpdap, Previdenziali, Aliquota FROM TabAste WHERE StCode1 = ?"), {codice});
    if (rs->Eof()) return QStringLiteral("13");

    const QString inpdap = rs->Testo(QStringLiteral("CodiceInpdap"));
    if (!inpdap.isEmpty()) return inpdap == QLatin1String("0") ? QStringLiteral("V") : inpdap;

    if (rs->Testo(QStringLiteral("Previdenziali")) != QLatin1String("SI")) return QStringLiteral("13");

    const double aliquota = rs->Numero(QStringLiteral("Aliquota"));
    // Rates are compared exactly as doubles, so only exact 30, 50, 60 and 80 map to ML codes, and
    // zero falls back to "13".
    if (aliquota == 0) return QStringLiteral("13");
    if (aliquota == 30) return QStringLiteral("ML30%");
    if (aliquota == 50) return QStringLiteral("ML50%");
    if (aliquota == 60) return QStringLiteral("ML60%");
    if (aliquota == 80) return QStringLiteral("ML80%");
    return QStringLiteral("V");
}

// The comparison is lexicographic, not numeric: "05" and "10" pass, "5" sorts above "13" and
// fails, and "100" sorts below "13" and passes.
bool CodiceINPSStandard(const QString& codice) {
    return QString::compare(codice, QLatin1String("01"), Qt::CaseSensitive) >= 0 &&
           QString::compare(codice, QLatin1String("13"), Qt::CaseSensitive) <= 0;
}

namespace {

Dao::Database& ArchivioUtente() {
    auto& db = Ambiente::Corrente().UserDB;
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("User DataBase not open"));
    return *db;
}

}  // namespace

bool AssenzaSconosciuta(const QString& codice) { return AssenzaSconosciuta(ArchivioUtente(), codice); }

// A blank or whitespace-only code is reported as known (false), so empty fields are not flagged
// here. Otherwise the result is true only when no XTabAssenze row matches the code as given,
// untrimmed.
bool AssenzaSconosciuta(Dao::Database& userDB, const QString& codice) {
    if (codice.trimmed().isEmpty()) return false;
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT StCode1 FROM XTabAssenze WHERE StCode1 = ?"), {codice});
    return rs->Eof();
}

int AliquotaAssenza(const QString& codice) { return AliquotaAssenza(ArchivioUtente(), codice); }

// Returns 0 for a blank code and for an unknown code alike, so callers cannot tell those cases
// from a real zero rate.
int AliquotaAssenza(Dao::Database& userDB, const QString& codice) {
    if (codice.trimmed().isEmpty()) return 0;
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT Aliq FROM XTabAssenze WHERE StCode1 = ?"), {codice});
    if (rs->Eof()) return 0;
    return static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("Aliq"))));
}

void HelpAssenze(Mask& maschera) {
    const QString campo = Libreria::CampoAttivo(maschera);
    // Sorting by Aliq first puts zero-rate codes before rated ones, which the single "Assenze
    // retribuite" header depends on.
    auto rs = ArchivioUtente().OpenRecordset(QStringLiteral("SELECT StCode1, StDesc, Aliq FROM XTabAssenze ORDER BY Aliq, StCode1"));
    TVHelps::Istanza().ClearList();
    Libreria::AzzeraLivelli();
    Libreria::NodoAlbero& n = Libreria::AlberoHelp();
    bool retribuite = false;
    for (; !rs->Eof(); rs->MoveNext()) {
        const QString codice = rs->Testo(QStringLiteral("StCode1"));
        // The unpaid header is added only when code "01" appears. The paid header is added once,
        // before the first row whose Aliq is above zero. Node n is reused, so every field is reset
        // before each insert.
        if (codice == QLatin1String("01")) {
            n.Livello = 1;
            n.StCode.clear();
            n.StDesc = QStringLiteral("Assenze non retribuite");
            Libreria::InserisciNodo(n);
        }
        if (Dao::InteroDi(rs->Campo(QStringLiteral("Aliq"))) > 0 && !retribuite) {
            n.Livello = 1;
            n.StCode.clear();
            n.StDesc = QStringLiteral("Assenze retribuite");
            Libreria::InserisciNodo(n);
            retribuite = true;
        }
        n.Livello = 2;
        n.StCode = codice;
        n.StDesc = rs->Testo(QStringLiteral("StDesc"));
        Libreria::InserisciNodo(n);
    }
    const QString scelto =
        Dao::TestoDi(TVHelps::Istanza().ViewHelp(QStringLiteral("Elenco tipologia assenze"), QStringLiteral("#01,#F"), true));
    // An empty selection leaves the mask untouched.
    if (scelto.isEmpty()) return;
    maschera.SetStrFast(campo, scelto);
    maschera.GoToNextObject();
}

// The row is zero-padded to two digits and the column is not: row 3, column 2 gives "A03/2".
QString CampoAssenza(int riga, int colonna) {
    return QStringLiteral("A%1/%2").arg(riga, 2, 10, QLatin1Char('0')).arg(colonna);
}

void ControllaAssenze(Mask& maschera) { ControllaAssenze(maschera, ArchivioUtente()); }

// Column 1 holds the start date, column 2 the end date and column 3 the code. A row with only one
// date uses it for both.
void ControllaAssenze(Mask& maschera, Dao::Database& userDB) {
    for (int riga = 1; riga <= RigheAssenze; ++riga) {
        QString dal = Dao::TestoDi(maschera.StrFast(CampoAssenza(riga, 1))).trimmed();
        QString al = Dao::TestoDi(maschera.StrFast(CampoAssenza(riga, 2))).trimmed();
        if (dal.isEmpty() && al.isEmpty()) continue;
        if (dal.isEmpty()) dal = al;
        if (al.isEmpty()) al = dal;

        const char* messaggio = nullptr;
        const std::optional<QDate> da = Libreria::LeggiData(dal);
        const std::optional<QDate> a = Libreria::LeggiData(al);
        // A day that reads as no date cannot be placed: the dates are wrong.
        if (!da || !a || da->daysTo(*a) < 0) {
            messaggio = kDateErrate;
        } else if (da->year() != a->year()) {
            messaggio = kAnniDiversi;
        } else {
            const QString codice = Dao::TestoDi(maschera.StrFast(CampoAssenza(riga, 3)));
            if (codice.trimmed().isEmpty()) messaggio = kCodiceMancante;
            else if (AssenzaSconosciuta(userDB, codice)) messaggio = kCodiceSconosciuto;
        }
        if (!messaggio) continue;

        // For the first failing row, the sound and message are shown, ExitError is set and focus
        // moves to that row's start-date field. Later rows are not checked.
        Libreria::SuonoSbagliato();
        MSS::MsgError(QString::fromUtf8(messaggio));
        maschera.ExitError = true;
        maschera.SetActiveObj(QStringLiteral("strfield"), 1, QVariant(CampoAssenza(riga, 1)));
        return;
    }
}

}  // namespace ModuloAssenze
