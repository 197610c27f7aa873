/*
 * Puts the production implementation into each of the five service slots set here. Exception
 * messages sent to setExceptionHandler then reach showError, which displays them through the boxes
 * service installed first.
 */
#include "platform/services.h"

#include "platform/boxes.h"
#include "platform/clock.h"
#include "platform/guard.h"
#include "platform/net_resources.h"
#include "platform/qt_boxes.h"
#include "platform/resolver.h"
#include "platform/shell_open.h"
#include "platform/sound.h"
#include "platform/sound_canberra.h"

void installRealServices() {
    Services& s = services();
    s.boxes = std::make_unique<QtBoxes>();
    s.clock = std::make_unique<SystemClock>();
    s.shell = std::make_unique<DesktopShellOpen>();
    s.sound = std::make_unique<CanberraSound>();
    s.resolver = std::make_unique<QtResolver>();
    // The computer-list provider sits in a higher layer; the shell installs it.
    setExceptionHandler([](const QString& message) { showError(message); });
}
