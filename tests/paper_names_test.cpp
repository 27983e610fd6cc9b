// The papers by every name a print system or the command line uses: PPD
// names (Adobe's standard ones too), IPP media names and dotjob's short
// names, in any case.
#include <gtest/gtest.h>

#include "pcl/paper.h"

namespace {

TEST(PaperNames, EveryNameFindsItsPaper) {
    const struct {
        const char* name;
        int pcl;  // the paper's page size code; 0: no paper
    } cases[] = {
        {"Letter", 2},
        {"na_letter_8.5x11in", 2},
        {"LETTER", 2},
        {"A4", 26},
        {"iso_a4_210x297mm", 26},
        {"com10", 81},
        {"Env10", 81},
        {"Tabloid", 6},
        {"ledger", 6},
        {"EnvB5", 100},
        {"b5", 100},
        {"iso_b5_176x250mm", 100},
        // Adobe's name, which a PPD must use for the B5 envelope.
        {"EnvISOB5", 100},
        {"envisob5", 100},
        {"B5ISO", 0},
        {"Env", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        const paper_size* p = find_paper(c.name);
        EXPECT_EQ(p ? p->pcl : 0, c.pcl) << c.name;
    }
}

}  // namespace
