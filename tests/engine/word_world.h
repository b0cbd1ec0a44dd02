// word_world.h -- the content engine in this process with its registration,
// the resource strings, a simulated clock, and the system messages and log
// lines it sends, for the word index and the smart-bin engine.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "keld_paths.h"
#include "com_fixture.h"
#include "app/rem.h"
#include "app/sysmess.h"
#include "content/project.h"
#include "core/cpt.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "engine/engine.h"

// What went to the system-message module: (message id, text, detail, code);
// id 0 is a log line.
struct WordSent {
    uint32_t id;
    std::string text, detail;
    int32_t code;
};
inline std::vector<WordSent> gWordSent;
inline int32_t WORD_SYSMESS_HOOK(void *, uint32_t, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || size < KELDACM_SYSMESS_SIZE) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    const auto text = [&](size_t at) { return std::string(reinterpret_cast<const char *>(p + at + 1), p[at]); };
    gWordSent.push_back({CORE_GET_BE32(p + offsetof(KELDACM_SYS_MESS, messageId)),
                         text(offsetof(KELDACM_SYS_MESS, text)), text(offsetof(KELDACM_SYS_MESS, detail)),
                         int32_t(CORE_GET_BE32(p + offsetof(KELDACM_SYS_MESS, code)))});
    return 1;
}

inline CPT gWordNow;
inline uint32_t WORD_CLOCK(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gWordNow;
    return 0;
}

inline uint32_t WORD_FOURCC(const char *s)
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}

struct WordWorld : ComEngine {
    void SetUp() override
    {
        ComEngine::SetUp();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        SMPTE_SET_FORMAT(SMPTE_F_25);
        gWordNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(WORD_CLOCK, 0);
        KELDCOM_REGISTER();
        gWordSent.clear();
    }
    void TearDown() override
    {
        ComEngine::TearDown();
        _KELD_COM_PROJECT_RESET();
        CP_RES_RESET();
        gWordSent.clear();
    }
    void begin()
    {
        ASSERT_NO_FATAL_FAILURE(start());
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, WORD_SYSMESS_HOOK, 0, 0, 0, 0, 0);
        pump();
    }
    // Jobs (of the resource base too when it is open), deferred calls and
    // due timers until eight passes find nothing (a deferred call made on
    // one pass runs on the second after it).
    void pump()
    {
        NTM_BASE *b = gKELDCOM_ENG->base;
        for (int i = 0, quiet = 0; i < 20000 && quiet < 8; i++) {
            NTM_BASE *r = gKELDREM_ENG ? gKELDREM_ENG->base : nullptr;
            const bool busy = b->readJobs || b->writeJobs || !NTM_JOB_CUE_EMPTY(b) ||
                              (r && (r->readJobs || r->writeJobs || !NTM_JOB_CUE_EMPTY(r)));
            if (r) _NTM_JOB_IDLE_ALL(r);
            _NTM_JOB_IDLE_ALL(b);
            _CP_ASYNC_TASKS();
            quiet = busy ? 0 : quiet + 1;
        }
    }
    // The clock moved on by frames (25 a second), then everything due run.
    void after(uint32_t frames)
    {
        CPT_ADD_FRAMES(&gWordNow, frames);
        pump();
    }
    // A record written in this process: words by field, texts by field.
    static uint32_t put(const char *table, uint32_t id, std::initializer_list<std::pair<const char *, uint32_t>> words,
                        std::initializer_list<std::pair<const char *, const char *>> texts = {})
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, WORD_FOURCC(table), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                                   nullptr, 0);
        EXPECT_NE(c, nullptr);
        if (!c) return 0;
        EXPECT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, id ? 0 : 1));
        if (id) NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        for (const auto &[f, v] : words) NTM_CURS_FIELD_SET_BY_VAL(c, 1, WORD_FOURCC(f), 0, v);
        for (const auto &[f, t] : texts) {
            uint8_t p[256];
            STR_C2P(t, p);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, WORD_FOURCC(f), 0, p, p[0] + 1u, NTM_CURS_SET_QUIET);
        }
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1) << table << " " << id;
        NTM_CURS_DISPOSE(&c);
        return id;
    }
    // A record rewritten: the given words and texts changed.
    static void change(const char *table, uint32_t id, std::initializer_list<std::pair<const char *, uint32_t>> words,
                       std::initializer_list<std::pair<const char *, const char *>> texts = {})
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, WORD_FOURCC(table), nullptr, id,
                                         NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
        ASSERT_NE(c, nullptr) << table << " " << id;
        ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
        for (const auto &[f, v] : words) NTM_CURS_FIELD_SET_BY_VAL(c, 1, WORD_FOURCC(f), 0, v);
        for (const auto &[f, t] : texts) {
            uint8_t p[256];
            STR_C2P(t, p);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, WORD_FOURCC(f), 0, p, p[0] + 1u, NTM_CURS_SET_QUIET);
        }
        EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    static void remove(const char *table, uint32_t id)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, WORD_FOURCC(table), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                                   nullptr, 0);
        ASSERT_NE(c, nullptr);
        NTM_CURS_RECORD_DELETE_BY_ID(c, id);
        EXPECT_EQ(NTM_CURS_DELETED_DELETE(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    // Log lines (id 0) whose text starts with the prefix.
    static std::vector<WordSent> logged(const char *prefix)
    {
        std::vector<WordSent> out;
        for (const WordSent &s : gWordSent)
            if (!s.id && s.text.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }
    static std::vector<uint32_t> messages()
    {
        std::vector<uint32_t> out;
        for (const WordSent &s : gWordSent)
            if (s.id) out.push_back(s.id);
        return out;
    }
};
