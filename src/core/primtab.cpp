// The primitive table. One row per name; aliases are rows of their own with the same
// handler and counts. Grouped by subject; keep the columns aligned.
#include "core/primtab.h"

#include "core/logodata.h"
#include "core/plist.h"
#include "eval/coms.h"
#include "eval/error.h"
#include "prims/lists.h"
#include "prims/math.h"
#include "prims/print.h"
#include "prims/wrksp.h"
#include "prims/wrksp_list.h"
#include "reader/parse.h"

constexpr short T = TAIL_PRIORITY, M = MACRO_PRIORITY, P = PREFIX_PRIORITY;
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
    // -- arithmetic, comparison and property lists -----------------------------------------
    {"*",                1,  1,  1, 5, lmul},
    {"product",          0,  2, -1, P, lmul},
    {"+",                1,  1,  1, 4, ladd},
    {"sum",              0,  2, -1, P, ladd},
    {"-",                1,  1,  1, 4, lsub},
    {"--",               1,  1,  1, 6, lsub},
    {"difference",       2,  2,  2, P, lsub},
    {"minus",            1,  1,  1, P, lsub},
    {"/",                1,  1,  1, 5, ldivide},
    {"quotient",         1,  2,  2, P, ldivide},
    {"remainder",        2,  2,  2, P, lremainder},
    {"int",              1,  1,  1, P, linteg},
    {"round",            1,  1,  1, P, lround},
    {"sqrt",             1,  1,  1, P, lsqrt},
    {"power",            2,  2,  2, P, lpower},
    {"exp",              1,  1,  1, P, lexp},
    {"log10",            1,  1,  1, P, llog10},
    {"ln",               1,  1,  1, P, lln},
    {"sin",              1,  1,  1, P, lsin},
    {"cos",              1,  1,  1, P, lcos},
    {"arctan",           1,  1,  2, P, latan},
    {"radsin",           1,  1,  1, P, lradsin},
    {"radcos",           1,  1,  1, P, lradcos},
    {"radarctan",        1,  1,  2, P, lradatan},
    {"bitand",           0,  2, -1, P, lbitand},
    {"bitor",            0,  2, -1, P, lbitor},
    {"bitxor",           0,  2, -1, P, lbitxor},
    {"bitnot",           1,  1,  1, P, lbitnot},
    {"ashift",           2,  2,  2, P, lashift},
    {"lshift",           2,  2,  2, P, llshift},
    {"random",           1,  1,  1, P, lrandom},
    {"rerandom",         0,  0,  1, P, lrerandom},
    {"<",                2,  2,  2, 3, llessp},
    {"=",                2,  2,  2, 3, lequalp},
    {">",                2,  2,  2, 3, lgreaterp},
    {"lessp",            2,  2,  2, P, llessp},
    {"greaterp",         2,  2,  2, P, lgreaterp},
    {"equalp",           2,  2,  2, P, lequalp},
    {"beforep",          2,  2,  2, P, lbeforep},
    {".eq",              2,  2,  2, P, l_eq},
    {"pprop",            3,  3,  3, P, lpprop},
    {"gprop",            2,  2,  2, P, lgprop},
    {"remprop",          2,  2,  2, P, lremprop},
    {"plist",            1,  1,  1, P, lplist},
    // -- procedures and workspace -------------------------------------------------------
    {"text",             1,  1,  1, P, ltext},
    {"fulltext",         1,  1,  1, P, lfulltext},
    {"copydef",          2,  2,  2, P, lcopydef},
    {"namep",            1,  1,  1, P, lnamep},
    {"procedurep",       1,  1,  1, P, lprocedurep},
    {"primitivep",       1,  1,  1, P, lprimitivep},
    {"definedp",         1,  1,  1, P, ldefinedp},
    {"macrop",           1,  1,  1, P, lmacrop},
    {"contents",         0,  0,  0, P, lcontents},
    {"buried",           0,  0,  0, P, lburied},
    {"procedures",       0,  0,  0, P, lprocedures},
    {"names",            0,  0,  0, P, lnames},
    {"plists",           0,  0,  0, P, lplists},
    {"po",               1,  1,  1, P, lpo},
    {"pot",              1,  1,  1, P, lpot},
    {"erase",            1,  1,  1, P, lerase},
    {"er",               1,  1,  1, P, lerase},
    {"bury",             1,  1,  1, P, lbury},
    {"unbury",           1,  1,  1, P, lunbury},
    {"trace",            1,  1,  1, P, ltrace},
    {"untrace",          1,  1,  1, P, luntrace},
    {"step",             1,  1,  1, P, lstep},
    {"unstep",           1,  1,  1, P, lunstep},
    {"edit",             O,  1,  1, P, ledit},
    {"ed",               O,  1,  1, P, ledit},
};

const size_t prims_count = sizeof(prims) / sizeof(prims[0]);
