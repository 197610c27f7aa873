// The archive window and its file by the size of archive.ini (none, 1, 10 and 100 MB): the
// window's creation at start-up, the check of the file's line breaks that follows on a worker,
// the first entry stored, opening the window at the end, Ctrl+Home, the longest stall of the
// user-interface thread while scrolling, dragging the scroll bar, resizing and appending, a
// find through the whole file, and the anonymous memory the window adds. Each row stands
// beside the same run's empty-archive row.
//
// The archive lives in a fresh directory under the current one: run this from the disk whose
// cost is of interest (not tmpfs).

#include "bench_main.h"
#include "messaging/archive_text.h"
#include "platform/boxes.h"
#include "platform/clock.h"
#include "platform/services.h"
#include "windows/archive_find.h"
#include "windows/archive_view.h"
#include "windows/archivef.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

double statusMb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').front().toDouble() / 1024;
    return 0;
}

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

void writeArchive(const QString& path, qint64 bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QByteArray chunk;
    int n = 0;
    qint64 written = 0;
    while (written < bytes) {
        chunk.clear();
        while (chunk.size() < (1 << 20) && written + chunk.size() < bytes)
            chunk += appendedBytes(
                chunk.isEmpty() ? QByteArrayView("\r\n") : QByteArrayView(chunk).last(1),
                archiveEntry("14:05:09", "PC-07",
                             "\xcf\xf0\xe8\xe2\xe5\xf2, \xea\xe0\xea \xe4\xe5\xeb\xe0? " +
                                 QByteArray::number(n++)));
        file.write(chunk);
        written += chunk.size();
    }
}

struct Row {
    double create, check, store, open, home, scroll, drag, resize, append, storeMax, find, anon;
    int slowSteps; // steps of any kind over 50 ms
};

// Runs the event loop until `sender` emits `signal` (or a minute passes).
template <class Sender, class Signal> void waitFor(Sender* sender, Signal signal, bool already) {
    if (already)
        return;
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
}

void repaint(ArchiveView* view) {
    view->viewport()->repaint();
}

Row measure(qint64 bytes) {
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("archive_scale-XXXXXX")));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    if (bytes > 0)
        writeArchive(QStringLiteral("archive.ini"), bytes);
    Row row{};
    const double anonBefore = statusMb("RssAnon:");
    {
        QElapsedTimer t;
        t.start();
        TArchiveF form;
        row.create = ms(t);
        t.start();
        form.appendEntry(archiveEntry("14:05:09", "PC-07", "first"));
        row.store = ms(t);
        waitFor(&form.file(), &ArchiveFile::checked, !form.file().isChecking());
        row.check = ms(t);

        t.start();
        form.resize(411, 312);
        form.show();
        QCoreApplication::processEvents();
        repaint(form.Archive);
        row.open = ms(t);
        t.start();
        form.Archive->scrollToStart();
        repaint(form.Archive);
        row.home = ms(t);

        // The longest single step of each kind.
        QScrollBar* bar = form.Archive->verticalScrollBar();
        for (int i = 0; i < 200; ++i) {
            t.start();
            bar->triggerAction(i % 2 ? QAbstractSlider::SliderPageStepAdd
                                     : QAbstractSlider::SliderSingleStepAdd);
            repaint(form.Archive);
            row.scroll = std::max(row.scroll, ms(t));
            row.slowSteps += ms(t) > 50;
        }
        std::mt19937 random(7);
        for (int i = 0; i < 100; ++i) {
            t.start();
            bar->setValue(static_cast<int>(random() % (bar->maximum() + 1)));
            repaint(form.Archive);
            row.drag = std::max(row.drag, ms(t));
            row.slowSteps += ms(t) > 50;
        }
        for (int i = 0; i < 20; ++i) {
            t.start();
            form.resize(411 + 37 * (i % 5), 312 + 23 * (i % 3));
            QCoreApplication::processEvents();
            repaint(form.Archive);
            row.resize = std::max(row.resize, ms(t));
            row.slowSteps += ms(t) > 50;
        }
        form.Archive->scrollToEnd();
        // The entry's durable store (a flush to disk) and then the view's part, apart.
        for (int i = 0; i < 1000; ++i) {
            t.start();
            form.file().appendEntry(
                archiveEntry("14:05:09", "PC-07", "more " + QByteArray::number(i)));
            row.storeMax = std::max(row.storeMax, ms(t));
            t.start();
            form.Archive->fileGrew();
            repaint(form.Archive);
            row.append = std::max(row.append, ms(t));
            row.slowSteps += ms(t) > 50;
        }

        // Nowhere in the file: the search reads all of it.
        t.start();
        form.finder()->start(form.file().path(), form.Archive->size(), QStringLiteral("Ёжик"),
                             form.Archive->size(), FindDirection::Older);
        waitFor(form.finder(), &ArchiveFinder::finished, false);
        row.find = ms(t);
        row.anon = statusMb("RssAnon:") - anonBefore;
        form.FormDestroy();
    }
    QDir::setCurrent(previous);
    return row;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    auto boxes = std::make_unique<CountingBoxes>();
    CountingBoxes* counted = boxes.get();
    services().boxes = std::move(boxes);
    services().clock = std::make_unique<SystemClock>();

    std::printf("%-7s %9s %9s %9s %8s %8s %10s %8s %10s %10s %12s %9s %9s %s\n", "archive",
                "create_ms", "check_ms", "store_ms", "open_ms", "home_ms", "scroll_ms", "drag_ms",
                "resize_ms", "append_ms", "store_max_ms", "find_ms", "+anon_MB", "slow");
    std::printf("%-7s %9s %9s %9s %8s %8s %10s %8s %10s %10s %12s %9s %9s %s\n", "ceiling", "-",
                "-", "1000", "500", "-", "50", "50", "50", "50", "-", "1000", "20", "0/1320");
    const Row empty = measure(0);
    const auto print = [](const char* name, const Row& r) {
        std::printf("%-7s %9.1f %9.1f %9.1f %8.1f %8.1f %10.1f %8.1f %10.1f %10.1f %12.1f %9.1f "
                    "%9.1f %d/1320\n",
                    name, r.create, r.check, r.store, r.open, r.home, r.scroll, r.drag, r.resize,
                    r.append, r.storeMax, r.find, r.anon, r.slowSteps);
    };
    print("none", empty);
    for (const int mb : {1, 10, 100})
        print(QByteArray::number(mb).append(" MB").constData(), measure(qint64(mb) << 20));
    std::printf("peak RSS of the whole run: %.1f MB\n", statusMb("VmHWM:"));
    if (counted->errors != 0)
        std::printf("%d error boxes: the figures are not valid\n", counted->errors);
    return counted->errors == 0 ? 0 : 1;
}
