/*
 * evmkeldtv.cpp -- the playout link's running-order lines: tags, the
 * playout event record, the event status of a line, filling a line from
 * a playlist event and merging a playlist into a station's running order,
 * and the payloads of the link's update, deletion and change messages.
 *
 * Merging keeps what the playout system has played: a done line (state 6
 * or above, or flag 0x400) is never rewritten, and new lines are numbered
 * and timed after the last done line (after the header when none is
 * done). A line that has to change its place or its clip is deleted and
 * inserted anew (record id 0, flag 0x2).
 */
#include "events/evmkeldtv.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/basehelp.h"
#include "comm/address.h"
#include "comm/client.h"
#include "comm/linkctl.h"
#include "comm/pipe.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/clsclient.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/curshook.h"
#include "db/query.h"
#include "events/evmplst.h"
#include "events/evmsched.h"

namespace {

constexpr char kPrefix[] = "MOS=";
// kPrefixLength has to equal the length of kPrefix without its terminator. Together with the eight
// digits and the "&" it gives the 13 characters that prefixOf builds and KELDEVM_KELDTV_TAG_PARSE
// steps over.
constexpr uint32_t kPrefixLength = 4, kHexDigits = 8;
constexpr char kHeaderWord[] = "unpacked";
constexpr uint32_t kTitleMax = 31;
constexpr uint8_t kNoNumberMark[] = " !  ";
constexpr uint8_t kBlanks[] = "    ";
constexpr char kLocation[] = "KELD EVM";

// Eight upper- or lower-case hexadecimal digits at p, else false.
bool hex8(const uint8_t *p, uint32_t *out)
{
    // The value is gathered in v and stored only after the eighth digit, so a bad character leaves
    // *out as it was. The digits "0000001F" give 1 after the seventh and 1 * 16 + 15 = 31 after
    // the last.
    uint32_t v = 0;
    for (uint32_t i = 0; i < kHexDigits; ++i) {
        const uint8_t c = p[i];
        uint32_t d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return false;
        v = v << 4 | d;
    }
    *out = v;
    return true;
}

// "MOS=" and the playlist in hexadecimal and "&" (13 characters).
void prefixOf(uint32_t playlist, char out[14]) { std::snprintf(out, 14, "%s%08X&", kPrefix, playlist); }

// The tag is a Pascal string: tag[0] is the length, the text starts at tag[1]. The length is
// compared first, so bytes behind a short tag can't make it match.
bool hasPrefix(const KELDEVM_KELDTV_LINE &l, const char *prefix)
{
    const uint8_t *tag = l.data() + KELDEVM_KELDTV_TAG;
    const size_t n = std::strlen(prefix);
    return tag[0] >= n && std::memcmp(tag + 1, prefix, n) == 0;
}

// A header tag is the playlist prefix followed directly by kHeaderWord, 13 + 8 = 21 characters.
// Longer tags that start this way count as headers too.
bool isHeader(const KELDEVM_KELDTV_LINE &l, const char *prefix)
{
    const uint8_t *tag = l.data() + KELDEVM_KELDTV_TAG;
    const size_t n = std::strlen(prefix), w = sizeof kHeaderWord - 1;
    return hasPrefix(l, prefix) && tag[0] >= n + w && std::memcmp(tag + 1 + n, kHeaderWord, w) == 0;
}

// Either sign is enough: the state number or the done flag. KELDEVM_KELDTV_MERGE uses this both to
// find the base of the numbering and to leave such lines out of the update, so the two decisions
// stay in step.
bool isDone(const KELDEVM_KELDTV_LINE &l)
{
    return KELDEVM_KELDTV_U16(l, KELDEVM_KELDTV_STATE) >= KELDEVM_KELDTV_STATE_PLAYED ||
           (KELDEVM_KELDTV_U16(l, KELDEVM_KELDTV_LINE_FLAGS) & KELDEVM_KELDTV_F_DONE);
}

// A project takes precedence over a clip; an event with neither has item 0. The same value goes
// into new tags and into the search for matching lines, so changing it here would orphan the lines
// already in a running order.
uint32_t itemOf(const KELDEVM_PLST_EVENT &e) { return e.project ? e.project : e.clip; }

void setFlag16(KELDEVM_KELDTV_LINE &l, uint32_t at, uint16_t bit, bool on)
{
    const uint16_t v = KELDEVM_KELDTV_U16(l, at);
    KELDEVM_KELDTV_SET_U16(l, at, on ? uint16_t(v | bit) : uint16_t(v & ~bit));
}

// Media word, duration and points of a line with media (or cleared); the
// event's points are frame counts, the line's packed time codes.
void setMedia(KELDEVM_KELDTV_LINE &l, const KELDEVM_PLST_EVENT &e, bool media)
{
    KELDEVM_KELDTV_SET_U16(l, KELDEVM_KELDTV_MEDIA, media ? 1 : 0);
    KELDEVM_KELDTV_SET_DURATION(l, media ? e.out : 0);
    KELDEVM_KELDTV_SET_U32(l, KELDEVM_KELDTV_IN, media ? SMPTE_FRAMES2TIME(e.in) : 0);
    KELDEVM_KELDTV_SET_U32(l, KELDEVM_KELDTV_OUT, media ? SMPTE_FRAMES2TIME(e.out) : 0);
}

}  // namespace

// Writes a Pascal string: the length in out[0], then the text without a terminator. An item tag
// has 4 + 8 + 1 + 8 + 1 + 8 = 30 characters, which with the length byte fills out exactly; a
// header tag has 21. Bytes behind the text are not set, so readers must go by the length.
void KELDEVM_KELDTV_TAG_MAKE(uint32_t playlist, uint32_t item, uint32_t event, bool header, uint8_t out[31])
{
    char text[32];
    if (header) std::snprintf(text, sizeof text, "%s%08X&%s", kPrefix, playlist, kHeaderWord);
    else std::snprintf(text, sizeof text, "%s%08X&%08X&%08X", kPrefix, playlist, item, event);
    const size_t n = std::strlen(text);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text, n);
}

// Returns 0 for a tag of another form, 1 for an item tag and 2 for a header. ids is cleared first
// but filled as the parse goes along, so after a 0 it can still hold the playlist or the item;
// only the return value tells whether the tag is whole.
int32_t KELDEVM_KELDTV_TAG_PARSE(const uint8_t *pstr, KELDEVM_KELDTV_TAG_IDS *ids)
{
    *ids = {};
    const uint32_t n = pstr[0];
    const uint8_t *t = pstr + 1;
    // The length test comes first and short-circuits the rest, so no character behind the tag's
    // end is looked at. 13 characters are needed before anything can follow.
    if (n < kPrefixLength + kHexDigits + 1 || std::memcmp(t, kPrefix, kPrefixLength) != 0 ||
        !hex8(t + kPrefixLength, &ids->playlist) || t[kPrefixLength + kHexDigits] != '&')
        return 0;
    const uint8_t *rest = t + kPrefixLength + kHexDigits + 1;
    const uint32_t left = n - (kPrefixLength + kHexDigits + 1);
    // The header word is tried before the hexadecimal form. The two can't be confused, as "u" is
    // not a hexadecimal digit.
    if (left >= sizeof kHeaderWord - 1 && std::memcmp(rest, kHeaderWord, sizeof kHeaderWord - 1) == 0) {
        ids->header = 1;
        return 2;
    }
    // An item tag needs 8 + 1 + 8 = 17 more characters; further ones behind them are ignored.
    if (left < 2 * kHexDigits + 1 || !hex8(rest, &ids->item) || rest[kHexDigits] != '&' ||
        !hex8(rest + kHexDigits + 1, &ids->event))
        return 0;
    return 1;
}

// Turns the two state words of a line into the status given to the playlist event. 0 means that
// there is nothing to report, and _KELDEVM_SCHED_SRV_CNTR_EVENT then forgets the line's stored
// status.
int32_t KELDEVM_KELDTV_EVENT_STATUS(uint16_t state, uint16_t state2)
{
    // The second state word outranks the first: state 8 alone gives 3, but state 8 with state2 3
    // gives 4.
    if (state2 >= 2 && state2 <= 7) return 4;
    switch (state) {
        case 2:
        case 4: return 1;
        case 3:
        case 5:
        case 6:
        case 7: return 2;
        case 8:
        case 9:
        case 10: return 3;
        default: return 0;
    }
}

// Numbers in a line are kept big-endian, as they travel on the link, so they must be read and
// written through these four accessors. The offset is not checked: at plus the width has to lie
// within the line.
uint32_t KELDEVM_KELDTV_U32(const KELDEVM_KELDTV_LINE &l, uint32_t at) { return CORE_GET_BE32(l.data() + at); }
uint16_t KELDEVM_KELDTV_U16(const KELDEVM_KELDTV_LINE &l, uint32_t at) { return CORE_GET_BE16(l.data() + at); }
void KELDEVM_KELDTV_SET_U32(KELDEVM_KELDTV_LINE &l, uint32_t at, uint32_t v) { CORE_PUT_BE32(l.data() + at, v); }
void KELDEVM_KELDTV_SET_U16(KELDEVM_KELDTV_LINE &l, uint32_t at, uint16_t v) { CORE_PUT_BE16(l.data() + at, v); }

// A time takes eight bytes: hours, minutes, seconds and frames in one byte each, then the day as a
// big-endian 32-bit number. KELDEVM_KELDTV_SET_TIME writes the same layout, so a change to one
// needs the same change to the other.
CPT KELDEVM_KELDTV_TIME(const KELDEVM_KELDTV_LINE &l, uint32_t at)
{
    const uint8_t *p = l.data() + at;
    CPT t{};
    t.hours = p[0];
    t.minutes = p[1];
    t.seconds = p[2];
    t.frames = p[3];
    t.day = int32_t(CORE_GET_BE32(p + 4));
    return t;
}

void KELDEVM_KELDTV_SET_TIME(KELDEVM_KELDTV_LINE &l, uint32_t at, const CPT &t)
{
    uint8_t *p = l.data() + at;
    p[0] = t.hours;
    p[1] = t.minutes;
    p[2] = t.seconds;
    p[3] = t.frames;
    CORE_PUT_BE32(p + 4, uint32_t(t.day));
}

// The byte order here is the reverse of that of a time: frames come first and hours last. Days
// follow at byte 4 and the total frame count at byte 12; the bytes in between stay zero from the
// memset.
void KELDEVM_KELDTV_SET_DURATION(KELDEVM_KELDTV_LINE &l, uint32_t frames)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, frames);
    uint8_t *p = l.data() + KELDEVM_KELDTV_DURATION;
    std::memset(p, 0, sizeof(CPD));
    p[0] = d.frames;
    p[1] = d.seconds;
    p[2] = d.minutes;
    p[3] = d.hours;
    CORE_PUT_BE16(p + 4, d.days);
    CORE_PUT_BE32(p + 12, d.frameCount);
}

// size is the whole field with its length byte, so it must be at least 1 and the text gets size -
// 1 characters at most; longer text is cut. The field is cleared first, so that nothing of a
// longer earlier text remains behind the new one.
void KELDEVM_KELDTV_SET_TEXT(KELDEVM_KELDTV_LINE &l, uint32_t at, uint32_t size, const uint8_t *pstr)
{
    uint8_t *p = l.data() + at;
    std::memset(p, 0, size);
    const uint32_t n = std::min<uint32_t>(pstr[0], size - 1);
    p[0] = uint8_t(n);
    std::memcpy(p + 1, pstr + 1, n);
}

// Sets title, clip number, order number and start time, and leaves the rest of the line alone.
// This lets KELDEVM_KELDTV_MERGE use it both on a copy of an existing line, whose tag, states and
// record id survive, and on an empty one.
void KELDEVM_KELDTV_FILL(KELDEVM_KELDTV_LINE &l, const KELDEVM_PLST_EVENT &e, uint32_t position,
                         uint32_t baseNumber, const CPT &baseTime, const KELDEVM_KELDTV_CLIP_NUMBER &number)
{
    // The lookup is made only for events with a clip. A result of 0 means that the playout system
    // has no number for it, which is marked in the title and in the clip flags below.
    const uint32_t remote = e.clip ? number(e.clip) : 0;
    const bool unnumbered = e.clip && !remote;
    uint8_t title[1 + 3 * kTitleMax] = {0};
    // Appends to the Pascal string in title and cuts at kTitleMax in total. When 8 characters are
    // there already, a name of 40 gets 31 - 8 = 23 of them; when the title is full, n becomes 0.
    auto add = [&title](const uint8_t *p, uint32_t n) {
        n = std::min<uint32_t>(n, kTitleMax - title[0]);
        std::memcpy(title + 1 + title[0], p, n);
        title[0] = uint8_t(title[0] + n);
    };
    // The mark and the blanks are both four characters wide, so names start in the same column
    // whether or not the clip has a number.
    add(unnumbered ? kNoNumberMark : kBlanks, 4);
    // Story items and final versions are indented by a further four characters.
    if (e.type == KELDEVM_PLST_ETYPE_STORY_ITEM || e.type == KELDEVM_PLST_ETYPE_FINAL_VERSION) add(kBlanks, 4);
    const uint8_t *name = e.clip ? e.clipName : e.name;
    add(name + 1, std::min<uint32_t>(name[0], 63));
    KELDEVM_KELDTV_SET_TEXT(l, KELDEVM_KELDTV_TITLE, KELDEVM_KELDTV_TITLE_SIZE, title);
    const uint32_t flags = KELDEVM_KELDTV_U32(l, KELDEVM_KELDTV_CLIP_FLAGS);
    // The flag is cleared as well as set, because an existing line may carry it from a time when
    // its clip had no number yet. The other clip flags are kept.
    KELDEVM_KELDTV_SET_U32(l, KELDEVM_KELDTV_CLIP_FLAGS,
                           unnumbered ? flags | KELDEVM_KELDTV_F_NO_NUMBER : flags & ~KELDEVM_KELDTV_F_NO_NUMBER);
    KELDEVM_KELDTV_SET_U32(l, KELDEVM_KELDTV_CLIP, remote);
    // Positions count from 0 and the base line keeps its own number, hence the 1: with base number
    // 10 the event at position 2 gets 13.
    KELDEVM_KELDTV_SET_U32(l, KELDEVM_KELDTV_NUMBER, position + baseNumber + 1);
    KELDEVM_KELDTV_SET_TIME(l, KELDEVM_KELDTV_START, baseTime);
}

// Appends its results to out and doesn't clear it, since KELDEVM_KELDTV_APPLY calls it once for
// each group of lines with the same out. header and lines are only read; changed lines are copies.
void KELDEVM_KELDTV_MERGE(uint32_t playlist, const std::vector<const KELDEVM_PLST_EVENT *> &events,
                          const KELDEVM_KELDTV_LINE &header, const std::vector<KELDEVM_KELDTV_LINE> &lines,
                          const KELDEVM_KELDTV_CLIP_NUMBER &number, KELDEVM_KELDTV_MERGE_RESULT &out)
{
    // 1-3: the lines' keys, each event's first line of its key, the rest deleted.
    std::vector<KELDEVM_KELDTV_TAG_IDS> keys(lines.size());
    // keys[i] belongs to lines[i]. The return value isn't needed here, as the match below compares
    // item and event only.
    for (size_t i = 0; i < lines.size(); ++i)
        KELDEVM_KELDTV_TAG_PARSE(lines[i].data() + KELDEVM_KELDTV_TAG, &keys[i]);
    std::vector<int32_t> match(events.size(), -1);
    std::vector<uint8_t> used(lines.size(), 0);
    for (size_t ev = 0; ev < events.size(); ++ev) {
        const KELDEVM_PLST_EVENT &e = *events[ev];
        const uint32_t item = itemOf(e), sub = e.subOrder ? e.subOrder : e.recordId;
        // A line can be claimed once. When two lines have the same key, the first in running order
        // goes to the event and the second stays unused, so it ends up among the deletions. An
        // event without a match keeps -1 and becomes a new line.
        for (size_t i = 0; i < lines.size(); ++i)
            if (!used[i] && keys[i].item == item && keys[i].event == sub) {
                used[i] = 1;
                match[ev] = int32_t(i);
                break;
            }
    }
    for (size_t i = 0; i < lines.size(); ++i)
        if (!used[i]) out.deletions.push_back(KELDEVM_KELDTV_U32(lines[i], KELDEVM_KELDTV_RECORD));
    // 4: the base of the numbering: the last done line kept, else the header.
    const KELDEVM_KELDTV_LINE *base = &header;
    bool anyDone = false;
    // The loop runs to the end on purpose: the last matching line wins, not the first. Unused
    // lines can't be the base, because they are being deleted.
    for (size_t i = 0; i < lines.size(); ++i)
        if (used[i] && isDone(lines[i])) {
            base = &lines[i];
            anyDone = true;
        }
    const uint32_t baseNumber = KELDEVM_KELDTV_U32(*base, KELDEVM_KELDTV_NUMBER);
    const CPT baseTime = KELDEVM_KELDTV_TIME(*base, KELDEVM_KELDTV_START);
    // 5: the header, the matched lines not done, then the new lines.
    const size_t firstUpdate = out.update.size();
    // The header is sent along only while nothing of the group is done; after that the base is a
    // played line and the header stays as it is.
    if (!anyDone) out.update.push_back(header);
    // Events are walked in playlist order, and ev is the index in the whole playlist. Skipped
    // events therefore still count in the position passed to KELDEVM_KELDTV_FILL.
    for (size_t ev = 0; ev < events.size(); ++ev) {
        if (match[ev] < 0 || isDone(lines[size_t(match[ev])])) continue;
        const KELDEVM_PLST_EVENT &e = *events[ev];
        KELDEVM_KELDTV_LINE l = lines[size_t(match[ev])];
        // The clip number has to be read before KELDEVM_KELDTV_FILL overwrites it. A line that
        // goes from 0 to a real number has gained its clip and must be inserted anew; a change
        // from one nonzero number to another is sent as a plain update.
        const uint32_t before = KELDEVM_KELDTV_U32(l, KELDEVM_KELDTV_CLIP);
        KELDEVM_KELDTV_FILL(l, e, uint32_t(ev), baseNumber, baseTime, number);
        const uint32_t now = KELDEVM_KELDTV_U32(l, KELDEVM_KELDTV_CLIP);
        const bool gotClip = now && !before;
        // The insert flag is written either way, so a flag left on the line from an earlier
        // insertion is cleared when it isn't wanted now.
        setFlag16(l, KELDEVM_KELDTV_LINE_FLAGS, KELDEVM_KELDTV_F_INSERT, gotClip);
        if (gotClip) {
            setMedia(l, e, true);
            // before is 0 whenever gotClip holds, so this resets the second state word.
            KELDEVM_KELDTV_SET_U16(l, KELDEVM_KELDTV_STATE2, uint16_t(before));
        }
        out.update.push_back(l);
    }
    for (size_t ev = 0; ev < events.size(); ++ev) {
        if (match[ev] >= 0) continue;
        const KELDEVM_PLST_EVENT &e = *events[ev];
        // A new line starts with all bytes zero, so its record id is 0 and step 6 passes it by.
        KELDEVM_KELDTV_LINE l{};
        KELDEVM_KELDTV_FILL(l, e, uint32_t(ev), baseNumber, baseTime, number);
        setFlag16(l, KELDEVM_KELDTV_LINE_FLAGS, KELDEVM_KELDTV_F_INSERT, true);
        uint8_t tag[31];
        KELDEVM_KELDTV_TAG_MAKE(playlist, itemOf(e), e.recordId, false, tag);
        KELDEVM_KELDTV_SET_TEXT(l, KELDEVM_KELDTV_TAG, KELDEVM_KELDTV_TAG_SIZE, tag);
        // Only these three types carry media; for others, such as a rundown or project line,
        // setMedia clears the media word, duration and points.
        const bool media = e.type == KELDEVM_PLST_ETYPE_STORY_ITEM || e.type == KELDEVM_PLST_ETYPE_FINAL_VERSION ||
                           e.type == KELDEVM_PLST_ETYPE_CLIP;
        setMedia(l, e, media);
        out.update.push_back(l);
    }
    // 6: lines that existed and are to be inserted again go out and come back.
    for (size_t i = firstUpdate; i < out.update.size(); ++i) {
        KELDEVM_KELDTV_LINE &l = out.update[i];
        const uint32_t id = KELDEVM_KELDTV_U32(l, KELDEVM_KELDTV_RECORD);
        if (id && (KELDEVM_KELDTV_U16(l, KELDEVM_KELDTV_LINE_FLAGS) & KELDEVM_KELDTV_F_INSERT)) {
            out.deletions.push_back(id);
            KELDEVM_KELDTV_SET_U32(l, KELDEVM_KELDTV_RECORD, 0);
        }
    }
}

// Cuts a station's running order into groups, each a header of this playlist and its lines
// directly behind it, and merges the playlist into each group. The same playlist can thus stand in
// one running order more than once. Without a header there is no group and out gets nothing.
void KELDEVM_KELDTV_APPLY(uint32_t playlist, const std::vector<const KELDEVM_PLST_EVENT *> &events,
                          const std::vector<KELDEVM_KELDTV_LINE> &order, const KELDEVM_KELDTV_CLIP_NUMBER &number,
                          KELDEVM_KELDTV_MERGE_RESULT &out)
{
    char prefix[14];
    prefixOf(playlist, prefix);
    const KELDEVM_KELDTV_LINE *header = nullptr;
    std::vector<KELDEVM_KELDTV_LINE> group;
    // Merges the group collected so far, if any, and resets the state for the next one. Calling it
    // with no open group does nothing, so the loop may call it freely. header points into order,
    // which has to stay unchanged meanwhile.
    auto close = [&]() {
        if (header) KELDEVM_KELDTV_MERGE(playlist, events, *header, group, number, out);
        header = nullptr;
        group.clear();
    };
    for (const KELDEVM_KELDTV_LINE &l : order) {
        // The header test must come first, since a header also has the playlist's prefix and would
        // otherwise be taken for an ordinary line.
        if (isHeader(l, prefix)) {
            close();
            header = &l;
        } else if (hasPrefix(l, prefix)) {
            // Lines of the playlist without a header in front of them are left out of the merge.
            if (header) group.push_back(l);
        } else {
            // A line that isn't of this playlist ends the group; later lines of the playlist need
            // a new header.
            close();
        }
    }
    // The last group has no line behind it that would close it.
    close();
}

// Layout: the table id, the number of lines, both big-endian 32-bit, then the lines one after
// another from KELDEVM_KELDTV_HEADER_SIZE on. The lines are copied as they are, since they are
// big-endian already.
std::vector<uint8_t> KELDEVM_KELDTV_UPDATE_MESSAGE(uint32_t table, const std::vector<KELDEVM_KELDTV_LINE> &lines)
{
    std::vector<uint8_t> m(KELDEVM_KELDTV_HEADER_SIZE + lines.size() * KELDEVM_KELDTV_LINE_SIZE, 0);
    CORE_PUT_BE32(m.data(), table);
    CORE_PUT_BE32(m.data() + 4, uint32_t(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i)
        std::memcpy(m.data() + KELDEVM_KELDTV_HEADER_SIZE + i * KELDEVM_KELDTV_LINE_SIZE, lines[i].data(),
                    KELDEVM_KELDTV_LINE_SIZE);
    return m;
}

// Same header as the update message, followed by the record ids at four bytes each: three ids take
// the header plus 12 bytes.
std::vector<uint8_t> KELDEVM_KELDTV_DELETE_MESSAGE(uint32_t table, const std::vector<uint32_t> &ids)
{
    std::vector<uint8_t> m(KELDEVM_KELDTV_HEADER_SIZE + ids.size() * 4, 0);
    CORE_PUT_BE32(m.data(), table);
    CORE_PUT_BE32(m.data() + 4, uint32_t(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) CORE_PUT_BE32(m.data() + KELDEVM_KELDTV_HEADER_SIZE + i * 4, ids[i]);
    return m;
}

// The pointers put into records point into payload, so they are good only as long as it is. On
// failure 0 is returned, records is empty and *table is not written.
int32_t KELDEVM_KELDTV_CHANGES_PARSE(const uint8_t *payload, uint32_t size, uint32_t recordSize, uint32_t *table,
                                     std::vector<const uint8_t *> *records)
{
    records->clear();
    if (!payload || size < KELDEVM_KELDTV_CHANGES_HEADER || !recordSize) return 0;
    const uint32_t n = CORE_GET_BE32(payload + 4);
    const uint32_t left = size - KELDEVM_KELDTV_CHANGES_HEADER;
    // Dividing instead of multiplying keeps a huge count from overflowing. With 100 bytes left and
    // records of 40, a count of 2 passes and 3 is refused; the 20 spare bytes are ignored.
    if (n > left / recordSize) return 0;
    *table = CORE_GET_BE32(payload);
    for (uint32_t i = 0; i < n; ++i) records->push_back(payload + KELDEVM_KELDTV_CHANGES_HEADER + i * recordSize);
    return 1;
}

/* ---- the scheduler's side ------------------------------------------------------------ */

void _KELDEVM_SCHED_SRV_CNTR_EVENT(KELDEVM_SCHED_STATION *st, KELDEVM_SCHED_BLOCK *b, const uint8_t *bytes)
{
    if (!st || !b || !bytes) return;
    KELDEVM_KELDTV_LINE l;
    std::memcpy(l.data(), bytes, l.size());
    KELDEVM_KELDTV_TAG_IDS ids;
    // Only item tags name an event; headers and foreign tags end here.
    if (KELDEVM_KELDTV_TAG_PARSE(l.data() + KELDEVM_KELDTV_TAG, &ids) != 1) return;
    const uint16_t state = KELDEVM_KELDTV_U16(l, KELDEVM_KELDTV_STATE);
    const int32_t status = KELDEVM_KELDTV_EVENT_STATUS(state, KELDEVM_KELDTV_U16(l, KELDEVM_KELDTV_STATE2));
    const KELDEVM_PLST_EVENT *event = nullptr;
    const KELDEVM_PLST_INFO *info = b->playlist ? KELDEVM_PLST_GET_INFO(b->playlist) : nullptr;
    for (uint32_t i = 0; info && i < info->eventCount && !event; ++i) {
        const KELDEVM_PLST_EVENT *e = KELDEVM_PLST_EVENT_GET(b->playlist, i);
        if (e && e->recordId == ids.event) event = e;
    }
    auto it = std::find_if(st->statuses.begin(), st->statuses.end(),
                           [&](const KELDEVM_SCHED_LINE_STATUS &x) { return x.line == ids.event; });
    // When the event has left the playlist or its state means nothing any more, the remembered
    // status is dropped. If the line later returns to the same status, it is reported afresh.
    if (!event || status == 0) {
        if (it != st->statuses.end()) st->statuses.erase(it);
        return;
    }
    if (it != st->statuses.end() && it->status == status) return;
    // The status is stored before the message and the playlist call, so a repeat of the same line
    // ends at the comparison above.
    if (it == st->statuses.end()) it = st->statuses.insert(st->statuses.end(), {ids.event, status});
    else it->status = status;
    // The length byte comes from the link, so it is limited to the room of the title field before
    // the text is read.
    const uint8_t n = std::min<uint8_t>(l[KELDEVM_KELDTV_TITLE], KELDEVM_KELDTV_TITLE_SIZE - 1);
    const std::string title(reinterpret_cast<const char *>(l.data() + KELDEVM_KELDTV_TITLE + 1), n);
    // The message code packs both values: status 2 at state 5 gives 2 + 500 + 1 = 503.
    CP_CORE_MESSAGEC("Station Event Status Changed", status + 100 * int32_t(state) + 1, title.c_str(), kLocation, 0,
                     CP_MSG_LEVEL_2);
    KELDEVM_PLST_EVENT_STATUS(b->playlist, event, status, 0);
}

namespace {

constexpr uint32_t kRetrySeconds = 10, kIdleMask = 3, kIdleDivider = 1;
constexpr char kClientName[] = "KELD EVM Scheduler", kClientKind[] = "Database Client";
constexpr uint32_t kStationNameMax = 63;
const uint8_t kHookName[] = "\x15KELD EVM Playout Link";
constexpr uint32_t kSegmentFlags = NTM_CURS_F_MOUNT_NO_WAIT | NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_NO_ECHO |
                                   NTM_CURS_F_RAW;                                   // 0x20083
// Differs from kSegmentFlags by leaving out NTM_CURS_F_NO_ECHO; stationHook acts on
// NTM_CURS_MSG_ECHO_ADDED.
constexpr uint32_t kStationFlags = NTM_CURS_F_MOUNT_NO_WAIT | NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_RAW;   // 0x20081
constexpr uint32_t kSegmentKind = 3;

void openSegments(KELDEVM_SCHED_SERVER *s);
void closeCursors(KELDEVM_SCHED_SERVER *s);
void openStation(KELDEVM_SCHED_STATION *st);
void stationChanges(KELDEVM_SCHED_SERVER *s, const uint8_t *data, uint32_t size);

// A failed send is only logged, and without a client nothing happens at all. Callers that must
// know the outcome, such as _KELDEVM_SCHED_APPLY_KELDTV, call CLS_CLIENT_SEND themselves.
void send(KELDEVM_SCHED_SERVER *s, uint32_t type, const void *data, uint32_t size)
{
    if (s->client && !CLS_CLIENT_SEND(s->client, data, type, size))
        _KELDEVM_SCHED_LOG("[SCHED] Server message not sent", s->name, -1);
}

// A station's data begins with its name as a Pascal string; what is sent is the length byte and
// the text, hence the 1.
void sendStation(KELDEVM_SCHED_SERVER *s, const KELDEVM_SCHED_STATION *st)
{
    send(s, KELDEVM_KELDTV_MSG_STATION, st->data, uint32_t(st->data[0]) + 1);
}

// Callbacks get the server's cookie instead of a pointer and look the server up each time, so a
// call that comes after the server has gone finds nothing and returns.
void clientIdle(uint32_t cookie)
{
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(cookie);
    if (s && s->client) CLS_CLIENT_IDLE(s->client);
}

// Sets the time before which _KELDEVM_SCHED_KELDTV_IDLE won't try again: ten seconds from now.
void retryLater(KELDEVM_SCHED_SERVER *s)
{
    CPT_GET(&s->nextAttempt);
    CPT_ADD_SECONDS(&s->nextAttempt, kRetrySeconds);
}

// Drives the link's state. An attempt sets busy, and the outcome clears it here whichever way it
// goes; if a case left it set, no further attempt would be made. pipe is null when
// _KELDEVM_SCHED_KELDTV_IDLE reports a failed start itself.
void clientStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t cookie)
{
    NTM_CLS_CLIENT_STATUS(pipe, code);
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(uint32_t(cookie));
    if (!s) return;
    switch (code) {
        case CLS_PIPE_S_OPENED:
        case CLS_PIPE_S_REOPENED: {
            s->busy = 0;
            _KELDEVM_SCHED_LOG("[SCHED] Server conection opened", s->name);
            // The cursors are opened anew on each connection, also a reopened one, because they
            // work through the client. openSegments first closes those of the previous connection.
            openSegments(s);
            for (const KELDEVM_SCHED_STATION *st : s->stations) sendStation(s, st);
            uint8_t name[64], kind[64];
            STR_C2P(kClientName, name);
            STR_C2P(kClientKind, kind);
            CLS_PAD_SND_IDENT_MSG(pipe, name, kind, 0);
            send(s, KELDEVM_KELDTV_MSG_NEXT, nullptr, 0);
            // What the playout system holds is unknown after a break, so each block is marked to
            // have both its record and its lines written again.
            for (KELDEVM_SCHED_BLOCK *b : s->blocks) b->changes |= KELDEVM_SCHED_BLOCK_LIST | KELDEVM_SCHED_BLOCK_INFO;
            s->resolving = nullptr;
            break;
        }
        case CLS_PIPE_S_LOST:
        case CLS_PIPE_S_CLOSED:
            s->busy = 0;
            _KELDEVM_SCHED_LOG("[SCHED] Server connection closed", s->name);
            retryLater(s);
            s->applyNeeded = 0;
            // Also clears the flags for unanswered messages and ends a running resolution, neither
            // of which can get an answer any more.
            closeCursors(s);
            break;
        case CLS_PIPE_S_OPEN_FAILED:
            s->busy = 0;
            _KELDEVM_SCHED_LOG("[SCHED] Server connection failed", s->name);
            retryLater(s);
            break;
        default: break;
    }
}

// Compares two Pascal strings without regard to case. Lengths must be equal, so a name that merely
// begins like the other doesn't match.
bool sameKey(const uint8_t *a, const uint8_t *b)
{
    if (a[0] != b[0]) return false;
    for (uint32_t i = 1; i <= a[0]; ++i)
        if (std::tolower(a[i]) != std::tolower(b[i])) return false;
    return true;
}

// Handles the reply to a station's name: the name as a Pascal string at the start and the id of
// its running-order table at KELDEVM_KELDTV_STATION_TABLE_AT. Only with that id can the station's
// cursor be opened.
void stationInfo(KELDEVM_SCHED_SERVER *s, const uint8_t *data, uint32_t size)
{
    if (!data || size < KELDEVM_KELDTV_STATION_TABLE_AT + 4) {
        _KELDEVM_SCHED_LOGC("[SCHED] Station info error", "Station not found", -1);
        return;
    }
    uint8_t name[64] = {0};
    // The length is limited by what was received, by the local buffer and by the space before the
    // table id, so the copy can't run into the id.
    name[0] = uint8_t(std::min<uint32_t>({data[0], kStationNameMax, KELDEVM_KELDTV_STATION_TABLE_AT - 1}));
    std::memcpy(name + 1, data + 1, name[0]);
    for (KELDEVM_SCHED_STATION *st : s->stations) {
        if (!sameKey(st->data, name)) continue;
        _KELDEVM_SCHED_LOG("[SCHED] Station info received", st->name);
        st->remoteTable = CORE_GET_BE32(data + KELDEVM_KELDTV_STATION_TABLE_AT);
        openStation(st);
        send(s, KELDEVM_KELDTV_MSG_NEXT, nullptr, 0);
        return;
    }
    _KELDEVM_SCHED_LOG("[SCHED] Station info for unknown station", name, -1);
}

void clientData(uintptr_t cookie, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    // When the database client takes the message for itself, data is not touched here any further.
    // Otherwise it is disposed of at the end, even if the server is gone, so the handlers below
    // must copy whatever they want to keep.
    if (NTM_CLS_CLIENT_DATA(type, data, size, pipe)) return;
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(uint32_t(cookie));
    if (s) {
        const auto *bytes = static_cast<const uint8_t *>(data);
        switch (type) {
            case KELDEVM_KELDTV_MSG_STATION_INFO: stationInfo(s, bytes, bytes ? size : 0); break;
            case KELDEVM_KELDTV_MSG_CHANGES: stationChanges(s, bytes, bytes ? size : 0); break;
            // These two replies free the link for the next schedule: _KELDEVM_SCHED_KELDTV_READY
            // stays 0 while either flag is set.
            case KELDEVM_KELDTV_MSG_UPDATE_DONE: s->updateSent = 0; break;
            case KELDEVM_KELDTV_MSG_DELETE_DONE: s->deletionSent = 0; break;
            default: break;
        }
    }
    MEM_DISPOSE_PTR(&data);
}

}  // namespace

void _KELDEVM_SCHED_KELDTV_START(KELDEVM_SCHED_SERVER *s)
{
    s->client = CLS_CLIENT_INIT(clientData, nullptr, clientStatus, s->cookie);
    if (!s->client) {
        _KELDEVM_SCHED_LOG("[SCHED] Server client not made", s->name, -1);
        return;
    }
    // The idle hook is registered only once a client exists; its handle is kept for
    // _KELDEVM_SCHED_KELDTV_STOP.
    s->clientHook = CP_CORE_HOOK_REGISTER_EXTENDED(clientIdle, s->cookie, kIdleMask, kHookName, kIdleDivider);
}

// The order matters: the cursors go first, as they were made with the client, then the idle hook
// that calls it, and the client last. The handles are cleared, so a second call does nothing more
// to them.
void _KELDEVM_SCHED_KELDTV_STOP(KELDEVM_SCHED_SERVER *s)
{
    closeCursors(s);
    if (s->clientHook) CP_CORE_HOOK_UNREGISTER(s->clientHook);
    s->clientHook = 0;
    if (s->client) CLS_CLIENT_KILL(s->client);
    s->client = nullptr;
}

void _KELDEVM_SCHED_KELDTV_IDLE(KELDEVM_SCHED_SERVER *s, const CPT &now)
{
    // An attempt is made only for an active server that is offline and has no attempt running, and
    // only after the waiting time.
    if (!s->client || CLS_CLIENT_IS_ONLINE(s->client) || !s->active || s->busy) return;
    if (!CPT_AFTER(&now, &s->nextAttempt)) return;
    // busy is set before the open call, so that a status that comes during the call can clear it
    // again.
    s->busy = 1;
    _KELDEVM_SCHED_LOG("[SCHED] Server connection opening..", s->name);
    CLS_ADR a{};
    CLS_ADR_FROM_STORED(s->data + KELDEVM_SERV_ADDRESS, &a);
    // A start that fails at once is passed through clientStatus like a later failure, which clears
    // busy and sets the next waiting time.
    if (!CLS_CLIENT_OPEN_ASYNC(s->client, &a)) clientStatus(nullptr, CLS_PIPE_S_OPEN_FAILED, s->cookie);
}

// Drops the connection so that the next idle call opens one with the new address. The attempt time
// is set after the close, so it replaces any ten-second wait that the close itself has set.
void _KELDEVM_SCHED_KELDTV_NEW_SETTINGS(KELDEVM_SCHED_SERVER *s)
{
    if (_KELDEVM_SCHED_KIND(s) != KELDEVM_SCHED_KIND_PLAYOUT || !s->client || !CLS_CLIENT_IS_ONLINE(s->client)) return;
    CLS_CLIENT_CLOSE(s->client);
    CPT_GET(&s->nextAttempt);
}

/* ---- the block record, its lines and the running orders ---------------------------- */

namespace {

// The parameter takes exactly four characters and the terminator; a literal of another length
// doesn't compile. This is why "ID  " carries its two blanks.
constexpr uint32_t F(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kMosi = F("MOSI"), kDura = F("DURa"), kKind = F("KIND"), kName = F("NAME"), kSegm = F("SEGM"),
                   kOrdr = F("ORDR"), kClip = F("CLIP"), kMsid = F("MSid"), kMsii = F("MSii"), kMssl = F("MSsl"),
                   kMsis = F("MSis"), kTcin = F("TCIN"), kThing = F("ID  "), kNumb = F("NUMB");
// In the order of the event types from KELDEVM_PLST_ETYPE_RUNDOWN to KELDEVM_PLST_ETYPE_CLIP,
// since setLine indexes it by the distance from the first.
constexpr const char *kSlugs[] = {"Rundown", "Project", "Story Item", "Final Version", "Clip"};

// Writes into the cursor's selection, not its list, as a Pascal string of length byte and text.
// Nothing reaches the database until the selection is inserted or modified.
void setText(NTM_CURS *c, uint32_t field, uint32_t index, const char *text)
{
    uint8_t p[256];
    STR_C2P(text, p);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, index, p, uint32_t(p[0]) + 1, NTM_CURS_SET_QUIET);
}

void setPText(NTM_CURS *c, uint32_t field, uint32_t index, const uint8_t *p)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, index, p, uint32_t(p[0]) + 1, NTM_CURS_SET_QUIET);
}

std::string hex8Text(uint32_t v)
{
    char t[9];
    std::snprintf(t, sizeof t, "%08X", v);
    return t;
}

// The pointers belong to the playlist and are good only while it isn't changed. Events that can't
// be fetched are left out, so positions in the result have no gaps. Without a playlist the result
// is empty.
std::vector<const KELDEVM_PLST_EVENT *> eventsOf(const KELDEVM_SCHED_BLOCK *b)
{
    std::vector<const KELDEVM_PLST_EVENT *> out;
    const KELDEVM_PLST_INFO *info = b->playlist ? KELDEVM_PLST_GET_INFO(b->playlist) : nullptr;
    for (uint32_t i = 0, n = info ? info->eventCount : 0; i < n; i++)
        if (const KELDEVM_PLST_EVENT *e = KELDEVM_PLST_EVENT_GET(b->playlist, i)) out.push_back(e);
    return out;
}

// The clip's number at the playout system: NUMB of its thing key of this
// server (the resolution's THID records), 0 when it has none.
uint32_t clipNumber(const KELDEVM_SCHED_SERVER *s, uint32_t clip)
{
    const NTM_CURS *c = s->clips;
    // Without a cursor the count is 0, so a clip looked up before any resolution simply has no
    // number.
    for (uint32_t i = 0, n = c ? NTM_CURS_RECORD_COUNT(c, 0) : 0; i < n; i++) {
        uint32_t thing = 0, number = 0;
        NTM_CURS_FIELD_GET(c, 0, kThing, i, &thing, sizeof thing);
        if (thing != clip) continue;
        NTM_CURS_FIELD_GET(c, 0, kNumb, i, &number, sizeof number);
        return number;
    }
    return 0;
}

// The common end of a block's resolution, on success and on failure alike. The change bits are
// cleared in both cases, so a failed block isn't retried until something marks it again.
void resolutionEnds(KELDEVM_SCHED_BLOCK *b)
{
    b->changes &= ~(KELDEVM_SCHED_BLOCK_LIST | KELDEVM_SCHED_BLOCK_INFO);
    _KELDEVM_SCHED_RESOLVE_DONE(b);
}

// Asks for the block's record by its playlist id as eight hexadecimal digits. True means only that
// the query has started; the answer comes to segmentsHook.
bool querySegment(KELDEVM_SCHED_SERVER *s, KELDEVM_SCHED_BLOCK *b)
{
    NTM_QUERY *q = s->segments ? NTM_QUERY_NEW(&s->segments->desc) : nullptr;
    uint8_t id[256];
    STR_C2P(hex8Text(b->playlistId).c_str(), id);
    // The comma expression empties the list once the key is set and before the query runs, so
    // segmentFound counts the records of this answer only.
    const bool ok = q && NTM_QUERY_SET_KEY_VALUE(q, kMosi, NTM_KEY_EQUAL, id, nullptr) &&
                    (NTM_CURS_DATA_DISPOSE(s->segments, 0), NTM_CURS_QUERY(s->segments, q, 0));
    NTM_QUERY_DISPOSE(&q);
    if (!ok) _KELDEVM_SCHED_LOG("[SCHED] Playlist blok query failed", b->name, -1);
    return ok;
}

// The block's record is there (index in the CSGM list) or not.
void segmentFound(KELDEVM_SCHED_SERVER *s, KELDEVM_SCHED_BLOCK *b)
{
    NTM_CURS *c = s->segments;
    const bool found = NTM_CURS_RECORD_COUNT(c, 0) > 0;
    // A block without entries is scheduled nowhere any more, so its record is removed if there is
    // one.
    if (b->entries.empty()) {
        if (found) {
            _KELDEVM_SCHED_LOG("[SCHED] Playlist blok delete", b->name);
            if (!NTM_CURS_RECORD_DELETE(c, 0, 1) || !NTM_CURS_DELETED_DELETE(c, 0))
                _KELDEVM_SCHED_LOG("[SCHED] Playlist blok not deleted", b->name, -1);
        } else {
            _KELDEVM_SCHED_LOG("[SCHED] Playlist blok not found", b->name);
        }
        return resolutionEnds(b);   // the block goes with its playlist object
    }
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!found) {
        _KELDEVM_SCHED_LOG("[SCHED] Playlist blok create", b->name);
        b->changes |= KELDEVM_SCHED_BLOCK_INFO;
        // Only the key is filled in now. The insertion's notice makes segmentsHook query again,
        // the record is then found, and the branch below writes the remaining fields.
        const bool ok = NTM_CURS_SELECTION_CREATE(c, 1, 1) &&
                        (setText(c, kMosi, 0, hex8Text(b->playlistId).c_str()), NTM_CURS_SELECTION_INSERT(c, 0));
        NTM_CURS_DATA_DISPOSE(c, 1);
        if (!ok) {
            _KELDEVM_SCHED_LOG("[SCHED] Playlist blok not created", b->name, -1);
            resolutionEnds(b);
        }
        return;   // its insertion's notice asks again
    }
    _KELDEVM_SCHED_LOG("[SCHED] Playlist blok info update", b->name);
    // The record id is needed from here on: the lines are queried by it and setLine writes it into
    // each of them.
    b->remoteId = NTM_CURS_RECORD_GET_ID(c, 0, 0);
    const KELDEVM_PLST_INFO *info = b->playlist ? KELDEVM_PLST_GET_INFO(b->playlist) : nullptr;
    if (NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0)) {
        setText(c, kMosi, 0, hex8Text(b->playlistId).c_str());
        CPD d = info ? info->duration : CPD{};
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kDura, 0, &d, sizeof d, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kKind, 0, kSegmentKind);
        setPText(c, kName, 0, info ? info->name : b->name);
        if (!NTM_CURS_SELECTION_MODIFY(c, 0)) _KELDEVM_SCHED_LOG("[SCHED] Playlist blok not written", b->name, -1);
    }
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (b->changes & KELDEVM_SCHED_BLOCK_LIST) {
        // The bit is cleared before the query starts. On success the resolution stays open until
        // linesHook gets the answer.
        b->changes &= ~KELDEVM_SCHED_BLOCK_LIST;
        _KELDEVM_SCHED_LOG("[SCHED] Playlist blok list get", b->name);
        NTM_QUERY *q = s->segmentLines ? NTM_QUERY_NEW(&s->segmentLines->desc) : nullptr;
        const bool ok = q && NTM_QUERY_SET_KEY_VALUE(q, kSegm, NTM_KEY_EQUAL, &b->remoteId, nullptr) &&
                        (NTM_CURS_DATA_DISPOSE(s->segmentLines, 0), NTM_CURS_QUERY(s->segmentLines, q, 0));
        NTM_QUERY_DISPOSE(&q);
        if (ok) return;
        _KELDEVM_SCHED_LOG("[SCHED] Playlist blok list query failed", b->name, -1);
        return resolutionEnds(b);
    }
    // Only the block's information or its stations changed: the stations
    // newly scheduled get the playlist all the same.
    _KELDEVM_SCHED_APPLY_ALL(b);
    resolutionEnds(b);
}

int32_t segmentsHook(NTM_CURS *c, int32_t code, void *, uintptr_t cookie)
{
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(uint32_t(cookie));
    // A notice from a cursor other than the server's present one, such as one already replaced, is
    // ignored.
    if (!s || c != s->segments) return 0;
    KELDEVM_SCHED_BLOCK *b = s->resolving;
    switch (code) {
        case NTM_CURS_MSG_MOUNTED:
            // Both tables must be mounted before anything can be applied. Each hook checks the
            // other's cursor, so whichever is mounted last sets applyNeeded.
            if (s->segmentLines && s->segmentLines->mounted) s->applyNeeded = 1;
            break;
        case NTM_CURS_MSG_INSERTED:
            if (!b) break;
            _KELDEVM_SCHED_LOG("[SCHED] Playlist blok created", b->name);
            if (!querySegment(s, b)) resolutionEnds(b);
            break;
        case NTM_CURS_MSG_QUERY_DONE:
            if (!b) {
                _KELDEVM_SCHED_LOGC("[SCHED] Playlist not found", "");
                break;
            }
            segmentFound(s, b);
            break;
        case NTM_CURS_MSG_ABORTED:
            if (b) resolutionEnds(b);
            break;
        default: break;
    }
    return 0;
}

// BLCK in line with the playlist: one line per event in playlist order.
void setLine(KELDEVM_SCHED_SERVER *s, NTM_CURS *c, uint32_t index, const KELDEVM_SCHED_BLOCK *b,
             const KELDEVM_PLST_EVENT &e, uint32_t position)
{
    // index is the place in the selection and position the place in the playlist. They differ when
    // lines are appended: with 3 lines present, the event at position 3 sits at index 0 and gets
    // ORDR 4.
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, kSegm, index, b->remoteId);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, kOrdr, index, position + 1);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, kClip, index, e.clip ? clipNumber(s, e.clip) : 0);
    setText(c, kMsid, index, hex8Text(itemOf(e)).c_str());
    setText(c, kMsii, index, hex8Text(e.recordId).c_str());
    const uint8_t empty[1] = {0};
    const uint8_t *slugName = empty;
    const char *slug = "";
    // The range test guards the index into kSlugs; an event of another type gets an empty slug and
    // name.
    if (e.type >= KELDEVM_PLST_ETYPE_RUNDOWN && e.type <= KELDEVM_PLST_ETYPE_CLIP) {
        slug = kSlugs[e.type - KELDEVM_PLST_ETYPE_RUNDOWN];
        const KELDEVM_PLST_INFO *info = b->playlist ? KELDEVM_PLST_GET_INFO(b->playlist) : nullptr;
        slugName = e.type == KELDEVM_PLST_ETYPE_RUNDOWN ? (info ? info->name : b->name)
                   : e.type == KELDEVM_PLST_ETYPE_CLIP ? e.clipName
                                                       : e.name;
    }
    setText(c, kMssl, index, slug);
    setPText(c, kMsis, index, slugName);
}

void linesFound(KELDEVM_SCHED_SERVER *s, KELDEVM_SCHED_BLOCK *b)
{
    NTM_CURS *c = s->segmentLines;
    _KELDEVM_SCHED_LOG("[SCHED] Playlist blok list update", b->name);
    // Sorting by ORDR pairs record i with event i, which the loops below rely on.
    NTM_CURS_SORT(c, 0, kOrdr, 0, NTM_CURS_SORT_NOW);
    const std::vector<const KELDEVM_PLST_EVENT *> events = eventsOf(b);
    const uint32_t have = NTM_CURS_RECORD_COUNT(c, 0), want = uint32_t(events.size());
    bool ok = true;
    if (have > want) {
        // Surplus lines go from the end downwards, so the indexes still to come are not shifted.
        // The call stands before "&& ok" so that it runs even after an earlier failure. With 5
        // lines and 3 events, records 4 and 3 are deleted.
        for (uint32_t i = have; i-- > want;) ok = NTM_CURS_RECORD_DELETE_BY_ID(c, NTM_CURS_RECORD_GET_ID(c, 0, i)) && ok;
        ok = ok && NTM_CURS_DELETED_DELETE(c, 0);
    }
    // Existing records are overwritten in place and keep their ids; a record that can't be loaded
    // is skipped and the others are still written.
    for (uint32_t i = 0; i < std::min(have, want); i++) {
        NTM_CURS_DATA_DISPOSE(c, 1);
        if (!NTM_CURS_RECORD_TO_SELECTION(c, c, i, 0)) {
            ok = false;
            continue;
        }
        setLine(s, c, 0, b, *events[i], i);
        ok = NTM_CURS_SELECTION_MODIFY(c, 0) && ok;
    }
    if (want > have) {
        NTM_CURS_DATA_DISPOSE(c, 1);
        // The missing lines are inserted in one go. With 3 lines and 5 events the selection has
        // two records, filled from events 3 and 4.
        if (NTM_CURS_SELECTION_CREATE(c, want - have, 1)) {
            for (uint32_t i = have; i < want; i++) setLine(s, c, i - have, b, *events[i], i);
            ok = NTM_CURS_SELECTION_INSERT(c, 0) && ok;
        } else {
            ok = false;
        }
    }
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!ok) _KELDEVM_SCHED_LOG("[SCHED] Playlist blok list not written", b->name, -1);
    // Applied even when the list could not be written in full: the running orders are made from
    // the playlist's events, not from these records.
    for (KELDEVM_SCHED_ENTRY *e : b->entries) e->changed = 1;
    _KELDEVM_SCHED_APPLY_ALL(b);
    resolutionEnds(b);
}

int32_t linesHook(NTM_CURS *c, int32_t code, void *, uintptr_t cookie)
{
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(uint32_t(cookie));
    if (!s || c != s->segmentLines) return 0;
    switch (code) {
        case NTM_CURS_MSG_MOUNTED:
            if (s->segments && s->segments->mounted) s->applyNeeded = 1;
            break;
        case NTM_CURS_MSG_QUERY_DONE:
            if (s->resolving) linesFound(s, s->resolving);
            break;
        case NTM_CURS_MSG_ABORTED:
            if (s->resolving) resolutionEnds(s->resolving);
            break;
        default: break;
    }
    return 0;
}

// The station cursors share the server's cookie, so the station is found by comparing the cursor.
// While openStation is still inside NTM_CURS_NEW, st->lines isn't set yet and the result is null.
KELDEVM_SCHED_STATION *stationOfCursor(const NTM_CURS *c, uintptr_t cookie)
{
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(uint32_t(cookie));
    for (KELDEVM_SCHED_STATION *st : s ? s->stations : std::vector<KELDEVM_SCHED_STATION *>{})
        if (st->lines == c) return st;
    return nullptr;
}

// Marks every schedule entry on this station as changed, across all blocks of the server.
void markStation(KELDEVM_SCHED_STATION *st)
{
    for (KELDEVM_SCHED_BLOCK *b : st->server->blocks)
        for (KELDEVM_SCHED_ENTRY *e : b->entries)
            if (e->station == st) e->changed = 1;
}

bool lineOf(NTM_CURS *c, uint32_t index, int32_t sel, KELDEVM_KELDTV_LINE &out);

// The playout system placed the block header of a playlist in this
// station's running order (a record it added, not one of an update of
// ours): the schedules of that playlist here are merged again.
void headerPlaced(KELDEVM_SCHED_STATION *st, NTM_CURS *c, uint32_t index)
{
    KELDEVM_KELDTV_LINE l{};
    KELDEVM_KELDTV_TAG_IDS ids{};
    // Skipped while an update is unanswered, because the added header may then be part of that
    // update, and merging again would answer our own change with another.
    if (!st->ready || st->server->updateSent || !lineOf(c, index, 0, l) ||
        KELDEVM_KELDTV_TAG_PARSE(l.data() + KELDEVM_KELDTV_TAG, &ids) != 2)
        return;
    for (KELDEVM_SCHED_BLOCK *b : st->server->blocks) {
        if (b->playlistId != ids.playlist) continue;
        for (KELDEVM_SCHED_ENTRY *e : b->entries)
            if (e->station == st) e->changed = 1;
    }
}

int32_t stationHook(NTM_CURS *c, int32_t code, void *param, uintptr_t cookie)
{
    KELDEVM_SCHED_STATION *st = stationOfCursor(c, cookie);
    if (!st) return 0;
    switch (code) {
        case NTM_CURS_MSG_MOUNTED:
            if (!NTM_CURS_QUERY(c, nullptr, 0)) _KELDEVM_SCHED_LOG("[SCHED] Station query failed", st->name, -1);
            break;
        case NTM_CURS_MSG_QUERY_DONE:
            NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW);
            // Entries are marked only the first time after opening; later query answers just sort.
            // _KELDEVM_SCHED_KELDTV_STATION_GONE resets ready.
            if (!st->ready) {
                st->ready = 1;
                _KELDEVM_SCHED_LOG("[SCHED] Station ready", st->name);
                markStation(st);
            }
            break;
        case NTM_CURS_MSG_ECHO_ADDED:
            // The index must be used before the sort, which can move the record to another place.
            headerPlaced(st, c, static_cast<const NTM_CURS_HOOK_PARAM *>(param)->index);
            NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW);
            break;
        case NTM_CURS_MSG_CHANGED: NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW); break;
        default: break;
    }
    return 0;
}

void openSegments(KELDEVM_SCHED_SERVER *s)
{
    closeCursors(s);
    s->segments = NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, BASE_PLAYOUT_CSGM_TABLE, kSegmentFlags, s->client, segmentsHook,
                               s->cookie);
    s->segmentLines = NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, BASE_PLAYOUT_BLCK_TABLE, kSegmentFlags, s->client, linesHook,
                                   s->cookie);
    if (!s->segments || !s->segmentLines) _KELDEVM_SCHED_LOG("[SCHED] Playlist blok tables not opened", s->name, -1);
}

void closeCursors(KELDEVM_SCHED_SERVER *s)
{
    if (s->segments) NTM_CURS_DISPOSE(&s->segments);
    if (s->segmentLines) NTM_CURS_DISPOSE(&s->segmentLines);
    for (KELDEVM_SCHED_STATION *st : s->stations) _KELDEVM_SCHED_KELDTV_STATION_GONE(st);
    // No answer can come for messages sent over the old connection. Left set, these flags would
    // keep _KELDEVM_SCHED_KELDTV_READY at 0 for good.
    s->updateSent = s->deletionSent = 0;
    // The resolution was waiting for a notice from one of the cursors just disposed of, so it has
    // to be ended here.
    if (KELDEVM_SCHED_BLOCK *b = s->resolving) resolutionEnds(b);
}

void openStation(KELDEVM_SCHED_STATION *st)
{
    KELDEVM_SCHED_SERVER *s = st->server;
    _KELDEVM_SCHED_KELDTV_STATION_GONE(st);
    st->lines = NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, st->remoteTable, kStationFlags, s->client, stationHook, s->cookie);
    if (!st->lines) {
        _KELDEVM_SCHED_LOG("[SCHED] Station table not opened", st->name, -1);
        return;
    }
    NTM_CURS_SORT(st->lines, 0, kTcin, 0, NTM_CURS_SORT_ADD);
    NTM_CURS_SORT(st->lines, 0, kOrdr, 0, NTM_CURS_SORT_ADD);
    // Covers a table that is mounted already when NTM_CURS_NEW returns: stationHook could not
    // match a notice sent before st->lines was set, so the query is started here.
    if (st->lines->mounted && !NTM_CURS_QUERY(st->lines, nullptr, 0))
        _KELDEVM_SCHED_LOG("[SCHED] Station query failed", st->name, -1);
}

// Record index of a station cursor's list (sel 0) or selection as a
// playout event record (big-endian throughout).
bool lineOf(NTM_CURS *c, uint32_t index, int32_t sel, KELDEVM_KELDTV_LINE &out)
{
    BASE_EVENT e{};
    // Checked first, as the conversion below needs an existing record.
    if (!_NTM_CURS_RECORD_AT(c, sel, index)) return false;
    BASE_RECORD_TO_EVENT(c, index, &e, sel);
    BASE_SWIXEL_EVENT(&e);   // its data block comes as stored, big-endian
    static_assert(sizeof e == KELDEVM_KELDTV_LINE_SIZE);
    std::memcpy(out.data(), &e, sizeof e);
    return true;
}

// Takes in the line changes that the playout system reports for a station. The table id picks the
// station, which must be ready; changes for other tables are dropped silently.
void stationChanges(KELDEVM_SCHED_SERVER *s, const uint8_t *data, uint32_t size)
{
    if (size < KELDEVM_KELDTV_CHANGES_HEADER) return;
    const uint32_t table = CORE_GET_BE32(data);
    KELDEVM_SCHED_STATION *st = nullptr;
    for (KELDEVM_SCHED_STATION *x : s->stations)
        if (x->ready && x->lines && x->remoteTable == table) st = x;
    if (!st) return;
    NTM_CURS *c = st->lines;
    uint32_t at = 0;
    std::vector<const uint8_t *> records;
    // The record size is that of the station's own cursor, as the records come in the table's
    // format and not as playout lines.
    if (!KELDEVM_KELDTV_CHANGES_PARSE(data, size, c->desc.d.recordSize, &at, &records)) {
        _KELDEVM_SCHED_LOG("[SCHED] Station control update dropped", st->name, -1);
        return;
    }
    _KELDEVM_SCHED_LOG("[SCHED] Station control update", st->name, int32_t(records.size()));
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (records.empty() || !NTM_CURS_SELECTION_CREATE(c, uint32_t(records.size()), 0)) return;
    // The raw records are copied into the selection so that lineOf can convert them with the
    // cursor's field layout.
    for (size_t i = 0; i < records.size(); i++)
        std::memcpy(_NTM_CURS_RECORD_AT(c, 1, uint32_t(i)), records[i], c->desc.d.recordSize);
    const uint32_t stationCookie = st->recordId;
    for (uint32_t i = 0; i < records.size(); i++) {
        KELDEVM_KELDTV_LINE l{};
        KELDEVM_KELDTV_TAG_IDS ids{};
        if (!lineOf(c, i, 1, l) || KELDEVM_KELDTV_TAG_PARSE(l.data() + KELDEVM_KELDTV_TAG, &ids) != 1 ||
            KELDEVM_KELDTV_U16(l, KELDEVM_KELDTV_MEDIA) != 1)
            continue;
        // Walks a copy of the block list, since reporting a status reaches the playlist and may
        // change the list itself.
        for (KELDEVM_SCHED_BLOCK *b : std::vector<KELDEVM_SCHED_BLOCK *>(s->blocks)) {
            if (b->playlistId != ids.playlist) continue;
            for (KELDEVM_SCHED_ENTRY *e : b->entries)
                if (e->station == st) _KELDEVM_SCHED_SRV_CNTR_EVENT(st, b, l.data());
        }
        // Reporting a status can also remove the station. It is looked up by the record id saved
        // before the loop, and when it is missing the function returns without touching its cursor
        // again.
        if (std::none_of(s->stations.begin(), s->stations.end(),
                         [&](const KELDEVM_SCHED_STATION *x) { return x->recordId == stationCookie; }))
            return;
    }
    NTM_CURS_DATA_DISPOSE(c, 1);
}

}  // namespace

// Holds back the next schedule until both earlier messages are answered, so that a merge starts
// from a running order that includes the last one's results.
int32_t _KELDEVM_SCHED_KELDTV_READY(const KELDEVM_SCHED_SERVER *s)
{
    return s->client && CLS_CLIENT_IS_ONLINE(s->client) && s->segments && s->segments->mounted && s->segmentLines &&
           s->segmentLines->mounted && !s->updateSent && !s->deletionSent;
}

// Starts the resolution; the rest runs in the cursor hooks, which work on s->resolving, so b must
// be that block when the answer arrives.
void _KELDEVM_SCHED_KELDTV_RESOLVE(KELDEVM_SCHED_BLOCK *b)
{
    if (!querySegment(b->server, b)) resolutionEnds(b);
}

// For a station added while the link is up. Offline there is nothing to do, as clientStatus sends
// all stations when the connection opens.
void _KELDEVM_SCHED_KELDTV_STATION_NEW(KELDEVM_SCHED_STATION *st)
{
    KELDEVM_SCHED_SERVER *s = st->server;
    if (_KELDEVM_SCHED_KIND(s) != KELDEVM_SCHED_KIND_PLAYOUT || !s->client || !CLS_CLIENT_IS_ONLINE(s->client)) return;
    sendStation(s, st);
    send(s, KELDEVM_KELDTV_MSG_NEXT, nullptr, 0);
}

// Closes the running-order cursor. For a playout server ready is reset too, so nothing is applied
// until a new query has been answered.
void _KELDEVM_SCHED_KELDTV_STATION_GONE(KELDEVM_SCHED_STATION *st)
{
    if (st->lines) NTM_CURS_DISPOSE(&st->lines);
    if (_KELDEVM_SCHED_KIND(st->server) == KELDEVM_SCHED_KIND_PLAYOUT) st->ready = 0;
}

// Merges a block's playlist into one station's running order and sends the differences. Returns
// nonzero when at least one message went out, and 0 when the station isn't ready, nothing had to
// change or sending failed.
int32_t _KELDEVM_SCHED_APPLY_KELDTV(KELDEVM_SCHED_BLOCK *b, KELDEVM_SCHED_STATION *st)
{
    KELDEVM_SCHED_SERVER *s = b->server;
    NTM_CURS *c = st->lines;
    if (!c || !st->ready) return 0;
    _KELDEVM_SCHED_LOG("[SCHED] Schedule apply", st->name);
    std::vector<KELDEVM_KELDTV_LINE> order;
    // The running order is copied in the cursor's sorted order; KELDEVM_KELDTV_APPLY depends on
    // it, because a group is formed by lines that stand next to each other.
    for (uint32_t i = 0, n = NTM_CURS_RECORD_COUNT(c, 0); i < n; i++) {
        KELDEVM_KELDTV_LINE l{};
        if (lineOf(c, i, 0, l)) order.push_back(l);
    }
    KELDEVM_KELDTV_MERGE_RESULT r;
    KELDEVM_KELDTV_APPLY(b->playlistId, eventsOf(b), order, [s](uint32_t clip) { return clipNumber(s, clip); }, r);
    int32_t sent = 0;
    if (!r.update.empty()) {
        const std::vector<uint8_t> m = KELDEVM_KELDTV_UPDATE_MESSAGE(st->remoteTable, r.update);
        // The flag takes the result of the send, so a failed one leaves it 0 and doesn't block the
        // link waiting for a reply.
        s->updateSent = s->client && CLS_CLIENT_SEND(s->client, m.data(), KELDEVM_KELDTV_MSG_UPDATE, uint32_t(m.size()));
        sent |= s->updateSent;
    }
    if (!r.deletions.empty()) {
        const std::vector<uint8_t> m = KELDEVM_KELDTV_DELETE_MESSAGE(st->remoteTable, r.deletions);
        s->deletionSent =
            s->client && CLS_CLIENT_SEND(s->client, m.data(), KELDEVM_KELDTV_MSG_DELETE, uint32_t(m.size()));
        sent |= s->deletionSent;
    }
    return sent;
}
