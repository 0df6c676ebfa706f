#include "inps/RaccoltaDatiProINPS.h"

#include "calc/ModuloImporti.h"
#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "inps/DSINPS_86_88.h"
#include "inps/StoriaRunINPS.h"
#include "platform/DaoDiretto.h"
#include "platform/TabelleCollegate.h"
#include "staff/ModuloAssenze.h"
#include "staff/DataTesto.h"
#include "staff/GESAR.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace RaccoltaDatiProINPS {

namespace {

const QString kSTIP = QStringLiteral("STIP");
const QString kAS = QStringLiteral("AS");
const QString kMANU = QStringLiteral("MANU");
const QString kAM = QStringLiteral("AM");

// Weekly hours and percentages are whole numbers in ABC: the item's value
// rounded to the nearest one.
int Intero(double x) { return static_cast<int>(std::lround(x)); }

const QString kInserisciABC = QStringLiteral(
    "INSERT INTO ABC (TREK, FLIK, Tipo, DX1, DX2, Ore, Aliq, Livello, OreBase, Qual, Nota) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// Empty columns are NULL; dates are ISO text, as a column takes them.
void LegaTestoABC(Dao::Istruzione& st, int posizione, const std::optional<QString>& v) {
    if (v) st.LegaTesto(posizione, *v);
    else st.LegaNull(posizione);
}
void LegaInteroABC(Dao::Istruzione& st, int posizione, const std::optional<int>& v) {
    if (v) st.LegaIntero(posizione, *v);
    else st.LegaNull(posizione);
}
void LegaDataABC(Dao::Istruzione& st, int posizione, const QDate& d) {
    if (d.isValid()) st.LegaTesto(posizione, d.toString(Qt::ISODate));
    else st.LegaNull(posizione);
}

void ScriviABC(Dao::Istruzione& st, const RigaABC& r) {
    st.LegaTesto(1, r.TREK);
    LegaInteroABC(st, 2, r.FLIK);
    st.LegaTesto(3, r.Tipo);
    LegaDataABC(st, 4, r.DX1);
    LegaDataABC(st, 5, r.DX2);
    LegaInteroABC(st, 6, r.Ore);
    st.LegaIntero(7, r.Aliq);
    LegaTestoABC(st, 8, r.Livello);
    LegaInteroABC(st, 9, r.OreBase);
    LegaTestoABC(st, 10, r.Qual);
    LegaTestoABC(st, 11, r.Nota);
    st.Esegui();
}

// The rows of one collection go through one prepared statement.
void Aggiungi(Contesto& c, const RigaABC& r) {
    if (!c.inserisciABC) c.inserisciABC = Dao::Prepara(c.dbLavoro, kInserisciABC);
    ScriviABC(*c.inserisciABC, r);
}

bool VoceServizio(int n) { return n >= 31 && n <= 69; }
bool VoceAssenza(int n) { return n >= 5 && n <= 8; }

// A service line of a run: false when the full collection has read the
// same line from an earlier run that the staff member does not exclude.
bool LineaNuova(Contesto& c, int flik, const QDate& da, const QDate& a, double ore) {
    if (!c.completa) return true;
    if (std::find(c.esclusi.begin(), c.esclusi.end(), flik) != c.esclusi.end()) return true;
    return c.lineeLette.Nuova(c.kodip, da, a, ore, flik);
}


// A date of a run item. The same texts come back in every run of a year:
// each is read once per collection.
QDate DataVoceINPS(Contesto& c, const QVariant& v) {
    if (v.typeId() != QMetaType::QString) return DataTesto::Leggi(v);
    const QString testo = v.toString();
    const auto it = c.dateLette.find(testo);
    if (it != c.dateLette.end()) return it->second;
    const QDate d = DataTesto::Leggi(v);
    c.dateLette.emplace(testo, d);
    return d;
}

void AggiungiServizio(Contesto& c, const std::vector<QVariant>& voce, int flik, int aliq, const QString& livello,
                      int oreBase, const QString& qual) {
    // A start that is no date cannot be placed: the line is left out.
    const QDate da = DataVoceINPS(c, voce[kVoceVoce]);
    if (!da.isValid()) return;
    const QDate a = DataVoceINPS(c, voce[kVoceSegno]);
    const double ore = Dao::NumeroDi(voce[kVoceKD1]);
    if (!LineaNuova(c, flik, da, a, ore)) return;
    RigaABC r;
    r.TREK = QStringLiteral("1");
    r.FLIK = flik;
    r.Tipo = kSTIP;
    r.DX1 = da;
    r.DX2 = a;
    r.Ore = Intero(ore);
    r.Aliq = aliq;
    r.Livello = livello;
    r.OreBase = oreBase;
    r.Qual = qual;
    Aggiungi(c, r);
}

void AssenzeCedolini(Contesto& c, TipoRun tipo) {
    // The percentage of each absence code, read once per code.
    std::map<QString, int> aliquote;
    ScorriSelezione(c, tipo, VoceAssenza, [&](const std::vector<QVariant>& voce) {
        const QDate da = DataTesto::Leggi(Libreria::PulisciData(voce[kVoceVoce]));
        if (!da.isValid()) return;
        QDate a = DataTesto::Leggi(Libreria::PulisciData(voce[kVoceSegno]));
        if (!a.isValid()) a = da;
        const QString nota = Dao::TestoDi(voce[kVoceNota]);
        int aliq = 0;
        const QString codice = nota.trimmed();
        if (!codice.isEmpty()) {
            auto it = aliquote.find(codice);
            if (it == aliquote.end()) {
                const QVariant v = c.userDB.Scalare(QStringLiteral("SELECT Aliquota FROM TabAste WHERE StCode1 = ?"), {codice});
                it = aliquote.emplace(codice, Intero(Dao::NumeroDi(v))).first;
            }
            aliq = it->second;
        }
        RigaABC r;
        r.TREK = QStringLiteral("1");
        r.FLIK = static_cast<int>(Dao::InteroDi(voce[kVoceFlik]));
        r.Tipo = kAS;
        r.DX1 = da;
        r.DX2 = a;
        r.Aliq = aliq;
        r.Nota = nota;
        Aggiungi(c, r);
    });
}

void PassiCedolini(Contesto& c) {
    RaccoltaCedolini(c);
    RaccoltaAssenzeCedolini(c);
    RaccoltaCedoliniCU(c);
    RaccoltaAssenzeCedoliniCU(c);
}

// Over a server, the look-ups the collection will make, declared to the
// step as soon as the staff member's items and rows are at hand (they came
// in the step's first statement), so that they come together in one
// statement whatever the career: the qualifications of the items 980 and
// of the manual periods (their notes' or the registry's), the codes of the
// absence items and of the manual absences; for the full collection also
// what its months are priced by: the pay tables of the months its service
// lines span (every level at seniority 0: the levels are only known once
// the lines are read) and the contracts of its competence runs. What the
// months turn out to need beyond those comes in one more statement
// (CalcolaMesi).
void AnticipaConsultazioni(Contesto& c, TabelleCollegate::LettureCondivise& letture) {
    if (!Collegato(c)) return;
    const QString xTabQual = QStringLiteral("XTabQual"), stCode1 = QStringLiteral("StCode1");
    QDate primo, ultimo;
    const auto estendi = [&](const QDate& d) {
        if (!d.isValid()) return;
        if (!primo.isValid() || d < primo) primo = d;
        if (!ultimo.isValid() || d > ultimo) ultimo = d;
    };
    for (const StoriaRun::Voce& v : Storia(c).voci) {
        if (!v.numero) continue;
        if (v.numVox == 980) {
            letture.Anticipa(xTabQual, stCode1, Dao::TestoDi(v.colonne[kVoceNota]));
        } else if (VoceAssenza(v.numVox)) {
            const QString codice = Dao::TestoDi(v.colonne[kVoceNota]).trimmed();
            if (!codice.isEmpty()) letture.Anticipa(QStringLiteral("TabAste"), stCode1, codice);
        } else if (c.completa && (VoceServizio(v.numVox) || (v.numVox >= 1 && v.numVox <= 3) || (v.numVox >= 25 && v.numVox <= 28))) {
            estendi(DataVoceINPS(c, v.colonne[kVoceVoce]));
            estendi(DataVoceINPS(c, v.colonne[kVoceSegno]));
        }
    }
    if (!c.completa) return;
    bool manuali = false;
    c.userDB.Scorri(QStringLiteral("SELECT TREK, Nota, S1, DX1, DX2 FROM LIQ WHERE Kodip = ? AND ((TREK = 'M' AND KB1 = 1) OR TREK = 'A')"),
                    {c.kodip}, [&](const std::vector<QVariant>& r) {
                        if (Dao::TestoDi(r[0]).compare(QLatin1String("M"), Qt::CaseInsensitive) == 0) {
                            manuali = true;
                            const QString q = GESAR::EstraiDaNota(Dao::TestoDi(r[1]), QStringLiteral("QUAL"));
                            if (!q.isEmpty()) letture.Anticipa(xTabQual, stCode1, q);
                            estendi(DataTesto::Leggi(r[3]));
                            estendi(DataTesto::Leggi(r[4]));
                        } else if (!Dao::TestoDi(r[2]).trimmed().isEmpty()) {
                            letture.Anticipa(QStringLiteral("XTabAssenze"), stCode1, Dao::TestoDi(r[2]));
                        }
                    });
    // The registry's qualification stands for a manual period's own; a
    // competence run's contract, and none, are what its months look the
    // group up by.
    c.userDB.Scorri(QStringLiteral("SELECT Qualifica FROM SviluppoCU WHERE Kodip = ?%1")
                        .arg(manuali ? QStringLiteral(" UNION ALL SELECT Qualifica FROM Anagrafe WHERE Codice = ?") : QString()),
                    manuali ? QVariantList{c.kodip, c.kodip} : QVariantList{c.kodip}, [&](const std::vector<QVariant>& r) {
                        if (!Dao::IsNull(r[0])) letture.Anticipa(xTabQual, stCode1, Dao::TestoDi(r[0]));
                    });
    letture.Anticipa(xTabQual, stCode1, QStringLiteral(""));
    ModuloImporti::AnticipaTabelle(letture, primo, ultimo, 0);
}

std::vector<int> RunEsclusi(Dao::Database& userDB, int kodip) {
    std::vector<int> out;
    userDB.Scorri(QStringLiteral("SELECT FLIK FROM LIQ WHERE TREK = 'E' AND Kodip = ?"), {kodip},
                  [&out](const std::vector<QVariant>& v) { out.push_back(static_cast<int>(Dao::InteroDi(v[0]))); });
    return out;
}

}  // namespace

bool RigaABC::Servizio() const { return Tipo == kSTIP || Tipo == kMANU; }
bool RigaABC::Assenza() const { return Tipo == kAS || Tipo == kAM; }

// ---------------------------------------------------------------------------
// Entry points

void RaccoltaDatiDS22(int kodip) {
    Ambiente& env = Ambiente::Corrente();
    RaccoltaDatiDS22(env.DBUtente(), env.DBLavoro(), kodip);
}

void RaccoltaDatiDS22(Dao::Database& userDB, Dao::Database& dbLavoro, int kodip) {
    // Over a server the collection reads in three statements whatever the
    // career: the staff member's rows, registry row, competence-run
    // headers and run items with their runs; then the qualifications and
    // codes those name; then the pay-table rows of the months to price.
    TabelleCollegate::LettureCondivise lettureCondivise;
    lettureCondivise.Anticipa(QStringLiteral("LIQ"), QStringLiteral("Kodip"), kodip);
    lettureCondivise.Anticipa(QStringLiteral("Anagrafe"), QStringLiteral("Codice"), kodip);
    lettureCondivise.Anticipa(QStringLiteral("SviluppoCU"), QStringLiteral("Kodip"), kodip);
    // The user database is only read: its reads share one read transaction
    // instead of taking and dropping a lock each.
    Dao::InLettura(userDB, [&] {
        Contesto c(userDB, dbLavoro, kodip, QStringLiteral("DS22"));
        AnticipaStoria(c, lettureCondivise);
        c.completa = true;
        c.esclusi = RunEsclusi(userDB, kodip);
        AnticipaConsultazioni(c, lettureCondivise);
        Dao::InTransazione(dbLavoro, [&] {
            CreaTabelleLavoro(dbLavoro);
            PassiCedolini(c);
            EscludiCedolini(c);
            RaccoltaPeriodiManuali(c);
            RaccoltaAssenze(c);
            DividiPeriodiManuali(dbLavoro);
            CalcolaMesi(c);
        });
    });
}

void RaccoltaDati(int kodip, const QString& modo) {
    Ambiente& env = Ambiente::Corrente();
    RaccoltaDati(env.DBUtente(), env.DBLavoro(), kodip, modo);
}

void RaccoltaDati(Dao::Database& userDB, Dao::Database& dbLavoro, int kodip, const QString& modo) {
    // Over a server: the run items with the competence-run headers, then
    // the qualifications and absence codes they name.
    TabelleCollegate::LettureCondivise lettureCondivise;
    lettureCondivise.Anticipa(QStringLiteral("SviluppoCU"), QStringLiteral("Kodip"), kodip);
    Dao::InLettura(userDB, [&] {
        Contesto c(userDB, dbLavoro, kodip, modo);
        AnticipaStoria(c, lettureCondivise);
        AnticipaConsultazioni(c, lettureCondivise);
        Dao::InTransazione(dbLavoro, [&] {
            CreaTabelleLavoro(dbLavoro);
            PassiCedolini(c);
        });
    });
}

// ---------------------------------------------------------------------------
// Work tables

namespace {

// The work tables of the collection, column by column as declared.
struct TabellaLavoroINPS {
    const char* nome;
    std::vector<std::pair<const char*, const char*>> colonne;
};

const std::vector<TabellaLavoroINPS>& TabelleLavoroINPS() {
    static const std::vector<TabellaLavoroINPS> tabelle = {
        {"ABC",
         {{"TREK", "TEXT(1)"}, {"FLIK", "SHORT"}, {"Tipo", "TEXT(4)"}, {"DX1", "DATETIME"}, {"DX2", "DATETIME"}, {"Ore", "SHORT"},
          {"Aliq", "SHORT"}, {"Livello", "TEXT(5)"}, {"OreBase", "SHORT"}, {"Qual", "TEXT(10)"}, {"Nota", "TEXT(60)"}}},
        {"ABC3", {{"AA", "SHORT"}, {"MM", "SHORT"}, {"SS", "SHORT"}, {"GG", "SHORT"}, {"KD1", "DOUBLE"}, {"KD2", "DOUBLE"}}},
    };
    return tabelle;
}

// True when the table exists with exactly these columns and types (the
// settlement list keeps another table under the name ABC).
bool TabellaLavoroINPSPronta(Dao::Database& db, const TabellaLavoroINPS& t) {
    const QString nome = QString::fromLatin1(t.nome);
    if (db.NomeCatalogo(nome).isEmpty()) return false;
    const std::vector<Dao::InfoColonna> colonne = db.Colonne(nome);
    if (colonne.size() != t.colonne.size()) return false;
    for (size_t i = 0; i < colonne.size(); ++i)
        if (colonne[i].nome != QLatin1String(t.colonne[i].first) ||
            colonne[i].tipoDichiarato.compare(QLatin1String(t.colonne[i].second), Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

}  // namespace

void CreaTabelleLavoro(Dao::Database& db) {
    // Tables already shaped for the collection are emptied; anything else
    // under their names is replaced. A table that does not exist yet
    // cannot be dropped: each statement's failure is of no interest, the
    // next ones still run.
    for (const TabellaLavoroINPS& t : TabelleLavoroINPS()) {
        const QString nome = QString::fromLatin1(t.nome);
        try {
            if (TabellaLavoroINPSPronta(db, t)) {
                db.Execute(QStringLiteral("DELETE FROM ") + nome);
                continue;
            }
        } catch (const Dao::DaoError&) {
        }
        QStringList colonne;
        for (const auto& [colonna, tipo] : t.colonne) colonne << QLatin1String(colonna) + QLatin1Char(' ') + QLatin1String(tipo);
        for (const QString& sql : {QStringLiteral("DROP TABLE IF EXISTS ") + nome,
                                   QStringLiteral("CREATE TABLE %1 (%2)").arg(nome, colonne.join(QStringLiteral(", ")))}) {
            try {
                db.Execute(sql);
            } catch (const Dao::DaoError&) {
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Pay runs

void LivelloCedolino(const QString& livello, double kd3, QString& codice, int& oreBase) {
    codice = livello;
    if (codice == QLatin1String("1")) codice = QStringLiteral("6M");
    else if (codice == QLatin1String("2")) codice = QStringLiteral("6E");
    else if (codice == QLatin1String("I")) codice = QStringLiteral("6");
    if (codice == QLatin1String("7") && kd3 == 532.01) codice = QStringLiteral("6");
    if (codice == QLatin1String("6M")) oreBase = 25;
    else if (codice == QLatin1String("6E")) oreBase = 24;
    else if (codice == QLatin1String("6") || codice == QLatin1String("7")) oreBase = 18;
    else oreBase = 36;
}

void LivelloCU(const QString& kt, QString& codice, int& oreBase) {
    if (kt == QLatin1String("KT01")) { codice = QStringLiteral("3"); oreBase = 36; }
    else if (kt == QLatin1String("KT03")) { codice = QStringLiteral("4"); oreBase = 36; }
    else if (kt == QLatin1String("KT05")) { codice = QStringLiteral("6E"); oreBase = 24; }
    else if (kt == QLatin1String("KT06")) { codice = QStringLiteral("6"); oreBase = 18; }
    else if (kt == QLatin1String("KT07")) { codice = QStringLiteral("7M"); oreBase = 18; }
    else { codice = QStringLiteral("7"); oreBase = 18; }
}

void LivelloManuale(const QString& livello, const QString& area, QString& codice, int& oreBase) {
    codice = livello;
    if (codice == QLatin1String("1")) codice = QStringLiteral("6M");
    else if (codice == QLatin1String("2")) codice = QStringLiteral("6E");
    else if (codice == QLatin1String("I")) codice = QStringLiteral("6");
    else if (codice == QLatin1String("7M") || codice.isEmpty()) codice = QStringLiteral("7");
    oreBase = 36;
    if (codice == QLatin1String("6M")) oreBase = 25;
    else if (codice == QLatin1String("6E")) oreBase = 24;
    else if (codice == QLatin1String("6") || codice == QLatin1String("7") || codice == QLatin1String("7M")) oreBase = 18;
    if (area == QLatin1String("I")) oreBase = 30;
}

void RaccoltaCedolini(Contesto& c) {
    // Level, qualification and full-time hours hold from one item 980 to
    // the next, across runs; the 981 level serves one 980 item only.
    QString livello981, livello, qualifica;
    int oreBase = 0;
    ScorriSelezione(
        c, TipoRun::Mensile, [](int n) { return n == 980 || n == 981 || VoceServizio(n); },
        [&](const std::vector<QVariant>& voce) {
            const int numVox = static_cast<int>(Dao::InteroDi(voce[kVoceNumVox]));
            if (numVox == 981) {
                livello981 = Dao::TestoDi(voce[kVoceVoce]);
            } else if (numVox == 980) {
                qualifica = Dao::TestoDi(voce[kVoceNota]);
                if (livello981.isEmpty()) {
                    auto q = c.userDB.OpenRecordset(QStringLiteral("SELECT Area FROM XTabQual WHERE StCode1 = ?"), {qualifica});
                    if (!q->Eof()) livello981 = q->Testo(QStringLiteral("Area"));
                }
                LivelloCedolino(livello981, Dao::NumeroDi(voce[kVoceKD3]), livello, oreBase);
                livello981.clear();
            } else if (!Dao::TestoDi(voce[kVoceVoce]).isEmpty()) {
                const int flik = static_cast<int>(Dao::InteroDi(voce[kVoceFlik]));
                AggiungiServizio(c, voce, flik, Intero(Dao::NumeroDi(voce[kVoceKD3])), livello, oreBase, qualifica);
            }
        });
}

void RaccoltaCedoliniCU(Contesto& c) {
    QString livello, qualifica;
    int oreBase = 0;
    ScorriSelezione(
        c, TipoRun::Competenza, [](int n) { return n == 990 || (n >= 1 && n <= 3) || (n >= 25 && n <= 28); },
        [&](const std::vector<QVariant>& voce) {
            const int numVox = static_cast<int>(Dao::InteroDi(voce[kVoceNumVox]));
            const int flik = static_cast<int>(Dao::InteroDi(voce[kVoceFlik]));
            if (numVox == 990) {
                auto cu = c.userDB.OpenRecordset(
                    QStringLiteral("SELECT Qualifica FROM SviluppoCU WHERE FLIK = ? AND Kodip = ?"), {flik, c.kodip});
                if (cu->Eof()) {
                    // Without the run's header the contract is unknown: its
                    // lines have no level, so no month is priced from them.
                    livello.clear();
                    qualifica.clear();
                    oreBase = 0;
                } else {
                    qualifica = cu->Testo(QStringLiteral("Qualifica"));
                    LivelloCU(qualifica, livello, oreBase);
                }
            } else if (!Dao::TestoDi(voce[kVoceVoce]).isEmpty()) {
                AggiungiServizio(c, voce, flik, 100, livello, oreBase, qualifica);
            }
        });
}

void RaccoltaAssenzeCedolini(Contesto& c) { AssenzeCedolini(c, TipoRun::Mensile); }

void RaccoltaAssenzeCedoliniCU(Contesto& c) { AssenzeCedolini(c, TipoRun::Competenza); }

void EscludiCedolini(Contesto& c) {
    const std::vector<int> esclusi = RunEsclusi(c.userDB, c.kodip);
    for (int flik : esclusi) c.dbLavoro.Execute(QStringLiteral("DELETE FROM ABC WHERE FLIK = ?"), {flik});
}

// ---------------------------------------------------------------------------
// Manual periods

void RaccoltaPeriodiManuali(Contesto& c) {
    auto rs = c.userDB.OpenRecordset(
        // By first day, periods of one first day in their stored order (the
        // row id, the server row's ID): the qualification a period without
        // its own takes from the one before, whatever the mode or the form
        // the day is stored in.
        QStringLiteral("SELECT DX1, DX2, Ore, Nota FROM LIQ WHERE TREK = 'M' AND KB1 = 1 AND Kodip = ? ORDER BY ISTANTE(DX1), rowid"),
        {c.kodip});
    if (rs->Eof()) return;
    QString qualAnagrafe, livAnagrafe;
    {
        auto a = c.userDB.OpenRecordset(QStringLiteral("SELECT Qualifica, Livello FROM Anagrafe WHERE Codice = ?"), {c.kodip});
        if (!a->Eof()) {
            qualAnagrafe = a->Testo(QStringLiteral("Qualifica"));
            livAnagrafe = a->Testo(QStringLiteral("Livello"));
        }
    }
    QString qualifica, area;
    for (; !rs->Eof(); rs->MoveNext()) {
        const QString nota = rs->Testo(QStringLiteral("Nota"));
        const QString q = GESAR::EstraiDaNota(nota, QStringLiteral("QUAL"));
        if (!q.isEmpty()) qualifica = q;
        if (qualifica.isEmpty()) qualifica = qualAnagrafe;
        if (!qualifica.isEmpty()) {
            // A qualification XTabQual does not hold has no area.
            auto x = c.userDB.OpenRecordset(QStringLiteral("SELECT Area FROM XTabQual WHERE StCode1 = ?"), {qualifica});
            area = x->Eof() ? QString() : x->Testo(QStringLiteral("Area"));
        }
        QString livello = GESAR::EstraiDaNota(nota, QStringLiteral("LIV"));
        if (livello.isEmpty()) livello = area;
        if (livello.isEmpty()) livello = livAnagrafe;
        QString codice;
        int oreBase = 0;
        LivelloManuale(livello, area, codice, oreBase);
        int ore = Intero(rs->Numero(QStringLiteral("Ore")));
        if (ore == 0) ore = oreBase;

        RigaABC r;
        r.TREK = QStringLiteral("2");
        r.Tipo = kMANU;
        r.DX1 = DataTesto::Leggi(rs->Campo(QStringLiteral("DX1")));
        r.DX2 = DataTesto::Leggi(rs->Campo(QStringLiteral("DX2")));
        r.Ore = ore;
        r.Aliq = 100;
        r.Livello = codice;
        r.OreBase = oreBase;
        r.Qual = qualifica;
        Aggiungi(c, r);
    }
}

void RaccoltaAssenze(Contesto& c) {
    auto rs = c.userDB.OpenRecordset(
        QStringLiteral("SELECT DX1, DX2, S1 FROM LIQ WHERE TREK = 'A' AND Kodip = ? ORDER BY ISTANTE(DX1), rowid"), {c.kodip});
    for (; !rs->Eof(); rs->MoveNext()) {
        const QDate da = DataTesto::Leggi(Libreria::PulisciData(rs->Campo(QStringLiteral("DX1"))));
        if (!da.isValid()) continue;
        QDate a = DataTesto::Leggi(Libreria::PulisciData(rs->Campo(QStringLiteral("DX2"))));
        if (!a.isValid()) a = da;
        const QString codice = rs->Testo(QStringLiteral("S1"));
        RigaABC r;
        r.TREK = QStringLiteral("2");
        r.Tipo = kAM;
        r.DX1 = da;
        r.DX2 = a;
        r.Nota = codice;
        r.Aliq = ModuloAssenze::AliquotaAssenza(c.userDB, codice);
        Aggiungi(c, r);
    }
}

void DividiPeriodiManuali(Dao::Database& db) {
    std::vector<RigaABC> manuali;
    for (RigaABC& r : LeggiABC(db))
        if (r.TREK == QLatin1String("2")) manuali.push_back(std::move(r));
    if (manuali.empty()) return;
    std::stable_sort(manuali.begin(), manuali.end(), [](const RigaABC& a, const RigaABC& b) { return a.DX1 < b.DX1; });
    const auto st = Dao::Prepara(db, kInserisciABC);
    for (const RigaABC& r : manuali) {
        if (!r.DX1.isValid() || !r.DX2.isValid()) continue;
        for (QDate giorno = r.DX1; giorno <= r.DX2;) {
            const QDate fineMese(giorno.year(), giorno.month(), giorno.daysInMonth());
            RigaABC pezzo = r;
            pezzo.TREK = QStringLiteral("3");
            pezzo.FLIK.reset();
            pezzo.DX1 = giorno;
            pezzo.DX2 = std::min(fineMese, r.DX2);
            ScriviABC(*st, pezzo);
            giorno = pezzo.DX2.addDays(1);
        }
    }
    db.Execute(QStringLiteral("DELETE FROM ABC WHERE TREK = '2'"));
}

// ---------------------------------------------------------------------------
// Reading the tables

std::vector<RigaABC> LeggiABC(Dao::Database& db) {
    std::vector<RigaABC> out;
    if (db.NomeCatalogo(QStringLiteral("ABC")).isEmpty()) return out;
    auto testo = [](const QVariant& v) -> std::optional<QString> {
        if (Dao::IsNull(v)) return std::nullopt;
        return Dao::TestoDi(v);
    };
    auto intero = [](const QVariant& v) -> std::optional<int> {
        if (Dao::IsNull(v)) return std::nullopt;
        return static_cast<int>(Dao::InteroDi(v));
    };
    // Walked, not held: the rows are only read.
    db.Scorri(QStringLiteral("SELECT TREK, FLIK, Tipo, DX1, DX2, Ore, Aliq, Livello, OreBase, Qual, Nota FROM ABC ORDER BY rowid"),
              {}, [&](const std::vector<QVariant>& v) {
                  RigaABC r;
                  r.TREK = Dao::TestoDi(v[0]);
                  r.FLIK = intero(v[1]);
                  r.Tipo = Dao::TestoDi(v[2]);
                  r.DX1 = DataTesto::Leggi(v[3]);
                  r.DX2 = DataTesto::Leggi(v[4]);
                  r.Ore = intero(v[5]);
                  r.Aliq = intero(v[6]).value_or(0);
                  r.Livello = testo(v[7]);
                  r.OreBase = intero(v[8]);
                  r.Qual = testo(v[9]);
                  r.Nota = testo(v[10]);
                  out.push_back(std::move(r));
              });
    return out;
}

std::vector<RigaABC3> LeggiABC3(Dao::Database& db) {
    std::vector<RigaABC3> out;
    if (db.NomeCatalogo(QStringLiteral("ABC3")).isEmpty()) return out;
    auto rs = db.OpenRecordset(QStringLiteral("SELECT AA, MM, SS, GG, KD1, KD2 FROM ABC3 ORDER BY rowid"));
    for (; !rs->Eof(); rs->MoveNext()) {
        RigaABC3 r;
        r.AA = static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("AA"))));
        r.MM = static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("MM"))));
        r.SS = static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("SS"))));
        r.GG = static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("GG"))));
        r.KD1 = rs->Numero(QStringLiteral("KD1"));
        r.KD2 = rs->Numero(QStringLiteral("KD2"));
        out.push_back(r);
    }
    return out;
}

std::vector<RigaABC3> MesiRaccolti(Dao::Database& db) {
    std::map<std::pair<int, int>, RigaABC3> mesi;
    for (const RigaABC3& r : LeggiABC3(db)) {
        RigaABC3& m = mesi[{r.AA, r.MM}];
        m.AA = r.AA;
        m.MM = r.MM;
        m.SS += r.SS;
        m.GG += r.GG;
        m.KD1 = Libreria::Arrotonda2(m.KD1 + r.KD1);
        m.KD2 = Libreria::Arrotonda2(m.KD2 + r.KD2);
    }
    std::vector<RigaABC3> out;
    out.reserve(mesi.size());
    for (const auto& [chiave, m] : mesi) out.push_back(m);
    return out;
}

}  // namespace RaccoltaDatiProINPS
