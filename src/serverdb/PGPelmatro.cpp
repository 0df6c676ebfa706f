#include "serverdb/PGPelmatro.h"

#include "platform/Odbc.h"
#include "platform/Registro.h"

namespace PGPelmatro {

bool EsisteChiaveRegistro(Radice, const QString& percorso) {
    try {
        QString p = percorso;
        p.replace(QLatin1Char('/'), QLatin1Char('\\'));
        const QString driver = QStringLiteral("SOFTWARE\\ODBC\\ODBCINST.INI\\");
        if (p.startsWith(driver, Qt::CaseInsensitive)) return Odbc::DriverRegistrato(p.mid(driver.size()));
        return Registro::EsisteChiave(p);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace PGPelmatro
