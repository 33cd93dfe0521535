#include "foundation/SrcLoc.h"

#include <atomic>

namespace {

std::atomic<ISrcDocProvider *> s_DocProvider{nullptr};

} // namespace

void CSrcLoc::SetDocProvider(ISrcDocProvider *provider)
{
    s_DocProvider.store(provider);
}

QString CSrcLoc::GetDocText(const CSrcLoc &loc, bool load)
{
    ISrcDocProvider *provider = s_DocProvider.load();
    return provider ? provider->GetDocText(loc, load) : QString();
}

int CSrcLoc::GetTextOffset(const CSrcLoc &loc)
{
    return GetTextOffset(GetDocText(loc, false), loc.Line, loc.Column);
}

int CSrcLoc::GetTextOffset(const QString &text, I32 line, I32 column)
{
    if (line <= 0)
        return -1;
    qsizetype lineStart = 0;
    for (I32 i = 1; i < line; i++) {
        const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineFeed < 0)
            return -1;
        lineStart = lineFeed + 1;
    }
    qsizetype offset = lineStart + (column > 1 ? column - 1 : 0);
    const qsizetype last = text.size() - 1;
    if (offset > last)
        offset = last > 0 ? last : 0;
    return int(offset);
}
