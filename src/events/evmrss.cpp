/*
 * evmrss.cpp -- the RSS 2.0 feed of a kind-2 server: one file per
 * station, the playlist as the channel, every clip event an item.
 *
 * The text is built in the block's buffer as the answers come: the head
 * at once, then the channel's properties (four answers expected), then
 * item by item from the last event to the first, each with its clip's
 * properties (five answers) and, with a base address, the enclosure of
 * its first suitable material. At the end the block is applied, which
 * writes the file of every changed station whole (a reader never sees
 * half a feed).
 *
 * Property and material answers find their block through its cookie and
 * their property through the ask's row in sJobs; an answer whose block is
 * gone, or that comes for a finished round, does nothing.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <map>

#include "app/matspec.h"
#include "app/propform.h"
#include "content/clipres.h"
#include "core/datetext.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/objurl.h"
#include "core/prefs.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "events/evmplst.h"
#include "events/evmsched.h"
#include "platform/text1252.h"

namespace {

constexpr uint32_t F(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kDesc = F("DESC"), kAuth = F("AUTH"), kCrea = F("CREA"), kWlnk = F("WLNK"), kDate = F("DATE");
constexpr uint32_t kThingPlst = F("plst"), kThingClip = F("clip");
constexpr uint32_t kKindText = F("TEXT"), kKindStrg = F("STRG");
constexpr uint32_t kFileType = F("TEXT");
constexpr uint32_t kFeedRoom = 1024;
const uint32_t kChannelProps[] = {kDesc, kAuth, kCrea, kWlnk};
const uint32_t kItemProps[] = {kDesc, kDate, kAuth, kCrea, kWlnk};
// Style sheet names up to this length give no style sheet line.
constexpr size_t kStyleSheetMin = 4;
// RFC 822 dates (date, time and zone).
constexpr int32_t kMailStyle = 3;

struct JobRow {
    uint32_t block;      // cookie
    uint32_t property;
    uint8_t item;        // 1: an item's, 0: the channel's
};
std::map<uint32_t, JobRow> sJobs;   // by ask id

void put(std::string &out, const char *s) { out += s; }

void escapeUtf8(const std::string &utf8, std::string &out)
{
    for (char ch : utf8) {
        switch (ch) {
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        default: out += ch; break;
        }
    }
}

void escapedPstr(const uint8_t *p, std::string &out) { KELDEVM_SCHED_UTF8_DATA_TO_BUF(p + 1, p[0], out); }

void attribute(std::string &out, const char *name, const std::string &escapedValue)
{
    out += ' ';
    out += name;
    out += "=\"";
    out += escapedValue;
    out += '"';
}

void dateText(const CPT &t, std::string &out)
{
    uint8_t text[256];
    CPT_TO_STRING(&t, kMailStyle, 1, 1, 1, text);
    KELDEVM_SCHED_UTF8_DATA_TO_BUF(text + 1, text[0], out);
}

// The value's bytes as text: a 'TEXT' value up to its zero, a 'STRG' value
// within its length byte, anything else as it stands.
std::string valueText(const KELD_PROP_DATA *v)
{
    if (!v || !v->value || !v->size) return {};
    const auto *p = v->value;
    if (v->format == kKindStrg) return std::string(reinterpret_cast<const char *>(p + 1), std::min<uint32_t>(p[0], v->size - 1));
    const uint8_t *end = v->format == kKindText ? static_cast<const uint8_t *>(memchr(p, 0, v->size)) : nullptr;
    return std::string(reinterpret_cast<const char *>(p), end ? size_t(end - p) : v->size);
}
std::string escaped(const std::string &raw)
{
    std::string out;
    KELDEVM_SCHED_UTF8_DATA_TO_BUF(reinterpret_cast<const uint8_t *>(raw.data()), uint32_t(raw.size()), out);
    return out;
}

void propertyText(KELDEVM_SCHED_BLOCK *b, const JobRow &row, const KELD_PROP_DATA *v)
{
    const bool podcast = _KELDEVM_SCHED_DATA_U32(b->server, KELDEVM_SERV_FLAGS) & KELDEVM_SERV_F_PODCAST;
    std::string &f = b->feed;
    if (row.item) f += "  ";
    switch (row.property) {
    case kDesc: {
        const std::string text = escaped(valueText(v));
        f += "    <description>\n" + text + "\n" + (row.item ? "  " : "") + "    </description>\n";
        if (row.item && podcast) f += "      <itunes:subtitle>" + text + "</itunes:subtitle>\n";
        break;
    }
    case kDate: {
        CPT t{};
        if (v->size >= sizeof t) memcpy(&t, v->value, sizeof t);
        CPT_SWIXEL(&t);
        f += "    <pubDate>";
        dateText(t, f);
        f += "</pubDate>\n";
        break;
    }
    case kAuth:
    case kCrea:
        if (b->author) {
            if (row.item) f.resize(f.size() - 2);   // the blanks of a line not written
            break;
        }
        b->author = 1;
        f += row.item ? "    <author>" + escaped(valueText(v)) + "</author>\n"
                      : "    <managingEditor>" + escaped(valueText(v)) + "</managingEditor>\n";
        break;
    case kWlnk: f += "    <link>" + escaped(valueText(v)) + "</link>\n"; break;
    default: break;
    }
}

void nextItem(KELDEVM_SCHED_BLOCK *b);
void propertiesDone(KELDEVM_SCHED_BLOCK *b);

// An answer of the content manager (refcon: the ask's id). One that comes
// while the round is still being asked is counted, and the round goes on
// once every ask is out.
uint32_t sAsking;   // the cookie of the block whose round is being asked
void propAnswer(int32_t status, uint32_t, KELD_PROP_DATA *value, uint32_t ask)
{
    auto it = sJobs.find(ask);
    if (it == sJobs.end()) {
        KELD_PROP_DATA_FREE(&value);
        return;
    }
    const JobRow row = it->second;
    sJobs.erase(it);
    KELDEVM_SCHED_BLOCK *b = _KELDEVM_SCHED_BLOCK_OF(row.block);
    if (!b || !b->pending || row.item != b->inItem ||
        (status != KELD_COM_PROP_VALUE && status != KELD_COM_PROP_FAILED && status != KELD_COM_PROP_EMPTY)) {
        KELD_PROP_DATA_FREE(&value);
        return;
    }
    if (status == KELD_COM_PROP_VALUE && value) propertyText(b, row, value);
    KELD_PROP_DATA_FREE(&value);
    if (--b->pending == 0 && sAsking != b->cookie) propertiesDone(b);
}

// The properties of a thing asked for together; an ask that cannot start
// counts as an answer without value.
void askProperties(KELDEVM_SCHED_BLOCK *b, uint32_t thing, uint32_t type, const uint32_t *props, uint32_t n)
{
    static uint32_t sAskIds;
    b->author = 0;
    b->pending = n;
    const uint32_t cookie = b->cookie;
    const uint8_t item = b->inItem;
    sAsking = cookie;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t ask = ++sAskIds;
        sJobs[ask] = {cookie, props[i], item};
        // Not started and not answered meanwhile: no answer will come.
        if (!KELD_COM_PROP_GET(thing, type, props[i], 0, 0, propAnswer, ask, 0) && sJobs.erase(ask) && b->pending)
            b->pending--;
    }
    sAsking = 0;
    if (_KELDEVM_SCHED_BLOCK_OF(cookie) == b && !b->pending) propertiesDone(b);
}

// The material file's size in bytes: its container's folder address with
// the file's name; 0 when the folder or the file is not found here.
uint64_t fileSize(const KELD_MATERIAL_SPEC &m)
{
    KELD_MATERIAL_CONTAINER box{};
    if (!gKELD_MATERIAL_HANDLERS.resolveContainer || !gKELD_MATERIAL_HANDLERS.resolveContainer(m.containerId, &box) ||
        box.kind != KELD_CONTAINER_KIND_FOLDER || !box.url[0])
        return 0;
    OBJURL url{};
    memcpy(url, box.url, std::min(sizeof url, sizeof box.url));
    url[OBJURL_MAX] = 0;
    uint8_t name[64];
    memcpy(name, m.fileName, sizeof name);
    name[0] = std::min<uint8_t>(name[0], 63);
    CP_FSSPEC spec{};
    uint64_t size = 0;
    if (!CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_FILE, name) ||
        !CP_FS_OBJ_OBJURL_TO_FSPEC(url, &spec, OBJURL_F_EXISTS, CP_FS_OBJ_KIND_NAMED) ||
        FT_GET_FINFO(&spec, nullptr, nullptr, nullptr, &size, nullptr) != 1)
        return 0;
    return size;
}

void materials(KELDCOM_CLIP2MAT_RESULT *result, uintptr_t refcon)
{
    KELDEVM_SCHED_BLOCK *b = _KELDEVM_SCHED_BLOCK_OF(uint32_t(refcon));
    if (!b) {
        KELDCOM_CLIP2MATERIALS_DISPOSE(&result);
        return;
    }
    const uint32_t container = _KELDEVM_SCHED_DATA_U32(b->server, KELDEVM_SERV_ENCL_CONTAINER);
    const uint32_t n = result ? std::min(result->count, MEM_DB_OBJCOUNT(result->specs, KELD_MATERIAL_SPEC_SIZE)) : 0;
    for (uint32_t i = 0; i < n; i++) {
        const KELD_MATERIAL_SPEC &m = result->specs[i];
        const char *type = KELDEVM_SCHED_ENCLOSURE_TYPE(m.flavor);
        if (!type || (container && m.containerId != container) || !m.fileName[0]) continue;
        uint8_t base[256];
        _KELDEVM_SCHED_DATA_PSTR(b->server, KELDEVM_SERV_BASE_URL, KELDEVM_SERV_PSTR_SIZE, base);
        std::string url, name;
        escapedPstr(base, url);
        uint8_t file[64];
        memcpy(file, m.fileName, sizeof file);
        file[0] = std::min<uint8_t>(file[0], 63);
        KELDEVM_SCHED_URLENC_PSTR_TO_BUF(file, name);
        b->feed += "      <enclosure";
        attribute(b->feed, "url", url + name);
        attribute(b->feed, "length", std::to_string(fileSize(m)));
        attribute(b->feed, "type", type);
        b->feed += " />\n";
        break;
    }
    KELDCOM_CLIP2MATERIALS_DISPOSE(&result);
    nextItem(b);
}

void propertiesDone(KELDEVM_SCHED_BLOCK *b)
{
    if (!b->inItem) return nextItem(b);
    uint8_t base[256];
    _KELDEVM_SCHED_DATA_PSTR(b->server, KELDEVM_SERV_BASE_URL, KELDEVM_SERV_PSTR_SIZE, base);
    if (base[0] && KELDCOM_CLIP2MATERIALS_ASYNC(nullptr, b->itemClip, nullptr, 0, materials, b->cookie)) return;
    nextItem(b);
}

void nextItem(KELDEVM_SCHED_BLOCK *b)
{
    if (b->inItem) b->feed += "    </item>\n";
    b->inItem = 0;
    const KELDEVM_PLST_EVENT *e = nullptr;
    while (b->items && !e) {
        b->items--;
        e = b->playlist ? KELDEVM_PLST_EVENT_GET(b->playlist, b->items) : nullptr;
        if (e && !e->clip) e = nullptr;
    }
    if (!e) {
        b->feed += "  </channel>\n</rss>\n";
        b->changes &= ~KELDEVM_SCHED_BLOCK_LIST;
        _KELDEVM_SCHED_APPLY_ALL(b);
        _KELDEVM_SCHED_RESOLVE_DONE(b);
        return;
    }
    const bool podcast = _KELDEVM_SCHED_DATA_U32(b->server, KELDEVM_SERV_FLAGS) & KELDEVM_SERV_F_PODCAST;
    char guid[16];
    snprintf(guid, sizeof guid, "%08X", e->clip);
    std::string &f = b->feed;
    f += "    <item>\n      <guid isPermaLink=\"false\">";
    f += guid;
    f += "</guid>\n      <title>";
    escapedPstr(e->name[0] ? e->name : e->clipName, f);
    f += "</title>\n";
    if (podcast) {
        const SMPTERec tc = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(e->out > e->in ? e->out - e->in : 0));
        char dur[16];
        snprintf(dur, sizeof dur, "%02u:%02u:%02u", tc.hours, tc.minutes, tc.seconds);
        f += "      <itunes:duration>";
        f += dur;
        f += "</itunes:duration>\n";
    }
    b->inItem = 1;
    b->itemClip = e->clip;
    askProperties(b, e->clip, kThingClip, kItemProps, uint32_t(std::size(kItemProps)));
}

}  // namespace

void KELDEVM_SCHED_UTF8_DATA_TO_BUF(const uint8_t *data, uint32_t size, std::string &out)
{
    for (uint32_t i = 0; data && i < size; i++) {
        const uint8_t ch = data[i];
        // Characters XML 1.0 does not allow are left out.
        if (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') continue;
        std::string utf8;
        if (!PLAT_1252_TO_UTF8(&ch, 1, utf8)) continue;   // undefined in the code page
        escapeUtf8(utf8, out);
    }
}

void KELDEVM_SCHED_URLENC_PSTR_TO_BUF(const uint8_t *pstr, std::string &out)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (uint32_t i = 1; pstr && i <= pstr[0]; i++) {
        const uint8_t ch = pstr[i];
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
            ch == '_' || ch == '.') {
            out += char(ch);
        } else {
            out += '%';
            out += kHex[ch >> 4];
            out += kHex[ch & 15];
        }
    }
}

const char *KELDEVM_SCHED_ENCLOSURE_TYPE(uint32_t flavour)
{
    struct Row {
        uint32_t flavour;
        const char *type;
    };
    static const Row kTypes[] = {
        {F("m4a "), "audio/x-m4a"}, {F("mpa "), "audio/mpeg"},      {F("MP3f"), "audio/mpeg"},
        {F("mpg "), "video/mpeg"},  {F("mpv "), "video/mpeg"},      {F("mp4 "), "video/mp4"},
        {F("MooV"), "video/quicktime"}, {F("MooY"), "video/quicktime"},
    };
    for (const Row &r : kTypes)
        if (r.flavour == flavour) return r.type;
    return nullptr;
}

void KELDEVM_SCHED_RSS_HEAD(const KELDEVM_SCHED_SERVER *s, const uint8_t *name, const CPT *now, std::string &out)
{
    const bool podcast = _KELDEVM_SCHED_DATA_U32(s, KELDEVM_SERV_FLAGS) & KELDEVM_SERV_F_PODCAST;
    put(out, "<?xml");
    attribute(out, "version", "1.0");
    attribute(out, "encoding", "UTF-8");
    put(out, "?>\n");
    uint8_t sheet[256];
    _KELDEVM_SCHED_DATA_PSTR(s, KELDEVM_SERV_STYLE_SHEET, KELDEVM_SERV_PSTR_SIZE, sheet);
    const std::string sheetName(reinterpret_cast<const char *>(sheet + 1), sheet[0]);
    if (sheetName.size() > kStyleSheetMin) {
        put(out, "<?xml-stylesheet");
        attribute(out, "type", sheetName.size() >= 4 && strcasecmp(sheetName.c_str() + sheetName.size() - 4, ".xsl") == 0 ? "text/xsl" : "text/css");
        std::string href;
        escapedPstr(sheet, href);
        attribute(out, "href", href);
        put(out, "?>\n");
    }
    put(out, "<!--[[ KELD Zorezirevu Server RSS Generator ]]-->\n");
    put(out, "<!--[[ KELD Media Systems - https://www.keld.example/ ]]-->\n");
    put(out, "<rss ");
    attribute(out, "version", "2.0");
    if (podcast) {
        put(out, "\n     ");
        attribute(out, "xmlns:itunes", "http://www.itunes.com/dtds/podcast-1.0.dtd");
    }
    put(out, "  >\n  <channel>\n    <title>");
    escapedPstr(name, out);
    put(out, "</title>\n    <lastBuildDate>");
    dateText(*now, out);
    put(out, "</lastBuildDate>\n    <generator>KELD Zorezirevu Server</generator>\n");
}

int32_t KELDEVM_SCHED_RSS_FILE_NAME_OK(const uint8_t *pstr)
{
    if (!pstr || !pstr[0]) return 0;
    const std::string n(reinterpret_cast<const char *>(pstr + 1), pstr[0]);
    return n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
}

void _KELDEVM_SCHED_PLST_RSS_START(KELDEVM_SCHED_BLOCK *b)
{
    b->feed.clear();
    b->feed.reserve(kFeedRoom);
    CPT now;
    CPT_GET(&now);
    KELDEVM_SCHED_RSS_HEAD(b->server, b->name, &now, b->feed);
    const KELDEVM_PLST_INFO *info = b->playlist ? KELDEVM_PLST_GET_INFO(b->playlist) : nullptr;
    b->items = info ? info->eventCount : 0;
    b->inItem = 0;
    askProperties(b, b->playlistId, kThingPlst, kChannelProps, uint32_t(std::size(kChannelProps)));
}

int32_t _KELDEVM_SCHED_APPLY_RSS(KELDEVM_SCHED_BLOCK *b, KELDEVM_SCHED_STATION *st)
{
    if (!KELDEVM_SCHED_RSS_FILE_NAME_OK(st->data)) {
        _KELDEVM_SCHED_LOG("[SCHED] Station feed file name refused", st->data, -1);
        return 0;
    }
    if (b->feed.empty()) return 0;
    // The folder's address names the file: its name is the station's key.
    const KELDEVM_SCHED_SERVER *s = b->server;
    OBJURL url{};
    const uint8_t *p = s->data + KELDEVM_SERV_FOLDER;
    memcpy(url, p, std::min<size_t>(KELDEVM_SERV_FOLDER_SIZE, OBJURL_MAX));
    url[OBJURL_MAX] = 0;
    url[strnlen(url, KELDEVM_SERV_FOLDER_SIZE - 1)] = 0;
    CP_FSSPEC spec{};
    if (!CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_FILE, st->data) ||
        !CP_FS_OBJ_OBJURL_TO_FSPEC(url, &spec, OBJURL_F_MOUNT, CP_FS_OBJ_KIND_NAMED) ||
        !FT_WRITE_FILE_REPLACE(&spec, b->feed.data(), uint32_t(b->feed.size()), kFileType, ap.creator,
                               "[SCHED] The feed file could not be written")) {
        _KELDEVM_SCHED_LOG("[SCHED] Feed file not written", st->data, -1);
        return 0;
    }
    return 1;
}
