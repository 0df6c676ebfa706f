// The staff record's checks, its confirmation and its field services.
#include "staff/GESAR.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/MSS.h"
#include "masks/Mask.h"
#include "platform/Sistema.h"
#include "staff/DataTesto.h"
#include "staff/GESARInterno.h"
#include "staff/RigheCaricate.h"

#include <QSet>

#include <array>

namespace GESAR {

using namespace interno;

// ===========================================================================
// Checks, confirmation and field services
// ===========================================================================

void ControlloCampo(Mask& m) {
    const QString attivo = campoAttivo(m);
    // Field names are matched without regard to case, as everywhere in the
    // mask: the cause field is spelled "CESS" by the project.
    if (attivo.compare(QLatin1String("CESS"), Qt::CaseInsensitive) == 0) {
        const QString v = testo(m, QStringLiteral("CESS")).trimmed();
        if (!v.isEmpty() && (v.size() != 1 || v.at(0) < QLatin1Char('A') || v.at(0) > QLatin1Char('G'))) {
            Libreria::SuonoSbagliato();
            m.ExitError = true;
        }
        return;
    }
    for (const char* nome : {"G1", "G2", "H2"}) {
        if (attivo.compare(QLatin1String(nome), Qt::CaseInsensitive) != 0) continue;
        const QString v = testo(m, QString::fromLatin1(nome)).trimmed();
        if (!v.isEmpty() && v != QLatin1String("X")) {
            Libreria::SuonoSbagliato();
            m.ExitError = true;
        }
        return;
    }
}

void ConfermaScheda(Mask& m) {
    if (m.Level() == 1) {
        if (servizi().StampaElencoGenerale) servizi().StampaElencoGenerale();
        else nonDisponibile();
        return;
    }
    if (!m.CheckMask()) return;
    ControlloScheda(m);
    if (m.ExitError) return;

    PreparaRigheLavoro(m);

    MaskData& d = m.Data();
    d.Clear();
    auto campo = [&](const char* nome) { return m.StrFast(QString::fromLatin1(nome)); };
    scriviDato(d, QStringLiteral("Kodip"), intero(m, QStringLiteral("KODIP")));
    scriviDato(d, QStringLiteral("Cognome"), testo(m, QStringLiteral("Cognome")));
    scriviDato(d, QStringLiteral("NomeX"), testo(m, QStringLiteral("Nome")));
    scriviDato(d, QStringLiteral("Nome"), testo(m, QStringLiteral("Cognome")).trimmed() + QLatin1Char(' ') + testo(m, QStringLiteral("Nome")));
    const std::pair<const char*, const char*> altri[] = {
        {"Sesso", "Sesso"}, {"DataNascita", "DataNascita"}, {"CittaNascita", "CittaNascita"},
        {"ProvNascita", "ProvNascita"}, {"CodFis", "CodFis"}, {"IndRes", "IndirizzoResidenza"},
        {"CitRes", "CittaResidenza"}, {"ProvRes", "ProvinciaResidenza"}, {"Qualifica", "Qualifica"},
        {"Livello", "Livello"}, {"Pagamento", "Pagamento"}, {"NumeroConto", "NumeroConto"},
        {"CAP", "CAPResidenza"}, {"CESS", "CESS"}, {"CESS1", "CESS1"}, {"G1", "G1"}, {"G2", "G2"},
        {"H2", "H2"}, {"H3", "H3"}, {"H4", "H4"}, {"ANZ", "Anni"},
    };
    for (const auto& [membro, nome] : altri) scriviDato(d, QString::fromLatin1(membro), campo(nome));

    if (servizi().ApriMascheraFiglia) servizi().ApriMascheraFiglia(m, 2);
    else nonDisponibile();
}

void ControlloScheda(Mask& m) {
    // 1. The pay level must belong to the qualification's area. Teachers'
    // levels 6 and 7 count as 7, as the areas 1, 2 and I do; area 4 takes
    // levels 3 and 5 as well.
    const QString livello = testo(m, QStringLiteral("Livello"));
    QString l = livello.left(1);
    if (l == QLatin1String("6")) l = QStringLiteral("7");
    QString a;
    {
        auto rs = Ambiente::Corrente().DBUtente().OpenRecordset(QStringLiteral("SELECT Area FROM XTabQual WHERE StCode1 = ?"),
                                                 {testo(m, QStringLiteral("Qualifica"))});
        // A qualification the table does not hold has no area: any level
        // then fails the check, which asks for the qualification.
        if (!rs->Eof()) a = rs->Testo(QStringLiteral("Area"));
    }
    if (a == QLatin1String("1") || a == QLatin1String("2") || a == QLatin1String("I")) a = QStringLiteral("7");
    if (a == QLatin1String("4") && (l == QLatin1String("3") || l == QLatin1String("5"))) l = QStringLiteral("4");
    if (l.trimmed() != a.trimmed()) {
        m.DisplayError(9, QVariant(true));
        m.ExitError = true;
        const int pagina = paginaDi(m, QStringLiteral("Qualifica"));
        if (pagina > 0 && pagina != m.Page()) m.SetPage(pagina);
        m.SetActiveObj(QStringLiteral("strfield"), 1, QVariant(QStringLiteral("Qualifica")));
    }

    // 2. and 3. The grids, row by row; the first row in error stops them.
    int errore = 0, pagina = 0;
    QString cella;
    auto vuota = [&](const QString& nome) { return testo(m, nome).isEmpty(); };
    auto giorni = [&](const QString& dal, const QString& al) {
        return DataTesto::Giorni(DataTesto::Leggi(testo(m, dal)), DataTesto::Leggi(testo(m, al)));
    };
    for (int r = 1; r <= RigheServizi && errore == 0; ++r) {
        const QString s = Cella(u'M', r, 1), e = Cella(u'M', r, 2);
        if (vuota(s) && vuota(e)) {
            if (numero(m, Cella(u'M', r, 3)) != 0 || !testo(m, Cella(u'M', r, 4)).trimmed().isEmpty()) errore = 7;
        } else if (vuota(s) || vuota(e)) {
            errore = 5;
        } else if (!DataTesto::Leggi(testo(m, s)).isValid() || !DataTesto::Leggi(testo(m, e)).isValid() || giorni(s, e) < 0) {
            errore = 5;
        }
        if (errore != 0) {
            pagina = 2 + (r - 1) / 15;
            cella = s;
        }
    }
    for (int r = 1; r <= RigheAssenze && errore == 0; ++r) {
        const QString s = Cella(u'A', r, 1), e = Cella(u'A', r, 2);
        if (vuota(s) && vuota(e)) {
            if (!testo(m, Cella(u'A', r, 4)).isEmpty()) errore = 7;
        } else if (vuota(s)) {
            errore = 5;
        } else if (!vuota(e)) {
            if (!DataTesto::Leggi(testo(m, s)).isValid() || !DataTesto::Leggi(testo(m, e)).isValid()) errore = 5;
            else if (giorni(s, e) < 0) errore = 6;
        }
        if (errore != 0) {
            pagina = 6 + (r - 1) / 15;
            cella = s;
        }
    }
    if (errore != 0) {
        m.SetPage(pagina);
        DisegnaPagina(m);
        m.DisplayError(errore, QVariant(true));
        m.ExitError = true;
        Libreria::SuonoSbagliato();
        m.SetActiveObj(QStringLiteral("strfield"), 0, QVariant(cella));
        return;
    }

    // 5. The fund's adhesion needs both its dates.
    if (testo(m, QStringLiteral("H2")) == QLatin1String("X") &&
        (testo(m, QStringLiteral("H3")).isEmpty() || testo(m, QStringLiteral("H4")).isEmpty())) {
        // The page that holds the fund's fields.
        const int paginaFondo = paginaDi(m, QStringLiteral("H2"));
        if (paginaFondo > 0) m.SetPage(paginaFondo);
        DisegnaPagina(m);
        MSS::MsgError(QStringLiteral("Completare i dati del Fondo Espero"));
        m.ExitError = true;
        m.SetActiveObj(QStringLiteral("strfield"), 0, QVariant(QStringLiteral("H2")));
    }
}

void ControlloCodiceFiscale(const QString& codice, bool& errato) {
    errato = false;
    if (codice.trimmed().isEmpty()) return;
    if (codice.size() != 16) {
        errato = true;
        return;
    }
    // Positions of digits; in a code given to a second person with the same
    // data (omocodia) any of them may hold the letter that stands for it.
    static const QString kOmocodia = QStringLiteral("LMNPQRSTUV");
    static const QSet<int> kCifre{7, 8, 10, 11, 13, 14, 15};
    auto lettera = [](QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); };
    auto cifra = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    for (int i = 1; i <= 16; ++i) {
        const QChar c = codice.at(i - 1);
        const bool buono = kCifre.contains(i) ? (cifra(c) || kOmocodia.contains(c)) : lettera(c);
        if (!buono) {
            errato = true;
            return;
        }
    }
    // The published tables: the value of a character at an odd position
    // (digits and letters share their values: 0 and A, 1 and B, ...).
    static constexpr std::array<int, 26> kDispari{1, 0, 5, 7, 9, 13, 15, 17, 19, 21, 2, 4, 18,
                                                   20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
    int somma = 0;
    for (int i = 1; i <= 15; ++i) {
        const QChar c = codice.at(i - 1);
        const int indice = cifra(c) ? c.unicode() - '0' : c.unicode() - 'A';
        somma += (i % 2 == 1) ? kDispari[static_cast<size_t>(indice)] : indice;
    }
    if (codice.at(15).unicode() != 65 + somma % 26) errato = true;
}

void VerificaCodFis(Mask& m) {
    bool errato = false;
    ControlloCodiceFiscale(testo(m, QStringLiteral("CodFis")), errato);
    if (errato) {
        m.DisplayError(8, QVariant(true));
        m.ExitError = true;
    }
}

void NuovaScheda(Mask& m) {
    if (Ambiente::Corrente().AnagraficaCondivisa) {
        Libreria::SuonoBuz();
        return;
    }
    m.SetLevel(2);
    StatoCorrente& s = Corrente();
    // The code proposed to the operator; the save takes the code afresh.
    s.KodipCorrente = static_cast<int>(Dao::InteroDi(Ambiente::Corrente().DBUtente().Scalare(QStringLiteral("SELECT MAX(Codice) FROM Anagrafe")))) + 1;
    s.DescrizioneCorrente = kNuovaScheda;
    s.NuovaScheda = true;
    // Nothing of a record loaded before stays behind the new one's lines.
    RigheCaricate::Di(m).Dimentica();
    m.SetStrFast(QStringLiteral("Codice"), kNuovaScheda);
    prefissoTitoliPagine(m, kNuovaScheda, 0);
}

void ImpostaCampi(Mask& m) {
    if (MaskStrText* t = m.StrText(QStringLiteral("KODIP"))) t->SetVisible(false);
    if (!Ambiente::Corrente().AnagraficaCondivisa) return;
    for (const char* nome : {"Cognome", "Nome", "Sesso", "DataNascita", "CittaNascita", "ProvNascita", "CodFis",
                             "IndirizzoResidenza", "CittaResidenza", "ProvinciaResidenza", "CAPResidenza", "Qualifica",
                             "Livello", "Pagamento", "NumeroConto"}) {
        if (MaskStrText* t = m.StrText(QString::fromLatin1(nome))) t->SetEditable(false);
    }
}

void DisegnaCorniceScheda(Mask& m) { disegna(m, 1, 5, 440, 37, 10); }

void AdattaCampi(Mask&) {
    // The grid pages' text boxes are drawn at their height by the mask
    // project itself: nothing is left to adjust at run time.
}

void DisegnaPagina(Mask& m) {
    const int p = m.Page();
    if (p == 1) {
        DisegnaCorniceScheda(m);
        disegna(m, 1, 45, 680, 160, 6);
        if (Ambiente::Corrente().AnagraficaCondivisa) disegna(m, 472, 9, 680, 43, 10);
        disegna(m, 1, 165, 680, 285, 6);
        disegna(m, 1, 290, 680, 340, 6);
    } else if (p >= 2 && p <= 5) {
        disegna(m, 5, 5, 790, 425, 10);
        AdattaCampi(m);
    } else if (p == 6 || p == 7) {
        disegna(m, 5, 5, 680, 35, 10);
        disegna(m, 5, 36, 680, 425, 10);
    } else if (p == 8) {
        disegna(m, 5, 5, 680, 120, 10);
        disegna(m, 5, 130, 680, 260, 10);
        disegna(m, 5, 270, 680, 380, 10);
    }
}

}  // namespace GESAR
