/*
 * clm.h -- the client manager: what a logged-on user may do.
 *
 * A user's options are the union of the options of the user's groups and
 * the automatic log-off is the longest of them. At logon the client
 * information's rights block and the application context receive the
 * merge of the groups' settings and rights:
 *
 *   settings word        merge                  goes to
 *   4..20 option words   OR                     context words 2 to 6
 *   120, 124, 128        OR                     context words 31..33;
 *                                               rights words 53, 52, 51
 *   132 log-off minutes  maximum                context word 34
 *   140 group value      first non-zero         context word 36
 *
 * A group's rights words 0 and 2 are ORed into the client's. Before the
 * merge, every user but the administrator (user 1) loses modify, create
 * and delete (0x1C) in rights words 0 and 2, so that only groups grant
 * them; the guest included, who keeps browse only.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "app/acmlink.h"
#include "app/acmrec.h"

// What one of the user's groups contributes: its settings and its rights
// words 0 and 2.
struct KELDCLM_GROUP {
    KELDACM_SETTINGS settings;
    uint32_t rights0;
    uint32_t rights2;
};

enum : uint32_t {
    KELDCLM_RIGHTS_GROUP_BITS = 0x1C,       // modify, create, delete
    KELDCLM_RIGHTS_FIRST_OPTION = 51,       // rights words 51..53: options at 128, 124, 120
    KELDCLM_OPTION_OVERRIDE = 0x800,        // in the option word at 128: clears its 0x8
    KELDCLM_OPTION_OVERRIDDEN = 0x8,
    KELDCLM_MENU_CLIENT = 3301,
};

// Applies the user's groups (n may be 0) to info's rights block and, when
// ctx is given, to the application context. The merged settings are
// returned in merged when given.
void KELDCLM_USER_ACCESS_APPLY(KELDACM_CLIENT_INFO *info, const KELDCLM_GROUP *groups, uint32_t n,
                               KELDACM_APPL_CONTEXT *ctx, KELDACM_SETTINGS *merged);
// The merged settings' option words, log-off minutes and group value into
// the application context (what the apply above writes there).
void KELDCLM_CONTEXT_APPLY(KELDACM_APPL_CONTEXT *ctx, const KELDACM_SETTINGS *merged);

// Whether the client menu may offer the window class: only while logged
// on, and then by the merged option word 1. -1 for a class the menu does
// not rule on (left as it is).
int32_t KELDCLM_MENU_CLASS_ALLOWED(uint32_t windowClass, bool loggedOn, uint32_t option1);
