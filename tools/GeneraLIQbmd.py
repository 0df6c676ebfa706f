#!/usr/bin/env python3
"""Writes data/PEF/LIQ.bmd, the template of the settlement form LIQ/1 - LIQ/2.

The form has seven A4 pages: 1 personal data, service and absences; 2 pay
tables; 3 and 4 death of the staff member; 5 payment; 6 options and
pension fund; 7 service certificate. Every field name is the one the
program writes (StampaLIQ); names are told apart by letter case ("q1" is a
line of the pay tables, "Q1" a line of the certificate).

Run it from the repository root after changing the layout and commit both:
    python3 tools/GeneraLIQbmd.py
"""

import json
import os
import sys

# How many lines the template offers where the program fills a variable
# number of them. StampaLIQ refuses a form that needs more.
RIGHE_ASSENZE = 17
RIGHE_ANNI_INTERMEDI = 40
RIGHE_SERVIZIO = 33

SANS = "Liberation Sans"
MONO = "Liberation Mono"

SINISTRA, DESTRA = 12.0, 198.0

MESI = ["Gen", "Feb", "Mar", "Apr", "Mag", "Giu", "Lug", "Ago", "Set", "Ott", "Nov", "Dic"]
MESI_ESTESI = ["Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto",
               "Settembre", "Ottobre", "Novembre", "Dicembre"]


def r2(x):
    return round(x, 2)


class Pagina:
    def __init__(self):
        self.disegno = []
        self.campi = []

    # ---- static drawing ----
    def testo(self, x, y, w, h, t, punti=7, grassetto=False, corsivo=False, allinea="sinistra", a_capo=False,
              famiglia=SANS):
        car = {"famiglia": famiglia, "punti": punti}
        if grassetto:
            car["grassetto"] = True
        if corsivo:
            car["corsivo"] = True
        e = {"testo": t, "x": r2(x), "y": r2(y), "larghezza": r2(w), "altezza": r2(h), "carattere": car}
        if allinea != "sinistra":
            e["allinea"] = allinea
        if a_capo:
            e["a_capo"] = True
        self.disegno.append(e)

    def linea(self, x1, y1, x2, y2, spessore=0.2):
        self.disegno.append({"linea": [r2(x1), r2(y1), r2(x2), r2(y2)], "spessore": spessore})

    def riquadro(self, x1, y1, x2, y2, spessore=0.25):
        self.disegno.append({"riquadro": [r2(x1), r2(y1), r2(x2), r2(y2)], "spessore": spessore})

    # ---- fields ----
    def campo(self, nome, x, y, w, h, punti=9, allinea="sinistra", caselle=0, famiglia=SANS, grassetto=False,
              a_capo=False):
        car = {"famiglia": famiglia, "punti": punti}
        if grassetto:
            car["grassetto"] = True
        e = {"nome": nome, "x": r2(x), "y": r2(y), "larghezza": r2(w), "altezza": r2(h), "carattere": car}
        if allinea != "sinistra":
            e["allinea"] = allinea
        if caselle:
            e["caselle"] = caselle
        if a_capo:
            e["a_capo"] = True
        self.campi.append(e)

    # ---- composite pieces ----
    def casella(self, nome, x, y, lato=3.6):
        """A tick box: the field prints "X" in its middle."""
        self.riquadro(x, y, x + lato, y + lato, 0.3)
        self.campo(nome, x, y, lato, lato, punti=8, allinea="centro", grassetto=True)

    def casella_testo(self, nome, x, y, testo, larghezza=80, punti=7.5):
        self.casella(nome, x, y)
        self.testo(x + 5, y - 0.7, larghezza, 5, testo, punti=punti)

    def cella(self, etichetta, nome, x1, y1, x2, y2, punti=9, caselle=0, famiglia=SANS, allinea="sinistra"):
        """A box with its caption at the top left and the field below it."""
        self.riquadro(x1, y1, x2, y2)
        self.testo(x1 + 1, y1 + 0.3, x2 - x1 - 2, 2.8, etichetta, punti=5.5)
        if caselle:
            self.pettine(x1 + 1, y1 + 3.1, x2 - 1, y2 - 0.6, caselle)
            self.campo(nome, x1 + 1, y1 + 3.1, x2 - x1 - 2, y2 - y1 - 3.7, punti=punti, caselle=caselle,
                       famiglia=famiglia)
        else:
            self.campo(nome, x1 + 1.2, y1 + 2.9, x2 - x1 - 2.4, y2 - y1 - 3.2, punti=punti, famiglia=famiglia,
                       allinea=allinea)

    def pettine(self, x1, y1, x2, y2, n):
        """The separators of a row of comb boxes."""
        passo = (x2 - x1) / n
        self.linea(x1, y2, x2, y2, 0.2)
        for i in range(n + 1):
            self.linea(x1 + i * passo, y1 + (y2 - y1) * 0.45, x1 + i * passo, y2, 0.2)

    def quadro(self, y, titolo, sottotitolo=None, altezza=5.2):
        """The heading bar of a section of the form."""
        self.riquadro(SINISTRA, y, DESTRA, y + altezza, 0.4)
        self.linea(SINISTRA, y + altezza, DESTRA, y + altezza, 0.6)
        self.testo(SINISTRA + 1.5, y, 120, altezza, titolo, punti=8.5, grassetto=True)
        if sottotitolo:
            self.testo(DESTRA - 75, y, 73.5, altezza, sottotitolo, punti=6, corsivo=True, allinea="destra")
        return y + altezza

    def testata(self, titolo_pagina, numero):
        """The running head of every page: the form's name and the page number."""
        self.testo(SINISTRA, 6, 120, 4, "INPDAP - Gestione dipendenti pubblici - Trattamento di fine rapporto",
                   punti=6.5, corsivo=True)
        self.testo(DESTRA - 60, 6, 60, 4, "Modello LIQ - pagina %d di 7" % numero, punti=6.5, corsivo=True,
                   allinea="destra")
        self.linea(SINISTRA, 10.5, DESTRA, 10.5, 0.3)
        if titolo_pagina:
            self.testo(SINISTRA, 11.5, DESTRA - SINISTRA, 6, titolo_pagina, punti=10.5, grassetto=True,
                       allinea="centro")

    def firma(self, y, a_destra, sinistra="Data ____________________"):
        self.testo(SINISTRA, y + 6, 70, 5, sinistra, punti=8)
        self.testo(DESTRA - 80, y, 80, 4.5, a_destra, punti=8, allinea="centro")
        self.linea(DESTRA - 72, y + 14, DESTRA - 8, y + 14, 0.2)

    def json(self):
        return {"larghezza": 210, "altezza": 297, "disegno": self.disegno, "campi": self.campi}


# ---------------------------------------------------------------------------
# Page 1: form code, addressee, school, staff member, cause, service, absences

def pagina1():
    p = Pagina()
    p.testo(SINISTRA, 8, 130, 5, "ISTITUTO NAZIONALE DI PREVIDENZA PER I DIPENDENTI DELL'AMMINISTRAZIONE PUBBLICA",
            punti=7.5, grassetto=True)
    p.testo(SINISTRA, 12.5, 130, 4, "Gestione dipendenti pubblici - Trattamento di fine rapporto (TFR)", punti=7,
            corsivo=True)
    # The form's code: LIQ/1 or, in the balancing mode, LIQ/2.
    p.riquadro(DESTRA - 38, 7, DESTRA, 19, 0.6)
    p.testo(DESTRA - 37, 7.5, 20, 4, "Modello", punti=6.5)
    p.testo(DESTRA - 37, 10.5, 24.5, 8, "LIQ/", punti=16, grassetto=True, allinea="destra")
    p.campo("CodiceLIQ", DESTRA - 12.5, 10.5, 10, 8, punti=16, grassetto=True)
    p.testo(SINISTRA, 21, DESTRA - SINISTRA, 6,
            "DICHIARAZIONE DEI DATI PER LA LIQUIDAZIONE DEL TRATTAMENTO DI FINE RAPPORTO", punti=11, grassetto=True,
            allinea="centro")
    p.testo(SINISTRA, 27, DESTRA - SINISTRA, 4.5,
            "Personale del comparto Scuola con contratto di lavoro a tempo determinato", punti=8, corsivo=True,
            allinea="centro")

    # Addressee office and the staff member's postal address.
    y = 34
    p.riquadro(SINISTRA, y, 96, y + 26)
    p.testo(SINISTRA + 2, y + 1.5, 80, 4, "ALL'INPDAP", punti=8, grassetto=True)
    p.testo(SINISTRA + 2, y + 6, 80, 4, "Sede provinciale di", punti=7.5)
    p.campo("a1", SINISTRA + 2, y + 11, 80, 6, punti=11, grassetto=True)
    p.testo(SINISTRA + 2, y + 19, 80, 4, "(sede competente per l'amministrazione dichiarante)", punti=6, corsivo=True)
    p.riquadro(104, y, DESTRA, y + 26)
    p.testo(106, y + 1.5, 80, 4, "Iscritto / destinatario della prestazione", punti=7, corsivo=True)
    for i, nome in enumerate(["a2", "a3", "a4", "a5"]):
        p.campo(nome, 108, y + 6.5 + 4.6 * i, DESTRA - 110, 4.6, punti=9.5, famiglia=MONO)

    # Section A: the school.
    y = p.quadro(64, "QUADRO A - AMMINISTRAZIONE DICHIARANTE")
    p.cella("Denominazione dell'istituzione scolastica", "b1", SINISTRA, y, DESTRA, y + 8)
    y += 8
    p.cella("Codice amministrazione INPDAP", "b2", SINISTRA, y, 62, y + 8)
    p.cella("Codice fiscale", "b3", 62, y, 118, y + 8, caselle=11, famiglia=MONO)
    p.cella("Indirizzo", "b4", 118, y, 184, y + 8)
    p.cella("Prov.", "b5", 184, y, DESTRA, y + 8, allinea="centro")

    # Section B: the staff member.
    y = p.quadro(y + 11, "QUADRO B - DATI ANAGRAFICI DEL DIPENDENTE")
    p.cella("Cognome", "c1", SINISTRA, y, 105, y + 8)
    p.cella("Nome", "c2", 105, y, DESTRA, y + 8)
    y += 8
    p.cella("Data di nascita", "c3", SINISTRA, y, 40, y + 8)
    p.cella("Comune (o Stato estero) di nascita", "c4", 40, y, 118, y + 8)
    p.cella("Prov.", "c5", 118, y, 130, y + 8, allinea="centro")
    p.cella("Codice fiscale", "c6", 130, y, DESTRA, y + 8, caselle=16, famiglia=MONO)
    y += 8
    p.cella("Qualifica", "c7", SINISTRA, y, DESTRA, y + 8)
    y += 8
    p.cella("Comune di residenza", "d1", SINISTRA, y, 88, y + 8)
    p.cella("Prov.", "d2", 88, y, 100, y + 8, allinea="centro")
    p.cella("Indirizzo di residenza", "d3", 100, y, 176, y + 8)
    p.cella("C.A.P.", "CAP", 176, y, DESTRA, y + 8, caselle=5, famiglia=MONO)

    # Section C: cause of the end of service.
    y = p.quadro(y + 11, "QUADRO C - CAUSA DELLA CESSAZIONE DAL SERVIZIO", "barrare la casella che interessa")
    p.riquadro(SINISTRA, y, DESTRA, y + 15)
    cause = [("TP1", "Scadenza del termine del contratto"), ("TP2", "Dimissioni volontarie"),
             ("TP3", "Licenziamento o risoluzione del rapporto"), ("TP4", "Dispensa dal servizio o inabilità"),
             ("TP5", "Altra causa di cessazione"), ("TP6", "Decesso del dipendente")]
    for i, (nome, testo) in enumerate(cause):
        colonna, riga = divmod(i, 3)
        p.casella_testo(nome, SINISTRA + 3 + colonna * 93, y + 1.4 + riga * 4.6, testo)

    # Section D: service and pay spans.
    y = p.quadro(y + 18, "QUADRO D - PERIODO DI SERVIZIO E PERIODO RETRIBUITO")
    p.riquadro(SINISTRA, y, DESTRA, y + 21)
    p.testo(SINISTRA + 2, y + 1.3, 40, 5, "Servizio prestato dal", punti=8)
    p.campo("e1", SINISTRA + 33, y + 1.3, 24, 5, punti=9.5, grassetto=True)
    p.testo(SINISTRA + 58, y + 1.3, 6, 5, "al", punti=8)
    p.campo("e2", SINISTRA + 64, y + 1.3, 24, 5, punti=9.5, grassetto=True)
    p.testo(110, y + 1.3, 22, 5, "Personale:", punti=8)
    p.casella_testo("X2b", 126, y + 2, "docente", 20)
    p.casella_testo("X2", 152, y + 2, "A.T.A. o non docente", 40)
    p.testo(SINISTRA + 2, y + 8, 40, 5, "Orario di servizio:", punti=8)
    p.casella_testo("X3", SINISTRA + 33, y + 8.7, "orario intero", 30)
    p.casella_testo("X4", SINISTRA + 64, y + 8.7, "orario ridotto in almeno un mese del periodo", 80)
    p.testo(SINISTRA + 2, y + 14.8, 40, 5, "Periodo retribuito dal", punti=8)
    p.campo("e3", SINISTRA + 33, y + 14.8, 24, 5, punti=9.5, grassetto=True)
    p.testo(SINISTRA + 58, y + 14.8, 6, 5, "al", punti=8)
    p.campo("e4", SINISTRA + 64, y + 14.8, 24, 5, punti=9.5, grassetto=True)
    p.testo(110, y + 14.8, 30, 5, "Durata complessiva:", punti=8)
    p.campo("f2", 138, y + 14.8, 10, 5, punti=9.5, grassetto=True, allinea="destra")
    p.testo(149, y + 14.8, 10, 5, "anni", punti=8)
    p.campo("f1", 158, y + 14.8, 10, 5, punti=9.5, grassetto=True, allinea="destra")
    p.testo(169, y + 14.8, 10, 5, "mesi", punti=8)

    # Section E: absences within the service span. One absence per line
    # (start in "a", end in "b"), or, when there are many, two to a line
    # as "gg/mm/aa-gg/mm/aa".
    y = p.quadro(y + 24, "QUADRO E - ASSENZE NEL PERIODO DI SERVIZIO",
                 "oltre 17 assenze: due periodi per riga (gg/mm/aa-gg/mm/aa)")
    per_colonna = (RIGHE_ASSENZE + 1) // 2
    blocchi = [(1, per_colonna, SINISTRA), (per_colonna + 1, RIGHE_ASSENZE, 106)]
    h = 5.6
    for primo, ultimo, x in blocchi:
        larghezza = 92
        fondo = y + 5 + (ultimo - primo + 1) * h
        p.riquadro(x, y, x + larghezza, fondo)
        p.linea(x, y + 5, x + larghezza, y + 5, 0.3)
        p.testo(x, y + 0.5, 9, 4, "N.", punti=6.5, grassetto=True, allinea="centro")
        p.testo(x + 9, y + 0.5, 41, 4, "dal (o primo periodo)", punti=6.5, grassetto=True, allinea="centro")
        p.testo(x + 50, y + 0.5, 42, 4, "al (o secondo periodo)", punti=6.5, grassetto=True, allinea="centro")
        p.linea(x + 9, y, x + 9, fondo, 0.2)
        p.linea(x + 50, y, x + 50, fondo, 0.2)
        for n in range(primo, ultimo + 1):
            ry = y + 5 + (n - primo) * h
            if n > primo:
                p.linea(x, ry, x + larghezza, ry, 0.1)
            p.testo(x, ry, 9, h, str(n), punti=6.5, allinea="centro")
            p.campo("g%da" % n, x + 10, ry, 39, h, punti=8.5, famiglia=MONO, allinea="centro")
            p.campo("g%db" % n, x + 51, ry, 40, h, punti=8.5, famiglia=MONO, allinea="centro")
    y += 5 + per_colonna * h
    p.testo(SINISTRA, y + 1.5, DESTRA - SINISTRA, 8,
            "Si dichiara che i dati sopra riportati corrispondono a quelli risultanti agli atti dell'amministrazione "
            "e che le retribuzioni indicate nel quadro F sono quelle utili ai fini del trattamento di fine rapporto.",
            punti=7, corsivo=True, a_capo=True)
    p.firma(y + 14, "IL DIRIGENTE SCOLASTICO")
    p.testo(DESTRA - 80, y + 18.5, 80, 4, "(timbro e firma)", punti=6.5, corsivo=True, allinea="centro")
    return p


# ---------------------------------------------------------------------------
# Page 2: the pay tables

# Columns of the year tables and of the lines of the years between:
# (key, left edge, width, heading).
COLONNE = [
    ("mese", 12, 16, "Mese"),
    ("a", 28, 19, "a) Stipendio\ntabellare"),
    ("b", 47, 19, "b) Indennità\nintegrativa sp."),
    ("c", 66, 19, "c) Altri assegni\nfissi (C.I.A.)"),
    ("d", 85, 19, "d) Rateo di\ntredicesima"),
    ("tot", 104, 21, "Totale\n(a+b+c+d)"),
    ("m", 125, 12, "Ore\nsettim."),
    ("n", 137, 12, "Ore\ncontratto"),
    ("p", 149, 12, "Giorni\nretribuiti"),
    ("s", 161, 12, "Giorni\nassenza"),
    ("q", 173, 13, "Codice\nassenza"),
    ("t", 186, 12, "Note"),
]


def colonna(chiave):
    for c in COLONNE:
        if c[0] == chiave:
            return c
    raise KeyError(chiave)


def intestazione_colonne(p, y, h, prima="Mese"):
    p.riquadro(SINISTRA, y, DESTRA, y + h, 0.3)
    for chiave, x, w, titolo in COLONNE:
        if chiave == "mese":
            titolo = prima
        righe = titolo.split("\n")
        for i, t in enumerate(righe):
            p.testo(x, y + 0.3 + i * 2.6 + (1.3 if len(righe) == 1 else 0), w, 2.8, t, punti=5.6, grassetto=True,
                    allinea="centro")
        if x > SINISTRA:
            p.linea(x, y, x, y + h, 0.2)


def linee_colonne(p, y1, y2):
    for chiave, x, w, _ in COLONNE:
        if x > SINISTRA:
            p.linea(x, y1, x, y2, 0.15)


def cella_importo(p, nome, chiave, y, h, punti=6.8):
    _, x, w, _ = colonna(chiave)
    p.campo(nome, x + 0.5, y, w - 1.0, h, punti=punti, famiglia=MONO, allinea="destra")


def cella_breve(p, nome, chiave, y, h, punti=6.8):
    _, x, w, _ = colonna(chiave)
    p.campo(nome, x + 0.5, y, w - 1.0, h, punti=punti, famiglia=MONO, allinea="centro")


def tabella_anno(p, y, t):
    """The table of the first (t=1) or the last (t=2) year of the pay span."""
    lettera = "a" if t == 1 else "b"
    didascalia = "Primo anno del periodo retribuito:" if t == 1 else "Ultimo anno del periodo retribuito:"
    p.testo(SINISTRA, y, 60, 4.6, didascalia, punti=7.5, grassetto=True)
    p.campo("2anno" if t == 1 else "2annob", SINISTRA + 50, y, 20, 4.6, punti=9, grassetto=True)
    y += 4.8
    hh, h = 6, 3.35
    intestazione_colonne(p, y, hh)
    y += hh
    p.riquadro(SINISTRA, y, DESTRA, y + 12 * h + 3.8, 0.3)
    for i, mese in enumerate(MESI):
        ry = y + i * h
        if i:
            p.linea(SINISTRA, ry, DESTRA, ry, 0.08)
        p.testo(SINISTRA + 1, ry, 15, h, MESI_ESTESI[i], punti=6.5)
        base = "%s%d" % (mese, t)
        cella_importo(p, base + "a", "a", ry, h)
        cella_importo(p, base + "b", "b", ry, h)
        cella_importo(p, base + "c", "c", ry, h)
        cella_importo(p, base + "d", "d", ry, h)
        cella_importo(p, base, "tot", ry, h)
        cella_breve(p, base + "m", "m", ry, h)
        cella_breve(p, base + "n", "n", ry, h)
        cella_breve(p, base + "p", "p", ry, h)
        cella_breve(p, base + "s", "s", ry, h)
        cella_breve(p, base + "q", "q", ry, h)
        cella_breve(p, "t%d%s" % (i + 1, lettera), "t", ry, h)
    ry = y + 12 * h
    p.linea(SINISTRA, ry, DESTRA, ry, 0.4)
    p.testo(SINISTRA + 1, ry, 15, 3.8, "Totale anno", punti=6.5, grassetto=True)
    for chiave in ["a", "b", "c", "d"]:
        cella_importo(p, "tot%d%s" % (t, chiave), chiave, ry, 3.8)
    cella_importo(p, "tot%d" % t, "tot", ry, 3.8)
    linee_colonne(p, y, ry + 3.8)
    return ry + 3.8


def pagina2():
    p = Pagina()
    p.testata(None, 2)
    y = p.quadro(12, "QUADRO F - RETRIBUZIONI UTILI AI FINI DEL TRATTAMENTO DI FINE RAPPORTO", "importi in euro")
    p.testo(SINISTRA, y + 0.3, DESTRA - SINISTRA, 3.5,
            "Per ogni mese: retribuzione utile, ore settimanali prestate e di contratto, giorni retribuiti, giorni e "
            "codice delle assenze (13 = assenza non retribuita). Il rateo di tredicesima è il totale dell'anno, "
            "indicato nel suo ultimo mese.", punti=5.2, corsivo=True)
    y = tabella_anno(p, y + 4.5, 1)
    y = tabella_anno(p, y + 2.2, 2)

    # One line per year between the first and the last.
    y += 2.2
    p.testo(SINISTRA, y, 120, 4.6, "Anni intermedi del periodo retribuito (totali annui)", punti=7.5,
            grassetto=True)
    y += 4.8
    hh, h = 6, 3.22
    intestazione_colonne(p, y, hh, prima="Anno")
    y += hh
    p.riquadro(SINISTRA, y, DESTRA, y + RIGHE_ANNI_INTERMEDI * h, 0.3)
    for k in range(1, RIGHE_ANNI_INTERMEDI + 1):
        ry = y + (k - 1) * h
        if k > 1:
            p.linea(SINISTRA, ry, DESTRA, ry, 0.08)
        base = "q%d" % k
        cella_breve(p, base, "mese", ry, h)
        cella_importo(p, base + "a", "a", ry, h)
        cella_importo(p, base + "b", "b", ry, h)
        cella_importo(p, base + "c", "c", ry, h)
        cella_importo(p, base + "d", "d", ry, h)
        cella_importo(p, base + "x", "tot", ry, h)
        cella_breve(p, base + "n", "n", ry, h)
        cella_breve(p, base + "p", "p", ry, h)
        cella_breve(p, base + "s", "s", ry, h)
        cella_breve(p, base + "q", "q", ry, h)
    y += RIGHE_ANNI_INTERMEDI * h
    linee_colonne(p, y - RIGHE_ANNI_INTERMEDI * h, y)

    p.testo(SINISTRA, y + 0.5, DESTRA - SINISTRA, 3,
            "(2) mese compreso nel periodo retribuito      ** = ore non indicate      \"..\" = più codici di assenza "
            "nell'anno", punti=5.6, corsivo=True)
    p.campo("Nota", SINISTRA, y + 3.6, DESTRA - SINISTRA, 3.8, punti=7.5, grassetto=True)
    p.campo("NotaBis", SINISTRA, y + 7.4, DESTRA - SINISTRA, 3.6, punti=6.5)
    return p


# ---------------------------------------------------------------------------
# Pages 3 and 4: death of the staff member

def pagina3():
    p = Pagina()
    p.testata("DA COMPILARE SOLO IN CASO DI DECESSO DEL DIPENDENTE", 3)
    y = p.quadro(22, "QUADRO G - SUPERSTITI AVENTI DIRITTO ALLA PRESTAZIONE")
    p.testo(SINISTRA, y + 1, DESTRA - SINISTRA, 10,
            "Indicare il coniuge superstite, i figli e gli altri aventi diritto ai sensi dell'art. 2122 del codice "
            "civile, con la quota spettante a ciascuno. Per i minori indicare anche il tutore o chi esercita la "
            "responsabilità genitoriale.", punti=7.5, a_capo=True)
    y += 12
    colonne = [(SINISTRA, 56, "Cognome e nome"), (68, 24, "Data di nascita"), (92, 44, "Codice fiscale"),
               (136, 34, "Rapporto di parentela"), (170, 28, "Quota spettante")]
    p.riquadro(SINISTRA, y, DESTRA, y + 7 + 10 * 9, 0.3)
    for x, w, t in colonne:
        p.testo(x, y + 1, w, 5, t, punti=7, grassetto=True, allinea="centro")
        if x > SINISTRA:
            p.linea(x, y, x, y + 7 + 10 * 9, 0.2)
    p.linea(SINISTRA, y + 7, DESTRA, y + 7, 0.3)
    for i in range(1, 10):
        p.linea(SINISTRA, y + 7 + i * 10, DESTRA, y + 7 + i * 10, 0.1)
    y += 7 + 10 * 9 + 6
    y = p.quadro(y, "RAPPRESENTANTE O DELEGATO ALLA RISCOSSIONE")
    for i, t in enumerate(["Cognome e nome", "Codice fiscale", "Indirizzo", "Comune, provincia e C.A.P."]):
        p.riquadro(SINISTRA, y + i * 9, DESTRA, y + (i + 1) * 9)
        p.testo(SINISTRA + 1, y + i * 9 + 0.3, 80, 3, t, punti=5.5)
    y += 4 * 9 + 6
    p.testo(SINISTRA, y, DESTRA - SINISTRA, 14,
            "Alla presente pagina vanno allegati il certificato di morte, lo stato di famiglia del dipendente alla data "
            "del decesso e, per ciascun avente diritto, la dichiarazione sostitutiva di atto di notorietà attestante "
            "la qualità di erede.", punti=7.5, a_capo=True, corsivo=True)
    p.firma(y + 22, "IL DIRIGENTE SCOLASTICO")
    return p


def pagina4():
    p = Pagina()
    p.testata("DA COMPILARE SOLO IN CASO DI DECESSO DEL DIPENDENTE", 4)
    y = p.quadro(22, "QUADRO H - NOTIZIE SUL DECESSO")
    p.riquadro(SINISTRA, y, DESTRA, y + 26)
    p.casella_testo("DECES1", SINISTRA + 3, y + 3, "Il dipendente è deceduto in costanza del rapporto di lavoro", 150,
                    punti=8)
    p.casella_testo("DECES2", SINISTRA + 3, y + 10, "Il dipendente è deceduto per altra causa o dopo la cessazione:",
                    150, punti=8)
    p.testo(SINISTRA + 8, y + 16, 30, 5, "precisazione:", punti=7.5)
    p.campo("DECES3", SINISTRA + 30, y + 16, DESTRA - SINISTRA - 33, 5, punti=9.5)
    p.linea(SINISTRA + 30, y + 21.3, DESTRA - 3, y + 21.3, 0.15)
    y += 30
    y = p.quadro(y, "DATI DEL DECESSO")
    celle = [("Data del decesso", SINISTRA, 50), ("Comune del decesso", 50, 150), ("Prov.", 150, 166),
             ("Atto di morte n.", 166, DESTRA)]
    for t, x1, x2 in celle:
        p.riquadro(x1, y, x2, y + 9)
        p.testo(x1 + 1, y + 0.3, x2 - x1 - 2, 3, t, punti=5.5)
    y += 15
    y = p.quadro(y, "DICHIARAZIONE DELL'AMMINISTRAZIONE")
    p.testo(SINISTRA, y + 2, DESTRA - SINISTRA, 20,
            "Si attesta che al dipendente deceduto non sono state corrisposte, a titolo di trattamento di fine "
            "rapporto, somme diverse da quelle risultanti dalla presente dichiarazione e che la documentazione "
            "relativa agli aventi diritto è conservata agli atti dell'istituzione scolastica.", punti=8,
            a_capo=True)
    p.firma(y + 30, "IL DIRIGENTE SCOLASTICO")
    return p


# ---------------------------------------------------------------------------
# Page 5: payment

def pagina5():
    p = Pagina()
    p.testata("MODALITÀ DI PAGAMENTO DELLA PRESTAZIONE", 5)
    y = p.quadro(22, "QUADRO I - MODALITÀ DI RISCOSSIONE", "barrare la casella che interessa")
    p.riquadro(SINISTRA, y, DESTRA, y + 48)
    p.testo(SINISTRA + 2, y + 1.5, 150, 5, "Il dipendente chiede che la prestazione sia pagata mediante:", punti=8.5)
    p.casella_testo("xPag5", SINISTRA + 3, y + 9, "accredito sul conto corrente bancario", 120, punti=8.5)
    p.testo(SINISTRA + 8, y + 14.5, 40, 5, "codice IBAN / conto n.", punti=7.5)
    p.riquadro(SINISTRA + 40, y + 14, DESTRA - 4, y + 20.5)
    p.campo("ContoPag5", SINISTRA + 42, y + 14, DESTRA - SINISTRA - 48, 6.5, punti=10.5, famiglia=MONO)
    p.casella_testo("xPag5b", SINISTRA + 3, y + 24, "accredito sul conto corrente postale", 120, punti=8.5)
    p.testo(SINISTRA + 8, y + 29.5, 40, 5, "codice IBAN / conto n.", punti=7.5)
    p.riquadro(SINISTRA + 40, y + 29, DESTRA - 4, y + 35.5)
    p.campo("ContoPag5b", SINISTRA + 42, y + 29, DESTRA - SINISTRA - 48, 6.5, punti=10.5, famiglia=MONO)
    p.riquadro(SINISTRA + 3, y + 39.5, SINISTRA + 21, y + 44)
    p.campo("AC1", SINISTRA + 3, y + 39.5, 18, 4.5, punti=8.5, famiglia=MONO, allinea="centro", grassetto=True)
    p.testo(SINISTRA + 23, y + 39.3, 50, 5, "altra modalità:", punti=8.5)
    p.campo("AC2", SINISTRA + 45, y + 39.3, DESTRA - SINISTRA - 49, 5, punti=8.5)
    y += 52
    p.testo(SINISTRA, y, DESTRA - SINISTRA, 16,
            "Il conto indicato deve essere intestato o cointestato al beneficiario della prestazione. In mancanza di "
            "indicazioni, o se le coordinate risultano errate, il pagamento è disposto mediante assegno circolare non "
            "trasferibile intestato al beneficiario e spedito all'indirizzo di residenza.", punti=7.5, a_capo=True,
            corsivo=True)
    p.firma(y + 24, "FIRMA DEL DIPENDENTE")
    return p


# ---------------------------------------------------------------------------
# Page 6: options and pension fund

def pagina6():
    p = Pagina()
    p.testata("DICHIARAZIONE DEL DIPENDENTE", 6)
    y = p.quadro(22, "QUADRO L - DATI DEL DICHIARANTE")
    p.cella("Cognome", "Cognome6", SINISTRA, y, 105, y + 8)
    p.cella("Nome", "Nome6", 105, y, DESTRA, y + 8)
    y += 8
    p.cella("Codice fiscale", "CF6", SINISTRA, y, 80, y + 8, caselle=16, famiglia=MONO)
    p.cella("Nato il", "NatoIl6", 80, y, 108, y + 8)
    p.cella("Comune (o Stato estero) di nascita", "NatoA6", 108, y, 184, y + 8)
    p.cella("Prov.", "Pr6", 184, y, DESTRA, y + 8, allinea="centro")
    y += 12

    y = p.quadro(y, "QUADRO M - DICHIARAZIONI E OPZIONI", "barrare le caselle che interessano")
    p.riquadro(SINISTRA, y, DESTRA, y + 30)
    p.testo(SINISTRA + 2, y + 1.3, 120, 5, "Il sottoscritto dichiara:", punti=8.5)
    p.casella_testo("XP6a", SINISTRA + 3, y + 8,
                    "di non avere in corso, alla data di cessazione, un nuovo rapporto di lavoro con "
                    "l'amministrazione scolastica", 175, punti=8)
    p.casella_testo("XP6c", SINISTRA + 3, y + 14,
                    "di avere in corso un nuovo rapporto di lavoro con l'amministrazione scolastica", 175, punti=8)
    p.casella_testo("XP6b", SINISTRA + 3, y + 20,
                    "di autorizzare il recupero della trattenuta O.P. non operata sull'importo da liquidare", 175,
                    punti=8)
    p.testo(SINISTRA + 8, y + 24.8, 110, 5, "trattenuta O.P. non operata sugli emolumenti: Euro", punti=8)
    p.campo("OP", SINISTRA + 80, y + 24.8, 40, 5, punti=9.5, grassetto=True)
    y += 34

    y = p.quadro(y, "QUADRO N - PREVIDENZA COMPLEMENTARE")
    p.riquadro(SINISTRA, y, DESTRA, y + 27)
    p.casella_testo("H1", SINISTRA + 3, y + 3, "di non avere aderito a forme pensionistiche complementari", 175,
                    punti=8)
    p.casella_testo("H2", SINISTRA + 3, y + 10, "di avere aderito al fondo pensione complementare", 80, punti=8)
    p.campo("HH", 100, y + 9.3, 80, 5, punti=9.5, grassetto=True)
    p.linea(100, y + 14.5, DESTRA - 4, y + 14.5, 0.15)
    p.testo(SINISTRA + 8, y + 17.5, 30, 5, "data di adesione", punti=8)
    p.campo("H3", SINISTRA + 35, y + 17.5, 28, 5, punti=9.5)
    p.linea(SINISTRA + 35, y + 22.7, SINISTRA + 63, y + 22.7, 0.15)
    p.testo(SINISTRA + 70, y + 17.5, 40, 5, "data di decorrenza", punti=8)
    p.campo("H4", SINISTRA + 100, y + 17.5, 28, 5, punti=9.5)
    p.linea(SINISTRA + 100, y + 22.7, SINISTRA + 128, y + 22.7, 0.15)
    y += 31
    p.testo(SINISTRA, y, DESTRA - SINISTRA, 14,
            "Il sottoscritto, consapevole delle sanzioni penali previste per le dichiarazioni mendaci (art. 76 del "
            "D.P.R. 28 dicembre 2000, n. 445), dichiara che quanto sopra corrisponde al vero.", punti=7.5,
            a_capo=True, corsivo=True)
    p.firma(y + 18, "FIRMA DEL DIPENDENTE")
    return p


# ---------------------------------------------------------------------------
# Page 7: service certificate

def pagina7():
    p = Pagina()
    p.campo("NomeScuola", SINISTRA, 10, DESTRA - SINISTRA, 7, punti=13, grassetto=True, allinea="centro")
    p.campo("Indirizzo", SINISTRA, 17, DESTRA - SINISTRA, 5, punti=9, allinea="centro")
    p.testo(40, 22, 32, 5, "Codice fiscale", punti=8, allinea="destra")
    p.campo("CodiceFiscale", 74, 22, 40, 5, punti=9)
    p.testo(112, 22, 14, 5, "Tel.", punti=8, allinea="destra")
    p.campo("Telefono", 128, 22, 40, 5, punti=9)
    p.linea(SINISTRA, 28.5, DESTRA, 28.5, 0.5)
    p.linea(SINISTRA, 29.3, DESTRA, 29.3, 0.15)

    p.testo(SINISTRA, 34, DESTRA - SINISTRA, 7, "CERTIFICATO DI SERVIZIO", punti=14, grassetto=True,
            allinea="centro")
    p.campo("Tipo", SINISTRA, 41, DESTRA - SINISTRA, 5.5, punti=10, grassetto=True, allinea="centro")

    p.campo("NNota1", SINISTRA, 51, 120, 5, punti=9.5, famiglia=MONO)
    p.testo(SINISTRA, 58, 98, 5.5, "SI CERTIFICA", punti=10, grassetto=True, allinea="destra")
    p.campo("NNota2", 112, 58, 40, 5.5, punti=10, grassetto=True)
    for i in range(1, 4):
        p.campo("PROF%d" % i, SINISTRA, 64 + (i - 1) * 5, DESTRA - SINISTRA, 5, punti=8.5, famiglia=MONO)
    p.campo("NNota3", SINISTRA, 81, 120, 5, punti=9.5, famiglia=MONO)

    y = 88
    h = 4.6
    colonne = [(SINISTRA, 10, "N."), (22, 22, "Dal"), (44, 22, "Al"), (66, 14, "Ore sett."),
               (80, DESTRA - 80, "Qualifica e sede di servizio")]
    p.riquadro(SINISTRA, y, DESTRA, y + 5.5 + RIGHE_SERVIZIO * h, 0.35)
    for x, w, t in colonne:
        p.testo(x, y + 0.5, w, 4.5, t, punti=7, grassetto=True, allinea="centro")
        if x > SINISTRA:
            p.linea(x, y, x, y + 5.5 + RIGHE_SERVIZIO * h, 0.2)
    p.linea(SINISTRA, y + 5.5, DESTRA, y + 5.5, 0.35)
    y += 5.5
    for i in range(1, RIGHE_SERVIZIO + 1):
        ry = y + (i - 1) * h
        if i > 1:
            p.linea(SINISTRA, ry, DESTRA, ry, 0.08)
        p.testo(SINISTRA, ry, 10, h, str(i), punti=6.5, allinea="centro")
        p.campo("DAL%d" % i, 22.5, ry, 21, h, punti=8, famiglia=MONO, allinea="centro")
        p.campo("AL%d" % i, 44.5, ry, 21, h, punti=8, famiglia=MONO, allinea="centro")
        p.campo("OR%d" % i, 66.5, ry, 13, h, punti=8, famiglia=MONO, allinea="centro")
        p.campo("Q%d" % i, 81, ry, DESTRA - 82, h, punti=6.8)
    y += RIGHE_SERVIZIO * h

    p.testo(SINISTRA, y + 2, DESTRA - SINISTRA, 5,
            "Si rilascia il presente certificato per gli usi consentiti dalla legge.", punti=8, corsivo=True)
    p.testo(SINISTRA, y + 12, 70, 5, "Data ____________________", punti=8.5)
    p.campo("QQ2", DESTRA - 85, y + 8, 85, 5, punti=8.5, grassetto=True, allinea="centro")
    p.campo("QQ3", DESTRA - 85, y + 13, 85, 5, punti=9, allinea="centro")
    p.linea(DESTRA - 75, y + 25, DESTRA - 10, y + 25, 0.2)
    return p



def controlla_nomi(pagine):
    """Stops the script when a field name stands twice: the program reaches
    every field by name across all the pages of a form."""
    nomi = {}
    for n, p in enumerate(pagine, 1):
        for c in p.campi:
            if c["nome"] in nomi:
                sys.exit("field %s on pages %d and %d" % (c["nome"], nomi[c["nome"]], n))
            nomi[c["nome"]] = n


def scrivi_bmd(destinazione, pagine, nota):
    """Writes the pages as a .bmd template with its note, one drawing element
    or field per line: the file stays readable and its diffs small."""
    def riga(e):
        return json.dumps(e, ensure_ascii=False, separators=(", ", ": "))

    parti = ["{", ' "_nota": %s,' % riga(nota), ' "pagine": [']
    for n, pagina in enumerate(pagine):
        d = pagina.json()
        parti.append('  {"larghezza": %s, "altezza": %s,' % (d["larghezza"], d["altezza"]))
        parti.append('   "disegno": [')
        parti.append(",\n".join("    " + riga(e) for e in d["disegno"]))
        parti.append('   ],')
        parti.append('   "campi": [')
        parti.append(",\n".join("    " + riga(e) for e in d["campi"]))
        parti.append('   ]}' + ("," if n < len(pagine) - 1 else ""))
    parti.append(" ]")
    parti.append("}")
    testo = "\n".join(x for x in parti if x != "") + "\n"
    json.loads(testo)
    with open(destinazione, "w", encoding="utf-8") as f:
        f.write(testo)


def main():
    radice = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    destinazione = sys.argv[1] if len(sys.argv) > 1 else os.path.join(radice, "data", "PEF", "LIQ.bmd")
    pagine = [pagina1(), pagina2(), pagina3(), pagina4(), pagina5(), pagina6(), pagina7()]
    controlla_nomi(pagine)
    scrivi_bmd(destinazione, pagine,
               "Template of the settlement form LIQ/1 - LIQ/2, written by tools/GeneraLIQbmd.py: "
               "change the script and run it again rather than editing this file.")


if __name__ == "__main__":
    main()
