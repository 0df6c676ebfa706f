/*
 * Each field-text accessor passes the object's current field id and a set flag to the host's
 * Exchange calls, which read into or write from the given reference. The named-value collection
 * keeps pairs in insertion order, finds a name by a linear case-insensitive scan, and throws Error
 * when a name is added twice or a missing name is read or written.
 */
#include "masks/MaskInterfaceComponents.h"

MaskStrTextHost::~MaskStrTextHost() = default;

QVariant MaskStrText::Value() const {
    QVariant v;
    host_->ExchangeValue(id_, v, false);
    return v;
}

void MaskStrText::SetValue(const QVariant& v) {
    // ExchangeValue takes a non-const reference, so the const argument is copied before it goes to
    // the host with set true.
    QVariant copia = v;
    host_->ExchangeValue(id_, copia, true);
}

bool MaskStrText::Editable() const {
    bool e = false;
    host_->ExchangeEditable(id_, e, false);
    return e;
}

void MaskStrText::SetEditable(bool e) { host_->ExchangeEditable(id_, e, true); }

bool MaskStrText::Visible() const {
    bool v = false;
    host_->ExchangeVisible(id_, v, false);
    return v;
}

void MaskStrText::SetVisible(bool v) { host_->ExchangeVisible(id_, v, true); }

// Returns the 0-based position, unlike the 1-based KeyAt and ItemAt, and -1 when absent; each
// lookup compares against every stored name in turn.
int MaskData::find(const QString& key) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].first.compare(key, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    }
    return -1;
}

void MaskData::Add(const QString& key, const QVariant& value) {
    if (find(key) >= 0) throw Error("key already associated with an element of this collection: " + key.toStdString());
    items_.emplace_back(key, value);
}

QVariant MaskData::Member(const QString& key) const {
    const int i = find(key);
    if (i < 0) throw Error("invalid procedure call or argument: no member " + key.toStdString());
    return items_[static_cast<size_t>(i)].second;
}

void MaskData::SetMember(const QString& key, const QVariant& value) {
    const int i = find(key);
    if (i < 0) throw Error("invalid procedure call or argument: no member " + key.toStdString());
    items_[static_cast<size_t>(i)].second = value;
}

bool MaskData::Exists(const QString& key) const { return find(key) >= 0; }
