// The canvas raster: lines, flood fill, rectangle fills, copies and stretches.
#include "graphics/bitmap.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace tessaly::graphics {

namespace {

using i64 = std::int64_t;

constexpr Pixel rgb_mask = 0x00ffffffu;

bool same_colour(Pixel a, Pixel b) { return ((a ^ b) & rgb_mask) == 0; }

Pixel apply_mode(Pixel under, LineMode mode, Pixel colour) {
    return mode == LineMode::Not ? (under ^ rgb_mask) : colour;
}

// Quotients of the line's rounding. Products of a step and a length need 128 bits only when
// a line is longer than 2^30 pixels; every other line keeps to 64-bit division.
i64 floor_div(__int128 num, i64 den, bool wide) {
    if (!wide) {
        const i64 nu = i64(num), q = nu / den;
        return q * den > nu ? q - 1 : q;
    }
    const __int128 q = num / den;
    return i64(q * den > num ? q - 1 : q);
}
i64 ceil_div(__int128 num, i64 den, bool wide) { return -floor_div(-num, den, wide); }

// The thin line as a sequence of n steps (the end point excluded): step i moves i along
// the major axis and round-half-up(i·m/n) along the minor one.
struct LinePath {
    i64 a0, b0; // start on the major and minor axes
    int sa, sb; // directions, ±1 (sb is 1 when the minor axis does not move)
    i64 n, m;   // major and minor lengths, n ≥ m ≥ 0, n > 0
    bool x_major;
    bool wide; // n > 2^30: products of a step and a length need 128 bits

    i64 minor_at(i64 i) const { return floor_div(__int128(2) * i * m + n, 2 * n, wide); }
    // 2·i·m + n − 2·n·k for the minor offset k of step i: the walk's remainder, in [0, 2n).
    i64 remainder_at(i64 i, i64 k) const {
        return i64(__int128(2) * i * m + n - __int128(2) * n * k);
    }
    // The first step whose minor offset is at least k (k in 1..m).
    i64 first_with_minor(i64 k) const { return ceil_div(__int128(2) * n * k - n, 2 * m, wide); }
};

// Steps i in [first, last] whose coordinate a0 + s·i lies within [lo, hi].
void clip_axis(i64 a0, int s, i64 lo, i64 hi, i64 &first, i64 &last) {
    i64 from = s > 0 ? lo - a0 : a0 - hi;
    i64 to = s > 0 ? hi - a0 : a0 - lo;
    first = std::max(first, from);
    last = std::min(last, to);
}

// Narrows [first, last] to the steps whose minor coordinate lies within [lo, hi]. The
// minor offset never decreases along the path, so the steps form one range.
void clip_minor(const LinePath &p, i64 lo, i64 hi, i64 &first, i64 &last) {
    if (first > last) return;
    const i64 kmin = p.sb > 0 ? lo - p.b0 : p.b0 - hi;
    const i64 kmax = p.sb > 0 ? hi - p.b0 : p.b0 - lo;
    if (kmin > p.m || kmax < 0 || kmin > kmax) {
        first = 1, last = 0;
        return;
    }
    if (kmin > 0) first = std::max(first, p.first_with_minor(kmin));
    if (kmax < p.m) last = std::min(last, p.first_with_minor(kmax + 1) - 1);
}

// The two raster modes of a thin line, on one pixel and on four in a row.
using Pixels4 = Pixel __attribute__((vector_size(16)));
struct Paint {
    Pixel colour;
    void operator()(Pixel &x) const { x = colour; }
    void four(Pixel *x) const {
        const Pixels4 v = {colour, colour, colour, colour};
        std::memcpy(x, &v, sizeof v);
    }
};
struct Invert {
    void operator()(Pixel &x) const { x ^= rgb_mask; }
    void four(Pixel *x) const {
        Pixels4 v;
        std::memcpy(&v, x, sizeof v);
        v ^= rgb_mask;
        std::memcpy(x, &v, sizeof v);
    }
};

// A thin line over its steps first..last, each of them on the raster (the caller clipped
// them exactly), walked in runs: when the minor axis moves on at most half the steps, the
// steps that keep it form runs along the major axis; otherwise the steps that move on both
// axes form diagonal runs, counted by i − minor(i), which rounds i·(n − m)/n half down. In
// both, run number k holds the steps i with floor((2·i·d + c) / 2n) = k, for d = m, c = n or
// d = n − m, c = n − 1, and an error term finds where each run ends. The walk is monotone on
// both axes, so the first and the last point span what changed.
Rect thin_line(Pixel *pixels, std::ptrdiff_t row, const LinePath &p, i64 first, i64 last,
               LineMode mode, Pixel colour) {
    const std::ptrdiff_t step_a = p.x_major ? p.sa : p.sa * row,
                         step_b = p.x_major ? p.sb * row : p.sb;
    // The last step of the whole line is half a step short of the end, offset m: it rounds
    // to m, or to m − 1 when the minor axis moves on more than half the steps.
    const i64 minor_first = first == 0 ? 0 : p.minor_at(first);
    const i64 minor_last = last == p.n - 1 ? p.m - (2 * p.m > p.n) : p.minor_at(last);
    auto point = [&](i64 i, i64 k) {
        const i64 a = p.a0 + p.sa * i, b = p.b0 + p.sb * k;
        return p.x_major ? std::pair<int, int>(int(a), int(b))
                         : std::pair<int, int>(int(b), int(a));
    };
    const std::pair<int, int> from = point(first, minor_first), to = point(last, minor_last);
    const int xf = from.first, yf = from.second, xl = to.first, yl = to.second;
    const Rect changed{std::min(xf, xl), std::min(yf, yl), std::max(xf, xl) + 1,
                       std::max(yf, yl) + 1};

    const bool axis_runs = 2 * p.m <= p.n;
    const i64 d = axis_runs ? p.m : p.n - p.m, c = axis_runs ? p.n : p.n - 1;
    // Pointer moves along a run, and from the end of a run to the start of the next.
    const std::ptrdiff_t along = axis_runs ? step_a : step_a + step_b;
    const std::ptrdiff_t across = axis_runs ? step_b : -step_b;
    const i64 k_first = axis_runs ? minor_first : first - minor_first;
    const i64 k_last = axis_runs ? minor_last : last - minor_last;
    const bool contiguous = along == 1 || along == -1;

    auto draw = [&](auto op) {
        // Any run: len pixels from px on, four at a time where it can.
        auto put = [&](Pixel *px, i64 len) {
            if (contiguous) {
                Pixel *x = along > 0 ? px : px - (len - 1);
                for (; len >= 4; len -= 4, x += 4)
                    op.four(x);
                for (; len > 0; --len, ++x)
                    op(*x);
            } else {
                for (; len >= 4; len -= 4, px += 4 * along) {
                    op(px[0]);
                    op(px[along]);
                    op(px[2 * along]);
                    op(px[3 * along]);
                }
                for (; len > 0; --len, px += along)
                    op(*px);
            }
        };
        Pixel *px = pixels + yf * row + xf;
        if (k_first == k_last) return put(px, last - first + 1);
        if (last - first < 32) {
            // Too short to pay for the divisions of the runs: one step at a time.
            for (i64 i = first, e = first == 0 ? p.n : p.remainder_at(first, minor_first);
                 i <= last; ++i) {
                op(*px);
                px += step_a;
                e += 2 * p.m;
                if (e >= 2 * p.n) {
                    e -= 2 * p.n;
                    px += step_b;
                }
            }
            return;
        }
        // s: the first step of run k_first + 1; t = s·2d − (2n·(k_first + 1) − c), in [0, 2d).
        const __int128 next = __int128(2) * p.n * (k_first + 1) - c;
        i64 i = ceil_div(next, 2 * d, p.wide);
        i64 t = i64(__int128(i) * (2 * d) - next);
        put(px, i - first);
        px += (i - first) * along + across;
        // The runs between the first and the last: q steps each, one more when the
        // remainder at their start is below r. Runs of up to six steps are unrolled.
        const i64 q = p.n / d, r = 2 * (p.n % d), full = 2 * d;
        auto runs = [&](auto qc) {
            const i64 qq = qc;
            const std::ptrdiff_t hop = qq * along + across;
            for (i64 j = k_last - k_first - 1; j > 0; --j) {
                const bool extra = t < r;
                if constexpr (std::is_same_v<decltype(qc), i64>) {
                    put(px, qq);
                } else {
                    [&]<std::size_t... U>(std::index_sequence<U...>) {
                        (op(px[i64(U) * along]), ...);
                    }
                    (std::make_index_sequence<std::size_t(qc())>{});
                }
                if (extra) op(px[qq * along]);
                px += extra ? hop + along : hop;
                i += extra ? qq + 1 : qq;
                t += extra ? full - r : -r;
            }
        };
        switch (q) {
        case 2: runs(std::integral_constant<i64, 2>{}); break;
        case 3: runs(std::integral_constant<i64, 3>{}); break;
        case 4: runs(std::integral_constant<i64, 4>{}); break;
        case 5: runs(std::integral_constant<i64, 5>{}); break;
        case 6: runs(std::integral_constant<i64, 6>{}); break;
        default: runs(q); break;
        }
        put(px, last + 1 - i);
    };
    if (mode == LineMode::Not)
        draw(Invert{});
    else
        draw(Paint{colour});
    return changed;
}

} // namespace

Rect Rect::intersected(const Rect &o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
           std::min(bottom, o.bottom)};
    return r.empty() ? Rect{} : r;
}

Rect Rect::united(const Rect &o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
            std::max(bottom, o.bottom)};
}

BitMap::BitMap(int width, int height, Pixel fill) {
    if (width <= 0 || height <= 0) return;
    width_ = width;
    height_ = height;
    fill_ = fill;
    // A raster larger than the default canvas is made at once, so that a size the memory
    // cannot hold fails here (std::bad_alloc), where the program can choose a smaller one.
    if (std::size_t(width) * std::size_t(height) > LAZY_PIXELS) materialize();
}

void BitMap::materialize() const {
    pixels_.assign(std::size_t(width_) * std::size_t(height_), fill_);
}

Rect BitMap::fill_rect(const Rect &r, Pixel colour) {
    Rect c = r.intersected(bounds());
    for (int y = c.top; y < c.bottom; ++y)
        std::fill(row(y) + c.left, row(y) + c.right, colour);
    return c;
}

Rect BitMap::line(int x1, int y1, int x2, int y2, int pen_width, LineMode mode, Pixel colour) {
    if (is_null() || (x1 == x2 && y1 == y2)) return {};
    pen_width = std::max(pen_width, 1);
    const i64 dx = i64(x2) - x1, dy = i64(y2) - y1;
    LinePath p;
    p.x_major = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const i64 da = p.x_major ? dx : dy, db = p.x_major ? dy : dx;
    p.a0 = p.x_major ? x1 : y1;
    p.b0 = p.x_major ? y1 : x1;
    p.sa = da < 0 ? -1 : 1;
    p.sb = db < 0 ? -1 : 1;
    p.n = da < 0 ? -da : da;
    p.m = db < 0 ? -db : db;
    p.wide = p.n > (i64(1) << 30);

    // The stamp covers offsets lo..hi around each centre on both axes.
    const int lo = -(pen_width / 2), hi = lo + pen_width - 1;
    const i64 size_a = p.x_major ? width_ : height_, size_b = p.x_major ? height_ : width_;
    i64 first = 0, last = p.n - 1;
    // A line whose ends (stamp included) lie inside needs no clipping, and its walk starts
    // at step 0 with remainder n: no wide divisions for the short lines turtles draw.
    const bool inside = i64(std::min(x1, x2)) + lo >= 0 && i64(std::min(y1, y2)) + lo >= 0 &&
                        i64(std::max(x1, x2)) + hi < width_ && i64(std::max(y1, y2)) + hi < height_;
    if (!inside) {
        clip_axis(p.a0, p.sa, -hi, size_a - 1 - lo, first, last);
        clip_minor(p, -hi, size_b - 1 - lo, first, last);
        if (first > last) return {};
    }

    if (pen_width == 1) return thin_line(pix(), width_, p, first, last, mode, colour);

    // Walk the steps with an exact remainder instead of dividing at each one.
    i64 k = inside ? 0 : p.minor_at(first);
    i64 rem = inside ? p.n : p.remainder_at(first, k);
    auto point_at = [&](i64 i, int &x, int &y) {
        i64 a = p.a0 + p.sa * i, b = p.b0 + p.sb * k;
        x = int(p.x_major ? a : b);
        y = int(p.x_major ? b : a);
    };
    auto advance = [&] {
        rem += 2 * p.m;
        if (rem >= 2 * p.n) {
            rem -= 2 * p.n;
            ++k;
        }
    };

    Rect changed;
    // Wide pen: a round stamp of diameter pen_width. The union of the stamps along the path
    // is one span per row, so collect the spans first and change each pixel once.
    const int c2 = lo + hi; // twice the stamp's centre offset
    std::vector<std::pair<int, int>> stamp_rows(static_cast<std::size_t>(pen_width));
    for (int sy = lo; sy <= hi; ++sy) {
        int l = INT_MAX, r = INT_MIN;
        for (int sx = lo; sx <= hi; ++sx) {
            i64 ex = 2 * sx - c2, ey = 2 * sy - c2;
            if (ex * ex + ey * ey <= i64(pen_width) * pen_width) {
                l = std::min(l, sx);
                r = std::max(r, sx);
            }
        }
        stamp_rows[std::size_t(sy - lo)] = {l, r};
    }
    int ya, yb, xa, xb;
    {
        i64 k_save = k, rem_save = rem;
        point_at(first, xa, ya);
        k = p.minor_at(last);
        point_at(last, xb, yb);
        k = k_save;
        rem = rem_save;
    }
    const int row_lo = std::max(0, std::min(ya, yb) + lo);
    const int row_hi = std::min(height_ - 1, std::max(ya, yb) + hi);
    if (row_lo > row_hi) return {};
    std::vector<std::pair<int, int>> spans(std::size_t(row_hi - row_lo + 1), {INT_MAX, INT_MIN});
    for (i64 i = first; i <= last; ++i, advance()) {
        int x, y;
        point_at(i, x, y);
        for (int sy = lo; sy <= hi; ++sy) {
            i64 ry = i64(y) + sy;
            if (ry < row_lo || ry > row_hi) continue;
            auto &span = spans[std::size_t(ry - row_lo)];
            const auto &st = stamp_rows[std::size_t(sy - lo)];
            span.first = int(std::min<i64>(span.first, i64(x) + st.first));
            span.second = int(std::max<i64>(span.second, i64(x) + st.second));
        }
    }
    for (int y = row_lo; y <= row_hi; ++y) {
        auto [l, r] = spans[std::size_t(y - row_lo)];
        l = std::max(l, 0);
        r = std::min(r, width_ - 1);
        if (l > r) continue;
        Pixel *line_px = row(y);
        for (int x = l; x <= r; ++x)
            line_px[x] = apply_mode(line_px[x], mode, colour);
        changed = changed.united({l, y, r + 1, y + 1});
    }
    return changed;
}

Rect BitMap::flood_fill(int x, int y, Pixel boundary, Pixel fill) {
    if (!contains(x, y) || same_colour(pixel(x, y), boundary)) return {};
    std::vector<std::uint8_t> seen(std::size_t(width_) * height_, 0);
    auto open = [&](int px, int py) {
        std::size_t at = std::size_t(py) * width_ + px;
        return !seen[at] && !same_colour(pix()[at], boundary);
    };
    std::vector<std::pair<int, int>> seeds{{x, y}};
    int minx = x, maxx = x, miny = y, maxy = y;
    while (!seeds.empty()) {
        auto [sx, sy] = seeds.back();
        seeds.pop_back();
        if (!open(sx, sy)) continue;
        int l = sx, r = sx;
        while (l > 0 && open(l - 1, sy))
            --l;
        while (r < width_ - 1 && open(r + 1, sy))
            ++r;
        for (int i = l; i <= r; ++i) {
            seen[std::size_t(sy) * width_ + i] = 1;
            pix()[std::size_t(sy) * width_ + i] = fill;
        }
        minx = std::min(minx, l);
        maxx = std::max(maxx, r);
        miny = std::min(miny, sy);
        maxy = std::max(maxy, sy);
        for (int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= height_) continue;
            bool in_run = false;
            for (int i = l; i <= r; ++i) {
                bool o = open(i, ny);
                if (o && !in_run) seeds.emplace_back(i, ny);
                in_run = o;
            }
        }
    }
    return {minx, miny, maxx + 1, maxy + 1};
}

Rect BitMap::blit(const BitMap &src, const Rect &from, int x, int y, BlitOp op) {
    Rect s = from.intersected(src.bounds());
    if (s.empty()) return {};
    // Where the clipped source lands, then clip that to this raster.
    i64 dl = i64(x) + (s.left - from.left), dt = i64(y) + (s.top - from.top);
    i64 l = std::max<i64>(dl, 0), t = std::max<i64>(dt, 0);
    i64 r = std::min<i64>(dl + s.width(), width_), b = std::min<i64>(dt + s.height(), height_);
    if (l >= r || t >= b) return {};
    const int sx0 = int(s.left + (l - dl)), sy0 = int(s.top + (t - dt));
    const bool self = &src == this;
    std::vector<Pixel> scratch;
    for (i64 i = 0; i < b - t; ++i) {
        // Copying inside one raster must not read rows it has already overwritten.
        i64 yi = (self && t > sy0) ? (b - t - 1 - i) : i;
        const Pixel *from_px = src.row(int(sy0 + yi)) + sx0;
        if (self) {
            scratch.assign(from_px, from_px + (r - l));
            from_px = scratch.data();
        }
        Pixel *to_px = row(int(t + yi)) + l;
        if (op == BlitOp::Copy) {
            std::copy(from_px, from_px + (r - l), to_px);
        } else {
            for (i64 j = 0; j < r - l; ++j)
                to_px[j] ^= (from_px[j] & rgb_mask);
        }
    }
    return {int(l), int(t), int(r), int(b)};
}

BitMap BitMap::copy(const Rect &r, Pixel outside) const {
    BitMap out(r.width(), r.height(), outside);
    if (!out.is_null()) out.blit(*this, r, 0, 0);
    return out;
}

BitMap BitMap::stretched(int w, int h) const {
    BitMap out(w, h, black_pixel);
    if (out.is_null() || is_null()) return out;
    std::vector<int> cols(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x)
        cols[std::size_t(x)] = int(i64(x) * width_ / w);
    for (int y = 0; y < h; ++y) {
        const Pixel *from_px = row(int(i64(y) * height_ / h));
        Pixel *to_px = out.row(y);
        for (int x = 0; x < w; ++x)
            to_px[x] = from_px[cols[std::size_t(x)]];
    }
    return out;
}

} // namespace tessaly::graphics
