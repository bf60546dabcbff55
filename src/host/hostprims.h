// Primitives of the desktop program that reach the windows only through the Host:
// "status" and "nostatus" (the Status window), "mci" (media control, accepted and
// ignored), and "peek" and "poke", which offer no access to raw memory.
#pragma once

#include "core/mem.h"

NODE lstatus(NODE args);
NODE lnostatus(NODE args);
NODE lmci(NODE args);
NODE lpeek(NODE args);
NODE lpoke(NODE args);
