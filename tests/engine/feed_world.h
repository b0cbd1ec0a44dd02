// feed_world.h -- what the news-feed tests share: a folder container of
// the engine's own base onto a folder of the test.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "content/container.h"
#include "content/dirsetup.h"
#include "core/objurl.h"
#include "tl_world.h"

inline void FEED_FOLDER_CONTAINER(uint32_t id, const std::string &folder)
{
    CP_FSSPEC spec{};
    ASSERT_EQ(FT_PATH_TO_SPEC(folder.c_str(), &spec, 1), 0);
    char url[OBJURL_SIZE] = {};
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 2));
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, CP_FOURCC("MCON"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                               nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
    const uint16_t kind = KELDCOM_CONTAINER_KIND_FOLDER;
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("KIND"), 0, &kind, 2, 0);
    std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
    memcpy(setup.data() + DIR_SERVER_SETUP_FOLDER, url, strlen(url));
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("DATA"), 0, setup.data(), uint32_t(setup.size()), 0);
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
}
