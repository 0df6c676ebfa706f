// The staff record, mask 26 and mask 23 saving one person's periods and
// absences at once, from real processes: two and four programs on one
// archive file (stand-alone), two and four computers over the server, and
// two computers on a shared folder (the one that writes with the three
// windows open at once, saved in a random order; the other reading). Each
// window adds, corrects and removes rows of its own and keeps what it
// believes stored, changing that belief only when its save says done; in
// the end the archive holds exactly what those saves left, so no save
// reported done was lost or undone and no row a refused save touched
// changed, and no clerk saw any message but the one of a refused save.
#include "inps/SupportoComputer.h"
#include "inps/SupportoPeriodi.h"

#include "support/ComputerFigli.h"
#include "support/ProvaLunga.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <map>

namespace {

using namespace ArchivioCampione;
using Mask026::CampoServizio;
using ModuloAssenze::CampoAssenza;

// What a window keeps of one of its own rows: the days, and for a period
// the hours and the seniority the staff record gives it.
struct Propria {
    QDate dal, al;
    double ore = 0;
    int anni = 0;
    QString Testo(const QString& tipo, const QString& nota) const {
        return QStringLiteral("%1 %2 %3 %4 %5 %6").arg(tipo, nota, dal.toString(Qt::ISODate), al.toString(Qt::ISODate)).arg(ore).arg(anni);
    }
};

// One computer of the office. LIQ_FIGLIO_FINESTRE lists the windows it
// drives ("scheda", "m26", "m23"): every round it opens each of them on
// NERI, does one thing to one of that window's own rows (adds one, corrects
// its first day or its hours, removes it), pauses as a clerk does, then
// saves them in a random order. Where it is: LIQ_FIGLIO_ARCHIVIO (a
// stand-alone program on that archive file), LIQ_FIGLIO_SERVER (a computer
// of the server the parent set up), LIQ_FIGLIO_CONDIVISA (a computer of
// that shared folder, as VARNELO_COMPUTER; a computer that is not the
// writer only opens the windows). Prints its own rows as stored by its
// last saves ("RIGA ..."), "FATTE n", "RIFIUTATE n", and "LETTORE" when it
// could not write.
class PeriodiFiglio : public FinestrePeriodi {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("LIQ_FIGLIO_PERIODI") != QLatin1String("1")) GTEST_SKIP() << "run only as a second process";
        attivo_ = true;
        senzaCampione = ComputerFiglio::SulServer();
        FinestrePeriodi::SetUp();
        computer_.Collega(env());
    }
    void TearDown() override {
        if (!attivo_) return;
        figlie.clear();
        schede.clear();
        computer_.Scollega(env());
        FinestrePeriodi::TearDown();
    }

    // A window and what this round does in it.
    struct Finestra {
        QString tipo;   // "scheda", "m26", "m23"
        Mask* m = nullptr;
        std::map<QString, Propria> proprie;   // by note
        int progressivo = 0;
        // The round's change: the row it touches and what it becomes (none:
        // removed).
        QString nota;
        std::optional<Propria> dopo;
    };

    Mask& Apri(Finestra& f) {
        if (f.tipo == QLatin1String("scheda")) {
            viste_.push_back(std::make_unique<VistaProva>());
            schede.push_back(Scheda(kNeri, *viste_.back()));
            return *schede.back();
        }
        return Figlia(f.tipo == QLatin1String("m26") ? 26 : 23, kNeri);
    }
    QString CellaDi(const Finestra& f, int k, int c) const {
        if (f.tipo == QLatin1String("scheda")) return Cella('M', k, c);
        return f.tipo == QLatin1String("m26") ? CampoServizio(k, c) : CampoAssenza(k, c);
    }
    int Linee(const Finestra& f) const { return f.tipo == QLatin1String("m23") ? Mask026::RigheAssenze : Mask026::RigheServizi; }
    int LineaDi(const Finestra& f, const QString& nota) const {
        for (int k = 1; k <= Linee(f); ++k)
            if (Testo(*f.m, CellaDi(f, k, 4)) == nota) return k;
        return 0;
    }
    void ScriviLinea(Finestra& f, int k, const QString& nota, const Propria& p) {
        f.m->SetStrFast(CellaDi(f, k, 1), DataTesto::Italiana(p.dal));
        f.m->SetStrFast(CellaDi(f, k, 2), DataTesto::Italiana(p.al));
        f.m->SetStrFast(CellaDi(f, k, 4), nota);
        if (f.tipo == QLatin1String("m23")) {
            f.m->SetStrFast(CellaDi(f, k, 3), QStringLiteral("F"));
            return;
        }
        f.m->SetStrFast(CellaDi(f, k, 3), p.ore);
        if (f.tipo == QLatin1String("scheda")) f.m->SetStrFast(Cella('M', k, 5), p.anni);
        else f.m->SetStrFast(CampoServizio(k, 5), QStringLiteral("SI"));
    }
    void SvuotaLinea(Finestra& f, int k) {
        if (f.tipo == QLatin1String("scheda")) {
            SvuotaLineaScheda(*f.m, k);
            return;
        }
        for (int c = 1; c <= (f.tipo == QLatin1String("m23") ? 4 : 7); ++c) f.m->SetStrFast(CellaDi(f, k, c), c == 3 && f.tipo == QLatin1String("m26") ? QVariant(0) : QVariant(QString()));
    }

    // One change of the window's own rows, typed into its lines.
    void Cambia(Finestra& f, int io, int indice) {
        QRandomGenerator& caso = *QRandomGenerator::global();
        // 0 adds a row, 1 removes one, 2 corrects a first day, 3 the hours;
        // a window keeps two or three rows of its own.
        int azione = f.proprie.size() < 2 ? 0 : static_cast<int>(caso.bounded(4));
        if (azione == 0 && f.proprie.size() >= 3) azione = 2;
        if (azione == 0) {
            // Days of its own, apart from every other window's.
            const int n = ++f.progressivo;
            f.nota = QStringLiteral("c%1f%2n%3").arg(io).arg(indice).arg(n);
            Propria p;
            p.dal = QDate(1900, 1, 1).addDays(io * 4000 + indice * 1300 + n * 4);
            p.al = f.tipo == QLatin1String("m23") ? p.dal : p.dal.addDays(p.dal.toJulianDay() % 2 == 0 ? 1 : 2);
            p.ore = f.tipo == QLatin1String("m23") ? 0 : 10 + n % 8;
            p.anni = f.tipo == QLatin1String("scheda") ? 1 + n % 5 : 0;
            int k = 1;
            while (k <= Linee(f) && !Testo(*f.m, CellaDi(f, k, 1)).isEmpty()) ++k;
            ASSERT_LE(k, Linee(f)) << "the grid is full";
            ScriviLinea(f, k, f.nota, p);
            f.dopo = p;
            return;
        }
        auto it = f.proprie.begin();
        std::advance(it, caso.bounded(static_cast<int>(f.proprie.size())));
        f.nota = it->first;
        const int k = LineaDi(f, f.nota);
        ASSERT_GT(k, 0) << f.nota.toStdString() << " is not shown";
        Propria p = it->second;
        if (azione == 1) {
            SvuotaLinea(f, k);
            f.dopo.reset();
            return;
        }
        if (azione == 2 || f.tipo == QLatin1String("m23")) {
            // The first day corrected, back and forth between two days that
            // stay before the last: the row's own values stay.
            p.dal = p.dal.addDays(p.dal.toJulianDay() % 2 == 0 ? 1 : -1);
            if (f.tipo == QLatin1String("m23")) p.al = p.dal;
            f.m->SetStrFast(CellaDi(f, k, 1), DataTesto::Italiana(p.dal));
            if (f.tipo == QLatin1String("m23")) f.m->SetStrFast(CellaDi(f, k, 2), DataTesto::Italiana(p.al));
        } else {
            p.ore = p.ore == 18 ? 12 : 18;
            f.m->SetStrFast(CellaDi(f, k, 3), p.ore);
        }
        f.dopo = p;
    }

    bool Salva(Finestra& f) {
        f.m->ExitError = false;
        if (f.tipo == QLatin1String("scheda")) {
            Tasto(*f.m, kF9);
            return f.m->Level() == 1;
        }
        Customs::EseguiCustom(*f.m, f.tipo == QLatin1String("m26") ? 473 : 464);
        return !f.m->ExitError;
    }

    bool attivo_ = false;
    ComputerFiglio computer_;
    std::vector<std::unique_ptr<VistaProva>> viste_;
    std::vector<std::unique_ptr<Mask>> schede;
};

TEST_F(PeriodiFiglio, Lavora) {
    const int volte = qEnvironmentVariableIntValue("LIQ_FIGLIO_VOLTE");
    const int io = qEnvironmentVariableIntValue("LIQ_FIGLIO_INDICE");
    std::vector<Finestra> finestre;
    for (const QString& t : qEnvironmentVariable("LIQ_FIGLIO_FINESTRE").split(QLatin1Char(','))) {
        finestre.emplace_back();
        finestre.back().tipo = t;
    }
    const bool lettore = computer_.Lettore(env());
    int fatte = 0, rifiutate = 0;
    ComputerFigli::PrimaDelVia();
    for (int giro = 0; giro < volte; ++giro) {
        figlie.clear();
        figlieViste.clear();
        schede.clear();
        viste_.clear();
        for (size_t i = 0; i < finestre.size(); ++i) {
            finestre[i].m = &Apri(finestre[i]);
            if (!lettore) Cambia(finestre[i], io, static_cast<int>(i));
            ASSERT_FALSE(HasFatalFailure());
        }
        if (lettore) continue;
        for (const size_t i : ComputerFigli::OrdineACaso(finestre.size())) {
            Finestra& f = finestre[i];
            const size_t prima = messaggi().size();
            if (Salva(f)) {
                ASSERT_EQ(messaggi().size(), prima) << messaggi().back().testo.toStdString();
                ++fatte;
                if (f.dopo) f.proprie[f.nota] = *f.dopo;
                else f.proprie.erase(f.nota);
                continue;
            }
            // Refused: the one message, nothing else, and nothing of it
            // is stored (a save that waited its few seconds for another's
            // lock on a busy machine says the archive is busy).
            ASSERT_EQ(messaggi().size(), prima + 1);
            const QString& testo = messaggi().back().testo;
            ASSERT_TRUE(testo == RigheCaricate::MessaggioCambiati() || testo == RigheCaricate::MessaggioOccupato()) << testo.toStdString();
            ++rifiutate;
        }
    }
    if (lettore) std::printf("LETTORE\n");
    for (const Finestra& f : finestre)
        for (const auto& [nota, p] : f.proprie)
            std::printf("RIGA %s\n", p.Testo(f.tipo == QLatin1String("m23") ? QStringLiteral("A") : QStringLiteral("M"), nota).toUtf8().constData());
    std::printf("FATTE %d\nRIFIUTATE %d\n", fatte, rifiutate);
}

// The parent: the sample archive of its own root.
class PeriodiConcorrenti : public FinestrePeriodi {
protected:
    struct Esito {
        int fatte = 0, rifiutate = 0, lettori = 0;
        QStringList righe;
    };

    // Starts one computer per entry of `finestre` (the windows it drives),
    // each doing `volte` rounds, with what `dove` adds to its environment.
    Esito Avvia(const QStringList& finestre, int volte, const std::function<void(int, QProcessEnvironment&)>& dove) {
        const auto uscite = ComputerFigli::Esegui(static_cast<int>(finestre.size()), QStringLiteral("PeriodiFiglio.Lavora"),
                                                  [&](int i, QProcessEnvironment& e) {
                                                      e.insert(QStringLiteral("LIQ_FIGLIO_PERIODI"), QStringLiteral("1"));
                                                      e.insert(QStringLiteral("LIQ_FIGLIO_FINESTRE"), finestre[i]);
                                                      e.insert(QStringLiteral("LIQ_FIGLIO_VOLTE"), QString::number(volte));
                                                      e.insert(QStringLiteral("LIQ_FIGLIO_INDICE"), QString::number(i));
                                                      dove(i, e);
                                                  });
        Esito esito;
        for (const QString& uscita : uscite) {
            esito.fatte += ComputerFigli::Numero(uscita, "FATTE");
            esito.rifiutate += ComputerFigli::Numero(uscita, "RIFIUTATE");
            if (uscita.contains(QStringLiteral("\nLETTORE\n"))) ++esito.lettori;
            esito.righe << ComputerFigli::Righe(uscita, "RIGA");
        }
        return esito;
    }

    // NERI's rows that the computers' windows own, as they print them.
    QStringList Proprie(Dao::Database& db) {
        QStringList v;
        for (const RigaLIQ& r : TabellaLIQ(db).Seleziona(TabellaLIQ::Filtro().kodip(kNeri).trek("M").trek("A"))) {
            const QString nota = GESAR::EstraiDaNota(TestoOVuoto(r.Nota), "NOTA");
            if (!QRegularExpression(QStringLiteral("^c\\d+f\\d+n\\d+$")).match(nota).hasMatch()) continue;
            Propria p{r.DX1, r.DX2, r.Ore, static_cast<int>(r.KD5)};
            v << p.Testo(r.TREK, nota);
        }
        v.sort();
        return v;
    }
    // The sample's own rows of NERI, which no window touches.
    QStringList DelCampione(Dao::Database& db) {
        QStringList v;
        for (const RigaLIQ& r : TabellaLIQ(db).Seleziona(TabellaLIQ::Filtro().kodip(kNeri).trek("M").trek("A"))) {
            const QString nota = TestoOVuoto(r.Nota);
            if (nota.startsWith(QLatin1Char('c'))) continue;
            v << QStringLiteral("%1 %2 %3 %4 %5 %6 %7").arg(r.TREK, nota, r.DX1.toString(Qt::ISODate)).arg(r.Ore).arg(r.KD5).arg(r.KD6).arg(r.KB1);
        }
        return v;
    }

    // The computers of `giri` (each a list of windows per computer) one
    // after another on the same staff member: every row a save reported
    // done left is stored as that save left it, nothing else of theirs is,
    // and the sample's rows are as they were.
    void Giri(Dao::Database& db, const std::vector<QStringList>& giri, int volte,
              const std::function<void(int, QProcessEnvironment&)>& dove, int lettoriAttesi = 0) {
        const QStringList campione = DelCampione(db);
        for (const QStringList& finestre : giri) {
            SCOPED_TRACE(finestre.join(QLatin1Char(' ')).toStdString());
            const Esito e = Avvia(finestre, volte, dove);
            QStringList attese = e.righe;
            attese.sort();
            EXPECT_EQ(Proprie(db), attese) << e.fatte << " saves done, " << e.rifiutate << " refused";
            EXPECT_EQ(DelCampione(db), campione);
            EXPECT_GT(e.fatte, 0);
            EXPECT_EQ(e.lettori, lettoriAttesi);
            const std::string chi = std::to_string(finestre.size());
            RecordProperty("fatte_" + chi, e.fatte);
            RecordProperty("rifiutate_" + chi, e.rifiutate);
            // The next run's rows start afresh.
            Dao::InTransazione(db, [&] {
                for (const RigaLIQ& r : TabellaLIQ(db).Seleziona(TabellaLIQ::Filtro().kodip(kNeri).trek("M").trek("A")))
                    if (TestoOVuoto(r.Nota).startsWith(QLatin1Char('c'))) TabellaLIQ(db).Elimina(r);
            });
        }
    }
};

// Two and four programs started on one archive file.
TEST_F(PeriodiConcorrenti, ProgramsOnOneArchiveLoseNoSave) {
    const QString archivio = env().ArchivioUtente;
    Giri(utente(), {{"scheda", "m26"}, {"scheda", "m26", "m23", "m26"}}, Ripetizioni(6, 80),
         [&](int, QProcessEnvironment& e) { e.insert(QStringLiteral("LIQ_FIGLIO_ARCHIVIO"), archivio); });
}

// Two computers on a shared folder: the first to start writes, with the
// staff record, mask 26 and mask 23 open at once on one person; the other
// only reads.
TEST_F(PeriodiConcorrenti, TheWriterOfASharedFolderLosesNoSaveAcrossItsWindows) {
    CartellaCondivisa cartella(env().ArchivioUtente);
    auto condiviso = Dao::Database::ApriSQLite(cartella.Archivio());
    const QString tutte = QStringLiteral("scheda,m26,m23");
    Giri(*condiviso, {{tutte, tutte}}, Ripetizioni(6, 80), [&](int i, QProcessEnvironment& e) { cartella.Ambiente(i, e); }, 1);
}

// Over the server: the sample there through the program's set-up.
class ServerPeriodiConcorrenti : public SulServer<PeriodiConcorrenti> {};

// Two and four computers.
TEST_F(ServerPeriodiConcorrenti, ComputersSavingAtOnceLoseNoSave) {
    Giri(utente(), {{"scheda", "m26"}, {"scheda", "m26", "m23", "m26"}}, Ripetizioni(5, 60),
         [](int, QProcessEnvironment& e) { e.insert(QStringLiteral("LIQ_FIGLIO_SERVER"), QStringLiteral("1")); });
}

}  // namespace
