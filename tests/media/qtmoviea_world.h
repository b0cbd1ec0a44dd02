/*
 * qtmoviea_world.h -- asynchronous movie objects on real workers: the
 * calls of their hook, opening and disposing and waiting for it.
 */
#pragma once
#include <string>
#include <vector>

#include "media/mvfile.h"
#include "media/qt_world.h"
#include "media/qtmoviea.h"

namespace {

// Hook calls of asynchronous movie objects are collected in one global list, which the fixture
// empties around each test and its helpers count from. Opening and disposing only start the work,
// so both helpers then run the world until the object or the list shows that it is done.
struct QtmaCall {
    QT_MOVIE *o;
    int32_t code;
    uintptr_t ref;
};
std::vector<QtmaCall> gQtmaCalls;

void qtmaHook(QT_MOVIE *o, int32_t code, int32_t, int32_t, int32_t, uintptr_t ref)
{
    gQtmaCalls.push_back({o, code, ref});
}

struct QtMovieAWorld : QtWorld {
    void SetUpAbove() override
    {
        QtWorld::SetUpAbove();
        gQtmaCalls.clear();
    }
    void TearDownAbove() override
    {
        // The switches belong to no object, so a reader turned off by one test would stay off for
        // the next.
        MV_SET_READER_THREAD_SAFE(MV_READER_MOVIE, true);
        MV_SET_READER_THREAD_SAFE(MV_READER_IMPORT, true);
        gQtmaCalls.clear();
        QtWorld::TearDownAbove();
    }
    static size_t count(int32_t code)
    {
        size_t n = 0;
        for (const QtmaCall &c : gQtmaCalls) n += c.code == code;
        return n;
    }
    static size_t countText(const std::string &all, const std::string &text)
    {
        size_t n = 0;
        // Stepping on by one character counts overlapping matches too: "aa" is found twice in
        // "aaa".
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) n++;
        return n;
    }
    // Opens a file asynchronously; the object once the open has completed.
    QT_MOVIE *openNow(const std::string &path, uint32_t flags)
    {
        QT_MOVIE src{};
        src.spec = spec(path);
        QT_MOVIE *o = QT_MOVIEA_CREATE(&src, flags, qtmaHook, 0);
        EXPECT_NE(o, nullptr);
        // A failed creation ends the wait at once, and the null goes back to the caller.
        EXPECT_TRUE(runUntil([&] { return !o || !o->opening; }));
        return o;
    }
    void disposeNow(QT_MOVIE *o)
    {
        // Counted before the dispose: if the hook ran inside that call, a later count would
        // include it and the wait would fail.
        const size_t before = count(QT_MOVIEA_DISPOSED);
        ASSERT_EQ(QT_MOVIEA_DISPOSE(&o), 1);
        ASSERT_TRUE(runUntil([&] { return count(QT_MOVIEA_DISPOSED) > before; }));
    }
};

}  // namespace
