// The match rule on any bytes: the first occurrence found by the vector test
// and by Two-Way, with every kernel the processor runs, is the one every position tried finds.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "search/Kernel.h"
#include "search/MatchRule.h"

namespace {

char fold(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

std::size_t firstByDefinition(const std::string& needle, const std::string& hay) {
    for (std::size_t at = 0; at + needle.size() <= hay.size(); ++at) {
        std::size_t k = 0;
        while (k < needle.size() && fold(hay[at + k]) == fold(needle[k])) {
            ++k;
        }
        if (k == needle.size()) {
            return at;
        }
    }
    return hay.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first byte gives the string's length; the string, then the line.
    const std::size_t m = 1 + data[0] % 80;
    if (size - 1 < m) {
        return 0;
    }
    const std::string needle(reinterpret_cast<const char*>(data) + 1, m);
    const std::string hay(reinterpret_cast<const char*>(data) + 1 + m, size - 1 - m);
    if (needle.find_first_of("\r\n") != std::string::npos) {
        return 0;  // found nowhere, by the rule
    }
    const std::size_t want = firstByDefinition(needle, hay);
    for (kv::Kernel kernel : kv::supportedKernels()) {
        for (auto method : {kv::Matcher::Method::ByLength, kv::Matcher::Method::TwoWay}) {
            const kv::Matcher matcher(needle, kernel, method);
            const char* got = matcher.find(hay.data(), hay.data() + hay.size());
            if (static_cast<std::size_t>(got - hay.data()) != want) {
                std::abort();
            }
        }
    }
    return 0;
}
