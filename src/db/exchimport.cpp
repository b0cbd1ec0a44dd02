/*
 * exchimport.cpp -- records read from a file into a table: tab-delimited
 * text through a column map, the native record file whole, other formats
 * through the exchange hooks.
 *
 * Text: every line of the file, the first included, becomes one new
 * record. The record starts empty on every line (the cursor's new-record
 * defaults), each mapped column sets its field through the to-record hook
 * (code 6) or the field's text form, and the record gets a fresh id. A
 * line whose columns are all empty is no record.
 *
 * Native: the file is read only when its descriptors are the cursor's
 * (count, ids, types, sizes, offsets) and all its records are in the file;
 * otherwise the user is told and nothing is imported.
 *
 * The tab-text parser hands rows to a procedure with a 32-bit word: the
 * running import is found through sImport, set for the length of a parse
 * (imports run inside the call and never nest on one parser).
 */
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/tabtext.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/notice.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/exchange.h"
#include "db/fieldtext.h"
#include "db/hooks.h"
#include "db/swixel.h"
#include "db/uinotice.h"

namespace {

// Records and descriptors cross the engine's converter, which turns
// big-endian into this host's order; a little-endian file is taken as it
// stands, which is this host's order.
static_assert(std::endian::native == std::endian::little, "little-endian native files are read as they stand");
constexpr uint32_t kAllTypes = CP_FOURCC("    ");
// Cursor flags of the import cursor.
constexpr uint32_t kImportFlags = NTM_CURS_F_NO_ECHO;
// The top bit of an application format asks for a raw cursor.
constexpr uint32_t kRawFormatBit = 0x80000000u;
constexpr uint32_t kProgressSteps = 255;
// The records of a native file are read in one piece.
constexpr uint64_t kMaxRead = 0x7FFFFFFF;

// What the row procedures need of the running import.
struct ImportRun {
    NTM_CURS *cursor;
    NTM_EXCHANGE_IMPORT_STATE *state;
    uint32_t wanted;          // peek: the line whose samples are wanted
    uint8_t found;            // peek: it was there
    CP_PROGRESS *progress;
    uint32_t lastStep;        // of the progress bar, 0 .. 255
    uint32_t lines, refused;  // records: lines made into records, and those not inserted
    uint8_t stopped;          // records: no id could be had
};
ImportRun *sImport;

std::string nameOf(const CP_FSSPEC *file) { return file ? STR_TEXT(file->name) : std::string(); }

// What the first head of a native file tells.
struct NativeHeads {
    uint32_t flags;           // the exporting cursor's
    uint8_t big;              // 'SWIX': the file is big-endian; 'XIWS': little-endian
};

// Reads a 12-byte head in the file's order.
bool readHead(FT_FILEREF *f, bool big, FT_TAG *out)
{
    if (!FT_R_READTAG(f, out)) return false;   // read as big-endian
    if (!big) {
        out->tag = __builtin_bswap32(out->tag);
        out->size = __builtin_bswap32(out->size);
        out->count = __builtin_bswap32(out->count);
    }
    return true;
}

// The first head of a native file: 'SWIX' in either order. 0 for other files.
int32_t readMagic(FT_FILEREF *f, NativeHeads *h)
{
    FT_TAG head{};
    if (!FT_R_READTAG(f, &head)) return 0;
    if (head.tag == NTM_EXCHANGE_TAG_SWIX) {
        h->big = 1;
        h->flags = head.size;
        return 1;
    }
    if (head.tag == NTM_EXCHANGE_TAG_XIWS) {
        h->big = 0;
        h->flags = __builtin_bswap32(head.size);
        return 1;
    }
    return 0;
}

int32_t fileMagic(const CP_FSSPEC *file, NativeHeads *h)
{
    FT_FILEREF *f = nullptr;
    if (!FT_R_OPEN_EXTENDED(file, &f, 0) || !f) return -1;
    const int32_t native = readMagic(f, h);
    FT_R_CLOSE(&f);
    return native;
}

void refuseNative(const CP_FSSPEC *file, const char *why, bool show)
{
    CP_CORE_ERRORC("Import: the record file does not fit the table", -50, (nameOf(file) + ": " + why).c_str());
    if (show) CP_NOTICE_ALERT(nullptr, NTM_EXCHANGE_STR_LIST, NTM_EXCHANGE_STR_BAD_NATIVE);
}

// The descriptors of the file are the cursor's: same count, and every
// field the cursor has at the same place with the same type and size.
// Each of the cursor's fields is described once.
bool sameFields(const NTM_DESC &d, NTM_FIELD *fields, uint32_t count, bool big)
{
    if (count != d.d.fieldCount) return false;
    if (big) _NTM_SWIXEL_FIELD(fields, count);   // a little-endian file is in this host's order
    for (uint32_t i = 0; i < count; i++) {
        const NTM_FIELD *own = NTM_DESC_FIELD_GET(&d, fields[i].fieldId);
        if (!own || own->type != fields[i].type || own->size != fields[i].size || own->offset != fields[i].offset)
            return false;
        for (uint32_t k = 0; k < i; k++)
            if (fields[k].fieldId == fields[i].fieldId) return false;
    }
    return true;
}

int32_t importNative(NTM_CURS *c, const CP_FSSPEC *file, bool show)
{
    FT_FILEREF *f = nullptr;
    if (!FT_R_OPEN_EXTENDED(file, &f, 0) || !f) {
        CP_CORE_ERRORC("Import: cannot open the file", -43, nameOf(file).c_str());
        return 0;
    }
    NativeHeads h{};
    FT_TAG fiel{}, data{};
    const char *why = nullptr;
    NTM_FIELD *fields = nullptr;
    const uint32_t size = c->desc.d.recordSize;
    if (!readMagic(f, &h)) {
        why = "no record file";
    } else if (!readHead(f, h.big, &fiel) || fiel.tag != NTM_EXCHANGE_TAG_FIEL || fiel.size != sizeof(NTM_FIELD)) {
        why = "no field section";
    } else if (fiel.count != c->desc.d.fieldCount) {
        why = "fields differ";
    } else if (fiel.count > FT_GET_EOF(f) / sizeof(NTM_FIELD) ||
               !(fields = static_cast<NTM_FIELD *>(
                     MEM_NEW_PTR(uint32_t(std::max<uint32_t>(fiel.count, 1) * sizeof(NTM_FIELD)), MEM_F_ALLOC))) ||
               !FT_R_READOBJ(f, uint32_t(fiel.count * sizeof(NTM_FIELD)), fields)) {
        why = "field section cut short";
    } else if (!sameFields(c->desc, fields, fiel.count, h.big)) {
        why = "fields differ";
    } else if (!readHead(f, h.big, &data) || data.tag != NTM_EXCHANGE_TAG_DATA) {
        why = "no data section";
    } else {
        uint64_t pos = 0;
        FT_GET_FPOS(f, &pos);
        const uint64_t left = FT_GET_EOF(f) - std::min<uint64_t>(pos, FT_GET_EOF(f));
        if (size == 0 || data.count > left / size) why = "records missing";
        else if (uint64_t(data.count) * size > kMaxRead) why = "more records than one import takes";
    }
    MEM_DISPOSE_PTR(&fields);
    int32_t result = 0;
    if (why) {
        refuseNative(file, why, show);
    } else if (data.count == 0) {
        result = 1;
    } else if (!NTM_CURS_SELECTION_CREATE(c, data.count, 0) || !c->selection) {
        CP_CORE_ERRORC("Import: out of memory", -108, nameOf(file).c_str());
    } else if (!FT_R_READOBJ(f, data.count * size, c->selection)) {
        CP_CORE_ERRORC("Import: read failed", -36, nameOf(file).c_str());
    } else {
        if (h.big) _NTM_SWIXEL_RECORDS(&c->desc, c->selection, data.count, NTM_SWIXEL_IN);
        result = NTM_CURS_SELECTION_INSERT(c, 0) ? 1 : 0;
    }
    FT_R_CLOSE(&f);
    return result;
}

/* ---- tab-delimited text ------------------------------------------------------------ */

// Copies a row's columns (at most the state's) into the samples.
void takeSamples(NTM_EXCHANGE_IMPORT_STATE *s, const PARS_COLUMN *columns, uint16_t count)
{
    for (uint16_t i = 0; i < s->columnCount; i++) {
        const uint8_t *t = i < count ? columns[i].text : reinterpret_cast<const uint8_t *>("");
        std::memcpy(s->columns[i].sample, t, t[0] + 1u);
    }
}

int32_t firstRow(PARS *, PARS_COLUMN *columns, uint16_t count, uint32_t)
{
    ImportRun *run = sImport;
    NTM_EXCHANGE_IMPORT_STATE *s = run->state;
    s->columns = static_cast<NTM_EXCHANGE_COLUMN *>(
        MEM_NEW_PTR(uint32_t(std::max<uint16_t>(count, 1) * sizeof(NTM_EXCHANGE_COLUMN)), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!s->columns) return 0;
    s->columnCount = count;
    takeSamples(s, columns, count);
    const NTM_DESC &d = run->cursor->desc;
    for (uint16_t i = 0; i < count && i < d.d.fieldCount; i++) s->columns[i].fieldId = d.fields[i].fieldId;
    run->found = 1;
    return 0;   // the first line is all
}

int32_t nthRow(PARS *, PARS_COLUMN *columns, uint16_t count, uint32_t)
{
    ImportRun *run = sImport;
    if (run->wanted--) return 1;
    takeSamples(run->state, columns, count);
    run->found = 1;
    return 0;
}

void importProgress(double total, double done)
{
    ImportRun *run = sImport;
    if (!run || !run->progress || !(total > 0)) return;
    const uint32_t step = uint32_t(done * kProgressSteps / total);
    if (step == run->lastStep) return;
    run->lastStep = step;
    CP_PROGRESS_DRAW(run->progress, total, done);
}

bool emptyRow(const PARS_COLUMN *columns, uint16_t count)
{
    for (uint16_t i = 0; i < count; i++)
        if (columns[i].text[0]) return false;
    return true;
}

int32_t recordRow(PARS *, PARS_COLUMN *columns, uint16_t count, uint32_t)
{
    ImportRun *run = sImport;
    NTM_CURS *c = run->cursor;
    const NTM_EXCHANGE_IMPORT_STATE *s = run->state;
    if (emptyRow(columns, count)) return 1;
    run->lines++;
    if (!NTM_CURS_SELECTION_CREATE(c, 1, 0)) {
        run->stopped = 1;
        return 0;
    }
    std::string data;
    for (uint16_t i = 0; i < count && i < s->columnCount; i++) {
        const uint32_t id = s->columns[i].fieldId;
        const NTM_FIELD *f = id ? NTM_DESC_FIELD_GET(&c->desc, id) : nullptr;
        if (!f || _NTM_CALL_STRING_TO_RECORD(c, 0, f, columns[i].text)) continue;
        data.assign(f->size, '\0');
        NTM_CURS_STRING_TO_FIELD_DATA(c, id, columns[i].text, data.data());
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, id, 0, data.data(), f->size, NTM_CURS_SET_QUIET);
    }
    const uint32_t fresh = NTM_CURS_GET_NEW_ID(c);
    if (fresh == NTM_NONE || fresh == 0) {
        CP_CORE_ERRORC("Import: no record id", -1, "import");
        run->stopped = 1;
        return 0;
    }
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, NTM_HEADER_ID, 0, fresh);
    if (!NTM_CURS_SELECTION_INSERT(c, 1)) run->refused++;
    return 1;
}

// Parses the file with the row procedure for this run; 1 when parsed.
int32_t parse(ImportRun *run, const CP_FSSPEC *file, PARS_ROWPROC proc, PARS_PROGRESS progress)
{
    PARS *p = PARS_NEW(file, 0, 0, progress);
    if (!p) return 0;
    ImportRun *outer = sImport;
    sImport = run;
    const int32_t ok = PARS_FILE_TAB_DELIMITED(p, proc, 0);
    sImport = outer;
    PARS_DISPOSE(p);
    return ok;
}

// The format the hooks or the file's magic give, else the user's choice; 0 cancelled.
int32_t askFormat(uint32_t baseId, uint32_t tableId, const CP_FSSPEC *file)
{
    if (const int32_t f = _NTM_CALL_EXCHANGE_TEST(baseId, tableId, file)) return f;
    NativeHeads h{};
    if (fileMagic(file, &h) == 1) return NTM_EXCHANGE_FORMAT_NATIVE;
    uint16_t item = 0;
    if (!gNTM_UI_HANDLERS.askImportFormat || !gNTM_UI_HANDLERS.askImportFormat(&item)) return 0;
    return int32_t(item) + 1;
}

}  // namespace

int32_t _NTM_EXCHANGE_IMPORT_PEEK_RECORD_SETUP(NTM_CURS *c, const CP_FSSPEC *file, NTM_EXCHANGE_IMPORT_STATE *s)
{
    if (!c || !file || !s) return 0;
    if (s->format != NTM_EXCHANGE_FORMAT_TEXT) return 0;
    MEM_DISPOSE_PTR(&s->columns);
    s->columnCount = 0;
    s->line = 0;
    ImportRun run{};
    run.cursor = c;
    run.state = s;
    if (!parse(&run, file, firstRow, nullptr) || !run.found || !s->columns) {
        MEM_DISPOSE_PTR(&s->columns);
        s->columnCount = 0;
        CP_CORE_ERRORC("Import: no first line to map", -39, nameOf(file).c_str());
        return 0;
    }
    return 1;
}

int32_t _NTM_EXCHANGE_IMPORT_PEEK_Nth_RECORD(const CP_FSSPEC *file, NTM_EXCHANGE_IMPORT_STATE *s, uint32_t n)
{
    if (!file || !s || !s->columns) return 0;
    ImportRun run{};
    run.state = s;
    run.wanted = n;
    if (!parse(&run, file, nthRow, nullptr) || !run.found) return 0;
    s->line = n;
    return 1;
}

int32_t _NTM_EXCHANGE_IMPORT_MAP(const NTM_CURS *c, NTM_EXCHANGE_IMPORT_STATE *s, uint32_t column, int32_t item)
{
    if (!c || !s || column >= s->columnCount || item < 1 || item > 2 + int32_t(c->desc.d.fieldCount)) return 0;
    s->columns[column].fieldId = item <= 2 ? 0 : c->desc.fields[item - 3].fieldId;
    return 1;
}

int32_t _NTM_EXCHANGE_IMPORT_RECORDS(NTM_CURS *c, const CP_FSSPEC *file, NTM_EXCHANGE_IMPORT_STATE *s)
{
    if (!c || !file || !s) return 0;
    void *previous = c->work;
    c->work = s;
    int32_t result = 0;
    if (s->format == NTM_EXCHANGE_FORMAT_NATIVE) {
        result = importNative(c, file, !s->noDialogs);
    } else if (s->format == NTM_EXCHANGE_FORMAT_TEXT) {
        ImportRun run{};
        run.cursor = c;
        run.state = s;
        run.progress = CP_PROGRESS_OPEN(GETRESSTR(NTM_EXCHANGE_STR_LIST, NTM_EXCHANGE_STR_IMPORT_PROGRESS));
        result = parse(&run, file, recordRow, importProgress) && !run.stopped && !run.refused ? 1 : 0;
        CP_PROGRESS_CLOSE(run.progress);
        if (run.refused) {
            char info[64];
            snprintf(info, sizeof info, "%u of %u lines", run.refused, run.lines);
            CP_CORE_ERRORC("Import: records not inserted", -1, info);
        }
    }
    c->work = previous;
    return result;
}

int32_t NTM_EXCHANGE_IMPORT(uint32_t baseId, uint32_t tableId, CLS_CLIENT *client, const CP_FSSPEC *file,
                            int32_t format, int32_t noDialogs)
{
    CP_FSSPEC chosen{};
    if (!file) {
        if (!FT_SFOPEN(&chosen, GETRESSTR(NTM_EXCHANGE_STR_LIST, NTM_EXCHANGE_STR_OPEN_PROMPT), &kAllTypes, 1))
            return 0;
        file = &chosen;
    }
    if (!format && !(format = askFormat(baseId, tableId, file))) return 0;
    if (format < NTM_EXCHANGE_FORMAT_TEXT || format > NTM_EXCHANGE_FORMAT_NATIVE) {
        const uint32_t flags = kImportFlags | ((uint32_t(format) & kRawFormatBit) ? uint32_t(NTM_CURS_F_RAW) : 0u);
        NTM_CURS *c = NTM_CURS_NEW(baseId, tableId, flags, client, nullptr, 0);
        if (!c) return 0;
        const int32_t result = _NTM_CALL_EXCHANGE_IMPORT(c, file);
        NTM_CURS_DISPOSE(&c);
        return result;
    }
    NativeHeads h{};
    const int32_t magic = fileMagic(file, &h);
    if (magic < 0) {
        CP_CORE_ERRORC("Import: cannot open the file", -43, nameOf(file).c_str());
        return 0;
    }
    if (format == NTM_EXCHANGE_FORMAT_TEXT && magic) format = NTM_EXCHANGE_FORMAT_NATIVE;   // no map serves it
    if (format == NTM_EXCHANGE_FORMAT_NATIVE && !magic) {
        refuseNative(file, "no record file", !noDialogs);
        return 0;
    }
    uint32_t flags = kImportFlags;
    if (format == NTM_EXCHANGE_FORMAT_NATIVE && (h.flags & NTM_CURS_F_RAW)) flags |= NTM_CURS_F_RAW;
    NTM_CURS *c = NTM_CURS_NEW(baseId, tableId, flags, client, nullptr, 0);
    if (!c) return 0;
    NTM_EXCHANGE_IMPORT_STATE s{};
    s.format = format;
    s.noDialogs = noDialogs ? 1 : 0;
    int32_t result = 0;
    // A text file is mapped from its first line (and by the user unless
    // told otherwise); a native file needs no map.
    const bool mapped = format != NTM_EXCHANGE_FORMAT_TEXT ||
                        (_NTM_EXCHANGE_IMPORT_PEEK_RECORD_SETUP(c, file, &s) &&
                         (noDialogs || (gNTM_UI_HANDLERS.importDialog && gNTM_UI_HANDLERS.importDialog(c, file, &s))));
    if (mapped) result = _NTM_EXCHANGE_IMPORT_RECORDS(c, file, &s);
    MEM_DISPOSE_PTR(&s.columns);
    NTM_CURS_DISPOSE(&c);
    return result;
}
