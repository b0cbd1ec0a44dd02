/*
 * xmliset.cpp -- the XML interface's settings record and its peers file
 * (see xmlitr.h); its panel is the window storey's (ui/xmli/xmlipanel.h).
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "app/acmrec.h"
#include "app/appl.h"
#include "comm/address.h"
#include "core/byteorder.h"
#include "core/codes.h"
#include "core/core.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "core/strings.h"
#include "xmli/xmlitr.h"

// Keeps the interface's settings and its list of peer addresses. The live record is in host byte
// order, the stored one big-endian, and swixel converts between them on loading and saving.
// Loading sets defaults, finds the folder, reads the record and then the peers; saving writes a
// swapped copy and sets the interface up again. The setting descriptor works on stored bytes
// directly and does not touch the live record.
KELD_XMLI_PREFS gKELD_XMLI_PREFS;
// The first byte is the length of the name, 18 here and 15 for the peers, and has to change with
// the text.
const uint8_t gcKELD_XMLI_PREFS_KEY[] = "\x12" "KELD XMLI Settings";
const uint8_t gcKELD_XMLI_PEERS_KEY[] = "\x0F" "KELD XMLI Peers";

namespace {
std::vector<uint32_t> sPeers;

// Fills in host order; whoever needs the stored form calls swixel afterwards.
void defaults(KELD_XMLI_PREFS *p)
{
    *p = KELD_XMLI_PREFS{};
    p->appleEvents = 1;
    p->tcpPort = 8052;
    p->tcpMax = 25;
    p->httpPort = 8053;
    p->httpMax = 25;
}

// Host <-> big-endian, its own inverse.
void swixel(KELD_XMLI_PREFS *p)
{
    // These are the two-byte fields; another one added to the record has to join this list. Port
    // 8052 is 0x1F74 and is stored as the bytes 1F 74.
    for (uint16_t *w : {&p->tcpPort, &p->tcpMax, &p->httpPort, &p->httpMax}) {
        uint8_t b[2];
        std::memcpy(b, w, 2);
        *w = CORE_GET_BE16(b);
    }
}

bool folderOf(CP_FSSPEC *out)
{
    if (FT_GET_SETTINGS_FOLDER(out)) return true;
    if (const CP_FSSPEC *home = CP_CORE_GET_HOMEDIR()) {
        *out = *home;
        return true;
    }
    return false;
}

void loadPeers(const CP_FSSPEC &folder)
{
    sPeers = CLS_IP_LIST_READ(gcKELD_XMLI_PEERS_KEY, &folder, [](const std::string &line) {
        _KELD_XMLI_INTERFACE_LOG("Not an IPv4 address in \"KELD XMLI Peers\"", -1, line);
    });
}

}  // namespace

KELD_XMLI_PREFS *_KELD_XMLI_PREFS_GET(void) { return &gKELD_XMLI_PREFS; }
const std::vector<uint32_t> &_KELD_XMLI_PEERS(void) { return sPeers; }

int32_t _KELD_XMLI_PEER_ADMITTED(uint32_t ip)
{
    if ((ip >> 24) == 127) return 1;
    return std::find(sPeers.begin(), sPeers.end(), ip) != sPeers.end() ? 1 : 0;
}

namespace {

// The stored (big-endian) record: the defaults, then the file over them.
int32_t readStored(KELD_XMLI_PREFS *stored, const CP_FSSPEC *folder)
{
    // Defaults are swapped before reading, so that they have the same byte order as the file's
    // contents.
    defaults(stored);
    swixel(stored);
    return FT_PREFS_READ(stored, sizeof *stored, gcKELD_XMLI_PREFS_KEY, nullptr, 0, nullptr, folder) > 0 ? 1 : 0;
}

int32_t writeStored(const KELD_XMLI_PREFS *stored, const CP_FSSPEC *folder)
{
    return FT_PREFS_WRITE(stored, sizeof *stored, gcKELD_XMLI_PREFS_KEY, nullptr, 0, folder) ? 1 : 0;
}

const CP_SETREC_FIELD kSetrecFields[] = {
    {"localEvents", offsetof(KELD_XMLI_PREFS, appleEvents), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"rawTcp", offsetof(KELD_XMLI_PREFS, rawTcp), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"http", offsetof(KELD_XMLI_PREFS, http), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"tcpPort", offsetof(KELD_XMLI_PREFS, tcpPort), CP_SETF_UINT, 2, 1, 65535, nullptr, 0, 0},
    {"tcpMax", offsetof(KELD_XMLI_PREFS, tcpMax), CP_SETF_UINT, 2, 1, 1000, nullptr, 0, 0},
    {"httpPort", offsetof(KELD_XMLI_PREFS, httpPort), CP_SETF_UINT, 2, 1, 65535, nullptr, 0, 0},
    {"httpMax", offsetof(KELD_XMLI_PREFS, httpMax), CP_SETF_UINT, 2, 1, 1000, nullptr, 0, 0},
};

}  // namespace

// The callbacks see the record as stored, hence the swap in the defaults and none in load and
// save.
const CP_SETREC_DESC gcKELD_XMLI_SETREC = {
    .name = "KELD XMLI Settings",
    .where = "",
    .size = sizeof(KELD_XMLI_PREFS),
    .flags = 0,
    .fields = kSetrecFields,
    .fieldCount = sizeof kSetrecFields / sizeof kSetrecFields[0],
    .defaults =
        [](uint8_t *rec) {
            auto *p = reinterpret_cast<KELD_XMLI_PREFS *>(rec);
            defaults(p);
            swixel(p);
        },
    .load =
        [](const CP_FSSPEC *settings, std::vector<uint8_t> *bytes) -> int32_t {
            bytes->assign(sizeof(KELD_XMLI_PREFS), 0);
            return readStored(reinterpret_cast<KELD_XMLI_PREFS *>(bytes->data()), settings);
        },
    .save = [](const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes) -> int32_t {
        return writeStored(reinterpret_cast<const KELD_XMLI_PREFS *>(bytes.data()), settings);
    },
    .changed = nullptr,
};

void KELD_XMLI_PREFS_LOAD(void)
{
    // Set first, so that the record is usable even when no folder is found; the peers then stay as
    // they were.
    defaults(&gKELD_XMLI_PREFS);
    CP_FSSPEC folder;
    if (!folderOf(&folder)) return;
    KELD_XMLI_PREFS stored;
    readStored(&stored, &folder);
    swixel(&stored);
    gKELD_XMLI_PREFS = stored;
    loadPeers(folder);
}

void KELD_XMLI_PREFS_SAVE(void)
{
    CP_FSSPEC folder;
    // Swapping a copy keeps the live record in host order.
    KELD_XMLI_PREFS stored = gKELD_XMLI_PREFS;
    swixel(&stored);
    if (!folderOf(&folder) || !writeStored(&stored, &folder))
        _KELD_XMLI_INTERFACE_LOG("Failed to save the settings", -1, "KELD XMLI Settings");
    // Runs after a failed write too, so the interface follows the settings in memory.
    _KELD_XMLI_INTERFACE_SETUP();
}
