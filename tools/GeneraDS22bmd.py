#!/usr/bin/env python3
"""Writes data/PEF/DS22.bmd, the template of the INPS unemployment form DS22.

Two A4 pages. Page 1: the employer, the worker, the employment, the weeks
and pay of each month of 2011, 2012 and 2013, and up to seven periods of
unpaid absence. Page 2: the average daily pay (table E), the days of
unpaid absence by category, and the signature. Every field name is the one
the program writes (Mask17Stampa); the drawing helpers come from the
settlement form's generator, so both forms look alike.

Run it from the repository root after changing the layout and commit both:
    python3 tools/GeneraDS22bmd.py
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from GeneraLIQbmd import DESTRA, MONO, SINISTRA, Pagina, controlla_nomi, scrivi_bmd  # noqa: E402

# The unpaid absences the form lists one per line; the program counts
# the days of every one of them but lists only these.
RIGHE_ASSENZE = 7

MESI_ESTESI = ["Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto",
               "Settembre", "Ottobre", "Novembre", "Dicembre"]

# The years of the monthly table, left to right: column letter of the
# field names and the field of the year's caption.
ANNI = [("A", "Anno3"), ("B", "Anno2"), ("C", "Anno1")]

# Categories of the days of unpaid absence; 3 and 4 are printed empty by
# the program but belong to the form.
CATEGORIE = [
    (1, "Malattia"),
    (2, "Maternità obbligatoria e facoltativa"),
    (3, "Infortunio sul lavoro"),
    (4, "Aspettativa non retribuita"),
    (5, "Sciopero"),
    (6, "Permessi personali non retribuiti"),
    (7, "Altre assenze non retribuite"),
]


def testata(p, numero):
    p.testo(SINISTRA, 6, 120, 4, "INPS - Prestazioni a sostegno del reddito - Disoccupazione ordinaria",
            punti=6.5, corsivo=True)
    p.testo(DESTRA - 60, 6, 60, 4, "Modello DS22 - pagina %d di 2" % numero, punti=6.5, corsivo=True,
            allinea="destra")
    p.linea(SINISTRA, 10.5, DESTRA, 10.5, 0.3)


# ---------------------------------------------------------------------------
# Page 1

def pagina1():
    p = Pagina()
    testata(p, 1)
    p.riquadro(DESTRA - 30, 12.5, DESTRA, 24, 0.6)
    p.testo(DESTRA - 29, 13, 20, 4, "Modello", punti=6.5)
    p.testo(DESTRA - 29, 16, 28, 7.5, "DS22", punti=16, grassetto=True, allinea="centro")
    p.testo(SINISTRA, 13, DESTRA - SINISTRA - 34, 6, "DICHIARAZIONE DEL DATORE DI LAVORO", punti=12, grassetto=True,
            allinea="centro")
    p.testo(SINISTRA, 19, DESTRA - SINISTRA - 34, 4.5,
            "per la domanda di indennità di disoccupazione ordinaria del lavoratore", punti=8, corsivo=True,
            allinea="centro")

    # Section A: the employer.
    y = p.quadro(27, "QUADRO A - DATORE DI LAVORO")
    p.cella("Denominazione o ragione sociale", "NomeScuola", SINISTRA, y, 140, y + 8)
    p.cella("Codice fiscale", "CodFis", 140, y, DESTRA, y + 8, caselle=11, famiglia=MONO)
    y += 8
    p.cella("Matricola INPS", "Matricola", SINISTRA, y, 52, y + 8, famiglia=MONO)
    p.cella("Codice statistico contributivo", "CSC", 52, y, 92, y + 8, famiglia=MONO)
    p.cella("Codici di autorizzazione", "CA", 92, y, 140, y + 8, famiglia=MONO)
    p.cella("Sede INPS", "Sede", 140, y, DESTRA, y + 8)
    y += 8
    p.riquadro(SINISTRA, y, DESTRA, y + 7)
    p.casella_testo("XA", SINISTRA + 2, y + 1.7, "Amministrazione dello Stato", 50)
    p.testo(72, y + 1, 30, 5, "Attività esercitata:", punti=7.5)
    p.campo("Attivita", 98, y + 1, 50, 5, punti=9, grassetto=True)
    p.casella_testo("XA2", 150, y + 1.7, "Contribuzione DS dovuta", 44)
    y += 7

    # Section B: the worker.
    y = p.quadro(y + 2.5, "QUADRO B - LAVORATORE")
    p.cella("Cognome", "Cognome", SINISTRA, y, 88, y + 8)
    p.cella("Nome", "Nome", 88, y, 150, y + 8)
    p.cella("Sesso", "SX", 150, y, 162, y + 8, allinea="centro")
    p.cella("Data di nascita", "DataNascita", 162, y, DESTRA, y + 8, famiglia=MONO)
    y += 8
    p.cella("Codice fiscale", "CF", SINISTRA, y, 88, y + 8, caselle=16, famiglia=MONO)
    p.cella("Comune (o Stato estero) di nascita", "ComuneN", 88, y, 184, y + 8)
    p.cella("Prov.", "PRN", 184, y, DESTRA, y + 8, allinea="centro")
    y += 8
    p.cella("Indirizzo di residenza", "Indirizzo", SINISTRA, y, 100, y + 8)
    p.cella("Comune di residenza", "ComuneR", 100, y, 184, y + 8)
    p.cella("Prov.", "PRR", 184, y, DESTRA, y + 8, allinea="centro")
    y += 8

    # Section C: the employment.
    y = p.quadro(y + 2.5, "QUADRO C - RAPPORTO DI LAVORO")
    p.cella("Unità produttiva presso la quale il lavoratore ha prestato servizio", "NS2", SINISTRA, y, 140, y + 8)
    p.cella("Data di assunzione", "DASS", 140, y, 170, y + 8, famiglia=MONO)
    p.cella("Ore settimanali", "Ore", 170, y, DESTRA, y + 8, famiglia=MONO, allinea="centro")
    y += 8
    p.riquadro(SINISTRA, y, DESTRA, y + 12)
    p.testo(SINISTRA + 2, y + 1, 22, 5, "Qualifica:", punti=7.5)
    p.casella_testo("XC1", SINISTRA + 20, y + 1.7, "impiegato", 20)
    p.testo(SINISTRA + 45, y + 1, 30, 5, "altro (specificare):", punti=7.5)
    p.campo("AltroC", SINISTRA + 71, y + 1, 45, 5, punti=9, grassetto=True)
    p.casella_testo("XC2", 132, y + 1.7, "contratto a tempo determinato", 60)
    p.casella_testo("XC3", SINISTRA + 2, y + 7.2, "rapporto di lavoro cessato", 45)
    p.testo(62, y + 6.5, 30, 5, "Data di cessazione:", punti=7.5)
    p.campo("DT1", 88, y + 6.5, 24, 5, punti=9, famiglia=MONO, grassetto=True)
    p.testo(114, y + 6.5, 16, 5, "Motivo:", punti=7.5)
    p.campo("Motivo", 126, y + 6.5, DESTRA - 128, 5, punti=9, grassetto=True)
    y += 12

    # Section D: weeks and pay month by month, one pair of columns a year.
    y = p.quadro(y + 2.5, "QUADRO D - SETTIMANE RETRIBUITE E RETRIBUZIONI",
                 "retribuzioni imponibili ai fini contributivi")
    mese_w = 27
    anno_w = (DESTRA - SINISTRA - mese_w) / 3
    sett_w = 16
    h = 4.6
    fondo = y + 9 + 13 * h
    p.riquadro(SINISTRA, y, DESTRA, fondo, 0.35)
    p.testo(SINISTRA, y + 2, mese_w, 5, "Mese", punti=7, grassetto=True, allinea="centro")
    for i, (lettera, campo_anno) in enumerate(ANNI):
        x = SINISTRA + mese_w + i * anno_w
        p.linea(x, y, x, fondo, 0.35)
        p.testo(x, y + 0.3, 12, 4, "Anno", punti=6.5, allinea="destra")
        p.campo(campo_anno, x + 13, y + 0.3, 20, 4, punti=8, grassetto=True)
        p.linea(x, y + 4.5, x + anno_w, y + 4.5, 0.2)
        p.testo(x, y + 4.6, sett_w, 4.4, "Settimane", punti=6, allinea="centro")
        p.testo(x + sett_w, y + 4.6, anno_w - sett_w, 4.4, "Retribuzione (euro)", punti=6, allinea="centro")
        p.linea(x + sett_w, y + 4.5, x + sett_w, fondo, 0.15)
    p.linea(SINISTRA, y + 9, DESTRA, y + 9, 0.35)
    for m in range(1, 14):
        ry = y + 9 + (m - 1) * h
        if m > 1:
            p.linea(SINISTRA, ry, DESTRA, ry, 0.3 if m == 13 else 0.08)
        etichetta = MESI_ESTESI[m - 1] if m <= 12 else "Totale"
        p.testo(SINISTRA + 1.5, ry, mese_w - 2, h, etichetta, punti=7, grassetto=(m == 13))
        suffisso = str(m) if m <= 12 else ""
        for i, (lettera, _) in enumerate(ANNI):
            x = SINISTRA + mese_w + i * anno_w
            p.campo("S%s%s" % (lettera, suffisso), x + 0.5, ry, sett_w - 1, h, punti=8, famiglia=MONO,
                    allinea="centro", grassetto=(m == 13))
            p.campo("R%s%s" % (lettera, suffisso), x + sett_w + 0.5, ry, anno_w - sett_w - 2, h, punti=8,
                    famiglia=MONO, allinea="destra", grassetto=(m == 13))
    y = fondo

    # The unpaid absences of the service, one per line.
    y = p.quadro(y + 2.5, "PERIODI DI ASSENZA NON RETRIBUITA", "i primi sette periodi")
    h = 4.8
    fondo = y + 5 + RIGHE_ASSENZE * h
    p.riquadro(SINISTRA, y, DESTRA, fondo, 0.35)
    colonne = [(SINISTRA, 10, "N."), (22, 28, "Dal"), (50, 28, "Al"), (78, DESTRA - 78, "Motivo dell'assenza")]
    for x, w, t in colonne:
        p.testo(x, y + 0.5, w, 4.5, t, punti=7, grassetto=True, allinea="centro")
        if x > SINISTRA:
            p.linea(x, y, x, fondo, 0.2)
    p.linea(SINISTRA, y + 5, DESTRA, y + 5, 0.3)
    for n in range(1, RIGHE_ASSENZE + 1):
        ry = y + 5 + (n - 1) * h
        if n > 1:
            p.linea(SINISTRA, ry, DESTRA, ry, 0.08)
        p.testo(SINISTRA, ry, 10, h, str(n), punti=6.5, allinea="centro")
        p.campo("DAL%d" % n, 22.5, ry, 27, h, punti=8.5, famiglia=MONO, allinea="centro")
        p.campo("AL%d" % n, 50.5, ry, 27, h, punti=8.5, famiglia=MONO, allinea="centro")
        p.campo("MOT%d" % n, 80, ry, DESTRA - 82, h, punti=8.5)
    return p


# ---------------------------------------------------------------------------
# Page 2

def pagina2():
    p = Pagina()
    testata(p, 2)

    # Section E: the pay of the last months with pay.
    y = p.quadro(14, "QUADRO E - RETRIBUZIONE MEDIA GIORNALIERA",
                 "ultimi tre mesi precedenti la cessazione")
    p.riquadro(SINISTRA, y, DESTRA, y + 21)
    p.casella_testo("XE", SINISTRA + 2, y + 2, "Retribuzione dei mesi considerati", 60)
    p.testo(SINISTRA + 2, y + 7.5, 80, 5, "Retribuzione complessiva (euro)", punti=8)
    p.campo("IMP1", 90, y + 7.5, 40, 5, punti=9.5, famiglia=MONO, grassetto=True, allinea="destra")
    p.testo(SINISTRA + 2, y + 12, 80, 5, "Giornate retribuite", punti=8)
    p.campo("GGE", 90, y + 12, 40, 5, punti=9.5, famiglia=MONO, grassetto=True, allinea="destra")
    p.testo(SINISTRA + 2, y + 16, 80, 5, "Retribuzione media giornaliera (euro)", punti=8)
    p.campo("IMP2", 90, y + 16, 40, 5, punti=9.5, famiglia=MONO, grassetto=True, allinea="destra")
    y += 21

    # Section F: days of unpaid absence by category.
    y = p.quadro(y + 4, "QUADRO F - GIORNATE DI ASSENZA NON RETRIBUITA",
                 "nel periodo di servizio")
    h = 5.2
    fondo = y + (len(CATEGORIE) + 1) * h
    p.riquadro(SINISTRA, y, DESTRA, fondo, 0.35)
    p.linea(160, y, 160, fondo, 0.2)
    for i, (k, testo) in enumerate(CATEGORIE + [(8, "Totale giornate di assenza non retribuita")]):
        ry = y + i * h
        if i > 0:
            p.linea(SINISTRA, ry, DESTRA, ry, 0.3 if k == 8 else 0.08)
        p.testo(SINISTRA + 2, ry, 140, h, "%d. %s" % (k, testo) if k < 8 else testo, punti=8, grassetto=(k == 8))
        p.campo("GGASS%d" % k, 161, ry, DESTRA - 163, h, punti=9, famiglia=MONO, allinea="destra",
                grassetto=(k == 8))
    y = fondo

    # The signature.
    y = p.quadro(y + 4, "DICHIARAZIONE DEL DATORE DI LAVORO")
    p.riquadro(SINISTRA, y, DESTRA, y + 50)
    p.testo(SINISTRA + 2, y + 3, 22, 5, "Il sottoscritto", punti=8.5)
    p.campo("Sottoscritto", SINISTRA + 24, y + 3, 80, 5, punti=9.5, grassetto=True)
    p.testo(SINISTRA + 106, y + 3, 22, 5, "in qualità di", punti=8.5)
    p.campo("Qualifica", SINISTRA + 126, y + 3, DESTRA - SINISTRA - 128, 5, punti=9.5, grassetto=True)
    p.testo(SINISTRA + 2, y + 10, DESTRA - SINISTRA - 4, 12,
            "dichiara, sotto la propria responsabilità, che i dati riportati nel presente modello corrispondono a "
            "quelli risultanti dai documenti dell'amministrazione.", punti=8, corsivo=True, a_capo=True)
    p.testo(SINISTRA + 2, y + 30, 70, 5, "Data ____________________", punti=8.5)
    p.testo(DESTRA - 85, y + 22, 85, 5, "IL DIRIGENTE SCOLASTICO", punti=8.5, allinea="centro")
    p.campo("Dirigente", DESTRA - 85, y + 27, 85, 5, punti=9, allinea="centro")
    p.linea(DESTRA - 75, y + 40, DESTRA - 10, y + 40, 0.2)
    p.testo(DESTRA - 85, y + 41, 85, 4, "(timbro e firma)", punti=6.5, corsivo=True, allinea="centro")
    return p


def main():
    radice = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    destinazione = sys.argv[1] if len(sys.argv) > 1 else os.path.join(radice, "data", "PEF", "DS22.bmd")
    pagine = [pagina1(), pagina2()]
    controlla_nomi(pagine)
    nota = ("Template of the INPS form DS22, written by tools/GeneraDS22bmd.py: "
            "change the script and run it again rather than editing this file.")

    scrivi_bmd(destinazione, pagine, nota)


if __name__ == "__main__":
    main()
