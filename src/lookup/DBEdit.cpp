/*
 * A table browser window and the grid model behind it. DBEdit lists the table names of the archive
 * in view (the user database at load, or a SQLite file chosen through Open DB); a double click
 * builds a ModelloTabella for that table, and the grid's edits go through setData straight to the
 * recordset row. The window owns the current model, deleted on every switch, and any archive
 * opened from disk through altro_, while db_ only points at whichever archive is shown. The model
 * is always detached and deleted before the archive under it is replaced.
 */
#include "lookup/DBEdit.h"

#include "frame/Ambiente.h"
#include "frame/Desktop.h"
#include "frame/Libreria.h"
#include "platform/Sistema.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>

#include <utility>

// ===========================================================================
// ModelloTabella
// ===========================================================================

ModelloTabella::ModelloTabella(Dao::Database& db, const QString& tabella, bool soloLettura, QObject* parent)
    : QAbstractTableModel(parent), tabella_(tabella), soloLettura_(soloLettura) {
    // The whole table is read with SELECT * under a quoted name; a DaoError thrown here escapes
    // the constructor and is caught by sceltaTabella.
    rs_ = db.OpenRecordset(QStringLiteral("SELECT * FROM %1").arg(Dao::Database::Identificatore(tabella)));
}

int ModelloTabella::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !rs_ ? 0 : rs_->RecordCount();
}

int ModelloTabella::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !rs_ ? 0 : rs_->FieldCount();
}

QVariant ModelloTabella::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return QVariant();
    // The recordset has one cursor, so each read first moves it to the requested row; every value
    // is shown as text and NULL as an empty cell.
    rs_->SetAbsolutePosition(index.row());
    const QVariant v = rs_->Campo(index.column());
    return Dao::IsNull(v) ? QVariant() : QVariant(Dao::TestoDi(v));
}

QVariant ModelloTabella::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QVariant();
    if (orientation == Qt::Horizontal) return section < columnCount() ? rs_->NomeCampo(section) : QVariant();
    // Vertical headers number the rows from 1.
    return section + 1;
}

Qt::ItemFlags ModelloTabella::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Cells are editable only when the model was not opened read-only and the recordset itself
    // accepts updates.
    if (index.isValid() && !soloLettura_ && rs_->Aggiornabile()) f |= Qt::ItemIsEditable;
    return f;
}

bool ModelloTabella::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || soloLettura_ || !rs_->Aggiornabile()) return false;
    const Dao::TipoCampo tipo = rs_->TipoDelCampo(index.column());
    const QString testo = value.toString();
    QVariant nuovo;
    // An emptied cell of a text column is the empty text; of any other
    // column, no value.
    if (testo.isEmpty()) {
        // Example: clearing a cell of a Text column writes ""; clearing one of a Long column
        // writes NULL.
        nuovo = tipo == Dao::TipoCampo::Text || tipo == Dao::TipoCampo::Memo ? QVariant(QString(QLatin1String("")))
                                                                             : QVariant();
    } else {
        nuovo = Dao::ConvertiPerTipo(testo, tipo);
    }
    // Edit, set and Update on the positioned row; on a DaoError a pending edit is cancelled so the
    // recordset does not stay in edit mode, and returning false keeps the old value in the view.
    try {
        rs_->SetAbsolutePosition(index.row());
        rs_->Edit();
        rs_->SetCampo(rs_->NomeCampo(index.column()), nuovo);
        rs_->Update();
    } catch (const Dao::DaoError& e) {
        if (rs_->InModifica()) rs_->CancelUpdate();
        errore_ = Dao::MotivoPerUfficio(e);
        emit ModificaRifiutata(errore_);
        return false;
    }
    // Cleared on success, so UltimoErrore reports only the most recent change, and only when it
    // was refused.
    errore_.clear();
    emit dataChanged(index, index);
    return true;
}

// ===========================================================================
// DBEdit
// ===========================================================================

namespace {

DBEdit::SceltaFile& sceltaFile() {
    // A function-local static: one hook shared by every browser window, empty until set.
    static DBEdit::SceltaFile s;
    return s;
}

}  // namespace

// Returns the hook it replaces, so a test can put it back afterwards.
DBEdit::SceltaFile DBEdit::ImpostaSceltaFile(SceltaFile s) { return std::exchange(sceltaFile(), std::move(s)); }

DBEdit::DBEdit(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("DBEdit"));
    setFixedSize(611, 468);
    text1_ = new QLineEdit(this);
    text1_->setReadOnly(true);
    text1_->setGeometry(8, 8, 470, 24);
    bOpen_ = new QPushButton(QStringLiteral("Open DB"), this);
    bOpen_->setGeometry(486, 6, 117, 28);
    list1_ = new QListWidget(this);
    list1_->setGeometry(8, 40, 160, 420);
    dbGrid1_ = new QTableView(this);
    dbGrid1_->setGeometry(176, 40, 427, 420);
    dbGrid1_->horizontalHeader()->setDefaultSectionSize(90);
    connect(bOpen_, &QPushButton::clicked, this, [this] { BOpen_Click(); });
    connect(list1_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* it) { List1_DblClick(list1_->row(it)); });
}

DBEdit::~DBEdit() = default;

bool DBEdit::Apri() {
    Ambiente& a = Ambiente::Corrente();
    // It edits any table of the archive: an administrator's tool.
    if (!a.DirittoA00) {
        Libreria::SuonoBuz();
        return false;
    }
    VRDesktop* d = a.DesktopControl;
    if (!d) return false;
    auto* finestra = new DBEdit;
    finestra->xFid = 96;
    finestra->Form_Load();
    const bool aperta = d->OpenWindow(finestra, QStringLiteral("DBEdit"), QString(), QString(), 0);
    // A window not taken on as a subwindow is owned by nobody, so it is deleted here.
    if (!finestra->SubWindow()) delete finestra;
    return aperta;
}

void DBEdit::Form_Load() {
    Ambiente& a = Ambiente::Corrente();
    altro_.reset();
    // Back to the user database; with none, the list and grid stay empty.
    mostraArchivio(a.UserDB.get(), a.UserDB ? a.UserDB->Nome() : QString());
}

void DBEdit::mostraArchivio(Dao::Database* db, const QString& nome) {
    dbGrid1_->setModel(nullptr);
    delete modello_;
    modello_ = nullptr;
    db_ = db;
    text1_->setText(nome);
    list1_->clear();
    if (!db_) return;
    for (const QString& t : db_->NomiTabelle()) list1_->addItem(t);
}

void DBEdit::BOpen_Click() {
    QString file;
    if (sceltaFile()) {
        file = sceltaFile()(this);
    } else {
        file = QFileDialog::getOpenFileName(this, QStringLiteral("Open DB"), QString(), QStringLiteral("Mdb (*.mdb)"));
    }
    // A cancelled dialog changes nothing.
    if (file.trimmed().isEmpty()) return;
    try {
        Dao::ModoApertura modo;
        modo.soloLettura = Ambiente::Corrente().SoloLettura != 0;
        // A read-only run opens the chosen file read-only too.
        auto nuovo = Dao::Database::ApriSQLite(file, modo);
        // An archive is readable only when its catalogue is.
        (void)nuovo->NomiTabelle();
        // Emptying the view first deletes the model over the old archive, so altro_ can be
        // replaced without the grid holding a recordset of a destroyed database.
        mostraArchivio(nullptr, QString());
        altro_ = std::move(nuovo);
        mostraArchivio(altro_.get(), altro_->Nome());
    } catch (const Dao::DaoError&) {
        // On failure the archive shown before stays in view.
        Sistema::MsgBox(QStringLiteral("Errore ...."), Sistema::Pulsanti::OK);
    }
}

void DBEdit::List1_DblClick(int riga) {
    if (!db_ || riga < 0 || riga >= list1_->count()) return;
    sceltaTabella(list1_->item(riga)->text());
}

void DBEdit::sceltaTabella(const QString& tabella) {
    // The name is the catalogue's own; looked up again all the same before
    // it reaches a statement.
    const QString nome = db_->NomeCatalogo(tabella);
    // A name the catalogue does not know leaves the current grid as it is.
    if (nome.isEmpty()) return;
    // The view is detached before the model is deleted, so it never holds a dangling model.
    dbGrid1_->setModel(nullptr);
    delete modello_;
    modello_ = nullptr;
    try {
        modello_ = new ModelloTabella(*db_, nome, Ambiente::Corrente().SoloLettura != 0, this);
    } catch (const Dao::DaoError& e) {
        Sistema::MsgBox(Dao::MotivoPerUfficio(e), Sistema::Pulsanti::OK, QString(), Sistema::Icona::Errore);
        return;
    }
    connect(modello_, &ModelloTabella::ModificaRifiutata, this, [](const QString& messaggio) {
        Sistema::MsgBox(messaggio, Sistema::Pulsanti::OK, QString(), Sistema::Icona::Errore);
    });
    dbGrid1_->setModel(modello_);
    // Read-only: no way to start editing; otherwise a double click, the edit key or any typed key
    // starts it.
    dbGrid1_->setEditTriggers(modello_->SoloLettura() ? QAbstractItemView::NoEditTriggers
                                                      : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                                            QAbstractItemView::AnyKeyPressed);
}

void DBEdit::Form_Close() {
    const ::Desktop* principale = Ambiente::Corrente().FinestraPrincipale;
    // While the whole project is closing, the desktop is not told that function 96 has ended; the
    // desktop is taken before Chiudi runs.
    const bool chiusuraProgetto = principale && principale->ClosingProject;
    VRDesktop* d = Desktop();
    Chiudi();
    if (!chiusuraProgetto && d) d->NotificaFineFunzione(xFid);
}
