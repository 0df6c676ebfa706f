#include "calc/FabbisognoOP.h"

#include "frame/Ambiente.h"
#include "lookup/GenHelpSel.h"
#include "platform/DaoDiretto.h"
#include "platform/Sistema.h"
#include "masks/Mask.h"
#include "staff/DataTesto.h"
#include "staff/TabellaLIQ.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace FabbisognoOP {

namespace {

constexpr int kFamiglia = 2;
constexpr int kFamigliaPrimi = 123;
constexpr int kFamigliaInizio = 124;

// The ordinary monthly runs of the salary procedure; years are four-digit
// there, so "from 99" is from 1999.
const QString kRunOrdinari = QStringLiteral("REK2.KodEla = 77 AND REK2.TipFlik = 'C' ");

using Coppia = std::pair<int, int>;   // staff code, run

// The staff member's item of a run as read from Sviluppo.
struct Voce {
    int kodip = 0;
    int run = 0;
    QString voce, segno;
    double KD1 = 0, KD2 = 0, KD3 = 0;
};

Voce leggiVoce(const Dao::Recordset& rs) {
    Voce v;
    v.kodip = static_cast<int>(Dao::InteroDi(rs.Campo(QStringLiteral("Kodip"))));
    v.run = static_cast<int>(Dao::InteroDi(rs.Campo(QStringLiteral("FlikRun"))));
    v.voce = rs.Testo(QStringLiteral("Voce"));
    v.segno = rs.Testo(QStringLiteral("Segno"));
    v.KD1 = rs.Numero(QStringLiteral("KD1"));
    v.KD2 = rs.Numero(QStringLiteral("KD2"));
    v.KD3 = rs.Numero(QStringLiteral("KD3"));
    return v;
}

// Every (staff code, run) pair the user excluded: read once, as every item
// of the batch asks.
std::set<Coppia> esclusioni(Dao::Database& userDB) {
    std::set<Coppia> out;
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT Kodip, FLIK FROM LIQ WHERE TREK = 'E'"));
    for (; !rs->Eof(); rs->MoveNext())
        out.emplace(static_cast<int>(Dao::InteroDi(rs->Campo(0))), static_cast<int>(Dao::InteroDi(rs->Campo(1))));
    return out;
}

// Every (staff code, run) pair whose run holds item 510.
std::set<Coppia> trattenute(Dao::Database& userDB) {
    std::set<Coppia> out;
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT Kodip, FLIK FROM Sviluppo WHERE NumVox = 510"));
    for (; !rs->Eof(); rs->MoveNext())
        out.emplace(static_cast<int>(Dao::InteroDi(rs->Campo(0))), static_cast<int>(Dao::InteroDi(rs->Campo(1))));
    return out;
}

// The family-124 start of every staff member that has one.
std::map<int, QDate> inizi124(Dao::Database& dbLIQ) {
    std::map<int, QDate> out;
    for (const RigaLIQ& r : TabellaLIQ(dbLIQ).Seleziona(TabellaLIQ::Filtro().flik(kFamigliaInizio)))
        out.emplace(r.Kodip, r.DX1);
    return out;
}

bool superato(const std::map<int, QDate>& inizi, int kodip, const QDate& inizio) {
    if (DataTesto::Giorni(DataTaglio, inizio) > 0) return false;
    const auto it = inizi.find(kodip);
    if (it == inizi.end()) return true;
    return DataTesto::Giorni(it->second, inizio) < 0;
}

// The rows of all staff hold only the columns their kind is given (the
// staff code in KD4, no group number, no pay figures): every other column
// is left empty, not 0, so no reader takes them for a staff code 0 or
// hours and amounts of 0. The table's defaults would put 0 there.
void svuotaColonneOP(Dao::Database& dbLIQ, const std::vector<qint64>& righe, bool assenza) {
    constexpr size_t kPerVolta = 400;
    const QString colonne = assenza ? QStringLiteral("Kodip = NULL, NumVox = NULL, Ore = NULL, KD1 = NULL, KD2 = NULL, KD3 = NULL, "
                                                     "KD5 = NULL, KD6 = NULL, KB1 = NULL, KB2 = NULL")
                                    : QStringLiteral("Kodip = NULL, NumVox = NULL, KD1 = NULL, KD2 = NULL, KD3 = NULL, KD5 = NULL, "
                                                     "KD6 = NULL, KB2 = NULL");
    for (size_t i = 0; i < righe.size(); i += kPerVolta) {
        const size_t n = std::min(kPerVolta, righe.size() - i);
        QVariantList parametri;
        for (size_t k = 0; k < n; ++k) parametri << righe[i + k];
        QStringList segni;
        for (size_t k = 0; k < n; ++k) segni << QStringLiteral("?");
        dbLIQ.Execute(QStringLiteral("UPDATE LIQ SET %1 WHERE rowid IN (%2)").arg(colonne, segni.join(QLatin1Char(','))), parametri);
    }
}

// The INPDAP code of each absence code, read once per rebuild: the code
// table does not change during it.
using CodiciAssenzaOP = std::map<QString, QString>;

// The absence rows of one run of a staff member; their rowids are added to
// `scritte`.
void assenze(Dao::Database& userDB, TabellaLIQ& out, int kodip, int flik, std::vector<qint64>& scritte, CodiciAssenzaOP& codici) {
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT * FROM Sviluppo WHERE Kodip = ? AND FLIK = ? AND NumVox >= 5 AND NumVox <= 8 "
                                                  "ORDER BY NumVox"),
                                   {kodip, flik});
    for (; !rs->Eof(); rs->MoveNext()) {
        const QDate inizio = DataTesto::Leggi(rs->Campo(QStringLiteral("Voce")));
        QDate fine = DataTesto::Leggi(rs->Campo(QStringLiteral("Segno")));
        if (!fine.isValid()) fine = inizio;
        RigaLIQ r;
        r.FLIK = kFamiglia;
        r.TREK = QStringLiteral("Ass");
        r.DX1 = inizio;
        r.DX2 = fine;
        const QString nota = rs->Testo(QStringLiteral("Nota"));
        auto codice = codici.find(nota);
        if (codice == codici.end()) codice = codici.emplace(nota, CodiceAssenzaOP(userDB, nota)).first;
        r.S1 = codice->second;
        r.KD4 = kodip;
        scritte.push_back(out.Aggiungi(r));
    }
}

Dao::Database& archivio(const std::unique_ptr<Dao::Database>& db, const char* nome) {
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("%1 not open").arg(QLatin1String(nome)));
    return *db;
}

}  // namespace

// ---------------------------------------------------------------------------

bool RigheRipetute::Nuova(int kodip, const QDate& inizio, const QDate& fine, double ore, int run, int* primoRun) {
    // Hours to the hundredth: the payroll writes them with two decimals.
    const auto chiave = std::make_tuple(kodip, inizio.isValid() ? inizio.toJulianDay() : 0, fine.isValid() ? fine.toJulianDay() : 0,
                                        static_cast<qint64>(std::llround(ore * 100)));
    const auto [it, nuova] = viste_.emplace(chiave, run);
    if (primoRun) *primoRun = it->second;
    return nuova || it->second == run;
}

void RicostruisciServiziTutti(Mask&) { RicostruisciServiziTutti(); }

void ChiudiFabbisognoOP(Mask& m) {
    if (Mask::ValueText(m.StrFast(QStringLiteral("SINO"))).trimmed() == QLatin1String("SI")) RicostruisciServiziTutti();
    m.Unload();
}

void ElencoServiziTutti(Mask&) {
    Ambiente& env = Ambiente::Corrente();
    ElencoServiziTutti(archivio(env.UserDB, "User DataBase"), archivio(env.DatabaseLIQ, "LIQ.mdb"));
}

bool ElencoServiziTutti(Dao::Database& userDB, Dao::Database& dbLIQ) {
    auto rs = dbLIQ.OpenRecordset(QStringLiteral("SELECT KD4, TREK, DX1, DX2, Ore, KB1, S1, S2 FROM LIQ WHERE FLIK = ? AND KD4 > 0 "
                                                 "ORDER BY KD4, DX1, TREK DESC"),
                                  {kFamiglia});
    if (rs->Eof()) {
        Sistema::MsgBox(QStringLiteral("Nessun servizio O.P. di tutto il personale da elencare:\n"
                                       "premere prima \"Ricostruisci\"."),
                        Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
        return false;
    }
    std::map<qint64, QString> nomi;
    for (auto a = userDB.OpenRecordset(QStringLiteral("SELECT Codice, StDesc FROM Anagrafe")); !a->Eof(); a->MoveNext())
        nomi[Dao::InteroDi(a->Campo(0))] = a->Testo(QStringLiteral("StDesc")).trimmed();

    DatiGenHelp dati;
    dati.Title = QStringLiteral("Servizi O.P. di tutto il personale");
    dati.Head = QStringLiteral(" Codice  Dipendente / periodo");
    std::unique_ptr<Dao::Recordset> righe;
    GenHelpSel::IniziaGenHelp(righe, dati, GenHelpSel::IdElenco, QVariant(QString(QLatin1String(""))));
    qint64 ultimo = 0;
    int gruppo = 0;
    const auto data = [&rs](const char* colonna) { return DataTesto::Italiana(DataTesto::Leggi(rs->Campo(QLatin1String(colonna)))); };
    for (; !rs->Eof(); rs->MoveNext()) {
        const qint64 kodip = Dao::InteroDi(rs->Campo(QStringLiteral("KD4")));
        if (kodip != ultimo) {
            ultimo = kodip;
            dati.NumeroGruppo = ++gruppo;
            dati.Ret_val = kodip;
            const auto nome = nomi.find(kodip);
            dati.Desc = QStringLiteral(" %1  %2").arg(kodip, 6).arg(nome != nomi.end() ? nome->second : QStringLiteral("(non in anagrafe)"));
            GenHelpSel::AggiungiRigaGenHelp(righe, dati);
        }
        const bool servizio = rs->Testo(QStringLiteral("TREK")).compare(QLatin1String("Serv"), Qt::CaseInsensitive) == 0;
        QString riga = (servizio ? QStringLiteral("         servizio dal ") : QStringLiteral("         assenza  dal ")) + data("DX1") +
                       QStringLiteral(" al ") + data("DX2");
        if (servizio) {
            riga += QStringLiteral("  ore %1").arg(QString::number(rs->Numero(QStringLiteral("Ore")), 'g', 15));
            const QString posizione = rs->Testo(QStringLiteral("S2"));
            if (!posizione.isEmpty()) riga += QStringLiteral("  pos. ") + posizione;
            if (Dao::InteroDi(rs->Campo(QStringLiteral("KB1"))) == 1) riga += QStringLiteral("  O.P. gia' trattenuta");
        } else {
            const QString codice = rs->Testo(QStringLiteral("S1"));
            if (!codice.isEmpty()) riga += QStringLiteral("  codice INPDAP ") + codice;
        }
        dati.Desc = riga;
        GenHelpSel::AggiungiRigaGenHelp(righe, dati);
    }
    GenHelpSel::MostraGenHelp(dati);
    return true;
}

void RicostruisciServiziTutti() {
    Ambiente& env = Ambiente::Corrente();
    RicostruisciServiziTutti(archivio(env.UserDB, "User DataBase"), archivio(env.DatabaseLIQ, "LIQ.mdb"));
}

void RicostruisciServiziTutti(Dao::Database& userDB, Dao::Database& dbLIQ) {
    Dao::InTransazione(dbLIQ, [&] {
        TabellaLIQ lavoro(dbLIQ);
        lavoro.EliminaDove(TabellaLIQ::Filtro().flik(kFamiglia));
        // Every read of the salary archive sees one state of it.
        Dao::InLettura(userDB, [&] {
            EstraiServizi123e124(userDB, dbLIQ);
            EstraiServiziTutti(userDB, dbLIQ);
        });
        lavoro.EliminaDove(TabellaLIQ::Filtro().flik(kFamigliaPrimi));
        lavoro.EliminaDove(TabellaLIQ::Filtro().flik(kFamigliaInizio));
    });
}

void EstraiServizi123e124(Dao::Database& userDB, Dao::Database& dbLIQ) {
    Dao::InTransazione(dbLIQ, [&] {
        TabellaLIQ lavoro(dbLIQ);
        lavoro.EliminaDove(TabellaLIQ::Filtro().flik(kFamigliaPrimi));
        auto rs = userDB.OpenRecordset(
            QStringLiteral("SELECT REK2.FLIK AS FlikRun, Sviluppo.* FROM REK2 INNER JOIN Sviluppo ON REK2.FLIK = Sviluppo.FLIK WHERE ") +
            kRunOrdinari +
            QStringLiteral("AND REK2.Anno >= 1999 AND REK2.Anno <= 2000 AND Sviluppo.NumVox > 30 AND Sviluppo.NumVox < 70 "
                           "ORDER BY Sviluppo.Kodip, REK2.Anno, REK2.Mese, Sviluppo.FLIK, Sviluppo.NumVox"));
        if (rs->Eof()) return;
        const std::set<Coppia> esclusi = esclusioni(userDB);
        for (; !rs->Eof(); rs->MoveNext()) {
            const Voce v = leggiVoce(*rs);
            if (esclusi.count({v.kodip, v.run}) || v.voce.isEmpty()) continue;
            // A start that is no date cannot be placed in a period.
            const QDate inizio = DataTesto::Leggi(v.voce);
            if (!inizio.isValid()) continue;
            RigaLIQ r;
            r.Kodip = v.kodip;
            r.FLIK = kFamigliaPrimi;
            r.DX1 = inizio;
            r.DX2 = DataTesto::Leggi(v.segno);
            lavoro.Aggiungi(r);
        }

        const std::vector<RigaLIQ> primi =
            lavoro.Seleziona(TabellaLIQ::Filtro().flik(kFamigliaPrimi), TabellaLIQ::Ordine{QStringLiteral("Kodip"), QStringLiteral("DX1")});
        if (primi.empty()) return;
        lavoro.EliminaDove(TabellaLIQ::Filtro().flik(kFamigliaInizio));

        // The running period of one staff member; a line without an end
        // lasts its first day.
        bool aperto = false;
        int kodip = 0;
        QDate inizio, fine;
        const auto chiudi = [&] {
            if (!aperto) return;
            if (DataTesto::Giorni(inizio, DataTaglio) >= 0 && DataTesto::Giorni(DataTaglio, fine) >= 0) {
                RigaLIQ r;
                r.Kodip = kodip;
                r.FLIK = kFamigliaInizio;
                r.DX1 = inizio;
                lavoro.Aggiungi(r);
            }
        };
        for (const RigaLIQ& r : primi) {
            const QDate al = r.DX2.isValid() ? r.DX2 : r.DX1;
            if (!aperto || r.Kodip != kodip) {
                chiudi();
                aperto = true;
                kodip = r.Kodip;
                inizio = r.DX1;
                fine = al;
                continue;
            }
            if (DataTesto::Giorni(DataTaglio, r.DX1) > 0) continue;
            const qint64 salto = DataTesto::Giorni(fine, r.DX1);
            if (salto == 1) {
                fine = al;
            } else if (salto > 1) {
                inizio = r.DX1;
                fine = al;
            } else if (DataTesto::Giorni(fine, al) > 0) {
                fine = al;
            }
        }
        chiudi();
    });
}

void EstraiServiziTutti(Dao::Database& userDB, Dao::Database& dbLIQ) {
    Dao::InTransazione(dbLIQ, [&] {
        const QString da = QStringLiteral("FROM REK2 INNER JOIN Sviluppo ON REK2.FLIK = Sviluppo.FLIK WHERE ") + kRunOrdinari +
                           QStringLiteral("AND REK2.Anno >= 1999 ");
        auto rs = userDB.OpenRecordset(
            QStringLiteral("SELECT REK2.FLIK AS FlikRun, REK2.AnnoCompetenza, REK2.MeseCompetenza, REK2.Descrizione, Sviluppo.* ") + da +
            QStringLiteral("AND Sviluppo.NumVox > 30 AND Sviluppo.NumVox < 70 "
                           "ORDER BY REK2.Anno, REK2.Mese, Sviluppo.FLIK, Sviluppo.Kodip, Sviluppo.NumVox"));
        if (rs->Eof()) return;

        // The first item 980 of each staff member, in run order.
        std::map<int, double> primi980;
        {
            auto r980 = userDB.OpenRecordset(QStringLiteral("SELECT Sviluppo.Kodip, Sviluppo.KD3 ") + da +
                                             QStringLiteral("AND Sviluppo.NumVox = 980 ORDER BY Sviluppo.FLIK, Sviluppo.Kodip"));
            for (; !r980->Eof(); r980->MoveNext())
                primi980.emplace(static_cast<int>(Dao::InteroDi(r980->Campo(0))), r980->Numero(QStringLiteral("KD3")));
        }
        const std::set<Coppia> esclusi = esclusioni(userDB);
        const std::set<Coppia> con510 = trattenute(userDB);
        const std::map<int, QDate> inizi = inizi124(dbLIQ);

        TabellaLIQ out(dbLIQ);
        RigheRipetute ripetute;
        std::map<std::tuple<int, qint64, qint64, qint64>, std::vector<qint64>> scritte;   // line -> rowids of its rows
        std::set<Coppia> conAssenze;
        std::vector<qint64> servizi, righeAssenze;
        CodiciAssenzaOP codici;
        for (; !rs->Eof(); rs->MoveNext()) {
            const Voce v = leggiVoce(*rs);
            if (esclusi.count({v.kodip, v.run})) continue;
            if (!v.voce.isEmpty()) {
                // A start that is no date cannot be placed.
                const QDate inizio = DataTesto::Leggi(v.voce);
                if (!inizio.isValid() || superato(inizi, v.kodip, inizio)) continue;
                const QDate fine = DataTesto::Leggi(v.segno);
                const int kb1 = con510.count({v.kodip, v.run}) ? 1 : 0;
                const auto chiave = std::make_tuple(v.kodip, inizio.toJulianDay(), fine.isValid() ? fine.toJulianDay() : 0,
                                                    static_cast<qint64>(std::llround(v.KD1 * 100)));
                if (!ripetute.Nuova(v.kodip, inizio, fine, v.KD1, v.run)) {
                    // The repeated line is the earlier row's; a withholding
                    // in its run still counts for that row.
                    if (kb1 == 1)
                        for (const qint64 rowid : scritte.at(chiave))
                            dbLIQ.Execute(QStringLiteral("UPDATE LIQ SET KB1 = 1 WHERE rowid = ?"), {rowid});
                    continue;
                }
                RigaLIQ r;
                r.FLIK = kFamiglia;
                r.TREK = QStringLiteral("Serv");
                r.DX1 = inizio;
                r.DX2 = fine;
                r.Ore = v.KD1;
                r.KB1 = kb1;
                r.S2 = CodicePosizioneOP(primi980, v.kodip);
                r.KD4 = v.kodip;
                const qint64 rowid = out.Aggiungi(r);
                scritte[chiave].push_back(rowid);
                servizi.push_back(rowid);
            } else if (v.KD2 > 0 && v.KD3 == 0) {
                // A run gives its absences once, however many absence-only
                // items it holds for the staff member.
                if (conAssenze.insert({v.kodip, v.run}).second) assenze(userDB, out, v.kodip, v.run, righeAssenze, codici);
            }
        }
        svuotaColonneOP(dbLIQ, servizi, false);
        svuotaColonneOP(dbLIQ, righeAssenze, true);
    });
}

bool CedolinoEsclusoTutti(Dao::Database& userDB, int kodip, int flik) {
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT Kodip FROM LIQ WHERE TREK = 'E' AND Kodip = ? AND FLIK = ?"), {kodip, flik});
    return !rs->Eof();
}

bool SuperatoDaFlik124(Dao::Database& dbLIQ, int kodip, const QDate& inizio) {
    std::map<int, QDate> inizi;
    if (const auto r = TabellaLIQ(dbLIQ).Prima(TabellaLIQ::Filtro().flik(kFamigliaInizio).kodip(kodip))) inizi.emplace(kodip, r->DX1);
    return superato(inizi, kodip, inizio);
}

QString CodicePosizioneOP(const std::map<int, double>& primi980, int kodip) {
    const auto it = primi980.find(kodip);
    if (it == primi980.end()) return QStringLiteral("7");
    struct Importo {
        double euro;
        double lire;
        const char* codice;
    };
    static const Importo kImporti[] = {{517.26, 1001560, "3"}, {523.34, 1013326, "4"}, {531.72, 1029547, "5"},
                                       {532.01, 1030111, "6"}, {538.30, 1042299, "7"}};
    for (const Importo& i : kImporti)
        if (it->second == i.euro || it->second == i.lire) return QString::fromLatin1(i.codice);
    return QString();
}

int OPGiaTrattenuta(Dao::Database& userDB, int kodip, int flik) {
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT Kodip FROM Sviluppo WHERE NumVox = 510 AND Kodip = ? AND FLIK = ?"), {kodip, flik});
    return rs->Eof() ? 0 : 1;
}

QString CodiceAssenzaOP(Dao::Database& userDB, const QString& codice) {
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT CodiceInpdap FROM TabAste WHERE StCode1 = ?"), {codice});
    if (rs->Eof()) return QString();
    const QString inpdap = rs->Testo(QStringLiteral("CodiceInpdap"));
    return inpdap == QLatin1String("0") ? QStringLiteral("13") : inpdap;
}

void CaricaAssenzeOP(Dao::Database& userDB, Dao::Database& dbLIQ, int kodip, int flik) {
    Dao::InTransazione(dbLIQ, [&] {
        TabellaLIQ out(dbLIQ);
        std::vector<qint64> scritte;
        CodiciAssenzaOP codici;
        Dao::InLettura(userDB, [&] { assenze(userDB, out, kodip, flik, scritte, codici); });
        svuotaColonneOP(dbLIQ, scritte, true);
    });
}

}  // namespace FabbisognoOP
