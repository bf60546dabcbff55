// The primitive table: one row per name, sane input counts, a handler on every row.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/primtab.h"

// The set's insert reports whether the name was new, so a second row with the same name fails here
// and is reported by name.
TEST(PrimitiveTable, NamesAreUniqueAndCountsAreSane) {
    std::set<std::string> names;
    for (size_t i = 0; i < prims_count; i++) {
        const prim_row &r = prims[i];
        EXPECT_TRUE(names.insert(r.name).second) << "duplicate " << r.name;
        EXPECT_NE(r.handler, nullptr) << r.name;
        // A special form carries the marker in both counts, so comparing them as numbers would
        // mean nothing.
        if (r.min_args == SPECIAL_FORM) {
            EXPECT_EQ(r.def_args, SPECIAL_FORM) << r.name;
            continue;
        }
        // OK_NO_ARG is a marker too and counts as zero inputs here.
        int min = r.min_args == OK_NO_ARG ? 0 : r.min_args;
        EXPECT_LE(min, r.def_args) << r.name;
        // A negative max_args is not compared.
        if (r.max_args >= 0) EXPECT_LE(r.def_args, r.max_args) << r.name;
        EXPECT_GE(r.priority, TAIL_PRIORITY) << r.name;
        EXPECT_LE(r.priority, TIGHT_PRIORITY) << r.name;
        for (const char *c = r.name; *c; c++)
            EXPECT_FALSE(*c >= 'A' && *c <= 'Z') << r.name;
    }
}
