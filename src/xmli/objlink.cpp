/*
 * objlink.cpp -- the object-service engine's link requests (see objlink.h).
 *
 * Invariant: after a link or unlink the project's items hold the orders
 * 1 .. n with none taken twice (items written before by others are put in
 * line by the next change).
 */
#include "xmli/objlink.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "content/comrows.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "engine/comprojsrv.h"
#include "xmli/objjob.h"
#include "xmli/objsrv.h"

namespace {

constexpr const char *kLocation = "KELD PREM LINK";
enum : uint32_t { tPBIN = CP_FOURCC("PBIN"), tPRIT = CP_FOURCC("PRIT") };
enum : uint32_t {
    fName = KELD_COM_F_NAME, fFlag = CP_FOURCC("FLAG"), fType = CP_FOURCC("TYPE"), fData = CP_FOURCC("DATA"),
    fPbin = CP_FOURCC("PBIN"), fProj = CP_FOURCC("PROJ"), fClip = CP_FOURCC("CLIP"), fOrder = CP_FOURCC("IDXx"),
    fId = CP_FOURCC("ID  "), fFlav = CP_FOURCC("FLAV"),
};
// The length byte stands in a literal of its own because a hex escape takes in every hex digit
// after it, and the C of "Clips" is one. The array has 7 bytes with the terminator; 6 are stored.
const uint8_t kClipBinName[] = "\x05" "Clips";

void note(const char *what, uint32_t id)
{
    char info[16];
    snprintf(info, sizeof info, "%08X", id);
    CP_CORE_MESSAGEC(what, 0, info, kLocation, 0, CP_MSG_LEVEL_MESSAGE);
}

// The project's clip bin, made under its root bin when it has none; 0 failed.
uint32_t clipBin(uint32_t project)
{
    KELD_PREM_ROWS b(tPBIN);
    if (!b.c || !KELDCOM_ROWS_WHERE(b.c, fProj, project)) return 0;
    uint32_t root = 0;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(b.c, 0); i++) {
        // The first bin with the clip-bin flag ends the search. Until then the first bin without a
        // parent is remembered as the root, under which a new clip bin is placed.
        if (KELDCOM_ROWS_WORD(b.c, 0, fFlag, i) & KELD_PREM_CLIP_BIN_FLAG) return NTM_CURS_RECORD_GET_ID(b.c, 0, i);
        if (!KELDCOM_ROWS_WORD(b.c, 0, fPbin, i) && !root) root = NTM_CURS_RECORD_GET_ID(b.c, 0, i);
    }
    NTM_CURS_DATA_DISPOSE(b.c, 1);
    if (!NTM_CURS_SELECTION_CREATE(b.c, 1, 1)) return 0;
    NTM_CURS_FIELD_SET_EXTENDED(b.c, 1, fName, 0, kClipBinName, sizeof kClipBinName - 1, NTM_CURS_SET_QUIET);
    NTM_CURS_FIELD_SET_BY_VAL(b.c, 1, fFlag, 0, KELD_PREM_CLIP_BIN_FLAG);
    NTM_CURS_FIELD_SET_BY_VAL(b.c, 1, fType, 0, KELD_PREM_BIN_CLIPS);
    const std::vector<uint8_t> d = KELD_PREM_BIN_SETTINGS(KELD_PREM_BIN_CLIPS, 0, 0);
    NTM_CURS_FIELD_SET_EXTENDED(b.c, 1, fData, 0, d.data(), uint32_t(d.size()), NTM_CURS_SET_QUIET);
    NTM_CURS_FIELD_SET_BY_VAL(b.c, 1, fPbin, 0, root);
    NTM_CURS_FIELD_SET_BY_VAL(b.c, 1, fProj, 0, project);
    // Read before the insert; it is returned only if the insert succeeds.
    const uint32_t id = NTM_CURS_RECORD_GET_ID(b.c, 1, 0);
    return NTM_CURS_SELECTION_INSERT(b.c, 1) == 1 ? id : 0;
}

// The project's items renumbered 1, 2, 3 ... in their order, the order
// `keep` left to the row `kept`; only changed rows are written.
bool renumber(NTM_CURS *c, uint32_t project, uint32_t kept, uint32_t keep)
{
    // The rows are queried again because the caller has just inserted or deleted some, and the
    // earlier result does not show that.
    NTM_CURS_DATA_DISPOSE(c, 0);
    if (!KELDCOM_ROWS_WHERE(c, fProj, project)) return false;
    struct Row {
        uint32_t index, order;
    };
    std::vector<Row> rows;
    // The kept row stays out of the sorting; its number is left free in the loop below.
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
        if (NTM_CURS_RECORD_GET_ID(c, 0, i) != kept) rows.push_back({i, KELDCOM_ROWS_WORD(c, 0, fOrder, i)});
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.order < b.order; });
    NTM_CURS_DATA_DISPOSE(c, 1);
    std::vector<uint32_t> orders;
    uint32_t next = 1;
    for (const Row &r : rows) {
        // Leaves the gap for the kept row. A clip linked at 2 among items 1, 2, 3 keeps 2, and the
        // others become 1, 3, 4, so two rows are written. An unlink passes 0, which next never
        // equals, so no gap is left.
        if (next == keep) next++;
        if (r.order != next) {
            NTM_CURS_RECORD_TO_SELECTION(c, c, r.index, 0);
            // Pushed in step with the rows added to the selection, so orders[i] belongs to
            // selection row i in the loop that sets the fields.
            orders.push_back(next);
        }
        next++;
    }
    for (uint32_t i = 0; i < orders.size(); i++) NTM_CURS_FIELD_SET_BY_VAL(c, 1, fOrder, i, orders[i]);
    // An empty list means that all numbers were right already; that is success without a write.
    return orders.empty() || NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
}

bool linkProject(const KELD_PREM_LINK &l, bool link)
{
    const uint32_t project = l.containerId;
    const uint32_t bin = clipBin(project);
    // Only noted: the project's item list is still updated, and the bin step is left out.
    if (!bin) note("[LINK] The project has no clip bin", project);
    KELD_PREM_ROWS p(tPRIT);
    if (!p.c || !KELDCOM_ROWS_WHERE(p.c, fProj, project)) return false;
    if (!link) {
        // Every item of the project that refers to the clip goes, not just one, since an unlink
        // names the clip and not a position.
        std::vector<uint32_t> gone;
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(p.c, 0); i++)
            if (KELDCOM_ROWS_WORD(p.c, 0, fClip, i) == l.itemId) gone.push_back(NTM_CURS_RECORD_GET_ID(p.c, 0, i));
        if (!KELDCOM_ROWS_DELETE(p.c, gone)) return false;
        if (bin) KELD_COM_PROJECT_SRV_BIN_ITEM_PROCESS(bin, l.itemId, l.itemType, 1, 0, 0);
        return renumber(p.c, project, 0, 0);
    }
    // Beyond the end: appended.
    const uint32_t count = NTM_CURS_RECORD_COUNT(p.c, 0);
    // Positions start at 1. With three items, 0 becomes 1 and 9 becomes 4, the place after the
    // last.
    const uint32_t order = std::clamp<uint32_t>(l.position, 1, count + 1);
    NTM_CURS_DATA_DISPOSE(p.c, 1);
    if (!NTM_CURS_SELECTION_CREATE(p.c, 1, 1)) return false;
    uint8_t slug[64];
    STR_COPY_MAX(slug, l.slug, sizeof slug - 1);
    NTM_CURS_FIELD_SET_BY_VAL(p.c, 1, fProj, 0, project);
    NTM_CURS_FIELD_SET_BY_VAL(p.c, 1, fClip, 0, l.itemId);
    NTM_CURS_FIELD_SET_BY_VAL(p.c, 1, fOrder, 0, order);
    NTM_CURS_FIELD_SET_BY_VAL(p.c, 1, fId, 0, l.itemRef);
    NTM_CURS_FIELD_SET_BY_VAL(p.c, 1, fFlav, 0, l.channel);
    NTM_CURS_FIELD_SET_EXTENDED(p.c, 1, fName, 0, slug, slug[0] + 1u, NTM_CURS_SET_QUIET);
    // renumber needs this id to tell the new row from an older one with the same order, which has
    // to move up.
    const uint32_t row = NTM_CURS_RECORD_GET_ID(p.c, 1, 0);
    if (NTM_CURS_SELECTION_INSERT(p.c, 1) != 1) return false;
    if (bin) KELD_COM_PROJECT_SRV_BIN_ITEM_PROCESS(bin, l.itemId, l.itemType, 0, 0, 0);
    return renumber(p.c, project, row, order);
}

}  // namespace

void KELD_PREM_LINK_START(KELD_PREM_SRV_CXN *cxn, uint32_t code, const KELD_PREM_LINK *link,
                          const KELD_PREM_HEADER *header)
{
    if (!link || !KELD_PREM_SRV_CXN_ALIVE(cxn)) return;
    const bool add = code == KELD_PREM_C_LINK;
    switch (link->containerType) {
    case KELD_PREM_T_PROJECT:
        if (!linkProject(*link, add)) note("[LINK] Error linking thing to project", link->containerId);
        break;
    case KELD_PREM_T_BIN:
        // The fourth argument picks the action, 0 to add and 1 to remove, as in linkProject.
        // Success is answered with the link itself, a refusal with the empty reply below.
        if (KELD_COM_PROJECT_SRV_BIN_ITEM_PROCESS(link->containerId, link->itemId, link->itemType, add ? 0 : 1,
                                                  link->binFlag, link->itemRef)) {
            KELD_PREM_SRV_SEND(cxn, link, code, sizeof *link, header);
            return;
        }
        note("[LINK] The bin refused the item", link->containerId);
        break;
    case KELD_PREM_T_RUNDOWN:
        // No reply is sent from here for a rundown; connection and header are passed on with the
        // link.
        _KELD_PREM_RUNDOWN_LINK(cxn, code, link, header);
        return;
    default: break;
    }
    // Projects end here whether the link worked or not, so the client cannot tell from this reply;
    // a failure shows only in the message log. An unknown container type gets the same empty
    // answer.
    KELD_PREM_SRV_SEND(cxn, nullptr, code, 0, header);
}
