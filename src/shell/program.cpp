#include "shell/program.h"

#include "components/id_ip_watch.h"
#include "messaging/sendf.h"
#include "neighbourhood/net_provider.h"
#include "platform/boxes.h"
#include "platform/guard.h"
#include "platform/net_resources.h"
#include "platform/services.h"
#include "platform/socket_limits.h"
#include "shell/app_bus.h"
#include "shell/app_settings.h"
#include "shell/form1.h"
#include "shell/form1_reception.h"
#include "shell/signals.h"
#include "windows/aboutf.h"
#include "windows/archivef.h"
#include "windows/conff.h"
#include "windows/ignorf.h"
#include "windows/msgf.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

bool exitRequested = false;
// Open descriptors the process has room for from the start: the connections a flood keeps
// open at once (those being read and those waiting for their entry's flush), with a margin.
constexpr int kDescriptorsReserved = 4096;

// Creates one window; an error escaping its construction is shown and the next one follows.
template <typename Form, typename... Args>
void create(std::unique_ptr<Form>& slot, Form*& instance, Args&&... args) {
    guarded([&] {
        slot = std::make_unique<Form>(std::forward<Args>(args)...);
        instance = slot.get();
    });
}

template <typename Form> void destroy(std::unique_ptr<Form>& slot, Form*& instance) {
    if (!slot)
        return;
    guarded([&] { slot->FormDestroy(); });
    slot.reset();
    instance = nullptr;
}

} // namespace

// Everything is saved by now. What is left (the application object) waits for Qt's name
// lookup threads, and a lookup stuck on a dead name server would hold the exit for minutes:
// past a short bound, the process ends without them.
namespace {
void endWithinBound() {
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        std::fflush(nullptr);
        std::_Exit(0);
    }).detach();
}
} // namespace

void endProgram() {
    exitRequested = true;
    QCoreApplication::exit(0);
}

Program::Program() = default;

Program::~Program() {
    destroyWindows();
}

void Program::createWindows() {
    create(form1_, Form1);
    create(sendF_, SendF, AppSettings, [] { return Form1 ? Form1->cs : nullptr; });
    create(msgf_, Msgf, AppSettings);
    create(ignorF_, IgnorF);
    create(confF_, ConfF, AppSettings);
    create(archiveF_, ArchiveF);
    create(aboutF_, AboutF);
    for (TSecondaryForm* popup :
         {static_cast<TSecondaryForm*>(Msgf), static_cast<TSecondaryForm*>(ArchiveF)})
        if (popup)
            popup->prepareToPopUp();
    // What arrived while a box of start-up was open has waited for the windows until now.
    handOnHeldMessages();
}

void Program::destroyWindows() {
    // A lookup that answers now would only open a box nobody may be there to answer.
    if (Form1 && Form1->IPWatch)
        Form1->IPWatch->cancelLookup();
    handOnHeldMessages();
    destroy(aboutF_, AboutF);
    destroy(archiveF_, ArchiveF);
    destroy(confF_, ConfF);
    destroy(ignorF_, IgnorF);
    destroy(msgf_, Msgf);
    destroy(sendF_, SendF);
    destroy(form1_, Form1);
}

int runProgram(int argc, char** argv) {
    // Before any thread exists: room for a flood's connections without growing the table later.
    reserveDescriptorTable(kDescriptorsReserved);
    QApplication app(argc, argv);
    // The application title "Chatterwick" is the caption of the boxes. It is not made Qt's
    // display name, which would be appended to every window caption.
    QApplication::setApplicationName(QStringLiteral("chatterwick2"));
    // Secondary windows only hide when closed; only closing Form1 ends the run.
    QApplication::setQuitOnLastWindowClosed(false);
    installRealServices();
    services().netResources = chooseNetResources();

    // Logout, kill and Ctrl-C end the run as a confirmed exit does, so nothing is lost. Nobody
    // may be left to answer a box: an open one closes, and none holds the exit.
    ExitSignals exitSignals([] {
        setBoxAttendance(Attendance::Unattended);
        if (Form1)
            Form1->close();
        else
            endProgram();
    });

    exitRequested = false;
    Program program;
    program.createWindows();
    // Without its main window the program has nothing to show and no way to be ended.
    if (!Form1)
        exitRequested = true;
    // An exit asked for while the windows were being created ends the loop as soon as it runs.
    if (exitRequested)
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    // The desktop reaches the running copy over the session bus; without one, it runs as before.
    auto appBus = std::make_unique<AppBus>(QDBusConnection::sessionBus());
    if (Form1)
        appBus->publish();
    QApplication::exec();
    appBus.reset();
    program.destroyWindows();
    endWithinBound();
    return 0;
}
