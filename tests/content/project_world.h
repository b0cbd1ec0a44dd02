/*
 * project_world.h -- the content base and the event base as local bases
 * in a fresh folder, with the tables a project object reads, on simulated
 * time; records written through cursors as a station writes them; and a
 * hook that keeps every project message as a line of text.
 *
 * The content base's tables come from content_schema.h; the event base
 * holds only the playlists.
 */
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "app/acmeng.h"
#include "app/acmlink.h"
#include "app/appl.h"
#include "app/imc.h"
#include "content_schema.h"
#include "db/tabledef.h"
#include "content/binitems.h"
#include "content/evmciso.h"
#include "content/project.h"
#include "content/projreq.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "support/fourcc.h"
#include "support/support.h"

namespace {

constexpr uint32_t kKLDC = KELD_COM_BASE_ID, kKLDE = KELD_EVM_BASE_ID;

constexpr uint32_t F(const char (&s)[5]) { return fourcc(s); }

// One field value of a record to write: a number, a text or bytes.
struct Val {
    uint32_t field;
    uint32_t number = 0;
    std::string text;
    std::vector<uint8_t> bytes;
    Val(uint32_t f, uint32_t n) : field(f), number(n) {}
    Val(uint32_t f, const char *t) : field(f), text(t) {}
    Val(uint32_t f, std::vector<uint8_t> b) : field(f), bytes(std::move(b)) {}
};

CPT sNow;
uint32_t worldClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = sNow;
    return 0;
}

// Every message the hook heard, as text; the answer to message 3.
std::vector<std::string> sHeard;
uint32_t sOwnerAnswer;
std::function<void(uint32_t id, uint32_t message)> sOnMessage;

uint32_t worldHook(uint32_t id, uint32_t message, void *data, uintptr_t extra, uintptr_t)
{
    const auto u32 = [&] { return std::to_string(*static_cast<const uint32_t *>(data)); };
    std::string line = std::to_string(message);
    switch (message) {
    case KELD_COM_PROJECT_MSG_LOAD: {
        const auto *text = reinterpret_cast<const uint8_t *>(extra);
        line += ":" + std::to_string(*static_cast<const uint8_t *>(data)) + " " + STR_TEXT(text);
        break;
    }
    case KELD_COM_PROJECT_MSG_OTHER_OWNER: line += ":" + u32(); break;
    case KELD_COM_PROJECT_MSG_INFO:
    case KELD_COM_PROJECT_MSG_QUERY_STARTED:
        line += ":" + std::to_string(static_cast<const KELD_COM_PROJECT_INFO *>(data)->id) + " bin " +
                std::to_string(extra ? reinterpret_cast<const KELD_COM_BIN_INFO *>(extra)->id : 0);
        break;
    case KELD_COM_PROJECT_MSG_BIN_ADDED:
    case KELD_COM_PROJECT_MSG_BIN_CHANGED:
    case KELD_COM_PROJECT_MSG_BIN_REMOVED:
        line += ":" + std::to_string(static_cast<const KELD_COM_BIN_RECORD *>(data)->info.id);
        break;
    case KELD_COM_PROJECT_MSG_ITEMS_ADDED:
    case KELD_COM_PROJECT_MSG_ITEMS_DONE:
    case KELD_COM_PROJECT_MSG_ITEM_CHANGED: line += ":" + u32(); break;
    case KELD_COM_PROJECT_MSG_LIST_RESET: line += ":" + u32() + "/" + std::to_string(extra); break;
    case KELD_COM_PROJECT_MSG_FILTERS:
        if (data) line += ":" + std::to_string(*static_cast<const uint8_t *>(data));
        break;
    default: break;
    }
    sHeard.push_back(line);
    if (sOnMessage) sOnMessage(id, message);
    return message == KELD_COM_PROJECT_MSG_OTHER_OWNER ? sOwnerAnswer : 0;
}

// A stand-in for the project module: keeps every request it hears (the
// message kept for an answer) while taking requests.
struct ProjectRequestSeen {
    uint32_t code;
    std::vector<uint8_t> data;
    KELDACM_IMC_MSG *message;
    uint32_t word(uint32_t at) const { return CORE_GET_BE32(data.data() + at); }
};
inline std::vector<ProjectRequestSeen> sProjectRequests;
inline int32_t projectModule(void *m, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    const auto *b = static_cast<const uint8_t *>(data);
    sProjectRequests.push_back({code, b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>(),
                                static_cast<KELDACM_IMC_MSG *>(m)});
    return 1;
}

struct ProjectWorld : ::testing::Test {
    std::string dir;
    NTM_BASE *content = nullptr, *events = nullptr;

    void SetUp() override
    {
        TEST_RESET_CORE();
        _CP_CORE_CREATE();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(KELD_SOURCE_DIR "/resources"), 1);
        SMPTE_SET_FORMAT(SMPTE_F_25);
        sNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(worldClock, 0);
        _CP_ASYNC_TASKS();   // the current time as records are stamped with it
        sHeard.clear();
        sOwnerAnswer = 0;
        sOnMessage = nullptr;
        gKELD_COM_EVM = {};
        dir = TEST_TEMP_DIR("project");
        CP_FSSPEC folder{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        content = NTM_BASE_NEW(&folder, TEST_PSTR("COM DB"), kKLDC);
        events = NTM_BASE_NEW(&folder, TEST_PSTR("EVM DB"), kKLDE);
        ASSERT_TRUE(content && events);
        const uint32_t failed = content_schema::CONTENT_SCHEMA_UP(
            content, {F("MEDI"), F("CLIP"), F("MARK"), F("TLIN"), F("PRIT"), F("PROJ"), F("PBIN"), F("INBI"), F("NWFT")});
        ASSERT_EQ(failed, 0u);
        ASSERT_EQ(content_schema::CONTENT_SCHEMA_UP(events, {F("PLST")}, content_schema::kEventFields), 0u);
        NTM_BASE_MOUNT_EXT(content, 0, 0);
        NTM_BASE_MOUNT_EXT(events, 0, 0);
        // Dates as day.month.year.
        KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
        ASSERT_NE(ctx, nullptr);
        STR_C2P("dd\".\"mm\".\"yyyy", ctx->settings.dateFormat);
    }
    void TearDown() override
    {
        sWriter = nullptr;
        sOnMessage = nullptr;
        _KELD_COM_PROJECT_RESET();
        gKELD_COM_EVM = {};
        _KELDACM_THING_ACCESS_RESET();
        for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        if (content) NTM_BASE_KILL(&content);
        if (events) NTM_BASE_KILL(&events);
        CP_RES_RESET();
        TEST_FILED_MESSAGES();
    }

    // Runs the bases' jobs and the due deferred calls until nothing is left.
    static void drain()
    {
        for (int round = 0; round < 200; round++) {
            bool idle = true;
            for (NTM_BASE *b = gBASES; b; b = reinterpret_cast<NTM_BASE *>(b->links.next)) {
                for (int i = 0; i < 100000 && !NTM_JOB_CUE_EMPTY(b); i++) {
                    _NTM_JOB_IDLE_ALL(b);
                    idle = false;
                }
            }
            const size_t before = asyncCount();
            _CP_ASYNC_TASKS();
            _CP_ASYNC_TASKS();
            if (idle && asyncCount() == before) return;
        }
    }
    static size_t asyncCount()
    {
        size_t n = 0;
        for (CP_ASYNC_REC *r = gASYNCS; r; r = r->next) n += r->remove ? 0 : 1;
        return n;
    }
    // Moves the simulated clock on and lets what became due run.
    static void advance(double seconds)
    {
        CPT_ADD_FRAMES(&sNow, uint32_t(seconds * 25 + 0.5));
        drain();
    }

    // Records are written, changed and read through sWriter's connection,
    // or locally while it is null.
    static inline CLS_CLIENT *sWriter = nullptr;
    // Writes records (one per value list) with a cursor as a station does;
    // ids as given (0: a fresh one). The ids written.
    static std::vector<uint32_t> insert(uint32_t base, uint32_t table, const std::vector<uint32_t> &ids,
                                        const std::function<std::vector<Val>(size_t)> &values)
    {
        NTM_CURS *c = NTM_CURS_NEW(base, table, NTM_CURS_F_RAW, sWriter, nullptr, 0);
        EXPECT_NE(c, nullptr);
        if (!c) return {};
        EXPECT_TRUE(NTM_CURS_SELECTION_CREATE(c, uint32_t(ids.size()), 1));
        for (uint32_t i = 0; i < ids.size(); i++) {
            if (ids[i]) NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, i, &ids[i], 4, 0);
            for (const Val &v : values(i)) {
                if (!v.text.empty()) {
                    uint8_t p[256];
                    STR_C2P(v.text.c_str(), p);
                    EXPECT_TRUE(NTM_CURS_FIELD_SET_EXTENDED(c, 1, v.field, i, p, p[0] + 1u, 0));
                } else if (!v.bytes.empty()) {
                    EXPECT_TRUE(NTM_CURS_FIELD_SET_EXTENDED(c, 1, v.field, i, v.bytes.data(), uint32_t(v.bytes.size()),
                                                            NTM_CURS_SET_RAW_SIZE));
                } else {
                    EXPECT_TRUE(NTM_CURS_FIELD_SET_BY_VAL(c, 1, v.field, i, v.number));
                }
            }
        }
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < c->selectionCount; i++) out.push_back(NTM_CURS_RECORD_GET_ID(c, 1, i));
        NTM_CURS_DISPOSE(&c);
        return out;
    }
    static uint32_t insertOne(uint32_t table, uint32_t id, std::vector<Val> values, uint32_t base = kKLDC)
    {
        const auto ids = insert(base, table, {id}, [&](size_t) { return values; });
        return ids.empty() ? 0 : ids[0];
    }
    static void modify(uint32_t table, uint32_t id, const Val &v)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(kKLDC, table, sWriter, id, NTM_CURS_F_RAW);
        ASSERT_NE(c, nullptr);
        NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 0, 0);
        if (!v.text.empty()) {
            uint8_t p[256];
            STR_C2P(v.text.c_str(), p);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, v.field, 0, p, p[0] + 1u, 0);
        } else {
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, v.field, 0, v.number);
        }
        EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    static void remove(uint32_t table, uint32_t id)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(kKLDC, table, sWriter, id, NTM_CURS_F_RAW);
        ASSERT_NE(c, nullptr);
        NTM_CURS_RECORD_DELETE(c, 0, 1);
        EXPECT_EQ(NTM_CURS_DELETED_DELETE(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    // One field of a stored record, as a number; 0xFFFFFFFF when missing.
    static uint32_t stored(uint32_t table, uint32_t id, uint32_t field)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(kKLDC, table, sWriter, id, NTM_CURS_F_RAW);
        if (!c) return 0xFFFFFFFF;
        const uint32_t v = _KELD_COM_PROJECT_WORD(c, 0, field, 0);
        NTM_CURS_DISPOSE(&c);
        return v;
    }

    // A bin's settings in its record's bytes.
    static std::vector<uint8_t> settings(uint32_t type, uint16_t icon = 0)
    {
        KELD_COM_BIN_SETTINGS s{};
        s.type = type;
        s.icon = icon;
        KELD_COM_BIN_SETTINGS_SWIXEL(&s);
        const auto *b = reinterpret_cast<const uint8_t *>(&s);
        return std::vector<uint8_t>(b, b + sizeof s);
    }
    // A project with its root bin; more bins with addBin.
    static void addProject(uint32_t id, uint32_t rootBin, uint32_t owner = 0, const char *name = "News")
    {
        std::vector<Val> v = {Val(F("NAME"), name), Val(F("PBIN"), rootBin)};
        if (owner) v.emplace_back(F("USER"), owner);
        insertOne(F("PROJ"), id, v);
        if (rootBin) addBin(rootBin, id, 0, 0, KELD_BIN_ROOT);
    }
    // project 0: the bin's 'PROJ' is left unfilled.
    static void addBin(uint32_t id, uint32_t project, uint32_t parent, uint32_t flags = 0,
                       uint32_t type = KELD_BIN_STANDARD)
    {
        std::vector<Val> v = {Val(F("NAME"), ("bin " + std::to_string(id)).c_str()), Val(F("FLAG"), flags),
                              Val(F("PBIN"), parent), Val(F("DATA"), settings(type))};
        if (project) v.emplace_back(F("PROJ"), project);
        insertOne(F("PBIN"), id, v);
    }
    // Links of a bin to things of one type.
    static std::vector<uint32_t> addLinks(uint32_t bin, uint32_t type, const std::vector<uint32_t> &things)
    {
        return insert(kKLDC, F("INBI"), std::vector<uint32_t>(things.size(), 0), [&](size_t i) {
            return std::vector<Val>{Val(F("ID  "), things[i]), Val(F("PBIN"), bin), Val(F("TYPE"), type)};
        });
    }
    // Clips with the given ids, named "clip <id>".
    static void addClips(const std::vector<uint32_t> &ids)
    {
        insert(kKLDC, F("CLIP"), ids, [&](size_t i) {
            return std::vector<Val>{Val(F("NAME"), ("clip " + std::to_string(ids[i])).c_str())};
        });
    }

    static uint32_t open(uint32_t project, uint32_t flags = 0, KELDACM_CLIENT_INFO *client = nullptr)
    {
        return KELD_COM_PROJECT_OPEN(project, client, flags, worldHook, 0);
    }
    // The heard lines from the first that starts with `from` on.
    static std::vector<std::string> heardFrom(const std::string &from)
    {
        for (size_t i = 0; i < sHeard.size(); i++)
            if (sHeard[i].rfind(from, 0) == 0) return std::vector<std::string>(sHeard.begin() + long(i), sHeard.end());
        return {};
    }
    static size_t heardCount(const std::string &line)
    {
        return size_t(std::count(sHeard.begin(), sHeard.end(), line));
    }
    // The ids of the visible items, in display order.
    static std::vector<uint32_t> visible(uint32_t id)
    {
        std::vector<uint32_t> out;
        const int32_t n = KELD_COM_PROJECT_ITEM_COUNT(id, 0);
        for (int32_t i = 0; i < n; i++) {
            uint32_t v = 0;
            EXPECT_TRUE(KELD_COM_PROJECT_ITEM_FIELD_GET(id, KELD_ITEM_F_ID, uint32_t(i), &v));
            out.push_back(v);
        }
        return out;
    }
};

}  // namespace
