// The clip browser against a real server with the event, hardware, content,
// access and resource engines (keld --mask 0x3D): a station's browser of a
// clip still recording gets no move without growing material asked for, and
// with it a move that fails on the server's empty device graph and is
// released; the engine applies the Administrator's browse bits itself; a
// guest's code 3 is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/clmsess.h"
#include "app/matspec.h"
#include "content/clipres.h"
#include "core/byteorder.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "events/evm_server.h"
#include "events/evmbrows.h"
#include "hardware/hardware.h"

namespace browse_remote {

constexpr uint32_t kClipReady = 100, kClipRecording = 101, kDest = 500, kComp = 7;
constexpr uint32_t kClipType = CP_FOURCC("clip");

std::vector<int32_t> gCodes;
void owner(KELDEVM_BROWSER *, int32_t code, const uint32_t *, uintptr_t) { gCodes.push_back(code); }

struct BrowseRemote : EvmServer {
    void start(bool administrator)
    {
        ASSERT_NO_FATAL_FAILURE(EvmServer::start(administrator, "0x3D"));
        KELDHAM_REGISTER();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, gKELD_APPL_HARDWARE.engine.imcHook, 0, 0, 0, 0, 0);
        _KELDEVM_BROWSER_RESET();
        gCodes.clear();
    }
    void TearDown() override
    {
        _KELDEVM_BROWSER_RESET();
        gKELD_APPL_HARDWARE = {};
        EvmServer::TearDown();
    }
    static void put(uint32_t connection, uint32_t base, uint32_t table, uint32_t id,
                    std::initializer_list<std::pair<uint32_t, uint32_t>> words, const void *data = nullptr,
                    uint32_t size = 0)
    {
        CLS_CLIENT *via = KELDACM_APPL_CONTEXT_GET()->conn[connection];
        NTM_CURS *c = NTM_CURS_NEW(base, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, via, nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        for (const auto &[field, word] : words) NTM_CURS_FIELD_SET_BY_VAL(c, 1, field, 0, word);
        if (data) NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("DATA"), 0, data, size, 0);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1) << id;
        NTM_CURS_DISPOSE(&c);
    }
    // A clip of one material of the status, and a destination of its component.
    static void seed()
    {
        const uint32_t msta = CP_FOURCC("MSTA"), clip = CP_FOURCC("CLIP"), medi = CP_FOURCC("MEDI");
        const std::pair<uint32_t, uint32_t> clips[] = {{kClipReady, KELDCOM_MSTA_READY}, {kClipRecording, 6}};
        for (const auto &[c, status] : clips) {
            put(KELDACM_CONN_CONTENT, KELD_COM_BASE_ID, clip, c, {});
            put(KELDACM_CONN_CONTENT, KELD_COM_BASE_ID, medi, c + 100, {{msta, status}});
            put(KELDACM_CONN_CONTENT, KELD_COM_BASE_ID, CP_FOURCC("COME"), c + 200,
                {{clip, c}, {medi, c + 100}, {CP_FOURCC("COMP"), kComp}});
        }
        uint8_t props[8368] = {};
        const uint16_t kind = 1;
        memcpy(props, &kind, 2);
        put(KELDACM_CONN_RESOURCE, CP_FOURCC("KLDR"), CP_FOURCC("DEST"), kDest, {}, props, sizeof props);
        KELD_MATERIAL_SPEC s{};
        s.kind = KELD_MATERIAL_KIND_FILE;
        s.component = kComp;
        put(KELDACM_CONN_RESOURCE, CP_FOURCC("KLDR"), CP_FOURCC("DSTC"), kDest + 1, {{CP_FOURCC("DEST"), kDest}}, &s,
            sizeof s);
    }
    // A code 3 of this station's own, past the browser's adjustments: the reply's move id (-1 none came).
    static int64_t ask(uint32_t clipId, uint32_t options)
    {
        KELDEVM_BROWSE_REQUEST q{};
        q.thingId = clipId;
        q.thingType = kClipType;
        q.destinationId = kDest;
        q.options = options;
        q.clientId = KELDCLM_GET_CURRENT_INFO()->clientId;
        static int64_t moveId;
        moveId = -1;
        KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_MSG_BROWSE, &q, sizeof q,
                         [](uint32_t, void *data, uint32_t size, uintptr_t, int32_t, int32_t) {
                             if (data && size == 4) moveId = CORE_GET_BE32(static_cast<uint8_t *>(data));
                         },
                         0, KELDACM_IMC_F_WAIT);
        return moveId;
    }
};

TEST_F(BrowseRemote, RecordingMaterialNeedsGrowingAndAFailedMoveIsReleased)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    ASSERT_NO_FATAL_FAILURE(seed());
    const KELDACM_CLIENT_INFO *me = KELDCLM_GET_CURRENT_INFO();
    ASSERT_NE(me, nullptr);
    KELDEVM_BROWSER *b = KELDEVM_BROWSER_PREPARE(kClipRecording, kClipType, kDest, me, 0, owner, 0);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(pump([&] { return !b->waiting; })) << serverLog();
    EXPECT_EQ(b->moveId, 0u);
    EXPECT_EQ(gCodes, std::vector<int32_t>{KELDEVM_BROWSER_FAILED});
    KELDEVM_BROWSER_CLOSE(&b);

    gCodes.clear();
    b = KELDEVM_BROWSER_PREPARE(kClipRecording, kClipType, kDest, me, KELDEVM_BROWSE_O_GROWING, owner, 0);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(pump([&] { return !gCodes.empty(); })) << serverLog();
    EXPECT_EQ(gCodes, std::vector<int32_t>{KELDEVM_BROWSER_FAILED}) << "no path on the empty graph";
    EXPECT_EQ(b->moveId, 0u) << "released";
    KELDEVM_BROWSER_CLOSE(&b);
    EXPECT_EQ(_KELDEVM_BROWSER_COUNT(), 0u);

    // Option 8 keeps only materials of flag 1, but the Administrator's bit 0x800 makes it 1 on the engine.
    EXPECT_GT(ask(kClipReady, KELDEVM_BROWSE_O_FLAG1), 0) << serverLog();
}

TEST_F(BrowseRemote, AGuestsBrowseRequestIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    EXPECT_EQ(ask(kClipReady, KELDEVM_BROWSE_O_MATERIAL), 0);
    EXPECT_TRUE(pump([&] { return serverLog().find("Browse request not taken") != std::string::npos; }, 20))
        << serverLog();
}

}  // namespace browse_remote
