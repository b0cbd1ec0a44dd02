// dblayout.h -- a base's layout held against a table a test writes from
// the schema (not from the program's own field list): every table in
// order, each field's id, name, type, size and flags, and the relation its
// view shows; and the base's jobs run to their end.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "db/base.h"
#include "db/job.h"
#include "db/record.h"
#include "db/table.h"

inline uint32_t TEST_DB_FOURCC(const char *s)
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}
inline std::string TEST_DB_TEXT(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// One field as the engine is asked to make it, and the table and key field
// its relation shows ("" none; base "" the base itself).
struct TEST_DB_FIELD {
    const char *table, *field, *name;
    uint16_t type;
    uint32_t size, flags;
    const char *related, *key, *base;
};
// The field flags a layout names (the engine keeps others of its own).
constexpr uint32_t TEST_DB_LAYOUT_FLAGS = 0x1FFF;

struct TEST_DB_LAYOUT {
    std::vector<TEST_DB_FIELD> fields;

    std::vector<std::string> tables() const
    {
        std::vector<std::string> out;
        for (const TEST_DB_FIELD &w : fields)
            if (out.empty() || out.back() != w.table) out.push_back(w.table);
        return out;
    }
    std::vector<const TEST_DB_FIELD *> of(const std::string &table) const
    {
        std::vector<const TEST_DB_FIELD *> out;
        for (const TEST_DB_FIELD &w : fields)
            if (table == w.table) out.push_back(&w);
        return out;
    }
};

// Every table and field of the layout with the relations shown; the base
// holds no other table. bare: "TABL.FIEL" of fields an upgrade added
// without their flags; moved: tables whose fields are looked up by id (a
// field an upgrade re-declared comes last).
inline void TEST_DB_EXPECT_LAYOUT(NTM_BASE *base, uint32_t baseId, const TEST_DB_LAYOUT &layout,
                                  const std::vector<std::string> &bare = {},
                                  const std::vector<std::string> &moved = {})
{
    const std::vector<std::string> tables = layout.tables();
    uint32_t count = 0;
    for (NTM_TABLE *t = base->tables; t; t = reinterpret_cast<NTM_TABLE *>(t->links.next)) count++;
    EXPECT_EQ(count, tables.size());
    for (const std::string &id : tables) {
        SCOPED_TRACE(id);
        NTM_TABLE *t = _NTM_BASE_TABLE_LOOKUP(base, TEST_DB_FOURCC(id.c_str()));
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(t->live.d.flags & NTM_TABLE_F_ENCIPHERED);
        const auto fields = layout.of(id);
        ASSERT_EQ(t->live.d.fieldCount, fields.size() + 1) << "the header and the fields";
        const bool byId = std::find(moved.begin(), moved.end(), id) != moved.end();
        for (size_t i = 0; i < fields.size(); i++) {
            const TEST_DB_FIELD &w = *fields[i];
            SCOPED_TRACE(w.field);
            const NTM_FIELD *named = NTM_DESC_FIELD_GET(&t->live, TEST_DB_FOURCC(w.field));
            ASSERT_NE(named, nullptr);
            const NTM_FIELD &f = byId ? *named : t->live.fields[i + 1];
            EXPECT_EQ(f.fieldId, TEST_DB_FOURCC(w.field));
            EXPECT_EQ(TEST_DB_TEXT(f.name), w.name);
            EXPECT_EQ(f.type, w.type);
            EXPECT_EQ(f.size, w.size);
            // The engine indexes every relation field.
            uint32_t flags = w.flags | (w.type == NTM_TYPE_RECID ? uint32_t(NTM_FIELD_F_INDEXED) : 0u);
            if (std::find(bare.begin(), bare.end(), id + "." + w.field) != bare.end()) flags = 0;
            EXPECT_EQ(f.flags & TEST_DB_LAYOUT_FLAGS, flags);
            const NTM_FIELD *v = NTM_DESC_FIELD_GET(&t->view, TEST_DB_FOURCC(w.field));
            ASSERT_NE(v, nullptr);
            if (!*w.related) {
                EXPECT_EQ(v->relTable, 0u);
                continue;
            }
            EXPECT_EQ(v->relTable, TEST_DB_FOURCC(w.related));
            EXPECT_EQ(v->relKey, TEST_DB_FOURCC(w.key));
            EXPECT_EQ(v->relBase, *w.base ? TEST_DB_FOURCC(w.base) : baseId);
        }
    }
}

// A table of a test's own base made with its fields: id, type, and the
// size that a blob field needs (other types take their own).
struct TEST_DB_NEW_FIELD {
    const char *id;
    uint16_t type;
    uint32_t size;
};
inline void TEST_DB_TABLE(NTM_BASE *b, const char *t, const std::vector<TEST_DB_NEW_FIELD> &fields)
{
    const auto pstr = [](const char *s, uint8_t *out) {
        out[0] = uint8_t(std::min<size_t>(strlen(s), 63));
        memcpy(out + 1, s, out[0]);
    };
    uint8_t name[64];
    pstr(t, name);
    ASSERT_TRUE(NTM_BASE_TABLE_CREATE_BEGIN(b, name, TEST_DB_FOURCC(t)));
    for (const TEST_DB_NEW_FIELD &f : fields) {
        pstr(f.id, name);
        ASSERT_TRUE(NTM_BASE_TABLE_CREATE_FIELD(b, TEST_DB_FOURCC(t), TEST_DB_FOURCC(f.id), name, f.type,
                                                f.type == NTM_TYPE_BLOB ? f.size : 0, 0));
    }
    ASSERT_TRUE(NTM_BASE_TABLE_CREATE_END(b, TEST_DB_FOURCC(t)));
}

// Every write and read job of the base run, cascades too; maintenance
// waits for its own time.
inline void TEST_DB_DRAIN(NTM_BASE *base)
{
    const auto busy = [base] { return base && (base->writeJobs || base->readJobs); };
    for (int i = 0; busy() && i < 5000; i++) _NTM_JOB_IDLE_ALL(base);
    ASSERT_FALSE(busy());
}
