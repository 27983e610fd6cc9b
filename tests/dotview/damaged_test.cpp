// Compressed rows whose last run wants more bytes than the row holds: real
// jobs of dotjob -c2 and -c3, one row cut short inside a run and its
// transfer count cut to match, so that the job stays well formed. dotview
// must name the run's byte offset, fail with status 1, and still draw the
// page as far as the rows go.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dotview_test.h"

namespace {

enum class cut { literal_after_one, literal_at_control, repeat_at_control, delta_at_command, delta_after_one };

struct damage {
    const char* name;
    const char* switches;
    cut where;
    int after_rows;  // the damaged row is the first fitting one after this many transfers
};

const damage cases[] = {
    {"packbits_literal_cut_after_one_byte", "-c2", cut::literal_after_one, 40},
    {"packbits_literal_cut_at_its_control", "-c2", cut::literal_at_control, 100},
    {"packbits_repeat_without_its_byte", "-c2", cut::repeat_at_control, 60},
    {"delta_command_without_its_bytes", "-c3", cut::delta_at_command, 50},
    {"delta_command_cut_after_one_byte", "-c3", cut::delta_after_one, 20},
};

void PrintTo(const damage& c, std::ostream* os) { *os << c.name; }

// One transfer of the job: where its count and data lie, and its row.
struct transfer {
    std::size_t command = 0, data = 0, size = 0;
    long long row = 0, mode = 0;
};

// The transfers of a job that sends ESC*b#M, ESC*b#Y and ESC*b#W as
// separate commands, as dotjob does.
std::vector<transfer> transfers(const std::string& job) {
    std::vector<transfer> out;
    long long row = 0, mode = 0;
    for (std::size_t i = job.find("\x1b*b"); i != std::string::npos; i = job.find("\x1b*b", i + 1)) {
        std::size_t j = i + 3;
        long long n = 0;
        while (j < job.size() && job[j] >= '0' && job[j] <= '9') n = n * 10 + (job[j++] - '0');
        if (job[j] == 'M') mode = n;
        if (job[j] == 'Y') row += n;
        if (job[j] != 'W') continue;
        out.push_back({i, j + 1, static_cast<std::size_t>(n), row++, mode});
        i = j + n;
    }
    return out;
}

// Where to cut a row: the run's control byte, how many data bytes stay,
// what the run wants and has, and how many row bytes come before it.
struct cut_point {
    std::size_t control = 0, keep = 0, want = 0, left = 0, row_bytes = 0;
};

std::optional<cut_point> find_cut(const std::string& job, const transfer& t, cut where) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(job[t.data + k]); };
    std::size_t k = 0, row_bytes = 0;
    while (k < t.size) {
        const unsigned c = byte(k);
        if (t.mode == 2) {
            if (c < 128 && where == cut::literal_after_one && c >= 1) return cut_point{k, k + 2, c + 1u, 1, row_bytes};
            if (c < 128 && where == cut::literal_at_control) return cut_point{k, k + 1, c + 1u, 0, row_bytes};
            if (c > 128 && where == cut::repeat_at_control) return cut_point{k, k + 1, 1, 0, row_bytes};
            row_bytes += c < 128 ? c + 1 : c > 128 ? 257 - c : 0;
            k += c < 128 ? c + 2 : c > 128 ? 2 : 1;
        } else {
            const std::size_t count = (c >> 5) + 1;
            std::size_t offset = c & 31, first = k + 1;
            if (offset == 31)
                for (unsigned more = 255; more == 255 && first < t.size; ++first) offset += more = byte(first);
            row_bytes += offset;
            if (where == cut::delta_at_command) return cut_point{k, first, count, 0, row_bytes};
            if (where == cut::delta_after_one && count >= 2) return cut_point{k, first + 1, count, 1, row_bytes};
            row_bytes += count;
            k = first + count;
        }
    }
    return std::nullopt;
}

std::string bytes_of(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

class DotviewDamagedRows : public testing::TestWithParam<damage> {};

TEST_P(DotviewDamagedRows, NamesTheRunAndDrawsWhatCame) {
    const damage& c = GetParam();
    dvtest::scratch dir;
    dvtest::outcome printed =
        dvtest::run(dir, dvtest::quote(DOTJOB_BIN) + " " + dvtest::quote(DOTJOB_SOURCE "/samples/sample.pcx") +
                             " good.prn -i -r300 " + c.switches);
    ASSERT_EQ(printed.status, 0) << printed.out << printed.err;
    const std::string good = dvtest::read_text(dir / "good.prn");

    const std::vector<transfer> rows = transfers(good);
    std::optional<cut_point> at;
    transfer t;
    for (std::size_t i = static_cast<std::size_t>(c.after_rows); i < rows.size() && !at; ++i)
        if (rows[i].mode == (c.switches[2] - '0')) at = find_cut(good, t = rows[i], c.where);
    ASSERT_TRUE(at) << "no row to cut";

    // The count shrinks to the bytes kept; the rest of the row's data goes.
    const std::string count = "\x1b*b" + std::to_string(at->keep) + "W";
    const std::string bad =
        good.substr(0, t.command) + count + good.substr(t.data, at->keep) + good.substr(t.data + t.size);
    dvtest::write_bytes(dir / "bad.prn", bad);
    const std::size_t control = t.command + count.size() + at->control;

    dvtest::outcome drawn_good = dvtest::run(dir, dvtest::quote(DOTVIEW_BIN) + " good.prn good.png");
    ASSERT_EQ(drawn_good.status, 0) << drawn_good.err;
    dvtest::outcome r = dvtest::run(dir, dvtest::quote(DOTVIEW_BIN) + " bad.prn bad.png");
    std::string what;
    if (c.where == cut::repeat_at_control) what = "repeat run without its byte";
    else if (t.mode == 2) what = "literal run of " + bytes_of(at->want) + " with " + std::to_string(at->left) + " left";
    else what = "delta command for " + bytes_of(at->want) + " with " + std::to_string(at->left) + " left";
    EXPECT_EQ(r.err, "dotview: offset " + std::to_string(control) + ": " + what + " (ESC*b" + std::to_string(at->keep) +
                         "W), row drawn as far as it goes\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.starts_with("300 dpi, origin 75,150 dots (0.25,0.50 in), ")) << r.out;

    // Rows above as they were; the cut row up to the run's end as far as
    // it came; a PackBits row leaves the rest white and the rows below
    // as they were (a delta row's successors build on it, so they differ).
    const dvtest::bitmap want = dvtest::read_png(dir / "good.png");
    const dvtest::bitmap got = dvtest::read_png(dir / "bad.png");
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    const long long cut_y = 150 + t.row;
    const long long cut_x = 75 + static_cast<long long>((at->row_bytes + at->left) * 8);
    long long differ = 0, black_after = 0;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
            const bool before = y < cut_y || (y == cut_y && x < cut_x);
            if (before || (t.mode == 2 && y > cut_y)) differ += want.at(x, y) != got.at(x, y);
            else if (y == cut_y && t.mode == 2) black_after += got.at(x, y);
        }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(black_after, 0);
}

INSTANTIATE_TEST_SUITE_P(CutRows, DotviewDamagedRows, testing::ValuesIn(cases),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
