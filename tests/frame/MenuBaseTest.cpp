// The menu's dispatch as a table: what each function asks for in each state
// of the run, and the remap of the mask codes.
#include "frame/Ambiente.h"
#include "frame/Desktop.h"
#include "frame/MenuBase.h"

#include <gtest/gtest.h>

namespace {

using A = MenuBase::Azione;

struct Stato {
    bool rete = false;        // ReteV2
    bool condivisa = false;   // AnagraficaCondivisa
    bool cartellaCondivisa = false;   // ModoReteCondivisa
    bool scrittura = true;    // DirittoA0
    bool amministratore = true;   // DirittoA00
};

struct Caso {
    const char* nome;
    int funzione;
    int maschera;
    Stato stato;
    A azione;
    int codice;   // the mask code opened (ApriMaschera only)
};

const Caso kCasi[] = {
    // The buttons of the page, with and without a shared staff registry.
    {"1 condivisa", 1, 1, {.condivisa = true}, A::ApriMaschera, 31},
    {"1 propria", 1, 1, {}, A::ApriMaschera, 32},
    {"3", 3, 3, {}, A::ApriMaschera, 3},
    {"4 condivisa", 4, 6, {.condivisa = true}, A::ApriMaschera, 6},
    {"4 propria", 4, 6, {}, A::ApriMaschera, 13},
    {"5 condivisa", 5, 12, {.condivisa = true}, A::ApriMaschera, 12},
    {"5 propria", 5, 12, {}, A::ApriMaschera, 12},
    {"5 dall'entry con 5", 5, 5, {}, A::ApriMaschera, 12},
    {"5 dall'entry con 5, condivisa", 5, 5, {.condivisa = true}, A::ApriMaschera, 5},
    {"6", 6, 16, {}, A::ApriMaschera, 16},
    {"8", 8, 10, {}, A::ApriMaschera, 10},
    {"9", 9, 17, {}, A::ApriMaschera, 17},
    {"10", 10, 29, {}, A::ApriMaschera, 29},
    // End of work, under both numbers and in both kinds of run.
    {"11", 11, 9, {}, A::FineLavoro, 0},
    {"47", 47, 0, {}, A::FineLavoro, 0},
    {"11 server", 11, 9, {.rete = true}, A::FineLavoroRete, 0},
    {"47 server", 47, 0, {.rete = true}, A::FineLavoroRete, 0},
    // Backup: refused with a shared registry or without the write right.
    {"7", 7, 10, {}, A::Backup, 0},
    {"7 condivisa", 7, 10, {.condivisa = true}, A::Rifiuto, 0},
    {"7 sola lettura", 7, 10, {.scrittura = false}, A::Rifiuto, 0},
    // On the server and the shared folder: backed up by those with the
    // right, the others told why not.
    {"7 server", 7, 10, {.rete = true, .condivisa = true}, A::Backup, 0},
    {"7 server sola lettura", 7, 10, {.rete = true, .condivisa = true, .scrittura = false}, A::NonAutorizzato, 0},
    {"7 cartella condivisa", 7, 10, {.condivisa = true, .cartellaCondivisa = true}, A::Backup, 0},
    // Table browser: administrators only.
    {"96", 96, 0, {}, A::TableBrowser, 0},
    {"96 utente", 96, 0, {.amministratore = false}, A::Rifiuto, 0},
    {"95", 95, 0, {}, A::NotaPDF, 0},
    {"2", 2, 13, {}, A::PaginaServizio, 0},
    // User functions: 21 only in the modes with users of their own (the
    // server and the shared folder); elsewhere like any other number (with
    // no mask code it opens nothing).
    {"21 server", 21, 0, {.rete = true}, A::FunzioniUtenti, 0},
    {"21 cartella condivisa", 21, 0, {.cartellaCondivisa = true}, A::FunzioniUtenti, 0},
    {"21", 21, 0, {}, A::ApriMaschera, 0},
    {"22", 22, 0, {}, A::FunzioniUtenti, 0},
    {"23", 23, 0, {}, A::FunzioniUtenti, 0},
};

TEST(MenuBaseTest, DispatchTable) {
    for (const Caso& c : kCasi) {
        Ambiente env(QStringLiteral("/nessuna/radice"));
        env.ReteV2 = c.stato.rete;
        env.AnagraficaCondivisa = c.stato.condivisa;
        env.ModoReteCondivisa = c.stato.cartellaCondivisa;
        env.DirittoA0 = c.stato.scrittura;
        env.DirittoA00 = c.stato.amministratore;
        const MenuBase::Instradamento r = MenuBase::Instrada(c.funzione, c.maschera, env);
        EXPECT_EQ(r.azione, c.azione) << c.nome;
        if (c.azione == A::ApriMaschera) {
            EXPECT_EQ(r.codiceMaschera, c.codice) << c.nome;
        }
    }
}

TEST(MenuBaseTest, RemapOrder) {
    // 1 becomes 31 first, and 31 then 32 only with the program's own registry.
    EXPECT_EQ(MenuBase::RimappaCodice(1, false), 32);
    EXPECT_EQ(MenuBase::RimappaCodice(31, false), 32);
    EXPECT_EQ(MenuBase::RimappaCodice(31, true), 31);
    EXPECT_EQ(MenuBase::RimappaCodice(6, false), 13);
    EXPECT_EQ(MenuBase::RimappaCodice(13, false), 13);
    EXPECT_EQ(MenuBase::RimappaCodice(0, false), 0);
    EXPECT_EQ(MenuBase::TestoModo("A"), "LIQ/1 sviluppato con il CCNL 2008/2009");
    EXPECT_EQ(MenuBase::TestoModo("B"), "LIQ a conguaglio: modulo L.I.Q./2");
}

TEST(MenuBaseTest, MainWindowSizeRule) {
    // Only a screen larger than the window gets the window at its size.
    EXPECT_FALSE(Desktop::FinestraNormale({1024, 768}));
    EXPECT_TRUE(Desktop::FinestraNormale({1025, 720}));
    EXPECT_FALSE(Desktop::FinestraNormale({1280, 719}));
}

}  // namespace
