/*
 * exchange_fixture.h -- a real base with the items of QueryWorld and two
 * more tables for exchanges: "Copy" with the items' fields and "Other"
 * that differs in one size; paths, files and rows of the base folder.
 */
#pragma once
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "db/exchange.h"
#include "db/fieldtext.h"
#include "core/files.h"
#include "queryjob_fixture.h"

constexpr uint32_t kCopy = CP_FOURCC("COPY");
constexpr uint32_t kOther = CP_FOURCC("OTHR");

struct Exchange : QueryWorld {
    void SetUp() override
    {
        QueryWorld::SetUp();
        makeItems();
        // The same fields as the items, and a table that differs in one size.
        for (const auto &[id, name, textSize] : {std::tuple{kCopy, "Copy", 0u}, std::tuple{kOther, "Other", 64u}}) {
            ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR(name), id), 1);
            field(id, kFA, "A", NTM_TYPE_ULONG, NTM_FIELD_F_INDEXED);
            field(id, kFB, "B", NTM_TYPE_ULONG, 0);
            field(id, kFT, "T", NTM_TYPE_STR31, NTM_FIELD_F_INDEXED);
            field(id, kFU, "U", textSize ? NTM_TYPE_STR63 : NTM_TYPE_STR31, 0);
            ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(base, id), 1);
        }
    }
    std::string path(const char *name) const { return dir + "/" + name; }
    CP_FSSPEC spec(const char *name) const
    {
        CP_FSSPEC s{};
        EXPECT_EQ(FT_PATH_TO_SPEC(path(name).c_str(), &s, 0), 0);
        return s;
    }
    static std::string bytesOf(const std::string &p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every record of a table, through a cursor.
    NTM_CURS *all(uint32_t tableId)
    {
        drain();
        NTM_CURS *c = NTM_CURS_NEW(base->baseId, tableId, 0, nullptr, nullptr, 0);
        EXPECT_NE(c, nullptr);
        NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
        EXPECT_EQ(NTM_CURS_QUERY(c, nullptr, 1), 1);
        return c;
    }
    static std::string row(NTM_CURS *c, uint32_t i)
    {
        std::string out;
        for (uint32_t f : {kFA, kFB, kFT, kFU}) {
            uint8_t t[256];
            NTM_CURS_DATA_TO_STRING(c, 0, f, i, t);
            out += pstr(t) + "|";
        }
        return out;
    }
    // Sorted, so that the order of delivery does not matter.
    static std::vector<std::string> rows(NTM_CURS *c)
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < c->recordCount; i++) out.push_back(row(c, i));
        std::sort(out.begin(), out.end());
        return out;
    }
    static uint32_t be32(const std::string &b, size_t at)
    {
        return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
               uint8_t(b[at + 3]);
    }
    // A synchronous export of every record of the items in that format.
    int32_t exportItems(const char *name, int32_t format, int32_t synchronous = 1)
    {
        NTM_CURS *c = all(kItems);
        const CP_FSSPEC s = spec(name);
        const int32_t r = _NTM_EXCHANGE_EXPORT_START(c, 0, &s, format, NTM_EXCHANGE_EXPORT_FIELDS(c),
                                                     c->desc.d.fieldCount, 1, 0, synchronous);
        NTM_CURS_DISPOSE(&c);
        return r;
    }
    void writeFile(const char *name, const std::string &bytes)
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
};
