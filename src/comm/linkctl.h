/*
 * linkctl.h -- link control on a packet pipe: polls that keep the link
 * alive and carry the server's clock, the configuration exchange, private
 * control messages, the reset, and local delivery between processes of one
 * machine (localchan.h).
 *
 * Poll, type 'POLL', flag 0x20 (request) or 0x40 (reply), 16 data bytes:
 *   0  8  CPT: the client's send time
 *   8  8  CPT: the server's time when it answered (server replies only)
 *
 * Configuration, type 'NILL', flag 0x200, 40 data bytes, big-endian:
 *   0  2  version (5)             2  2  file compression (0, 1 RLE, 2 Huffman)
 *   4  2  file enciphering        6  2  message compression
 *   8  2  message enciphering     10 2  zero
 *   12 4  platform 'MAC '         16 4  hardware address word
 *   20 4  poll interval (server)  24 4  the sender's maximum packet size
 *   28 4  process identity, low   32 4  process identity, high
 *   36 4  the sender's pipe handle (local delivery only, else 0)
 *
 * Identification (private code 6), 144 bytes: machine name (length-
 * prefixed, 64), user name (64), a word of the sender's choice, 12 zeros.
 * Application configuration (private code 11), 64 bytes: flags (bit 0:
 * the next field is valid), the time-code format, 56 zeros.
 *
 * Safety: private codes 1 and 2 (restart, shut down the computer) are
 * never carried out; 3 and 4 (quit, relaunch) only on a client-side pipe
 * and only while CLS_PAD_SET_REMOTE_QUIT allows it; every refusal is
 * logged with the peer's address. A peer's maximum packet size outside
 * 128 .. 65535 is ignored. Local delivery is chosen only for a peer on a
 * local address whose process answers on the local channel as this user.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/packet.h"
#include "core/cpt.h"

struct CP_AEVENT;

constexpr uint16_t CLS_PAD_CONFIG_VERSION = 5;
constexpr uint32_t CLS_PAD_PLATFORM_MAC = 0x4D414320;    // 'MAC '
constexpr uint32_t CLS_PAD_PLATFORM_WIN = 0x57494E20;    // 'WIN '
constexpr uint32_t CLS_PAD_PLATFORM_UNIX = 0x554E4958;   // 'UNIX'
constexpr uint32_t CLS_PAD_LOCAL_MAX_PACKET = 40960;
constexpr uint32_t CLS_PAD_PEER_MAX_PACKET_MIN = 128;
constexpr uint32_t CLS_PAD_PEER_MAX_PACKET_MAX = 65535;
constexpr uint32_t CLS_PAD_POLL_DATA = 16;
constexpr uint32_t CLS_PAD_CONFIG_DATA = 40;
constexpr uint32_t CLS_PAD_IDENT_DATA = 144;
constexpr uint32_t CLS_PAD_APP_CONFIG_DATA = 64;

// Private control codes (the message type of a flag-0x800 packet).
enum : uint32_t {
    CLS_PRIV_RESTART = 1,
    CLS_PRIV_SHUTDOWN = 2,
    CLS_PRIV_QUIT = 3,
    CLS_PRIV_RELAUNCH = 4,
    CLS_PRIV_IDENT = 6,
    CLS_PRIV_APP_9 = 9,
    CLS_PRIV_APP_10 = 10,
    CLS_PRIV_APP_CONFIG = 11,
};

// Application hook codes these messages raise (core.h CP_APP_HOOK_CALL).
enum : uint16_t {
    CLS_APP_HOOK_PRIV_9 = 19,
    CLS_APP_HOOK_PRIV_10 = 20,
    CLS_APP_HOOK_APP_CONFIG = 23,
};

// Local delivery's event codes.
constexpr uint32_t CLS_AE_CLASS = 0x515A5441;        // 'QZTA'
constexpr uint32_t CLS_AE_TO_CLIENT = 0x434C5363;    // 'CLSc': to a client-side pipe
constexpr uint32_t CLS_AE_TO_SERVER = 0x434C5373;    // 'CLSs': to a server-side pipe
constexpr int32_t CLS_AE_ERR_NO_PIPE = -108;

struct CLS_PAD_CONFIG {
    uint16_t version;
    uint16_t fileCompression;
    uint16_t fileCipher;
    uint16_t msgCompression;
    uint16_t msgCipher;
    uint16_t zero;
    uint32_t platform;
    uint32_t hardware;
    uint32_t pollInterval;
    uint32_t maxPacket;
    uint32_t psnLow;
    uint32_t psnHigh;
    uint32_t pipe;
};
static_assert(sizeof(CLS_PAD_CONFIG) == CLS_PAD_CONFIG_DATA && offsetof(CLS_PAD_CONFIG, platform) == 12 &&
              offsetof(CLS_PAD_CONFIG, pipe) == 36);
void CLS_PAD_CONFIG_SWIXEL(CLS_PAD_CONFIG *c);

struct CLS_PAD_IDENT {
    uint8_t machine[64];
    uint8_t user[64];
    uint32_t word;
    uint8_t zero[12];
};
static_assert(sizeof(CLS_PAD_IDENT) == CLS_PAD_IDENT_DATA && offsetof(CLS_PAD_IDENT, word) == 128);

struct CLS_PAD_APP_CONFIG {
    uint32_t flags;         // bit 0: format valid
    uint32_t smpteFormat;
    uint8_t zero[56];
};
static_assert(sizeof(CLS_PAD_APP_CONFIG) == CLS_PAD_APP_CONFIG_DATA);

// The server's time as the last poll exchange measured it.
extern CPT gSRV_TIME;

int32_t CLS_PAD_SND_PRIV_MSG(CLS_PIPE *pipe, const void *data, uint32_t size, uint32_t code);
int32_t CLS_PAD_SND_IDENT_MSG(CLS_PIPE *pipe, const uint8_t *machine, const uint8_t *user, uint32_t word);
int32_t CLS_PAD_SND_APP_CONFIG(CLS_PIPE *pipe);
int32_t _CLS_PAD_MAKE_SYNC_PACK(CLS_PACKET **outQueue, CLS_PIPE *pipe, uint32_t maxPacketSize, int32_t reply,
                                const CPT *stamp);
int32_t _CLS_PAD_MAKE_CONFIG_PACK(CLS_PACKET **outQueue, CLS_PIPE *pipe, const void *data, uint32_t size);

/*
 * Queues this side's configuration: the server's compression and
 * enciphering settings and poll interval (a client passes zeros), "MAC ",
 * the hardware word, the pipe's maximum packet size and, when offerLocal,
 * this process's identity and the pipe's handle.
 */
int32_t CLS_PAD_QUEUE_CONFIG(CLS_PIPE *pipe, uint16_t fileCompression, uint16_t fileCipher, uint16_t msgCompression,
                             uint16_t msgCipher, uint32_t pollInterval, int32_t offerLocal);

// Whether a peer's quit and relaunch requests are carried out on client
// pipes (default off).
void CLS_PAD_SET_REMOTE_QUIT(int32_t allowed);

/* ---- called by the packet layer ---------------------------------------------- */
void _CLS_PAD_POLL_RECEIVED_SOMETHING(CLS_PIPE *pipe);
int32_t _CLS_PAD_KEEPALIVE(CLS_PIPE *pipe);
void _CLS_PAD_RECEIVE_POLL(CLS_PIPE *pipe, CLS_PACKET *packet);
void _CLS_PAD_RECEIVE_CONFIG(CLS_PIPE *pipe, CLS_PACKET *packet);
void _CLS_PAD_RECEIVE_PRIVATE(CLS_PIPE *pipe, CLS_PACKET *packet);
void _CLS_PAD_RECEIVE_RESET(CLS_PIPE *pipe, CLS_PACKET *packet);
// The negotiated settings, local delivery and all packets go (a reset).
void _CLS_PAD_RESET_CLEANUP(CLS_PIPE *pipe);
// Posts the current packet to the peer process; 0 when it must be tried again.
int32_t _CLS_PROCESS_PIPE_OUT_LOCAL(CLS_PIPE *pipe);
// Takes the packet out of a received local event and dispatches it; an
// error code or 0.
int32_t _CLS_PAD_DISPATCH_AE(const CP_AEVENT *event, CLS_PIPE *pipe, CLS_DATAPROC data, CLS_FILEPROC file,
                             uintptr_t user);
// The receiving pipe's handle in a local event (bytes 8 to 11 of the
// packet), 0 when the event carries none; reported with the location.
uint32_t _CLS_PAD_AE_PIPE_HANDLE(const CP_AEVENT *event, const char *location);
