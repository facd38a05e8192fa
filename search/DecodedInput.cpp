#include "DecodedInput.h"

#include <archive.h>
#include <archive_entry.h>
#if KV_VECTOR_KERNELS
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/Failure.h"
#include "platform/FileDescriptor.h"
#include "search/AlignedBuffer.h"

namespace kv {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// UTF-16 read to be decoded into a reader's buffer: within the second-level
// cache, with what it becomes.
constexpr std::size_t kDirectChunk = 128 * 1024;
// A caller's buffer is filled while its room takes what 64 KB of UTF-16
// can become (filling it further was measured slower for UTF-16).
constexpr std::size_t kLeastRoom = Utf16Decoder::room(64 * 1024);

// Up to n bytes of the file at `at`: 0 at its end. Throws Failure when the
// system refuses.
std::size_t readFileAt(int fd, char* to, std::size_t n, std::uint64_t at, const std::string& path) {
    for (;;) {
        const ssize_t got = ::pread(fd, to, n, static_cast<off_t>(at));
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw Failure("Cannot read file " + path + ": " + std::strerror(errno));
        }
    }
}

// The file's bytes by position, up to the size it had when it was opened.
class FileSource : public ByteSource {
  public:
    FileSource(int fd, const std::string& path, std::uint64_t size)
        : fd_(fd), path_(path), left_(size) {}
    std::size_t read(char* to, std::size_t n) override {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
        if (want == 0) {
            return 0;
        }
        const std::size_t got = readFileAt(fd_, to, want, at_, path_);
        at_ += got;
        left_ -= got;
        return got;
    }

  private:
    int fd_;
    const std::string& path_;
    std::uint64_t at_ = 0;
    std::uint64_t left_;
};

std::uint32_t unitAt(const unsigned char* p, bool bigEndian) {
    return bigEndian ? (std::uint32_t{p[0]} << 8) | p[1] : p[0] | (std::uint32_t{p[1]} << 8);
}
bool isHigh(std::uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(std::uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Writes one to four bytes and returns how many; the caller provides the room and keeps surrogates
// out. U+20AC takes the three-byte case and becomes E2 82 AC.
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

// Stands in for input that is no character: a surrogate without its partner, or a single byte left
// at the end.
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

// Bit n of m says that lane n holds a two-byte character. For m = 2 only lane 1 keeps both bytes,
// so the order is 0, 2, 3, 4, 6, 8, 10, 12, 14 and the length is 9. With all bits set the length
// is 16, which just fills the row.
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
            if (isLow(u)) {
                o += putUtf8(0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00), o);
                high_ = 0;
                return;
            }
            o += putUtf8(kReplacement, o);
            high_ = 0;
        }
        if (isHigh(u)) {
            high_ = u;
        } else if (isLow(u)) {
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
        const std::uint32_t u = unitAt(b, bigEndian_);
        b += 2;
        unit(u);
    }
    if (b < end) {
        odd_ = *b;
    }
    return static_cast<std::size_t>(o - out);
}

// Ends the text: a waiting surrogate and a waiting byte become one replacement each, at most six
// bytes. Both are cleared, so a second call gives nothing.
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
        // within the cache at a time.
        while (at_ == len_ && !done_ && n >= kLeastRoom) {
            const std::size_t got =
                from_.read(in_.data(), std::min(in_.size(), (n - Utf16Decoder::room(0)) / 2));
            done_ = got == 0;
            const std::size_t made =
                done_ ? decoder_.finish(to) : decoder_.decode(in_.data(), got, to);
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

constexpr std::size_t kStretch = kHelpedStretch;
static_assert(kStretch % 2 == 0);

// The UTF-16 of a file read by position, decoded a stretch at a time by
// helper threads ahead of the reader, who takes the stretches in order.
// Each stretch is decoded on its own: a surrogate pair across two belongs
// to the first, which reads the unit after its end, and the second, which
// reads the unit before its start, leaves it out. What comes out is what
// one decoder gives over the whole file.
class HelpedUtf16Source : public ByteSource {
  public:
    HelpedUtf16Source(int fd, const std::string& path, std::uint64_t size, bool bigEndian,
                      Kernel kernel, DecodeHelpers& helpers, std::size_t threads)
        : fd_(fd),
          path_(path),
          size_(size),
          bigEndian_(bigEndian),
          kernel_(kernel),
          helpers_(helpers),
          taken_(threads),
          stretches_((size - 2 + kStretch - 1) / kStretch),
          lastStretch_(stretches_ - 1) {
        try {
            slots_.resize(threads + 2);
            for (Slot& slot : slots_) {
                slot.out.resize((2 * kStretch) + 64);
            }
            // Made here: a helper has nowhere to report that it has no memory.
            ins_.resize(threads);
            for (AlignedBuffer& in : ins_) {
                in.resize(kStretch + 4);
            }
            for (std::size_t i = 0; i < threads; ++i) {
                threads_.emplace_back([this, i] { run(ins_[i]); });
            }
        } catch (const std::bad_alloc&) {
        } catch (const std::system_error&) {
        }
    }
    ~HelpedUtf16Source() override {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        free_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
        helpers_.give(taken_);
    }
    HelpedUtf16Source(const HelpedUtf16Source&) = delete;
    HelpedUtf16Source& operator=(const HelpedUtf16Source&) = delete;

    // False when no helper could be started: the file is then decoded by
    // its reader.
    bool helped() const { return !threads_.empty(); }

    std::size_t read(char* to, std::size_t n) override {
        std::unique_lock lock(mutex_);
        // A stretch may decode to nothing (the low half of a pair alone).
        while (!ended_) {
            Slot& slot = slots_[reading_ % slots_.size()];
            ready_.wait(lock, [&] { return slot.ready; });
            if (slot.failure) {
                ended_ = true;
                std::rethrow_exception(std::exchange(slot.failure, nullptr));
            }
            // The slot is the reader's until it lets it go.
            lock.unlock();
            const std::size_t give = std::min(n, slot.len - slot.at);
            std::memcpy(to, slot.out.data() + slot.at, give);
            slot.at += give;
            lock.lock();
            if (slot.at == slot.len) {
                slot.ready = false;
                ended_ = slot.last;
                ++reading_;
                free_.notify_all();
            }
            if (give > 0) {
                return give;
            }
        }
        return 0;
    }

  private:
    struct Slot {
        AlignedBuffer out;
        std::size_t len = 0;
        std::size_t at = 0;
        bool ready = false;
        bool last = false;  // the text ends with it
        std::exception_ptr failure;
    };

    void run(AlignedBuffer& in) {
        std::unique_lock lock(mutex_);
        for (;;) {
            free_.wait(lock, [&] {
                return stop_ || next_ > lastStretch_ || next_ < reading_ + slots_.size();
            });
            if (stop_ || next_ > lastStretch_) {
                return;
            }
            const std::uint64_t j = next_++;
            Slot& slot = slots_[j % slots_.size()];
            lock.unlock();
            slot.at = 0;
            slot.last = false;
            try {
                decodeStretch(j, in, slot);
            } catch (...) {
                slot.failure = std::current_exception();
                slot.len = 0;
                slot.last = true;
            }
            lock.lock();
            slot.ready = true;
            if (slot.last) {
                lastStretch_ = std::min(lastStretch_, j);
            }
            ready_.notify_all();
        }
    }

    // Reads [from, to) of the file, less where it ends early; returns the
    // bytes read.
    std::size_t readAt(char* into, std::uint64_t from, std::uint64_t to) const {
        std::size_t got = 0;
        const auto want = static_cast<std::size_t>(to - from);
        while (got < want) {
            const std::size_t n = readFileAt(fd_, into + got, want - got, from + got, path_);
            if (n == 0) {
                break;
            }
            got += n;
        }
        return got;
    }

    void decodeStretch(std::uint64_t j, AlignedBuffer& in, Slot& slot) const {
        // The units of stretch j, after the BOM.
        const std::uint64_t a = 2 + (j * kStretch);
        const std::uint64_t b = std::min<std::uint64_t>(a + kStretch, size_);
        // With the unit before (a pair's high half) and after (its low half).
        const std::uint64_t from = j > 0 ? a - 2 : a;
        const std::uint64_t got = readAt(in.data(), from, std::min<std::uint64_t>(b + 2, size_));
        const std::uint64_t dataEnd = from + got;
        const std::uint64_t unitsEnd = std::min(b, dataEnd);
        // The file's end, or where it ended sooner than its size said.
        slot.last = j + 1 == stretches_ || dataEnd < b;
        // Where a byte of the file lies in the buffer, and the unit there.
        auto at = [&](std::uint64_t offset) { return in.data() + (offset - from); };
        auto unit = [&](std::uint64_t offset) {
            return unitAt(reinterpret_cast<const unsigned char*>(at(offset)), bigEndian_);
        };
        std::uint64_t start = a;
        if (j > 0 && unitsEnd >= a + 2 && isHigh(unit(a - 2)) && isLow(unit(a))) {
            start += 2;  // decoded with the stretch before
        }
        Utf16Decoder decoder(bigEndian_, kernel_);
        std::size_t len = 0;
        if (unitsEnd > start) {
            len = decoder.decode(at(start), static_cast<std::size_t>(unitsEnd - start),
                                 slot.out.data());
            if (!slot.last && unitsEnd - start >= 2 && dataEnd >= b + 2 && isHigh(unit(b - 2)) &&
                isLow(unit(b))) {
                len += decoder.decode(at(b), 2, slot.out.data() + len);
            }
        }
        // A high surrogate left without its low one, or an odd last byte.
        len += decoder.finish(slot.out.data() + len);
        slot.len = len;
    }

    int fd_;
    const std::string& path_;
    std::uint64_t size_;
    bool bigEndian_;
    Kernel kernel_;
    DecodeHelpers& helpers_;
    std::size_t taken_;
    std::uint64_t stretches_;
    std::mutex mutex_;
    std::condition_variable ready_;  // a stretch decoded
    std::condition_variable free_;   // a slot let go, or the end
    std::vector<Slot> slots_;
    std::vector<AlignedBuffer> ins_;  // a helper's stretch as read
    std::uint64_t next_ = 0;          // the stretch a helper takes next
    std::uint64_t reading_ = 0;       // the stretch the reader takes from
    std::uint64_t lastStretch_;       // where the text ends, as far as known
    bool stop_ = false;
    bool ended_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

void DecodeHelpers::setMost(std::size_t n) {
    const std::lock_guard lock(mutex_);
    most_ = n;
}

std::size_t DecodeHelpers::take(std::size_t want) {
    const std::lock_guard lock(mutex_);
    const std::size_t n = std::min(want, most_ > inUse_ ? most_ - inUse_ : 0);
    inUse_ += n;
    return n;
}

void DecodeHelpers::give(std::size_t n) {
    const std::lock_guard lock(mutex_);
    inUse_ -= std::min(n, inUse_);
}

// The decompressed text of a file through libarchive: the raw format (one
// entry, the data) behind the five filters. Only those are enabled: others
// would start external programs.
class DecodedInput::Archive : public ByteSource {
  public:
    // archive_read_new() can return null, which start() checks; start() must succeed before read()
    // is used.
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
        // What is left of libarchive's block, or the next block.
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
            // libarchive uses the buffer after this function has returned, so the bytes go into a
            // member and not a local. A count of 0 tells it that the file has ended.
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
            // The exchange empties failure_ first, so one failure is thrown once.
            std::rethrow_exception(std::exchange(failure_, nullptr));
        }
    }
    void fail() {
        // Set before rethrow() can leave the function, so that a read after the exception finds
        // the end and does not call libarchive again.
        ended_ = true;
        rethrow();
        const char* why = archive_error_string(a_);
        // The fallback keeps damage_ from being empty, because an empty string means no damage to
        // build().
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

// gzip through zlib, which checks each member's CRC and length against its
// trailer: libarchive's gzip filter skips that check, so a damaged member
// would give wrong text and no word of it. Members follow one another; what
// follows the last that is not one is ignored, and said unless it is zeros,
// as gzip does.
class DecodedInput::Gunzip : public ByteSource {
  public:
    explicit Gunzip(ByteSource& from) : from_(from), in_(kChunk) {}
    ~Gunzip() override {
        if (ready_) {
            inflateEnd(&z_);
        }
    }
    Gunzip(const Gunzip&) = delete;
    Gunzip& operator=(const Gunzip&) = delete;

    // False when zlib cannot start (damage() says so).
    bool start() {
        if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) {
            ended_ = true;
            damage_ = "out of memory";
            return false;
        }
        ready_ = true;
        return true;
    }
    std::size_t read(char* to, std::size_t n) override {
        // Damage found after some bytes ends the text after them: the
        // search reads damage() only at the end.
        std::size_t made = 0;
        while (!ended_ && made == 0) {
            if (z_.avail_in < (between_ ? 2U : 1U) && !more()) {
                if (between_ && z_.avail_in == 0) {
                    ended_ = true;  // no member follows
                } else if (between_ && z_.next_in[0] != 0x1F) {
                    afterLast();
                } else {
                    fail("truncated gzip input");
                }
                continue;
            }
            if (between_) {
                // Another member, or what follows the last one.
                if (z_.next_in[0] != 0x1F || z_.next_in[1] != 0x8B) {
                    afterLast();
                    continue;
                }
                inflateReset(&z_);
                between_ = false;
            }
            z_.next_out = reinterpret_cast<Bytef*>(to);
            z_.avail_out = static_cast<uInt>(std::min<std::size_t>(n, UINT32_MAX));
            const int rc = inflate(&z_, Z_NO_FLUSH);
            made = static_cast<std::size_t>(reinterpret_cast<char*>(z_.next_out) - to);
            if (rc == Z_STREAM_END) {
                between_ = true;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                fail(rc == Z_MEM_ERROR   ? "out of memory"
                     : z_.msg != nullptr ? z_.msg
                                         : "gzip decompression failed");
            }
        }
        return made;
    }
    const std::string& damage() const { return damage_; }

  private:
    // Reads more of the file behind what is left; false at its end. Throws
    // Failure when the system refuses.
    bool more() {
        if (z_.avail_in > 0) {
            std::memmove(in_.data(), z_.next_in, z_.avail_in);
        }
        const std::size_t got = from_.read(in_.data() + z_.avail_in, in_.size() - z_.avail_in);
        z_.next_in = reinterpret_cast<Bytef*>(in_.data());
        z_.avail_in += static_cast<uInt>(got);
        return got > 0;
    }
    // What follows the last member: zeros (a block's padding) end the text
    // quietly; anything else is said, as gzip warns of it: it may be a
    // member whose header is damaged, with text that is then missing.
    void afterLast() {
        for (;;) {
            Bytef* const end = z_.next_in + z_.avail_in;
            if (std::find_if(z_.next_in, end, [](Bytef b) { return b != 0; }) != end) {
                fail("trailing garbage ignored");
                return;
            }
            z_.avail_in = 0;
            if (!more()) {
                ended_ = true;
                return;
            }
        }
    }
    void fail(std::string why) {
        ended_ = true;
        damage_ = std::move(why);
    }

    ByteSource& from_;
    std::vector<char> in_;
    z_stream z_{};
    bool ready_ = false;
    bool ended_ = false;
    bool between_ = false;  // a member ended: another may follow
    std::string damage_;
};

namespace {

// Lowers ASCII letters only: the last 3 bytes of "LOG.GZ" become ".gz". A path shorter than n is
// taken whole.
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
    // Without a slash rfind() gives npos, and adding 1 wraps to 0, so the whole path is the name.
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

// A zero byte near the start marks binary data, but UTF-16 and compressed files hold such bytes as
// well. A byte order mark, a known signature or a compressed extension therefore keeps a file from
// being called binary.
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
    in->gzip_ = compressed && first.starts_with("\x1F\x8B");
    in->build(compressed);
    return in;
}

bool DecodedInput::build(bool compressed) {
    compressed_ = compressed;
    file_ = std::make_unique<FileSource>(fd_, path_, size_);
    ByteSource* source = file_.get();
    if (compressed && gzip_) {
        gunzip_ = std::make_unique<Gunzip>(*file_);
        decompressed_ = true;
        if (!gunzip_->start()) {
            top_.reset();
            return false;
        }
        source = gunzip_.get();
    } else if (compressed) {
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
            const bool bigEndian = first[0] == '\xFE';
            if (!compressed && options_.helpers != nullptr && size_ >= kHelpedUtf16From) {
                if (const std::size_t n = options_.helpers->take(kHelpersPerFile); n > 0) {
                    auto helped = std::make_unique<HelpedUtf16Source>(
                        fd_, path_, size_, bigEndian, kernel_, *options_.helpers, n);
                    if (helped->helped()) {
                        top_ = std::move(helped);
                        return true;
                    }
                }
            }
            top_ = std::make_unique<Utf16Source>(*source, bigEndian, kernel_);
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
    if (failure_) {
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
    std::size_t made = 0;
    if (headAt_ < head_.size()) {
        made = std::min(n, head_.size() - headAt_);
        std::memcpy(to, head_.data() + headAt_, made);
        headAt_ += made;
    }
    // Filled until little room is left, as a plain file's buffer is: a
    // worker reading ahead holds a step for each block. A refused read after
    // some bytes is thrown at the next call, so that they are kept.
    while (top_ && !failed_ && made < n && (made == 0 || n - made >= kLeastRoom)) {
        std::size_t got = 0;
        try {
            got = top_->read(to + made, n - made);
        } catch (...) {
            failed_ = true;
            if (made == 0) {
                throw;
            }
            failure_ = std::current_exception();
            break;
        }
        if (got == 0) {
            break;
        }
        made += got;
    }
    return made;
}

const std::string& DecodedInput::damage() const {
    static const std::string none;
    if (gunzip_) {
        return gunzip_->damage();
    }
    return archive_ ? archive_->damage() : none;
}

std::unique_ptr<DecodedInput> DecodedInput::reopen() const {
    // Read again only up to a line: on the reader's own thread.
    DecodeOptions options = options_;
    options.helpers = nullptr;
    std::unique_ptr<DecodedInput> in(new DecodedInput(fd_, path_, size_, options, kernel_));
    in->magic_ = magic_;
    in->gzip_ = gzip_;
    in->build(compressed_);
    return in;
}

}  // namespace kv
