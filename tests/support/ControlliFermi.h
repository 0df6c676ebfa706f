// Controls that stay where the clerk saw them: the place of every control
// of a window, taken before and after the window's state changes (a new
// user typed, a refused try, a message), must be the same, so a click aimed
// a moment before lands on what it was aimed at. A control may appear
// later only in a place kept for it, or below everything that was there.
#pragma once

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRect>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>

namespace ControlliFermi {

// The controls of `finestra` and their rectangles in its own coordinates,
// once its layout has settled: the visible ones, and the hidden ones whose
// place the layout keeps for them. The parts of a list, a combo box or a
// spin box (scroll bars, viewport) are the control's own business.
using Posizioni = std::map<const QWidget*, QRect>;

inline bool parteDiUnControllo(const QWidget* w, const QWidget* finestra) {
    for (const QWidget* p = w->parentWidget(); p && p != finestra; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p) || qobject_cast<const QComboBox*>(p) ||
            qobject_cast<const QAbstractSpinBox*>(p))
            return true;
    return false;
}

inline Posizioni Rileva(QWidget* finestra) {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    Posizioni p;
    for (const QWidget* w : finestra->findChildren<QWidget*>()) {
        const bool tenuto = w->isHidden() && w->sizePolicy().retainSizeWhenHidden() &&
                            (!w->parentWidget() || w->parentWidget() == finestra || w->parentWidget()->isVisibleTo(finestra));
        if ((!w->isVisibleTo(finestra) && !tenuto) || parteDiUnControllo(w, finestra)) continue;
        p[w] = QRect(w->mapTo(finestra, QPoint(0, 0)), w->size());
    }
    return p;
}

inline QString nome(const QWidget* w) {
    QString testo;
    if (const auto* l = qobject_cast<const QLabel*>(w)) testo = l->text();
    else testo = w->property("text").toString();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), testo.left(40));
}

// Every control there before is where it was, as large as it was; a
// control shown only now, in no place kept for it, lies below every control
// that was there before.
inline ::testing::AssertionResult Fermi(const Posizioni& prima, const Posizioni& dopo) {
    QStringList spostati;
    int fondo = 0;
    for (const auto& [w, r] : prima) fondo = std::max(fondo, r.bottom());
    for (const auto& [w, r] : dopo) {
        const auto era = prima.find(w);
        if (era != prima.end()) {
            if (era->second != r)
                spostati << QStringLiteral("%1 moved from %2,%3 %4x%5 to %6,%7 %8x%9")
                                .arg(nome(w))
                                .arg(era->second.x())
                                .arg(era->second.y())
                                .arg(era->second.width())
                                .arg(era->second.height())
                                .arg(r.x())
                                .arg(r.y())
                                .arg(r.width())
                                .arg(r.height());
            continue;
        }
        if (r.top() <= fondo)
            spostati << QStringLiteral("%1 appeared at %2,%3 %4x%5 among the controls").arg(nome(w)).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    if (spostati.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << spostati.join(QLatin1Char('\n')).toStdString();
}

}  // namespace ControlliFermi
