// The primitive table. One row per name; aliases are rows of their own with the same
// handler and counts. Grouped by subject; keep the columns aligned.
#include "core/primtab.h"

#include "core/logodata.h"
#include "eval/coms.h"
#include "eval/error.h"
#include "host/hostprims.h"
#include "prims/lists.h"
#include "prims/math.h"
#include "prims/print.h"
#include "prims/wrksp.h"
#include "reader/parse.h"

// Supplies the evaluator's built-in words as a constant array that ties each name to its input
// counts, a priority and a handler. The priority reflects what the handler does: M rows return an
// instruction list or a continuation for eval.cpp to run, and T rows leave the enclosing procedure
// through `stopping_flag`. eval.cpp also compares some handlers by address, such as `lmake`,
// `llocal` and `lif`, so pointing a row at a wrapper changes how that word is run.
constexpr short T = TAIL_PRIORITY, M = MACRO_PRIORITY, P = PREFIX_PRIORITY;
// S fills all three count columns of a special form, and its negative default makes `apply` refuse
// the word. O belongs in the minimum column only; it is a marker, which is why it may exceed the
// row's maximum of 1.
constexpr short S = SPECIAL_FORM, O = OK_NO_ARG;

const prim_row prims[] = {
    // name             min def max pri  handler
    // -- words --------------------------------------------------------------------------
    {"lowercase",        1,  1,  1, P, llowercase},
    {"uppercase",        1,  1,  1, P, luppercase},
    // -- reader -------------------------------------------------------------------------
    {"parse",            1,  1,  1, P, lparse},
    {"runparse",         1,  1,  1, P, lrunparse},
    // -- printer ------------------------------------------------------------------------
    {"print",            0,  1, -1, P, lprint},
    {"pr",               0,  1, -1, P, lprint},
    {"show",             0,  1, -1, P, lshow},
    {"type",             0,  1, -1, P, ltype},
    // -- errors and pausing --------------------------------------------------------------
    {"error",            0,  0,  0, P, lerror},
    {"halt",             0,  0,  0, P, lhalt},
    {"pause",            0,  0,  0, P, lpause},
    {"continue",         O,  1,  1, P, lcontinue},
    {"co",               O,  1,  1, P, lcontinue},
    {"yield",            0,  0,  0, P, lyield},
    {"noyield",          0,  0,  0, P, lnoyield},
    // -- control ------------------------------------------------------------------------
    {"output",           1,  1,  1, T, loutput},
    {"op",               1,  1,  1, T, loutput},
    {".maybeoutput",     1,  1,  1, T, loutput},
    {"stop",             0,  0,  0, T, lstop},
    {"throw",            1,  1,  2, P, lthrow},
    {"catch",            2,  2,  2, M, lcatch},
    {"if",               2,  2,  3, M, lif},
    {"ifelse",           3,  3,  3, M, lifelse},
    {"test",             1,  1,  1, P, ltest},
    {"iftrue",           1,  1,  1, M, liftrue},
    {"ift",              1,  1,  1, M, liftrue},
    {"iffalse",          1,  1,  1, M, liffalse},
    {"iff",              1,  1,  1, M, liffalse},
    {"not",              1,  1,  1, P, lnot},
    {"and",              0,  2, -1, P, land},
    {"or",               0,  2, -1, P, lor},
    {"run",              1,  1,  1, M, lrun},
    {"runresult",        1,  1,  1, M, lrunresult},
    {"repeat",           2,  2,  2, M, lrepeat},
    {"forever",          1,  1,  1, M, lforever},
    {"repcount",         0,  0,  0, P, lrepcount},
    {"bye",              0,  0,  0, P, lbye},
    {"time",             0,  0,  0, P, ltime},
    {"wait",             1,  1,  1, P, lwait},
    {"shell",            1,  1,  2, P, lshell},
    {"apply",            2,  2,  2, M, lapply},
    {"?",                0,  0,  1, P, lqm},
    // -- procedures and variables ---------------------------------------------------------
    {"to",               S,  S,  S, P, lto},
    {".macro",           S,  S,  S, P, lmacro},
    {"define",           2,  2,  2, P, ldefine},
    {".defmacro",        2,  2,  2, P, ldefmacro},
    {"make",             2,  2,  2, P, lmake},
    {"local",            1,  1, -1, P, llocal},
    {"thing",            1,  1,  1, P, lthing},
    // -- desktop program: status window, mci, peek and poke ---------------------------
    {"mci",              1,  1,  1, P, lmci},
    {"nostatus",         0,  0,  0, P, lnostatus},
    {"peek",             2,  2,  2, P, lpeek},
    {"poke",             3,  3,  3, P, lpoke},
    {"status",           0,  0,  0, P, lstatus},
};

// Computed from the array, so an added row is counted without an end marker. The header's extern
// declarations give both constants external linkage.
const size_t prims_count = sizeof(prims) / sizeof(prims[0]);
