#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

// archive.ini, the archive itself: received entries are appended to its end and flushed to
// disk at once, so a crash loses nothing; it is never held in memory, so its size costs
// nothing. It is replaced whole only when the user clears it, or once at start-up when its
// line breaks need making CR LF; both go through a temporary file and a rename, so no crash
// leaves it half written. A file that could not be read is never replaced.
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

    // Appends `entry` by the append rule to the end of the file and flushes it to disk. On
    // failure nothing of it stays in the file: it waits in memory and goes before the next
    // entry. Throws EFCreateError.
    void appendEntry(QByteArrayView entry);

    // Empties the file, atomically and durably. Throws EFCreateError (also for a file that
    // could not be read, which is left as it is).
    void clear();

    // The end of the run: stops the start-up rewrite (the next run does it again), creates
    // the file empty where it is missing, and stores entries still waiting. The file is not
    // otherwise written. Throws EFCreateError.
    void finish();

    // Where the file is.
    QString path() const;
    // Whether the file could not be read, so that it may only be appended to.
    bool isProtected() const { return protected_; }
    // Entries that could not be stored yet.
    int waitingEntries() const { return static_cast<int>(waiting_.size()); }
    // Whether the start-up check of the line breaks (and any rewrite) is still running.
    bool isChecking() const { return checking_; }

Q_SIGNALS:
    // The file was replaced by another one (cleared or rewritten): readers open it again.
    void replaced();
    // The start-up check could not read the whole file: it is protected from now on.
    void unreadable();
    // The start-up check is over.
    void checked();

private:
    enum class Checked { Unchanged, Rewritten, Unreadable, Stopped };

    Checked normalise(std::uint64_t generation);
    bool storeWaiting();
    void replaceWith(QByteArrayView text);
    void stopChecking();

    QString bareName_;
    QString path_;
    std::atomic<bool> protected_ = false;
    std::atomic<bool> checking_ = false;
    std::atomic<bool> stop_ = false;
    // Guards the file's name between an append and a rename, and generation_.
    std::mutex fileMutex_;
    std::uint64_t generation_ = 0;
    std::thread checker_;
    std::deque<QByteArray> waiting_;
    qsizetype waitingBytes_ = 0;
};
