/*
 * hotfolder.cpp -- hot folders (see hotfolder.h).
 *
 * Invariants:
 *  (1) items[0..count) are the files found, in the order found; names
 *      maps each item's folded name to its index and is rebuilt whenever
 *      items leave, so matching a catalog item costs one look-up.
 *  (2) an item leaves the list only at a step between passes, so indexes
 *      held by the pass in progress stay valid.
 *  (3) changed is set whenever an item is due to leave: marked for removal,
 *      or missed by the pass that just ended.
 *
 * The folder counts as changed when its change time differs in seconds or
 * nanoseconds from the one taken when the last pass began: a file dropped
 * within the same second as that pass began is not missed.
 */
#include "core/hotfolder.h"

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/fsops.h"
#include "core/memory.h"
#include "core/timers.h"

namespace {
typedef std::unordered_map<std::string, uint32_t> NameIndex;

// The same folding as STR_COMPARE: 'a'..'z' and bytes above 191 lose 0x20.
std::string folded(const uint8_t *name)
{
    std::string s(reinterpret_cast<const char *>(name + 1), name[0]);
    for (char &c : s) {
        const uint8_t u = uint8_t(c);
        if ((u >= 'a' && u <= 'z') || u > 191) c = char(u & ~0x20);
    }
    return s;
}

NameIndex &names(CP_FS_OBJ_HOTFOLDER *hf) { return *static_cast<NameIndex *>(hf->names); }

uint32_t call(CP_FS_OBJ_HOTFOLDER *hf, CP_FS_OBJ_HOTFOLDER_ITEM *item, uint32_t code)
{
    return hf->callback ? hf->callback(item, code, 0, hf->refcon) : 0;
}

// Reports code to item i; an answer of 4 marks it for removal.
void report(CP_FS_OBJ_HOTFOLDER *hf, uint32_t i, uint32_t code)
{
    if (!hf->callback) return;
    if (call(hf, &hf->items[i], code) == CP_FS_OBJ_HF_REMOVE) {
        hf->items[i].remove = 1;
        hf->changed = 1;
    }
}

bool folderStamp(const CP_FSSPEC *folder, int64_t stamp[2])
{
    std::string path;
    struct stat st;
    if (!_CP_FS_OBJ_MAC_FSPEC2FSREF(folder, path) || stat(path.c_str(), &st) != 0) return false;
    stamp[0] = st.st_mtim.tv_sec;
    stamp[1] = st.st_mtim.tv_nsec;
    return true;
}

void dropItems(CP_FS_OBJ_HOTFOLDER *hf)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < hf->count; i++) {
        CP_FS_OBJ_HOTFOLDER_ITEM it = hf->items[i];
        if (it.remove) CP_FS_OBJ_DELETE(&it.spec, CP_FS_OBJ_OP_RETRY);
        if (!it.seen && !it.pending) call(hf, &hf->items[i], CP_FS_OBJ_HF_GONE);
        if (it.remove || !it.seen) continue;
        hf->items[kept++] = it;
    }
    if (kept == hf->count) return;
    hf->count = kept;
    if (kept) MEM_SET_SIZE_PTR(&hf->items, kept * uint32_t(sizeof(CP_FS_OBJ_HOTFOLDER_ITEM)));
    else MEM_DISPOSE_PTR(&hf->items);
    NameIndex &n = names(hf);
    n.clear();
    for (uint32_t i = 0; i < hf->count; i++) n.emplace(folded(hf->items[i].spec.name), i);
}

void measure(CP_FS_OBJ_HOTFOLDER *hf)
{
    for (uint32_t i = 0; i < hf->count; i++) {
        CP_FS_OBJ_HOTFOLDER_ITEM &it = hf->items[i];
        if (!it.pending || !TIMEOUT_IS_EXPIRED(it.deadline)) continue;
        uint64_t size = 0;
        if (!CP_FS_OBJ_GET_PROPERTY(&it.spec, CP_FS_OBJ_P_TOTAL_SIZE, &size) || size == 0) continue;
        if (size != it.lastSize) {
            it.lastSize = size;
            it.deadline = TIMEOUT_MARK(0, CP_FS_OBJ_HOTFOLDER_STABLE_SECONDS);
            continue;
        }
        uint8_t busy = 1;
        if (!CP_FS_OBJ_GET_PROPERTY(&it.spec, CP_FS_OBJ_P_BUSY, &busy) || busy) continue;   // next step
        it.pending = 0;
        report(hf, i, CP_FS_OBJ_HF_READY);
    }
}

void betweenPasses(CP_FS_OBJ_HOTFOLDER *hf)
{
    if (hf->changed) {
        hf->changed = 0;
        dropItems(hf);
    }
    if (hf->flags & CP_FS_OBJ_HF_STABLE) measure(hf);
    if ((hf->flags & CP_FS_OBJ_HF_PRESENCE) && hf->callback) {
        for (uint32_t i = 0; i < hf->count; i++)
            if (!hf->items[i].pending && hf->items[i].seen) report(hf, i, CP_FS_OBJ_HF_PRESENT);
        call(hf, nullptr, CP_FS_OBJ_HF_PASS_END);
    }
    if (!TIMEOUT_IS_EXPIRED(hf->rescanDeadline)) return;
    CPT date;
    int64_t stamp[2];
    if (!CP_FS_OBJ_GET_PROPERTY(&hf->folder, CP_FS_OBJ_P_MODIFIED, &date) || !folderStamp(&hf->folder, stamp)) return;
    if (hf->state != 0 && memcmp(stamp, hf->folderStamp, sizeof stamp) == 0) return;
    CP_FS_OBJ_ITERATOR *it = CP_FS_OBJ_ITERATOR_BEGIN(&hf->folder, CP_FS_OBJ_IT_FILES, nullptr, 0, 0);
    if (!it) return;   // tried again at the next step
    hf->folderDate = date;
    memcpy(hf->folderStamp, stamp, sizeof stamp);
    hf->iterator = it;
    for (uint32_t i = 0; i < hf->count; i++) hf->items[i].seen = 0;
    hf->state = 2;
}

// One catalog item; false when the pass has ended.
bool passItem(CP_FS_OBJ_HOTFOLDER *hf)
{
    CP_FSSPEC spec;
    uint32_t kind = 0;
    if (!CP_FS_OBJ_ITERATOR_NEXT(hf->iterator, &spec, nullptr, nullptr, &kind)) {
        CP_FS_OBJ_ITERATOR_END(&hf->iterator);
        hf->rescanDeadline = TIMEOUT_MARK(0, 1);
        hf->state = 1;
        for (uint32_t i = 0; i < hf->count; i++)
            if (!hf->items[i].seen) hf->changed = 1;
        call(hf, nullptr, CP_FS_OBJ_HF_PASS_END);
        return false;
    }
    if (kind == CP_FS_OBJ_KIND_FOLDER) return true;
    NameIndex &n = names(hf);
    const std::string key = folded(spec.name);
    if (auto f = n.find(key); f != n.end()) {
        hf->items[f->second].seen = 1;
        return true;
    }
    if (!MEM_DB_ADD_AT_END(&hf->items, sizeof(CP_FS_OBJ_HOTFOLDER_ITEM), MEM_F_ALLOC | MEM_F_CLEAR)) return true;
    const uint32_t i = hf->count++;
    n.emplace(key, i);
    hf->changed = 1;
    CP_FS_OBJ_HOTFOLDER_ITEM &item = hf->items[i];
    memset(&item, 0, sizeof item);
    item.spec = spec;
    item.seen = 1;
    report(hf, i, CP_FS_OBJ_HF_NEW);
    if (!hf->items[i].remove && !(hf->flags & CP_FS_OBJ_HF_STABLE)) report(hf, i, CP_FS_OBJ_HF_READY);
    else hf->items[i].pending = 1;
    return true;
}
}  // namespace

CP_FS_OBJ_HOTFOLDER *CP_FS_OBJ_HOTFOLDER_SETUP(const CP_FSSPEC *folder, uint32_t flags,
                                               CP_FS_OBJ_HOTFOLDER_PROC callback, uint32_t refcon)
{
    if (!folder || !CP_FS_OBJ_EXISTS(folder)) return nullptr;
    auto *hf = static_cast<CP_FS_OBJ_HOTFOLDER *>(
        MEM_NEW_PTR(sizeof(CP_FS_OBJ_HOTFOLDER), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!hf) return nullptr;
    hf->folder = *folder;
    hf->flags = flags;
    hf->callback = callback;
    hf->refcon = refcon;
    hf->names = new NameIndex;
    return hf;
}

int32_t CP_FS_OBJ_HOTFOLDER_SCAN(CP_FS_OBJ_HOTFOLDER *hf)
{
    if (!hf) return 0;
    if (hf->state != 2) {
        betweenPasses(hf);
        return 1;
    }
    // A pass reads catalog items until the step's time is used up.
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(CP_FS_OBJ_HOTFOLDER_STEP_US);
    while (passItem(hf) && std::chrono::steady_clock::now() < end) {
    }
    return 1;
}

int32_t CP_FS_OBJ_HOTFOLDER_KILL(CP_FS_OBJ_HOTFOLDER **variable)
{
    if (!variable || !*variable) return 0;
    CP_FS_OBJ_HOTFOLDER *hf = *variable;
    CP_FS_OBJ_ITERATOR_END(&hf->iterator);
    MEM_DISPOSE_PTR(&hf->items);
    delete static_cast<NameIndex *>(hf->names);
    MEM_DISPOSE_PTR(variable);
    return 1;
}
