// Build step: assembles the mask project "LIQ.prj" from its sources, one
// JSON file per mask plus the project's own file (Progetto.json: user
// archive, focus colours, cell size, error messages). The masks are put in
// the order of their numbers; a source that is not valid JSON, or two masks
// with one number, stop the build with the file named.
//
//   assemble_masks <output LIQ.prj> <Progetto.json> <mask.json>...
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>
#include <map>

namespace {

bool leggi(const QString& percorso, QJsonObject& o) {
    QFile f(percorso);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: impossibile aprire il file\n", qPrintable(percorso));
        return false;
    }
    QJsonParseError e;
    const QJsonDocument d = QJsonDocument::fromJson(f.readAll(), &e);
    if (d.isNull() || !d.isObject()) {
        std::fprintf(stderr, "%s: JSON non valido a %d: %s\n", qPrintable(percorso), e.offset, qPrintable(e.errorString()));
        return false;
    }
    o = d.object();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 3) {
        std::fprintf(stderr, "uso: assemble_masks <LIQ.prj> <Progetto.json> <maschera.json>...\n");
        return 2;
    }
    QJsonObject progetto;
    if (!leggi(a.at(2), progetto)) return 1;
    if (progetto.contains(QLatin1String("Masks"))) {
        std::fprintf(stderr, "%s: le maschere stanno nei loro file, non nel progetto\n", qPrintable(a.at(2)));
        return 1;
    }
    std::map<int, QJsonObject> maschere;
    std::map<int, QString> origine;
    for (int i = 3; i < a.size(); ++i) {
        QJsonObject m;
        if (!leggi(a.at(i), m)) return 1;
        const int numero = m.value(QLatin1String("Number")).toInt(0);
        if (numero < 1) {
            std::fprintf(stderr, "%s: \"Number\" mancante o non valido\n", qPrintable(a.at(i)));
            return 1;
        }
        if (maschere.count(numero)) {
            std::fprintf(stderr, "%s: la maschera %d e' gia' in %s\n", qPrintable(a.at(i)), numero,
                         qPrintable(origine[numero]));
            return 1;
        }
        maschere[numero] = m;
        origine[numero] = QFileInfo(a.at(i)).fileName();
    }
    QJsonArray elenco;
    for (const auto& [numero, m] : maschere) elenco.append(m);
    progetto.insert(QStringLiteral("Masks"), elenco);
    QSaveFile out(a.at(1));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "%s: impossibile scrivere\n", qPrintable(a.at(1)));
        return 1;
    }
    out.write(QJsonDocument(progetto).toJson(QJsonDocument::Indented));
    return out.commit() ? 0 : 1;
}
