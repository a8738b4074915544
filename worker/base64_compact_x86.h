// Shared by the SSSE3 and AVX2 kernels: the stage of packed sextets, and
// moving the bytes of a 128-bit register that are base64 characters to the
// front. Included only by the
// kernel files; everything here has internal linkage, so each file keeps the
// copy compiled for its own instruction set.
#pragma once

#include "base64_internal.h"

#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

namespace Base64 {
namespace detail {
namespace {

// The stage that both kernels pack a dirty stretch's sextets into: its size,
// and the fill at which whole blocks are flushed to the output.
constexpr std::size_t StageSize = 512;
constexpr std::size_t StageFlush = 256;

// Appends the lanes of v selected by keep (16 bits) to dst; returns their
// count. Writes up to 16 bytes at dst whatever the count.
static inline std::size_t compact16(__m128i v, std::uint32_t keep, std::uint8_t *dst)
{
    const std::uint32_t m0 = keep & 0xFF;
    const std::uint32_t m1 = (keep >> 8) & 0xFF;
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(CompactTable.shuffle[m0]));
    const __m128i hi = _mm_add_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(CompactTable.shuffle[m1])), _mm_set1_epi8(8));
    const __m128i packed = _mm_shuffle_epi8(v, _mm_unpacklo_epi64(lo, hi));
    const std::size_t c0 = CompactTable.count[m0];
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), packed);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + c0), _mm_unpackhi_epi64(packed, packed));
    return c0 + CompactTable.count[m1];
}

} // namespace
} // namespace detail
} // namespace Base64
