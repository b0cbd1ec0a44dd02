// Looked-up sub-queries against a real server (keld --mask 0x31), run by a
// job of a test's own that chains them as the interface's jobs do and
// writes what they found with the result writers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/xmlparse.h"
#include "content/content_server.h"
#include "content/dirsetup.h"
#include "content/project_world.h"
#include "core/objurl.h"
#include "xmli/xmli.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlires.h"
#include "xmli/xmlisub.h"
#include "xmli/xmlival.h"

namespace {

// Replies in order of arrival. ask() compares the count before and after, so the list may grow but
// must not be cleared while a job is under way.
std::vector<std::string> sLookReplies;

void keepLookReply(uint32_t, const void *text, uint32_t length, uintptr_t, uint32_t, int32_t)
{
    // A reply without text is stored as an empty string, so that it still raises the count and
    // ends the wait in ask().
    sLookReplies.push_back(text ? std::string(static_cast<const char *>(text), length) : "");
}

// Finds the first direct child element of that name; a null parent gives null. It does not go
// deeper, and lookJob depends on this: in a job holding a file element with a containerData inside
// it, containerData is not found at the job's level, and the job is treated as a file look-up.
XML_NODE *lookChild(XML_NODE *parent, const char *name)
{
    for (XML_NODE *n = parent ? parent->child : nullptr; n; n = n->next) {
        const XML_ITEM *d = XML_ITEM_OF(n);
        if (d && n->kind == XML_K_ELEMENT && STR_TEXT(d->name) == name) return n;
    }
    return nullptr;
}

// Ends the job with the error, or writes the answer and goes on.
void lookWrite(uint32_t requestId, const KELD_XMLI_OBJECT_DATA *d, int32_t error, const char *text, uintptr_t)
{
    // The answer comes back with an id and not a pointer, because the request may have ended while
    // the look-up was running. Then there is nobody to write to and the answer is dropped.
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(requestId);
    if (!r) return;
    // A clip to be made is no failure: the values given are written back.
    if (error && !(error == KELD_XMLI_E_NO_CLIP && d)) return _KELD_XMLI_HANDLE_ERROR(r, error, text);
    XML_PARSER *p = _KELD_XMLI_REQUEST_XML(r);
    // Zeroed first, as a code of 0 after the writer has run means that the element was written.
    KELD_XMLI_FAULT fault{};
    switch (d->kind) {
    case KELD_XMLI_DATA_USER: _KELD_XMLI_TOOLS_USER_DATA_TO_XML(p, r->job, "select", d->id, d->name, &fault); break;
    case KELD_XMLI_DATA_CLIP: _KELD_XMLI_TOOLS_CLIP_DATA_TO_XML(p, r->job, "select", d, &fault); break;
    case KELD_XMLI_DATA_CONTAINER: _KELD_XMLI_TOOLS_CONTAINER_TO_XML(p, r->job, "select", &d->container, &fault); break;
    case KELD_XMLI_DATA_FILE: _KELD_XMLI_TOOLS_FSPEC_TO_XML(p, r->job, "select", &d->file, &fault); break;
    // Takes a bin and whatever kind is not named above. Only a bin brings its own type; the others
    // are written as a root bin. The copy takes as many bytes as the target's name has, so the
    // source name must be at least that large.
    default: {
        KELD_XMLI_BIN_DATA bin{};
        bin.id = d->id;
        memcpy(bin.name, d->name, sizeof bin.name);
        bin.type = d->kind == KELD_XMLI_DATA_BIN ? d->binType : KELD_BIN_ROOT;
        _KELD_XMLI_TOOLS_BIN_DATA_TO_XML(p, r->job, "select", &bin, &fault);
    }
    }
    // A request goes one way from here: a writer's fault ends it with an error, and otherwise the
    // next job is started. Doing neither would leave it open until ask() gives up.
    if (fault.code) return _KELD_XMLI_HANDLE_ERROR(r, fault.code, fault.text);
    _KELD_XMLI_GROUP_JOB_NEXT(r);
}

// A project found: its bin is looked up in it.
void lookBinInProject(uint32_t requestId, const KELD_XMLI_OBJECT_DATA *d, int32_t error, const char *text,
                      uintptr_t refcon)
{
    // The first link of a chain of two look-ups. The project's answer arrives here, its id is
    // handed to the bin look-up, and lookWrite gets the bin. If the project is not found the chain
    // stops with that error, and the bin is not asked for.
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(requestId);
    if (!r) return;
    if (error) return _KELD_XMLI_HANDLE_ERROR(r, error, text);
    _KELD_XMLI_JOB_SUB_GET_BIN_DATA(r, r->job, "select", d->id, lookWrite, refcon);
}

// The job's argument element decides the sub-query.
void lookJob(KELD_XMLI_REQUEST *r)
{
    XML_NODE *j = r->job;
    // The project has to be tested before the bin, since a job with both elements must find the
    // project first and then the bin in it. With the order reversed, the bin would be looked up
    // with project id 0, which sets no project as its bounds.
    if (lookChild(j, "projectData")) return _KELD_XMLI_JOB_SUB_GET_PROJECT_DATA(r, j, "select", lookBinInProject, 0);
    if (lookChild(j, "binData")) return _KELD_XMLI_JOB_SUB_GET_BIN_DATA(r, j, "select", 0, lookWrite, 0);
    // A create element beside clipData selects the mode in which an unknown clip is handed on with
    // the values given, which lookWrite accepts as an answer.
    if (lookChild(j, "clipData"))
        return _KELD_XMLI_JOB_SUB_GET_CLIP_DATA(r, j, "select", lookChild(j, "create") ? 3u : 2u, lookWrite, 0);
    if (lookChild(j, "containerData")) return _KELD_XMLI_JOB_SUB_GET_CONTAINER_DATA(r, j, "select", lookWrite, 0);
    if (lookChild(j, "file")) return _KELD_XMLI_JOB_SUB_GET_FILE(r, j, "select", lookWrite, 0);
    // A job with none of the elements above ends up here too, and the user look-up reports what is
    // missing.
    _KELD_XMLI_JOB_SUB_GET_USER_DATA(r, j, "select", lookWrite, 0);
}

// Fixture that hands documents straight to the request handler, without HTTP. start() puts lookJob
// in place of the database group's own jobs, so the select element used by ask() is one that this
// test answers itself.
struct XmliLookUp : ContentServer {
    std::string volumes;
    void SetUp() override
    {
        ContentServer::SetUp();
        sLookReplies.clear();
    }
    void TearDown() override
    {
        KELD_XMLI_KILL();
        // The override and the volumes root are settings of the process, so they are taken back
        // for whatever test runs next.
        _KELD_XMLI_JOB_OVERRIDE(KELD_XMLI_GROUP_DATABASE, nullptr);
        CP_FS_OBJ_OBJURL_SET_VOLUMES_ROOT(nullptr);
        ProjectWorld::sWriter = nullptr;
        ContentServer::TearDown();
    }
    // The interface on a workstation logged on as `user` (the guest when empty).
    void start(const std::string &user = "Administrator")
    {
        ASSERT_NO_FATAL_FAILURE(begin());
        KELD_XMLI_REGISTER();
        KELD_XMLI_INIT();
        _KELD_XMLI_JOB_OVERRIDE(KELD_XMLI_GROUP_DATABASE, lookJob);
        ASSERT_TRUE(logOn(user, user.empty() ? "" : adminPassword())) << TEST_FILED_MESSAGES();
        // The writer is the Administrator even when the workstation is logged on as the guest, so
        // a test can prepare rows in either case.
        ProjectWorld::sWriter = station("Administrator", adminPassword());
        ASSERT_NE(ProjectWorld::sWriter, nullptr);
    }
    // The reply to one job holding body, without its layout.
    std::string ask(const std::string &body)
    {
        const std::string doc = "<KELDXMLInterface><database><select>" + body + "</select></database></KELDXMLInterface>";
        // The count is taken before the request is handed over, so a reply that arrives during
        // that very call is noticed as well.
        const size_t before = sLookReplies.size();
        EXPECT_NE(KELD_XMLI_REQUEST_HANDLE(doc.data(), uint32_t(doc.size()), keepLookReply, 0), 0u);
        // A request that is still open after the wait is aborted, so that it does not reach into
        // the next job. The count is then looked at again, as the abort may itself have produced a
        // reply.
        if (!pump([&] { return sLookReplies.size() > before; }, 20) && gKELD_XMLIs)
            KELD_XMLI_REQUEST_ABORT(gKELD_XMLIs->id, 1, 0, "no answer");
        std::string reply = sLookReplies.size() > before ? sLookReplies.back() : "";
        std::erase_if(reply, [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; });
        return reply;
    }
    static bool has(const std::string &reply, const std::string &part) { return reply.find(part) != std::string::npos; }
};

TEST_F(XmliLookUp, UsersAreFoundByIdBeforeName)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string byName = ask("<userData><name>Administrator</name></userData>");
    const size_t at = byName.find("<userData><recordID>");
    ASSERT_NE(at, std::string::npos) << byName;
    const std::string id = byName.substr(at + 20, 8);
    // The id belongs to the Administrator and the name to nobody. The answer is the Administrator,
    // so the id decides and the name beside it is not compared.
    const std::string byId = ask("<userData><recordID>" + id + "</recordID><name>nobody</name></userData>");
    EXPECT_TRUE(has(byId, "<userData><recordID>" + id + "</recordID><name>Administrator</name></userData>")) << byId;

    // The id 7fffff00 is well formed but belongs to no user and gives -74, whereas 12 has two
    // digits instead of eight and is refused as data with -13. A missing element and an empty one
    // share -12 but differ in their text.
    const struct {
        const char *body, *error;
    } kBad[] = {
        {"<userData><name>nobody</name></userData>", "code=\"-74\">User not found"},
        {"<userData><recordID>7fffff00</recordID></userData>", "code=\"-74\">User not found"},
        {"<userData></userData>", "code=\"-12\">userData element has no recordID or name element"},
        {"<userData><recordID>12</recordID></userData>",
         "code=\"-13\">recordID element contains invalid data (not an 8 digit hexadecimal value)"},
        {"<userData><name></name></userData>", "code=\"-12\">name element has no data"},
    };
    for (const auto &b : kBad) {
        const std::string reply = ask(b.body);
        EXPECT_TRUE(has(reply, b.error)) << b.body << "\n" << reply;
    }
    // Neither the found users nor the failed look-ups may leave a fetch pending.
    EXPECT_EQ(_KELD_XMLI_SUB_FETCH_COUNT(), 0u);
}

// The server refuses the guest a cursor on the users: the look-up fails
// instead of waiting.
TEST_F(XmliLookUp, AUserLookUpTheServerRefusesFails)
{
    ASSERT_NO_FATAL_FAILURE(start(""));
    const std::string reply = ask("<userData><name>Administrator</name></userData>");
    EXPECT_TRUE(has(reply, "code=\"-20\">Failed to open user cursor</error>")) << reply;
    EXPECT_EQ(_KELD_XMLI_SUB_FETCH_COUNT(), 0u);
}

TEST_F(XmliLookUp, BinsAreLookedUpInTheirProject)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ProjectWorld::addProject(10, 100, 0, "News");
    ProjectWorld::addProject(20, 200, 0, "Sport");
    ProjectWorld::addBin(101, 10, 100);
    ProjectWorld::addBin(201, 20, 200);

    // Bin 101 lies in project News, and 00000065 is 101 in hexadecimal.
    const std::string own = ask("<projectData><name>News</name></projectData><binData><name>bin 101</name></binData>");
    EXPECT_TRUE(has(own, "<binData><recordID>00000065</recordID><name>bin 101</name><binType>standard</binType>"))
        << own;
    // The id 000000c9 is bin 201, which exists but lies in Sport. Asked for within News it is not
    // found, which shows that the project's id limits the look-up even when the bin is given by
    // id.
    const std::string other =
        ask("<projectData><name>News</name></projectData><binData><recordID>000000c9</recordID></binData>");
    EXPECT_TRUE(has(other, "code=\"-75\">Bin not found in project</error>")) << other;
    EXPECT_TRUE(has(ask("<projectData><name>Weather</name></projectData><binData><name>x</name></binData>"),
                    "code=\"-71\">Project not found</error>"));
    EXPECT_TRUE(has(ask("<binData><name>bin 999</name></binData>"), "code=\"-75\">Bin not found</error>"));
}

TEST_F(XmliLookUp, ClipsFoundOrHandedOnWithTheValuesGiven)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ProjectWorld::addClips({601});
    const std::string found = ask("<clipData><name>clip 601</name></clipData>");
    EXPECT_TRUE(has(found, "<clipData><recordID>00000259</recordID><name>clip 601</name><number/>")) << found;

    // No clip is called "fresh", so the values come back with record id 00000000: the look-up
    // itself creates nothing.
    const std::string made = ask("<create/><clipData><name>fresh</name><number>N-1</number>"
                                 "<duration>00:00:05:00</duration></clipData>");
    EXPECT_TRUE(has(made, "<clipData><recordID>00000000</recordID><name>fresh</name><number>N-1</number>")) << made;
    // Clip 601 exists under this id, but an id makes no sense for a clip to be made. The request
    // is refused for having the element, whatever its value.
    EXPECT_TRUE(has(ask("<create/><clipData><recordID>00000259</recordID><name>x</name></clipData>"),
                    "code=\"-12\">clipData element contains recordID element. Not allowed when using in combination "
                    "with select element</error>"));
    EXPECT_TRUE(has(ask("<clipData><name>c</name><duration>2 weeks 00:00:00:00</duration></clipData>"),
                    "code=\"-13\">duration element has invalid day format: 2 weeks</error>"));
}

// A folder container resolves to its folder; a file given by it lies in it.
TEST_F(XmliLookUp, ContainersResolveToTheirFolder)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string root = TEST_TEMP_DIR("xmlilook");
    ASSERT_EQ(system(("mkdir -p '" + root + "/Media/News'").c_str()), 0);
    // The test's folder takes the place of /Volumes, so root/Media/News appears in documents as
    // /Volumes/Media/News.
    CP_FS_OBJ_OBJURL_SET_VOLUMES_ROOT((root + "/").c_str());
    CP_FSSPEC folder{};
    ASSERT_EQ(FT_PATH_TO_SPEC((root + "/Media/News").c_str(), &folder, 1), 0);
    char url[OBJURL_SIZE] = {};
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, url, 2));
    // The record is all zeros apart from the folder's URL. strlen leaves out the terminating null,
    // and the zeros behind the copied text serve as one.
    std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
    memcpy(setup.data() + DIR_SERVER_SETUP_FOLDER, url, strlen(url));
    ProjectWorld::insertOne(F("MCON"), 30, {Val(F("NAME"), "News folder"), Val(F("KIND"), 3), Val(F("DATA"), setup)});
    // This container has no folder data. Its answer below therefore has an id and a name but no
    // path, and a file placed in it cannot be resolved.
    ProjectWorld::insertOne(F("MCON"), 31, {Val(F("NAME"), "Tape"), Val(F("KIND"), 5)});

    const std::string c = ask("<containerData><name>News folder</name></containerData>");
    EXPECT_TRUE(has(c, "<containerData><recordID>0000001e</recordID><name>News folder</name>"
                       "<path>/Volumes/Media/News</path></containerData>"))
        << c;
    const std::string tape = ask("<containerData><recordID>0000001f</recordID></containerData>");
    EXPECT_TRUE(has(tape, "<containerData><recordID>0000001f</recordID><name>Tape</name></containerData>")) << tape;

    // The container's folder and the file's name are joined. The file itself was not created, so
    // the look-up yields a path without asking that anything exists there.
    const std::string f = ask("<file><name>a.mov</name><containerData><recordID>0000001e</recordID></containerData></file>");
    EXPECT_TRUE(has(f, "<path>/Volumes/Media/News/a.mov</path>")) << f;
    const std::string p = ask("<file><name>b.mov</name><path>/Volumes/Media/News</path></file>");
    EXPECT_TRUE(has(p, "<path>/Volumes/Media/News/b.mov</path>")) << p;
    EXPECT_TRUE(has(ask("<file><name>a.mov</name><containerData><recordID>0000001f</recordID></containerData></file>"),
                    "code=\"-61\">Unable to resolve: Tape to FSpec</error>"));
    EXPECT_TRUE(has(ask("<containerData><name>Archive</name></containerData>"),
                    "code=\"-70\">Container not found</error>"));
}

} // namespace
