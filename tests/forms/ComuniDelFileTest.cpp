// The comuni of one transmission file are read once: inside the scope the
// answers are those of the per-call lookup (case, accented capitals, the
// first row of a name), the archive is not read again, and a missing
// archive still stops the first question. A later file finds the archive's
// changes.
#include "forms/ProduzioneDisco.h"

#include "frame/Ambiente.h"
#include "support/RadiceTemporanea.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class ComuniDelFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(paghe());
        auto faq = Dao::Database::ApriSQLite(paghe() + "Faq.mdb", {.crea = true});
        faq->Execute("CREATE TABLE Addizionali (Comune TEXT(60) COLLATE NOCASE, ISTAT TEXT(4))");
        faq->Execute("INSERT INTO Addizionali (Comune, ISTAT) VALUES ('Roma', 'H501'), ('ROMA', 'X000'), ('Agliè', 'A074'), "
                     "('Senza', NULL), (NULL, 'N000'), ('Forlì', 'D704')");
    }
    QString paghe() const { return radice.env().RootPath + "/PrgPax/PEF/"; }

    RadiceTemporanea radice;
};

TEST_F(ComuniDelFileTest, OneReadPerFileWithTheAnswersOfTheLookup) {
    const char* nomi[] = {"Roma", "roma", "ROMA", "AGLIÈ", "agliè", "FORLÌ", "Senza", " Roma", "Roma ", "", "  ", "Milano", "Rom%"};
    std::vector<QString> perChiamata;
    for (const char* n : nomi) perChiamata.push_back(ProduzioneDisco::CodiceIstatComune(QString::fromUtf8(n)));
    EXPECT_EQ(perChiamata[0], "H501");   // the first row of the name
    EXPECT_EQ(perChiamata[3], "A074");

    {
        ProduzioneDisco::ComuniDelFile comuni;
        for (size_t i = 0; i < std::size(nomi); ++i)
            EXPECT_EQ(ProduzioneDisco::CodiceIstatComune(QString::fromUtf8(nomi[i])), perChiamata[i]) << nomi[i];
        // Read once: the archive changed or gone meanwhile makes no
        // difference until the file is done.
        ASSERT_TRUE(QFile::remove(paghe() + "Faq.mdb"));
        EXPECT_EQ(ProduzioneDisco::CodiceIstatComune("Roma"), "H501");
    }
    // Outside the file every call reads the archive again.
    EXPECT_THROW(ProduzioneDisco::CodiceIstatComune("Roma"), Dao::DaoError);
    {
        ProduzioneDisco::ComuniDelFile comuni;
        EXPECT_EQ(ProduzioneDisco::CodiceIstatComune("  "), "");
        EXPECT_THROW(ProduzioneDisco::CodiceIstatComune("Roma"), Dao::DaoError);
    }
}

TEST_F(ComuniDelFileTest, ALaterFileSeesTheArchiveAsItIsThen) {
    auto codice = [](const char* nome) {
        ProduzioneDisco::ComuniDelFile comuni;
        return ProduzioneDisco::CodiceIstatComune(QString::fromUtf8(nome));
    };
    EXPECT_EQ(codice("Roma"), "H501");
    {
        // Written in place: the same file, changed.
        auto faq = Dao::Database::ApriSQLite(paghe() + "Faq.mdb");
        faq->Execute("UPDATE Addizionali SET ISTAT = 'Z999' WHERE ISTAT = 'H501'");
    }
    EXPECT_EQ(codice("Roma"), "Z999");
    // Another file put in its place.
    const QString nuovo = paghe() + "Nuovo.mdb";
    {
        auto faq = Dao::Database::ApriSQLite(nuovo, {.crea = true});
        faq->Execute("CREATE TABLE Addizionali (Comune TEXT(60) COLLATE NOCASE, ISTAT TEXT(4))");
        faq->Execute("INSERT INTO Addizionali (Comune, ISTAT) VALUES ('Roma', 'Y888')");
    }
    ASSERT_TRUE(QFile::remove(paghe() + "Faq.mdb"));
    ASSERT_TRUE(QFile::rename(nuovo, paghe() + "Faq.mdb"));
    EXPECT_EQ(codice("Roma"), "Y888");
    EXPECT_EQ(codice("Agliè"), "");
}

}  // namespace
