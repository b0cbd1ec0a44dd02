/*
 * dbui.cpp -- the database windows' part of the test support: the
 * windows registered with the engine and the core's notices for the whole
 * program, as the program does at start-up; each reset puts them back.
 */
#include "controls/controls.h"
#include "core/notice.h"
#include "db/uinotice.h"
#include "dbui/dbui.h"
#include "support/support.h"

namespace {
// Kept after registering: whichever part keeps the tables first, the
// last copy put back is the registered one.
const bool sRegistered = [] {
    NTM_UI_REGISTER();
    CP_CONTROLS_NOTICES_REGISTER();
    TEST_KEEP_START(&gNTM_UI_HANDLERS, sizeof gNTM_UI_HANDLERS);
    TEST_KEEP_START(&gCP_NOTICE_HANDLERS, sizeof gCP_NOTICE_HANDLERS);
    return true;
}();
}  // namespace
