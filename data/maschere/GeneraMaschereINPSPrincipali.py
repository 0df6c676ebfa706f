#!/usr/bin/env python3
# Writes the mask files of the INPS main mask (17 for the DS22 form, 29 for
# the DS 86/88 form), of the DS22 months typed by hand (25) and of the
# DS 86/88 extra data (30). The month grid of 2011-2013 has 108 value fields
# and 36 markers: it is written from the layout below rather than by hand.
# Run it from this folder after a change of layout:  python3 GeneraMaschereINPSPrincipali.py .
import sys

import ScritturaMaschera

OUT = sys.argv[1] if len(sys.argv) > 1 else "."

MESI = ["Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio",
        "Agosto", "Settembre", "Ottobre", "Novembre", "Dicembre"]
# The year blocks left to right, newest first (captions Anno1, Anno2, Anno3):
# letter of the year and first column of the block.
BLOCCHI = [("C", 15), ("B", 38), ("A", 61)]
RIGA_MESE1 = 6   # row of January
# Within a block: the "M" marker (2 cells), then gg, sett. and the pay box,
# one free cell between each. The pay box ends one cell before the next
# block's marker, so a marker never reads as part of the pay beside it.


def griglia(editabile):
    """Year captions, column heads, month names and the value fields, month
    by month (so the first value field follows the fields written before)."""
    labels, fields = [], []
    for i, (_, col) in enumerate(BLOCCHI, start=1):
        labels.append({"Name": "Anno%d" % i, "Row": 4, "Column": col, "Width": 23, "Caption": "",
                       "Alignment": 2, "ForeColor": "&H00800000&"})
        labels.append({"Row": 5, "Column": col + 3, "Caption": "gg"})
        labels.append({"Row": 5, "Column": col + 7, "Caption": "sett."})
        labels.append({"Row": 5, "Column": col + 12, "Caption": "retribuzione"})
    for m, nome in enumerate(MESI, start=1):
        riga = RIGA_MESE1 + m - 1
        labels.append({"Row": riga, "Column": 4, "Caption": nome})
        for b, (lettera, col) in enumerate(BLOCCHI):
            base = {"Row": riga}
            if not editabile:
                base.update({"Level": 2, "Editable": 0})
            fields.append(dict(base, Name="GG%d%s" % (m, lettera), Column=col + 3, Length=2, Width=3,
                               Type="number", Move=[m, 3 * b + 1]))
            fields.append(dict(base, Name="SS%d%s" % (m, lettera), Column=col + 7, Length=2, Width=3,
                               Type="number", Move=[m, 3 * b + 2]))
            fields.append(dict(base, Name="RR%d%s" % (m, lettera), Column=col + 11, Length=10, Width=11,
                               Type="number", FormatFlags="00011", Move=[m, 3 * b + 3]))
    return labels, fields


def principale(number, name, ds8688):
    modello = "DS 86/88" if ds8688 else "DS22"
    labels, griglia_campi = griglia(editabile=False)
    labels.insert(0, {"Row": 1, "Column": 2, "Caption": "Dipendente"})
    fields = [{"Name": "Codice", "Row": 1, "Column": 13, "Length": 50, "Width": 35, "TextFlags": "1",
               "OnEnter": 482 if ds8688 else 440, "AfterValidate2": 5, "Move": [1, 1]}]
    fields += griglia_campi
    # The "M" markers: shown by the overlay of the typed DS22 months.
    for m in range(1, 13):
        for lettera, col in BLOCCHI:
            fields.append({"Name": "%s%d" % (lettera, m), "Level": 2, "Row": RIGA_MESE1 + m - 1, "Column": col,
                           "Length": 1, "Width": 2, "Editable": 0, "ForeColor": "&H000000FF&"})
    # Hidden by the mode set-up; the printouts read them.
    fields += [
        {"Name": "KODIP", "Level": 2, "Row": 2, "Column": 13, "Length": 6, "Width": 7, "Type": "number", "Editable": 0},
        {"Name": "Qualifica", "Level": 2, "Row": 2, "Column": 22, "Length": 10, "Width": 8, "Editable": 0},
        {"Name": "Livello", "Level": 2, "Row": 2, "Column": 32, "Length": 5, "Width": 6, "Editable": 0},
    ]
    if not ds8688:   # the typed months are laid over the grid in the DS22 mode only
        labels.append({"Row": 19, "Column": 3, "Caption": "M = dato mensile inserito manualmente", "ForeColor": "&H000000FF&"})
    buttons = [
        {"Action": 456, "Caption": "Sospensioni", "ToolTip": "Giorni di sospensione delle attivita' didattiche",
         "Row": 20, "Column": 37, "Width": 11},
        {"Action": 466, "Caption": "Festivita'", "ToolTip": "Giornate festive da calendario",
         "Row": 20, "Column": 50, "Width": 11},
        ({"Action": 485, "Caption": "Dati 86/88", "ToolTip": "Dati aggiuntivi del modulo DS 86/88"} if ds8688 else
         {"Action": 481, "Caption": "Dati DS22", "ToolTip": "Dati mensili inseriti manualmente"})
        | {"Row": 1, "Column": 56, "Width": 11},
        {"Action": 480, "Caption": "Tabelle", "ToolTip": "Tabelle stipendiali del dipendente",
         "Row": 20, "Column": 3, "Width": 14},
        {"Action": 460, "Caption": "Assenze", "ToolTip": "Assenze inserite manualmente",
         "Row": 20, "Column": 63, "Width": 10},
        {"Action": 443, "Caption": "Stampa " + modello, "ToolTip": "Stampa il modulo " + modello,
         "Row": 1, "Column": 69, "Width": 16},
        {"Action": 469, "Caption": "Periodi", "ToolTip": "Periodi di servizio inseriti manualmente",
         "Row": 20, "Column": 75, "Width": 11},
        {"Action": 489, "Caption": "Riepilogo tab.", "ToolTip": "Riepilogo delle tabelle stipendiali",
         "Row": 20, "Column": 18, "Width": 16},
    ]
    return {
        "Number": number,
        "Name": name,
        "Columns": 86,
        "Rows": 22,
        "OnLoad": 444,
        "OnActivate": 441,
        "Pages": [{"Title": "INPS modulo per la disoccupazione " + modello, "TabCaption": modello}],
        "Levels": [
            # F3 lists the staff with service in the forms' years; a line
            # chosen comes back to the search field and loads that person.
            {"Keys": [{"Key": "Esc", "Caption": "Uscita"},
                      {"Key": "F3", "Caption": "Elenco personale", "LabelWidth": 1500, "Action": 491}]},
            {"OnEnter": 442, "Keys": [{"Key": "Esc", "Caption": "Ritorna"}]},
        ],
        "Labels": labels,
        "Buttons": buttons,
        "Fields": fields,
    }


def dati_ds22():
    labels, griglia_campi = griglia(editabile=True)
    labels = [{"Row": 1, "Column": 2, "Caption": "Dipendente"},
              {"Name": "Codice", "Row": 1, "Column": 13, "Width": 40, "Caption": "", "ForeColor": "&H00800000&"},
              {"Row": 2, "Column": 2, "Caption": "Dati modificabili"}] + labels
    labels.append({"Row": 19, "Column": 3, "Caption": "Un valore a zero non e' registrato: vale il dato desunto dagli stipendi",
                   "ForeColor": "&H00404040&"})
    fields = griglia_campi + [
        {"Name": "KODIP", "Row": 2, "Column": 60, "Length": 6, "Width": 7, "Type": "number", "Editable": 0},
        {"Name": "RISP", "Row": 2, "Column": 21, "Length": 2, "Width": 3, "Editable": 0},
    ]
    return {
        "Number": 25,
        "Name": "DatiMensiliDS22",
        "Columns": 86,
        "Rows": 20,
        "OnLoad": 471,
        "Pages": [{"Title": "Dati mensili del modulo DS22", "TabCaption": "DS22"}],
        "Levels": [{"Keys": [{"Key": "Esc", "Caption": "Uscita"},
                             {"Key": "F9", "Caption": "Registra", "Action": 470, "Check": 1}]}],
        "Labels": labels,
        "Fields": fields,
    }


def dati_ds8688():
    return {
        "Number": 30,
        "Name": "DatiDS8688",
        "Columns": 84,
        "Rows": 18,
        "OnLoad": 483,
        "Pages": [{"Title": "Dati aggiuntivi del modulo DS 86/88", "TabCaption": "DS 86/88"}],
        "Levels": [{"Keys": [{"Key": "Esc", "Caption": "Uscita"},
                             {"Key": "F9", "Caption": "Registra", "Action": 484, "Check": 1}]}],
        "Labels": [
            {"Row": 2, "Column": 3, "Caption": "Dipendente"},
            {"Row": 4, "Column": 3, "Caption": "Anno di riferimento del modulo:"},
            {"Name": "ANNO", "Row": 4, "Column": 35, "Width": 6, "Caption": "", "ForeColor": "&H00800000&"},
            {"Row": 6, "Column": 3, "Caption": "Risposta del riquadro F1/F2 del modulo:"},
            {"Row": 6, "Column": 50, "Width": 4, "Caption": "SI"},
            {"Row": 6, "Column": 60, "Width": 4, "Caption": "NO"},
            {"Row": 8, "Column": 3, "Caption": "Riquadro F3"},
            {"Row": 10, "Column": 3, "Caption": "Riquadro F4"},
            {"Row": 12, "Column": 3, "Caption": "Riquadro F5 (anno)"},
            {"Row": 14, "Column": 3, "Caption": "Riquadro F6"},
            {"Row": 16, "Column": 3, "Caption": "F9 registra i dati, Esc esce senza registrare", "ForeColor": "&H00404040&"},
        ],
        "Buttons": [
            {"Action": 487, "Caption": "", "ToolTip": "NO", "Row": 6, "Column": 46, "Width": 3},
            {"Action": 487, "Caption": "", "ToolTip": "NO", "Row": 6, "Column": 56, "Width": 3},
        ],
        "Fields": [
            {"Name": "KODIP", "Row": 2, "Column": 15, "Length": 6, "Width": 7, "Type": "number", "Editable": 0},
            {"Name": "Codice", "Row": 2, "Column": 24, "Length": 50, "Width": 40, "Editable": 0},
            {"Name": "DX1", "Row": 8, "Column": 24, "Length": 50, "Width": 52, "TextFlags": "1", "Move": [1, 1]},
            {"Name": "DX2", "Row": 10, "Column": 24, "Length": 50, "Width": 52, "TextFlags": "1", "Move": [2, 1]},
            {"Name": "Anno", "Row": 12, "Column": 24, "Length": 4, "Width": 5, "Type": "year", "Move": [3, 1]},
            {"Name": "DX3", "Row": 14, "Column": 24, "Length": 50, "Width": 52, "TextFlags": "1", "Move": [4, 1]},
        ],
    }


def scrivi(nome, m):
    ScritturaMaschera.scrivi(OUT, nome, m)


scrivi("M017_INPSDS22.json", principale(17, "INPSDS22", False))
scrivi("M029_INPSDS8688.json", principale(29, "INPSDS8688", True))
scrivi("M025_DatiMensiliDS22.json", dati_ds22())
scrivi("M030_DatiDS8688.json", dati_ds8688())
