// A pay run of March 2012 for a sample staff member, with the level and
// qualification items the INPS collection prices months with, so the INPS
// grid has days and pay and not only weeks (the sample's runs of 2011 carry
// service lines only).
#pragma once

#include "platform/Dao.h"

inline void CedolinoMarzo2012(Dao::Database& u, int kodip) {
    u.Execute(QStringLiteral("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza, "
                             "Descrizione) VALUES (701, 77, 'C', '3', 2012, 3, 2012, 3, 'Marzo 2012')"));
    const QString sql = QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3, Nota) VALUES (701, ?, ?, ?, ?, ?, ?, ?)");
    u.Execute(sql, {kodip, 981, QStringLiteral("2"), QString(), 0, 0, QVariant()});
    u.Execute(sql, {kodip, 980, QString(), QString(), 0, 0, QStringLiteral("D2")});
    u.Execute(sql, {kodip, 31, QStringLiteral("01/03/2012"), QStringLiteral("31/03/2012"), 24, 100, QVariant()});
}
