/*
 * Runs the lookup list behind the list window. Form_Load resets the flags, then VRE_PostLoad asks
 * the parent for the parameters through invia_ and starts the query. ApriQuery opens a display row
 * set and a full row set over the same FROM, WHERE and ORDER BY. It then sizes the columns and the
 * grid. The absolute current row is TopRow + CurRow: keys, clicks, the scroll bar and the search
 * box move it through RefreshDataGrid and RiempiPagina, which keep both row sets on that row. The
 * answer goes back to the parent through rispondi, or as an empty answer from Form_Unload when the
 * list is cancelled; inviato_ stops a second answer.
 */
#include "lookup/Help.h"

#include "platform/DaoDiretto.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Message names sent through invia_: the first asks the parent to fill a MaskData with the list's
// parameters, the second carries the answer.
const QString kSetParams = QStringLiteral("STDHelp_SetParams");
const QString kReturnCode = QStringLiteral("STDHelp_GetReturnCode");

// Rounds half away from zero, as std::lround does: 2.5 gives 3 and -2.5 gives -3.
int arrotonda(double x) { return static_cast<int>(std::lround(x)); }

// A number text read the way a number is typed: a sign, digits, one
// decimal separator ("," or "."). Anything else is no number.
std::optional<double> numeroDigitato(const QString& testo) {
    // Accepts "12", "-3,5", ".5" and "7."; rejects "1e3", "1.2.3", " 4" and the empty text.
    static const QRegularExpression numero(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    if (!numero.match(testo).hasMatch()) return std::nullopt;
    QString t = testo;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok) return std::nullopt;
    return v;
}

// The text as a LIKE pattern that matches it literally, with "\" as the
// escape character.
QString letterale(const QString& testo) {
    QString r;
    r.reserve(testo.size() + 4);
    for (QChar c : testo) {
        // Each escape-worthy character gets a backslash in front: "50%_a" becomes "50\%\_a".
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) r += QLatin1Char('\\');
        r += c;
    }
    return r;
}

// The comma-separated items of a list, each read as a whole number (an
// item that is no number counts 0).
std::vector<int> numeriDi(const QString& elenco) {
    std::vector<int> v;
    // An empty list still splits into one empty item, giving {0}. "20, 80" gives {20, 80} and
    // "33.6" gives {34}.
    for (const QString& voce : elenco.split(QLatin1Char(','))) {
        bool ok = false;
        const double x = voce.trimmed().toDouble(&ok);
        v.push_back(ok ? arrotonda(x) : 0);
    }
    return v;
}

}  // namespace

Help::Help(InviaAlGenitore invia) : invia_(std::move(invia)) {}

Help::~Help() = default;

// ===========================================================================
// Loading and the request
// ===========================================================================

void Help::Form_Load() {
    // Clears the state of any earlier opening, so the list starts open and unanswered.
    Cancelled = false;
    NoRows = false;
    Chiusa = false;
    inviato_ = false;
    dispostaProgetto();
}

void Help::dispostaProgetto() {
    // Starts from the default grid and scroll bar, then lays out from them before any query is
    // known.
    Grid = Griglia{};
    Scorrimento = Barra{};
    disponiOrizzontale();
    PosizionaPulsanti();
    LarghezzaFinestra = ContentWidth + 200;
    AltezzaFinestra = ContentHeight + 400;
}

void Help::VRE_PostLoad(int altezzaRigaBase) {
    // A base row height of zero or less falls back to the default.
    BaseRowHeight = altezzaRigaBase > 0 ? altezzaRigaBase : AltezzaRigaPredefinita;
    MaskData richiesta;
    // Without a callback, richiesta stays as it was constructed.
    if (invia_) invia_(kSetParams, QVariant(), &richiesta);
    try {
        // The database comes through the QVariant as a void pointer and is cast back.
        DBase = static_cast<Dao::Database*>(richiesta.Member(QStringLiteral("DBase")).value<void*>());
        QSelectDisplay = Dao::TestoDi(richiesta.Member(QStringLiteral("QSelectDisplay")));
        Perc = Dao::TestoDi(richiesta.Member(QStringLiteral("Perc")));
        QSelect = Dao::TestoDi(richiesta.Member(QStringLiteral("QSelect")));
        QFrom = Dao::TestoDi(richiesta.Member(QStringLiteral("QFrom")));
        QWhere = Dao::TestoDi(richiesta.Member(QStringLiteral("QWhere")));
        QOrder = Dao::TestoDi(richiesta.Member(QStringLiteral("QOrder")));
        ResultKey = static_cast<qint16>(Dao::InteroDi(richiesta.Member(QStringLiteral("ResultKey"))));
        SearchKey = static_cast<qint16>(Dao::InteroDi(richiesta.Member(QStringLiteral("SearchKey"))));
        Title = Dao::TestoDi(richiesta.Member(QStringLiteral("Title")));
        Align = Dao::TestoDi(richiesta.Member(QStringLiteral("Align")));
        const QString corrente = QStringLiteral("Current");
        // Current is optional. Exists is checked first so that its absence does not reach the
        // catch, which would drop DBase.
        Current = richiesta.Exists(corrente) ? Dao::TestoDi(richiesta.Member(corrente)) : QString();
    } catch (const MaskData::Error&) {
        // A parent that did not answer: nothing to show, and every way out
        // sends the empty answer.
        DBase = nullptr;
    }
    Caption = Title;
    // Start also runs when the catch has cleared DBase; ApriQuery then takes the empty path.
    Start();
}

void Help::Start() {
    // On failure ApriQuery has already emptied the grid and set Cancelled and NoRows.
    if (!ApriQuery()) return;
    LarghezzaFinestra = ContentWidth + 200;
    AltezzaFinestra = ContentHeight + 400;
    // The page is filled first, so VisibleRows is known before ApriSulValore uses it.
    RiempiPagina(0);
    AllineaRigaCorrente();
    SelezionaRigaGriglia(0);
    if (!Current.trimmed().isEmpty()) ApriSulValore(Current.trimmed());
}

void Help::ApriSulValore(const QString& valore) {
    if (ResultKey < 0 || ResultKey >= ColumnCount) return;
    int trovata = -1;
    // A linear scan that stops at the first match. It moves DisplayRows, which is why the position
    // is restored just below.
    for (int r = 0; r < RowCount && trovata < 0; ++r) {
        DisplayRows->SetAbsolutePosition(r);
        if (testoCella(DisplayRows->Campo(ResultKey)).compare(valore, Qt::CaseInsensitive) == 0) trovata = r;
    }
    // Not in the list: the first row stays current, as it was.
    DisplayRows->SetAbsolutePosition(TopRow + CurRow);
    // A match on row 0 needs nothing, since row 0 is already current.
    if (trovata <= 0) return;
    // Within the first page the row is highlighted where it stands; further
    // down the page scrolls until it is the lowest row that may be current,
    // with the rows before it above.
    if (trovata <= VisibleRows) {
        // With trovata 5 and VisibleRows 12, deltaRow 5 makes CurRow 5.
        RefreshDataGrid(0, trovata, false, 0);
    } else {
        // With trovata 30 and VisibleRows 12: absRow 19 gives TopRow 18 and CurRow 0. Then
        // deltaRow 12 gives CurRow 12, which is absolute row 30.
        RefreshDataGrid(0, 0, true, trovata - VisibleRows + 1);
        RefreshDataGrid(0, VisibleRows, false, 0);
    }
}

bool Help::ApriQuery() {
    // PageRows is reset on each opening, because a short result shrinks it below.
    PageRows = RighePagina;
    // Empties the grid, marks the list cancelled with no rows and disables OK. It returns false so
    // callers can write return vuoto().
    auto vuoto = [this] {
        Cancelled = true;
        NoRows = true;
        Grid.Righe = Grid.Colonne = 0;
        Grid.Testi.clear();
        Grid.AltezzeRighe.clear();
        Grid.LarghezzeColonne.clear();
        Grid.AllineaDestra.clear();
        BOkAbilitato = false;
        return false;
    };
    if (!DBase) return vuoto();

    // The table's name and both row sets are read in one read transaction:
    // the rows shown and the rows handed back are the same rows.
    const bool letta = Dao::InLettura(*DBase, [&] {
        // A plain table name comes from the mask project: it must be a table of
        // the archive, and goes into the statement quoted. A join is program
        // text and goes in as written.
        QString da = QFrom.trimmed();
        // A bare identifier counts as a table name; anything else (a join, a subquery) is used
        // verbatim.
        static const QRegularExpression identificatore(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        if (identificatore.match(da).hasMatch()) {
            const QString nome = DBase->NomeCatalogo(da);
            // A name missing from the catalog makes the transaction's result false, and the list
            // opens empty.
            if (nome.isEmpty()) return false;
            da = Dao::Database::Identificatore(nome);
        }
        FullSQL = QStringLiteral("Select ") + QSelect + QStringLiteral(" from ") + da;
        DisplaySQL = QStringLiteral("Select ") + QSelectDisplay + QStringLiteral(" from ") + da;
        if (!QWhere.trimmed().isEmpty()) {
            FullSQL += QStringLiteral(" where ") + QWhere;
            DisplaySQL += QStringLiteral(" where ") + QWhere;
        }
        if (!QOrder.trimmed().isEmpty()) {
            FullSQL += QStringLiteral(" ORDER BY ") + QOrder;
            DisplaySQL += QStringLiteral(" ORDER BY ") + QOrder;
        }
        // With no display columns given, the display set is the full statement.
        if (QSelectDisplay.trimmed().isEmpty()) DisplaySQL = FullSQL;

        // Both statements share FROM, WHERE and ORDER BY, so rows line up by position between the
        // two sets.
        DisplayRows = DBase->OpenRecordset(DisplaySQL);
        FullRows = DBase->OpenRecordset(FullSQL);
        return true;
    });
    if (!letta) return vuoto();
    if (DisplayRows->Vuoto()) return vuoto();

    NoRows = false;
    BOkAbilitato = true;
    ColumnCount = DisplayRows->FieldCount();
    DisplayRows->MoveLast();
    if (!FullRows->Vuoto()) FullRows->MoveLast();
    // With 2 columns or fewer, 40. With 3 columns, 70/1.5 = 46.67, which rounds to 47. With 4
    // columns, 35.
    MaxChars = ColumnCount <= 2 ? 40 : arrotonda(70.0 / (ColumnCount / 2.0));
    RowCount = DisplayRows->RecordCount();

    Scorrimento.Min = 0;
    // The scroll bar's value is the absolute row number, from 0 to RowCount-1.
    Scorrimento.Max = RowCount - 1;
    Scorrimento.Valore = 0;

    // The grid holds one row more than a page.
    Grid.Righe = PageRows + 1;
    Grid.Colonne = ColumnCount;
    Grid.Testi.assign(static_cast<size_t>(Grid.Righe), std::vector<QString>(static_cast<size_t>(ColumnCount)));
    Grid.AltezzeRighe.assign(static_cast<size_t>(Grid.Righe), BaseRowHeight);
    Grid.RigaSelezionata = -1;
    Grid.PrimaColonna = 0;
    ImpostaGriglia();

    // A result shorter than a page gets a grid as tall as its measured rows plus two base rows.
    if (RowCount < PageRows) {
        PageRows = RowCount + 3;
        Grid.Altezza = MisuraAltezzaElenco() + 2 * Grid.AltezzeRighe[0];
    } else {
        Grid.Altezza = RighePagina * Grid.AltezzeRighe[0];
    }
    Scorrimento.Altezza = Grid.Altezza;
    PosizionaPulsanti();

    CurRow = 0;
    TopRow = 0;
    SearchIsText = false;
    // Text, Memo and Date columns are searched as text; every other type is searched as a number.
    if (SearchKey >= 0 && SearchKey < ColumnCount) {
        const Dao::TipoCampo t = DisplayRows->TipoDelCampo(SearchKey);
        SearchIsText = t == Dao::TipoCampo::Text || t == Dao::TipoCampo::Memo || t == Dao::TipoCampo::Date;
    }
    return true;
}

void Help::ImpostaGriglia() {
    const int n = ColumnCount;
    QString percentuali = Perc;
    // The default shares are 20,80 for two columns, otherwise equal: three columns give
    // "33,33,33".
    if (percentuali.trimmed().isEmpty()) {
        if (n == 2) {
            percentuali = QStringLiteral("20,80");
        } else {
            QStringList v;
            for (int c = 0; c < n; ++c) v << QString::number(arrotonda(100.0 / n));
            percentuali = v.join(QLatin1Char(','));
        }
    }
    const std::vector<int> quote = numeriDi(percentuali);

    // The budget: the columns' declared sizes, none counted above MaxChars.
    std::vector<Dao::InfoColonna> colonne;
    // Declared sizes come from the row set's table. With no table, or on a DaoError, each column
    // counts MaxChars.
    if (!DisplayRows->Tabella().isEmpty()) {
        try {
            colonne = DBase->Colonne(DisplayRows->Tabella());
        } catch (const Dao::DaoError&) {
            colonne.clear();
        }
    }
    int caratteri = 0;
    for (int c = 0; c < n; ++c) {
        int dimensione = 0;
        for (const Dao::InfoColonna& i : colonne)
            if (i.nome.compare(DisplayRows->NomeCampo(c), Qt::CaseInsensitive) == 0) dimensione = i.dimensione;
        // With MaxChars 40, declared sizes 10 and 200 and a third column of unknown size, the
        // count is 10+40+40 = 90.
        caratteri += dimensione > 0 ? std::min(dimensione, MaxChars) : MaxChars;
    }
    // The budget is the width of caratteri+1 letters M, capped at LarghezzaMassima.
    const int budget = std::min(larghezzaTesto(QString(caratteri + 1, QLatin1Char('M'))), LarghezzaMassima);

    Grid.LarghezzeColonne.assign(static_cast<size_t>(n), 0);
    Grid.AllineaDestra.assign(static_cast<size_t>(n), false);
    const QStringList allineamenti = Align.isEmpty() ? QStringList() : Align.split(QLatin1Char(','));
    int totale = 0;
    for (int c = 0; c < n; ++c) {
        // Shares repeat in turn when there are fewer than the columns; the list is never empty.
        // With budget 3000 and 20,80 the widths are 600 and 2400.
        const int quota = quote[static_cast<size_t>(c) % quote.size()];
        Grid.LarghezzeColonne[static_cast<size_t>(c)] = arrotonda(quota / 100.0 * budget);
        totale += Grid.LarghezzeColonne[static_cast<size_t>(c)];
        // Align items also repeat in turn; "R" (any case) right-aligns a column and anything else
        // leaves it left.
        if (!allineamenti.isEmpty())
            Grid.AllineaDestra[static_cast<size_t>(c)] =
                allineamenti.at(c % allineamenti.size()).trimmed().compare(QLatin1String("R"), Qt::CaseInsensitive) == 0;
    }
    // When the columns fit the design width, the last one is narrowed and the grid keeps at least
    // LarghezzaMinima.
    if (LarghezzaGrigliaProgetto > totale) {
        if (n > 0) Grid.LarghezzeColonne.back() -= 98;
        Grid.Larghezza = std::max(totale, LarghezzaMinima);
    } else {
        // Wider than the window: the operator scrolls the columns.
        Grid.Larghezza = LarghezzaMassima - LarghezzaScorrimento;
    }
    disponiOrizzontale();
}

void Help::disponiOrizzontale() {
    // Each position follows the previous one: search box width from the grid, OK after the search
    // box, Cancel after OK, and the content width ends after Cancel.
    RicercaLarghezza = Grid.Larghezza + LarghezzaScorrimento - 3240;
    BOkSinistra = RicercaSinistra + RicercaLarghezza + 525;
    BCancelSinistra = BOkSinistra + LarghezzaPulsante + 165;
    ContentWidth = BCancelSinistra + LarghezzaPulsante + 60;
    Scorrimento.Sinistra = Grid.Sinistra + Grid.Larghezza;
}

void Help::PosizionaPulsanti() {
    // The controls sit 45 below the grid's bottom, and the content height ends 160 below the
    // search box.
    ControlliAlto = Grid.Alto + Grid.Altezza + 45;
    ContentHeight = ControlliAlto + AltezzaRicerca + 160;
}

// Sums the measured heights of all rows in each column and keeps the tallest column's total,
// capped. It touches every row, so DisplayRows is moved back to the first.
int Help::MisuraAltezzaElenco() {
    int massimo = 0;
    for (int c = 0; c < ColumnCount; ++c) {
        int totale = 0;
        for (int r = 0; r < RowCount; ++r) {
            DisplayRows->SetAbsolutePosition(r);
            QString t = testoCella(DisplayRows->Campo(c));
            // An empty cell is measured as two spaces so it still takes a line's height.
            if (t.isEmpty()) t = QStringLiteral("  ");
            totale += misura(t, Grid.LarghezzeColonne[static_cast<size_t>(c)]) + 100;
        }
        massimo = std::max(massimo, totale);
    }
    DisplayRows->MoveFirst();
    return std::min(massimo, AltezzaMassimaElenco);
}

int Help::misura(const QString& testo, int larghezza) const {
    // Without the measuring hooks, each cell counts 195 high and each character 150 wide.
    return MisuraTesto ? MisuraTesto(testo, larghezza) : 195;
}

int Help::larghezzaTesto(const QString& testo) const {
    return LarghezzaTesto ? LarghezzaTesto(testo) : 150 * static_cast<int>(testo.size());
}

// Null gives the empty text; any other value gives its trimmed text.
QString Help::testoCella(const QVariant& v) const { return Dao::IsNull(v) ? QString() : Dao::TestoDi(v).trimmed(); }

// ===========================================================================
// Pages and the current row
// ===========================================================================

void Help::RiempiPagina(int primaRiga) {
    // somma adds up row heights. The first row i whose running total passes Grid.Altezza sets
    // VisibleRows to i-2. With rows 240 high and a grid 2400 high, row 10 reaches 2640, so
    // VisibleRows is 8. If the total never passes the height, VisibleRows keeps its earlier value.
    int somma = 0;
    bool controllo = true;
    for (int i = 0; i < PageRows; ++i) {
        if (i >= Grid.Righe) break;
        int& altezza = Grid.AltezzeRighe[static_cast<size_t>(i)];
        altezza = BaseRowHeight;
        std::vector<QString>& celle = Grid.Testi[static_cast<size_t>(i)];
        if (primaRiga + i < RowCount) {
            DisplayRows->SetAbsolutePosition(primaRiga + i);
            for (int c = 0; c < ColumnCount; ++c) {
                celle[static_cast<size_t>(c)] = testoCella(DisplayRows->Campo(c));
                const int h = misura(celle[static_cast<size_t>(c)], Grid.LarghezzeColonne[static_cast<size_t>(c)]) + 100;
                if (h > altezza) altezza = h;
            }
        } else {
            // Grid rows past the result are blanked.
            for (QString& t : celle) t.clear();
        }
        if (controllo) {
            somma += altezza;
            if (somma > Grid.Altezza) {
                VisibleRows = i - 2;
                controllo = false;
            }
        } else if (CurRow > VisibleRows) {
            CurRow = VisibleRows;
        }
    }
    // DisplayRows is left on the first row of the page.
    DisplayRows->SetAbsolutePosition(primaRiga);
    // The full query keeps step; a shorter one stays on its last row.
    if (!FullRows->Vuoto()) FullRows->SetAbsolutePosition(std::min(primaRiga, FullRows->RecordCount() - 1));
}

void Help::SelezionaRigaGriglia(int riga) {
    if (NoRows) return;
    Grid.RigaSelezionata = std::max(riga, 0);
}

void Help::AllineaRigaCorrente() {
    // With RowCount 5, TopRow 3 and CurRow 4, p is clamped to 4.
    if (CurRow < 0) CurRow = 0;
    // A current row below the last result row stands for the last row.
    const int p = std::min(TopRow + CurRow, RowCount - 1);
    DisplayRows->SetAbsolutePosition(p);
    if (p < FullRows->RecordCount()) FullRows->SetAbsolutePosition(p);
    QString testo;
    if (SearchKey >= 0 && SearchKey < ColumnCount) {
        const QVariant v = DisplayRows->Campo(SearchKey);
        // Text-type search values are trimmed; others keep their raw text.
        testo = SearchIsText ? testoCella(v) : Dao::TestoDi(v);
    }
    TestoRicerca = testo;
    // A move sets this flag, and a typed search clears it in SSearch_Change.
    RicercaSelezionata = true;
    // Focus moves to the search box only when the window is active, or when no activity hook is
    // set.
    if (!FinestraAttiva || FinestraAttiva()) FuocoSu = Fuoco::Ricerca;
}

// delta scrolls the page, deltaRow moves the current row within it, ssMode skips realigning the
// row sets and the search text, and absRow (1-based) puts that absolute row at the top.
void Help::RefreshDataGrid(int delta, int deltaRow, bool ssMode, int absRow) {
    // Nothing to move through in an empty result.
    if (NoRows) {
        FuocoSu = Fuoco::Ricerca;
        return;
    }
    // A move past the last row is refused and focus returns to the search box. Only deltaRow is
    // checked here, so page-down passes.
    if (TopRow + CurRow + deltaRow >= RowCount) {
        FuocoSu = Fuoco::Ricerca;
        return;
    }
    // absRow 1 gives TopRow 0; values outside 1..RowCount are ignored.
    if (absRow >= 1 && absRow <= RowCount) {
        TopRow = absRow - 1;
        CurRow = 0;
        Scorrimento.Valore = TopRow;
        RiempiPagina(TopRow);
        delta = 0;
        deltaRow = 0;
    }
    // A move below the last visible row becomes a scroll: with VisibleRows 8, CurRow 8 and
    // deltaRow 1, the page scrolls one row and CurRow stays 8.
    if (CurRow + deltaRow > VisibleRows) {
        delta = CurRow + deltaRow - VisibleRows;
        deltaRow = 0;
    }
    // A move above the top row scrolls up instead: with CurRow 0 and deltaRow -1, delta becomes
    // -1.
    if (CurRow + deltaRow < 0) {
        delta = CurRow + deltaRow;
        deltaRow = 0;
    }
    if (delta != 0) {
        // With RowCount 50, TopRow 45 and delta 8, 53 is not below 50, so TopRow stays 45.
        if (TopRow + delta < RowCount) TopRow += delta;
        if (TopRow < 0) TopRow = 0;
        if (TopRow + CurRow >= RowCount) {
            TopRow = RowCount - 1;
            CurRow = 0;
        }
        Scorrimento.Valore = TopRow + CurRow;
        RiempiPagina(TopRow);
    }
    CurRow += deltaRow;
    if (CurRow == -1) CurRow = 0;
    SelezionaRigaGriglia(CurRow);
    Scorrimento.Valore = TopRow + CurRow;
    if (!ssMode) AllineaRigaCorrente();
}

void Help::SpostaColonne(int verso) {
    // The first shown column stays between 0 and ColumnCount-1.
    if (verso < 0 && Grid.PrimaColonna > 0) --Grid.PrimaColonna;
    else if (verso > 0 && Grid.PrimaColonna < ColumnCount - 1) ++Grid.PrimaColonna;
}

// ===========================================================================
// Search
// ===========================================================================

bool Help::cerca(const QString& testo) {
    // Without a valid search column nothing is found.
    if (SearchKey < 0 || SearchKey >= ColumnCount) return false;
    const QString colonna = DisplayRows->NomeCampo(SearchKey);
    QVariant parametro;
    QString condizione;
    std::optional<double> numero;
    if (SearchIsText) {
        // Text search is a prefix match: "ab" becomes the LIKE pattern ab% with ab taken
        // literally.
        parametro = letterale(testo) + QLatin1Char('%');
        condizione = Dao::Database::Identificatore(colonna) + QStringLiteral(" LIKE ? ESCAPE '\\'");
    } else {
        // Letters over a numeric column are no value of it: nothing found.
        numero = numeroDigitato(testo);
        if (!numero) return false;
        parametro = *numero;
        // Numeric search finds the first row whose value is at least the typed number: "12,5"
        // looks for 12.5 or more.
        condizione = Dao::Database::Identificatore(colonna) + QStringLiteral(" >= ?");
    }
    // The engine's own comparison when the column is one of the row set's
    // table; otherwise (a join, an expression) the same rule here.
    bool colonnaDellaTabella = false;
    // The engine condition is used only for an updatable row set bound to a table that has this
    // column.
    if (DisplayRows->Aggiornabile() && !DisplayRows->Tabella().isEmpty()) {
        for (const Dao::InfoColonna& i : DBase->Colonne(DisplayRows->Tabella()))
            if (i.nome.compare(colonna, Qt::CaseInsensitive) == 0) colonnaDellaTabella = true;
    }
    if (colonnaDellaTabella) return DisplayRows->FindFirst(condizione, {parametro});
    const int indice = SearchKey;
    if (SearchIsText) {
        // Case-insensitive prefix match on the untrimmed text.
        return DisplayRows->FindFirst([&](const Dao::Recordset& rs) {
            return Dao::TestoDi(rs.Campo(indice)).startsWith(testo, Qt::CaseInsensitive);
        });
    }
    const double soglia = *numero;
    // Null values and values that are not numbers never match.
    return DisplayRows->FindFirst([&](const Dao::Recordset& rs) {
        const QVariant v = rs.Campo(indice);
        if (Dao::IsNull(v)) return false;
        bool ok = false;
        const double x = v.toDouble(&ok);
        return ok && x >= soglia;
    });
}

void Help::SSearch_Change(const QString& testo, bool ricercaAttiva) {
    // Ignored with no rows, when search is off, while the scroll bar is moving the list, or after
    // closing.
    if (NoRows || !ricercaAttiva || ScrollBusy || Chiusa) return;
    TestoRicerca = testo;
    RicercaSelezionata = false;
    const QString t = testo.trimmed();
    if (!t.isEmpty()) {
        // The bookmark lets a failed search leave the row set, and so the page, where they were.
        const Dao::Recordset::Bookmark segno = DisplayRows->GetBookmark();
        if (!cerca(t)) {
            DisplayRows->SetBookmark(segno);
            return;
        }
    } else {
        // An empty search box goes back to the first row.
        DisplayRows->SetAbsolutePosition(0);
    }
    const int trovata = DisplayRows->AbsolutePosition();
    // Already the first row of the page: the page and the highlight stay,
    // the row set stands on the row found.
    if (trovata == TopRow) return;
    TopRow = trovata;
    if (trovata < FullRows->RecordCount()) FullRows->SetAbsolutePosition(trovata);
    RiempiPagina(TopRow);
    CurRow = 0;
    // Only selects row 0 and sets the scroll bar. ssMode skips AllineaRigaCorrente, which would
    // overwrite the text being typed with the column's value.
    RefreshDataGrid(0, 0, true, 0);
}

// ===========================================================================
// Keys, mouse, scroll bar, buttons
// ===========================================================================

Help::Porta Help::MovementsHandler(int keyCode, int) {
    switch (keyCode) {
    case TastoSu: RefreshDataGrid(0, -1, false, 0); break;
    case TastoGiu: RefreshDataGrid(0, 1, false, 0); break;
    // Page up scrolls by VisibleRows, with TopRow clamped to 0.
    case TastoPagSu: RefreshDataGrid(-VisibleRows, 0, false, 0); break;
    case TastoPagGiu: RefreshDataGrid(VisibleRows, 0, false, 0); break;
    case TastoInizio: RefreshDataGrid(0, 0, false, 1); break;
    // The absRow branch zeroes delta, so End puts the last row at the top of the page as the
    // current row.
    case TastoFine: RefreshDataGrid(-VisibleRows, 0, false, RowCount); break;
    // Other keys are not consumed and pass on.
    default: return Porta::Nessuna;
    }
    return Porta::Consuma;
}

Help::Porta Help::VRI_KeyDown(int keyCode, int shift) {
    // A closed list consumes no key.
    if (Chiusa) return Porta::Nessuna;
    switch (keyCode) {
    case TastoInvio:
        // With no rows, Enter is passed on rather than answered.
        if (NoRows) return Porta::Nessuna;
        rispondi();
        return Porta::Consuma;
    case TastoEsc:
        // Cancelled makes Form_Unload, reached through Scarica, send the empty answer.
        Cancelled = true;
        Scarica();
        return Porta::Consuma;
    case TastoPagSu:
    case TastoPagGiu:
    case TastoInizio:
    case TastoFine:
    case TastoSu:
    case TastoGiu:
        // The grid holds the focus while the search box is written by the
        // move, so the write starts no search.
        FuocoSu = Fuoco::Griglia;
        return MovementsHandler(keyCode, shift);
    case TastoSinistra:
        SpostaColonne(-1);
        return Porta::Consuma;
    case TastoDestra:
        SpostaColonne(+1);
        return Porta::Consuma;
    default:
        // Typed into the search box.
        FuocoSu = Fuoco::Ricerca;
        return Porta::Nessuna;
    }
}

void Help::Grid1_Click(int riga) {
    if (NoRows || Chiusa || riga < 0) return;
    CurRow = riga;
    SelezionaRigaGriglia(CurRow);
    AllineaRigaCorrente();
    // The scroll bar takes the clicked row, clamped to the last result row.
    Scorrimento.Valore = std::min(TopRow + CurRow, RowCount - 1);
}

void Help::Grid1_MouseMove(int riga, bool pulsantePremuto) {
    // Dragging with the button held moves only the highlight; the row sets stay where they were
    // until a click.
    if (NoRows || Chiusa || !pulsantePremuto || riga < 0) return;
    CurRow = riga;
    SelezionaRigaGriglia(CurRow);
}

void Help::Grid1_DblClick(int riga) {
    if (NoRows || Chiusa || riga < 0) return;
    // The double-clicked row is made current first, so the answer is that row's value.
    Grid1_Click(riga);
    rispondi();
}

void Help::VScroll1_Change(int valore) {
    if (ScrollBusy || Chiusa) return;
    // ScrollBusy is raised during the move, so a change arriving meanwhile here or in
    // SSearch_Change is ignored.
    ScrollBusy = true;
    // Moves by the difference to the new value: with TopRow 10, CurRow 2 and valore 15, deltaRow
    // is 3.
    RefreshDataGrid(0, valore - (TopRow + CurRow), false, 0);
    ScrollBusy = false;
}

void Help::VScroll1_Scroll(int valore) {
    if (Chiusa) return;
    // The thumb's 0-based value becomes the 1-based absRow, so that row goes to the top without
    // realigning.
    RefreshDataGrid(0, 0, true, valore + 1);
}

void Help::VScroll1_GotFocus() { FuocoSu = Fuoco::Ricerca; }

void Help::BOk_Click() {
    if (NoRows || !BOkAbilitato || Chiusa) return;
    rispondi();
}

void Help::BCancel_Click() {
    if (Chiusa) return;
    Cancelled = true;
    Scarica();
}

// Closing by any other way counts as cancelling, so Form_Unload sends the empty answer.
void Help::Form_QueryUnload() { Cancelled = true; }

// ===========================================================================
// Answer and close
// ===========================================================================

void Help::rispondi() {
    // The answer is the empty text unless the row set is on a row and ResultKey is a valid column.
    QVariant valore = QString(QLatin1String(""));
    if (DisplayRows && !DisplayRows->Eof() && !DisplayRows->Bof() && ResultKey >= 0 && ResultKey < ColumnCount)
        valore = DisplayRows->Campo(ResultKey);
    // Set before sending so that Form_Unload, run by Scarica, sends no second, empty answer.
    inviato_ = true;
    if (invia_) invia_(kReturnCode, valore, nullptr);
    Scarica();
}

void Help::Scarica() {
    // A second call does nothing, so Form_Unload and AllaChiusura run once.
    if (Chiusa) return;
    Chiusa = true;
    Form_Unload();
    if (AllaChiusura) AllaChiusura();
}

void Help::Form_Unload() {
    // Only a cancelled list that has sent nothing yet answers with the empty text.
    if (Cancelled && !inviato_) {
        inviato_ = true;
        if (invia_) invia_(kReturnCode, QString(QLatin1String("")), nullptr);
    }
}
