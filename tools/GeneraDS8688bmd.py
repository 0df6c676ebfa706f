#!/usr/bin/env python3
"""Writes data/PEF/DS8688a.bmd and data/PEF/DS8688b.bmd, the two templates of
the INPS form DS 86/88 for the year 2012.

"DS8688a.bmd" is page 1 (A4 portrait): the employer, the staff member, the
qualification and the contract lines "a" to "e". "DS8688b.bmd" is page 2
(A4 landscape): the calendar of the year, one row of 31 day boxes per
month with two smaller rows under it for two-letter absence marks, the
month's days worked and not worked and its pay, the year's totals and the
extra data. The program loads the first and adds the second, and reaches
every field by name, so names are unique across both. Every field name is
the one the program writes (DSINPS_86_88).

Run it from the repository root after changing the layout and commit all
three files:
    python3 tools/GeneraDS8688bmd.py
"""

import calendar
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from GeneraLIQbmd import MONO, SANS, Pagina, controlla_nomi, scrivi_bmd  # noqa: E402

ANNO = 2012
LINEE_CONTRATTO = "abcde"
MESI_ESTESI = ["Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto",
               "Settembre", "Ottobre", "Novembre", "Dicembre"]


class Foglio(Pagina):
    """A page of any size, with the margins the drawing helpers need."""

    def __init__(self, larghezza, altezza, sinistra, destra):
        super().__init__()
        self.larghezza, self.altezza = larghezza, altezza
        self.sinistra, self.destra = sinistra, destra

    def quadro(self, y, titolo, sottotitolo=None, altezza=5.2):
        self.riquadro(self.sinistra, y, self.destra, y + altezza, 0.4)
        self.linea(self.sinistra, y + altezza, self.destra, y + altezza, 0.6)
        self.testo(self.sinistra + 1.5, y, 150, altezza, titolo, punti=8.5, grassetto=True)
        if sottotitolo:
            self.testo(self.destra - 95, y, 93.5, altezza, sottotitolo, punti=6, corsivo=True, allinea="destra")
        return y + altezza

    def json(self):
        return {"larghezza": self.larghezza, "altezza": self.altezza, "disegno": self.disegno, "campi": self.campi}


def r2(x):
    return round(x, 2)


# ---------------------------------------------------------------------------
# Page 1: employer, staff member, qualification, contract periods

def pagina_a():
    S, D = 12.0, 198.0
    p = Foglio(210, 297, S, D)
    p.testo(S, 8, 130, 5, "INPS - ISTITUTO NAZIONALE DELLA PREVIDENZA SOCIALE", punti=8, grassetto=True)
    p.testo(S, 12.5, 130, 4, "Prestazioni a sostegno del reddito - disoccupazione con requisiti ridotti", punti=7,
            corsivo=True)
    p.riquadro(D - 38, 7, D, 19, 0.6)
    p.testo(D - 37, 7.5, 30, 4, "Modello", punti=6.5)
    p.testo(D - 37, 11, 36, 7, "DS 86/88", punti=14, grassetto=True, allinea="centro")
    p.testo(S, 22, D - S, 6, "DICHIARAZIONE DEL DATORE DI LAVORO SUI PERIODI DI LAVORO DELL'ANNO", punti=11,
            grassetto=True, allinea="centro")
    p.riquadro(92, 29, 118, 36, 0.4)
    p.campo("Anno", 92, 29, 26, 7, punti=12, grassetto=True, allinea="centro")

    # Section A: the employer.
    y = p.quadro(40, "QUADRO A - DATORE DI LAVORO")
    p.cella("Denominazione o ragione sociale", "NomeScuola", S, y, D, y + 8)
    y += 8
    p.cella("Codice fiscale", "CodFis", S, y, 70, y + 8, caselle=11, famiglia=MONO)
    p.cella("Matricola INPS", "Matricola", 70, y, 110, y + 8, famiglia=MONO)
    p.cella("Sede INPS di", "Sede", 110, y, 160, y + 8)
    p.cella("Provincia", "Provincia", 160, y, D, y + 8)
    y += 8
    p.cella("Codice statistico contributivo (C.S.C.)", "CSC", S, y, 70, y + 8, famiglia=MONO)
    p.cella("Codici di autorizzazione (C.A.)", "CA", 70, y, 130, y + 8, famiglia=MONO)
    p.riquadro(130, y, D, y + 8)
    p.testo(131, y + 0.3, 66, 2.8, "Settore di attività", punti=5.5)
    p.casella("Att1", 131.5, y + 3.6)
    p.testo(136, y + 3, 24, 5, "pubblico:", punti=7.5)
    p.campo("ATT2", 150, y + 2.9, D - 151, 5, punti=9)

    # Section B: the staff member.
    y = p.quadro(y + 12, "QUADRO B - LAVORATORE")
    p.cella("Cognome", "Cognome", S, y, 105, y + 8)
    p.cella("Nome", "Nome", 105, y, D, y + 8)
    y += 8
    p.cella("Codice fiscale", "CF", S, y, 86, y + 8, caselle=16, famiglia=MONO)
    p.cella("Sesso", "SX", 86, y, 98, y + 8, allinea="centro")
    p.cella("Data di nascita", "DataNascita", 98, y, 126, y + 8)
    p.cella("Comune (o Stato estero) di nascita", "ComuneN", 126, y, 184, y + 8)
    p.cella("Prov.", "PRN", 184, y, D, y + 8, allinea="centro")
    y += 8
    p.cella("Indirizzo di residenza", "Indirizzo", S, y, 110, y + 8)
    p.cella("Comune di residenza", "ComuneR", 110, y, 184, y + 8)
    p.cella("Prov.", "PRR", 184, y, D, y + 8, allinea="centro")

    # Section C: the qualification and the days worked. Boxes whose meaning
    # the program is not given are captioned by their names only.
    y = p.quadro(y + 12, "QUADRO C - QUALIFICA E GIORNATE DI LAVORO", "barrare le caselle che interessano")
    p.riquadro(S, y, D, y + 16)
    p.casella_testo("C1", S + 3, y + 1.6, "riquadro C1", 60)
    p.casella_testo("C4", S + 3, y + 6.6, "riquadro C4", 70)
    p.testo(100, y + 0.9, 30, 5, "Qualifica:", punti=7.5)
    p.casella_testo("C2", 118, y + 1.6, "impiegato (personale A.T.A.)", 70)
    p.casella_testo("C3", 118, y + 6.6, "insegnante", 70)
    p.testo(S + 3, y + 11, 110, 5, "Giornate di lavoro effettivamente prestate nell'anno (escluse le domeniche):",
            punti=7.5)
    p.riquadro(125, y + 11, 150, y + 15.4, 0.3)
    p.campo("GR", 125, y + 11, 25, 4.4, punti=9.5, grassetto=True, allinea="centro")

    # Section D: the contract periods, one line each.
    y = p.quadro(y + 20, "QUADRO D - RAPPORTI DI LAVORO NELL'ANNO",
                 "oltre cinque periodi: una sola riga dal primo inizio all'ultima fine")
    colonne = [("D1", 22, "Inizio"), ("D2", 22, "Fine"), ("D3", 18, "Riquadro\nD3"),
               ("D4", 26, "Qualifica"), ("D5", 34, "Tipo di\nrapporto"), ("D6", 56, "Motivo della\ncessazione")]
    x0 = S + 8
    hh, h = 7.0, 7.0
    fondo = y + hh + len(LINEE_CONTRATTO) * h
    p.riquadro(S, y, D, fondo)
    p.linea(S, y + hh, D, y + hh, 0.3)
    p.testo(S, y + 1.5, 8, 4, "Riga", punti=6, grassetto=True, allinea="centro")
    x = x0
    for nome, w, titolo in colonne:
        p.linea(x, y, x, fondo, 0.2)
        righe = titolo.split("\n")
        for i, t in enumerate(righe):
            p.testo(x, y + 0.4 + i * 3 + (1.5 if len(righe) == 1 else 0), w, 3, t, punti=6, grassetto=True,
                    allinea="centro")
        x += w
    for n, lettera in enumerate(LINEE_CONTRATTO):
        ry = y + hh + n * h
        if n:
            p.linea(S, ry, D, ry, 0.1)
        p.testo(S, ry, 8, h, lettera, punti=8, allinea="centro")
        x = x0
        for nome, w, _ in colonne:
            p.campo(nome + lettera, x + 0.6, ry, w - 1.2, h, punti=7.5 if nome in ("D1", "D2", "D3") else 7,
                    allinea="centro")
            x += w

    y = fondo + 6
    p.testo(S, y, D - S, 10,
            "Il datore di lavoro dichiara che i dati riportati nel presente modulo e nel calendario allegato "
            "corrispondono a quelli risultanti dai propri atti.", punti=7.5, corsivo=True, a_capo=True)
    p.firma(y + 14, "IL DATORE DI LAVORO")
    p.testo(D - 80, y + 18.5, 80, 4, "(timbro e firma)", punti=6.5, corsivo=True, allinea="centro")
    return p


# ---------------------------------------------------------------------------
# Page 2: the calendar of the year, day totals, pay, extra data

def pagina_b():
    S, D = 10.0, 287.0
    p = Foglio(297, 210, S, D)
    p.testo(S, 6, 150, 4, "INPS - Modello DS 86/88 - segue", punti=6.5, corsivo=True)
    p.testo(D - 60, 6, 60, 4, "pagina 2", punti=6.5, corsivo=True, allinea="destra")
    p.linea(S, 10.5, D, 10.5, 0.3)
    p.testo(S, 11.5, D - S, 6, "QUADRO E - CALENDARIO DELLE GIORNATE DELL'ANNO %d" % ANNO, punti=10.5, grassetto=True,
            allinea="centro")
    p.riquadro(S, 19, 160, 26)
    p.testo(S + 1, 19.3, 60, 2.8, "Lavoratore", punti=5.5)
    p.campo("ENome", S + 1.2, 21.9, 147, 4, punti=9, grassetto=True)
    p.testo(165, 18.5, D - 165, 8,
            "x = giornata lavorata;  . = giornata in servizio non lavorata (domenica, festività, sospensione "
            "dell'attività didattica);  una lettera = assenza; due lettere (righe minori) = assenza con sigla doppia",
            punti=6, corsivo=True, a_capo=True)

    x_mese, x_giorni = S, S + 22
    passo = 5.3
    x_tg = x_giorni + 31 * passo
    colonne = [("TG", x_tg, 17, "Giornate\nlavorate"), ("GG", x_tg + 17, 17, "Giornate\nnon lavorate"),
               ("RA", x_tg + 34, 30, "Retribuzione\ngiornate lavorate"), ("RB", x_tg + 64, D - (x_tg + 64),
                                                                           "Retribuzione\ndel mese")]
    y = 29.0
    hh = 7.0
    h1, h2 = 4.6, 3.1   # the day row and each of the two rows of double marks
    hm = h1 + 2 * h2
    fondo = y + hh + 12 * hm + 6
    p.riquadro(S, y, D, fondo, 0.4)
    p.linea(S, y + hh, D, y + hh, 0.4)
    p.testo(x_mese, y + 1.5, x_giorni - x_mese, 4, "Mese", punti=6.5, grassetto=True, allinea="centro")
    for g in range(31):
        x = x_giorni + g * passo
        p.linea(x, y, x, fondo - 6, 0.1 if g else 0.3)
        p.testo(x, y + 1.5, passo, 4, str(g + 1), punti=6, grassetto=True, allinea="centro")
    for nome, x, w, titolo in colonne:
        p.linea(x, y, x, fondo, 0.3)
        for i, t in enumerate(titolo.split("\n")):
            p.testo(x, y + 0.5 + i * 3, w, 3, t, punti=5.6, grassetto=True, allinea="centro")

    for m in range(1, 13):
        ry = y + hh + (m - 1) * hm
        if m > 1:
            p.linea(S, ry, D, ry, 0.25)
        p.linea(x_giorni, ry + h1, x_tg, ry + h1, 0.05)
        p.testo(x_mese + 1, ry, x_giorni - x_mese - 2, hm, MESI_ESTESI[m - 1], punti=7, grassetto=True)
        nome = "%02d" % m
        larghezza = 31 * passo
        p.campo(nome, x_giorni, ry, larghezza, h1, punti=8.5, caselle=31, famiglia=MONO, grassetto=True)
        p.campo(nome + "a", x_giorni, ry + h1, larghezza, h2, punti=6, caselle=31, famiglia=MONO)
        p.campo(nome + "b", x_giorni, ry + h1 + h2, larghezza, h2, punti=6, caselle=31, famiglia=MONO)
        # Days the month does not have in the year: crossed out.
        for g in range(calendar.monthrange(ANNO, m)[1] + 1, 32):
            x = x_giorni + (g - 1) * passo
            p.linea(x, ry, x + passo, ry + hm, 0.1)
        for chiave, x, w, _ in colonne:
            p.campo("%s%d" % (chiave, m), x + 0.6, ry, w - 1.2, hm, punti=8, famiglia=MONO,
                    allinea="centro" if chiave in ("TG", "GG") else "destra")
    ry = fondo - 6
    p.linea(S, ry, D, ry, 0.4)
    p.testo(x_giorni, ry, x_tg - x_giorni - 2, 6, "TOTALI DELL'ANNO", punti=7.5, grassetto=True, allinea="destra")
    for chiave, x, w, _ in colonne:
        p.campo(chiave, x + 0.6, ry, w - 1.2, 6, punti=8.5, famiglia=MONO, grassetto=True,
                allinea="centro" if chiave in ("TG", "GG") else "destra")

    # Section F: the extra data of the INPS mask, typed as the office reads
    # each box; captioned by the box names, as the mask captions them.
    y = p.quadro(fondo + 3, "QUADRO F - DATI AGGIUNTIVI")
    p.riquadro(S, y, D, y + 9)
    p.testo(S + 2, y + 2, 40, 5, "Riquadro F1/F2:", punti=7.5)
    p.casella_testo("F1", S + 24, y + 2.7, "SI", 8)
    p.casella_testo("F2", S + 38, y + 2.7, "NO", 8)
    for nome, x, w, didascalia in [("F3", 60, 40, "Riquadro F3"), ("F4", 100, 40, "Riquadro F4"),
                                   ("F5", 140, 25, "Riquadro F5 (anno)"), ("F6", 165, D - 165, "Riquadro F6")]:
        p.linea(x, y, x, y + 9, 0.2)
        p.testo(x + 1, y + 0.3, w - 2, 2.8, didascalia, punti=5.5)
        p.campo(nome, x + 1.2, y + 3.2, w - 2.4, 5.4, punti=8.5, allinea="centro" if nome == "F5" else "sinistra")
    return p


def main():
    radice = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    cartella = sys.argv[1] if len(sys.argv) > 1 else os.path.join(radice, "data", "PEF")
    a, b = pagina_a(), pagina_b()
    controlla_nomi([a, b])
    nota = ("Template of the INPS form DS 86/88, page %d, written by tools/GeneraDS8688bmd.py: "
            "change the script and run it again rather than editing this file.")
    scrivi_bmd(os.path.join(cartella, "DS8688a.bmd"), [a], nota % 1)
    scrivi_bmd(os.path.join(cartella, "DS8688b.bmd"), [b], nota % 2)


if __name__ == "__main__":
    main()
