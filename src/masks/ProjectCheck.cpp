/*
 * Walks every mask of a project and collects one readable line for each problem it finds, each
 * line prefixed with the mask it belongs to. A single Verifica carries the state of the walk: the
 * project, the optional database, the current prefix dove_ and the growing list errori_. For each
 * mask, maschera checks the header, levels, labels and buttons, then each field through campo,
 * then movimenti and query. Each check only appends to the list, so one bad item never stops the
 * rest of the walk. The database checks on tables, columns and the query's run happen only when a
 * database is given.
 */
#include "masks/ProjectCheck.h"

#include "masks/Customs.h"
#include "masks/Mask.h"
#include "platform/Dao.h"

#include <QRegularExpression>
#include <QSet>

#include <set>
#include <utility>

namespace ProjectCheck {

namespace {

class Verifica {
public:
    Verifica(const MaskLibrary::MaskProject& p, Dao::Database* db) : p_(p), db_(db) {}

    QStringList esegui() {
        QSet<QString> nomiMaschere;
        for (const auto& [numero, m] : p_.Masks()) {
            // dove_ is reset at the start of each mask, so every line errore appends from here on
            // names the mask being walked.
            dove_ = QStringLiteral("maschera %1 (%2)").arg(numero).arg(m.Header.Name.trimmed());
            const QString nome = m.Header.Name.trimmed().toUpper();
            // Names are compared trimmed and upper-cased, so "Clienti" and " CLIENTI" collide. An
            // empty name always takes this branch, so a second nameless mask is reported as
            // nameless, never as a repeat.
            if (nome.isEmpty()) errore(QStringLiteral("senza nome"));
            else if (nomiMaschere.contains(nome)) errore(QStringLiteral("nome gia' usato da un'altra maschera"));
            // Inserting after the test flags only the later holders of a name, never the first.
            nomiMaschere.insert(nome);
            maschera(m);
        }
        return errori_;
    }

private:
    void errore(const QString& t) { errori_ << dove_ + QStringLiteral(": ") + t; }

    // Code 0 means "no action" and passes. Any other code must be known to Customs::AzioneNota;
    // dove names the slot after the mask prefix.
    void azione(int codice, const QString& dove) {
        if (codice != 0 && !Customs::AzioneNota(codice)) {
            errore(QStringLiteral("%1: azione %2 sconosciuta al dispatcher").arg(dove).arg(codice));
        }
    }

    // Without a database every table counts as absent; otherwise an empty catalogue name means the
    // table is missing.
    bool tabella(const QString& nome) { return db_ && !db_->NomeCatalogo(nome).isEmpty(); }

    // Looks the columns up under the catalogue name and matches them case-insensitively; it is
    // false whenever the table itself is missing.
    bool colonna(const QString& t, const QString& c) {
        if (!tabella(t)) return false;
        for (const Dao::InfoColonna& i : db_->Colonne(db_->NomeCatalogo(t))) {
            if (i.nome.compare(c, Qt::CaseInsensitive) == 0) return true;
        }
        return false;
    }

    void maschera(const MaskLibrary::MaskDefinition& m) {
        const MaskLibrary::MaskHeader& h = m.Header;
        if (h.PageCount < 1) errore(QStringLiteral("nessuna pagina"));
        if (h.LevelCount < 1) errore(QStringLiteral("nessun livello"));
        // The upper bound is max(1, PageCount), so a mask with no pages and TabRows 1 is reported
        // only as "nessuna pagina". With 3 pages, TabRows may be 1..3.
        if (h.TabRows < 1 || h.TabRows > std::max(1, h.PageCount)) errore(QStringLiteral("TabRows fuori da 1..pagine"));
        azione(h.OnLoad, QStringLiteral("OnLoad"));
        azione(h.OnQueryUnload, QStringLiteral("OnQueryUnload"));
        azione(h.OnActivate, QStringLiteral("OnActivate"));
        azione(h.OnPageUp, QStringLiteral("OnPageUp"));
        azione(h.OnPageDown, QStringLiteral("OnPageDown"));

        // Levels are numbered from 1 in the messages but stored from index 0.
        for (int l = 1; l <= static_cast<int>(m.Levels.size()); ++l) {
            const MaskLibrary::LevelTag& lt = m.Levels[static_cast<size_t>(l - 1)];
            const QString dove = QStringLiteral("livello %1").arg(l);
            azione(lt.OnEnter, dove + QStringLiteral(" OnEnter"));
            for (int k = 0; k < MaskLibrary::FunctionKeyTypes; ++k) {
                azione(lt.FKAction[static_cast<size_t>(k)], dove + QStringLiteral(" tasto ") + MaskLibrary::KeyTypeNames().at(k));
                // RowButton 0 means no button; any other value, negatives included, must be a
                // 1-based index into Buttons.
                const int pulsante = lt.FKRowButton[static_cast<size_t>(k)];
                if (pulsante != 0 && (pulsante < 1 || pulsante > static_cast<int>(m.Buttons.size())))
                    errore(dove + QStringLiteral(" tasto ") + MaskLibrary::KeyTypeNames().at(k) + QStringLiteral(": RowButton senza pulsante"));
            }
            // A positive FKBar names a bar of the project, whose key count must equal FKCount.
            // Label widths are checked only when the bar exists and matches.
            if (lt.FKBar > 0) {
                const auto* barra = p_.Bar(lt.FKBar);
                if (!barra || static_cast<int>(barra->size()) != lt.FKCount) errore(dove + QStringLiteral(": barra dei tasti errata"));
                else {
                    for (const auto& t : *barra) {
                        if (t.LabelWidth <= 0) errore(dove + QStringLiteral(": etichetta di tasto senza larghezza"));
                    }
                }
            }
        }

        QSet<QString> nomiCampi, nomiEtichette;
        // Every label's page is checked, but only named labels join the duplicate check.
        for (const auto& l : m.Labels) {
            if (l.Page < 1 || l.Page > h.PageCount) errore(QStringLiteral("etichetta \"%1\" su una pagina inesistente").arg(l.Caption));
            const QString n = l.Name.trimmed().toUpper();
            if (n.isEmpty()) continue;
            if (nomiEtichette.contains(n)) errore(QStringLiteral("etichetta %1 ripetuta").arg(l.Name));
            nomiEtichette.insert(n);
        }
        for (int b = 1; b <= static_cast<int>(m.Buttons.size()); ++b) {
            const auto& bt = m.Buttons[static_cast<size_t>(b - 1)];
            const QString dove = QStringLiteral("pulsante %1").arg(b);
            if (bt.Page < 1 || bt.Page > h.PageCount) errore(dove + QStringLiteral(": pagina inesistente"));
            // Buttons accept level 0, whereas fields need a level of 1..LevelCount.
            if (bt.Level < 0 || bt.Level > h.LevelCount) errore(dove + QStringLiteral(": livello inesistente"));
            azione(bt.Action, dove);
        }

        // nomiCampi is shared across the calls, so a repeated name is caught between any two
        // fields of the mask.
        for (int f = 1; f <= static_cast<int>(m.Fields.size()); ++f) campo(m, f, nomiCampi);
        movimenti(m);
        query(m);
    }

    void campo(const MaskLibrary::MaskDefinition& m, int f, QSet<QString>& nomi) {
        const MaskLibrary::StrTag& t = m.Fields[static_cast<size_t>(f - 1)];
        const QString dove = QStringLiteral("campo %1 (%2)").arg(f).arg(t.Name);
        const QString n = t.Name.trimmed().toUpper();
        if (!n.isEmpty()) {
            if (nomi.contains(n)) errore(dove + QStringLiteral(": nome ripetuto"));
            nomi.insert(n);
        }
        if (t.Page < 1 || t.Page > m.Header.PageCount) errore(dove + QStringLiteral(": pagina inesistente"));
        if (t.Level < 1 || t.Level > m.Header.LevelCount) errore(dove + QStringLiteral(": livello inesistente"));
        // The accepted ranges are FieldType 0..5, Required 0..2, HelpKind 0, 1 or 3 (so 2 is
        // rejected) and ControlIndex 1..FieldControlCount.
        if (t.FieldType < 0 || t.FieldType > 5) errore(dove + QStringLiteral(": tipo sconosciuto"));
        if (t.Required < 0 || t.Required > 2) errore(dove + QStringLiteral(": Required fuori da 0..2"));
        if (t.HelpKind != 0 && t.HelpKind != 1 && t.HelpKind != 3) errore(dove + QStringLiteral(": HelpKind fuori da 0, 1, 3"));
        if (t.ControlIndex < 1 || t.ControlIndex > m.Header.FieldControlCount) errore(dove + QStringLiteral(": casella inesistente"));
        for (const auto& [codice, nome] : {std::pair{t.OnEnter, "OnEnter"}, std::pair{t.OnHelp, "OnHelp"},
                                           std::pair{t.OnValidate, "OnValidate"}, std::pair{t.AfterValidate1, "AfterValidate1"},
                                           std::pair{t.AfterValidate2, "AfterValidate2"}}) {
            azione(codice, dove + QLatin1Char(' ') + QLatin1String(nome));
        }
        // HelpKind 3 needs an OnHelp action, and HelpKind 1 needs a lookup table.
        if (t.HelpKind == 3 && t.OnHelp == 0) errore(dove + QStringLiteral(": aiuto personalizzato senza azione"));
        const QString tab = t.LookupTable.trimmed();
        if (t.HelpKind == 1 && tab.isEmpty()) errore(dove + QStringLiteral(": ricerca senza tabella"));
        // Any named lookup table is checked, whatever the HelpKind: it must exist and have both
        // STCode1 and STDesc.
        if (!tab.isEmpty() && db_) {
            if (!tabella(tab)) errore(dove + QStringLiteral(": tabella di ricerca %1 assente dall'archivio modello").arg(tab));
            else if (!colonna(tab, QStringLiteral("STCode1")) || !colonna(tab, QStringLiteral("STDesc"))) {
                errore(dove + QStringLiteral(": la tabella %1 non ha STCode1 e STDesc").arg(tab));
            }
        }
        const QString etichetta = t.LinkedLabel.trimmed();
        if (!etichetta.isEmpty()) {
            bool ok = false;
            // A numeric LinkedLabel is a 1-based index into Labels, so "2" passes with two labels
            // while "0" never passes. Any other text must match a trimmed label name, ignoring
            // case.
            const int k = etichetta.toInt(&ok);
            const bool trovata = ok ? (k >= 1 && k <= static_cast<int>(m.Labels.size()))
                                    : std::any_of(m.Labels.begin(), m.Labels.end(), [&](const auto& l) {
                                          return l.Name.trimmed().compare(etichetta, Qt::CaseInsensitive) == 0;
                                      });
            if (!trovata) errore(dove + QStringLiteral(": etichetta collegata %1 inesistente").arg(etichetta));
        }
        const QString dv = t.DataVal.trimmed();
        if (t.Binding == 1) {
            // The text is split at its first dot: "Clienti.Nome" gives table "Clienti" and column
            // "Nome". The column is checked only with a database, but the mask must have a FROM
            // clause either way.
            const int punto = dv.indexOf(QLatin1Char('.'));
            if (punto < 0) {
                errore(dove + QStringLiteral(": DataVal \"%1\" non e' tabella.colonna").arg(dv));
            } else if (db_ && !colonna(dv.left(punto).trimmed(), dv.mid(punto + 1).trimmed())) {
                errore(dove + QStringLiteral(": colonna %1 assente dall'archivio modello").arg(dv));
            }
            if (m.SQLFrom.trimmed().isEmpty()) errore(dove + QStringLiteral(": legato a una colonna ma la maschera non ha query"));
        } else if (t.Binding == 0) {
            // A non-numeric DataVal converts to 0 through toInt and is checked as variable 0.
            if (!dv.isEmpty() && !Customs::VariabileNota(dv.toInt())) {
                errore(dove + QStringLiteral(": variabile %1 sconosciuta").arg(dv));
            }
        } else {
            errore(dove + QStringLiteral(": Binding fuori da 0..1"));
        }
    }

    // Movements must be sorted by page, then by level within a page. paginaPrima holds the last
    // page and livelloPrima the highest level seen on it. For example, (page 1, level 2) followed
    // by (1, 1) is out of order, while (1, 2) followed by (2, 1) is not.
    void movimenti(const MaskLibrary::MaskDefinition& m) {
        int paginaPrima = 0, livelloPrima = 0;
        std::set<std::tuple<int, int, int, int>> celle;
        std::set<int> caselle;
        std::set<int> pagine;
        for (size_t k = 0; k < m.Movements.size(); ++k) {
            const MaskLibrary::MovementTag& mv = m.Movements[k];
            const QString dove = QStringLiteral("movimento %1").arg(k + 1);
            if (mv.Page < paginaPrima || (mv.Page == paginaPrima && mv.Level < livelloPrima)) {
                errore(dove + QStringLiteral(": fuori ordine (pagina, livello)"));
            }
            // The reset comes after the order test, so the test still compares against the
            // previous movement.
            if (mv.Page != paginaPrima) livelloPrima = 0;
            paginaPrima = mv.Page;
            livelloPrima = std::max(livelloPrima, mv.Level);
            pagine.insert(mv.Page);
            if (mv.Kind != QLatin1String("StrField")) errore(dove + QStringLiteral(": tipo di controllo %1").arg(mv.Kind));
            if (mv.Row < 1 || mv.Column < 1) errore(dove + QStringLiteral(": riga e colonna partono da 1"));
            // A cell (page, level, row, column) may appear once; a control index may appear once
            // in the whole mask.
            if (!celle.insert({mv.Page, mv.Level, mv.Row, mv.Column}).second) errore(dove + QStringLiteral(": cella ripetuta"));
            if (!caselle.insert(mv.ControlIndex).second) errore(dove + QStringLiteral(": casella ripetuta"));
            // The first field with the same control index must exist and sit on the same page and
            // level.
            const auto it = std::find_if(m.Fields.begin(), m.Fields.end(),
                                         [&](const auto& f) { return f.ControlIndex == mv.ControlIndex; });
            if (it == m.Fields.end()) errore(dove + QStringLiteral(": nessun campo in quella casella"));
            else if (it->Page != mv.Page || it->Level != mv.Level) errore(dove + QStringLiteral(": pagina o livello diversi dal campo"));
        }
        if (!pagine.empty()) {
            // Each page from 1 up to the highest page with movements must have some. With
            // movements on pages 1 and 3, page 2 is reported.
            for (int p = 1; p <= *pagine.rbegin(); ++p) {
                if (!pagine.count(p)) errore(QStringLiteral("la pagina %1 non ha movimenti ma una pagina dopo ne ha").arg(p));
            }
        }
        // A column of a row that comes after a gap is never reached.
        for (const auto& [p, l, r, c] : celle) {
            // For example, cell (2,3) with no (2,2) on the same page and level is reported; column
            // 1 never is.
            if (c > 1 && !celle.count({p, l, r, c - 1})) {
                errore(QStringLiteral("pagina %1 livello %2: la cella (%3,%4) segue un buco e non si raggiunge").arg(p).arg(l).arg(r).arg(c));
            }
        }
    }

    void query(const MaskLibrary::MaskDefinition& m) {
        const int campi = static_cast<int>(m.Fields.size());
        bool tokenBuoni = true;
        // The callback only validates field numbers (1..Fields.size()) and returns an empty value.
        // Because it runs before the database test below, bad field references are reported even
        // without a database.
        const Mask::ExpandedQuery e = Mask::ExpandTokens(m.SQLWhere, [&](int campo, bool) {
            if (campo < 1 || campo > campi) {
                errore(QStringLiteral("la condizione cita il campo %1, che non esiste").arg(campo));
                tokenBuoni = false;
            }
            return QVariant();
        });
        if (m.SQLFrom.trimmed().isEmpty() || m.SQLSelect.trimmed().isEmpty() || !db_ || !tokenBuoni) return;
        // The statement must run on the template archive as it stands.
        QString sql = QStringLiteral("SELECT ") + m.SQLSelect + QStringLiteral(" FROM ") + m.SQLFrom;
        if (!e.sql.trimmed().isEmpty()) sql += QStringLiteral(" WHERE ") + e.sql;
        try {
            // The recordset is not kept: only whether opening it throws a DaoError matters.
            db_->OpenRecordset(sql, e.params);
        } catch (const Dao::DaoError& err) {
            errore(QStringLiteral("la query non si esegue sull'archivio modello: %1").arg(err.Description()));
        }
    }

    const MaskLibrary::MaskProject& p_;
    Dao::Database* db_;
    QString dove_;
    QStringList errori_;
};

}  // namespace

// Each call builds a fresh Verifica, so no errors carry over between projects.
QStringList Check(const MaskLibrary::MaskProject& project, Dao::Database* schema) {
    return Verifica(project, schema).esegui();
}

}  // namespace ProjectCheck
