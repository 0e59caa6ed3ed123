// The console's ways out, through real pipes and sockets: standard error as a pipe that is
// read slowly, left non-blocking, or full; a writer interrupted by signals; the journal's
// native socket replaced by whatever may stand at its path, in a mount namespace of the test's.
// No line waits on them without bound, none runs into another or is cut or lost without a
// count, and the stream's pieces never cut an escape.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Poco/Logger.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <fleetlink/ConsoleLines.h>
#include <hg/testing/HangGuard.h>

#include "TestSupport.h"
#include "api/LogMask.h"
#include "app/Console.h"
#include "app/Logger.h"

using namespace hg::fleetlink;
using fleetlink_test::Lines;

namespace {

// What the reading end (non-blocking) holds now.
std::string ReadNow(int reader) {
    std::string text;
    char chunk[65536];
    for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    return text;
}

// What the descriptor gives until its end (every writer closed it); it is closed then.
std::string ReadToEnd(int fd) {
    std::string text;
    char chunk[65536];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

// A forked child's end: what it wrote on its standard error (a pipe of the test's) and on its
// report pipe, each read to its end, and its status once reaped.
struct ChildsEnd {
    std::string stream;
    std::string said;
    bool ended = false;
    int status = 0;
};

// The pipes' writing ends are the child's alone from here on.
ChildsEnd AwaitChild(pid_t child, const int stream[2], const int report[2]) {
    ::close(stream[1]);
    ::close(report[1]);
    std::future<std::string> streamed = std::async(std::launch::async, ReadToEnd, stream[0]);
    ChildsEnd end;
    end.said = ReadToEnd(report[0]);
    end.ended = hg::testing::EndsBeforeHang(child, &end.status);
    end.stream = streamed.get();
    return end;
}

// Fills standard error (a pipe or socket) to its last byte with the test's own bytes ('f').
void FillStandardError() {
    const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
    ::fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK);
    const std::string filler(4096, 'f');
    while (::write(STDERR_FILENO, filler.data(), filler.size()) > 0) {
    }
    ::fcntl(STDERR_FILENO, F_SETFL, flags);
}

// What a reader reads until the console's writer has nothing left in hand (it may wait for the
// reader: it is read meanwhile).
std::string Drained(const std::function<std::string()>& readNow) {
    std::string text = readNow();
    EXPECT_TRUE(hg::testing::TrueBeforeHang([&] {
        const bool idle = detail::AwaitConsole(std::chrono::milliseconds(20));
        text += readNow();
        return idle;
    })) << "the console's writer did not finish";
    return text + readNow();
}

// While alive, standard error is the write end of a pipe of the test's (or a stream socket's
// end), blocking or left non-blocking (as a parent may leave a shared pipe), and JOURNAL_STREAM
// is unset; both are put back after.
class StandardErrorPipe {
public:
    // size: the pipe's, 0 for the system's; asJournal: JOURNAL_STREAM names the pipe, as it
    // names the journal's stream; socket: a stream socket in the pipe's place.
    explicit StandardErrorPipe(bool nonBlocking, int size = 0, bool asJournal = false,
                               bool socket = false) {
        int fds[2];
        if ((socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds)
                    : ::pipe2(fds, O_CLOEXEC)) != 0)
            throw std::runtime_error("no pipe or socket");
        reader_ = fds[socket ? 1 : 0];
        const int writer = fds[socket ? 0 : 1];
        ::fcntl(reader_, F_SETFL, O_NONBLOCK);
        if (nonBlocking)
            ::fcntl(writer, F_SETFL, O_NONBLOCK);
        if (size > 0)
            ::fcntl(writer, F_SETPIPE_SZ, size);
        if (const char* named = std::getenv("JOURNAL_STREAM"))
            journalStream_ = named;
        ::unsetenv("JOURNAL_STREAM");
        detail::AwaitConsole();
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(writer, STDERR_FILENO);
        ::close(writer);
        if (asJournal) {
            struct stat st {};
            ::fstat(STDERR_FILENO, &st);
            ::setenv("JOURNAL_STREAM",
                     (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
        }
        detail::DecideConsole();
    }
    ~StandardErrorPipe() {
        drain();
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        ::close(reader_);
        if (journalStream_)
            ::setenv("JOURNAL_STREAM", journalStream_->c_str(), 1);
        else
            ::unsetenv("JOURNAL_STREAM");
        detail::DecideConsole();
    }
    StandardErrorPipe(const StandardErrorPipe&) = delete;
    StandardErrorPipe& operator=(const StandardErrorPipe&) = delete;

    // Up to that many bytes the pipe holds now.
    std::string read(size_t most) const {
        std::string text(most, '\0');
        const ssize_t n = ::read(reader_, &text[0], most);
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return text;
    }
    // What the pipe holds now.
    std::string readNow() const { return ReadNow(reader_); }
    // Everything the console's writer has to write, read as it comes.
    std::string drain() const { return Drained([this] { return readNow(); }); }
    // Fills the pipe to its last byte.
    void fill() const { FillStandardError(); }

    // Reads the pipe slowly on a thread of its own: a few KiB, then a pause, until stopped.
    void readSlowly() {
        slowReader_ = std::thread([this] {
            char chunk[3000];
            for (;;) {
                const ssize_t n = ::read(reader_, chunk, sizeof chunk);
                if (n > 0)
                    slowlyRead_.append(chunk, static_cast<size_t>(n));
                else if (stop_)
                    return;
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    }
    std::string stopReading() {
        stop_ = true;
        slowReader_.join();
        return slowlyRead_ + drain();
    }

private:
    int reader_ = -1;
    int saved_ = -1;
    std::optional<std::string> journalStream_;
    std::thread slowReader_;
    std::atomic<bool> stop_{false};
    std::string slowlyRead_;
};

// Whether the thread sits in a wait that has a time-out (a line waiting for room in the
// console's queue: a futex wait with a time-out; a poll with one), as the system shows its call
// under way. A lock's wait has none.
bool SitsInATimedWait(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    std::string args[4];
    if (!(in >> number >> args[0] >> args[1] >> args[2] >> args[3]))
        return false;
    const auto value = [&](int i) { return std::stoull(args[i], nullptr, 16); };
    // poll(fds, count, milliseconds); ppoll(fds, count, time-out, mask); futex(word, op, value,
    // time-out): a null time-out waits for good.
    return ((number == SYS_poll || number == SYS_ppoll) && value(2) != 0) ||
           (number == SYS_futex && value(3) != 0);
}

// A call on a thread of its own, watched from the test's thread: whether it waits with a
// time-out before it ends.
class WatchedCall {
public:
    explicit WatchedCall(std::function<void()> call)
        : thread_([this, call] {
              thread = static_cast<pid_t>(::syscall(SYS_gettid));
              call();
              ended = true;
          }) {}
    ~WatchedCall() {
        if (thread_.joinable())
            thread_.join();
    }
    WatchedCall(const WatchedCall&) = delete;
    WatchedCall& operator=(const WatchedCall&) = delete;

    // Until the call sits in a timed wait (true) or ends without having been seen waiting.
    bool waits() const {
        bool waiting = false;
        EXPECT_TRUE(hg::testing::TrueBeforeHang([&] {
            waiting = thread != 0 && SitsInATimedWait(thread);
            return waiting || ended;
        })) << "the call neither waited nor ended";
        return waiting;
    }
    // Until the call has ended.
    void finish() { thread_.join(); }

    std::atomic<pid_t> thread{0};
    std::atomic<bool> ended{false};

private:
    std::thread thread_;
};

class ConsoleTest : public ::testing::Test {
protected:
    void TearDown() override {
        ReleaseLogger();
        Poco::Logger::root().setLevel(Poco::Message::PRIO_INFORMATION);
    }
};

// The text of line i of thread t, `length` bytes after its head: a pattern of its own at every
// byte, so that a piece written twice, or left out, shows.
std::string Body(int t, int i, size_t length) {
    std::string body(length, ' ');
    for (size_t at = 0; at < length; ++at)
        body[at] = static_cast<char>('a' + (at * 7 + static_cast<size_t>(t * 3 + i)) % 26);
    return body;
}

void Interrupted(int) {}

// Tells the count of lines that earlier cases left out (a line on standard error, which has
// room), so that a case counts from none.
void TellEveryCount(const StandardErrorPipe& err) {
    detail::WriteConsoleLine(ConsoleNotice, "program: counted from here", 0);
    err.drain();
    ASSERT_EQ(detail::UntoldConsoleLines(), 0u);
}

// Lines from three threads (two of the log's, one of the program's own), up to 51,274 bytes,
// through a pipe of 4 KiB that is read a few KiB at a time: on a pipe left non-blocking (every
// write meets "not now" after part of a line), and on a blocking pipe whose writers a signal
// interrupts again and again (a handler without SA_RESTART): every line arrives whole, once, in
// one piece, none run into another.
TEST_F(ConsoleTest, LinesStayWholeOnASlowPipeLeftNonBlockingOrInterrupted) {
    const size_t kLengths[] = {10, 4000, 4097, 20000, 51274};
    constexpr int kThreads = 3, kLines = 10;
    for (const bool nonBlocking : {true, false}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking, interrupted");
        struct sigaction action {
        }, before{};
        action.sa_handler = &Interrupted;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR2, &action, &before);
        StandardErrorPipe err(nonBlocking);
        ::fcntl(STDERR_FILENO, F_SETPIPE_SZ, 4096);
        SetupLogger("", false, true);
        const unsigned long long untoldBefore = detail::UntoldConsoleLines();
        err.readSlowly();
        std::atomic<int> running{kThreads};
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([t, &kLengths, &running] {
                for (int i = 0; i < kLines; ++i) {
                    const std::string text = "<T" + std::to_string(t) + "> " + std::to_string(i) +
                                             " " + Body(t, i, kLengths[i % 5]);
                    // The last thread's are the program's own lines, as the signal thread's
                    // and the main thread's are: the log's own lines take a lock of the
                    // logging framework's too, the console's lock alone keeps these apart.
                    if (t == kThreads - 1)
                        WriteConsoleLine(ConsoleNotice, text.c_str());
                    else
                        GetLogStream().information() << text << std::endl;
                }
                --running;
            });
        }
        std::thread interrupter;
        if (!nonBlocking) {
            interrupter = std::thread([&] {
                while (running > 0) {
                    for (std::thread& writer : writers)
                        ::pthread_kill(writer.native_handle(), SIGUSR2);
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        }
        // The interrupter ends once every writer is through, before any is joined.
        if (interrupter.joinable())
            interrupter.join();
        for (std::thread& writer : writers)
            writer.join();
        const std::string text = err.stopReading();
        ::sigaction(SIGUSR2, &before, nullptr);

        EXPECT_EQ(detail::UntoldConsoleLines(), untoldBefore);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        const std::vector<std::string> lines = Lines(text);
        EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
        std::set<std::pair<int, int>> seen;
        const std::string head = "\t[Information]\t<T";
        for (const std::string& line : lines) {
            // "<time>\t[Information]\t<Tt> i body", or the program's "<Tt> i body"
            const size_t at = line.rfind("<T", 0) == 0 ? 0 : line.find(head);
            const size_t from = at == 0 ? 2 : at + head.size();
            int t = -1, i = -1, used = 0;
            if (at == std::string::npos ||
                std::sscanf(line.c_str() + from, "%d> %d %n", &t, &i, &used) != 2 || t < 0 ||
                t >= kThreads || i < 0 || i >= kLines) {
                ADD_FAILURE() << "not one whole line: " << line.substr(0, 200) << "... ("
                              << line.size() << " bytes)";
                continue;
            }
            EXPECT_TRUE(seen.emplace(t, i).second) << t << " " << i;
            EXPECT_TRUE(line.substr(from + used) == Body(t, i, kLengths[i % 5])) << t << " " << i;
        }
        EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
    }
}

// Standard error as the console meets it: a pipe or a stream socket, both ends the test's.
class StandardErrorEnds : public StandardErrorPipe {
public:
    explicit StandardErrorEnds(bool socket) : StandardErrorPipe(false, 0, false, socket) {}
};

// Until the console's writer has taken every line out of its queue and still has one in hand
// (its write waits): the queue's room is then all there is.
void UntilTheWriterWaitsWithALine() {
    ASSERT_TRUE(hg::testing::TrueBeforeHang([] {
        return detail::QueuedConsoleLines() == 0 &&
               !detail::AwaitConsole(std::chrono::milliseconds(1));
    }));
}

// Tells the count of lines that earlier cases left out, so that a case counts from none.
// A standard error that takes nothing (a full pipe or stream socket nobody reads): the writer's
// write waits, no thread that logs does. Lines queue until the queue is full; then the thread
// that must never wait (the signal thread) returns at once and its line is left out; a line
// waits for room a while, then is left out; once a wait ran out the next lines do not wait at
// all. Once the reader reads, every queued line comes whole and in order, then the count of the
// lines left out, then the next line. Nothing is cut, nothing is lost without a count.
TEST_F(ConsoleTest, AFullStandardErrorHoldsNoLineAndLosesNoneWithoutACount) {
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "a stream socket" : "a pipe");
        StandardErrorEnds err(socket);
        TellEveryCount(err);
        err.fill();
        const std::string body = Body(2, 3, detail::kConsoleQueueBytes / 10);
        int queued = 0;
        TryWriteConsoleLine(ConsoleNotice, ("program: " + std::to_string(queued++) + " " + body).c_str());
        UntilTheWriterWaitsWithALine();
        while (detail::UntoldConsoleLines() == 0) {
            const std::string line = "program: " + std::to_string(queued) + " " + body;
            WatchedCall signal([&] { EXPECT_TRUE(TryWriteConsoleLine(ConsoleNotice, line.c_str())); });
            EXPECT_FALSE(signal.waits()) << "the signal thread's line waited";
            ++queued;
            ASSERT_LT(queued, 100) << "the queue took lines without bound";
        }
        --queued;  // the last one was left out
        EXPECT_GE(queued, 9);
        // Lines as long as those queued: none fits the queue's room.
        const std::string first = "program: first " + body, second = "program: second " + body;
        {
            WatchedCall call([&] { WriteConsoleLine(ConsoleNotice, first.c_str()); });
            EXPECT_TRUE(call.waits()) << "a line did not wait for room";
        }
        {
            WatchedCall call([&] { WriteConsoleLine(ConsoleNotice, second.c_str()); });
            EXPECT_FALSE(call.waits()) << "a line waited after a wait had run out";
        }
        EXPECT_EQ(detail::UntoldConsoleLines(), 3u);
        std::string out = err.drain();
        WriteConsoleLine(ConsoleNotice, "program: after");
        out += err.drain();
        // The filler first, then the lines.
        const size_t start = out.find("program: 0 ");
        ASSERT_NE(start, std::string::npos);
        EXPECT_EQ(out.find_first_not_of('f'), start);
        const std::vector<std::string> lines = Lines(out.substr(start));
        ASSERT_EQ(lines.size(), static_cast<size_t>(queued + 2)) << out.substr(out.size() - 400);
        for (int i = 0; i < queued; ++i)
            EXPECT_TRUE(lines[i] == "program: " + std::to_string(i) + " " + body)
                << i << ": " << lines[i].substr(0, 40) << " (" << lines[i].size() << " bytes)";
        EXPECT_EQ(lines[queued], std::string(program_invocation_short_name) +
                                     ": 3 console lines were cut or left out while the standard "
                                     "error took no lines; the log file has every line of the "
                                     "log.");
        EXPECT_EQ(lines[queued + 1], "program: after");
        EXPECT_EQ(detail::UntoldConsoleLines(), 0u);
    }
}

// The queue's bounds, just inside and just outside: while the writer's write waits (its one
// line in hand), lines that fill the queue's bytes exactly, or its number of lines exactly, are
// all kept; one byte or one line more is left out and counted. Every line kept comes whole.
TEST_F(ConsoleTest, TheQueueHoldsItsBoundsExactly) {
    const struct {
        const char* name;
        size_t lines;  // that fill the queue exactly, after the one in hand
        size_t each;   // bytes of each
    } cases[] = {
        {"its bytes", 8, detail::kConsoleQueueBytes / 8},
        {"its lines", detail::kConsoleQueueLines, 10},
    };
    for (const auto& c : cases) {
        for (const bool beyond : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (beyond ? ", and one more" : ", exactly"));
            StandardErrorEnds err(false);
            TellEveryCount(err);
            err.fill();
            // The writer takes this one and waits with it.
            TryWriteConsoleLine(ConsoleNotice, "program: in hand");
            UntilTheWriterWaitsWithALine();
            std::vector<std::string> queued;
            for (size_t i = 0; i < c.lines; ++i) {
                std::string line = std::to_string(i);
                line.resize(std::max(line.size(), c.each), 'x');
                queued.push_back(line);
                EXPECT_TRUE(TryWriteConsoleLine(ConsoleNotice, line.c_str()));
            }
            EXPECT_EQ(detail::UntoldConsoleLines(), 0u) << "a line that fits was left out";
            if (beyond) {
                // One byte more (a line of one byte, as the bytes go; any line, as the lines go).
                TryWriteConsoleLine(ConsoleNotice, "1");
                EXPECT_EQ(detail::UntoldConsoleLines(), 1u) << "a line beyond the bound was kept";
            }
            const std::string out = err.drain();
            const size_t start = out.find("program: in hand\n");
            ASSERT_NE(start, std::string::npos);
            const std::vector<std::string> lines = Lines(out.substr(start));
            ASSERT_EQ(lines.size(), queued.size() + 1);
            for (size_t i = 0; i < queued.size(); ++i)
                ASSERT_EQ(lines[i + 1], queued[i]);
            WriteConsoleLine(ConsoleNotice, "program: after");
            err.drain();
        }
    }
}

// The program's own texts go through the escape of every line: a line feed or a terminal's
// code in one never starts a line or reaches a terminal; its backslashes (a shell's quoting)
// stay as written.
TEST_F(ConsoleTest, TheProgramsOwnTextsAreEscaped) {
    StandardErrorPipe err(false);
    WriteConsoleLine(ConsoleError, "program: a\nb\x1b[2J c\\n \xc2\x85 \xe2\x80\xae \xff $'x\\ty'");
    EXPECT_TRUE(TryWriteConsoleLine(ConsoleNotice, "program: \r<0>forged"));
    EXPECT_EQ(err.drain(),
              "program: a\\nb\\x1B[2J c\\n \\u0085 \\u202E \\xFF $'x\\ty'\n"
              "program: \\r<0>forged\n");
}

// A line longer than standard error's room, on a pipe left non-blocking and on a blocking one,
// read a little at a time only while the writer has it in hand: the line goes out whole, never
// cut for a pipe that says "not now".
TEST_F(ConsoleTest, ALineOnAFullStandardErrorWaitsForRoomRatherThanBeingCut) {
    for (const bool nonBlocking : {true, false}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        StandardErrorPipe err(nonBlocking, 4096);
        TellEveryCount(err);
        const std::string line = "program: " + Body(1, 2, 40000);
        WriteConsoleLine(ConsoleNotice, line.c_str());
        std::string read;
        int turns = 0;
        while (!detail::AwaitConsole(std::chrono::milliseconds(5))) {
            read += err.read(3000);
            ++turns;
        }
        EXPECT_GT(turns, 0);
        read += err.drain();
        EXPECT_EQ(read, line + "\n");
        EXPECT_EQ(detail::UntoldConsoleLines(), 0u);
    }
}

// A standard error that is not open for writing (a pipe's read end, a file opened read-only)
// or takes no bytes (/dev/full) gets no line, and each line is counted; standard error opened
// anew for writing (and the console told so) gets the count first thing. Nothing is written
// through another open file of the same object.
TEST_F(ConsoleTest, AStandardErrorThatTakesNoLinesCountsEachLine) {
    const std::string path = "/tmp/fleetlink-console-readonly." + std::to_string(::getpid());
    ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const struct {
        const char* name;
        std::function<int(int pipeReader)> open;
    } cases[] = {
        {"a pipe's read end", [](int reader) { return ::dup(reader); }},
        {"a file opened read-only", [&](int) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }},
        {"/dev/full", [](int) { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        StandardErrorPipe err(false);
        TellEveryCount(err);
        const int saved = ::dup(STDERR_FILENO);
        const int fd = c.open(fds[0]);
        ASSERT_GE(fd, 0);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
        detail::DecideConsole();
        for (int i = 0; i < 5; ++i)
            WriteConsoleLine(ConsoleNotice, ("program: line " + std::to_string(i)).c_str());
        EXPECT_TRUE(TryWriteConsoleLine(ConsoleNotice, "program: signal"));
        EXPECT_TRUE(detail::AwaitConsole());
        EXPECT_EQ(detail::UntoldConsoleLines(), 6u);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        detail::DecideConsole();
        WriteConsoleLine(ConsoleNotice, "program: back");
        EXPECT_EQ(err.drain(), std::string(program_invocation_short_name) +
                                   ": 6 console lines were cut or left out while the standard "
                                   "error took no lines; the log file has every line of the "
                                   "log.\nprogram: back\n");
        char byte;
        EXPECT_EQ(::read(fds[0], &byte, 1), -1) << "the pipe got a line";
        ::close(fds[0]);
        ::close(fds[1]);
    }
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "the file opened read-only was written";
    ::unlink(path.c_str());
}

// A pipe or stream socket as standard error whose reader went away: each write fails, and
// none raises a SIGPIPE that would end the program (its default action, set here whatever
// the test's runner left): the lines are counted.
TEST_F(ConsoleTest, AReaderThatWentAwayEndsNoProgram) {
    struct sigaction byDefault {}, before{};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(SIGPIPE, &byDefault, &before);
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "a stream socket" : "a pipe");
        StandardErrorPipe err(false);
        TellEveryCount(err);
        int ends[2];
        ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends)
                         : ::pipe2(ends, O_CLOEXEC),
                  0);
        ::close(ends[0]);
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
        detail::DecideConsole();
        for (int i = 0; i < 3; ++i)
            WriteConsoleLine(ConsoleNotice, "program: nobody reads");
        EXPECT_TRUE(detail::AwaitConsole());
        EXPECT_EQ(detail::UntoldConsoleLines(), 3u);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        detail::DecideConsole();
    }
    ::sigaction(SIGPIPE, &before, nullptr);
}

// The wait for room in the queue is taken until one runs out; then no line waits (the signal
// thread's never) until a write of the writer's takes bytes again, which only the reader's
// reading gives it; then a line waits again. Each line that did not go out is counted, and told.
TEST_F(ConsoleTest, StandardErrorsWaitEndsWithAStallAndComesBackWithTheFirstBytesTaken) {
    StandardErrorEnds err(false);
    TellEveryCount(err);
    // Lines of a quarter of the queue's room each: none fits once the queue is full.
    const std::string line = "program: " + Body(1, 1, detail::kConsoleQueueBytes / 4);
    const auto fillQueue = [&] {
        err.fill();
        const unsigned long long before = detail::UntoldConsoleLines();
        TryWriteConsoleLine(ConsoleNotice, line.c_str());
        UntilTheWriterWaitsWithALine();
        while (detail::UntoldConsoleLines() == before)
            TryWriteConsoleLine(ConsoleNotice, line.c_str());
    };
    fillQueue();
    {
        WatchedCall first([&] { WriteConsoleLine(ConsoleNotice, line.c_str()); });
        EXPECT_TRUE(first.waits()) << "a line did not wait for room";
    }
    for (int i = 0; i < 3; ++i) {
        WatchedCall next([&] { WriteConsoleLine(ConsoleNotice, line.c_str()); });
        EXPECT_FALSE(next.waits()) << "a line waited after a wait had run out";
    }
    EXPECT_EQ(detail::UntoldConsoleLines(), 5u);
    err.drain();
    WriteConsoleLine(ConsoleNotice, "program: after");
    const std::string out = err.drain();
    EXPECT_NE(out.find(": 5 console lines were cut or left out"), std::string::npos) << out;
    EXPECT_EQ(detail::UntoldConsoleLines(), 0u);
    fillQueue();
    {
        WatchedCall again([&] { WriteConsoleLine(ConsoleNotice, line.c_str()); });
        EXPECT_TRUE(again.waits()) << "a line did not wait once the reader had read again";
    }
    err.drain();
}

// The same for the journal's socket, on the writer: an entry it does not take waits its while
// (the signal thread's too: it only queued it); after a wait ran out none waits until the
// journal takes an entry again.
TEST_F(ConsoleTest, TheJournalsWaitEndsWithAStallAndComesBackWithTheFirstEntryTaken) {
    StandardErrorPipe err(false, 0, true);
    std::vector<bool> mayWait;
    std::atomic<bool> takes{true};
    detail::SetJournalSender([&](int, const std::string&, bool waits) {
        mayWait.push_back(waits);
        return takes.load();
    });
    const auto line = [](const char* text) {
        detail::WriteConsoleLine(6, text, 0);
        EXPECT_TRUE(detail::AwaitConsole());
    };
    // Whatever earlier cases left untold goes first.
    line("taken");
    mayWait.clear();
    takes = false;
    EXPECT_TRUE(detail::TryWriteConsoleLine(5, "signal, refused, waits", 0));
    EXPECT_TRUE(detail::AwaitConsole());
    line("refused, does not wait");
    takes = true;
    line("taken, does not wait");
    takes = false;
    line("refused, waits again");
    detail::SetJournalSender(nullptr);
    EXPECT_EQ(mayWait, (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(detail::UntoldConsoleLines(), 0u);
    err.drain();
}

// On a pipe of one page that holds a short line already, poll finds no room (the page is in
// use), yet the page takes another short line: a write is tried before the writer waits.
TEST_F(ConsoleTest, APipeOfOnePageTakesALineThatFitsWhereNoPollFindsRoom) {
    StandardErrorPipe err(true, 4096);
    TellEveryCount(err);
    WriteConsoleLine(ConsoleNotice, "program: first");
    ASSERT_TRUE(detail::AwaitConsole());
    pollfd room{STDERR_FILENO, POLLOUT, 0};
    ASSERT_EQ(::poll(&room, 1, 0), 0) << "the pipe finds room: it is no pipe of one page";
    WriteConsoleLine(ConsoleNotice, "program: second");
    EXPECT_TRUE(detail::AwaitConsole());
    EXPECT_EQ(err.readNow(), "program: first\nprogram: second\n");
    EXPECT_EQ(detail::UntoldConsoleLines(), 0u);
}

// A line that a failing standard error (a file at its size limit) cut short: a plain one ends
// with " ...[cut]", a piece of the journal's stream with its line feed alone, and one cut
// between two pieces adds no empty line; the next line begins on a line of its own once the
// file takes bytes again, after the count.
TEST_F(ConsoleTest, ALineCutShortIsEndedBeforeTheNextOne) {
    // Pieces of 78 bytes and their line feeds; they go in groups of 51 (4,029 bytes).
    constexpr size_t kPiece = 79;
    const struct {
        const char* name;
        bool stream;
        rlim_t limit;
        std::string ending;  // what ends the cut line
    } cases[] = {
        {"a plain line", false, 3000, " ...[cut]\n"},
        {"the stream, within a piece", true, 51 * kPiece + 12 * kPiece + 8, "\n"},
        {"the stream, between two pieces", true, 51 * kPiece + 12 * kPiece, ""},
    };
    const std::string path = "/tmp/fleetlink-console-cut." + std::to_string(::getpid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandardErrorPipe err(false, 0, c.stream);
        detail::SetJournalSender([](int, const std::string&, bool) { return false; });
        TellEveryCount(err);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
        if (c.stream) {
            struct stat st {};
            ::fstat(STDERR_FILENO, &st);
            ::setenv("JOURNAL_STREAM",
                     (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
        }
        detail::DecideConsole();
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        rlimit limited = before;
        limited.rlim_cur = c.limit;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        const std::string text = Body(0, 1, 75 * 120);
        detail::WriteConsoleLine(6, c.stream ? text : "program: " + text, 0);
        EXPECT_TRUE(detail::AwaitConsole());
        ::setrlimit(RLIMIT_FSIZE, &before);
        EXPECT_EQ(detail::UntoldConsoleLines(), 1u);
        detail::WriteConsoleLine(6, "after", 0);
        EXPECT_TRUE(detail::AwaitConsole());
        detail::SetJournalSender(nullptr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        std::ifstream in(path);
        const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(out.size(), c.limit);
        const std::string cut = out.substr(0, c.limit);
        EXPECT_EQ(out.substr(c.limit, c.ending.size()), c.ending);
        // The count (in pieces on the stream), then the line.
        const std::vector<std::string> after = Lines(out.substr(c.limit + c.ending.size()));
        ASSERT_GE(after.size(), 2u) << out.substr(c.limit);
        std::string count;
        for (size_t i = 0; i + 1 < after.size(); ++i)
            count += c.stream && after[i].rfind("<4>", 0) == 0 ? after[i].substr(3) : after[i];
        EXPECT_NE(count.find(": 1 console line was cut or left out"), std::string::npos) << count;
        EXPECT_EQ(after.back(), c.stream ? "<6>after" : "after");
        if (c.stream) {
            std::string joined;
            for (const std::string& piece : Lines(cut.back() == '\n' ? cut : cut + "\n")) {
                ASSERT_EQ(piece.rfind("<6>", 0), 0u) << piece;
                joined += piece.substr(3);
            }
            EXPECT_EQ(joined, text.substr(0, joined.size()));
        } else {
            EXPECT_EQ(cut, ("program: " + text).substr(0, c.limit));
        }
        ::unsetenv("JOURNAL_STREAM");
        detail::DecideConsole();
    }
    ::unlink(path.c_str());
}

// A JOURNAL_STREAM that names another file of standard error's device and kind (another
// socket, another pipe) is not standard error: lines go to standard error as they are, none
// to the journal.
TEST_F(ConsoleTest, AnotherFileOfTheSameDeviceIsNotTheJournalsStream) {
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "a socket" : "a pipe");
        int other[2];
        ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, other)
                         : ::pipe2(other, O_CLOEXEC),
                  0);
        StandardErrorEnds err(socket);
        TellEveryCount(err);
        struct stat mine {}, its {};
        ::fstat(STDERR_FILENO, &mine);
        ::fstat(other[1], &its);
        ASSERT_EQ(mine.st_dev, its.st_dev);
        ASSERT_NE(mine.st_ino, its.st_ino);
        ::setenv("JOURNAL_STREAM",
                 (std::to_string(its.st_dev) + ":" + std::to_string(its.st_ino)).c_str(), 1);
        std::atomic<int> entries{0};
        detail::SetJournalSender([&](int, const std::string&, bool) { return ++entries, true; });
        detail::DecideConsole();
        WriteConsoleLine(ConsoleNotice, "program: plain");
        EXPECT_EQ(err.drain(), "program: plain\n");
        detail::SetJournalSender(nullptr);
        EXPECT_EQ(entries.load(), 0);
        ::unsetenv("JOURNAL_STREAM");
        detail::DecideConsole();
        ::close(other[0]);
        ::close(other[1]);
    }
}

// A write that fails makes the console look at standard error again, and a socket that took its
// place is another file though the device and the kind are the same: the journal's stream that
// was standard error is gone with it, and the lines go out plain.
TEST_F(ConsoleTest, AStandardErrorPutInPlaceAfterAFailedWriteIsDecidedAnew) {
    StandardErrorPipe err(false);
    TellEveryCount(err);
    int first[2], second[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, first), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, second), 0);
    ::fcntl(second[0], F_SETFL, O_NONBLOCK);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(first[1], STDERR_FILENO);
    ::close(first[1]);
    struct stat st {};
    ::fstat(STDERR_FILENO, &st);
    ::setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(),
             1);
    std::atomic<int> entries{0};
    // The journal does not take the entries: they go to its stream, standard error.
    detail::SetJournalSender([&](int, const std::string&, bool) { return ++entries, false; });
    detail::DecideConsole();
    ::close(first[0]);
    WriteConsoleLine(ConsoleNotice, "program: nobody reads");
    EXPECT_TRUE(detail::AwaitConsole());
    const int toTheJournal = entries.load();
    EXPECT_GT(toTheJournal, 0);
    ::dup2(second[1], STDERR_FILENO);
    ::close(second[1]);
    WriteConsoleLine(ConsoleNotice, "program: plain");
    EXPECT_TRUE(detail::AwaitConsole());
    const std::string got = Drained([&] { return ReadNow(second[0]); });
    EXPECT_EQ(entries.load(), toTheJournal) << "still taken for the journal's stream";
    ASSERT_GE(got.size(), 15u) << got;
    EXPECT_EQ(got.substr(got.size() - 15), "program: plain\n") << got;
    EXPECT_EQ(got.find('<'), std::string::npos) << got;
    detail::SetJournalSender(nullptr);
    ::unsetenv("JOURNAL_STREAM");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(second[0]);
    detail::DecideConsole();
}

// A count of lines left out that no later line told is told as the log ends.
TEST_F(ConsoleTest, ACountNoLineToldIsToldAsTheLogEnds) {
    StandardErrorPipe err(false);
    SetupLogger("", false, true);
    TellEveryCount(err);
    const int saved = ::dup(STDERR_FILENO);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ::dup2(full, STDERR_FILENO);
    ::close(full);
    detail::DecideConsole();
    EXPECT_TRUE(TryWriteConsoleLine(ConsoleNotice, "program: left out"));
    EXPECT_TRUE(detail::AwaitConsole());
    EXPECT_EQ(detail::UntoldConsoleLines(), 1u);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    detail::DecideConsole();
    ReleaseLogger();
    const std::string told = err.drain();
    EXPECT_NE(told.find(": 1 console line was cut or left out while the standard error took no "
                        "lines"),
              std::string::npos)
        << told;
    EXPECT_EQ(detail::UntoldConsoleLines(), 0u);
}

// Standard error closed under the program by another thread, and what the program opens next
// taking number 2 (the kernel gives the lowest free number): a connection of its networking
// library's (which asks for no close-on-exec), a file or a local socket of its own (which do).
// None gets a byte of the console's; the lines are counted, and a closed number 2 that nothing
// took is filled at once with /dev/null for reading, so that no later open takes it. A file put
// there by dup2 over the open standard error is followed, and so is standard error put back by
// dup2, which gets the count first. Nothing here tells the console that number 2 changed.
TEST_F(ConsoleTest, AFileOpenedWhereStandardErrorWasClosedGetsNoLine) {
    const std::string path = "/tmp/fleetlink-console-closed." + std::to_string(::getpid());
    // Each puts something at number 2 and answers a descriptor that reads what reaches it (or
    // -1), or fails the case.
    const struct {
        const char* name;
        std::function<int()> put;
        bool followed;
    } cases[] = {
        {"left closed",
         [] {
             ::close(STDERR_FILENO);
             return -1;
         },
         false},
        {"a connection of the program's",
         [] {
             const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_in address{};
             address.sin_family = AF_INET;
             address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             socklen_t length = sizeof address;
             if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                 ::listen(listener, 1) != 0 ||
                 ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                 return -1;
             ::close(STDERR_FILENO);
             const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
             EXPECT_EQ(fd, STDERR_FILENO);
             EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
             ::close(listener);
             return peer;
         },
         false},
        {"a file of the program's own",
         [&] {
             ::close(STDERR_FILENO);
             EXPECT_EQ(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
                       STDERR_FILENO);
             return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
         },
         false},
        {"a local socket of the program's own",
         [] {
             ::close(STDERR_FILENO);
             int ends[2];
             EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
             EXPECT_EQ(ends[0], STDERR_FILENO);
             ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
             return ends[1];
         },
         false},
        {"a file put there by dup2",
         [&] {
             const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
             ::dup2(fd, STDERR_FILENO);
             ::close(fd);
             return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandardErrorPipe err(false);
        TellEveryCount(err);
        WriteConsoleLine(ConsoleNotice, "program: before");
        ASSERT_EQ(err.drain(), "program: before\n");
        const int saved = ::dup(STDERR_FILENO);
        const int reader = c.put();
        constexpr int kLines = 4;
        for (int i = 0; i < kLines - 1; ++i)
            WriteConsoleLine(ConsoleNotice, ("program: line " + std::to_string(i)).c_str());
        EXPECT_TRUE(TryWriteConsoleLine(ConsoleNotice, "program: signal"));
        EXPECT_TRUE(detail::AwaitConsole());
        const std::string reached = reader >= 0 ? ReadNow(reader) : "";
        if (c.followed) {
            EXPECT_EQ(reached, "program: line 0\nprogram: line 1\nprogram: line 2\nprogram: "
                               "signal\n");
            EXPECT_EQ(detail::UntoldConsoleLines(), 0u);
        } else {
            EXPECT_EQ(reached, "") << "a file the program opened got lines";
            EXPECT_EQ(detail::UntoldConsoleLines(), static_cast<unsigned long long>(kLines));
        }
        if (reader < 0) {
            EXPECT_EQ(::fcntl(STDERR_FILENO, F_GETFL) & O_ACCMODE, O_RDONLY);
            std::error_code error;
            EXPECT_EQ(std::filesystem::read_symlink("/proc/self/fd/2", error), "/dev/null");
            const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            EXPECT_GT(next, STDERR_FILENO);
            ::close(next);
        }
        EXPECT_EQ(err.readNow(), "") << "the standard error that was closed got lines";
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        WriteConsoleLine(ConsoleNotice, "program: back");
        const std::string back = err.drain();
        EXPECT_EQ(back, c.followed ? "program: back\n"
                                   : std::string(program_invocation_short_name) +
                                         ": 4 console lines were cut or left out while the "
                                         "standard error took no lines; the log file has every "
                                         "line of the log.\nprogram: back\n");
        if (reader >= 0)
            ::close(reader);
    }
    ::unlink(path.c_str());
}

// A fork child of a program on the library, forked within the writer's linger after the
// parent's last lines, and forked while the writer waits on a full standard error with lines
// queued. The parent had lost lines it had not told yet. The child starts with no count of its
// parent's, and its own lines reach its own standard error exactly once, none of its parent's
// and no count; the parent's lines and count reach the parent's standard error once.
TEST_F(ConsoleTest, AForkChildStartsWithNoCountAndWritesItsOwnLinesOnce) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer ends a child of a threaded process that starts a thread";
#endif
    for (const bool writerWaits : {false, true}) {
        SCOPED_TRACE(writerWaits ? "the writer waits with lines queued" : "the writer lingers");
        StandardErrorEnds err(false);
        TellEveryCount(err);
        WriteConsoleLine(ConsoleNotice, "program: parent's first");
        // Two lines lost, the count told with the next line.
        const int saved = ::dup(STDERR_FILENO);
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ::dup2(full, STDERR_FILENO);
        ::close(full);
        WriteConsoleLine(ConsoleNotice, "program: parent's lost 1");
        WriteConsoleLine(ConsoleNotice, "program: parent's lost 2");
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        ASSERT_EQ(detail::UntoldConsoleLines(), 2u);
        ASSERT_EQ(err.readNow(), "program: parent's first\n");
        if (writerWaits) {
            err.fill();
            EXPECT_TRUE(TryWriteConsoleLine(ConsoleNotice, "program: parent's in hand"));
            UntilTheWriterWaitsWithALine();
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(TryWriteConsoleLine(
                    ConsoleNotice, ("program: parent's queued " + std::to_string(i)).c_str()));
        }
        int own[2], report[2];
        ASSERT_EQ(::pipe2(own, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const std::string untold = std::to_string(detail::UntoldConsoleLines());
            ::dup2(own[1], STDERR_FILENO);
            for (int i = 0; i < 3; ++i)
                WriteConsoleLine(ConsoleNotice, ("program: child's " + std::to_string(i)).c_str());
            const std::string said =
                untold + " " + std::to_string(detail::UntoldConsoleLines()) + "\n";
            const bool reported = ::write(report[1], said.data(), said.size()) ==
                                  static_cast<ssize_t>(said.size());
            ::_exit(reported ? 0 : 1);
        }
        const ChildsEnd end = AwaitChild(child, own, report);
        ASSERT_TRUE(end.ended);
        EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << end.status;
        EXPECT_EQ(end.said, "0 0\n") << "the child's count at its start, and after its lines";
        EXPECT_EQ(end.stream, "program: child's 0\nprogram: child's 1\nprogram: child's 2\n");
        detail::WriteConsoleLine(ConsoleNotice, "program: parent's last", 0);
        std::string parents = err.drain();
        // The pipe's filler first, where the writer waited.
        parents.erase(0, parents.find_first_not_of('f'));
        EXPECT_EQ(parents, std::string(program_invocation_short_name) +
                               ": 2 console lines were cut or left out while the standard error "
                               "took no lines; the log file has every line of the log.\n" +
                               (writerWaits ? "program: parent's in hand\nprogram: parent's "
                                              "queued 0\nprogram: parent's queued 1\nprogram: "
                                              "parent's queued 2\n"
                                            : "") +
                               "program: parent's last\n");
        EXPECT_EQ(detail::UntoldConsoleLines(), 0u);
    }
}

// The absolute time-out of the futex wait the thread sits in now (a condition variable's wait
// until a deadline), on the clock the wait names; none where it sits in no such wait. Read as the
// system shows the call under way and its argument in the process's memory, and looked at twice
// so that a wait that ended meanwhile is not taken.
std::optional<std::pair<clockid_t, std::chrono::nanoseconds>> TimedWaitsDeadline(pid_t thread) {
    const auto call = [&] {
        std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
        std::string text;
        std::getline(in, text);
        return text;
    };
    const std::string before = call();
    std::istringstream in(before);
    long number = -1;
    std::string args[4];
    if (!(in >> number >> args[0] >> args[1] >> args[2] >> args[3]) || number != SYS_futex)
        return std::nullopt;
    const unsigned long op = std::stoul(args[1], nullptr, 16);
    const unsigned long timeout = std::stoul(args[3], nullptr, 16);
    constexpr unsigned long kCommand = 127, kWaitBitset = 9, kRealtime = 256;
    if ((op & kCommand) != kWaitBitset || timeout == 0)
        return std::nullopt;
    timespec at{};
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    const bool read = ::pread(memory, &at, sizeof at, static_cast<off_t>(timeout)) ==
                      static_cast<ssize_t>(sizeof at);
    ::close(memory);
    if (!read || call() != before)
        return std::nullopt;
    return std::make_pair((op & kRealtime) != 0 ? CLOCK_REALTIME : CLOCK_MONOTONIC,
                          std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec));
}

std::chrono::nanoseconds Now(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The log's end while standard error takes nothing (a full pipe nobody reads) and the queue is
// not full, so that no stall cuts a wait short: every wait of the end for the console (for the
// lines queued, then for their count) ends at one deadline, at most kStandardErrorWait after the
// end began, as the waits the end sits in show it. The log file's note then counts every line
// that did not reach standard error: one left out before, the one in the writer's hand and
// those queued behind it; the note itself is the file's alone.
TEST_F(ConsoleTest, TheLogsEndWaitsForTheConsoleWithinOneBudgetAndCountsTheLinesQueued) {
    fleetlink_test::TempFolder folder;
    const std::string path = folder / "agent.log";
    StandardErrorEnds err(false);
    TellEveryCount(err);
    SetupLogger(path, false, true);
    GetLogStream().information() << "<Test> written" << std::endl;
    err.drain();
    const int saved = ::dup(STDERR_FILENO);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ::dup2(full, STDERR_FILENO);
    ::close(full);
    GetLogStream().information() << "<Test> left out" << std::endl;
    ASSERT_TRUE(detail::AwaitConsole());
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    err.fill();
    GetLogStream().information() << "<Test> in hand" << std::endl;
    UntilTheWriterWaitsWithALine();
    constexpr int kQueued = 5;
    for (int i = 0; i < kQueued; ++i)
        GetLogStream().information() << "<Test> queued " << i << std::endl;
    EXPECT_TRUE(TryWriteConsoleLine(ConsoleNotice, "program: signal"));
    ASSERT_EQ(detail::UntoldConsoleLines(), 1u);
    std::set<std::pair<clockid_t, std::chrono::nanoseconds::rep>> deadlines;
    bool withinBudget = true;
    WatchedCall end([] { ReleaseLogger(); });
    EXPECT_TRUE(hg::testing::TrueBeforeHang([&] {
        if (end.thread != 0) {
            if (const auto deadline = TimedWaitsDeadline(end.thread)) {
                withinBudget = withinBudget &&
                               deadline->second - Now(deadline->first) <= detail::kStandardErrorWait;
                deadlines.emplace(deadline->first, deadline->second.count());
            }
        }
        return end.ended.load();
    }));
    end.finish();
    EXPECT_EQ(deadlines.size(), 1u) << "the end's waits for the console are not one budget";
    EXPECT_TRUE(withinBudget);
    const std::vector<std::string> lines = Lines(fleetlink_test::ReadFile(path));
    ASSERT_FALSE(lines.empty());
    // Left out, in hand, queued, and the signal thread's line.
    EXPECT_NE(lines.back().find("\t<Log> " + std::to_string(1 + 1 + kQueued + 1) +
                                " console lines were cut or left out: the console took no lines."),
              std::string::npos)
        << lines.back();
    std::string out = err.drain();
    out.erase(0, out.find_first_not_of('f'));
    EXPECT_EQ(out.find("<Log>"), std::string::npos) << "the note reached the console";
    // The count of the line left out, then the lines that waited.
    const std::vector<std::string> written = Lines(out);
    ASSERT_EQ(written.size(), static_cast<size_t>(1 + 1 + kQueued + 1)) << out;
    EXPECT_NE(written[0].find(": 1 console line was cut or left out"), std::string::npos);
}

// The stream's pieces, each "<N>" and at most 75 bytes of the text, never end inside an escape
// of the log's rule or a character: an escape or character that would cross the piece's end
// begins the next piece whole, at every offset it may stand at, within the text and at its end;
// a backslash written as "\\" before an "n" is an escape and a letter, not a backslash and a line
// feed's escape.
TEST(ConsoleStream, PiecesNeverCutAnEscapeOrACharacter) {
    const std::string units[] = {"\\\\",    "\\n",      "\\r",          "\\x1B",
                                 "\\u2028", "\xC3\xA9", "\xE4\xBC\x9A", "\xF0\x9F\x98\x80"};
    for (const std::string& unit : units) {
        // The unit begins at each byte from 70 to 75 of the text, and ends it or not.
        for (size_t at = 70; at <= 75; ++at) {
            for (const std::string& tail : {"z" + std::string(100, 'b'), std::string()}) {
                const std::string text = std::string(at, 'a') + unit + tail;
                SCOPED_TRACE(unit + " at " + std::to_string(at) + (tail.empty() ? ", last" : ""));
                const std::vector<std::string> lines = detail::JournalStreamLines(6, text);
                const bool fits = at + unit.size() <= 75;
                ASSERT_EQ(lines.size() >= 2, !(fits && tail.empty()));
                const size_t first = fits ? std::min<size_t>(75, text.size()) : at;
                EXPECT_EQ(lines[0], "<6>" + text.substr(0, first));
                std::string joined;
                for (const std::string& line : lines) {
                    EXPECT_LE(line.size(), 78u);
                    EXPECT_EQ(line.substr(0, 3), "<6>");
                    joined += line.substr(3);
                }
                EXPECT_EQ(joined, text);
            }
        }
    }
    // "\\" ends the piece, the "n" after it begins the next; an escape of the rule's form only
    // counts whole ("\x1" and "\u20" are text).
    const std::string pair = std::string(73, 'a') + "\\\\n" + std::string(10, 'b');
    EXPECT_EQ(detail::JournalStreamLines(3, pair)[0], "<3>" + pair.substr(0, 75));
    const std::string partial = std::string(73, 'a') + "\\x1" + std::string(10, 'z');
    EXPECT_EQ(detail::JournalStreamLines(3, partial)[0], "<3>" + partial.substr(0, 75));
    EXPECT_EQ(detail::JournalStreamLines(7, ""), std::vector<std::string>{"<7>"});
}

// The text the stream's pieces give back: their texts joined, each blank that ends a piece
// written as its escape read as the blank.
std::string JoinedPieces(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) {
        std::string text = line.substr(3);
        for (const auto& [escape, blank] : {std::pair<std::string, char>{"\\x20", ' '},
                                            std::pair<std::string, char>{"\\x09", '\t'}}) {
            if (text.size() >= 4 && text.compare(text.size() - 4, 4, escape) == 0)
                text.replace(text.size() - 4, 4, 1, blank);
        }
        joined += text;
    }
    return joined;
}

// journald drops the blanks that end a line of its stream, so no piece ends in one: where a cut
// would stand after blanks, at every offset about it, it stands before them and they begin the
// next piece (the pieces joined are the text as it is). Only where no cut can avoid it (blanks
// alone up to the room, the text's own end) does a piece end in its last blank written as its
// escape (\x20, \x09), which journald keeps and the log's rule reads back as the blank; the
// escape's room is kept.
TEST(ConsoleStream, NoPieceEndsInABlank) {
    for (const std::string& blanks :
         {std::string(" "), std::string("\t"), std::string("  \t "), std::string(20, ' ')}) {
        for (size_t at = 60; at <= 76; ++at) {
            const std::string text = std::string(at, 'a') + blanks + "z" + std::string(100, 'b');
            SCOPED_TRACE("\"" + api::LogLineText(blanks) + "\" at " + std::to_string(at));
            const std::vector<std::string> lines = detail::JournalStreamLines(5, text);
            std::string joined;
            for (const std::string& line : lines) {
                EXPECT_LE(line.size(), 78u);
                ASSERT_GT(line.size(), 3u);
                EXPECT_FALSE(line.back() == ' ' || line.back() == '\t') << line;
                joined += line.substr(3);
            }
            EXPECT_EQ(joined, text);
        }
    }
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } edges[] = {
        {"ends in blanks \t ", {"<5>ends in blanks \t\\x20"}},
        {"\t", {"<5>\\x09"}},
        {std::string(74, 'a') + " ", {"<5>" + std::string(74, 'a'), "<5>\\x20"}},
        {std::string(71, 'a') + " ", {"<5>" + std::string(71, 'a') + "\\x20"}},
        {"a" + std::string(100, ' ') + "b",
         {"<5>a", "<5>" + std::string(71, ' ') + "\\x20", "<5>" + std::string(28, ' ') + "b"}},
    };
    for (const auto& edge : edges) {
        SCOPED_TRACE(api::LogLineText(edge.text));
        const std::vector<std::string> lines = detail::JournalStreamLines(5, edge.text);
        EXPECT_EQ(lines, edge.lines);
        EXPECT_EQ(JoinedPieces(lines), edge.text);
    }
}

// A program whose standard error is the journal's stream, with whatever stands at the journal's
// native socket path (in a mount namespace of its own, over a fresh /run): `object` makes it.
// The program writes `lines` lines; what it left on the stream comes back, and, from a
// datagram socket at the path, what reached it.
struct NativeRun {
    std::string stream;
    std::vector<std::string> datagrams;
    unsigned long long untold = 0;
    bool standardInputOpen = false;  // after the lines
    int inheritedDescriptors = -1;   // the console's own that a program it ran would keep
    std::string failed;              // why the run could not be made
};

// closeStandardInput: the program runs with descriptor 0 closed, the lowest free number.
NativeRun RunBesideNativePath(const std::function<int()>& object, int lines,
                              bool closeStandardInput = false) {
    NativeRun run;
    int streamPipe[2], report[2];
    if (::pipe2(streamPipe, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        run.failed = "pipe";
        return run;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(streamPipe[0]);
        ::close(report[0]);
        std::string out;
        const auto finish = [&](const std::string& failure) {
            out = failure.empty() ? out : "F" + failure;
            if (::write(report[1], out.data(), out.size()) < 0) {
            }
            ::_exit(0);
        };
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0 ||
            ::mkdir("/run/systemd", 0755) != 0 || ::mkdir("/run/systemd/journal", 0755) != 0)
            finish(std::string("a private /run: ") + std::strerror(errno));
        const int socket = object();
        if (closeStandardInput)
            ::close(STDIN_FILENO);
        ::dup2(streamPipe[1], STDERR_FILENO);
        struct stat st {};
        ::fstat(STDERR_FILENO, &st);
        ::setenv("JOURNAL_STREAM",
                 (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
        detail::DecideConsole();
        const auto open = [] {
            std::set<int> fds;
            for (int fd = 0; fd < 1024; ++fd) {
                if (::fcntl(fd, F_GETFD) >= 0)
                    fds.insert(fd);
            }
            return fds;
        };
        const std::set<int> before = open();
        for (int i = 0; i < lines; ++i) {
            const std::string text = "<Test> line " + std::to_string(i);
            detail::WriteConsoleLine(6, text, 0);
        }
        detail::AwaitConsole();
        // The console's own descriptors (the journal's socket) close on exec.
        int inherited = 0;
        for (const int fd : open()) {
            if (before.count(fd) == 0 && (::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0)
                ++inherited;
        }
        out = "U" + std::to_string(detail::UntoldConsoleLines()) + "\n" + "Z" +
              (::fcntl(STDIN_FILENO, F_GETFD) >= 0 ? "1" : "0") + "\n" + "C" +
              std::to_string(inherited) + "\n";
        char datagram[65536];
        for (ssize_t n;
             socket >= 0 && (n = ::recv(socket, datagram, sizeof datagram, MSG_DONTWAIT)) >= 0;)
            out += "D" + std::to_string(n) + "\n" + std::string(datagram, n);
        finish("");
    }
    const ChildsEnd end = AwaitChild(child, streamPipe, report);
    EXPECT_TRUE(end.ended);
    run.stream = end.stream;
    const std::string& said = end.said;
    if (said.rfind("F", 0) == 0) {
        run.failed = said.substr(1);
        return run;
    }
    std::istringstream in(said);
    for (std::string head; std::getline(in, head);) {
        if (head[0] == 'U') {
            run.untold = std::stoull(head.substr(1));
        } else if (head[0] == 'Z') {
            run.standardInputOpen = head == "Z1";
        } else if (head[0] == 'C') {
            run.inheritedDescriptors = std::stoi(head.substr(1));
        } else {
            std::string datagram(std::stoul(head.substr(1)), '\0');
            in.read(&datagram[0], static_cast<std::streamsize>(datagram.size()));
            run.datagrams.push_back(datagram);
        }
    }
    return run;
}

int BoundSocket(int type) {
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, detail::kJournalSocket);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return fd;
}

// Only a datagram socket at the journal's path is taken for the journal's: a file, a folder, a
// named pipe or a stream socket there, or nothing, sends every line to the stream, none lost.
// A journal's socket that is not read takes lines until its queue is full; the rest go to the
// stream, at once after the first has waited its while, and none is counted lost. What the
// socket took is the native protocol's datagram with the three fields alone.
TEST(ConsoleJournal, OnlyADatagramSocketAtTheJournalsPathTakesTheLines) {
    constexpr int kLines = 40;
    const struct {
        const char* name;
        std::function<int()> object;
        bool datagrams;
    } cases[] = {
        {"nothing", [] { return -1; }, false},
        {"a file",
         [] {
             ::close(::open(detail::kJournalSocket, O_CREAT | O_WRONLY | O_CLOEXEC, 0666));
             return -1;
         },
         false},
        {"a folder", [] { return ::mkdir(detail::kJournalSocket, 0755), -1; }, false},
        {"a named pipe", [] { return ::mkfifo(detail::kJournalSocket, 0666), -1; }, false},
        {"a stream socket",
         [] {
             const int fd = BoundSocket(SOCK_STREAM);
             ::listen(fd, 100);
             return -1;
         },
         false},
        {"a datagram socket nobody reads", [] { return BoundSocket(SOCK_DGRAM); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NativeRun run = RunBesideNativePath(c.object, kLines);
        if (!run.failed.empty())
            GTEST_SKIP() << run.failed;
        EXPECT_EQ(run.untold, 0u);
        EXPECT_EQ(run.inheritedDescriptors, 0) << "a descriptor of the console's own is inherited";
        std::vector<std::string> got;
        for (const std::string& datagram : run.datagrams) {
            // MESSAGE in the binary form, then the two fields, and nothing else.
            ASSERT_GE(datagram.size(), 16u);
            ASSERT_EQ(datagram.substr(0, 8), "MESSAGE\n");
            uint64_t length = 0;
            for (int i = 7; i >= 0; --i)
                length = (length << 8) | static_cast<unsigned char>(datagram[8 + i]);
            ASSERT_LE(16 + length, datagram.size());
            got.push_back(datagram.substr(16, length));
            EXPECT_EQ(datagram.substr(16 + length), "\nPRIORITY=6\nSYSLOG_IDENTIFIER=" +
                                                        std::string(program_invocation_short_name) +
                                                        "\n");
        }
        EXPECT_EQ(!got.empty(), c.datagrams);
        for (const std::string& line : Lines(run.stream)) {
            ASSERT_EQ(line.substr(0, 3), "<6>") << line;
            got.push_back(line.substr(3));
        }
        ASSERT_EQ(got.size(), static_cast<size_t>(kLines)) << run.stream;
        for (int i = 0; i < kLines; ++i)
            EXPECT_EQ(got[i], "<Test> line " + std::to_string(i));
    }
}

// Where a standard descriptor is closed (here 0, the lowest free number), no descriptor of the
// console's own takes its number, neither the journal's socket nor standard error's file opened
// anew: what the program reads or writes there would meet the journal or its own lines.
TEST(ConsoleJournal, NoDescriptorOfTheConsolesTakesAStandardNumber) {
    constexpr int kLines = 5;
    const NativeRun run = RunBesideNativePath([] { return BoundSocket(SOCK_DGRAM); }, kLines, true);
    if (!run.failed.empty())
        GTEST_SKIP() << run.failed;
    EXPECT_FALSE(run.standardInputOpen);
    EXPECT_EQ(run.inheritedDescriptors, 0);
    EXPECT_EQ(run.datagrams.size() + Lines(run.stream).size(), static_cast<size_t>(kLines));
    EXPECT_EQ(run.datagrams.size(), static_cast<size_t>(kLines));
    EXPECT_EQ(run.untold, 0u);
}

}  // namespace
