/*
 * mosgset.cpp -- the newsroom glue's settings (mosglue.h): defaults, the
 * preference file "KELD-MOS Settings" and the getters the media objects
 * read them through.
 *
 * The record is kept in host order inside the running glue and turned
 * big-endian on a copy for the file. The getters read it live, so an edit
 * in the panel takes effect at once.
 */
#include <cstring>

#include "core/byteorder.h"
#include "core/core.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "core/strings.h"
#include "mos/mosfmt.h"
#include "mos/mosglue.h"

// Holds one settings record inside the running glue and serves it to callers through small getters
// that look it up on each call. The record has two forms: host order in memory and big-endian as
// stored, with _KELD_MOS_PREFS_SWIXEL turning one into the other. Loading goes from defaults to
// stored form, has the file laid over them, then swaps to host order and caps the text lengths;
// saving swaps a copy. The field table at the end works on the stored form and does not touch the
// running glue.
const KELD_MOS_STATUS_MAP_ENTRY gKELD_MOS_STATUS_MAPPING[KELD_MOS_STATUS_MAP_COUNT] = {
    {0, 0, MOS_STATUS_READY},  {1, 0, MOS_STATUS_READY},  {2, 0, MOS_STATUS_READY},  {3, 0, MOS_STATUS_READY},
    {4, 0, MOS_STATUS_READY},  {5, 0, MOS_STATUS_READY},  {6, 0, MOS_STATUS_READY},  {7, 0, MOS_STATUS_READY},
    {8, 0, MOS_STATUS_PLAY},   {9, 0, MOS_STATUS_PLAY},   {10, 0, MOS_STATUS_PLAY},  {11, 0, MOS_STATUS_STOP},
};

namespace {

// Length-prefixed: \x11 is 17, the number of characters in the name. The escape ends there because
// K is not a hex digit; a key starting with 0-9 or A-F would have to be split from it.
const uint8_t kSettingsKey[] = "\x11KELD-MOS Settings";
constexpr char kPlayoutHost[] = "127.0.0.1";
constexpr char kLogName[] = "MOSPlaylistLog";
constexpr char kProxyDescription[] = "QT";
constexpr char kCommitFilter[] = "PCR";
constexpr uint16_t kTransportTcp = 2;
// Texts' largest lengths inside their fields.
constexpr uint32_t kChannelMax = 63, kDescriptionMax = 63, kPlaceholderMax = 31, kFilterMax = 15, kPrefixMax = 255;

// Copies the field out and back instead of forming a reference to T, so it works at odd offsets
// too. On a little-endian host the bytes 01 00 00 00 of mediaObjects become 00 00 00 01.
template <class T> void swapField(T *field)
{
    T v;
    std::memcpy(&v, field, sizeof v);   // fields of packed records may lie unaligned
    v = CORE_BE(v);
    std::memcpy(field, &v, sizeof v);
}

// A length byte a file made larger than its field is cut to the field.
void capText(uint8_t *text, uint32_t max)
{
    // Only the length byte changes: 200 in a field with a maximum of 31 becomes 31, and the bytes
    // after the new end stay where they are.
    if (text[0] > max) text[0] = uint8_t(max);
}

// Asked afresh on each call and not cached, since gKELD_MOS is null whenever the glue does not
// run.
KELD_MOS_SETTINGS *running() { return gKELD_MOS ? &gKELD_MOS->settings : nullptr; }

// Shared body of the plain one-byte getters: the member pointer picks the field, and a stopped
// glue reads as switched off.
uint8_t flag(uint8_t KELD_MOS_SETTINGS::*field)
{
    const KELD_MOS_SETTINGS *s = running();
    return s ? s->*field : 0;
}

}   // namespace

// Builds the record in host order. Clearing it first gives the off switches, the empty texts and
// the reserved bytes their zero, so only the other values are set below.
void _KELD_MOS_PREFS_DEFAULTS(KELD_MOS_SETTINGS *s)
{
    if (!s) return;
    std::memset(s, 0, sizeof *s);
    s->mediaObjects = KELD_MOS_OBJECT_V1X;
    STR_C2P(kPlayoutHost, s->playout.host);
    s->playout.port = int16_t(KELD_MOS_PLAYOUT_PORT);
    s->playout.kind = kTransportTcp;
    // Without a home folder the graphics folder stays all zero from the memset.
    if (const CP_FSSPEC *home = CP_CORE_GET_HOMEDIR()) s->graphicsFolder = *home;
    CP_LOG_SETTINGS *log = &s->playlistLog;
    CP_LOG_SETTINGS_INIT(log);
    STR_C2P(kLogName, log->name);
    STR_C2P(kLogName, log->indexName);
    log->rotate = 1;
    log->deleteOld = 1;
    log->period = CP_LOG_PERIOD_1H;
    log->keep = 1;
    STR_C2P(kProxyDescription, s->proxyDescription);
    STR_C2P(kCommitFilter, s->commitStationFilter);
    std::memcpy(s->statusMap, gKELD_MOS_STATUS_MAPPING, sizeof s->statusMap);
}

// Only fields wider than one byte are swapped; switches and length-prefixed texts read the same in
// both orders. A new multi-byte field must be added here, or its file value will be wrong on a
// little-endian host. Nothing marks which form a record is in, so each conversion must run exactly
// once: a second call turns it back.
void _KELD_MOS_PREFS_SWIXEL(KELD_MOS_SETTINGS *s)
{
    if (!s) return;
    swapField(&s->mediaObjects);
    CLS_ADR_SWIXEL(&s->playout);
    swapField(&s->graphicsFolder.vRefNum);
    swapField(&s->graphicsFolder.parID);
    CP_LOG_SETTINGS_SWAP(&s->playlistLog);
    for (KELD_MOS_STATUS_MAP_ENTRY &e : s->statusMap) {
        swapField(&e.playoutState);
        swapField(&e.mosStatus);
    }
}

// The defaults are swapped before the read because the file's bytes are big-endian and land on top
// of them; the whole record must be in one order. A file of 2396 bytes, for example, ends just
// before itemStatusOnStartChange, which then keeps its default. With no file the answer is 0, but
// the record is still complete.
int32_t KELD_MOS_GLUE_SETTINGS_READ(KELD_MOS_SETTINGS *stored, const CP_FSSPEC *folder)
{
    _KELD_MOS_PREFS_DEFAULTS(stored);
    _KELD_MOS_PREFS_SWIXEL(stored);
    return FT_PREFS_READ(stored, sizeof *stored, kSettingsKey, nullptr, 0, nullptr, folder) > 0 ? 1 : 0;
}

void KELD_MOS_PREFS_LOAD(void)
{
    KELD_MOS_SETTINGS *s = running();
    if (!s) return;
    _KELD_MOS_PREFS_DEFAULTS(s);
    // A shorter file (an older version's) is read over the defaults and
    // leaves them in the bytes it does not cover.
    KELD_MOS_GLUE_SETTINGS_READ(s, nullptr);
    // Until this swap the live record is in stored order, so no getter may be called between the
    // read and here.
    _KELD_MOS_PREFS_SWIXEL(s);
    // The length bytes come from the file and later readers rely on them, so they are limited
    // before anyone copies or compares these texts.
    capText(s->storyContainerChannel, kChannelMax);
    capText(s->proxyDescription, kDescriptionMax);
    capText(s->placeholderContainer, kPlaceholderMax);
    capText(s->commitStationFilter, kFilterMax);
    capText(s->proxyPrefix, kPrefixMax);
}

int32_t KELD_MOS_PREFS_SAVE(void)
{
    const KELD_MOS_SETTINGS *s = running();
    if (!s) return 0;
    // The swap is done on a copy because the getters read the live record, which must stay in host
    // order.
    KELD_MOS_SETTINGS stored = *s;
    _KELD_MOS_PREFS_SWIXEL(&stored);
    const int32_t r = FT_PREFS_WRITE(&stored, sizeof stored, kSettingsKey, nullptr, 0, nullptr);
    if (!r) CP_CORE_ERRORC("MOS glue: the settings were not saved", -1, "KELD-MOS Settings");
    return r;
}

uint8_t KELD_MOS_PREFS_ADD_RO_TO_PLAYLIST(void) { return flag(&KELD_MOS_SETTINGS::roAsOneEvent); }

// With the default filter "PCR", a station named "pcr 2" gets the commitStories switch, while
// "News" gets 0 even when the switch is on.
uint8_t KELD_MOS_PREFS_COMMIT_STORIES(const uint8_t *stationName)
{
    const KELD_MOS_SETTINGS *s = running();
    if (!s) return 0;
    if (!stationName || s->commitStationFilter[0] == 0) return s->commitStories;
    return STR_INSTR(s->commitStationFilter, stationName) ? s->commitStories : 0;
}

uint8_t KELD_MOS_PREFS_CREATE_SEQUENCE_FILES(void) { return flag(&KELD_MOS_SETTINGS::createSequenceFiles); }

uint8_t KELD_MOS_PREFS_OCTEXT_RO_MESSAGES(uint8_t *airReset)
{
    if (airReset) *airReset = 0;
    const KELD_MOS_SETTINGS *s = running();
    if (!s) return 0;
    // A stored airResetOnOpen of 1 is reported as 0 while the octext messages are off, so the
    // caller can test airReset alone.
    if (airReset && s->octextRoMessages) *airReset = s->airResetOnOpen;
    return s->octextRoMessages;
}

int32_t KELD_MOS_PREFS_IS_STORY_CONTAINER(const uint8_t *channel)
{
    const KELD_MOS_SETTINGS *s = running();
    return s && channel && s->storyContainerOn && STR_COMPARE_CASE(channel, s->storyContainerChannel) == 0;
}

uint8_t KELD_MOS_PREFS_SEND_ITEM_STATUS(void) { return flag(&KELD_MOS_SETTINGS::sendItemStatus); }

// Depends on two switches: with sendItemStatus off the answer is 0, whatever
// itemStatusOnStartChange holds.
uint8_t KELD_MOS_PREFS_SEND_ITEM_STATUS_CPT_COMPARE(void)
{
    const KELD_MOS_SETTINGS *s = running();
    return s && s->sendItemStatus && s->itemStatusOnStartChange;
}

uint8_t KELD_MOS_PREFS_FIND_STATION_BY_RO(void) { return flag(&KELD_MOS_SETTINGS::findStationByRo); }

uint8_t KELD_MOS_PREFS_LOG_PLAYLISTS(void) { return flag(&KELD_MOS_SETTINGS::logPlaylists); }

// Null means either that logging is off or that the glue is stopped. Otherwise the pointer leads
// into the live record, so it must not be kept beyond the glue's life.
const CP_LOG_SETTINGS *KELD_MOS_PREFS_LOG_PLAYLISTS_SETTINGS_GET(void)
{
    const KELD_MOS_SETTINGS *s = running();
    return s && s->logPlaylists ? &s->playlistLog : nullptr;
}

uint8_t KELD_MOS_PREFS_OBJECT_PROXY_INFO(uint8_t *description, uint8_t *prefix)
{
    if (description) description[0] = 0;
    if (prefix) prefix[0] = 0;
    const KELD_MOS_SETTINGS *s = running();
    if (!s) return 0;
    // Both texts are filled in even when the proxy path is off; the caller must go by the returned
    // switch, not by whether a text is empty.
    if (description) STR_COPY(description, s->proxyDescription);
    if (prefix) STR_COPY(prefix, s->proxyPrefix);
    return s->proxyPathOn;
}

uint8_t KELD_MOS_PREFS_CLIP_EVENTS_MANUAL(void) { return flag(&KELD_MOS_SETTINGS::clipEventsManual); }

const uint8_t *KELD_MOS_PREFS_PLACEHOLDER_CONTAINER_GET(void)
{
    // A static empty text lets callers read the length byte without a null test.
    static const uint8_t kEmpty[1] = {0};
    const KELD_MOS_SETTINGS *s = running();
    return s ? s->placeholderContainer : kEmpty;
}

uint8_t KELD_MOS_PREFS_IGNORE_LOCKED_EVENTS(void) { return flag(&KELD_MOS_SETTINGS::ignoreLockedEvents); }

// Points at the first of 12 live entries. Unlike the placeholder getter it can return null, so
// callers must test it.
const KELD_MOS_STATUS_MAP_ENTRY *KELD_MOS_GET_RO_STAT_MAP_PREFS(void)
{
    const KELD_MOS_SETTINGS *s = running();
    return s ? s->statusMap : nullptr;
}

uint8_t KELD_MOS_PREFS_EXISTING_ROs_TO_DRIVER(void) { return flag(&KELD_MOS_SETTINGS::existingRosToDriver); }

/* ---- the field table ------------------------------------------------------------------ */

namespace {

// The text limits are the same constants that KELD_MOS_PREFS_LOAD caps with, so a text within its
// limit here is not cut on loading; change both through the constant. For mediaObjects the limit
// is 1 | 2 = 3, which a further object bit would have to raise. The graphics folder, the playlist
// log and the status map have no entry.
const CP_SETREC_FIELD kSetrecFields[] = {
    {"mediaObjects", offsetof(KELD_MOS_SETTINGS, mediaObjects), CP_SETF_UINT, 4, 0,
     KELD_MOS_OBJECT_V1X | KELD_MOS_OBJECT_V2, nullptr, 0, 0},
    CLS_ADR_FIELDS("playout", offsetof(KELD_MOS_SETTINGS, playout)),
    {"roAsOneEvent", offsetof(KELD_MOS_SETTINGS, roAsOneEvent), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"commitStories", offsetof(KELD_MOS_SETTINGS, commitStories), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"createSequenceFiles", offsetof(KELD_MOS_SETTINGS, createSequenceFiles), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"storyContainerOn", offsetof(KELD_MOS_SETTINGS, storyContainerOn), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"storyContainerChannel", offsetof(KELD_MOS_SETTINGS, storyContainerChannel), CP_SETF_PSTR, 64, 0, kChannelMax,
     nullptr, 0, 0},
    {"octextRoMessages", offsetof(KELD_MOS_SETTINGS, octextRoMessages), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"airResetOnOpen", offsetof(KELD_MOS_SETTINGS, airResetOnOpen), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"sendItemStatus", offsetof(KELD_MOS_SETTINGS, sendItemStatus), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"findStationByRo", offsetof(KELD_MOS_SETTINGS, findStationByRo), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"logPlaylists", offsetof(KELD_MOS_SETTINGS, logPlaylists), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"proxyPathOn", offsetof(KELD_MOS_SETTINGS, proxyPathOn), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"clipEventsManual", offsetof(KELD_MOS_SETTINGS, clipEventsManual), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"proxyDescription", offsetof(KELD_MOS_SETTINGS, proxyDescription), CP_SETF_PSTR, 64, 0, kDescriptionMax,
     nullptr, 0, 0},
    {"placeholderContainer", offsetof(KELD_MOS_SETTINGS, placeholderContainer), CP_SETF_PSTR, 64, 0,
     kPlaceholderMax, nullptr, 0, 0},
    {"commitStationFilter", offsetof(KELD_MOS_SETTINGS, commitStationFilter), CP_SETF_PSTR, 16, 0, kFilterMax,
     nullptr, 0, 0},
    {"ignoreLockedEvents", offsetof(KELD_MOS_SETTINGS, ignoreLockedEvents), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"itemStatusOnStartChange", offsetof(KELD_MOS_SETTINGS, itemStatusOnStartChange), CP_SETF_BOOL, 1, 0, 1,
     nullptr, 0, 0},
    {"proxyPrefix", offsetof(KELD_MOS_SETTINGS, proxyPrefix), CP_SETF_PSTR, 256, 0, kPrefixMax, nullptr, 0, 0},
    {"existingRosToDriver", offsetof(KELD_MOS_SETTINGS, existingRosToDriver), CP_SETF_BOOL, 1, 0, 1, nullptr, 0,
     0},
};

}  // namespace

// The callbacks below take and return the record as stored, big-endian, and work on the folder
// they are given, whether or not the glue runs.
const CP_SETREC_DESC gcKELD_MOS_SETTINGS_SETREC = {
    .name = "KELD-MOS Settings",
    .where = "",
    .size = KELD_MOS_SETTINGS_SIZE,
    .flags = 0,
    .fields = kSetrecFields,
    .fieldCount = sizeof kSetrecFields / sizeof kSetrecFields[0],
    .defaults =
        [](uint8_t *rec) {
            auto *s = reinterpret_cast<KELD_MOS_SETTINGS *>(rec);
            // Same order as in KELD_MOS_GLUE_SETTINGS_READ: host-order defaults first, then one
            // swap into the stored form.
            _KELD_MOS_PREFS_DEFAULTS(s);
            _KELD_MOS_PREFS_SWIXEL(s);
        },
    .load =
        [](const CP_FSSPEC *settings, std::vector<uint8_t> *bytes) -> int32_t {
            // The buffer must have the full 2656 bytes before it is treated as a record, since the
            // reader fills all of it.
            bytes->assign(KELD_MOS_SETTINGS_SIZE, 0);
            return KELD_MOS_GLUE_SETTINGS_READ(reinterpret_cast<KELD_MOS_SETTINGS *>(bytes->data()), settings);
        },
    .save = [](const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes) -> int32_t {
        // No swap here, unlike KELD_MOS_PREFS_SAVE: the bytes are already in stored order.
        return FT_PREFS_WRITE(bytes.data(), bytes.size(), kSettingsKey, nullptr, 0, settings) ? 1 : 0;
    },
    .changed =
        [](uint8_t *rec, const CP_SETREC_FIELD *f) {
            // The address fields sit inside the record, so the address code is told where its part
            // starts, at offset 4.
            CLS_ADR_STORED_FIELD_CHANGED(rec, offsetof(KELD_MOS_SETTINGS, playout), f);
        },
};
