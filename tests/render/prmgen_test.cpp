// Proxy generations: the file names by naming mode (no server), and a real
// server (keld --mask 0xB1) with a seeded content base, asked by this
// station's 'mprm' 6: refusals, the source and its tracks, the proxy's
// records and an existing proxy.
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "app/acmeng.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "comm/childpeer.h"
#include "content/content_server.h"
#include "content/content_world.h"
#include "content/dirsetup.h"
#include "core/byteorder.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "media/media_tools.h"
#include "render/prm_fixture.h"
#include "render/prmapi.h"
#include "render/prmeng.h"
#include "render/prmgen.h"
#include "render/prmrec.h"
#include "render/render.h"

namespace prmgen_test {

// The array reference of five takes a literal of four characters and its terminator; a code of
// another length does not compile.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

std::string str(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }
// Writes the length byte and the characters, without a terminator. The caller's buffer needs room
// for one byte more than the text, and a text over 255 characters would not fit the length byte.
void pset(uint8_t *p, const std::string &s)
{
    p[0] = uint8_t(s.size());
    memcpy(p + 1, s.data(), s.size());
}

/* ---- names ---- */

struct NameCase {
    const char *what;
    uint32_t flags, type;
    // The format's extension and suffix, the source's file name and the clip's own name. An empty
    // one means that there is none, and the naming falls back to its default.
    const char *extension, *suffix, *source, *clipName;
    bool sameContainer;
    // The two names expected: that of the proxy itself, and that of the final movie.
    const char *proxy, *final;
};

TEST(PrmGenNames, ByModeTypeAndContainer)
{
    const std::string longName = std::string(56, 'a') + ".mov";
    // 49 characters, a dash and eight digits make 58. With ".mov" the proxy's name is 62 long and
    // fits; ".f.mov" would make 64, so the final name loses its last letter and ends in ".f.mo".
    const std::string cut = std::string(49, 'a') + "-000012ab";
    // The final name holds 63 characters: its extension is cut short.
    const std::string cutProxy = cut + ".mov", cutFinal = (cut + ".f.mov").substr(0, 63);
    // By default a name is the source's without its extension, a dash and the format id in eight
    // lower-case digits, so 0x12AB gives "000012ab". The suffix then goes on the proxy's name but
    // not on the final one. With a clip name in use the suffix is in both, as in "News_p.mov" and
    // "News_p.f.mov". The last case shows a slash in a clip name turned into an underscore, which
    // keeps the file inside its folder.
    const NameCase cases[] = {
        {"default", 0, 1, "", "_p", "interview.mov", "", false, "interview-000012ab_p.mov", "interview-000012ab.f.mov"},
        {"clip name in the destination: the default", 0x1, 1, "", "_p", "interview.mov", "News", true,
         "interview-000012ab_p.mov", "interview-000012ab.f.mov"},
        {"clip name", 0x1, 1, "", "_p", "interview.mov", "News", false, "News_p.mov", "News_p.f.mov"},
        {"clip name, type 1 with an extension", 0x1, 1, "mp4", "", "interview.mov", "News", false, "News.mov",
         "News.mp4"},
        {"clip name empty: the source", 0x1, 2, "", "", "interview.mov", "", false, "interview.avi", "interview.f.mov"},
        {"media id and source", 0x400, 2, "", "_p", "interview.mov", "", false, "0000beef-interview.avi",
         "0000beef-interview"},
        {"media id", 0x2000, 1, "m4v", "", "interview.mov", "", false, "0000beef.m4v", "0000beef"},
        {"a long name cut to 49", 0, 1, "", "", longName.c_str(), "", false, cutProxy.c_str(), cutFinal.c_str()},
        {"type 2", 0, 2, "", "", "interview.mov", "", false, "interview-000012ab.avi", "interview-000012ab.f.mov"},
        {"type 3 with the format's extension", 0, 3, "m2v", "", "a.mov", "", false, "a-000012ab.m2v",
         "a-000012ab.f.mov"},
        {"a clip name stays one component", 0x1, 1, "", "", "interview.mov", "../x", false, ".._x.mov", ".._x.f.mov"},
    };
    for (const NameCase &c : cases) {
        // A fresh, zeroed job for each case, so no name or flag of the case before can show
        // through.
        auto j = std::make_unique<KELD_PRM_GENPROXY>();
        j->format = 0x12AB;
        j->setup.flags = c.flags;
        j->setup.proxyType = c.type;
        pset(j->setup.extension, c.extension);
        pset(j->setup.suffix, c.suffix);
        pset(j->clipOwnName, c.clipName);
        // The longest source name here is 60 characters and its length byte, which fits.
        uint8_t source[64];
        pset(source, c.source);
        _KELDPRM_GENPROXY_MAKE_NAME(j.get(), c.sameContainer, source, 0xBEEF);
        EXPECT_EQ(str(j->proxyName), c.proxy) << c.what;
        EXPECT_EQ(str(j->finalName), c.final) << c.what;
    }
}

/* ---- on a server ---- */

using Answer = prm_test::FinalAnswer;
constexpr auto keep = prm_test::keepFinal;

// The id exists only once insert() has created the record, so a caller cannot pass it in. This
// value marks the place, and insert() puts the real id there.
constexpr uint32_t kOwnId = 0xFFFFFFFF;   // a word field given the new row's own id

// One value in one of three forms. insert() looks at the bytes first, then at the text, and
// otherwise writes the word, so an empty block or text is written as a word.
struct Field {
    uint32_t field;
    uint32_t word;
    std::string text;             // a text field when not empty
    std::vector<uint8_t> bytes;   // else a block when not empty
    Field(uint32_t f, uint32_t w, std::string t = {}) : field(f), word(w), text(std::move(t)) {}
    Field(uint32_t f, std::vector<uint8_t> b) : field(f), word(0), bytes(std::move(b)) {}
};

struct Entry {
    uint32_t component, track;
};

// Runs the requests against a server in its own process. A test sends a set-up, inserts a clip
// with its source material, asks for a proxy and then reads the rows the server wrote, all over
// this station's connection. Only rows are checked here: the containers have no folder behind them
// and no render machine is added.
struct PrmGenServer : ContentServer {
    // Proxies go to the first, sources lie in the second. Keeping them apart lets proxies() find
    // its rows by container alone; tests with several cases make a new destination for each.
    uint32_t destination = 0, elsewhere = 0;
    uint32_t source = 0;   // the last clip's material
    // The reply callback holds the address of its Answer, and a reply may arrive long after the
    // test has moved on. A deque leaves its elements where they are when it grows; a vector would
    // move them.
    std::deque<Answer> answers;

    void SetUp() override
    {
        ContentServer::SetUp();
        ASSERT_NO_FATAL_FAILURE(begin("0xB1"));
        ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
        KELDPRM_REGISTER();
        // The hook is read from gKELD_APPL_RENDER, which TearDown empties, so KELDPRM_REGISTER has
        // to run first.
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROXY, gKELD_APPL_RENDER.imcHook, 0, 0, 0, 0, 0);
        settle();
        destination = insert(KELD_COM_T_CONTAINER, {{KELD_COM_F_NAME, 0, "Proxies"}});
        elsewhere = insert(KELD_COM_T_CONTAINER, {{KELD_COM_F_NAME, 0, "Media"}});
        ASSERT_NE(destination, 0u);
        ASSERT_NE(elsewhere, 0u);
    }
    void TearDown() override
    {
        // These tables belong to the process and not to the fixture. Emptied here, they leave
        // nothing of this test for the next one's registration.
        gKELD_APPL_RENDER = {};
        gKELDPRM_PARTS = {};
        ContentServer::TearDown();
    }
    // A row written over the station's connection; its id, 0 refused.
    static uint32_t insert(uint32_t table, const std::vector<Field> &fields, uint32_t base = KELD_COM_BASE_ID)
    {
        NTM_CURS *c = NTM_CURS_NEW(base, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, gKELDACM_CLIENT, nullptr, 0);
        if (!c) return 0;
        uint32_t id = 0;
        // The new record is built in selection 1; selection 0 is where queries in this fixture put
        // their results.
        if (NTM_CURS_SELECTION_CREATE(c, 1, 1)) {
            bool ok = true;
            // The record has its id before it is inserted, which is what allows a field of the row
            // to point at the row itself.
            const uint32_t made = NTM_CURS_RECORD_GET_ID(c, 1, 0);
            for (const Field &f : fields) {
                if (!f.bytes.empty()) {
                    ok = ok && NTM_CURS_FIELD_SET_EXTENDED(c, 1, f.field, 0, f.bytes.data(), uint32_t(f.bytes.size()),
                                                           NTM_CURS_SET_QUIET);
                    continue;
                }
                if (f.text.empty()) {
                    ok = ok && NTM_CURS_FIELD_SET_BY_VAL(c, 1, f.field, 0, f.word == kOwnId ? made : f.word);
                    continue;
                }
                // Room for the length byte and 63 characters, the most a text field may be given
                // here.
                uint8_t t[64];
                pset(t, f.text);
                ok = ok && NTM_CURS_FIELD_SET_EXTENDED(c, 1, f.field, 0, t, t[0] + 1u, NTM_CURS_SET_QUIET);
            }
            // One failed field skips the fields after it and the insert as well, so no half-filled
            // row reaches the server. The id is returned only when exactly one row went in.
            if (ok && NTM_CURS_SELECTION_INSERT(c, 1) == 1) id = made;
        }
        NTM_CURS_DISPOSE(&c);
        return id;
    }
    // The rows of a table whose field is value, as (id, words of `want`).
    static std::vector<std::vector<uint32_t>> rows(uint32_t table, uint32_t field, uint32_t value,
                                                   const std::vector<uint32_t> &want)
    {
        // An empty result stands for no match as well as for a cursor or query that failed.
        std::vector<std::vector<uint32_t>> out;
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, gKELDACM_CLIENT,
                                   nullptr, 0);
        if (!c) return out;
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        if (q && NTM_QUERY_SET_KEY_VALUE(q, field, NTM_KEY_EQUAL, &value, nullptr) && NTM_CURS_QUERY(c, q, 1))
            for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
                // The row's id comes first, so the words asked for start at index 1.
                std::vector<uint32_t> r{NTM_CURS_RECORD_GET_ID(c, 0, i)};
                for (uint32_t f : want) r.push_back(KELDCOM_ROWS_WORD(c, 0, f, i));
                out.push_back(r);
            }
        NTM_QUERY_DISPOSE(&q);
        NTM_CURS_DISPOSE(&c);
        return out;
    }
    static std::string text(uint32_t table, uint32_t id, uint32_t field)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, gKELDACM_CLIENT,
                                   nullptr, 0);
        // Zeroed, so a row that is not found reads as an empty string.
        uint8_t t[64] = {};
        if (c && NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0))
            NTM_CURS_FIELD_GET(c, 0, field, 0, t, sizeof t);
        if (c) NTM_CURS_DISPOSE(&c);
        return str(t);
    }
    // A clip with one material of this status and flavour in `container`, and its entries.
    uint32_t clip(uint32_t status, uint32_t container, const std::vector<Entry> &entries,
                  uint32_t flavour = KELDPRM_FLAV_MOOV)
    {
        const uint32_t clipId = insert(KELD_COM_T_CLIP, {{KELD_COM_F_NAME, 0, "Interview.mov"}});
        // The material's name has a capital and its file name has not, so a test can tell which of
        // the two the server built on: "interview-00000000_p.mov" comes from the file name,
        // "Interview.pxy" from the name. The row's 'MEDI' is its own id, and the entries below
        // refer to it by that id.
        const uint32_t material = insert(KELD_COM_T_MATERIAL, {{KELD_COM_F_NAME, 0, "Interview.mov"},
                                                               {T("FNAM"), 0, "interview.mov"},
                                                               {T("MCON"), container},
                                                               {T("MSTA"), status},
                                                               {T("FLAV"), flavour},
                                                               {T("MEDI"), kOwnId}});
        EXPECT_NE(material, 0u);
        source = material;
        // Each entry ties the material to the clip for one component. Without entries the two rows
        // exist but nothing connects them.
        for (const Entry &e : entries)
            EXPECT_NE(insert(KELD_COM_T_CLIP_MATERIAL, {{KELD_COM_F_CLIP, clipId},
                                                        {T("MEDI"), material},
                                                        {KELD_COM_F_COMP, e.component},
                                                        {T("TRCK"), e.track}}),
                      0u);
        return clipId;
    }
    // A request whose answer the fixture keeps (it may come at the end).
    Answer &send(uint32_t code, const std::vector<uint8_t> &bytes)
    {
        // The Answer is made before the request goes out, as the callback needs its address. The
        // reference returned stays good for the whole test.
        Answer &a = answers.emplace_back();
        EXPECT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_PROXY, code, bytes.empty() ? nullptr : bytes.data(),
                                   uint32_t(bytes.size()), keep, uintptr_t(&a), 0),
                  1);
        return a;
    }
    // Returns a copy after at most the given time. If no answer came, calls is still 0 in it; a
    // late one goes into the element kept by the fixture.
    Answer ask(uint32_t code, const std::vector<uint8_t> &bytes, double seconds = 20)
    {
        Answer &a = send(code, bytes);
        pump([&] { return a.calls > 0; }, seconds);
        return a;
    }
    static std::vector<uint8_t> wireSetup(uint32_t type, uint32_t flags, uint16_t videoSize)
    {
        auto s = std::make_unique<KELD_PRM_SETUP>();
        s->chunkSeconds = 30;
        s->proxyType = type;
        s->flags = flags;
        s->videoSize = videoSize;
        pset(s->suffix, "_p");
        // The swap to wire order is done in place, so it has to be the last step: a field set
        // after it would go out in this machine's order.
        KELD_SWIXEL_PRM_SETUP(s.get());
        const auto *p = reinterpret_cast<const uint8_t *>(s.get());
        return std::vector<uint8_t>(p, p + sizeof *s);
    }
    // Not the fixture's SetUp: this sends the server a new render set-up and waits for the
    // confirmation, so that a request sent next is handled under it. A videoSize of 0 leaves type
    // 1 without settings.
    void setUp(uint32_t type, uint32_t flags, uint16_t videoSize = 1)
    {
        ASSERT_EQ(ask(KELDPRM_MSG_SETUP_SET, wireSetup(type, flags, videoSize)).code, uint32_t(KELDPRM_MSG_SETUP_SET));
    }
    // A 'PXYT' row of the render base; its id.
    static uint32_t format(uint32_t type)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_PRM_BASE_ID, KELDPRM_TABLE_PXYT, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO,
                                   gKELDACM_CLIENT, nullptr, 0);
        if (!c) return 0;
        uint32_t id = 0;
        // A format row holds the same structure as the set-up, in wire order, so a request that
        // names the format takes its type from here.
        const std::vector<uint8_t> data = wireSetup(type, 0, 1);
        // The literal is in two pieces because B is a hexadecimal digit: written together, "\x06B"
        // would be read as one character. The array has 8 bytes, and the 7 without the terminator
        // are the length byte and the name.
        const uint8_t name[] = "\x06" "Browse";
        if (NTM_CURS_SELECTION_CREATE(c, 1, 1) &&
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDPRM_F_NAME, 0, name, sizeof name - 1, NTM_CURS_SET_QUIET) &&
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDPRM_F_DATA, 0, data.data(), uint32_t(data.size()),
                                        NTM_CURS_SET_QUIET)) {
            const uint32_t made = NTM_CURS_RECORD_GET_ID(c, 1, 0);
            if (NTM_CURS_SELECTION_INSERT(c, 1) == 1) id = made;
        }
        NTM_CURS_DISPOSE(&c);
        return id;
    }
    static std::vector<uint8_t> proxyNow(uint32_t clipId, uint32_t container, uint32_t formatId = 0)
    {
        // Zero-filled with room for one id after the header, so the fields not set below go out as
        // 0. A format of 0 makes the server use its own set-up.
        std::vector<uint8_t> b(KELDPRM_CREATE_SIZE(1), 0);
        CORE_PUT_BE32(&b[offsetof(KELDPRM_CREATE_REQUEST, count)], 1);
        CORE_PUT_BE32(&b[offsetof(KELDPRM_CREATE_REQUEST, format)], formatId);
        CORE_PUT_BE32(&b[offsetof(KELDPRM_CREATE_REQUEST, container)], container);
        CORE_PUT_BE32(&b[KELDPRM_CREATE_HEADER], clipId);
        return b;
    }
    // The proxy materials written into the destination: (id, FLAG, STYP, MSTA, FLAV, MEDI).
    std::vector<std::vector<uint32_t>> proxies() const
    {
        // In a result the flag is at index 1, the format at 2, the status at 3, the flavour at 4
        // and the media id at 5. Any material in the destination counts, including one a test put
        // there itself.
        return rows(KELD_COM_T_MATERIAL, T("MCON"), destination, {T("FLAG"), T("STYP"), T("MSTA"), T("FLAV"), T("MEDI")});
    }
    // Waits until a proxy material has its entries; those (COMP, TRCK) by component.
    std::vector<std::pair<uint32_t, uint32_t>> proxyTracks(uint32_t material)
    {
        // Reads the entries once; callers that have to wait put the call into pump(). Sorting
        // makes the result comparable with a fixed list, whatever order the rows come in.
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto &r : rows(KELD_COM_T_CLIP_MATERIAL, T("MEDI"), material, {KELD_COM_F_COMP, T("TRCK")}))
            out.emplace_back(r[1], r[2]);
        std::sort(out.begin(), out.end());
        return out;
    }
    bool proxyWritten(double seconds = 20)
    {
        // True as soon as the material's row is there. Its entries may follow later, so tests wait
        // for those separately.
        return pump([&] { return !proxies().empty(); }, seconds);
    }
};

TEST_F(PrmGenServer, RefusalsAnswerNotMadeAndAClipWithoutEntriesEndsAtOnce)
{
    const uint32_t ready = clip(KELDPRM_MSTA_READY, elsewhere, {{KELDPRM_COMP_VIDEO, KELDPRM_TRACK_VIDEO_1}});
    struct Case {
        const char *what;
        uint32_t type, clipId, container;
        uint16_t videoSize;
    };
    // Each case spoils one thing and leaves the rest valid, so a refusal can have only the one
    // cause. 999999 is the id of no container.
    const Case cases[] = {
        {"no clip", 1, 0, destination, 1},
        {"no format and a set-up of type 0", 0, ready, destination, 1},
        {"a container that is not there", 1, ready, 999999, 1},
        {"no settings for type 1", 1, ready, destination, 0},
    };
    for (const Case &c : cases) {
        // The type and the settings come from the set-up, as the requests below name no format. It
        // is therefore sent anew for each case.
        ASSERT_NO_FATAL_FAILURE(setUp(c.type, 0, c.videoSize));
        const Answer a = ask(KELDPRM_MSG_PROXY_NOW, proxyNow(c.clipId, c.container));
        EXPECT_EQ(a.code, uint32_t(KELDPRM_MSG_PROXY_NOT_MADE)) << c.what;
        ASSERT_EQ(a.data.size(), KELD_PRM_PROXY_INFO_SIZE) << c.what;
        // A refusal still names the clip it is for, so the requester can match it; the material id
        // after it is 0.
        EXPECT_EQ(CORE_GET_BE32(&a.data[0]), c.clipId) << c.what;
        EXPECT_EQ(CORE_GET_BE32(&a.data[4]), 0u) << c.what;
    }
    EXPECT_TRUE(proxies().empty());
    // A clip without entries ends without failure, and without a proxy.
    ASSERT_NO_FATAL_FAILURE(setUp(1, 0));
    // No material and no entries: there is nothing to convert, and that counts as success. The
    // reply is the one for a proxy made, although no row was written.
    const uint32_t bare = insert(KELD_COM_T_CLIP, {{KELD_COM_F_NAME, 0, "Empty"}});
    const Answer a = ask(KELDPRM_MSG_PROXY_NOW, proxyNow(bare, destination));
    EXPECT_EQ(a.code, uint32_t(KELDPRM_MSG_PROXY_MADE));
    EXPECT_TRUE(proxies().empty());
}

TEST_F(PrmGenServer, TracksOfOneMaterialBecomeTheProxysTracks)
{
    ASSERT_NO_FATAL_FAILURE(setUp(1, 0));
    // Both audio entries have track 0, so the track numbers expected below can only have been
    // given out by the server. 'VID2' and the time component are there to be left out.
    const uint32_t id = clip(KELDPRM_MSTA_READY, elsewhere,
                             {{KELDPRM_COMP_VIDEO, KELDPRM_TRACK_VIDEO_1},
                              {T("AUD1"), 0},
                              {T("AUD2"), 0},
                              {T("VID2"), KELDPRM_TRACK_VIDEO_1 + 1},
                              {KELDPRM_COMP_TIME, 0x30001}});
    // send() and not ask(): without a render machine the chunks are not made, and waiting for the
    // answer would only use up the time.
    Answer &a = send(KELDPRM_MSG_PROXY_NOW, proxyNow(id, destination));
    ASSERT_TRUE(proxyWritten()) << serverLog();
    const auto made = proxies();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0][1], KELDPRM_MATERIAL_F_PROXY);
    EXPECT_EQ(made[0][2], 0u) << "the set-up's format";
    EXPECT_EQ(made[0][3], KELDPRM_MSTA_RECORDING);
    EXPECT_EQ(made[0][4], KELDPRM_FLAV_MOOW);
    EXPECT_EQ(made[0][5], source) << "the source's media id";
    // The zeros are the format id, as the request named none.
    EXPECT_EQ(text(KELD_COM_T_MATERIAL, made[0][0], T("FNAM")), "interview-00000000_p.mov");
    EXPECT_EQ(text(KELD_COM_T_MATERIAL, made[0][0], KELD_COM_F_NAME), "Interview.pxy");
    // The list is in the order of the component codes, as proxyTracks() sorts it. The two audio
    // tracks have become numbers one apart.
    const std::vector<std::pair<uint32_t, uint32_t>> want = {
        {T("AUD1"), KELDPRM_TRACK_AUDIO_1}, {T("AUD2"), KELDPRM_TRACK_AUDIO_1 + 1},
        {KELDPRM_COMP_VIDEO, KELDPRM_TRACK_VIDEO_1}};
    EXPECT_TRUE(pump([&] { return proxyTracks(made[0][0]) == want; }, 10)) << "no component for 'VID2' or 'TIME'";
    EXPECT_EQ(a.calls, 0) << "the job waits for its chunks";
}

// A whole-clip proxy of a ready source: its track rows by type.
TEST_F(PrmGenServer, AWholeClipProxysTrackRowsByType)
{
    struct Case {
        uint32_t type;
        std::vector<std::pair<uint32_t, uint32_t>> rows;
    };
    // Type 2 turns the source's tracks into one mixed audio and one whole picture entry, and a
    // picture stamp has a single entry. A flattened movie keeps the source's components and track
    // numbers, here 0x20001 for 'AUD1'.
    const Case cases[] = {
        {2, {{KELDPRM_COMP_MIX, KELDPRM_TRACK_AUDIO_1}, {KELDPRM_COMP_WHOLE, KELDPRM_TRACK_VIDEO_1}}},
        {KELD_PRM_TYPE_PICTURE_STAMP, {{KELDPRM_COMP_STILL, KELDPRM_COMP_VIDEO}}},
        {KELD_PRM_TYPE_FLATTEN, {{T("AUD1"), 0x20001}, {KELDPRM_COMP_VIDEO, KELDPRM_TRACK_VIDEO_1}}},
    };
    for (const Case &c : cases) {
        // A new container for each case, so that proxies() does not find the material of the case
        // before.
        destination = insert(KELD_COM_T_CONTAINER, {{KELD_COM_F_NAME, 0, "Whole " + std::to_string(c.type)}});
        const uint32_t formatId = format(c.type);
        const uint32_t id = clip(KELDPRM_MSTA_READY, elsewhere,
                                 {{KELDPRM_COMP_VIDEO, KELDPRM_TRACK_VIDEO_1}, {T("AUD1"), 0x20001}});
        send(KELDPRM_MSG_PROXY_NOW, proxyNow(id, destination, formatId));
        ASSERT_TRUE(proxyWritten()) << "type " << c.type;
        const uint32_t material = proxies()[0][0];
        EXPECT_TRUE(pump([&] { return proxyTracks(material) == c.rows; }, 10)) << "type " << c.type;
        if (c.type == KELD_PRM_TYPE_FLATTEN) {
            // "Interview-" is 10 characters and the format id 8 digits, so the extension starts at
            // position 18.
            EXPECT_EQ(text(KELD_COM_T_MATERIAL, material, KELD_COM_F_NAME).substr(18), ".slf");
        }
    }
}

// Flag 0x20000: the proxy's rows go to a copy of the clip.
TEST_F(PrmGenServer, ANewClipTakesTheProxy)
{
    ASSERT_NO_FATAL_FAILURE(setUp(1, KELD_PRM_F_NEW_CLIP));
    const uint32_t id = clip(KELDPRM_MSTA_READY, elsewhere, {{KELDPRM_COMP_VIDEO, KELDPRM_TRACK_VIDEO_1}});
    send(KELDPRM_MSG_PROXY_NOW, proxyNow(id, destination));
    ASSERT_TRUE(proxyWritten()) << serverLog();
    const uint32_t material = proxies()[0][0];
    std::vector<std::vector<uint32_t>> entries;
    // The entries are written after the material, so they are polled for; the last result is kept
    // for the lines below.
    ASSERT_TRUE(pump([&] {
        entries = rows(KELD_COM_T_CLIP_MATERIAL, T("MEDI"), material, {KELD_COM_F_CLIP});
        return !entries.empty();
    }));
    // Index 0 is the id of the entry itself, index 1 the clip it belongs to.
    const uint32_t copy = entries[0][1];
    EXPECT_NE(copy, id);
    EXPECT_EQ(text(KELD_COM_T_CLIP, copy, KELD_COM_F_NAME), "Interview.mov.nuendo");
    EXPECT_EQ(text(KELD_COM_T_CLIP, id, KELD_COM_F_NAME), "Interview.mov") << "the clip itself stays";
}

TEST_F(PrmGenServer, AMaterialBeingRecordedIsMadePerTrackOnly)
{
    struct Case {
        uint32_t type;
        bool made;
    };
    // Types 0 and 1 work track by track and can begin while the source is still growing. Type 2
    // needs the whole clip and has to wait until the recording is over.
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}}) {
        destination = insert(KELD_COM_T_CONTAINER, {{KELD_COM_F_NAME, 0, "Proxies " + std::to_string(c.type)}});
        const uint32_t formatId = format(c.type);
        ASSERT_NE(formatId, 0u);
        const uint32_t id = clip(KELDPRM_MSTA_RECORDING, elsewhere, {{KELDPRM_COMP_VIDEO, KELDPRM_TRACK_VIDEO_1}});
        // A reference and not a copy, so that the check at the end of the loop also sees an answer
        // that came in the meantime.
        const Answer &a = send(KELDPRM_MSG_PROXY_NOW, proxyNow(id, destination, formatId));
        if (c.made) {
            ASSERT_TRUE(proxyWritten()) << "type " << c.type;
            EXPECT_EQ(proxies()[0][2], formatId) << "the format's id in 'STYP'";
            char name[64];
            snprintf(name, sizeof name, "Interview-%08X.pxy", formatId);
            // The material's name has the format id in capital digits, unlike the file name, where
            // they are small.
            EXPECT_EQ(text(KELD_COM_T_MATERIAL, proxies()[0][0], KELD_COM_F_NAME), name);
        } else {
            // Still ingesting: the job waits, so the same request is refused.
            EXPECT_EQ(ask(KELDPRM_MSG_PROXY_NOW, proxyNow(id, destination, formatId)).code,
                      uint32_t(KELDPRM_MSG_PROXY_NOT_MADE));
            EXPECT_TRUE(proxies().empty()) << "type " << c.type;
        }
        EXPECT_EQ(a.calls, 0) << "type " << c.type << " waits";
    }
}

TEST_F(PrmGenServer, AnExistingProxyIsKeptOrReplaced)
{
    ASSERT_NO_FATAL_FAILURE(setUp(1, 0));
    const uint32_t id = clip(KELDPRM_MSTA_READY, elsewhere, {{KELDPRM_COMP_VIDEO, KELDPRM_TRACK_VIDEO_1}});
    // The file name differs from the one the server would make, "interview-00000000_p.mov", in its
    // capitals alone. It must be recognised as the same file all the same.
    const uint32_t old = insert(KELD_COM_T_MATERIAL, {{T("FNAM"), 0, "INTERVIEW-00000000_P.MOV"},
                                                      {T("MCON"), destination},
                                                      {T("MSTA"), KELDPRM_MSTA_READY},
                                                      {T("MEDI"), kOwnId}});
    ASSERT_NE(old, 0u);
    ASSERT_NE(insert(KELD_COM_T_CLIP_MATERIAL, {{KELD_COM_F_CLIP, id}, {T("MEDI"), old}, {KELD_COM_F_COMP, T("VIDP")}}),
              0u);
    // Without flag 0x8: made already, reply 7 with no material.
    Answer a = ask(KELDPRM_MSG_PROXY_NOW, proxyNow(id, destination));
    EXPECT_EQ(a.code, uint32_t(KELDPRM_MSG_PROXY_MADE));
    ASSERT_EQ(a.data.size(), KELD_PRM_PROXY_INFO_SIZE);
    EXPECT_EQ(CORE_GET_BE32(&a.data[0]), id);
    EXPECT_EQ(CORE_GET_BE32(&a.data[4]), 0u);
    EXPECT_EQ(proxies().size(), 1u);
    // With it the old one goes and a new one is made.
    ASSERT_NO_FATAL_FAILURE(setUp(1, KELD_PRM_F_REPLACE));
    Answer &again = send(KELDPRM_MSG_PROXY_NOW, proxyNow(id, destination));
    EXPECT_TRUE(pump([&] {
        const auto now = proxies();
        // While the replacement runs, there may be no material or still the old one, so the wait
        // is for a single row with a different id.
        return now.size() == 1 && now[0][0] != old;
    })) << serverLog();
    // The new proxy's chunks are still to be made, so nothing is answered yet. Above, the proxy
    // that was kept got its answer at once.
    EXPECT_EQ(again.calls, 0);
}

/* ---- end to end: a render machine that runs ffmpeg ---- */

// The server's render engine loads its machines when it starts: the
// machine's row is written, then the server started again. The clip's
// movie (one video and two audio tracks, made by ffmpeg) is in the folder
// container "Media", its proxies go to the folder container "Made".
struct PrmProxyServer : PrmGenServer {
    std::string media, made;
    std::unique_ptr<TEST_CHILD_PEER> machine;
    // SetUp hands this to the machine's process when it starts it, so a derived fixture has to set
    // it in its constructor.
    int flattenFailures = 1;   // the machine's first flattens fail

    void SetUp() override
    {
        PrmGenServer::SetUp();
        // A failed ASSERT in the base's SetUp only leaves that function. Without this check the
        // set-up would go on with no server.
        if (HasFatalFailure()) return;
        if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
        // The machine is this test program started again, running one test that is disabled in a
        // normal run; the number of failures goes to it in its environment.
        machine = std::make_unique<TEST_CHILD_PEER>("render_tests", "PrmFfmpegMachine.DISABLED_Serve", "KELD_PRM_FFMPEG",
                                                    std::vector<std::string>{"KELD_PRM_FLATTEN_FAILURES=" +
                                                                             std::to_string(flattenFailures)});
        ASSERT_NE(machine->port, 0);
        CLS_ADR adr;
        CLS_ADR_INIT(&adr);
        adr.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", adr.host);
        // The field is a signed 16-bit number. A port above 32767 turns negative but keeps its
        // bits: 50000 is stored as -15536.
        adr.port = int16_t(machine->port);
        const auto *a = reinterpret_cast<const uint8_t *>(&adr);
        ASSERT_NE(insert(KELDPRM_TABLE_RFUS, {{KELDPRM_F_NAME, 0, "ffmpeg"}, {KELDPRM_F_DATA, {a, a + sizeof adr}}},
                         KELD_PRM_BASE_ID),
                  0u);
        media = dir + "/media";
        made = dir + "/made";
        for (const std::string &d : {media, made}) mkdir(d.c_str(), 0755);
        // These replace the containers made by the base, which have no folder. From here on the
        // server can read and write real files.
        elsewhere = folder("Media", media);
        destination = folder("Made", made);
        ASSERT_NE(elsewhere, 0u);
        ASSERT_NE(destination, 0u);
        KELD_TEST_STOP(server);
        // The station's side goes down together with the server, so the log-on and the
        // registration are done again below. The rows stay in the content base, so the container
        // ids taken above are still good.
        workstationDown();
        gKELD_APPL_RENDER = {};
        ASSERT_NO_FATAL_FAILURE(begin("0xB1"));
        ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
        KELDPRM_REGISTER();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROXY, gKELD_APPL_RENDER.imcHook, 0, 0, 0, 0, 0);
        settle();
    }
    void TearDown() override
    {
        // The writer is this station's connection, which the base closes next; the pointer must
        // not outlive it.
        ContentWorld::sWriter = nullptr;
        PrmGenServer::TearDown();
        // The machine's process goes last, after the server that sends it jobs.
        machine.reset();
    }
    static uint32_t folder(const char *name, const std::string &path)
    {
        CP_FSSPEC spec{};
        char url[OBJURL_SIZE] = {};
        // The two calls report success differently: the first with 0, the second with a value
        // other than 0.
        if (FT_PATH_TO_SPEC(path.c_str(), &spec, 1) != 0 || !CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 2)) return 0;
        std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        // The terminator is not copied. The block is zero-filled, and the zero after the address
        // ends it.
        memcpy(setup.data() + DIR_SERVER_SETUP_FOLDER, url, strlen(url));
        return insert(KELD_COM_T_CONTAINER,
                      {{KELD_COM_F_NAME, 0, name}, {T("KIND"), KELDCOM_CONTAINER_KIND_FOLDER}, {T("DATA"), setup}});
    }
    // A clip of a movie of `seconds` in "Media" named `file`, its three tracks' entries.
    uint32_t movieClip(const std::string &file, int seconds)
    {
        const std::string d = std::to_string(seconds);
        // The mapping fixes the order in the file: the picture first, then the 440 Hz tone, then
        // the 880 Hz tone. The entries written below count on that order.
        EXPECT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=" + d, "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=8000:duration=" + d, "-f", "lavfi", "-i",
                                "sine=frequency=880:sample_rate=8000:duration=" + d, "-map", "0", "-map", "1", "-map",
                                "2", "-c:v", "mjpeg", "-c:a", "pcm_s16be", media + "/" + file}),
                  0);
        CPD length{};
        // The test picture runs at 25 frames a second, so a clip of 2 seconds is 50 frames. The
        // length must agree with the file, as the proxy is later compared with it.
        CPD_MAKE_FROM_FRAMES(&length, uint32_t(seconds * 25));
        const auto *l = reinterpret_cast<const uint8_t *>(&length);
        const uint32_t clipId = insert(KELD_COM_T_CLIP, {{KELD_COM_F_NAME, 0, file}});
        const uint32_t material = insert(KELD_COM_T_MATERIAL, {{KELD_COM_F_NAME, 0, file},
                                                               {T("FNAM"), 0, file},
                                                               {T("MCON"), elsewhere},
                                                               {T("MSTA"), KELDPRM_MSTA_READY},
                                                               {T("FLAV"), KELDPRM_FLAV_MOOV},
                                                               {T("MEDI"), kOwnId},
                                                               {KELD_COM_F_DURA, {l, l + sizeof length}}});
        EXPECT_NE(material, 0u);
        const Entry entries[] = {{KELDPRM_COMP_VIDEO, KELDPRM_TRACK_VIDEO_1},
                                 {T("AUD1"), KELDPRM_TRACK_AUDIO_1},
                                 {T("AUD2"), KELDPRM_TRACK_AUDIO_1 + 1}};
        for (const Entry &e : entries)
            EXPECT_NE(insert(KELD_COM_T_CLIP_MATERIAL, {{KELD_COM_F_CLIP, clipId},
                                                        {T("MEDI"), material},
                                                        {KELD_COM_F_COMP, e.component},
                                                        {T("TRCK"), e.track}}),
                      0u);
        return clipId;
    }
    // The proxy of a clip made and ready, as a station reads the rows over
    // its own connection: the material id, 0 none.
    uint32_t readyProxyOf(CLS_CLIENT *on, uint32_t clipId)
    {
        const auto has = [](const std::vector<uint32_t> &ids, uint32_t id) {
            return std::find(ids.begin(), ids.end(), id) != ids.end();
        };
        // Each query can filter on one field only, so the answer is put together from several
        // lists: a material counts if it lies in the destination, is ready and has an entry that
        // is also among the clip's entries.
        const std::vector<uint32_t> ready = where(on, KELD_COM_BASE_ID, KELD_COM_T_MATERIAL, T("MSTA"), KELDPRM_MSTA_READY),
                                    ofClip = where(on, KELD_COM_BASE_ID, KELD_COM_T_CLIP_MATERIAL, KELD_COM_F_CLIP, clipId);
        for (const uint32_t m : where(on, KELD_COM_BASE_ID, KELD_COM_T_MATERIAL, T("MCON"), destination)) {
            if (!has(ready, m)) continue;
            for (const uint32_t e : where(on, KELD_COM_BASE_ID, KELD_COM_T_CLIP_MATERIAL, T("MEDI"), m))
                if (has(ofClip, e)) return m;
        }
        return 0;
    }
    static double seconds(const std::string &file)
    {
        const auto p = MEDIA_PROBE(file);
        // A file that cannot be probed, or has no length for its first track, counts as 0 seconds.
        return std::stod(p.count("0.duration") ? p.at("0.duration") : "0");
    }
    static std::string pathOf(const char *url)
    {
        CP_FSSPEC s{};
        std::string path;
        if (!CP_FS_OBJ_OBJURL_TO_FSPEC(url, &s, 0, 1) || FT_SPEC_TO_PATH(&s, path) != 0) return {};
        return path;
    }
};

// A station's 'mprm' 6 on a clip a timeline uses: the render machine makes
// the chunks, the server joins them and flattens the track movie into one
// movie of the source's length (the first flatten fails and goes again); the proxy material is ready on every
// station, the requester hears reply 7 with the proxy's address, and 30 s
// later the timeline object hears that its clip changed.
TEST_F(PrmProxyServer, AStationsRequestMakesAProxyEveryStationSees)
{
    ASSERT_NO_FATAL_FAILURE(setUp(1, 0));
    const uint32_t clipId = movieClip("interview.mov", 2);
    constexpr uint32_t kTimeline = 0x7100, kVideo = 0xC001, kTrack = 0x7201, kSource = 0x7301;
    // Makes the add functions of ContentWorld write over this station's connection, so that the
    // timeline lands on the server, where the clip is.
    ContentWorld::sWriter = gKELDACM_CLIENT;
    ContentWorld::sHeard.clear();
    ContentWorld::addTimeline(kTimeline);
    ContentWorld::addComponent(kVideo, "Video 1", 1);
    ContentWorld::addTrack(kTrack, kTimeline, kVideo);
    ContentWorld::addSource(kSource, clipId);
    // 50 frames are the whole of the 2 second clip.
    ContentWorld::addContents({{0x7401, kTrack, kSource, 0, 50, 0, "A"}});
    const uint32_t timeline = KELD_COM_TL_OPEN(kTimeline, 10, 0, ContentWorld::RECORD, 0);
    ASSERT_NE(timeline, 0u);
    const auto heard = [&](uint32_t event) {
        return std::count_if(ContentWorld::sHeard.begin(), ContentWorld::sHeard.end(), [&](const HeardEvent &h) {
            return h.objectId == timeline && h.event == event;
        });
    };
    // The timeline has to be loaded before the request goes out, as it must know that it uses the
    // clip when the event comes.
    ASSERT_TRUE(pump([&] { return heard(KELD_COM_TL_EV_LOADED) > 0; })) << "the timeline did not load";

    Answer &a = send(KELDPRM_MSG_PROXY_NOW, proxyNow(clipId, destination));
    ASSERT_TRUE(pump([&] { return a.calls > 0; }, 90)) << serverLog();
    ASSERT_EQ(a.code, uint32_t(KELDPRM_MSG_PROXY_MADE)) << serverLog();
    EXPECT_NE(serverLog().find("Proxy Flatten Job Failed"), std::string::npos) << "sent again after a failure";
    ASSERT_EQ(a.data.size(), KELD_PRM_PROXY_INFO_SIZE);
    EXPECT_EQ(CORE_GET_BE32(&a.data[0]), clipId);
    const uint32_t material = CORE_GET_BE32(&a.data[4]);
    EXPECT_NE(material, 0u);
    // The reply has the clip at 0, the material at 4 and the file's address from 12 on.
    const std::string proxy = pathOf(reinterpret_cast<const char *>(&a.data[12]));
    EXPECT_EQ(proxy, made + "/interview-00000000_p.mov");
    // One movie with the source's three tracks and its length; nothing else left.
    const auto probe = MEDIA_PROBE(proxy);
    // The probe's keys begin with the track's number, counted from 0. An entry for 2 and none for
    // 3 means exactly three tracks.
    EXPECT_EQ(probe.count("2.codec_type"), 1u) << "one video and two audio tracks";
    EXPECT_EQ(probe.count("3.codec_type"), 0u);
    EXPECT_NEAR(seconds(proxy), seconds(media + "/interview.mov"), 0.05);
    std::vector<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator(made)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"interview-00000000_p.mov"}) << "chunks and side files deleted";
    // The material is ready and the clip's, on this station and another.
    CLS_CLIENT *other = station("Administrator", adminPassword());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(readyProxyOf(gKELDACM_CLIENT, clipId), material);
    EXPECT_EQ(readyProxyOf(other, clipId), material);
    // 3324 is sent 30 s after the end; the timeline that uses the clip hears it.
    EXPECT_EQ(heard(KELD_COM_TL_EV_CLIP_CHANGED), 0);
    EXPECT_TRUE(pump([&] { return heard(KELD_COM_TL_EV_CLIP_CHANGED) > 0; }, 60)) << serverLog();
    for (const HeardEvent &h : ContentWorld::sHeard)
        if (h.event == KELD_COM_TL_EV_CLIP_CHANGED) EXPECT_EQ(h.value, clipId);
}

struct PrmProxyServerFlattenFails : PrmProxyServer {
    // Two failures use up the first attempt and the single repeat. The base's one failure is made
    // good by the repeat.
    PrmProxyServerFlattenFails() { flattenFailures = 2; }
};

// The flatten fails, is sent again and fails again: the requester hears
// reply 8, and neither the proxy's row nor a file of it is left.
TEST_F(PrmProxyServerFlattenFails, NothingIsLeft)
{
    ASSERT_NO_FATAL_FAILURE(setUp(1, 0));
    const uint32_t clipId = movieClip("interview.mov", 1);
    Answer &a = send(KELDPRM_MSG_PROXY_NOW, proxyNow(clipId, destination));
    ASSERT_TRUE(pump([&] { return a.calls > 0; }, 90)) << serverLog();
    EXPECT_EQ(a.code, uint32_t(KELDPRM_MSG_PROXY_NOT_MADE)) << serverLog();
    EXPECT_NE(serverLog().find("Proxy Flatten Job Failed"), std::string::npos) << serverLog();
    // The reply may come before the clearing up is finished, so the rows and the folder are waited
    // for and not just looked at once.
    EXPECT_TRUE(pump([&] { return proxies().empty(); }, 10)) << "the proxy's row is deleted";
    EXPECT_TRUE(pump([&] { return std::filesystem::is_empty(made); }, 10)) << "its files are deleted";
}

// A clip queued ('mprm' 1, a to-do row) is made by the engine's own pass,
// with no requester (its first flatten failing too).
TEST_F(PrmProxyServer, AQueuedClipGetsItsProxy)
{
    ASSERT_NO_FATAL_FAILURE(setUp(1, 0));
    const uint32_t clipId = movieClip("queued.mov", 1);
    // The delay is left at 0, so the row falls due after one second.
    std::vector<uint8_t> create(KELDPRM_CREATE_SIZE(1), 0);
    CORE_PUT_BE32(&create[offsetof(KELDPRM_CREATE_REQUEST, count)], 1);
    CORE_PUT_BE32(&create[offsetof(KELDPRM_CREATE_REQUEST, container)], destination);
    CORE_PUT_BE32(&create[KELDPRM_CREATE_HEADER], clipId);
    // This answer only confirms that the clip was queued; nothing is rendered yet.
    EXPECT_EQ(ask(KELDPRM_MSG_CREATE_PROXIES, create).code, uint32_t(KELDPRM_MSG_CREATE_PROXIES));
    uint32_t material = 0;
    // Nobody is told when a queued proxy is finished, so the test watches the rows. The id found
    // is kept by the assignment inside the condition.
    EXPECT_TRUE(pump([&] { return (material = readyProxyOf(gKELDACM_CLIENT, clipId)) != 0; }, 90)) << serverLog();
    EXPECT_NEAR(seconds(made + "/queued-00000000_p.mov"), seconds(media + "/queued.mov"), 0.05);
}

}  // namespace prmgen_test
