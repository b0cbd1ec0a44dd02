// A filter editor pane on a real server (keld --mask 0x31): a guest's
// change, written at once by pane index 1, is refused by the server's
// admission and the pane shows the stored row again; an administrator's
// change is written.
#include "content/sbinpane.h"
#include "content_server.h"
#include "core/message.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "project_world.h"

namespace sbinpane_remote_test {

constexpr uint32_t kRemoteBin = 40;

struct RemotePane : ContentServer {
    KELDCOM_SBIN_GUI_SETUP *editor = nullptr;
    int reads = 0;
    uint32_t row = 0;

    void TearDown() override
    {
        KELDCOM_SBIN_GUI_SETUP_CLOSE(&editor);
        ProjectWorld::sWriter = nullptr;
        ContentServer::TearDown();
    }
    static void REMOTE_PANE_READ(uintptr_t refcon) { ++*reinterpret_cast<int *>(refcon); }
    // Logged on as user (the guest when empty); one row of mode 1 on the
    // bin, written by an administrator's station; the pane open on it.
    void begin(const std::string &user)
    {
        ASSERT_NO_FATAL_FAILURE(ContentServer::begin());
        ASSERT_TRUE(logOn(user, user.empty() ? "" : adminPassword())) << TEST_FILED_MESSAGES();
        CLS_CLIENT *other = station("Administrator", adminPassword());
        ASSERT_NE(other, nullptr);
        ProjectWorld::sWriter = other;
        row = ProjectWorld::insertOne(F("FLTR"), 0, {Val(F("PBIN"), kRemoteBin), Val(F("PROP"), F("NAME"))});
        ASSERT_NE(row, 0u);
        editor = KELDCOM_SBIN_GUI_SETUP_OPEN(kRemoteBin, KELDCOM_SBIN_PANE_AT_ONCE, false, REMOTE_PANE_READ,
                                             reinterpret_cast<uintptr_t>(&reads));
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(pump([&] { return reads == 1; })) << TEST_FILED_MESSAGES();
        ASSERT_EQ(KELDCOM_SBIN_GUI_SETUP_ROW_COUNT(editor), 1u);
    }
    // A line of the core's message list holds the text.
    bool reported(const std::string &what)
    {
        return pump([&] {
            for (uint16_t i = 0; i < CP_CORE_ERROR_LIST_COUNT(); i++) {
                STR255 line;
                CP_CORE_MSG_LINE(CP_CORE_ERROR_LIST_GET(i), line);
                if (STR_TEXT(line).find(what) != std::string::npos) return true;
            }
            return false;
        });
    }
    uint32_t shownProperty() const
    {
        uint32_t v = 0;
        NTM_CURS_FIELD_GET(editor->rows, 0, F("PROP"), 0, &v, 4);
        return v;
    }
};

TEST_F(RemotePane, AGuestsChangeIsRefusedAndTheStoredRowShows)
{
    ASSERT_NO_FATAL_FAILURE(begin(""));
    const uint32_t other = F("DESC");
    EXPECT_EQ(KELDCOM_SBIN_GUI_SETUP_SET(editor, 0, F("PROP"), &other, 4), 1);
    ASSERT_TRUE(pump([&] { return reads == 2; }));
    EXPECT_EQ(shownProperty(), F("NAME")) << "the stored value shows again";
    EXPECT_TRUE(reported("The filter rows were not all written"));
}

TEST_F(RemotePane, AnAdministratorsChangeIsWritten)
{
    ASSERT_NO_FATAL_FAILURE(begin("Administrator"));
    const uint32_t other = F("DESC");
    EXPECT_EQ(KELDCOM_SBIN_GUI_SETUP_SET(editor, 0, F("PROP"), &other, 4), 1);
    ASSERT_TRUE(pump([&] { return reads == 2; }));
    EXPECT_EQ(shownProperty(), other);
}

}  // namespace sbinpane_remote_test
