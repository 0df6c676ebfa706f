#include "platform/TitoliFinestre.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace TitoliFinestre {

namespace {

// The icon at the left of a title bar and its three buttons at the right,
// with their gaps.
constexpr int kRiservaBarra = 160;

class Osservatore : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (!o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        if (e->type() == QEvent::Show || (e->type() == QEvent::WindowTitleChange && w->isVisible())) Adatta(w);
        return false;
    }
};

}  // namespace

int Larghezza(const QString& titolo) {
    if (titolo.isEmpty()) return 0;
    QFont carattere = QApplication::font();
    carattere.setBold(true);
    carattere.setPointSizeF(carattere.pointSizeF() * 1.2);
    return QFontMetrics(carattere).horizontalAdvance(titolo) + kRiservaBarra;
}

void Adatta(QWidget* finestra) {
    if (!finestra || !finestra->isWindow() || qobject_cast<QMessageBox*>(finestra)) return;
    const Qt::WindowType tipo = finestra->windowType();
    if ((tipo != Qt::Window && tipo != Qt::Dialog) || (finestra->windowFlags() & Qt::FramelessWindowHint)) return;
    const int serve = Larghezza(finestra->windowTitle());
    if (serve == 0 || finestra->width() >= serve) return;
    if (finestra->minimumWidth() == finestra->maximumWidth()) {
        finestra->setFixedWidth(serve);
        return;
    }
    finestra->setMinimumWidth(std::max(finestra->minimumWidth(), serve));
    // A dialog's layout may set its minimum again from its boxes: the
    // width given here stays all the same.
    finestra->resize(serve, finestra->height());
}

void Installa() {
    static QPointer<Osservatore> osservatore;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || osservatore) return;
    osservatore = new Osservatore(app);
    app->installEventFilter(osservatore);
}

}  // namespace TitoliFinestre
