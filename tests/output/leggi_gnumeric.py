#!/usr/bin/python3
# Opens a worksheet with a real spreadsheet program's converter (Gnumeric's
# ssconvert) and prints as JSON what it made of it: every cell as the
# program shows it (its number format applied) with its style (number
# format, font, bold, italic, size, horizontal alignment), the widths it
# kept for the columns (in points, by 0-based column), and the warnings
# the program gave while reading (a file it finds corrupt says so there).
import csv
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NS = "{http://www.gnumeric.org/v10.dtd}"
ALLINEA = {"GNM_HALIGN_GENERAL": 0, "GNM_HALIGN_LEFT": 1, "GNM_HALIGN_CENTER": 2,
           "GNM_HALIGN_RIGHT": 3, "GNM_HALIGN_FILL": 4}


def converti(origine, destinazione, tipo, opzioni=None):
    comando = ["ssconvert", "--export-type=" + tipo]
    if opzioni:
        comando += ["-O", opzioni]
    esito = subprocess.run(comando + [origine, destinazione], capture_output=True, text=True,
                           env=dict(os.environ, LC_ALL="C.UTF-8"))
    if esito.returncode != 0:
        sys.stderr.write(esito.stderr)
        sys.exit(1)
    return [r.strip() for r in esito.stderr.splitlines() if r.strip()]


with tempfile.TemporaryDirectory() as cartella:
    testo_csv = os.path.join(cartella, "foglio.csv")
    testo_xml = os.path.join(cartella, "foglio.gnumeric")
    avvisi = converti(sys.argv[1], testo_csv, "Gnumeric_stf:stf_assistant", "format=preserve")
    avvisi += converti(sys.argv[1], testo_xml, "Gnumeric_XmlIO:sax:0")
    with open(testo_csv, encoding="utf-8", newline="") as f:
        righe = list(csv.reader(f))
    radice = ET.parse(testo_xml).getroot()

foglio = radice.find(NS + "Sheets").find(NS + "Sheet")
stili = []
for regione in foglio.find(NS + "Styles").findall(NS + "StyleRegion"):
    stile = regione.find(NS + "Style")
    font = stile.find(NS + "Font")
    stili.append(({k: int(regione.get(k)) for k in ("startCol", "startRow", "endCol", "endRow")}, {
        "formato": stile.get("Format"),
        "allineamento": ALLINEA.get(stile.get("HAlign"), -1),
        "font": font.text,
        "punti": float(font.get("Unit")),
        "grassetto": int(font.get("Bold")),
        "corsivo": int(font.get("Italic")),
    }))

celle = []
for cella in foglio.find(NS + "Cells").findall(NS + "Cell"):
    r, c = int(cella.get("Row")), int(cella.get("Col"))
    dato = {"riga": r, "colonna": c, "testo": righe[r][c] if r < len(righe) and c < len(righe[r]) else None}
    for area, stile in stili:
        if area["startRow"] <= r <= area["endRow"] and area["startCol"] <= c <= area["endCol"]:
            dato.update(stile)
            break
    celle.append(dato)
larghezze = {}
for colonna in foglio.find(NS + "Cols").findall(NS + "ColInfo"):
    for c in range(int(colonna.get("No")), int(colonna.get("No")) + int(colonna.get("Count", "1"))):
        larghezze[str(c)] = float(colonna.get("Unit"))
print(json.dumps({"celle": celle, "larghezze": larghezze, "avvisi": avvisi}))
