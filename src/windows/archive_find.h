#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

// Finding text in the archive file, off the user-interface thread.

// The byte's lower-case letter in code page 1251 (Cyrillic with Ё, the Ukrainian, Belarusian
// and other letters of the page included); every other byte as it is.
unsigned char foldCp1251(unsigned char byte);
QByteArray foldedCp1251(QByteArrayView bytes);

enum class FindDirection { Older, Newer };

// Where in a text folded with foldedCp1251 the folded `needle` next occurs: towards older
// entries, the last start before `from`; towards newer ones, the first start at or after it.
// -1 when there is none.
qint64 findIn(QByteArrayView folded, QByteArrayView needle, qint64 from, FindDirection direction);

// A match in the file at `path`: `from` and `direction` as in findIn; where there is none
// on that side, the search goes on from the other end of the archive (`wrapped`).
struct FindResult {
    qint64 offset = -1;
    bool wrapped = false;
};
FindResult findInFile(const QString& path, qint64 size, QByteArrayView foldedNeedle, qint64 from,
                      FindDirection direction, const std::atomic<bool>& cancelled);

// Runs one search at a time on a worker thread and reports on this object's thread; a new
// search cancels the one before.
class ArchiveFinder : public QObject {
    Q_OBJECT
public:
    explicit ArchiveFinder(QObject* parent = nullptr);
    ~ArchiveFinder() override;

    // Searches the first `size` bytes of the file for `text` (case ignored). A text with
    // characters outside the code page is found nowhere.
    void start(const QString& path, qint64 size, const QString& text, qint64 from,
               FindDirection direction);
    void cancel();
    bool isRunning() const { return running_; }

Q_SIGNALS:
    // offset -1: not found.
    void finished(qint64 offset, qint64 length, bool wrapped);

private:
    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    quint64 search_ = 0;
    bool running_ = false;
};
