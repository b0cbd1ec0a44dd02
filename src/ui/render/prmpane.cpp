/*
 * prmpane.cpp -- the render manager's monitor pane. See prmpane.h.
 *
 * A machine row's user word is its index in the engine's machine list, a
 * job row's the job's id; the trees are filled again on each notice.
 */
#include "ui/render/prmpane.h"

#include <vector>

#include "controls/treeview.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/hooks.h"
#include "draw/draw.h"
#include "gui/element.h"
#include "gui/pane.h"
#include "gui/wind.h"
#include "render/prmeng.h"
#include "render/prmgen.h"
#include "render/prmrfu.h"
#include "render/prxitems.h"
#include "ui/app/applmon.h"
#include "ui/render/prmsetup.h"
#include "ui/render/uirender.h"

namespace {

// Shows the render engine's machines, proxy generations and jobs as three trees in one monitor
// pane. _KELDPRM_MONITOR_HOOK sets the trees up on CP_WM_INIT and drops them on CP_WM_KILLBEGIN;
// in between, sPane holds the window and its trees. fill gives each row just a number, and the
// tree procs look the object up by it whenever a text or icon is wanted, so a row whose object is
// gone draws no text. The engine reaches the pane through the pointers set in
// KELD_UI_RENDER_REGISTER.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint16_t kIndent = 16, kMachineRow = 16, kRow = 18;
constexpr int32_t kOpenAnswer = 2;
constexpr int16_t kMachineIcon = 3308, kChunkIcon = 3311, kGenerationIcon = 3312;
constexpr uint32_t kMachineFlags = 801, kGenerationFlags = 805, kJobFlags = 869;
constexpr int16_t kGap = 10;

// There is one such state for the whole program, so one window at a time owns the trees. A tree is
// null while the pane is closed and also when N_TV_NEW failed, which is why fill and open test
// each tree before using it.
struct Pane {
    CPWIND *window = nullptr;
    N_TV *machines = nullptr, *generations = nullptr, *jobs = nullptr;
    uint16_t machineIcon = 0, chunkIcon = 0, generationIcon = 0, jobIcon = 0;
};
Pane sPane;

std::string text(const uint8_t *p) { return STR_TEXT(p); }

// The index is checked against the list as it is now, since a row may outlive its machine or the
// engine. With 3 machines, index 2 is the last one found and 3 gives null.
const KELDPRM_MACHINE *machineAt(uint32_t i)
{
    return gKELDPRM_ENG && i < gKELDPRM_ENG->machines.size() ? gKELDPRM_ENG->machines[i] : nullptr;
}

std::string machineText(uint32_t i)
{
    const KELDPRM_MACHINE *m = machineAt(i);
    if (!m) return {};
    uint8_t t[256];
    KELDPRM_MACHINE_ROW_TEXT(m, t);
    return text(t);
}

std::string jobText(uint32_t id)
{
    const KELDPRM_QUEUED_JOB *j = _KELDPRM_FIND_RENDER_JOB(id);
    if (!j) return {};
    uint8_t t[256];
    KELDPRM_JOB_ROW_TEXT(j, t);
    return text(t);
}

// The shared answers of the three tree procs. With known false no text is drawn and no icon is
// given. gdi and out are the raw words a and c of the tree's call, and each is read as a pointer
// only under the code that carries it.
int32_t rowAnswer(int32_t code, const std::string &line, bool known, uint16_t icon, uintptr_t gdi, uintptr_t out)
{
    switch (code) {
    case N_TV_C_TEXT: {
        if (!known) return 0;
        uint8_t p[256];
        // DRW_STRING takes a string with a length byte in front, so the line is cut to the 255
        // characters such a byte can count.
        STR_C2P_MAX(line.c_str(), p, 255);
        DRW_STRING(reinterpret_cast<CPGDI *>(gdi), p);
        return 0;
    }
    case N_TV_C_ICON:
        if (!known) return 0;
        *reinterpret_cast<uint16_t *>(out) = icon;
        return 1;
    case N_TV_C_OPEN: return kOpenAnswer;
    default: return 1;
    }
}

int32_t machineProc(N_TV *, int32_t code, N_TV_ITEM *item, uint32_t userWord, uintptr_t a, uintptr_t, uintptr_t c,
                    uint32_t)
{
    if (code == N_TV_C_REMOVE) return 0;   // machines are not removed here
    const bool known = item && machineAt(userWord);
    // The text is built for N_TV_C_TEXT alone; the other codes do not use it and get an empty
    // string.
    return rowAnswer(code, known && code == N_TV_C_TEXT ? machineText(userWord) : std::string(), known,
                     sPane.machineIcon, a, c);
}

// Searching by id on each request means no row has to keep a pointer to a generation that may have
// ended.
KELD_PRM_GENPROXY *generationOf(uint32_t id)
{
    for (KELD_PRM_GENPROXY *g : KELDPRM_GENERATIONS())
        if (g->id == id) return g;
    return nullptr;
}

std::string item(int16_t n)
{
    uint8_t t[256];
    GET_IND_STRING(t, KELD_PRM_TEXT_LIST, n);
    return text(t);
}

// "Growing" or "Proxy", the clip's name (its id while the name is not
// read), the count of source tracks and "tracks".
std::string generationText(uint32_t id)
{
    const KELD_PRM_GENPROXY *g = generationOf(id);
    if (!g) return {};
    // A growing clip 512 whose name is not read yet, with 3 components, reads "Growing: 512 3
    // tracks".
    return item(g->growing ? KELDPRM_TEXT_GROWING : KELDPRM_TEXT_PROXY) + ": " +
           (g->clipName[0] ? text(g->clipName) : std::to_string(g->clip)) + " " + std::to_string(g->components.size()) +
           " " + item(KELDPRM_TEXT_TRACKS);
}

// A chunk row's chunk: its user word the chunk's number, its parent the generation's row.
const KELDPRM_CHUNK *chunkOf(const N_TV_ITEM *row, const KELD_PRM_GENPROXY **owner)
{
    if (!row || row->kind != KELDPRM_CHUNK_ROW_KIND || !row->parent) return nullptr;
    const KELD_PRM_GENPROXY *g = generationOf(row->parent->userWord);
    if (!g) return nullptr;
    // The number is searched only within the generation that the parent row names. The component
    // test lets chunkText index g->components without a check of its own, and *owner is set only
    // when a chunk is found.
    for (const KELDPRM_CHUNK &c : g->chunks)
        if (c.number == row->userWord && c.component < g->components.size()) {
            *owner = g;
            return &c;
        }
    return nullptr;
}

// Call this only with a chunk and owner from chunkOf, which has checked c.component. A component
// marked as both audio and video shows [A], because audio is tested first.
std::string chunkText(const KELD_PRM_GENPROXY *g, const KELDPRM_CHUNK &c)
{
    const KELDPRM_COMPONENT &k = g->components[c.component];
    std::string s = item(c.external ? KELDPRM_TEXT_TRANSCODER : KELDPRM_TEXT_CHUNK) + ": " + text(c.file.name) +
                    (k.audio ? " [A]" : k.video ? " [V]" : " [?]");
    // Failure shows only on a chunk that is done. The running text has its own test and does not
    // depend on this one.
    if (c.done) s += item(c.failed ? KELDPRM_TEXT_CHUNK_FAILED : KELDPRM_TEXT_CHUNK_DONE);
    if (c.inProgress) s += item(KELDPRM_TEXT_CHUNK_RUNNING);
    return s;
}

// Removing a generation's row cancels it; a chunk's row is not removed.
int32_t generationProc(N_TV *, int32_t code, N_TV_ITEM *item, uint32_t userWord, uintptr_t a, uintptr_t,
                       uintptr_t c, uint32_t)
{
    // Chunk rows are handled first because their user word is a chunk number. Read as a generation
    // id, it could match some other generation, and removing the chunk's row would then cancel
    // that generation.
    if (item && item->kind == KELDPRM_CHUNK_ROW_KIND) {
        if (code == N_TV_C_REMOVE) return 0;
        const KELD_PRM_GENPROXY *g = nullptr;
        const KELDPRM_CHUNK *chunk = chunkOf(item, &g);
        return rowAnswer(code, chunk && code == N_TV_C_TEXT ? chunkText(g, *chunk) : std::string(), chunk != nullptr,
                         sPane.chunkIcon, a, c);
    }
    KELD_PRM_GENPROXY *g = item ? generationOf(userWord) : nullptr;
    if (code == N_TV_C_REMOVE) {
        if (g) _KELDPRM_GENPROXY_END(g, 1);
        return 0;
    }
    return rowAnswer(code, g && code == N_TV_C_TEXT ? generationText(userWord) : std::string(), g != nullptr,
                     sPane.generationIcon, a, c);
}

int32_t jobProc(N_TV *, int32_t code, N_TV_ITEM *item, uint32_t userWord, uintptr_t a, uintptr_t, uintptr_t c,
                uint32_t)
{
    // Removal is passed on by job id without looking the job up here; a call without an item
    // deletes nothing.
    if (code == N_TV_C_REMOVE) {
        if (item) KELDPRM_MONITOR_DELETE_JOB(userWord);
        return 0;
    }
    const bool known = item && _KELDPRM_FIND_RENDER_JOB(userWord);
    return rowAnswer(code, known && code == N_TV_C_TEXT ? jobText(userWord) : std::string(), known, sPane.jobIcon,
                     a, c);
}

// Refills only the trees whose bits are set in lists. Without an engine the machine and job trees
// are emptied and stay empty. Each tree is built and drawn once, after its last row is in.
void fill(uint32_t lists)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    if ((lists & KELDPRM_LIST_MACHINES) && sPane.machines) {
        N_TV_DELETE_ALL(sPane.machines, 0);
        // A machine's user word is its index, so after a change in the machine list an old row
        // would show whichever machine now has that index. The tree must therefore be filled again
        // after such a change.
        if (e)
            for (uint32_t i = 0; i < e->machines.size(); i++) N_TV_ADD_ITEM(sPane.machines, nullptr, i, 0, T("rfu "));
        N_TV_BUILD_ARRAY(sPane.machines);
        N_TV_DRAW(sPane.machines);
    }
    if ((lists & KELDPRM_LIST_JOBS) && sPane.jobs) {
        N_TV_DELETE_ALL(sPane.jobs, 0);
        if (e)
            for (const KELDPRM_QUEUED_JOB *j : e->jobs) N_TV_ADD_ITEM(sPane.jobs, nullptr, j->jobId, 0, T("rend"));
        N_TV_BUILD_ARRAY(sPane.jobs);
        N_TV_DRAW(sPane.jobs);
    }
    if ((lists & KELDPRM_LIST_GENERATIONS) && sPane.generations) {
        N_TV_DELETE_ALL(sPane.generations, 0);
        for (const KELD_PRM_GENPROXY *g : KELDPRM_GENERATIONS()) {
            // The returned row becomes the parent of the chunk rows. If it is null the chunks are
            // left out, since a null parent is what the generations' own rows are added with.
            N_TV_ITEM *row = N_TV_ADD_ITEM(sPane.generations, nullptr, g->id, 0, KELDPRM_GEN_ROW_KIND);
            // A recording's chunks get their rows once it stopped growing.
            if (row && !g->growing)
                for (const KELDPRM_CHUNK &c : g->chunks)
                    N_TV_ADD_ITEM(sPane.generations, row, c.number, 0, KELDPRM_CHUNK_ROW_KIND);
        }
        N_TV_BUILD_ARRAY(sPane.generations);
        N_TV_DRAW(sPane.generations);
    }
}

void place(CPWIND *w, uint16_t element, CP_RECT r)
{
    if (CPELEMENT *el = CP_ELEMENT_FIND_BY_INDEX(w->elements, element)) _CP_WIND_PLACE_ELEMENT(w, el, r);
}

// The machines upper left (a fifth of the height), the generations below
// them, the jobs in the right half.
void layout(CPWIND *w)
{
    // Without a rectangle for the window nothing is moved, and the elements stay where they were.
    CP_RECT area{};
    if (!CP_WIND_GET_PROPERTY(w, CP_WIND_P_RECT, &area)) return;
    const int16_t width = int16_t(area.right - area.left), height = int16_t(area.bottom - area.top);
    // In a pane 800 wide and 600 high, half is 390 and fifth is 120. The machines then span 10 to
    // 400 across and 10 to 130 down, the generations start at 140, and the jobs span 410 to 790
    // across. The rectangles are written in the order top, left, bottom, right.
    const int16_t half = int16_t(width / 2 - kGap), fifth = int16_t(height / 5);
    // The button is moved but keeps its size, so its old rectangle is read first. If the element
    // is missing the size stays 0. With height 600 and a button 20 high, the generations end at
    // 560 and the button spans 570 to 590.
    CP_RECT button{};
    if (CPELEMENT *b = CP_ELEMENT_FIND_BY_INDEX(w->elements, KELDPRM_PANE_RELOAD)) button = b->rect;
    const int16_t buttonHeight = int16_t(button.bottom - button.top);
    place(w, KELDPRM_PANE_MACHINES, CP_RECT{kGap, kGap, int16_t(kGap + fifth), int16_t(kGap + half)});
    place(w, KELDPRM_PANE_GENERATIONS,
          CP_RECT{int16_t(2 * kGap + fifth), kGap, int16_t(height - 2 * kGap - buttonHeight), int16_t(kGap + half)});
    place(w, KELDPRM_PANE_RELOAD,
          CP_RECT{int16_t(height - kGap - buttonHeight), kGap, int16_t(height - kGap),
                  int16_t(kGap + button.right - button.left)});
    place(w, KELDPRM_PANE_JOBS, CP_RECT{kGap, int16_t(2 * kGap + half), int16_t(height - kGap), int16_t(width - kGap)});
}

N_TV *tree(CPWIND *w, uint16_t element, int16_t title, uint16_t row, N_TV_PROC proc, uint32_t flags)
{
    uint8_t t[256];
    GET_IND_STRING(t, KELD_PRM_TEXT_LIST, title);
    N_TV *tv = N_TV_NEW(w, element, t, kIndent, row, proc, flags, 0);
    // A failure is reported and null returned, so the pane still opens with the trees that could
    // be made.
    if (!tv) CP_CORE_ERRORC("[PROX] A list of the render manager's pane cannot be made", -1, "mprm");
    return tv;
}

// The loop goes over the addresses of the fields so that each one is set to null after its tree is
// killed. A later redraw notice then finds no tree in fill, and a second call does nothing.
void kill(void)
{
    for (N_TV **t : {&sPane.machines, &sPane.generations, &sPane.jobs}) {
        if (*t) N_TV_KILL(*t);
        *t = nullptr;
    }
    sPane.window = nullptr;
}

void open(CPWIND *w)
{
    // A pane opening in another window takes over, so the trees of the former window are killed
    // before their pointers are overwritten.
    if (sPane.window && sPane.window != w) kill();
    sPane.window = w;
    sPane.machines = tree(w, KELDPRM_PANE_MACHINES, KELDPRM_TEXT_MACHINES, kMachineRow, machineProc, kMachineFlags);
    sPane.generations =
        tree(w, KELDPRM_PANE_GENERATIONS, KELDPRM_TEXT_GENERATIONS, kRow, generationProc, kGenerationFlags);
    sPane.jobs = tree(w, KELDPRM_PANE_JOBS, KELDPRM_TEXT_JOBS, kRow, jobProc, kJobFlags);
    // The icon numbers are fetched before fill draws the rows, because rowAnswer hands them out on
    // request. The layout is also done before that, so the first drawing uses the final
    // rectangles.
    if (sPane.machines) N_TV_ADD_ICON(sPane.machines, kMachineIcon, 16, 16, &sPane.machineIcon);
    if (sPane.generations) {
        N_TV_ADD_ICON(sPane.generations, kChunkIcon, 16, 16, &sPane.chunkIcon);
        N_TV_ADD_ICON(sPane.generations, kGenerationIcon, 16, 16, &sPane.generationIcon);
    }
    // The jobs use the same picture as the generations but keep a number of their own, as icons
    // are added to each tree separately.
    if (sPane.jobs) N_TV_ADD_ICON(sPane.jobs, kGenerationIcon, 16, 16, &sPane.jobIcon);
    layout(w);
    fill(KELDPRM_LIST_MACHINES | KELDPRM_LIST_GENERATIONS | KELDPRM_LIST_JOBS);
}

}  // namespace

uint32_t _KELDPRM_MONITOR_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    switch (msg) {
    case CP_WM_INIT:
        // A window without the jobs element never becomes the owner in sPane, so its size and kill
        // messages get the standard handling alone.
        if (CP_ELEMENT_FIND_BY_INDEX(w->elements, KELDPRM_PANE_JOBS)) open(w);
        break;
    case CP_WM_SIZE:
        if (sPane.window == w) layout(w);
        break;
    case CP_WM_HIT:
        if (index == KELDPRM_PANE_RELOAD) {
            KELDPRM_MONITOR_RELOAD();
            return 1;
        }
        break;
    case CP_WM_KILLBEGIN:
        // Only the owning window may drop the trees; another window closing must leave them in
        // place.
        if (sPane.window == w) kill();
        break;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

void KELDPRM_PANE_ADD(KELDPRM_ENGINE *)
{
    uint8_t title[256];
    GET_IND_STRING(title, KELD_PRM_TEXT_LIST, KELDPRM_TEXT_PANE_TITLE);
    if (!KELD_APPL_ADD_MONITOR_PANE(title, KELDPRM_PANE_ID, KELDPRM_PANE_DITL, _KELDPRM_MONITOR_HOOK, nullptr))
        CP_CORE_ERRORC("[PROX] The render manager's pane cannot be added", -1, "mprm");
}

void KELDPRM_PANE_REMOVE(KELDPRM_ENGINE *)
{
    // The tab goes dim and its window stays: it shows nothing more.
    for (N_TV *t : {sPane.machines, sPane.generations, sPane.jobs})
        if (t) N_TV_DELETE_ALL(t, 1);
    KELD_APPL_REM_MONITOR_PANE(KELDPRM_PANE_ID);
}

// fill reads the engine from gKELDPRM_ENG, not from the argument.
void KELDPRM_PANE_REDRAW(KELDPRM_ENGINE *, uint32_t lists) { fill(lists); }

N_TV *_KELDPRM_MONITOR_TREE(uint16_t element)
{
    switch (element) {
    case KELDPRM_PANE_MACHINES: return sPane.machines;
    case KELDPRM_PANE_GENERATIONS: return sPane.generations;
    case KELDPRM_PANE_JOBS: return sPane.jobs;
    default: return nullptr;
    }
}

std::string _KELDPRM_MONITOR_ITEM_TEXT(N_TV *t, uint32_t userWord)
{
    // The null test comes first because a null t would otherwise equal the null tree of a closed
    // pane. In the generation tree the word is taken as a generation's id; a chunk's row needs the
    // function below, which gets the row and through it the parent.
    if (t && t == sPane.machines) return machineText(userWord);
    if (t && t == sPane.jobs) return jobText(userWord);
    if (t && t == sPane.generations) return generationText(userWord);
    return {};
}

std::string _KELDPRM_MONITOR_GENERATION_ROW_TEXT(const N_TV_ITEM *row)
{
    const KELD_PRM_GENPROXY *g = nullptr;
    // chunkOf gives null for a null row and for one of another kind. A chunk row whose chunk is
    // gone fails the kind test below and gets an empty text.
    if (const KELDPRM_CHUNK *c = chunkOf(row, &g)) return chunkText(g, *c);
    return row && row->kind == KELDPRM_GEN_ROW_KIND ? generationText(row->userWord) : std::string();
}

// This stores pointers and installs the base's hooks; the pane itself is added when paneAdd is
// called.
void KELD_UI_RENDER_REGISTER(void)
{
    gKELDPRM_UI.paneAdd = KELDPRM_PANE_ADD;
    gKELDPRM_UI.paneRemove = KELDPRM_PANE_REMOVE;
    gKELDPRM_UI.listsRedraw = KELDPRM_PANE_REDRAW;
    gKELDPRM_PARTS.setupEdit = _KELDPRM_PXYT_EDIT_HOOK;
    // A workstation without the render engine shows the render base's tables
    // through the server: its record views need the base's hooks too (the
    // proxy format's settings as a text and its dialog, a machine's kinds).
    KELDPRM_DB_INSTALL_HOOKS();
    gKELD_PROXY_WINDOW_GDI = [](void *window) { return CP_WIND_GET_GDI(static_cast<CPWIND *>(window)); };
}
