// The server computer of the backup and restore tests: ComputerServerProva
// with the server's backup road installed, a medium for the sets, and the
// helpers that make, damage and read back sets and the server's rows.
#pragma once

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "maintenance/DiskService.h"
#include "maintenance/NewCopyForm.h"
#include "platform/Sistema.h"
#include "serverdb/CopiaServer.h"
#include "serverdb/PGLibreria.h"
#include "support/Registratore.h"
#include "ComputerServerProva.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace ServerCopiaProva {

using ServerProva::Conteggi;
using ServerProva::EsisteDatabase;

inline QByteArray Leggi(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void Scrivi(const QString& file, const QByteArray& dati) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(dati);
}

// Every row of every table of a server database, each value as text
// ("<NULL>" for NULL), rows in the order of their first column.
using Contenuto = std::map<std::string, std::vector<std::vector<std::string>>>;
inline Contenuto ContenutoDi(const QString& database) {
    auto c = ServerProva::Connetti(database);
    Contenuto t;
    const auto tabelle = c->Interroga(QStringLiteral(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' AND table_type = 'BASE TABLE'"));
    for (const auto& riga : tabelle.righe) {
        const QString nome = riga[0].toString();
        auto& righe = t[nome.toStdString()];
        for (const auto& r : c->Interroga(QStringLiteral("SELECT * FROM public.\"%1\" ORDER BY 1").arg(nome)).righe) {
            std::vector<std::string> v;
            for (const QVariant& x : r) v.push_back(x.isNull() ? "<NULL>" : x.toString().toStdString());
            righe.push_back(v);
        }
    }
    return t;
}

// What the program's own structure is made of, besides the rows: indexes,
// views, and no trigger or function of anybody else.
inline std::vector<std::string> StrutturaDi(const QString& database) {
    auto c = ServerProva::Connetti(database);
    std::vector<std::string> v;
    const char* domande[] = {
        "SELECT 'indice ' || tablename || ' ' || indexdef FROM pg_indexes WHERE schemaname = 'public'",
        "SELECT 'vista ' || viewname FROM pg_views WHERE schemaname = 'public'",
        "SELECT 'trigger ' || tgname FROM pg_trigger WHERE NOT tgisinternal",
        "SELECT 'funzione ' || p.proname FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = 'public'",
    };
    for (const char* d : domande)
        for (const auto& r : c->Interroga(QString::fromLatin1(d)).righe) v.push_back(r[0].toString().toStdString());
    std::sort(v.begin(), v.end());
    return v;
}

// Drives the backup-set window: "Continua" on the medium.
class Operatore {
public:
    explicit Operatore(QString radice) : radice_(std::move(radice)) {
        vecchia_ = NewCopyForm::ImpostaFinestra([this](NewCopyForm& f) { f.BtContinua_Click(radice_); });
    }
    ~Operatore() { NewCopyForm::ImpostaFinestra(vecchia_); }

private:
    QString radice_;
    NewCopyForm::Finestra vecchia_;
};

class ServerCopia : public ComputerServerProva {
protected:
    void SetUp() override {
        ComputerServerProva::SetUp();
        if (!pronto_ || HasFatalFailure()) return;
        vecchiForm_ = NewCopyForm::ImpostaServiziServer({});
        vecchiDisco_ = DiskService::ImpostaServizi({});
        CopiaServer::Registra();
        Library::WriteRegistryValue("LocalPC", "Backup", "PENDRIVE");
        proc = QDir(supporto.path()).filePath("varnelo/bck/PRGLIQ");
    }
    void TearDown() override {
        if (pronto_) {
            NewCopyForm::ImpostaServiziServer(vecchiForm_);
            DiskService::ImpostaServizi(vecchiDisco_);
            CopiaServer::ImpostaGuasto({});
        }
        ComputerServerProva::TearDown();
    }
    // A backup set of the server through the service page's backup.
    QString Backup() {
        Operatore op(supporto.path());
        DiskService::Compress();
        const QStringList set = NewCopyForm::CheckBackupDir(proc);
        return set.isEmpty() ? QString() : QDir(proc).filePath(set.last());
    }
    // The server's rows changed after the backup: the restore must undo it.
    static void CambiaDati() {
        auto c = ServerProva::Connetti("PRGPAX");
        c->Esegui("DELETE FROM \"TGenerica\" WHERE stcode1 LIKE 'K1%'");
        c->Esegui("INSERT INTO \"Anagrafe\" (codice, cognome) VALUES (99, 'NUOVO')");
    }
    // A restore through the service page's road, the question answered
    // Yes. The road answers True (the program must end) exactly when it
    // said the restore was done; after any other ending the program goes
    // on, the procedure's tables linked.
    bool Ripristina() {
        Operatore op(supporto.path());
        reg.messaggi.clear();
        reg.Rispondi(Sistema::Risposta::Si);
        const bool fatto = DiskService::RipristinoDataBasePostGre();
        reg.Rispondi(Sistema::Risposta::OK);
        const bool detto = !reg.messaggi.empty() && reg.messaggi.back().testo.startsWith("Ripristino eseguito");
        EXPECT_EQ(fatto, detto) << Diagnosi();
        if (!fatto) {
            EXPECT_TRUE(radice.env().UserDB) << "the program goes on";
        }
        return fatto;
    }
    // The questions the last restore asked.
    std::vector<Sistema::Messaggio> Domande() const {
        std::vector<Sistema::Messaggio> d;
        for (const auto& m : reg.messaggi)
            if (m.pulsanti != Sistema::Pulsanti::OK) d.push_back(m);
        return d;
    }
    QString UltimoMessaggio() const { return reg.messaggi.empty() ? QString() : reg.messaggi.back().testo; }
    // The set's compressed dump replaced by `dump`, HEADER vouching for it.
    void SostituisciDump(const QString& set, const QByteArray& dump) {
        const QString vrz = QDir(set).filePath("ArkPaxo.DMP.vrz");
        const QString chiaro = radice.percorso("chiaro.dmp");
        Scrivi(chiaro, dump);
        ASSERT_TRUE(NewCopyForm::Comprimi(chiaro, vrz));
        Rivendica(set);
    }
    static void Rivendica(const QString& set) {
        const QString vrz = QDir(set).filePath("ArkPaxo.DMP.vrz");
        const QString header = QDir(set).filePath("HEADER");
        NewCopyForm::AddToINI("BCK", "SIZE", QString::number(QFileInfo(vrz).size()), header);
        NewCopyForm::AddToINI("BCK", "SHA256", QCryptographicHash::hash(Leggi(vrz), QCryptographicHash::Sha256).toHex(), header);
    }
    QByteArray DumpDelSet(const QString& set) {
        const QString chiaro = radice.percorso("letto.dmp");
        EXPECT_TRUE(NewCopyForm::Decomprimi(QDir(set).filePath("ArkPaxo.DMP.vrz"), chiaro));
        return Leggi(chiaro);
    }
    // The dump with `testo` put in before pg_dump's closing line.
    static QByteArray ConAggiunta(const QByteArray& dump, const QByteArray& testo) {
        const qsizetype fine = dump.indexOf("--\n-- PostgreSQL database dump complete");
        EXPECT_GT(fine, 0);
        return QByteArray(dump).insert(fine, testo);
    }
    // What the operator was told and the operations log, for a failure's message.
    std::string Diagnosi() {
        QString d;
        for (const auto& m : reg.messaggi) d += "[" + m.testo + "] ";
        d += "\n" + QString::fromUtf8(Leggi(PGLibreria::FileLog()));
        return d.toStdString();
    }
    // Linked tables answer again after the restore left things as they were.
    qint64 RigheCollegate() {
        return radice.env().UserDB->Scalare("SELECT count(*) FROM TGenerica").toLongLong();
    }
    // After a restore refused or failed: the procedure database with the
    // rows it had, no scratch database or old copy left, no lock, and the
    // linked tables answering again.
    void ComeEra(const std::map<std::string, qint64>& righe) {
        EXPECT_EQ(Conteggi("PRGPAX"), righe);
        EXPECT_FALSE(EsisteDatabase("RSTPRGPAX"));
        EXPECT_EQ(Conservati(), conservati);
        EXPECT_EQ(RigheTotale(), 0);
        ASSERT_TRUE(radice.env().UserDB);
        EXPECT_EQ(RigheCollegate(), righe.at("TGenerica"));
    }
    // The restore was refused before the server was touched, and said why.
    void Rifiutata(const QString& motivo) {
        EXPECT_TRUE(UltimoMessaggio().startsWith("La copia di sicurezza non può essere ripristinata: ")) << Diagnosi();
        EXPECT_TRUE(UltimoMessaggio().contains(motivo)) << UltimoMessaggio().toStdString();
        EXPECT_TRUE(UltimoMessaggio().endsWith("Il database del server non è stato modificato."));
    }

    Registratore reg;   // answers OK; Yes to a restore's question
    QStringList conservati;   // the databases earlier restores kept
    QTemporaryDir supporto;
    QString proc;
    NewCopyForm::ServiziServer vecchiForm_;
    DiskService::Servizi vecchiDisco_;
};

}  // namespace ServerCopiaProva
