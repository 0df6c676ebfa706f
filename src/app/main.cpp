// The liq executable. Until the start-up road is in place it reports its
// version and exits.
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("liq"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LIQ_VERSION));
    QTextStream(stdout) << "Procedura LIQ " << LIQ_VERSION << "\n";
    return 0;
}
