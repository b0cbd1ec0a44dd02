// The timeline element's picture stamps and waveforms: its item cache
// (order, one item a key, entries leaving with their items), the items a
// drawing asks for by height and zoom level, and a stamp of a movie ffmpeg
// makes drawn into a content's box. The content client's answers for the
// proxy items (a clip's materials, the folder they are in) come from the
// test, one turn after they were asked for.
#include <functional>
#include <map>
#include <string>

#include "app/imc.h"
#include "app/matspec.h"
#include "app/sysmess.h"
#include "content/clipres.h"
#include "content/container.h"
#include "core/objurl.h"
#include "media/media_tools.h"
#include "media/qtplay.h"
#include "media/qtutil.h"
#include "platform/movielib.h"
#include "render/prxitems.h"
#include "tl_element_world.h"
#include "tldraw_fixture.h"

namespace tlproxy_tests {

using namespace tlew;
using namespace tldraw_fixture;

namespace {

constexpr uint32_t kVISO = CP_FOURCC("VISO"), kAUD = CP_FOURCC("A1  "), kFolder = 7;
constexpr uint32_t kVideoTrack = 0x10001, kSoundTrack = 0x20001;
constexpr uint32_t kPictureMaterial = 9, kSoundMaterial = 10, kClipNone = 0x5B;

int32_t level7(void) { return 7; }

// The stand-in content client: a clip's materials in one folder, answered on the next turn.
std::map<uint32_t, std::vector<KELD_MATERIAL_SPEC>> gMaterials;
std::string gFolder;
std::vector<std::function<void()>> gAnswers;

int32_t clip2materials(const KELDACM_CLIENT_INFO *, uint32_t clip, KELD_MATERIAL_SPEC *, uint32_t,
                       KELDCOM_CLIP2MAT_HOOK h, uintptr_t refcon)
{
    gAnswers.push_back([=] {
        auto *r = new KELDCOM_CLIP2MAT_RESULT{};
        r->clipId = clip;
        const std::vector<KELD_MATERIAL_SPEC> &ms = gMaterials[clip];
        r->count = uint32_t(ms.size());
        r->specs = static_cast<KELD_MATERIAL_SPEC *>(MEM_NEW_PTR(uint32_t(ms.size() * KELD_MATERIAL_SPEC_SIZE), 0));
        for (size_t k = 0; k < ms.size(); k++) r->specs[k] = ms[k];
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
        CP_FSSPEC inside{};
        const bool ok = TEST_PATH_SPEC(gFolder + "/here", &inside) && CP_FS_OBJ_OBJURL_FROM_FSPEC(&inside, info.url, 2);
        h(ok && id == kFolder, &info, refcon);
    });
    return 1;
}

KELD_MATERIAL_SPEC material(uint32_t id, uint32_t component, uint32_t track, const std::string &file)
{
    KELD_MATERIAL_SPEC s{};
    s.materialId = id;
    s.component = component;
    s.status = KELDCOM_MSTA_READY;
    s.flavor = CP_FOURCC("MooV");
    s.containerId = kFolder;
    s.track = track;
    s.fileName[0] = uint8_t(file.size());
    std::memcpy(s.fileName + 1, file.data(), file.size());
    return s;
}

// The system messages heard (the texts of failed items).
std::vector<std::string> gLogged;
int32_t sysmess(void *m, uint32_t, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode == KELD_IMC_MODE_REQUEST && data && size >= sizeof(KELDACM_SYS_MESS)) {
        KELDACM_SYS_MESS s{};
        std::memcpy(&s, data, sizeof s);
        KELD_ACM_SYS_MESS_SWIXEL(&s);
        gLogged.emplace_back(reinterpret_cast<const char *>(s.text + 1), s.text[0]);
    }
    if (m) KELDACM_IMC_RELEASE(static_cast<KELDACM_IMC_MSG *>(m));
    return 1;
}

}  // namespace

// V1: c1 [10, 40) of the clip, its source at frame 12.75; A1: c5 [50, 60)
// of the clip's sound (component 'A1  '), c2 [70, 80) of a clip with no
// materials. The view about 4 pixels a frame from frame 5.
struct Proxies : ElementWorld, Pixels {
    Look look;
    QT_LEVEL_PROBE probeBefore = nullptr;
    std::string folder;
    void SetUp() override
    {
        ElementWorld::SetUp();
        look.apply();
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        probeBefore = gQT_LEVEL_PROBE;
        gQT_LEVEL_PROBE = level7;
        QT_INIT();
        gCP_QT_IDLE = 0;
        _KELD_PROXY_RESET();
        gMaterials.clear();
        gAnswers.clear();
        gLogged.clear();
        folder = gFolder = TEST_TEMP_DIR("tlprx");
        TEST_WRITE_FILE(folder + "/here", {});
        gKELD_PROXY_CONTENT = {clip2materials, resolveContainer};
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, sysmess, 0, 0, 0, 0, 0);
        ASSERT_NO_FATAL_FAILURE(open());
        addSource(0x7501, kClipA);
        addSource(0x7505, kClipA);
        addSource(0x7502, kClipNone);
        ASSERT_NO_FATAL_FAILURE(contents({{c1, kV1, 0x7501, 10, 30, 0, "Pictures"},
                                          {c5, kA1, 0x7505, 50, 10, 0, "Sound"},
                                          {c2, kA1, 0x7502, 70, 10, 0, "Nothing"}}));
        change(KELD_COM_BASE_ID, KELD_COM_T_SOURCE, 0x7505, KELD_COM_F_COMP, &kAUD, 4);
        change(KELD_COM_BASE_ID, KELD_COM_T_SOURCE, 0x7502, KELD_COM_F_COMP, &kAUD, 4);
        settle();
        zoom(KELD_GUI_TIMELINE_ZOOM_MIN);
        setTime(N_TIMELINE_P_VISIBLE_START, 5);
        setTime(N_TIMELINE_P_SEL_COLLAPSE, 0);
        watch(element->control);
    }
    void TearDown() override
    {
        unwatch();
        // The element and its items first, then the movies they opened,
        // while the drawing layer their displays use is still up.
        KELD_GUI_TIMELINE_ELEMENT_REMOVE(&element);
        _KELD_PROXY_RESET();
        gAnswers.clear();
        gKELD_PROXY_CONTENT = {KELDCOM_CLIP2MATERIALS_ASYNC, KELDCOM_RESOLVE_CONTAINER_ASYNC};
        for (CP_QT *o = gCP_QT_LIST; o; o = o->next) {
            CP_QT *v = o;
            CP_QT_DISPOSE(&v, 0);
        }
        EXPECT_TRUE(TEST_WAIT_UNTIL([] {
            _CP_ASYNC_TASKS();
            _CP_QT_IDLE(0);
            return gCP_QT_LIST == nullptr;
        }, 30));
        gCP_QT_LIST = nullptr;
        ElementWorld::TearDown();
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        gQT_LEVEL_PROBE = probeBefore;
        look.restore();
    }
    void zoom(int16_t level) { ASSERT_EQ(N_TIMELINE_SET_PROPERTY(element->control, N_TIMELINE_P_ZOOM, &level, 0), 1); }
    void height(int16_t level) { ASSERT_EQ(N_TIMELINE_SET_PROPERTY(element->control, N_TIMELINE_P_HEIGHT, &level, 0), 1); }
    void show(uint32_t property)
    {
        const uint8_t on = 1;
        ASSERT_EQ(KELD_GUI_TIMELINE_SET_PROPERTY(element, property, &on), 1);
    }
    // One turn: the content client's answers, then the core's hooks (the items' and the movies').
    static void turn()
    {
        std::vector<std::function<void()>> now;
        now.swap(gAnswers);
        for (auto &f : now) f();
        _CP_ASYNC_TASKS();
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
    }
    std::vector<KELD_GUI_TIMELINE_PROXY_ENTRY> cache() const
    {
        return {element->proxyItems, element->proxyItems + element->proxyItemCount};
    }
    static bool sorted(const std::vector<KELD_GUI_TIMELINE_PROXY_ENTRY> &v)
    {
        const auto key = [](const KELD_GUI_TIMELINE_PROXY_ENTRY &e) {
            return std::make_tuple(e.clipId, e.component, e.level, e.start, e.length, e.rate);
        };
        for (size_t i = 1; i < v.size(); i++)
            if (!(key(v[i - 1]) < key(v[i]))) return false;
        return true;
    }
    std::vector<KELD_GUI_TIMELINE_PROXY_ENTRY> entriesOf(uint32_t clip) const
    {
        std::vector<KELD_GUI_TIMELINE_PROXY_ENTRY> out;
        for (const auto &e : cache())
            if (e.clipId == clip) out.push_back(e);
        return out;
    }
    CPGDI *buffer(uint32_t item)
    {
        CPGDI *g = nullptr;
        _KELD_PROXY_ITEM_PEEK(element->proxyObject, item, nullptr, &g, nullptr);
        return g;
    }
};

// Items added out of order are kept in key order, one a key (a second
// item for a key is not kept); the requester's message 3 takes its entry
// out.
TEST_F(Proxies, TheCacheKeepsKeyOrder)
{
    const CP_RECT visible{0, 0, 40, 200};
    const CP_RGB colours[2] = {{0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}};
    struct Key {
        uint32_t clip, component;
        int16_t level;
        uint32_t start, length;
        float rate;
    };
    const std::vector<Key> keys = {{9, 1, 1000, 5, 10, 1.0f}, {3, 1, 1000, 5, 10, 1.0f}, {9, 1, -3, 5, 10, 1.0f},
                                   {9, 1, 1000, 5, 10, 0.5f}, {9, 0, 1000, 7, 10, 1.0f}, {9, 1, 1000, 5, 9, 2.0f}};
    std::vector<uint32_t> items;
    for (const Key &k : keys) {
        items.push_back(_KELD_GUI_TIMELINE_PROXY_ITEM_ADD(element, k.clip, k.component, k.level, visible, 100, 0, 32,
                                                          k.start, k.rate, k.length, KELD_GUI_TIMELINE_VIDEO, colours));
        ASSERT_NE(items.back(), 0u);
    }
    EXPECT_EQ(element->proxyItemCount, keys.size());
    EXPECT_TRUE(sorted(cache()));
    for (size_t i = 0; i < keys.size(); i++) {
        const Key &k = keys[i];
        EXPECT_EQ(_KELD_GUI_TIMELINE_PROXY_ITEM_GET_ID(element, k.clip, k.component, k.level, k.start, k.length, k.rate,
                                                       nullptr),
                  items[i]);
    }
    EXPECT_EQ(_KELD_GUI_TIMELINE_PROXY_ITEM_ADD(element, 9, 1, 1000, visible, 100, 0, 32, 5, 1.0f, 10,
                                                KELD_GUI_TIMELINE_VIDEO, colours),
              0u)
        << "a key has one item";
    EXPECT_EQ(element->proxyItemCount, keys.size());
    ASSERT_EQ(KELD_PROXY_ITEM_DISPOSE(element->proxyObject, items[2]), 1);
    EXPECT_EQ(element->proxyItemCount, keys.size() - 1);
    EXPECT_EQ(_KELD_GUI_TIMELINE_PROXY_ITEM_FIND_BY_ID(element, items[2], nullptr), 0);
    EXPECT_TRUE(sorted(cache()));
}

// Waveforms follow the zoom level: a new level asks a new item, the
// earlier level finds its cached one again. An audio content without a
// rate asks nothing; nor does anything with the switches off.
TEST_F(Proxies, WaveformsByZoomLevel)
{
    drawPass(element->control);
    EXPECT_EQ(element->proxyItemCount, 0u) << "switched off";
    ASSERT_NO_FATAL_FAILURE(show(KELD_GUI_TIMELINE_P_AUDIO_PROXIES));
    drawPass(element->control);
    ASSERT_EQ(entriesOf(kClipA).size(), 1u);
    const KELD_GUI_TIMELINE_PROXY_ENTRY first = entriesOf(kClipA)[0];
    EXPECT_EQ(first.level, KELD_GUI_TIMELINE_ZOOM_MIN);
    EXPECT_EQ(first.start, 12u) << "12.75 frames at rate 1, cut";
    EXPECT_EQ(first.length, 10u);
    EXPECT_EQ(entriesOf(kClipNone).size(), 1u) << "asked, though it will fail";

    zoom(KELD_GUI_TIMELINE_ZOOM_MIN + 1);
    drawPass(element->control);
    ASSERT_EQ(entriesOf(kClipA).size(), 2u);
    zoom(KELD_GUI_TIMELINE_ZOOM_MIN);
    drawPass(element->control);
    ASSERT_EQ(entriesOf(kClipA).size(), 2u) << "the first level's item again";
    EXPECT_EQ(_KELD_GUI_TIMELINE_PROXY_ITEM_GET_ID(element, kClipA, kAUD, KELD_GUI_TIMELINE_ZOOM_MIN, 12, 10, 1.0f,
                                                   nullptr),
              first.item);

    // Rate 0: no waveform item.
    const float still = 0.0f;
    change(KELD_COM_BASE_ID, KELD_COM_T_CONTENT, c5, KELD_COM_F_RATE, &still, 4);
    settle();
    zoom(KELD_GUI_TIMELINE_ZOOM_MIN + 2);
    drawPass(element->control);
    EXPECT_EQ(entriesOf(kClipA).size(), 2u);

    // The clip without materials: the item fails, its text is logged.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] {
        turn();
        return !gLogged.empty();
    }, 30));
    EXPECT_EQ(gLogged[0], "No material found");
}

// Picture stamps: at height level 3 a 40 x 32 copy, at level 2 71 x 57,
// both of one 71 x 57 item, drawn into the box once the item is ready.
TEST_F(Proxies, PictureStampsBySize)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "color=c=0x30A050:size=64x48:rate=25", "-frames:v", "50", "-c:v",
                            "mjpeg", "-bitexact", folder + "/c.mov"}),
              0);
    gMaterials[kClipA] = {material(kPictureMaterial, kVISO, kVideoTrack, "c.mov")};
    ASSERT_NO_FATAL_FAILURE(show(KELD_GUI_TIMELINE_P_VIDEO_THUMBNAILS));
    ASSERT_NO_FATAL_FAILURE(height(3));
    drawPass(element->control);
    ASSERT_EQ(entriesOf(kClipA).size(), 1u);
    const KELD_GUI_TIMELINE_PROXY_ENTRY e = entriesOf(kClipA)[0];
    EXPECT_EQ(e.level, 1000);
    EXPECT_EQ(e.start, 12u);
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] {
        turn();
        uint32_t state = 0;
        return _KELD_PROXY_ITEM_PEEK(element->proxyObject, e.item, &state, nullptr, nullptr) &&
               state == KELD_PROXY_ST_DONE;
    }, 30)) << TEST_FILED_MESSAGES();
    EXPECT_TRUE(gLogged.empty()) << (gLogged.empty() ? "" : gLogged[0]);
    const CPGDI *g = buffer(e.item);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->bounds.right - g->bounds.left, 71);
    EXPECT_EQ(g->bounds.bottom - g->bounds.top, 57);

    const Rgb green{0x30, 0xA0, 0x50};
    const auto near = [](Rgb a, Rgb b) {
        return std::abs(a.r - b.r) <= 12 && std::abs(a.g - b.g) <= 12 && std::abs(a.b - b.b) <= 12;
    };
    for (const int16_t level : {int16_t(3), int16_t(2)}) {
        SCOPED_TRACE(level);
        ASSERT_NO_FATAL_FAILURE(height(level));
        drawPass(element->control);
        const CP_RECT b = boxOf(element->control, kV1, at(10), at(40));
        const Rgb centre = pixel(element->control, int16_t(b.left + 3 + 20), int16_t(b.top + 2 + 16));
        EXPECT_TRUE(near(centre, green)) << centre;
        const Rgb beyondSmall = pixel(element->control, int16_t(b.left + 3 + 43), int16_t(b.top + 20));
        EXPECT_EQ(near(beyondSmall, green), level == 2) << beyondSmall;
        EXPECT_EQ(entriesOf(kClipA).size(), 1u) << "one item for both sizes";
    }
}

}  // namespace tlproxy_tests
