// The content base's hooks: coded fields read as words, barcodes shown and
// ordered, the field and record editors that take over from the generic
// ones, and the project a record view may not delete. Record edits run as
// the record editor calls them: on a copy holding the record in its
// selection, against a local base on the headless screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/acmrec.h"
#include "app/clmsess.h"
#include "content/comhooks.h"
#include "content/comids.h"
#include "content/comkinds.h"
#include "content/dirsetup.h"
#include "content/sbinnames.h"
#include "core/core.h"
#include "core/files.h"
#include "core/input.h"
#include "core/numbers.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/fieldtext.h"
#include "db/hooks.h"
#include "db/job.h"
#include "db/table.h"
#include "db/tabledef.h"
#include "dbui/recedit.h"
#include "dbui/recwind.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/headless.h"
#include "support/appgui.h"
#include "support/pstr.h"
#include "support/support.h"
#include "ui/content/dirsetupdlg.h"
#include "ui/content/ui_tables.h"

namespace comhooks_test {

constexpr uint32_t kKLDC = KELD_COM_BASE_ID;
// Packs four characters into one 32-bit id, the first in the highest byte: "CLIP" becomes
// 0x434C4950. The step through uint8_t keeps a character above 0x7F from being sign-extended over
// the bytes above it. Four characters are read without a length check, so an empty string must not
// be passed; InstalledOnceInTheirOrder tests for that before it calls.
constexpr uint32_t F(const char *s)
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// Takes a Pascal string: the length comes from byte 0 and the characters start at byte 1, so no
// terminator is needed and a zero byte inside the text is kept.
std::string text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }
// Expected words come from the same string lists as the hooks' output, so the cases below name an
// index and stay valid when the wording in the resources changes.
std::string listWord(int16_t list, int16_t index)
{
    uint8_t t[256];
    GET_IND_STRING(t, list, index);
    return text(t);
}
std::string word(int16_t index) { return listWord(KELDCOM_HOOK_STR, index); }

// The bytes are in the machine's own order, as a field's value lies in memory when a hook reads it
// through its data pointer.
template <class T> std::vector<uint8_t> bytesOf(T v)
{
    std::vector<uint8_t> b(sizeof v);
    memcpy(b.data(), &v, sizeof v);
    return b;
}

// The procedure the hook table holds for a field of the content base.
NTM_HOOK_PROC hookOf(uint16_t code, uint32_t table, uint32_t field)
{
    // Base, table and field must all match, and the first match wins. With no match the result is
    // null, which callers check before calling where a missing hook should give a readable
    // failure.
    for (uint32_t i = 0; i < gNUM_NTMHOOKS; i++) {
        const NTM_HOOK &h = gNTMHOOKS[i];
        if (h.code == code && h.baseId == kKLDC && h.tableId == table && h.fieldId == field) return h.proc;
    }
    return nullptr;
}

// What the field's draw hook writes for a value (the text it is handed is
// not empty: the hook starts it anew).
std::string drawn(uint32_t table, uint32_t field, std::vector<uint8_t> value)
{
    const NTM_HOOK_PROC proc = hookOf(NTM_HOOK_FIELD_TO_STRING, table, field);
    // A marker text instead of a call through null: the case then fails on its comparison and the
    // remaining cases still run.
    if (!proc) return "<no hook>";
    NTM_FIELD f{};
    // The field's size is taken from the value handed in, not from a table definition, so a case
    // can pass a width the field does not normally have, such as three bytes for a marker type.
    f.size = uint32_t(value.size());
    f.fieldId = field;
    NTM_HOOK_PARAM p{};
    p.field = &f;
    p.fieldId = field;
    p.tableId = table;
    p.baseId = kKLDC;
    p.data = value.data();
    uint8_t t[256];
    STR_C2P("left over", t);
    p.text = t;
    EXPECT_EQ(proc(&p, 0), 0);
    return text(t);
}

// A material's trim: in and out time codes, then the extras.
std::vector<uint8_t> trim(SMPTERec in, SMPTERec out, uint32_t inExtra, uint32_t outExtra)
{
    // 32 bytes is the width kTables gives the TRIM field. The two time codes and two extras fill
    // the first 16 bytes; the other 16 stay zero.
    std::vector<uint8_t> b(32, 0);
    memcpy(&b[0], &in, 4);
    memcpy(&b[4], &out, 4);
    memcpy(&b[8], &inExtra, 4);
    memcpy(&b[12], &outExtra, 4);
    return b;
}

// Builds a whole set-up record with nothing but kind, flags and folder filled in. The folder is
// copied without its terminator; the zero fill behind it ends the string.
std::vector<uint8_t> dirSetup(uint32_t kind, uint32_t flags, const char *folder)
{
    std::vector<uint8_t> b(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
    memcpy(&b[DIR_SERVER_SETUP_KIND], &kind, 4);
    memcpy(&b[DIR_SERVER_SETUP_FLAGS], &flags, 4);
    memcpy(&b[DIR_SERVER_SETUP_FOLDER], folder, strlen(folder));
    return b;
}

// The content base's tables the editors write, as the engine lays them out.
const NTM_TABLE_FIELD_DEF kTables[] = {
    {F("CLIP"), F("NAME"), "Name", NTM_TYPE_STR63, 64, 68},
    {F("CLIP"), F("DURA"), "Duration", NTM_TYPE_CPD, 16, 4},
    {F("CLIP"), F("OFFS"), "Max Duration", NTM_TYPE_CPD, 16, 0},
    {F("CLIP"), F("FLAG"), "Flags", NTM_TYPE_HEX, 4, 32},
    {F("PROJ"), F("NAME"), "Name", NTM_TYPE_STR63, 64, 68},
    {F("MARK"), F("NAME"), "Remark", NTM_TYPE_STR63, 64, 0},
    {F("MARK"), F("TYPE"), "Type", NTM_TYPE_USHORT, 2, 48},
    {F("MARK"), F("FLAG"), "Flags", NTM_TYPE_ULONG, 4, 48},
    {F("MEDI"), F("NAME"), "Name", NTM_TYPE_STR63, 64, 68},
    {F("MEDI"), F("TRIM"), "Selection", NTM_TYPE_BLOB, 32, 48},
    {F("MCON"), F("NAME"), "Name", NTM_TYPE_STR63, 64, 68},
    {F("MCON"), F("MREF"), "Barcode", NTM_TYPE_BLOB, KELDCOM_BARCODE_SIZE, 48},
    {0, 0, nullptr, 0, 0, 0},
};

// What the windows above were asked to open.
struct Opened {
    // isNew is the flag the clip view is called with. The timeline editor's handler has no such
    // argument, so its entries hold 0.
    uint32_t id, isNew;
    bool operator==(const Opened &o) const { return id == o.id && isNew == o.isNew; }
};
// Filled by the handlers from registerViews and emptied in SetUp, as globals outlive the fixture
// of a single test.
std::vector<Opened> gClipViews, gProjectViews;

// Modal dialogs that opened (their item lists), each cancelled at once,
// the Option key let go first.
std::vector<int32_t> gDialogs;
// Runs as a core hook while a dialog is waiting, so a modal call made by a test comes back without
// user input. Windows that are not modal are left alone.
void cancelDialogs(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d || !(d->flags & CP_WIND_F_MODAL)) return;
    gDialogs.push_back(d->ditlID);
    // Clearing the modifiers here has an effect after the dialog too: a test that held Option for
    // one call makes its next call without it.
    gMACOS->modifiers = 0;
    CP_DLG_DONE(d, 0);
}

// Gives a test the headless GUI, the content resources and a fresh base in a temporary folder with
// the content hooks installed. Only the five tables that tests store records in are made; draw
// hooks for other tables, such as INBI or FLTR, are called directly with a value and need no
// record.
struct ComHooks : ::testing::Test {
    std::string dir;
    // Stays null until SetUp has made the base. TearDown also runs after a SetUp that stopped at
    // an ASSERT, which is why it and drain() test the pointer.
    NTM_BASE *base = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        TEST_UI_CONTENT_UP();
        // The format is a shared setting, not part of a time code, so it is fixed before any trim
        // is drawn and compared with literal text.
        SMPTE_SET_FORMAT(SMPTE_F_25);
        dir = TEST_TEMP_DIR("comhooks");
        CP_FSSPEC folder{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        base = NTM_BASE_NEW(&folder, TEST_PSTR("COM DB"), kKLDC);
        ASSERT_NE(base, nullptr);
        // One definition list serves all five calls; the table id picks out the rows, and the
        // all-zero row ends the list.
        for (const char *t : {"CLIP", "PROJ", "MARK", "MEDI", "MCON"})
            ASSERT_TRUE(NTM_BASE_TABLE_UP(base, F(t), t, kTables, 0, "table")) << t;
        NTM_BASE_MOUNT_EXT(base, 0, 0);
        ASSERT_EQ(KELDCOM_DB_INSTALL_HOOKS(), 1);
        gClipViews.clear();
        gProjectViews.clear();
    }
    void TearDown() override
    {
        // The handlers are global. Left in place, they would still be registered in the next test,
        // and the cases that expect no view to exist yet would fail.
        gKELDCOM_GUI_HANDLERS = {};
        TEST_UI_CONTENT_DOWN();
        // The pointer is tested because TearDown also runs when bringing up the GUI failed. A
        // modifier left held would carry over into a later test.
        if (gMACOS) gMACOS->modifiers = 0;
        if (base) NTM_BASE_KILL(&base);
        TEST_APP_GUI_DOWN();
    }
    void drain()
    {
        // Runs queued jobs until the base has none left. The limit of 5000 passes turns a job that
        // never finishes into a failed expectation later on instead of a hang.
        for (int i = 0; i < 5000 && base && !NTM_JOB_CUE_EMPTY(base); i++) _NTM_JOB_IDLE_ALL(base);
    }
    // Makes a current session with just a client id and a user name. The old gFCL is overwritten
    // without a look, so a test that logs on repeatedly calls _KELDCLM_RESET first.
    static void logOn(const char *user)
    {
        gFCL = new KELDCLM_SESSION{};
        gFCL->info.clientId = 7;
        // The limit of 63 leaves the 60-character user of the new-clip test whole, so the cut to
        // 45 seen there is the hook's doing.
        STR_C2P_MAX(user, gFCL->info.userName, 63);
    }
    static void registerViews()
    {
        gKELDCOM_GUI_HANDLERS.clipView = [](uint32_t id, KELDACM_CLIENT_INFO *info, uint32_t isNew) {
            // Compares pointers: the hook must hand over the current session's own info.
            EXPECT_EQ(info, KELDCLM_GET_CURRENT_INFO());
            gClipViews.push_back({id, isNew});
            return int32_t(1);
        };
        gKELDCOM_GUI_HANDLERS.tleView = [](uint32_t id, KELDACM_CLIENT_INFO *) {
            gProjectViews.push_back({id, 0});
            return int32_t(1);
        };
    }
    // Stores one record with a name and returns its id, or 0 when the cursor or the insertion
    // failed. With id left at 0 the engine picks the number.
    uint32_t insert(const char (&table)[5], const char *name, uint32_t id = 0)
    {
        NTM_CURS *c = NTM_CURS_NEW(kKLDC, F(table), NTM_CURS_F_RAW, nullptr, nullptr, 0);
        if (!c) return 0;
        NTM_CURS_SELECTION_CREATE(c, 1, 1);
        // Writes the header's id before the insertion, so a test can get a record with a fixed
        // number, as the protected project requires.
        if (id) NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, 0);
        uint8_t p[256];
        STR_C2P(name, p);
        // The stored size counts the length byte: "News" is written as 5 bytes.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, F("NAME"), 0, p, p[0] + 1u, 0);
        // The id is read from the selection, and before the cursor is disposed, since it is gone
        // with the cursor.
        const uint32_t made = NTM_CURS_SELECTION_INSERT(c, 1) ? NTM_CURS_RECORD_GET_ID(c, 1, 0) : 0;
        NTM_CURS_DISPOSE(&c);
        // Jobs queued by the insertion are finished here, so the caller can look the record up at
        // once.
        drain();
        return made;
    }
    // The copy the record editor hands the hook: the record, or a new one,
    // in its selection. The hook's answer; the copy goes unless kept.
    int32_t edit(const char (&table)[5], uint32_t id, NTM_CURS **kept = nullptr)
    {
        NTM_CURS *copy = NTM_CURS_NEW(kKLDC, F(table), NTM_CURS_F_RAW, nullptr, nullptr, 0);
        EXPECT_NE(copy, nullptr);
        if (!copy) return -1;
        if (id) {
            NTM_CURS *c = NTM_CURS_NEW_BY_ID(kKLDC, F(table), nullptr, id, NTM_CURS_F_RAW);
            EXPECT_NE(c, nullptr);
            // Copies the record into the selection of the copy; the cursor that found it is then
            // no longer needed and is disposed before the hook runs.
            if (c) NTM_CURS_RECORD_TO_SELECTION(c, copy, 0, 0);
            if (c) NTM_CURS_DISPOSE(&c);
        } else {
            NTM_CURS_SELECTION_CREATE(copy, 1, 1);
        }
        // The last argument tells the hook whether the record is new: 1 when no id was given, 0
        // for one already stored.
        const int32_t rc = _NTM_CALL_RECORD_EDIT(copy, 0, id ? 0 : 1);
        drain();
        // Disposing the copy after an answer of 1 would free it twice, since it now belongs to the
        // hook. With other answers it still belongs to this function.
        if (rc == 1) return rc;   // the hook took the copy
        if (kept) *kept = copy;
        else NTM_CURS_DISPOSE(&copy);
        return rc;
    }
    static std::vector<uint8_t> stored(const char (&table)[5], uint32_t id, const char (&field)[5], uint32_t size)
    {
        // Reads a field back through a new cursor, so the result is what the base holds and not
        // what an editor's copy holds. A field shorter than size leaves zeros at the end; a
        // missing record gives an empty vector.
        std::vector<uint8_t> out(size, 0);
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(kKLDC, F(table), nullptr, id, NTM_CURS_F_RAW);
        if (!c) return {};
        NTM_CURS_FIELD_GET(c, 0, F(field), 0, out.data(), size);
        NTM_CURS_DISPOSE(&c);
        return out;
    }
    static std::vector<uint32_t> ids(const char (&table)[5])
    {
        std::vector<uint32_t> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(kKLDC, F(table), nullptr, 0);
        for (uint32_t i = 0; c && i < c->recordCount; i++) out.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        if (c) NTM_CURS_DISPOSE(&c);
        // Sorted so that lists can be compared directly and so that back() is the highest id,
        // which the new-clip test takes as the record just made.
        std::sort(out.begin(), out.end());
        return out;
    }
};

/* ---- what record views show ------------------------------------------------------------ */

TEST_F(ComHooks, CodedFieldsReadAsWords)
{
    uint8_t bytes[256];
    // The expected size text comes from the core's own routine: the case checks that the hook
    // agrees with it, not how a megabyte is spelled.
    BYTECOUNT_TO_STRING(1050000, bytes);
    const std::string megabyte = text(bytes);
    const SMPTERec ten{10, 0, 0, 0}, tenTen{10, 0, 10, 0};
    // 500 characters with no zero among them. The hook has to stop by itself, and the expected 255
    // characters are the most a Pascal string can hold.
    std::vector<uint8_t> unterminated(500, 'a');
    struct Case {
        const char *what;
        uint32_t table, field;
        std::vector<uint8_t> value;
        std::string want;
    };
    // Coded values are built from their bits so the expected text can be traced. In INBI USER, 18
    // | 0x100 | 0x200 | 0x80000 gives colour 18, styles "BI" and, with the label bit 0x80000 set,
    // three digits that are all 0. Adding 1 << 16, 2 << 14 and 3 << 12 to the label bit alone
    // gives "123". Marker flags 0x103 split into rating 3 and the first flag. In a trim, an extra
    // of 0 is left out of the text.
    const Case cases[] = {
        {"trim without extras", F("MEDI"), F("TRIM"), trim(ten, tenTen, 0, 0), "IN:10:00:00:00 - OUT:10:00:10:00"},
        {"trim with extras", F("MEDI"), F("TRIM"), trim(ten, tenTen, 2, 3), "IN:10:00:00:00 + 2 - OUT:10:00:10:00 - 3"},
        {"item colour, style and label", F("INBI"), F("USER"), bytesOf<uint32_t>(18 | 0x100 | 0x200 | 0x80000),
         word(47) + "18 " + word(48) + "BI " + word(49) + "000"},
        {"label digits high bits first", F("INBI"), F("USER"), bytesOf<uint32_t>(0x80000 | 1u << 16 | 2u << 14 | 3u << 12),
         word(49) + "123"},
        {"underlined only: no blank first", F("INBI"), F("USER"), bytesOf<uint32_t>(0x400), word(48) + "U"},
        {"no attributes", F("INBI"), F("USER"), bytesOf<uint32_t>(0), ""},
        {"analysis 4 draws nothing", F("CLIP"), F("SEEN"), bytesOf<uint16_t>(4), ""},
        {"analysis 0", F("CLIP"), F("SEEN"), bytesOf<uint16_t>(0), word(35)},
        {"thing kind plst", F("PROP"), F("KIND"), bytesOf<uint32_t>(F("plst")), word(68)},
        {"thing kind unknown", F("THID"), F("FLAV"), bytesOf<uint32_t>(F("abcd")), "abcd"},
        {"material type image sequence", F("MEDI"), F("TYPE"), bytesOf<uint32_t>(0xFF001022), word(33)},
        {"material type other", F("MEDI"), F("TYPE"), bytesOf<uint32_t>(0x22), word(30)},
        {"marker rating 3, first flag", F("MARK"), F("FLAG"), bytesOf<uint32_t>(0x103),
         word(59) + "3" + word(60) + word(70)},
        {"marker type 6", F("MARK"), F("TYPE"), bytesOf<uint16_t>(6), word(69)},
        {"marker type unknown", F("MARK"), F("TYPE"), bytesOf<uint16_t>(9), word(54)},
        {"marker type of a wrong width", F("MARK"), F("TYPE"), std::vector<uint8_t>{0, 0, 6}, ""},
        {"size as the core writes it", F("MEDI"), F("SIZE"), bytesOf<uint64_t>(1050000), megabyte},
        {"material flags in list order", F("MEDI"), F("FLAG"), bytesOf<uint32_t>(0x1 | 0x200 | 0x1000),
         word(19) + word(20) + word(72)},
        {"clip flags in list order", F("CLIP"), F("FLAG"), bytesOf<uint32_t>(0x4 | 0x8), word(39) + word(40)},
        {"container kind folder", F("MCON"), F("KIND"), bytesOf<uint16_t>(3), listWord(KELDCOM_KIND_STR, 12)},
        {"clip kind unknown", F("CLIP"), F("KIND"), bytesOf<uint16_t>(9), listWord(KELDCOM_KIND_STR, 7)},
        {"folder container", F("MCON"), F("DATA"), dirSetup(DIR_SERVER_KIND_FOLDER, 0x20 | 0x100 | 0x1, "Media:News"),
         "Media:News [MPR DELETE] [MPR SPACECHANGES]"},
        {"FTP container", F("MCON"), F("DATA"), dirSetup(DIR_SERVER_KIND_FTP, 0x40, ""), "FTP Directory [MPR LIST]"},
        {"path filling its field", F("MATD"), F("DATA"), unterminated, std::string(255, 'a')},
        {"word type", F("WORD"), F("TYPE"), bytesOf<uint16_t>(2), word(65)},
        {"filter operator 9", F("FLTR"), F("MODE"), bytesOf<uint16_t>(9), listWord(KELDCOM_SBIN_STR, 33)},
        {"filter operator unknown", F("FLTR"), F("MODE"), bytesOf<uint16_t>(77), listWord(KELDCOM_SBIN_STR, 9)},
        {"import active", F("XMLI"), F("FLAG"), bytesOf<uint32_t>(1), word(61)},
        {"import inactive", F("XMLI"), F("FLAG"), bytesOf<uint32_t>(2), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(drawn(c.table, c.field, c.value), c.want);
    }
    // Guards the comparisons above: if the string list could not be read, expected and drawn words
    // might both be empty and still match.
    EXPECT_FALSE(word(68).empty());
}

// A count byte of 255 is trusted only as far as the field reaches: the
// stored value ends where the field does (AddressSanitizer watches).
TEST_F(ComHooks, BarcodesShowWhatTheFieldHoldsAndOrderByEightBytes)
{
    // The second, shorter size shows that the limit comes from the field's size and not from the
    // barcode constant.
    for (const uint32_t size : {KELDCOM_BARCODE_SIZE, 12u}) {
        SCOPED_TRACE(size);
        // Allocated at exactly the field's size, so a read even one byte too far leaves the
        // allocation and is reported.
        const std::unique_ptr<uint8_t[]> field(new uint8_t[size]);
        for (uint32_t i = 0; i < size; i++) field[i] = uint8_t('A' + i % 26);
        // Must follow the fill loop, which also writes a letter over the count byte.
        field[KELDCOM_BARCODE_COUNT] = 255;
        NTM_FIELD f{};
        f.size = size;
        NTM_HOOK_PARAM p{};
        p.field = &f;
        p.data = field.get();
        uint8_t t[256] = {0};
        p.text = t;
        const NTM_HOOK_PROC proc = hookOf(NTM_HOOK_FIELD_TO_STRING, F("MCON"), F("MREF"));
        ASSERT_NE(proc, nullptr);
        proc(&p, 0);
        uint8_t want[256];
        // The expected line covers the data bytes up to the end of the field: the size less the
        // offset where the data starts, whatever the count says.
        DUMP_MAKE_LINE(field.get() + KELDCOM_BARCODE_DATA, size - KELDCOM_BARCODE_DATA, want);
        EXPECT_EQ(text(t), text(want));
    }

    const NTM_HOOK_PROC compare = hookOf(NTM_HOOK_BLOB_COMPARE, F("MCON"), F("MREF"));
    ASSERT_NE(compare, nullptr);
    uint8_t a[KELDCOM_BARCODE_SIZE] = {}, b[KELDCOM_BARCODE_SIZE] = {};
    // Both barcodes start with the same 20 data bytes, 0x30 to 0x43; the lines below then change
    // one thing at a time.
    for (uint32_t i = 0; i < 20; i++) a[KELDCOM_BARCODE_DATA + i] = b[KELDCOM_BARCODE_DATA + i] = uint8_t(0x30 + i);
    a[KELDCOM_BARCODE_COUNT] = 20;
    b[KELDCOM_BARCODE_COUNT] = 9;
    // The first byte outside the key: 0x38 in a against 0x7F in b. The counts differ as well, 20
    // against 9, and the order must still be equal.
    b[KELDCOM_BARCODE_DATA + KELDCOM_BARCODE_KEY] = 0x7F;   // the ninth data byte
    const auto order = [&](const void *x, const void *y) {
        NTM_HOOK_PARAM p{};
        p.element = x;
        p.key = y;
        // A value the comparison does not give, so a hook that leaves the result untouched cannot
        // pass for one that found the two equal.
        p.result = 99;
        compare(&p, 0);
        return p.result;
    };
    EXPECT_EQ(order(a, b), 0) << "only the first eight data bytes count, not the count byte";
    // The last byte inside the key: 0x37 in a against 0x7F in b, so a comes first. Asking both
    // ways round checks that the sign follows the order of the arguments.
    b[KELDCOM_BARCODE_DATA + 7] = 0x7F;
    EXPECT_EQ(order(a, b), -1);
    EXPECT_EQ(order(b, a), 1);
}

// The hook table keeps each code's entries in registration order; the
// content base's, read back, are the fixed list; a second installation
// adds nothing.
TEST_F(ComHooks, InstalledOnceInTheirOrder)
{
    struct Row {
        uint16_t code;
        const char *table, *field;
    };
    // Listed in the order of registration, with codes mixed. An empty field name marks a hook for
    // the whole table, whose field id is 0.
    const Row rows[] = {
        {4, "MEDI", "SIZE"}, {9, "CLIP", ""},     {9, "MEDI", ""},     {9, "PROJ", ""},     {23, "PROJ", ""},
        {9, "MCON", ""},     {4, "PROP", "KIND"}, {4, "MATL", "FLAV"}, {4, "MADE", "FLAV"}, {4, "THID", "FLAV"},
        {4, "PROP", "FLAG"}, {4, "MCON", "KIND"}, {4, "MCON", "MREF"}, {2, "MCON", "MREF"}, {4, "MEDI", "KIND"},
        {4, "MEDI", "TRIM"}, {4, "MEDI", "FLAG"}, {4, "MEDI", "TYPE"}, {4, "CLIP", "FLAG"}, {4, "CLIP", "SEEN"},
        {4, "CLIP", "KIND"}, {4, "MARK", "TYPE"}, {8, "MARK", "TYPE"}, {4, "MARK", "FLAG"}, {8, "MARK", "FLAG"},
        {4, "MATD", "DATA"}, {8, "MCON", "DATA"}, {4, "MCON", "DATA"}, {4, "MCON", "FLAG"}, {8, "MCPX", "PXYT"},
        {4, "WORD", "TYPE"}, {8, "WORD", "TYPE"}, {4, "INBI", "USER"}, {4, "FLTR", "MODE"}, {4, "FLTR", "DATS"},
        {4, "XMLI", "PATH"}, {4, "XMLI", "DATA"}, {4, "XMLI", "FLAG"}, {8, "XMLI", "PATH"}, {8, "XMLI", "DATA"},
        {8, "XMLI", "FLAG"},
    };
    const auto line = [](uint16_t code, uint32_t table, uint32_t field) {
        char b[32];
        // A zero id is shown as dashes, so a hook for a whole table reads "9 CLIP ----" and a
        // failed comparison stays legible.
        const auto c = [](uint32_t v, int s) { return v ? char(v >> s) : '-'; };
        snprintf(b, sizeof b, "%u %c%c%c%c %c%c%c%c", code, c(table, 24), c(table, 16), c(table, 8), c(table, 0),
                 c(field, 24), c(field, 16), c(field, 8), c(field, 0));
        return std::string(b);
    };
    std::vector<std::pair<uint16_t, std::string>> want;
    for (const Row &r : rows)
        want.push_back({r.code, line(r.code, F(r.table), *r.field ? F(r.field) : 0)});
    // Groups the rows by code as the hook table does. The sort has to be stable: {2, MCON, MREF}
    // moves ahead of the rows with code 4, while those keep the order among themselves that is
    // being checked.
    std::stable_sort(want.begin(), want.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    const auto dump = [&] {
        std::vector<std::string> out;
        // The table is shared with other bases, so entries that are not the content base's are
        // passed over.
        for (uint32_t i = 0; i < gNUM_NTMHOOKS; i++)
            if (gNTMHOOKS[i].baseId == kKLDC) {
                EXPECT_EQ(gNTMHOOKS[i].user, 0u);
                out.push_back(line(gNTMHOOKS[i].code, gNTMHOOKS[i].tableId, gNTMHOOKS[i].fieldId));
            }
        return out;
    };
    std::vector<std::string> wantLines;
    for (const auto &w : want) wantLines.push_back(w.second);
    // Catches a row lost or added by accident in the list above before the longer comparison is
    // made.
    ASSERT_EQ(wantLines.size(), 41u);
    EXPECT_EQ(dump(), wantLines);
    // Counts the whole table, other bases included, so an entry added under any base would show.
    const uint32_t before = gNUM_NTMHOOKS;
    EXPECT_EQ(KELDCOM_DB_INSTALL_HOOKS(), 1);
    EXPECT_EQ(gNUM_NTMHOOKS, before);
}

/* ---- what record views open ------------------------------------------------------------ */

TEST_F(ComHooks, RecordEditorsTakeOverOnlyForAUserWithoutOption)
{
    const uint32_t clip = insert("CLIP", "Interview");
    ASSERT_NE(clip, 0u);
    // The two conditions are tried one at a time: first a view but no user, then a user but no
    // view. Only with both does the hook answer 1.
    registerViews();
    EXPECT_EQ(edit("CLIP", clip), 0) << "nobody logged on: the generic dialog";
    logOn("Anna");
    gKELDCOM_GUI_HANDLERS.clipView = nullptr;
    EXPECT_EQ(edit("CLIP", clip), 0) << "no clip view yet: the generic dialog";
    EXPECT_TRUE(gClipViews.empty());

    // The same user and the same clip as before; the view is the one thing that changed.
    registerViews();
    EXPECT_EQ(edit("CLIP", clip), 1);
    EXPECT_EQ(gClipViews, (std::vector<Opened>{{clip, 0}}));
    EXPECT_EQ(text(stored("CLIP", clip, "NAME", 64).data()), "Interview") << "an existing clip is left as it is";
}

// A record view's double click: the clip view, or with Option held the
// standard record dialog.
TEST_F(ComHooks, OptionOpensTheStandardRecordDialog)
{
    // NTM_UI_RECORD_EDIT is the route a double click takes, and the table was made without flags,
    // so the edit-hook flag is set here. Tests that go through edit() call the hook without it.
    ASSERT_TRUE(NTM_BASE_TABLE_SET_FLAGS(base, F("CLIP"), NTM_TABLE_F_EDIT_HOOK, NTM_TABLE_F_EDIT_HOOK));
    const uint32_t clip = insert("CLIP", "Interview");
    registerViews();
    logOn("Anna");
    gDialogs.clear();
    // Has to be registered before the first edit, because that call does not return until its
    // dialog is closed.
    const uint32_t idle = CP_CORE_HOOK_REGISTER(cancelDialogs, 0, 1 | 2 | 0x10, nullptr);
    ASSERT_NE(idle, 0u);
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(kKLDC, F("CLIP"), nullptr, clip, NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr);

    // Held for the first call only: cancelDialogs lets go of it when the dialog opens, so the
    // second call below runs as a plain double click.
    gMACOS->modifiers = CP_MOD_OPTION;
    EXPECT_EQ(NTM_UI_RECORD_EDIT(c, 0, 0, 0xFFFFFFFFu), 0) << "cancelled";
    EXPECT_EQ(gDialogs, (std::vector<int32_t>{NTM_UI_RECORD_EDIT_DLOG}));
    EXPECT_TRUE(gClipViews.empty());

    // Emptied so that the check after the second call speaks for that call alone.
    gDialogs.clear();
    EXPECT_NE(NTM_UI_RECORD_EDIT(c, 0, 0, 0xFFFFFFFFu), 0);
    EXPECT_TRUE(gDialogs.empty());
    EXPECT_EQ(gClipViews, (std::vector<Opened>{{clip, 0}}));
    NTM_CURS_DISPOSE(&c);
    // Taken out before the test ends; a hook left behind would cancel modal dialogs in later
    // tests.
    CP_CORE_HOOK_UNREGISTER(idle);
}

TEST_F(ComHooks, ANewClipIsNamedFlaggedAndStoredBeforeItsView)
{
    registerViews();
    struct Case {
        const char *what, *user, *prefix;
    };
    const std::string longUser(60, 'u');
    // "New clip by " has 12 characters, the cut user 45 and " on " 4, together 61. A name of at
    // most 63 then has room for just two characters of the date.
    const std::string cut = "New clip by " + std::string(45, 'u') + " on ";
    const Case cases[] = {
        {"short name", "Anna", "New clip by Anna on "},
        {"user cut to 45, name to 63", longUser.c_str(), cut.c_str()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Ends the session of the previous round before logOn puts a new one in place.
        _KELDCLM_RESET();
        logOn(c.user);
        gClipViews.clear();
        const std::vector<uint32_t> before = ids("CLIP");
        EXPECT_EQ(edit("CLIP", 0), 1);
        const std::vector<uint32_t> after = ids("CLIP");
        ASSERT_EQ(after.size(), before.size() + 1);
        // The new record is the last in the sorted list as long as new ids are higher than the
        // existing ones.
        const uint32_t made = after.back();
        EXPECT_EQ(gClipViews, (std::vector<Opened>{{made, 1}}));
        const std::string name = text(stored("CLIP", made, "NAME", 64).data());
        EXPECT_EQ(name.rfind(c.prefix, 0), 0u) << name;
        EXPECT_LE(name.size(), 63u);
        // The min keeps substr from throwing when the name is shorter than the prefix; the case
        // then fails on its expectations instead.
        const std::string when = name.substr(std::min(name.size(), strlen(c.prefix)));
        // A name of 63 characters has been cut, so its date is incomplete. "New clip by Anna on "
        // is 20 characters and the date 15, 35 in all, so the first case is checked in full.
        if (name.size() < 63) {
            EXPECT_EQ(when.size(), 15u) << "yymmdd HH:MM:SS: " << when;
        }
        uint32_t flags = 0;
        // The temporary vector lives to the end of the statement, long enough for the copy.
        memcpy(&flags, stored("CLIP", made, "FLAG", 4).data(), 4);
        EXPECT_EQ(flags, KELDCOM_CLIP_F_NEW);
    }
}

TEST_F(ComHooks, ProjectsOpenInTheTimelineEditorAndProjectOneStays)
{
    logOn("Anna");
    // Both projects get a fixed id, since the protection goes by number and not by name.
    const uint32_t first = insert("PROJ", "House", KELDCOM_PROTECTED_PROJECT), second = insert("PROJ", "News", 2);
    ASSERT_EQ(first, KELDCOM_PROTECTED_PROJECT);
    EXPECT_EQ(edit("PROJ", second), 0) << "no timeline editor yet";
    registerViews();
    // Id 0 makes edit() hand over a new record. The timeline editor is registered by now, so the 0
    // comes from the record being new.
    EXPECT_EQ(edit("PROJ", 0), 0) << "a new project is made in the generic dialog";
    EXPECT_EQ(edit("PROJ", second), 1);
    EXPECT_EQ(gProjectViews, (std::vector<Opened>{{second, 0}}));

    // Both projects go through the same deletion. No step's answer is checked; what counts is
    // which ids are left, and the second project shows that deletion does work.
    for (const uint32_t id : {first, second}) {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(kKLDC, F("PROJ"), nullptr, id, NTM_CURS_F_RAW);
        ASSERT_NE(c, nullptr);
        NTM_CURS_RECORD_DELETE(c, 0, 1);
        NTM_CURS_DELETED_DELETE(c, 1);
        NTM_CURS_DISPOSE(&c);
        drain();
    }
    EXPECT_EQ(ids("PROJ"), (std::vector<uint32_t>{first}));
}

/* ---- field editors ---------------------------------------------------------------------- */

TEST_F(ComHooks, MarkerTypeComesFromItsMenuAndFlagsStay)
{
    NTM_CURS *copy = NTM_CURS_NEW(kKLDC, F("MARK"), NTM_CURS_F_RAW, nullptr, nullptr, 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(copy, 1, 1));
    // A value with several bits set, so a change made to the flags by the hook would be seen at
    // the end.
    NTM_CURS_FIELD_SET_BY_VAL(copy, 1, F("FLAG"), 0, 0x203);
    const NTM_FIELD *type = NTM_DESC_FIELD_GET(&copy->desc, F("TYPE"));
    const NTM_FIELD *flags = NTM_DESC_FIELD_GET(&copy->desc, F("FLAG"));
    ASSERT_TRUE(type && flags);
    // Reads by the field's own width, 2 bytes for TYPE and 4 for FLAG, into a zeroed variable, so
    // both can be compared as one type.
    const auto value = [&](const NTM_FIELD *f) {
        uint32_t v = 0;
        NTM_CURS_FIELD_GET(copy, 1, f->fieldId, 0, &v, f->size);
        return f->size == 2 ? uint32_t(uint16_t(v)) : v;
    };
    // The hook's own answer, read from the table (the engine's call says
    // only whether a hook matched).
    const auto answer = [&](const NTM_FIELD *f) {
        NTM_HOOK_PARAM p{};
        p.cursor = copy;
        p.field = f;
        p.fieldId = f->fieldId;
        // Points into the copy's selection, so what the hook gets as data is the record that
        // value() reads.
        p.data = NTM_CURS_FIELD_GET_PTR(copy, 1, f->fieldId, 0);
        return hookOf(NTM_HOOK_FIELD_EDIT, F("MARK"), f->fieldId)(&p, 0);
    };

    EXPECT_EQ(answer(type), 0) << "no dialog open: no menu";
    // Handles nothing itself and passes messages on to the standard handling; the menu just needs
    // some dialog in front.
    const CP_WIND_HOOK plain = [](CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                  void *) { return CP_WIND_STD_EVENT(w, msg, a, index, e, b); };
    CPWIND *dialog = CP_WIND_NEW_EXT(0, CP_VIEW_K_DIALOG, plain, nullptr, 0, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    CP_WIND_SHOW(dialog);
    ASSERT_EQ(CP_WIND_GET_TOP_DIALOG(), dialog);
    // Keys are queued before the hook is called, because the call does not return until the menu
    // has closed. Three steps down and Return choose the third item, which is stored as type 3.
    for (int i = 0; i < 3; i++) PLAT_HL_KEY(31, 0, 0);   // down to the third item
    PLAT_HL_KEY(13, 0, 0);
    EXPECT_NE(answer(type), 0);
    EXPECT_EQ(value(type), 3u);
    PLAT_HL_KEY(27, 0, 0);   // escape: nothing chosen
    EXPECT_EQ(answer(type), 0);
    // The 3 chosen before is still there: leaving the menu with Escape writes nothing.
    EXPECT_EQ(value(type), 3u);

    EXPECT_EQ(answer(flags), 0);
    // The two answers differ on purpose: the hook itself says 0, nothing changed, while the
    // engine's call says 1 because a hook was found, so no generic editor opens.
    EXPECT_EQ(_NTM_CALL_FIELD_EDIT(copy, flags, 0), 1) << "the hook takes the edit from the generic editor";
    EXPECT_EQ(value(flags), 0x203u);
    CP_WIND_KILL(dialog);
    NTM_CURS_DISPOSE(&copy);
}

// A container's set-up field opens "Setup Dirserver:" on the record itself:
// cancelled it answers 0 with the record as it was, confirmed 1 with the
// flags of its check boxes.
TEST_F(ComHooks, ContainerSetUpOpensTheDirectoryServerDialog)
{
    // Starts with the list flag set and the delete flag clear, so a confirmed dialog has to change
    // both.
    std::vector<uint8_t> setup = dirSetup(DIR_SERVER_KIND_DUMMY, DIR_SERVER_F_LIST_AT_MOUNT, "");
    const std::vector<uint8_t> before = setup;
    NTM_FIELD f{};
    f.size = uint32_t(setup.size());
    f.fieldId = F("DATA");
    NTM_HOOK_PARAM p{};
    p.field = &f;
    p.fieldId = f.fieldId;
    p.data = setup.data();
    const NTM_HOOK_PROC proc = hookOf(NTM_HOOK_FIELD_EDIT, F("MCON"), F("DATA"));
    ASSERT_NE(proc, nullptr);
    // Static because the callback is registered as a plain function, which a lambda with captures
    // cannot become. The list is emptied below, as it would keep its entries if the test ran again
    // in the same process.
    static std::vector<int32_t> sOpened;
    static bool sConfirm;
    sOpened.clear();
    const auto answer = [](uint32_t) {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        if (!d || !(d->flags & CP_WIND_F_MODAL)) return;
        sOpened.push_back(d->ditlID);
        // The box is ticked in both rounds, before the button is hit. The cancelled round thus has
        // a real change to throw away, and the record compared afterwards must not show it.
        CP_ELEMENT_SETVAL(d, DIR_SERVER_SETUP_MPR_DELETE, 1);
        CP_WIND_HIT_ELEMENT(d, sConfirm ? DIR_SERVER_SETUP_OK : DIR_SERVER_SETUP_CANCEL);
    };
    const uint32_t idle = CP_CORE_HOOK_REGISTER(answer, 0, 1 | 2 | 0x10, nullptr);
    sConfirm = false;
    EXPECT_EQ(proc(&p, 0), 0);
    EXPECT_EQ(setup, before);
    sConfirm = true;
    EXPECT_EQ(proc(&p, 0), 1);
    CP_CORE_HOOK_UNREGISTER(idle);
    // Two entries, one for each call: the cancelled round opened the dialog too and did not simply
    // return 0.
    EXPECT_EQ(sOpened, (std::vector<int32_t>{DIR_SERVER_SETUP_DLOG, DIR_SERVER_SETUP_DLOG}));
    EXPECT_EQ(drawn(F("MCON"), F("DATA"), setup), "Dummy [MPR DELETE]") << "the owner's list flag cleared";
}

/* ---- in a record-list window ----------------------------------------------------------- */

// The record-list windows of the materials and containers: their cursors
// give the trim and the barcode as text through the hook table (its
// matching on base, table and field).
TEST_F(ComHooks, RecordListWindowsShowTrimAndBarcode)
{
    const SMPTERec ten{10, 0, 0, 0}, tenTen{10, 0, 10, 0};
    std::vector<uint8_t> barcode(KELDCOM_BARCODE_SIZE, 0);
    barcode[KELDCOM_BARCODE_COUNT] = 4;
    // The literal is in two pieces because in "\x01AB" the letters A and B would be read as
    // further hex digits of the escape. The bytes stored are 01 41 42 FF.
    memcpy(&barcode[KELDCOM_BARCODE_DATA], "\x01" "AB\xFF", 4);
    struct Case {
        const char *table, *field;
        std::vector<uint8_t> value;
        std::string want;
    };
    // The out extra is 0 and so leaves no mark in the text. In the barcode's line the bytes 01 and
    // FF, which cannot be printed, appear as dots between the letters.
    const Case cases[] = {
        {"MEDI", "TRIM", trim(ten, tenTen, 2, 0), "IN:10:00:00:00 + 2 - OUT:10:00:10:00"},
        {"MCON", "MREF", barcode, "01 41 42 FF  .AB."},
    };
    std::vector<CPWIND *> windows;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        NTM_CURS *w = NTM_CURS_NEW(kKLDC, F(c.table), NTM_CURS_F_RAW, nullptr, nullptr, 0);
        ASSERT_NE(w, nullptr);
        NTM_CURS_SELECTION_CREATE(w, 1, 1);
        // Four bytes: the length byte and the three letters of "One".
        NTM_CURS_FIELD_SET_EXTENDED(w, 1, F("NAME"), 0, TEST_PSTR("One"), 4, 0);
        NTM_CURS_FIELD_SET_EXTENDED(w, 1, F(c.field), 0, c.value.data(), uint32_t(c.value.size()),
                                    NTM_CURS_SET_RAW_SIZE);
        ASSERT_EQ(NTM_CURS_SELECTION_INSERT(w, 1), 1);
        NTM_CURS_DISPOSE(&w);
        drain();
        NTM_CURS *all = NTM_CURS_NEW_BY_ALL(kKLDC, F(c.table), nullptr, 0);
        ASSERT_NE(all, nullptr);
        // The cursor is not disposed here once the window has it; from now on the test asks the
        // window for the cursor it shows.
        CPWIND *window = NTM_UI_WIND_ATTACH(all, nullptr, 0xFFFFFFFFu, 0, 1);
        ASSERT_NE(window, nullptr);
        windows.push_back(window);
        // Events and database jobs take turns for a few rounds, so that work one of them starts
        // for the other is done before the window is examined.
        for (int i = 0; i < 5; i++) {
            PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(1); }, 50);
            drain();
        }
        NTM_CURS *shown = NTM_UI_WIND_GET_INFO(window, nullptr, nullptr);
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(NTM_CURS_RECORD_COUNT(shown, 0), 1u);
        uint8_t t[256] = {0};
        // Asks the window's cursor for the text, so the hook is found by the engine's own matching
        // and not by hookOf as in the tests above.
        ASSERT_TRUE(NTM_CURS_DATA_TO_STRING(shown, 0, F(c.field), 0, t));
        EXPECT_EQ(text(t), c.want);
    }
    // Windows stay open until both tables are checked, and are closed before TearDown removes the
    // base their cursors read from.
    for (CPWIND *w : windows) CP_WIND_KILL(w);
}

}  // namespace comhooks_test
