/*
 * Finds papers by name and writes the escape sequences that select a paper and begin and end its
 * pages. A lookup scans one constant table and returns a pointer into it, which a pcl_page then
 * carries to the setup functions. These format each command in a local buffer and pass it to the
 * caller's row_sink, keeping no state between calls.
 */
#include "pcl/paper.h"

#include <cstdio>
#include <strings.h>

#include "pcl/pcl.h"

const paper_size pcl_papers[] = {
    {"Letter", "na_letter_8.5x11in", 2, 612, 792, false},
    {"Legal", "na_legal_8.5x14in", 3, 612, 1008, false},
    {"Executive", "na_executive_7.25x10.5in", 1, 522, 756, false},
    {"Tabloid", "na_ledger_11x17in", 6, 792, 1224, false},
    {"A3", "iso_a3_297x420mm", 27, 841.89, 1190.55, true},
    {"A4", "iso_a4_210x297mm", 26, 595.28, 841.89, true},
    {"A5", "iso_a5_148x210mm", 25, 419.53, 595.28, true},
    {"Env10", "na_number-10_4.125x9.5in", 81, 297, 684, false},
    {"EnvMonarch", "na_monarch_3.875x7.5in", 80, 279, 540, false},
    {"EnvDL", "iso_dl_110x220mm", 90, 311.81, 623.62, true},
    {"EnvC5", "iso_c5_162x229mm", 91, 459.21, 649.13, true},
    {"EnvB5", "iso_b5_176x250mm", 100, 498.9, 708.66, true},
};
const int pcl_paper_count = sizeof pcl_papers / sizeof pcl_papers[0];

namespace {

// The command line's words for the papers, in the table's order.
constexpr const char* short_names[] = {"letter", "legal", "executive", "ledger", "a3", "a4",
                                       "a5",     "com10", "monarch",   "dl",     "c5", "b5"};
// Words and papers pair by index; this catches a missing word, not a wrong order.
static_assert(sizeof short_names / sizeof short_names[0] == sizeof pcl_papers / sizeof pcl_papers[0]);

bool same(std::string_view a, const char* b) {
    // The length test rejects prefixes ("A" is not "A4") and bounds the comparison, since a
    // string_view need not end in a null.
    return a.size() == std::char_traits<char>::length(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// The format takes the escape character, then the value: 26 in "%c&l%dA" gives ESC&l26A.
// snprintf's count leaves out the terminating null, so that is not sent.
void cmd(row_sink& s, const char* format, int value) {
    char buf[pcl_cmd_size];
    sink_cmd(s, buf, std::snprintf(buf, sizeof buf, format, pcl_esc, value));
}

}  // namespace

const paper_size* find_paper(std::string_view name) {
    // Adobe's standard PPD name of the B5 envelope, which a PPD must use for
    // 176 x 250 mm (cupstestppd warns at EnvB5).
    if (same(name, "EnvISOB5")) name = "EnvB5";
    for (int i = 0; i < pcl_paper_count; ++i) {
        const paper_size& p = pcl_papers[i];
        if (same(name, p.name) || same(name, p.media) || same(name, short_names[i])) return &p;
    }
    return nullptr;
}

int pcl_logical_inset(const paper_size& p, bool landscape) {
    if (p.iso) return landscape ? 59 : 71;
    return landscape ? 60 : 75;
}

void pcl_job_setup(row_sink& s, const pcl_page& page) {
    // The paper is null by default and must be set before this call.
    cmd(s, "%c&l%dA", page.paper->pcl);
    if (page.source) cmd(s, "%c&l%dH", page.source);
    if (page.duplex) cmd(s, "%c&l%dS", page.duplex);
}

void pcl_page_setup(row_sink& s, const pcl_page& page) {
    cmd(s, "%c&l%dO", page.orientation);
    cmd(s, "%c&l%dE", 0);
    if (page.units != pcl_units_per_inch) cmd(s, "%c&u%dD", page.units);
    cmd(s, "%c*r%dF", 0);
}

void pcl_next_page(row_sink& s, bool front) {
    if (front) {
        cmd(s, "%c&a%dG", 1);
        // Returning here keeps a form feed from ending a second page.
        return;
    }
    const char ff = '\f';
    sink_cmd(s, &ff, 1);
}
