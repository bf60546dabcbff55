// The primitive table. One row per name; aliases are rows of their own with the same
// handler and counts. Grouped by subject; keep the columns aligned.
#include "core/primtab.h"

#include "core/logodata.h"
#include "core/plist.h"
#include "eval/coms.h"
#include "eval/error.h"
#include "prims/lists.h"
#include "prims/math.h"
#include "prims/files.h"
#include "prims/print.h"
#include "prims/term.h"
#include "prims/wrksp.h"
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
<<<<<<< HEAD
    // -- files, streams, directories and the text screen -----------------------------------
    {"openread",         1,  1,  1, P, lopenread},
    {"openwrite",        1,  1,  1, P, lopenwrite},
    {"openappend",       1,  1,  1, P, lopenappend},
    {"openupdate",       1,  1,  1, P, lopenupdate},
    {"close",            1,  1,  1, P, lclose},
    {"allopen",          0,  0,  0, P, lallopen},
    {"setread",          1,  1,  1, P, lsetread},
    {"setwrite",         1,  1,  1, P, lsetwrite},
    {"reader",           0,  0,  0, P, lreader},
    {"writer",           0,  0,  0, P, lwriter},
    {"readlist",         0,  0,  0, P, lreadlist},
    {"rl",               0,  0,  0, P, lreadlist},
    {"readword",         0,  0,  0, P, lreadword},
    {"rw",               0,  0,  0, P, lreadword},
    {"readchar",         0,  0,  0, P, lreadchar},
    {"rc",               0,  0,  0, P, lreadchar},
    {"readchars",        1,  1,  1, P, lreadchars},
    {"rcs",              1,  1,  1, P, lreadchars},
    {"eofp",             0,  0,  0, P, leofp},
    {"keyp",             0,  0,  0, P, lkeyp},
    {"readpos",          0,  0,  0, P, lreadpos},
    {"writepos",         0,  0,  0, P, lwritepos},
    {"setreadpos",       1,  1,  1, P, lsetreadpos},
    {"setwritepos",      1,  1,  1, P, lsetwritepos},
    {"erasefile",        1,  1,  1, P, lerasefile},
    {"erf",              1,  1,  1, P, lerasefile},
    {"dribble",          1,  1,  1, P, ldribble},
    {"nodribble",        0,  0,  0, P, lnodribble},
    {"load",             1,  1,  1, P, lload},
    {"chdir",            1,  1,  1, P, lpushdir},
    {"popdir",           0,  0,  0, P, lpopdir},
    {"mkdir",            1,  1,  1, P, lmkdir},
    {"rmdir",            1,  1,  1, P, lrmdir},
    {"dir",              0,  0,  0, P, ldir},
    {"cleartext",        0,  0,  0, P, lcleartext},
    {"ct",               0,  0,  0, P, lcleartext},
    {"setcursor",        1,  1,  1, P, lsetcursor},
    {"setmargins",       1,  1,  1, P, lsetmargins},
    {"standout",         1,  1,  1, P, lstandout},
    {"cursor",           0,  0,  0, P, lcursor},
=======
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
>>>>>>> main
};

const size_t prims_count = sizeof(prims) / sizeof(prims[0]);
