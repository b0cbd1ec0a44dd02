/*
 * sbinrows.cpp -- a bin's filter rows cleared (sbinrows.h).
 */
#include "content/sbinrows.h"

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/clmsess.h"
#include "content/comids.h"
#include "core/msgqueue.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"

namespace {

// Deletes a bin's filter rows through a cursor that advances by its own messages. Mounting builds
// and starts a query for the bin, the finished query marks the rows it found and starts their
// deletion, and the deletion message ends the run. The bin's id travels as the hook's user value,
// and the starter keeps no pointer to the cursor, so the hook has to dispose of it.
constexpr const char *kWhere = "[FILTER ROWS]";
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO | NTM_CURS_F_MOUNT_NO_WAIT;
constexpr uint32_t kFBin = CP_FOURCC("PBIN");

// Works on a copy of the pointer, so the caller's c still holds the old address afterwards and
// must not be used again.
void dispose(NTM_CURS *c)
{
    NTM_CURS *gone = c;
    NTM_CURS_DISPOSE(&gone);
}

}  // namespace

int32_t _KELDCOM_SBIN_GUI_SETUP_CLEAR_CURS(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    const auto *n = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED: {
        if (n && n->flag) break;
        const uint32_t bin = uint32_t(user);
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        if (!q || !NTM_QUERY_SET_KEY_VALUE(q, kFBin, NTM_KEY_EQUAL, &bin, nullptr)) {
            NTM_QUERY_DISPOSE(&q);
            CP_CORE_ERRORC("The filter rows' query cannot be made", -108, kWhere);
            dispose(c);
            break;
        }
        NTM_CURS_SET_QUERY(c, q);
        // The cursor is looked up before cleaning up, because disposing of one that has already
        // gone would use a dead pointer.
        if (!NTM_CURS_QUERY(c, nullptr, 0) && _NTM_CURS_EXISTS(c)) {
            CP_CORE_ERRORC("The filter rows cannot be read", -1, kWhere);
            dispose(c);
        }
        break;
    }
    case NTM_CURS_MSG_QUERY_DONE:
        // Every row found is marked and the marks carried out.
        if (!NTM_CURS_RECORD_COUNT(c, 0)) {
            // A bin without rows ends here, since there is no deletion whose message could end the
            // run.
            dispose(c);
            break;
        }
        NTM_CURS_RECORD_DELETE(c, 0, 1);
        if (!NTM_CURS_DELETED_DELETE(c, 0) && _NTM_CURS_EXISTS(c)) {
            CP_CORE_ERRORC("The filter rows cannot be deleted", -1, kWhere);
            dispose(c);
        }
        break;
    case NTM_CURS_MSG_DELETED:
        if (n && !n->flag) CP_CORE_ERRORC("The filter rows were not deleted", -1, kWhere);
        dispose(c);
        break;
    default: break;
    }
    return 0;
}

int32_t KELDCOM_SBIN_GUI_SETUP_CLEAR(uint32_t bin)
{
    const KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
    // A result of 1 means only that the cursor was opened; later failures are reported by the
    // hook.
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, KELDCOM_SBIN_ROW_TABLE, kCursorFlags,
                               info ? KELDACM_CLIENT_CONNECTION(info, KELDACM_CONN_CONTENT) : nullptr,
                               _KELDCOM_SBIN_GUI_SETUP_CLEAR_CURS, bin);
    if (!c) {
        CP_CORE_ERRORC("The filter rows cannot be opened", -1, kWhere);
        return 0;
    }
    return 1;
}
