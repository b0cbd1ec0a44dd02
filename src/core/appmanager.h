/*
 * appmanager.h -- CApplicationManager: four process-wide application
 * texts, all empty at creation. Text 1 (from 0) is the location of the
 * messages that CCpCoreLogListener files.
 *
 * It exists from the first CApplicationManagerInit's construction to the
 * last one's destruction; every unit that includes this header holds one.
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/timecode.h"

class CApplicationManager {
public:
    enum { kTextCount = 4, kLocation = 1 };

    CApplicationManager() = default;
    virtual ~CApplicationManager() = default;

    // Index 0-3; others give an empty text or are ignored.
    const CStdString &GetText(int32_t index) const;
    void SetText(int32_t index, const char *text);

    static CApplicationManager *m_pApplicationManager;

private:
    CStdString m_Texts[kTextCount];
};

class CApplicationManagerInit {
public:
    CApplicationManagerInit();
    ~CApplicationManagerInit();
    CApplicationManagerInit(const CApplicationManagerInit &) = delete;
    CApplicationManagerInit &operator=(const CApplicationManagerInit &) = delete;
    static int32_t m_UseCount;
};
static CApplicationManagerInit sApplicationManagerInit;
