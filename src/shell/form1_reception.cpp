#include "shell/form1_reception.h"

#include "messaging/archive_text.h"
#include "messaging/ignore_list.h"
#include "messaging/line_list.h"
#include "messaging/reception.h"
#include "messaging/socket_components.h"
#include "platform/clock.h"
#include "platform/cp1251.h"
#include "platform/exceptions.h"
#include "platform/guard.h"
#include "platform/services.h"
#include "shell/form1.h"
#include "windows/archivef.h"
#include "windows/ignorf.h"
#include "windows/msgf.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <vector>

namespace {
QPointer<Reception> assembly;
}

void bindReception(TForm1& form) {
    if (!form.ss)
        return;
    // Owned by the server component, so it goes when the server goes.
    assembly = new Reception(Reception::DeliverBatch(&ReceiveMessages), ReceptionLimits{}, form.ss);
    assembly->attach(*form.ss);
    // Until every window exists, messages wait with their connections open.
    assembly->setReady([] { return IgnorF && ArchiveF && Msgf; });
    // At the end of the run the windows are still there: what has arrived goes to the archive.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, assembly, [] {
        guarded([] {
            if (assembly)
                assembly->finishPending();
        });
    });
    form.ss->OnClientRead = [&form](QObject* Sender, TCustomWinSocket* Socket) {
        form.ssClientRead(Sender, Socket);
    };
}

void TForm1::ssClientRead(QObject* /*Sender*/, TCustomWinSocket* Socket) {
    // The bytes join their connection's message; whole messages come back to ReceiveMessage.
    if (assembly)
        assembly->clientRead(Socket);
}

namespace {

struct HeldMessage {
    QByteArray name;
    QByteArray time;
    QByteArray text;
};

// Messages that arrived before the windows that take them existed, in arrival order.
std::deque<HeldMessage> held;

bool windowsExist() {
    return IgnorF && ArchiveF && Msgf;
}

// Before the ignore list window has read ignorlist.ini, the file itself decides. One that
// cannot be read ignores nobody; the window reports it when it is made.
bool ignored(const QByteArray& name) {
    if (IgnorF)
        return IgnorF->Contains(name);
    try {
        return lineListExists(kIgnoreListFile) &&
               listContainsName(readLineList(kIgnoreListFile), name);
    } catch (const Exception&) {
        return false;
    }
}

// Shows messages whose entries are on disk, in one update that leaves the windows as showing
// them one by one would: the first goes to the message window when the user has nothing new
// on screen, each later one to the archive with its unread count raised, and the message
// window holds the last one.
void showReceived(const std::vector<HeldMessage>& shown) {
    if (shown.empty() || !Msgf || !ArchiveF)
        return;
    const HeldMessage& last = shown.back();
    Msgf->setMessage(last.name, last.time, last.text);
    const bool free = !Msgf->Showing() && !(ArchiveF->Showing() && ArchiveF->unreadCount() > 0);
    const int toArchive = static_cast<int>(shown.size()) - (free ? 1 : 0);
    if (toArchive == 0) {
        Msgf->showAndActivate();
        return;
    }
    if (Msgf->Showing())
        Msgf->close();
    ArchiveF->setUnreadCount(ArchiveF->unreadCount() + toArchive);
    ArchiveF->showAndActivate();
    // The message window would have opened for the first one, chiming, and closed for the
    // second: its chime still greets the burst.
    if (free)
        Msgf->chime();
}

// Messages stored but not shown yet, whether their showing has been asked for, and when the
// windows were last updated.
std::vector<HeldMessage> toShow;
bool showPosted = false;
QElapsedTimer lastShown;
// The windows change at most 20 times a second: a burst is shown in a few updates, not one
// per message, and the first message of a quiet spell without delay. Nobody reads a flood
// faster, and each update redraws a screenful of the archive.
constexpr qint64 kUpdateMs = 50;

void showStored() {
    showPosted = false;
    lastShown.start();
    guarded([] {
        // One look at the file for everything stored since the last update; an entry appended
        // and waited for tells the view itself.
        if (ArchiveF)
            ArchiveF->fileGrew();
        showReceived(std::exchange(toShow, {}));
    });
}

void showSoon(std::vector<HeldMessage> messages) {
    for (HeldMessage& m : messages)
        toShow.push_back(std::move(m));
    if (std::exchange(showPosted, true))
        return;
    const qint64 since = lastShown.isValid() ? lastShown.elapsed() : kUpdateMs;
    QTimer::singleShot(static_cast<int>(std::max<qint64>(0, kUpdateMs - since)), qApp, &showStored);
}

Delivery handOn(const HeldMessage& m) {
    if (ignored(m.name))
        return Delivery::Stored;
    if (!ArchiveF)
        return Delivery::NotStored; // the program is ending
    const Delivery stored = ArchiveF->appendEntry(archiveEntry(m.time, m.name, m.text))
                                ? Delivery::Stored
                                : Delivery::NotStored;
    // Any stored before it are shown with it, in order.
    std::vector<HeldMessage> shown = std::exchange(toShow, {});
    shown.push_back(m);
    showReceived(shown);
    return stored;
}

} // namespace

Delivery ReceiveMessage(const QByteArray& peerName, const QByteArray& text) {
    // The time of arrival, also for a message that has to wait.
    HeldMessage m{asciiUpper(peerName), longTimeText(services().clock->timeOfDay()), text};
    if (!windowsExist()) {
        held.push_back(std::move(m));
        return Delivery::NotStored;
    }
    handOnHeldMessages();
    return handOn(m);
}

void ReceiveMessages(std::vector<ReceivedMessage> batch, Reception::Done done) {
    const QByteArray time = longTimeText(services().clock->timeOfDay());
    Deliveries deliveries(batch.size(), Delivery::Stored);
    if (!windowsExist()) {
        for (ReceivedMessage& m : batch)
            held.push_back({asciiUpper(m.peerName), time, std::move(m.text)});
        std::fill(deliveries.begin(), deliveries.end(), Delivery::NotStored);
        done(deliveries);
        return;
    }
    handOnHeldMessages();
    std::vector<HeldMessage> stored;
    std::vector<QByteArray> entries;
    std::vector<std::size_t> archived;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        HeldMessage m{asciiUpper(batch[i].peerName), time, std::move(batch[i].text)};
        if (ignored(m.name))
            continue;
        entries.push_back(archiveEntry(m.time, m.name, m.text));
        archived.push_back(i);
        stored.push_back(std::move(m));
    }
    if (stored.empty()) {
        done(deliveries);
        return;
    }
    ArchiveF->storeEntries(std::move(entries),
                           [stored = std::move(stored), archived = std::move(archived),
                            deliveries = std::move(deliveries),
                            done = std::move(done)](bool onDisk) mutable {
                               if (!onDisk)
                                   for (const std::size_t i : archived)
                                       deliveries[i] = Delivery::NotStored;
                               // The senders hear at once; the windows follow when the loop comes
                               // round.
                               done(deliveries);
                               showSoon(std::move(stored));
                           });
}

void handOnHeldMessages() {
    while (!held.empty()) {
        const HeldMessage m = std::move(held.front());
        held.pop_front();
        guarded([&] { handOn(m); });
    }
}

int heldMessageCount() {
    return static_cast<int>(held.size());
}

int storedMessagesNotShown() {
    return static_cast<int>(toShow.size());
}
