// The codes the transmission file carries that do not depend on the file
// being made: the institute's qualification codes and their list, the
// comuni's land-registry codes from "Faq.mdb", the causes of cessation.
// Part of the ProduzioneDisco unit; the file's own lookups (qualification
// groups and cessation codes kept for one file) stay with the file.
#include "forms/ProduzioneDisco.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "lookup/GenHelpSel.h"
#include "staff/QualificaInpdap.h"

#include <QFile>

#include <sys/stat.h>

#include <map>
#include <memory>
#include <optional>

namespace ProduzioneDisco {

QString GruppoDiCodiceInpdap(const QString& codiceInpdap) { return QualificaInpdap::GruppoDiCodice(codiceInpdap); }

std::vector<std::pair<QString, QString>> CodiciInpdapNoti() { return QualificaInpdap::CodiciNoti(); }

void ElencoCodiciInpdap(Mask&) {
    // The program knows each code's group, not the institute's wording of
    // it: beside the group each line names the qualifications of this
    // archive that already carry the code, so the clerk sees which code the
    // office has used for which staff.
    std::map<QString, QStringList> inUso;
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    for (auto rs = db.OpenRecordset(QStringLiteral("SELECT StCode1, StDesc, CodiceInpdap FROM XTabQual ORDER BY StCode1")); !rs->Eof();
         rs->MoveNext()) {
        const QString descrizione = rs->Testo(QStringLiteral("StDesc")).trimmed();
        const QString qualifica = rs->Testo(QStringLiteral("StCode1")).trimmed();
        inUso[rs->Testo(QStringLiteral("CodiceInpdap")).trimmed()]
            << (descrizione.isEmpty() ? qualifica : qualifica + QLatin1Char(' ') + descrizione);
    }
    DatiGenHelp dati;
    dati.Title = QStringLiteral("Codici INPDAP delle qualifiche");
    dati.Head = QStringLiteral(" Codice   Gruppo   Qualifiche dell'archivio con questo codice");
    std::unique_ptr<Dao::Recordset> righe;
    GenHelpSel::IniziaGenHelp(righe, dati, GenHelpSel::IdElenco, QVariant(QString(QLatin1String(""))));
    int gruppo = 0;
    QString ultimo;
    for (const auto& [codice, nome] : CodiciInpdapNoti()) {
        // One band per group.
        if (nome != ultimo) ++gruppo;
        ultimo = nome;
        const auto usato = inUso.find(codice);
        dati.Desc = QStringLiteral(" ") + codice + QStringLiteral("   ") + nome +
                    (usato == inUso.end() ? QString() : QStringLiteral("   ") + usato->second.join(QStringLiteral(", ")));
        dati.Ret_val = codice;
        dati.NumeroGruppo = gruppo;
        GenHelpSel::AggiungiRigaGenHelp(righe, dati);
    }
    GenHelpSel::MostraGenHelp(dati);
}

namespace {

// The making of a file in progress, if any.
ComuniDelFile*& comuniInUso() {
    static ComuniDelFile* attivo = nullptr;
    return attivo;
}

// The salary procedure's copy, when installed, is the one the suite keeps
// up to date; the program's own copy stands in otherwise.
QString PercorsoComuni() {
    const QString radice = Ambiente::Corrente().RootPath;
    const QString faq = Libreria::RisolviPercorso(radice + QStringLiteral("/PrgPax/PEF/Faq.mdb"));
    if (Libreria::EsisteFile(faq)) return faq;
    return Libreria::RisolviPercorso(radice + QStringLiteral("/PrgLIQ/PEF/Faq.mdb"));
}

std::unique_ptr<Dao::Database> ApriComuni(const QString& faq) {
    Dao::ModoApertura modo;
    modo.soloLettura = true;
    return Dao::Database::ApriSQLite(faq, modo);
}

// Which file a path holds now: a copy put over it, or the same file
// written again, is another.
struct IdentitaFile {
    dev_t dispositivo = 0;
    ino_t nodo = 0;
    off_t dimensione = 0;
    qint64 modificaNs = 0;
    bool operator==(const IdentitaFile&) const = default;
};

std::optional<IdentitaFile> identitaFile(const QString& percorso) {
    struct stat st {};
    if (::stat(QFile::encodeName(percorso).constData(), &st) != 0) return std::nullopt;
    return IdentitaFile{st.st_dev, st.st_ino, st.st_size, static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The comuni of "Faq.mdb" by the upper-cased name, read once for as long as
// the archive stays the same file: some 8,000 rows, which every
// transmission file asks for.
std::shared_ptr<const ComuniDelFile::Codici> comuniDiFaq() {
    static QString percorsoLetto;
    static IdentitaFile identitaLetta;
    static std::shared_ptr<const ComuniDelFile::Codici> letti;
    const QString faq = PercorsoComuni();
    const std::optional<IdentitaFile> identita = identitaFile(faq);
    if (letti && identita && faq == percorsoLetto && *identita == identitaLetta) return letti;
    auto codici = std::make_shared<ComuniDelFile::Codici>();
    auto db = ApriComuni(faq);
    // Names compared as the archive's UCASE compares them, so accented
    // capitals match too ("AGLIÈ" is "Agliè"); the first row of a name is
    // the one a scan in row order finds.
    db->Scorri(QStringLiteral("SELECT Comune, ISTAT FROM Addizionali ORDER BY rowid"), {}, [&](const std::vector<QVariant>& r) {
        if (Dao::IsNull(r[0])) return;
        codici->emplace(Dao::TestoDi(r[0]).toUpper(), Dao::TestoDi(r[1]));
    });
    db->Close();
    letti = std::move(codici);
    percorsoLetto = identita ? faq : QString();
    if (identita) identitaLetta = *identita;
    return letti;
}

}  // namespace

ComuniDelFile::ComuniDelFile() : esterno_(comuniInUso()) { comuniInUso() = this; }

ComuniDelFile::~ComuniDelFile() { comuniInUso() = esterno_; }

QString ComuniDelFile::Codice(const QString& comune) {
    if (comune.trimmed().isEmpty()) return QString();
    if (!codici_) codici_ = comuniDiFaq();
    // The name as people type it (trimmed, short forms), on the same key.
    const auto trovato = codici_->find(Libreria::ChiaveComune(comune));
    return trovato == codici_->end() ? QString() : trovato->second;
}

QString CodiceIstatComune(const QString& comune) {
    if (comune.trimmed().isEmpty()) return QString();
    if (ComuniDelFile* comuni = comuniInUso()) return comuni->Codice(comune);
    auto db = ApriComuni(PercorsoComuni());
    // The suite's archives compare names without regard to case, accented
    // capitals included ("AGLIÈ" is "Agliè").
    QString codice;
    {
        auto rs = db->OpenSnapshot(
            QStringLiteral("SELECT ISTAT FROM Addizionali WHERE UCASE(Comune) = UCASE(?) ORDER BY rowid"),
            {Libreria::NomeComuneUfficiale(comune)});
        if (!rs->Eof()) codice = rs->Testo(QStringLiteral("ISTAT"));
    }
    db->Close();
    return codice;
}

QString CodiceDiCausa(const QString& causa) {
    static const struct {
        const char* causa;
        const char* codice;
    } codici[] = {{"A", "003"}, {"B", "002"}, {"C", "006"}, {"D", "012"}, {"E", "014"}, {"F", "001"}, {"G", "001"}};
    for (const auto& c : codici)
        if (causa == QLatin1String(c.causa)) return QString::fromLatin1(c.codice);
    return QStringLiteral("003");
}

}  // namespace ProduzioneDisco
