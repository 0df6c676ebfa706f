#include "frame/Ambiente.h"

#include <QDir>
#include <QSysInfo>

namespace {
Ambiente* g_corrente = nullptr;
}

Ambiente::Ambiente() { impostaPercorsi(RadiceDaAmbiente()); }

Ambiente::Ambiente(const QString& radice) { impostaPercorsi(radice); }

QString Ambiente::RadiceDaAmbiente() {
    const QString r = qEnvironmentVariable("VARNELO_ROOT");
    if (!r.isEmpty()) return QDir::cleanPath(r);
    return QDir::homePath() + QStringLiteral("/Varnelo");
}

void Ambiente::impostaPercorsi(const QString& radice) {
    RootPath = QDir::cleanPath(radice);
    CommonPath = RootPath + QStringLiteral("/Common/");
    CartellaProgramma = RootPath + QStringLiteral("/PrgLIQ/");
    ArchivioVuoto = CartellaProgramma + QStringLiteral("ArkVuoto.mdb");
    ArchivioUtente = RootPath + QStringLiteral("/Paxoria/ArkPaxo.mdb");
    CartellaPEF = CartellaProgramma + QStringLiteral("PEF/");
    CartellaTemp = RootPath + QStringLiteral("/Temp");
}

Ambiente& Ambiente::Corrente() {
    if (!g_corrente) {
        static Ambiente predefinito;
        g_corrente = &predefinito;
    }
    return *g_corrente;
}

void Ambiente::ImpostaCorrente(Ambiente* a) { g_corrente = a; }

QString Ambiente::NomeComputer() const {
    const QString n = qEnvironmentVariable("VARNELO_COMPUTER");
    if (!n.isEmpty()) return n;
    return QSysInfo::machineHostName();
}

Dao::Database& Ambiente::DBUtente() const {
    if (!UserDB || !UserDB->Aperto())
        throw Dao::DaoError(91, QStringLiteral("L'archivio utente (ArkPaxo.mdb) non è aperto"));
    return *UserDB;
}

Dao::Database& Ambiente::DBLavoro() const {
    if (!DatabaseLIQ || !DatabaseLIQ->Aperto())
        throw Dao::DaoError(91, QStringLiteral("L'archivio di lavoro (Archivio/LIQ.mdb) non è aperto"));
    return *DatabaseLIQ;
}
