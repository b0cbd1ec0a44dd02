// Deleting things, collecting garbage and counting references on the
// engine's own base in this process: requests to 'mcom' through the bus,
// the base's turns run by hand, the tables read back.
#include <array>
#include <set>
#include <string>
#include <vector>

#include "engine/comaddmat.h"
#include "engine/comdel.h"
#include "engine/comtrig.h"
#include "engine/engine.h"
#include "tl_world.h"

namespace comdel_test {

using namespace tlw;

constexpr uint32_t kDlMEDI = CP_FOURCC("MEDI"), kDlMCON = CP_FOURCC("MCON"), kDlMADE = CP_FOURCC("MADE"),
                   kDlMATD = CP_FOURCC("MATD"), kDlMATL = CP_FOURCC("MATL"), kDlMARK = CP_FOURCC("MARK");
enum : uint32_t {
    fDlStatus = CP_FOURCC("MSTA"),
    fDlMaster = CP_FOURCC("MEDI"),
    fDlKind = CP_FOURCC("KIND"),
    fDlContainer = CP_FOURCC("MCON"),
    fDlFile = CP_FOURCC("FNAM"),
    fDlPrefs = CP_FOURCC("PRFS"),
    fDlThing = CP_FOURCC("FLAV"),
    fDlLinked = CP_FOURCC("MATD"),
    fDlLocation = CP_FOURCC("LOCA"),
};
constexpr uint32_t kDlMate = CP_FOURCC("mate"), kDlClip = CP_FOURCC("clip"), kDlMcon = CP_FOURCC("mcon"),
                   kDlReff = CP_FOURCC("reff");

struct Removing : World {
    void SetUp() override
    {
        World::SetUp();
        ASSERT_NO_FATAL_FAILURE(start());
        gKELDCOM_MODULES[KELDCOM_MOD_DELETE] = gcKELDCOM_MODULE_LIST[KELDCOM_MOD_DELETE];
    }
    // A material: status, material flags, master (0: itself), kind.
    static void material(uint32_t id, uint32_t status, uint32_t flags = 0, uint32_t master = 0, uint32_t kind = 1)
    {
        put(kDlMEDI, id, {W(fDlStatus, status), W(kFlag, flags), W(fDlMaster, master ? master : id),
                          W(fDlKind, kind), T(kName, "m" + std::to_string(id)),
                          T(fDlFile, "f" + std::to_string(id))});
    }
    static void clip(uint32_t id, uint32_t flags = 0) { put(kCLIP, id, {W(kFlag, flags), T(kName, "c")}); }
    static void component(uint32_t id, uint32_t clipId, uint32_t materialId)
    {
        put(kCOME, id, {W(kCLIP, clipId), W(fDlMaster, materialId), W(kComponent, id)});
    }
    void remove(uint32_t id, uint32_t flags, uint32_t type)
    {
        ComOutcome &o = send(KELDCOM_IMC_DELETE, COM_BE32S({id, flags, type, 0}));
        drain();
        EXPECT_EQ(o.answers, 1);
    }
    static std::set<uint32_t> ids(uint32_t table)
    {
        std::set<uint32_t> out;
        for (const auto &[id, r] : records(table)) out.insert(id);
        return out;
    }
    static uint32_t status(uint32_t id) { return word(kDlMEDI, records(kDlMEDI).at(id), fDlStatus); }
    // The listed things as (kind, id).
    static std::set<std::pair<uint32_t, uint32_t>> listed()
    {
        std::set<std::pair<uint32_t, uint32_t>> out;
        for (const auto &[id, r] : records(kDlMADE)) out.insert({word(kDlMADE, r, fDlThing), word(kDlMADE, r, kFrom)});
        return out;
    }
    void collect()
    {
        ComOutcome &o = send(KELDCOM_IMC_COLLECT_GARBAGE, {});
        drain();
        EXPECT_EQ(o.answers, 1);
    }
};

TEST_F(Removing, MaterialsBySweepFlushRestoreMarkAndForce)
{
    struct Case {
        const char *what;
        uint32_t flags;
        std::set<uint32_t> left;              // materials still there
        std::vector<std::pair<uint32_t, uint32_t>> statuses;   // (material, status) afterwards
    };
    // 10 flushed, 11 ready and protected, 12 ready wrapper of 10, 13 ready
    // and marked, 14 flushed and its own master of kind 2, 15 flushed with
    // master 10.
    const std::set<uint32_t> all = {10, 11, 12, 13, 14, 15};
    const Case cases[] = {
        {"sweep", KELDCOM_DEL_F_SWEEP, {11, 12, 13}, {}},
        {"sweep keeping masters", KELDCOM_DEL_F_SWEEP | KELDCOM_DEL_F_KEEP_MASTER, {10, 11, 12, 13, 14}, {}},
        {"flush of the flushed", KELDCOM_DEL_F_FLUSH, all, {{10, 4}, {12, 4}, {13, 2}}},
        {"restore", KELDCOM_DEL_F_RESTORE, all, {{10, 2}, {12, 2}, {15, 4}}},
        {"plain", 0, {11, 12, 13, 14, 15}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t id : ids(kDlMEDI)) KELDCOM_DB_DELETE_IDS(kDlMEDI, &id, 1);
        material(10, KELDCOM_MSTA_FLUSHED);
        material(11, KELDCOM_MSTA_READY, KELDCOM_DEL_MF_PROTECTED);
        material(12, KELDCOM_MSTA_READY, KELDCOM_DEL_MF_WRAPPER, 10);
        material(13, KELDCOM_MSTA_READY, KELDCOM_DEL_MF_MARKED);
        material(14, KELDCOM_MSTA_FLUSHED, 0, 0, 2);
        material(15, KELDCOM_MSTA_FLUSHED, 0, 10);
        // A sweep names no material.
        remove(c.flags & KELDCOM_DEL_F_SWEEP ? 0 : 10, c.flags, kDlMate);
        EXPECT_EQ(ids(kDlMEDI), c.left);
        for (const auto &[id, st] : c.statuses) EXPECT_EQ(status(id), st) << id;
    }
    // Protected: kept unless forced; a kind-2 master kept with 0x80.
    remove(11, 0, kDlMate);
    remove(14, KELDCOM_DEL_F_KEEP_MASTER, kDlMate);
    EXPECT_EQ(ids(kDlMEDI), (std::set<uint32_t>{11, 12, 13, 14, 15}));
    remove(11, KELDCOM_DEL_F_FORCE, kDlMate);
    EXPECT_EQ(ids(kDlMEDI), (std::set<uint32_t>{12, 13, 14, 15}));
    // Mark sets the flag and keeps the record.
    remove(14, KELDCOM_DEL_F_MARK, kDlMate);
    EXPECT_EQ(word(kDlMEDI, records(kDlMEDI).at(14), kFlag), KELDCOM_DEL_MF_MARKED);
}

TEST_F(Removing, MarkingATrackMaterialKeepsItsReferencedFilesOnDisk)
{
    material(10, KELDCOM_MSTA_READY, KELDCOM_DEL_MF_TRACK);
    put(kDlMATD, 20, {T(fDlFile, "f10")});
    put(kDlMATD, 21, {T(fDlFile, "other")});
    remove(10, KELDCOM_DEL_F_MARK, kDlMate);
    const auto files = records(kDlMATD);
    EXPECT_EQ(word(kDlMATD, files.at(20), fDlPrefs), KELDCOM_DEL_MATD_KEEP_FILE);
    EXPECT_EQ(word(kDlMATD, files.at(21), fDlPrefs), 0u);
    EXPECT_EQ(word(kDlMEDI, records(kDlMEDI).at(10), kFlag), KELDCOM_DEL_MF_TRACK);
}

TEST_F(Removing, ClipsAndTheirMaterialsFollowOneTransactionAtATime)
{
    // 10 is in clips 30 (twice) and 31; 30 also holds 11; 32 is protected and holds 12.
    for (uint32_t id : {10u, 11u, 12u, 13u}) material(id, KELDCOM_MSTA_READY);
    clip(30);
    clip(31);
    clip(32, KELDCOM_DEL_CLIP_PROTECTED);
    clip(33);
    component(40, 30, 10);
    component(41, 30, 10);
    component(42, 31, 10);
    component(43, 30, 11);
    component(44, 32, 12);
    component(45, 33, 13);
    remove(10, KELDCOM_DEL_F_CLIPS, kDlMate);
    EXPECT_EQ(ids(kCLIP), (std::set<uint32_t>{32, 33}));
    EXPECT_EQ(ids(kDlMEDI), (std::set<uint32_t>{12, 13}));
    // A protected clip stays with its material; 0x1000 takes the materials only.
    remove(32, KELDCOM_DEL_F_CLIP_MATERIALS, kDlClip);
    EXPECT_EQ(ids(kCLIP), (std::set<uint32_t>{32, 33}));
    remove(33, KELDCOM_DEL_F_MATERIALS_ONLY, kDlClip);
    EXPECT_EQ(ids(kCLIP), (std::set<uint32_t>{32, 33}));
    EXPECT_EQ(ids(kDlMEDI), (std::set<uint32_t>{12}));
    // Other things by type; a missing one is answered all the same.
    put(kDlMARK, 50, {W(kCLIP, 33)});
    remove(50, 0, CP_FOURCC("mark"));
    remove(51, 0, CP_FOURCC("mark"));
    remove(52, 0, CP_FOURCC("plst"));
    EXPECT_TRUE(ids(kDlMARK).empty());
}

TEST_F(Removing, GarbageListsUnusedMaterialsAndEmptyContainersOnce)
{
    // 10 used by a component; 11 only a clip's base material; 12 only a master.
    material(10, KELDCOM_MSTA_READY);
    material(11, KELDCOM_MSTA_READY, 0, 0, 1);
    material(12, KELDCOM_MSTA_READY);
    put(kDlMEDI, 13, {W(fDlMaster, 12), W(fDlContainer, 60), T(kName, "m13")});
    put(kCLIP, 30, {W(fDlMaster, 11)});
    component(40, 30, 10);
    component(41, 30, 13);
    put(kDlMCON, 60, {W(fDlKind, 1), T(kName, "holds")});
    put(kDlMCON, 61, {W(fDlKind, 1), T(kName, "empty")});
    put(kDlMCON, 62, {W(fDlKind, 3), T(kName, "folder")});
    const std::set<std::pair<uint32_t, uint32_t>> expected = {{kDlMate, 11}, {kDlMate, 12}, {kDlMcon, 61}};
    collect();
    EXPECT_EQ(listed(), expected);
    collect();
    EXPECT_EQ(records(kDlMADE).size(), expected.size());
    // Now used: its row goes.
    component(42, 30, 12);
    collect();
    EXPECT_EQ(listed(), (std::set<std::pair<uint32_t, uint32_t>>{{kDlMate, 11}, {kDlMcon, 61}}));
    // Automatic collection on: the listed things go, and their rows.
    gKELDCOM_ENG->setup.autoGarbage = 1;
    collect();
    EXPECT_TRUE(records(kDlMADE).empty());
    EXPECT_EQ(ids(kDlMEDI), (std::set<uint32_t>{10, 12, 13}));
    EXPECT_EQ(ids(kDlMCON), (std::set<uint32_t>{60, 62}));
}

TEST_F(Removing, TheIdleCollectsOnceTheDeadlinePassed)
{
    gKELDCOM_ENG->setup.autoGarbage = 1;
    material(10, KELDCOM_MSTA_READY);
    PLAT_TICKS_FIX(1, 1000);
    KELDCOM_GARBAGE_DEADLINE_SET();
    KELDCOM_IDLE();
    drain();
    EXPECT_EQ(ids(kDlMEDI).size(), 1u);
    PLAT_TICKS_FIX(1, 1000 + 60 * KELDCOM_GARBAGE_DELAY_SECONDS);
    KELDCOM_IDLE();
    drain();
    EXPECT_TRUE(ids(kDlMEDI).empty());
    EXPECT_EQ(gKELDCOM_ENG->garbageDeadline, 0u);
}

TEST_F(Removing, TheLastReferenceOfAFileDeletesItsRecordWhenAsked)
{
    put(kDlMATD, 20, {T(fDlFile, "a.wav")});
    put(kDlMATD, 21, {T(fDlFile, "b.wav")});
    put(kDlMATL, 70, {W(fDlLinked, 20), W(fDlLocation, 30), W(fDlThing, kDlClip)});
    ASSERT_TRUE(KELDCOM_UPDATE_REFERENCE(20));
    ASSERT_TRUE(KELDCOM_UPDATE_REFERENCE(21));
    drain();
    EXPECT_EQ(word(kDlMATD, records(kDlMATD).at(20), kFlag), 1u);
    EXPECT_EQ(listed(), (std::set<std::pair<uint32_t, uint32_t>>{{kDlReff, 21}}));
    // The reference goes: with byte 592 the file's record goes at once; one
    // never referenced stays listed.
    gKELDCOM_ENG->setup.deleteUnreferenced = 1;
    KELDCOM_DB_DELETE_IDS(kDlMATL, std::array<uint32_t, 1>{70}.data(), 1);
    ASSERT_TRUE(KELDCOM_UPDATE_REFERENCE(20));
    ASSERT_TRUE(KELDCOM_UPDATE_REFERENCE(21));
    drain();
    EXPECT_EQ(ids(kDlMATD), (std::set<uint32_t>{21}));
    EXPECT_EQ(listed(), (std::set<std::pair<uint32_t, uint32_t>>{{kDlReff, 21}}));
}

}  // namespace comdel_test
