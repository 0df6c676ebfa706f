// The liq executable: the start-up road of the frame with the program's
// wiring of its features.
#include "app/Cablaggio.h"
#include "frame/Library.h"

int main(int argc, char** argv) { return Library::Main(argc, argv, Cablaggio::Programma()); }
