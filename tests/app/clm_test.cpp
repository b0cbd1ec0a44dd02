// The user's groups applied at logon: options ORed, the longest log-off,
// rights granted only by groups, and the client menu's classes.
#include <gtest/gtest.h>

#include <cstring>

#include "app/clm.h"

namespace {

// Gives every rights word the same value, so a word that changes afterwards was changed by the
// call under test.
KELDACM_CLIENT_INFO userInfo(uint32_t userId, uint32_t rights)
{
    KELDACM_CLIENT_INFO info;
    std::memset(&info, 0, sizeof info);
    info.userId = userId;
    for (uint32_t &w : info.rights) w = rights;
    return info;
}

// Everything but the first mask and the log-off time is zero; a test adds the other fields it
// needs.
KELDCLM_GROUP group(uint32_t option1, uint32_t logoff)
{
    KELDCLM_GROUP g;
    std::memset(&g, 0, sizeof g);
    g.settings.uiMasks[0] = option1;
    g.settings.logoffMinutes = logoff;
    return g;
}

}  // namespace

TEST(ClientManager, GroupsMergeOptionsAndTakeTheLongestLogOff)
{
    // The masks combine to 0x8 | 0x1 = 0x9, and the longer log-off, 30, wins over 10.
    KELDCLM_GROUP groups[2] = {group(0x8, 10), group(0x1, 30)};
    groups[0].settings.options[0] = 0x10;       // offset 120
    groups[1].settings.options[2] = 0x800 | 0x8; // offset 128: 0x800 clears 0x8
    groups[0].settings.groupValue = 0;
    groups[1].settings.groupValue = 77;
    groups[0].rights2 = 0x4;
    groups[1].rights0 = 0x8;
    KELDACM_CLIENT_INFO info = userInfo(10, 0xFFFFFFFF);
    KELDACM_APPL_CONTEXT ctx;
    // The fill tells words that were written, even with zero, from words left alone, which still
    // read 0xABABABAB.
    std::memset(&ctx, 0xAB, sizeof ctx);
    KELDACM_SETTINGS merged;
    KELDCLM_USER_ACCESS_APPLY(&info, groups, 2, &ctx, &merged);

    EXPECT_EQ(merged.uiMasks[0], 0x9u);
    EXPECT_EQ(merged.logoffMinutes, 30u);
    EXPECT_EQ(merged.options[2], 0x800u);
    EXPECT_EQ(merged.groupValue, 77u);
    EXPECT_EQ(ctx.settings.uiMasks[0], 0x9u);
    EXPECT_EQ(ctx.settings.uiMasks[1], 0u);
    EXPECT_EQ(ctx.settings.logoffMinutes, 30u);
    EXPECT_EQ(ctx.settings.options[0], 0x10u);
    EXPECT_EQ(ctx.settings.groupValue, 77u);
    EXPECT_EQ(ctx.applId, 0xABABABABu) << "the registration's words are left alone";
    // Only groups grant modify, create and delete in words 0 and 2.
    EXPECT_EQ(info.rights[0], (0xFFFFFFFFu & ~0x1Cu) | 0x8u);
    // Word 2 loses 0x1C and gets back the 0x4 of the first group's rights2: 0xFFFFFFE3 becomes
    // 0xFFFFFFE7. Word 1 is not masked at all.
    EXPECT_EQ(info.rights[2], (0xFFFFFFFFu & ~0x1Cu) | 0x4u);
    EXPECT_EQ(info.rights[1], 0xFFFFFFFFu);
    // The merged options land in the rights in reverse: options[2] in word 51 and options[0] in
    // word 53.
    EXPECT_EQ(info.rights[51], 0x800u);
    EXPECT_EQ(info.rights[52], 0u);
    EXPECT_EQ(info.rights[53], 0x10u);
}

TEST(ClientManager, UsersWithoutGroupsAndTheSpecialUsers)
{
    struct Case {
        uint32_t userId, rights, word0;
    } cases[] = {
        {10, 0xFFFFFFFF, 0xFFFFFFFF & ~0x1Cu},   // a user record: groups only grant 0x1C
        {KELDACM_USER_GUEST, 0x2, 0x2},          // the guest keeps browse only
        {KELDACM_USER_ADMIN, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        KELDACM_CLIENT_INFO info = userInfo(c.userId, c.rights);
        KELDACM_APPL_CONTEXT ctx;
        std::memset(&ctx, 0xAB, sizeof ctx);
        // No groups and no place for the merged settings are both accepted; the context is still
        // written.
        KELDCLM_USER_ACCESS_APPLY(&info, nullptr, 0, &ctx, nullptr);
        SCOPED_TRACE(c.userId);
        EXPECT_EQ(info.rights[0], c.word0);
        EXPECT_EQ(info.rights[2], c.word0);
        EXPECT_EQ(info.rights[3], c.rights);
        // These words are cleared even for the Administrator, who starts with every bit set, since
        // they carry group options and not rights.
        for (uint32_t w = 51; w < 54; w++) EXPECT_EQ(info.rights[w], 0u);
        for (uint32_t m : ctx.settings.uiMasks) EXPECT_EQ(m, 0u);
        for (uint32_t o : ctx.settings.options) EXPECT_EQ(o, 0u);
        EXPECT_EQ(ctx.settings.logoffMinutes, 0u);
    }
}

TEST(ClientManager, ClientMenuClassesFollowOptionWordOne)
{
    struct Case {
        uint32_t windowClass;
        bool loggedOn;
        uint32_t option1;
        // 1 allows the class, 0 refuses it, and -1 means this rule does not cover it, as for 4000.
        // The lower bits do not add up to a permission: 3331 passes with 0x100 but not with 0xFF.
        // Without a logon even 0xFFFF does not open 3303, while 3310 needs the logon and no
        // option.
        int32_t allowed;
    } cases[] = {
        {3303, true, 0x8, 1}, {3303, true, 0x7, 0}, {3303, false, 0xFFFF, 0},
        {3315, true, 0x1, 1}, {3331, true, 0x100, 1}, {3331, true, 0xFF, 0},
        {3310, true, 0, 1},   {3310, false, 0, 0},    {4000, true, 0, -1},
        {3304, true, 0x200, 1}, {3304, true, 0x1FF, 0}, {3304, false, 0x200, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KELDCLM_MENU_CLASS_ALLOWED(c.windowClass, c.loggedOn, c.option1), c.allowed)
            << c.windowClass << " " << c.loggedOn << " " << c.option1;
}
