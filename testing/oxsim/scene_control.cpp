#include "scene_control.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace oxsim {
namespace {

constexpr std::chrono::milliseconds kPoll{5};
constexpr uint64_t kMostStretch = 100000;

uint64_t Number(const std::string& word) {
    size_t used = 0;
    const unsigned long long n = std::stoull(word, &used, 0);
    if (used != word.size())
        throw std::invalid_argument("not a number: " + word);
    return n;
}

std::string Hex(const Bytes& bytes) {
    return hexBytes(bytes);
}

Bytes FromHex(const std::vector<std::string>& words, size_t first) {
    std::string digits;
    for (size_t i = first; i < words.size(); ++i)
        digits += words[i];
    if (digits.size() % 2 != 0)
        throw std::invalid_argument("odd number of hexadecimal digits");
    Bytes bytes;
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the file under another name first, so that a reader never sees it half written.
void WriteWhole(const std::string& path, const std::string& text) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::rename(partial.c_str(), path.c_str());
}

// Control lines that a trigger ("after") left for the watcher thread, with their bus.
struct Deferred {
    std::mutex lock;
    std::deque<std::pair<Bus*, std::string>> lines;
};

Deferred& TheDeferred() {
    static Deferred* deferred = new Deferred;  // never destroyed: the watcher may run at exit
    return *deferred;
}

std::vector<std::string> SplitCommands(const std::string& line) {
    std::vector<std::string> commands;
    std::istringstream in(line);
    for (std::string command; std::getline(in, command, ';');) {
        if (command.find_first_not_of(" \t") != std::string::npos)
            commands.push_back(command);
    }
    return commands;
}

// The usbsim devices of a monitor as it is plugged now.
std::vector<int> PluggedDevices(const Monitor& monitor) {
    std::vector<int> ids;
    for (size_t d = 0; d < monitor.devices(); ++d)
        if (monitor.deviceId(d) >= 0)
            ids.push_back(monitor.deviceId(d));
    return ids;
}

// The program's next control transfer on each of the devices takes the given time longer, with
// the bus free meanwhile; `during`, when given, runs once, as the first of them starts to wait.
void SlowNextTransfer(const std::vector<int>& devices, uint64_t milliseconds,
                      std::function<void()> during = nullptr) {
    usbsim::Fault fault;
    fault.kind = usbsim::FaultKind::Delay;
    fault.value = static_cast<int>(milliseconds);
    if (during) {
        auto once = std::make_shared<std::once_flag>();
        fault.during = [once, during] { std::call_once(*once, during); };
    }
    for (int device : devices)
        usbsim::injectFault(device, fault);
}

// Arms a trigger: once the n-th host write of the item (counted from now) has landed, the
// line's "slow" commands apply at once, in the writing thread. Its other commands run as the
// transfer that the last "slow" slows starts to wait (the bus is free then), or, without a
// "slow", on the watcher thread within a few milliseconds: the transfer in progress holds the
// bus, which a plug or unplug needs.
void ArmTrigger(Bus& bus, Monitor& monitor, ItemCode code, uint64_t nth, const std::string& line) {
    const std::vector<std::string> commands = SplitCommands(line);
    if (nth == 0 || commands.empty())
        throw std::invalid_argument("after needs a count from 1 and a command");
    // What a "slow" will slow is found now: the transfer that fires the trigger holds the bus.
    struct Step {
        std::string command;
        bool slow = false;
        std::vector<int> slowed;  // the devices a "slow" slows
        uint64_t milliseconds = 0;
    };
    std::vector<Step> steps;
    for (const std::string& command : commands) {
        std::istringstream in(command);
        std::string verb, serial, value;
        in >> verb >> serial >> value;
        Step step{command, verb == "slow", {}, 0};
        if (step.slow) {
            const Monitor* slowed = bus.find(serial);
            if (slowed == nullptr)
                throw std::invalid_argument("no monitor " + serial);
            step.slowed = PluggedDevices(*slowed);
            step.milliseconds = Number(value);
        }
        steps.push_back(std::move(step));
    }
    std::vector<std::string> changes;
    size_t lastSlow = steps.size();
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].slow)
            lastSlow = i;
        else
            changes.push_back(steps[i].command);
    }
    auto writes = std::make_shared<uint64_t>(0);
    monitor.afterSet(code, [&bus, &monitor, code, nth, steps, changes, lastSlow, writes] {
        if (++*writes != nth)
            return;
        monitor.afterSet(code, nullptr);
        const std::function<void()> change = [&bus, changes] {
            for (const std::string& command : changes) {
                const std::string answer = runControlCommand(bus, command);
                if (answer.rfind("error", 0) == 0)
                    std::fprintf(stderr, "oxsim trigger: %s: %s\n", command.c_str(),
                                 answer.c_str());
            }
        };
        for (size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].slow)
                SlowNextTransfer(steps[i].slowed, steps[i].milliseconds,
                                 i == lastSlow && !changes.empty() ? change
                                                                   : std::function<void()>());
        }
        if (lastSlow == steps.size()) {
            Deferred& deferred = TheDeferred();
            std::lock_guard<std::mutex> hold(deferred.lock);
            for (const std::string& command : changes)
                deferred.lines.emplace_back(&bus, command);
        }
    });
}

// The signals a test may send the program, by the names kill knows them by.
int SignalNumber(const std::string& name) {
    static const std::pair<const char*, int> kSignals[] = {
        {"HUP", SIGHUP}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2}, {"TERM", SIGTERM}, {"INT", SIGINT}};
    for (const auto& [known, number] : kSignals) {
        if (name == known)
            return number;
    }
    throw std::invalid_argument("no signal " + name);
}

// Stretches the program's waits that a stop ends; set where a preloaded library can.
std::mutex stretcherLock;
std::function<void(uint64_t)>& Stretcher() {
    static auto* stretcher = new std::function<void(uint64_t)>;  // the watcher may run at exit
    return *stretcher;
}

// Runs the lines that triggers left, in order.
void RunDeferred() {
    Deferred& deferred = TheDeferred();
    for (;;) {
        std::pair<Bus*, std::string> next;
        {
            std::lock_guard<std::mutex> hold(deferred.lock);
            if (deferred.lines.empty())
                return;
            next = std::move(deferred.lines.front());
            deferred.lines.pop_front();
        }
        const std::string answer = runControlCommand(*next.first, next.second);
        if (answer.rfind("error", 0) == 0)
            std::fprintf(stderr, "oxsim trigger: %s: %s\n", next.second.c_str(), answer.c_str());
    }
}

}  // namespace

void setWaitStretcher(std::function<void(uint64_t)> stretch) {
    std::lock_guard<std::mutex> hold(stretcherLock);
    Stretcher() = std::move(stretch);
}

std::string runControlCommand(Bus& bus, const std::string& line) {
    // Several commands on one line, separated by ";": run in order, one answer for the line
    // (the first error, else the last answer).
    if (line.find(';') != std::string::npos && line.compare(0, 6, "after ") != 0) {
        std::string answer = "error empty command";
        for (const std::string& command : SplitCommands(line)) {
            answer = runControlCommand(bus, command);
            if (answer.rfind("error", 0) == 0)
                break;
        }
        return answer;
    }
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    if (words.empty())
        return "error empty command";
    try {
        const std::string& verb = words[0];
        const auto need = [&](size_t count) {
            if (words.size() < count)
                throw std::invalid_argument(verb + " needs " + std::to_string(count - 1) +
                                            " arguments");
        };
        need(2);
        if (verb == "pause") {
            std::this_thread::sleep_for(std::chrono::milliseconds(Number(words[1])));
            return "ok";
        }
        if (verb == "stretch-waits") {
            const uint64_t factor = Number(words[1]);
            if (factor < 1 || factor > kMostStretch)
                throw std::invalid_argument("the factor is a whole number from 1 to " +
                                            std::to_string(kMostStretch));
            std::lock_guard<std::mutex> hold(stretcherLock);
            if (!Stretcher())
                return "error no waits to stretch here";
            Stretcher()(factor);
            return "ok";
        }
        if (verb == "signal") {
            ::kill(::getpid(), SignalNumber(words[1]));
            return "ok";
        }
        Monitor* monitor = bus.find(words[1]);
        if (monitor == nullptr)
            return "error no monitor " + words[1];
        if (verb == "unplug") {
            monitor->unplug();
            return "ok";
        }
        if (verb == "plug") {
            monitor->plug();
            return "ok";
        }
        if (verb == "slow") {
            need(3);
            SlowNextTransfer(PluggedDevices(*monitor), Number(words[2]));
            return "ok";
        }
        if (verb == "clear") {
            monitor->clearTranscript();
            return "ok";
        }
        if (verb == "writes")
            return std::to_string(monitor->writes());
        if (verb == "uninject") {
            monitor->clearInjections();
            return "ok";
        }
        need(3);
        if (verb == "file") {
            need(4);
            if (words.size() == 4)
                return Hex(monitor->fileRecord(words[2], Number(words[3])));
            monitor->setFileRecord(words[2], Number(words[3]), FromHex(words, 4));
            return "ok";
        }
        if (verb == "cut") {
            need(6);
            Cut cut;
            cut.file = words[2];
            cut.record = Number(words[3]);
            cut.page = Number(words[4]);
            if (words[5] == "kill") {
                cut.action = Cut::Action::Kill;
                const char* state = std::getenv("HG_OXSIM_STATE");
                cut.stateFile = state == nullptr ? "" : state;
            } else if (words[5] != "unplug") {
                throw std::invalid_argument("a cut unplugs or kills: " + words[5]);
            }
            if (words.size() > 6)
                cut.nth = static_cast<int>(Number(words[6]));
            monitor->cutAt(cut);
            return "ok";
        }
        const ItemCode code = static_cast<ItemCode>(Number(words[2]));
        if (verb == "after") {
            need(5);
            std::string rest;
            for (size_t i = 4; i < words.size(); ++i)
                rest += (rest.empty() ? "" : " ") + words[i];
            ArmTrigger(bus, *monitor, code, Number(words[3]), rest);
            return "ok";
        }
        if (verb == "inject") {
            need(5);
            Injection injection;
            injection.code = code;
            const std::optional<Outcome> outcome = outcomeFromName(words[3]);
            if (!outcome)
                throw std::invalid_argument("no outcome " + words[3]);
            injection.outcome = *outcome;
            injection.times = words[4] == "-1" ? -1 : static_cast<int>(Number(words[4]));
            const std::string direction = words.size() > 5 ? words[5] : "both";
            if (direction != "set" && direction != "get" && direction != "both")
                throw std::invalid_argument("a direction is set, get or both: " + direction);
            injection.direction = direction == "set"   ? Direction::Set
                                  : direction == "get" ? Direction::Get
                                                       : Direction::Both;
            monitor->inject(injection);
            return "ok";
        }
        if (verb == "get")
            return Hex(monitor->bytes(code));
        if (verb == "sets")
            return std::to_string(monitor->sets(code));
        if (verb == "gets")
            return std::to_string(monitor->gets(code));
        need(4);
        if (verb == "value") {
            monitor->setValue(code, Number(words[3]));
            return "ok";
        }
        if (verb == "set") {
            monitor->setBytes(code, FromHex(words, 3));
            return "ok";
        }
        if (verb == "slot")
            return Hex(monitor->slot(code, static_cast<int>(Number(words[3]))));
        return "error unknown command " + verb;
    } catch (const std::exception& e) {
        return std::string("error ") + e.what();
    }
}

void loadStateFile(Bus& bus, const std::string& file) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        const std::string answer = runControlCommand(bus, line);
        if (answer.rfind("error", 0) == 0)
            std::fprintf(stderr, "oxsim state %s: %s: %s\n", file.c_str(), line.substr(0, 40).c_str(),
                         answer.c_str());
    }
}

namespace {

// The watching thread, stopped and joined at exit before the scene goes.
struct Watcher {
    std::atomic<bool> stop{false};
    std::thread thread;
};

Watcher& TheWatcher() {
    static Watcher* watcher = new Watcher;  // never destroyed: it may be stopped at exit
    return *watcher;
}

}  // namespace

void watchControlFile(Bus& bus, const std::string& file) {
    // A watcher already running is stopped first; the new one starts with its stop flag down,
    // so that watching can begin again after a stop.
    stopWatchingControlFile();
    Watcher& watcher = TheWatcher();
    watcher.stop = false;
    // The watcher takes no signal of the program's: it is made with every signal blocked (a
    // thread inherits the mask), so that a stop signal reaches the program's own threads.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    watcher.thread = std::thread([&bus, file, &watcher] {
        while (!watcher.stop) {
            std::this_thread::sleep_for(kPoll);
            for (size_t i = 0; i < bus.size(); ++i)
                bus.monitor(i).finishCut();
            RunDeferred();
            std::ifstream probe(file);
            if (!probe)
                continue;
            probe.close();
            const std::string request = ReadWhole(file);
            std::remove(file.c_str());
            std::istringstream lines(request);
            std::string answers;
            for (std::string line; std::getline(lines, line);) {
                if (line.find_first_not_of(" \t\r") == std::string::npos)
                    continue;
                answers += runControlCommand(bus, line) + "\n";
            }
            WriteWhole(file + ".out", answers);
        }
    });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void stopWatchingControlFile() {
    Watcher& watcher = TheWatcher();
    watcher.stop = true;
    if (watcher.thread.joinable())
        watcher.thread.join();
}

}  // namespace oxsim
