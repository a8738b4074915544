#pragma once

// Shared between the codec's portable core and its SIMD kernels. The kernels
// are compiled with extra instruction-set flags, so nothing here may be an
// inline function or template with external linkage: the linker could keep
// the SIMD-compiled copy and run it on a CPU without those instructions.
// Hence plain data, declarations and static functions only.

#include <cstddef>
#include <cstdint>

namespace Base64 {
namespace detail {

// Encodes whole 3-byte groups from the front of in (as many as the kernel
// handles in blocks) and returns how many input bytes it consumed, a
// multiple of 3; it wrote consumed / 3 * 4 characters to out.
using EncodeBulkFn = std::size_t (*)(const unsigned char *in, std::size_t n, char *out);

struct DecodeBulkResult
{
    std::size_t consumed; // input bytes handled
    std::size_t written;  // whole groups decoded to out, 3 bytes each
    std::uint32_t bits;   // alphabet characters left over (0..3) ...
    int count;            // ... as sextets, the latest in the low bits
};

// Decodes a prefix of in, starting on a group boundary (nothing carried).
// Writes at most consumed / 4 * 3 bytes.
using DecodeBulkFn = DecodeBulkResult (*)(const unsigned char *in, std::size_t n, char *out);

// Left-packing of the bytes of an 8-byte piece selected by an 8-bit mask:
// shuffle[m] lists the selected lanes' indices first (the rest 0x80, which
// selects nothing) and count[m] is their number.
struct CompactTableData
{
    std::uint8_t shuffle[256][8];
    std::uint8_t count[256];
};
extern const CompactTableData CompactTable;

#if defined(KESTRIX_CODEC_X86)
std::size_t encodeBulkSsse3(const unsigned char *in, std::size_t n, char *out);
DecodeBulkResult decodeBulkSsse3(const unsigned char *in, std::size_t n, char *out);
std::size_t encodeBulkAvx2(const unsigned char *in, std::size_t n, char *out);
DecodeBulkResult decodeBulkAvx2(const unsigned char *in, std::size_t n, char *out);
#endif

// Writes a group's 24 bits (the low bits of v) as its 3 bytes.
static inline void putGroup(char *out, std::uint32_t v)
{
    out[0] = static_cast<char>(v >> 16);
    out[1] = static_cast<char>(v >> 8);
    out[2] = static_cast<char>(v);
}

// Packs n sextets (values 0..63, n a multiple of 4) into n / 4 * 3 bytes.
static inline void packSextets(const std::uint8_t *s, std::size_t n, char *out)
{
    for (std::size_t i = 0; i < n; i += 4, out += 3)
        putGroup(out, (std::uint32_t(s[i]) << 18) | (std::uint32_t(s[i + 1]) << 12)
                          | (std::uint32_t(s[i + 2]) << 6) | std::uint32_t(s[i + 3]));
}

// Ends a kernel's run: packs the whole groups among the n staged sextets and
// hands back the 0..3 left over as the carry.
static inline DecodeBulkResult finishStaged(const std::uint8_t *s, std::size_t n, char *out,
                                            std::size_t consumed, std::size_t written)
{
    const std::size_t whole = n / 4 * 4;
    packSextets(s, whole, out + written);
    DecodeBulkResult r{consumed, written + whole / 4 * 3, 0, 0};
    for (std::size_t i = whole; i < n; ++i) {
        r.bits = (r.bits << 6) | s[i];
        ++r.count;
    }
    return r;
}

} // namespace detail
} // namespace Base64
