/*
 * xmliset.cpp -- the XML interface's settings record, its peers file and
 * its panel "XML Interface" of the preferences dialog (see xmlitr.h).
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "app/acmrec.h"
#include "app/appl.h"
#include "comm/address.h"
#include "controls/buttons.h"
#include "controls/fieldvalue.h"
#include "controls/textfield.h"
#include "core/byteorder.h"
#include "core/codes.h"
#include "core/core.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "core/strings.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/prefpanels.h"
#include "xmli/xmlitr.h"

KELD_XMLI_PREFS gKELD_XMLI_PREFS;
const uint8_t gcKELD_XMLI_PREFS_KEY[] = "\x12" "KELD XMLI Settings";
const uint8_t gcKELD_XMLI_PEERS_KEY[] = "\x0F" "KELD XMLI Peers";

namespace {
std::vector<uint32_t> sPeers;
const uint8_t kPanelName[] = "\x0D" "XML Interface";
const uint8_t kGroupTitle[] = "\x0A" "Interfaces";
const uint8_t kPortLabel[] = "\x04" "Port";
const uint8_t kMaxLabel[] = "\x0F" "Max Connections";
constexpr uint32_t kAdministrator = 1;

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

N_TN *numberField(CPWIND *w, uint16_t index, const uint8_t *label, uint16_t value)
{
    N_TN *f = N_TN_INIT(nullptr, w, index, label, N_TN_K_INT, N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr, 0,
                        1, 65535);
    if (f) N_TN_SETVAL(f, value);
    return f;
}

uint16_t numberOf(CPWIND *w, uint16_t index, uint16_t old)
{
    N_TN *f = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index));
    if (!f) return old;
    _N_TN_TEXTTOVAL(f);
    return uint16_t(std::clamp<double>(f->value, 1, 65535));
}

// The port and maximum of a transport only while it is on.
void enableFields(CPWIND *w, uint16_t box)
{
    const int32_t on = CP_ELEMENT_GETVAL(w, box) ? 1 : 0;
    const uint16_t first = box == KELD_XMLI_EL_TCP ? KELD_XMLI_EL_TCP_PORT : KELD_XMLI_EL_HTTP_PORT;
    CP_ELEMENT_SETSTATE(w, first, on);
    CP_ELEMENT_SETSTATE(w, first + 1, on);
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
    KELD_XMLI_PREFS stored = gKELD_XMLI_PREFS;
    swixel(&stored);
    if (!folderOf(&folder) || !writeStored(&stored, &folder))
        _KELD_XMLI_INTERFACE_LOG("Failed to save the settings", -1, "KELD XMLI Settings");
    _KELD_XMLI_INTERFACE_SETUP();
}

int32_t KELD_XMLI_PREFS_APPEND(PP_DIALOG *d)
{
    if (!d || !gKELD_APPL_CLM.getCurrentInfo) return 0;
    const KELDACM_CLIENT_INFO *info = gKELD_APPL_CLM.getCurrentInfo();
    if (!info || info->userId != kAdministrator) return 0;
    PP_ADD_PANEL(d, kPanelName, KELD_XMLI_PREFS_DITL, KELD_XMLI_PREFS_ICON, _KELD_XMLI_PREFS_WIND_HOOK,
                 &gKELD_XMLI_PREFS, KELD_XMLI_PREFS_PANEL);
    return 1;
}

uint32_t _KELD_XMLI_PREFS_WIND_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *user)
{
    auto *p = static_cast<KELD_XMLI_PREFS *>(user);
    if (!p) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT:
        if (!CP_ELEMENT_FIND_BY_INDEX(w->elements, KELD_XMLI_EL_HTTP_MAX)) break;   // items not there yet
        CPGUI_MAKE_GROUP(w, KELD_XMLI_EL_GROUP, kGroupTitle);
        CP_ELEMENT_SETVAL(w, KELD_XMLI_EL_AE, p->appleEvents ? 1 : 0);
        CP_ELEMENT_SETVAL(w, KELD_XMLI_EL_TCP, p->rawTcp ? 1 : 0);
        CP_ELEMENT_SETVAL(w, KELD_XMLI_EL_HTTP, p->http ? 1 : 0);
        numberField(w, KELD_XMLI_EL_TCP_PORT, kPortLabel, p->tcpPort);
        numberField(w, KELD_XMLI_EL_TCP_MAX, kMaxLabel, p->tcpMax);
        numberField(w, KELD_XMLI_EL_HTTP_PORT, kPortLabel, p->httpPort);
        numberField(w, KELD_XMLI_EL_HTTP_MAX, kMaxLabel, p->httpMax);
        enableFields(w, KELD_XMLI_EL_TCP);
        enableFields(w, KELD_XMLI_EL_HTTP);
        for (uint16_t i : {KELD_XMLI_EL_AE, KELD_XMLI_EL_TCP, KELD_XMLI_EL_TCP_PORT, KELD_XMLI_EL_TCP_MAX,
                           KELD_XMLI_EL_HTTP, KELD_XMLI_EL_HTTP_PORT, KELD_XMLI_EL_HTTP_MAX})
            CP_WIND_ADD_FOCUS(w, i);
        break;
    case CP_WM_HIT:
    case CP_WM_VALUE:
        if (index == KELD_XMLI_EL_TCP || index == KELD_XMLI_EL_HTTP) {
            const uint32_t r = CP_WIND_STD_EVENT(w, msg, a, index, e, b);
            enableFields(w, uint16_t(index));
            return r;
        }
        break;
    case CP_WM_PANEDONE:
        if (!CP_ELEMENT_FIND_BY_INDEX(w->elements, KELD_XMLI_EL_HTTP_MAX)) break;
        p->appleEvents = CP_ELEMENT_GETVAL(w, KELD_XMLI_EL_AE) ? 1 : 0;
        p->rawTcp = CP_ELEMENT_GETVAL(w, KELD_XMLI_EL_TCP) ? 1 : 0;
        p->http = CP_ELEMENT_GETVAL(w, KELD_XMLI_EL_HTTP) ? 1 : 0;
        p->tcpPort = numberOf(w, KELD_XMLI_EL_TCP_PORT, p->tcpPort);
        p->tcpMax = numberOf(w, KELD_XMLI_EL_TCP_MAX, p->tcpMax);
        p->httpPort = numberOf(w, KELD_XMLI_EL_HTTP_PORT, p->httpPort);
        p->httpMax = numberOf(w, KELD_XMLI_EL_HTTP_MAX, p->httpMax);
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
