#include "serverdb/EsameCopia.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "platform/Dao.h"
#include "serverdb/PGLibreria.h"
#include "serverdb/PGUpdateDB.h"

#include <QHash>
#include <QRegularExpression>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace EsameCopia {

namespace {

// The template's structure version, the one a set must have.
int versioneDelModello() {
    int db = 0, pr = 0;
    QString testo;
    PGUpdateDB::LeggiVersioniModello(db, pr, testo);
    return db;
}

// ---- The school a set is of

// The settings rows (TGenerica) that tell a school: those function 3
// writes in every mode, and the "Scuola." rows of an office that worked on
// a share before its server (its set-up carried them over). Keys compared
// as the template does, without regard to case.
class ScuolaDelSet {
public:
    void Riga(const QString& codice, const QString& valore) {
        const QString v = valore.trimmed();
        if (v.isEmpty()) return;
        const QString chiave = codice.trimmed().toLower();
        if (!valori_.contains(chiave)) valori_.insert(chiave, v);
    }

    // "name, address, comune (codice catastale X), codice meccanografico
    // X, ..." with what the set has; "" when it has none of them.
    QString Testo() const {
        QStringList parti;
        auto primo = [&](std::initializer_list<const char*> chiavi) {
            for (const char* c : chiavi) {
                const QString v = valori_.value(QString::fromLatin1(c).toLower());
                if (!v.isEmpty()) return v;
            }
            return QString();
        };
        auto aggiungi = [&](const QString& v, const QString& etichetta = QString()) {
            if (!v.isEmpty()) parti << (etichetta.isEmpty() ? v : etichetta + QLatin1Char(' ') + v);
        };
        aggiungi(primo({"NomeScuola", "Scuola.NomeScuola"}));
        aggiungi(primo({"ViaScuo35", "Scuola.IndirizzoScuola"}));
        const QString catasto = primo({"Catasto"});
        QString comune = catasto.isEmpty() ? QString() : Libreria::ComuneDiCodice(catasto);
        if (comune.isEmpty()) comune = primo({"Scuola.CittaScuola"});
        if (!catasto.isEmpty())
            comune = comune.isEmpty() ? QStringLiteral("codice catastale del comune ") + catasto
                                      : comune + QStringLiteral(" (codice catastale ") + catasto + QLatin1Char(')');
        aggiungi(comune);
        aggiungi(primo({"Scuola.Meccanografico"}), QStringLiteral("codice meccanografico"));
        aggiungi(primo({"Scuola.CodiceFiscale"}), QStringLiteral("codice fiscale"));
        aggiungi(primo({"Email"}), QStringLiteral("posta elettronica"));
        return parti.join(QStringLiteral(", "));
    }

private:
    QHash<QString, QString> valori_;
};

// ---- Rows the template's archive would not take

// The examples a line names, at most.
constexpr int kEsempi = 3;

// A key of the template (its primary key or a unique index) that the rows
// may not repeat. A row with no value in one of its columns repeats
// nothing, as both SQLite and the server read a unique index.
struct ChiaveDelModello {
    QString nome;                    // its columns as the template names them
    std::vector<int> colonne;        // into Tabella::colonne
    std::vector<bool> senzaMaiuscole;   // compared without regard to case
    std::unordered_set<std::string> visti;
    qint64 ripetute = 0;
    QStringList esempi;
};

// A column the template declares NOT NULL.
struct ValoreRichiesto {
    QString nome;
    int colonna = 0;
    qint64 mancanti = 0;
};

struct RegoleTabella {
    std::vector<ChiaveDelModello> chiavi;
    std::vector<ValoreRichiesto> richiesti;
};

// The keys and required values of each table of `struttura`, as the
// template declares them.
std::map<QString, RegoleTabella> regoleDelModello(const LetturaDump::Struttura& struttura) {
    std::map<QString, RegoleTabella> regole;
    auto modello = Libreria::ApriModello();
    for (const auto& [t, tab] : struttura) {
        if (t == QLatin1String(kDBInfo) || modello->NomeCatalogo(t).isEmpty()) continue;
        auto indice = [&tab](const QString& nome) {
            for (size_t k = 0; k < tab.colonne.size(); ++k)
                if (tab.colonne[k].nome == nome.toLower()) return static_cast<int>(k);
            return -1;
        };
        RegoleTabella r;
        const std::vector<Dao::InfoColonna> colonne = modello->Colonne(t);
        for (const Dao::InfoColonna& c : colonne) {
            const int k = indice(c.nome);
            if (c.nonNullo && !c.contatore && k >= 0) r.richiesti.push_back({c.nome, k});
        }
        for (const Dao::InfoIndice& i : modello->Indici(t)) {
            if (!i.unico && !i.primario) continue;
            ChiaveDelModello chiave;
            chiave.nome = i.colonne.join(QStringLiteral(", "));
            bool completa = !i.colonne.isEmpty();
            for (const QString& nome : i.colonne) {
                const int k = indice(nome);
                if (k < 0) completa = false;
                bool nocase = false;
                for (const Dao::InfoColonna& c : colonne)
                    if (c.nome.compare(nome, Qt::CaseInsensitive) == 0)
                        nocase = c.collazione.compare(QLatin1String("NOCASE"), Qt::CaseInsensitive) == 0;
                chiave.colonne.push_back(k);
                chiave.senzaMaiuscole.push_back(nocase);
            }
            if (completa) r.chiavi.push_back(std::move(chiave));
        }
        if (!r.chiavi.empty() || !r.richiesti.empty()) regole.emplace(t, std::move(r));
    }
    modello->Close();
    return regole;
}

// Follows the rows of one COPY block against its table's rules.
class ControlloRighe {
public:
    explicit ControlloRighe(std::map<QString, RegoleTabella> regole) : regole_(std::move(regole)) {}

    void Inizio(const LetturaDump::Blocco& b) {
        const auto it = regole_.find(b.tabella->nome);
        corrente_ = it == regole_.end() ? nullptr : &it->second;
        posizione_.assign(b.tabella->colonne.size(), -1);
        for (size_t k = 0; k < b.colonne.size(); ++k) posizione_[static_cast<size_t>(b.colonne[k])] = static_cast<int>(k);
    }

    void Riga(const std::vector<LetturaDump::Testo>& v) {
        if (!corrente_) return;
        for (ValoreRichiesto& r : corrente_->richiesti) {
            const int p = posizione_[static_cast<size_t>(r.colonna)];
            if (p >= 0 && v[static_cast<size_t>(p)].nullo) ++r.mancanti;
        }
        for (ChiaveDelModello& c : corrente_->chiavi) {
            std::string chiave;
            bool nulla = false;
            for (size_t k = 0; k < c.colonne.size(); ++k) {
                const int p = posizione_[static_cast<size_t>(c.colonne[k])];
                nulla = p < 0 || v[static_cast<size_t>(p)].nullo;
                if (nulla) break;
                const QByteArrayView x = v[static_cast<size_t>(p)].testo;
                if (c.senzaMaiuscole[k]) {
                    const QByteArray minuscolo = QString::fromUtf8(x).toLower().toUtf8();
                    chiave.append(minuscolo.constData(), static_cast<size_t>(minuscolo.size()));
                } else {
                    chiave.append(x.data(), static_cast<size_t>(x.size()));
                }
                chiave.push_back('\x1f');
            }
            if (nulla || c.visti.insert(std::move(chiave)).second) continue;
            ++c.ripetute;
            if (c.esempi.size() >= kEsempi) continue;
            // The example's text is made only for a key that repeats.
            QStringList testo;
            for (const int colonna : c.colonne)
                testo << QString::fromUtf8(v[static_cast<size_t>(posizione_[static_cast<size_t>(colonna)])].testo);
            const QString esempio = testo.join(QStringLiteral(", "));
            if (!c.esempi.contains(esempio)) c.esempi << esempio;
        }
    }

    // One line for each rule some rows break.
    QStringList Righe() const {
        QStringList righe;
        auto righeDi = [](qint64 n) { return n == 1 ? QStringLiteral("1 riga") : QStringLiteral("%1 righe").arg(n); };
        for (const auto& [t, r] : regole_) {
            for (const ValoreRichiesto& v : r.richiesti)
                if (v.mancanti > 0) righe << QStringLiteral("tabella %1: %2 senza %3").arg(t, righeDi(v.mancanti), v.nome);
            for (const ChiaveDelModello& c : r.chiavi)
                if (c.ripetute > 0)
                    righe << QStringLiteral("tabella %1: %2 %3 un %4 già presente (%5)")
                                 .arg(t, righeDi(c.ripetute), c.ripetute == 1 ? QStringLiteral("ripete") : QStringLiteral("ripetono"),
                                      c.nome, c.esempi.join(QStringLiteral("; ")) +
                                                  (c.ripetute > c.esempi.size() ? QStringLiteral("; ...") : QString()));
        }
        return righe;
    }

private:
    std::map<QString, RegoleTabella> regole_;
    RegoleTabella* corrente_ = nullptr;
    std::vector<int> posizione_;   // each column of the table: its place in the block's rows, -1
};

}  // namespace

LetturaDump::Struttura StrutturaProcedura() {
    using LetturaDump::Valore;
    auto modello = Libreria::ApriModello();
    LetturaDump::Struttura s;
    for (const QString& t : modello->NomiTabelle()) {
        if (!PGLibreria::TabellaDaAllineare(t)) continue;
        const bool kounter = PGLibreria::TabellaConKounter(t);
        LetturaDump::Tabella tab{t, {{QStringLiteral("id"), Valore::Intero, 0, !kounter}, {QStringLiteral("lastupdate"), Valore::Data}}};
        for (const Dao::InfoColonna& c : modello->Colonne(t)) {
            LetturaDump::Colonna col{c.nome.toLower()};
            switch (c.tipo) {
            case Dao::TipoCampo::Byte:
            case Dao::TipoCampo::Integer:
            case Dao::TipoCampo::Long:
                col.valore = Valore::Intero;
                col.chiave = kounter && c.contatore && col.nome == QLatin1String("kounter");
                break;
            case Dao::TipoCampo::Currency:
            case Dao::TipoCampo::Single:
            case Dao::TipoCampo::Double: col.valore = Valore::Reale; break;
            case Dao::TipoCampo::Date:
                // The builder keeps a time column as its five characters.
                if (col.nome == QLatin1String("xtime")) col.lunghezza = 5;
                else col.valore = Valore::Data;
                break;
            case Dao::TipoCampo::Text: col.lunghezza = c.dimensione > 0 ? c.dimensione : 255; break;
            case Dao::TipoCampo::Memo: col.lunghezza = 8192; break;
            // No server column: a set that has one is refused.
            case Dao::TipoCampo::Boolean:
            case Dao::TipoCampo::Binary:
            case Dao::TipoCampo::LongBinary: continue;
            }
            tab.colonne.push_back(col);
        }
        s.emplace(t, std::move(tab));
    }
    modello->Close();
    // The server's DBInfo, as CreaTabellaDbInfo makes it.
    const QString dbInfo = QString::fromLatin1(kDBInfo);
    s.emplace(dbInfo, LetturaDump::Tabella{dbInfo,
                                           {{QStringLiteral("id"), Valore::Intero, 0, true},
                                            {QStringLiteral("lastupdate"), Valore::Data},
                                            {QStringLiteral("dbversion"), Valore::Intero}}});
    return s;
}

namespace {

// The old tables a structure update keeps on the server ("z" + table + "_"
// + version + "_" + ddMMyy "H" hhmmss): a set may hold them; their rows are
// left in the set, not restored. `s` must outlive the function.
std::function<bool(const QString&)> tabellaArchiviata(const LetturaDump::Struttura& s) {
    return [&s](const QString& t) {
        static const QRegularExpression archivio(QStringLiteral("\\Az(.+)_\\d+_\\d{6}H\\d{6}\\z"));
        const auto m = archivio.match(t);
        return m.hasMatch() && s.count(m.captured(1)) > 0;
    };
}

}  // namespace

LetturaDump::Resoconto LeggiSet(const QString& dump, const LetturaDump::Struttura& struttura, Descrizione& descrizione,
                                const LetturaDump::Ricevente& carico) {
    std::set<qint64> versioni;
    ScuolaDelSet scuola;
    ControlloRighe controllo(regoleDelModello(struttura));
    // What the block being read is, so each row is looked at only as needed.
    enum class Genere { Versione, Impostazioni, Altro } genere = Genere::Altro;
    int versione = -1, codice = -1, valore = -1;   // their places in the block's rows
    LetturaDump::Ricevente r;
    r.inizio = [&](const LetturaDump::Blocco& b) {
        controllo.Inizio(b);
        if (carico.inizio) carico.inizio(b);
        const QString& t = b.tabella->nome;
        genere = t == QLatin1String(kDBInfo) ? Genere::Versione : t == QLatin1String("TGenerica") ? Genere::Impostazioni : Genere::Altro;
        versione = codice = valore = -1;
        for (size_t k = 0; k < b.colonne.size(); ++k) {
            const QString& c = b.tabella->colonne[static_cast<size_t>(b.colonne[k])].nome;
            if (c == QLatin1String("dbversion")) versione = static_cast<int>(k);
            else if (c == QLatin1String("stcode1")) codice = static_cast<int>(k);
            else if (c == QLatin1String("alpha")) valore = static_cast<int>(k);
        }
    };
    r.riga = carico.riga;
    r.fine = carico.fine;
    r.rigaTesto = [&](const LetturaDump::Blocco& b, const std::vector<LetturaDump::Testo>& v) {
        controllo.Riga(v);
        if (carico.rigaTesto) carico.rigaTesto(b, v);
        if (genere == Genere::Versione && versione >= 0 && !v[static_cast<size_t>(versione)].nullo) {
            versioni.insert(v[static_cast<size_t>(versione)].testo.toLongLong());
        } else if (genere == Genere::Impostazioni && codice >= 0 && valore >= 0 && !v[static_cast<size_t>(codice)].nullo &&
                   !v[static_cast<size_t>(valore)].nullo) {
            scuola.Riga(QString::fromUtf8(v[static_cast<size_t>(codice)].testo), QString::fromUtf8(v[static_cast<size_t>(valore)].testo));
        }
    };
    LetturaDump::Resoconto letto = LetturaDump::Leggi(dump, struttura, r, tabellaArchiviata(struttura));
    QStringList senzaRighe, senzaColonne;
    for (const auto& [t, tab] : struttura)
        if (!letto.righe.count(t)) senzaRighe << t;
    for (const auto& [t, colonne] : letto.colonneMancanti) {
        QStringList c;
        for (const QString& n : colonne) c << n;
        senzaColonne << QStringLiteral("%1 (%2)").arg(t, c.join(QStringLiteral(", ")));
    }
    if (!senzaRighe.isEmpty())
        throw LetturaDump::Rifiuto(QStringLiteral("è incompleta: mancano le tabelle %1").arg(senzaRighe.join(QStringLiteral(", "))), 0);
    if (!senzaColonne.isEmpty())
        throw LetturaDump::Rifiuto(
            QStringLiteral("è incompleta: mancano colonne nelle tabelle %1").arg(senzaColonne.join(QStringLiteral("; "))), 0);
    const int modello = versioneDelModello();
    if (versioni.empty())
        throw LetturaDump::Rifiuto(QStringLiteral("non dice di quale versione dell'archivio è (nessuna riga in DBInfo)"), 0);
    if (versioni.size() > 1) {
        QStringList v;
        for (const qint64 n : versioni) v << QString::number(n);
        throw LetturaDump::Rifiuto(QStringLiteral("dice più versioni dell'archivio (%1)").arg(v.join(QStringLiteral(", "))), 0);
    }
    if (*versioni.begin() != modello)
        throw LetturaDump::Rifiuto(QStringLiteral("è della versione %1 dell'archivio, mentre il programma usa la versione %2")
                                       .arg(*versioni.begin())
                                       .arg(modello),
                                   0);
    descrizione.versione = modello;
    descrizione.scuola = scuola.Testo();
    descrizione.righeFuoriRegola = controllo.Righe();
    return letto;
}

}  // namespace EsameCopia
