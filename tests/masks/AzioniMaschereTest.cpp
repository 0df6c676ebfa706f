// Every function key and every button of every mask, pressed once on the
// program as it starts (its own wiring, the real desktop, a user archive
// made from the template): nothing escapes the action, no transaction of
// the archives stays open, and every press answers with something the
// clerk sees or hears. The masks the menu opens are swept first; a mask a
// press opens as a child is swept in turn, reached the same way.
#include "frame/SupportoAvvio.h"
#include "masks/ContestoMaschere.h"
#include "masks/SupportoMaschere.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <set>

namespace {

// The window key codes of the project's key names, in the project's order
// of kinds: Esc F2 F3 F4 F7 F8 F10 F11 F12 F9.
constexpr int kCodiciTasti[MaskLibrary::FunctionKeyTypes] = {27, 113, 114, 115, 118, 119, 121, 122, 123, 120};

// One press: a function key of a level, or a mask button.
struct Pressione {
    int livello = 0;     // the key's level (key presses)
    int tipoTasto = -1;  // the key's kind, -1 for a button
    int pulsante = 0;    // the button's number (button presses)
    QString Nome() const {
        return tipoTasto >= 0 ? QStringLiteral("%1 (livello %2)").arg(MaskLibrary::KeyTypeNames().at(tipoTasto)).arg(livello)
                              : QStringLiteral("pulsante %1").arg(pulsante);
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

class AzioniMaschereTest : public SupportoAvvio::RadiceProgramma {
protected:
    void SetUp() override {
        RadiceProgramma::SetUp();
        // Questions get their default answer, the others No: nothing the
        // sweep presses goes further than a clerk who only confirms would.
        reg.Rispondi(Sistema::Risposta::No);
        reg.RispondiPredefinita();
        // The feature windows the program installs before its start-up road
        // (which binds the numbered actions itself).
        Cablaggio::InstallaFinestre();
        Avvia();
        ASSERT_TRUE(radice.env().UserDB);
        // A dialog an action shows modally is answered as a clerk closing
        // it would; it counts as the press's answer.
        QObject::connect(&guardiano_, &QTimer::timeout, [this] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                ++finestreChiuse_;
                if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
                else w->close();
            }
        });
        guardiano_.start(20);
    }
    void TearDown() override {
        guardiano_.stop();
        ChiudiMaschere();
        RadiceProgramma::TearDown();
    }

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

    // Opens the mask at the end of a road; null when it did not open.
    QPointer<MaskWindow> Percorri(const Strada& s) {
        ChiudiMaschere();
        std::vector<MaskWindow*> prima = Maschere();
        Menu()->EseguiFunzione(s.funzione, s.codiceMenu);
        SupportoAvvio::Eventi();
        QPointer<MaskWindow> w = Nuova(prima);
        for (const auto& [codice, p] : s.passi) {
            if (!w || w->CodiceApertura() != codice) return nullptr;
            prima = Maschere();
            Premi(w->Model(), p);
            w = Nuova(prima);
        }
        return w && (s.codice == 0 || w->CodiceApertura() == s.codice) ? w : nullptr;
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
        const MaskLibrary::MaskDefinition* d = MaskLibrary::CurrentProject()->Mask(s.codice % 1000);
        if (p.tipoTasto < 0) {
            const MaskLibrary::ButtTag& b = d->Buttons[static_cast<size_t>(p.pulsante - 1)];
            if (b.Page != m.Page()) m.SetPage(b.Page);
            if (b.Level != 0 && b.Level != m.Level()) return QStringLiteral("livello %1 non raggiunto").arg(b.Level);
        } else if (p.livello != m.Level()) {
            return QStringLiteral("livello %1 non raggiunto").arg(p.livello);
        }
        Dao::Database* utente = radice.env().UserDB.get();
        Dao::Database* lavoro = radice.env().DatabaseLIQ.get();
        const int livelloUtente = utente ? utente->LivelloTransazione() : 0;
        const int livelloLavoro = lavoro ? lavoro->LivelloTransazione() : 0;
        const QStringList prima = Fotografia(w);
        const std::vector<MaskWindow*> aperte = Maschere();
        const size_t messaggi = reg.messaggi.size();
        try {
            Premi(m, p);
        } catch (const std::exception& e) {
            return QStringLiteral("eccezione uscita dall'azione: ") + QString::fromLocal8Bit(e.what());
        } catch (...) {
            return QStringLiteral("eccezione uscita dall'azione");
        }
        QStringList guasti;
        if (utente && radice.env().UserDB.get() == utente && utente->LivelloTransazione() != livelloUtente)
            guasti << QStringLiteral("transazione aperta sull'archivio utente");
        if (lavoro && radice.env().DatabaseLIQ.get() == lavoro && lavoro->LivelloTransazione() != livelloLavoro)
            guasti << QStringLiteral("transazione aperta sull'archivio di lavoro");
        for (size_t i = messaggi; i < reg.messaggi.size(); ++i) {
            if (reg.messaggi[i].testo.contains(QStringLiteral("non e' ancora disponibile")))
                guasti << QStringLiteral("azione non registrata");
            else if (reg.messaggi[i].titolo == QStringLiteral("ERRORE"))
                guasti << QStringLiteral("errore: ") + reg.messaggi[i].testo;
        }
        if (Fotografia(w) == prima) guasti << QStringLiteral("nessuna risposta");
        if (MaskWindow* figlia = Nuova(aperte); figlia && viste.insert(figlia->CodiceApertura()).second) {
            Strada t = s;
            t.passi.emplace_back(s.codice, p);
            t.codice = figlia->CodiceApertura();
            daFare.push_back(t);
        }
        return guasti.join(QStringLiteral("; "));
    }

    QTimer guardiano_;
    int finestreChiuse_ = 0;
};

TEST_F(AzioniMaschereTest, EveryKeyAndButtonOfEveryMaskAnswers) {
    QElapsedTimer orologio;
    orologio.start();
    // The menu's functions that open a mask, with the mask each names.
    std::vector<Strada> daFare;
    std::set<int> viste;
    for (const auto& [funzione, maschera] : std::vector<std::pair<int, int>>{
             {1, 1}, {3, 3}, {4, 6}, {5, 12}, {6, 16}, {8, 10}, {9, 17}, {10, 29}, {14, 14}}) {
        Strada s{funzione, maschera, {}, 0};
        QPointer<MaskWindow> w = Percorri(s);
        QString detto;
        for (const auto& m : reg.messaggi) detto += m.titolo + QStringLiteral(": ") + m.testo + QStringLiteral("\n");
        ASSERT_TRUE(w) << "function " << funzione << " opens no mask\n" << detto.toStdString();
        s.codice = w->CodiceApertura();
        viste.insert(s.codice);
        daFare.push_back(s);
    }
    QStringList guasti, nonRaggiunte;
    int premute = 0;
    for (size_t i = 0; i < daFare.size(); ++i) {
        const Strada s = daFare[i];
        const MaskLibrary::MaskDefinition* d = MaskLibrary::CurrentProject()->Mask(s.codice % 1000);
        ASSERT_NE(d, nullptr);
        for (const Pressione& p : Pressioni(*d)) {
            const QString esito = Prova(s, p, daFare, viste);
            if (esito.startsWith(QStringLiteral("livello"))) nonRaggiunte << QStringLiteral("%1 %2").arg(s.codice).arg(p.Nome());
            else if (!esito.isEmpty()) guasti << QStringLiteral("maschera %1, %2: %3").arg(s.codice).arg(p.Nome(), esito);
            else ++premute;
        }
    }
    std::set<int> numeri;
    for (int c : viste) numeri.insert(c % 1000);
    QStringList elenco;
    for (int n : numeri) elenco << QString::number(n);
    std::printf("maschere %zu (%s), pressioni %d, non raggiunte: %s, %lld ms\n", numeri.size(), qPrintable(elenco.join(' ')),
                premute, qPrintable(nonRaggiunte.join(", ")), static_cast<long long>(orologio.elapsed()));
    EXPECT_TRUE(guasti.isEmpty()) << guasti.join('\n').toStdString();
}

}  // namespace
