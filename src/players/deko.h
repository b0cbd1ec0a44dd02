/*
 * deko.h -- DEKO_: the link to a character generator that speaks the Deko
 * text command protocol over a pipe of the client/server layer (TCP or
 * serial). A clip is a text file describing one message: its first line
 * names the message to recall, its further lines ("number<TAB>value" or
 * "<TAB>value") fill the fields of templates. Loading a clip writes its
 * template blocks and keeps its recall command; playing sends the recall.
 *
 * One command is on the line at a time: written (3 s), then, for those
 * that expect one, the generator's "*" reply awaited (3 s). A write or a
 * reply that times out leaves the command at the head of the queue, so it
 * is sent again. At most 20 reply-expecting commands wait in the queue.
 *
 * Text taken from clip files loses control bytes and "\" (the protocol's
 * delimiter); lines are cut at 255 characters, template numbers at 15
 * digits, field values at 63 characters, and a template keeps at most 300
 * fields.
 *
 * Prefs, 460 bytes: 0 the CLS_ADR in its stored form, 456 u8 log flag
 * (every command sent is logged).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/fsspec.h"

struct CLS_PIPE;
struct CP_TIMER;

constexpr uint32_t DEKO_PREFS_SIZE = 460;
constexpr uint32_t DEKO_PREFS_ADDRESS = 0;
constexpr uint32_t DEKO_PREFS_LOG = 456;
constexpr uint32_t DEKO_CLIPS = 10;
constexpr uint32_t DEKO_REPLY_LIMIT = 20;
constexpr uint32_t DEKO_DEADLINE_SECONDS = 3;
constexpr uint32_t DEKO_REOPEN_SECONDS = 3;
constexpr uint32_t DEKO_LINE_MAX = 255;
constexpr uint32_t DEKO_TEMPLATE_DIGITS = 15;
constexpr uint32_t DEKO_VALUE_MAX = 63;
constexpr uint32_t DEKO_FIELDS_MAX = 300;
constexpr uint32_t DEKO_RECALL_MAX = 18;
constexpr uint32_t DEKO_REPLY_MAX = 15;

// Queue entry kinds.
enum : uint32_t {
    DEKO_Q_PLAIN = 0,    // no reply expected
    DEKO_Q_REPLY = 1,    // reply expected
    DEKO_Q_LOADED = 2,   // the end of a load (empty)
    DEKO_Q_RECALL = 3,
};

// Hook events (with the entry's clip reference).
enum : int32_t {
    DEKO_EV_UNEXPECTED = 0,   // a reply or time-out while no reply was awaited
    DEKO_EV_TIMEOUT = 1,      // a write or a reply timed out
    DEKO_EV_LOAD_DONE = 2,
    DEKO_EV_RECALL_DONE = 3,
    DEKO_EV_LOAD_FAILED = 4,
    DEKO_EV_RECALL_FAILED = 5,
};

struct DEKO_LINK;
typedef void (*DEKO_HOOK)(DEKO_LINK *link, int32_t event, uint32_t clipRef, uintptr_t refcon);

struct DEKO_ENTRY {
    uint32_t kind;
    uint32_t clipRef;
    std::string bytes;
};

struct DEKO_CLIP {
    uint32_t clipRef;
    uint8_t used;
    uint8_t recall[DEKO_RECALL_MAX + 1];
};

struct DEKO_TEMPLATE {
    std::string name;   // the template number's digits
    uint8_t used;       // by the current load
    std::vector<std::string> fields;
};

struct DEKO_LINK {
    DEKO_HOOK hook;
    uintptr_t refcon;
    uint8_t log;
    CLS_PIPE *pipe;
    uint8_t writing;
    uint8_t awaiting;
    CP_TIMER *deadline;
    uint8_t reply[DEKO_REPLY_MAX + 1];
    std::deque<DEKO_ENTRY> queue;   // oldest first
    uint16_t replyCount;            // queued entries that expect a reply, not yet on the line
    DEKO_CLIP clips[DEKO_CLIPS];
    std::vector<DEKO_TEMPLATE> templates;
};

void DEKO_INIT_PREFS(uint8_t *prefs);
// The host selection on the prefs' address ("Device Connection Settings");
// 1 when it was changed, 0 without the window storey or when cancelled.
int32_t DEKO_EDIT_PREFS(uint8_t *prefs);
DEKO_LINK *DEKO_NEW(const uint8_t *prefs, DEKO_HOOK hook, uintptr_t refcon);
void DEKO_KILL(DEKO_LINK **link);
void DEKO_IDLE(DEKO_LINK *link);
// The clip's commands from the file (or, given a buffer, from its bytes)
// queued: 1, or 0 when the file does not open or all clip slots are used.
int32_t DEKO_LOAD_FILE(DEKO_LINK *link, uint32_t clipRef, const CP_FSSPEC *file, const void *buffer,
                       uint32_t length);
// The clip's recall queued; 0 when the clip has no slot.
int32_t DEKO_PLAY_FILE(DEKO_LINK *link, uint32_t clipRef);
// The clip's slot freed; 0 when it has none.
int32_t DEKO_UNLOAD_FILE(DEKO_LINK *link, uint32_t clipRef);
