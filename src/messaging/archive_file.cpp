#include "messaging/archive_file.h"

#include "messaging/archive_text.h"
#include "platform/exceptions.h"
#include "platform/files.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kChunk = qsizetype(1) << 20;
// Entries that could not be stored wait in memory up to this much; later ones are lost.
constexpr qsizetype kWaitingLimit = qsizetype(16) << 20;

// Makes a rename or a new name in the directory itself durable.
void syncDirectory(const QString& dirPath) {
    const int fd =
        ::open(QFile::encodeName(dirPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString tempNameBeside(const QFileInfo& target) {
    static QAtomicInteger<int> counter;
    return target.absolutePath() + QStringLiteral("/.%1.%2.%3.tmp")
                                       .arg(target.fileName())
                                       .arg(::getpid())
                                       .arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

ArchiveFile::ArchiveFile(QString bareName, QObject* parent)
    : QObject(parent), bareName_(std::move(bareName)), path_(bareFilePath(bareName_)) {}

ArchiveFile::~ArchiveFile() {
    stopChecking();
    // What was submitted is still written.
    stopCommitting();
}

QString ArchiveFile::path() const {
    return path_;
}

void ArchiveFile::open() {
    stopChecking();
    protected_ = false;
    const int raw = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
    if (raw < 0 && errno == ENOENT)
        return; // an empty archive
    UniqueFd fd(raw);
    struct stat st {};
    if (raw < 0 || ::fstat(raw, &st) != 0 || !S_ISREG(st.st_mode)) {
        protected_ = true;
        throw EFOpenError(bareName_);
    }
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(fileMutex_);
        generation = generation_;
    }
    stop_ = false;
    checking_ = true;
    checker_ = std::thread([this, generation] {
        const Checked result = normalise(generation);
        checking_ = false;
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                if (result == Checked::Rewritten)
                    Q_EMIT replaced();
                if (result == Checked::Unreadable)
                    Q_EMIT unreadable();
                Q_EMIT checked();
            },
            Qt::QueuedConnection);
    });
}

void ArchiveFile::stopChecking() {
    stop_ = true;
    if (checker_.joinable())
        checker_.join();
    checking_ = false;
}

ArchiveFile::Checked ArchiveFile::normalise(std::uint64_t generation) {
    const QByteArray name = QFile::encodeName(path_);
    UniqueFd in(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) {
        protected_ = true;
        return Checked::Unreadable;
    }
    // Only what is there now; entries appended meanwhile are copied as they are.
    const qint64 size = st.st_size;
    QByteArray chunk;
    QByteArray out;
    // First a look: most files are already right and are left untouched.
    bool needed = false;
    {
        LineBreakNormaliser look;
        for (qint64 at = 0; at < size && !needed; at += kChunk) {
            if (stop_)
                return Checked::Stopped;
            if (!readAt(in.get(), at, std::min<qint64>(kChunk, size - at), chunk) ||
                chunk.isEmpty()) {
                protected_ = true;
                return Checked::Unreadable;
            }
            look.look(chunk);
            needed = look.changed();
        }
        out.clear();
        look.finish(out);
        needed = needed || look.changed();
    }
    if (!needed)
        return Checked::Unchanged;
    // A file the user may not write stays as it is, as it would with a plain overwrite.
    const QFileInfo info(path_);
    if (!info.isWritable())
        return Checked::Unchanged;

    const QByteArray tempName = QFile::encodeName(tempNameBeside(info));
    UniqueFd temp(::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (temp.get() < 0)
        return Checked::Unchanged;
    ::fchmod(temp.get(), st.st_mode & 07777);
    const auto abandon = [&](Checked result) {
        ::unlink(tempName.constData());
        return result;
    };
    LineBreakNormaliser normaliser;
    for (qint64 at = 0; at < size; at += kChunk) {
        if (stop_)
            return abandon(Checked::Stopped);
        if (!readAt(in.get(), at, std::min<qint64>(kChunk, size - at), chunk) || chunk.isEmpty()) {
            protected_ = true;
            return abandon(Checked::Unreadable);
        }
        out.clear();
        normaliser.feed(chunk, out);
        if (!writeAll(temp.get(), out))
            return abandon(Checked::Unchanged); // the disk is full: the next run tries again
    }
    out.clear();
    normaliser.finish(out);
    if (!writeAll(temp.get(), out) || ::fsync(temp.get()) != 0)
        return abandon(Checked::Unchanged);

    // Appends wait only for the entries that came meanwhile to be copied and the rename.
    const std::lock_guard lock(fileMutex_);
    if (stop_ || generation != generation_)
        return abandon(Checked::Stopped); // cleared meanwhile: the old text is gone
    if (::fstat(in.get(), &st) != 0)
        return abandon(Checked::Unchanged);
    for (qint64 at = size; at < st.st_size; at += kChunk) {
        if (!readAt(in.get(), at, std::min<qint64>(kChunk, st.st_size - at), chunk) ||
            !writeAll(temp.get(), chunk))
            return abandon(Checked::Unchanged);
    }
    if (::fsync(temp.get()) != 0 || !temp.close() ||
        ::rename(tempName.constData(), name.constData()) != 0)
        return abandon(Checked::Unchanged);
    syncDirectory(info.absolutePath());
    ++generation_;
    return Checked::Rewritten;
}

ArchiveFile::Batch ArchiveFile::submit(std::vector<QByteArray> entries) {
    std::unique_lock lock(queueMutex_);
    if (!committer_.joinable()) {
        stopCommitter_ = false;
        committer_ = std::thread([this] { commitLoop(); });
    }
    for (QByteArray& entry : entries)
        queue_.push_back(std::move(entry));
    const Batch batch = ++submitted_;
    lock.unlock();
    queued_.notify_one();
    return batch;
}

void ArchiveFile::appendEntry(QByteArrayView entry) {
    const Batch batch = submit({entry.toByteArray()});
    std::unique_lock lock(queueMutex_);
    done_.wait(lock, [&] { return committedUpTo_ >= batch; });
    // Only this thread submits, so the last write was the one that took this entry.
    if (!lastStored_)
        throw EFCreateError(bareName_);
}

void ArchiveFile::waitForCommits() {
    std::unique_lock lock(queueMutex_);
    done_.wait(lock, [&] { return committedUpTo_ >= submitted_; });
}

void ArchiveFile::setFlushForTesting(std::function<int(int)> flush) {
    const std::lock_guard lock(fileMutex_);
    flush_ = std::move(flush);
}

int ArchiveFile::waitingEntries() const {
    const std::lock_guard lock(fileMutex_);
    return static_cast<int>(waiting_.size());
}

void ArchiveFile::commitLoop() {
    ::pthread_setname_np(::pthread_self(), "cw-archive");
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queued_.wait(lock, [&] { return stopCommitter_ || !queue_.empty(); });
        if (queue_.empty())
            return; // stopped, and nothing left to write
        // Everything queued while the last flush ran goes in this one write.
        std::vector<QByteArray> entries = std::exchange(queue_, {});
        const Batch upTo = submitted_;
        lock.unlock();
        const bool stored = store(entries);
        lock.lock();
        committedUpTo_ = upTo;
        lastStored_ = stored;
        done_.notify_all();
        lock.unlock();
        Q_EMIT committed(upTo, stored);
        lock.lock();
    }
}

void ArchiveFile::stopCommitting() {
    {
        const std::lock_guard lock(queueMutex_);
        stopCommitter_ = true;
    }
    queued_.notify_one();
    if (committer_.joinable())
        committer_.join();
    const std::lock_guard lock(fileMutex_);
    appendFile_.reset();
}

bool ArchiveFile::openForAppend(struct stat& opened) {
    const QByteArray name = QFile::encodeName(path_);
    // The file stays open between writes, unless it was replaced (by us or by anyone else).
    if (appendFile_.get() >= 0) {
        struct stat named {};
        if (appendGeneration_ == generation_ && ::fstat(appendFile_.get(), &opened) == 0 &&
            ::stat(name.constData(), &named) == 0 && opened.st_ino == named.st_ino &&
            opened.st_dev == named.st_dev)
            return true;
        appendFile_.reset();
    }
    // A file that could not be read is never created anew.
    const int flags = O_APPEND | O_CLOEXEC | (protected_ ? O_WRONLY : O_RDWR | O_CREAT);
    appendFile_.reset(::open(name.constData(), flags, 0666));
    appendGeneration_ = generation_;
    return appendFile_.get() >= 0 && ::fstat(appendFile_.get(), &opened) == 0;
}

bool ArchiveFile::store(std::vector<QByteArray>& entries) {
    const std::lock_guard lock(fileMutex_);
    for (QByteArray& entry : entries) {
        // Beyond the limit, entries that cannot be stored are lost rather than memory.
        if (waitingBytes_ + entry.size() > kWaitingLimit && !waiting_.empty())
            continue;
        waitingBytes_ += entry.size();
        waiting_.push_back(std::move(entry));
    }
    if (waiting_.empty())
        return true;
    struct stat st {};
    if (!openForAppend(st)) {
        appendFile_.reset();
        return false;
    }
    const int fd = appendFile_.get();
    // The rule looks at the file's own last byte, whoever wrote it.
    QByteArray tail;
    if (st.st_size > 0 && !readAt(fd, st.st_size - 1, 1, tail))
        tail.clear();
    QByteArray added;
    for (const QByteArray& entry : waiting_)
        added +=
            appendedBytes(added.isEmpty() ? QByteArrayView(tail) : QByteArrayView(added), entry);
    // fdatasync also flushes the size an append changes, which is all the metadata that
    // reading the entries back needs.
    const int flushed = writeAll(fd, added) ? (flush_ ? flush_(fd) : ::fdatasync(fd)) : -1;
    if (flushed != 0) {
        // No fragment stays behind: the whole entries are written with the next ones.
        if (!protected_ && ::ftruncate(fd, st.st_size) == 0)
            ::fsync(fd);
        appendFile_.reset();
        return false;
    }
    if (st.st_size == 0)
        syncDirectory(QFileInfo(path_).absolutePath()); // it may be new
    waiting_.clear();
    waitingBytes_ = 0;
    return true;
}

void ArchiveFile::clear() {
    if (protected_)
        throw EFCreateError(bareName_);
    {
        const std::lock_guard lock(fileMutex_);
        replaceWith({});
        ++generation_;
        waiting_.clear();
        waitingBytes_ = 0;
    }
    Q_EMIT replaced();
}

void ArchiveFile::replaceWith(QByteArrayView text) {
    const QFileInfo info(path_);
    // A file the user may not write stays as it is, as it would with a plain overwrite.
    if (info.exists() && !info.isWritable())
        throw EFCreateError(bareName_);
    const QByteArray tempName = QFile::encodeName(tempNameBeside(info));
    UniqueFd fd(::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        throw EFCreateError(bareName_);
    const bool ok = writeAll(fd.get(), text) && ::fsync(fd.get()) == 0;
    if (!ok || !fd.close() ||
        ::rename(tempName.constData(), QFile::encodeName(path_).constData()) != 0) {
        ::unlink(tempName.constData());
        throw EFCreateError(bareName_);
    }
    syncDirectory(info.absolutePath());
}

void ArchiveFile::finish() {
    stopChecking();
    if (!protected_ && !QFileInfo::exists(path_)) {
        const std::lock_guard lock(fileMutex_);
        replaceWith({}); // the first run leaves an empty archive behind
    }
    waitForCommits();
    // Entries still waiting after a failed write get one more try.
    std::vector<QByteArray> none;
    if (!store(none))
        throw EFCreateError(bareName_);
}
