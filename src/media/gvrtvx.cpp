/*
 * gvrtvx.cpp -- the TVX encoder and decoder (gvrtvx.h).
 *
 * Encoder sockets: "TVX Encoder (A) #id" ('radi' in), "TVX Encoder (V)
 * #id" ('cvid' in), both instantiating, "TVX Encoder Out#id" ('tvxf'
 * out). Decoder: "TVX Decoder #id" ('tvxf' in), "TVX Decoder A#id"
 * ('radi' out), "TVX Decoder V#id" ('cvid' out), all instantiating.
 *
 * The encoder holds two pairing slots, each room for one audio block and
 * one video frame: a block goes into the first slot whose part of its kind
 * is free (none free: dropped), and once slot 1 holds anything, slot 0
 * leaves as a packet and slot 1 moves up.
 */
#include "media/gvrtvx.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/applrecs.h"
#include "comm/client.h"
#include "comm/server.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/strings.h"

namespace {

constexpr uint32_t kRadi = CP_FOURCC("radi");
constexpr uint32_t kCvid = CP_FOURCC("cvid");
constexpr uint32_t kTvxf = CP_FOURCC("tvxf");
constexpr uint32_t kPushData = 6;
constexpr uint32_t kRefused = 4;
// Versions 1 and 2 written in the other byte order read as 0x01000000 and 0x02000000, far above
// 100, so the version word alone tells the sender's order.
constexpr uint32_t kOtherOrderAbove = 100;
// A Pascal string: the first byte is the length, 9 for "TVX Peers", and has to change with the
// text.
const uint8_t kPeersKey[] = "\x09" "TVX Peers";

// The parts of a description the output's muxed description carries.
constexpr size_t kAudioPartAt = 124, kAudioPartBytes = 128;
// The two parts adjoin: audio fills bytes 124 to 251, video 252 to 1275, the last byte of a
// 1276-byte description. A change in the layout of DATA_DESCRIPTION has to be followed here.
constexpr size_t kVideoPartAt = 252, kVideoPartBytes = 1024;

// One plain counter shared by every decoder of the process; it has no lock and counts on unpack
// running on the main thread only.
uint32_t sDropped;

uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

// Whole: its size, and every counted field within its array.
bool descriptionWhole(const DATA_DESCRIPTION &d)
{
    // name is a Pascal string, so name[0] is its length; it has to be below the array size because
    // the length byte takes one place itself.
    return d.size == DD_SIZE && d.name[0] < sizeof d.name && d.soundParamLength <= sizeof d.soundParams &&
           d.codecDataLength <= DD_CODEC_DATA_MAX;
}

// A peer's description: whole, and never of drawing contexts, whose data
// this process would follow as pointers.
bool readDescription(const uint8_t *at, bool otherOrder, DATA_DESCRIPTION *out)
{
    // Copied out first, since a description inside a packet may lie at any alignment and the
    // conversions work in place. The check comes last, as the size and count fields only have
    // their meaning once they are in this machine's order.
    std::memcpy(out, at, sizeof *out);
    DEF_DATADESCRIPTION_FROM_WIRE(out);
    if (otherOrder) DEF_DATADESCRIPTION_SWIXEL(out);
    return descriptionWhole(*out) && out->subType != DD_SUBTYPE_DRAWING;
}

uint8_t *baseOf(MEM_OBJ *obj) { return static_cast<uint8_t *>(MEM_OBJ_GET_BASE(obj)); }

void countConnections(uint32_t selector, uint16_t *count)
{
    // The count stops at 0, so a removal without a matching addition cannot wrap it to 65535 and
    // make the output look connected.
    if (selector == GVR_SEL_DEST_ADDED) (*count)++;
    else if (selector == GVR_SEL_DEST_REMOVED && *count) (*count)--;
}

// Messages (first parts) waiting in a packet queue.
uint32_t messagesIn(void *queue) { return CLS_PAD_QUEUED_MESSAGES(static_cast<const CLS_PACKET *>(queue)); }

/* ---- encoder ------------------------------------------------------------------------------ */

struct TvxPart {
    uint8_t extra[GVR_SIZEOF_EXTRA];
    uint8_t hasExtra;
    // A reference this part owns. A non-null obj is also what marks the part as taken.
    MEM_OBJ *obj;
    uint32_t size;
    // Where the bytes start; for a block passed on by the router this is the pointer the hook was
    // given, which need not be the base of obj.
    uint8_t *data;
};
// One packet in the making; either part may stay empty, and the packet then leaves with a length
// of 0 for it.
struct TvxSlot {
    TvxPart audio, video;
};

// The state of one encoder. The input hooks fill slots, emitSlot0 turns slot 0 into a packet, and
// the server callbacks keep clients, values[0] and descriptionsDue current. The code counts on
// this memory starting as zeros: encDispose may run on it when registration fails, before encStart
// has set anything.
struct EncPriv {
    GVR_SOCKET *audioIn, *videoIn, *output;
    uint16_t clients;
    uint16_t outConnections;
    uint16_t port;
    // How many of the next packets must carry the descriptions even if nothing changed, for
    // receivers that have just joined.
    uint16_t descriptionsDue;
    uint8_t audioDescribed, audioExtra;
    uint8_t videoDescribed, videoExtra;
    // Set by a new description and cleared when slot 0 leaves, so a change is announced with one
    // packet unless descriptionsDue asks for more.
    uint8_t audioChanged, videoChanged;
    DATA_DESCRIPTION audioDesc, videoDesc, outDesc;
    MEM_OBJ_POOL pool;
    uint8_t poolMade;
    CLS_SERVER *server;
    CLS_SERVER_SETTINGS settings;
    TvxSlot slots[2];
    // Written into the head of every packet. The first starts as TVX_VALUE1_START and follows the
    // clients' control messages; all three can be set as properties.
    uint32_t values[3];
    TVX_CALLBACK callback;
    uintptr_t refcon;
    std::vector<uint32_t> *peers;   // "TVX Peers"
};

EncPriv *encOf(uintptr_t context)
{
    return reinterpret_cast<EncPriv *>(reinterpret_cast<MST_TRANSCODER *>(context)->priv);
}

void releasePart(TvxPart *part)
{
    // Gives back the part's reference; clearing the part afterwards makes it free again for
    // encInputHook, which looks at obj alone.
    MEM_OBJ_REFCOUNT_DEC(&part->obj);
    *part = TvxPart{};
}

bool peerAllowed(const EncPriv *p, uint32_t ip)
{
    if (!ip) return false;
    if ((ip >> 24) == 127) return true;
    // localIPs ends at its first 0 entry, or at CLS_LOCAL_IP_MAX when it is full.
    if (gCLS)
        for (uint32_t i = 0; i < CLS_LOCAL_IP_MAX && gCLS->localIPs[i]; i++)
            if (gCLS->localIPs[i] == ip) return true;
    // The list exists only when encStart had a port to serve; without it no further station is
    // admitted.
    return p->peers && std::find(p->peers->begin(), p->peers->end(), ip) != p->peers->end();
}

// Sends a packet to every admitted client: whole below 10 waiting messages,
// without its video up to 40, nothing past.
void serve(EncPriv *p, uint8_t *packet, uint32_t size, uint32_t videoLength)
{
    // Built for the first client that needs it and then used for all the others. It holds at least
    // the 36-byte head once built, so empty() tells reliably whether that has happened.
    std::vector<uint8_t> audioOnly;
    for (CLS_PIPE *pipe = p->server->pipes; pipe; pipe = reinterpret_cast<CLS_PIPE *>(pipe->links.next)) {
        // Only pipes that encServerStatus has admitted carry the user word 1; a refused one that
        // is still in the list gets nothing.
        if (!CLS_PIPE_IS_OPEN(pipe) || CLS_PIPE_GET_USERDATA(pipe) != 1) continue;
        // The message being sent counts too: 9 queued and one under way make 10, which already
        // means audio only. At 40 the audio still goes out, at 41 nothing does.
        const uint32_t waiting = messagesIn(pipe->outQueue) + (pipe->curOut ? 1 : 0);
        if (waiting < TVX_SEND_VIDEO_BELOW) {
            CLS_SERVER_SEND(p->server, pipe, packet, TVX_MSG_PACKET, size);
        } else if (waiting <= TVX_SEND_ANY_UP_TO) {
            if (audioOnly.empty()) {
                // Video data is the last thing in a packet, so cutting videoLength bytes off the
                // end leaves head, descriptions and audio intact. The video length word at offset
                // 32 must then become 0, or TVX_PACKET_READ would find the packet shorter than its
                // lengths and reject it.
                audioOnly.assign(packet, packet + size - videoLength);
                CORE_PUT_BE32(audioOnly.data() + 32, 0);
            }
            CLS_SERVER_SEND(p->server, pipe, audioOnly.data(), TVX_MSG_PACKET, uint32_t(audioOnly.size()));
        }
    }
}

void emitSlot0(EncPriv *p)
{
    // Taken before descriptionsDue is lowered below; read afterwards, the last packet owed would
    // leave without its descriptions.
    const bool due = p->descriptionsDue > 0;
    // A description goes along only if its input has delivered one, even when descriptions are
    // due.
    const bool withAudioDesc = p->audioDescribed && (p->audioChanged || due);
    const bool withVideoDesc = p->videoDescribed && (p->videoChanged || due);
    if (p->audioChanged || p->videoChanged || due) {
        if (p->descriptionsDue) p->descriptionsDue--;
        p->outDesc.size = DD_SIZE;
        p->outDesc.baseKind = CP_FOURCC("muxd");
        p->outDesc.dataType = kTvxf;
        auto *o = reinterpret_cast<uint8_t *>(&p->outDesc);
        // Only the part that changed is replaced; the other keeps what an earlier description put
        // into outDesc.
        if (p->videoChanged)
            std::memcpy(o + kVideoPartAt, reinterpret_cast<const uint8_t *>(&p->videoDesc) + kVideoPartAt,
                        kVideoPartBytes);
        if (p->audioChanged)
            std::memcpy(o + kAudioPartAt, reinterpret_cast<const uint8_t *>(&p->audioDesc) + kAudioPartAt,
                        kAudioPartBytes);
        GVR_SOCKET_DESCRIBE_DATA(p->output, &p->outDesc, GVR_PUSH_F_RENAME);
    }
    TvxSlot &s = p->slots[0];
    // With nobody listening no packet is built, but the slots still move on below, so old blocks
    // do not pile up. A change whose flag is cleared meanwhile is not lost: the description stays
    // in EncPriv, and a new client or connection makes it due again.
    if (p->clients || p->outConnections) {
        const uint32_t audioLength = s.audio.obj && p->audioDescribed ? s.audio.size : 0;
        const uint32_t videoLength = s.video.obj && p->videoDescribed ? s.video.size : 0;
        const DATA_DESCRIPTION *ad = withAudioDesc ? &p->audioDesc : nullptr;
        const DATA_DESCRIPTION *vd = withVideoDesc ? &p->videoDesc : nullptr;
        // The first call, without an output, only measures. The second must get the same
        // descriptions and lengths, as the block is allocated to exactly this size.
        const uint32_t size =
            TVX_PACKET_WRITE(nullptr, p->values, ad, vd, nullptr, audioLength, nullptr, videoLength);
        MEM_OBJ *packet = MEM_OBJ_NEW(&p->pool, size, 0);
        if (packet) {
            TVX_PACKET_WRITE(baseOf(packet), p->values, ad, vd, s.audio.data, audioLength, s.video.data, videoLength);
            if (p->server && p->clients) serve(p, baseOf(packet), size, videoLength);
            if (p->outConnections) GVR_SOCKET_PUSH_DATA(p->output, nullptr, size, kPushData, packet);
            // Drops the encoder's own reference; a receiver that wants to keep the block takes one
            // of its own, as encInputHook does.
            MEM_OBJ_REFCOUNT_DEC(&packet);
        } else {
            CP_CORE_ERRORC("[TVX] No memory for a packet", -1, nullptr);
        }
    }
    releasePart(&s.audio);
    releasePart(&s.video);
    // The references move along with the struct copy. Slot 1 is therefore overwritten and not
    // released: releasePart would give up blocks that slot 0 now owns.
    p->slots[0] = p->slots[1];
    p->slots[1] = TvxSlot{};
    p->audioChanged = p->videoChanged = 0;
}

// Shared body of both input hooks; video picks the description, the flags and the slot part to
// work on. It stores a description for later packets, or places a data block in a slot and sends
// slot 0 once slot 1 is in use.
uint32_t encInputHook(bool video, uint32_t selector, uint32_t flags, void *data, uint32_t *size, MEM_OBJ *obj,
                      uintptr_t context, uint8_t *extraInfo)
{
    EncPriv *p = encOf(context);
    DATA_DESCRIPTION &desc = video ? p->videoDesc : p->audioDesc;
    if (selector == GVR_SEL_DESCRIPTION) {
        std::memcpy(&desc, data, sizeof desc);
        (video ? p->videoDescribed : p->audioDescribed) = 1;
        (video ? p->videoChanged : p->audioChanged) = 1;
        return 1;
    }
    if (selector != GVR_SEL_DATA) return 1;
    if (!*size) return kRefused;
    // Data that comes before its description is accepted but not kept, as no receiver could tell
    // its format.
    if (!(video ? p->videoDescribed : p->audioDescribed)) return 1;
    TvxPart *part = nullptr;
    for (TvxSlot &s : p->slots) {
        TvxPart &candidate = video ? s.video : s.audio;
        if (!candidate.obj) {
            part = &candidate;
            break;
        }
    }
    if (!part) return 1;   // both slots hold one of its kind: dropped
    MEM_OBJ *held = obj;
    // A block that comes with an object is kept by reference, without copying. Bare data may not
    // outlive the call and is copied into an object from the pool.
    if (held) {
        MEM_OBJ_REFCOUNT_INC(held);
    } else {
        held = MEM_OBJ_NEW(&p->pool, *size, 0);
        if (!held) return kRefused;
        std::memcpy(baseOf(held), data, *size);
    }
    part->obj = held;
    part->size = *size;
    part->data = obj ? static_cast<uint8_t *>(data) : baseOf(held);
    part->hasExtra = flags & GVR_PUSH_F_EXTRA && extraInfo ? 1 : 0;
    if (part->hasExtra) std::memcpy(part->extra, extraInfo, sizeof part->extra);
    (video ? p->videoExtra : p->audioExtra) = part->hasExtra;
    // Example: audio A1 goes to slot 0 and waits; A2 finds that part taken and goes to slot 1, so
    // A1 leaves alone and A2 moves up. Video V1 now joins A2 in slot 0, and the pair leaves when
    // A3 or V2 arrives. Slot 1 is thus empty again on return, and the newest part waits for a
    // successor.
    if (p->slots[1].audio.obj || p->slots[1].video.obj) emitSlot0(p);
    return 1;
}

uint32_t encAudioHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t flags, void *data, uint32_t *size,
                      MEM_OBJ *obj, uintptr_t context, uint8_t *extraInfo, uint32_t)
{
    return encInputHook(false, selector, flags, data, size, obj, context, extraInfo);
}

uint32_t encVideoHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t flags, void *data, uint32_t *size,
                      MEM_OBJ *obj, uintptr_t context, uint8_t *extraInfo, uint32_t)
{
    return encInputHook(true, selector, flags, data, size, obj, context, extraInfo);
}

uint32_t encOutputHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *, uint32_t *, MEM_OBJ *,
                       uintptr_t context, uint8_t *, uint32_t)
{
    EncPriv *p = encOf(context);
    // The next two packets carry the descriptions for the new connection; further connections add
    // to the count.
    if (selector == GVR_SEL_DEST_ADDED) p->descriptionsDue += 2;
    countConnections(selector, &p->outConnections);
    return 1;
}

// Pipe user word: 1 while the pipe is a counted, admitted client.
void encServerStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t user)
{
    auto *p = reinterpret_cast<EncPriv *>(user);
    if (code == CLS_PIPE_S_OPENED) {
        // The check comes before the user word is set, so a refused pipe is not counted, gets no
        // packets and cannot change values.
        if (!peerAllowed(p, pipe->peerIP)) {
            uint8_t dotted[32];
            CLS_IP2IPS(pipe->peerIP, dotted);
            CP_CORE_ERRORC("[TVX] Connection from a station that is not allowed", -1, STR_TEXT(dotted).c_str());
            CLS_SERVER_PIPE_DROP(p->server, pipe);
            return;
        }
        CLS_PIPE_SET_USERDATA(pipe, 1);
        // The next packet repeats the known descriptions. It goes to all clients, so those already
        // connected get them again too.
        p->descriptionsDue = 1;
        p->clients++;
    } else if (code == CLS_PIPE_S_CLOSED && CLS_PIPE_GET_USERDATA(pipe) == 1) {
        // Cleared so that a second close report for the same pipe cannot lower the count twice.
        CLS_PIPE_SET_USERDATA(pipe, 0);
        if (p->clients) p->clients--;
    }
}

void encServerData(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    auto *p = reinterpret_cast<EncPriv *>(user);
    uint32_t v[3];
    // Control messages count only from admitted pipes; anything else is ignored and falls through
    // to the disposal below.
    if (pipe && CLS_PIPE_GET_USERDATA(pipe) == 1 && type == TVX_MSG_CONTROL &&
        TVX_CONTROL_READ(static_cast<const uint8_t *>(data), size, v)) {
        p->values[0] = v[0];
        // The callback is given all three words although only the first is kept. It is not called
        // while the refcon is 0, unlike the decoder's callback in unpack.
        if (p->refcon && p->callback) p->callback(v[0], v[1], v[2], p->refcon);
    }
    // The handler owns the message, so it is disposed of on every path, whether it was used or
    // not.
    MEM_DISPOSE_PTR(&data);
}

// Makes the pool, then the server if a port is set. The port has to be set as a property before
// this, since nothing later opens a server.
bool encStart(EncPriv *p)
{
    p->poolMade = MEM_OBJ_POOL_CREATE(&p->pool) ? 1 : 0;
    // Replaces whatever value 1 was set to before the start.
    p->values[0] = TVX_VALUE1_START;
    p->settings = CLS_SERVER_SETTINGS{};
    p->settings.transports = CLS_SERVER_T_TCPIP;
    p->settings.tcpPipes = TVX_SERVER_PIPES;
    p->settings.tcpPort = int16_t(p->port);
    // Port 0 means no server: the encoder then works through its router output alone, and that
    // counts as a successful start.
    if (!p->port) return true;
    CP_FSSPEC folder;
    // The settings folder comes first, then the home directory. With neither, the list is empty
    // and only this machine is admitted. The list is read here once, so edits to it take effect
    // with the next start.
    const bool haveFolder = FT_GET_SETTINGS_FOLDER(&folder) || (CP_CORE_GET_HOMEDIR() && (folder = *CP_CORE_GET_HOMEDIR(), true));
    p->peers = new std::vector<uint32_t>(
        haveFolder ? CLS_IP_LIST_READ(kPeersKey, &folder,
                                      [](const std::string &line) {
                                          CP_CORE_ERRORC("[TVX] Not an IPv4 address in \"TVX Peers\"", -1,
                                                         line.c_str());
                                      })
                   : std::vector<uint32_t>());
    CLS_SET_LISTEN_ALL(gKELD_APPL_OPTIONS.listenAll);
    CLS_SERVER_SETTINGS set = p->settings;
    p->server = CLS_SERVER_INIT(&set, encServerData, nullptr, encServerStatus, nullptr, reinterpret_cast<uintptr_t>(p));
    if (!p->server) {
        CP_CORE_ERRORC("[TVX] The encoder's server did not start", -1, nullptr);
        return false;
    }
    return true;
}

// Also used when registration fails, so it copes with a server and a pool that were never made.
// The order matters: the server goes first because its callbacks use p and the peers, and the
// slots are released before the pool their copied blocks came from.
void encDispose(EncPriv *p)
{
    if (p->server) CLS_SERVER_KILL(p->server);
    p->server = nullptr;
    for (TvxSlot &s : p->slots) {
        releasePart(&s.audio);
        releasePart(&s.video);
    }
    if (p->poolMade) MEM_OBJ_POOL_DISPOSE(&p->pool);
    p->poolMade = 0;
    delete p->peers;
    p->peers = nullptr;
    GVR_SOCKET_UNREGISTER(&p->output);
    GVR_SOCKET_UNREGISTER(&p->videoIn);
    GVR_SOCKET_UNREGISTER(&p->audioIn);
}

// Properties are stored for later use: the port counts at the next start, the values from the next
// packet on. Null data leaves the port and the values as they are.
uint32_t encProperty(EncPriv *p, uint32_t code, void *data)
{
    switch (code) {
    case TVX_PROP_PORT:
        if (data) std::memcpy(&p->port, data, sizeof p->port);
        return 1;
    case TVX_PROP_VALUE1:
    case TVX_PROP_VALUE2:
    case TVX_PROP_VALUE3:
        if (data) std::memcpy(&p->values[code == TVX_PROP_VALUE1 ? 0 : code == TVX_PROP_VALUE2 ? 1 : 2], data, 4);
        return 0;
    case TVX_PROP_CALLBACK: p->callback = reinterpret_cast<TVX_CALLBACK>(data); return 1;
    case TVX_PROP_REFCON: p->refcon = reinterpret_cast<uintptr_t>(data); return 1;
    default: return 0;
    }
}

// Takes the module through its life: DESCRIBE fills d and asks for private memory, without
// touching p; REGISTERED makes the sockets; START makes pool and server; IDLE keeps the server
// running and has to come regularly; DISPOSE undoes it all.
uint32_t encoderModule(MST_TRANSCODER *inst, uint32_t selector, MST_DESCRIPTION *d, void *priv, uintptr_t,
                       void *data, uint32_t arg)
{
    auto *p = static_cast<EncPriv *>(priv);
    switch (selector) {
    case MST_SEL_DESCRIBE:
        STR_C2P("TVX Encoder", d->name);
        d->flags = MST_F_ON_DEMAND;
        d->kind = MST_KIND_TVX_ENCODER;
        d->privateSize = sizeof(EncPriv);
        return 1;
    case MST_SEL_REGISTERED:
        p->audioIn = MST_MODULE_SOCKET(inst, d, {"TVX Encoder (A) #", kRadi, GVR_DIR_INPUT, 0, 0, encAudioHook, 1, 0,
                                                 0, 0, nullptr});
        p->videoIn = MST_MODULE_SOCKET(inst, d, {"TVX Encoder (V) #", kCvid, GVR_DIR_INPUT, 0, 0, encVideoHook, 1, 0,
                                                 0, 0, nullptr});
        p->output = MST_MODULE_SOCKET(inst, d, {"TVX Encoder Out#", kTvxf, GVR_DIR_OUTPUT, 2, 0, encOutputHook, 0, 0,
                                                0, 0, nullptr});
        if (p->audioIn && p->videoIn && p->output) return 1;
        // One missing socket fails the registration, and those already made are unregistered
        // again.
        encDispose(p);
        return 0;
    case MST_SEL_START: return encStart(p) ? 1 : 0;
    case MST_SEL_DISPOSE: encDispose(p); return 1;
    case MST_SEL_IDLE:
        if (p->server) CLS_SERVER_IDLE(p->server);
        return 0;
    case MST_SEL_PROPERTY: return encProperty(p, arg, data);
    default: return 1;
    }
}

/* ---- decoder ------------------------------------------------------------------------------ */

struct DecPriv {
    // The state of one decoder. Packets come from the client connection or from the input socket,
    // and both ways end in unpack, which sends the contents to the two outputs. Like EncPriv it
    // must start as zeros: a size of 0 in audioDesc or videoDesc means none has arrived yet.
    GVR_SOCKET *input, *audioOut, *videoOut;
    uint16_t audioConnections, videoConnections;
    MEM_OBJ_POOL pool;
    uint8_t poolMade;
    DATA_DESCRIPTION audioDesc, videoDesc;
    CLS_ADR address;
    CLS_CLIENT *client;
    TVX_CALLBACK callback;
    uintptr_t refcon;
    // The values last reported. They start at 0, so a first packet whose values are all 0 causes
    // no callback.
    uint32_t last[3];
    // Set when the connection opens or reopens; the next good packet then describes both outputs
    // anew.
    uint8_t describeAgain;
};

DecPriv *decOf(uintptr_t context)
{
    return reinterpret_cast<DecPriv *>(reinterpret_cast<MST_TRANSCODER *>(context)->priv);
}

// Sends a copy in an object of its own, because data points into the packet, and decClientData
// disposes of the packet as soon as unpack returns.
void pushCopy(DecPriv *p, GVR_SOCKET *out, const uint8_t *data, uint32_t size)
{
    MEM_OBJ *obj = MEM_OBJ_NEW(&p->pool, size, 0);
    if (!obj) {
        CP_CORE_ERRORC("[TVX] No memory for a decoded block", -1, nullptr);
        return;
    }
    std::memcpy(baseOf(obj), data, size);
    GVR_SOCKET_PUSH_DATA(out, nullptr, size, kPushData, obj);
    MEM_OBJ_REFCOUNT_DEC(&obj);
}

// Works in a fixed order: values, descriptions, then data. Descriptions have to go ahead of the
// data, since a receiver such as encInputHook throws away blocks of an undescribed stream.
void unpack(DecPriv *p, const uint8_t *data, uint32_t size)
{
    TVX_PACKET_VIEW v;
    if (!TVX_PACKET_READ(data, size, &v)) {
        sDropped++;
        CP_CORE_ERRORC("[TVX] A bad packet was dropped", -1, nullptr);
        return;
    }
    if (std::memcmp(v.values, p->last, sizeof p->last) != 0) {
        std::memcpy(p->last, v.values, sizeof p->last);
        if (p->callback) p->callback(v.values[0], v.values[1], v.values[2], p->refcon);
    }
    if (v.hasAudioDesc) {
        p->audioDesc = v.audioDesc;
        // With describeAgain set the description is only stored here, as the block below is about
        // to send it; otherwise the output would be described twice for one packet.
        if (!p->describeAgain) GVR_SOCKET_DESCRIBE_DATA(p->audioOut, &p->audioDesc, GVR_PUSH_F_RENAME);
    }
    if (v.hasVideoDesc) {
        p->videoDesc = v.videoDesc;
        if (!p->describeAgain) GVR_SOCKET_DESCRIBE_DATA(p->videoOut, &p->videoDesc, GVR_PUSH_F_RENAME);
    }
    if (p->describeAgain) {
        // Also repeats descriptions from before a reconnection, when this packet brought none. One
        // that never arrived has size 0 and is skipped.
        if (p->audioDesc.size) GVR_SOCKET_DESCRIBE_DATA(p->audioOut, &p->audioDesc, GVR_PUSH_F_RENAME);
        if (p->videoDesc.size) GVR_SOCKET_DESCRIBE_DATA(p->videoOut, &p->videoDesc, GVR_PUSH_F_RENAME);
        p->describeAgain = 0;
    }
    if (v.audioLength && p->audioConnections) pushCopy(p, p->audioOut, v.audio, v.audioLength);
    if (v.videoLength && p->videoConnections) pushCopy(p, p->videoOut, v.video, v.videoLength);
}

uint32_t decInputHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *size, MEM_OBJ *,
                      uintptr_t context, uint8_t *, uint32_t)
{
    if (selector != GVR_SEL_DATA) return 1;
    if (!*size) return kRefused;
    unpack(decOf(context), static_cast<const uint8_t *>(data), *size);
    return 1;
}

uint32_t decAudioOutHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *, uint32_t *, MEM_OBJ *,
                         uintptr_t context, uint8_t *, uint32_t)
{
    countConnections(selector, &decOf(context)->audioConnections);
    return 1;
}

uint32_t decVideoOutHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *, uint32_t *, MEM_OBJ *,
                         uintptr_t context, uint8_t *, uint32_t)
{
    countConnections(selector, &decOf(context)->videoConnections);
    return 1;
}

void decClientData(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    auto *p = reinterpret_cast<DecPriv *>(user);
    // Behind by 25 messages or more, the whole message is skipped, with any descriptions and
    // values in it. This does not count in sDropped, which is for malformed packets.
    if (type == TVX_MSG_PACKET && data && pipe && messagesIn(pipe->inQueue) < TVX_DECODE_BELOW)
        unpack(p, static_cast<const uint8_t *>(data), size);
    MEM_DISPOSE_PTR(&data);
}

void decClientStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t user)
{
    auto *p = reinterpret_cast<DecPriv *>(user);
    if (code == CLS_PIPE_S_OPENED || code == CLS_PIPE_S_REOPENED) {
        p->describeAgain = 1;
    } else if (code == CLS_PIPE_S_OPEN_FAILED || code == CLS_PIPE_S_LOST) {
        // Marks the pipe for another attempt and sets its time TVX_RETRY_SECONDS ahead; the
        // attempt itself is left to the client layer.
        pipe->flags |= CLS_PIPE_F_RECONNECT_PENDING;
        _CLS_LATER(&pipe->reconnectTime, TVX_RETRY_SECONDS);
    }
}

void decStart(DecPriv *p)
{
    // Made before the address is looked at, because packets from the input socket need the pool
    // even when there is no client.
    p->poolMade = MEM_OBJ_POOL_CREATE(&p->pool) ? 1 : 0;
    const uint16_t kind = p->address.kind;
    // An address whose kind is none of these, such as one never set, leaves the decoder without a
    // client; it then lives on its router input alone.
    if (kind != CLS_ADR_KIND_TCPIP && kind != CLS_ADR_KIND_APPLETALK && kind != CLS_ADR_KIND_SERIAL) return;
    p->client = CLS_CLIENT_INIT(decClientData, nullptr, decClientStatus, reinterpret_cast<uintptr_t>(p));
    if (!p->client) {
        CP_CORE_ERRORC("[TVX] The decoder's client could not be made", -1, nullptr);
        return;
    }
    p->client->reconnect = 1;
    CLS_ADR adr = p->address;
    // A failure here is only reported. The client stays, and decIdle work goes on through
    // MST_SEL_IDLE.
    if (!CLS_CLIENT_OPEN_ASYNC(p->client, &adr)) CP_CORE_ERRORC("[TVX] The encoder cannot be reached", -1, nullptr);
}

// The client goes before the pool, since a packet arriving through it would still allocate from
// there in pushCopy. Also called after a failed registration, when neither exists.
void decDispose(DecPriv *p)
{
    if (p->client) {
        if (p->client->pipe) CLS_PIPE_CLOSE(p->client->pipe);
        CLS_CLIENT_KILL(p->client);
    }
    p->client = nullptr;
    if (p->poolMade) MEM_OBJ_POOL_DISPOSE(&p->pool);
    p->poolMade = 0;
    GVR_SOCKET_UNREGISTER(&p->input);
    GVR_SOCKET_UNREGISTER(&p->videoOut);
    GVR_SOCKET_UNREGISTER(&p->audioOut);
}

uint32_t decProperty(DecPriv *p, uint32_t code, void *data)
{
    switch (code) {
    case TVX_PROP_ADDRESS:
        if (data) std::memcpy(&p->address, data, sizeof p->address);
        return 1;
    case TVX_PROP_REFCON: p->refcon = reinterpret_cast<uintptr_t>(data); return 1;
    case TVX_PROP_CALLBACK: p->callback = reinterpret_cast<TVX_CALLBACK>(data); return 1;
    case TVX_PROP_VALUE1:
        // Goes to the encoder at once and is not remembered: without a client the value is lost,
        // though the answer is still 1. The other two words are sent as 0, and the encoder's
        // callback sees them so.
        if (data && p->client) {
            uint32_t value;
            std::memcpy(&value, data, sizeof value);
            uint8_t msg[TVX_CONTROL_SIZE];
            TVX_CONTROL_WRITE(msg, value, 0, 0);
            CLS_CLIENT_SEND(p->client, msg, TVX_MSG_CONTROL, sizeof msg);
        }
        return 1;
    default: return 0;
    }
}

uint32_t decoderModule(MST_TRANSCODER *inst, uint32_t selector, MST_DESCRIPTION *d, void *priv, uintptr_t,
                       void *data, uint32_t arg)
{
    auto *p = static_cast<DecPriv *>(priv);
    switch (selector) {
    case MST_SEL_DESCRIBE:
        STR_C2P("TVX Decoder", d->name);
        d->flags = MST_F_ON_DEMAND;
        d->kind = MST_KIND_TVX_DECODER;
        d->privateSize = sizeof(DecPriv);
        return 1;
    case MST_SEL_REGISTERED:
        p->input = MST_MODULE_SOCKET(inst, d, {"TVX Decoder #", kTvxf, GVR_DIR_INPUT, 0, 0, decInputHook, 1, 0, 0, 0,
                                               nullptr});
        p->audioOut = MST_MODULE_SOCKET(inst, d, {"TVX Decoder A#", kRadi, GVR_DIR_OUTPUT, 2, 0, decAudioOutHook, 1,
                                                  0, 0, 0, nullptr});
        p->videoOut = MST_MODULE_SOCKET(inst, d, {"TVX Decoder V#", kCvid, GVR_DIR_OUTPUT, 2, 0, decVideoOutHook, 1,
                                                  0, 0, 0, nullptr});
        // Gives the address a defined state before any property arrives, as decStart reads its
        // kind in every case.
        CLS_ADR_INIT(&p->address);
        if (p->input && p->audioOut && p->videoOut) return 1;
        decDispose(p);
        return 0;
    case MST_SEL_START: decStart(p); return 1;
    case MST_SEL_DISPOSE: decDispose(p); return 1;
    case MST_SEL_IDLE:
        if (p->client) CLS_CLIENT_IDLE(p->client);
        return 0;
    case MST_SEL_PROPERTY: return decProperty(p, arg, data);
    default: return 1;
    }
}

}   // namespace

/* ---- wire forms --------------------------------------------------------------------------- */

int32_t TVX_PACKET_READ(const uint8_t *data, uint32_t size, TVX_PACKET_VIEW *out)
{
    // The head must be complete before any of its words is read.
    if (!data || !out || size < TVX_HEAD_SIZE) return 0;
    const uint32_t version = CORE_GET_BE32(data);
    const bool other = version > kOtherOrderAbove;
    auto word = [&](uint32_t i) {
        // Word i lies at offset 4 * i, so word(7) is the audio length at offset 28.
        const uint32_t w = CORE_GET_BE32(data + 4 * i);
        return other ? swap32(w) : w;
    };
    // Version 1 is recognised in both byte orders; its value words are ignored and reported as 0.
    const bool noValues = version == 1 || version == swap32(1);
    *out = TVX_PACKET_VIEW{};
    out->version = version;
    for (uint32_t i = 0; i < 3; i++) out->values[i] = noValues ? 0 : word(2 + i);
    const uint32_t audioDescLength = word(5), videoDescLength = word(6);
    out->audioLength = word(7);
    out->videoLength = word(8);
    // Only these two lengths are possible, so the steps of DD_SIZE below match what the head
    // announced.
    if ((audioDescLength != 0 && audioDescLength != DD_SIZE) || (videoDescLength != 0 && videoDescLength != DD_SIZE))
        return 0;
    // Summed in 64 bits because the lengths come from the sender: in 32 bits, 36 plus an audio
    // length of 0xFFFFFFFF would wrap to 35 and pass the test. Bytes beyond the total are allowed
    // and ignored.
    const uint64_t total =
        uint64_t(TVX_HEAD_SIZE) + audioDescLength + videoDescLength + out->audioLength + out->videoLength;
    if (total > size) return 0;
    const uint8_t *at = data + TVX_HEAD_SIZE;
    if (audioDescLength) {
        // On a failure here out is already partly filled, so a caller may use it only after a
        // return of 1.
        if (!readDescription(at, other, &out->audioDesc)) return 0;
        out->hasAudioDesc = 1;
        at += DD_SIZE;
    }
    if (videoDescLength) {
        if (!readDescription(at, other, &out->videoDesc)) return 0;
        out->hasVideoDesc = 1;
        at += DD_SIZE;
    }
    // Both point into data, so the view is usable only as long as the packet's bytes are.
    out->audio = out->audioLength ? at : nullptr;
    out->video = out->videoLength ? at + out->audioLength : nullptr;
    return 1;
}

uint32_t TVX_PACKET_WRITE(uint8_t *out, const uint32_t values[3], const DATA_DESCRIPTION *audioDesc,
                          const DATA_DESCRIPTION *videoDesc, const uint8_t *audio, uint32_t audioLength,
                          const uint8_t *video, uint32_t videoLength)
{
    // Example: both descriptions, 100 bytes of audio and 1000 of video need 36 + 2 * 1276 + 100 +
    // 1000 = 3688 bytes. When only measuring, the data pointers are not looked at and may be null.
    const uint32_t size = TVX_HEAD_SIZE + (audioDesc ? DD_SIZE : 0) + (videoDesc ? DD_SIZE : 0) + audioLength + videoLength;
    if (!out) return size;
    const uint32_t head[9] = {TVX_VERSION, 0, values ? values[0] : 0, values ? values[1] : 0, values ? values[2] : 0,
                              audioDesc ? DD_SIZE : 0u, videoDesc ? DD_SIZE : 0u, audioLength, videoLength};
    for (uint32_t i = 0; i < 9; i++) CORE_PUT_BE32(out + 4 * i, head[i]);
    uint8_t *at = out + TVX_HEAD_SIZE;
    // Audio before video, the order in which TVX_PACKET_READ takes them.
    for (const DATA_DESCRIPTION *d : {audioDesc, videoDesc}) {
        if (!d) continue;
        // Converted in a copy, because the conversion works in place and the caller goes on using
        // its description in this machine's order.
        DATA_DESCRIPTION wire = *d;
        DEF_DATADESCRIPTION_TO_WIRE(&wire);
        std::memcpy(at, &wire, DD_SIZE);
        at += DD_SIZE;
    }
    if (audioLength) std::memcpy(at, audio, audioLength);
    if (videoLength) std::memcpy(at + audioLength, video, videoLength);
    return size;
}

void TVX_CONTROL_WRITE(uint8_t out[TVX_CONTROL_SIZE], uint32_t value1, uint32_t value2, uint32_t value3)
{
    const uint32_t words[4] = {1, value1, value2, value3};
    for (uint32_t i = 0; i < 4; i++) CORE_PUT_BE32(out + 4 * i, words[i]);
}

int32_t TVX_CONTROL_READ(const uint8_t *data, uint32_t size, uint32_t values[3])
{
    if (!data || size != TVX_CONTROL_SIZE) return 0;
    // The marker 1 from a sender of the other order reads as 0x01000000; the three values are then
    // swapped as well.
    const bool other = CORE_GET_BE32(data) != 1;
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t w = CORE_GET_BE32(data + 4 + 4 * i);
        values[i] = other ? swap32(w) : w;
    }
    return 1;
}

uint32_t TVX_PACKETS_DROPPED(void) { return sDropped; }

const MST_MODULE_DESC gMST_TVX_ENCODER = {MST_KIND_TVX_ENCODER, encoderModule};
const MST_MODULE_DESC gMST_TVX_DECODER = {MST_KIND_TVX_DECODER, decoderModule};
