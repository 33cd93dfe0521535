/*
 * Feeds code-profile figures and marks to the side bars, and passes the source windows' code
 * ranges on to the profile model. Register installs the callbacks; from then on each range update
 * goes first into a table keyed by document and then to the current model, if there is one.
 */
#include "trace/profile/CodeProfileMarks.h"

#include "gui/SideBar.h"
#include "trace/profile/CodeProfile.h"
#include "trace/profile/CodeProfileDataModel.h"
#include "views/source/SourceWindowServices.h"

#include <QHash>
#include <QPainter>
#include <QPointer>

namespace {

// GUI thread only. Every source window's entry, whatever model is registered, so that a model
// registered later starts with them.
QHash<U32, QAddrRanges> g_DocRanges;
// Cleared by itself when the model is destroyed.
QPointer<CCodeProfileDataModel> g_Model;

} // namespace

void CodeProfileMarks_Draw(QPainter *painter, const QRect &rect, U64 start, U64 end)
{
    if (!painter || rect.width() <= 0 || rect.height() <= 0)
        return;
    const QPixmap mark = start == end
                             ? CodeProfile_GetInstStatePixmap(start, rect.width(), rect.height())
                             : CodeProfile_GetRangeStatePixmap(start, end, rect.width(), rect.height());
    if (!mark.isNull())
        painter->drawPixmap(rect.topLeft(), mark);
}

void CodeProfileMarks_SetModel(CCodeProfileDataModel *model)
{
    // Stored before the null test, so that passing null unregisters the old model while the table
    // keeps its ranges.
    g_Model = model;
    if (!model)
        return;
    for (auto entry = g_DocRanges.cbegin(); entry != g_DocRanges.cend(); ++entry)
        model->SetDocRanges(entry.key(), entry.value());
}

void CodeProfileMarks_SetDocRanges(U32 docKey, const QAddrRanges &ranges)
{
    // An entry withdrawn here is not replayed to a model registered later.
    if (ranges.isEmpty())
        g_DocRanges.remove(docKey);
    else
        g_DocRanges.insert(docKey, ranges);
    // The empty list is forwarded as well: this call is how the current model learns that a
    // window's ranges are gone.
    if (g_Model)
        g_Model->SetDocRanges(docKey, ranges);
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
    SourceWindow_SetDocRangesSink(CodeProfileMarks_SetDocRanges);
}
