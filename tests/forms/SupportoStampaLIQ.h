// Test support for the settlement form: a run with the sample salary
// archive, the shipped template "LIQ.bmd" in the print-template folder, a
// strict form engine (a write to a name the template lacks, or spells
// otherwise, fails), the staff record's values as a table, and readers of
// what the form holds page by page.
#pragma once

#include "calc/Preparazione.h"
#include "fixtures/ArchivioCampione.h"
#include "forms/StampaLIQ.h"
#include "frame/SupportoStampa.h"
#include "platform/ModuloBMD.h"
#include "staff/DataTesto.h"
#include "staff/EstrazioneLIQ.h"
#include "staff/GESAR.h"
#include "staff/TabellaLIQ.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using ValoriPagina = std::map<QString, QString>;

// The field names of each page of the shipped template.
inline std::vector<QStringList> CampiDelModello() {
    QFile f(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/LIQ.bmd"));
    std::vector<QStringList> pagine;
    if (!f.open(QIODevice::ReadOnly)) return pagine;
    const QJsonArray p = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("pagine")).toArray();
    for (const QJsonValue& v : p) {
        QStringList nomi;
        for (const QJsonValue& c : v.toObject().value(QStringLiteral("campi")).toArray())
            nomi << c.toObject().value(QStringLiteral("nome")).toString();
        pagine.push_back(nomi);
    }
    return pagine;
}

class StampaLIQFixture : public ::testing::Test {
protected:
    void SetUp() override {
        archivi = std::make_unique<ArchivioCampione::Archivi>(stampa.radice);
        QFile::copy(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/LIQ.bmd"), env().CartellaPEF + QStringLiteral("LIQ.bmd"));
        DatiScuolaRecord& s = env().DatiScuola;
        s.Provincia = QStringLiteral("Pisa");
        s.SiglaProvincia = QStringLiteral("PI");
        s.CodiceINPDAP = QStringLiteral("5012345");
        modulo.ImpostaRigoroso(true);
        stampa.motore(QStringLiteral("PDF"));
        campi = CampiDelModello();
    }

    Ambiente& env() { return stampa.env(); }
    Dao::Database& utente() { return *env().UserDB; }
    Dao::Database& lavoro() { return *env().DatabaseLIQ; }
    const std::vector<Sistema::Messaggio>& messaggi() const { return stampa.registratore.messaggi; }

    // The staff record's values of a sample staff member, as its
    // confirmation hands them down.
    void Scheda(int kodip) {
        auto rs = utente().OpenRecordset(QStringLiteral("SELECT * FROM Anagrafe WHERE Codice = ?"), {kodip});
        ASSERT_FALSE(rs->Eof());
        auto t = [&](const char* c) { return rs->Testo(QString::fromLatin1(c)); };
        dati = {{"Kodip", QString::number(kodip)},
                {"Cognome", t("Cognome")},
                {"NomeX", t("Nome")},
                {"Nome", t("Cognome").trimmed() + ' ' + t("Nome")},
                {"Sesso", t("Sesso")},
                {"DataNascita", DataTesto::Italiana(DataTesto::Leggi(t("DataNascita")))},
                {"CittaNascita", t("CittaNascita")},
                {"ProvNascita", t("ProvNascita")},
                {"CodFis", t("CodiceFiscale")},
                {"IndRes", t("IndirizzoResidenza")},
                {"CitRes", t("CittaResidenza")},
                {"ProvRes", t("ProvinciaResidenza")},
                {"Qualifica", t("Qualifica")},
                {"Livello", t("Livello")},
                {"Pagamento", t("Pagamento")},
                {"NumeroConto", t("NumeroConto")},
                {"CAP", t("CapResidenza")},
                {"CESS", ""}, {"CESS1", ""}, {"G1", ""}, {"G2", ""}, {"H2", ""}, {"H3", ""}, {"H4", ""}};
        kodip_ = kodip;
    }

    // Sets one of the staff record's values.
    void Dato(const QString& chiave, const QString& valore) {
        for (auto& [k, v] : dati)
            if (k.compare(chiave, Qt::CaseInsensitive) == 0) {
                v = valore;
                return;
            }
        dati.emplace_back(chiave, valore);
    }

    // Extracts the sample staff member's service history and prepares one
    // of the settlements.
    void Prepara(int kodip, int numero) {
        Scheda(kodip);
        ArchivioCampione::ScriviRigheLavoro(lavoro(), kodip);
        EstrazioneLIQ::EstraiServizi(utente(), lavoro(), kodip, ArchivioCampione::Livello(kodip), ArchivioCampione::Qualifica(kodip));
        ASSERT_TRUE(Preparazione::RilevazioneDati(utente(), lavoro(), numero));
    }

    // The staff member in hand: the rows of his case carry his code.
    int Persona() const { return kodip_; }

    StampaLIQ::Contesto Contesto() {
        return StampaLIQ::Contesto{utente(), lavoro(), modulo, env().DatiScuola, env().CartellaPEF + QStringLiteral("LIQ.bmd"),
                                   kodip_, [this](const QString& k) {
                                       for (const auto& [chiave, valore] : dati)
                                           if (chiave.compare(k, Qt::CaseInsensitive) == 0) return valore;
                                       return QString();
                                   }};
    }

    // Loads the template, as the driver's first step does.
    StampaLIQ::Contesto Caricato() {
        EXPECT_TRUE(modulo.CaricaModello(env().CartellaPEF + QStringLiteral("LIQ.bmd")));
        return Contesto();
    }

    // What the form holds on one page (1-7): every field with a text.
    ValoriPagina Pagina(int n) const {
        ValoriPagina v;
        for (const QString& nome : campi.at(static_cast<size_t>(n - 1))) {
            const QString t = modulo.LeggiCampo(nome);
            if (!t.isEmpty()) v[nome] = t;
        }
        return v;
    }
    // The fields of a page whose names start with one of the prefixes.
    ValoriPagina Pagina(int n, const QStringList& prefissi) const {
        ValoriPagina v;
        for (const auto& [nome, testo] : Pagina(n))
            for (const QString& p : prefissi)
                if (nome.startsWith(p)) v[nome] = testo;
        return v;
    }

    void Modo(const QString& lettera) {
        utente().Execute(QStringLiteral("DELETE FROM TGenerica WHERE StCode1 = 'ModoLIQ'"));
        if (!lettera.isNull())
            utente().Execute(QStringLiteral("INSERT INTO TGenerica (StCode1, StDesc, Alpha) VALUES ('ModoLIQ', '(a) ModoLIQ', ?)"),
                             {lettera});
    }

    // Replaces the month summaries with rows of the given spans and values.
    struct Mese {
        const char* dal;
        const char* al;
        double kd1 = 1000, kd2 = 0, kd3 = 0, kd4 = 0;
        double ore = 18;
        int kb1 = 18;
        double kd6 = 0;
        QVariant s1 = QVariant();
    };
    void MesiRetr(int numero, const std::vector<Mese>& mesi) {
        lavoro().Execute(QStringLiteral("DELETE FROM LIQ WHERE TREK = 'Retr'"));
        for (const Mese& m : mesi)
            lavoro().Execute(QStringLiteral("INSERT INTO LIQ (FLIK, TREK, NumVox, DX1, DX2, Ore, KD1, KD2, KD3, KD4, KB1, KD6, S1) "
                                            "VALUES (3, 'Retr', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                             {numero, DataTesto::PerColonna(DataTesto::Leggi(QString::fromLatin1(m.dal))),
                              DataTesto::PerColonna(DataTesto::Leggi(QString::fromLatin1(m.al))), m.ore, m.kd1, m.kd2, m.kd3,
                              m.kd4, m.kb1, m.kd6, m.s1});
    }

    AmbienteStampa stampa;
    std::unique_ptr<ArchivioCampione::Archivi> archivi;
    ModuloBMD modulo;
    std::vector<std::pair<QString, QString>> dati;
    std::vector<QStringList> campi;

private:
    int kodip_ = 0;
};

inline QString Riempito(const QString& t, int larghezza) { return t.leftJustified(larghezza, QLatin1Char(' ')); }
