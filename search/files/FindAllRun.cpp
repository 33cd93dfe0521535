#include "search/files/FindAllRun.h"

#include <QMetaObject>
#include <QMutexLocker>

#include <algorithm>
#include <chrono>
#include <utility>

CFindAllRun::CFindAllRun(FIND_ALL_REQUEST request, QObject *parent)
    : QObject(parent), m_Request(std::move(request))
{}

CFindAllRun::~CFindAllRun()
{
    Abort();
    if (m_Thread.joinable())
        m_Thread.join();
}

void CFindAllRun::Start()
{
    if (!m_Thread.joinable())
        m_Thread = std::thread([this] { Walk(); });
}

void CFindAllRun::Hand(FIND_ALL_BATCH &batch)
{
    if (batch.IsEmpty())
        return;
    // The next batch's texts are sized once, like the one handed over.
    const qsizetype textBytes = batch.Texts.size();
    QMutexLocker locker(&m_Lock);
    m_Pending.append(std::move(batch));
    batch = FIND_ALL_BATCH();
    if (!m_SpareRows.isEmpty())
        batch.Rows = m_SpareRows.takeLast();
    const bool post = !m_DeliveryPosted;
    m_DeliveryPosted = true;
    locker.unlock();
    if (batch.Rows.capacity() < WORKER_BATCH)
        batch.Rows.reserve(WORKER_BATCH);
    batch.Texts.reserve(std::min<qsizetype>(textBytes + textBytes / 8, WORKER_BATCH_TEXT_BYTES));
    if (post)
        PostDelivery();
}

void CFindAllRun::ReturnRows(QList<FIND_ALL_ROW> &&rows)
{
    rows.clear(); // keeps the capacity of a buffer nobody else shares
    if (rows.capacity() < WORKER_BATCH)
        return;
    QMutexLocker locker(&m_Lock);
    if (m_SpareRows.size() < SPARE_ROWS_MAX)
        m_SpareRows.append(std::move(rows));
}

void CFindAllRun::Walk()
{
    // Matches go to the GUI thread in batches: each Deliver lets it take everything found until then.
    FIND_ALL_BATCH batch;
    batch.Rows.reserve(WORKER_BATCH);
    FIND_ALL_ROW line; // the last line whose text is in batch.Texts (TextAt < 0: none)
    line.TextAt = -1;
    const auto hand = [&] {
        Hand(batch);
        line.TextAt = -1;
    };
    // At the end of a file the matches go over when the window has shown nothing yet, or has taken
    // everything handed before and the last hand-over is a while ago: the user sees the first file's
    // matches at once and then steady updates, while a search with many matches is handed over in
    // full batches instead of one hand-over (and one wake-up of the GUI thread) per file.
    bool handedAny = false;
    auto lastHand = std::chrono::steady_clock::now();
    const auto handAtFileEnd = [&] {
        if (batch.IsEmpty())
            return;
        const auto now = std::chrono::steady_clock::now();
        if (handedAny && now - lastHand < FILE_END_WAIT)
            return;
        {
            QMutexLocker locker(&m_Lock);
            if (m_DeliveryPosted)
                return;
        }
        hand();
        handedAny = true;
        lastHand = now;
    };
    const FIND_ALL_RESULT result = FindInFiles_RunFindAll(
        m_Request, m_Abort,
        [&](const FIND_ALL_MATCH &match) {
            if (batch.Rows.size() >= WORKER_BATCH || batch.Texts.size() >= WORKER_BATCH_TEXT_BYTES)
                hand();
            // Each line's text once per batch, however many matches it holds.
            if (match.NewLine || line.TextAt < 0) {
                line.TextAt = int(batch.Texts.size());
                line.TextBytes = int(match.LineUtf8.size());
                batch.Texts.append(match.LineUtf8);
            }
            FIND_ALL_ROW row;
            row.Line = match.Line;
            row.TextAt = line.TextAt;
            row.FileIndex = match.FileIndex;
            row.Column = match.Column;
            row.Length = match.Length;
            row.TextBytes = line.TextBytes;
            batch.Rows.append(row);
        },
        handAtFileEnd);
    hand();
    QMutexLocker locker(&m_Lock);
    m_Result = result;
    m_WalkDone = true;
    const bool post = !m_DeliveryPosted;
    m_DeliveryPosted = true;
    locker.unlock();
    if (post)
        PostDelivery();
}

QList<FIND_ALL_BATCH> CFindAllRun::TakeMatches()
{
    QList<FIND_ALL_BATCH> taken;
    QMutexLocker locker(&m_Lock);
    std::swap(taken, m_Pending);
    return taken;
}

void CFindAllRun::PostDelivery()
{
    // Queued to this object: a delivery still queued when the object goes is dropped with it.
    QMetaObject::invokeMethod(this, &CFindAllRun::Deliver, Qt::QueuedConnection);
}

void CFindAllRun::Deliver()
{
    bool any = false;
    bool done = false;
    {
        QMutexLocker locker(&m_Lock);
        m_DeliveryPosted = false;
        any = !m_Pending.isEmpty();
        done = m_WalkDone;
    }
    if (any)
        emit MatchesReady();
    if (done && !m_FinishedEmitted) {
        m_FinishedEmitted = true;
        if (m_Thread.joinable())
            m_Thread.join();
        emit Finished();
    }
}
