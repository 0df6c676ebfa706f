#include "frame/MenuBase.h"

#include "frame/Ambiente.h"
#include "frame/LibX2DorvinFinestre.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "frame/MSS.h"
#include "frame/Servizio.h"
#include "platform/MaskLibrary.h"
#include "platform/Sistema.h"
#include "platform/VRMenu.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTextStream>

#include <algorithm>

namespace {

MenuBase::ServiziMenu& servizi() {
    static MenuBase::ServiziMenu s;
    return s;
}

struct VoceMenu {
    const char* didascalia;
    int funzione;
    int maschera;
    const char* etichetta;
};

// The page's functions, in the order of their buttons.
const VoceMenu kVoci[] = {
    {"- 1 -", 1, 1, "Schede anagrafiche e servizi prestati"},
    {"- 2 -", 2, 13, "Menu' di servizio"},
    {"- 3 -", 3, 3, "Personalizzazione dei documenti"},
    {"- 4 -", 4, 6, "Tabella delle modalita' di pagamento"},
    {"- 5 -", 5, 12, "Tabella delle qualifiche"},
    {"- 6 -", 6, 16, "Trasmissione flusso LIQ all'INPDAP"},
    {"- 7 -", 7, 10, "Copia di sicurezza degli archivi"},
    {"- 8 -", 8, 10, "Scelta modalita' operativa (LIQ/1 o LIQ/2)"},
    {"- 9 -", 9, 17, "INPS modulo per la disoccupazione DS22"},
    {"-10-", 10, 29, "INPS modulo per la disoccupazione DS 86/88"},
    {"-11-", 11, 9, "Fine lavoro"},
};

QFont carattere(int punti, bool grassetto = false) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSize(punti);
    f.setBold(grassetto);
    return f;
}

QLabel* etichetta(QWidget* padre, const QString& testo, const QRect& r, const QFont& f, const QColor& colore) {
    auto* l = new QLabel(testo, padre);
    l->setGeometry(r);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colore);
    l->setPalette(p);
    return l;
}

// The page as drawn: the height its controls take, the side lists' tops
// and heights, and the fewest pixels a side list keeps when the page gets
// less room (three lines of its text).
constexpr int kAltezzaDisegno = 640;
constexpr int kCimaLista1 = 116, kAltezzaLista1 = 190;
constexpr int kCimaLista2 = 314, kAltezzaLista2 = 140;
constexpr int kListaMinima = 60;
constexpr int kCimaLogo = 14, kAltezzaLogo = 600;

// The lines of a side file; a missing file gives an empty list.
QStringList righeDi(const QString& percorso) {
    QStringList righe;
    QFile f(Libreria::RisolviPercorso(percorso));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return righe;
    QTextStream in(&f);
    while (!in.atEnd()) righe << in.readLine();
    return righe;
}

}  // namespace

const MenuBase::ServiziMenu& MenuBase::Servizi() { return servizi(); }

MenuBase::ServiziMenu MenuBase::ImpostaServizi(ServiziMenu s) {
    ServiziMenu vecchi = servizi();
    servizi() = std::move(s);
    return vecchi;
}

MenuBase::MenuBase(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Menu' Base"));
    setMinimumSize(1000, 640);
    setFont(carattere(10));

    picLogo_ = new QLabel(this);
    picLogo_->setGeometry(12, kCimaLogo, 34, kAltezzaLogo);

    const QColor blu(0x10, 0x20, 0x60), rosso(0x90, 0x10, 0x10);
    int y = 16;
    int indice = 0;
    for (const VoceMenu& v : kVoci) {
        auto* b = new VRMenuButton(indice++, v.funzione, v.maschera, QString::fromLatin1(v.didascalia), this);
        b->setGeometry(64, y, 64, 34);
        b->setFont(carattere(10, true));
        connect(b, &VRMenuButton::OpenMask, this, [this](int i, int fid, int mask, bool& esito) {
            esito = MenuButton_OpenMask(i, fid, mask);
        });
        pulsanti_.push_back(b);
        // The staff records and the operating mode are the page's main
        // functions: larger and coloured.
        const bool principale = v.funzione == 1 || v.funzione == 8;
        etichetta(this, QString::fromLatin1(v.etichetta), QRect(142, y, 440, 34),
                  principale ? carattere(13, true) : carattere(11), principale ? rosso : blu);
        y += 46;
    }
    // Hidden functions: the end of work under another number, and the
    // table browser.
    for (const auto& [didascalia, fid] : {std::pair{"fine -47-", 47}, std::pair{"DBedit -96-", 96}}) {
        auto* b = new VRMenuButton(indice++, fid, 0, QString::fromLatin1(didascalia), this);
        b->hide();
        connect(b, &VRMenuButton::OpenMask, this, [this](int i, int f, int mask, bool& esito) {
            esito = MenuButton_OpenMask(i, f, mask);
        });
        pulsanti_.push_back(b);
    }
    auto* nota = new VRMenuButton(indice++, 95, 0, QStringLiteral("o"), this);
    nota->setGeometry(84, y + 8, 24, 22);
    connect(nota, &VRMenuButton::OpenMask, this, [this](int i, int f, int mask, bool& esito) {
        esito = MenuButton_OpenMask(i, f, mask);
    });
    pulsanti_.push_back(nota);
    etichetta(this, QStringLiteral("Nota per l'invio telematico"), QRect(118, y + 6, 300, 26), carattere(10), blu);

    // The right column.
    const int x = 620;
    etichetta(this, QStringLiteral("Selezionare la fase che si desidera eseguire"), QRect(x, 16, 360, 22),
              carattere(10, true), blu);
    vrMenuFunction_ = new VRMenuFunction(this);
    vrMenuFunction_->setGeometry(x + 150, 42, 60, 30);
    vrMenuFunction_->setFont(carattere(13, true));
    for (const VRMenuButton* b : pulsanti_) vrMenuFunction_->RegistraPulsante(b);
    // Typed only: function 14 opens mask 14, the rebuild of the pension-fund
    // service rows of all staff.
    vrMenuFunction_->RegistraFunzione(kFunzioneFabbisognoOP, kMascheraFabbisognoOP);
    connect(vrMenuFunction_, &VRMenuFunction::OpenMask, this, [this](int fid, int mask, bool& esito) {
        esito = VRMenuFunction_OpenMask(fid, mask);
    });

    label9_ = etichetta(this, QString(), QRect(x, 84, 370, 26), carattere(11, true), rosso);
    for (QListWidget** l : {&list1_, &list2_}) {
        *l = new QListWidget(this);
        (*l)->setFocusPolicy(Qt::NoFocus);
        (*l)->setFont(carattere(9));
        (*l)->setWordWrap(true);
        (*l)->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    list1_->setGeometry(x, kCimaLista1, 380, kAltezzaLista1);
    list2_->setGeometry(x, kCimaLista2, 380, kAltezzaLista2);
    // The left column ends here: the page never gets shorter than it.
    fondoSinistra_ = y + 6 + 26 + 6;
    sotto_.push_back(etichetta(this, QStringLiteral("Allineato al C.C.N.L. 2008/2009"), QRect(x, 462, 370, 20), carattere(10, true), blu));
    sotto_.push_back(etichetta(this, QStringLiteral("I.V.C. messaggio MEF del 26/3/2010"), QRect(x, 482, 370, 20), carattere(10), blu));

    // Service buttons. Index 0 (remote assistance) has no program to start
    // on this system, so its place stays empty.
    service_.assign(3, nullptr);
    auto* servizio = new QPushButton(QStringLiteral("Servizio"), this);
    servizio->setGeometry(x, 514, 90, 32);
    servizio->setToolTip(QStringLiteral("Operazioni di servizio"));
    connect(servizio, &QPushButton::clicked, this, [this] { Service_Click(1); });
    service_[1] = servizio;
    auto* liq = new QPushButton(QStringLiteral("LIQ?"), this);
    liq->setGeometry(x + 98, 514, 60, 32);
    liq->setToolTip(QStringLiteral("Elenco dei LIQ prodotti (tastino rosso per i LIQ sospesi)"));
    liq->setStyleSheet(QStringLiteral("QPushButton { background-color: #ffff00; border: 1px solid #404040; "
                                      "font-weight: bold; }"));
    connect(liq, &QPushButton::clicked, this, [this] { Service_Click(2); });
    service_[2] = liq;
    auto* faq = new QPushButton(QStringLiteral("F.A.Q."), this);
    faq->setGeometry(x + 166, 514, 70, 32);
    faq->setToolTip(QStringLiteral("F.A.Q."));
    connect(faq, &QPushButton::clicked, this, [this] { FAQ_Click(); });
    auto* modifiche = new QPushButton(QStringLiteral("Le novita'"), this);
    modifiche->setGeometry(x + 244, 514, 90, 32);
    connect(modifiche, &QPushButton::clicked, this, [this] { Modifiche_Click(); });
    for (QPushButton* b : {servizio, liq, faq, modifiche}) {
        b->setFocusPolicy(Qt::NoFocus);
        sotto_.push_back(b);
    }

    // The network notices run to two lines (the connection, read-only
    // work) and to four (a server that does not answer): each box has room
    // for all of its lines inside the page's smallest height.
    labelServer_ = etichetta(this, QString(), QRect(x, 548, 370, 36), carattere(10, true), blu);
    kopia1_ = etichetta(this, QString(), QRect(x, 584, 370, 56), carattere(9, true), rosso);
    for (QLabel* avviso : {labelServer_, kopia1_}) {
        avviso->setWordWrap(true);
        avviso->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    kopia1_->setObjectName(QStringLiteral("Kopia1"));
    sotto_.push_back(labelServer_);
    sotto_.push_back(kopia1_);
    for (QWidget* w : sotto_) cimeSotto_.push_back(w->y());

    disponi();
    Form_Load();
}

void MenuBase::disponi() {
    // As drawn, the page ends with the notice box; a notice longer than the
    // box made it taller. With less room than that (the window bar on two
    // or three rows over a window of the usual size) the two side lists
    // give up lines, each in proportion to what it can spare, and what
    // lies below them moves up by as much: the functions, the service
    // buttons and the notices stay whole in sight, never under the status
    // line. Past what the lists can spare, or the left column's end, the
    // page keeps its smallest size.
    const int cimaAvviso = cimeSotto_.empty() ? 0 : cimeSotto_.back();
    const int piena = std::max(kAltezzaDisegno, cimaAvviso + kopia1_->height());
    const int riserva1 = kAltezzaLista1 - kListaMinima, riserva2 = kAltezzaLista2 - kListaMinima;
    setMinimumSize(1000, std::max(fondoSinistra_, piena - riserva1 - riserva2));
    const int togli = std::clamp(piena - height(), 0, riserva1 + riserva2);
    const int toltaLista1 = togli * riserva1 / (riserva1 + riserva2);
    list1_->setGeometry(list1_->x(), kCimaLista1, list1_->width(), kAltezzaLista1 - toltaLista1);
    list2_->setGeometry(list2_->x(), kCimaLista2 - toltaLista1, list2_->width(), kAltezzaLista2 - togli + toltaLista1);
    for (size_t i = 0; i < sotto_.size(); ++i) sotto_[i]->move(sotto_[i]->x(), cimeSotto_[i] - togli);
    // The program's name strip along the left edge ends above the page's
    // bottom edge too (its picture stays centred in it).
    picLogo_->resize(picLogo_->width(), std::min(kAltezzaLogo, std::max(0, height() - (kAltezzaDisegno - kAltezzaLogo))));
}

void MenuBase::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    disponi();
}

MenuBase::~MenuBase() = default;

VRMenuButton* MenuBase::MenuButton(int functionId) const {
    for (VRMenuButton* b : pulsanti_)
        if (b->FunctionId() == functionId) return b;
    return nullptr;
}

QString MenuBase::TestoModo(const QString& modo) {
    if (modo == QLatin1String("B")) return QStringLiteral("LIQ a conguaglio: modulo L.I.Q./2");
    return QStringLiteral("LIQ/1 sviluppato con il CCNL 2008/2009");
}

void MenuBase::aggiornaModo() {
    // What the server layer had to say at start-up: the network mode in the
    // caption, or the warning of a server that does not answer.
    const Ambiente& a = Ambiente::Corrente();
    if (a.ServerNonRisponde && !a.TitoloRete.isEmpty()) setWindowTitle(a.TitoloRete);
    else if (!a.TitoloRete.isEmpty()) setWindowTitle(QStringLiteral("Menu' Base: ") + a.TitoloRete);
    if (!a.AvvisoServer.isEmpty()) {
        // Several lines: the label grows to hold them all, and the page with it.
        kopia1_->setWordWrap(true);
        kopia1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        kopia1_->setText(a.AvvisoServer);
        kopia1_->resize(kopia1_->width(), kopia1_->heightForWidth(kopia1_->width()));
        kopia1_->setVisible(true);
        disponi();
    }
    try {
        label9_->setText(TestoModo(Servizio::LeggiModoLIQ()));
    } catch (const Dao::DaoError&) {
        // No user database (a page made without the start-up): no mode to show.
        label9_->clear();
    }
}

void MenuBase::Form_Load() {
    const Ambiente& a = Ambiente::Corrente();
    if (!a.SfondoMenu.trimmed().isEmpty() && Libreria::EsisteFile(a.SfondoMenu)) sfondo_.load(a.SfondoMenu);
    list1_->clear();
    list1_->addItems(righeDi(a.CartellaPEF + QStringLiteral("/Menu.txt")));
    list2_->clear();
    list2_->addItems(righeDi(a.CartellaPEF + QStringLiteral("/PrimoPiano.txt")));
    LibX2Dorvin::Figura logo;
    // Drawn at the strip's full height: a shorter page shows its middle.
    logo.Immagine = QImage(QSize(picLogo_->width(), kAltezzaLogo), QImage::Format_RGB32);
    logo.Immagine.fill(Qt::black);
    logo.Font = carattere(16, true);
    logo.ForeColor = Qt::white;
    LibX2Dorvin::TitoloRilievo(this, logo, QStringLiteral("Varnelo"));
    picLogo_->setPixmap(QPixmap::fromImage(logo.Immagine));
    aggiornaModo();
}

void MenuBase::Form_Activate(int) {
    if (!collegato_ && Desktop()) {
        collegato_ = true;
        connect(Desktop(), &VRDesktop::FunctionEnded, vrMenuFunction_, &VRMenuFunction::FunctionEnded);
        if (servizi().TitoloRete) servizi().TitoloRete(QString());
    }
    vrMenuFunction_->setFocus(Qt::OtherFocusReason);
    aggiornaModo();
}

void MenuBase::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!sfondo_.isNull()) p.drawTiledPixmap(rect(), sfondo_);
    else p.fillRect(rect(), QColor(0xE8, 0xE4, 0xD8));
}

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

int MenuBase::RimappaCodice(int maskCode, bool anagraficaCondivisa) {
    if (maskCode == 1) maskCode = 31;
    if (!anagraficaCondivisa) {
        if (maskCode == 31) maskCode = 32;
        else if (maskCode == 5) maskCode = 12;
        else if (maskCode == 6) maskCode = 13;
    }
    return maskCode;
}

MenuBase::Instradamento MenuBase::Instrada(int functionId, int maskCode, const Ambiente& env) {
    switch (functionId) {
    case 11:
    case 47: return {env.ReteV2 ? Azione::FineLavoroRete : Azione::FineLavoro};
    case 7:
        // On the server and on a shared folder the archive is this
        // program's to back up (the registry flag says only that the staff
        // belong to a shared registry): the operators with the writing right
        // may, the others are told why not.
        if (env.ReteV2 || env.ModoReteCondivisa) return {env.DirittoA0 ? Azione::Backup : Azione::NonAutorizzato};
        return {env.AnagraficaCondivisa || !env.DirittoA0 ? Azione::Rifiuto : Azione::Backup};
    // The table browser edits any table of the archive: only an
    // administrator may open it.
    case 96: return {env.DirittoA00 ? Azione::TableBrowser : Azione::Rifiuto};
    case 95: return {Azione::NotaPDF};
    case 21:
        if (env.ReteV2 || env.ModoReteCondivisa) return {Azione::FunzioniUtenti};
        break;
    case 22:
    case 23: return {Azione::FunzioniUtenti};
    case 2: return {Azione::PaginaServizio};
    default: break;
    }
    return {Azione::ApriMaschera, RimappaCodice(maskCode, env.AnagraficaCondivisa)};
}

QString MenuBase::MotivoRifiuto(int functionId, const Ambiente& env) {
    switch (functionId) {
    case 7:
        if (env.AnagraficaCondivisa)
            return QStringLiteral("Funzione 7 non eseguita: l'archivio e' della procedura stipendi, che ne fa la copia di "
                                  "sicurezza.");
        return QStringLiteral("Funzione 7 non eseguita: la copia di sicurezza e' riservata a chi puo' registrare.");
    case 21:
        if (!env.ReteV2 && !env.ModoReteCondivisa)
            return QStringLiteral("Funzione 21 non eseguita: in questa modalita' operativa non ci sono utenti da abilitare "
                                  "(gli utenti si abilitano solo nel lavoro in rete).");
        return QStringLiteral("Funzione 21 non eseguita: utenti e abilitazioni sono riservati all'amministratore.");
    case 23: return QStringLiteral("Funzione 23 non eseguita: in questa modalita' operativa non ci sono utenti collegati.");
    case 96: return QStringLiteral("Funzione 96 non eseguita: le tabelle dell'archivio sono riservate all'amministratore.");
    default: return QStringLiteral("Funzione %1 non eseguita: nessuna funzione del menu ha questo numero.").arg(functionId);
    }
}

bool MenuBase::MascheraPresente(int maskCode) {
    const MaskLibrary::MaskProject* progetto = MaskLibrary::CurrentProject();
    return progetto && progetto->Mask(maskCode) != nullptr;
}

bool MenuBase::ModoConUtenti(const Ambiente& env) { return env.ReteV2 || env.LoginAttivo; }

void MenuBase::nonDisponibile() {
    Sistema::MsgBox(QStringLiteral("La funzione richiesta non e' ancora disponibile in questa versione."),
                    Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Informazione);
}

void MenuBase::figlioDi(const std::function<void(VRFinestra*&)>& apri) {
    if (!apri) {
        nonDisponibile();
        return;
    }
    Ambiente& a = Ambiente::Corrente();
    VRFinestra* genitore = a.CurrentForm ? a.CurrentForm : this;
    apri(genitore);
    a.CurrentForm = genitore;
}

int MenuBase::EseguiFunzione(int functionId, int maskCode) {
    Ambiente& a = Ambiente::Corrente();
    const Instradamento scelta = Instrada(functionId, maskCode, a);
    switch (scelta.azione) {
    case Azione::FineLavoroRete:
        if (servizi().EsciDaBlok) servizi().EsciDaBlok();
        Library::ExitDesktop();
        return 0;
    case Azione::FineLavoro:
        // Both ignore every error, so they are harmless outside the
        // file-share mode.
        if (servizi().RilasciaBlocco) servizi().RilasciaBlocco();
        if (servizi().RimuoviUtenteCollegato) servizi().RimuoviUtenteCollegato();
        Library::ExitDesktop();
        return 0;
    case Azione::Rifiuto:
        Libreria::SuonoBuz();
        MSS::Rifiuto(MotivoRifiuto(functionId, a));
        return 0;
    case Azione::NonAutorizzato:
        Sistema::MsgBox(QStringLiteral("Operatore non autorizzato"), Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"));
        return 0;
    case Azione::Backup:
        if (!servizi().Backup) {
            nonDisponibile();
            return 0;
        }
        servizi().Backup();
        vrMenuFunction_->setFocus(Qt::OtherFocusReason);
        return -1;
    case Azione::TableBrowser:
        if (!servizi().TableBrowser) {
            Libreria::SuonoBuz();
            return 0;
        }
        return servizi().TableBrowser() ? -1 : 0;
    case Azione::NotaPDF:
        Libreria::ApriDocumento(0, a.CartellaPEF + QStringLiteral("NotaLIQ.pdf"), QStringLiteral("open"), QString(),
                                QString());
        return 0;
    case Azione::FunzioniUtenti:
        FunzioniUtenti(functionId);
        return 0;
    case Azione::PaginaServizio:
        figlioDi(servizi().PaginaServizio);
        return 0;
    case Azione::ApriMaschera:
        // A number that opens nothing (function 21 in stand-alone, a number
        // no function has) says so: a typed number is never met by silence.
        if (scelta.codiceMaschera <= 0) {
            Libreria::SuonoBuz();
            MSS::Rifiuto(MotivoRifiuto(functionId, a));
            return 0;
        }
        // A function whose mask is not in this version's project is not
        // built yet: it says so, like the other functions still to come.
        if (!MascheraPresente(scelta.codiceMaschera)) {
            nonDisponibile();
            return 0;
        }
        return Library::OpenMaskWindow(scelta.codiceMaschera, functionId) ? -1 : 0;
    }
    return 0;
}

void MenuBase::FunzioniUtenti(int functionId) {
    const Ambiente& a = Ambiente::Corrente();
    switch (functionId) {
    case 22:
        // Only the server and login modes have users with passwords.
        if (ModoConUtenti(a)) {
            Libreria::CambiaPassword();
        } else {
            Sistema::MsgBox(QStringLiteral("In questa modalita' operativa non ci sono utenti: non c'e' nessuna password "
                                           "da cambiare."),
                            Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Informazione);
        }
        vrMenuFunction_->setFocus(Qt::OtherFocusReason);
        break;
    case 21:
        if (!a.ReteV2 && !a.ModoReteCondivisa) break;
        if (a.DirittoA00) {
            figlioDi(servizi().AbilitaUtenti);
        } else {
            Libreria::SuonoBuz();
            MSS::Rifiuto(MotivoRifiuto(functionId, a));
        }
        break;
    case 23:
        if (a.ReteV2) {
            figlioDi(servizi().SituazioneLoginServer);
        } else if (a.LoginAttivo) {
            figlioDi(servizi().SituazioneLogin);
        } else {
            Libreria::SuonoBuz();
            MSS::Rifiuto(MotivoRifiuto(functionId, a));
        }
        break;
    default: break;
    }
}

bool MenuBase::apri(int fid, int maskCode) {
    // A function whose window is open comes back to the front.
    if (Desktop()) {
        if (VRFinestra* w = Desktop()->WindowOfFunction(fid)) {
            Desktop()->Activate(w);
            return true;
        }
    }
    return EseguiFunzione(fid, maskCode) != 0;
}

bool MenuBase::MenuButton_OpenMask(int, int fid, int maskCode) { return apri(fid, maskCode); }

bool MenuBase::VRMenuFunction_OpenMask(int fid, int maskCode) { return apri(fid, maskCode); }

void MenuBase::FAQ_Click() {
    if (servizi().ElencoFAQ) servizi().ElencoFAQ();
    else nonDisponibile();
}

void MenuBase::Modifiche_Click() {
    if (servizi().ElencoVariazioni) servizi().ElencoVariazioni();
    else nonDisponibile();
}

void MenuBase::Service_Click(int index) {
    switch (index) {
    case 1: figlioDi(servizi().PaginaServizio); break;
    case 2:
        if (servizi().ElencoLIQ) servizi().ElencoLIQ();
        else nonDisponibile();
        break;
    default: break;
    }
}
