// Procedure codes, sounds, documents, fatal errors and the suite's
// stand-alone modules, run as real programs (small scripts standing for the
// modules) so the command line is checked as the module receives it.
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "platform/ProfiloIni.h"
#include "platform/Processo.h"
#include "platform/Suono.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A module that writes its argument count and arguments, one a line, to
// argomenti.txt in the root and answers WEBVERSION=$RISPOSTA in Temp.ini
// (nothing when RISPOSTA is unset).
void installaModulo(RadiceTemporanea& r, const QString& nome) {
    // Modules are launched from CommonPath + name (the test at 136 checks exactly that path), so
    // the script is written there, with the name appended straight after CommonPath.
    const QString percorso = r.env().CommonPath + nome;
    QFile f(percorso);
    // An ASSERT inside a void helper only returns from the helper; the calling test goes on and
    // then sees no module running.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes "$#" and then every argument on its own line, so a call with the single
    // argument "a,b" leaves {"1", "a,b"}. ${RISPOSTA+x} is non-empty whenever RISPOSTA is set,
    // even to an empty value, so only an unset RISPOSTA skips Temp.ini.
    f.write("#!/bin/sh\n"
            "printf '%s\\n' \"$#\" \"$@\" > \"$VARNELO_ROOT/argomenti.txt\"\n"
            "[ -n \"${RISPOSTA+x}\" ] && printf '[TEMP]\\nWEBVERSION=%s\\n' \"$RISPOSTA\" > \"$VARNELO_ROOT/Temp.ini\"\n"
            "exit 0\n");
    f.close();
    // Without the owner execute bit the launch fails; the test at 195 clears that bit on purpose
    // to get a module that exists but cannot run.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Returns an empty list when argomenti.txt is missing, which happens when the module never ran.
QStringList argomentiRicevuti(RadiceTemporanea& r) {
    QFile f(r.percorso("argomenti.txt"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList righe = QString::fromUtf8(f.readAll()).split('\n');
    // The last printf line ends in a newline, so split leaves a trailing empty item: "1\nx\n"
    // gives {"1","x",""}, trimmed here to {"1","x"} so the count of lines equals 1 + the number of
    // arguments.
    if (!righe.isEmpty() && righe.back().isEmpty()) righe.removeLast();
    return righe;
}

// Sets RISPOSTA for the modules launched while the object lives and removes it on destruction, so
// a later call in the same test runs a module that writes no Temp.ini.
class Risposta {
public:
    explicit Risposta(const char* v) { qputenv("RISPOSTA", v); }
    ~Risposta() { qunsetenv("RISPOSTA"); }
};

}  // namespace

TEST(LibreriaProcedura, Codici) {
    RadiceTemporanea r;
    // These are the codes for the CartellaProgramma that RadiceTemporanea sets up;
    // CodiceProceduraDB2 is only checked here.
    EXPECT_EQ(Libreria::CodiceProcedura(), "PRGLIQ");
    EXPECT_EQ(Libreria::CodiceProceduraDB(), "PRGPAX");
    EXPECT_EQ(Libreria::CodiceProceduraDB2(), "PRGPAX");
    EXPECT_EQ(Libreria::NumeroProcedura(), "7");
    // The code is the last non-empty folder name in upper case, whether the separators are
    // backslashes or slashes, single, doubled or missing at the end. PRGLIQ maps to a different DB
    // code, PRGPAX. A folder outside the known set, like Altro, gets an empty number and its own
    // name as DB code.
    const struct { const char* cartella; const char* codice; const char* numero; const char* db; } casi[] = {
        {"C:\\Varnelo\\PrgLIQ\\", "PRGLIQ", "7", "PRGPAX"},
        {"C:\\Varnelo\\PrgLIQ", "PRGLIQ", "7", "PRGPAX"},
        {"/srv/Varnelo/prgkel//", "PRGKEL", "2", "PRGKEL"},
        {"/srv/Varnelo/PrgMup/", "PRGMUP", "17", "PRGMUP"},
        {"/srv/Varnelo/Altro/", "ALTRO", "", "ALTRO"},
    };
    for (const auto& c : casi) {
        r.env().CartellaProgramma = QString::fromLatin1(c.cartella);
        EXPECT_EQ(Libreria::CodiceProcedura(), QString::fromLatin1(c.codice)) << c.cartella;
        EXPECT_EQ(Libreria::NumeroProcedura(), QString::fromLatin1(c.numero)) << c.cartella;
        EXPECT_EQ(Libreria::CodiceProceduraDB(), QString::fromLatin1(c.db)) << c.cartella;
    }
}

TEST(LibreriaProcedura, NomeComputer) {
    RadiceTemporanea r;
    // VARNELO_COMPUTER, when set, is the computer name as it stands; once it is removed the name
    // comes from elsewhere but is still never empty.
    qputenv("VARNELO_COMPUTER", "SEGRETERIA2");
    EXPECT_EQ(Libreria::NomeComputer(), "SEGRETERIA2");
    qunsetenv("VARNELO_COMPUTER");
    EXPECT_FALSE(Libreria::NomeComputer().isEmpty());
}

TEST(LibreriaSuoni, OgniSuonoIlSuoFile) {
    RadiceTemporanea r;
    QStringList chiesti;
    // The observer records every path that is asked for, even a missing one. The previous observer
    // is kept and restored at 92 so that later tests are unaffected.
    const auto vecchio = Suono::ImpostaOsservatore([&](const QString& f) { chiesti << f; });
    // One sound file present (an empty wave: no device plays it here), the
    // others missing: every call returns at once, silently.
    QFile(r.env().CommonPath + "Buz.wav").open(QIODevice::WriteOnly);
    Libreria::SuonoBuz();
    Libreria::SuonoRegistra();
    Libreria::SuonoSbagliato();
    Libreria::SuonoFischio();
    Libreria::SuonoPong();
    Suono::ImpostaOsservatore(vecchio);
    const QString c = r.env().CommonPath;
    // Five calls give five paths in call order, so each call asks for its own file once.
    EXPECT_EQ(chiesti, QStringList({c + "Buz.wav", c + "Registra.wav", c + "Sbagliato.wav", c + "Fischio.wav", c + "Pong.wav"}));
}

TEST(LibreriaModuli, ErroreFataleMessaggioEFine) {
    Registratore reg;
    // ErroreFatale shows its message and then throws ProgrammaTerminato instead of ending the
    // process, which lets the test check the one OK box, with an empty title, that Registratore
    // captured.
    EXPECT_THROW(Libreria::ErroreFatale("Stato impossibile"), Sistema::ProgrammaTerminato);
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_EQ(reg.messaggi[0].testo, "Stato impossibile");
    EXPECT_EQ(reg.messaggi[0].titolo, "");
    EXPECT_EQ(reg.messaggi[0].pulsanti, Sistema::Pulsanti::OK);
}

TEST(LibreriaModuli, ApriDocumentoMancanteTornaNormalmente) {
    RadiceTemporanea r;
    // The PDF does not exist; the call must return without throwing.
    Libreria::ApriDocumento(1, r.env().CartellaPEF + "NotaLIQ.pdf", "open", "", "");
    SUCCEED();
}

TEST(LibreriaModuli, RigaDiComandoEsattaESenzaSegreti) {
    RadiceTemporanea r;
    installaModulo(r, "ChangePassword");
    // Semicolons, command substitution and quotes in the user name must reach the module as plain
    // characters.
    r.env().UtenteCorrente = "Mario Rossi; $(rm -rf /) 'x'";
    Libreria::ServiziRete servizi;
    servizi.DescrizioneUtente = [] { return QStringLiteral("Rossi, Mario"); };
    // Outside the server mode this server name must not show up in the command line (atteso has no
    // such field).
    servizi.LeggiServerPostGre = [] { return QStringLiteral("srv-non-usato"); };
    bool allineati = false;
    servizi.AllineaUtentiServer = [&] { allineati = true; };
    // ImpostaServiziRete returns the services it replaces; they are put back at 132, after the
    // call.
    const auto vecchi = Libreria::ImpostaServiziRete(servizi);
    QString programma;
    QStringList argomenti;
    const auto vecchioOss = Processo::ImpostaOsservatore([&](const QString& p, const QStringList& a) {
        programma = p;
        argomenti = a;
    });

    Libreria::CambiaPassword();

    Processo::ImpostaOsservatore(vecchioOss);
    Libreria::ImpostaServiziRete(vecchi);
    const Ambiente& a = r.env();
    // One comma-separated text: an empty first field, the folders and archives, ACCESS, the
    // procedure number, the fixed numbers, the user as typed, the description, and an empty last
    // field.
    const QString atteso = "," + a.CartellaProgramma + "," + a.ArchivioUtente + "," + a.ArchivioVuoto +
                           ",ACCESS,7,6,7,8,9,Mario Rossi; $(rm -rf /) 'x',Rossi, Mario,";
    EXPECT_EQ(programma, a.CommonPath + "ChangePassword");
    EXPECT_EQ(argomenti, QStringList({atteso}));
    // The first line "1" shows that the whole text arrived as one argv entry.
    EXPECT_EQ(argomentiRicevuti(r), QStringList({"1", atteso})) << "one argument, exactly as built, no shell in between";
    EXPECT_TRUE(argomenti.front().startsWith(",")) << "field 1 (the old server password) stays empty";
    EXPECT_TRUE(allineati) << "outside the server mode the users go to the file-share server";
}

TEST(LibreriaModuli, ModoServerEProceduraSconosciuta) {
    RadiceTemporanea r;
    installaModulo(r, "ChangePassword");
    // In server mode with an unknown procedure folder, the text ends ",POSTGRE,," (empty number),
    // then the fixed numbers, admin, an empty description (no DescrizioneUtente is given) and
    // srv01 as the last field. AllineaUtentiServer is not called.
    r.env().ReteV2 = true;
    r.env().UtenteCorrente = "admin";
    r.env().CartellaProgramma = r.percorso("PrgNuova/");
    Libreria::ServiziRete servizi;
    servizi.LeggiServerPostGre = [] { return QStringLiteral("srv01"); };
    bool allineati = false;
    servizi.AllineaUtentiServer = [&] { allineati = true; };
    const auto vecchi = Libreria::ImpostaServiziRete(servizi);
    Libreria::CambiaPassword();
    Libreria::ImpostaServiziRete(vecchi);
    const QStringList ricevuti = argomentiRicevuti(r);
    ASSERT_EQ(ricevuti.size(), 2);
    EXPECT_TRUE(ricevuti[1].endsWith(",POSTGRE,,6,7,8,9,admin,,srv01")) << ricevuti[1].toStdString();
    EXPECT_FALSE(allineati);
}

TEST(LibreriaModuli, SenzaExtraFinisceConINumeriFissi) {
    RadiceTemporanea r;
    installaModulo(r, "Modulo");
    // With no extra text, the line stops after the fixed numbers and keeps a trailing comma.
    Libreria::EseguiModuloStandAlone("Modulo");
    const QStringList ricevuti = argomentiRicevuti(r);
    ASSERT_EQ(ricevuti.size(), 2);
    EXPECT_TRUE(ricevuti[1].endsWith(",ACCESS,7,6,7,8,9,"));
}

TEST(LibreriaModuli, ModuloCheNonParteESoloUnMessaggio) {
    RadiceTemporanea r;
    Registratore reg;
    // No module is installed, so the launch fails: it returns false and shows one ERRORE! box.
    EXPECT_FALSE(Libreria::EseguiModuloStandAlone("ChangePassword"));
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_EQ(reg.messaggi[0].testo, "Exec Modulo Stand Alone non riuscito");
    EXPECT_EQ(reg.messaggi[0].titolo, "ERRORE!");
    // The password change says the same and goes no further: no users are
    // copied for a password that was never changed.
    reg.messaggi.clear();
    Libreria::ServiziRete servizi;
    bool allineati = false;
    servizi.AllineaUtentiServer = [&] { allineati = true; };
    const auto vecchi = Libreria::ImpostaServiziRete(servizi);
    Libreria::CambiaPassword();
    Libreria::ImpostaServiziRete(vecchi);
    EXPECT_EQ(reg.messaggi.size(), 1u);
    EXPECT_FALSE(allineati);
    // A module that exists but cannot be run is the same.
    QDir().mkpath(r.env().CommonPath);
    QFile f(r.env().CommonPath + "ChangePassword");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a program");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    reg.messaggi.clear();
    EXPECT_FALSE(Libreria::EseguiModuloStandAlone("ChangePassword"));
    EXPECT_EQ(reg.messaggi.size(), 1u);
}

TEST(LibreriaVersione, SenzaModuloNonFaNulla) {
    RadiceTemporanea r;
    // Without ChkVerStdAlone nothing is set and no registry file is created.
    Libreria::ControlloVersioneWeb();
    EXPECT_EQ(r.env().VersioneWeb, "");
    EXPECT_FALSE(QFile::exists(r.percorso(".config/varnelo/registry.ini")));
}

TEST(LibreriaVersione, ControlloENuovaVersione) {
    RadiceTemporanea r;
    installaModulo(r, "ChkVerStdAlone");
    // A stale answer is planted first. The module's own answer wins at 216, and at 222 a module
    // that answers nothing leaves VersioneWeb empty, so the old Temp.ini is removed before each
    // launch.
    ProfiloIni::Scrivi(Libreria::FileTempIni(), "TEMP", "WEBVERSION", "di un modulo precedente");
    {
        Risposta risposta("3.2.1");
        Libreria::ControlloVersioneWeb();
    }
    EXPECT_EQ(r.env().VersioneWeb, "3.2.1");
    EXPECT_EQ(argomentiRicevuti(r).size(), 2);
    // A normal version answer does not touch the ControlloVersione setting.
    EXPECT_EQ(Library::ReadRegistryValue("LocalPC", "ControlloVersione"), "");

    // A module that answers nothing: the earlier answer file is gone.
    r.env().VersioneWeb.clear();
    Libreria::ControlloVersioneWeb();
    EXPECT_EQ(r.env().VersioneWeb, "");
}

TEST(LibreriaVersione, ErroreSpegneIlControllo) {
    RadiceTemporanea r;
    installaModulo(r, "ChkVerStdAlone");
    {
        // The answer ERRORE is stored as the version and also writes ControlloVersione=NO, and
        // from then on ControlloVersioneWeb returns without launching the module.
        Risposta risposta("ERRORE");
        Libreria::ControlloVersioneWeb();
    }
    EXPECT_EQ(r.env().VersioneWeb, "ERRORE");
    EXPECT_EQ(Library::ReadRegistryValue("LocalPC", "ControlloVersione"), "NO");

    // The next start skips the check: the module does not run.
    QFile::remove(r.percorso("argomenti.txt"));
    r.env().VersioneWeb.clear();
    Libreria::ControlloVersioneWeb();
    EXPECT_FALSE(QFile::exists(r.percorso("argomenti.txt")));
    EXPECT_EQ(r.env().VersioneWeb, "");
}
