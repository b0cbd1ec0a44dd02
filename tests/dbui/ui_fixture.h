/*
 * ui_fixture.h -- the GUI started headless (GuiWorld) with cursors that
 * live without a base: their descriptor is made here and their record
 * list filled by hand, which is all the record dialogs read.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/gui_world.h"
#include "controls/textfield.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"

struct UiField {
    const char *id;
    const char *name;
    uint16_t type;
    uint32_t size;    // 0: the type's own
    uint32_t flags;
};

struct UiWorld : GuiWorld {
    void TearDown() override
    {
        while (gCURSORS) {
            NTM_CURS *c = gCURSORS;
            c->hookCount = 0;
            NTM_CURS_DISPOSE(&c);
        }
        MEM_POOL_DISPOSE(&gCURS_POOL);
        GuiWorld::TearDown();
    }
    static uint32_t fourcc(const char *s)
    {
        return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
               uint8_t(s[3]);
    }
    // An unmounted cursor on a table "Items" of these fields (after the
    // header), with an empty query.
    static NTM_CURS *cursor(std::vector<UiField> fields, uint32_t flags = 0)
    {
        NTM_CURS *c = NTM_CURS_NEW(0, 0, flags, nullptr, nullptr, 0);
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        EXPECT_EQ(NTM_DESC_INIT(&c->desc, fourcc("ITEM"), TEST_PSTR("Items")), 1);
        for (const UiField &f : fields) {
            uint8_t name[64];
            STR_C2P(f.name, name);
            EXPECT_NE(_NTM_BASE_FIELD_ADD(&c->desc, fourcc(f.id), name, f.type, f.size, f.flags), nullptr) << f.id;
        }
        NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
        return c;
    }
    // Appends a record with that id and the text in a text field.
    static void addText(NTM_CURS *c, uint32_t id, const char *fieldId, const char *text)
    {
        std::vector<uint8_t> r(c->desc.d.recordSize, 0);
        NTM_PUT<uint32_t>(r.data(), id);
        r[NTM_HEADER_SIZE] = NTM_FILL_FILLED;
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, fourcc(fieldId));
        ASSERT_NE(f, nullptr);
        STR_C2P(text, r.data() + f->offset);
        r[f->offset + f->size] = NTM_FILL_FILLED;
        std::vector<uint8_t> all;
        for (uint32_t i = 0; i < c->recordCount; i++) {
            const uint8_t *p = _NTM_CURS_RECORD_AT(c, 0, i);
            all.insert(all.end(), p, p + c->desc.d.recordSize);
        }
        all.insert(all.end(), r.begin(), r.end());
        ASSERT_EQ(NTM_CURS_FOUND_SET(c, all.data(), c->recordCount + 1, 1), 1);
    }
    static std::string text(CPWIND *w, uint16_t index)
    {
        uint8_t t[256] = {};
        if (N_TN *f = N_TN_OF(element(w, index))) N_TN_GETTEXT(f, t);
        return pstr(t);
    }
    static void setText(CPWIND *w, uint16_t index, const char *s)
    {
        N_TN *f = N_TN_OF(element(w, index));
        ASSERT_NE(f, nullptr);
        N_TN_SETTEXT(f, TEST_PSTR(s));
    }
};
