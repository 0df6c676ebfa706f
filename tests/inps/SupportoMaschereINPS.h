// What the tests of the INPS masks share: a pay run the INPS grid can price
// and a one-mask project to load a mask from.
#pragma once

#include "platform/Dao.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// A pay run of March 2012 for a sample staff member, with the level and
// qualification items the INPS collection prices months with, so the INPS
// grid has days and pay and not only weeks (the sample's runs of 2011 carry
// service lines only).
inline void CedolinoMarzo2012(Dao::Database& u, int kodip) {
    u.Execute(QStringLiteral("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza, "
                             "Descrizione) VALUES (701, 77, 'C', '3', 2012, 3, 2012, 3, 'Marzo 2012')"));
    const QString sql = QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3, Nota) VALUES (701, ?, ?, ?, ?, ?, ?, ?)");
    u.Execute(sql, {kodip, 981, QStringLiteral("2"), QString(), 0, 0, QVariant()});
    u.Execute(sql, {kodip, 980, QString(), QString(), 0, 0, QStringLiteral("D2")});
    u.Execute(sql, {kodip, 31, QStringLiteral("01/03/2012"), QStringLiteral("31/03/2012"), 24, 100, QVariant()});
}

// A mask project holding one mask of one page (title and tab caption
// `titolo`, an Esc key to leave) with the given fields: enough for a test
// to load a mask and drive its actions without the program's whole project.
inline QByteArray ProgettoUnaMaschera(int numero, const QString& nome, const QString& titolo, int colonne, int righe,
                                      const QJsonArray& campi) {
    const QJsonObject maschera{{"Number", numero},
                               {"Name", nome},
                               {"Columns", colonne},
                               {"Rows", righe},
                               {"Pages", QJsonArray{QJsonObject{{"Title", titolo}, {"TabCaption", titolo}}}},
                               {"Levels", QJsonArray{QJsonObject{{"Keys", QJsonArray{QJsonObject{{"Key", "Esc"}, {"Caption", "Uscita"}}}}}}},
                               {"Fields", campi}};
    const QJsonObject progetto{{"Format", "LIQ.prj"},
                               {"Version", 1},
                               {"UserDBFile", "/Paxoria/ArkPaxo.mdb"},
                               {"ErrorMsgs", QJsonArray{"Errore"}},
                               {"Masks", QJsonArray{maschera}}};
    return QJsonDocument(progetto).toJson();
}
