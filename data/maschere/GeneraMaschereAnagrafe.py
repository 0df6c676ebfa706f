#!/usr/bin/env python3
# Writes the mask files of the staff record (masks 31 and 32: the same
# record with the salary procedure's registry and with the program's own),
# of the settlement choice (2) and of the payroll-run exclusion (4). The
# staff record has some 750 fields (grids of 60 and 30 rows): they are
# written from the layout below rather than by hand. Run it from this
# folder after a change of layout:  python3 GeneraMaschereAnagrafe.py .
import json, sys
OUT = sys.argv[1] if len(sys.argv) > 1 else "."

def scheda(number, name, condivisa):
    pages = [
        {"Title": "Schede anagrafiche e servizi prestati", "TabCaption": "Anagrafica"},
        {"Title": "Servizi prestati (righe 1-15)", "TabCaption": "Servizi 1-15"},
        {"Title": "Servizi prestati (righe 16-30)", "TabCaption": "Servizi 16-30"},
        {"Title": "Servizi prestati (righe 31-45)", "TabCaption": "Servizi 31-45"},
        {"Title": "Servizi prestati (righe 46-60)", "TabCaption": "Servizi 46-60"},
        {"Title": "Assenze (righe 1-15)", "TabCaption": "Assenze 1-15"},
        {"Title": "Assenze (righe 16-30)", "TabCaption": "Assenze 16-30"},
        {"Title": "Note, cessazione e Fondo Espero", "TabCaption": "Note e cessazione"},
    ]
    keys1 = [{"Key": "Esc", "Caption": "Uscita"}]
    if not condivisa:
        keys1.append({"Key": "F4", "Caption": "Nuova scheda", "LabelWidth": 1200, "Action": 396})
    keys1 += [{"Key": "F3", "Caption": "Elenco rapido", "LabelWidth": 1200, "Action": 399},
              {"Key": "F10", "Caption": "Elenco generale", "LabelWidth": 1400, "Action": 394}]
    keys2 = [{"Key": "Esc", "Caption": "Ritorna"},
             {"Key": "F7", "Caption": "Tabelle", "Action": 403},
             {"Key": "F8", "Caption": "Riepilogo tabelle", "LabelWidth": 1500, "Action": 488},
             {"Key": "F10", "Caption": "Conferma", "Action": 394, "Check": 1},
             {"Key": "F9", "Caption": "Registra", "Action": 395, "Check": 1}]
    levels = [{"Keys": keys1}, {"OnEnter": 393, "Keys": keys2}]
    labels = []
    fields = []
    def lab(page, row, col, cap, **k):
        d = {"Row": row, "Column": col, "Caption": cap}
        if page != 1: d["Page"] = page
        d.update(k)
        labels.append(d)
    # ---- page 1
    lab(1, 1, 2, "Dipendente")
    fields.append({"Name": "Codice", "Row": 1, "Column": 13, "Length": 50, "Width": 40, "TextFlags": "1",
                   "OnEnter": 397, "AfterValidate2": 5, "Move": [1, 1]})
    p1 = [
        # name, row, col, len, width, type, extra, move
        ("Cognome", 3, 13, 40, 28, "text", {"TextFlags": "1", "OnEnter": 397}, [1, 1], "Cognome", 3, 2),
        ("Nome", 3, 50, 40, 28, "text", {"TextFlags": "1"}, [1, 2], "Nome", 3, 43),
        ("Sesso", 4, 13, 1, 2, "text", {"TextFlags": "1"}, [2, 1], "Sesso", 4, 2),
        ("DataNascita", 4, 24, 10, 11, "date", {}, [2, 2], "Nato il", 4, 16),
        ("CittaNascita", 4, 39, 40, 26, "text", {"TextFlags": "1", "HelpKind": 3, "OnHelp": 494}, [2, 3], "a", 4, 37),
        ("ProvNascita", 4, 73, 2, 3, "text", {"TextFlags": "1"}, [2, 4], "Prov.", 4, 67),
        ("CodFis", 5, 18, 16, 17, "text", {"TextFlags": "1", "OnValidate": 398}, [3, 1], "Codice fiscale", 5, 2),
        ("IndirizzoResidenza", 9, 13, 60, 50, "text", {"TextFlags": "1"}, [4, 1], "Indirizzo", 9, 2),
        ("CittaResidenza", 10, 13, 40, 28, "text", {"TextFlags": "1", "HelpKind": 3, "OnHelp": 494}, [5, 1], "Citta'", 10, 2),
        ("ProvinciaResidenza", 10, 50, 2, 3, "text", {"TextFlags": "1"}, [5, 2], "Prov.", 10, 43),
        ("CAPResidenza", 10, 62, 5, 6, "text", {}, [5, 3], "C.A.P.", 10, 55),
        ("Qualifica", 11, 13, 10, 8, "text", {"TextFlags": "1", "LookupTable": "XTabQual", "HelpKind": 1,
                                               "LinkedLabel": "DescQualifica", "LabelDescription": 1}, [6, 1], "Qualifica", 11, 2),
        ("Livello", 11, 73, 5, 6, "text", {"TextFlags": "1"}, [6, 2], "Livello", 11, 65),
        ("Pagamento", 12, 13, 20, 21, "text", {}, [7, 1], "Pagamento", 12, 2),
        ("NumeroConto", 12, 43, 40, 36, "text", {}, [7, 2], "Conto", 12, 36),
        ("Anni", 15, 34, 2, 3, "number", {}, [8, 1], "Anni di anzianita' di servizio", 15, 2),
    ]
    for (n, r, c, ln, w, t, ex, mv, cap, lr, lc) in p1:
        lab(1, lr, lc, cap)
        d = {"Name": n, "Level": 2, "Row": r, "Column": c, "Length": ln, "Width": w, "Type": t}
        d.update(ex)
        d["Move"] = mv
        fields.append(d)
    labels.append({"Name": "DescQualifica", "Row": 11, "Column": 22, "Width": 42, "Caption": ""})
    fields.append({"Name": "KODIP", "Level": 2, "Row": 5, "Column": 70, "Length": 5, "Width": 6, "Type": "number",
                   "Editable": 0})
    if condivisa:
        labels.append({"Row": 1, "Column": 60, "Width": 24, "Caption": "Anagrafica di PAXORIA"})
    # ---- pages 2-5: grid M
    colsM = [  # digit, col, len, width, type, extra, caption
        (1, 6, 10, 11, "date", {}, "Dal"),
        (2, 18, 10, 11, "date", {}, "Al"),
        (3, 30, 2, 3, "number", {}, "Ore"),
        (4, 34, 30, 18, "text", {}, "Note"),
        (5, 53, 2, 3, "number", {}, "Anz"),
        (6, 57, 10, 6, "text", {"TextFlags": "1", "LookupTable": "XTabQual", "HelpKind": 1}, "Qual."),
        (7, 64, 5, 4, "text", {"TextFlags": "1"}, "Liv."),
        (8, 69, 14, 14, "number", {"FormatFlags": "00011"}, "Importo"),
        (9, 84, 2, 3, "yesno", {}, "CCA"),
        (0, 88, 6, 7, "text", {"TextFlags": "1"}, "SIDI"),
    ]
    for page in range(2, 6):
        lab(page, 1, 2, "N.")
        for (dg, col, ln, w, t, ex, cap) in colsM:
            lab(page, 1, col, cap)
        for i in range(15):
            r = (page - 2) * 15 + i + 1
            lab(page, i + 2, 2, "%02d" % r)
            for k, (dg, col, ln, w, t, ex, cap) in enumerate(colsM):
                d = {"Name": "M%02d/%d" % (r, dg), "Page": page, "Level": 2, "Row": i + 2, "Column": col,
                     "Length": ln, "Width": w, "Type": t}
                d.update(ex)
                if i == 0 and k == 0:
                    d["OnEnter"] = 397
                d["Move"] = [i + 1, k + 1]
                fields.append(d)
    # ---- pages 6-7: grid A
    colsA = [
        (1, 6, 10, 11, "date", {}, "Dal"),
        (2, 18, 10, 11, "date", {}, "Al"),
        (3, 30, 2, 3, "text", {"TextFlags": "1", "LookupTable": "TabAste", "HelpKind": 1}, "Cod."),
        (4, 35, 40, 40, "text", {}, "Note"),
    ]
    # The pages' frames (GESAR.DisegnaPagina) part at y 35-36: the headers
    # sit on row 1 above it, the rows from row 3 below it.
    for page in (6, 7):
        lab(page, 1, 2, "N.")
        for (dg, col, ln, w, t, ex, cap) in colsA:
            lab(page, 1, col, cap)
        for i in range(15):
            r = (page - 6) * 15 + i + 1
            lab(page, i + 3, 2, "%02d" % r)
            for k, (dg, col, ln, w, t, ex, cap) in enumerate(colsA):
                d = {"Name": "A%02d/%d" % (r, dg), "Page": page, "Level": 2, "Row": i + 3, "Column": col,
                     "Length": ln, "Width": w, "Type": t}
                d.update(ex)
                if i == 0 and k == 0:
                    d["OnEnter"] = 397
                d["Move"] = [i + 1, k + 1]
                fields.append(d)
    # ---- page 8
    for i in range(1, 6):
        lab(8, i, 2, "Nota %d" % i)
        d = {"Name": "Nota%d" % i, "Page": 8, "Level": 2, "Row": i, "Column": 10, "Length": 100, "Width": 72,
             "Type": "text", "Move": [i, 1]}
        if i == 1:
            d["OnEnter"] = 397
        fields.append(d)
    p8 = [
        ("CESS", 7, 1, 2, "text", {"TextFlags": "1", "OnValidate": 392}, "Causa di cessazione (da A a G; A = nessuna)", 6),
        ("CESS1", 8, 40, 38, "text", {}, "Precisazione della causa G", 7),   # ends inside its frame (x 680)
        ("G1", 10, 1, 2, "text", {"TextFlags": "1", "OnValidate": 392}, "Indicatore CTR (X = si')", 8),
        ("G2", 11, 1, 2, "text", {"TextFlags": "1", "OnValidate": 392}, "Indicatore CongOP (X = si')", 9),
        ("H2", 14, 1, 2, "text", {"TextFlags": "1", "OnValidate": 392}, "Adesione al Fondo Espero (X = si')", 10),
        ("H3", 15, 10, 11, "date", {}, "Data di adesione", 11),
        ("H4", 16, 10, 11, "date", {}, "Seconda data", 12),
    ]
    for (n, r, ln, w, t, ex, cap, mr) in p8:
        lab(8, r, 2, cap)
        d = {"Name": n, "Page": 8, "Level": 2, "Row": r, "Column": 46, "Length": ln, "Width": w, "Type": t}
        d.update(ex)
        d["Move"] = [mr, 1]
        fields.append(d)
    return {"Number": number, "Name": name, "Columns": 96, "Rows": 20, "OnLoad": 401, "OnActivate": 400,
            "TabRows": 2, "Pages": pages, "Levels": levels, "Labels": labels, "Fields": fields}

def scelta():
    # The frames the mask draws (SceltaLIQ.ColoraPulsanteFiltro) are fixed:
    # the name's frame ends at y 37 and the list's frame spans y 40-445 and
    # x 1-690 (pixels; a row is 21 pixels from y 8, a column 8 from x 8).
    # So the name's field ends before x 440, the column headers sit on row
    # 3 below the list frame's top line, the rows on 4 to 18, the filter on
    # 20, and every column ends before x 690.
    labels = [{"Row": 1, "Column": 2, "Caption": "Dipendente"},
              {"Row": 3, "Column": 2, "Caption": "Periodo del L.I.Q."},
              {"Row": 3, "Column": 39, "Caption": "Stato"},
              {"Row": 3, "Column": 73, "Caption": "Mod."},
              {"Row": 3, "Column": 77, "Caption": "Doc."},
              {"Row": 3, "Column": 81, "Caption": "Invia"}]
    fields = [{"Name": "Codice", "Row": 1, "Column": 13, "Length": 60, "Width": 40, "Editable": 0}]
    buttons = []
    for i in range(1, 16):
        labels.append({"Name": "ET%d" % i, "Row": i + 3, "Column": 39, "Width": 33, "Caption": ""})
        fields.append({"Name": "Nota%d" % i, "Row": i + 3, "Column": 2, "Length": 70, "Width": 36, "Editable": 0,
                       "Move": [i, 1]})
    for i in range(1, 16):
        fields.append({"Name": "T%d" % i, "Row": i + 3, "Column": 84, "Length": 4, "Width": 2, "Type": "number",
                       "Editable": 0})
    for (col, act, cap, tip) in ((74, 413, "M", "Stampa il modulo L.I.Q."),
                                 (78, 425, "D", "Stampa la documentazione allegata (O.P.)"),
                                 (82, 426, "I", "Invia al file di raccolta")):
        for i in range(1, 16):
            buttons.append({"Action": act, "Caption": cap, "ToolTip": tip, "Row": i + 3, "Column": col, "Width": 3})
    buttons.append({"Action": 492, "Caption": "CCA", "ToolTip": "NO", "Row": 20, "Column": 3, "Width": 4})
    labels.append({"Row": 20, "Column": 8, "Caption": "Solo i L.I.Q. dei contratti in Cooperazione Applicativa"})
    # F4, F11 and F12 press the row's print, documents and send buttons of
    # the row the operator stands on.
    keys = [{"Key": "Esc", "Caption": "Uscita"},
            {"Key": "F3", "Caption": "Periodi compresi", "LabelWidth": 1500, "Action": 409},
            {"Key": "F7", "Caption": "Quadro riepilogativo", "LabelWidth": 1800, "Action": 410},
            {"Key": "F8", "Caption": "Scheda O.P.", "LabelWidth": 1100, "Action": 407},
            {"Key": "F4", "Caption": "Modulo", "LabelWidth": 800, "RowButton": 1},
            {"Key": "F11", "Caption": "Document.", "LabelWidth": 1000, "RowButton": 16},
            {"Key": "F12", "Caption": "Invia", "LabelWidth": 700, "RowButton": 31}]
    return {"Number": 2, "Name": "SceltaLiquidazione", "Columns": 100, "Rows": 20, "OnLoad": 406,
            "Pages": [{"Title": "Scelta del L.I.Q.", "TabCaption": "L.I.Q."}],
            "Levels": [{"OnEnter": 408, "Keys": keys}], "Labels": labels, "Buttons": buttons, "Fields": fields}

def esclusione():
    labels = [{"Row": 1, "Column": 3, "Caption": "Tabella stipendi:"},
              {"Name": "ETIK2", "Row": 2, "Column": 3, "Width": 70, "Caption": ""},
              {"Row": 3, "Column": 3, "Caption": "Servizi della tabella:"}]
    for i in range(3, 11):
        labels.append({"Name": "ETIK%d" % i, "Row": i + 1, "Column": 5, "Width": 68, "Caption": ""})
    labels.append({"Row": 13, "Column": 3, "Caption": "Escludere la tabella dal calcolo dei servizi? (SI o NO)"})
    fields = [{"Name": "Risposta", "Row": 13, "Column": 62, "Length": 2, "Width": 3, "Type": "yesno", "Required": 1,
               "Move": [1, 1]}]
    keys = [{"Key": "Esc", "Caption": "Uscita"},
            {"Key": "F9", "Caption": "Registra", "Action": 405, "Check": 1}]
    return {"Number": 4, "Name": "EsclusioneTabella", "Columns": 80, "Rows": 16, "OnLoad": 404,
            "Pages": [{"Title": "Esclusione di una tabella stipendi", "TabCaption": "Esclusione"}],
            "Levels": [{"Keys": keys}], "Labels": labels, "Fields": fields}

def scrivi(nome, m):
    # One object per line inside the big arrays, so the files stay readable
    # and diffs stay small.
    out = ["{"]
    items = list(m.items())
    for idx, (k, v) in enumerate(items):
        comma = "," if idx < len(items) - 1 else ""
        if isinstance(v, list) and v and isinstance(v[0], dict):
            out.append('  "%s": [' % k)
            for j, e in enumerate(v):
                out.append("    " + json.dumps(e, ensure_ascii=False) + ("," if j < len(v) - 1 else ""))
            out.append("  ]" + comma)
        else:
            out.append('  "%s": %s%s' % (k, json.dumps(v, ensure_ascii=False), comma))
    out.append("}")
    open(OUT + "/" + nome, "w").write("\n".join(out) + "\n")

scrivi("M002_SceltaLiquidazione.json", scelta())
scrivi("M004_EsclusioneTabella.json", esclusione())
scrivi("M031_SchedaPersonaleCondivisa.json", scheda(31, "SchedaPersonaleCondivisa", True))
scrivi("M032_SchedaPersonale.json", scheda(32, "SchedaPersonale", False))
