/*
 * evmflkgs.cpp -- the graphics sequence file of a flatten (".kgs"): when
 * the timeline's graphics are shown, updated and hidden, by time code,
 * with which template and tag values. Names and values are escaped and
 * written as UTF-8, as the declaration says.
 *
 *   <?xml version="1.0" encoding="utf-8" ?>
 *   <SEQUENCE>
 *
 *   	<EVENT TC="HH:MM:SS:FF" ACTION="SHOW" TEMPLATE="name">
 *   		<TAG NAME="tag">"value"</TAG>       (SHOW and UPDATE)
 *   	</EVENT>
 *
 *   </SEQUENCE>
 * with LF line ends. The order of the events is the comm folder's
 * (comm/xmlgseq.h).
 */
#include <cstdio>
#include <cstring>

#include "app/appl.h"
#include "app/imc.h"
#include "comm/xmlgseq.h"
#include "comm/xmlwrite.h"
#include "content/comreq.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/datetext.h"
#include "core/filesio.h"
#include "core/msgqueue.h"
#include "core/pools.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "events/evmflat.h"

namespace {

constexpr uint32_t kCreator = CP_FOURCC("KELD"), kTextType = CP_FOURCC("TEXT");
constexpr uint32_t kFlavour = CP_FOURCC("KGGS"), kTrack = CP_FOURCC("MASK"), kComponent = CP_FOURCC("TICG");
constexpr uint32_t kMaterialFlags = 0x100, kStatusReady = 2;
constexpr uint32_t kGraphicsContainerRequest = 6;   // 'mcom': the graphics container's id

// The length comes from strlen, so the closing zero byte is not written. All three helpers return
// false when the buffer refuses the text, which lets a chain of && stop at the first failure.
bool add(MEM_BUF *b, const char *text) { return MEM_BUF_ADD_MEM(b, text, uint32_t(strlen(text))) != 0; }
bool escaped(MEM_BUF *b, const uint8_t *p) { return XML_WRITE_STRING(b, p, XML_FORM_PSTRING) != 0; }
bool attribute(MEM_BUF *b, const char *name, const uint8_t *value)
{
    return add(b, " ") && add(b, name) && add(b, "=\"") && escaped(b, value) && add(b, "\"");
}

// Day in the upper 32 bits, then one byte each for hours, minutes, seconds and frames, so that
// comparing two keys as integers compares the times. Day 1, 02:03:04:05 gives 0x0000000102030405.
int64_t key(const CPT &t)
{
    return (int64_t(t.day) << 32) | (uint32_t(t.hours) << 24) | (uint32_t(t.minutes) << 16) |
           (uint32_t(t.seconds) << 8) | t.frames;
}

// A false result can leave half an element in the buffer, so the caller has to give up the whole
// text.
bool event(MEM_BUF *b, const KELDEVM_GS_EVENT &e, uint8_t action)
{
    uint8_t tc[32];
    // The format is a length-prefixed string: 0x0B counts the 11 characters of the pattern.
    CPT_TO_FORMAT_STRING(&e.time, reinterpret_cast<const uint8_t *>("\x0B" "HH:MM:SS:FF"), tc);
    uint8_t actionText[16];
    STR_C2P(XML_GSEQ_ACTION_TEXT(action), actionText);
    bool ok = add(b, "\t<EVENT") && attribute(b, "TC", tc) && attribute(b, "ACTION", actionText) &&
              attribute(b, "TEMPLATE", e.data) && add(b, ">\n");
    // A hide names just its time and template; the tag records in its block are left alone.
    if (action != XML_GSEQ_HIDE) {
        uint32_t count = 0;
        // The blocks were checked when the events were collected.
        memcpy(&count, e.data + KELDEVM_GS_COUNT_AT, 4);
        for (uint32_t i = 0; ok && i < count; i++) {
            // Tags are records of fixed size behind the count; name and value are length-prefixed
            // strings at fixed places within each.
            const uint8_t *tag = e.data + KELDEVM_GS_TAGS_AT + i * KELDEVM_GS_TAG_SIZE;
            ok = add(b, "\t\t<TAG") && attribute(b, "NAME", tag + KELDEVM_GS_TAG_NAME_AT) && add(b, ">\"") &&
                 escaped(b, tag + KELDEVM_GS_TAG_VALUE_AT) && add(b, "\"</TAG>\n");
        }
    }
    return ok && add(b, "\t</EVENT>\n\n");
}

}  // namespace

// Checks a block before its tags are read and hands out their count in this machine's byte order.
// On failure *count is 0.
int32_t KELDEVM_GS_TAG_COUNT(const uint8_t *data, uint32_t size, uint32_t *count)
{
    if (count) *count = 0;
    // A null block, one that ends before the tags and a template name over 143 characters are all
    // refused here.
    if (!data || size < KELDEVM_GS_TAGS_AT || data[0] > 143) {
        _KELDEVM_TL_FLATTEN_LOG("Graphics data too short", nullptr, -1);
        return 0;
    }
    uint32_t n = 0;
    memcpy(&n, data + KELDEVM_GS_COUNT_AT, 4);
    // A count above 65535 is taken to be in the other byte order: 3 written that way reads as
    // 0x03000000 and is swapped back to 3.
    if (n > 0xFFFF) n = __builtin_bswap32(n);
    // Dividing the room avoids the overflow that multiplying a huge n could bring; the size check
    // above keeps the subtraction from wrapping.
    if (n > (size - KELDEVM_GS_TAGS_AT) / KELDEVM_GS_TAG_SIZE) {
        char info[64];
        snprintf(info, sizeof info, "%u tags in %u bytes", n, size);
        _KELDEVM_TL_FLATTEN_LOG("Graphics data holds fewer tags than it counts", info, -1);
        return 0;
    }
    if (count) *count = n;
    return 1;
}

// With no events the result is still a complete, empty sequence. *last is set just when at least
// one step is written.
int32_t KELDEVM_GS_TEXT(KELDEVM_GS_EVENT *events, uint16_t count, MEM_BUF *out, CPT *last)
{
    if (!out || (count && !events)) return 0;
    std::vector<XML_GSEQ_POINT> points;
    for (uint16_t i = 0; i < count; i++)
        if (!events[i].done && events[i].data)
            points.push_back({key(events[i].time), events[i].hide, i, events[i].data});
    // The steps index points as the call leaves it, so the list must not change before the loop
    // below is through.
    const std::vector<XML_GSEQ_STEP> steps = XML_GSEQ_ORDER(&points);
    if (!add(out, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<SEQUENCE>\n\n")) return 0;
    for (const XML_GSEQ_STEP &s : steps) {
        KELDEVM_GS_EVENT &e = events[points[s.point].entry];
        if (!event(out, e, s.action)) return 0;
        e.done = 1;
        if (last) *last = e.time;
    }
    // Events that led to no step are marked too, so a second call over the same array writes none
    // of them again.
    for (uint16_t i = 0; i < count; i++) events[i].done = 1;
    return add(out, "</SEQUENCE>\n") ? 1 : 0;
}

// Nonzero means failure here, the reverse of KELDEVM_GS_TEXT; without events there is nothing to
// do and the result is 0.
int32_t _KELDEVM_TL_FLATTEN_DO_GS_SEQ(KELDEVM_FLATTENER *f, uint16_t count, KELDEVM_GS_EVENT *events)
{
    if (!f || !events || !count) return 0;
    if (!f->graphicsContainer) return 1;
    MEM_BUF *b = MEM_BUF_NEW(16384, 16384);
    CPT last{};
    const bool text = b && KELDEVM_GS_TEXT(events, count, b, &last);
    if (!text) {
        MEM_BUF_DISPOSE(&b);
        return 1;
    }
    // The movie's name without its last four characters, and ".kgs".
    uint8_t name[64] = {};
    STR_COPY_MAX(name, f->movieName, 59);
    // "movie.mov" becomes "movie" and then "movie.kgs"; a name of four characters or fewer leaves
    // just ".kgs".
    name[0] = name[0] > 4 ? uint8_t(name[0] - 4) : 0;
    STR_ADD(name, reinterpret_cast<const uint8_t *>("\x04" ".kgs"));
    CP_FSSPEC spec{};
    bool written = false;
    if (KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&f->graphicsInfo, name, &spec, nullptr, 0)) {
        FT_FILEREF *ref = nullptr;
        if (FT_W_OPEN_EXTENDED(&spec, kCreator, kTextType, &ref, 0, 0) && ref) {
            const uint32_t n = MEM_BUF_GET_DATASIZE(b);
            written = FT_W_WRITEOBJ(ref, n, MEM_BUF_GET_DATA(b)) && FT_W_SET_EOF(ref, n);
            // The close stands first in the condition so that it runs after a failed write as
            // well; a failed close also counts as not written.
            written = FT_W_CLOSE_EXTENDED(&ref) && written;
        }
    }
    MEM_BUF_DISPOSE(&b);
    // The material names the file only when it is there.
    if (!written) return 1;
    KELD_MATERIAL_SPEC m{};
    m.kind = KELD_MATERIAL_KIND_FILE;
    m.materialFlags = kMaterialFlags;
    STR_COPY_MAX(m.name, name, 63);
    STR_COPY_MAX(m.fileName, name, 63);
    m.containerId = f->graphicsContainer;
    m.flavor = kFlavour;
    m.track = kTrack;
    m.component = kComponent;
    m.status = kStatusReady;
    // The last event's own frame is included: frame 250 gives a duration of 251.
    const SMPTERec tc = CPT_TC(&last);
    CPD_MAKE_FROM_FRAMES(&m.duration, SMPTE_TIME2FRAMES(&tc) + 1);
    memcpy(&m.trim[1], &last, 4);   // the trim's second time code
    KELDCOM_ADD_MATERIAL(f->clipId, 0, 1, &m, nullptr, nullptr, nullptr);
    return 0;
}

void _KELDEVM_TL_FLATTEN_DO_GS_IMCM_REPLY_HOOK(uint32_t code, void *data, uint32_t size, uintptr_t refcon,
                                               int32_t foreignOrder, int32_t)
{
    // The reference is the flattener's id, not its address, so a reply that comes after its end
    // finds nothing and is dropped.
    KELDEVM_FLATTENER *f = KELDEVM_TL_FLATTEN_FIND(uint32_t(refcon));
    if (!f || code != kGraphicsContainerRequest || !data || size < 4) return;
    uint32_t id = 0;
    memcpy(&id, data, 4);
    if (foreignOrder) id = __builtin_bswap32(id);
    f->graphicsContainer = id;
    if (!KELDCOM_RESOLVE_CONTAINER(0, id, &f->graphicsInfo))
        _KELDEVM_TL_FLATTEN_LOG("Graphics container not resolved", nullptr, -1);
}
