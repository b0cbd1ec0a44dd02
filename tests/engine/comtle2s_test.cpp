// The sub-clip job's name rule: the content's video endings dropped
// (ignoring case), the two names shortened to 50 together from the longer
// one's end, the running number in at least three digits.
#include <gtest/gtest.h>

#include <string>

#include "core/strings.h"
#include "engine/comtle2s.h"

namespace comtle2s_test {

TEST(SubClipName, FollowsTheRule)
{
    const std::string fifty(50, 'm'), thirty(30, 'c');
    const struct {
        const char *master, *content;
        uint32_t k;
        std::string name;
    } cases[] = {
        {"Interview", "Take 4 - Video Insert 1", 1, "Interview #002 - Take 4"},
        {"Interview", "Take 4 - video insert 2", 0, "Interview #001 - Take 4"},
        {"Interview", "Take 4 - VIDEO", 8, "Interview #009 - Take 4"},
        {"Interview", "Take 4 - Video Insert 3", 99, "Interview #100 - Take 4 - Video Insert 3"},
        {"Interview", "Take 4 - Video - Video", 999, "Interview #1000 - Take 4 - Video"},
        {"Interview", "", 0, "Interview #001 - "},
        // The longer loses its end first, the content when both are as long.
        {fifty.c_str(), "Take", 0, std::string(46, 'm') + " #001 - Take"},
        {thirty.c_str(), thirty.c_str(), 0, std::string(25, 'c') + " #001 - " + std::string(25, 'c')},
    };
    for (const auto &c : cases) {
        uint8_t master[256], content[256], out[64];
        STR_C2P(c.master, master);
        STR_C2P(c.content, content);
        KELD_COM_E2S_NAME(master, content, c.k, out);
        EXPECT_EQ(STR_TEXT(out), c.name) << c.master << " / " << c.content;
    }
}

}  // namespace comtle2s_test
