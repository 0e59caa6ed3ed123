// The worker channel: message fields, frames over real local sockets, the worker's dispatch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "MDMeterbay.h"
#include "Subprocess.h"
#include "pipewell.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(IpcBuffer, FieldsAndTheirFallbacks) {
    IPCBuffer b;
    b.writeString("");
    // A string is a four-byte count followed by its characters, so an empty one is the count
    // alone.
    EXPECT_EQ(b.bytes(), (Bytes{0, 0, 0, 0}));
    // The explicit length keeps the NUL inside the string. The count written is 5, not the 2 that
    // a C string would give.
    b.writeString(std::string("ab\0cd", 5));
    b.write(static_cast<int32_t>(-2));
    b.setPosition(0);
    EXPECT_EQ(b.readString(), "");
    EXPECT_EQ(b.readString(), "ab");  // cut at the NUL, read position behind all five bytes
    EXPECT_EQ(b.read<int32_t>(0), -2);
    EXPECT_EQ(b.read<OxError>(0x80000000u), 0x80000000u);  // exhausted: fallback, no move
    EXPECT_EQ(b.position(), b.bytes().size());

    IPCBuffer s;
    s.setBytes({10, 0, 0, 0, 'w', 'x', 0, 'z'});
    EXPECT_EQ(s.readString(), "wx");  // count 10, only 4 bytes there
    EXPECT_EQ(s.position(), 8u);
    IPCBuffer three;
    three.setBytes({1, 2, 3});
    // Three bytes cannot hold a count, so the result is empty and the position does not move.
    EXPECT_EQ(three.readString(), "");
    EXPECT_EQ(three.position(), 0u);
    // A pointer, unlike a string, accepts a short rest: bytes 1, 2, 3 fill the low end of a zeroed
    // value and give 0x030201 in little-endian order.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(three.readPointer()), 0x030201u);
}

TEST(IpcBuffer, SetModeRequestBody) {
    // Eight different byte values make a wrong order or a cut-off pointer visible in the
    // comparison.
    void* token = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1122334455667788ull));
    const IPCBuffer req = cmd::SetModeRequest(token, 0, 1);
    // The body is 4 bytes of count, 7 of name, 8 of token and two 4-byte integers, 27 in total,
    // with the low byte first.
    const Bytes want = {7,    0,    0,    0,    'S',  'e',  't', 'M', 'o', 'd', 'e', 0x88, 0x77,
                        0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0,   0,   0,   0,   1,   0,    0,
                        0};
    EXPECT_EQ(req.bytes(), want);
}

// A client connected to a peer socket that the test drives by hand.
class Channel : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep the socket names of parallel runs and of
        // neighbouring tests apart.
        const std::string name = "meterbay-test-" + std::to_string(getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        server_ = IPC_LocalServerCreateWithName(name.c_str());
        ASSERT_NE(server_, nullptr);
        client_ = IPC_LocalSocketCreateWithName(name.c_str());
        // The client connects before the server accepts. This works on one thread because the
        // connection waits at the listening socket until it is accepted.
        ASSERT_TRUE(IPC_LocalSocketConnectToServer(client_, 1000));
        int flag = 0;
        ASSERT_TRUE(IPC_LocalServerWaitForNewConnection(server_, 1000, &flag));
        peer_ = IPC_LocalServerAccept(server_);
        ASSERT_NE(peer_, nullptr);
        // Only a non-null address is needed to stand for a running worker. It is static so that it
        // stays valid while the singleton holds it.
        static int process;
        MDSubprocess::Inst().adopt(&process, client_);
        IPCConnection::lengthWaitMs = 2000;
        IPCConnection::bodyWaitMs = 2000;
    }
    void TearDown() override {
        // The singleton has to let go of the client socket before it is released, or later tests
        // would reach a dead one through it.
        MDSubprocess::Inst().adopt(nullptr, nullptr);
        IPC_LocalSocketRelease(client_);
        IPC_LocalSocketRelease(peer_);
        IPC_LocalServerRelease(server_);
    }
    Bytes receive(uint32_t n) {
        Bytes b(n);
        // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand
        // in a function that returns one.
        EXPECT_TRUE(IPC_LocalSocketRead(peer_, b.data(), n));
        return b;
    }
    void send(const Bytes& b) { IPC_LocalSocketWrite(peer_, b.data(), static_cast<uint32_t>(b.size())); }
    static Bytes frame(const IPCBuffer& body) {
        Bytes out(4);
        // The length in front counts the body only, not its own four bytes.
        const uint32_t n = static_cast<uint32_t>(body.bytes().size());
        std::memcpy(out.data(), &n, 4);
        out.insert(out.end(), body.bytes().begin(), body.bytes().end());
        return out;
    }
    void* server_ = nullptr;
    void* client_ = nullptr;
    void* peer_ = nullptr;
};

TEST_F(Channel, SetModeTravelsAsItsFrameAndReadsTheReply) {
    void* token = reinterpret_cast<void*>(static_cast<uintptr_t>(0xA1B2C3D4E5F60718ull));
    // The peer needs its own thread, because cmd::SetMode sends the request and then blocks until
    // the reply arrives.
    std::thread worker([&] {
        // 31 bytes are the 4-byte length and the 27-byte body; 27 is the 0x1B that opens the
        // frame.
        const Bytes got = receive(31);
        Bytes want = {0x1B, 0, 0, 0, 7, 0, 0, 0, 'S', 'e', 't', 'M', 'o', 'd', 'e',
                      0x18, 0x07, 0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0, 0, 1, 0, 0, 0};
        EXPECT_EQ(got, want);
        IPCBuffer reply;
        reply.writeString("SetMode");
        reply.write(static_cast<OxError>(0x80000020u));
        const Bytes f = frame(reply);
        EXPECT_EQ(f.size(), 4u + 11 + 4);
        send(f);
    });
    // This code occurs only in the peer's reply, so getting it back shows that the reply was read
    // and not replaced by a local failure.
    EXPECT_EQ(cmd::SetMode(token, 0, 1), 0x80000020u);
    worker.join();
}

TEST_F(Channel, AReplyForAnotherCommandFailsTheExchange) {
    std::thread worker([&] {
        // The request is taken in full first: frame length 4, name count 4, the 19 characters of
        // GetMeasurementSpeed and a token of 8.
        receive(4 + 4 + 19 + 8);
        IPCBuffer reply;
        reply.writeString("GetName");
        reply.write(static_cast<int32_t>(5));
        send(frame(reply));
    });
    int speed = 9;
    EXPECT_EQ(cmd::GetMeasurementSpeed(nullptr, speed), 0x80000000u);
    // The 5 in the mismatched reply must not reach the caller, so the variable keeps its 9.
    EXPECT_EQ(speed, 9);
    worker.join();
}

TEST_F(Channel, ReceivedLengthsAreBounded) {
    struct Case {
        Bytes stream;
        const char* what;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, "a zero length"},
        {{0xF0, 0xFF, 0xFF, 0xFF, 1, 2, 3}, "a length of almost 4 GiB"},
        {{0x01, 0x00, 0x00, 0x01, 9}, "a length just above the bound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        send(c.stream);
        IPCBuffer message;
        // The old content shows that a refused frame leaves the message as it was, with no partial
        // bytes in it.
        message.setBytes({42});
        EXPECT_FALSE(MDSubprocess::Inst().readBuffer(message));
        EXPECT_EQ(message.bytes(), Bytes{42});
        // Drain what is left for the next case.
        while (IPC_LocalSocketBytesAvailable(client_) > 0) {
            uint8_t b;
            IPC_LocalSocketRead(client_, &b, 1);
        }
    }
    // A good frame on the same connection still gets through after the refusals, and the message
    // is ready to be read from its start.
    send({3, 0, 0, 0, 'a', 'b', 'c'});
    IPCBuffer message;
    ASSERT_TRUE(MDSubprocess::Inst().readBuffer(message));
    EXPECT_EQ(message.bytes(), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(message.position(), 0u);
}

TEST(Worker, DispatchByNameAndOnlyIssuedTokens) {
    auto& app = MDSubprocessApp::Inst();
    EXPECT_EQ(app.commandCount(), 44u);
    EXPECT_EQ(cmd::Names().front(), "Init");
    EXPECT_EQ(cmd::Names().back(), "MeasureSpectralRadiance");

    IPCBuffer unknown;
    unknown.writeString("NoSuchCommand");
    unknown.setPosition(0);
    // An unknown name gets a completely empty reply, without the echoed name that other replies
    // begin with.
    EXPECT_TRUE(app.execute(unknown).bytes().empty());

    // A token the worker never issued is refused, though it points at a live driver.
    auto getName = [&](void* token) {
        IPCBuffer req;
        req.writeString("GetName");
        req.writePointer(token);
        // Writing moves the position to the end, so the request is rewound before the worker reads
        // it.
        req.setPosition(0);
        const IPCBuffer reply = app.execute(req);
        reply.setPosition(0);
        EXPECT_EQ(reply.readString(), "GetName");
        return reply.readString();
    };
    EXPECT_EQ(getName(&MDMock::Inst()), "");

    IPCBuffer open;
    open.writeString("Open");
    open.write(static_cast<uint32_t>(299));
    open.write(static_cast<uint32_t>(0));
    open.setPosition(0);
    const IPCBuffer opened = app.execute(open);
    opened.setPosition(0);
    EXPECT_EQ(opened.readString(), "Open");
    // The fallback 1 differs from the expected 0, so a reply that is too short cannot pass as
    // success.
    EXPECT_EQ(opened.read<OxError>(1), 0u);
    void* token = opened.readPointer();
    // The token is the driver's own address. The same value was refused above, so it is the Open
    // that makes it valid.
    EXPECT_EQ(token, &MDMock::Inst());
    EXPECT_EQ(getName(token), "Mock");

    IPCBuffer close;
    close.writeString("Close");
    close.writePointer(token);
    close.setPosition(0);
    const IPCBuffer closed = app.execute(close);
    closed.setPosition(0);
    closed.readString();
    EXPECT_EQ(closed.read<OxError>(1), 0u);
    EXPECT_EQ(getName(token), "");  // withdrawn with its Close

    IPCBuffer measure;
    measure.writeString("MeasureXYZ");
    // Nothing lives at this address, so the worker has to refuse the token by looking it up and
    // not by following it.
    measure.writePointer(reinterpret_cast<void*>(0x1234));
    measure.setPosition(0);
    const IPCBuffer refused = app.execute(measure);
    refused.setPosition(0);
    refused.readString();
    // Here the fallback is 0, so the failure code must really be in the reply.
    EXPECT_EQ(refused.read<OxError>(0), 0x80000001u);
}

TEST(Worker, WithoutAWorkerEveryCommandFailsBeforeWriting) {
    // This relies on the Channel fixture having cleared the adopted worker in its TearDown, since
    // the singleton is shared by the tests.
    EXPECT_FALSE(MDSubprocess::Inst().isLaunched());
    int speed = 3;
    EXPECT_EQ(cmd::GetMeasurementSpeed(nullptr, speed), 0x80000000u);
    EXPECT_EQ(speed, 3);
    MDDeviceID id = 0;
    void* individual = nullptr;
    // Enumeration reports the missing worker with a code of its own, 0x8000000b, not with the
    // 0x80000000 of the other commands.
    EXPECT_EQ(cmd::EnumConnectedDevices(0, id, individual), 0x8000000bu);
    EXPECT_FALSE(cmd::Init("/x"));
    // The proxy can be built without a worker; the failure shows only when an operation has to go
    // through the channel.
    MDSubprocessManagedDevice proxy(11, "i1 Display Pro", nullptr);
    EXPECT_EQ(proxy.close(), 0x80000000u);
    EXPECT_EQ(proxy.open(0), 0x80000000u);
}

}  // namespace
