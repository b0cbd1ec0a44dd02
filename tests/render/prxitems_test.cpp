// Proxy display items over movies ffmpeg makes: requesters and items, the
// shared cache of open movies, the material choice, picture stamps and
// waveforms drawn into the items' buffers, and the content events. The
// content client's answers (a clip's materials, a folder container) come
// from the test, one idle pass after they were asked for.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/acmrec.h"
#include "app/imc.h"
#include "app/matspec.h"
#include "content/clipres.h"
#include "content/container.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "draw/pixels.h"
#include "media/dff.h"
#include "media/dv_fixtures.h"
#include "media/mvdesc.h"
#include "media/mvfile.h"
#include "media/qtplay_world.h"
#include "render/prxitems.h"

namespace prx_test {

constexpr uint32_t kVISO = CP_FOURCC("VISO"), kVIS1 = CP_FOURCC("VIS1"), kVIS2 = CP_FOURCC("VIS2"),
                   kAUD = CP_FOURCC("A1  "), kMooV = CP_FOURCC("MooV");
constexpr uint32_t kSoundTrack = 0x20001, kVideoTrack = 0x10001, kFolder = 7;

struct Material {
    uint32_t id, component, flags, status;
    std::string file;
    uint32_t track = kSoundTrack;
};

KELD_MATERIAL_SPEC specOf(const Material &m)
{
    KELD_MATERIAL_SPEC s{};
    s.materialId = m.id;
    s.component = m.component;
    s.materialFlags = m.flags;
    s.status = m.status;
    s.flavor = kMooV;
    s.containerId = kFolder;
    s.track = m.track;
    s.fileName[0] = uint8_t(m.file.size());
    std::memcpy(s.fileName + 1, m.file.data(), m.file.size());
    return s;
}

// A message a requester heard.
struct Heard {
    uint32_t code, item, user;
    int32_t result;   // message 5: 1 done, 0 failed; else -1
    std::string text;
};
std::vector<Heard> gHeard;

void hook(uint32_t, uint32_t code, uint32_t item, uint32_t user, uint32_t, void *data, uint32_t, uintptr_t)
{
    Heard h{code, item, user, -1, {}};
    if (code == KELD_PROXY_ITEM_CHANGED && data) {
        const auto *r = static_cast<const KELD_PROXY_RESULT *>(data);
        h.result = int32_t(r->result);
        if (r->text) h.text.assign(reinterpret_cast<const char *>(r->text + 1), r->text[0]);
    }
    gHeard.push_back(h);
}

size_t heard(uint32_t code, uint32_t item, int32_t result = -2)
{
    return size_t(std::count_if(gHeard.begin(), gHeard.end(), [&](const Heard &h) {
        return h.code == code && h.item == item && (result == -2 || h.result == result);
    }));
}

// The failure texts heard, for the messages of failed checks.
std::string failures()
{
    std::string out;
    for (const Heard &h : gHeard)
        if (h.result == 0) out += "item " + std::to_string(h.item) + ": " + h.text + "\n";
    return out;
}

// The stand-in content client: answers on the next pass.
std::map<uint32_t, std::vector<Material>> gClips;
std::string gFolder;
std::vector<std::function<void()>> gAnswers;

int32_t clip2materials(const KELDACM_CLIENT_INFO *, uint32_t clip, KELD_MATERIAL_SPEC *, uint32_t,
                       KELDCOM_CLIP2MAT_HOOK h, uintptr_t refcon)
{
    gAnswers.push_back([=] {
        auto *r = new KELDCOM_CLIP2MAT_RESULT{};
        r->clipId = clip;
        const std::vector<Material> &ms = gClips[clip];
        r->count = uint32_t(ms.size());
        r->specs = static_cast<KELD_MATERIAL_SPEC *>(MEM_NEW_PTR(uint32_t(ms.size() * KELD_MATERIAL_SPEC_SIZE), 0));
        for (size_t k = 0; k < ms.size(); k++) r->specs[k] = specOf(ms[k]);
        h(r, refcon);
    });
    return 1;
}

int32_t resolveContainer(uint32_t id, KELDCOM_CONTAINER_HOOK h, uintptr_t refcon)
{
    gAnswers.push_back([=] {
        KELDCOM_CONTAINER_INFO info{};
        info.id = id;
        info.kind = KELDCOM_CONTAINER_KIND_FOLDER;
        // The folder's address: that of a file in it, without the file.
        CP_FSSPEC inside{};
        const bool ok = TEST_PATH_SPEC(gFolder + "/here", &inside) && CP_FS_OBJ_OBJURL_FROM_FSPEC(&inside, info.url, 2);
        h(ok && id == kFolder, &info, refcon);
    });
    return 1;
}

KELD_PROXY_PARAMS params(uint32_t clip, uint32_t kind, int16_t width, int16_t height)
{
    KELD_PROXY_PARAMS p{};
    p.mask = KELD_PROXY_ALL_FIELDS;
    p.clipId = clip;
    p.component = kAUD;
    p.kind = kind;
    p.length = 50;
    p.span = 1.0f;
    p.top = 10;
    p.left = 20;
    p.bottom = int16_t(10 + height);
    p.right = int16_t(20 + width);
    p.waveWidth = width;
    p.depth = 32;
    const uint16_t wave[3] = {0xFFFF, 0, 0}, back[3] = {0, 0, 0xFFFF};
    std::memcpy(p.waveColour, wave, sizeof wave);
    std::memcpy(p.backColour, back, sizeof back);
    return p;
}

// The red, green and blue bytes of a pixel of a 32-bit buffer.
struct Rgb {
    int r, g, b;
};
Rgb pixel(const CPGDI *g, int x, int y)
{
    const uint8_t *p = g->pixelBase + size_t(y) * g->rowBytes + size_t(x) * 4;
    return {p[1], p[2], p[3]};
}
bool near(Rgb a, Rgb b, int tolerance) { return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance; }
const Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};

struct ProxyItems : QtPlayWorld {
    uint32_t requester = 0;
    void SetUpAbove() override
    {
        QtPlayWorld::SetUpAbove();
        _KELD_PROXY_RESET();
        gHeard.clear();
        gClips.clear();
        gAnswers.clear();
        gFolder = dir;
        TEST_WRITE_FILE(dir + "/here", {});
        gKELD_PROXY_CONTENT = {clip2materials, resolveContainer};
        requester = KELD_PROXY_INIT(0, 0, hook, 0);
        ASSERT_NE(requester, 0u);
    }
    void TearDownAbove() override
    {
        _KELD_PROXY_RESET();
        gAnswers.clear();
        gKELD_PROXY_CONTENT = {KELDCOM_CLIP2MATERIALS_ASYNC, KELDCOM_RESOLVE_CONTAINER_ASYNC};
        QtPlayWorld::TearDownAbove();
    }
    // One turn: the content client's answers, the core's hooks (ours and
    // the movies').
    static void turn()
    {
        std::vector<std::function<void()>> now;
        now.swap(gAnswers);
        for (auto &f : now) f();
        _CP_ASYNC_TASKS();
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
    }
    static bool turnUntil(const std::function<bool()> &f)
    {
        return TEST_WAIT_UNTIL([&] {
            turn();
            return f();
        }, 30);
    }
    uint32_t state(uint32_t item)
    {
        uint32_t s = 99;
        _KELD_PROXY_ITEM_PEEK(requester, item, &s, nullptr, nullptr);
        return s;
    }
    CPGDI *buffer(uint32_t item)
    {
        CPGDI *g = nullptr;
        _KELD_PROXY_ITEM_PEEK(requester, item, nullptr, &g, nullptr);
        return g;
    }
    CP_QT *movieOf(uint32_t item)
    {
        CP_QT *m = nullptr;
        _KELD_PROXY_ITEM_PEEK(requester, item, nullptr, nullptr, &m);
        return m;
    }
    bool finished(uint32_t item) { return heard(KELD_PROXY_ITEM_CHANGED, item) > 0; }
    // A waveform item 100 wide of a two-second mono tone.
    uint32_t monoWaveform(int16_t height)
    {
        tone("m.mov", "pcm_s16be");
        gClips[1] = {{5, kAUD, 0, 2, "m.mov"}};
        const KELD_PROXY_PARAMS p = params(1, KELD_PROXY_KIND_WAVEFORM, 100, height);
        return KELD_PROXY_ITEM_CREATE(requester, &p, 0, 0);
    }
    // A mono tone (or stereo, the right channel quieter), seconds long.
    std::string tone(const std::string &name, const std::string &codec, int channels = 1, double seconds = 2)
    {
        const std::string path = dir + "/" + name;
        std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=frequency=50:sample_rate=48000", "-t",
                                         std::to_string(seconds)};
        if (channels == 2)   // the right channel a quarter of the left
            args = {"-f", "lavfi", "-i",
                    "aevalsrc=0.25*sin(2*PI*50*t)|0.0625*sin(2*PI*50*t):s=48000:d=" + std::to_string(seconds)};
        args.insert(args.end(), {"-c:a", codec, "-ac", std::to_string(channels), path});
        EXPECT_EQ(MEDIA_FFMPEG(args), 0);
        return path;
    }
};

/* ---- requesters and items ------------------------------------------------------------------ */

// A requester needs a hook; an item needs the whole record and a width.
// Refused items send nothing.
TEST_F(ProxyItems, RefusedItemsSendNothing)
{
    EXPECT_EQ(KELD_PROXY_INIT(0, 0, nullptr, 0), 0u);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].code, KELD_PROXY_REQUESTER_CREATED);
    KELD_PROXY_PARAMS partial = params(1, KELD_PROXY_KIND_PICTURE, 10, 10);
    partial.mask = 0x1FF;
    KELD_PROXY_PARAMS empty = params(1, KELD_PROXY_KIND_PICTURE, 10, 10);
    empty.right = empty.left;
    EXPECT_EQ(KELD_PROXY_ITEM_CREATE(requester, &partial, 0, 0), 0u);
    EXPECT_EQ(KELD_PROXY_ITEM_CREATE(requester, &empty, 0, 0), 0u);
    EXPECT_EQ(KELD_PROXY_ITEM_CREATE(requester, nullptr, 0, 0), 0u);
    EXPECT_EQ(KELD_PROXY_ITEM_CREATE(requester + 1000, &partial, 0, 0), 0u);
    EXPECT_EQ(gHeard.size(), 1u);
    KELD_PROXY_KILL(requester);
    EXPECT_EQ(gHeard.back().code, KELD_PROXY_REQUESTER_KILLED);
    EXPECT_EQ(_KELD_PROXY_COUNT(), 0u);
}

// Maximum 2: three items drawn within their hold give a fourth without
// eviction; once the hold passed, eviction from the tail leaves 2 before
// the new one.
TEST_F(ProxyItems, EvictionFromTheTailAfterTheHold)
{
    const uint32_t r = KELD_PROXY_INIT(2, 0, hook, 0);
    std::vector<uint32_t> items;
    for (uint32_t k = 0; k < 4; k++) {
        const KELD_PROXY_PARAMS p = params(100 + k, 2, 8, 8);
        items.push_back(KELD_PROXY_ITEM_CREATE(r, &p, k, 0));
        ASSERT_NE(items.back(), 0u);
    }
    for (uint32_t id : items) EXPECT_EQ(heard(KELD_PROXY_ITEM_DISPOSED, id), 0u) << "all held";
    CPGDI target{};
    ASSERT_TRUE(GDI_NEW(&target, 16, 16, 6, 0));
    const CP_RECT rect{0, 0, 8, 8};
    // The first item drawn last: the second is the tail.
    EXPECT_EQ(KELD_PROXY_ITEM_DRAW(r, items[0], &target, &target, &rect, 0, nullptr, 0), 1);
    advance(KELD_PROXY_HOLD_SECONDS);
    const KELD_PROXY_PARAMS p = params(200, 2, 8, 8);
    const uint32_t fifth = KELD_PROXY_ITEM_CREATE(r, &p, 0, 0);
    ASSERT_NE(fifth, 0u);
    EXPECT_EQ(heard(KELD_PROXY_ITEM_DISPOSED, items[1]), 1u);
    EXPECT_EQ(heard(KELD_PROXY_ITEM_DISPOSED, items[2]), 1u);
    EXPECT_EQ(heard(KELD_PROXY_ITEM_DISPOSED, items[3]), 0u);
    EXPECT_EQ(heard(KELD_PROXY_ITEM_DISPOSED, items[0]), 0u);
    EXPECT_EQ(KELD_PROXY_ITEM_DRAW(r, items[1], &target, &target, &rect, 0, nullptr, 0), 0) << "gone";
    EXPECT_EQ(KELD_PROXY_ITEM_DISPOSE(r, items[3]), 1);
    EXPECT_EQ(KELD_PROXY_ITEM_DISPOSE(r, items[3]), 0);
    GDI_DISPOSE(&target);
}

// The copy framed by a bevel of the colour at 130 % and 45 %: raised
// bright on the top and left, sunken bright on the bottom and right.
TEST_F(ProxyItems, BevelRaisedAndSunken)
{
    const KELD_PROXY_PARAMS p = params(1, KELD_PROXY_KIND_WAVEFORM, 10, 10);
    const uint32_t item = KELD_PROXY_ITEM_CREATE(requester, &p, 0, 0);
    const uint16_t colour[3] = {0x8000, 0x4000, 0x2000};
    const CP_RGB base{colour[0], colour[1], colour[2]};
    CP_RGB b{}, d{};
    GDI_FADE_RGB(&base, &b, KELD_PROXY_BEVEL_BRIGHT);
    GDI_FADE_RGB(&base, &d, KELD_PROXY_BEVEL_DARK);
    const Rgb bright{b.red >> 8, b.green >> 8, b.blue >> 8}, dark{d.red >> 8, d.green >> 8, d.blue >> 8};
    EXPECT_GT(bright.r, 0x80);
    EXPECT_LT(dark.r, 0x80);
    for (const bool raised : {true, false}) {
        CPGDI target{};
        ASSERT_TRUE(GDI_NEW(&target, 20, 20, 6, 0));
        const CP_RECT r{2, 2, 12, 12};
        const uint32_t flags = KELD_PROXY_DRAW_ENTER | KELD_PROXY_DRAW_FRAME | (raised ? uint32_t(KELD_PROXY_DRAW_RAISED) : 0u);
        ASSERT_EQ(KELD_PROXY_ITEM_DRAW(requester, item, &target, &target, &r, 0, colour, flags), 1);
        const Rgb topLeft = raised ? bright : dark, bottomRight = raised ? dark : bright;
        EXPECT_TRUE(near(pixel(&target, 6, 2), topLeft, 1)) << raised;
        EXPECT_TRUE(near(pixel(&target, 2, 6), topLeft, 1)) << raised;
        EXPECT_TRUE(near(pixel(&target, 6, 11), bottomRight, 1)) << raised;
        EXPECT_TRUE(near(pixel(&target, 11, 6), bottomRight, 1)) << raised;
        EXPECT_TRUE(near(pixel(&target, 6, 6), kBlue, 0)) << "the buffer inside";
        GDI_DISPOSE(&target);
    }
    EXPECT_EQ(KELD_PROXY_ITEM_DRAW(requester, item, nullptr, nullptr, nullptr, 0, colour, 0), 0);
}

/* ---- the material choice ------------------------------------------------------------------- */

TEST(ProxyMaterialChoice, Table)
{
    constexpr uint32_t kProxy = KELD_PROXY_MF_PROXY, kAnyway = KELD_PROXY_MF_SHOWN_ANYWAY;
    struct Case {
        const char *what;
        std::vector<Material> materials;
        uint32_t wanted, rights;
        int32_t chosen;
    } cases[] = {
        {"full VIS1 and VISO: VISO", {{1, kVIS1, 0, 2, "a"}, {2, kVISO, 0, 2, "b"}}, kAUD, 0, 1},
        {"a proxy VIS2 first stays", {{1, kVIS2, kProxy, 2, "a"}, {2, kVISO, 0, 2, "b"}}, kAUD, 0, 0},
        {"the wanted component at once", {{1, kVISO, 0, 2, "a"}, {2, kAUD, 0, 6, "b"}}, kAUD, 0, 1},
        {"not ready", {{1, kVISO, 0, 1, "a"}}, kAUD, 0, -1},
        {"no full materials, none shown anyway", {{1, kVISO, 0, 2, "a"}}, kAUD, KELD_PROXY_NO_FULL, -1},
        {"no full materials, shown anyway", {{1, kVISO, 0, 2, "a"}, {2, kVIS1, kAnyway, 2, "b"}}, kAUD,
         KELD_PROXY_NO_FULL, 1},
        {"no proxies either: no second pass", {{1, kVIS1, kAnyway, 2, "a"}}, kAUD,
         KELD_PROXY_NO_FULL | KELD_PROXY_NO_PROXY, -1},
        {"no proxies", {{1, kVIS1, kProxy, 2, "a"}, {2, kVIS2, 0, 2, "b"}}, kAUD, KELD_PROXY_NO_PROXY, 1},
    };
    for (const Case &c : cases) {
        std::vector<KELD_MATERIAL_SPEC> specs;
        for (const Material &m : c.materials) specs.push_back(specOf(m));
        EXPECT_EQ(_KELD_PROXY_MATERIAL_CHOOSE(specs.data(), uint32_t(specs.size()), c.wanted, c.rights), c.chosen)
            << c.what;
    }
    EXPECT_EQ(_KELD_PROXY_RIGHTS(nullptr), 0u) << "nobody logged on";
    KELDACM_CLIENT_INFO client{};
    client.rights[KELD_PROXY_RIGHTS_WORD] = KELD_PROXY_NO_FULL;
    EXPECT_EQ(_KELD_PROXY_RIGHTS(&client), KELD_PROXY_NO_FULL);
}

/* ---- the cache ----------------------------------------------------------------------------- */

// Two items of one material share one file; released, it stays open until
// 26 other movies are open.
TEST_F(ProxyItems, SharedFileStaysUntilPushedOut)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string first = tone("t0.mov", "pcm_s16be", 1, 0.2);
    for (int k = 1; k <= 26; k++) std::filesystem::copy_file(first, dir + "/t" + std::to_string(k) + ".mov");
    for (uint32_t k = 0; k <= 26; k++) gClips[10 + k] = {{k + 1, kAUD, 0, 2, "t" + std::to_string(k) + ".mov"}};
    KELD_PROXY_PARAMS p = params(10, KELD_PROXY_KIND_WAVEFORM, 20, 20);
    p.length = 2;
    const uint32_t a = KELD_PROXY_ITEM_CREATE(requester, &p, 1, 0), b = KELD_PROXY_ITEM_CREATE(requester, &p, 2, 0);
    ASSERT_TRUE(turnUntil([&] { return movieOf(a) && movieOf(b); })) << TEST_FILED_MESSAGES();
    EXPECT_EQ(movieOf(a), movieOf(b));
    EXPECT_EQ(_KELD_PROXY_FILE_COUNT(), 1u);
    EXPECT_EQ(_KELD_PROXY_FILE_USERS("t0.mov"), 2);
    ASSERT_TRUE(turnUntil([&] { return finished(a) && finished(b); }));
    EXPECT_EQ(heard(KELD_PROXY_ITEM_CHANGED, a, 1), 1u) << failures();
    KELD_PROXY_ITEM_DISPOSE(requester, a);
    KELD_PROXY_ITEM_DISPOSE(requester, b);
    EXPECT_EQ(_KELD_PROXY_OPEN_MOVIES(), 1u) << "released, still open";
    EXPECT_EQ(_KELD_PROXY_FILE_USERS("t0.mov"), 0);
    std::vector<uint32_t> others;
    for (uint32_t k = 1; k <= 25; k++) {
        p.clipId = 10 + k;
        others.push_back(KELD_PROXY_ITEM_CREATE(requester, &p, 0, 0));
    }
    ASSERT_TRUE(turnUntil([&] {
        return std::all_of(others.begin(), others.end(), [&](uint32_t i) { return finished(i); });
    }));
    EXPECT_EQ(_KELD_PROXY_OPEN_MOVIES(), 26u);
    EXPECT_EQ(_KELD_PROXY_FILE_USERS("t0.mov"), 0) << "26 open: still there";
    p.clipId = 36;
    const uint32_t last = KELD_PROXY_ITEM_CREATE(requester, &p, 0, 0);
    ASSERT_TRUE(turnUntil([&] { return finished(last); }));
    EXPECT_EQ(_KELD_PROXY_OPEN_MOVIES(), 26u);
    EXPECT_EQ(_KELD_PROXY_FILE_USERS("t0.mov"), -1) << "the tail went";
    EXPECT_EQ(_KELD_PROXY_FILE_USERS("t26.mov"), 0);
}

/* ---- waveforms ----------------------------------------------------------------------------- */

// Mono 16-bit at height 100: centred on row 50, scale 100 / 2 / 8192;
// W = 100 needs 200 points and ends with the step that stores the 200th.
TEST_F(ProxyItems, MonoWaveformCentredAndEndingOnItsLastPoint)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const uint32_t item = monoWaveform(100);
    ASSERT_TRUE(turnUntil([&] { return state(item) == KELD_PROXY_ST_READING || finished(item); }))
        << TEST_FILED_MESSAGES();
    // 50 frames of 1920 samples over 200 points: a point every 480 samples,
    // 100 points a second, one second a step.
    std::vector<uint32_t> seen;
    while (!finished(item) && seen.size() < 10) {
        turn();
        uint32_t points = 0;
        if (_KELD_PROXY_ITEM_PEAKS(requester, item, 0, &points, nullptr)) seen.push_back(points);
    }
    ASSERT_TRUE(finished(item)) << TEST_FILED_MESSAGES();
    EXPECT_EQ(heard(KELD_PROXY_ITEM_CHANGED, item, 1), 1u) << failures();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 200u);
    EXPECT_EQ(seen.front(), 100u) << "one second a step";
    uint32_t points = 0, averaged = 0;
    const int16_t *peaks = _KELD_PROXY_ITEM_PEAKS(requester, item, 0, &points, &averaged);
    ASSERT_NE(peaks, nullptr);
    EXPECT_EQ(averaged, 48u);
    EXPECT_EQ(_KELD_PROXY_ITEM_PEAKS(requester, item, 1, nullptr, nullptr), nullptr) << "mono";
    const CPGDI *g = buffer(item);
    ASSERT_NE(g, nullptr);
    const double scale = 100.0 / 2 / 8192;
    for (int x : {0, 37, 99}) {
        const int up = int(peaks[2 * x] * scale), down = int(peaks[2 * x + 1] * scale);
        ASSERT_LT(50 + down + 1, 100);
        EXPECT_TRUE(near(pixel(g, x, 50), kRed, 0)) << x;
        EXPECT_TRUE(near(pixel(g, x, 50 - up), kRed, 0)) << x;
        EXPECT_TRUE(near(pixel(g, x, 50 + down), kRed, 0)) << x;
        EXPECT_TRUE(near(pixel(g, x, 50 - up - 1), kBlue, 0)) << x;
        EXPECT_TRUE(near(pixel(g, x, 50 + down + 1), kBlue, 0)) << x;
    }
}

// 'sowt' and big-endian twos of one tone give the same peaks; a step below
// 10 samples averages one; stereo draws around h/4 and 3h/4.
TEST_F(ProxyItems, ByteOrderAveragingAndStereo)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    tone("be.mov", "pcm_s16be");
    tone("le.mov", "pcm_s16le");
    tone("st.mov", "pcm_s16be", 2);
    gClips[1] = {{5, kAUD, 0, 2, "be.mov"}};
    gClips[2] = {{6, kAUD, 0, 2, "le.mov"}};
    gClips[3] = {{7, kAUD, 0, 2, "st.mov"}};
    KELD_PROXY_PARAMS p = params(1, KELD_PROXY_KIND_WAVEFORM, 100, 100);
    const uint32_t be = KELD_PROXY_ITEM_CREATE(requester, &p, 0, 0);
    p.clipId = 2;
    const uint32_t le = KELD_PROXY_ITEM_CREATE(requester, &p, 0, 0);
    p.clipId = 3;
    const uint32_t st = KELD_PROXY_ITEM_CREATE(requester, &p, 0, 0);
    p.clipId = 1;
    p.length = 1;   // 1920 samples over 200 points: 9.6 apart
    const uint32_t fine = KELD_PROXY_ITEM_CREATE(requester, &p, 0, 0);
    ASSERT_TRUE(turnUntil([&] { return finished(be) && finished(le) && finished(st) && finished(fine); }));
    for (uint32_t i : {be, le, st, fine}) EXPECT_EQ(heard(KELD_PROXY_ITEM_CHANGED, i, 1), 1u) << failures();
    uint32_t n1 = 0, n2 = 0, averaged = 0;
    const int16_t *a = _KELD_PROXY_ITEM_PEAKS(requester, be, 0, &n1, nullptr);
    const int16_t *b = _KELD_PROXY_ITEM_PEAKS(requester, le, 0, &n2, nullptr);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(n1, n2);
    EXPECT_TRUE(std::equal(a, a + n1, b));
    EXPECT_GT(*std::max_element(a, a + n1), 2000) << "a tone, not silence";
    ASSERT_NE(_KELD_PROXY_ITEM_PEAKS(requester, fine, 0, nullptr, &averaged), nullptr);
    EXPECT_EQ(averaged, 1u);
    const int16_t *left = _KELD_PROXY_ITEM_PEAKS(requester, st, 0, nullptr, nullptr);
    const int16_t *right = _KELD_PROXY_ITEM_PEAKS(requester, st, 1, nullptr, nullptr);
    ASSERT_TRUE(left && right);
    EXPECT_NEAR(*std::max_element(right, right + 200) * 4.0, *std::max_element(left, left + 200), 400.0);
    const CPGDI *g = buffer(st);
    EXPECT_TRUE(near(pixel(g, 10, 25), kRed, 0));
    EXPECT_TRUE(near(pixel(g, 10, 75), kRed, 0));
    EXPECT_TRUE(near(pixel(g, 10, 50), kBlue, 0)) << "between the channels";
}

// Drawn 1 pixel narrower the buffer stays; 2 narrower it is rebuilt at the
// new width and the waveform drawn again.
TEST_F(ProxyItems, NarrowerDrawingRebuildsOnlyBeyondOnePixel)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const uint32_t item = monoWaveform(40);
    ASSERT_TRUE(turnUntil([&] { return finished(item); }));
    CPGDI target{};
    ASSERT_TRUE(GDI_NEW(&target, 120, 40, 6, 0));
    const CPGDI *before = buffer(item);
    const uint8_t *pixels = before->pixelBase;
    CP_RECT r{0, 0, 40, 99};
    ASSERT_EQ(KELD_PROXY_ITEM_DRAW(requester, item, &target, &target, &r, 0, nullptr, 0), 1);
    EXPECT_EQ(buffer(item)->pixelBase, pixels);
    EXPECT_EQ(buffer(item)->bounds.right, 100);
    r.right = 98;
    ASSERT_EQ(KELD_PROXY_ITEM_DRAW(requester, item, &target, &target, &r, 0, nullptr, 0), 1);
    EXPECT_EQ(buffer(item)->bounds.right - buffer(item)->bounds.left, 98);
    EXPECT_TRUE(near(pixel(buffer(item), 5, 20), kRed, 0)) << "drawn again";
    EXPECT_TRUE(near(pixel(&target, 5, 20), kRed, 0)) << "copied";
    GDI_DISPOSE(&target);
}

// DV audio: the wrapper writer makes a movie of ffmpeg's PAL DV frames
// whose sound track ('vdva') is the frames themselves, and a copy names it
// 'dvca'; each read step takes one frame's sound out of it. The tone is 0.5
// left and 0.3 right.
TEST_F(ProxyItems, WaveformOfDvAudioReadsAFrameAStep)
{
    const std::string dv = DV_FIXTURE(DvKind::Pal);
    if (dv.empty()) GTEST_SKIP() << "no ffmpeg";
    constexpr uint32_t kPalFrame = 144000;
    const auto frames = DV_FRAMES(dv, kPalFrame);
    ASSERT_EQ(frames.size(), 10u);
    static bool sOpen, sClosed;
    sOpen = sClosed = false;
    const DFF_HOOK heardFile = [](DFF_FILE *, uint32_t event, uintptr_t, uint32_t, uint32_t, uintptr_t, int32_t,
                                  uintptr_t, uintptr_t) -> int32_t {
        sOpen = sOpen || event == DFF_EV_OPEN;
        sClosed = sClosed || event == DFF_EV_CLOSED;
        return 1;
    };
    CP_FSSPEC movieSpec{};
    ASSERT_TRUE(TEST_PATH_SPEC(dir + "/dv.mov", &movieSpec));
    DFF_FILE *f = DFF_NEW_EXT(&movieSpec, 0xFF000000u, 0, heardFile, 0, 0, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(turnUntil([] { return sOpen; })) << TEST_FILED_MESSAGES();
    for (size_t i = 0; i < frames.size(); i++)
        ASSERT_EQ(DFF_WRITE_VIDEO_SAMPLES2(f, i, 1, frames[i].data(), kPalFrame, nullptr, nullptr, 0), 1);
    ASSERT_EQ(DFF_CLOSE(&f, 0), 1);
    ASSERT_TRUE(turnUntil([] { return sClosed; })) << TEST_FILED_MESSAGES();

    // The same movie with its sound described as 'dvca' (no tool here
    // writes that name): the sound description's format changed.
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(dir + "/dv.mov", 0, &m), 0);
    MV_TRACK sound = MV_GET_MOVIE_INDTRACK_TYPE(m, 1, MV_SOUND_TYPE);
    ASSERT_TRUE(sound && sound->media && !sound->media->descs.empty());
    EXPECT_EQ(MV_DESC_FORMAT(sound->media->descs[0]), MV_FOUR("vdva"));
    CORE_PUT_BE32(sound->media->descs[0].data() + 4, MV_FOUR("dvca"));
    ASSERT_EQ(MV_PUT_MOVIE_INTO_FILE(m, dir + "/dvca.mov"), 0);
    MV_DISPOSE_MOVIE(m);

    for (const char *file : {"dv.mov", "dvca.mov"}) {
        SCOPED_TRACE(file);
        gClips[1] = {{5, kAUD, 0, 2, file}};
        KELD_PROXY_PARAMS p = params(1, KELD_PROXY_KIND_WAVEFORM, 50, 100);
        p.length = 10;   // 19200 samples over 100 points: 192 apart, one frame 10 points
        const uint32_t item = KELD_PROXY_ITEM_CREATE(requester, &p, 0, 0);
        std::vector<uint32_t> seen;
        ASSERT_TRUE(turnUntil([&] {
            uint32_t points = 0;
            if (_KELD_PROXY_ITEM_PEAKS(requester, item, 0, &points, nullptr) && points &&
                (seen.empty() || seen.back() != points))
                seen.push_back(points);
            return finished(item);
        })) << TEST_FILED_MESSAGES();
        ASSERT_EQ(heard(KELD_PROXY_ITEM_CHANGED, item, 1), 1u) << failures();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), 10u) << "one frame a step";
        uint32_t points = 0;
        const int16_t *left = _KELD_PROXY_ITEM_PEAKS(requester, item, 0, &points, nullptr);
        const int16_t *right = _KELD_PROXY_ITEM_PEAKS(requester, item, 1, nullptr, nullptr);
        ASSERT_TRUE(left && right);
        EXPECT_EQ(points, 100u);
        double l = 0, r = 0;
        for (int k = 0; k < 100; k++) l += left[k], r += right[k];
        // The mean of |a sin| is 2a / pi of full scale.
        EXPECT_NEAR(l / 100, 0.5 * 32767 * 2 / 3.14159, 800.0);
        EXPECT_NEAR(r / 100, 0.3 * 32767 * 2 / 3.14159, 800.0);
    }
}

// A requester with more than 4 items waiting is passed over; at most 2
// waveform steps a turn over every requester; with the progress flag the
// waveform so far is drawn and told every 5 steps.
TEST_F(ProxyItems, WaitingLimitReadCapAndProgress)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    tone("m.mov", "pcm_s16be", 1, 12);
    gClips[1] = {{5, kAUD, 0, 2, "m.mov"}};
    // Five items whose materials are asked for and not yet answered, then a sixth.
    const uint32_t crowded = KELD_PROXY_INIT(0, 0, hook, 0);
    KELD_PROXY_PARAMS p = params(1, KELD_PROXY_KIND_WAVEFORM, 100, 20);
    for (int k = 0; k < 5; k++) ASSERT_NE(KELD_PROXY_ITEM_CREATE(crowded, &p, 0, 0), 0u);
    CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
    CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
    const size_t asked = gAnswers.size();
    EXPECT_EQ(asked, 5u) << "four a pass, the fifth on the next";
    const uint32_t sixth = KELD_PROXY_ITEM_CREATE(crowded, &p, 0, 0);
    CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
    EXPECT_EQ(gAnswers.size(), asked) << "five waiting: the requester is passed over";
    gAnswers.clear();   // never answered
    KELD_PROXY_KILL(crowded);
    EXPECT_EQ(heard(KELD_PROXY_ITEM_CHANGED, sixth), 0u);

    // Three 12-s waveforms of 200 points, a point every 2880 samples: twelve
    // steps of a second each, two steps a turn in all.
    const uint32_t told = KELD_PROXY_INIT(0, KELD_PROXY_F_PROGRESS, hook, 0);
    p.length = 12 * 25;
    std::vector<uint32_t> items;
    for (uint32_t r : {requester, requester, told}) items.push_back(KELD_PROXY_ITEM_CREATE(r, &p, 0, 0));
    uint32_t turns = 0, before = 0;
    const auto pointsNow = [&] {
        uint32_t all = 0;
        for (uint32_t i : items) {
            uint32_t points = 0;
            _KELD_PROXY_ITEM_PEAKS(i == items[2] ? told : requester, i, 0, &points, nullptr);
            all += points;
        }
        return all;
    };
    uint32_t most = 0;
    ASSERT_TRUE(turnUntil([&] {
        const uint32_t now = pointsNow();
        turns += now != before;
        most = std::max(most, now - before);
        before = now;
        return finished(items[0]) && finished(items[1]) && finished(items[2]);
    })) << TEST_FILED_MESSAGES();
    EXPECT_LE(most, 2u * 17u) << "at most two steps of 50/3 points a turn";
    for (uint32_t i : items) EXPECT_EQ(heard(KELD_PROXY_ITEM_CHANGED, i, 1), 1u) << failures();
    EXPECT_GE(turns, 18u) << "36 steps, two a turn: turns that read";
    EXPECT_EQ(heard(KELD_PROXY_ITEM_PROGRESSED, items[2]), 2u) << "after steps 5 and 10";
    EXPECT_EQ(heard(KELD_PROXY_ITEM_PROGRESSED, items[0]), 0u) << "not asked for";
}

/* ---- picture stamps ------------------------------------------------------------------------ */

// Frame 5 of an H.264 clip of one colour, letterboxed, its centre pixel of
// that colour; event 3324 draws it again, 3356 paints it black and ends.
TEST_F(ProxyItems, StampOfAKnownColourAndItsEvents)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string path = dir + "/c.mov";
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "color=c=0x30A050:size=64x48:rate=25", "-frames:v", "10", "-c:v",
                            "libx264", "-pix_fmt", "yuv420p", path}),
              0);
    gClips[4] = {{9, kVISO, 0, 2, "c.mov", kVideoTrack}};
    KELD_PROXY_PARAMS p = params(4, KELD_PROXY_KIND_PICTURE, 80, 40);
    p.frame = 5;
    const uint32_t item = KELD_PROXY_ITEM_CREATE(requester, &p, 0, 0);
    ASSERT_TRUE(turnUntil([&] { return finished(item); })) << TEST_FILED_MESSAGES();
    ASSERT_EQ(heard(KELD_PROXY_ITEM_CHANGED, item, 1), 1u) << failures();
    const CPGDI *g = buffer(item);
    const Rgb colour{0x30, 0xA0, 0x50}, grey{40, 40, 40};
    EXPECT_TRUE(near(pixel(g, 40, 20), colour, 6)) << pixel(g, 40, 20).r << " " << pixel(g, 40, 20).g << " " << pixel(g, 40, 20).b;
    EXPECT_TRUE(near(pixel(g, 2, 20), grey, 1)) << "letterboxed on grey: " << pixel(g, 2, 20).r << " " << pixel(g, 2, 20).g;
    EXPECT_EQ(_KELD_PROXY_FILE_COUNT(), 0u) << "drawn: its file closed";

    uint8_t event[4];
    CORE_PUT_BE32(event, 4);
    KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_PROXY_DONE, event, 4, 0);
    gHeard.clear();
    ASSERT_TRUE(turnUntil([&] { return finished(item); }));
    EXPECT_EQ(heard(KELD_PROXY_ITEM_CHANGED, item, 1), 1u) << "drawn again";

    gHeard.clear();
    KELDACM_IMC_BROADCAST_EVENT(KELDCOM_EVENT_CLIP_EMPTIED, event, 4, 0);
    turn();
    EXPECT_EQ(heard(KELD_PROXY_ITEM_CHANGED, item, 1), 1u) << failures();
    EXPECT_TRUE(near(pixel(g, 40, 20), kBlack, 0));
}

// A material being recorded: drawn, the item waits for its file's reload
// and keeps the file.
TEST_F(ProxyItems, StampOfAMaterialBeingRecordedWaits)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    movie("r.mov", {});
    gClips[4] = {{9, kVISO, 0, 6, "r.mov", kVideoTrack}};
    KELD_PROXY_PARAMS p = params(4, KELD_PROXY_KIND_PICTURE, 64, 48);
    p.frame = 2;
    const uint32_t item = KELD_PROXY_ITEM_CREATE(requester, &p, 0, 0);
    ASSERT_TRUE(turnUntil([&] { return state(item) == KELD_PROXY_ST_WAIT_RELOAD; })) << TEST_FILED_MESSAGES();
    EXPECT_FALSE(finished(item));
    EXPECT_EQ(_KELD_PROXY_FILE_COUNT(), 1u);
    EXPECT_NE(movieOf(item), nullptr);
}

// A file being recorded grows: the movie layer reads it again, the cache
// hears it and 5 s later the waiting stamp is drawn again from the longer
// movie; it waits once more while the material is still written.
TEST_F(ProxyItems, StampOfAGrowingMaterialIsDrawnAgainAfterTheReload)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string path = movie("g.mov", {}, 6);
    gClips[4] = {{9, kVISO, 0, 6, "g.mov", kVideoTrack}};
    KELD_PROXY_PARAMS p = params(4, KELD_PROXY_KIND_PICTURE, 64, 48);
    p.frame = 2;
    const uint32_t item = KELD_PROXY_ITEM_CREATE(requester, &p, 0, 0);
    ASSERT_TRUE(turnUntil([&] { return state(item) == KELD_PROXY_ST_WAIT_RELOAD; })) << TEST_FILED_MESSAGES();
    CP_QT *open = movieOf(item);
    ASSERT_NE(open, nullptr);
    const int64_t before = MV_GET_MOVIE_DURATION(open->movie);
    // The movie layer's first look at the file takes its date.
    advance(CP_QT_REREAD_SECONDS + 1);
    for (int i = 0; i < 5; i++) turn();
    // The recorder writes on: the same movie, longer, dated later.
    const std::string longer = movie("g-longer.mov", {}, 20);
    std::filesystem::last_write_time(longer, std::filesystem::last_write_time(path) + std::chrono::seconds(10));
    std::filesystem::rename(longer, path);
    TEST_FILED_MESSAGES();
    advance(CP_QT_REREAD_SECONDS + 1);
    ASSERT_TRUE(turnUntil([&] { return TEST_FILED_MESSAGES().find("Cache file was updated") != std::string::npos; }))
        << "the cache never heard the file grow";
    EXPECT_GT(MV_GET_MOVIE_DURATION(open->movie), before);
    EXPECT_EQ(state(item), KELD_PROXY_ST_WAIT_RELOAD) << "not before the 5 s";
    advance(KELD_PROXY_RELOAD_SECONDS);
    bool redrawn = false;
    ASSERT_TRUE(turnUntil([&] {
        redrawn = redrawn || state(item) != KELD_PROXY_ST_WAIT_RELOAD;
        return redrawn && state(item) == KELD_PROXY_ST_WAIT_RELOAD;
    })) << "drawn again, then waiting again: " << state(item);
    EXPECT_FALSE(finished(item)) << "still written: no final picture yet";
    EXPECT_EQ(movieOf(item), open) << "the same open file";
}

}  // namespace prx_test
