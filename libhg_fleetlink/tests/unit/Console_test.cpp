// The console's ways out, through real pipes and sockets: standard error as a pipe that is
// read slowly, left non-blocking, or full; a writer interrupted by signals; the journal's
// native socket replaced by whatever may stand at its path, in a mount namespace of the test's.
// No line waits on them without bound, none runs into another or is cut or lost without a
// count, and the stream's pieces never cut an escape.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Poco/Logger.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <fleetlink/ConsoleLines.h>
#include <hg/testing/HangGuard.h>

#include "TestSupport.h"
#include "app/Console.h"
#include "app/Logger.h"

using namespace hg::fleetlink;
using fleetlink_test::Lines;

namespace {

// While alive, standard error is the write end of a pipe of the test's, blocking or left
// non-blocking (as a parent may leave a shared pipe), and JOURNAL_STREAM is unset; both are put
// back after.
class StandardErrorPipe {
public:
    explicit StandardErrorPipe(bool nonBlocking) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        reader_ = fds[0];
        ::fcntl(reader_, F_SETFL, O_NONBLOCK);
        if (nonBlocking)
            ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        if (const char* named = std::getenv("JOURNAL_STREAM"))
            journalStream_ = named;
        ::unsetenv("JOURNAL_STREAM");
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
        detail::DecideConsole();
    }
    ~StandardErrorPipe() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        ::close(reader_);
        if (journalStream_)
            ::setenv("JOURNAL_STREAM", journalStream_->c_str(), 1);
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
    std::string drain() const {
        std::string text;
        char chunk[65536];
        for (ssize_t n; (n = ::read(reader_, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<size_t>(n));
        return text;
    }
    // Fills the pipe to its last byte.
    void fill() const {
        const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
        ::fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK);
        const std::string filler(4096, 'f');
        while (::write(STDERR_FILENO, filler.data(), filler.size()) > 0) {
        }
        ::fcntl(STDERR_FILENO, F_SETFL, flags);
    }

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

// A standard error that takes nothing (a full pipe nobody reads): the thread that must never
// wait (the signal thread) returns at once and its line is left out; a line waits for room a
// while, then is left out; once a wait ran out the next lines do not wait at all; a line of
// which a part went out is ended with a mark as soon as there is room, before any other line.
// Each line cut or left out is counted, and the count is told in the first line that goes out
// again, before it.
TEST_F(ConsoleTest, AFullStandardErrorHoldsNoLineAndLosesNoneWithoutACount) {
    StandardErrorPipe err(false);
    ASSERT_EQ(detail::UntoldConsoleLines(), 0u);
    err.fill();
    auto told = std::async(std::launch::async, [] {
        return TryWriteConsoleLine(ConsoleNotice, "program: never waits");
    });
    const bool returned = hg::testing::ReadyBeforeHang(told);
    std::string filled = err.drain();
    ASSERT_TRUE(returned) << "the thread that must never wait waited on a full pipe";
    EXPECT_TRUE(told.get());
    EXPECT_EQ(filled.find("program: never waits"), std::string::npos);
    EXPECT_EQ(detail::UntoldConsoleLines(), 1u);
    // Room for two pages, then none: the count goes out, then a page of the long line.
    err.fill();
    ASSERT_EQ(err.read(8192).size(), 8192u);
    const std::string longLine = "program: " + std::string(10000, 'l');
    WriteConsoleLine(ConsoleNotice, longLine.c_str());
    WriteConsoleLine(ConsoleNotice, "program: left out");
    EXPECT_EQ(detail::UntoldConsoleLines(), 2u);
    filled = err.drain();

    WriteConsoleLine(ConsoleNotice, "program: after");
    const std::string after = err.drain();
    const std::string program = std::string(program_invocation_short_name) + ": ";
    const std::string count =
        " cut or left out while the standard error took no lines; the log "
        "file has every line of the log.\n";
    const std::string page = program + "1 console line was" + count + longLine.substr(0, 4096);
    ASSERT_GE(filled.size(), page.size());
    EXPECT_EQ(filled.substr(filled.size() - page.size()), page);
    EXPECT_EQ(after, " ...[cut]\n" + program + "2 console lines were" + count + "program: after\n");
    EXPECT_EQ(detail::UntoldConsoleLines(), 0u);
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

// The stream's pieces, each "<N>" and at most 75 bytes of the text, never end inside an escape
// of the log's rule or a character: an escape or character that would cross the piece's end
// begins the next piece whole, at every offset it may stand at; a backslash written as "\\"
// before an "n" is an escape and a letter, not a backslash and a line feed's escape.
TEST(ConsoleStream, PiecesNeverCutAnEscapeOrACharacter) {
    const std::string units[] = {"\\\\",    "\\n",      "\\r",          "\\x1B",
                                 "\\u2028", "\xC3\xA9", "\xE4\xBC\x9A", "\xF0\x9F\x98\x80"};
    for (const std::string& unit : units) {
        // The unit begins at each byte from 70 to 75 of the text.
        for (size_t at = 70; at <= 75; ++at) {
            const std::string text = std::string(at, 'a') + unit + "z" + std::string(100, 'b');
            SCOPED_TRACE(unit + " at " + std::to_string(at));
            const std::vector<std::string> lines = detail::JournalStreamLines(6, text);
            ASSERT_GE(lines.size(), 2u);
            const size_t first = at + unit.size() <= 75 ? 75 : at;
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
    // "\\" ends the piece, the "n" after it begins the next; an escape of the rule's form only
    // counts whole ("\x1" and "\u20" are text).
    const std::string pair = std::string(73, 'a') + "\\\\n" + std::string(10, 'b');
    EXPECT_EQ(detail::JournalStreamLines(3, pair)[0], "<3>" + pair.substr(0, 75));
    const std::string partial = std::string(73, 'a') + "\\x1" + std::string(10, 'z');
    EXPECT_EQ(detail::JournalStreamLines(3, partial)[0], "<3>" + partial.substr(0, 75));
    EXPECT_EQ(detail::JournalStreamLines(7, ""), std::vector<std::string>{"<7>"});
}

// A program whose standard error is the journal's stream, with whatever stands at the journal's
// native socket path (in a mount namespace of its own, over a fresh /run): `object` makes it.
// The program writes `lines` lines; what it left on the stream comes back, and, from a
// datagram socket at the path, what reached it.
struct NativeRun {
    std::string stream;
    std::vector<std::string> datagrams;
    unsigned long long untold = 0;
    std::string failed;  // why the run could not be made
};

NativeRun RunBesideNativePath(const std::function<int()>& object, int lines) {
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
        ::dup2(streamPipe[1], STDERR_FILENO);
        struct stat st {};
        ::fstat(STDERR_FILENO, &st);
        ::setenv("JOURNAL_STREAM",
                 (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
        detail::DecideConsole();
        for (int i = 0; i < lines; ++i) {
            const std::string text = "<Test> line " + std::to_string(i);
            detail::WriteConsoleLine(6, text, 0);
        }
        out = "U" + std::to_string(detail::UntoldConsoleLines()) + "\n";
        char datagram[65536];
        for (ssize_t n;
             socket >= 0 && (n = ::recv(socket, datagram, sizeof datagram, MSG_DONTWAIT)) >= 0;)
            out += "D" + std::to_string(n) + "\n" + std::string(datagram, n);
        finish("");
    }
    ::close(streamPipe[1]);
    ::close(report[1]);
    const auto readAll = [](int fd) {
        std::string text;
        char chunk[65536];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<size_t>(n));
        ::close(fd);
        return text;
    };
    // The child ends after writing its lines; the pipes are read to their ends.
    std::future<std::string> stream = std::async(std::launch::async, readAll, streamPipe[0]);
    const std::string said = readAll(report[0]);
    int status = 0;
    EXPECT_TRUE(hg::testing::EndsBeforeHang(child, &status));
    run.stream = stream.get();
    if (said.rfind("F", 0) == 0) {
        run.failed = said.substr(1);
        return run;
    }
    std::istringstream in(said);
    for (std::string head; std::getline(in, head);) {
        if (head[0] == 'U') {
            run.untold = std::stoull(head.substr(1));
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

}  // namespace
