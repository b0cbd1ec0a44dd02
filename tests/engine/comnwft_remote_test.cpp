// A smart bin made from a query form on a real server (keld --mask 0x31):
// the logged-on workstation asks, the server copies the form and its rows
// under the Queries bin and answers with the new bin.
#include <gtest/gtest.h>

#include <string>

#include "com_fixture.h"
#include "content/project.h"
#include "content/projreq.h"
#include "content/content_server.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"

namespace comnwft_remote_test {

// A query form and one filter row are inserted through the administrator's station, a smart bin is
// requested from them, and the new rows are read back through the same station. The answer comes
// later through NWFT_REMOTE_DONE, which finds its NwftRemoteDone through the refcon. That struct
// must therefore stay alive until the pump has seen the call, and reader must be set before
// insert() or rows() is used.
struct NwftRemoteDone {
    int calls = 0;
    uint32_t success = 0, bin = 0;
};
void NWFT_REMOTE_DONE(uint32_t, uint32_t success, uint32_t bin, uintptr_t refcon)
{
    auto *d = reinterpret_cast<NwftRemoteDone *>(refcon);
    // The tests wait on this count, because a failed request leaves success at 0, just as an
    // unanswered one does.
    d->calls++;
    d->success = success;
    d->bin = bin;
}

struct NwftRemote : ContentServer {
    CLS_CLIENT *reader = nullptr;

    // A row written by the administrator's station; its id.
    uint32_t insert(uint32_t table, std::initializer_list<std::pair<uint32_t, uint32_t>> words, const char *name)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW, reader, nullptr, 0);
        EXPECT_NE(c, nullptr);
        if (!c) return 0;
        EXPECT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 1));
        // The new record has its id as soon as the selection is created, so it can be read before
        // the insert.
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        for (const auto &[f, v] : words) NTM_CURS_FIELD_SET_BY_VAL(c, 1, f, 0, v);
        if (name) {
            uint8_t p[256];
            STR_C2P(name, p);
            // The length byte is stored too: "Form" takes 5 bytes.
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), 0, p, p[0] + 1u, NTM_CURS_SET_QUIET);
        }
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
        return id;
    }
    // Gives the want field of each row whose field equals value; a cursor that could not be made
    // gives an empty list.
    std::vector<uint32_t> rows(uint32_t table, uint32_t field, uint32_t value, uint32_t want)
    {
        std::vector<uint32_t> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, table, reader, field, &value, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < c->recordCount; i++) out.push_back(_KELD_COM_PROJECT_WORD(c, 0, want, i));
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
};

TEST_F(NwftRemote, AStationsQueryFormBecomesASmartBin)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    reader = station("Administrator", adminPassword());
    ASSERT_NE(reader, nullptr);
    // PBIN and FLTR each name both a table and a field, so the same constant appears in either
    // place below.
    const uint32_t kPBIN = CP_FOURCC("PBIN"), kFLTR = CP_FOURCC("FLTR"), kNULL = NTM_HEADER_ID;
    const uint32_t form = insert(kPBIN, {{CP_FOURCC("PROJ"), 1}, {kPBIN, 4}, {CP_FOURCC("TYPE"), KELD_BIN_QUERY_FORM}},
                                 "Form");
    const uint32_t row = insert(kFLTR, {{kPBIN, form}, {CP_FOURCC("PROP"), CP_FOURCC("NAME")}, {CP_FOURCC("MODE"), 1}},
                                nullptr);
    ASSERT_NE(form, 0u);

    NwftRemoteDone done;
    uint8_t name[64];
    STR_C2P("Tonight", name);
    ASSERT_NE(KELD_COM_PROJECT_SBIN_FROM_QUERY_FORM(form, name, NWFT_REMOTE_DONE, reinterpret_cast<uintptr_t>(&done)), 0u);
    ASSERT_TRUE(pump([&] { return done.calls > 0; })) << TEST_FILED_MESSAGES();
    ASSERT_EQ(done.success, 1u);
    ASSERT_NE(done.bin, 0u);
    // The form lies in bin 4, but the new bin's parent is 5.
    EXPECT_EQ(rows(kPBIN, kNULL, done.bin, kPBIN), (std::vector<uint32_t>{5}));
    EXPECT_EQ(rows(kPBIN, kNULL, done.bin, CP_FOURCC("TYPE")), (std::vector<uint32_t>{KELD_BIN_SMART}));
    // The copied filter row holds the id of the row it came from in its FLTR field.
    EXPECT_EQ(rows(kFLTR, kPBIN, done.bin, kFLTR), (std::vector<uint32_t>{row}));

    NwftRemoteDone missing;
    // A form that does not exist still gets a nonzero return; the failure shows only in the
    // callback.
    ASSERT_NE(KELD_COM_PROJECT_SBIN_FROM_QUERY_FORM(987654, name, NWFT_REMOTE_DONE, reinterpret_cast<uintptr_t>(&missing)), 0u);
    ASSERT_TRUE(pump([&] { return missing.calls > 0; }));
    EXPECT_EQ(missing.success, 0u);
}

}  // namespace comnwft_remote_test
