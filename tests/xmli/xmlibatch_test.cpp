// Scripts on a real server with the batch engine (keld --mask 0x75),
// started through this workstation's XML interface: a sendTo to a drop
// target runs the script bound to it, whose reports come to this station
// and to no other; 'SET Properties' writes the values a property form
// holds for its command onto the clips, read back through the interface's
// property requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/acmrec.h"
#include "app/appl.h"
#include "app/bamtrig.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/propform.h"
#include "app/remdata.h"
#include "batch/bamcat.h"
#include "batch/bamcmds.h"
#include "batch/bamdb.h"
#include "batch/bamexec.h"
#include "batch/bamsetp.h"
#include "content/content.h"
#include "content/content_server.h"
#include "content/project_world.h"
#include "core/byteorder.h"
#include "core/strings.h"
#include "engine/comprop.h"
#include "xmli/xmli.h"
#include "xmli/xmlireq.h"

namespace xmlibatch_test {

// Replies in order of arrival. ask() knows its answer has come when this grows, so each reply has
// to add exactly one entry.
std::vector<std::string> sBatchReplies;
// Copies by length, so the text needs no terminator. A null text is kept as an empty string: the
// list still grows and the wait in ask() ends.
void keepReply(uint32_t, const void *text, uint32_t length, uintptr_t, uint32_t, int32_t)
{
    sBatchReplies.push_back(text ? std::string(static_cast<const char *>(text), length) : "");
}

// The script reports this station heard: kind and text.
std::vector<std::pair<uint32_t, std::string>> sReports;
// Reads a small number stored in either byte order. Bytes 00 00 00 05 read as 5 and stay; 05 00 00
// 00 read as 0x05000000, above 0xFFFF, and are swapped to 5. This holds for values up to 0xFFFF,
// so it suits kinds and not ids.
uint32_t word(const uint8_t *p)
{
    const uint32_t be = CORE_GET_BE32(p);
    return be > 0xFFFF ? __builtin_bswap32(be) : be;
}
// Keeps the kind and text of each script report and passes over other modes, events and sizes. The
// size is compared before data is touched, so the reads below it work on a block of the expected
// length.
int32_t catchReports(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_EVENT || code != KELDCLM_EVENT_SCRIPT_INFO || size != KELDBAM_INFO_SIZE) return 0;
    const auto *b = static_cast<const uint8_t *>(data);
    sReports.emplace_back(word(b + KELDBAM_INFO_KIND), STR_TEXT(b + KELDBAM_INFO_TEXT));
    return 0;
}

// The event codes a second station heard.
std::vector<uint32_t> sOtherEvents;

// Eight lower-case digits with leading zeros, the form in which ids go into the documents: 850
// becomes 00000352.
std::string hex8(uint32_t v)
{
    char s[16];
    snprintf(s, sizeof s, "%08x", v);
    return s;
}
// The two bytes of v in this machine's order. Pointers do not convert to bytes, so the braces pick
// the vector's constructor from a pair of iterators.
std::vector<uint8_t> u16(uint16_t v) { return {reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + 2}; }

// The workstation under test and a second station on one server. start() must run first in each
// test, since the helpers below use the connection, the interface and the report handler it sets
// up.
struct XmliBatch : ContentServer {
    // The lists are globals and outlive a test, so they are emptied here; finished() and the event
    // count rely on starting from nothing.
    void SetUp() override
    {
        ContentServer::SetUp();
        sBatchReplies.clear();
        sReports.clear();
        sOtherEvents.clear();
    }
    // The interface and the property forms are shut down while the server fixture still stands.
    // sWriter is static, so it is cleared to keep this test's station from reaching the next one.
    void TearDown() override
    {
        KELD_XMLI_KILL();
        _KELD_REM_PROP_FORM_RESET();
        ProjectWorld::sWriter = nullptr;
        ContentServer::TearDown();
    }
    // Brings up the server, then the interface, then the log-on, and last the two listeners. An
    // ASSERT here leaves just this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(begin("0x75"));
        KELD_CONTENT_REGISTER();
        KELD_XMLI_REGISTER();
        KELD_XMLI_INIT();
        ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
        KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("test"), catchReports, 0, 0, 0, 0, 0);
        // The second station logs on as the same Administrator, so a report missing there is a
        // matter of the station and not of the user. It is also the writer for the ProjectWorld
        // helpers.
        ProjectWorld::sWriter = station("Administrator", adminPassword(),
                                        [](uintptr_t u, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe) {
                                            // An event's code is the first big-endian word of its
                                            // data; shorter messages are not read. Every message
                                            // still goes on to stationData, which this lambda
                                            // stands in front of.
                                            if (type == KELDACM_MSG_EVENT && data && size >= KELDACM_IMC_EVENT_HEADER)
                                                sOtherEvents.push_back(CORE_GET_BE32(static_cast<uint8_t *>(data)));
                                            stationData(u, type, data, size, pipe);
                                        });
        ASSERT_NE(ProjectWorld::sWriter, nullptr);
        settle();
    }
    // Sends one job and waits for its reply. ask("script", "sendTo", body) wraps the body in
    // script and sendTo elements under the root element. An empty result means that no reply came
    // or that it had no text.
    std::string ask(const std::string &group, const std::string &job, const std::string &body)
    {
        const std::string doc = "<KELDXMLInterface><" + group + "><" + job + ">" + body + "</" + job + "></" + group +
                                "></KELDXMLInterface>";
        // Counted ahead of the request, so that a reply given within the call is noticed too.
        const size_t before = sBatchReplies.size();
        EXPECT_NE(KELD_XMLI_REQUEST_HANDLE(doc.data(), uint32_t(doc.size()), keepReply, 0), 0u);
        // When the wait runs out, the first request in the list is aborted. The list of replies is
        // looked at again below, so a reply delivered through the abort is returned as well.
        if (!pump([&] { return sBatchReplies.size() > before; }, 20) && gKELD_XMLIs)
            KELD_XMLI_REQUEST_ABORT(gKELD_XMLIs->id, 1, 0, "no answer");
        std::string reply = sBatchReplies.size() > before ? sBatchReplies.back() : "";
        // Takes out tabs and line ends so that tests can search for neighbouring elements as one
        // string. Spaces stay, as values contain them.
        std::erase_if(reply, [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; });
        return reply;
    }
    static std::string clipObject(uint32_t id)
    {
        return "<object><recordID>" + hex8(id) + "</recordID><type>clip</type></object>";
    }
    std::string property(const std::string &name, uint32_t clip)
    {
        return ask("property", "getProperty", "<propertyData><name>" + name + "</name></propertyData>" + clipObject(clip));
    }
    // A row of the server through this station; its id.
    static uint32_t row(uint32_t base, uint32_t table, std::initializer_list<RowField> fields, uint32_t id = 0)
    {
        return putRow(gKELDACM_CLIENT, base, table, fields, id);
    }
    // A drop target named `name` bound to the script; the target's id.
    static uint32_t dropTarget(const char *name, uint32_t script)
    {
        // The target's data is 16 bytes with the kind in the first two, in this machine's order,
        // and zeros after it.
        std::vector<uint8_t> data(16, 0);
        const uint16_t kind = KELD_UTIL_DEST_KIND_DROPTARGET;
        memcpy(data.data(), &kind, sizeof kind);
        const uint32_t target = row(KELDREM_BASE_ID, CP_FOURCC("DEST"), {{CP_FOURCC("NAME"), 0, name},
                                                                        {CP_FOURCC("DATA"), 0, nullptr, data}});
        // The trigger refers to its target by kind, id and name, so the DEST row has to exist
        // before this is filled in. The name goes in as a Pascal string, its length byte first.
        KELDBAM_OBJECT_SPEC spec{KELD_UTIL_THING_DEST, target, {}};
        STR_C2P(name, spec.name);
        std::vector<uint8_t> s(sizeof spec);
        memcpy(s.data(), &spec, sizeof spec);
        // Ties the three together: the target's spec, the drop event and the script's id. The spec
        // is stored as the bytes of the struct in memory.
        row(KELD_BAM_BASE_ID, KELDBAM_TABLE_BATR, {{KELDBAM_F_FLAG, 0, nullptr, s},
                                                 {KELDBAM_F_DATA, 0, nullptr, u16(KELDBAM_EVENT_DROP)},
                                                 {KELDBAM_F_IMPA, script},
                                                 {KELDBAM_F_DESC, 0, nullptr, u16(0)}});
        return target;
    }
    // A STEP row of the script; its id.
    static uint32_t command(uint32_t script, uint32_t type, uint16_t order, const std::vector<uint8_t> &setup)
    {
        // The field names say little about their use in a STEP row: NAME holds the script's id,
        // DESC the command type, TO its place in the script and DATA the setup block.
        return row(KELD_BAM_BASE_ID, KELDBAM_TABLE_STEP, {{KELDBAM_F_NAME, script}, {KELDBAM_F_DESC, type},
                                                         {KELDBAM_F_TO, 0, nullptr, u16(order)},
                                                         {KELDBAM_F_DATA, 0, nullptr, setup}});
    }
    // Waits until the reports of the whole test hold `runs` finished ones. The count is not per
    // call: to wait for a second script, pass 2.
    bool finished(size_t runs = 1)
    {
        return pump([&] {
            return size_t(std::count_if(sReports.begin(), sReports.end(),
                                        [](const auto &r) { return r.first == KELDBAM_REPORT_FINISHED; })) >= runs;
        }, 60);
    }
    // Compares the whole text, whatever the kind of the report; part of a text does not match.
    static bool heard(const std::string &text)
    {
        return std::any_of(sReports.begin(), sReports.end(), [&](const auto &r) { return r.second == text; });
    }
    static std::string said()
    {
        std::string out;
        for (const auto &[kind, text] : sReports) out += std::to_string(kind) + " " + text + "\n";
        return out;
    }
};

bool has(const std::string &reply, const std::string &part) { return reply.find(part) != std::string::npos; }

// A sendTo through the interface starts the drop target's script for this
// station: its message comes here, not to the other station.
TEST_F(XmliBatch, ASendToRunsTheDropTargetsScriptReportingToThisStationOnly)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ProjectWorld::addClips({850});
    // A setup block has a fixed size and starts as zeros; the command's own values are then put at
    // their offsets.
    std::vector<uint8_t> message(KELDBAM_COMMAND_SETUP_SIZE, 0);
    STR_SET_TEXT(&message[KELDBAM_SETUP_MESSAGE], "Sent through the interface", 255);
    const uint32_t script = row(KELD_BAM_BASE_ID, KELDBAM_TABLE_IMPA, {{KELDBAM_F_NAME, 0, "Deliver"}});
    command(script, KELDBAM_CMD_MESSAGE, 1, message);
    dropTarget("Playout", script);
    settle(0.3);
    const std::string sent = ask("script", "sendTo", "<dropTarget>Playout</dropTarget>" + clipObject(850));
    // The reply is checked just for an error. That the script ran to its end shows in the reports.
    EXPECT_FALSE(has(sent, "<error")) << sent;
    ASSERT_TRUE(finished()) << said();
    EXPECT_TRUE(heard("Sent through the interface")) << said();
    // An event that should not come can be ruled out only after it has had time to arrive, hence
    // the pause before counting.
    settle(0.5);
    EXPECT_EQ(std::count(sOtherEvents.begin(), sOtherEvents.end(), KELDCLM_EVENT_SCRIPT_INFO), 0);
}

// 'SET Properties': the form's values for its STEP row, written here
// through the property form, land on the clip sent: a boolean as it is, a
// text through the macro parser; a clip not sent keeps none.
TEST_F(XmliBatch, SetPropertiesWritesTheFormsValuesOntoTheClipsSent)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // 861 is not sent; it shows that the values reach the clip of the request alone.
    ProjectWorld::addClips({860, 861});
    const uint32_t approved = ProjectWorld::insertOne(
        F("PROP"), 0, {Val(F("NAME"), "Approved"), Val(F("FLAV"), KELD_PROP_KIND_BOOL)}, KELDREM_BASE_ID);
    const uint32_t slug = ProjectWorld::insertOne(
        F("PROP"), 0, {Val(F("NAME"), "Slug"), Val(F("FLAV"), KELD_PROP_KIND_TEXT)}, KELDREM_BASE_ID);
    const uint32_t form = row(KELDREM_BASE_ID, CP_FOURCC("PRFO"), {{CP_FOURCC("NAME"), 0, "Delivery"},
                                                                  {CP_FOURCC("FLAG"), 0}});
    // Raised before use in the loop, so Approved gets index 1 and Slug index 2.
    uint32_t index = 0;
    for (uint32_t p : {approved, slug})
        row(KELDREM_BASE_ID, CP_FOURCC("PRFI"), {{CP_FOURCC("PRFO"), form}, {CP_FOURCC("PROP"), p},
                                                {CP_FOURCC("IDXx"), ++index}, {CP_FOURCC("BOOL"), 0},
                                                {CP_FOURCC("FLAG"), 0}});
    const uint32_t script = row(KELD_BAM_BASE_ID, KELDBAM_TABLE_IMPA, {{KELDBAM_F_NAME, 0, "Stamp"}});
    std::vector<uint8_t> setup(KELDBAM_COMMAND_SETUP_SIZE, 0);
    // The setup must hold the id of its own row, which is known only once the row is written. So
    // the row goes in with zeros, the ids are filled in, and the same row is written again.
    const uint32_t step = command(script, KELDBAM_CMD_SET_PROPS, 1, setup);
    CORE_PUT_BE32(&setup[KELD_BAM_SET_PROP_FORM], form);
    CORE_PUT_BE32(&setup[KELD_BAM_SET_PROP_STEP], step);
    row(KELD_BAM_BASE_ID, KELDBAM_TABLE_STEP, {{KELDBAM_F_DATA, 0, nullptr, setup}}, step);
    dropTarget("Stamp here", script);

    // The values, as the script's author fills the form in for the command.
    static bool loaded;
    // Static because the callback has no captures and could not reach a local. It keeps its value
    // between runs, so it is reset here.
    loaded = false;
    // Opened for this form and this STEP row, the same pair as in the setup block, so that the
    // command finds the values set here.
    const uint32_t open = KELD_REM_PROP_FORM_OPEN(
        form, step, KELD_BAM_SET_PROP_THING, 0, 0,
        [](uint32_t, int32_t msg, void *, void *, uintptr_t) -> int32_t {
            if (msg == KELD_PF_MSG_LOAD_END) loaded = true;
            return 0;
        },
        0);
    ASSERT_NE(open, 0u);
    // Values are set only after the form has reported the end of its loading.
    ASSERT_TRUE(pump([] { return loaded; }, 20));
    const uint8_t yes = 1;
    // sizeof counts the terminator, so 15 bytes are handed over for 14 characters.
    const char text[] = "%name% checked";
    EXPECT_EQ(KELD_REM_PROP_FORM_PROPERTY_SET(open, approved, &yes, 1, 0), 1);
    EXPECT_EQ(KELD_REM_PROP_FORM_PROPERTY_SET(open, slug, text, sizeof text, 0), 1);
    settle(0.5);
    KELD_REM_PROP_FORM_CLOSE(open);

    const std::string sent = ask("script", "sendTo", "<dropTarget>Stamp here</dropTarget>" + clipObject(860));
    EXPECT_FALSE(has(sent, "<error")) << sent;
    ASSERT_TRUE(finished()) << said();
    // A finished report does not show that the command succeeded: its errors come as texts of
    // their own, so these are searched for as well.
    EXPECT_FALSE(std::any_of(sReports.begin(), sReports.end(),
                             [](const auto &r) { return r.second.find("SET Properties: Error") != std::string::npos; }))
        << said();
    const std::string a = property("Approved", 860), s = property("Slug", 860);
    EXPECT_TRUE(has(a, "<value>Yes</value>")) << a << "\n" << said();
    // Clip 860 is named "clip 860", which takes the place of %name% in the stored text.
    EXPECT_TRUE(has(s, "<value>clip 860 checked</value>")) << s;
    // Null means that no value is stored, which differs from a boolean stored as false.
    EXPECT_TRUE(has(property("Approved", 861), "<isNull/>"));
}

}  // namespace xmlibatch_test
