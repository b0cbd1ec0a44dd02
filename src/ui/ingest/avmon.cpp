/*
 * avmon.cpp -- the AV monitor pane (avmon.h).
 */
#include "ui/ingest/avmon.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/remdata.h"
#include "comm/address.h"
#include "comm/client.h"
#include "comm/pipe.h"
#include "controls/mousetrack.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/codes.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/input.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/cursor.h"
#include "db/cursops.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/ctxmenu.h"
#include "gui/drag.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "hardware/hamlocal.h"
#include "players/mpr.h"
#include "players/mprrec.h"
#include "players/mprspec.h"
#include "ui/content/guiglue.h"

// Id of the destination last picked from the context menu, shared by all panes; 0 means none.
// chooseDestination writes it, and setUpMenu and PANE_GET_DESTINATION read it.
uint32_t gKELDGUI_AVMON_CHOSEN = 0;
// Raised before it is used, so the first pane gets 1. makeName puts the number into the default
// name.
uint32_t gKELDGUI_AVMON_SEQUENCE = 0;

namespace {

constexpr uint32_t kPageId = 1;
constexpr int32_t kContainerOptions = 46;   // host rectangle, no tabs, no frame, every page kept
constexpr uint16_t kKindVideo = 2, kKindStream = 24, kKindPrompter = 26, kKindText = 27;
constexpr uint16_t kEscape = 27;
constexpr int16_t kTitleSize = 12;
constexpr int16_t kChessCell = 20;
constexpr int32_t kShuttleDivisor = 4;
constexpr int16_t kViewMinimum = 100;
constexpr int16_t kFullMargin = 10;
constexpr uint32_t kViewKind = 101, kFullKind = 73;
constexpr float kFullScreenOn = 2.0f;
constexpr uint32_t kBackground = 3;
constexpr uint32_t kFieldName = 0x4E414D45, kFieldData = 0x44415441;   // 'NAME', 'DATA'
constexpr uint32_t kTableDest = 0x44455354;                           // 'DEST'
constexpr uint32_t kDestinationSettings = 8368;   // its DATA, the kind in the first word
// The order here is the order in the menu: kind 2 first, then 5, then 4. A destination of another
// kind is left out.
constexpr uint16_t kDestinationKinds[] = {2, 5, 4};
constexpr uint16_t kHiddenKind = 2;   // the kind whose hidden destinations stay out of the list

// The picture's colours: the area, the title and its shadow, the selection.
constexpr CP_RGB kPictureColour{0, 0, 0}, kTitleColour{65535, 65535, 65535}, kSelectColour{65535, 43690, 0};

const uint8_t kPageTitle[] = "\x03" "Bla";
const uint8_t kSeparator[] = "\x01-";
const char kAddressNotice[] = "Telling KELD Server my IP = ";

enum : uint32_t {
    kPropWind = MPR_PROP_WIND,
    kPropEdit = 0x45444954,   // 'EDIT'
    kPropLowRes = 0x4C4F5752, // 'LOWR'
    kPropBack = 0x4241434B,   // 'BACK'
    kPropVolume = 0x564F4C55, // 'VOLU'
    kPropFull = 0x46554C4C,   // 'FULL'
    kPropBox = 0x50424F58,    // 'PBOX'
    kPropFile = 0x46535043,   // 'FSPC'
};

// Late callbacks carry a cookie instead of a pointer, so a pane that has dropped the cookie comes
// back as null. Pass only cookies registered with a pane: windowCookie and fullCookie stand for
// windows, and the cast would not notice.
KELDGUI_AVMONITOR *byCookie(uint32_t cookie)
{
    return cookie ? static_cast<KELDGUI_AVMONITOR *>(CP_ASYNC_FIND_COOKIE(cookie)) : nullptr;
}

// Zeroes the caller's field as well, so a second call on the same field does nothing. The
// take-down paths overlap and rely on that.
void dropCookie(uint32_t &cookie)
{
    if (cookie) CP_ASYNC_UNREGISTER_COOKIE(cookie);
    cookie = 0;
}

/* ---- players ---- */

void setProperty(uint32_t player, uint32_t code, float value, uint32_t data)
{
    // A component that is not offered has player id 0, so callers set properties without testing
    // first.
    if (!player) return;
    MPR_PROPERTY p{};
    p.code = code;
    p.value = value;
    p.data = data;
    MPR_CONTROL(player, MPR_CMD_SET_PROPERTY, 0, &p, nullptr, nullptr, 0);
}

// Shows a player in the window of the cookie (0: takes it away).
void showIn(uint32_t player, uint32_t windowCookie)
{
    // The value carries the element number inside the window and the data carries the window's
    // cookie. Both are 0 when the player is taken away.
    setProperty(player, kPropWind, windowCookie ? float(KELDGUI_AVMON_PICTURE) : 0.0f, windowCookie);
}

// Ids of 0 are skipped. The speed goes along for the shuttle; the other commands leave it null.
void toEveryPlayer(const KELDGUI_AVMONITOR *p, uint16_t command, const float *speed = nullptr)
{
    for (uint32_t player : {p->video, p->stream, p->prompter, p->text})
        if (player) MPR_CONTROL(player, command, 0, speed, nullptr, nullptr, 0);
}

void avEvent(KELDGUI_AVMONITOR *p, uint32_t code)
{
    // The event block is a local whose address is sent, so it is gone once this function returns.
    // It carries the pane's cookie next to the raw pointer.
    KELDGUI_AVMONITOR_EVENT ev{code, p->self, p};
    CP_WIND_SEND_EVENT(KELDGUI_AVMON_WM_EVENT, 1, 0, reinterpret_cast<uintptr_t>(&ev), 1, 0);
}

// A player that did not open (its kind has no driver here, or its device
// is not there) is none of the pane's: the monitor offers no component
// for it.
uint32_t makePlayer(KELDGUI_AVMONITOR *p, uint16_t kind)
{
    // The device is created under block.name, so makeName has to run before this. An id alone is
    // no success: the device behind it must also be open, otherwise it is removed again and 0 is
    // returned.
    const uint32_t id = MPR_DEVICE_CREATE(p->block.name, kind, 1);
    const MPR_DEVICE *d = id ? _MPR_DEV_FIND(nullptr, id, 0) : nullptr;
    if (d && d->open) return id;
    if (id) MPR_DEVICE_REMOVE(id);
    return 0;
}

// Each id is stored twice, in the pane for control and in the block for the registration message.
// KELDGUI_AVMON_O_NO_LOCAL holds back the video, prompter and text players, but not the stream
// player.
void makePlayers(KELDGUI_AVMONITOR *p)
{
    const uint32_t o = p->options;
    const bool local = !(o & KELDGUI_AVMON_O_NO_LOCAL);
    if (local && (o & (KELDGUI_AVMON_O_VIDEO | KELDGUI_AVMON_O_VIDEO_VIEWS))) {
        p->video = p->block.videoPlayer = makePlayer(p, kKindVideo);
        showIn(p->video, p->windowCookie);
        setProperty(p->video, kPropEdit, 1.0f, 0);
        // Low resolution on matches highQuality, which starts at 0 in the cleared pane. The
        // quality menu item flips both together.
        setProperty(p->video, kPropLowRes, 1.0f, 0);
        setProperty(p->video, kPropBack, 0.0f, kBackground);
    }
    if (local && (o & KELDGUI_AVMON_O_PROMPTER)) {
        p->prompter = p->block.prompterPlayer = makePlayer(p, kKindPrompter);
        showIn(p->prompter, p->windowCookie);
    }
    if (local && (o & KELDGUI_AVMON_O_TEXT)) {
        p->text = p->block.textPlayer = makePlayer(p, kKindText);
        showIn(p->text, p->windowCookie);
    }
    if (o & KELDGUI_AVMON_O_STREAM) {
        p->stream = p->block.streamPlayer = makePlayer(p, kKindStream);
        showIn(p->stream, p->windowCookie);
        if (o & KELDGUI_AVMON_O_MUTED) setProperty(p->stream, kPropVolume, 0.0f, p->windowCookie);
    }
}

/* ---- registration ---- */

// This station's player server: "MPR Server Setup"'s port + 1.
uint16_t playerServerPort(void)
{
    const uint16_t base = gMPRSYS ? uint16_t(gMPRSYS->serverSettings.tcpPort) : MPR_SERVER_PORT;
    return uint16_t(base + 1);
}

void fillAddress(KELDHAM_AVMON &b)
{
    // Three cases: with a pipe to the hardware module, the local address that matches the peer's;
    // with no pipe and the module not local, a general local address; with the module local, an
    // empty address and port 0.
    KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    CLS_CLIENT *hardware = ctx ? ctx->conn[KELDACM_CONN_HARDWARE] : nullptr;
    if (hardware && hardware->pipe) {
        uint32_t peer = 0;
        CLS_PIPE_GET_PROPERTY(hardware->pipe, CLS_PIPE_PROP_PEER_IP, &peer);
        CLS_GET_LOCAL_IPADR_MATCHING(b.localIp, peer);
        b.playerPort = playerServerPort();
        CP_CORE_ERRORC(kAddressNotice, 0, STR_TEXT(b.localIp).c_str());
    } else if (!KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_HARDWARE)) {
        CLS_GET_LOCAL_IPADR(b.localIp, nullptr);
        b.playerPort = playerServerPort();
    } else {
        b.localIp[0] = 0;
        b.playerPort = 0;
    }
}

// A name given by the owner wins. Otherwise the parts are joined with blanks: user "Ann", a word
// "X" from the resources and sequence 3 give "Ann X 3". The text is cut to 63 bytes, the limit
// PANE_NEW2 also applies to a given name, and stored as a Pascal string.
void makeName(KELDGUI_AVMONITOR *p)
{
    std::string name;
    if (p->name[0]) {
        name = STR_TEXT(p->name);
    } else {
        uint8_t word[256];
        GET_IND_STRING(word, KELDGUI_AVMON_STRINGS, 2);
        name = (p->client ? STR_TEXT(p->client->userName) : std::string()) + " " + STR_TEXT(word) + " " +
               std::to_string(p->sequence);
    }
    if (name.size() > 63) name.resize(63);
    STR_C2P(name.c_str(), p->block.name);
}

void send(uint32_t code, const KELDHAM_AVMON &hostBlock, uint32_t cookie)
{
    // The byte swap works in place, so it is done on a copy; p->block stays in host order for
    // later use.
    KELDHAM_AVMON wire = hostBlock;
    if constexpr (std::endian::native == std::endian::little) KELDHAM_AVMON_SWIXEL(&wire);
    // Only the create message asks for a reply, and its cookie leads the reply back to the pane.
    KELDACM_IMC_SEND(KELD_IMC_ID_HARDWARE, code, &wire, sizeof wire,
                     code == KELDHAM_MSG_AVMON_CREATE ? _KELDGUI_AVMONITOR_REPLY : nullptr, cookie, 0);
}

void deviceFound(uint32_t deviceId, uintptr_t refcon)
{
    // The answer may come after the pane has gone or has begun a new registration; the old cookie
    // then finds nothing and the answer is dropped.
    KELDGUI_AVMONITOR *p = byCookie(uint32_t(refcon));
    if (!p) return;
    p->block.computerId = deviceId;
    if (!deviceId) {   // this computer is no device of the site: no players, no registration
        dropCookie(p->cookie);
        return;
    }
    // The order matters: the players are created under the name, and the message carries the ids
    // of the players. The cookie stays registered after the send because the reply needs it.
    makeName(p);
    p->block.clientId = p->client ? p->client->clientId : 0;
    fillAddress(p->block);
    makePlayers(p);
    send(KELDHAM_MSG_AVMON_CREATE, p->block, p->cookie);
}

void startRegistration(KELDGUI_AVMONITOR *p)
{
    // Dropping the old cookie cuts off answers still under way for an earlier registration, before
    // the block is emptied for the new one.
    dropCookie(p->cookie);
    p->block = KELDHAM_AVMON{};
    p->cookie = CP_ASYNC_REGISTER_COOKIE(p);
    // Kept in a local because deviceFound zeroes the field if it runs before the call returns and
    // finds no device.
    const uint32_t cookie = p->cookie;
    if (!KELDHAM_FIND_THIS_COMPUTER(p->client, nullptr, nullptr, deviceFound, cookie)) {
        // No look-up could start: the pane stays without players.
        if (KELDGUI_AVMONITOR *q = byCookie(cookie)) dropCookie(q->cookie);
    }
}

void unregister(KELDGUI_AVMONITOR *p)
{
    // Dropped first, so that a reply still to come finds no pane and disposes of the registration
    // itself in _KELDGUI_AVMONITOR_REPLY.
    dropCookie(p->cookie);
    // A dispose message goes out only if the reply brought at least one id. It is sent before the
    // player ids are zeroed, so the block still names them.
    if (p->block.destinationId || p->block.videoComponent || p->block.streamComponent ||
        p->block.prompterComponent || p->block.textComponent)
        send(KELDHAM_MSG_AVMON_DISPOSE, p->block, 0);
    // Zeroing the ids lets this function run twice: PANE_KILL calls it, and the page's
    // CP_WM_KILLBEGIN calls it again.
    for (uint32_t *player : {&p->text, &p->prompter, &p->stream, &p->video}) {
        if (*player) MPR_DEVICE_REMOVE(*player);
        *player = 0;
    }
    p->block.videoPlayer = p->block.streamPlayer = p->block.prompterPlayer = p->block.textPlayer = 0;
    if (p->fullView && CP_WIND_EXISTS(p->fullView)) CP_WIND_KILL(p->fullView);
    p->fullView = nullptr;
    dropCookie(p->fullCookie);
}

/* ---- drawing ---- */

bool shown(const KELDGUI_AVMONITOR *p)
{
    // The view must exist and this page must be the selected one; with the page deselected by
    // PANE_SET_VISIBLE, drawing is skipped.
    return p->paneWindow && CP_WIND_EXISTS(p->paneWindow) && p->paneWindow->view &&
           CP_PANE_GET_SELECTED_WIND(p->pane) == p->paneWindow;
}

void fill(CPGDI *g, const CP_RECT &r, CP_RGB c)
{
    GDI_SET_FORE_RGB(g, c.red, c.green, c.blue);
    DRW_PAINT_RECT(g, &r);
}

void drawTitle(KELDGUI_AVMONITOR *p, CPGDI *g)
{
    // The fill comes before the title test, so an empty title still wipes what stood there and
    // leaves a plain area.
    fill(g, p->picture, kPictureColour);
    if (!p->title[0]) return;
    GDI_SET_TEXT_SPECS(g, nullptr, 0, uint16_t(kTitleSize));
    // The shadow is the same text one point right and down. It is drawn first so that the title
    // lies on top of it.
    CP_RECT shadow = p->picture;
    DRW_OFFSETRECT(&shadow, 1, 1);
    GDI_SET_FORE_RGB(g, kPictureColour.red, kPictureColour.green, kPictureColour.blue);
    DRW_STRING_BOX(g, p->title, shadow, 1);
    GDI_SET_FORE_RGB(g, kTitleColour.red, kTitleColour.green, kTitleColour.blue);
    DRW_STRING_BOX(g, p->title, p->picture, 1);
}

void drawFrame(KELDGUI_AVMONITOR *p, CPGDI *g)
{
    // The frame lies outside the picture, as negative insets grow the rectangle. Selected, a
    // picture of 10,10,50,50 gets outlines at 9,9,51,51 and 8,8,52,52; otherwise one outline at
    // 8,8,52,52 and a shadow edge around the picture.
    CP_RECT r = p->picture;
    if (p->selected) {
        GDI_SET_FORE_RGB(g, kSelectColour.red, kSelectColour.green, kSelectColour.blue);
        for (int i = 0; i < 2; i++) {
            DRW_INSETRECT(&r, -1, -1);
            DRW_FRAME_RECT(g, &r);
        }
    } else {
        DRW_INSETRECT(&r, -2, -2);
        CP_VIEW_APPEARANCE_SET_PEN_EXT(p->paneWindow->view, 4, 1, 1, g);
        DRW_FRAME_RECT(g, &r);
        CP_VIEW_SHADOWRECT(p->paneWindow->view, &p->picture, 1, 1, 1);
    }
}

// Draws outside an update event, within a drawing scope that lasts until the function returns.
// Nothing is drawn while the page is not shown.
template <typename Draw> void drawNow(KELDGUI_AVMONITOR *p, Draw draw)
{
    if (!shown(p)) return;
    CP_VIEW_DRAW_SCOPE scope(p->paneWindow->view);
    draw(&p->paneWindow->view->gdi);
}

void placePicture(KELDGUI_AVMONITOR *p, CPWIND *w)
{
    CP_RECT area{};
    // Without a pane area the whole window rectangle serves. The result in p->picture is used for
    // drawing, click tests and drags, so it has to be renewed at every resize.
    if (!_CP_PANE_AREA(w, &area)) area = CP_WIND_GET_GDI_RECT(w);
    DRW_INSETRECT(&area, 1, 1);
    p->picture = area;
    CP_ELEMENT_SETPOS_EXTENDED(w, KELDGUI_AVMON_PICTURE, &area, 0);
}

/* ---- the full view ---- */

// A property query of the video player ('PBOX', 'FSPC'): the layer writes
// into the block the caller lends it, perhaps later; the block and the
// answer's handles go once the answer came and was read.
struct Query {
    // Owned by the query. The player may write into it after askVideo has returned, so it must not
    // live on the stack.
    MPR_PROPERTY *prop;
    uint32_t handle;              // lent for the answer, 0 none
    std::vector<uint8_t> answer;  // what the handle in the answer held
    // done is set once the answer has been read; abandoned is set when askVideo gave up waiting,
    // which leaves it to answered to erase the entry.
    bool done, abandoned;
};
// Keyed by serial, so an answer for an entry that is gone is simply not found. askVideo holds a
// reference into the map across the player call, which a std::map keeps valid when other entries
// are added.
std::map<uint32_t, Query> sQueries;
uint32_t sQuerySerial;

void releaseQuery(Query &q)
{
    // The player may have put a handle of its own in place of the lent one. The comparison keeps
    // the lent handle from being disposed of twice, and the data goes before the block it is read
    // through.
    if (q.prop && q.prop->data && q.prop->data != q.handle) KELD_MATERIAL_DATA_DISPOSE(&q.prop->data);
    MEM_DISPOSE_PTR(&q.prop);
    KELD_MATERIAL_DATA_DISPOSE(&q.handle);
}

void answered(uint32_t, int32_t, uint32_t, uint32_t, void *, uint32_t, uint32_t context)
{
    // The context is the serial given by askVideo.
    auto it = sQueries.find(context);
    if (it == sQueries.end()) return;
    Query &q = it->second;
    uint32_t size = 0;
    if (q.prop && q.prop->data)
        if (const auto *out = static_cast<const uint8_t *>(KELD_MATERIAL_DATA_GET(q.prop->data, &size)); out)
            q.answer.assign(out, out + size);
    // The bytes were copied out above, because they belong to the handle released here.
    releaseQuery(q);
    q.done = true;
    // A late answer has no one left to read it, so the entry ends here. When the answer comes
    // inside MPR_CONTROL, the entry stays for askVideo to read and erase.
    if (q.abandoned) sQueries.erase(it);
}

// The video player's answer when it comes at once (else empty); `lent`
// bytes go with the query for the player to fill.
std::vector<uint8_t> askVideo(const KELDGUI_AVMONITOR *p, uint32_t code, uint32_t lent)
{
    if (!p->video) return {};
    const uint32_t serial = ++sQuerySerial;
    Query &q = sQueries[serial];
    if (lent) {
        const std::vector<uint8_t> zero(lent, 0);
        q.handle = KELD_MATERIAL_DATA_NEW(zero.data(), lent);
    }
    q.prop = static_cast<MPR_PROPERTY *>(MEM_NEW_PTR(sizeof(MPR_PROPERTY), MEM_F_ALLOC | MEM_F_CLEAR));
    if (q.prop) {
        q.prop->code = code;
        q.prop->data = q.handle;
    }
    // The tests run from left to right, so the player is not asked if an allocation failed. In
    // each failing case the entry is taken back and the result is empty.
    if ((lent && !q.handle) || !q.prop || !MPR_CONTROL(p->video, MPR_CMD_GET_PROPERTY, 0, q.prop, nullptr, answered, serial)) {
        releaseQuery(q);
        sQueries.erase(serial);
        return {};
    }
    // Not answered yet: the entry and its block stay in the map, since the player still has the
    // address to write to.
    if (!q.done) {
        q.abandoned = true;
        return {};
    }
    // Moved out before the erase, which destroys the query that q refers to.
    std::vector<uint8_t> out = std::move(q.answer);
    sQueries.erase(serial);
    return out;
}

// The picture's natural box (empty when not known at once).
void pictureBox(const KELDGUI_AVMONITOR *p, CP_RECT *box)
{
    *box = CP_RECT{};
    // Eight bytes are lent for four 16-bit values, in the order top, left, bottom, right. A
    // shorter or late answer leaves the box empty, and sizeFullView then keeps the window's size.
    const std::vector<uint8_t> a = askVideo(p, kPropBox, 8);
    if (a.size() < 8) return;
    int16_t v[4];
    memcpy(v, a.data(), sizeof v);
    *box = CP_RECT{v[0], v[1], v[2], v[3]};
}

// Option-click: the file on display dragged out of the window.
void dragFile(KELDGUI_AVMONITOR *p, CPWIND *w)
{
    const std::vector<uint8_t> a = askVideo(p, kPropFile, 0);
    if (a.size() < sizeof(CP_FSSPEC)) return;
    memcpy(&p->file, a.data(), sizeof p->file);
    // The file is asked for before this test, so an Option-click without a drag still renews
    // p->file and then ends here.
    if (!CP_DRAG_TEST_DRAG_START(w, KELDGUI_AVMON_PICTURE)) return;
    CPDD_HFSFLAVOR f{};
    f.vRefNum = p->file.vRefNum;
    f.parID = p->file.parID;
    STR_COPY_MAX(f.name, p->file.name, sizeof f.name - 1);
    // The swap comes after all fields are filled. The item holds the address of f, so both locals
    // must last until CP_DRAG returns.
    CPDD_HFSFLAVOR_SWAP(&f);
    CPDD_FLAVOR item{};
    item.flavor = CPDD_FLAVOR_HFS;
    item.data = reinterpret_cast<uintptr_t>(&f);
    item.size = sizeof f;
    CP_DRAG(w, KELDGUI_AVMON_PICTURE, &item, 1, &p->picture, &p->picture, CPDD_F_OUTLINE);
}

void sizeFullView(CPWIND *w, CP_RECT box)
{
    if (DRW_EMPTYRECT(&box)) return;
    // Moves the box to 10,10 without changing its size; the window then gets the same margin on
    // the far sides. A picture 640 wide and 480 high ends at right 650 and bottom 490, so the view
    // becomes 660 by 500.
    DRW_OFFSETRECT(&box, int16_t(kFullMargin - box.left), int16_t(kFullMargin - box.top));
    CP_ELEMENT_SETPOS_EXTENDED(w, KELDGUI_AVMON_PICTURE, &box, 0);
    CP_VIEW_SET_SIZE(w->view, int16_t(box.right + kFullMargin), int16_t(box.bottom + kFullMargin), 1);
}

uint32_t fullViewHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *userData)
{
    auto *p = static_cast<KELDGUI_AVMONITOR *>(userData);
    switch (msg) {
    case CP_WM_CLOSE:
    // A click closes the view just as the close box does.
    case CP_WM_HIT:
        if (p && p->fullView == w) {
            // The players go back to the pane's window while this one still exists. fullView is
            // cleared before the kill, so a further close or hit message for this window no longer
            // passes the test above.
            for (uint32_t player : {p->prompter, p->stream, p->video}) showIn(player, p->windowCookie);
            p->fullView = nullptr;
            dropCookie(p->fullCookie);
            CP_WIND_KILL(w);
        }
        return 0;
    case CP_WM_SIZE: CP_WIND_REFRESH(w); return 0;
    case CP_WM_INIT:
    case CP_WM_KILLED:
    case CP_WM_IDLE: return 0;
    default: return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    }
}

void openFullView(KELDGUI_AVMONITOR *p)
{
    CP_RECT box;
    pictureBox(p, &box);
    // A full view already open is resized and brought to the front instead of opening a second
    // one.
    if (p->fullView && CP_WIND_EXISTS(p->fullView)) {
        sizeFullView(p->fullView, box);
        CP_WIND_SELECT(p->fullView);
        return;
    }
    CPWIND *w = CP_WIND_NEW_EXT(uint32_t(KELDGUI_AVMON_FULL_DLOG), kFullKind, fullViewHook, p, 0, nullptr, 0);
    if (!w) return;
    uint8_t title[256];
    GET_IND_STRING(title, KELDGUI_AVMON_STRINGS, 1);
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, title);
    p->fullView = w;
    // The cookie must exist before the players are moved, as they are told their window by cookie.
    // The text player stays in the pane.
    p->fullCookie = CP_ASYNC_REGISTER_COOKIE(w);
    sizeFullView(w, box);
    for (uint32_t player : {p->video, p->stream, p->prompter}) showIn(player, p->fullCookie);
    CP_VIEW_CENTRE(w->view);
    CP_WIND_SHOW(w);
}

/* ---- the context menu ---- */

void appendDestinations(KELDGUI_AVMONITOR *p, CPMENU *menu)
{
    KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELDREM_BASE_ID, kTableDest, ctx ? ctx->conn[KELDACM_CONN_RESOURCE] : nullptr, 0);
    if (!c) return;
    // Sorted before the records are read by index, so the entries within each kind come out in
    // order of name.
    NTM_CURS_SORT(c, 0, kFieldName, 0, NTM_CURS_SORT_NOW);
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
    std::vector<uint16_t> kinds(n, 0);
    std::vector<uint8_t> settings(kDestinationSettings);
    // A record whose data cannot be read keeps kind 0, which is not in kDestinationKinds, and so
    // stays out of the menu.
    for (uint32_t i = 0; i < n; i++)
        if (NTM_CURS_FIELD_GET(c, 0, kFieldData, i, settings.data(), kDestinationSettings))
            memcpy(&kinds[i], settings.data(), sizeof kinds[i]);   // in memory order, as the base keeps it
    bool first = true;
    // One walk over all records per kind: with sorted kinds 5, 2, 5 the menu gets record 1, a
    // separator, then records 0 and 2.
    for (uint16_t kind : kDestinationKinds) {
        bool walkFirst = true;
        for (uint32_t i = 0; i < n; i++) {
            if (kinds[i] != kind) continue;
            const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, i);
            if (kind == kHiddenKind) {
                const uint32_t access = KELDCLM_GET_THING_ACCESS(KELDGUI_AVMON_THING_DEST, id);
                // 0xFFFFFFFF has every bit set, the hidden bit included, so it is ruled out first
                // and such a destination is listed.
                if (access != 0xFFFFFFFF && (access & KELDGUI_AVMON_HIDDEN)) continue;
            }
            // Done at the first destination that qualifies, so a menu without destinations gets
            // neither this separator nor the "none" entry. The separator's position is kept
            // because menuChosen takes later items for destinations.
            if (first) {
                CP_MENU_APPEND_ITEM(menu, kSeparator, 0, 0);
                p->separator = CP_MENU_COUNT_ITEMS(menu);
                uint8_t none[256];
                GET_IND_STRING(none, KELDGUI_AVMON_STRINGS, 6);
                KELDGUI_MENU_APPEND_ITEM(menu, none, KELDGUI_AVMON_NONE_COMMAND, 0);
                first = false;
            }
            if (walkFirst) {
                CP_MENU_APPEND_ITEM(menu, kSeparator, 0, 0);
                walkFirst = false;
            }
            uint8_t name[256] = {};
            NTM_CURS_FIELD_GET(c, 0, kFieldName, i, name, sizeof name);
            // The record id serves as the item's command; menuChosen reads it back as the chosen
            // destination.
            KELDGUI_MENU_APPEND_ITEM(menu, name, id, 0);
        }
    }
    NTM_CURS_DISPOSE(&c);
}

void setUpMenu(KELDGUI_AVMONITOR *p, CPMENU *menu)
{
    p->menu = menu;
    if (!menu) return;
    const uint32_t o = p->options;
    // While a destination is chosen, both full views are disabled and the quality item shows a
    // check mark whatever highQuality says.
    const bool other = gKELDGUI_AVMON_CHOSEN != 0;
    const bool views = (o & KELDGUI_AVMON_O_VIDEO_VIEWS) && !other;
    CP_MENU_SET_ITEM_ENABLE(menu, KELDGUI_AVMON_I_FULL_VIEW, views);
    CP_MENU_SET_ITEM_ENABLE(menu, KELDGUI_AVMON_I_FULL_SCREEN, views);
    if (o & KELDGUI_AVMON_O_NO_LOCAL) {
        // This overrides the enabling just above: without local players, only the full view item
        // of this range stays enabled.
        for (int16_t i = KELDGUI_AVMON_I_FULL_VIEW; i <= KELDGUI_AVMON_I_CONTROLS; i++) {
            CP_MENU_SET_ITEM_CHECK(menu, uint32_t(i), 0);
            CP_MENU_SET_ITEM_ENABLE(menu, i, i == KELDGUI_AVMON_I_FULL_VIEW);
        }
    } else {
        CP_MENU_SET_ITEM_CHECK(menu, KELDGUI_AVMON_I_QUALITY, p->highQuality || other);
        CP_MENU_SET_ITEM_ENABLE(menu, KELDGUI_AVMON_I_QUALITY,
                                (o & KELDGUI_AVMON_O_VIDEO_VIEWS) && !(o & KELDGUI_AVMON_O_NO_QUALITY));
    }
    // Checks and enabling are renewed at every offer, but the entries below are appended once, or
    // each opening would add them again.
    if (p->menuExtras) return;
    p->menuExtras = 1;
    if ((o & KELDGUI_AVMON_O_TRANSPORT) && !(o & KELDGUI_AVMON_O_NO_LOCAL)) {
        CP_MENU_APPEND_ITEM(menu, kSeparator, 0, 0);
        // menuChosen knows these items by position alone, so their place and order must agree with
        // KELDGUI_AVMON_I_PLAY, _STILL and _REWIND.
        for (int16_t item : {3, 4, 5}) {
            uint8_t t[256];
            GET_IND_STRING(t, KELDGUI_AVMON_STRINGS, item);
            CP_MENU_APPEND_ITEM(menu, t, 0, 0);
        }
    }
    if (o & KELDGUI_AVMON_O_DESTINATIONS) appendDestinations(p, menu);
}

void chooseDestination(KELDGUI_AVMONITOR *p, uint32_t command)
{
    // The pane's own destination is saved at the first choice and kept through later ones. With
    // own 12, choosing 40 and then 55 leaves 12 saved, and the "none" entry returns to 12.
    if (!p->ownDestination) p->ownDestination = p->destination;
    if (command == KELDGUI_AVMON_NONE_COMMAND) {
        p->destination = p->ownDestination;
        gKELDGUI_AVMON_CHOSEN = 0;
    } else {
        p->destination = command;
        gKELDGUI_AVMON_CHOSEN = command;
    }
    uint8_t word[4];
    // Stored big-endian, so the preference reads the same on machines of either byte order.
    CORE_PUT_BE32(word, gKELDGUI_AVMON_CHOSEN);
    KELDCLM_SAVE_PREFERENCE(p->client, KELDGUI_AVMON_PREFERENCE, sizeof word, word);
    // Sent last, so an owner that asks for the destination during the event gets the new one.
    avEvent(p, KELDGUI_AVMON_EV_SETTINGS);
}

void menuChosen(KELDGUI_AVMONITOR *p, int16_t item)
{
    const uint32_t o = p->options;
    switch (item) {
    case KELDGUI_AVMON_I_FULL_VIEW: openFullView(p); return;
    case KELDGUI_AVMON_I_FULL_SCREEN:
        if (!p->video) return;
        setProperty(p->video, kPropFull, p->fullScreen ? 0.0f : kFullScreenOn, 0);
        p->fullScreen = uint8_t(!p->fullScreen);
        return;
    case KELDGUI_AVMON_I_QUALITY:
        if (o & KELDGUI_AVMON_O_NO_QUALITY) return;
        p->highQuality = uint8_t(!p->highQuality);
        // The property is the reverse of the flag: high quality on sends low resolution 0.
        setProperty(p->video, kPropLowRes, p->highQuality ? 0.0f : 1.0f, 0);
        avEvent(p, KELDGUI_AVMON_EV_SETTINGS);
        return;
    case KELDGUI_AVMON_I_CONTROLS: avEvent(p, KELDGUI_AVMON_EV_SETTINGS); return;
    default: break;
    }
    if ((o & KELDGUI_AVMON_O_TRANSPORT) || p->stream) {
        if (item == KELDGUI_AVMON_I_PLAY) toEveryPlayer(p, MPR_CMD_PLAY);
        if (item == KELDGUI_AVMON_I_STILL) toEveryPlayer(p, MPR_CMD_STILL);
        if (item == KELDGUI_AVMON_I_REWIND) toEveryPlayer(p, MPR_CMD_REW);
        return;
    }
    // Separator 0 means no destinations were appended. An item that yields command 0 is ignored.
    if ((o & KELDGUI_AVMON_O_DESTINATIONS) && p->menu && p->separator > 0 && item > p->separator) {
        uint32_t command = 0;
        CP_MENU_GET_PROPERTY(p->menu, uint32_t(item), 1, &command);
        if (command) chooseDestination(p, command);
    }
}

/* ---- clicks ---- */

void setCursor(KELDGUI_AVMONITOR *p, uint16_t id)
{
    // Remembered as well as set, because cursorNow falls back on it at the next cursor message.
    p->cursor = id;
    CU_SET(int16_t(id));
}

// While the button is down, every new height of the mouse shuttles every
// player at a quarter of its distance from the click (desktop points).
void shuttle(KELDGUI_AVMONITOR *p, CP_POINT from)
{
    int16_t lastV = from.v;
    CP_POINT m = ap.mouse;   // where the drag test saw it last
    CP_MOUSE_TRACK_BEGIN();
    do {
        // In a do loop, continue goes on to the condition, so the button is still polled while the
        // mouse rests.
        if (m.v == lastV) continue;
        lastV = m.v;
        const int32_t distance = m.v - from.v;
        // The division is whole-numbered, so less than 4 points gives speed 0. With the click at
        // 200, the mouse at 230 gives 30 / 4 = 7 forward and at 170 gives -7, unless
        // KELDGUI_AVMON_SHUTTLE_MAX is lower.
        float speed = std::min(float(std::abs(distance) / kShuttleDivisor), KELDGUI_AVMON_SHUTTLE_MAX);
        if (distance < 0) speed = -speed;
        setCursor(p, distance < 0 ? KELDGUI_AVMON_CURS_BACKWARD : KELDGUI_AVMON_CURS_FORWARD);
        toEveryPlayer(p, MPR_CMD_SHUTTLE, &speed);
    } while (CP_MOUSE_STILLDOWN(&m));
    CP_MOUSE_TRACK_END();
    // With still at 0, clicked goes on to its STILL branch, so letting go of the button after a
    // shuttle halts the players.
    p->still = 0;
    setCursor(p, KELDGUI_AVMON_CURS_REST);
}

void clicked(KELDGUI_AVMONITOR *p, CPWIND *w)
{
    avEvent(p, KELDGUI_AVMON_EV_CLICK);
    setCursor(p, KELDGUI_AVMON_CURS_REST);
    const CP_POINT click = w->view ? w->view->lastClick[0] : ap.mouse;
    if (p->video && w->view && DRW_POINT_IN_RECT(p->picture, click) && CP_DRAG_TEST_MOUSE_MOVE()) {
        CP_POINT global{};
        // The click is in view coordinates, while shuttle compares it with the desktop position of
        // the mouse.
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &click, &global);
        shuttle(p, global);
    }
    // With the transport option, clicks alternate between play and still. Without it every click
    // sends STILL.
    if (p->still && (p->options & KELDGUI_AVMON_O_TRANSPORT)) {
        toEveryPlayer(p, MPR_CMD_PLAY);
        p->still = 0;
    } else {
        toEveryPlayer(p, MPR_CMD_STILL);
        p->still = 1;
    }
}

uint16_t cursorNow(const KELDGUI_AVMONITOR *p)
{
    const uint16_t mods = CP_CORE_GET_MODKEYS();
    // The Option key comes first, then the transport state while the button is up. With the button
    // down, the cursor last set remains, which keeps the shuttle arrows.
    if (mods & CP_MODKEY_OPTION) return KELDGUI_AVMON_CURS_OPTION;
    if ((p->options & KELDGUI_AVMON_O_TRANSPORT) && !(gMACOS && gMACOS->buttons[0]))
        return p->still ? KELDGUI_AVMON_CURS_STILL : KELDGUI_AVMON_CURS_PLAYING;
    return p->cursor;
}

void setUpPage(KELDGUI_AVMONITOR *p, CPWIND *w)
{
    p->paneWindow = w;
    dropCookie(p->windowCookie);
    // Must be in place before startRegistration, since the players made in deviceFound are shown
    // through this cookie.
    p->windowCookie = CP_ASYNC_REGISTER_COOKIE(w);
    p->still = 1;
    placePicture(p, w);
    p->cursor = KELDGUI_AVMON_CURS_REST;
    CP_CTXM_REGISTER_BY_WIND(w, KELDGUI_AVMON_PICTURE, KELDGUI_AVMON_MENU);
    startRegistration(p);
}

}  // namespace

/* ---- the reply ---- */

void _KELDGUI_AVMONITOR_REPLY(uint32_t, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder, int32_t)
{
    if (!data || size != KELDHAM_AVMON_SIZE) return;
    auto *wire = static_cast<uint8_t *>(data);
    // The writer left its answers in its own order: the wire's is big-endian.
    if (foreignOrder)
        for (uint32_t at = offsetof(KELDHAM_AVMON, destinationId); at < KELDHAM_AVMON_SIZE; at += 4)
            CORE_PUT_BE32(wire + at, CORE_BE(CORE_GET_BE32(wire + at)));
    KELDGUI_AVMONITOR *p = byCookie(uint32_t(refcon));
    if (!p) {   // the pane went meanwhile: the registration just made goes too
        // Sent directly because these bytes are already in wire order; send() would swap them once
        // more on a little-endian host.
        KELDACM_IMC_SEND(KELD_IMC_ID_HARDWARE, KELDHAM_MSG_AVMON_DISPOSE, wire, size, nullptr, 0, 0);
        return;
    }
    dropCookie(p->cookie);
    KELDHAM_AVMON &b = p->block;
    // Only the answered fields are taken over. The rest of the block keeps its host values for the
    // later dispose message.
    b.destinationId = CORE_GET_BE32(wire + offsetof(KELDHAM_AVMON, destinationId));
    b.videoComponent = CORE_GET_BE32(wire + offsetof(KELDHAM_AVMON, videoComponent));
    b.streamComponent = CORE_GET_BE32(wire + offsetof(KELDHAM_AVMON, streamComponent));
    b.prompterComponent = CORE_GET_BE32(wire + offsetof(KELDHAM_AVMON, prompterComponent));
    b.textComponent = CORE_GET_BE32(wire + offsetof(KELDHAM_AVMON, textComponent));
    p->destination = b.destinationId;
    // What the owner loaded before the answer goes to the destination now.
    if (p->destination) avEvent(p, KELDGUI_AVMON_EV_SETTINGS);
}

/* ---- the page ---- */

uint32_t _KELDGUI_AVMONITOR_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                      void *userData)
{
    auto *p = static_cast<KELDGUI_AVMONITOR *>(userData);
    if (!p) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT: setUpPage(p, w); return 0;
    case CP_WM_SIZE: placePicture(p, w); return 0;
    // Only the video player is attached and detached as the page comes and goes.
    case CP_WM_SHOWN: showIn(p->video, p->windowCookie); return 0;
    case CP_WM_WILLHIDE: showIn(p->video, 0); return 0;
    case CP_WM_UPDATE:
        if (!w->view) return 0;
        drawFrame(p, &w->view->gdi);
        drawTitle(p, &w->view->gdi);
        return 0;
    case CP_WM_HIT:
        if (index != KELDGUI_AVMON_PICTURE) break;
        if (CP_CORE_GET_MODKEYS() & CP_MODKEY_OPTION) dragFile(p, w);
        else clicked(p, w);
        return 0;
    case CP_WM_KILLED:
    case CP_WM_IDLE: return 0;
    case CP_WM_KILLBEGIN:
        // The players are removed while the window's cookie still resolves; the cookie is dropped
        // after that.
        unregister(p);
        CP_CTXM_UNREGISTER_BY_WIND(w, KELDGUI_AVMON_PICTURE);
        dropCookie(p->windowCookie);
        if (p->paneWindow == w) p->paneWindow = nullptr;
        return 0;
    case CP_WM_CURSOR: CU_SET(int16_t(cursorNow(p))); return 1;
    case CP_WM_KEYFILTER: {
        const auto *key = reinterpret_cast<const uint16_t *>(b);
        // The low byte of the key word is the character. Escape is taken here only in full screen;
        // otherwise it goes on to the standard handling.
        if (p->fullScreen && key && (*key & 0xFF) == kEscape) {
            p->fullScreen = 0;
            setProperty(p->video, kPropFull, 0.0f, 0);
            return 2;
        }
        break;
    }
    case CP_WM_CTXOFFER:
        if (index == KELDGUI_AVMON_PICTURE) setUpMenu(p, reinterpret_cast<CPMENU *>(b));
        return 0;
    case CP_WM_CTXCHOSEN:
        if (index == KELDGUI_AVMON_PICTURE) menuChosen(p, a);
        return 0;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

/* ---- the calls ---- */

KELDGUI_AVMONITOR *KELDGUI_AVMONITOR_PANE_NEW2(KELDACM_CLIENT_INFO *client, CPWIND *window, uint32_t hostElement,
                                               uint32_t options, uint32_t *destination, const uint8_t *name)
{
    // Cleared memory matters: every cookie, player id, flag and name starts at 0, which the rest
    // of the code reads as "none".
    auto *p = static_cast<KELDGUI_AVMONITOR *>(MEM_NEW_PTR(sizeof(KELDGUI_AVMONITOR), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!p) return nullptr;
    if (!KELDCLM_READ_PREFERENCE(client, KELDGUI_AVMON_PREFERENCE, 4)) {
        const uint8_t zero[4] = {};
        KELDCLM_SAVE_PREFERENCE(client, KELDGUI_AVMON_PREFERENCE, sizeof zero, zero);
    }
    if (name) STR_COPY_MAX(p->name, name, 63);
    p->client = client;
    p->options = options;
    p->self = CP_ASYNC_REGISTER_COOKIE(p);
    p->pane = CP_PANE_NEW(window, int32_t(hostElement), nullptr, kContainerOptions);
    // Set, like the client and options, before the page is added, because its set-up starts the
    // registration and makeName needs all three.
    p->sequence = ++gKELDGUI_AVMON_SEQUENCE;
    if (p->pane && CP_PANE_ADD(p->pane, kPageTitle, kPageId, uint32_t(KELDGUI_AVMON_DITL), 0,
                               _KELDGUI_AVMONITOR_PANE_HOOK, p))
        CP_PANE_SELECT(p->pane, int32_t(kPageId), 0);
    // Still 0 if the registration has not been answered by now; the owner then learns of the
    // destination through KELDGUI_AVMON_EV_SETTINGS.
    if (destination) *destination = p->destination;
    return p;
}

KELDGUI_AVMONITOR *KELDGUI_AVMONITOR_PANE_NEW(KELDACM_CLIENT_INFO *client, CPWIND *window, uint32_t hostElement,
                                              uint32_t options, uint32_t *destination)
{
    return KELDGUI_AVMONITOR_PANE_NEW2(client, window, hostElement, options, destination, nullptr);
}

void KELDGUI_AVMONITOR_PANE_KILL(KELDGUI_AVMONITOR **pane)
{
    if (!pane || !*pane) return;
    KELDGUI_AVMONITOR *p = *pane;
    dropCookie(p->cookie);
    // Done before the page goes. Emptying the block afterwards keeps the unregister in
    // CP_WM_KILLBEGIN from sending a second dispose message.
    unregister(p);
    p->block = KELDHAM_AVMON{};   // the page's take-down finds nothing more to release
    if (p->pane) CP_PANE_KILL(p->pane);
    dropCookie(p->self);
    dropCookie(p->windowCookie);
    // The memory goes last, because the page's hook still uses the pane during CP_PANE_KILL.
    MEM_DISPOSE_PTR(pane);
    *pane = nullptr;
}

uint32_t KELDGUI_AVMONITOR_PANE_GET_DESTINATION(const KELDGUI_AVMONITOR *p, uint8_t *quality, uint8_t *chosen)
{
    if (!p) return 0;
    if (quality) *quality = p->highQuality;
    // Only ever set to 1, never cleared, so the caller has to start it at 0.
    if (chosen && gKELDGUI_AVMON_CHOSEN && (p->options & KELDGUI_AVMON_O_DESTINATIONS)) *chosen = 1;
    return p->destination;
}

uint32_t KELDGUI_AVMONITOR_PANE_GET_INTERESTING_MPRID(const KELDGUI_AVMONITOR *p)
{
    if (!p) return 0;
    // The video player is preferred, the stream player stands in; 0 if there is neither.
    return p->video ? p->video : p->stream;
}

void KELDGUI_AVMONITOR_PANE_SET_TITLE(KELDGUI_AVMONITOR *p, const uint8_t *title)
{
    if (!p) return;
    if (title) STR_COPY(p->title, title);
    else p->title[0] = 0;
    // Marks the players as halted, so with the transport option the next click plays.
    p->still = 1;
    drawNow(p, [p](CPGDI *g) { drawTitle(p, g); });
}

void KELDGUI_AVMONITOR_PANE_CLEAR(KELDGUI_AVMONITOR *p)
{
    if (!p) return;
    p->title[0] = 0;
    p->still = 1;
    // Unlike an empty title, which leaves a plain area, this fills the picture with a chess
    // pattern.
    drawNow(p, [p](CPGDI *g) { DRW_CHESS_RECT(g, &p->picture, kChessCell, 0); });
}

void KELDGUI_AVMONITOR_PANE_SET_VISIBLE(KELDGUI_AVMONITOR *p, int32_t on)
{
    if (!p || !p->pane) return;
    if (on) {
        // Selected only if it is not already, so a repeated call does not show the page again.
        if (CP_PANE_GET_SELECTED(p->pane) != kPageId) CP_PANE_SELECT(p->pane, int32_t(kPageId), 1);
    } else {
        CP_PANE_SELECT(p->pane, int32_t(CP_PANE_NONE), 0);
    }
}

void KELDGUI_AVMONITOR_PANE_SETPOS(KELDGUI_AVMONITOR *p, const CP_RECT *r)
{
    if (!p || !p->pane || !r) return;
    // The pane takes left, top, width and height: top 10, left 20, bottom 110, right 220 becomes
    // 20, 10, 200, 100.
    CP_PANE_SET_POS(p->pane, r->left, r->top, r->right - r->left, r->bottom - r->top);
}

void KELDGUI_AVMONITOR_PANE_SETSELECT(KELDGUI_AVMONITOR *p, int32_t on)
{
    // Any non-zero value counts as 1, so an unchanged state draws nothing. While the page is not
    // shown the call is ignored and the old state stays.
    if (!p || uint8_t(on ? 1 : 0) == p->selected || !shown(p)) return;
    p->selected = uint8_t(on ? 1 : 0);
    drawNow(p, [p](CPGDI *g) { drawFrame(p, g); });
}

/* ---- the window of its own ---- */

namespace {

uint32_t viewHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *userData)
{
    auto *d = static_cast<KELDGUI_AVMONITOR_VIEW_DATA *>(userData);
    switch (msg) {
    // Closing only hides the window; the pane, its players and its registration live on until the
    // window is killed.
    case CP_WM_CLOSE: CP_WIND_HIDE(w); return 0;
    case CP_WM_SIZE: {
        if (!d || !w->view) break;
        // Neither side goes below 100: a view 60 wide and 300 high becomes 100 by 300. The size is
        // set only if it differs, so a size message caused by that call does not set it again.
        const int16_t width = std::max<int16_t>(w->view->gdi.bounds.right, kViewMinimum);
        const int16_t height = std::max<int16_t>(w->view->gdi.bounds.bottom, kViewMinimum);
        if (width != w->view->gdi.bounds.right || height != w->view->gdi.bounds.bottom)
            CP_VIEW_SET_SIZE(w->view, width, height, 1);
        const CP_RECT all{0, 0, height, width};
        CP_ELEMENT_SETPOS_EXTENDED(w, KELDGUI_AVMON_PICTURE, &all, 0);
        if (d->pane) KELDGUI_AVMONITOR_PANE_SETPOS(d->pane, &all);
        return 0;
    }
    case CP_WM_KILLBEGIN:
        // The window's record holds the only pointer to the pane, so the pane goes first, while
        // the record still exists.
        if (d) KELDGUI_AVMONITOR_PANE_KILL(&d->pane);
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

}  // namespace

KELDGUI_AVMONITOR_VIEW_DATA *KELDGUI_AVMONITOR_VIEW(KELDACM_CLIENT_INFO *client, uint32_t options,
                                                   const uint8_t *title)
{
    void *inlineData = nullptr;
    // The record is made along with the window and is not freed separately, so the returned
    // pointer must not be used once the window is killed.
    CPWIND *w = CP_WIND_NEW_EXT(uint32_t(KELDGUI_AVMON_VIEW_DLOG), kViewKind, viewHook, nullptr,
                                sizeof(KELDGUI_AVMONITOR_VIEW_DATA), &inlineData, KELDGUI_AVMON_VIEW_CLASS);
    if (!w || !inlineData) return nullptr;
    auto *d = static_cast<KELDGUI_AVMONITOR_VIEW_DATA *>(inlineData);
    d->window = w;
    uint8_t t[256];
    if (title && title[0]) STR_COPY(t, title);
    else GET_IND_STRING(t, KELDGUI_AVMON_STRINGS, 1);
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, t);
    d->pane = KELDGUI_AVMONITOR_PANE_NEW(client, w, KELDGUI_AVMON_PICTURE, options, nullptr);
    if (!d->pane) {
        // The kill reaches viewHook with no pane, which PANE_KILL accepts and ignores.
        CP_WIND_KILL(w);
        return nullptr;
    }
    CP_WIND_SHOW_PREFERED(w);
    return d;
}
