/*
 * setrec.cpp -- CP_SETREC: the registry of settings records and the
 * command line over their field tables.
 */
#include "core/setrec.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "platform/text1252.h"

// Only pointers are kept, so a descriptor must stay in place for as long as it is registered. The
// entries below sRecordCount are in use, in order of registration.
static const CP_SETREC_DESC *sRecords[CP_SETREC_MAX];
static uint32_t sRecordCount;

// All checks come before the table is touched, so a refused descriptor leaves the registry as it
// was. Later code counts on them: the size is not 0 and can be divided by, and defaults, load and
// save are called without a test. The changed callback is optional and is tested where it is used.
int32_t CP_SETREC_REGISTER(const CP_SETREC_DESC *d)
{
    if (!d || !d->name || !d->size || !d->defaults || !d->load || !d->save || (d->fieldCount && !d->fields)) {
        CP_CORE_ERRORC("Settings record not registered: incomplete", -50, d && d->name ? d->name : "");
        return 0;
    }
    // Names are compared without regard to case, so "Net" and "net" clash.
    if (const CP_SETREC_DESC *had = CP_SETREC_FIND(d->name)) {
        if (had == d) return 1;   // registered again by the same folder
        CP_CORE_ERRORC("Settings record not registered: the name is taken", -48, d->name);
        return 0;
    }
    for (uint32_t i = 0; i < d->fieldCount; i++) {   // (2)
        const CP_SETREC_FIELD &f = d->fields[i];
        // The offset is tested first so that the subtraction cannot wrap. In a record of 16 bytes
        // a field at offset 12 may have size 4, while size 8 is refused because only 4 bytes
        // remain.
        if (!f.name || !f.size || f.offset > d->size || f.size > d->size - f.offset) {
            CP_CORE_ERRORC("Settings record not registered: a field lies outside it", -50, d->name);
            return 0;
        }
    }
    if (sRecordCount == CP_SETREC_MAX) {
        CP_CORE_ERRORC("Settings record not registered: too many records", -108, d->name);
        return 0;
    }
    sRecords[sRecordCount++] = d;
    return 1;
}

// Gives d a longer field table, built in x from the old fields with the new ones behind them. From
// then on d points into x, so x must live as long as d is used. Either all the fields are added or
// none.
int32_t CP_SETREC_EXTEND(CP_SETREC_DESC *d, CP_SETREC_EXTENSION *x, const CP_SETREC_FIELD *fields, uint32_t count,
                         CP_SETREC_CHANGED changed)
{
    if (!d || !x || !fields || !count) return 0;
    // A table is known by its address: adding it again succeeds, without doubling its fields or
    // its callback.
    for (const CP_SETREC_FIELD *had : x->added)
        if (had == fields) return 1;
    // Only the first extension copies the descriptor's own table; after that d->fields already
    // points into this vector.
    if (x->fields.empty()) x->fields.assign(d->fields, d->fields + d->fieldCount);
    for (uint32_t i = 0; i < count; i++) {
        const CP_SETREC_FIELD &f = fields[i];
        bool taken = false;
        // A new name must differ from the earlier ones in its own table and, in the next loop,
        // from those the record has. The tests of f.name keep a null name away from strcasecmp;
        // the condition below then refuses it.
        for (uint32_t j = 0; f.name && j < i; j++) taken = taken || !strcasecmp(fields[j].name, f.name);
        for (const CP_SETREC_FIELD &g : x->fields) taken = taken || (f.name && !strcasecmp(g.name, f.name));
        if (!f.name || !f.size || f.offset > d->size || f.size > d->size - f.offset || taken) {
            CP_CORE_ERRORC("Settings fields not added: a field lies outside the record or its name is taken", -50,
                           d->name);
            return 0;
        }
    }
    x->fields.insert(x->fields.end(), fields, fields + count);
    x->added.push_back(fields);
    if (changed) x->changed.push_back(changed);
    // The insert may have moved the vector's storage, so d is pointed at it again. A field pointer
    // taken from d before this call may no longer be valid.
    d->fields = x->fields.data();
    d->fieldCount = uint32_t(x->fields.size());
    return 1;
}

void CP_SETREC_EXTENSION_CHANGED(const CP_SETREC_EXTENSION *x, uint8_t *rec, const CP_SETREC_FIELD *field)
{
    // The callbacks run in the order they were added, and each is called whichever table the field
    // came from, so a callback has to look at the field itself.
    for (CP_SETREC_CHANGED c : x->changed) c(rec, field);
}

const CP_SETREC_DESC *CP_SETREC_FIND(const char *name)
{
    // A null name matches nothing and gives null.
    for (uint32_t i = 0; name && i < sRecordCount; i++)
        if (strcasecmp(sRecords[i]->name, name) == 0) return sRecords[i];
    return nullptr;
}

// A copy of the table, so a walk over it is not disturbed by a later registration.
std::vector<const CP_SETREC_DESC *> CP_SETREC_ALL(void) { return {sRecords, sRecords + sRecordCount}; }

// The old pointers stay in the array, but nothing reads at or above the count, and new
// registrations overwrite them.
void _CP_SETREC_RESET(void) { sRecordCount = 0; }

/* ---- values ---------------------------------------------------------------------------------- */

namespace {

uint32_t getUnsigned(const uint8_t *p, uint32_t size)
{
    // Numbers in a record are big-endian, whatever the machine.
    return size == 1 ? p[0] : size == 2 ? CORE_GET_BE16(p) : CORE_GET_BE32(p);
}

int64_t getSigned(const uint8_t *p, uint32_t size)
{
    // The narrow cast supplies the sign: bytes FF FE are -2 here and 65534 in getUnsigned.
    return size == 1 ? int8_t(p[0]) : size == 2 ? int16_t(CORE_GET_BE16(p)) : int32_t(CORE_GET_BE32(p));
}

void putUnsigned(uint8_t *p, uint32_t size, uint32_t v)
{
    // Keeps just the low bytes that fit and checks nothing, so the range has to be tested
    // beforehand, as CP_SETREC_PARSE does. -2 passed as 0xFFFFFFFE is stored in two bytes as FF
    // FE.
    if (size == 1) p[0] = uint8_t(v);
    else if (size == 2) CORE_PUT_BE16(p, uint16_t(v));
    else CORE_PUT_BE32(p, v);
}

// The range a number field takes: its own, or its size's when none is given.
void rangeOf(const CP_SETREC_FIELD *f, int64_t &lo, int64_t &hi)
{
    lo = f->min;
    hi = f->max;
    // Both limits at 0 mean that none were given. A two-byte field then takes -32768..32767 when
    // signed and 0..65535 when not; 64-bit arithmetic lets the unsigned four-byte limit,
    // 4294967295, fit as well.
    if (lo || hi) return;
    const uint32_t bits = f->size >= 4 ? 32 : f->size * 8;
    if (f->type == CP_SETF_INT) {
        lo = -(int64_t(1) << (bits - 1));
        hi = (int64_t(1) << (bits - 1)) - 1;
    } else {
        hi = (int64_t(1) << bits) - 1;
    }
}

uint32_t textMax(const CP_SETREC_FIELD *f)
{
    // One byte of the field goes to the length. A 32-byte field holds 31 characters; a max of 20
    // lowers that to 20, and a max of 40 changes nothing.
    const uint32_t room = f->size - 1;
    return f->max > 0 && uint64_t(f->max) < room ? uint32_t(f->max) : room;
}

// Latin-1 text as UTF-8; a byte the code page leaves undefined as \xNN.
std::string textOf(const uint8_t *s, size_t n)
{
    std::string out;
    // Converted one byte at a time, so that a byte with no character is escaped alone and the text
    // around it is kept.
    for (size_t i = 0; i < n; i++)
        if (!PLAT_1252_TO_UTF8(s + i, 1, out)) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02X", s[i]);
            out += esc;
        }
    return out;
}

float getFloat(const uint8_t *p)
{
    const uint32_t bits = CORE_GET_BE32(p);
    float f;
    // The bits are copied because reading an integer through a float pointer would break the
    // language's aliasing rules.
    memcpy(&f, &bits, sizeof f);
    return f;
}

bool number(const char *text, int64_t &v)
{
    if (!text || !*text) return false;
    char *end = nullptr;
    // strtoll sets errno on overflow but never clears it, so a value left by an earlier call would
    // refuse a good number. Base 0 takes prefixes, so "0x1F" is 31 and "010" is 8. The test of
    // *end refuses trailing text, as in "12a".
    errno = 0;
    const long long n = strtoll(text, &end, 0);
    if (errno || !end || *end) return false;
    v = n;
    return true;
}

}  // namespace

// rec is the start of the record (or of one list entry), not of the field. The result is false,
// with out emptied, only for a field type not handled here.
bool CP_SETREC_FORMAT(const CP_SETREC_FIELD *f, const uint8_t *rec, std::string &out)
{
    const uint8_t *p = rec + f->offset;
    char buf[64];
    switch (f->type) {
    case CP_SETF_UINT:
    case CP_SETF_BOOL: snprintf(buf, sizeof buf, "%u", getUnsigned(p, f->size)); out = buf; return true;
    case CP_SETF_INT: snprintf(buf, sizeof buf, "%lld", (long long)getSigned(p, f->size)); out = buf; return true;
    case CP_SETF_ENUM: {
        const uint32_t v = getUnsigned(p, f->size);
        for (uint32_t i = 0; i < f->nameCount; i++)
            if (f->names[i].value == v) {
                out = f->names[i].name;
                return true;
            }
        snprintf(buf, sizeof buf, "%u", v);   // a value of a newer writer: shown as it is
        out = buf;
        return true;
    }
    case CP_SETF_PSTR: {
        // A length byte larger than the field can hold is cut: 200 in a 32-byte field shows 31
        // characters.
        const uint32_t n = p[0] < f->size ? p[0] : f->size - 1;
        out = textOf(p + 1, n);
        return true;
    }
    // The text may fill the field with no zero byte at its end; strnlen then stops at the field's
    // size.
    case CP_SETF_CSTR: out = textOf(p, strnlen(reinterpret_cast<const char *>(p), f->size)); return true;
    case CP_SETF_IPV4: {
        const uint32_t ip = CORE_GET_BE32(p);
        // The first number is the highest byte: 0x7F000001 prints as 127.0.0.1.
        snprintf(buf, sizeof buf, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
        out = buf;
        return true;
    }
    case CP_SETF_F32: snprintf(buf, sizeof buf, "%g", double(getFloat(p))); out = buf; return true;
    default: out.clear(); return false;
    }
}

// The record is written only after the checks of its case have passed, so a refused text leaves it
// untouched, with the reason in why. text must not be null, since several cases compare or measure
// it directly.
bool CP_SETREC_PARSE(const CP_SETREC_FIELD *f, const char *text, uint8_t *rec, std::string &why)
{
    uint8_t *p = rec + f->offset;
    int64_t v = 0, lo = 0, hi = 0;
    switch (f->type) {
    case CP_SETF_UINT:
    case CP_SETF_INT:
        rangeOf(f, lo, hi);
        if (!number(text, v)) {
            why = "not a number";
            return false;
        }
        if (v < lo || v > hi) {
            why = "outside " + std::to_string(lo) + ".." + std::to_string(hi);
            return false;
        }
        // A negative v keeps its two's complement low bytes through the cast, and getSigned reads
        // it back as the same number.
        putUnsigned(p, f->size, uint32_t(v));
        return true;
    case CP_SETF_BOOL: {
        static const char *const kOn[] = {"1", "on", "true", "yes"}, *const kOff[] = {"0", "off", "false", "no"};
        for (const char *w : kOn)
            if (!strcasecmp(text, w)) return (p[0] = 1), true;
        for (const char *w : kOff)
            if (!strcasecmp(text, w)) return (p[0] = 0), true;
        why = "not 0 or 1 (on, off)";
        return false;
    }
    case CP_SETF_ENUM: {
        // Either the name, in any case, or the number of a listed value is taken: where 2 is
        // listed, "2" and "0x2" both set it. A number that is not listed is refused.
        for (uint32_t i = 0; i < f->nameCount; i++)
            if (!strcasecmp(text, f->names[i].name) || (number(text, v) && v == int64_t(f->names[i].value))) {
                putUnsigned(p, f->size, f->names[i].value);
                return true;
            }
        why = "not one of ";
        for (uint32_t i = 0; i < f->nameCount; i++) why += std::string(i ? ", " : "") + f->names[i].name;
        return false;
    }
    case CP_SETF_PSTR:
    case CP_SETF_CSTR: {
        std::string latin;
        // Converted before it is measured, because the limits count the bytes stored, not those of
        // the UTF-8 text.
        if (!PLAT_UTF8_TO_1252(text, strlen(text), latin)) {
            why = "a character Windows Latin 1 does not have";
            return false;
        }
        if (latin.find('\0') != std::string::npos) {
            why = "a zero byte";
            return false;
        }
        // Each form gives up one byte, a counted text for its length and a zero-ended one for its
        // terminator. With no smaller max, a field of 16 bytes takes 15 characters either way.
        const uint32_t most = f->type == CP_SETF_PSTR ? textMax(f)
                              : f->max > 0 && uint64_t(f->max) < f->size ? uint32_t(f->max) : f->size - 1;
        if (latin.size() > most) {
            why = "longer than " + std::to_string(most) + " characters";
            return false;
        }
        // Clearing the field removes the tail of a longer old text and supplies the zero that ends
        // the new one.
        memset(p, 0, f->size);
        if (f->type == CP_SETF_PSTR) {
            p[0] = uint8_t(latin.size());
            memcpy(p + 1, latin.data(), latin.size());
        } else {
            memcpy(p, latin.data(), latin.size());
        }
        return true;
    }
    case CP_SETF_IPV4: {
        unsigned a[4];
        char tail;
        // The count is 4 only when four numbers make up the text. In "10.0.0.1234" the last number
        // takes 123 and the 4 lands in tail, which makes 5; "10.0.0" makes 3. The count is tested
        // first, since a short match leaves part of a[] unset.
        if (sscanf(text, "%3u.%3u.%3u.%3u%c", &a[0], &a[1], &a[2], &a[3], &tail) != 4 || a[0] > 255 || a[1] > 255 ||
            a[2] > 255 || a[3] > 255) {
            why = "not a dotted IPv4 address";
            return false;
        }
        CORE_PUT_BE32(p, (a[0] << 24) | (a[1] << 16) | (a[2] << 8) | a[3]);
        return true;
    }
    case CP_SETF_F32: {
        char *end = nullptr;
        // An empty text leaves end null and is refused below. strtof also accepts words such as
        // "inf" and turns a number too large into infinity, which is why isfinite is tested.
        const float n = text && *text ? strtof(text, &end) : NAN;
        if (!end || *end || !std::isfinite(n)) {
            why = "not a number";
            return false;
        }
        // As in rangeOf, both limits at 0 mean no range.
        if ((f->min || f->max) && (n < float(f->min) || n > float(f->max))) {
            why = "outside " + std::to_string(f->min) + ".." + std::to_string(f->max);
            return false;
        }
        uint32_t bits;
        memcpy(&bits, &n, sizeof bits);
        CORE_PUT_BE32(p, bits);
        return true;
    }
    default: why = "a field of an unknown type"; return false;
    }
}

/* ---- the command line ------------------------------------------------------------------------ */

namespace {

// What an argument names: a record, an entry of a list, a field.
struct Target {
    const CP_SETREC_DESC *rec = nullptr;
    int64_t entry = -1;                   // -1: none given
    const CP_SETREC_FIELD *field = nullptr;
    std::string value;
    // Tells "FIELD=", which sets an empty value, from "FIELD", which gives none.
    bool hasValue = false;
};

// The record whose name starts the argument (the longest such name).
bool resolve(const std::string &arg, Target &t, std::string &why)
{
    // The length of the best match so far. With records "net" and "net.http", the argument
    // "net.http.port" picks the second, whichever was registered first.
    size_t used = 0;
    for (const CP_SETREC_DESC *d : CP_SETREC_ALL()) {
        const size_t n = strlen(d->name);
        if (n <= used || arg.size() < n || strncasecmp(arg.c_str(), d->name, n) != 0) continue;
        // The name must end where the match ends, so "network.port" does not pick a record called
        // "net".
        if (n < arg.size() && arg[n] != '.' && arg[n] != '[' && arg[n] != '=') continue;
        t.rec = d;
        used = n;
    }
    if (!t.rec) {
        why = "no settings record of that name (keld --list names them)";
        return false;
    }
    size_t at = used;
    if (at < arg.size() && arg[at] == '[') {
        const size_t close = arg.find(']', at);
        int64_t n = 0;
        if (close == std::string::npos || !number(arg.substr(at + 1, close - at - 1).c_str(), n) || n < 0) {
            why = "an entry is named by its number, RECORD[N]";
            return false;
        }
        t.entry = n;
        at = close + 1;
    }
    // A list needs [N] and a plain record must not have one. The exception is a list named on its
    // own: it passes with entry -1 and no field, which --get prints in full and the other two
    // operations refuse.
    if (((t.rec->flags & CP_SETREC_F_LIST) != 0) != (t.entry >= 0)) {
        why = t.entry >= 0 ? "not a list: its fields take no [N]" : "a list: name an entry, RECORD[N].FIELD";
        if (t.entry < 0 && (at == arg.size() || arg[at] == '=')) return true;   // the whole list (--get)
        return false;
    }
    if (at < arg.size() && arg[at] == '.') {
        // The first '=' after the dot ends the field's name, so a value may contain more of them:
        // "REC.path=a=b" sets path to "a=b".
        const size_t eq = arg.find('=', at);
        const std::string name = arg.substr(at + 1, eq == std::string::npos ? std::string::npos : eq - at - 1);
        for (uint32_t i = 0; i < t.rec->fieldCount; i++)
            if (!strcasecmp(t.rec->fields[i].name, name.c_str())) t.field = &t.rec->fields[i];
        if (!t.field) {
            why = "no field \"" + name + "\" (keld --list names them)";
            return false;
        }
        at = eq == std::string::npos ? arg.size() : eq;
    }
    if (at < arg.size() && arg[at] == '=') {
        t.hasValue = true;
        t.value = arg.substr(at + 1);
        at = arg.size();
    }
    // Something is left that none of the steps above took, such as the x in "REC[2]x".
    if (at != arg.size()) {
        why = "unexpected \"" + arg.substr(at) + "\"";
        return false;
    }
    return true;
}

// The limits come from the same rules that CP_SETREC_PARSE applies, so what is listed is what is
// accepted; an unsigned two-byte field with no range of its own reads "u16 0..65535".
std::string typeOf(const CP_SETREC_FIELD *f)
{
    int64_t lo, hi;
    switch (f->type) {
    case CP_SETF_UINT:
    case CP_SETF_INT:
        rangeOf(f, lo, hi);
        return std::string(f->type == CP_SETF_INT ? "i" : "u") + std::to_string(f->size * 8) + " " +
               std::to_string(lo) + ".." + std::to_string(hi);
    case CP_SETF_BOOL: return "bool 0..1";
    case CP_SETF_ENUM: {
        std::string s = "enum ";
        for (uint32_t i = 0; i < f->nameCount; i++) s += std::string(i ? "|" : "") + f->names[i].name;
        return s;
    }
    case CP_SETF_PSTR: return "text " + std::to_string(textMax(f));
    case CP_SETF_CSTR:
        return "text " + std::to_string(f->max > 0 && uint64_t(f->max) < f->size ? f->max : int64_t(f->size) - 1);
    case CP_SETF_IPV4: return "ipv4";
    case CP_SETF_F32: return f->min || f->max ? "f32 " + std::to_string(f->min) + ".." + std::to_string(f->max) : "f32";
    default: return "?";
    }
}

std::string entryName(const CP_SETREC_DESC *d, int64_t entry)
{
    return entry >= 0 ? std::string(d->name) + "[" + std::to_string(entry) + "]" : std::string(d->name);
}

// A record's bytes as loaded, and whether a step changed them.
struct Work {
    // Shared by the operations of one run, so a later one sees what an earlier one set, appended
    // or removed.
    std::vector<uint8_t> bytes;
    bool changed = false;
};

// Whether the value just set in rec opens a listener beyond this machine.
bool opensListener(const CP_SETREC_DESC *d, const CP_SETREC_FIELD *f, const uint8_t *rec, const std::string &value)
{
    if (!(f->flags & CP_SETF_F_OPENS)) return false;
    // For a text field the value itself decides. The answer leads to a warning only and does not
    // stop the setting.
    if (f->type == CP_SETF_PSTR || f->type == CP_SETF_CSTR)
        return !(value.empty() || !strcasecmp(value.c_str(), "localhost") || value.rfind("127.", 0) == 0);
    // For other types a flagged field counts as opening a listener when its bytes differ from the
    // record's default.
    std::vector<uint8_t> def(d->size);
    d->defaults(def.data());
    return memcmp(def.data() + f->offset, rec + f->offset, f->size) != 0;
}

void refuse(FILE *err, const std::string &arg, const std::string &why)
{
    fprintf(err, "keld: refused %s: %s\n", arg.c_str(), why.c_str());
    CP_CORE_ERRORC("Setting refused", CP_SETREC_ERR_USAGE, (arg + ": " + why).c_str());
}

}  // namespace

// Operations run in order on copies in memory, and records are saved at the end, only if no
// operation failed. What --get and --list print comes out at once, whatever happens afterwards.
int32_t CP_SETREC_RUN(const std::vector<CP_SETREC_OP> &ops, const CP_FSSPEC *settings, FILE *out, FILE *err)
{
    std::map<const CP_SETREC_DESC *, Work> work;
    int32_t status = CP_SETREC_OK;
    auto loaded = [&](const CP_SETREC_DESC *d) -> Work * {
        auto it = work.find(d);
        // Each record is loaded once. A std::map does not move its elements, so the pointer stays
        // good while other records are added.
        if (it != work.end()) return &it->second;
        Work w;
        // A plain record must have exactly its size and a list a whole number of entries, none
        // included. The code below steps through the bytes by that size without testing again.
        if (d->load(settings, &w.bytes) < 0 || (d->flags & CP_SETREC_F_LIST ? w.bytes.size() % d->size
                                                                             : w.bytes.size() != d->size)) {
            fprintf(err, "keld: the settings record \"%s\" cannot be read\n", d->name);
            CP_CORE_ERRORC("Settings record not read", CP_SETREC_ERR_WRITE, d->name);
            return nullptr;
        }
        return &work.emplace(d, std::move(w)).first->second;
    };
    std::vector<std::string> warnings;
    for (const CP_SETREC_OP &op : ops) {
        if (op.op == CP_SETREC_OP_LIST) {
            for (const CP_SETREC_DESC *d : CP_SETREC_ALL()) {
                const bool list = d->flags & CP_SETREC_F_LIST;
                // Only the defaults are shown, so --list needs no settings to be read.
                std::vector<uint8_t> def(d->size);
                d->defaults(def.data());
                if (list) fprintf(out, "%s[N]: list of %u entries at most\n", d->name, CP_SETREC_LIST_MAX);
                for (uint32_t i = 0; i < d->fieldCount; i++) {
                    const CP_SETREC_FIELD *f = &d->fields[i];
                    std::string v;
                    CP_SETREC_FORMAT(f, def.data(), v);
                    fprintf(out, "%s%s.%s: %s = %s\n", d->name, list ? "[N]" : "", f->name, typeOf(f).c_str(),
                            v.c_str());
                }
            }
            continue;
        }
        Target t;
        std::string why;
        // The loop goes on after a refusal, so one run reports each bad argument it meets. status
        // never goes back to OK, and so nothing is saved.
        if (!resolve(op.arg, t, why)) {
            refuse(err, op.arg, why);
            status = CP_SETREC_ERR_USAGE;
            continue;
        }
        const bool list = t.rec->flags & CP_SETREC_F_LIST;
        Work *w = loaded(t.rec);
        if (!w) {
            // A usage error found earlier is kept as the result.
            if (status == CP_SETREC_OK) status = CP_SETREC_ERR_WRITE;
            continue;
        }
        const uint64_t count = list ? w->bytes.size() / t.rec->size : 1;
        if (op.op == CP_SETREC_OP_GET) {
            if (t.hasValue) {
                refuse(err, op.arg, "--get takes no value");
                status = CP_SETREC_ERR_USAGE;
                continue;
            }
            if (list && t.entry >= int64_t(count)) {
                refuse(err, op.arg, "the list has " + std::to_string(count) + " entries");
                status = CP_SETREC_ERR_USAGE;
                continue;
            }
            // The range excludes last: [3] covers 3 to 4, a whole list 0 to count, and a plain
            // record 0 to 1.
            const uint64_t first = t.entry >= 0 ? uint64_t(t.entry) : 0, last = t.entry >= 0 ? first + 1 : count;
            for (uint64_t e = first; e < last; e++)
                for (uint32_t i = 0; i < t.rec->fieldCount; i++) {
                    const CP_SETREC_FIELD *f = &t.rec->fields[i];
                    if (t.field && t.field != f) continue;
                    std::string v;
                    CP_SETREC_FORMAT(f, w->bytes.data() + e * t.rec->size, v);
                    fprintf(out, "%s.%s=%s\n", entryName(t.rec, list ? int64_t(e) : -1).c_str(), f->name, v.c_str());
                }
            continue;
        }
        if (op.op == CP_SETREC_OP_REMOVE) {
            if (!list || t.entry < 0 || t.field || t.hasValue) {
                refuse(err, op.arg, "--remove takes an entry of a list, RECORD[N]");
                status = CP_SETREC_ERR_USAGE;
            } else if (t.entry >= int64_t(count)) {
                refuse(err, op.arg, "the list has " + std::to_string(count) + " entries");
                status = CP_SETREC_ERR_USAGE;
            } else {
                // The entries behind move down by one, and later arguments of the same run use the
                // new numbers: with [1] of three removed, the old [2] is now [1].
                const auto at = w->bytes.begin() + std::ptrdiff_t(uint64_t(t.entry) * t.rec->size);
                w->bytes.erase(at, at + t.rec->size);
                w->changed = true;
            }
            continue;
        }
        // --set RECORD[.N].FIELD=VALUE
        if (!t.field || !t.hasValue) {
            refuse(err, op.arg, "--set takes RECORD.FIELD=VALUE");
            status = CP_SETREC_ERR_USAGE;
            continue;
        }
        // The number just past the end is let through, since it appends. With two entries [2] adds
        // a third, while [3] would leave a gap and is refused.
        if (list && t.entry > int64_t(count)) {
            refuse(err, op.arg, "the list has " + std::to_string(count) + " entries (the next is [" +
                                    std::to_string(count) + "])");
            status = CP_SETREC_ERR_USAGE;
            continue;
        }
        if (list && t.entry == int64_t(count)) {
            if (count == CP_SETREC_LIST_MAX) {
                refuse(err, op.arg, "the list is full");
                status = CP_SETREC_ERR_USAGE;
                continue;
            }
            // A new entry starts from the defaults, so fields the command line does not name still
            // have values. A further --set with the same number finds the entry in place and fills
            // in more of it.
            std::vector<uint8_t> fresh(t.rec->size);
            t.rec->defaults(fresh.data());
            w->bytes.insert(w->bytes.end(), fresh.begin(), fresh.end());
        }
        // Worked out after the insert, which may move the bytes.
        uint8_t *rec = w->bytes.data() + (list ? uint64_t(t.entry) * t.rec->size : 0);
        if (!CP_SETREC_PARSE(t.field, t.value.c_str(), rec, why)) {
            refuse(err, op.arg, why);
            status = CP_SETREC_ERR_USAGE;
            continue;
        }
        // Called once the field holds its new value, with the start of this entry and not of the
        // list. It comes before the listener test, which reads the record as the callback leaves
        // it.
        if (t.rec->changed) t.rec->changed(rec, t.field);
        w->changed = true;
        if (opensListener(t.rec, t.field, rec, t.value))
            warnings.push_back(entryName(t.rec, t.entry) + "." + t.field->name + "=" + t.value);
    }
    // One failure holds back the whole run, including the operations that succeeded. The message
    // appears only if one of them had changed something in memory.
    if (status != CP_SETREC_OK) {
        bool any = false;
        for (const auto &[d, w] : work) any = any || w.changed;
        if (any) fprintf(err, "keld: nothing was written\n");
        return status;
    }
    // In the order of registration, the same at every run.
    bool wrote = false;
    // The map is sorted by descriptor address, which can differ between runs, so the registry is
    // walked instead.
    for (const CP_SETREC_DESC *d : CP_SETREC_ALL()) {
        const auto it = work.find(d);
        if (it == work.end() || !it->second.changed) continue;
        // A failed save ends the run at once: records saved before it stay written, those after it
        // are not tried, and the warnings below are not printed.
        if (!d->save(settings, it->second.bytes)) {
            fprintf(err, "keld: the settings record \"%s\" was not written\n", d->name);
            CP_CORE_ERRORC("Settings record not written", CP_SETREC_ERR_WRITE, d->name);
            return CP_SETREC_ERR_WRITE;
        }
        wrote = true;
    }
    // Held back until the saves have succeeded, so that no warning is given for a run that wrote
    // nothing.
    for (const std::string &w : warnings)
        fprintf(err, "keld: warning: %s opens a listener to other machines\n", w.c_str());
    if (wrote) fprintf(out, "keld: written; a keld running on these settings takes them only when started again\n");
    return CP_SETREC_OK;
}
