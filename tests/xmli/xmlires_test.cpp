// The result elements of replies, written into a parsed tree and read
// back as text (25 frames per second).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "comm/xmlnav.h"
#include "comm/xmlparse.h"
#include "comm/xmlwrite.h"
#include "content/project_world.h"
#include "core/memory.h"
#include "engine/comprop.h"
#include "xmli/xmlicache.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlires.h"
#include "xmli/xmlisub.h"
#include "xmli/xmlival.h"

namespace {

struct XmliResults : ProjectWorld {
    KELD_XMLI_OBJECT_CONTROLLER *tree = nullptr;
    XML_PARSER *parser = nullptr;
    XML_NODE *root = nullptr;
    KELD_XMLI_FAULT fault{};
    void SetUp() override
    {
        ProjectWorld::SetUp();
        tree = _KELD_XMLI_OBJECT_CONTROLLER_ALLOC(KELD_XMLI_OBJ_XML, 0, nullptr, 1);
        ASSERT_NE(tree, nullptr);
        parser = _KELD_XMLI_OBJECT_CONTROLLER_GET_XML(tree);
        ASSERT_EQ(XML_PARSE_DATA(parser, "<job/>", 6), 1);
        root = XML_NAVIGATE_GET_ELEMENT(parser, nullptr, 0, nullptr, nullptr, nullptr);
        ASSERT_NE(root, nullptr);
    }
    void TearDown() override
    {
        _KELD_XMLI_OBJECT_CONTROLLER_FREE(tree);
        _KELD_XMLI_OBJECT_CONTROLLER_KILL();
        ProjectWorld::TearDown();
    }
    // The document without its layout.
    std::string written()
    {
        uint32_t size = 0;
        void *text = XML_TO_TEXT(parser, &size);
        std::string s(static_cast<const char *>(text), size);
        MEM_DISPOSE_PTR(&text);
        std::erase_if(s, [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; });
        const size_t at = s.find("<job>");
        return at == std::string::npos ? s : s.substr(at);
    }
    static KELD_XMLI_BIN_DATA bin(uint32_t id, const char *name, uint32_t type, uint16_t index)
    {
        KELD_XMLI_BIN_DATA b{};
        b.id = id;
        STR_C2P(name, b.name);
        b.type = type;
        b.sortIndex = index;
        return b;
    }
};

TEST_F(XmliResults, UserAndObjectElementsInOrder)
{
    _KELD_XMLI_TOOLS_USER_DATA_TO_XML(parser, root, "currentUser", 42, TEST_PSTR("Ann"), &fault);
    KELD_XMLI_OBJECT_ITEM clip{};
    clip.id = 0x601;
    clip.thingType = KELD_XMLI_THING_CLIP;
    STR_C2P("news", clip.name);
    clip.duration.seconds = 5;
    clip.marks = KELD_XMLI_ITEM_PLACEHOLDER | KELD_XMLI_ITEM_LOCKED;
    _KELD_XMLI_TOOLS_OBJECT_DATA_TO_XML(parser, root, "getBinObjects", &clip, &fault);
    EXPECT_EQ(fault.code, 0) << fault.text;
    const std::string s = written();
    EXPECT_NE(s.find("<userData><recordID>0000002a</recordID><name>Ann</name></userData>"), std::string::npos) << s;
    EXPECT_NE(s.find("<object><recordID>00000601</recordID><type>clip</type><name>news</name><duration>"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("<flags>[PLACEHOLDER][LOCKED]</flags></object>"), std::string::npos) << s;
}

TEST_F(XmliResults, ClipMaterialAndContainerElementsInOrder)
{
    KELD_XMLI_OBJECT_DATA clip{};
    clip.kind = KELD_XMLI_DATA_CLIP;
    clip.id = 0x259;
    STR_C2P("news", clip.name);
    STR_C2P("N-1", clip.number);
    clip.duration.seconds = 5;
    clip.maxDuration.minutes = 1;
    _KELD_XMLI_TOOLS_CLIP_DATA_TO_XML(parser, root, "register", &clip, &fault);
    KELD_XMLI_MATERIAL m{0x77, {}, CP_FOURCC("VID1"), CP_FOURCC("HUHU")};
    STR_C2P("take 1", m.name);
    _KELD_XMLI_TOOLS_MATERIAL_TO_XML(parser, root, "register", &m, &fault);
    KELDCOM_CONTAINER_INFO tape{};
    tape.id = 0x1f;
    _KELD_XMLI_TOOLS_CONTAINER_TO_XML(parser, root, "getContainer", &tape, &fault);
    EXPECT_EQ(fault.code, 0) << fault.text;
    const std::string s = written();
    EXPECT_NE(s.find("<clipData><recordID>00000259</recordID><name>news</name><number>N-1</number>"
                     "<duration>00:00:05:00</duration><maxDuration>00:01:00:00</maxDuration><creationDate>"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("<materialData><recordID>00000077</recordID><name>take 1</name><component>"), std::string::npos)
        << s;
    EXPECT_NE(s.find("<containerData><recordID>0000001f</recordID></containerData>"), std::string::npos)
        << "no name, no folder: " << s;

    // A file outside the volumes root has no path in documents.
    CP_FSSPEC outside{};
    ASSERT_EQ(FT_PATH_TO_SPEC("/etc", &outside, 1), 0);
    _KELD_XMLI_TOOLS_FSPEC_TO_XML(parser, root, "register", &outside, &fault);
    EXPECT_EQ(fault.code, KELD_XMLI_E_SPEC_TO_PATH);
    EXPECT_STREQ(fault.text, "Failed to convert Object URL to path string");
}

// A standard bin's container comes from the settings the open project holds.
TEST_F(XmliResults, BinSettingsComeFromTheProjectObject)
{
    addProject(7, 10);
    KELD_COM_BIN_SETTINGS settings{};
    settings.type = KELD_BIN_STANDARD;
    settings.container = 0x33;
    KELD_COM_BIN_SETTINGS_SWIXEL(&settings);
    const auto *b = reinterpret_cast<const uint8_t *>(&settings);
    insertOne(F("PBIN"), 11, {Val(F("NAME"), "bin 11"), Val(F("PBIN"), 10), Val(F("PROJ"), 7),
                              Val(F("DATA"), std::vector<uint8_t>(b, b + sizeof settings))});
    const uint32_t object = open(7);
    drain();
    KELD_XMLI_BIN_DATA bin11 = bin(11, "bin 11", KELD_BIN_STANDARD, 0);
    bin11.projectObject = object;
    _KELD_XMLI_TOOLS_BIN_DATA_TO_XML(parser, root, "getBinList", &bin11, &fault);
    EXPECT_EQ(fault.code, 0) << fault.text;
    EXPECT_NE(written().find("<containerData><recordID>00000033</recordID></containerData>"), std::string::npos)
        << written();

    KELD_XMLI_BIN_DATA gone = bin(99, "gone", KELD_BIN_STANDARD, 0);
    gone.projectObject = object;
    _KELD_XMLI_TOOLS_BIN_DATA_TO_XML(parser, root, "getBinList", &gone, &fault);
    EXPECT_EQ(fault.code, KELD_XMLI_E_BIN_SETTINGS);
    EXPECT_STREQ(fault.text, "Failed to get settings for bin: gone");
    KELD_COM_PROJECT_CLOSE(object);
}

TEST_F(XmliResults, MarkerTimesCountFromTheClipsInPoint)
{
    KELD_XMLI_MARKER_ITEM m{};
    m.id = 7;
    m.type = KELD_XMLI_MARKER_USER;
    m.time = SMPTERec{0, 0, 2, 0};
    m.clipIn = SMPTERec{10, 0, 0, 0};
    m.rating = 3;
    _KELD_XMLI_TOOLS_MARKER_ITEM_TO_XML(parser, root, "getMarkerList", &m, &fault);
    EXPECT_EQ(fault.code, 0) << fault.text;
    const std::string s = written();
    EXPECT_NE(s.find("<markerType>user</markerType><timecode>00:00:02:00</timecode><frameNumber>50</frameNumber>"
                     "<originalTimecode>10:00:02:00</originalTimecode><rating>3</rating><remark/><description/>"
                     "</markerData>"),
              std::string::npos)
        << s;
}

TEST_F(XmliResults, BinListsPutRootBinsFirstThenIndexThenName)
{
    std::vector<KELD_XMLI_BIN_DATA> bins = {bin(5, "b", KELD_BIN_STANDARD, 1), bin(9, "root b", KELD_BIN_ROOT, 9), bin(4, "A", KELD_BIN_STANDARD, 1),
                                            bin(3, "c", KELD_BIN_STANDARD, 0), bin(8, "root a", KELD_BIN_ROOT, 0)};
    bins[2].container = 0x33;
    bins[2].parent = 8;
    _KELD_XMLI_TOOLS_BIN_DATA_LIST_TO_XML(parser, root, "getBinList", &bins, &fault);
    EXPECT_EQ(fault.code, 0) << fault.text;
    const std::string s = written();
    std::vector<size_t> at;
    for (const char *name : {"root a", "root b", "<name>c<", "<name>A<", "<name>b<"}) at.push_back(s.find(name));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << s;
    EXPECT_NE(s.find("<binDataList count=\"5\">"), std::string::npos) << s;
    EXPECT_NE(s.find("<sortIndex>1</sortIndex><parentRecordID>00000008</parentRecordID>"
                     "<containerData><recordID>00000033</recordID></containerData>"),
              std::string::npos)
        << s;
}

TEST_F(XmliResults, PropertiesGiveTheirValueByFlavour)
{
    KELD_XMLI_PROPERTY_ANSWER a{};
    a.linkId = 3;
    a.propertyId = 4;
    STR_C2P("Rights", a.name);
    a.flavor = KELD_PROP_KIND_STRG;
    _KELD_XMLI_TOOLS_PROPERTY_TO_XML(parser, root, "getProperty", &a, &fault);
    const uint8_t yes[] = {1};
    a.flavor = KELD_PROP_KIND_UL;
    const uint8_t number[] = {0, 0, 1, 0};
    a.value = number;
    a.size = sizeof number;
    _KELD_XMLI_TOOLS_PROPERTY_TO_XML(parser, root, "getProperty", &a, &fault);
    EXPECT_EQ(fault.code, 0) << fault.text;
    const std::string s = written();
    EXPECT_NE(s.find("<name>Rights</name><isNull/><flavor>string</flavor><value/></propertyData>"), std::string::npos)
        << s;
    EXPECT_NE(s.find("<flavor>number</flavor><value>256</value></propertyData>"), std::string::npos) << s;

    const struct {
        uint32_t flavor;
        const char *name;
        int32_t code;
        const char *text;
    } kRefused[] = {
        {0, "Rights", KELD_XMLI_E_NO_PROPERTY, "Property: Rights does not exist"},
        {0, "", KELD_XMLI_E_NO_PROPERTY, "Property does not exist"},
        {KELD_PROP_KIND_POFR, "Poster", KELD_XMLI_E_FLAVOR, "Property flavor not supported"},
    };
    for (const auto &k : kRefused) {
        KELD_XMLI_FAULT f{};
        a.flavor = k.flavor;
        a.value = yes;
        a.size = 1;
        STR_C2P(k.name, a.name);
        _KELD_XMLI_TOOLS_PROPERTY_TO_XML(parser, root, "getProperty", &a, &f);
        EXPECT_EQ(f.code, k.code);
        EXPECT_STREQ(f.text, k.text);
    }
}

TEST_F(XmliResults, AFailedWriterLeavesTheFaultAndWritesNothingMore)
{
    fault.code = KELD_XMLI_E_VALUE;
    _KELD_XMLI_TOOLS_USER_DATA_TO_XML(parser, root, "currentUser", 1, TEST_PSTR("x"), &fault);
    EXPECT_EQ(fault.code, KELD_XMLI_E_VALUE);
    EXPECT_EQ(written().find("userData"), std::string::npos);
}

} // namespace
