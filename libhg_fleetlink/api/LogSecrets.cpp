#include "api/LogSecrets.h"

#include <Poco/Base64Encoder.h>

#include <hgsys/Numbers.h>
#include <hgsys/Utf8.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <sstream>
#include <utility>
#include <vector>

#include "app/Logger.h"

namespace hg {
namespace fleetlink {
namespace api {
namespace {

// How many times a line is decoded again ("%2540" is "%40", then "@").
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

using hgsys::detail::IsBlank;

// Every found form, by one Aho-Corasick automaton: time linear in the text's length whatever
// the forms, and for each end position only the longest form that ends there (the shorter ones
// lie within its span). The trie's nodes are numbered breadth first, so that the children of a
// node are consecutive numbers and an edge is the byte of the node it leads to: 13 bytes a node,
// and a node for each distinct beginning of a form.
class Matcher {
public:
    // From forms sorted in byte order, each once, none empty, none longer than SecretLongestForm.
    explicit Matcher(const std::vector<std::string>& forms) {
        root_.fill(0);
        std::vector<Range> ranges{{0, static_cast<std::uint32_t>(forms.size())}};
        std::vector<std::uint32_t> depths{0};
        label_.push_back(0);
        out_.push_back(0);
        for (std::uint32_t node = 0; node < ranges.size(); ++node) {
            first_.push_back(static_cast<std::uint32_t>(ranges.size()));
            const std::uint32_t depth = depths[node];
            std::uint32_t i = ranges[node].begin;
            const std::uint32_t end = ranges[node].end;
            // Sorted, the form that ends here (at most one) comes before those it begins.
            if (i < end && forms[i].size() == depth) {
                out_[node] = depth | kEnds;
                longest_ = std::max(longest_, static_cast<std::size_t>(depth));
                ++count_;
                ++i;
            }
            while (i < end) {
                const char c = forms[i][depth];
                std::uint32_t j = i + 1;
                while (j < end && forms[j][depth] == c)
                    ++j;
                ranges.push_back({i, j});
                depths.push_back(depth + 1);
                label_.push_back(static_cast<unsigned char>(c));
                out_.push_back(0);
                if (node == 0)
                    root_[static_cast<unsigned char>(c)] =
                        static_cast<std::uint32_t>(ranges.size() - 1);
                i = j;
            }
        }
        first_.push_back(static_cast<std::uint32_t>(ranges.size()));
        first_.shrink_to_fit();
        label_.shrink_to_fit();
        out_.shrink_to_fit();
        link();
    }

    std::size_t count() const { return count_; }
    std::size_t longest() const { return longest_; }

    // Whether the form is one of its forms.
    bool holds(const std::string& form) const {
        std::uint32_t node = 0;
        for (const char c : form) {
            if ((node = child(node, static_cast<unsigned char>(c))) == 0)
                return false;
        }
        return (out_[node] & kEnds) != 0;
    }

    // The forms, sorted in byte order.
    std::vector<std::string> forms() const {
        std::vector<std::string> forms;
        forms.reserve(count_);
        std::string path;
        // Depth first, each node's children in the order of their bytes: a form comes before
        // those it begins, and each before those with a greater byte at their first difference.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{0, first_[0]}};
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next == first_[node] && (out_[node] & kEnds))
                forms.push_back(path);
            if (next == first_[node + 1]) {
                stack.pop_back();
                if (!path.empty())
                    path.pop_back();
                continue;
            }
            const std::uint32_t child = next++;
            path += static_cast<char>(label_[child]);
            stack.emplace_back(child, first_[child]);
        }
        return forms;
    }

    // Calls found(begin, end) for the spans of the forms found in text[begin, end), each end
    // once, in the order of their ends.
    template <class Found>
    void find(const char* text, std::size_t begin, std::size_t end, Found found) const {
        std::uint32_t state = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            std::uint32_t next;
            while ((next = child(state, c)) == 0 && state != 0)
                state = fail_[state];
            state = next;
            // The root ends no form.
            if (state == 0)
                continue;
            const std::uint32_t length = out_[state] & ~kEnds;
            if (length != 0)
                found(i + 1 - length, i + 1);
        }
    }

private:
    static constexpr std::uint32_t kEnds = 0x80000000u;  // out_: a form ends at the node itself

    struct Range {
        std::uint32_t begin, end;  // the forms that pass through the node
    };

    // The node's child by the byte, 0 for none (the root is no node's child).
    std::uint32_t child(std::uint32_t node, unsigned char c) const {
        if (node == 0)
            return root_[c];
        const std::uint32_t begin = first_[node], end = first_[node + 1];
        if (end - begin <= 8) {
            for (std::uint32_t i = begin; i < end; ++i) {
                if (label_[i] == c)
                    return i;
            }
            return 0;
        }
        const auto at = std::lower_bound(label_.begin() + begin, label_.begin() + end, c);
        return at != label_.begin() + end && *at == c
                   ? static_cast<std::uint32_t>(at - label_.begin())
                   : 0;
    }

    // Failure links breadth first; each node's longest form is its own or its failure's.
    void link() {
        fail_.assign(label_.size(), 0);
        for (std::uint32_t node = 0; node + 1 < first_.size(); ++node) {
            for (std::uint32_t next = first_[node]; next < first_[node + 1]; ++next) {
                const unsigned char c = label_[next];
                std::uint32_t target = 0;
                if (node != 0) {
                    std::uint32_t fail = fail_[node];
                    while ((target = child(fail, c)) == 0 && fail != 0)
                        fail = fail_[fail];
                }
                fail_[next] = target;
                const std::uint32_t inherited = out_[target] & ~kEnds;
                if ((out_[next] & ~kEnds) < inherited)
                    out_[next] = (out_[next] & kEnds) | inherited;
            }
        }
    }

    std::vector<std::uint32_t> first_;     // each node's first child; one more, the end, at the end
    std::vector<std::uint32_t> fail_;      // each node's failure link
    std::vector<std::uint32_t> out_;       // the longest form that ends at each node, and kEnds
    std::vector<unsigned char> label_;     // the byte of the edge into each node
    std::array<std::uint32_t, 256> root_;  // the root's child by each byte
    std::size_t count_ = 0, longest_ = 0;
};

// Two lists of forms sorted in byte order as one.
std::vector<std::string> Merged(std::vector<std::string> a, std::vector<std::string> b) {
    std::vector<std::string> all;
    all.reserve(a.size() + b.size());
    std::merge(std::make_move_iterator(a.begin()), std::make_move_iterator(a.end()),
               std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()),
               std::back_inserter(all));
    return all;
}

// A holder's address is a multiple of this: its low bits count the lines that hold the latest.
constexpr std::uintptr_t kAlignment = 1024;
constexpr std::uintptr_t kCountBits = kAlignment - 1;

// The forms in two automatons: a registration builds anew only the one of the forms registered
// since the other was built, which is built anew with all of them once those grow past about
// twice the square root of its own (its forms are kept, shared by the holders that follow). So
// registrations one after another cost time in proportion to the square root of the forms each,
// not to all of them, and a line is searched twice at most.
struct alignas(kAlignment) Holder {
    Holder(std::shared_ptr<const Matcher> all, const std::vector<std::string>& recent)
        : earlier(std::move(all)), since(recent) {}
    std::atomic<long> letGo{0};  // after its replacement: the lines that still hold it
    const std::shared_ptr<const Matcher> earlier;  // null for none
    const Matcher since;

    std::size_t count() const { return (earlier ? earlier->count() : 0) + since.count(); }
    // The automatons a line is searched with.
    void addTo(std::vector<const Matcher*>& matchers) const {
        if (earlier)
            matchers.push_back(earlier.get());
        if (since.count() > 0)
            matchers.push_back(&since);
    }
};
static_assert(alignof(Holder) == kAlignment, "the count needs the low bits of its address");

// The automatons that lines read while a registration puts the next in their place: each line
// holds those it began with until it ends, and the last line to let go of a holder that was
// replaced frees it. The latest and the count of the lines that hold it are one word (its
// address, and the count in its low bits), so that a line takes it and counts itself in one
// step, without a lock; a replaced holder's count moves to it, and each line that lets go of it
// counts itself out there.
class Latest {
public:
    // The latest, held for a line; null when there is none, or when kCountBits lines hold it
    // already (saturated then).
    Holder* hold(bool& saturated) {
        std::uintptr_t word = word_.load(std::memory_order_relaxed);
        for (;;) {
            saturated = (word & kCountBits) == kCountBits;
            if ((word & ~kCountBits) == 0 || saturated)
                return nullptr;
            if (word_.compare_exchange_weak(word, word + 1, std::memory_order_acquire,
                                            std::memory_order_relaxed))
                return reinterpret_cast<Holder*>(word & ~kCountBits);
        }
    }

    void letGo(Holder* holder) {
        const auto address = reinterpret_cast<std::uintptr_t>(holder);
        std::uintptr_t word = word_.load(std::memory_order_relaxed);
        while ((word & ~kCountBits) == address) {
            if (word_.compare_exchange_weak(word, word - 1, std::memory_order_release,
                                            std::memory_order_relaxed))
                return;
        }
        // Replaced: its count moved to it.
        if (holder->letGo.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete holder;
    }

    // The latest as a registration reads it, under the registry's lock: no line frees it.
    const Holder* peek() const {
        return reinterpret_cast<const Holder*>(word_.load(std::memory_order_acquire) & ~kCountBits);
    }

    // Puts the next in place (null for none); the one before is freed once no line holds it.
    void replace(Holder* next) {
        const std::uintptr_t word =
            word_.exchange(reinterpret_cast<std::uintptr_t>(next), std::memory_order_acq_rel);
        auto* before = reinterpret_cast<Holder*>(word & ~kCountBits);
        const auto holding = static_cast<long>(word & kCountBits);
        if (before && before->letGo.fetch_add(holding, std::memory_order_acq_rel) + holding == 0)
            delete before;
    }

private:
    std::atomic<std::uintptr_t> word_{0};
};

// The registered forms: the latest holder of their automatons alone. Never destroyed: a thread
// may log while the process ends.
struct Registry {
    std::mutex lock;  // registrations, and the lines that find the latest saturated
    Latest latest;
    bool capTold = false;

    static Registry& Inst() {
        static Registry* registry = new Registry;
        return *registry;
    }

    void add(std::vector<std::string> added) {
        bool tell = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            const Holder* now = latest.peek();
            std::shared_ptr<const Matcher> earlier = now ? now->earlier : nullptr;
            std::size_t count = now ? now->count() : 0;
            std::sort(added.begin(), added.end());
            added.erase(std::unique(added.begin(), added.end()), added.end());
            std::vector<std::string> taken;
            bool refused = false;
            for (std::string& form : added) {
                if ((now && now->since.holds(form)) || (earlier && earlier->holds(form)))
                    continue;
                if (count < SecretMostForms && form.size() <= SecretLongestForm) {
                    taken.push_back(std::move(form));
                    ++count;
                } else {
                    refused = true;
                }
            }
            if (!taken.empty()) {
                std::vector<std::string> since =
                    Merged(now ? now->since.forms() : std::vector<std::string>(), std::move(taken));
                const std::size_t before = earlier ? earlier->count() : 0;
                std::size_t root = 0;
                while ((root + 1) * (root + 1) <= before)
                    ++root;
                if (since.size() > 32 + 2 * root) {
                    earlier = std::make_shared<const Matcher>(Merged(
                        earlier ? earlier->forms() : std::vector<std::string>(), std::move(since)));
                    since.clear();
                }
                latest.replace(new Holder(std::move(earlier), since));
            }
            tell = refused && !capTold;
        }
        // Said once, where a log can take it (asked of the log outside the registry's lock).
        if (tell && IsLoggerSetUp()) {
            std::lock_guard<std::mutex> guard(lock);
            tell = !capTold;
            capTold = true;
        } else {
            tell = false;
        }
        if (tell)
            GetLogStream().warning()
                << "<Log> A secret was not registered with the log, which hides at most "
                << SecretMostForms << " forms of secrets of at most " << SecretLongestForm
                << " bytes each: lines may show it (and any secret registered after it)."
                << std::endl;
    }
};

// A secret's forms as text: itself; without the blanks at its ends, as a text trimmed shows it;
// and with each run of blanks made one blank and none at its ends, as a text whose blanks are
// made one (an HTML page's title) shows it.
void AddSecret(std::vector<std::string>& forms, const std::string& secret) {
    if (CharacterCount(secret) < SecretLeastCharacters)
        return;
    forms.push_back(secret);
    std::size_t first = 0, last = secret.size();
    while (first < last && IsBlank(secret[first]))
        ++first;
    while (last > first && IsBlank(secret[last - 1]))
        --last;
    std::string made;
    for (std::size_t i = first; i < last; ++i) {
        if (!IsBlank(secret[i]))
            made += secret[i];
        else if (made.back() != ' ')
            made += ' ';
    }
    for (std::string form : {secret.substr(first, last - first), made}) {
        if (form != forms.back() && form != secret && CharacterCount(form) >= SecretLeastCharacters)
            forms.push_back(std::move(form));
    }
}

void AddCredentials(std::vector<std::string>& forms, const std::string& user,
                    const std::string& password) {
    AddSecret(forms, user);
    AddSecret(forms, password);
    const std::string pair = user + ":" + password;
    if (!user.empty() && !password.empty() && CharacterCount(pair) >= SecretLeastCharacters) {
        AddSecret(forms, pair);
        // Padded as a Basic authorization carries it, and without the padding, as a text cut
        // or rewrapped may show it.
        std::string coded = Base64(pair);
        forms.push_back(coded);
        coded.append((4 - coded.size() % 4) % 4, '=');
        forms.push_back(coded);
    }
}

// The text percent-decoded once; false when it holds no percent code.
bool PercentDecoded(const std::string& text, std::string& decoded) {
    decoded.clear();
    bool any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high =
            text[i] == '%' && i + 2 < text.size() ? hgsys::HexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hgsys::HexDigitValue(text[i + 2]) : -1;
        if (low >= 0) {
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
            any = true;
        } else {
            decoded += text[i];
        }
    }
    return any;
}

// The code that starts at text[at] ('%' or '&'): a percent code ("%40") or a character
// reference of XML and HTML ("&#64;", "&#x40;", "&lt;", "&gt;", "&amp;", "&quot;", "&apos;").
// Its length, with what it stands for in `bytes` (UTF-8); 0 where none starts.
std::size_t CodeAt(const std::string& text, std::size_t at, std::string& bytes) {
    const std::size_t n = text.size();
    if (text[at] == '%') {
        if (at + 2 >= n)
            return 0;
        const int high = hgsys::HexDigitValue(text[at + 1]);
        const int low = hgsys::HexDigitValue(text[at + 2]);
        if (high < 0 || low < 0)
            return 0;
        bytes.assign(1, static_cast<char>(high * 16 + low));
        return 3;
    }
    static const std::pair<const char*, char> kNamed[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& [name, c] : kNamed) {
        const std::size_t length = std::strlen(name);
        if (text.compare(at, length, name) == 0) {
            bytes.assign(1, c);
            return length;
        }
    }
    if (at + 1 >= n || text[at + 1] != '#')
        return 0;
    const bool hex = at + 2 < n && (text[at + 2] == 'x' || text[at + 2] == 'X');
    std::size_t i = at + (hex ? 3 : 2);
    const std::size_t digitsBegin = i;
    std::uint32_t code = 0;
    // At most 10 digits (leading zeros included): a reference is never read further.
    for (; i < n && i - digitsBegin < 10; ++i) {
        const int digit = hex ? hgsys::HexDigitValue(text[i])
                              : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0)
            break;
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        if (code > 0x10FFFF)
            return 0;
    }
    if (i == digitsBegin || i >= n || text[i] != ';' || code == 0)
        return 0;
    bytes.clear();
    if (code < 0x80) {
        bytes += static_cast<char>(code);
    } else if (code < 0x800) {
        bytes += static_cast<char>(0xC0 | (code >> 6));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        bytes += static_cast<char>(0xE0 | (code >> 12));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (code >> 18));
        bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
    return i + 1 - at;
}

// A line decoded once more, with where each of its bytes came from: the line's bytes are cut
// into units, one for each byte the decodings left as it was and one for each code they decoded
// (of one byte, or the several of a character); `from` holds for each byte the start of its
// unit in the line, and kContinued on every byte of a unit but its first. The units follow one
// another in the line, so that a unit ends where the next begins.
template <class Index>
struct View {
    static constexpr Index kContinued = Index(1) << (std::numeric_limits<Index>::digits - 1);

    std::string text;
    std::vector<Index> from;
    std::vector<std::pair<std::size_t, std::size_t>> decoded;  // the units this decoding made

    // Decodes `source` (the line itself when sourceFrom is null, else a view of it with that
    // `from`) once more into this; false when it holds no code.
    bool decode(const std::string& source, const Index* sourceFrom) {
        text.clear();
        from.clear();
        decoded.clear();
        std::string bytes;
        std::size_t copied = 0;  // the source's bytes before this one are in the view
        // The source's bytes from `copied` to `end`, each a unit as it was.
        const auto copy = [&](std::size_t end) {
            text.append(source, copied, end - copied);
            const std::size_t at = from.size();
            from.resize(at + (end - copied));
            if (sourceFrom)
                std::copy(sourceFrom + copied, sourceFrom + end, from.begin() + at);
            else
                std::iota(from.begin() + at, from.end(), static_cast<Index>(copied));
            copied = end;
        };
        for (std::size_t next = copied; next < source.size(); ++next) {
            if (source[next] != '%' && source[next] != '&')
                continue;
            const std::size_t length = CodeAt(source, next, bytes);
            if (length == 0)
                continue;
            if (decoded.empty()) {
                text.reserve(source.size());
                from.reserve(source.size());
            }
            copy(next);
            // A code's first byte, '%' or '&', begins a unit of its own.
            const Index begin = sourceFrom ? sourceFrom[next] : static_cast<Index>(next);
            decoded.emplace_back(text.size(), text.size() + bytes.size());
            text += bytes;
            from.push_back(begin);
            from.insert(from.end(), bytes.size() - 1, begin | kContinued);
            copied = next + length;
            next = copied - 1;
        }
        if (decoded.empty())
            return false;
        copy(source.size());
        return true;
    }

    // The span of the line that the bytes [begin, end) of the view came from: whole units.
    std::pair<std::size_t, std::size_t> inLine(std::size_t begin, std::size_t end,
                                               std::size_t lineSize) const {
        while (end < text.size() && (from[end] & kContinued))
            ++end;
        return {from[begin] & ~kContinued, end == text.size() ? lineSize : from[end]};
    }
};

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

// The text with what the automatons find hidden: in the text itself, and in the text decoded
// once, twice and three times (percent codes and character references). A form the decodings
// changed holds a byte one of them made, so each decoded view is searched only around the bytes
// its own decoding made (a form found elsewhere in it stands in the view before it as well): the
// time stays linear in the text's length, whatever it holds.
template <class Index>
std::string MaskWithOffsets(const std::vector<const Matcher*>& matchers, const std::string& text) {
    std::size_t longest = 0;
    for (const Matcher* matcher : matchers)
        longest = std::max(longest, matcher->longest());
    if (longest == 0 || text.empty())
        return text;
    // The furthest end of a span found that begins at each byte, 0 for none.
    std::vector<Index> reach;
    const auto hide = [&](std::size_t begin, std::size_t end) {
        const auto whole = WholeCharacters(text, begin, end);
        if (reach.empty())
            reach.assign(text.size(), 0);
        reach[whole.first] = std::max(reach[whole.first], static_cast<Index>(whole.second));
    };
    for (const Matcher* matcher : matchers)
        matcher->find(text.data(), 0, text.size(), hide);
    {
        View<Index> views[2];
        const std::string* source = &text;
        const Index* sourceFrom = nullptr;
        for (int decodings = 0; decodings < kDecodings; ++decodings) {
            View<Index>& view = views[decodings % 2];
            if (!view.decode(*source, sourceFrom))
                break;
            const auto found = [&](std::size_t begin, std::size_t end) {
                const auto span = view.inLine(begin, end, text.size());
                hide(span.first, span.second);
            };
            // The windows around the decoded units, those that meet or touch taken as one.
            for (std::size_t i = 0; i < view.decoded.size();) {
                const std::size_t begin =
                    view.decoded[i].first > longest - 1 ? view.decoded[i].first - (longest - 1) : 0;
                std::size_t end = view.decoded[i].second + longest - 1;
                for (++i; i < view.decoded.size() && view.decoded[i].first <= end + longest - 1;
                     ++i)
                    end = view.decoded[i].second + longest - 1;
                end = std::min(end, view.text.size());
                for (const Matcher* matcher : matchers)
                    matcher->find(view.text.data(), begin, end, found);
            }
            source = &view.text;
            sourceFrom = view.from.data();
        }
    }
    if (reach.empty())
        return text;
    std::string out;
    out.reserve(text.size());
    std::size_t written = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (reach[i] == 0) {
            ++i;
            continue;
        }
        std::size_t end = reach[i];
        // Spans that overlap or touch are hidden as one.
        for (std::size_t j = i + 1; j <= end && j < text.size(); ++j)
            end = std::max(end, static_cast<std::size_t>(reach[j]));
        out.append(text, written, i - written);
        out += "***";
        written = end;
        i = end;
    }
    out.append(text, written, std::string::npos);
    return out;
}

std::string MaskWith(const std::vector<const Matcher*>& matchers, const std::string& text) {
    // Offsets of 32 bits for every line but one of 2 GiB or more.
    if (text.size() < (std::size_t{1} << 31))
        return MaskWithOffsets<std::uint32_t>(matchers, text);
    return MaskWithOffsets<std::size_t>(matchers, text);
}

// The text masked with the latest automatons, held while it is, and with the further one given.
std::string MaskWithLatest(const std::string& text, const Matcher* further) {
    Registry& registry = Registry::Inst();
    bool saturated = false;
    Holder* holder = registry.latest.hold(saturated);
    struct LetGo {
        Latest& latest;
        Holder* holder;
        ~LetGo() {
            if (holder)
                latest.letGo(holder);
        }
    } letGo{registry.latest, holder};
    std::vector<const Matcher*> matchers;
    if (further)
        matchers.push_back(further);
    if (saturated) {
        // As many lines as the count takes hold the latest: this one reads it under the lock,
        // which keeps it in place.
        std::lock_guard<std::mutex> guard(registry.lock);
        if (const Holder* now = registry.latest.peek())
            now->addTo(matchers);
        return MaskWith(matchers, text);
    }
    if (holder)
        holder->addTo(matchers);
    return matchers.empty() ? text : MaskWith(matchers, text);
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
    std::string user = url.substr(begin, at - begin);
    std::vector<std::string> forms;
    for (int decodings = 0; decodings <= kDecodings; ++decodings) {
        AddSecret(forms, user);
        const std::size_t colon = user.find(':');
        if (colon != std::string::npos)
            AddCredentials(forms, user.substr(0, colon), user.substr(colon + 1));
        std::string next;
        if (!PercentDecoded(user, next))
            break;
        user = std::move(next);
    }
    if (!forms.empty())
        Registry::Inst().add(std::move(forms));
}

std::string MaskSecrets(const std::string& text) {
    return MaskWithLatest(text, nullptr);
}

std::string MaskSecrets(const std::string& text, const std::vector<std::string>& more) {
    std::vector<std::string> forms;
    View<std::size_t> decoded;
    for (const std::string& secret : more) {
        AddSecret(forms, secret);
        // As it stands in a document, and as its reader takes it.
        if (decoded.decode(secret, nullptr))
            AddSecret(forms, decoded.text);
    }
    if (forms.empty())
        return MaskSecrets(text);
    std::sort(forms.begin(), forms.end());
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    forms.erase(
        std::remove_if(forms.begin(), forms.end(),
                       [](const std::string& form) { return form.size() > SecretLongestForm; }),
        forms.end());
    const Matcher further(forms);
    return MaskWithLatest(text, &further);
}

namespace detail {

void ForgetSecrets() {
    Registry& registry = Registry::Inst();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.latest.replace(nullptr);
    registry.capTold = false;
}

}  // namespace detail

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
