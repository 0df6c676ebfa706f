// The print road of the settlement form as the operator runs it: the staff
// record confirmed, the settlement chosen and its form button pressed. The
// settlement is prepared, the form filled and printed (a PDF read back with
// pdftotext, or the print preview), the printed state recorded once per
// settlement and shown on its row; any failure prints nothing and records
// nothing. Pages 1, 2 and 7 of a full form are kept as pictures in the build
// folder for a human look.
#include "forms/StampaLIQ.h"
#include "calc/GRID20.h"
#include "frame/Libreria.h"
#include "frame/Servizio.h"
#include "network/SQLserver.h"
#include "platform/Impaginazione.h"
#include "platform/ModuloBMD.h"
#include "platform/ProfiloIni.h"
#include "staff/SupportoAnagrafe.h"

#include <QApplication>
#include <QDir>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

namespace {

using namespace ArchivioCampione;
using Filtro = TabellaLIQ::Filtro;

// The school-data mask's fields besides name, address and comune: the
// values a new office types in function 3.
const std::pair<const char*, const char*> kAltriDatiScuola[] = {
    {"Meccanografico", "PIIS00100A"}, {"CodiceFiscale", "80001234567"}, {"Provincia", "Pisa"},
    {"SiglaProvincia", "PI"},         {"CodiceCAP", "56100"},           {"Prefisso", "050"},
    {"Telefono", "123456"},           {"QualificaPreside", "Dirigente scolastico"},
    {"NomePreside", "Anna Bianchi"},  {"QualificaSegretario", "DSGA"},  {"NomeSegretario", "Marco Verdi"},
    {"CodiceINPDAP", "5012345"},
};

class StampaLIQStrada : public AnagrafeFixture {
protected:
    void SetUp() override {
        AnagrafeFixture::SetUp();
        QFile::copy(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/LIQ.bmd"), env().CartellaPEF + "LIQ.bmd");
        env().DatiScuola.Provincia = "Pisa";
        env().DatiScuola.SiglaProvincia = "PI";
        env().DatiScuola.CodiceINPDAP = "5012345";
        vecchi_ = SceltaLIQ::ImpostaServizi({});
        SceltaLIQ::ImpostaServizi(vecchi_);
        StampaLIQ::RegistraStampaModulo();
        stampa.motore("PDF");
        // The run's engine, strict: a name the template lacks fails.
        env().ModuloStampa = std::make_unique<ModuloBMD>();
        env().ModuloStampa->ImpostaRigoroso(true);
    }
    void TearDown() override {
        SceltaLIQ::ImpostaServizi(vecchi_);
        env().CurrentMask = nullptr;
        AnagrafeFixture::TearDown();
    }

    // The settlement choice of a confirmed staff record, the current mask.
    Mask& Scelta(int kodip) {
        scheda = Scheda(kodip, vista);
        Tasto(*scheda, kF10);
        Esegui(Figlia());
        env().CurrentMask = &Figlia();
        return Figlia();
    }
    void Pulsante(Mask& m, int n) {
        m.VRInputPort_MouseDown(ObjRef{2, n}, 1, 0, 0, 0);
        m.VRInputPort_MouseUp(ObjRef{2, n}, 1, 0, 0, 0);
        Esegui(m);
    }
    void Stato(int kodip, const char* dx1, const char* trek, const char* s1) {
        utente().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, DX1, S1, Nota) VALUES (?, 0, ?, ?, ?, 'A')",
                         {kodip, QString::fromLatin1(trek), QString::fromLatin1(dx1), QString::fromLatin1(s1)});
    }
    void Modo(const char* lettera) {
        utente().Execute("DELETE FROM TGenerica WHERE StCode1 = 'ModoLIQ'");
        utente().Execute("INSERT INTO TGenerica (StCode1, StDesc, Alpha) VALUES ('ModoLIQ', '(a) ModoLIQ', ?)", {QString::fromLatin1(lettera)});
    }
    // The printed-state rows of a staff member, as "kind dx1-dx2 s1 nota".
    QStringList Stampati(int kodip) {
        QStringList v;
        for (const RigaLIQ& r : TabellaLIQ(utente()).Seleziona(Filtro().kodip(kodip).trek("Stampato").trek("Stampato2"), {"TREK"}))
            v << QStringLiteral("%1 %2-%3 %4 %5").arg(r.TREK, DataTesto::Italiana(r.DX1), DataTesto::Italiana(r.DX2),
                                                     TestoOVuoto(r.S1), TestoOVuoto(r.Nota));
        return v;
    }
    static QString Oggi() { return DataTesto::Italiana(QDate::currentDate()); }
    QString Etichetta(const Mask& m, int riga) const { return m.Label(QStringLiteral("ET%1").arg(riga)).trimmed(); }

    std::unique_ptr<Mask> scheda;

private:
    SceltaLIQ::Servizi vecchi_;
};

TEST_F(StampaLIQStrada, TheFormIsPrintedAndItsStateRecordedOnce) {
    Stato(kRossi, "2005-09-01", "Stampato", "10/01/2020");   // printed before
    Mask& s = Scelta(kRossi);
    EXPECT_EQ(Etichetta(s, 1), "Modulo LIQ stampato il 10/01/2020");
    Pulsante(s, 1);
    ASSERT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
    ASSERT_EQ(stampa.pdf.size(), 1);
    // One row, refreshed: the date of the later print and the mode.
    EXPECT_EQ(Stampati(kRossi), QStringList{"Stampato 01/09/2005- " + Oggi() + " A"});
    EXPECT_EQ(Etichetta(s, 1), "Modulo LIQ stampato il " + Oggi());

    // The PDF holds the seven pages and the form's key values.
    const QStringList pagine = stampa.pagineUltimoPdf();
    ASSERT_EQ(pagine.size(), 7);
    for (const char* t : {"LIQ/1", "ROSSI MARIO", "00100 ROMA (RM)", "Docente scuola secondaria (ex livello 7)",
                          "01/09/2005", "30/06/2006", "10/10/2005", "12/10/2005"})
        EXPECT_TRUE(pagine[0].contains(t)) << t;
    QString compatto = pagine[0];
    compatto.remove(' ');
    EXPECT_TRUE(compatto.contains("RSSMRA70C12H501C")) << "the tax code, one character per box";
    for (const char* t : {"2005", "2006", "1.340,00", "1.772,27", "5.619,36", "10.213,98", "18", "(2)"})
        EXPECT_TRUE(pagine[1].contains(t)) << t;
    // The contribution was withheld on the settlement's one contract (item
    // 510 of run 101, which run 102 repeats): no O.P. total.
    EXPECT_FALSE(pagine[1].contains("trattenuta O.P. non operata"));
    for (const char* t : {"CERTIFICATO DI SERVIZIO", "L.I.Q. maturato: Settembre 2005 - Giugno 2006", "il prof. ROSSI MARIO",
                          "Docente scuola secondaria ex livello 7", "Marco Verdi"})
        EXPECT_TRUE(pagine[6].contains(t)) << t;

    // Printing again leaves still one row.
    Pulsante(s, 1);
    EXPECT_EQ(Stampati(kRossi).size(), 1);
    EXPECT_EQ(stampa.pdf.size(), 2);
}

// The settlement list rebuilt before the choice opens and again while it
// is open (every staff member's headers, Rossi's first, numbered as
// Bianchi's are): the form button of Bianchi's first row prepares and
// prints Bianchi's first settlement, and records its state for her.
TEST_F(StampaLIQStrada, AfterTheSettlementListTheFormIsOfThePersonInTheChoice) {
    GRID20 lista;
    lista.RicostruisciServizi();
    Mask& s = Scelta(kBianchi);
    lista.RicostruisciServizi();
    Pulsante(s, 1);
    ASSERT_EQ(stampa.pdf.size(), 1) << (messaggi().empty() ? std::string() : messaggi()[0].testo.toStdString());
    const QStringList pagine = stampa.pagineUltimoPdf();
    ASSERT_FALSE(pagine.isEmpty());
    EXPECT_TRUE(pagine[0].contains("BIANCHI")) << pagine[0].toStdString();
    EXPECT_TRUE(pagine[0].contains("01/09/2009")) << pagine[0].toStdString();
    EXPECT_FALSE(pagine[0].contains("01/09/2005")) << "Rossi's settlement";
    const QStringList stampati = Stampati(kBianchi);
    ASSERT_EQ(stampati.size(), 1);
    EXPECT_TRUE(stampati[0].startsWith("Stampato 01/09/2009-31/08/2010 " + Oggi())) << stampati[0].toStdString();
    EXPECT_TRUE(Stampati(kRossi).isEmpty());
}

// A qualification without a code the transmission knows is told before the
// form goes out; the clerk may still print it (the form itself does not
// carry the code), and the transmission keeps refusing the settlement.
TEST_F(StampaLIQStrada, AMissingInpdapCodeIsToldAndTheFormStillPrints) {
    const struct {
        const char* codice;   // of the qualification D7
        const char* avviso;   // part of the warning; null: none
    } casi[] = {
        {"", "La qualifica D7 (Docente scuola secondaria) non ha il codice INPDAP"},
        {"999999", "ha un codice INPDAP non previsto (999999)"},
        {"016132", nullptr},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.codice);
        utente().Execute("UPDATE XTabQual SET CodiceInpdap = ? WHERE StCode1 = 'D7'", {QString::fromLatin1(c.codice)});
        stampa.registratore.messaggi.clear();
        stampa.pdf.clear();
        Mask& s = Scelta(kRossi);
        Pulsante(s, 1);
        EXPECT_EQ(stampa.pdf.size(), 1) << "printed all the same";
        if (!c.avviso) {
            EXPECT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
            continue;
        }
        ASSERT_EQ(messaggi().size(), 1u);
        EXPECT_TRUE(messaggi()[0].testo.contains(QString::fromLatin1(c.avviso))) << messaggi()[0].testo.toStdString();
        EXPECT_TRUE(messaggi()[0].testo.contains("tabella delle qualifiche (funzione 5 del menu)"));
        EXPECT_EQ(messaggi()[0].titolo, "ATTENZIONE");
    }
}

// With the printer setting the form goes to Qt's own print preview. The
// operator who closes it without printing has printed nothing: no state
// row, no label, no message. Printed from the preview (the dialog accepts
// itself once the document went to the printer), the state is recorded.
TEST_F(StampaLIQStrada, APreviewClosedWithoutPrintingRecordsNothing) {
    stampa.motore(QStringLiteral("Stampante"));
    struct Ripristina {
        Impaginazione::Consegna c;
        ~Ripristina() { Impaginazione::ImpostaConsegna(c); }
    } ripristina{Impaginazione::ImpostaConsegna({Impaginazione::ConsegnaPredefinita().anteprima, nullptr})};
    ASSERT_TRUE(qobject_cast<QApplication*>(QCoreApplication::instance()));

    int anteprime = 0;
    QObject custode;   // owns the timers, whatever happens
    // Answers the next preview as soon as it shows: closed, or printed.
    auto rispondi = [&](bool stampa) {
        auto* t = new QTimer(&custode);
        QObject::connect(t, &QTimer::timeout, [t, stampa, &anteprime] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<QPrintPreviewDialog*>(w);
                if (!d || !d->isVisible()) continue;
                ++anteprime;
                t->stop();
                t->deleteLater();
                if (stampa) d->accept();
                else d->close();
                return;
            }
        });
        t->start(20);
    };

    Mask& s = Scelta(kRossi);
    rispondi(false);
    Pulsante(s, 1);
    EXPECT_EQ(anteprime, 1);
    EXPECT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
    EXPECT_TRUE(Stampati(kRossi).isEmpty());
    EXPECT_EQ(Etichetta(s, 1), "");

    rispondi(true);
    Pulsante(s, 1);
    EXPECT_EQ(anteprime, 2);
    EXPECT_EQ(Stampati(kRossi), QStringList{"Stampato 01/09/2005-30/06/2006 " + Oggi() + " A"});
    EXPECT_EQ(Etichetta(s, 1), "Modulo LIQ stampato il " + Oggi());
}

TEST_F(StampaLIQStrada, ModeBAndASettlementAlreadySent) {
    Stato(kRossi, "2006-09-01", "Inviato", "11/01/2020");
    Mask& s = Scelta(kRossi);
    EXPECT_EQ(Etichetta(s, 2), "LIQ inviato al file di raccolta il 11/01/2020");
    Pulsante(s, 2);
    // The sent settlement's row is printed, but its label keeps the later
    // stage.
    EXPECT_EQ(Stampati(kRossi), QStringList{"Stampato 01/09/2006-30/06/2007 " + Oggi() + " A"});
    EXPECT_EQ(Etichetta(s, 2), "LIQ inviato al file di raccolta il 11/01/2020");

    // The same settlement in mode B: a row of the other kind, the form
    // LIQ/2.
    Modo("B");
    Pulsante(s, 2);
    EXPECT_EQ(Stampati(kRossi), (QStringList{"Stampato 01/09/2006-30/06/2007 " + Oggi() + " A",
                                             "Stampato2 01/09/2006-30/06/2007 " + Oggi() + " B"}));
    EXPECT_EQ(Etichetta(s, 2), "Modulo LIQ2 stampato il " + Oggi()) << "no sent row of mode B";
    const QStringList pagine = stampa.pagineUltimoPdf();
    ASSERT_EQ(pagine.size(), 7);
    EXPECT_TRUE(pagine[0].contains("LIQ/2"));
    EXPECT_TRUE(pagine[1].contains("LIQ/2 con C.C.N.L."));
    EXPECT_FALSE(pagine[1].contains("Il totale della trattenuta O.P."));
    EXPECT_TRUE(messaggi().empty());
}

TEST_F(StampaLIQStrada, AFailedPrintRecordsNothing) {
    Mask& s = Scelta(kRossi);
    const QString prima = Etichetta(s, 1);

    // The template cannot be opened.
    QFile::remove(env().CartellaPEF + "LIQ.bmd");
    Pulsante(s, 1);
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_TRUE(messaggi()[0].testo.contains("LIQ.bmd"));
    EXPECT_EQ(messaggi()[0].titolo, "ERRORE");

    // The preparation fails: a pay table without the level.
    QFile::copy(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/LIQ.bmd"), env().CartellaPEF + "LIQ.bmd");
    utente().Execute("DELETE FROM ParCCNL_2005 WHERE Livello = '7'");
    Pulsante(s, 1);
    EXPECT_EQ(messaggi().size(), 2u);

    EXPECT_TRUE(stampa.pdf.isEmpty());
    EXPECT_TRUE(stampa.anteprime.isEmpty());
    EXPECT_TRUE(Stampati(kRossi).isEmpty());
    EXPECT_EQ(Etichetta(s, 1), prima);
}

TEST_F(StampaLIQStrada, ThePrinterShowsThePreview) {
    stampa.motore("AnteEXE");
    Mask& s = Scelta(kVerdi);
    Pulsante(s, 1);
    EXPECT_TRUE(messaggi().empty());
    EXPECT_EQ(stampa.anteprime, QList<int>{7});
    EXPECT_TRUE(stampa.pdf.isEmpty());
    EXPECT_EQ(Stampati(kVerdi), QStringList{"Stampato 01/01/2018-30/04/2018 " + Oggi() + " A"});
}

TEST_F(StampaLIQStrada, TheSchoolTypedInTheSchoolDataMaskIsOnTheFormAndTheCertificate) {
    // A new office: no other program of the suite wrote the school's
    // settings; only the school-data mask was filled in and saved.
    QFile::copy(QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/PEF/Faq.mdb"), env().CartellaPEF + "Faq.mdb");
    DatiScuolaRecord& d = env().DatiScuola;
    d.NomeScuola.clear();
    d.IndirizzoScuola.clear();
    d.CittaScuola.clear();
    Servizio::RegistraAzioni();   // the school-data mask's load and save
    {
        VistaProva v;
        auto m = Apri(3003, v);
        m->SetStrFast(QStringLiteral("NomeScuola"), QStringLiteral("LICEO ARIOSTO"));
        m->SetStrFast(QStringLiteral("ViaScuo35"), QStringLiteral("VIA GUASCO 1"));
        m->SetStrFast(QStringLiteral("Catasto"), QStringLiteral("H223"));
        // The mask shows the settings file's values, empty here: the rest of
        // the boxes the form prints are typed too.
        for (const auto& [campo, valore] : kAltriDatiScuola) m->StrText(QString::fromLatin1(campo))->SetValue(QString::fromUtf8(valore));
        Tasto(*m, kF9);
        Esegui(*m);
        ASSERT_TRUE(m->IsUnloaded()) << "the mask saved and closed";
    }
    EXPECT_EQ(d.NomeScuola, "LICEO ARIOSTO");
    EXPECT_EQ(d.IndirizzoScuola, "VIA GUASCO 1");
    EXPECT_EQ(d.CittaScuola, "Reggio nell'Emilia");

    Mask& s = Scelta(kRossi);
    Pulsante(s, 1);
    ASSERT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
    const QStringList pagine = stampa.pagineUltimoPdf();
    ASSERT_EQ(pagine.size(), 7);
    EXPECT_TRUE(pagine[0].contains("LICEO ARIOSTO"));
    EXPECT_TRUE(pagine[0].contains("VIA GUASCO 1"));
    EXPECT_TRUE(pagine[6].contains("LICEO ARIOSTO"));
    EXPECT_TRUE(pagine[6].contains("VIA GUASCO 1 - Reggio nell'Emilia"));
}

// Alone, the start's read of the school's name, address and town (here
// the school-data mask's rows, the settings holding no name lines) fails:
// nothing is made of it. The form printed once the archive answers again
// carries the whole school, read again for it; never a form with the
// school's boxes blank.
TEST_F(StampaLIQStrada, AStartThatCouldNotReadTheSchoolNeverPrintsItBlank) {
    QFile::copy(QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/PEF/Faq.mdb"), env().CartellaPEF + "Faq.mdb");
    DatiScuolaRecord& d = env().DatiScuola;
    d.NomeScuola.clear();
    d.IndirizzoScuola.clear();
    d.CittaScuola.clear();
    d.Prefisso = "050";
    d.Telefono = "123456";
    // The office's school as saved: the settings (without name lines) and
    // the school-data mask's rows.
    ASSERT_TRUE(Libreria::SalvaDatiScuola(d));
    for (const auto& [chiave, valore] : std::initializer_list<std::pair<const char*, const char*>>{
             {"NomeScuola", "LICEO ARIOSTO"}, {"ViaScuo35", "VIA GUASCO 1"}, {"Catasto", "H223"}})
        Servizio::ScriviTGenerica(QString::fromLatin1(chiave), QString::fromLatin1(valore));
    auto altro = Dao::Database::ApriSQLite(env().ArchivioUtente);
    altro->Execute("ALTER TABLE TGenerica RENAME TO TGenericaAltrove");
    EXPECT_FALSE(Libreria::LeggiNomeScuola());
    altro->Execute("ALTER TABLE TGenericaAltrove RENAME TO TGenerica");

    Mask& s = Scelta(kRossi);
    Pulsante(s, 1);
    ASSERT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
    const QStringList pagine = stampa.pagineUltimoPdf();
    ASSERT_EQ(pagine.size(), 7);
    EXPECT_TRUE(pagine[0].contains("LICEO ARIOSTO")) << pagine[0].toStdString();
    EXPECT_TRUE(pagine[6].contains("VIA GUASCO 1 - Reggio nell'Emilia")) << pagine[6].toStdString();
}

// A school box left empty is told before the form goes out, with where
// function 3 fills it; the form still prints.
TEST_F(StampaLIQStrada, AnEmptySchoolBoxIsToldWithWhereToFillIt) {
    env().DatiScuola.CodiceINPDAP.clear();
    env().DatiScuola.Provincia = "  ";
    Mask& s = Scelta(kRossi);
    Pulsante(s, 1);
    EXPECT_EQ(stampa.pdf.size(), 1) << "printed all the same";
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(messaggi()[0].testo,
              "Nel modulo LIQ/1 restano vuote queste caselle della scuola:\n"
              "- provincia (sede INPDAP) (pagina Scuola, Provincia e sigla)\n"
              "- codice della sede INPDAP (pagina INPDAP e INPS, Codice della sede INPDAP)\n\n"
              "Si compilano con la funzione 3 del menu (Personalizzazione dei documenti).");
    EXPECT_EQ(messaggi()[0].titolo, "ATTENZIONE");
}

// A computer that may not write prints the form all the same and says,
// plainly, that its printed state was not recorded.
TEST_F(StampaLIQStrada, AReadOnlyComputerPrintsAndSaysTheStateWasNotRecorded) {
    env().SoloLettura = -1;
    env().ModoReteCondivisa = true;
    // The office's copy of the school, which a computer on a share prints:
    // the school of the other tests.
    env().DatiScuola.Prefisso = "050";
    env().DatiScuola.Telefono = "123456";
    std::vector<std::pair<QString, QString>> scuola = Libreria::ImpostazioniScuola(env().DatiScuola);
    scuola.insert(scuola.end(), {{"NomeScuola", "Istituto Galileo Galilei"}, {"IndirizzoScuola", "Via Roma 1"}, {"CittaScuola", "Pisa"}});
    for (const auto& [chiave, valore] : scuola)
        utente().Execute("INSERT INTO TGenerica (StCode1, StDesc, Alpha) VALUES (?, '(a)', ?)", {"Scuola." + chiave, valore});
    Mask& s = Scelta(kRossi);
    Pulsante(s, 1);
    EXPECT_EQ(stampa.pdf.size(), 1);
    EXPECT_TRUE(Stampati(kRossi).isEmpty());
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_TRUE(messaggi()[0].testo.startsWith("Il modulo e' stato prodotto. Lo stato \"stampato\" della liquidazione non "
                                               "e' stato registrato: la procedura e' in sola lettura (un altro computer"))
        << messaggi()[0].testo.toStdString();
    EXPECT_FALSE(messaggi()[0].testo.contains("Errore"));
    EXPECT_EQ(messaggi()[0].icona, Sistema::Icona::Informazione);
    env().ModoReteCondivisa = false;
    env().SoloLettura = 0;
}

// Two computers on one share: function 3 typed on one of them, and the
// settlement form printed on each carries every school box, although
// neither computer's own settings hold the school; function 3 typed again
// there, the other's next form carries the change.
TEST_F(StampaLIQStrada, TwoComputersOnOneSharePrintTheSameSchool) {
    const QByteArray vecchioComputer = qgetenv("VARNELO_COMPUTER");
    qputenv("VARNELO_COMPUTER", "PC1");
    Ambiente& pc1 = env();
    const QString condivisa = pc1.RootPath;
    const QString faq = QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/PEF/Faq.mdb");
    QFile::copy(faq, pc1.CartellaPEF + "Faq.mdb");
    pc1.DatiScuola = DatiScuolaRecord{};
    QStringList uscita;
    ASSERT_EQ(SQLserver::InizializzaCondivisione(condivisa, uscita), 0) << uscita.join('\n').toStdString();
    SQLserver::Azzera();
    SQLserver::AvviaRete();
    ASSERT_TRUE(pc1.ModoReteCondivisa);
    ASSERT_EQ(pc1.SoloLettura, 0);

    // Function 3 on PC1.
    Servizio::RegistraAzioni();
    {
        VistaProva v;
        auto m = Apri(3003, v);
        m->SetStrFast(QStringLiteral("NomeScuola"), QStringLiteral("LICEO DINI"));
        m->SetStrFast(QStringLiteral("ViaScuo35"), QStringLiteral("VIA BENEDETTO CROCE 36"));
        m->SetStrFast(QStringLiteral("Catasto"), QStringLiteral("G702"));
        for (const auto& [campo, valore] : kAltriDatiScuola) m->StrText(QString::fromLatin1(campo))->SetValue(QString::fromUtf8(valore));
        Tasto(*m, kF9);
        ASSERT_TRUE(m->IsUnloaded()) << "the mask saved and closed";
    }
    EXPECT_EQ(pc1.UltimaConferma, "Dati della scuola registrati.");
    // The office's copy, not PC1's own settings.
    EXPECT_EQ(ProfiloIni::LeggiValore(condivisa + "/Varnelo.ini", "Personalizza documenti", "CodiceINPDAP"), "");

    // Every school box of the form, as each computer prints it.
    std::vector<std::pair<const char*, const char*>> caselle = {
        {"a1", "Pisa"}, {"b1", "LICEO DINI"}, {"b2", "5012345"}, {"b3", "80001234567"}, {"b4", "VIA BENEDETTO CROCE 36"},
        {"b5", "PI"},   {"NomeScuola", "LICEO DINI"}, {"Indirizzo", "VIA BENEDETTO CROCE 36 - Pisa"},
        {"CodiceFiscale", "80001234567"}, {"Telefono", "050/123456"}, {"QQ2", "DSGA"}, {"QQ3", "Marco Verdi"},
    };
    const auto stampaSuQuesto = [&](const char* computer) {
        SCOPED_TRACE(computer);
        stampa.registratore.messaggi.clear();
        Ambiente& a = Ambiente::Corrente();
        a.ModuloStampa = std::make_unique<ModuloBMD>();
        a.ModuloStampa->ImpostaRigoroso(true);
        Mask& s = Scelta(kRossi);
        a.CurrentMask = &s;
        Pulsante(s, 1);
        a.CurrentMask = nullptr;
        EXPECT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
        for (const auto& [casella, valore] : caselle)
            EXPECT_EQ(a.ModuloStampa->LeggiCampo(QString::fromLatin1(casella)), QString::fromUtf8(valore)) << casella;
    };
    stampaSuQuesto("PC1");

    // PC2: a root of its own, whose settings name only the share.
    QTemporaryDir radice2;
    Ambiente pc2(radice2.path());
    QDir().mkpath(pc2.CartellaPEF);
    QDir().mkpath(QFileInfo(pc2.ArchivioUtente).path());
    QDir().mkpath(pc2.CartellaProgramma + "Archivio");
    for (const QString& f : {pc2.ArchivioVuoto, pc2.ArchivioUtente, pc2.CartellaProgramma + "Archivio/LIQ.mdb"}) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), f));
        QFile(f).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    for (const QString& f : {QStringLiteral("LIQ.bmd"), QStringLiteral("Faq.mdb")}) QFile::copy(pc1.CartellaPEF + f, pc2.CartellaPEF + f);
    {
        QFile ini(pc2.RootPath + "/Varnelo.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Rete]\r\nSQL=PC1\r\n[Mounts]\r\nPC1=%1\r\n").arg(condivisa).toUtf8());
    }
    pc2.UserDB = Dao::Database::ApriSQLite(pc2.ArchivioUtente);
    pc2.DatabaseLIQ = Dao::Database::ApriSQLite(pc2.CartellaProgramma + "Archivio/LIQ.mdb");
    SQLserver::Azzera();
    Ambiente::ImpostaCorrente(&pc2);
    qputenv("VARNELO_COMPUTER", "PC2");
    SQLserver::AvviaRete();
    EXPECT_TRUE(pc2.ModoReteCondivisa);
    Libreria::ImpostaMotoreStampa();
    Libreria::LeggiNomeScuola();
    Libreria::LeggiDatiScuola();
    EXPECT_EQ(pc2.DatiScuola.CodiceINPDAP, "5012345");
    stampaSuQuesto("PC2");

    // Function 3 on PC1 again while PC2 runs: a new name and address. PC2's
    // next form carries them, with no new start.
    Ambiente::ImpostaCorrente(&pc1);
    qputenv("VARNELO_COMPUTER", "PC1");
    {
        VistaProva v;
        auto m = Apri(3003, v);
        m->SetStrFast(QStringLiteral("NomeScuola"), QStringLiteral("LICEO NUOVO DINI"));
        m->SetStrFast(QStringLiteral("ViaScuo35"), QStringLiteral("PIAZZA NUOVA 9"));
        Tasto(*m, kF9);
        ASSERT_TRUE(m->IsUnloaded()) << "the mask saved and closed";
    }
    Ambiente::ImpostaCorrente(&pc2);
    qputenv("VARNELO_COMPUTER", "PC2");
    caselle[1].second = caselle[6].second = "LICEO NUOVO DINI";
    caselle[4].second = "PIAZZA NUOVA 9";
    caselle[7].second = "PIAZZA NUOVA 9 - Pisa";
    stampa.pdf.clear();
    stampaSuQuesto("PC2 after PC1's change");
    const QString stampato = stampa.pagineUltimoPdf().join(QLatin1Char('\f'));
    EXPECT_TRUE(stampato.contains("LICEO NUOVO DINI")) << stampato.left(3000).toStdString();
    EXPECT_TRUE(stampato.contains("PIAZZA NUOVA 9")) << stampato.left(3000).toStdString();
    EXPECT_FALSE(stampato.contains("BENEDETTO CROCE"));

    scheda.reset();
    figlie.clear();
    pc2.UserDB.reset();
    pc2.DatabaseLIQ.reset();
    SQLserver::Azzera();
    Ambiente::ImpostaCorrente(&pc1);
    if (vecchioComputer.isNull()) qunsetenv("VARNELO_COMPUTER");
    else qputenv("VARNELO_COMPUTER", vecchioComputer);
}

TEST_F(StampaLIQStrada, PicturesOfPagesOneTwoAndSeven) {
    Mask& s = Scelta(kCosta);   // two years and one between them
    Pulsante(s, 1);
    ASSERT_EQ(stampa.pdf.size(), 1);
    const QString cartella = QStringLiteral(LIQ_BINARY_DIR "/screenshots");
    QDir().mkpath(cartella);
    for (int pagina : {1, 2, 7}) {
        const QString base = cartella + QStringLiteral("/LIQ_pagina%1").arg(pagina);
        QFile::remove(base + ".png");
        QProcess p;
        p.start("pdftoppm", {"-png", "-r", "110", "-singlefile", "-f", QString::number(pagina), "-l", QString::number(pagina),
                             stampa.pdf.last(), base});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_TRUE(QFileInfo(base + ".png").size() > 10000) << base.toStdString();
    }
}

}  // namespace
