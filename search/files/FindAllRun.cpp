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

void CFindAllRun::Walk()
{
    // Matches go to the GUI thread in batches: each Deliver takes everything found until then.
    const FIND_ALL_RESULT result = FindInFiles_RunFindAll(m_Request, m_Abort, [this](FIND_ALL_MATCH &&match) {
        QMutexLocker locker(&m_Lock);
        m_Pending.append(std::move(match));
        if (!m_DeliveryPosted) {
            m_DeliveryPosted = true;
            locker.unlock();
            PostDelivery();
        }
    });
    QMutexLocker locker(&m_Lock);
    m_Result = result;
    m_WalkDone = true;
    const bool post = !m_DeliveryPosted;
    m_DeliveryPosted = true;
    locker.unlock();
    if (post)
        PostDelivery();
}

void CFindAllRun::PostDelivery()
{
    // Queued to this object: a delivery still queued when the object goes is dropped with it.
    QMetaObject::invokeMethod(this, &CFindAllRun::Deliver, Qt::QueuedConnection);
}

void CFindAllRun::Deliver()
{
    QList<FIND_ALL_MATCH> batch;
    bool done = false;
    {
        QMutexLocker locker(&m_Lock);
        batch.swap(m_Pending);
        m_DeliveryPosted = false;
        done = m_WalkDone;
    }
    if (!batch.isEmpty())
        emit MatchesReady(batch);
    if (done && !m_FinishedEmitted) {
        m_FinishedEmitted = true;
        if (m_Thread.joinable())
            m_Thread.join();
        emit Finished();
    }
}
