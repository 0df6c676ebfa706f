// Regression pictures of windows: a window drawn offscreen is compared with
// the picture kept under tests/ that a reviewer once looked at. Both are
// taken as grey levels; a pixel counts as changed when its grey differs by
// more than a quarter of the scale, and the picture passes while at most
// one pixel in two thousand changed (text drawn a pixel aside by another
// font build passes; a frame line through a row of text, a clipped label
// or a field past its frame does not).
//
// The picture drawn now is always written to <build>/screenshots/<name>,
// with a "-diff" picture beside it when it fails, so the change can be
// looked at. With LIQ_AGGIORNA_IMMAGINI=1 in the environment the kept
// picture is replaced by the one drawn now (after a deliberate change of a
// layout, for a reviewer to look at before it is committed).
#pragma once

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>

namespace ConfrontoImmagini {

// The kept form of a picture: 16 grey levels, four bits a pixel in the
// PNG file, a few kilobytes a page.
inline QImage Grigio(const QImage& immagine) {
    const QImage g = immagine.convertToFormat(QImage::Format_Grayscale8);
    QImage out(g.size(), QImage::Format_Indexed8);
    QList<QRgb> livelli;
    for (int i = 0; i < 16; ++i) livelli << qRgb(i * 17, i * 17, i * 17);
    out.setColorTable(livelli);
    for (int y = 0; y < g.height(); ++y) {
        const uchar* a = g.constScanLine(y);
        uchar* b = out.scanLine(y);
        for (int x = 0; x < g.width(); ++x) b[x] = static_cast<uchar>((a[x] + 8) / 17);
    }
    return out;
}

// Compares `attuale` with the kept picture `cartellaTest`/`nome` (a path
// below tests/).
inline ::testing::AssertionResult Confronta(const QImage& attuale, const QString& nome) {
    const QImage tenere = Grigio(attuale);
    const QImage ora = tenere.convertToFormat(QImage::Format_Grayscale8);
    const QString schermate = QStringLiteral(LIQ_BINARY_DIR "/screenshots/");
    const QString fatta = schermate + nome;
    QDir().mkpath(QFileInfo(fatta).absolutePath());
    tenere.save(fatta);
    const QString tenuta = QStringLiteral(LIQ_SOURCE_DIR "/tests/") + nome;
    const char* aggiorna = std::getenv("LIQ_AGGIORNA_IMMAGINI");
    if (aggiorna && QString::fromLatin1(aggiorna) == QLatin1String("1")) {
        QDir().mkpath(QFileInfo(tenuta).absolutePath());
        tenere.save(tenuta);
        return ::testing::AssertionSuccess() << "picture kept anew";
    }
    const QImage prima(tenuta);
    if (prima.isNull())
        return ::testing::AssertionFailure() << "no kept picture " << tenuta.toStdString() << "; the one drawn now is "
                                             << fatta.toStdString();
    const QImage attesa = prima.convertToFormat(QImage::Format_Grayscale8);
    if (attesa.size() != ora.size())
        return ::testing::AssertionFailure() << nome.toStdString() << ": size " << ora.width() << "x" << ora.height()
                                             << ", kept " << attesa.width() << "x" << attesa.height();
    QImage diff(ora.size(), QImage::Format_Grayscale8);
    diff.fill(255);
    qint64 cambiati = 0;
    for (int y = 0; y < ora.height(); ++y) {
        const uchar* a = ora.constScanLine(y);
        const uchar* b = attesa.constScanLine(y);
        uchar* d = diff.scanLine(y);
        for (int x = 0; x < ora.width(); ++x) {
            if (std::abs(int(a[x]) - int(b[x])) > 64) {
                ++cambiati;
                d[x] = 0;
            }
        }
    }
    const qint64 ammessi = static_cast<qint64>(ora.width()) * ora.height() / 2000;
    if (cambiati > ammessi) {
        diff.save(schermate + QString(nome).replace(QStringLiteral(".png"), QStringLiteral("-diff.png")));
        return ::testing::AssertionFailure() << nome.toStdString() << ": " << cambiati << " pixels changed (at most "
                                             << ammessi << "); drawn now: " << fatta.toStdString();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace ConfrontoImmagini
