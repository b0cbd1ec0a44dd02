/*
 * clm.cpp -- the client manager: the user's groups applied at logon.
 */
#include "app/clm.h"

#include <algorithm>
#include <cstring>

#include "app/applwm.h"

// Works out a user's access by merging the groups' settings and rights, then stores it in the
// client info, the application context and, if wanted, the caller's copy. Masks, options and
// rights are OR-ed, so one group's grant is enough, while the longest logoff time and the first
// non-zero group value win. The menu check is a separate lookup against one option word.
void KELDCLM_USER_ACCESS_APPLY(KELDACM_CLIENT_INFO *info, const KELDCLM_GROUP *groups, uint32_t n,
                               KELDACM_APPL_CONTEXT *ctx, KELDACM_SETTINGS *merged)
{
    if (!info) return;
    // Clearing first keeps group bits from an earlier call from surviving; the administrator keeps
    // them. Bits outside the mask are untouched.
    if (info->userId != KELDACM_USER_ADMIN) {
        info->rights[0] &= ~KELDCLM_RIGHTS_GROUP_BITS;
        info->rights[2] &= ~KELDCLM_RIGHTS_GROUP_BITS;
    }
    for (uint32_t w = KELDCLM_RIGHTS_FIRST_OPTION; w < KELDACM_RIGHTS_WORDS; w++) info->rights[w] = 0;

    KELDACM_SETTINGS acc;
    std::memset(&acc, 0, sizeof acc);
    for (uint32_t g = 0; groups && g < n; g++) {
        const KELDACM_SETTINGS &s = groups[g].settings;
        for (uint32_t i = 0; i < 5; i++) acc.uiMasks[i] |= s.uiMasks[i];
        for (uint32_t i = 0; i < 3; i++) acc.options[i] |= s.options[i];
        acc.logoffMinutes = std::max(acc.logoffMinutes, s.logoffMinutes);
        if (!acc.groupValue) acc.groupValue = s.groupValue;
        info->rights[0] |= groups[g].rights0;
        info->rights[2] |= groups[g].rights2;
    }
    // The guest browses only, whatever its groups grant.
    if (info->userId == KELDACM_USER_GUEST) {
        info->rights[0] &= ~KELDCLM_RIGHTS_GROUP_BITS;
        info->rights[2] &= ~KELDCLM_RIGHTS_GROUP_BITS;
    }
    // Tested after the merge, because the two bits may come from different groups. When both are
    // set, the overriding one stays.
    if ((acc.options[2] & KELDCLM_OPTION_OVERRIDE) && (acc.options[2] & KELDCLM_OPTION_OVERRIDDEN))
        acc.options[2] &= ~KELDCLM_OPTION_OVERRIDDEN;

    // Rights words 51, 52, 53 carry the option words at 128, 124, 120.
    for (uint32_t i = 0; i < 3; i++) info->rights[KELDCLM_RIGHTS_FIRST_OPTION + i] = acc.options[2 - i];

    KELDCLM_CONTEXT_APPLY(ctx, &acc);
    if (merged) *merged = acc;
}

void KELDCLM_CONTEXT_APPLY(KELDACM_APPL_CONTEXT *ctx, const KELDACM_SETTINGS *merged)
{
    // A null context is accepted, so the caller above can pass its own on unchecked. Other
    // settings in the context keep their values.
    if (!ctx || !merged) return;
    std::memcpy(ctx->settings.uiMasks, merged->uiMasks, sizeof merged->uiMasks);
    std::memcpy(ctx->settings.options, merged->options, sizeof merged->options);
    ctx->settings.logoffMinutes = merged->logoffMinutes;
    ctx->settings.groupValue = merged->groupValue;
}

int32_t KELDCLM_MENU_CLASS_ALLOWED(uint32_t windowClass, bool loggedOn, uint32_t option1)
{
    static const struct { uint32_t windowClass, option; } kNeeds[] = {
        {KELD_APPL_CLASS_NAVIGATOR, 0x8},       {KELD_APPL_CLASS_SPOTTER, 0x4},
        {KELD_APPL_CLASS_ROUTING, 0x10},        {KELD_APPL_CLASS_TIMELINE_EDITOR, 0x1},
        {KELD_APPL_CLASS_FILING, 0x2},          {KELD_APPL_CLASS_LIVE_ASSIST, 0x20},
        {KELD_APPL_CLASS_CONTINUOUS_INGEST, 0x100}, {KELD_APPL_CLASS_EVENT_NAVIGATOR, 0x200},
        {KELD_APPL_CLASS_CONFIG_NAVIGATOR, 0},
    };
    for (const auto &need : kNeeds) {
        if (need.windowClass != windowClass) continue;
        if (!loggedOn) return 0;
        // With option word 0x9 the navigator (0x8) and the timeline editor (0x1) are allowed and
        // the spotter (0x4) is not. A need of 0 asks only for a logon.
        return need.option == 0 || (option1 & need.option) ? 1 : 0;
    }
    // Not 0: the class is not in the table, so no ruling is made.
    return -1;
}
