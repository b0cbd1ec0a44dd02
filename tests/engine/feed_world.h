// feed_world.h -- what the news-feed tests share: a folder container onto
// a folder of the test, a telex feed's row and a source of the resource
// base, written into this process's bases or a server's.
#pragma once
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/matspec.h"
#include "app/remdata.h"
#include "comm/address.h"
#include "content/container.h"
#include "content/dirsetup.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "engine/comwcap.h"
#include "tl_world.h"

// A folder container of the engine's own base, or of a server's through
// a station's connection.
inline void FEED_FOLDER_CONTAINER(uint32_t id, const std::string &folder, CLS_CLIENT *client = nullptr)
{
    CP_FSSPEC spec{};
    ASSERT_EQ(FT_PATH_TO_SPEC(folder.c_str(), &spec, 1), 0);
    char url[OBJURL_SIZE] = {};
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 2));
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, CP_FOURCC("MCON"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, client,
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

// The telex feed row 7 "Wire": hourly wire files named by the hour in the
// container, connecting to `address` or, naming a source (not 0), to that
// source's connection.
inline void FEED_TELEX_ROW(uint32_t container, const CLS_ADR &address, uint32_t source, CLS_CLIENT *client = nullptr)
{
    uint8_t stored[CLS_ADR_SIZE];
    CLS_ADR_TO_STORED(&address, stored);
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, CP_FOURCC("WCAP"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, client,
                               nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
    const uint32_t id = 7;
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
    uint8_t name[] = "\x04Wire", pattern[] = "\x0dyyyy-mm-dd HH";
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), 0, name, 0, 0);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("FNAM"), 0, pattern, 0, 0);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("STAT"), 0, 1);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("TYPE"), 0, KELDCOM_WCAP_TYPE_TELEX);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("MCON"), 0, container);
    CPD hour{};
    CPD_MAKE_FROM_FRAMES(&hour, 25 * 3600);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("TIME"), 0, &hour, sizeof hour, 0);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("LOCA"), 0, stored, sizeof stored, 0);
    if (source) NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("SORC"), 0, source);
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
}

// A source of the resource base and its one connection record, whose
// material specification holds `address`.
inline void FEED_TELEX_SOURCE(uint32_t source, const char *name, const CLS_ADR &address, CLS_CLIENT *client = nullptr)
{
    NTM_CURS *c = NTM_CURS_NEW(KELDREM_BASE_ID, CP_FOURCC("SORC"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, client,
                               nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &source, 4, NTM_CURS_SET_QUIET);
    uint8_t p[256];
    STR_C2P(name, p);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), 0, p, p[0] + 1u, 0);
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    c = NTM_CURS_NEW(KELDREM_BASE_ID, CP_FOURCC("SRCC"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, client, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 1));
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("SORC"), 0, source);
    auto spec = std::make_unique<KELD_MATERIAL_SPEC>();
    memset(spec.get(), 0, sizeof *spec);
    spec->address = address;
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("DATA"), 0, spec.get(), KELD_MATERIAL_SPEC_SIZE, 0);
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
}
