/*
 * qtmoviea_test.cpp -- asynchronous opens where windows exist: a movie
 * opened on the worker shows in the hidden movie window, one opened again
 * on the main thread shows nowhere, and the hidden window closed meanwhile.
 */
#include <gtest/gtest.h>

#include "core/msgqueue.h"
#include "gui/wind.h"
#include "media/qtmoviea_world.h"
#include "ui/media/qtwin_world.h"

namespace {

using QtMovieA = QtWindowsWorld<QtMovieAWorld>;

// A good file opens on the worker, ends up the main thread's and shows in
// the hidden movie window; a reader that is not thread safe opens it again
// on the main thread, and then it shows nowhere.
TEST_F(QtMovieA, OpensOnTheWorkerOrFallsBackToTheMainThread)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string mov = dvMovie("bars.mov", 1, {440});
    QT_MOVIE *o = openNow(mov, QT_MOVIE_F_METER);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(gQtmaCalls.size(), 1u);
    EXPECT_EQ(gQtmaCalls[0].code, QT_MOVIEA_OPENED);
    ASSERT_NE(o->movie, nullptr);
    EXPECT_EQ(MV_GET_MOVIE_THREAD_ATTACH_STATE(o->movie), 1);
    EXPECT_EQ(o->synchronous, 0);
    EXPECT_EQ(o->window, gQTMOVIEWIND);
    EXPECT_EQ(o->elementIndex, 1);
    EXPECT_EQ(o->sound.size(), 1u);
    EXPECT_EQ(QT_MOVIE_IDLE(o), 1);
    disposeNow(o);

    gQtmaCalls.clear();
    MV_SET_READER_THREAD_SAFE(MV_READER_MOVIE, false);
    MV_SET_READER_THREAD_SAFE(MV_READER_IMPORT, false);
    const size_t before = countText(TEST_FILED_MESSAGES(), "[AMOV] Async Open Failed: Not Thread-Safe");
    o = openNow(mov, 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(countText(TEST_FILED_MESSAGES(), "[AMOV] Async Open Failed: Not Thread-Safe"), before + 1);
    ASSERT_EQ(gQtmaCalls.size(), 1u);
    EXPECT_EQ(gQtmaCalls[0].code, QT_MOVIEA_OPENED);
    EXPECT_EQ(o->synchronous, 1);
    EXPECT_EQ(o->window, nullptr) << "not shown in the hidden movie window";
    ASSERT_NE(o->movie, nullptr);
    EXPECT_EQ(MV_GET_MOVIE_THREAD_ATTACH_STATE(o->movie), 1);
    disposeNow(o);
}

// The hidden movie window killed while the worker opens: the completion
// makes a new one and touches nothing of the old (AddressSanitizer).
TEST_F(QtMovieA, HiddenWindowClosedDuringAnOpen)
{
    CPWIND *old = QT_MOVIE_WINDOW();
    ASSERT_NE(old, nullptr);
    QT_MOVIE *o = QT_MOVIEA_CREATE(nullptr, 0, qtmaHook, 0);
    ASSERT_NE(o, nullptr);
    CP_WIND_KILL(old);
    ASSERT_TRUE(runUntil([&] { return !o->opening; }));
    ASSERT_NE(gQTMOVIEWIND, nullptr);
    EXPECT_EQ(o->window, gQTMOVIEWIND);
    EXPECT_EQ(o->windowSerial, gQTMOVIEWIND->serial);
    disposeNow(o);
}

}  // namespace
