/*
 * Gives the side bar the profile's count queries and a function that paints coverage marks, all
 * handed over in one CodeProfileMarks_Register() call.
 */
#include "trace/CodeProfileMarks.h"

#include "gui/SideBar.h"
#include "trace/CodeProfile.h"

#include <QPainter>

void CodeProfileMarks_Draw(QPainter *painter, const QRect &rect, U64 start, U64 end)
{
    if (!painter || rect.width() <= 0 || rect.height() <= 0)
        return;
    // Equal bounds mean a single instruction: 0x100 to 0x100 takes the picture for that address,
    // while different bounds take one for the range.
    const QPixmap mark = start == end
                             ? CodeProfile_GetInstStatePixmap(start, rect.width(), rect.height())
                             : CodeProfile_GetRangeStatePixmap(start, end, rect.width(), rect.height());
    if (!mark.isNull())
        painter->drawPixmap(rect.topLeft(), mark);
}

void CodeProfileMarks_Register()
{
    SIDEBAR_PROFILE_SERVICES services;
    services.GetExecCount = CodeProfile_GetExecCount;
    services.GetFetchCount = CodeProfile_GetFetchCount;
    services.GetNotExecCount = CodeProfile_GetNotExecCount;
    services.GetTotalFetchCount = CodeProfile_GetTotalFetchCount;
    services.DrawCoverageMarker = CodeProfileMarks_Draw;
    SideBar_SetProfileServices(services);
}
