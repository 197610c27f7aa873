/*
 * Checks that handing received messages on in batches leaves the same file, counter, windows,
 * sounds and answers as handing them on one by one, and that nothing is shown or answered while
 * the archive's flush is still running. Windows points the program-wide window pointers at its own
 * windows, and its destructor clears them, so each run builds a fresh one. A run calls set() to
 * arrange the windows, then receive() to deliver, then outcome() to capture the result. HeldFlush
 * blocks the archive's flush so the test can inspect the user interface mid-write.
 */
#include "messaging/archive_file.h"
#include "shell/app_settings.h"
#include "shell/form1_reception.h"
#include "support/doubles.h"
#include "support/fake_sound.h"
#include "support/test_env.h"
#include "windows/archivef.h"
#include "windows/ignorf.h"
#include "windows/msgf.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace {

// ArchivePoppedUp receives two messages: the first opens the message window, and the second
// arrives while it is open.
enum class Before { Nothing, MessageOpen, ArchiveOpenedByUser, ArchivePoppedUp };
enum class Handling { OneByOne, Batched };

// What the user and the sender can see once the messages have been handled.
struct Outcome {
    // The raw bytes of archive.ini, so equality also compares entry order and content.
    QByteArray file;
    QString unread;
    bool messageShown = false;
    bool archiveShown = false;
    QByteArray sender;
    QString text;
    qsizetype sounds = 0;
    Deliveries deliveries;

    // Compares every field, deliveries included, so a batched run must answer each message as the
    // one-by-one run did.
    bool operator==(const Outcome&) const = default;
};

// Used by gtest to print a failing Outcome; the file appears only as its count of ">> " entry
// markers, since a burst of 100 would flood the output.
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "unread " << o.unread.toStdString() << ", message window " << o.messageShown
        << ", archive " << o.archiveShown << ", sender " << o.sender.toStdString() << ", text "
        << o.text.toStdString() << ", sounds " << o.sounds << ", " << o.file.count(">> ")
        << " entries";
}

// The windows a received message touches, each run in a directory of its own.
class Windows {
public:
    // A second Windows alive at the same time would overwrite these pointers, and the destructor
    // would leave them null while it still lived.
    Windows() {
        IgnorF = &ignorF;
        Msgf = &msgf;
        ArchiveF = &archiveF;
        AppSettings.Sounds = true;
    }
    ~Windows() {
        IgnorF = nullptr;
        Msgf = nullptr;
        ArchiveF = nullptr;
        AppSettings = {};
    }

    void set(Before before) {
        if (before == Before::MessageOpen) {
            ReceiveMessage("pc-01", "opened");
        } else if (before == Before::ArchiveOpenedByUser) {
            archiveF.showAndActivate();
        } else if (before == Before::ArchivePoppedUp) {
            ReceiveMessage("pc-01", "opened");
            ReceiveMessage("pc-01", "popped up");
        }
        // Sounds from the setup messages are dropped, so that sounds counts only the messages
        // under test.
        sound.played.clear();
    }

    // Hands `batches` on as reception would, and waits until every one has been answered and
    // shown.
    Deliveries receive(const std::vector<std::vector<ReceivedMessage>>& batches,
                       Handling handling) {
        Deliveries all;
        // ReceiveMessage returns its delivery directly, so one-by-one handling needs no waiting.
        if (handling == Handling::OneByOne) {
            for (const auto& batch : batches)
                for (const ReceivedMessage& m : batch)
                    all.push_back(ReceiveMessage(m.peerName, m.text));
            return all;
        }
        // Counts callbacks, because each ReceiveMessages call answers later, once its batch has
        // been written.
        std::size_t answered = 0;
        for (const auto& batch : batches)
            ReceiveMessages(batch, [&](const Deliveries& d) {
                all.insert(all.end(), d.begin(), d.end());
                ++answered;
            });
        // Also waits for storedMessagesNotShown to reach 0, so that outcome() reads windows that
        // already show every stored message; on timeout the failure is recorded and the partial
        // deliveries are returned.
        EXPECT_TRUE(waitUntil(
            [&] { return answered == batches.size() && storedMessagesNotShown() == 0; }, 10000));
        return all;
    }

    Outcome outcome(Deliveries deliveries) const {
        return {readFile(dir.path(QStringLiteral("archive.ini"))),
                archiveF.unread->text(),
                msgf.isVisible(),
                archiveF.isVisible(),
                msgf.senderName(),
                msgf.msge->toPlainText(),
                sound.played.size(),
                std::move(deliveries)};
    }

    // Declared first, so the temporary directory exists before the windows are built and outlives
    // them.
    InTempDir dir;
    FakeSound& sound = installFakeSound();
    TIgnorF ignorF;
    TMsgf msgf{AppSettings};
    TArchiveF archiveF;
};

// For example, burst("pc-07", 3) gives "text 0", "text 1" and "text 2", all from pc-07.
std::vector<ReceivedMessage> burst(const QByteArray& peer, int count) {
    std::vector<ReceivedMessage> messages;
    for (int i = 0; i < count; ++i)
        messages.push_back({peer, "text " + QByteArray::number(i)});
    return messages;
}

} // namespace

// However the messages are grouped, the file, the counter, which window shows what, the
// message window's content, the sounds and the senders' answers are those of one-by-one
// handling.
TEST(ReceiveBatch, LeavesWhatOneByOneHandlingLeaves) {
    // "ignored" matches the list's "IGNORED" entry without regard to case, and "" is a sender
    // without a name that is not ignored.
    const std::vector<ReceivedMessage> interleaved = {
        {"pc-07", "a"}, {"pc-08", "b"}, {"ignored", "c"}, {"pc-07", "d"}, {"", "e"}};
    const struct {
        const char* what;
        Before before;
        std::vector<std::vector<ReceivedMessage>> batches;
    } cases[] = {
        {"one message", Before::Nothing, {{{"pc-07", "only"}}}},
        {"a burst of 100 from one sender", Before::Nothing, {burst("pc-07", 100)}},
        {"the same burst in uneven batches",
         Before::Nothing,
         {burst("pc-07", 1), burst("pc-07", 2), burst("pc-07", 97)}},
        {"interleaved senders, one ignored", Before::Nothing, {interleaved}},
        {"only ignored senders", Before::Nothing, {{{"ignored", "x"}, {"IGNORED", "y"}}}},
        {"a burst while the message window is open", Before::MessageOpen, {burst("pc-07", 20)}},
        {"one while the message window is open", Before::MessageOpen, {{{"pc-07", "x"}}}},
        {"a burst while the archive is open at 0 unread",
         Before::ArchiveOpenedByUser,
         {burst("pc-07", 20)}},
        {"one while the archive is open at 0 unread",
         Before::ArchiveOpenedByUser,
         {{{"pc-07", "x"}}}},
        {"a burst while the archive has popped up",
         Before::ArchivePoppedUp,
         {burst("pc-07", 5), interleaved}},
    };
    // Each case runs twice in fresh windows: one-by-one gives the expected outcome, batched gives
    // the one compared against it.
    for (const auto& c : cases) {
        Outcome expected, batched;
        for (const Handling handling : {Handling::OneByOne, Handling::Batched}) {
            Windows w;
            w.ignorF.AddIfAbsent("IGNORED");
            w.set(c.before);
            const Deliveries deliveries = w.receive(c.batches, handling);
            (handling == Handling::OneByOne ? expected : batched) = w.outcome(deliveries);
        }
        EXPECT_EQ(batched, expected) << c.what;
        // Every one-by-one answer must be Stored, ignored senders included, so the comparison is
        // never between two failing runs.
        EXPECT_EQ(
            std::count(expected.deliveries.begin(), expected.deliveries.end(), Delivery::Stored),
            static_cast<qsizetype>(expected.deliveries.size()))
            << c.what;
    }
}

namespace {
// Holds every flush of the archive until let go, as a slow disk would.
class HeldFlush {
public:
    // Runs on the flush's thread. It counts itself as waiting, wakes waitForFlush, blocks until
    // release, and then still calls fsync, so the data does reach the disk.
    int operator()(int fd) {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        return ::fsync(fd);
    }
    // Returns once at least one flush has entered and is blocked.
    void waitForFlush() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ > 0; });
    }
    // released_ never goes back to false, so later flushes pass straight through.
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool released_ = false;
};
} // namespace

// Nothing shows a message, and no sender hears of it, while its entry's flush to disk is still
// running; the user interface keeps running meanwhile.
TEST(ReceiveBatch, NothingIsShownOrAnsweredBeforeTheFlushReturns) {
    Windows w;
    auto held = std::make_shared<HeldFlush>();
    // The lambda holds the shared_ptr by value, keeping HeldFlush alive for as long as the file
    // keeps the flush function.
    w.archiveF.file().setFlushForTesting([held](int fd) { return (*held)(fd); });
    std::optional<Deliveries> answer;
    ReceiveMessages(burst("pc-07", 3), [&](const Deliveries& d) { answer = d; });
    held->waitForFlush();
    // Everything the loop has to do is done while the disk has not answered.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer.has_value());
    EXPECT_FALSE(w.msgf.isVisible());
    EXPECT_FALSE(w.archiveF.isVisible());
    EXPECT_EQ(storedMessagesNotShown(), 0);
    held->release();
    ASSERT_TRUE(waitUntil([&] { return answer && w.archiveF.isVisible(); }));
    EXPECT_EQ(*answer, Deliveries(3, Delivery::Stored));
    // Of the three messages, the first opens the message window, the second moves to the archive
    // at 1, and the third raises the counter to 2.
    EXPECT_EQ(w.archiveF.unread->text(), QStringLiteral("2"));
    EXPECT_EQ(w.outcome({}).file.count(">> "), 3);
}

// A write that fails answers every message of its batch with "not stored", says so once, and
// keeps the entries for the next write.
TEST(ReceiveBatch, FailedFlushAnswersNotStoredAndKeepsTheEntries) {
    Windows w;
    // Every flush fails, so the batch's write fails as a whole.
    w.archiveF.file().setFlushForTesting([](int) { return -1; });
    std::optional<Deliveries> answer;
    ReceiveMessages(burst("pc-07", 2), [&](const Deliveries& d) { answer = d; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, Deliveries(2, Delivery::NotStored));
    // Both entries stay in the file object, waiting for the next write.
    EXPECT_EQ(w.archiveF.file().waitingEntries(), 2);
    EXPECT_EQ(testBoxes().errors().size(), 1);
    testBoxes().clear();

    // Replaces the failing flush with an empty function; the next write then stores the two
    // waiting entries together with the new one.
    w.archiveF.file().setFlushForTesting({});
    answer.reset();
    ReceiveMessages({{"pc-08", "next"}}, [&](const Deliveries& d) { answer = d; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, Deliveries(1, Delivery::Stored));
    const QByteArray file = w.outcome({}).file;
    EXPECT_EQ(file.count(">> "), 3);
    // The kept entries are written before the new one, so "text 1" comes before "next".
    EXPECT_LT(file.indexOf("text 1"), file.indexOf("next"));
    EXPECT_TRUE(testBoxes().errors().isEmpty());
}
