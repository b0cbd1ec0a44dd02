// The XML import document on the engine's own base in this process: a
// document parsed from text, imported, and the tables read back; the
// engine's debug lines and property writes recorded.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "comm/xmlparse.h"
#include "content/comreq.h"
#include "core/objurl.h"
#include "engine/comclipsrv.h"
#include "engine/comdel.h"
#include "engine/comxmap.h"
#include "engine/comximp.h"
#include "engine/engine.h"
#include "tl_world.h"

namespace comximp_test {

using namespace tlw;

constexpr uint32_t kXiMEDI = CP_FOURCC("MEDI"), kXiMCON = CP_FOURCC("MCON");
enum : uint32_t {
    fXiNumber = CP_FOURCC("NUMB"),
    fXiTo = CP_FOURCC("TO  "),
    fXiFile = CP_FOURCC("FNAM"),
    fXiKind = CP_FOURCC("KIND"),
    fXiMaterial = CP_FOURCC("MEDI"),
    fXiPlayout = CP_FOURCC("IDXx"),
};

// The debug lines heard: text and detail.
std::vector<std::pair<std::string, std::string>> gXiLines;
// Both texts are length-prefixed: byte 0 holds the length and the characters start at byte 1, so
// {4,'t','e','s','t'} is recorded as "test". The strings are built from that length, and no
// terminating zero is looked for.
int32_t XI_SYSMESS_HOOK(void *, uint32_t, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    // The size test comes before the offsets are used, since text and detail are read straight out
    // of the caller's block. A shorter block, or another mode, is answered with 0 and records
    // nothing.
    if (mode != KELD_IMC_MODE_REQUEST || size < KELDACM_SYSMESS_SIZE) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    const uint8_t *t = p + offsetof(KELDACM_SYS_MESS, text), *d = p + offsetof(KELDACM_SYS_MESS, detail);
    gXiLines.push_back({std::string(reinterpret_cast<const char *>(t + 1), t[0]),
                        std::string(reinterpret_cast<const char *>(d + 1), d[0])});
    return 1;
}
int gXiPropertyWrites;

// Flow of a test: seed rows with put(), hand the inner XML to import(), then read the tables
// through records() or clipNamed() and the debug lines through logged(). The last parsed document
// stays in doc until the next import() or TearDown.
struct XmlImport : World {
    XML_PARSER *doc = nullptr;
    std::string volumes;

    void SetUp() override
    {
        World::SetUp();
        // start() can fail with an ASSERT of its own, which leaves only that function; the wrapper
        // makes SetUp stop as well, before the module table is touched.
        ASSERT_NO_FATAL_FAILURE(start());
        gXiLines.clear();
        gXiPropertyWrites = 0;
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, XI_SYSMESS_HOOK, 0, 0, 0, 0, 0);
        gKELDCOM_MODULES[KELDCOM_MOD_DELETE] = gcKELDCOM_MODULE_LIST[KELDCOM_MOD_DELETE];
        // The property server: its writes counted, its related-clip search real.
        static const KELDCOM_MODULE properties = {
            .name = "property server",
            .propHandle = [](KELDACM_IMC_MSG *, uint32_t code, void *, uint32_t, uint32_t) {
                // Only this one code is counted, while the answer is 1 for whatever code arrives,
                // so the importer sees every property request succeed.
                if (code == KELDCOM_IMC_PROP_68) gXiPropertyWrites++;
                return int32_t(1);
            },
            .fetchRelated = gcKELDCOM_MODULE_LIST[KELDCOM_MOD_PROP]->fetchRelated,
        };
        // The module table keeps a bare pointer, so the object is static and outlives SetUp.
        gKELDCOM_MODULES[KELDCOM_MOD_PROP] = &properties;
        // The trailing slash matters to the tests as well: they append "Media/news/" directly to
        // this string.
        volumes = dir + "/Volumes/";
        std::filesystem::create_directories(volumes + "Media/news");
        CP_FS_OBJ_OBJURL_SET_VOLUMES_ROOT(volumes.c_str());
    }
    void TearDown() override
    {
        // The document and the importer's state go first, then the volumes root is set back to
        // none, and the base underneath is closed last.
        if (doc) XML_PARSE_KILL(doc);
        KELDCOM_XIMP_KILL();
        CP_FS_OBJ_OBJURL_SET_VOLUMES_ROOT(nullptr);
        World::TearDown();
    }
    void import(const std::string &body)
    {
        // A second import() in one test frees the earlier document here. If the following
        // XML_PARSE_INIT yields null, doc is null too and TearDown skips its kill.
        if (doc) XML_PARSE_KILL(doc);
        static const uint8_t kTitle[] = "\4test";
        doc = XML_PARSE_INIT(kTitle, XML_F_HIDDEN | XML_F_TRIM_SPACES);
        ASSERT_NE(doc, nullptr);
        // Callers pass only the children of the root element, so one body may hold several clips
        // and containers, handled as one document.
        const std::string text = "<KELDImport>" + body + "</KELDImport>";
        ASSERT_EQ(XML_PARSE_DATA(doc, text.data(), uint32_t(text.size())), 1) << text;
        KELDCOM_XIMP_DOCUMENT(KELDCOM_XMAP_ROOT(doc), "doc.xml");
        // Work the import has queued is run here, so callers can read the tables directly after
        // import().
        drain();
    }
    static bool logged(const std::string &text)
    {
        // The whole message text must be equal, not a part of it; the detail in the second half of
        // the pair is ignored.
        return std::any_of(gXiLines.begin(), gXiLines.end(), [&](const auto &l) { return l.first == text; });
    }
    // The clip named name (exactly one).
    static Bytes clipNamed(const std::string &name)
    {
        Bytes out;
        int n = 0;
        for (const auto &[id, r] : records(kCLIP))
            if (text(kCLIP, r, kName) == name) {
                // With several matches the last one visited is returned, and the count below fails
                // the test in that case as well as when nothing matched.
                out = r;
                n++;
            }
        EXPECT_EQ(n, 1) << name;
        return out;
    }
};

TEST(XmlImportVisual, SettingsFollowTheGrammar)
{
    // The words follow the order of the output and not that of the text: the rectangle
    // "-8,+2,704,574" is expected as -8, 574, 2, 704, that is its first, fourth, second and third
    // number. Refused texts leave the list empty, so only the return value and the zero tail are
    // checked for them.
    struct Case {
        const char *text;
        bool ok;
        std::vector<int> words;   // width, height, rect 1, 4, 2, 3, numerator, denominator
    };
    // The accepted texts show that the three parts may come in any order, that X works like x and
    // that numbers of the rectangle may carry a sign. The refused ones leave a part out, repeat
    // one, add a stray number, use a zero size or ratio, or put a sign inside a number.
    const Case cases[] = {
        {"720x576 16:9 0,0,720,576", true, {720, 576, 0, 576, 0, 720, 16, 9}},
        {"16:9 -8,+2,704,574 1920X1080", true, {1920, 1080, -8, 574, 2, 704, 16, 9}},
        {"720x576 16:9", false, {}},
        {"720x576 16:9 0,0,720", false, {}},
        {"720x576 16:9 0,0,720,576,1", false, {}},
        {"720x0 16:9 0,0,720,576", false, {}},
        {"720x576 16:0 0,0,720,576", false, {}},
        {"720x576 16:9 0,0,7-20,576", false, {}},
        {"720x576 720x576 16:9 0,0,1,1", false, {}},
        {"720x576 16:9 0,0,720,576 7", false, {}},
        {"720y576 16:9 0,0,720,576", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Left uninitialised, so the zero tail expected below has to be written by the function
        // itself, for refused texts too.
        uint8_t v[KELDCOM_XIMP_VISS_SIZE];
        ASSERT_EQ(KELDCOM_XIMP_VISUAL_SETTINGS(c.text, v), c.ok ? 1 : 0);
        // The words are big-endian and signed: -8 is stored as FFF8, which would compare as 65528
        // without the cast to int16_t.
        for (size_t i = 0; i < c.words.size(); i++) EXPECT_EQ(int16_t(CORE_GET_BE16(v + 2 * i)), c.words[i]) << i;
        // Eight words of two bytes fill bytes 0 to 15; the tail starts at 16.
        EXPECT_TRUE(std::all_of(v + 16, v + sizeof v, [](uint8_t b) { return b == 0; }));
    }
}

TEST_F(XmlImport, ClipsAreFoundByIdPlayoutIdNumberThenName)
{
    // The ids are written in hex because the ID element is read as hex: "1A2B" has to hit row
    // 0x1A2B.
    put(kCLIP, 0x1A2B, {T(kName, "By id"), T(fXiNumber, "N0")});
    put(kCLIP, 0x300, {T(kName, "By name"), T(fXiNumber, "N1")});
    put(kCLIP, 0x301, {T(kName, "Other"), T(fXiNumber, "N2")});
    put(kCLIP, 0x302, {T(kName, "Aired"), W(fXiPlayout, 0xABC)});
    import("<clip><ID>1A2B</ID><name>Renamed</name><number>N0</number></clip>"
           "<clip><ID>1a2b</ID><name>By name</name></clip>"
           "<clip><number>N2</number><name>Numbered</name></clip>"
           "<clip><KELDPlayoutClipID>ABC</KELDPlayoutClipID><name>Via playout</name><number>N0</number></clip>");
    const auto clips = records(kCLIP);
    // Four clips seeded and four imported: any import that failed to find its clip would show up
    // here as a fifth row.
    ASSERT_EQ(clips.size(), 4u);
    // Number N0 belongs to clip 0x1A2B, yet the playout id ABC picks 0x302, so the playout id is
    // tried before the number.
    EXPECT_EQ(text(kCLIP, clips.at(0x302), kName), "Via playout");
    EXPECT_EQ(word(kCLIP, clips.at(0x302), fXiPlayout), 0xABCu);
    EXPECT_EQ(text(kCLIP, clips.at(0x1A2B), kName), "Renamed");
    // The lower-case id is refused and the clip found by name loses its number.
    EXPECT_TRUE(logged("[XML Import] WARNING: Invalid ID element"));
    // The element matched by name had no number, and the stored "N1" is emptied rather than kept.
    EXPECT_EQ(text(kCLIP, clips.at(0x300), fXiNumber), "");
    EXPECT_EQ(text(kCLIP, clips.at(0x301), kName), "Numbered");
}

TEST_F(XmlImport, DurationsAndTrimsCountFromTheOrigin)
{
    import("<clip><name>Trim</name><trimin>250</trimin><trimout>1250</trimout>"
           "<maxDuration>00:01:00:00</maxDuration></clip>"
           "<clip><name>Origin</name><materialOrigin><tcIn>10:00:00:00</tcIn><tcOut>10:01:00:00</tcOut>"
           "</materialOrigin><trimin>900250</trimin></clip>"
           "<clip><name>Length</name><duration>00:00:04:00</duration></clip>"
           "<clip><name>No out</name><materialOrigin><tcIn>10:00:00:00</tcIn></materialOrigin></clip>");
    const Bytes trim = clipNamed("Trim");
    EXPECT_EQ(word(kCLIP, trim, kFrom), 250u);
    // 1250 - 250 = 1000 frames between the two trim points.
    EXPECT_EQ(frames(kCLIP, trim, kDuration), 1000u);
    // The out trim is stored as the distance from the end: one minute at 25 frames is 1500, and
    // 1500 - 1250 = 250.
    EXPECT_EQ(word(kCLIP, trim, fXiTo), 250u);
    EXPECT_EQ(frames(kCLIP, trim, kOffset), 1500u);
    EXPECT_EQ(word(kCLIP, trim, kFlag), uint32_t(KELDCOM_XIMP_FLAG_NO_MATERIAL));
    // Ten hours are 36000 s * 25 = 900000 frames; the trim point 900250 less that origin is 250.
    EXPECT_EQ(word(kCLIP, clipNamed("Origin"), kFrom), 250u);
    EXPECT_EQ(frames(kCLIP, clipNamed("Length"), kOffset), 100u);
    // An origin without its out point skips the clip.
    EXPECT_EQ(records(kCLIP).size(), 3u);
    EXPECT_TRUE(logged("[XML Import] materialOrigin tcOut element empty or not specified"));
}

TEST_F(XmlImport, DeletionFlagsAndProperties)
{
    put(kCLIP, 40, {T(kName, "Doomed")});
    // Bit 0x1 stands for a flag outside the import's own, seeded to see that it survives.
    put(kCLIP, 41, {T(kName, "Flagged"), W(kFlag, KELDCOM_XIMP_FLAG_AIR_READY | 0x1)});
    import("<clip><action>DELETECLIP</action><name>Doomed</name></clip>"
           "<clip><action>delete</action><name>Ghost</name></clip>"
           "<clip><name>Flagged</name><flags><locked>set</locked><airReady>SET</airReady></flags>"
           "<properties><note/><property><name>Desk</name><value>x</value></property></properties></clip>"
           "<clip><name>Props</name><properties><property><name>Desk</name><value>y</value></property>"
           "<property><value>no name</value></property><other><name>Desk 2</name></other></properties></clip>");
    const auto clips = records(kCLIP);
    EXPECT_EQ(clips.count(40), 0u);
    EXPECT_TRUE(logged("[XML Import] Clip to delete not found"));
    // A delete that finds nothing must not fall through to creating the clip it names.
    for (const auto &[id, r] : clips) EXPECT_NE(text(kCLIP, r, kName), "Ghost");
    // "SET" is not "set": air-ready clears; the flag the import does not own stays.
    EXPECT_EQ(word(kCLIP, clips.at(41), kFlag), uint32_t(KELDCOM_XIMP_FLAG_LOCKED | 0x1));
    // A first child other than "property" sets nothing; after that every
    // sibling with a name counts, whatever its element name.
    EXPECT_EQ(gXiPropertyWrites, 2);
    EXPECT_TRUE(logged("[XML Import] WARNING: skipping invalid property element (name missing/empty)"));
}

TEST_F(XmlImport, ContainersOnlyUnderTheVolumesRoot)
{
    OBJURL inside{};
    CP_FSSPEC spec{};
    // The address is made from a folder that SetUp has already created below the volumes root; the
    // trailing slash and the last argument 1 mark it as a folder.
    ASSERT_EQ(FT_PATH_TO_SPEC((volumes + "Media/news/").c_str(), &spec, 1), 0);
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, inside, 0));
    import("<filecontainer><name>Etc</name><pathurl>/etc</pathurl></filecontainer>"
           "<filecontainer><name>News</name><description>d</description><pathurl>" + std::string(inside) +
           "</pathurl></filecontainer><filecontainer><description>no name</description></filecontainer>"
           "<clip><name>Story</name><filecontainer>News</filecontainer><filename>story.mov</filename></clip>");
    const auto containers = records(kXiMCON);
    // Of the three top-level containers "Etc" and the nameless one are refused. The filecontainer
    // inside the clip is a reference by name and makes no row.
    ASSERT_EQ(containers.size(), 1u);
    const auto &[cid, c] = *containers.begin();
    EXPECT_EQ(text(kXiMCON, c, kName), "News");
    EXPECT_EQ(NTM_GET<uint16_t>(c.data() + field(kXiMCON, fXiKind)->offset), 3u);
    EXPECT_TRUE(logged("[XML Import] Container name element empty or not specified"));
    EXPECT_TRUE(logged("[XML Import] WARNING: Container folder not under the volumes root, container skipped"));
    // The clip's material: found by file name in that container, or made.
    const auto materials = records(kXiMEDI);
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(word(kXiMEDI, materials.begin()->second, kXiMCON), cid);
    EXPECT_EQ(text(kXiMEDI, materials.begin()->second, fXiFile), "story.mov");
    // Having material, the clip lacks the no-material flag that the clip "Trim" of the durations
    // test, imported without a file name, does get.
    EXPECT_EQ(word(kCLIP, clipNamed("Story"), kFlag), 0u);
}

TEST_F(XmlImport, SubClipsCopyComponentsAndOldOnesGo)
{
    // All three clips share material 77 through their component rows; they differ in the sub-clip
    // flag, which 501 alone carries.
    put(kCLIP, 500, {T(kName, "Parent")});
    put(kCOME, 900, {W(kCLIP, 500), W(fXiMaterial, 77), W(kComponent, 1)});
    put(kCLIP, 501, {T(kName, "Old sub"), W(kFlag, KELDCOM_XIMP_FLAG_SUB_CLIP)});
    put(kCOME, 901, {W(kCLIP, 501), W(fXiMaterial, 77), W(kComponent, 1)});
    put(kCLIP, 502, {T(kName, "Sibling"), W(kFlag, 0)});
    put(kCOME, 902, {W(kCLIP, 502), W(fXiMaterial, 77), W(kComponent, 1)});
    import("<clip><name>Parent</name><deleteSubClips>Yes</deleteSubClips><duration>00:00:10:00</duration>"
           "<subClip><name>Part</name><trimin>25</trimin><trimout>75</trimout></subClip></clip>");
    // Deleting the old sub-clip may take several rounds of queued work and asynchronous tasks,
    // more than the single drain() in import() covers.
    for (int i = 0; i < 20; i++) {
        drain();
        _CP_ASYNC_TASKS();
    }
    const auto clips = records(kCLIP);
    EXPECT_EQ(clips.count(501), 0u);   // an unnamed sub-clip went
    EXPECT_EQ(clips.count(502), 1u);   // a clip sharing the material that is no sub-clip stays
    const Bytes part = clipNamed("Part");
    // A raw record begins with its id, needed to pick this clip's component rows.
    const uint32_t partId = NTM_GET<uint32_t>(part.data());
    EXPECT_EQ(word(kCLIP, part, kFlag), uint32_t(KELDCOM_XIMP_FLAG_SUB_CLIP));
    EXPECT_EQ(frames(kCLIP, part, kDuration), 50u);
    // The parent lasts 10 s, 250 frames, so an out point of 75 leaves 175 to the end.
    EXPECT_EQ(word(kCLIP, part, fXiTo), 250u - 75u);
    std::set<uint32_t> partRows;
    for (const auto &[id, r] : records(kCOME))
        if (word(kCOME, r, kCLIP) == partId) partRows.insert(word(kCOME, r, fXiMaterial));
    // A set folds equal materials into one, so the check says that the copied rows refer to 77 and
    // nothing else, not how many rows there are.
    EXPECT_EQ(partRows, std::set<uint32_t>{77});
}

}  // namespace comximp_test
