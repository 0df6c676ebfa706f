#!/usr/bin/env python3
"""The floors of src/: a folder includes only the folders below it.

Reads every `#include "folder/..."` line under the given source folder and
fails, naming file and line, when a folder includes its own floor's
neighbour or one above it, or when a folder is not on the table at all (a
new folder must be given its floor here). There is no list of exceptions:
a piece that two floors need goes down to the lower one, and a floor that
must call upwards does it through a hook the program's wiring fills.

Usage: piani_inclusioni.py <src folder>
       piani_inclusioni.py --prova   (the check's own test, on a made-up tree)
"""

import pathlib
import re
import sys
import tempfile

# Each folder and the floors right beneath it; what lies below those is
# below it too. Bottom up: platform, masks, frame, (lookup, output),
# maintenance, then staff, calc, forms, inps on one side and serverdb,
# network on the other; app, the program's wiring, on top.
SOTTO = {
    "platform": [],
    "masks": ["platform"],
    "frame": ["masks"],
    "lookup": ["frame"],
    "output": ["frame"],
    "maintenance": ["lookup", "output"],
    "serverdb": ["maintenance"],
    "network": ["serverdb"],
    "staff": ["maintenance"],
    "calc": ["staff"],
    "forms": ["calc"],
    "inps": ["forms"],
    "app": ["inps", "network"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/')


def ammessi(cartella, visti=None):
    """The folders `cartella` may include: itself and every floor below."""
    visti = set() if visti is None else visti
    if cartella in visti:
        return visti
    visti.add(cartella)
    for sotto in SOTTO[cartella]:
        ammessi(sotto, visti)
    return visti


def controlla(radice):
    errori = []
    for cartella in sorted(p for p in radice.iterdir() if p.is_dir()):
        nome = cartella.name
        if nome not in SOTTO:
            errori.append(f"{cartella}: folder without a floor; give it one in {pathlib.Path(__file__).name}")
            continue
        consentiti = ammessi(nome)
        for file in sorted(cartella.rglob("*")):
            if file.suffix not in (".h", ".cpp") or not file.is_file():
                continue
            with open(file, encoding="utf-8", errors="replace") as f:
                for numero, riga in enumerate(f, 1):
                    m = INCLUDE.match(riga)
                    if not m:
                        continue
                    incluso = m.group(1)
                    if incluso in SOTTO and incluso not in consentiti:
                        errori.append(f"{file}:{numero}: {nome}/ includes {incluso}/, which is not below it")
    return errori


def prova():
    """The check on small made-up trees: what runs downward passes; an
    include of a floor above, of a neighbour on the same floor, or a folder
    off the table fails, each named."""
    casi = [
        ({"masks/Motore.cpp": '#include "platform/Dao.h"\n#include "masks/Mask.h"\n'}, []),
        ({"app/main.cpp": '#include "inps/Mask17.h"\n#include "network/LOGIN.h"\n'}, []),
        ({"masks/Motore.cpp": '#include <QString>\n  #  include "frame/Ambiente.h"\n'}, ["Motore.cpp:2: masks/ includes frame/"]),
        ({"lookup/Lista.h": '#include "output/PDFLIB.h"\n'}, ["Lista.h:1: lookup/ includes output/"]),
        ({"staff/GESAR.cpp": '#include "serverdb/PGLibreria.h"\n'}, ["GESAR.cpp:1: staff/ includes serverdb/"]),
        ({"nuova/Cosa.cpp": '#include "platform/Dao.h"\n'}, ["nuova: folder without a floor"]),
    ]
    sbagliati = 0
    for files, attesi in casi:
        with tempfile.TemporaryDirectory() as d:
            radice = pathlib.Path(d)
            for nome, testo in files.items():
                (radice / nome).parent.mkdir(parents=True, exist_ok=True)
                (radice / nome).write_text(testo, encoding="utf-8")
            errori = controlla(radice)
            ok = len(errori) == len(attesi) and all(a in e for a, e in zip(attesi, errori))
            if not ok:
                sbagliati += 1
                print(f"case {sorted(files)}: expected {attesi}, got {errori}")
    if sbagliati:
        return 1
    print(f"The include check holds on its {len(casi)} cases")
    return 0


def main(argv):
    if argv[1:] == ["--prova"]:
        return prova()
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    radice = pathlib.Path(argv[1])
    if not radice.is_dir():
        print(f"{radice}: not a folder", file=sys.stderr)
        return 2
    errori = controlla(radice)
    for e in errori:
        print(e)
    if errori:
        print(f"{len(errori)} include(s) against the floors of {radice}")
        return 1
    print(f"Every include of {radice} runs downward")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
