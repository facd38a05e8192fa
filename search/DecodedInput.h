#pragma once
// Files as users have them, decoded in front of the reading rule: UTF-16
// with a byte order mark becomes UTF-8 as it is read (invalid code units
// become U+FFFD), and a compressed file (gzip, bzip2, xz, lz4, zstd) gives
// its decompressed text, through libarchive's raw format and its filters.
// What comes out is read by the same rule as any file, so lines and line
// numbers are those of the decoded text. Memory stays bounded whatever the
// decoded size.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "search/Kernel.h"

namespace kv {

// Threads that may decode stretches of a large UTF-16 file ahead of its
// reader, shared by the files one search has open at once: the one input
// whose decoding costs more than its reading gets the cores a search may
// use.
class DecodeHelpers {
  public:
    explicit DecodeHelpers(std::size_t most = 0) : most_(most) {}
    // At most n in all from now on; those taken stay taken until given back.
    void setMost(std::size_t n);
    // Up to `want`, as many as are free; returns how many.
    std::size_t take(std::size_t want);
    void give(std::size_t n);

  private:
    std::mutex mutex_;
    std::size_t most_;
    std::size_t inUse_ = 0;
};

// A UTF-16 file of this size or more is decoded by helpers when a search
// has some to spare (below it, starting them costs more than they save), a
// stretch of this many bytes each, even, so that no unit spans two. A file
// takes up to kHelpersPerFile of them.
inline constexpr std::uint64_t kHelpedUtf16From = std::uint64_t{4} << 20;
inline constexpr std::size_t kHelpedStretch = 512 * 1024;
inline constexpr std::size_t kHelpersPerFile = 4;

struct DecodeOptions {
    bool utf16 = true;       // a file that starts with FF FE or FE FF
    bool decompress = true;  // [Search] Decompress
    // Null: every file is decoded on its reader's thread.
    DecodeHelpers* helpers = nullptr;
    bool operator==(const DecodeOptions&) const = default;
};

// No decoding at all: every file read as bytes.
inline constexpr DecodeOptions kBytesOnly{false, false, nullptr};

// A stream of bytes, read in order.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Up to n bytes (n > 0) into to; 0 at the end only. Throws Failure when
    // the system refuses a read.
    virtual std::size_t read(char* to, std::size_t n) = 0;
};

// Whether a file name asks for decompression: .gz .bz2 .xz .lz4 .zst, in
// any case of a to z.
bool hasCompressedExtension(std::string_view path);
// Whether the first bytes are the magic of one of those formats.
bool hasCompressedMagic(std::string_view head);

// Binary, as ripgrep and ugrep judge it: a NUL byte in the first 8 KB. Text
// the search decodes is not: UTF-16 with a BOM, and compressed files.
inline constexpr std::size_t kBinaryHead = 8192;
bool looksBinary(std::string_view head, std::string_view path);
// The same for a file; one that cannot be read is not (the search will say
// why).
bool isBinaryFile(const std::string& path);

class DecodedInput {
  public:
    // The decoding the open file needs, judged by its first bytes and its
    // name; null when it is to be read as bytes. The descriptor stays the
    // caller's and open for as long as this lives; it is read by position,
    // so its offset does not matter. size: what the file held when it was
    // opened; no more is read.
    static std::unique_ptr<DecodedInput> open(int fd, const std::string& path, std::uint64_t size,
                                              const DecodeOptions& options, Kernel kernel);
    ~DecodedInput();
    DecodedInput(const DecodedInput&) = delete;
    DecodedInput& operator=(const DecodedInput&) = delete;

    // Up to n decoded bytes; 0 at the end, or where the stream is damaged.
    // Throws Failure when the system refuses a read.
    std::size_t read(char* to, std::size_t n);
    bool utf16() const { return utf16_; }
    bool decompressed() const { return decompressed_; }
    // Why the decoded text ended early, in libarchive's words; empty when
    // it did not.
    const std::string& damage() const;
    // The same decoding again from the first decoded byte, over the same
    // descriptor: the text of a long line is read once more for its record.
    std::unique_ptr<DecodedInput> reopen() const;

  private:
    DecodedInput(int fd, std::string path, std::uint64_t size, const DecodeOptions& options,
                 Kernel kernel);
    bool build(bool compressed);

    int fd_;
    std::string path_;
    std::uint64_t size_;
    DecodeOptions options_;
    Kernel kernel_;
    bool compressed_ = false;
    bool magic_ = false;  // starts with a compressed format's magic bytes
    bool utf16_ = false;
    bool decompressed_ = false;
    std::unique_ptr<ByteSource> file_;
    class Archive;
    std::unique_ptr<Archive> archive_;
    bool gzip_ = false;  // starts with gzip's magic bytes
    class Gunzip;
    std::unique_ptr<Gunzip> gunzip_;
    std::unique_ptr<ByteSource> top_;  // what read() takes from
    bool failed_ = false;              // the system refused a read
    std::exception_ptr failure_;       // refused after bytes: thrown next
    std::string head_;                 // bytes read ahead to look for a BOM
    std::size_t headAt_ = 0;
};

// UTF-16 code units as UTF-8, a buffer at a time: a unit split between two
// calls, or a high surrogate whose low one comes in the next call, is kept
// for it. Invalid units (a lone surrogate, an odd last byte) become U+FFFD.
class Utf16Decoder {
  public:
    Utf16Decoder(bool bigEndian, Kernel kernel) : bigEndian_(bigEndian), kernel_(kernel) {}
    // Decodes [in, in + n) into out, which has room for at most 2 * n + 6
    // bytes; returns the bytes written.
    std::size_t decode(const char* in, std::size_t n, char* out);
    // At the end of the input: what is left over, as U+FFFD; at most 6
    // bytes.
    std::size_t finish(char* out);
    // Room decode() needs for n bytes of input.
    static constexpr std::size_t room(std::size_t n) { return (2 * n) + 6; }

  private:
    bool bigEndian_;
    Kernel kernel_;
    int odd_ = -1;            // a byte of a unit whose other byte is still to come
    std::uint32_t high_ = 0;  // a high surrogate waiting for its low one
};

}  // namespace kv
