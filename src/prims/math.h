// Arithmetic and comparison: numeric inputs (`numeric_arg`), the arithmetic engine behind
// every numeric primitive, random numbers, word comparison (`compare_node`), structural
// equality (`equalp_help`), truth values (`torf`) and the comparison primitives.
#pragma once

#include <cstdint>

#include "core/mem.h"

extern const FLONUM degrad; // pi/180: degrees times degrad give radians
// Sine and cosine of an angle in degrees, exact at the multiples of 90 and at 30 and 60.
FLONUM degree_sin(FLONUM x);
FLONUM degree_cos(FLONUM x);

// The first input as a number node (an "erract" replacement loop on bad input); the
// number also replaces the input in the list. Unbound while an error is pending.
NODE numeric_arg(NODE args);
// -1, 0 or 1 as the first number is smaller, equal or larger.
int compare_numnodes(NODE a, NODE b);
// 0 equal, negative/positive by order, -9999 when either is not a word.
int compare_node(NODE a, NODE b, bool ignorecase);
bool equalp_help(NODE a, NODE b, bool ignorecase);
NODE torf(bool cond);
// True when the variable "caseignoredp" currently says "true".
bool caseignored();

// Seeds the generator behind "random" (the program starts seeded with 1).
void seed_random(uint32_t seed);

// For the evaluator: the value of a two-input arithmetic or comparison primitive on two
// integers without its input list; false when `handler` is not one it knows.
bool int_pair_shortcut(logofunc handler, FIXNUM a, FIXNUM b, NODE &result);

NODE ladd(NODE args);
NODE lsub(NODE args);
NODE lmul(NODE args);
NODE ldivide(NODE args);
NODE lremainder(NODE args);
NODE lbitand(NODE args);
NODE lbitor(NODE args);
NODE lbitxor(NODE args);
NODE lbitnot(NODE args);
NODE lashift(NODE args);
NODE llshift(NODE args);
NODE lsin(NODE args);
NODE lcos(NODE args);
NODE latan(NODE args);
NODE lradsin(NODE args);
NODE lradcos(NODE args);
NODE lradatan(NODE args);
NODE lsqrt(NODE args);
NODE lexp(NODE args);
NODE llog10(NODE args);
NODE lln(NODE args);
NODE lpower(NODE args);
NODE linteg(NODE args);
NODE lround(NODE args);
NODE lrandom(NODE args);
NODE lrerandom(NODE args);
NODE llessp(NODE args);
NODE lgreaterp(NODE args);
NODE lequalp(NODE args);
NODE lbeforep(NODE args);
NODE l_eq(NODE args);
