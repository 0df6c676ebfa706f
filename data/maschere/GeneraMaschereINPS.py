#!/usr/bin/env python3
# Writes the mask files of the INPS child masks whose rows repeat: the
# school-suspension days (22) and the national holidays (24), 45 rows each
# on three pages, the manual absence periods (23, 30 rows) and the manual
# service periods (26, 60 rows). Run it from this folder after a change of layout:
#   python3 GeneraMaschereINPS.py .
import sys

import ScritturaMaschera

OUT = sys.argv[1] if len(sys.argv) > 1 else "."


def scrivi(nome, m):
    ScritturaMaschera.scrivi(OUT, nome, m)


def griglia(prefisso, colonne, righe_pagina, pagine, prima_riga, labels, fields, azione_pagina=0, riga_titoli=None):
    """Rows of a repeated grid, righe_pagina per page, the column captions on
    the row above (or on riga_titoli). colonne: (digit, column, length, width,
    type, extra, caption)."""
    if riga_titoli is None:
        riga_titoli = prima_riga - 1
    for p in range(pagine):
        page = p + 1
        lab = {"Row": riga_titoli, "Column": 2, "Caption": "N."}
        if page != 1:
            lab["Page"] = page
        labels.append(lab)
        for (dg, col, ln, w, t, ex, cap) in colonne:
            d = {"Row": riga_titoli, "Column": col, "Caption": cap}
            if page != 1:
                d["Page"] = page
            labels.append(d)
        for i in range(righe_pagina):
            r = p * righe_pagina + i + 1
            d = {"Row": prima_riga + i, "Column": 2, "Caption": "%02d" % r}
            if page != 1:
                d["Page"] = page
            labels.append(d)
            for k, (dg, col, ln, w, t, ex, cap) in enumerate(colonne):
                f = {"Name": "%s%02d/%d" % (prefisso, r, dg)}
                if page != 1:
                    f["Page"] = page
                f.update({"Row": prima_riga + i, "Column": col, "Length": ln, "Width": w, "Type": t})
                f.update(ex)
                if i == 0 and k == 0 and azione_pagina:
                    f["OnEnter"] = azione_pagina
                f["Move"] = [i + 1, k + 1]
                fields.append(f)


PAGINE_CALENDARIO = 3


def calendario(number, name, titolo, tab, carica, salva, etichetta):
    labels = [etichetta]
    fields = []
    colonne = [
        (1, 5, 10, 11, "date", {}, "Dal"),
        (2, 17, 10, 11, "date", {}, "Al"),
        (4, 29, 60, 50, "text", {}, "Descrizione"),
    ]
    # Three pages of 15 rows: a school year's holidays or suspension periods
    # fit with room to spare, PgDn reaches the rows after the fifteenth.
    griglia("A", colonne, 15, PAGINE_CALENDARIO, 3, labels, fields)
    keys = [{"Key": "Esc", "Caption": "Uscita"},
            {"Key": "F9", "Caption": "Registra", "Action": salva, "Check": 1}]
    return {"Number": number, "Name": name, "Columns": 81, "Rows": 18, "OnLoad": carica,
            "Pages": [{"Title": titolo if p == 0 else "%s (righe %d-%d)" % (titolo, p * 15 + 1, p * 15 + 15),
                       "TabCaption": tab if p == 0 else "%s %d-%d" % (tab, p * 15 + 1, p * 15 + 15)}
                      for p in range(PAGINE_CALENDARIO)],
            "Levels": [{"Keys": keys}], "Labels": labels, "Fields": fields}


def servizi():
    labels = []
    fields = []
    colonne = [
        (1, 5, 10, 11, "date", {}, "Dal"),
        (2, 17, 10, 11, "date", {}, "Al"),
        (3, 29, 5, 5, "number", {}, "Ore"),
        (4, 35, 50, 22, "text", {}, "Note"),
        (5, 58, 2, 3, "yesno", {}, "INPS?"),
        (6, 63, 10, 8, "text", {"TextFlags": "1", "LookupTable": "XTabQual", "HelpKind": 1}, "Qual."),
        (7, 72, 5, 6, "text", {"TextFlags": "1"}, "Liv."),
    ]
    # The captions sit in the page's top frame, the rows in the one below
    # it: a free row between them keeps the frames' edges off the fields.
    griglia("M", colonne, 15, 4, 3, labels, fields, azione_pagina=475, riga_titoli=1)
    # The yes/no column decides whether a period enters the INPS forms: the
    # clerk reads what it does under every page's rows.
    for p in range(4):
        legenda = {"Row": 18, "Column": 2, "Width": 80, "ForeColor": "&H00404040&",
                   "Caption": "INPS? = SI: il periodo entra nei moduli DS22 e DS 86/88; con NO non vi entra. F12 registra"}
        if p > 0:
            legenda = dict({"Page": p + 1}, **legenda)
        labels.append(legenda)
    fields.append({"Name": "KODIP", "Row": 1, "Column": 79, "Length": 5, "Width": 6, "Type": "number", "Editable": 0})
    pages = [{"Title": "Periodi di servizio inseriti a mano (righe %d-%d)" % (p * 15 + 1, p * 15 + 15),
              "TabCaption": "Servizi %d-%d" % (p * 15 + 1, p * 15 + 15)} for p in range(4)]
    # The mask stays open after a save, so the save is not on F9: at the
    # first level the engine closes a mask after F9's action.
    keys = [{"Key": "Esc", "Caption": "Uscita"},
            {"Key": "F12", "Caption": "Registra", "Action": 473, "Check": 1}]
    return {"Number": 26, "Name": "ServiziINPS", "Columns": 85, "Rows": 18, "OnLoad": 472,
            "Pages": pages, "Levels": [{"Keys": keys}], "Labels": labels, "Fields": fields}


def assenze():
    labels = []
    fields = []
    colonne = [
        (1, 5, 10, 11, "date", {}, "Dal"),
        (2, 17, 10, 11, "date", {}, "Al"),
        (3, 29, 5, 6, "text", {"TextFlags": "1", "HelpKind": 3, "OnHelp": 479}, "Cod."),
        (4, 36, 60, 46, "text", {}, "Note"),
    ]
    griglia("A", colonne, 15, 2, 3, labels, fields, azione_pagina=478, riga_titoli=1)
    pages = [{"Title": "Periodi di assenza inseriti a mano (righe %d-%d)" % (p * 15 + 1, p * 15 + 15),
              "TabCaption": "Assenze %d-%d" % (p * 15 + 1, p * 15 + 15)} for p in range(2)]
    labels.append({"Row": 18, "Column": 2, "Width": 80, "ForeColor": "&H00404040&",
                   "Caption": "F1 sul codice per l'elenco delle tipologie di assenza; F9 registra e chiude"})
    labels.append({"Page": 2, "Row": 18, "Column": 2, "Width": 80, "ForeColor": "&H00404040&",
                   "Caption": "F1 sul codice per l'elenco delle tipologie di assenza; F9 registra e chiude"})
    keys = [{"Key": "Esc", "Caption": "Uscita"},
            {"Key": "F9", "Caption": "Registra", "Action": 464, "Check": 1}]
    return {"Number": 23, "Name": "AssenzeINPS", "Columns": 85, "Rows": 18, "OnLoad": 461,
            "Pages": pages, "Levels": [{"Keys": keys}], "Labels": labels, "Fields": fields}


scrivi("M022_SospensioniDidattiche.json",
       calendario(22, "SospensioniDidattiche", "Giornate di sospensione didattica", "Sospensioni", 457, 458,
                  {"Name": "ETIK1", "Row": 1, "Column": 2, "Width": 78, "Caption": ""}))
scrivi("M024_FestivitaNazionali.json",
       calendario(24, "FestivitaNazionali", "Festivita' nazionali", "Festivita'", 467, 468,
                  {"Name": "ETIK1", "Row": 1, "Column": 2, "Width": 78,
                   "Caption": "Elenco delle festivita' nazionali (una riga per ogni festivita' o periodo festivo)"}))
scrivi("M023_AssenzeINPS.json", assenze())
scrivi("M026_ServiziINPS.json", servizi())
