// The video help: a modal window "VideoHelp", 800 by 600 pixels, that plays
// one file of the help videos for the mask, page or field the operator is
// on, with play, pause and stop buttons below the picture. The operator
// closes it with its close box.
//
// The picture is drawn from the frames Qt Multimedia delivers to a video
// sink, so nothing beyond the multimedia module is needed; the sound goes
// to the default output when there is one. A file that is not there is
// skipped without a word (the mask has already sounded its refusal).
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include <functional>

class QMediaPlayer;
class QAudioOutput;
class QPushButton;
class QWidget;

class VGuide : public QDialog {
    Q_OBJECT
public:
    // Plays the file folder + "/" + file modally; returns once the window
    // has gone. Nothing happens when the file does not exist.
    static void Play(const QString& cartella, const QString& file);

    // The file Play opens: the folder, a separator and the name, joined
    // with nothing else, found whatever the letter case of its parts.
    static QString PercorsoFile(const QString& cartella, const QString& file);

    // Replaces how the window is shown (tests): given the window, returns
    // when it is to close. Unset: the window's own modal loop.
    using Mostra = std::function<void(VGuide& finestra)>;
    static Mostra ImpostaMostra(Mostra m);

    explicit VGuide(const QString& percorso, QWidget* parent = nullptr);
    ~VGuide() override;

    // The player, once the window has been shown (none before).
    QMediaPlayer* Lettore() const { return lettore_; }
    QString File() const { return file_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    class Superficie;

    QString file_;
    QMediaPlayer* lettore_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    Superficie* picture1_ = nullptr;
    QWidget* mmControl1_ = nullptr;
};
