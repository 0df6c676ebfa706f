// The liq executable.
#include "frame/Library.h"

int main(int argc, char** argv) { return Library::Main(argc, argv); }
