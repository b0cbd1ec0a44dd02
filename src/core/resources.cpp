/*
 * resources.cpp -- the resource store and its readers (see resources.h).
 *
 * Divisions: the store; compiling the JSON source form; reading
 * resources; item lists; pictures and icons.
 *
 * Every byte read from a resource is checked against the resource's size
 * before use: a short or malformed resource gives what could be read, and
 * never a read past its end.
 */
#include "core/resources.h"

#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

/* ---------------------------------------------------------------- the store */

static std::map<uint64_t, Bytes> sStore;
// True once the folder has been loaded or the store reset; _CP_RES_INIT then returns at once, and
// only _CP_RES_KILL clears it.
static bool sLoaded;

// The id fills the low 16 bits and the type sits above them. The cast to uint16_t matters for
// negative ids: -1 becomes 0xFFFF, where plain sign extension would also set the type's bits and
// give different types the same key.
static uint64_t key(uint32_t type, int16_t id) { return (uint64_t(type) << 16) | uint16_t(id); }

// String lists are served from the first use of the store on (a string
// asked for earlier is missing, and loads nothing).
static bool sServing;
static void serveStrings(void) { sServing = true; }

// The bytes are copied, so the caller keeps its buffer; null is taken only with size 0, which
// stores an empty resource. sLoaded is left as it was: while it is false, the next read still
// loads the folder, and a file of the same type and id replaces what was added here. CP_RES_RESET
// beforehand prevents that.
int32_t CP_RES_ADD(uint32_t type, int16_t id, const void *bytes, uint32_t size)
{
    if (!bytes && size) return 0;
    serveStrings();
    const auto *b = static_cast<const uint8_t *>(bytes);
    // Assigning over an existing entry frees its old bytes, so a pointer got earlier from
    // CP_RES_GET_BYTES for this type and id is no longer valid.
    sStore[key(type, id)] = Bytes(b, b + size);
    return 1;
}

void CP_RES_RESET(void)
{
    sStore.clear();
    sLoaded = true;   // a reset store stays empty until loaded again
    serveStrings();
}

void _CP_RES_KILL(void)
{
    sStore.clear();
    sLoaded = false;
    // With this off again, a string asked for after a kill is missing and does not by itself start
    // a new load.
    sServing = false;
}

const void *_CP_RES_STRING_LIST(int16_t id, uint32_t *size)
{
    return sServing ? CP_RES_GET_BYTES(CP_FOURCC("STR#"), id, size) : nullptr;
}

// The first call may read the whole folder. On a miss *size is left untouched, which is why the
// readers below start it at 0. An empty resource is found with size 0, and its data pointer may
// then be null.
const void *CP_RES_GET_BYTES(uint32_t type, int16_t id, uint32_t *size)
{
    _CP_RES_INIT();
    const auto it = sStore.find(key(type, id));
    if (it == sStore.end()) return nullptr;
    if (size) *size = uint32_t(it->second.size());
    return it->second.data();
}

/* ---------------------------------------------------------------- the source form */

// UTF-8 to Windows Latin 1; characters outside it become '?'.
static std::string latin1(const std::string &u)
{
    std::vector<uint16_t> w;
    for (size_t i = 0; i < u.size();) {
        const uint8_t c = uint8_t(u[i]);
        uint32_t cp = c, n = 1;
        // The lead byte gives the length of the sequence and its own low bits; a byte outside
        // these ranges stands for itself. For C3 A9, C3 & 1F is 3, and (3 << 6) | 29 hex gives E9,
        // one character.
        if (c >= 0xC0 && c < 0xE0) { cp = c & 0x1F; n = 2; }
        else if (c >= 0xE0 && c < 0xF0) { cp = c & 0x0F; n = 3; }
        else if (c >= 0xF0) { cp = c & 0x07; n = 4; }
        // A sequence cut off by the end of the text is filled up with zero bits, so nothing is
        // read past the string.
        for (uint32_t k = 1; k < n; k++) cp = (cp << 6) | (i + k < u.size() ? uint8_t(u[i + k]) & 0x3F : 0);
        w.push_back(cp > 0xFFFF ? uint16_t('?') : uint16_t(cp));
        i += n;
    }
    // The buffer is one byte longer than the number of characters, and the resize below cuts it
    // back to one byte per character. Empty text skips the conversion; a failed conversion gives
    // empty text too.
    std::string out(w.size() + 1, '\0');
    if (!w.empty() && !STR_UNI_UNI2CSTR(w.data(), uint32_t(w.size()), out.data(), STR_UNI_F_LOSSY, '?')) return {};
    out.resize(w.size());
    return out;
}

// High byte first. The casts keep 8 bits each, so signed and unsigned 16-bit values share this
// writer: -1 gives FF FF, and so does 65535.
static void be16(Bytes &b, int32_t v) { b.push_back(uint8_t(v >> 8)); b.push_back(uint8_t(v)); }
static void be32(Bytes &b, uint32_t v) { be16(b, int32_t(v >> 16)); be16(b, int32_t(v & 0xFFFF)); }
static void pstr(Bytes &b, const std::string &s)
{
    // Converted before it is measured: the length byte counts Latin 1 bytes, not UTF-8 ones, and
    // can hold no more than 255, so longer text is cut there.
    const std::string t = latin1(s);
    const size_t n = t.size() > 255 ? 255 : t.size();
    b.push_back(uint8_t(n));
    b.insert(b.end(), t.begin(), t.begin() + ptrdiff_t(n));
}

// Every number of a source file is read here: a whole number within
// [lo, hi], anything else (a fraction, 1e300, a 40-bit integer) refused
// with the key named.
namespace {
// Both ends are included. Each hi below is non-negative, which number() relies on when it casts hi
// to uint64_t.
struct Range {
    int64_t lo, hi;
};
constexpr Range kS16{-32768, 32767}, kU16{0, 65535}, kU8{0, 255}, kU32{0, 0xFFFFFFFFll}, kType{0, 127};
}  // namespace

static int64_t number(const nlohmann::json &v, const std::string &key, Range r)
{
    // The JSON library calls an unsigned number an integer as well, so this test has to come
    // first. Otherwise 18446744073709551615 would be fetched as int64_t, become -1 and pass as a
    // valid signed value.
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u <= uint64_t(r.hi) && int64_t(u) >= r.lo) return int64_t(u);
    } else if (v.is_number_integer()) {
        const int64_t n = v.get<int64_t>();
        if (n >= r.lo && n <= r.hi) return n;
    } else if (v.is_number_float()) {
        const double d = v.get<double>();
        // The range is tested before the cast, because converting a double that int64_t cannot
        // hold is undefined. 3.0 passes as 3, while 3.5 fails the last comparison.
        if (d >= double(r.lo) && d <= double(r.hi) && d == double(int64_t(d))) return int64_t(d);
    }
    throw std::runtime_error("\"" + key + "\" is not a whole number from " + std::to_string(r.lo) + " to " +
                             std::to_string(r.hi));
}

static int64_t numberOr(const nlohmann::json &j, const char *key, int64_t fallback, Range r)
{
    // Only an absent key takes the fallback; a key that is there with a wrong value, null
    // included, throws.
    return j.contains(key) ? number(j[key], key, r) : fallback;
}

static void rect(Bytes &b, const nlohmann::json &r)
{
    // Anything but an array of four gives a zero rectangle, while a bad number inside such an
    // array throws. Either way no record comes out with fewer than 8 bytes here, so the offsets of
    // later fields hold.
    for (int i = 0; i < 4; i++) be16(b, r.is_array() && r.size() == 4 ? int32_t(number(r[size_t(i)], "bounds", kS16)) : 0);
}

static int32_t itemType(const nlohmann::json &t)
{
    // The limit of 127 keeps bit 0x80 free for the disabled flag that compile() adds to the type
    // byte.
    if (t.is_number()) return int32_t(number(t, "type", kType));
    static const std::map<std::string, int32_t> kNames = {
        {"user", 0}, {"help", 1}, {"button", 4}, {"check", 5}, {"radio", 6}, {"control", 7},
        {"static", 8}, {"edit", 16}, {"icon", 32}, {"picture", 64},
    };
    const auto it = kNames.find(t.is_string() ? t.get<std::string>() : "");
    if (it == kNames.end()) throw std::runtime_error("unknown item type");
    return it->second;
}

// The binary record of one JSON resource; throws on a malformed source.
static Bytes compile(uint32_t type, const nlohmann::json &j)
{
    Bytes b;
    // "hex" is looked at before anything else, so it overrides the other keys and also works for a
    // type with no JSON form. The bytes are not compared with the type's layout.
    if (j.contains("hex")) {
        const std::string h = j["hex"].get<std::string>();
        if (h.size() % 2) throw std::runtime_error("odd hex");
        for (size_t i = 0; i < h.size(); i += 2) b.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
        return b;
    }
    // The pushes below must stay in record order: 8 + 2 + 4 + 4 + 2 = 20 bytes come before the
    // title, and _GET_RESOURCE reads the item list id at 18 and the title at 20.
    if (type == CP_FOURCC("DLOG")) {
        rect(b, j.at("bounds"));
        be16(b, int32_t(numberOr(j, "procID", 0, kS16)));
        b.push_back(j.value("visible", true) ? 1 : 0);
        b.push_back(0);
        b.push_back(j.value("goAway", true) ? 1 : 0);
        b.push_back(0);
        be32(b, uint32_t(numberOr(j, "refCon", 0, kU32)));
        be16(b, int32_t(number(j.at("ditl"), "ditl", kS16)));
        pstr(b, j.value("title", std::string()));
    } else if (type == CP_FOURCC("DITL")) {
        const auto &items = j.at("items");
        if (items.empty()) throw std::runtime_error("no items");
        // Three items store 2, and MAC_READ_DITL adds the one back.
        be16(b, int32_t(items.size()) - 1);
        for (const auto &it : items) {
            be32(b, 0);
            rect(b, it.at("bounds"));
            const int32_t t = itemType(it.at("type"));
            // A disabled button is 4 | 0x80 = 0x84; MAC_READ_DITL takes the two apart again.
            b.push_back(uint8_t(t | (it.value("enabled", true) ? 0 : 0x80)));
            Bytes data;
            // An "id" is taken ahead of a "title"; an item with neither gets a data length of 0.
            if (it.contains("id")) be16(data, int32_t(number(it["id"], "id", kS16)));
            else if (it.contains("title")) {
                pstr(data, it["title"].get<std::string>());
                // The length byte that pstr put in front is taken off, since the item's own length
                // byte is written below. pstr has already limited the text to 255 bytes, so the
                // length fits there.
                data.erase(data.begin());
            }
            b.push_back(uint8_t(data.size()));
            b.insert(b.end(), data.begin(), data.end());
            // The padding is not counted in the length byte: 3 data bytes are stored with length 3
            // and followed by one zero.
            if (data.size() & 1) b.push_back(0);
        }
    } else if (type == CP_FOURCC("STR#")) {
        const auto &s = j.at("strings");
        be16(b, int32_t(s.size()));
        for (const auto &x : s) pstr(b, x.get<std::string>());
    } else if (type == CP_FOURCC("clut")) {
        const auto &e = j.at("entries");
        if (e.empty() || e.size() > 256) throw std::runtime_error("1 to 256 entries");
        be32(b, 0);
        be16(b, 0);
        be16(b, int32_t(e.size()) - 1);
        for (size_t i = 0; i < e.size(); i++) {
            be16(b, int32_t(i));
            for (int k = 0; k < 3; k++) be16(b, int32_t(number(e[i].at(size_t(k)), "entries", kU16)));
        }
    } else if (type == CP_FOURCC("MENU")) {
        const auto &items = j.at("items");
        be16(b, int32_t(numberOr(j, "id", 0, kS16)));
        be16(b, 0);
        be16(b, 0);
        be16(b, int32_t(numberOr(j, "font", 0, kS16)));   // byte 7: the menu takes the control font's size
        be16(b, 0);
        // Index i owns bit i + 1, so an enabled menu whose three items are on, off, on gives 1 + 2
        // + 8 = 11. The shift stops at bit 31; items after the 31st have no bit.
        uint32_t enable = j.value("enabled", true) ? 1 : 0;
        for (size_t i = 0; i < items.size() && i < 31; i++)
            if (items[i].value("enabled", true)) enable |= 1u << (i + 1);
        be32(b, enable);
        pstr(b, j.at("title").get<std::string>());
        for (const auto &it : items) {
            const std::string text = it.at("text").get<std::string>();
            // An empty text would be written as a zero length byte, which is the mark that ends
            // the items, and a reader would stop there.
            if (text.empty()) throw std::runtime_error("empty item text");
            pstr(b, text);
            const std::string k = it.value("key", std::string());
            const auto sub = int32_t(numberOr(it, "submenu", 0, kU8));
            b.push_back(0);   // icon
            // A submenu takes over both the key and the mark byte, so "key" and "mark" have no
            // effect on an item with a non-zero "submenu".
            b.push_back(sub ? 27 : k.empty() ? 0 : uint8_t(latin1(k)[0]));
            b.push_back(uint8_t(sub ? sub : numberOr(it, "mark", 0, kU8)));
            b.push_back(uint8_t(numberOr(it, "style", 0, kU8)));
        }
        b.push_back(0);
    } else if (type == CP_FOURCC("MBAR")) {
        const auto &m = j.at("menus");
        be16(b, int32_t(m.size()));
        for (const auto &id : m) be16(b, int32_t(number(id, "menus", kS16)));
    } else {
        throw std::runtime_error("no JSON form for this type");
    }
    return b;
}

static Bytes readFile(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

int32_t CP_RES_LOAD_FOLDER(const char *path)
{
    std::error_code ec;
    if (!path || !fs::is_directory(path, ec)) return 0;
    serveStrings();
    int32_t ok = 1;
    for (const auto &dir : fs::directory_iterator(path, ec)) {
        const std::string tname = dir.path().filename().string();
        if (!dir.is_directory() || tname.size() != 4) continue;
        const uint32_t type = CP_FOURCC({tname[0], tname[1], tname[2], tname[3], 0});
        for (const auto &f : fs::directory_iterator(dir.path(), ec)) {
            const std::string stem = f.path().stem().string(), ext = f.path().extension().string();
            char *end = nullptr;
            const long id = std::strtol(stem.c_str(), &end, 10);
            // The whole stem must be a number that fits an id: "128" is taken, while "128b" and
            // "40000" are passed over with no message and no effect on the result.
            if (stem.empty() || *end || id < -32768 || id > 32767) continue;
            try {
                Bytes b = readFile(f.path());
                if (ext == ".json") {
                    b = compile(type, nlohmann::json::parse(b.begin(), b.end()));
                } else if (ext == ".txt") {
                    const std::string t = latin1(std::string(b.begin(), b.end()));
                    b.assign(t.begin(), t.end());
                } else if (ext != ".png" && ext != ".bin") {   // pictures and raw bytes as they are
                    continue;
                }
                // Reached only when the file was read and converted without a throw, so a bad file
                // leaves an earlier resource of that id in place. Where 5.json and 5.bin both
                // exist, the one visited last stays, and the order of a directory walk is not
                // specified.
                sStore[key(type, int16_t(id))] = std::move(b);
            } catch (const std::exception &e) {
                CP_CORE_ERRORC("[RES] bad resource file", -1, (tname + "/" + f.path().filename().string() + ": " + e.what()).c_str());
                ok = 0;
            }
        }
    }
    return ok;
}

void _CP_RES_INIT(void)
{
    if (sLoaded) return;
    // Set before the load begins, because a resource read made during it would come back here and
    // start the load again. It also means that a failed load is not tried a second time.
    sLoaded = true;
    serveStrings();
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // A result of 0 means either no such folder or a bad file in it. In both cases the build's own
    // folder, if one is defined, is then loaded on top of what is already stored.
    if (!ec && CP_RES_LOAD_FOLDER((exe.parent_path() / "resources").c_str())) return;
#ifdef KELD_RESOURCE_DIR
    CP_RES_LOAD_FOLDER(KELD_RESOURCE_DIR);
#endif
}

/* ---------------------------------------------------------------- reading resources */

// A pointer block holding n bytes (an empty resource gives none).
static void *copyBytes(const void *p, uint32_t n)
{
    void *b = MEM_NEW_PTR(n, MEM_F_ALLOC);
    if (b) std::memcpy(b, p, n);
    return b;
}

// The result is separate from the store, and its form depends on the type: an item array for DITL,
// a CP_DLOG_REC for DLOG, and a copy of the raw bytes for the rest.
void *_GET_RESOURCE(uint32_t type, int16_t id)
{
    uint32_t size = 0;
    const auto *p = static_cast<const uint8_t *>(CP_RES_GET_BYTES(type, id, &size));
    if (type == CP_FOURCC("DITL")) {
        if (!p) {
            // One resource set here: there is no other file to look in.
            CP_CORE_MESSAGEC("UseResFile Used", 0, nullptr, nullptr, 0, 0);
            return nullptr;
        }
        return MAC_READ_DITL(p, size);
    }
    if (!p) return nullptr;
    if (type == CP_FOURCC("DLOG")) {
        auto *d = static_cast<CP_DLOG_REC *>(MEM_NEW_PTR(sizeof(CP_DLOG_REC), MEM_F_ALLOC | MEM_F_CLEAR));
        if (!d) return nullptr;
        // A field that lies past the end reads as 0, so a short DLOG still gives a record.
        auto g16 = [&](uint32_t at) { return at + 2 <= size ? int16_t((p[at] << 8) | p[at + 1]) : int16_t(0); };
        d->bounds = {g16(0), g16(2), g16(4), g16(6)};
        d->ditlID = g16(18);
        if (size > 20) {
            // Limited to the bytes that are there: a length byte of 40 in a 31-byte resource
            // copies 31 - 21 = 10. Coming from one byte, n is at most 255 and fits the title
            // behind its own length.
            const uint32_t n = std::min<uint32_t>(p[20], size - 21);
            d->title[0] = uint8_t(n);
            std::memcpy(d->title + 1, p + 21, n);
        }
        return d;
    }
    if (type == CP_FOURCC("GSSB")) return copyBytes(p, std::min<uint32_t>(size, 10));
    return copyBytes(p, size);
}

void *GET_RESOURCE(uint32_t type, int16_t id)
{
    void *copy = _GET_RESOURCE(type, id);
    // The hook, when set, is told of failures too, with a null copy. The id is sign-extended, so
    // -1 arrives as 0xFFFFFFFF. Calling _GET_RESOURCE directly bypasses the hook.
    if (ap.appHook) ap.appHook(CP_APP_HOOK_RESOURCE, 0, type, 0, uint32_t(int32_t(id)), copy);
    return copy;
}

void DISPOSE_RESOURCE(void *block)
{
    // This passes the address of the parameter, so the caller's own pointer is unchanged and must
    // not be used afterwards. CP_RES_RELEASE is handed the address of the caller's pointer
    // variable instead.
    MEM_DISPOSE_PTR(&block);
}

void CP_RES_RELEASE(int16_t, void *variable)
{
    MEM_DISPOSE_PTR(variable);
}

// The index counts from 1, and out needs room for 256 bytes, the length and up to 255 characters.
// Any failure leaves an empty string in it.
void GET_IND_STRING(uint8_t *out, int16_t listId, int16_t index)
{
    if (!out) return;
    out[0] = 0;
    uint32_t size = 0;
    const auto *p = static_cast<const uint8_t *>(CP_RES_GET_BYTES(CP_FOURCC("STR#"), listId, &size));
    if (!p || size < 2 || index < 1) return;
    const uint32_t count = (uint32_t(p[0]) << 8) | p[1];
    if (uint32_t(index) > count) return;
    uint32_t at = 2;
    // The strings carry no offsets, so each earlier one is stepped over by its length plus 1.
    // After strings of 3 and 5 characters the third starts at 2 + 4 + 6 = 12.
    for (int16_t i = 1; i < index; i++) {
        if (at >= size) return;
        at += 1u + p[at];
    }
    // A string whose end is missing is not copied in part.
    if (at >= size || p[at] > size - at - 1) return;
    std::memcpy(out, p + at, 1u + p[at]);
}

/* ---------------------------------------------------------------- item lists */

CP_DITL_ITEM *MAC_READ_DITL(const uint8_t *p, uint32_t size)
{
    if (!p || size < 2) return nullptr;
    // Read as signed, so a stored 0xFFFF is -1 and gives 0 items, and the result is null.
    const int32_t n = int16_t((p[0] << 8) | p[1]) + 1;
    CP_DITL_ITEM *items = nullptr;
    uint32_t at = 2;
    for (int32_t i = 0; i < n; i++) {
        // The subtraction is unsigned and must not wrap: at never exceeds size here, because the
        // check at the foot of the loop leaves as soon as it would.
        if (size - at < 14) break;                       // 4 + 8 + type + length
        const uint8_t *it = p + at;
        const uint32_t len = it[13];
        if (size - at - 14 < len) break;                 // data past the end
        if (!MEM_DB_ADD_AT_END(&items, sizeof(CP_DITL_ITEM), MEM_F_ALLOC | MEM_F_CLEAR)) break;
        // Looked up afresh for each item, since the array may move as it grows; d must not be kept
        // beyond this turn.
        CP_DITL_ITEM &d = items[MEM_DB_OBJCOUNT(items, sizeof(CP_DITL_ITEM)) - 1];
        auto g16 = [&](uint32_t o) { return int16_t((it[o] << 8) | it[o + 1]); };
        d.bounds = {g16(4), g16(6), g16(8), g16(10)};
        const uint8_t type = it[12];
        d.enabled = (type & 0x80) ? 0 : 1;
        const uint8_t *data = it + 14;
        auto title = [&] {
            uint32_t m = len;
            if (m && data[m - 1] <= 8) m--;             // a trailing control code is dropped
            d.title[0] = uint8_t(m);
            std::memcpy(d.title + 1, data, m);
        };
        auto id = [&] { d.id = len >= 2 ? int16_t((data[0] << 8) | data[1]) : 0; };
        // The disabled bit is masked off first. The title and the id share storage, so a case
        // fills one or the other; types not listed, such as 0 and 1, become kind 5 with neither
        // filled.
        switch (type & 0x7F) {
        case 4: d.kind = 1; title(); break;
        case 5: d.kind = 2; title(); break;
        case 6: d.kind = 3; title(); break;
        case 7: d.kind = 4; id(); break;
        case 8: case 16: d.kind = 8; title(); break;
        case 32: d.kind = 100; id(); break;
        case 64: d.kind = 6; id(); break;
        default: d.kind = 5; break;
        }
        // Odd data is followed by a padding byte: length 5 steps 14 + 5 + 1 = 20. If the last item
        // lacks that byte, the loop ends with the item kept.
        at += 14 + len + (len & 1);
        if (at > size) break;
    }
    return items;
}

/* ---------------------------------------------------------------- pictures and icons */

CP_PICTURE *CP_PICTURE_NEW(int16_t width, int16_t height)
{
    if (width <= 0 || height <= 0) return nullptr;
    auto *p = static_cast<CP_PICTURE *>(MEM_NEW_PTR(sizeof(CP_PICTURE), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!p) return nullptr;
    const uint32_t n = uint32_t(width) * uint32_t(height);
    // The size fits 32 bits even at the largest dimensions: 32767 x 32767 x 4 = 4294705156, just
    // under 2^32.
    p->pixels = static_cast<uint8_t *>(MEM_NEW_PTR(n * 4, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!p->pixels) {
        MEM_DISPOSE_PTR(&p);
        return nullptr;
    }
    // The block starts out cleared, so setting the first byte of each pixel, its alpha, is enough
    // for opaque black.
    for (uint32_t i = 0; i < n; i++) p->pixels[4 * i] = 0xFF;
    p->width = width;
    p->height = height;
    p->frame = {0, 0, height, width};
    return p;
}

CP_PICTURE *CP_PICTURE_FROM_PNG(const void *bytes, uint32_t size)
{
    if (!bytes || size < 8) return nullptr;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes, size)) return nullptr;
    // Tested after the header is read and before any pixel memory is taken. The limit also keeps
    // the casts to int16_t below exact.
    if (img.width == 0 || img.height == 0 || img.width > 8191 || img.height > 8191) {
        png_image_free(&img);
        return nullptr;
    }
    // Set between the two libpng calls: the first fills in the file's own format, and this asks
    // the second to convert to the byte order of CP_PICTURE.
    img.format = PNG_FORMAT_ARGB;
    CP_PICTURE *pic = CP_PICTURE_NEW(int16_t(img.width), int16_t(img.height));
    if (!pic) {
        png_image_free(&img);
        return nullptr;
    }
    if (!png_image_finish_read(&img, nullptr, pic->pixels, int32_t(img.width) * 4, nullptr)) {
        // libpng has released its own state when the final read fails, so only the picture is left
        // to dispose of.
        DISPOSEPICTURE(pic);
        return nullptr;
    }
    return pic;
}

// Decodes anew on each call, so the caller owns the picture and must dispose of it.
static CP_PICTURE *pngResource(uint32_t type, int16_t id)
{
    uint32_t size = 0;
    const void *p = CP_RES_GET_BYTES(type, id, &size);
    return p ? CP_PICTURE_FROM_PNG(p, size) : nullptr;
}

CP_CICON *GETCICON(int16_t id) { return pngResource(CP_FOURCC("cicn"), id); }

CP_CICON *GETCICON_EXT(int16_t id, uint32_t flags) { return flags ? nullptr : GETCICON(id); }

void DISPOSECICON(CP_CICON *icon) { DISPOSEPICTURE(icon); }

void GET_ICON_SIZE(const CP_CICON *icon, int16_t *width, int16_t *height)
{
    if (!icon) return;
    if (width) *width = icon->width;
    if (height) *height = icon->height;
}

CP_PICTURE *GETPICTURE(int16_t id) { return pngResource(CP_FOURCC("PICT"), id); }

void GETPICTURE_BOX(const CP_PICTURE *pic, CP_RECT *out)
{
    if (pic && out) *out = pic->frame;
}

void DISPOSEPICTURE(CP_PICTURE *pic)
{
    if (!pic) return;
    // The pixels go first, since the record holds the pointer to them.
    MEM_DISPOSE_PTR(&pic->pixels);
    MEM_DISPOSE_PTR(&pic);
}
