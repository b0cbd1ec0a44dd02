// The packager's files and records in this process: the init file with
// its ranges and the content manager's answer, definition files read into
// jobs with their error messages, produced files against their transfers,
// disposal of busy groups, delayed deletions on the simulated clock, and
// passwords kept out of the tree and the logs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "batch/bamdb.h"
#include "batch/bameng.h"
#include "batch/bampack.h"
#include "batch/bampkfile.h"
#include "batch/bampkjob.h"
#include "batch/bampkmd.h"
#include "batch/bampkrun.h"
#include "batch/bamcat.h"
#include "batch/bamexec.h"
#include "content/thingprop.h"
#include "comm/xmlnav.h"
#include "comm/xmlparse.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/files.h"
#include "core/objurl.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursor.h"
#include "keld_paths.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"
#include "support/dblayout.h"
#include "support/support.h"
#include "media/media_tools.h"

#include "bam_fixture.h"

namespace bampack_test {

namespace fs = std::filesystem;
// Start values of the two simulated clocks. The fixture copies them into its own fields and moves
// both together, so time stands still unless a test calls passSeconds.
constexpr int64_t kStartSecond = 1800000000;
constexpr uint32_t kStartTick = 1000;
// Record ids that engineUp inserts, one for each table. They all differ, so an id looked up in the
// wrong table shows as a wrong number and not as a chance match.
constexpr uint32_t kWebFormat = 0x51, kBox = 0x61, kHigh = 0x71, kVideo = 0x81, kClientId = 7;

// One message as catchMessages decoded it. Both debug lines and messages with a number land in
// this list in order of arrival; systemMessages and ids pick those with a number, debugLines the
// rest.
struct Heard {
    uint32_t id;   // 0: a debug line
    int32_t code;
    std::string text, detail;
};
std::vector<Heard> sHeard;
// Registered as the system message module, so what the packager reports ends in sHeard. A message
// of another mode, code or size is declined with 0; the exact size is checked before the bytes are
// copied into the struct.
int32_t catchMessages(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDACM_SYSMESS_REQUEST || size != sizeof(KELDACM_SYS_MESS)) return 0;
    KELDACM_SYS_MESS m;
    memcpy(&m, data, sizeof m);
    // The swap works in place, so it is done on the local copy and leaves the sender's data as it
    // was.
    KELD_ACM_SYS_MESS_SWIXEL(&m);
    sHeard.push_back({m.messageId, int32_t(m.code), STR_TEXT(m.text), STR_TEXT(m.detail)});
    return 1;
}

// The content manager of this test: its settings with a material wait.
uint32_t sComAsked;
// The wait in seconds that contentManager reports. SetUp makes it 30; a test that wants another
// answer sets it before the packager asks.
uint32_t sMaterialWait;
// Other requests (property reads) are kept unanswered.
std::vector<KELDACM_IMC_MSG *> sKept;
// Plays the content manager. A settings request is counted and answered within the call, while any
// other request is parked in sKept and reported as handled. A parked request stays outstanding
// until a test replies to it or TearDown releases it, which is how tests hold a property read
// open.
int32_t contentManager(void *message, uint32_t code, void *, uint32_t, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    if (code != KELDCLM_COM_PREFS) {
        sKept.push_back(static_cast<KELDACM_IMC_MSG *>(message));
        return 1;
    }
    sComAsked++;
    std::vector<uint8_t> setup(KELDCLM_COM_SETUP_SIZE, 0);
    // The rest of the block stays zero. The word is stored big-endian, in the order the reply is
    // expected to carry it.
    CORE_PUT_BE32(&setup[KELDCLM_COM_MATERIAL_WAIT], sMaterialWait);
    KELDACM_IMC_REPLY(static_cast<KELDACM_IMC_MSG *>(message), KELDCLM_COM_PREFS, setup.data(),
                      uint32_t(setup.size()), 0);
    return 1;
}

// One call of the completion hook. Tests count these entries to show that a group reports its end
// once, or not at all.
struct Done {
    uint32_t group;
    int32_t success;
};
std::vector<Done> sDone;
// Given to the packager wherever a group is made. It records the group's number and success flag;
// a test that makes several groups in turn clears sDone between them.
void completion(uint32_t group, int32_t, int32_t success, uintptr_t) { sDone.push_back({group, success}); }

bool has(const std::string &hay, const std::string &needle) { return hay.find(needle) != std::string::npos; }

// Brings up the process, a home folder, the two module doubles and the fixed clocks, but not the
// batch engine. Tests that need record lookups call engineUp first; the init file tests do without
// it.
struct BamPack : ::testing::Test {
    void SetUp() override
    {
        dir = bam_test::processUp("pack");
        bam_test::processSettings(dir);
        home = dir + "/home";
        fs::create_directories(home);
        // The packager looks for its "Packagers" folder under this global home folder, so pointing
        // it into the test's folder keeps created targets and the init file there.
        ASSERT_EQ(FT_PATH_TO_SPEC(home.c_str(), CP_CORE_GET_HOMEDIR(), 1), 0);
        // Stored passwords go to a file of this test, which the password test reads back; TearDown
        // sets the path to null again.
        CP_FS_OBJ_CRED_SET_FILE((dir + "/credentials").c_str());
        sHeard.clear();
        sDone.clear();
        sComAsked = 0;
        sMaterialWait = 30;
        ticks = kStartTick;
        seconds = kStartSecond;
        // Fixes both clocks at the start values before a test can start a timer.
        clock();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, catchMessages, 0, 0, 0, 0, 0);
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_CONTENT, contentManager, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        // Parked requests are still held by the test, so they are released while the message
        // module is up, ahead of processDown.
        for (KELDACM_IMC_MSG *m : sKept) KELDACM_IMC_RELEASE(m);
        sKept.clear();
        _KELD_COM_PROP_RESET();
        // The engine goes down before the bases, since its cursors read tables that live in them.
        KELDBAM_KILL();
        _KELD_BAM_PACK_RESET();
        // The loop takes references because NTM_BASE_KILL wants the address of the vector's own
        // pointer.
        for (NTM_BASE *&b : bases) NTM_BASE_KILL(&b);
        CP_FS_OBJ_CRED_SET_FILE(nullptr);
        bam_test::processDown();
    }
    // Pins the tick counter and the wall clock to the fixture's fields. A change to ticks or
    // seconds has no effect on the code under test until this has run.
    void clock()
    {
        PLAT_TICKS_FIX(1, ticks);
        PLAT_WALLCLOCK_FIX(1, seconds, 0, 0);
    }
    // One round of the engine's deferred work and its bases' jobs.
    void settle()
    {
        // Deferred tasks run first because they may queue work in the bases, which is drained
        // next; the foreground hook comes last. One round may not carry a job to its end, so
        // callers repeat it, up to 50 times, until the result they wait for is there.
        _CP_ASYNC_TASKS();
        for (NTM_BASE *b : bases) TEST_DB_DRAIN(b);
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
    }
    // Moves both clocks by the same span at 60 ticks a second, so 5 seconds add 300 ticks. The
    // tasks then run once at the new time, which means a timer that has become due fires before
    // this returns.
    void passSeconds(uint32_t s)
    {
        ticks += 60 * s;
        seconds += s;
        clock();
        _CP_ASYNC_TASKS();
    }
    // Makes a base in its own folder below the test's folder and mounts it. The tables are
    // declared before the mount, each with the one field NAME that the engine's lookups by name
    // need. The base is kept in bases so that settle drains it and TearDown kills it.
    NTM_BASE *base(const char *folder, const char *id, std::initializer_list<const char *> tables)
    {
        CP_FSSPEC top{}, f{};
        EXPECT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &top, 1), 0);
        EXPECT_TRUE(FT_GET_DIR_ID(&top, TEST_PSTR(folder), &f, 1));
        NTM_BASE *b = NTM_BASE_NEW(&f, TEST_PSTR(folder), TEST_DB_FOURCC(id));
        for (const char *t : tables) TEST_DB_TABLE(b, t, {{"NAME", NTM_TYPE_STR63, 0}});
        EXPECT_TRUE(NTM_BASE_MOUNT_EXT(b, 0, 0));
        bases.push_back(b);
        return b;
    }
    // The engine with the other managers' tables (one named record each)
    // and its outside cursors read.
    void engineUp()
    {
        // The bases and their rows have to exist before KELDBAM_INIT, because the engine's cursors
        // read these tables as it starts.
        NTM_BASE *content = base("COM", "KLDC", {"MCON", "CLIP", "COME", "MEDI"});
        NTM_BASE *resources = base("RES", "KLDR", {"FLAV", "COMP"});
        NTM_BASE *render = base("PRX", "KLDP", {"PXYT"});
        bam_test::insertRow(CP_FOURCC("KLDP"), TEST_DB_FOURCC("PXYT"), kWebFormat, {{KELDBAM_F_NAME, bam_test::name("Web")}});
        bam_test::insertRow(CP_FOURCC("KLDC"), TEST_DB_FOURCC("MCON"), kBox, {{KELDBAM_F_NAME, bam_test::name("Box")}});
        bam_test::insertRow(CP_FOURCC("KLDR"), TEST_DB_FOURCC("FLAV"), kHigh, {{KELDBAM_F_NAME, bam_test::name("High")}});
        bam_test::insertRow(CP_FOURCC("KLDR"), TEST_DB_FOURCC("COMP"), kVideo, {{KELDBAM_F_NAME, bam_test::name("Video")}});
        // The id comes from the first letter: "First" becomes clip 1 and "Second" clip 2. Tests
        // name clips by these ids, and 99 serves as one that does not exist.
        for (const char *clip : {"First", "Second"})
            bam_test::insertRow(CP_FOURCC("KLDC"), TEST_DB_FOURCC("CLIP"), clip[0] == 'F' ? 1 : 2,
                                {{KELDBAM_F_NAME, bam_test::name(clip)}});
        CP_FSSPEC modules{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        KELDBAM_INIT(&modules);
        ASSERT_NE(gKELDBAM_ENG, nullptr);
        // The engine opens its cursors in deferred tasks, so a few rounds run before the bases are
        // drained of the reads those tasks queue.
        for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
        for (NTM_BASE *b : {content, resources, render}) TEST_DB_DRAIN(b);
        // Proves that the cursors hold their rows. Without this check a definition test could fail
        // with an unknown flavour and hide the real cause.
        ASSERT_EQ(KELD_BAM_CURS_RECORD_EXISTS(CP_FOURCC("FLAV"), TEST_PSTR("High")), kHigh);
        // Messages from the start-up are dropped, so that tests can count exactly their own.
        sHeard.clear();
    }
    // A file of the test's folder and its object address.
    std::string write(const std::string &name, const std::string &text)
    {
        const std::string path = dir + "/" + name;
        TEST_WRITE_FILE(path, std::vector<uint8_t>(text.begin(), text.end()));
        return path;
    }
    // The last argument of FT_PATH_TO_SPEC is 0 for a file and 1 for a folder throughout these
    // tests.
    static std::string urlOf(const std::string &path, bool file = true)
    {
        CP_FSSPEC spec{};
        EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &spec, file ? 0 : 1), 0) << path;
        char url[OBJURL_SIZE] = {};
        EXPECT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 0));
        return url;
    }
    // A definition of these targets, active unless said.
    std::string definition(const std::string &targets, const char *name = "def.xml", const char *active = "yes")
    {
        // Writing under a name already used replaces the file but gives the same address. One test
        // relies on this to change a loaded definition on disk; tests that need separate packagers
        // pass separate names.
        return urlOf(write(name, std::string("<?xml version=\"1.0\"?>\n<Packager><active>") + active +
                                     "</active><targets>" + targets + "</targets></Packager>\n"));
    }
    // The definition loaded and one group's jobs built; the group (or null).
    KELD_BAM_PACK_GROUP *run(const std::string &url, int32_t *built)
    {
        // Goes through the steps of a real run up to the point where the jobs exist, without
        // starting the group. As started stays 0, disposing such a group calls no completion
        // unless a test sets the flag itself.
        uint8_t error[256] = {};
        EXPECT_EQ(KELD_BAM_PACK_OPEN(url.c_str(), error, 0), 1) << STR_TEXT(error);
        KELD_BAM_PACK *pack = _KELD_BAM_PACK_FIND_BY_OBJURL(url.c_str());
        if (!pack) return nullptr;
        const uint32_t clips[] = {1, 2};
        KELD_BAM_PACK_GROUP *g = _KELD_BAM_PACK_GROUP_ADD(pack, 0, clips, 2, kClientId, completion, 0);
        EXPECT_NE(g, nullptr);
        // The result is written when there is a group and left alone otherwise, so callers give it
        // a start value before the call. It is 1 when the targets were read and 0 when one failed.
        if (g) *built = _KELD_BAM_PACK_GROUP_ADD_JOBS(pack, g);
        return g;
    }
    std::vector<Heard> systemMessages() const
    {
        std::vector<Heard> out;
        for (const Heard &h : sHeard)
            if (h.id) out.push_back(h);
        return out;
    }
    // Joins each debug line as "text | detail", one per line. Tests search for that form, so a
    // check such as "Skipping empty target | Empty" ties the message to its target.
    std::string debugLines() const
    {
        std::string out;
        for (const Heard &h : sHeard)
            if (!h.id) out += h.text + " | " + h.detail + "\n";
        return out;
    }

    std::string dir, home;
    // Each base that base() made; settle drains them and TearDown kills them.
    std::vector<NTM_BASE *> bases;
    uint32_t ticks = 0;
    int64_t seconds = 0;
};

// The smallest content that makes a target usable: one encoding in the format "Web", which
// engineUp inserts. A target holding nothing but its name is skipped as empty. The destination ID
// 1 matters to tests that also define a transfer with ID 1.
constexpr char kContent[] = "<content><encodingProfiles><format destinationID=\"1\"><name>Web</name></format>"
                            "</encodingProfiles></content>";

// Puts the name and the active flag ahead of the body, so a body can be written without them. A
// test passes another name or "no" to reach the checks on those two.
std::string target(const std::string &body, const char *name = "T", const char *active = "yes")
{
    return std::string("<target><name>") + name + "</name><active>" + active + "</active>" + body + "</target>";
}

}  // namespace bampack_test

using namespace bampack_test;

// Each init setting against its range: out of range, 10 digits, a sign or
// blanks keep the default; the log level is 2 once the file exists; a
// valid material sync delay (0 too) asks the content manager nothing.
TEST_F(BamPack, InitFileSettingsKeepTheirRanges)
{
    // The expected values stand in the order of the settings struct: sync delay, file transfers,
    // log level, read block, write block, low water mark, then the time-outs busy, wait, idle and
    // data. The last field counts how often the content manager was asked.
    struct Case {
        const char *what, *body;
        KELD_BAM_PACK_PREFS want;
        uint32_t asked;
    };
    const KELD_BAM_PACK_PREFS d = KELD_BAM_PACK_PREFS_DEFAULT;
    // In the first case 0 transfers fall back to 5, log level 7 to 2, and the idle time-out 121 to
    // -1, one past the limit of 120; the delay 0 is accepted. In the last case the delay 121 is
    // refused, the content manager is asked once, and its 30 is used.
    const Case cases[] = {
        {"out of range and malformed",
         "<maxFileTransfers>0</maxFileTransfers><FTPLogLevel>7</FTPLogLevel>"
         "<FTPReadBlockSize>1234567890</FTPReadBlockSize><FTPTimeOutBusy>+5</FTPTimeOutBusy>"
         "<FTPTimeOutWait> 5</FTPTimeOutWait><FTPTimeOutIdle>121</FTPTimeOutIdle><materialSyncDelay>0</materialSyncDelay>",
         {0, 5, 2, 131072, -1, -1, -1, -1, -1, -1}, 0},
        {"every setting at its limit",
         "<maxFileTransfers>99</maxFileTransfers><FTPLogLevel>0</FTPLogLevel><FTPReadBlockSize>1048576</FTPReadBlockSize>"
         "<FTPWriteBlockSize>32767</FTPWriteBlockSize><FTPLowWaterMark>1</FTPLowWaterMark>"
         "<FTPTimeOutBusy>120</FTPTimeOutBusy><FTPTimeOutWait>1</FTPTimeOutWait><FTPTimeOutIdle>60</FTPTimeOutIdle>"
         "<FTPTimeOutData>2</FTPTimeOutData><materialSyncDelay>120</materialSyncDelay>",
         {120, 99, 0, 1048576, 32767, 1, 120, 1, 60, 2}, 0},
        {"a delay out of range is asked for", "<materialSyncDelay>121</materialSyncDelay>",
         {30, 5, 2, 131072, -1, -1, -1, -1, -1, -1}, 1},
    };
    // The settings are read from a file in this folder, and the packager does not make the folder
    // by itself.
    fs::create_directories(home + "/Packagers");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TEST_WRITE_FILE(home + "/Packagers/PackagerInit.xml",
                        [&] {
                            const std::string s = std::string("<packagerInit>") + c.body + "</packagerInit>";
                            return std::vector<uint8_t>(s.begin(), s.end());
                        }());
        sComAsked = 0;
        sHeard.clear();
        // Runs again for each case in the same process and has to begin from the defaults: the
        // second case leaves 99 file transfers, while the third expects 5 although its file does
        // not mention them.
        KELD_BAM_PACK_INIT();
        const KELD_BAM_PACK_PREFS &p = gKELD_BAM_PACK_PREFS;
        EXPECT_EQ(p.materialSyncDelay, c.want.materialSyncDelay);
        EXPECT_EQ(p.maxFileTransfers, c.want.maxFileTransfers);
        EXPECT_EQ(p.ftpLogLevel, c.want.ftpLogLevel);
        EXPECT_EQ(p.readBlockSize, c.want.readBlockSize);
        EXPECT_EQ(p.writeBlockSize, c.want.writeBlockSize);
        EXPECT_EQ(p.lowWaterMark, c.want.lowWaterMark);
        EXPECT_EQ(p.timeOutBusy, c.want.timeOutBusy);
        EXPECT_EQ(p.timeOutWait, c.want.timeOutWait);
        EXPECT_EQ(p.timeOutIdle, c.want.timeOutIdle);
        EXPECT_EQ(p.timeOutData, c.want.timeOutData);
        EXPECT_EQ(sComAsked, c.asked);
        const std::string log = debugLines();
        EXPECT_TRUE(has(log, "Packager | V 1.6.4")) << log;
        // Expected in each case, also where the level ends at 2, because an existing file moves
        // the level away from unset.
        EXPECT_TRUE(has(log, "Packager init: FTP log level changed | " + std::to_string(c.want.ftpLogLevel))) << log;
        // This line appears when the value differs from the default 5, so it is absent where 0 was
        // refused.
        EXPECT_EQ(has(log, "Max. file transfers changed"), c.want.maxFileTransfers != d.maxFileTransfers) << log;
        EXPECT_TRUE(has(log, "Material sync delay changed | " + std::to_string(c.want.materialSyncDelay))) << log;
    }
}

// Without the file (and without a "Packagers" folder, which stays
// absent) the delay is the content manager's wait, capped at an hour, and
// the FTP log level is left to the FTP client; a refused answer is logged.
TEST_F(BamPack, WithoutTheInitFileTheContentManagerGivesTheDelay)
{
    // Far above the cap, so the delay that results must be the maximum and not this number.
    sMaterialWait = 5000;
    KELD_BAM_PACK_INIT();
    EXPECT_EQ(sComAsked, 1u);
    EXPECT_EQ(gKELD_BAM_PACK_PREFS.materialSyncDelay, int32_t(KELD_BAM_PACK_SYNC_DELAY_MAX));
    EXPECT_EQ(gKELD_BAM_PACK_PREFS.ftpLogLevel, KELD_BAM_PACK_UNSET);
    EXPECT_FALSE(fs::exists(home + "/Packagers"));

    // A foreign peer's word comes swapped; a failure answer is only logged.
    std::vector<uint8_t> setup(KELDCLM_COM_SETUP_SIZE, 0);
    // On a little-endian host the bytes are 28 00 00 00. Read as a big-endian word they would be
    // 671088640 and end at the cap, so getting 40 shows that the swap was done.
    const uint32_t le = 40;
    memcpy(&setup[KELDCLM_COM_MATERIAL_WAIT], &le, 4);
    _KELD_BAM_PACK_GET_COM_PREFS_REPLY(KELDCLM_COM_PREFS, setup.data(), uint32_t(setup.size()), 0, 1, 1);
    EXPECT_EQ(gKELD_BAM_PACK_PREFS.materialSyncDelay, 40);
    sHeard.clear();
    // A failure comes with no data at all. The handler must report it without reading the null
    // pointer and keep the delay of 40 from the answer before.
    _KELD_BAM_PACK_GET_COM_PREFS_REPLY(uint32_t(-1), nullptr, 0, 0, 0, 1);
    ASSERT_EQ(sHeard.size(), 1u);
    EXPECT_EQ(sHeard[0].code, -2);
    EXPECT_EQ(gKELD_BAM_PACK_PREFS.materialSyncDelay, 40);
}

// Definition errors fail the target with their system message and text;
// an inactive transfer's duplicate ID does not count.
TEST_F(BamPack, DefinitionErrorsFailTheTargetWithTheirMessage)
{
    ASSERT_NO_FATAL_FAILURE(engineUp());
    // The text is the detail of the expected message: the target's name followed by the item at
    // fault, given by its index from 0 or by its own name.
    struct Case {
        const char *what;
        std::string body;
        uint32_t message;   // 0: the jobs are built
        const char *text;
    };
    // A valid csv template. It comes first in the csv case, so the broken one behind it has index
    // 1 and shows that the message counts the files.
    const std::string rows = "<fileContent><rows><row/></rows></fileContent>";
    // The number tells which part of the target failed: 51 a criterion, 56 a metadata file, 57 a
    // format or material, 76 the folder, 78 the target's name and 84 a transfer. IDs are shared by
    // the transfer kinds, so a script variable may not repeat a destination's 3. The "YES" in the
    // unknown command's case counts as active, since otherwise the command would not be looked at.
    const Case cases[] = {
        {"a csv template root that is not rows",
         "<metaData><csvFile>" + rows + "</csvFile><csvFile><fileContent><row/></fileContent></csvFile></metaData>", 56,
         "Target: T, CSV file: 1"},
        {"an xmlFile with neither content nor include",
         std::string(kContent) + "<metaData><xmlFile><fileNamePreFix>a</fileNamePreFix></xmlFile></metaData>", 56,
         "Target: T, XML file: 0"},
        {"a sub-clip template without elementName",
         "<metaData><xmlFile><fileContent><clip/></fileContent><subClipTemplate><sub/></subClipTemplate></xmlFile>"
         "</metaData>",
         56, "Target: T, XML file: 0"},
        {"two transfers of one ID",
         std::string(kContent) + "<transfer><destination ID=\"3\"><active>yes</active><objecturl>[v=x][l=a]</objecturl>"
                                 "</destination><scriptVariable ID=\"3\"><active>yes</active><name>v</name>"
                                 "</scriptVariable></transfer>",
         84, "Target: T, Script variable: 0"},
        {"an inactive duplicate",
         std::string(kContent) + "<transfer><destination ID=\"3\"><active>yes</active><objecturl>[v=x][l=a]</objecturl>"
                                 "</destination><destination ID=\"3\"><active>no</active></destination></transfer>",
         0, ""},
        {"a transfer ID of 0",
         std::string(kContent) + "<transfer><returnToSender ID=\"0\"><active>yes</active><command>open</command>"
                                 "</returnToSender></transfer>",
         84, "Target: T, Return to sender: 0"},
        {"a command nobody knows",
         std::string(kContent) + "<transfer><returnToSender ID=\"2\"><active>YES</active><command>fax</command>"
                                 "</returnToSender></transfer>",
         84, "Target: T, Return to sender: 0"},
        {"a zip archive by another method",
         std::string(kContent) + "<transfer><destination ID=\"1\"><active>yes</active><objecturl>[v=x]</objecturl>"
                                 "<archive><active>yes</active><method>rar</method></archive></destination></transfer>",
         84, "Target: T, Destination: 0"},
        {"a key nobody knows",
         std::string(kContent) + "<criteria><property><name>Rating</name><key>between</key><value>1</value></property>"
                                 "</criteria>",
         51, "Target: T, Property: Rating"},
        {"a criterion with an empty value",
         std::string(kContent) + "<criteria><property><name>Rating</name><key>EQUALS</key><value>1</value><value/>"
                                 "</property></criteria>",
         51, "Target: T, Property: Rating"},
        {"an unknown proxy format",
         "<content><stills><format><name>Nope</name></format></stills></content>", 57, "Target: T, Proxy format: Nope"},
        {"an unknown container of a format",
         "<content><encodingProfiles><format><name>Web</name><container>Crate</container></format></encodingProfiles>"
         "</content>",
         57, "Target: T, Proxy format: Web"},
        {"an unknown flavour",
         "<content><materials><material><flavor>Low</flavor><container>Box</container></material></materials></content>",
         57, "Target: T, Flavour: Low, Component: -, Container: Box"},
        {"a saveAs without its name",
         "<content><materials><material><saveAs><strip>a</strip></saveAs></material></materials></content>", 57,
         "Target: T, Flavour: -, Component: -, Container: -"},
        {"a name that climbs out of Packagers", target(kContent, ".."), 78, ".."},
        {"a name that is a path", target(kContent, "a/b"), 78, "a/b"},
        {"a name with a volume", target(kContent, "Vol:b"), 78, "Vol:b"},
        {"a folder address without a volume", "<folder>[v=No Such Volume][l=x]</folder>" + std::string(kContent), 76,
         "T"},
    };
    // Gives each case its own file, and so its own address.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sHeard.clear();
        // The cases about the target's name bring a whole target element; the others are bodies
        // that still need one around them.
        const std::string body = c.body.rfind("<target>", 0) == 0 ? c.body : target(c.body);
        const std::string url = definition(body, ("def" + std::to_string(n++) + ".xml").c_str());
        int32_t built = -1;
        KELD_BAM_PACK_GROUP *g = run(url, &built);
        // The group exists even when its target is bad. The failure shows in built being 0 and in
        // the message.
        ASSERT_NE(g, nullptr);
        const std::vector<Heard> m = systemMessages();
        if (!c.message) {
            EXPECT_EQ(built, 1);
            EXPECT_TRUE(m.empty());
            EXPECT_EQ(g->jobs.size(), 1u);
        } else {
            EXPECT_EQ(built, 0);
            // Exactly one message: reading stops with the first error and does not add a second,
            // more general one.
            ASSERT_EQ(m.size(), 1u);
            EXPECT_EQ(m[0].id, c.message);
            EXPECT_EQ(m[0].detail, c.text);
        }
        KELD_BAM_PACK_DISPOSE(url.c_str(), 0);
        EXPECT_FALSE(KELD_BAM_PACK_IS_OPEN(url.c_str()));
    }
    EXPECT_TRUE(sDone.empty()) << "groups never started call no completion";
}

// One target read whole: encode and material specifications with their
// record ids, extensions, prefixes, delimiters, templates, attributes of
// the content and of an include's "xml" instruction, the four transfer
// kinds, the archive's name, and the target's folder made in "Packagers".
TEST_F(BamPack, ATargetIsReadIntoItsJob)
{
    ASSERT_NO_FATAL_FAILURE(engineUp());
    // The instruction is spelled in capitals on purpose; the include is still expected to yield
    // its two attributes.
    write("tpl.xml", "<?XML version=\"1.0\" encoding=\"UTF-8\"?><rows><row>%NAME%</row></rows>");
    write("noinst.xml", "<rows/>");
    const std::string include = urlOf(dir + "/tpl.xml");
    // Several values are chosen to be altered on reading: prefixes and extensions that are too
    // long, an extension without a dot, a destination ID out of range, a two-character delimiter,
    // "\t" written as two characters, and "web" in lower case for the record "Web". The checks
    // below follow the order of these elements.
    const std::string body =
        "<criteria><property><name>Rating</name><key>Greater</key><value>3</value><value>9</value></property>"
        "<property><name>Title</name><key>contains</key><value>news</value></property></criteria>"
        "<content><encodingProfiles><format destinationID=\"1\"><name>Web</name><container>Box</container>"
        "<saveAs><name>%NAME%</name><strip>\\t:</strip><fileExtension>mov</fileExtension></saveAs></format>"
        "</encodingProfiles><stills><format destinationID=\" 70000\"><name>web</name>"
        "<saveAs><name>still</name><fileExtension>.jpeg2k</fileExtension></saveAs></format></stills>"
        "<materials><material destinationID=\"2\"><flavor>High</flavor><component>Video</component>"
        "<copyReferencedFiles>yes</copyReferencedFiles></material></materials></content>"
        "<metaData><xmlFile destinationID=\"4\"><fileNamePreFix>longprefix</fileNamePreFix><fileNameUnique>yes"
        "</fileNameUnique><fileExtension>mov</fileExtension><deleteFile>yes</deleteFile>"
        "<fileContent lang=\"en\" mode=\"full\"><clip><name/></clip></fileContent>"
        "<subClipTemplate elementName=\"subs\"><sub/></subClipTemplate></xmlFile>"
        "<xmlFile><include>" + include + "</include></xmlFile>"
        "<csvFile><saveAs><name>list</name></saveAs><delimiter>;;</delimiter>" "<fileContent><rows/></fileContent>"
        "</csvFile><csvFile><delimiter>\\t</delimiter><include>" + include + "</include></csvFile></metaData>"
        "<transfer><destination ID=\"1\"><active>yes</active><objecturl>[h=files][m=ftp][u=me][l=in]</objecturl>"
        "<archive><active>yes</active><method>ZIP</method><fileNamePreFix>pk-</fileNamePreFix></archive></destination>"
        "<returnToSender ID=\"4\"><active>yes</active><command>Clipboard</command></returnToSender>"
        "<scriptItemVariable ID=\"5\"><active>yes</active><name>itemText</name></scriptItemVariable>"
        "<scriptVariable ID=\"6\"><active>yes</active><name>text</name></scriptVariable></transfer>";
    const std::string url = definition(target(body, "News Desk"));
    int32_t built = 0;
    KELD_BAM_PACK_GROUP *g = run(url, &built);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(built, 1) << debugLines();
    ASSERT_EQ(g->jobs.size(), 1u);
    const KELD_BAM_PACK_JOB &j = *g->jobs[0];
    // Groups and jobs carry different numbers, and KELD_BAM_PACK_GET_FILENAME takes both, so a job
    // must not reuse its group's.
    EXPECT_NE(j.id, g->id);
    EXPECT_EQ(STR_TEXT(j.targetName), "News Desk");
    std::string folder;
    ASSERT_EQ(FT_SPEC_TO_PATH(&j.folder, folder), 0);
    // Both sides are made canonical because the temporary folder may be reached through a symbolic
    // link, which would make equal folders differ as text.
    EXPECT_EQ(fs::canonical(folder), fs::canonical(home + "/Packagers/News Desk"));

    ASSERT_EQ(j.criteria.size(), 2u);
    EXPECT_EQ(j.criteria[0].op, KELD_BAM_PACK_OP_GREATER);
    ASSERT_EQ(j.criteria[0].values.size(), 2u);
    EXPECT_EQ(STR_TEXT(j.criteria[0].values[1].data()), "9");
    EXPECT_EQ(j.criteria[1].op, KELD_BAM_PACK_OP_CONTAINS);

    // Formats from encodingProfiles and from stills share one list, with the encoding profiles
    // first.
    ASSERT_EQ(j.encodes.size(), 2u);
    EXPECT_EQ(j.encodes[0].formatId, kWebFormat);
    EXPECT_EQ(j.encodes[0].containerId, kBox);
    EXPECT_EQ(j.encodes[0].destinationId, 1);
    EXPECT_EQ(STR_TEXT(j.encodes[0].extension), "") << "no dot: the encoded file's own";
    // The two characters backslash and t in the definition have become one tab; the colon behind
    // them is kept as it is.
    EXPECT_EQ(STR_TEXT(j.encodes[0].strip), "\t:");
    // The number 70000 does not fit 16 bits, and simply cutting it would leave 4464, an ID that
    // another transfer could have. The value 0 stands for no destination.
    EXPECT_EQ(j.encodes[1].destinationId, 0) << "out of range counts as absent";
    // Extensions are cut to five characters with the dot, so ".jpeg2k" ends as ".jpeg".
    EXPECT_EQ(STR_TEXT(j.encodes[1].extension), ".jpeg");
    ASSERT_EQ(j.materials.size(), 1u);
    EXPECT_EQ(j.materials[0].flavourId, kHigh);
    EXPECT_EQ(j.materials[0].componentId, kVideo);
    // An element that is not there gives the id 0 and no error, unlike a name that cannot be
    // found.
    EXPECT_EQ(j.materials[0].containerId, 0u);
    EXPECT_EQ(j.materials[0].copyReferencedFiles, 1);

    // Two xml descriptors come first and two csv descriptors after them, so the indexes 0 to 3
    // below follow the definition.
    ASSERT_EQ(j.metadata.size(), 4u);
    const KELD_BAM_PACK_MD_DESC &x = j.metadata[0];
    EXPECT_EQ(x.kind, KELD_BAM_PACK_MD_XML);
    // The prefix is cut to five characters, so "longprefix" leaves "longp".
    EXPECT_EQ(STR_TEXT(x.prefix), "longp");
    // The definition says "mov" without a dot, so it is not taken and the kind's own extension
    // stands.
    EXPECT_EQ(STR_TEXT(x.extension), ".xml");
    const std::string unique = STR_TEXT(x.unique);
    // One leading character and eight hexadecimal digits. The search starts at 1 because the first
    // character is not a digit of the number.
    ASSERT_EQ(unique.size(), 9u);
    EXPECT_EQ(unique.find_first_not_of("0123456789abcdef", 1), std::string::npos) << unique;
    EXPECT_EQ(x.deleteFile, 1);
    EXPECT_EQ(x.destinationId, 4);
    // These are the attributes lang and mode of fileContent, in the order they were written.
    ASSERT_EQ(x.attributeCount, 2u);
    EXPECT_EQ(STR_TEXT(x.attributes[1].name), "mode");
    EXPECT_EQ(STR_TEXT(x.attributes[1].value), "full");
    ASSERT_NE(x.content, nullptr);
    EXPECT_TRUE(has(x.content, "<clip>")) << x.content;
    ASSERT_NE(x.subClipTemplate, nullptr);
    EXPECT_TRUE(has(x.subClipTemplate, "sub")) << x.subClipTemplate;
    EXPECT_EQ(STR_TEXT(x.subClipElement), "subs");
    EXPECT_EQ(x.markerTemplate, nullptr);
    const KELD_BAM_PACK_MD_DESC &inc = j.metadata[1];
    // Here the attributes come from the included file's instruction: version first, then encoding,
    // whose value is checked.
    ASSERT_EQ(inc.attributeCount, 2u) << "the include's instruction";
    EXPECT_EQ(STR_TEXT(inc.attributes[1].value), "UTF-8");
    ASSERT_NE(inc.content, nullptr);
    EXPECT_TRUE(has(inc.content, "%NAME%")) << inc.content;
    EXPECT_EQ(j.metadata[2].kind, KELD_BAM_PACK_MD_CSV);
    // Marks that the file's name was given by a saveAs element and not by a prefix.
    EXPECT_EQ(j.metadata[2].saveAs, 1);
    EXPECT_EQ(STR_TEXT(j.metadata[2].extension), ".txt");
    // One character is kept, so ";;" becomes ";". In the next descriptor the written "\t" becomes
    // a real tab.
    EXPECT_EQ(STR_TEXT(j.metadata[2].delimiter), ";");
    EXPECT_EQ(STR_TEXT(j.metadata[3].delimiter), "\t");
    EXPECT_EQ(j.metadata[3].attributeCount, 0u) << "a csv file keeps no attributes";

    // The four kinds are read one after another and not in document order: destinations, returns
    // to the sender, script variables, then item variables. The definition lists the item variable
    // before the script variable, so the last two change places.
    ASSERT_EQ(j.transfers.size(), 4u);
    const KELD_BAM_PACK_DEST &d = j.transfers[0];
    EXPECT_EQ(d.kind, KELD_BAM_PACK_XFER_DESTINATION);
    EXPECT_EQ(d.clientId, kClientId);
    EXPECT_EQ(d.zip, 1);
    const std::string archive = STR_TEXT(d.archive.name);
    EXPECT_EQ(archive.rfind("pk-News Desk_", 0), 0u) << archive;
    // Adds up to 25: "pk-" is 3, "News Desk" 9, the underscore 1, a generated part 8 and ".zip" 4.
    // The generated part changes from run to run, so its length is checked and not its text.
    EXPECT_EQ(archive.size(), 3 + 9 + 1 + 8 + 4u);
    EXPECT_EQ(archive.substr(archive.size() - 4), ".zip");
    EXPECT_EQ(std::string(d.url), "[h=files][m=ftp][u=me][l=in]");
    EXPECT_EQ(j.transfers[1].kind, KELD_BAM_PACK_XFER_CLIPBOARD);
    EXPECT_EQ(j.transfers[2].kind, KELD_BAM_PACK_XFER_VARIABLE);
    EXPECT_EQ(j.transfers[2].itemVariable, 0) << "script variables come before item variables";
    EXPECT_EQ(STR_TEXT(j.transfers[2].variable), "text");
    EXPECT_EQ(j.transfers[3].itemVariable, 1);
    EXPECT_TRUE(has(debugLines(), "Packager: Target added to queue | News Desk")) << debugLines();

    // An include without the "xml" instruction fails its descriptor.
    const std::string bad = definition(
        target("<metaData><xmlFile><include>" + urlOf(dir + "/noinst.xml") + "</include></xmlFile></metaData>"),
        "bad.xml");
    sHeard.clear();
    // The variable built still holds 1 from the first run, so the 0 below must come from this one.
    KELD_BAM_PACK_GROUP *b = run(bad, &built);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(built, 0);
    ASSERT_EQ(systemMessages().size(), 1u);
    EXPECT_EQ(systemMessages()[0].id, KELD_BAM_PACK_SMES_METADATA);
}

// Loading: a parse failure names the parser's error and keeps nothing; a
// missing flavour cursor gives its text and unloads; a loaded packager is
// not read again; an active packager with no usable target opens, skips
// its targets and counts as empty.
TEST_F(BamPack, OpeningChecksInOrderAndKeepsWhatItLoaded)
{
    ASSERT_NO_FATAL_FAILURE(engineUp());
    uint8_t error[256] = {};
    // The root element is not closed, which makes the parser fail at the end of the text.
    const std::string broken = urlOf(write("broken.xml", "<packager><active>yes</active>"));
    EXPECT_EQ(KELD_BAM_PACK_OPEN(broken.c_str(), error, 0), 0);
    EXPECT_FALSE(STR_TEXT(error).empty());
    EXPECT_TRUE(gKELD_BAM_PACKS.empty());

    // Three targets, each unusable for its own reason: one inactive, one holding nothing but
    // names, and one whose element is spelled "Active" and therefore not seen. The second target
    // has two name elements, and the first, "Empty", is the one that counts.
    const std::string url = definition(target(kContent, "Off", "no") + target("<name>x</name>", "Empty") +
                                       "<target><name>Cased</name><Active>yes</Active>" + kContent + "</target>");
    EXPECT_EQ(KELD_BAM_PACK_OPEN(url.c_str(), error, 0), 1);
    KELD_BAM_PACK *pack = _KELD_BAM_PACK_FIND_BY_OBJURL(url.c_str());
    ASSERT_NE(pack, nullptr);
    // Active and empty are independent: the first comes from the packager's own flag, the second
    // from whether it has a target that can be used.
    EXPECT_TRUE(_KELD_BAM_PACK_IS_ACTIVE(pack));
    EXPECT_TRUE(_KELD_BAM_PACK_IS_EMPTY(pack));
    // Changed on disk: the loaded tree stays.
    definition("", "def.xml", "no");
    EXPECT_EQ(KELD_BAM_PACK_OPEN(url.c_str(), error, 1), 1);
    // The same pointer shows that the second call found the loaded packager. A new read would have
    // found the flag "no" that is now in the file.
    EXPECT_EQ(_KELD_BAM_PACK_FIND_BY_OBJURL(url.c_str()), pack);
    EXPECT_TRUE(_KELD_BAM_PACK_IS_ACTIVE(pack));
    const uint32_t clips[] = {1};
    KELD_BAM_PACK_GROUP *g = _KELD_BAM_PACK_GROUP_ADD(pack, 0, clips, 1, 0, completion, 0);
    ASSERT_NE(g, nullptr);
    // Skipped targets are not errors: the result is 1 with no jobs, where a broken target gives 0.
    EXPECT_EQ(_KELD_BAM_PACK_GROUP_ADD_JOBS(pack, g), 1);
    EXPECT_TRUE(g->jobs.empty());
    const std::string log = debugLines();
    EXPECT_TRUE(has(log, "Packager: Skipping inactive target | Off")) << log;
    EXPECT_TRUE(has(log, "Packager: Skipping empty target | Empty")) << log;
    EXPECT_TRUE(has(log, "Packager: Skipping inactive target | Cased")) << "element names keep their case";
    EXPECT_TRUE(fs::is_directory(home + "/Packagers/Off")) << "the folder comes first";
    KELD_BAM_PACK_DISPOSE(url.c_str(), 0);
    EXPECT_TRUE(gKELD_BAM_PACKS.empty());

    // Flavours, containers, components: the first closed one names itself.
    struct Case {
        // The address of the engine's own cursor field, so the loop can dispose of the cursor
        // inside the engine.
        NTM_CURS **cursor;
        int16_t item;
    };
    // Closed from the last checked on, so each case's cursor is the first closed.
    const Case cases[] = {{&gKELDBAM_ENG->components, KELD_BAM_PACK_S_NO_COMPONENTS},
                          {&gKELDBAM_ENG->containers, KELD_BAM_PACK_S_NO_CONTAINERS},
                          {&gKELDBAM_ENG->flavours, KELD_BAM_PACK_S_NO_FLAVOURS}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        // Cursors closed in earlier rounds stay closed. In the last round all three are closed and
        // the flavours' text is expected, which fixes the order of the checks: flavours,
        // containers, components.
        NTM_CURS_DISPOSE(c.cursor);
        EXPECT_EQ(KELD_BAM_PACK_OPEN(url.c_str(), error, 0), 0);
        uint8_t want[256];
        // The wanted text is read from the string list and not written out here, so the test holds
        // whatever the wording is.
        GET_IND_STRING(want, KELD_BAM_PACK_STR_LIST, c.item);
        EXPECT_EQ(STR_TEXT(error), STR_TEXT(want));
        EXPECT_FALSE(KELD_BAM_PACK_IS_OPEN(url.c_str()));
    }
}

// A produced file goes to the transfer of its destination ID; without one
// it stays, and a content file never goes to a station or a variable. Its
// new name is found again by clip and format (0 for materials).
TEST_F(BamPack, ProducedFilesGoToTheirTransfers)
{
    ASSERT_NO_FATAL_FAILURE(engineUp());
    const std::string url = definition(target(
        std::string(kContent) + "<transfer><destination ID=\"1\"><active>yes</active><objecturl>[v=x][l=o]</objecturl>"
                                "</destination><returnToSender ID=\"2\"><active>yes</active><command>print</command>"
                                "</returnToSender></transfer>"));
    int32_t built = 0;
    KELD_BAM_PACK_GROUP *g = run(url, &built);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(built, 1);
    KELD_BAM_PACK_JOB *j = g->jobs[0];
    // The spec has a name and no file behind it, which is enough here: queuing a file records it
    // and does not open it.
    CP_FSSPEC file{};
    STR_C2P("a.mov", file.name);
    // A newName of null means that the file keeps its name. The queued value is the expected
    // result: 1 when a transfer took the file, else 0.
    struct Case {
        const char *what;
        uint32_t kind;
        uint16_t destination;
        const char *newName;
        uint32_t clip, format;
        int32_t queued;
    };
    // Destination 1 is the server address and 2 the station's print command. Metadata may go to
    // the station where content may not, and the ID 9 belongs to no transfer.
    const Case cases[] = {
        {"no such transfer", KELD_BAM_PACK_FILE_CONTENT, 9, "lost.mov", 1, kWebFormat, 0},
        {"content to the station", KELD_BAM_PACK_FILE_CONTENT, 2, nullptr, 1, kWebFormat, 0},
        {"metadata to the station", KELD_BAM_PACK_FILE_METADATA, 2, nullptr, 1, 0, 1},
        {"content to a destination", KELD_BAM_PACK_FILE_CONTENT, 1, "clip 2.mov", 2, kWebFormat, 1},
        {"a material", KELD_BAM_PACK_FILE_CONTENT, 1, "m.wav", 2, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sHeard.clear();
        EXPECT_EQ(_KELD_BAM_PACK_JOB_ADD_FILE(j, &file, c.kind, c.destination, c.newName ? TEST_PSTR(c.newName) : nullptr,
                                              c.clip, c.format, 1),
                  c.queued);
        // The line is written for the refused content file alone. A file without a transfer stays
        // behind with no such line.
        EXPECT_EQ(has(debugLines(), "Skipping transfer of content file"), std::string(c.what) == "content to the station");
    }
    // The clip and the material went to the destination, in the order they were added; the one
    // metadata file went to the station.
    ASSERT_EQ(j->transfers[0].files.size(), 2u);
    EXPECT_EQ(j->transfers[0].files[0].newName, 1);
    EXPECT_EQ(STR_TEXT(j->transfers[0].files[0].name), "clip 2.mov");
    EXPECT_EQ(j->transfers[1].files.size(), 1u);
    // Looks a name up by group, job, clip and format, and turns a null result into "(none)" so
    // that the comparisons below can print it.
    const auto name = [&](uint32_t clip, uint32_t format) {
        const uint8_t *n = KELD_BAM_PACK_GET_FILENAME(g->id, j->id, clip, format);
        return n ? STR_TEXT(n) : std::string("(none)");
    };
    EXPECT_EQ(name(1, kWebFormat), "lost.mov") << "the name is kept even where the file stays";
    EXPECT_EQ(name(2, kWebFormat), "clip 2.mov");
    EXPECT_EQ(name(2, 0), "m.wav");
    EXPECT_EQ(name(3, 0), "(none)");
    // The job's number is right but no group is 0, so nothing is found.
    EXPECT_EQ(KELD_BAM_PACK_GET_FILENAME(0, j->id, 2, 0), nullptr);
}

// A busy group's disposal waits for the answer that ends the busy state;
// the completion comes once, then, with the success flag. A written
// metadata file marked deleteFile goes 5 s after its group, retried every
// 5 s while it cannot be deleted.
TEST_F(BamPack, GroupsEndAfterTheirLastAnswerAndTheirFilesGoLater)
{
    ASSERT_NO_FATAL_FAILURE(engineUp());
    const std::string url = definition(target(
        "<metaData><xmlFile><deleteFile>yes</deleteFile><fileContent><c/></fileContent></xmlFile>"
        "<xmlFile><fileContent><c/></fileContent></xmlFile></metaData>"));
    int32_t built = 0;
    KELD_BAM_PACK_GROUP *g = run(url, &built);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(built, 1);
    // The number is copied now because the group is gone after the second disposal, where it is
    // still needed for the checks.
    const uint32_t id = g->id;
    KELD_BAM_PACK_JOB *j = g->jobs[0];
    // What the metadata step wrote: a file to go, one to stay, and one
    // that cannot go (a folder that holds something) until it is emptied.
    const std::string out = home + "/Packagers/T";
    // Does what the metadata step would have done: writes the file and notes it as written in the
    // job. The delete flag is copied from the descriptor, which is 1 for descriptor 0 and 0 for
    // descriptor 1.
    const auto entry = [&](const char *name, uint32_t desc) {
        TEST_WRITE_FILE(out + "/" + name, {'m', 'd'});
        KELD_BAM_PACK_MD_ENTRY e{};
        e.desc = desc;
        e.deleteFile = j->metadata[desc].deleteFile;
        e.written = 1;
        EXPECT_EQ(FT_PATH_TO_SPEC((out + "/" + name).c_str(), &e.file, 0), 0);
        j->metadataEntries.push_back(e);
    };
    entry("gone.xml", 0);
    entry("kept.xml", 1);
    // A folder with a file in it cannot be removed by a plain delete, which gives a deletion that
    // keeps failing until the test empties the folder.
    fs::create_directories(out + "/stuck.xml");
    TEST_WRITE_FILE(out + "/stuck.xml/inner", {'x'});
    KELD_BAM_PACK_MD_ENTRY stuck{};
    stuck.written = 1;
    stuck.deleteFile = 1;
    ASSERT_EQ(FT_PATH_TO_SPEC((out + "/stuck.xml").c_str(), &stuck.file, 1), 0);
    j->metadataEntries.push_back(stuck);

    // No run takes place here, so the test sets the state itself. The completion is called for
    // started groups, success is the flag it passes on, and busy stands for an answer still to
    // come.
    g->started = 1;
    g->success = 1;
    g->busy = 1;
    // The first call takes the group out of its packager and drops its jobs, but keeps the group
    // itself so that the outstanding answer can find it by number.
    _KELD_BAM_PACK_GROUP_DISPOSE(g->pack, g);
    EXPECT_TRUE(sDone.empty()) << "busy: no completion yet";
    EXPECT_EQ(_KELD_BAM_PACK_GROUP_FIND_BY_ID(id), g) << "still found by its answer";
    EXPECT_TRUE(_KELD_BAM_PACK_FIND_BY_OBJURL(url.c_str())->groups.empty());
    EXPECT_TRUE(g->jobs.empty());
    // The last answer.
    g->busy = 0;
    ASSERT_TRUE(g->disposePending);
    // The packager is null this time because the group has already left its list.
    _KELD_BAM_PACK_GROUP_DISPOSE(nullptr, g);
    ASSERT_EQ(sDone.size(), 1u);
    EXPECT_EQ(sDone[0].group, id);
    EXPECT_EQ(sDone[0].success, 1);
    EXPECT_EQ(_KELD_BAM_PACK_GROUP_FIND_BY_ID(id), nullptr);

    // The files "gone.xml" and "stuck.xml" are waiting; "kept.xml" was not entered because its
    // descriptor does not ask for deletion.
    ASSERT_EQ(gKELD_BAM_PACK_DELETE_FILES.size(), 2u);
    passSeconds(KELD_BAM_PACK_DELETE_SECONDS - 1);
    EXPECT_TRUE(fs::exists(out + "/gone.xml")) << "not before 5 s";
    passSeconds(1);
    EXPECT_FALSE(fs::exists(out + "/gone.xml"));
    EXPECT_TRUE(fs::exists(out + "/kept.xml"));
    ASSERT_EQ(gKELD_BAM_PACK_DELETE_FILES.size(), 1u) << "the stuck one waits";
    // Time since the disposal: the first try came at 5 s, and this reaches the second at 10 s,
    // which fails while the folder is still full. The next one is due at 15 s, so the folder is
    // still there at 14 s although it was emptied before.
    passSeconds(KELD_BAM_PACK_DELETE_SECONDS);
    EXPECT_TRUE(fs::exists(out + "/stuck.xml"));
    fs::remove(out + "/stuck.xml/inner");
    passSeconds(KELD_BAM_PACK_DELETE_SECONDS - 1);
    EXPECT_TRUE(fs::exists(out + "/stuck.xml"));
    passSeconds(1);
    EXPECT_FALSE(fs::exists(out + "/stuck.xml"));
    EXPECT_TRUE(gKELD_BAM_PACK_DELETE_FILES.empty());
    // With the list empty the timer is gone as well, so nothing is left to fire after the packager
    // has been shut down.
    EXPECT_EQ(gKELD_BAM_PACK_DELETE_FILES_TIMER, nullptr);
}

// A password written into a destination's address leaves the tree as the
// definition loads: it is in the credentials file (keyed by host and
// user), in no log line, no message and no later read; a definition
// without it finds it there.
TEST_F(BamPack, PasswordsLeaveTheDefinitionForTheCredentialsFile)
{
    ASSERT_NO_FATAL_FAILURE(engineUp());
    // The w part of the address holds the password; h and u, the host and the user, form the key
    // it is filed under.
    const std::string url = definition(target(
        std::string(kContent) + "<transfer><destination ID=\"1\"><active>yes</active>"
                                "<objecturl>[h=ftp.example][m=ftp][u=editor][w=s3cr3t-word][l=in]</objecturl>"
                                "</destination></transfer>"));
    int32_t built = 0;
    KELD_BAM_PACK_GROUP *g = run(url, &built);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(built, 1);
    EXPECT_EQ(std::string(g->jobs[0]->transfers[0].url), "[h=ftp.example][m=ftp][u=editor][l=in]");
    uint8_t secret[256];
    // The address has no password any more, so this value can only come from the credentials file.
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_GET_VAL(g->jobs[0]->transfers[0].url, OBJURL_PASSWORD, 0, secret));
    EXPECT_EQ(STR_TEXT(secret), "s3cr3t-word");
    // The tree as its window and every later read see it.
    KELD_BAM_PACK *pack = _KELD_BAM_PACK_FIND_BY_OBJURL(url.c_str());
    void *text = nullptr;
    ASSERT_TRUE(XML_NAVIGATE_COPY(pack->parser,
                                  XML_NAVIGATE_GET_ELEMENT(pack->parser, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr),
                                  &text));
    // The copied text is taken with its block's size and not as a zero-terminated string. The
    // block belongs to the test and is disposed of right after.
    const std::string tree(static_cast<const char *>(text), MEM_GET_SIZE_PTR(text));
    MEM_DISPOSE_PTR(&text);
    EXPECT_TRUE(has(tree, "[u=editor][l=in]")) << tree;
    EXPECT_FALSE(has(tree, "s3cr3t")) << tree;
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_FALSE(has(log, "s3cr3t")) << log;
    // Checks the caught messages as well as the filed log, because text and detail reach the
    // station by a different path.
    for (const Heard &h : sHeard) EXPECT_FALSE(has(h.text + h.detail, "s3cr3t")) << h.text;
    const std::vector<uint8_t> creds = TEST_READ_FILE(dir + "/credentials");
    EXPECT_FALSE(creds.empty());
    struct stat st {};
    ASSERT_EQ(stat((dir + "/credentials").c_str(), &st), 0);
    // Only the file's owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another definition for the same server and user holds none.
    const std::string other = definition(target(
        std::string(kContent) + "<transfer><destination ID=\"1\"><active>yes</active>"
                                "<objecturl>[h=ftp.example][m=ftp][u=editor][l=out]</objecturl></destination></transfer>"),
        "other.xml");
    KELD_BAM_PACK_GROUP *o = run(other, &built);
    ASSERT_NE(o, nullptr);
    // The folder part differs from the first definition, l=out against l=in, and the password is
    // found all the same, as the folder is not part of the key.
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_GET_VAL(o->jobs[0]->transfers[0].url, OBJURL_PASSWORD, 0, secret));
    EXPECT_EQ(STR_TEXT(secret), "s3cr3t-word");
    EXPECT_FALSE(CP_FS_OBJ_OBJURL_GET_VAL("[h=ftp.example][m=ftp][u=guest][l=out]", OBJURL_PASSWORD, 0, secret))
        << "another user has another key";
}

namespace bampack_test {

// A script run of the packager of url on these clips for the station.
KELDBAM_SCRIPT_RUNTIME scriptRun(const std::string &url, std::vector<uint32_t> clips)
{
    KELDBAM_SCRIPT_RUNTIME r{};
    r.clientId = kClientId;
    r.type = KELDBAM_CMD_PACKAGER;
    // The block is zero-filled, so the address copied without its terminator still ends in a zero
    // as long as it is shorter than the space left behind KELDBAM_SETUP_FIRST.
    r.setup.assign(KELDBAM_COMMAND_SETUP_SIZE, 0);
    memcpy(r.setup.data() + KELDBAM_SETUP_FIRST, url.c_str(), url.size());
    r.objects = std::move(clips);
    return r;
}

// The numbers of the caught messages without the debug lines, in order, so that a test can compare
// a run's whole sequence at once.
std::vector<uint32_t> ids()
{
    std::vector<uint32_t> out;
    for (const Heard &h : sHeard)
        if (h.id) out.push_back(h.id);
    return out;
}

// Makes one property value named "Rating"; the escape \006 is the length byte in front of the six
// letters. The caller frees the value with KELD_PROP_DATA_FREE unless it hands it to the
// packager's hook.
KELD_PROP_DATA *value(uint32_t type, const void *bytes, uint32_t size)
{
    return KELD_PROP_DATA_NEW(type, reinterpret_cast<const uint8_t *>("\006Rating"), bytes, size);
}

}  // namespace bampack_test

// The operator by the property's type: 'TEXT' and 'STRG' ignore case and
// both contain; 'UL  ' compares numbers; "not", "less" and "greater" test
// the first value only; a missing value, no values or another type fail.
TEST(BamPackCriteria, TheOperatorTestsByTheValuesType)
{
    using namespace bampack_test;
    const uint32_t kText = CP_FOURCC("TEXT"), kUl = CP_FOURCC("UL  "), kStrg = CP_FOURCC("STRG");
    const uint32_t five = 5;
    struct Case {
        const char *what;
        uint16_t op;
        std::vector<const char *> values;
        uint32_t type;
        // A std::string because the bytes may contain zeros; its size is the size given to the
        // value.
        std::string bytes;
        int32_t holds;
    };
    // The four bytes of the number in the host's order, as a value of this type holds them.
    const std::string five4(reinterpret_cast<const char *>(&five), 4);
    // STRG bytes begin with their length. The literal is split after "\x07" because the e of
    // "evening" is a hexadecimal digit and would be read into the escape. For "less" with the
    // values B and Z, "C" fails since Z is not looked at, and "a" passes because case is ignored:
    // as plain bytes "a" would come after "B".
    const Case cases[] = {
        {"TEXT contains, case ignored", KELD_BAM_PACK_OP_CONTAINS, {"NEWS"}, kText, std::string("evening news\0", 13), 1},
        {"STRG contains", KELD_BAM_PACK_OP_CONTAINS, {"x", "ning"}, kStrg, "\x07" "evening", 1},
        {"STRG not: the first value differs", KELD_BAM_PACK_OP_NOT, {"morning", "evening"}, kStrg, "\x07" "Evening", 1},
        {"STRG not: equal, case ignored", KELD_BAM_PACK_OP_NOT, {"EVENING"}, kStrg, "\x07" "evening", 0},
        {"UL less", KELD_BAM_PACK_OP_LESS, {"6"}, kUl, five4, 1},
        {"UL less, not below", KELD_BAM_PACK_OP_LESS, {"5"}, kUl, five4, 0},
        {"UL equals any", KELD_BAM_PACK_OP_EQUALS, {"1", "5"}, kUl, five4, 1},
        {"UL greater", KELD_BAM_PACK_OP_GREATER, {"4", "9"}, kUl, five4, 1},
        {"UL contains", KELD_BAM_PACK_OP_CONTAINS, {"5"}, kUl, five4, 0},
        {"less tests the first value only", KELD_BAM_PACK_OP_LESS, {"B", "Z"}, kText, std::string("C\0", 2), 0},
        {"less below B", KELD_BAM_PACK_OP_LESS, {"B", "Z"}, kText, std::string("a\0", 2), 1},
        {"a TEXT value ends within its size", KELD_BAM_PACK_OP_EQUALS, {"abc"}, kText, "abc", 1},
        {"another type", KELD_BAM_PACK_OP_EQUALS, {"5"}, CP_FOURCC("BOOL"), five4, 0},
        {"no values", KELD_BAM_PACK_OP_EQUALS, {}, kUl, five4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KELD_BAM_PACK_CRITERION k{};
        k.kind = KELD_BAM_PACK_CRITERION_PROPERTY;
        k.op = c.op;
        for (const char *v : c.values) {
            // Each value is a full 256-byte block with the length in its first byte.
            std::vector<uint8_t> b(256, 0);
            STR_C2P(v, b.data());
            k.values.push_back(b);
        }
        KELD_PROP_DATA *d = value(c.type, c.bytes.data(), uint32_t(c.bytes.size()));
        EXPECT_EQ(_KELD_BAM_PACK_CRITERION_TEST(&k, d), c.holds);
        // The value is made anew for each case and the test itself owns it.
        KELD_PROP_DATA_FREE(&d);
    }
    // The null below stands for a clip without the property. An operator that merely negated a
    // comparison would let such a clip through.
    KELD_BAM_PACK_CRITERION missing{};
    missing.op = KELD_BAM_PACK_OP_NOT;
    missing.values.push_back(std::vector<uint8_t>(256, 0));
    EXPECT_EQ(_KELD_BAM_PACK_CRITERION_TEST(&missing, nullptr), 0) << "a clip lacking the property fails even not";
}

// The naming rule: strip characters go (exactly those bytes), the name
// is cut so that the extension stays whole within 63, and characters a
// file name cannot hold are replaced.
TEST(BamPackNames, TheNamingRuleKeepsOneNameWithItsExtension)
{
    struct Case {
        std::string name, strip, extension, want;
    };
    const std::string eighty(80, 'n');
    // In the first case the strip character "C" removes the capital and leaves the small c, and
    // the slash and the colon become underscores. In the second, 63 less the 4 characters of
    // ".mov" leaves 59 of the 80. The zero byte in the third is dropped, not replaced.
    const Case cases[] = {
        {"a/b:cC", "C", "", "a_b_c"},
        {eighty, "", ".mov", std::string(59, 'n') + ".mov"},
        {std::string("te\0st", 5), "", ".xml", "test.xml"},
        {"news#1", "", "", "news-1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        uint8_t name[256], strip[64], extension[16];
        // The limits are one below each buffer's size, since the first byte holds the length.
        STR_SET_TEXT(name, c.name, 255);
        STR_SET_TEXT(strip, c.strip, 63);
        STR_SET_TEXT(extension, c.extension, 15);
        KELD_BAM_BACK_FILE_RENAME_FIX(name, strip, extension);
        EXPECT_EQ(STR_TEXT(name), c.want);
        // The first byte is the length after the rename, so this checks the limit for each case,
        // not just for the long name.
        EXPECT_LE(name[0], KELD_BAM_PACK_NAME_MAX);
    }
}

// A CSV file from a generated document: the columns of each row joined by
// the delimiter, a CR after every row (one alone for a row without
// columns); values holding the delimiter, a quote or a line end are quoted
// so that python3's csv reads them back whole. No rows: no file.
TEST_F(BamPack, ACsvFileReadsBackAsItsRows)
{
    using namespace bampack_test;
    XML_PARSER *p = XML_PARSE_INIT(TEST_PSTR("csv"), 0);
    ASSERT_NE(p, nullptr);
    // The first row ends in an empty column, the second row has none, and the third has a line end
    // inside a value: one case for each quoting and joining rule.
    const std::string doc = "<rows><row><column>Smith, John</column><column>say \"hi\"</column><column/></row>"
                            "<row/><row><column>plain</column><column>two\nlines</column></row></rows>";
    ASSERT_TRUE(XML_PARSE_DATA(p, doc.data(), uint32_t(doc.size())));
    CP_FSSPEC file{};
    const std::string path = dir + "/list.txt";
    ASSERT_EQ(FT_PATH_TO_SPEC(path.c_str(), &file, 0), 0);
    ASSERT_EQ(_KELD_BAM_PACK_JOB_METADATA_XML_TO_CSV_FILE(p, &file, TEST_PSTR(",")), 1);
    const std::vector<uint8_t> b = TEST_READ_FILE(path);
    const std::string text(b.begin(), b.end());
    // The comma and the quote force quotes around their values, and the inner quote is doubled.
    // The empty third column leaves its delimiter at the end of the row. The row without columns
    // is the second of the two CRs in a row, and the line feed stays inside its quotes.
    EXPECT_EQ(text, "\"Smith, John\",\"say \"\"hi\"\"\",\r\rplain,\"two\nlines\"\r");
    std::string rows;
    // An independent reader checks the format. Opening with newline='' keeps Python from
    // translating the line ends before the csv module sees them.
    ASSERT_EQ(MEDIA_RUN({"python3", "-c",
                                "import csv,sys\n"
                                "for r in csv.reader(open(sys.argv[1], newline=''), lineterminator='\\r'): print(r)",
                                path},
                               &rows),
              0);
    // Three columns, an empty list for the empty row, and the value with its line end intact.
    EXPECT_EQ(rows, "['Smith, John', 'say \"hi\"', '']\n[]\n['plain', 'two\\nlines']");
    XML_PARSE_KILL(p);

    XML_PARSER *none = XML_PARSE_INIT(TEST_PSTR("none"), 0);
    // The root is right but holds no row element, so the result is 0 and no empty file is left
    // behind.
    const std::string empty = "<rows><other/></rows>";
    ASSERT_TRUE(XML_PARSE_DATA(none, empty.data(), uint32_t(empty.size())));
    CP_FSSPEC other{};
    ASSERT_EQ(FT_PATH_TO_SPEC((dir + "/none.txt").c_str(), &other, 0), 0);
    EXPECT_EQ(_KELD_BAM_PACK_JOB_METADATA_XML_TO_CSV_FILE(none, &other, TEST_PSTR(",")), 0);
    EXPECT_FALSE(fs::exists(dir + "/none.txt"));
    XML_PARSE_KILL(none);
}

// A run whose clip fetch finds fewer clips than it was given ends with 52
// and a failed completion. A run whose targets test a property reads it
// once per clip; disposed while the reads are outstanding, it completes
// (failed) only after the last answer.
TEST_F(BamPack, ARunEndsOnAMissingClipAndAfterItsLastPropertyAnswer)
{
    using namespace bampack_test;
    ASSERT_NO_FATAL_FAILURE(engineUp());
    const std::string url = definition(target(kContent));
    // Clip 1 exists and 99 does not, so the fetch returns one record for two ids.
    KELDBAM_SCRIPT_RUNTIME missing = scriptRun(url, {1, 99});
    const uint32_t id = KELD_BAM_PACK_CLIPS(&missing, completion, 0);
    ASSERT_NE(id, 0u) << TEST_FILED_MESSAGES();
    // The loop has a limit, so a run that does not end fails the check below and does not hang the
    // test.
    for (int i = 0; i < 50 && sDone.empty(); i++) settle();
    ASSERT_EQ(sDone.size(), 1u);
    EXPECT_EQ(sDone[0].group, id);
    EXPECT_EQ(sDone[0].success, 0);
    // The missing clip is the one message of the run: no later step is started.
    EXPECT_EQ(ids(), (std::vector<uint32_t>{KELD_BAM_PACK_SMES_CLIPS_NOT_FOUND}));

    sDone.clear();
    sHeard.clear();
    const std::string rated = definition(
        target("<criteria><property><name>Rating</name><key>greater</key><value>2</value></property></criteria>" +
               std::string(kContent)),
        "rated.xml");
    // Both clips exist this time, so the run gets as far as reading the property for the
    // criterion.
    KELDBAM_SCRIPT_RUNTIME run = scriptRun(rated, {1, 2});
    const uint32_t group = KELD_BAM_PACK_CLIPS(&run, completion, 0);
    ASSERT_NE(group, 0u);
    // The content manager double parks the reads, so the run stops here with both of them
    // unanswered.
    for (int i = 0; i < 50 && sKept.size() < 2; i++) settle();
    ASSERT_EQ(sKept.size(), 2u) << "one read a clip";
    KELD_BAM_PACK_GROUP *g = _KELD_BAM_PACK_GROUP_FIND_BY_ID(group);
    ASSERT_NE(g, nullptr);
    // One entry for the property, with one slot per clip that holds the number of its read.
    ASSERT_EQ(g->properties.size(), 1u);
    // Taken before the disposal, because the answers further down are matched by these numbers.
    const uint32_t first = g->properties[0].slots[0].requestId, second = g->properties[0].slots[1].requestId;
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    KELD_BAM_PACK_DISPOSE(rated.c_str(), 0);
    EXPECT_TRUE(sDone.empty()) << "reads outstanding";
    const uint32_t three = 3;
    // The answer is given straight to the hook; the parked requests themselves are released in
    // TearDown. The 3 would satisfy "greater than 2", but one read is still open, so no completion
    // may come yet.
    _KELD_BAM_PACK_PROPERTY_GET_COMPLETION_HOOK(KELD_COM_PROP_VALUE, first, value(CP_FOURCC("UL  "), &three, 4), group);
    EXPECT_TRUE(sDone.empty());
    // An answer without a value ends its read just as a value does, and it is the last one.
    _KELD_BAM_PACK_PROPERTY_GET_COMPLETION_HOOK(KELD_COM_PROP_EMPTY, second, nullptr, group);
    ASSERT_EQ(sDone.size(), 1u);
    // Failed because the packager was disposed of during the run, whatever the answers said.
    EXPECT_EQ(sDone[0].success, 0);
    EXPECT_EQ(_KELD_BAM_PACK_GROUP_FIND_BY_ID(group), nullptr);
}

// The material sync delay runs between the encodings and the metadata
// (on the simulated clock), not when there were no encodings.
TEST_F(BamPack, TheMaterialSyncDelayFollowsEncodingsOnly)
{
    using namespace bampack_test;
    ASSERT_NO_FATAL_FAILURE(engineUp());
    // Two seconds, so that the test can look once in the middle of the wait and once at its end.
    gKELD_BAM_PACK_PREFS.materialSyncDelay = 2;
    for (int32_t afterEncoding : {1, 0}) {
        SCOPED_TRACE(afterEncoding);
        sDone.clear();
        sHeard.clear();
        int32_t built = 0;
        // Each round has its own definition file, and so its own packager and group.
        KELD_BAM_PACK_GROUP *g = run(definition(target(kContent), afterEncoding ? "a.xml" : "b.xml"), &built);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(built, 1);
        // Set by hand because the run is entered in its middle; without it the completion would
        // not be called.
        g->started = 1;
        // The flag says whether encodings have just been made. With 1 the call starts the timer
        // and returns; with 0 the remaining steps are done before it returns, so the checks below
        // hold with no time passed.
        _KELD_BAM_PACK_GROUP_CREATE_METADATA(g, afterEncoding);
        if (afterEncoding) {
            passSeconds(1);
            EXPECT_TRUE(ids().empty()) << "waiting";
            passSeconds(1);
        }
        // The target has neither metadata files nor transfers, so each of those steps reports that
        // it had nothing to do and the run ends as a success.
        EXPECT_EQ(ids(), (std::vector<uint32_t>{KELD_BAM_PACK_SMES_NO_MD, KELD_BAM_PACK_SMES_NO_XFER,
                                                KELD_BAM_PACK_SMES_DONE}));
        ASSERT_EQ(sDone.size(), 1u);
        EXPECT_EQ(sDone[0].success, 1);
    }
}


namespace bampack_test {

// What a metadata job delivered, copied out as plain text for the checks.
struct Filled {
    uint32_t request;
    int32_t success;
    std::string document, fileName;
};
std::vector<Filled> sFilled;
// Completion of a metadata job. It copies the tree and the file name during the call and keeps no
// pointer into the result; a result without a tree gives an empty document.
void filled(uint32_t request, const KELD_BAM_PACK_MD_RESULT *r, int32_t success, uintptr_t)
{
    std::string doc;
    // Starts at the first node of the tree, which may be an instruction such as the "xml" one, and
    // then moves along its siblings to the first element, the root.
    XML_NODE *root = r->tree ? XML_NAVIGATE_GET_ELEMENT(r->tree, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr)
                             : nullptr;
    while (root && root->kind != XML_K_ELEMENT) root = root->next;
    void *text = nullptr;
    if (root && XML_NAVIGATE_COPY(r->tree, root, &text)) {
        doc.assign(static_cast<const char *>(text), MEM_GET_SIZE_PTR(text));
        MEM_DISPOSE_PTR(&text);
    }
    sFilled.push_back({request, success, doc, STR_TEXT(r->fileName)});
}

// A descriptor with just what a template needs: the kind, the extension with its dot, and the
// text. The cast is there because the field is a plain char pointer; it points at a string
// literal, which must not be written to or freed.
KELD_BAM_PACK_MD_DESC template_(const char *content)
{
    KELD_BAM_PACK_MD_DESC d{};
    d.kind = KELD_BAM_PACK_MD_XML;
    STR_C2P(".xml", d.extension);
    d.content = const_cast<char *>(content);
    return d;
}

}  // namespace bampack_test

// Metadata jobs run one at a time: a job waiting for its property read
// and aborted then is dropped without completion when the answer comes,
// and the next job fills its template; a failed read counts as a value
// the clip lacks, so the job still completes.
TEST_F(BamPack, MetadataJobsRunOneAtATimeAndOutliveAFailedRead)
{
    using namespace bampack_test;
    ASSERT_NO_FATAL_FAILURE(engineUp());
    ASSERT_EQ(KELD_BAM_PACK_MD_INIT(), 1);
    sFilled.clear();
    // Two parts are filled in: the clip's name, known from the record, and a property that has to
    // be read from the content manager. The isNull part names the text to use for a clip without
    // the property.
    const KELD_BAM_PACK_MD_DESC asks = template_("<c n=\"%name%\">%property 'Approved::no,yes', isNull('none')%</c>");
    const KELD_BAM_PACK_MD_DESC plain = template_("<c>%name%</c>");
    // The second argument is the clip, 1 for "First" and 2 for "Second". The first job waits for
    // its read, so the second one stays in the queue although it needs no read.
    const uint32_t first = KELD_BAM_PACK_MD_ADD(0, 1, &asks, filled, 0, 0, 0);
    const uint32_t second = KELD_BAM_PACK_MD_ADD(0, 2, &plain, filled, 0, 0, 0);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    for (int i = 0; i < 50 && sKept.empty(); i++) settle();
    ASSERT_EQ(sKept.size(), 1u) << "the first job's read";
    // Aborted while its read is open: the job cannot go at once, since the answer is still to
    // come.
    KELD_BAM_PACK_MD_ABORT(first);
    // Takes the oldest parked request out of sKept before replying to it, so that TearDown does
    // not release it a second time. The reply carries no data.
    const auto failRead = [] {
        KELDACM_IMC_MSG *m = sKept.front();
        sKept.erase(sKept.begin());
        KELDACM_IMC_REPLY(m, 64, nullptr, 0, 0);
    };
    failRead();
    for (int i = 0; i < 50 && sFilled.empty(); i++) settle();
    // One completion for two jobs, and its number is the second job's, so the aborted job was
    // dropped without a call.
    ASSERT_EQ(sFilled.size(), 1u);
    EXPECT_EQ(sFilled[0].request, second);
    EXPECT_EQ(sFilled[0].success, 1);
    EXPECT_TRUE(has(sFilled[0].document, "<c>Second</c>")) << sFilled[0].document;
    // The file is named after the clip, with the descriptor's extension.
    EXPECT_EQ(sFilled[0].fileName, "Second.xml");

    // The same template again, this time not aborted, to see what a failed read does to a job that
    // goes on.
    const uint32_t third = KELD_BAM_PACK_MD_ADD(0, 1, &asks, filled, 0, 0, 0);
    for (int i = 0; i < 50 && sKept.empty(); i++) settle();
    ASSERT_EQ(sKept.size(), 1u);
    failRead();
    for (int i = 0; i < 50 && sFilled.size() < 2; i++) settle();
    ASSERT_EQ(sFilled.size(), 2u);
    EXPECT_EQ(sFilled[1].request, third);
    EXPECT_EQ(sFilled[1].success, 1);
    // The name is filled in although the read failed, so the failure touches only the property's
    // part; that part gets the text of isNull.
    EXPECT_TRUE(has(sFilled[1].document, "n=\"First\"")) << sFilled[1].document;
    EXPECT_TRUE(has(sFilled[1].document, ">none<")) << sFilled[1].document;
}
