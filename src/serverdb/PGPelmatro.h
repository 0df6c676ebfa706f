// The registry-key test of the server layer. The original asked the Windows
// registry whether a key exists; here the per-computer registry file holds
// the program's keys, and the ODBC driver key the server-mode test asks for
// ("SOFTWARE\ODBC\ODBCINST.INI\<driver>") is answered by unixODBC's own
// list of registered drivers.
#pragma once

#include <QString>

namespace PGPelmatro {

enum class Radice { LocalMachine, CurrentUser };

// True when the key exists. Never raises.
bool EsisteChiaveRegistro(Radice radice, const QString& percorso);

}  // namespace PGPelmatro
