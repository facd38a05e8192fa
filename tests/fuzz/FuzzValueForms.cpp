// The integer, boolean and number-text readers on any text.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/ValueForms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto v = kv::integerValue(text)) {
        // Decimal text written by the program reads back as the same value.
        if (kv::integerValue(kv::integerText(*v)) != v) {
            std::abort();
        }
    }
    kv::readBoolean(text, true);
    if (auto n = kv::numberTextValue(text); n && !std::isfinite(*n)) {
        std::abort();
    }
    return 0;
}
