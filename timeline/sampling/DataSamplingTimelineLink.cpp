#include "timeline/sampling/DataSamplingTimelineLink.h"

#include "timeline/plot/GraphIntake.h"
#include "timeline/plot/PlotViewState.h"
#include "timeline/plot/SampleAccess.h"
#include "timeline/sampling/DataSampleStore.h"
#include "timeline/sampling/DataSamplingModels.h"
#include "timeline/sampling/DataSamplingWindow.h"
#include "timeline/window/TimelineGraphs.h"
#include "timeline/window/TimelineServices.h"
#include "timeline/window/TimelineWindow.h"

#include <algorithm>

namespace {

// The Data pane's sample row: the store holds the samples whether or not the window exists.
double StoreValueOf(U32 channel, U64 index)
{
    return DataSampling_GetValue(int(channel), index);
}

U64 StoreIndexAtTime(I64 time)
{
    // Uniform spacing answers index = time / period without looking at the count.
    const U64 count = DataSampling_GetSampleCount();
    return time <= 0 || count == 0 ? 0 : std::min(DataSampling_GetSampleAtTime(U64(time)), count - 1);
}

int StoreChannelFormat(U32 channel)
{
    const CDataSamplingWindow *window = CDataSamplingWindow::FindInstance();
    return window ? window->GetSetupModel()->GetDisplayFormat(int(channel)) : 0;
}

const SAMPLE_STORE_FUNCS DATA_STORE = {DataSampling_GetSampleCount,
                                       DataSampling_GetCapacity,
                                       DataSampling_GetSampleTime,
                                       StoreValueOf,
                                       StoreIndexAtTime,
                                       StoreChannelFormat};

// The timeline's services for the Data pane.
void EnsureWindow(int)
{
    CDataSamplingWindow::GetInstance();
}

void SetTimeOffset(int, I64 picoseconds)
{
    DataSampling_SetTimeOffset(picoseconds);
}

bool IsUniformSampleSpacing(int)
{
    const DATA_SAMPLING_SETUP *setup = DataSampling_GetSetup();
    return setup && setup->UniformSampleSpacing;
}

void SetUniformSampleSpacing(int, bool on)
{
    if (DATA_SAMPLING_SETUP *setup = DataSampling_GetSetup())
        setup->UniformSampleSpacing = on;
    if (CDataSamplingWindow *window = CDataSamplingWindow::FindInstance())
        window->Repaint();
}

void ClearSamples(int)
{
    if (CDataSamplingWindow *window = CDataSamplingWindow::FindInstance())
        window->ClearSamples(); // the sample table empties with the store
    else
        DataSampling_ClearSamples();
}

QObject *SetupNotifier()
{
    return CDataSamplingWindow::FindInstance();
}

QColor SetupColor(int row)
{
    const CDataSamplingWindow *window = CDataSamplingWindow::FindInstance();
    return window ? window->GetSetupModel()->GetColor(row) : QColor();
}

} // namespace

void DataSampling_RegisterTimelineServices()
{
    Plot_SetSampleStore(PLOT_PANE_DATA, &DATA_STORE);

    TIMELINE_SAMPLING_SERVICES services;
    services.EnsureWindow = EnsureWindow;
    services.SetTimeOffset = SetTimeOffset;
    services.IsUniformSampleSpacing = IsUniformSampleSpacing;
    services.SetUniformSampleSpacing = SetUniformSampleSpacing;
    services.ClearSamples = ClearSamples;
    services.SetupNotifier = SetupNotifier;
    Timeline_SetPaneSamplingServices(PLOT_PANE_DATA, services);

    Timeline_SetDataSetupColorSource(SetupColor);
}

void DataSampling_UpdateCurveStatistics()
{
    // The timeline takes the samples in at its own pace while it ticks (a shown timeline that
    // sleeps wakes for them); without the store as the Data pane's sample row the curves would
    // read nothing.
    CTimelineWindow::WakePeriodicUpdate();
    if (CTimelineWindow::IsPeriodicUpdateRunning() ||
        Plot_GetSampleAccess(PLOT_PANE_DATA).Context != &DATA_STORE)
        return;
    const CFifoBuffer &fifo = DataSampling_GetFifo();
    if (!Timeline_DataCurvesMatchSetup()) {
        Timeline_MakeDataCurves();
        GraphIntake_Restart(PLOT_PANE_DATA, fifo);
    }
    GraphIntake_TakeIn(PLOT_PANE_DATA, fifo, ~U64(0));
}
