// Tab in the order of a window's rows: the controls that Tab reaches, in
// the order Tab reaches them, must be those of the window as it shows now
// (rows shown later included, hidden ones left out) read row by row, from
// the top, each row from the left. A window that shows or hides rows is
// checked in each of its states.
#pragma once

#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace OrdineTab {

inline bool raggiuntoDaTab(const QWidget* w, const QWidget* finestra) {
    return w != finestra && finestra->isAncestorOf(w) && w->isVisibleTo(finestra) && w->isEnabled() &&
           (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

inline QString nome(const QWidget* w) {
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()),
                                           w->property("text").toString().isEmpty() ? w->objectName()
                                                                                     : w->property("text").toString());
}

// The controls in Tab's order, starting after the window itself.
inline std::vector<const QWidget*> Catena(const QWidget* finestra) {
    std::vector<const QWidget*> catena;
    for (const QWidget* w = finestra->nextInFocusChain(); w && w != finestra; w = w->nextInFocusChain())
        if (raggiuntoDaTab(w, finestra) && std::find(catena.begin(), catena.end(), w) == catena.end()) catena.push_back(w);
    return catena;
}

inline ::testing::AssertionResult SegueLeRighe(const QWidget* finestra) {
    const std::vector<const QWidget*> catena = Catena(finestra);
    std::vector<const QWidget*> righe = catena;
    const auto posto = [finestra](const QWidget* w) { return w->mapTo(finestra, QPoint(0, 0)); };
    std::stable_sort(righe.begin(), righe.end(), [&](const QWidget* a, const QWidget* b) {
        const QPoint pa = posto(a), pb = posto(b);
        // One row: controls whose tops are within a few pixels.
        if (std::abs(pa.y() - pb.y()) > 4) return pa.y() < pb.y();
        return pa.x() < pb.x();
    });
    if (catena == righe) return ::testing::AssertionSuccess();
    QStringList tab, attese;
    for (const QWidget* w : catena) tab << nome(w);
    for (const QWidget* w : righe) attese << nome(w);
    return ::testing::AssertionFailure() << "Tab goes " << tab.join(QStringLiteral(", ")).toStdString()
                                         << "\nthe rows go " << attese.join(QStringLiteral(", ")).toStdString();
}

}  // namespace OrdineTab
