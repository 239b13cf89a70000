#pragma once
// Instruction-set extensions the pixel kernels choose their code by.

namespace vemaro {

// AVX-512 F, BW and VBMI (byte permutes across a whole register): the vector kernels
// for 24-bit pictures need all three.
bool CpuHasAvx512Vbmi();
// AVX2: the 256-bit integer kernels for CPUs without AVX-512.
bool CpuHasAvx2();

}  // namespace vemaro
