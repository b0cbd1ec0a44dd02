/*
 * textwin.cpp -- TW_: text windows (see textwin.h).
 *
 * Divisions, in order: the record and small helpers; scroll bars; the
 * size hook and the focus frame; the editor's filter; saving; the window
 * hook; making a window and adding text; menu commands; the modal text
 * editor and the about box; registration.
 */
#include "controls/textwin.h"

#include <algorithm>
#include <string>
#include <vector>

#include "controls/buttons.h"
#include "controls/fieldvalue.h"
#include "controls/print.h"
#include "controls/slider.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/core.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/numbers.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/fonts.h"
#include "draw/gdi.h"
#include "gui/clipboard.h"
#include "gui/dialog.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/texted.h"
#include "gui/textengine.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "platform/resfile.h"

// Set to 1 by _TW_HOOK just around N_SL_HANDLE and back to 0 after it. barMoved does nothing while
// it is 0, so values that TW_UPDATESCROLLS or scrollToEnd put into the bars are not sent back to
// the editor as if the user had dragged them.
uint8_t gINSCROLL = 0;
// The record the hook freed last: a window refused at its initialisation
// is killed before TW_NEW sees it.
static const TW_REC *sFreedRec;

namespace {
constexpr uint32_t kText = CP_FOURCC("TEXT");
constexpr uint32_t kStyl = CP_FOURCC("styl");
// The same ID is used on every save, so a saved document carries its styles under one fixed 'styl'
// number beside its text.
constexpr int16_t kStylID = 128;
constexpr int16_t kModalDialog = 6000;
constexpr int16_t kSizeDialog = 6001;
constexpr uint32_t kModalKind = 23;   // close box, zoom box, grow box, dialog
constexpr int16_t kFontMenu = CP_MENU_ID_TEXT_FONT;
constexpr int16_t kEditMenu = CP_MENU_ID_EDIT;
constexpr int16_t kStyleMenu = CP_MENU_ID_TEXT_STYLE;
constexpr int16_t kSizeMenu = CP_MENU_ID_TEXT_SIZE;
// Both limits bind every way of changing the size by entry or step: the dialog's field, the clamp
// after it, and the smaller and larger items of TW_SIZEMENU.
constexpr uint16_t kMinSize = 3, kMaxSize = 1024;
// Faces of the Style menu's items 1..8.
constexpr uint16_t kFaces[9] = {0, 0, 1, 2, 4, 8, 16, 32, 64};
// Sizes of the Size menu's items 1..9.
constexpr uint16_t kSizes[10] = {0, 9, 10, 12, 14, 18, 24, 36, 48, 96};
}  // namespace

/* ---------------------------------------------------------------- record and helpers */

TW_REC *TW_GET_REC(CPWIND *window)
{
    // CP_WIND_EXISTS comes before any read through the pointer, so a caller may pass a window that
    // has been killed meanwhile. The class test must precede the cast, since userData of another
    // window class is not a TW_REC. The result is also null once CP_WM_KILLED has cleared
    // userData.
    if (!window || !CP_WIND_EXISTS(window) || window->classID != TW_CLASS) return nullptr;
    return static_cast<TW_REC *>(window->userData);
}

// The front window when it is a text window with a record.
static CPWIND *frontTextWindow(TW_REC **rec)
{
    // The menu commands rely on this test: when it returns a window, the record and its editor are
    // both non-null. *rec is written only in that case, so callers preset it to null.
    CPWIND *w = CP_WIND_GET_TOP_WINDOW();
    TW_REC *r = TW_GET_REC(w);
    if (!r || !r->editor) return nullptr;
    if (rec) *rec = r;
    return w;
}

// This flag decides whether TW_SAVE writes at all and whether closeWindow asks, so code that needs
// a write without an edit raises it first and restores it afterwards.
static void setChanged(CPWIND *w, bool on)
{
    if (on) w->flags |= TW_F_CHANGED;
    else w->flags &= ~TW_F_CHANGED;
}

static void windowTitle(CPWIND *w, uint8_t *out)
{
    out[0] = 0;
    CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, out);
}

// The document's name: the file's, else the window title, else string
// 2000/6.
static void documentName(CPWIND *w, const TW_REC *rec, uint8_t *out)
{
    // The name is a length-prefixed string, so a zero first byte means that no file has been
    // chosen or saved yet.
    if (rec->docFile.name[0]) {
        STR_COPY(out, rec->docFile.name);
        return;
    }
    windowTitle(w, out);
    if (!out[0]) GET_IND_STRING(out, 2000, 6);
}

/* ---------------------------------------------------------------- scroll bars */

void TW_UPDATESCROLLS(CPWIND *window)
{
    // Brings both bars in line with the editor: page size and maximum first, the value last, so
    // that the value is judged against the new range. Either bar may still be null while TW_NEW
    // builds the window, and without an editor there is nothing to measure.
    TW_REC *rec = TW_GET_REC(window);
    if (!rec || !rec->editor) return;
    uint16_t maxH = 0, maxV = 0, h = 0, v = 0;
    CP_TEXTED_GET_SCROLL_MAX(rec->editor, &maxH, &maxV);
    CP_TEXTED_GET_SCROLL(rec->editor, &h, &v);
    const int32_t textW = rec->textRect.right - rec->textRect.left;
    if (rec->vBar) {
        // The vertical page is the visible text height: a textRect from 5 to 279 gives 274. A
        // window squeezed until bottom lies above top gives 0 instead of a huge unsigned number.
        N_SL_SETPAGESIZE(rec->vBar, uint32_t(std::max(0, rec->textRect.bottom - rec->textRect.top)));
        N_SL_SETMAX(rec->vBar, maxV);
        N_SL_SETVAL(rec->vBar, v);
    }
    if (rec->hBar) {
        if (textW > 0) N_SL_SETPAGESIZE(rec->hBar, uint32_t(std::max(0, rec->textWidth / textW)));
        N_SL_SETMAX(rec->hBar, maxH);
        N_SL_SETVAL(rec->hBar, h);
    }
    // The bars pulled their values into the new ranges: the text follows.
    if (maxH == 0 && rec->vBar && rec->hBar)
        CP_TEXTED_SET_SCROLL(rec->editor, int32_t(N_SL_GETVAL(rec->hBar)), N_SL_GETVAL(rec->vBar));
}

// While a bar is tracked the text follows it.
static void barMoved(N_SL *sl)
{
    // Both bars are needed even when just one moves, because the editor takes its horizontal and
    // vertical position in one call.
    if (!gINSCROLL || !sl || !sl->element) return;
    TW_REC *rec = TW_GET_REC(sl->element->window);
    if (!rec || !rec->editor || !rec->vBar || !rec->hBar) return;
    CP_TEXTED_SET_SCROLL(rec->editor, int32_t(N_SL_GETVAL(rec->hBar)), N_SL_GETVAL(rec->vBar));
}
static void _TW_VT_PROC(N_SL *sl) { barMoved(sl); }
static void _TW_HT_PROC(N_SL *sl) { barMoved(sl); }

static void scrollToEnd(CPWIND *w, TW_REC *rec)
{
    // The bar ranges are refreshed first; after text was added the vertical bar would otherwise
    // still hold its old maximum when it is given the new end position. The horizontal position h
    // is read and handed back unchanged.
    TW_UPDATESCROLLS(w);
    uint16_t maxH = 0, maxV = 0, h = 0, v = 0;
    CP_TEXTED_GET_SCROLL_MAX(rec->editor, &maxH, &maxV);
    CP_TEXTED_GET_SCROLL(rec->editor, &h, &v);
    if (rec->vBar) N_SL_SETVAL(rec->vBar, maxV);
    CP_TEXTED_SET_SCROLL(rec->editor, h, maxV);
}

/* ---------------------------------------------------------------- size hook, focus frame */

static void place(CPWIND *w, uint16_t index, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    CP_RECT r{};
    DRW_SETRECT(&r, left, top, right, bottom);
    CP_ELEMENT_SETPOS_EXTENDED(w, index, &r, 0);
}

// The one place that lays out the window. It corrects *width and *height in place, positions the
// two bars and the text element, and derives textRect from the latter. It runs as the window's
// cleanup property and directly from applySize, and it accepts a record whose editor does not
// exist yet.
static uint32_t _TW_CLEANUP(CPWIND *w, uint16_t *width, uint16_t *height)
{
    TW_REC *rec = TW_GET_REC(w);
    if (!rec || !width || !height) return 0;
    // 1. the text width: the page's in page mode, else the window's
    uint16_t page = uint16_t(std::max<int16_t>(rec->textWidth, 0));
    // Only a document window for which the print code supplies a page size is in page mode. There
    // textWidth stays the page width even if the window is narrower; otherwise textWidth follows
    // the window.
    const bool pageMode = (w->flags & TW_F_DOCUMENT) && CP_PRINT_GET_PAGE_SIZE(&page, nullptr);
    if (pageMode) {
        rec->textWidth = int16_t(page);
        if (*width > page) *width = page;
    }
    // 2. limits (the widest first, so that the narrowest always holds),
    // then the caller's
    const int32_t m = rec->topMargin;
    // The minimum of 100 is applied after this upper limit and therefore wins: a page 60 wide
    // limits the width to 60, and the next line raises it to 100.
    if (pageMode) *width = uint16_t(std::min<int32_t>(*width, rec->textWidth + 26));
    *width = uint16_t(std::max<int32_t>(*width, 100));
    *height = uint16_t(std::max<int32_t>(*height, m + 60));
    // Set before sizeProc runs, so the caller's procedure sees the current text width. A width
    // that the procedure then changes affects the layout below but not textWidth.
    if (!pageMode) rec->textWidth = int16_t(*width);
    if (rec->sizeProc) rec->sizeProc(w, width, height);
    // 3. layout, with the margin the caller's procedure may have moved
    const int16_t wd = int16_t(*width), ht = int16_t(*height);
    // Read again because sizeProc may have changed topMargin; the value m above served only for
    // the minimum height.
    const int32_t top = rec->topMargin;
    // Example for a 400 by 300 window with topMargin 1: the vertical bar gets 383,2 to 398,282,
    // the horizontal bar 2,283 to 382,298 and the text element 3,3 to 381,281 (left, top to right,
    // bottom).
    place(w, 2, int16_t(wd - 17), int16_t(top + 1), int16_t(wd - 2), int16_t(ht - 18));
    place(w, 3, 2, int16_t(ht - 17), int16_t(wd - 18), int16_t(ht - 2));
    place(w, 1, 3, int16_t(top + 2), int16_t(wd - 19), int16_t(ht - 19));
    CP_WIND_ADD_FOCUS(w, 1);
    if (CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, 1)) {
        rec->textRect = e->rect;
        // Two pixels are kept free on each side for the frame of _TW_HILITE_HOOK. In the 400 by
        // 300 example textRect becomes 5,5 to 379,279, and the hit rectangle, three pixels larger
        // and then one shorter at right and bottom, becomes 2,2 to 381,281.
        DRW_INSETRECT(&rec->textRect, 2, 2);
        CP_RECT hit = rec->textRect;
        DRW_INSETRECT(&hit, -3, -3);
        hit.right = int16_t(hit.right - 1);
        hit.bottom = int16_t(hit.bottom - 1);
        e->hitRect = hit;
    }
    // The editor keeps its own view rectangle, so it must be told before the scroll ranges are
    // read; they depend on the new size.
    if (rec->editor) CP_TEXTED_SET_VIEW_RECT(rec->editor, &rec->textRect);
    TW_UPDATESCROLLS(w);
    return 1;
}

// A 2-pixel frame around the text: the hilite colour while shown with the
// element's own focus-frame flag, else the editor's background.
static void _TW_HILITE_HOOK(CPELEMENT *e, uint32_t show)
{
    // May be called with the editor already gone, in which case the application's field colour
    // stands in for the editor's background. With show 0 the frame is painted in the background
    // colour, which erases it.
    if (!e || !e->window || !e->window->view) return;
    TW_REC *rec = TW_GET_REC(e->window);
    if (!rec) return;
    CPGDI *g = &e->window->view->gdi;
    const CP_RGB c = show && (e->flags & CP_ELEMENT_F_OWNFOCUS) ? rec->hilite
                     : rec->editor                              ? rec->editor->back
                                                                : ap.field;
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    CP_RECT r = rec->textRect;
    // Growing textRect by 2 gives back the text element's own rectangle, so a pen 2 pixels wide
    // fills just the ring between the two and leaves the text untouched.
    DRW_INSETRECT(&r, -2, -2);
    GDI_SET_FORE_RGB(g, c.red, c.green, c.blue);
    GDI_SET_PENSIZE(g, 2, 2);
    DRW_FRAME_RECT(g, &r);
    GDI_SET_PENSIZE(g, 1, 1);
    GDI_LEAVE(g, &save);
}

/* ---------------------------------------------------------------- editor filter */

static uint32_t _TW_FILTER(CP_TEXTED *ed, uint32_t code, uint16_t *key, void *data)
{
    (void)key;
    (void)ed;
    auto *w = static_cast<CPWIND *>(data);
    TW_REC *rec = TW_GET_REC(w);
    if (!rec) return 0;
    // A nonzero answer refuses the key. This stops typing only: TW_ADD_BUF and TW_CLEAR do not
    // look at readOnly, which is how a read-only window gets its text.
    if (code == CP_TEXTED_H_KEYFILTER) return rec->readOnly ? 1 : 0;
    if (code == CP_TEXTED_H_CHANGED) {
        TW_UPDATESCROLLS(w);
        if (!rec->readOnly) setChanged(w, true);
    }
    return 0;
}

/* ---------------------------------------------------------------- saving */

// The styles of the whole text as resource 'styl' 128 of the file; a file
// whose resource stream cannot be written keeps its text without them.
static void saveStyles(TW_REC *rec, const CP_FSSPEC *file)
{
    // Runs after writeText has closed the file. A failure here is logged and not returned, so
    // TW_SAVE still reports success once the text itself is written. An empty scrap leaves the
    // file without any new resource.
    TE_REC *te = rec->editor->te;
    const std::vector<uint8_t> scrap = TE_GET_STYLE_SCRAP(te, 0, TE_LENGTH(te));
    if (scrap.empty()) return;
    std::string path;
    PLAT_RESFILE *res = nullptr;
    int16_t err = FT_SPEC_TO_PATH(file, path);
    if (!err) err = PLAT_RESFILE_OPEN(path, &res);
    if (!err) {
        static const uint8_t kNoName[1] = {0};
        err = PLAT_RESFILE_ADD(res, kStyl, kStylID, kNoName, scrap.data(), uint32_t(scrap.size()));
        if (!err) err = PLAT_RESFILE_UPDATE(res);
        PLAT_RESFILE_CLOSE(&res);
    }
    if (err) CP_CORE_ERRORC("[TW] styles not saved", err, path.c_str());
}

// Writes the text to the file; 1 when every byte was written.
static int32_t writeText(TW_REC *rec, const CP_FSSPEC *file, uint32_t creator)
{
    // The text is copied into one block before the file is opened, so running out of memory is
    // noticed while the file has not been touched.
    const uint32_t n = CP_TEXTED_COUNT_TEXT(rec->editor);
    // One byte at least: an empty text is still a document.
    auto *block = static_cast<uint8_t *>(MEM_NEW_PTR(std::max<uint32_t>(n, 1), MEM_F_ALLOC));
    if (!block) {
        CP_CORE_ERRORC("[TW] no memory for the text", -108, "TW_SAVE");
        return 0;
    }
    CP_TEXTED_GET_TEXT(rec->editor, block, n, 0);
    FT_FILEREF *ref = nullptr;
    if (!FT_W_OPEN_EXTENDED(file, creator, kText, &ref, 0, 0)) {
        MEM_DISPOSE_PTR(&block);
        return 0;
    }
    // An empty text skips the write and counts as written, which leaves a file with no text bytes.
    // The block is freed before the results are tested, so both outcomes release it.
    const int32_t wrote = n ? FT_W_WRITEOBJ(ref, n, block) : 1;
    // Closing is part of the success test: a write error that shows up only at closing must not
    // clear the changed flag.
    const int32_t closed = FT_W_CLOSE_EXTENDED(&ref);
    MEM_DISPOSE_PTR(&block);
    if (!wrote || !closed) {
        char info[256] = "";
        STR_P2C(file->name, info);
        CP_CORE_ERRORC("[TW] text not written", -36, info);
        return 0;
    }
    return 1;
}

// Returns 1 when the document is on disk or had no changes, and 0 when the user cancelled, the
// write failed or there is no editor. An unchanged window returns before spec is looked at, so a
// caller that wants a copy in another file has to raise the changed flag first.
int32_t TW_SAVE(CPWIND *window, const CP_FSSPEC *spec, uint32_t creator)
{
    TW_REC *rec = TW_GET_REC(window);
    if (!rec || !rec->editor) return 0;
    if (!(window->flags & TW_F_CHANGED)) return 1;
    // Works on a copy, so a cancelled dialog or a failed write leaves rec->docFile naming the
    // previous file.
    CP_FSSPEC file = spec ? *spec : rec->docFile;
    if (!file.name[0]) {
        windowTitle(window, file.name);
        if (!file.name[0]) GET_IND_STRING(file.name, 2000, 6);
        uint8_t prompt[256];
        GET_IND_STRING(prompt, 2000, 19);
        if (!FT_SFSAVE(&file, prompt)) return 0;
    }
    if (!writeText(rec, &file, creator)) return 0;
    // From here on the window belongs to the file just written: later saves go there without
    // asking, and the title shows its name.
    rec->docFile = file;
    saveStyles(rec, &file);
    CP_WIND_SET_PROPERTY(window, CP_WIND_P_TITLE, 0, file.name);
    setChanged(window, false);
    return 1;
}

// Save as: the user picks the file (the document's own by default); the
// changed flag is as it was before afterwards.
static void saveAs(CPWIND *w, TW_REC *rec)
{
    const bool wasChanged = w->flags & TW_F_CHANGED;
    // Without this an unedited document would make TW_SAVE return 1 and write nothing to the file
    // the user has just picked.
    setChanged(w, true);
    CP_FSSPEC file = rec->docFile;
    if (!file.name[0]) documentName(w, rec, file.name);
    uint8_t prompt[256];
    GET_IND_STRING(prompt, 2000, 19);
    if (FT_SFSAVE(&file, prompt)) TW_SAVE(w, &file, ap.creator);
    setChanged(w, wasChanged);
}

// The print code is given the live editor rather than a copy of the text, together with the name
// that documentName finds.
static void print(CPWIND *w, TW_REC *rec, int32_t withDialog)
{
    uint8_t name[256];
    documentName(w, rec, name);
    CP_PRINT(CP_PRINT_TEXTED_PROC, name, rec->editor, withDialog ? 1 : 0);
}

// File commands on one window: 1 clear, 3 close, 4 save, 5 save as,
// 6 page setup, 7 print.
static void fileCommand(CPWIND *w, TW_REC *rec, int16_t item)
{
    switch (item) {
    case 1: TW_CLEAR(w); break;
    case 3: CP_WIND_HIT_CLOSEBOX(w); break;
    case 4: TW_SAVE(w, &rec->docFile, ap.creator); break;
    case 5: saveAs(w, rec); break;
    case 6: CP_PRINT_SHOW_PAGESETUP(); break;
    case 7: print(w, rec, 0); break;
    default: break;
    }
}

/* ---------------------------------------------------------------- window hook */

// Close: a changed document asks whether to save first. 1 keeps it open.
static uint32_t closeWindow(CPWIND *w, TW_REC *rec)
{
    // Asks only when there is something to lose: a writable document with unsaved changes. All
    // other windows are killed at once.
    if ((w->flags & TW_F_DOCUMENT) && !rec->readOnly && (w->flags & TW_F_CHANGED)) {
        uint8_t title[256];
        windowTitle(w, title);
        switch (CP_STDDLG_ASK_DOC_CLOSE(title)) {
        case 1:
            if (!TW_SAVE(w, &rec->docFile, ap.creator)) return 1;   // not saved: stays open
            break;
        case 2: break;
        default: return 1;   // cancelled, or no one to ask: the text stays
        }
    }
    // Killing the window frees the record through CP_WM_KILLED, so neither w nor rec may be used
    // afterwards. The result is 1 on this path too.
    CP_WIND_KILL(w);
    return 1;
}

// Buttons are recognised by the element indexes that addButton returned. Save writes a copy under
// the default name the user can change, and raises the changed flag around TW_SAVE because that
// does nothing for an unchanged text.
static void modalHit(CPWIND *w, TW_REC *rec, int16_t index)
{
    if (index == rec->okButton) {
        CP_DLG_DONE(w, 1);
    } else if (index == rec->saveButton) {
        CP_FSSPEC file = rec->docFile;
        GET_IND_STRING(file.name, 2000, 6);
        uint8_t prompt[256];
        GET_IND_STRING(prompt, 2000, 19);
        if (FT_SFSAVE(&file, prompt)) {
            const bool wasChanged = w->flags & TW_F_CHANGED;
            setChanged(w, true);
            TW_SAVE(w, &file, ap.creator);
            setChanged(w, wasChanged);
        }
    } else if (index == rec->printButton) {
        print(w, rec, 0);
    }
}

// The record arrives as data, set up by TW_NEW before the window exists, so it is usable from the
// first message on. Each message goes to the caller's hook first and then to the standard handling
// below.
static uint32_t _TW_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *data)
{
    auto *rec = static_cast<TW_REC *>(data);
    if (msg == CP_WM_INIT) {
        // The class is stamped before the user hook runs, because TW_GET_REC turns down a window
        // of any other class.
        w->classID = TW_CLASS;
        w->flags |= TW_F_DOCUMENT;
    }
    // A nonzero answer ends the handling here. A user hook must therefore answer 0 to
    // CP_WM_KILLBEGIN and CP_WM_KILLED, or the editor and the record are not freed.
    if (rec && rec->userHook)
        if (const uint32_t r = rec->userHook(w, msg, a, index, e, b, rec->refCon)) return r;
    if (!rec) return 0;
    CP_TEXTED *ed = rec->editor;
    switch (msg) {
    case CP_WM_CLOSE: return closeWindow(w, rec);
    case CP_WM_ZOOM: return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
    case CP_WM_ACTIVATE:
        CP_ELEMENT_SETSTATE(w, 2, 1);
        CP_ELEMENT_SETSTATE(w, 3, 1);
        if ((w->flags & TW_F_DOCUMENT) && ed) {
            CP_WIND_SETFOCUS(w, 1);
            CP_TEXTED_FOCUS(ed);
        }
        return 0;
    case CP_WM_DEACTIVATE:
        CP_ELEMENT_SETSTATE(w, 2, 0);
        CP_ELEMENT_SETSTATE(w, 3, 0);
        // The focus flag is cleared by hand and the frame erased directly, so an inactive window
        // shows no focus frame; activation gives the focus back to element 1.
        if (CPELEMENT *t = CP_ELEMENT_FIND_BY_INDEX(w->elements, 1)) {
            t->flags &= ~CP_ELEMENT_F_FOCUS;
            _TW_HILITE_HOOK(t, 0);
        }
        if (ed) CP_TEXTED_DEFOCUS(ed);
        return 0;
    case CP_WM_UPDATE:
        if (CPELEMENT *t = CP_ELEMENT_FIND_BY_INDEX(w->elements, 1)) CP_VIEW_SHADOWRECT(w->view, &t->rect, 1, 1, 1);
        if (ed) CP_TEXTED_DRAW(ed);
        return 0;
    case CP_WM_HIT:
        if ((index == 2 || index == 3) && (index == 2 ? rec->vBar : rec->hBar)) {
            // N_SL_HANDLE tracks the mouse and calls the bar procedures as the bar moves. The flag
            // is raised for just this time, so the text scrolls live.
            gINSCROLL = 1;
            N_SL_HANDLE(index == 2 ? rec->vBar : rec->hBar);
            gINSCROLL = 0;
            return 1;
        }
        if (index == 1 && ed) {
            CP_WIND_SETFOCUS(w, 1);
            CP_TEXTED_FOCUS(ed);
            // b holds the address of the click position and may be 0; then the text only takes the
            // focus.
            if (b) CP_TEXTED_CLICK(ed, *reinterpret_cast<const CP_POINT *>(b));
            // A drag selection can scroll the text, so the bars are matched to it afterwards.
            TW_UPDATESCROLLS(w);
            return 1;
        }
        if (w->flags & TW_F_MODAL) modalHit(w, rec, index);
        return 1;
    case CP_WM_FOCUSIN:
        if (index == 1 && ed) CP_TEXTED_FOCUS(ed);
        return 0;
    case CP_WM_FOCUSOUT:
        if (index == 1 && ed) CP_TEXTED_DEFOCUS(ed);
        return 0;
    case CP_WM_KILLED:
        w->userData = nullptr;
        // Only the address is kept, for TW_NEW to compare with its own pointer; it must not be
        // dereferenced. userData is cleared first so that TW_GET_REC cannot hand out the freed
        // record.
        sFreedRec = rec;
        MEM_DISPOSE_PTR(&rec);
        return 0;
    case CP_WM_KILLBEGIN:
        // The editor goes while the window still stands. Clearing the pointer makes later calls
        // during the kill, such as TW_UPDATESCROLLS, return early.
        if (ed) CP_TEXTED_KILL(ed);
        rec->editor = nullptr;
        rec->vBar = rec->hBar = nullptr;   // the elements free them
        CP_DRAG_REMOVE_ELEMENT_FLAVOR(w, 1, kText);
        CP_DRAG_REMOVE_ELEMENT_FLAVOR(w, 1, kStyl);
        // Otherwise the application would keep the address of a killed window as its error window.
        if (ap.errorWindow == w) ap.errorWindow = nullptr;
        return 0;
    case CP_WM_DROP:
        TW_UPDATESCROLLS(w);
        if (!rec->readOnly) setChanged(w, true);
        return 0;
    case CP_WM_SELECTALL:
        if (!ed) return 0;
        // An inactive editor is given the focus first, so the selection is made in a text that has
        // it.
        if (!ed->active) CP_WIND_SETFOCUS(w, 1);
        CP_TEXTED_SET_SELECTION(ed, 0, CP_TEXTED_COUNT_TEXT(ed));
        return 1;
    case CP_WM_SAVE: fileCommand(w, rec, 4); return 1;
    case CP_WM_SAVEAS: fileCommand(w, rec, 5); return 1;
    case CP_WM_PRINT: print(w, rec, b != 0); return 1;
    case CP_WM_PAGESETUP: fileCommand(w, rec, 6); return 1;
    case CP_WM_EXPORT:   // export as text: the File menu's broadcast carries the 1 in a
        if (a != 1 && index != 1) return 0;
        fileCommand(w, rec, 5);
        return 1;
    default: return 0;
    }
}

/* ---------------------------------------------------------------- making and adding */

CPWIND *TW_NEW(int16_t dlogID, uint32_t viewKind, CP_WIND_HOOK userHook, TW_SIZE_PROC sizeProc, void *refCon)
{
    auto *rec = static_cast<TW_REC *>(MEM_NEW_PTR(sizeof(TW_REC), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!rec) {
        CP_CORE_ERRORC("[TW] no memory for a text window", -108, "TW_NEW");
        return nullptr;
    }
    // The record must be complete before CP_WIND_NEW_EXT, since _TW_HOOK and the caller's hook
    // already receive messages while the window is being made.
    rec->textWidth = 1000;
    rec->topMargin = 1;
    rec->sizeProc = sizeProc;
    rec->userHook = userHook;
    rec->refCon = refCon;
    GDI_GET_HILITE_COLOR(&rec->hilite);
    sFreedRec = nullptr;
    CPWIND *w = CP_WIND_NEW_EXT(uint32_t(dlogID), viewKind, _TW_HOOK, rec, 0, nullptr, TW_CLASS);
    if (!w) {
        // If the window was made and then refused, CP_WM_KILLED has already freed the record and
        // sFreedRec equals rec; freeing it again would be a double free. If the hook never saw
        // CP_WM_KILLED, the record is still owned here.
        if (sFreedRec != rec) MEM_DISPOSE_PTR(&rec);
        char info[16];
        snprintf(info, sizeof info, "%d", dlogID);
        CP_CORE_ERRORC("[TW] text window not made", -1, info);
        return nullptr;
    }
    rec->vBar = N_SL_INIT(nullptr, w, nullptr, 2, N_SL_K_VSCROLL, 0, 0, _TW_VT_PROC);
    rec->hBar = N_SL_INIT(nullptr, w, nullptr, 3, N_SL_K_HSCROLL, 0, 0, _TW_HT_PROC);
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLEANUP, 0, reinterpret_cast<void *>(_TW_CLEANUP));
    CPELEMENT *text = CP_ELEMENT_FIND_BY_INDEX(w->elements, 1);
    const uint16_t size = ap.fontSize[2] ? ap.fontSize[2] : 12;
    // Needs element 1 of the window resource. The window is passed as callback data, and
    // _TW_FILTER gets the record back from it.
    rec->editor = text ? CP_TEXTED_NEW(w->view, text, rec->textRect, ap.fontName[2], 0, size, MEM_F_ALLOC | MEM_F_CLEAR,
                                       _TW_FILTER, w)
                       : nullptr;
    if (!rec->editor) {
        CP_WIND_KILL(w);   // frees the record
        return nullptr;
    }
    CP_DRAG_ADD_ELEMENT_FLAVOR(w, 1, kText);
    CP_DRAG_ADD_ELEMENT_FLAVOR(w, 1, kStyl);
    TW_UPDATESCROLLS(w);
    text->focusProc = _TW_HILITE_HOOK;
    for (uint16_t i = 2; i <= 3; i++)
        if (CPELEMENT *bar = CP_ELEMENT_FIND_BY_INDEX(w->elements, i)) bar->link = 1;
    return w;
}

void TW_CLEAR(CPWIND *window)
{
    TW_REC *rec = TW_GET_REC(window);
    if (!rec || !rec->editor) return;
    CP_TEXTED_SET_TEXT(rec->editor, nullptr, 0);
    // Cleared after the text is emptied, because a change reported through _TW_FILTER would set
    // the flag again. The file of the document stays as it was.
    setChanged(window, false);
    CP_TEXTED_SET_SCROLL(rec->editor, 0, 0);
    TW_UPDATESCROLLS(window);
}

void TW_ADD_BUF(CPWIND *window, const void *text, uint32_t length)
{
    TW_REC *rec = TW_GET_REC(window);
    if (!rec || !rec->editor || !text) return;
    // The insertion point is the current text length, so the bytes are appended wherever the
    // user's selection is, and the view then jumps to the end.
    CP_TEXTED_SET_INSERT_TEXT(rec->editor, static_cast<const uint8_t *>(text), length,
                              CP_TEXTED_COUNT_TEXT(rec->editor));
    scrollToEnd(window, rec);
}

void TW_ADD_STRING(CPWIND *window, const uint8_t *text)
{
    if (!text) return;
    // Byte 0 is the length: for the bytes 3,'a','b','c' three bytes starting at 'a' are added. One
    // call can therefore add at most 255 characters.
    TW_ADD_BUF(window, text + 1, text[0]);
}

int32_t TW_GET_SELECTION(CPWIND *window, uint32_t *start, uint32_t *end)
{
    TW_REC *rec = TW_GET_REC(window);
    if (!rec || !rec->editor) return 0;
    return CP_TEXTED_GET_SELECTION(rec->editor, start, end);
}

/* ---------------------------------------------------------------- menu commands */

// Applies one part of a style to the front text window's selection.
static void applyStyle(const CP_TEXTED_STYLE &style, uint32_t mask)
{
    // Only the parts named in mask count; the other fields of style may stay zero. As the target
    // is the front window, a command does nothing when another kind of window is in front.
    TW_REC *rec = nullptr;
    CPWIND *w = frontTextWindow(&rec);
    if (!w) return;
    uint32_t start = 0, end = 0;
    CP_TEXTED_GET_SELECTION(rec->editor, &start, &end);
    CP_TEXTED_SET_STYLE(rec->editor, start, end, style, mask);
    TW_UPDATESCROLLS(w);
    if (!rec->readOnly) setChanged(w, true);
}

// A menu of the bar, or a new record of the resource (*owned set).
static CPMENU *menuOf(int16_t id, bool *owned)
{
    *owned = false;
    // The caller must kill a menu returned with *owned set, and must leave one from the menu bar
    // alone.
    if (CPMENU *m = CP_MENU_GET_REF(id)) return m;
    *owned = true;
    return CP_MENU_GET(id, 0);
}

void TW_FONTMENU(int16_t item)
{
    if (!frontTextWindow(nullptr)) return;
    bool owned = false;
    CPMENU *m = menuOf(kFontMenu, &owned);
    if (!m) return;
    CP_TEXTED_STYLE s{};
    // The item's text is itself the font name. It is copied into s before an owned menu is killed,
    // and an item out of range leaves the name empty, so nothing is applied.
    if (item >= 1 && item <= CP_MENU_COUNT_ITEMS(m)) CP_MENU_GET_ITEM_TEXT(m, item, s.fontName);
    if (owned) CP_MENU_KILL(m);
    if (s.fontName[0]) applyStyle(s, CP_TEXTED_S_FONT);
}

void TW_STYLEMENU(int16_t item)
{
    CP_TEXTED_STYLE s{};
    // The menu position selects the face bits: item 3 gives 2 and item 5 gives 8. Numbers outside
    // 1 to 8 give 0, the plain face.
    s.face = item >= 1 && item <= 8 ? kFaces[item] : 0;
    applyStyle(s, CP_TEXTED_S_FACE);
}

// Size dialog: the size shown and, after item 1, the size entered.
static uint32_t _TW_HOOK_SIZE(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *data)
{
    auto *size = static_cast<int16_t *>(data);
    switch (msg) {
    case CP_WM_INIT:
        // An integer field with its label above, limited to 3 to 1024. If it cannot be made the
        // initialisation is refused.
        if (!N_TN_INIT_STR(nullptr, w, 3, 2055, 10, 3, 0x02, nullptr, nullptr, 0, kMinSize, kMaxSize)) return 1;
        CP_ELEMENT_SETVAL_BY_TYPE(w, 3, CP_VT_S16, size);
        CP_WIND_ADD_FOCUS(w, 3);
        return 0;
    case CP_WM_HIT:
        if (index == 1) {
            // The text as typed, also when Return pressed the button and
            // the field kept the focus.
            _N_TN_TEXTTOVAL(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 3)));
            // v starts as the old size, so a failed read leaves the size as it was. The clamp then
            // holds the limits whatever was typed: 2000 gives 1024 and 1 gives 3.
            int16_t v = *size;
            CP_ELEMENT_GETVAL_BY_TYPE(w, 3, CP_VT_S16, &v);
            *size = int16_t(std::clamp<int32_t>(v, kMinSize, kMaxSize));
            CP_DLG_DONE(w, 1);
            return 1;
        }
        if (index == 3) return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
        return 1;
    case CP_WM_CLOSE: return 1;   // only item 1 ends it
    default: return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
    }
}

void TW_SIZEMENU(int16_t item)
{
    TW_REC *rec = nullptr;
    if (!frontTextWindow(&rec)) return;
    uint32_t start = 0;
    CP_TEXTED_GET_SELECTION(rec->editor, &start, nullptr);
    CP_TEXTED_STYLE cur{};
    // The position is passed as a 16-bit signed number. A selection starting at 40000 would turn
    // negative in the cast, so it is held at 32767 and the style is taken from there.
    CP_TEXTED_GET_STYLE(rec->editor, int16_t(std::min<uint32_t>(start, 0x7FFF)), &cur);
    CP_TEXTED_STYLE s{};
    s.size = cur.size;
    if (item >= 1 && item <= 9) {
        s.size = kSizes[item];
    } else if (item == 10) {
        int16_t size = int16_t(cur.size);
        // A dialog that ends with 0 leaves the selection's style and the changed flag untouched.
        if (!CP_DLG_DO(kSizeDialog, 16, _TW_HOOK_SIZE, &size)) return;
        s.size = uint16_t(size);
    } else if (item == 12) {
        // One point smaller or larger, stopping at the limits: at size 3 this item gives 3 again,
        // and at 1024 the next one gives 1024.
        s.size = uint16_t(std::max<int32_t>(cur.size - 1, kMinSize));
    } else if (item == 13) {
        s.size = uint16_t(std::min<int32_t>(cur.size + 1, kMaxSize));
    }
    applyStyle(s, CP_TEXTED_S_SIZE);
}

void TW_FILEMENU(int16_t item)
{
    TW_REC *rec = nullptr;
    if (CPWIND *w = frontTextWindow(&rec)) fileCommand(w, rec, item);
}

// The Edit menu's items (the application's layout: 1 undo, 4 cut, 5 copy,
// 6 paste, 8 clear, 10 select all) and the checks of the Style, Size and
// Font menus for the selection's first character.
void _TW_ADJUST_MENUS(void)
{
    TW_REC *rec = nullptr;
    if (!frontTextWindow(&rec)) return;
    // Tells whether anything is selected. Cut and clear need that and a writable text, while copy
    // needs only the selection, so it also works in read-only windows.
    const bool sel = CP_TEXTED_GET_SELECTION(rec->editor, nullptr, nullptr) != 0;
    if (CPMENU *edit = CP_MENU_GET_REF(kEditMenu)) {
        // No undo history here: Undo and Redo alike are dimmed. Paste wants
        // text on the clipboard and a text that takes it, Select All a text.
        CP_MENU_SET_ITEM_ENABLE(edit, 1, 0);
        CP_MENU_SET_ITEM_ENABLE(edit, 2, 0);
        CP_MENU_SET_ITEM_ENABLE(edit, 6, !rec->readOnly && CP_CLIP_HAS_FLAVOR(kText));
        CP_MENU_SET_ITEM_ENABLE(edit, 10, CP_TEXTED_COUNT_TEXT(rec->editor) > 0);
        for (int32_t item : {4, 8}) CP_MENU_SET_ITEM_ENABLE(edit, item, sel && !rec->readOnly ? 1 : 0);
        CP_MENU_SET_ITEM_ENABLE(edit, 5, sel ? 1 : 0);
    }
    uint32_t start = 0;
    CP_TEXTED_GET_SELECTION(rec->editor, &start, nullptr);
    const TE_STYLE st = TE_GET_STYLE(rec->editor->te, int32_t(start), nullptr, nullptr);
    // The whole face must match one item. Face 3, which is 1 and 2 together, equals no entry of
    // kFaces, so no item is checked; face 0 checks item 1.
    if (CPMENU *style = CP_MENU_GET_REF(kStyleMenu))
        for (int32_t i = 1; i <= 8; i++) CP_MENU_SET_ITEM_CHECK(style, uint32_t(i), (st.face & 0xFF) == kFaces[i]);
    if (CPMENU *size = CP_MENU_GET_REF(kSizeMenu))
        for (int32_t i = 1; i <= 9; i++) CP_MENU_SET_ITEM_CHECK(size, uint32_t(i), st.size == kSizes[i]);
    if (CPMENU *font = CP_MENU_GET_REF(kFontMenu)) {
        // The style holds a font number but the menu holds names, so the number is looked up in
        // the font table first. If it is not found, f stays null and every item is unchecked.
        const CPFONT *f = nullptr;
        for (uint32_t i = 0; i < gFONT_COUNT && !f; i++)
            if (gFONTS[i].number == st.font) f = &gFONTS[i];
        for (int32_t i = 1, n = CP_MENU_COUNT_ITEMS(font); i <= n; i++) {
            uint8_t name[256];
            CP_MENU_GET_ITEM_TEXT(font, i, name);
            CP_MENU_SET_ITEM_CHECK(font, uint32_t(i), f && STR_COMPARE(name, f->name) == 0);
        }
    }
}

/* ---------------------------------------------------------------- modal editor, about box */

// A push button of the given title string above the text.
static int16_t addButton(CPWIND *w, int16_t list, int16_t index, int16_t left, int16_t right)
{
    // Positions are taken from textRect, so the layout must have run with the final topMargin.
    // With topMargin 23 textRect starts at 5,27, and the values -3 and 72 put the button at 2,2 to
    // 77,22. Returns 0 if no element could be added.
    TW_REC *rec = TW_GET_REC(w);
    uint8_t title[256];
    GET_IND_STRING(title, list, index);
    CP_RECT r{};
    DRW_SETRECT(&r, int16_t(rec->textRect.left + left), int16_t(rec->textRect.top - 25),
                int16_t(rec->textRect.left + right), int16_t(rec->textRect.top - 5));
    CPELEMENT *e = CP_ELEMENT_ADD(w, CP_ELEMENT_T_BUTTON, 0, &r, 0, title, nullptr);
    return e ? int16_t(e->index) : 0;
}

// Needed after topMargin has been changed by hand: it lays the window out again at its present
// size and gives the view the size that the limits allow.
static void applySize(CPWIND *w)
{
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(w->view, &width, &height);
    if (_TW_CLEANUP(w, &width, &height)) CP_VIEW_SET_SIZE(w->view, int16_t(width), int16_t(height), 0);
}

int32_t TW_DO_MODALTEXTEDIT_EXTENDED(uint8_t **text, uint32_t *length, uint32_t *selStart, uint32_t *selEnd,
                                     int32_t readOnly, int32_t withButtons, int32_t resizable,
                                     const uint8_t *title)
{
    CPWIND *w = TW_NEW(kModalDialog, kModalKind, nullptr, nullptr, nullptr);
    if (!w) return 0;
    TW_REC *rec = TW_GET_REC(w);
    if (withButtons) rec->topMargin = 23;
    // Comes after the margin and before the buttons, which are placed by the textRect it computes.
    applySize(w);
    rec->readOnly = readOnly ? 1 : 0;
    if (withButtons) {
        rec->okButton = addButton(w, 2055, 1, -3, 72);
        rec->printButton = addButton(w, 2055, 2, 77, 152);
        rec->saveButton = addButton(w, 2055, 3, 157, 232);
    }
    if (title && title[0]) CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, const_cast<uint8_t *>(title));
    // The stated length is held to the real size of the block, so nothing behind the block is
    // read. readOnly is already set but does not stop this call.
    if (text && *text && length) TW_ADD_BUF(w, *text, std::min(*length, MEM_GET_SIZE_PTR(*text)));
    if (selStart && selEnd) CP_TEXTED_SET_SELECTION(rec->editor, *selStart, *selEnd);
    CP_DLG_HANDLE(w);
    const int32_t result = CP_WIND_EXISTS(w) ? CP_DLG_GETRESULT() : 0;
    // The dialog may have ended with the window killed and the record freed, so the old pointer is
    // dropped and fetched again.
    rec = TW_GET_REC(w);
    if (result && rec && rec->editor) {
        if (selStart && selEnd) CP_TEXTED_GET_SELECTION(rec->editor, selStart, selEnd);
        if (!rec->readOnly && text && length) {
            // Example with a block of 10 bytes and a text of 25: if the block can grow, all 25
            // bytes come back; if it cannot, the first 10 do. A text of 4 in a fixed block sets
            // *length to 4 and leaves the block at 10 bytes.
            uint32_t n = CP_TEXTED_COUNT_TEXT(rec->editor);
            const uint32_t have = *text ? MEM_GET_SIZE_PTR(*text) : 0;
            // A block that cannot be resized keeps its length: the text is cut.
            if (!resizable || (n != have && !MEM_SET_SIZE_PTR(text, n))) n = std::min(n, have);
            if (*text && n) CP_TEXTED_GET_TEXT(rec->editor, *text, n, 0);
            *length = n;
        }
    }
    if (CP_WIND_EXISTS(w)) CP_WIND_KILL(w);
    return result;
}

void TW_SHOW_HANDY_ABOUT(int16_t pictID, int16_t textID, const uint8_t *title)
{
    uint32_t textSize = 0;
    const auto *bytes = static_cast<const uint8_t *>(CP_RES_GET_BYTES(kText, textID, &textSize));
    if (!bytes) {   // no about text: the application's own About window
        _CP_CORE_DISPATCH_ABOUTBOX();
        return;
    }
    CPWIND *w = TW_NEW(kModalDialog, kModalKind, nullptr, nullptr, nullptr);
    if (!w) return;
    TW_REC *rec = TW_GET_REC(w);
    rec->topMargin = 25;
    rec->readOnly = 1;
    if (CP_PICTURE *pic = pictID ? GETPICTURE(pictID) : nullptr) {
        uint16_t width = 0, height = 0;
        CP_VIEW_GET_SIZE(w->view, &width, &height);
        CP_VIEW_SET_SIZE(w->view, int16_t(std::max(300, pic->width + 4)), int16_t(height), 0);
        // Makes room for the picture and the button row: a picture 100 high gives topMargin 126,
        // so textRect starts at 130 and the buttons lie from 105 to 125, below a picture ending at
        // 102.
        if (pic->height + 26 > rec->topMargin) rec->topMargin = int16_t(pic->height + 26);
        CP_RECT r = pic->frame;
        DRW_OFFSETRECT(&r, 2, 2);
        if (CPELEMENT *e = CP_ELEMENT_ADD(w, CP_ELEMENT_T_PICTURE, 0, &r, uint32_t(uint16_t(pictID)), nullptr, nullptr))
            CPGUI_PIC_SET(e, pictID);
        // The element was given the resource ID and a copied rectangle, so this picture served
        // only for measuring.
        DISPOSEPICTURE(pic);
    }
    applySize(w);
    if (title) CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, const_cast<uint8_t *>(title));
    CP_VIEW_CENTRE(w->view);
    rec->okButton = addButton(w, 2055, 7, -3, 32);
    rec->printButton = addButton(w, 2055, 8, 37, 72);
    rec->saveButton = addButton(w, 2055, 9, 77, 112);
    // One button answers for both default and cancel, as this window has nothing to decide.
    if (CPELEMENT *ok = CP_ELEMENT_FIND_BY_INDEX(w->elements, uint32_t(rec->okButton)))
        ok->flags |= CP_ELEMENT_F_DEFAULT | CP_ELEMENT_F_CANCEL;
    uint32_t stylSize = 0;
    const auto *styl = static_cast<const uint8_t *>(CP_RES_GET_BYTES(kStyl, textID, &stylSize));
    // With a 'styl' resource of the same ID the text goes straight into the text engine together
    // with its styles. That bypasses the editor layer, so the drawing is asked for explicitly;
    // plain text takes the usual TW_ADD_BUF.
    if (styl) {
        TE_REC *te = rec->editor->te;
        const int32_t n = int32_t(std::min<uint32_t>(textSize, uint32_t(TE_MAX_TEXT)));
        if (TE_LENGTH(te) > 30000) {
            TE_SET_SELECT(te, 0, n);
            TE_DELETE(te);
        }
        TE_SET_SELECT(te, TE_LENGTH(te), TE_LENGTH(te));
        TE_STYLE_INSERT(te, bytes, n, styl, stylSize);
        CP_TEXTED_DRAW(rec->editor);
    } else {
        TW_ADD_BUF(w, bytes, textSize);
    }
    // The first call sets the ranges for the new text. The view then goes back to the top, since
    // TW_ADD_BUF leaves it at the end, and the second call moves the bars there as well.
    TW_UPDATESCROLLS(w);
    CP_TEXTED_SET_SCROLL(rec->editor, 0, 0);
    TW_UPDATESCROLLS(w);
    // Its size and place are the ones just given, not a remembered window's.
    w->flags &= ~CP_WIND_F_NOTSHOWN;
    CP_DLG_HANDLE(w);
    if (CP_WIND_EXISTS(w)) CP_WIND_KILL(w);
}

/* ---------------------------------------------------------------- registration */

void TW_TEXT_MENUS(uint32_t menu, uint32_t item)
{
    // Menus other than these three are ignored here. The commands find the front text window
    // themselves, so no window is passed on.
    switch (menu) {
    case kStyleMenu: TW_STYLEMENU(int16_t(item)); break;
    case kSizeMenu: TW_SIZEMENU(int16_t(item)); break;
    case kFontMenu: TW_FONTMENU(int16_t(item)); break;
    default: break;
    }
}

