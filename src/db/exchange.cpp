/*
 * exchange.cpp -- export and print. Each text line is built whole and
 * written in one piece; a native record is converted to big-endian in a
 * buffer of the state and written in one piece.
 *
 * An idle export finds its state by the run number its hook is called
 * with, never by a pointer in the hook's 32-bit word.
 */
#include "db/exchange.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/notice.h"
#include "core/proc.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/curshtml.h"
#include "db/fieldtext.h"
#include "platform/ticks.h"
#include "db/swixel.h"
#include "db/uinotice.h"

// Writes a cursor's records to a text or native file and prints them through a temporary HTML
// page. An export lives in one heap state: the start routine fills it, the format's opener writes
// the head, step writes one record a call, and finish alone tears it down. A synchronous export
// loops over step at once; an idle one works on a clone of the cursor, one record per hook call.
// Output gathers in the state's block, and the first failure sets its failed flag, which stops
// later writes and makes finish remove the file.
constexpr uint32_t kPrintFields = 30;
constexpr int16_t kPrintFontSize = 2;
// A printed page stays in the temporary folder this long: the viewer or the
// print spooler reads it after the command that was handed it returned.
constexpr uint32_t kPrintPageKeepTicks = 10 * 60 * 60;
constexpr int16_t kBusyPointer = 2000;
constexpr uint64_t kBarSteps = 255;
constexpr uint32_t kOutBlock = 64 * 1024;
// An idle export runs in every idle pass, foreground and background.
constexpr uint32_t kIdleMask = CP_HOOK_PENDING | CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND;
// Length-prefixed: the first byte, 4, counts the letters after it.
static const uint8_t kIdleName[] = "\x04User";

// Returns a copy of the cursor's field list with the export flags preset; the caller owns it.
// Null, already reported, when there are no fields or no memory.
NTM_FIELD *NTM_EXCHANGE_EXPORT_FIELDS(const NTM_CURS *c)
{
    if (!c || !c->desc.fields || c->desc.d.fieldCount == 0) {
        CP_CORE_ERRORC("NTM_EXCHANGE_EXPORT_FIELDS: no fields", -50, "export");
        return nullptr;
    }
    auto *copy = static_cast<NTM_FIELD *>(MEM_COPY_PTR(c->desc.fields, MEM_F_ALLOC));
    if (!copy) {
        CP_CORE_ERRORC("NTM_EXCHANGE_EXPORT_FIELDS: out of memory", -108, "export");
        return nullptr;
    }
    for (uint16_t i = 0; i < c->desc.d.fieldCount; i++) {
        // Field 0 is never preset, whatever its flags; a flag copied from the cursor is cleared
        // for it and for hidden fields.
        const bool chosen = i > 0 && !(copy[i].flags & NTM_FIELD_F_HIDDEN);
        copy[i].flags = chosen ? copy[i].flags | NTM_FIELD_F_EXPORT : copy[i].flags & ~uint32_t(NTM_FIELD_F_EXPORT);
    }
    return copy;
}

// A length-prefixed text and its TAB, separators inside it as blanks.
static void addColumn(std::string &line, const uint8_t *text)
{
    // text[0] is the length, so the characters run from 1 to text[0] inclusive. A separator left
    // inside a value would shift the columns after it or break the line.
    for (uint32_t i = 1; i <= text[0]; i++) {
        const char ch = char(text[i]);
        line += ch == '\t' || ch == '\r' || ch == '\n' ? ' ' : ch;
    }
    // The last column gets its TAB too: two fields a and b give "a TAB b TAB" before the line end.
    line += '\t';
}

// The first failure is reported and remembered; later calls return false without touching the
// file, so one bad export gives one message from here.
static bool writeNow(NTM_EXCHANGE_EXPORT_STATE *s, uint32_t count, const void *data)
{
    if (s->failed) return false;
    if (FT_W_WRITEOBJ(s->file, count, data)) return true;
    s->failed = 1;
    CP_CORE_ERRORC("Export: write failed", -36, STR_TEXT(s->spec.name).c_str());
    return false;
}

// The block counts as empty before it is written, so a failed block is not tried again when finish
// flushes once more.
static bool flush(NTM_EXCHANGE_EXPORT_STATE *s)
{
    const uint32_t n = s->outUsed;
    s->outUsed = 0;
    return n == 0 || writeNow(s, n, s->out);
}

// Bytes go out in blocks of kOutBlock.
static bool write(NTM_EXCHANGE_EXPORT_STATE *s, uint32_t count, const void *data)
{
    if (s->failed) return false;
    // outUsed never exceeds kOutBlock, so the subtraction cannot wrap. With 65000 bytes waiting,
    // 536 are free: a line of 1000 flushes first and then starts the block afresh.
    if (count > kOutBlock - s->outUsed && !flush(s)) return false;
    // A piece this large skips the block. Anything waiting was flushed just above, so the order of
    // bytes in the file holds.
    if (count >= kOutBlock) return writeNow(s, count, data);
    std::memcpy(s->out + s->outUsed, data, count);
    s->outUsed += count;
    return true;
}

static bool openOutput(NTM_EXCHANGE_EXPORT_STATE *s, uint32_t type, uint32_t creator)
{
    if (FT_W_OPEN_EXTENDED(&s->spec, creator, type, &s->file, 0, 0) == 1 && s->file) return true;
    CP_CORE_ERRORC("Export: cannot make the file", -36, STR_TEXT(s->spec.name).c_str());
    return false;
}

// One line of the chosen fields: the names (record NTM_NONE) or a record's values.
static std::string textLine(NTM_EXCHANGE_EXPORT_STATE *s, uint32_t record)
{
    std::string line;
    for (uint16_t k = 0; k < s->fieldCount; k++) {
        const NTM_FIELD &f = s->fields[k];
        if (!(f.flags & NTM_FIELD_F_EXPORT)) continue;
        if (record == NTM_NONE) {
            addColumn(line, f.name);
        } else {
            // Room for the length byte and the 255 characters it can count.
            uint8_t value[256];
            NTM_CURS_DATA_TO_STRING(s->cursor, s->set, f.fieldId, record, value);
            addColumn(line, value);
        }
    }
    if (s->cr) line += '\r';
    if (s->lf) line += '\n';
    return line;
}

// 1 means the header line was accepted, not that it is on disk: it usually still waits in the
// block until a flush.
int32_t _NTM_EXCHANGE_EXPORT_TABDEL(NTM_EXCHANGE_EXPORT_STATE *s)
{
    if (!openOutput(s, NTM_EXCHANGE_TEXT_TYPE, NTM_EXCHANGE_TEXT_CREATOR)) return 0;
    const std::string header = textLine(s, NTM_NONE);
    return write(s, uint32_t(header.size()), header.data()) ? 1 : 0;
}

int32_t _NTM_EXCHANGE_EXPORT_TABDEL_IDLE(NTM_EXCHANGE_EXPORT_STATE *s)
{
    const std::string line = textLine(s, s->next);
    return write(s, uint32_t(line.size()), line.data()) ? 1 : 0;
}

// The 12-byte head of a section, big-endian.
static bool writeHead(NTM_EXCHANGE_EXPORT_STATE *s, uint32_t tag, uint32_t value, uint32_t count)
{
    FT_TAG head = {tag, value, count};
    FT_TAG_SWAP(&head);
    return write(s, sizeof head, &head);
}

int32_t _NTM_EXCHANGE_EXPORT_NATIVE(NTM_EXCHANGE_EXPORT_STATE *s)
{
    const uint32_t size = s->cursor->desc.d.recordSize;
    // One buffer serves twice: for the converted field table here, then for one record at a time,
    // so it takes the larger of the two sizes. It is made before the file, so running out of
    // memory leaves no file behind.
    s->buffer = static_cast<uint8_t *>(MEM_NEW_PTR(std::max<uint32_t>(size, sizeof(NTM_FIELD) * s->fieldCount),
                                                   MEM_F_ALLOC));
    if (!s->buffer) {
        CP_CORE_ERRORC("Export: out of memory", -108, STR_TEXT(s->spec.name).c_str());
        return 0;
    }
    if (!openOutput(s, NTM_EXCHANGE_NATIVE_TYPE, ap.creator)) return 0;
    auto *image = reinterpret_cast<NTM_FIELD *>(s->buffer);
    std::memcpy(image, s->fields, sizeof(NTM_FIELD) * s->fieldCount);
    _NTM_SWIXEL_FIELD(image, s->fieldCount);
    // The order is the file's layout: cursor flags, field size and count, the field table, then
    // the record count with the records following. That count is written ahead of the records, so
    // exactly that many must follow.
    return writeHead(s, NTM_EXCHANGE_TAG_SWIX, s->cursorFlags, 0) &&
                   writeHead(s, NTM_EXCHANGE_TAG_FIEL, sizeof(NTM_FIELD), s->fieldCount) &&
                   write(s, uint32_t(sizeof(NTM_FIELD) * s->fieldCount), image) &&
                   writeHead(s, NTM_EXCHANGE_TAG_DATA, 0, s->recordCount)
               ? 1
               : 0;
}

int32_t _NTM_EXCHANGE_EXPORT_NATIVE_IDLE(NTM_EXCHANGE_EXPORT_STATE *s)
{
    const uint8_t *r = _NTM_CURS_RECORD_AT(s->cursor, s->set, s->next);
    const uint32_t size = s->cursor->desc.d.recordSize;
    // Skipping a missing record would leave fewer than the head promises, so the whole export
    // fails instead.
    if (!r) {
        s->failed = 1;
        CP_CORE_ERRORC("Export: the record list changed", -50, STR_TEXT(s->spec.name).c_str());
        return 0;
    }
    // The conversion works in place; on the copy, it leaves the cursor's own record in host order.
    std::memcpy(s->buffer, r, size);
    _NTM_SWIXEL_RECORDS(&s->cursor->desc, s->buffer, 1, NTM_SWIXEL_OUT);
    return write(s, size, s->buffer) ? 1 : 0;
}

// The running idle exports by the id their hook is called with.
static std::map<uint32_t, NTM_EXCHANGE_EXPORT_STATE *> sRunning;
// Starts at 1 because finish takes run 0 to mean an export that was never entered in sRunning.
static uint32_t sNextRun = 1;

uint32_t _NTM_EXCHANGE_EXPORT_RUNNING(void) { return uint32_t(sRunning.size()); }

// Closes the file (removing it after a failed write) and the progress
// window, ends the idle hook and the clone and frees the state. 1 when the
// file is whole.
static int32_t finish(NTM_EXCHANGE_EXPORT_STATE *s, uint32_t run)
{
    // The flush comes before the verdict, since the last block may be the one that fails.
    if (s->file) flush(s);
    bool whole = !s->failed;
    if (s->file && !FT_W_CLOSE_EXTENDED(&s->file) && whole) {
        CP_CORE_ERRORC("Export: write failed", -36, STR_TEXT(s->spec.name).c_str());
        whole = false;
    }
    // An empty name means there is no file of ours to remove; the start routine clears it on paths
    // that never made one, so a file already standing there survives.
    if (!whole && s->spec.name[0]) FT_DELETE(&s->spec);
    CP_PROGRESS_CLOSE(s->progress);
    if (s->hookId) CP_CORE_HOOK_UNREGISTER(s->hookId);
    if (run) sRunning.erase(run);
    // Only a clone is disposed of; a synchronous export borrows the caller's cursor.
    if (s->clone) NTM_CURS_DISPOSE(&s->cursor);
    MEM_DISPOSE_PTR(&s->fields);
    MEM_DISPOSE_PTR(&s->buffer);
    MEM_DISPOSE_PTR(&s->out);
    // The state is gone after this; callers must not touch it once finish returns.
    delete s;
    return whole ? 1 : 0;
}

// Writes the next record and moves the bar; false once the state is done.
static bool step(NTM_EXCHANGE_EXPORT_STATE *s)
{
    // Also ends an export without records at once, leaving a text file with its header alone.
    if (s->failed || s->next >= s->recordCount) return false;
    // The results are not needed: each failure sets s->failed, which the return below reads.
    if (s->format == NTM_EXCHANGE_FORMAT_NATIVE) _NTM_EXCHANGE_EXPORT_NATIVE_IDLE(s);
    else _NTM_EXCHANGE_EXPORT_TABDEL_IDLE(s);
    s->next++;
    // The bar has 255 steps: drawn only when the record moves it.
    const uint64_t total = s->recordCount;
    // With 1000 records, record 4 moves the bar from 0 to 1 (1020 / 1000) and is drawn; record 5
    // stays at 1 (1275 / 1000) and is not. The products are 64-bit because 255 times the count can
    // pass 32 bits.
    if (s->progress && uint64_t(s->next) * kBarSteps / total != uint64_t(s->next - 1) * kBarSteps / total)
        CP_PROGRESS_DRAW(s->progress, s->recordCount, s->next);
    return !s->failed && s->next < s->recordCount;
}

// One record per call. The call that writes the last record, or fails, also finishes the export; a
// number no longer listed is ignored.
static void exportIdle(uint32_t run)
{
    const auto it = sRunning.find(run);
    if (it == sRunning.end()) return;
    NTM_EXCHANGE_EXPORT_STATE *s = it->second;
    if (!step(s)) finish(s, run);
}

// Takes over the fields: they are freed on every path, even when the arguments are refused. For an
// idle export 1 means only that it began; a later failure is reported as an error, not returned.
int32_t _NTM_EXCHANGE_EXPORT_START(NTM_CURS *c, int32_t set, const CP_FSSPEC *file, int32_t format,
                                   NTM_FIELD *fields, uint16_t count, uint8_t cr, uint8_t lf, int32_t synchronous)
{
    if (!_NTM_CURS_EXISTS(c) || !file || !fields ||
        (format != NTM_EXCHANGE_FORMAT_TEXT && format != NTM_EXCHANGE_FORMAT_NATIVE)) {
        CP_CORE_ERRORC("Export: no cursor, file or fields, or a format without a writer", -50, "export");
        MEM_DISPOSE_PTR(&fields);
        return 0;
    }
    auto *s = new NTM_EXCHANGE_EXPORT_STATE{};
    s->cr = cr;
    s->lf = lf;
    s->set = set ? NTM_EXCHANGE_SET_SELECTION : NTM_EXCHANGE_SET_RECORDS;
    s->format = format;
    s->fields = fields;
    s->fieldCount = count;
    s->spec = *file;
    s->cursorFlags = c->flags;
    // Fixed here: it ends the loop in step and is the count written in the native head.
    s->recordCount = NTM_CURS_RECORD_COUNT(c, s->set);
    s->out = static_cast<uint8_t *>(MEM_NEW_PTR(kOutBlock, MEM_F_ALLOC));
    if (!s->out) {
        CP_CORE_ERRORC("Export: out of memory", -108, STR_TEXT(file->name).c_str());
        s->spec.name[0] = 0;
        s->failed = 1;
        return finish(s, 0);
    }
    // A native export of no records succeeds without making a file; a text export goes on and
    // writes its header.
    if (format == NTM_EXCHANGE_FORMAT_NATIVE && s->recordCount == 0) {
        s->spec.name[0] = 0;   // nothing was written: nothing to remove
        return finish(s, 0);
    }
    if (synchronous) {
        s->cursor = c;
    } else {
        // The hook runs after this call has returned, when the caller may have changed or disposed
        // of its cursor, so the idle export reads its own copy.
        s->cursor = NTM_CURS_CLONE(c, s->set ? NTM_CURS_COPY_SELECTION : NTM_CURS_COPY_RECORDS,
                                   NTM_CURS_F_DETACHED);
        if (!s->cursor) {
            CP_CORE_ERRORC("Export: cannot copy the records", -108, STR_TEXT(file->name).c_str());
            s->spec.name[0] = 0;
            s->failed = 1;
            return finish(s, 0);
        }
        s->clone = 1;
    }
    const int32_t opened = format == NTM_EXCHANGE_FORMAT_NATIVE ? _NTM_EXCHANGE_EXPORT_NATIVE(s)
                                                                : _NTM_EXCHANGE_EXPORT_TABDEL(s);
    if (!opened) {
        if (!s->file) s->spec.name[0] = 0;   // never made: leave what stands there
        s->failed = 1;
        finish(s, 0);
        return 0;
    }
    if (s->recordCount) s->progress = CP_PROGRESS_OPEN(GETRESSTR(NTM_EXCHANGE_STR_LIST, NTM_EXCHANGE_STR_EXPORT_PROGRESS));

    if (synchronous) {
        const uint16_t pointer = CP_BUSY_GET();
        CP_BUSY_SET(kBusyPointer);
        while (step(s)) {
        }
        CP_BUSY_SET(int16_t(pointer));
        return finish(s, 0);
    }
    const uint32_t run = sNextRun++;
    s->hookId = CP_CORE_HOOK_REGISTER_EXTENDED(exportIdle, run, kIdleMask, kIdleName, 1);
    if (!s->hookId) {
        CP_CORE_ERRORC("Export: cannot run in the idle", -108, STR_TEXT(file->name).c_str());
        // Marks the file, already made by now, for removal in finish.
        s->failed = 1;
        finish(s, 0);
        return 0;
    }
    // A hook call before this line would find no entry and do nothing.
    sRunning[run] = s;
    return 1;
}

int32_t NTM_EXCHANGE_EXPORT(NTM_CURS *c, int32_t set, const CP_FSSPEC *file, int32_t format, int32_t reserved,
                            int32_t synchronous)
{
    (void)reserved;
    if (!_NTM_CURS_EXISTS(c)) {
        CP_CORE_ERRORC("NTM_EXCHANGE_EXPORT: no cursor", -50, "export");
        return 0;
    }
    CP_FSSPEC chosen{};
    if (!file) {
        std::memcpy(chosen.name, c->desc.d.name, std::min<size_t>(c->desc.d.name[0] + 1u, sizeof chosen.name));
        if (!FT_SFSAVE(&chosen, GETRESSTR(NTM_EXCHANGE_STR_LIST, NTM_EXCHANGE_STR_SAVE_PROMPT))) return 0;
        file = &chosen;
    }
    NTM_FIELD *fields = NTM_EXCHANGE_EXPORT_FIELDS(c);
    if (!fields) return 0;
    uint8_t cr = 1, lf = 0;
    // Format 0 asks the dialog, which may change the format, the fields and the line ends. No
    // dialog installed counts as a cancel: 0 without an error.
    if (!format && (!gNTM_UI_HANDLERS.exportDialog || !gNTM_UI_HANDLERS.exportDialog(c, &format, fields, &cr, &lf))) {
        MEM_DISPOSE_PTR(&fields);
        return 0;
    }
    return _NTM_EXCHANGE_EXPORT_START(c, set, file, format, fields, c->desc.d.fieldCount, cr, lf, synchronous);
}

namespace {
struct PrintPage {
    std::string path;
    uint32_t made;   // ticks
};
std::vector<PrintPage> sPrintPages;
}  // namespace

uint32_t _NTM_EXCHANGE_PRINT_PAGES_SWEEP(int32_t all)
{
    const uint32_t now = PLAT_TICKS();
    std::erase_if(sPrintPages, [&](const PrintPage &p) {
        // The unsigned difference stays right when the tick counter wraps: made at 0xFFFFFF00 and
        // now 0x100 gives 512. A page goes once it is 36000 ticks old, or at once with all set.
        if (!all && now - p.made < kPrintPageKeepTicks) return false;
        unlink(p.path.c_str());
        return true;
    });
    return uint32_t(sPrintPages.size());
}

int32_t NTM_EXCHANGE_PRINT(NTM_CURS *c, int32_t set, int32_t reserved, const uint8_t *title)
{
    (void)reserved;
    _NTM_EXCHANGE_PRINT_PAGES_SWEEP(0);
    if (!c || !title || !c->desc.fields) {
        CP_CORE_ERRORC("NTM_EXCHANGE_PRINT: no cursor or title", -50, "print");
        return 0;
    }
    uint32_t ids[kPrintFields];
    uint32_t n = 0;
    // The first 30 visible fields are printed and the rest left out; unlike the export preset,
    // field 0 may be among them.
    for (uint16_t i = 0; i < c->desc.d.fieldCount && n < kPrintFields; i++)
        if (!(c->desc.fields[i].flags & NTM_FIELD_F_HIDDEN)) ids[n++] = c->desc.fields[i].fieldId;

    uint8_t *page = nullptr;
    const int32_t written = NTM_HTML_CURSOR_TO_HTML_PAGE(c, nullptr, &page, title, set, ids, n, kPrintFontSize,
                                                         NTM_HTML_OPT_HEADER);
    if (!written) {
        MEM_DISPOSE_PTR(&page);
        return 0;
    }
    const char *tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-print-XXXXXX.html";
    // mkstemps replaces the X's inside path itself, so path holds the real name from here on; 5 is
    // the length of ".html", which must stay behind them.
    const int fd = mkstemps(path.data(), 5);
    if (fd < 0) {
        MEM_DISPOSE_PTR(&page);
        CP_CORE_ERRORC("NTM_EXCHANGE_PRINT: cannot make the temporary file", -36, path.c_str());
        return 0;
    }
    const uint32_t size = page ? MEM_GET_SIZE_PTR(page) : 0;
    bool ok = true;
    for (uint32_t done = 0; ok && done < size;) {
        // The int descriptor selects the system's write, not the buffered one above. It may take
        // less than asked: if 4096 of 10000 bytes go, the next turn sends the other 5904.
        const ssize_t k = write(fd, page + done, size - done);
        ok = k > 0;
        if (ok) done += uint32_t(k);
    }
    // close comes first in the expression so that the descriptor is released even after a failed
    // write.
    ok = close(fd) == 0 && ok;
    MEM_DISPOSE_PTR(&page);
    CP_FSSPEC spec{};
    int32_t result = 0;
    if (!ok) {
        CP_CORE_ERRORC("NTM_EXCHANGE_PRINT: write failed", -36, path.c_str());
    } else if (FT_PATH_TO_SPEC(path.c_str(), &spec, 0) != 0) {
        CP_CORE_ERRORC("NTM_EXCHANGE_PRINT: no specification for the page", -43, path.c_str());
    } else {
        result = _CP_PROC_MAC_LAUNCH_OR_PRINT_DOC(&spec, TEST_KEYMODIFIER(0) ? 0 : 1);
    }
    // A page handed over is still to be read, so it is listed for a later sweep; one that was not
    // is removed now.
    if (result) sPrintPages.push_back({path, PLAT_TICKS()});
    else unlink(path.c_str());
    return result;
}
