// The sweep of the masks' presses, shared by the runs in each mode of the
// program: every function key and every button of every mask the menu
// opens, and of every child a press opens, pressed once on a mask opened
// afresh, on the program as it starts (its own wiring, the real desktop).
// A press fails when something escapes the action, a transaction of the
// archives (or of the server's connections) stays open, "not available
// yet" or an error box appears, or nothing the clerk sees or hears
// changes. The fields of the masks reached can be walked too: the help
// key, a wrong value and Enter on each; there silence or a refusal is
// fine, and what fails is an escaping exception, an open transaction, an
// error box or a raw database error shown to the clerk.
#pragma once

#include "fixtures/ArchivioCampione.h"
#include "frame/SupportoAvvio.h"
#include "lookup/GenHelpWindow.h"
#include "masks/ContestoMaschere.h"
#include "masks/SupportoMaschere.h"
#include "platform/VRMenu.h"
#include "support/ProvaLunga.h"
#include "support/ServerProva.h"

#include <QDialog>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

#include <map>
#include <set>


// The window key codes of the project's key names, in the project's order
// of kinds: Esc F2 F3 F4 F7 F8 F10 F11 F12 F9.
inline constexpr int kCodiciTasti[MaskLibrary::FunctionKeyTypes] = {27, 113, 114, 115, 118, 119, 121, 122, 123, 120};

// One press: a function key of a level, or a mask button.
struct Pressione {
    int livello = 0;     // the key's level (key presses)
    int tipoTasto = -1;  // the key's kind, -1 for a button
    int pulsante = 0;    // the button's number (button presses)
    // Then the clerk picks the first row of the list or tree window the
    // press opened (a step on a road only).
    bool riga = false;
    QString Nome() const {
        return (tipoTasto >= 0 ? QStringLiteral("%1 (livello %2)").arg(MaskLibrary::KeyTypeNames().at(tipoTasto)).arg(livello)
                               : QStringLiteral("pulsante %1").arg(pulsante)) +
               (riga ? QStringLiteral(" e la prima riga") : QString());
    }
};

// How a mask is reached: a menu function, then the presses that open the
// children on the way.
struct Strada {
    int funzione = 0;
    int codiceMenu = 0;
    std::vector<std::pair<int, Pressione>> passi;   // (code of the mask pressed, press)
    int codice = 0;                                  // the mask's opening code at the end
};

class SweepMaschere : public SupportoAvvio::RadiceProgramma {
protected:
    void SetUp() override {
        RadiceProgramma::SetUp();
        // Questions get their default answer, the others No: nothing the
        // sweep presses goes further than a clerk who only confirms would.
        reg.Rispondi(Sistema::Risposta::No);
        reg.RispondiPredefinita();
        if (campione) {
            // The sample archives in the places of the run's archives; the
            // start-up opens them itself.
            archivi = std::make_unique<ArchivioCampione::Archivi>(radice);
            radice.env().UserDB.reset();
            radice.env().DatabaseLIQ.reset();
        }
        if (condivisa) {
            // The salary procedure's template beside the suite: the staff
            // belong to its registry, and the start-up says so.
            QDir().mkpath(radice.env().RootPath + QStringLiteral("/PrgPax"));
            ASSERT_TRUE(QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), radice.env().RootPath + QStringLiteral("/PrgPax/ArkVuoto.mdb")));
        }
        // Every print template and side file the build lays out: the
        // prints the presses start read them.
        SupportoAvvio::CopiaCartella(QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/PEF"), radice.env().CartellaPEF);
        // The run's mode, made before the start-up that takes it.
        PreparaModo();
        if (HasFatalFailure() || IsSkipped()) return;
        // The feature windows the program installs before its start-up road
        // (which binds the numbered actions itself).
        Cablaggio::InstallaFinestre();
        Avvia();
        ASSERT_TRUE(radice.env().UserDB);
        // A dialog an action shows modally is answered as a clerk closing
        // it would; it counts as the press's answer.
        QObject::connect(&guardiano_, &QTimer::timeout, [this] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                if (scegliRiga_ && ScegliFoglia(*w)) return;
                ++finestreChiuse_;
                if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
                else w->close();
            }
        });
        guardiano_.start(20);
    }
    void TearDown() override {
        guardiano_.stop();
        if (desktop) ChiudiMaschere();
        RadiceProgramma::TearDown();
        archivi.reset();
        LasciaModo();
    }
    // What the run's mode needs before the start-up, and after the run.
    virtual void PreparaModo() {}
    virtual void LasciaModo() {}

    std::vector<MaskWindow*> Maschere() const {
        std::vector<MaskWindow*> v;
        for (VRFinestra* f : desktop->Controllo().Windows())
            if (auto* m = dynamic_cast<MaskWindow*>(f); m && m->Aperta()) v.push_back(m);
        return v;
    }
    // Closes the masks left open, the children first.
    void ChiudiMaschere() {
        for (int giro = 0; giro < 10; ++giro) {
            std::vector<MaskWindow*> aperte = Maschere();
            if (aperte.empty()) break;
            for (auto it = aperte.rbegin(); it != aperte.rend(); ++it) {
                if (!desktop->Controllo().GetChildWindow(*it)) {
                    (*it)->Model().Unload();
                    break;
                }
            }
            SupportoAvvio::Eventi();
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != desktop.get() && w->isVisible()) w->close();
        SupportoAvvio::Eventi();
    }
    MaskWindow* Nuova(const std::vector<MaskWindow*>& prima) const {
        for (MaskWindow* m : Maschere())
            if (std::find(prima.begin(), prima.end(), m) == prima.end()) return m;
        return nullptr;
    }

    // What the clerk can see or hear, as text: two equal pictures mean the
    // press answered nothing.
    QStringList Fotografia(const QPointer<MaskWindow>& w) {
        QStringList f;
        f << QStringLiteral("messaggi %1").arg(reg.messaggi.size()) << QStringLiteral("suoni %1").arg(suoni.size())
          << QStringLiteral("dialoghi %1").arg(finestreChiuse_)
          << QStringLiteral("risposte %1").arg(ContestoMaschere::Corrente().NumeroRisposte());
        for (VRFinestra* v : desktop->Controllo().Windows())
            if (v->Aperta()) f << QStringLiteral("finestra %1 %2").arg(v->CodiceApertura()).arg(v->NomeFinestra());
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t != desktop.get() && t->isVisible()) f << QStringLiteral("altra finestra ") + t->windowTitle();
        if (!w || !w->Aperta()) return f << QStringLiteral("chiusa");
        const Mask& m = w->Model();
        f << QStringLiteral("pagina %1 livello %2 fuoco %3/%4").arg(m.Page()).arg(m.Level()).arg(m.ActiveObject().ObjType).arg(m.ActiveObject().ObjIdx)
          << m.Caption() << QStringLiteral("errore %1 %2").arg(m.ErrorIsShown()).arg(m.ErrorBalloon().Text)
          << QStringLiteral("disegni %1").arg(m.MaskBoxDrawing().size());
        for (int i = 1; i <= m.FieldCount(); ++i) f << m.Box(m.StrTags()[static_cast<size_t>(i - 1)].ControlIndex).Text;
        for (int i = 1; i <= static_cast<int>(m.LabTags().size()); ++i) f << m.LabelCaption(i);
        for (int i = 1; i <= static_cast<int>(m.ButtTags().size()); ++i)
            if (const Mask::ButtonLook* l = m.ButtonAppearance(i)) f << l->Caption + l->ToolTip + QString::number(l->Hidden);
        for (const Mask::FKSlot& s : m.FunctionKeyBar()) f << s.Caption + QString::number(s.Enabled);
        return f;
    }

    // Brings the mask to the page and level of the press: the level the
    // clerk reaches by typing the text the run gives for that mask and
    // Enter. Empty when it is there, else why not.
    QString Prepara(Mask& m, int codice, const Pressione& p) {
        const MaskLibrary::MaskDefinition* d = MaskLibrary::CurrentProject()->Mask(codice % 1000);
        int livello = p.livello;
        if (p.tipoTasto < 0) {
            const MaskLibrary::ButtTag& b = d->Buttons[static_cast<size_t>(p.pulsante - 1)];
            if (b.Page != m.Page()) m.SetPage(b.Page);
            livello = b.Level;
        }
        // A button of every level works on what the mask holds: the run's
        // record, when it has one.
        const bool carica = livello == 0 ? p.tipoTasto < 0 : livello != m.Level();
        if (carica && m.Level() == 1 && chiavi_.count(codice % 1000)) {
            Scrivi(m, chiavi_.at(codice % 1000));
            Tasto(m, 13);
            SupportoAvvio::Eventi();
        }
        if (livello != 0 && livello != m.Level()) return QStringLiteral("livello %1 non raggiunto").arg(livello);
        return QString();
    }

    // What an action must leave as it found: the archives' and the server
    // connections' transactions; and the boxes shown from then on.
    struct Istantanea {
        Dao::Database* utente = nullptr;
        Dao::Database* lavoro = nullptr;
        int livelloUtente = 0;
        int livelloLavoro = 0;
        std::vector<std::pair<std::shared_ptr<Odbc::Connessione>, bool>> server;
        size_t messaggi = 0;
        int risposte = 0;
    };
    Istantanea Scatta() {
        Istantanea i;
        i.utente = radice.env().UserDB.get();
        i.lavoro = radice.env().DatabaseLIQ.get();
        i.livelloUtente = i.utente ? i.utente->LivelloTransazione() : 0;
        i.livelloLavoro = i.lavoro ? i.lavoro->LivelloTransazione() : 0;
        i.server = ConnessioniServer();
        i.messaggi = reg.messaggi.size();
        i.risposte = radice.env().NumeroRisposte;
        return i;
    }
    // What went wrong since the picture: a transaction left open, an action
    // not registered, an error box, a raw database or ODBC error shown to
    // the clerk.
    QStringList Guasti(const Istantanea& i) {
        QStringList guasti;
        if (i.utente && radice.env().UserDB.get() == i.utente && i.utente->LivelloTransazione() != i.livelloUtente)
            guasti << QStringLiteral("transazione aperta sull'archivio utente");
        if (i.lavoro && radice.env().DatabaseLIQ.get() == i.lavoro && i.lavoro->LivelloTransazione() != i.livelloLavoro)
            guasti << QStringLiteral("transazione aperta sull'archivio di lavoro");
        for (const auto& [c, autocommit] : i.server)
            if (c->Aperta() && c->InAutocommit() != autocommit) guasti << QStringLiteral("transazione aperta sul server");
        for (size_t k = i.messaggi; k < reg.messaggi.size(); ++k) {
            const QString& testo = reg.messaggi[k].testo;
            if (testo.contains(QStringLiteral("non e' ancora disponibile"))) guasti << QStringLiteral("azione non registrata");
            else if (reg.messaggi[k].titolo.startsWith(QStringLiteral("ERRORE"))) guasti << QStringLiteral("errore: ") + testo;
            else if (Grezzo(testo)) guasti << QStringLiteral("errore dell'archivio: ") + testo;
        }
        // The status line's answer too.
        if (radice.env().NumeroRisposte != i.risposte)
            for (const QString& testo : {radice.env().UltimaConferma, radice.env().UltimoRifiuto})
                if (Grezzo(testo)) guasti << QStringLiteral("errore dell'archivio sulla riga di stato: ") + testo;
        return guasti;
    }

    // A database's or the ODBC driver's own error text, which the clerk
    // should never be shown raw.
    static bool Grezzo(const QString& testo) {
        static const QRegularExpression grezzo(QStringLiteral("SQL|ODBC|no such (table|column)|syntax error|constraint failed|datatype mismatch"));
        return grezzo.match(testo).hasMatch();
    }

    // A short value wrong for a field of the kind: letters where a number,
    // year or SI/NO goes, a date that does not exist, a code no table holds.
    static QString ValoreSbagliato(int tipoCampo) {
        switch (tipoCampo) {
        case 1: return QStringLiteral("X");
        case 2: return QStringLiteral("31/02/2020");
        case 3:
        case 4:
        case 5: return QStringLiteral("AB");
        default: return QStringLiteral("Z'Z9");
        }
    }

    // The fields of a mask's level, walked as the clerk does with Enter
    // (Tab where Enter refuses the value, after putting back what the field
    // held): on each, its help key where the field offers help, then a
    // wrong value and Enter. What went wrong, on which field; the fields
    // worked are counted in campiProvati_.
    QStringList Campi(const Strada& s, int livello, int pagina) {
        QPointer<MaskWindow> w = Percorri(s);
        if (!w) return {QStringLiteral("maschera %1: non si apre").arg(s.codice)};
        if (!Prepara(w->Model(), s.codice, Pressione{livello, 0, 0}).isEmpty()) return {};
        // The clerk's PgDn up to the page.
        for (int k = 0; k < 100 && w && w->Aperta() && w->Model().Page() < pagina; ++k) Tasto(w->Model(), 34);
        if (!w || !w->Aperta() || w->Model().Page() != pagina || w->Model().Level() != livello) return {};
        QStringList guasti;
        std::set<std::pair<int, int>> visti;
        const auto azione = [&](const QString& dove, const auto& fai) {
            const Istantanea stato = Scatta();
            try {
                fai();
            } catch (const std::exception& e) {
                guasti << dove + QStringLiteral(": eccezione uscita dall'azione: ") + QString::fromLocal8Bit(e.what());
                return;
            } catch (...) {
                guasti << dove + QStringLiteral(": eccezione uscita dall'azione");
                return;
            }
            for (const QString& g : Guasti(stato)) guasti << dove + QStringLiteral(": ") + g;
            if (w && w->Aperta() && w->Model().ErrorIsShown() && Grezzo(w->Model().ErrorBalloon().Text))
                guasti << dove + QStringLiteral(": errore dell'archivio: ") + w->Model().ErrorBalloon().Text;
        };
        while (w && w->Aperta()) {
            Mask& m = w->Model();
            const ObjRef a = m.ActiveObject();
            if (a.ObjType != 1 || m.Focus() != Mask::FocusKind::Field || !visti.insert({m.Level(), a.ObjIdx}).second) break;
            const MaskLibrary::StrTag t = m.StrTags().at(static_cast<size_t>(a.ObjIdx - 1));
            const QString dove = QStringLiteral("maschera %1 livello %2 campo %3").arg(s.codice).arg(m.Level()).arg(t.Name);
            ++campiProvati_;
            if (t.HelpKind != 0 || !t.LookupTable.trimmed().isEmpty()) {
                azione(dove + QStringLiteral(" (aiuto)"), [&] { Tasto(m, 112); SupportoAvvio::Eventi(); });
                // The look-up list beside the mask, left with Esc.
                for (VRFinestra* f : desktop->Controllo().Windows())
                    if (auto* elenco = dynamic_cast<GenHelpWindow*>(f); elenco && elenco->Aperta())
                        elenco->Model().VRI_KeyDown(GenHelp::TastoEsc, 0);
                SupportoAvvio::Eventi();
                if (!w || !w->Aperta() || m.ActiveObject().ObjIdx != a.ObjIdx || m.Focus() != Mask::FocusKind::Field) continue;
            }
            if (!t.Editable) {
                azione(dove + QStringLiteral(" (Tab)"), [&] { Tasto(m, 9); SupportoAvvio::Eventi(); });
                continue;
            }
            const QString originale = m.Box(m.FocusControl()).Text;
            azione(dove + QStringLiteral(" (") + ValoreSbagliato(t.FieldType) + QStringLiteral(")"), [&] {
                Sostituisci(m, ValoreSbagliato(t.FieldType));
                Tasto(m, 13);
                SupportoAvvio::Eventi();
            });
            if (!w || !w->Aperta() || m.ActiveObject() != a || m.Focus() != Mask::FocusKind::Field) continue;
            // Refused: what the field held, then on.
            azione(dove + QStringLiteral(" (ripristino)"), [&] {
                Sostituisci(m, originale);
                Tasto(m, 13);
                SupportoAvvio::Eventi();
            });
            if (w && w->Aperta() && m.ActiveObject() == a) azione(dove + QStringLiteral(" (Tab)"), [&] { Tasto(m, 9); SupportoAvvio::Eventi(); });
        }
        return guasti;
    }
    // The field walk over every road a sweep found, at every level of each
    // mask the run reaches, on each page that shows fields of the level;
    // without `tutte`, on the first such page only.
    void SpazzaCampi(const std::vector<Strada>& strade, bool tutte) {
        QStringList guasti;
        for (const Strada& s : strade) {
            const MaskLibrary::MaskDefinition* d = MaskLibrary::CurrentProject()->Mask(s.codice % 1000);
            std::set<std::pair<int, int>> livelliPagine;
            for (const MaskLibrary::StrTag& f : d->Fields) livelliPagine.insert({f.Level, f.Page});
            std::set<int> livelli;
            for (const auto& [livello, pagina] : livelliPagine)
                if (tutte || livelli.insert(livello).second) guasti << Campi(s, livello, pagina);
        }
        EXPECT_TRUE(guasti.isEmpty()) << guasti.join('\n').toStdString();
        EXPECT_GT(campiProvati_, 0);
    }

    // Opens the mask at the end of a road; null when it did not open.
    QPointer<MaskWindow> Percorri(const Strada& s) {
        ChiudiMaschere();
        std::vector<MaskWindow*> prima = Maschere();
        Menu()->EseguiFunzione(s.funzione, s.codiceMenu);
        SupportoAvvio::Eventi();
        QPointer<MaskWindow> w = Nuova(prima);
        for (const auto& [codice, p] : s.passi) {
            if (!w || w->CodiceApertura() != codice) return nullptr;
            if (!Prepara(w->Model(), codice, p).isEmpty()) return nullptr;
            prima = Maschere();
            PremiEScegli(w->Model(), p);
            w = Nuova(prima);
        }
        return w && (s.codice == 0 || w->CodiceApertura() == s.codice) ? w : nullptr;
    }

    // The server's connections of the run (the linked tables', the control
    // database's, the session's), each with its autocommit mode: off means
    // a server transaction is open.
    std::vector<std::pair<std::shared_ptr<Odbc::Connessione>, bool>> ConnessioniServer() {
        std::vector<std::pair<std::shared_ptr<Odbc::Connessione>, bool>> v;
        Ambiente& a = radice.env();
        for (const std::shared_ptr<Odbc::Connessione>& c :
             {TabelleCollegate::ConnessioneImpostata(QString::fromLatin1(PGLibreria::kConnessioneProcedura)), a.DatabaseControllo,
              a.ConnessioneSessione})
            if (c) v.emplace_back(c, c->InAutocommit());
        return v;
    }

    // A leaf of the tree of a modal window, activated as the clerk's Enter
    // on it; false when the window shows no tree with a leaf.
    static bool ScegliFoglia(QWidget& finestra) {
        for (QTreeWidget* albero : finestra.findChildren<QTreeWidget*>()) {
            for (QTreeWidgetItemIterator it(albero); *it; ++it) {
                if ((*it)->childCount() == 0) {
                    Q_EMIT albero->itemActivated(*it, 0);
                    return true;
                }
            }
        }
        return false;
    }
    // A press on the way to a mask: with `riga`, the clerk then picks the
    // first row of the window it opened, a modal tree (while it shows) or
    // a list window beside the mask (Enter on its current row).
    void PremiEScegli(Mask& m, const Pressione& p) {
        scegliRiga_ = p.riga;
        Premi(m, p);
        scegliRiga_ = false;
        if (!p.riga) return;
        for (VRFinestra* f : desktop->Controllo().Windows()) {
            if (auto* elenco = dynamic_cast<GenHelpWindow*>(f); elenco && elenco->Aperta()) {
                elenco->Model().VRI_KeyDown(GenHelp::TastoInvio, 0);
                SupportoAvvio::Eventi();
                break;
            }
        }
    }

    static void Premi(Mask& m, const Pressione& p) {
        if (p.tipoTasto >= 0) {
            Tasto(m, kCodiciTasti[p.tipoTasto]);
        } else {
            m.VRInputPort_MouseDown(ObjRef{2, p.pulsante}, 1, 0, 0, 0);
            m.VRInputPort_MouseUp(ObjRef{2, p.pulsante}, 1, 0, 0, 0);
            Esegui(m);
        }
        SupportoAvvio::Eventi();
    }

    // The presses a mask offers: every key of every level, every button.
    static std::vector<Pressione> Pressioni(const MaskLibrary::MaskDefinition& d) {
        std::vector<Pressione> v;
        for (size_t l = 0; l < d.Levels.size(); ++l) {
            const MaskLibrary::LevelTag& lt = d.Levels[l];
            const std::vector<MaskLibrary::FKBarTag>* barra = MaskLibrary::CurrentProject()->Bar(lt.FKBar);
            if (!barra) continue;
            for (const MaskLibrary::FKBarTag& k : *barra) v.push_back({static_cast<int>(l + 1), k.KeyType, 0});
        }
        for (size_t b = 0; b < d.Buttons.size(); ++b) v.push_back({d.Buttons[b].Level, -1, static_cast<int>(b + 1)});
        return v;
    }

    // Presses p on the mask at the end of the road; what went wrong, if
    // anything. A child the press opened is added to the roads to sweep.
    QString Prova(const Strada& s, const Pressione& p, std::vector<Strada>& daFare, std::set<int>& viste) {
        QPointer<MaskWindow> w = Percorri(s);
        if (!w) return QStringLiteral("non si apre");
        Mask& m = w->Model();
        if (const QString perche = Prepara(m, s.codice, p); !perche.isEmpty()) return perche;
        // A button the mask hides (a row without a record) is not offered.
        if (p.tipoTasto < 0 && m.ButtonAppearance(p.pulsante)->Hidden) {
            for (int b = 1; b <= static_cast<int>(m.ButtTags().size()); ++b)
                if (m.ButtonAppearance(b)->Hidden) nascosti_[s.codice].insert(b);
            return QStringLiteral("nascosto");
        }
        const Istantanea stato = Scatta();
        // A choice button already showing its choice has nothing to change:
        // the clerk sees the choice made.
        const bool sceltaFatta = p.tipoTasto < 0 && m.ButtonAppearance(p.pulsante)->ToolTip == QLatin1String("SI");
        const QStringList prima = Fotografia(w);
        const std::vector<MaskWindow*> aperte = Maschere();
        try {
            Premi(m, p);
        } catch (const std::exception& e) {
            return QStringLiteral("eccezione uscita dall'azione: ") + QString::fromLocal8Bit(e.what());
        } catch (...) {
            return QStringLiteral("eccezione uscita dall'azione");
        }
        QStringList guasti = Guasti(stato);
        if (!sceltaFatta && Fotografia(w) == prima) guasti << QStringLiteral("nessuna risposta");
        if (MaskWindow* figlia = Nuova(aperte); figlia && viste.insert(figlia->CodiceApertura()).second) {
            Strada t = s;
            t.passi.emplace_back(s.codice, p);
            t.codice = figlia->CodiceApertura();
            daFare.push_back(t);
        }
        return guasti.join(QStringLiteral("; "));
    }

    // The run's sweep: the masks the menu's functions open, then every
    // child a press opens; each press of each, on a mask opened afresh.
    // `tutte`: every press; otherwise the buttons that run the same action
    // (one per row of a list) are pressed once, on the first row shown, and
    // of the masks in giaSpazzate_, which an earlier run swept, only what
    // may open a child here is pressed: the buttons and the keys past the
    // first level. The numbers of the masks swept and the presses whose
    // level could not be reached come back.
    struct Copertura {
        std::set<int> maschere;
        QStringList nonRaggiunte;
        std::vector<Strada> strade;
    };
    Copertura Spazza(bool tutte) {
        std::vector<Strada> daFare;
        std::set<int> viste;
        // The menu's functions that open a mask in this run: its buttons'
        // and the one a clerk types.
        std::vector<std::pair<int, int>> funzioni{{MenuBase::kFunzioneFabbisognoOP, MenuBase::kMascheraFabbisognoOP}};
        for (const VRMenuButton* b : Menu()->findChildren<VRMenuButton*>())
            if (MenuBase::Instrada(b->FunctionId(), b->MaskCode(), radice.env()).azione == MenuBase::Azione::ApriMaschera)
                funzioni.emplace_back(b->FunctionId(), b->MaskCode());
        for (const auto& [funzione, maschera] : funzioni) {
            Strada s{funzione, maschera, {}, 0};
            QPointer<MaskWindow> w = Percorri(s);
            EXPECT_TRUE(w) << "function " << funzione << " opens no mask";
            if (!w) return {};
            s.codice = w->CodiceApertura();
            viste.insert(s.codice);
            daFare.push_back(s);
        }
        // The masks only a row of a list opens, each along the road of the
        // mask whose press shows the list.
        const auto primaRiga = static_cast<std::ptrdiff_t>(daFare.size());
        for (const auto& [maschera, p] : righe_) {
            const auto da = std::find_if(daFare.begin(), daFare.end(), [m = maschera](const Strada& s) { return s.codice % 1000 == m; });
            EXPECT_NE(da, daFare.end()) << "mask " << maschera << " not on the menu's roads";
            if (da == daFare.end()) return {};
            Strada s = *da;
            s.passi.emplace_back(s.codice, p);
            s.codice = 0;
            QPointer<MaskWindow> w = Percorri(s);
            EXPECT_TRUE(w) << "the first row of mask " << maschera << "'s " << p.Nome().toStdString() << " opens no mask";
            if (!w) return {};
            s.codice = w->CodiceApertura();
            if (viste.insert(s.codice).second) daFare.push_back(s);
        }
        // With soloRighe_, only those masks (and their children) are swept.
        if (soloRighe_) daFare.erase(daFare.begin(), daFare.begin() + primaRiga);
        QStringList guasti, nonRaggiunte;
        int premute = 0;
        for (size_t i = 0; i < daFare.size(); ++i) {
            const Strada s = daFare[i];
            const MaskLibrary::MaskDefinition* d = MaskLibrary::CurrentProject()->Mask(s.codice % 1000);
            std::set<int> azioniPremute;
            for (const Pressione& p : Pressioni(*d)) {
                if (!tutte && p.tipoTasto < 0 && nascosti_[s.codice].count(p.pulsante)) continue;
                if (!tutte && p.tipoTasto < 0 && !azioniPremute.insert(d->Buttons[static_cast<size_t>(p.pulsante - 1)].Action).second)
                    continue;
                if (!tutte && p.tipoTasto >= 0 && p.livello <= 1 && giaSpazzate_.count(s.codice % 1000)) continue;
                const QString esito = Prova(s, p, daFare, viste);
                if (esito.startsWith(QStringLiteral("livello"))) nonRaggiunte << QStringLiteral("%1 %2").arg(s.codice % 1000).arg(p.Nome());
                else if (esito == QStringLiteral("nascosto")) continue;
                else if (!esito.isEmpty()) guasti << QStringLiteral("maschera %1, %2: %3").arg(s.codice).arg(p.Nome(), esito);
                else ++premute;
            }
        }
        Copertura c;
        for (const Strada& s : daFare) c.maschere.insert(s.codice % 1000);
        c.strade = daFare;
        c.nonRaggiunte = nonRaggiunte;
        EXPECT_TRUE(guasti.isEmpty()) << guasti.join('\n').toStdString();
        EXPECT_GT(premute, 0);
        return c;
    }

    // The sweep where the staff belong to the salary procedure's registry
    // (the menu opens its staff record and payment table): what the clerk
    // types to reach the second levels is a payment the run adds (the
    // table's mask opens only one it holds), an existing qualification, a
    // staff member. Every mask of the registry's road is reached, and
    // every level.
    void SpazzaRegistro(bool tutte) {
        radice.env().UserDB->Execute("INSERT INTO TabPag (StCode1, StDesc) VALUES ('ZZ', 'Bonifico di prova')");
        chiavi_ = {{6, QStringLiteral("ZZ")}, {12, QStringLiteral("A3")}, {31, QStringLiteral("4")},
                   {17, QStringLiteral("NERI")}, {29, QStringLiteral("NERI")}};
        const Copertura c = Spazza(tutte);
        EXPECT_EQ(c.maschere, (std::set<int>{2, 3, 6, 10, 12, 14, 16, 17, 22, 23, 24, 25, 26, 29, 30, 31}));
        EXPECT_EQ(c.nonRaggiunte.join(", ").toStdString(), "");
    }

    // Set before SetUp: the run works on the sample staff's archives; the
    // staff belong to the salary procedure's registry.
    bool campione = false;
    bool condivisa = false;
    // The presses whose list's first row opens a mask (mask number, press),
    // and whether the run sweeps only the masks they open.
    std::vector<std::pair<int, Pressione>> righe_;
    bool soloRighe_ = false;
    // Mask number -> what the clerk types in its first field to reach its
    // second level.
    std::map<int, QString> chiavi_;
    // Opening code -> the buttons its mask hid when it was first found
    // hiding one.
    std::map<int, std::set<int>> nascosti_;
    std::set<int> giaSpazzate_;
    std::unique_ptr<ArchivioCampione::Archivi> archivi;
    QTimer guardiano_;
    int finestreChiuse_ = 0;
    int campiProvati_ = 0;
    bool scegliRiga_ = false;
};

