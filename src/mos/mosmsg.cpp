/*
 * mosmsg.cpp -- newsroom messages: envelope, dispatcher, running-order
 * handlers and builders (mosmsg.h).
 *
 * Every handler reads the message element's children in the order the
 * protocol gives; a missing or malformed part is logged on the connection
 * and answered as each handler says (or not at all, leaving the NCS to its
 * own time-out).
 */
#include "mos/mosmsg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/xmlparse.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "mos/mosdrv.h"
#include "mos/mosobj.h"
#include "mos/mosro.h"
#include "mos/moswindows.h"
#include "mos/moswire.h"

namespace {

// Status texts that more than one handler logs or answers with. The ones beginning with blank
// lines go to the log only, and the plain ones travel as the roStatus of an roAck.
const char kOK[] = "OK";
const char kUnknown[] = "Unknown error";
const char kRoNotFound[] = "Running order not found";
const char kStoryNotFound[] = "Story not found";
const char kParseFailed[] = "Could not parse message";
const char kExtensionsOff[] = "\r\n\r\nERROR: Octopus MOS extensions not active";
const char kRoIdMissing[] = "\r\n\r\nERROR: Could not parse message (expected <roID> or no data in element)";
const char kStoryIdMissing[] = "\r\n\r\nERROR: Could not parse message (expected <storyID> or no data in element)";
const char kItemIdMissing[] = "\r\n\r\nERROR: Could not parse message (expected <itemID> or no data in element)";

// Stories and items are chained through an embedded link whose next pointer is untyped here. The
// cast assumes that a story's successor is a story and an item's an item, so it must not be used
// across lists of different types.
template <class T> T *next(const T *node) { return reinterpret_cast<T *>(node->link.next); }

MOS_SETTINGS &settings() { return gMOS->settings; }

// Element names are length-prefixed: name[0] holds the length and the characters start at name +
// 1. A null node gives false, so callers need no test of their own.
bool startsWith(const XML_NODE *n, const char *prefix)
{
    const size_t k = strlen(prefix);
    return n && n->data.name[0] >= k && memcmp(n->data.name + 1, prefix, k) == 0;
}

// The result may refer to the caller's u, so u has to stay alive for as long as the returned
// pointer is used.
const MOS_UTC *utc(MOS_UTC *u) { return _MOS_PREFS_UTC_ENABLED(u); }

// An "octext_" element: accepted only with the extensions on.
bool extensionAllowed(MOS_CONNECTION *c, const XML_NODE *n)
{
    // Any name without the prefix passes whatever the setting is, which is why callers can run
    // this on each child before they look at what it is.
    if (!startsWith(n, "octext_") || settings().extensions) return true;
    _MOS_MSG_LOG(c, kExtensionsOff);
    return false;
}

// Sends a complete roAck over the connection. The status must not be null, since its length is
// taken with strlen; an empty string is allowed and gives an empty roStatus.
void ack(MOS_CONNECTION *c, const uint8_t *roID, const char *status)
{
    std::string text;
    _MOS_XML_CREATE_RO_ACK(c, roID, status, text);
    _MOS_MSG_REPLY(c, text, 0);
}

// The hook's status, or "Unknown error" when it left it empty.
const char *statusOr(const uint8_t *status, std::string &keep)
{
    // The hook's status is a length-prefixed string. It is copied into the caller's keep because
    // the returned pointer may point into it: keep must outlive the use and stay unchanged until
    // then.
    keep.assign(reinterpret_cast<const char *>(status + 1), status[0]);
    return keep.empty() ? kUnknown : keep.c_str();
}

// Notes on the connection which reply is outstanding before the hook runs, and returns the ID that
// is handed to the hook. There is one slot per connection, so a second call overwrites the first.
// The caller clears pendingReplyId again once the answer turns out not to be postponed.
uint32_t pending(MOS_CONNECTION *c, uint32_t kind, const uint8_t *roID)
{
    c->pendingReplyId = _MOS_REPLY_GET_ID();
    c->pendingKind = kind;
    _MOS_STR_FIELD(c->pendingRoID, roID, MOS_ID_MAX);
    return c->pendingReplyId;
}

// Passes the two pointers to the application's hook as plain integers. Callers mostly hand over
// addresses of locals such as the status buffer, which are gone once the handler returns.
int32_t hook(MOS_CONNECTION *c, uint32_t code, const void *a, const void *b = nullptr, uintptr_t c3 = 0)
{
    return _MOS_CALL_HOOK(gMOS, c, code, reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b), c3);
}

// The first child "roID" with data into roID; logged when missing.
XML_NODE *readRoID(MOS_CONNECTION *c, XML_NODE *message, uint8_t *roID)
{
    // Only the first child element is looked at, so an roID in a later position counts as missing.
    // The element itself is returned so that the caller can go on with the siblings after it. No
    // answer is sent on failure, as there is no ID to put into one.
    XML_NODE *n = _MOS_EL_FIRST(message);
    if (!_MOS_EL_IS(n, "roID") || !_MOS_EL_DATA(n)) {
        _MOS_MSG_LOG(c, kRoIdMissing);
        return nullptr;
    }
    _MOS_EL_TAKE(roID, _MOS_EL_DATA(n), MOS_ID_MAX);
    return n;
}

// Logs and answers by itself when the order is unknown, so a caller that gets null must simply
// return; a second ack would answer the same message twice.
MOS_RUNNING_ORDER *findRo(MOS_CONNECTION *c, const uint8_t *roID, const char *answer = kRoNotFound)
{
    MOS_RUNNING_ORDER *ro = MOS_RO_FIND_BY_ID(roID);
    if (!ro) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Running order not found");
        ack(c, roID, answer);
    }
    return ro;
}

// Converts with the UTC preference applied. A failure is logged here but not answered: the false
// travels up through parseRo to the handler, which picks the answer.
bool readTime(MOS_CONNECTION *c, const char *data, CPT *time)
{
    MOS_UTC u;
    if (_MOS_TOOLS_STRING_TO_CPT(data, utc(&u), time)) return true;
    _MOS_MSG_LOG(c, "\r\n\r\nINTERNAL ERROR: Could not convert timestring to internal time/date");
    return false;
}

// "HH:MM:SS" as a duration; false when the text is not of that form.
bool readDuration(const char *data, CPD *duration)
{
    static const char kForm[] = "99:99:99";
    // The first character that does not fit ends the check, and the terminating zero fits neither
    // a digit nor a colon, so a short text is not read past its end. "12:3" fails at index 4.
    // Characters after the eighth are not looked at.
    for (int i = 0; i < 8; i++) {
        const char b = data[i];
        if (kForm[i] == '9' ? (b < '0' || b > '9') : b != ':') return false;
    }
    uint8_t code[16];
    char buf[16];
    // The SMPTE conversion wants a frame part as well, so ":00" is added: "01:02:03" becomes
    // "01:02:03:00", 11 characters plus the zero in a buffer of 16. The duration is written only
    // after the conversion succeeded, so a failure leaves the old value in place.
    snprintf(buf, sizeof buf, "%.8s:00", data);
    STR_C2P(buf, code);
    SMPTERec t{};
    if (!SMPTE_STRING2TIME(&t, code)) return false;
    *duration = {};
    duration->hours = t.hours;
    duration->minutes = t.minutes;
    duration->seconds = t.seconds;
    duration->frameCount = SMPTE_TIME2FRAMES(&t);
    return true;
}

// Without data both values keep what they had, so an empty trigger element changes nothing.
void readTrigger(const char *data, uint32_t *kind, int32_t *value)
{
    if (data) _MOS_TOOLS_STRING_TO_TRIGGER_DATA(data, kind, value);
}

// A null first argument compares unequal, which lets callers pass the result of _MOS_EL_DATA
// directly.
bool ciEquals(const char *a, const char *b) { return a && strcasecmp(a, b) == 0; }

// The "octext_elemType" child of a sub-item is "insclip".
bool isInsertClip(const XML_NODE *subItem)
{
    // All children are searched, so the type may stand anywhere in the sub-item, and a type
    // element with another value does not end the search.
    for (XML_NODE *n = _MOS_EL_FIRST(subItem); n; n = _MOS_EL_NEXT(n))
        if (_MOS_EL_IS(n, "octext_elemType") && ciEquals(_MOS_EL_DATA(n), "insclip")) return true;
    return false;
}

// Returns the first match among the direct children, not deeper ones. A null parent gives null,
// because _MOS_EL_FIRST passes null through.
XML_NODE *childNamed(const XML_NODE *parent, const char *name)
{
    for (XML_NODE *n = _MOS_EL_FIRST(parent); n; n = _MOS_EL_NEXT(n))
        if (_MOS_EL_IS(n, name)) return n;
    return nullptr;
}

// Reads one sub-item: itemID has to come first, the other elements may follow in any order and
// unknown ones are skipped. False means the whole message is to be given up.
bool parseSubItem(MOS_CONNECTION *c, XML_NODE *subEl, MOS_ITEM *item)
{
    XML_NODE *id = _MOS_EL_FIRST(subEl);
    if (!_MOS_EL_IS(id, "itemID") || !_MOS_EL_DATA(id)) {
        _MOS_MSG_LOG(c, kItemIdMissing);
        return false;
    }
    // The sub-item is attached to the item before the rest is read, so a later failure leaves it
    // there partly filled. The handler at the top decides what happens to the running order that
    // holds it.
    MOS_ITEM *sub = _MOS_RO_ITEM_SUB_ITEM_ADD(item);
    if (!sub) {
        _MOS_MSG_LOG(c, "\r\n\r\nINTERNAL ERROR: Could not allocate memory for subItem");
        return false;
    }
    _MOS_EL_TAKE(sub->itemID, _MOS_EL_DATA(id), MOS_ID_MAX);
    for (XML_NODE *n = _MOS_EL_NEXT(id); n; n = _MOS_EL_NEXT(n)) {
        const char *d = _MOS_EL_DATA(n);
        // This test comes before the one for missing data so that the extension setting is
        // enforced for an empty element too; with extensions on, an empty element gives an empty
        // type.
        if (_MOS_EL_IS(n, "octext_elemType")) {
            if (!extensionAllowed(c, n)) return false;
            _MOS_EL_TAKE(sub->elementType, d, MOS_LABEL_MAX);
        } else if (!d) {
            continue;
        } else if (_MOS_EL_IS(n, "itemSlug")) {
            _MOS_EL_TAKE(sub->itemSlug, d, MOS_ID_MAX);
        } else if (_MOS_EL_IS(n, "objID")) {
            _MOS_EL_TAKE(sub->objID, d, MOS_ID_MAX);
        } else if (_MOS_EL_IS(n, "itemChannel")) {
            _MOS_EL_TAKE(sub->itemChannel, d, MOS_ID_MAX);
        } else if (_MOS_EL_IS(n, "itemEdStart")) {
            // atoi gives 0 for text that does not begin with a number, so such a value is taken as
            // 0 and does not fail the message.
            sub->edStart = atoi(d);
        } else if (_MOS_EL_IS(n, "itemEdDur")) {
            sub->edDur = atoi(d);
        } else if (_MOS_EL_IS(n, "itemTrigger")) {
            readTrigger(d, &sub->triggerKind, &sub->triggerValue);
        } else if (_MOS_EL_IS(n, "octext_superTemplId")) {
            _MOS_EL_TAKE(sub->superTemplateId, d, MOS_ID_MAX);
        } else if (_MOS_EL_IS(n, "octext_superLine")) {
            // Each such element adds one more line to the sub-item. 255 is the longest text a
            // one-byte length can describe, hence the buffer of 256.
            uint8_t line[256];
            _MOS_EL_TAKE(line, d, 255);
            _MOS_RO_SUB_ITEM_SUPER_LINE_ADD(sub, line);
        }
    }
    return true;
}

// Reads an item whose itemID the caller has already checked. The head has a fixed order: optional
// itemSlug, optional label, then objID and mosID, both of which must be present. Only the elements
// after mosID may come in any order.
bool parseItem(MOS_CONNECTION *c, XML_NODE *id, MOS_ITEM *item)
{
    _MOS_EL_TAKE(item->itemID, _MOS_EL_DATA(id), MOS_ID_MAX);
    XML_NODE *n = _MOS_EL_NEXT(id);
    if (!n) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Could not parse message (unexpected end of message)");
        return false;
    }
    if (_MOS_EL_IS(n, "itemSlug")) {
        _MOS_EL_TAKE(item->itemSlug, _MOS_EL_DATA(n), MOS_ID_MAX);
        n = _MOS_EL_NEXT(n);
    }
    // With extensions off a label is not stepped over here. It then stands where objID is
    // expected, and the item is rejected by the next check.
    if (settings().extensions && _MOS_EL_IS(n, "octext_elemLabel")) {
        _MOS_EL_TAKE(item->elementLabel, _MOS_EL_DATA(n), MOS_LABEL_MAX);
        n = _MOS_EL_NEXT(n);
    }
    // This setting excuses missing content, not a missing element: objID and mosID must still be
    // there, and _MOS_EL_TAKE stores an empty string for them.
    const bool emptyOk = settings().emptyObjIds != 0;
    if (!_MOS_EL_IS(n, "objID")) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Could not parse message (expected <objID>)");
        return false;
    }
    if (!_MOS_EL_DATA(n) && !emptyOk) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Could not parse message (no data in element <objID>)");
        return false;
    }
    _MOS_EL_TAKE(item->objID, _MOS_EL_DATA(n), MOS_ID_MAX);
    n = _MOS_EL_NEXT(n);
    if (!_MOS_EL_IS(n, "mosID")) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Could not parse message (expected <mosID>)");
        return false;
    }
    if (!_MOS_EL_DATA(n) && !emptyOk) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Could not parse message (no data in element <mosID>)");
        return false;
    }
    _MOS_EL_TAKE(item->mosID, _MOS_EL_DATA(n), MOS_ID_MAX);
    for (n = _MOS_EL_NEXT(n); n; n = _MOS_EL_NEXT(n)) {
        const char *d = _MOS_EL_DATA(n);
        // The type and sub-item tests precede the skip of elements without data. A subItem carries
        // child elements and not necessarily text of its own, so the skip would drop it unread.
        if (_MOS_EL_IS(n, "octext_elemType")) {
            if (!extensionAllowed(c, n)) return false;
            _MOS_EL_TAKE(item->elementType, d, MOS_LABEL_MAX);
        } else if (_MOS_EL_IS(n, "subItem")) {
            // With sub-items switched off one subItem is enough to fail the item, and with it the
            // story, unlike unknown elements, which are passed over.
            if (!settings().subItems) {
                _MOS_MSG_LOG(c, "\r\n\r\nERROR: subItems not active");
                return false;
            }
            if (!parseSubItem(c, n, item)) return false;
        } else if (!d) {
            continue;
        } else if (_MOS_EL_IS(n, "itemChannel")) {
            _MOS_EL_TAKE(item->itemChannel, d, MOS_ID_MAX);
        } else if (_MOS_EL_IS(n, "itemEdStart")) {
            item->edStart = atoi(d);
        } else if (_MOS_EL_IS(n, "itemEdDur")) {
            item->edDur = atoi(d);
        } else if (_MOS_EL_IS(n, "itemTrigger")) {
            readTrigger(d, &item->triggerKind, &item->triggerValue);
        }
    }
    return true;
}

// Every inserted-clip sub-item of the item becomes an item of the story.
bool parseTraffic(MOS_CONNECTION *c, MOS_STORY *story, XML_NODE *itemEl)
{
    for (XML_NODE *sub = _MOS_EL_FIRST(itemEl); sub; sub = _MOS_EL_NEXT(sub)) {
        // Everything but inserted-clip sub-items is ignored, including the enclosing item's own
        // itemID, slug and object.
        if (!_MOS_EL_IS(sub, "subItem") || !isInsertClip(sub)) continue;
        XML_NODE *id = childNamed(sub, "itemID");
        // childNamed may return null, and _MOS_EL_DATA accepts that, so a missing and an empty
        // itemID take the same path.
        if (!_MOS_EL_DATA(id)) {
            _MOS_MSG_LOG(c, kItemIdMissing);
            return false;
        }
        MOS_ITEM *item = _MOS_RO_STORY_ITEM_ADD(story);
        if (!item) {
            _MOS_MSG_LOG(c, "\r\n\r\nINTERNAL ERROR: Could not allocate memory for traffic item");
            return false;
        }
        _MOS_EL_TAKE(item->itemID, _MOS_EL_DATA(id), MOS_ID_MAX);
        // The type is set to the fixed text instead of the received one, so that upper or lower
        // case in the message makes no difference afterwards.
        STR_C2P("insclip", item->elementType);
        // Slug and external ID are optional: a child that is absent comes through as null data and
        // is stored as an empty string.
        _MOS_EL_TAKE(item->itemSlug, _MOS_EL_DATA(childNamed(sub, "itemSlug")), MOS_ID_MAX);
        _MOS_EL_TAKE(item->insertClipId, _MOS_EL_DATA(childNamed(sub, "octext_insclipExtID")), MOS_LABEL_MAX);
    }
    return true;
}

// Fills a story from the siblings after its storyID, which the caller has checked. The order of
// those elements is free. Items are appended in the order in which they arrive.
bool parseStory(MOS_CONNECTION *c, XML_NODE *id, MOS_STORY *story)
{
    _MOS_EL_TAKE(story->storyID, _MOS_EL_DATA(id), MOS_ID_MAX);
    for (XML_NODE *n = _MOS_EL_NEXT(id); n; n = _MOS_EL_NEXT(n)) {
        // Checked ahead of the names, so with extensions off any octext_ child rejects the story,
        // even one that would not be used below.
        if (!extensionAllowed(c, n)) return false;
        const char *d = _MOS_EL_DATA(n);
        if (_MOS_EL_IS(n, "item")) {
            XML_NODE *itemId = _MOS_EL_FIRST(n);
            if (!_MOS_EL_IS(itemId, "itemID") || !_MOS_EL_DATA(itemId)) {
                _MOS_MSG_LOG(c, kItemIdMissing);
                return false;
            }
            if (settings().extensions && settings().subItems) {
                bool traffic = false;
                // One inserted-clip sub-item makes the whole item a traffic item. The scan stops
                // at the first one found.
                for (XML_NODE *s = _MOS_EL_FIRST(n); s && !traffic; s = _MOS_EL_NEXT(s))
                    traffic = _MOS_EL_IS(s, "subItem") && isInsertClip(s);
                if (traffic) {
                    // A traffic item is not stored itself: with two inserted clips inside, the
                    // story gains two items, one for each clip, and the enclosing one is dropped.
                    if (!parseTraffic(c, story, n)) return false;
                    continue;
                }
            }
            MOS_ITEM *item = _MOS_RO_STORY_ITEM_ADD(story);
            if (!item) {
                _MOS_MSG_LOG(c, "\r\n\r\nINTERNAL ERROR: Could not allocate memory for item");
                return false;
            }
            if (!parseItem(c, itemId, item)) return false;
        } else if (_MOS_EL_IS(n, "mosExternalMetadata")) {
            // The name does not begin with octext_, so extensionAllowed lets it pass. With
            // extensions off it is therefore skipped without failing the story.
            if (!settings().extensions) continue;
            // Walks down mosPayload, octext_payloadStoryExtra, pq and objID. If a level is missing
            // p becomes null and stays null, and the story keeps its committedObjID.
            XML_NODE *p = childNamed(n, "mosPayload");
            p = p ? childNamed(p, "octext_payloadStoryExtra") : nullptr;
            p = p ? childNamed(p, "pq") : nullptr;
            p = p ? childNamed(p, "objID") : nullptr;
            if (p) _MOS_EL_TAKE(story->committedObjID, _MOS_EL_DATA(p), MOS_ID_MAX);
        } else if (!d) {
            continue;
        } else if (_MOS_EL_IS(n, "storySlug")) {
            _MOS_EL_TAKE(story->storySlug, d, MOS_ID_MAX);
        } else if (_MOS_EL_IS(n, "storyNum")) {
            _MOS_EL_TAKE(story->storyNumber, d, MOS_ID_MAX);
        } else if (_MOS_EL_IS(n, "octext_storyEdDur")) {
            story->plannedDuration = atoi(d);
        } else if (_MOS_EL_IS(n, "octext_storySkipped")) {
            // Any number other than 0 marks the story as skipped; text that is not a number counts
            // as 0.
            story->skipped = atoi(d) != 0;
        } else if (_MOS_EL_IS(n, "octext_storyType")) {
            story->storyType = atoi(d);
        }
    }
    return true;
}

// A new story (before `before`, null: at the end) read from a "story"
// element; null after logging when it fails. *status says why.
MOS_STORY *addStory(MOS_CONNECTION *c, MOS_RUNNING_ORDER *ro, XML_NODE *storyEl, MOS_STORY *before,
                    const char **status)
{
    XML_NODE *id = _MOS_EL_FIRST(storyEl);
    if (!_MOS_EL_IS(id, "storyID") || !_MOS_EL_DATA(id)) {
        _MOS_MSG_LOG(c, kStoryIdMissing);
        *status = kParseFailed;
        return nullptr;
    }
    // The story joins the list before its content is read, because parseStory writes straight into
    // it. After a failure in parseStory the caller still finds it in the running order, although
    // it gets null here.
    MOS_STORY *s = _MOS_RO_STORY_ADD(ro, before);
    if (!s) {
        _MOS_MSG_LOG(c, "\r\n\r\nINTERNAL ERROR: Could not allocate memory for story");
        *status = "Memory error";
        return nullptr;
    }
    if (!parseStory(c, id, s)) {
        *status = kParseFailed;
        return nullptr;   // stays: the caller decides
    }
    return s;
}

// Running-order fields and stories after the roID element.
bool parseRo(MOS_CONNECTION *c, XML_NODE *roIdEl, MOS_RUNNING_ORDER *ro)
{
    // roSlug must be the very next element after roID and must have data; the others may follow in
    // any order.
    XML_NODE *n = _MOS_EL_NEXT(roIdEl);
    if (!_MOS_EL_IS(n, "roSlug") || !_MOS_EL_DATA(n)) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Could not parse message (expected <roSlug> or no data in element)");
        return false;
    }
    // Fields are written into the running order as they are read, so a failure further on leaves
    // the earlier ones changed. Handlers that must not keep such a state dispose of the order when
    // this returns false.
    _MOS_EL_TAKE(ro->desc.roSlug, _MOS_EL_DATA(n), MOS_ID_MAX);
    for (n = _MOS_EL_NEXT(n); n; n = _MOS_EL_NEXT(n)) {
        if (!extensionAllowed(c, n)) return false;
        const char *d = _MOS_EL_DATA(n);
        if (_MOS_EL_IS(n, "story")) {
            const char *status = nullptr;
            // A null position appends, so stories end up in message order. The status text is not
            // passed on, since the calling handlers answer with a text of their own.
            if (!addStory(c, ro, n, nullptr, &status)) return false;
        } else if (_MOS_EL_IS(n, "octext_roPlanStart")) {
            // An empty planned start is accepted and ignored, but one with text that cannot be
            // converted fails the message.
            if (d && !readTime(c, d, &ro->desc.planStart)) return false;
        } else if (!d) {
            continue;
        } else if (_MOS_EL_IS(n, "roChannel")) {
            _MOS_EL_TAKE(ro->desc.roChannel, d, MOS_ID_MAX);
        } else if (_MOS_EL_IS(n, "roEdStart")) {
            if (!readTime(c, d, &ro->desc.roEdStart)) return false;
        } else if (_MOS_EL_IS(n, "roEdDur")) {
            if (!readDuration(d, &ro->desc.roEdDur)) {
                _MOS_MSG_LOG(c, "\r\n\r\nERROR: <roEdDur> has invalid data");
                return false;
            }
        } else if (_MOS_EL_IS(n, "roTrigger")) {
            readTrigger(d, &ro->desc.triggerKind, &ro->desc.triggerValue);
        }
    }
    return true;
}

// The story a "storyID" element names. 1 found; 0 after answering.
int32_t getStory(MOS_CONNECTION *c, XML_NODE *n, MOS_RUNNING_ORDER *ro, const uint8_t *roID, MOS_STORY **story)
{
    if (!_MOS_EL_IS(n, "storyID") || !_MOS_EL_DATA(n)) {
        _MOS_MSG_LOG(c, kStoryIdMissing);
        // Here the roAck goes out with an empty roStatus; the cause is only in the log.
        ack(c, roID, "");
        return 0;
    }
    uint8_t id[MOS_ID_MAX + 1];
    // The ID is turned into the length-prefixed form the lookup takes, cut at MOS_ID_MAX in the
    // same way as when the story was stored, so long IDs still match.
    _MOS_EL_TAKE(id, _MOS_EL_DATA(n), MOS_ID_MAX);
    *story = MOS_RO_STORY_FIND_BY_ID(ro, id);
    if (!*story) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Story not found");
        ack(c, roID, kStoryNotFound);
        return 0;
    }
    return 1;
}

// The answer to a postponable event: 2 logs `done` and answers "OK", 3
// waits for the application, anything else logs `failed` and answers the
// hook's status. The answer code is returned.
int32_t settle(MOS_CONNECTION *c, int32_t answer, const uint8_t *roID, const uint8_t *status, const char *done,
               const char *failed)
{
    // Nothing is logged or sent yet, and pendingReplyId, pendingKind and pendingRoID stay set on
    // the connection for the answer that is still to come.
    if (answer == MOS_ANSWER_LATER) return answer;
    // From here the reply is given at once, so the ID must no longer count as outstanding.
    c->pendingReplyId = 0;
    std::string keep;
    if (answer == MOS_ANSWER_DONE) {
        _MOS_MSG_LOG(c, done);
        ack(c, roID, kOK);
    } else {
        _MOS_MSG_LOG(c, failed);
        ack(c, roID, statusOr(status, keep));
    }
    return answer;
}

// Builds the running order first and asks the application afterwards, so the hook sees the
// complete order with its stories. The order is kept if the answer is done or postponed and is
// disposed of otherwise.
void roCreate(MOS_CONNECTION *c, XML_NODE *m)
{
    uint8_t roID[MOS_ID_MAX + 1];
    XML_NODE *id = readRoID(c, m, roID);
    if (!id) return;
    // An existing order is left untouched; changing one takes roReplace, not a second roCreate.
    if (MOS_RO_FIND_BY_ID(roID)) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: A running order with that ID allready exists");
        ack(c, roID, "A running order with that ID allready exists");
        return;
    }
    MOS_RUNNING_ORDER *ro = _MOS_RO_CREATE(gMOS, c->ncsID);
    if (!ro) {
        _MOS_MSG_LOG(c, "\r\n\r\nINTERNAL ERROR: Could not allocate memory for running order");
        return;
    }
    // The ID is set from the local copy, as parseRo starts with the element after roID and does
    // not store it.
    _MOS_STR_FIELD(ro->desc.roID, roID, MOS_ID_MAX);
    if (!parseRo(c, id, ro)) {
        _MOS_RO_DISPOSE(gMOS, ro);
        ack(c, roID, "Could not parse roCreate message");
        return;
    }
    // Starts out empty, so a hook that refuses without writing a text leads to "Unknown error" in
    // statusOr.
    uint8_t status[MOS_ID_MAX + 1] = {0};
    const uint32_t rid = pending(c, MOS_EV_RO_CREATE, roID);
    const int32_t r = hook(c, MOS_EV_RO_CREATE, ro, status, rid);
    // settle returns the answer it was given, so both halves of the condition test the same value.
    // The roAck is sent before the windows are refreshed or the order is disposed of.
    if (settle(c, r, roID, status, "\r\n\r\nRunning order created", "\r\n\r\nERROR: Could not create running order") ==
            MOS_ANSWER_DONE ||
        r == MOS_ANSWER_LATER)
        MOS_WIND_RO_UPDATE(ro);
    else
        _MOS_RO_DISPOSE(gMOS, ro);
}

// The hook is told the ID and not the order, which still exists while the hook runs and is
// disposed of only afterwards.
void roDelete(MOS_CONNECTION *c, XML_NODE *m)
{
    uint8_t roID[MOS_ID_MAX + 1];
    if (!readRoID(c, m, roID)) return;
    MOS_RUNNING_ORDER *ro = findRo(c, roID);
    if (!ro) return;
    uint8_t status[MOS_ID_MAX + 1] = {0};
    const uint32_t rid = pending(c, MOS_EV_RO_DELETE, roID);
    const int32_t r = hook(c, MOS_EV_RO_DELETE, roID, status, rid);
    settle(c, r, roID, status, "\r\n\r\nRunning order deleted", "\r\n\r\nERROR: Could not delete running order");
    // A postponed answer removes the order as well. The later reply can still name it, because
    // pending copied the ID to the connection.
    if (r == MOS_ANSWER_DONE || r == MOS_ANSWER_LATER) _MOS_RO_DISPOSE(gMOS, ro);
}

// roReplace (emptied first) and roMetadataReplace (fields over the old).
void roReplace(MOS_CONNECTION *c, XML_NODE *m, bool metadata)
{
    uint8_t roID[MOS_ID_MAX + 1];
    XML_NODE *id = readRoID(c, m, roID);
    if (!id) return;
    MOS_RUNNING_ORDER *ro = findRo(c, roID);
    if (!ro) return;
    // The stories must go before parsing, since parseRo appends: without this the new stories
    // would follow the old ones. The order object itself stays the same.
    if (!metadata) _MOS_RO_EMPTY(gMOS, ro);
    if (!parseRo(c, id, ro)) {
        ack(c, roID, metadata ? kUnknown : "Could not parse roReplace message");
        // A full replacement has already lost its old content at this point, so the half-read
        // order is removed. With metadata the order stays, and the windows are refreshed because
        // some fields may have been overwritten.
        if (!metadata) _MOS_RO_DISPOSE(gMOS, ro);
        else MOS_WIND_RO_UPDATE(ro);
        return;
    }
    uint8_t status[MOS_ID_MAX + 1] = {0};
    const uint32_t code = metadata ? MOS_EV_RO_METADATA_REPLACE : MOS_EV_RO_REPLACE;
    const uint32_t rid = pending(c, code, roID);
    const int32_t r = hook(c, code, ro, status, rid);
    if (metadata)
        settle(c, r, roID, status, "\r\n\r\nRunning order meta data replaced",
               "\r\n\r\nERROR: Could not replace running order meta data");
    else
        settle(c, r, roID, status, "\r\n\r\nRunning order replaced", "\r\n\r\nERROR: Could not replace running order");
    // Same rule as after a parse failure: a refused replacement removes the order, while a refused
    // metadata change leaves it in place with the new fields.
    if (!metadata && r != MOS_ANSWER_DONE && r != MOS_ANSWER_LATER) _MOS_RO_DISPOSE(gMOS, ro);
    else MOS_WIND_RO_UPDATE(ro);
}

void roReadyToAir(MOS_CONNECTION *c, XML_NODE *m)
{
    uint8_t roID[MOS_ID_MAX + 1];
    XML_NODE *id = readRoID(c, m, roID);
    if (!id) return;
    MOS_RUNNING_ORDER *ro = findRo(c, roID);
    if (!ro) return;
    XML_NODE *air = _MOS_EL_NEXT(id);
    if (!_MOS_EL_IS(air, "roAir")) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Could not parse message (expected <roAir>)");
        return;
    }
    // Only READY, in upper or lower case, sets the flag; any other text, or none, clears it.
    ro->airReady = ciEquals(_MOS_EL_DATA(air), "READY") ? 1 : 0;
    uint8_t status[MOS_ID_MAX + 1] = {0};
    const uint32_t rid = pending(c, MOS_EV_RO_READY_TO_AIR, roID);
    const int32_t r = hook(c, MOS_EV_RO_READY_TO_AIR, ro, status, rid);
    // The flag was set before the call so that the hook sees the new state. An order the
    // application does not accept must not remain marked ready, so the flag is cleared before the
    // windows are refreshed.
    if (r != MOS_ANSWER_DONE && r != MOS_ANSWER_LATER) ro->airReady = 0;
    settle(c, r, roID, status, "\r\n\r\n<roAirReady> processed", "\r\n\r\nERROR: Could not process <roAirReady> message");
    MOS_WIND_RO_UPDATE(ro);
}

void roReq(MOS_CONNECTION *c, XML_NODE *m)
{
    uint8_t roID[MOS_ID_MAX + 1];
    if (!readRoID(c, m, roID)) return;
    // A temporary order that the hook fills with a description only. Its story list stays empty,
    // so the answer built from it has the running-order fields and no stories.
    MOS_RUNNING_ORDER filled{};
    _MOS_STR_FIELD(filled.desc.roID, roID, MOS_ID_MAX);
    if (hook(c, MOS_EV_RO_REQUEST, roID, &filled.desc) != MOS_ANSWER_DONE) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Running order not found");
        ack(c, roID, "NACK");
        return;
    }
    _MOS_MSG_LOG(c, "\r\n\r\nRunning order found");
    // Looked up after the hook, so that an order the hook itself added is found. A stored order is
    // preferred, as it brings its stories into the answer; the temporary one is used when there is
    // none.
    const MOS_RUNNING_ORDER *ro = MOS_RO_FIND_BY_ID(roID);
    std::string text;
    _MOS_XML_CREATE_RO_LIST(c, ro ? ro : &filled, text);
    _MOS_MSG_REPLY(c, text, 0);
}

// Takes in a running order sent by the NCS, creating it or refilling the one with the same ID. No
// roAck goes out; success and failure are reported to the application through the hook instead.
void roList(MOS_CONNECTION *c, XML_NODE *m)
{
    uint8_t roID[MOS_ID_MAX + 1];
    XML_NODE *id = readRoID(c, m, roID);
    if (!id) return;
    MOS_RUNNING_ORDER *ro = MOS_RO_FIND_BY_ID(roID);
    if (ro) {
        // Emptied rather than recreated, so the same order object is refilled and the old stories
        // do not mix with the new ones.
        _MOS_RO_EMPTY(gMOS, ro);
    } else if (!(ro = _MOS_RO_CREATE(gMOS, c->ncsID))) {
        _MOS_MSG_LOG(c, "\r\n\r\nINTERNAL ERROR: Could not allocate memory for running order");
        hook(c, MOS_EV_RO_REQUEST_FAILED, roID);
        return;
    }
    _MOS_STR_FIELD(ro->desc.roID, roID, MOS_ID_MAX);
    if (!parseRo(c, id, ro)) {
        _MOS_RO_DISPOSE(gMOS, ro);
        hook(c, MOS_EV_RO_REQUEST_FAILED, roID);
        return;
    }
    _MOS_MSG_LOG(c, "\r\n\r\n<roList> processed");
    hook(c, MOS_EV_RO_LIST, ro);
    MOS_WIND_RO_UPDATE(ro);
}

// One field of a running-order description of roListAll; false when the
// element is not one.
bool describe(XML_NODE *n, MOS_RO_DESC *desc)
{
    const char *d = _MOS_EL_DATA(n);
    // Slug and channel become empty when the element has no data, while the start, duration and
    // trigger below keep their former value.
    if (_MOS_EL_IS(n, "roSlug")) _MOS_EL_TAKE(desc->roSlug, d, MOS_ID_MAX);
    else if (_MOS_EL_IS(n, "roChannel")) _MOS_EL_TAKE(desc->roChannel, d, MOS_ID_MAX);
    else if (_MOS_EL_IS(n, "roEdStart")) {
        MOS_UTC u;
        // The result is ignored on purpose of the listing: one unreadable time does not stop the
        // other entries, whereas parseRo fails the message for it.
        if (d) _MOS_TOOLS_STRING_TO_CPT(d, utc(&u), &desc->roEdStart);
    } else if (_MOS_EL_IS(n, "roEdDur")) {
        if (d) readDuration(d, &desc->roEdDur);
    } else if (_MOS_EL_IS(n, "roTrigger")) readTrigger(d, &desc->triggerKind, &desc->triggerValue);
    else return false;
    return true;
}

// Accepts two layouts: ro elements that each wrap the fields of one order, or a flat run of fields
// in which each roID begins a new order. Either way the application gets one event per order and
// one closing event.
void roListAll(MOS_CONNECTION *c, XML_NODE *m)
{
    XML_NODE *first = _MOS_EL_FIRST(m);
    if (_MOS_EL_IS(first, "ro")) {
        for (XML_NODE *ro = first; _MOS_EL_IS(ro, "ro"); ro = _MOS_EL_NEXT(ro)) {
            MOS_RO_DESC desc{};
            // Fields inside an ro element may come in any order, so the event is raised only after
            // all children have been read.
            for (XML_NODE *n = _MOS_EL_FIRST(ro); n; n = _MOS_EL_NEXT(n))
                if (_MOS_EL_IS(n, "roID")) _MOS_EL_TAKE(desc.roID, _MOS_EL_DATA(n), MOS_ID_MAX);
                else describe(n, &desc);
            hook(c, MOS_EV_RO_LIST_ALL_ONE, &desc);
        }
    } else if (_MOS_EL_IS(first, "roID")) {
        MOS_RO_DESC desc{};
        bool open = false;
        // In the flat layout an order is complete only when the next one begins. For roID A,
        // roSlug X, roID B, the event for A is raised on reaching B, and the one for B after the
        // loop.
        for (XML_NODE *n = first; n; n = _MOS_EL_NEXT(n)) {
            if (_MOS_EL_IS(n, "roID")) {
                // An roID without data does not begin a new order; fields after it are added to
                // the one still open, if there is one.
                if (!_MOS_EL_DATA(n)) continue;
                if (open) hook(c, MOS_EV_RO_LIST_ALL_ONE, &desc);
                // Cleared for each order, or an order without a channel would show the channel of
                // the one before.
                desc = {};
                _MOS_EL_TAKE(desc.roID, _MOS_EL_DATA(n), MOS_ID_MAX);
                open = true;
            } else if (open) {
                describe(n, &desc);
            }
        }
        // The last order has no successor to trigger its event. The flag is false if no roID had
        // data, and then nothing is reported.
        if (open) hook(c, MOS_EV_RO_LIST_ALL_ONE, &desc);
    }
    // Raised even when the list was empty, so the application can tell that the listing has ended.
    hook(c, MOS_EV_RO_LIST_ALL_END, nullptr);
    _MOS_MSG_LOG(c, "\r\n\r\n<roListAll> processed");
}

// Reads story, item and command in that fixed order. The storyID and itemID elements must be
// present but may be empty, which leaves the pointer null and widens the command to the story or
// the whole order. A missing element ends the handler without an answer.
void roCtrl(MOS_CONNECTION *c, XML_NODE *m)
{
    uint8_t roID[MOS_ID_MAX + 1];
    XML_NODE *id = readRoID(c, m, roID);
    if (!id) return;
    MOS_RUNNING_ORDER *ro = findRo(c, roID);
    if (!ro) return;
    MOS_RO_CONTROL ctrl{};
    ctrl.ro = ro;
    XML_NODE *n = _MOS_EL_NEXT(id);
    if (!_MOS_EL_IS(n, "storyID")) return;
    uint8_t text[MOS_ID_MAX + 1];
    if (const char *d = _MOS_EL_DATA(n)) {
        _MOS_EL_TAKE(text, d, MOS_ID_MAX);
        if (!(ctrl.story = MOS_RO_STORY_FIND_BY_ID(ro, text))) {
            _MOS_MSG_LOG(c, "\r\n\r\nERROR: Story not found in running order");
            ack(c, roID, kStoryNotFound);
            return;
        }
    }
    n = _MOS_EL_NEXT(n);
    if (!_MOS_EL_IS(n, "itemID")) return;
    if (const char *d = _MOS_EL_DATA(n)) {
        _MOS_EL_TAKE(text, d, MOS_ID_MAX);
        // The item is looked up inside the story, so an item ID after an empty storyID is answered
        // as not found.
        if (!ctrl.story || !(ctrl.item = MOS_RO_STORY_ITEM_FIND_BY_ID(ctrl.story, text))) {
            _MOS_MSG_LOG(c, "\r\n\r\nERROR: Item not found in story");
            ack(c, roID, "Item not found");
            return;
        }
    }
    n = _MOS_EL_NEXT(n);
    if (!_MOS_EL_IS(n, "command") || !_MOS_EL_DATA(n)) return;
    _MOS_TOOLS_STRING_TO_CONTROL(_MOS_EL_DATA(n), &ctrl.command);
    // No reply ID is reserved here, so the answer cannot be postponed: anything but done is
    // answered with NACK.
    if (hook(c, MOS_EV_RO_CONTROL, &ctrl) == MOS_ANSWER_DONE) {
        _MOS_MSG_LOG(c, "\r\n\r\n<roControl> processed");
        ack(c, roID, kOK);
    } else {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Could not process <roControl> message");
        ack(c, roID, "NACK");
    }
}

// Append, insert and replace: the "story" siblings after `from` added
// before `point` (null: at the end), then the closing event.
void addStories(MOS_CONNECTION *c, const char *name, XML_NODE *from, MOS_RUNNING_ORDER *ro, const uint8_t *roID,
                MOS_STORY *point, bool replace)
{
    const char *status = kOK;
    std::string keep;
    uint8_t hookStatus[MOS_ID_MAX + 1] = {0};   // what the hook says, shared by its events here
    bool failed = false;
    // Ends at the first sibling that is not a story, null included. Each story goes in front of
    // the same point, which keeps the message order: A and B added before P give A, B, P.
    for (XML_NODE *n = _MOS_EL_NEXT(from); _MOS_EL_IS(n, "story"); n = _MOS_EL_NEXT(n)) {
        MOS_STORY *s = addStory(c, ro, n, point, &status);
        if (!s) {
            failed = true;
            break;
        }
        MOS_STORY_CHANGE change;
        _MOS_PARAM_INIT(&change);
        change.ro = ro;
        change.story = s;
        // Taken after the insertion, so it is the place the story now has.
        change.index = _MOS_RO_STORY_GET_INDEX(ro, s);
        if (hook(c, point ? MOS_EV_STORY_INSERTED : MOS_EV_STORY_APPENDED, &change, hookStatus) ==
            MOS_ANSWER_REFUSED) {
            // Only the refused story is taken out again. Stories accepted earlier in the same
            // message stay in the running order.
            _MOS_RO_STORY_DISPOSE(ro, s);
            status = statusOr(hookStatus, keep);
            failed = true;
            break;
        }
    }
    // The longest text built here names roStoryReplace and takes 53 characters, well within the
    // 96.
    char line[96];
    if (!failed) {
        // A replacement is recorded under a kind of its own, so that the later answer can be told
        // from a plain insertion. The event passed to the hook below still depends only on whether
        // there is a point to insert before.
        const uint32_t kind = replace ? MOS_PENDING_STORY_REPLACE
                                      : point ? MOS_EV_STORIES_INSERTED : MOS_EV_STORIES_APPENDED;
        const uint32_t rid = pending(c, kind, roID);
        const int32_t r = hook(c, point ? MOS_EV_STORIES_INSERTED : MOS_EV_STORIES_APPENDED, ro, hookStatus, rid);
        MOS_WIND_RO_UPDATE(ro);
        if (r == MOS_ANSWER_LATER) return;
        c->pendingReplyId = 0;
        // Unlike settle, this accepts any answer but a refusal; one that is neither done nor
        // refused is still answered "OK".
        if (r != MOS_ANSWER_REFUSED) {
            snprintf(line, sizeof line, "\r\n\r\n<%s> processed", name);
            _MOS_MSG_LOG(c, line);
            ack(c, roID, kOK);
            return;
        }
        status = statusOr(hookStatus, keep);
    }
    // Also refreshed on failure, because stories added before the failing one are still there.
    MOS_WIND_RO_UPDATE(ro);
    snprintf(line, sizeof line, "\r\n\r\nERROR: Could not process <%s> message", name);
    _MOS_MSG_LOG(c, line);
    ack(c, roID, *status ? status : kUnknown);
}

// roStoryAppend (0), roStoryInsert (1), roStoryReplace (2).
void roStoryAdd(MOS_CONNECTION *c, XML_NODE *m, int mode)
{
    static const char *const kNames[] = {"roStoryAppend", "roStoryInsert", "roStoryReplace"};
    uint8_t roID[MOS_ID_MAX + 1];
    XML_NODE *id = readRoID(c, m, roID);
    if (!id) return;
    MOS_RUNNING_ORDER *ro = findRo(c, roID);
    if (!ro) return;
    if (mode == 0) {
        // Reading starts after the roID, as an append names no target story. The other two modes
        // start after the storyID.
        addStories(c, kNames[0], id, ro, roID, nullptr, false);
        return;
    }
    XML_NODE *n = _MOS_EL_NEXT(id);
    if (!_MOS_EL_IS(n, "storyID") || !_MOS_EL_DATA(n)) {
        _MOS_MSG_LOG(c, kStoryIdMissing);
        return;
    }
    uint8_t storyID[MOS_ID_MAX + 1];
    _MOS_EL_TAKE(storyID, _MOS_EL_DATA(n), MOS_ID_MAX);
    MOS_STORY *story = MOS_RO_STORY_FIND_BY_ID(ro, storyID);
    if (!story) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Story not found in running order");
        ack(c, roID, kStoryNotFound);
        return;
    }
    if (mode == 1) {
        addStories(c, kNames[1], n, ro, roID, story, false);
        return;
    }
    MOS_STORY_CHANGE change;
    _MOS_PARAM_INIT(&change);
    change.ro = ro;
    change.story = story;
    change.index = _MOS_RO_STORY_GET_INDEX(ro, story);
    uint8_t status[MOS_ID_MAX + 1] = {0};
    // Asked while the old story still exists, since the change record points to it. A refusal
    // leaves the running order as it was.
    if (hook(c, MOS_EV_STORY_REPLACING, &change, status) == MOS_ANSWER_REFUSED) {
        std::string keep;
        ack(c, roID, statusOr(status, keep));
        return;
    }
    // Must be read before the story is disposed of, because its link goes with it. Null when the
    // story was the last one; the new stories are then appended, which is the same place.
    MOS_STORY *point = next(story);
    _MOS_RO_STORY_DISPOSE(ro, story);
    addStories(c, kNames[2], n, ro, roID, point, true);
}

void roStoryMove(MOS_CONNECTION *c, XML_NODE *m)
{
    uint8_t roID[MOS_ID_MAX + 1];
    XML_NODE *id = readRoID(c, m, roID);
    if (!id) return;
    MOS_RUNNING_ORDER *ro = findRo(c, roID);
    if (!ro) return;
    XML_NODE *n = _MOS_EL_NEXT(id);
    MOS_STORY *story = nullptr, *target = nullptr;
    // getStory has already logged and answered, so there is nothing left to do but return.
    if (!getStory(c, n, ro, roID, &story)) return;
    n = _MOS_EL_NEXT(n);
    if (!_MOS_EL_IS(n, "storyID")) {
        _MOS_MSG_LOG(c, kStoryIdMissing);
        return;
    }
    // An empty second storyID is valid and leaves the target null, which is handed to the move as
    // it is. Only a named but unknown target is an error.
    if (const char *d = _MOS_EL_DATA(n)) {
        uint8_t text[MOS_ID_MAX + 1];
        _MOS_EL_TAKE(text, d, MOS_ID_MAX);
        if (!(target = MOS_RO_STORY_FIND_BY_ID(ro, text))) {
            _MOS_MSG_LOG(c, "\r\n\r\nERROR: Target story not found");
            ack(c, roID, "Target story not found");
            return;
        }
    }
    MOS_STORY_CHANGE change;
    _MOS_PARAM_INIT(&change);
    change.ro = ro;
    change.story = story;
    change.second = target;
    // The old place has to be read before the move and the new one after it; the hook gets both,
    // along with the order in its new arrangement.
    change.index = _MOS_RO_STORY_GET_INDEX(ro, story);
    _MOS_RO_STORY_MOVE(ro, story, target);
    change.secondIndex = _MOS_RO_STORY_GET_INDEX(ro, story);
    MOS_WIND_RO_UPDATE(ro);
    uint8_t status[MOS_ID_MAX + 1] = {0};
    const uint32_t rid = pending(c, MOS_EV_STORY_MOVED, roID);
    settle(c, hook(c, MOS_EV_STORY_MOVED, &change, status, rid), roID, status, "\r\n\r\n<roStoryMove> processed",
           "\r\n\r\nERROR: Could not process <roStoryMove> message");
}

void roStoryMoveMultiple(MOS_CONNECTION *c, XML_NODE *m)
{
    // Searched by name, so in this message the roID need not be the first child.
    XML_NODE *id = childNamed(m, "roID");
    uint8_t roID[MOS_ID_MAX + 1];
    if (!_MOS_EL_DATA(id)) {
        _MOS_MSG_LOG(c, kRoIdMissing);
        return;
    }
    _MOS_EL_TAKE(roID, _MOS_EL_DATA(id), MOS_ID_MAX);
    MOS_RUNNING_ORDER *ro = findRo(c, roID);
    if (!ro) return;
    std::vector<MOS_STORY *> list;
    // Says whether the last storyID read had text that matches no story. It is reset for each
    // element, so after the loop it speaks of the target alone and separates an unknown target
    // from an empty one; both are null in the list.
    bool lastNamesNone = false;
    for (XML_NODE *n = _MOS_EL_FIRST(m); n; n = _MOS_EL_NEXT(n)) {
        if (!_MOS_EL_IS(n, "storyID")) continue;
        MOS_STORY *s = nullptr;
        lastNamesNone = false;
        if (const char *d = _MOS_EL_DATA(n)) {
            uint8_t text[MOS_ID_MAX + 1];
            _MOS_EL_TAKE(text, d, MOS_ID_MAX);
            s = MOS_RO_STORY_FIND_BY_ID(ro, text);
            lastNamesNone = !s;
        }
        list.push_back(s);
    }
    // Tested before the count, so a message with a single unknown ID is answered with the missing
    // target and not with the count.
    if (lastNamesNone) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Target story not found");
        ack(c, roID, "Target story not found");
        return;
    }
    if (list.size() < 2) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Not enough story ID's for roStoryMoveMultiple message");
        ack(c, roID, "Not enough story ID's");
        return;
    }
    // Covers all entries but the last, which is the target and may be null. With three entries, 0
    // and 1 are checked. This is done before the first move, so a bad ID leaves the order of the
    // stories unchanged.
    for (size_t i = 0; i + 1 < list.size(); i++) {
        if (list[i]) continue;
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Empty story ID or unknown story in roStoryMoveMultiple message");
        ack(c, roID, "Empty story ID or unknown story in roStoryMoveMultiple message");
        return;
    }
    MOS_STORY *target = list.back();
    list.pop_back();
    // The stories are moved one after another to the same target, in the order the message names
    // them.
    for (MOS_STORY *s : list) _MOS_RO_STORY_MOVE(ro, s, target);
    MOS_WIND_RO_UPDATE(ro);
    MOS_STORY_CHANGE change;
    _MOS_PARAM_INIT(&change);
    change.ro = ro;
    change.second = target;
    // Points into the local vector, so the array is valid only while the hook runs.
    change.stories = list.data();
    change.storyCount = uint16_t(list.size());
    uint8_t status[MOS_ID_MAX + 1] = {0};
    const uint32_t rid = pending(c, MOS_EV_STORIES_MOVED, roID);
    settle(c, hook(c, MOS_EV_STORIES_MOVED, &change, status, rid), roID, status,
           "\r\n\r\n<roStoryMoveMultiple> processed", "\r\n\r\nERROR: Could not process <roStoryMoveMultiple> message");
}

void roStorySwap(MOS_CONNECTION *c, XML_NODE *m)
{
    uint8_t roID[MOS_ID_MAX + 1];
    XML_NODE *id = readRoID(c, m, roID);
    if (!id) return;
    MOS_RUNNING_ORDER *ro = findRo(c, roID);
    if (!ro) return;
    MOS_STORY *a = nullptr, *b = nullptr;
    XML_NODE *n = _MOS_EL_NEXT(id);
    // The second lookup runs only if the first succeeded. Each failed lookup answers by itself, so
    // this keeps it to one roAck.
    if (!getStory(c, n, ro, roID, &a) || !getStory(c, _MOS_EL_NEXT(n), ro, roID, &b)) return;
    MOS_STORY_CHANGE change;
    _MOS_PARAM_INIT(&change);
    change.ro = ro;
    change.story = a;
    change.second = b;
    // Both places are taken before the swap and tell the hook where each story stood; the pointers
    // tell it which stories they are.
    change.index = _MOS_RO_STORY_GET_INDEX(ro, a);
    change.secondIndex = _MOS_RO_STORY_GET_INDEX(ro, b);
    _MOS_RO_STORY_SWAP(ro, a, b);
    MOS_WIND_RO_UPDATE(ro);
    uint8_t status[MOS_ID_MAX + 1] = {0};
    const uint32_t rid = pending(c, MOS_EV_STORIES_SWAPPED, roID);
    settle(c, hook(c, MOS_EV_STORIES_SWAPPED, &change, status, rid), roID, status, "\r\n\r\n<roStorySwap> processed",
           "\r\n\r\nERROR: Could not process <roStorySwap> message");
}

// Deletes the named stories one at a time, asking the application before each. The first problem
// ends the loop, and stories already deleted stay deleted.
void roStoryDelete(MOS_CONNECTION *c, XML_NODE *m)
{
    uint8_t roID[MOS_ID_MAX + 1];
    XML_NODE *id = readRoID(c, m, roID);
    if (!id) return;
    // The answer for an unknown order is spelled with a capital "Order" here, unlike the default
    // of findRo.
    MOS_RUNNING_ORDER *ro = findRo(c, roID, "Running Order not found");
    if (!ro) return;
    const char *status = kOK;
    bool stopped = false;
    for (XML_NODE *n = _MOS_EL_NEXT(id); _MOS_EL_IS(n, "storyID") && !stopped; n = _MOS_EL_NEXT(n)) {
        const char *d = _MOS_EL_DATA(n);
        if (!d) {
            _MOS_MSG_LOG(c, "\r\n\r\nERROR: Could not parse message (<storyID> has no data)");
            status = "StoryID empty";
            stopped = true;
            break;
        }
        uint8_t text[MOS_ID_MAX + 1];
        _MOS_EL_TAKE(text, d, MOS_ID_MAX);
        MOS_STORY *s = MOS_RO_STORY_FIND_BY_ID(ro, text);
        if (!s) {
            _MOS_MSG_LOG(c, "\r\n\r\nERROR: Story not found");
            status = kStoryNotFound;
            stopped = true;
            break;
        }
        MOS_STORY_CHANGE change;
        _MOS_PARAM_INIT(&change);
        change.ro = ro;
        change.story = s;
        change.index = _MOS_RO_STORY_GET_INDEX(ro, s);
        uint8_t hookStatus[MOS_ID_MAX + 1] = {0};
        // The hook comes before the disposal, as the change record points to the story.
        if (hook(c, MOS_EV_STORY_DELETING, &change, hookStatus) == MOS_ANSWER_REFUSED) {
            stopped = true;
            break;
        }
        _MOS_RO_STORY_DISPOSE(ro, s);
    }
    MOS_WIND_RO_UPDATE(ro);
    if (!stopped) {
        uint8_t hookStatus[MOS_ID_MAX + 1] = {0};
        const uint32_t rid = pending(c, MOS_EV_STORIES_DELETED, roID);
        const int32_t r = hook(c, MOS_EV_STORIES_DELETED, ro, hookStatus, rid);
        // The reply is left to the application, so the roAck at the end must not be sent.
        if (r == MOS_ANSWER_LATER) return;
        c->pendingReplyId = 0;
        if (r == MOS_ANSWER_DONE) _MOS_MSG_LOG(c, "\r\n\r\n<roStoryDelete> processed");
        else if (r == MOS_ANSWER_REFUSED) _MOS_MSG_LOG(c, "\r\n\r\nERROR: Could not process <roStoryDelete> message");
    }
    ack(c, roID, status);
}

// An roAck matters only while the connection's current job is a running-order request: it arrives
// in place of the list, so the application is told that the request failed. Any other is read and
// dropped.
void roAck(MOS_CONNECTION *c, XML_NODE *m)
{
    uint8_t roID[MOS_ID_MAX + 1];
    if (!readRoID(c, m, roID)) return;
    if (c->jobs && c->jobs->kind == MOS_JOB_RO_REQ) hook(c, MOS_EV_RO_REQUEST_FAILED, roID);
}

// The NCS ID of a message on a server connection: taken from the first
// message when the list holds it (and its host speaks), then compared.
bool ncsAdmitted(MOS_CONNECTION *c, const char *ncsID)
{
    uint8_t id[MOS_ID_MAX + 1];
    _MOS_EL_TAKE(id, ncsID, MOS_ID_MAX);
    // Once the connection has a name, the list is not consulted again; a message with another ID
    // is turned down.
    if (c->ncsID[0]) return STR_COMPARE_CASE(c->ncsID, id) == 0;
    const MOS_CLS_MODULE &cls = _MOS_CLS_IN_PLACE();
    for (uint32_t i = 0; gMOS->ncs && i < gMOS->settings.ncsCount; i++) {
        const MOS_NCS_ENTRY &e = gMOS->ncs[i];
        // Lengths are compared first, so the memory comparison covers the same number of
        // characters on both sides.
        if (e.ncsID[0] != id[0] || memcmp(e.ncsID + 1, id + 1, id[0]) != 0) continue;
        // An entry the connection module turns down does not end the search, since a later entry
        // may carry the same ID.
        if (cls.admitNcs && !cls.admitNcs(c, &e)) continue;
        // The name is stored before the module is notified, so that it can already read it from
        // the connection.
        _MOS_STR_FIELD(c->ncsID, id, MOS_ID_MAX);
        if (cls.named) cls.named(c);
        return true;
    }
    return false;
}

// Tells which messages may leave a reply outstanding after their handler has returned. A handler
// that calls pending needs its message covered here, or the reply ID is wiped as soon as it
// returns. The prefix at the end covers the whole roStory family.
bool postponable(const XML_NODE *m)
{
    static const char *const kNames[] = {"mosReqObj", "roCreate", "roDelete", "roReplace", "roMetadataReplace",
                                         "roReadyToAir"};
    for (const char *name : kNames)
        if (_MOS_EL_IS(m, name)) return true;
    return startsWith(m, "roStory");
}

}   // namespace

// Does nothing when the module has no log function. The text is cut at 255 bytes, the limit of a
// one-byte length.
void _MOS_MSG_LOG(MOS_CONNECTION *c, const char *text)
{
    const MOS_CLS_MODULE &cls = _MOS_CLS_IN_PLACE();
    if (!cls.log || !text) return;
    uint8_t p[256];
    STR_C2P_MAX(text, p, 255);
    cls.log(c, p);
}

// The one way out for answers built here. If the module has no reply function the text is dropped
// without notice.
void _MOS_MSG_REPLY(MOS_CONNECTION *c, const std::string &text, int32_t heartbeat)
{
    const MOS_CLS_MODULE &cls = _MOS_CLS_IN_PLACE();
    if (cls.replyText) cls.replyText(c, text.data(), uint32_t(text.size()), heartbeat);
}

// Exact match of length and characters, case included. A null node gives false, so loops such as
// the one over story siblings end by themselves at the last element.
bool _MOS_EL_IS(const XML_NODE *n, const char *name)
{
    const size_t k = strlen(name);
    return n && n->data.name[0] == k && memcmp(n->data.name + 1, name, k) == 0;
}

// Missing node, missing content and empty content all come back as null, so callers have a single
// test for "no data".
const char *_MOS_EL_DATA(const XML_NODE *n)
{
    return n && n->data.content && n->data.content[0] ? n->data.content : nullptr;
}

// Steps over nodes that are not elements, such as text between the tags. Null in gives null out,
// which lets callers chain these calls without checks.
XML_NODE *_MOS_EL_FIRST(const XML_NODE *n)
{
    XML_NODE *k = n ? n->child : nullptr;
    while (k && k->kind != XML_K_ELEMENT) k = k->next;
    return k;
}

XML_NODE *_MOS_EL_NEXT(const XML_NODE *n)
{
    XML_NODE *k = n ? n->next : nullptr;
    while (k && k->kind != XML_K_ELEMENT) k = k->next;
    return k;
}

// Stores text as length byte plus characters, without a terminating zero. The field needs max + 1
// bytes, and max must not exceed 255. Longer data is cut: 300 bytes with a max of 255 store 255.
// Null data gives length 0, and the copy is skipped.
void _MOS_EL_TAKE(uint8_t *field, const char *data, uint32_t max)
{
    const size_t n = data ? strlen(data) : 0;
    field[0] = uint8_t(n < max ? n : max);
    if (field[0]) memcpy(field + 1, data, field[0]);
}

// Only the value is escaped; the name goes in as it is and must be a valid element name.
void _MOS_XML_ADD(std::string &text, const char *name, const uint8_t *value)
{
    text += '<';
    text += name;
    text += '>';
    _MOS_XML_ESCAPE_P(value, text);
    text += "</";
    text += name;
    text += '>';
}

// Checks the envelope in order (mosID, ncsID, optional messageID) and then runs the handler for
// the one message element that follows. Nothing is dispatched unless both IDs match. The handler
// gets the message element and reads its children itself.
void _MOS_XML_PARSE(MOS_CONNECTION *c, XML_PARSER *parser, const char *text, uint32_t length)
{
    MOS_DRIVER *d = gMOS;
    if (!d || !c || !parser) return;
    XML_NODE *root = parser->tree.firstRoot;
    while (root && root->kind != XML_K_ELEMENT) root = root->next;
    if (!_MOS_EL_IS(root, "mos")) return;
    XML_NODE *n = _MOS_EL_FIRST(root);
    if (!_MOS_EL_IS(n, "mosID") || !_MOS_EL_DATA(n) || strcmp(_MOS_EL_DATA(n), d->settings.mosID) != 0) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Incorrect mosID");
        return;
    }
    n = _MOS_EL_NEXT(n);
    if (!_MOS_EL_IS(n, "ncsID") || !_MOS_EL_DATA(n)) return;
    const bool server = c->kind == MOS_CONN_SERVER_LOWER || c->kind == MOS_CONN_SERVER_UPPER;
    // A server connection learns its NCS from the first message, through the list. A client
    // connection already has its ncsID, which must match in length and characters; the length test
    // comes first so that the comparison stays within both strings.
    if (server ? !ncsAdmitted(c, _MOS_EL_DATA(n))
               : (c->ncsID[0] != strlen(_MOS_EL_DATA(n)) || memcmp(c->ncsID + 1, _MOS_EL_DATA(n), c->ncsID[0]))) {
        _MOS_MSG_LOG(c, "\r\n\r\nERROR: Incorrect ncsID");
        return;
    }
    n = _MOS_EL_NEXT(n);
    if (_MOS_EL_IS(n, "messageID")) {
        // The number is kept on the connection, and answers built by _MOS_XML_CREATE_BEGIN repeat
        // it. Without data the former number remains; 0 or text that is no number becomes 1.
        if (const char *id = _MOS_EL_DATA(n)) c->messageID = uint32_t(strtoul(id, nullptr, 10));
        if (c->messageID == 0) c->messageID = 1;
        n = _MOS_EL_NEXT(n);
    } else {
        c->messageID = 1;
    }
    if (!n) return;
    // Logged only after the IDs were accepted, so the log does not receive the text of messages
    // for others. Heartbeats are marked as such for the log function.
    if (const MOS_CLS_MODULE &cls = _MOS_CLS_IN_PLACE(); text && cls.logMessage)
        cls.logMessage(c, text, length, _MOS_EL_IS(n, "heartbeat"));
    // Pairs an element name with its handler. The handlers that need an extra argument are wrapped
    // in small lambdas to fit the common signature.
    struct Handler {
        const char *name;
        void (*run)(MOS_CONNECTION *, XML_NODE *);
    };
    static const Handler kHandlers[] = {
        {"mosObjCreate", _MOS_XML_PARSE_MOS_OBJECT_CREATE},
        {"mosReqObj", _MOS_XML_PARSE_MOS_REQUEST_OBJECT},
        {"mosReqAll", _MOS_XML_PARSE_MOS_REQUEST_ALL},
        {"heartbeat", _MOS_XML_PARSE_HEARTBEAT},
        {"reqMachInfo", _MOS_XML_PARSE_REQUEST_MACHINE_INFO},
        {"listMachInfo", _MOS_XML_PARSE_LIST_MACHINE_INFO},
        {"mosAck", [](MOS_CONNECTION *, XML_NODE *) {}},
        {"roAck", roAck},
        {"roCreate", roCreate},
        {"roDelete", roDelete},
        {"roReplace", [](MOS_CONNECTION *k, XML_NODE *m) { roReplace(k, m, false); }},
        {"roMetadataReplace", [](MOS_CONNECTION *k, XML_NODE *m) { roReplace(k, m, true); }},
        {"roReadyToAir", roReadyToAir},
        {"roReq", roReq},
        {"roList", roList},
        {"roListAll", roListAll},
        {"roCtrl", roCtrl},
        {"roStoryAppend", [](MOS_CONNECTION *k, XML_NODE *m) { roStoryAdd(k, m, 0); }},
        {"roStoryInsert", [](MOS_CONNECTION *k, XML_NODE *m) { roStoryAdd(k, m, 1); }},
        {"roStoryReplace", [](MOS_CONNECTION *k, XML_NODE *m) { roStoryAdd(k, m, 2); }},
        {"roStoryMove", roStoryMove},
        {"roStoryMoveMultiple", roStoryMoveMultiple},
        {"roStorySwap", roStorySwap},
        {"roStoryDelete", roStoryDelete},
    };
    // Stops at the first name that matches. An unknown message matches nothing and gets no answer.
    for (const Handler &h : kHandlers) {
        if (!_MOS_EL_IS(n, h.name)) continue;
        h.run(c, n);
        break;
    }
    // Messages that cannot be postponed must not leave a reply ID behind from before; for the
    // others the handler has already cleared or kept it.
    if (!postponable(n)) c->pendingReplyId = 0;
}

// Appends the opening mos element, the two IDs and, if the setting asks for it, the message
// number. The element is left open: each builder that starts with this call has to add the closing
// tag.
void _MOS_XML_CREATE_BEGIN(const MOS_CONNECTION *c, std::string &text)
{
    uint8_t mosID[MOS_ID_MAX + 1];
    _MOS_EL_TAKE(mosID, gMOS ? gMOS->settings.mosID : nullptr, MOS_ID_MAX);
    text += "<mos>\r\n\t";
    _MOS_XML_ADD(text, "mosID", mosID);
    text += "\r\n\t";
    _MOS_XML_ADD(text, "ncsID", c ? c->ncsID : nullptr);
    text += "\r\n\t";
    if (gMOS && gMOS->settings.messageID) {
        // The number of the message last received, or 1 when there is no connection or it has none
        // yet.
        const uint32_t id = c && c->messageID ? c->messageID : 1;
        text += "<messageID>" + std::to_string(id) + "</messageID>\r\n\t";
    }
}

void _MOS_XML_CREATE_RO_ACK(const MOS_CONNECTION *c, const uint8_t *roID, const char *status, std::string &text)
{
    _MOS_XML_CREATE_BEGIN(c, text);
    text += "<roAck>\r\n\t\t";
    _MOS_XML_ADD(text, "roID", roID);
    text += "\r\n\t\t<roStatus>";
    _MOS_XML_ESCAPE(status, uint32_t(strlen(status)), text);
    text += "</roStatus>\r\n\t</roAck>\r\n</mos>";
}

void _MOS_XML_CREATE_RO_REQUEST(const MOS_CONNECTION *c, const uint8_t *roID, std::string &text)
{
    _MOS_XML_CREATE_BEGIN(c, text);
    text += "<roReq>\r\n\t\t";
    _MOS_XML_ADD(text, "roID", roID);
    text += "\r\n\t</roReq>\r\n</mos>";
}

void _MOS_XML_CREATE_RO_REQUEST_ALL(const MOS_CONNECTION *c, std::string &text)
{
    _MOS_XML_CREATE_BEGIN(c, text);
    text += "<roReqAll/>\r\n</mos>";
}

void _MOS_XML_CREATE_RO_LIST(const MOS_CONNECTION *c, const MOS_RUNNING_ORDER *ro, std::string &text)
{
    _MOS_XML_CREATE_BEGIN(c, text);
    text += "<roList>\r\n\t\t";
    _MOS_XML_CREATE_RO(ro, text);
    text += "\r\n\t</roList>\r\n</mos>";
}

// Writes only the inner fields, without a surrounding element, so the caller supplies that. The
// same value buffer serves one conversion after another and must be added to the text before the
// next one.
void _MOS_XML_CREATE_RO(const MOS_RUNNING_ORDER *ro, std::string &text)
{
    uint8_t value[256];
    MOS_UTC u;
    _MOS_XML_ADD(text, "roID", ro->desc.roID);
    text += "\r\n\t\t";
    _MOS_XML_ADD(text, "roSlug", ro->desc.roSlug);
    text += "\r\n\t\t";
    _MOS_XML_ADD(text, "roChannel", ro->desc.roChannel);
    text += "\r\n\t\t";
    _MOS_TOOLS_CPT_TO_STRING(&ro->desc.roEdStart, utc(&u), value);
    _MOS_XML_ADD(text, "roEdStart", value);
    char dur[32];
    const CPD &d = ro->desc.roEdDur;
    // Frames are left out: 1 hour, 2 minutes and 3 seconds give "01:02:03", the form that
    // readDuration accepts.
    snprintf(dur, sizeof dur, "%02u:%02u:%02u", unsigned(d.hours), unsigned(d.minutes), unsigned(d.seconds));
    text += "\r\n\t\t<roEdDur>";
    text += dur;
    text += "</roEdDur>\r\n\t\t";
    _MOS_TOOLS_TRIGGER_DATA_TO_STRING(ro->desc.triggerKind, ro->desc.triggerValue, value);
    _MOS_XML_ADD(text, "roTrigger", value);
    for (const MOS_STORY *s = ro->stories; s; s = next(s)) _MOS_XML_CREATE_STORY(s, text);
}

void _MOS_XML_CREATE_STORY(const MOS_STORY *story, std::string &text)
{
    text += "\r\n\t\t<story>\r\n\t\t\t";
    _MOS_XML_ADD(text, "storyID", story->storyID);
    text += "\r\n\t\t\t";
    _MOS_XML_ADD(text, "storySlug", story->storySlug);
    text += "\r\n\t\t\t";
    _MOS_XML_ADD(text, "storyNum", story->storyNumber);
    for (const MOS_ITEM *i = story->items; i; i = next(i)) _MOS_XML_CREATE_ITEM(i, text);
    text += "\r\n\t\t</story>";
}

// Writes the basic fields in the order parseItem expects for the head: itemID, itemSlug, objID,
// mosID. Sub-items, element type and label are not written.
void _MOS_XML_CREATE_ITEM(const MOS_ITEM *item, std::string &text)
{
    static const char kIndent[] = "\r\n\t\t\t\t";
    text += "\r\n\t\t\t<item>";
    text += kIndent;
    _MOS_XML_ADD(text, "itemID", item->itemID);
    text += kIndent;
    _MOS_XML_ADD(text, "itemSlug", item->itemSlug);
    text += kIndent;
    _MOS_XML_ADD(text, "objID", item->objID);
    text += kIndent;
    _MOS_XML_ADD(text, "mosID", item->mosID);
    text += kIndent;
    _MOS_XML_ADD(text, "itemChannel", item->itemChannel);
    text += kIndent;
    text += "<itemEdStart>" + std::to_string(item->edStart) + "</itemEdStart>";
    text += kIndent;
    text += "<itemEdDur>" + std::to_string(item->edDur) + "</itemEdDur>";
    text += kIndent;
    uint8_t trigger[256];
    _MOS_TOOLS_TRIGGER_DATA_TO_STRING(item->triggerKind, item->triggerValue, trigger);
    _MOS_XML_ADD(text, "itemTrigger", trigger);
    text += "\r\n\t\t\t</item>";
}

void _MOS_XML_CREATE_RO_STATUS(const MOS_CONNECTION *c, const MOS_ITEM_STATUS *s, std::string &text)
{
    // The flag decides both the element name and whether the story, item and object IDs are
    // included; the same name closes the element at the end.
    const char *name = s->itemFlag ? "roItemStat" : "roStat";
    _MOS_XML_CREATE_BEGIN(c, text);
    text += std::string("<") + name + ">\r\n\t\t";
    _MOS_XML_ADD(text, "roID", s->roID);
    text += "\r\n\t\t";
    if (s->itemFlag) {
        _MOS_XML_ADD(text, "storyID", s->storyID);
        text += "\r\n\t\t";
        _MOS_XML_ADD(text, "itemID", s->itemID);
        text += "\r\n\t\t";
        _MOS_XML_ADD(text, "objID", s->objID);
        text += "\r\n\t\t";
    }
    uint8_t value[256];
    MOS_TOOLS_STATUS_TO_STRING(s->status, value);
    _MOS_XML_ADD(text, "status", value);
    text += "\r\n\t\t";
    MOS_UTC u;
    _MOS_TOOLS_CPT_TO_STRING(&s->time, utc(&u), value);
    _MOS_XML_ADD(text, "time", value);
    text += std::string("\r\n\t</") + name + ">\r\n</mos>";
}
