/*
 * Builds the archive window around an ArchiveFile that holds the disk copy and an ArchiveView that
 * reads the file itself, plus a find bar driven by an ArchiveFinder. Entries reach the file either
 * at once through appendEntry or queued through storeEntries, whose callbacks are answered in
 * order as ArchiveFile reports committed batches. On both paths the view is only told that the
 * file grew. A failed write raises one error box until a write succeeds again, tracked in
 * writeErrorShown_. A search starts from the selection or the edge of the screen and ends in
 * found, which selects the match and scrolls to it.
 */
#include "windows/archivef.h"

#include "platform/boxes.h"
#include "platform/exceptions.h"
#include "platform/guard.h"
#include "platform/services.h"
#include "windows/archive_find.h"
#include "windows/archive_view.h"
#include "windows/archive_view_accessible.h"

#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QVBoxLayout>

TArchiveF::TArchiveF()
    : TSecondaryForm(QStringLiteral("Архив сообщений"), WindowSizing::Sizeable, QSize(411, 312)),
      finder_(new ArchiveFinder(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 8, 8);

    sPanel1 = new QWidget(this);
    sPanel1->setFixedHeight(25);
    auto* panel = new QHBoxLayout(sPanel1);
    panel->setContentsMargins(8, 0, 8, 0);
    sLabel2 = new QLabel(QStringLiteral("Непрочитанные сообщения:"), sPanel1);
    unread = new QLabel(QStringLiteral("0"), sPanel1);
    panel->addWidget(sLabel2);
    panel->addWidget(unread);
    panel->addStretch();
    layout->addWidget(sPanel1);

    // Installed before the view is created, so the factory is already there when the view is first
    // queried.
    installArchiveViewAccessibility();
    Archive = new ArchiveView(this);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 0, 0);
    body->addWidget(Archive, 1);

    findBar = new QWidget(this);
    auto* findRow = new QHBoxLayout(findBar);
    findRow->setContentsMargins(0, 4, 0, 0);
    findEdit = new QLineEdit(findBar);
    findEdit->setClearButtonEnabled(true);
    findStatus = new QLabel(findBar);
    findRow->addWidget(new QLabel(QStringLiteral("Найти:"), findBar));
    findRow->addWidget(findEdit, 1);
    findRow->addWidget(findStatus);
    findBar->hide(); // the window's own layout stays as designed until the user asks
    body->addWidget(findBar);

    sButton1 = new QPushButton(QStringLiteral("Очистить"), this);
    sButton2 = new QPushButton(QStringLiteral("Закрыть"), this);
    // At least the designed width, wider where the desktop's font needs it to fit the caption.
    for (QPushButton* b : {sButton1, sButton2}) {
        b->setMinimumWidth(70);
        b->setFixedHeight(23);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(sButton1);
    buttons->addWidget(sButton2);
    body->addLayout(buttons);
    layout->addLayout(body, 1);

    // Tab order starts at the close button, which FormShow also focuses.
    setTabOrder(sButton2, sButton1);
    setTabOrder(sButton1, Archive);
    setTabOrder(Archive, findEdit);
    connect(sButton1, &QPushButton::clicked, this,
            [this] { guarded([this] { sButton1Click(); }); });
    connect(sButton2, &QPushButton::clicked, this,
            [this] { guarded([this] { sButton2Click(); }); });

    // Each shortcut works anywhere in this window and calls a member through a member-function
    // pointer.
    const auto shortcut = [this](const QKeySequence& keys, void (TArchiveF::*action)()) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [this, action] { (this->*action)(); });
    };
    shortcut(QKeySequence::Find, &TArchiveF::openFind);
    shortcut(QKeySequence(Qt::Key_F3), &TArchiveF::findOlder);
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), &TArchiveF::findNewer);
    // Enter in the field searches towards older entries, as F3 does.
    connect(findEdit, &QLineEdit::returnPressed, this, &TArchiveF::findOlder);
    connect(findEdit, &QLineEdit::textChanged, findStatus, &QLabel::clear);
    // Escape counts only while the field has focus: it stops any running search, hides the bar and
    // gives focus back to the view.
    auto* closeFind = new QShortcut(QKeySequence(Qt::Key_Escape), findEdit);
    closeFind->setContext(Qt::WidgetShortcut);
    connect(closeFind, &QShortcut::activated, this, [this] {
        finder_->cancel();
        findBar->hide();
        Archive->setFocus();
    });
    connect(finder_, &ArchiveFinder::finished, this, &TArchiveF::found);

    // A search running over the old contents is cancelled before the view reopens the file.
    connect(&file_, &ArchiveFile::replaced, this, [this] {
        finder_->cancel();
        Archive->fileReplaced();
    });
    connect(&file_, &ArchiveFile::committed, this,
            [this](quint64 upTo, bool stored) { guarded([&] { committed(upTo, stored); }); });
    // An unreadable file is reported as an open error naming archive.ini.
    connect(&file_, &ArchiveFile::unreadable, this,
            [] { showError(EFOpenError(QStringLiteral("archive.ini")).Message()); });

    // Runs after every connection is made, so signals raised while the file opens reach their
    // handlers.
    guarded([this] { FormCreate(); });
}

TArchiveF::~TArchiveF() = default;

void TArchiveF::FormCreate() {
    setSystemMenuCaptions();
    // The view is pointed at the path before the file is opened.
    Archive->setFile(file_.path());
    // An unreadable file is reported; the archive then starts empty and the file is only
    // ever appended to.
    file_.open();
}

void TArchiveF::FormShow() {
    sButton2->setFocus();
}

// Hiding the window resets the unread counter, which counts messages since the last hide.
void TArchiveF::FormHide() {
    setUnreadCount(0);
}

void TArchiveF::FormDestroy() {
    // The search is stopped before the file finishes. A failure to finish is rethrown only if no
    // write error box is already up for it.
    finder_->cancel();
    try {
        file_.finish();
    } catch (const Exception& e) {
        // Said already while the entries came in.
        if (!writeErrorShown_)
            throw;
    }
}

// The archive is emptied only on a Yes answer.
void TArchiveF::sButton1Click() {
    if (services().boxes->question(this, QStringLiteral("Chatterwick"),
                                   QStringLiteral("Удалить все сообщения из архива?")) ==
        Answer::Yes)
        clearArchive();
}

void TArchiveF::sButton2Click() {
    close();
}

// Reads straight from disk; a file that cannot be opened gives an empty array and no error.
QByteArray TArchiveF::archiveText() const {
    QFile f(file_.path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An Exception from the file means the entry was not stored. The view is told the file grew either
// way, and storeFailed decides whether to show the error box.
bool TArchiveF::appendEntry(const QByteArray& entry) {
    // The disk first: the entry is stored before anything shows it.
    bool stored = true;
    try {
        file_.appendEntry(entry);
    } catch (const Exception&) {
        stored = false;
    }
    Archive->fileGrew();
    storeFailed(stored);
    return stored;
}

void TArchiveF::fileGrew() {
    Archive->fileGrew();
}

void TArchiveF::storeEntries(std::vector<QByteArray> entries, std::function<void(bool)> then) {
    // submit returns the batch of these entries. committed answers waiting_ from the front while
    // batch <= the committed one, so it relies on batches rising in the order of the calls.
    waiting_.push_back({file_.submit(std::move(entries)), std::move(then)});
}

// Example: batches 3, 4 and 5 wait and committed(4, true) arrives; the callbacks for 3 and 4 run
// with true and 5 keeps waiting. A call made while answering only queues its outcome for the outer
// loop. QScopedValueRollback clears answering_ however the loop ends.
void TArchiveF::committed(ArchiveFile::Batch upTo, bool stored) {
    // An error box runs the loop and may bring the next outcome: it waits its turn here.
    outcomes_.emplace_back(upTo, stored);
    if (answering_)
        return;
    const QScopedValueRollback<bool> answering(answering_, true);
    while (!outcomes_.empty()) {
        const ArchiveFile::Batch batch = outcomes_.front().first;
        const bool ok = outcomes_.front().second;
        outcomes_.pop_front();
        std::vector<std::function<void(bool)>> due;
        while (!waiting_.empty() && waiting_.front().batch <= batch) {
            due.push_back(std::move(waiting_.front().then));
            waiting_.pop_front();
        }
        // The box comes after those waiting have been answered: the senders wait for no user.
        for (auto& then : due)
            if (then)
                guarded([&] { then(ok); });
        storeFailed(ok);
    }
}

// Success clears the flag. A failure shows the box only when the flag was false; std::exchange
// returns the old value, so repeated failures stay silent.
void TArchiveF::storeFailed(bool stored) {
    if (stored) {
        writeErrorShown_ = false;
        return;
    }
    if (!std::exchange(writeErrorShown_, true))
        showError(EFCreateError(file_.bareName()).Message());
}

void TArchiveF::clearArchive() {
    file_.clear();
}

// Selecting all lets the next typing replace the previous search term.
void TArchiveF::openFind() {
    findBar->show();
    findEdit->setFocus();
    findEdit->selectAll();
}

void TArchiveF::findOlder() {
    find(true);
}

void TArchiveF::findNewer() {
    find(false);
}

// Opening a hidden bar with an empty field stops there, leaving the user to type a term.
void TArchiveF::find(bool older) {
    if (!findBar->isVisible()) {
        openFind();
        if (findEdit->text().isEmpty())
            return;
    }
    if (findEdit->text().isEmpty())
        return;
    // From the match or selection shown, else from what is on screen.
    qint64 from = 0;
    // With a selection, a search towards newer entries starts one byte past its start so the
    // current match is not found again. Without one, it starts from the bottom of the screen for
    // older and from the top for newer.
    if (Archive->hasSelection())
        from = older ? Archive->selectionStart() : Archive->selectionStart() + 1;
    else
        from = older ? Archive->bottomOffset() : Archive->topOffset();
    findStatus->setText(QStringLiteral("Поиск…"));
    // The view's current file size is handed to the finder along with the term and the starting
    // offset.
    finder_->start(file_.path(), Archive->size(), findEdit->text(), from,
                   older ? FindDirection::Older : FindDirection::Newer);
}

void TArchiveF::found(qint64 offset, qint64 length, bool wrapped) {
    // A negative offset means no match.
    if (offset < 0) {
        findStatus->setText(QStringLiteral("Не найдено"));
        return;
    }
    findStatus->setText(wrapped ? QStringLiteral("С другого конца архива") : QString());
    Archive->setSelection(offset, offset + length);
    // The end is shown first and then the start, so the start of the match is on screen even when
    // the match is longer than the screen.
    Archive->showOffset(offset + length);
    Archive->showOffset(offset);
}

// The count lives only in the label's text; text that is not a number reads as 0.
int TArchiveF::unreadCount() const {
    return unread->text().toInt();
}

void TArchiveF::setUnreadCount(int count) {
    unread->setText(QString::number(count));
}
