// The program's own message box: a small borderless panel with a drawn
// title (an error's title blinks), an icon, the message word-wrapped and
// justified to a fixed width, and a picture button "OK". MsgBox shows a
// notice, MsgError an error; the caller waits until the box is closed
// (Enter, Esc, a click on an icon or on "OK").
//
// Logic code calls MsgBox and MsgError without knowing whether a display is
// there: start-up installs the window (InstallaFinestra); without it the
// message goes to the standard message box service (Sistema::MsgBox), which
// tests record. The wrapping routines are public so they can be checked
// with any text measure.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QLabel;
class QTextEdit;

class MSS : public QDialog {
    Q_OBJECT
public:
    // Title "nota" when the given one is empty.
    static void MsgBox(const QString& messaggio, const QString& titolo = QString());
    // Title "ERRORE!!".
    static void MsgError(const QString& messaggio);
    // A short confirmation of a step that went well ("Scheda registrata."),
    // which asks for no answer: a line on the main window's status line,
    // kept until the operator's next action, beside the step's sound. The
    // run keeps the last one (Ambiente::UltimaConferma), with a display or
    // without.
    static void Conferma(const QString& testo);
    // The same for an action refused without a question (a key that may not
    // work now): the line says why, marked as a refusal; the caller plays
    // the refusal's sound. The run keeps the last one (UltimoRifiuto).
    static void Rifiuto(const QString& testo);
    // A wait or an interruption the program is going through ("Connessione
    // al server interrotta: attendere..."): a line of its own colour, not
    // that of a step done. The run keeps the last one (UltimoAvviso).
    static void Avviso(const QString& testo);

    struct Richiesta {
        QString messaggio;
        QString titolo;
        bool errore = false;
    };
    using Gestore = std::function<void(const Richiesta&)>;
    // Replaces who shows the box (empty: back to the standard message box
    // service); returns the previous one.
    static Gestore ImpostaGestore(Gestore g);
    static void InstallaFinestra();

    // ---- Wrapping, with any measure of a text's width in pixels ------------
    using Misura = std::function<int(const QString& testo)>;

    // Moves the last word of the line (after its last space) to the front
    // of the remainder and returns the line before that space; a line
    // without a space gives "" and leaves the remainder alone.
    static QString TogliUltimaParola(const QString& riga, QString& resto);
    // Greedy wrap of one paragraph at spaces; a line exactly `larghezza`
    // wide fits. A word wider than the width is cut where it must be, so no
    // text is lost. An empty paragraph gives one empty line.
    static QStringList SpezzaRiga(const QString& paragrafo, int larghezza, const Misura& misura);
    // Paragraphs (at each carriage return, the line feed after it dropped;
    // a lone line feed also ends a paragraph), wrapped and justified: every
    // line but a paragraph's last gets spaces added, gap by gap from the
    // left, until it is just wider than `larghezza` - 5.
    static QStringList SpezzaRighe(const QString& messaggio, int larghezza, const Misura& misura);

    struct TestoPreparato {
        QStringList righe;
        bool scorrimento = false;   // 14 lines or more: the box with a scroll bar, wrapped at 225
        QString testo;              // each line followed by CR LF
    };
    static TestoPreparato ImpostaTesto(const QString& messaggio, const Misura& misura);

    // ---- The window ---------------------------------------------------------
    explicit MSS(QWidget* parent = nullptr);
    ~MSS() override;

    // Prepares the window for a message (the box is then shown with exec()).
    void Prepara(const QString& messaggio, const QString& titolo, bool errore);
    // The width in pixels of a text in the message area's font.
    int MisuraTesto(const QString& testo) const;

    QString Titolo() const { return titolo_; }
    bool Errore() const { return errore_; }
    QTextEdit* TestoNoScroll() const { return testoNoScroll_; }
    QTextEdit* TestoScroll() const { return testoScroll_; }
    QLabel* IconPIC() const { return iconPIC_; }
    QLabel* IconPIC2() const { return iconPIC2_; }
    QLabel* PicB() const { return picB_; }
    int Tick() const { return tick_; }

    // The stock pictures: 0 STOP sign, 1 white cross on a red disc, 5 "i"
    // on a blue disc, 10 the "OK" button, 11 the "OK" button highlighted.
    static QPixmap Icona(int indice);

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void timer1();
    void chiudi();

    QString titolo_;
    bool errore_ = false;
    int tick_ = 0;
    bool sopraOK_ = false;
    QColor secondo_ = Qt::black, principale_ = QColor(0xFF, 0, 0);
    QFont fontTesto_;
    QTextEdit* testoNoScroll_;
    QTextEdit* testoScroll_;
    QLabel* iconPIC_;
    QLabel* iconPIC2_;
    QLabel* picB_;
    QLabel* striscia_;
    QWidget* contenitoreStriscia_;
    QTimer timer1_;
};
