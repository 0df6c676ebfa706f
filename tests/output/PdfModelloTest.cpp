// Reading an HTML list template into the work tables: links, logical lines,
// pieces and their kinds, entities, tables into PDFGRID rows, parameters,
// and the style stack.
#include "output/PDFLIB.h"
#include "output/SupportoPdf.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace supporto_pdf;

namespace {

using Riga = std::pair<QString, QString>;   // TIPO, Rigo

// Test fixture built on AmbientePdf, adding helpers that read PDFDB and PDFGRID rows back from the
// work archive reached through lavoro(), and that add the parameter rows the parsing steps
// consume.
class PdfModelloTest : public AmbientePdf {
protected:
    // Lists the Rigo text of the kind A rows in Kounter order; right after CaricaModelloHTML these
    // are the template's lines with links already expanded, as the links test reads them.
    std::vector<QString> RigheA() {
        std::vector<QString> out;
        auto rs = lavoro().OpenRecordset(QStringLiteral("SELECT Rigo FROM PDFDB WHERE TREK='A' ORDER BY Kounter"));
        for (; !rs->Eof(); rs->MoveNext()) out.push_back(rs->Testo(QStringLiteral("Rigo")));
        return out;
    }
    // Returns every PDFDB row as a (TIPO, Rigo) pair in Kounter order, so a test can compare the
    // whole sequence of pieces, kinds included, in one check.
    std::vector<Riga> Pezzi() {
        std::vector<Riga> out;
        auto rs = lavoro().OpenRecordset(QStringLiteral("SELECT TIPO, Rigo FROM PDFDB ORDER BY Kounter"));
        for (; !rs->Eof(); rs->MoveNext()) out.emplace_back(rs->Testo(QStringLiteral("TIPO")), rs->Testo(QStringLiteral("Rigo")));
        return out;
    }
    // Runs the template steps in the order the other tests also use: lines are loaded, joined and
    // split into pieces before they get kinds, and entities are replaced before tables and
    // parameters are looked for; CercaTabelle takes the template name because a table with an
    // empty model row is filed under it.
    void Analizza(const QString& nome) {
        PDFLIB::CaricaModelloHTML(nome);
        PDFLIB::UnisciRighe();
        PDFLIB::SeparaTagTesto();
        PDFLIB::ClassificaRighe();
        PDFLIB::SostituisciEntita();
        PDFLIB::CercaTabelle(nome);
        PDFLIB::SostituisciParametriTestata();
        PDFLIB::SostituisciParametriTesto();
    }
    // Cells CC1..CC12 of the first PDFGRID row of a kind and table.
    QStringList Celle(const QString& trek, const QString& nome) {
        auto rs = lavoro().OpenRecordset(QStringLiteral("SELECT * FROM PDFGRID WHERE TREK=? AND Nome=? ORDER BY Kounter"), {trek, nome});
        if (rs->Eof()) return {QStringLiteral("<none>")};
        QStringList c;
        for (int i = 1; i <= 12; ++i) {
            const QVariant v = rs->Campo(QStringLiteral("CC%1").arg(i));
            // Null cells become "-" so they stay apart from cells holding an empty string, which
            // come back as empty QStrings; trailing "-" entries are then dropped, so a row with
            // only CC1 set gives one item.
            c << (Dao::IsNull(v) ? QStringLiteral("-") : Dao::TestoDi(v));
        }
        while (!c.isEmpty() && c.last() == QLatin1String("-")) c.removeLast();
        return c;
    }
    // Adds a parameter row: Nome is GENERALE, TREK holds the parameter's name and CC its value,
    // and an empty QVariant stores null; the parameter steps use these rows up, as the later
    // counts show.
    void AggiungiGenerale(const QString& trek, const QVariant& cc) {
        lavoro().Execute(QStringLiteral("INSERT INTO PDFGRID (Nome, TREK, CC) VALUES ('GENERALE', ?, ?)"), {trek, cc});
    }
};

// Each link's target file is read in place of the a-element, splitting the line around it: the
// text before, the file's lines, then the text after, recursively for links inside linked files.
TEST_F(PdfModelloTest, LinksAreExpandedInPlaceInsideTheTemplateFolder) {
    ScriviModello(QStringLiteral("Lista.html"),
                  QStringLiteral("inizio\n"
                                 "prima <a href=\"parte1.html\">uno</a> in mezzo <A HREF=\"Parte2.html\">due</A> dopo\n"
                                 "fine\n"));
    // CRLF line ends inside a linked file still give separate lines, and the nested link in it is
    // expanded in turn, before "p1 b".
    ScriviModello(QStringLiteral("parte1.html"), QStringLiteral("p1 a\r\n<a href=\"annidata.html\">x</a>\r\np1 b\r\n"));
    ScriviModello(QStringLiteral("annidata.html"), QStringLiteral("profonda"));
    // The second link is written in upper case and names its file with a capital, as the file is
    // written here.
    ScriviModello(QStringLiteral("Parte2.html"), QStringLiteral("p2"));
    PDFLIB::CaricaModelloHTML(QStringLiteral("Lista"));
    const std::vector<QString> attese = {QStringLiteral("inizio"), QStringLiteral("prima"), QStringLiteral("p1 a"),
                                         QStringLiteral("profonda"), QStringLiteral("p1 b"), QStringLiteral("in mezzo"),
                                         QStringLiteral("p2"), QStringLiteral("dopo"), QStringLiteral("fine")};
    EXPECT_EQ(RigheA(), attese);
    // The expanded template stays in the temporary folder.
    QFile s1(env().CartellaTemp + QStringLiteral("/S1.txt"));
    ASSERT_TRUE(s1.open(QIODevice::ReadOnly));
    // The copy on disk uses CRLF line ends and already holds the expanded lines in the same order
    // as the PDFDB rows.
    EXPECT_TRUE(s1.readAll().startsWith("inizio\r\nprima\r\np1 a\r\n"));
}

// Every case below must throw ErroreModello: loops of links, chains deeper than
// ProfonditaMassimaCollegamenti, targets outside the template folder by relative path, absolute
// path, symbolic link or drive letter, a missing file, an a-element with no end, and template
// names that leave the folder or do not exist.
TEST_F(PdfModelloTest, LinksThatCannotBeFollowedAreRefused) {
    // A file outside the template folder, to be sure it is never read.
    QFile fuori(env().RootPath + QStringLiteral("/PrgLIQ/segreto.html"));
    ASSERT_TRUE(fuori.open(QIODevice::WriteOnly));
    fuori.write("SEGRETO");
    fuori.close();
    // The link sits inside the template folder while its target lies outside it, so only resolving
    // the link shows where the file really is.
    QFile::link(fuori.fileName(), env().CartellaPEF + QStringLiteral("collegamento.html"));

    ScriviModello(QStringLiteral("Cerchio.html"), QStringLiteral("<a href=\"Cerchio.html\">io</a>"));
    ScriviModello(QStringLiteral("A.html"), QStringLiteral("a <a href=\"B.html\">b</a>"));
    ScriviModello(QStringLiteral("B.html"), QStringLiteral("b <a href=\"A.html\">a</a>"));
    QString catena;
    // L0 to L(max+1) each link to the next and L(max+2) ends the chain, so reaching the end needs
    // max+2 files below L0, two more than allowed; for a limit of 3, files L1 to L5 lie below L0.
    for (int i = 0; i <= PDFLIB::ProfonditaMassimaCollegamenti + 1; ++i)
        ScriviModello(QStringLiteral("L%1.html").arg(i), QStringLiteral("livello %1 <a href=\"L%2.html\">x</a>").arg(i).arg(i + 1));
    ScriviModello(QStringLiteral("L%1.html").arg(PDFLIB::ProfonditaMassimaCollegamenti + 2), QStringLiteral("fondo"));
    // The deepest chain allowed: the template and ProfonditaMassimaCollegamenti files under it.
    ScriviModello(QStringLiteral("M%1.html").arg(PDFLIB::ProfonditaMassimaCollegamenti), QStringLiteral("fondo"));
    // M0 links to M1 and so on up to M(max), which holds only text, so exactly max files lie below
    // the template: the deepest chain that still loads.
    for (int i = 0; i < PDFLIB::ProfonditaMassimaCollegamenti; ++i)
        ScriviModello(QStringLiteral("M%1.html").arg(i), QStringLiteral("<a href=\"M%1.html\">x</a>").arg(i + 1));

    const struct {
        const char* modello;
        const char* contenuto;   // nullptr: the template file as written above
    } casi[] = {
        {"Cerchio", nullptr},
        {"A", nullptr},
        {"L0", nullptr},
        {"Fuori1", "<a href=\"../segreto.html\">x</a>"},
        {"Fuori2", "<a href=\"/etc/passwd\">x</a>"},
        {"Fuori3", "<a href=\"collegamento.html\">x</a>"},
        {"Fuori4", "<a href=\"C:\\Varnelo\\x.html\">x</a>"},
        {"Manca", "<a href=\"nessuno.html\">x</a>"},
        {"Aperto", "<a href=\"Parte.html\">senza fine"},
        {"../PrgLIQ/segreto", nullptr},
        {"NessunModello", nullptr},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.modello);
        // Cases with their own text write their template first; the others reuse the files written
        // above, or have no file at all.
        if (c.contenuto) ScriviModello(QString::fromUtf8(c.modello) + QStringLiteral(".html"), QString::fromUtf8(c.contenuto));
        EXPECT_THROW(PDFLIB::CaricaModelloHTML(QString::fromUtf8(c.modello)), PDFLIB::ErroreModello);
    }
    // At exactly the limit the chain loads, and only the last file's text is left as a line, since
    // the others hold nothing but their link.
    PDFLIB::CaricaModelloHTML(QStringLiteral("M0"));
    EXPECT_EQ(RigheA(), std::vector<QString>{QStringLiteral("fondo")});

    // Through the entry: a message, no document, the program goes on.
    registro.messaggi.clear();
    // GeneraPDF does not let the template error escape: it returns an empty path, logs one message
    // naming the file, and writes no PDF into the temporary folder.
    EXPECT_EQ(PDFLIB::GeneraPDF(QStringLiteral("Cerchio")), QString());
    ASSERT_EQ(registro.messaggi.size(), 1u);
    EXPECT_TRUE(registro.messaggi[0].testo.contains(QStringLiteral("Cerchio.html")));
    EXPECT_TRUE(PdfInTemp().isEmpty());
}

// Head and title go, text before <body> goes, lines of one paragraph join with a blank, only
// lower-case <br> gets kind R, and a lone &lt;NAME&gt; in a paragraph becomes its own kind.
TEST_F(PdfModelloTest, LinesPiecesKindsAndEntities) {
    ScriviModello(QStringLiteral("Pezzi.html"),
                  QStringLiteral("<html><head><title>t</title></head>\n"
                                 "<body>\n"
                                 "<div style=\"text-align: center;\">Uno\n"
                                 "due<br>\n"
                                 "<BR>\n"
                                 "a&nbsp;b &amp; &Egrave; &agrave;&ldquo;x&rdquo;<br>\n"
                                 "<p> &lt;PAGE&gt;</p><br>\n"
                                 "<p>&lt;PAGE&gt;</p><br>\n"
                                 "<p>&lt;FIRMAPRESIDE&gt;</p><br>\n"
                                 "<html>tolto<body>resta<br>\n"
                                 "<p>&lt;body&gt;x</p>\n"));
    PDFLIB::CaricaModelloHTML(QStringLiteral("Pezzi"));
    PDFLIB::UnisciRighe();
    PDFLIB::SeparaTagTesto();
    PDFLIB::ClassificaRighe();
    PDFLIB::SostituisciEntita();
    // &nbsp; is dropped, &agrave; and the curly quotes are replaced, while &amp; and &Egrave; stay
    // as written; a marker piece keeps its escaped text in Rigo and its name goes into TIPO.
    const std::vector<Riga> attese = {
        {"A", "<body>"},
        {"A", "<div style=\"text-align: center;\">"},
        {"T", "Uno due"},
        {"R", "<br>"},
        {"A", "<BR>"},   // upper case: a tag, not a line break
        {"T", QStringLiteral(" ab &amp; &Egrave; à'x'")},
        {"R", "<br>"},
        {"A", "<p>"},
        {"T", " <PAGE>"},   // a blank before it: a text, not a page break
        {"A", "</p>"},
        {"R", "<br>"},
        {"A", "<p>"},
        {"PAGE", "&lt;PAGE&gt;"},
        {"A", "</p>"},
        {"R", "<br>"},
        {"A", "<p>"},
        {"FIRMAPRESIDE", "&lt;FIRMAPRESIDE&gt;"},
        {"A", "</p>"},
        {"R", "<br>"},
        {"A", "<body>"},
        {"T", "resta"},
        {"R", "<br>"},
        {"A", "<p>"},
        {"T", "x"},   // "&lt;body&gt;" becomes "<body>", which goes too
        {"A", "</p>"},
    };
    EXPECT_EQ(Pezzi(), attese);
}

// Values are scaled by property: height by 0.35, width and margin-left by 0.52, font-size by 0.6,
// then rounded half to even; 30px gives 10.5, rounding to 10, and 50px gives 17.5, rounding to 18.
// Text values are copied up to ";" or the closing quote.
TEST_F(PdfModelloTest, StyleValuesAreReadAndScaled) {
    const struct {
        const char* tag;
        const char* proprieta;
        const char* atteso;
    } casi[] = {
        {"<th style=\"line-height: 20px; height: 10px;\">", "height", "7"},   // the first match, inside line-height
        {"<th style=\"height: 10px;\">", "height", "4"},                       // 3.5: to the even neighbour
        {"<th style=\"height: 30px;\">", "height", "10"},                      // 10.5
        {"<th style=\"height: 50px;\">", "height", "18"},                      // 17.5
        {"<th style=\"width: 100px;\">", "width", "52"},
        {"<table style=\"margin-left: 25px;\">", "margin-left", "13"},
        {"<span style=\"font-size: 26px;\">", "font-size", "16"},
        {"<span style=\"font-size: 12pt;\">", "font-size", "7"},               // only "px" is dropped
        {"<div style=\"text-align: center;\">", "text-align", "center"},
        {"<div style=\"font-family: Times New Roman;\">", "font-family", "Times New Roman"},
        {"<td style=\"text-align: right\">", "text-align", "right"},          // no ";": up to the quote
        {"<td style=\"font-weight: bold;\">", "text-align", "invariato"},     // not named: unchanged
    };
    for (const auto& c : casi) {
        QString v = QStringLiteral("invariato");
        // The value is an in-out argument: when the property is not in the tag, v keeps what it
        // held, which the last case checks.
        PDFLIB::LeggiValoreStile(QString::fromUtf8(c.tag), QString::fromUtf8(c.proprieta), v);
        EXPECT_EQ(v, QString::fromUtf8(c.atteso)) << c.tag;
    }
}

// Builds three tables; two carry the marker &lt;ELENCO&gt; in their model row, so the later one's
// layout rows replace the earlier's, while the table whose model row is empty is filed under the
// template name "Tab".
TEST_F(PdfModelloTest, TablesBecomeLayoutRows) {
    ScriviModello(QStringLiteral("Tab.html"),
                  QStringLiteral(
                      "<body>Prima<br>\n"
                      "<table style=\"margin-left: 50px;\">\n"
                      "<tr><th style=\"width: 100px; line-height: 20px; height: 10px; text-align: center; font-family: Arial; "
                      "font-size: 20px; font-weight: bold;\"><big>Nome<br>\n"
                      "Cognome</big></th>\n"
                      "<th style=\"text-align: right; font-style: italic;\">&lt;ANNO&gt; x</th>\n"
                      "<th style=\"width: 60px;\"><small>Nota</small></th></tr>\n"
                      "<tr><td style=\"font-family: Courier; font-size: 15px; font-weight: bold;\">&lt;ELENCO&gt;</td>\n"
                      "<td style=\"text-align: center;\">&lt;FULL&gt;</td><td style=\"height: 40px;\"><big></big></td></tr>\n"
                      "</table><br>\n"
                      "Dopo<br>\n"
                      "<table style=\"margin-left: 0px;\"><tr><th style=\"width: 10px;\">Sola</th></tr>\n"
                      "<tr><td style=\"text-align: left;\"></td></tr></table><br>\n"
                      "<table><tr><th style=\"width: 20px;\">Altra</th></tr>\n"
                      "<tr><td style=\"\">&lt;ELENCO&gt;</td></tr></table><br>\n"));
    PDFLIB::CreaTabellaPDFGRID();
    AggiungiGenerale(QStringLiteral("anno"), QStringLiteral("2024"));
    // A data row for ELENCO, kind D, put in before parsing; the layout steps leave it alone, as
    // the count of D rows below shows.
    lavoro().Execute(QStringLiteral("INSERT INTO PDFGRID (Nome, TREK, CC1) VALUES ('ELENCO', 'D', 'dato')"));
    PDFLIB::CaricaModelloHTML(QStringLiteral("Tab"));
    PDFLIB::UnisciRighe();
    PDFLIB::SeparaTagTesto();
    PDFLIB::ClassificaRighe();
    PDFLIB::SostituisciEntita();
    PDFLIB::CercaTabelle(QStringLiteral("Tab"));

    // The second table named ELENCO replaced the first one's layout rows:
    // one table of one column, and both markers name it.
    EXPECT_EQ(Celle(QStringLiteral("A"), QStringLiteral("ELENCO")), QStringList({QStringLiteral("1"), QString()}));
    // Layout rows are kind A and A1 for the table, B1 to B8 for the header row and C3 to C8 for
    // the model row, each column in CC1 to CC12; B2 holds the header texts.
    EXPECT_EQ(Celle(QStringLiteral("B2"), QStringLiteral("ELENCO")), QStringList{QStringLiteral("Altra")});
    EXPECT_EQ(Celle(QStringLiteral("A1"), QStringLiteral("ELENCO")), QStringList());
    // Only one A row is left for ELENCO, so the first table's rows were deleted rather than added
    // to.
    EXPECT_EQ(lavoro().Scalare(QStringLiteral("SELECT COUNT(*) FROM PDFGRID WHERE TREK='A' AND Nome='ELENCO'")).toInt(), 1);
    EXPECT_EQ(lavoro().Scalare(QStringLiteral("SELECT COUNT(*) FROM PDFGRID WHERE TREK='D'")).toInt(), 1);   // data rows stay
    // A table whose model row has no text keeps the template's name.
    EXPECT_EQ(Celle(QStringLiteral("B2"), QStringLiteral("Tab")), QStringList{QStringLiteral("Sola")});
    EXPECT_EQ(Celle(QStringLiteral("A1"), QStringLiteral("Tab")), QStringList{QStringLiteral("0")});

    // In PDFDB each table collapses into a single GRD piece whose Rigo is the table's name, in the
    // place where the table stood between the <br> pieces.
    const std::vector<Riga> attese = {
        {"A", "<body>"}, {"T", "Prima"}, {"R", "<br>"}, {"GRD", "ELENCO"}, {"R", "<br>"}, {"T", "Dopo"},
        {"R", "<br>"},   {"GRD", "Tab"}, {"R", "<br>"}, {"GRD", "ELENCO"}, {"R", "<br>"},
    };
    EXPECT_EQ(Pezzi(), attese);

    // The first table on its own, to read all its rows.
    lavoro().Execute(QStringLiteral("DELETE FROM PDFGRID WHERE TREK<>'D' AND Nome<>'GENERALE'"));
    // The layout rows from the run above are cleared, keeping data and parameter rows, and the
    // first table is read again alone, so its ELENCO rows are not replaced by the third table's.
    ScriviModello(QStringLiteral("Tab1.html"), QStringLiteral("<body>\n") +
                                                   QString(QStringLiteral(
                                                       "<table style=\"margin-left: 50px;\">\n"
                                                       "<tr><th style=\"width: 100px; line-height: 20px; height: 10px; text-align: center; "
                                                       "font-family: Arial; font-size: 20px; font-weight: bold;\"><big>Nome<br>\n"
                                                       "Cognome</big></th>\n"
                                                       "<th style=\"text-align: right; font-style: italic;\">&lt;ANNO&gt; x</th>\n"
                                                       "<th style=\"width: 60px;\"><small>Nota</small></th></tr>\n"
                                                       "<tr><td style=\"font-family: Courier; font-size: 15px; font-weight: bold;\">&lt;ELENCO&gt;</td>\n"
                                                       "<td style=\"text-align: center;\">&lt;FULL&gt;</td><td style=\"height: 40px;\"><big></big></td></tr>\n"
                                                       "</table><br>\n")));
    Analizza(QStringLiteral("Tab1"));
    const QString e = QStringLiteral("ELENCO");
    // A holds the column count, 3, and in CC2 the name of the marker found in the model row's
    // second cell, FULL.
    EXPECT_EQ(Celle(QStringLiteral("A"), e), QStringList({QStringLiteral("3"), QStringLiteral("FULL")}));
    // The table's margin of 50px times 0.52 gives 26.
    EXPECT_EQ(Celle(QStringLiteral("A1"), e), QStringList{QStringLiteral("26")});
    // Widths: 100px gives 52 and 60px gives 31.2, rounded to 31; the middle header has no width
    // and stays null.
    EXPECT_EQ(Celle(QStringLiteral("B1"), e), QStringList({QStringLiteral("52"), QStringLiteral("-"), QStringLiteral("31")}));
    // Two texts of a header cell joined by a carriage return; the parameter
    // in a header cell is put in (its name in any case).
    EXPECT_EQ(Celle(QStringLiteral("B2"), e),
              QStringList({QStringLiteral("Nome\rCognome"), QStringLiteral("2024 x"), QStringLiteral("Nota")}));
    // A cell whose style names no alignment gets left.
    EXPECT_EQ(Celle(QStringLiteral("B3"), e), QStringList({QStringLiteral("center"), QStringLiteral("right"), QStringLiteral("left")}));
    // A cell without font-family gets Times; with one, the name is copied as written.
    EXPECT_EQ(Celle(QStringLiteral("B4"), e), QStringList({QStringLiteral("Arial"), QStringLiteral("Times"), QStringLiteral("Times")}));
    EXPECT_EQ(Celle(QStringLiteral("B5"), e), QStringList({QStringLiteral("bold")}));
    EXPECT_EQ(Celle(QStringLiteral("B6"), e), QStringList({QStringLiteral("-"), QStringLiteral("italic")}));
    // 20px is 12, and <big> adds 2 (written with its sign slot); <small> takes 2.
    EXPECT_EQ(Celle(QStringLiteral("B7"), e), QStringList({QStringLiteral(" 14"), QStringLiteral("12"), QStringLiteral(" 10")}));
    // "height" first matches inside "line-height: 20px", so 20 times 0.35 gives 7; the other
    // header cells hold empty strings, not null.
    EXPECT_EQ(Celle(QStringLiteral("B8"), e), QStringList({QStringLiteral("7"), QString(), QString()}));
    EXPECT_EQ(Celle(QStringLiteral("C3"), e), QStringList({QStringLiteral("left"), QStringLiteral("center"), QStringLiteral("left")}));
    EXPECT_EQ(Celle(QStringLiteral("C4"), e), QStringList({QStringLiteral("Courier"), QStringLiteral("Times"), QStringLiteral("Times")}));
    EXPECT_EQ(Celle(QStringLiteral("C5"), e), QStringList({QStringLiteral("bold")}));
    // 15px times 0.6 gives 9; the third cell names no size, so <big> adds 2 to the default 12.
    EXPECT_EQ(Celle(QStringLiteral("C7"), e), QStringList({QStringLiteral("9"), QStringLiteral("12"), QStringLiteral(" 14")}));
    // 40px times 0.35 gives 14 for the third cell; the others hold empty strings.
    EXPECT_EQ(Celle(QStringLiteral("C8"), e), QStringList({QString(), QString(), QStringLiteral("14")}));
    // The parameter rows are used up.
    EXPECT_EQ(lavoro().Scalare(QStringLiteral("SELECT COUNT(*) FROM PDFGRID WHERE Nome='GENERALE'")).toInt(), 0);
}

// Thirteen header cells exceed the twelve CC columns: GeneraPDF returns an empty path, logs one
// message giving the count, and leaves no layout rows for the table; twelve columns load in full.
TEST_F(PdfModelloTest, ATableWiderThanARowStopsThePrintWithAMessage) {
    QString th;
    for (int i = 1; i <= 13; ++i) th += QStringLiteral("<th style=\"width: 10px;\">C%1</th>").arg(i);
    ScriviModello(QStringLiteral("Larga.html"), QStringLiteral("<body><table><tr>") + th +
                                                    QStringLiteral("</tr><tr><td style=\"\">&lt;L&gt;</td></tr></table><br>\n"));
    PDFLIB::CreaTabellaPDFGRID();
    lavoro().Execute(QStringLiteral("INSERT INTO PDFGRID (Nome, TREK, CC1) VALUES ('L', 'D', 'x')"));
    EXPECT_EQ(PDFLIB::GeneraPDF(QStringLiteral("Larga")), QString());
    ASSERT_EQ(registro.messaggi.size(), 1u);
    EXPECT_TRUE(registro.messaggi[0].testo.contains(QStringLiteral("13 colonne")));
    // TREK<'D' compares text, so it counts every layout kind from A to C8 and leaves out the kind
    // D data row.
    EXPECT_EQ(lavoro().Scalare(QStringLiteral("SELECT COUNT(*) FROM PDFGRID WHERE TREK<'D' AND Nome='L'")).toInt(), 0);

    // Twelve columns fit.
    registro.messaggi.clear();
    th.clear();
    for (int i = 1; i <= 12; ++i) th += QStringLiteral("<th style=\"width: 10px;\">C%1</th>").arg(i);
    ScriviModello(QStringLiteral("Dodici.html"), QStringLiteral("<body><table><tr>") + th +
                                                     QStringLiteral("</tr><tr><td style=\"\">&lt;L&gt;</td></tr></table><br>\n"));
    EXPECT_FALSE(PDFLIB::GeneraPDF(QStringLiteral("Dodici")).isEmpty());
    EXPECT_TRUE(registro.messaggi.empty());
    EXPECT_EQ(Celle(QStringLiteral("B2"), QStringLiteral("L")).size(), 12);
}

// A parameter is matched by name in any case, only its first occurrence is replaced, and its value
// goes in as written, with its markup, "&" and a later parameter's marker untouched; unknown
// markers stay as decoded text.
TEST_F(PdfModelloTest, ParametersArePutInAsWritten) {
    ScriviModello(QStringLiteral("Par.html"),
                  QStringLiteral("<body>&lt;TIPO&gt; e ancora &lt;tipo&gt;<br>\n"
                                 "<p>Anno &lt;Anno&gt;, &lt;IGNOTO&gt;</p><br>\n"));
    PDFLIB::CreaTabellaPDFGRID();
    // A value holding a later parameter's name, and markup, stays as written.
    AggiungiGenerale(QStringLiteral("TIPO"), QStringLiteral("<b>Elenco</b> <ANNO> & co"));
    AggiungiGenerale(QStringLiteral("ANNO"), QStringLiteral("2024"));
    // A null value is accepted, and the other parameters are still put in.
    AggiungiGenerale(QStringLiteral("VUOTO"), QVariant());
    Analizza(QStringLiteral("Par"));
    const std::vector<Riga> attese = {
        {"A", "<body>"},
        {"T", "<b>Elenco</b> <ANNO> & co e ancora <tipo>"},   // only the first occurrence
        {"R", "<br>"},
        {"A", "<p>"},
        {"T", "Anno 2024, <IGNOTO>"},
        {"A", "</p>"},
        {"R", "<br>"},
    };
    EXPECT_EQ(Pezzi(), attese);
    // All three parameter rows are deleted, the null one and the unused one included.
    EXPECT_EQ(lavoro().Scalare(QStringLiteral("SELECT COUNT(*) FROM PDFGRID WHERE Nome='GENERALE'")).toInt(), 0);
}

// The PDFPAR tables are created first; the four Opzioni checks then show the defaults before any
// tag, and each tag after that pushes or pops entries the options are built from.
TEST_F(PdfModelloTest, StyleStackGivesTheLineOptions) {
    PDFLIB::CreaTabellePDFPAR();
    // livello counts open body elements: <body> raises it to 1 and </body> lowers it back to 0.
    int livello = 0;
    auto tag = [&](const char* t) { PDFLIB::ElaboraTagHTML(QString::fromUtf8(t), livello); };

    EXPECT_EQ(PDFLIB::OpzioniParagrafo(), QStringLiteral(" leading=120% "));
    EXPECT_EQ(PDFLIB::OpzioniFont(), QStringLiteral("  fontname=Arial fontsize=12 encoding=unicode"));
    EXPECT_EQ(PDFLIB::OpzioniColore(), QStringLiteral(" fillcolor={rgb 0 0 0}"));
    EXPECT_EQ(PDFLIB::OpzioniSottolineato(), QStringLiteral(" "));

    tag("<body>");
    EXPECT_EQ(livello, 1);
    // "normal" still pushes bold: the property's name is what counts.
    tag("<span style=\"font-weight: normal;\">");
    tag("<SPAN style=\"font-style: italic;\">");
    // Both spans push font entries; bold and italic together also add bolditalic, and the options
    // list every entry in the order pushed.
    EXPECT_EQ(PDFLIB::OpzioniFont(),
              QStringLiteral("  fontname=Arial fontsize=12 fontstyle=bold fontstyle=italic fontstyle=bolditalic encoding=unicode"));
    tag("<div style=\"text-align: center; font-family: Times New Roman; font-size: 20px;\">");
    EXPECT_EQ(PDFLIB::OpzioniParagrafo(), QStringLiteral(" leading=120% alignment=center "));
    // font-family replaces fontname, and a name with blanks comes in braces; fontsize stays 12
    // although the div names 20px.
    EXPECT_TRUE(PDFLIB::OpzioniFont().startsWith(QStringLiteral("  fontname={Times New Roman} fontsize=12 fontstyle=bold")));
    tag("<font color=\"#FF8000\">");
    // The hex colour becomes fractions of full intensity: FF gives 1, 80 gives .5, 00 gives 0.
    EXPECT_EQ(PDFLIB::OpzioniColore(), QStringLiteral(" fillcolor={rgb 1 .5 0}"));
    tag("<u>");
    EXPECT_EQ(PDFLIB::OpzioniSottolineato(), QStringLiteral(" underline"));
    tag("</u>");
    tag("</font>");
    tag("</div>");
    // Closing tags pop in reverse order, so after </div> underline, colour and alignment are back
    // to their defaults.
    EXPECT_EQ(PDFLIB::OpzioniSottolineato(), QStringLiteral(" "));
    EXPECT_EQ(PDFLIB::OpzioniColore(), QStringLiteral(" fillcolor={rgb 0 0 0}"));
    EXPECT_EQ(PDFLIB::OpzioniParagrafo(), QStringLiteral(" leading=120% "));
    // </div> took only the alignment: the div's fonts stay until </body>.
    EXPECT_TRUE(PDFLIB::OpzioniFont().contains(QStringLiteral("fontname={Times New Roman}")));
    tag("</body>");
    EXPECT_EQ(livello, 0);
    EXPECT_EQ(PDFLIB::OpzioniFont(), QStringLiteral("  fontname=Arial fontsize=12 encoding=unicode"));

    // A </span> without its own entry takes the newest there is: a default.
    tag("<span>");
    tag("</span>");
    // The default fontsize entry was the newest font entry, so it is the one removed.
    EXPECT_EQ(PDFLIB::OpzioniFont(), QStringLiteral("  fontname=Arial encoding=unicode"));
    // Removals with nothing left do nothing.
    for (int i = 0; i < 3; ++i) tag("</span>");
    tag("</font>");
    tag("</u>");
    // Each further </span> takes the next newest font entry, the default fontname included, until
    // none is left.
    EXPECT_EQ(PDFLIB::OpzioniFont(), QStringLiteral("  encoding=unicode"));
    EXPECT_EQ(lavoro().Scalare(QStringLiteral("SELECT COUNT(*) FROM PDFPAR1")).toInt(), 2);
}

// OpzioniDaTag cuts each <...> out of the text and returns it as options with a blank on each
// side; a '>' before any '<' and escaped entities stay as text.
TEST(PdfTestiTest, CellTagsNumbersAndEscaping) {
    const struct {
        const char* testo;
        const char* resta;
        const char* extra;
    } casi[] = {
        {"<fontstyle=bold>Rossi", "Rossi", " fontstyle=bold "},
        {"a<x>b<y=1>c", "abc", " x  y=1 "},
        {"senza tag", "senza tag", ""},
        {"chiuso> prima <aperto", "chiuso> prima <aperto", ""},
        {"a &lt;b&gt;", "a &lt;b&gt;", ""},
    };
    for (const auto& c : casi) {
        QString t = QString::fromUtf8(c.testo);
        EXPECT_EQ(PDFLIB::OpzioniDaTag(t), QString::fromUtf8(c.extra)) << c.testo;
        EXPECT_EQ(t, QString::fromUtf8(c.resta)) << c.testo;
    }
    // TestoCella escapes &, < and >, including the & of an entity already escaped, so "&lt;"
    // becomes "&amp;lt;".
    EXPECT_EQ(PDFLIB::TestoCella(QStringLiteral("Rossi <Mario> & figli")), QStringLiteral("Rossi &lt;Mario&gt; &amp; figli"));
    EXPECT_EQ(PDFLIB::TestoCella(QStringLiteral("&lt;")), QStringLiteral("&amp;lt;"));

    // TestoNumero puts a blank where a minus would go for numbers not below zero, and drops the
    // zero before a decimal point: 0.5 gives " .5", -3 gives "-3".
    EXPECT_EQ(PDFLIB::TestoNumero(15), QStringLiteral(" 15"));
    EXPECT_EQ(PDFLIB::TestoNumero(0.5), QStringLiteral(" .5"));
    EXPECT_EQ(PDFLIB::TestoNumero(14.4), QStringLiteral(" 14.4"));
    EXPECT_EQ(PDFLIB::TestoNumero(0), QStringLiteral(" 0"));
    EXPECT_EQ(PDFLIB::TestoNumero(-3), QStringLiteral("-3"));
}

// The work tables are made only in the work archive reached through lavoro(), never in UserDB;
// once DatabaseLIQ is reset, creating PDFGRID throws Dao::DaoError.
TEST_F(PdfModelloTest, WorkTablesStayInTheWorkArchive) {
    PDFLIB::CreaTabellaPDFGRID();
    // Runs the whole reading pipeline so that every work table it writes has been created before
    // the checks.
    Analizza(QStringLiteral("ElencoLIQ"));
    PDFLIB::CreaTabellePDFPAR();
    for (const char* t : {"PDFDB", "PDFGRID", "PDFPAR", "PDFPAR1"}) {
        EXPECT_TRUE(lavoro().EsisteTabella(QString::fromUtf8(t))) << t;
        EXPECT_FALSE(env().UserDB->EsisteTabella(QString::fromUtf8(t))) << t;
    }
    // Without the work archive nothing is written anywhere.
    env().DatabaseLIQ.reset();
    EXPECT_THROW(PDFLIB::CreaTabellaPDFGRID(), Dao::DaoError);
}

// Twenty names in a row each lie in CartellaTemp and match PON_0, three digits, 0, three digits,
// then .pdf.
TEST_F(PdfModelloTest, OutputNames) {
    const QRegularExpression re(QStringLiteral("^PON_0\\d{3}0\\d{3}\\.pdf$"));
    for (int i = 0; i < 20; ++i) {
        const QFileInfo fi(PDFLIB::NomeFileUscita());
        EXPECT_EQ(fi.absolutePath(), QFileInfo(env().CartellaTemp).absoluteFilePath());
        EXPECT_TRUE(re.match(fi.fileName()).hasMatch()) << fi.fileName().toStdString();
    }
}

}  // namespace
