// The progress window of the archive alignment ("Stato dell'aggiornamento"):
// a bar, a moving clip and one label line. The alignment only talks to this
// interface, so it runs the same with or without a display; the window layer
// installs a factory that builds the real window, and without one every call
// does nothing.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class WaitFrm {
public:
    virtual ~WaitFrm();

    // Shows the window and starts the clip (the animation file in the root
    // folder). False when the window or the clip could not be loaded: the
    // alignment logs it and goes on without them.
    virtual bool Mostra(const QString& animazione);
    // Stops the clip and removes the window. False when that failed.
    virtual bool Chiudi();
    virtual bool Caricato() const { return caricato_; }

    virtual void ImpostaMassimo(int massimo) { massimo_ = massimo; }
    virtual void ImpostaValore(int valore) { valore_ = valore; }
    virtual void ImpostaEtichetta(const QString& testo) { etichetta_ = testo; }
    // Lets the window paint what changed.
    virtual void Ridisegna() {}

    int Massimo() const { return massimo_; }
    int Valore() const { return valore_; }
    const QString& Etichetta() const { return etichetta_; }

    // The window the alignment uses when its caller gives none.
    using Fabbrica = std::function<std::unique_ptr<WaitFrm>()>;
    static std::unique_ptr<WaitFrm> Crea();
    // Replaces the factory (empty: back to the silent one); returns the old.
    static Fabbrica ImpostaFabbrica(Fabbrica f);

protected:
    bool caricato_ = false;
    int massimo_ = 0;
    int valore_ = 0;
    QString etichetta_ = QStringLiteral(".");
};
