// Arithmetic and comparison: number recognition for inputs (`numeric_arg`), word
// comparison (`compare_node`), structural equality (`equalp_help`), truth values (`torf`),
// and the arithmetic primitives.
#pragma once

#include "core/mem.h"

NODE numeric_arg(NODE args);
int compare_numnodes(NODE a, NODE b);
// 0 equal, negative/positive by order, -9999 when either is not a word.
int compare_node(NODE a, NODE b, bool ignorecase);
bool equalp_help(NODE a, NODE b, bool ignorecase);
NODE torf(bool cond);
// True when the variable "caseignoredp" currently says "true".
bool caseignored();
