// Messages of the measurement worker channel: a body of typed fields, framed by a 32-bit
// length over a pipewell local socket.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

class IPCBuffer {
public:
    virtual ~IPCBuffer() = default;

    template <typename T>
    void write(const T& value) {
        static_assert(std::is_trivially_copyable<T>::value, "raw field");
        const auto* b = reinterpret_cast<const uint8_t*>(&value);
        bytes_.insert(bytes_.end(), b, b + sizeof(T));
        position_ = bytes_.size();
    }
    void writeString(const std::string& text);
    void writePointer(const void* token);

    template <typename T>
    T read(const T& fallback) const {
        if (bytes_.size() - position_ < sizeof(T) || position_ > bytes_.size())
            return fallback;
        T value;
        std::memcpy(&value, bytes_.data() + position_, sizeof(T));
        position_ += sizeof(T);
        return value;
    }
    std::string readString() const;
    void* readPointer() const;

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    void setBytes(std::vector<uint8_t> bytes) {
        bytes_ = std::move(bytes);
        position_ = 0;
    }
    uint64_t position() const { return position_; }
    void setPosition(uint64_t p) const { position_ = p; }

private:
    mutable uint64_t position_ = 0;
    std::vector<uint8_t> bytes_;
};

class IPCConnection {
public:
    IPCConnection() = default;
    virtual ~IPCConnection() = default;

    bool writeBuffer(const IPCBuffer& message);
    bool readBuffer(IPCBuffer& message);
    void closeSocket();

    void* socket() const { return socket_; }
    void setSocket(void* s) { socket_ = s; }

    // The largest body accepted from the peer; a longer announced length is refused.
    static constexpr uint32_t kMaxBody = 16u * 1024 * 1024;
    // Waits of readBuffer (milliseconds); tests shorten them.
    static int lengthWaitMs;
    static int bodyWaitMs;

protected:
    void* socket_ = nullptr;
};

class IPCCommand {
public:
    virtual ~IPCCommand() = default;
    virtual IPCBuffer run(const IPCBuffer& request) = 0;
};
