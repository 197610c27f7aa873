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
#include <QPointer>
#include <deque>

namespace {
QPointer<Reception> assembly;
}

void bindReception(TForm1& form) {
    if (!form.ss)
        return;
    // Owned by the server component, so it goes when the server goes.
    assembly = new Reception(&ReceiveMessage, ReceptionLimits{}, form.ss);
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

Delivery handOn(const HeldMessage& m) {
    if (ignored(m.name))
        return Delivery::Stored;
    if (!ArchiveF)
        return Delivery::NotStored; // the program is ending
    const Delivery stored = ArchiveF->appendEntry(archiveEntry(m.time, m.name, m.text))
                                ? Delivery::Stored
                                : Delivery::NotStored;
    if (!Msgf)
        return stored;
    Msgf->setMessage(m.name, m.time, m.text);
    if (Msgf->Showing() || (ArchiveF->Showing() && ArchiveF->unreadCount() > 0)) {
        Msgf->close();
        ArchiveF->setUnreadCount(ArchiveF->unreadCount() + 1);
        ArchiveF->showAndActivate();
    } else {
        Msgf->showAndActivate();
    }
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
