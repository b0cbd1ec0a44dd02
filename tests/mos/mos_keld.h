// mos_keld.h -- the settings a test's `keld` process reads for its
// newsroom modules, written into the folder gSHELL_OPTIONS names while a
// driver of this process runs (MosDriverWorld::start): the driver's (MOS ID
// "KELD", its two listeners, the NCS "NCS1" on loopback) and the glue's
// (the media objects asked, the playout server's port); and the python3
// NCS's (mos_ncs.py) commands and documents.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "app/keld_child.h"
#include "comm/pypeer.h"
#include "core/shell.h"
#include "core/prefs.h"
#include "mos/mos_driver.h"
#include "mos/mosglue.h"

struct MosKeldSettings {
    uint16_t lower = 0, upper = 0;         // the driver's listeners
    uint16_t ncsLower = 0, ncsUpper = 0;   // where the NCS listens (0: a port nobody holds)
    uint32_t mediaObjects = 0;
    uint16_t playoutPort = 0;
};

inline void MOS_TEST_SAVE_KELD_SETTINGS(const MosKeldSettings &s)
{
    strcpy(gMOS->settings.mosID, "KELD");
    gMOS->settings.lower.tcpPort = int16_t(s.lower);
    gMOS->settings.upper.tcpPort = int16_t(s.upper);
    gMOS->settings.loggingOn = 0;
    ASSERT_TRUE(_MOS_PREFS_NCS_LIST_ITEM_ADD(gMOS, mosText("NCS1").data()));
    for (int side = 0; side < 2; side++) {
        CLS_ADR *n = side ? &gMOS->ncs[0].upper : &gMOS->ncs[0].lower;
        _MOS_PREFS_NCS_LIST_INIT_CONNECTION(n, side);
        STR_C2P("127.0.0.1", n->host);
        const uint16_t port = side ? s.ncsUpper : s.ncsLower;
        n->port = int16_t(port ? port : KELD_TEST_FREE_PORT());
    }
    ASSERT_EQ(MOS_PREFS_SAVE(), 1);
    KELD_MOS_SETTINGS glue;
    _KELD_MOS_PREFS_DEFAULTS(&glue);
    glue.mediaObjects = s.mediaObjects;
    if (s.playoutPort) glue.playout.port = int16_t(s.playoutPort);
    _KELD_MOS_PREFS_SWIXEL(&glue);
    ASSERT_GT(FT_PREFS_WRITE(&glue, sizeof glue, TEST_PSTR("KELD-MOS Settings"), nullptr, 0, nullptr), 0);
}

// The same from a driver of its own, into the settings folder `folder`.
inline void MOS_TEST_WRITE_KELD_SETTINGS(const std::string &folder, const MosKeldSettings &s)
{
    MosDriverWorld world;
    world.enter();
    gSHELL_OPTIONS.settingsDir = folder.c_str();
    if (world.start()) MOS_TEST_SAVE_KELD_SETTINGS(s);
    else ADD_FAILURE() << "the driver does not start";
    world.leave();
    gSHELL_OPTIONS = {};
}

// One command to the python3 NCS: its answer line.
inline std::string MOS_TEST_ASK(TEST_PY_PEER &py, const std::string &command)
{
    py.send((command + "\n").c_str());
    return py.line(60);
}

// A message of NCS1 to the MOS "KELD".
inline std::string MOS_TEST_DOC(const std::string &body)
{
    return "<mos><mosID>KELD</mosID><ncsID>NCS1</ncsID><messageID>1</messageID>" + body + "</mos>";
}
