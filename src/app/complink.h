/*
 * complink.h -- the link to the sibling playout product's servers: clip
 * creations (104), deletions (105) and property changes (106) sent over
 * the client/server layer, one connection per server address, made on
 * demand and kept until the program quits.
 *
 * Create clip, type 104, big-endian (484, 488 or 652 bytes):
 *   OFFSET SIZE DESCRIPTION
 *   0      64   clip name, length-prefixed
 *   64     4    duration, packed hh mm ss ff of the current format
 *   68     64   volume (container) name
 *   132    2    caller's value; 134 2 zero
 *   136    8    caller's 8-byte value (zero when none)
 *   144    64   caller's text
 *   208    4    caller's value;  212 4 caller's value
 *   216    64   text (the media file's name)
 *   280    64   text (a bin name)
 *   344    4    the product's clip id (0: the product gives one)
 *   348    4    caller's value; 352 32 zero
 *   384    100  text (the clip's description)
 *   484    4    optional value: the message ends after it (488)
 *   488    32   category 1, up to 31 characters;  520 32 category 2
 *   552    32   category 3;  584 64 category 4, up to 63 characters
 *   648    4    one byte per category: 1 present
 * Without the optional value it is 652 bytes when a category is given,
 * else 484.
 * Delete clip, type 105 (484 bytes): the name at 0, the clip id at 344.
 * Set clip property, type 106: clip id (4), flag (1), property name (64,
 * length-prefixed), 3 zeros, then the value text and its NUL when given.
 * Reply 103 to a create: its first word is the product's clip id.
 *
 * A connection to port 8026 also carries database traffic: what arrives
 * goes to the database client first. On other ports what arrives is freed
 * and a lost or re-opened pipe is reported. Either kind identifies itself
 * as "KELD Remote Control" whenever its pipe opens.
 *
 * Main thread only; a create that waits for its reply keeps the event loop
 * running inside the client/server layer.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "app/tvremote.h"

enum : uint32_t {
    KELDTV_MSG_CREATE_ANSWER = 103,
    KELDTV_MSG_CREATE_CLIP = 104,
    KELDTV_MSG_DELETE_CLIP = 105,
    KELDTV_MSG_SET_PROPERTY = 106,
};
enum : uint32_t {
    KELDTV_CREATE_SIZE = 484,
    KELDTV_CREATE_SIZE_EXTRA = 488,
    KELDTV_CREATE_SIZE_CATEGORIES = 652,
    KELDTV_DELETE_SIZE = 484,
    KELDTV_PROPERTY_HEAD = 72,
    KELDTV_CREATE_CLIP_ID = 344,
    KELDTV_CREATE_CATEGORY_FLAGS = 648,
};
constexpr uint16_t KELDTV_DATABASE_PORT = 8026;
// The port whose connections carry database traffic: KELDTV_DATABASE_PORT
// (tests move it to one they chose at run time). Read when a connection
// is made.
extern uint16_t gKELDTV_DATABASE_PORT;
constexpr uint32_t KELDTV_REPLY_SECONDS = 60;
constexpr uint16_t KELDTV_IDLE_DIVIDER = 5;
constexpr char KELDTV_IDENT[] = "KELD Remote Control";

// The messages as sent (big-endian).
std::vector<uint8_t> KELDTV_REMOTE_CREATE_CLIP_MESSAGE(const KELDTV_CLIP_CREATE *clip);
std::vector<uint8_t> KELDTV_REMOTE_DELETE_CLIP_MESSAGE(const uint8_t *name, uint32_t clipId);
std::vector<uint8_t> KELDTV_REMOTE_SET_PROP_MESSAGE(uint32_t clipId, uint8_t flag, const uint8_t *property,
                                                    const char *value);

// client null: the link's own connection for the address. With clipIdOut
// the call waits for reply 103 (at most KELDTV_REPLY_SECONDS): 1 with the
// product's id stored, 0 (id 0) when none came. Without it: the send's result.
int32_t KELDTV_REMOTE_CREATE_CLIP_5(const CLS_ADR *address, CLS_CLIENT *client, const KELDTV_CLIP_CREATE *clip,
                                    uint32_t *clipIdOut);
int32_t KELDTV_REMOTE_DELETE_CLIP(const CLS_ADR *address, CLS_CLIENT *client, const uint8_t *name, uint32_t clipId);
// 0 when no connection could be had, else the send's result.
int32_t KELDTV_REMOTE_CLIP_SET_PROP(const CLS_ADR *address, CLS_CLIENT *client, uint32_t clipId, uint8_t flag,
                                    const uint8_t *property, const char *value);

// The connection for the address, made and opened when there is none; null
// when its client cannot be made.
CLS_CLIENT *_KELDTV_REMOTE_CREATE_CNXN(const CLS_ADR *address);
// Connections kept (tests).
uint32_t KELDTV_REMOTE_CNXN_COUNT(void);
// Kills every connection's client; the hooks go too.
void _KELDTV_REMOTE_KILL(void);
