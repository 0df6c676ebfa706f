#include "masks/MaskView.h"

#include "masks/Mask.h"

MaskView::~MaskView() = default;

// Without a display: an average character of the balloon's font.
QSize MaskView::TextSize(const QString& text) const { return QSize(static_cast<int>(text.size()) * 90, 195); }

MaskWindowMetrics MaskView::Metrics(const Mask& mask) const {
    MaskWindowMetrics m;
    m.InnerWidth = std::max(0, mask.Header().Width - 120);
    m.InnerHeight = std::max(0, mask.Header().Height - 405);
    m.FKPanelWidth = m.InnerWidth;
    return m;
}
