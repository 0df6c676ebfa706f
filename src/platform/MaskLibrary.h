// The mask library: reads the mask project ("PrgLIQ/LIQ.prj", our own JSON
// format, see data/maschere/README.txt) and hands its definitions to the mask
// windows as the records below. It answers the calls the mask engine makes
// of the library (OpenProject, LoadErrorMsgs, LoadMask, LoadSQLQuery,
// SetMaskControls, LoadStrTags ... LoadFKBar, UnloadMask); the drawing calls
// of the original library belong to the Qt view, which paints from the same
// records.
//
// Geometry is authored in character cells (row, column, width) and turned
// into twips here, so every consumer works in twips as the windows do.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace MaskLibrary {

// Filled when the project opens.
struct ProjectInfo {
    qint32 ErrorMsgCount = 0;
    QString UserDBFile;          // relative to the suite root, e.g. "/Paxoria/ArkPaxo.mdb"
    qint32 FocusForeColor = 0;   // colours of the field that has the focus (&HBBGGRR)
    qint32 FocusBackColor = 0;
};

struct MaskHeader {
    QString Name;
    int OnLoad = 0;
    int OnQueryUnload = 0;
    int Height = 0;   // window size, twips
    int Width = 0;
    int FieldAreaTop = 0;
    int PageCount = 1;
    int LevelCount = 1;
    int FieldControlCount = 0;
    int ButtonControlCount = 0;
    int StrTagCount = 0;
    int ButtTagCount = 0;
    int LabTagCount = 0;
    int MovementCount = 0;
    int TabRows = 1;
    int OnActivate = 0;
    int OnPageUp = 0;
    int OnPageDown = 0;
};

struct PageTag {
    QString Title;
    QString TabCaption;
    std::vector<QRect> Frames;   // sunken frames the page draws, twips
};

struct StrTag {
    int Top = 0;      // inside the field area, twips
    int Left = 0;
    int Height = 0;
    int Width = 0;
    qint32 BackColor = 0xFFFFFF;
    qint32 ForeColor = 0;
    int ControlIndex = 0;   // the field's text box
    QString Name;
    int Page = 1;
    int Level = 1;
    int Length = 0;
    int FieldType = 0;      // 0 text, 1 SI/NO, 2 date, 3 year, 4 number, 5 amount
    int Editable = 1;
    QString FormatFlags;    // 12 characters
    QString TextFlags;      // 12 characters
    int OnEnter = 0;
    int Binding = 0;        // 1 recordset column, 0 custom variable
    QString LookupTable;
    QString DataVal;
    int HelpKind = 0;
    int OnHelp = 0;
    int Required = 0;
    int MustExist = 0;
    int OnValidate = 0;
    int LabelDescription = 0;
    QString LinkedLabel;
    int AfterValidate1 = 0;
    int AfterValidate2 = 0;
};

struct ButtTag {
    int Level = 0;   // 0 = every level
    int CheckFirst = 0;
    int Action = 0;
    QString Caption;
    QString ToolTip;
    int Page = 1;
    int Top = 0, Left = 0, Width = 0, Height = 0;   // twips
};

struct LabTag {
    int Page = 1;
    QString Caption;
    QString Name;
    int Top = 0, Left = 0, Width = 0, Height = 0;   // twips
    int Alignment = 0;   // 0 left, 1 right, 2 centre
    qint32 ForeColor = 0;
};

constexpr int FunctionKeyTypes = 10;   // Esc F2 F3 F4 F7 F8 F10 F11 F12 F9

struct LevelTag {
    int OnEnter = 0;
    int StayInLevel = 0;
    int ReadOnEntry = 0;
    int FKBar = 0;     // bar number in the project; below 1 = none
    int FKCount = 0;
    std::array<int, FunctionKeyTypes> FKAction{};
    std::array<int, FunctionKeyTypes> FKCheck{};
    // A key that presses a mask button of the active field's row: the
    // button of movement row 1, the next rows' following it; 0 none.
    std::array<int, FunctionKeyTypes> FKRowButton{};
};

struct FKBarTag {
    int KeyType = 0;
    QString Caption;
    int LabelWidth = 0;   // twips
};

struct MovementTag {
    int Page = 1;
    int Level = 1;
    QString Kind = QStringLiteral("StrField");
    int Row = 1;
    int Column = 1;
    int ControlIndex = 0;
};

// One mask as the project defines it, geometry already in twips.
struct MaskDefinition {
    int Number = 0;   // the mask code; the library's mask index is Number - 1
    MaskHeader Header;
    QString SQLSelect, SQLFrom, SQLWhere;
    std::vector<PageTag> Pages;
    std::vector<LevelTag> Levels;
    std::vector<StrTag> Fields;
    std::vector<ButtTag> Buttons;
    std::vector<LabTag> Labels;
    std::vector<MovementTag> Movements;
};

// Cell size of the character grid the masks are written on, twips.
struct CellGeometry {
    int Width = 120;
    int Height = 315;
    int FieldHeight = 285;
    int LeftMargin = 120;
    int TopMargin = 120;
};

// The key names the project uses for the function-key kinds, in kind order.
const QStringList& KeyTypeNames();

class MaskProject {
public:
    // Reads an assembled project. On failure returns null and, when given,
    // sets the error text (which names the mask and the item at fault).
    static std::unique_ptr<MaskProject> FromJson(const QByteArray& json, QString* errore = nullptr);
    static std::unique_ptr<MaskProject> FromFile(const QString& percorso, QString* errore = nullptr);

    const ProjectInfo& Info() const { return info_; }
    const QStringList& ErrorMsgs() const { return errori_; }
    const CellGeometry& Cells() const { return celle_; }
    const std::map<int, MaskDefinition>& Masks() const { return maschere_; }
    const MaskDefinition* Mask(int numero) const;
    const std::vector<FKBarTag>* Bar(int numero) const;
    int BarCount() const { return static_cast<int>(barre_.size()); }

private:
    ProjectInfo info_;
    QStringList errori_;
    CellGeometry celle_;
    std::map<int, MaskDefinition> maschere_;
    std::vector<std::vector<FKBarTag>> barre_;   // bar n is barre_[n - 1]
    friend class ProjectReader;
};

// The project opened for this run. OpenProject replaces it; tests may set
// one of their own.
MaskProject* CurrentProject();
void SetCurrentProject(std::unique_ptr<MaskProject> progetto);

// Result codes of OpenProject.
enum OpenResult : int {
    ProjectOpened = 0,
    ProjectMissing = -1,       // no such file
    ProjectUnreadable = -2,    // not a project: bad JSON or a definition at fault
};

// ---- The library's calls ------------------------------------------------

// Opens the project file (full path) and fills the information record.
// twipsX/twipsY are the screen's twips per pixel; cell geometry is in twips,
// so they do not change the definitions.
int OpenProject(const QString& percorso, int twipsX, int twipsY, ProjectInfo& info);
// The project's error messages, numbered from 1 (index 0 = message 1).
void LoadErrorMsgs(QStringList& messaggi);
// The last error text of OpenProject, for the log.
QString LastOpenError();

// Mask index = mask number - 1. 0 = loaded.
int LoadMask(int maskIndex, MaskHeader& header);
// The three parts of the mask's query; the texts come back without a NUL.
void LoadSQLQuery(int maskIndex, QString& select, QString& from, QString& where);
// Gives back the handle of the window's controls and, for each field text
// box 1..fieldControls, the number of the field it shows (0 when none).
int SetMaskControls(int maskIndex, int fieldControls, int buttonControls, std::vector<int>& fieldTags);
void LoadStrTags(int maskIndex, std::vector<StrTag>& tags);
void LoadButtTags(int maskIndex, std::vector<ButtTag>& tags);
void LoadLabTags(int maskIndex, std::vector<LabTag>& tags);
void LoadLevels(int maskIndex, std::vector<LevelTag>& tags);
void LoadPages(int maskIndex, std::vector<PageTag>& tags);
void LoadMovements(int maskIndex, std::vector<MovementTag>& tags);
void LoadFKBar(int barId, std::vector<FKBarTag>& tags);
void UnloadMaskControls(int handle);
void UnloadMask(int maskIndex);

}  // namespace MaskLibrary
