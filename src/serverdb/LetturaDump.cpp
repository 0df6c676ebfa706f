#include "serverdb/LetturaDump.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTime>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <unordered_set>

namespace LetturaDump {

Rifiuto::Rifiuto(QString motivo, qint64 riga)
    : std::runtime_error(motivo.toStdString()), motivo_(std::move(motivo)), riga_(riga) {}

QString Rifiuto::Testo() const { return riga_ > 0 ? QStringLiteral("%1 (riga %2)").arg(motivo_).arg(riga_) : motivo_; }

namespace {

// The letters psql and the server take in names and dollar-quote tags:
// ASCII letters, "_" and every byte of a multibyte character.
bool inizioNome(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool seguitoTag(unsigned char c) { return inizioNome(c) || (c >= '0' && c <= '9'); }
// A name goes on with "$" too ("a$b$" is one name, no dollar quote).
bool dentroNome(unsigned char c) { return seguitoTag(c) || c == '$'; }
bool spazio(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

QString nomeLeggibile(const QByteArray& nome) { return QStringLiteral("\"%1\"").arg(QString::fromUtf8(nome)); }

// A cursor over a statement's text, for the one statement the reader must
// understand: pg_dump's "COPY name (columns) FROM stdin".
class Cursore {
public:
    explicit Cursore(const QByteArray& t) : t_(t) {}
    void spazi() {
        while (i_ < t_.size() && spazio(static_cast<unsigned char>(t_[i_]))) ++i_;
    }
    // A key word, without regard to case, not followed by more of a name.
    bool parola(const char* p) {
        spazi();
        const qsizetype n = static_cast<qsizetype>(std::strlen(p));
        if (i_ + n > t_.size()) return false;
        for (qsizetype k = 0; k < n; ++k)
            if (std::tolower(static_cast<unsigned char>(t_[i_ + k])) != p[k]) return false;
        if (i_ + n < t_.size() && dentroNome(static_cast<unsigned char>(t_[i_ + n]))) return false;
        i_ += n;
        return true;
    }
    bool carattere(char c) {
        spazi();
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // A name: in double quotes as written ("" for one), or bare and folded
    // to lower case as the server folds it (ASCII letters only).
    std::optional<QByteArray> nome() {
        spazi();
        if (i_ >= t_.size()) return std::nullopt;
        QByteArray n;
        if (t_[i_] == '"') {
            for (++i_; i_ < t_.size(); ++i_) {
                if (t_[i_] == '"') {
                    if (i_ + 1 < t_.size() && t_[i_ + 1] == '"') {
                        n += '"';
                        ++i_;
                        continue;
                    }
                    ++i_;
                    return n.isEmpty() ? std::nullopt : std::optional<QByteArray>(n);
                }
                n += t_[i_];
            }
            return std::nullopt;
        }
        if (!inizioNome(static_cast<unsigned char>(t_[i_]))) return std::nullopt;
        while (i_ < t_.size() && dentroNome(static_cast<unsigned char>(t_[i_])))
            n += static_cast<char>(std::tolower(static_cast<unsigned char>(t_[i_++])));
        return n;
    }
    bool fine() {
        spazi();
        return i_ == t_.size();
    }

private:
    const QByteArray& t_;
    qsizetype i_ = 0;
};

// pg_dump's COPY header, read: schema (empty when not written), table and
// columns. Nothing when the statement is not of that form.
struct IntestazioneCopy {
    QByteArray schema, tabella;
    std::vector<QByteArray> colonne;
};

std::optional<IntestazioneCopy> intestazioneCopy(const QByteArray& istruzione) {
    Cursore c(istruzione);
    IntestazioneCopy h;
    if (!c.parola("copy")) return std::nullopt;
    auto primo = c.nome();
    if (!primo) return std::nullopt;
    if (c.carattere('.')) {
        auto secondo = c.nome();
        if (!secondo) return std::nullopt;
        h.schema = *primo;
        h.tabella = *secondo;
    } else {
        h.tabella = *primo;
    }
    if (!c.carattere('(')) return std::nullopt;
    do {
        auto col = c.nome();
        if (!col) return std::nullopt;
        h.colonne.push_back(*col);
    } while (c.carattere(','));
    if (!c.carattere(')') || !c.parola("from") || !c.parola("stdin") || !c.fine()) return std::nullopt;
    return h;
}

// A text of the file as the report shows it: blanks run together, cut.
QString riassunto(const QByteArray& testo) {
    QString s = QString::fromUtf8(testo).simplified();
    if (s.size() > 160) s = s.left(157) + QStringLiteral("...");
    return s;
}

// The characters of `v` when it is well-formed UTF-8 (what the server
// takes: no overlong form, no surrogate, nothing past U+10FFFF), as the
// server counts them; -1 when it is not.
qsizetype caratteriUtf8(QByteArrayView v) {
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    const auto* const fine = p + v.size();
    qsizetype n = 0;
    while (p < fine) {
        const unsigned char c = *p;
        ++n;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // The lead byte gives the length and the range of the byte after it.
        int seguito = 0;
        unsigned char basso = 0x80, alto = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            seguito = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            seguito = 2;
            if (c == 0xE0) basso = 0xA0;        // overlong
            else if (c == 0xED) alto = 0x9F;    // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            seguito = 3;
            if (c == 0xF0) basso = 0x90;        // overlong
            else if (c == 0xF4) alto = 0x8F;    // past U+10FFFF
        } else {
            return -1;
        }
        if (fine - p <= seguito) return -1;
        if (p[1] < basso || p[1] > alto) return -1;
        for (int k = 2; k <= seguito; ++k)
            if (p[k] < 0x80 || p[k] > 0xBF) return -1;
        p += seguito + 1;
    }
    return n;
}

// An integer the server's integer takes: an optional minus and up to ten
// digits, within 32 bits.
bool interoValido(QByteArrayView v, qint64* valore) {
    const qsizetype i = v.startsWith('-') ? 1 : 0;
    if (i == v.size() || v.size() - i > 10) return false;
    qint64 n = 0;
    for (qsizetype k = i; k < v.size(); ++k) {
        const char c = v[k];
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (i) n = -n;
    if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max()) return false;
    *valore = n;
    return true;
}

// A number as the server's double takes it: digits with an optional sign,
// point and exponent, or NaN and the infinities. Checked by hand, as a
// school's set has millions of them; one with an exponent or many digits is
// read too, as one out of range is refused.
bool realeValido(QByteArrayView v) {
    if (v == "NaN" || v == "Infinity" || v == "-Infinity") return true;
    const qsizetype n = v.size();
    qsizetype i = 0;
    if (i < n && (v[i] == '+' || v[i] == '-')) ++i;
    qsizetype cifre = 0;
    while (i < n && v[i] >= '0' && v[i] <= '9') ++i, ++cifre;
    if (i < n && v[i] == '.') {
        ++i;
        while (i < n && v[i] >= '0' && v[i] <= '9') ++i, ++cifre;
    }
    if (cifre == 0) return false;
    bool esponente = false;
    if (i < n && (v[i] == 'e' || v[i] == 'E')) {
        esponente = true;
        ++i;
        if (i < n && (v[i] == '+' || v[i] == '-')) ++i;
        qsizetype e = 0;
        while (i < n && v[i] >= '0' && v[i] <= '9') ++i, ++e;
        if (e == 0) return false;
    }
    if (i != n) return false;
    if (!esponente && n <= 20) return true;
    bool ok = false;
    (void)v.toDouble(&ok);
    return ok;
}

// "YYYY-MM-DD", optionally " HH:MM:SS" and up to six decimals: what pg_dump
// writes for the builder's date columns. Checked by hand: a school's set
// has hundreds of thousands of dates.
bool dataValida(QByteArrayView v) {
    const auto cifre = [&](qsizetype da, qsizetype n, int* valore) {
        int x = 0;
        for (qsizetype k = da; k < da + n; ++k) {
            if (v[k] < '0' || v[k] > '9') return false;
            x = x * 10 + (v[k] - '0');
        }
        *valore = x;
        return true;
    };
    const qsizetype n = v.size();
    if (n != 10 && n < 19) return false;
    int a = 0, m = 0, g = 0;
    if (!cifre(0, 4, &a) || v[4] != '-' || !cifre(5, 2, &m) || v[7] != '-' || !cifre(8, 2, &g)) return false;
    if (!QDate::isValid(a, m, g)) return false;
    if (n == 10) return true;
    int h = 0, mi = 0, se = 0;
    if (v[10] != ' ' || !cifre(11, 2, &h) || v[13] != ':' || !cifre(14, 2, &mi) || v[16] != ':' || !cifre(17, 2, &se)) return false;
    if (!QTime::isValid(h, mi, se)) return false;
    if (n == 19) return true;
    int frazione = 0;
    return v[19] == '.' && n - 20 >= 1 && n - 20 <= 6 && cifre(20, n - 20, &frazione);
}

// What the scan of a row's line looks for in its bytes.
enum : unsigned char { kTab = 1, kBarra = 2, kAlto = 4, kCR = 8, kNul = 16 };
constexpr std::array<unsigned char, 256> kClassi = [] {
    std::array<unsigned char, 256> c{};
    c['\t'] = kTab;
    c['\\'] = kBarra;
    c['\r'] = kCR;
    c[0] = kNul;
    for (int b = 0x80; b < 0x100; ++b) c[static_cast<size_t>(b)] = kAlto;
    return c;
}();

// The keys of one block seen so far. A key is a serial's number: those
// from 0 up to kBit take a bit each, found without hashing however the
// rows come; the rare others go into a set.
class ChiaviViste {
public:
    // True the first time `v` comes.
    bool Nuova(qint64 v) {
        if (v < 0 || v >= kBit) return altre_.insert(v).second;
        const size_t parola = static_cast<size_t>(v) >> 6;
        if (parola >= bit_.size()) bit_.resize(std::max(parola + 1, std::min(bit_.size() * 2, static_cast<size_t>(kBit >> 6))), 0);
        const quint64 maschera = quint64(1) << (v & 63);
        if (bit_[parola] & maschera) return false;
        bit_[parola] |= maschera;
        return true;
    }
    void Svuota() {
        std::fill(bit_.begin(), bit_.end(), 0);
        altre_.clear();
    }

private:
    static constexpr qint64 kBit = qint64(1) << 26;   // 8 MiB of bits at most
    std::vector<quint64> bit_;
    std::unordered_set<qint64> altre_;
};

// Reads the file line by line, as psql would: SQL text outside COPY blocks
// (only scanned), the rows of the blocks (decoded and checked).
class Lettore {
public:
    Lettore(const Struttura& s, const Ricevente& r, const std::function<bool(const QString&)>& daLasciare, qint64 lineaMassima)
        : struttura_(s), ricevente_(r), daLasciare_(daLasciare), lineaMassima_(lineaMassima > 0 ? lineaMassima : LineaMassima(s)) {}

    Resoconto Leggi(const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) throw Rifiuto(QStringLiteral("il file della copia non si può leggere"), 0);
        // pg_dump's heading.
        const QByteArray prima = f.readLine(64), seconda = f.readLine(64);
        if (prima != "--\n" || !seconda.startsWith("-- PostgreSQL database dump"))
            throw Rifiuto(QStringLiteral("il file non è una copia del database scritta da pg_dump"), 1);
        riga_ = 2;
        // One buffer for every line: a line is read no further than the
        // longest one a set may hold (a longer one is refused, never taken
        // into memory whole), and a buffer that size made anew for each of
        // a school's million lines cost more than reading them.
        QByteArray buffer(lineaMassima_ + 3, Qt::Uninitialized);
        while (!f.atEnd()) {
            const qint64 letti = f.readLine(buffer.data(), buffer.size());
            if (letti < 0) break;
            const QByteArray linea = QByteArray::fromRawData(buffer.constData(), letti);
            ++riga_;
            if (linea.size() - (linea.endsWith('\n') ? 1 : 0) > lineaMassima_ || (!linea.endsWith('\n') && !f.atEnd()))
                throw Rifiuto(QStringLiteral("una riga del file è più lunga di %1 byte, più della riga più grande che una tabella "
                                             "può contenere")
                                  .arg(lineaMassima_),
                              riga_);
            if (stato_ == Stato::Dati) rigaDati(linea);
            else rigaSql(QByteArray(linea.constData(), linea.size()));   // its own copy: parts of it are kept
        }
        if (f.error() != QFileDevice::NoError) throw Rifiuto(QStringLiteral("il file della copia non si può leggere"), riga_);
        if (stato_ == Stato::Dati)
            throw Rifiuto(QStringLiteral("la copia finisce dentro le righe della tabella %1").arg(nomeBlocco()), riga_);
        if (stato_ != Stato::Fuori || !completo_)
            throw Rifiuto(QStringLiteral("la copia è incompleta: manca la riga finale di pg_dump"), riga_);
        if (iniziata_ && !istruzione_.trimmed().isEmpty()) ignora(inizioIstruzione_, istruzione_);
        return std::move(resoconto_);
    }

private:
    enum class Stato { Fuori, Apice, ApiceE, Virgolette, Dollaro, Commento, Dati };

    void ignora(qint64 riga, const QByteArray& testo) {
        if (resoconto_.ignorate.size() < kMassimoIgnorate) resoconto_.ignorate.push_back({riga, riassunto(testo)});
        else ++resoconto_.altreIgnorate;
    }

    QString nomeBlocco() const { return blocco_.tabella ? nomeLeggibile(blocco_.tabella->nome.toUtf8()) : nomeLeggibile(lasciata_); }

    // ---- SQL text

    void rigaSql(const QByteArray& l) {
        const qsizetype n = l.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char c = l[i];
            const char dopo = i + 1 < n ? l[i + 1] : '\0';
            switch (stato_) {
            case Stato::Fuori: {
                const bool vuota = !iniziata_;
                if (vuota && spazio(static_cast<unsigned char>(c))) continue;
                if (c == '-' && dopo == '-') {
                    // The closing line pg_dump writes at the very end.
                    if (vuota && l.mid(i).startsWith("-- PostgreSQL database dump complete")) completo_ = true;
                    if (!vuota) aggiungi(' ');
                    return;
                }
                if (c == '\\') {
                    comandoPsql(l.mid(i));
                    return;
                }
                if (c == '/' && dopo == '*') {
                    stato_ = Stato::Commento;
                    profondita_ = 1;
                    if (!vuota) aggiungi(' ');
                    ++i;
                    continue;
                }
                if (vuota) {
                    istruzione_.clear();
                    inizioIstruzione_ = riga_;
                    iniziata_ = true;
                }
                // As psql, a ";" inside parentheses does not end the statement.
                if (c == '(') ++parentesi_;
                if (c == ')' && parentesi_ > 0) --parentesi_;
                if (c == ';' && parentesi_ == 0) {
                    fineIstruzione(l, i + 1);
                    if (stato_ == Stato::Dati) return;
                    continue;
                }
                const unsigned char prima = istruzione_.isEmpty() ? ' ' : static_cast<unsigned char>(istruzione_.back());
                if (c == '\'') {
                    // E'...' takes backslash escapes; so does every quoted
                    // text while the session's standard_conforming_strings
                    // is off.
                    const bool e = (prima == 'E' || prima == 'e') &&
                                   (istruzione_.size() < 2 || !dentroNome(static_cast<unsigned char>(istruzione_[istruzione_.size() - 2])));
                    stato_ = e || !stringheStandard_ ? Stato::ApiceE : Stato::Apice;
                } else if (c == '"') {
                    stato_ = Stato::Virgolette;
                } else if (c == '$' && !dentroNome(prima)) {
                    qsizetype j = i + 1;
                    if (j < n && inizioNome(static_cast<unsigned char>(l[j])))
                        while (j < n && seguitoTag(static_cast<unsigned char>(l[j]))) ++j;
                    if (j < n && l[j] == '$') {
                        tag_ = l.mid(i, j - i + 1);
                        stato_ = Stato::Dollaro;
                        aggiungi(tag_);
                        i = j;
                        continue;
                    }
                }
                aggiungi(c);
                break;
            }
            case Stato::Apice:
            case Stato::ApiceE:
                aggiungi(c);
                // A doubled quote stays in the text; so does an escaped
                // one where backslashes escape.
                if (c == '\\' && stato_ == Stato::ApiceE && i + 1 < n) {
                    aggiungi(dopo);
                    ++i;
                } else if (c == '\'') {
                    if (dopo == '\'') {
                        aggiungi(dopo);
                        ++i;
                    } else {
                        stato_ = Stato::Fuori;
                    }
                }
                break;
            case Stato::Virgolette:
                aggiungi(c);
                if (c == '"') stato_ = Stato::Fuori;
                break;
            case Stato::Dollaro:
                if (c == '$' && l.mid(i, tag_.size()) == tag_) {
                    aggiungi(tag_);
                    i += tag_.size() - 1;
                    stato_ = Stato::Fuori;
                } else {
                    aggiungi(c);
                }
                break;
            case Stato::Commento:
                if (c == '/' && dopo == '*') {
                    ++profondita_;
                    ++i;
                } else if (c == '*' && dopo == '/') {
                    ++i;
                    if (--profondita_ == 0) stato_ = Stato::Fuori;
                }
                break;
            case Stato::Dati: break;
            }
        }
    }

    void aggiungi(char c) {
        if (istruzione_.size() < kMassimoIstruzione) istruzione_ += c;
    }
    void aggiungi(const QByteArray& t) {
        if (istruzione_.size() < kMassimoIstruzione) istruzione_ += t;
    }

    // A psql command (a backslash outside quotes) takes the rest of its line
    // and, like psql's \g, ends the statement in hand.
    void comandoPsql(const QByteArray& comando) {
        const QByteArray c = comando.trimmed();
        if (c.toLower().startsWith("\\copy"))
            throw Rifiuto(QStringLiteral("il file contiene un comando \\copy di psql"), riga_);
        if (iniziata_) {
            if (Cursore(istruzione_).parola("copy"))
                throw Rifiuto(QStringLiteral("il file contiene un COPY chiuso da un comando di psql"), inizioIstruzione_);
            ignora(inizioIstruzione_, istruzione_);
        }
        istruzione_.clear();
        iniziata_ = false;
        parentesi_ = 0;
        ignora(riga_, c);
    }

    // A statement ended at `l[dopo - 1]` (its ";").
    void fineIstruzione(const QByteArray& l, qsizetype dopo) {
        const QByteArray testo = istruzione_.trimmed();
        istruzione_.clear();
        iniziata_ = false;
        parentesi_ = 0;
        if (testo.isEmpty()) return;
        static const QRegularExpression stringhe(
            QStringLiteral("\\ASET\\s+(?:SESSION\\s+)?standard_conforming_strings\\s*(?:=|TO)\\s*'?(on|off|true|false)'?\\z"),
            QRegularExpression::CaseInsensitiveOption);
        if (const auto m = stringhe.match(QString::fromUtf8(testo)); m.hasMatch()) {
            const QString v = m.captured(1).toLower();
            stringheStandard_ = v == QLatin1String("on") || v == QLatin1String("true");
        }
        if (!Cursore(testo).parola("copy")) {
            ignora(inizioIstruzione_, testo);
            return;
        }
        const auto h = intestazioneCopy(testo);
        if (!h) {
            // A COPY that reads what follows it from the file in a form of
            // its own: its rows could not be told from the SQL after them.
            static const QRegularExpression daStdin(QStringLiteral("\\bfrom\\s+stdin\\b"), QRegularExpression::CaseInsensitiveOption);
            if (daStdin.match(QString::fromUtf8(testo)).hasMatch())
                throw Rifiuto(QStringLiteral("il file contiene un COPY da stdin in una forma diversa da quella di pg_dump"),
                              inizioIstruzione_);
            ignora(inizioIstruzione_, testo);   // COPY ... TO, or from a file or a program
            return;
        }
        // The rows start on the next line.
        if (!l.mid(dopo).trimmed().isEmpty())
            throw Rifiuto(QStringLiteral("il file contiene altro testo dopo un COPY da stdin"), riga_);
        inizioBlocco(*h);
    }

    // ---- Rows

    void inizioBlocco(const IntestazioneCopy& h) {
        stato_ = Stato::Dati;
        blocco_ = Blocco();
        lasciata_.clear();
        const QString tabella = QString::fromUtf8(h.tabella);
        if (!h.schema.isEmpty() && h.schema != "public")
            throw Rifiuto(QStringLiteral("la tabella %1 non è nello schema public").arg(nomeLeggibile(h.schema + '.' + h.tabella)),
                          riga_);
        if (visti_.contains(tabella))
            throw Rifiuto(QStringLiteral("le righe della tabella %1 compaiono due volte").arg(nomeLeggibile(h.tabella)), riga_);
        visti_.insert(tabella);
        const auto it = struttura_.find(tabella);
        if (it == struttura_.end()) {
            if (daLasciare_ && daLasciare_(tabella)) {
                lasciata_ = h.tabella;
                righeLasciate_ = 0;
                inizioLasciata_ = riga_;
                return;
            }
            throw Rifiuto(QStringLiteral("la tabella %1 non è del database della procedura").arg(nomeLeggibile(h.tabella)), riga_);
        }
        const Tabella& t = it->second;
        blocco_.tabella = &t;
        std::set<int> prese;
        for (const QByteArray& nome : h.colonne) {
            int indice = -1;
            for (size_t k = 0; k < t.colonne.size(); ++k)
                if (t.colonne[k].nome.toUtf8() == nome) indice = static_cast<int>(k);
            if (indice < 0)
                throw Rifiuto(QStringLiteral("la colonna %1 non è della tabella %2").arg(nomeLeggibile(nome), nomeLeggibile(h.tabella)),
                              riga_);
            if (!prese.insert(indice).second)
                throw Rifiuto(QStringLiteral("la colonna %1 è ripetuta nella tabella %2").arg(nomeLeggibile(nome), nomeLeggibile(h.tabella)),
                              riga_);
            blocco_.colonne.push_back(indice);
        }
        for (size_t k = 0; k < t.colonne.size(); ++k)
            if (t.colonne[k].chiave && !prese.count(static_cast<int>(k)))
                throw Rifiuto(QStringLiteral("la chiave %1 manca nelle righe della tabella %2")
                                  .arg(nomeLeggibile(t.colonne[k].nome.toUtf8()), nomeLeggibile(h.tabella)),
                              riga_);
        auto& mancanti = resoconto_.colonneMancanti[t.nome];
        for (size_t k = 0; k < t.colonne.size(); ++k)
            if (!prese.count(static_cast<int>(k))) mancanti.push_back(t.colonne[k].nome);
        if (mancanti.empty()) resoconto_.colonneMancanti.erase(t.nome);
        righeBlocco_ = 0;
        chiavi_.Svuota();
        resoconto_.righe[t.nome] = 0;
        if (ricevente_.inizio) ricevente_.inizio(blocco_);
    }

    void rigaDati(const QByteArray& l) {
        if (!l.endsWith('\n')) throw Rifiuto(QStringLiteral("la copia finisce dentro le righe della tabella %1").arg(nomeBlocco()), riga_);
        const char* const dati = l.constData();
        const qsizetype n = l.size() - 1;
        if (QByteArrayView(dati, n) == "\\.") {
            stato_ = Stato::Fuori;
            if (blocco_.tabella) {
                resoconto_.righe[blocco_.tabella->nome] = righeBlocco_;
                if (ricevente_.fine) ricevente_.fine(blocco_);
            } else {
                ignora(inizioLasciata_, "COPY " + nomeLeggibile(lasciata_).toUtf8() + ": " + QByteArray::number(righeLasciate_) +
                                            " righe di una tabella archiviata, non ripristinate");
            }
            return;
        }
        // One scan of the line cuts it into its values and notes what each
        // holds, so no value is looked through again unless it must be.
        pezzi_.clear();
        unsigned char tutte = 0, classi = 0;
        qsizetype inizio = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const unsigned char k = kClassi[static_cast<unsigned char>(dati[i])];
            if (k == 0) continue;
            if (k == kTab) {
                pezzi_.push_back({inizio, i, classi});
                tutte |= classi;
                classi = 0;
                inizio = i + 1;
            } else {
                classi |= k;
            }
        }
        pezzi_.push_back({inizio, n, classi});
        tutte |= classi;
        if (tutte & kCR)
            throw Rifiuto(QStringLiteral("le righe della tabella %1 contengono un ritorno a capo (CR)").arg(nomeBlocco()), riga_);
        if (!blocco_.tabella) {
            ++righeLasciate_;
            return;
        }
        const Tabella& t = *blocco_.tabella;
        if (pezzi_.size() != blocco_.colonne.size())
            throw Rifiuto(QStringLiteral("una riga della tabella %1 ha %2 valori invece di %3")
                              .arg(nomeBlocco())
                              .arg(pezzi_.size())
                              .arg(blocco_.colonne.size()),
                          riga_);
        valori_.clear();
        testi_.resize(pezzi_.size());
        for (size_t k = 0; k < pezzi_.size(); ++k) {
            const Pezzo& p = pezzi_[k];
            campo(t, k, QByteArrayView(dati + p.inizio, p.fine - p.inizio), p.classi);
        }
        ++righeBlocco_;
        if (ricevente_.riga) ricevente_.riga(blocco_, valori_);
        if (ricevente_.rigaTesto) ricevente_.rigaTesto(blocco_, testi_);
    }

    // The value at `k` of the row, checked (`valore` its text), handed on
    // in the forms asked for.
    void prendi(size_t k, QByteArrayView valore, bool nullo, bool latino) {
        if (ricevente_.riga) {
            if (nullo) valori_.emplace_back();
            else if (latino) valori_.emplace_back(QString::fromLatin1(valore));
            else valori_.emplace_back(QString::fromUtf8(valore));
        }
        testi_[k] = {valore, nullo};
    }

    // A value with backslash escapes, decoded as COPY's text form decodes it.
    const QByteArray& decodificato(QByteArrayView v, QByteArray& campo) {
        campo.clear();
        const qsizetype n = v.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char c = v[i];
            if (c != '\\') {
                campo += c;
                continue;
            }
            if (++i >= n) throw Rifiuto(QStringLiteral("una riga della tabella %1 finisce con una barra rovesciata").arg(nomeBlocco()), riga_);
            const char d = v[i];
            auto cifre = [&](int massimo, int base) {
                int x = 0, k = 0;
                while (k < massimo && i + 1 < n) {
                    const char y = v[i + 1];
                    int cifra = -1;
                    if (y >= '0' && y <= '9') cifra = y - '0';
                    else if (base == 16 && y >= 'a' && y <= 'f') cifra = y - 'a' + 10;
                    else if (base == 16 && y >= 'A' && y <= 'F') cifra = y - 'A' + 10;
                    if (cifra < 0 || cifra >= base) break;
                    x = x * base + cifra;
                    ++i;
                    ++k;
                }
                return std::pair<int, int>(x, k);
            };
            switch (d) {
            case 'b': campo += '\b'; break;
            case 'f': campo += '\f'; break;
            case 'n': campo += '\n'; break;
            case 'r': campo += '\r'; break;
            case 't': campo += '\t'; break;
            case 'v': campo += '\v'; break;
            case 'x': {
                const auto [x, k] = cifre(2, 16);
                campo += k > 0 ? static_cast<char>(x) : 'x';
                break;
            }
            case '.':
                throw Rifiuto(QStringLiteral("una riga della tabella %1 contiene la fine dei dati («\\.») a metà").arg(nomeBlocco()), riga_);
            default:
                if (d >= '0' && d <= '7') {
                    --i;
                    campo += static_cast<char>(cifre(3, 8).first & 0xff);
                } else {
                    campo += d;
                }
                break;
            }
        }
        return campo;
    }

    // The value at `k` of a row: `grezzo` as the file writes it, `classi`
    // what the line's scan found in it.
    void campo(const Tabella& t, size_t k, QByteArrayView grezzo, unsigned char classi) {
        const Colonna& col = t.colonne[static_cast<size_t>(blocco_.colonne[k])];
        const auto sbagliato = [&](const QString& perche) {
            return Rifiuto(QStringLiteral("la colonna %1 della tabella %2 ha %3")
                               .arg(nomeLeggibile(col.nome.toUtf8()), nomeLeggibile(t.nome.toUtf8()), perche),
                           riga_);
        };
        if (grezzo == "\\N") {
            if (col.chiave) throw sbagliato(QStringLiteral("una chiave mancante"));
            prendi(k, {}, true, true);
            return;
        }
        // Most values carry no escape: they are taken as they stand. A
        // decoded one has a buffer of its own place in the row, so every
        // value of the row still stands when the row is handed on.
        QByteArrayView valore = grezzo;
        if (classi & kBarra) {
            if (campi_.size() <= k) campi_.resize(k + 1);
            valore = decodificato(grezzo, campi_[k]);
            classi = 0;
            for (const char c : valore) classi |= kClassi[static_cast<unsigned char>(c)];
        }
        if (classi & kNul) throw sbagliato(QStringLiteral("un carattere NUL"));
        const auto nonVa = [&] {
            const QString testo = QString::fromUtf8(valore);
            return sbagliato(QStringLiteral("il valore «%1», che non può prendere").arg(testo.size() > 40 ? testo.left(37) + QStringLiteral("...") : testo));
        };
        switch (col.valore) {
        case Valore::Intero: {
            qint64 v = 0;
            if (!interoValido(valore, &v)) throw nonVa();
            if (col.chiave && !chiavi_.Nuova(v)) throw sbagliato(QStringLiteral("la chiave %1 ripetuta").arg(v));
            break;
        }
        case Valore::Reale:
            if (!realeValido(valore)) throw nonVa();
            break;
        case Valore::Data:
            if (!dataValida(valore)) throw nonVa();
            break;
        case Valore::Testo: {
            // A text of plain ASCII is UTF-8 with a character a byte.
            qsizetype lunghezza = valore.size();
            if (classi & kAlto) {
                lunghezza = caratteriUtf8(valore);
                if (lunghezza < 0) throw sbagliato(QStringLiteral("un testo che non è UTF-8"));
            }
            if (col.lunghezza > 0 && lunghezza > col.lunghezza)
                throw sbagliato(QStringLiteral("un testo più lungo di %1 caratteri").arg(col.lunghezza));
            prendi(k, valore, false, false);
            return;
        }
        }
        // Numbers and dates are ASCII once checked.
        prendi(k, valore, false, true);
    }

    // A statement longer than this is only ever passed over; its text is
    // kept no further.
    static constexpr qsizetype kMassimoIstruzione = 1 << 20;
    // pg_dump writes some ten statements a table; past this many, what is
    // passed over is only counted.
    static constexpr size_t kMassimoIgnorate = 5000;

    const Struttura& struttura_;
    const Ricevente& ricevente_;
    const std::function<bool(const QString&)>& daLasciare_;
    const qint64 lineaMassima_;
    Resoconto resoconto_;
    Stato stato_ = Stato::Fuori;
    qint64 riga_ = 0;
    QByteArray istruzione_;
    qint64 inizioIstruzione_ = 0;
    QByteArray tag_;
    int profondita_ = 0;
    bool iniziata_ = false;   // the statement in hand has more than blanks and comments
    int parentesi_ = 0;       // its parentheses still open
    bool stringheStandard_ = true;
    bool completo_ = false;
    QSet<QString> visti_;
    Blocco blocco_;
    QByteArray lasciata_;
    qint64 righeLasciate_ = 0, inizioLasciata_ = 0;
    ChiaviViste chiavi_;         // the keys of the block in hand
    // A value of the line in hand: where it lies, and what the scan found.
    struct Pezzo {
        qsizetype inizio, fine;
        unsigned char classi;
    };
    std::vector<Pezzo> pezzi_;
    std::vector<QVariant> valori_;
    std::vector<Testo> testi_;
    qint64 righeBlocco_ = 0;    // rows of the block in hand
    std::vector<QByteArray> campi_;   // a decoded value's bytes, by its place in the row
};

}  // namespace

qint64 LineaMassima(const Struttura& struttura) {
    qint64 massima = 0;
    for (const auto& [nome, t] : struttura) {
        qint64 riga = 0;
        for (const Colonna& c : t.colonne) {
            switch (c.valore) {
            case Valore::Intero: riga += 12; break;
            case Valore::Reale: riga += 32; break;
            case Valore::Data: riga += 27; break;
            // Four bytes a character at most in UTF-8; an escaped byte
            // takes two, an escaped octal four, for a one-byte character.
            case Valore::Testo: riga += c.lunghezza > 0 ? 4LL * c.lunghezza : kTestoSenzaLimite; break;
            }
            ++riga;   // its tab, or the line's end
        }
        massima = std::max(massima, riga);
    }
    // pg_dump's own statements are short lines; a set of small tables
    // still reads them.
    return std::max<qint64>(massima, 64 * 1024);
}

Resoconto Leggi(const QString& file, const Struttura& struttura, const Ricevente& ricevente,
                const std::function<bool(const QString&)>& daLasciare, qint64 lineaMassima) {
    Lettore l(struttura, ricevente, daLasciare, lineaMassima);
    return l.Leggi(file);
}

}  // namespace LetturaDump
