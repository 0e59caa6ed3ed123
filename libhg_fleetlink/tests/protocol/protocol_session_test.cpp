// The polling tasks' transport against the stand-in management server over real TLS: what the
// server decodes from each request, how replies come back, certificate checks, the proxy,
// time-outs and aborts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <hg/testing/FakeServer.h>
#include <hg/testing/HangGuard.h>

#include "../unit/TestSupport.h"
#include "ProtocolSupport.h"
#include "api/ClientReportRequest.h"
#include "api/HttpTransport.h"
#include "api/RegisterPCRequest.h"
#include "api/ResponseBase.h"
#include "task/TaskBase.h"

using namespace hg::fleetlink;
using hg::testing::FakeServer;
using hg::testing::FakeServerOptions;
using protocol_test::Outline;
using protocol_test::TextAt;

namespace {

class Exchange : public task::TaskBase {
public:
    Exchange() : TaskBase("ExchangeTest") {}
    bool runTask() override { return true; }
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        protocol_test::ResetSettings();
        config::Connection::Inst()->ConnectionCode = std::string("CONN-1");
        config::Config::Inst()->PCCode = std::string("PC-9");
    }
    void TearDown() override { protocol_test::ResetSettings(); }

    // Trusts the server's authority.
    static void Trust(const FakeServer& server) {
        config::DetailConfig::Inst()->CertificateFile = server.caFile();
    }

    static std::string Send(const std::string& url, api::RequestBase& request) {
        return Exchange().runClientSession(Poco::URI(url), &request);
    }

    // The error lines the log got since it was `before` bytes long.
    std::vector<std::string> errorsSince(size_t before) const {
        std::vector<std::string> errors;
        for (const std::string& line : fleetlink_test::Lines(log_.text().substr(before))) {
            if (line.find("\t[Error]\t") != std::string::npos)
                errors.push_back(line);
        }
        return errors;
    }

    fleetlink_test::LogCapture log_{"debug"};
};

TEST_F(SessionTest, TheServerDecodesEachRequestAndItsReplyIsParsed) {
    FakeServerOptions options;
    options.script = R"({"rules": [
        {"command": "ClientReport", "type": "CommandSetB", "serial": "12345678",
         "reply_type": "CommandSetB", "polling_interval": 60,
         "commands": [{"Command": 6, "RemoteIDCode": "post"}, {"Command": 1, "RemoteIDCode": "cancel"},
                      {"Command": 2, "RemoteIDCode": "asset",
                       "AssetInfo": "<AssetInfo><Asset1>desk &amp; chair</Asset1></AssetInfo>"}]}]})";
    FakeServer server(options);
    Trust(server);
    const std::string url = server.url("/agent/report.aspx?site=4", "localhost");

    api::RegisterPCRequest registration;
    api::RegisterPCResponse registered;
    EXPECT_TRUE(registered.parseXMLString(Send(url, registration)));
    EXPECT_EQ(registered.result.value, 0u);
    EXPECT_EQ(registered.pcCode.value, "PC-0001");

    api::ClientReportRequest report(api::ClientReportRequest::CommandSetB, "12345678", "ZA120");
    auto result = std::make_unique<data::RemoteCommand::Request>();
    result->commandType = 2u;
    result->addInformation("HGNetError", 70100u);
    report.monitor.remoteCommand.results.push_back(std::move(result));
    api::ClientReportResponse reply;
    EXPECT_TRUE(reply.parseXMLString(Send(url, report)));
    EXPECT_EQ(reply.type.value, 2u);
    EXPECT_EQ(reply.pcInfo.pollingInterval.value, 60u);
    ASSERT_EQ(reply.remoteCommand.commands.size(), 3u);
    EXPECT_EQ(reply.remoteCommand.commands[0]->remoteIDCode.value, "asset");
    EXPECT_EQ(reply.remoteCommand.commands[0]->assetInfo.value.asset1.value, "desk & chair");
    EXPECT_EQ(reply.remoteCommand.commands[1]->remoteIDCode.value, "cancel");
    EXPECT_EQ(reply.remoteCommand.commands[2]->remoteIDCode.value, "post");
    EXPECT_EQ(reply.remoteCommand.commands[2]->serial.value, "12345678");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        // parse_qs in strict mode found exactly the two fields, and Param is well-formed XML.
        EXPECT_EQ(r.keys, (std::vector<std::string>{"Command", "Param"}));
        EXPECT_EQ(r.formError, "");
        EXPECT_EQ(r.xmlError, "");
        EXPECT_EQ(r.path, "/agent/report.aspx?site=4");
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
        EXPECT_EQ(r.header("Accept-Encoding"), "");
        EXPECT_EQ(TextAt(r.param, "Updated").size(), 19u);
    }
    EXPECT_EQ(requests[0].command, "RegisterPC");
    EXPECT_EQ(Outline(requests[0].param),
              "Report[Version=1](PCInfo(Name,OSName,OSVersion,CPUArchitecture,ConnectionCode,"
              "IPAddress,MACAddress,TimezoneOffset,Language,ClientSoftware,ClientVersion,"
              "FleetlinkVersion),Updated[TimezoneOffset=330])");
    EXPECT_EQ(TextAt(requests[0].param, "PCInfo/TimezoneOffset"), "330");
    EXPECT_EQ(requests[1].command, "ClientReport");
    EXPECT_EQ(requests[1].type, "CommandSetB");
    EXPECT_EQ(requests[1].serial, "12345678");
    EXPECT_EQ(requests[1].product, "ZA120");
    EXPECT_EQ(TextAt(requests[1].param, "Monitor/RemoteCommand/Record/Information"), "70100");
    EXPECT_NE(Outline(requests[1].param)
                  .find("RemoteCommand(Record(Command,ClientSendDate[TimezoneOffset=330],"
                        "CompletionDate[TimezoneOffset=330],CommandResult,"
                        "Information[Type=HGNetError]))"),
              std::string::npos)
        << Outline(requests[1].param);
    // The codes travel to the server but never into the log.
    EXPECT_EQ(TextAt(requests[1].param, "PCInfo/PCCode"), "PC-9");
    EXPECT_EQ(log_.text().find("PC-0001"), std::string::npos);
    EXPECT_EQ(log_.text().find("PC-9"), std::string::npos);
}

TEST_F(SessionTest, RepliesComeBackDecoded) {
    FakeServerOptions options;
    options.script = R"({"rules": [
        {"times": 1, "body": "x%3D1+y%26"},
        {"times": 1, "status": 500, "body": "<Report>failure</Report>"},
        {"times": 1, "body": ""},
        {"times": 1, "body": "100% sure"},
        {"times": 1, "body": "<html><title>Portal</title>100% free</html>"},
        {"times": 1, "body": "a", "repeat": 16777217}]})";
    FakeServer server(options);
    Trust(server);
    api::RegisterPCRequest request;
    EXPECT_EQ(Send(server.url(), request), "x=1+y&");
    // Not a success: nothing of it comes back.
    EXPECT_THROW(Send(server.url(), request), task::LoggedFailure);
    EXPECT_TRUE(log_.has(
        "Error", "<ClientSession> HTTP response status is 500. Server " + server.url() + "."));
    EXPECT_EQ(Send(server.url(), request), "");
    EXPECT_THROW(Send(server.url(), request), Poco::Exception);  // a stray "%"
    // A page's "%" is its own: the page is named.
    EXPECT_THROW(Send(server.url(), request), Poco::Exception);
    EXPECT_TRUE(log_.has("Error",
                         "<ClientSession> The reply is not an answer of the management "
                         "server's protocol but an HTML page titled \"Portal\". Server " +
                             server.url() + "."));
    EXPECT_THROW(Send(server.url(), request), Poco::Exception);  // longer than any reply may be
    EXPECT_TRUE(
        log_.has("Error", "<ClientSession> The reply is too long. Server " + server.url() + "."));
}

// Only an answer with a 2xx status is taken. Any other fails the exchange, however well its
// body reads as an answer (a PC code here): one error line names the status and the server and
// says what the body holds (the server's message, or what it is when it is not an answer of
// the protocol), and nothing of the body comes back. An HTML page with a "%" of its own is
// named as well.
TEST_F(SessionTest, OnlyAnAnswerWithASuccessStatusIsTaken) {
    // As JSON text: its line breaks written as \n.
    const char kPage[] =
        "<!DOCTYPE html>\\n<html><head><title>404\\n  Not Found</title></head>"
        "<body><p>Gone for 100% of requests.</p></body></html>";
    const struct {
        int status;
        std::string rule;    // the answer's keys besides the status
        std::string reason;  // the end of the error line; "taken" when the answer is taken
    } cases[] = {
        {200, R"("pc_code": "PC-7")", "taken"},
        {299, R"("pc_code": "PC-7")", "taken"},
        {300, R"("pc_code": "PC-7")", ""},
        {404, std::string(R"("body": ")") + kPage + R"(", "content_type": "text/html")",
         " The reply is not an answer of the management server's protocol but an HTML page "
         "titled \"404 Not Found\"."},
        {404, R"("body": "<html><body>no title</body></html>")",
         " The reply is not an answer of the management server's protocol but an HTML page."},
        {500, R"("pc_code": "PC-7", "message": "Down\nfor maintenance")",
         " The server's message: \"Down\\nfor maintenance\"."},
        {503, R"("body": "Service Unavailable")",
         " The reply is not an answer of the management server's protocol but a text that is "
         "not XML (\"Service Unavailable\")."},
        {503, R"("body": "<Report><Unclosed>")",
         " The reply is not an answer of the management server's protocol: it is not XML."},
    };
    std::string script = R"({"rules": [)";
    for (const auto& c : cases)
        script += std::string(&c == cases ? "" : ", ") + R"({"times": 1, "status": )" +
                  std::to_string(c.status) + ", " + c.rule + "}";
    FakeServerOptions options;
    options.script = script + "]}";
    FakeServer server(options);
    Trust(server);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.rule);
        const size_t before = log_.text().size();
        api::RegisterPCRequest request;
        std::string reply;
        if (c.reason == "taken") {
            reply = Send(server.url(), request);
            api::RegisterPCResponse response;
            EXPECT_TRUE(response.parseXMLString(reply));
            EXPECT_EQ(response.pcCode.value, "PC-7");
        } else {
            EXPECT_THROW(reply = Send(server.url(), request), task::LoggedFailure);
            EXPECT_EQ(reply, "");
        }
        const std::vector<std::string> errors = errorsSince(before);
        if (c.reason == "taken") {
            EXPECT_EQ(errors, std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(errors.size(), 1u) << log_.text().substr(before);
        const std::string line = "\t<ClientSession> HTTP response status is " +
                                 std::to_string(c.status) + ". Server " + server.url() + "." +
                                 c.reason;
        EXPECT_EQ(errors[0].substr(errors[0].size() - std::min(errors[0].size(), line.size())),
                  line);
    }
    EXPECT_EQ(server.requests().size(), std::size(cases));
}

// A CertificateFile that cannot be used fails the exchange before anything is sent, with one
// error line that names the file and the cause once.
TEST_F(SessionTest, AnUnusableCertificateFileIsNamedWithItsCause) {
    FakeServer server;
    fleetlink_test::TempFolder folder;
    const std::string text = folder / "text.pem";
    fleetlink_test::WriteFile(text, "-----BEGIN NOTHING-----\nnot a certificate\n");
    const struct {
        std::string file;
        const char* cause;
    } cases[] = {{folder / "missing.pem", "not found"}, {text, "not a certificate"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        config::DetailConfig::Inst()->CertificateFile = c.file;
        const size_t before = log_.text().size();
        api::RegisterPCRequest request;
        EXPECT_THROW(Send(server.url(), request), Poco::Exception);
        const std::vector<std::string> errors = errorsSince(before);
        ASSERT_EQ(errors.size(), 1u) << log_.text().substr(before);
        EXPECT_NE(errors[0].find("\t<ClientSession> The CertificateFile " + c.file +
                                 " cannot be used: " + c.cause + ". Server " + server.url() + "."),
                  std::string::npos)
            << errors[0];
        EXPECT_EQ(errors[0].find(c.cause), errors[0].rfind(c.cause)) << errors[0];
    }
    EXPECT_TRUE(server.requests().empty());
}

// A CertificateFile that the agent's user may not read is refused as such: checked by another
// user (nobody) where the test runs as root, else by the test's own user.
TEST(CertificateFile, OneThatMayNotBeReadIsRefusedAsSuch) {
    fleetlink_test::TempFolder folder;
    const std::string file = folder / "ca.pem";
    fleetlink_test::WriteFile(file, "-----BEGIN CERTIFICATE-----\n");
    ::chmod(file.c_str(), 0);
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        std::string message = "accepted";
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            message = "cannot become nobody";
        else {
            try {
                api::SharedClientContext(true, file);
            } catch (const Poco::Exception& e) {
                message = e.message();
            }
        }
        const ssize_t written = ::write(answer[1], message.data(), message.size());
        ::_exit(written == static_cast<ssize_t>(message.size()) ? 0 : 1);
    }
    ::close(answer[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<size_t>(n));
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(message, "The CertificateFile " + file + " cannot be used: permission denied.");
}

// The CA file names the authorities the agent trusts for its server, so it is used only when
// nobody but root and the agent's user could have written what it leads to: a link is
// followed (as /etc/ssl/certs holds them) and its target judged. Anything else fails the
// exchange before anything is sent, with one error line that names the file, its owner, its
// mode and the command that mends the file the link leads to; that command, run as the line
// gives it (by root, without sudo), lets the next exchange use the file.
TEST_F(SessionTest, ACertificateFileOthersCouldWriteIsRefused) {
    FakeServer server;
    fleetlink_test::TempFolder folder;
    const std::string pem = fleetlink_test::ReadFile(server.caFile());
    const uid_t me = ::geteuid();
    const std::string mine = std::to_string(me);
    // @: the file the CertificateFile leads to.
    const struct {
        const char* name;
        mode_t mode;
        uid_t owner;
        bool linked;        // named through a symbolic link beside it
        std::string cause;  // "" when the file is used
        std::string mend;
    } cases[] = {
        {"0644", 0644, me, false, "", ""},
        {"0600 through a link", 0600, me, true, "", ""},
        {"group may write", 0664, me, false,
         "group or others may write it (owner " + mine + ", mode 0664)", "sudo chmod go-w '@'"},
        {"others may write, through a link", 0646, me, true,
         "group or others may write it (owner " + mine + ", mode 0646)", "sudo chmod go-w '@'"},
        {"another user's", 0644, 65534, false, "it belongs to user 65534 (mode 0644)",
         "sudo chown root: '@'"},
        {"another user's, others may write", 0666, 65534, false,
         "it belongs to user 65534 (mode 0666)", "sudo chown root: '@' && sudo chmod go-w '@'"},
    };
    size_t leftOut = 0, index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != me && me != 0) {
            ++leftOut;
            continue;
        }
        const std::string file = folder / ("ca" + std::to_string(index++) + ".pem");
        fleetlink_test::WriteFile(file, pem);
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        std::string named = file;
        if (c.linked) {
            named = file + ".link";
            ASSERT_EQ(::symlink(file.c_str(), named.c_str()), 0);
        }
        config::DetailConfig::Inst()->CertificateFile = named;
        const size_t before = log_.text().size(), sent = server.requests().size();
        api::RegisterPCRequest request;
        if (c.cause.empty()) {
            EXPECT_NE(Send(server.url(), request), "");
            EXPECT_EQ(server.requests().size(), sent + 1);
            continue;
        }
        EXPECT_THROW(Send(server.url(), request), Poco::Exception);
        EXPECT_EQ(server.requests().size(), sent);
        const std::vector<std::string> lines = errorsSince(before);
        ASSERT_EQ(lines.size(), 1u) << log_.text().substr(before);
        std::string mend = c.mend;
        for (size_t at; (at = mend.find('@')) != std::string::npos;)
            mend.replace(at, 1, file);
        EXPECT_NE(lines[0].find("[Error]\t<ClientSession> The CertificateFile " + named +
                                " cannot be used: " + c.cause +
                                "; the agent trusts only authorities in a file of root or of its "
                                "own user that group and others cannot write; to mend: check "
                                "what it holds, then: " +
                                mend + ". Server " + server.url() + "."),
                  std::string::npos)
            << lines[0];
        if (me != 0)
            continue;  // the command gives the file to root
        std::string command = mend;
        for (size_t at; (at = command.find("sudo ")) != std::string::npos;)
            command.erase(at, 5);
        int status = -1;
        fleetlink_test::Output(command, &status);
        EXPECT_EQ(status, 0) << command;
        EXPECT_NE(Send(server.url(), request), "") << log_.text().substr(before);
        EXPECT_EQ(server.requests().size(), sent + 1);
    }
    if (leftOut > 0)
        GTEST_SKIP() << leftOut << " cases of another user's file need root to make them";
}

// A folder of hashed certificates as "openssl rehash" makes one: the authority's certificate as
// fleet-ca.pem (0644) in a folder of mode 0755, and the hashed name that openssl gives it, a
// link to that file.
struct HashedFolder {
    std::string folder, file, hashed;
};

HashedFolder MakeHashedFolder(const std::string& folder, const std::string& pem) {
    HashedFolder made{folder, folder + "/fleet-ca.pem", ""};
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    fleetlink_test::WriteFile(made.file, pem);
    ::chmod(made.file.c_str(), 0644);
    fleetlink_test::Output("openssl rehash '" + folder + "' 2>&1");
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 10 && name.compare(8, 2, ".0") == 0)
            made.hashed = entry.path().string();
    }
    return made;
}

// A folder of hashed certificates as the CertificateFile: each hashed file, and what its link
// leads to, is judged as a CertificateFile is (its owner and mode, the folders above it from
// "/"), and only the bytes read and judged are trusted. Anything at fault refuses the whole
// folder before anything is sent, with one line that names the file at fault. The folder
// itself may not be written by others, sticky or not (a sticky folder keeps others from
// replacing a file, not from adding one). The folder above a CertificateFile is judged from
// "/" too.
TEST_F(SessionTest, ACertificateFolderIsTrustedOnlyWhenEveryHashedFileIs) {
    FakeServer server;
    fleetlink_test::TempFolder base;
    const std::string pem = fleetlink_test::ReadFile(server.caFile());
    const uid_t me = ::geteuid();
    const std::string rule =
        "; the agent trusts only authorities in files of root or of its own user that group and "
        "others cannot write, in folders nobody else can change; to mend: check what it holds, "
        "then: ";
    // A file of the authority's certificate elsewhere, in a folder of the given mode.
    const auto elsewhere = [&](const std::string& name, mode_t folderMode, mode_t mode) {
        const std::string folder = base / name;
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), folderMode);
        const std::string file = folder + "/ca.pem";
        fleetlink_test::WriteFile(file, pem);
        ::chmod(file.c_str(), mode);
        return file;
    };
    const auto relink = [](const HashedFolder& f, const std::string& to) {
        std::filesystem::remove(f.hashed);
        std::filesystem::create_symlink(to, f.hashed);
    };
    // @F the folder, @H its hashed name, @T the file it leads to, @U this user, @B the base.
    const struct Case {
        const char* name;
        bool otherUser;  // the case needs a file of another user, which only root can make
        std::function<void(const HashedFolder&)> change;
        std::string cause;         // "" when the folder is used
        std::string named = "@F";  // the CertificateFile
    } cases[] = {
        {"as openssl rehash made it", false, [](const HashedFolder&) {}, ""},
        {"the folder 0775", false, [](const HashedFolder& f) { ::chmod(f.folder.c_str(), 0775); },
         "the folder @F could be changed by other users (owner @U, mode 0775), who could add an "
         "authority of their own" +
             rule + "sudo chmod go-w '@F'"},
        {"the folder 01777", false, [](const HashedFolder& f) { ::chmod(f.folder.c_str(), 01777); },
         "the folder @F could be changed by other users (owner @U, mode 1777), who could add an "
         "authority of their own" +
             rule + "sudo chmod go-w '@F'"},
        {"its certificate 0664", false,
         [](const HashedFolder& f) { ::chmod(f.file.c_str(), 0664); },
         "its file @H (a link to @T): group or others may write it (owner @U, mode 0664)" + rule +
             "sudo chmod go-w '@T'"},
        {"its certificate another user's", true,
         [](const HashedFolder& f) { ::chown(f.file.c_str(), 65534, 65534); },
         "its file @H (a link to @T): it belongs to user 65534 (mode 0644)" + rule +
             "sudo chown root: '@T'"},
        {"the hashed name a file of another user", true,
         [](const HashedFolder& f) {
             std::filesystem::remove(f.hashed);
             std::filesystem::copy_file(f.file, f.hashed);
             ::chown(f.hashed.c_str(), 65534, 65534);
         },
         "its file @H: it belongs to user 65534 (mode 0644)" + rule + "sudo chown root: '@H'"},
        {"the hashed name a link of another user", true,
         [](const HashedFolder& f) { ::lchown(f.hashed.c_str(), 65534, 65534); },
         "its file @H: it is a symbolic link of user 65534, who could point it anywhere; to "
         "mend: check where it leads, then: sudo rm '@H'"},
        {"the hashed name a named pipe", false,
         [](const HashedFolder& f) {
             std::filesystem::remove(f.hashed);
             ::mkfifo(f.hashed.c_str(), 0644);
         },
         "its file @H: it is a named pipe, not a regular file; to mend: check what it is, then: "
         "sudo rm '@H'"},
        {"a link to a file 0666 elsewhere", false,
         [&](const HashedFolder& f) { relink(f, elsewhere("open-file", 0755, 0666)); },
         "its file @H (a link to @B/open-file/ca.pem): group or others may write it (owner @U, "
         "mode 0666)" +
             rule + "sudo chmod go-w '@B/open-file/ca.pem'"},
        {"a link to a file of another user elsewhere", true,
         [&](const HashedFolder& f) {
             const std::string file = elsewhere("theirs", 0755, 0644);
             ::chown(file.c_str(), 65534, 65534);
             relink(f, file);
         },
         "its file @H (a link to @B/theirs/ca.pem): it belongs to user 65534 (mode 0644)" + rule +
             "sudo chown root: '@B/theirs/ca.pem'"},
        {"a link into a folder others may write", false,
         [&](const HashedFolder& f) { relink(f, elsewhere("open-folder", 0777, 0644)); },
         "its file @H: @B/open-folder can be written by other users (owner @U, mode 0777), who "
         "could put a folder of their own in the place of what it holds; to mend: check what it "
         "holds, then: sudo chmod go-w '@B/open-folder'"},
        {"a link into a sticky folder", false,
         [&](const HashedFolder& f) { relink(f, elsewhere("sticky-folder", 01777, 0644)); }, ""},
        {"not rehashed", false, [](const HashedFolder& f) { std::filesystem::remove(f.hashed); },
         "the folder holds no certificate under a hashed name (such as 1a2b3c4d.0, as \"openssl "
         "rehash\" makes them)"},
        {"a folder in a folder others may write", false,
         [](const HashedFolder& f) {
             ::chmod(std::filesystem::path(f.folder).parent_path().c_str(), 0777);
         },
         "@F/.. can be written by other users (owner @U, mode 0777), who could put a folder of "
         "their own in the place of what it holds; to mend: check what it holds, then: sudo chmod "
         "go-w '@F/..'"},
        {"a file in a folder others may write", false,
         [](const HashedFolder& f) { ::chmod(f.folder.c_str(), 0777); },
         "@F can be written by other users (owner @U, mode 0777), who could put a folder of their "
         "own in the place of what it holds; to mend: check what it holds, then: sudo chmod go-w "
         "'@F'",
         "@F/fleet-ca.pem"},
        {"a file in a sticky folder", false,
         [](const HashedFolder& f) { ::chmod(f.folder.c_str(), 01777); }, "", "@F/fleet-ca.pem"},
    };
    const auto fill = [&](std::string text, const HashedFolder& f) {
        const std::string parent = std::filesystem::path(f.folder).parent_path().string();
        const std::pair<std::string, std::string> marks[] = {
            {"@F/..", parent}, {"@F", f.folder},           {"@H", f.hashed},
            {"@T", f.file},    {"@U", std::to_string(me)}, {"@B", base.path()}};
        for (const auto& [mark, value] : marks) {
            for (size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, mark.size(), value);
        }
        return text;
    };
    size_t leftOut = 0, index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherUser && me != 0) {
            ++leftOut;
            continue;
        }
        const HashedFolder f =
            MakeHashedFolder(base / ("case" + std::to_string(index++)) + "/certs", pem);
        ASSERT_NE(f.hashed, "") << "openssl rehash made no hashed name";
        c.change(f);
        const std::string named = fill(c.named, f);
        config::DetailConfig::Inst()->CertificateFile = named;
        const size_t before = log_.text().size(), sent = server.requests().size();
        api::RegisterPCRequest request;
        if (c.cause.empty()) {
            EXPECT_NE(Send(server.url(), request), "") << log_.text().substr(before);
            EXPECT_EQ(server.requests().size(), sent + 1);
            continue;
        }
        EXPECT_THROW(Send(server.url(), request), Poco::Exception);
        EXPECT_EQ(server.requests().size(), sent);
        const std::vector<std::string> errors = errorsSince(before);
        ASSERT_EQ(errors.size(), 1u) << log_.text().substr(before);
        EXPECT_THAT(errors[0], ::testing::EndsWith("\t<ClientSession> The CertificateFile " +
                                                   named + " cannot be used: " + fill(c.cause, f) +
                                                   ". Server " + server.url() + "."));
    }
    if (leftOut > 0)
        GTEST_SKIP() << leftOut << " cases of another user's file or link need root to make them";
}

// The CA file, and every hashed file of a CA folder, is read and judged again whenever it
// changes since the last exchange, its owner and mode as well: its change time tells so when
// neither its content nor its size nor its modification time moved. A file that others may
// write now is not trusted any more; one that only became narrower stays in use. So is a
// folder above it that others may write now.
TEST_F(SessionTest, ACertificateFileChangedSinceTheLastExchangeIsJudgedAgain) {
    FakeServer server;
    fleetlink_test::TempFolder base;
    const std::string pem = fleetlink_test::ReadFile(server.caFile());
    const uid_t me = ::geteuid();
    const struct Case {
        const char* name;
        bool folder;     // the CertificateFile names the folder of hashed certificates
        bool otherUser;  // needs root
        std::function<void(const HashedFolder&)> change;
        bool used;
    } cases[] = {
        {"the file made 0640", false, false,
         [](const HashedFolder& f) { ::chmod(f.file.c_str(), 0640); }, true},
        {"the file made 0666", false, false,
         [](const HashedFolder& f) { ::chmod(f.file.c_str(), 0666); }, false},
        {"the file given to another user", false, true,
         [](const HashedFolder& f) { ::chown(f.file.c_str(), 65534, 65534); }, false},
        {"its folder made 0777", false, false,
         [](const HashedFolder& f) { ::chmod(f.folder.c_str(), 0777); }, false},
        {"a hashed file made 0600", true, false,
         [](const HashedFolder& f) { ::chmod(f.file.c_str(), 0600); }, true},
        {"a hashed file made 0646", true, false,
         [](const HashedFolder& f) { ::chmod(f.file.c_str(), 0646); }, false},
        {"a hashed file given to another user", true, true,
         [](const HashedFolder& f) { ::chown(f.file.c_str(), 65534, 65534); }, false},
        {"the folder above made 0777", true, false,
         [](const HashedFolder& f) {
             ::chmod(std::filesystem::path(f.folder).parent_path().c_str(), 0777);
         },
         false},
    };
    size_t leftOut = 0, index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherUser && me != 0) {
            ++leftOut;
            continue;
        }
        const HashedFolder f =
            MakeHashedFolder(base / ("case" + std::to_string(index++)) + "/certs", pem);
        ASSERT_NE(f.hashed, "") << "openssl rehash made no hashed name";
        config::DetailConfig::Inst()->CertificateFile = c.folder ? f.folder : f.file;
        api::RegisterPCRequest request;
        const size_t sent = server.requests().size();
        EXPECT_NE(Send(server.url(), request), "");
        ASSERT_EQ(server.requests().size(), sent + 1);
        c.change(f);
        const size_t before = log_.text().size();
        if (c.used) {
            EXPECT_NE(Send(server.url(), request), "");
            EXPECT_EQ(server.requests().size(), sent + 2);
        } else {
            EXPECT_THROW(Send(server.url(), request), Poco::Exception);
            EXPECT_EQ(server.requests().size(), sent + 1);
            EXPECT_NE(log_.text().find(" cannot be used: ", before), std::string::npos)
                << log_.text().substr(before);
        }
    }
    if (leftOut > 0)
        GTEST_SKIP() << leftOut << " cases of another user's file need root to make them";
}

// Only "https" and "http" open a session: a URL of any other scheme (a typing error) sends
// nothing at all, the codes least of all, whatever checks stood before the transport.
TEST_F(SessionTest, TheTransportOpensSessionsOnlyForHttpsAndHttp) {
    FakeServerOptions options;
    options.plain = true;
    FakeServer server(options);
    const std::string authority = "://127.0.0.1:" + std::to_string(server.port()) + "/";
    const api::Timeouts timeouts = api::Timeouts::FromSeconds(5, 5, 5, 5);
    const struct {
        const char* scheme;
        bool sent;
    } cases[] = {{"http", true},  {"HTTP", true},   {"ftp", false},
                 {"htps", false}, {"httpx", false}, {"file", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        const size_t before = server.requests().size();
        const Poco::URI url(c.scheme + authority);
        api::RegisterPCRequest request;
        const std::string body = request.createPostString();
        const auto httpRequest = request.createHttpRequest(url, body);
        ASSERT_TRUE(httpRequest);
        try {
            const auto session = api::OpenSession(url, api::ProxySettings(), true, "");
            api::SendRequest(*session, *httpRequest, body, timeouts, [] { return false; });
            api::ReceiveReply(*session);
            EXPECT_TRUE(c.sent);
        } catch (const Poco::UnknownURISchemeException&) {
            EXPECT_FALSE(c.sent);
        }
        EXPECT_EQ(server.requests().size(), before + (c.sent ? 1 : 0));
        // The agent's own exchange too.
        if (!c.sent) {
            EXPECT_THROW(Send(url.toString(), request), Poco::Exception);
            EXPECT_EQ(server.requests().size(), before);
        }
    }
}

TEST_F(SessionTest, AnUntrustedServerIsRefusedOnEverySession) {
    FakeServer trusted;
    FakeServerOptions untrustedOptions, wrongHostOptions;
    untrustedOptions.tlsCert = "untrusted";
    untrustedOptions.caDir = trusted.caDir();
    wrongHostOptions.tlsCert = "wronghost";
    wrongHostOptions.caDir = trusted.caDir();
    FakeServer untrusted(untrustedOptions), wrongHost(wrongHostOptions);
    Trust(trusted);

    api::RegisterPCRequest request;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(Send(untrusted.url(), request), Poco::Exception);
        EXPECT_THROW(Send(wrongHost.url(), request), Poco::Exception);
        EXPECT_TRUE(config::DetailConfig::Inst()->HttpsVerification.value);
    }
    EXPECT_TRUE(untrusted.requests().empty());
    EXPECT_TRUE(wrongHost.requests().empty());
    EXPECT_NE(Send(trusted.url(), request), "");
    // Without the authority's file only the system's CAs remain, and they do not know it.
    config::DetailConfig::Inst()->CertificateFile = std::string();
    EXPECT_THROW(Send(trusted.url(), request), Poco::Exception);
}

// A server certificate for another name is refused with the names it holds, which are the
// mend ("use the name in the certificate"): its alternative names as openssl reads them from
// the server's certificate, whether the URL names the server by a host name or an address.
TEST_F(SessionTest, ACertificateForAnotherHostNameIsNamedWithTheNamesItHolds) {
    FakeServer trusted;
    FakeServerOptions options;
    options.tlsCert = "wronghost";
    options.caDir = trusted.caDir();
    FakeServer wrongHost(options);
    Trust(trusted);
    const std::string presented =
        fleetlink_test::Output("openssl x509 -noout -ext subjectAltName -in '" +
                               (trusted.caDir() / "wronghost-server.pem").string() + "'");
    const size_t dns = presented.find("DNS:");
    ASSERT_NE(dns, std::string::npos) << presented;
    const std::string name =
        presented.substr(dns + 4, presented.find_first_of(",\n", dns) - dns - 4);
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        const size_t before = log_.text().size();
        api::RegisterPCRequest request;
        EXPECT_THROW(Send(wrongHost.url("/", host), request), Poco::Exception);
        EXPECT_TRUE(log_.has("Error", "<ClientSession> Server " + wrongHost.url("/", host) +
                                          ": certificate for another host name (the certificate "
                                          "holds the name " +
                                          name + ")."))
            << log_.text().substr(before);
    }
    EXPECT_TRUE(wrongHost.requests().empty());
}

TEST_F(SessionTest, VerificationIsOffOnlyWhenTheSettingSaysSo) {
    FakeServerOptions options;
    options.tlsCert = "untrusted";
    FakeServer untrusted(options);
    config::DetailConfig::Inst()->HttpsVerification = false;
    api::RegisterPCRequest request;
    EXPECT_NE(Send(untrusted.url(), request), "");
    EXPECT_EQ(untrusted.requests().size(), 1u);
}

TEST_F(SessionTest, TheRequestGoesThroughTheProxyWithBasicAuthentication) {
    FakeServer server;
    FakeServerOptions plainOptions;
    plainOptions.plain = true;
    FakeServer plain(plainOptions);
    Trust(server);
    hg::testing::TinyProxy proxy("agent", "s3cret");
    protocol_test::UseProxy(proxy.port(), "agent", "s3cret");
    config::Proxy& settings = *config::Proxy::Inst();

    api::RegisterPCRequest request;
    EXPECT_NE(Send(server.url(), request), "");
    EXPECT_NE(Send(plain.url("/plain"), request), "");
    EXPECT_EQ(server.requests().size(), 1u);
    ASSERT_EQ(plain.requests().size(), 1u);
    EXPECT_EQ(plain.requests()[0].path, "/plain");
    const std::string proxied = proxy.log();
    EXPECT_NE(proxied.find("CONNECT 127.0.0.1:" + std::to_string(server.port())), std::string::npos)
        << proxied;
    EXPECT_NE(proxied.find("POST http://127.0.0.1:" + std::to_string(plain.port()) + "/plain"),
              std::string::npos)
        << proxied;

    // Wrong credentials: the proxy refuses and nothing reaches the server.
    settings.Password = std::string("wrong");
    EXPECT_THROW(Send(server.url(), request), Poco::Exception);
    EXPECT_EQ(server.requests().size(), 1u);
    // A proxy port of 0 means no proxy.
    settings.Port = 0u;
    EXPECT_NE(Send(server.url(), request), "");
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(SessionTest, AConnectTimeOutIsRetriedOnceWithTheRetryTimeOut) {
    protocol_test::Unanswered unanswered;
    config::DetailConfig::Inst()->ConnectTimeout = 1;
    config::DetailConfig::Inst()->ConnectTimeoutRetry = 1;
    api::RegisterPCRequest request;
    const auto start = std::chrono::steady_clock::now();
    try {
        Send("http://127.0.0.1:" + std::to_string(unanswered.port()) + "/", request);
        FAIL() << "the connection was accepted";
    } catch (const Poco::Exception& e) {
        EXPECT_EQ(e.message().rfind("connect timed out", 0), 0u) << e.displayText();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    const std::string text = log_.text();
    const std::string line = "<ClientSession> Retry send request.";
    const auto retry = text.find(line);
    ASSERT_NE(retry, std::string::npos);
    EXPECT_EQ(text.find(line, retry + line.size()), std::string::npos);
}

// The server holds back its answer for an hour and the receive time-out is an hour too: only
// the abort can end the exchange before the hang limit.
TEST_F(SessionTest, AnotherThreadAbortsTheExchangeUnderWay) {
    FakeServerOptions options;
    options.script = R"({"rules": [{"delay": 3600}]})";
    auto server = std::make_unique<FakeServer>(options);
    Trust(*server);
    config::DetailConfig::Inst()->ReceiveTimeout = 3600;
    const std::string url = server->url();
    api::RegisterPCRequest request;
    auto exchange = std::async(std::launch::async, [&] { return Send(url, request); });
    while (server->requests().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(GetRunningClientSession());
    task::TaskBase::abortClientSession();
    EXPECT_FALSE(GetRunningClientSession());
    if (!hg::testing::ReadyBeforeHang(exchange)) {
        ADD_FAILURE() << "hung: the abort did not end the exchange";
        server.reset();  // the exchange ends with its connection
    }
    EXPECT_THROW(exchange.get(), Poco::Exception);
    EXPECT_TRUE(log_.has("Information", "<ClientSession> Aborted client session."));
}

// Aborts from another thread that meet exchanges at every moment of theirs (before the
// connection, during it, as it fails by itself): the abort and the exchange agree on it under
// their lock, which the ThreadSanitizer build of this test holds them to. Every exchange ends
// with its failure, and no exchange is left marked as running.
TEST_F(SessionTest, AbortsMeetExchangesAtEveryMoment) {
    const std::string url = "http://127.0.0.1:" + std::to_string(protocol_test::ClosedPort()) + "/";
    constexpr int kExchanges = 300;
    std::atomic<bool> done{false};
    std::thread aborter([&] {
        // Each exchange is aborted once, at another moment into it than the one before (up to a
        // few milliseconds, about what an exchange with a closed port takes).
        for (int i = 0; !done; ++i) {
            while (!done && !GetRunningClientSession())
                std::this_thread::yield();
            const auto at =
                std::chrono::steady_clock::now() + std::chrono::microseconds((i * 137) % 4000);
            while (std::chrono::steady_clock::now() < at)
                std::this_thread::yield();
            task::TaskBase::abortClientSession();
            while (!done && GetRunningClientSession())
                std::this_thread::yield();
        }
    });
    int failures = 0;
    for (int i = 0; i < kExchanges; ++i) {
        api::RegisterPCRequest request;
        try {
            Send(url, request);
        } catch (const task::LoggedFailure&) {
            ++failures;
        }
    }
    done = true;
    aborter.join();
    EXPECT_EQ(failures, kExchanges);
    EXPECT_FALSE(GetRunningClientSession());
    EXPECT_TRUE(log_.has("Information", "<ClientSession> Aborted client session."));
}

// The refused exchange is what the agent asked for, as an abort is: no error line.
TEST_F(SessionTest, NothingIsSentOnceTheEndWasRequested) {
    FakeServer server;
    Trust(server);
    Exchange task;
    task.setWillExit(true);
    api::RegisterPCRequest request;
    EXPECT_THROW(task.runClientSession(Poco::URI(server.url()), &request), task::ExchangeRefused);
    EXPECT_TRUE(log_.has("Information",
                         "<ClientSession> The agent is stopping: the exchange is not started."));
    EXPECT_EQ(log_.text().find("[Error]"), std::string::npos) << log_.text();
    EXPECT_TRUE(Exchange().isWillExit());  // one flag for every task
    EXPECT_TRUE(server.requests().empty());
    // The results of commands that ran still go, as the last exchange, however soon after the
    // set last looked the end request came.
    api::RegisterPCRequest results;
    EXPECT_NO_THROW(task.runResultsSession(Poco::URI(server.url()), &results));
    EXPECT_EQ(1u, server.requests().size());
    task.setWillExit(false);
    EXPECT_FALSE(GetRunningClientSession());
}

}  // namespace
