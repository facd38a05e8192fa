#pragma once
// Fixtures in the forms users have: UTF-16 with or without a BOM, and text
// compressed as each format's own tool writes it (by libarchive's write
// side, so no command-line tool is needed).

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kvtest {

// UTF-16 of a UTF-8 text that holds only the code points given as units.
inline std::string utf16(const std::u16string& text, bool bigEndian, bool bom = true) {
    std::string out;
    if (bom) {
        out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    }
    for (const char16_t u : text) {
        const char lo = static_cast<char>(u & 0xFF);
        const char hi = static_cast<char>(u >> 8);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

enum class Format { Gzip, Bzip2, Xz, Lz4, Zstd };

struct FormatCase {
    Format format;
    const char* extension;
};

inline const std::vector<FormatCase> kFormats = {{Format::Gzip, ".gz"},
                                                 {Format::Bzip2, ".bz2"},
                                                 {Format::Xz, ".xz"},
                                                 {Format::Lz4, ".lz4"},
                                                 {Format::Zstd, ".zst"}};

inline la_ssize_t appendTo(struct archive* /*a*/, void* to, const void* bytes, size_t n) {
    static_cast<std::string*>(to)->append(static_cast<const char*>(bytes), n);
    return static_cast<la_ssize_t>(n);
}

// The text compressed in one of the formats, as its own tool would write it.
inline std::string compressed(std::string_view text, Format format) {
    std::string out;
    struct archive* a = archive_write_new();
    switch (format) {
        case Format::Gzip:
            archive_write_add_filter_gzip(a);
            break;
        case Format::Bzip2:
            archive_write_add_filter_bzip2(a);
            break;
        case Format::Xz:
            archive_write_add_filter_xz(a);
            break;
        case Format::Lz4:
            archive_write_add_filter_lz4(a);
            // Blocks of 64 KB (lz4 -B4): a damaged stream keeps the blocks before.
            archive_write_set_filter_option(a, "lz4", "block-size", "4");
            break;
        case Format::Zstd:
            archive_write_add_filter_zstd(a);
            break;
    }
    archive_write_set_format_raw(a);
    archive_write_set_bytes_in_last_block(a, 1);
    EXPECT_EQ(archive_write_open(a, &out, nullptr, appendTo, nullptr), ARCHIVE_OK)
        << archive_error_string(a);
    archive_entry* e = archive_entry_new();
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_size(e, static_cast<la_int64_t>(text.size()));
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    if (!text.empty()) {
        EXPECT_EQ(archive_write_data(a, text.data(), text.size()),
                  static_cast<la_ssize_t>(text.size()));
    }
    archive_write_close(a);
    archive_entry_free(e);
    archive_write_free(a);
    return out;
}

}  // namespace kvtest
