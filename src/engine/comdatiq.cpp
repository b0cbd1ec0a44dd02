/*
 * comdatiq.cpp -- the archive gateway. See comdatiq.h.
 */
#include "engine/comdatiq.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "app/appl.h"
#include "app/matspec.h"
#include "comm/address.h"
#include "comm/pipe.h"
#include "comm/xmlnav.h"
#include "comm/xmlparse.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "content/container.h"
#include "content/engpanes.h"
#include "content/project.h"
#include "content/projreq.h"
#include "content/thingobj.h"
#include "core/byteorder.h"
#include "core/dirs.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/strings.h"
#include "db/compare.h"
#include "db/cursor.h"
#include "render/prmapi.h"

namespace {

constexpr char kLocation[] = "KELD DATIQ";
constexpr uint32_t kClips = KELD_COM_T_CLIP;
constexpr uint32_t fNumber = CP_FOURCC("NUMB"), fFlags = CP_FOURCC("FLAG");
constexpr uint32_t kMooV = CP_FOURCC("MooV");

// One transfer from the high-resolution container to the restore container. restoreClip puts it in
// sJobs before the copy is started; restoreDone takes it out, or KELDCOM_DATIQ_KILL when the
// module goes first. The job owns "held", so whoever removes it must save or cancel that object
// and then kill it.
struct RestoreJob {
    uint32_t clip = 0;
    uint32_t material = 0;
    // Its address is handed to the copy, so the job must not move while it is in the map; the
    // unique_ptr in sJobs keeps it in place when other jobs come and go.
    KELD_RFU_JOB rfu{};   // the copy: output in the restore container, input in the high-resolution one
    KELD_COM_OBJ *held = nullptr;   // the prepared high-resolution material
};

// Everything that lives from KELDCOM_DATIQ_INIT to KELDCOM_DATIQ_KILL. The host's hooks and the
// restore turn reach it through sGateway and do nothing when that is null. Running transfers are
// kept outside it, in sJobs.
struct Gateway {
    CP_FSSPEC folder{};
    // Kept in the form in which it is written to the settings: the numbers of setup.host are
    // big-endian, the names length-prefixed. Convert a copy with hostOrder before using the
    // numbers.
    KELDCOM_DATIQ_SETUP setup{};
    IHOST *host = nullptr;
    // Made by the first request that brings XML and used again for the later ones.
    XML_PARSER *parser = nullptr;
    std::vector<uint32_t> hosts;               // admitted besides this machine
    // The key is the pipe's address, which a later connection may get again, so an entry has to go
    // when its connection closes.
    std::map<CLS_PIPE *, std::string> bodies;  // POST bodies arriving in pieces
    // Holds the addresses of the names inside setup; the pane must be removed before the gateway
    // is deleted.
    KELDCOM_DATIQ_PANE_DATA pane{};
    bool paneAdded = false;
};

Gateway *sGateway;
std::map<uint32_t, std::unique_ptr<RestoreJob>> sJobs;
// Raised before use, so the first id is 1. It is not reset by KELDCOM_DATIQ_KILL, so a late reply
// to a job of an earlier run does not hit a new one.
uint32_t sNextJob;

// A code other than 0 makes the message an error; 0 makes it a plain message.
void note(const char *text, const std::string &detail, int32_t code = 0)
{
    CP_CORE_MESSAGEC(text, code, detail.c_str(), kLocation, 0, code ? CP_MSG_LEVEL_ERROR : CP_MSG_LEVEL_MESSAGE);
}

// Writes a length-prefixed string, cut to max bytes. out needs max + 1 bytes and max may be 255 at
// most, as the length is one byte. Nothing is written behind the text: "abc" gives 3, a, b, c and
// leaves the rest of the buffer as it was.
void pset(uint8_t *out, const std::string &s, size_t max)
{
    const size_t n = std::min(s.size(), max);
    out[0] = uint8_t(n);
    memcpy(out + 1, s.data(), n);
}

std::string text(const uint8_t *p) { return p ? STR_TEXT(p) : std::string(); }

// Turns the numbers from native to big-endian or back; the same call serves both ways. Calling it
// twice on one record undoes it, so keep track of which form a record is in.
void hostOrder(IHOST_SETTINGS *h)
{
    h->kind = CORE_BE(h->kind);
    h->port = CORE_BE(h->port);
    h->connections = CORE_BE(h->connections);
    h->timeout = CORE_BE(h->timeout);
    h->debug = CORE_BE(h->debug);
}

// Needs g.folder to be set. A line that is no address is reported by the callback.
void loadHosts(Gateway &g)
{
    const auto *key = reinterpret_cast<const uint8_t *>("\x0D" "Archive Hosts");
    g.hosts = CLS_IP_LIST_READ(key, &g.folder,
                               [](const std::string &line) { note("Not an IPv4 address in \"Archive Hosts\"", line, -1); });
}

bool listed(const Gateway &g, uint32_t ip) { return std::find(g.hosts.begin(), g.hosts.end(), ip) != g.hosts.end(); }

bool admitted(const Gateway &g, uint32_t ip) { return (ip >> 24) == 127 || listed(g, ip); }

/* ---- registering a file ------------------------------------------------------------------- */

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The file's name serves as the material's name too; both are cut to 63 bytes to fit their
// length-prefixed fields.
KELD_MATERIAL_SPEC fileSpec(uint32_t container, const std::string &file, uint32_t flavour, uint32_t component)
{
    KELD_MATERIAL_SPEC s{};
    s.kind = KELD_MATERIAL_KIND_FILE;
    s.status = 2;
    s.containerId = container;
    STR_SET_TEXT(s.name, file, 63);
    STR_SET_TEXT(s.fileName, file, 63);
    s.typeWord = CP_FOURCC("mpg ");
    s.flavor = flavour;
    s.component = component;
    return s;
}

// The body is the same in both cases; a caller can tell a failure by the status line alone. The
// prefix 0x0F counts the 13 characters of the text and its CR LF.
void replyForm(IHOST *host, CLS_PIPE *pipe, bool found)
{
    static const uint8_t kNotFound[] = "\x0F" "404 Not Found\r\n";
    IHOST_SND_HTTP_REPLY(host, pipe, found ? nullptr : kNotFound, KELDCOM_DATIQ_REPLY,
                         uint32_t(strlen(KELDCOM_DATIQ_REPLY)), 0);
}

// Handles a GET: the path is decoded, split into container and file, and the file is added as
// material. Each way out sends exactly one reply.
void registerFile(IHOST *host, CLS_PIPE *pipe)
{
    // Zeroed, so a path that is not filled in reads as an empty string; its file name is then
    // empty and is refused below.
    uint8_t raw[256] = {0};
    IHOST_GET_VAR(host, pipe, IHOST_VAR_PATH, raw);
    const KELDCOM_DATIQ_REQUEST r = _KELDCOM_DATIQ_SPLIT(_KELDCOM_DATIQ_DECODE(text(raw)));
    if (r.page == KELDCOM_DATIQ_PAGE) note("DATIQ asp", r.page);
    note("DATIQ Name", r.container);
    note("DATIQ Filepath", r.path);
    note("DATIQ Filename", r.file);
    note("DATIQ Path", r.folder);
    if (!_KELDCOM_DATIQ_NAME_OK(r.file)) {
        note("DATIQ File name refused", r.file, -1);
        replyForm(host, pipe, false);
        return;
    }
    uint8_t name[64];
    pset(name, r.container, 63);
    const uint32_t container = r.container.empty() ? 0 : KELDCOM_FIND_CONTAINER_BY_NAME(0, name, 0);
    if (!container) {
        note("DATIQ Container not found", r.container, -1);
        replyForm(host, pipe, false);
        return;
    }
    // One file becomes two materials, which differ in flavour and component alone. The count of 2
    // in the call below must match this array.
    const KELD_MATERIAL_SPEC specs[2] = {fileSpec(container, r.file, CP_FOURCC("VIDE"), CP_FOURCC("VISO")),
                                         fileSpec(container, r.file, CP_FOURCC("AUS1"), CP_FOURCC("MIXL"))};
    const bool sent = KELDCOM_ADD_MATERIAL(0, KELDCOM_DATIQ_ADD_FLAGS, 2, specs, nullptr, nullptr, nullptr) != 0;
    if (!sent) note("DATIQ Material not added", r.file, -1);
    replyForm(host, pipe, sent);
}

/* ---- the host's hooks ----------------------------------------------------------------------------- */

int32_t keywordHook(IHOST *host, uint32_t code, uint16_t mode, CLS_PIPE *pipe, const uint8_t *arg, uint16_t length,
                    uintptr_t)
{
    Gateway *g = sGateway;
    if (!g) return 0;
    switch (code) {
    case IHOST_K_GET:
        // The host may call more than once for a GET; the file is registered on the complete call,
        // the others are just acknowledged.
        if (mode != IHOST_MODE_COMPLETE) return 1;
        registerFile(host, pipe);
        return 1;
    case IHOST_K_POST:
        // A new POST on a connection that stays open must not be appended to what an earlier one
        // left behind.
        g->bodies.erase(pipe);
        return 1;
    case IHOST_K_BODY: {
        std::string &body = g->bodies[pipe];
        // Tested before appending, so the stored body never exceeds the limit; a body of exactly
        // the limit is accepted.
        if (body.size() + length > KELDCOM_DATIQ_BODY_MAX) {
            // "body" refers into the map and is invalid from here on; the branch must return
            // without touching it.
            g->bodies.erase(pipe);
            note("Archive Data too large", std::to_string(KELDCOM_DATIQ_BODY_MAX), -1);
            IHOST_CLOSE_CONNECTION(host, pipe);
            return 1;
        }
        if (arg && length) body.append(reinterpret_cast<const char *>(arg), length);
        if (mode == IHOST_MODE_PIECE) return 1;
        // Moved out first, because the erase destroys the string that "body" refers to.
        const std::string data = std::move(body);
        g->bodies.erase(pipe);
        if (!listed(*g, pipe->peerIP)) {   // a restore makes a clip: the archive's hosts alone
            note("Archive Data refused", "a host not listed in \"Archive Hosts\"", -1);
            IHOST_SND_DATA(host, pipe, KELDCOM_DATIQ_POST_REFUSED, uint32_t(strlen(KELDCOM_DATIQ_POST_REFUSED)));
            return 1;
        }
        note("Archive Data", data.substr(0, 255));
        // The answer goes out before the restore is tried, so the sender does not learn its
        // result; a failure is reported in messages alone.
        IHOST_SND_DATA(host, pipe, KELDCOM_DATIQ_POST_REPLY, uint32_t(strlen(KELDCOM_DATIQ_POST_REPLY)));
        KELDCOM_ARCHIVE_RESTORE(data.data(), uint32_t(data.size()), nullptr, nullptr);
        return 1;
    }
    default: return 0;
    }
}

void eventHook(IHOST *host, uint16_t event, CLS_PIPE *pipe, int32_t, int32_t, uintptr_t)
{
    Gateway *g = sGateway;
    if (!g) return;
    // Closed as soon as the connection opens, so a host that is not admitted does not get as far
    // as a request.
    if (event == IHOST_EV_OPENED && !admitted(*g, pipe->peerIP)) {
        note("DATIQ Connection refused", "a host not listed in \"Archive Hosts\"", -1);
        IHOST_CLOSE_CONNECTION(host, pipe);
    } else if (event == IHOST_EV_CLOSED) {
        g->bodies.erase(pipe);
    }
}

/* ---- restoring -------------------------------------------------------------------------------- */

// The clip number and title of a request text; false when it is no
// "clips" document.
bool parseRequest(Gateway &g, const char *xml, uint32_t length, std::string *number, std::string *title)
{
    if (!g.parser) {
        g.parser = XML_PARSE_INIT(reinterpret_cast<const uint8_t *>("\x05" "DATIQ"), XML_F_HIDDEN);
        if (!g.parser) {
            note("DATIQ XML parser not made", "", -1);
            return false;
        }
    }
    // A copy, because the text is edited below and the caller's buffer is const.
    std::string t(xml, length);
    // A bare "&" is not valid XML and would fail the whole document. Each "&" not followed by "a"
    // becomes "+": "Tom & Jerry" is read as "Tom + Jerry", while "&amp;" stays as it is.
    for (size_t i = 0; i < t.size(); i++)
        if (t[i] == '&' && (i + 1 >= t.size() || t[i + 1] != 'a')) t[i] = '+';
    // The parser is shared by all requests, so the previous document has to go first.
    XML_PARSE_CLEAR(g.parser);
    if (!XML_PARSE_DATA(g.parser, t.data(), uint32_t(t.size()))) {
        note("Archive Data is no XML", text(XML_GET_LAST_ERROR_STRING()), -1);
        return false;
    }
    XML_ITEM *item = nullptr;
    XML_NODE *root = XML_NAVIGATE_GET_ELEMENT(g.parser, nullptr, 0, &item, nullptr, nullptr);
    if (!root || !item || text(item->name) != "clips") return false;
    // Looks at the direct children of the root alone. Finding neither an id nor a title still
    // counts as success; KELDCOM_ARCHIVE_RESTORE refuses the empty strings.
    for (XML_NODE *n = root->child; n; n = n->next) {
        if (n->kind != XML_K_ELEMENT) continue;
        // An element without content ends the walk; the strings keep what was found before it.
        if (!n->data.content || !n->data.content[0]) break;
        std::string name = text(n->data.name);
        // Makes "ID" and "Title" match as well. The unsigned char matters: tolower is undefined
        // for negative values.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(tolower(c)); });
        // When an element is repeated the last one counts. The number is not cut here, so that the
        // caller can refuse one that is too long.
        if (name == "id") *number = n->data.content;
        else if (name == "title") *title = std::string(n->data.content).substr(0, 63);
    }
    return true;
}

// Looks for a clip row with exactly this number. A cursor that could not be made also gives false.
bool clipExists(const std::string &number)
{
    NTM_CURS *c = KELDCOM_ROWS_NEW(kClips, KELD_COM_NO_TURN);
    uint8_t key[64];
    pset(key, number, KELDCOM_DATIQ_NUMBER_MAX);
    const bool found = c && KELDCOM_ROWS_QUERY(c, fNumber, key, NTM_KEY_EQUAL) && NTM_CURS_RECORD_COUNT(c, 0) > 0;
    if (c) NTM_CURS_DISPOSE(&c);
    return found;
}

// A new material object: name, file, flavour 'MooV', status 2, its own
// master, in the container; null reported.
KELD_COM_OBJ *newMaterial(const std::string &name, const std::string &file, uint32_t container, uint32_t flags)
{
    // The object belongs to the caller, who saves or cancels it and then kills it.
    KELD_COM_OBJ *m = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_MATERIAL, 0, 0, 0, 0);
    if (!m) {
        note("DATIQ Material not made", name, -1);
        return nullptr;
    }
    const uint32_t id = KELD_COM_OBJ_GET_ID(m);
    uint8_t p[64];
    pset(p, name, 63);
    KELD_COM_OBJ_SET_MATERIAL_PROPERTY(m, KELD_COM_MAT_NAME, 0, p);
    pset(p, file, 63);
    KELD_COM_OBJ_SET_MATERIAL_PROPERTY(m, KELD_COM_MAT_FNAM, 0, p);
    KELD_COM_OBJ_SET_MATERIAL_PROPERTY(m, KELD_COM_MAT_KIND, KELD_MATERIAL_KIND_FILE, nullptr);
    KELD_COM_OBJ_SET_MATERIAL_PROPERTY(m, KELD_COM_MAT_FLAV, kMooV, nullptr);
    KELD_COM_OBJ_SET_MATERIAL_PROPERTY(m, KELD_COM_MAT_MSTA, 2, nullptr);
    KELD_COM_OBJ_SET_MATERIAL_PROPERTY(m, KELD_COM_MAT_MEDI, id, nullptr);
    KELD_COM_OBJ_SET_MATERIAL_PROPERTY(m, KELD_COM_MAT_MCON, container, nullptr);
    // The flags are written straight into the row instead of through the property call, so the
    // object has to be marked as changed by hand.
    KELD_COM_THING_DATA &g = m->material;
    if (g.curs && NTM_CURS_FIELD_SET_BY_VAL(g.curs, 1, fFlags, g.firstRow, flags)) g.changed = 1;
    return m;
}

// The container's URL with the file appended in brackets: for "1234.mov" the end is
// "[f=1234.mov]".
std::string containerFile(uint32_t container, const std::string &file)
{
    KELDCOM_CONTAINER_INFO info{};
    KELDCOM_RESOLVE_CONTAINER(0, container, &info);
    return std::string(info.url) + "[f=" + file + "]";
}

// Ends a transfer, whether it succeeded, failed or never started. The job leaves the map first, so
// a second call with the same id, or one after KELDCOM_DATIQ_KILL, finds nothing and returns.
void restoreDone(uint32_t id, int32_t error)
{
    auto it = sJobs.find(id);
    if (it == sJobs.end()) return;
    std::unique_ptr<RestoreJob> j = std::move(it->second);
    sJobs.erase(it);
    if (error) {
        note("Transfer from Archive to Storage failed", std::to_string(error), -1);
        KELD_COM_OBJ_CANCEL(j->held);
    } else if (!KELD_COM_OBJ_SAVE(j->held)) {
        note("Transfer from Archive to Storage failed", "the material was not stored", -1);
        KELD_COM_OBJ_CANCEL(j->held);
    } else {
        // Attached after the save, when the material is in the base; on the other paths the clip
        // keeps just its proxy.
        KELDCOM_ATTACH_MATERIAL(j->material, j->clip);
        note("Transfer from Archive to Storage Completed", std::to_string(j->clip));
    }
    KELD_COM_OBJ_KILL(&j->held);
}

// The copy's replies: progress changes nothing, the final one ends it.
void restoreReply(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder, int32_t last)
{
    if (!last) return;
    // The refcon is the job's id and not a pointer, so a reply that outlives its job does no harm.
    restoreDone(uint32_t(refcon), KELDPRM_RENDER_RESULT(code, data, size, foreignOrder));
}

}  // namespace

/* ---- the path of a GET ------------------------------------------------------------------------------- */

std::string _KELDCOM_DATIQ_DECODE(const std::string &path)
{
    std::string out;
    for (size_t i = 0; i < path.size(); i++) {
        int hi, lo;
        // Needs two hex digits behind the "%": "%41" gives 4 * 16 + 1 = 65, "A". Anything else,
        // such as "%4" at the end or "%zz", is copied unchanged. A "+" is not turned into a space.
        if (path[i] == '%' && i + 2 < path.size() && (hi = hexDigit(path[i + 1])) >= 0 &&
            (lo = hexDigit(path[i + 2])) >= 0) {
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

// Splits by position, not by key name: the six characters after "?" and after "&" are skipped
// unread. "p?12345=Box&12345=C:\in\a.mov" has its "?" at 1, so the container starts at 8: page
// "p", container "Box", path "C:\in\a.mov", file "a.mov", folder "C:\in".
KELDCOM_DATIQ_REQUEST _KELDCOM_DATIQ_SPLIT(const std::string &decoded)
{
    KELDCOM_DATIQ_REQUEST r;
    const size_t q = decoded.find('?');
    // Without a "?" q is npos, the largest value, so the minimum is 63 and the page is the start
    // of the text. The same trick bounds the container and the path below.
    r.page = decoded.substr(0, std::min<size_t>(q, 63));
    if (q == std::string::npos) return r;
    const size_t first = q + 1 + 6;
    const size_t amp = decoded.find('&', std::min(first, decoded.size()));
    if (first < decoded.size()) r.container = decoded.substr(first, std::min<size_t>(amp - first, 63));
    if (amp == std::string::npos) return r;
    const size_t second = amp + 1 + 6;
    if (second < decoded.size()) {
        // The path ends at a line end or at a further "&", or else runs to the end of the text,
        // 255 bytes at most.
        const size_t end = decoded.find_first_of("\r\n&", second);
        r.path = decoded.substr(second, std::min<size_t>(end - second, 255));
    }
    // Only a backslash separates folders here. A "/" stays in the file name, which
    // _KELDCOM_DATIQ_NAME_OK then refuses.
    const size_t slash = r.path.rfind('\\');
    r.file = slash == std::string::npos ? r.path : r.path.substr(slash + 1);
    r.folder = slash == std::string::npos ? std::string() : r.path.substr(0, slash);
    return r;
}

// Accepts a single path component of 1 to 63 bytes, the length that fits the material's name
// fields.
int32_t _KELDCOM_DATIQ_NAME_OK(const std::string &name)
{
    if (name.empty() || name.size() > 63 || name == "." || name == "..") return 0;
    // The explicit length 3 is needed: without it the string would stop before the NUL and a name
    // containing one would pass.
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos ? 1 : 0;
}

/* ---- the module ------------------------------------------------------------------------------- */

void KELDCOM_DATIQ_SETUP_DEFAULTS(KELDCOM_DATIQ_SETUP *s)
{
    *s = {};
    pset(s->bin, "Van Archief", 255);
    pset(s->lowRes, "Archief Lo-Res", 63);
    pset(s->highRes, "Archief Hi-Res", 63);
    pset(s->restore, "Archief Terug", 63);
    s->host.kind = IHOST_KIND_HTTP;
    s->host.port = KELDCOM_DATIQ_PORT;
    s->host.connections = KELDCOM_DATIQ_CONNECTIONS;
    s->host.timeout = KELDCOM_DATIQ_TIMEOUT;
    pset(s->host.name, "DATIQ", 99);
    // Must come last: the numbers above are set in native order and are stored big-endian.
    hostOrder(&s->host);
}

// The pointer is valid until KELDCOM_DATIQ_KILL; the host's numbers in it are big-endian.
KELDCOM_DATIQ_SETUP *KELDCOM_DATIQ_SETUP_GET(void) { return sGateway ? &sGateway->setup : nullptr; }

uint16_t KELDCOM_DATIQ_PORT_GET(void)
{
    // 0 also when the gateway exists but its host did not start.
    return sGateway && sGateway->host ? CORE_BE(sGateway->setup.host.port) : 0;
}

uint32_t KELDCOM_DATIQ_JOB_COUNT(void) { return uint32_t(sJobs.size()); }

void KELDCOM_DATIQ_INIT(const CP_FSSPEC *modules)
{
    if (sGateway) return;
    auto *g = new Gateway;
    // Set before the host is started, since the hooks look here for the gateway.
    sGateway = g;
    // The defaults go in before the settings are read, so the setup is complete even without a
    // settings folder.
    KELDCOM_DATIQ_SETUP_DEFAULTS(&g->setup);
    const auto *folderName = reinterpret_cast<const uint8_t *>("\x0C" "HTTP Gateway");
    const auto *key = reinterpret_cast<const uint8_t *>("\x0A" "HTTP Setup");
    if (!modules || !FT_GET_DIR_ID(modules, folderName, &g->folder, 1)) {
        note("DATIQ Cannot make the settings folder", KELDCOM_DATIQ_FOLDER, -1);
        // A parID of 0 tells KELDCOM_DATIQ_KILL that there is no folder to write the settings to.
        g->folder = {};
    } else {
        FT_PREFS_READ(&g->setup, sizeof g->setup, key, nullptr, 0, nullptr, &g->folder);
        loadHosts(*g);
    }
    // A native copy for the host; the original stays big-endian for writing back.
    IHOST_SETTINGS host = g->setup.host;
    hostOrder(&host);
    host.kind = IHOST_KIND_HTTP;
    // The length byte comes from the stored settings and could reach past the array.
    host.name[0] = std::min<uint8_t>(host.name[0], sizeof host.name - 1);
    // listenAll is shared by the whole connection layer, so it is changed for this one host and
    // put back afterwards. With no host listed just this machine is admitted, and listening on all
    // addresses would gain nothing.
    const uint8_t before = gCLS ? gCLS->listenAll : 0;
    CLS_SET_LISTEN_ALL(g->hosts.empty() ? 0 : 1);
    g->host = IHOST_INIT(&host, keywordHook, 0, eventHook, 0);
    CLS_SET_LISTEN_ALL(before);
    // The gateway stays in place without a host: KELDCOM_ARCHIVE_RESTORE still works and the
    // settings are still written at the end, but the pane is not added.
    if (!g->host) {
        note("DATIQ HTTP host not started", std::to_string(host.port), -1);
        return;
    }
    note("DATIQ HTTP host started", std::to_string(host.port));
    g->pane = {{g->setup.bin, g->setup.lowRes, g->setup.highRes, g->setup.restore},
               [](const uint8_t *number, const uint8_t *title) {
                   // A null xml makes the restore take the number and title typed into the pane.
                   return KELDCOM_ARCHIVE_RESTORE(nullptr, 0, number, title);
               }};
    if (gKELDCOM_ENGINE_PANES.datiqAdd) g->paneAdded = gKELDCOM_ENGINE_PANES.datiqAdd(&g->pane) != 0;
}

void KELDCOM_DATIQ_KILL(void)
{
    Gateway *g = sGateway;
    if (!g) return;
    // The pane hands back the names typed into it first.
    if (g->paneAdded && gKELDCOM_ENGINE_PANES.datiqRemove) gKELDCOM_ENGINE_PANES.datiqRemove();
    const auto *key = reinterpret_cast<const uint8_t *>("\x0A" "HTTP Setup");
    // Written after the pane is removed, so that names changed there are included.
    if (!g->folder.parID || !FT_PREFS_WRITE(&g->setup, sizeof g->setup, key, nullptr, 0, &g->folder))
        note("DATIQ Could not write the settings", KELDCOM_DATIQ_SETUP_KEY, -1);
    // sGateway is still set here, so a hook called while the host closes its connections finds a
    // valid gateway.
    if (g->host) IHOST_KILL(&g->host);
    if (g->parser) XML_PARSE_KILL(g->parser);
    // A transfer still running keeps its prepared material out of the base.
    for (auto &[id, j] : sJobs) {
        // The copy itself is not stopped; its final reply will find no job under its id.
        KELD_COM_OBJ_CANCEL(j->held);
        KELD_COM_OBJ_KILL(&j->held);
    }
    sJobs.clear();
    sGateway = nullptr;
    delete g;
}

namespace {

// The clip of that number, its proxy and the high-resolution material
// waiting for its transfer.
void restoreClip(const Gateway &gw, const std::string &number, const std::string &title)
{
    const Gateway *g = &gw;
    // A missing high-resolution or restore container does not stop the clip and the proxy from
    // being made; it is tested just before the transfer.
    const uint32_t highRes = KELDCOM_FIND_CONTAINER_BY_NAME(0, g->setup.highRes, 0);
    const uint32_t restore = KELDCOM_FIND_CONTAINER_BY_NAME(0, g->setup.restore, 0);
    const uint32_t lowRes = KELDCOM_FIND_CONTAINER_BY_NAME(0, g->setup.lowRes, 0);
    // The clip stays even when its transfer fails, so a further request for the same number ends
    // here too.
    if (clipExists(number)) {
        note("Clip was prevously Restored from Archive to Storage", number);
        return;
    }
    // The clip, in the bin of the settings.
    KELD_COM_OBJ *clip = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, 0, 0, 0, 0);
    if (!clip) {
        note("DATIQ Clip not made", number, -1);
        return;
    }
    uint8_t p[64];
    pset(p, number, KELDCOM_DATIQ_NUMBER_MAX);
    KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_NUMB, 0, p);
    pset(p, title, 63);
    KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_NAME, 0, p);
    KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_FLAG, KELDCOM_DATIQ_CLIP_FLAGS, nullptr);
    // Read now, because the object is gone after the kill below.
    const uint32_t clipId = KELD_COM_OBJ_GET_ID(clip);
    const bool saved = KELD_COM_OBJ_SAVE(clip);
    if (!saved) KELD_COM_OBJ_CANCEL(clip);
    KELD_COM_OBJ_KILL(&clip);
    if (!saved || !clipId) {
        note("DATIQ Clip not saved", number, -1);
        return;
    }
    // A length byte of 0 means no bin is set; the clip is then not filed anywhere.
    if (g->setup.bin[0])
        KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(KELD_COM_ROOT_PROJECT, 0, g->setup.bin, clipId, KELD_COM_T_CLIP, 0, 0, 0);
    // The proxy.
    const std::string file = number + ".mov";
    // Both materials use the same file name in different containers. Number "1234" and title
    // "News" give the proxy "News.pxy" and the high-resolution material "News.slf", both with the
    // file "1234.mov". A proxy that cannot be saved is reported and the restore goes on.
    if (KELD_COM_OBJ *proxy = newMaterial(title + ".pxy", file, lowRes, KELDCOM_DATIQ_PROXY_FLAGS)) {
        const uint32_t proxyId = KELD_COM_OBJ_GET_ID(proxy);
        if (KELD_COM_OBJ_SAVE(proxy)) {
            KELDCOM_ATTACH_MATERIAL(proxyId, clipId);
        } else {
            note("DATIQ Proxy not saved", title, -1);
            KELD_COM_OBJ_CANCEL(proxy);
        }
        KELD_COM_OBJ_KILL(&proxy);
    }
    // The high-resolution material waits for its transfer.
    KELD_COM_OBJ *held = newMaterial(title + ".slf", file, restore, 0);
    if (!held) return;
    // The material has been made already, so it must be cancelled and killed before leaving.
    if (!highRes || !restore) {
        note("DATIQ No transfer", "the high-resolution or restore container is missing", -1);
        KELD_COM_OBJ_CANCEL(held);
        KELD_COM_OBJ_KILL(&held);
        return;
    }
    auto j = std::make_unique<RestoreJob>();
    j->clip = clipId;
    j->material = KELD_COM_OBJ_GET_ID(held);
    // From here on the job owns the material.
    j->held = held;
    j->rfu.type = KELD_RFU_T_FILE_COPY;
    const std::string to = containerFile(restore, file), from = containerFile(highRes, file);
    // rfu starts zeroed, so a text shorter than OBJURL_MAX is followed by a NUL without one being
    // copied.
    memcpy(j->rfu.output, to.data(), std::min(to.size(), OBJURL_MAX));
    memcpy(j->rfu.input, from.data(), std::min(from.size(), OBJURL_MAX));
    const uint32_t id = ++sNextJob;
    // Taken before the move below, which leaves j empty.
    const KELD_RFU_JOB *rfu = &j->rfu;
    // The job must be in the map before the copy starts, so that a reply arriving during the call
    // finds it.
    sJobs[id] = std::move(j);
    note("Starting Transfer from Archive to Online Storage", file);
    // A copy that did not start gets no final reply to wait for, so it is ended here as failed.
    if (!KELDPRM_EXECUTE_RFU_JOB(rfu, restoreReply, id)) restoreDone(id, -1);
    return;
}

}  // namespace

// Takes either an XML request or, when xml is null, a number and a title. 0 means the gateway is
// absent or the input was refused; otherwise the result is that of queuing the turn and says
// nothing about the restore itself.
int32_t KELDCOM_ARCHIVE_RESTORE(const char *xml, uint32_t length, const uint8_t *numberIn, const uint8_t *titleIn)
{
    Gateway *g = sGateway;
    if (!g) return 0;
    std::string number, title;
    if (xml) {
        if (!parseRequest(*g, xml, length, &number, &title)) {
            note("Clip Info to restore is bad", "no \"clips\" document", -1);
            return 0;
        }
    } else {
        number = text(numberIn);
        title = text(titleIn);
    }
    // The title is simply cut, but a number that is too long is refused: it identifies the clip,
    // and a shortened one could match another.
    title = title.substr(0, KELDCOM_DATIQ_TITLE_MAX);
    if (number.empty() || title.empty() || number.size() > KELDCOM_DATIQ_NUMBER_MAX) {
        note("Clip Info to restore is bad", number + " " + title, -1);
        return 0;
    }
    // The clip and its materials are written in a turn of their own: the
    // turn current now may hold the base for many passes.
    return KELDCOM_ROWS_TURN("[DATIQ] restore", [number, title](uint32_t) {
        // The turn may run after this function has returned, so it holds copies of the strings,
        // and the gateway may have been killed by then, so it is looked up again.
        if (sGateway) restoreClip(*sGateway, number, title);
    });
}
