/*
 * qtmoviea_test.cpp -- asynchronous opening and disposal on real workers:
 * the layer too old, failed opens, disposal through two variables, ten
 * opens in order, the 29.97 time scale, and appending the new pieces of a
 * growing file (the hidden movie window: tests/ui/media/qtmoviea_test.cpp).
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/msgqueue.h"
#include "media/mvfile.h"
#include "media/qtmoviea_world.h"

namespace {

using QtMovieA = QtMovieAWorld;

TEST_F(QtMovieA, LayerTooOldAnswersNothing)
{
    _QT_KILL(0);
    gQT = QT_STATE{};
    gQtWorldLevel = 3;   // present, without the later libraries
    QT_INIT();
    ASSERT_EQ(gQT.installed, 1);
    EXPECT_EQ(QT_MOVIEA_CREATE(nullptr, 0, qtmaHook, 0), nullptr);
    run(5);
    EXPECT_TRUE(gQtmaCalls.empty());
    QT_MOVIE *none = nullptr;
    EXPECT_EQ(QT_MOVIEA_DISPOSE(&none), 0);
    EXPECT_EQ(QT_MOVIEA_DISPOSE(nullptr), 0);
}

// An empty file fails (code 2) and the object waits for its disposal,
// which reports once however many variables hold it.
TEST_F(QtMovieA, FailedOpenThenDisposalThroughTwoVariables)
{
    TEST_WRITE_FILE(dir + "/empty.mov", {});
    QT_MOVIE *o = openNow(dir + "/empty.mov", 0);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(gQtmaCalls.size(), 1u);
    EXPECT_EQ(gQtmaCalls[0].code, QT_MOVIEA_FAILED);
    EXPECT_EQ(o->movie, nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[AMOV] Async Open Failed"), std::string::npos);
    EXPECT_EQ(QT_MOVIE_IDLE(o), 0);

    QT_MOVIE *a = o, *b = o;
    EXPECT_EQ(QT_MOVIEA_DISPOSE(&a), 1);
    EXPECT_EQ(QT_MOVIEA_DISPOSE(&b), 1);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    ASSERT_TRUE(runUntil([] { return count(QT_MOVIEA_DISPOSED) > 0; }));
    run(5);
    EXPECT_EQ(count(QT_MOVIEA_DISPOSED), 1u);
}

// Ten new movies asked for at once complete one by one, in order; at
// 29.97 a new movie counts 30000 a second.
TEST_F(QtMovieA, QueuedOpensRunInOrder)
{
    SMPTE_SET_FORMAT(SMPTE_F_2997);
    std::vector<QT_MOVIE *> all;
    for (uintptr_t i = 0; i < 10; i++) {
        all.push_back(QT_MOVIEA_CREATE(nullptr, 0, qtmaHook, i));
        ASSERT_NE(all.back(), nullptr);
        EXPECT_EQ(all.back()->flags & QT_MOVIE_F_NEW, QT_MOVIE_F_NEW);
    }
    ASSERT_TRUE(runUntil([] { return gQtmaCalls.size() == 10; }));
    for (uintptr_t i = 0; i < 10; i++) {
        EXPECT_EQ(gQtmaCalls[i].ref, i);
        EXPECT_EQ(gQtmaCalls[i].code, QT_MOVIEA_OPENED);
        ASSERT_NE(all[i]->movie, nullptr);
        EXPECT_EQ(all[i]->movie->timeScale, 30000);
    }
    for (QT_MOVIE *&o : all) EXPECT_EQ(QT_MOVIEA_DISPOSE(&o), 1);
    ASSERT_TRUE(runUntil([] { return count(QT_MOVIEA_DISPOSED) == 10; }));
}

// A file that grows under an open movie: appending brings in only what is
// new in each track; actions wait until it is done.
TEST_F(QtMovieA, AppendingTheNewPiecesOfAGrowingFile)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string shortMov = dvMovie("short.mov", 1, {440});
    const std::string longMov = dvMovie("long.mov", 2, {440});
    const std::string growing = dir + "/growing.mov";
    TEST_WRITE_FILE(growing, TEST_READ_FILE(shortMov));
    CP_FSSPEC s = spec(growing);
    QT_MOVIE *o = QT_MOVIE_OPEN(&s, 0);
    ASSERT_NE(o, nullptr) << TEST_FILED_MESSAGES();
    std::vector<int64_t> before;
    for (auto &t : o->movie->tracks) before.push_back(t->duration());

    TEST_WRITE_FILE(growing, TEST_READ_FILE(longMov));   // the writer went on, in place
    ASSERT_EQ(QT_MOVIE_APPEND_NEW_PIECES(o), 1);
    EXPECT_EQ(o->appendPending, 1);
    EXPECT_EQ(QT_MOVIE_DO(o, QT_DO_PLAY, nullptr), 0) << "refused while pending";
    EXPECT_EQ(QT_MOVIE_APPEND_NEW_PIECES(o), 1) << "one at a time";
    ASSERT_TRUE(runUntil([&] { return !o->appendPending; }));
    ASSERT_TRUE(runUntil([] { return !QT_MOVIEA_BUSY(); })) << "the temporary object disposed of";

    CP_FSSPEC l = spec(longMov);
    QT_MOVIE *whole = QT_MOVIE_OPEN(&l, 0);
    ASSERT_NE(whole, nullptr);
    MV_SET_MOVIE_TIME_SCALE(whole->movie, o->movie->timeScale);
    ASSERT_EQ(o->movie->tracks.size(), whole->movie->tracks.size());
    for (size_t i = 0; i < o->movie->tracks.size(); i++) {
        EXPECT_EQ(o->movie->tracks[i]->duration(), whole->movie->tracks[i]->duration()) << "track " << i;
        EXPECT_GT(o->movie->tracks[i]->duration(), before[i]) << "track " << i;
    }
    EXPECT_EQ(QT_MOVIE_DO(o, QT_DO_PLAY, nullptr), 1);
    QT_MOVIE_DISPOSE(&whole);
    QT_MOVIE_DISPOSE(&o);
}

}  // namespace
