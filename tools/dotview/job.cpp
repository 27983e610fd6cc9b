/*
 * Parses a byte stream of printer escape sequences and draws its raster rows on a page, stopping
 * after the first page. run() hands escapes, form feeds and other bytes to separate handlers;
 * parameterized() splits a sequence into groups, and command() applies each one to the shared
 * state: cursor, resolution, compression mode and open raster. start_raster() fixes where rows go,
 * transfer() and skip_rows() advance through them, and end_raster() records the box and moves the
 * cursor below it. An error sets bad_ without ending the job, while refuse() also sets stop_,
 * which does.
 */
#include "job.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <set>
#include <string>

#include "rows.h"

namespace dotview {

namespace {

constexpr int esc = 27;
constexpr int form_feed = 12;
constexpr int default_dpi = 75;
// The cursor is kept in 1/1200 inch, a whole number of steps for every
// raster resolution and for the 1/300 inch of the cursor commands.
constexpr long long cursor_steps = 1200;
// Small enough that dots() can multiply by 600 dpi: 6e15 still fits a long long.
constexpr long long max_cursor = 10'000'000'000'000;

bool parameterized_char(int c) { return c >= 33 && c <= 47; }
bool group_char(int c) { return c >= 96 && c <= 126; }
bool final_char(int c) { return c >= 64 && c <= 94; }
bool two_char_escape(int c) { return c >= 48 && c <= 126; }

// Each of these divides cursor_steps exactly, which end_raster() relies on: 1200 / 75 = 16 steps a
// row, 1200 / 600 = 2. A new resolution must do so too.
bool known_dpi(long long d) { return d == 75 || d == 100 || d == 150 || d == 200 || d == 300 || d == 600; }

// Rounds toward minus infinity where plain division rounds toward zero, so a cursor just left of
// the origin lands on dot -1 and not on dot 0.
long long floor_div(long long a, long long b) {
    long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// One parsed number. The text keeps the spelling for messages, and is_signed tells +5 from 5,
// which matters for cursor moves.
struct value {
    std::string text;
    bool is_signed = false;
    double v = 0;
    long long whole() const { return static_cast<long long>(v); }
    // For byte and row counts: a negative value becomes 0 and a fraction is cut off.
    long long count() const { return v < 0 ? 0 : whole(); }
};

// Serves a single job: run() moves the page out at its end. The paper and the message stream are
// held by reference and must outlive it.
class interpreter {
  public:
    interpreter(std::FILE* in, const paper& sheet, std::ostream& out) : in_(in), sheet_(sheet), out_(out) {}

    job_result run();

  private:
    int get() {
        int c = std::getc(in_);
        if (c != EOF) ++offset_;
        return c;
    }
    int peek() {
        int c = std::getc(in_);
        if (c != EOF) std::ungetc(c, in_);
        return c;
    }
    // Takes back the byte just read. It must not be EOF, since the offset goes down regardless.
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
    void stray(long long at);
    void transfer(long long at, const std::string& name, const value& val);
    void skip_rows(long long at, const std::string& name, const value& val);
    bool read_data(long long at, const std::string& name, long long n, bytes* keep);
    void start_raster(long long at, const value& val);
    void end_raster();
    void missing_end(long long at);
    void reset(long long at);
    void end_page(long long at);
    void rest_of_job();
    // Closes the raster first, so the rows drawn so far still count in the box; run() then returns
    // that partial page.
    void refuse(long long at, const std::string& what) {
        error(at, what + ", job refused");
        end_raster();
        stop_ = true;
    }
    // The page is made on first use and keeps the resolution of that moment; a later ESC*t#R
    // changes dpi_ but not the page.
    page& sheet() {
        if (!page_) page_.emplace(sheet_, dpi_);
        return *page_;
    }
    long long dots(long long steps) const { return floor_div(steps * dpi_, cursor_steps); }

    std::FILE* in_;
    const paper& sheet_;
    std::ostream& out_;
    long long offset_ = 0;
    bool bad_ = false, stop_ = false, page_done_ = false, marked_ = false;

    int dpi_ = default_dpi;
    long long mode_ = 0;
    // In cursor steps, whereas rx_ and ry_ below are in dots.
    long long cx_ = 0, cy_ = 0;

    bool raster_ = false, drawable_ = false;
    // rows_ counts skipped rows as well as transferred ones, so ry_ + rows_ is where the next row
    // goes.
    long long raster_at_ = 0, raster_cy_ = 0, rx_ = 0, ry_ = 0, rows_ = 0;
    std::size_t widest_ = 0;
    // The last decoded row, handed back to decode_row() with the next one. It is cleared at the
    // start of a raster and after a skip.
    bytes row_;
    std::set<long long> modes_;

    std::optional<page> page_;
    extent box_;
};

job_result interpreter::run() {
    while (!stop_ && !page_done_) {
        long long at = offset_;
        int c = get();
        if (c == EOF) break;
        if (c == esc) escape(at);
        else if (c == form_feed) end_page(at);
        else stray(at);
    }
    if (!stop_ && !page_done_ && raster_) missing_end(offset_);
    if (page_done_) rest_of_job();

    job_result r;
    // get() returns EOF both at the end of input and on a read error; only here are the two told
    // apart. EIO stands in when errno is 0, so that read_errno is non-zero on failure.
    if (std::ferror(in_)) {
        r.read_errno = errno ? errno : EIO;
        return r;
    }
    // Makes a blank page if no raster ever started, so that drawn is filled whenever reading
    // succeeded.
    sheet();
    r.drawn = std::move(page_);
    r.box = box_;
    r.bad = bad_;
    r.modes.assign(modes_.begin(), modes_.end());
    return r;
}

// The offset passed down is that of the ESC byte itself. 'E' has to be tested before
// two_char_escape(), whose range includes it.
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
        // The byte goes back to run(), so in ESC ESC E the second ESC still starts a reset.
        unget(c);
        error(at, "malformed escape sequence ESC, skipped");
    }
}

// A lower-case letter ends one group and keeps the prefix for the next, an upper-case one ends the
// sequence: ESC*b2m72W runs ESC*b2M, then ESC*b72W. A missing number counts as 0.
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
        // A scale of 0 means no decimal point yet. For 1.5 the point sets scale to 1, then the 5
        // makes it 10 and adds 0.5. A second point ends the number and is reported as malformed.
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
        // Maps 96-126 onto 64-94, so command() sees one spelling: 'm' (109) becomes 'M' (77).
        int cmd = final_char(c) ? c : c - 32;
        command(at, p, g, head + val.text + static_cast<char>(cmd), val, cmd);
        // After a refusal the remaining groups are not run.
        if (stop_ || final_char(c)) return;
    }
}

void interpreter::command(long long at, int p, int g, const std::string& name, const value& val, int cmd) {
    auto is = [&](int pp, int gg, int cc) { return p == pp && g == gg && cmd == cc; };

    if (is('*', 'p', 'X') || is('*', 'p', 'Y')) {
        // A unit of 1/300 inch is 4 steps, so 1.5 becomes 6.
        long long steps = std::llround(val.v * (cursor_steps / 300));
        long long& axis = cmd == 'X' ? cx_ : cy_;
        // Bounded so that endless relative moves cannot overflow.
        axis = std::clamp(val.is_signed ? axis + steps : steps, -max_cursor, max_cursor);
    } else if (is('*', 't', 'R')) {
        if (known_dpi(val.whole())) dpi_ = static_cast<int>(val.whole());
        else
            error(at, "unsupported raster resolution " + val.text + " (" + name + "), keeping " + std::to_string(dpi_) +
                          " dpi");
    } else if (is('*', 'r', 'A')) {
        start_raster(at, val);
    } else if (is('*', 'r', 'B') || is('*', 'r', 'C')) {
        end_raster();
    } else if (is('*', 'r', 'F') || is('*', 'r', 'S') || is('*', 'r', 'T') || (p == '&' && g == 'l')) {
        // Presentation, source size and page layout leave the dots as they are.
    } else if (is('*', 'b', 'M')) {
        mode_ = val.whole();
        if (!supported_mode(mode_))
            error(at, "unsupported compression mode " + val.text + " (" + name + "), rows left blank");
    } else if (is('*', 'b', 'W')) {
        transfer(at, name, val);
    } else if (is('*', 'b', 'Y')) {
        skip_rows(at, name, val);
    } else {
        warn(at, "unknown command " + name + ", skipped");
        // By PCL convention these carry binary data of the value's length.
        if (cmd == 'W' || (p == '&' && g == 'p' && cmd == 'X')) read_data(at, name, val.count(), nullptr);
    }
}

// Takes the bytes by count, so an ESC inside the data is not seen as a command. Input that ends
// early returns false, with the bytes read so far left in keep.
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

// run() has already taken the first byte, hence the count from 1. The whole stretch up to the next
// ESC or form feed gets one message.
void interpreter::stray(long long at) {
    long long n = 1;
    for (int c = peek(); c != EOF && c != esc && c != form_feed; c = peek()) {
        get();
        ++n;
    }
    error(at, std::to_string(n) + (n == 1 ? " byte" : " bytes") + " of data " +
                  (raster_ ? "between raster rows" : "outside raster mode") + ", skipped");
}

void interpreter::start_raster(long long at, const value& val) {
    if (raster_) return;
    page& pg = sheet();
    raster_ = true;
    // Starting a raster is enough for a later reset to eject the page, even if no row follows.
    marked_ = true;
    drawable_ = pg.dpi() == dpi_;
    if (!drawable_)
        error(at, "raster at " + std::to_string(dpi_) + " dpi on a page begun at " + std::to_string(pg.dpi()) +
                      " dpi, not drawn");
    raster_at_ = at;
    raster_cy_ = cy_;
    // Value 0 starts at the left edge, other whole values at the cursor: 1200 steps at 300 dpi is
    // dot 300.
    rx_ = val.whole() == 0 ? 0 : dots(cx_);
    ry_ = dots(cy_);
    rows_ = 0;
    widest_ = 0;
    row_.clear();
}

void interpreter::transfer(long long at, const std::string& name, const value& val) {
    const long long n = val.count();
    if (!raster_) {
        error(at, "row data outside raster mode (" + name + "), skipped");
        // The bytes must still be consumed, or they would be parsed as commands.
        read_data(at, name, n, nullptr);
        return;
    }
    if (rows_ >= max_dots) return refuse(at, "raster taller than " + std::to_string(max_dots) + " rows");
    // Tested before reading, so an oversized count is not buffered.
    if (static_cast<unsigned long long>(n) > max_transfer(mode_))
        return refuse(at, "raster row wider than " + std::to_string(max_dots) + " dots");

    bytes data;
    // The result is ignored on purpose: a row cut short is reported, then decoded from the bytes
    // that came.
    read_data(at, name, n, &data);
    if (!decode_row(mode_, data, row_))
        return refuse(at, "raster row wider than " + std::to_string(max_dots) + " dots");
    if (drawable_) page_->draw_row(rx_, ry_ + rows_, row_);
    widest_ = std::max(widest_, row_.size());
    modes_.insert(mode_);
    ++rows_;
}

void interpreter::skip_rows(long long at, const std::string& name, const value& val) {
    if (!raster_) {
        error(at, "row skip outside raster mode (" + name + "), skipped");
        return;
    }
    // transfer() and this test keep rows_ at or below max_dots, so the difference is not negative.
    if (val.count() > max_dots - rows_) return refuse(at, "raster taller than " + std::to_string(max_dots) + " rows");
    rows_ += val.count();
    row_.clear();
}

// Does nothing without an open raster, so a repeated end command is harmless.
void interpreter::end_raster() {
    if (!raster_) return;
    raster_ = false;
    // widest_ is in bytes: 9 bytes make a box 72 dots wide.
    if (drawable_ && rows_ > 0) box_.add(rx_, ry_, static_cast<long long>(widest_) * 8, rows_);
    // Counts from the cursor at raster start, so vertical moves made inside the raster are
    // dropped. Ten rows at 300 dpi move it 40 steps.
    cy_ = raster_cy_ + rows_ * (cursor_steps / dpi_);
}

void interpreter::missing_end(long long at) {
    error(at, "missing end raster (ESC*rB) for the raster started at offset " + std::to_string(raster_at_));
    end_raster();
}

void interpreter::reset(long long at) {
    // Has to come before dpi_ is reset, because end_raster() uses it to place the cursor.
    if (raster_) missing_end(at);
    // A reset ejects a page that has anything on it.
    if (marked_) page_done_ = true;
    dpi_ = default_dpi;
    mode_ = 0;
    cx_ = cy_ = 0;
}

void interpreter::end_page(long long at) {
    if (raster_) missing_end(at);
    page_done_ = true;
}

// Resets after the page are passed over in silence; the first other byte gives one warning, which
// leaves bad_ alone, and ends the reading.
void interpreter::rest_of_job() {
    for (;;) {
        long long at = offset_;
        int c = get();
        if (c == EOF) return;
        if (c == esc && peek() == 'E') {
            get();
            continue;
        }
        warn(at, "only the first page is drawn");
        return;
    }
}

}  // namespace

job_result read_job(std::FILE* in, const paper& sheet, std::ostream& messages) {
    return interpreter(in, sheet, messages).run();
}

}  // namespace dotview
