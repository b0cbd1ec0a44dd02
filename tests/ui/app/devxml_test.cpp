// Device descriptions imported from XML files (each one well-formed by
// xmllint) into a resource base of this process: the rows written, the
// names and kinds of components, the conversions' connectors and formats,
// and what the import leaves alone.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <set>

#include "keld_paths.h"
#include "app/acmrec.h"
#include "ui/app/devxml.h"
#include "comm/xmlparse.h"
#include "controls/textfield.h"
#include "core/core.h"
#include "db/record.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/wind.h"
#include "app/keld_child.h"
#include "support/appgui.h"

#include "remdialogs.h"

namespace {

// Rows that were in the base before the import, which DevXml::rows leaves out. It sits at file
// scope because rows is static, and TearDown empties it so that ids from one test's base do not
// hide rows in the next.
std::set<std::pair<uint32_t, uint32_t>> gBefore;   // (table, id)

// One row as its fields' values.
struct Row {
    // A field that is not filled has no key in values, so count() tells "unset" from a stored 0.
    // Texts have no such difference: an unfilled one is present as "". The data stays empty unless
    // a setup block was filled.
    uint32_t id;
    std::map<std::string, uint32_t> values;
    std::map<std::string, std::string> texts;
    std::vector<uint8_t> data;
};

// Runs the import against a resource base in this process. Answers to the import's windows are
// queued in answers before it starts, asked tells how many windows came up, and rows reads back
// what was added.
struct DevXml : RemDialogs {
    void SetUp() override
    {
        // The base class goes first, since the ids of the existing rows can only be read once its
        // base is up.
        RemDialogs::SetUp();
        // The rows a fresh base has (the network device and its connector).
        for (const char *t : {"DEVE", "DEVP", "DEVI", "DEVT"})
            for (uint32_t id : ids(fourcc(t))) gBefore.insert({fourcc(t), id});
    }
    void TearDown() override
    {
        gBefore.clear();
        RemDialogs::TearDown();
    }
    // Imports a fixture after xmllint found it well-formed.
    void import(const char *fixture)
    {
        const std::string path = std::string(TEST_DATA_DIR "/app/devxml/") + fixture;
        // The fixture is checked by a separate parser first, so a broken file is not mistaken for
        // a fault of the import. A failed ASSERT leaves only this function; the calling test goes
        // on and finds no new rows.
        const pid_t lint = KELD_TEST_SPAWN({"/usr/bin/xmllint", "--noout", path}, dir + "/xmllint.err");
        ASSERT_EQ(KELD_TEST_WAIT(lint, 30), 0) << fixture << " is not well-formed";
        CP_FSSPEC spec{};
        ASSERT_EQ(FT_PATH_TO_SPEC(path.c_str(), &spec, 0), 0);
        KELDACM_CLIENT_INFO info{};   // the resource manager is this process's
        KELD_CONFIG_FROM_XML(&spec, &info);
        drain();
    }
    // Reads the new rows of a table. Only the fields named by the caller are fetched, so asking a
    // Row for another one with at() throws. Field names are four characters, padded with blanks,
    // as in "ID  ".
    static std::vector<Row> rows(const char (&table)[5], std::initializer_list<const char *> numbers,
                                 std::initializer_list<const char *> texts = {})
    {
        std::vector<Row> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(kBase, CP_FOURCC(table), nullptr, NTM_CURS_F_RAW);
        // A null cursor gives an empty result, the same as a table without new rows.
        for (uint32_t i = 0; c && i < c->recordCount; i++) {
            // The table is part of the key because the same id may occur in more than one table.
            if (gBefore.count({CP_FOURCC(table), NTM_CURS_RECORD_GET_ID(c, 0, i)})) continue;
            Row r{NTM_CURS_RECORD_GET_ID(c, 0, i), {}, {}, {}};
            for (const char *f : numbers) {
                if (!NTM_CURS_FIELD_IS_FILLED(c, 0, fourcc(f), i)) continue;
                NTM_FIELD *field = NTM_CURS_GET_FIELD(c, fourcc(f));
                uint32_t v = 0;
                // Two-byte fields are read into a variable of their own size and then widened.
                // Read straight into v, the bytes would land in its upper half on a big-endian
                // machine.
                if (field && field->size == 2) {
                    uint16_t s = 0;
                    NTM_CURS_FIELD_GET(c, 0, fourcc(f), i, &s, sizeof s);
                    v = s;
                } else {
                    NTM_CURS_FIELD_GET(c, 0, fourcc(f), i, &v, sizeof v);
                }
                r.values[f] = v;
            }
            for (const char *f : texts) {
                uint8_t t[256] = {};
                // The buffer starts zeroed, so an unfilled field reads as a Pascal string of
                // length 0.
                if (NTM_CURS_FIELD_IS_FILLED(c, 0, fourcc(f), i)) NTM_CURS_FIELD_GET(c, 0, fourcc(f), i, t, sizeof t);
                r.texts[f] = text(t);
            }
            // DATA is a setup block in one table and a plain four-byte code in another. Only the
            // larger kind is read here; the code is fetched through numbers.
            if (NTM_CURS_GET_FIELD(c, CP_FOURCC("DATA")) && NTM_CURS_GET_FIELD(c, CP_FOURCC("DATA"))->size > 4 &&
                NTM_CURS_FIELD_IS_FILLED(c, 0, CP_FOURCC("DATA"), i)) {
                // Filled with 0xEE first, so bytes that the read does not write show up and cannot
                // pass for a zero setup.
                r.data.assign(KELD_DEVXML_SETUP_SIZE, 0xEE);
                NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("DATA"), i, r.data.data(), KELD_DEVXML_SETUP_SIZE);
            }
            out.push_back(r);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        // The tests pick rows by position and take the order of ids as the order in the file.
        std::sort(out.begin(), out.end(), [](const Row &a, const Row &b) { return a.id < b.id; });
        return out;
    }
};

// Needs rows that were read with "NAME" among the texts. An id that is not found gives "?", which
// then shows up in the failed comparison.
std::string nameOf(const std::vector<Row> &rows, uint32_t id)
{
    for (const Row &r : rows)
        if (r.id == id) return r.texts.at("NAME");
    return "?";
}
}  // namespace

TEST_F(DevXml, AListImportsEveryChildWithoutAskingAndKeepsItsDetails)
{
    // The location has to exist before the import, which matches it by name and stores its id in
    // the device.
    const uint32_t basement = insert("LOCA", {}, "Basement");
    import("list.xml");
    EXPECT_EQ(asked, 0u);
    const auto devices = rows("DEVE", {}, {"NAME", "KIND", "TYPE", "SERI", "DESC"});
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].texts.at("NAME"), "Deck A");
    EXPECT_EQ(devices[0].texts.at("KIND"), "Acme");
    EXPECT_EQ(devices[0].texts.at("TYPE"), "D-100");
    EXPECT_EQ(devices[0].texts.at("SERI"), "SN-1");
    EXPECT_EQ(devices[0].texts.at("DESC"), "First deck");
    EXPECT_EQ(devices[1].texts.at("NAME"), "Deck B");
    EXPECT_EQ(devices[2].texts.at("NAME"), "Deck C") << "the child's element name plays no part";
    // The location is found by its name.
    EXPECT_EQ(rows("DEVE", {"LOCA"})[0].values.at("LOCA"), basement);
}

TEST_F(DevXml, ASingleDeviceAsksItsNameOnceAndBuildsConnectorsComponentsAndConversions)
{
    // Queued before the import because the window comes up while the import runs. Element 4 is the
    // name field, already filled from the file, and element 1 confirms it unchanged.
    answers.push_back([](CPWIND *w) {
        uint8_t t[256] = {};
        N_TN_GETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 4)), t);
        EXPECT_EQ(text(t), "Studio");
        CP_WIND_HIT_ELEMENT(w, 1);
    });
    import("studio.xml");
    EXPECT_EQ(asked, 1u);
    const auto devices = rows("DEVE", {}, {"NAME", "KIND", "SERI"});
    ASSERT_EQ(devices.size(), 1u);
    const uint32_t studio = devices[0].id;
    EXPECT_EQ(devices[0].texts.at("NAME"), "Studio");
    EXPECT_EQ(devices[0].texts.at("KIND"), "Acme");
    EXPECT_EQ(devices[0].texts.at("SERI"), "") << "only the list import takes the serial number";

    // Directions ignore case; an unknown format leaves the format unset.
    const auto connectors = rows("DEVP", {"DEVE", "KIND", "FLAV"}, {"NAME"});
    ASSERT_EQ(connectors.size(), 3u);
    // The flavour is wider than the field it is compared with, so -1 can mean "unset" without
    // colliding with a 32-bit code.
    struct Want {
        const char *label;
        uint32_t kind;
        int64_t flavour;   // -1: unset
    };
    const Want wanted[] = {{"In A", 1, CP_FOURCC("JPEG")}, {"Out A", 2, -1}, {"Tally", 3, -1}};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(connectors[i].texts.at("NAME"), wanted[i].label);
        EXPECT_EQ(connectors[i].values.at("DEVE"), studio);
        EXPECT_EQ(connectors[i].values.at("KIND"), wanted[i].kind) << wanted[i].label;
        if (wanted[i].flavour < 0) EXPECT_FALSE(connectors[i].values.count("FLAV")) << wanted[i].label;
        else EXPECT_EQ(connectors[i].values.at("FLAV"), uint32_t(wanted[i].flavour));
    }

    // Routers are counted on their own; an unknown type gets kind 0 and a
    // zero setup; a component without a type gets neither.
    const auto components = rows("DEVI", {"DEVE", "KIND", "DESC", "FLAG"}, {"NAME"});
    // In file order: router, unknown type, router, transcoder, no type. The number in a name
    // counts components of that type, so the third component is "Router 2" and the fourth
    // "Transcoder 1".
    ASSERT_EQ(components.size(), 5u);
    for (const Row &c : components) {
        EXPECT_EQ(c.values.at("DEVE"), studio);
        EXPECT_EQ(c.values.at("DESC"), 0u);
        EXPECT_EQ(c.values.at("FLAG"), 0u);
    }
    EXPECT_EQ(components[0].texts.at("NAME"), "Studio - Router 1");
    EXPECT_EQ(components[0].values.at("KIND"), 1u);
    EXPECT_EQ(components[1].values.at("KIND"), 0u);
    EXPECT_EQ(components[1].texts.at("NAME"), "");
    // The unknown type does get a setup block, all zero. The component without a type, at index 4,
    // gets no block and its data stays empty.
    EXPECT_EQ(components[1].data, std::vector<uint8_t>(KELD_DEVXML_SETUP_SIZE, 0));
    EXPECT_EQ(components[2].texts.at("NAME"), "Studio - Router 2");
    EXPECT_EQ(components[2].values.at("KIND"), 1u);
    EXPECT_EQ(components[3].texts.at("NAME"), "Studio - Transcoder 1");
    EXPECT_EQ(components[3].values.at("KIND"), 4u);
    ASSERT_EQ(components[3].data.size(), KELD_DEVXML_SETUP_SIZE);
    // The setup begins with the control kind, two bytes in the machine's own order.
    uint16_t control = 0;
    memcpy(&control, components[3].data.data(), sizeof control);
    EXPECT_EQ(control, KELD_DEVXML_CONTROL_TRANSCODER);
    EXPECT_FALSE(components[4].values.count("KIND"));
    EXPECT_TRUE(components[4].data.empty());

    // The connector named in other letter case gives its id and format; a
    // format alone gives no connector and that flavour.
    const auto in = connectors[0].id;
    const auto conversions = rows("DEVT", {"DEVI", "TRCK", "ID  ", "FROM", "FLAV", "TO  ", "DATA", "FLAG"});
    ASSERT_EQ(conversions.size(), 2u);
    const Row &byConnector = conversions[0], &byFormat = conversions[1];
    // Both conversions belong to the transcoder and point to it by its row id; the last check of
    // the test confirms this by name.
    EXPECT_EQ(byConnector.values.at("DEVI"), components[3].id);
    EXPECT_EQ(byConnector.values.at("TRCK"), CP_FOURCC("VIDE"));
    // The field is filled with 0 here, while the unmatched connector name below leaves "TO  "
    // without any value. at() and count() keep the two cases apart.
    EXPECT_EQ(byConnector.values.at("ID  "), 0u) << "an unknown track";
    EXPECT_EQ(byConnector.values.at("FROM"), in);
    EXPECT_EQ(byConnector.values.at("FLAV"), CP_FOURCC("JPEG"));
    EXPECT_FALSE(byConnector.values.count("TO  ")) << "a connector name that matches nothing";
    EXPECT_EQ(byFormat.values.at("FROM"), 0u);
    EXPECT_EQ(byFormat.values.at("FLAV"), CP_FOURCC("aGIF"));
    // A format without a connector stores 0 as the connector, unlike a name that matches nothing,
    // which leaves the field unset.
    EXPECT_EQ(byFormat.values.at("TO  "), 0u);
    EXPECT_EQ(byFormat.values.at("DATA"), CP_FOURCC("PTXT"));
    EXPECT_EQ(nameOf(components, byFormat.values.at("DEVI")), "Studio - Transcoder 1");
}

TEST_F(DevXml, WalksStopAtOtherNamesAndLongTextsAreCut)
{
    // Static so that the lambda can use it without a capture. It therefore keeps its value between
    // runs and is set to 0 at the start of each.
    static uint32_t pickerCalls;
    pickerCalls = 0;
    gKELD_APPL_PLAYERS.mprDevicePicker = [](uint8_t *) { return ++pickerCalls; };
    import("ports.xml");
    const auto devices = rows("DEVE", {}, {"NAME"});
    ASSERT_EQ(devices.size(), 2u) << "a device without a name adds nothing";
    EXPECT_EQ(devices[1].texts.at("NAME"),
              std::string("A very long device name that is far longer than the sixty-three characters").substr(0, 63));
    EXPECT_TRUE(rows("DEVP", {}).empty()) << "a first child named port stops the connectors";
    const auto components = rows("DEVI", {"KIND"}, {"NAME"});
    ASSERT_EQ(components.size(), 2u);
    // The device's name is put in front, and GPI components have a count of their own that starts
    // at 1.
    EXPECT_EQ(components[0].texts.at("NAME"), "Patch Bay - GPI 1");
    EXPECT_EQ(components[0].values.at("KIND"), 8u);
    // The player's control kind; no picker in the list import.
    EXPECT_EQ(components[1].values.at("KIND"), 4u);
    EXPECT_EQ(pickerCalls, 0u);
}

TEST_F(DevXml, PlayerTranscodersTakeThePickedPlayerWhenAsked)
{
    gKELD_APPL_PLAYERS.mprDevicePicker = [](uint8_t *name) {
        STR_C2P("Server 2", name);
        return uint32_t(0x5151);
    };
    // The same transcoder, in a file of one device.
    const std::string path = dir + "/player.xml";
    // The root is a single device, not a list. This form asks for the device's name and, for an
    // mpr transcoder, calls the picker, which the list import leaves alone.
    const std::string xml = "<device><name>Rack</name><devicecomponents><devicecomponent><type>transcoder</type>"
                            "<control>mpr</control></devicecomponent></devicecomponents></device>";
    TEST_WRITE_FILE(path, std::vector<uint8_t>(xml.begin(), xml.end()));
    answers.push_back([](CPWIND *w) { CP_WIND_HIT_ELEMENT(w, 3); });   // cancelled: the file's name stays
    CP_FSSPEC spec{};
    ASSERT_EQ(FT_PATH_TO_SPEC(path.c_str(), &spec, 0), 0);
    KELDACM_CLIENT_INFO info{};
    KELD_CONFIG_FROM_XML(&spec, &info);
    drain();
    const auto components = rows("DEVI", {"KIND"}, {"NAME"});
    ASSERT_EQ(components.size(), 1u);
    // The picked player gives the component its name, in place of the "Rack - Transcoder 1" that
    // the usual numbering would give.
    EXPECT_EQ(components[0].texts.at("NAME"), "MPR - Server 2");
    ASSERT_EQ(components[0].data.size(), KELD_DEVXML_SETUP_SIZE);
    uint16_t control = 0;
    uint32_t player = 0;
    // The setup holds the control kind in its first two bytes, then the player's id and its name
    // as a Pascal string, each at a fixed offset.
    memcpy(&control, components[0].data.data(), 2);
    memcpy(&player, components[0].data.data() + KELD_DEVXML_PLAYER_ID, 4);
    EXPECT_EQ(control, KELD_DEVXML_CONTROL_MPR);
    EXPECT_EQ(player, 0x5151u);
    EXPECT_EQ(text(components[0].data.data() + KELD_DEVXML_PLAYER_NAME), "Server 2");
    EXPECT_EQ(rows("DEVE", {}, {"NAME"})[0].texts.at("NAME"), "Rack");
}

TEST_F(DevXml, OtherRootsAndOutsideEntitiesImportNothingFromElsewhere)
{
    import("config.xml");
    EXPECT_TRUE(rows("DEVE", {}).empty());
    import("entity.xml");
    // Whether the file gives a device at all is left open, and the loop passes with no rows. What
    // counts is that no name carries text taken from the outside entity.
    for (const Row &r : rows("DEVE", {}, {"NAME"}))
        EXPECT_EQ(r.texts.at("NAME").find("secret"), std::string::npos) << r.texts.at("NAME");
    EXPECT_EQ(asked, 0u);
}

TEST_F(DevXml, AConnectionThatIsGoneImportsNothingAndSaysSo)
{
    // Counted before the import and compared afterwards, so the check does not depend on the base
    // being empty.
    const size_t before = rows("DEVE", {}).size();
    const std::string path = std::string(TEST_DATA_DIR "/app/devxml/list.xml");
    CP_FSSPEC spec{};
    ASSERT_EQ(FT_PATH_TO_SPEC(path.c_str(), &spec, 0), 0);
    KELDACM_CLIENT_INFO info{};
    info.conn[KELDACM_CONN_RESOURCE] = 0xDEAD;   // names no live client
    TEST_FILED_MESSAGES();
    KELD_CONFIG_FROM_XML(&spec, &info);
    drain();
    EXPECT_EQ(rows("DEVE", {}).size(), before);
    EXPECT_NE(TEST_FILED_MESSAGES().find("connection is gone"), std::string::npos);
}

// As a server runs the import: the resource engine with no display and no
// windows' side, so the parser's document is its tree alone; the devices
// are written all the same.
using DevXmlServer = RemBase;

// Builds on RemBase alone, so there is no SetUp from RemDialogs and no gBefore; the test starts
// the engine itself and keeps its own list of earlier ids.
TEST_F(DevXmlServer, AListImportsWithoutDisplayOrWindows)
{
    start();
    // Checks the condition the test stands on: with a view handler installed it would not show
    // that the import works without windows.
    ASSERT_EQ(gXML_VIEW_HANDLERS.open, nullptr);
    const std::vector<uint32_t> before = ids(CP_FOURCC("DEVE"));
    CP_FSSPEC spec{};
    ASSERT_EQ(FT_PATH_TO_SPEC(TEST_DATA_DIR "/app/devxml/list.xml", &spec, 0), 0);
    KELDACM_CLIENT_INFO info{};
    KELD_CONFIG_FROM_XML(&spec, &info);
    drain();
    std::vector<std::string> names;
    for (uint32_t id : ids(CP_FOURCC("DEVE")))
        if (std::find(before.begin(), before.end(), id) == before.end()) names.push_back(textOf("DEVE", id, "NAME"));
    // Compares the names in the order ids() returns them, so the result must follow the order of
    // the file.
    EXPECT_EQ(names, (std::vector<std::string>{"Deck A", "Deck B", "Deck C"}));
}
