// The script, container and clip jobs posted by curl over HTTP to a
// workstation of a real server (keld --mask 0x31): destinations looked up by name in the resource base,
// the content manager's settings asked over the bus, clip names checked
// and placeholder clips written through the logged-on user's connection.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/acmeng.h"
#include "app/acmrows.h"
#include "app/appl.h"
#include "app/bamtrig.h"
#include "app/imc.h"
#include "app/remdata.h"
#include "content/content_server.h"
#include "comm/loopback.h"
#include "content/project_world.h"
#include "core/byteorder.h"
#include "core/calendar.h"
#include "core/core.h"
#include "core/shell.h"
#include "core/files.h"
#include "core/objurl.h"
#include "db/cursops.h"
#include "db/job.h"
#include "engine/comimc.h"
#include "engine/comsetup.h"
#include "xmli/xmli.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlitr.h"

namespace {

// What the batch manager was asked to post.
struct Posted {
    // One trigger as recordTrigger saw it, copied field by field so that a test can read it after
    // the event has passed. `kind` is the kind of the source object, 'clip' for a clip, and
    // `targetKind` is that of the destination.
    uint32_t thing, kind, target, targetKind, userId;
    std::string userName;
};
// The callback is a plain function that knows no fixture, so what it records goes into this
// global. SetUp empties it, because the tests compare its size and a trigger left by an earlier
// test would be counted.
std::vector<Posted> sPosted;
constexpr uint32_t kCatcher = CP_FOURCC("mtes");

// The script triggers of one object this process raised (event 3329).
int32_t recordTrigger(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    // The size must be the header plus four bytes, which is one 32-bit object id. A trigger for
    // two objects would have eight bytes behind the header and be passed over, like other event
    // codes and other modes.
    if (mode != KELD_IMC_MODE_EVENT || code != KELDACM_EVENT_SCRIPT_TRIGGER || size != KELDBAM_TRIGGER_HEADER_SIZE + 4)
        return 0;
    const auto *r = static_cast<const uint8_t *>(data);
    const auto word = [r](uint32_t at) { return KELDBAM_TRIGGER_GET(r, at); };
    // The values stand in the order of Posted's fields. Reading at the header's size gives the
    // first word behind the header, the object's id, which the size check has shown to be present.
    sPosted.push_back({word(KELDBAM_TRIGGER_HEADER_SIZE), word(KELDBAM_TRIGGER_SOURCE_KIND),
                       word(KELDBAM_TRIGGER_TARGET_ID), word(KELDBAM_TRIGGER_TARGET_KIND),
                       word(KELDBAM_TRIGGER_USER_ID), STR_TEXT(r + KELDBAM_TRIGGER_USER_NAME)});
    return 0;
}

constexpr const char *kEditorPassword = "Three takes";

// Fixture whose jobs travel the whole way through HTTP: start() brings up the interface and logs
// the workstation on, then ask() posts a document and returns the reply. A test that needs the
// editor calls addEditor() before start(), since that opens the accounts base in this process and
// resets the process afterwards.
struct XmliJobs : ContentServer {
    void SetUp() override
    {
        ContentServer::SetUp();
        sPosted.clear();
    }
    void TearDown() override
    {
        // The interface goes down before the base fixture is torn down. The HTTP preference and
        // the writer are globals that outlive the fixture, so they are put back here and the next
        // test starts without them.
        KELD_XMLI_KILL();
        gKELD_XMLI_PREFS.http = 0;
        ProjectWorld::sWriter = nullptr;
        ContentServer::TearDown();
    }
    // The user "editor", who may read clips and the accounts (a user is
    // looked up by name there) but neither make clips nor, not being the
    // Administrator, act for others.
    void addEditor()
    {
        settings = dir + "/server";
        // The option holds a bare pointer into `settings`, so that string must not be a local of
        // this method and must not change while the option is in use.
        gSHELL_OPTIONS.settingsDir = settings.c_str();
        STDSetAppParams();
        const std::string modulesPath = settings + "/KELD Modules";
        mkdir(modulesPath.c_str(), 0700);
        CP_FSSPEC modules{};
        ASSERT_EQ(FT_PATH_TO_SPEC(modulesPath.c_str(), &modules, 1), 0);
        KELDACM_INIT(&modules);
        ASSERT_NE(gKELDACM_ENG, nullptr);
        // Rights start at zero and are granted one by one. Clips get browse without modify, which
        // is what makes the server refuse the editor's placeholder in the test further down.
        uint32_t rights[KELDACM_RIGHTS_WORDS] = {};
        rights[KELDACM_RIGHTS_CLIPS] = NTM_ACCESS_BROWSE;
        rights[KELDACM_RIGHTS_RESOURCES] = NTM_ACCESS_BROWSE;
        rights[KELDACM_RIGHTS_BATCH] = NTM_ACCESS_BROWSE;
        rights[KELDACM_RIGHTS_GENERAL] = NTM_ACCESS_BROWSE | NTM_ACCESS_MODIFY;
        ASSERT_TRUE(KELD_TEST_ADD_EDITOR(gKELDACM_ENG->base, kEditorPassword, rights));
        // The engine was opened here only to write the account. It is closed and the process state
        // reset, so that start() begins from a fresh process as it does in the tests without an
        // editor.
        KELDACM_KILL();
        TEST_RESET_PROCESS();
    }
    // The interface on a workstation logged on as `user` (null password:
    // the Administrator's).
    void start(const std::string &user, const char *password = nullptr)
    {
        // A fatal assertion inside begin() returns from begin() alone. The macro makes start()
        // return as well, and the tests wrap start() in it for the same reason.
        ASSERT_NO_FATAL_FAILURE(begin());
        KELD_XMLI_REGISTER();
        KELD_XMLI_INIT();
        ASSERT_TRUE(logOn(user, password ? password : adminPassword())) << TEST_FILED_MESSAGES();
        // A second connection, logged on as the Administrator whoever `user` is. Rows the tests
        // prepare go through it, so clips can be added even when the workstation belongs to the
        // editor, who may not make them.
        ProjectWorld::sWriter = station("Administrator", adminPassword());
        ASSERT_NE(ProjectWorld::sWriter, nullptr);
    }
    // A person's tool: curl posts the document to the workstation's HTTP
    // port while the test runs the workstation; the reply's body.
    std::string ask(const std::string &group, const std::string &job)
    {
        // HTTP is switched on by the first job of a test, on a port that was free at that moment.
        // Later jobs find the listener running and use the same port.
        if (!gKELD_XMLI_INTERFACE || !gKELD_XMLI_INTERFACE->http) {
            gKELD_XMLI_PREFS.http = 1;
            gKELD_XMLI_PREFS.httpPort = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
            _KELD_XMLI_INTERFACE_SETUP();
            EXPECT_TRUE(gKELD_XMLI_INTERFACE && gKELD_XMLI_INTERFACE->http) << TEST_FILED_MESSAGES();
        }
        const std::string doc = "<KELDXMLInterface><" + group + ">" + job + "</" + group + "></KELDXMLInterface>";
        const std::string in = dir + "/request.xml", out = dir + "/reply.xml";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before curl is started to read it.
        std::ofstream(in) << doc;
        // Without this, a curl that wrote nothing would leave the reply of the previous job to be
        // read as the answer to this one.
        unlink(out.c_str());
        const int pid = TEST_SPAWN({"curl", "-s", "-o", out, "-H", "Content-Type: text/xml", "--data-binary", "@" + in,
                                    "http://127.0.0.1:" + std::to_string(gKELD_XMLI_PREFS.httpPort) + "/"});
        EXPECT_GT(pid, 0);
        int status = -1;
        // The workstation that has to answer runs in this very process. A blocking waitpid would
        // stop it from serving the request and curl would wait for ever, so the child is polled
        // while the pump keeps the workstation going.
        EXPECT_TRUE(pump([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30)) << "no answer to " << doc;
        // `status` starts at -1, which WIFEXITED does not take for a normal exit, so a curl that
        // did not end in time fails here as well.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::stringstream body;
        // A missing or empty reply file puts nothing into `body`, and the result is an empty
        // string.
        body << std::ifstream(out).rdbuf();
        std::string reply = body.str();
        // Tabs and line breaks are dropped so that expected text can run across several elements.
        // Spaces stay, since names and messages contain them.
        std::erase_if(reply, [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; });
        return reply;
    }
    // A destination whose data begins with the kind.
    static uint32_t addDestination(const char *name, uint16_t kind)
    {
        // The kind takes the first two bytes in the machine's own byte order and the other
        // fourteen stay zero.
        std::vector<uint8_t> data(16, 0);
        memcpy(data.data(), &kind, sizeof kind);
        return ProjectWorld::insertOne(F("DEST"), 0, {Val(F("NAME"), name), Val(F("DATA"), data)}, KELDREM_BASE_ID);
    }
    static std::string sendTo(const std::string &target, uint32_t clip, const std::string &user = "")
    {
        // Record ids are written as eight hexadecimal digits, so clip 701 becomes 000002bd. With
        // an empty `user` the whole userData element is left out, which is a different request
        // from one with an empty name.
        char id[16];
        snprintf(id, sizeof id, "%08x", clip);
        return "<sendTo><dropTarget>" + target + "</dropTarget><object><recordID>" + id +
               "</recordID><type>clip</type></object>" +
               (user.empty() ? "" : "<userData><name>" + user + "</name></userData>") + "</sendTo>";
    }
};

// An empty reply contains no part at all, so a check that "<error" is absent would pass on it. The
// tests of this file therefore pair that check with one for something that must be there.
bool has(const std::string &reply, const std::string &part) { return reply.find(part) != std::string::npos; }

TEST_F(XmliJobs, SendToPostsTheTriggerOnlyForADropTarget)
{
    ASSERT_NO_FATAL_FAILURE(start("Administrator"));
    ProjectWorld::addClips({701});
    const uint32_t target = addDestination("Playout", KELD_UTIL_DEST_KIND_DROPTARGET);
    addDestination("Tape", 3);
    ASSERT_NE(target, 0u);

    struct Case {
        const char *what;
        std::string job;
        std::string part;
    };
    // Three ways to miss a drop target, each with its own code: no dropTarget element, a name that
    // no destination has, and a destination that exists but is of another kind. The second text is
    // compared only up to the name.
    const Case cases[] = {
        {"no target", "<sendTo><object/></sendTo>",
         "<error code=\"-12\">sendTo element has no or empty dropTarget element</error>"},
        {"unknown", sendTo("Nowhere", 701), "<error code=\"-73\">dropTarget element contains unknown destination: Nowhere"},
        {"not a drop target", sendTo("Tape", 701), "<error code=\"-109\">Tape is not a drop target destination</error>"},
    };
    // The catcher is registered before the refused jobs run. Only then does the empty list after
    // the loop prove that they raised no trigger.
    KELDACM_IMC_REGISTER_MODULE_EXT(kCatcher, recordTrigger, 0, 0, 0, 0, 0);
    for (const Case &c : cases) EXPECT_TRUE(has(ask("script", c.job), c.part)) << c.what;
    EXPECT_TRUE(sPosted.empty());

    const std::string plain = ask("script", sendTo("Playout", 701));
    EXPECT_TRUE(has(plain, "<sendTo><dropTarget>Playout</dropTarget>")) << plain;
    const std::string named = ask("script", sendTo("Playout", 701, "Administrator"));
    EXPECT_FALSE(has(named, "<error")) << named;
    // One trigger for each accepted job, in the order of asking: the first without userData, the
    // second in the Administrator's name. The three refused jobs have added nothing.
    ASSERT_EQ(sPosted.size(), 2u);
    EXPECT_EQ(sPosted[0].thing, 701u);
    EXPECT_EQ(sPosted[0].kind, CP_FOURCC("clip"));
    EXPECT_EQ(sPosted[0].target, target);
    EXPECT_EQ(sPosted[0].targetKind, KELD_UTIL_THING_DEST);
    EXPECT_EQ(sPosted[0].userId, 0u) << "no userData: nobody's name";
    EXPECT_EQ(sPosted[1].userId, uint32_t(KELDACM_USER_ADMIN));
    EXPECT_EQ(sPosted[1].userName, "Administrator");
}

TEST_F(XmliJobs, AnOrdinaryUserActsOnlyInTheirOwnNameAndRights)
{
    ASSERT_NO_FATAL_FAILURE(addEditor());
    ASSERT_NO_FATAL_FAILURE(start("editor", kEditorPassword));
    ProjectWorld::addClips({702});
    addDestination("Playout", KELD_UTIL_DEST_KIND_DROPTARGET);
    KELDACM_IMC_REGISTER_MODULE_EXT(kCatcher, recordTrigger, 0, 0, 0, 0, 0);
    // The editor is logged on but the job names the Administrator. It is refused before a trigger
    // is raised, while the same job in the editor's own name goes through below.
    EXPECT_TRUE(has(ask("script", sendTo("Playout", 702, "Administrator")),
                    "<error code=\"-13\">userData element names another user: Administrator</error>"));
    EXPECT_TRUE(sPosted.empty());
    EXPECT_FALSE(has(ask("script", sendTo("Playout", 702, "editor")), "<error"));
    ASSERT_EQ(sPosted.size(), 1u);
    EXPECT_EQ(sPosted[0].userName, "editor");
    // The server refuses the clip row to a user who may not make clips.
    EXPECT_TRUE(has(ask("clip", "<createPlaceholder><clipData><name>Late</name></clipData></createPlaceholder>"),
                    "<error code=\"-20\">Failed to insert record(s)</error>"));
}

TEST_F(XmliJobs, ContainersByDefaultAndByNameAndTheApplicationsFile)
{
    ASSERT_NO_FATAL_FAILURE(start("Administrator"));
    // This test program stands for the application; its folder for the
    // volumes root, outside of which a file has no path in documents.
    _Mac_FIND_APPSPEC();
    const std::string app = CP_CORE_GET_CURAPPFILE()->path, name = STR_TEXT(CP_CORE_GET_CURAPPFILE()->name);
    // With the volumes root as it stands, the program's file lies outside it and has no path to
    // give, hence the error. The same job succeeds once the root is moved.
    EXPECT_TRUE(has(ask("application", "<applicationFile/>"), "<error code=\"-60\">"));
    const std::string root = CP_FS_OBJ_OBJURL_VOLUMES_ROOT();
    // The root becomes the program's own folder: for a path /a/b/prog it is /a/b, and the file
    // then lies directly in it.
    CP_FS_OBJ_OBJURL_SET_VOLUMES_ROOT(app.substr(0, app.rfind('/')).c_str());
    const std::string file = ask("application", "<applicationFile/>");
    // The old root is put back at once, because this fixture's TearDown does not do it.
    CP_FS_OBJ_OBJURL_SET_VOLUMES_ROOT(root.c_str());
    EXPECT_TRUE(has(file, "/" + name + "</path></applicationFile>")) << file;
    EXPECT_TRUE(has(ask("container", "<getDefaultContainer/>"),
                    "<error code=\"-100\">No default container assigned in KELD configuration</error>"));
    EXPECT_TRUE(has(ask("container", "<getContainer><containerData><name>Nowhere</name></containerData></getContainer>"),
                    "<error code=\"-70\">Container not found</error>"));
}

// The content manager's settings, asked and changed over the bus.
std::vector<uint8_t> sSetup;
void keepSetup(uint32_t, void *data, uint32_t size, uintptr_t, int32_t, int32_t)
{
    const auto *b = static_cast<const uint8_t *>(data);
    // With null data the range is empty, so the vector is cleared and the size check in the test
    // fails instead of reading old bytes.
    sSetup.assign(b, b + (data ? size : 0));
}

TEST_F(XmliJobs, TheDefaultContainerOfTheSettings)
{
    ASSERT_NO_FATAL_FAILURE(start("Administrator"));
    const uint32_t stock = ProjectWorld::insertOne(F("MCON"), 0, {Val(F("NAME"), "Stock")});
    ASSERT_NE(stock, 0u);
    sSetup.clear();
    ASSERT_TRUE(KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, KELDCOM_IMC_GET_SETUP, nullptr, 0, keepSetup, 0,
                                 KELDACM_IMC_F_WAIT));
    ASSERT_EQ(sSetup.size(), KELDCOM_SETUP_SIZE);
    // The change is made in a copy, because the same callback also takes the answer to the set
    // message and may replace sSetup. Starting from the whole record leaves the other settings as
    // they were.
    std::vector<uint8_t> changed = sSetup;
    // The record travels as bytes with big-endian numbers, so the id is stored in that order at
    // the field's offset.
    CORE_PUT_BE32(changed.data() + offsetof(KELDCOM_SETUP, defaultContainer), stock);
    ASSERT_TRUE(KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, KELDCOM_IMC_SET_SETUP, changed.data(), uint32_t(changed.size()),
                                 keepSetup, 0, KELDACM_IMC_F_WAIT));

    char id[16];
    snprintf(id, sizeof id, "%08x", stock);
    const std::string byDefault = ask("container", "<getDefaultContainer/>");
    EXPECT_TRUE(has(byDefault, "<getDefaultContainer><containerData><recordID>" + std::string(id) +
                                   "</recordID><name>Stock</name>"))
        << byDefault;
    const std::string byName =
        ask("container", "<getContainer><containerData><name>Stock</name></containerData></getContainer>");
    EXPECT_TRUE(has(byName, "<getContainer><containerData><recordID>" + std::string(id) + "</recordID>")) << byName;

    // The settings still hold the id after the row is gone. The code is -100 again, as with no
    // default assigned, and the text alone tells the two cases apart.
    ProjectWorld::remove(F("MCON"), stock);
    EXPECT_TRUE(has(ask("container", "<getDefaultContainer/>"),
                    "<error code=\"-100\">Default container does not exist</error>"));
}

TEST_F(XmliJobs, VerifyNameAnswersTheNameTheSystemWouldStore)
{
    ASSERT_NO_FATAL_FAILURE(start("Administrator"));
    ProjectWorld::addClips({703});
    const std::string sixty(60, 'n');
    struct Case {
        std::string given;
        std::string modified;   // empty: "Yes" exactly when the server named it otherwise
    };
    // The sixty letters are over the length that can be stored and come back cut to 58, so they
    // count as modified. The first name is free and short and must come back unchanged.
    const Case cases[] = {
        {"Evening news", "No"},
        {sixty, "Yes"},
        {"clip 703", ""},   // in use: the server's unique name, where it makes one
    };
    for (const Case &c : cases) {
        const std::string reply =
            ask("clip", "<verifyName><name>" + c.given + "</name><modified>?</modified></verifyName>");
        SCOPED_TRACE(reply);
        EXPECT_FALSE(has(reply, "<error"));
        const bool same = has(reply, "<name>" + c.given + "</name>");
        // For the name in use, the expected answer is derived from the reply itself: if "clip 703"
        // comes back the reply must say No, and if another name comes back it must say Yes.
        EXPECT_TRUE(has(reply, "<modified>" + (c.modified.empty() ? std::string(same ? "No" : "Yes") : c.modified) +
                                   "</modified>"));
        if (c.modified == "No") {
            EXPECT_TRUE(same);
        }
    }
    // The request has no modified element this time, yet the reply carries one.
    const std::string cut = ask("clip", "<verifyName><name>" + sixty + "</name></verifyName>");
    EXPECT_TRUE(has(cut, "<name>" + std::string(58, 'n') + "</name><modified>Yes</modified>")) << cut;
    EXPECT_TRUE(has(ask("clip", "<verifyName/>"), "<error code=\"-12\">verifyName element has no or empty name element"));
}

TEST_F(XmliJobs, CreatePlaceholderWritesAnEmptyClipOnce)
{
    ASSERT_NO_FATAL_FAILURE(start("Administrator"));
    ProjectWorld::addClips({704});
    EXPECT_TRUE(has(ask("clip", "<createPlaceholder><clipData><name>clip 704</name></clipData></createPlaceholder>"),
                    "<error code=\"-114\">Clip: &apos;clip 704&apos; already exists</error>"));

    const std::string made = ask(
        "clip", "<createPlaceholder><clipData><name>Arrivals</name><number>A7</number></clipData></createPlaceholder>");
    ASSERT_FALSE(has(made, "<error")) << made;
    const size_t at = made.find("<clipData><recordID>");
    ASSERT_NE(at, std::string::npos) << made;
    // The search goes on one character behind the first match, so a second clipData element
    // anywhere later in the reply would be found.
    EXPECT_EQ(made.find("<clipData>", at + 1), std::string::npos) << "the request's clipData is replaced";
    // The tag pair just found is 20 characters long, ten for each tag, so the eight digits of the
    // id begin at `at` + 20.
    const uint32_t id = uint32_t(strtoul(made.substr(at + 20, 8).c_str(), nullptr, 16));
    ASSERT_NE(id, 0u);
    EXPECT_EQ(ProjectWorld::stored(F("CLIP"), id, F("FLAG")), 4u);
    // The row is read back over the Administrator's connection, not the workstation's, so what is
    // checked is what the server stored.
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(kKLDC, F("CLIP"), ProjectWorld::sWriter, id, NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(NTM_CURS_RECORD_COUNT(c, 0), 1u);
    CPT stamped{}, now{};
    NTM_CURS_FIELD_GET(c, 0, F("DATE"), 0, &stamped, sizeof stamped);
    uint8_t name[64] = {};
    NTM_CURS_FIELD_GET(c, 0, F("NAME"), 0, name, sizeof name);
    NTM_CURS_DISPOSE(&c);
    EXPECT_EQ(STR_TEXT(name), "Arrivals");
    CPT_GET(&now);
    CPT_INFO a{}, b{};
    CPT_TO_CPT_INFO(&stamped, &a);
    CPT_TO_CPT_INFO(&now, &b);
    // Year and day are compared and the time of day is left out, as it has moved on since the clip
    // was made.
    EXPECT_EQ(a.year, b.year) << "without creationDate: now";
    EXPECT_EQ(a.day, b.day);
    EXPECT_TRUE(has(ask("clip", "<createPlaceholder><clipData><name>Arrivals</name></clipData></createPlaceholder>"),
                    "code=\"-114\""));

    // The creator is looked up before anything is written.
    const std::string by = "<createPlaceholder><clipData><name>Departures</name></clipData><userData><name>";
    // The same clip name is used for both jobs. Had the refused one written its clip, the second
    // would fail with -114 for a name that already exists, so its success shows that nothing was
    // left behind.
    EXPECT_TRUE(has(ask("clip", by + "Nobody</name></userData></createPlaceholder>"), "<error code=\"-74\">"));
    const std::string made2 = ask("clip", by + "Administrator</name></userData></createPlaceholder>");
    EXPECT_TRUE(has(made2, "<clipData><recordID>")) << made2;
    EXPECT_FALSE(has(made2, "<error")) << made2;
}

} // namespace
