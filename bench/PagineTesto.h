// The floor of a printed list: the same rows on the same number of A4
// pages, each row's texts drawn as plain text in bordered cells with Qt's
// PDF writer (the same fonts embedded), with no layout engine, template
// or table fitting. What a printed list costs beyond it is the price of
// the program's own layout.
#pragma once

#include "BancoComune.h"
#include "platform/Sistema.h"

#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace PagineTesto {

// Draws `righe` on `pagine` pages into `percorso`; gives the seconds taken.
inline double Disegna(const QString& percorso, const std::vector<QStringList>& righe, int pagine) {
    const auto inizio = std::chrono::steady_clock::now();
    // The C library tuned for the writer's page buffers, as the program's
    // prints are.
    const Sistema::MemoriaStampa memoria;
    QPdfWriter writer(percorso);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    QFont font(QStringLiteral("Liberation Serif"));
    font.setPointSizeF(9);
    p.setFont(font);
    const int perPagina = std::max<int>(1, static_cast<int>((righe.size() + static_cast<size_t>(std::max(1, pagine)) - 1) /
                                                           static_cast<size_t>(std::max(1, pagine))));
    const double x0 = 40, larghezza = 515, altezza = 15;
    for (size_t i = 0; i < righe.size(); ++i) {
        const int suPagina = static_cast<int>(i % static_cast<size_t>(perPagina));
        if (i > 0 && suPagina == 0) writer.newPage();
        const double y = 150 + altezza * suPagina;
        const QStringList& celle = righe[i];
        const double w = larghezza / std::max<qsizetype>(1, celle.size());
        for (qsizetype c = 0; c < celle.size(); ++c) {
            const QRectF r(x0 + w * static_cast<double>(c), y, w, altezza);
            p.drawRect(r);
            p.drawText(r.adjusted(3, 3, -3, -3), Qt::AlignLeft | Qt::AlignTop, celle[c]);
        }
    }
    p.end();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
}

// Pages of a PDF the writer made: its page objects.
inline int PagineDelPdf(const QString& percorso) {
    QFile f(percorso);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray b = f.readAll();
    return static_cast<int>(b.count("/Type /Page") - b.count("/Type /Pages"));
}

// The memory figures (BancoComune), as the printing benchmarks name them.
using BancoComune::AzzeraPicco;
using BancoComune::InUsoMB;
using BancoComune::PiccoDelPasso;
using BancoComune::PiccoMB;

// The main of a benchmark program that prints: fonts and the PDF writer
// need the GUI application (offscreen unless told otherwise). `fine` runs
// after the benchmarks, while the application still lives.
inline int EseguiConGui(int argc, char** argv, const std::function<void()>& fine = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (fine) fine();
    return 0;
}

}  // namespace PagineTesto
