#include "data/FDWrittenDocument.h"

#include "Threading.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// A document with photos is many megabytes of fresh memory, and touching it page by page costs more
// than writing it on virtual machines: large pages cut the faults by a factor of 512 where the
// kernel has them, and the buffer is mapped ahead, a slice per thread, since most of the cost is
// the kernel clearing the pages.
void MapAhead(char* data, qsizetype size)
{
#ifdef MADV_HUGEPAGE
    constexpr quintptr huge = 2u << 20;
    if (size < qsizetype(2 * huge)) return;
    const quintptr begin = (quintptr(data) + huge - 1) & ~(huge - 1);
    const quintptr end = (quintptr(data) + quintptr(size)) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
    constexpr quintptr page = 4096;
    const quintptr first = (quintptr(data) + page - 1) & ~(page - 1);
    const quintptr last = (quintptr(data) + quintptr(size)) & ~(page - 1);
    if (last <= first) return;
    ShareOut((last - first + huge - 1) / huge, [first, last](size_t i) {
        const quintptr at = first + i * huge;
        const quintptr left = last - at;
        madvise(reinterpret_cast<void*>(at), left < huge ? left : huge, MADV_POPULATE_WRITE);
    });
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

constexpr qsizetype kHexSlice = 128 * 1024;
constexpr qint64 kSharedDigits = 2 * 1024 * 1024;

// Bytes as upper-case hex digits, two for each byte, at to.
void EncodeHex(const char* from, qsizetype size, char* to)
{
    // Photos make this the writer's hottest loop, and a send runs it as the upload goes.
    const uchar* p = reinterpret_cast<const uchar*>(from);
    qsizetype i = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time: split into nibbles, interleave them high first, and lift each to its
    // digit ('0' + n, and 7 more past 9).
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i past = _mm_set1_epi8('A' - '0' - 10);
    const auto digits = [&](__m128i n) {
        return _mm_add_epi8(_mm_add_epi8(n, zero), _mm_and_si128(_mm_cmpgt_epi8(n, nine), past));
    };
    for (; i + 16 <= size; i += 16, to += 32) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), low);
        const __m128i lowNibbles = _mm_and_si128(x, low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), digits(_mm_unpacklo_epi8(high, lowNibbles)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), digits(_mm_unpackhi_epi8(high, lowNibbles)));
    }
#endif
    // Both digits of a byte at once.
    static const auto pairs = [] {
        static const char digits[] = "0123456789ABCDEF";
        std::array<char, 512> t{};
        for (int b = 0; b < 256; ++b) {
            t[size_t(2 * b)] = digits[b >> 4];
            t[size_t(2 * b + 1)] = digits[b & 15];
        }
        return t;
    }();
    for (; i < size; ++i, to += 2)
        std::memcpy(to, pairs.data() + 2 * p[i], 2);
}

} // namespace

TFDWrittenDocument::TFDWrittenDocument(QByteArray text, std::vector<TBlob> blobs) : FText(std::move(text))
{
    FGaps.reserve(blobs.size());
    qint64 digits = 0;
    for (TBlob& b : blobs) {
        Q_ASSERT(b.TextAt >= 0 && b.TextAt <= FText.size());
        Q_ASSERT(FGaps.empty() || b.TextAt >= FGaps.back().TextAt);
        FGaps.push_back({b.TextAt, b.TextAt + digits, std::move(b.Bytes)});
        digits += 2 * qint64(FGaps.back().Bytes.size());
    }
    FSize = FText.size() + digits;
}

qsizetype TFDWrittenDocument::Read(qint64 at, char* to, qsizetype max) const
{
    qsizetype done = 0;
    while (done < max && at >= 0 && at < FSize) {
        // The first gap that ends after at: at lies in it or in the text before it.
        const auto gap = std::upper_bound(FGaps.begin(), FGaps.end(), at,
                                          [](qint64 pos, const Gap& g) { return pos < g.DocEnd(); });
        qsizetype n;
        if (gap == FGaps.end() || at < gap->DocAt) {
            const qint64 digitsBefore =
                gap == FGaps.begin() ? 0 : std::prev(gap)->DocEnd() - std::prev(gap)->TextAt;
            const qint64 textAt = at - digitsBefore;
            const qint64 textEnd = gap == FGaps.end() ? FText.size() : gap->TextAt;
            n = qsizetype(std::min<qint64>(max - done, textEnd - textAt));
            std::memcpy(to + done, FText.constData() + textAt, size_t(n));
        } else {
            const qint64 digit = at - gap->DocAt;
            const qsizetype byte = qsizetype(digit / 2);
            const qsizetype whole = std::min((max - done) / 2, gap->Bytes.size() - byte);
            if (digit % 2 == 0 && whole > 0) {
                EncodeHex(gap->Bytes.constData() + byte, whole, to + done);
                n = 2 * whole;
            } else {
                // Half a byte: the reader stopped, or stops, between its two digits.
                char pair[2];
                EncodeHex(gap->Bytes.constData() + byte, 1, pair);
                to[done] = pair[digit % 2];
                n = 1;
            }
        }
        done += n;
        at += n;
    }
    return done;
}

QByteArray TFDWrittenDocument::ToByteArray() const
{
    if (FGaps.empty()) return FText;
    QByteArray out(FSize, Qt::Uninitialized);
    char* base = out.data();
    // The text between the gaps, then the digits in slices, so threads share a photo's worth evenly.
    struct Piece
    {
        qint64 at;
        const char* from;
        qsizetype size;
        bool hex;
    };
    std::vector<Piece> pieces;
    qsizetype textFrom = 0;
    for (const Gap& g : FGaps) {
        const qint64 textDocAt = g.DocAt - (g.TextAt - textFrom);
        pieces.push_back({textDocAt, FText.constData() + textFrom, g.TextAt - textFrom, false});
        for (qsizetype from = 0; from < g.Bytes.size(); from += kHexSlice)
            pieces.push_back({g.DocAt + 2 * from, g.Bytes.constData() + from,
                              std::min(kHexSlice, g.Bytes.size() - from), true});
        textFrom = g.TextAt;
    }
    pieces.push_back(
        {FSize - (FText.size() - textFrom), FText.constData() + textFrom, FText.size() - textFrom, false});
    const auto fill = [&pieces, base](size_t i) {
        const Piece& p = pieces[i];
        if (p.hex)
            EncodeHex(p.from, p.size, base + p.at);
        else
            std::memcpy(base + p.at, p.from, size_t(p.size));
    };
    if (FSize - FText.size() >= kSharedDigits) {
        MapAhead(base, FSize);
        ShareOut(pieces.size(), fill);
    } else {
        for (size_t i = 0; i < pieces.size(); ++i)
            fill(i);
    }
    return out;
}
