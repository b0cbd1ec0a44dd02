/*
 * objjob.cpp -- the object-service engine's object requests (see objjob.h).
 *
 * Invariants:
 *  (1) a job in the engine's list is a waiting new or mod job; every other
 *      job ends within its start.
 *  (2) at most one waiting job per record id.
 */
#include "xmli/objjob.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/bamtrig.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "events/evmeng.h"
#include "platform/ticks.h"
#include "xmli/objprop.h"
#include "xmli/objsrv.h"

namespace {

constexpr const char *kLocation = "KELD PREM JOB";
enum : uint32_t {
    tTHID = CP_FOURCC("THID"), tCLIP = CP_FOURCC("CLIP"), tPROJ = CP_FOURCC("PROJ"), tPBIN = CP_FOURCC("PBIN"),
    tPRIT = CP_FOURCC("PRIT"), tCOME = CP_FOURCC("COME"), tMEDI = CP_FOURCC("MEDI"), tPLST = CP_FOURCC("PLST"),
    tPLEV = CP_FOURCC("PLEV"),
};
// Some codes name both a table and a field, so the t and f prefixes matter: tPBIN is the bin
// table, while fPbin is a field that holds a bin's id. 'FROM' has two uses as well, a project's
// date and a clip's trim-in.
enum : uint32_t {
    fFlav = CP_FOURCC("FLAV"), fId = CP_FOURCC("ID  "), fServ = CP_FOURCC("SERV"), fText = CP_FOURCC("TEXT"),
    fDirty = CP_FOURCC("BOOL"), fDeleted = CP_FOURCC("FREE"), fName = KELD_COM_F_NAME, fFlag = CP_FOURCC("FLAG"),
    fType = CP_FOURCC("TYPE"), fData = CP_FOURCC("DATA"), fPbin = CP_FOURCC("PBIN"), fProj = CP_FOURCC("PROJ"),
    fDura = CP_FOURCC("DURA"), fDate = CP_FOURCC("DATE"), fFrom = CP_FOURCC("FROM"), fNumb = CP_FOURCC("NUMB"),
    fOffs = CP_FOURCC("OFFS"), fTo = CP_FOURCC("TO  "), fKind = CP_FOURCC("KIND"), fClip = CP_FOURCC("CLIP"),
    fOrder = CP_FOURCC("IDXx"), fMedi = CP_FOURCC("MEDI"), fMcon = CP_FOURCC("MCON"), fFnam = CP_FOURCC("FNAM"),
    fMsta = CP_FOURCC("MSTA"), fPlst = CP_FOURCC("PLST"),
};
// A material that may be named by a media path: a file, ready, and none of these flags.
constexpr uint32_t kFileMaterial = 1, kMaterialReady = 2, kNoMediaPath = 0x222;
constexpr uint32_t kBinRoot = KELD_PREM_BIN_ROOT;
// Goes to offset 4 of a root bin's settings block; runPut passes 0 there for the bins it writes.
constexpr int16_t kRootBinValue = 11;
constexpr uint32_t kBinSettingsSize = 512;

void note(const char *what, const KELD_PREM_OBJECT &o)
{
    // The key is a length-prefixed string of at most 255 characters, so 300 bytes hold it with its
    // terminator.
    char info[300];
    STR_P2C(o.key, info);
    CP_CORE_MESSAGEC(what, 0, info, kLocation, 0, CP_MSG_LEVEL_MESSAGE);
}

// The content table of an object type; 0 none (rundowns live in the
// event manager's base).
uint32_t tableOf(uint32_t type)
{
    // Zero has two readers: TypeRows takes it as no content cursor, and runPut refuses such a
    // type. That is why a rundown can be read but not put.
    switch (type) {
    case KELD_PREM_T_CLIP: return tCLIP;
    case KELD_PREM_T_PROJECT: return tPROJ;
    case KELD_PREM_T_BIN: return tPBIN;
    default: return 0;
    }
}

using Cursor = KELD_PREM_ROWS;

// The rows of an object type: its content table, or the event base's
// playlists for rundowns (none where the event manager does not run).
struct TypeRows : Cursor {
    // For a rundown tableOf gives 0, so the base starts with a null cursor and the body may fill
    // it in without losing one. The base's destructor disposes of whichever cursor ends up in c.
    // Users must test c, which stays null while the event manager is not running.
    explicit TypeRows(uint32_t type) : Cursor(tableOf(type))
    {
        if (type == KELD_PREM_T_RUNDOWN && gKELDEVM_ENG)
            c = NTM_CURS_NEW(KELD_EVM_BASE_ID, tPLST, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    }
};
bool knownType(uint32_t type) { return tableOf(type) || type == KELD_PREM_T_RUNDOWN; }

// A thing key of the server (not deleted).
struct Key {
    // type and id name the object that the key stands for; they come from the key row's 'FLAV' and
    // 'ID  '.
    uint32_t row, type, id;
    // Length byte first, as stored. The stored spelling is kept so that exactKey can compare it
    // byte for byte after the looser query.
    uint8_t text[256];
};

// The server's keys whose text is the key's (any case), of the type when given.
std::vector<Key> keysByText(uint32_t server, const uint8_t *key, uint32_t type)
{
    std::vector<Key> out;
    Cursor k(tTHID);
    // An empty key finds nothing, so a request without one cannot pick up key rows whose text is
    // empty.
    if (!k.c || !key[0] || !KELDCOM_ROWS_QUERY(k.c, fText, key, NTM_KEY_EQUAL)) return out;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(k.c, 0); i++) {
        // A deleted key keeps its row with 'FREE' set, and the text query spans all servers, so
        // both are filtered here.
        if (KELDCOM_ROWS_WORD(k.c, 0, fServ, i) != server || KELDCOM_ROWS_WORD(k.c, 0, fDeleted, i)) continue;
        Key r{NTM_CURS_RECORD_GET_ID(k.c, 0, i), KELDCOM_ROWS_WORD(k.c, 0, fFlav, i), KELDCOM_ROWS_WORD(k.c, 0, fId, i), {}};
        if (type && r.type != type) continue;
        NTM_CURS_FIELD_GET(k.c, 0, fText, i, r.text, sizeof r.text);
        out.push_back(r);
    }
    return out;
}

// The first key whose text matches exactly and that names an object; 0 none.
const Key *exactKey(const std::vector<Key> &keys, const KELD_PREM_OBJECT &o, bool log)
{
    if (log && keys.size() > 1) note("[GET] Multiple external key record found!!", o);
    for (const Key &k : keys) {
        // Comparing length byte and text together settles unequal lengths at the first byte. A
        // request for "ABC" compares four bytes and rejects a stored "Abc" at the third of them.
        if (memcmp(k.text, o.key, size_t(o.key[0]) + 1) != 0) {
            if (log) note("[GET] External Key does not match!!", o);
            continue;
        }
        if (!k.id) {
            if (log) note("[GET] Unkown object ID for external key", o);
            continue;
        }
        // The pointer goes into the caller's vector, so that vector must outlive it and must not
        // change meanwhile. Each caller holds it in a local named keys for this reason.
        return &k;
    }
    if (log && keys.empty()) note("[GET] External key not found", o);
    return nullptr;
}

// The server's key text of each object (empty where none).
void fillKeys(uint32_t server, uint32_t type, std::vector<KELD_PREM_OBJECT> &objects)
{
    Cursor k(tTHID);
    if (!k.c || objects.empty() || !KELDCOM_ROWS_WHERE(k.c, fServ, server)) return;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(k.c, 0); i++) {
        // Record ids are unique only within a table, so a key counts only if its type matches too;
        // clip 5 and project 5 may both have keys.
        if (KELDCOM_ROWS_WORD(k.c, 0, fDeleted, i) || KELDCOM_ROWS_WORD(k.c, 0, fFlav, i) != type) continue;
        const uint32_t id = KELDCOM_ROWS_WORD(k.c, 0, fId, i);
        // The first key found for an object stays, since later ones meet a filled key. The loop
        // does not stop at a match because a list may hold the same clip several times, and each
        // copy needs the key.
        for (KELD_PREM_OBJECT &o : objects)
            if (o.id == id && !o.key[0]) NTM_CURS_FIELD_GET(k.c, 0, fText, i, o.key, sizeof o.key);
    }
}

// Fills only the fields its type has and leaves the rest alone, so the caller hands in a zeroed
// record. The key is not in these tables; fillKeys or the caller adds it.
void readRow(NTM_CURS *c, uint32_t i, uint32_t type, KELD_PREM_OBJECT *o)
{
    o->type = type;
    o->id = NTM_CURS_RECORD_GET_ID(c, 0, i);
    NTM_CURS_FIELD_GET(c, 0, fName, i, o->name, sizeof o->name);
    o->flags = KELDCOM_ROWS_WORD(c, 0, fFlag, i);
    switch (type) {
    case KELD_PREM_T_BIN:
        o->binType = KELDCOM_ROWS_WORD(c, 0, fType, i);
        o->parentBin = KELDCOM_ROWS_WORD(c, 0, fPbin, i);
        o->project = KELDCOM_ROWS_WORD(c, 0, fProj, i);
        break;
    case KELD_PREM_T_PROJECT:
        NTM_CURS_FIELD_GET(c, 0, fDura, i, &o->duration, sizeof o->duration);
        NTM_CURS_FIELD_GET(c, 0, fFrom, i, &o->date, sizeof o->date);
        // For a project this is its own root bin, not a bin that contains it. runPut takes it from
        // here to find the bin it must keep in line.
        o->parentBin = KELDCOM_ROWS_WORD(c, 0, fPbin, i);
        break;
    case KELD_PREM_T_CLIP:
        NTM_CURS_FIELD_GET(c, 0, fNumb, i, o->clipNumber, sizeof o->clipNumber);
        NTM_CURS_FIELD_GET(c, 0, fDura, i, &o->duration, sizeof o->duration);
        // The clip's 'OFFS' is carried as maxDuration; runPut writes it back from the same member,
        // so the two must change together.
        NTM_CURS_FIELD_GET(c, 0, fOffs, i, &o->maxDuration, sizeof o->maxDuration);
        o->trimIn = KELDCOM_ROWS_WORD(c, 0, fFrom, i);
        o->trimOut = KELDCOM_ROWS_WORD(c, 0, fTo, i);
        NTM_CURS_FIELD_GET(c, 0, fDate, i, &o->date, sizeof o->date);
        o->kind = uint16_t(KELDCOM_ROWS_WORD(c, 0, fKind, i));
        break;
    case KELD_PREM_T_RUNDOWN:
        NTM_CURS_FIELD_GET(c, 0, fDura, i, &o->duration, sizeof o->duration);
        NTM_CURS_FIELD_GET(c, 0, fDate, i, &o->date, sizeof o->date);
        break;
    default: break;
    }
}

// The objects of these ids, in the order of the ids.
std::vector<KELD_PREM_OBJECT> readObjects(uint32_t type, const std::vector<uint32_t> &ids)
{
    std::vector<KELD_PREM_OBJECT> out;
    TypeRows c(type);
    if (!c.c || ids.empty() || !NTM_CURS_FETCH_BY_ID(c.c, ids.data(), uint32_t(ids.size()), 1, 0)) return out;
    for (uint32_t id : ids) {
        // Rows are looked up by id, so the order in which the fetch returns them does not matter.
        // An id without a row is skipped and a repeated id gives a repeated object: ids 7, 9, 7
        // with 9 missing give two objects, so results cannot be paired with ids by index.
        const int32_t i = NTM_CURS_RECORD_FIND_BY_ID(c.c, 0, id);
        if (i < 0) continue;
        // Zeroed for each row, so fields of other types read as 0 and the empty key lets fillKeys
        // do its work.
        KELD_PREM_OBJECT o{};
        readRow(c.c, uint32_t(i), type, &o);
        out.push_back(o);
    }
    return out;
}

/* ---- get, new and mod ---- */

// A file name in URL encoding: all but letters, digits, "-", "_" and "."
// as "%" and two upper-case hexadecimal digits.
std::string urlEncoded(const uint8_t *name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Byte 0 is the length, so the text starts at 1. A space, 0x20, gives digits 2 and 0, and "My
    // clip.mov" becomes "My%20clip.mov".
    for (uint32_t i = 1; i <= name[0]; i++) {
        const uint8_t ch = name[i];
        if (isalnum(ch) || ch == '-' || ch == '_' || ch == '.') out += char(ch);
        else out += {'%', kHex[ch >> 4], kHex[ch & 15]};
    }
    return out;
}

// A clip's media paths: for each container-map record of the server, one
// 'MATE' property per file of the clip stored in that container (a ready
// file material, none of the flags 0x222), each file once.
void sendMediaPaths(KELD_PREM_SRV_CXN *cxn, uint32_t code, uint32_t clip, const KELD_PREM_HEADER *h)
{
    std::vector<uint32_t> materials;
    {
        // The inner scope disposes of the link cursor before the material cursor is opened; only
        // the ids are needed from here on.
        Cursor links(tCOME);
        if (!links.c || !KELDCOM_ROWS_WHERE(links.c, fClip, clip)) return;
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(links.c, 0); i++)
            materials.push_back(KELDCOM_ROWS_WORD(links.c, 0, fMedi, i));
    }
    Cursor m(tMEDI);
    if (materials.empty() || !m.c || !NTM_CURS_FETCH_BY_ID(m.c, materials.data(), uint32_t(materials.size()), 1, 0))
        return;
    // This cursor is on the event base, which KELD_PREM_ROWS does not open, so nothing disposes of
    // it by itself. Any return added between here and the dispose at the end would leak it.
    NTM_CURS *map = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELD_PREM_CMAP_TABLE, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                                 nullptr, 0);
    if (!map) return;
    if (KELDCOM_ROWS_WHERE(map, fServ, cxn->serverId)) {
        // Kept across all map records. If two records name the same container, the first one
        // settles the URL and media type of its files and the second sends nothing for them.
        std::vector<std::pair<uint32_t, std::string>> sent;   // (container, file)
        for (uint32_t k = 0; k < NTM_CURS_RECORD_COUNT(map, 0); k++) {
            const uint32_t container = KELDCOM_ROWS_WORD(map, 0, fMcon, k);
            uint8_t url[256] = {}, mediaType[64] = {};
            NTM_CURS_FIELD_GET(map, 0, fData, k, url, sizeof url);
            NTM_CURS_FIELD_GET(map, 0, fType, k, mediaType, sizeof mediaType);
            for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(m.c, 0); i++) {
                uint8_t file[64] = {};
                NTM_CURS_FIELD_GET(m.c, 0, fFnam, i, file, sizeof file);
                // A material counts only if all tests hold, the last one tying it to the container
                // of the current map record. A file in a container that no map record names is
                // therefore not sent.
                if (KELDCOM_ROWS_WORD(m.c, 0, fKind, i) != kFileMaterial ||
                    KELDCOM_ROWS_WORD(m.c, 0, fMsta, i) != kMaterialReady ||
                    (KELDCOM_ROWS_WORD(m.c, 0, fFlag, i) & kNoMediaPath) || !file[0] ||
                    KELDCOM_ROWS_WORD(m.c, 0, fMcon, i) != container)
                    continue;
                const std::pair<uint32_t, std::string> one{container, std::string(reinterpret_cast<char *>(file + 1), file[0])};
                if (std::find(sent.begin(), sent.end(), one) != sent.end()) continue;
                sent.push_back(one);
                // The file name is joined straight to the map's URL with no separator added, so
                // the stored URL must end with the one it needs.
                std::string path(reinterpret_cast<char *>(url + 1), url[0]);
                // Cut to 255 bytes because the length has to fit in the single byte put in front
                // below.
                path = (path + urlEncoded(file)).substr(0, 255);
                // The value is a length-prefixed string: a path of 20 bytes makes a value of 21,
                // with 20 in its first byte. p.size counts that byte too.
                std::string value(1, char(path.size()));
                value += path;
                KELD_PREM_PROPERTY p{};
                p.id = clip;
                p.type = KELD_PREM_T_CLIP;
                p.propId = KELD_PREM_PROP_MEDIA;
                // One less than the buffer, leaving room for the length byte.
                STR_COPY_MAX(p.name, mediaType, sizeof p.name - 1);
                p.flavor = KELD_PREM_FLAV_STRING;
                p.size = uint32_t(value.size());
                KELD_PREM_SRV_SEND(cxn, &p, code, sizeof p, h, reinterpret_cast<const uint8_t *>(value.data()), p.size);
            }
        }
    }
    NTM_CURS_DISPOSE(&map);
}

// Answers a get at once and a new or mod when its delay is over. The two differ in failure: a get
// is owed a reply and receives an empty one, while a change whose object is gone sends nothing.
void runGet(KELD_PREM_SRV_CXN *cxn, uint32_t code, const KELD_PREM_OBJECT &req, const KELD_PREM_HEADER *header)
{
    const bool request = code == KELD_PREM_C_GET;
    // The object is found through its key alone; an id in the request is not used. For a waiting
    // job this means that the reply carries the object as it is now, not as it was when the change
    // was queued.
    const std::vector<Key> keys = keysByText(cxn->serverId, req.key, req.type);
    const Key *k = exactKey(keys, req, true);
    KELD_PREM_OBJECT o{};
    // The type asked for wins; without one the key's own type decides, and with neither it is 0,
    // which ends in the not-found branch.
    const uint32_t type = req.type ? req.type : k ? k->type : 0;
    if (k && !knownType(type)) note("[GET] Unkown object type for external key", req);
    if (k && knownType(type) && !KELD_PREM_JOB_READ_OBJECT(type, k->id, &o)) {
        note("[GET] Object for key not found by ID", req);
        // Clearing k sends a key whose object has gone down the same path as an unknown key.
        k = nullptr;
    }
    if (!k || !knownType(type)) {
        if (request) KELD_PREM_SRV_SEND(cxn, nullptr, code, 0, header);
        return;
    }
    // The read leaves the key empty, and exactKey has shown that the request's text equals the
    // stored one.
    memcpy(o.key, req.key, sizeof o.key);
    // The paths go out before the clip itself, as properties under the code that fits the
    // occasion: a get property answer for a request, a set property for a change.
    if (type == KELD_PREM_T_CLIP)
        sendMediaPaths(cxn, request ? KELD_PREM_C_GETPROP : KELD_PREM_C_SETPROP, o.id, header);
    // A newsroom server's properties go before the object.
    if (cxn->settings.kind == KELD_PREM_KIND_NEWSROOM && !cxn->settings.props.empty())
        KELD_PREM_PROP_SEND_OBJECT(cxn, code, header, &o, cxn->settings.props);
    else
        KELD_PREM_SRV_SEND(cxn, &o, code, sizeof o, header);
}

/* ---- list ---- */

void sendBatch(KELD_PREM_SRV_CXN *cxn, const std::vector<KELD_PREM_OBJECT> &objects, const KELD_PREM_HEADER *h)
{
    // An empty record set must not be sent from here: an empty list message is the end mark that
    // runList sends last, and the client would see the end twice.
    if (!objects.empty())
        KELD_PREM_SRV_SEND(cxn, objects.data(), KELD_PREM_C_LIST, uint32_t(objects.size() * sizeof objects[0]), h);
}

void runList(KELD_PREM_SRV_CXN *cxn, const KELD_PREM_OBJECT &req, const KELD_PREM_HEADER *h)
{
    std::vector<KELD_PREM_OBJECT> objects;
    // A list has two forms. With a key it gives the clips linked to that project or rundown;
    // without one it gives the objects of the requested type.
    if (req.key[0]) {
        // The key names the parent: its linked objects in their order.
        const std::vector<Key> keys = keysByText(cxn->serverId, req.key, req.parentType);
        const Key *k = exactKey(keys, req, false);
        const uint32_t parentType = req.parentType ? req.parentType : k ? k->type : 0;
        if (!k) note("[LIST] Parent ID not found", req);
        if (parentType != KELD_PREM_T_PROJECT && parentType != KELD_PREM_T_RUNDOWN) return;   // no link table
        struct Link {
            uint32_t order, clip, channel;
            uint8_t slug[64];
        };
        std::vector<Link> links;
        // A project's items, or a rundown's clip events (named as in the rundown).
        const bool rundown = parentType == KELD_PREM_T_RUNDOWN;
        // Table 0 leaves the cursor null for a rundown, so that the one on the event base can be
        // put in its place and is disposed of with the scope.
        Cursor p(rundown ? 0u : uint32_t(tPRIT));
        if (rundown && gKELDEVM_ENG)
            p.c = NTM_CURS_NEW(KELD_EVM_BASE_ID, tPLEV, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        // With an unknown parent the links stay empty, and the request still ends with the empty
        // list message below.
        if (k && p.c && KELDCOM_ROWS_WHERE(p.c, rundown ? fPlst : fProj, k->id)) {
            for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(p.c, 0); i++) {
                // Rundown events have no channel read from 'FLAV' here, so theirs is 0.
                Link l{KELDCOM_ROWS_WORD(p.c, 0, fOrder, i), KELDCOM_ROWS_WORD(p.c, 0, fClip, i),
                       rundown ? 0 : KELDCOM_ROWS_WORD(p.c, 0, fFlav, i), {}};
                NTM_CURS_FIELD_GET(p.c, 0, fName, i, l.slug, sizeof l.slug);
                // An entry that refers to no clip has nothing to list.
                if (l.clip) links.push_back(l);
            }
        }
        // Stable, so entries with the same order number keep the sequence in which the cursor gave
        // them.
        std::stable_sort(links.begin(), links.end(), [](const Link &a, const Link &b) { return a.order < b.order; });
        std::vector<uint32_t> ids;
        for (const Link &l : links) ids.push_back(l.clip);
        const std::vector<KELD_PREM_OBJECT> found = readObjects(KELD_PREM_T_CLIP, ids);
        for (const Link &l : links) {
            // Searched by id because found leaves out missing clips and so does not run parallel
            // to links. A clip linked twice is copied twice, each copy with its own slug and
            // channel.
            auto it = std::find_if(found.begin(), found.end(), [&](const KELD_PREM_OBJECT &o) { return o.id == l.clip; });
            if (it == found.end()) continue;
            KELD_PREM_OBJECT o = *it;
            // A project item's slug replaces the clip's name even when it is empty; a rundown
            // event without a name keeps the clip's name.
            if (!rundown || l.slug[0]) memcpy(o.name, l.slug, sizeof o.name);
            // Clips have no bin type, so in a linked list this member carries the item's channel
            // instead.
            o.binType = l.channel;
            objects.push_back(o);
        }
        fillKeys(cxn->serverId, KELD_PREM_T_CLIP, objects);
    } else {
        if (!knownType(req.type)) return;
        std::vector<uint32_t> ids;
        // Only objects that this server has a live key for. A key may outlive its object;
        // readObjects drops such ids below.
        if (req.keyedOnly) {
            Cursor k(tTHID);
            if (k.c && KELDCOM_ROWS_WHERE(k.c, fServ, cxn->serverId))
                for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(k.c, 0); i++)
                    if (!KELDCOM_ROWS_WORD(k.c, 0, fDeleted, i) && KELDCOM_ROWS_WORD(k.c, 0, fFlav, i) == req.type)
                        ids.push_back(KELDCOM_ROWS_WORD(k.c, 0, fId, i));
        } else {
            TypeRows c(req.type);
            if (c.c && KELDCOM_ROWS_QUERY(c.c, 0, nullptr, 0))
                for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c.c, 0); i++) ids.push_back(NTM_CURS_RECORD_GET_ID(c.c, 0, i));
        }
        objects = readObjects(req.type, ids);
        fillKeys(cxn->serverId, req.type, objects);
    }
    sendBatch(cxn, objects, h);
    KELD_PREM_SRV_SEND(cxn, nullptr, KELD_PREM_C_LIST, 0, h);
}

/* ---- put ---- */

void setText(NTM_CURS *c, uint32_t field, const uint8_t *text)
{
    // The length byte is stored with the text, hence one more than the length: "Clips" is written
    // as 6 bytes.
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, text, text[0] + 1u, NTM_CURS_SET_QUIET);
}

// Writes exactly sizeof v bytes, so the type of the argument decides how much is stored. Passing a
// wider or narrower type than the field holds changes what lands in the record.
template <class T> void setValue(NTM_CURS *c, uint32_t field, const T &v)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, &v, sizeof v, NTM_CURS_SET_QUIET);
}

// Writes the selection's one row: inserted when new. The record id, 0 failed.
uint32_t store(NTM_CURS *c, bool isNew)
{
    // The selection row has its record id before it is written, for new rows as well, so the id is
    // taken first and handed out only if the write succeeds.
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    const int32_t ok = isNew ? NTM_CURS_SELECTION_INSERT(c, 1) : NTM_CURS_SELECTION_MODIFY(c, 1);
    return ok == 1 ? id : 0;
}

// A one-row selection: the existing row of that id, or a new one.
bool selectRow(NTM_CURS *c, uint32_t id, bool *isNew)
{
    // Set 0 holds fetched rows and set 1 the selection to be written. Both are emptied since
    // runPut uses one cursor twice, and a row left in the selection would be written again.
    NTM_CURS_DATA_DISPOSE(c, 0);
    NTM_CURS_DATA_DISPOSE(c, 1);
    *isNew = true;
    // An id that is no longer there falls through to a new row with a new id. Callers must go by
    // isNew, not by the id they passed in.
    if (id && NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == 1) {
        *isNew = false;
        // The whole row is copied into the selection, so fields the caller does not set keep their
        // stored values.
        return NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0) != 0;
    }
    return NTM_CURS_SELECTION_CREATE(c, 1, 1) != 0;
}

// The project's root bin made or brought in line; its id, 0 failed.
uint32_t putRootBin(uint32_t project, uint32_t binId, const uint8_t *name)
{
    Cursor b(tPBIN);
    bool isNew = false;
    // A binId of 0, as for a new project, makes a new bin. An existing root bin is rewritten with
    // the project's present name, so renaming a project renames the bin too.
    if (!b.c || !selectRow(b.c, binId, &isNew)) return 0;
    setText(b.c, fName, name);
    NTM_CURS_FIELD_SET_BY_VAL(b.c, 1, fFlag, 0, 1);
    NTM_CURS_FIELD_SET_BY_VAL(b.c, 1, fType, 0, kBinRoot);
    const std::vector<uint8_t> d = KELD_PREM_BIN_SETTINGS(kBinRoot, kRootBinValue, 0);
    NTM_CURS_FIELD_SET_EXTENDED(b.c, 1, fData, 0, d.data(), uint32_t(d.size()), NTM_CURS_SET_QUIET);
    NTM_CURS_FIELD_SET_BY_VAL(b.c, 1, fProj, 0, project);
    return store(b.c, isNew);
}

void runPut(KELD_PREM_SRV_CXN *cxn, const KELD_PREM_OBJECT &req, const KELD_PREM_HEADER *h)
{
    const KELD_PREM_SRV_SETTINGS &s = cxn->settings;
    const uint32_t table = tableOf(req.type);
    KELD_PREM_OBJECT answer = req;
    // Record id 0 tells the client that nothing was stored; the rest of the answer echoes the
    // request.
    answer.id = 0;
    const auto refuse = [&] { KELD_PREM_SRV_SEND(cxn, &answer, KELD_PREM_C_PUT, sizeof answer, h); };
    if (!table) {
        note("[PUT] Unkown object type", req);
        refuse();
        return;
    }
    const std::vector<Key> keys = keysByText(cxn->serverId, req.key, req.type);
    const Key *k = exactKey(keys, req, false);
    KELD_PREM_OBJECT old{};
    const bool exists = k && KELD_PREM_JOB_READ_OBJECT(req.type, k->id, &old);
    // On a put, keyedOnly means create only if missing: an existing object is sent back unchanged
    // and nothing is written.
    if (exists && req.keyedOnly) {
        memcpy(old.key, req.key, sizeof old.key);
        KELD_PREM_SRV_SEND(cxn, &old, KELD_PREM_C_PUT, sizeof old, h);
        return;
    }
    const bool newsroom = s.kind == KELD_PREM_KIND_NEWSROOM;
    // Only flags in the mask come from the request; the others keep their stored state. With mask
    // 3, request 1 and old flags 6 the result is 1 | 4 = 5. For a new object the old flags are 0.
    uint32_t flags = (req.flags & req.flagMask) | (old.flags & ~req.flagMask);
    if (!exists && req.type == KELD_PREM_T_CLIP && newsroom) {
        // Without the option, a newsroom server may create a clip only if the request sets the
        // media-not-ready flag and nothing else, in the flags and in the mask. With the option any
        // request will do, but the flag is set on the new clip in both cases.
        if (!(s.options & KELD_PREM_OPT_CLIPS_WITHOUT_MEDIA) &&
            (req.flags != KELD_PREM_OBJ_F_MEDIA_NOT_READY || req.flagMask != KELD_PREM_OBJ_F_MEDIA_NOT_READY)) {
            note("[PUT] Clip not created: the media-not-ready request is missing", req);
            refuse();
            return;
        }
        flags |= KELD_PREM_OBJ_F_MEDIA_NOT_READY;
    }
    Cursor c(table);
    bool isNew = true;
    if (!c.c || !selectRow(c.c, exists ? old.id : 0, &isNew)) {
        refuse();
        return;
    }
    NTM_CURS_FIELD_SET_BY_VAL(c.c, 1, fFlag, 0, flags);
    CPT now{};
    CPT_GET(&now);
    switch (req.type) {
    case KELD_PREM_T_BIN: {
        // A bin is rewritten in full: type, settings, parent and project come from the request
        // even if they are 0, so a client changing one of them has to send them all.
        NTM_CURS_FIELD_SET_BY_VAL(c.c, 1, fType, 0, req.binType);
        const std::vector<uint8_t> d = KELD_PREM_BIN_SETTINGS(req.binType, 0, req.binValue);
        NTM_CURS_FIELD_SET_EXTENDED(c.c, 1, fData, 0, d.data(), uint32_t(d.size()), NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(c.c, 1, fPbin, 0, req.parentBin);
        NTM_CURS_FIELD_SET_BY_VAL(c.c, 1, fProj, 0, req.project);
        break;
    }
    case KELD_PREM_T_CLIP:
        if (req.clipNumber[0]) setText(c.c, fNumb, req.clipNumber);
        // Durations and trims are taken only when the clip is made; a later put leaves the stored
        // ones alone.
        if (isNew) {
            setValue(c.c, fDura, req.duration);
            setValue(c.c, fOffs, req.maxDuration);
            NTM_CURS_FIELD_SET_BY_VAL(c.c, 1, fFrom, 0, req.trimIn);
            NTM_CURS_FIELD_SET_BY_VAL(c.c, 1, fTo, 0, req.trimOut);
        }
        // A day of 0 means that no date was given. A new clip then gets the current time and an
        // existing one keeps its date.
        if (req.date.day) setValue(c.c, fDate, req.date);
        else if (isNew) setValue(c.c, fDate, now);
        if (req.kind) setValue(c.c, fKind, req.kind);
        break;
    case KELD_PREM_T_PROJECT:
        setValue(c.c, fDura, req.duration);
        // A project's date is stored in 'FROM', the field readRow takes it from, and not in
        // 'DATE'.
        if (req.date.day) setValue(c.c, fFrom, req.date);
        else if (isNew) setValue(c.c, fFrom, now);
        break;
    default: break;
    }
    if (req.name[0]) setText(c.c, fName, req.name);
    else if (isNew) {
        uint8_t name[64];
        // A new object without a name is called after its key, cut to 63 characters to leave room
        // for the length byte.
        STR_COPY_MAX(name, req.key, sizeof name - 1);
        setText(c.c, fName, name);
    }
    uint8_t storedName[64] = {};
    // Read from the selection before it is stored, so it is the name that will stand whether it
    // came from the request, the key or the old row. The root bin receives it below.
    NTM_CURS_FIELD_GET(c.c, 1, fName, 0, storedName, sizeof storedName);
    const uint32_t id = store(c.c, isNew);
    if (!id) {
        note("[PUT] The object could not be written", req);
        refuse();
        return;
    }
    if (req.type == KELD_PREM_T_PROJECT) {
        // The project has to be stored first, because the bin refers to its id. The project is
        // written a second time only if the bin is new to it, to record the bin's id.
        if (const uint32_t bin = putRootBin(id, old.parentBin, storedName); bin && bin != old.parentBin) {
            bool again = false;
            // If the project has vanished meanwhile, selectRow would prepare a new row; testing
            // again keeps an empty project from being written.
            if (selectRow(c.c, id, &again) && !again) {
                NTM_CURS_FIELD_SET_BY_VAL(c.c, 1, fPbin, 0, bin);
                store(c.c, false);
            }
        }
    }
    // Only a new object needs a key; an existing one was found through the key it already has.
    if (isNew && req.key[0]) {
        // The thing key of the new object, dirty: the server hears of it.
        Cursor t(tTHID);
        bool fresh = false;
        if (t.c && selectRow(t.c, 0, &fresh)) {
            NTM_CURS_FIELD_SET_BY_VAL(t.c, 1, fServ, 0, cxn->serverId);
            NTM_CURS_FIELD_SET_BY_VAL(t.c, 1, fFlav, 0, req.type);
            NTM_CURS_FIELD_SET_BY_VAL(t.c, 1, fId, 0, id);
            setText(t.c, fText, req.key);
            NTM_CURS_FIELD_SET_BY_VAL(t.c, 1, fDirty, 0, 1);
            NTM_CURS_FIELD_SET_BY_VAL(t.c, 1, fDeleted, 0, 0);
            if (!store(t.c, true)) note("[PUT] The thing key could not be written", req);
            // The server's trigger destination gets every new object.
            else if (cxn->settings.triggerDest)
                KELDBAM_TRIGGER_THING2THING(id, req.type, cxn->settings.triggerDest, KELD_UTIL_THING_DEST,
                                            KELDBAM_EVENT_DROP, 0);
        }
    }
    KELD_PREM_OBJECT stored{};
    // Read back so that the answer shows what is stored, with the merged flags, default name and
    // default date, and not what was asked for.
    KELD_PREM_JOB_READ_OBJECT(req.type, id, &stored);
    memcpy(stored.key, req.key, sizeof stored.key);
    KELD_PREM_SRV_SEND(cxn, &stored, KELD_PREM_C_PUT, sizeof stored, h);
}

/* ---- del ---- */

void runDel(KELD_PREM_SRV_CXN *cxn, const KELD_PREM_OBJECT &req, const KELD_PREM_HEADER *h)
{
    uint32_t id = req.id, type = req.type;
    // A record id in the request is used directly; the key is looked up only without one.
    if (!id) {
        const std::vector<Key> keys = keysByText(cxn->serverId, req.key, req.type);
        if (const Key *k = exactKey(keys, req, false)) {
            id = k->id;
            if (!type) type = k->type;
        } else {
            note("[DEL] External key not found", req);
        }
    }
    const uint8_t options = cxn->settings.options;
    // The server's options can protect rundowns and projects. Such an object stays, and the client
    // still gets the usual empty answer, just as it does when the key is unknown or the deletion
    // fails.
    const bool kept = (type == KELD_PREM_T_RUNDOWN && (options & KELD_PREM_OPT_KEEP_RUNDOWNS)) ||
                      (type == KELD_PREM_T_PROJECT && (options & KELD_PREM_OPT_KEEP_PROJECTS));
    if (id && type && !kept && !KELDCOM_DELETE_THING(type, id, 0, 0)) note("[DEL] The thing could not be deleted", req);
    KELD_PREM_SRV_SEND(cxn, nullptr, KELD_PREM_C_DEL, 0, h);
}

void dispose(KELD_PREM_JOB *j)
{
    // Taken off the list before it is freed, so that the list never holds a dead pointer. This
    // changes the list, so callers loop over a copy of it.
    if (gKELD_PREM_SRV) std::erase(gKELD_PREM_SRV->jobs, j);
    delete j;
}

}  // namespace

// Table 0 gives a null cursor rather than an error, which lets TypeRows and runList supply one of
// their own.
KELD_PREM_ROWS::KELD_PREM_ROWS(uint32_t table) : c(table ? KELDCOM_ROWS_NEW(table, KELD_COM_NO_TURN) : nullptr) {}
KELD_PREM_ROWS::~KELD_PREM_ROWS()
{
    if (c) NTM_CURS_DISPOSE(&c);
}

std::vector<uint8_t> KELD_PREM_BIN_SETTINGS(uint32_t binType, int16_t value4, uint32_t value12)
{
    std::vector<uint8_t> d(kBinSettingsSize, 0);
    // Big-endian whatever the machine, since the block is stored as it is: a value4 of 11 becomes
    // the bytes 00 0B at offsets 4 and 5. All bytes not set here are 0.
    CORE_PUT_BE32(d.data(), binType);
    CORE_PUT_BE16(d.data() + 4, uint16_t(value4));
    if (binType == KELD_PREM_BIN_CLIPS) CORE_PUT_BE32(d.data() + 12, value12);
    return d;
}

int32_t KELD_PREM_JOB_READ_OBJECT(uint32_t type, uint32_t id, KELD_PREM_OBJECT *out)
{
    const std::vector<KELD_PREM_OBJECT> found = readObjects(type, {id});
    if (found.empty() || !out) return 0;
    // The assignment below replaces the whole record, so the caller's key is set aside and put
    // back.
    uint8_t key[sizeof out->key];
    memcpy(key, out->key, sizeof key);
    *out = found[0];
    memcpy(out->key, key, sizeof key);
    return 1;
}

void KELD_PREM_JOB_START(KELD_PREM_SRV_CXN *cxn, uint32_t code, const KELD_PREM_OBJECT *object,
                         const KELD_PREM_HEADER *header)
{
    if (!object || !KELD_PREM_SRV_CXN_ALIVE(cxn)) return;
    KELD_PREM_HEADER h{};
    if (header) h = *header;
    // The header decides what the answer is: a request's header is copied and marked as no event,
    // while a missing one marks the answer as an event.
    h.event = header ? 0 : 1;
    if (!header) h.commandRef = 0;
    switch (code) {
    case KELD_PREM_C_GET: runGet(cxn, code, *object, &h); return;
    case KELD_PREM_C_LIST: runList(cxn, *object, &h); return;
    case KELD_PREM_C_PUT: runPut(cxn, *object, &h); return;
    case KELD_PREM_C_DEL: runDel(cxn, *object, &h); return;
    case KELD_PREM_C_NEW:
    case KELD_PREM_C_MOD: break;
    default: return;
    }
    // A waiting new or mod of the same object is replaced; a new stays a new.
    uint32_t jobCode = code;
    // Loops over a copy because dispose erases from the real list.
    for (KELD_PREM_JOB *j : std::vector<KELD_PREM_JOB *>(gKELD_PREM_SRV->jobs)) {
        if (j->object.id != object->id || j->object.type != object->type || j->cxn->serverId != cxn->serverId) continue;
        // The clients have not heard of the object yet while its new is waiting, so a mod that
        // takes its place must still announce it as new.
        if (j->code == KELD_PREM_C_NEW) jobCode = KELD_PREM_C_NEW;
        dispose(j);
    }
    // The delay starts afresh with every replacement, so an object that keeps changing is sent
    // once its changes pause for 10 ticks.
    auto *j = new (std::nothrow) KELD_PREM_JOB{jobCode, cxn, h, *object, PLAT_TICKS() + KELD_PREM_JOB_DELAY_TICKS};
    if (!j) {
        CP_CORE_ERRORC("Out of memory for an object-service job", -108, kLocation);
        return;
    }
    gKELD_PREM_SRV->jobs.push_back(j);
}

void KELD_PREM_JOB_IDLE(void)
{
    if (!gKELD_PREM_SRV) return;
    const uint32_t now = PLAT_TICKS();
    for (KELD_PREM_JOB *j : std::vector<KELD_PREM_JOB *>(gKELD_PREM_SRV->jobs)) {
        // The signed difference stays right when the tick counter wraps. With a due tick of 4 and
        // now at 0xFFFFFFFE it is -6, so the job waits; a plain comparison would run it at once.
        if (int32_t(now - j->dueTick) < 0) continue;
        // The job is copied and removed before it runs, so the get works on data that dispose
        // cannot free, and a change that arrives during the send queues a fresh job.
        const KELD_PREM_JOB job = *j;
        dispose(j);
        if (KELD_PREM_SRV_CXN_ALIVE(job.cxn)) runGet(job.cxn, job.code, job.object, &job.header);
    }
}

void KELD_PREM_JOB_DROP_CXN(const KELD_PREM_SRV_CXN *cxn)
{
    if (!gKELD_PREM_SRV) return;
    for (KELD_PREM_JOB *j : std::vector<KELD_PREM_JOB *>(gKELD_PREM_SRV->jobs))
        if (j->cxn == cxn) dispose(j);
}
