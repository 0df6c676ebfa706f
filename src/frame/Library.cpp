#include "frame/Library.h"

#include "platform/Dao.h"
#include "platform/Registro.h"

#include <algorithm>

namespace Library {

namespace {

std::array<FunctionKey, NumeroFunctionKeys> tabellaStandard() {
    std::array<FunctionKey, NumeroFunctionKeys> t;
    t[0] = {QStringLiteral("Esc"), 27, 27};
    // F1, F5 and F6 have no entry; the virtual-key code of Fn is 111 + n.
    const int tasti[8] = {2, 3, 4, 7, 8, 10, 11, 12};
    for (int i = 0; i < 8; ++i) t[i + 1] = {QStringLiteral("F%1").arg(tasti[i]), tasti[i], 111 + tasti[i]};
    // F9 comes last and carries code 28, not 9: masks and projects use 28.
    t[9] = {QStringLiteral("F9"), 28, 120};
    return t;
}

}  // namespace

std::array<FunctionKey, NumeroFunctionKeys> FunctionKeys = tabellaStandard();

void LoadFunctionKeys() { FunctionKeys = tabellaStandard(); }

// ---- SQL text -----------------------------------------------------------

QString QuoteSQL(QString& testo, int wrap) {
    testo.replace(QLatin1Char('\''), QLatin1String("''"));
    if (wrap == 0) return testo;
    return QLatin1Char('\'') + testo + QLatin1Char('\'');
}

// ---- Registry -----------------------------------------------------------

namespace {

const QString kOrigine = QStringLiteral("Varnelo Library");

bool carattereValido(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'\\';
}

}  // namespace

QString NormalizzaChiave(const QString& percorso) {
    QString r;
    r.reserve(percorso.size());
    for (QChar c : percorso) {
        if (!carattereValido(c)) return QString();
        r += c == QLatin1Char('\\') ? QLatin1Char(' ') : c;
    }
    return r;
}

void ResetKeyStack(KeyStack& stack) {
    stack.Path.clear();
    stack.Count = 0;
    stack.Handles.fill(QString());
}

void CloseKeyStack(KeyStack& stack) {
    // The store keeps nothing open between calls: closing forgets the keys.
    ResetKeyStack(stack);
}

bool OpenKeyPath(KeyStack& stack, const QString& percorso) {
    const QStringList parole = NormalizzaChiave(percorso).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parole.isEmpty()) return stack.Count > 0;
    // "Software" takes a level of its own when the stack is empty; the
    // stack never holds more than its 15 keys.
    const int nuovi = static_cast<int>(parole.size()) + (stack.Count == 0 ? 1 : 0);
    if (stack.Count + nuovi > MaxKeyLevels) return false;
    if (stack.Count == 0) {
        const QString radice = QStringLiteral("Software");
        if (!Registro::CreaChiave(radice)) return false;
        stack.Handles[0] = radice;
        stack.Count = 1;
        stack.Path = radice;
    }
    for (const QString& parola : parole) {
        const QString chiave = stack.Path + QLatin1Char('\\') + parola;
        if (!Registro::CreaChiave(chiave)) return false;
        stack.Handles[stack.Count++] = chiave;
        stack.Path = chiave;
    }
    return true;
}

bool SetKeyValue(KeyStack& stack, const QString& nome, const QString& testo) {
    if (stack.Count == 0) return false;
    return Registro::ScriviValore(stack.Handles[stack.Count - 1], nome, testo);
}

QString QueryKeyValue(KeyStack& stack, const QString& nome) {
    if (stack.Count == 0) return QString();
    return Registro::LeggiValore(stack.Handles[stack.Count - 1], nome).value_or(QString());
}

void WriteRegistryValue(const QString& percorso, const QString& nome, const QString& testo) {
    KeyStack stack;
    ResetKeyStack(stack);
    if (!OpenKeyPath(stack, percorso))
        throw Dao::DaoError(42000, QStringLiteral("WriteRegistryValue : Impossible aprire la Chiave"), kOrigine);
    if (!SetKeyValue(stack, nome, testo))
        throw Dao::DaoError(42001, QStringLiteral("WriteRegistryValue : Impossible registrare il valore"), kOrigine);
    CloseKeyStack(stack);
}

QString ReadRegistryValue(const QString& percorso, const QString& nome) {
    KeyStack stack;
    ResetKeyStack(stack);
    if (!OpenKeyPath(stack, percorso))
        throw Dao::DaoError(42002, QStringLiteral("ReadRegistryValue : Impossible aprire la Chiave"), kOrigine);
    const QString v = QueryKeyValue(stack, nome);
    CloseKeyStack(stack);
    return v;
}

// ---- Texts --------------------------------------------------------------

int StrSplice(int posizione, int quanti, QString& testo, const QString& inserto) {
    const int da = std::clamp(posizione - 1, 0, static_cast<int>(testo.size()));
    testo.replace(da, std::max(quanti, 0), inserto);
    const int dopo = da + static_cast<int>(inserto.size()) + 1;
    return dopo > testo.size() ? 0 : dopo;
}

}  // namespace Library
