// The mounted containers on the engine's own base in this process: the
// watch's reports made into materials, a synchronisation with the listing,
// used space and the kinds' updates, announced files, and deleting a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "content/comreq.h"
#include "core/core.h"
#include "content/dirsetup.h"
#include "content/projreq.h"
#include "core/objurl.h"
#include "engine/comcjob.h"
#include "engine/comcont.h"
#include "engine/comdirlocal.h"
#include "tl_world.h"

namespace comcont_test {

using namespace tlw;

// These codes name tables. A code can serve as both table and field: 'MCON' is also the material's
// field holding its container's id, and 'MEDI' the clip's field holding its material's id, so the
// same values return in the enum below.
constexpr uint32_t kCcMEDI = CP_FOURCC("MEDI"), kCcMCON = CP_FOURCC("MCON"), kCcCLIP = CP_FOURCC("CLIP");
enum : uint32_t {
    fCcStatus = CP_FOURCC("MSTA"),
    fCcFile = CP_FOURCC("FNAM"),
    fCcContainer = CP_FOURCC("MCON"),
    fCcFlags = CP_FOURCC("FLAG"),
    fCcFormat = CP_FOURCC("FLAV"),
    fCcKind = CP_FOURCC("KIND"),
    fCcName = CP_FOURCC("NAME"),
    // Holds the used share in per cent, despite what the code suggests: a full audio CD is
    // expected to read KELDCOM_CONTAINER_CD_USED here.
    fCcUsed = CP_FOURCC("FREE"),
    fCcDesc = CP_FOURCC("DESC"),
    fCcMaterial = CP_FOURCC("MEDI"),
    fCcDuration = CP_FOURCC("DURA"),
};
constexpr uint32_t kCcWav = 10, kCcAny = 11, kCcSecond = 12;

// The length is given because the literal contains zero bytes; without it the string would end
// after five characters. The count is 4 + 1 + 3 + 4 = 12. The size byte 0x38 is 56, the RIFF size
// of a 64-byte file less its first 8 bytes, which matches the default size of file().
const std::string kCcWavHead = std::string("RIFF\x38\0\0\0WAVE", 12);
const std::string kCcPngHead = "\x89PNG\r\n\x1A\n";

std::vector<uint32_t> gCcDeleted;                      // things 'mcom' 2 was asked to delete
std::vector<std::vector<uint32_t>> gCcJobs;             // 'mcom' 3: material, flags, clip
std::vector<std::pair<uint32_t, Bytes>> gCcProject;     // 'mcop' requests
int gCcPropSets = 0;

// Only records the request and ends the transaction. The material's record is left alone, so a
// test checks this list and not the base to learn what was to be deleted.
void CC_DELETE_WORK(KELDCOM_TRANS *t)
{
    gCcDeleted.push_back(t->thing);
    NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, t->number);
}

// Keeps the numbers in the order material, flags, clip, which AnnouncedFiles compares as a whole,
// and reports success.
int32_t CC_MATERIAL_JOB(KELDACM_IMC_MSG *, uint32_t material, uint32_t flags, uint32_t clip)
{
    gCcJobs.push_back({material, flags, clip});
    return 1;
}

int32_t CC_PROP(KELDACM_IMC_MSG *, uint32_t, void *, uint32_t, uint32_t)
{
    gCcPropSets++;
    return 1;
}

int32_t CC_PROJECT_HOOK(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    // Other modes are answered 0 and leave no trace, so gCcProject holds requests alone.
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    // Copies the bytes so they can be examined after the call. A request without data is stored as
    // an empty entry, whatever size it states.
    gCcProject.push_back({code, Bytes(p, p + (data ? size : 0))});
    return 1;
}

struct Containers : World {
    std::string folder, other;
    std::string log;

    void SetUp() override
    {
        World::SetUp();
        gCcDeleted.clear();
        gCcJobs.clear();
        gCcProject.clear();
        gCcPropSets = 0;
        // The module table stores addresses, so the three modules must be static to outlive SetUp.
        static const KELDCOM_MODULE jobs = {.name = "material jobs", .materialJob = CC_MATERIAL_JOB};
        static const KELDCOM_MODULE properties = {.name = "property server", .propHandle = CC_PROP};
        // Not const, unlike the other two: C++ has no designated initialiser for a single array
        // element, so the delete entry is assigned by index afterwards.
        static KELDCOM_MODULE deletion = {.name = "deletion"};
        deletion.transWork[KELDCOM_TRANS_DELETE] = CC_DELETE_WORK;
        gKELDCOM_MODULES[KELDCOM_MOD_CJOB] = &jobs;
        gKELDCOM_MODULES[KELDCOM_MOD_PROP] = &properties;
        gKELDCOM_MODULES[KELDCOM_MOD_DELETE] = &deletion;
        // An ASSERT inside start() leaves only start() itself. This wrapper makes SetUp stop too,
        // instead of going on with an engine that is not running.
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_EQ(DIR_SERVER_INIT(0), 1);
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROJECT, CC_PROJECT_HOOK, 0, 0, 0, 0, 0);
        folder = TEST_TEMP_DIR("cont");
        other = TEST_TEMP_DIR("cont2");
    }
    void TearDown() override
    {
        // Containers refer to objects of the directory server, so they are shut down before that
        // server is. The count then shows that no container is left mounted, whatever the test did
        // with it.
        KELDCOM_CONTAINER_DIRSRV_SHUTDOWN();
        KELDCOM_CJOB_KILL();
        DIR_SERVER_KILL();
        EXPECT_EQ(KELDCOM_CONTAINER_COUNT(), 0u);
        World::TearDown();
    }
    // A container onto a folder, of a kind, mounted by its first update.
    void container(uint32_t id, const std::string &dir, uint32_t format, uint32_t flags = 0,
                   const std::string &name = "Vol", uint16_t kind = KELDCOM_CONTAINER_KIND_FOLDER)
    {
        CP_FSSPEC spec{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &spec, 1), 0);
        char url[OBJURL_SIZE] = {};
        ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 2));
        // The setup block is what the container record carries in its 'DATA' field: the defaults
        // for a folder first, then the watch flags and the folder's URL written over them at their
        // offsets. INIT has to come before both writes.
        std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        DIR_SERVER_OBJECT_SETUP_INIT(setup.data(), DIR_SERVER_KIND_FOLDER);
        const uint32_t watch = DIR_SERVER_F_REPORT_ADDED | DIR_SERVER_F_REPORT_DELETED;
        memcpy(&setup[DIR_SERVER_SETUP_FLAGS], &watch, sizeof watch);
        memcpy(&setup[DIR_SERVER_SETUP_FOLDER], url, strlen(url));
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kCcMCON, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        // The id is written into the record's header so that the test chooses it, and can later
        // look up the container and its record by a known number.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fCcKind, 0, &kind, 2, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fCcFormat, 0, format);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fCcFlags, 0, flags);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("DATA"), 0, setup.data(), uint32_t(setup.size()), 0);
        // A Pascal string: one length byte, then the text. The 64-byte buffer limits a name to 63
        // characters.
        uint8_t p[64] = {uint8_t(name.size())};
        memcpy(p + 1, name.data(), name.size());
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fCcName, 0, p, 0, 0);
        ASSERT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
        // Inserting the record alone is not relied on to mount anything; this update reads the
        // record and mounts the container. Kind 1 is left out of the check below because such a
        // container never gets mounted.
        KELDCOM_CONTAINER_UPDATE_ONE(id);
        if (kind != KELDCOM_CONTAINER_KIND_AUDIO_CD) {
            ASSERT_NE(KELDCOM_CONTAINER_FIND(id), nullptr);
        }
        drain();
    }
    static void file(const std::string &dir, const std::string &name, const std::string &head, size_t size = 64)
    {
        // The file gets exactly the given size: a 12-byte head and the default 64 give 52 filling
        // bytes, while an empty head gives filling only. An existing file is replaced, and the
        // temporary stream closes at the end of the statement, so the contents are written before
        // the caller goes on.
        std::string b = head;
        b.resize(size, 'x');
        std::ofstream(dir + "/" + name, std::ios::binary) << b;
    }
    static CP_FSSPEC spec(const std::string &dir, const std::string &name)
    {
        // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The file
        // need not exist: FormatTestAndDeletedFiles asks for "kept.wav" without ever writing it.
        CP_FSSPEC s{};
        EXPECT_EQ(FT_PATH_TO_SPEC((dir + "/" + name).c_str(), &s, 0), 0);
        return s;
    }
    // A report of the directory server about a file of the container.
    void report(uint32_t id, int32_t message, const std::string &dir, const std::string &name)
    {
        KELDCOM_DIRSRV_CONTAINER *m = KELDCOM_CONTAINER_FIND(id);
        ASSERT_NE(m, nullptr);
        CP_FSSPEC s = spec(dir, name);
        // Calls the hook directly, so a test needs neither the clock nor the watch's own rounds.
        // The last argument carries the container, and the object passed must be that container's
        // own.
        _KELDCOM_CONTAINER_DIRSRV_HOOK(m->object, message, nullptr, &s, reinterpret_cast<uintptr_t>(m));
        settle();
    }
    // The bus and the base until nothing is left to do.
    void settle()
    {
        drain();
        // The log grows over the whole test and is not emptied here. Counts from logged() are
        // therefore totals, and a test that wants the effect of one step subtracts the count taken
        // before it.
        log += TEST_FILED_MESSAGES();
    }
    // The materials of a container by file name.
    static std::map<std::string, Bytes> materials(uint32_t container)
    {
        std::map<std::string, Bytes> out;
        // Keyed by the file name as stored, so names differing only in case are separate entries.
        // The sync test depends on this to show that "kept.wav" was matched to the existing
        // "Kept.wav".
        for (const auto &[id, r] : records(kCcMEDI))
            if (word(kCcMEDI, r, fCcContainer) == container) out[text(kCcMEDI, r, fCcFile)] = r;
        return out;
    }
    static uint32_t mword(const Bytes &r, uint32_t f) { return word(kCcMEDI, r, f); }
    int logged(const std::string &line) const
    {
        int n = 0;
        // Counts every place where the text occurs, so part of a line is enough. It sees only what
        // has already been added to the log.
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) n++;
        return n;
    }
};

// A file copied slowly into a watched folder: one material, growing first
// (status 6, flags 0x6), complete later (status 2, 0x2 cleared), and in a
// container that keeps its materials 0x42 and then 0x40.
TEST_F(Containers, SlowCopyGivesOneMaterialGrowingThenReady)
{
    // The second pass has its own folder and container id, while the first container stays mounted
    // and the log carries on.
    for (const uint32_t flags : {0u, uint32_t(KELDCOM_CONTAINER_F_KEEP_MATERIALS)}) {
        SCOPED_TRACE(flags);
        const uint32_t id = flags ? kCcSecond : kCcAny;
        const std::string dir = flags ? other : folder;
        container(id, dir, KELDCOM_CONTAINER_FORMAT_ANY, flags);
        // A full divider's worth of foreground calls lets the watch have its turn. This round
        // comes before the first write, while the folder is still empty.
        for (uint32_t i = 0; i < DIR_SERVER_LOCAL_IDLE_DIVIDER; i++) CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        // Growing adds 0x2 to the base: 0x4 becomes 0x6 for a watched material, and 0x40 becomes
        // 0x42 for a kept one. Completion must bring back the bare base.
        const uint32_t base = flags ? KELDCOM_MEDI_F_EXTERNAL : KELDCOM_MEDI_F_WATCHED;
        time_t clock = 1700000000;
        // Each change under dates of its own: the watch reads a folder whose date moved.
        const auto write = [&](size_t size) {
            file(dir, "take.mov", "", size);
            // Braced initialisers are evaluated from left to right, so both times get the same new
            // second: 1700000001 at the first write, 1700000002 at the next.
            const timespec t[2] = {{++clock, 0}, {clock, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/take.mov").c_str(), t, 0), 0);
            // Rewriting an existing file does not move its folder's date, so the folder is dated
            // by hand, and only after the file has been written.
            ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), t, 0), 0);
        };
        write(100);
        // The watch sees it, then finds it growing, then settled.
        const uint32_t growingAt = 1, settledAt = 3;
        uint32_t materialId = 0;
        for (uint32_t step = 0; step <= settledAt; step++) {
            // The sizes run 100 before the loop, 200 at step 1 and 300 at step 2. Step 3 writes
            // nothing, and that unchanged size is what lets the file count as complete.
            if (step && step < settledAt) write(100 + 100 * step);
            // Step 0 has to outlast the interval of the folder watch, later steps the one for
            // pending files. The extra 0.1 carries the clock past the limit.
            PLAT_CLOCK_ADVANCE(step ? DIR_SERVER_LOCAL_PENDING_SECONDS + 0.1 : DIR_SERVER_LOCAL_WATCH_SECONDS + 0.1);
            for (uint32_t i = 0; i < DIR_SERVER_LOCAL_IDLE_DIVIDER; i++) CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
            settle();
            const auto mats = materials(id);
            if (step < growingAt) {
                EXPECT_TRUE(mats.empty());
                continue;
            }
            ASSERT_EQ(mats.size(), 1u) << "step " << step;
            const Bytes &r = mats.at("take.mov");
            // A record begins with its id. The first one seen is kept, and later steps must find
            // the same one, which shows that the material was updated and not replaced.
            if (!materialId) materialId = NTM_GET<uint32_t>(r.data());
            EXPECT_EQ(NTM_GET<uint32_t>(r.data()), materialId) << "never inserted twice";
            if (step < settledAt) {
                EXPECT_EQ(mword(r, fCcStatus), KELDCOM_MSTA_TRANSCODING);
                EXPECT_EQ(mword(r, fCcFlags), base | KELDCOM_MEDI_F_GROWING);
            } else {
                EXPECT_EQ(mword(r, fCcStatus), KELDCOM_MSTA_READY);
                EXPECT_EQ(mword(r, fCcFlags), base);
            }
        }
        // One line per file, although it was found growing at two steps. The second pass sees 2
        // because the first pass's line is still in the log.
        EXPECT_EQ(logged("Container File Added (Growing)"), flags ? 2 : 1);
        EXPECT_GE(KELDCOM_CJOB_COUNT(), 2u) << "synchronised when growing and when complete";
    }
}

// The format test of added files, and deleted files: a material the watch
// made goes, another stays.
TEST_F(Containers, FormatTestAndDeletedFiles)
{
    container(kCcWav, folder, CP_FOURCC("WAVE"));
    container(kCcAny, other, KELDCOM_CONTAINER_FORMAT_ANY);
    file(folder, "sound.wav", kCcWavHead);
    file(folder, "still.png", kCcPngHead);
    file(other, "still.png", kCcPngHead);
    report(kCcWav, DIR_SERVER_CB_ADDED, folder, "sound.wav");
    report(kCcWav, DIR_SERVER_CB_ADDED, folder, "still.png");
    report(kCcAny, DIR_SERVER_CB_ADDED, other, "still.png");
    auto mats = materials(kCcWav);
    ASSERT_EQ(mats.size(), 1u) << "a picture is not a sound";
    EXPECT_EQ(mword(mats.at("sound.wav"), fCcStatus), KELDCOM_MSTA_READY);
    EXPECT_EQ(mword(mats.at("sound.wav"), fCcFlags), KELDCOM_MEDI_F_WATCHED);
    EXPECT_EQ(materials(kCcAny).size(), 1u) << "'ANY ' takes every format";

    // A material registered otherwise (no flag 0x4) stays when its file goes.
    put(kCcMEDI, 500, {W(fCcContainer, kCcWav), T(fCcFile, "kept.wav"), W(fCcStatus, KELDCOM_MSTA_READY)});
    report(kCcWav, DIR_SERVER_CB_DELETED, folder, "kept.wav");
    report(kCcWav, DIR_SERVER_CB_DELETED, folder, "sound.wav");
    const uint32_t watched = NTM_GET<uint32_t>(mats.at("sound.wav").data());
    // The comparison is with the whole list, so it also proves that no deletion was asked for
    // "kept.wav", which was reported first.
    EXPECT_EQ(gCcDeleted, std::vector<uint32_t>{watched});
    // The line is logged for both reports, so it tells that a file went, not that its material
    // did.
    EXPECT_EQ(logged("Container File Deleted"), 2);

    // Reports without a file specification are passed over.
    KELDCOM_DIRSRV_CONTAINER *m = KELDCOM_CONTAINER_FIND(kCcWav);
    for (int32_t msg : {DIR_SERVER_CB_APPEARING, DIR_SERVER_CB_ADDED, DIR_SERVER_CB_DELETED, DIR_SERVER_CB_MODIFIED})
        EXPECT_EQ(_KELDCOM_CONTAINER_DIRSRV_HOOK(m->object, msg, nullptr, nullptr, reinterpret_cast<uintptr_t>(m)), 0);
}

// A synchronisation marks materials whose files went missing, registers
// files without one (also a name the cleaning would change, with its
// warning) and queues a job for every listed material.
TEST_F(Containers, SyncMarksMissingAndRegistersNewFiles)
{
    container(kCcAny, folder, KELDCOM_CONTAINER_FORMAT_ANY);
    put(kCcMEDI, 600, {W(fCcContainer, kCcAny), T(fCcFile, "gone.wav"), W(fCcStatus, KELDCOM_MSTA_READY)});
    // Differs from the file on disk only in its capital letter. Matching has to ignore case, or
    // there would be five materials below and this one would be marked missing.
    put(kCcMEDI, 601, {W(fCcContainer, kCcAny), T(fCcFile, "Kept.wav"), W(fCcStatus, KELDCOM_MSTA_READY)});
    file(folder, "kept.wav", kCcWavHead);
    file(folder, "new.wav", kCcWavHead);
    file(folder, "odd:name.wav", kCcWavHead);
    const uint32_t jobsBefore = KELDCOM_CJOB_COUNT();
    ASSERT_EQ(KELDCOM_CONTAINER_DIRSRV_SYNC(kCcAny), 1);
    EXPECT_EQ(KELDCOM_CONTAINER_DIRSRV_SYNC(kCcAny), 1) << "pending: no second listing";
    // The listing arrives through foreground calls and the bus, so both are run in turn. The 200
    // rounds keep a listing that never ends from hanging the test; the check after the loop
    // catches that case.
    for (int i = 0; i < 200 && KELDCOM_CONTAINER_FIND(kCcAny)->listPending; i++) {
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        drain();
    }
    settle();
    EXPECT_EQ(KELDCOM_CONTAINER_FIND(kCcAny)->listPending, 0);
    const auto mats = materials(kCcAny);
    ASSERT_EQ(mats.size(), 4u);
    EXPECT_EQ(mword(mats.at("gone.wav"), fCcStatus), KELDCOM_MSTA_MISSING);
    EXPECT_EQ(mword(mats.at("Kept.wav"), fCcStatus), KELDCOM_MSTA_READY);
    EXPECT_EQ(mword(mats.at("new.wav"), fCcStatus), KELDCOM_MSTA_READY);
    // The listing names the file as this system spells it (":" shows as "/").
    const auto odd = mats.lower_bound("odd");
    ASSERT_NE(odd, mats.end());
    // lower_bound finds the first key not below "odd"; the other three names sort before it. Only
    // the prefix is compared, since the fourth character depends on how the system spells it.
    EXPECT_EQ(odd->first.substr(0, 3), "odd") << odd->first;
    EXPECT_EQ(mword(odd->second, fCcStatus), KELDCOM_MSTA_READY);
    EXPECT_EQ(logged("Warning, Illegal Filename Character in Filename"), 1);
    // Four materials but three jobs: "gone.wav" has no file in the listing and gets none.
    EXPECT_EQ(KELDCOM_CJOB_COUNT() - jobsBefore, 3u) << "kept, new and odd";
    EXPECT_EQ(KELDCOM_CONTAINER_DIRSRV_SYNC(999), 0) << "not mounted";
}

// Used space: the percentage in hundredths, logged only when it changes;
// every report updates the container. Kind 1 unmounts, 'CDAU' is full.
TEST_F(Containers, UsedSpaceAndKinds)
{
    container(kCcAny, folder, KELDCOM_CONTAINER_FORMAT_ANY);
    KELDCOM_DIRSRV_CONTAINER *m = KELDCOM_CONTAINER_FIND(kCcAny);
    // The order of the cases matters, as each is judged against the percentage left by the one
    // before. 250 of 1000 gives 2500; 25001 of 100000 is 25.001 %, which is cut to 2500 again and
    // logs nothing; 1 of 3 gives 3333.
    struct Case {
        uint64_t total, used;
        uint16_t hundredths;
        int logs;
    } cases[] = {
        {0, 0, 0, 0},            // no total: 0 %, unchanged
        {1000, 250, 2500, 1},
        {100000, 25001, 2500, 0},   // the same hundredth
        {3, 1, 3333, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.total);
        const int before = logged("Container Used Space Changed");
        DIR_SERVER_SPACE s{c.total, c.used, 0};
        _KELDCOM_CONTAINER_DIRSRV_HOOK(m->object, DIR_SERVER_CB_SPACE, nullptr, &s, reinterpret_cast<uintptr_t>(m));
        settle();
        EXPECT_EQ(m->lastPercent, c.hundredths);
        EXPECT_EQ(logged("Container Used Space Changed") - before, c.logs);
    }
    EXPECT_EQ(logged("25.00% - ("), 1);
    // The record follows the directory object's percentage, whole.
    const Bytes r = records(kCcMCON).at(kCcAny);
    // The expected value is asked of the directory object and not taken from the last case, so it
    // is not 33 but whatever the real disk holds; 41.7 would be expected as 41.
    const float used = std::trunc(KELDCOM_CONTAINER_DIRSRV_GETFREE(kCcAny));
    EXPECT_EQ(real(kCcMCON, r, fCcUsed), used);
    if (used != 0) {
        EXPECT_EQ(text(kCcMCON, r, fCcDesc).rfind("Size: ", 0), 0u) << text(kCcMCON, r, fCcDesc);
    }

    // Kind 1: a mounted one is unmounted; 'CDAU' gets 100 used.
    container(kCcSecond, other, KELDCOM_CONTAINER_FORMAT_CD_AUDIO, 0, "CD", KELDCOM_CONTAINER_KIND_AUDIO_CD);
    EXPECT_EQ(KELDCOM_CONTAINER_FIND(kCcSecond), nullptr);
    EXPECT_EQ(real(kCcMCON, records(kCcMCON).at(kCcSecond), fCcUsed), KELDCOM_CONTAINER_CD_USED);
    put(kCcMCON, kCcWav, {W(fCcFormat, KELDCOM_CONTAINER_FORMAT_CD_AUDIO)});
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kCcMCON, nullptr, kCcAny, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
    const uint16_t cd = KELDCOM_CONTAINER_KIND_AUDIO_CD;
    // Only the kind changes; the format stays 'ANY '. The container is unmounted by the update
    // that follows, once it reads the new kind from the record.
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fCcKind, 0, &cd, 2, 0);
    ASSERT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    KELDCOM_CONTAINER_UPDATE_ONE(kCcAny);
    settle();
    EXPECT_EQ(KELDCOM_CONTAINER_FIND(kCcAny), nullptr) << "kind 1 is not watched";
    // One line only: the container created as an audio CD was never mounted, so it had nothing to
    // unmount.
    EXPECT_EQ(logged("Container Unmounted"), 1);
}

// Announced files: the first container of the name that locates the file;
// names that are more than one path component are refused; the extended
// form makes the material and its clip, files it and links them.
TEST_F(Containers, AnnouncedFiles)
{
    // The two names differ only in case, so "Vol" and "VOL" each fit both containers, and the
    // order of the list decides which is tried first.
    container(kCcSecond, other, KELDCOM_CONTAINER_FORMAT_ANY, 0, "Vol");
    container(kCcAny, folder, KELDCOM_CONTAINER_FORMAT_ANY, 0, "vol");   // mounted last: first in the list
    file(other, "clip.wav", kCcWavHead);
    file(folder, "short.wav", kCcWavHead);
    // The description is a block with Pascal strings at fixed offsets, the clip's name at 0, and
    // its flags in big-endian order. What is not filled in stays zero.
    uint8_t desc[KELDCOM_CLIPDESC_SIZE] = {};
    const std::string clipName = "Evening news", bin = "Arrivals", type = "promo";
    desc[0] = uint8_t(clipName.size());
    memcpy(desc + 1, clipName.data(), clipName.size());
    desc[KELDCOM_CLIPDESC_BIN] = uint8_t(bin.size());
    memcpy(desc + KELDCOM_CLIPDESC_BIN + 1, bin.data(), bin.size());
    desc[KELDCOM_CLIPDESC_TYPE] = uint8_t(type.size());
    memcpy(desc + KELDCOM_CLIPDESC_TYPE + 1, type.data(), type.size());
    CORE_PUT_BE32(desc + KELDCOM_CLIPDESC_FLAGS, 0x3);

    for (const char *bad : {"../x", "a/b", "..", ""})
        EXPECT_EQ(KELDCOM_CONTAINER_REGISTER_FILE_EXT(TEST_PSTR(bad), TEST_PSTR("Vol"), desc, 0), 0) << bad;
    EXPECT_EQ(KELDCOM_CONTAINER_REGISTER_FILE(TEST_PSTR("clip.wav"), TEST_PSTR("../Vol")), 0);
    EXPECT_EQ(KELDCOM_CONTAINER_REGISTER_FILE(TEST_PSTR("clip.wav"), TEST_PSTR("Nope")), 0);
    settle();
    // Only "Nope" gets as far as the search for a container. The names refused earlier, "../Vol"
    // among them, leave no such line.
    EXPECT_EQ(logged("E2P Container not found"), 1);
    EXPECT_TRUE(materials(kCcAny).empty() && materials(kCcSecond).empty());

    // The short form stays with the first container of the name.
    EXPECT_EQ(KELDCOM_CONTAINER_REGISTER_FILE(TEST_PSTR("short.wav"), TEST_PSTR("VOL")), 1);
    settle();
    EXPECT_EQ(materials(kCcAny).count("short.wav"), 1u);

    const int notFound = logged("E2P File not found");
    const uint32_t length = 250;
    ASSERT_EQ(KELDCOM_CONTAINER_REGISTER_FILE_EXT(TEST_PSTR("clip.wav"), TEST_PSTR("Vol"), desc, length), 1);
    settle();
    EXPECT_EQ(logged("E2P File not found") - notFound, 1) << "the first container of the name has no such file";
    const auto mats = materials(kCcSecond);
    ASSERT_EQ(mats.count("clip.wav"), 1u);
    const uint32_t materialId = NTM_GET<uint32_t>(mats.at("clip.wav").data());
    EXPECT_EQ(mword(mats.at("clip.wav"), fCcStatus), KELDCOM_MSTA_READY);
    uint32_t clipId = 0;
    for (const auto &[id, r] : records(kCcCLIP)) {
        // The clip's id is not returned by the call, so it is found through its link to the
        // material. If no clip has that link, clipId stays 0 and the assertion below stops the
        // test.
        if (word(kCcCLIP, r, fCcMaterial) != materialId) continue;
        clipId = id;
        EXPECT_EQ(text(kCcCLIP, r, fCcName), clipName);
        EXPECT_EQ(word(kCcCLIP, r, fCcFlags), 0x3u | KELDCOM_CLIP_F_EXTERNAL);
        EXPECT_EQ(frames(kCcCLIP, r, fCcDuration), length);
    }
    ASSERT_NE(clipId, 0u);
    ASSERT_EQ(gCcProject.size(), 1u);
    EXPECT_EQ(gCcProject[0].first, uint32_t(KELD_COM_PROJECT_QUICK_ADD));
    // The id of the thing to file is stored big-endian within the request. It must be the clip and
    // not the material.
    EXPECT_EQ(CORE_GET_BE32(gCcProject[0].second.data() + KELD_COM_PROJECT_REQ_THING), clipId);
    EXPECT_EQ(gCcPropSets, 1) << "'PTYP'";
    ASSERT_FALSE(gCcJobs.empty());
    // The last job must name both new records, which ties the material to its clip.
    EXPECT_EQ(gCcJobs.back(), (std::vector<uint32_t>{materialId, KELDCOM_REQ_F_ATTACH | 8u, clipId}));

    // Announced again: synchronised, no second material.
    const uint32_t jobs = KELDCOM_CJOB_COUNT();
    EXPECT_EQ(KELDCOM_CONTAINER_REGISTER_FILE_EXT(TEST_PSTR("clip.wav"), TEST_PSTR("Vol"), desc, 0), 1);
    settle();
    EXPECT_EQ(logged("External File Changed"), 1);
    EXPECT_EQ(materials(kCcSecond).size(), 1u);
    EXPECT_EQ(KELDCOM_CJOB_COUNT(), jobs + 1);
}

// Deleting a container's file: through the directory object when it lists
// the file, else in the folder unless the container forbids it; never
// outside the folder.
TEST_F(Containers, DeleteItemStaysInTheFolder)
{
    // "outside.wav" is a real file one level above the container's folder, so "../outside.wav"
    // would reach it. The 0 expected below thus comes from the path being refused, not from a file
    // that is absent.
    const std::string inner = folder + "/inner", outside = folder + "/outside.wav";
    ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
    container(kCcAny, inner, KELDCOM_CONTAINER_FORMAT_ANY);
    container(kCcSecond, other, KELDCOM_CONTAINER_FORMAT_ANY, KELDCOM_CONTAINER_F_NO_DELETE, "Keep");
    file(inner, "doomed.wav", kCcWavHead);
    file(other, "kept.wav", kCcWavHead);
    file(folder, "outside.wav", kCcWavHead);
    EXPECT_EQ(KELDCOM_CONTAINER_DIRSRV_DELETE_ITEM(kCcAny, TEST_PSTR("../outside.wav")), 0);
    EXPECT_EQ(KELDCOM_CONTAINER_DIRSRV_DELETE_ITEM(999, TEST_PSTR("doomed.wav")), 0);
    // The answer is 1 although this container forbids deletion, so 1 does not mean that the file
    // is gone. The check on the disk at the end shows that it stayed.
    EXPECT_EQ(KELDCOM_CONTAINER_DIRSRV_DELETE_ITEM(kCcSecond, TEST_PSTR("kept.wav")), 1);
    EXPECT_EQ(KELDCOM_CONTAINER_DIRSRV_DELETE_ITEM(kCcAny, TEST_PSTR("doomed.wav")), 1);
    // The delete runs on a worker of its own: waited for, within bounds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The limit uses the real clock, since a real thread is awaited. Each round runs the finished
    // asynchronous tasks and collects the messages, without which the loop could not see the line
    // it waits for.
    while (!logged("File deleted") && std::chrono::steady_clock::now() < end) {
        _CP_ASYNC_TASKS();
        log += TEST_FILED_MESSAGES();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(access((inner + "/doomed.wav").c_str(), F_OK), 0);
    EXPECT_EQ(access((other + "/kept.wav").c_str(), F_OK), 0);
    EXPECT_EQ(access(outside.c_str(), F_OK), 0);
    EXPECT_EQ(logged("File deleted"), 1);
}

}  // namespace comcont_test
