#pragma once
// Inverse 8x8 DCT, accurate to IEEE 1180, and its output into a picture.
// Coefficients are given column by column: coefficients[8 * u + v] is the one of horizontal
// frequency u and vertical frequency v (the transpose of raster order), which lets the vector
// version do a single transposition. Results are rounded to the nearest integer.
#include <cstdint>

namespace vesk::mpeg1 {

// Samples in raster order, limited to the 16-bit range.
void InverseDct(const std::int16_t coefficients[64], std::int16_t samples[64]);
// The plain (non-vector) code of the same transform, which processors without SSE2 run.
void InverseDctPortable(const std::int16_t coefficients[64], std::int16_t samples[64]);
// The transform written into an 8x8 block of a picture, clamped to 0 ... 255 (intra blocks).
// `lowOnly` promises that every coefficient of frequency 4 or more (horizontal or vertical) is zero.
void InverseDctPut(const std::int16_t coefficients[64], bool lowOnly, std::uint8_t* destination, int stride);
// The transform added to the prediction already in the block, clamped to 0 ... 255.
void InverseDctAdd(const std::int16_t coefficients[64], bool lowOnly, std::uint8_t* destination, int stride);
// The same for a block whose only coefficient is the DC term: every sample equals `value`.
void PutConstant(int value, std::uint8_t* destination, int stride);
void AddConstant(int value, std::uint8_t* destination, int stride);

} // namespace vesk::mpeg1
