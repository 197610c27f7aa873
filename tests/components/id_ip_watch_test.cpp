/*
 * Tests the host-identity component and the reference-counted socket stack it uses: error text for
 * socket codes, host name and address lookups, the history file written on destruction, and
 * identity lookups answered later. Each fixture installs a factory with setSocketStackFactory that
 * returns scripted stacks, and clears it afterwards so later tests get the platform stack again.
 * ScriptedStack answers from static fields the test sets. GatedStack holds its host-name query on
 * a Gate, so a test can keep a lookup waiting and release it when it chooses.
 */
#include "components/id_exceptions.h"
#include "components/id_ip_watch.h"
#include "components/id_stack.h"
#include "support/doubles.h"
#include "support/gate.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <deque>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The platform stack with a scripted name service.
class ScriptedStack : public TIdStackWinsock {
public:
    // Static so the test body and the stack built through the factory read the same script; a
    // nonzero code makes HostAddress throw, as the failure test shows.
    inline static int code = 0;
    inline static QList<quint32> answer;
    // Counted on every call, so a test can prove each HostAddress call asks the name service again
    // instead of reusing an earlier answer.
    inline static int lookups = 0;

protected:
    // Ignores the name asked for and hands back the answer and code the test set last.
    int GetHostByName(const QByteArray&, QList<quint32>& addresses) override {
        ++lookups;
        addresses = answer;
        return code;
    }
};

class IdentityWithScriptedStack : public ::testing::Test {
protected:
    // The statics outlive each test, so they are reset before the factory goes in; otherwise one
    // test's script would leak into the next.
    void SetUp() override {
        ScriptedStack::code = 0;
        ScriptedStack::answer.clear();
        ScriptedStack::lookups = 0;
        setSocketStackFactory([] { return std::make_unique<ScriptedStack>(); });
    }
    void TearDown() override { setSocketStackFactory(nullptr); }
    // The component's relative history file name, iphist.dat, resolves inside this temporary
    // directory, as the destruction tests rely on.
    InTempDir dir;
};

// Four bytes in network order as the platform keeps them.
quint32 net(quint8 a, quint8 b, quint8 c, quint8 d) {
    const quint8 bytes[4] = {a, b, c, d};
    quint32 v = 0;
    std::memcpy(&v, bytes, 4);
    return v;
}

} // namespace

// Known codes get the header line followed by their description; 11001 and 12345 get only the
// header and its CR LF.
TEST(IdStack, SocketErrorTextFollowsTheTable) {
    TIdStackWinsock stack;
    const std::pair<int, const char*> cases[] = {
        {10035, "Socket Error # 10035\r\nOperation would block. "},
        {10066, "Socket Error # 10066\r\nDirectory not empty"},
        {10061, "Socket Error # 10061\r\nConnection refused."},
        {11001, "Socket Error # 11001\r\n"},
        {12345, "Socket Error # 12345\r\n"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(stack.SocketErrorText(code), QString::fromLatin1(text)) << code;
}

TEST(IdStack, HostNameIsThePlatformsOwn) {
    TIdIPWatch watch;
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    EXPECT_EQ(watch.HostName(), QByteArray(name));
}

// The stack is created with the first component, shared by the second, and destroyed when the user
// count reaches zero, after which SocketStack returns null.
TEST(IdStack, TheStackLivesWhileAnyComponentDoes) {
    // Starting from zero makes a user left behind by an earlier test fail here.
    ASSERT_EQ(StackUsers(), 0);
    auto first = std::make_unique<TIdIPWatch>();
    TIdStack* stack = SocketStack();
    ASSERT_NE(stack, nullptr);
    {
        TIdComponent second;
        EXPECT_EQ(StackUsers(), 2);
        EXPECT_EQ(SocketStack(), stack);
    }
    EXPECT_EQ(StackUsers(), 1);
    EXPECT_EQ(SocketStack(), stack);
    // History is turned off first, since an enabled watch writes its history file when destroyed,
    // as a later test shows.
    first->setHistoryEnabled(false);
    first.reset();
    EXPECT_EQ(StackUsers(), 0);
    EXPECT_EQ(SocketStack(), nullptr);
}

// Of two addresses only the first is returned. The second call sees the new answer and lookups
// reaches 2; the call is synchronous, so LookupBusy stays false.
TEST_F(IdentityWithScriptedStack, HostAddressIsTheFirstAnswerResolvedAnewEachTime) {
    TIdIPWatch watch;
    ScriptedStack::answer = {net(127, 0, 1, 1), net(192, 168, 0, 5)};
    EXPECT_EQ(watch.HostAddress(), QByteArray("127.0.1.1"));
    ScriptedStack::answer = {net(10, 0, 0, 7)};
    EXPECT_EQ(watch.HostAddress(), QByteArray("10.0.0.7"));
    EXPECT_EQ(ScriptedStack::lookups, 2);
    EXPECT_FALSE(watch.LookupBusy());
}

// A nonzero code surfaces as EIdSocketError with that code and the same text SocketErrorText
// gives; a successful lookup with no addresses throws a list error for index 0 instead.
TEST_F(IdentityWithScriptedStack, HostAddressFailuresRaiseTheirMessages) {
    TIdIPWatch watch;
    ScriptedStack::code = 11001;
    try {
        watch.HostAddress();
        FAIL() << "no error";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), 11001);
        EXPECT_EQ(e.Message(), QStringLiteral("Socket Error # 11001\r\n"));
    }
    // A failed lookup must not leave the component marked busy.
    EXPECT_FALSE(watch.LookupBusy());
    ScriptedStack::code = 0; // an entry without addresses
    try {
        watch.HostAddress();
        FAIL() << "no error";
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (0)"));
    }
}

// Existing history is neither loaded at construction nor kept: after destruction the file exists
// with size 0.
TEST_F(IdentityWithScriptedStack, DestructionReplacesTheHistoryFileWithAnEmptyOne) {
    writeFile(dir.path(QStringLiteral("iphist.dat")), "10.0.0.1\r\n10.0.0.2\r\n");
    {
        TIdIPWatch watch;
        EXPECT_EQ(watch.HistoryFilename(), QStringLiteral("iphist.dat"));
        EXPECT_FALSE(watch.Active());
        EXPECT_TRUE(watch.AddressHistory().isEmpty()); // never read from the file
    }
    QFileInfo info(dir.path(QStringLiteral("iphist.dat")));
    EXPECT_TRUE(info.exists());
    EXPECT_EQ(info.size(), 0);
}

TEST_F(IdentityWithScriptedStack, AHistoryThatCannotBeWrittenIsReportedAndDestructionGoesOn) {
    // testBoxes collects messages instead of showing them; clearing it leaves only this test's
    // messages to compare.
    testBoxes().clear();
    {
        TIdIPWatch watch;
        watch.setHistoryFilename(QStringLiteral("no-such-dir/iphist.dat"));
    }
    EXPECT_EQ(testBoxes().errors(),
              QStringList{QStringLiteral("Cannot create file no-such-dir/iphist.dat.")});
    // Destruction went on after the error, so the stack user was still released.
    EXPECT_EQ(StackUsers(), 0);
}

// The platform's own lookup, for a name that every hosts file has, so that no query leaves the
// machine whatever this computer is called.
class LocalhostStack : public TIdStackWinsock {
public:
    // Only the name is overridden; the lookup itself stays the platform's, so the system resolver
    // answers.
    QByteArray QueryHostName() override { return QByteArrayLiteral("localhost"); }
};

TEST(IdStack, RealLookupResolvesTheHostName) {
    setSocketStackFactory([] { return std::make_unique<LocalhostStack>(); });
    {
        TIdIPWatch watch;
        watch.setHistoryEnabled(false);
        EXPECT_EQ(watch.HostAddress(), QByteArrayLiteral("127.0.0.1"));
    }
    setSocketStackFactory(nullptr);
}

namespace {

// A stack whose name service answers only once the test opens its gate, with the host name
// it was made with; it counts itself out when its worker is done with it.
class GatedStack : public TIdStackWinsock {
public:
    struct Script {
        QByteArray hostName;
        std::shared_ptr<Gate> gate;
    };
    inline static std::deque<Script> scripts;
    // Atomic because stacks are destroyed off the test thread while settle polls this count.
    inline static std::atomic<int> ended = 0;

    explicit GatedStack(Script script) : script_(std::move(script)) {}
    ~GatedStack() override { ++ended; }
    // Waits at the gate, if there is one, before answering, so a held lookup stays in its worker
    // until the test opens it.
    QByteArray QueryHostName() override {
        if (script_.gate)
            script_.gate->pass();
        return script_.hostName;
    }

protected:
    int GetHostByName(const QByteArray&, QList<quint32>& addresses) override {
        addresses.append(net(10, 0, 0, 7));
        return 0;
    }

private:
    Script script_;
};

class IdentityLookup : public ::testing::Test {
protected:
    IdentityLookup() {
        GatedStack::scripts.clear();
        GatedStack::ended = 0;
        // The component's own shared stack is made first, before anything is scripted.
        setSocketStackFactory([]() -> std::unique_ptr<TIdStack> {
            // With nothing queued the plain stack is returned; the watch's shared stack is made
            // this way, because each test constructs the watch before scripting anything.
            if (GatedStack::scripts.empty())
                return std::make_unique<TIdStackWinsock>();
            // The copy keeps the gate alive in the stack even after the test drops its own handle.
            GatedStack::Script next = GatedStack::scripts.front();
            GatedStack::scripts.pop_front();
            return std::make_unique<GatedStack>(next);
        });
    }
    ~IdentityLookup() override { setSocketStackFactory(nullptr); }
    // Queues a lookup that waits on a new gate and returns the gate so the test can open it.
    std::shared_ptr<Gate> held(const QByteArray& name) {
        auto gate = std::make_shared<Gate>();
        GatedStack::scripts.push_back({name, gate});
        return gate;
    }
    // Queues a lookup without a gate, which answers as soon as its worker runs.
    void answers(const QByteArray& name) { GatedStack::scripts.push_back({name, nullptr}); }
    // Once a worker is done with its stack its answer is posted: one turn delivers it.
    void settle(int workers) {
        // ended counts every GatedStack destroyed in this test, so the argument is cumulative:
        // settle(2), then settle(3) after one more lookup.
        ASSERT_TRUE(waitUntil([&] { return GatedStack::ended == workers; }));
        QCoreApplication::processEvents();
    }
    InTempDir dir;
};

} // namespace

// The second lookup overtakes the first: only its answer arrives, after lookUpIdentity has
// returned and on the main thread. The overtaken answer, released later, is dropped, and a
// cancelled lookup delivers nothing.
TEST_F(IdentityLookup, AnswersLaterOnTheCallersThreadAndOnlyTheLatest) {
    TIdIPWatch watch;
    struct Got {
        HostIdentity identity;
        QThread* thread;
    };
    std::vector<Got> got;
    const auto record = [&](const HostIdentity& identity) {
        got.push_back({identity, QThread::currentThread()});
    };
    const std::shared_ptr<Gate> slow = held("OLD");
    watch.lookUpIdentity(record);
    EXPECT_TRUE(watch.LookupBusy());
    answers("PC-07");
    watch.lookUpIdentity(record); // overtakes the first
    EXPECT_TRUE(got.empty()) << "answered inside the call";
    // The answer is posted to this thread, so waitUntil has to let its events run.
    ASSERT_TRUE(waitUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got[0].identity.hostName, "PC-07");
    EXPECT_EQ(got[0].identity.hostAddress, "10.0.0.7");
    EXPECT_FALSE(got[0].identity.error);
    EXPECT_EQ(got[0].thread, QCoreApplication::instance()->thread());
    EXPECT_FALSE(watch.LookupBusy());

    // Releasing the overtaken lookup; settle delivers whatever it posted, which must not reach
    // record.
    slow->open();
    settle(2);
    EXPECT_EQ(got.size(), 1u) << "the overtaken lookup answered";

    // Cancelled: nothing answers.
    const std::shared_ptr<Gate> cancelled = held("PC-08");
    watch.lookUpIdentity(record);
    // Cancelling clears LookupBusy at once, even though the worker is still held at its gate.
    watch.cancelLookup();
    EXPECT_FALSE(watch.LookupBusy());
    cancelled->open();
    settle(3);
    EXPECT_EQ(got.size(), 1u);
}

// The watch is destroyed while its worker is held; the later answer must reach no callback, so the
// captured reference to answered is never used.
TEST_F(IdentityLookup, ALookupThatOutlivesItsComponentAnswersNobody) {
    bool answered = false;
    auto watch = std::make_unique<TIdIPWatch>();
    watch->setHistoryEnabled(false);
    const std::shared_ptr<Gate> slow = held("PC-07");
    watch->lookUpIdentity([&](const HostIdentity&) { answered = true; });
    // Waits until the worker is inside the gate, so destruction falls mid-lookup and not before
    // the worker starts.
    ASSERT_TRUE(waitUntil([&] { return slow->arrived() == 1; }));
    watch.reset();
    // The worker's own GatedStack is still alive yet counts as no user; only the shared stack is
    // counted.
    EXPECT_EQ(StackUsers(), 0);
    slow->open();
    settle(1);
    EXPECT_FALSE(answered);
}
