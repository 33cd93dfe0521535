// The source editor over a generated 100,000-line C file: opening it (reading the file and
// building the rows), scrolling it from top to bottom a page at a time, and a row at a time over
// its first 5,000 rows, each view painted. Runs on the offscreen platform.

#include "foundation/SysVars.h"
#include "views/source/SourceEditor.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <cstdlib>
#include <memory>

namespace {

constexpr int kLineCount = 100000;

// Functions of ten lines with keywords, strings, tabs, block comments over two lines and a
// non-ASCII identifier now and then, so that every painting path is taken.
QString GenerateText()
{
    QString text;
    text.reserve(kLineCount * 40);
    for (int line = 0; line < kLineCount; line++) {
        switch (line % 10) {
        case 0:
            text += QStringLiteral("static int function_%1(int value)\n").arg(line);
            break;
        case 1:
            text += QStringLiteral("{\n");
            break;
        case 2:
            text += QStringLiteral("\t/* a comment that runs\n");
            break;
        case 3:
            text += QStringLiteral("\t   over two lines */ int größe = value * %1;\n").arg(line % 97);
            break;
        case 4:
            text += QStringLiteral("\tif (größe > 10 && value != 0x%1)\n").arg(line, 0, 16);
            break;
        case 5:
            text += QStringLiteral("\t\treturn printf(\"value %d\\n\", größe);\n");
            break;
        case 6:
            text += QStringLiteral("\tfor (int i = 0; i < value; i++) // count\n");
            break;
        case 7:
            text += QStringLiteral("\t\tgröße += i;\n");
            break;
        case 8:
            text += QStringLiteral("\treturn größe;\n");
            break;
        default:
            text += QStringLiteral("}\n");
            break;
        }
    }
    return text;
}

struct EDITOR_VIEW
{
    QWidget Host;
    CSourceEditor *Editor = nullptr;
    QScrollBar *VBar = nullptr;
    QScrollBar *HBar = nullptr;

    EDITOR_VIEW()
    {
        auto *layout = new QGridLayout(&Host);
        Editor = new CSourceEditor(&Host);
        VBar = new QScrollBar(Qt::Vertical, &Host);
        HBar = new QScrollBar(Qt::Horizontal, &Host);
        layout->addWidget(Editor, 0, 0);
        layout->addWidget(VBar, 0, 1);
        layout->addWidget(HBar, 1, 0);
        Editor->SetScrollBars(VBar, HBar);
        Editor->OnFontChanged(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
        Host.resize(1000, 800);
        Host.show();
        QCoreApplication::processEvents();
    }
};

const QString &FilePath()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = folder.filePath(QStringLiteral("large.c"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(GenerateText().toUtf8());
        return file;
    }();
    return path;
}

QString ReadFile()
{
    QFile file(FilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void BM_OpenLargeFile(benchmark::State &state)
{
    EDITOR_VIEW view;
    for (auto _ : state) {
        view.Editor->SetDocument(ReadFile(), FilePath());
        view.Editor->UpdateScrollBars();
        benchmark::DoNotOptimize(view.Editor->GetRowCount());
    }
    state.counters["rows"] = double(view.Editor->GetRowCount());
}
BENCHMARK(BM_OpenLargeFile)->Unit(benchmark::kMillisecond)->Iterations(5);

// Scrolls from the first row down to `lastRow` (-1: the last) by `step` rows (0: the page
// step), painting each view; reports the paints and the mean time of one paint.
void Scroll(benchmark::State &state, int step, int lastRow)
{
    EDITOR_VIEW view;
    view.Editor->SetDocument(ReadFile(), FilePath());
    view.Editor->UpdateScrollBars();
    const int rows = step > 0 ? step : view.VBar->pageStep();
    const int last = lastRow < 0 ? view.VBar->maximum() : std::min(lastRow, view.VBar->maximum());
    QImage image(view.Editor->GetCanvas()->size(), QImage::Format_RGB32);
    int paints = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        paints = 0;
        for (int value = 0; value <= last; value += rows) {
            view.VBar->setValue(value);
            // Painted into an image: the same paint event as on screen, whatever the platform.
            view.Editor->GetCanvas()->render(&image);
            paints++;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["paints"] = double(paints);
    state.counters["us_per_paint"] =
        paints > 0 ? seconds * 1e6 / (double(paints) * double(state.iterations())) : 0;
}

// The whole file, top to bottom, a page at a time.
void BM_ScrollByPages(benchmark::State &state)
{
    Scroll(state, 0, -1);
}
BENCHMARK(BM_ScrollByPages)->Unit(benchmark::kMillisecond)->Iterations(3);

// Row by row (a wheel or cursor-key scroll) over the first 5,000 rows; the whole file this way
// takes minutes.
void BM_ScrollByRows(benchmark::State &state)
{
    Scroll(state, 1, 5000);
}
BENCHMARK(BM_ScrollByRows)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    SysVar_SetValue(SysVar_GetRow(PREF_LINE_NUMBER_FREQ), 2, false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
