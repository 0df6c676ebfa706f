// The program among its fellows: its sounds, the computer and the
// procedure's code, documents handed to the desktop, the suite's
// stand-alone modules, the password change and the fatal error.
#include "frame/Libreria.h"

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/LibreriaInterno.h"
#include "platform/Processo.h"
#include "platform/Sistema.h"
#include "platform/Suono.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace Libreria {

using namespace interno;

// ---- Sounds -------------------------------------------------------------

namespace {
void suona(const char* file) { Suono::Riproduci(RisolviPercorso(Ambiente::Corrente().CommonPath + QString::fromLatin1(file))); }
}  // namespace

void SuonoBuz() { suona("Buz.wav"); }
void SuonoRegistra() { suona("Registra.wav"); }
void SuonoSbagliato() { suona("Sbagliato.wav"); }
void SuonoFischio() { suona("Fischio.wav"); }
void SuonoPong() { suona("Pong.wav"); }

// ---- Computer and procedure ---------------------------------------------

QString NomeComputer() { return Ambiente::Corrente().NomeComputer(); }

QString CodiceProcedura() {
    const QString& p = Ambiente::Corrente().CartellaProgramma;
    QString nome;
    for (qsizetype i = p.size() - 1; i >= 0; --i) {
        const QChar c = p.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
            if (nome.isEmpty()) continue;   // the trailing separator
            break;
        }
        nome.prepend(c);
    }
    return nome.toUpper();
}

QString CodiceProceduraDB() {
    const QString c = CodiceProcedura();
    return c == QLatin1String("PRGLIQ") ? QStringLiteral("PRGPAX") : c;
}

QString CodiceProceduraDB2() { return CodiceProceduraDB(); }

QString NumeroProcedura() {
    static const struct {
        const char* codice;
        const char* numero;
    } tabella[] = {
        {"PRGPAX", "1"},  {"PRGKEL", "2"},  {"PRGLIQ", "7"},  {"PRGHUL", "8"},  {"PRGWEX", "9"},
        {"PRGVEK", "10"}, {"PRGNYX", "14"}, {"PRGJOD", "15"}, {"PRGOLT", "16"}, {"PRGMUP", "17"},
    };
    const QString c = CodiceProcedura().toUpper();
    for (const auto& r : tabella)
        if (c == QLatin1String(r.codice)) return QString::fromLatin1(r.numero);
    return QString();
}

// ---- Documents, stand-alone modules, fatal errors -----------------------

void ApriDocumento(int, const QString& file, const QString&, const QString&, const QString&) {
    // Nothing to hand to the desktop for a file that is not there; its
    // failure would not be reported anyway.
    const QString p = RisolviPercorso(file);
    if (!QFileInfo(p).isFile()) {
        Sistema::MsgBox(QStringLiteral("Il documento %1 non si trova.").arg(QDir::toNativeSeparators(p)), Sistema::Pulsanti::OK,
                        QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
        return;
    }
    Sistema::ApriConDesktop(QFileInfo(p).absoluteFilePath());
}

bool EseguiModuloStandAlone(const QString& modulo, const QString& extra) {
    try {
        const Ambiente& a = Ambiente::Corrente();
        // One argument text of comma-separated fields. Field 1 once held the
        // database server's password: it stays empty, a secret never goes on
        // a command line (other users of the computer can read those). A
        // module that needs the server reads it from the owner-only setting
        // the server layer uses.
        const QStringList campi = {
            QString(),
            a.CartellaProgramma,
            a.ArchivioUtente,
            a.ArchivioVuoto,
            a.ReteV2 ? QStringLiteral("POSTGRE") : QStringLiteral("ACCESS"),
            NumeroProcedura(),
            QStringLiteral("6"),
            QStringLiteral("7"),
            QStringLiteral("8"),
            QStringLiteral("9"),
        };
        const QString argomento = campi.join(QLatin1Char(',')) + QLatin1Char(',') + extra;
        // Answers of an earlier module must not be read again.
        CancellaFile(FileTempIni());
        const Processo::Esito esito = Processo::EseguiEAttendi(RisolviPercorso(a.CommonPath + modulo), {argomento});
        if (!esito.avviato) throw std::runtime_error(esito.errore.toStdString());
        return true;
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const std::exception&) {
        // A module of the suite that is not installed, or does not start,
        // is no reason to lose the operator's work: it is said, and the
        // program goes on.
        Sistema::MsgBox(QStringLiteral("Exec Modulo Stand Alone non riuscito"), Sistema::Pulsanti::OK, QStringLiteral("ERRORE!"));
        return false;
    }
}

void ControlloVersioneWeb() {
    Ambiente& a = Ambiente::Corrente();
    const QString chiave = QStringLiteral("LocalPC"), opzione = QStringLiteral("ControlloVersione");
    try {
        if (!EsisteFile(a.CommonPath + QStringLiteral("ChkVerStdAlone"))) return;
        if (Library::ReadRegistryValue(chiave, opzione) == QLatin1String("NO")) return;
        // A module that does not start is not tried again at every start.
        if (!EseguiModuloStandAlone(QStringLiteral("ChkVerStdAlone"))) throw std::runtime_error("ChkVerStdAlone");
        a.VersioneWeb = LeggiTempIni(QStringLiteral("WEBVERSION"));
        // A check that cannot find the version is not tried again until the
        // user switches it back on in the service page.
        if (a.VersioneWeb == QLatin1String("ERRORE")) Library::WriteRegistryValue(chiave, opzione, QStringLiteral("NO"));
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const std::exception&) {
        try {
            Library::WriteRegistryValue(chiave, opzione, QStringLiteral("NO"));
        } catch (const std::exception&) {
        }
    }
}

void CambiaPassword() {
    try {
        const Ambiente& a = Ambiente::Corrente();
        const ServiziRete& r = serviziRete();
        // The program's own window in both modes with users: the suite's
        // module is not part of this system.
        if ((a.ModoReteCondivisa || a.ReteV2) && r.CambiaPasswordCondivisa) {
            r.CambiaPasswordCondivisa();
            return;
        }
        const QString descrizione = r.DescrizioneUtente ? r.DescrizioneUtente() : QString();
        const QString server = a.ReteV2 && r.LeggiServerPostGre ? r.LeggiServerPostGre() : QString();
        if (!EseguiModuloStandAlone(QStringLiteral("ChangePassword"),
                                    a.UtenteCorrente + QLatin1Char(',') + descrizione + QLatin1Char(',') + server))
            return;
        // The file-share server gets the new password with the local users.
        if (!a.ReteV2 && r.AllineaUtentiServer) r.AllineaUtentiServer();
    } catch (const Sistema::ProgrammaTerminato&) {
        throw;
    } catch (const std::exception&) {
    }
}

void ErroreFatale(const QString& testo) {
    Sistema::MsgBox(testo, Sistema::Pulsanti::OK);
    Sistema::TerminaProgramma();
}

}  // namespace Libreria
