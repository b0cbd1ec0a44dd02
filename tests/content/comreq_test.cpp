// The content requests with the content module 'mcom' and the timeline
// module 'mcot' played by the test: the bytes of every request against an
// independent encoder, the clip-name check's cleaning and its answers, the
// add-material answer in both byte orders and refused when it does not
// hold its count, the delete's thing type, attach's answer, and the length
// of trim selections.
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/clmsess.h"
#include "app/imc.h"
#include "app/swixel.h"
#include "content/comreq.h"
#include "content/tlreq.h"
#include "content/tltools.h"
#include "content_world.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "support/support.h"

namespace comreq_test {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kClient = 0x8C0FFEE1;

struct Sent {
    uint32_t module, code;
    Bytes data;
};

// How the content module answers the next request: None takes it and
// lets it go unanswered, Refuse does not take it.
enum class Answer { None, Refuse, Echo, Name, Short, Materials };

struct ContentRequests : ContentWorld {
    static inline std::vector<Sent> sSent;
    static inline Answer sAnswer;
    static inline std::string sName;      // Answer::Name: the name to answer
    static inline Bytes sReply;           // Answer::Materials: the bytes answered
    static inline bool sForeign;
    static inline std::vector<uint32_t> sHeard;   // codes heard by attach's reply hook

    void SetUp() override
    {
        ContentWorld::SetUp();
        sSent.clear();
        sHeard.clear();
        sAnswer = Answer::Echo;
        sForeign = false;
        gFCL = new KELDCLM_SESSION{};
        gFCL->info.clientId = kClient;
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_CONTENT, module, 0, 0, 0, KELD_IMC_ID_CONTENT, 0);
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_TIMELINE, module, 0, 0, 0, KELD_IMC_ID_TIMELINE, 0);
    }
    void TearDown() override
    {
        ContentWorld::TearDown();
        _KELDACM_IMC_RESET();
        delete gFCL;
        gFCL = nullptr;
    }

    // Keeps every request; answers as told, inside the hook (so a waited
    // send finds its answer at once).
    static int32_t module(void *m, uint32_t code, void *data, uint32_t size, uint32_t refcon, uint32_t,
                          int32_t mode)
    {
        if (mode != KELD_IMC_MODE_REQUEST) return 0;
        const auto *p = static_cast<const uint8_t *>(data);
        sSent.push_back({refcon, code, p ? Bytes(p, p + size) : Bytes()});
        auto *msg = static_cast<KELDACM_IMC_MSG *>(m);
        Bytes reply = sSent.back().data;
        switch (sAnswer) {
        case Answer::None: KELDACM_IMC_RELEASE(msg); return 1;
        case Answer::Refuse: return 0;
        case Answer::Echo: break;
        case Answer::Name:
            memset(reply.data() + offsetof(KELDCOM_NAME_RECORD, name), 0, 64);
            reply[offsetof(KELDCOM_NAME_RECORD, name)] = uint8_t(sName.size());
            memcpy(reply.data() + offsetof(KELDCOM_NAME_RECORD, name) + 1, sName.data(), sName.size());
            break;
        case Answer::Short: reply.resize(100); break;
        case Answer::Materials: reply = sReply; break;
        }
        // A create is answered as the server answers a timeline it made.
        const uint32_t answer = code == KELD_COM_TL_REQ_TIMELINE_CREATE ? KELD_COM_TL_TIMELINE_CREATED : code;
        KELDACM_IMC_REPLY(msg, answer, reply.data(), uint32_t(reply.size()), sForeign ? 1 : 0);
        return 1;
    }
    static void attachReply(uint32_t code, void *, uint32_t, uintptr_t, int32_t, int32_t) { sHeard.push_back(code); }

    static Bytes pstr(const std::string &s)
    {
        Bytes b(64, 0);
        b[0] = uint8_t(s.size());
        memcpy(b.data() + 1, s.data(), std::min<size_t>(s.size(), 63));
        return b;
    }
    static std::string text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p) + 1, p[0]); }
};

std::string hex(const Bytes &b)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) s += {digits[c >> 4], digits[c & 15]};
    return s;
}

std::string fourcc(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

KELD_MATERIAL_SPEC sampleSpec(uint32_t material, const char *name, uint32_t bandwidth)
{
    KELD_MATERIAL_SPEC s{};
    s.kind = KELD_MATERIAL_KIND_FILE;
    s.materialFlags = 0x80000200;
    s.materialId = material;
    s.name[0] = uint8_t(strlen(name));
    memcpy(s.name + 1, name, s.name[0]);
    s.containerId = 0x8C000001;
    s.masterId = 0x81000002;
    s.flavor = CP_FOURCC("vide");
    s.duration.frames = 1, s.duration.seconds = 2, s.duration.minutes = 3, s.duration.hours = 4;
    s.duration.days = 0x8001;
    s.duration.frameCount = 0x01020304;
    s.cdTrack = -2;
    s.bandwidth = bandwidth;
    return s;
}

// Every request as its module reads it, against comreq_golden.py, which
// encodes the same requests from the offset tables with python's struct.
// Wide values with top bits set catch half-swapped fields.
TEST_F(ContentRequests, RequestBytesMatchAnIndependentEncoder)
{
    uint8_t name[256] = {};
    STR_C2P("  Newsclip ", name);
    sAnswer = Answer::Echo;
    EXPECT_EQ(KELDCOM_CHECK_CLIPNAME(name, KELDCOM_THING_CLIP), 1);
    sAnswer = Answer::None;   // nothing below waits
    uint8_t file[256] = {};
    STR_C2P(std::string(70, 'r').c_str(), file);
    EXPECT_EQ(KELDCOM_ADD_REFERENCED_FILE(CP_FOURCC("wave"), 0x81000003, file, "smb://host/share/a.wav", 0x8C000009),
              1);
    const KELD_MATERIAL_SPEC specs[] = {sampleSpec(0x80000010, "One", KELD_MATERIAL_NO_BANDWIDTH),
                                        sampleSpec(0x80000011, "Two", 1500000)};
    sAnswer = Answer::Echo;
    EXPECT_EQ(KELDCOM_ADD_MATERIAL(0xC1000001, 0x11, 2, specs, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(KELDCOM_DELETE(0x8100C1, 0x1001, 0), 1);
    EXPECT_EQ(KELDCOM_DELETE(0x8100A1, 0x20, 0), 1);
    EXPECT_EQ(KELDCOM_SYNCHRONIZE_MATERIAL(0x8100A1, 0x80000001), 1);
    EXPECT_EQ(KELDCOM_ATTACH_MATERIAL_EXT(0x8100A1, 0xC1000001, 0, attachReply, 9), 1);
    EXPECT_EQ(KELDCOM_COLLECT_GARBAGE(1, 2, 0), 1);

    CPD duration{};
    CPD_MAKE_FROM_FRAMES(&duration, 1500);
    const CPT from{10, 0, 0, 0, 150000}, to{10, 0, 30, 12, 150000};
    const uint32_t tracks[] = {0x7201, 0x80007202};
    uint8_t data[10];
    for (uint8_t i = 0; i < 10; i++) data[i] = uint8_t(i + 1);
    uint8_t title[256], about[256];
    STR_C2P("Evening  ", title);   // cleaned: its trailing blanks go, no trace left
    STR_C2P("Made here", about);
    TimelineCreate create{title, about, &duration, 0x80000010, 0x81007100, &from, &to, tracks, 2, 0, nullptr, 0,
                          data, sizeof data};
    const uint32_t timeline = KELD_COM_TL_TIMELINE_CREATE(create, nullptr);
    EXPECT_NE(timeline, 0u);
    EXPECT_EQ(KELD_COM_TL_TIMELINE_DELETE(0x81007100), 1);
    const uint32_t request = KELD_COM_TL_EDITS_TO_SUBCLIPS(0x81007100, 0x80000003, 0, nullptr, 0);
    EXPECT_NE(request, 0u);

    std::ostringstream got;
    for (const Sent &s : sSent) got << fourcc(s.module) << ' ' << s.code << ' ' << hex(s.data) << '\n';
    const std::string dir = TEST_TEMP_DIR("comreq");
    const std::string out = dir + "/golden.txt";
    const int pid = TEST_SPAWN({"python3", KELD_SOURCE_DIR "/tests/content/comreq_golden.py", out,
                                std::to_string(kClient), std::to_string(timeline), std::to_string(request)});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the encoder failed";
    std::ifstream f(out);
    std::stringstream want;
    want << f.rdbuf();
    EXPECT_EQ(got.str(), want.str());
    EXPECT_EQ(sHeard, std::vector<uint32_t>{KELDCOM_REQ_MATERIAL_JOB}) << "attach's answer reaches its hook";
}

// The name is shortened, trimmed and stripped before it is sent; the
// module's answer decides the outcome.
TEST_F(ContentRequests, ClipNameCheck)
{
    const std::string seventy(70, 'x');
    struct Case {
        const char *what;
        std::string name;
        Answer answer;
        std::string answered;   // Answer::Name
        std::string sent;       // "" nothing sent
        int32_t result;
        std::string after;
    } cases[] = {
        {"outer blanks, tabs and line breaks trimmed, inner ones removed", "  News\r\nclip\t ", Answer::Echo, "",
         "Newsclip", 1, "Newsclip"},
        {"70 characters: the first 60 and three dots", seventy, Answer::Echo, "", std::string(60, 'x') + "...", 1,
         std::string(60, 'x') + "..."},
        {"taken: the module's numbered name", "Newsclip", Answer::Name, "Newsclip#001", "Newsclip", 1,
         "Newsclip#001"},
        {"an answer differing only in case leaves the name", "newsclip", Answer::Name, "NewsClip", "newsclip", 0,
         "newsclip"},
        {"an answer without a whole record keeps the cleaned name", " Late ", Answer::Short, "", "Late", 1, "Late"},
        {"not answered: failed, the name untouched", " Late ", Answer::None, "", "Late", 0, " Late "},
        {"not taken: failed, the name untouched", " Late ", Answer::Refuse, "", "Late", 0, " Late "},
        {"empty: nothing sent", "", Answer::Echo, "", "", 0, ""},
        {"blanks only: nothing sent", " \t ", Answer::Echo, "", "", 0, " \t "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sSent.clear();
        sAnswer = c.answer;
        sName = c.answered;
        uint8_t name[256] = {};
        name[0] = uint8_t(c.name.size());
        memcpy(name + 1, c.name.data(), c.name.size());
        EXPECT_EQ(KELDCOM_CHECK_CLIPNAME(name, KELDCOM_THING_CLIP), c.result);
        EXPECT_EQ(text(name), c.after);
        if (c.sent.empty()) {
            EXPECT_TRUE(sSent.empty());
            continue;
        }
        ASSERT_EQ(sSent.size(), 1u);
        const Bytes &b = sSent[0].data;
        ASSERT_EQ(b.size(), sizeof(KELDCOM_NAME_RECORD));
        EXPECT_EQ(sSent[0].code, KELDCOM_REQ_CLIP_NAME);
        EXPECT_EQ(CORE_GET_BE32(b.data() + 4), KELDCOM_THING_CLIP);
        EXPECT_EQ(text(b.data() + offsetof(KELDCOM_NAME_RECORD, name)), c.sent);
    }
}

// An answer whose length byte claims more than the record holds is cut to
// the record's 63 characters.
TEST_F(ContentRequests, ClipNameAnswerIsCutToTheRecord)
{
    sAnswer = Answer::Materials;   // the bytes below, as they are
    sReply.assign(sizeof(KELDCOM_NAME_RECORD), 'y');
    sReply[offsetof(KELDCOM_NAME_RECORD, name)] = 200;
    uint8_t name[256] = {};
    STR_C2P("Short", name);
    EXPECT_EQ(KELDCOM_CHECK_CLIPNAME(name, KELDCOM_THING_CLIP), 1);
    EXPECT_EQ(text(name), std::string(63, 'y'));
}

// Outputs asked for: bit 31 goes with the flags, the call waits, the
// answer's specifications come back native from either byte order; an
// answer whose size is not its own count's is refused with the outputs
// zero.
TEST_F(ContentRequests, AddMaterialAnswer)
{
    const KELD_MATERIAL_SPEC in[] = {sampleSpec(0, "One", 7), sampleSpec(0, "Two", 8)};
    KELD_MATERIAL_SPEC stored[] = {sampleSpec(0x80000010, "One", 7), sampleSpec(0x80000011, "Two", 8)};
    // The answer as the module writes it: big-endian, or this machine's
    // order when it comes from a peer of the other order.
    auto answer = [&](bool foreign, uint16_t count, uint32_t specs) {
        Bytes b(sizeof(KELDCOM_ADD_MATERIAL_HEAD) + specs * KELD_MATERIAL_SPEC_SIZE);
        KELDCOM_ADD_MATERIAL_HEAD h{0xC1000001, 0x80000011, count, {}};
        if (!foreign) KELDCOM_ADD_MATERIAL_HEAD_SWIXEL(&h);
        memcpy(b.data(), &h, sizeof h);
        for (uint32_t i = 0; i < specs; i++) {
            KELD_MATERIAL_SPEC s = stored[i % 2];
            if (!foreign) _KELD_SWXL_MATERIAL(&s);
            memcpy(b.data() + sizeof h + i * KELD_MATERIAL_SPEC_SIZE, &s, sizeof s);
        }
        return b;
    };
    struct Case {
        const char *what;
        bool foreign;
        uint16_t count;
        uint32_t specs;
        int32_t result;
    } cases[] = {
        {"big-endian", false, 2, 2, 1},
        {"from the other byte order", true, 2, 2, 1},
        {"fewer specifications than counted", false, 2, 1, 0},
        {"more specifications than counted", false, 1, 2, 0},
        {"a partial specification", false, 2, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sSent.clear();
        sAnswer = Answer::Materials;
        sForeign = c.foreign;
        sReply = answer(c.foreign, c.count, c.specs);
        if (!c.result && c.count == c.specs) sReply.pop_back();
        uint32_t first = 0xDEAD;
        KELD_MATERIAL_SPEC *out = reinterpret_cast<KELD_MATERIAL_SPEC *>(uintptr_t(1));
        uint16_t count = 0xDEAD;
        EXPECT_EQ(KELDCOM_ADD_MATERIAL(0xC1000001, 0x11, 2, in, &first, &out, &count), c.result);
        ASSERT_EQ(sSent.size(), 1u);
        EXPECT_EQ(CORE_GET_BE32(sSent[0].data.data() + 4), 0x80000011u) << "bit 31 asks for the answer";
        if (!c.result) {
            EXPECT_EQ(first, 0u);
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(count, 0);
            continue;
        }
        EXPECT_EQ(first, 0xC1000001u);
        ASSERT_EQ(count, 2);
        ASSERT_NE(out, nullptr);
        for (uint16_t i = 0; i < 2; i++) {
            EXPECT_EQ(out[i].materialId, stored[i].materialId);
            EXPECT_EQ(out[i].bandwidth, stored[i].bandwidth);
            EXPECT_EQ(out[i].duration.frameCount, stored[i].duration.frameCount);
            EXPECT_EQ(out[i].cdTrack, -2);
            EXPECT_EQ(text(out[i].name), text(stored[i].name));
        }
        MEM_DISPOSE_PTR(&out);
    }
    // Without outputs nothing waits and bit 31 stays as given.
    sSent.clear();
    sAnswer = Answer::None;
    EXPECT_EQ(KELDCOM_ADD_MATERIAL(0, 0x11, 2, in, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(sSent.size(), 1u);
    EXPECT_EQ(CORE_GET_BE32(sSent[0].data.data() + 4), 0x11u);
}

// The thing type of a delete from its flags; the requests that do not
// leave answer 0.
TEST_F(ContentRequests, DeleteNamesItsThing)
{
    struct Case {
        uint32_t flags;
        uint32_t type, sent;
    } cases[] = {
        {0x1001, KELDCOM_THING_CLIP, 0x1000},
        {0x0001, KELDCOM_THING_CLIP, 0},
        {0x1000, KELDCOM_THING_CLIP, 0x1000},
        {0, KELDCOM_THING_MATERIAL, 0},
        {0x20, KELDCOM_THING_MATERIAL, 0x20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        sSent.clear();
        EXPECT_EQ(KELDCOM_DELETE(0x81, c.flags, 0), 1);
        ASSERT_EQ(sSent.size(), 1u);
        const Bytes &b = sSent[0].data;
        ASSERT_EQ(b.size(), sizeof(KELDCOM_THING_DATA));
        EXPECT_EQ(CORE_GET_BE32(b.data()), 0x81u);
        EXPECT_EQ(CORE_GET_BE32(b.data() + 4), c.sent);
        EXPECT_EQ(CORE_GET_BE32(b.data() + 8), c.type);
    }
    // Nobody takes them: every call says so.
    sAnswer = Answer::None;
    _KELDACM_IMC_RESET();
    uint8_t name[256];
    STR_C2P("a", name);
    KELD_MATERIAL_SPEC spec{};
    EXPECT_EQ(KELDCOM_DELETE(0x81, 0, 0), 0);
    EXPECT_EQ(KELDCOM_SYNCHRONIZE_MATERIAL(0x81, 0), 0);
    EXPECT_EQ(KELDCOM_ATTACH_MATERIAL(0x81, 0x82), 0);
    EXPECT_EQ(KELDCOM_COLLECT_GARBAGE(0, 0, 0), 0);
    EXPECT_EQ(KELDCOM_ADD_REFERENCED_FILE(0, 0, name, nullptr, 0), 0);
    EXPECT_EQ(KELDCOM_ADD_MATERIAL(0, 0, 1, &spec, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(KELDCOM_CHECK_CLIPNAME(name, KELDCOM_THING_CLIP), 0);
}

// Attach without a reply hook clears bit 31 whatever the caller gave.
TEST_F(ContentRequests, AttachWithoutHookAsksNoAnswer)
{
    sAnswer = Answer::None;
    EXPECT_EQ(KELDCOM_ATTACH_MATERIAL_EXT(0x81, 0x82, 0x80000010, nullptr, 0), 1);
    ASSERT_EQ(sSent.size(), 1u);
    EXPECT_EQ(CORE_GET_BE32(sSent[0].data.data() + 4), 0x14u);
    EXPECT_EQ(CORE_GET_BE32(sSent[0].data.data() + 8), 0x82u);
}

// Trim lengths at 25 frames per second.
TEST(ContentTrim, DurationOfASelection)
{
    SMPTE_SET_FORMAT(SMPTE_F_25);
    struct Case {
        const char *what;
        KELDCOM_TRIM trim;
        uint32_t frames;
    } cases[] = {
        {"across midnight", {{23, 59, 50, 0}, {0, 0, 10, 0}, 0, 0}, 20 * 25},
        {"within a day", {{10, 0, 0, 0}, {10, 0, 10, 0}, 0, 0}, 10 * 25},
        {"in and out frames move the points", {{10, 0, 0, 0}, {10, 0, 10, 0}, 25, 50}, 7 * 25},
        {"across midnight with frames", {{23, 59, 59, 20}, {0, 0, 0, 5}, 3, 2}, 5},
        {"in equals out", {{12, 0, 0, 0}, {12, 0, 0, 0}, 0, 0}, 0},
        {"frames past each other: nothing", {{10, 0, 0, 0}, {10, 0, 1, 0}, 20, 20}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CPD d{};
        d.frameCount = 0xDEAD;
        EXPECT_EQ(KELDCOM_TRIM_CALCDURATION(&d, &c.trim), c.frames);
        EXPECT_EQ(CPD_TO_FRAMES(&d), c.frames);
    }
}

}  // namespace comreq_test
