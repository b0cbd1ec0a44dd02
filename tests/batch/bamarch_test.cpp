// The archive jobs of a script run: the selection and the archived names
// on their own; then runs of this process against a real server (keld with
// the content, event, access and resource bits) that holds the clips,
// materials, containers and archive servers, with real files in temporary
// folders, shell scripts, stub tools of the backup product behind its
// ".tina.sh", locally and through an sshd the test starts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/clmsess.h"
#include "app/ftm_fixture.h"
#include "app/ftmglue.h"
#include "app/ftmhand.h"
#include "app/ftmxfer.h"
#include "app/matspec.h"
#include "app/sysmess.h"
#include "batch/bamarch.h"
#include "batch/bamexec.h"
#include "batch/batch.h"
#include "app/bamtrig.h"
#include "content/clipres.h"
#include "content/comids.h"
#include "content/container.h"
#include "content/content.h"
#include "content/content_server.h"
#include "content/dirsetup.h"
#include "content/extid.h"
#include "content/thingprop.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/objurl.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "platform/wallclock.h"

#include "bam_fixture.h"

namespace bamarch_test {

constexpr uint32_t kCLIP = CP_FOURCC("CLIP"), kCOME = CP_FOURCC("COME"), kMEDI = CP_FOURCC("MEDI"),
                   kMCON = CP_FOURCC("MCON"), kTHID = CP_FOURCC("THID"), kSERV = CP_FOURCC("SERV");
enum : uint32_t {
    fName = CP_FOURCC("NAME"), fClip = CP_FOURCC("CLIP"), fMaterial = CP_FOURCC("MEDI"), fComponent = CP_FOURCC("COMP"),
    fStatus = CP_FOURCC("MSTA"), fKind = CP_FOURCC("KIND"), fFile = CP_FOURCC("FNAM"), fContainer = CP_FOURCC("MCON"),
    fFlavour = CP_FOURCC("FLAV"), fFlag = CP_FOURCC("FLAG"), fData = CP_FOURCC("DATA"), fThing = CP_FOURCC("ID  "),
    fService = CP_FOURCC("SERV"), fNumber = CP_FOURCC("NUMB"),
};
constexpr uint32_t kClipKind = CP_FOURCC("clip");

std::vector<uint8_t> setupFor(std::initializer_list<std::pair<uint32_t, uint32_t>> words = {},
                              std::initializer_list<uint32_t> flags = {})
{
    std::vector<uint8_t> s(KELDBAM_COMMAND_SETUP_SIZE, 0);
    for (const auto &[at, v] : words) CORE_PUT_BE32(&s[at], v);
    for (uint32_t at : flags) s[at] = 1;
    return s;
}

// Settings that take every container and flavour, with further flags.
std::vector<uint8_t> every(std::initializer_list<std::pair<uint32_t, uint32_t>> words,
                           std::initializer_list<uint32_t> flags = {})
{
    std::vector<uint8_t> s = setupFor(words, flags);
    s[KELDBAM_ARCH_ALL_CONTAINERS] = s[KELDBAM_ARCH_ALL_FLAVOURS] = 1;
    return s;
}

std::string hex8(uint32_t v)
{
    char b[16];
    snprintf(b, sizeof b, "%08X", v);
    return b;
}

std::string readAll(const std::string &path)
{
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void writeFile(const std::string &path, const std::string &content, mode_t mode = 0644)
{
    std::ofstream(path) << content;
    chmod(path.c_str(), mode);
}
bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}


// Which materials each command type takes, by kind, status and flags.
TEST(ArchiveSelection, EachTypeTakesItsKindsStatusesAndFlags)
{
    using S = std::vector<uint8_t>;
    const S all = setupFor({}, {KELDBAM_ARCH_ALL_CONTAINERS, KELDBAM_ARCH_ALL_FLAVOURS});
    const S cleanFiles = every({}, {KELDBAM_ARCH_CLEAN_FILES});
    const S cleanBoth = setupFor({}, {KELDBAM_ARCH_ALL_CONTAINERS, KELDBAM_ARCH_ALL_FLAVOURS, KELDBAM_ARCH_CLEAN_FILES,
                                      KELDBAM_ARCH_CLEAN_STORAGE, KELDBAM_ARCH_SKIP_OFFLINE});
    const S skipMarked = every({}, {KELDBAM_ARCH_SKIP_FLAGGED});
    const S listedOnly = setupFor({{KELDBAM_ARCH_CONTAINER_COUNT, 2}, {KELDBAM_ARCH_CONTAINERS, 7},
                                   {KELDBAM_ARCH_CONTAINERS + 4, 9}, {KELDBAM_ARCH_FLAVOUR_COUNT, 1},
                                   {KELDBAM_ARCH_FLAVOURS, 5}});
    const S emptyLists = setupFor();
    const uint32_t F = KELD_MATERIAL_KIND_FILE, X = KELD_MATERIAL_KIND_STORAGE, R = KELDCOM_MSTA_READY,
                   O = KELDCOM_MSTA_OFFLINE;
    const struct {
        uint32_t type;
        const S *setup;
        uint32_t kind, flags, status, container, flavour;
        int32_t taken;
    } cases[] = {
        {KELDBAM_CMD_ARCHIVE, &all, F, 0, R, 7, 5, 1},
        {KELDBAM_CMD_ARCHIVE, &all, F, 0, O, 7, 5, 0},        // archive and flush want ready
        {KELDBAM_CMD_FLUSH, &all, F, 0, R, 7, 5, 1},
        {KELDBAM_CMD_RESTORE, &all, F, 0, R, 7, 5, 0},        // restore wants off-line
        {KELDBAM_CMD_RESTORE, &all, F, 0, O, 7, 5, 1},
        {KELDBAM_CMD_ARCHIVE, &all, X, 0, R, 7, 5, 0},        // files only
        {KELDBAM_CMD_ARCHIVE, &all, F, 0x200, R, 7, 5, 0},
        {KELDBAM_CMD_ARCHIVE, &all, F, 0x2, R, 7, 5, 0},      // bit 1 for every type
        {KELDBAM_CMD_CLEANUP, &cleanBoth, F, 0x2, R, 7, 5, 0},
        {KELDBAM_CMD_ARCHIVE, &all, F, 0x1, R, 7, 5, 1},      // bit 0 only with setting 380
        {KELDBAM_CMD_ARCHIVE, &skipMarked, F, 0x1, R, 7, 5, 0},
        {KELDBAM_CMD_DELETE_ARCHIVED, &all, F, 0, O, 7, 5, 1},
        {KELDBAM_CMD_DELETE_ARCHIVED, &cleanBoth, F, 0, O, 7, 5, 0},   // 1198 leaves off-line ones
        {KELDBAM_CMD_DELETE_ARCHIVED, &all, F, 0x200, R, 7, 5, 0},
        {KELDBAM_CMD_CLEANUP, &all, F, 0, R, 7, 5, 0},        // kind 1 needs 1196
        {KELDBAM_CMD_CLEANUP, &cleanFiles, F, 0x200, 6, 7, 5, 1},   // any status, 0x200 allowed
        {KELDBAM_CMD_CLEANUP, &cleanFiles, X, 0, R, 7, 5, 0},
        {KELDBAM_CMD_CLEANUP, &cleanBoth, X, 0, R, 7, 5, 1},
        {KELDBAM_CMD_CLEANUP, &cleanBoth, F, 0, O, 7, 5, 0},
        {KELDBAM_CMD_ARCHIVE, &listedOnly, F, 0, R, 9, 5, 1},
        {KELDBAM_CMD_ARCHIVE, &listedOnly, F, 0, R, 8, 5, 0},   // container not listed
        {KELDBAM_CMD_ARCHIVE, &listedOnly, F, 0, R, 7, 6, 0},   // flavour not listed
        {KELDBAM_CMD_ARCHIVE, &emptyLists, F, 0, R, 0, 0, 0},   // an empty list admits nothing
        {30, &all, F, 0, R, 7, 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " kind " << c.kind << " flags " << c.flags
                                        << " status " << c.status << " container " << c.container);
        EXPECT_EQ(_KELDBAM_ARCHIVE_SELECTS(c.type, *c.setup, c.kind, c.flags, c.status, c.container, c.flavour),
                  c.taken);
    }
    // A list count above 100 reads 100 entries, never past the list (into
    // the flavour list that follows it).
    S big = setupFor(
        {{KELDBAM_ARCH_CONTAINER_COUNT, 5000}, {KELDBAM_ARCH_FLAVOUR_COUNT, 1}, {KELDBAM_ARCH_FLAVOURS, 45}});
    CORE_PUT_BE32(&big[KELDBAM_ARCH_CONTAINERS + 4 * 99], 44);
    EXPECT_EQ(_KELDBAM_ARCHIVE_SELECTS(KELDBAM_CMD_ARCHIVE, big, F, 0, R, 44, 45), 1);
    EXPECT_EQ(_KELDBAM_ARCHIVE_SELECTS(KELDBAM_CMD_ARCHIVE, big, F, 0, R, 45, 45), 0);
    EXPECT_EQ(KELDBAM_ARCHIVE_IS_JOB(KELDBAM_CMD_CLEANUP, setupFor({{KELDBAM_ARCH_MARK, KELDBAM_ARCH_MARK_VALUE}})), 1);
    EXPECT_EQ(KELDBAM_ARCHIVE_IS_JOB(KELDBAM_CMD_CLEANUP, setupFor()), 0);
    EXPECT_EQ(KELDBAM_ARCHIVE_IS_JOB(KELDBAM_CMD_FLUSH, setupFor()), 1);
}

TEST(ArchiveSelection, ArchivedNamesKeepTheirExtensionWithinSixtyThreeCharacters)
{
    uint8_t n[256];
    const std::string longName = std::string(66, 'a') + ".mov";   // 70 characters
    STR_C2P(longName.c_str(), n);
    const std::string got = _KELDBAM_ARCHIVE_NAME(0x1A2B, n, 1);
    EXPECT_EQ(got, "00001A2B-" + std::string(50, 'a') + ".mov");
    EXPECT_EQ(got.size(), 63u);
    EXPECT_EQ(_KELDBAM_ARCHIVE_NAME(0x1A2B, n, 0), std::string(59, 'a') + ".mov");
    STR_C2P(std::string(70, 'b').c_str(), n);
    EXPECT_EQ(_KELDBAM_ARCHIVE_NAME(1, n, 1), "00000001-" + std::string(54, 'b'));
    STR_C2P("short.wav", n);
    EXPECT_EQ(_KELDBAM_ARCHIVE_NAME(0xABCDEF12, n, 1), "ABCDEF12-short.wav");
    for (const char *bad : {"", "..", "a/b.mov", "."}) {
        STR_C2P(bad, n);
        EXPECT_EQ(_KELDBAM_ARCHIVE_NAME(1, n, 1), "") << bad;
    }
}


// Debug lines of this process: "[ARCH] text|info|code".
std::vector<std::string> gLines;
int32_t catchLines(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDACM_SYSMESS_REQUEST || size != sizeof(KELDACM_SYS_MESS)) return 0;
    KELDACM_SYS_MESS m;
    memcpy(&m, data, sizeof m);
    KELD_ACM_SYS_MESS_SWIXEL(&m);
    gLines.push_back(STR_TEXT(m.text) + "|" + STR_TEXT(m.detail) + "|" + std::to_string(int32_t(m.code)));
    return 1;
}

struct Archive : ContentServer {
    KELDBAM_SCRIPT_RUNTIME run{};
    std::string media, store;      // the material folder and the archive folder
    uint32_t container = 0;
    int64_t clock = 0;
    std::function<void()> onListed;   // once, when a backup-product operation is first listed
    bool ftm = false;                 // the file transfer manager runs here

    // One server, with the batch engine too, for every suite of this file
    // (the tests' rows never meet: each makes its own); started by the first
    // suite, stopped when the program ends.
    static inline std::string sDir;
    static inline uint16_t sPort = 0;
    static inline pid_t sServer = -1;
    static void SetUpTestSuite()
    {
        if (sServer > 0) return;
        sDir = TEST_TEMP_DIR("archserver");
        sPort = KELD_TEST_FREE_PORT();
        KELD_TEST_WRITE_SETUP(sDir + "/server", sPort);
        sServer = KELD_TEST_START_SERVER(sDir + "/server", sDir + "/server.err", {"--mask", "0x75"}, sPort);
    }
    static void stopServer()
    {
        KELD_TEST_STOP(sServer);
        sServer = -1;
    }
    static std::string sharedServerLog() { return readAll(sDir + "/server.err"); }
    void SetUp() override
    {
        ASSERT_GT(sServer, 0) << "the server does not listen";
        dir = TEST_TEMP_DIR("arch");
        port = sPort;
        settings = dir + "/station";
        ASSERT_NO_FATAL_FAILURE(workstationUp(settings));
        ASSERT_TRUE(logOn("Administrator", KELD_TEST_ADMIN_PASSWORD(sDir + "/server"))) << TEST_FILED_MESSAGES();
        KELD_CONTENT_REGISTER();
        KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
        if (!ctx->conn[KELDACM_CONN_EVENT]) ctx->conn[KELDACM_CONN_EVENT] = gKELDACM_CLIENT;
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, catchLines, 0, 0, 0, 0, 0);
        gLines.clear();
        media = dir + "/Media Files";
        store = dir + "/store";
        mkdir(media.c_str(), 0755);
        mkdir(store.c_str(), 0755);
        container = folderContainer("Media", media);
        clock = int64_t(time(nullptr));
        PLAT_WALLCLOCK_FIX(1, clock, 0, 0);
    }
    void TearDown() override
    {
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        if (ftm) KELD_FTM_KILL();
        gKELD_APPL_BATCH = {};
        _KELDBAM_ARCHIVE_RESET();
        std::erase(gKELD_BAM_SCRIPTs, &run);
        _KELDCOM_EXTID_RESET();
        ContentServer::TearDown();
    }
    static uint32_t put(uint32_t base, uint32_t table, std::initializer_list<RowField> fields)
    {
        return putRow(gKELDACM_CLIENT, base, table, fields);
    }
    // A folder container (kind 3) on a folder of this machine.
    static uint32_t folderContainer(const char *name, const std::string &path)
    {
        CP_FSSPEC folder{};
        EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &folder, 1), 0);
        std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        const uint32_t one = 1;
        memcpy(setup.data() + DIR_SERVER_SETUP_KIND, &one, 4);
        EXPECT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, reinterpret_cast<char *>(&setup[DIR_SERVER_SETUP_FOLDER]), 0));
        return put(KELD_COM_BASE_ID, kMCON,
                   {{fName, 0, name}, {fKind, uint32_t(KELDCOM_CONTAINER_KIND_FOLDER)}, {fData, 0, nullptr, setup}});
    }
    // A material file of a status in the media folder, on a new clip's list
    // (or the clip given); its id.
    uint32_t material(uint32_t clip, const std::string &file, uint32_t status, bool onDisk = true, uint32_t in = 0)
    {
        if (onDisk) writeFile(media + "/" + file, "frames of " + file);
        const uint32_t m = put(KELD_COM_BASE_ID, kMEDI,
                               {{fName, 0, "m"}, {fKind, KELD_MATERIAL_KIND_FILE}, {fStatus, status},
                                {fFile, 0, file.c_str()}, {fContainer, in ? in : container}, {fFlavour, 5}});
        put(KELD_COM_BASE_ID, kCOME, {{fClip, clip}, {fMaterial, m}, {fComponent, 1}});
        return m;
    }
    uint32_t clip(const char *name) { return put(KELD_COM_BASE_ID, kCLIP, {{fName, 0, name}}); }
    // An archive server: DATA big-endian with its type and the fields given.
    static uint32_t server(uint16_t type, const std::vector<std::pair<uint32_t, std::string>> &texts,
                    const std::vector<uint32_t> &flags = {})
    {
        std::vector<uint8_t> data(2564, 0);
        CORE_PUT_BE16(&data[0], 3);
        CORE_PUT_BE16(&data[KELDBAM_ARCHD_TYPE], type);
        for (const auto &[at, t] : texts) {
            data[at] = uint8_t(t.size());
            memcpy(&data[at + 1], t.data(), t.size());
        }
        for (uint32_t at : flags) data[at] = 1;
        return put(KELD_EVM_BASE_ID, kSERV, {{fName, 0, "Vault"}, {fData, 0, nullptr, data}});
    }
    // The material's status on the server.
    static uint32_t status(uint32_t m)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kMEDI, gKELDACM_CLIENT, m, NTM_CURS_F_RAW);
        uint32_t s = 0;
        if (c && NTM_CURS_RECORD_COUNT(c, 0)) NTM_CURS_FIELD_GET(c, 0, fStatus, 0, &s, 4);
        else s = 0xFFFFFFFF;   // no record
        if (c) NTM_CURS_DISPOSE(&c);
        return s;
    }
    // Whether the material is registered as archived on the server.
    static bool archived(uint32_t m, uint32_t serverId)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, kTHID, gKELDACM_CLIENT, NTM_CURS_F_RAW);
        bool found = false;
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint32_t thing = 0, service = 0, number = 0;
            NTM_CURS_FIELD_GET(c, 0, fThing, i, &thing, 4);
            NTM_CURS_FIELD_GET(c, 0, fService, i, &service, 4);
            NTM_CURS_FIELD_GET(c, 0, fNumber, i, &number, 4);
            found = found || (thing == m && service == serverId && number == m);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return found;
    }
    // The command on the clips, run to its end: 1 done, 2 failed (its text in *failure).
    int32_t execute(uint32_t type, const std::vector<uint8_t> &setup, std::vector<uint32_t> clips,
                    std::string *failure = nullptr)
    {
        std::erase(gKELD_BAM_SCRIPTs, &run);
        run.runtimeId = ++gKELD_BAM_SCRIPTS_IDs;
        run.objectKind = kClipKind;
        run.objects = clips;
        run.type = type;
        run.setup = setup;
        run.done = run.stop = 0;
        gKELD_BAM_SCRIPTs.push_back(&run);
        gLines.clear();
        EXPECT_EQ(KELDBAM_ARCHIVE_SCRIPTCMD(&run), 1);
        const bool ended = pump([this] {
            // The backup product's settling delays pass on the fixed clock.
            if (!gKELDBAM_ARCHJOBS.empty()) {
                if (onListed) {
                    const std::function<void()> once = std::move(onListed);
                    onListed = nullptr;
                    once();
                }
                PLAT_WALLCLOCK_FIX(1, clock += 1, 0, 0);
            }
            if (ftm) {
                FTM_IDLE();
                CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
                if (gFTM && gFTM->base) _NTM_JOB_IDLE_ALL(gFTM->base);
            }
            return run.done || run.stop;
        }, 20);
        EXPECT_TRUE(ended) << lines();
        // The keys' and the archive date's writes reach the server.
        EXPECT_TRUE(pump([] { return _KELDCOM_EXTID_COUNT() == 0 && _KELD_COM_PROP_JOB_COUNT() == 0; }, 10));
        if (failure) {
            uint8_t n[64];
            STR_C2P("_KELDLastErrorMessage_", n);
            const char *t = _KELD_BAM_SCRIPT_GET_VAR(&run, 1, 0, n, nullptr);
            *failure = t ? t : "";
        }
        return run.stop ? KELDBAM_CMD_FAILED : run.done ? KELDBAM_CMD_DONE : 0;
    }
    // Whether the clip carries an archive date ('ARDA'), read from the server.
    bool dated(uint32_t clipId)
    {
        static int32_t heard;
        heard = -1;
        const uint32_t job = KELD_COM_PROP_GET_EXT(clipId, kClipKind, CP_FOURCC("ARDA"), nullptr, 0,
                                                   [](int32_t status, uint32_t, KELD_PROP_DATA *value, uint32_t) {
                                                       heard = status;
                                                       KELD_COM_PROP_DATA_DISPOSE(&value);
                                                   },
                                                   0, 0);
        EXPECT_NE(job, 0u);
        EXPECT_TRUE(pump([] { return heard >= 0; }, 10));
        return heard == KELD_COM_PROP_VALUE;
    }
    static std::string lines()
    {
        std::string out;
        for (const std::string &l : gLines) out += l + "\n";
        return out;
    }
    static bool logged(const std::string &prefix)
    {
        for (const std::string &l : gLines)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
};


// Type 1, direct: a copy leaves the material ready and registers it; with
// 379 the file moves and the material goes off-line; a restore with 379
// brings it back, removes the archived copy and the key; a flush of a
// material not archived leaves its file, of one archived deletes it; a
// delete removes the archived copy and the key.
TEST_F(Archive, FileSystemArchiveRestoreAndFlush)
{
    const uint32_t vault = server(KELDBAM_ARCHIVE_FS, {{KELDBAM_ARCHD_FOLDER, store}});
    const uint32_t c1 = clip("Evening"), c2 = clip("Morning");
    // The longest name a material holds: with the id and "-" it is cut to 63.
    const std::string longName = std::string(59, 'x') + ".mov";
    const uint32_t copied = material(c1, longName, KELDCOM_MSTA_READY);
    const uint32_t moved = material(c2, "moved.mov", KELDCOM_MSTA_READY);
    const std::string copyName = store + "/" + hex8(copied) + "-" + std::string(50, 'x') + ".mov";
    const std::string movedName = store + "/" + hex8(moved) + "-moved.mov";

    ASSERT_EQ(execute(KELDBAM_CMD_ARCHIVE, every({{KELDBAM_ARCH_SERVER, vault}}), {c1}), KELDBAM_CMD_DONE)
        << lines();
    EXPECT_EQ(readAll(copyName), "frames of " + longName);
    EXPECT_TRUE(exists(media + "/" + longName));
    EXPECT_EQ(status(copied), KELDCOM_MSTA_READY);
    EXPECT_TRUE(archived(copied, vault));
    EXPECT_TRUE(logged("[ARCH] Found 1 files to process|"));

    const std::vector<uint8_t> remove = every({{KELDBAM_ARCH_SERVER, vault}}, {KELDBAM_ARCH_REMOVE_SOURCE});
    ASSERT_EQ(execute(KELDBAM_CMD_ARCHIVE, remove, {c2}), KELDBAM_CMD_DONE) << lines();
    EXPECT_EQ(readAll(movedName), "frames of moved.mov");
    EXPECT_FALSE(exists(media + "/moved.mov"));
    EXPECT_EQ(status(moved), KELDCOM_MSTA_OFFLINE);
    EXPECT_TRUE(archived(moved, vault));

    ASSERT_EQ(execute(KELDBAM_CMD_RESTORE, remove, {c2}), KELDBAM_CMD_DONE) << lines();
    EXPECT_EQ(readAll(media + "/moved.mov"), "frames of moved.mov");
    EXPECT_FALSE(exists(movedName));
    EXPECT_EQ(status(moved), KELDCOM_MSTA_READY);
    EXPECT_FALSE(archived(moved, vault));

    // c2's material is no longer archived: the flush leaves it.
    ASSERT_EQ(execute(KELDBAM_CMD_FLUSH, every({{KELDBAM_ARCH_SERVER, vault}}), {c2}), KELDBAM_CMD_DONE)
        << lines();
    EXPECT_TRUE(logged("[ARCH] Material not archived|moved.mov|1")) << lines();
    EXPECT_TRUE(exists(media + "/moved.mov"));
    EXPECT_EQ(status(moved), KELDCOM_MSTA_READY);

    // c1's copy is archived: the flush deletes the file and takes the material off-line.
    ASSERT_EQ(execute(KELDBAM_CMD_FLUSH, every({{KELDBAM_ARCH_SERVER, vault}}), {c1}), KELDBAM_CMD_DONE)
        << lines();
    EXPECT_FALSE(exists(media + "/" + longName));
    EXPECT_EQ(status(copied), KELDCOM_MSTA_OFFLINE);

    // Deleted from the archive: the copy and the key go, the record stays as it is.
    ASSERT_EQ(execute(KELDBAM_CMD_DELETE_ARCHIVED, every({{KELDBAM_ARCH_SERVER, vault}}), {c1}), KELDBAM_CMD_DONE)
        << lines();
    EXPECT_FALSE(exists(copyName));
    EXPECT_FALSE(archived(copied, vault));
    EXPECT_EQ(status(copied), KELDCOM_MSTA_OFFLINE);
}

// Every file of a clip is handled and the clip dated; the first failing
// file fails the command with its name; a missing server fails at once; a
// server of an unknown type fails the file; a clip with nothing archived
// gets no date.
TEST_F(Archive, FailuresAnUnknownTypeAndTheArchiveDate)
{
    const uint32_t vault = server(KELDBAM_ARCHIVE_FS, {{KELDBAM_ARCHD_FOLDER, store}});
    const uint32_t c = clip("Three");
    material(c, "one.mov", KELDCOM_MSTA_READY);
    material(c, "two.mov", KELDCOM_MSTA_READY);
    ASSERT_EQ(execute(KELDBAM_CMD_ARCHIVE, every({{KELDBAM_ARCH_SERVER, vault}}), {c}), KELDBAM_CMD_DONE);
    uint32_t handled = 0;
    for (const std::string &l : gLines) handled += l.rfind("[ARCH] Archiving material file|", 0) == 0;
    EXPECT_EQ(handled, 2u);
    EXPECT_TRUE(dated(c));

    const uint32_t lost = clip("Lost");
    material(lost, "gone.mov", KELDCOM_MSTA_READY, false);
    std::string failure;
    EXPECT_EQ(execute(KELDBAM_CMD_ARCHIVE, every({{KELDBAM_ARCH_SERVER, vault}}), {lost}, &failure),
              KELDBAM_CMD_FAILED);
    EXPECT_EQ(failure, "Material file failed: gone.mov");
    EXPECT_TRUE(logged("[ARCH] Material file not found|gone.mov|1"));

    EXPECT_EQ(execute(KELDBAM_CMD_ARCHIVE, every({{KELDBAM_ARCH_SERVER, 9999}}), {c}, &failure),
              KELDBAM_CMD_FAILED);
    EXPECT_EQ(failure, "Server not found");

    const uint32_t odd = server(4, {});
    EXPECT_EQ(execute(KELDBAM_CMD_ARCHIVE, every({{KELDBAM_ARCH_SERVER, odd}}), {c}, &failure),
              KELDBAM_CMD_FAILED);
    EXPECT_TRUE(std::any_of(gLines.begin(), gLines.end(), [](const std::string &l) {
        return l.rfind("[ARCH] Unsupported archive type|", 0) == 0 && l.ends_with(".mov|4");
    })) << lines();

    // An empty container list admits nothing: the clip is done without a file.
    EXPECT_EQ(execute(KELDBAM_CMD_ARCHIVE, setupFor({{KELDBAM_ARCH_SERVER, vault}}), {c}), KELDBAM_CMD_DONE);
    EXPECT_TRUE(logged("[ARCH] No suitable material files found||1"));
    // A clip with nothing archived gets no archive date.
    const uint32_t none = clip("Nothing");
    material(none, "offline.mov", KELDCOM_MSTA_OFFLINE);
    EXPECT_EQ(execute(KELDBAM_CMD_ARCHIVE, every({{KELDBAM_ARCH_SERVER, vault}}), {none}), KELDBAM_CMD_DONE);
    EXPECT_FALSE(dated(none));
}

// Method 3: the file transfer manager of this process copies the file into
// the archive folder under its own name, and the job hears the end.
TEST_F(Archive, TheFileTransferManagerCopiesWithMethodThree)
{
    PLAT_WALLCLOCK_FIX(0, 0, 0, 0);   // the manager's timers run on the real clock
    FTM_TEST_WRITE_SETTINGS(settings, 0);
    const std::string roots = media + "\n" + store + "\n";
    TEST_WRITE_FILE(settings + "/FTM Roots", std::vector<uint8_t>(roots.begin(), roots.end()));
    _FTM_TRANSFER_REGISTER();
    _FTM_HANDLERS_REGISTER();
    KELD_FTM_INIT();
    ASSERT_EQ(gKELD_FTM_INITIALIZED, 1) << TEST_FILED_MESSAGES();
    ftm = true;
    ASSERT_TRUE(FTM_TEST_PUMP([] { return FTM_TEST_READY(); }, 10, true));
    const uint32_t vault = server(KELDBAM_ARCHIVE_FS, {{KELDBAM_ARCHD_FOLDER, store}});
    const uint32_t c = clip("Transfer");
    const uint32_t m = material(c, "sent.mov", KELDCOM_MSTA_READY);
    ASSERT_EQ(execute(KELDBAM_CMD_ARCHIVE, every({{KELDBAM_ARCH_SERVER, vault}, {KELDBAM_ARCH_METHOD, 3}}), {c}),
              KELDBAM_CMD_DONE)
        << lines();
    EXPECT_EQ(readAll(store + "/sent.mov"), "frames of sent.mov");
    EXPECT_TRUE(archived(m, vault));
}

// Cleanup ('ARCH' on type 10): a material without a container loses its
// record and no file is touched; one with its file loses both.
TEST_F(Archive, CleanupDeletesFilesAndRecords)
{
    const uint32_t c = clip("Old");
    const uint32_t kept = material(c, "kept.mov", KELDCOM_MSTA_READY);
    put(KELD_COM_BASE_ID, kMEDI, {{fName, 0, "x"}});   // an unrelated record stays
    const uint32_t bare = put(KELD_COM_BASE_ID, kMEDI, {{fName, 0, "bare"}, {fKind, KELD_MATERIAL_KIND_FILE},
                                                         {fStatus, KELDCOM_MSTA_READY}, {fFile, 0, "bare.mov"}});
    put(KELD_COM_BASE_ID, kCOME, {{fClip, c}, {fMaterial, bare}, {fComponent, 2}});
    writeFile(media + "/bare.mov", "not ours");
    const std::vector<uint8_t> s = every({{KELDBAM_ARCH_MARK, KELDBAM_ARCH_MARK_VALUE}}, {KELDBAM_ARCH_CLEAN_FILES});
    // The container list holds 0 for the material without one.
    ASSERT_EQ(execute(KELDBAM_CMD_CLEANUP, s, {c}), KELDBAM_CMD_DONE) << lines();
    EXPECT_EQ(status(kept), 0xFFFFFFFFu);
    EXPECT_EQ(status(bare), 0xFFFFFFFFu);
    EXPECT_FALSE(exists(media + "/kept.mov"));
    EXPECT_TRUE(exists(media + "/bare.mov"));
}

// Type 5: the scripts hear the file only through their environment; a name
// built to break out of a quoted assignment stays a value; a restore with
// 379 runs the restore script and then the delete script; a script that
// exits 1 fails the file.
TEST_F(Archive, ShellScriptsGetTheFileInTheirEnvironment)
{
    // The script text calls a script file: what it reads reaches it only through the environment.
    const std::string record = dir + "/calls", recorder = dir + "/rec.sh";
    writeFile(recorder, "printf '%s|%s|%s|%s|%s|%s\\n' \"$1\" \"$KELDARCH_PATH\" \"$KELDARCH_MATE_NAME\" "
                        "\"$KELDARCH_MATE_ID\" \"$KELDARCH_CONT_NAME\" \"$KELDARCH_CONT_ID\" >> '" + record + "'\n");
    const std::string script = "sh '" + recorder + "'";
    ASSERT_LT(script.size() + 10, 100u) << "the script fields hold 99 characters";
    const std::string bad = "\"; touch x; \"";
    const uint32_t vault = server(KELDBAM_ARCHIVE_SHELL, {{KELDBAM_ARCHD_ARCHIVE_SCRIPT, script + " archive"},
                                                          {KELDBAM_ARCHD_RESTORE_SCRIPT, script + " restore"},
                                                          {KELDBAM_ARCHD_DELETE_SCRIPT,
                                                           "echo deleted >> '" + record + "'"}});
    const uint32_t c = clip("Shell");
    const uint32_t m = material(c, bad, KELDCOM_MSTA_READY);
    ASSERT_FALSE(exists("x"));
    ASSERT_EQ(execute(KELDBAM_CMD_ARCHIVE, every({{KELDBAM_ARCH_SERVER, vault}}), {c}), KELDBAM_CMD_DONE)
        << lines();
    const std::string ids = "0x" + hex8(m) + "|Media|0x" + hex8(container);
    EXPECT_EQ(readAll(record), "archive|" + media + "/" + bad + "|" + bad + "|" + ids + "\n");
    EXPECT_FALSE(exists("x"));
    EXPECT_FALSE(exists(media + "/x"));
    EXPECT_TRUE(archived(m, vault));
    EXPECT_EQ(status(m), KELDCOM_MSTA_READY);

    // Off-line (as a flush would leave it), then restored with 379.
    putRow(gKELDACM_CLIENT, KELD_COM_BASE_ID, kMEDI, {{fStatus, KELDCOM_MSTA_OFFLINE}}, m);
    unlink(record.c_str());
    const std::vector<uint8_t> restore = every({{KELDBAM_ARCH_SERVER, vault}}, {KELDBAM_ARCH_REMOVE_SOURCE});
    ASSERT_EQ(execute(KELDBAM_CMD_RESTORE, restore, {c}), KELDBAM_CMD_DONE) << lines();
    EXPECT_EQ(readAll(record), "restore|" + media + "/" + bad + "|" + bad + "|" + ids + "\ndeleted\n");
    EXPECT_EQ(status(m), KELDCOM_MSTA_READY);
    EXPECT_FALSE(archived(m, vault));

    const uint32_t failing = server(KELDBAM_ARCHIVE_SHELL, {{KELDBAM_ARCHD_ARCHIVE_SCRIPT, "exit 1"}});
    std::string failure;
    EXPECT_EQ(execute(KELDBAM_CMD_ARCHIVE, every({{KELDBAM_ARCH_SERVER, failing}}), {c}, &failure),
              KELDBAM_CMD_FAILED);
    EXPECT_TRUE(logged("[ARCH] Shell Script Failed|" + bad + "|1")) << lines();
    EXPECT_EQ(failure, "Material file failed: " + bad);
}


// The backup product's stand-in: ".tina.sh" puts stub tools first on PATH;
// each tool writes its name and arguments, one line, "|" between them.
struct Tina : Archive {
    std::string home, calls;
    uint32_t clipId = 0, mat = 0;
    void SetUp() override
    {
        Archive::SetUp();
        home = dir + "/tina";
        calls = home + "/calls";
        mkdir(home.c_str(), 0755);
        mkdir((home + "/bin").c_str(), 0755);
        writeFile(home + "/.tina.sh", "PATH='" + home + "/bin':\"$PATH\"; export PATH\n");
        for (const char *tool : {"tina_archive", "tina_restore", "tina_del"})
            writeFile(home + "/bin/" + tool,
                      "#!/bin/sh\nn=$(basename \"$0\"); for a in \"$@\"; do n=\"$n|$a\"; done\n"
                      "printf '%s\\n' \"$n\" >> '" + calls + "'\n",
                      0755);
        clipId = clip("Tina");
        mat = material(clipId, "it's.mov", KELDCOM_MSTA_READY);
    }
    // A server of type 3: folder "My Clips (new)", the clip's id as path, catalog "cat".
    uint32_t tinaServer(bool ssh, const std::string &host, const std::string &user = {})
    {
        return server(KELDBAM_ARCHIVE_TINA,
                      {{KELDBAM_ARCHD_TINA_FOLDER, "My Clips (new)"}, {KELDBAM_ARCHD_TINA_HOST, host},
                       {KELDBAM_ARCHD_TINA_USER, user}, {KELDBAM_ARCHD_TINA_CATALOG, "cat"},
                       {KELDBAM_ARCHD_TINA_HOME, home}},
                      ssh ? std::vector<uint32_t>{KELDBAM_ARCHD_TINA_USE_FOLDER, KELDBAM_ARCHD_TINA_SSH}
                          : std::vector<uint32_t>{KELDBAM_ARCHD_TINA_USE_FOLDER});
    }
    std::string clipPath() const { return "/" + hex8(clipId); }
    // Archive; then (after `between`) restore with 379 (tina_restore, then
    // tina_del): the lines the tools wrote.
    std::string archiveAndRestore(uint32_t vault, const std::function<void()> &between = {})
    {
        unlink(calls.c_str());
        EXPECT_EQ(execute(KELDBAM_CMD_ARCHIVE, every({{KELDBAM_ARCH_SERVER, vault}}), {clipId}), KELDBAM_CMD_DONE)
            << lines();
        EXPECT_TRUE(archived(mat, vault));
        if (between) between();
        putRow(gKELDACM_CLIENT, KELD_COM_BASE_ID, kMEDI, {{fStatus, KELDCOM_MSTA_OFFLINE}}, mat);
        EXPECT_EQ(execute(KELDBAM_CMD_RESTORE, every({{KELDBAM_ARCH_SERVER, vault}}, {KELDBAM_ARCH_REMOVE_SOURCE}),
                          {clipId}),
                  KELDBAM_CMD_DONE)
            << lines();
        EXPECT_EQ(status(mat), KELDCOM_MSTA_READY);
        EXPECT_FALSE(archived(mat, vault));
        return readAll(calls);
    }
    std::string expectedCalls() const
    {
        const std::string p = clipPath();
        return "tina_archive|-catalog|cat|-folder_dest|My Clips (new)|-create_archive|-archive_dest|" + p +
               "|-path_src|" + media + "/it's.mov\n"
               "tina_restore|-catalog|cat|-mode|replace|-folder|My Clips (new)|-path_folder|" + p +
               "/it's.mov|-path_dest|" + media + "/\n"
               "tina_del|-catalog|cat|-folder|My Clips (new)|-r|-path_folder|" + p + "/it's.mov\n";
    }
};

std::vector<std::pair<std::string, uint32_t>> gReports;   // message text, level
uint32_t gFinished;                                       // "finished" reports
int32_t catchReports(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_EVENT || code != KELDCLM_EVENT_SCRIPT_INFO || size != KELDBAM_INFO_SIZE) return 0;
    const auto *b = static_cast<const uint8_t *>(data);
    uint32_t kind = CORE_GET_BE32(b + KELDBAM_INFO_KIND), level = CORE_GET_BE32(b + KELDBAM_INFO_LEVEL);
    if (kind > 0xFFFF) {
        kind = __builtin_bswap32(kind);
        level = __builtin_bswap32(level);
    }
    gFinished += kind == KELDBAM_REPORT_FINISHED;
    if (kind == KELDBAM_REPORT_MESSAGE)
        gReports.emplace_back(STR_TEXT(b + KELDBAM_INFO_TEXT), level);
    return 0;
}


// Locally through ".tina.sh": every piece one argument, blanks, brackets
// and quotes as they are; the log lines of the run's server reach it by
// job id once announced; lines that fit no run or do not parse are logged.
TEST_F(Tina, LocalToolsTakeEachPieceAsOneArgumentAndTheLogReachesTheRun)
{
    const uint32_t vault = tinaServer(false, "");
    const uint32_t other = tinaServer(false, "");
    run.clientId = KELDCLM_GET_CURRENT_INFO()->clientId;
    gReports.clear();
    KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("test"), catchReports, 0, 0, 0, 0, 0);
    const auto feed = [](uint32_t server, const char *line) {
        uint8_t p[256];
        STR_C2P(line, p);
        KELDBAM_ARCHIVE_JOB_MESSAGE(server, p);
    };
    onListed = [&] {
        feed(vault, "17\t4\tCreate job, job_id = 17");
        feed(vault, "17\t2\tDrive error");
        feed(vault, "18\t2\tNot ours");
        feed(vault, "x7\t2\tbroken");
        feed(vault, "17\t3");
        feed(other, "1\t1\tElsewhere");
        ASSERT_EQ(gKELDBAM_ARCHJOBS.size(), 1u);
        EXPECT_EQ(gKELDBAM_ARCHJOBS[0].jobId, 17u);
        feed(vault, "17\t4\tCreate job, job_id = 17");
    };
    const std::string hexVault = hex8(vault), hexOther = hex8(other);
    EXPECT_EQ(archiveAndRestore(vault, [&] {
                  EXPECT_TRUE(logged("[ARCH] Log Parse Error: x7\t2\tbroken|" + hexVault + "|-1")) << lines();
                  EXPECT_TRUE(logged("[ARCH] Log Parse Error: 17\t3|" + hexVault + "|-1")) << lines();
                  EXPECT_TRUE(logged("[ARCH] Server Message: 1\t1\tElsewhere|" + hexOther + "|0")) << lines();
                  EXPECT_TRUE(logged("[ARCH] Job ID exists|Vault|-1")) << lines();
                  EXPECT_TRUE(gKELDBAM_ARCHJOBS.empty());
              }),
              expectedCalls());
    // The station heard the run's messages with their levels.
    const auto level = [](const std::string &t) {
        for (const auto &r : gReports)
            if (r.first == t) return r.second;
        return 0u;
    };
    EXPECT_TRUE(pump([&] { return level("Tina Transfer Done: it's.mov") != 0; }, 10));
    EXPECT_EQ(level("Drive error: it's.mov"), KELDBAM_LEVEL_ERROR);
    EXPECT_EQ(level("Create job, job_id = 17: it's.mov"), KELDBAM_LEVEL_INFO);
    EXPECT_EQ(level("Not ours: it's.mov"), 0u);
    EXPECT_EQ(level("Starting Tina archive transfer: it's.mov"), KELDBAM_LEVEL_INFO);

    // A host beginning with "-" is refused before anything runs.
    const uint32_t odd = tinaServer(true, "-oProxyCommand=touch x");
    std::string failure;
    unlink(calls.c_str());
    EXPECT_EQ(execute(KELDBAM_CMD_ARCHIVE, every({{KELDBAM_ARCH_SERVER, odd}}), {clipId}, &failure),
              KELDBAM_CMD_FAILED);
    EXPECT_EQ(failure, "Material file failed: it's.mov");
    EXPECT_TRUE(logged("[ARCH] Tina Transfer Failed|it's.mov|-1"));
    EXPECT_FALSE(exists(calls));
}

// An sshd of the test's own on a free loopback port, its host key and a
// throwaway client key; the client's configuration (port, key, known host)
// reaches ssh through a wrapper first on PATH.
struct TinaSsh : Tina {
    pid_t sshd = -1;
    std::string sshDir, oldPath;
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Tina::SetUp());
        if (access("/usr/sbin/sshd", X_OK) != 0) GTEST_SKIP() << "no sshd here";
        sshDir = dir + "/ssh";
        mkdir(sshDir.c_str(), 0700);
        mkdir("/run/sshd", 0755);
        const std::string keygen = "ssh-keygen -q -t ed25519 -N '' -f '" + sshDir + "/host' && " +
                                   "ssh-keygen -q -t ed25519 -N '' -f '" + sshDir + "/client'";
        ASSERT_EQ(system(keygen.c_str()), 0);
        writeFile(sshDir + "/authorized_keys", readAll(sshDir + "/client.pub"), 0600);
        const uint16_t sshPort = KELD_TEST_FREE_PORT();
        const std::string p = std::to_string(sshPort);
        writeFile(sshDir + "/sshd_config",
                  "Port " + p + "\nListenAddress 127.0.0.1\nHostKey " + sshDir + "/host\nAuthorizedKeysFile " + sshDir +
                      "/authorized_keys\nPidFile " + sshDir + "/sshd.pid\nStrictModes no\nUsePAM no\n"
                      "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                      "PermitRootLogin prohibit-password\n");
        writeFile(sshDir + "/known_hosts", "[127.0.0.1]:" + p + " " + readAll(sshDir + "/host.pub"));
        const std::string common = "  HostName 127.0.0.1\n  Port " + p + "\n  UserKnownHostsFile " + sshDir +
                                   "/known_hosts\n  StrictHostKeyChecking yes\n  IdentitiesOnly yes\n";
        writeFile(sshDir + "/config", "Host archhost\n" + common + "  IdentityFile " + sshDir + "/client\n" +
                                          "Host nokey\n" + common + "  IdentityFile " + sshDir + "/none\n");
        mkdir((sshDir + "/bin").c_str(), 0755);
        writeFile(sshDir + "/bin/ssh", "#!/bin/sh\nexec /usr/bin/ssh -F '" + sshDir + "/config' \"$@\"\n", 0755);
        oldPath = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (sshDir + "/bin:" + oldPath).c_str(), 1);
        sshd = fork();
        if (sshd == 0) {
            setpgid(0, 0);
            const std::string log = sshDir + "/sshd.log";
            freopen(log.c_str(), "w", stderr);
            execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (sshDir + "/sshd_config").c_str(), nullptr);
            _exit(127);
        }
        ASSERT_GT(sshd, 0);
        const std::string probe = "ssh -o BatchMode=yes archhost true 2>/dev/null";
        bool up = false;
        for (int i = 0; i < 50 && !up; i++) {
            up = system(probe.c_str()) == 0;
            if (!up) usleep(100000);
        }
        if (!up) GTEST_SKIP() << "sshd did not start: " << readAll(sshDir + "/sshd.log");
    }
    void TearDown() override
    {
        if (sshd > 0) KELD_TEST_STOP(sshd, 5);
        if (!oldPath.empty()) setenv("PATH", oldPath.c_str(), 1);
        Tina::TearDown();
    }
};

// Over ssh the tools hear the same arguments as locally; a host whose key
// the client lacks fails the file at once, without waiting for a password.
TEST_F(TinaSsh, TheSameArgumentsOverSshAndAHostWithoutAKeyFails)
{
    const char *me = getenv("USER");
    const std::string user = me && *me ? me : "root";
    EXPECT_EQ(archiveAndRestore(tinaServer(true, "archhost", user)), expectedCalls()) << lines();
    std::string failure;
    EXPECT_EQ(execute(KELDBAM_CMD_ARCHIVE, every({{KELDBAM_ARCH_SERVER, tinaServer(true, "nokey", user)}}), {clipId},
                      &failure),
              KELDBAM_CMD_FAILED);
    EXPECT_EQ(failure, "Material file failed: it's.mov");
    EXPECT_TRUE(logged("[ARCH] Tina Transfer Failed|it's.mov|255")) << lines();
}

struct StopArchiveServer : ::testing::Environment {
    void TearDown() override { Archive::stopServer(); }
};
[[maybe_unused]] ::testing::Environment *const kStopArchiveServer =
    ::testing::AddGlobalTestEnvironment(new StopArchiveServer);

// A row of the script base with its id, written through this station.
void scriptRow(uint32_t table, uint32_t id, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &fields)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_BAM_BASE_ID, table, NTM_CURS_F_RAW, gKELDACM_CLIENT, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
    for (const auto &[field, bytes] : fields)
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, bytes.data(), uint32_t(bytes.size()), NTM_CURS_SET_RAW_SIZE);
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
}
std::vector<uint8_t> native(uint32_t v, size_t size = 4)
{
    std::vector<uint8_t> b(size);
    if (size == 2) {
        const uint16_t h = uint16_t(v);
        memcpy(b.data(), &h, 2);
    } else {
        memcpy(b.data(), &v, 4);
    }
    return b;
}

// The whole way: the server's batch engine runs a restore script bound to
// a bin, started by clips dropped into it from this station, whose progress
// reports bring the "[ARCH]" messages here.
TEST_F(Archive, ARestoreScriptBoundToABinOnTheServerReportsToTheStation)
{
    KELDBAM_REGISTER();
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_BATCH, gKELD_APPL_BATCH.engine.imcHook, 0, 0, 0, 0, 0);
    gReports.clear();
    gFinished = 0;
    KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("test"), catchReports, 0, 0, 0, 0, 0);

    const std::string calls = dir + "/calls";
    const uint32_t c = clip("Evening");
    const uint32_t mat = material(c, "a.mov", KELDCOM_MSTA_OFFLINE);
    // The script's field holds 100 characters: the file named through the
    // temporary folder the server inherits, however long its path.
    const char *tmp = getenv("TMPDIR");
    const std::string under = tmp && *tmp && dir.rfind(std::string(tmp) + "/", 0) == 0
                                  ? "\"$TMPDIR\"'" + dir.substr(strlen(tmp)) + "/calls'"
                                  : "'" + calls + "'";
    const std::string script = "echo \"$KELDARCH_MATE_NAME\" >> " + under;
    ASSERT_LT(script.size(), 100u) << script;
    const uint32_t vault = server(KELDBAM_ARCHIVE_SHELL, {{KELDBAM_ARCHD_RESTORE_SCRIPT, script}});
    // Mark it archived on that server.
    putRow(gKELDACM_CLIENT, KELD_COM_BASE_ID, kTHID,
           {{CP_FOURCC("FLAV"), CP_FOURCC("mate")}, {fThing, mat}, {fService, vault}, {fNumber, mat}});

    std::vector<uint8_t> name(64, 0);
    STR_C2P("Bring back", name.data());
    ASSERT_NO_FATAL_FAILURE(scriptRow(KELDBAM_TABLE_IMPA, 7, {{KELDBAM_F_NAME, name}}));
    ASSERT_NO_FATAL_FAILURE(scriptRow(KELDBAM_TABLE_STEP, 71,
                                      {{KELDBAM_F_NAME, native(7)}, {KELDBAM_F_DESC, native(KELDBAM_CMD_RESTORE)},
                                       {KELDBAM_F_TO, native(1, 2)},
                                       {KELDBAM_F_DATA, every({{KELDBAM_ARCH_SERVER, vault}})}}));
    bam_test::addTrigger(gKELDACM_CLIENT, bam_test::kPbin, 9, KELDBAM_EVENT_DROP, 7);
    settle();
    const uint32_t clips[] = {c};
    ASSERT_EQ(_KELDBAM_TRIGGER_SEND_TO(clips, 1, kClipKind, 9, bam_test::kPbin, nullptr, 0, 0, nullptr), 1);
    const auto heard = [](const std::string &t) {
        return std::any_of(gReports.begin(), gReports.end(), [&](const auto &r) { return r.first == t; });
    };
    // Until the run's end is reported: the station's progress record goes with it.
    ASSERT_TRUE(pump([&] { return gFinished > 0; }, 20)) << sharedServerLog();
    EXPECT_TRUE(heard("Material file done: a.mov"));
    EXPECT_TRUE(heard("Starting Restore Job"));
    EXPECT_TRUE(heard("Restoring material file: a.mov"));
    EXPECT_TRUE(heard("Shell Script Done: a.mov"));
    EXPECT_EQ(readAll(calls), "a.mov\n");
    EXPECT_TRUE(pump([&] { return status(mat) == KELDCOM_MSTA_READY; }, 5));
}

}  // namespace bamarch_test
