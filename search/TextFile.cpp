#include "TextFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Failure.h"
#include "platform/FileDescriptor.h"

#if KV_VECTOR_KERNELS
#include <immintrin.h>
#endif

namespace kv {

namespace {

constexpr unsigned char kCR = 0x0D;
constexpr unsigned char kLF = 0x0A;
constexpr unsigned char kEOF = 0x1A;
// The most one read() of a plain file asks for.
constexpr std::size_t kReadStep = 64 * 1024;

// The three bytes at which a forward scan stops. Ctrl-Z is among them because it ends the text,
// although it is no line end and is not counted as one.
bool isLineByte(unsigned char c) {
    return c == kCR || c == kLF || c == kEOF;
}

// Ctrl-Z is left out: the backward scan looks for the start of a line, and only a CR or LF has one
// after it.
bool isLineEnd(char c) {
    return c == static_cast<char>(kCR) || c == static_cast<char>(kLF);
}

constexpr off_t kSmallFile = 1 << 20;

// A data file opened for reading, read in order; not valid when it cannot
// be. size: what it holds now.
FileDescriptor openDataFile(const std::string& path, std::uint64_t* size = nullptr,
                            struct stat* status = nullptr) {
    struct stat st {};
    FileDescriptor fd = openRegularFile(path, st);
    if (!fd.valid()) {
        return fd;
    }
    if (status != nullptr) {
        *status = st;
    }
    const int d = fd.get();
    ::fcntl(d, F_SETFL, ::fcntl(d, F_GETFL) & ~O_NONBLOCK);
    // A small file is read in one or two reads: a larger read-ahead window
    // would not be used, and the call costs as much as the read.
    if (st.st_size == 0 || st.st_size > kSmallFile) {
        ::posix_fadvise(d, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    if (size != nullptr) {
        *size = static_cast<std::uint64_t>(st.st_size);
        // The kernel's own files (procfs, sysfs, cgroup) give their size as 0
        // and are made as they are read: read to their end. A file that is
        // truly empty ends at once all the same.
        if (st.st_size == 0) {
            *size = UINT64_MAX;
        }
    }
    return fd;
}

}  // namespace

// Needs p < end and p on a CR or LF. CR LF is passed as one end; LF CR is two, so only the LF is
// passed.
const char* pastLineEnd(const char* p, const char* end) {
    if (*p++ == static_cast<char>(kCR) && p < end && *p == static_cast<char>(kLF)) {
        ++p;
    }
    return p;
}

#if KV_VECTOR_KERNELS
namespace {

// The vector steps of lineStartBefore and findLineEnd, 32 bytes at a time.
// Each returns the byte found, or nullptr with p moved to where fewer than 32
// bytes are left to look at.
__attribute__((target("avx2"))) const char* lineStartBefore32(const char* floor, const char*& p) {
    const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCR));
    const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLF));
    // Walks backwards: each step loads the 32 bytes just before p. Because p is a reference, the
    // caller goes on from where fewer than 32 bytes remain above floor.
    for (; p - floor >= 32; p -= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 32));
        const auto ends = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, lf))));
        // Bit 31 stands for p[-1], so the leading zeros count the bytes after the last line end.
        // With bit 29 the highest set, the end is at p[-3], the count is 2 and p - 2 is returned,
        // the byte just after it.
        if (ends != 0) {
            // Just after the last line end.
            return p - __builtin_clz(ends);
        }
    }
    return nullptr;
}

__attribute__((target("avx2"))) const char* findLineEnd32(const char*& p, const char* end) {
    const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCR));
    const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLF));
    const __m256i z = _mm256_set1_epi8(static_cast<char>(kEOF));
    for (; end - p >= 32; p += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const auto bytes = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, lf)),
                            _mm256_cmpeq_epi8(v, z))));
        if (bytes != 0) {
            // Bit 0 stands for p[0], so the trailing zeros are the distance to the first line
            // byte: the lowest bit set at 5 gives p + 5.
            return p + __builtin_ctz(bytes);
        }
    }
    return nullptr;
}

// The same, 64 bytes a step, with AVX-512 BW.
__attribute__((target("avx512bw"))) const char* lineStartBefore64(const char* floor,
                                                                  const char*& p) {
    const __m512i cr = _mm512_set1_epi8(static_cast<char>(kCR));
    const __m512i lf = _mm512_set1_epi8(static_cast<char>(kLF));
    for (; p - floor >= 64; p -= 64) {
        const __m512i v = _mm512_loadu_si512(p - 64);
        const __mmask64 ends = _mm512_cmpeq_epi8_mask(v, cr) | _mm512_cmpeq_epi8_mask(v, lf);
        if (ends != 0) {
            return p - __builtin_clzll(ends);
        }
    }
    return nullptr;
}

__attribute__((target("avx512bw"))) const char* findLineEnd64(const char*& p, const char* end) {
    const __m512i cr = _mm512_set1_epi8(static_cast<char>(kCR));
    const __m512i lf = _mm512_set1_epi8(static_cast<char>(kLF));
    const __m512i z = _mm512_set1_epi8(static_cast<char>(kEOF));
    for (; end - p >= 64; p += 64) {
        const __m512i v = _mm512_loadu_si512(p);
        const __mmask64 bytes = _mm512_cmpeq_epi8_mask(v, cr) | _mm512_cmpeq_epi8_mask(v, lf) |
                                _mm512_cmpeq_epi8_mask(v, z);
        if (bytes != 0) {
            return p + __builtin_ctzll(bytes);
        }
    }
    return nullptr;
}

}  // namespace
#endif

// Returns the position just after the last CR or LF in [floor, p), or floor when there is none. A
// p that lies between a CR and its LF is returned as it is, so callers must not pass one;
// LineBlocks::next holds back a CR at the end of its data for this reason.
const char* lineStartBefore(const char* floor, const char* p, [[maybe_unused]] Kernel kernel) {
#if KV_VECTOR_KERNELS
    // The widest step first; what is left for it goes to the narrower ones.
    if (kernel == Kernel::Avx512) {
        if (const char* start = lineStartBefore64(floor, p)) {
            return start;
        }
    }
    // The comparison relies on the kernels being ordered by width: Avx512 comes through here too,
    // with at most 63 bytes left for it.
    if (kernel >= Kernel::Avx2) {
        if (const char* start = lineStartBefore32(floor, p)) {
            return start;
        }
    }
#endif
    // Takes what the vector steps left over, or the whole range for the narrower kernels.
    while (p > floor && !isLineEnd(p[-1])) {
        --p;
    }
    return p;
}

namespace {

// Each line end is counted at its last byte: an LF, or a CR that no LF
// follows. A CR as the last byte of the range counts.
bool endsLineAt(const char* p, const char* end) {
    return *p == static_cast<char>(kLF) ||
           (*p == static_cast<char>(kCR) && (p + 1 == end || p[1] != static_cast<char>(kLF)));
}

#if KV_VECTOR_KERNELS
// The line ends in [p, p + 16 * n), n <= 255; p + 16 * n < end. Per byte
// lane the sum grows by at most one a step, so a byte cannot overflow.
std::uint64_t countLineEnds16(const char* p, std::size_t n) {
    // The second load of each step starts at p + 1, so the last step reads one byte past the
    // counted range. That is why at least one more byte must exist there.
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCR));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(kLF));
    __m128i acc = _mm_setzero_si128();
    for (std::size_t i = 0; i < n; ++i, p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i c = _mm_cmpeq_epi8(v, cr);
        // A CR directly followed by an LF is taken out of the count, since its LF is counted
        // instead. In "a\r\nb\rc" the LF and the second CR count, which gives 2.
        const __m128i pair = _mm_and_si128(c, _mm_cmpeq_epi8(w, lf));
        // A matching lane holds 0xFF, which is -1, so subtracting it adds one to the lane's count.
        acc = _mm_sub_epi8(acc, _mm_or_si128(_mm_andnot_si128(pair, c), _mm_cmpeq_epi8(v, lf)));
    }
    // Adds the 16 byte counts into two 64-bit sums, which are then added to each other.
    const __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}

// The same, 32 bytes a step, on processors that have AVX2.
__attribute__((target("avx2"))) std::uint64_t countLineEnds32(const char* p, std::size_t n) {
    const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCR));
    const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLF));
    __m256i acc = _mm256_setzero_si256();
    for (std::size_t i = 0; i < n; ++i, p += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const __m256i c = _mm256_cmpeq_epi8(v, cr);
        const __m256i pair = _mm256_and_si256(c, _mm256_cmpeq_epi8(w, lf));
        acc = _mm256_sub_epi8(
            acc, _mm256_or_si256(_mm256_andnot_si256(pair, c), _mm256_cmpeq_epi8(v, lf)));
    }
    const __m256i sums = _mm256_sad_epu8(acc, _mm256_setzero_si256());
    return static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
}

// The same, 64 bytes a step, on processors that have AVX-512 BW: one count
// per step, no byte lane to overflow.
__attribute__((target("avx512bw"))) std::uint64_t countLineEnds64(const char* p, std::size_t n) {
    const __m512i cr = _mm512_set1_epi8(static_cast<char>(kCR));
    const __m512i lf = _mm512_set1_epi8(static_cast<char>(kLF));
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i, p += 64) {
        const __m512i v = _mm512_loadu_si512(p);
        const __m512i w = _mm512_loadu_si512(p + 1);
        const __mmask64 crs = _mm512_cmpeq_epi8_mask(v, cr);
        const __mmask64 lfs = _mm512_cmpeq_epi8_mask(v, lf);
        const __mmask64 lfAfter = _mm512_cmpeq_epi8_mask(w, lf);
        // The mask holds CRs without an LF after them, and all LFs; its set bits are the line ends
        // of this step.
        total += static_cast<std::uint64_t>(__builtin_popcountll((crs & ~lfAfter) | lfs));
    }
    return total;
}
#endif

}  // namespace

Kernel bestKernel() {
#if KV_VECTOR_KERNELS
    // The processor is asked once, at the first call; later calls return the stored answer.
    static const Kernel best = __builtin_cpu_supports("avx512bw") != 0 ? Kernel::Avx512
                               : __builtin_cpu_supports("avx2") != 0   ? Kernel::Avx2
                                                                       : Kernel::Sse2;
    return best;
#else
    return Kernel::Scalar;
#endif
}

// The kernels built into the program, whether or not this processor can run them; supportedKernels
// does that filtering.
std::vector<Kernel> everyKernel() {
#if KV_VECTOR_KERNELS
    return {Kernel::Sse2, Kernel::Avx2, Kernel::Avx512};
#else
    return {Kernel::Scalar};
#endif
}

// Must hold before a kernel is passed to a scanner: the scanners do not check, and an unsupported
// vector instruction would end the process.
bool runs(Kernel kernel) {
    const std::vector<Kernel> built = everyKernel();
    return std::find(built.begin(), built.end(), kernel) != built.end() && kernel <= bestKernel();
}

std::vector<Kernel> supportedKernels() {
    std::vector<Kernel> kernels;
    for (Kernel k : everyKernel()) {
        if (runs(k)) {
            kernels.push_back(k);
        }
    }
    return kernels;
}

const char* kernelName(Kernel kernel) {
    switch (kernel) {
        case Kernel::Scalar:
            return "scalar";
        case Kernel::Sse2:
            return "sse2";
        case Kernel::Avx2:
            return "avx2";
        case Kernel::Avx512:
            return "avx512";
    }
    return "?";
}

// Passes up to limit line ends and returns the position after the last one passed, or end when the
// range holds fewer; passed receives the count. A range should not stop between a CR and its LF:
// the CR would count here and the LF again in the next range.
const char* passLineEnds(const char* begin, const char* end, std::uint64_t limit,
                         std::uint64_t& passed, [[maybe_unused]] Kernel kernel) {
    passed = 0;
    const char* p = begin;
    if (limit == 0) {
        return p;
    }
#if KV_VECTOR_KERNELS
    // Whole stretches are counted sixteen bytes at a time; the stretch where
    // the limit falls is walked byte by byte.
    constexpr std::size_t kSteps = 255;
    const std::size_t width = kernel == Kernel::Avx512 ? 64 : kernel == Kernel::Avx2 ? 32 : 16;
    while (static_cast<std::size_t>(end - p) > width) {
        // The - 1 keeps one byte back for the look at p + 1. With 100 bytes left and width 16, 99
        // / 16 gives 6 steps: 96 bytes are counted, the 97th may be looked at, and 4 are left. The
        // loop condition makes this at least one step.
        const std::size_t steps = std::min(kSteps, (static_cast<std::size_t>(end - p) - 1) / width);
        const std::uint64_t k = width == 64   ? countLineEnds64(p, steps)
                                : width == 32 ? countLineEnds32(p, steps)
                                              : countLineEnds16(p, steps);
        // Equality stops here as well, because a stretch yields a count and no position. With
        // limit 10, passed 7 and k 3, the byte loop below walks the stretch again to find where
        // the tenth end lies.
        if (passed + k >= limit) {
            break;
        }
        passed += k;
        p += width * steps;
    }
#endif
    for (; p < end; ++p) {
        if (endsLineAt(p, end) && ++passed == limit) {
            return p + 1;
        }
    }
    return end;
}

// The first CR, LF or Ctrl-Z in [begin, end), or end when there is none.
const char* findLineEnd(const char* begin, const char* end, [[maybe_unused]] Kernel kernel) {
    const char* p = begin;
#if KV_VECTOR_KERNELS
    if (kernel == Kernel::Avx512) {
        if (const char* found = findLineEnd64(p, end)) {
            return found;
        }
    }
    if (kernel >= Kernel::Avx2) {
        if (const char* found = findLineEnd32(p, end)) {
            return found;
        }
    }
#endif
    // Eight bytes at a time: skip words with no byte below 0x1B.
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        // Non-zero exactly when some byte of the word is below 0x1B; ~w keeps bytes from 0x80 up,
        // as in UTF-8 text, from counting. A tab (0x09) also gets through, so the bytes are
        // checked one by one, and the scan goes on when none is a line byte.
        if (((w - ones * 0x1B) & ~w & highs) != 0) {
            for (int i = 0; i < 8; ++i) {
                if (isLineByte(static_cast<unsigned char>(p[i]))) {
                    return p + i;
                }
            }
        }
        p += 8;
    }
    for (; p < end; ++p) {
        if (isLineByte(static_cast<unsigned char>(*p))) {
            return p;
        }
    }
    return end;
}

// At least one byte, since a read into an empty buffer returns 0 and would be taken for the end of
// the file.
TextReader::TextReader(Kernel kernel, std::size_t bufferSize)
    : kernel_(kernel), buf_(bufferSize < 1 ? 1 : bufferSize) {}

TextReader::~TextReader() {
    close();
}

bool TextReader::open(const std::string& path) {
    close();
    // Read up to the size it has now, so that a file that grows while it is
    // read still ends.
    std::uint64_t size = 0;
    fd_ = openDataFile(path, &size);
    if (!fd_.valid()) {
        return false;
    }
    path_ = path;
    offset_ = 0;
    pos_ = len_ = 0;
    physicalEnd_ = ctrlZ_ = skipLF_ = false;
    // In a data file Ctrl-Z ends the text; openStore turns this off, and there the byte is part of
    // a line.
    ctrlZEnds_ = true;
    positioned_ = false;
    limit_ = size;
    spill_.clear();
    return true;
}

// Reads a store from begin up to end through a duplicate, so closing the reader leaves the store's
// own descriptor open. On failure the reader stays closed.
bool TextReader::openStore(int fd, const std::string& name, std::uint64_t begin,
                           std::uint64_t end) {
    close();
    FileDescriptor own = FileDescriptor::duplicate(fd);
    // The seek moves the position the duplicate shares, so a writer has to set its place after
    // this call, as StoreFile::truncate does.
    if (!own.valid() || ::lseek(own.get(), 0, SEEK_SET) != 0) {
        return false;
    }
    fd_ = std::move(own);
    path_ = name;
    // The copy shares the position with the writer of the next set in the
    // same file: reads say where they read instead.
    positioned_ = true;
    limit_ = end;
    offset_ = begin;
    pos_ = len_ = 0;
    physicalEnd_ = ctrlZ_ = skipLF_ = false;
    ctrlZEnds_ = false;
    spill_.clear();
    return true;
}

void TextReader::close() {
    fd_.reset();
}

// Replaces the whole buffer with the next bytes, so it may be called only when everything in it is
// used up. False at the end, and from then on without another read.
bool TextReader::fill() {
    if (physicalEnd_ || !fd_.valid()) {
        return false;
    }
    for (;;) {
        ssize_t n = 0;
        if (positioned_) {
            // offset_ is the file position of buf_[0], so this is the first byte not yet read.
            // With limit_ 100 and at 96, at most 4 bytes are asked for, whatever the buffer's
            // size.
            const std::uint64_t at = offset_ + len_;
            const std::uint64_t left = limit_ > at ? limit_ - at : 0;
            n = left == 0
                    ? 0
                    : ::pread(fd_.get(), buf_.data(), std::min<std::uint64_t>(buf_.size(), left),
                              static_cast<off_t>(at));
        } else {
            const std::uint64_t at = offset_ + len_;
            const std::uint64_t left = limit_ > at ? limit_ - at : 0;
            n = left == 0
                    ? 0
                    : ::read(fd_.get(), buf_.data(), std::min<std::uint64_t>(buf_.size(), left));
        }
        if (n > 0) {
            offset_ += len_;
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
            return true;
        }
        if (n == 0) {
            physicalEnd_ = true;
            // Moves offset_ to the end of what was read, so that lineOffset is still right there.
            offset_ += len_;
            pos_ = len_ = 0;
            return false;
        }
        if (errno != EINTR) {
            throw Failure("Cannot read file " + path_ + ": " + std::strerror(errno));
        }
    }
}

// Makes buf_[pos_] the next byte of text, or returns false when none is left. Every read goes
// through here, so an LF still owed to an earlier CR is dropped before anyone sees it.
bool TextReader::ensureData() {
    for (;;) {
        if (ctrlZ_) {
            return false;
        }
        if (pos_ < len_) {
            if (skipLF_) {
                // Cleared whatever the byte is, since only the one directly after the CR can
                // belong to it. With a 3-byte buffer, "ab\r" and then "\ncd" give the lines "ab"
                // and "cd", without an empty one between.
                skipLF_ = false;
                if (static_cast<unsigned char>(buf_[pos_]) == kLF) {
                    ++pos_;
                    continue;
                }
            }
            return true;
        }
        if (!fill()) {
            return false;
        }
    }
}

// To be asked before each readLine: at the end readLine returns an empty view, which looks just
// like an empty line. A Ctrl-Z at the start of a line is the end here, not one more empty line.
bool TextReader::atEnd() {
    if (!ensureData()) {
        return true;
    }
    if (ctrlZEnds_ && static_cast<unsigned char>(buf_[pos_]) == kEOF) {
        ctrlZ_ = true;
        return true;
    }
    return false;
}

std::uint64_t TextReader::lineOffset() {
    // Reads on first if needed, and drops a pending LF; otherwise the offset could be that of the
    // LF instead of the line's first byte.
    ensureData();
    return offset_ + pos_;
}

// Returns the part of the line that is in the buffer; done is false while more may follow. At the
// end it gives an empty piece with done true, which is what stops the loop in readLine for a last
// line without a line end.
std::string_view TextReader::readPiece(bool& done) {
    done = true;
    if (!ensureData()) {
        return {};
    }
    const char* begin = buf_.data() + pos_;
    const char* end = buf_.data() + len_;
    const char* p = findLineEnd(begin, end, kernel_);
    // In a store Ctrl-Z is text, so the search goes on behind it.
    while (!ctrlZEnds_ && p != end && static_cast<unsigned char>(*p) == kEOF) {
        p = findLineEnd(p + 1, end, kernel_);
    }
    const std::string_view piece(begin, static_cast<std::size_t>(p - begin));
    pos_ = static_cast<std::size_t>(p - buf_.data());
    if (p == end) {
        // The line goes on in the next buffer, or the file ends here.
        done = false;
        return piece;
    }
    if (static_cast<unsigned char>(*p) == kEOF) {
        // pos_ stays on the Ctrl-Z; the flag alone makes all later reads report the end.
        ctrlZ_ = true;
        return piece;
    }
    ++pos_;
    if (static_cast<unsigned char>(*p) == kCR) {
        if (pos_ < len_) {
            if (static_cast<unsigned char>(buf_[pos_]) == kLF) {
                ++pos_;
            }
        } else {
            // The CR was the last byte in the buffer, so whether an LF follows is known only after
            // the next fill; ensureData settles it.
            skipLF_ = true;
        }
    }
    return piece;
}

// A line that lies within one buffer is returned without a copy; one that crosses buffers is
// joined in spill_. Either way the view holds only until the next call.
std::string_view TextReader::readLine() {
    bool done = false;
    std::string_view piece = readPiece(done);
    if (done) {
        return piece;
    }
    // Copied before the next readPiece, whose fill overwrites the bytes piece points to.
    spill_.assign(piece);
    while (!done) {
        piece = readPiece(done);
        spill_.append(piece);
    }
    return spill_;
}

LineBlocks::LineBlocks(Kernel kernel, std::size_t bufferSize, std::size_t keep)
    : kernel_(kernel),
      bufferSize_(bufferSize < 1 ? 1 : bufferSize),
      keep_(keep),
      // Room for the kept bytes, a CR whose LF may follow, and a read at
      // least as long as the kept bytes, so that no byte is searched more
      // than twice.
      mem_(keep_ + 1 + std::max(bufferSize_, keep_) + kPageBytes),
      buf_(mem_.data()),
      cap_(keep_ + 1 + std::max(bufferSize_, keep_)) {}

LineBlocks::~LineBlocks() {
    close();
}

bool LineBlocks::open(const std::string& path) {
    close();
    fd_ = openDataFile(path, &left_, &status_);
    if (!fd_.valid()) {
        return false;
    }
    path_ = path;
    buf_ = mem_.data();
    offset_ = 0;
    start_ = len_ = scanned_ = carried_ = 0;
    open_ = end_ = false;
    decoded_ = DecodedInput::open(fd_.get(), path_, left_, decoding_, kernel_);
    return true;
}

void LineBlocks::close() {
    // The decoder was opened on this descriptor, so it goes first.
    decoded_.reset();
    fd_.reset();
}

bool LineBlocks::fill() {
    for (;;) {
        const std::size_t room = cap_ - len_;
        // Plain reads come a step at a time: each step is searched while it
        // is still in the core's cache, which the kernel's copy just filled.
        const std::size_t want = decoded_ ? room : std::min(room, kReadStep);
        const ssize_t n =
            decoded_     ? static_cast<ssize_t>(decoded_->read(buf_ + len_, want))
            : left_ == 0 ? 0
                         : ::read(fd_.get(), buf_ + len_, std::min<std::uint64_t>(want, left_));
        if (n > 0) {
            const auto got = static_cast<std::size_t>(n);
            left_ -= got;
            if (const void* z = std::memchr(buf_ + len_, kEOF, got)) {
                len_ = static_cast<std::size_t>(static_cast<const char*>(z) - buf_);
                end_ = true;
            } else {
                len_ += got;
            }
            return true;
        }
        if (n == 0) {
            end_ = true;
            return false;
        }
        if (errno != EINTR) {
            throw Failure("Cannot read file " + path_ + ": " + std::strerror(errno));
        }
    }
}

LineBlocks::Block LineBlocks::next() {
    if (!fd_.valid()) {
        return {};
    }
    // What was handed out goes; of an open block its last bytes stay.
    carried_ = open_ ? std::min(keep_, start_) : 0;
    if (const std::size_t from = start_ - carried_; from > 0) {
        const std::size_t rest = len_ - from;
        char* const base = mem_.data() + (kPageBytes - rest % kPageBytes) % kPageBytes;
        std::memmove(base, buf_ + from, rest);
        buf_ = base;
        len_ = rest;
        scanned_ -= from;
        offset_ += from;
    }
    start_ = 0;
    for (;;) {
        if (end_) {
            // Only the repeated bytes left: the long line ended with the file.
            if (len_ == carried_) {
                start_ = scanned_ = len_;
                open_ = false;
                return {};
            }
            start_ = scanned_ = len_;
            open_ = false;
            return {{buf_, len_}, offset_, false};
        }
        // A CR at the very end may still be followed by its LF.
        std::size_t limit = len_;
        if (limit > 0 && buf_[limit - 1] == static_cast<char>(kCR)) {
            --limit;
        }
        if (limit > scanned_) {
            const char* from = buf_ + scanned_;
            const char* cut = lineStartBefore(from, buf_ + limit, kernel_);
            scanned_ = limit;
            if (cut > from) {
                start_ = static_cast<std::size_t>(cut - buf_);
                open_ = false;
                return {{buf_, start_}, offset_, false};
            }
        }
        if (len_ == cap_) {
            // Full, and no line ends in it: a piece of a long line.
            start_ = limit;
            open_ = true;
            return {{buf_, limit}, offset_, true};
        }
        fill();
    }
}

// Borrows fd and does not close it, so the descriptor must stay open while the copy is in use.
LineCopy::LineCopy(int fd, const std::string& path, std::uint64_t from, std::uint64_t to,
                   std::size_t pieceSize, Kernel kernel)
    : fd_(fd),
      path_(path),
      kernel_(kernel),
      at_(from),
      to_(to),
      buf_(pieceSize < 1 ? 1 : pieceSize) {}

LineCopy::LineCopy(const LineBlocks& in, std::uint64_t from, std::uint64_t to)
    : LineCopy(in.descriptor(), in.path(), from, to, in.bufferSize(), in.kernel()) {
    // Offsets in a decoded text count decoded bytes, which the file's own positions do not match.
    // The copy therefore reads its own reopened stream and first discards from bytes.
    if (in.decoded() != nullptr) {
        decoded_ = in.decoded()->reopen();
        skip_ = from;
    }
}

bool LineCopy::seek() {
    if (!decoded_ || skip_ == 0 || stopped_) {
        return false;
    }
    // No positions in a decoded text: read up to the stretch, then on.
    const std::size_t n = decoded_->read(
        buf_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), skip_)));
    if (n == 0) {
        stopped_ = true;
        return false;
    }
    skip_ -= n;
    return skip_ > 0;
}

std::string_view LineCopy::next() {
    while (seek()) {
    }
    if (stopped_ || at_ >= to_) {
        return {};
    }
    if (decoded_) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), to_ - at_));
        const std::size_t n = decoded_->read(buf_.data(), want);
        const char* begin = buf_.data();
        const char* end = findLineEnd(begin, begin + n, kernel_);
        if (n == 0 || end < begin + n) {
            stopped_ = true;
        }
        at_ += static_cast<std::uint64_t>(end - begin);
        return {begin, static_cast<std::size_t>(end - begin)};
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), to_ - at_));
    ssize_t n = 0;
    do {
        n = ::pread(fd_, buf_.data(), want, static_cast<off_t>(at_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        throw Failure("Cannot read file " + path_ + ": " + std::strerror(errno));
    }
    const char* begin = buf_.data();
    const char* end = findLineEnd(begin, begin + n, kernel_);
    if (n == 0 || end < begin + n) {
        stopped_ = true;
    }
    at_ += static_cast<std::uint64_t>(end - begin);
    return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace kv
