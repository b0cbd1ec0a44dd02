/*
 * mtxtx5xx_test.cpp -- the TX5xx switcher, the Probel MCS and the device
 * server's routers. The TX5xx on a clock the test moves by frames against
 * its line on a pseudo-terminal: a crosspoint's timed messages in list
 * order, the keep-alive, the transition chosen by id, its stored table and
 * the table edited and saved as the window edits it and as the settings
 * command sets it.
 */
#include <cstring>

#include "core/byteorder.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "routers/mtx_line.h"
#include "routers/mtxtx5xx.h"

using namespace mtx_test;

namespace {

struct MtxTx5xx : MtxMakes {};

const uint8_t kName[] = "\x05" "Mixer";
const uint8_t kKey[] = "\x11" "Mixer Transitions";

TX5XX_TRANSITION transition(uint32_t id, const char *name, std::initializer_list<uint32_t> numbers)
{
    TX5XX_TRANSITION t{};
    t.id = id;
    STR_C2P(name, t.name);
    uint32_t *field[] = {&t.videoType, &t.audioType, &t.videoRate, &t.audioRate, &t.videoOffset, &t.audioOffset};
    size_t i = 0;
    for (uint32_t n : numbers) *field[i++] = n;
    return t;
}

// The table as it is stored: big-endian records back to back.
void storeTable(const std::vector<TX5XX_TRANSITION> &rows, size_t extra = 0)
{
    std::vector<uint8_t> b(rows.size() * TX5XX_TRANSITION_SIZE + extra, 0);
    for (size_t i = 0; i < rows.size(); i++) {
        TX5XX_TRANSITION t = rows[i];
        uint8_t *at = b.data() + i * TX5XX_TRANSITION_SIZE;
        memcpy(at, &t, TX5XX_TRANSITION_SIZE);
        for (uint32_t off : {0u, 68u, 72u, 76u, 80u, 84u, 88u}) {
            uint32_t v;
            memcpy(&v, reinterpret_cast<const uint8_t *>(&t) + off, 4);
            CORE_PUT_BE32(at + off, v);
        }
    }
    ASSERT_TRUE(FT_PREFS_WRITE(b.data(), b.size(), kKey, nullptr, 2, nullptr));
}

void mixer(MTX_PREFS &p)
{
    STR_COPY(p.name, kName);
    storeTable({transition(0, "Cut", {5, 5, 0, 0, 0, 0}), transition(7, "Mix", {1, 2, 30, 20, 10, 4})});
}

TEST_F(MtxTx5xx, TimedMessagesKeepAliveAndTransitions)
{
    const MakeCase cases[] = {
        {"TX5xx: video offset 10, audio 4, level 0: FF 10 at 12 frames, FF 11 at 18", MTX_TYPE_TX5XX, mixer, nullptr,
         {F(0), Q("FF 02 FF 2B 01 01"), X(0, 7, 0, 0), M("ID 7 = Mix"), X(0, 9, 0, 0), M("Unknown ID 9"), X(1, 3, 0),
          F(0), Q("FF 2B 01 01 FF 0B 03 FF 0C 03"), F(3), Q(""), F(1),
          Q("FF 04 01 01 FF 05 1E 01 FF 04 02 02 FF 05 14 02"), F(7), Q(""), F(1), Q("FF 10"), F(5), Q(""), F(1),
          Q("FF 11"), H("d1l1s3 d1l2s3"), M("[TX5XX] TxD"), T(299), Q(""), T(1), Q("FF 1E"), Rh("FF 5E"),
          N("[TX5XX] RxD"), Rh("FF 6B 01 00"), M("[TX5XX] RxD"), F(0), Q("FF 2B 01 01")},
         0},
        {"TX5xx: a source past 20, one level, the Cut of the first transition", MTX_TYPE_TX5XX, mixer, nullptr,
         {F(0), Q("FF 02 FF 2B 01 01"), X(1, 300, 2), F(0), Q("FF 2B 01 01 FF 0C 7F 02 2C FF 04 05 02 FF 05 00 02"),
          F(8), Q("FF 10")},
         0},
        {"Probel MCS: opening, source 25 as 7F 00 19, destination 2, keep-alive while idle", 35, nullptr,
         [](const std::string &w) { return w.size() > 2 && w[1] != 0x1D ? std::string("\x06") : std::string(); },
         {Q("FF 02 FF 2B 01 01"), X(1, 25, 1), W("FF 09 7F 00 19 FF 0A 7F 00 19"), X(2, 4, 1),
          W("FF 0B 04 FF 0C 04 FF 0F"), T(29), Q(""), T(1), Q("FF 1D"), T(30), Q("FF 1D")},
         0},
    };
    runAll(cases, {{MTX_TYPE_TX5XX, "baud 9, bits 4, parity 1, stop 1, flow 1, packet 50"},
                   {35, "baud 12, bits 4, parity 2, stop 1, flow 1, packet 2000"}});
}

TEST_F(MtxTx5xx, StoredTablesAndEdits)
{
    // 300 bytes: not whole records, so the one Cut transition.
    storeTable({transition(3, "Wipe", {1, 1, 1, 1, 1, 1})}, 44);
    EXPECT_EQ(MTX_TX5XX_READ(kName).size(), 1u);
    EXPECT_EQ(STR_TEXT(MTX_TX5XX_READ(kName)[0].name), "Cut");
    EXPECT_EQ(MTX_TX5XX_READ(kName)[0].videoType, TX5XX_TYPE_CUT);

    // An open router's table edited as the window's cells are: saved, and
    // read back as stored; a name cut to 63, a number kept to 999.
    open(MakeCase{"", MTX_TYPE_TX5XX, mixer, nullptr, {}, 0}, 0);
    if (HasFatalFailure()) return;
    MTX_TX5XX_ADD(router);
    ASSERT_EQ(MTX_TX5XX_TABLE(router)->size(), 3u);
    EXPECT_TRUE(MTX_TX5XX_EDIT_CELL(router, 2, 0, "12"));
    EXPECT_TRUE(MTX_TX5XX_EDIT_CELL(router, 2, 1, std::string(70, 'n')));
    EXPECT_TRUE(MTX_TX5XX_EDIT_CELL(router, 2, 6, "5000"));
    std::vector<TX5XX_TRANSITION> back = MTX_TX5XX_READ(kName);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2].id, 12u);
    EXPECT_EQ(STR_TEXT(back[2].name), std::string(63, 'n'));
    EXPECT_EQ(back[2].videoOffset, 999u);
    EXPECT_EQ(MTX_TX5XX_CELL(back[1], 1), "Mix");
    EXPECT_EQ(MTX_TX5XX_CELL(back[1], 4), "30");
    EXPECT_TRUE(MTX_TX5XX_DELETE(router, 0));
    EXPECT_EQ(MTX_TX5XX_READ(kName).size(), 2u);
}

TEST_F(MtxTx5xx, TheSettingsCommandSetsTheTable)
{
    _CP_SETREC_RESET();
    ASSERT_TRUE(MTX_TX5XX_SETREC_REGISTER(kName));
    FILE *out = tmpfile(), *err = tmpfile();
    const std::vector<CP_SETREC_OP> ops = {
        {CP_SETREC_OP_SET, "Mixer Transitions[0].id=4"},
        {CP_SETREC_OP_SET, "Mixer Transitions[0].name=Dissolve"},
        {CP_SETREC_OP_SET, "Mixer Transitions[0].videoOffset=25"},
    };
    EXPECT_EQ(CP_SETREC_RUN(ops, nullptr, out, err), CP_SETREC_OK);
    EXPECT_EQ(CP_SETREC_RUN({{CP_SETREC_OP_SET, "Mixer Transitions[0].audioRate=1000"}}, nullptr, out, err),
              CP_SETREC_ERR_USAGE);
    fclose(out);
    fclose(err);
    const std::vector<TX5XX_TRANSITION> t = MTX_TX5XX_READ(kName);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].id, 4u);
    EXPECT_EQ(STR_TEXT(t[0].name), "Dissolve");
    EXPECT_EQ(t[0].videoOffset, 25u);
    _CP_SETREC_RESET();
}

}  // namespace
