// The exported tag functions: one parser per calling thread.
#include "libproftag.h"

#include <pthread.h>

#include <map>
#include <memory>
#include <mutex>

#include "CMProfTagParser.h"

namespace {

using proftag::CMProfTagParser;

constexpr OxError kOk = 0;

// Parsers by thread. A parser, once made, lives to the end of the process and is only ever
// used by its own thread, so the lock guards the map alone and is dropped before a parser is
// used. The map itself is never destroyed, so a thread still running at exit finds it intact.
class ParserRegistry {
public:
    static ParserRegistry& instance() {
        static ParserRegistry* registry = new ParserRegistry;
        return *registry;
    }

    CMProfTagParser* find() {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = parsers_.find(pthread_self());
        return it == parsers_.end() ? nullptr : it->second.get();
    }

    CMProfTagParser& findOrCreate() {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& parser = parsers_[pthread_self()];
        if (!parser) {
            parser = std::make_unique<CMProfTagParser>();
        }
        return *parser;
    }

private:
    std::mutex mutex_;
    std::map<pthread_t, std::unique_ptr<CMProfTagParser>> parsers_;
};

// Nothing may leave the library as an exception; every failure is OXP_FAILED.
template <class Body>
OxError guarded(Body&& body) noexcept {
    try {
        return body() ? kOk : OXP_FAILED;
    } catch (...) {
        return OXP_FAILED;
    }
}

}  // namespace

extern "C" {

OxError OxpTagParse(const uint8_t* data, const uint16_t* totalLength) {
    return guarded([&] {
        return totalLength != nullptr &&
               ParserRegistry::instance().findOrCreate().parse(data, *totalLength);
    });
}

OxError OxpGetTagDataSize(const OXP_TAG* tag, uint16_t* size) {
    return guarded([&] {
        const CMProfTagParser* parser = ParserRegistry::instance().find();
        if (tag == nullptr || size == nullptr || parser == nullptr) {
            return false;
        }
        if (*tag == OXP_END_TAG) {
            *size = 0;
            return true;
        }
        return parser->getTagDataSize(*tag, size);
    });
}

OxError OxpGetTagData(const OXP_TAG* tag, uint8_t* buffer, const uint16_t* bufferSize) {
    return guarded([&] {
        const CMProfTagParser* parser = ParserRegistry::instance().find();
        uint16_t size = 0;
        if (tag == nullptr || bufferSize == nullptr || parser == nullptr ||
            !parser->getTagDataSize(*tag, &size) || *bufferSize < size ||
            (buffer == nullptr && size > 0)) {
            return false;
        }
        return parser->getTagData(*tag, buffer);
    });
}

OxError OxpReleaseTagData(void) {
    return guarded([] {
        CMProfTagParser* parser = ParserRegistry::instance().find();
        if (parser == nullptr) {
            return false;
        }
        parser->releaseData();
        return true;
    });
}

uint32_t OxplibproftagVer(void) {
    return 0x0100050C;
}

}  // extern "C"
