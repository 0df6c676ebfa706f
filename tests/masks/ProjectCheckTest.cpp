// The shipped mask project, checked against the dispatcher and the template
// archive; and the checks themselves, on a project with a mistake of each kind.
#include "masks/ProjectCheck.h"

#include "masks/Customs.h"
#include "platform/Dao.h"
#include "platform/MaskLibrary.h"

#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

std::unique_ptr<Dao::Database> Modello(QTemporaryDir& dir) {
    // A copy: the check runs the masks' queries, and the built template
    // stays untouched.
    const QString copia = dir.path() + QStringLiteral("/ArkVuoto.mdb");
    // EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
    // void; a failed copy is still reported.
    EXPECT_TRUE(QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), copia));
    // The copy may keep the source file's read-only permissions, so the owner gets write access;
    // the check's queries and the second test's CREATE TABLE need it.
    QFile(copia).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return Dao::Database::ApriSQLite(copia);
}

TEST(ProjectCheckTest, TheShippedProjectIsSound) {
    QString errore;
    auto p = MaskLibrary::MaskProject::FromFile(QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/LIQ.prj"), &errore);
    ASSERT_TRUE(p) << errore.toStdString();
    ASSERT_FALSE(p->Masks().empty());
    EXPECT_TRUE(p->Mask(10)) << "the operating-mode mask";
    QTemporaryDir dir;
    // The temporary directory must outlive db, since the archive file lives inside it.
    auto db = Modello(dir);
    const QStringList problemi = ProjectCheck::Check(*p, db.get());
    EXPECT_TRUE(problemi.isEmpty()) << problemi.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(p->Info().ErrorMsgCount, 9);
}

TEST(ProjectCheckTest, EachKindOfMistakeIsFound) {
    QTemporaryDir dir;
    auto db = Modello(dir);
    // XTabProva has the STCode1 and STDesc columns that a lookup table is checked for, while Senza
    // lacks STCode1 and should yield "Senza non ha STCode1".
    db->EseguiScript(QStringLiteral("CREATE TABLE XTabProva (STCode1 TEXT(3), STDesc TEXT(20));"
                                    "CREATE TABLE Senza (Codice TEXT(3));"));
    QString errore;
    // Each mistake maps to an expected message: fields A and a share a name up to case and the
    // cell [1,1]; B at row 3 leaves a gap; the Where cites field 9 of six; field E uses level 3
    // and button 1 page 3 of a mask with fewer; mask 2 repeats mask 1's name up to case and
    // selects a missing column.
    auto p = MaskLibrary::MaskProject::FromJson(QByteArray(R"({"Masks": [
      {"Number": 1, "Name": "Doppia", "OnLoad": 402, "TabRows": 3, "Pages": [{}, {}],
       "Query": {"Select": "*", "From": "XTabProva", "Where": "STCode1 = ##F009##"},
       "Levels": [{"Keys": [{"Key": "F9", "Action": 999}, {"Key": "F4", "RowButton": 2}]}],
       "Buttons": [{"Page": 3, "Action": 5}],
       "Fields": [
        {"Name": "A", "Move": [1, 1], "LookupTable": "XTabManca", "HelpKind": 1},
        {"Name": "a", "Move": [1, 1], "LookupTable": "Senza"},
        {"Name": "B", "Move": [1, 3], "Binding": 1, "DataVal": "XTabProva.Manca"},
        {"Name": "C", "Binding": 1, "DataVal": "SenzaPunto", "LinkedLabel": "NESSUNA"},
        {"Name": "D", "DataVal": "56", "OnValidate": 411},
        {"Name": "E", "Page": 2, "Level": 3, "HelpKind": 3}]},
      {"Number": 2, "Name": "DOPPIA", "Query": {"Select": "Manca", "From": "XTabProva"}}]})"), &errore);
    ASSERT_TRUE(p) << errore.toStdString();
    // Joined into one string so each fragment below is found regardless of which message carries
    // it or in what order.
    const QString tutto = ProjectCheck::Check(*p, db.get()).join(QLatin1Char('\n'));
    for (const char* atteso : {"OnLoad: azione 402", "TabRows", "tasto F9: azione 999", "tasto F4: RowButton senza pulsante", "pulsante 1: pagina inesistente",
                               "campo 2 (a): nome ripetuto", "XTabManca assente", "Senza non ha STCode1",
                               "XTabProva.Manca assente", "SenzaPunto", "etichetta collegata NESSUNA",
                               "variabile 56", "OnValidate: azione 411", "campo 6 (E): livello inesistente",
                               "aiuto personalizzato senza azione", "cella ripetuta", "segue un buco",
                               "cita il campo 9", "maschera 2 (DOPPIA): nome gia' usato",
                               "maschera 2 (DOPPIA): la query non si esegue"}) {
        // contains matches a substring, so a message may carry more text around the expected
        // fragment.
        EXPECT_TRUE(tutto.contains(QString::fromUtf8(atteso))) << atteso << "\n" << tutto.toStdString();
    }
}

}  // namespace
