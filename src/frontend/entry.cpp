// The desktop program's process entry.
#include "frontend/main.h"

int main(int argc, char **argv) { return WINMAIN(argc, argv); }
