// The access-rights and synchronisation-link dialogs, answered on the
// headless screen.
#include "dbui/fielddlg.h"

#include "gui/elemvalue.h"
#include "ui_fixture.h"

namespace {
struct FieldDialogs : UiWorld {};
}  // namespace

// The boxes open as the mask's bits; OK writes exactly the checked rights,
// so a right unchecked goes and so does a bit that has no box at all.
TEST_F(FieldDialogs, AccessOkWritesExactlyTheCheckedBits)
{
    uint32_t mask = NTM_ACCESS_BROWSE | NTM_ACCESS_MODIFY | NTM_ACCESS_CREATE_USERS | 0x200;
    static std::vector<int> shown;
    shown.clear();
    play({[] {},
          [] {
              for (uint16_t i = 3; i <= 12; i++) shown.push_back(i == 11 ? -1 : CP_ELEMENT_GETVAL(dialog(), i));
              CP_WIND_HIT_ELEMENT(dialog(), 4);   // browse off
              CP_WIND_HIT_ELEMENT(dialog(), 9);   // download on
              CP_WIND_HIT_ELEMENT(dialog(), 1);
          }});
    ASSERT_EQ(NTM_UI_ACCESS_EDIT(&mask), 1);
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 1, 0, 0, 0, 0, 0, -1, 1}));
    EXPECT_EQ(mask, NTM_ACCESS_MODIFY | NTM_ACCESS_DOWNLOAD | NTM_ACCESS_CREATE_USERS);

    play({[] {},
          [] {
              CP_WIND_HIT_ELEMENT(dialog(), 3);
              CP_WIND_HIT_ELEMENT(dialog(), 2);
          }});
    EXPECT_EQ(NTM_UI_ACCESS_EDIT(&mask), 0);
    EXPECT_EQ(mask, NTM_ACCESS_MODIFY | NTM_ACCESS_DOWNLOAD | NTM_ACCESS_CREATE_USERS) << "cancel keeps the mask";
}

// The link shows its three words in hexadecimal; OK takes the destination
// and the third word, never the record id, even when its field was changed.
TEST_F(FieldDialogs, SynchroLinkKeepsTheRecordId)
{
    NTM_SYNCHRO link{0x11, 0x22, 0xABCDEF01};
    static std::vector<std::string> shown;
    shown.clear();
    play({[] {},
          [] {
              for (uint16_t i = 4; i <= 6; i++) shown.push_back(text(dialog(), i));
              setText(dialog(), 4, "99");
              setText(dialog(), 5, "1A2B");
              setText(dialog(), 6, "0");
              CP_WIND_HIT_ELEMENT(dialog(), 4);
              CP_WIND_HIT_ELEMENT(dialog(), 1);
          }});
    ASSERT_EQ(_NTM_UI_SYNCHRO_EDIT(&link), 1);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "00000011");
    EXPECT_EQ(shown[2], "ABCDEF01");
    EXPECT_EQ(link.recordId, 0x11u);
    EXPECT_EQ(link.destinationId, 0x1A2Bu);
    EXPECT_EQ(link.third, 0u);

    play({[] {},
          [] {
              setText(dialog(), 5, "77");
              CP_WIND_HIT_ELEMENT(dialog(), 2);
          }});
    EXPECT_EQ(_NTM_UI_SYNCHRO_EDIT(&link), 0);
    EXPECT_EQ(link.destinationId, 0x1A2Bu) << "cancel keeps the link";
}
