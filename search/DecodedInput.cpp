#include "DecodedInput.h"

#include <archive.h>
#include <archive_entry.h>
#if KV_VECTOR_KERNELS
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Failure.h"
#include "platform/FileDescriptor.h"

namespace kv {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// UTF-16 read to be decoded into a reader's buffer: within the second-level
// cache, with what it becomes.
constexpr std::size_t kDirectChunk = 128 * 1024;
// A caller's buffer is filled until less room is left than this needs.
constexpr std::size_t kLeastStretch = 64 * 1024;

// The file's bytes by position, up to the size it had when it was opened.
class FileSource : public ByteSource {
  public:
    FileSource(int fd, const std::string& path, std::uint64_t size)
        : fd_(fd), path_(path), left_(size) {}
    std::size_t read(char* to, std::size_t n) override {
        for (;;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
            if (want == 0) {
                return 0;
            }
            const ssize_t got = ::pread(fd_, to, want, static_cast<off_t>(at_));
            if (got >= 0) {
                at_ += static_cast<std::uint64_t>(got);
                left_ -= static_cast<std::uint64_t>(got);
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) {
                throw Failure("Cannot read file " + path_ + ": " + std::strerror(errno));
            }
        }
    }

  private:
    int fd_;
    const std::string& path_;
    std::uint64_t at_ = 0;
    std::uint64_t left_;
};

std::size_t putUtf8(std::uint32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

constexpr std::uint32_t kReplacement = 0xFFFD;

}  // namespace

#if KV_VECTOR_KERNELS
namespace {

// Which bytes of eight 16-bit lanes stay, for each set of lanes that hold a
// two-byte character: the low byte of every lane, the high byte of those.
struct Compress {
    std::array<std::array<unsigned char, 16>, 256> shuffle{};
    std::array<unsigned char, 256> length{};
};

constexpr Compress makeCompress() {
    Compress c;
    for (unsigned m = 0; m < 256; ++m) {
        unsigned n = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            c.shuffle[m][n++] = static_cast<unsigned char>(2 * lane);
            if ((m >> lane) & 1U) {
                c.shuffle[m][n++] = static_cast<unsigned char>((2 * lane) + 1);
            }
        }
        c.length[m] = static_cast<unsigned char>(n);
        for (; n < 16; ++n) {
            c.shuffle[m][n] = 0x80;  // zero
        }
    }
    return c;
}

constexpr Compress kCompress = makeCompress();

// Sixteen units below U+0800 (v, the units in host order) as UTF-8 at o:
// each 128-bit half packs its eight by the table. Returns the bytes made;
// the stores may write up to 32 bytes from o.
__attribute__((target("avx2"), always_inline)) inline std::size_t twoByteStep(__m256i v, char* o) {
    // Below U+0800 every unit is positive as a signed one.
    const __m256i two = _mm256_cmpgt_epi16(v, _mm256_set1_epi16(0x7F));
    // 110xxxxx 10xxxxxx, the first in the low byte.
    const __m256i pair = _mm256_or_si256(
        _mm256_or_si256(_mm256_srli_epi16(v, 6),
                        _mm256_slli_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0x3F)), 8)),
        _mm256_set1_epi16(static_cast<short>(0x80C0)));
    const __m256i bytes = _mm256_blendv_epi8(v, pair, two);
    // packs works within each half: the low eight bytes of each hold its lanes.
    const auto m = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_packs_epi16(two, _mm256_setzero_si256())));
    const unsigned m0 = m & 0xFFU;
    const unsigned m1 = (m >> 16) & 0xFFU;
    const __m256i order = _mm256_inserti128_si256(
        _mm256_castsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCompress.shuffle[m0].data()))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCompress.shuffle[m1].data())), 1);
    const __m256i packed = _mm256_shuffle_epi8(bytes, order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed));
    const std::size_t first = kCompress.length[m0];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + first), _mm256_extracti128_si256(packed, 1));
    return first + kCompress.length[m1];
}

__attribute__((target("avx2"), always_inline)) inline __m256i loadUnits(const unsigned char* b,
                                                                        bool bigEndian) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    return bigEndian ? _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8)) : v;
}

// Of sixteen units (host order), those below U+0800 in front as UTF-8 at o:
// how many were taken; o moves past their bytes. The stores may write up
// to 32 bytes from o.
__attribute__((target("avx2"), always_inline)) inline std::size_t leadingStep(__m256i v, char*& o) {
    const __m256i zero = _mm256_setzero_si256();
    const auto small = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(
        _mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xF800))), zero)));
    if (small == 0xFFFFFFFFU) {
        o += twoByteStep(v, o);
        return 16;
    }
    // Two mask bits a unit: the units before the first one it does not take.
    const unsigned bits = static_cast<unsigned>(__builtin_ctz(~small));
    if (bits < 2) {
        return 0;
    }
    const std::uint32_t front = (std::uint32_t{1} << bits) - 1;
    const auto ascii = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(
        _mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xFF80))), zero)));
    twoByteStep(v, o);
    const std::size_t units = bits / 2;
    o += units + static_cast<std::size_t>(__builtin_popcount(~ascii & front)) / 2;
    return units;
}

// Units below U+0800 (ASCII and the one- and two-byte characters of Latin,
// Greek, Cyrillic, Hebrew, Arabic text) with AVX2: 32 ASCII units a step,
// else sixteen units a step, with no branch on where the two-byte ones lie.
// Stops before a unit it does not take (three bytes or a surrogate) or when
// fewer than sixteen are left; the scalar loop takes those. The stores may
// write up to 32 bytes past what they took, within decode()'s room.
__attribute__((target("avx2"))) void fastRun(const unsigned char*& from, const unsigned char* end,
                                             char*& to, bool bigEndian) {
    // Locals: the stores through o could otherwise alias the references.
    const unsigned char* b = from;
    char* o = to;
    const __m256i notAscii = _mm256_set1_epi16(static_cast<short>(0xFF80));
    // Text that is not all ASCII tends to stay so: it goes by the sixteen-unit
    // steps for a while before ASCII is tried again, which spares a branch
    // taken at random.
    constexpr int kMixedSteps = 16;
    int mixed = 0;
    while (end - b >= 32) {
        if (end - b >= 64) {
            const __m256i v1 = loadUnits(b, bigEndian);
            const __m256i v2 = loadUnits(b + 32, bigEndian);
            if (mixed > 0) {
                --mixed;
            } else if (_mm256_testz_si256(_mm256_or_si256(v1, v2), notAscii) == 0) {
                mixed = kMixedSteps;
            } else {
                // packus works within 128-bit lanes: the quarters come back in order.
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                                    _mm256_permute4x64_epi64(_mm256_packus_epi16(v1, v2), 0xD8));
                o += 32;
                b += 64;
                continue;
            }
            const __m256i large = _mm256_set1_epi16(static_cast<short>(0xF800));
            if (_mm256_testz_si256(_mm256_or_si256(v1, v2), large) != 0) {
                o += twoByteStep(v1, o);
                o += twoByteStep(v2, o);
                b += 64;
                continue;
            }
            const std::size_t first = leadingStep(v1, o);
            b += 2 * first;
            if (first < 16) {
                break;
            }
            const std::size_t second = leadingStep(v2, o);
            b += 2 * second;
            if (second < 16) {
                break;
            }
            continue;
        }
        const std::size_t units = leadingStep(loadUnits(b, bigEndian), o);
        b += 2 * units;
        if (units < 16) {
            break;
        }
    }
    from = b;
    to = o;
}

}  // namespace
#endif

std::size_t Utf16Decoder::decode(const char* in, std::size_t n, char* out) {
    const auto* b = reinterpret_cast<const unsigned char*>(in);
    const unsigned char* const end = b + n;
    char* o = out;
    auto unit = [&](std::uint32_t u) {
        if (high_ != 0) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                o += putUtf8(0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00), o);
                high_ = 0;
                return;
            }
            o += putUtf8(kReplacement, o);
            high_ = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            high_ = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            o += putUtf8(kReplacement, o);
        } else {
            o += putUtf8(u, o);
        }
    };
    if (odd_ >= 0 && b < end) {
        const auto first = static_cast<std::uint32_t>(odd_);
        const std::uint32_t second = *b++;
        odd_ = -1;
        unit(bigEndian_ ? (first << 8) | second : first | (second << 8));
    }
#if KV_VECTOR_KERNELS
    const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
#endif
    while (end - b >= 2) {
#if KV_VECTOR_KERNELS
        // Runs of ASCII, the common case, many units at a time; the scalar
        // kernel takes every unit by the loop below.
        if (high_ == 0 && (kernel_ == Kernel::Avx2 || kernel_ == Kernel::Avx512)) {
            fastRun(b, end, o, bigEndian_);
            if (end - b < 2) {
                break;
            }
        } else if (high_ == 0 && kernel_ == Kernel::Sse2 && end - b >= 32) {
            __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
            __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16));
            if (bigEndian_) {
                v1 = _mm_or_si128(_mm_slli_epi16(v1, 8), _mm_srli_epi16(v1, 8));
                v2 = _mm_or_si128(_mm_slli_epi16(v2, 8), _mm_srli_epi16(v2, 8));
            }
            const __m128i zero = _mm_setzero_si128();
            const auto ascii =
                static_cast<std::uint32_t>(
                    _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v1, notAscii), zero))) |
                (static_cast<std::uint32_t>(
                     _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v2, notAscii), zero)))
                 << 16);
            // The ASCII units in front are taken at once; the store may
            // write past them, within the room decode() has.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v1, v2));
            if (ascii == 0xFFFFFFFF) {
                o += 16;
                b += 32;
                continue;
            }
            const auto units = static_cast<std::size_t>(__builtin_ctz(~ascii)) / 2;
            o += units;
            b += 2 * units;
        }
#endif
        const std::uint32_t u =
            bigEndian_ ? (std::uint32_t{b[0]} << 8) | b[1] : b[0] | (std::uint32_t{b[1]} << 8);
        b += 2;
        unit(u);
    }
    if (b < end) {
        odd_ = *b;
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t Utf16Decoder::finish(char* out) {
    std::size_t n = 0;
    if (high_ != 0) {
        n += putUtf8(kReplacement, out + n);
        high_ = 0;
    }
    if (odd_ >= 0) {
        n += putUtf8(kReplacement, out + n);
        odd_ = -1;
    }
    return n;
}

namespace {

// UTF-16 code units from another source as UTF-8.
class Utf16Source : public ByteSource {
  public:
    Utf16Source(ByteSource& from, bool bigEndian, Kernel kernel)
        : from_(from),
          decoder_(bigEndian, kernel),
          in_(kDirectChunk),
          out_(Utf16Decoder::room(kChunk)) {}
    std::size_t read(char* to, std::size_t n) override {
        // Room enough: decoded straight into the caller's buffer, a stretch
        // within the cache at a time until it is nearly full, so that its
        // blocks are as long as those of UTF-8 (a worker holds a step for
        // each block of a file it reads ahead).
        while (at_ == len_ && !done_ && n >= Utf16Decoder::room(kChunk)) {
            std::size_t made = 0;
            while (!done_ && n - made >= Utf16Decoder::room(kLeastStretch)) {
                const std::size_t want =
                    std::min(in_.size(), (n - made - Utf16Decoder::room(0)) / 2);
                const std::size_t got = from_.read(in_.data(), want);
                made += got == 0 ? decoder_.finish(to + made)
                                 : decoder_.decode(in_.data(), got, to + made);
                done_ = got == 0;
            }
            if (made > 0) {
                return made;
            }
        }
        while (at_ == len_) {
            if (done_) {
                return 0;
            }
            at_ = 0;
            const std::size_t got = from_.read(in_.data(), kChunk);
            if (got == 0) {
                done_ = true;
                len_ = decoder_.finish(out_.data());
            } else {
                len_ = decoder_.decode(in_.data(), got, out_.data());
            }
        }
        const std::size_t give = std::min(n, len_ - at_);
        std::memcpy(to, out_.data() + at_, give);
        at_ += give;
        return give;
    }

  private:
    ByteSource& from_;
    Utf16Decoder decoder_;
    std::vector<char> in_;
    std::vector<char> out_;
    std::size_t at_ = 0;
    std::size_t len_ = 0;
    bool done_ = false;
};

}  // namespace

// The decompressed text of a file through libarchive: the raw format (one
// entry, the data) behind the five filters. Only those are enabled: others
// would start external programs.
class DecodedInput::Archive : public ByteSource {
  public:
    explicit Archive(ByteSource& from) : from_(from), buf_(kChunk), a_(archive_read_new()) {}
    ~Archive() override {
        if (a_ != nullptr) {
            archive_read_free(a_);
        }
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // False when the text is empty or damaged from its start (damage()
    // says which).
    bool start() {
        if (a_ == nullptr) {
            damage_ = "out of memory";
            return false;
        }
        archive_read_support_filter_gzip(a_);
        archive_read_support_filter_bzip2(a_);
        archive_read_support_filter_xz(a_);
        archive_read_support_filter_lz4(a_);
        archive_read_support_filter_zstd(a_);
        archive_read_support_format_raw(a_);
        int rc = archive_read_open(a_, this, nullptr, &Archive::readCallback, nullptr);
        archive_entry* entry = nullptr;
        if (rc == ARCHIVE_OK) {
            rc = archive_read_next_header(a_, &entry);
        }
        filtered_ = archive_filter_count(a_) > 1;
        if (rc == ARCHIVE_OK || rc == ARCHIVE_WARN) {
            return true;
        }
        // An empty text is no format's, not even the raw one's: libarchive
        // says so with its errno for a file format (EILSEQ here). That is no
        // damage.
        if (rc != ARCHIVE_EOF && archive_errno(a_) != EILSEQ) {
            fail();
        } else {
            ended_ = true;
            rethrow();
        }
        return false;
    }
    std::size_t read(char* to, std::size_t n) override {
        // Block by block: a failure inside a larger read would drop the
        // bytes before it.
        while (left_ == 0) {
            if (ended_) {
                return 0;
            }
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int rc = archive_read_data_block(a_, &block, &size, &offset);
            if (rc == ARCHIVE_EOF) {
                ended_ = true;
                return 0;
            }
            if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
                if (rc != ARCHIVE_RETRY) {
                    fail();
                }
                continue;
            }
            block_ = static_cast<const char*>(block);
            left_ = size;
        }
        const std::size_t give = std::min(n, left_);
        std::memcpy(to, block_, give);
        block_ += give;
        left_ -= give;
        return give;
    }
    bool filtered() const { return filtered_; }
    const std::string& damage() const { return damage_; }
    // The file has a format's magic and no filter took it: too little of
    // it is there for libarchive to know it, which would give its bytes.
    void cutShort() {
        ended_ = true;
        damage_ = "too short to be decompressed";
    }

  private:
    static la_ssize_t readCallback(struct archive* a, void* self, const void** buffer) {
        auto* me = static_cast<Archive*>(self);
        try {
            const std::size_t got = me->from_.read(me->buf_.data(), me->buf_.size());
            *buffer = me->buf_.data();
            return static_cast<la_ssize_t>(got);
        } catch (...) {
            // The system's refusal is thrown again once libarchive has let go;
            // nothing may unwind through its C frames.
            me->failure_ = std::current_exception();
            archive_set_error(a, EIO, "read failure");
            return -1;
        }
    }
    void rethrow() {
        if (failure_) {
            std::rethrow_exception(std::exchange(failure_, nullptr));
        }
    }
    void fail() {
        ended_ = true;
        rethrow();
        const char* why = archive_error_string(a_);
        damage_ = why != nullptr && *why != '\0' ? why : "damaged data";
    }

    ByteSource& from_;
    std::vector<char> buf_;
    struct archive* a_;
    std::exception_ptr failure_;
    std::string damage_;
    bool filtered_ = false;
    bool ended_ = false;
    const char* block_ = nullptr;  // of the block libarchive gave last, what is left
    std::size_t left_ = 0;
};

namespace {

std::string lowerTail(std::string_view path, std::size_t n) {
    std::string tail(path.substr(path.size() - std::min(n, path.size())));
    for (char& c : tail) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return tail;
}

}  // namespace

bool hasCompressedExtension(std::string_view path) {
    const std::string_view name = path.substr(path.rfind('/') + 1);
    for (const std::string_view ext : {".gz", ".bz2", ".xz", ".lz4", ".zst"}) {
        // A name that is only the extension is a hidden file of that name.
        if (name.size() > ext.size() && lowerTail(name, ext.size()) == ext) {
            return true;
        }
    }
    return false;
}

namespace {

// The magic bytes of the formats that text cannot start with (bzip2's "BZh"
// can).
bool hasBinaryMagic(std::string_view head) {
    for (const std::string_view magic :
         {std::string_view("\x1F\x8B", 2),
          std::string_view("\xFD"
                           "7zXZ\0",
                           6),
          std::string_view("\x04\x22\x4D\x18", 4), std::string_view("\x28\xB5\x2F\xFD", 4)}) {
        if (head.starts_with(magic)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool hasCompressedMagic(std::string_view head) {
    return hasBinaryMagic(head) || head.starts_with("BZh");
}

bool looksBinary(std::string_view head, std::string_view path) {
    head = head.substr(0, kBinaryHead);
    if (head.find('\0') == std::string_view::npos) {
        return false;
    }
    const bool bom = head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF");
    return !bom && !hasCompressedMagic(head) && !hasCompressedExtension(path);
}

bool isBinaryFile(const std::string& path) {
    // Only a regular file is looked into: a FIFO or device is never read.
    struct stat st {};
    const FileDescriptor fd = openRegularFile(path, st);
    if (!fd.valid()) {
        return false;
    }
    std::string head(kBinaryHead, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    return looksBinary(head, path);
}

DecodedInput::DecodedInput(int fd, std::string path, std::uint64_t size,
                           const DecodeOptions& options, Kernel kernel)
    : fd_(fd), path_(std::move(path)), size_(size), options_(options), kernel_(kernel) {}

DecodedInput::~DecodedInput() = default;

std::unique_ptr<DecodedInput> DecodedInput::open(int fd, const std::string& path,
                                                 std::uint64_t size, const DecodeOptions& options,
                                                 Kernel kernel) {
    if (!options.utf16 && !options.decompress) {
        return nullptr;
    }
    std::array<char, 6> head{};
    ssize_t got = 0;
    do {
        got = ::pread(fd, head.data(), head.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return nullptr;  // the read that follows reports it
    }
    const std::string_view first(head.data(), std::min<std::uint64_t>(got, size));
    const bool compressed =
        options.decompress && (hasCompressedMagic(first) || hasCompressedExtension(path));
    const bool bom =
        options.utf16 && (first.starts_with("\xFF\xFE") || first.starts_with("\xFE\xFF"));
    if (!compressed && !bom) {
        return nullptr;
    }
    std::unique_ptr<DecodedInput> in(new DecodedInput(fd, path, size, options, kernel));
    in->magic_ = compressed && hasBinaryMagic(first);
    in->build(compressed);
    return in;
}

bool DecodedInput::build(bool compressed) {
    compressed_ = compressed;
    file_ = std::make_unique<FileSource>(fd_, path_, size_);
    ByteSource* source = file_.get();
    if (compressed) {
        archive_ = std::make_unique<Archive>(*file_);
        if (!archive_->start()) {
            // Empty, or damaged before its first byte.
            decompressed_ = archive_->filtered() || !archive_->damage().empty();
            top_.reset();
            return false;
        }
        decompressed_ = archive_->filtered();
        if (!decompressed_ && magic_) {
            archive_->cutShort();
            decompressed_ = true;
            top_.reset();
            return false;
        }
        source = archive_.get();
    }
    if (options_.utf16) {
        // The first two bytes of the text say whether it is UTF-16.
        std::array<char, 2> bom{};
        std::size_t got = 0;
        while (got < bom.size()) {
            const std::size_t n = source->read(bom.data() + got, bom.size() - got);
            if (n == 0) {
                break;
            }
            got += n;
        }
        const std::string_view first(bom.data(), got);
        if (first == "\xFF\xFE" || first == "\xFE\xFF") {
            utf16_ = true;
            top_ = std::make_unique<Utf16Source>(*source, first[0] == '\xFE', kernel_);
            return true;
        }
        head_.assign(first);
    }
    // Not UTF-16: the bytes read to look stay in front.
    struct Through : ByteSource {
        ByteSource& from;
        explicit Through(ByteSource& f) : from(f) {}
        std::size_t read(char* to, std::size_t n) override { return from.read(to, n); }
    };
    top_ = std::make_unique<Through>(*source);
    return true;
}

std::size_t DecodedInput::read(char* to, std::size_t n) {
    if (headAt_ < head_.size()) {
        const std::size_t give = std::min(n, head_.size() - headAt_);
        std::memcpy(to, head_.data() + headAt_, give);
        headAt_ += give;
        return give;
    }
    return top_ ? top_->read(to, n) : 0;
}

const std::string& DecodedInput::damage() const {
    static const std::string none;
    return archive_ ? archive_->damage() : none;
}

std::unique_ptr<DecodedInput> DecodedInput::reopen() const {
    std::unique_ptr<DecodedInput> in(new DecodedInput(fd_, path_, size_, options_, kernel_));
    in->magic_ = magic_;
    in->build(compressed_);
    return in;
}

}  // namespace kv
