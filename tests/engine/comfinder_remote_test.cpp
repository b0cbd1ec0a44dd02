// The word index of a real server (keld --mask 0x31): a clip that a
// station writes is linked to its words, a rename relinks it, and a
// station's re-index request ('mcom' 60) is answered and leaves the index
// as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "com_fixture.h"
#include "content/content_server.h"
#include "content/project.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "engine/comimc.h"

namespace comfinder_remote_test {

constexpr uint32_t kCLIP = CP_FOURCC("CLIP"), kName = CP_FOURCC("NAME");

struct FinderRemote : ContentServer {
    CLS_CLIENT *writer = nullptr;

    void begin()
    {
        // A failed ASSERT leaves only the function it stands in, so the wrapper is needed to stop
        // here as well.
        ASSERT_NO_FATAL_FAILURE(ContentServer::begin());
        ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
        writer = station("Administrator", adminPassword());
        ASSERT_NE(writer, nullptr);
    }
    // The clip's words as the server's index holds them, sorted.
    std::vector<std::string> words(uint32_t clip)
    {
        // Joins two queries by hand: all word records become a map from id to text, then the
        // clip's link rows are looked up in it. A cursor that cannot be made counts as no rows.
        std::map<uint32_t, std::string> names;
        NTM_CURS *w = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, CP_FOURCC("WORD"), writer, NTM_CURS_F_RAW);
        for (uint32_t i = 0; w && i < w->recordCount; i++)
            names[NTM_CURS_RECORD_GET_ID(w, 0, i)] = STR_TEXT(NTM_CURS_FIELD_GET_PTR(w, 0, kName, i));
        if (w) NTM_CURS_DISPOSE(&w);
        std::vector<std::string> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, CP_FOURCC("W2IT"), writer, CP_FOURCC("ID  "), &clip,
                                            NTM_CURS_F_RAW);
        // A link to an unknown word id yields an empty string, so a dangling link fails the
        // comparison instead of vanishing.
        for (uint32_t i = 0; c && i < c->recordCount; i++)
            out.push_back(names[_KELD_COM_PROJECT_WORD(c, 0, CP_FOURCC("WORD"), i)]);
        if (c) NTM_CURS_DISPOSE(&c);
        std::sort(out.begin(), out.end());
        return out;
    }
    void name(NTM_CURS *c, const char *text)
    {
        // One length byte and up to 255 characters. The length passed on includes that byte, so
        // "Storm over" is stored as 11 bytes.
        uint8_t p[256];
        STR_C2P(text, p);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kName, 0, p, p[0] + 1u, NTM_CURS_SET_QUIET);
    }
};

using Words = std::vector<std::string>;

TEST_F(FinderRemote, AStationsClipIsIndexedAndReIndexed)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kCLIP, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, writer, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 1));
    // The id is read before the insert and identifies the clip in all later index queries.
    const uint32_t clip = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    name(c, "Harbour Storm Warning");
    ASSERT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    // The index follows the insert with a delay, so the condition is polled.
    EXPECT_TRUE(pump([&] { return words(clip) == Words{"harbour", "storm", "warning"}; })) << "indexed";

    name(c, "Storm over");
    ASSERT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
    EXPECT_TRUE(pump([&] { return words(clip) == Words{"over", "storm"}; })) << "renamed";
    NTM_CURS_DISPOSE(&c);

    ComOutcome o;
    const Bytes requester = COM_BE32S({1});
    o.taken = KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, KELDCOM_IMC_RE_INDEX, requester.data(), 4, COM_TEST_REPLY,
                               reinterpret_cast<uintptr_t>(&o), KELDACM_IMC_F_WAIT);
    EXPECT_EQ(o.taken, 1);
    // The index already holds the expected words, so polling would succeed at once. Settling first
    // gives the re-index time to do damage that the check could see.
    settle();
    EXPECT_EQ(words(clip), (Words{"over", "storm"}));
}

}  // namespace comfinder_remote_test
