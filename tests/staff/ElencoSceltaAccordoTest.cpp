// The settlement list and the settlement choice must tell the same story:
// for every staff member of the sample archive, the settlements the choice
// offers (both sides of its cooperation-contract filter) are the list's
// groups of that staff member, with the same period, and the state the
// choice shows on a row is the stage the list gives the group. The sample
// has what used to tell them apart: a run marked excluded (Rossi 2007/08),
// a cooperation contract following an ordinary year (Bianchi), competence
// runs only (Verdi), an old career in manual periods (Neri).
#include "SupportoAnagrafe.h"

#include "calc/GRID20.h"

#include <map>
#include <set>

namespace {

using namespace ArchivioCampione;

// One settlement as both sides show it: staff code, period, state.
struct Voce {
    int kodip;
    QString dal, al, stato;
    bool operator<(const Voce& o) const { return std::tie(kodip, dal, al, stato) < std::tie(o.kodip, o.dal, o.al, o.stato); }
    std::string Testo() const {
        return QStringLiteral("%1 %2-%3 %4").arg(kodip).arg(dal, al, stato).toStdString();
    }
};

// The choice's state texts of mode A and the list's notes of the same
// state, each followed by the event's date.
const std::pair<const char*, const char*> kStati[] = {
    {"Modulo LIQ stampato il ", "LIQ/1 Stampato il "},
    {"LIQ inviato al file di raccolta il ", "LIQ/1 Pronto dal "},
    {"trasmesso all'Inpdap il ", "LIQ/1 Inviato il "},
};

class ElencoSceltaAccordo : public AnagrafeFixture {
protected:
    void Stato(int kodip, const char* dx1, const char* dx2, const char* trek, const char* s1) {
        utente().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, DX1, DX2, S1, Nota) VALUES (?, 0, ?, ?, ?, ?, 'A')",
                         {kodip, QString::fromLatin1(trek), QString::fromLatin1(dx1), QString::fromLatin1(dx2), QString::fromLatin1(s1)});
    }
    void Pulsante(Mask& m, int n) {
        m.VRInputPort_MouseDown(ObjRef{2, n}, 1, 0, 0, 0);
        m.VRInputPort_MouseUp(ObjRef{2, n}, 1, 0, 0, 0);
        Esegui(m);
    }
    // The rows the choice lists now, with their periods as its headers
    // hold them and the state in the list's words.
    void Righe(const Mask& m, int kodip, std::set<Voce>& out) {
        for (int i = 1; i <= SceltaLIQ::RigheElenco; ++i) {
            const int n = m.StrFast(QStringLiteral("T%1").arg(i)).toInt();
            if (n == 0) break;
            const auto h = TabellaLIQ(lavoro()).Prima(TabellaLIQ::Filtro().trek("LIQ").numVox(n));
            ASSERT_TRUE(h);
            QString stato = m.Label(QStringLiteral("ET%1").arg(i)).trimmed();
            for (const auto& [scelta, elenco] : kStati)
                if (stato.startsWith(QLatin1String(scelta))) stato = QLatin1String(elenco) + stato.mid(static_cast<int>(strlen(scelta)));
            out.insert({kodip, DataTesto::Italiana(h->DX1), DataTesto::Italiana(h->DX2), stato});
        }
    }
    std::set<Voce> Scelte() {
        std::set<Voce> v;
        for (int kodip = kRossi; kodip <= kFerrari; ++kodip) {
            SCOPED_TRACE(kodip);
            auto scheda = Scheda(kodip, vista);
            Tasto(*scheda, kF10);
            Esegui(Figlia());
            Mask& s = Figlia();
            Righe(s, kodip, v);
            Pulsante(s, SceltaLIQ::PulsanteFiltro);   // the cooperation contracts
            Righe(s, kodip, v);
            s.Unload();
            scheda->Unload();
        }
        return v;
    }
    // Every group of the list (all four views are filters of these rows),
    // with the furthest stage of LIQ/1 it reached.
    std::set<Voce> Elenco() {
        GRID20 g;
        g.RicostruisciServizi();
        std::set<Voce> v;
        auto rs = lavoro().OpenSnapshot("SELECT * FROM ABC WHERE TREK = 'X'");
        for (; !rs->Eof(); rs->MoveNext()) {
            QString stato;
            for (const char* lettera : {"A2", "A3", "A4"})
                if (rs->Testo(lettera) == "SI") stato = rs->Testo(QStringLiteral("Nota") + QLatin1String(lettera));
            v.insert({static_cast<int>(Dao::InteroDi(rs->Campo("Kodip"))), DataTesto::Italiana(DataTesto::Leggi(rs->Campo("DX1"))),
                      DataTesto::Italiana(DataTesto::Leggi(rs->Campo("DX2"))), stato});
        }
        return v;
    }
    static std::vector<std::string> Testi(const std::set<Voce>& v) {
        std::vector<std::string> t;
        for (const Voce& x : v) t.push_back(x.Testo());
        return t;
    }
};

TEST_F(ElencoSceltaAccordo, EveryStaffMembersSettlementsAndStatesAreTheSameInTheListAndTheChoice) {
    // States as the print road, the sending and the transmission leave
    // them: a settlement printed, one sent, one transmitted, the cooperation
    // contract printed, and a state row whose end differs from the group's
    // (the settlement was printed when its period ended earlier).
    Stato(kRossi, "2005-09-01", "2006-06-30", "Stampato", "10/01/2020");
    Stato(kRossi, "2005-09-01", "2006-06-30", "Inviato", "11/01/2020");
    Stato(kRossi, "2008-09-01", "2009-08-31", "Stampato", "12/01/2020");
    Stato(kRossi, "2008-09-01", "2009-08-31", "Inviato", "13/01/2020");
    Stato(kRossi, "2008-09-01", "2009-08-31", "Trasmesso", "14/01/2020");
    Stato(kBianchi, "2010-09-01", "2011-08-31", "Stampato", "15/01/2020");
    Stato(kNeri, "1998-09-01", "2001-06-30", "Stampato", "16/01/2020");
    Stato(kVerdi, "2018-01-01", "2018-03-31", "Stampato", "17/01/2020");

    const std::set<Voce> scelte = Scelte();
    const std::set<Voce> elenco = Elenco();
    EXPECT_EQ(Testi(elenco), Testi(scelte));
    // What told them apart before: Rossi's excluded year is in neither,
    // Bianchi's two contracts are two settlements, Verdi's competence runs
    // make one.
    EXPECT_EQ(Testi(scelte), (std::vector<std::string>{
                                 "1 01/09/2005-30/06/2006 LIQ/1 Pronto dal 11/01/2020",
                                 "1 01/09/2006-30/06/2007 ",
                                 "1 01/09/2008-31/08/2009 LIQ/1 Inviato il 14/01/2020",
                                 "2 01/09/2009-31/08/2010 ",
                                 "2 01/09/2010-31/08/2011 LIQ/1 Stampato il 15/01/2020",
                                 "3 01/01/2018-30/04/2018 LIQ/1 Stampato il 17/01/2020",
                                 "4 01/09/1998-31/08/2001 LIQ/1 Stampato il 16/01/2020",
                                 "5 01/12/2011-31/12/2011 ",
                                 "6 01/09/2017-31/08/2019 ",
                                 "7 01/09/2017-31/08/2018 ",
                             }));
}

}  // namespace
