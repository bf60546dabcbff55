// The primitive table: one row per primitive name, in one array, with its input counts
// (minimum, default, maximum; -1 maximum means no limit), its priority and its handler.
#pragma once

#include <cstddef>

#include "core/mem.h"

// Priorities: tail forms, macro-like, ordinary prefix, then the infix levels.
constexpr short TAIL_PRIORITY = 0, MACRO_PRIORITY = 1, PREFIX_PRIORITY = 2, COMPARE_PRIORITY = 3,
                SUM_PRIORITY = 4, PRODUCT_PRIORITY = 5, TIGHT_PRIORITY = 6;
// Minimum-input markers: a special form gets the rest of its line unevaluated; an
// optional input may be left out even without parentheses.
constexpr short SPECIAL_FORM = -1, OK_NO_ARG = 512;

struct prim_row {
    const char *name;
    short min_args, def_args, max_args, priority;
    logofunc handler;
};

extern const prim_row prims[];
extern const size_t prims_count;
