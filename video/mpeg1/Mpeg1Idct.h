#pragma once
// Inverse 8x8 DCT (accurate to IEEE 1180) and the block writers that follow it.
#include <cstdint>

namespace vesk::mpeg1 {

// `coefficients` in raster order; rows whose bit in `rowMask` is clear must be all zero. The
// result is rounded to the nearest integer and limited to -1024 ... 1023.
void InverseDct(const float coefficients[64], unsigned rowMask, std::int16_t result[64]);

// Writes an 8x8 block clamped to 0 ... 255 (intra blocks).
void PutBlock(const std::int16_t block[64], std::uint8_t* destination, int stride);
// Adds an 8x8 block to the prediction in place, clamped to 0 ... 255 (predicted blocks).
void AddBlock(const std::int16_t block[64], std::uint8_t* destination, int stride);
// The same for a block whose only coefficient is the DC term (every sample equal to `value`).
void PutConstant(int value, std::uint8_t* destination, int stride);
void AddConstant(int value, std::uint8_t* destination, int stride);

} // namespace vesk::mpeg1
