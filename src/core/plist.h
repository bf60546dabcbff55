// Property lists: named values attached to a word's object record, shared by every
// spelling of the word. A property list is a flat list name value name value ..., newest
// pair first; names compare as words, ignoring case while "caseignoredp" is "true".
#pragma once

#include "core/mem.h"

// The cell of `plist` holding the name that matches `name`, or with `before` set the cell
// holding the previous pair's name (NIL when the match is the first pair). NIL when no
// name matches. Only name positions are looked at.
NODE getprop(NODE plist, NODE name, bool before);

NODE lpprop(NODE args);
NODE lgprop(NODE args);
NODE lremprop(NODE args);
NODE lplist(NODE args);
