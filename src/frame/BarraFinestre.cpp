#include "frame/BarraFinestre.h"

#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>

namespace {
constexpr int kMargine = 2;   // around the buttons and between them
}  // namespace

BarraFinestre::BarraFinestre(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

void BarraFinestre::Svuota() {
    for (QToolButton* b : pulsanti_) {
        b->hide();
        b->deleteLater();
    }
    pulsanti_.clear();
    updateGeometry();
}

QToolButton* BarraFinestre::Aggiungi(const QString& titolo, bool attiva, std::function<void()> premuto) {
    auto* b = new QToolButton(this);
    // A title is shown as it is: an "&" in it is no mnemonic.
    b->setText(QString(titolo).replace(QLatin1Char('&'), QLatin1String("&&")));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    b->setCheckable(true);
    b->setChecked(attiva);
    b->setFocusPolicy(Qt::NoFocus);
    // A click on the window in use leaves it marked.
    connect(b, &QToolButton::clicked, this, [b, premuto = std::move(premuto)] {
        if (!b->isChecked()) b->setChecked(true);
        if (premuto) premuto();
    });
    pulsanti_ << b;
    disponi(width(), true);
    b->show();
    updateGeometry();
    return b;
}

int BarraFinestre::altezzaRiga() const {
    int h = 0;
    for (const QToolButton* b : pulsanti_) h = std::max(h, b->sizeHint().height());
    if (h == 0) {
        QToolButton prova;
        prova.setText(QStringLiteral("X"));
        h = prova.sizeHint().height();
    }
    return h;
}

int BarraFinestre::disponi(int larghezza, bool sposta, int* righe) const {
    const int riga = altezzaRiga();
    int x = kMargine, y = kMargine, n = 1;
    for (QToolButton* b : pulsanti_) {
        const QSize s = b->sizeHint();
        // A button wider than the whole bar still gets a row of its own.
        if (x > kMargine && x + s.width() + kMargine > larghezza) {
            x = kMargine;
            y += riga + kMargine;
            ++n;
        }
        if (sposta) b->setGeometry(x, y, s.width(), riga);
        x += s.width() + kMargine;
    }
    if (righe) *righe = n;
    return y + riga + kMargine;
}

int BarraFinestre::heightForWidth(int larghezza) const { return disponi(larghezza, false); }

int BarraFinestre::Righe() const {
    int n = 0;
    disponi(width(), false, &n);
    return n;
}

QSize BarraFinestre::sizeHint() const {
    int larghezza = kMargine;
    for (const QToolButton* b : pulsanti_) larghezza += b->sizeHint().width() + kMargine;
    const int w = width() > 0 ? width() : larghezza;
    return {larghezza, heightForWidth(w)};
}

QSize BarraFinestre::minimumSizeHint() const { return {0, altezzaRiga() + 2 * kMargine}; }

void BarraFinestre::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    disponi(e->size().width(), true);
    // A width that needs another number of rows asks the main window for
    // the height that goes with it.
    if (heightForWidth(e->size().width()) != e->size().height()) updateGeometry();
}
