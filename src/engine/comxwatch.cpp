/*
 * comxwatch.cpp -- XML import watch folders (comxwatch.h).
 *
 * The cursor on XMLI keeps the folder objects in step with the table:
 * mounted, it queries every row; the query's end builds an object per row
 * (after converting the old fixed folder once) and starts the scan; a
 * changed row rebuilds its object, a deleted one removes it, an inserted
 * one adds it.
 */
#include "engine/comxwatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <set>
#include <system_error>
#include <vector>

#include "comm/xmlparse.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"
#include "engine/comeng.h"
#include "engine/comsetup.h"
#include "engine/comxmap.h"
#include "engine/comximp.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kTable = CP_FOURCC("XMLI");
enum : uint32_t { fName = KELD_COM_F_NAME, fPath = CP_FOURCC("PATH"), fData = CP_FOURCC("DATA"), fFlag = CP_FOURCC("FLAG") };
constexpr uint32_t kAddressSize = OBJURL_SIZE;
// A name is stored with a length byte in front, so 63 characters fill the 64 bytes that addFolder
// reads.
constexpr size_t kFolderNameMax = 63;

// One row of the table. It owns both parsers, which freeFolder ends together with it. A changed
// row gets a new object, so a pointer to one must not be kept across turns; keep recordId instead.
struct Folder {
    uint32_t recordId = 0;
    std::string name;
    uint32_t flags = 0;
    // Marks the folder that may import next. While the list has folders one of them holds it;
    // adding, removing and handle all keep it so.
    bool turn = false;
    std::string folder;              // POSIX path of the watched folder
    std::string mapping;             // POSIX path of the mapping file, empty none
    // Listed again only once it is empty, so files that arrive meanwhile wait until this batch has
    // been taken.
    std::vector<std::string> files;  // listed, not yet processed (names)
    XML_PARSER *importParser = nullptr;
    XML_PARSER *mappingParser = nullptr;
};

struct Engine {
    std::string base;                // the folder holding "COM"
    NTM_CURS *cursor = nullptr;
    std::list<Folder *> folders;
    // Made on first need and shared by all folders; each mapping clears it and fills it again.
    XML_PARSER *mapped = nullptr;    // "XML Import (mapped)"
    CP_ASYNC_REC *timer = nullptr;
    bool scanning = false;           // the timer was started once
    // Such a file is no longer in its folder's list but still lies on disk. Without this set the
    // next listing would find it and queue it a second time.
    std::set<std::string> queued;    // paths of files waiting for their turn
};
// Null while the engine is not running. Callbacks that can arrive late test it before they touch
// anything.
Engine *sEngine;

void log(const std::string &text, const std::string &detail, int32_t code = 0)
{
    KELDCOM_XIMP_LOG(text.c_str(), detail.c_str(), code);
}

XML_PARSER *newParser(const std::string &title, uint32_t flags)
{
    uint8_t t[256];
    STR_C2P(title.c_str(), t);
    return XML_PARSE_INIT(t, XML_F_HIDDEN | flags);
}

std::string lastXmlError(void) { return STR_TEXT(XML_GET_LAST_ERROR_STRING()); }

// The object address as a POSIX path: a folder (kind 0) or a file (1);
// empty when it does not resolve to one.
std::string resolve(const std::string &url, bool file)
{
    // Both calls have to succeed, the second by returning 0, and the disk must then hold the kind
    // asked for. An address that resolves to a file is therefore no use as a watched folder.
    CP_FSSPEC spec{};
    std::string path;
    if (url.empty() || url.size() >= kAddressSize || !CP_FS_OBJ_OBJURL_TO_FSPEC(url.c_str(), &spec, 0, file ? 1 : 0) ||
        FT_SPEC_TO_PATH(&spec, path))
        return std::string();
    std::error_code ec;
    if (file ? !fs::is_regular_file(path, ec) : !fs::is_directory(path, ec)) return std::string();
    return path;
}

// The address of a POSIX path; empty when it has none.
std::string addressOf(const std::string &path, bool folder)
{
    CP_FSSPEC spec{};
    OBJURL url{};
    if (FT_PATH_TO_SPEC(path.c_str(), &spec, folder ? 1 : 0) || !CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 0))
        return std::string();
    return url;
}

std::string fieldText(NTM_CURS *c, uint32_t field, uint32_t i)
{
    // One byte longer than the longest read, so the text is ended by a zero even when the field
    // fills the whole size.
    std::vector<char> b(kAddressSize + 1, 0);
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, field);
    if (!f || !NTM_CURS_FIELD_IS_FILLED(c, 0, field, i)) return std::string();
    NTM_CURS_FIELD_GET(c, 0, field, i, b.data(), std::min<uint32_t>(f->size, kAddressSize));
    return std::string(b.data(), strnlen(b.data(), kAddressSize));
}

/* ---- folder objects ---- */

void freeFolder(Folder *f)
{
    if (f->importParser) XML_PARSE_KILL(f->importParser);
    if (f->mappingParser) XML_PARSE_KILL(f->mappingParser);
    delete f;
}

void removeFolder(std::list<Folder *>::iterator it, bool say)
{
    Folder *f = *it;
    if (say) log("[XML Import] XML import folder object disposed", f->name);
    // The turn has to move on before the object goes, or no folder would hold it and handle would
    // import nothing more. With folders A, B and C, removing C while it holds the turn gives it to
    // B; removing the only folder gives it to nobody.
    if (f->turn) {
        auto next = std::next(it);
        Folder *heir = next != sEngine->folders.end() ? *next : it != sEngine->folders.begin() ? *std::prev(it) : nullptr;
        if (heir) heir->turn = true;
    }
    sEngine->folders.erase(it);
    freeFolder(f);
}

std::list<Folder *>::iterator findFolder(uint32_t id)
{
    return std::find_if(sEngine->folders.begin(), sEngine->folders.end(), [id](Folder *f) { return f->recordId == id; });
}

void removeById(uint32_t id, bool say)
{
    auto it = findFolder(id);
    if (it != sEngine->folders.end()) removeFolder(it, say);
}

// A folder object for row i of the cursor.
void addFolder(NTM_CURS *c, uint32_t i)
{
    // The object enters the list before its row is checked. If a step fails, removeById takes it
    // out again and passes on the turn it may have received, so only usable folders stay listed.
    auto *f = new Folder;
    f->recordId = NTM_CURS_RECORD_GET_ID(c, 0, i);
    uint8_t name[256] = {};
    NTM_CURS_FIELD_GET(c, 0, fName, i, name, 64);
    // The first byte is the length; limiting it keeps STR_TEXT within the bytes that were read.
    name[0] = uint8_t(std::min<size_t>(name[0], kFolderNameMax));
    f->name = STR_TEXT(name);
    log("[XML Import] Adding XML import folder object", f->name);
    // The first folder in an empty list takes the turn; later ones wait for it to reach them.
    f->turn = sEngine->folders.empty();
    sEngine->folders.push_back(f);
    if (NTM_CURS_FIELD_IS_FILLED(c, 0, fFlag, i)) NTM_CURS_FIELD_GET(c, 0, fFlag, i, &f->flags, sizeof f->flags);
    // Holds the first failure. Each later step runs only while it is empty, so the log names the
    // cause and not what followed from it.
    std::string reason;
    const std::string path = fieldText(c, fPath, i), data = fieldText(c, fData, i);
    if (path.empty()) reason = "No XML import folder selected";
    else if ((f->folder = resolve(path, false)).empty()) reason = "Invalid object url for XML import folder";
    if (reason.empty()) {
        if (data.empty()) log("[XML Import] No XML import mapping file selected", f->name);
        else if ((f->mapping = resolve(data, true)).empty()) reason = "Invalid object url for XML import mapping file";
    }
    // Applies to both parsers, so the mapping file and the documents treat line breaks alike.
    const uint32_t drop = f->flags & KELDCOM_XWATCH_FLAG_DROP_BREAKS ? uint32_t(XML_F_DROP_BREAKS) : 0u;
    if (reason.empty() && !(f->importParser = newParser("XML Import: " + f->name, XML_F_TRIM_SPACES | drop)))
        reason = lastXmlError();
    if (reason.empty() && !f->mapping.empty()) {
        // The mapping file is read once, when the object is built. An edit to it takes effect only
        // when the folder object is built again, for example after its row changes.
        std::ifstream in(f->mapping, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        f->mappingParser = newParser("XML Import Mapping: " + f->name, drop);
        if (!f->mappingParser || bytes.empty() || XML_PARSE_DATA(f->mappingParser, bytes.data(), uint32_t(bytes.size())) != 1)
            reason = bytes.empty() ? "Mapping file is empty or cannot be read" : lastXmlError();
        else log("[XML Import] XML import mapping file loaded", f->name);
    }
    if (!reason.empty()) {
        log("[XML Import] Failed to create XML import folder object", f->name + ": " + reason, KELDCOM_XWATCH_E_FOLDER);
        removeById(f->recordId, false);
    }
}

/* ---- processing one file ---- */

std::string skippedName(const fs::path &folder, const std::string &file)
{
    const size_t dot = file.rfind('.');
    std::string base = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot + 1);
    // Tries the plain name first, then numbers: if "news.xml" is taken the next candidate is "news
    // [1].xml". The count stops at 0xFFFF, so the loop always ends.
    for (uint32_t n = 0;; n++) {
        const std::string mark = n ? " [" + std::to_string(n) + "]" : std::string();
        // Length of everything after the base: the mark, the dot and the extension. Only the base
        // is shortened to fit, which keeps the number and the extension whole.
        const size_t fixed = mark.size() + 1 + ext.size();
        std::string b = base;
        if (b.size() + fixed > KELDCOM_XWATCH_SKIPPED_NAME_MAX)
            b.resize(fixed < KELDCOM_XWATCH_SKIPPED_NAME_MAX ? KELDCOM_XWATCH_SKIPPED_NAME_MAX - fixed : 0);
        std::string candidate = b + mark + "." + ext;
        // Needed when the extension alone is already longer than the limit and shortening the base
        // cannot help.
        if (candidate.size() > KELDCOM_XWATCH_SKIPPED_NAME_MAX) candidate.resize(KELDCOM_XWATCH_SKIPPED_NAME_MAX);
        std::error_code ec;
        if (!fs::exists(folder / candidate, ec) || n == 0xFFFF) return candidate;
    }
}

void skip(const Folder *f, const std::string &file)
{
    const fs::path dir = fs::path(f->folder) / KELDCOM_XWATCH_SKIPPED;
    std::error_code ec;
    // Runs for each skipped file; a folder that already exists is not an error. If the move below
    // fails the file stays where it is, and a later listing picks it up again.
    fs::create_directories(dir, ec);
    const std::string to = skippedName(dir, file);
    // The listed name is one component of the folder (no "/", no dot-file).
    fs::rename(fs::path(f->folder) / file, dir / to, ec);
    if (ec) log("[XML Import] Failed to move file to Skipped Files", file, -1);
}

// Imports one file of the folder: 1 imported, 0 skipped.
// A document's bytes: a regular file only (opened without waiting, so a
// FIFO put in its place blocks nothing), and no larger than the cap, or
// false (said in the log).
bool readDocument(const fs::path &path, const std::string &file, std::string *bytes)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    // Asks the open descriptor rather than the path, so the file that was checked is the one that
    // gets read. A file that cannot be opened ends in the same branch as one that is not regular.
    const bool regular = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bool ok = false;
    if (!regular) {
        log("[XML Import] Not a regular file, not read", file, KELDCOM_XWATCH_E_NOT_FILE);
    } else if (uint64_t(st.st_size) > KELDCOM_XWATCH_MAX_BYTES) {
        log("[XML Import] File larger than " + std::to_string(KELDCOM_XWATCH_MAX_BYTES) + " bytes, not read", file,
            KELDCOM_XWATCH_E_TOO_LARGE);
    } else {
        // Comes after the size check, so the memory taken is bounded by KELDCOM_XWATCH_MAX_BYTES.
        bytes->resize(size_t(st.st_size));
        size_t got = 0;
        // One read may deliver less than was asked for, so it repeats until the size is reached,
        // the file ends or an error occurs.
        while (got < bytes->size()) {
            const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
            if (n <= 0) break;   // shorter than it said: what was read is judged by the parser
            got += size_t(n);
        }
        bytes->resize(got);
        ok = true;
    }
    if (fd >= 0) close(fd);
    return ok;
}

// True means the document was handed to the import, not that each clip in it succeeded; the import
// logs those failures itself. Process deletes the file on true and moves it away on false.
bool parseOne(Folder *f, const std::string &file)
{
    std::string bytes;
    if (!readDocument(fs::path(f->folder) / file, file, &bytes)) return false;
    // The parser is reused for every file of the folder, so the previous document has to go first.
    XML_PARSE_CLEAR(f->importParser);
    if (bytes.empty() || XML_PARSE_DATA(f->importParser, bytes.data(), uint32_t(bytes.size())) != 1) {
        log("[XML Import] Not a valid XML file", file, KELDCOM_XWATCH_E_NOT_XML);
        return false;
    }
    log("[XML Import] XML file parsed successfully, starting import...", file);
    XML_NODE *root = KELDCOM_XMAP_ROOT(f->importParser);
    if (!root) {
        log("[XML Import] XML file has no root element", file, KELDCOM_XWATCH_E_NO_ROOT);
        return false;
    }
    // A document already in the import's own form goes straight in, even when the folder has a
    // mapping file.
    if (KELDCOM_XIMP_NAME(root) == KELDCOM_XIMP_ROOT) {
        KELDCOM_XIMP_DOCUMENT(root, file.c_str());
        return true;
    }
    if (!f->mappingParser) {
        log("[XML Import] Not a valid KELD XML Import file", file, KELDCOM_XWATCH_E_NOT_IMPORT);
        return false;
    }
    if (!sEngine->mapped && !(sEngine->mapped = newParser("XML Import (mapped)", 0))) {
        log("[XML Import] Failed to map file to KELD XML Import file", "XML init error", KELDCOM_XWATCH_E_MAP);
        return false;
    }
    std::string error;
    // The tree returned belongs to the shared parser and lasts only until the next mapping, so it
    // is imported at once.
    XML_NODE *mapped = KELDCOM_XMAP_DOCUMENT(sEngine->mapped, f->importParser, f->mappingParser, file.c_str(), &error);
    if (!mapped) {
        log("[XML Import] Failed to map file to KELD XML Import file", error, KELDCOM_XWATCH_E_MAP);
        return false;
    }
    KELDCOM_XIMP_DOCUMENT(mapped, file.c_str());
    return true;
}

void process(Folder *f, const std::string &file)
{
    if (parseOne(f, file)) {
        std::error_code ec;
        fs::remove(fs::path(f->folder) / file, ec);
        log("[XML Import] Import completed", file);
    } else {
        skip(f, file);
    }
}

/* ---- the scan ---- */

void list(Folder *f)
{
    std::error_code ec;
    // Looks at the folder itself, not below it, and takes only regular files, so the subfolder of
    // skipped files is not listed. A read error ends the listing with the names found so far.
    for (fs::directory_iterator it(f->folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code e2;
        if (name.empty() || name[0] == '.' || !it->is_regular_file(e2)) continue;
        if (sEngine->queued.count(it->path().string())) continue;
        f->files.push_back(name);
    }
    // Plain byte order decides which file is imported first: "10.xml" comes before "2.xml".
    std::sort(f->files.begin(), f->files.end());
    if (!f->files.empty())
        log("[XML Import] Detected " + std::to_string(f->files.size()) +
                (f->files.size() == 1 ? " new file" : " new files") + " in import folder",
            f->name);
}

// One folder's share; 1 when it imported a file.
bool handle(std::list<Folder *>::iterator it, bool *seen)
{
    Folder *f = *it;
    // Runs even without the turn, so that seen reports waiting files in any folder visited and
    // scanDue can choose its delay.
    if (f->files.empty()) list(f);
    if (!f->files.empty()) *seen = true;
    if (!f->turn) return false;
    // Cleared before the next one is set: with a single folder both are the same object, and the
    // other order would leave it without the turn.
    f->turn = false;
    auto next = std::next(it);
    (next != sEngine->folders.end() ? *next : sEngine->folders.front())->turn = true;
    // The turn has already moved on, so an empty folder holds nobody up. If the next folder stands
    // later in the list, the same scan still reaches it; after the last folder the turn wraps to
    // the first and waits for the next scan.
    if (f->files.empty()) return false;
    log("[XML Import] Processing next file... ", f->name);
    const std::string file = f->files.front();
    f->files.erase(f->files.begin());
    // The import writes in a turn of its own: the turn current now may hold
    // the base for many passes. The file waits in the folder till then.
    const std::string path = (fs::path(f->folder) / file).string();
    // The row may change or go before the turn runs, which replaces or frees the object, so the id
    // is captured and looked up again.
    const uint32_t id = f->recordId;
    sEngine->queued.insert(path);
    if (!KELDCOM_ROWS_TURN("[XML Import] file", [id, file, path](uint32_t) {
            if (!sEngine) return;
            sEngine->queued.erase(path);
            auto at = findFolder(id);
            // A rebuilt folder may watch another place by now; the file is processed only if its
            // path is still the one that was queued.
            if (at != sEngine->folders.end() && (fs::path((*at)->folder) / file).string() == path) process(*at, file);
        }))
        sEngine->queued.erase(path);
    // Also returned when the turn was refused. In that case the path has left queued, and the file
    // is found again by a later listing.
    return true;
}

// Declared ahead because arm and scanDue refer to each other.
int32_t scanDue(int32_t result, uintptr_t);

// Sets a single delay. The scan arms the next one when it is done, so scans do not pile up however
// long one takes.
void arm(uint32_t seconds)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, KELDCOM_SECONDS_TO_FRAMES(seconds));
    sEngine->timer = nullptr;
    CP_ASYNC_NEW_DELAY(&sEngine->timer, 0, &d, scanDue, 0);
}

int32_t scanDue(int32_t result, uintptr_t)
{
    if (result != 0 || !sEngine) return 0;   // aborted by the stop
    // This timer has fired, so it is forgotten; otherwise KELDCOM_XWATCH_KILL would try to abort
    // it.
    sEngine->timer = nullptr;
    bool seen = false;
    for (auto it = sEngine->folders.begin(); it != sEngine->folders.end(); ++it) {
        // An import may change the list (its writes echo into XMLI's cursor
        // only for XMLI rows, which the import does not touch).
        if (handle(it, &seen)) break;
    }
    // One file at most is taken per scan, over all folders, so the delay chosen here sets the pace
    // while files are waiting.
    arm(seen ? KELDCOM_XWATCH_BUSY_SCAN : KELDCOM_XWATCH_IDLE_SCAN);
    return 0;
}

/* ---- the table ---- */

void convertOldFolder(NTM_CURS *c)
{
    // The converted row has a fixed id. Finding it among the rows means the conversion was done
    // before, so it is not repeated.
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
        if (NTM_CURS_RECORD_GET_ID(c, 0, i) == KELDCOM_XWATCH_OLD_ID) return;
    const fs::path old = fs::path(sEngine->base) / KELDCOM_XWATCH_OLD_FOLDER;
    std::error_code ec;
    if (!fs::is_directory(old, ec)) return;
    log("[XML Import] Converting old XML Import folder...", KELDCOM_XWATCH_OLD_FOLDER);
    const std::string folder = addressOf(old.string() + "/", true);
    const fs::path mapping = fs::path(sEngine->base) / "COM" / KELDCOM_XWATCH_OLD_MAPPING;
    // The mapping file is optional: without it the new row gets no DATA field and the folder takes
    // only documents that need no mapping.
    const std::string data = fs::is_regular_file(mapping, ec) ? addressOf(mapping.string(), false) : std::string();
    // The row is written through a cursor of its own, without a hook. The watching cursor then
    // learns of it like of any other inserted row.
    NTM_CURS *w = NTM_CURS_NEW(KELD_COM_BASE_ID, kTable, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    uint8_t name[64];
    STR_C2P(KELDCOM_XWATCH_OLD_FOLDER, name);
    const uint32_t id = KELDCOM_XWATCH_OLD_ID, flag = KELDCOM_XWATCH_FLAG_DROP_BREAKS;
    // Each step runs only if the one before it worked, and the row is inserted only after all
    // fields are set and the folder has an address, so no half-filled row reaches the table.
    bool ok = w && NTM_CURS_SELECTION_CREATE(w, 1, 0) &&
              NTM_CURS_FIELD_SET_EXTENDED(w, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET) &&
              NTM_CURS_FIELD_SET_EXTENDED(w, 1, fName, 0, name, name[0] + 1u, 0) &&
              NTM_CURS_FIELD_SET_EXTENDED(w, 1, fPath, 0, folder.c_str(), uint32_t(folder.size() + 1), 0) &&
              NTM_CURS_FIELD_SET_BY_VAL(w, 1, fFlag, 0, flag) &&
              (data.empty() || NTM_CURS_FIELD_SET_EXTENDED(w, 1, fData, 0, data.c_str(), uint32_t(data.size() + 1), 0));
    ok = ok && !folder.empty() && NTM_CURS_SELECTION_INSERT(w, 1);
    if (w) NTM_CURS_DISPOSE(&w);
    if (ok) log("[XML Import] Old XML import folder converted", KELDCOM_XWATCH_OLD_FOLDER);
    else log("[XML Import] Failed to convert old XML import folder", KELDCOM_XWATCH_OLD_FOLDER, -1);
}

void queryAll(NTM_CURS *c)
{
    log("[XML Import] Fetching XML import folders...", "");
    // The cursor keeps the query: echoes of inserted rows are matched against it.
    if (!c->query) NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    if (!c->query || !NTM_CURS_QUERY(c, nullptr, 0)) log("[XML Import] Failed to fetch XML import folders", "", -1);
}

// May run more than once, since each completed query ends here. The list is therefore emptied and
// built again from the rows, which also drops names listed but not yet processed.
void loaded(NTM_CURS *c)
{
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
    log("[XML Import] " + std::to_string(n) + (n == 1 ? " XML import folder found" : " XML import folders found"), "");
    while (!sEngine->folders.empty()) removeFolder(sEngine->folders.begin(), false);
    // Rows now in the list; the converted row arrives by its echo.
    for (uint32_t i = 0; i < n; i++) addFolder(c, i);
    convertOldFolder(c);
    // Later queries must not arm a second timer beside the one that is already running.
    if (!sEngine->scanning) {
        sEngine->scanning = true;
        arm(KELD_COM_SETUP_XML_IMPORT_FIRST_SCAN());
    }
}

int32_t cursorHook(NTM_CURS *c, int32_t code, void *param, uintptr_t)
{
    // While NTM_CURS_NEW is still running, sEngine->cursor is not set yet, so a notice sent from
    // inside it is ignored here. KELDCOM_XWATCH_INIT makes up for that with its own mounted check.
    if (!sEngine || c != sEngine->cursor) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED: queryAll(c); break;
    case NTM_CURS_MSG_QUERY_DONE: loaded(c); break;
    case NTM_CURS_MSG_CHANGED:
        if (p && p->index < NTM_CURS_RECORD_COUNT(c, 0)) {
            // The object is replaced, not patched, so paths, flags and parsers match the row
            // again. It moves to the end of the list, and its files are listed anew.
            removeById(NTM_CURS_RECORD_GET_ID(c, 0, p->index), true);
            addFolder(c, p->index);
        }
        break;
    case NTM_CURS_MSG_ECHO_REMOVED:
        if (p) removeById(p->recordId, true);
        break;
    case NTM_CURS_MSG_ECHO_ADDED:
        if (p && p->index < NTM_CURS_RECORD_COUNT(c, 0)) {
            // Removing first keeps one object per row even if the row was already in the list.
            removeById(NTM_CURS_RECORD_GET_ID(c, 0, p->index), false);
            addFolder(c, p->index);
        }
        break;
    // Forgets the cursor, so nothing uses or disposes of it again.
    case NTM_CURS_MSG_DISPOSED: sEngine->cursor = nullptr; break;
    default: break;
    }
    return 0;
}

}  // namespace

void KELDCOM_XWATCH_INIT(const CP_FSSPEC *modules)
{
    // A second call while the engine runs changes nothing.
    if (sEngine || !modules) return;
    sEngine = new Engine;
    log("[XML Import] Running engine", "V 1.5.3");
    std::string base;
    // FT_SPEC_TO_PATH returns 0 on success; otherwise base stays empty.
    if (!FT_SPEC_TO_PATH(modules, base)) sEngine->base = base;
    sEngine->cursor = NTM_CURS_NEW(KELD_COM_BASE_ID, kTable, NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY, nullptr,
                                   cursorHook, 0);
    // The engine object stays, without folders or a timer, and KELDCOM_XWATCH_KILL still has to
    // free it.
    if (!sEngine->cursor) {
        log("[XML Import] Failed to open the XML import folders", "", -1);
        return;
    }
    // A local base mounts at once: the mounted notice came before the hook could act.
    if (sEngine->cursor->mounted) queryAll(sEngine->cursor);
}

void KELDCOM_XWATCH_KILL(void)
{
    if (!sEngine) return;
    Engine *e = sEngine;
    // The timer goes first so that no scan starts during the teardown; scanDue sees a result other
    // than 0 and returns without arming again.
    if (e->timer) CP_ASYNC_ABORT(e->timer, CP_ASYNC_ABORTED);
    e->timer = nullptr;
    // Done while sEngine is still set, because the hook and removeFolder both work through it.
    // Clearing it earlier would make removeFolder use a null pointer.
    if (e->cursor) NTM_CURS_DISPOSE(&e->cursor);
    while (!e->folders.empty()) removeFolder(e->folders.begin(), true);
    if (e->mapped) XML_PARSE_KILL(e->mapped);
    // From here on a file turn still waiting finds no engine and returns without doing anything.
    sEngine = nullptr;
    delete e;
    // Last, when no folder is left that could start another import and with it another delayed
    // write.
    KELDCOM_XIMP_KILL();
}

// Counts only folders whose rows could be set up; 0 when the engine is not running.
uint32_t _KELDCOM_XWATCH_FOLDER_COUNT(void) { return sEngine ? uint32_t(sEngine->folders.size()) : 0; }

std::string _KELDCOM_XWATCH_SKIPPED_NAME(const std::string &folder, const std::string &file)
{
    // Works without a running engine, since the name depends only on the arguments and on what the
    // folder holds.
    return skippedName(folder, file);
}
