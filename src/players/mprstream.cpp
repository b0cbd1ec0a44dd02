/*
 * mprstream.cpp -- the stream player kinds (see mprstream.h).
 *
 * Kind 24 keeps its wiring (Net below) as the device's kindPtr[0]; kind 23
 * its sources and time base (Local below).
 */
#include "players/mprstream.h"

#include <cstring>

#include "comm/address.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/types.h"
#include "devices/timebase.h"
#include "media/dataformat.h"
#include "media/gvr.h"
#include "media/gvrsplay.h"
#include "media/gvrtvx.h"
#include "media/gvrvideo.h"
#include "media/mst.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"

// Implements two player kinds, each through a main function for life cycle and setup and a control
// function for commands. The network kind plays by crossing router sockets: connect finds the
// receiver, video and audio modules and joins their ports, and disconnect undoes it. The local
// kind starts a sound or media capture and takes its position from a time base. Each keeps its
// state in kindPtr[0] from open to close, and reports by writing d->status and raising
// statusChanged. Callbacks come back with a raw pointer, so the player is checked or the
// callback's source is taken down before that state is freed.
MPR_STREAM_UI_HANDLERS gMPR_STREAM_UI;
MPR_MSTREAM_UI_HANDLERS gMPR_MSTREAM_UI;

namespace {

// The data kinds by which connect picks sockets: video, audio, the volume input and the level
// output, in that order.
constexpr uint32_t kCvid = CP_FOURCC("cvid"), kRadi = CP_FOURCC("radi"), kSlev = CP_FOURCC("SLEV"),
                   kStvu = CP_FOURCC("stvu");
constexpr uint32_t kRouter = 0xFFFFFFFFu;   // the default media router
constexpr uint16_t kStartVolume = 100;
constexpr uint32_t kChannels = 8;
constexpr uint32_t kLevelsFormat = 1;
constexpr uint32_t kVuFormatIndex = 3, kVuMode = 1;
// A clip specification whose object field is the stream's address.
constexpr uint32_t kClipAddress = MPR_CLIP_F_URL;
constexpr uint32_t kStreamFeatures = MPR_FEAT_AUDIO_LEVELS | MPR_FEAT_MIXDOWN;   // 0x600
constexpr uint32_t kStreamCapabilities = MPR_CAP_PLAY | MPR_CAP_OPEN_CLIPS | MPR_CAP_AUDIO;   // 0x8021

/* ---- kind 24 -------------------------------------------------------------------------------- */

struct Port {
    // A socket's place in the router. Port 0 means none, so a default Port counts as not found.
    uint16_t level = 0, port = 0;
    bool found() const { return port != 0; }
};

// Wiring and meter state of one network player. The ports are looked up afresh at each connect;
// display and the last levels outlive a disconnect.
struct Net {
    MPR_DEVICE *device = nullptr;
    Port receiverVideo, receiverAudio, videoIn, audioIn, volumeIn, levelOut, levelSocketPort;
    uint32_t receiverId = 0, videoId = 0;
    void *display = nullptr;
    // Eight channel levels as reported by the receiver, one byte each, four to a word with the
    // lowest channel in the lowest byte.
    uint32_t levelWords[2] = {0, 0};
    uint16_t left = 0, right = 0;
    // While set, channels 1 and 2 show the meter's left and right. connect sets it; a receiver
    // report with other values clears it.
    uint8_t socketLevelsValid = 0;
    uint8_t connected = 0;
    // Its hook holds a pointer to this Net, so it must be unregistered before the Net is deleted.
    GVR_SOCKET *levelSocket = nullptr;
};

// Null while the player is not open, so callers reached from outside test it.
Net *netOf(const MPR_DEVICE *d) { return static_cast<Net *>(d->kindPtr[0]); }

// The module's first socket of a data kind, direction and sub-kind (0 any).
Port socketOf(const MST_DESCRIPTION &m, uint32_t dataKind, uint16_t output, uint32_t subKind = 0)
{
    // The count given by the module is also capped at the size of the socket array.
    for (uint16_t i = 0; i < m.socketCount && i < MST_MAX_SOCKETS; i++) {
        const MST_SOCKET_ENTRY &e = m.sockets[i];
        if (e.setup.dataKind != dataKind || e.output != output) continue;
        if (subKind && e.setup.keys[1] != subKind) continue;
        return {e.level, e.port};
    }
    return {};
}

void pushVolume(Net *n)
{
    // Without a volume input nothing is sent; the value stays in the status and goes out after the
    // next Play.
    if (!n->volumeIn.found()) return;
    float volume = float(n->device->status.volume);
    GVR_ROUTER_PUSH_WITHOUT_SOCKET(n->volumeIn.level, n->volumeIn.port, &volume, sizeof volume, 0, nullptr, nullptr);
}

// The receiver's report: (selection word, level word 1, level word 2, the player).
void receiverHook(uint32_t selection, uint32_t levels1, uint32_t levels2, uintptr_t refcon)
{
    auto *d = reinterpret_cast<MPR_DEVICE *>(refcon);
    // The receiver may still report after the player was closed or removed, so both are tested
    // before anything is read.
    if (!_MPR_DEV_EXISTS(d) || !netOf(d)) return;
    Net *n = netOf(d);
    // Compared before the new values are stored below; afterwards there would be no difference to
    // see. A first report of two zero words with the same selection leaves the meter values in
    // use.
    if (selection != d->status.mixdown || levels1 != n->levelWords[0] || levels2 != n->levelWords[1])
        n->socketLevelsValid = 0;
    if (selection != d->status.mixdown) {
        d->status.mixdown = selection;
        d->statusChanged = 1;
    }
    n->levelWords[0] = levels1;
    n->levelWords[1] = levels2;
}

// The level socket: right << 16 | left from the audio module's meter.
uint32_t levelHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *size, MEM_OBJ *,
                   uintptr_t context, uint8_t *, uint32_t)
{
    if (selector != GVR_SEL_DATA) return 1;
    if (!size || !*size) return 4;
    auto *n = reinterpret_cast<Net *>(context);
    uint32_t v = 0;
    // Copies at most four bytes; after a shorter packet the remaining bytes of v stay 0.
    memcpy(&v, data, *size < sizeof v ? *size : sizeof v);
    // The low half is left and the high half right: 0x00400010 feeds 16 to the left value and 64
    // to the right.
    n->left = uint16_t(DEF_DATAFORMATS_CALCULATE_VU(kVuFormatIndex, kVuMode, 0, nullptr, nullptr, double(v & 0xFFFF)));
    n->right = uint16_t(DEF_DATAFORMATS_CALCULATE_VU(kVuFormatIndex, kVuMode, 0, nullptr, nullptr, double(v >> 16)));
    return 1;
}

void cross(const Port &from, const Port &to)
{
    // A cross joins two ports of one level, so sockets on different levels, or one that was not
    // found, are left unjoined without an error.
    if (from.found() && to.found() && from.level == to.level) GVR_ROUTER_SET_CROSS(kRouter, from.port, to.port, to.level);
}

void connect(MPR_DEVICE *d)
{
    Net *n = netOf(d);
    // Play, Still and Select all come here, so repeated commands must not wire the player twice.
    if (!n || n->connected) return;
    // Set even if modules turn out to be missing: they are not searched for again until a
    // disconnect clears this.
    n->connected = 1;
    n->socketLevelsValid = 1;
    // One description serves all three searches, so each module's sockets must be read before the
    // next search overwrites it.
    MST_DESCRIPTION m{};
    n->videoId = MST_TRANSCODER_FIND_BY_KIND(MST_KIND_VIDEO_MONITOR, 0, 0, &m);
    n->videoIn = n->videoId ? socketOf(m, kCvid, 0) : Port{};
    if (MST_TRANSCODER_FIND_BY_KIND(MST_KIND_AUDIO_PLAYER, 0, 0, &m)) {
        n->audioIn = socketOf(m, kRadi, 0);
        n->volumeIn = socketOf(m, kSlev, 0, MST_SPLAY_VOLUME_KEY);
        n->levelOut = socketOf(m, kStvu, 1);
        d->status.kindHalf = n->levelOut.port;
        d->statusChanged = 1;
    } else {
        // Clears ports left from an earlier connection, so that no cross is made to a module that
        // is gone.
        n->audioIn = n->volumeIn = n->levelOut = Port{};
    }
    n->receiverId = MST_TRANSCODER_FIND_BY_KIND(MST_KIND_TVX_DECODER, 0, 0, &m);
    if (n->receiverId) {
        CLS_ADR a;
        memcpy(&a, d->setup.kindArea, sizeof a);
        // With no address kind set, the receiver's own address is left as it is.
        if (a.kind) MST_TRANSCODER_SET_PROPERTY(n->receiverId, TVX_PROP_ADDRESS, &a);
        // The refcon goes in before the callback, so even the first report can name its player.
        MST_TRANSCODER_SET_PROPERTY(n->receiverId, TVX_PROP_REFCON, d);
        MST_TRANSCODER_SET_PROPERTY(n->receiverId, TVX_PROP_CALLBACK, reinterpret_cast<void *>(receiverHook));
        n->receiverVideo = socketOf(m, kCvid, 1);
        n->receiverAudio = socketOf(m, kRadi, 1);
    } else {
        n->receiverVideo = n->receiverAudio = Port{};
    }
    // The display may have been chosen while disconnected; it is handed over here.
    if (n->videoId && n->display) MST_TRANSCODER_SET_PROPERTY(n->videoId, MST_VIDEO_PROP_DISPLAY, n->display);
    cross(n->receiverVideo, n->videoIn);
    cross(n->receiverAudio, n->audioIn);
    GVR_SOCKET_SETUP s{};
    STR_C2P(MPR_STREAM_VU_SOCKET, s.name);
    s.dataKind = kStvu;
    n->levelSocket = GVR_SOCKET_REGISTER(kRouter, GVR_DIR_INPUT, 0, &s, 0, levelHook, reinterpret_cast<uintptr_t>(n));
    // A socket that registers but has no index yet is left unjoined. If it cannot be registered,
    // an error is logged and picture and sound go on without the meter.
    if (n->levelSocket &&
        GVR_SOCKET_FIND_INDEX(n->levelSocket, kRouter, &n->levelSocketPort.port, &n->levelSocketPort.level))
        cross(n->levelOut, n->levelSocketPort);
    else if (!n->levelSocket)
        CP_CORE_ERRORC("[MPR] The stream's level socket could not be made", MPR_ERR_FAILED, nullptr);
}

void disconnect(MPR_DEVICE *d)
{
    Net *n = netOf(d);
    if (!n || !n->connected) return;
    n->connected = 0;
    // Source port 0 takes the input's cross away. Only inputs that were found are cleared, since
    // port 0 of level 0 would otherwise be addressed.
    if (n->audioIn.found()) GVR_ROUTER_SET_CROSS(kRouter, 0, n->audioIn.port, n->audioIn.level);
    if (n->videoIn.found()) GVR_ROUTER_SET_CROSS(kRouter, 0, n->videoIn.port, n->videoIn.level);
    if (n->levelSocket) GVR_SOCKET_UNREGISTER(&n->levelSocket);
    n->levelSocketPort = Port{};
    // receiverId is kept, so a channel selection made after Stop is still passed to the receiver.
    n->videoId = 0;
}

// Fills ten entries, eight channels and the two sides of the mix, so the arrays in out need room
// for that many.
void levels(MPR_DEVICE *d, MPR_AUDIO_LEVELS *out)
{
    Net *n = netOf(d);
    *out = MPR_AUDIO_LEVELS{};
    out->format = kLevelsFormat;
    for (uint32_t c = 0; c < kChannels; c++) {
        out->channel[c] = uint16_t(c + 1);
        // Channel index 5 reads word 1 shifted by 8, the second byte, and is reported as channel
        // 6.
        out->level[c] = float((n->levelWords[c / 4] >> (8 * (c % 4))) & 0xFF);
    }
    // The meter replaces only the first two channels; the mix entries below use it in any case.
    if (n->socketLevelsValid) {
        out->level[0] = n->left;
        out->level[1] = n->right;
    }
    out->channel[kChannels] = MPR_LEVEL_MIX_LEFT;
    out->level[kChannels] = n->left;
    out->channel[kChannels + 1] = MPR_LEVEL_MIX_RIGHT;
    out->level[kChannels + 1] = n->right;
    out->count = kChannels + 2;
}

uint32_t netMain(MPR_DEVICE *d, int32_t selector, void *argument)
{
    switch (selector) {
    case MPR_SEL_RESET:
        // disconnect and delete both accept a missing Net, so a reset before any open works too.
        // The fall through then builds a fresh one.
        disconnect(d);
        delete netOf(d);
        d->kindPtr[0] = nullptr;
        [[fallthrough]];
    case MPR_SEL_OPEN:
        d->kindPtr[0] = new Net;
        netOf(d)->device = d;
        d->status.volume = kStartVolume;
        d->statusChanged = 1;
        return 1;
    case MPR_SEL_CLOSE:
        // Must come before the delete: it unregisters the level socket whose hook writes into the
        // Net.
        disconnect(d);
        delete netOf(d);
        d->kindPtr[0] = nullptr;
        return 1;
    case MPR_SEL_DEFAULT_SETUP: return 1;
    case MPR_SEL_EDIT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(argument);
        if (!s || !gMPR_UI_HANDLERS.selectHost) return 1;
        CLS_ADR a;
        memcpy(&a, s->kindArea, sizeof a);
        uint8_t title[32];
        STR_C2P("Select Stream", title);
        // The dialog works on a copy, so an answer of 0 leaves the setup untouched.
        if (gMPR_UI_HANDLERS.selectHost(&a, title)) memcpy(s->kindArea, &a, sizeof a);
        return 1;
    }
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(argument);
        desc->features = kStreamFeatures;
        desc->capabilities = kStreamCapabilities;
        desc->maxPlayClips = 1;
        desc->maxRecordClips = 0;
        STR_C2P("Network Stream Player", desc->kindText);
        return 1;
    }
    case MPR_SEL_AUDIO_LEVELS:
        // Without a Net there are no levels to read, so a closed player answers 0.
        if (!argument || !netOf(d)) return 0;
        levels(d, static_cast<MPR_AUDIO_LEVELS *>(argument));
        return 1;
    default: return 0;
    }
}

// The clip's object field as the stream's address: read from its stored
// form (texts cut to their fields), swapped when its kind word reads in
// the other byte order.
void addressFromClip(MPR_DEVICE *d, const MPR_CLIPSPEC &spec)
{
    CLS_ADR a;
    CLS_ADR_FROM_STORED(spec.url, &a);
    // Swapped only when the kind is out of range as read and in range when turned; if both
    // readings are out of range it stays as it is.
    if (a.kind > CLS_ADR_KIND_NONE && __builtin_bswap16(a.kind) <= CLS_ADR_KIND_NONE) {
        // A little-endian peer wrote its numbers in its own order: the
        // stored form read them swapped.
        CLS_ADR_SWIXEL(&a);
    }
    // Replaces the address in the player's setup; the receiver gets it at the next connect.
    memcpy(d->setup.kindArea, &a, sizeof a);
}

// Answers 1 when the command was ended here through _MPR_DEV_CONTROL_END, and 0 when it was not.
uint32_t netControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    Net *n = netOf(d);
    if (!n) return 0;
    auto end = [&](int32_t result) {
        _MPR_DEV_CONTROL_END(d, result, a->clipRef, nullptr, 0);
        return 1u;
    };
    switch (a->command) {
    case MPR_CMD_OPEN_PLAY:
        if (!a->clip) return 0;
        // A clip without the address flag plays the address already in the setup.
        if (a->clip->spec.flags & kClipAddress) addressFromClip(d, a->clip->spec);
        return end(MPR_OK);
    case MPR_CMD_CLOSE_PLAY:
        disconnect(d);
        return end(MPR_OK);
    case MPR_CMD_PLAY:
    case MPR_CMD_STILL:
    case MPR_CMD_SELECT:
        connect(d);
        _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_PLAYING, 1);
        end(MPR_OK);
        // Ending the command may run code that closes or removes the player, so both are tested
        // again. The volume input is known only after connect.
        if (_MPR_DEV_EXISTS(d) && netOf(d)) pushVolume(netOf(d));
        return 1;
    case MPR_CMD_STOP:
        disconnect(d);
        _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_PLAYING, 0);
        return end(MPR_OK);
    case MPR_CMD_SET_PROPERTY: {
        const auto *p = static_cast<const MPR_PROPERTY *>(a->property);
        if (!p) return 0;
        if (p->code == MPR_PROP_WIND) {
            // Without a handler the display becomes null, and connect then sets none.
            n->display = gMPR_STREAM_UI.element ? gMPR_STREAM_UI.element(p->data, int32_t(p->value)) : nullptr;
            // connect is where the video module receives its display, so a running player is wired
            // again to show the new one.
            if (n->connected) {
                disconnect(d);
                connect(d);
            }
        } else if (p->code == MPR_PROP_ASEL) {
            const uint32_t selection = p->data;
            if (selection != d->status.mixdown) {
                // Stored before the receiver is told, so its report of the same selection is not
                // taken for another change.
                d->status.mixdown = selection;
                d->statusChanged = 1;
                uint32_t v = selection;
                if (n->receiverId) MST_TRANSCODER_SET_PROPERTY(n->receiverId, TVX_PROP_VALUE1, &v);
            }
        } else if (p->code == MPR_PROP_VOLUME) {
            // A value outside 0 to MPR_STREAM_VOLUME_MAX is ignored and the old volume stays.
            if (p->value >= 0 && p->value <= MPR_STREAM_VOLUME_MAX) {
                d->status.volume = uint16_t(p->value);
                d->statusChanged = 1;
                pushVolume(n);
            }
        }
        return 0;
    }
    default: return 0;
    }
}

/* ---- kind 23 -------------------------------------------------------------------------------- */

struct Local {
    // State of one local player. The area is a copy taken at open, so edits to the setup take
    // effect only after a reset or a new open.
    MPR_MSTREAM_AREA area;
    TIMEBASE *timeBase = nullptr;
    // Both sources stay null until Play first needs one, and area.source decides which of the two
    // that is.
    ACAP *capture = nullptr;
    MCAP *media = nullptr;
};

Local *localOf(const MPR_DEVICE *d) { return static_cast<Local *>(d->kindPtr[0]); }
// A view into the setup's bytes, not a copy: writes through it change the setup directly.
MPR_MSTREAM_AREA *areaOf(MPR_DEVICE_SETUP *s) { return reinterpret_cast<MPR_MSTREAM_AREA *>(s->kindArea); }

uint32_t timeOf(const CPT *t)
{
    // One byte per part, hours highest: 01:02:03:04 becomes 0x01020304, the form status.position
    // uses.
    return uint32_t(t->hours) << 24 | uint32_t(t->minutes) << 16 | uint32_t(t->seconds) << 8 | t->frames;
}

void timeBaseHook(TIMEBASE *tb, int32_t event, CPT *position, int32_t, uintptr_t refcon)
{
    auto *d = reinterpret_cast<MPR_DEVICE *>(refcon);
    if (!_MPR_DEV_EXISTS(d)) return;
    if (event == TIMEBASE_EV_POSITION && position) {
        const uint32_t t = timeOf(position);
        // The time base may report the same frame repeatedly; only a new one marks the status.
        if (t != d->status.position) {
            d->status.position = t;
            d->statusChanged = 1;
        }
    } else if (event == TIMEBASE_EV_START || event == TIMEBASE_EV_END) {
        // Reaching either end of the range counts as a stop. With the last of these bits gone the
        // transport falls back to idle.
        _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_PLAYING | MPR_TR_STILL | MPR_TR_SHUTTLE, 0);
        TIMEBASE_CONTROL(tb, TIMEBASE_STOP);
    }
}

void localClose(MPR_DEVICE *d)
{
    Local *l = localOf(d);
    // Lets a reset or a second close run on a player that has no Local.
    if (!l) return;
    ACAP_KILL(&l->capture);
    MCAP_KILL(&l->media);
    TIMEBASE_KILL(&l->timeBase);
    delete l;
    d->kindPtr[0] = nullptr;
}

int32_t localOpen(MPR_DEVICE *d)
{
    auto *l = new Local;
    l->area = *areaOf(&d->setup);
    l->timeBase = TIMEBASE_NEW(TIMEBASE_KIND_DAY, timeBaseHook, reinterpret_cast<uintptr_t>(d));
    d->kindPtr[0] = l;
    if (d->status.end != 0xFFFFFFFFu) {
        d->status.end = SMPTE_WORD_ADD(d->status.end, -1);
        d->statusChanged = 1;
    }
    return 1;
}

uint32_t localMain(MPR_DEVICE *d, int32_t selector, void *argument)
{
    switch (selector) {
    case MPR_SEL_OPEN: return localOpen(d);
    case MPR_SEL_CLOSE: localClose(d); return 1;
    case MPR_SEL_RESET: localClose(d); return localOpen(d);
    case MPR_SEL_IDLE:
        // The sources exist only after a Play, so each pointer is tested before its idle call.
        if (Local *l = localOf(d)) {
            if (l->timeBase) TIMEBASE_IDLE(l->timeBase);
            if (l->capture) ACAP_IDLE(l->capture);
            if (l->media) MCAP_IDLE(l->media);
        }
        return 0;
    case MPR_SEL_DEFAULT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(argument);
        if (!s) return 0;
        MPR_MSTREAM_AREA *a = areaOf(s);
        // Both setups are filled whichever source is chosen, so switching the source later finds
        // valid preferences.
        a->source = MPR_MSTREAM_SOUND_INPUT;
        ACAP_INIT_PREFS(&a->capture);
        MCAP_INIT_SETUP(&a->media);
        return 1;
    }
    case MPR_SEL_EDIT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(argument);
        if (!s || !gMPR_MSTREAM_UI.editSetup) return 0;
        return gMPR_MSTREAM_UI.editSetup(areaOf(s)) ? 1 : 0;
    }
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(argument);
        desc->capabilities = MPR_CAP_PLAY;
        desc->recordBits = MPR_REC_OPEN_CLIPS | MPR_REC_FILES;   // 12
        desc->maxPlayClips = 0;
        desc->maxRecordClips = 1;
        memset(desc->formats, 0, sizeof desc->formats);
        // The data kind word after the (no) file formats.
        desc->formats[0] = areaOf(&d->setup)->source;
        STR_C2P("Media Stream Player", desc->kindText);
        return 1;
    }
    default: return 0;
    }
}

// Play's source: opened once, then started. MPR_OK, or MPR_ERR_SOUND when
// the sound input cannot be opened or started.
int32_t startSource(MPR_DEVICE *d, Local *l)
{
    if (l->area.source == MPR_MSTREAM_MEDIA_CAPTURE) {
        // Opened at the first Play and kept through Stop, so later ones only start it again.
        if (!l->media) l->media = MCAP_OPEN(&l->area.media, 0, d->setup.deviceId, 0);
        if (l->media) MCAP_STREAM_START(l->media);
        return MPR_OK;
    }
    if (!l->capture)
        l->capture = ACAP_OPEN(&l->area.capture, 0, 0, 0, d->setup.deviceId, d->setup.name, nullptr, nullptr);
    // A failed open leaves capture null, so the next Play tries again.
    if (!l->capture || !ACAP_STREAM_START(l->capture, 1)) {
        CP_CORE_ERRORC("[MPR] The sound input could not be started", MPR_ERR_SOUND, nullptr);
        return MPR_ERR_SOUND;
    }
    return MPR_OK;
}

void stopSource(Local *l)
{
    // Stops without closing; the sources are freed only by localClose.
    if (l->capture) ACAP_STREAM_STOP(l->capture);
    if (l->media) MCAP_STREAM_STOP(l->media);
}

uint32_t localControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    Local *l = localOf(d);
    int32_t result = MPR_OK;
    // A break leaves only this switch, so every command, known or not, reaches the end call below
    // and is ended exactly once.
    if (l) switch (a->command) {
        case MPR_CMD_PLAY: {
            if (d->status.transport & MPR_TR_PLAYING) break;   // plays already
            // The source starts before the status or the time base is touched, so a failure leaves
            // both as they were.
            result = startSource(d, l);
            if (result != MPR_OK) {
                stopSource(l);
                break;
            }
            // From still, clearing the bit makes the word idle for a moment; setting playing then
            // drops idle and leaves playing alone.
            _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_STILL | MPR_TR_SHUTTLE, 0);
            _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_PLAYING, 1);
            const float rate = 1.0f;
            TIMEBASE_SET_PROPERTY(l->timeBase, TIMEBASE_PROP_RATE, &rate);
            TIMEBASE_CONTROL(l->timeBase, TIMEBASE_START);
            break;
        }
        case MPR_CMD_STOP:
        case MPR_CMD_STILL:
            _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_PLAYING | MPR_TR_SHUTTLE, 0);
            if (a->command == MPR_CMD_STILL) _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_STILL, 1);
            else _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_STILL, 0);
            TIMEBASE_CONTROL(l->timeBase, TIMEBASE_STOP);
            // Stop rewinds to the start, while Still keeps the position where it is.
            if (a->command == MPR_CMD_STOP) TIMEBASE_CONTROL(l->timeBase, TIMEBASE_TO_START);
            stopSource(l);
            break;
        default: break;
        }
    _MPR_DEV_CONTROL_END(d, result, a->clipRef, nullptr, 0);
    return 1;
}

// Kind 24's kind area: the stream's address.
const CP_SETREC_FIELD kNetFields[] = {CLS_ADR_FIELDS("stream", 0)};
void netFieldChanged(uint8_t *rec, const CP_SETREC_FIELD *field)
{
    // Compares only the first six letters, so every field whose name begins with stream is passed
    // on, with the address at offset 0 of the area.
    if (field && strncmp(field->name, "stream", 6) == 0) CLS_ADR_STORED_FIELD_CHANGED(rec, 0, field);
}
// Kind 23's: the source kind and the sound input's device.
const CP_SETREC_FIELD kLocalFields[] = {
    {"mediaStreamSource", offsetof(MPR_MSTREAM_AREA, source), CP_SETF_UINT, 4, MPR_MSTREAM_SOUND_INPUT,
     MPR_MSTREAM_MEDIA_CAPTURE, nullptr, 0, 0},
    {"mediaStreamDevice", uint32_t(offsetof(MPR_MSTREAM_AREA, capture) + offsetof(ACAP_SETUP, deviceName)),
     CP_SETF_PSTR, sizeof(ACAP_SETUP::deviceName), 0, 0, nullptr, 0, 0},
};

}  // namespace

void MPR_MSTREAM_AREA_SWAP(uint8_t *kindArea)
{
    // Works in place on the raw area. Of the media block only version and spare are turned here.
    auto *a = reinterpret_cast<MPR_MSTREAM_AREA *>(kindArea);
    a->source = __builtin_bswap32(a->source);
    ACAP_SETUP_SWAP(&a->capture);
    a->media.version = __builtin_bswap16(a->media.version);
    a->media.spare = __builtin_bswap16(a->media.spare);
}

// A const object has internal linkage in C++ by default; extern makes it visible to other files.
extern const MPR_KIND_DESC gcMPR_KIND_NET_STREAM = {
    .kind = MPR_KIND_STREAM,
    .name = "netstream",
    .driver = {netMain, netControl},
    .emulatorMain = nullptr,
};
extern const MPR_KIND_FIELDS gcMPR_KIND_NET_STREAM_FIELDS = {
    .fields = kNetFields,
    .count = sizeof kNetFields / sizeof kNetFields[0],
    .changed = netFieldChanged,
    .emulators = MPR_SETUP_FIELDS_PLAYERS,
};

extern const MPR_KIND_DESC gcMPR_KIND_MEDIA_STREAM = {
    .kind = MPR_KIND_MEDIA_STREAM,
    .name = "mediastream",
    .driver = {localMain, localControl},
    .emulatorMain = nullptr,
};
// This kind has no changed function: its fields are plain values, with no address to bring up to
// date.
extern const MPR_KIND_FIELDS gcMPR_KIND_MEDIA_STREAM_FIELDS = {
    .fields = kLocalFields,
    .count = sizeof kLocalFields / sizeof kLocalFields[0],
    .changed = nullptr,
    .emulators = MPR_SETUP_FIELDS_PLAYERS,
};
