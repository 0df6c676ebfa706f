// Texts drawn whole: every visible label, button and check box of a window
// is asked whether its text fits the room the window gives it, and a
// window of its own whether it is as wide as its title needs. A picture
// catches a clipped text only where a reviewer once looked; this check
// names the clipped control and its text whatever the window shows.
#pragma once

#include "platform/TitoliFinestre.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

namespace TestiInteri {

// The controls of `finestra` whose text does not fit, one line each.
inline QStringList Tagliati(const QWidget* finestra) {
    QStringList tagliati;
    // A window of its own: its title in the title bar.
    if (finestra->isWindow() && !(finestra->windowFlags() & Qt::FramelessWindowHint) &&
        finestra->width() < TitoliFinestre::Larghezza(finestra->windowTitle()))
        tagliati << QStringLiteral("title \"%1\": needs %2, has %3")
                        .arg(finestra->windowTitle())
                        .arg(TitoliFinestre::Larghezza(finestra->windowTitle()))
                        .arg(finestra->width());
    for (const QLabel* l : finestra->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(finestra) || l->text().trimmed().isEmpty() || l->textFormat() == Qt::RichText) continue;
        const QRect r = l->contentsRect();
        const QFontMetrics fm(l->font());
        const int flags = static_cast<int>(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0);
        // What the label would need inside its own width (the whole width
        // for a text that does not wrap).
        const QRect serve = fm.boundingRect(QRect(0, 0, l->wordWrap() ? r.width() : 100000, 100000), flags, l->text());
        if (serve.width() > r.width() || serve.height() > r.height())
            tagliati << QStringLiteral("label \"%1\": needs %2x%3, has %4x%5")
                            .arg(l->text())
                            .arg(serve.width())
                            .arg(serve.height())
                            .arg(r.width())
                            .arg(r.height());
    }
    for (const QAbstractButton* b : finestra->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(finestra) || b->text().trimmed().isEmpty()) continue;
        const QFontMetrics fm(b->font());
        // A push button's text inside its frame; a check box's or a radio
        // button's after its box (the style's own minimum width for a push
        // button is no text of its).
        const int serve = qobject_cast<const QPushButton*>(b) ? fm.horizontalAdvance(b->text()) + 6 : b->sizeHint().width();
        if (serve > b->width())
            tagliati << QStringLiteral("button \"%1\": needs %2, has %3").arg(b->text()).arg(serve).arg(b->width());
    }
    return tagliati;
}

inline ::testing::AssertionResult Interi(const QWidget* finestra) {
    const QStringList t = Tagliati(finestra);
    if (t.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "texts cut:\n" << t.join(QLatin1Char('\n')).toStdString();
}

}  // namespace TestiInteri
