// The mask model: record binding (the query, the read, the save and the restart).
#include "masks/ContestoMaschere.h"
#include "masks/Mask.h"
#include "masks/MaskInterno.h"

#include "masks/Customs.h"
#include "masks/MaskView.h"
#include "platform/Sistema.h"

#include <QDate>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <optional>

using namespace MaskInterno;

// ===========================================================================
// Record binding: the query, the read, the save and the restart
// ===========================================================================

// The value a token stands for. Inside a quoted text the field's text goes
// in (a number with its leading blank, as the statement would have read);
// outside, the field's value itself.
QVariant Mask::tokenValue(int field, bool asText) const {
    if (!validField(field)) {
        throw MaskError(40101, QStringLiteral("Mask Object"),
                        QStringLiteral("La condizione della maschera cita il campo %1, che non esiste.").arg(field));
    }
    const QVariant& v = value(field);
    if (isText(v)) return v.toString();
    if (isNumeric(v)) return asText ? QVariant(StrNumber(numberOf(v))) : QVariant(numberOf(v));
    return QString();
}

// Field tokens ("##" and six more characters naming a field) become bound
// parameters, so nothing typed into a field can change what the statement
// does. A token inside a quoted text splits the text: the pieces are joined
// again with the parameter in the statement itself.
Mask::ExpandedQuery Mask::ExpandTokens(const QString& where, const TokenValues& valori) {
    ExpandedQuery e;
    const QString s = where.trimmed();
    if (!s.contains(QLatin1String("##"))) {
        e.sql = s;
        return e;
    }
    // The field number sits in characters 4 to 6 of the token, or 5 to 7
    // when a quote stands in front of it.
    auto numero = [&](int pos) {
        const bool apice = pos > 0 && s.at(pos - 1) == QLatin1Char('\'');
        return valInt(s.mid(pos + (apice ? 4 : 3), 3));
    };
    const int n = static_cast<int>(s.size());
    int i = 0;
    while (i < n) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\'')) {
            QStringList pezzi;
            QVariantList parametri;
            std::vector<bool> sonoToken;
            QString corrente;
            int j = i + 1;
            bool chiusa = false;
            while (j < n) {
                if (s.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < n && s.at(j + 1) == QLatin1Char('\'')) {
                        corrente += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    chiusa = true;
                    break;
                }
                if (s.mid(j, 2) == QLatin1String("##")) {
                    if (!corrente.isEmpty()) {
                        pezzi << corrente;
                        sonoToken.push_back(false);
                        corrente.clear();
                    }
                    const int campo = numero(j);
                    e.fields.push_back(campo);
                    parametri << valori(campo, true);
                    pezzi << QString();
                    sonoToken.push_back(true);
                    // The token never runs past the end of its text.
                    int fine = j + 8;
                    const int chiusura = s.indexOf(QLatin1Char('\''), j);
                    if (chiusura >= 0 && chiusura < fine) fine = chiusura;
                    j = std::min(fine, n);
                    continue;
                }
                corrente += s.at(j);
                ++j;
            }
            if (!corrente.isEmpty()) {
                pezzi << corrente;
                sonoToken.push_back(false);
            }
            if (parametri.isEmpty()) {
                e.sql += s.mid(i, (chiusa ? j + 1 : j) - i);
            } else {
                QStringList parti;
                for (int k = 0; k < pezzi.size(); ++k) {
                    parti << (sonoToken[static_cast<size_t>(k)]
                                  ? QStringLiteral("?")
                                  : QLatin1Char('\'') + QString(pezzi.at(k)).replace(QLatin1String("'"), QLatin1String("''")) +
                                        QLatin1Char('\''));
                }
                e.sql += parti.size() == 1 ? parti.first() : QLatin1Char('(') + parti.join(QLatin1String(" || ")) + QLatin1Char(')');
                e.params << parametri;
            }
            i = chiusa ? j + 1 : j;
        } else if (s.mid(i, 2) == QLatin1String("##")) {
            const int campo = numero(i);
            e.fields.push_back(campo);
            e.params << valori(campo, false);
            e.sql += QLatin1Char('?');
            i = std::min(i + 8, n);
        } else {
            e.sql += c;
            ++i;
        }
    }
    return e;
}

bool Mask::GetRecordSet() {
    if (SQLFrom.trimmed().isEmpty() || SQLSelect.trimmed().isEmpty()) return false;
    const ExpandedQuery w = ExpandTokens(SQLWhere, [this](int campo, bool testo) { return tokenValue(campo, testo); });
    QString sql = QStringLiteral("SELECT ") + SQLSelect + QStringLiteral(" FROM ") + SQLFrom;
    if (!w.sql.trimmed().isEmpty()) sql += QStringLiteral(" WHERE ") + w.sql;
    MaskSQL = sql;
    maskSQLParams_ = w.params;
    MaskRecordSet.reset();
    Dao::Database* db = ContestoMaschere::Corrente().ArchivioUtente();
    if (!db) return false;
    MaskRecordSet = db->OpenRecordset(sql, w.params);
    return MaskRecordSet->RecordCount() != 0;
}

QString Mask::ResolveDataField(const QString& dataVal) const {
    const QString s = dataVal.trimmed();
    const int punto = s.indexOf(QLatin1Char('.'));
    if (punto < 0 || !MaskRecordSet) return QString();
    int i = MaskRecordSet->IndiceCampo(s.mid(punto + 1).trimmed());
    if (i < 0) i = MaskRecordSet->IndiceCampo(s);
    return i < 0 ? QString() : MaskRecordSet->NomeCampo(i);
}

namespace {

QString dataDaArchivio(const QString& iso) {
    const QDate d = QDate::fromString(iso.left(10), QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : iso;
}

QVariant dataPerArchivio(const QString& testo) {
    const QString t = testo.trimmed();
    if (t.isEmpty()) return QVariant();
    if (!Mask::CheckDateText(t).isEmpty()) return t;
    const QStringList p = t.split(QLatin1Char('/'));
    int anno = p.at(2).trimmed().toInt();
    if (p.at(2).trimmed().size() <= 2) anno = anno < 30 ? 2000 + anno : 1900 + anno;
    return QDate(anno, p.at(1).trimmed().toInt(), p.at(0).trimmed().toInt()).toString(QStringLiteral("yyyy-MM-dd"));
}

void messaggioDataVal(int campo) {
    Sistema::MsgBox(QStringLiteral("Errore: DataVal non corretto in strtag ") + Mask::StrNumber(campo));
}

}  // namespace

void Mask::RecordsetToBuffer() {
    if (!MaskRecordSet || MaskRecordSet->Eof()) return;
    Dao::Recordset& rs = *MaskRecordSet;
    for (int f = 1; f <= FieldCount(); ++f) {
        const MaskLibrary::StrTag& t = tag(f);
        if (t.Binding != 1) continue;
        const QString colonna = ResolveDataField(t.DataVal);
        if (colonna.isEmpty()) {
            messaggioDataVal(f);
            return;
        }
        const QVariant v = rs.Campo(colonna);
        if (Dao::IsNull(v)) {
            value(f) = t.FieldType <= 2 ? QVariant(QString()) : QVariant(0);
        } else if (t.FieldType <= 2) {
            QString testo = Dao::TestoDi(v);
            // Dates are kept as ISO text in the archives and shown day first.
            if (t.FieldType == 2 && rs.TipoDelCampo(rs.IndiceCampo(colonna)) == Dao::TipoCampo::Date) {
                testo = dataDaArchivio(testo);
            }
            while (testo.endsWith(QLatin1Char(' '))) testo.chop(1);
            value(f) = testo;
        } else {
            value(f) = v;
        }
    }
}

bool Mask::BufferToRecordset() {
    if (!MaskRecordSet) return true;
    Dao::Database* db = ContestoMaschere::Corrente().ArchivioUtente();
    if (!db) return true;
    Dao::Recordset& rs = *MaskRecordSet;
    int campoErrato = 0;
    QString errore;
    bool conflitto = false;
    bool occupato = false;
    std::optional<Dao::DaoError> erroreArchivio;
    // Set once the row in memory holds this save's write: a failure after
    // it (the commit) leaves memory ahead of the archive.
    bool scritta = false;
    try {
        // One transaction for the whole save, the added row included: a
        // failure anywhere leaves the archive as it was.
        Dao::InTransazione(*db, [&] {
            // A new row goes in with its bound values at once: an empty row
            // first would break a table whose key column takes no NULL.
            if (rs.RecordCount() == 0) {
                rs.AddNew();
            } else {
                rs.MoveFirst();
                rs.Edit();
            }
            for (int f = 1; f <= FieldCount(); ++f) {
                const MaskLibrary::StrTag& t = tag(f);
                if (t.Binding != 1) continue;
                const QString colonna = ResolveDataField(t.DataVal);
                if (colonna.isEmpty()) {
                    campoErrato = f;
                    throw MaskError(40102, QStringLiteral("Mask Object"), QStringLiteral("DataVal"));
                }
                QVariant v = value(f);
                if (isText(v)) {
                    QString testo = v.toString().trimmed();
                    if (testo.isEmpty() && t.FieldType != 2) testo = QStringLiteral(" ");
                    v = testo;
                    if (t.FieldType == 2 && rs.TipoDelCampo(rs.IndiceCampo(colonna)) == Dao::TipoCampo::Date) {
                        v = dataPerArchivio(testo);
                    }
                } else if (isNullValue(v)) {
                    v = QVariant();
                }
                rs.SetCampo(colonna, v);
            }
            rs.Update();
            scritta = true;
        });
        return true;
    } catch (const MaskError& e) {
        if (campoErrato == 0) errore = e.Description;
    } catch (const Dao::DaoError& e) {
        conflitto = Dao::EConflitto(e);
        // In the office's words, a busy archive as every writer says it.
        occupato = Dao::EOccupato(e);
        errore = occupato ? Dao::MessaggioOccupato()
                          : QStringLiteral("Errore %1 durante la registrazione:\n%2").arg(e.Number()).arg(Dao::MotivoPerUfficio(e));
        erroreArchivio = e;
    }
    if (rs.InModifica()) rs.CancelUpdate();
    // A failure before the write leaves the rows in memory as they were
    // read when the record was shown, so a save after a refusal is refused
    // again until the record is read again. Only a write rolled back after
    // it left them ahead of the archive: they are read again.
    if (scritta) {
        try {
            rs.Requery();
        } catch (...) {
            MaskRecordSet.reset();
        }
    }
    if (conflitto) {
        // Another computer saved the record since it was shown: what the
        // clerk typed stays, unless he asks for the record as it now is.
        const Sistema::Risposta r = Sistema::MsgBox(
            Dao::MessaggioConflitto() + QStringLiteral("\n\nI dati digitati restano nella maschera. Rileggere ora il record "
                                                       "dall'archivio? I dati digitati andranno persi."),
            Sistema::Pulsanti::SiNo, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione, Sistema::Risposta::No);
        if (r == Sistema::Risposta::Si) DBRead();
        return false;
    }
    // A shared archive's folder that went away under the save is told in
    // the clerk's words, with what stays unsaved.
    if (erroreArchivio && !conflitto &&
        Dao::GestisciGuastoArchivio(*erroreArchivio, caption_.trimmed().isEmpty()
                                                         ? QStringLiteral("il record della maschera")
                                                         : QStringLiteral("il record della maschera \"%1\"").arg(caption_.trimmed())))
        return false;
    if (campoErrato > 0) messaggioDataVal(campoErrato);
    else if (occupato) Sistema::MsgBox(errore, Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
    else Sistema::MsgBox(errore, Sistema::Pulsanti::OK, QStringLiteral("ERRORE"), Sistema::Icona::Errore);
    return false;
}

void Mask::DBRead() {
    if (!GetRecordSet()) return;
    RecordsetToBuffer();
    RefreshFields();
}

bool Mask::DBWrite() {
    RedrawNow = true;
    RefreshFields();
    if (!CheckMask()) {
        ExitError = true;
        return false;
    }
    if (!BufferToRecordset()) {
        // The typed values stay; the operator can correct and save again.
        ExitError = true;
        return false;
    }
    MovePending = true;
    RestartPending = true;
    return true;
}

void Mask::Restart() {
    MovePending = true;
    RestartPending = true;
}

void Mask::RestartAfterSave() {
    playCommonSound(QStringLiteral("Registra.wav"));
    RestartPending = false;
    MovePending = false;
    SQLSelect = LoadedSQLSelect;
    SQLFrom = LoadedSQLFrom;
    SQLWhere = LoadedSQLWhere;
    for (int f = 1; f <= FieldCount(); ++f) {
        tag(f).Editable = FieldEditable[static_cast<size_t>(f - 1)] != 0 ? 1 : 0;
        FieldVisible[static_cast<size_t>(f - 1)] = -1;
    }
    RedrawNow = false;
    Clear();
    RedrawNow = true;
    for (int i = 1; i <= ShownPageTitles.size(); ++i) ShownPageTitles[i - 1] = pageTags_[static_cast<size_t>(i - 1)].Title.trimmed();
    DisplayPage(1);
    EnterLevel(1);
    MaskCheckRunning = false;
    HelpPending = 0;
    ActiveObj = ObjRef{};
    InputAction = ObjRef{};
    // The next run enters the first field of level 1 with its entry action.
    focusChosen_ = false;
    if (!MaskUnloaded) postAction();
}

void Mask::Clear() {
    for (int f = 1; f <= FieldCount(); ++f) {
        value(f) = clearedValue(f);
        strTx_->SetStrTextID(f);
        strTx_->SetValue(value(f));
    }
}

void Mask::RefreshFields() {
    for (int f = 1; f <= FieldCount(); ++f) {
        const MaskLibrary::StrTag& t = tag(f);
        const int n = valInt(t.DataVal);
        if (t.Binding == 0 && n > 0) value(f) = LeggiVariabileCustom(n);
        if (t.Page == CurPage) {
            strTx_->SetStrTextID(f);
            strTx_->SetValue(value(f));
        }
    }
}
