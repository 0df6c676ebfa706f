/*
 * Prints a transmission file through the "PrintFile.pef" template: StampaFileASCII opens and
 * starts the template, reads the file record by record and hands each staff record to
 * StampaPercipiente and each period record to StampaRigoImporti. Both printers set XS(21) to one
 * line and then print section "corpo", so each printed line overwrites the variable the previous
 * one used. The template must be opened and started before any section is printed, and EndPef
 * closes the print once the file is read.
 */
#include "forms/PrintFileASCII.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/variabili.h"
#include "platform/MotorePEF.h"

#include <QFile>

namespace PrintFileASCII {

namespace {

// The characters of the record at the positions given (from 1); a record
// too short gives what it has.
QString campo(const QString& record, int da, int a) { return record.mid(da - 1, a - da + 1); }

// Prints a section of the template opened by StampaFileASCII through the current print engine.
void stampa(const QString& sezione) { Libreria::MotoreCorrente().PrintMod(sezione); }

}  // namespace

void StampaFileASCII(const QString& percorso) {
    // A template that cannot be opened ends the call without reading the file.
    if (!Libreria::ApriPEF(Ambiente::Corrente().CartellaPEF + QStringLiteral("PrintFile.pef"))) return;
    Libreria::VariabiliStampaCorrenti()->SetXS(11, QStringLiteral("File da trasmettere: ") + percorso);
    Libreria::AvviaStampaPEF();

    QFile file(percorso);
    // The print has already been started when an unreadable file raises, naming the path and the
    // system's reason.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Impossibile leggere il file %1: %2").arg(percorso, file.errorString()).toStdString());
    bool primo = true;
    while (!file.atEnd()) {
        // The file is single-byte text, one record a line ending CR LF.
        QString record = QString::fromLatin1(file.readLine());
        while (record.endsWith(QLatin1Char('\n')) || record.endsWith(QLatin1Char('\r'))) record.chop(1);
        // `primo` puts the "interlinea" space only between staff blocks, never above the first
        // one.
        if (record.startsWith(QLatin1Char('2'))) {
            if (!primo) stampa(QStringLiteral("interlinea"));
            StampaPercipiente(record);
            primo = false;
        } else if (record.startsWith(QLatin1Char('3'))) {
            StampaRigoImporti(record);
        }
    }
    file.close();
    Libreria::MotoreCorrente().EndPef();
}

void StampaPercipiente(const QString& record) {
    // The title is printed with an empty value, so its line reads " Dettaglio del percipiente: ".
    StampaCampo(QStringLiteral(" Dettaglio del percipiente"), QString());
    stampa(QStringLiteral("Interlinea"));
    const struct {
        const char* etichetta;
        int da, a;
    } campi[] = {
        {"   Codice meccanografico", 2, 11},
        {"   Codice fiscale della scuola", 12, 22},
        {"   Codice fiscale del dipendente", 40, 55},
        {"   Cognome del dipendente", 56, 81},
        {"   Nome del dipendente", 82, 107},
        {"   Indirizzo di residenza del dipendente", 108, 147},
        {"   Comune di residenza del dipendente", 148, 183},
        {"   CAP residenza del dipendente", 184, 188},
        {"   COP residenza del dipendente", 189, 192},
        {"   Codice qualifica", 193, 198},
        {"   Codice causa cessazione", 199, 201},
        {"   Tipologia rapporto di lavoro", 202, 202},
        {"   Tipo prestazione", 203, 203},
        {"   Data inizio rapporto di lavoro", 204, 211},
        {"   Data fine rapporto di lavoro", 212, 219},
        {"   Codice recupero", 221, 221},
        {"   Importo recupero", 222, 231},
        {"   Modalità di pagamento", 232, 232},
        {"   Codice IBAN", 233, 266},
        {"   Contratto Collaborazione Applicativa", 267, 267},
        {"   Codice Area SIDI", 268, 272},
    };
    // Positions count from 1 and are inclusive: 2 to 11 gives mid(1, 10), ten characters.
    for (const auto& c : campi) StampaCampo(QString::fromUtf8(c.etichetta), campo(record, c.da, c.a));
    stampa(QStringLiteral("TREK3"));
}

QString RigoImporti(const QString& record) {
    const QString b(QLatin1Char(' '));
    // A full record gives 95 characters. Positions 55 to 64, where the writer puts a zero amount,
    // are left out.
    return b.repeated(5) + campo(record, 2, 9) + b.repeated(4) + campo(record, 10, 17) + b.repeated(3) + campo(record, 18, 22) +
           b.repeated(4) + campo(record, 23, 23) + b.repeated(4) + campo(record, 24, 24) + b.repeated(4) + campo(record, 25, 34) +
           b.repeated(2) + campo(record, 35, 44) + b.repeated(2) + campo(record, 45, 54) + b.repeated(2) + campo(record, 65, 74) +
           b.repeated(2);
}

void StampaRigoImporti(const QString& record) {
    Libreria::VariabiliStampaCorrenti()->SetXS(21, RigoImporti(record));
    stampa(QStringLiteral("corpo"));
}

void StampaCampo(const QString& etichetta, const QString& valore) {
    Libreria::VariabiliStampaCorrenti()->SetXS(21, etichetta + QStringLiteral(": ") + valore);
    stampa(QStringLiteral("corpo"));
}

}  // namespace PrintFileASCII
