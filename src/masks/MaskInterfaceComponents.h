// The small objects every mask window hands to feature code: the field-text
// object (one per mask, pointed at one field at a time), the keyboard object
// that holds the key of the action being run, and the named-value
// collection through which masks and their child windows exchange values.
#pragma once

#include <QString>
#include <QVariant>

#include <stdexcept>
#include <utility>
#include <vector>

// What the field-text object asks its mask; the mask answers for the field
// the object stands for.
class MaskStrTextHost {
public:
    virtual ~MaskStrTextHost();
    virtual void ExchangeValue(int field, QVariant& value, bool set) = 0;
    virtual void ExchangeEditable(int field, bool& editable, bool set) = 0;
    virtual void ExchangeVisible(int field, bool& visible, bool set) = 0;
    virtual int GetCount() const = 0;
    virtual QString GetName(int field) const = 0;
    virtual int GetPage(int field) const = 0;
};

// The field-text object. The mask has exactly one: every StrText call points
// it at a field again, so a reference kept from an earlier call stands for
// the field of the latest call.
class MaskStrText {
public:
    explicit MaskStrText(MaskStrTextHost& host) : host_(&host) {}

    int StrTextID() const { return id_; }
    void SetStrTextID(int field) { id_ = field; }

    QVariant Value() const;
    void SetValue(const QVariant& v);
    MaskStrText& operator=(const QVariant& v) {
        SetValue(v);
        return *this;
    }
    operator QVariant() const { return Value(); }

    bool Editable() const;
    void SetEditable(bool e);
    bool Visible() const;
    void SetVisible(bool v);
    int Count() const { return host_->GetCount(); }
    QString Name() const { return host_->GetName(id_); }
    int Page() const { return host_->GetPage(id_); }

private:
    MaskStrTextHost* host_;
    int id_ = 0;
};

// Key code and shift state of the action the mask is running.
class MaskKeyBoard {
public:
    void SetKey(int keyCode, int shift) {
        keyCode_ = keyCode;
        shift_ = shift;
    }
    int KeyCode() const { return keyCode_; }
    int Shift() const { return shift_; }

private:
    int keyCode_ = 0;
    int shift_ = 0;
};

// Named values of a mask. Names are matched without regard to case, as the
// collections of the original were; adding a name twice and reading a name
// that is not there are errors of the caller.
class MaskData {
public:
    struct Error : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    void Add(const QString& key, const QVariant& value);
    QVariant Member(const QString& key) const;   // throws Error when missing
    void SetMember(const QString& key, const QVariant& value);   // throws Error when missing
    bool Exists(const QString& key) const;
    int Count() const { return static_cast<int>(items_.size()); }
    void Clear() { items_.clear(); }
    // 1-based access in the order of adding.
    QString KeyAt(int i) const { return items_.at(static_cast<size_t>(i - 1)).first; }
    QVariant ItemAt(int i) const { return items_.at(static_cast<size_t>(i - 1)).second; }

private:
    int find(const QString& key) const;
    std::vector<std::pair<QString, QVariant>> items_;
};
