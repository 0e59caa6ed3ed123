/*
 * Runs the fake server and tinyproxy as child processes and turns what they leave in files into
 * values a test can check. A constructor makes its temporary folder, starts the child with
 * standard error sent to a file there, and returns once the child is ready; the destructor stops
 * the child before it deletes the folder. FakeServer learns its port from the child's first output
 * line, while TinyProxy has to pick one beforehand and try again when the start fails. Later
 * exchanges go through files in that folder: requests() reads the server's record and addRules()
 * puts a rules file in place.
 */
#include <hg/testing/FakeServer.h>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef HG_FAKESERVER_SCRIPT
#error "HG_FAKESERVER_SCRIPT must name fakeserver.py"
#endif
#ifndef HG_FAKESERVER_PYTHON
#define HG_FAKESERVER_PYTHON "python3"
#endif

namespace hg::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Starts argv with its standard output on a pipe (returned in *out) and its standard error
// in errPath; the child gets its own process group so that stopping it stops its children.
pid_t Spawn(const std::vector<std::string>& argv, int* out, const std::filesystem::path& errPath) {
    int fds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the programs this process starts; dup2 leaves the
    // flag off the copy that becomes the child's standard output.
    if (out && pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        if (out)
            dup2(fds[1], STDOUT_FILENO);
        // Truncating means that, when TinyProxy tries several times, the error text holds the last
        // attempt's output alone.
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0)
            dup2(err, STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would
        // run and flush a second time.
        _exit(127);
    }
    if (out) {
        // The parent must drop its own write end, or ReadPort would see no end of file when the
        // child dies early and would wait out its whole time limit.
        close(fds[1]);
        *out = fds[0];
    }
    return pid;
}

// Sends SIGTERM, polls for about two seconds (100 turns of 20 ms), then sends SIGKILL, which a
// process cannot ignore. A pid of -1 marks a child that was not started; it must not reach kill,
// where 0 and negative values address whole groups of processes.
void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A file that cannot be opened gives an empty string, so requests() returns an empty list as long
// as there is no record.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads the child's first line ("PORT <n>") within the time limit.
int ReadPort(int fd, pid_t pid, const std::filesystem::path& errPath) {
    std::string line;
    // One deadline covers the whole line: each poll gets the time that is left, so output arriving
    // in small pieces does not extend the 60 seconds.
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    // A timeout, an early end of file and any other first output all end here. The child is
    // stopped before the throw because the destructor of a FakeServer whose constructor throws
    // does not run.
    if (line.rfind("PORT ", 0) != 0) {
        Stop(pid);
        throw std::runtime_error("fakeserver did not start: " + ReadFile(errPath));
    }
    // Skips the five characters of "PORT " and stops at the line ending: "PORT 40123\n" gives
    // 40123.
    return std::atoi(line.c_str() + 5);
}

// The interpreter found when the project was configured, while it is still there; else
// whatever "python3" names on the path.
std::string Python() {
    const char* configured = HG_FAKESERVER_PYTHON;
    // With the fallback name, access() looks in the working directory, but both branches then give
    // "python3", which execvp searches on the path.
    return access(configured, X_OK) == 0 ? configured : "python3";
}

// Binds to port 0, so the kernel picks an unused loopback port, and reads the number back with
// getsockname. Once the socket is closed another process may take the port, so the caller must be
// ready to try again with a new one.
int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (s >= 0)
            close(s);
        throw std::runtime_error("no free port");
    }
    close(s);
    return ntohs(a.sin_port);
}

// A completed connect shows that something listens on the port; nothing is sent over the
// connection.
bool Accepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (s >= 0)
        close(s);
    return ok;
}

std::string Text(const Poco::JSON::Object::Ptr& o, const std::string& key) {
    return o->has(key) ? o->getValue<std::string>(key) : std::string();
}

}  // namespace

// Names are compared without regard to case, and the first match wins when a header occurs twice.
std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return {};
}

FakeServer::FakeServer(const FakeServerOptions& options) : plain_(options.plain) {
    folder_ = MakeTemporaryFolder("fakeserver-");
    // A fresh "ca" folder goes away with folder_, so another server that shares it must not need
    // it after this one is destroyed.
    caDir_ = options.caDir.empty() ? folder_ / "ca" : options.caDir;
    record_ = folder_ / "record.jsonl";
    nextRules_ = folder_ / "next-rules.json";
    std::vector<std::string> argv = {
        Python(),     HG_FAKESERVER_SCRIPT, "--port",       "0",
        "--ca-dir",   caDir_.string(),      "--record",     record_.string(),
        "--tls-cert", options.tlsCert,      "--next-rules", nextRules_.string()};
    if (!options.script.empty()) {
        // The temporary stream is closed at the end of the statement, so the script is on disk
        // before the child starts.
        std::ofstream(folder_ / "script.json") << options.script;
        argv.insert(argv.end(), {"--script", (folder_ / "script.json").string()});
    }
    if (options.plain)
        argv.push_back("--plain");
    if (options.silent)
        argv.push_back("--silent");
    if (options.deaf)
        argv.push_back("--deaf");
    int out = -1;
    auto errPath = folder_ / "stderr.txt";
    pid_ = Spawn(argv, &out, errPath);
    port_ = ReadPort(out, pid_, errPath);
}

FakeServer::~FakeServer() {
    Stop(pid_);
    // With an error_code, remove_all reports a failure instead of throwing, which in a destructor
    // would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string FakeServer::url(const std::string& path, const std::string& host) const {
    return (plain_ ? "http://" : "https://") + host + ":" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> FakeServer::requests() const {
    std::vector<RecordedRequest> result;
    // The server may be writing a large record while it is read (it takes more than one write):
    // only the records up to the last line ending are whole, the rest is read next time.
    std::string text = ReadFile(record_);
    const std::size_t lastEnd = text.rfind('\n');
    // For "{a}\n{b" the last line ending is at index 3, so four characters stay and "{b" is
    // dropped.
    text.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
    std::istringstream lines(text);
    std::string line;
    Poco::JSON::Parser parser;
    while (std::getline(lines, line)) {
        auto o = parser.parse(line).extract<Poco::JSON::Object::Ptr>();
        RecordedRequest r;
        r.path = Text(o, "path");
        r.body = Text(o, "body");
        r.command = Text(o, "command");
        r.param = Text(o, "param");
        r.type = Text(o, "type");
        r.serial = Text(o, "serial");
        r.product = Text(o, "product");
        r.formError = Text(o, "form_error");
        r.xmlError = Text(o, "xml_error");
        r.tlsResumed = o->has("tls_resumed") && o->getValue<bool>("tls_resumed");
        // getObject returns a null pointer for an absent key, which leaves the list empty.
        if (auto fields = o->getObject("fields")) {
            for (const auto& name : fields->getNames())
                r.keys.push_back(name);
        }
        if (auto headers = o->getObject("headers")) {
            for (const auto& name : headers->getNames())
                r.headers.emplace_back(name, headers->getValue<std::string>(name));
        }
        result.push_back(std::move(r));
    }
    return result;
}

// Writes the rules under another name in the same folder and then renames the file. The rename is
// atomic, so the server finds either no new rules or a complete file, not a half-written one.
void FakeServer::addRules(const std::string& rules) {
    const std::filesystem::path partial = folder_ / "next-rules.partial";
    std::ofstream(partial) << rules;
    std::filesystem::rename(partial, nextRules_);
}

TinyProxy::TinyProxy(const std::string& user, const std::string& password) {
    folder_ = MakeTemporaryFolder("tinyproxy-");
    // pid_ doubles as the success mark: it stays -1 until a child accepts connections, and each
    // further attempt takes a new port and rewrites the configuration.
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
        port_ = FreePort();
        std::ofstream(folder_ / "tinyproxy.conf")
            << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
            << "Allow 127.0.0.1\nLogFile \"" << (folder_ / "tinyproxy.log").string()
            << "\"\nLogLevel Info\nBasicAuth " << user << " " << password << "\n";
        // -d keeps tinyproxy in the foreground, so this pid is the proxy itself and can be waited
        // for and stopped.
        pid_t pid = Spawn({"tinyproxy", "-d", "-c", (folder_ / "tinyproxy.conf").string()}, nullptr,
                          folder_ / "stderr.txt");
        auto deadline = Clock::now() + std::chrono::seconds(10);
        // waitpid returns 0 while the child runs, so a proxy that exits at once, for instance
        // because its port was taken, ends the wait before the 10 seconds are over.
        while (Clock::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0) {
            if (Accepts(port_)) {
                pid_ = pid;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pid_ < 0)
            Stop(pid);
    }
    if (pid_ < 0)
        throw std::runtime_error("tinyproxy did not start: " + ReadFile(folder_ / "stderr.txt"));
}

TinyProxy::~TinyProxy() {
    Stop(pid_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string TinyProxy::log() const {
    return ReadFile(folder_ / "tinyproxy.log");
}

}  // namespace hg::testing
