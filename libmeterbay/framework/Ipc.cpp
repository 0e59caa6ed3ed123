/*
 * Builds and reads message bodies, and moves them over a local socket whose functions are looked
 * up at run time through DllLibpipewell. A frame is a 32-bit length followed by that many body
 * bytes, and fields carry no type marks, so they must be read in the order they were written.
 * Writing a field leaves the position at the end of the body; a received body starts at position
 * 0.
 */
#include "Ipc.h"

#include "DllModule.h"
#include "Logger.h"

void IPCBuffer::writeString(const std::string& text) {
    write(static_cast<uint32_t>(text.size()));
    for (char c : text)
        bytes_.push_back(static_cast<uint8_t>(c));
    position_ = bytes_.size();
}

void IPCBuffer::writePointer(const void* token) {
    const auto value = reinterpret_cast<uintptr_t>(token);
    for (int i = 0; i < 8; ++i)
        bytes_.push_back(static_cast<uint8_t>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF));
    position_ = bytes_.size();
}

// Consumes the announced bytes even after a NUL has ended the text, so the next field starts in
// the right place: length 5 with a, b, NUL, c, d gives "ab" and moves the position by 9. A length
// beyond the body stops at its end.
std::string IPCBuffer::readString() const {
    if (position_ > bytes_.size() || bytes_.size() - position_ < 4)
        return std::string();
    const uint32_t n = read<uint32_t>(0);
    std::string out;
    bool ended = false;
    for (uint32_t i = 0; i < n && position_ < bytes_.size(); ++i) {
        const char c = static_cast<char>(bytes_[position_++]);
        if (c == '\0')
            ended = true;
        if (!ended)
            out += c;
    }
    return out;
}

void* IPCBuffer::readPointer() const {
    uint64_t value = 0;
    // When fewer than eight bytes are left, the missing high bytes stay zero.
    for (int i = 0; i < 8 && position_ < bytes_.size(); ++i)
        value |= static_cast<uint64_t>(bytes_[position_++]) << (8 * i);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
}

int IPCConnection::lengthWaitMs = 120000;
int IPCConnection::bodyWaitMs = 30000;

bool IPCConnection::writeBuffer(const IPCBuffer& message) {
    if (!socket_)
        return false;
    auto& pw = DllLibpipewell::Inst();
    auto write = pw.fn<pipewell_fn::WriteFn>(pipewell_fn::LocalSocketWrite);
    if (!write)
        return false;
    const auto& body = message.bytes();
    const uint32_t length = static_cast<uint32_t>(body.size());
    if (!write(socket_, &length, sizeof length))
        return false;
    return write(socket_, body.data(), length) != 0;
}

bool IPCConnection::readBuffer(IPCBuffer& message) {
    if (!socket_)
        return false;
    auto& pw = DllLibpipewell::Inst();
    auto available = pw.fn<pipewell_fn::BytesAvailableFn>(pipewell_fn::LocalSocketBytesAvailable);
    auto wait = pw.fn<pipewell_fn::WaitFn>(pipewell_fn::LocalSocketWaitForReadableState);
    auto read = pw.fn<pipewell_fn::ReadFn>(pipewell_fn::LocalSocketRead);
    if (!available || !wait || !read)
        return false;
    // Fewer than four bytes cannot hold the length. Each pass waits with the full timeout again.
    while (available(socket_) <= 3) {
        int flag = 0;
        if (!wait(socket_, lengthWaitMs, &flag) || flag)
            return false;
    }
    uint32_t length = 0;
    if (!read(socket_, &length, sizeof length) || length == 0)
        return false;
    // The length comes from the peer: a body beyond the bound is refused before any buffer is
    // made for it (the stream is then out of step, as after any failed exchange).
    if (length > kMaxBody)
        return false;
    // Compared as signed, so a negative count means too few bytes instead of a huge number.
    while (static_cast<int64_t>(available(socket_)) < static_cast<int64_t>(length)) {
        int flag = 0;
        if (!wait(socket_, bodyWaitMs, &flag) || flag)
            return false;
    }
    std::vector<uint8_t> body(length, 0);
    if (!read(socket_, body.data(), length))
        return false;
    message.setBytes(std::move(body));
    return true;
}

void IPCConnection::closeSocket() {
    if (!socket_)
        return;
    auto& pw = DllLibpipewell::Inst();
    // The socket is forgotten even when the release function cannot be resolved, so a second call
    // does nothing.
    if (auto release = pw.fn<pipewell_fn::ReleaseFn>(pipewell_fn::LocalSocketRelease))
        release(socket_);
    md::Logger::get().raw(2, "Disconnect from mdsubprocess.");
    socket_ = nullptr;
}
