#include "pcl/compress.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace {

constexpr char esc = 27;
constexpr std::uint64_t every_byte = 0x0101010101010101ull;
constexpr int max_literal = 128;
constexpr int max_repeat = 128;
constexpr int max_replace = 8;
constexpr int offset_more = 31;
// ESC*b{m}M for a one-digit mode, and the shortest transfer, ESC*b0W.
constexpr int mode_cmd_len = 5;
constexpr int least_cmd_len = 5;
// The largest value a PCL command takes: longer transfers and skips are
// out of range for the printer.
constexpr long max_value = 32767;

std::uint64_t load(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Index, within the word, of the first byte in memory order that is not zero.
int first_byte(std::uint64_t x) {
    if constexpr (std::endian::native == std::endian::little) return std::countr_zero(x) >> 3;
    else return std::countl_zero(x) >> 3;
}

// Index of the first zero byte of x in memory order, or 8. The borrow of
// the subtraction marks only bytes past the first zero one, so the lowest
// mark is exact where the lowest byte comes first in memory.
int first_zero_byte(std::uint64_t x) {
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t t = (x - every_byte) & ~x & (every_byte << 7);
        return t ? std::countr_zero(t) >> 3 : 8;
    } else {
        int b = 0;
        while (b < 8 && ((x >> (56 - 8 * b)) & 0xFF) != 0) ++b;
        return b;
    }
}

int digits(long v) {
    int d = 1;
    for (; v >= 10; v /= 10) ++d;
    return d;
}

int cmd_len(long v) { return 4 + digits(v); }

std::uint8_t* put_cmd(std::uint8_t* out, long v, char letter) {
    *out++ = esc;
    *out++ = '*';
    *out++ = 'b';
    const int d = digits(v);
    for (int i = d - 1; i >= 0; --i, v /= 10) out[i] = static_cast<std::uint8_t>('0' + v % 10);
    out += d;
    *out++ = static_cast<std::uint8_t>(letter);
    return out;
}

// Bytes of the row up to its last non-zero one.
int trimmed(const std::uint8_t* row, int n) {
    int k = n;
    while (k >= 8 && load(row + k - 8) == 0) k -= 8;
    while (k > 0 && row[k - 1] == 0) --k;
    return k;
}

// First index from i on where row and seed_row differ, or n.
int next_change(const std::uint8_t* row, const std::uint8_t* seed_row, int i, int n) {
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t x = load(row + i) ^ load(seed_row + i);
        if (x) return i + first_byte(x);
    }
    while (i < n && row[i] == seed_row[i]) ++i;
    return i;
}

// First index after i (at most `end`) whose byte is not row[i].
int run_end(const std::uint8_t* row, int i, int end) {
    const std::uint8_t v = row[i];
    const std::uint64_t w = v * every_byte;
    int j = i + 1;
    for (; j + 8 <= end; j += 8) {
        const std::uint64_t x = load(row + j) ^ w;
        if (x) return j + first_byte(x);
    }
    while (j < end && row[j] == v) ++j;
    return j;
}

// First index from i on that starts a repeat (row[j] == row[j + 1]), or k.
int next_pair(const std::uint8_t* row, int i, int k) {
    for (; i + 9 <= k; i += 8) {
        const std::uint64_t x = load(row + i) ^ load(row + i + 1);
        const int b = first_zero_byte(x);
        if (b < 8) return i + b;
    }
    for (; i + 1 < k; ++i)
        if (row[i] == row[i + 1]) return i;
    return k;
}

std::uint8_t* put_literal(std::uint8_t* out, const std::uint8_t* p, int len) {
    while (len > 0) {
        const int c = std::min(len, max_literal);
        *out++ = static_cast<std::uint8_t>(c - 1);
        std::memcpy(out, p, static_cast<std::size_t>(c));
        out += c;
        p += c;
        len -= c;
    }
    return out;
}

// len is at least 2; no piece is left with a single byte, which a repeat
// cannot carry.
std::uint8_t* put_repeat(std::uint8_t* out, std::uint8_t v, int len) {
    while (len > 0) {
        int c = std::min(len, max_repeat);
        if (len - c == 1) --c;
        *out++ = static_cast<std::uint8_t>(257 - c);
        *out++ = v;
        len -= c;
    }
    return out;
}

std::uint8_t* put_row(std::uint8_t* out, const std::uint8_t* data, long len) {
    out = put_cmd(out, len, 'W');
    std::memcpy(out, data, static_cast<std::size_t>(len));
    return out + len;
}

// The encoders give up, returning nullptr, as soon as their data passes
// `limit` bytes: the row is then cheaper in another mode.

std::uint8_t* pack(const std::uint8_t* row, int k, std::uint8_t* out, long limit) {
    // A repeat of three or more never costs more than the same bytes in a
    // literal; one of two only when it does not break a literal.
    std::uint8_t* const start = out;
    int lit = 0;
    for (int i = next_pair(row, 0, k); i < k; i = next_pair(row, i, k)) {
        const int j = run_end(row, i, k);
        if (j - i >= 3 || lit == i) {
            out = put_literal(out, row + lit, i - lit);
            out = put_repeat(out, row[i], j - i);
            if (out - start > limit) return nullptr;
            lit = j;
        }
        i = j;
    }
    out = put_literal(out, row + lit, k - lit);
    return out - start > limit ? nullptr : out;
}

std::uint8_t* delta(const std::uint8_t* row, const std::uint8_t* seed_row, int n, std::uint8_t* out, long limit) {
    // Taking unchanged bytes into a replacement never saves a command byte
    // that it does not pay for with a data byte.
    std::uint8_t* const start = out;
    int at = 0;
    for (int i = next_change(row, seed_row, 0, n); i < n; i = next_change(row, seed_row, at, n)) {
        const bool whole = i + max_replace <= n;
        int count = 1;
        if (whole) count = first_zero_byte(load(row + i) ^ load(seed_row + i));
        else
            while (i + count < n && count < max_replace && row[i + count] != seed_row[i + count]) ++count;
        int offset = i - at;
        *out++ = static_cast<std::uint8_t>((count - 1) << 5 | std::min(offset, offset_more));
        if (offset >= offset_more) {
            for (offset -= offset_more; offset >= 255; offset -= 255) *out++ = 255;
            *out++ = static_cast<std::uint8_t>(offset);
        }
        // A whole word is stored when the row has it: the bytes past `count`
        // are overwritten next or lie inside the bound.
        if (whole) std::memcpy(out, row + i, max_replace);
        else std::memcpy(out, row + i, static_cast<std::size_t>(count));
        out += count;
        if (out - start > limit) return nullptr;
        at = i + count;
    }
    return out;
}

constexpr long no_limit = 1L << 40;

// How many of the eight bytes of x are not zero: each byte's bits folded
// into its lowest, the eight summed by a multiplication.
long nonzero_bytes(std::uint64_t x) {
    x |= x >> 4;
    x |= x >> 2;
    x |= x >> 1;
    return static_cast<long>(((x & every_byte) * every_byte) >> 56);
}

// Whether a delta row must pass `limit` bytes: each changed byte is sent,
// and each eight of them need a command byte at least. Counting them a word
// at a time is cheaper than encoding a row that cannot win.
bool changed_past(const std::uint8_t* row, const std::uint8_t* seed_row, int n, long limit) {
    if (limit >= n + (n + 7) / 8) return false;
    long changed = 0;
    const long most = limit - limit / 9;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        changed += nonzero_bytes(load(row + i) ^ load(seed_row + i));
        if (changed > most) return true;
    }
    for (; i < n; ++i) changed += row[i] != seed_row[i];
    return changed + (changed + 7) / 8 > limit;
}

// Whether a PackBits row must pass `limit` bytes: each run of equal bytes
// takes one at least, so counting where neighbours differ, a word at a time,
// rejects a row that cannot win before it is encoded.
bool runs_past(const std::uint8_t* row, int k, long limit) {
    if (limit >= k) return false;
    long runs = 1;
    int i = 0;
    for (; i + 9 <= k; i += 8) {
        runs += nonzero_bytes(load(row + i) ^ load(row + i + 1));
        if (runs > limit) return true;
    }
    for (; i + 1 < k; ++i) runs += row[i] != row[i + 1];
    return runs > limit;
}

long reset_cost(int mode) { return mode == 0 ? 0 : mode_cmd_len; }

// What changing from mode index a to b adds: its mode command, and the
// difference in what the two owe for setting 0 again at the end. Leaving 0
// costs two commands, coming back none.
long change_cost(int a, int b) {
    if (a == b) return 0;
    return mode_cmd_len + reset_cost(coder_mode_of[b]) - reset_cost(coder_mode_of[a]);
}

std::uint8_t* wait_data(row_coder& c, int slot, int m) {
    return c.data.data() + (static_cast<std::size_t>(slot) * coder_modes + static_cast<std::size_t>(m)) *
                               static_cast<std::size_t>(c.bound);
}

std::uint8_t* put_skips(std::uint8_t* out, long rows) {
    for (; rows > 0; rows -= max_value) out = put_cmd(out, std::min(rows, max_value), 'Y');
    return out;
}

// Sends the oldest waiting row in mode index m.
std::uint8_t* send_oldest(row_coder& c, std::uint8_t* out, int m) {
    const coder_wait& w = c.waits[static_cast<std::size_t>(c.first)];
    out = put_skips(out, w.skip_before);
    if (c.mode != coder_mode_of[m]) {
        c.mode = coder_mode_of[m];
        out = put_cmd(out, c.mode, 'M');
    }
    out = put_row(out, wait_data(c, c.first, m), w.len[m]);
    c.first = (c.first + 1) % c.window;
    --c.waiting;
    return out;
}

// Sends the `count` oldest waiting rows on the way that passes through mode
// index m at the last of them.
std::uint8_t* send_way(row_coder& c, std::uint8_t* out, int count, int m) {
    int modes[coder_window_limit];
    for (int i = count - 1; i >= 0; --i) {
        modes[i] = m;
        m = c.waits[static_cast<std::size_t>((c.first + i) % c.window)].from[m];
    }
    for (int i = 0; i < count; ++i) out = send_oldest(c, out, modes[i]);
    return out;
}

// The newest waiting row through which every way still open passes, as a
// count of waiting rows up to it, and its mode index there; 0 when the
// ways part at every waiting row.
int agreed(const row_coder& c, int& mode) {
    bool open[coder_modes];
    for (int m = 0; m < coder_modes; ++m) open[m] = c.cost[m] < coder_none;
    for (int i = c.waiting - 1; i >= 0; --i) {
        int one = -1, ways = 0;
        for (int m = 0; m < coder_modes; ++m)
            if (open[m]) one = m, ++ways;
        if (ways == 1) {
            mode = one;
            return i + 1;
        }
        const coder_wait& w = c.waits[static_cast<std::size_t>((c.first + i) % c.window)];
        bool before[coder_modes] = {};
        for (int m = 0; m < coder_modes; ++m)
            if (open[m]) before[w.from[m]] = true;
        for (int m = 0; m < coder_modes; ++m) open[m] = before[m];
    }
    return 0;
}

int cheapest(const row_coder& c) {
    int b = 0;
    for (int m = 1; m < coder_modes; ++m)
        if (c.cost[m] < c.cost[b]) b = m;
    return b;
}

}  // namespace

std::uint8_t* packbits_row(const std::uint8_t* row, int k, std::uint8_t* out) { return pack(row, k, out, no_limit); }

std::uint8_t* delta_row(const std::uint8_t* row, const std::uint8_t* seed_row, int n, std::uint8_t* out) {
    return delta(row, seed_row, n, out, no_limit);
}

void coder_open(row_coder& c, int compression, int n, int room) {
    c.compression = compression;
    c.n = n;
    c.bound = coder_bound(n);
    c.mode = 0;
    c.blank_rows = 0;
    c.seed_blank = true;
    const auto size = static_cast<std::size_t>(std::max(n, room));
    c.room.assign(size, 0);
    c.seed_row.assign(size, 0);
    for (int m = 0; m < coder_modes; ++m) c.cost[m] = m == 0 ? 0 : coder_none;
    c.first = c.waiting = 0;
    c.window = std::clamp(coder_window_bytes / c.bound, 1, coder_window_limit);
    // Plain rows never wait: nothing is held for them.
    const std::size_t held = compression == 0 ? 0 : static_cast<std::size_t>(c.window);
    c.waits.assign(held, coder_wait{});
    c.data.resize(held * coder_modes * static_cast<std::size_t>(c.bound));
}

std::uint8_t* coder_put(row_coder& c, std::uint8_t* out) {
    const std::uint8_t* row = c.room.data();
    if (c.compression == 0) return put_row(out, row, c.n);

    const int k = trimmed(row, c.n);
    if (k == 0) {
        ++c.blank_rows;
        if (!c.seed_blank) std::memset(c.seed_row.data(), 0, static_cast<std::size_t>(c.n));
        c.seed_blank = true;
        return out;
    }
    const int slot = (c.first + c.waiting) % c.window;
    coder_wait& w = c.waits[static_cast<std::size_t>(slot)];
    w.skip_before = c.blank_rows;
    c.blank_rows = 0;

    // The cheapest way to reach each mode before this row's data, staying
    // in a mode on equal cost.
    long before[coder_modes];
    for (int m = 0; m < coder_modes; ++m) {
        before[m] = c.cost[m];
        w.from[m] = m;
        for (int a = 0; a < coder_modes; ++a)
            if (c.cost[a] < coder_none && c.cost[a] + change_cost(a, m) < before[m]) {
                before[m] = c.cost[a] + change_cost(a, m);
                w.from[m] = a;
            }
    }

    // A mode whose cost reaches another's plus the change from it to this
    // one is never cheaper, whatever follows: its encoder stops there. The
    // mode that was cheapest so far goes first, as the likelier winner.
    // Data too long for one transfer is never sent; mode 0 always fits, and
    // takes a row that a single chosen mode cannot carry.
    long after[coder_modes] = {coder_none, coder_none, coder_none};
    int best = -1;
    bool any_mode = c.compression == pcl_compress_auto;
    auto allowed = [&](int m) { return any_mode || coder_mode_of[m] == c.compression; };
    auto limit = [&](int m) {
        if (best < 0) return max_value;
        return std::min(max_value, after[best] + change_cost(best, m) - before[m] - least_cmd_len - 1);
    };
    auto take = [&](int m, const std::uint8_t* end, const std::uint8_t* start) {
        if (!end) return;
        w.len[m] = static_cast<int>(end - start);
        after[m] = before[m] + cmd_len(w.len[m]) + w.len[m];
        if (best < 0 || after[m] < after[best]) best = m;
    };
    auto encode = [&](int m) {
        if (!allowed(m) || before[m] >= coder_none) return;
        std::uint8_t* at = wait_data(c, slot, m);
        const long most = limit(m);
        if (m == 0) {
            if (k <= most) take(m, at + k, at);
        } else if (m == 1) {
            // No PackBits row is shorter than two bytes for every 128 it covers.
            if (2L * ((k + max_repeat - 1) / max_repeat) > most || runs_past(row, k, most)) return;
            take(m, pack(row, k, at, most), at);
        } else {
            if (changed_past(row, c.seed_row.data(), c.n, most)) return;
            take(m, delta(row, c.seed_row.data(), c.n, at, most), at);
        }
    };
    const int likely = cheapest(c);
    encode(likely);
    for (int m = 0; m < coder_modes; ++m)
        if (m != likely) encode(m);
    if (best < 0) {
        any_mode = true;
        encode(0);
    }
    for (int m = 0; m < coder_modes; ++m)
        for (int a = 0; a < coder_modes; ++a)
            if (a != m && after[a] < coder_none && after[a] + change_cost(a, m) <= after[m]) after[m] = coder_none;
    if (after[0] < coder_none) std::memcpy(wait_data(c, slot, 0), row, static_cast<std::size_t>(k));
    for (int m = 0; m < coder_modes; ++m) c.cost[m] = after[m];
    ++c.waiting;
    c.room.swap(c.seed_row);
    c.seed_blank = false;

    int mode = 0;
    const int sure = agreed(c, mode);
    if (sure > 0) return send_way(c, out, sure, mode);
    if (c.waiting < c.window) return out;
    // The wait is full: the cheapest way so far is taken, and the ways go on
    // from the mode it ends in.
    const int b = cheapest(c);
    out = send_way(c, out, c.waiting, b);
    for (int m = 0; m < coder_modes; ++m) c.cost[m] = m == b ? 0 : coder_none;
    return out;
}

std::uint8_t* coder_end(row_coder& c, std::uint8_t* out) {
    if (c.waiting > 0) out = send_way(c, out, c.waiting, cheapest(c));
    out = put_skips(out, c.blank_rows);
    c.blank_rows = 0;
    if (c.mode != 0) out = put_cmd(out, 0, 'M');
    c.mode = 0;
    return out;
}
