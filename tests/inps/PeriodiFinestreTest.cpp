// The windows that save one staff member's periods and absences, open at
// once in one program: the staff record, the INPS periods mask (26) and the
// INPS absences mask (23). A save over a change another window saved since
// this one loaded is refused with one message and its question, and the
// other's save stays; a correction of any value of a line keeps the
// period's own row and every value the window does not show; a save as
// loaded writes nothing, whatever the stored texts hold. Stand-alone and
// over the server.
#include "inps/SupportoPeriodi.h"

#include <functional>
#include <memory>

namespace {

using namespace ArchivioCampione;
using Mask026::CampoServizio;
using ModuloAssenze::CampoAssenza;

enum class TipoFinestra { Scheda, Servizi, Assenze };

const char* NomeFinestra(TipoFinestra t) { return t == TipoFinestra::Scheda ? "staff record" : t == TipoFinestra::Servizi ? "mask 26" : "mask 23"; }

class PeriodiFinestre : public FinestrePeriodi {
protected:
    // A window of one kind on NERI's rows.
    struct Finestra {
        TipoFinestra tipo;
        Mask* m = nullptr;
    };

    Finestra ApriFinestra(TipoFinestra t) {
        if (t == TipoFinestra::Scheda) {
            viste.push_back(std::make_unique<VistaProva>());
            schede.push_back(Scheda(kNeri, *viste.back()));
            return {t, schede.back().get()};
        }
        return {t, &Figlia(t == TipoFinestra::Servizi ? 26 : 23, kNeri)};
    }

    // The window's save as the clerk asks for it; true when it saved.
    bool Salva(Finestra& f) {
        f.m->ExitError = false;
        if (f.tipo == TipoFinestra::Scheda) {
            Tasto(*f.m, kF9);
            return f.m->Level() == 1;
        }
        Customs::EseguiCustom(*f.m, f.tipo == TipoFinestra::Servizi ? 473 : 464);
        return !f.m->ExitError;
    }

    // The first empty line of the window's service or absence grid.
    int PrimaVuota(const Finestra& f, bool assenza) const {
        for (int k = 1;; ++k) {
            const QString cella = assenza ? (f.tipo == TipoFinestra::Scheda ? Cella('A', k, 1) : CampoAssenza(k, 1))
                                          : (f.tipo == TipoFinestra::Scheda ? Cella('M', k, 1) : CampoServizio(k, 1));
            if (Testo(*f.m, cella).isEmpty()) return k;
        }
    }
    // A period typed into the first empty line, its note `nota`.
    void AggiungiPeriodo(Finestra& f, int giorno, const QString& nota) {
        const QString dal = DataTesto::Italiana(QDate(2020, 1, 1).addDays(giorno));
        const int k = PrimaVuota(f, false);
        if (f.tipo == TipoFinestra::Scheda) {
            f.m->SetStrFast(Cella('M', k, 1), dal);
            f.m->SetStrFast(Cella('M', k, 2), dal);
            f.m->SetStrFast(Cella('M', k, 3), 18);
            f.m->SetStrFast(Cella('M', k, 4), nota);
        } else {
            Servizio(*f.m, k, dal, dal, 18, nota);
        }
    }
    // An absence typed into the first empty line, its note `nota`.
    void AggiungiAssenza(Finestra& f, int giorno, const QString& nota) {
        const QString dal = DataTesto::Italiana(QDate(2021, 1, 1).addDays(giorno));
        const int k = PrimaVuota(f, true);
        for (int c = 1; c <= 4; ++c) {
            const QString nome = f.tipo == TipoFinestra::Scheda ? Cella('A', k, c) : CampoAssenza(k, c);
            f.m->SetStrFast(nome, c <= 2 ? dal : c == 3 ? QStringLiteral("F") : nota);
        }
    }
    bool HaNota(const char* trek, const QString& nota) {
        for (const RigaLIQ& r : Righe(kNeri, trek))
            if (GESAR::EstraiDaNota(TestoOVuoto(r.Nota), "NOTA") == nota) return true;
        return false;
    }

    void StradaIncontri();
    void StradaCorrezioni();

    std::vector<std::unique_ptr<VistaProva>> viste;
    std::vector<std::unique_ptr<Mask>> schede;
};

// Window A loads, window B saves a change, then A saves its own: refused
// where B changed rows A rewrites (the message, its question; answered No
// the typed data stay and a second save is refused too; answered Yes the
// rows are read again and A saves), saved where B changed other rows.
// B's save is never undone.
void PeriodiFinestre::StradaIncontri() {
    enum class Cosa { Niente, Periodo, Assenza, NotaScheda, FlagINPS };
    struct Caso {
        TipoFinestra a, b;
        Cosa diA, diB;
        bool rifiutata;
    };
    const Caso casi[] = {
        // The simplest form: mask 26 open, a period added in the
        // staff record, mask 26 saved without touching anything.
        {TipoFinestra::Servizi, TipoFinestra::Scheda, Cosa::Niente, Cosa::Periodo, true},
        {TipoFinestra::Scheda, TipoFinestra::Servizi, Cosa::NotaScheda, Cosa::FlagINPS, true},
        {TipoFinestra::Scheda, TipoFinestra::Assenze, Cosa::Periodo, Cosa::Assenza, true},
        {TipoFinestra::Assenze, TipoFinestra::Scheda, Cosa::Assenza, Cosa::Assenza, true},
        {TipoFinestra::Servizi, TipoFinestra::Servizi, Cosa::Periodo, Cosa::Periodo, true},
        {TipoFinestra::Assenze, TipoFinestra::Assenze, Cosa::Assenza, Cosa::Assenza, true},
        // Rows the other window does not rewrite: no refusal.
        {TipoFinestra::Servizi, TipoFinestra::Assenze, Cosa::Periodo, Cosa::Assenza, false},
        {TipoFinestra::Assenze, TipoFinestra::Servizi, Cosa::Assenza, Cosa::Periodo, false},
    };
    int n = 0;
    for (const Caso& c : casi) {
        ++n;
        SCOPED_TRACE(QStringLiteral("%1 saved over %2 (case %3)").arg(NomeFinestra(c.a), NomeFinestra(c.b)).arg(n).toStdString());
        const QString notaA = QStringLiteral("A%1"), notaB = QStringLiteral("B%1");
        // Each window's rows on days of their own.
        const auto fai = [&](Finestra& f, Cosa cosa, const QString& nota) {
            const int giorno = 10 * n + (nota == notaA ? 0 : 5);
            switch (cosa) {
                case Cosa::Niente: break;
                case Cosa::Periodo: AggiungiPeriodo(f, giorno, nota.arg(n)); break;
                case Cosa::Assenza: AggiungiAssenza(f, giorno, nota.arg(n)); break;
                case Cosa::NotaScheda: f.m->SetStrFast("Nota2", nota.arg(n)); break;
                case Cosa::FlagINPS: f.m->SetStrFast(CampoServizio(2, 5), QStringLiteral("NO")); break;
            }
        };
        const auto salvataB = [&] {
            switch (c.diB) {
                case Cosa::Periodo: return HaNota("M", notaB.arg(n));
                case Cosa::Assenza: return HaNota("A", notaB.arg(n));
                case Cosa::FlagINPS: return Righe(kNeri, "M")[1].KB1 == 0;
                default: return false;
            }
        };
        // Every period counted again, so that mask 26 has no period without
        // "SI" to tell of.
        utente().Execute("UPDATE LIQ SET KB1 = 1 WHERE Kodip = ? AND TREK = 'M'", {kNeri});
        stampa.registratore.messaggi.clear();
        stampa.registratore.Rispondi(Sistema::Risposta::No);
        Finestra a = ApriFinestra(c.a);
        fai(a, c.diA, notaA);
        Finestra b = ApriFinestra(c.b);
        fai(b, c.diB, notaB);
        ASSERT_TRUE(Salva(b));
        ASSERT_TRUE(salvataB());
        stampa.registratore.messaggi.clear();   // mask 26 tells of a period without "SI"
        if (!c.rifiutata) {
            EXPECT_TRUE(Salva(a));
            EXPECT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
            EXPECT_TRUE(salvataB());
            continue;
        }
        EXPECT_FALSE(Salva(a));
        ASSERT_EQ(messaggi().size(), 1u);
        EXPECT_EQ(messaggi()[0].testo, RigheCaricate::MessaggioCambiati());
        EXPECT_TRUE(messaggi()[0].testo.contains("un'altra finestra o un altro computer"));
        EXPECT_EQ(messaggi()[0].titolo, "ATTENZIONE");
        EXPECT_EQ(messaggi()[0].pulsanti, Sistema::Pulsanti::SiNo);
        EXPECT_TRUE(salvataB()) << "the other window's save stays";
        EXPECT_FALSE(HaNota("M", notaA.arg(n)) || HaNota("A", notaA.arg(n)));
        // No: the typed data stay, and the save stays refused.
        EXPECT_FALSE(Salva(a));
        EXPECT_EQ(messaggi().size(), 2u);
        // Yes: the rows as they are now, and the save goes.
        stampa.registratore.Rispondi(Sistema::Risposta::Si);
        EXPECT_FALSE(Salva(a));
        stampa.registratore.Rispondi(Sistema::Risposta::No);
        if (c.a == TipoFinestra::Servizi && c.diB == Cosa::Periodo) {
            bool mostrato = false;
            for (int k = 1; k <= Mask026::RigheServizi; ++k) mostrato = mostrato || Testo(*a.m, CampoServizio(k, 4)) == notaB.arg(n);
            EXPECT_TRUE(mostrato) << "read again";
        }
        fai(a, c.diA, notaA);
        EXPECT_TRUE(Salva(a));
        EXPECT_EQ(messaggi().size(), 3u);
        EXPECT_TRUE(salvataB());
    }
    EXPECT_EQ(utente().LivelloTransazione(), 0);
}

TEST_F(PeriodiFinestre, ASaveOverAnotherWindowsSaveIsRefusedAndNeverUndoesIt) { StradaIncontri(); }

// Each value of a period's line corrected in the staff record and in mask
// 26: the period's own row takes the value, and every other column stays
// as stored (seniority, pay, contract flag, SIDI type and the INPS flag,
// which the staff record does not show, and columns neither shows).
void PeriodiFinestre::StradaCorrezioni() {
    utente().Execute("UPDATE LIQ SET KB1 = 0, KD1 = 3, S2 = 'x', CCA = 'SI', AreaSIDI = 'AB' WHERE Kodip = ? AND TREK = 'M' "
                     "AND DX1 = '1997-09-01'",
                     {kNeri});
    TabellaLIQ tab(utente());
    const RigaLIQ prima = *tab.Prima(TabellaLIQ::Filtro().kodip(kNeri).trek("M").dx1(QDate(1997, 9, 1)));
    ASSERT_EQ(prima.KD5, 6);
    ASSERT_EQ(prima.KD6, 24000000);
    struct Caso {
        const char* cosa;
        int colonna;   // of the line, as mask 26 numbers it (the staff record's qualification and level alike)
        QVariant valore;
        std::function<void(RigaLIQ&)> atteso;
    };
    const Caso casi[] = {
        {"first day", 1, "02/09/1997", [](RigaLIQ& r) { r.DX1 = QDate(1997, 9, 2); }},
        {"last day", 2, "29/06/1998", [](RigaLIQ& r) { r.DX2 = QDate(1998, 6, 29); }},
        {"hours", 3, 12, [](RigaLIQ& r) { r.Ore = 12; }},
        {"note", 4, "Liceo Galilei bis", [](RigaLIQ& r) { r.Nota = QStringLiteral("Liceo Galilei bis@D7$7"); }},
        {"qualification", 6, "A3", [](RigaLIQ& r) { r.Nota = QStringLiteral("Liceo Galilei@A3$7"); }},
    };
    for (const TipoFinestra tipo : {TipoFinestra::Scheda, TipoFinestra::Servizi}) {
        for (const Caso& c : casi) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(NomeFinestra(tipo), c.cosa).toStdString());
            // The row put back whole, every column as `prima` holds it.
            RigaLIQ intera = prima;
            intera.salvata = {};
            tab.Modifica(intera);
            Finestra f = ApriFinestra(tipo);
            const QString cella = tipo == TipoFinestra::Scheda ? Cella('M', 2, c.colonna) : CampoServizio(2, c.colonna);
            ASSERT_EQ(Testo(*f.m, tipo == TipoFinestra::Scheda ? Cella('M', 2, 1) : CampoServizio(2, 1)), "01/09/1997");
            f.m->SetStrFast(cella, c.valore);
            ASSERT_TRUE(Salva(f));
            // Mask 26 tells that the period (KB1 0, "NO") is in no INPS form.
            for (const Sistema::Messaggio& m : messaggi()) EXPECT_TRUE(m.testo.startsWith("Periodi registrati.")) << m.testo.toStdString();
            stampa.registratore.messaggi.clear();
            RigaLIQ atteso = prima;
            c.atteso(atteso);
            const auto dopo = tab.Seleziona(TabellaLIQ::Filtro().kodip(kNeri).trek("M"));
            ASSERT_EQ(dopo.size(), 4u);
            const RigaLIQ* r = nullptr;
            for (const RigaLIQ& x : dopo)
                if (x.rowid == prima.rowid) r = &x;
            ASSERT_NE(r, nullptr) << "the period keeps its own row";
            EXPECT_EQ(r->DX1, atteso.DX1);
            EXPECT_EQ(r->DX2, atteso.DX2);
            EXPECT_EQ(r->Ore, atteso.Ore);
            EXPECT_EQ(TestoOVuoto(r->Nota), TestoOVuoto(atteso.Nota));
            EXPECT_EQ(r->KD5, 6);
            EXPECT_EQ(r->KD6, 24000000);
            EXPECT_EQ(TestoOVuoto(r->CCA), "SI");
            EXPECT_EQ(TestoOVuoto(r->AreaSIDI), "AB");
            EXPECT_EQ(r->KB1, 0);
            EXPECT_EQ(r->KD1, 3);
            EXPECT_EQ(TestoOVuoto(r->S2), "x");
            EXPECT_TRUE(*r == atteso) << "no other column changed";
        }
    }
}

TEST_F(PeriodiFinestre, ACorrectionInEitherMaskKeepsThePeriodsOwnValues) { StradaCorrezioni(); }

// Texts an older program stored, or that the Part's form cannot split (a
// note holding "$"), Latin-1 bytes, an amount with more decimals than the
// mask shows: a save as loaded in each window changes no byte of them. A
// note typed with a "$" now comes back as typed.
TEST_F(PeriodiFinestre, ASaveAsLoadedChangesNoLetterOrValue) {
    const auto periodo = [&](const char* dx1, const QString& assegna) {
        utente().Execute("UPDATE LIQ SET " + assegna + " WHERE Kodip = ? AND TREK = 'M' AND DX1 = ?", {kNeri, QString::fromLatin1(dx1)});
    };
    periodo("1996-09-01", "Nota = 'costo 5$ al mese', KD6 = 1234.5678, Ore = 17.25");
    periodo("1997-09-01", "Nota = 'a$b@QD7$7'");
    periodo("1998-09-01", "Nota = CAST(X'4CF9F9' AS TEXT)");
    utente().Execute("UPDATE LIQ SET Nota = CAST(X'4CF9F9' AS TEXT) WHERE Kodip = ? AND TREK = 'A' AND DX1 = '1999-01-10'", {kNeri});
    utente().Execute("UPDATE Anagrafe SET Cognome = CAST(X'4E49434F4CD2' AS TEXT) WHERE Codice = ?", {kNeri});
    // Every stored byte of the staff member's rows.
    const auto byte = [&] {
        QStringList v;
        utente().Scorri("SELECT rowid, typeof(DX1) || hex(DX1), typeof(DX2) || hex(DX2), typeof(Ore) || hex(Ore), "
                        "typeof(KD6) || hex(KD6), typeof(KD5) || hex(KD5), KB1, hex(Nota), hex(S1), hex(CCA), hex(AreaSIDI), NumVox "
                        "FROM LIQ WHERE Kodip = ? ORDER BY rowid",
                        {kNeri}, [&](const std::vector<QVariant>& r) {
                            QStringList c;
                            for (const QVariant& x : r) c << x.toString();
                            v << c.join('|');
                        });
        return v;
    };
    // The first save of the record writes the registry's sorting key and
    // description, which the sample keeps short; the surname's bytes stay.
    auto scheda = Scheda(kNeri, vista);
    EXPECT_EQ(Testo(*scheda, "Cognome"), QString::fromUtf8("NICOLÒ"));
    EXPECT_EQ(Testo(*scheda, Cella('M', 3, 4)), QString::fromUtf8("Lùù"));
    EXPECT_EQ(Testo(*scheda, Cella('A', 1, 4)), QString::fromUtf8("Lùù"));
    const QStringList stored = byte();
    Tasto(*scheda, kF9);
    ASSERT_EQ(scheda->Level(), 1);
    EXPECT_EQ(utente().Scalare("SELECT hex(Cognome) FROM Anagrafe WHERE Codice = ?", {kNeri}).toString(), "4E49434F4CD2");
    EXPECT_EQ(byte(), stored);

    for (const TipoFinestra tipo : {TipoFinestra::Scheda, TipoFinestra::Servizi, TipoFinestra::Assenze}) {
        SCOPED_TRACE(NomeFinestra(tipo));
        Finestra f = ApriFinestra(tipo);
        ASSERT_TRUE(Salva(f));
        EXPECT_EQ(byte(), stored);
    }
    ASSERT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();

    // The clerk types the note as it should read: it is stored so that it
    // comes back whole, and stays so through a save as loaded.
    Finestra f = ApriFinestra(TipoFinestra::Servizi);
    ASSERT_EQ(Testo(*f.m, CampoServizio(1, 4)), "costo 5");   // the older text, split as ever
    f.m->SetStrFast(CampoServizio(1, 4), "costo 5$ al mese");
    f.m->SetStrFast(CampoServizio(1, 7), "");
    ASSERT_TRUE(Salva(f));
    Finestra g = ApriFinestra(TipoFinestra::Scheda);
    EXPECT_EQ(Testo(*g.m, Cella('M', 1, 4)), "costo 5$ al mese");
    EXPECT_EQ(Testo(*g.m, Cella('M', 1, 7)), "");
    const QStringList dopo = byte();
    ASSERT_TRUE(Salva(g));
    EXPECT_EQ(byte(), dopo);
}

class ServerPeriodiFinestre : public PeriodiFinestre {
protected:
    void SetUp() override {
        RICHIEDE_SERVER();
        pronto_ = true;
        sulServer = true;
        PeriodiFinestre::SetUp();
    }
    void TearDown() override {
        if (pronto_) PeriodiFinestre::TearDown();
    }
    bool pronto_ = false;
};

TEST_F(ServerPeriodiFinestre, ASaveOverAnotherWindowsSaveIsRefusedAndNeverUndoesIt) { StradaIncontri(); }
TEST_F(ServerPeriodiFinestre, ACorrectionInEitherMaskKeepsThePeriodsOwnValues) { StradaCorrezioni(); }

}  // namespace
