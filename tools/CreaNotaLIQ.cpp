// Build-time tool: writes the note the menu's function 95 opens,
// "NotaLIQ.pdf", from its HTML text. The note is the program's own: what
// the program does, the road of a settlement, where its files go.
// Usage: crea_nota_liq <output pdf> <nota.html>
//
// The PDF is written under a temporary name and renamed at the end, so a
// failed build leaves no half-made file. No display is needed.
#include <QFile>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: crea_nota_liq <output pdf> <nota.html>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString uscita = QString::fromLocal8Bit(argv[1]);
    QFile sorgente(QString::fromLocal8Bit(argv[2]));
    if (!sorgente.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "crea_nota_liq: cannot read %s\n", argv[2]);
        return 1;
    }
    const QString html = QString::fromUtf8(sorgente.readAll());

    const QString provvisorio = uscita + QStringLiteral(".tmp");
    QFile::remove(provvisorio);
    {
        QPdfWriter pdf(provvisorio);
        pdf.setTitle(QStringLiteral("Procedura LIQ - Nota"));
        pdf.setCreator(QStringLiteral("Procedura LIQ"));
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                      QPageLayout::Millimeter));
        QTextDocument documento;
        QFont carattere(QStringLiteral("Liberation Sans"));
        carattere.setPointSize(11);
        documento.setDefaultFont(carattere);
        documento.setHtml(html);
        documento.print(&pdf);
    }
    QFile::remove(uscita);
    if (!QFile::rename(provvisorio, uscita)) {
        std::fprintf(stderr, "crea_nota_liq: cannot write %s\n", argv[1]);
        QFile::remove(provvisorio);
        return 1;
    }
    return 0;
}
