#include "core/logrouter.h"

#include <gtest/gtest.h>

#include <string>

#include "core/appmanager.h"
#include "core/message.h"
#include "loglines.h"

namespace {
const void *id(uintptr_t v)
{
    return reinterpret_cast<const void *>(v);
}

// Removes the test's callers and puts the predefined callers' cells back.
struct RouterTest : ::testing::Test {
    CLogRouter &router = *CLogRouter::m_pLogRouter;
    const int a = 0, b = 0;
    void TearDown() override
    {
        router.RemoveCaller(&a);
        router.RemoveCaller(&b);
    }
};
}  // namespace

TEST_F(RouterTest, PredefinedCallersAndNoListener)
{
    const char *names[] = {"Unknown", "Data File", "Ring Buffer", "Image Global", "Cryptography"};
    for (uintptr_t i = 0; i < 5; i++) EXPECT_EQ(router.GetCallerIndex(id(i), true), int32_t(i));
    EXPECT_EQ(router.GetCallerIndex(&a, true), -1);

    // Nobody listens: nothing is wanted at any level.
    EXPECT_EQ(router.GetGlobalBitmap(), 0u);
    for (ELogBitmap level : {1u, 2u, 4u, 8u, 15u}) EXPECT_FALSE(router.IsAnyBodyInterested(level, id(0)));

    RecordingListener l;
    for (uintptr_t i = 0; i < 5; i++) router.Log(id(i), LOG_ERROR, "line %d", int(i));
    ASSERT_EQ(l.lines.size(), 5u);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(l.lines[i].name, names[i]);
        EXPECT_EQ(l.lines[i].message, "line " + std::to_string(i));
        EXPECT_EQ(l.lines[i].level, "Error");
    }
    // Predefined callers send errors only.
    router.Log(id(1), LOG_WARNING, "no");
    EXPECT_EQ(l.lines.size(), 5u);
}

TEST_F(RouterTest, CrossPointsAndListenerMasks)
{
    router.AddCaller(&a, "A", LOG_ERROR | LOG_WARNING, true, nullptr);
    RecordingListener all(LOG_ALL), warnings(LOG_WARNING);  // added after the caller: cells = its mask

    router.Log(&a, LOG_ERROR | LOG_WARNING, "both %s", "levels");
    ASSERT_EQ(all.lines.size(), 1u);
    EXPECT_EQ(all.lines[0].level, "Error,Warning");
    EXPECT_EQ(all.lines[0].message, "both levels");
    EXPECT_EQ(all.lines[0].caller, &a);
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_EQ(warnings.lines[0].level, "Warning");

    router.Log(&a, LOG_INFO | LOG_DEBUG, "not in the cells");
    EXPECT_EQ(all.lines.size(), 1u);
    EXPECT_FALSE(router.IsAnyBodyInterested(LOG_INFO, &a));

    router.SetAllCrossPoints(15);
    EXPECT_TRUE(router.IsAnyBodyInterested(LOG_DEBUG, &a));
    router.Log(&a, LOG_ALL, "all");
    EXPECT_EQ(all.lines.back().level, "Error,Warning,Info,Debug");
    EXPECT_EQ(warnings.lines.back().level, "Warning");
    router.Log(id(2), LOG_INFO, "predefined callers too");
    EXPECT_EQ(all.lines.back().name, "Ring Buffer");

    router.SetAllCrossPoints(0);
    EXPECT_EQ(router.GetGlobalBitmap(), 0u);
    const size_t seen = all.lines.size() + warnings.lines.size();
    router.Log(&a, LOG_ALL, "silenced");
    router.Log(id(0), LOG_ERROR, "silenced");
    EXPECT_EQ(all.lines.size() + warnings.lines.size(), seen);
}

TEST_F(RouterTest, ReRegisteringKeepsTheRowAndCopiesRows)
{
    RecordingListener l;
    router.AddCaller(&a, "A", LOG_ERROR, true, nullptr);
    router.SetAllCrossPoints(LOG_ALL);

    // Disabled: nothing, whatever the cells.
    const int32_t index = router.GetCallerIndex(&a, true);
    EXPECT_EQ(router.AddCaller(&a, "A off", LOG_ERROR, false, nullptr), index);
    router.Log(&a, LOG_ERROR, "off");
    EXPECT_TRUE(l.lines.empty());
    EXPECT_FALSE(router.IsAnyBodyInterested(LOG_ERROR, &a));

    // Enabled again with mask 1: the row of 15 is kept.
    router.AddCaller(&a, "A on", LOG_ERROR, true, nullptr);
    router.Log(&a, LOG_DEBUG, "row kept");
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_EQ(l.lines[0].name, "A on");

    // A new caller copies A's row instead of taking its own mask.
    router.AddCaller(&b, nullptr, LOG_ERROR, true, &a);
    router.Log(&b, LOG_INFO, "copied");
    ASSERT_EQ(l.lines.size(), 2u);
    EXPECT_EQ(l.lines[1].name, "");

    EXPECT_TRUE(router.RemoveCaller(&b));
    EXPECT_FALSE(router.RemoveCaller(&b));
    router.Log(&b, LOG_ERROR, "gone");
    EXPECT_EQ(l.lines.size(), 2u);
    router.SetAllCrossPoints(LOG_ERROR);
}

TEST_F(RouterTest, RemovingAListenerRemovesItsColumn)
{
    router.AddCaller(&a, "A", LOG_ERROR, true, nullptr);
    auto *first = new RecordingListener;
    router.SetAllCrossPoints(LOG_ALL);  // A: [15]
    RecordingListener second;           // A: [15, 1]
    EXPECT_EQ(router.GetListenerIndex(&second, true), router.GetListenerIndex(first, true) + 1);
    delete first;                       // A: [1]
    EXPECT_EQ(router.GetListenerIndex(first, true), -1);
    router.Log(&a, LOG_INFO, "info");
    router.Log(&a, LOG_ERROR, "error");
    ASSERT_EQ(second.lines.size(), 1u);
    EXPECT_EQ(second.lines[0].message, "error");
    EXPECT_EQ(router.AddListener(&second), router.GetListenerIndex(&second, true));  // no second entry
    EXPECT_FALSE(router.RemoveListener(first));
    router.SetAllCrossPoints(LOG_ERROR);
}

TEST_F(RouterTest, UnknownCallersAndLongLines)
{
    RecordingListener l;
    router.Log(&a, LOG_ERROR, "not registered");
    EXPECT_TRUE(l.lines.empty());
    EXPECT_FALSE(router.IsAnyBodyInterested(LOG_ERROR, &a));

    // The null identity is the predefined "Unknown"; outside text goes in as
    // an argument, never as the format.
    router.Log(nullptr, LOG_ERROR, "%s", "100%s %n");
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_EQ(l.lines[0].name, "Unknown");
    EXPECT_EQ(l.lines[0].message, "100%s %n");

    router.Log(nullptr, LOG_ERROR, "%s", std::string(5000, 'y').c_str());
    EXPECT_EQ(l.lines.back().message.size(), 1022u);
}

TEST_F(RouterTest, CoreListenerFilesMessages)
{
    while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    router.AddCaller(&a, "A", LOG_ERROR, true, nullptr);
    {
        CCpCoreLogListener core;
        EXPECT_EQ(core.GetName(), "CpCore Logger");
        router.Log(&a, LOG_ERROR, "%s", std::string(400, 'z').c_str());
        router.Log(&a, LOG_DEBUG, "filtered by the cell");
        EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), 1u);
        router.SetAllCrossPoints(LOG_ALL);
        router.Log(&a, LOG_INFO | LOG_DEBUG, "info");
        EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), 2u);
        router.SetAllCrossPoints(LOG_ERROR);
    }
    router.Log(&a, LOG_ERROR, "listener gone");
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), 2u);
    while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
}

TEST(ApplicationManager, HoldsFourTexts)
{
    CApplicationManager *am = CApplicationManager::m_pApplicationManager;
    ASSERT_NE(am, nullptr);
    for (int i = 0; i < 4; i++) EXPECT_EQ(am->GetText(i), "");
    am->SetText(CApplicationManager::kLocation, "Station 3");
    am->SetText(4, "ignored");
    EXPECT_EQ(am->GetText(1), "Station 3");
    EXPECT_EQ(am->GetText(4), "");
    am->SetText(1, nullptr);
    EXPECT_EQ(am->GetText(1), "");
}
