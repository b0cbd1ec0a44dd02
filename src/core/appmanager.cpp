/*
 * appmanager.cpp -- CApplicationManager and its init object.
 */
#include "core/appmanager.h"

CApplicationManager *CApplicationManager::m_pApplicationManager;
int32_t CApplicationManagerInit::m_UseCount;

const CStdString &CApplicationManager::GetText(int32_t index) const
{
    static const CStdString kNone;
    return index >= 0 && index < kTextCount ? m_Texts[index] : kNone;
}

void CApplicationManager::SetText(int32_t index, const char *text)
{
    if (index >= 0 && index < kTextCount) m_Texts[index] = text ? text : "";
}

CApplicationManagerInit::CApplicationManagerInit()
{
    if (++m_UseCount == 1) CApplicationManager::m_pApplicationManager = new CApplicationManager;
}

CApplicationManagerInit::~CApplicationManagerInit()
{
    if (--m_UseCount == 0) {
        delete CApplicationManager::m_pApplicationManager;
        CApplicationManager::m_pApplicationManager = nullptr;
    }
}
