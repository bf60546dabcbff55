// Text-screen primitives: the console is the Commander's output (or a terminal), so
// "cleartext" empties it and the cursor and margin words are accepted without effect.
#pragma once

#include "core/mem.h"

NODE lcleartext(NODE args);
NODE lsetcursor(NODE args);
NODE lsetmargins(NODE args);
NODE lstandout(NODE args);
NODE lcursor(NODE args);
