// The project, marker and property groups of request documents against a
// real server (keld --mask 0x31), over the workstation's connection: the
// server admits every read and write by the logged-on user's rights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/clmsess.h"
#include "app/remdata.h"
#include "comm/pypeer.h"
#include "content/content_server.h"
#include "content/markreq.h"
#include "content/project_world.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/prefs.h"
#include "core/smpte.h"
#include "engine/comprop.h"
#include "xmli/xmli.h"
#include "xmli/xmlicache.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlitr.h"

namespace {

// Shared between the reply callback and the fixture. Replies are appended in arrival order, and
// ask() recognises its own by the vector having grown, so nothing may remove entries while a
// request is waiting.
std::vector<std::string> sGroupReplies;

// Runs as the reply callback of each request that ask() sends. The text is copied by its length,
// without relying on a terminating zero. A null text is still stored, as an empty string, so that
// the vector grows and the wait in ask() ends.
void keepGroupReply(uint32_t, const void *text, uint32_t length, uintptr_t, uint32_t, int32_t)
{
    sGroupReplies.push_back(text ? std::string(static_cast<const char *>(text), length) : "");
}

// Record ids are compared as text, so the width and case must match the replies: eight lowercase
// digits with leading zeros. Project 700 becomes 000002bc.
std::string hex8(uint32_t v)
{
    char s[16];
    snprintf(s, sizeof s, "%08x", v);
    return s;
}

// Joins a real server, a logged-on workstation and the XML interface for one test. A test calls
// start() first and seeds records afterwards, because start() sets the writer connection the
// seeding goes through. Requests then pass through ask(), or askUntil() where a change may take a
// while to show.
struct XmliGroupServer : ContentServer {
    void SetUp() override
    {
        ContentServer::SetUp();
        // The vector outlives a single test, so replies of an earlier one are dropped here.
        sGroupReplies.clear();
    }
    void TearDown() override
    {
        // The interface is shut down while the server and the connections of the base fixture
        // still exist. The writer pointer is static and is cleared as well, so that the next test
        // cannot seed through a station of this one.
        KELD_XMLI_KILL();
        ProjectWorld::sWriter = nullptr;
        ContentServer::TearDown();
    }
    // The interface on a workstation logged on as `user` (the guest when empty).
    void start(const std::string &user = "Administrator")
    {
        // A fatal assertion returns just from the function it stands in. The wrapper makes start()
        // stop too when begin() fails, and the tests wrap start() for the same reason.
        ASSERT_NO_FATAL_FAILURE(begin());
        KELD_XMLI_REGISTER();
        KELD_XMLI_INIT();
        ASSERT_TRUE(logOn(user, user.empty() ? "" : adminPassword())) << TEST_FILED_MESSAGES();
        // Seeding has its own station, logged on as Administrator whatever user the test runs as.
        // That is why the guest test can still create its project and bins.
        ProjectWorld::sWriter = station("Administrator", adminPassword());
        ASSERT_NE(ProjectWorld::sWriter, nullptr);
    }
    // One job of a group; the reply without its layout.
    std::string ask(const std::string &group, const std::string &job, const std::string &body)
    {
        const std::string doc = "<KELDXMLInterface><" + group + "><" + job + ">" + body + "</" + job + "></" + group +
                                "></KELDXMLInterface>";
        // The count is taken before the request goes out, so a reply delivered during the call
        // itself is noticed as well.
        const size_t before = sGroupReplies.size();
        EXPECT_NE(KELD_XMLI_REQUEST_HANDLE(doc.data(), uint32_t(doc.size()), keepGroupReply, 0), 0u);
        // The reply comes through the callback while pump() runs, so waiting without pumping would
        // not work. After a timeout the request at the head of the list, if there is one, is
        // aborted, so that it does not linger into the next request.
        if (!pump([&] { return sGroupReplies.size() > before; }, 20)) {
            if (gKELD_XMLIs) KELD_XMLI_REQUEST_ABORT(gKELD_XMLIs->id, 1, 0, "no answer");
        }
        // An empty string stands for no reply at all. The expectations in the tests then fail on
        // their own where they look for some text.
        std::string reply = sGroupReplies.size() > before ? sGroupReplies.back() : "";
        // Layout characters go so that tests can match neighbouring elements as one string. Spaces
        // stay, since names such as "clip 801" contain them. A tab or line break inside a value
        // would be lost too.
        std::erase_if(reply, [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; });
        return reply;
    }
    // Asks until the reply holds `part` (what the server echoes arrives later).
    std::string askUntil(const std::string &group, const std::string &job, const std::string &body,
                         const std::string &part)
    {
        std::string reply;
        // Asks at most 20 times, with a pause after each miss, and returns the last reply even if
        // the part never appeared, so the caller still has to check it. The whole request is sent
        // again each time, which suits reading jobs; a job that adds something would add it
        // repeatedly.
        for (int i = 0; i < 20 && (reply = ask(group, job, body)).find(part) == std::string::npos; i++) settle(0.2);
        return reply;
    }
    static bool has(const std::string &reply, const std::string &part) { return reply.find(part) != std::string::npos; }
    // Counts exact text, so an opening tag given with its closing bracket does not match a longer
    // element name: markerData is counted without markerDataList.
    static size_t countOf(const std::string &reply, const std::string &part)
    {
        size_t n = 0;
        for (size_t at = reply.find(part); at != std::string::npos; at = reply.find(part, at + 1)) n++;
        return n;
    }
};

/* ---- project ------------------------------------------------------------------------------- */

// Project 700: root 701; standard 702 (clips 801, 802 and timeline 901)
// holding standard 703; smart 704; empty standard 705.
constexpr uint32_t kProject = 700, kRoot = 701, kFull = 702, kSub = 703, kSmart = 704, kEmpty = 705;

// Needs the writer station, so start() must have run. Parents are added before the bins inside
// them, and records before the links that name them.
void seedProject()
{
    ProjectWorld::addProject(kProject, kRoot);
    ProjectWorld::addBin(kFull, kProject, kRoot);
    ProjectWorld::addBin(kSub, kProject, kFull);
    ProjectWorld::addBin(kSmart, kProject, kRoot, 0, KELD_BIN_SMART);
    ProjectWorld::addBin(kEmpty, kProject, kRoot);
    // Clip 803 is created but linked to no bin. It is the object the filing tests add and remove,
    // and it must not show up in the counts for bin 702.
    ProjectWorld::addClips({801, 802, 803});
    ProjectWorld::insertOne(F("TLIN"), 901, {Val(F("NAME"), "evening")});
    ProjectWorld::addLinks(kFull, CP_FOURCC("clip"), {801, 802});
    ProjectWorld::addLinks(kFull, CP_FOURCC("timl"), {901});
}

// The project and the user travel as two sibling elements. The jobs that list bins or their items
// get both, while addObject and removeObject are sent the project alone.
std::string projectUser() { return "<projectData><recordID>" + hex8(kProject) + "</recordID></projectData>"
                                   "<userData><name>Administrator</name></userData>"; }
std::string binOf(uint32_t bin) { return "<binData><recordID>" + hex8(bin) + "</recordID></binData>"; }

// Goes from refused bin type lists through the flat list and the tree to the items of one bin,
// then checks that repeated requests share one cached project object and leave no request behind.
TEST_F(XmliGroupServer, ProjectJobsListBinsAndTheirItems)
{
    ASSERT_NO_FATAL_FAILURE(start());
    seedProject();
    const std::string twice = ask("project", "getBinList", projectUser() +
                                  "<binTypeList><binType>standard</binType><binType>standard</binType></binTypeList>");
    EXPECT_TRUE(has(twice, "code=\"-13\">Duplicate bin type found in list: standard</error>")) << twice;
    const std::string empty = ask("project", "getBinList", projectUser() + "<binTypeList><binType/></binTypeList>");
    EXPECT_TRUE(has(empty, "code=\"-12\">binType element is empty</error>")) << empty;

    const std::string smart = ask("project", "getBinList", projectUser() + "<binTypeList><binType>smart</binType></binTypeList>");
    EXPECT_TRUE(has(smart, "<binDataList count=\"1\"><binData><recordID>" + hex8(kSmart))) << smart;
    const std::string flat = ask("project", "getBinList", projectUser());
    // Five are the root 701 and the bins 702 to 705: without a type list, the smart bin and the
    // nested one are counted too.
    EXPECT_TRUE(has(flat, "<binDataList count=\"5\">")) << flat;

    const std::string tree = ask("project", "getBinTree", projectUser());
    EXPECT_TRUE(has(tree, "<binDataList count=\"1\"><binData><recordID>" + hex8(kRoot))) << "one root: " << tree;
    EXPECT_TRUE(has(tree, "<parentRecordID>" + hex8(kFull) + "</parentRecordID>")) << tree;
    // The search text begins with the bracket of recordID, so it cannot hit a parentRecordID
    // holding the same number. Each position is therefore that of the bin's own entry.
    const size_t full = tree.find("<recordID>" + hex8(kFull)), sub = tree.find("<recordID>" + hex8(kSub));
    // The search for the end starts at the list nested in bin 702, so the closing tag it finds
    // belongs to the first bin in that list. Bin 703 has to lie between the start of 702 and this
    // tag; as a sibling after 702 it would come too late.
    const size_t fullEnd = tree.find("</binData>", tree.find("<binDataList count=\"1\">", full));
    EXPECT_TRUE(full < sub && sub < fullEnd) << "the sub-bin inside its parent's binData: " << tree;

    const std::string none = ask("project", "getBinObjects", projectUser() + binOf(kEmpty));
    // Both spellings of an empty element are accepted, as they mean the same in XML.
    EXPECT_TRUE(has(none, "<objectList count=\"0\"/>") || has(none, "<objectList count=\"0\"></objectList>")) << none;
    const std::string all = ask("project", "getBinObjects", projectUser() + binOf(kFull));
    // Three are the clips 801 and 802 and the timeline 901, which are linked under different types
    // but listed together.
    EXPECT_TRUE(has(all, "<objectList count=\"3\">")) << all;
    EXPECT_TRUE(has(all, "<type>timeline</type><name>evening</name>")) << all;
    EXPECT_TRUE(has(all, "<recordID>" + hex8(801) + "</recordID><type>clip</type><name>clip 801</name>")) << all;

    const KELD_XMLI_OBJECT_CONTROLLER *project = nullptr;
    // The controllers form a linked list whose link member leads to the next one, hence the cast.
    // The earlier requests have left a project controller in it.
    for (auto *c = gKELD_XMLI_OBJECT_CONTROLLERs; c; c = reinterpret_cast<KELD_XMLI_OBJECT_CONTROLLER *>(c->link.next))
        if (c->kind == KELD_XMLI_OBJ_PROJECT) project = c;
    ASSERT_NE(project, nullptr);
    // The id is kept as a number and compared after the next request, so the check does not depend
    // on the old pointer still being valid.
    const uint32_t cached = project->id;
    const std::string clips = ask("project", "getBinObjects", projectUser() + binOf(kFull) +
                                                                "<typeList><type>clip</type></typeList>");
    EXPECT_TRUE(has(clips, "<objectList count=\"2\">")) << clips;
    EXPECT_FALSE(has(clips, "timeline")) << clips;
    size_t projects = 0;
    for (auto *c = gKELD_XMLI_OBJECT_CONTROLLERs; c; c = reinterpret_cast<KELD_XMLI_OBJECT_CONTROLLER *>(c->link.next))
        if (c->kind == KELD_XMLI_OBJ_PROJECT) {
            projects++;
            EXPECT_EQ(c->id, cached) << "the user's project object answered again";
        }
    EXPECT_EQ(projects, 1u);

    // No bin 4242 was seeded, so the job must answer with an error and not with an empty list,
    // which is the answer for the existing bin 705.
    const std::string elsewhere = ask("project", "getBinObjects", projectUser() + binOf(4242));
    EXPECT_TRUE(has(elsewhere, "code=\"-75\"")) << elsewhere;
    // The list of running requests must be empty again: refused jobs have to be released just like
    // answered ones.
    EXPECT_EQ(gKELD_XMLIs, nullptr);
}

// The smart bin refuses both directions with the same code and its own wording. The same clip is
// then filed into the empty standard bin and taken out again, which shows that the bin type made
// the difference.
TEST_F(XmliGroupServer, AddObjectFilesIntoStandardBinsOnly)
{
    ASSERT_NO_FATAL_FAILURE(start());
    seedProject();
    const std::string clip803 = "<object><recordID>" + hex8(803) + "</recordID><type>clip</type></object>";
    const std::string project = "<projectData><recordID>" + hex8(kProject) + "</recordID></projectData>";
    const std::string smart = ask("project", "addObject", project + binOf(kSmart) + clip803);
    EXPECT_TRUE(has(smart, "code=\"-111\">Add object to smart bin not allowed</error>")) << smart;
    const std::string outOfSmart = ask("project", "removeObject", project + binOf(kSmart) + clip803);
    EXPECT_TRUE(has(outOfSmart, "code=\"-111\">Remove object from smart bin not allowed</error>")) << outOfSmart;

    const std::string added = ask("project", "addObject", project + binOf(kEmpty) + clip803);
    EXPECT_FALSE(has(added, "<error")) << added;
    // The reply to addObject can arrive before the new link is visible to a listing, so the list
    // is asked for repeatedly. The removal below is checked the same way.
    const std::string listed = askUntil("project", "getBinObjects", projectUser() + binOf(kEmpty), "count=\"1\"");
    EXPECT_TRUE(has(listed, "<recordID>" + hex8(803) + "</recordID><type>clip</type>")) << listed;

    EXPECT_FALSE(has(ask("project", "removeObject", project + binOf(kEmpty) + clip803), "<error"));
    const std::string gone = askUntil("project", "getBinObjects", projectUser() + binOf(kEmpty), "count=\"0\"");
    EXPECT_TRUE(has(gone, "count=\"0\"")) << gone;
}

// The guest's request goes out, but the project module refuses it.
TEST_F(XmliGroupServer, AGuestFilesNothing)
{
    ASSERT_NO_FATAL_FAILURE(start(""));
    seedProject();
    const std::string project = "<projectData><recordID>" + hex8(kProject) + "</recordID></projectData>";
    ask("project", "addObject",
        project + binOf(kEmpty) + "<object><recordID>" + hex8(803) + "</recordID><type>clip</type></object>");
    // The reply is not examined here; what counts is the stored result. The pause gives a wrongly
    // accepted request time to reach the database before the links are counted.
    settle(1);
    // Looks for links whose parent bin is 705, over the Administrator's station. The guest's own
    // rights therefore cannot hide a link that was made after all.
    NTM_CURS *links = NTM_CURS_NEW_BY_FIELD(kKLDC, F("INBI"), ProjectWorld::sWriter, F("PBIN"), &kEmpty, NTM_CURS_F_RAW);
    EXPECT_EQ(links ? NTM_CURS_RECORD_COUNT(links, 0) : 0u, 0u) << "nothing filed";
    NTM_CURS_DISPOSE(&links);
}

/* ---- markers ------------------------------------------------------------------------------- */

// Clip 810 in at 10:00:00:00 with a user marker at 00:00:01:00 and a loop
// marker at 00:00:02:00.
constexpr uint32_t kMarkedClip = 810;

// A marker time is stored as four bytes in the order hours, minutes, seconds, frames, unlike the
// clip's in point, which is stored as a frame count.
std::vector<uint8_t> tcBytes(uint8_t h, uint8_t m, uint8_t s, uint8_t f) { return {h, m, s, f}; }

// Marker times count from the start of the clip. With the clip in at 10:00:00:00, the marker at
// 00:00:01:00 lies at 10:00:01:00 in original time. Tests recognise the two by type, name or
// number, not by record id.
void seedMarkers()
{
    const SMPTERec in{10, 0, 0, 0};
    ProjectWorld::insertOne(F("CLIP"), kMarkedClip, {Val(F("NAME"), "marked"), Val(F("FROM"), SMPTE_TIME2FRAMES(&in))});
    ProjectWorld::insertOne(F("MARK"), 0, {Val(F("CLIP"), kMarkedClip), Val(F("DATE"), tcBytes(0, 0, 1, 0)),
                                           Val(F("TYPE"), KELD_MARKER_TYPE_USER), Val(F("NAME"), "first")});
    ProjectWorld::insertOne(F("MARK"), 0, {Val(F("CLIP"), kMarkedClip), Val(F("DATE"), tcBytes(0, 0, 2, 0)),
                                           Val(F("TYPE"), KELD_MARKER_TYPE_LOOP), Val(F("NAME"), "loop")});
}

// The type can be replaced to name the same record as another kind of object, which is how the
// refusal of material is provoked.
std::string clipObject(uint32_t id, const char *type = "clip")
{
    return "<object><recordID>" + hex8(id) + "</recordID><type>" + type + "</type></object>";
}

// The record id of the markerData in a reply.
uint32_t markerIdIn(const std::string &reply)
{
    // The search text is 22 characters long, 12 for markerData and 10 for recordID with their
    // brackets, so the eight hex digits follow directly. A reply without such an element gives 0,
    // which callers treat as a failure.
    const size_t at = reply.find("<markerData><recordID>");
    return at == std::string::npos ? 0 : uint32_t(strtoul(reply.substr(at + 22, 8).c_str(), nullptr, 16));
}

// The steps build on each other: two seeded markers, a third made by timecode, the same one
// renamed, and a fourth made by original timecode. The expected counts 2, 3 and 4 depend on this
// order.
TEST_F(XmliGroupServer, MarkerJobsListAndSetTheMarkersOfAClip)
{
    ASSERT_NO_FATAL_FAILURE(start());
    seedMarkers();
    const std::string all = ask("marker", "getMarkerList", clipObject(kMarkedClip));
    EXPECT_TRUE(has(all, "<markerDataList count=\"2\">")) << all;
    const std::string loops =
        ask("marker", "getMarkerList", clipObject(kMarkedClip) + "<markerTypeList><markerType>loop</markerType></markerTypeList>");
    EXPECT_TRUE(has(loops, "<markerDataList count=\"1\">")) << loops;
    EXPECT_TRUE(has(loops, "<markerType>loop</markerType>")) << loops;
    EXPECT_FALSE(has(loops, "first")) << loops;
    const std::string material = ask("marker", "getMarkerList", clipObject(kMarkedClip, "material"));
    EXPECT_TRUE(has(material, "code=\"-34\">getMarkerList does not support requested object type: material</error>"))
        << material;

    // Without a recordID, setMarker makes a new marker. No type is sent either, and the listing
    // below expects it as a user marker.
    const std::string made = ask("marker", "setMarker",
                                 "<markerData><timecode>00:00:05:00</timecode><remark>new</remark></markerData>" +
                                     clipObject(kMarkedClip));
    const uint32_t id = markerIdIn(made);
    EXPECT_NE(id, 0u) << made;
    EXPECT_TRUE(has(made, "<timecode>00:00:05:00</timecode>")) << made;
    EXPECT_EQ(countOf(made, "<markerData>"), 1u) << "the request's markerData replaced: " << made;
    const std::string listed = askUntil("marker", "getMarkerList", clipObject(kMarkedClip), "count=\"3\"");
    EXPECT_TRUE(has(listed, "<recordID>" + hex8(id) + "</recordID><markerType>user</markerType><timecode>00:00:05:00"))
        << listed;

    // With a recordID, setMarker edits that marker. The time is left out on purpose: the reply and
    // the later listing must still show 00:00:05:00, so a missing element must not reset the
    // field.
    const std::string remark = ask("marker", "setMarker", "<markerData><recordID>" + hex8(id) +
                                                              "</recordID><remark>renamed</remark></markerData>" +
                                                              clipObject(kMarkedClip));
    EXPECT_TRUE(has(remark, "<timecode>00:00:05:00</timecode>")) << "the time kept: " << remark;
    EXPECT_TRUE(has(remark, "<remark>renamed</remark>")) << remark;
    const std::string renamed = askUntil("marker", "getMarkerList", clipObject(kMarkedClip), "renamed");
    EXPECT_TRUE(has(renamed, "<timecode>00:00:05:00</timecode><frameNumber>")) << renamed;

    // The original time is turned into a clip time by taking off the in point: 10:00:10:00 less
    // 10:00:00:00 gives 00:00:10:00. The reply has to carry both.
    const std::string original = ask("marker", "setMarker",
                                     "<markerData><originalTimecode>10:00:10:00</originalTimecode></markerData>" +
                                         clipObject(kMarkedClip));
    EXPECT_TRUE(has(original, "<timecode>00:00:10:00</timecode>")) << original;
    EXPECT_TRUE(has(original, "<originalTimecode>10:00:10:00</originalTimecode>")) << original;
    const std::string stored = askUntil("marker", "getMarkerList", clipObject(kMarkedClip), "count=\"4\"");
    EXPECT_TRUE(has(stored, "<timecode>00:00:10:00</timecode>")) << stored;

    // No marker has this id, so there is no stored time to fall back on, as there was for the
    // rename above. The request is refused for lacking a time.
    const std::string unknown = ask("marker", "setMarker", "<markerData><recordID>7fffffff</recordID><remark>x</remark>"
                                                           "</markerData>" + clipObject(kMarkedClip));
    EXPECT_TRUE(has(unknown, "code=\"-12\">markerData element has no timecode, frameNumber or originalTimecode element"))
        << unknown;
    EXPECT_EQ(gKELD_XMLIs, nullptr);
}

/* ---- properties ---------------------------------------------------------------------------- */

// A boolean property "Approved" defined in the resource base; clip 820 has no value of it.
TEST_F(XmliGroupServer, PropertyJobsReadAndWriteThroughThePropertyServer)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ProjectWorld::addClips({820});
    // The definition goes into the resource base by the extra argument, whereas the clips are
    // inserted without naming a base.
    ProjectWorld::insertOne(F("PROP"), 0, {Val(F("NAME"), "Approved"), Val(F("FLAV"), KELD_PROP_KIND_BOOL)},
                            KELDREM_BASE_ID);
    const std::string clip = clipObject(820);
    // Names the property by its id, the four letters NAME as hex digits, so the answer is the
    // clip's own name.
    const std::string name = ask("property", "getProperty", "<propertyData><propertyID>4e414d45</propertyID>"
                                                            "</propertyData>" + clip);
    EXPECT_TRUE(has(name, "<value>clip 820</value>")) << name;
    EXPECT_EQ(countOf(name, "<propertyData>"), 1u) << "the request's propertyData replaced: " << name;

    // Asked repeatedly, since the new definition may not be known at once. A property that is
    // defined but has no value on the clip is answered as null with its flavor, which differs from
    // the error for the undefined name Mood further down.
    const std::string none = askUntil("property", "getProperty", "<propertyData><name>Approved</name></propertyData>" + clip,
                                      "<isNull");
    EXPECT_TRUE(has(none, "<isNull/><flavor>boolean</flavor>")) << none;

    // The value has to fit the flavor of the definition. The quotes around it come back escaped,
    // because the error text is itself part of an XML document.
    const std::string maybe = ask("property", "setProperty",
                                  "<propertyData><name>Approved</name><value>maybe</value></propertyData>" + clip);
    EXPECT_TRUE(has(maybe, "code=\"-164\">Cannot convert &apos;maybe&apos; to flavor: boolean</error>")) << maybe;

    const std::string yes = ask("property", "setProperty",
                                "<propertyData><name>Approved</name><value>Yes</value></propertyData>" + clip);
    EXPECT_TRUE(has(yes, "<flavor>boolean</flavor><value>Yes</value>")) << yes;
    // A single ask() is enough here: the value must be readable as soon as setProperty has been
    // answered.
    EXPECT_TRUE(has(ask("property", "getProperty", "<propertyData><name>Approved</name></propertyData>" + clip),
                    "<value>Yes</value>"));
    const std::string unknown = ask("property", "getProperty", "<propertyData><name>Mood</name></propertyData>" + clip);
    EXPECT_TRUE(has(unknown, "code=\"-162\">Property: Mood does not exist</error>")) << unknown;
    EXPECT_EQ(gKELD_XMLIs, nullptr);
}

// The central server's own interface (raw TCP, on in the server's
// settings) acts for the user logged on in the server's process: with
// nobody there, property and marker writes on a real clip are refused
// with their code and change nothing, while the workstation's interface
// still reads what was there.
TEST_F(XmliGroupServer, TheServersOwnInterfaceWritesNothingWhileNobodyIsLoggedOnThere)
{
    // The settings are written to the server's folder before start(), so that they are in place
    // when the server comes up. Port and maximum are stored big-endian, whatever the byte order of
    // the machine.
    KELD_XMLI_PREFS prefs{};
    prefs.rawTcp = 1;
    const uint16_t tcpPort = KELD_TEST_FREE_PORT();
    CORE_PUT_BE16(reinterpret_cast<uint8_t *>(&prefs.tcpPort), tcpPort);
    CORE_PUT_BE16(reinterpret_cast<uint8_t *>(&prefs.tcpMax), 4);
    CP_FSSPEC folder{};
    ASSERT_EQ(FT_PATH_TO_SPEC((dir + "/server").c_str(), &folder, 1), 0);
    ASSERT_TRUE(FT_PREFS_WRITE(&prefs, sizeof prefs, gcKELD_XMLI_PREFS_KEY, nullptr, 0, &folder));
    ASSERT_NO_FATAL_FAILURE(start());
    seedMarkers();

    TEST_PY_PEER py("../xmli/xmli_peer.py", {});
    // One line out, one line back. While waiting, settle() runs again and again, so this process
    // keeps handling its own events instead of blocking on the peer.
    auto say = [&](const std::string &line) {
        py.send((line + "\n").c_str());
        return py.line(60, [&] { settle(0.01); });
    };
    ASSERT_EQ(say("tcp " + std::to_string(tcpPort)), "connected");
    const std::string clip = clipObject(kMarkedClip), name = "<propertyID>4e414d45</propertyID>";
    const struct {
        const char *group, *job;
        std::string body;
    } writes[] = {
        {"property", "setProperty", "<propertyData>" + name + "<value>taken</value></propertyData>" + clip},
        {"marker", "setMarker",
         "<markerData><timecode>00:00:07:00</timecode><remark>taken</remark></markerData>" + clip},
    };
    // Both requests name an existing clip and are well formed, so the missing user is what they
    // are refused for. Documents travel as hex digits, which keeps each one on a single line of
    // the peer's protocol.
    for (const auto &w : writes) {
        SCOPED_TRACE(w.job);
        const std::string doc = std::string("<KELDXMLInterface><") + w.group + "><" + w.job + ">" + w.body + "</" +
                                w.job + "></" + w.group + "></KELDXMLInterface>";
        ASSERT_EQ(say("send " + TEST_HEX(doc)), "sent");
        const std::string reply = say("recv");
        ASSERT_EQ(reply.rfind("reply ", 0), 0u) << reply;
        // Skips the six characters of "reply " that the assertion above has just checked.
        const std::string text = TEST_UNHEX(reply.substr(6));
        EXPECT_TRUE(has(text, "code=\"-90\"")) << text;
        EXPECT_TRUE(has(text, "No user logged on")) << text;
    }
    // Reads through the workstation's interface, where the Administrator is logged on. The two
    // seeded markers and the untouched name show that neither refused write was carried out.
    EXPECT_TRUE(has(ask("marker", "getMarkerList", clip), "<markerDataList count=\"2\">"));
    EXPECT_FALSE(has(ask("property", "getProperty", "<propertyData>" + name + "</propertyData>" + clip), "taken"));
}

/* ---- what an outside system relies on ---------------------------------------------------- */

// A property named by its name is answered with the ids the server holds
// it by: the link record and 'TITL', not the request's zeros.
TEST_F(XmliGroupServer, PropertyAnswersCarryTheLinkAndPropertyIds)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ProjectWorld::addClips({830});
    const std::string clip = clipObject(830);
    const std::string set =
        ask("property", "setProperty", "<propertyData><name>Title</name><value>Evening</value></propertyData>" + clip);
    EXPECT_TRUE(has(set, "<propertyID>5449544c</propertyID>")) << set;
    EXPECT_FALSE(has(set, "<recordID>00000000</recordID>")) << set;
    const std::string get = ask("property", "getProperty", "<propertyData><name>Title</name></propertyData>" + clip);
    EXPECT_TRUE(has(get, "<propertyID>5449544c</propertyID>")) << get;
    EXPECT_TRUE(has(get, "<value>Evening</value>")) << get;
    // Cuts the opening of the element out of the first reply: 24 characters of tags, 14 and 10,
    // plus the eight digits of the id. Finding the same piece in the second reply proves that both
    // name one link record.
    const size_t at = set.find("<propertyData><recordID>");
    ASSERT_NE(at, std::string::npos) << set;
    EXPECT_TRUE(has(get, set.substr(at, 24 + 8))) << "the same link record: " << get;
}

// setMarker is answered once the marker server stored the marker: an edit
// sent at once after it finds the marker, a list at once after the edit
// shows it, round after round.
TEST_F(XmliGroupServer, MarkerWritesAreAnsweredOnceStored)
{
    ASSERT_NO_FATAL_FAILURE(start());
    seedMarkers();
    const std::string clip = clipObject(kMarkedClip);
    // Uses ask() throughout, because askUntil() would hide a marker stored late. Repeating the
    // sequence gives a timing fault more chances to show.
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        const std::string n = std::to_string(round);
        // The round serves as the frame number, padded to two digits: round 7 gives 00:00:05:07.
        // Each round thus has a time and a remark of its own.
        const std::string made = ask("marker", "setMarker", "<markerData><timecode>00:00:05:" + std::string(round < 10 ? "0" : "") +
                                                                n + "</timecode><remark>made " + n + "</remark></markerData>" + clip);
        const uint32_t id = markerIdIn(made);
        ASSERT_NE(id, 0u) << made;
        const std::string edited = ask("marker", "setMarker", "<markerData><recordID>" + hex8(id) +
                                                                  "</recordID><remark>edited " + n + "</remark></markerData>" + clip);
        EXPECT_FALSE(has(edited, "<error")) << edited;
        const std::string listed = ask("marker", "getMarkerList", clip);
        // The closing tag belongs to the text looked for; without it "edited 1" would also be
        // found in "edited 10".
        EXPECT_TRUE(has(listed, "<remark>edited " + n + "</remark>")) << listed;
        // Two seeded markers plus one for each round so far: 3 in round 0 and 22 in round 19. An
        // edit that made a second marker would break the count.
        EXPECT_TRUE(has(listed, "<markerDataList count=\"" + std::to_string(round + 3) + "\">")) << listed;
    }
}

// Cached marker objects are their user's: after another user logged on
// the list holds exactly the real markers, and after the first one came
// back a new marker is listed.
TEST_F(XmliGroupServer, CachedObjectsGoWhenTheUserChanges)
{
    ASSERT_NO_FATAL_FAILURE(start());
    seedMarkers();
    const std::string clip = clipObject(kMarkedClip);
    // Fills the cache with marker objects for the Administrator, so that there is something to go
    // stale when the user changes.
    EXPECT_TRUE(has(ask("marker", "getMarkerList", clip), "<markerDataList count=\"2\">"));
    // Log off and on again as another user, through the logon dialog.
    auto switchTo = [&](const std::string &user, const std::string &password) {
        KELDCLM_LOGOFF();
        gKELD_TEST_USER = user;
        gKELD_TEST_PASSWORD = password;
        // The counter is set back before the logon starts, so an earlier notification cannot pass
        // for this one. It is a global because the callback is a plain function without captures.
        gKELD_TEST_LOGONS = 0;
        KELDCLM_LOGON_NOTIFICATION_ADD([](int32_t, uintptr_t) { gKELD_TEST_LOGONS++; }, 0);
        KELDCLM_LOGON(0);
        // Succeeds when a logon notification has arrived and a client connection exists. The
        // notification alone is not taken as proof.
        return pump([] { return gKELD_TEST_LOGONS > 0; }) && gFCL;
    };
    ASSERT_TRUE(switchTo("", "")) << TEST_FILED_MESSAGES();
    const std::string guest = ask("marker", "getMarkerList", clip);
    EXPECT_TRUE(has(guest, "<markerDataList count=\"2\">")) << guest;
    EXPECT_FALSE(has(guest, "<recordID>00000001</recordID>")) << guest;
    ASSERT_TRUE(switchTo("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    const std::string made = ask("marker", "setMarker",
                                 "<markerData><timecode>00:00:06:00</timecode><remark>back</remark></markerData>" + clip);
    const uint32_t id = markerIdIn(made);
    ASSERT_NE(id, 0u) << made;
    // Asked once, without repeating: the two seeded markers and the new one must be listed at
    // once. Objects left from the first logon or from the guest would show as a wrong count.
    const std::string listed = ask("marker", "getMarkerList", clip);
    EXPECT_TRUE(has(listed, "<markerDataList count=\"3\">")) << listed;
    EXPECT_TRUE(has(listed, "<recordID>" + hex8(id) + "</recordID>")) << listed;
}

} // namespace
