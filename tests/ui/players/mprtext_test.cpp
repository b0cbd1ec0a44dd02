// The text viewer kind on the headless screen: byte ranges of a file shown
// in a text field over a window's element, a second text loaded without
// showing, the field's size by the element's width, texts from memory, and
// ranges that do not fit the file refused before anything is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/gui_world.h"
#include "controls/textfield.h"
#include "core/async.h"
#include "gui/elemvalue.h"
#include "gui/texted.h"
#include "players/mpr_world.h"
#include "players/mprclip.h"
#include "players/mprstat.h"
#include "ui/players/mprtext.h"

namespace {

struct MprText : GuiWorld {
    MprWorld *world = nullptr;
    uint32_t id = 0;
    CPWIND *w = nullptr;
    uint32_t cookie = 0;
    void SetUpAbove() override
    {
        GuiWorld::SetUpAbove();
        world = new MprWorld;
        ASSERT_EQ(MPR_KIND_REGISTER(&gcMPR_KIND_TEXT), 1);
        ASSERT_EQ(MPR_INIT(0), 1);
        id = MPR_DEVICE_CREATE(TEST_PSTR("Texts"), MPR_KIND_TEXT_VIEWER, 0);
        ASSERT_NE(id, 0u);
        w = hostWindow();
        ASSERT_NE(w, nullptr);
        cookie = CP_ASYNC_REGISTER_COOKIE(w);
    }
    void TearDownAbove() override
    {
        MPR_KILL();
        CP_ASYNC_UNREGISTER_COOKIE(cookie);
        delete world;
        GuiWorld::TearDownAbove();
    }
    int32_t command(uint16_t cmd, uint32_t ref = 0, const void *data = nullptr)
    {
        gDone.clear();
        if (!MPR_CONTROL(id, cmd, ref, data, nullptr, recordDone, 0)) return 1;
        for (int i = 0; i < 20 && gDone.empty(); i++) {
            run(1);
            _MPR_IDLE(0);
        }
        return gDone.empty() ? 1 : gDone.back().result;
    }
    int32_t wind(int16_t element)
    {
        MPR_PROPERTY p{};
        p.code = MPR_PROP_WIND;
        p.value = element;
        p.data = cookie;
        return command(MPR_CMD_SET_PROPERTY, 0, &p);
    }
    // A file of `size` bytes, byte i being 'A' + i % 26.
    std::string file(const char *name, size_t size)
    {
        std::vector<uint8_t> b(size);
        for (size_t i = 0; i < size; i++) b[i] = uint8_t('A' + i % 26);
        const std::string path = world->file(name);
        TEST_WRITE_FILE(path, b);
        return path;
    }
    // Open Clip (Play) of bytes [in, in + out) of the file: the clip
    // reference, 0 with *result set when it failed.
    uint32_t open(const std::string &path, uint32_t in, uint32_t out, int32_t *result = nullptr)
    {
        MPR_CLIPSPEC c{};
        CP_FSSPEC f{};
        EXPECT_TRUE(TEST_PATH_SPEC(path, &f));
        EXPECT_TRUE(MPR_FSPEC_TO_CLIPSPEC(&f, &c));
        c.inPoint = in;
        c.outPoint = out;
        const int32_t rc = command(MPR_CMD_OPEN_PLAY, 0, &c);
        if (result) *result = rc;
        return rc == MPR_OK ? gDone.back().clipRef : 0;
    }
    N_TN *field() const
    {
        for (CPELEMENT *e = w->elements; e; e = e->next)
            if (e->type == CP_ELEMENT_T_TEXT) return N_TN_OF(e);
        return nullptr;
    }
    std::string shown() const
    {
        N_TN *tn = field();
        if (!tn || !tn->editor) return "<no field>";
        std::string s(CP_TEXTED_COUNT_TEXT(tn->editor), '\0');
        CP_TEXTED_GET_TEXT(tn->editor, reinterpret_cast<uint8_t *>(s.data()), uint32_t(s.size()), 0);
        return s;
    }
    static std::string bytes(size_t from, size_t count)
    {
        std::string s;
        for (size_t i = from; i < from + count; i++) s += char('A' + i % 26);
        return s;
    }
};

TEST_F(MprText, DescribesItself)
{
    MPR_DESCRIPTION d{};
    ASSERT_EQ(MPR_DESCRIBE(id, &d), 1);
    EXPECT_EQ(STR_TEXT(d.kindText), "Text Viewer");
    EXPECT_EQ(d.features, 0x80u);
    EXPECT_EQ(d.capabilities, 0x221u);
    EXPECT_EQ(d.maxPlayClips, 99);
    EXPECT_EQ(d.formats[1], CP_FOURCC("PTXT"));
}

// In 100 and out 50 show bytes 100 to 149; a second text loads without
// showing until it is selected; closing the shown one empties the field.
TEST_F(MprText, ShowsTheByteRangeAndSwitchesOnSelect)
{
    ASSERT_EQ(wind(1), MPR_OK);
    N_TN *tn = field();
    ASSERT_NE(tn, nullptr);
    EXPECT_EQ(tn->style.size, 14) << "a 620-pixel element";
    EXPECT_TRUE(tn->state & N_TN_S_KEEPSEL);
    EXPECT_FALSE(tn->element->flags & CP_ELEMENT_F_VISIBLE) << "hidden until a text shows";

    const uint32_t a = open(file("a.txt", 200), 100, 50);
    ASSERT_NE(a, 0u) << TEST_FILED_MESSAGES();
    EXPECT_EQ(shown(), bytes(100, 50));
    EXPECT_TRUE(tn->element->flags & CP_ELEMENT_F_VISIBLE);
    const uint32_t b = open(world->file("a.txt"), 0, 10);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(shown(), bytes(100, 50)) << "loaded, not shown";
    ASSERT_EQ(command(MPR_CMD_SELECT, b), MPR_OK);
    EXPECT_EQ(shown(), bytes(0, 10));
    ASSERT_EQ(command(MPR_CMD_CLOSE_PLAY, b), MPR_OK);
    EXPECT_EQ(shown(), "");
    EXPECT_FALSE(tn->element->flags & CP_ELEMENT_F_VISIBLE);
    ASSERT_EQ(command(MPR_CMD_PLAY, a), MPR_OK);
    EXPECT_EQ(shown(), bytes(100, 50));
    EXPECT_EQ(command(MPR_CMD_PLAY, 0), MPR_ERR_CLIP_NOT_OPEN);
}

// A narrow element gets the small size; a text from memory.
TEST_F(MprText, NarrowElementsAndTextsInMemory)
{
    const CP_RECT narrow{20, 20, 120, 320};
    ASSERT_NE(CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 7, &narrow, 0, nullptr, nullptr), nullptr);
    ASSERT_EQ(wind(7), MPR_OK);
    N_TN *tn = field();
    ASSERT_NE(tn, nullptr);
    EXPECT_EQ(tn->style.size, 9);
    EXPECT_EQ(tn->element->rect.left, 20) << "over the element";
    EXPECT_EQ(tn->element->rect.top, 20);

    const std::string text = "Breaking: the wire says hello";
    MPR_CLIPSPEC c{};
    c.flags = MPR_CLIP_F_NAME | MPR_CLIP_F_DATA;
    STR_C2P("wire", c.name);
    c.material[1] = KELD_MATERIAL_DATA_NEW(text.data(), uint32_t(text.size()));
    ASSERT_EQ(command(MPR_CMD_OPEN_PLAY, 0, &c), MPR_OK);
    KELD_MATERIAL_DATA_DISPOSE(&c.material[1]);
    EXPECT_EQ(shown(), text) << "a copy: the caller's block may go";
}

// Ranges that do not fit: a short file, an offset near 2^32 whose sum with
// the count would wrap, a count over 16 MiB.
TEST_F(MprText, RangesOutsideTheFileFail)
{
    const std::string path = file("short.txt", 120);
    struct Row { const char *what; uint32_t in, out; };
    const Row rows[] = {
        {"a 120-byte file", 100, 50},
        {"an offset whose sum wraps", 0xFFFFFFF0u, 0x20},
        {"over 16 MiB", 0, (16u << 20) + 1},
    };
    for (const Row &r : rows) {
        int32_t result = 0;
        EXPECT_EQ(open(path, r.in, r.out, &result), 0u) << r.what;
        EXPECT_EQ(result, MPR_ERR_SOUND) << r.what;
    }
    MPR_STATUS st{};
    ASSERT_EQ(MPR_GET_STATUS(id, &st), 1);
    EXPECT_EQ(st.playCount, 0);
    int32_t result = 0;
    EXPECT_EQ(open(world->file("missing.txt"), 0, 1, &result), 0u);
    EXPECT_EQ(result, MPR_ERR_SOUND);
}

}  // namespace
