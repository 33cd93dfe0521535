#pragma once
// One Find All running on a worker thread of its own: the walk (FindInFiles_RunFindAll) reads and
// searches the files while the GUI thread stays free; the matches come back to the GUI thread in
// batches (MatchesReady), one batch per turn of its event loop however many were found meanwhile,
// and Finished tells how the walk ended. Abort sets the flag the walk looks at after every match;
// the destructor aborts and joins the worker, so no thread outlives the object.

#include "search/files/FindInFilesSearch.h"

#include <QList>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <chrono>
#include <thread>

// One match as a batch keeps it: the line's text is TextBytes bytes of UTF-8 at TextAt in the
// batch's Texts, shared by the matches of one line.
struct FIND_ALL_ROW
{
    qsizetype Line = 0;
    int TextAt = 0;
    int FileIndex = 0;
    int Column = 0;
    int Length = 0;
    int TextBytes = 0;
};

// Matches found together, in order of the files and lines, with the texts of their lines. The
// texts travel as one block to the results window, which keeps it as it is; the rows' buffer goes
// back to the worker for its next batch.
struct FIND_ALL_BATCH
{
    QList<FIND_ALL_ROW> Rows;
    QByteArray Texts;

    bool IsEmpty() const { return Rows.isEmpty(); }
};

class CFindAllRun : public QObject
{
    Q_OBJECT

public:
    explicit CFindAllRun(FIND_ALL_REQUEST request, QObject *parent = nullptr);
    ~CFindAllRun() override;
    CFindAllRun(const CFindAllRun &) = delete;
    CFindAllRun &operator=(const CFindAllRun &) = delete;

    void Start();
    // Any thread: the walk stops after the match or piece it is at.
    void Abort() { m_Abort.store(true, std::memory_order_relaxed); }
    bool IsAbortRequested() const { return m_Abort.load(std::memory_order_relaxed); }
    // GUI thread: Finished has been emitted.
    bool IsFinished() const { return m_FinishedEmitted; }
    const FIND_ALL_REQUEST &GetRequest() const { return m_Request; }
    // After Finished.
    const FIND_ALL_RESULT &GetResult() const { return m_Result; }
    // Any thread: the batches found since the last call, in order, handed over whole.
    QList<FIND_ALL_BATCH> TakeMatches();
    // Any thread: a taken batch's rows buffer, emptied, for the worker to fill again.
    void ReturnRows(QList<FIND_ALL_ROW> &&rows);

signals:
    // GUI thread: matches wait for TakeMatches (in order of the files and lines).
    void MatchesReady();
    // GUI thread, once, after the last MatchesReady.
    void Finished();

private:
    enum : qsizetype
    {
        // The worker hands its matches over this many at a time (and at the end of a file now and
        // then, see Walk), so the lock is taken once per batch.
        WORKER_BATCH = 4096,
        // ... or once its texts reach this size, so that a batch's text offsets fit an int.
        WORKER_BATCH_TEXT_BYTES = 16 * 1024 * 1024,
        // Rows buffers kept for reuse; more are freed.
        SPARE_ROWS_MAX = 8,
    };

    // The end of a file hands over what the batch holds when the last hand-over is this long ago.
    static constexpr std::chrono::milliseconds FILE_END_WAIT{50};

    void Walk();                      // the worker thread
    void Hand(FIND_ALL_BATCH &batch); // worker: into m_Pending, batch starts again empty
    // Worker: asks the GUI thread to take what is pending, unless it has been asked already.
    void PostDelivery();
    void Deliver(); // GUI thread

    const FIND_ALL_REQUEST m_Request; // read by the worker, never changed
    std::atomic<bool> m_Abort{false};
    QMutex m_Lock;                          // guards the five members below
    QList<FIND_ALL_BATCH> m_Pending;        // found, not yet delivered, in order
    QList<QList<FIND_ALL_ROW>> m_SpareRows; // empty rows buffers with their capacity
    bool m_DeliveryPosted = false;          // a Deliver is queued on the GUI thread
    bool m_WalkDone = false;                // the worker has set m_Result and found nothing more
    FIND_ALL_RESULT m_Result;               // written by the worker before m_WalkDone; read after it
    bool m_FinishedEmitted = false;         // GUI thread only
    std::thread m_Thread;                   // joined by the destructor
};
