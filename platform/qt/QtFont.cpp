/*
 * Converts fonts and colours between the program's own DisplayFont and TColor values and Qt's
 * types, in both directions. A TColor is either a direct colour or a system colour code, and the
 * code is looked up in the palette given, so its result follows that palette. The substitutions at
 * the end affect how Qt resolves the face names that toQFont() passes on.
 */
#include "QtFont.h"

#include "platform/qt/QtViews.h"

namespace kv::qt {

QFont toQFont(const DisplayFont& font) {
    QFont f(fromBytes(font.name));
    // Qt accepts only point sizes above 0; otherwise the font keeps Qt's default size.
    if (font.size > 0) {
        f.setPointSize(font.size);
    }
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    f.setStrikeOut(font.strikeOut);
    return f;
}

DisplayFont fromQFont(const QFont& font, TColor color) {
    DisplayFont d;
    d.name = toBytes(font.family());
    if (d.name.size() > kMaxFaceName) {
        d.name.resize(kMaxFaceName);
    }
    // pointSize() is -1 for a font sized in pixels; DisplayFont's initial size then stays.
    d.size = font.pointSize() > 0 ? font.pointSize() : d.size;
    d.color = color;
    d.bold = font.bold();
    d.italic = font.italic();
    d.underline = font.underline();
    d.strikeOut = font.strikeOut();
    return d;
}

namespace {

// The system colour indices and the palette roles that stand for them.
QPalette::ColorRole roleOf(std::uint32_t index) {
    // An index without a case of its own gets the window's background colour.
    switch (index) {
        case 5:  // window background
            return QPalette::Base;
        case 7:  // menu text
        case 19:
            return QPalette::WindowText;
        case 8:  // window text
            return QPalette::Text;
        case 2:  // active caption
        case 13:
            return QPalette::Highlight;
        case 9:
        case 14:
            return QPalette::HighlightedText;
        case 0:
        case 15:
            return QPalette::Button;
        case 16:
            return QPalette::Dark;
        case 17:
            return QPalette::PlaceholderText;
        case 18:
            return QPalette::ButtonText;
        case 20:
            return QPalette::Light;
        case 21:
            return QPalette::Shadow;
        case 22:
            return QPalette::Midlight;
        case 23:
            return QPalette::ToolTipText;
        case 24:
            return QPalette::ToolTipBase;
        default:
            return QPalette::Window;
    }
}

}  // namespace

QColor toQColor(TColor color, const QPalette& palette) {
    const auto value = static_cast<std::uint32_t>(color);
    if (isSystemColour(color)) {
        // Only the low byte of a system colour code is the index.
        return palette.color(roleOf(value & 0xFFu));
    }
    // Red is in the lowest byte: 0x123456 gives red 0x56, green 0x34 and blue 0x12.
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

// The reverse of the direct case above: red 0x56, green 0x34 and blue 0x12 give 0x123456. Alpha is
// dropped and the top byte stays zero.
TColor fromQColor(const QColor& color) {
    return static_cast<TColor>(static_cast<std::uint32_t>(color.red()) |
                               (static_cast<std::uint32_t>(color.green()) << 8) |
                               (static_cast<std::uint32_t>(color.blue()) << 16));
}

void substituteDesignFonts() {
    // "System" and "MS Sans Serif" were proportional faces of about Arial's
    // widths; left to fontconfig, a minimal system picks a monospace face
    // for them and the captions run into the controls beside them.
    for (const char* face : {"Arial", "System", "MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2",
                             "Microsoft Sans Serif"}) {
        // Qt turns to a substitute when the named family is not installed, so a real Arial is
        // still used where there is one.
        QFont::insertSubstitution(QString::fromLatin1(face), QStringLiteral("Liberation Sans"));
    }
    QFont::insertSubstitution(QStringLiteral("Times New Roman"),
                              QStringLiteral("Liberation Serif"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
}

}  // namespace kv::qt
