// Container purge and mirroring on the engine's own base in this process,
// on an injected clock: the two tasks called by hand, the base's turns and
// the idle hooks run by hand, the file copy answered by the test.
#include <set>
#include <string>
#include <vector>

#include "content/clipres.h"
#include "content/container.h"
#include "content/dirsetup.h"
#include "core/core.h"
#include "core/objurl.h"
#include "engine/comdel.h"
#include "engine/compurge.h"
#include "engine/engine.h"
#include "tl_world.h"

namespace compurge_test {

using namespace tlw;

// Plays the outside world for the purge and mirror tasks and checks the records they leave. The
// time comes from gPgNow, which also dates the materials, and a file transfer is no more than a
// PgCopy added to gPgCopies. The purge test needs one task call and a drain. The mirror test works
// in two halves: runMirror() starts the task and turns the idle hook until a request shows up,
// then the test calls the stored hook with a result and drains before it looks at the records.
constexpr uint32_t kPgMEDI = CP_FOURCC("MEDI"), kPgMCON = CP_FOURCC("MCON");
enum : uint32_t {
    fPgKind = CP_FOURCC("KIND"),
    fPgContainer = CP_FOURCC("MCON"),
    fPgPrefs = CP_FOURCC("PRFS"),
    fPgData = CP_FOURCC("DATA"),
    fPgDate = CP_FOURCC("DATE"),
    fPgFile = CP_FOURCC("FNAM"),
    fPgStatus = CP_FOURCC("MSTA"),
    fPgMaster = CP_FOURCC("MEDI"),
};

// Read by both PG_CLOCK and material(). It stays fixed during a test, so a material's age is
// exactly the frame count it was made with.
CPT gPgNow;
uint32_t PG_CLOCK(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gPgNow;
    return 0;
}

// One requested copy, kept so that the test can finish it later. The paths are copied into
// strings, and the hook has to be called with the refcon that came with it.
struct PgCopy {
    std::string from, to;
    KELD_FTM_JOB_HOOK hook;
    uint32_t refcon;
};
std::vector<PgCopy> gPgCopies;
// Starts nothing and returns at once, so a job stays open until the test calls its hook. The
// result is the new length of the list, which makes the first request number 1.
uint32_t PG_TRANSFER(const char *from, const char *to, uint32_t, uint16_t, KELD_FTM_JOB_HOOK hook, uint32_t refcon)
{
    gPgCopies.push_back({from, to, hook, refcon});
    return uint32_t(gPgCopies.size());
}

struct ContainerPurge : World {
    void SetUp() override
    {
        World::SetUp();
        ASSERT_NO_FATAL_FAILURE(start());
        gKELDCOM_MODULES[KELDCOM_MOD_DELETE] = gcKELDCOM_MODULE_LIST[KELDCOM_MOD_DELETE];
        // Filled from the real clock before PG_CLOCK becomes the source, as PG_CLOCK hands out
        // whatever gPgNow holds.
        CPT_RTC_GET(&gPgNow);
        CP_ASYNC_CLOCK_SET_SOURCE(PG_CLOCK, 0);
        gPgCopies.clear();
        gKELDCOM_MIRROR_TRANSFER = PG_TRANSFER;
    }
    // An assertion can end a test while a copy is still open, so the jobs are dropped first, while
    // the base still exists. The transfer pointer is global and has to be put back for later
    // tests.
    void TearDown() override
    {
        KELDCOM_MIRROR_KILL();
        gKELDCOM_MIRROR_TRANSFER = KELD_FTM_TRANSFER;
        World::TearDown();
    }
    // A container; a folder one (kind 3) on a folder of its own.
    void container(uint32_t id, uint16_t kind, uint32_t flags, uint32_t parent = 0, uint32_t purge = 0,
                   uint32_t age = 0)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kPgMCON, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        // The id is set by hand so that tests can name a container as a parent or in a material by
        // a fixed number.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fPgKind, 0, &kind, 2, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFlag, 0, flags);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fPgContainer, 0, parent);
        // Two big-endian words: the purge flags, then the age in seconds. An age of 86400 is
        // stored as 00 01 51 80.
        uint8_t prefs[8];
        CORE_PUT_BE32(prefs, purge);
        CORE_PUT_BE32(prefs + 4, age);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fPgPrefs, 0, prefs, sizeof prefs, 0);
        // Only this kind gets a place on disk. The URL is copied without its terminator into a
        // zeroed block, so the zeros after it end the string.
        if (kind == KELDCOM_CONTAINER_KIND_FOLDER) {
            const std::string folder = TEST_TEMP_DIR("pgfolder");
            CP_FSSPEC spec{};
            ASSERT_EQ(FT_PATH_TO_SPEC(folder.c_str(), &spec, 1), 0);
            char url[OBJURL_SIZE] = {};
            ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 2));
            std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
            memcpy(setup.data() + DIR_SERVER_SETUP_FOLDER, url, strlen(url));
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, fPgData, 0, setup.data(), uint32_t(setup.size()), 0);
        }
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    // A material dated that many frames before now.
    static void material(uint32_t id, uint32_t container, uint32_t framesAgo, const std::string &file = "",
                         uint32_t status = KELDCOM_MSTA_READY, uint32_t flags = 0)
    {
        // Without a file name the material is called after its id, 10 becoming "m10". The master
        // field holds the material's own id.
        const std::string name = file.empty() ? "m" + std::to_string(id) : file;
        put(kPgMEDI, id, {W(fPgContainer, container), T(fPgFile, name), T(kName, name), W(fPgStatus, status),
                          W(kFlag, flags), W(fPgMaster, id)});
        // The date is a whole CPT structure, so it is written as raw bytes in a second step, after
        // put() has made the record. With framesAgo 0 it equals the current time.
        CPT date = gPgNow;
        CPT_SUB_FRAMES(&date, framesAgo);
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kPgMEDI, nullptr, id, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
        ASSERT_NE(c, nullptr);
        // The fields are changed in the selection, and NTM_CURS_SELECTION_MODIFY then writes them
        // back to the record.
        ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fPgDate, 0, &date, sizeof date, 0);
        EXPECT_TRUE(NTM_CURS_SELECTION_MODIFY(c, 1));
        NTM_CURS_DISPOSE(&c);
    }
    static std::set<uint32_t> ids(uint32_t table)
    {
        std::set<uint32_t> out;
        for (const auto &[id, r] : records(table)) out.insert(id);
        return out;
    }
    // The mirror's idle hook until a copy is asked or no job is left (bounded).
    void runMirror()
    {
        // Counted before the task is called, so a copy requested at once also ends the loop. On a
        // second run it is 1, and the loop waits for the list to grow to 2.
        const size_t before = gPgCopies.size();
        _KELDCOM_CONTAINER_MIRROR_TASK(gKELDCOM_ENG);
        for (int i = 0; i < 100 && KELDCOM_MIRROR_JOB_COUNT() && gPgCopies.size() == before; i++) {
            drain();
            CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        }
        drain();
    }
};

// Each container but 60 and 63 lacks one condition for purging, and its material must survive for
// that reason alone. Material 10 is exactly one day old and goes, while 11 is one frame younger
// and stays, so the age limit is inclusive.
TEST_F(ContainerPurge, PurgeDeletesMaterialsNotYoungerThanTheAge)
{
    const uint32_t day = KELDCOM_SECONDS_TO_FRAMES(86400);
    container(60, 3, KELDCOM_MCON_F_AUTO_PURGE, 0, KELDCOM_PURGE_F_BY_AGE, 86400);
    container(61, 3, KELDCOM_MCON_F_AUTO_PURGE, 0, 0, 86400);                   // no age flag
    // An age of one second against a material two days old: only the container's kind can explain
    // why 13 stays. Container 64 does the same for the missing flag and material 15.
    container(62, 1, KELDCOM_MCON_F_AUTO_PURGE, 0, KELDCOM_PURGE_F_BY_AGE, 1);  // not watched
    container(63, 5, KELDCOM_MCON_F_AUTO_PURGE, 0, KELDCOM_PURGE_F_BY_AGE | KELDCOM_PURGE_F_WRAPPERS, 86400);
    container(64, 3, 0, 0, KELDCOM_PURGE_F_BY_AGE, 1);                          // no purge flag
    material(10, 60, day);
    material(11, 60, day - 1);
    material(12, 61, 2 * day);
    material(13, 62, 2 * day);
    material(14, 63, 2 * day);
    material(15, 64, 2 * day);
    put(kCLIP, 30, {T(kName, "uses 14")});
    // Ties clip 30 to material 14. The purge must follow this link to find the clip.
    put(kCOME, 40, {W(kCLIP, 30), W(fPgMaster, 14)});
    _KELDCOM_CONTAINER_MAINTENANCE_TASK(gKELDCOM_ENG);
    drain();
    EXPECT_EQ(ids(kPgMEDI), (std::set<uint32_t>{11, 12, 13, 15}));
    // 0x8: the clips of the purged material went with it.
    EXPECT_TRUE(ids(kCLIP).empty());
}

TEST_F(ContainerPurge, AMirrorGetsOneReadyFileARunWithItsClipLinks)
{
    container(70, 3, 0);
    container(71, 3, KELDCOM_MCON_F_MIRROR, 70);
    container(72, 3, KELDCOM_MCON_F_MIRROR, 72);   // itself
    container(73, 3, KELDCOM_MCON_F_MIRROR, 0);    // no parent
    // Only b.mov and g.mov can be copied. 21 is still transcoding, 22 to 24 each carry one flag
    // that rules them out, and f.mov is already in the mirror as F.MOV. Two candidates are needed
    // to show that a run asks for just one.
    material(20, 70, 0, "b.mov");
    material(21, 70, 0, "a.mov", KELDCOM_MSTA_TRANSCODING);
    material(22, 70, 0, "c.mov", KELDCOM_MSTA_READY, 0x20);
    material(23, 70, 0, "d.mov", KELDCOM_MSTA_READY, 0x80);
    material(24, 70, 0, "e.mov", KELDCOM_MSTA_READY, 0x200);
    material(25, 70, 0, "f.mov");
    material(26, 70, 0, "g.mov");
    material(30, 71, 0, "F.MOV");
    material(31, 72, 0, "z.mov");
    put(kCLIP, 50, {T(kName, "b")});
    put(kCOME, 40, {W(kCLIP, 50), W(fPgMaster, 20)});

    runMirror();
    ASSERT_EQ(gPgCopies.size(), 1u);
    // Source and target name the same file, so the two URLs can differ only in the rest, such as
    // the folder.
    EXPECT_NE(gPgCopies[0].from.find("[f=b.mov]"), std::string::npos) << gPgCopies[0].from;
    EXPECT_NE(gPgCopies[0].to.find("[f=b.mov]"), std::string::npos);
    EXPECT_NE(gPgCopies[0].from, gPgCopies[0].to);
    EXPECT_EQ(KELDCOM_MIRROR_JOB_COUNT(), 1u);
    // No second run while the copy goes on.
    _KELDCOM_CONTAINER_MIRROR_TASK(gKELDCOM_ENG);
    EXPECT_EQ(KELDCOM_MIRROR_JOB_COUNT(), 1u);
    // Result 0 reports success. The material and its link are checked only after the drain, when
    // the job count is back to 0.
    gPgCopies[0].hook(0, gPgCopies[0].refcon);
    drain();
    EXPECT_EQ(KELDCOM_MIRROR_JOB_COUNT(), 0u);
    uint32_t copy = 0;
    for (const auto &[id, r] : records(kPgMEDI))
        if (word(kPgMEDI, r, fPgContainer) == 71 && text(kPgMEDI, r, fPgFile) == "b.mov") copy = id;
    ASSERT_NE(copy, 0u);
    // The copy must be its own master. A field taken over unchanged from the source would still
    // say 20.
    EXPECT_EQ(word(kPgMEDI, records(kPgMEDI).at(copy), fPgMaster), copy);
    std::set<std::pair<uint32_t, uint32_t>> links;
    for (const auto &[id, r] : records(kCOME)) links.insert({word(kCOME, r, fPgMaster), word(kCOME, r, kCLIP)});
    // The clip itself is not doubled: the old link stays and a second one joins the new material
    // to the same clip 50.
    EXPECT_EQ(links, (std::set<std::pair<uint32_t, uint32_t>>{{20, 50}, {copy, 50}}));

    // The next run passes the copied and the ineligible ones and the file the
    // mirror has in other case; a failed copy adds nothing.
    runMirror();
    ASSERT_EQ(gPgCopies.size(), 2u);
    EXPECT_NE(gPgCopies[1].from.find("[f=g.mov]"), std::string::npos) << gPgCopies[1].from;
    // Taken when b.mov's copy is already in, so the failure reported for g.mov must leave this
    // number as it is.
    const size_t materials = records(kPgMEDI).size();
    gPgCopies[1].hook(-1, gPgCopies[1].refcon);
    drain();
    EXPECT_EQ(KELDCOM_MIRROR_JOB_COUNT(), 0u);
    EXPECT_EQ(records(kPgMEDI).size(), materials);
}

}  // namespace compurge_test
