// SSSE3 kernels: 12 bytes -> 16 characters and back per step. Compiled with
// -mssse3 and called only after the CPU check, so this file must not define
// anything inline with external linkage (see base64_internal.h).

#include "base64_internal.h"

#if defined(KESTRIX_CODEC_X86)
#include <tmmintrin.h>

#include "base64_compact_x86.h"

#include <cstring>

namespace Base64 {
namespace detail {

namespace {

// The same arithmetic as the AVX2 kernel, on one 128-bit lane.
static inline __m128i encodeBlock(__m128i in)
{
    // Each 32-bit lane takes one 3-byte group from the first 12 input bytes, as bytes 1,0,2,1, so
    // that every sextet lies whole inside one 16-bit word; input bytes 12 to 15 are never used.
    const __m128i spread =
        _mm_shuffle_epi8(in, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    // The mask keeps the first and third sextets, and the high multiply shifts them right by 10
    // and 6 into the low bits of their bytes.
    const __m128i ac = _mm_mulhi_epu16(_mm_and_si128(spread, _mm_set1_epi32(0x0fc0fc00)),
                                       _mm_set1_epi32(0x04000040));
    // The second and fourth sextets are shifted left by 4 and 8 into the other bytes, so after the
    // OR each byte holds one index from 0 to 63.
    const __m128i bd = _mm_mullo_epi16(_mm_and_si128(spread, _mm_set1_epi32(0x003f03f0)),
                                       _mm_set1_epi32(0x01000010));
    const __m128i idx = _mm_or_si128(ac, bd);

    // Indices 0 to 51 give 0, 52 to 61 give 1 to 10, 62 gives 11 and 63 gives 12.
    __m128i range = _mm_subs_epu8(idx, _mm_set1_epi8(51));
    const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), idx);
    // Indices below 26 become 13. Example: index 0 picks offset 'A' and gives 'A', while index 30
    // stays at 0 and gives 30 + 'a' - 26 = 'e'.
    range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62,
                                          '/' - 63, 'A', 0, 0);
    return _mm_add_epi8(idx, _mm_shuffle_epi8(offsets, range));
}

static inline __m128i translate(__m128i v, std::uint32_t &bad)
{
    const __m128i lutLo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                        0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i lutHi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                        0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m128i lutOffset = _mm_setr_epi8(0, 63 - '/', 62 - '+', 52 - '0', -'A', -'A', 26 - 'a',
                                            26 - 'a', 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i nibble = _mm_set1_epi8(0x0F);

    const __m128i hiNib = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
    const __m128i loNib = _mm_and_si128(v, nibble);
    const __m128i classes =
        _mm_and_si128(_mm_shuffle_epi8(lutLo, loNib), _mm_shuffle_epi8(lutHi, hiNib));
    // A lane is in the alphabet exactly when its low-nibble and high-nibble class bits share
    // nothing.
    const __m128i ok = _mm_cmpeq_epi8(classes, _mm_setzero_si128());
    // One bit per lane, set where the character is not in the alphabet.
    bad = ~static_cast<std::uint32_t>(_mm_movemask_epi8(ok)) & 0xFFFFu;

    // '+' and '/' share high nibble 2, so the all-ones mask of '/' takes its lookup index down to
    // 1 (offset 63 - '/'), while '+' stays at 2.
    const __m128i slash = _mm_cmpeq_epi8(v, _mm_set1_epi8('/'));
    const __m128i offset = _mm_shuffle_epi8(lutOffset, _mm_add_epi8(hiNib, slash));
    return _mm_add_epi8(v, offset);
}

// 16 sextets -> 12 bytes in the low 12 bytes of the result.
static inline __m128i pack(__m128i s)
{
    // Each byte pair becomes first*64 + second, 12 bits, and the next step joins two of them into
    // 24 bits per 32-bit lane.
    const __m128i pairs = _mm_maddubs_epi16(s, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    // Bytes 2,1,0 of each lane give the three output bytes in order, and the lanes marked -1 give
    // zeros.
    return _mm_shuffle_epi8(groups,
                            _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

// Exactly 12 bytes, so the output never needs slack past its end.
static inline void store12(char *out, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), v);
    const std::uint32_t last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
    // Bytes 8 to 11 go out through memcpy, so no write passes out + 12.
    std::memcpy(out + 8, &last, 4);
}

static inline std::size_t flushStage(std::uint8_t *stage, std::size_t s, char *out, std::size_t &o)
{
    const std::size_t whole = s & ~std::size_t(15);
    for (std::size_t j = 0; j < whole; j += 16, o += 12)
        store12(out + o, pack(_mm_load_si128(reinterpret_cast<const __m128i *>(stage + j))));
    if (whole) {
        const __m128i rest = _mm_loadu_si128(reinterpret_cast<const __m128i *>(stage + whole));
        // Moving the 0 to 15 leftover sextets to the front keeps later blocks at 16-byte offsets
        // for the aligned load.
        _mm_store_si128(reinterpret_cast<__m128i *>(stage), rest);
    }
    return s - whole;
}

} // namespace

std::size_t encodeBulkSsse3(const unsigned char *in, std::size_t n, char *out)
{
    std::size_t i = 0;
    // Each 16-byte load encodes its first 12 bytes.
    for (; i + 16 <= n; i += 12, out += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), encodeBlock(v));
    }
    return i;
}

// The AVX2 kernel's scheme (direct while clean and on a boundary, a stage of
// packed sextets otherwise) with 16-byte blocks.
DecodeBulkResult decodeBulkSsse3(const unsigned char *in, std::size_t n, char *out)
{
    alignas(16) std::uint8_t stage[StageSize] = {};
    std::size_t s = 0;
    std::size_t o = 0;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        std::uint32_t bad;
        const __m128i x = translate(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)), bad);
        if (bad == 0) {
            // Output goes straight out only while nothing is staged, which keeps the bytes in
            // input order.
            if (s == 0) {
                store12(out + o, pack(x));
                o += 12;
                continue;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(stage + s), x);
            s += 16;
        } else if (bad != 0xFFFFu) {
            // Only the valid lanes are appended; a block with no valid lane adds nothing.
            s += compact16(x, ~bad & 0xFFFFu, stage + s);
        }
        if (s >= StageFlush)
            s = flushStage(stage, s, out, o);
    }
    // What is still staged, fewer than 16 sextets, goes to finishStaged along with the count of
    // characters read.
    s = flushStage(stage, s, out, o);
    return finishStaged(stage, s, out, i, o);
}

} // namespace detail
} // namespace Base64

#endif
