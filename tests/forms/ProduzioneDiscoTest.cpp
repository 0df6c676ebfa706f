// The transmission file: record layouts byte for byte on a small collection,
// the checks and their messages, the characters written, and the codes the
// file carries (qualification groups, cessation codes, comune codes from the
// shipped Faq.mdb).
#include "forms/ProduzioneDisco.h"

#include "frame/Ambiente.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// A fixed day, so every run names the file LQ91231a.txt and the header record carries 20091231.
const QDate kOggi(2009, 12, 31);

// A fixed-width line from its fields: each text padded with blanks or cut
// to its width (0: as it stands).
QByteArray Fissa(std::initializer_list<std::pair<const char*, int>> campi) {
    QByteArray r;
    for (const auto& [testo, w] : campi) {
        QByteArray t(testo);
        // For example, {"AB1", 5} gives "AB1  ", and {"ABCDEF", 3} gives "ABC".
        if (w > 0) t = t.left(w).leftJustified(w, ' ');
        r += t;
    }
    return r;
}

// Every test writes into its own temporary root. messaggi records the messages the writer shows,
// and db points at the user archive owned by the environment.
class ProduzioneDiscoTest : public ::testing::Test {
protected:
    RadiceTemporanea radice;
    Registratore messaggi;
    Dao::Database* db = nullptr;

    void SetUp() override {
        Ambiente& env = radice.env();
        // Creates the Paxoria folder under the root, then the empty archive is copied to become
        // the user archive.
        QDir().mkpath(radice.percorso("Paxoria"));
        ASSERT_TRUE(QFile::copy(env.ArchivioVuoto, env.ArchivioUtente));
        // The environment owns the opened archive; db only borrows its pointer for the helpers.
        env.UserDB = Dao::Database::ApriSQLite(env.ArchivioUtente);
        db = env.UserDB.get();
        // Payment modes of the salary archive: one that credits an account.
        db->Execute("INSERT INTO TabPag (StCode1, StDesc, CCB, Delega) VALUES "
                    "('BON', 'Accredito', 'SI', 'NO'), ('CONT', 'Contanti', 'NO', 'NO')");
        QDir().mkpath(env.CartellaPEF);
        // The shipped Faq.mdb goes into the PEF folder, where the comune lookups read it; Agliè
        // becomes A074 in record 2.
        ASSERT_TRUE(QFile::copy(QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/PEF/Faq.mdb"), env.CartellaPEF + "Faq.mdb"));

        DatiScuolaRecord& s = env.DatiScuola;
        s.Meccanografico = "RMIC81200X";
        s.CodiceFiscale = "97012345678";
        s.CodiceCAP = "00185";
        s.Prefisso = "06";
        s.Telefono = "1234567";
        s.NomeSegretario = "Maria Bianchi";
        // The quotes in the school's name come out as blanks in record 1 ("ISTITUTO COMPRENSIVO
        // GALILEI "), and each phone prefix is written joined to its number.
        for (const auto& [k, v] : std::vector<std::pair<QString, QString>>{{"ViaScuo35", "Via delle Scuole 1"},
                                                                          {"Catasto", "H501"},
                                                                          {"NomeScuola", "Istituto Comprensivo \"Galilei\""},
                                                                          {"Email", "segreteria@scuola.it"},
                                                                          {"Pre2", "06"},
                                                                          {"Tel2", "7654321"}})
            ImpostaTGenerica(k, v);

        // D7 and A3 resolve to the groups MIURK7 and MIURK5; X1 has no INPDAP code and serves the
        // staff checks.
        db->Execute("INSERT INTO XTabQual (StCode1, StDesc, CodiceInpdap) VALUES "
                    "('D7', 'Docente', '016132'), ('A3', 'Assistente', '014647'), ('X1', 'Senza codice', NULL)");
        // Staff 1 carries an apostrophe, quotes, a pipe and an accented city, and is paid into an
        // account typed with dots.
        AggiungiPersona(1, "dell'Acqua Casamassima Ferri", "Anna \"Lia\" Maria|Rosa", "Agliè", "D7", "BON",
                        "IT.55.K.07601.11101.000000123456");
        AggiungiPersona(2, "Rossi", "Mario", "Roma", "A3", "CONT", "");
        // Staff 2's cessation cause G is written as 001; staff 1 has no cause and gets 003.
        db->Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, Nota) VALUES (2, 0, 'CESS', 'G')");

        // Headers are LIQinviati rows with FLIK 2 and TREK 'LIQ'; periods use FLIK 3 and 'Invio'
        // under the same staff code and NumVox. The sample holds 3 headers and 4 periods, 7 rows
        // in all.
        AggiungiTestata(1, 1, "2005-09-01", "2009-08-31", "A", "SI", "ab1");
        // Periods stored out of order: the file takes them by start.
        AggiungiPeriodo(1, 1, "2006-09-01", "2007-06-30", 6.5, 24, "P", "S", 0, 21474836.47, 1, 0);
        // Halves go to the even cent: 0.125 gives 12 and 0.375 gives 38. KD4's 100 lands in the
        // fifth amount field as 0000010000, after a field that stays zero.
        AggiungiPeriodo(1, 1, "2005-09-01", "2006-06-30", 18, 18, "A", "N", 1234.56, 0.125, 0.375, 100);
        AggiungiTestata(2, 2, "2018-01-01", "2018-05-31", "B", "NO", "");
        AggiungiPeriodo(2, 2, "2018-01-01", "2018-05-31", 36, 36, "A", "N", 10, 20, 30, 40);
        // A staff code missing from the registry: neither tested nor written.
        AggiungiTestata(99, 3, "2010-01-01", "2010-12-31", "A", "NO", "");
        // Its markers "x" and "y" would be faulty, yet they are never checked, since staff 99 has
        // no registry row.
        AggiungiPeriodo(99, 3, "2010-01-01", "2010-12-31", 18, 18, "x", "y", 1, 1, 1, 1);
    }

    // Delete then insert keeps one row per key; a null value stores a row without Alpha.
    void ImpostaTGenerica(const QString& chiave, const QVariant& valore) {
        db->Execute("DELETE FROM TGenerica WHERE StCode1 = ?", {chiave});
        db->Execute("INSERT INTO TGenerica (StCode1, StDesc, Alpha) VALUES (?, '(a)', ?)", {chiave, valore});
    }

    void AggiungiPersona(int codice, const QString& cognome, const QString& nome, const QString& citta,
                         const QString& qualifica, const QString& pagamento, const QString& conto) {
        // Fiscal codes are CF plus the code in 14 zero-padded digits, so 1 gives CF00000000000001;
        // the address and CAP are the same for everyone.
        db->Execute("INSERT INTO Anagrafe (Codice, StDesc, Cognome, Nome, CodiceFiscale, IndirizzoResidenza, "
                    "CittaResidenza, CapResidenza, Qualifica, Pagamento, NumeroConto) "
                    "VALUES (?, ?, ?, ?, ?, 'Via Nizza, 12', ?, '10011', ?, ?, ?)",
                    {codice, cognome + " " + nome, cognome, nome, QStringLiteral("CF%1").arg(codice, 14, 10, QChar('0')),
                     citta, qualifica, pagamento, conto});
    }

    // Nota is the kind letter ("A" is written as 1, others as 2), CCA is the yes/no flag written
    // as S or N, and AreaSIDI is written upper-cased, five wide.
    void AggiungiTestata(int kodip, int numVox, const char* dx1, const char* dx2, const char* nota, const char* cca,
                         const char* area) {
        db->Execute("INSERT INTO LIQinviati (Kodip, FLIK, TREK, NumVox, DX1, DX2, Nota, CCA, AreaSIDI) "
                    "VALUES (?, 2, 'LIQ', ?, ?, ?, ?, ?, ?)",
                    {kodip, numVox, dx1, dx2, nota, cca, area});
    }

    // Hours and class come out as "18/18"; S2 and S3 are the period markers, and KD1 to KD4 are
    // the amounts.
    void AggiungiPeriodo(int kodip, int numVox, const char* dx1, const char* dx2, double ore, int classe,
                         const char* s2, const char* s3, double kd1, double kd2, double kd3, double kd4) {
        db->Execute("INSERT INTO LIQinviati (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore, KB1, S2, S3, KD1, KD2, KD3, KD4) "
                    "VALUES (?, 3, 'Invio', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {kodip, numVox, dx1, dx2, ore, classe, s2, s3, kd1, kd2, kd3, kd4});
    }

    // The program folder plus the day's name, where the writer puts the file.
    QString PercorsoFile(const QDate& giorno = kOggi) const {
        return radice.env().CartellaProgramma + ProduzioneDisco::NomeFileTrasmissione(giorno);
    }

    // Writes the file and returns its records (CR LF checked and removed).
    std::vector<QByteArray> Scrivi() {
        QString nome;
        bool errore = false;
        ProduzioneDisco::CreaFileTrasmissione(nome, errore, kOggi);
        EXPECT_FALSE(errore);
        EXPECT_EQ(nome, "LQ91231a.txt");
        // The streamed text is built only when the expectation fails, that is when a message
        // exists, so front() has an element to read.
        EXPECT_TRUE(messaggi.messaggi.empty()) << messaggi.messaggi.front().testo.toStdString();
        QFile f(PercorsoFile());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray tutto = f.readAll();
        // The file must end in CR LF. Splitting on LF leaves an empty last piece, which is
        // skipped, and each record must keep its CR, which chopped(1) then drops: "A\r\nB\r\n"
        // yields "A" and "B".
        EXPECT_TRUE(tutto.endsWith("\r\n"));
        std::vector<QByteArray> righe;
        for (const QByteArray& r : tutto.split('\n')) {
            if (r.isEmpty()) continue;
            EXPECT_TRUE(r.endsWith('\r'));
            righe.push_back(r.chopped(1));
        }
        return righe;
    }

    // Runs the writer expecting a refusal; returns the one message shown.
    QString Rifiuto() {
        // The name starts as "prima" so the test can prove that a refusal leaves it as it was.
        QString nome = "prima";
        bool errore = false;
        messaggi.messaggi.clear();
        ProduzioneDisco::CreaFileTrasmissione(nome, errore, kOggi);
        EXPECT_TRUE(errore);
        EXPECT_EQ(nome, "prima");
        // A refusal leaves no file for the day behind.
        EXPECT_FALSE(QFile::exists(PercorsoFile()));
        EXPECT_EQ(messaggi.messaggi.size(), 1u);
        // Without a message there is nothing to compare; returning early keeps front() off an
        // empty list.
        if (messaggi.messaggi.empty()) return QString();
        EXPECT_EQ(messaggi.messaggi.front().titolo, "ERRORE");
        EXPECT_EQ(messaggi.messaggi.front().pulsanti, Sistema::Pulsanti::OK);
        return messaggi.messaggi.front().testo;
    }
};

TEST_F(ProduzioneDiscoTest, RecordsByteForByte) {
    const std::vector<QByteArray> righe = Scrivi();
    // Seven records: header 1, then for each staff member a record 2 followed by its period
    // records 3 in start order, then trailer 9. Staff 99 is absent. The trailer's 000002 and
    // 000003 match the two staff records and the three period records.
    const std::vector<QByteArray> attese = {
        Fissa({{"1", 0}, {"20091231", 0}, {"RMIC81200X", 10}, {"97012345678", 11}, {"VIA DELLE SCUOLE 1", 35},
               {"H501", 4}, {"ISTITUTO COMPRENSIVO  GALILEI ", 55}, {"00185", 5}, {"SEGRETERIA@SCUOLA.IT", 45},
               {"061234567", 20}, {"067654321", 20}, {"MARIA BIANCHI", 40}, {"VRNL", 0}, {"20080601", 0}, {"", 14}}),
        Fissa({{"2", 0}, {"RMIC81200X", 10}, {"97012345678", 11}, {"", 9}, {"00000000", 0}, {"CF00000000000001", 16},
               {"DELL'ACQUA CASAMASSIMA FER", 26}, {"ANNA  LIA  MARIA ROSA", 26}, {"VIA NIZZA, 12", 40}, {"AGLIE'", 36},
               {"10011", 5}, {"A074", 4}, {"MIURK7", 6}, {"003", 0}, {"D", 0}, {"1", 0}, {"20050901", 0},
               {"20070630", 0}, {"N", 0}, {" ", 0}, {"0000000000", 0}, {"P", 0}, {"IT55K0760111101000000123456", 34},
               {"S", 0}, {"AB1", 5}, {"", 8}}),
        Fissa({{"3", 0}, {"20050901", 0}, {"20060630", 0}, {"18/18", 0}, {"A", 0}, {"N", 0}, {"0000123456", 0},
               {"0000000012", 0}, {"0000000038", 0}, {"0000000000", 0}, {"0000010000", 0}, {"", 16}}),
        Fissa({{"3", 0}, {"20060901", 0}, {"20070630", 0}, {"06/24", 0}, {"P", 0}, {"S", 0}, {"0000000000", 0},
               {"2147483647", 0}, {"0000000100", 0}, {"0000000000", 0}, {"0000000000", 0}, {"", 16}}),
        Fissa({{"2", 0}, {"RMIC81200X", 10}, {"97012345678", 11}, {"", 9}, {"00000000", 0}, {"CF00000000000002", 16},
               {"ROSSI", 26}, {"MARIO", 26}, {"VIA NIZZA, 12", 40}, {"ROMA", 36}, {"10011", 5}, {"H501", 4},
               {"MIURK5", 6}, {"001", 0}, {"D", 0}, {"2", 0}, {"20180101", 0}, {"20180531", 0}, {"N", 0}, {" ", 0},
               {"0000000000", 0}, {"A", 0}, {"", 34}, {"N", 0}, {"", 13}}),
        Fissa({{"3", 0}, {"20180101", 0}, {"20180531", 0}, {"36/36", 0}, {"A", 0}, {"N", 0}, {"0000001000", 0},
               {"0000002000", 0}, {"0000003000", 0}, {"0000000000", 0}, {"0000004000", 0}, {"", 16}}),
        "9000001000002000003000000",
    };
    ASSERT_EQ(righe.size(), attese.size());
    // Records are 280, 90 and 25 characters long before CR LF.
    const int lunghezze[] = {280, 280, 90, 90, 280, 90, 25};
    for (size_t i = 0; i < righe.size(); ++i) {
        EXPECT_EQ(righe[i].size(), lunghezze[i]) << "record " << i + 1;
        EXPECT_EQ(righe[i].toStdString(), attese[i].toStdString()) << "record " << i + 1;
    }
    // Positions the institute reads, counted from 1.
    EXPECT_EQ(righe[1].mid(231, 1), "P");
    // The CCA flag S, then the area AB1 padded to five.
    EXPECT_EQ(righe[1].mid(266, 6), "SAB1  ");
    EXPECT_EQ(righe[1].mid(188, 4), "A074");
    // Staff 2's kind letter B is written as 2.
    EXPECT_EQ(righe[4].mid(202, 1), "2");
    EXPECT_EQ(righe[4].mid(266, 14), QByteArray("N").leftJustified(14, ' '));

    // The collection is read, never changed.
    EXPECT_EQ(db->Scalare("SELECT COUNT(*) FROM LIQinviati").toInt(), 7);
}

TEST_F(ProduzioneDiscoTest, FileNameAndPlace) {
    const struct {
        QDate giorno;
        const char* nome;
    } casi[] = {{QDate(2009, 3, 5), "LQ90305a.txt"}, {QDate(2009, 12, 31), "LQ91231a.txt"}, {QDate(2010, 1, 1), "LQ00101a.txt"}};
    // The name is LQ, the year's last digit, the month and the day, then "a.txt": 2010-01-01 gives
    // LQ00101a.txt.
    for (const auto& c : casi) EXPECT_EQ(ProduzioneDisco::NomeFileTrasmissione(c.giorno), c.nome);

    // A second run of the same day replaces the first file (one readable
    // by all); the file holds fiscal codes: its owner's only.
    {
        // A 5000-byte file, readable by group and others, stands where the day's file goes.
        QFile vecchio(PercorsoFile());
        ASSERT_TRUE(vecchio.open(QIODevice::WriteOnly));
        vecchio.write(QByteArray(5000, 'x'));
        vecchio.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    const auto righe = Scrivi();
    EXPECT_EQ(righe.size(), 7u);
    // The old content is gone rather than overwritten in place: 3 × (280 + 2) + 3 × (90 + 2) + (25
    // + 2) = 1149 bytes.
    EXPECT_EQ(QFileInfo(PercorsoFile()).size(), 3 * 282 + 3 * 92 + 27);
    EXPECT_EQ(QFileInfo(PercorsoFile()).absolutePath(), QFileInfo(radice.env().RootPath + "/PrgLIQ").absoluteFilePath());
    // Qt reports the current user's bits as well as the owner's, so those are masked off; what
    // remains must be owner read and write alone, with group and other read cleared.
    EXPECT_EQ(QFileInfo(PercorsoFile()).permissions() & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(ProduzioneDiscoTest, PaymentModes) {
    // With the switch on every settlement is paid "A", whatever TabPag and
    // the account say (the account is not even checked).
    ImpostaTGenerica("ModoPag", "SI");
    db->Execute("UPDATE Anagrafe SET NumeroConto = 'sbagliato' WHERE Codice = 1");
    auto righe = Scrivi();
    // From offset 231, 35 characters: the payment letter and the 34-wide account.
    EXPECT_EQ(righe[1].mid(231, 35), QByteArray("A").leftJustified(35, ' '));
    EXPECT_EQ(righe[4].mid(231, 35), QByteArray("A").leftJustified(35, ' '));

    // Switch off: an account other than the post office's is "B"; the code
    // is written without dots, upper-cased.
    ImpostaTGenerica("ModoPag", "NO");
    const struct {
        const char* conto;
        const char* atteso;
    } casi[] = {
        {"IT.60.X.05428.11101.000000123456", "BIT60X0542811101000000123456"},
        {"x0542811101000000123456", "BX0542811101000000123456"},
        // The post office's bank code is looked for in the number without
        // its dots: typed with or without them, the IBAN is the same.
        {"IT55K0760111101000000123456", "PIT55K0760111101000000123456"},
        {"IT.55.K.07601.11101.000000123456", "PIT55K0760111101000000123456"},
        {"IT.55.K07601.1110.1000000123456", "PIT55K0760111101000000123456"},
        // "07601" astride the bank and branch codes is no post office.
        {"IT27X1230760101000000012345", "BIT27X1230760101000000012345"},
        {"IT.27.X.12307.60101.000000012345", "BIT27X1230760101000000012345"},
    };
    for (const auto& c : casi) {
        db->Execute("UPDATE Anagrafe SET NumeroConto = ? WHERE Codice = 1", {c.conto});
        // Each run starts without the earlier file.
        QFile::remove(PercorsoFile());
        righe = Scrivi();
        EXPECT_EQ(righe[1].mid(231, 35), QByteArray(c.atteso).leftJustified(35, ' ')) << c.conto;
        EXPECT_EQ(righe[1].size(), 280);
    }
    // A payment mode without a TabPag row is paid "A".
    db->Execute("UPDATE Anagrafe SET Pagamento = 'NESSUNO' WHERE Codice = 1");
    righe = Scrivi();
    EXPECT_EQ(righe[1].mid(231, 1), "A");
}

TEST_F(ProduzioneDiscoTest, StaffCodesBeyondSixteenBitsKeepTheirOwnPeriodsAndCessation) {
    // 65537 would read as staff member 1 cut to 16 bits, 40000 as -25536.
    db->Execute("DELETE FROM LIQinviati");
    AggiungiPersona(40000, "Bruni", "Carla", "Roma", "A3", "CONT", "");
    AggiungiPersona(65537, "Neri", "Paolo", "Roma", "A3", "CONT", "");
    // Their causes B and C must come out as 002 and 006, while staff 1, without a CESS row, stays
    // 003.
    db->Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, Nota) VALUES (40000, 0, 'CESS', 'B'), (65537, 0, 'CESS', 'C')");
    AggiungiTestata(1, 1, "2005-09-01", "2006-06-30", "A", "NO", "");
    AggiungiPeriodo(1, 1, "2005-09-01", "2006-06-30", 18, 18, "A", "N", 1, 1, 1, 1);
    AggiungiTestata(40000, 2, "2010-09-01", "2011-06-30", "A", "NO", "");
    AggiungiPeriodo(40000, 2, "2010-09-01", "2011-06-30", 36, 36, "P", "S", 2, 2, 2, 2);
    AggiungiTestata(65537, 3, "2012-09-01", "2013-06-30", "A", "NO", "");
    AggiungiPeriodo(65537, 3, "2012-09-01", "2013-06-30", 36, 36, "P", "S", 3, 3, 3, 3);
    const auto righe = Scrivi();
    ASSERT_EQ(righe.size(), 8u);
    const struct {
        size_t riga;
        const char* cessazione;
        const char* periodo;
    } attesi[] = {{1, "003", "2005090120060630"}, {3, "002", "2010090120110630"}, {5, "006", "2012090120130630"}};
    for (const auto& a : attesi) {
        EXPECT_EQ(righe[a.riga].mid(198, 3), a.cessazione) << a.riga;
        // The 16 characters of start and end from offset 203 of each staff record must be that
        // member's own.
        EXPECT_EQ(righe[a.riga].mid(203, 16), a.periodo) << a.riga;
        EXPECT_EQ(righe[a.riga + 1].left(17), QByteArray("3") + a.periodo) << "its own period follows it";
    }
    // The trailer counts three staff records and three period records.
    EXPECT_EQ(righe[7].mid(7, 12), "000003000003");
}

TEST(ContoPostale, TheBankCodeOfTheAccountWithoutDots) {
    const struct {
        const char* conto;
        bool postale;
    } casi[] = {
        {"IT55K0760111101000000123456", true},
        {"IT.55.K.07601.11101.000000123456", true},
        {"it55k0760111101000000123456", true},
        {"IT27X1230760101000000012345", false},
        {"IT.27.X.12307.60101.000000012345", false},
        {"IT55K07601111010000", false},    // 19 characters: no IBAN
        {"IT55K076011110100000", false},   // 20
        {"IT55K0760111101000000", true},   // 21
        {"", false},
    };
    // The dots are dropped and case is ignored before the code is sought, and the cases show
    // numbers of 19 or 20 characters never count.
    for (const auto& c : casi) EXPECT_EQ(ProduzioneDisco::ContoPostale(QString::fromLatin1(c.conto)), c.postale) << c.conto;
}

TEST_F(ProduzioneDiscoTest, HeaderEdgesWrittenSoundly) {
    // A settlement sent without period rows spans its header's period; a
    // header without a CCA value is "N"; a kind letter other than "A" is "2".
    db->Execute("DELETE FROM LIQinviati WHERE TREK = 'Invio' AND NumVox = 2");
    // Staff 2's header loses its CCA value and gets the kind letter C.
    db->Execute("UPDATE LIQinviati SET CCA = NULL, Nota = 'C' WHERE NumVox = 2");
    const auto righe = Scrivi();
    ASSERT_EQ(righe.size(), 6u);
    EXPECT_EQ(righe[4].mid(203, 16), "2018010120180531");
    EXPECT_EQ(righe[4].mid(202, 1), "2");
    EXPECT_EQ(righe[4].mid(266), QByteArray("N").leftJustified(14, ' '));
    // Two staff records and two period records, since staff 2 no longer has any period row.
    EXPECT_EQ(righe[5], "9000001000002000002000000");
}

// The closing text of every school-data message, pointing to menu function 3.
const QString kDoveSiImposta = QStringLiteral(":\nsi imposta con la funzione 3 del menu (Personalizzazione dei documenti).");

TEST_F(ProduzioneDiscoTest, SchoolChecksInOrder) {
    struct Caso {
        std::function<void()> guasta;
        const char* messaggio;
    };
    Ambiente& env = radice.env();
    // The six checks in the order the writer makes them. A missing row, a null Alpha and an empty
    // text each count as unknown.
    const Caso casi[] = {
        {[&] { env.DatiScuola.Meccanografico.clear(); }, "Il codice meccanografico della scuola e' sconosciuto"},
        {[&] { env.DatiScuola.CodiceFiscale.clear(); }, "Il codice FISCALE della scuola e' sconosciuto"},
        {[&] { db->Execute("DELETE FROM TGenerica WHERE StCode1 = 'ViaScuo35'"); }, "L'indirizzo della scuola e' sconosciuto"},
        {[&] { env.DatiScuola.CodiceCAP.clear(); }, "Il CAP della scuola e' sconosciuto"},
        {[&] { ImpostaTGenerica("Catasto", QVariant()); }, "Il codice COP della scuola e' sconosciuto"},
        {[&] { ImpostaTGenerica("Email", ""); }, "Non e' stato indicato l'indirizzo email della scuola"},
    };
    // Break the school data from the last test to the first: each run
    // reports the earliest fault present.
    for (int i = static_cast<int>(std::size(casi)) - 1; i >= 0; --i) {
        // Faults are never undone, so at step i every fault from i to the last is present and only
        // the earliest is named: with Email and Catasto both broken, the COP message wins.
        casi[i].guasta();
        // Each says where the school's data are set.
        EXPECT_EQ(Rifiuto(), QString::fromUtf8(casi[i].messaggio) + kDoveSiImposta);
    }
}

// When a check fails, the day's earlier file keeps its content "vecchio".
TEST_F(ProduzioneDiscoTest, AFailedCheckLeavesTheDaysFileAlone) {
    {
        QFile vecchio(PercorsoFile());
        ASSERT_TRUE(vecchio.open(QIODevice::WriteOnly));
        vecchio.write("vecchio");
    }
    db->Execute("DELETE FROM TGenerica WHERE StCode1 = 'Email'");
    QString nome = "prima";
    bool errore = false;
    ProduzioneDisco::CreaFileTrasmissione(nome, errore, kOggi);
    EXPECT_TRUE(errore);
    EXPECT_EQ(nome, "prima");
    QFile f(PercorsoFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "vecchio");
    ASSERT_EQ(messaggi.messaggi.size(), 1u);
    EXPECT_EQ(messaggi.messaggi[0].testo, "Non e' stato indicato l'indirizzo email della scuola" + kDoveSiImposta);
}

TEST_F(ProduzioneDiscoTest, TheArchiveIsFreeWhileAMessageIsShownAndAfterTheFile) {
    // Another computer taking the archive for itself: possible while a
    // refusal is on screen and once the file is written, never refused by
    // a read lock the writer forgot.
    auto altro = Dao::Database::ApriSQLite(radice.env().ArchivioUtente, {.attesaMs = 0});
    auto prendi = [&] {
        // Taking and releasing an exclusive transaction succeeds only while no other connection
        // holds a lock.
        altro->Execute("BEGIN EXCLUSIVE");
        altro->Execute("COMMIT");
    };
    std::vector<QString> visti;
    // Called while the refusal is on screen, so the archive must be free at that moment; the
    // handler answers OK as the user would.
    const auto vecchio = Sistema::ImpostaGestoreMessaggi([&](const Sistema::Messaggio& m) {
        visti.push_back(m.testo);
        EXPECT_NO_THROW(prendi());
        return Sistema::Risposta::OK;
    });
    // A missing fiscal code for staff 2 is the refusal that gets shown.
    db->Execute("UPDATE Anagrafe SET CodiceFiscale = NULL WHERE Codice = 2");
    QString nome;
    bool errore = false;
    ProduzioneDisco::CreaFileTrasmissione(nome, errore, kOggi);
    EXPECT_TRUE(errore);
    ASSERT_EQ(visti.size(), 1u);
    EXPECT_TRUE(visti[0].contains("codice fiscale")) << visti[0].toStdString();
    // Puts back the handler that was in place before, so later runs record messages as Scrivi
    // expects.
    Sistema::ImpostaGestoreMessaggi(vecchio);

    // The payment setting changed between two files is read again by the
    // second: what a file reads once lives no longer than the file.
    db->Execute("UPDATE Anagrafe SET CodiceFiscale = 'CF2' WHERE Codice = 2");
    ImpostaTGenerica("ModoPag", "SI");
    // With the option on, staff 1 is paid "A", and once the file is written the archive is free
    // again.
    EXPECT_EQ(Scrivi()[1].mid(231, 1), "A");
    EXPECT_NO_THROW(prendi());
    ImpostaTGenerica("ModoPag", "NO");
    QFile::remove(PercorsoFile());
    // With the option off, staff 1's post-office account gives "P"; the file is removed first so
    // the run writes afresh.
    EXPECT_EQ(Scrivi()[1].mid(231, 1), "P");
}

// An amount that does not fit stops the run with one message naming the staff member and the
// period, and the day's earlier file stays as it was.
TEST_F(ProduzioneDiscoTest, AmountsThatDoNotFitAreRefusedNamingTheStaffMember) {
    const QString vecchio = PercorsoFile();
    {
        QFile f(vecchio);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("vecchio");
    }
    // Rossi's one period runs 01/01/2018-31/05/2018.
    const QString di = "Controllare il LIQ di Rossi Mario\nperche' il periodo dal 01/01/2018 al 31/05/2018 ";
    const struct {
        const char* modifica;
        QString messaggio;
    } casi[] = {
        {"UPDATE LIQinviati SET KD1 = -0.01 WHERE TREK = 'Invio' AND Kodip = 2", di + "ha un importo negativo (0,01-)."},
        {"UPDATE LIQinviati SET KD3 = -1234.5 WHERE TREK = 'Invio' AND Kodip = 2", di + "ha un importo negativo (1.234,50-)."},
        {"UPDATE LIQinviati SET KD4 = 21474836.48 WHERE TREK = 'Invio' AND Kodip = 2",
         di + "ha un importo troppo grande per il file di trasmissione (21.474.836,48)."},
        {"UPDATE LIQinviati SET KD2 = 1e12 WHERE TREK = 'Invio' AND Kodip = 2",
         di + "ha un importo troppo grande per il file di trasmissione (1.000.000.000.000,00)."},
    };
    for (const auto& c : casi) {
        // Each change is rolled back, so each case carries only its own fault.
        db->BeginTrans();
        db->Execute(c.modifica);
        QString nome = "prima";
        bool errore = false;
        messaggi.messaggi.clear();
        ProduzioneDisco::CreaFileTrasmissione(nome, errore, kOggi);
        EXPECT_TRUE(errore) << c.modifica;
        EXPECT_EQ(nome, "prima");
        ASSERT_EQ(messaggi.messaggi.size(), 1u) << c.modifica;
        EXPECT_EQ(messaggi.messaggi[0].testo, c.messaggio);
        EXPECT_EQ(messaggi.messaggi[0].titolo, "ERRORE");
        QFile f(vecchio);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "vecchio") << c.modifica;
        db->Rollback();
    }
    // The largest amount fits (the sample already carries 21,474,836.47);
    // a staff member missing from the registry is not written, so neither
    // are his amounts tested.
    db->Execute("UPDATE LIQinviati SET KD1 = -5 WHERE Kodip = 99");
    messaggi.messaggi.clear();
    EXPECT_EQ(Scrivi().size(), 7u);
}

TEST_F(ProduzioneDiscoTest, AFailedWriteLeavesTheEarlierFileAndNoPartialOne) {
    const QString cartella = radice.env().CartellaProgramma;
    // Hidden files and folders are listed too, so a leftover partial or temporary file would show.
    auto fileDelGiorno = [&] { return QDir(cartella).entryList({"LQ*"}, QDir::Files | QDir::Dirs | QDir::Hidden); };
    {
        QFile f(PercorsoFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("vecchio");
    }
    // The checks pass; the cessation codes, read only while the records are
    // written, are not there: the writer stops after record 1.
    db->Execute("ALTER TABLE LIQ RENAME TO LIQaltrove");
    QString nome = "prima";
    bool errore = false;
    EXPECT_THROW(ProduzioneDisco::CreaFileTrasmissione(nome, errore, kOggi), Dao::DaoError);
    EXPECT_EQ(nome, "prima");
    EXPECT_EQ(fileDelGiorno(), QStringList{"LQ91231a.txt"});
    {
        QFile f(PercorsoFile());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "vecchio");
    }
    db->Execute("ALTER TABLE LIQaltrove RENAME TO LIQ");

    // A name that cannot be replaced (a folder in its place) is an error,
    // and nothing is left beside it.
    QFile::remove(PercorsoFile());
    // A folder stands under the file's name. Replacing it fails with runtime_error, and no other
    // entry is left.
    ASSERT_TRUE(QDir().mkpath(PercorsoFile()));
    EXPECT_THROW(ProduzioneDisco::CreaFileTrasmissione(nome, errore, kOggi), std::runtime_error);
    EXPECT_EQ(fileDelGiorno(), QStringList{"LQ91231a.txt"});
    EXPECT_TRUE(QFileInfo(PercorsoFile()).isDir());
    ASSERT_TRUE(QDir(PercorsoFile()).removeRecursively());

    // A good run leaves the day's file alone in the folder.
    EXPECT_EQ(Scrivi().size(), 7u);
    EXPECT_EQ(fileDelGiorno(), QStringList{"LQ91231a.txt"});
}

TEST_F(ProduzioneDiscoTest, StaffChecks) {
    const QString di = "Controllare la scheda di dell'Acqua Casamassima Ferri Anna \"Lia\" Maria|Rosa\n";
    // The operator is told where the code is set.
    const QString kDoveInpdap =
        "\r\nIl codice INPDAP della qualifica si imposta nella tabella delle qualifiche (funzione 5 del menu): "
        "F1 sul codice ne mostra l'elenco.";
    // Each case breaks one field of staff 1, or finally of staff 2, and expects its own message. '
    // ZZ ' is named trimmed, X1 exists but lacks an INPDAP code, and the account is checked
    // because staff 1 is paid into one.
    const struct {
        const char* modifica;
        QString messaggio;
    } casi[] = {
        {"UPDATE Anagrafe SET CodiceFiscale = '' WHERE Codice = 1", di + "perche' il codice fiscale e' sconosciuto"},
        {"UPDATE Anagrafe SET CodiceFiscale = NULL WHERE Codice = 1", di + "perche' il codice fiscale e' sconosciuto"},
        {"UPDATE Anagrafe SET IndirizzoResidenza = '' WHERE Codice = 1", di + "perche' l'indirizzo di residenza non e' completo"},
        {"UPDATE Anagrafe SET CittaResidenza = NULL WHERE Codice = 1", di + "perche' l'indirizzo di residenza non e' completo"},
        {"UPDATE Anagrafe SET CapResidenza = '' WHERE Codice = 1", di + "perche' l'indirizzo di residenza non e' completo"},
        {"UPDATE Anagrafe SET CittaResidenza = 'Atlantide' WHERE Codice = 1", di + "perche' il comune di residenza e' sconosciuto"},
        {"UPDATE Anagrafe SET Qualifica = ' ZZ ' WHERE Codice = 1",
         di + "perche' la qualifica INPDAP e' sconosciuta\r\n(qual. ZZ)." + kDoveInpdap},
        {"UPDATE Anagrafe SET Qualifica = 'X1' WHERE Codice = 1", di + "perche' la qualifica INPDAP e' sconosciuta\r\n(qual. X1)." + kDoveInpdap},
        {"UPDATE Anagrafe SET NumeroConto = 'IT.56.K.07601.11101.000000123456' WHERE Codice = 1",
         "Controllare il numero del C/C di dell'Acqua Casamassima Ferri Anna \"Lia\" Maria|Rosa\n"
         "per le operazioni di accredito bancario diretto"},
        // The second staff member is reached when the first passes.
        {"UPDATE Anagrafe SET CapResidenza = '' WHERE Codice = 2",
         "Controllare la scheda di Rossi Mario\nperche' l'indirizzo di residenza non e' completo"},
    };
    for (const auto& c : casi) {
        // Rolled back after each case, so only that case's fault is present.
        db->BeginTrans();
        db->Execute(c.modifica);
        EXPECT_EQ(Rifiuto(), c.messaggio) << c.modifica;
        db->Rollback();
    }
    // A bad account of someone not paid into an account is no fault.
    db->Execute("UPDATE Anagrafe SET NumeroConto = 'sbagliato' WHERE Codice = 2");
    messaggi.messaggi.clear();
    EXPECT_EQ(Scrivi().size(), 7u);
}

TEST_F(ProduzioneDiscoTest, FaultyPeriodMarkersNameUpToFiveStaffOnce) {
    const char* cognomi[] = {"Uno", "Due", "Tre", "Quattro", "Cinque", "Sei"};
    // Each member has one row with A and N, then rows with S2 "" or "a" and S3 "n" or "X"; the
    // lower-case markers count as faulty just as the empty one does.
    for (int i = 0; i < 6; ++i) {
        const int k = 10 + i;
        // The blanks around each surname are trimmed in the message.
        AggiungiPersona(k, QString(" %1 ").arg(cognomi[i]), "Nome", "Roma", "A3", "CONT", "");
        AggiungiTestata(k, 10 + i, "2011-01-01", "2011-12-31", "A", "NO", "");
        // Each staff member has two faulty rows and one sound one.
        AggiungiPeriodo(k, 10 + i, "2011-01-01", "2011-03-31", 18, 18, "A", "N", 1, 1, 1, 1);
        AggiungiPeriodo(k, 10 + i, "2011-04-01", "2011-06-30", 18, 18, i % 2 ? "a" : "", "N", 1, 1, 1, 1);
        AggiungiPeriodo(k, 10 + i, "2011-07-01", "2011-12-31", 18, 18, "P", i % 2 ? "X" : "n", 1, 1, 1, 1);
    }
    // Six members are faulty but only five are named, each once although each has two faulty rows.
    EXPECT_EQ(Rifiuto(), "Rieseguire l'invio per i LIQ di:\nUno Nome\nDue Nome\nTre Nome\nQuattro Nome\nCinque Nome\n"
                         "perche' i dati predentemente inviati sono errati.");

    db->Execute("DELETE FROM LIQinviati WHERE Kodip >= 13");
    // Codes 10, 11 and 12 remain; clearing staff 2's S2 adds Rossi Mario, named ahead of them.
    db->Execute("UPDATE LIQinviati SET S2 = NULL WHERE Kodip = 2");
    EXPECT_EQ(Rifiuto(), "Rieseguire l'invio per i LIQ di:\nRossi Mario\nUno Nome\nDue Nome\nTre Nome\n"
                         "perche' i dati predentemente inviati sono errati.");
}

TEST_F(ProduzioneDiscoTest, OnlyAcceptedCharactersAreWritten) {
    db->Execute("UPDATE Anagrafe SET Cognome = ?, Nome = ?, IndirizzoResidenza = ? WHERE Codice = 2",
                {QString::fromUtf8("Nicolò Mëller-Straß"), QString::fromUtf8("Ž€漢\tÇ"), QString::fromUtf8("Città\r\nvia")});
    const auto righe = Scrivi();
    ASSERT_EQ(righe.size(), 7u);
    for (const QByteArray& r : righe)
        for (char c : r) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << int(static_cast<unsigned char>(c));
    EXPECT_EQ(righe[4].size(), 280);
    // A grave vowel gains an apostrophe, ë loses its diaeresis and ß becomes SS.
    EXPECT_EQ(righe[4].mid(55, 26), QByteArray("NICOLO' MELLER-STRASS").leftJustified(26, ' '));
    // Ž and Ç lose their marks; €, 漢 and the tab each become one blank.
    EXPECT_EQ(righe[4].mid(81, 26), QByteArray("Z   C").leftJustified(26, ' '));
    // CR and LF each become a blank, hence the two blanks in "CITTA'  VIA".
    EXPECT_EQ(righe[4].mid(107, 40), QByteArray("CITTA'  VIA").leftJustified(40, ' '));

    const struct {
        const char* in;
        const char* out;
    } casi[] = {{"Agliè", "Aglie'"}, {"PERCHÉ", "PERCHE'"}, {"Hône", "Hone"}, {"Ça", "Ca"}, {"a\"b|c", "a\"b|c"},
                {"x\ty", "x y"}, {"€", " "}, {"", ""}};
    // CaratteriAmmessi keeps case, quotes and pipes; AccodaCampo below turns quotes and pipes into
    // blanks.
    for (const auto& c : casi)
        EXPECT_EQ(ProduzioneDisco::CaratteriAmmessi(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(ProduzioneDiscoCampi, FieldForms) {
    const struct {
        double importo;
        const char* atteso;
    } importi[] = {{0, "0000000000"},        {1234.56, "0000123456"}, {0.125, "0000000012"}, {0.375, "0000000038"},
                   {0.625, "0000000062"},    {2.5, "0000000250"},   {21474836.47, "2147483647"},
                   {-0.004, "0000000000"}};
    // -0.004 rounds to zero cents and fits; 0.625 gives 62, a half going to the even cent.
    for (const auto& c : importi) {
        EXPECT_TRUE(ProduzioneDisco::ImportoNelTracciato(c.importo)) << c.importo;
        EXPECT_EQ(ProduzioneDisco::ImportoCentesimi(c.importo), c.atteso) << c.importo;
    }
    // Nothing that does not fit is ever written, in any form.
    for (double fuori : {21474836.48, 99999999.99, 100000000.0, -0.01, -1.5, -10000000.0, std::nan(""), HUGE_VAL}) {
        // NaN and infinity count as not fitting too.
        EXPECT_FALSE(ProduzioneDisco::ImportoNelTracciato(fuori)) << fuori;
        EXPECT_THROW(ProduzioneDisco::ImportoCentesimi(fuori), std::range_error) << fuori;
    }

    const struct {
        double ore;
        int classe;
        const char* atteso;
    } ore[] = {{18, 18, "18/18"}, {6.5, 24, "06/24"}, {0, 0, "00/00"}, {36, 36, "36/36"}, {9.99, 9, "09/09"}};
    // The hours' whole part in two digits, not rounded: 9.99 gives 09 and 6.5 gives 06.
    for (const auto& c : ore) EXPECT_EQ(ProduzioneDisco::OreEClasse(c.ore, c.classe), c.atteso);

    // Both ISO and day/month/year texts give AAAAMMGG; a null value gives an empty text.
    EXPECT_EQ(ProduzioneDisco::DataAAAAMMGG(QString("2009-03-05")), "20090305");
    EXPECT_EQ(ProduzioneDisco::DataAAAAMMGG(QString("05/03/2009")), "20090305");
    EXPECT_EQ(ProduzioneDisco::DataAAAAMMGG(QVariant()), "");
    // TogliPunti drops every dot and nothing else.
    EXPECT_EQ(ProduzioneDisco::TogliPunti("IT.60.X."), "IT60X");

    const struct {
        QVariant valore;
        int larghezza;
        const char* atteso;
    } campi[] = {
        {QString("abc"), 5, "ABC  "},   {QString("abcdef"), 3, "ABC"}, {QString("a\"b|"), 0, "A B "},
        {QVariant(), 2, "  "},         {QString("ab"), 0, "AB"},      {QVariant(qint16(7)), 3, "007"},
        {QVariant(12345), 3, "123"},   {QVariant(12.5), 3, "000000000001250"},
    };
    // Text is upper-cased and padded or cut to the width, with 0 keeping its length, and null
    // gives blanks. Integers are zero-padded or cut (12345 at width 3 gives 123). A double is
    // written as 15-digit cents whatever the width, so 12.5 gives 000000000001250.
    for (const auto& c : campi) {
        // r starts with "x" to prove that the field is appended, not assigned.
        QString r = "x";
        ProduzioneDisco::AccodaCampo(r, c.valore, c.larghezza);
        EXPECT_EQ(r, QString("x") + c.atteso) << c.valore.toString().toStdString();
    }

    QBuffer b;
    b.open(QIODevice::WriteOnly);
    ProduzioneDisco::ScriviRecordCoda(b, 2, 1234567, 0);
    // After 9 and 000001 the three arguments follow as six digits each: 2, then 1234567 cut to its
    // last six, 234567, then 0; the record ends in CR LF.
    EXPECT_EQ(b.data(), "9000001000002234567000000\r\n");
}

TEST_F(ProduzioneDiscoTest, QualificationGroupsCessationCodesAndSettings) {
    const struct {
        const char* codice;
        const char* gruppo;
    } gruppi[] = {{"0D0158", "MIURK9"}, {"016132", "MIURK7"}, {"016641", "MIURK6"}, {"014645", "MIURK4"},
                  {"014647", "MIURK5"}, {"013503", "MIURKD"}, {"013654", "MIURK3"}, {"012615", "MIURK2"},
                  {"011619", "MIURK1"}, {"012125", "MIURK1"}, {"016999", ""},      {"0d0158", ""},
                  {"", ""}};
    // INPDAP codes must match exactly: the lower-case "0d0158", an unknown code and an empty one
    // have no group.
    for (const auto& g : gruppi) EXPECT_EQ(ProduzioneDisco::GruppoDiCodiceInpdap(g.codice), g.gruppo) << g.codice;
    EXPECT_EQ(ProduzioneDisco::GruppoQualificaMiur("A3"), "MIURK5");
    EXPECT_EQ(ProduzioneDisco::GruppoQualificaMiur("d7"), "MIURK7");   // codes compare as the archive does
    EXPECT_EQ(ProduzioneDisco::GruppoQualificaMiur("X1"), "");        // NULL CodiceInpdap
    EXPECT_EQ(ProduzioneDisco::GruppoQualificaMiur("ZZ"), "");        // no XTabQual row

    const struct {
        const char* causa;
        const char* codice;
    } cause[] = {{"A", "003"}, {"B", "002"}, {"C", "006"}, {"D", "012"}, {"E", "014"}, {"F", "001"},
                 {"G", "001"}, {"b", "003"}, {"H", "003"}, {"", "003"}};
    // Causes match by case: "b", like an unknown or empty cause, falls back to 003.
    for (const auto& c : cause) EXPECT_EQ(ProduzioneDisco::CodiceDiCausa(c.causa), c.codice) << c.causa;
    EXPECT_EQ(ProduzioneDisco::CodiceCessazione(2), "001");
    EXPECT_EQ(ProduzioneDisco::CodiceCessazione(1), "003");   // no CESS row
    db->Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, Nota) VALUES (1, 0, 'CESS', 'D')");
    // A CESS row with cause D, added for staff 1, gives 012.
    EXPECT_EQ(ProduzioneDisco::CodiceCessazione(1), "012");

    EXPECT_EQ(ProduzioneDisco::LeggiAlphaTGenerica("Catasto"), "H501");
    EXPECT_EQ(ProduzioneDisco::LeggiAlphaTGenerica("VrnLIQ1"), "");
    ImpostaTGenerica("VrnLIQ1", QVariant());
    EXPECT_EQ(ProduzioneDisco::LeggiAlphaTGenerica("VrnLIQ1"), "");
    // A key holding quotes finds no row rather than matching every row.
    EXPECT_EQ(ProduzioneDisco::LeggiAlphaTGenerica("x' OR '1'='1"), "");
}

TEST_F(ProduzioneDiscoTest, ComuneCodesFromTheShippedList) {
    const struct {
        const char* comune;
        const char* codice;
    } casi[] = {
        {"Roma", "H501"},        {"ROMA", "H501"},       {"Milano", "F205"},    {"Agliè", "A074"},
        {"AGLIÈ", "A074"},       {"AGLIE'", "A074"},     {"L'Aquila", "A345"},  {"Forlì", "D704"},
        {"Città di Castello", "C745"}, {"Sant'Antioco", "I294"}, {"Bolzano", "A952"}, {"Barletta", "A669"},
        {"Atlantide", ""},       {"Rom%", ""},           {"Rom", ""},
        // As people type them: blanks, case, short forms.
        {" Roma", "H501"},       {"Roma ", "H501"},      {" città  di   castello ", "C745"},
        {"Reggio Emilia", "H223"}, {"REGGIO EMILIA", "H223"}, {"reggio calabria", "H224"},
        {"Reggio nell'Emilia", "H223"}, {"Reggio di Calabria", "H224"}, {"Bozen", "A952"},
        {"Calatafimi", "B385"},  {"Reggio", ""},
    };
    // Matching ignores case, accents, apostrophe forms and extra blanks, and knows some other
    // names. "Rom%" and "Rom" find nothing, so neither wildcards nor prefixes match, and bare
    // "Reggio" names no comune.
    for (const auto& c : casi)
        EXPECT_EQ(ProduzioneDisco::CodiceIstatComune(QString::fromUtf8(c.comune)), c.codice) << c.comune;
}

TEST_F(ProduzioneDiscoTest, ComuneArchiveChoice) {
    Ambiente& env = radice.env();
    // The salary procedure's copy, when present, is the only one read.
    const QString paghe = env.RootPath + "/PrgPax/PEF/";
    QDir().mkpath(paghe);
    {
        // The block closes the salary copy before the lookups open it.
        auto faq = Dao::Database::ApriSQLite(paghe + "Faq.mdb", {false, false, true});
        faq->Execute("CREATE TABLE Addizionali (Comune TEXT(60) COLLATE NOCASE, ISTAT TEXT(4))");
        faq->Execute("INSERT INTO Addizionali (Comune, ISTAT) VALUES ('Roma', 'X999'), ('Senza', NULL)");
    }
    // Roma is read from the salary copy as X999; Milano is absent there and is not sought in the
    // shipped list.
    EXPECT_EQ(ProduzioneDisco::CodiceIstatComune("Roma"), "X999");
    EXPECT_EQ(ProduzioneDisco::CodiceIstatComune("Milano"), "");
    // A row with a null ISTAT gives an empty code too.
    EXPECT_EQ(ProduzioneDisco::CodiceIstatComune("Senza"), "");

    // No archive anywhere: a blank name is answered without one, any other
    // name stops the caller.
    QFile::remove(paghe + "Faq.mdb");
    QFile::remove(env.CartellaPEF + "Faq.mdb");
    // A blank name is answered without any archive.
    EXPECT_EQ(ProduzioneDisco::CodiceIstatComune("   "), "");
    EXPECT_EQ(ProduzioneDisco::CodiceIstatComune(""), "");
    // Any other name needs an archive, and with none the lookup throws DaoError.
    EXPECT_THROW(ProduzioneDisco::CodiceIstatComune("Roma"), Dao::DaoError);
}

TEST(FaqArchivio, ProvincesAndComuniShipped) {
    auto faq = Dao::Database::ApriSQLite(QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/PEF/Faq.mdb"), {true});
    // More than 7900 distinct codes, and 107 provinces.
    EXPECT_GT(faq->Scalare("SELECT COUNT(DISTINCT ISTAT) FROM Addizionali").toInt(), 7900);
    EXPECT_EQ(faq->Scalare("SELECT COUNT(*) FROM TabProv").toInt(), 107);
    EXPECT_EQ(faq->Scalare("SELECT provincia FROM TabProv WHERE Sigla = 'BT'").toString(), "Barletta-Andria-Trani");
    // The province abbreviation compares without case, so "rm" finds Roma.
    EXPECT_EQ(faq->Scalare("SELECT provincia FROM TabProv WHERE Sigla = 'rm'").toString(), "Roma");
    // The start-up copy of the missing provinces reads this shape.
    auto rs = faq->OpenRecordset("SELECT * FROM TabProv WHERE Sigla NOT IN ('XX','RM','MI')");
    // 107 rows less 105 leaves two, so RM and MI are present and XX is not.
    EXPECT_EQ(rs->RecordCount(), 105);
    // Every ISTAT code is present and four characters long.
    EXPECT_EQ(faq->Scalare("SELECT COUNT(*) FROM Addizionali WHERE ISTAT IS NULL OR LENGTH(ISTAT) <> 4").toInt(), 0);
}

}  // namespace
