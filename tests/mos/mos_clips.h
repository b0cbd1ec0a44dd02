// mos_clips.h -- clips written for the newsroom tests, through a client of
// a server or (client null) into a base of this process: the content
// base's clips of the version 2 object, and the duration and insertion
// every clip writer ends with.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "content/comids.h"
#include "core/cpt.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"

// A cursor on a clip table with a new clip named in its selection; null
// when it could not be made.
inline NTM_CURS *MOS_TEST_CLIP_NEW(uint32_t baseId, CLS_CLIENT *client, uint32_t nameField, const char *name)
{
    NTM_CURS *c = NTM_CURS_NEW(baseId, CP_FOURCC("CLIP"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, client, nullptr, 0);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    EXPECT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 1));
    uint8_t n[256];
    STR_C2P(name, n);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, nameField, 0, n, n[0] + 1u, 0);
    return c;
}

// The selection's clip gets its duration, is inserted, and the cursor goes:
// the clip's id.
inline uint32_t MOS_TEST_CLIP_INSERT(NTM_CURS *c, uint32_t frames)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, frames);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("DURA"), 0, &d, sizeof d, 0);
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    return id;
}

// A clip of the content base with its name and 'FLAG' word: its id.
inline uint32_t MOS_TEST_CONTENT_CLIP(CLS_CLIENT *client, const char *name, uint32_t flags, uint32_t frames)
{
    NTM_CURS *c = MOS_TEST_CLIP_NEW(KELD_COM_BASE_ID, client, CP_FOURCC("NAME"), name);
    if (!c) return 0;
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("FLAG"), 0, flags);
    return MOS_TEST_CLIP_INSERT(c, frames);
}

inline void MOS_TEST_CONTENT_CLIP_RENAME(CLS_CLIENT *client, uint32_t id, const char *name)
{
    NTM_CURS *c =
        NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, CP_FOURCC("CLIP"), client, id, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
    uint8_t n[256];
    STR_C2P(name, n);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), 0, n, n[0] + 1u, 0);
    EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
}

inline void MOS_TEST_CONTENT_CLIP_DELETE(CLS_CLIENT *client, uint32_t id)
{
    NTM_CURS *c =
        NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, CP_FOURCC("CLIP"), client, id, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_RECORD_DELETE(c, 0, 1));
    EXPECT_EQ(NTM_CURS_DELETED_DELETE(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
}
