// An import where the content engine runs in this process: the clips are
// filed by the project server here, and only when they or their materials
// are new.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "keld_paths.h"
#include "com_fixture.h"
#include "content/comimport.h"
#include "content/container.h"
#include "content/project.h"
#include "core/resources.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "engine/comdb.h"
#include "engine/engine.h"

namespace comimport_test {

struct ImportHere : ComEngine {
    void SetUp() override
    {
        ComEngine::SetUp();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        KELDCOM_REGISTER();   // the project server and the import's call into it
        SMPTE_SET_FORMAT(SMPTE_F_25);
    }
    void TearDown() override
    {
        ComEngine::TearDown();
        gKELDCOM_IMPORT_HANDLERS = {};
        _KELD_COM_PROJECT_RESET();
        CP_RES_RESET();
    }
    void pump()
    {
        NTM_BASE *b = gKELDCOM_ENG->base;
        for (int i = 0, quiet = 0; i < 20000 && quiet < 3; i++) {
            const bool busy = b->readJobs || b->writeJobs || !NTM_JOB_CUE_EMPTY(b);
            _NTM_JOB_IDLE_ALL(b);
            _CP_ASYNC_TASKS();
            quiet = busy ? 0 : quiet + 1;
        }
    }
    // The things filed into a bin.
    static std::vector<uint32_t> inBin(uint32_t bin)
    {
        std::vector<uint32_t> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, CP_FOURCC("INBI"), nullptr, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint32_t b = 0, thing = 0;
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("PBIN"), i, &b, 4);
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("ID  "), i, &thing, 4);
            if (b == bin) out.push_back(thing);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
};

TEST_F(ImportHere, ClipsAreFiledHereOnlyWhenTheyOrTheirMaterialsAreNew)
{
    start();
    pump();   // the project server's first project and its bins (3: "General Bins")
    TEST_FILED_MESSAGES();
    KELDCOM_CONTAINER_INFO tape{};
    tape.name[0] = 4;
    memcpy(tape.name + 1, "TAPE", 4);
    tape.flavor = CP_FOURCC("mavi");
    std::vector<KELDCOM_IMPORT_ITEM> items(2);
    for (KELDCOM_IMPORT_ITEM &it : items) {
        it.name[0] = 1;
        it.name[1] = 'x';
        it.out = {0, 0, 4, 0};
        it.binId = 3;
    }
    ASSERT_EQ(KELDCOM_IMPORT_REMOVABLE_MEDIA(nullptr, &tape, items.data(), 2, 1), 1) << TEST_FILED_MESSAGES();
    pump();
    EXPECT_EQ(inBin(3), (std::vector<uint32_t>{items[0].clipId, items[1].clipId}));

    // Again with the ids and another bin: nothing is filed; a new material
    // files its clip again.
    for (KELDCOM_IMPORT_ITEM &it : items) it.binId = 4;
    ASSERT_EQ(KELDCOM_IMPORT_REMOVABLE_MEDIA(nullptr, &tape, items.data(), 2, 1), 1);
    pump();
    EXPECT_EQ(inBin(4), std::vector<uint32_t>{});
    items[1].materialId = 0;
    ASSERT_EQ(KELDCOM_IMPORT_REMOVABLE_MEDIA(nullptr, &tape, items.data(), 2, 1), 1);
    pump();
    EXPECT_EQ(inBin(4), std::vector<uint32_t>{items[1].clipId});
}

}  // namespace comimport_test
