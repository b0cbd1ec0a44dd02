/*
 * moswindows.h -- the newsroom driver's windows as the driver reaches
 * them: the connections window, the running orders' windows and the
 * playout link's status window, through a table the window storey fills
 * once (KELD_UI_MOS_REGISTER). With an entry left empty a call does
 * nothing and a window is not made (0, null), as in a program built
 * without them.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPWIND;
struct KELD_MOS_V1X;
struct MOS_DRIVER;
struct MOS_RUNNING_ORDER;

struct KELD_MOS_WINDOWS {
    int32_t (*connOpen)(MOS_DRIVER *driver);
    void (*connClose)(MOS_DRIVER *driver);
    void (*connUpdate)(MOS_DRIVER *driver);
    int32_t (*roListOpen)(MOS_DRIVER *driver);
    void (*roListClose)(MOS_DRIVER *driver);
    void (*roUpdate)(MOS_RUNNING_ORDER *ro);   // null: the list window only
    void (*roClose)(MOS_RUNNING_ORDER *ro);
    CPWIND *(*linkNew)(KELD_MOS_V1X *link);
    void (*linkShow)(KELD_MOS_V1X *link);
    void (*linkKill)(KELD_MOS_V1X *link);
    void (*linkShowState)(KELD_MOS_V1X *link, uint8_t gatewayStatus);
};
extern KELD_MOS_WINDOWS gKELD_MOS_WINDOWS;

inline int32_t MOS_WIND_CONN_OPEN(MOS_DRIVER *d) { return gKELD_MOS_WINDOWS.connOpen ? gKELD_MOS_WINDOWS.connOpen(d) : 0; }
inline void MOS_WIND_CONN_CLOSE(MOS_DRIVER *d)
{
    if (gKELD_MOS_WINDOWS.connClose) gKELD_MOS_WINDOWS.connClose(d);
}
inline void MOS_WIND_CONN_UPDATE(MOS_DRIVER *d)
{
    if (gKELD_MOS_WINDOWS.connUpdate) gKELD_MOS_WINDOWS.connUpdate(d);
}
inline int32_t MOS_WIND_RO_LIST_OPEN(MOS_DRIVER *d)
{
    return gKELD_MOS_WINDOWS.roListOpen ? gKELD_MOS_WINDOWS.roListOpen(d) : 0;
}
inline void MOS_WIND_RO_LIST_CLOSE(MOS_DRIVER *d)
{
    if (gKELD_MOS_WINDOWS.roListClose) gKELD_MOS_WINDOWS.roListClose(d);
}
inline void MOS_WIND_RO_UPDATE(MOS_RUNNING_ORDER *ro)
{
    if (gKELD_MOS_WINDOWS.roUpdate) gKELD_MOS_WINDOWS.roUpdate(ro);
}
inline void MOS_WIND_RO_CLOSE(MOS_RUNNING_ORDER *ro)
{
    if (gKELD_MOS_WINDOWS.roClose) gKELD_MOS_WINDOWS.roClose(ro);
}
inline CPWIND *MOS_WIND_LINK_NEW(KELD_MOS_V1X *r) { return gKELD_MOS_WINDOWS.linkNew ? gKELD_MOS_WINDOWS.linkNew(r) : nullptr; }
inline void MOS_WIND_LINK_SHOW(KELD_MOS_V1X *r)
{
    if (gKELD_MOS_WINDOWS.linkShow) gKELD_MOS_WINDOWS.linkShow(r);
}
inline void MOS_WIND_LINK_KILL(KELD_MOS_V1X *r)
{
    if (gKELD_MOS_WINDOWS.linkKill) gKELD_MOS_WINDOWS.linkKill(r);
}
inline void MOS_WIND_LINK_SHOW_STATE(KELD_MOS_V1X *r, uint8_t gatewayStatus)
{
    if (gKELD_MOS_WINDOWS.linkShowState) gKELD_MOS_WINDOWS.linkShowState(r, gatewayStatus);
}
