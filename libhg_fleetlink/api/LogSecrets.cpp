#include "api/LogSecrets.h"

#include <Poco/Base64Encoder.h>

#include <hgsys/Numbers.h>
#include <hgsys/Utf8.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace hg {
namespace fleetlink {
namespace api {
namespace {

// The most forms kept: far beyond what the agent's settings and the server's codes make, so
// that nothing a server sends again and again grows the registry without end.
constexpr std::size_t kMostForms = 4096;

// How many times a percent-coded form is decoded again ("%2540" is "%40", then "@").
constexpr int kDecodings = 3;

std::size_t CharacterCount(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const std::size_t length = hgsys::utf8CharLength(text, i);
        i += length == 0 ? 1 : length;
    }
    return count;
}

// The bytes' base64, without padding and without line breaks.
std::string Base64(const std::string& bytes) {
    std::ostringstream out;
    Poco::Base64Encoder encoder(out, Poco::BASE64_NO_PADDING);
    encoder.rdbuf()->setLineLength(0);
    encoder << bytes;
    encoder.close();
    return out.str();
}

// Every found form, by one Aho-Corasick automaton: time linear in the text's length whatever
// the forms, and for each end position only the longest form that ends there (the shorter ones
// lie within its span).
class Matcher {
public:
    explicit Matcher(const std::vector<std::string>& forms) {
        nodes_.emplace_back();
        for (const std::string& form : forms)
            insert(form);
        link();
    }

    // The spans [begin, end) of the forms found in the text, each end once.
    void find(const std::string& text,
              std::vector<std::pair<std::size_t, std::size_t>>& spans) const {
        std::int32_t state = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            std::int32_t next;
            while ((next = child(state, c)) < 0 && state != 0)
                state = nodes_[state].fail;
            state = next < 0 ? 0 : next;
            const std::size_t length = nodes_[state].longest;
            if (length > 0)
                spans.emplace_back(i + 1 - length, i + 1);
        }
    }

private:
    struct Node {
        std::vector<std::pair<unsigned char, std::int32_t>> next;  // sorted by byte
        std::int32_t fail = 0;
        std::size_t longest = 0;  // the longest form that ends here, 0 for none
    };

    std::int32_t child(std::int32_t node, unsigned char c) const {
        const auto& next = nodes_[node].next;
        const auto at = std::lower_bound(next.begin(), next.end(), c,
                                         [](const std::pair<unsigned char, std::int32_t>& e,
                                            unsigned char b) { return e.first < b; });
        return at != next.end() && at->first == c ? at->second : -1;
    }

    void insert(const std::string& form) {
        std::int32_t node = 0;
        for (const char byte : form) {
            const auto c = static_cast<unsigned char>(byte);
            std::int32_t next = child(node, c);
            if (next < 0) {
                next = static_cast<std::int32_t>(nodes_.size());
                nodes_.emplace_back();
                auto& edges = nodes_[node].next;
                edges.insert(std::upper_bound(edges.begin(), edges.end(),
                                              std::make_pair(c, std::int32_t{-1})),
                             {c, next});
            }
            node = next;
        }
        nodes_[node].longest = std::max(nodes_[node].longest, form.size());
    }

    // Failure links breadth first; each node's longest form is its own or its failure's.
    void link() {
        std::vector<std::int32_t> queue;
        for (const auto& edge : nodes_[0].next)
            queue.push_back(edge.second);
        for (std::size_t at = 0; at < queue.size(); ++at) {
            const std::int32_t node = queue[at];
            for (const auto& [c, next] : nodes_[node].next) {
                std::int32_t fail = nodes_[node].fail;
                std::int32_t target;
                while ((target = child(fail, c)) < 0 && fail != 0)
                    fail = nodes_[fail].fail;
                nodes_[next].fail = target < 0 ? 0 : target;
                nodes_[next].longest =
                    std::max(nodes_[next].longest, nodes_[nodes_[next].fail].longest);
                queue.push_back(next);
            }
        }
    }

    std::vector<Node> nodes_;
};

// The registered forms. A line reads the latest automaton without a lock; automatons that a
// registration replaced are kept (a line may still read one), as is the registry itself (a
// thread may log while the process ends).
struct Registry {
    std::mutex lock;  // registrations only
    std::set<std::string> forms;
    std::vector<std::unique_ptr<const Matcher>> built;
    std::atomic<const Matcher*> current{nullptr};

    static Registry& Inst() {
        static Registry* registry = new Registry;
        return *registry;
    }

    void add(std::vector<std::string> added) {
        std::lock_guard<std::mutex> guard(lock);
        bool grown = false;
        for (std::string& form : added) {
            if (forms.size() < kMostForms)
                grown |= forms.insert(std::move(form)).second;
        }
        if (!grown)
            return;
        built.push_back(
            std::make_unique<const Matcher>(std::vector<std::string>(forms.begin(), forms.end())));
        current.store(built.back().get(), std::memory_order_release);
    }
};

// The forms a secret is searched in: itself (its coded forms are found by decoding the line).
void AddSecret(std::vector<std::string>& forms, const std::string& secret) {
    if (CharacterCount(secret) >= SecretLeastCharacters)
        forms.push_back(secret);
}

void AddCredentials(std::vector<std::string>& forms, const std::string& user,
                    const std::string& password) {
    AddSecret(forms, user);
    AddSecret(forms, password);
    const std::string pair = user + ":" + password;
    if (!user.empty() && !password.empty() && CharacterCount(pair) >= SecretLeastCharacters) {
        forms.push_back(pair);
        // Padded as a Basic authorization carries it, and without the padding, as a text cut
        // or rewrapped may show it.
        std::string coded = Base64(pair);
        forms.push_back(coded);
        coded.append((4 - coded.size() % 4) % 4, '=');
        forms.push_back(coded);
    }
}

// A text as one more percent decoding reads it, with where each byte of it came from in the
// line: the unit [begin, end) of the line's bytes.
struct View {
    std::string text;
    std::vector<std::size_t> begin, end;
};

// The text as it stands, each byte its own unit.
View Undecoded(const std::string& text) {
    View view{text, std::vector<std::size_t>(text.size()), std::vector<std::size_t>(text.size())};
    for (std::size_t i = 0; i < text.size(); ++i) {
        view.begin[i] = i;
        view.end[i] = i + 1;
    }
    return view;
}

// The view decoded once more; false when it holds no percent code.
bool Decoded(const View& from, View& to) {
    to.text.clear();
    to.begin.clear();
    to.end.clear();
    bool decoded = false;
    const std::string& t = from.text;
    for (std::size_t i = 0; i < t.size();) {
        int high = -1, low = -1;
        if (t[i] == '%' && i + 2 < t.size()) {
            high = hgsys::HexDigitValue(t[i + 1]);
            low = hgsys::HexDigitValue(t[i + 2]);
        }
        if (high >= 0 && low >= 0) {
            to.text += static_cast<char>(high * 16 + low);
            to.begin.push_back(from.begin[i]);
            to.end.push_back(from.end[i + 2]);
            i += 3;
            decoded = true;
        } else {
            to.text += t[i];
            to.begin.push_back(from.begin[i]);
            to.end.push_back(from.end[i]);
            ++i;
        }
    }
    return decoded;
}

// The span widened to whole UTF-8 characters of the text.
std::pair<std::size_t, std::size_t> WholeCharacters(const std::string& text, std::size_t begin,
                                                    std::size_t end) {
    const auto inside = [&](std::size_t at) {
        // The start of the well-formed character that holds the byte at `at` after its first,
        // or `at` itself.
        if (at == 0 || at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            return at;
        for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
            const std::size_t length = hgsys::utf8CharLength(text, at - back);
            if (length > back)
                return at - back;
        }
        return at;
    };
    begin = inside(begin);
    const std::size_t last = inside(end);
    if (last < end)
        end = last + hgsys::utf8CharLength(text, last);
    return {begin, end};
}

}  // namespace

void RegisterSecret(const std::string& secret) {
    std::vector<std::string> forms;
    AddSecret(forms, secret);
    if (!forms.empty())
        Registry::Inst().add(std::move(forms));
}

void RegisterCredentials(const std::string& user, const std::string& password) {
    std::vector<std::string> forms;
    AddCredentials(forms, user, password);
    if (!forms.empty())
        Registry::Inst().add(std::move(forms));
}

void RegisterUrlSecrets(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return;
    const std::size_t begin = scheme + 3;
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", begin), url.size());
    const std::size_t at = url.rfind('@', authorityEnd - 1);
    if (at == std::string::npos || at < begin)
        return;
    View view = Undecoded(url.substr(begin, at - begin));
    std::vector<std::string> forms;
    for (int decodings = 0; decodings <= kDecodings; ++decodings) {
        AddSecret(forms, view.text);
        const std::size_t colon = view.text.find(':');
        if (colon != std::string::npos)
            AddCredentials(forms, view.text.substr(0, colon), view.text.substr(colon + 1));
        View next;
        if (!Decoded(view, next))
            break;
        view = std::move(next);
    }
    if (!forms.empty())
        Registry::Inst().add(std::move(forms));
}

namespace {

std::string MaskWith(const Matcher* matcher, const std::string& text) {
    if (!matcher || text.empty())
        return text;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    matcher->find(text, spans);
    if (text.find('%') != std::string::npos) {
        View view = Undecoded(text);
        View next;
        for (int decodings = 0; decodings < kDecodings && Decoded(view, next); ++decodings) {
            std::vector<std::pair<std::size_t, std::size_t>> found;
            matcher->find(next.text, found);
            for (const auto& [b, e] : found)
                spans.emplace_back(next.begin[b], next.end[e - 1]);
            std::swap(view, next);
        }
    }
    if (spans.empty())
        return text;
    for (auto& span : spans)
        span = WholeCharacters(text, span.first, span.second);
    std::sort(spans.begin(), spans.end());
    std::string out;
    out.reserve(text.size());
    std::size_t written = 0;
    for (std::size_t i = 0; i < spans.size();) {
        const std::size_t begin = spans[i].first;
        std::size_t end = spans[i].second;
        // Spans that overlap or touch are hidden as one.
        for (++i; i < spans.size() && spans[i].first <= end; ++i)
            end = std::max(end, spans[i].second);
        out.append(text, written, begin - written);
        out += "***";
        written = end;
    }
    out.append(text, written, std::string::npos);
    return out;
}

}  // namespace

std::string MaskSecrets(const std::string& text) {
    return MaskWith(Registry::Inst().current.load(std::memory_order_acquire), text);
}

std::string MaskSecrets(const std::string& text, const std::vector<std::string>& more) {
    std::vector<std::string> forms;
    for (const std::string& secret : more)
        AddSecret(forms, secret);
    if (forms.empty())
        return MaskSecrets(text);
    {
        Registry& registry = Registry::Inst();
        std::lock_guard<std::mutex> guard(registry.lock);
        forms.insert(forms.end(), registry.forms.begin(), registry.forms.end());
    }
    const Matcher matcher(forms);
    return MaskWith(&matcher, text);
}

namespace detail {

void ForgetSecrets() {
    Registry& registry = Registry::Inst();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.forms.clear();
    registry.current.store(nullptr, std::memory_order_release);
}

}  // namespace detail

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
