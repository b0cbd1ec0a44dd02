/*
 * bam_fixture.h -- what the batch manager's tests share: the thing kinds
 * they use and a trigger row written through a cursor (a local one, or
 * one on a station's connection).
 */
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/appl.h"
#include "comm/pypeer.h"
#include "batch/bamdb.h"
#include "core/dirs.h"
#include "core/files.h"
#include "db/base.h"
#include "db/record.h"
#include "db/table.h"
#include "core/byteorder.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "keld_paths.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"
#include "support/dblayout.h"
#include "support/support.h"

struct CLS_CLIENT;

namespace bam_test {

constexpr uint32_t kDest = CP_FOURCC("dest"), kPbin = CP_FOURCC("pbin"), kClip = CP_FOURCC("clip");

// A BATR row: its object (named "Playout"), event, script and delay.
inline void addTrigger(CLS_CLIENT *client, uint32_t kind, uint32_t id, uint16_t event, uint32_t script,
                       uint16_t delay = 0)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_BAM_BASE_ID, KELDBAM_TABLE_BATR, NTM_CURS_F_RAW, client, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 1));
    KELDBAM_OBJECT_SPEC spec{kind, id, {}};
    STR_C2P("Playout", spec.name);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDBAM_F_FLAG, 0, &spec, sizeof spec, NTM_CURS_SET_RAW_SIZE);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDBAM_F_DATA, 0, &event, sizeof event, 0);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDBAM_F_IMPA, 0, &script, sizeof script, 0);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDBAM_F_DESC, 0, &delay, sizeof delay, 0);
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
}

// A small word of a script report in either byte order.
inline uint32_t reportWord(const uint8_t *p)
{
    const uint32_t be = CORE_GET_BE32(p);
    return be > 0xFFFF ? __builtin_bswap32(be) : be;
}

// A row of a local base's table by id with raw field bytes.
inline void insertRow(uint32_t base, uint32_t table, uint32_t id,
                      const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &fields)
{
    NTM_CURS *c = NTM_CURS_NEW(base, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
    for (const auto &[field, bytes] : fields)
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, bytes.data(), uint32_t(bytes.size()), NTM_CURS_SET_RAW_SIZE);
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
}
template <typename T> std::vector<uint8_t> bytes(const T &v)
{
    std::vector<uint8_t> b(sizeof v);
    memcpy(b.data(), &v, sizeof v);
    return b;
}
// A 64-byte length-prefixed name field.
inline std::vector<uint8_t> name(const char *s)
{
    std::vector<uint8_t> b(64, 0);
    STR_C2P(s, b.data());
    return b;
}

// A fresh process of the batch module with the resources loaded and its
// settings in a new folder (returned: the caller keeps it while it runs).
inline std::string processUp(const char *tag)
{
    TEST_RESET_CORE();
    _KELD_APPL_RESET();
    CP_RES_RESET();
    EXPECT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
    std::string dir = TEST_TEMP_DIR(tag);
    return dir;
}
inline void processSettings(const std::string &dir)
{
    gSHELL_OPTIONS.settingsDir = dir.c_str();
    STDSetAppParams();
    gKELD_APPL_FLAGS = KELD_MOD_BATCH;
}
// The script base in dir/BAM and a content base in dir/COM whose tables
// (by their codes) hold a name each, both mounted.
inline void basesUp(const std::string &dir, NTM_BASE **kldb, NTM_BASE **content,
                    std::initializer_list<const char *> tables)
{
    CP_FSSPEC top{}, bam{}, com{};
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &top, 1), 0);
    ASSERT_TRUE(FT_GET_DIR_ID(&top, TEST_PSTR("BAM"), &bam, 1));
    ASSERT_TRUE(FT_GET_DIR_ID(&top, TEST_PSTR("COM"), &com, 1));
    *kldb = KELDBAM_DB_INIT(&bam);
    ASSERT_NE(*kldb, nullptr);
    *content = NTM_BASE_NEW(&com, TEST_PSTR("COM DB"), CP_FOURCC("KLDC"));
    for (const char *t : tables) {
        NTM_BASE_TABLE_CREATE_BEGIN(*content, TEST_PSTR(t), TEST_DB_FOURCC(t));
        NTM_BASE_TABLE_CREATE_FIELD(*content, TEST_DB_FOURCC(t), TEST_DB_FOURCC("NAME"), TEST_PSTR("Name"),
                                    NTM_TYPE_STR63, 0, NTM_FIELD_F_INDEXED);
        NTM_BASE_TABLE_CREATE_END(*content, TEST_DB_FOURCC(t));
    }
    ASSERT_TRUE(NTM_BASE_MOUNT_EXT(*content, 0, 0));
}

// The clocks free again and the process reset.
inline void processDown()
{
    PLAT_TICKS_FIX(0, 0);
    PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
    _KELD_APPL_RESET();
    TEST_FILED_MESSAGES();
    gSHELL_OPTIONS = {};
    CP_RES_RESET();
    TEST_RESET_CORE();
}

// pyftpdlib on a free loopback port (user keld, password secret), its
// root in dir/ftp with a folder "in".
struct FtpServer {
    std::string root;
    std::unique_ptr<TEST_PY_PEER> py;
    uint16_t port = 0;
    explicit FtpServer(const std::string &dir) : root(dir + "/ftp")
    {
        std::filesystem::create_directories(root + "/in");
        py = std::make_unique<TEST_PY_PEER>("ftp_peer.py", std::vector<std::string>{"server", root});
        const std::string line = py->line(30);
        if (!line.empty()) port = uint16_t(std::stoi(line));
    }
    std::string url(const std::string &extra) const
    {
        return "[m=ftp][h=127.0.0.1][t=" + std::to_string(port) + "][u=keld]" + extra;
    }
};

}  // namespace bam_test
