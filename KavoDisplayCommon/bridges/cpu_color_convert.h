#pragma once
// Packed 10-bit RGB frames converted on the CPU into the P216 layout that NDI takes: a plane of 16-bit
// Y samples followed by a plane of interleaved 16-bit Cb, Cr samples at half horizontal resolution, both
// width x height samples, so the destination holds exactly width x height x 4 bytes.
namespace kd {

// Rows Y, Cb, Cr of the RGB-to-YCbCr matrices of BT.601, BT.709 and BT.2020, indexed by the frame
// header's colour space, with the coefficients as broadcast tables print them.
struct ycbcr_rows {
  float y[3];
  float cb[3];
  float cr[3];
};
extern const ycbcr_rows kMatrices[3];

// `src` holds one little-endian word per pixel with blue in bits 0-9, green in 10-19 and red in 20-29
// (the frame link's BGRA_2_10_10_10). `matrix` outside 0..2 uses BT.709. Y spans 4096..60160 and Cb,
// Cr 4096..61440 (16-bit video range); each Cb, Cr pair is the average over a pixel pair, and a row
// that ends with a single pixel gives that pixel its own Cb in the row's last chroma sample.
void rgb10_to_p216(const void* src, void* dst, unsigned width, unsigned height, int matrix);

}  // namespace kd
