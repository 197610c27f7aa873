/*
 * Tests TDosCommand by running real commands under Linux: how output becomes lines, how a command
 * line is split into arguments without a shell, what the child inherits, how a failed start is
 * reported and when the worker ends. runToEnd sets CommandLine, calls Run, waits up to ten seconds
 * on the worker, then reads OutputLines. Tests that need a child to pause use untilFile, whose
 * shell polls for a file that the test creates with touch. Recorder keeps event data under a mutex
 * because the events may be raised on another thread.
 */
#include "components/dos_command.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Records what the events of one component report, from whichever thread raises them.
struct Recorder {
    std::mutex mutex;
    QByteArrayList lines;
    // The sender of every event, later checked to be the component itself.
    QList<QObject*> senders;
    int terminated = 0;
    QStringList startFailures;

    void attach(TDosCommand& cmd) {
        cmd.OnNewLine = [this](QObject* sender, const QByteArray& line) {
            std::lock_guard lock(mutex);
            lines.append(line);
            senders.append(sender);
        };
        cmd.OnTerminated = [this](QObject* sender) {
            std::lock_guard lock(mutex);
            ++terminated;
            senders.append(sender);
        };
        cmd.OnStartFailed = [this](QObject* sender, const QString& message) {
            std::lock_guard lock(mutex);
            startFailures.append(message);
            senders.append(sender);
        };
    }
};

// Runs a command line to its end; the lines as the component collected them.
QByteArrayList runToEnd(TDosCommand& cmd, const QByteArray& commandLine) {
    cmd.CommandLine = commandLine;
    cmd.Run();
    // EXPECT rather than ASSERT, so a missing worker or a timeout is reported and the lines are
    // still returned.
    EXPECT_TRUE(cmd.Worker() && cmd.Worker()->WaitFor(10000)) << commandLine.constData();
    return cmd.OutputLines();
}

// Maps each open descriptor number to its link target, so a test can compare the whole set before
// and after a run.
std::map<QString, QString> openDescriptors() {
    std::map<QString, QString> fds;
    const QDir dir(QStringLiteral("/proc/self/fd"));
    for (const QString& name : dir.entryList(QDir::System | QDir::NoDotAndDotDot))
        fds[name] = QFile::symLinkTarget(dir.filePath(name));
    return fds;
}

QByteArrayList list(std::initializer_list<QByteArray> items) {
    return QByteArrayList(items);
}

// A child of this process has ended and is not reaped yet.
bool childHasEnded() {
    siginfo_t ended{};
    // WNOHANG returns at once, and WNOWAIT leaves the ended child unreaped so that the component's
    // own wait still finds it; si_pid stays 0, as zeroed, when no child has ended.
    return waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0;
}

// A command line whose shell runs `first`, waits until the file `go` exists, then runs
// `then`: a child that goes on exactly when the test lets it.
QByteArray untilFile(const QByteArray& first, const QString& go, const QByteArray& then) {
    // For example, first "echo a; ", go "/tmp/d/go" and then "echo b" give sh -c "echo a; while [
    // ! -e /tmp/d/go ]; do sleep 0.01; done; echo b".
    return "sh -c \"" + first + "while [ ! -e " + QFile::encodeName(go) +
           " ]; do sleep 0.01; done; " + then + "\"";
}

void touch(const QString& path) {
    // Opening for writing creates the file; the temporary QFile closes it at the end of the
    // statement.
    QFile(path).open(QIODevice::WriteOnly);
}

} // namespace

TEST(DosCommand, OutputBecomesLines) {
    const QByteArray k1023(1023, '0');
    // The cases show that CR LF and a bare LF both end a line, that empty lines vanish, that text
    // left without a break still becomes a line, that a NUL byte splits lines, that standard error
    // joins standard output, and that bytes above 127 arrive unchanged.
    const struct {
        const char* commandLine;
        QByteArrayList lines;
    } cases[] = {
        {"printf one\\r\\ntwo\\r\\n", list({"one", "two"})},
        {"printf \\r\\n\\n\\nx\\n\\n\\r", list({"x"})},
        {"printf \"no break\"", list({"no break"})},
        {"printf a\\000b", list({"a", "b"})},
        // One write of 1500 bytes: read as 1023 and 477, the line cut in two.
        {"printf %01500d 0", list({k1023, QByteArray(477, '0')})},
        {"sh -c \"echo out; echo err >&2\"", list({"out", "err"})},
        {"printf \xcf\xf0\xe8\\r\\n", list({"\xcf\xf0\xe8"})},
    };
    for (const auto& c : cases) {
        TDosCommand cmd;
        Recorder events;
        events.attach(cmd);
        EXPECT_EQ(runToEnd(cmd, c.commandLine), c.lines) << c.commandLine;
        std::lock_guard lock(events.mutex);
        EXPECT_EQ(events.lines, c.lines) << c.commandLine;
        EXPECT_EQ(events.terminated, 1) << c.commandLine;
        // Every event was raised with the component as its sender.
        EXPECT_EQ(events.senders.count(&cmd), events.senders.size());
    }
}

TEST(DosCommand, ArgumentsReachTheProgramWithoutAShell) {
    TDosCommand cmd;
    const QByteArrayList lines =
        runToEnd(cmd, "printf [%s]\\n ;|$(id) \"a b\" `id`&&touch\tx\\\"y \"c\"\"d\" '' e\r\nf");
    EXPECT_EQ(lines, list({"[;|$(id)]", "[a b]", "[`id`&&touch]", "[x\"y]", "[c\"d]", "['']", "[e",
                           "f]"}));
}

TEST(DosCommand, ChildIsHiddenAndInheritsOnlyItsPipes) {
    // A descriptor someone opened without close-on-exec must not reach the child either.
    const int leaked = dup(STDERR_FILENO);
    ASSERT_GE(leaked, 3);
    TDosCommand cmd;
    // ls holds its own descriptor 3 for the directory it lists.
    EXPECT_EQ(runToEnd(cmd, "ls -1 /proc/self/fd"), list({"0", "1", "2", "3"}));
    close(leaked);

    const QByteArrayList links =
        runToEnd(cmd, "readlink /proc/self/fd/0 /proc/self/fd/1 /proc/self/fd/2");
    ASSERT_EQ(links.size(), 3);
    EXPECT_TRUE(links[0].startsWith("pipe:"));
    EXPECT_TRUE(links[1].startsWith("pipe:"));
    EXPECT_NE(links[0], links[1]);
    // Standard output and standard error share one pipe; standard input is a different pipe.
    EXPECT_EQ(links[1], links[2]);

    // pid (comm) state ppid pgrp session tty_nr: a session of its own, no terminal.
    const QByteArrayList stat = runToEnd(cmd, "cat /proc/self/stat");
    ASSERT_EQ(stat.size(), 1);
    const QByteArrayList fields = stat[0].split(' ');
    ASSERT_GT(fields.size(), 6);
    // Field 5 is the session id; equal to the pid, it means the child leads its own session, and a
    // tty_nr of 0 means it has no controlling terminal.
    EXPECT_EQ(fields[5], fields[0]);
    EXPECT_EQ(fields[6], "0");
}

TEST(DosCommand, MissingProgramEndsTheWorkerWithItsError) {
    // A program not on the path, a missing relative path, an empty quoted name, a directory and a
    // plain file all give the same message, built from the whole command line.
    const char* commandLines[] = {"no-such-program-cw2 send pc-07 \"hi there\"",
                                  "./no/such/dir/prog", "\"\" x", "/etc", "/etc/hostname"};
    for (const char* commandLine : commandLines) {
        TDosCommand cmd;
        Recorder events;
        events.attach(cmd);
        EXPECT_TRUE(runToEnd(cmd, commandLine).isEmpty());
        const QString expected =
            QString::fromLatin1(commandLine) + QStringLiteral(" doesn't exist.");
        const std::exception_ptr error = cmd.Worker()->FatalException();
        ASSERT_TRUE(error) << commandLine;
        try {
            std::rethrow_exception(error);
        } catch (const TCreateProcessError& e) {
            EXPECT_EQ(e.Message(), expected);
        } catch (...) {
            ADD_FAILURE() << "not a TCreateProcessError: " << commandLine;
        }
        std::lock_guard lock(events.mutex);
        // A failed start raises only OnStartFailed, once, and never OnTerminated.
        EXPECT_EQ(events.terminated, 0);
        EXPECT_TRUE(events.lines.isEmpty());
        EXPECT_EQ(events.startFailures, QStringList{expected});
    }
}

TEST(DosCommand, NullByteInCommandLineIsNotCutShort) {
    TDosCommand cmd;
    // The explicit length of 17 keeps the NUL and everything after it; the expected message holds
    // all 17 bytes, which shows the line was not cut to "printf a" and run.
    const QByteArray commandLine("printf a\0; echo b", 17);
    EXPECT_TRUE(runToEnd(cmd, commandLine).isEmpty());
    EXPECT_EQ(cmd.Worker()->FatalMessage(),
              QString::fromLatin1(commandLine) + QStringLiteral(" doesn't exist."));
}

TEST(DosCommand, TerminatedOnceAfterEverythingIsClosed) {
    const auto before = openDescriptors();
    TDosCommand cmd;
    std::mutex mutex;
    int terminated = 0;
    std::map<QString, QString> atEnd;
    siginfo_t zombie{};
    cmd.OnTerminated = [&](QObject*) {
        std::lock_guard lock(mutex);
        ++terminated;
        // The snapshot is taken inside the handler: if it equals the one taken before, every pipe
        // was closed before OnTerminated fired, and a si_pid of 0 shows the child was already
        // reaped.
        atEnd = openDescriptors();
        // Without reaping: is any child of ours left unreaped?
        zombie.si_pid = 0;
        waitid(P_ALL, 0, &zombie, WEXITED | WNOHANG | WNOWAIT);
    };
    EXPECT_EQ(runToEnd(cmd, "printf x"), list({"x"}));
    std::lock_guard lock(mutex);
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(atEnd, before);
    EXPECT_EQ(zombie.si_pid, 0);
}

TEST(DosCommand, OutputLeftAtTheChildsEndIsCollected) {
    // While the handler of the first line holds the worker, the child writes its last line
    // and ends.
    QTemporaryDir dir;
    const QString go = dir.filePath(QStringLiteral("go"));
    TDosCommand cmd;
    cmd.OnNewLine = [&](QObject*, const QByteArray& line) {
        if (line != "first")
            return;
        touch(go);
        // Holds the worker for up to 1000 × 10 ms, until the child has ended, so "last" is written
        // while nobody is reading it.
        for (int i = 0; i < 1000 && !childHasEnded(); ++i)
            usleep(10000);
    };
    EXPECT_EQ(runToEnd(cmd, untilFile("echo first; ", go, "printf last")), list({"first", "last"}));
}

TEST(DosCommand, WaitsForTheChildWithoutSpinning) {
    const char* commandLines[] = {
        "sleep 1",
        // Output closed early: the pipe reports its end long before the child's.
        "sh -c \"exec >&- 2>&-; sleep 1\"",
    };
    for (const char* commandLine : commandLines) {
        TDosCommand cmd;
        std::mutex mutex;
        double cpuMs = -1;
        cmd.OnTerminated = [&](QObject*) {
            rusage usage{};
            getrusage(RUSAGE_THREAD, &usage);
            std::lock_guard lock(mutex);
            // The CPU time of the thread that raises OnTerminated; under 100 ms across a
            // one-second sleep means the wait did not poll in a busy loop.
            cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
        };
        runToEnd(cmd, commandLine);
        std::lock_guard lock(mutex);
        EXPECT_GE(cpuMs, 0) << commandLine;
        EXPECT_LT(cpuMs, 100) << commandLine;
    }
}

TEST(DosCommand, EndsWithTheChildEvenIfItsHeirKeepsTheOutputOpen) {
    TDosCommand cmd;
    cmd.CommandLine = "sh -c \"sleep 3 & echo started\"";
    cmd.Run();
    // The background sleep keeps the output pipe open for three seconds, so finishing within two
    // shows that the end follows the child's exit, not the pipe's close.
    EXPECT_TRUE(cmd.Worker()->WaitFor(2000));
    EXPECT_EQ(cmd.OutputLines(), list({"started"}));
}

TEST(DosCommand, NewRunEmptiesTheListWhileAnOlderOneAdds) {
    QTemporaryDir dir;
    const QString go = dir.filePath(QStringLiteral("go"));
    TDosCommand cmd;
    cmd.CommandLine = untilFile("echo a; ", go, "echo b");
    cmd.Run();
    const std::shared_ptr<TDosThread> first = cmd.Worker();
    // Polls for up to 500 × 10 ms until the first run's "a" arrives.
    for (int i = 0; i < 500 && cmd.OutputLines().isEmpty(); ++i)
        usleep(10000);
    ASSERT_EQ(cmd.OutputLines(), list({"a"}));

    // The second run replaces the worker and empties the list; the first worker's "b", released
    // only afterwards, lands in the same list after "c".
    EXPECT_EQ(runToEnd(cmd, "printf c"), list({"c"}));
    EXPECT_NE(cmd.Worker(), first);
    touch(go);
    ASSERT_TRUE(first->WaitFor(10000));
    EXPECT_EQ(cmd.OutputLines(), list({"c", "b"}));
}

TEST(DosCommand, ComponentMayGoWhileItsWorkerRuns) {
    Recorder events;
    std::shared_ptr<TDosThread> worker;
    QTemporaryDir dir;
    const QString go = dir.filePath(QStringLiteral("go"));
    {
        TDosCommand cmd;
        events.attach(cmd);
        cmd.CommandLine = untilFile("", go, "echo late");
        cmd.Run();
        worker = cmd.Worker();
    }
    touch(go);
    ASSERT_TRUE(worker->WaitFor(10000));
    // Once the component is gone, its worker still finishes without a fatal error, and none of the
    // recorder's handlers see a line or an end.
    EXPECT_FALSE(worker->FatalException());
    std::lock_guard lock(events.mutex);
    EXPECT_TRUE(events.lines.isEmpty());
    EXPECT_EQ(events.terminated, 0);
}

TEST(DosCommand, EmptyCommandLineStartsNothing) {
    TDosCommand cmd;
    cmd.Run();
    // With no command line, Run creates no worker.
    EXPECT_FALSE(cmd.Worker());
}
