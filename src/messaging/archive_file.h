#pragma once

#include "platform/files.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

// archive.ini, the archive itself: received entries are appended to its end and flushed to
// disk before anything shows them, so a crash loses nothing; it is never held in memory, so
// its size costs nothing. Entries are written by a thread of their own: everything submitted
// while one flush runs goes with the next in one write and one flush (a burst costs a few
// flushes, not one per message), and the user interface never waits for the disk. It is replaced
// whole only when the user clears it, or once at start-up when its line breaks need making CR LF;
// both go through a temporary file and a rename, so no crash leaves it half written. A file that
// could not be read is never replaced.
class ArchiveFile : public QObject {
    Q_OBJECT
public:
    explicit ArchiveFile(QString bareName = QStringLiteral("archive.ini"),
                         QObject* parent = nullptr);
    ~ArchiveFile() override;

    // Checks at start-up that the file can be read (a missing one is an empty archive) and
    // starts the check of its line breaks off this thread; where some are not CR LF the file
    // is rewritten with them made CR LF, every other byte kept. Throws EFOpenError: the
    // file is then only ever appended to.
    void open();

    // Numbers the groups of entries submitted, from 1 on, in order.
    using Batch = quint64;

    // Queues `entries` to be appended, in order and by the append rule, to the end of the
    // file and flushed to disk off this thread; `committed` says when. On failure nothing of
    // them stays in the file: they wait in memory and go before the next entries.
    Batch submit(std::vector<QByteArray> entries);

    // Appends `entry` as submit() does and waits until it is on disk. Throws EFCreateError
    // when it could not be stored (it then waits in memory, as above).
    void appendEntry(QByteArrayView entry);

    // Waits until every batch submitted so far has been written or has failed.
    void waitForCommits();

    // For tests: what flushes a file descriptor to disk (fdatasync unless set), called on the
    // writing thread; a nonzero result is a failed flush. Set it while no write runs.
    void setFlushForTesting(std::function<int(int fd)> flush);

    // Empties the file, atomically and durably. Throws EFCreateError (also for a file that
    // could not be read, which is left as it is).
    void clear();

    // The end of the run: stops the start-up rewrite (the next run does it again), creates
    // the file empty where it is missing, and stores entries still waiting. The file is not
    // otherwise written. Throws EFCreateError.
    void finish();

    // Where the file is, and its bare name.
    QString path() const;
    QString bareName() const { return bareName_; }
    // Whether the file could not be read, so that it may only be appended to.
    bool isProtected() const { return protected_; }
    // Entries that could not be stored yet.
    int waitingEntries() const;
    // Whether the start-up check of the line breaks (and any rewrite) is still running.
    bool isChecking() const { return checking_; }

Q_SIGNALS:
    // Every batch up to `upTo` has been dealt with: they are on disk when `stored`, else they
    // wait in memory. Emitted from the writing thread, once per write.
    void committed(quint64 upTo, bool stored);
    // The file was replaced by another one (cleared or rewritten): readers open it again.
    void replaced();
    // The start-up check could not read the whole file: it is protected from now on.
    void unreadable();
    // The start-up check is over.
    void checked();

private:
    enum class Checked { Unchanged, Rewritten, Unreadable, Stopped };

    Checked normalise(std::uint64_t generation);
    void commitLoop();
    bool store(std::vector<QByteArray>& entries);
    // Opens the file for appending unless it is open already; `opened` is its state now.
    bool openForAppend(struct stat& opened);
    void replaceWith(QByteArrayView text);
    void stopChecking();
    void stopCommitting();

    QString bareName_;
    QString path_;
    std::atomic<bool> protected_ = false;
    std::atomic<bool> checking_ = false;
    std::atomic<bool> stop_ = false;
    // Guards the file's name between an append and a rename, and generation_.
    mutable std::mutex fileMutex_;
    std::uint64_t generation_ = 0;
    std::thread checker_;
    // Entries whose write failed, in order, and the file kept open for appending; both
    // guarded by fileMutex_.
    std::deque<QByteArray> waiting_;
    qsizetype waitingBytes_ = 0;
    UniqueFd appendFile_{-1};
    std::uint64_t appendGeneration_ = 0;
    std::function<int(int)> flush_;

    // The writing thread's queue, guarded by queueMutex_.
    std::mutex queueMutex_;
    std::condition_variable queued_;
    std::condition_variable done_;
    std::vector<QByteArray> queue_;
    Batch submitted_ = 0;
    Batch committedUpTo_ = 0;
    bool lastStored_ = true;
    bool stopCommitter_ = false;
    std::thread committer_;
};
