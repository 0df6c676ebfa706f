// The service page itself ("Operazioni di servizio"): its buttons, each
// running its operation through EseguiOperazione, and the options below
// them.
#include "maintenance/DiskService.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include <functional>

namespace DiskService {

// ---- The window -------------------------------------------------------------------------------

namespace {

struct Operazione {
    int indice;
    const char* suggerimento;
    const char* titolo;
};

// The buttons B1 (index = operation - 1), their tooltips and titles.
// The operations this system does not have say so on their buttons, so the
// clerk does not press them for nothing.
const Operazione kOperazioni[] = {
    {0, "Ripristino archivio di backup", "Ripristino archivio di backup"},
    {1, "Download nuova versione", "Download nuova versione (non disponibile)"},
    {2, "Formattazione floppy disk", "Formattazione Floppy-Disk (non disponibile)"},
    {3, "Copia di salvataggio", "Copia di salvataggio (backup)"},
    {4, "Campi nulli", "Controllo campi nulli"},
    {5, "Riorganizzazione DB", "Riorganizzazione database"},
    {6, "Driver ODBC", "Installazione driver ODBC (non disponibile)"},
    {7, "Server di rete", "Definizione del server di rete (non disponibile)"},
    {8, "Teleassistenza", "Attivazione teleassistenza (non disponibile)"},
    {9, "Nuovi utenti", "Abilitazione nuovi operatori"},
    {10, "Password", "Imposta Password"},
    {11, "Utenti on line", "Lista utenti on line"},
    {12, "Formato PDF", "Formato PDF (non disponibile)"},
    {13, "Compattazione", "Compattazione dell'archivio"},
    {14, "Riorganizzazione DB", "Lavora con l'archivio della vecchia scuola"},
};

// A button that runs its operation on the release of any mouse button.
class PulsanteOperazione : public QPushButton {
public:
    PulsanteOperazione(const QString& testo, QWidget* parent, std::function<void()> azione)
        : QPushButton(testo, parent), azione_(std::move(azione)) {}

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        QPushButton::mouseReleaseEvent(e);
        if (rect().contains(e->position().toPoint())) azione_();
    }

private:
    std::function<void()> azione_;
};

// The page's rooms are fixed, the desktop's font is not: an office's
// desktop may give a larger one than the page was drawn with. A button's
// text that would not fit its room is drawn smaller, never cut.
void TestoNelPulsante(QPushButton* b) {
    QFont f = b->font();
    const int spazio = b->width() - 12;
    const auto largo = [&] { return QFontMetrics(f).horizontalAdvance(b->text()) > spazio; };
    if (f.pointSizeF() > 0) {
        while (largo() && f.pointSizeF() > 6) f.setPointSizeF(f.pointSizeF() - 0.5);
    } else {
        while (largo() && f.pixelSize() > 8) f.setPixelSize(f.pixelSize() - 1);
    }
    b->setFont(f);
}

}  // namespace

Finestra::Finestra(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Operazioni di servizio"));
    setFixedSize(680, 490);   // 10200 x 6840 twips, and a row for the backup button
    setStyleSheet(QStringLiteral("background-color: #d8d8d8;"));
    auto* titolo = new QLabel(QStringLiteral("Operazioni di servizio"), this);
    QFont f = titolo->font();
    f.setPointSize(16);
    f.setBold(true);
    titolo->setFont(f);
    titolo->setGeometry(10, 6, 400, 30);
    b1_.assign(15, nullptr);
    int riga = 0;
    for (const Operazione& o : kOperazioni) {
        const int op = o.indice + 1;
        auto* b = new PulsanteOperazione(QString::fromUtf8(o.titolo), this, [this, op] {
            if (EseguiOperazione(op)) Chiudi();
        });
        b->setToolTip(QString::fromUtf8(o.suggerimento));
        b->setGeometry(10 + (riga % 2) * 330, 44 + (riga / 2) * 34, 320, 30);
        TestoNelPulsante(b);
        b1_[static_cast<size_t>(o.indice)] = b;
        ++riga;
    }
    option1_ = new QRadioButton(QStringLiteral("Per le operazioni di backup utilizzare il floppy disk"), this);
    option2_ = new QRadioButton(QStringLiteral("Per le operazioni di backup utilizzare la pen drive"), this);
    check1_ = new QCheckBox(QStringLiteral("All'avvio del programma esegui sempre il controllo di versione"), this);
    check2_ = new QCheckBox(QStringLiteral("Invia tutte le stampe in formato PDF"), this);
    label4_ = new QLabel(this);
    label5_ = new QLabel(this);
    int y = 44 + 8 * 34 + 6;
    for (QWidget* w : std::initializer_list<QWidget*>{option1_, option2_, check1_, check2_, label4_, label5_}) {
        w->setGeometry(10, y, 660, 22);
        y += 24;
    }
    connect(option1_, &QRadioButton::clicked, this, [] { Option_Click(false); });
    connect(option2_, &QRadioButton::clicked, this, [] { Option_Click(true); });
    connect(check1_, &QCheckBox::toggled, this, [this](bool on) {
        if (!caricamento_) Check1_Click(on);
    });
    connect(check2_, &QCheckBox::toggled, this, [this](bool on) {
        if (!caricamento_) Check2_Click(on);
    });
    Form_Load();
}

QPushButton* Finestra::B1(int indice) const {
    return indice >= 0 && indice < static_cast<int>(b1_.size()) ? b1_[static_cast<size_t>(indice)] : nullptr;
}

void Finestra::Form_Load() {
    caricamento_ = true;
    const Ambiente& env = Ambiente::Corrente();
    const Impostazioni i = MostraImpostazioni();
    option1_->setChecked(!i.penDrive);
    option2_->setChecked(i.penDrive);
    check1_->setChecked(i.controlloVersione);
    check2_->setChecked(i.stampaPDF);
    label4_->setText(QStringLiteral("Versione in uso: ") + Libreria::LeggiVersioneProgramma());
    label5_->setText(env.VersioneWeb == QLatin1String("ERRORE") || env.VersioneWeb.isEmpty()
                         ? QStringLiteral("Ultima versione sul sito Varnelo: Computer non connesso")
                         : QStringLiteral("Ultima versione sul sito Varnelo: ") + env.VersioneWeb);
    // The old school's archive button only where such an archive lies.
    const QString cartella = QFileInfo(Libreria::RisolviPercorso(env.ArchivioUtente)).absolutePath();
    bool vecchio = false;
    for (const QString& n : QDir(cartella).entryList(QDir::Files))
        if (n.contains(QLatin1String("vecchio"), Qt::CaseInsensitive) && n.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive))
            vecchio = true;
    b1_[14]->setVisible(vecchio);
    // In the file-share mode only the archive's computer may restore.
    if (ClienteReteCondivisa(env)) {
        b1_[0]->setText(QStringLiteral("Ripristino (non attivo) solo da ") + env.ComputerArchivio);
        QFont f = b1_[0]->font();
        f.setStrikeOut(true);
        f.setPointSize(12);
        b1_[0]->setFont(f);
        TestoNelPulsante(b1_[0]);
    }
    caricamento_ = false;
}

void Finestra::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        Chiudi();
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace DiskService
