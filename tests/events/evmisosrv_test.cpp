// The ingest schedule server in this process: 'mevm' codes 5 to 8 sent to
// the engine over the bus on the event and content bases of this process;
// the rows of INGS and the placeholder clips it makes, moves and deletes,
// the system messages (caught as 'masm' requests) and event 3358.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/sysmess.h"
#include "batch_fixture.h"
#include "content/thingobj.h"
#include "core/datetext.h"
#include "events/evmdb.h"
#include "events/evmeng.h"
#include "events/evmisosrv.h"

namespace iso_server {

using namespace batch_test;

constexpr int32_t kMonday = 160000;   // a day number; its weekday is found below

std::vector<std::string> gTold;         // the system messages' texts
std::vector<std::vector<uint32_t>> gExtended;   // 3358: record id, frames, clip

int32_t masm(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode == KELD_IMC_MODE_EVENT && code == KELDACM_EVENT_ISO_ITEM && data && size >= 12) {
        const auto *p = static_cast<const uint8_t *>(data);
        gExtended.push_back({CORE_GET_BE32(p), CORE_GET_BE32(p + 4), CORE_GET_BE32(p + 8)});
        return 0;
    }
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDACM_SYSMESS_REQUEST || size < 284 + 64) return 0;
    const uint32_t id = CORE_GET_BE32(static_cast<const uint8_t *>(data) + 12);
    if (id >= KELD_EVM_ISO_SM_ADD && id <= KELD_EVM_ISO_SM_DELETE)
        gTold.push_back(STR_TEXT(static_cast<const uint8_t *>(data) + 284));
    KELDACM_IMC_REPLY(static_cast<KELDACM_IMC_MSG *>(message), KELDACM_SYSMESS_ANSWER, nullptr, 0, 0);
    return 1;
}

struct IngsRow {
    uint32_t id, state, group, clip;
    std::string name;
    CPT from, to;
};

struct IsoServer : BatchWorld {
    void SetUp() override
    {
        BatchWorld::SetUp();
        ASSERT_NO_FATAL_FAILURE(startContent());
        gKELD_APPL_FLAGS = KELD_MOD_EVENT | KELD_MOD_CLIENT_UI;
        KELDEVM_INIT(&modules);
        ASSERT_NE(gKELDEVM_ENG, nullptr);
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, masm, 0, 0, 0, 0, 0);
        gTold.clear();
        gExtended.clear();
    }
    void TearDown() override
    {
        KELDEVM_KILL();
        BatchWorld::TearDown();
    }
    static KELD_EVM_ISO_ITEM_MSG item(const char *name, uint8_t hours, uint32_t frames)
    {
        KELD_EVM_ISO_ITEM_MSG m{};
        STR_C2P(name, m.name);
        m.start = CPT{hours, 0, 0, 0, kMonday};
        CPD_MAKE_FROM_FRAMES(&m.duration, frames);
        m.stop = m.start;
        CPD d = m.duration;
        CPT_ADD_DURATION(&m.stop, &d);
        m.sourceId = 11;
        m.destinationId = 22;
        m.clientId = 0x31;
        m.count = 1;
        return m;
    }
    // The request acknowledged with its code (-1 none).
    static int64_t send(uint32_t code, const KELD_EVM_ISO_ITEM_MSG &m)
    {
        KELD_EVM_ISO_ITEM_MSG wire = m;
        static int64_t acked;
        acked = -1;
        KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, code, &wire, sizeof wire,
                         [](uint32_t c, void *, uint32_t size, uintptr_t, int32_t, int32_t) {
                             acked = size == 0 ? int64_t(c) : -2;
                         },
                         0, KELDACM_IMC_F_WAIT);
        return acked;
    }
    static std::vector<IngsRow> rows()
    {
        std::vector<IngsRow> out;
        NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        KELDCOM_ROWS_QUERY(c, 0, nullptr, 0);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            IngsRow r{};
            r.id = NTM_CURS_RECORD_GET_ID(c, 0, i);
            r.state = KELDCOM_ROWS_WORD(c, 0, CP_FOURCC("MSTA"), i);
            r.group = KELDCOM_ROWS_WORD(c, 0, CP_FOURCC("IDXx"), i);
            r.clip = KELDCOM_ROWS_WORD(c, 0, CP_FOURCC("CLIP"), i);
            uint8_t name[64] = {};
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NAME"), i, name, sizeof name);
            r.name = STR_TEXT(name);
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("FROM"), i, &r.from, sizeof r.from);
            NTM_CURS_FIELD_GET(c, 0, KELDEVM_FIELD_TO, i, &r.to, sizeof r.to);
            out.push_back(r);
        }
        NTM_CURS_DISPOSE(&c);
        return out;
    }
    // A group added from 08:00 with the recurrence; the rows then.
    static std::vector<IngsRow> group(const char *name, uint32_t frames, uint16_t recurrence, uint16_t count)
    {
        KELD_EVM_ISO_ITEM_MSG m = item(name, 8, frames);
        m.recurrence = recurrence;
        m.count = count;
        send(KELDEVM_MSG_ISO_ADD, m);
        return rows();
    }
    static void setState(uint32_t id, uint32_t state)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS, nullptr, id, NTM_CURS_F_RAW);
        ASSERT_TRUE(c && NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 0, 0));
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("MSTA"), 0, state);
        EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    static uint32_t clipFlag(uint32_t clip)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, KELD_COM_T_CLIP, nullptr, clip, NTM_CURS_F_RAW);
        const uint32_t f = c && NTM_CURS_RECORD_COUNT(c, 0) ? KELDCOM_ROWS_WORD(c, 0, CP_FOURCC("FLAG"), 0) : 0xFFFF;
        NTM_CURS_DISPOSE(&c);
        return f;
    }
};

// Three daily recordings named " #1" to " #3" a day apart, sharing the
// first row's id, each with a placeholder clip; hourly from 23:00 the
// second starts at 00:00 the next day; without a name the second text, the
// date and "HH:MM"; more than 1000 recordings are refused.
TEST_F(IsoServer, AnAddMakesTheRecordingsOfItsRecurrence)
{
    KELD_EVM_ISO_ITEM_MSG daily = item("News", 18, 750);
    daily.recurrence = KELD_EVM_ISO_DAILY;
    daily.count = 3;
    EXPECT_EQ(send(KELDEVM_MSG_ISO_ADD, daily), KELDEVM_MSG_ISO_ADD);
    auto r = rows();
    ASSERT_EQ(r.size(), 3u);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(r[i].name, "News #" + std::to_string(i + 1));
        EXPECT_EQ(r[i].state, KELDEVM_INGS_WAITING);
        EXPECT_EQ(r[i].group, r[0].id);
        EXPECT_EQ(r[i].from.day, kMonday + int32_t(i));
        EXPECT_EQ(r[i].to.seconds, 30);
        EXPECT_NE(r[i].clip, 0u);
        EXPECT_EQ(clipFlag(r[i].clip), KELD_EVM_ISO_PLACEHOLDER);
    }
    KELD_EVM_ISO_ITEM_MSG hourly = item("Late", 23, 25);
    hourly.recurrence = KELD_EVM_ISO_HOURLY;
    hourly.count = 2;
    send(KELDEVM_MSG_ISO_ADD, hourly);
    r = rows();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[4].from.hours, 0);
    EXPECT_EQ(r[4].from.day, kMonday + 1);
    KELD_EVM_ISO_ITEM_MSG unnamed = item("", 10, 25);
    STR_C2P("Base", unnamed.secondText);
    send(KELDEVM_MSG_ISO_ADD, unnamed);
    uint8_t when[256] = {};
    CPT_TO_STRING(&unnamed.start, 0, 1, 1, 0, when);
    r = rows();
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[5].name, "Base - " + STR_TEXT(when));
    EXPECT_EQ(r[5].group, 0u);
    KELD_EVM_ISO_ITEM_MSG many = item("Many", 10, 25);
    many.count = 1001;
    send(KELDEVM_MSG_ISO_ADD, many);
    EXPECT_EQ(rows().size(), 6u);
    EXPECT_EQ(gTold, std::vector<std::string>{"Failed to process advanced settings"});
}

// A time slot from Monday 10:00 to Wednesday 12:00 over whole days gives
// three recordings; a slot with no range gives none and says so.
TEST_F(IsoServer, AnAdvancedAddTakesTheSlotsIntervals)
{
    KELD_EVM_ISO_ITEM_MSG m = item("Slot", 10, 25);
    m.advanced = 1;
    CPS_INIT(&m.slot);
    m.slot.start = CPT{10, 0, 0, 0, kMonday};
    m.slot.end = CPT{12, 0, 0, 0, kMonday + 2};
    send(KELDEVM_MSG_ISO_ADD, m);
    auto r = rows();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].from.hours, 10);
    EXPECT_EQ(r[2].to.hours, 12);
    EXPECT_EQ(r[1].group, r[0].id);
    memset(m.slot.days, 0xFF, sizeof m.slot.days);
    send(KELDEVM_MSG_ISO_ADD, m);
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_EQ(gTold, std::vector<std::string>{"No events to create based on advanced settings"});
}

// Deleting a group keeps its recording row; with the clips asked for, only
// placeholder clips go. Restarting sets a row back to waiting.
TEST_F(IsoServer, DeletingAGroupLeavesItsRecordingRowAndRestartWaitsAgain)
{
    const auto r = group("Group", 25, KELD_EVM_ISO_WEEKLY, 3);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].from.day, kMonday + 14);
    setState(r[1].id, KELDEVM_INGS_RECORDING);
    KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, r[2].clip, 0, 0, 0);
    ASSERT_NE(o, nullptr);
    KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_FLAG, 0, nullptr);
    ASSERT_EQ(KELD_COM_OBJ_SAVE(o), 1);
    KELD_COM_OBJ_KILL(&o);
    KELD_EVM_ISO_ITEM_MSG del{};
    del.groupId = r[0].id;
    del.deleteClips = 1;
    EXPECT_EQ(send(KELDEVM_MSG_ISO_DELETE, del), KELDEVM_MSG_ISO_DELETE);
    const auto left = rows();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, r[1].id);
    EXPECT_EQ(clipFlag(r[0].clip), 0xFFFFu) << "a placeholder goes";
    EXPECT_EQ(clipFlag(r[1].clip), KELD_EVM_ISO_PLACEHOLDER) << "the recording row's stays";
    EXPECT_EQ(clipFlag(r[2].clip), 0u) << "a clip no longer a placeholder stays";
    setState(r[1].id, KELDEVM_INGS_FAILED);
    KELD_EVM_ISO_ITEM_MSG again{};
    again.recordId = r[1].id;
    send(KELDEVM_MSG_ISO_RESTART, again);
    EXPECT_EQ(rows()[0].state, KELDEVM_INGS_WAITING);
}

// An edit of a group moves the edited row and the later ones, never an
// earlier one; a stop moved later on a recording row raises 3358 with the
// row and the shift, an earlier stop does not; a done row stays as it was.
TEST_F(IsoServer, AnEditMovesTheLaterRowsAndExtendsARecordingOne)
{
    const KELD_EVM_ISO_ITEM_MSG m = item("Edit", 8, 250);
    const auto r = group("Edit", 250, KELD_EVM_ISO_DAILY, 4);
    ASSERT_EQ(r.size(), 4u);
    setState(r[1].id, KELDEVM_INGS_RECORDING);
    setState(r[3].id, KELDEVM_INGS_DONE);
    KELD_EVM_ISO_ITEM_MSG edit = m;
    edit.recordId = r[1].id;
    edit.groupId = r[0].id;
    edit.recurrence = 1;
    edit.start = r[1].from;
    edit.stop = r[1].to;
    CPT_ADD_FRAMES(&edit.stop, 100);
    edit.sourceId = 33;
    EXPECT_EQ(send(KELDEVM_MSG_ISO_EDIT, edit), KELDEVM_MSG_ISO_EDIT);
    auto after = rows();
    EXPECT_EQ(CPT_COMPARE(&after[0].to, &r[0].to, nullptr), 0) << "an earlier row stays";
    for (uint32_t i : {1u, 2u}) {
        CPD d{};
        CPT_COMPARE(&after[i].to, &r[i].to, &d);
        EXPECT_EQ(CPD_TO_FRAMES(&d), 100u) << i;
    }
    EXPECT_EQ(CPT_COMPARE(&after[3].to, &r[3].to, nullptr), 0) << "a done row stays";
    EXPECT_EQ(gExtended, (std::vector<std::vector<uint32_t>>{{r[1].id, 100, r[1].clip}, {0, 100, r[2].clip}}));
    EXPECT_NE(TEST_FILED_MESSAGES().find("EVM ISO: Event not modified. Status: 2"), std::string::npos);
    gExtended.clear();
    edit.recurrence = 0;
    edit.stop = after[1].to;
    CPT_SUB_FRAMES(&edit.stop, 50);
    send(KELDEVM_MSG_ISO_EDIT, edit);
    EXPECT_TRUE(gExtended.empty()) << "an earlier stop extends nothing";
    CPD d{};
    const auto last = rows();
    CPT_COMPARE(&after[1].to, &last[1].to, &d);
    EXPECT_EQ(CPD_TO_FRAMES(&d), 50u);
}

}  // namespace iso_server
