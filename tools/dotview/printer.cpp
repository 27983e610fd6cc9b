/*
 * Interprets a PCL byte stream and hands each finished page to a callback. The main loop splits
 * the input into escape sequences, form feeds and stray bytes; parsed commands change the job's
 * settings or open, fill and close a raster. A page is created when its first raster starts and
 * leaves when a form feed, a reset or a layout command ends it, so those commands must end the
 * page before they touch the settings it was made with. Rows go straight into the page, while its
 * box and cursor are settled when the raster closes.
 */
#include "printer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <set>
#include <string>

#include "rows.h"

namespace dotview {

namespace {

constexpr int esc = 27;
constexpr int form_feed = 12;
constexpr int default_dpi = 75;
// Positions are kept in 1/7200 inch: a whole number of steps for every
// raster resolution, every unit of measure and the decipoint (10 steps).
constexpr long long fine = 7200;
// Cursor limit: even with an offset of the same size added and multiplied by 600 dpi, the product
// is near 1.2e16, which long long holds with room to spare.
constexpr long long max_cursor = 10'000'000'000'000;
constexpr long long default_units = 300;
constexpr long long default_vmi = fine / 6;  // six lines an inch
constexpr long long default_top = fine / 2;  // half an inch
constexpr int default_presentation = 3;

// After ESC, 33 to 47 opens a parameterized sequence and 48 to 126 is a two-character escape.
// Inside a sequence, 96 to 126 ends one command with more to follow, and 64 to 94 ends the whole
// sequence. Those two ranges lie 32 apart, which parameterized() uses to map one onto the other.
bool parameterized_char(int c) { return c >= 33 && c <= 47; }
bool group_char(int c) { return c >= 96 && c <= 126; }
bool final_char(int c) { return c >= 64 && c <= 94; }
bool two_char_escape(int c) { return c >= 48 && c <= 126; }

bool known_dpi(long long d) { return d == 75 || d == 100 || d == 150 || d == 200 || d == 300 || d == 600; }
// Only divisors of 7200 pass, so a unit is a whole number of steps: 24 at 300 units per inch, 75
// at 96.
bool known_units(long long u) { return u >= 96 && u <= fine && fine % u == 0; }
// Divisors of 48 also divide 7200, so the line height is exact: 8 lines an inch gives 900 steps.
// The test for l > 0 comes first because zero cannot be a divisor.
bool known_lpi(long long l) { return l > 0 && l <= 48 && 48 % l == 0; }

// Rounds toward minus infinity where plain division rounds toward zero. A position of -50 steps at
// 1 dot per 7200 would otherwise become dot 0 and pile up on the sheet's first dot; here it
// becomes -1.
long long floor_div(long long a, long long b) {
    long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

long long to_fine(long long um) { return (um * fine + 12700) / 25400; }

// How far the logical page's left edge sits in from the sheet's, in the
// page's own orientation: 1/300 inch times 24.
long long logical_inset(const paper& p, int orientation) {
    const long long dots300 = wide(orientation) ? (p.iso ? 59 : 60) : (p.iso ? 71 : 75);
    return dots300 * (fine / 300);
}

std::string count_of(std::size_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

// One parsed parameter. The text is kept as written for messages and for the exact match of the
// exit sequence; the sign flag is separate because +0 is a relative move and 0 an absolute one.
struct value {
    std::string text;
    bool is_signed = false;
    double v = 0;
    // Truncates toward zero, so -0.5 gives 0. The parser caps the magnitude at about 1e12, which
    // keeps the cast in range.
    long long whole() const { return static_cast<long long>(v); }
    long long count() const { return v < 0 ? 0 : whole(); }
};

// Where dot i of raster row j lands, in dots of the page, as the reader
// holds it: origin + i * along + j * down.
struct raster_frame {
    long long x = 0, y = 0;
    step along{1, 0}, down{0, 1};
};

class interpreter {
  public:
    interpreter(std::FILE* in, const job_settings& settings, std::ostream& out,
                const std::function<bool(page_report&&)>& on_page)
        : in_(in), settings_(settings), out_(out), on_page_(on_page) {
        reset_environment();
    }

    job_result run();

  private:
    int get() {
        int c = std::getc(in_);
        if (c != EOF) ++offset_;
        return c;
    }
    // Looks ahead without touching offset_, whereas unget() takes back a byte that get() has
    // already counted. The C library promises just one pushed-back byte, so read again before
    // pushing back another.
    int peek() {
        int c = std::getc(in_);
        if (c != EOF) std::ungetc(c, in_);
        return c;
    }
    void unget(int c) {
        std::ungetc(c, in_);
        --offset_;
    }

    void warn(long long at, const std::string& what) { out_ << "dotview: offset " << at << ": " << what << '\n'; }
    void error(long long at, const std::string& what) {
        warn(at, what);
        bad_ = true;
    }

    void escape(long long at);
    void parameterized(long long at, int p);
    void command(long long at, int p, int g, const std::string& name, const value& val, int cmd);
    bool page_command(long long at, const std::string& name, const value& val, int cmd);
    void stray(long long at);
    void transfer(long long at, const std::string& name, const value& val);
    void bad_run(long long at, const std::string& name, const bytes& data, const decoded& d);
    void skip_rows(long long at, const std::string& name, const value& val);
    bool read_data(long long at, const std::string& name, long long n, bytes* keep);
    void start_raster(long long at, const value& val);
    void end_raster();
    void missing_end(long long at);
    void reset(long long at);
    void skip_pjl();
    void end_page(long long at, bool blank_too);
    void finish_page();
    void reset_environment();
    void new_layout();
    // Gives up on the whole job. The raster is closed first so that its box counts the rows drawn
    // so far; stopped_ stays false, so run() still delivers the page.
    void refuse(long long at, const std::string& what) {
        error(at, what + ", job refused");
        end_raster();
        stop_ = true;
    }
    // Creates the page on first use with the paper, orientation and resolution in force at that
    // moment. Later changes to those fields do not reach a page that already exists.
    page& sheet() {
        if (!page_) page_.emplace(paper_, orientation_, dpi_, settings_.keep_dots);
        return *page_;
    }

    // The reader's view of the logical page, in 1/7200 inch.
    long long page_width() const { return to_fine(wide(orientation_) ? paper_.height_um : paper_.width_um); }
    long long page_length() const { return to_fine(wide(orientation_) ? paper_.width_um : paper_.height_um); }
    // Cursor positions count from this origin. The top margin is part of it, the logical page's
    // top edge is not, which is why start_raster() uses top_offset_ alone for that edge.
    long long origin_x() const { return logical_inset(paper_, orientation_) + left_offset_; }
    long long origin_y() const { return top_offset_ + top_margin_; }

    std::FILE* in_;
    // These references must outlive the interpreter; read_job() sees to that by using a temporary
    // for a single run.
    const job_settings& settings_;
    std::ostream& out_;
    const std::function<bool(page_report&&)>& on_page_;
    long long offset_ = 0;
    // bad_ records an error but lets reading go on. stop_ ends the main loop for whatever reason;
    // stopped_ is set besides when the callback asked for it, and then no further page is
    // delivered.
    bool bad_ = false, stop_ = false, stopped_ = false;
    int pages_ = 0;

    // What a reset sets; page size and orientation reset the margins too.
    paper paper_{};
    int orientation_ = 0, presentation_ = default_presentation, duplex_ = 0, dpi_ = default_dpi;
    long long units_ = default_units, vmi_ = default_vmi, top_margin_ = default_top;
    long long left_offset_ = 0, top_offset_ = 0, source_width_ = 0, source_height_ = 0, copies_ = 1;
    long long mode_ = 0;
    long long cx_ = 0, cy_ = 0;  // from the logical page's left edge and the top margin

    bool raster_ = false, drawable_ = false;
    // The start is kept in cursor coordinates so that the end of the raster can place the cursor
    // from it. rows_ counts skipped rows too and stays within 0 to max_dots; widest_ is in dots.
    long long raster_at_ = 0, start_x_ = 0, start_y_ = 0, rows_ = 0, widest_ = 0;
    raster_frame frame_;
    // The last decoded row, kept between transfers because delta mode edits it.
    bytes row_;

    std::optional<page> page_;
    bool marked_ = false;
    extent box_;
    std::set<long long> modes_;
};

job_result interpreter::run() {
    while (!stop_) {
        long long at = offset_;
        int c = get();
        if (c == EOF) break;
        if (c == esc) escape(at);
        else if (c == form_feed) end_page(at, true);
        else stray(at);
    }
    // After a refusal the raster is already closed, so the check of stop_ only spares a needless
    // test; at plain end of input an open raster must be closed here before the page goes out.
    if (!stop_ && raster_) missing_end(offset_);
    // A job that draws nothing still shows its blank sheet.
    if (!stopped_ && !std::ferror(in_) && (marked_ || pages_ == 0)) finish_page();

    job_result r;
    r.pages = pages_;
    r.bad = bad_;
    r.stopped = stopped_;
    // A stream can fail without setting errno, so EIO stands in to keep the result non-zero.
    if (std::ferror(in_)) r.read_errno = errno ? errno : EIO;
    return r;
}

// Tells the kinds of escape apart by the byte after ESC. The test for E must precede the
// two-character range, which contains it.
void interpreter::escape(long long at) {
    int c = get();
    if (c == EOF) {
        error(at, "job ends inside an escape sequence");
    } else if (parameterized_char(c)) {
        parameterized(at, c);
    } else if (c == 'E') {
        reset(at);
    } else if (two_char_escape(c)) {
        warn(at, std::string("unknown command ESC") + static_cast<char>(c) + ", skipped");
    } else {
        // The byte goes back because it may matter by itself: in ESC ESC E the second ESC still
        // starts a reset.
        unget(c);
        error(at, "malformed escape sequence ESC, skipped");
    }
}

// Runs one command per parameter of a combined sequence. ESC*b2m5W becomes ESC*b2M, then ESC*b5W,
// each named as if written alone. Data after a W is consumed inside command(), so the loop resumes
// after it.
void interpreter::parameterized(long long at, int p) {
    std::string head = std::string("ESC") + static_cast<char>(p);
    int g = 0;
    if (group_char(peek())) {
        g = get();
        head += static_cast<char>(g);
    }
    for (;;) {
        value val;
        int c = get();
        if (c == '+' || c == '-') {
            val.is_signed = true;
            val.text += static_cast<char>(c);
            c = get();
        }
        // scale is 0 until a decimal point is seen, then grows tenfold per digit: for 1.5 the
        // magnitude is 1, scale becomes 10 and 5/10 is added. Digits past the sixth decimal are
        // read but add nothing, and a second point ends the number.
        double magnitude = 0, scale = 0;
        while ((c >= '0' && c <= '9') || (c == '.' && scale == 0)) {
            val.text += static_cast<char>(c);
            if (c == '.') {
                scale = 1;
            } else if (scale == 0) {
                // Saturates long before a double loses whole numbers.
                magnitude = std::min(magnitude * 10 + (c - '0'), 1e12);
            } else if (scale < 1e6) {
                scale *= 10;
                magnitude += (c - '0') / scale;
            }
            c = get();
        }
        val.v = val.text.starts_with('-') ? -magnitude : magnitude;
        if (c == EOF) {
            error(at, "job ends inside an escape sequence");
            return;
        }
        if (!final_char(c) && !group_char(c)) {
            unget(c);
            error(at, "malformed escape sequence " + head + val.text + ", skipped");
            return;
        }
        // A lower-case ending is folded to upper case, so m (109) becomes M (77) and the commands
        // need matching in one form only.
        int cmd = final_char(c) ? c : c - 32;
        command(at, p, g, head + val.text + static_cast<char>(cmd), val, cmd);
        if (stop_ || final_char(c)) return;
    }
}

// Dispatches one command; g is 0 when the sequence had no group character. Settings take effect at
// once, while commands that end a page do so before returning.
void interpreter::command(long long at, int p, int g, const std::string& name, const value& val, int cmd) {
    auto is = [&](int pp, int gg, int cc) { return p == pp && g == gg && cmd == cc; };
    auto move = [&](long long& axis, long long steps) {
        // Bounded so that endless relative moves cannot overflow.
        axis = std::clamp(val.is_signed ? axis + steps : steps, -max_cursor, max_cursor);
    };

    if (is('%', 0, 'X') && val.text == "-12345") {
        // Universal exit language: the end of one job, PJL lines may follow.
        reset(at);
        skip_pjl();
    } else if (is('*', 'p', 'X') || is('*', 'p', 'Y')) {
        // The position converts with the unit in force now, so a later change of unit leaves the
        // cursor where it is. At 300 units, 150 moves 3600 steps, half an inch.
        move(cmd == 'X' ? cx_ : cy_, std::llround(val.v * static_cast<double>(fine) / static_cast<double>(units_)));
    } else if (is('&', 'a', 'H') || is('&', 'a', 'V')) {
        move(cmd == 'H' ? cx_ : cy_, std::llround(val.v * static_cast<double>(fine / 720)));
    } else if (is('&', 'u', 'D')) {
        if (known_units(val.whole()) && val.v == static_cast<double>(val.whole())) units_ = val.whole();
        else
            error(at, "unsupported unit of measure " + val.text + " (" + name + "), keeping " + std::to_string(units_) +
                          " units per inch");
    } else if (is('*', 't', 'R')) {
        if (known_dpi(val.whole())) dpi_ = static_cast<int>(val.whole());
        else
            error(at, "unsupported raster resolution " + val.text + " (" + name + "), keeping " + std::to_string(dpi_) +
                          " dpi");
    } else if (is('*', 'r', 'A')) {
        start_raster(at, val);
    } else if (is('*', 'r', 'B') || is('*', 'r', 'C')) {
        end_raster();
    } else if (is('*', 'r', 'F')) {
        if (val.whole() == 0 || val.whole() == 3) {
            // Presentation, like the source width and height below, is fixed while a raster is
            // open; a change then is dropped without a message.
            if (!raster_) presentation_ = static_cast<int>(val.whole());
        } else {
            warn(at, "unknown raster presentation " + val.text + " (" + name + "), skipped");
        }
    } else if (is('*', 'r', 'S') || is('*', 'r', 'T')) {
        if (!raster_) (cmd == 'S' ? source_width_ : source_height_) = val.count();
    } else if (is('*', 'b', 'M')) {
        // The mode is stored even when unsupported: decode_row() then yields empty rows that still
        // advance the raster, so later rows keep their place.
        mode_ = val.whole();
        if (!supported_mode(mode_))
            error(at, "unsupported compression mode " + val.text + " (" + name + "), rows left blank");
    } else if (is('*', 'b', 'W')) {
        transfer(at, name, val);
    } else if (is('*', 'b', 'Y')) {
        skip_rows(at, name, val);
    } else if (p == '&' && g == 'l') {
        if (!page_command(at, name, val, cmd)) warn(at, "unknown command " + name + ", skipped");
    } else if (is('&', 'a', 'G')) {
        // Duplex page side (the next, the front or the back of a sheet): the
        // page is done, as with a form feed.
        end_page(at, false);
    } else if (is('&', 'a', 'L') || is('&', 'a', 'M') || is('&', 'k', 'H') || is('&', 'k', 'G') || is('&', 'k', 'S') ||
               is('&', 's', 'C')) {
        // Text margins, pitch and line ends: no raster moves for them.
    } else {
        warn(at, "unknown command " + name + ", skipped");
        // By PCL convention these carry binary data of the value's length.
        if (cmd == 'W' || (p == '&' && g == 'p' && cmd == 'X')) read_data(at, name, val.count(), nullptr);
    }
}

// The ESC&l group: paper, orientation, margins and the finishing of the
// page. Returns false for a value it cannot take.
bool interpreter::page_command(long long at, const std::string& name, const value& val, int cmd) {
    const long long v = val.whole();
    switch (cmd) {
    case 'A': {
        std::optional<paper> p = paper_of_code(v);
        if (!p) {
            warn(at, "unknown page size " + val.text + " (" + name + "), keeping " + std::string(paper_.name));
            return true;
        }
        // The old page goes first, since its report and the closing of its raster rely on the
        // present settings. new_layout() must follow the change because it puts the cursor back to
        // zero.
        end_page(at, false);
        paper_ = *p;
        new_layout();
        return true;
    }
    case 'O':
        if (v < 0 || v > 3) return false;
        end_page(at, false);
        orientation_ = static_cast<int>(v);
        new_layout();
        return true;
    case 'E':
        // A margin below the page's end is ignored, as the printer ignores it.
        if (v >= 0 && v * vmi_ <= page_length()) top_margin_ = v * vmi_;
        return true;
    case 'D':
        if (known_lpi(v)) vmi_ = fine / v;
        return true;
    case 'C':
        if (val.v >= 0) vmi_ = std::llround(val.v * static_cast<double>(fine / 48));
        return true;
    case 'U': left_offset_ = std::llround(val.v * static_cast<double>(fine / 720)); return true;
    case 'Z': top_offset_ = std::llround(val.v * static_cast<double>(fine / 720)); return true;
    case 'X':
        // Copies do not end the page: the count is read when the page finishes, so it applies to
        // the page in progress too.
        if (v >= 1) copies_ = v;
        return true;
    case 'S':
        if (v < 0 || v > 2) return false;
        end_page(at, false);
        duplex_ = static_cast<int>(v);
        return true;
    case 'H':
        // Another tray, or 0: eject. Either way the marked page is done.
        end_page(at, false);
        return true;
    default:
        // Perforation skip, page and text length, output bin, media type
        // and the rest leave the dots as they are.
        return true;
    }
}

// Consumes n bytes, keeping them if asked. The buffer grows as bytes arrive, so a huge declared
// length costs no memory up front; on early end of input, what was read stays in it.
bool interpreter::read_data(long long at, const std::string& name, long long n, bytes* keep) {
    if (keep) keep->clear();
    for (long long i = 0; i < n; ++i) {
        int c = get();
        if (c == EOF) {
            error(at, name + " cut short: " + std::to_string(i) + " of " + std::to_string(n) + " bytes");
            return false;
        }
        if (keep) keep->push_back(static_cast<std::uint8_t>(c));
    }
    return true;
}

// Gathers a whole run of unexpected bytes into one message. The first was read by run(); the ESC
// or form feed that ends the run is only peeked at, so it still takes effect.
void interpreter::stray(long long at) {
    long long n = 1;
    for (int c = peek(); c != EOF && c != esc && c != form_feed; c = peek()) {
        get();
        ++n;
    }
    error(at, std::to_string(n) + (n == 1 ? " byte" : " bytes") + " of data " +
                  (raster_ ? "between raster rows" : "outside raster mode") + ", skipped");
}

// The sheet's own directions (across its short edge, then down its long
// edge) as the reader of a page in each orientation sees them.
raster_frame sheet_directions(int orientation) {
    switch (orientation) {
    // In orientation 1 a row runs down the reader's page and each next row lies one dot further
    // left.
    case 1: return {0, 0, {0, 1}, {-1, 0}};
    case 2: return {0, 0, {-1, 0}, {0, -1}};
    case 3: return {0, 0, {0, -1}, {1, 0}};
    default: return {};
    }
}

// Fixes where the raster's dots will land. A start while one is open is ignored, so the first
// one's origin and row count stand.
void interpreter::start_raster(long long at, const value& val) {
    if (raster_) return;
    page& pg = sheet();
    raster_ = true;
    marked_ = true;
    // A page holds one resolution. A raster at another one is still parsed and still moves the
    // cursor, but its rows are not placed.
    drawable_ = pg.dpi() == dpi_;
    if (!drawable_)
        error(at, "raster at " + std::to_string(dpi_) + " dpi on a page begun at " + std::to_string(pg.dpi()) +
                      " dpi, not drawn");
    raster_at_ = at;
    frame_ = presentation_ == 0 ? raster_frame{} : sheet_directions(orientation_);

    // From the cursor; start 0 moves it back, along the rows, to the
    // logical page's edge where they begin.
    long long x = origin_x() + cx_, y = origin_y() + cy_;
    // Only the axis the rows run along is moved to the edge; the other keeps the cursor. In
    // orientation 1 with presentation 3, y goes to the logical page's top and x stays.
    if (val.whole() == 0) {
        const step a = frame_.along;
        if (a.dx > 0) x = origin_x();
        else if (a.dx < 0) x = page_width() - logical_inset(paper_, orientation_) + left_offset_;
        else if (a.dy > 0) y = top_offset_;
        else y = top_offset_ + page_length();
    }
    start_x_ = x - origin_x();
    start_y_ = y - origin_y();
    // A dot that runs back fills the dot before the edge it starts at.
    const bool back_x = frame_.along.dx < 0 || frame_.down.dx < 0;
    const bool back_y = frame_.along.dy < 0 || frame_.down.dy < 0;
    // Positions name edges, dots lie between them. At 300 dpi, 7200 steps is dot 300 going
    // forward, but 299 going back, since that dot ends at the edge.
    frame_.x = floor_div(x * pg.dpi(), fine) - (back_x ? 1 : 0);
    frame_.y = floor_div(y * pg.dpi(), fine) - (back_y ? 1 : 0);
    rows_ = 0;
    widest_ = 0;
    row_.clear();
}

// Reads and decodes one row, places it and counts it. The size limits are checked before reading,
// so an oversized row is refused without being buffered.
void interpreter::transfer(long long at, const std::string& name, const value& val) {
    const long long n = val.count();
    if (!raster_) {
        error(at, "row data outside raster mode (" + name + "), skipped");
        read_data(at, name, n, nullptr);
        return;
    }
    if (rows_ >= max_dots) return refuse(at, "raster taller than " + std::to_string(max_dots) + " rows");
    if (static_cast<unsigned long long>(n) > max_transfer(mode_))
        return refuse(at, "raster row wider than " + std::to_string(max_dots) + " dots");

    bytes data;
    // Taken before the data is read, so that a decoder's index can be turned into an offset in the
    // job.
    const long long data_at = offset_;
    const bool whole = read_data(at, name, n, &data);
    // Rows past the source raster height are not printed.
    if (source_height_ > 0 && rows_ >= source_height_) return;
    const decoded d = decode_row(mode_, data, row_);
    if (d.status == decoded::too_wide) return refuse(at, "raster row wider than " + std::to_string(max_dots) + " dots");
    // A transfer cut off by the end of the job was reported by read_data(); the whole flag avoids
    // a second message for it.
    if (d.status == decoded::short_run && whole) bad_run(data_at + static_cast<long long>(d.at), name, data, d);
    long long dots = static_cast<long long>(row_.size()) * 8;
    if (source_width_ > 0) dots = std::min(dots, source_width_);
    if (drawable_) {
        // Row number times the down step gives the row's first dot: in orientation 1, row 10
        // starts ten dots left of row 0.
        const long long x = frame_.x + frame_.down.dx * rows_, y = frame_.y + frame_.down.dy * rows_;
        page_->place_row(x, y, frame_.along, row_, static_cast<std::size_t>(dots));
    }
    widest_ = std::max(widest_, dots);
    modes_.insert(mode_);
    ++rows_;
}

// Rereads the control byte at d.at to name the broken item. In mode 2, a byte of 4 with two bytes
// after it reads as a literal run of 5 bytes with 2 left.
void interpreter::bad_run(long long at, const std::string& name, const bytes& data, const decoded& d) {
    std::string what;
    if (mode_ == 1) what = "run-length pair without its byte";
    else if (mode_ == 2 && data[d.at] > 128) what = "repeat run without its byte";
    else if (mode_ == 2)
        what = "literal run of " + count_of(d.want, "byte") + " with " + std::to_string(d.left) + " left";
    else what = "delta command for " + count_of(d.want, "byte") + " with " + std::to_string(d.left) + " left";
    error(at, what + " (" + name + "), row drawn as far as it goes");
}

void interpreter::skip_rows(long long at, const std::string& name, const value& val) {
    if (!raster_) {
        error(at, "row skip outside raster mode (" + name + "), skipped");
        return;
    }
    if (val.count() > max_dots - rows_) return refuse(at, "raster taller than " + std::to_string(max_dots) + " rows");
    rows_ += val.count();
    // A skipped row is blank, so a delta row that follows must build on zeros, not on the row
    // before the gap.
    row_.clear();
}

void interpreter::end_raster() {
    if (!raster_) return;
    raster_ = false;
    if (drawable_ && rows_ > 0) {
        // The box runs from the first dot forward, or back for a raster turned against the page.
        auto span = [](long long from, int dir_a, long long len_a, int dir_b, long long len_b) {
            const int dir = dir_a != 0 ? dir_a : dir_b;
            const long long len = dir_a != 0 ? len_a : len_b;
            return std::pair{dir > 0 ? from : from - len + 1, len};
        };
        const auto [x, w] = span(frame_.x, frame_.along.dx, widest_, frame_.down.dx, rows_);
        const auto [y, h] = span(frame_.y, frame_.along.dy, widest_, frame_.down.dy, rows_);
        box_.add(x, y, w, h);
    }
    // Rows moved the cursor down the raster, a row at a time.
    const long long row_steps = rows_ * (fine / dpi_);
    cx_ = start_x_ + frame_.down.dx * row_steps;
    cy_ = start_y_ + frame_.down.dy * row_steps;
}

void interpreter::missing_end(long long at) {
    error(at, "missing end raster (ESC*rB) for the raster started at offset " + std::to_string(raster_at_));
    end_raster();
}

void interpreter::reset(long long at) {
    // A reset ejects a page that has anything on it.
    end_page(at, false);
    reset_environment();
}

// Drops blanks and whole lines that start with @, up to and including the newline. It stops before
// the first other byte, usually the ESC that opens the next job.
void interpreter::skip_pjl() {
    for (int c = peek(); c == '@' || c == '\r' || c == '\n' || c == ' ' || c == '\t'; c = peek()) {
        if (c != '@') {
            get();
            continue;
        }
        while (c != EOF && c != '\n') c = get();
    }
}

// Closes an open raster first, so its box reaches the report. A form feed passes blank_too and
// emits even an empty page; a reset right after it then emits nothing.
void interpreter::end_page(long long at, bool blank_too) {
    if (raster_) missing_end(at);
    if (!marked_ && !blank_too) return;
    finish_page();
    // The next page's cursor starts at its top margin.
    cy_ = 0;
}

void interpreter::finish_page() {
    page_report r{++pages_, std::move(sheet()), box_, {modes_.begin(), modes_.end()}, copies_, duplex_};
    // The page was moved out, so the holder must be emptied, or sheet() would hand out the
    // moved-from page for the next one.
    page_.reset();
    box_ = {};
    modes_.clear();
    marked_ = false;
    if (!on_page_(std::move(r))) {
        stop_ = true;
        stopped_ = true;
    }
}

// Leaves raster and page state alone, so a page in progress has to be ended before this is called.
void interpreter::reset_environment() {
    paper_ = settings_.default_paper;
    orientation_ = 0;
    presentation_ = default_presentation;
    duplex_ = 0;
    dpi_ = default_dpi;
    units_ = default_units;
    left_offset_ = top_offset_ = 0;
    source_width_ = source_height_ = 0;
    copies_ = 1;
    mode_ = 0;
    new_layout();
}

// Restores the line height, top margin and cursor; the left and top offsets survive a change of
// paper or orientation.
void interpreter::new_layout() {
    vmi_ = default_vmi;
    top_margin_ = default_top;
    cx_ = cy_ = 0;
}

}  // namespace

job_result read_job(std::FILE* in, const job_settings& settings, std::ostream& messages,
                    const std::function<bool(page_report&&)>& on_page) {
    return interpreter(in, settings, messages, on_page).run();
}

}  // namespace dotview
