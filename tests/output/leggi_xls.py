#!/usr/bin/python3
# Reads an Excel 2.1 worksheet with xlrd (an independent reader) and prints
# what it found as JSON: cells with their type, value, number format, font
# and alignment; fonts; column widths; row heights; page breaks; the code
# page the file declares (xlrd is not told one: it reads the texts by what
# the file says). (xlrd reads no Excel 2.1 default row height, header,
# footer or margins.)
import json
import os
import sys

import xlrd

with open(os.devnull, "w") as muto:
    libro = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=muto)
foglio = libro.sheet_by_index(0)
celle = []
for r in range(foglio.nrows):
    for c in range(foglio.ncols):
        cella = foglio.cell(r, c)
        if cella.ctype == xlrd.XL_CELL_EMPTY:
            continue
        xf = libro.xf_list[cella.xf_index]
        celle.append({
            "riga": r, "colonna": c,
            "tipo": {xlrd.XL_CELL_NUMBER: "numero", xlrd.XL_CELL_TEXT: "testo",
                     xlrd.XL_CELL_DATE: "data"}.get(cella.ctype, str(cella.ctype)),
            "valore": cella.value,
            "formato": libro.format_map[xf.format_key].format_str,
            "font": xf.font_index,
            "allineamento": xf.alignment.hor_align,
            "bloccata": xf.protection.cell_locked,
            "nascosta": xf.protection.formula_hidden,
        })
print(json.dumps({
    "biff": libro.biff_version,
    "codifica": libro.encoding,
    "celle": celle,
    "font": [{"nome": f.name, "altezza": f.height, "grassetto": f.bold, "corsivo": f.italic}
             for f in libro.font_list],
    "larghezze": {str(c): i.width for c, i in foglio.colinfo_map.items()},
    "altezze": {str(r): i.height for r, i in foglio.rowinfo_map.items()},
    "salti": [s[0] for s in foglio.horizontal_page_breaks],
}))
