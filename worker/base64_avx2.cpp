// AVX2 kernels: 24 bytes -> 32 characters and back per step. Compiled with
// -mavx2 and called only after the CPU check, so this file must not define
// anything inline with external linkage (see base64_internal.h).

#include "base64_internal.h"

#if defined(KESTRIX_CODEC_X86)
#include <immintrin.h>

#include "base64_compact_x86.h"

namespace Base64 {
namespace detail {

namespace {

// 6-bit values of 32 groups' worth of 3-byte input slices -> characters.
static inline __m256i encodeBlock(__m256i in)
{
    // Each 32-bit lane gets input bytes 1,0,2,1 of its group, so that both
    // 16-bit halves hold the two 6-bit fields they are to deliver.
    const __m256i spread = _mm256_shuffle_epi8(
        in, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,
                             1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    // Fields a and c by a high multiply, b and d by a low multiply, each
    // landing in its own byte.
    const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(spread, _mm256_set1_epi32(0x0fc0fc00)),
                                          _mm256_set1_epi32(0x04000040));
    const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(spread, _mm256_set1_epi32(0x003f03f0)),
                                          _mm256_set1_epi32(0x01000010));
    const __m256i idx = _mm256_or_si256(ac, bd);

    // Offset from value to character by range: 0..25 'A', 26..51 'a',
    // 52..61 digits, 62 '+', 63 '/'.
    __m256i range = _mm256_subs_epu8(idx, _mm256_set1_epi8(51));
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), idx);
    range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    const __m256i offsets = _mm256_setr_epi8(
        'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
        'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm256_add_epi8(idx, _mm256_shuffle_epi8(offsets, range));
}

// Characters -> 6-bit values; sets a bit in bad for every byte outside the
// alphabet (its value is then meaningless).
static inline __m256i translate(__m256i v, std::uint32_t &bad)
{
    // A byte is in the alphabet when the classes of its low and high nibble
    // share no bit (0x10 marks high nibbles 0, 1 and 8..15: never valid).
    const __m256i lutLo = _mm256_setr_epi8(
        0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
        0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHi = _mm256_setr_epi8(
        0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
        0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // Value minus character by high nibble; index 1 stands for '/', the one
    // character whose high nibble does not decide it.
    const __m256i lutOffset = _mm256_setr_epi8(
        0, 63 - '/', 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0, 0, 0,
        0, 63 - '/', 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F);

    const __m256i hiNib = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
    const __m256i loNib = _mm256_and_si256(v, nibble);
    const __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(lutLo, loNib),
                                             _mm256_shuffle_epi8(lutHi, hiNib));
    const __m256i ok = _mm256_cmpeq_epi8(classes, _mm256_setzero_si256());
    bad = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(ok));

    const __m256i slash = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('/'));
    const __m256i offset = _mm256_shuffle_epi8(lutOffset, _mm256_add_epi8(hiNib, slash));
    return _mm256_add_epi8(v, offset);
}

// 32 sextets -> 24 bytes in the low 24 bytes of the result.
static inline __m256i pack(__m256i s)
{
    const __m256i pairs = _mm256_maddubs_epi16(s, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_shuffle_epi8(
        groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

// Exactly 24 bytes, so the output never needs slack past its end.
static inline void store24(char *out, __m256i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 16), _mm256_extracti128_si256(v, 1));
}

// Packs the whole 32-sextet blocks of the stage to out and moves the rest
// (under 32) to its front; returns the new stage fill.
static inline std::size_t flushStage(std::uint8_t *stage, std::size_t s, char *out, std::size_t &o)
{
    const std::size_t whole = s & ~std::size_t(31);
    for (std::size_t j = 0; j < whole; j += 32, o += 24)
        store24(out + o, pack(_mm256_load_si256(reinterpret_cast<const __m256i *>(stage + j))));
    if (whole) {
        const __m256i rest = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(stage + whole));
        _mm256_store_si256(reinterpret_cast<__m256i *>(stage), rest);
    }
    return s - whole;
}

} // namespace

std::size_t encodeBulkAvx2(const unsigned char *in, std::size_t n, char *out)
{
    std::size_t i = 0;
    // Two 16-byte loads, 12 bytes apart, put 12 input bytes in each lane;
    // the second reads 4 bytes past the 24 it encodes.
    for (; i + 28 <= n; i += 24, out += 32) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 12));
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), encodeBlock(v));
    }
    return i;
}

// Clean blocks on a group boundary decode straight to the output. Once a
// block holds bytes outside the alphabet, its valid sextets are packed
// together into a stage, and the blocks after it go there too until the
// stage is back on a boundary, so wrapped text (76 characters and a line end)
// stays on the vector path.
DecodeBulkResult decodeBulkAvx2(const unsigned char *in, std::size_t n, char *out)
{
    alignas(32) std::uint8_t stage[StageSize] = {};
    std::size_t s = 0;
    std::size_t o = 0;
    std::size_t i = 0;
    while (i + 32 <= n) {
        std::uint32_t bad;
        const __m256i x = translate(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i)), bad);
        i += 32;
        if (bad == 0) {
            if (s == 0) {
                store24(out + o, pack(x));
                o += 24;
                // Clean text tends to go on: two blocks a step while it does.
                for (; i + 64 <= n; i += 64, o += 48) {
                    std::uint32_t badA, badB;
                    const __m256i a =
                        translate(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i)), badA);
                    const __m256i b =
                        translate(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 32)), badB);
                    if (badA | badB)
                        break;
                    store24(out + o, pack(a));
                    store24(out + o + 24, pack(b));
                }
                continue;
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(stage + s), x);
            s += 32;
        } else if (bad != 0xFFFFFFFFu) {
            const std::uint32_t keep = ~bad;
            s += compact16(_mm256_castsi256_si128(x), keep & 0xFFFF, stage + s);
            s += compact16(_mm256_extracti128_si256(x, 1), keep >> 16, stage + s);
        }
        if (s >= StageFlush)
            s = flushStage(stage, s, out, o);
    }
    s = flushStage(stage, s, out, o);
    return finishStaged(stage, s, out, i, o);
}

} // namespace detail
} // namespace Base64

#endif
