#pragma once

#include "messaging/archive_file.h"
#include "windows/secondary_form.h"

#include <QByteArray>

#include <deque>
#include <functional>
#include <vector>

class ArchiveFinder;
class ArchiveView;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The message archive: every received entry, kept across runs in archive.ini, with the count
// of messages routed here since the window was last hidden. The file is the archive; the
// window shows it.
class TArchiveF : public TSecondaryForm {
    Q_OBJECT
public:
    TArchiveF();
    ~TArchiveF() override;

    QWidget* sPanel1;
    QLabel* sLabel2;
    QLabel* unread;
    // Shows archive.ini.
    ArchiveView* Archive;
    QPushButton* sButton1;
    QPushButton* sButton2;
    // Find, opened by Ctrl+F and hidden otherwise.
    QWidget* findBar;
    QLineEdit* findEdit;
    QLabel* findStatus;

    void FormCreate();
    void FormShow() override;
    void FormHide() override;
    void FormDestroy() override;
    void sButton1Click();
    void sButton2Click();

    // The archive text as stored, read whole: for tests and tools, not for the program.
    QByteArray archiveText() const;
    // Appends an entry by the append rule and stores it in archive.ini at once. A failure
    // to store it is shown in the error box (once until a write succeeds again); the entry
    // waits in memory and is stored with the next one.
    // Whether the entry is on disk; one that is not waits in memory for the next write.
    bool appendEntry(const QByteArray& entry);
    // Appends entries as appendEntry does, but without waiting for the disk: `then` runs on
    // this thread once they are on disk (true) or could not be stored (false), in the order
    // of the calls. The view shows them once told by fileGrew(), which the caller chooses
    // when: one look at the file for a whole burst.
    void storeEntries(std::vector<QByteArray> entries, std::function<void(bool stored)> then);
    // The file has grown: the view follows it.
    void fileGrew();
    // Empties the archive and archive.ini.
    void clearArchive();
    // The file behind the archive.
    ArchiveFile& file() { return file_; }

    // Opens the find field; goes to the next match towards older or newer entries.
    void openFind();
    void findOlder();
    void findNewer();
    ArchiveFinder* finder() const { return finder_; }

    // The unread counter, the caption of `unread`.
    int unreadCount() const;
    void setUnreadCount(int count);

private:
    void committed(ArchiveFile::Batch upTo, bool stored);
    void storeFailed(bool stored);
    void find(bool older);
    void found(qint64 offset, qint64 length, bool wrapped);

    ArchiveFile file_;
    ArchiveFinder* finder_;
    bool writeErrorShown_ = false;
    struct Waiting {
        ArchiveFile::Batch batch;
        std::function<void(bool)> then;
    };
    std::deque<Waiting> waiting_;
    std::deque<std::pair<ArchiveFile::Batch, bool>> outcomes_;
    bool answering_ = false;
};

inline TArchiveF* ArchiveF = nullptr;
