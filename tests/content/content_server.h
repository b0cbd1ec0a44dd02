/*
 * content_server.h -- a real server for the content client's tests: keld
 * with the content, access and resource bits (--mask 0x31) in a settings
 * folder of its own, on a loopback port chosen at run time; and stations
 * in this process, each a content connection of its own:
 *
 *  - the workstation, logged on through its logon dialog (logOn); its
 *    application context names the server for the content and resource
 *    modules;
 *  - further stations made by hand (station): a connection that registers
 *    its application and proves a user, whose database replies and
 *    notices go to the remote cursors made on it.
 *
 * as(station) makes the context's content and resource connections that
 * station's, for the objects opened meanwhile; pump() runs the workstation
 * and every station made by hand.
 */
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/imc.h"
#include "app/keld_child.h"
#include "comm/address.h"
#include "comm/client.h"
#include "content/project.h"
#include "content/tlobj.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/clsclient.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "support/app.h"
#include "support/support.h"

struct ContentServer : ::testing::Test {
    std::string dir;
    uint16_t port = 0;
    pid_t server = -1;
    std::vector<CLS_CLIENT *> stations;   // made by hand

    void SetUp() override
    {
        dir = TEST_TEMP_DIR("comserver");
        port = KELD_TEST_FREE_PORT();
        KELD_TEST_WRITE_SETUP(dir + "/server", port);
    }
    // The server started (with more module bits, or further arguments,
    // when asked), and this process a workstation not yet logged on.
    void begin(const char *mask = "0x31", const std::vector<std::string> &more = {})
    {
        std::vector<std::string> args = {"--mask", mask};
        args.insert(args.end(), more.begin(), more.end());
        server = KELD_TEST_START_SERVER(dir + "/server", dir + "/server.err", args, port);
        ASSERT_GT(server, 0) << "the server does not listen: " << serverLog();
        settings = dir + "/station";
        ASSERT_NO_FATAL_FAILURE(workstationUp(settings));
    }
    void TearDown() override
    {
        for (CLS_CLIENT *c : stations) CLS_CLIENT_KILL(c);
        stations.clear();
        workstationDown([this] {
            KELD_TEST_STOP(server);
            if (HasFailure()) ADD_FAILURE() << "the server's log:\n" << serverLog();
        });
    }
    // This process a workstation not yet logged on, its settings in the
    // folder `settings` (made here; kept in the caller's string).
    static void workstationUp(const std::string &settings)
    {
        ASSERT_EQ(TEST_APP_UP(), 1);
        _KELD_APPL_RESET();
        mkdir(settings.c_str(), 0755);
        gSHELL_OPTIONS.settingsDir = settings.c_str();
        STDSetAppParams();
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
        ASSERT_TRUE(CLS_INIT());
    }
    // The workstation's objects, logon and links gone; `between` runs
    // before the application is reset (the server may go then).
    static void workstationDown(const std::function<void()> &between = {})
    {
        _KELD_COM_TL_RESET();
        _KELD_COM_PROJECT_RESET();
        _KELDCLM_RESET();
        _KELDACM_LINK_RESET();
        _KELDACM_IMC_RESET();
        if (between) between();
        _KELD_APPL_RESET();
        gSHELL_OPTIONS = {};
        TEST_APP_DOWN();
    }
    std::string serverLog() const
    {
        const std::vector<uint8_t> err = TEST_READ_FILE(dir + "/server.err");
        return std::string(err.begin(), err.end());
    }
    std::string adminPassword() const { return KELD_TEST_ADMIN_PASSWORD(dir + "/server"); }
    // An engine process of its own beside the server (`mask` its modules),
    // logged on as the Administrator by its command line; its standard
    // error in dir/engine.err. The caller stops it.
    pid_t engineBeside(const char *mask) const
    {
        const std::string folder = dir + "/engine";
        if (!KELD_TEST_SET(folder, {"KELD Setup.accessHost=127.0.0.1", "KELD Setup.accessPort=" + std::to_string(port)}))
            return -1;
        return KELD_TEST_START(folder, dir + "/engine.err",
                               {"--mask", mask, "--logon", "Administrator", "--password-file",
                                dir + "/server/Administrator Password"});
    }
    std::string engineLog() const
    {
        const std::vector<uint8_t> err = TEST_READ_FILE(dir + "/engine.err");
        return std::string(err.begin(), err.end());
    }

    // The workstation logged on as `user` (the guest when empty).
    bool logOn(const std::string &user, const std::string &password)
    {
        return KELD_TEST_LOG_ON_STATION(settings, port, user, password);
    }
    // A station made by hand, its application registered and `user`
    // proved on it (none: left logged off); null when the server refused.
    // Its messages go to `data` (the remote cursors' by default).
    CLS_CLIENT *station(const char *user, const std::string &password, CLS_DATAPROC data = stationData)
    {
        CLS_ADR adr;
        CLS_ADR_INIT(&adr);
        adr.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", adr.host);
        adr.port = int16_t(port);
        CLS_CLIENT *c = CLS_CLIENT_INIT(data, nullptr, stationStatus, 0);
        if (!c) return nullptr;
        stations.push_back(c);
        if (!CLS_CLIENT_OPEN(c, &adr)) return nullptr;
        KELDACM_APPL_INFO info{};
        info.mask = KELD_MOD_CLIENT_UI;
        KELDACM_APPL_INFO_SWIXEL(&info);
        uint8_t timedOut = 0;
        uint32_t type = 0;
        void *answer = CLS_CLIENT_SYNC_RETRIEVE(c, KELDACM_MSG_APPL_REGISTER, &info, sizeof info,
                                                KELDACM_MSG_APPL_ANSWER, KELDACM_MSG_APPL_ANSWER, &timedOut, &type);
        if (!answer) return nullptr;
        MEM_DISPOSE_PTR(&answer);
        return !user || KELD_TEST_PROVE(c, user, password) ? c : nullptr;
    }
    // The content and resource modules of the context on `c` (null: the
    // workstation's own connection again).
    static void as(CLS_CLIENT *c)
    {
        KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
        ctx->conn[KELDACM_CONN_CONTENT] = ctx->conn[KELDACM_CONN_RESOURCE] = c ? c : gKELDACM_CLIENT;
    }
    // The workstation and every station made by hand run until done() or
    // `seconds` have passed; whether done() came true.
    bool pump(const std::function<bool()> &done, double seconds = 30)
    {
        return KELD_TEST_PUMP_STATION([&] {
            for (CLS_CLIENT *c : stations) CLS_CLIENT_IDLE(c);
            return done();
        }, seconds);
    }
    // Runs everything for a while: what is on its way arrives.
    void settle(double seconds = 0.5)
    {
        pump([] { return false; }, seconds);
    }

    // Whether a line of the station's error list names `what`.
    static bool errorListed(const std::string &what)
    {
        for (uint16_t i = 0; i < CP_CORE_ERROR_LIST_COUNT(); i++) {
            STR255 line;
            CP_CORE_MSG_LINE(CP_CORE_ERROR_LIST_GET(i), line);
            if (STR_TEXT(line).find(what) != std::string::npos) return true;
        }
        return false;
    }

    std::string settings;

    // A field of a row written through a station: a text when `text` is
    // set, a block when `bytes` is not empty, else a word.
    struct RowField {
        uint32_t id;
        uint32_t word;
        const char *text = nullptr;
        std::vector<uint8_t> bytes = {};
    };
    // A row written on the server through station `c`: a new one, or the
    // row `id` changed; its id.
    static uint32_t putRow(CLS_CLIENT *c, uint32_t base, uint32_t table, std::initializer_list<RowField> fields,
                           uint32_t id = 0)
    {
        NTM_CURS *cur = NTM_CURS_NEW(base, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, c, nullptr, 0);
        EXPECT_NE(cur, nullptr);
        if (!cur) return 0;
        bool isNew = true;
        if (id && NTM_CURS_FETCH_BY_ID(cur, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(cur, 0) == 1) {
            isNew = false;
            NTM_CURS_RECORD_TO_SELECTION(cur, cur, 0, 0);
        } else {
            EXPECT_TRUE(NTM_CURS_SELECTION_CREATE(cur, 1, 1));
        }
        for (const RowField &f : fields) {
            if (f.text) {
                uint8_t p[256] = {uint8_t(strlen(f.text))};
                memcpy(p + 1, f.text, p[0]);
                NTM_CURS_FIELD_SET_EXTENDED(cur, 1, f.id, 0, p, p[0] + 1u, 0);
            } else if (!f.bytes.empty()) {
                NTM_CURS_FIELD_SET_EXTENDED(cur, 1, f.id, 0, f.bytes.data(), uint32_t(f.bytes.size()), 0);
            } else {
                NTM_CURS_FIELD_SET_BY_VAL(cur, 1, f.id, 0, f.word);
            }
        }
        const uint32_t got = NTM_CURS_RECORD_GET_ID(cur, 1, 0);
        EXPECT_EQ(isNew ? NTM_CURS_SELECTION_INSERT(cur, 1) : NTM_CURS_SELECTION_MODIFY(cur, 1), 1);
        NTM_CURS_DISPOSE(&cur);
        return got;
    }

    // The records of a table whose word field holds `value`.
    static std::vector<uint32_t> where(CLS_CLIENT *client, uint32_t base, uint32_t table, uint32_t field, uint32_t value)
    {
        std::vector<uint32_t> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(base, table, client, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint32_t v = 0;
            NTM_CURS_FIELD_GET(c, 0, field, i, &v, 4);
            if (v == value) out.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }

    // A station made by hand hands its database messages to the remote
    // cursors and lets the rest go.
    static void stationData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
    {
        if (!NTM_CLS_CLIENT_DATA(type, data, size, pipe)) MEM_DISPOSE_PTR(&data);
    }
    static void stationStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t)
    {
        NTM_CLS_CLIENT_STATUS(pipe, code);
    }
};
