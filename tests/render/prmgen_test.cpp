// Proxy generations: the file names by naming mode (no server), and a real
// server (keld --mask 0xB1) with a seeded content base, asked by this
// station's 'mprm' 6: refusals, the source and its tracks, the proxy's
// records and an existing proxy.
#include <deque>
#include <memory>
#include <string>

#include "app/acmeng.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "content/content_server.h"
#include "core/byteorder.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "render/prm_fixture.h"
#include "render/prmapi.h"
#include "render/prmeng.h"
#include "render/prmgen.h"
#include "render/prmrec.h"
#include "render/render.h"

namespace prmgen_test {

constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

std::string str(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }
void pset(uint8_t *p, const std::string &s)
{
    p[0] = uint8_t(s.size());
    memcpy(p + 1, s.data(), s.size());
}

/* ---- names ---- */

struct NameCase {
    const char *what;
    uint32_t flags, type;
    const char *extension, *suffix, *source, *clipName;
    bool sameContainer;
    const char *proxy, *final;
};

TEST(PrmGenNames, ByModeTypeAndContainer)
{
    const std::string longName = std::string(56, 'a') + ".mov";
    const std::string cut = std::string(49, 'a') + "-000012ab";
    // The final name holds 63 characters: its extension is cut short.
    const std::string cutProxy = cut + ".mov", cutFinal = (cut + ".f.mov").substr(0, 63);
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
        auto j = std::make_unique<KELD_PRM_GENPROXY>();
        j->format = 0x12AB;
        j->setup.flags = c.flags;
        j->setup.proxyType = c.type;
        pset(j->setup.extension, c.extension);
        pset(j->setup.suffix, c.suffix);
        pset(j->clipOwnName, c.clipName);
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

constexpr uint32_t kOwnId = 0xFFFFFFFF;   // a word field given the new row's own id

struct Field {
    uint32_t field;
    uint32_t word;
    std::string text;   // a text field when not empty
    Field(uint32_t f, uint32_t w, std::string t = {}) : field(f), word(w), text(std::move(t)) {}
};

struct Entry {
    uint32_t component, track;
};

struct PrmGenServer : ContentServer {
    uint32_t destination = 0, elsewhere = 0;
    uint32_t source = 0;   // the last clip's material
    std::deque<Answer> answers;

    void SetUp() override
    {
        ContentServer::SetUp();
        ASSERT_NO_FATAL_FAILURE(begin("0xB1"));
        ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
        KELDPRM_REGISTER();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROXY, gKELD_APPL_RENDER.imcHook, 0, 0, 0, 0, 0);
        settle();
        destination = insert(KELD_COM_T_CONTAINER, {{KELD_COM_F_NAME, 0, "Proxies"}});
        elsewhere = insert(KELD_COM_T_CONTAINER, {{KELD_COM_F_NAME, 0, "Media"}});
        ASSERT_NE(destination, 0u);
        ASSERT_NE(elsewhere, 0u);
    }
    void TearDown() override
    {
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
        if (NTM_CURS_SELECTION_CREATE(c, 1, 1)) {
            bool ok = true;
            const uint32_t made = NTM_CURS_RECORD_GET_ID(c, 1, 0);
            for (const Field &f : fields) {
                if (f.text.empty()) {
                    ok = ok && NTM_CURS_FIELD_SET_BY_VAL(c, 1, f.field, 0, f.word == kOwnId ? made : f.word);
                    continue;
                }
                uint8_t t[64];
                pset(t, f.text);
                ok = ok && NTM_CURS_FIELD_SET_EXTENDED(c, 1, f.field, 0, t, t[0] + 1u, NTM_CURS_SET_QUIET);
            }
            if (ok && NTM_CURS_SELECTION_INSERT(c, 1) == 1) id = made;
        }
        NTM_CURS_DISPOSE(&c);
        return id;
    }
    // The rows of a table whose field is value, as (id, words of `want`).
    static std::vector<std::vector<uint32_t>> rows(uint32_t table, uint32_t field, uint32_t value,
                                                   const std::vector<uint32_t> &want)
    {
        std::vector<std::vector<uint32_t>> out;
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, gKELDACM_CLIENT,
                                   nullptr, 0);
        if (!c) return out;
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        if (q && NTM_QUERY_SET_KEY_VALUE(q, field, NTM_KEY_EQUAL, &value, nullptr) && NTM_CURS_QUERY(c, q, 1))
            for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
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
        const uint32_t material = insert(KELD_COM_T_MATERIAL, {{KELD_COM_F_NAME, 0, "Interview.mov"},
                                                               {T("FNAM"), 0, "interview.mov"},
                                                               {T("MCON"), container},
                                                               {T("MSTA"), status},
                                                               {T("FLAV"), flavour},
                                                               {T("MEDI"), kOwnId}});
        EXPECT_NE(material, 0u);
        source = material;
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
        Answer &a = answers.emplace_back();
        EXPECT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_PROXY, code, bytes.empty() ? nullptr : bytes.data(),
                                   uint32_t(bytes.size()), keep, uintptr_t(&a), 0),
                  1);
        return a;
    }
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
        KELD_SWIXEL_PRM_SETUP(s.get());
        const auto *p = reinterpret_cast<const uint8_t *>(s.get());
        return std::vector<uint8_t>(p, p + sizeof *s);
    }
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
        const std::vector<uint8_t> data = wireSetup(type, 0, 1);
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
        return rows(KELD_COM_T_MATERIAL, T("MCON"), destination, {T("FLAG"), T("STYP"), T("MSTA"), T("FLAV"), T("MEDI")});
    }
    // Waits until a proxy material has its entries; those (COMP, TRCK) by component.
    std::vector<std::pair<uint32_t, uint32_t>> proxyTracks(uint32_t material)
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto &r : rows(KELD_COM_T_CLIP_MATERIAL, T("MEDI"), material, {KELD_COM_F_COMP, T("TRCK")}))
            out.emplace_back(r[1], r[2]);
        std::sort(out.begin(), out.end());
        return out;
    }
    bool proxyWritten(double seconds = 20)
    {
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
    const Case cases[] = {
        {"no clip", 1, 0, destination, 1},
        {"no format and a set-up of type 0", 0, ready, destination, 1},
        {"a container that is not there", 1, ready, 999999, 1},
        {"no settings for type 1", 1, ready, destination, 0},
    };
    for (const Case &c : cases) {
        ASSERT_NO_FATAL_FAILURE(setUp(c.type, 0, c.videoSize));
        const Answer a = ask(KELDPRM_MSG_PROXY_NOW, proxyNow(c.clipId, c.container));
        EXPECT_EQ(a.code, uint32_t(KELDPRM_MSG_PROXY_NOT_MADE)) << c.what;
        ASSERT_EQ(a.data.size(), KELD_PRM_PROXY_INFO_SIZE) << c.what;
        EXPECT_EQ(CORE_GET_BE32(&a.data[0]), c.clipId) << c.what;
        EXPECT_EQ(CORE_GET_BE32(&a.data[4]), 0u) << c.what;
    }
    EXPECT_TRUE(proxies().empty());
    // A clip without entries ends without failure, and without a proxy.
    ASSERT_NO_FATAL_FAILURE(setUp(1, 0));
    const uint32_t bare = insert(KELD_COM_T_CLIP, {{KELD_COM_F_NAME, 0, "Empty"}});
    const Answer a = ask(KELDPRM_MSG_PROXY_NOW, proxyNow(bare, destination));
    EXPECT_EQ(a.code, uint32_t(KELDPRM_MSG_PROXY_MADE));
    EXPECT_TRUE(proxies().empty());
}

TEST_F(PrmGenServer, TracksOfOneMaterialBecomeTheProxysTracks)
{
    ASSERT_NO_FATAL_FAILURE(setUp(1, 0));
    const uint32_t id = clip(KELDPRM_MSTA_READY, elsewhere,
                             {{KELDPRM_COMP_VIDEO, KELDPRM_TRACK_VIDEO_1},
                              {T("AUD1"), 0},
                              {T("AUD2"), 0},
                              {T("VID2"), KELDPRM_TRACK_VIDEO_1 + 1},
                              {KELDPRM_COMP_TIME, 0x30001}});
    Answer &a = send(KELDPRM_MSG_PROXY_NOW, proxyNow(id, destination));
    ASSERT_TRUE(proxyWritten()) << serverLog();
    const auto made = proxies();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0][1], KELDPRM_MATERIAL_F_PROXY);
    EXPECT_EQ(made[0][2], 0u) << "the set-up's format";
    EXPECT_EQ(made[0][3], KELDPRM_MSTA_RECORDING);
    EXPECT_EQ(made[0][4], KELDPRM_FLAV_MOOW);
    EXPECT_EQ(made[0][5], source) << "the source's media id";
    EXPECT_EQ(text(KELD_COM_T_MATERIAL, made[0][0], T("FNAM")), "interview-00000000_p.mov");
    EXPECT_EQ(text(KELD_COM_T_MATERIAL, made[0][0], KELD_COM_F_NAME), "Interview.pxy");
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
    const Case cases[] = {
        {2, {{KELDPRM_COMP_MIX, KELDPRM_TRACK_AUDIO_1}, {KELDPRM_COMP_WHOLE, KELDPRM_TRACK_VIDEO_1}}},
        {KELD_PRM_TYPE_PICTURE_STAMP, {{KELDPRM_COMP_STILL, KELDPRM_COMP_VIDEO}}},
        {KELD_PRM_TYPE_FLATTEN, {{T("AUD1"), 0x20001}, {KELDPRM_COMP_VIDEO, KELDPRM_TRACK_VIDEO_1}}},
    };
    for (const Case &c : cases) {
        destination = insert(KELD_COM_T_CONTAINER, {{KELD_COM_F_NAME, 0, "Whole " + std::to_string(c.type)}});
        const uint32_t formatId = format(c.type);
        const uint32_t id = clip(KELDPRM_MSTA_READY, elsewhere,
                                 {{KELDPRM_COMP_VIDEO, KELDPRM_TRACK_VIDEO_1}, {T("AUD1"), 0x20001}});
        send(KELDPRM_MSG_PROXY_NOW, proxyNow(id, destination, formatId));
        ASSERT_TRUE(proxyWritten()) << "type " << c.type;
        const uint32_t material = proxies()[0][0];
        EXPECT_TRUE(pump([&] { return proxyTracks(material) == c.rows; }, 10)) << "type " << c.type;
        if (c.type == KELD_PRM_TYPE_FLATTEN) {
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
    ASSERT_TRUE(pump([&] {
        entries = rows(KELD_COM_T_CLIP_MATERIAL, T("MEDI"), material, {KELD_COM_F_CLIP});
        return !entries.empty();
    }));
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
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}}) {
        destination = insert(KELD_COM_T_CONTAINER, {{KELD_COM_F_NAME, 0, "Proxies " + std::to_string(c.type)}});
        const uint32_t formatId = format(c.type);
        ASSERT_NE(formatId, 0u);
        const uint32_t id = clip(KELDPRM_MSTA_RECORDING, elsewhere, {{KELDPRM_COMP_VIDEO, KELDPRM_TRACK_VIDEO_1}});
        const Answer &a = send(KELDPRM_MSG_PROXY_NOW, proxyNow(id, destination, formatId));
        if (c.made) {
            ASSERT_TRUE(proxyWritten()) << "type " << c.type;
            EXPECT_EQ(proxies()[0][2], formatId) << "the format's id in 'STYP'";
            char name[64];
            snprintf(name, sizeof name, "Interview-%08X.pxy", formatId);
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
        return now.size() == 1 && now[0][0] != old;
    })) << serverLog();
    EXPECT_EQ(again.calls, 0);
}

}  // namespace prmgen_test
