// The table browser: a child window of the main window that shows, in a
// grid, any table of the user database or of another archive chosen from
// disk, for inspecting and correcting data by hand. The hidden menu
// function 96 opens it, for a user with the administration right only.
//
// Table names come from the archive's catalogue (the list on the left),
// never from typed text. Cells can be corrected in place, each change
// written to its row at once; when the run is read-only (SoloLettura) the
// grid only shows, and another archive is opened read-only.
#pragma once

#include "platform/Dao.h"
#include "platform/VRDesktop.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;

// The rows of one table as a grid model: a dynaset read once, each cell
// change written through to its row.
class ModelloTabella : public QAbstractTableModel {
    Q_OBJECT
public:
    // tabella: a name as the catalogue spells it.
    ModelloTabella(Dao::Database& db, const QString& tabella, bool soloLettura, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    bool SoloLettura() const { return soloLettura_; }
    QString Tabella() const { return tabella_; }
    // The engine's message of the last refused change, "" when none.
    QString UltimoErrore() const { return errore_; }

signals:
    void ModificaRifiutata(const QString& messaggio);

private:
    std::unique_ptr<Dao::Recordset> rs_;
    QString tabella_;
    bool soloLettura_;
    QString errore_;
};

class DBEdit : public QWidget, public VRFinestra {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr);
    ~DBEdit() override;

    // Opens a new browser under the main window for function 96; false
    // (with the refusal sound) without the administration right, or when
    // there is no desktop.
    static bool Apri();

    // Replaces the file dialog of "Open DB" (tests): the chosen file, ""
    // when cancelled.
    using SceltaFile = std::function<QString(QWidget* genitore)>;
    static SceltaFile ImpostaSceltaFile(SceltaFile s);

    int xFid = 0;

    // ---- Events -------------------------------------------------------------
    void Form_Load();
    void BOpen_Click();
    // A double click on a table name of the list.
    void List1_DblClick(int riga);

    // ---- Parts (tests) ------------------------------------------------------
    QLineEdit* Text1() const { return text1_; }
    QPushButton* BOpen() const { return bOpen_; }
    QListWidget* List1() const { return list1_; }
    QTableView* DBGrid1() const { return dbGrid1_; }
    ModelloTabella* Modello() const { return modello_; }
    Dao::Database* ArchivioInVista() const { return db_; }

    // ---- VRFinestra -----------------------------------------------------------
    QWidget* Widget() override { return this; }
    void Form_Close() override;

private:
    void mostraArchivio(Dao::Database* db, const QString& nome);
    void sceltaTabella(const QString& tabella);

    QLineEdit* text1_ = nullptr;
    QPushButton* bOpen_ = nullptr;
    QListWidget* list1_ = nullptr;
    QTableView* dbGrid1_ = nullptr;
    ModelloTabella* modello_ = nullptr;
    Dao::Database* db_ = nullptr;                 // the archive in view
    std::unique_ptr<Dao::Database> altro_;        // another archive opened from disk
};
