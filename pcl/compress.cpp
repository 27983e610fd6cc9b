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
// ESC*b{m}M for a one-digit mode.
constexpr int mode_cmd_len = 5;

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

std::uint8_t* set_mode(row_coder& c, std::uint8_t* out, int mode) {
    if (c.mode == mode) return out;
    c.mode = mode;
    return put_cmd(out, mode, 'M');
}

std::uint8_t* put_skip(row_coder& c, std::uint8_t* out) {
    if (c.blank_rows == 0) return out;
    out = put_cmd(out, c.blank_rows, 'Y');
    c.blank_rows = 0;
    return out;
}

long skip_len(const row_coder& c) { return c.blank_rows == 0 ? 0 : cmd_len(c.blank_rows); }

struct choice {
    int mode;
    const std::uint8_t* data;
    long len;
    long cost;
};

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
        std::memcpy(out, row + i, static_cast<std::size_t>(whole ? max_replace : count));
        out += count;
        if (out - start > limit) return nullptr;
        at = i + count;
    }
    return out;
}

constexpr long no_limit = 1L << 40;

}  // namespace

std::uint8_t* packbits_row(const std::uint8_t* row, int k, std::uint8_t* out) { return pack(row, k, out, no_limit); }

std::uint8_t* delta_row(const std::uint8_t* row, const std::uint8_t* seed_row, int n, std::uint8_t* out) {
    return delta(row, seed_row, n, out, no_limit);
}

void coder_open(row_coder& c, int compression, int n, int room) {
    c.compression = compression;
    c.n = n;
    c.mode = 0;
    c.blank_rows = 0;
    c.seed_blank = true;
    c.spare = 0;
    const auto size = static_cast<std::size_t>(std::max(n, room));
    c.room.assign(size, 0);
    c.seed_row.assign(size, 0);
    c.packed.resize(static_cast<std::size_t>(coder_bound(n)));
    c.delta.resize(static_cast<std::size_t>(coder_bound(n)));
}

std::uint8_t* coder_put(row_coder& c, std::uint8_t* out) {
    const std::uint8_t* row = c.room.data();
    if (c.compression == 0) return put_row(out, row, c.n);

    c.spare += cmd_len(c.n) + c.n;
    const int k = trimmed(row, c.n);
    if (k == 0) {
        ++c.blank_rows;
        if (!c.seed_blank) std::memset(c.seed_row.data(), 0, static_cast<std::size_t>(c.n));
        c.seed_blank = true;
        return out;
    }
    c.spare -= skip_len(c);
    out = put_skip(c, out);

    // Each candidate costs its transfer command, its data and, when it is
    // not the printer's mode, a mode command. On equal cost the printer's
    // mode wins.
    auto penalty = [&](int mode) { return mode == c.mode ? 0 : mode_cmd_len; };
    // A mode other than 0 owes the command that sets 0 again at the end. No
    // row may cost more than the plain rows so far saved, so that the job
    // never grows past the plain one; a row in mode 0 always fits.
    auto reset = [](int mode) { return mode == 0 ? 0 : mode_cmd_len; };
    auto consider = [&](choice& best, int mode, const std::uint8_t* data, const std::uint8_t* end) {
        if (!end) return;
        const long len = end - data;
        const long cost = cmd_len(len) + len + penalty(mode);
        if (c.compression == pcl_compress_auto && cost + reset(mode) - reset(c.mode) > c.spare) return;
        if (cost < best.cost || (cost == best.cost && mode == c.mode)) best = choice{mode, data, len, cost};
    };
    // Data past this many bytes cannot beat `best`: a transfer command takes
    // at least five.
    auto limit = [&](const choice& best, int mode) { return best.cost - penalty(mode) - 5; };
    auto try_pack = [&](choice& best) {
        // No PackBits row is shorter than two bytes for every 128 it covers.
        const long most = limit(best, 2);
        if (2L * ((k + max_repeat - 1) / max_repeat) > most) return;
        std::uint8_t* p = c.packed.data();
        consider(best, 2, p, pack(row, k, p, most));
    };
    auto try_delta = [&](choice& best) {
        std::uint8_t* d = c.delta.data();
        consider(best, 3, d, delta(row, c.seed_row.data(), c.n, d, limit(best, 3)));
    };
    choice best{0, row, 0, no_limit};
    if (c.compression == 2) {
        try_pack(best);
    } else if (c.compression == 3) {
        try_delta(best);
    } else {
        consider(best, 0, row, row + k);
        // The mode of the row before is tried first, as the likelier winner
        // that cuts the other short.
        if (c.mode == 2) {
            try_pack(best);
            try_delta(best);
        } else {
            try_delta(best);
            try_pack(best);
        }
    }
    if (c.compression == pcl_compress_auto) c.spare -= best.cost + reset(best.mode) - reset(c.mode);
    out = set_mode(c, out, best.mode);
    out = put_row(out, best.data, best.len);
    c.room.swap(c.seed_row);
    c.seed_blank = false;
    return out;
}

std::uint8_t* coder_end(row_coder& c, std::uint8_t* out) {
    out = put_skip(c, out);
    return set_mode(c, out, 0);
}
