#include "search/files/FindAllRun.h"

#include <QMetaObject>
#include <QMutexLocker>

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

void CFindAllRun::Hand(QList<FIND_ALL_MATCH> &batch)
{
    if (batch.isEmpty())
        return;
    QMutexLocker locker(&m_Lock);
    if (m_Pending.isEmpty())
        m_Pending.swap(batch);
    else
        m_Pending.append(std::move(batch));
    batch.clear();
    if (!m_DeliveryPosted) {
        m_DeliveryPosted = true;
        locker.unlock();
        PostDelivery();
    }
}

void CFindAllRun::Walk()
{
    // Matches go to the GUI thread in batches: each Deliver lets it take everything found until then.
    QList<FIND_ALL_MATCH> batch;
    const FIND_ALL_RESULT result = FindInFiles_RunFindAll(
        m_Request, m_Abort,
        [&](FIND_ALL_MATCH &&match) {
            if (batch.size() >= WORKER_BATCH)
                Hand(batch);
            batch.append(std::move(match));
        },
        [&] { Hand(batch); });
    Hand(batch);
    QMutexLocker locker(&m_Lock);
    m_Result = result;
    m_WalkDone = true;
    const bool post = !m_DeliveryPosted;
    m_DeliveryPosted = true;
    locker.unlock();
    if (post)
        PostDelivery();
}

QList<FIND_ALL_MATCH> CFindAllRun::TakeMatches()
{
    QList<FIND_ALL_MATCH> taken;
    QMutexLocker locker(&m_Lock);
    taken.swap(m_Pending);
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
