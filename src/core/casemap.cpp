// Unicode simple case mappings over the generated run tables (scripts/gen_casemap.py).
#include "core/casemap.h"

#include <algorithm>
#include <cstdint>

namespace {
struct CaseRun {
    uint32_t first;
    uint16_t count;
    uint8_t stride;
    int32_t delta;
};

#include "core/casemap_data.inc"

template <size_t N> lchar look_up(const CaseRun (&runs)[N], lchar c) {
    // The last run starting at or before c; quoted characters lie above every run.
    const CaseRun *r = std::upper_bound(runs, runs + N, c,
                                        [](lchar v, const CaseRun &run) { return v < run.first; });
    if (r == runs) return c;
    --r;
    const uint32_t off = c - r->first;
    if (off < uint32_t(r->count) * r->stride && off % r->stride == 0)
        return lchar(int32_t(c) + r->delta);
    return c;
}
} // namespace

lchar unicode_lower(lchar c) { return look_up(lower_runs, c); }
lchar unicode_upper(lchar c) { return look_up(upper_runs, c); }
lchar unicode_fold(lchar c) { return look_up(fold_runs, c); }
