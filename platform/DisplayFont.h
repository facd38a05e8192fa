#pragma once
// The display font of the results views, as it is stored: face, size in
// points, a 32-bit colour and four style flags.

#include <cstdint>
#include <string>

namespace kv {

// A colour: 0x00BBGGRR, or 0x80000000 + a system colour index.
using TColor = std::int32_t;
inline constexpr TColor kSystemColourFlag = static_cast<TColor>(0x80000000u);
inline constexpr TColor clWindowText = static_cast<TColor>(0x80000008u);  // -2147483640

inline constexpr std::size_t kMaxFaceName = 31;

struct DisplayFont {
    std::string name = "System";
    std::int32_t size = 10;
    TColor color = clWindowText;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;

    bool operator==(const DisplayFont&) const = default;
};

inline bool isSystemColour(TColor c) {
    return (static_cast<std::uint32_t>(c) & 0x80000000u) != 0;
}

}  // namespace kv

namespace kv {

// The font-choice dialog: face, style, size, underline, strike-out, colour.
class IFontDialog {
  public:
    virtual ~IFontDialog() = default;
    // Starts on font; true, with font set to the choice, when confirmed.
    virtual bool chooseFont(DisplayFont& font) = 0;
};

}  // namespace kv
